#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Width and height in pixels, as a file's header declares them (up to 2^32 - 1
// each, more than an int holds).
struct ImageDimensions {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const ImageDimensions&) const = default;
};

// The size that the header of an image file held in memory declares, read
// without decoding any pixel, for PNG (as libpng reads it, through every
// chunk before the image data), JPEG, BMP, TIFF (its first image), WebP and
// PBM, PGM, PPM. std::nullopt for any other format, and for a header that is
// cut short, malformed or declares a zero size. Reads only within
// data[0, size). Never throws.
std::optional<ImageDimensions> readImageHeaderSize(const std::uint8_t* data, std::size_t size);
