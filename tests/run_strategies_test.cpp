/*
 * Runs the matting engine over generated scenes and checks how a run strategy is chosen, what
 * whole-image and region runs store, and that trimap value 200 marks pixels every strategy must
 * solve. It also checks that quality mode keeps its own Laplacian. borderIsMostlyKnown,
 * pyramidFits and chooseStrategy are tested directly. The remaining tests go through RunFixture,
 * which writes a scene and a trimap to a temporary folder and loads both into one engine before
 * any run. Region rectangles are given by inclusive corners.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/MattingEngine.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// An engine holding a generated scene (optionally with a changed trimap).
class RunFixture : public ::testing::Test {
  protected:
    // Writes both images to the temporary folder and loads them; the trimap passed may differ from
    // the scene's own.
    void load(const MattingScene& scene, const cv::Mat& trimap) {
        ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", scene.image)));
        ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));
    }
    TempDir dir;
    CMattingEngine engine;
};

// A w x h image whose outermost ring of pixels is `border` and whose inside is `inside`; w and h
// must be at least 2 for the inner rectangle.
cv::Mat borderOf(int w, int h, std::uint8_t inside, std::uint8_t border) {
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(border));
    m(cv::Rect(1, 1, w - 2, h - 2)) = inside;
    return m;
}

TEST(BorderIsMostlyKnown, TrueOnlyWhenKnownBorderBytesOutnumberUnknownOnes) {
    struct Case {
        std::uint8_t border;
        bool expected;
    };
    // Only a border of 128 gives false; a border of 200 gives true, like 0 and 255.
    for (const Case c : {Case{255, true}, Case{0, true}, Case{200, true}, Case{128, false}}) {
        const cv::Mat t = borderOf(10, 8, 128, c.border);
        EXPECT_EQ(borderIsMostlyKnown(t.data, 10, 8), c.expected) << int(c.border);
    }
    // Exactly as many 128 as 255 on the border: not mostly known.
    cv::Mat half(8, 10, CV_8UC1, cv::Scalar(128));
    half(cv::Rect(0, 0, 5, 8)) = 255;  // left half: rows count 8 + 8, columns 5 + 5 each way
    // Counts the border as the function would see it: both end columns over every row, and row 0
    // doubled for the top and bottom rows, which are alike. The corners are counted in both, but
    // they split two and two, so the tie holds. The left column and five top columns give 8 + 10 =
    // 18 of 255, and the right column and the other five give 18 of 128.
    int fg = 0, unknown = 0;
    for (int y = 0; y < 8; ++y) {
        fg += (half.at<std::uint8_t>(y, 0) == 255) + (half.at<std::uint8_t>(y, 9) == 255);
        unknown += (half.at<std::uint8_t>(y, 0) == 128) + (half.at<std::uint8_t>(y, 9) == 128);
    }
    for (int x = 0; x < 10; ++x) {
        fg += 2 * (half.at<std::uint8_t>(0, x) == 255);
        unknown += 2 * (half.at<std::uint8_t>(0, x) == 128);
    }
    ASSERT_EQ(fg, unknown);
    EXPECT_FALSE(borderIsMostlyKnown(half.data, 10, 8));
}

TEST(Pyramid, TooSmallImagesTakeTheDirectStrategy) {
    // The cases put the smaller side at 40, 24, 23 and 20; only the first two fit.
    for (const auto& [w, h, fits] : {std::tuple{100, 40, true}, std::tuple{101, 24, true},
                                     std::tuple{23, 100, false}, std::tuple{100, 20, false}}) {
        EXPECT_EQ(pyramidFits(w, h), fits) << w << "x" << h;
        // An all-128 border is not mostly known, so Automatic picks coarse-to-fine whenever the
        // pyramid fits, and a forced coarse-to-fine that does not fit falls back to Direct.
        const cv::Mat unknownBorder = borderOf(w, h, 0, 128);
        const RunStrategy expected = fits ? RunStrategy::CoarseToFine : RunStrategy::Direct;
        EXPECT_EQ(chooseStrategy(RunStrategy::Automatic, unknownBorder.data, w, h), expected);
        EXPECT_EQ(chooseStrategy(RunStrategy::CoarseToFine, unknownBorder.data, w, h), expected);
    }
}

TEST_F(RunFixture, WholeRunStoresAlphaForegroundAndComposite) {
    // A 120 x 90 scene, whose Laplacian must cover all 10800 pixels.
    const MattingScene scene = generateScene({120, 90, 4, 4});
    load(scene, scene.trimap);
    const RunOutcome run = engine.runWholeImage();
    ASSERT_TRUE(run.ok()) << run.status.reason();
    EXPECT_GE(run.seconds, 0.0f);
    const cv::Mat alpha = engine.getImage(kAlphaImage);
    ASSERT_EQ(alpha.size(), cv::Size(120, 90));
    ASSERT_FALSE(engine.getImage(kForegroundImage).empty());
    ASSERT_FALSE(engine.getImage(kCompositeImage).empty());
    EXPECT_EQ(engine.laplacian().pixels(), 120u * 90);
    // sadOverUnknown divided by the count of 128 pixels must stay under 0.045.
    const double sad = sadOverUnknown(alpha, scene.alpha, scene.trimap);
    EXPECT_LT(sad / cv::countNonZero(scene.trimap == 128), 0.045);
    // Known labels are kept; the trimap image is not changed by the run.
    EXPECT_EQ(cv::countNonZero((scene.trimap == 255) & (alpha != 255)), 0);
    EXPECT_EQ(cv::countNonZero((scene.trimap == 0) & (alpha != 0)), 0);
    EXPECT_EQ(matBytes(engine.getImage(kTrimapImage)), matBytes(scene.trimap));
}

TEST_F(RunFixture, MissingPixelsAreSolvedInEveryStrategy) {
    const MattingScene scene = generateScene({96, 80, 6, 4});
    cv::Mat trimap = scene.trimap.clone();
    trimap.setTo(200, scene.trimap == 128);  // every unknown marked missing
    load(scene, trimap);
    // Both forced strategies run on the same engine, each replacing the previous alpha; neither
    // may leave a 200, and more than 100 pixels must come out fractional.
    for (RunStrategy mode : {RunStrategy::Direct, RunStrategy::CoarseToFine}) {
        ASSERT_TRUE(engine.runWithStrategy(mode).ok());
        const cv::Mat alpha = engine.getImage(kAlphaImage);
        EXPECT_EQ(cv::countNonZero(alpha == 200), 0) << "mode " << static_cast<int>(mode);
        EXPECT_GT(cv::countNonZero((alpha > 0) & (alpha < 255)), 100)
            << "mode " << static_cast<int>(mode);
    }
    // Corners 0,0 to 95,79 are inclusive and cover the whole 96 x 80 image, so a region run must
    // solve the missing pixels too.
    ASSERT_TRUE(engine.runRegion({0, 0, 95, 79}).ok());
    EXPECT_EQ(cv::countNonZero(engine.getImage(kAlphaImage) == 200), 0);
}

TEST_F(RunFixture, CoarseToFineWithAnUnknownBorderMattesTheScene) {
    const MattingScene scene = generateScene({128, 96, 8, 4});
    cv::Mat trimap = scene.trimap.clone();
    // A 6-pixel-thick ring of 128 around the whole frame makes the border mostly unknown.
    cv::rectangle(trimap, cv::Rect(0, 0, 128, 96), cv::Scalar(128), 6);  // border unknown
    load(scene, trimap);
    ASSERT_FALSE(borderIsMostlyKnown(matBytes(trimap).data(), 128, 96));
    ASSERT_TRUE(engine.runWholeImage().ok());
    const cv::Mat alpha = engine.getImage(kAlphaImage);
    EXPECT_LT(sadOverUnknown(alpha, scene.alpha, trimap) / cv::countNonZero(trimap == 128), 0.05);
    EXPECT_EQ(cv::countNonZero((trimap == 255) & (alpha != 255)), 0);
}

// Outside the rectangle a region run keeps an earlier matte; without one,
// the alpha there is the trimap.
TEST_F(RunFixture, RegionRunKeepsTheMatteOutsideTheRectangle) {
    const MattingScene scene = generateScene({64, 48, 4, 3});
    load(scene, scene.trimap);
    // Corners are inclusive: outside() treats x == right and y == bottom as inside.
    const PixelRect rect{20, 10, 40, 30};
    auto outside = [&](int x, int y) {
        return x < rect.left || x > rect.right || y < rect.top || y > rect.bottom;
    };
    ASSERT_TRUE(engine.runRegion(rect).ok());  // no earlier matte
    cv::Mat alpha = engine.getImage(kAlphaImage);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (outside(x, y)) {
                ASSERT_EQ(alpha.at<std::uint8_t>(y, x), scene.trimap.at<std::uint8_t>(y, x));
            }

    ASSERT_TRUE(engine.runWholeImage().ok());
    // Cloned because the next run replaces the engine's alpha.
    const cv::Mat whole = engine.getImage(kAlphaImage).clone();
    ASSERT_TRUE(engine.runRegion(rect).ok());
    alpha = engine.getImage(kAlphaImage);
    int fractionalOutside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (outside(x, y)) {
                ASSERT_EQ(alpha.at<std::uint8_t>(y, x), whole.at<std::uint8_t>(y, x));
                const int a = whole.at<std::uint8_t>(y, x);
                // Only values other than 0, 128 and 255 count, so the check fails if the outside
                // still held only trimap labels.
                fractionalOutside += a > 0 && a < 255 && a != 128;
            }
    ASSERT_GT(fractionalOutside, 0);  // the kept matte is not the trimap
    // A whole run afterwards is the same as the first.
    ASSERT_TRUE(engine.runWholeImage().ok());
    // The region run left nothing that changes a later whole run.
    EXPECT_EQ(matBytes(engine.getImage(kAlphaImage)), matBytes(whole));
}

TEST_F(RunFixture, RegionCornersAreOrderedAndClipped) {
    const MattingScene scene = generateScene({64, 48, 4, 3});
    load(scene, scene.trimap);
    // A rectangle entirely outside the 64 x 48 image is nothing to do and leaves alpha empty.
    EXPECT_EQ(engine.runRegion({100, 100, 200, 200}).status.code(), StatusCode::NothingToDo);
    EXPECT_TRUE(engine.getImage(kAlphaImage).empty());
    // Corners given bottom-right first and past the edges are swapped and clipped to 0,0 to 63,47,
    // the whole image, as the comparison below checks.
    ASSERT_TRUE(engine.runRegion({80, 60, -5, -5}).ok());
    const cv::Mat clipped = engine.getImage(kAlphaImage).clone();
    ASSERT_TRUE(engine.runRegion({0, 0, 63, 47}).ok());
    EXPECT_EQ(matBytes(clipped), matBytes(engine.getImage(kAlphaImage)));
}

TEST_F(RunFixture, RegionRunWithoutForegroundStartsFromTheInput) {
    const MattingScene scene = generateScene({64, 48, 4, 3});
    load(scene, scene.trimap);
    ASSERT_TRUE(engine.runRegion({10, 10, 20, 20}).ok());
    const cv::Mat fg = engine.getImage(kForegroundImage);
    // Row 40, column 60 lies outside the region, so with no earlier foreground it keeps the input
    // colour.
    EXPECT_EQ(fg.at<cv::Vec3b>(40, 60), scene.image.at<cv::Vec3b>(40, 60));
    // A region run produces a composite as well.
    EXPECT_FALSE(engine.getImage(kCompositeImage).empty());
}

TEST(Runs, RefuseWithoutInputOrTrimap) {
    CMattingEngine engine;
    // Each entry point reports NothingToDo and stores no alpha.
    EXPECT_EQ(engine.runWholeImage().status.code(), StatusCode::NothingToDo);
    EXPECT_EQ(engine.runRegion({0, 0, 1, 1}).status.code(), StatusCode::NothingToDo);
    EXPECT_EQ(engine.runWithStrategy(RunStrategy::Automatic).status.code(),
              StatusCode::NothingToDo);
    EXPECT_TRUE(engine.getImage(kAlphaImage).empty());
}

TEST_F(RunFixture, TinyImagesSolveMissingPixelsInEveryStrategy) {
    // 20 x 16: too small for the pyramid, so a forced coarse-to-fine run is direct.
    cv::Mat image(16, 20, CV_8UC3, cv::Scalar(10, 20, 30));
    // Columns 10 to 19 get a second colour. The trimap marks columns 0 to 7 background, 8 to 11
    // missing (200) and 12 to 19 foreground, so the missing band straddles the colour edge.
    image(cv::Rect(10, 0, 10, 16)) = cv::Scalar(200, 190, 180);
    cv::Mat trimap(16, 20, CV_8UC1, cv::Scalar(0));
    trimap(cv::Rect(12, 0, 8, 16)) = 255;
    trimap(cv::Rect(8, 0, 4, 16)) = 200;
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", image)));
    ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", trimap)));
    for (RunStrategy mode :
         {RunStrategy::Automatic, RunStrategy::Direct, RunStrategy::CoarseToFine}) {
        ASSERT_TRUE(engine.runWithStrategy(mode).ok());
        EXPECT_EQ(cv::countNonZero(engine.getImage(kAlphaImage) == 200), 0);
    }
}

}  // namespace

namespace {

// A region run in quality mode judges colours against the whole picture's
// known background, not the region's: a region holding none of it still
// keeps the patch of an unseen colour from being called background.
TEST_F(RunFixture, QualityRegionRunUsesTheWholePicturesBackground) {
    const UnseenColourPatch scene = unseenColourPatch();
    ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", scene.image)));
    ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", scene.trimap)));
    ASSERT_TRUE(engine.setParams(MattingParams::qualityPreset()));
    ASSERT_TRUE(engine.runWholeImage().ok());
    const double whole = cv::mean(engine.getImage(kAlphaImage)(scene.patch))[0] / 255.0;
    // The region spans columns 20 to 79 and rows 0 to 59; its mean alpha over the patch must stay
    // above 0.3, like the whole run's.
    ASSERT_TRUE(engine.runRegion({20, 0, 79, 59}).ok());
    const double region = cv::mean(engine.getImage(kAlphaImage)(scene.patch))[0] / 255.0;
    // Measured: 0.50 and 0.08 when the region's own (empty) background
    // decided.
    EXPECT_GT(whole, 0.3);
    EXPECT_GT(region, 0.3);
}

// Quality mode runs on its own Laplacian and gives its own matte; switching
// it off again gives exactly the default matte, not one from the cached
// Laplacian of the other mode.
TEST_F(RunFixture, QualityModeKeepsItsLaplacianApartFromTheDefault) {
    const MattingScene scene = generateScene({90, 70, 4, 4});
    load(scene, scene.trimap);
    ASSERT_TRUE(engine.runWholeImage().ok());
    const std::vector<std::uint8_t> standard = matBytes(engine.getImage(kAlphaImage));
    // Default parameters build a Laplacian with epsilon 1e-5.
    EXPECT_EQ(engine.laplacian().epsilon(), 1e-5);

    ASSERT_TRUE(engine.setParams(MattingParams::qualityPreset()));
    ASSERT_TRUE(engine.runWholeImage().ok());
    // The quality preset rebuilds it with 1e-7, and the matte changes.
    EXPECT_EQ(engine.laplacian().epsilon(), 1e-7);
    const std::vector<std::uint8_t> quality = matBytes(engine.getImage(kAlphaImage));
    EXPECT_NE(quality, standard);

    // Back on the defaults, the Laplacian must be rebuilt at 1e-5 and the matte must match the
    // first run byte for byte.
    ASSERT_TRUE(engine.setParams(MattingParams{}));
    ASSERT_TRUE(engine.runWholeImage().ok());
    EXPECT_EQ(matBytes(engine.getImage(kAlphaImage)), standard);
    EXPECT_EQ(engine.laplacian().epsilon(), 1e-5);
}

}  // namespace
