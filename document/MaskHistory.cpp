#include "document/MaskHistory.h"

#include <algorithm>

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

void CMaskHistory::reset(int width, int height) {
    for (cv::Mat& mask : m_masks)
        mask = cv::Mat::zeros(height, width, CV_8UC1);
    m_count = 1;
}

void CMaskHistory::resetFromTrimap(const cv::Mat& trimap) {
    reset(trimap.cols, trimap.rows);
    m_masks[0] = maskOfTrimap(trimap);
}

void CMaskHistory::loadTrimap(const cv::Mat& trimap) {
    fit(trimap.cols, trimap.rows);
    m_masks[m_count - 1] = maskOfTrimap(trimap);
}

cv::Mat CMaskHistory::push() {
    if (m_count == 0) return {};  // not sized yet
    if (m_count == kLevels) {
        // The oldest level is recycled as the newest.
        std::rotate(m_masks.begin(), m_masks.begin() + 1, m_masks.end());
        m_masks[kLevels - 1] = m_masks[kLevels - 2].clone();
    } else {
        m_masks[m_count] = m_masks[m_count - 1].clone();
        ++m_count;
    }
    return m_masks[m_count - 1];
}

bool CMaskHistory::pop() {
    if (m_count <= 1) return false;
    --m_count;
    return true;
}
