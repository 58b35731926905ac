#pragma once

#include <cstdint>

// Trimap codes, one byte per pixel.
inline constexpr std::uint8_t TRIMAP_BG = 0;         // definite background
inline constexpr std::uint8_t TRIMAP_UNKNOWN = 128;  // to be solved
inline constexpr std::uint8_t TRIMAP_MISSING = 200;  // painted as missing; solved as unknown
inline constexpr std::uint8_t TRIMAP_FG = 255;       // definite foreground

// User input mask codes, one byte per pixel: what the user has painted.
inline constexpr std::uint8_t MASK_NONE = 0;
inline constexpr std::uint8_t MASK_BG = 50;
inline constexpr std::uint8_t MASK_UNKNOWN = 128;
inline constexpr std::uint8_t MASK_MISSING = 200;
inline constexpr std::uint8_t MASK_FG = 255;
