#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "imageio/ImageHeader.h"

// PNG reading and writing on libpng, without OpenCV's image codecs (whose
// start-up cost a short batch run would otherwise pay).

// True when the bytes start with the PNG signature.
bool isPng(const std::uint8_t* data, std::size_t size);

// The width and height in a PNG's header as libpng reads them, through every
// chunk before the image data (under the limits decodePng sets) without
// decoding any pixel; std::nullopt when that part is not valid.
std::optional<ImageDimensions> readPngSize(const std::uint8_t* data, std::size_t size);

// Decodes a PNG of any colour type and depth into 8 bits per channel, as
// OpenCV's reader does: 3 channels (blue, green, red) when `colour`, else
// one grey channel (colour reduced with weights 0.299, 0.587, 0.114); alpha
// dropped, 16-bit samples cut to their high byte. Text, EXIF, suggested
// palette, calibration, scale and unknown chunks are skipped unread, and no
// other chunk besides the image data is given more than 8 MiB. An empty Mat
// when the data is not a complete, valid PNG, is wider or taller than
// 1,000,000 pixels or holds more than 2^30 pixels.
cv::Mat decodePng(const std::uint8_t* data, std::size_t size, bool colour);

// decodePng() through libpng alone, without the faster decoder it tries
// first for the common layouts (decodePngDirect()): what that decoder must
// agree with, for tests and fuzzing.
cv::Mat decodePngWithLibpng(const std::uint8_t* data, std::size_t size, bool colour);

// Encodes an 8-bit image as PNG into `out`: 1 channel (grey), 3 (blue,
// green, red) or 4 (blue, green, red, straight alpha), with the ICC colour
// profile given (none when empty; never for grey). False, with `out`
// unspecified, for any other image or a profile libpng refuses.
bool encodePng(const cv::Mat& image, std::vector<std::uint8_t>& out,
               const std::vector<std::uint8_t>& profile = {});

// The ICC colour profile a PNG embeds (its iCCP chunk), or nothing.
std::vector<std::uint8_t> readPngProfile(const std::uint8_t* data, std::size_t size);
