// Jobs: runs over a snapshot, their progress reports and cancellation.
#include "engine/MattingJob.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/MattingEngine.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Every image of the engine and its cache, to compare two states byte for byte.
struct EngineState {
    std::vector<std::vector<std::uint8_t>> images;
    std::size_t laplacianPixels;
    bool operator==(const EngineState&) const = default;
};

EngineState stateOf(const CMattingEngine& engine) {
    EngineState state{{}, engine.laplacian().pixels()};
    for (int kind = kInputImage; kind <= kForegroundImage; ++kind)
        state.images.push_back(matBytes(engine.getImage(kind)));
    return state;
}

// A generated scene whose unknown border sends the automatic choice down the
// coarse-to-fine road, so that every phase of a run is met.
class JobFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        scene = generateScene({128, 96, 8, 4});
        trimap = scene.trimap.clone();
        cv::rectangle(trimap, cv::Rect(0, 0, 128, 96), cv::Scalar(128), 6);
        ASSERT_TRUE(engine.setInputImage(scene.image));
        ASSERT_TRUE(engine.setTrimap(trimap));
    }
    MattingScene scene;
    cv::Mat trimap;
    CMattingEngine engine;
};

// Runs whole image, region and Improve Fg one after the other and records
// everything they leave, with the given control.
EngineState runAll(CMattingEngine engine, const RunControl& control) {
    EXPECT_TRUE(engine.runWholeImage(control).ok());
    EXPECT_TRUE(engine.improveForeground(control).ok());
    EXPECT_TRUE(engine.runRegion({20, 10, 90, 70}, control).ok());
    return stateOf(engine);
}

TEST_F(JobFixture, ProgressReportsChangeNoResultByte) {
    std::vector<RunProgress> reports;
    const RunControl reporting([&](const RunProgress& p) { reports.push_back(p); }, nullptr);
    EXPECT_EQ(runAll(engine, reporting), runAll(engine, RunControl::none()));

    // Every phase is reported, within its bounds.
    bool seen[5] = {};
    for (const RunProgress& p : reports) {
        seen[static_cast<int>(p.phase)] = true;
        EXPECT_LE(p.step, p.maxSteps);
        EXPECT_LE(p.iteration, p.maxIterations);
        if (p.phase == RunPhase::Sampling || p.phase == RunPhase::Solving) {
            EXPECT_GE(p.iteration, 1);
            EXPECT_EQ(p.maxIterations, engine.params().maxIterations);
        }
    }
    for (bool phase : seen)
        EXPECT_TRUE(phase);
}

TEST_F(JobFixture, CancelInAnyPhaseLeavesTheEngineAsItWas) {
    // A first run leaves results, so that a cancelled run has something to spoil.
    ASSERT_TRUE(engine.runWholeImage().ok());
    engine.precomputeLaplacian();
    for (const RunPhase phase : {RunPhase::Laplacian, RunPhase::CoarseLevels, RunPhase::Sampling,
                                 RunPhase::Solving, RunPhase::ForegroundColours}) {
        for (const bool withCache : {false, true}) {
            CMattingEngine copy = engine;
            if (!withCache) {
                // The same pixels again: results kept, the cache dropped.
                ASSERT_TRUE(copy.setInputImage(scene.image));
                ASSERT_TRUE(copy.laplacian().empty());
            }
            const EngineState before = stateOf(copy);

            std::atomic<bool> cancel{false};
            // Cancelled as the phase starts: its own checks must notice.
            const RunControl control(
                [&](const RunProgress& p) {
                    if (p.phase == phase) cancel = true;
                },
                &cancel);
            const RunOutcome run = phase == RunPhase::ForegroundColours
                                       ? copy.improveForeground(control)
                                       : copy.runWholeImage(control);
            if (phase == RunPhase::Laplacian && withCache) {
                EXPECT_TRUE(run.ok());  // nothing to compute, nothing cancelled
                continue;
            }
            EXPECT_EQ(run.status.code(), StatusCode::Cancelled) << static_cast<int>(phase);
            EXPECT_EQ(stateOf(copy), before) << static_cast<int>(phase);
        }
    }
}

TEST_F(JobFixture, JobReadsItsSnapshotWhileTheEngineChanges) {
    CMattingEngine reference = engine;
    ASSERT_TRUE(reference.runWholeImage().ok());

    const MattingJob job = engine.prepareWholeImage();
    JobResult result;
    std::thread worker([&] { result = job.run(); });
    // The engine stays usable while the job runs on another thread.
    ASSERT_TRUE(engine.setTrimap(cv::Mat(96, 128, CV_8UC1, cv::Scalar(TRIMAP_FG))));
    MattingParams params = engine.params();
    params.maxIterations = 1;
    ASSERT_TRUE(engine.setParams(params));
    const EngineState meanwhile = stateOf(engine);
    worker.join();

    ASSERT_TRUE(result.status.ok());
    EXPECT_EQ(matBytes(result.alpha), matBytes(reference.getImage(kAlphaImage)));
    EXPECT_EQ(matBytes(result.foreground), matBytes(reference.getImage(kForegroundImage)));
    EXPECT_EQ(stateOf(engine), meanwhile);  // nothing changes until applied
    ASSERT_TRUE(engine.apply(result));
    EXPECT_EQ(matBytes(engine.getImage(kCompositeImage)),
              matBytes(reference.getImage(kCompositeImage)));
}

TEST_F(JobFixture, ResultOfAReplacedInputIsRefused) {
    const JobResult result = engine.prepareWholeImage().run();
    ASSERT_TRUE(result.status.ok());
    ASSERT_TRUE(engine.setInputImage(scene.image));  // same pixels, but a new input
    const EngineState before = stateOf(engine);
    EXPECT_EQ(engine.apply(result).code(), StatusCode::Cancelled);
    EXPECT_EQ(stateOf(engine), before);
}

// The engine keeps the Laplacian of the tiles a run needed; a trimap that
// needs others (unknowns painted elsewhere) gets them, and its matte is the
// one a fresh engine gives.
TEST(Jobs, LaplacianFollowsTheUnknownsOfEachTrimap) {
    const MattingScene scene = generateScene({320, 240, 3, 6});
    cv::Mat leftOnly = scene.trimap.clone();
    const cv::Rect right(160, 0, 160, 240);
    cv::Mat(scene.alpha(right) >= 128).copyTo(leftOnly(right), scene.trimap(right) == 128);
    for (const RunStrategy strategy : {RunStrategy::Direct, RunStrategy::CoarseToFine}) {
        CMattingEngine engine, fresh;
        ASSERT_TRUE(engine.setInputImage(scene.image) && fresh.setInputImage(scene.image));
        ASSERT_TRUE(engine.setTrimap(leftOnly));
        ASSERT_TRUE(engine.runWithStrategy(strategy).ok());
        EXPECT_FALSE(engine.laplacian().holds(300, 120));
        ASSERT_TRUE(engine.setTrimap(scene.trimap) && fresh.setTrimap(scene.trimap));
        ASSERT_TRUE(engine.runWithStrategy(strategy).ok());
        ASSERT_TRUE(fresh.runWithStrategy(strategy).ok());
        EXPECT_TRUE(engine.laplacian().holds(300, 120));
        EXPECT_EQ(matBytes(engine.getImage(kAlphaImage)), matBytes(fresh.getImage(kAlphaImage)));
    }
}

TEST(Jobs, RefusalsSayWhy) {
    CMattingEngine engine;
    EXPECT_EQ(engine.prepareWholeImage().run().status.code(), StatusCode::NothingToDo);
    EXPECT_EQ(engine.prepareImproveForeground().run().status.code(), StatusCode::NothingToDo);
    ASSERT_TRUE(engine.setInputImage(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(9))));
    const Status noTrimap = engine.runWholeImage().status;
    EXPECT_EQ(noTrimap.code(), StatusCode::NothingToDo);
    EXPECT_EQ(noTrimap.reason(), "an input image and a trimap are needed");
}

}  // namespace
