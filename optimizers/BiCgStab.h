#pragma once

#include "optimizers/ImplicitMatrix.h"
#include "optimizers/RunControl.h"

// Stabilised bi-conjugate gradients (BiCGSTAB), right-preconditioned by a
// diagonal, on A X = B for a general, non-symmetric A and `columns`
// right-hand sides solved together: X and B hold n rows of `columns` values
// (row-major), and A.multiply() applies the matrix to every column of such a
// block at once. Each column runs its own iteration and stops on its own.
//   x:              initial guess on entry, solution on return (in place).
//   inverseDiagonal: n * columns factors (M^-1), or null for none.
//   tolerance:      a column stops once |b - A x| <= tolerance * |b| (its
//                   recurred residual; Euclidean norms); b = 0 gives x = 0.
//   maxIter:        on entry the iteration limit; on return the iterations
//                   run by the slowest column.
// Returns the largest final relative residual over the columns. A column
// that breaks down (a zero inner product) stops where it is. Sums run in
// ascending row order on one thread, so the result is the same bits for any
// number of threads. Reports each iteration to `control` and throws
// RunCancelled there once the run is cancelled.
double biCgStab(int n, int columns, const implicitMatrix& A, double* x, const double* b,
                const double* inverseDiagonal, double tolerance, int* maxIter,
                const RunControl& control = RunControl::none());
