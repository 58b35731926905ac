#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/LaplacianSystem.h"
#include "optimizers/RangeFunction.h"
#include "optimizers/RunControl.h"
#include "optimizers/UninitialisedVector.h"
#include "optimizers/ZeroedBuffer.h"

// The system product of a LaplacianSystem prepared for speed. Unknowns are
// taken kLanes at a time; the input vector is scattered into a zero-padded
// image so that known and outside neighbours contribute exactly nothing.
// Each block's weights are resolved once into a copy, which streams fastest:
// all 25 slots (zero where the neighbour lies outside the rectangle), or, for
// a run of eight consecutive pixels of one row whose earlier neighbours
// (above, and to the left in its row) are consecutive unknowns, only the 13
// slots it owns (itself and its later neighbours). The run reads the other
// 12 from its earlier neighbours' copies, which hold the same floats as their
// own slots, read a moment before: it streams about half the bytes.
// When the unknowns cover more than 40 % of the rectangle, a run at least
// two pixels inside it, whose neighbours' weights lie in the same tile
// columns, reads each slot's weights as one contiguous run of a Laplacian
// tile instead, which keeps the memory down.
// Every output entry is summed in forEachBlockNeighbour()'s order, whichever
// way its block is read, so the results are the same bits for any number of
// threads.
class LaplacianOperator {
  public:
    static constexpr int kLanes = 8;
    static constexpr int kSlots = 25;
    // Of a pixel's slots, 13 are its own in a copy (itself and its later
    // neighbours in the rows' order) and 12 its earlier neighbours'.
    static constexpr int kOwnSlots = 13;
    static constexpr int kSharedSlots = kSlots - kOwnSlots;

    // Resolves the diagonal (with the data weights, if any), the right-hand
    // side and the weights of the blocks that cannot read the planes.
    // `dataWeights` holds (wF, wB) per unknown, or is null for no data term.
    // The system's Laplacian and unknown list must outlive the operator, and
    // so must `control`: once it is cancelled, the products below may stop
    // part way and leave `out` incomplete, for the caller's next check of the
    // control to end the run.
    void build(const LaplacianSystem& s, const float* dataWeights,
               const RunControl& control = RunControl::none());

    // out = A * in over the n unknowns: for unknown i at pixel p,
    // out[i] = (sum of W(p, q) over p's block + wB(i) + wF(i)) * in[i]
    //          - sum of W(p, q) * in[k] over the block's unknowns q = unknownList[k],
    // W being the Laplacian's weights and (wF, wB) the data weights given to
    // build() (none without them).
    void multiply(const double* in, double* out) const;

    // Calls fill(begin, end) over ranges covering the n unknowns, which must
    // write in[begin, end) and no other entry of in, then out = A * in as
    // multiply() does, and returns the dot product of in and out summed in
    // ascending order. The filling shares a pass with the product's own; the
    // sum follows the product's blocks as they finish.
    double fillMultiplyAndDot(RangeFunction fill, const double* in, double* out) const;

    // Chooses between the AVX-512 kernels for blocks of scattered unknowns
    // (gathers) and for runs that share their neighbours' weights (lane
    // permutations), the default where the processor has AVX-512, and the
    // portable ones; both give the same bits. Returns whether the AVX-512
    // kernels are now in use. Not thread-safe: for tests, while no product
    // runs.
    static bool useAvx512Kernels(bool enabled);

    // How many blocks are runs that read their earlier neighbours' weights
    // from those neighbours' copies.
    int sharedRuns() const;

    // b of the system: wF(i) (0 without data weights) plus the weights to
    // the known-foreground (TRIMAP_FG) pixels of the block.
    const UninitialisedVector<double>& rightHandSide() const { return m_rhs; }

  private:
    // Fills `in` and scatters it into the field.
    void scatter(RangeFunction fill, const double* in) const;
    // out over blocks begin..end-1, from the scattered field; nothing once
    // the run is cancelled.
    void multiplyBlocks(int begin, int end, const double* in, double* out) const;

    // Block b's own rows of copied weights (kLanes floats a row), or null.
    float* ownWeights(int b) {
        const int copy = m_copyOf[static_cast<std::size_t>(b)];
        return copy < 0 ? nullptr
                        : &m_own[(static_cast<std::size_t>(copy) + 1) * kOwnSlots * kLanes];
    }
    const float* ownWeights(int b) const {
        return const_cast<LaplacianOperator*>(this)->ownWeights(b);
    }
    // Block b's rows of its earlier neighbours' weights, or null.
    float* earlierWeights(int b) {
        const int rows = m_earlierOf[static_cast<std::size_t>(b)];
        return rows < 0 ? nullptr
                        : &m_earlier[static_cast<std::size_t>(rows) * kSharedSlots * kLanes];
    }
    const float* earlierWeights(int b) const {
        return const_cast<LaplacianOperator*>(this)->earlierWeights(b);
    }

    enum BlockKind : std::uint8_t { kScattered, kRun, kSharedRun, kInteriorRun };

    const RunControl* m_control = &RunControl::none();
    int m_n = 0;
    int m_stride = 0;                        // padded row length, width + 4
    int m_offsets[kSlots] = {};              // padded index offsets in visiting order
    UninitialisedVector<float> m_own;        // [copy + 1][own slot's row][lane]; first: zeros
    UninitialisedVector<float> m_earlier;    // [rows][earlier neighbour slot's row][lane]
    std::vector<int> m_copyOf;               // per block: its copy, or -1
    std::vector<int> m_earlierOf;            // per block: its rows in m_earlier, or -1
    std::vector<int> m_neighbourBases;       // per block: its shared slots' first unknowns
    std::vector<const float*> m_rowRuns;     // per block: entry 0 of its columns in rows y-2..y+2
    std::vector<int> m_positions;            // padded index per unknown (block-padded)
    std::vector<BlockKind> m_kind;           // per block
    std::vector<std::int64_t> m_costBefore;  // cost of the blocks before each, for the split
    UninitialisedVector<double> m_diagonal;  // per unknown
    UninitialisedVector<double> m_rhs;       // per unknown
    mutable ZeroedBuffer<double> m_field;    // the input scattered over the padded rectangle
};
