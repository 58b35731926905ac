#include "optimizers/ConjugateGradient.h"

#include <algorithm>
#include <vector>

#include "optimizers/Parallel.h"
#include "optimizers/UninitialisedVector.h"

namespace {

// Elements a serial pass runs between two looks for a cancel.
constexpr int kStretch = 1 << 16;

// Runs body(from, to) over [0, n) in ascending stretches of kStretch
// elements, looking for a cancel before each; false when it stopped early.
// Never throws (for either side of runBoth() as well as serial code).
template <typename Body>
bool forEachStretch(int n, const RunControl& control, Body body) {
    for (int from = 0; from < n; from += kStretch) {
        if (control.cancelled()) return false;
        body(from, std::min(n, from + kStretch));
    }
    return true;
}

// r = b - Ax given Ax in q, and a copy of r in d unless d is null, in one
// serial pass; returns r.r summed in ascending order. Each element gets the
// bits a copy, a subtraction and a separate sum would give. Throws
// RunCancelled once the run is cancelled, also when the product in q was cut
// short by it.
double residual(int n, const double* b, const double* q, double* r, double* d,
                const RunControl& control) {
    double sum = 0.0;
    forEachStretch(n, control, [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            r[k] = b[k] - q[k];
            sum += r[k] * r[k];
        }
        if (d) std::copy(r + from, r + to, d + from);
    });
    control.checkpoint();
    return sum;
}

}  // namespace

double conjugateGradient(int n, const implicitMatrix& A, double* x, const double* b, double tol,
                         int* maxIter, const RunControl& control) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Three work vectors: the product A x of a residual recomputation goes
    // into q, whose A d is no longer needed by then. Each is written before
    // it is read; first touching a large one takes a while, so the control
    // is checked after each.
    UninitialisedVector<double> r(size), d(size), q(size);

    A.multiply(x, q.data());
    double delta = residual(n, b, q.data(), r.data(), d.data(), control);

    const int limit = *maxIter == 0 ? 100 : *maxIter;
    double* rp = r.data();
    double* dp = d.data();
    double* qp = q.data();
    int i = 0;
    double beta = 0.0;
    if (delta > tol && limit > 0) {
        do {
            control.advance(i, limit);
            // The new direction shares a pass with the product's own, and
            // d.Ad is summed as the product's blocks finish.
            const double dq = i == 0 ? A.fillMultiplyAndDot(
                                           n, [](int, int) {}, dp, qp)
                                     : A.fillMultiplyAndDot(
                                           n,
                                           [&](int begin, int end) {
                                               for (int k = begin; k < end; ++k)
                                                   dp[k] = dp[k] * beta + rp[k];
                                           },
                                           dp, qp);
            ++i;
            // A large system spends as long on the updates below as on the
            // product: a cancel is seen between the two as well.
            control.checkpoint();
            if (dq == 0.0) break;
            const double alpha = delta / dq;

            // Each element sees the same operations as separate scale-and-add
            // passes, and the sums stay sequential, in ascending order. The
            // residual's norm is summed as the residual is updated, on one
            // thread, while another updates x: the sum's chain of additions
            // hides the update, and no pass reads the residual again.
            const double deltaOld = delta;
            if (i % 64 != 0) {
                // Both passes look for a cancel between stretches of
                // kStretch elements; a cancelled pass stops where it is.
                runBoth(
                    [&] {
                        double sum = 0.0;
                        const bool whole = forEachStretch(n, control, [&](int from, int to) {
                            for (int k = from; k < to; ++k) {
                                rp[k] -= qp[k] * alpha;
                                sum += rp[k] * rp[k];
                            }
                        });
                        if (whole) delta = sum;
                    },
                    [&] {
                        forEachStretch(n, control, [&](int from, int to) {
                            for (int k = from; k < to; ++k)
                                x[k] += dp[k] * alpha;
                        });
                    });
                control.checkpoint();
            } else {
                // Recompute the true residual to shed the recurrence's drift.
                parallelFor(
                    n,
                    [&](int begin, int end) {
                        for (int k = begin; k < end; ++k)
                            x[k] += dp[k] * alpha;
                    },
                    4096);
                control.checkpoint();
                A.multiply(x, qp);
                delta = residual(n, b, qp, rp, nullptr, control);
            }
            if (delta <= tol) break;
            beta = delta / deltaOld;
        } while (i < limit);
    }
    *maxIter = i;
    return delta;
}
