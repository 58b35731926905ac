/*
 * Builds a trimap for a frame that has none from the previous frame and its matte. The difference
 * method decides pixel by pixel from colour change alone. The flow method warps the previous matte
 * along dense optical flow and erodes its definite regions. Only alpha exactly 0 or 255 ever
 * becomes a definite label; everything else is left unknown.
 */
#include "engine/TrimapPropagation.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "imageio/CodecsModule.h"
#include "optimizers/TrimapCodes.h"

cv::Mat propagateByDifference(const cv::Mat& previousFrame, const cv::Mat& previousAlpha,
                              const cv::Mat& frame, float threshold) {
    cv::Mat trimap(frame.size(), CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN));
    for (int y = 0; y < frame.rows; ++y) {
        const cv::Vec3b* before = previousFrame.ptr<cv::Vec3b>(y);
        const cv::Vec3b* now = frame.ptr<cv::Vec3b>(y);
        const std::uint8_t* alpha = previousAlpha.ptr<std::uint8_t>(y);
        std::uint8_t* out = trimap.ptr<std::uint8_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            // Partial alpha carries no definite label, so those pixels stay unknown.
            if (alpha[x] != 0 && alpha[x] != 255) continue;
            bool still = true;
            for (int c = 0; c < 3 && still; ++c)
                still = std::abs(static_cast<int>(now[x][c]) - before[x][c]) < threshold;
            if (still) out[x] = alpha[x] == 255 ? TRIMAP_FG : TRIMAP_BG;
        }
    }
    return trimap;
}

cv::Mat propagateByFlow(const cv::Mat& previousFrame, const cv::Mat& previousAlpha,
                        const cv::Mat& frame, int margin) {
    cv::Mat previousGrey, grey;
    cv::cvtColor(previousFrame, previousGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // Where each pixel of this frame was in the previous one.
    cv::Mat flow;
    // The flow runs from this frame to the previous one, so each of this frame's pixels gets its
    // offset into the previous frame. When that fails, the result is an empty Mat.
    if (!codecs_module::opticalFlow(grey, previousGrey, flow)) return {};
    cv::Mat mapX(frame.size(), CV_32FC1), mapY(frame.size(), CV_32FC1);
    for (int y = 0; y < frame.rows; ++y) {
        const cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
        float* mx = mapX.ptr<float>(y);
        float* my = mapY.ptr<float>(y);
        for (int x = 0; x < frame.cols; ++x) {
            // A pixel at (10, 5) with flow (2, -1) takes the previous alpha at (12, 4).
            mx[x] = static_cast<float>(x) + f[x][0];
            my[x] = static_cast<float>(y) + f[x][1];
        }
    }
    cv::Mat warped;
    // Linear interpolation blends edge values, so only pixels still exactly 255 or 0 after warping
    // count as definite. Replicating the border avoids inventing background at the frame's edge.
    cv::remap(previousAlpha, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const cv::Mat kernel =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * margin + 1, 2 * margin + 1));
    cv::Mat foreground, background;
    cv::erode(warped == 255, foreground, kernel);
    cv::erode(warped == 0, background, kernel);
    cv::Mat trimap(frame.size(), CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN));
    // The eroded foreground and background come from disjoint tests, so the order of the two setTo
    // calls does not matter.
    trimap.setTo(TRIMAP_FG, foreground);
    trimap.setTo(TRIMAP_BG, background);
    return trimap;
}
