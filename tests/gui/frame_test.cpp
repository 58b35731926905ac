// The main frame with several documents: Cancel, Exit with a run in flight,
// the status panes, placement over a new background, where new windows go,
// file dialogs, and navigation (fit, Ctrl+wheel, panning).
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMenuBar>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include "document/QuillfenDoc.h"
#include "engine/ProjectFile.h"
#include "resources/CommandIds.h"
#include "resources/CommandStrings.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "shell/PathDialog.h"
#include "shell/QuillfenApp.h"
#include "tests/gui/GuiTestSupport.h"
#include "tools/scenegen/SceneGenerator.h"
#include "view/QuillfenView.h"

class FrameTest : public GuiFixture {
    Q_OBJECT

  private:
    CQuillfenView* activeView() const { return frame()->activeChild()->view(); }
    CQuillfenDoc* activeDocument() const { return frame()->activeDocument(); }
    void activate(CQuillfenDoc* document) {
        frame()->mdiArea()->setActiveSubWindow(frame()->framesOf(document).front());
    }
    // A new document with the picture at `file` as its input.
    CQuillfenDoc* documentWith(const QString& file) {
        frame()->runCommand(ID_FILE_NEW);
        m_ui.openFiles = {file};
        frame()->runCommand(ID_LOAD_IMAGE);
        return activeDocument();
    }
    // A scene large enough that a run lasts a while, written once.
    QString writeLargeScene(const char* name, int width, int height) {
        const QString file = path(name);
        if (!QFileInfo::exists(file)) {
            const MattingScene scene = generateScene({width, height, 3, 12});
            cv::imwrite(file.toStdString(), scene.image);
            cv::imwrite((file + "-trimap.png").toStdString(), scene.trimap);
        }
        return file;
    }

  private slots:
    void initTestCase() { QVERIFY(writeScene()); }
    void init() { QVERIFY(startApp()); }
    void cleanup() { QVERIFY(stopApp()); }

    // A real click on Cancel stops the shown job and leaves the active
    // document active.
    void cancelButtonLeavesTheActiveDocument() {
        CQuillfenDoc* first = loadedDocument();
        const QString large = writeLargeScene("large.png", 900, 700);
        CQuillfenDoc* second = documentWith(large);
        m_ui.openFiles = {large + "-trimap.png"};
        frame()->runCommand(ID_LOAD_TRIMAP);
        QVERIFY(first != second && activeDocument() == second);
        frame()->runCommand(ID_RUN_MATTING);
        QVERIFY(second->isBusy());
        QTRY_VERIFY(frame()->cancelButton()->isVisible());
        QTest::mouseClick(frame()->cancelButton(), Qt::LeftButton);
        QCOMPARE(activeDocument(), second);
        second->waitForJob();
        QCOMPARE(activeDocument(), second);
        QVERIFY(second->engine().getImage(kAlphaImage).empty());
        QCOMPARE(frame()->pane(0)->text(), QString("Run cancelled."));
        // The next run is the active document's; Escape stops it, also while
        // the menu bar holds the keyboard after a menu was closed.
        frame()->runCommand(ID_RUN_MATTING);
        QVERIFY(second->isBusy() && !first->isBusy());
        QTest::keyClick(frame()->menuBar(), Qt::Key_Escape);
        second->waitForJob();
        QVERIFY(second->engine().getImage(kAlphaImage).empty());
    }

    // A project opens into a document that has no window yet; the dialogs
    // an application installed go with it.
    void projectsOpenWithoutAWindowAndDialogsGoWithTheApplication() {
        CQuillfenDoc* document = loadedDocument();
        m_ui.saveFiles = {path("plain.qfp")};
        frame()->runCommand(ID_FILE_SAVE_AS);
        {
            CQuillfenDoc alone(99);
            QVERIFY(alone.openProject(path("plain.qfp")));
            QCOMPARE(bytesOf(alone.engine().getImage(kTrimapImage)),
                     bytesOf(document->engine().getImage(kTrimapImage)));
            QCOMPARE(alone.editor().levelCount(), 1);
            QCOMPARE(alone.editor().mask().at<std::uint8_t>(0, 0), MASK_BG);
        }
        {
            CQuillfenApp other;
            other.installDialogs();
            QVERIFY(documentUi().message);
        }
        QVERIFY(!documentUi().message && !documentUi().openFileName);
        m_ui.install();  // for the fixture's own closing
    }

    // Exit with two changed documents and a run in flight in the first: the
    // question says the run will be cancelled; when the run ends while the
    // second document's question is open, the first is asked again, and its
    // new matte is saved.
    void exitWithARunInFlightAsksAgainAfterAChange() {
        CQuillfenDoc* first = loadedDocument();
        m_ui.saveFiles = {path("first.qfp")};
        frame()->runCommand(ID_FILE_SAVE_AS);
        frame()->runCommand(ID_FG_BRUSH);
        first->paintStroke({{10, 10}, {20, 10}}, 3);  // changed since saved
        loadedDocument();  // the second, changed
        activate(first);
        frame()->runCommand(ID_RUN_MATTING);
        QVERIFY(first->isBusy());

        QStringList questions;
        documentUi().message = [&](const QString& text, MessageIcon, const QString&,
                                   int) -> MessageAnswer {
            questions << text;
            if (questions.size() == 2) {
                // The run ends while this question is open.
                if (!QTest::qWaitFor([&] { return !first->isBusy(); }, 120'000))
                    return MessageAnswer::Cancel;  // the test then fails
                return MessageAnswer::No;
            }
            return MessageAnswer::Yes;
        };
        frame()->close();
        QCOMPARE(questions.size(), 3);
        QCOMPARE(questions[0], QString("Save changes to first.qfp?\n"
                                       "The computation in progress will be cancelled."));
        QCOMPARE(questions[1], QString("Save changes to Quillfen2?"));
        QCOMPARE(questions[2], QString("Save changes to first.qfp?"));
        QVERIFY(m_app->documents().empty());
        CMattingEngine reopened;
        QVERIFY(loadProjectFile(reopened, path("first.qfp").toStdString()));
        QVERIFY(!reopened.getImage(kAlphaImage).empty());
    }

    // Panes show the active document's size, read-out, time and zoom, or
    // their first texts.
    void panesFollowTheActiveDocument() {
        CQuillfenDoc* first = loadedDocument();
        frame()->runCommand(ID_RUN_MATTING);
        first->waitForJob();
        QTest::mouseMove(activeView()->viewport(), {30, 20});
        const QString readOut = frame()->pane(2)->text();
        QVERIFY(readOut.startsWith("(30,20)"));
        const QString time = frame()->pane(3)->text();
        QVERIFY(time.startsWith("Proc. time="));

        cv::Mat small(60, 80, CV_8UC3, cv::Scalar(1, 2, 3));
        QVERIFY(cv::imwrite(path("small.png").toStdString(), small));
        CQuillfenDoc* second = documentWith(path("small.png"));
        QCOMPARE(frame()->pane(1)->text(), QString("W=80,H=60"));
        QCOMPARE(frame()->pane(2)->text(), QString(ui_text::kPixelPane));
        QCOMPARE(frame()->pane(3)->text(), QString(ui_text::kTimePane));
        QCOMPARE(frame()->pane(4)->text(), QString("Zoom 100%"));

        activate(first);
        QCOMPARE(frame()->pane(1)->text(), QString("W=160,H=120"));
        QCOMPARE(frame()->pane(2)->text(), readOut);
        QCOMPARE(frame()->pane(3)->text(), time);
        activate(second);
        QCOMPARE(frame()->pane(1)->text(), QString("W=80,H=60"));
        QCOMPARE(frame()->pane(3)->text(), QString(ui_text::kTimePane));
    }

    // The composite shows the foreground where the document keeps it, also
    // over a new background and a new colour; the next step scales from there.
    void placementSurvivesANewBackground() {
        CQuillfenDoc* document = loadedDocument();
        frame()->runCommand(ID_RUN_MATTING);
        document->waitForJob();
        frame()->runCommand(ID_MOVE_FOREGROUND);
        document->movePlacement(12, -5);
        m_ui.openFiles = {m_background};
        frame()->runCommand(ID_LOAD_BACKGROUND);
        QCOMPARE(activeView()->placementOffset(), QPoint(12, -5));
        CMattingEngine reference = document->engine();
        reference.composePlaced(12, -5, 1.0f);
        QCOMPARE(bytesOf(document->engine().getImage(kCompositeImage)),
                 bytesOf(reference.getImage(kCompositeImage)));
        // The next step scales from where the foreground is.
        frame()->runCommand(ID_SHRINK_FOREGROUND);
        QCOMPARE(activeView()->placementOffset(), QPoint(12, -5));
        QCOMPARE(activeView()->placementScale(), 1.0f / 1.1f);
        // So does a solid colour, without a background image.
        CQuillfenDoc* second = loadedDocument();
        frame()->runCommand(ID_RUN_MATTING);
        second->waitForJob();
        second->movePlacement(-8, 6);
        m_ui.colour = std::array<std::uint8_t, 3>{0, 200, 0};
        frame()->runCommand(ID_SET_BG_COLOR);
        QCOMPARE(second->engine().placement(), (Placement{-8, 6, 1.0f}));
        CMattingEngine placed = second->engine();
        placed.composePlaced(-8, 6, 1.0f);
        QCOMPARE(bytesOf(second->engine().getImage(kCompositeImage)),
                 bytesOf(placed.getImage(kCompositeImage)));
    }

    // New windows go cascaded from the top left, whole, never squeezed at
    // the right edge; a picture larger than the area opens fitted.
    void newWindowsCascadeAndLargePicturesOpenFitted() {
        loadedDocument();
        loadedDocument();
        const QList<QMdiSubWindow*> windows = frame()->mdiArea()->subWindowList();
        QCOMPARE(windows.size(), 2);
        const QRect area = frame()->mdiArea()->viewport()->rect();
        QCOMPARE(windows[0]->pos(), QPoint(0, 0));
        QCOMPARE(windows[1]->pos(), QPoint(24, 24));
        for (QMdiSubWindow* window : windows) {
            QVERIFY(area.contains(window->geometry()));
            QVERIFY(window->width() > 160 && window->height() > 120);
        }
        const QString large = writeLargeScene("wide.png", 2400, 1500);
        documentWith(large);
        CQuillfenView* view = activeView();
        QVERIFY(view->zoom() < 1.0f);
        QVERIFY(area.contains(frame()->activeChild()->geometry()));
        // The whole picture is in the window.
        QVERIFY(view->horizontalScrollBar()->maximum() <= 1);
        QVERIFY(view->verticalScrollBar()->maximum() <= 1);
        QCOMPARE(frame()->pane(4)->text(), QString("Zoom %1%").arg(std::lround(view->zoom() * 100)));
        frame()->runCommand(ID_ZOOM_ACTUAL);
        QCOMPARE(view->zoom(), 1.0f);
        frame()->runCommand(ID_ZOOM_FIT);
        QVERIFY(view->zoom() < 1.0f);
    }

    // Ctrl+wheel zooms about the cursor; the middle button and Space with
    // the left one pan.
    void wheelZoomsAboutTheCursorAndDragsPan() {
        documentWith(writeLargeScene("wide.png", 2400, 1500));
        frame()->runCommand(ID_ZOOM_ACTUAL);
        CQuillfenView* view = activeView();
        QWidget* viewport = view->viewport();
        const QPoint cursor(120, 90);
        bool inside = false;
        const QPoint before = view->clientToImage(cursor, &inside);
        QWheelEvent wheel(cursor, viewport->mapToGlobal(cursor), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QCOMPARE(view->zoom(), 1.25f);
        const QPoint after = view->clientToImage(cursor, &inside);
        QVERIFY2((after - before).manhattanLength() <= 2,
                 qPrintable(QString("(%1,%2) moved to (%3,%4)")
                                .arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));

        const int x = view->horizontalScrollBar()->value(), y = view->verticalScrollBar()->value();
        QTest::mousePress(viewport, Qt::MiddleButton, {}, {200, 200});
        QMouseEvent move(QEvent::MouseMove, QPointF(150, 170), viewport->mapToGlobal(QPointF(150, 170)),
                         Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::MiddleButton, {}, {150, 170});
        QCOMPARE(view->horizontalScrollBar()->value(), x + 50);
        QCOMPARE(view->verticalScrollBar()->value(), y + 30);

        // Space held: the left button pans instead of painting.
        frame()->runCommand(ID_FG_BRUSH);
        QTest::keyPress(viewport, Qt::Key_Space);
        QTest::mousePress(viewport, Qt::LeftButton, {}, {150, 170});
        QMouseEvent back(QEvent::MouseMove, QPointF(200, 200), viewport->mapToGlobal(QPointF(200, 200)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &back);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, {200, 200});
        QTest::keyRelease(viewport, Qt::Key_Space);
        QCOMPARE(view->horizontalScrollBar()->value(), x);
        QCOMPARE(view->verticalScrollBar()->value(), y);
        QVERIFY(activeDocument()->engine().getImage(kTrimapImage).empty());  // nothing painted
    }

    // Save Cut-out As... is offered once there is a matte, and writes the
    // foreground with the matte as alpha.
    void cutoutIsSavedOnceThereIsAMatte() {
        CQuillfenDoc* document = loadedDocument();
        frame()->updateCommandUI();
        QVERIFY(!frame()->action(ID_SAVE_CUTOUT)->isEnabled());
        frame()->runCommand(ID_RUN_MATTING);
        document->waitForJob();
        frame()->updateCommandUI();
        QVERIFY(frame()->action(ID_SAVE_CUTOUT)->isEnabled());
        QCOMPARE(frame()->action(ID_SAVE_CUTOUT)->text(), QString("Save Cut-out As..."));
        m_ui.saveFiles = {path("cut.png"), path("cut.jpg")};
        frame()->runCommand(ID_SAVE_CUTOUT);
        const cv::Mat cut = cv::imread(path("cut.png").toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(bytesOf(cut), bytesOf(document->engine().cutout()));
        frame()->runCommand(ID_SAVE_CUTOUT);  // a JPEG has no alpha: refused, said why
        QCOMPARE(int(m_ui.messages.size()), 1);
        QVERIFY(m_ui.messages[0].details.contains("PNG, TIFF or WebP"));
        QVERIFY(!QFileInfo::exists(path("cut.jpg")));
    }

    // Matting > Process Sequence... asks for the folders, processes them in a
    // window of its own while the documents stay usable, and sums up.
    void processSequenceFromTheMenu() {
        loadedDocument();
        QDir(m_dir.path()).mkpath("frames");
        QDir(m_dir.path()).mkpath("trimaps");
        for (int i = 1; i <= 3; ++i) {
            const MattingScene scene = generateScene({48, 36, static_cast<std::uint32_t>(i), 3});
            cv::imwrite(path("frames").toStdString() + "/f" + std::to_string(i) + ".png", scene.image);
            cv::imwrite(path("trimaps").toStdString() + "/f" + std::to_string(i) + ".png", scene.trimap);
        }
        QTimer::singleShot(0, this, [this] {
            auto* paths = qobject_cast<CPathSltDlg*>(QApplication::activeModalWidget());
            QVERIFY(paths);
            paths->findChild<QLineEdit*>("1010")->setText(path("frames"));
            paths->findChild<QLineEdit*>("1012")->setText(path("trimaps"));
            paths->findChild<QLineEdit*>("1014")->setText(path("mattes"));
            paths->accept();
        });
        frame()->action(ID_PROCESS_SEQUENCE)->trigger();
        QVERIFY(QTest::qWaitFor([this] { return !m_ui.messages.empty(); }, 60'000));
        QVERIFY2(m_ui.messages.back().text.startsWith("Sequence: 3 done, 0 skipped, 0 failed, "),
                 qPrintable(m_ui.messages.back().text));
        for (int i = 1; i <= 3; ++i) QVERIFY(QFileInfo::exists(path("mattes/f%1.png").arg(i)));
    }

    // File dialogs say what they do; the project filter lists its pattern once.
    void fileDialogsAreTitledAndFiltersClean() {
        CQuillfenDoc* document = loadedDocument();
        frame()->runCommand(ID_RUN_MATTING);
        document->waitForJob();
        frame()->runCommand(ID_SAVE_MATTE);
        frame()->runCommand(ID_FILE_OPEN);
        QCOMPARE(m_ui.titles, (std::vector<QString>{"Load Image", "Load Trimap", "Save Matte As",
                                                    "Open Project"}));
        QCOMPARE(CQuillfenApp::dialogFilter(ui_text::kProjectFileFilter),
                 QString("Quillfen Files (*.qfp)"));
        QCOMPARE(CQuillfenApp::dialogFilter(ui_text::kImageFilter),
                 QString("Image files (*.bmp *.jpg *.png *.tiff *.jpeg *.tif)"));
    }
};

int main(int argc, char** argv) {
    return runGuiTests<FrameTest>(argc, argv);
}

#include "frame_test.moc"
