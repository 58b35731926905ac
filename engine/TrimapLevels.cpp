/*
 * Finds trimap grey levels other than the four codes and turns them into one message. A cheap
 * per-row flag selects which rows are histogrammed. The histogram is then read in ascending order
 * to total the stray pixels and name the lowest levels.
 */
#include "engine/TrimapLevels.h"

#include <array>
#include <cstdint>

#include "optimizers/TrimapCodes.h"

StrayTrimapLevels findStrayTrimapLevels(const cv::Mat& trimap, std::size_t maxLevels) {
    StrayTrimapLevels stray;
    // Any other image type gives an empty result, whose any() is false.
    if (trimap.empty() || trimap.type() != CV_8UC1) return stray;
    std::array<std::size_t, 256> counts{};
    for (int y = 0; y < trimap.rows; ++y) {
        const std::uint8_t* row = trimap.ptr<std::uint8_t>(y);
        // A row of the four levels alone, as nearly all are, is passed over
        // with a test the compiler vectorises.
        std::uint8_t stray = 0;
        for (int x = 0; x < trimap.cols; ++x) {
            const std::uint8_t v = row[x];
            stray |= static_cast<std::uint8_t>(v != TRIMAP_BG && v != TRIMAP_UNKNOWN &&
                                               v != TRIMAP_MISSING && v != TRIMAP_FG);
        }
        // Rows of the four codes alone are never counted. Their counts would only be skipped
        // below, so no stray pixel is missed.
        if (stray)
            for (int x = 0; x < trimap.cols; ++x)
                ++counts[row[x]];
    }
    for (int level = 0; level < 256; ++level) {
        if (level == TRIMAP_BG || level == TRIMAP_UNKNOWN || level == TRIMAP_MISSING ||
            level == TRIMAP_FG || counts[level] == 0)
            continue;
        stray.pixels += counts[level];
        ++stray.distinctLevels;
        // Pixels and distinct levels are counted for every stray level, but only the first
        // `maxLevels` in ascending order are named.
        if (stray.levels.size() < maxLevels) stray.levels.push_back(level);
    }
    return stray;
}

std::string describeStrayTrimapLevels(const StrayTrimapLevels& stray) {
    std::string levels;
    for (const int level : stray.levels) levels += (levels.empty() ? "" : ", ") + std::to_string(level);
    return "the trimap holds " + std::to_string(stray.pixels) +
           " pixels of levels other than 0, 128, 200 and 255 (" + levels +
           (stray.distinctLevels > stray.levels.size() ? ", ..." : "") + "); they are used as alpha as they are";
}
