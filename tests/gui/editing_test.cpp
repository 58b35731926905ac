// Painting, flood fill, undo, clearing, placement and the region, driven by
// real mouse and key events into the view.
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "document/QuillfenDoc.h"
#include "resources/CommandIds.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "shell/QuillfenApp.h"
#include "tests/gui/GuiTestSupport.h"
#include "tools/scenegen/SceneGenerator.h"
#include "view/QuillfenView.h"

class EditingTest : public GuiFixture {
    Q_OBJECT

  private:
    CQuillfenView* view() const { return frame()->activeChild()->view(); }
    QWidget* viewport() const { return view()->viewport(); }
    CQuillfenDoc* document() const { return frame()->activeDocument(); }
    const CMattingEngine& engine() const { return document()->engine(); }

    void newDocumentWithImage() {
        frame()->runCommand(ID_FILE_NEW);
        m_ui.openFiles = {m_image};
        frame()->runCommand(ID_LOAD_IMAGE);
    }
    // A left-button stroke through window points.
    void stroke(std::initializer_list<QPoint> points) {
        auto it = points.begin();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, *it);
        for (++it; it != points.end(); ++it) {
            QMouseEvent move(QEvent::MouseMove, *it, viewport()->mapToGlobal(*it), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport(), &move);
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, *(points.end() - 1));
    }
    // A right-button drag with a single move straight to the end point.
    void rightDrag(QPoint from, QPoint to) {
        QTest::mousePress(viewport(), Qt::RightButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, to);
    }
    void runMatting() {
        frame()->runCommand(ID_RUN_MATTING);
        document()->waitForJob();
    }

  private slots:
    void initTestCase() { QVERIFY(writeScene()); }
    void init() { QVERIFY(startApp()); }
    void cleanup() { QVERIFY(stopApp()); }

    void brushesAreCheckedAndNeedAnImage() {
        frame()->runCommand(ID_FILE_NEW);
        frame()->updateCommandUI();
        QVERIFY(!frame()->action(ID_FG_BRUSH)->isEnabled());
        m_ui.openFiles = {m_image};
        frame()->runCommand(ID_LOAD_IMAGE);
        // Keys f, b, u and m select brush kinds 0 to 3 in the same order as these commands, and
        // exactly the selected command is checked.
        const int commands[] = {ID_FG_BRUSH, ID_BG_BRUSH, ID_UNKNOWN_BRUSH, ID_MISSING_BRUSH};
        const char keys[] = {'f', 'b', 'u', 'm'};
        for (int kind = 0; kind < 4; ++kind) {
            QTest::keyClick(viewport(), keys[kind]);
            QCOMPARE(view()->brushKind(), kind);
            frame()->updateCommandUI();
            for (int other = 0; other < 4; ++other)
                QCOMPARE(frame()->action(commands[other])->isChecked(), other == kind);
        }
    }

    void strokePaintsTrimapMaskAndTint() {
        newDocumentWithImage();
        // An image pixel of (100, 100, 100) painted foreground at transparency 150.
        cv::Mat grey(120, 160, CV_8UC3, cv::Scalar(100, 100, 100));
        QVERIFY(cv::imwrite(path("grey.png").toStdString(), grey));
        m_ui.openFiles = {path("grey.png")};
        frame()->runCommand(ID_LOAD_IMAGE);
        frame()->runCommand(ID_FG_BRUSH);
        stroke({{20, 20}, {60, 20}});
        // The first stroke switches the view to the editing overlay.
        QCOMPARE(view()->displayMode(), int(kEditingOverlayImage));
        QCOMPARE(engine().getImage(kEditingOverlayImage).at<cv::Vec3b>(20, 40), cv::Vec3b(41, 41, 191));
        // Only the stroke's band becomes foreground in both trimap and mask. A far pixel stays
        // unknown, and the undo count rises from 1 to 2.
        QCOMPARE(engine().getImage(kTrimapImage).at<std::uint8_t>(20, 40), TRIMAP_FG);
        QCOMPARE(engine().getImage(kTrimapImage).at<std::uint8_t>(100, 100), TRIMAP_UNKNOWN);
        QCOMPARE(view()->currentMask().at<std::uint8_t>(20, 40), MASK_FG);
        QCOMPARE(view()->undoCount(), 2);
        // Solid tint at transparency 255, over a fresh overlay.
        m_ui.openFiles = {path("grey.png")};
        frame()->runCommand(ID_LOAD_IMAGE);
        m_app->installDialogs();
        documentUi().editBrush = [](int&, int& transparency) { return transparency = 255, true; };
        m_ui.install();
        // The brush dialog answer forces transparency to 255 and accepts, so the stroke paints
        // solid red (0, 0, 255).
        documentUi().editBrush = [](int&, int& transparency) { return transparency = 255, true; };
        frame()->runCommand(ID_BRUSH_PROPERTIES);
        QCOMPARE(view()->brushTransparency(), 255);
        stroke({{20, 80}, {60, 80}});
        QCOMPARE(engine().getImage(kEditingOverlayImage).at<cv::Vec3b>(80, 40), cv::Vec3b(0, 0, 255));
    }

    void strokeThicknessFollowsTheZoom() {
        newDocumentWithImage();
        frame()->runCommand(ID_BG_BRUSH);
        const struct {
            int zoomIns, zoomOuts, thickness;
        } cases[] = {{0, 0, 15}, {1, 0, 7}, {3, 0, 3}, {0, 2, 60}};
        for (const auto& c : cases) {
            for (int i = 0; i < c.zoomIns; ++i)
                frame()->runCommand(ID_ZOOM_IN);
            for (int i = 0; i < c.zoomOuts; ++i)
                frame()->runCommand(ID_ZOOM_OUT);
            QCOMPARE(view()->strokeThickness(), c.thickness);
            // A vertical stroke's band is that many columns wide.
            m_ui.answer = MessageAnswer::Yes;
            frame()->runCommand(ID_CLEAR_INPUT);
            bool inside = false;
            // Window points that lie on the image at every zoom here.
            const QPoint a = view()->clientToImage({8, 4}, &inside);
            const QPoint b = view()->clientToImage({8, 7}, &inside);
            stroke({{8, 4}, {8, 7}});
            // The mask holds the line through the mapped points at that thickness.
            cv::Mat expected = cv::Mat::zeros(120, 160, CV_8UC1);
            // The expected mask is an OpenCV line of the same thickness between the mapped end
            // points, compared with the view's mask byte for byte.
            cv::line(expected, {a.x(), a.y()}, {b.x(), b.y()}, cv::Scalar(MASK_BG), c.thickness);
            QVERIFY2(bytesOf(view()->currentMask()) == bytesOf(expected),
                     qPrintable(QString("thickness %1: %2 painted, %3 expected")
                                    .arg(c.thickness)
                                    .arg(cv::countNonZero(view()->currentMask()))
                                    .arg(cv::countNonZero(expected))));
            // Returns to zoom 1 so the next case's zoom steps start from the same point.
            while (view()->zoom() > 1.0f)
                frame()->runCommand(ID_ZOOM_OUT);
            while (view()->zoom() < 1.0f)
                frame()->runCommand(ID_ZOOM_IN);
        }
    }

    // Four undos from stroke 5 reach stroke 1, and from stroke 6 reach stroke 2. In both cases
    // only one undo state remains afterwards.
    void undoKeepsFourEarlierStates_data() {
        QTest::addColumn<int>("strokes");
        QTest::addColumn<int>("stateAfterUndos");  // strokes left visible
        QTest::newRow("five strokes") << 5 << 1;
        QTest::newRow("six strokes") << 6 << 2;
    }

    void undoKeepsFourEarlierStates() {
        QFETCH(int, strokes);
        QFETCH(int, stateAfterUndos);
        newDocumentWithImage();
        std::vector<std::vector<std::uint8_t>> trimaps;  // after each stroke
        const int commands[] = {ID_FG_BRUSH, ID_BG_BRUSH, ID_UNKNOWN_BRUSH, ID_MISSING_BRUSH};
        for (int i = 0; i < strokes; ++i) {
            frame()->runCommand(commands[i % 4]);
            // Each stroke is a vertical line in its own column, 20 pixels apart, and the brush
            // kind cycles through the four commands.
            stroke({{10 + 20 * i, 10}, {10 + 20 * i, 100}});
            trimaps.push_back(bytesOf(engine().getImage(kTrimapImage)));
        }
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(viewport(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bytesOf(engine().getImage(kTrimapImage)), trimaps[stateAfterUndos - 1]);
        QCOMPARE(view()->undoCount(), 1);
        // A further undo with one state left changes nothing.
        frame()->runCommand(ID_EDIT_UNDO);  // nothing left to undo
        QCOMPARE(bytesOf(engine().getImage(kTrimapImage)), trimaps[stateAfterUndos - 1]);
    }

    void floodFillOnAnEmptyMaskFillsEverything() {
        newDocumentWithImage();
        frame()->runCommand(ID_BG_BRUSH);
        // The l key arms the flood fill. A click off the image keeps it armed, and a click on it
        // fills and disarms.
        QTest::keyClick(viewport(), 'l');
        QVERIFY(view()->floodFillArmed());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, {500, 500});  // off the image: still armed
        QVERIFY(view()->floodFillArmed());
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, {30, 30});
        QVERIFY(!view()->floodFillArmed());
        // On an empty mask the fill covers everything: the whole mask and trimap become
        // background, as one undo step.
        QCOMPARE(cv::countNonZero(view()->currentMask() != MASK_BG), 0);
        QCOMPARE(cv::countNonZero(engine().getImage(kTrimapImage) != TRIMAP_BG), 0);
        QCOMPARE(view()->undoCount(), 2);
    }

    void clearInputAsksAndResetsEverything() {
        newDocumentWithImage();
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        // No keeps the loaded trimap. Yes resets the trimap to unknown, makes the overlay equal to
        // the input and leaves one undo state.
        m_ui.answer = MessageAnswer::No;
        frame()->runCommand(ID_CLEAR_INPUT);
        QCOMPARE(m_ui.messages.back().text, QString("Clear all user input! Are you sure?"));
        QCOMPARE(m_ui.messages.back().icon, MessageIcon::Question);
        QCOMPARE(bytesOf(engine().getImage(kTrimapImage)), bytesOf(m_scene.trimap));
        m_ui.answer = MessageAnswer::Yes;
        frame()->runCommand(ID_CLEAR_INPUT);
        QCOMPARE(cv::countNonZero(engine().getImage(kTrimapImage) != TRIMAP_UNKNOWN), 0);
        QCOMPARE(bytesOf(engine().getImage(kEditingOverlayImage)), bytesOf(m_scene.image));
        QCOMPARE(view()->undoCount(), 1);
    }

    void placementDragEnlargeAndShrink() {
        newDocumentWithImage();
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        runMatting();
        // The o key enters placement mode and shows the composite.
        QTest::keyClick(viewport(), 'o');
        QVERIFY(view()->placementMode());
        QCOMPARE(view()->displayMode(), int(kCompositeImage));
        stroke({{50, 60}, {80, 50}});  // by (+30, -10)
        QCOMPARE(view()->placementOffset(), QPoint(30, -10));
        // A copy of the engine, placed by the same offset at scale 1, must yield the same
        // composite bytes.
        CMattingEngine reference = engine();
        reference.composePlaced(30, -10, 1.0f);
        QCOMPARE(bytesOf(engine().getImage(kCompositeImage)), bytesOf(reference.getImage(kCompositeImage)));

        // The = key scales the placement by 0.1 up to 1.1, and - scales it back to 1.0.
        QTest::keyClick(viewport(), '=');
        QCOMPARE(view()->placementScale(), 1.1f);
        QTest::keyClick(viewport(), '-');
        QCOMPARE(view()->placementScale(), 1.0f);
        // A run puts the foreground back.
        runMatting();
        QCOMPARE(view()->placementOffset(), QPoint(0, 0));
    }

    void rightDragSetsTheRegionForOneRun() {
        newDocumentWithImage();
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        // At zoom 2 window point 40 maps to pixel 20, so a drag that does not move gives all four
        // corners as 20.
        frame()->runCommand(ID_ZOOM_IN);  // zoom 2
        rightDrag({40, 40}, {40, 40});
        QCOMPARE(view()->regionCorners(), (PixelRect{20, 20, 20, 20}));
        // The corners are kept in drag order, without sorting: start (200,160) becomes (100,80)
        // and end (60,40) becomes (30,20).
        rightDrag({200, 160}, {60, 40});
        QCOMPARE(view()->regionCorners(), (PixelRect{100, 80, 30, 20}));
        QCOMPARE(view()->displayMode(), int(kEditingOverlayImage));
        viewport()->repaint();
        // The region is drawn into the shown picture in orange.
        QCOMPARE(view()->copyDisplayImage().at<cv::Vec3b>(20, 60), cv::Vec3b(64, 128, 255));
    }

    void regionRunKeepsTheMatteOutsideTheRectangle() {
        newDocumentWithImage();
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        runMatting();
        const cv::Mat whole = engine().getImage(kAlphaImage).clone();
        rightDrag({30, 20}, {90, 70});
        runMatting();
        // A left value of -1 means the region was cleared after the run used it.
        QCOMPARE(view()->regionCorners().left, -1);  // used once
        const cv::Mat alpha = engine().getImage(kAlphaImage);
        // Outside the rectangle from (30,20) to (90,70), inclusive, the alpha must equal the
        // whole-image run.
        for (int y = 0; y < alpha.rows; ++y)
            for (int x = 0; x < alpha.cols; ++x)
                if (x < 30 || x > 90 || y < 20 || y > 70)
                    QCOMPARE(alpha.at<std::uint8_t>(y, x), whole.at<std::uint8_t>(y, x));
        // With the region gone, the next run covers the whole image and reproduces the first
        // matte.
        runMatting();  // the whole image again
        QCOMPARE(bytesOf(engine().getImage(kAlphaImage)), bytesOf(whole));
    }

    void paintedTrimapRunPlacedAndSavedReopensIdentically() {
        newDocumentWithImage();
        // A trimap from nothing: background everywhere, foreground in the
        // middle, an unknown band between.
        frame()->runCommand(ID_BG_BRUSH);
        // The flood fill on the empty mask makes everything background. The closed stroke adds an
        // unknown band, and the short stroke puts foreground inside it.
        frame()->runCommand(ID_FLOOD_FILL);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, {5, 5});
        frame()->runCommand(ID_UNKNOWN_BRUSH);
        stroke({{40, 30}, {120, 30}, {120, 90}, {40, 90}, {40, 30}});
        frame()->runCommand(ID_FG_BRUSH);
        stroke({{70, 55}, {90, 65}});
        runMatting();
        QVERIFY(m_ui.messages.empty());
        m_ui.openFiles = {m_background};
        frame()->runCommand(ID_LOAD_BACKGROUND);
        frame()->runCommand(ID_MOVE_FOREGROUND);
        stroke({{50, 50}, {60, 55}});
        m_ui.saveFiles = {path("painted.qfp")};
        frame()->runCommand(ID_FILE_SAVE_AS);
        // A copy of the engine taken after the save is the reference. The reopened project must
        // match its four images and its parameters.
        const CMattingEngine saved = engine();
        QVERIFY(m_app->closeAllDocuments());
        CQuillfenDoc* reopened = m_app->openDocumentFile(path("painted.qfp"));
        QVERIFY(reopened);
        for (int kind : {kInputImage, kTrimapImage, kAlphaImage, kForegroundImage})
            QCOMPARE(bytesOf(reopened->engine().getImage(kind)), bytesOf(saved.getImage(kind)));
        QCOMPARE(reopened->engine().params(), saved.params());
    }

    void cancelledRegionRunKeepsTheRegion() {
        newDocumentWithImage();
        m_ui.openFiles = {m_trimap};
        frame()->runCommand(ID_LOAD_TRIMAP);
        rightDrag({30, 20}, {90, 70});
        frame()->runCommand(ID_RUN_MATTING);
        // A cancelled run must leave the dragged region in place, and the next completed run
        // clears it.
        document()->cancelJob();
        document()->waitForJob();
        QCOMPARE(view()->regionCorners(), (PixelRect{30, 20, 90, 70}));
        runMatting();
        QCOMPARE(view()->regionCorners().left, -1);
    }

    void secondWindowSharesThePaintingAndOutlivesTheFirst() {
        newDocumentWithImage();
        CQuillfenDoc* shown = document();
        frame()->runCommand(ID_FG_BRUSH);
        stroke({{20, 20}, {60, 20}});
        // A new window on the same document shares its undo history, so undoing in the new window
        // removes the stroke from the trimap.
        frame()->runCommand(ID_WINDOW_NEW);
        QCOMPARE(int(frame()->framesOf(shown).size()), 2);
        QCOMPARE(view()->undoCount(), 2);  // one history for both windows
        QTest::keyClick(viewport(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(cv::countNonZero(engine().getImage(kTrimapImage) != TRIMAP_UNKNOWN), 0);
        // Closing one window keeps the document and its other window.
        frame()->activeChild()->close();
        QCOMPARE(int(m_app->documents().size()), 1);
        QCOMPARE(int(frame()->framesOf(shown).size()), 1);
        frame()->mdiArea()->setActiveSubWindow(frame()->framesOf(shown).front());
        QCOMPARE(document(), shown);
        QCOMPARE(view()->undoCount(), 1);
    }

    void rightDragWithoutAnImageDoesNothing() {
        frame()->runCommand(ID_FILE_NEW);
        // With no image loaded, a right drag leaves the region unset.
        rightDrag({10, 10}, {50, 50});
        QCOMPARE(view()->regionCorners().left, -1);
    }
};

int main(int argc, char** argv) {
    return runGuiTests<EditingTest>(argc, argv);
}

#include "editing_test.moc"
