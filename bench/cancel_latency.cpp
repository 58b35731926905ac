// How promptly a run reports progress and stops when cancelled, on a large
// generated scene (default 4000 x 3000). Prints the longest gap between two
// progress reports of an uncancelled run, then, for cancel requests at a
// series of moments, how long the run took to stop.
// Run: build-release/bench/quillfen_cancel_latency [WIDTH HEIGHT]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/MattingEngine.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

const char* phaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Laplacian:
            return "Laplacian";
        case RunPhase::CoarseLevels:
            return "coarse levels";
        case RunPhase::Sampling:
            return "sampling";
        case RunPhase::Solving:
            return "solving";
        case RunPhase::ForegroundColours:
            return "foreground colours";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
    const MattingScene scene = generateScene({width, height, 3, 12});
    CMattingEngine engine;
    if (!engine.setInputImage(scene.image) || !engine.setTrimap(scene.trimap)) return 1;

    // One full run: the gaps between reports, listing those over 100 ms.
    Clock::time_point last = Clock::now();
    const Clock::time_point start = last;
    double longestGap = 0.0;
    RunProgress previous;
    const char* longestIn = "";
    const RunControl reporting(
        [&](const RunProgress& p) {
            const Clock::time_point now = Clock::now();
            if (secondsBetween(last, now) > 0.1)
                std::printf("gap of %.0f ms: %s %d/%d (iteration %d) to %s %d/%d (iteration %d)\n",
                            1000 * secondsBetween(last, now), phaseName(previous.phase),
                            previous.step, previous.maxSteps, previous.iteration,
                            phaseName(p.phase), p.step, p.maxSteps, p.iteration);
            previous = p;
            if (secondsBetween(last, now) > longestGap) {
                longestGap = secondsBetween(last, now);
                longestIn = phaseName(p.phase);
            }
            last = now;
        },
        nullptr);
    const JobResult full = engine.prepareWholeImage().run(reporting);
    const double total = secondsBetween(start, Clock::now());
    std::printf(
        "%dx%d: whole run %.2f s; longest gap between progress reports %.0f ms (ending in %s)\n",
        width, height, total, 1000 * longestGap, longestIn);

    // Cancel requests spread over the run, each on a run of its own.
    std::printf("%10s %12s\n", "cancel at", "stopped in");
    double worst = 0.0;
    for (double at = 0.05; at < total; at += std::max(0.05, total / 12)) {
        std::atomic<bool> cancel{false};
        // The last phase reported before the cancel, to say where a slow stop was.
        std::atomic<int> phase{-1}, iteration{0};
        const RunControl control(
            [&](const RunProgress& p) {
                if (cancel) return;
                phase = static_cast<int>(p.phase);
                iteration = p.iteration;
            },
            &cancel);
        JobResult result;
        std::thread worker([&] { result = engine.prepareWholeImage().run(control); });
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        const Clock::time_point asked = Clock::now();
        cancel = true;
        worker.join();
        const double latency = secondsBetween(asked, Clock::now());
        worst = std::max(worst, latency);
        std::printf("%9.2fs %10.1fms  in %s (iteration %d)%s\n", at, 1000 * latency,
                    phase < 0 ? "start" : phaseName(static_cast<RunPhase>(phase.load())),
                    iteration.load(),
                    result.status.code() == StatusCode::Cancelled ? "" : "  (finished first)");
    }
    std::printf("worst cancel latency: %.1f ms\n", 1000 * worst);
    return full.status.ok() ? 0 : 1;
}
