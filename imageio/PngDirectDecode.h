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
// It gives the pixels libpng gives (decodePngWithLibpng()), in the same form
// (3 channels blue, green, red when `colour`, else grey; alpha dropped), or
// std::nullopt for anything else: another layout, colour reduced to grey, a
// chunk that is not plainly valid (a bad checksum, a critical chunk besides
// the header, the image data and the end, an image-data chunk longer than
// libpng reads, image data that does not inflate to exactly the rows or
// declares a window smaller than they need), sizes outside decodePng()'s
// limits, a buffer that cannot be allocated. The caller then decodes the
// file with libpng. One leniency remains: libdeflate decodes a few deflate
// streams zlib refuses (more code lengths than the format uses, length and
// distance codes it leaves undefined, incomplete codes), which only a
// deliberately malformed file holds; those read as libdeflate decodes them.
std::optional<cv::Mat> decodePngDirect(const std::uint8_t* data, std::size_t size, bool colour);
