#include "solver/SampleSelection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <immintrin.h>

#include "solver/VectorExp.h"

namespace {

constexpr int kLaneGroup = 8;

int padded(int n) {
    return (n + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
}

bool avx2Supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

bool avx512Supported() {
    static const bool supported = __builtin_cpu_supports("avx512f");
    return supported;
}

VectorKernels bestSupported() {
    if (avx512Supported()) return VectorKernels::Avx512;
    return avx2Supported() ? VectorKernels::Avx2 : VectorKernels::None;
}

// The vector kernels in use: AVX2 or AVX-512 pair scoring and selection, and
// the vector exponential (where it reproduces the library's).
VectorKernels kernels = bestSupported();
bool allowVectorExp = true;

}  // namespace

SampleScratch::SampleScratch(int n)
    : capacity(n),
      fgCandidates(n),
      bgCandidates(n),
      fgWeights(padded(n)),
      bgWeights(padded(n)),
      pairAlpha(static_cast<std::size_t>(n) * padded(n)),
      pairCost(static_cast<std::size_t>(n) * padded(n)),
      pairOrder(static_cast<std::size_t>(n) * n),
      bgColour{std::vector<float>(padded(n)), std::vector<float>(padded(n)),
               std::vector<float>(padded(n))} {}

namespace {

// Squared colour distance: integer squares summed in float, channel 0 first.
inline float squaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const int d = a[k] - b[k];
        sum += static_cast<float>(d * d);
    }
    return sum;
}

// Turns squared distances into weights 1 - 0.5 exp(-(d - dmin) / (2 dmin + 1)).
// `weights` has room for n rounded up to a whole lane group; the entries
// past n receive the weight of a distance dmin.
void distanceWeights(const BoundaryNode* const* candidates, int n, const std::uint8_t* C,
                     float* weights) {
    float smallest = 0.0f;
    for (int i = 0; i < n; ++i) {
        weights[i] = squaredDistance(candidates[i]->colour, C);
        if (i == 0 || weights[i] < smallest) smallest = weights[i];
    }
    const float scale = 2.0f * smallest + 1.0f;
    const int padded = ::padded(n);
    for (int i = n; i < padded; ++i)
        weights[i] = smallest;
    if (allowVectorExp && vector_exp::available()) {
        for (int i = 0; i < padded; i += kLaneGroup) {
            float x[kLaneGroup], e[kLaneGroup];
            for (int l = 0; l < kLaneGroup; ++l)
                x[l] = -(weights[i + l] - smallest) / scale;
            vector_exp::exp8(x, e);
            for (int l = 0; l < kLaneGroup; ++l)
                weights[i + l] = 1.0f - 0.5f * e[l];
        }
        return;
    }
    for (int i = 0; i < padded; ++i)
        weights[i] = 1.0f - 0.5f * std::exp(-(weights[i] - smallest) / scale);
}

// distanceWeights() with AVX-512, and the candidates' colours as three
// float columns when `columns` is given (the entries from n to the padded
// length repeat candidate n - 1). The squared distances are whole numbers,
// exact in float in any order; the smallest is the same; each weight gets
// the scalar operations lane by lane. n >= 1.
__attribute__((target("avx512f,avx512vl"))) void distanceWeightsAvx512(
    const BoundaryNode* const* candidates, int n, const std::uint8_t* C, float* weights,
    float* const* columns) {
    const int padded = ::padded(n);
    const __m256i C0 = _mm256_set1_epi32(C[0]), C1 = _mm256_set1_epi32(C[1]),
                  C2 = _mm256_set1_epi32(C[2]), byte = _mm256_set1_epi32(0xff);
    const __m512i last = _mm512_set1_epi64(reinterpret_cast<long long>(candidates[n - 1]));
    __m256 smallest = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    for (int i = 0; i < padded; i += kLaneGroup) {
        const int real = std::min(n - i, kLaneGroup);
        const __mmask8 taken = static_cast<__mmask8>((1u << real) - 1);
        // Each candidate's first four bytes: its colour and a padding byte.
        const __m512i nodes = _mm512_mask_loadu_epi64(last, taken, candidates + i);
        const __m256i words =
            _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), 0xff, nodes, nullptr, 1);
        const __m256i c0 = _mm256_and_si256(words, byte);
        const __m256i c1 = _mm256_and_si256(_mm256_srli_epi32(words, 8), byte);
        const __m256i c2 = _mm256_and_si256(_mm256_srli_epi32(words, 16), byte);
        if (columns) {
            _mm256_storeu_ps(columns[0] + i, _mm256_cvtepi32_ps(c0));
            _mm256_storeu_ps(columns[1] + i, _mm256_cvtepi32_ps(c1));
            _mm256_storeu_ps(columns[2] + i, _mm256_cvtepi32_ps(c2));
        }
        const __m256i d0 = _mm256_sub_epi32(c0, C0), d1 = _mm256_sub_epi32(c1, C1),
                      d2 = _mm256_sub_epi32(c2, C2);
        const __m256 squared =
            _mm256_add_ps(_mm256_add_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(d0, d0)),
                                        _mm256_cvtepi32_ps(_mm256_mullo_epi32(d1, d1))),
                          _mm256_cvtepi32_ps(_mm256_mullo_epi32(d2, d2)));
        _mm256_storeu_ps(weights + i, squared);
        // (Lanes past n repeat candidate n - 1: they leave the smallest as it is.)
        smallest = _mm256_min_ps(smallest, squared);
    }
    alignas(32) float lanes[kLaneGroup];
    _mm256_store_ps(lanes, smallest);
    const float dmin = *std::min_element(lanes, lanes + kLaneGroup);
    const float scale = 2.0f * dmin + 1.0f;
    const __m512 least = _mm512_set1_ps(dmin), scaleV = _mm512_set1_ps(scale),
                 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
    const __m512i sign = _mm512_set1_epi32(static_cast<std::int32_t>(0x80000000u));
    for (int i = 0; i < padded; i += 2 * kLaneGroup) {
        const int real = std::max(0, std::min(n - i, 2 * kLaneGroup));
        const __mmask16 taken = static_cast<__mmask16>((1u << real) - 1);
        const __mmask16 stored =
            static_cast<__mmask16>((1u << std::min(padded - i, 2 * kLaneGroup)) - 1);
        // Entries past n weigh as a distance of dmin.
        const __m512 d = _mm512_mask_loadu_ps(least, taken, weights + i);
        const __m512 negated = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(_mm512_sub_ps(d, least)), sign));
        alignas(64) float x[2 * kLaneGroup], e[2 * kLaneGroup];
        _mm512_store_ps(x, _mm512_div_ps(negated, scaleV));
        vector_exp::exp16(x, e);
        const __m512 w = _mm512_sub_ps(one, _mm512_mul_ps(half, _mm512_load_ps(e)));
        _mm512_mask_storeu_ps(weights + i, stored, w);
    }
}

// One pixel's candidates for the pair scoring: the background colours and
// weights as columns padded to whole lane groups (padding repeats the last
// candidate and its results are dropped), the foreground candidates with
// their weights.
struct PairInputs {
    const BoundaryNode* const* fg;
    const float* fgW;
    int n;
    const std::uint8_t* C;
    const float* const* bg;  // three channel columns of `padded` entries
    const float* bgW;
    int padded;
};

// The scoring of one pair, foreground colour F and background colour B
// against the pixel's colour C, all channel values whole numbers: alpha by
// projecting C - B on F - B and clamping to [0, 1], cost = the distortion of
// the mix times (wB wF) / |F - B|^2. The squared distance and the dot product
// are sums of products of whole numbers below 2^24, exact in float in any
// order. Identical colours give no alpha and the prohibitive cost 1e12.
// rows[f * padded + b] receives pair (f, b).
void scoreRowsPortable(const PairInputs& in, float* rowsAlpha, float* rowsCost) {
    const float C0 = in.C[0], C1 = in.C[1], C2 = in.C[2];
    const float* __restrict b0 = in.bg[0];
    const float* __restrict b1 = in.bg[1];
    const float* __restrict b2 = in.bg[2];
    for (int f = 0; f < in.n; ++f) {
        const std::uint8_t* F = in.fg[f]->colour;
        const float F0 = F[0], F1 = F[1], F2 = F[2];
        const float fgW = in.fgW[f];
        float* alphaOut = rowsAlpha + f * in.padded;
        float* costOut = rowsCost + f * in.padded;
        for (int b = 0; b < in.padded; ++b) {
            const float d0 = F0 - b0[b], d1 = F1 - b1[b], d2 = F2 - b2[b];
            const float D = d0 * d0 + d1 * d1 + d2 * d2;
            const float dot = (C0 - b0[b]) * d0 + (C1 - b1[b]) * d1 + (C2 - b2[b]) * d2;
            float alpha = dot / D;
            alpha = alpha > 1.0f ? 1.0f : alpha;
            alpha = alpha < 0.0f ? 0.0f : alpha;
            const float beta = 1.0f - alpha;
            const float e0 = (alpha * F0 + beta * b0[b]) - C0;
            const float e1 = (alpha * F1 + beta * b1[b]) - C1;
            const float e2 = (alpha * F2 + beta * b2[b]) - C2;
            const float distortion = e0 * e0 + e1 * e1 + e2 * e2;
            const float cost = distortion * ((in.bgW[b] * fgW) / D);
            alphaOut[b] = D == 0.0f ? 0.0f : alpha;
            costOut[b] = D == 0.0f ? 1e12f : cost;
        }
    }
}

// The same, eight pairs at a time with AVX2: every lane performs the
// portable version's operations in the same order (no fused multiply-add;
// min and max with the operand order that reproduces the comparisons).
__attribute__((target("avx2"))) void scoreRowsAvx2(const PairInputs& in, float* rowsAlpha,
                                                   float* rowsCost) {
    const __m256 C0 = _mm256_set1_ps(in.C[0]), C1 = _mm256_set1_ps(in.C[1]),
                 C2 = _mm256_set1_ps(in.C[2]);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(),
                 prohibitive = _mm256_set1_ps(1e12f);
    for (int f = 0; f < in.n; ++f) {
        const std::uint8_t* F = in.fg[f]->colour;
        const __m256 F0 = _mm256_set1_ps(F[0]), F1 = _mm256_set1_ps(F[1]),
                     F2 = _mm256_set1_ps(F[2]);
        const __m256 fgW = _mm256_set1_ps(in.fgW[f]);
        float* alphaOut = rowsAlpha + f * in.padded;
        float* costOut = rowsCost + f * in.padded;
        for (int b = 0; b < in.padded; b += kLaneGroup) {
            const __m256 B0 = _mm256_loadu_ps(in.bg[0] + b), B1 = _mm256_loadu_ps(in.bg[1] + b),
                         B2 = _mm256_loadu_ps(in.bg[2] + b);
            const __m256 d0 = _mm256_sub_ps(F0, B0), d1 = _mm256_sub_ps(F1, B1),
                         d2 = _mm256_sub_ps(F2, B2);
            const __m256 D = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(d0, d0), _mm256_mul_ps(d1, d1)), _mm256_mul_ps(d2, d2));
            const __m256 dot =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(C0, B0), d0),
                                            _mm256_mul_ps(_mm256_sub_ps(C1, B1), d1)),
                              _mm256_mul_ps(_mm256_sub_ps(C2, B2), d2));
            __m256 alpha = _mm256_div_ps(dot, D);
            alpha = _mm256_min_ps(one, alpha);   // 1 < alpha ? 1 : alpha
            alpha = _mm256_max_ps(zero, alpha);  // 0 > alpha ? 0 : alpha
            const __m256 beta = _mm256_sub_ps(one, alpha);
            const __m256 e0 =
                _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(alpha, F0), _mm256_mul_ps(beta, B0)), C0);
            const __m256 e1 =
                _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(alpha, F1), _mm256_mul_ps(beta, B1)), C1);
            const __m256 e2 =
                _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(alpha, F2), _mm256_mul_ps(beta, B2)), C2);
            const __m256 distortion = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(e0, e0), _mm256_mul_ps(e1, e1)), _mm256_mul_ps(e2, e2));
            const __m256 cost = _mm256_mul_ps(
                distortion, _mm256_div_ps(_mm256_mul_ps(_mm256_loadu_ps(in.bgW + b), fgW), D));
            const __m256 identical = _mm256_cmp_ps(D, zero, _CMP_EQ_OQ);
            _mm256_storeu_ps(alphaOut + b, _mm256_blendv_ps(alpha, zero, identical));
            _mm256_storeu_ps(costOut + b, _mm256_blendv_ps(cost, prohibitive, identical));
        }
    }
}

void scoreRows(const PairInputs& in, float* rowsAlpha, float* rowsCost) {
    if (kernels != VectorKernels::None)
        scoreRowsAvx2(in, rowsAlpha, rowsCost);
    else
        scoreRowsPortable(in, rowsAlpha, rowsCost);
}

// The K cheapest pairs, cheapest first, the lower index winning ties: what K
// selection passes over the costs choose, found in one pass for small K.
// Pairs are offered in ascending index order.
struct CheapestPairs {
    explicit CheapestPairs(int k) : K(k) {}

    int K;
    int found = 0;
    float cost[8] = {};
    float alpha[8] = {};
    int index[8] = {};

    void offer(float c, float a, int i) {
        if (found == K && !(c < cost[K - 1])) return;
        int at = found < K ? found++ : K - 1;
        while (at > 0 && c < cost[at - 1]) {
            cost[at] = cost[at - 1];
            alpha[at] = alpha[at - 1];
            index[at] = index[at - 1];
            --at;
        }
        cost[at] = c;
        alpha[at] = a;
        index[at] = i;
    }
};

// Offers the scored pairs (rows of `padded`, the first n of each real) to
// `cheapest` in index order, f * n + b.
void selectCheapestPortable(const float* rowsAlpha, const float* rowsCost, int n, int padded,
                            CheapestPairs& cheapest) {
    for (int f = 0; f < n; ++f) {
        const float* cost = rowsCost + f * padded;
        const float* alpha = rowsAlpha + f * padded;
        for (int b = 0; b < n; ++b)
            cheapest.offer(cost[b], alpha[b], f * n + b);
    }
}

// The same: once K are held only a cost below the K-th can enter, and that
// bound only falls, so each group of eight is compared with it at once and
// only those below are offered.
__attribute__((target("avx2"))) void selectCheapestAvx2(const float* rowsAlpha,
                                                        const float* rowsCost, int n, int padded,
                                                        CheapestPairs& cheapest) {
    for (int f = 0; f < n; ++f) {
        const float* cost = rowsCost + f * padded;
        const float* alpha = rowsAlpha + f * padded;
        int b = 0;
        for (; b < n && cheapest.found < cheapest.K; ++b)
            cheapest.offer(cost[b], alpha[b], f * n + b);
        // Groups start on lane-group boundaries (a partial first group
        // masks off the pairs already offered), lanes from n on are padding.
        for (int group = b / kLaneGroup * kLaneGroup; group < n; group += kLaneGroup) {
            const __m256 limit = _mm256_set1_ps(cheapest.cost[cheapest.K - 1]);
            unsigned below = static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_cmp_ps(_mm256_loadu_ps(cost + group), limit, _CMP_LT_OQ)));
            below &= 0xffu << std::max(b - group, 0);
            below &= 0xffu >> std::max(group + kLaneGroup - n, 0);
            for (; below != 0; below &= below - 1) {
                const int i = group + std::countr_zero(below);
                cheapest.offer(cost[i], alpha[i], f * n + i);
            }
        }
    }
}

void selectCheapest(const float* rowsAlpha, const float* rowsCost, int n, int padded,
                    CheapestPairs& cheapest) {
    if (kernels != VectorKernels::None)
        selectCheapestAvx2(rowsAlpha, rowsCost, n, padded, cheapest);
    else
        selectCheapestPortable(rowsAlpha, rowsCost, n, padded, cheapest);
}

// Scoring and selection in one pass with AVX-512, sixteen pairs at a time.
// Every lane performs scoreRowsAvx2's operations in the same order. Each lane
// keeps the K cheapest of the pairs it has scored, by (cost, index): pairs
// reach a lane in ascending index order and enter only below a strictly
// higher cost, so on equal costs the earlier pair stays ahead. The K
// cheapest overall are among the lanes' K cheapest and are merged from them
// at the end; no branch depends on a cost until then. Only the n real
// candidates are loaded; the other lanes score +infinity and never enter.
template <int K>
__attribute__((target("avx512f"))) void scoreAndSelectAvx512(const PairInputs& in,
                                                             CheapestPairs& cheapest) {
    constexpr int kLanes = 16;
    const __m512 C0 = _mm512_set1_ps(in.C[0]), C1 = _mm512_set1_ps(in.C[1]),
                 C2 = _mm512_set1_ps(in.C[2]);
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps(),
                 prohibitive = _mm512_set1_ps(1e12f),
                 infinity = _mm512_set1_ps(std::numeric_limits<float>::infinity());
    const __m512i laneIndex =
        _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const int n = in.n;
    __m512 heldCost[K], heldAlpha[K];
    __m512i heldIndex[K];
    for (int k = 0; k < K; ++k) {
        heldCost[k] = infinity;
        heldAlpha[k] = zero;
        heldIndex[k] = _mm512_setzero_si512();
    }
    for (int f = 0; f < n; ++f) {
        const std::uint8_t* F = in.fg[f]->colour;
        const __m512 F0 = _mm512_set1_ps(F[0]), F1 = _mm512_set1_ps(F[1]),
                     F2 = _mm512_set1_ps(F[2]);
        const __m512 fgW = _mm512_set1_ps(in.fgW[f]);
        for (int b = 0; b < n; b += kLanes) {
            const __mmask16 real =
                n - b >= kLanes ? __mmask16{0xffff} : static_cast<__mmask16>((1u << (n - b)) - 1);
            const __m512 B0 = _mm512_maskz_loadu_ps(real, in.bg[0] + b),
                         B1 = _mm512_maskz_loadu_ps(real, in.bg[1] + b),
                         B2 = _mm512_maskz_loadu_ps(real, in.bg[2] + b);
            const __m512 d0 = _mm512_sub_ps(F0, B0), d1 = _mm512_sub_ps(F1, B1),
                         d2 = _mm512_sub_ps(F2, B2);
            const __m512 D = _mm512_add_ps(
                _mm512_add_ps(_mm512_mul_ps(d0, d0), _mm512_mul_ps(d1, d1)), _mm512_mul_ps(d2, d2));
            const __m512 dot =
                _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(C0, B0), d0),
                                            _mm512_mul_ps(_mm512_sub_ps(C1, B1), d1)),
                              _mm512_mul_ps(_mm512_sub_ps(C2, B2), d2));
            __m512 alpha = _mm512_div_ps(dot, D);
            // (The zero-masked forms with every lane taken: the plain ones
            // trip a false uninitialised-variable warning in GCC's header.)
            alpha = _mm512_maskz_min_ps(0xffff, one, alpha);   // 1 < alpha ? 1 : alpha
            alpha = _mm512_maskz_max_ps(0xffff, zero, alpha);  // 0 > alpha ? 0 : alpha
            const __m512 beta = _mm512_sub_ps(one, alpha);
            const __m512 e0 =
                _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(alpha, F0), _mm512_mul_ps(beta, B0)), C0);
            const __m512 e1 =
                _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(alpha, F1), _mm512_mul_ps(beta, B1)), C1);
            const __m512 e2 =
                _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(alpha, F2), _mm512_mul_ps(beta, B2)), C2);
            const __m512 distortion = _mm512_add_ps(
                _mm512_add_ps(_mm512_mul_ps(e0, e0), _mm512_mul_ps(e1, e1)), _mm512_mul_ps(e2, e2));
            const __m512 cost = _mm512_mul_ps(
                distortion,
                _mm512_div_ps(_mm512_mul_ps(_mm512_maskz_loadu_ps(real, in.bgW + b), fgW), D));
            const __mmask16 identical = _mm512_cmp_ps_mask(D, zero, _CMP_EQ_OQ);
            // The pair moves down each lane's list past every held pair it
            // is strictly cheaper than; the pair it displaces moves on.
            __m512 c = _mm512_mask_blend_ps(real, infinity,
                                            _mm512_mask_blend_ps(identical, cost, prohibitive));
            __m512 a = _mm512_mask_blend_ps(identical, alpha, zero);
            __m512i i = _mm512_add_epi32(laneIndex, _mm512_set1_epi32(f * n + b));
            for (int k = 0; k < K; ++k) {
                const __mmask16 cheaper = _mm512_cmp_ps_mask(c, heldCost[k], _CMP_LT_OQ);
                const __m512 keptCost = heldCost[k], keptAlpha = heldAlpha[k];
                const __m512i keptIndex = heldIndex[k];
                heldCost[k] = _mm512_mask_blend_ps(cheaper, keptCost, c);
                heldAlpha[k] = _mm512_mask_blend_ps(cheaper, keptAlpha, a);
                heldIndex[k] = _mm512_mask_blend_epi32(cheaper, keptIndex, i);
                c = _mm512_mask_blend_ps(cheaper, c, keptCost);
                a = _mm512_mask_blend_ps(cheaper, a, keptAlpha);
                i = _mm512_mask_blend_epi32(cheaper, i, keptIndex);
            }
        }
    }
    // The lanes' lists merged by (cost, index): each lane's list is in that
    // order, so the K cheapest of all, the lower index first on equal costs,
    // are taken one at a time from the heads of the lists. An infinite cost
    // marks an entry no pair reached.
    // The lane orders that pair each lane with the one 8, 4, 2 and 1 away.
    const __m512i across[4] = {
        _mm512_set_epi32(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8),
        _mm512_set_epi32(11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4),
        _mm512_set_epi32(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2),
        _mm512_set_epi32(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)};
    for (int taken = 0; taken < K; ++taken) {
        // Every lane ends holding the smallest cost, then the smallest index
        // among the lanes with that cost.
        __m512 lowest = heldCost[0];
        for (const __m512i order : across)
            lowest = _mm512_maskz_min_ps(0xffff, lowest,
                                         _mm512_maskz_permutexvar_ps(0xffff, order, lowest));
        const __mmask16 atLowest = _mm512_cmp_ps_mask(heldCost[0], lowest, _CMP_EQ_OQ);
        __m512i first = _mm512_mask_blend_epi32(
            atLowest, _mm512_set1_epi32(std::numeric_limits<std::int32_t>::max()), heldIndex[0]);
        for (const __m512i order : across)
            first = _mm512_maskz_min_epi32(0xffff, first,
                                           _mm512_maskz_permutexvar_epi32(0xffff, order, first));
        const __mmask16 lane = _mm512_mask_cmpeq_epi32_mask(atLowest, heldIndex[0], first);
        const int at = std::countr_zero(static_cast<unsigned>(lane));
        alignas(64) float costs[kLanes];
        _mm512_store_ps(costs, heldCost[0]);
        if (costs[at] == std::numeric_limits<float>::infinity()) break;
        alignas(64) std::int32_t indices[kLanes];
        _mm512_store_si512(indices, heldIndex[0]);
        const float lowestCost = costs[at];
        const int index = indices[at];
        alignas(64) float alphas[kLanes];
        _mm512_store_ps(alphas, heldAlpha[0]);
        cheapest.cost[taken] = lowestCost;
        cheapest.alpha[taken] = alphas[at];
        cheapest.index[taken] = index;
        cheapest.found = taken + 1;
        // That lane's list moves up by one.
        for (int k = 0; k + 1 < K; ++k) {
            heldCost[k] = _mm512_mask_blend_ps(lane, heldCost[k], heldCost[k + 1]);
            heldAlpha[k] = _mm512_mask_blend_ps(lane, heldAlpha[k], heldAlpha[k + 1]);
            heldIndex[k] = _mm512_mask_blend_epi32(lane, heldIndex[k], heldIndex[k + 1]);
        }
        heldCost[K - 1] = _mm512_mask_blend_ps(lane, heldCost[K - 1], infinity);
    }
}

// The same for the K of `cheapest`, 1 to 8.
void scoreAndSelectAvx512(const PairInputs& in, CheapestPairs& cheapest) {
    switch (cheapest.K) {
        case 1:
            return scoreAndSelectAvx512<1>(in, cheapest);
        case 2:
            return scoreAndSelectAvx512<2>(in, cheapest);
        case 3:
            return scoreAndSelectAvx512<3>(in, cheapest);
        case 4:
            return scoreAndSelectAvx512<4>(in, cheapest);
        case 5:
            return scoreAndSelectAvx512<5>(in, cheapest);
        case 6:
            return scoreAndSelectAvx512<6>(in, cheapest);
        case 7:
            return scoreAndSelectAvx512<7>(in, cheapest);
        default:
            return scoreAndSelectAvx512<8>(in, cheapest);
    }
}

}  // namespace

VectorKernels vectorKernelsInUse() {
    return kernels;
}

VectorKernels useVectorKernels(VectorKernels wanted) {
    kernels = std::min(wanted, bestSupported());
    allowVectorExp = wanted != VectorKernels::None;
    return kernels;
}

void sortPairsByCost(int* order, const float* cost, int lo, int hi) {
    for (;;) {
        const float pivot = cost[order[(lo + hi) / 2]];
        int i = lo, j = hi;
        do {
            while (cost[order[i]] < pivot && i < hi)
                ++i;
            while (cost[order[j]] > pivot && j > lo)
                --j;
            if (i <= j) {
                const int t = order[i];
                order[i] = order[j];
                order[j] = t;
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) sortPairsByCost(order, cost, lo, j);
        if (i >= hi) return;
        lo = i;
    }
}

void estimatePixel(const std::uint8_t* C, const BoundaryNode* const* fgCandidates,
                   const BoundaryNode* const* bgCandidates, int count, int K, float sigma,
                   SampleScratch& scratch, std::uint8_t& alphaOut, std::uint8_t& confidenceOut,
                   std::uint8_t* colourOut, AlphaQuantisation quantisation) {
    const int n = count;
    if (n < K) {
        alphaOut = 0;
        confidenceOut = 0;
        if (n >= 1)
            for (int k = 0; k < 3; ++k)
                colourOut[k] = fgCandidates[0]->colour[k];
        return;
    }
    float* fgW = scratch.fgWeights.data();
    float* bgW = scratch.bgWeights.data();
    float* pairAlpha = scratch.pairAlpha.data();
    float* pairCost = scratch.pairCost.data();
    int* pairOrder = scratch.pairOrder.data();
    // Background colours and weights as columns padded to whole lane groups,
    // so that the pair loop runs over contiguous arrays without a remainder.
    const int padded = ::padded(n);
    float* bg[3] = {scratch.bgColour[0].data(), scratch.bgColour[1].data(),
                    scratch.bgColour[2].data()};
    if (kernels == VectorKernels::Avx512 && allowVectorExp && vector_exp::available16()) {
        distanceWeightsAvx512(fgCandidates, n, C, fgW, nullptr);
        distanceWeightsAvx512(bgCandidates, n, C, bgW, bg);
        for (int b = n; b < padded; ++b)
            bgW[b] = bgW[n - 1];
    } else {
        distanceWeights(fgCandidates, n, C, fgW);
        distanceWeights(bgCandidates, n, C, bgW);
        for (int b = 0; b < padded; ++b) {
            const int from = b < n ? b : n - 1;
            for (int k = 0; k < 3; ++k)
                bg[k][b] = bgCandidates[from]->colour[k];
            bgW[b] = bgW[from];
        }
    }
    const PairInputs inputs{fgCandidates, fgW, n, C, bg, bgW, padded};
    const int pairs = n * n;
    const int t = static_cast<int>(0.3f * static_cast<float>(n));
    float sumAlpha = 0.0f, sumCost = 0.0f;
    if (K <= t && K <= 8) {
        // Every cost is non-negative here, so the K cheapest in (cost, index)
        // order are the pairs the selection passes pick, in pass order. Once
        // K are held only a cost below the K-th can enter, and that bound only
        // falls: the pairs below it are marked first, branch-free, and only
        // those are offered, in index order.
        CheapestPairs cheapest(K);
        if (kernels == VectorKernels::Avx512) {
            scoreAndSelectAvx512(inputs, cheapest);
        } else {
            scoreRows(inputs, pairAlpha, pairCost);
            selectCheapest(pairAlpha, pairCost, n, padded, cheapest);
        }
        for (int p = 0; p < K; ++p) {
            pairOrder[p] = cheapest.index[p];
            sumAlpha += cheapest.alpha[p];
            sumCost += cheapest.cost[p];
        }
    } else {
        scoreRows(inputs, pairAlpha, pairCost);
        // Rows packed to n pairs each: pair (f, b) at f * n + b. Moving up
        // in ascending order never overwrites a pair still to be moved.
        for (int f = 1; f < n; ++f)
            for (int b = 0; b < n; ++b) {
                pairAlpha[f * n + b] = pairAlpha[f * padded + b];
                pairCost[f * n + b] = pairCost[f * padded + b];
            }
        for (int i = 0; i < pairs; ++i)
            pairOrder[i] = i;
        if (K > t) {
            sortPairsByCost(pairOrder, pairCost, 0, pairs - 1);
            for (int p = 0; p < K; ++p) {
                sumAlpha += pairAlpha[pairOrder[p]];
                sumCost += pairCost[pairOrder[p]];
            }
        } else {
            for (int p = 0; p < K; ++p) {
                int best = -1;
                float bestCost = -1.0f;
                for (int i = 0; i < pairs; ++i) {
                    const float c = pairCost[i];
                    if (bestCost < 0.0f || (c >= 0.0f && c < bestCost)) {
                        best = i;
                        bestCost = c;
                    }
                }
                pairOrder[p] = best;
                sumAlpha += pairAlpha[best];
                sumCost += pairCost[best];
                pairCost[best] = -1.0f;
            }
        }
    }

    const float k = static_cast<float>(K);
    const float scaled = 255.0f * (sumAlpha / k);
    alphaOut = static_cast<std::uint8_t>(quantisation == AlphaQuantisation::Round ? scaled + 0.5f
                                                                                  : scaled);
    confidenceOut = static_cast<std::uint8_t>(255.0f * std::exp(-(sumCost / k) / sigma));
    const std::uint8_t* best = fgCandidates[pairOrder[0] / n]->colour;
    for (int c = 0; c < 3; ++c)
        colourOut[c] = best[c];
}
