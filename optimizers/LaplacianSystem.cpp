/*
 * Computes the system product and the right-hand side one unknown at a time, visiting each pixel's
 * block in forEachBlockNeighbour()'s order.
 */
#include "optimizers/LaplacianSystem.h"

void laplacianMultiply(const LaplacianSystem& s, const float* dataWeights, const double* in,
                       double* out) {
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        double acc = 0.0, sum = 0.0;
        forEachBlockNeighbour(s, p, [&](int q, int dx, int dy) {
            const double weight = laplacianWeight(*s.laplacian, p, dx, dy);
            sum += weight;
            const int k = s.unknownIndexOf[q];
            // Known and outside neighbours still add their weight to the diagonal sum, but only
            // unknowns add to the off-diagonal part.
            if (k >= 0) acc -= weight * in[k];
        });
        double diagonal = sum;
        // wB (entry 2i+1) and wF (entry 2i) are added together before being added to the block
        // sum.
        if (dataWeights)
            diagonal = sum + (static_cast<double>(dataWeights[2 * i + 1]) +
                              static_cast<double>(dataWeights[2 * i]));
        out[i] = diagonal * in[i] + acc;
    }
}

void laplacianRightHandSide(const LaplacianSystem& s, const float* dataWeights, double* b) {
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        double value = dataWeights ? static_cast<double>(dataWeights[2 * i]) : 0.0;
        forEachBlockNeighbour(s, p, [&](int q, int dx, int dy) {
            // Only known-foreground neighbours add to b.
            if (s.unknownIndexOf[q] < 0 && s.trimap[q] == 255)
                value += laplacianWeight(*s.laplacian, p, dx, dy);
        });
        b[i] = value;
    }
}
