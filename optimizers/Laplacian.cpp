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

// The pair weights of every window of a window row, pair-major.
template <bool kFromBytes>
__attribute__((always_inline)) inline void windowRowWeightsBody(const WindowRowInput& in,
                                                                float* weights) {
    const int windows = in.width - 2;
    for (int first = 0; first < windows; first += kBlock)
        windowBlockWeights<kFromBytes>(in, first, std::min(kBlock, windows - first), weights,
                                       static_cast<std::size_t>(windows));
}

// One clone set per input kind: clang clones plain functions only, not
// function templates.
QF_KERNEL_VARIANTS("avx512f", "avx2", "default") void windowRowWeightsFromBytes(
    const WindowRowInput& in, float* weights) {
    windowRowWeightsBody<true>(in, weights);
}

QF_KERNEL_VARIANTS("avx512f", "avx2", "default") void windowRowWeightsFromValues(
    const WindowRowInput& in, float* weights) {
    windowRowWeightsBody<false>(in, weights);
}

template <bool kFromBytes>
void windowRowWeights(const WindowRowInput& in, float* weights) {
    if constexpr (kFromBytes)
        windowRowWeightsFromBytes(in, weights);
    else
        windowRowWeightsFromValues(in, weights);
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
// are the same whichever thread computes which rows.
template <bool kFromBytes, typename LoadRows>
void computeRows(int width, int height, double epsilon, LaplacianPlanes& planes,
                 LoadRows loadRows, const RunControl& control) {
    if (width <= 2 || height <= 2) {
        planes = LaplacianPlanes(std::max(width, 0), std::max(height, 0));
        planes.setEpsilon(epsilon);
        return;
    }
    // Each row's entries are cleared by the thread that sums into them, just
    // before it does: no separate pass over the planes.
    planes = LaplacianPlanes(width, height, LaplacianPlanes::Uncleared{});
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

    // Per thread: the input rows of a window row and three window rows of
    // weights, allocated before the threads start (an allocation failure
    // inside them could not be reported).
    const std::size_t windows = static_cast<std::size_t>(width - 2);
    struct ThreadState {
        WindowRowInput input;
        std::array<std::vector<float>, 3> cache;
    };
    std::vector<ThreadState> states(static_cast<std::size_t>(parallelThreads()));
    for (auto& state : states) {
        state.input.width = width;
        state.input.regularisation = epsilon / 9;
        state.input.values.resize(9 * static_cast<std::size_t>(width));
        if (kFromBytes) state.input.bytes.resize(9 * static_cast<std::size_t>(width));
        for (auto& c : state.cache)
            c.resize(windows * kPairs);
    }
    parallelFor(
        height,
        [&](int firstRow, int endRow) {
            ThreadState& state = states[static_cast<std::size_t>(parallelThreadIndex())];
            int cachedRow[3] = {-1, -1, -1};
            for (int y = firstRow; y < endRow; ++y) {
                if (control.pollInLoop(y - firstRow, endRow - firstRow)) return;
                const std::size_t rowStart = static_cast<std::size_t>(y) * width;
                for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
                    std::fill_n(&planes.at(v, rowStart), width, 0.0f);
                for (int cy = std::max(y - 1, 1); cy <= std::min(y + 1, height - 2); ++cy) {
                    const int slot = cy % 3;
                    if (cachedRow[slot] != cy) {
                        loadRows(cy, state.input);
                        windowRowWeights<kFromBytes>(state.input, state.cache[slot].data());
                        cachedRow[slot] = cy;
                    }
                    const float* weights = state.cache[slot].data();
                    for (int k : pairsLandingInRow[y - (cy - 1)]) {
                        const float* w = weights + k * windows;
                        float* out = &planes.at(targets[k].entry, rowStart) + targets[k].dx;
                        for (std::size_t i = 0; i < windows; ++i)
                            out[i] += w[i];
                    }
                }
            }
        },
        8);
    control.checkpoint();
}

}  // namespace

LaplacianPlanes computeLaplacian(const std::uint8_t* colour, int width, int height,
                                 const RunControl& control, double epsilon) {
    // Each byte's channel value: float(byte / 255.0).
    float value[256];
    for (int b = 0; b < 256; ++b)
        value[b] = static_cast<float>(b / 255.0);
    LaplacianPlanes planes;
    computeRows<false>(
        width, height, epsilon, planes,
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
        width, height, epsilon, planes,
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
