#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// PNG reading and writing on libpng, without OpenCV's image codecs (whose
// start-up cost a short batch run would otherwise pay).

// True when the bytes start with the PNG signature.
bool isPng(const std::uint8_t* data, std::size_t size);

// Decodes a PNG of any colour type and depth into 8 bits per channel, as
// OpenCV's reader does: 3 channels (blue, green, red) when `colour`, else
// one grey channel (colour reduced with weights 0.299, 0.587, 0.114); alpha
// dropped, 16-bit samples cut to their high byte. An empty Mat when the data
// is not a complete, valid PNG, is wider or taller than libpng's limit
// (1,000,000) or holds more than 2^30 pixels.
cv::Mat decodePng(const std::uint8_t* data, std::size_t size, bool colour);

// Encodes an 8-bit, 1- or 3-channel (blue, green, red) image as PNG into
// `out`. False, with `out` unspecified, for any other image.
bool encodePng(const cv::Mat& image, std::vector<std::uint8_t>& out);
