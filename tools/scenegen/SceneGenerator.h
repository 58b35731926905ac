#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

// A synthetic matting scene with known ground truth: a foreground with a soft
// body edge, hair-like strands and a semi-transparent veil, composited with
// I = a F + (1 - a) B over a textured background, and a trimap whose unknown
// band is the fractional region dilated by `band` pixels.
struct MattingScene {
    cv::Mat image;       // 8UC3, blue-green-red
    cv::Mat foreground;  // 8UC3, the true foreground colours
    cv::Mat background;  // 8UC3
    cv::Mat alpha;       // 8UC1, ground truth
    cv::Mat trimap;      // 8UC1, codes 0, 128, 255
};

struct SceneOptions {
    int width = 320;
    int height = 240;
    std::uint32_t seed = 1;
    int band = 6;  // unknown band half-width around the fractional alpha, pixels
};

// Deterministic for given options on every platform.
MattingScene generateScene(const SceneOptions& options);
