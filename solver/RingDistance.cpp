#include "solver/RingDistance.h"

#include <algorithm>

RingDistance::RingDistance(const BoundarySampleSet& set, int W, int H, const RunControl& control)
    : m_width(W), m_distance(static_cast<std::size_t>(W) * H, kNone) {
    for (int y = 0; y < H; ++y)
        for (std::int32_t id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow)
            m_distance[static_cast<std::size_t>(y) * W + set.node(id).x] = 0;

    // Two raster passes of the 8-neighbour chessboard distance transform.
    auto relax = [](std::uint16_t& d, std::uint16_t neighbour) {
        if (neighbour != kNone && neighbour + 1 < d) d = static_cast<std::uint16_t>(neighbour + 1);
    };
    constexpr int kRowsBetweenChecks = 64;
    for (int y = 0; y < H; ++y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        const std::uint16_t* up = y > 0 ? row - W : nullptr;
        for (int x = 0; x < W; ++x) {
            if (x > 0) relax(row[x], row[x - 1]);
            if (up) {
                relax(row[x], up[x]);
                if (x > 0) relax(row[x], up[x - 1]);
                if (x + 1 < W) relax(row[x], up[x + 1]);
            }
        }
    }
    for (int y = H - 1; y >= 0; --y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(2 * H - y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        const std::uint16_t* down = y + 1 < H ? row + W : nullptr;
        for (int x = W - 1; x >= 0; --x) {
            if (x + 1 < W) relax(row[x], row[x + 1]);
            if (down) {
                relax(row[x], down[x]);
                if (x > 0) relax(row[x], down[x - 1]);
                if (x + 1 < W) relax(row[x], down[x + 1]);
            }
        }
    }
}
