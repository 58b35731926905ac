#pragma once

#include <cstdint>
#include <vector>

#include "solver/BoundarySampleSet.h"

// For every pixel of a W x H image, the chessboard distance to the nearest
// node of either boundary set: the first ring around the pixel that holds any
// node. Rings closer than that meet nothing and can be skipped.
class RingDistance {
  public:
    RingDistance(const BoundarySampleSet& fgSet, const BoundarySampleSet& bgSet, int W, int H);

    // Distance of pixel (x, y), or kNone when both sets are empty.
    int at(int x, int y) const { return m_distance[static_cast<std::size_t>(y) * m_width + x]; }

    static constexpr int kNone = 0xffff;

  private:
    int m_width;
    std::vector<std::uint16_t> m_distance;  // saturates at kNone
};
