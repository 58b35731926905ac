#include "optimizers/LaplacianSystem.h"

#include <algorithm>

void laplacianMultiply(const LaplacianSystem& s, const float* dataWeights, const double* in,
                       double* out) {
    const int w = s.width;
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        const int px = p % w, py = p / w;
        const int xa = std::max(px - 2, 0), xb = std::min(px + 2, w - 1);
        const int ya = std::max(py - 2, 0), yb = std::min(py + 2, s.height - 1);
        double acc = 0.0, sum = 0.0;
        for (int x = xa; x <= xb; ++x) {
            for (int y = ya; y <= yb; ++y) {
                const double weight = laplacianWeight(s.rows, p, x - px, y - py, w);
                sum += weight;
                const int k = s.unknownIndexOf[y * w + x];
                if (k >= 0) acc -= weight * in[k];
            }
        }
        double diagonal = sum;
        if (dataWeights)
            diagonal = sum + (static_cast<double>(dataWeights[2 * i + 1]) +
                              static_cast<double>(dataWeights[2 * i]));
        out[i] = diagonal * in[i] + acc;
    }
}

void laplacianRightHandSide(const LaplacianSystem& s, const float* dataWeights, double* b) {
    const int w = s.width;
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        const int px = p % w, py = p / w;
        const int xa = std::max(px - 2, 0), xb = std::min(px + 2, w - 1);
        const int ya = std::max(py - 2, 0), yb = std::min(py + 2, s.height - 1);
        double value = dataWeights ? static_cast<double>(dataWeights[2 * i]) : 0.0;
        for (int x = xa; x <= xb; ++x) {
            for (int y = ya; y <= yb; ++y) {
                const int q = y * w + x;
                if (s.unknownIndexOf[q] < 0 && s.trimap[q] == 255)
                    value += laplacianWeight(s.rows, p, x - px, y - py, w);
            }
        }
        b[i] = value;
    }
}
