#include "optimizers/Laplacian.h"

#include <algorithm>
#include <array>
#include <vector>

#include "optimizers/KernelVariants.h"
#include "optimizers/Parallel.h"

namespace {

constexpr int kWindowPixels = 9;

// The window rows are computed in blocks of windows, every quantity held as
// one array across the block, so that each step is an element-wise loop the
// compiler vectorises; each window still sees exactly the operations, in the
// order, of computing it alone.
constexpr int kBlock = 32;
constexpr int kPairs = 45;  // unordered pairs of a window's pixels, each with itself included

// Channel values, in double, of the three image rows a window row covers:
// value[r][k][x] is channel k of pixel x of row r (top to bottom). For byte
// images also the bytes, whose exact products form the covariance.
struct WindowRowInput {
    std::vector<double> values;       // 3 rows x 3 channels x width
    std::vector<std::int32_t> bytes;  // the same layout, byte images only
    int width = 0;
    double regularisation = 0.0;  // added to the covariance's diagonal: epsilon / 9
    const double* value(int r, int k) const {
        return &values[(3 * r + k) * static_cast<std::size_t>(width)];
    }
    const std::int32_t* byte(int r, int k) const {
        return &bytes[(3 * r + k) * static_cast<std::size_t>(width)];
    }
};

// The upper triangle of a symmetric 3x3 matrix: (0,0) (0,1) (0,2) (1,1) (1,2) (2,2).
constexpr int kUpper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};

// The 45 pair weights of windows first..first+count-1 of one window row into
// weights[k * stride + window], k = 0..44 numbering the pairs a = 0..8,
// b = a..8. Window i covers pixels i..i+2 of the three rows.
template <bool kFromBytes>
__attribute__((always_inline)) inline void windowBlockWeights(const WindowRowInput& in, int first,
                                                              int count, float* weights,
                                                              std::size_t stride) {
    double c[9][3][kBlock];
    for (int a = 0; a < 9; ++a)
        for (int k = 0; k < 3; ++k) {
            const double* row = in.value(a / 3, k) + first + a % 3;
            for (int j = 0; j < count; ++j)
                c[a][k][j] = row[j];
        }
    double mean[3][kBlock];
    for (int k = 0; k < 3; ++k) {
        double* sum = mean[k];
        for (int j = 0; j < count; ++j)
            sum[j] = 0.0;
        for (int a = 0; a < 9; ++a)
            for (int j = 0; j < count; ++j)
                sum[j] += c[a][k][j];
        for (int j = 0; j < count; ++j)
            sum[j] = sum[j] / 9;
    }
    // Covariance (upper triangle) of the window, regularised on the diagonal.
    double S[6][kBlock];
    for (int e = 0; e < 6; ++e) {
        const int k = kUpper[e][0], l = kUpper[e][1];
        double* sum = S[e];
        for (int j = 0; j < count; ++j)
            sum[j] = 0.0;
        for (int a = 0; a < 9; ++a) {
            if constexpr (kFromBytes) {
                const std::int32_t* bk = in.byte(a / 3, k) + first + a % 3;
                const std::int32_t* bl = in.byte(a / 3, l) + first + a % 3;
                for (int j = 0; j < count; ++j)
                    sum[j] += (bk[j] * bl[j]) / 65025.0 - mean[k][j] * mean[l][j];
            } else {
                for (int j = 0; j < count; ++j)
                    sum[j] += c[a][k][j] * c[a][l][j] - mean[k][j] * mean[l][j];
            }
        }
        for (int j = 0; j < count; ++j)
            sum[j] = sum[j] / 9;
        if (k == l)
            for (int j = 0; j < count; ++j)
                sum[j] += in.regularisation;
    }
    // Its inverse, upper triangle in the same order.
    double M[6][kBlock];
    for (int j = 0; j < count; ++j) {
        const double s00 = S[0][j], s01 = S[1][j], s02 = S[2][j];
        const double s11 = S[3][j], s12 = S[4][j], s22 = S[5][j];
        double det = s00 * s11 * s22 - s00 * s12 * s12 - s01 * s01 * s22 + 2 * s01 * s02 * s12 -
                     s02 * s02 * s11;
        det = det == 0.0 ? 1.0 : det;
        M[0][j] = (s11 * s22 - s12 * s12) / det;
        M[1][j] = -(s01 * s22 - s02 * s12) / det;
        M[2][j] = (s01 * s12 - s02 * s11) / det;
        M[3][j] = (s00 * s22 - s02 * s02) / det;
        M[4][j] = -(s00 * s12 - s01 * s02) / det;
        M[5][j] = (s00 * s11 - s01 * s01) / det;
    }
    // Deviations from the mean (in place) and their projections t = d' M.
    for (int a = 0; a < 9; ++a)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < count; ++j)
                c[a][k][j] -= mean[k][j];
    constexpr int kColumn[3][3] = {
        {0, 1, 2}, {1, 3, 4}, {2, 4, 5}};  // M[r][i] in M's upper triangle
    double t[9][3][kBlock];
    for (int a = 0; a < 9; ++a)
        for (int i = 0; i < 3; ++i) {
            const double* m0 = M[kColumn[0][i]];
            const double* m1 = M[kColumn[1][i]];
            const double* m2 = M[kColumn[2][i]];
            for (int j = 0; j < count; ++j)
                t[a][i][j] = c[a][0][j] * m0[j] + c[a][1][j] * m1[j] + c[a][2][j] * m2[j];
        }
    // float(float(1 + t db) / 9): the float division by 9 rounds exactly as
    // dividing in double and rounding to float would.
    int k = 0;
    for (int a = 0; a < 9; ++a)
        for (int b = a; b < 9; ++b, ++k) {
            float* out = weights + k * stride + first;
            for (int j = 0; j < count; ++j) {
                const double s =
                    c[b][0][j] * t[a][0][j] + c[b][1][j] * t[a][1][j] + c[b][2][j] * t[a][2][j];
                out[j] = static_cast<float>(s + 1.0) / 9.0f;
            }
        }
}

// The pair weights of windows first..last-1 of a window row, pair-major
// (pair k of window i at weights[k * (width - 2) + i]).
template <bool kFromBytes>
__attribute__((always_inline)) inline void windowRowWeightsBody(const WindowRowInput& in, int first,
                                                                int last, float* weights) {
    const auto stride = static_cast<std::size_t>(in.width - 2);
    for (int from = first; from < last; from += kBlock)
        windowBlockWeights<kFromBytes>(in, from, std::min(kBlock, last - from), weights, stride);
}

// One clone set per input kind: clang clones plain functions only, not
// function templates.
QF_KERNEL_VARIANTS("avx512f", "avx2", "default")
void windowRowWeightsFromBytes(const WindowRowInput& in, int first, int last, float* weights) {
    windowRowWeightsBody<true>(in, first, last, weights);
}

QF_KERNEL_VARIANTS("avx512f", "avx2", "default")
void windowRowWeightsFromValues(const WindowRowInput& in, int first, int last, float* weights) {
    windowRowWeightsBody<false>(in, first, last, weights);
}

template <bool kFromBytes>
void windowRowWeights(const WindowRowInput& in, int first, int last, float* weights) {
    if constexpr (kFromBytes)
        windowRowWeightsFromBytes(in, first, last, weights);
    else
        windowRowWeightsFromValues(in, first, last, weights);
}

// Where the weight of window pair k lands: the pixel that
// stores the pair's offset, at (dx, dy) from the window's top-left pixel, and
// the entry v in it. Pairs are numbered in the order a = 0..8, b = a..8.
struct PairTarget {
    int dx, dy, entry;
};

const std::array<PairTarget, kPairs>& pairTargets() {
    static const std::array<PairTarget, kPairs> targets = [] {
        std::array<PairTarget, kPairs> t{};
        int k = 0;
        for (int a = 0; a < kWindowPixels; ++a)
            for (int b = a; b < kWindowPixels; ++b, ++k) {
                const int v = 5 * (b % 3 - a % 3) + (b / 3 - a / 3) + 12;
                t[k] = v <= 12 ? PairTarget{a % 3, a / 3, v} : PairTarget{b % 3, b / 3, 24 - v};
            }
        return t;
    }();
    return targets;
}

// Each image row gathers, from the (up to) three window rows that cover it,
// the weights that land in it, window rows ascending. Within a window row a
// window adds at most one weight to an entry of a pixel, and an entry of a
// pixel receives from windows further left through pairs lying further right
// in them: adding pair by pair, by descending dx for each entry, keeps every
// entry's sum in the order of the row-major window scan. So the float sums
// are the same whichever thread computes which rows, and whichever tiles are
// held: only the windows that reach a held tile are computed, and only the
// rows of held tiles are summed.
template <bool kFromBytes, typename LoadRows>
void computeRows(int width, int height, double epsilon, const LaplacianPlanes::TileSelection& tiles,
                 LaplacianPlanes& planes, LoadRows loadRows, const RunControl& control) {
    if (width <= 2 || height <= 2) {
        planes = LaplacianPlanes(std::max(width, 0), std::max(height, 0), tiles);
        planes.setEpsilon(epsilon);
        return;
    }
    // Each held tile row is written, every entry, by the thread that sums
    // it: no separate clearing pass over the planes.
    planes = LaplacianPlanes(width, height, tiles, LaplacianPlanes::Uncleared{});
    planes.setEpsilon(epsilon);
    const auto& targets = pairTargets();
    std::array<std::vector<int>, 3> pairsLandingInRow;  // by dy from the window's top row
    for (int k = 0; k < kPairs; ++k)
        pairsLandingInRow[targets[k].dy].push_back(k);
    for (auto& landing : pairsLandingInRow)
        std::stable_sort(landing.begin(), landing.end(), [&](int p, int q) {
            return targets[p].entry != targets[q].entry ? targets[p].entry < targets[q].entry
                                                        : targets[p].dx > targets[q].dx;
        });

    constexpr int TW = LaplacianPlanes::kTileWidth, TH = LaplacianPlanes::kTileHeight;
    const int tilesX = planes.tilesX();
    // Per image row: the held tile columns of its tile row.
    auto held = [&](int y, int tx) { return planes.holds(tx * TW, y); };
    // The windows (by left pixel, 0..width-3) whose weights reach the held
    // tiles of rows y0..y1, as ascending, disjoint ranges.
    auto windowRanges = [&](int y0, int y1, std::vector<std::pair<int, int>>& ranges) {
        ranges.clear();
        for (int tx = 0; tx < tilesX; ++tx) {
            bool wanted = false;
            for (int y = y0; y <= y1 && !wanted; ++y)
                wanted = held(y, tx);
            if (!wanted) continue;
            const int first = std::max(tx * TW - 2, 0);
            const int last = std::min(tx * TW + TW, width - 2);
            if (first >= last) continue;
            if (!ranges.empty() && ranges.back().second >= first)
                ranges.back().second = std::max(ranges.back().second, last);
            else
                ranges.emplace_back(first, last);
        }
    };

    // Per thread: the input rows of a window row, three window rows of
    // weights and one row of entries, allocated before the threads start (an
    // allocation failure inside them could not be reported).
    const std::size_t windows = static_cast<std::size_t>(width - 2);
    struct ThreadState {
        WindowRowInput input;
        std::array<std::vector<float>, 3> cache;
        std::vector<float> row;  // entry-major: kEntries x width
        std::vector<std::pair<int, int>> ranges;
    };
    std::vector<ThreadState> states(static_cast<std::size_t>(parallelThreads()));
    for (auto& state : states) {
        state.input.width = width;
        state.input.regularisation = epsilon / 9;
        state.input.values.resize(9 * static_cast<std::size_t>(width));
        if (kFromBytes) state.input.bytes.resize(9 * static_cast<std::size_t>(width));
        for (auto& c : state.cache)
            c.resize(windows * kPairs);
        state.row.assign(static_cast<std::size_t>(LaplacianPlanes::kEntries) * width, 0.0f);
    }
    parallelFor(
        height,
        [&](int firstRow, int endRow) {
            ThreadState& state = states[static_cast<std::size_t>(parallelThreadIndex())];
            int cachedRow[3] = {-1, -1, -1};
            for (int y = firstRow; y < endRow; ++y) {
                if (control.pollInLoop(y - firstRow, endRow - firstRow)) return;
                bool anyHeld = false;
                for (int tx = 0; tx < tilesX && !anyHeld; ++tx)
                    anyHeld = held(y, tx);
                if (!anyHeld) continue;
                for (int tx = 0; tx < tilesX; ++tx) {
                    if (!held(y, tx)) continue;
                    const int x1 = std::min(tx * TW + TW, width);
                    for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
                        std::fill(&state.row[static_cast<std::size_t>(v) * width + tx * TW],
                                  &state.row[static_cast<std::size_t>(v) * width + x1], 0.0f);
                }
                for (int cy = std::max(y - 1, 1); cy <= std::min(y + 1, height - 2); ++cy) {
                    // Window row cy reaches image rows cy - 1..cy + 1: its
                    // weights are computed once for all the tiles of those.
                    windowRanges(cy - 1, cy + 1, state.ranges);
                    const int slot = cy % 3;
                    if (cachedRow[slot] != cy) {
                        loadRows(cy, state.input);
                        for (const auto& [first, last] : state.ranges)
                            windowRowWeights<kFromBytes>(state.input, first, last,
                                                         state.cache[slot].data());
                        cachedRow[slot] = cy;
                    }
                    const float* weights = state.cache[slot].data();
                    for (int k : pairsLandingInRow[y - (cy - 1)]) {
                        const float* w = weights + k * windows;
                        float* out =
                            &state.row[static_cast<std::size_t>(targets[k].entry) * width] +
                            targets[k].dx;
                        for (const auto& [first, last] : state.ranges)
                            for (int i = first; i < last; ++i)
                                out[i] += w[i];
                    }
                }
                for (int tx = 0; tx < tilesX; ++tx) {
                    if (!held(y, tx)) continue;
                    const int count = std::min(TW, width - tx * TW);
                    for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
                        std::copy_n(&state.row[static_cast<std::size_t>(v) * width + tx * TW],
                                    count, planes.runAt(v, tx * TW, y));
                }
            }
        },
        TH / 2);
    control.checkpoint();
}

}  // namespace

LaplacianPlanes computeLaplacian(const std::uint8_t* colour, int width, int height,
                                 const RunControl& control, double epsilon,
                                 const LaplacianPlanes::TileSelection* tiles) {
    // Each byte's channel value: float(byte / 255.0).
    float value[256];
    for (int b = 0; b < 256; ++b)
        value[b] = static_cast<float>(b / 255.0);
    LaplacianPlanes planes;
    computeRows<false>(
        width, height, epsilon, tiles ? *tiles : LaplacianPlanes::allTiles(width, height), planes,
        [&](int cy, WindowRowInput& in) {
            for (int r = 0; r < 3; ++r) {
                const std::uint8_t* row = colour + static_cast<std::size_t>(cy - 1 + r) * width * 3;
                for (int k = 0; k < 3; ++k) {
                    double* out = &in.values[(3 * r + k) * static_cast<std::size_t>(width)];
                    for (int x = 0; x < width; ++x)
                        out[x] = value[row[3 * x + k]];
                }
            }
        },
        control);
    return planes;
}

LaplacianPlanes computeLaplacianFromBytes(const std::uint8_t* colour, int width, int height,
                                          double epsilon) {
    LaplacianPlanes planes;
    computeRows<true>(
        width, height, epsilon, LaplacianPlanes::allTiles(width, height), planes,
        [&](int cy, WindowRowInput& in) {
            for (int r = 0; r < 3; ++r) {
                const std::uint8_t* row = colour + static_cast<std::size_t>(cy - 1 + r) * width * 3;
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = (3 * r + k) * static_cast<std::size_t>(width);
                    for (int x = 0; x < width; ++x) {
                        in.bytes[at + x] = row[3 * x + k];
                        in.values[at + x] = row[3 * x + k] / 255.0;
                    }
                }
            }
        },
        RunControl::none());
    return planes;
}
