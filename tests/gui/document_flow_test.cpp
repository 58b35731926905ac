// The window application driven as a user would: documents, loads, runs
// with progress and cancel, Improve Fg, colours, saves, projects, the
// enabling rules, zoom, "Next" and the status panes.
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include "document/QuillfenDoc.h"
#include "resources/CommandIds.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "shell/QuillfenApp.h"
#include "tests/gui/GuiTestSupport.h"
#include "tools/scenegen/SceneGenerator.h"
#include "view/QuillfenView.h"

class DocumentFlowTest : public GuiFixture {
    Q_OBJECT

  private:
    CQuillfenView* activeView() const { return frame()->activeChild()->view(); }
    CQuillfenDoc* activeDocument() const { return frame()->activeDocument(); }
    // Refreshes the command UI before reading, so the answer reflects the state after the last
    // command rather than whatever the action held before.
    bool enabled(int id) const {
        frame()->updateCommandUI();
        return frame()->action(id)->isEnabled();
    }
    // Refreshes the command UI for the same reason as enabled(), then reads the checked mark
    // instead.
    bool checked(int id) const {
        frame()->updateCommandUI();
        return frame()->action(id)->isChecked();
    }
    // Waits for the background job, so every check after a call sees the finished matte and the
    // updated panes.
    void runMatting() {
        frame()->runCommand(ID_RUN_MATTING);
        activeDocument()->waitForJob();
    }

  private slots:
    // The scene files are written once for the whole class, and each test then starts and stops
    // its own application.
    void initTestCase() { QVERIFY(writeScene()); }
    void init() { QVERIFY(startApp()); }
    void cleanup() { QVERIFY(stopApp()); }

    // With no document the load commands are disabled. A new document offers the loads, parameters
    // and file commands, while everything that needs an image or a matte stays off.
    void newDocumentOffersOnlyLoadImageAndParameters() {
        QVERIFY(!enabled(ID_LOAD_IMAGE));  // no document yet
        frame()->runCommand(ID_FILE_NEW);
        QCOMPARE(int(m_app->documents().size()), 1);
        for (int id : {ID_LOAD_IMAGE, ID_PARAMETERS, ID_FILE_SAVE, ID_FILE_NEW, ID_FILE_OPEN})
            QVERIFY2(enabled(id), qPrintable(QString::number(id)));
        for (int id : {ID_LOAD_TRIMAP, ID_LOAD_BACKGROUND, ID_RUN_MATTING, ID_IMPROVE_FG,
                       ID_SET_BG_COLOR, ID_SAVE_MATTE, ID_SAVE_COMPOSITE, ID_SAVE_TRIMAP,
                       ID_SAVE_CURRENT_VIEW, ID_TEMP, ID_ZOOM_IN, ID_ZOOM_OUT, ID_VIEW_NEXT,
                       ID_VIEW_ORIGINAL, ID_VIEW_ALPHA})
            QVERIFY2(!enabled(id), qPrintable(QString::number(id)));
        // The pane texts are compared exactly, spacing and wording included, so any change to the
        // status strings must be matched here.
        QCOMPARE(frame()->pane(1)->text(), QString("W=N/A ,H= N/A "));
        QCOMPARE(frame()->pane(3)->text(), QString("Porc. time: N/A  sec."));
    }

    // Each load widens the set of enabled commands: the image enables the trimap, background,
    // colour, zoom and view commands, and only the trimap enables Run.
    void loadsEnableTheirCommands() {
        frame()->runCommand(ID_FILE_NEW);
        m_ui.openFiles = {m_image};
        frame()->runCommand(ID_LOAD_IMAGE);
        // Pane 1 shows the loaded image size, 160 by 120 for the generated scene.
        QCOMPARE(frame()->pane(1)->text(), QString("W=160,H=120"));
        for (int id : {ID_LOAD_TRIMAP, ID_LOAD_BACKGROUND, ID_SET_BG_COLOR, ID_ZOOM_IN,
                       ID_VIEW_NEXT, ID_VIEW_ORIGINAL, ID_VIEW_EDITING, ID_SAVE_CURRENT_VIEW})
            QVERIFY2(enabled(id), qPrintable(QString::number(id)));
        QVERIFY(checked(ID_VIEW_ORIGINAL));
        QVERIFY(!enabled(ID_RUN_MATTING));
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        QVERIFY(enabled(ID_RUN_MATTING));
        QVERIFY(enabled(ID_SAVE_TRIMAP));
        QVERIFY(!enabled(ID_SAVE_MATTE));
        // After the trimap load the view holds one undo state, and its mask at pixel (0,0) is
        // expected to read 50.
        QCOMPARE(activeView()->undoCount(), 1);
        QCOMPARE(activeView()->currentMask().at<std::uint8_t>(0, 0), std::uint8_t(50));
        QVERIFY(m_ui.messages.empty());
    }

    void failedLoadSaysWhyAndKeepsTheDocument() {
        // Takes a snapshot of the trimap bytes first, so the test can prove that a failed load
        // leaves them untouched.
        CQuillfenDoc* document = loadedDocument();
        const std::vector<std::uint8_t> before = bytesOf(document->engine().getImage(kTrimapImage));
        m_ui.openFiles = {path("missing.png")};
        frame()->runCommand(ID_LOAD_TRIMAP);
        // Both failures report through the recorded message list: the text is fixed, the icon is
        // Error, and the details name the cause.
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text, QString("Cannot load image."));
        QCOMPARE(m_ui.messages[0].icon, MessageIcon::Error);
        QVERIFY(m_ui.messages[0].details.contains("missing.png"));
        QCOMPARE(bytesOf(document->engine().getImage(kTrimapImage)), before);
        // A trimap of another size.
        const QString small = path("small.png");
        // A 10x10 single-channel grey trimap against the 160x120 image forces the size check. The
        // first message is still in the list, so this report is the second one.
        QVERIFY(cv::imwrite(small.toStdString(), cv::Mat(10, 10, CV_8UC1, cv::Scalar(128))));
        m_ui.openFiles = {small};
        frame()->runCommand(ID_LOAD_TRIMAP);
        QCOMPARE(int(m_ui.messages.size()), 2);
        QCOMPARE(m_ui.messages[1].details, QString("the trimap is 10x10, the image 160x120"));
    }

    void runShowsTheMatteAndTheTime() {
        CQuillfenDoc* document = loadedDocument();
        // Nothing waits here, so the busy and disabled checks that follow run while the job is
        // still going.
        frame()->runCommand(ID_RUN_MATTING);
        // While the job runs, the commands that change the document wait.
        QVERIFY(document->isBusy());
        for (int id : {ID_RUN_MATTING, ID_LOAD_IMAGE, ID_LOAD_TRIMAP, ID_PARAMETERS, ID_SET_BG_COLOR})
            QVERIFY2(!enabled(id), qPrintable(QString::number(id)));
        QVERIFY(frame()->progressBar()->isVisible());
        document->waitForJob();
        QVERIFY(!document->isBusy());
        // Once the job ends, the progress bar is hidden and the view switches to the alpha image,
        // with its view command checked.
        QVERIFY(!frame()->progressBar()->isVisible());
        QCOMPARE(activeView()->displayMode(), int(kAlphaImage));
        QVERIFY(checked(ID_VIEW_ALPHA));
        // The time pane must read like "Proc. time=1.23 sec.", with exactly two decimals.
        const QRegularExpression time("^Proc\\. time=\\d+\\.\\d\\d sec\\.$");
        QVERIFY2(time.match(frame()->pane(3)->text()).hasMatch(), qPrintable(frame()->pane(3)->text()));
        for (int id : {ID_SAVE_MATTE, ID_SAVE_COMPOSITE, ID_IMPROVE_FG, ID_RUN_MATTING})
            QVERIFY2(enabled(id), qPrintable(QString::number(id)));
        QVERIFY(m_ui.messages.empty());
        // The same matte as the engine alone computes.
        CMattingEngine reference;
        QVERIFY(reference.loadInputImage(m_image.toStdString()).ok());
        QVERIFY(reference.loadTrimap(m_trimap.toStdString()).ok());
        QVERIFY(reference.runWholeImage().ok());
        QCOMPARE(bytesOf(document->engine().getImage(kAlphaImage)),
                 bytesOf(reference.getImage(kAlphaImage)));
    }

    void cancelledRunLeavesTheDocumentAsItWas() {
        CQuillfenDoc* document = loadedDocument();
        // The first run completes, and its alpha and time pane are kept for comparison after the
        // cancelled run.
        runMatting();
        const std::vector<std::uint8_t> alpha = bytesOf(document->engine().getImage(kAlphaImage));
        const QString time = frame()->pane(3)->text();
        {  // a different matte, were it applied
            MattingParams params = document->engine().params();
            params.maxIterations = 1;
            QVERIFY(document->engine().setParams(params));
        }
        // The second run starts with one iteration. Escape to the frame cancels it before
        // waitForJob, so the first run's alpha and time must remain and no message may appear.
        frame()->runCommand(ID_RUN_MATTING);
        QVERIFY(document->isBusy());
        QTest::keyClick(frame(), Qt::Key_Escape);
        document->waitForJob();
        QCOMPARE(bytesOf(document->engine().getImage(kAlphaImage)), alpha);
        QCOMPARE(frame()->pane(3)->text(), time);
        QVERIFY(m_ui.messages.empty());
    }

    void progressIsShownWhileRunning() {
        CQuillfenDoc* document = loadedDocument();
        // Every progress signal is recorded in order, as a permille value and a text.
        std::vector<std::pair<int, QString>> reports;
        connect(document, &CQuillfenDoc::progress, this,
                [&](int permille, const QString& text) { reports.emplace_back(permille, text); });
        runMatting();
        QVERIFY(!reports.empty());
        QCOMPARE(reports.front().second, QString("Preparing the image"));
        // One bar for the whole run: it never goes back.
        for (std::size_t i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i].first >= reports[i - 1].first);
    }

    void improveForegroundAndColourShowTheComposite() {
        CQuillfenDoc* document = loadedDocument();
        // A colour before any run is kept for later.
        m_ui.colour = std::array<std::uint8_t, 3>{255, 0, 0};
        frame()->runCommand(ID_SET_BG_COLOR);
        // Before any matte exists, setting the colour keeps the input image shown.
        QCOMPARE(activeView()->displayMode(), int(kInputImage));
        runMatting();
        const cv::Mat alpha = document->engine().getImage(kAlphaImage);
        const cv::Mat composite = document->engine().getImage(kCompositeImage);
        // Every pixel with alpha 0 must show exactly the background colour in the composite.
        for (int y = 0; y < alpha.rows; ++y)
            for (int x = 0; x < alpha.cols; ++x)
                if (alpha.at<std::uint8_t>(y, x) == 0)
                    QCOMPARE(composite.at<cv::Vec3b>(y, x), cv::Vec3b(0, 0, 255));
        m_ui.colour = std::array<std::uint8_t, 3>{0, 255, 0};
        frame()->runCommand(ID_SET_BG_COLOR);
        QCOMPARE(activeView()->displayMode(), int(kCompositeImage));
        // Once a matte exists, a new colour switches the view to the composite. Pixel (0,0) is
        // expected to take the green, which reads the same in RGB and BGR.
        QCOMPARE(document->engine().getImage(kCompositeImage).at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));

        // The view switches to alpha first, so the later check proves that Improve Fg itself moves
        // the view to the composite.
        frame()->runCommand(ID_VIEW_ALPHA);
        const std::vector<std::uint8_t> before = bytesOf(document->engine().getImage(kForegroundImage));
        frame()->runCommand(ID_IMPROVE_FG);
        document->waitForJob();
        // Improve Fg runs as a job. Afterwards the foreground bytes must differ from those kept
        // before it.
        QVERIFY(bytesOf(document->engine().getImage(kForegroundImage)) != before);
        QCOMPARE(activeView()->displayMode(), int(kCompositeImage));
    }

    void savesWriteTheEngineBytesOrSayWhy() {
        CQuillfenDoc* document = loadedDocument();
        runMatting();
        // The three queued paths are used by the three saves in order. The last one names a folder
        // that does not exist, so the composite save fails.
        m_ui.saveFiles = {path("matte.png"), path("view.png"), path("no/such/folder/x.png")};
        frame()->runCommand(ID_SAVE_MATTE);
        QCOMPARE(bytesOf(cv::imread(path("matte.png").toStdString(), cv::IMREAD_UNCHANGED)),
                 bytesOf(document->engine().getImage(kAlphaImage)));
        frame()->runCommand(ID_VIEW_ORIGINAL);
        // Repaints the viewport so the displayed picture is drawn from the original before Save
        // Current View writes it.
        activeView()->viewport()->repaint();
        frame()->runCommand(ID_SAVE_CURRENT_VIEW);
        // The view is saved in the engine's channel order: the input's bytes.
        QCOMPARE(bytesOf(cv::imread(path("view.png").toStdString(), cv::IMREAD_UNCHANGED)),
                 bytesOf(m_scene.image));
        frame()->runCommand(ID_SAVE_COMPOSITE);
        // Only the failed composite save adds a message: an Error with a fixed text and non-empty
        // details.
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text, QString("Cannot save image."));
        QCOMPARE(m_ui.messages[0].icon, MessageIcon::Error);
        QVERIFY(!m_ui.messages[0].details.isEmpty());
    }

    void projectsSaveReopenAndJoinTheRecentList() {
        CQuillfenDoc* document = loadedDocument();
        runMatting();
        // A completed run marks the document modified.
        QVERIFY(document->isModified());
        m_ui.saveFiles = {path("task.qfp")};
        frame()->runCommand(ID_FILE_SAVE);  // untitled: Save As
        QVERIFY(!document->isModified());
        // The Save As clears the modified flag, renames the document to the file name, and puts
        // its absolute path first in the recent list.
        QCOMPARE(document->title(), QString("task.qfp"));
        QCOMPARE(m_app->recentFiles().front(), QFileInfo(path("task.qfp")).absoluteFilePath());

        // copy.qfp does not exist yet, so opening it returns null and reports the fixed error
        // text.
        CQuillfenDoc* reopened = m_app->openDocumentFile(path("copy.qfp"));
        QVERIFY(!reopened);  // no such file
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text, QString("Cannot open this project!"));
        QVERIFY(QFile::copy(path("task.qfp"), path("copy.qfp")));
        // After the copy, the project opens as a second, active document whose five images match
        // the first byte for byte.
        reopened = m_app->openDocumentFile(path("copy.qfp"));
        QVERIFY(reopened && reopened != document);
        QCOMPARE(activeDocument(), reopened);
        for (int kind : {kInputImage, kTrimapImage, kAlphaImage, kForegroundImage, kCompositeImage})
            QCOMPARE(bytesOf(reopened->engine().getImage(kind)),
                     bytesOf(document->engine().getImage(kind)));
        // A reopened project shows the input image, and its mask keeps the loaded trimap's value
        // at (0,0).
        QCOMPARE(activeView()->displayMode(), int(kInputImage));
        QCOMPARE(activeView()->currentMask().at<std::uint8_t>(0, 0), std::uint8_t(50));
        // Opening it again shows the open document.
        QCOMPARE(m_app->openDocumentFile(path("copy.qfp")), reopened);
        // Opening an already open path returns that document instead of adding a third.
        QCOMPARE(int(m_app->documents().size()), 2);
    }

    void missingRecentFileIsReportedAndDropped() {
        loadedDocument();
        m_ui.saveFiles = {path("gone.qfp")};
        // The project is saved, closed and then deleted on disk, so the first recent entry points
        // at a missing file.
        frame()->runCommand(ID_FILE_SAVE_AS);
        frame()->runCommand(ID_FILE_CLOSE);
        QVERIFY(QFile::remove(path("gone.qfp")));
        const QString gone = QFileInfo(path("gone.qfp")).absoluteFilePath();
        QCOMPARE(m_app->recentFiles().front(), gone);
        // Choosing that entry reports the error, opens nothing and drops the path from the recent
        // list.
        frame()->runCommand(ID_FILE_MRU_FILE1);
        QCOMPARE(int(m_ui.messages.size()), 1);
        QCOMPARE(m_ui.messages[0].text, QString("Cannot open this project!"));
        QCOMPARE(int(m_app->documents().size()), 0);
        QVERIFY(!m_app->recentFiles().contains(gone));
        // The list is kept in the settings, at most eight entries.
        QSettings settings;
        // The recent list is stored as keys such as File1 in this settings group. There must be
        // eight keys at most and never a File9.
        settings.beginGroup("Recent File List");
        QVERIFY(settings.childKeys().size() <= 8);
        // File1 holds a path unless the recent list is empty.
        QVERIFY(!settings.value("File1").toString().isEmpty() || m_app->recentFiles().isEmpty());
        QVERIFY(!settings.allKeys().contains("File9"));
    }

    void projectNamedOnTheCommandLineOpens() {
        loadedDocument();
        m_ui.saveFiles = {path("start.qfp")};
        frame()->runCommand(ID_FILE_SAVE_AS);
        QVERIFY(m_app->closeAllDocuments());
        // A second application instance gets an argument list with the program name and the
        // project path, and must open exactly that project.
        CQuillfenApp second;
        QVERIFY(second.initInstance({"quillfen", path("start.qfp")}));
        QCOMPARE(int(second.documents().size()), 1);
        QCOMPARE(second.documents().front()->engine().width(), 160);
        QVERIFY(second.closeAllDocuments());
    }

    void closingAModifiedDocumentAsks() {
        loadedDocument();
        // The recorded answer drives the save-changes prompt. Cancel keeps the document, and No
        // closes it without saving, which disables the loads again.
        m_ui.answer = MessageAnswer::Cancel;
        frame()->runCommand(ID_FILE_CLOSE);
        QCOMPARE(int(m_ui.messages.size()), 1);
        // The prompt names the document by its default untitled title.
        QCOMPARE(m_ui.messages[0].text, QString("Save changes to Quillfen1?"));
        QCOMPARE(int(m_app->documents().size()), 1);
        m_ui.answer = MessageAnswer::No;
        frame()->runCommand(ID_FILE_CLOSE);
        QCOMPARE(int(m_app->documents().size()), 0);
        QVERIFY(!enabled(ID_LOAD_IMAGE));
    }

    void parametersChangeOnlyWhenAccepted() {
        CQuillfenDoc* document = loadedDocument();
        // A default MattingParams with maxIterations set to 7 stands for the dialog's accepted
        // values.
        MattingParams changed;
        changed.maxIterations = 7;
        m_ui.parameters = changed;
        frame()->runCommand(ID_PARAMETERS);
        QCOMPARE(document->engine().params().maxIterations, 7);
        // An empty parameters value acts as a cancelled dialog, which must leave the earlier 7 in
        // place.
        m_ui.parameters.reset();  // cancelled
        frame()->runCommand(ID_PARAMETERS);
        QCOMPARE(document->engine().params().maxIterations, 7);
    }

    void zoomStepsStopAtTheirLimits() {
        loadedDocument();
        QCOMPARE(activeView()->zoom(), 1.0f);
        // Zooming in steps 1, 2, 3, 4 and then stays at 4. Zoom never changes the size pane.
        const float in[] = {2, 3, 4, 4};
        for (float expected : in) {
            frame()->runCommand(ID_ZOOM_IN);
            QCOMPARE(activeView()->zoom(), expected);
            QCOMPARE(frame()->pane(1)->text(), QString("W=160,H=120"));
        }
        // Three steps out go 4, 3, 2, 1. Below 1 the zoom halves to 0.5, then 0.25, and stops
        // there.
        for (int i = 0; i < 3; ++i)
            frame()->runCommand(ID_ZOOM_OUT);
        QCOMPARE(activeView()->zoom(), 1.0f);
        const float out[] = {0.5f, 0.25f, 0.25f};
        for (float expected : out) {
            frame()->runCommand(ID_ZOOM_OUT);
            QCOMPARE(activeView()->zoom(), expected);
        }
    }

    void pointsMapToPixelsAtEveryZoom() {
        loadedDocument();
        bool inside = false;
        frame()->runCommand(ID_ZOOM_IN);
        frame()->runCommand(ID_ZOOM_IN);  // 3
        // At zoom 3, window point 10 maps to pixel 10/3, truncated to 3.
        QCOMPARE(activeView()->clientToImage({10, 10}, &inside), QPoint(3, 3));
        QVERIFY(inside);
        for (int i = 0; i < 3; ++i)
            frame()->runCommand(ID_ZOOM_OUT);  // 2, 1, 0.5
        // At zoom 0.5, window point 10 maps to pixel 20. Window x 400 maps to pixel 800, past the
        // 160-pixel width, so inside is false.
        QCOMPARE(activeView()->clientToImage({10, 10}, &inside), QPoint(20, 20));
        activeView()->clientToImage({400, 10}, &inside);
        QVERIFY(!inside);
    }

    // With only the image loaded, Next alternates between display modes 5 and 0, skipping images
    // that do not exist yet.
    void nextCyclesThroughTheImagesThatExist() {
        frame()->runCommand(ID_FILE_NEW);
        m_ui.openFiles = {m_image};
        frame()->runCommand(ID_LOAD_IMAGE);
        frame()->runCommand(ID_VIEW_NEXT);
        QCOMPARE(activeView()->displayMode(), 5);
        frame()->runCommand(ID_VIEW_NEXT);
        QCOMPARE(activeView()->displayMode(), 0);

        m_ui.openFiles = {m_trimap, m_background};
        frame()->runCommand(ID_LOAD_TRIMAP);
        frame()->runCommand(ID_LOAD_BACKGROUND);
        runMatting();
        frame()->runCommand(ID_VIEW_ORIGINAL);
        // With every image present, Tab in the view steps through modes 1 to 5 and wraps to 0,
        // starting from the original.
        for (int expected : {1, 2, 3, 4, 5, 0}) {
            QTest::keyClick(activeView(), Qt::Key_Tab);
            QCOMPARE(activeView()->displayMode(), expected);
        }
    }

    void pixelReadOutShowsTheShownImage() {
        CQuillfenDoc* document = loadedDocument();
        // At zoom 1 window point (5,7) is pixel (5,7). Mat::at takes row then column, hence (7,5),
        // and the pane lists the BGR bytes in RGB order.
        QTest::mouseMove(activeView()->viewport(), QPoint(5, 7));
        const cv::Vec3b px = m_scene.image.at<cv::Vec3b>(7, 5);
        QCOMPARE(frame()->pane(2)->text(),
                 QString("(5,7):(%1,%2,%3)").arg(px[2]).arg(px[1]).arg(px[0]));
        // With the trimap shown, the single grey value is repeated for all three channels.
        frame()->runCommand(ID_VIEW_TRIMAP);
        QTest::mouseMove(activeView()->viewport(), QPoint(6, 7));
        const int t = document->engine().getImage(kTrimapImage).at<std::uint8_t>(7, 6);
        QCOMPARE(frame()->pane(2)->text(), QString("(6,7):(%1,%1,%1)").arg(t));
    }
};

int main(int argc, char** argv) {
    return runGuiTests<DocumentFlowTest>(argc, argv);
}

#include "document_flow_test.moc"
