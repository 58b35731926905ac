#pragma once

// Matrix-free linear operator: a system matrix known only through its product
// with a vector. Every optimizer derives from it and is solved by
// conjugateGradient().
class implicitMatrix {
  public:
    // Writes out = A * in for the operator's fixed dimension n. Every one of
    // the n entries of out is written; in and out never overlap.
    virtual void multiply(const double* in, double* out) const = 0;
    virtual ~implicitMatrix() = default;

  protected:
    implicitMatrix() = default;
    implicitMatrix(const implicitMatrix&) = default;
    implicitMatrix& operator=(const implicitMatrix&) = default;
};
