#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/LaplacianSystem.h"

// The system product of a LaplacianSystem prepared for speed: each unknown's
// 25 block weights are resolved once (zero where the neighbour lies outside
// the rectangle) and stored interleaved for kLanes unknowns at a time, and
// the input vector is scattered into a zero-padded image so that known and
// outside neighbours contribute exactly nothing. Every output entry is summed
// in the same order as laplacianMultiply(), so the results are the same bits,
// for any number of threads.
class LaplacianOperator {
  public:
    static constexpr int kLanes = 8;
    static constexpr int kSlots = 25;

    // Resolves the weights, the diagonal (with the data weights, if any) and
    // the right-hand side of every unknown.
    void build(const LaplacianSystem& s, const float* dataWeights);

    // out = A * in over the n unknowns.
    void multiply(const double* in, double* out) const;

    // b of the system: wF(i) plus the weights to known-foreground neighbours.
    const std::vector<double>& rightHandSide() const { return m_rhs; }

  private:
    int m_n = 0;
    int m_stride = 0;                     // padded row length, width + 4
    int m_offsets[kSlots] = {};           // padded index offsets in visiting order
    std::vector<float> m_weights;         // [block][slot][lane]
    std::vector<int> m_positions;         // padded index per unknown (block-padded)
    std::vector<std::uint8_t> m_isRun;    // per block: eight consecutive pixels of one row
    std::vector<double> m_diagonal;       // per unknown
    std::vector<double> m_rhs;            // per unknown
    mutable std::vector<double> m_field;  // the input scattered over the padded rectangle
};
