#include "optimizers/ConjugateGradient.h"

#include <vector>

#include "optimizers/VectorOps.h"

double conjugateGradient(int n, const implicitMatrix& A, double* x, const double* b, double tol,
                         int* maxIter) {
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::vector<double> r(size), d(size), q(size), t(size);

    vecCopy(n, r.data(), b);
    A.multiply(x, t.data());
    vecSub(n, r.data(), t.data());
    double delta = vecSquaredNorm(n, r.data());
    vecCopy(n, d.data(), r.data());

    const int limit = *maxIter == 0 ? 100 : *maxIter;
    int i = 0;
    if (delta > tol && limit > 0) {
        do {
            ++i;
            A.multiply(d.data(), q.data());
            const double dq = vecDot(n, d.data(), q.data());
            if (dq == 0.0) break;
            const double alpha = delta / dq;

            vecCopy(n, t.data(), d.data());
            vecScale(n, t.data(), alpha);
            vecAdd(n, x, t.data());

            if (i % 64 != 0) {
                vecCopy(n, t.data(), q.data());
                vecScale(n, t.data(), alpha);
                vecSub(n, r.data(), t.data());
            } else {
                // Recompute the true residual to shed the recurrence's drift.
                vecCopy(n, r.data(), b);
                A.multiply(x, t.data());
                vecSub(n, r.data(), t.data());
            }

            const double deltaOld = delta;
            delta = vecSquaredNorm(n, r.data());
            if (delta <= tol) break;

            const double beta = delta / deltaOld;
            vecScale(n, d.data(), beta);
            vecAdd(n, d.data(), r.data());
        } while (i < limit);
    }
    *maxIter = i;
    return delta;
}
