// How well a trimap propagated from frame to frame holds up: a generated
// moving scene (a soft-edged object with hair crossing a textured background
// a few pixels a frame, 30 frames, a trimap for the first frame only) is
// matted as a sequence with each propagation method; the mean SAD per frame
// against the true alpha is reported at frames 1, 10, 20 and 30, with the
// seconds the propagation step takes per frame.
// Usage: quillfen_propagation_report [WIDTH HEIGHT [SEED]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/SequenceRun.h"
#include "engine/TrimapPropagation.h"
#include "imageio/ImageFile.h"
#include "tools/scenegen/MovingScene.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 320;
    const int height = argc > 2 ? std::atoi(argv[2]) : 240;
    constexpr int kFrames = 30, kStepX = 2, kStepY = 1;
    const fs::path work = fs::temp_directory_path() / "quillfen_propagation_report";
    fs::remove_all(work);
    fs::create_directories(work / "frames");
    fs::create_directories(work / "trimaps");
    const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::atoi(argv[3]) : 6);
    const MovingScene moving =
        generateMovingScene({width, height, seed, 4}, kFrames, {kStepX, kStepY}, {-30, -15});
    const std::vector<cv::Mat>& truths = moving.alphas;
    const std::vector<cv::Mat>& frames = moving.frames;
    for (int t = 0; t < kFrames; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "f%02d.png", t + 1);
        writeImageFile((work / "frames" / name).string(), frames[static_cast<std::size_t>(t)]);
        if (t == 0) writeImageFile((work / "trimaps" / name).string(), moving.firstTrimap);
    }
    std::printf("%-11s %9s %9s %9s %9s %14s\n", "method", "frame 1", "frame 10", "frame 20",
                "frame 30", "s/frame (prop.)");
    for (const Propagation method : {Propagation::Flow, Propagation::Difference}) {
        SequenceOptions options;
        options.frames = (work / "frames").string();
        options.trimaps = (work / "trimaps").string();
        options.out = (work / (method == Propagation::Flow ? "flow" : "difference")).string();
        options.propagation = method;
        const SequenceSummary summary = runSequence(options);
        if (!summary.ok()) return 1;
        double sad[kFrames];
        for (int t = 0; t < kFrames; ++t) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%02d.png", t + 1);
            const cv::Mat matte = cv::imread(options.out + name, cv::IMREAD_GRAYSCALE);
            cv::Mat difference;
            cv::absdiff(matte, truths[static_cast<std::size_t>(t)], difference);
            sad[t] = cv::sum(difference)[0] / 255.0 / 1000.0;
        }
        // The propagation step alone, from the true previous matte.
        const auto start = std::chrono::steady_clock::now();
        for (int t = 1; t < kFrames; ++t) {
            const cv::Mat trimap =
                method == Propagation::Flow
                    ? propagateByFlow(frames[t - 1], truths[t - 1], frames[t])
                    : propagateByDifference(frames[t - 1], truths[t - 1], frames[t], options.threshold);
            if (trimap.empty()) return 1;
        }
        const double perFrame =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (kFrames - 1);
        std::printf("%-11s %9.2f %9.2f %9.2f %9.2f %14.4f\n",
                    method == Propagation::Flow ? "flow" : "difference", sad[0], sad[9], sad[19],
                    sad[29], perFrame);
    }
    std::printf("(SAD in thousands of alpha units, %dx%d, the object moving (%d, %d) pixels a frame)\n",
                width, height, kStepX, kStepY);
    fs::remove_all(work);
    return 0;
}
