#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The pixels of a trimap whose grey level is none of the four codes (0, 128,
// 200, 255): a trimap saved as JPEG, smoothed or resized holds such levels.
// The engine keeps them as they are (a run copies them into the matte as
// alpha), so they are reported, not changed.
struct StrayTrimapLevels {
    std::size_t pixels = 0;   // how many pixels hold such a level
    std::vector<int> levels;  // the lowest of those levels, ascending
    std::size_t distinctLevels = 0;  // how many different such levels
    bool any() const { return pixels != 0; }
};

// Counts the stray levels of an 8-bit, one-channel trimap, naming at most
// `maxLevels` of them. Nothing for any other image.
StrayTrimapLevels findStrayTrimapLevels(const cv::Mat& trimap, std::size_t maxLevels = 5);

// One line for people: "the trimap holds 23784 pixels of levels other than
// 0, 128, 200 and 255 (1, 127, 254); they are used as alpha as they are".
std::string describeStrayTrimapLevels(const StrayTrimapLevels& stray);
