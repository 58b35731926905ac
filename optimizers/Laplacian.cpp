#include "optimizers/Laplacian.h"

#include <algorithm>
#include <array>
#include <functional>

#include "optimizers/Parallel.h"

namespace {

constexpr double kRegularisation = 1.1111111111111112e-06;  // 1e-5 / 9
constexpr int kWindowPixels = 9;

// t = da' M, the first half of the window affinity; it depends on one pixel
// only, so a window computes it once per pixel.
inline void projectDeviation(const double da[3], const double M[9], double t[3]) {
    for (int i = 0; i < 3; ++i)
        t[i] = da[0] * M[0 * 3 + i] + da[1] * M[1 * 3 + i] + da[2] * M[2 * 3 + i];
}

// float(float(1 + t db) / 9).
inline float affinityOfProjection(const double t[3], const double db[3]) {
    const double s = db[0] * t[0] + db[1] * t[1] + db[2] * t[2];
    const float one = static_cast<float>(s + 1.0);
    return static_cast<float>(one / 9.0);
}

// Statistics of one window: deviations of its nine pixels from the mean and
// the regularised inverse covariance.
struct WindowStats {
    double dev[kWindowPixels][3];
    double inv[9];
};

// Regularises the covariance S (row-major 3x3, upper triangle and diagonal
// used) and stores its inverse.
void invertCovariance(double S[3][3], double M[9]) {
    S[0][0] += kRegularisation;
    S[1][1] += kRegularisation;
    S[2][2] += kRegularisation;
    const double s00 = S[0][0], s11 = S[1][1], s22 = S[2][2];
    const double s01 = S[0][1], s02 = S[0][2], s12 = S[1][2];
    double det =
        s00 * s11 * s22 - s00 * s12 * s12 - s01 * s01 * s22 + 2 * s01 * s02 * s12 - s02 * s02 * s11;
    if (det == 0.0) det = 1.0;
    M[0] = (s11 * s22 - s12 * s12) / det;
    M[1] = -(s01 * s22 - s02 * s12) / det;
    M[2] = (s01 * s12 - s02 * s11) / det;
    M[3] = M[1];
    M[4] = (s00 * s22 - s02 * s02) / det;
    M[5] = -(s00 * s12 - s01 * s02) / det;
    M[6] = M[2];
    M[7] = M[5];
    M[8] = (s00 * s11 - s01 * s01) / det;
}

// Window statistics from channel values c (in double) and the covariance
// product term prod(a, k, l) for window pixel a.
template <typename Prod>
void windowStats(const double c[kWindowPixels][3], Prod prod, WindowStats& ws) {
    double mean[3];
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int a = 0; a < kWindowPixels; ++a)
            sum += c[a][k];
        mean[k] = sum / kWindowPixels;
    }
    for (int a = 0; a < kWindowPixels; ++a)
        for (int k = 0; k < 3; ++k)
            ws.dev[a][k] = c[a][k] - mean[k];
    double S[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            double sum = 0.0;
            for (int a = 0; a < kWindowPixels; ++a)
                sum += prod(a, k, l) - mean[k] * mean[l];
            S[k][l] = sum / kWindowPixels;
        }
    }
    invertCovariance(S, ws.inv);
}

constexpr int kPairs = 45;  // unordered pairs of a window's pixels, each with itself included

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

// The 45 pair weights of every window of one window row.
void windowRowWeights(int cy, int width, const std::function<void(int, int, WindowStats&)>& fill,
                      float* weights) {
    WindowStats ws;
    for (int cx = 1; cx <= width - 2; ++cx) {
        fill(cx, cy, ws);
        float* out = weights + static_cast<std::size_t>(cx - 1) * kPairs;
        double projected[kWindowPixels][3];
        for (int a = 0; a < kWindowPixels; ++a)
            projectDeviation(ws.dev[a], ws.inv, projected[a]);
        int k = 0;
        for (int a = 0; a < kWindowPixels; ++a)
            for (int b = a; b < kWindowPixels; ++b)
                out[k++] = affinityOfProjection(projected[a], ws.dev[b]);
    }
}

// Each image row gathers, from the (up to) three window rows that cover it,
// the weights that land in it, window rows ascending and windows left to
// right: for every entry that is the order of the row-major window scan, so
// the float sums are the same whichever thread computes which rows.
void computeRows(int width, int height, LaplacianPlanes& planes,
                 const std::function<void(int, int, WindowStats&)>& fill) {
    planes = LaplacianPlanes(std::max(width, 0), std::max(height, 0));
    if (width <= 2 || height <= 2) return;
    const auto& targets = pairTargets();
    std::array<std::vector<int>, 3> pairsLandingInRow;  // by dy from the window's top row
    for (int k = 0; k < kPairs; ++k)
        pairsLandingInRow[targets[k].dy].push_back(k);

    // Three window rows of weights per thread, allocated before the threads
    // start (an allocation failure inside them could not be reported).
    const std::size_t rowFloats = static_cast<std::size_t>(width - 2) * kPairs;
    std::vector<std::array<std::vector<float>, 3>> caches(
        static_cast<std::size_t>(omp_get_max_threads()));
    for (auto& threadCaches : caches)
        for (auto& c : threadCaches)
            c.resize(rowFloats);
    parallelFor(
        height,
        [&](int firstRow, int endRow) {
            auto& cache = caches[static_cast<std::size_t>(omp_get_thread_num())];
            int cachedRow[3] = {-1, -1, -1};
            for (int y = firstRow; y < endRow; ++y) {
                const std::size_t rowStart = static_cast<std::size_t>(y) * width;
                for (int cy = std::max(y - 1, 1); cy <= std::min(y + 1, height - 2); ++cy) {
                    const int slot = cy % 3;
                    if (cachedRow[slot] != cy) {
                        windowRowWeights(cy, width, fill, cache[slot].data());
                        cachedRow[slot] = cy;
                    }
                    const float* weights = cache[slot].data();
                    const std::vector<int>& landing = pairsLandingInRow[y - (cy - 1)];
                    for (int cx = 1; cx <= width - 2; ++cx) {
                        const float* w = weights + static_cast<std::size_t>(cx - 1) * kPairs;
                        const std::size_t left = rowStart + (cx - 1);
                        for (int k : landing)
                            planes.at(targets[k].entry, left + targets[k].dx) += w[k];
                    }
                }
            }
        },
        8);
}

}  // namespace

float windowAffinity(const double da[3], const double db[3], const double M[9]) {
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = da[0] * M[0 * 3 + i] + da[1] * M[1 * 3 + i] + da[2] * M[2 * 3 + i];
    const double s = db[0] * t[0] + db[1] * t[1] + db[2] * t[2];
    const float one = static_cast<float>(s + 1.0);
    return static_cast<float>(one / 9.0);
}

LaplacianPlanes computeLaplacian(const float* colour, int width, int height) {
    LaplacianPlanes planes;
    computeRows(width, height, planes, [&](int cx, int cy, WindowStats& ws) {
        double c[kWindowPixels][3];
        for (int a = 0; a < kWindowPixels; ++a) {
            const float* px =
                colour + (static_cast<std::size_t>(cy - 1 + a / 3) * width + (cx - 1 + a % 3)) * 3;
            for (int k = 0; k < 3; ++k)
                c[a][k] = px[k];
        }
        windowStats(
            c, [&](int a, int k, int l) { return c[a][k] * c[a][l]; }, ws);
    });
    return planes;
}

LaplacianPlanes computeLaplacianFromBytes(const std::uint8_t* colour, int width, int height) {
    LaplacianPlanes planes;
    computeRows(width, height, planes, [&](int cx, int cy, WindowStats& ws) {
        double c[kWindowPixels][3];
        int bytes[kWindowPixels][3];
        for (int a = 0; a < kWindowPixels; ++a) {
            const std::uint8_t* px =
                colour + (static_cast<std::size_t>(cy - 1 + a / 3) * width + (cx - 1 + a % 3)) * 3;
            for (int k = 0; k < 3; ++k) {
                bytes[a][k] = px[k];
                c[a][k] = px[k] / 255.0;
            }
        }
        windowStats(
            c, [&](int a, int k, int l) { return (bytes[a][k] * bytes[a][l]) / 65025.0; }, ws);
    });
    return planes;
}
