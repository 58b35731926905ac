#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

// The EXIF orientation of an image file held in memory: 1 (upright, also when
// the file has none or it cannot be read) to 8, as a camera records how it was
// held. Read from a JPEG's APP1 segment, a PNG's eXIf chunk, a WebP's EXIF
// chunk and a TIFF's first directory; only within data[0, size). Never throws.
int readExifOrientation(const std::uint8_t* data, std::size_t size);

// True for the orientations that turn the picture by a quarter (5 to 8): the
// upright picture's width is the stored height.
inline bool swapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The picture as every viewer shows it: the stored pixels turned and mirrored
// as the orientation says (a new image; the same one for orientation 1).
cv::Mat uprightImage(const cv::Mat& stored, int orientation);
