#pragma once

#include <cstdint>

#include "optimizers/LaplacianPlanes.h"

// The unknowns of one rectangle and the Laplacian that couples them. Each
// unknown i at pixel p = unknownList[i] is tied to every pixel q of its 5x5
// block inside the rectangle, visited column by column (x outer, y inner).
struct LaplacianSystem {
    const std::uint8_t* trimap = nullptr;  // width*height codes; TRIMAP_FG = known foreground
    int width = 0;
    int height = 0;
    const int* unknownList = nullptr;  // n pixel indices
    int n = 0;
    const int* unknownIndexOf = nullptr;         // width*height entries, -1 when not unknown
    const LaplacianPlanes* laplacian = nullptr;  // of the width x height rectangle
};

// Calls f(q, dx, dy) for every pixel q = p + (dx, dy) of p's 5x5 block inside
// the rectangle, column by column (dx outer, dy inner, both ascending): the
// order in which every sum over the block is taken.
template <typename F>
void forEachBlockNeighbour(const LaplacianSystem& s, int p, F f) {
    const int px = p % s.width, py = p / s.width;
    for (int dx = -2; dx <= 2; ++dx) {
        const int x = px + dx;
        if (x < 0 || x >= s.width) continue;
        for (int dy = -2; dy <= 2; ++dy) {
            const int y = py + dy;
            if (y < 0 || y >= s.height) continue;
            f(y * s.width + x, dx, dy);
        }
    }
}
