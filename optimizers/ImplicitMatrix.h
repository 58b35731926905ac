#pragma once

#include "optimizers/RangeFunction.h"

// Matrix-free linear operator: a system matrix known only through its product
// with a vector. Every optimizer derives from it and is solved by
// conjugateGradient().
class implicitMatrix {
  public:
    // Writes out = A * in for the operator's fixed dimension n. Every one of
    // the n entries of out is written; in and out never overlap.
    virtual void multiply(const double* in, double* out) const = 0;

    // Calls fill(begin, end) over ranges covering [0, n), which must write
    // in[begin, end) and touch no other entry of in, then writes
    // out = A * in and returns the dot product of in and out summed in
    // ascending order (sum += in[i] * out[i]): the same as the three in
    // turn, in fewer passes where the operator can fold the filling into its
    // own and take the sum while its product is still running.
    virtual double fillMultiplyAndDot(int n, RangeFunction fill, const double* in,
                                      double* out) const;
    virtual ~implicitMatrix() = default;

  protected:
    implicitMatrix() = default;
    implicitMatrix(const implicitMatrix&) = default;
    implicitMatrix& operator=(const implicitMatrix&) = default;
};
