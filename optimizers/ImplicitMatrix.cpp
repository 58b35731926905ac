#include "optimizers/ImplicitMatrix.h"

#include "optimizers/Parallel.h"

void implicitMatrix::fillAndMultiply(int n, RangeFunction fill, const double* in, double* out) const {
    parallelFor(n, [&](int begin, int end) { fill(begin, end); }, 4096);
    multiply(in, out);
}
