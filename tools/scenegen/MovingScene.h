#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "tools/scenegen/SceneGenerator.h"

// A generated scene as a sequence: its foreground (soft edge, hair, veil)
// moving over its still background, `step` pixels a frame from `start`.
struct MovingScene {
    std::vector<cv::Mat> frames;  // 8UC3, I = a F + (1 - a) B
    std::vector<cv::Mat> alphas;  // 8UC1, the true alpha of each frame
    cv::Mat firstTrimap;          // 8UC1, the trimap of the first frame
};

// Deterministic for given arguments.
MovingScene generateMovingScene(const SceneOptions& options, int frames, cv::Point step,
                                cv::Point start = {0, 0});
