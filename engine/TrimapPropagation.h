#pragma once

#include <opencv2/core.hpp>

// Trimaps for a frame that has none, from the previous frame and its matte.

// Temporal pixel difference: a pixel whose colour changed by less than
// `threshold` levels in every channel since the previous frame keeps the
// previous matte's definite label (alpha 0: background, 255: foreground);
// every other pixel is unknown. Frames of one size, 8-bit colour; the matte
// 8-bit grey.
cv::Mat propagateByDifference(const cv::Mat& previousFrame, const cv::Mat& previousAlpha,
                              const cv::Mat& frame, float threshold);

// Optical flow: the previous matte carried to this frame along the dense
// optical flow between the frames (DIS), its definite regions shrunk by
// `margin` pixels, so that a band around the moved edge is unknown and an edge
// that moved a little more than the flow says still lies inside it. Empty when
// the flow cannot be computed (it comes with the codecs module).
cv::Mat propagateByFlow(const cv::Mat& previousFrame, const cv::Mat& previousAlpha,
                        const cv::Mat& frame, int margin = 4);
