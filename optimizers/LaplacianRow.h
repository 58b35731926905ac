#pragma once

#include <cstdint>

// Half of the symmetric 5x5 neighbourhood of local-window affinities of one
// pixel p. Entry v holds the weight between p and q = p + (dx, dy) with
// v = 5 * dx + dy + 12, for the 13 offsets with v <= 12; entry 12 is p's
// affinity with itself. The other half is stored in the neighbours' records.
struct LaplacianRow {
    float w[13];
};

// Weight between pixel index p and its neighbour p + (dx, dy) (|dx|, |dy| <= 2)
// in an array of records of row length `width`: entry v of p's record when
// v <= 12, otherwise entry 24 - v of the neighbour's record.
inline float laplacianWeight(const LaplacianRow* rows, int p, int dx, int dy, int width) {
    const int v = 5 * dx + dy + 12;
    if (v <= 12) return rows[p].w[v];
    return rows[p + dy * width + dx].w[24 - v];
}
