#pragma once

#include <array>

#include <opencv2/core.hpp>

// What the user has painted on one document (one byte a pixel: 0 nothing,
// 50 background, 128 unknown, 200 missing, 255 foreground) with up to four
// earlier states for undo. Shared by every window on the document.
class CMaskHistory {
  public:
    static constexpr int kLevels = 5;

    // Levels in use: 0 before the first use, then 1..5.
    int count() const { return m_count; }
    // The current mask (empty before the first use).
    cv::Mat current() const { return m_count > 0 ? m_masks[m_count - 1] : cv::Mat(); }

    // Makes sure the history is of the given size: one all-zero level when it
    // is not (a history of another image's size is never used).
    void fit(int width, int height);
    // One all-zero level of the given size.
    void reset(int width, int height);
    // One level holding the trimap, background (0) painted as 50.
    void resetFromTrimap(const cv::Mat& trimap);
    // The current level becomes the trimap, background painted as 50 (the
    // number of levels does not change); a history of another size restarts.
    void loadTrimap(const cv::Mat& trimap);
    // A new current level, a copy of the previous one; with all five in use
    // the oldest is dropped. Returns the new current mask, to paint into
    // (empty before the history was sized).
    cv::Mat push();
    // Back to the previous level; false, changing nothing, with one left.
    bool pop();

  private:
    // One level holding `first`.
    void restart(cv::Mat first);

    std::array<cv::Mat, kLevels> m_masks;
    int m_count = 0;
};
