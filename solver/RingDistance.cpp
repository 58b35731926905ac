#include "solver/RingDistance.h"

#include <algorithm>

#include <immintrin.h>

#include "solver/SampleSelection.h"

namespace {

// Relaxing a row along itself, sixteen pixels at a time: after the pass
// left to right, d[x] = min over k <= x of (d[k] + x - k), which is the
// pixel-by-pixel pass's min(d[x], d[x - 1] + 1), saturating at kNone (no
// node contributes kNone + anything); right to left the same with k >= x.
// Kept as min(d[k] - k) (min(d[k] + k)) over a prefix (suffix), in 32 bits,
// with kNone as a value no sum reaches below kNone. (The masked forms with
// every lane taken: the plain ones trip a false uninitialised-variable
// warning in GCC's header.)
constexpr int kLanes = 16;
constexpr std::int32_t kFar = 1 << 28;

__attribute__((target("avx512f"))) __m512i lanesFrom(const std::uint16_t* row, __m512i offset,
                                                     bool subtract) {
    const __m512i d = _mm512_maskz_cvtepu16_epi32(
        0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)));
    const __mmask16 none = _mm512_cmpeq_epi32_mask(d, _mm512_set1_epi32(RingDistance::kNone));
    const __m512i v = subtract ? _mm512_sub_epi32(d, offset) : _mm512_add_epi32(d, offset);
    return _mm512_mask_blend_epi32(none, v, _mm512_set1_epi32(kFar));
}

__attribute__((target("avx512f"))) void storeLanes(std::uint16_t* row, __m512i d) {
    d = _mm512_maskz_min_epi32(0xffff, d, _mm512_set1_epi32(RingDistance::kNone));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm512_maskz_cvtepi32_epi16(0xffff, d));
}

// Returns the first pixel the vector pass left to the scalar one.
__attribute__((target("avx512f"))) int relaxForwardAvx512(std::uint16_t* row, int W) {
    const __m512i iota = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i far = _mm512_set1_epi32(kFar);
    __m512i carry = far;
    int x0 = 0;
    for (; x0 + kLanes <= W; x0 += kLanes) {
        const __m512i position = _mm512_add_epi32(iota, _mm512_set1_epi32(x0));
        __m512i m = lanesFrom(row + x0, position, true);
        for (int shift = 1; shift < kLanes; shift *= 2) {
            // Lane l takes lane l - shift; the first `shift` lanes take kFar.
            const __m512i from = _mm512_sub_epi32(iota, _mm512_set1_epi32(shift));
            const __mmask16 has = static_cast<__mmask16>(0xffffu << shift);
            m = _mm512_maskz_min_epi32(0xffff, m, _mm512_mask_permutexvar_epi32(far, has, from, m));
        }
        m = _mm512_maskz_min_epi32(0xffff, m, carry);
        carry = _mm512_maskz_permutexvar_epi32(0xffff, _mm512_set1_epi32(kLanes - 1), m);
        storeLanes(row + x0, _mm512_add_epi32(m, position));
    }
    return x0;
}

// Relaxes row[x] for x < end from the right, row[end] (if end < W) being
// final already.
__attribute__((target("avx512f"))) void relaxBackwardAvx512(std::uint16_t* row, int W, int end) {
    const __m512i iota = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i far = _mm512_set1_epi32(kFar);
    __m512i carry = far;
    if (end < W && row[end] != RingDistance::kNone) carry = _mm512_set1_epi32(row[end] + end);
    for (int x0 = end - kLanes; x0 >= 0; x0 -= kLanes) {
        const __m512i position = _mm512_add_epi32(iota, _mm512_set1_epi32(x0));
        __m512i m = lanesFrom(row + x0, position, false);
        for (int shift = 1; shift < kLanes; shift *= 2) {
            // Lane l takes lane l + shift; the last `shift` lanes take kFar.
            const __m512i from = _mm512_add_epi32(iota, _mm512_set1_epi32(shift));
            const __mmask16 has = static_cast<__mmask16>(0xffffu >> shift);
            m = _mm512_maskz_min_epi32(0xffff, m, _mm512_mask_permutexvar_epi32(far, has, from, m));
        }
        m = _mm512_maskz_min_epi32(0xffff, m, carry);
        carry = _mm512_maskz_permutexvar_epi32(0xffff, _mm512_setzero_si512(), m);
        storeLanes(row + x0, _mm512_sub_epi32(m, position));
    }
}

}  // namespace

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
    const bool vectorised = vectorKernelsInUse() == VectorKernels::Avx512;
    for (int y = 0; y < H; ++y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        if (y > 0) fromRow(row, row - W);
        const int scalarFrom = vectorised ? std::max(relaxForwardAvx512(row, W), 1) : 1;
        for (int x = scalarFrom; x < W; ++x)
            row[x] = std::min(row[x], step(row[x - 1]));
    }
    for (int y = H - 1; y >= 0; --y) {
        if (y % kRowsBetweenChecks == 0 && control.pollInLoop(2 * H - y, 2 * H)) return;
        std::uint16_t* row = &m_distance[static_cast<std::size_t>(y) * W];
        if (y + 1 < H) fromRow(row, row + W);
        // The pixels past the last whole group of sixteen one by one, the
        // groups after them.
        const int tail = vectorised ? W / kLanes * kLanes : 0;
        for (int x = W - 2; x >= tail; --x)
            row[x] = std::min(row[x], step(row[x + 1]));
        if (vectorised) relaxBackwardAvx512(row, W, tail);
    }
}
