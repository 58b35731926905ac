#pragma once

#include <string>

#include <opencv2/core.hpp>

// Reads an 8-bit image as stored (an EXIF orientation is not applied): 3
// channels (blue, green, red) when `colour`, else one grey channel. An empty
// Mat when the file is missing, unreadable or not an image; never throws.
cv::Mat readImageFile(const std::string& path, bool colour);

// Writes the image in the format of the path's extension, completely or not
// at all: encoded in memory, written beside the target and renamed over it.
// False on any failure, in which case an existing file is left untouched.
bool writeImageFile(const std::string& path, const cv::Mat& image);

// Writes bytes to `path` through a temporary file in the same folder that is
// renamed over the target only once complete.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size);
