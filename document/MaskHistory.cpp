#include "document/MaskHistory.h"

#include <algorithm>
#include <utility>

#include "optimizers/TrimapCodes.h"

namespace {

cv::Mat maskOfTrimap(const cv::Mat& trimap) {
    cv::Mat mask = trimap.clone();
    mask.setTo(MASK_BG, trimap == TRIMAP_BG);
    return mask;
}

}  // namespace

void CMaskHistory::fit(int width, int height) {
    if (m_count == 0 || m_masks[0].cols != width || m_masks[0].rows != height)
        reset(width, height);
}

// Each operation allocates before it changes anything: when memory runs
// out, the history is left as it was.

void CMaskHistory::reset(int width, int height) {
    restart(cv::Mat::zeros(height, width, CV_8UC1));
}

void CMaskHistory::resetFromTrimap(const cv::Mat& trimap) {
    restart(maskOfTrimap(trimap));
}

void CMaskHistory::restart(cv::Mat first) {
    // Later levels are allocated as they are pushed.
    for (cv::Mat& mask : m_masks)
        mask.release();
    m_masks[0] = std::move(first);
    m_count = 1;
}

void CMaskHistory::loadTrimap(const cv::Mat& trimap) {
    cv::Mat mask = maskOfTrimap(trimap);
    if (m_count == 0 || m_masks[0].cols != trimap.cols || m_masks[0].rows != trimap.rows)
        restart(std::move(mask));
    else
        m_masks[m_count - 1] = std::move(mask);
}

cv::Mat CMaskHistory::push() {
    if (m_count == 0) return {};  // not sized yet
    cv::Mat next = m_masks[m_count - 1].clone();
    if (m_count == kLevels) {
        // The oldest level is dropped.
        std::rotate(m_masks.begin(), m_masks.begin() + 1, m_masks.end());
        m_masks[kLevels - 1] = std::move(next);
    } else {
        m_masks[m_count] = std::move(next);
        ++m_count;
    }
    return m_masks[m_count - 1];
}

bool CMaskHistory::pop() {
    if (m_count <= 1) return false;
    --m_count;
    return true;
}
