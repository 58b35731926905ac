#include "optimizers/LaplacianOperator.h"

#include <algorithm>
#include <array>

#include <immintrin.h>

#include "optimizers/KernelVariants.h"
#include "optimizers/Parallel.h"
#include "optimizers/TrimapCodes.h"

namespace {

// Unknowns a serial pass of the build handles between two looks for a cancel.
constexpr int kCheckEvery = 1 << 16;

constexpr int L = LaplacianOperator::kLanes;

// Slot j = 5 (dx + 2) + dy + 2 is entry v = j of the pixel itself for
// j <= 12, otherwise entry 24 - j of the neighbour (dx, dy): the row of the
// run (dy + 2, of rows y - 2..y + 2) and the offset from that row's entry 0.
constexpr int slotRow(int j) {
    return j <= 12 ? 2 : j % 5;
}
constexpr int slotShift(int j) {
    return j <= 12 ? j * LaplacianPlanes::kEntryStride
                   : (24 - j) * LaplacianPlanes::kEntryStride + (j / 5 - 2);
}

// A copy keeps its block's slots in two sets of rows: the 13 a pixel owns,
// those whose neighbour comes later in the rows' order (below, or to the
// right in its own row) and the pixel itself, and the 12 whose neighbour
// comes earlier. A run that shares its neighbours' weights has only the
// first set: its weight to an earlier neighbour is one of that neighbour's
// own. kCopyRow[j] is slot j's row in its set, counted on from 13 in the
// second.
constexpr bool ownSlot(int j) {
    const int dx = j / 5 - 2, dy = j % 5 - 2;
    return dy > 0 || (dy == 0 && dx >= 0);
}
constexpr std::array<int, LaplacianOperator::kSlots> kCopyRow = [] {
    std::array<int, LaplacianOperator::kSlots> row{};
    int own = 0, shared = LaplacianOperator::kOwnSlots;
    for (int j = 0; j < LaplacianOperator::kSlots; ++j)
        row[j] = ownSlot(j) ? own++ : shared++;
    return row;
}();

// Slot j's kLanes weights in a copy whose sets of rows start at `own` and
// `earlier`.
template <typename Float>
Float* copyRow(Float* own, Float* earlier, int j) {
    return ownSlot(j) ? own + kCopyRow[j] * L
                      : earlier + (kCopyRow[j] - LaplacianOperator::kOwnSlots) * L;
}

// The same where either set may be missing (null): null when slot j's is.
float* storedRow(float* own, float* earlier, int j) {
    return (ownSlot(j) ? own : earlier) ? copyRow(own, earlier, j) : nullptr;
}

// For earlier-neighbour slot j of a shared run, the first of the two rows
// holding own slot 24 - j of the unknowns k..k + 7: block k / 8's, whose
// next block's row follows kOwnSlots rows later (`owns`: block 0's own rows,
// with a block of zeros before them).
const float* partnerRow(const float* owns, int k, int j) {
    return owns + static_cast<std::ptrdiff_t>(k >> 3) * (LaplacianOperator::kOwnSlots * L) +
           kCopyRow[24 - j] * L;
}

// The build of N consecutive unknowns of one row (N = kLanes, or 1), at
// least two pixels inside the rectangle, whose slots' weights are runs of the
// Laplacian tiles (rows[r]: entry 0 of their columns in image row y + r - 2,
// as for the interior-run product). Each lane sums as the build does one
// unknown: every slot in visiting order into the diagonal, the slots whose
// neighbour is known foreground into the right-hand side. `p0` is the first
// pixel, `dataWeights` the first unknown's (wF, wB) or null; `own` and
// `earlier` its copy's two sets of rows (lane l at + l), each null when not
// stored.
template <int N>
__attribute__((always_inline)) inline void resolveRow(const LaplacianSystem& s,
                                                      const float* const* rows, int p0,
                                                      const float* dataWeights, float* own,
                                                      float* earlier, double* diagonal,
                                                      double* rhs) {
    double sum[N] = {}, b[N];
    for (int l = 0; l < N; ++l)
        b[l] = dataWeights ? static_cast<double>(dataWeights[2 * l]) : 0.0;
    for (int j = 0; j < LaplacianOperator::kSlots; ++j) {
        const float* w = rows[slotRow(j)] + slotShift(j);
        const int q0 = p0 + (j % 5 - 2) * s.width + (j / 5 - 2);
        for (int l = 0; l < N; ++l) {
            sum[l] += w[l];
            const bool knownForeground =
                s.trimap[q0 + l] == TRIMAP_FG && s.unknownIndexOf[q0 + l] < 0;
            b[l] = knownForeground ? b[l] + w[l] : b[l];
        }
        if (float* row = storedRow(own, earlier, j))
            for (int l = 0; l < N; ++l)
                row[l] = w[l];
    }
    for (int l = 0; l < N; ++l) {
        diagonal[l] = dataWeights ? sum[l] + (static_cast<double>(dataWeights[2 * l + 1]) +
                                              static_cast<double>(dataWeights[2 * l]))
                                  : sum[l];
        rhs[l] = b[l];
    }
}

QF_KERNEL_VARIANTS("avx2", "default")
void resolveRun(const LaplacianSystem& s, const float* const* rows, int p0,
                const float* dataWeights, float* own, float* earlier, double* diagonal,
                double* rhs) {
    resolveRow<L>(s, rows, p0, dataWeights, own, earlier, diagonal, rhs);
}

void resolvePixel(const LaplacianSystem& s, const float* const* rows, int p,
                  const float* dataWeights, float* own, float* earlier, double* diagonal,
                  double* rhs) {
    resolveRow<1>(s, rows, p, dataWeights, own, earlier, diagonal, rhs);
}

// For the run of unknowns first..first + kLanes - 1 starting at pixel (x, y):
// whether, for each slot j whose neighbour (dx, dy) = (j / 5 - 2, j % 5 - 2)
// comes earlier, the unknowns among its lanes' neighbours are consecutive
// unknowns, lane l's being unknown bases[kCopyRow[j] - 13] + l with a base
// below `first`. Slot j's weight for a lane is then that neighbour's own
// slot 24 - j; a lane whose neighbour is known or outside multiplies a field
// value of zero, so any finite weight does for it.
bool sharedNeighbourBases(const LaplacianSystem& s, int first, int x, int y, int* bases) {
    for (int j = 0; j < LaplacianOperator::kSlots; ++j) {
        if (ownSlot(j)) continue;
        const int dx = j / 5 - 2, qy = y + j % 5 - 2;
        // When no neighbour is unknown: the block before, or the zeros.
        int base = first - L;
        bool found = false;
        if (qy >= 0) {
            for (int l = 0; l < L; ++l) {
                const int qx = x + dx + l;
                if (qx < 0) continue;
                if (qx >= s.width) break;
                const int k = s.unknownIndexOf[qy * s.width + qx];
                if (k < 0) continue;
                if (!found) {
                    base = k - l;
                    found = true;
                    // (Unknowns listed out of the rows' order share nothing.)
                    if (base >= first) return false;
                } else if (k - l != base) {
                    return false;
                }
            }
        }
        bases[kCopyRow[j] - LaplacianOperator::kOwnSlots] = base;
    }
    return true;
}

}  // namespace

void LaplacianOperator::build(const LaplacianSystem& s, const float* dataWeights,
                              const RunControl& control) {
    m_control = &control;
    m_n = s.n;
    const int w = s.width, h = s.height;
    m_stride = w + 4;
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const int j = (dx + 2) * 5 + (dy + 2);
            m_offsets[j] = dy * m_stride + dx;
        }
    }

    const int blocks = (m_n + kLanes - 1) / kLanes;
    const auto lanes = static_cast<std::size_t>(blocks) * kLanes;
    // Padding lanes point at the first pixel; their weights are 0 and their
    // results are dropped.
    m_positions.assign(lanes, 2 * m_stride + 2);
    for (int i = 0; i < m_n; ++i) {
        if (i % kCheckEvery == 0) control.checkpoint();
        const int p = s.unknownList[i];
        m_positions[i] = (p / w + 2) * m_stride + p % w + 2;
    }
    control.checkpoint();
    m_kind.assign(static_cast<std::size_t>(blocks), kScattered);
    // Copies cost 58 bytes per unknown in a shared run and 106 in other
    // blocks (with the bases): where more than 40 % of the rectangle is
    // unknown, the planes are read instead, to keep the memory down.
    const bool readPlanes = static_cast<double>(m_n) > 0.4 * w * h;
    // Entry 0 of each interior run's columns in its five rows, where the
    // tiles hold them: its build reads its weights from there, and when
    // the planes are read its products too.
    m_rowRuns.assign(static_cast<std::size_t>(blocks) * 5, nullptr);
    m_neighbourBases.clear();
    if (!readPlanes) m_neighbourBases.resize(static_cast<std::size_t>(blocks) * kSharedSlots);
    parallelFor(blocks, [&](int begin, int end) {
        for (int b = begin; b < end; ++b) {
            if ((b - begin) % 4096 == 0 && control.pollInLoop(b - begin, end - begin)) return;
            const int* positions = &m_positions[static_cast<std::size_t>(b) * kLanes];
            bool run = (b + 1) * kLanes <= m_n;
            for (int l = 1; l < kLanes && run; ++l)
                run = positions[l] == positions[0] + l;
            if (!run) continue;
            const int first = s.unknownList[b * kLanes];
            const int x = first % w, y = first / w;
            const bool interior = x >= 2 && x + kLanes - 1 <= w - 3 && y >= 2 && y <= h - 3;
            // Its neighbours' runs, up to two pixels further right, stay in
            // the tiles of its own columns.
            const bool inTiles =
                x % LaplacianPlanes::kTileWidth + kLanes - 1 + 2 < LaplacianPlanes::kTileWidth;
            bool held = interior && inTiles && s.laplacian;
            for (int dy = -2; dy <= 2 && held; ++dy)
                held = s.laplacian->holds(x, y + dy);
            m_kind[b] = held && readPlanes ? kInteriorRun : kRun;
            if (held)
                for (int r = 0; r < 5; ++r)
                    m_rowRuns[static_cast<std::size_t>(b) * 5 + r] =
                        s.laplacian->runAt(0, x, y + r - 2);
            if (!readPlanes &&
                sharedNeighbourBases(s, b * kLanes, x, y,
                                     &m_neighbourBases[static_cast<std::size_t>(b) * kSharedSlots]))
                m_kind[b] = kSharedRun;
        }
    });
    control.checkpoint();
    // The copies, in block order: every block but an interior run has its
    // own rows, and every one of those but a shared run its earlier
    // neighbours' too. Where no interior run exists, a block's copy is its
    // own number, as the shared runs' products take it to be. A block of
    // zeros before the first copy's own rows stands for the lanes of a shared
    // run whose neighbours lie before the first unknown.
    m_copyOf.assign(static_cast<std::size_t>(blocks), -1);
    m_earlierOf.assign(static_cast<std::size_t>(blocks), -1);
    int copied = 0, earlier = 0;
    for (int b = 0; b < blocks; ++b) {
        if (b % (kCheckEvery / kLanes) == 0) control.checkpoint();
        if (m_kind[b] == kInteriorRun) continue;
        m_copyOf[b] = copied++;
        if (m_kind[b] != kSharedRun) m_earlierOf[b] = earlier++;
    }
    // Relative product costs measured on this kind of machine: a block of
    // scattered unknowns about 1.5 times a run.
    m_costBefore.assign(static_cast<std::size_t>(blocks) + 1, 0);
    for (int b = 0; b < blocks; ++b)
        m_costBefore[b + 1] = m_costBefore[b] + (m_kind[b] == kScattered ? 3 : 2);
    control.checkpoint();
    // The copies are written below, by the thread that resolves their block:
    // a run's every row, a block of single unknowns after clearing it (an
    // unknown near the rectangle's edge, and a padding lane, leave slots
    // unwritten that the product reads).
    constexpr std::size_t kOwnBlock = kOwnSlots * kLanes;
    m_own.clear();
    m_own.resize((static_cast<std::size_t>(copied) + 1) * kOwnBlock);
    std::fill_n(m_own.begin(), kOwnBlock, 0.0f);
    m_earlier.clear();
    m_earlier.resize(static_cast<std::size_t>(earlier) * kSharedSlots * kLanes);
    control.checkpoint();
    // Every unknown's diagonal and right-hand side are written below, by the
    // thread that handles it: left uninitialised until then.
    m_diagonal.clear();
    m_diagonal.resize(static_cast<std::size_t>(m_n));
    m_rhs.clear();
    m_rhs.resize(static_cast<std::size_t>(m_n));
    m_field.assign(static_cast<std::size_t>(m_stride) * (h + 4));
    control.checkpoint();

    auto resolveOne = [&](int i) {
        const int p = s.unknownList[i];
        const int px = p % w, py = p / w;
        float* own = ownWeights(i / kLanes);
        float* earlier = earlierWeights(i / kLanes);
        if (own) own += i % kLanes;
        if (earlier) earlier += i % kLanes;
        // At least two pixels inside, with its neighbours' runs in its own
        // tile column: the weights straight from the five rows' runs.
        if (px >= 2 && px <= w - 3 && py >= 2 && py <= h - 3 &&
            px % LaplacianPlanes::kTileWidth + 2 < LaplacianPlanes::kTileWidth) {
            const float* rows[5];
            bool held = true;
            for (int r = 0; r < 5 && held; ++r)
                held = (rows[r] = s.laplacian->runAt(0, px, py + r - 2)) != nullptr;
            if (held) {
                resolvePixel(s, rows, p, dataWeights ? dataWeights + 2 * i : nullptr, own, earlier,
                             &m_diagonal[i], &m_rhs[i]);
                return;
            }
        }
        double sum = 0.0;
        double rhs = dataWeights ? static_cast<double>(dataWeights[2 * i]) : 0.0;
        forEachBlockNeighbour(s, p, [&](int q, int dx, int dy) {
            const float weight = laplacianWeight(*s.laplacian, px, py, dx, dy);
            if (float* row = storedRow(own, earlier, (dx + 2) * 5 + (dy + 2))) *row = weight;
            sum += weight;
            if (s.unknownIndexOf[q] < 0 && s.trimap[q] == TRIMAP_FG) rhs += weight;
        });
        m_diagonal[i] = dataWeights ? sum + (static_cast<double>(dataWeights[2 * i + 1]) +
                                             static_cast<double>(dataWeights[2 * i]))
                                    : sum;
        m_rhs[i] = rhs;
    };
    parallelFor(blocks, [&](int begin, int end) {
        for (int b = begin; b < end; ++b) {
            if ((b - begin) % 512 == 0 && control.pollInLoop(b - begin, end - begin)) return;
            const std::size_t first = static_cast<std::size_t>(b) * kLanes;
            const float* const* rows = &m_rowRuns[static_cast<std::size_t>(b) * 5];
            float* own = ownWeights(b);
            float* earlier = earlierWeights(b);
            if (rows[0]) {
                resolveRun(s, rows, s.unknownList[first],
                           dataWeights ? dataWeights + 2 * first : nullptr, own, earlier,
                           &m_diagonal[first], &m_rhs[first]);
            } else {
                if (own) std::fill_n(own, kOwnSlots * kLanes, 0.0f);
                if (earlier) std::fill_n(earlier, kSharedSlots * kLanes, 0.0f);
                const int last = std::min(static_cast<int>(first) + kLanes, m_n);
                for (int i = static_cast<int>(first); i < last; ++i)
                    resolveOne(i);
            }
        }
    });
    // Only the products of interior runs read the row runs once built.
    if (!readPlanes) m_rowRuns = {};
    control.checkpoint();
}

namespace {

// acc[l] = -(sum over the slots j, in order, of weights(j)[l] * fields(j)[l]):
// eight independent chains, each in the reference order. weights(j) and
// fields(j) give slot j's eight weights and eight field values.
template <typename Weights, typename Fields>
__attribute__((always_inline)) inline void accumulate(Weights weights, Fields fields, double* acc) {
    double a[L] = {};
#pragma GCC unroll 25
    for (int j = 0; j < LaplacianOperator::kSlots; ++j) {
        const auto w = weights(j);
        const auto f = fields(j);
        for (int l = 0; l < L; ++l)
            a[l] -= static_cast<double>(w[l]) * f[l];
    }
    for (int l = 0; l < L; ++l)
        acc[l] = a[l];
}

// A copy ([slot's row][lane], in the sets of rows `own` and `earlier`); the
// field gathered at each lane's position.
QF_KERNEL_VARIANTS("avx2", "default")
void accumulateBlockPortable(const float* own, const float* earlier, const int* positions,
                             const int* offsets, const double* field, double* acc) {
    accumulate([&](int j) { return copyRow(own, earlier, j); },
               [&](int j) {
                   std::array<double, L> f;
                   for (int l = 0; l < L; ++l)
                       f[l] = field[positions[l] + offsets[j]];
                   return f;
               },
               acc);
}

// The same with AVX-512 gathers, which fetch the scattered field values
// faster than separate loads: each lane's chain is the portable one.
__attribute__((target("avx512f"))) void accumulateBlockAvx512(const float* own,
                                                              const float* earlier,
                                                              const int* positions,
                                                              const int* offsets,
                                                              const double* field, double* acc) {
    const __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions));
    __m512d a = _mm512_setzero_pd();
#pragma GCC unroll 25
    for (int j = 0; j < LaplacianOperator::kSlots; ++j) {
        const __m256i index = _mm256_add_epi32(base, _mm256_set1_epi32(offsets[j]));
        // (The masked forms with a zero source: all lanes are taken.)
        const __m512d f = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, index, field, 8);
        const __m512d w = _mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xff,
                                               _mm256_loadu_ps(copyRow(own, earlier, j)));
        a = _mm512_sub_pd(a, _mm512_mul_pd(w, f));
    }
    _mm512_storeu_pd(acc, a);
}

// A copy; eight horizontally consecutive pixels from padded index `base`, so
// every slot's field values are one contiguous run.
QF_KERNEL_VARIANTS("avx512f", "avx2", "default")
void accumulateRun(const float* own, const float* earlier, int base, const int* offsets,
                   const double* field, double* acc) {
    accumulate([&](int j) { return copyRow(own, earlier, j); },
               [&](int j) { return field + base + offsets[j]; }, acc);
}

// An interior run of eight consecutive pixels: slot j's weights are the
// eight floats from rows[slotRow(j)] + slotShift(j) of the Laplacian tiles,
// rows[r] being entry 0 of the run's columns in image row y + r - 2.
QF_KERNEL_VARIANTS("avx512f", "avx2", "default")
void accumulateInteriorRun(const float* const* rows, int base, const int* offsets,
                           const double* field, double* acc) {
    accumulate([&](int j) { return rows[slotRow(j)] + slotShift(j); },
               [&](int j) { return field + base + offsets[j]; }, acc);
}

// A run that shares its neighbours' weights: its own slots from its rows
// `own`; slot j of an earlier neighbour is own slot 24 - j of the unknowns
// k + l, k = bases[kCopyRow[j] - 13], which lie in the own rows of blocks
// k / 8 and k / 8 + 1 (partnerRow()). Each lane's chain is the one of the
// run's full copy.
QF_KERNEL_VARIANTS("avx2", "default")
void accumulateSharedRunPortable(const float* owns, const float* own, const int* bases, int base,
                                 const int* offsets, const double* field, double* acc) {
    accumulate(
        [&](int j) {
            std::array<float, L> w;
            if (ownSlot(j)) {
                std::copy_n(own + kCopyRow[j] * L, L, w.begin());
            } else {
                const int k = bases[kCopyRow[j] - LaplacianOperator::kOwnSlots];
                const int shift = k & (L - 1);
                const float* lo = partnerRow(owns, k, j);
                const float* hi = lo + LaplacianOperator::kOwnSlots * L;
                for (int l = 0; l < L; ++l)
                    w[l] = shift + l < L ? lo[shift + l] : hi[shift + l - L];
            }
            return w;
        },
        [&](int j) { return field + base + offsets[j]; }, acc);
}

// The same with the lanes of the two blocks' rows joined by one permutation.
__attribute__((target("avx512f,avx512vl"))) void accumulateSharedRunAvx512(
    const float* owns, const float* own, const int* bases, int base, const int* offsets,
    const double* field, double* acc) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m512d a = _mm512_setzero_pd();
#pragma GCC unroll 25
    for (int j = 0; j < LaplacianOperator::kSlots; ++j) {
        __m256 w;
        if (ownSlot(j)) {
            w = _mm256_loadu_ps(own + kCopyRow[j] * L);
        } else {
            const int k = bases[kCopyRow[j] - LaplacianOperator::kOwnSlots];
            const float* lo = partnerRow(owns, k, j);
            w = _mm256_permutex2var_ps(_mm256_loadu_ps(lo),
                                       _mm256_add_epi32(lanes, _mm256_set1_epi32(k & (L - 1))),
                                       _mm256_loadu_ps(lo + LaplacianOperator::kOwnSlots * L));
        }
        const __m512d f = _mm512_loadu_pd(field + base + offsets[j]);
        // (The masked form with a zero source: all lanes are taken.)
        a = _mm512_sub_pd(a, _mm512_mul_pd(_mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xff, w), f));
    }
    _mm512_storeu_pd(acc, a);
}

bool avx512Supported() {
    static const bool supported =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return supported;
}

bool useAvx512 = avx512Supported();

void accumulateBlock(const float* own, const float* earlier, const int* positions,
                     const int* offsets, const double* field, double* acc) {
    if (useAvx512)
        accumulateBlockAvx512(own, earlier, positions, offsets, field, acc);
    else
        accumulateBlockPortable(own, earlier, positions, offsets, field, acc);
}

void accumulateSharedRun(const float* owns, const float* own, const int* bases, int base,
                         const int* offsets, const double* field, double* acc) {
    if (useAvx512)
        accumulateSharedRunAvx512(owns, own, bases, base, offsets, field, acc);
    else
        accumulateSharedRunPortable(owns, own, bases, base, offsets, field, acc);
}

}  // namespace

int LaplacianOperator::sharedRuns() const {
    return static_cast<int>(std::count(m_kind.begin(), m_kind.end(), kSharedRun));
}

bool LaplacianOperator::useAvx512Kernels(bool enabled) {
    useAvx512 = enabled && avx512Supported();
    return useAvx512;
}

void LaplacianOperator::multiply(const double* in, double* out) const {
    scatter([](int, int) {}, in);
    const int blocks = (m_n + kLanes - 1) / kLanes;
    // Blocks of scattered unknowns (gathers) cost more than runs: each
    // thread takes an equal share of the cost.
    parallelForBalanced(blocks, m_costBefore.data(),
                        [&](int begin, int end) { multiplyBlocks(begin, end, in, out); });
}

double LaplacianOperator::fillMultiplyAndDot(RangeFunction fill, const double* in,
                                             double* out) const {
    scatter(fill, in);
    const int blocks = (m_n + kLanes - 1) / kLanes;
    double sum = 0.0;
    parallelForBalancedConsumingInOrder(
        blocks, m_costBefore.data(),
        [&](int begin, int end) { multiplyBlocks(begin, end, in, out); },
        [&](int begin, int end) {
            const int last = std::min(end * kLanes, m_n);
            for (int i = begin * kLanes; i < last; ++i)
                sum += in[i] * out[i];
        });
    return sum;
}

void LaplacianOperator::scatter(RangeFunction fill, const double* in) const {
    double* field = m_field.data();
    // Every unknown has its own position: the scatter splits freely.
    parallelFor(
        m_n,
        [&](int begin, int end) {
            if (m_control->cancelled()) return;
            fill(begin, end);
            for (int i = begin; i < end; ++i)
                field[m_positions[i]] = in[i];
        },
        8192);
}

void LaplacianOperator::multiplyBlocks(int begin, int end, const double* in, double* out) const {
    if (m_control->cancelled()) return;
    const double* field = m_field.data();
    for (int b = begin; b < end; ++b) {
        double acc[kLanes];
        const int* positions = &m_positions[static_cast<std::size_t>(b) * kLanes];
        switch (m_kind[b]) {
            case kInteriorRun:
                accumulateInteriorRun(&m_rowRuns[static_cast<std::size_t>(b) * 5], positions[0],
                                      m_offsets, field, acc);
                break;
            case kSharedRun:
                accumulateSharedRun(&m_own[kOwnSlots * kLanes], ownWeights(b),
                                    &m_neighbourBases[static_cast<std::size_t>(b) * kSharedSlots],
                                    positions[0], m_offsets, field, acc);
                break;
            case kRun:
                accumulateRun(ownWeights(b), earlierWeights(b), positions[0], m_offsets, field,
                              acc);
                break;
            case kScattered:
                accumulateBlock(ownWeights(b), earlierWeights(b), positions, m_offsets, field, acc);
                break;
        }
        const int first = b * kLanes, last = std::min(first + kLanes, m_n);
        for (int i = first; i < last; ++i)
            out[i] = m_diagonal[i] * in[i] + acc[i - first];
    }
}
