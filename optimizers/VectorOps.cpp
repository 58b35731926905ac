/*
 * Plain single-threaded loops over n doubles; each sum adds one term at a time into a single
 * double.
 */
#include "optimizers/VectorOps.h"

#include <cstring>

void vecSub(int n, double* x, const double* y) {
    for (int i = 0; i < n; ++i)
        x[i] -= y[i];
}

double vecDot(int n, const double* x, const double* y) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * y[i];
    return sum;
}

double vecSquaredNorm(int n, const double* x) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return sum;
}

void vecCopy(int n, double* dst, const double* src) {
    // The guard keeps a negative n from turning into a huge size_t byte count for memcpy.
    if (n > 0) std::memcpy(dst, src, sizeof(double) * static_cast<std::size_t>(n));
}
