// Every parallel pass must give the same bytes for any number of threads.
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/MattingEngine.h"
#include "optimizers/ThreadPool.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// The pixel bytes of one run; the defaulted == compares all three vectors exactly, so a difference
// of a single byte fails.
struct RunBytes {
    std::vector<std::uint8_t> alpha, foreground, composite;
    bool operator==(const RunBytes&) const = default;
};

// Runs the whole image, then a region, then Improve Fg, with `threads` threads.
RunBytes runWith(int threads, const std::string& image, const std::string& trimap,
                 const MattingParams& params) {
    // The team is set before the engine exists and reset to the default (0) afterwards, so the
    // next run and later tests do not inherit it.
    setParallelThreads(threads);
    CMattingEngine engine;
    EXPECT_TRUE(engine.setParams(params));
    EXPECT_TRUE(engine.loadInputImage(image));
    EXPECT_TRUE(engine.loadTrimap(trimap));
    EXPECT_TRUE(engine.runWholeImage().ok());
    RunBytes whole{matBytes(engine.getImage(kAlphaImage)),
                   matBytes(engine.getImage(kForegroundImage)),
                   matBytes(engine.getImage(kCompositeImage))};
    // The region starts at (5, 5) and is half the image in width and height. It and the following
    // Improve Fg pass run on top of the whole-image result.
    EXPECT_TRUE(engine.runRegion({5, 5, engine.width() / 2, engine.height() / 2}).ok());
    EXPECT_TRUE(engine.improveForeground().ok());
    const std::vector<std::uint8_t> alpha = matBytes(engine.getImage(kAlphaImage));
    // Alpha and foreground after the later passes are appended to the whole-image bytes; the
    // composite is compared only for the whole-image pass. One comparison therefore covers all
    // three passes.
    whole.alpha.insert(whole.alpha.end(), alpha.begin(), alpha.end());
    const std::vector<std::uint8_t> fg = matBytes(engine.getImage(kForegroundImage));
    whole.foreground.insert(whole.foreground.end(), fg.begin(), fg.end());
    setParallelThreads(0);
    return whole;
}

void expectSameForAnyThreadCount(const std::string& image, const std::string& trimap,
                                 const MattingParams& params = {}) {
    // The single-thread run is the reference every other team size must match byte for byte.
    const RunBytes one = runWith(1, image, trimap, params);
    for (int threads : {2, 3, 5})
        EXPECT_TRUE(runWith(threads, image, trimap, params) == one) << threads << " threads";
}

TEST(ThreadIdentity, GeneratedSceneDirectAndCoarseToFine) {
    TempDir dir;
    const MattingScene scene = generateScene({200, 150, 12, 5});
    const std::string image = writeImage(dir, "in.png", scene.image);
    expectSameForAnyThreadCount(image, writeImage(dir, "tri.png", scene.trimap));
    cv::Mat unknownBorder = scene.trimap.clone();
    // Paints the unknown value 128 in a band along the image border, so unknown pixels reach the
    // edges.
    cv::rectangle(unknownBorder, cv::Rect(0, 0, 200, 150), cv::Scalar(128), 8);
    expectSameForAnyThreadCount(image, writeImage(dir, "tri2.png", unknownBorder));
}

TEST(ThreadIdentity, GeneratedSceneInQualityMode) {
    TempDir dir;
    const MattingScene scene = generateScene({200, 150, 12, 5});
    expectSameForAnyThreadCount(writeImage(dir, "in.png", scene.image),
                                writeImage(dir, "tri.png", scene.trimap),
                                MattingParams::qualityPreset());
}

TEST(ThreadIdentity, RealImage) {
    const std::filesystem::path data =
        std::filesystem::path(QUILLFEN_SOURCE_DIR) / "../shared/data/alphamatting";
    // Skipped rather than failed when the evaluation images are not present.
    if (!std::filesystem::exists(data / "image/GT01.png"))
        GTEST_SKIP() << "no evaluation data at " << data;
    // A 240 x 200 crop keeps the sanitizer build quick.
    TempDir dir;
    // The same crop is taken from the image and the trimap, so their pixels stay aligned.
    const cv::Rect crop(250, 150, 240, 200);
    const std::string image =
        writeImage(dir, "in.png", cv::imread((data / "image/GT01.png").string())(crop));
    const std::string trimap =
        writeImage(dir, "tri.png",
                   cv::imread((data / "trimap1/GT01.png").string(), cv::IMREAD_GRAYSCALE)(crop));
    expectSameForAnyThreadCount(image, trimap);
}

}  // namespace
