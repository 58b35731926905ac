#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/EditCodes.h"

class CMattingEngine;

// The editing view's picture: the input with each painted pixel tinted by its
// code, trunc(tint * a + old * (1 - a)) per channel, a = transparency / 255
// in single precision. `mask` is the image's size, one byte a pixel.
cv::Mat renderEditingOverlay(const cv::Mat& input, const cv::Mat& mask, int transparency);
// The trimap a mask paints (unpainted pixels unknown).
cv::Mat trimapOfMask(const cv::Mat& mask);
// The mask that paints a trimap (background as the background brush's code).
cv::Mat maskOfTrimap(const cv::Mat& trimap);

// Trimap editing for one task: what the user has painted (the mask, one byte
// a pixel: 0 nothing, else a brush's code), with four earlier states to undo,
// and the operations that paint, fill, clear and undo. Each operation updates
// the engine's trimap and editing overlay to match. Every operation
// allocates before it changes anything: when memory runs out it throws and
// leaves the editor and the engine as they were.
class CTrimapEditor {
  public:
    static constexpr int kLevels = 5;  // the current mask and four to go back to

    // Levels in use: 0 before the first use, then 1..5.
    int levelCount() const { return m_count; }
    // The current mask (empty before the first use).
    cv::Mat mask() const { return m_count > 0 ? m_masks[m_count - 1] : cv::Mat(); }

    // Makes sure the history is of the given size: one unpainted level when
    // it is not (a history of another image's size is never used).
    void fit(int width, int height);
    // A trimap was loaded: the history restarts from it (one level) and the
    // overlay is rendered from it. Nothing without a trimap.
    void restartFromTrimap(CMattingEngine& engine, int transparency);
    // A project was opened: the current level becomes the engine's trimap (the
    // number of levels kept; a history of another size restarts).
    void adoptTrimap(const CMattingEngine& engine);

    // Paints a stroke through `points` (image coordinates, also off the
    // image) `thickness` pixels wide with the brush, as a new level; where it
    // passes, the trimap takes the brush's level and the overlay its tint.
    // Creates an all-unknown trimap when there is none. Nothing without input.
    void stroke(CMattingEngine& engine, const std::vector<cv::Point>& points, int thickness,
                Brush brush, int transparency);
    // Fills the area of equal mask codes around `seed` with the brush's code,
    // as a new level. False, changing nothing, for a seed off the image.
    bool fill(CMattingEngine& engine, cv::Point seed, Brush brush, int transparency);
    // Back to the previous level; false, changing nothing, with one left.
    bool undo(CMattingEngine& engine, int transparency);
    // Everything unpainted, as one level: the trimap all unknown.
    void clear(CMattingEngine& engine, int transparency);

  private:
    // A new current level holding `mask`; with all five in use the oldest goes.
    void push(cv::Mat mask);
    // One level holding `first`.
    void restart(cv::Mat first);

    std::array<cv::Mat, kLevels> m_masks;
    int m_count = 0;
};
