/*
 * Default fold: fills in in parallel ranges of 4096, then multiplies, then takes vecDot of in and
 * out.
 */
#include "optimizers/ImplicitMatrix.h"

#include "optimizers/Parallel.h"
#include "optimizers/VectorOps.h"

double implicitMatrix::fillMultiplyAndDot(int n, RangeFunction fill, const double* in,
                                          double* out) const {
    parallelFor(
        n, [&](int begin, int end) { fill(begin, end); }, 4096);
    multiply(in, out);
    return vecDot(n, in, out);
}
