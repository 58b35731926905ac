#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "imageio/Status.h"

// Reads an 8-bit image as stored (an EXIF orientation is not applied) into
// `image`: 3 channels (blue, green, red) when `colour`, else one grey
// channel. On failure `image` is left as it was and the status says why
// (missing, unreadable, damaged, a format needing the absent codecs module,
// not enough memory). Never throws.
Status readImageFile(const std::string& path, bool colour, cv::Mat& image);

// Writes the image in the format of the path's extension, completely or not
// at all: encoded in memory, written beside the target and renamed over it.
// On failure an existing file is left untouched and the status says why.
Status writeImageFile(const std::string& path, const cv::Mat& image);

// Writes bytes to `path` through a temporary file in the same folder that is
// renamed over the target only once complete.
Status writeFileAtomically(const std::string& path, const void* data, std::size_t size);
