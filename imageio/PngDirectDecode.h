#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

// A fast decoder for the PNG layouts photographs and trimaps mostly come in:
// 8-bit grey, grey and alpha, RGB or RGBA, not interlaced. The image data is
// inflated in one call (libdeflate) and unfiltered row by row straight into
// the result, where libpng's row-by-row reading costs several times as long.
//
// It gives the pixels decodePng() gives, in the same form (3 channels blue,
// green, red when `colour`, else grey; alpha dropped), or std::nullopt for
// anything else: another layout, colour reduced to grey, a chunk that is
// not plainly valid (a bad checksum, a critical chunk besides the header,
// the image data and the end, image data that does not inflate to exactly
// the rows), sizes outside decodePng()'s limits. The caller then decodes the
// file with libpng, which has the last word on what is valid.
std::optional<cv::Mat> decodePngDirect(const std::uint8_t* data, std::size_t size, bool colour);
