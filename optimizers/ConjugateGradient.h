#pragma once

#include "optimizers/ImplicitMatrix.h"
#include "optimizers/RunControl.h"

// Unpreconditioned conjugate gradients on A x = b, with the true residual
// recomputed every 64th iteration.
//   x:       initial guess on entry, solution on return (updated in place).
//   tol:     absolute threshold on the squared residual norm r.r.
//   maxIter: on entry the iteration limit (0 means 100, negative means none);
//            on return the number of iterations begun.
// Returns the last computed r.r (the initial one when no iteration ran).
// Stops quietly at the limit or on a zero curvature d.Ad. Each iteration
// reports its number to `control` as a step of the limit, and throws
// RunCancelled there once the run is cancelled.
double conjugateGradient(int n, const implicitMatrix& A, double* x, const double* b, double tol,
                         int* maxIter, const RunControl& control = RunControl::none());
