#pragma once

// Rectangle (left, top, right, bottom) in image pixels, inclusive.
struct PixelRect {
    int left, top, right, bottom;
    bool operator==(const PixelRect&) const = default;
};
