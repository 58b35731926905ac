#pragma once

#include <exception>
#include <new>

#include <opencv2/core.hpp>

// True when the exception reports a failed allocation: std::bad_alloc, or
// OpenCV's own out-of-memory error (which it throws as a cv::Exception).
inline bool isOutOfMemory(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return true;
    const auto* opencv = dynamic_cast<const cv::Exception*>(&failure);
    return opencv && opencv->code == cv::Error::StsNoMem;
}
