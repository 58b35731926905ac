// Runs started and cancelled at random moments on two engines at once, the
// helper threads shared between them: every run either ends cancelled,
// changing nothing, or gives the same bytes as an undisturbed run. Built
// under ThreadSanitizer too, where it is the check for races between a run,
// its cancellation and the helper threads.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/MattingEngine.h"
#include "optimizers/ThreadPool.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

struct Outcome {
    std::vector<std::uint8_t> alpha, foreground;
    bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(const CMattingEngine& engine) {
    return {matBytes(engine.getImage(kAlphaImage)), matBytes(engine.getImage(kForegroundImage))};
}

CMattingEngine engineFor(const MattingScene& scene) {
    CMattingEngine engine;
    EXPECT_TRUE(engine.setInputImage(scene.image));
    EXPECT_TRUE(engine.setTrimap(scene.trimap));
    return engine;
}

// `rounds` runs of the engine's scene on a worker thread, each cancelled
// after a random delay of up to 3 ms (or never, one round in four); counts
// the rounds that differ from `expected` or that changed the engine when
// cancelled.
int stressEngine(CMattingEngine& engine, const Outcome& expected, unsigned seed, int rounds,
                 int& cancelled) {
    std::mt19937 random(seed);
    int faults = 0;
    for (int round = 0; round < rounds; ++round) {
        const Outcome before = outcomeOf(engine);
        const MattingJob job =
            round % 3 == 2 ? engine.prepareRegion({8, 6, 60, 40}) : engine.prepareWholeImage();
        std::atomic<bool> cancel{false};
        const RunControl control(nullptr, &cancel);
        JobResult result;
        std::thread worker([&] { result = job.run(control); });
        const bool cancelling = random() % 4 != 0;
        if (cancelling) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            cancel = true;
        }
        worker.join();
        const Status applied = engine.apply(result);
        if (applied.code() == StatusCode::Cancelled) {
            ++cancelled;
            faults += outcomeOf(engine) == before ? 0 : 1;
        } else if (!applied.ok()) {
            ++faults;
        } else if (round % 3 != 2) {
            // A whole run gives the undisturbed bytes whatever ran before it.
            faults += outcomeOf(engine) == expected ? 0 : 1;
        }
    }
    return faults;
}

TEST(CancelStress, RandomCancelsOnTwoEnginesChangeNothingOrFinishExactly) {
    setParallelThreads(2);
    const MattingScene first = generateScene({72, 54, 3, 4});
    const MattingScene second = generateScene({64, 64, 5, 6});
    CMattingEngine a = engineFor(first), b = engineFor(second);
    CMattingEngine referenceA = engineFor(first), referenceB = engineFor(second);
    ASSERT_TRUE(referenceA.runWholeImage().ok());
    ASSERT_TRUE(referenceB.runWholeImage().ok());
    const Outcome expectedA = outcomeOf(referenceA), expectedB = outcomeOf(referenceB);

    constexpr int kRounds = 150;
    int faultsA = 0, faultsB = 0, cancelledA = 0, cancelledB = 0;
    std::thread other([&] { faultsB = stressEngine(b, expectedB, 2, kRounds, cancelledB); });
    faultsA = stressEngine(a, expectedA, 1, kRounds, cancelledA);
    other.join();
    EXPECT_EQ(faultsA, 0);
    EXPECT_EQ(faultsB, 0);
    // Enough runs really were stopped part-way for the test to mean something.
    EXPECT_GT(cancelledA + cancelledB, kRounds / 2);
}

}  // namespace
