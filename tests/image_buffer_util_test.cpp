/*
 * Tests the pixel helpers of CImageBufferUtil on tiny OpenCV images and packed byte buffers, where
 * every expected byte can be worked out by hand. Compositing is run both over a flat colour and
 * over a background image, and the two results must agree. Other cases cover mask quantizing,
 * copies between padded images and packed rows, rectangle pastes, fitting without scaling, flood
 * fill and bilinear resizing. Each check also confirms that refused input returns false or an
 * empty buffer and leaves the target unwritten.
 */
#include "engine/ImageBufferUtil.h"

#include <gtest/gtest.h>

namespace {

using Util = CImageBufferUtil;

// One pixel's alpha, foreground and background level, used on all three channels, and the byte
// both composite calls must produce.
struct CompositeCase {
    std::uint8_t alpha, foreground, background, expected;
};

class CompositeTruncation : public ::testing::TestWithParam<CompositeCase> {};

TEST_P(CompositeTruncation, OverColourAndOverImageGiveTheTruncatedMix) {
    const CompositeCase c = GetParam();
    const std::uint8_t fg[3] = {c.foreground, c.foreground, c.foreground};
    const std::uint8_t alpha[1] = {c.alpha};
    const std::uint8_t colour[3] = {c.background, c.background, c.background};
    // Both outputs start at 7, so a pixel that is never written fails the comparison.
    cv::Mat overColour(1, 1, CV_8UC3, cv::Scalar::all(7));
    ASSERT_TRUE(Util::compositeOverColour(overColour, fg, alpha, colour));
    const cv::Mat background(1, 1, CV_8UC3, cv::Scalar::all(c.background));
    cv::Mat overImage(1, 1, CV_8UC3, cv::Scalar::all(7));
    ASSERT_TRUE(Util::compositeOverImage(overImage, fg, alpha, background));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(overColour.at<cv::Vec3b>(0, 0)[k], c.expected);
        EXPECT_EQ(overImage.at<cv::Vec3b>(0, 0)[k], c.expected);
    }
}

// The expected values are rounded down, not to the nearest byte: alpha 254 with foreground 0 over
// background 255 gives 0, though a rounded mix would give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeTruncation,
    ::testing::Values(CompositeCase{255, 17, 200, 17}, CompositeCase{0, 17, 200, 200},
                      CompositeCase{128, 0, 255, 126}, CompositeCase{128, 255, 0, 128},
                      CompositeCase{254, 0, 255, 0}, CompositeCase{1, 255, 0, 1}));

// With alpha 0 the output is the colour alone, and unequal colour bytes show that each channel
// takes its own byte.
TEST(CompositeOverColour, MixesEachChannelWithItsColourByte) {
    const std::uint8_t fg[3] = {0, 0, 0};
    const std::uint8_t alpha[1] = {0};
    const std::uint8_t colour[3] = {128, 128, 0};
    cv::Mat out(1, 1, CV_8UC3);
    ASSERT_TRUE(Util::compositeOverColour(out, fg, alpha, colour));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(128, 128, 0));
}

// The 2x1 background does not match the 2x2 output, so the call is refused; the output must still
// hold only 5s.
TEST(CompositeOverImage, RefusesAnotherSizeWithoutWriting) {
    const std::vector<std::uint8_t> fg(3 * 4, 9), alpha(4, 255);
    cv::Mat out(2, 2, CV_8UC3, cv::Scalar::all(5));
    const cv::Mat narrow(2, 1, CV_8UC3, cv::Scalar::all(1));
    EXPECT_FALSE(Util::compositeOverImage(out, fg.data(), alpha.data(), narrow));
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 5), 0);
    EXPECT_FALSE(Util::compositeOverImage(out, nullptr, alpha.data(), narrow));
}

TEST(QuantizeMask, MarginsSplitIntoThreeCodes) {
    struct Case {
        int margin;
        std::uint8_t in, out;
    };
    // With margin m, inputs up to m become 0, inputs from 255 - m up become 255, and the rest
    // become 128: for margin 5, 5 gives 0, 6 gives 128, 249 gives 128 and 250 gives 255.
    const Case cases[] = {{5, 5, 0},   {5, 6, 128},   {5, 249, 128},  {5, 250, 255},
                          {10, 10, 0}, {10, 11, 128}, {10, 244, 128}, {10, 245, 255},
                          {10, 0, 0},  {10, 255, 255}};
    for (const Case& c : cases) {
        std::uint8_t b = c.in;
        EXPECT_EQ(Util::quantizeMask(&b, 1, 1, c.margin), 1);
        EXPECT_EQ(b, c.out) << "margin " << c.margin << " value " << int(c.in);
    }
}

TEST(RowCopies, IgnoreRowPadding) {
    cv::Mat parent(3, 5, CV_8UC3);
    for (int i = 0; i < 45; ++i)
        parent.data[i] = static_cast<std::uint8_t>(i);
    // Each parent row is 15 bytes, but the view covers only 9 of them. The packed copy drops the
    // gap, so it holds 3 x 3 x 3 = 27 bytes.
    const cv::Mat roi = parent(cv::Rect(1, 0, 3, 3));  // rows padded to the parent's stride
    const PackedBuffer packed = Util::imageToBuffer(roi, 3);
    ASSERT_EQ(packed.size(), 27u);
    EXPECT_EQ(packed[0], 3);   // pixel (1, 0) of the parent
    // Packed row 1 starts at index 9 and maps to parent byte 15 + 3 = 18.
    EXPECT_EQ(packed[9], 18);  // pixel (1, 1)

    cv::Mat target(3, 5, CV_8UC3, cv::Scalar::all(0));
    cv::Mat targetRoi = target(cv::Rect(1, 0, 3, 3));
    ASSERT_TRUE(Util::bufferToImage(targetRoi, packed.data(), 3));
    // Column 0 lies outside the target view, so it must stay zero.
    EXPECT_EQ(target.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 0));  // padding untouched
    EXPECT_EQ(target.at<cv::Vec3b>(1, 1), parent.at<cv::Vec3b>(1, 1));
}

TEST(RowCopies, RefuseBadChannelCountsAndEmptyImages) {
    const cv::Mat image(2, 2, CV_8UC3, cv::Scalar::all(1));
    EXPECT_TRUE(Util::imageToBuffer(image, 2).empty());
    EXPECT_TRUE(Util::imageToBuffer(cv::Mat(), 3).empty());
    cv::Mat target = image.clone();
    const std::uint8_t buffer[12] = {};
    EXPECT_FALSE(Util::bufferToImage(target, buffer, 2));
    cv::Mat empty;
    EXPECT_FALSE(Util::bufferToImage(empty, buffer, 3));
}

TEST(PasteBufferRect, EmptyAndSinglePixelRectangles) {
    cv::Mat image(4, 4, CV_8UC1, cv::Scalar(0));
    const std::uint8_t one[1] = {77};
    // The corners are inclusive (x0, y0, x1, y1). Here y1 = 1 < y0 = 2, so the rectangle is empty:
    // nothing is written and the call still succeeds.
    EXPECT_TRUE(Util::pasteBufferRect(image, one, 1, 2, 1, 1, 1));  // y1 < y0
    EXPECT_EQ(cv::countNonZero(image), 0);
    EXPECT_TRUE(Util::pasteBufferRect(image, one, 2, 3, 2, 3, 1));
    EXPECT_EQ(cv::countNonZero(image), 1);
    EXPECT_EQ(image.at<std::uint8_t>(3, 2), 77);
}

TEST(PasteBufferRect, CopiesPackedRowsAtTheCorner) {
    cv::Mat image(3, 4, CV_8UC3, cv::Scalar::all(0));
    const std::vector<std::uint8_t> rect = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2x2
    // x runs from 2 to 3 and y from 1 to 2, so the 12 bytes fill two rows of two 3-channel pixels.
    ASSERT_TRUE(Util::pasteBufferRect(image, rect.data(), 2, 1, 3, 2, 3));
    EXPECT_EQ(image.at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(image.at<cv::Vec3b>(1, 3), cv::Vec3b(4, 5, 6));
    EXPECT_EQ(image.at<cv::Vec3b>(2, 2), cv::Vec3b(7, 8, 9));
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST(FitImage, CropsOrPadsWithoutScaling) {
    cv::Mat source(2, 2, CV_8UC3);
    source.at<cv::Vec3b>(0, 0) = {1, 2, 3};
    source.at<cv::Vec3b>(0, 1) = {4, 5, 6};
    source.at<cv::Vec3b>(1, 0) = {7, 8, 9};
    source.at<cv::Vec3b>(1, 1) = {10, 11, 12};
    cv::Mat destination(3, 3, CV_8UC3, cv::Scalar::all(99));
    Util::fitImage(source, destination);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const cv::Vec3b expected =
                x < 2 && y < 2 ? source.at<cv::Vec3b>(y, x) : cv::Vec3b(128, 128, 0);
            EXPECT_EQ(destination.at<cv::Vec3b>(y, x), expected) << x << "," << y;
        }
    // A grey destination does not match the colour source, so it is left untouched.
    cv::Mat grey(3, 3, CV_8UC1, cv::Scalar(5));
    Util::fitImage(source, grey);
    EXPECT_EQ(cv::countNonZero(grey != 5), 0);
}

TEST(FloodFillBuffer, FillsTheFourConnectedAreaOnly) {
    // A 0-region bounded by 255, with a diagonal 0 pixel at (4, 0) that only
    // touches the region at a corner.
    const std::vector<std::uint8_t> in = {
        0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255, 255, 255, 255,
    };
    // The arguments are width 5, height 3, seed (0, 0) and fill value 50. The fill spreads only to
    // 4-connected zeros and returns a new buffer.
    const PackedBuffer out = Util::floodFillBuffer(in.data(), 5, 3, 0, 0, 50);
    const std::vector<std::uint8_t> expected = {
        50, 50, 255, 255, 0, 50, 50, 255, 0, 255, 255, 255, 255, 255, 255,
    };
    EXPECT_EQ(out, expected);
    EXPECT_EQ(in[0], 0);                                              // input unchanged
    // A seed outside the 5x3 buffer changes nothing, and the copy equals the input.
    EXPECT_EQ(Util::floodFillBuffer(in.data(), 5, 3, 9, 9, 50), in);  // seed outside
}

TEST(ResizeBuffer, ShrinksAndEnlargesBilinearly) {
    const std::vector<std::uint8_t> uniform(10 * 6 * 3, 90);
    const PackedBuffer small = Util::resizeBuffer(uniform.data(), 10, 6, 5, 3, 3);
    ASSERT_EQ(small.size(), 5u * 3 * 3);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](auto v) { return v == 90; }));
    const std::vector<std::uint8_t> edge = {0, 255};
    // Widening 2 pixels to 4 keeps the end values 0 and 255 and fills the middle with rising
    // values; a target width of 0 gives an empty buffer.
    const PackedBuffer wide = Util::resizeBuffer(edge.data(), 2, 1, 4, 1, 1);
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[3], 255);
    EXPECT_GT(wide[2], wide[1]);
    EXPECT_TRUE(Util::resizeBuffer(edge.data(), 2, 1, 0, 1, 1).empty());
}

}  // namespace
