#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/RunControl.h"
#include "solver/BoundarySampleSet.h"

// For every pixel of a W x H image, the chessboard distance to the nearest
// node of a boundary set: the first ring around the pixel that holds any of
// its nodes. Rings closer than that meet nothing of the set and can be skipped.
class RingDistance {
  public:
    // Computes every distance. With a `control` that is cancelled part-way
    // the distances are incomplete: the caller checks the control after.
    RingDistance(const BoundarySampleSet& set, int W, int H,
                 const RunControl& control = RunControl::none());

    // Distance of pixel (x, y), or kNone when the set is empty.
    int at(int x, int y) const { return m_distance[static_cast<std::size_t>(y) * m_width + x]; }

    static constexpr int kNone = 0xffff;

  private:
    int m_width;
    std::vector<std::uint16_t> m_distance;  // saturates at kNone
};
