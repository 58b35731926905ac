#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The ICC colour profile embedded in an image file held in memory, or nothing:
// a PNG's iCCP chunk, a JPEG's ICC_PROFILE segments (joined in their order),
// a WebP's ICCP chunk and a TIFF's InterColorProfile tag. Reads only within
// data[0, size); a profile larger than 16 MiB is not taken. Never throws
// but std::bad_alloc.
std::vector<std::uint8_t> readIccProfile(const std::uint8_t* data, std::size_t size);
