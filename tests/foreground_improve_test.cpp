#include <gtest/gtest.h>

#include "engine/MattingEngine.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Mean absolute error of the estimated foreground against the truth over the
// pixels of fractional true alpha above 0.3 (where the colour is observable).
double foregroundError(const cv::Mat& estimate, const MattingScene& scene) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < scene.alpha.rows; ++y)
        for (int x = 0; x < scene.alpha.cols; ++x) {
            const int a = scene.alpha.at<std::uint8_t>(y, x);
            if (a < 77 || a == 255) continue;
            const cv::Vec3b e = estimate.at<cv::Vec3b>(y, x),
                            t = scene.foreground.at<cv::Vec3b>(y, x);
            for (int k = 0; k < 3; ++k)
                sum += std::abs(e[k] - t[k]);
            ++count;
        }
    return sum / (3.0 * count);
}

class ImproveForeground : public ::testing::Test {
  protected:
    void load(const MattingScene& scene) {
        ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", scene.image)));
        ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", scene.trimap)));
    }
    TempDir dir;
    CMattingEngine engine;
};

TEST_F(ImproveForeground, NothingToDoWithoutAlphaOrInput) {
    EXPECT_EQ(engine.improveForeground().status.code(), StatusCode::NothingToDo);
    const MattingScene scene = generateScene({32, 24, 1, 3});
    load(scene);
    EXPECT_EQ(engine.improveForeground().status.code(), StatusCode::NothingToDo);
    EXPECT_TRUE(engine.getImage(kForegroundImage).empty());
}

// The step brings the foreground closer to the truth than the sampled
// estimate it starts from, over several scenes and band widths, and leaves
// the known pixels alone.
TEST_F(ImproveForeground, ImprovesOnTheSampledEstimateAndKeepsKnownPixels) {
    for (const auto& [seed, band] : {std::pair{3u, 4}, std::pair{5u, 2}, std::pair{6u, 9}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", band " + std::to_string(band));
        const MattingScene scene = generateScene({120, 90, seed, band});
        CMattingEngine engine;
        ASSERT_TRUE(engine.loadInputImage(writeImage(dir, "in.png", scene.image)));
        ASSERT_TRUE(engine.loadTrimap(writeImage(dir, "tri.png", scene.trimap)));
        ASSERT_TRUE(engine.runWholeImage().ok());
        const cv::Mat before = engine.getImage(kForegroundImage).clone();
        const cv::Mat alpha = engine.getImage(kAlphaImage);
        const double errorBefore = foregroundError(before, scene);
        EXPECT_TRUE(engine.improveForeground().ok());
        const cv::Mat after = engine.getImage(kForegroundImage);
        // Measured on such scenes: about 15 % below the sampled estimate's
        // error; the unconverged solve of the colour equations alone came
        // out 20 % above it.
        EXPECT_LT(foregroundError(after, scene), 0.97 * errorBefore);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                const int a = alpha.at<std::uint8_t>(y, x);
                if (a == 0 || a == 255) {
                    ASSERT_EQ(after.at<cv::Vec3b>(y, x), before.at<cv::Vec3b>(y, x));
                }
            }
        // The composite follows the new foreground.
        const cv::Mat composite = engine.getImage(kCompositeImage).clone();
        ASSERT_TRUE(engine.recomposite());
        EXPECT_EQ(matBytes(engine.getImage(kCompositeImage)), matBytes(composite));
    }
}

TEST_F(ImproveForeground, WithoutAForegroundStartsFromTheInput) {
    const MattingScene scene = generateScene({64, 48, 2, 3});
    load(scene);
    ASSERT_TRUE(engine.runWithStrategy(RunStrategy::Direct).ok());  // stores the alpha matte only
    ASSERT_TRUE(engine.getImage(kForegroundImage).empty());
    EXPECT_TRUE(engine.improveForeground().ok());
    const cv::Mat fg = engine.getImage(kForegroundImage);
    ASSERT_FALSE(fg.empty());
    EXPECT_EQ(fg.at<cv::Vec3b>(0, 0), scene.image.at<cv::Vec3b>(0, 0));
    EXPECT_FALSE(engine.getImage(kCompositeImage).empty());
}

}  // namespace
