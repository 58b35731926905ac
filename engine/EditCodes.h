#pragma once

#include <array>
#include <cstdint>

#include "optimizers/TrimapCodes.h"

// The one table of what a brush paints: the code it leaves in the user's mask,
// the trimap level that code stands for, and the colour it tints the picture
// with in the editing view. Brushes are numbered by their row.
struct EditCode {
    std::uint8_t mask;
    std::uint8_t trimap;
    std::array<std::uint8_t, 3> tint;  // blue, green, red
};

enum Brush : int { kForegroundBrush = 0, kBackgroundBrush = 1, kUnknownBrush = 2, kMissingBrush = 3 };
inline constexpr int kBrushCount = 4;

inline constexpr std::array<EditCode, kBrushCount> kEditCodes = {{
    {MASK_FG, TRIMAP_FG, {0, 0, 255}},         // red
    {MASK_BG, TRIMAP_BG, {255, 0, 0}},         // blue
    {MASK_UNKNOWN, TRIMAP_UNKNOWN, {0, 255, 0}},  // green
    {MASK_MISSING, TRIMAP_MISSING, {255, 0, 255}},  // magenta
}};

// The row of a mask code, or null for an unpainted pixel (or any other value).
inline const EditCode* editCodeOfMask(std::uint8_t mask) {
    for (const EditCode& code : kEditCodes)
        if (code.mask == mask) return &code;
    return nullptr;
}

// The trimap level a mask code paints; an unpainted pixel is unknown.
inline std::uint8_t trimapLevelOfMask(std::uint8_t mask) {
    const EditCode* code = editCodeOfMask(mask);
    return code ? code->trimap : TRIMAP_UNKNOWN;
}

// The mask code that paints a trimap level: the background level becomes the
// background brush's code; every other level is kept as it is.
inline std::uint8_t maskCodeOfTrimapLevel(std::uint8_t level) {
    return level == TRIMAP_BG ? MASK_BG : level;
}
