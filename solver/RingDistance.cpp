#include "solver/RingDistance.h"

#include <algorithm>

RingDistance::RingDistance(const BoundarySampleSet& set, int W, int H, const RunControl& control)
    : m_width(W), m_distance(static_cast<std::size_t>(W) * H, kNone) {
    for (int y = 0; y < H; ++y)
        for (std::int32_t id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow)
            m_distance[static_cast<std::size_t>(y) * W + set.node(id).x] = 0;

    // Two raster passes of the 8-neighbour chessboard distance transform,
    // each row relaxed first from the row before it (every pixel at once),
    // then along itself: a pixel's left (right) neighbour is final by the
    // time it is read, as in a pixel-by-pixel pass, and the minimum does not
    // depend on the order it is taken in. kNone + 1 saturates to kNone,
    // which relaxes nothing.
    auto step = [](std::uint16_t d) { return static_cast<std::uint16_t>(d == kNone ? d : d + 1); };
    auto fromRow = [&](std::uint16_t* row, const std::uint16_t* other) {
        row[0] = std::min({row[0], step(other[0]), step(other[std::min(1, W - 1)])});
        for (int x = 1; x + 1 < W; ++x)
            row[x] = std::min({row[x], step(other[x - 1]), step(other[x]), step(other[x + 1])});
        if (W > 1) row[W - 1] = std::min({row[W - 1], step(other[W - 2]), step(other[W - 1])});
    };
    constexpr int kRowsBetweenChecks = 64;
    for (int y = 0; y < H; ++y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        if (y > 0) fromRow(row, row - W);
        for (int x = 1; x < W; ++x)
            row[x] = std::min(row[x], step(row[x - 1]));
    }
    for (int y = H - 1; y >= 0; --y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(2 * H - y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        if (y + 1 < H) fromRow(row, row + W);
        for (int x = W - 2; x >= 0; --x)
            row[x] = std::min(row[x], step(row[x + 1]));
    }
}
