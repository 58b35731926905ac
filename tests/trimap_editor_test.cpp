// The trimap editor: strokes, fills, undo levels and clearing, and what they
// leave in the engine's trimap and editing overlay.
#include "engine/TrimapEditor.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/MattingEngine.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kW = 40, kH = 30;

// An engine on a flat grey picture, and an editor sized to it.
class EditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.setInputImage(cv::Mat(kH, kW, CV_8UC3, cv::Scalar(100, 100, 100))));
        editor.fit(kW, kH);
    }
    void verticalStroke(int x, Brush brush, int thickness = 1, int transparency = 150) {
        editor.stroke(engine, {{x, 2}, {x, kH - 3}}, thickness, brush, transparency);
    }
    std::uint8_t trimapAt(int x, int y) const {
        return engine.getImage(kTrimapImage).at<std::uint8_t>(y, x);
    }
    cv::Vec3b overlayAt(int x, int y) const {
        return engine.getImage(kEditingOverlayImage).at<cv::Vec3b>(y, x);
    }
    CMattingEngine engine;
    CTrimapEditor editor;
};

// trunc(tint * a + old * (1 - a)), a = transparency / 255 in single
// precision: 100 grey under red at 150 gives (41, 41, 191); a stroke over
// a stroke tints the tinted colours again, while a re-render (undo) tints
// the picture once.
TEST_F(EditorFixture, TintsFollowTheArithmeticAndStrokesCompound) {
    verticalStroke(10, kForegroundBrush);
    EXPECT_EQ(overlayAt(10, 10), cv::Vec3b(41, 41, 191));
    EXPECT_EQ(overlayAt(20, 10), cv::Vec3b(100, 100, 100));
    verticalStroke(10, kForegroundBrush);
    EXPECT_EQ(overlayAt(10, 10), cv::Vec3b(16, 16, 228));
    // The tint goes to the overlay only: the photograph stays as loaded.
    EXPECT_EQ(engine.getImage(kInputImage).at<cv::Vec3b>(10, 10), cv::Vec3b(100, 100, 100));
    ASSERT_TRUE(editor.undo(engine, 150));
    EXPECT_EQ(overlayAt(10, 10), cv::Vec3b(41, 41, 191));
    verticalStroke(30, kBackgroundBrush, 1, 255);
    EXPECT_EQ(overlayAt(30, 10), cv::Vec3b(255, 0, 0));
}

// Every brush paints its own code and trimap level; unpainted pixels of a
// stroke's first trimap are unknown.
TEST_F(EditorFixture, BrushesPaintTheirCodesAndLevels) {
    const struct {
        Brush brush;
        std::uint8_t mask, trimap;
    } brushes[] = {{kForegroundBrush, 255, 255}, {kBackgroundBrush, 50, 0},
                   {kUnknownBrush, 128, 128}, {kMissingBrush, 200, 200}};
    for (const auto& b : brushes) {
        verticalStroke(5 + 8 * b.brush, b.brush);
        EXPECT_EQ(editor.mask().at<std::uint8_t>(10, 5 + 8 * b.brush), b.mask);
        EXPECT_EQ(trimapAt(5 + 8 * b.brush, 10), b.trimap);
    }
    EXPECT_EQ(trimapAt(1, 1), TRIMAP_UNKNOWN);
    EXPECT_EQ(editor.mask().at<std::uint8_t>(1, 1), MASK_NONE);
}

// A stroke is as many image pixels wide as asked: the band of cv::line.
TEST_F(EditorFixture, StrokesAreAsWideAsAsked) {
    for (const int thickness : {1, 3, 7, 15}) {
        editor.clear(engine, 150);
        verticalStroke(20, kUnknownBrush, thickness);
        cv::Mat expected = cv::Mat::zeros(kH, kW, CV_8UC1);
        cv::line(expected, {20, 2}, {20, kH - 3}, cv::Scalar(MASK_UNKNOWN), thickness);
        EXPECT_EQ(matBytes(editor.mask()), matBytes(expected)) << thickness;
    }
}

// Five levels at most: after six strokes four undos reach the second stroke,
// and a fifth finds nothing left.
TEST_F(EditorFixture, HistoryKeepsFourEarlierLevelsAndRecyclesTheOldest) {
    std::vector<std::vector<std::uint8_t>> trimaps;
    for (int i = 0; i < 6; ++i) {
        verticalStroke(3 + 6 * i, static_cast<Brush>(i % kBrushCount));
        trimaps.push_back(matBytes(engine.getImage(kTrimapImage)));
        EXPECT_EQ(editor.levelCount(), std::min(i + 2, CTrimapEditor::kLevels));
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(editor.undo(engine, 150));
    EXPECT_EQ(matBytes(engine.getImage(kTrimapImage)), trimaps[1]);
    EXPECT_FALSE(editor.undo(engine, 150));
    EXPECT_EQ(matBytes(engine.getImage(kTrimapImage)), trimaps[1]);
}

// A fill takes the area of equal codes around the seed: everything on an
// empty mask, the inside of a closed ring otherwise; off the image nothing.
TEST_F(EditorFixture, FillStaysInsideItsArea) {
    EXPECT_FALSE(editor.fill(engine, {kW, 0}, kForegroundBrush, 150));
    EXPECT_EQ(editor.levelCount(), 1);
    editor.stroke(engine, {{10, 5}, {30, 5}, {30, 25}, {10, 25}, {10, 5}}, 1, kUnknownBrush, 150);
    ASSERT_TRUE(editor.fill(engine, {20, 15}, kForegroundBrush, 150));
    EXPECT_EQ(trimapAt(20, 15), TRIMAP_FG);
    EXPECT_EQ(trimapAt(10, 15), TRIMAP_UNKNOWN);  // the ring
    EXPECT_EQ(trimapAt(2, 2), TRIMAP_UNKNOWN);    // outside, unpainted
    ASSERT_TRUE(editor.fill(engine, {2, 2}, kBackgroundBrush, 150));
    EXPECT_EQ(trimapAt(2, 2), TRIMAP_BG);
    EXPECT_EQ(trimapAt(20, 15), TRIMAP_FG);
    EXPECT_EQ(editor.levelCount(), 4);
}

// A loaded trimap becomes the one level (background as its brush's code,
// other levels kept); clearing leaves one unpainted level and the picture.
TEST_F(EditorFixture, LoadedTrimapRestartsAndClearingEmpties) {
    verticalStroke(4, kForegroundBrush);
    cv::Mat trimap(kH, kW, CV_8UC1, cv::Scalar(TRIMAP_BG));
    trimap.col(7).setTo(TRIMAP_FG);
    trimap.col(8).setTo(100);  // a stray level
    ASSERT_TRUE(engine.setTrimap(trimap));
    editor.restartFromTrimap(engine, 150);
    EXPECT_EQ(editor.levelCount(), 1);
    EXPECT_EQ(editor.mask().at<std::uint8_t>(0, 0), MASK_BG);
    EXPECT_EQ(editor.mask().at<std::uint8_t>(0, 8), 100);
    EXPECT_EQ(matBytes(engine.getImage(kTrimapImage)), matBytes(trimap));
    EXPECT_EQ(overlayAt(0, 0), cv::Vec3b(191, 41, 41));
    EXPECT_EQ(overlayAt(8, 0), cv::Vec3b(100, 100, 100));

    editor.clear(engine, 150);
    EXPECT_EQ(editor.levelCount(), 1);
    EXPECT_EQ(cv::countNonZero(editor.mask()), 0);
    EXPECT_EQ(cv::countNonZero(engine.getImage(kTrimapImage) != TRIMAP_UNKNOWN), 0);
    EXPECT_EQ(matBytes(engine.getImage(kEditingOverlayImage)), matBytes(engine.getImage(kInputImage)));
}

// The code table both ways, for every byte.
TEST(EditCodes, MaskAndTrimapConvertAsTheTableSays) {
    for (int v = 0; v < 256; ++v) {
        const auto byte = static_cast<std::uint8_t>(v);
        const std::uint8_t expectedTrimap =
            v == MASK_FG ? TRIMAP_FG : v == MASK_BG ? TRIMAP_BG : v == MASK_MISSING ? TRIMAP_MISSING
                                                                                   : TRIMAP_UNKNOWN;
        EXPECT_EQ(trimapLevelOfMask(byte), expectedTrimap) << v;
        EXPECT_EQ(maskCodeOfTrimapLevel(byte), v == TRIMAP_BG ? MASK_BG : byte) << v;
    }
}

}  // namespace
