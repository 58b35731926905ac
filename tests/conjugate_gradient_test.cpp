/*
 * Tests the conjugate-gradient solver and the vector helpers it is built on, feeding it matrices
 * that implement implicitMatrix's multiply. DenseMatrix counts its products, so a test can check
 * how many the solver asks for. CancellingMatrix sets a shared cancel flag from a chosen product
 * on and then returns NaN, as a cancelled operator would. The iteration count goes in as a limit
 * and comes back as the number of iterations done, with 0 meaning 100 and a negative limit meaning
 * none. The returned residual is the squared norm of b − Ax.
 */
#include "optimizers/ConjugateGradient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "optimizers/VectorOps.h"

namespace {

// A dense matrix behind the operator interface, counting its products.
class DenseMatrix : public implicitMatrix {
  public:
    // m_a is row-major: the entry in row i, column j is at i * n + j.
    DenseMatrix(int n, std::vector<double> a) : m_n(n), m_a(std::move(a)) {}
    void multiply(const double* in, double* out) const override {
        ++products;
        for (int i = 0; i < m_n; ++i) {
            out[i] = 0;
            for (int j = 0; j < m_n; ++j)
                out[i] += m_a[i * m_n + j] * in[j];
        }
    }
    // Mutable so the const multiply can count; tests read it after a solve.
    mutable int products = 0;

  private:
    int m_n;
    std::vector<double> m_a;
};

// A well-conditioned SPD matrix: tridiagonal with 4 on the diagonal.
DenseMatrix tridiagonal(int n) {
    // Each row has 4 on the diagonal against at most two −1 entries, so the matrix is symmetric
    // and strictly diagonally dominant, hence positive definite and well conditioned.
    std::vector<double> a(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
        a[i * n + i] = 4;
        if (i > 0) a[i * n + i - 1] = -1;
        if (i + 1 < n) a[i * n + i + 1] = -1;
    }
    return DenseMatrix(n, a);
}

TEST(VectorOps, GiveHandComputedResultsAndTouchNothingForEmptyCounts) {
    std::vector<double> x = {5, 7, 9};
    const std::vector<double> y = {4, 5, 6};
    EXPECT_EQ(vecDot(3, x.data(), y.data()), 109.0);  // 20 + 35 + 54
    EXPECT_EQ(vecSquaredNorm(3, y.data()), 77.0);     // 16 + 25 + 36
    vecSub(3, x.data(), y.data());
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
    std::vector<double> copy(3, 0.0);
    vecCopy(3, copy.data(), x.data());
    EXPECT_EQ(copy, x);

    // Counts below 1 read and write nothing: null vectors are never touched.
    for (const int empty : {0, -1}) {
        EXPECT_EQ(vecDot(empty, nullptr, nullptr), 0.0);
        EXPECT_EQ(vecSquaredNorm(empty, nullptr), 0.0);
        vecSub(empty, nullptr, nullptr);
        vecCopy(empty, nullptr, nullptr);
    }
}

TEST(ConjugateGradient, SolvesSmallSpdSystems) {
    // For [[4,1],[1,3]] x = [1,2] the determinant is 11, so x = [(3·1 − 1·2)/11, (4·2 − 1·1)/11] =
    // [1/11, 7/11]. In exact arithmetic CG on a 2×2 SPD system needs at most 2 steps; the limit of
    // 3 leaves room for rounding.
    const DenseMatrix a(2, {4, 1, 1, 3});
    std::vector<double> x = {0, 0};
    const std::vector<double> b = {1, 2};
    int iterations = 0;
    // The tolerance is compared with the same squared residual norm that is returned, so the
    // result must be at most 1e-20.
    const double residual = conjugateGradient(2, a, x.data(), b.data(), 1e-20, &iterations);
    EXPECT_NEAR(x[0], 1.0 / 11, 1e-12);
    EXPECT_NEAR(x[1], 7.0 / 11, 1e-12);
    EXPECT_LE(iterations, 3);
    EXPECT_LE(residual, 1e-20);

    const DenseMatrix t = tridiagonal(20);
    std::vector<double> truth(20), rhs(20), guess(20, 0.0);
    for (int i = 0; i < 20; ++i)
        truth[i] = std::sin(i);
    // The right-hand side is built from a known solution, so the solve can be checked against it
    // entry by entry.
    t.multiply(truth.data(), rhs.data());
    iterations = 0;
    conjugateGradient(20, t, guess.data(), rhs.data(), 1e-24, &iterations);
    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR(guess[i], truth[i], 1e-10);
}

TEST(ConjugateGradient, StopsAtTheLimitWithZeroMeaning100AndNegativeMeaningNone) {
    const DenseMatrix t = tridiagonal(200);
    const std::vector<double> b(200, 1.0);
    struct Case {
        int given, expected;
    };
    for (const Case c : {Case{3, 3}, Case{0, 100}, Case{-2, 0}}) {
        std::vector<double> x(200, 0.0);
        int iterations = c.given;
        // No squared norm is below −1, so every run goes to its limit and the count returned is
        // the limit as the solver reads it.
        conjugateGradient(200, t, x.data(), b.data(), -1.0, &iterations);  // never converges
        EXPECT_EQ(iterations, c.expected) << c.given;
    }
}

TEST(ConjugateGradient, ReturnsAtOnceWhenTheGuessIsGoodEnough) {
    const DenseMatrix a(2, {2, 0, 0, 2});
    std::vector<double> x = {1, 1};
    const std::vector<double> b = {2, 2.001};
    int iterations = 50;
    // x = [1,1] gives Ax = [2,2] and a residual of [0, 0.001], whose squared norm 1e-6 is under
    // 1e-5. The solver therefore returns after only the starting product, doing no iteration and
    // leaving x unchanged.
    const double residual = conjugateGradient(2, a, x.data(), b.data(), 1e-5, &iterations);
    EXPECT_EQ(iterations, 0);
    EXPECT_NEAR(residual, 1e-6, 1e-15);
    EXPECT_EQ(x, (std::vector<double>{1, 1}));
    EXPECT_EQ(a.products, 1);

    const DenseMatrix empty(0, {});
    int none = 7;
    // With n = 0 nothing is read or written, so null vectors are allowed; the count still comes
    // back as 0.
    EXPECT_EQ(conjugateGradient(0, empty, nullptr, nullptr, 0.0, &none), 0.0);
    EXPECT_EQ(none, 0);
}

TEST(ConjugateGradient, ZeroCurvatureStopsAndCounts) {
    const DenseMatrix zero(2, {0, 0, 0, 0});
    std::vector<double> x = {0, 0};
    const std::vector<double> b = {1, 1};
    int iterations = 10;
    // With A = 0 the starting residual is b, squared norm 1 + 1 = 2. The first iteration finds
    // zero curvature (p·Ap = 0) and stops, counted as one iteration, before any update to x.
    EXPECT_EQ(conjugateGradient(2, zero, x.data(), b.data(), 0.0, &iterations), 2.0);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(x, (std::vector<double>{0, 0}));
}

TEST(ConjugateGradient, RecomputesTheResidualEvery64thIteration) {
    const DenseMatrix t = tridiagonal(300);
    std::vector<double> b(300);
    for (int i = 0; i < 300; ++i)
        b[i] = std::cos(i * 0.37);
    std::vector<double> x(300, 0.0);
    int iterations = 130;
    // 130 iterations pass iterations 64 and 128, where the residual is recomputed from b − Ax at
    // the cost of one more product each.
    conjugateGradient(300, t, x.data(), b.data(), -1.0, &iterations);
    // One product to start, one per iteration, one more in iterations 64 and 128.
    EXPECT_EQ(t.products, 1 + 130 + 2);
}

// A matrix whose products stop part way once the run is cancelled, as the
// Laplacian operator's do: from its `cancelAt`-th product on it sets the
// cancel flag and leaves NaN in `out`.
class CancellingMatrix : public implicitMatrix {
  public:
    // m_cancel is a reference, so the atomic must outlive the matrix, as it does in the test loop.
    CancellingMatrix(int n, int cancelAt, std::atomic<bool>& cancel)
        : m_inner(tridiagonal(n)), m_n(n), m_cancelAt(cancelAt), m_cancel(cancel) {}
    void multiply(const double* in, double* out) const override {
        // The count is raised before it is compared, so cancelAt 1 cuts the very first product.
        if (++m_products >= m_cancelAt) m_cancel = true;
        if (m_cancel) {
            std::fill(out, out + m_n, std::nan(""));
            return;
        }
        m_inner.multiply(in, out);
    }

  private:
    DenseMatrix m_inner;
    int m_n;
    int m_cancelAt;
    std::atomic<bool>& m_cancel;
    mutable int m_products = 0;
};

TEST(ConjugateGradient, AProductCutShortByACancelEndsTheRun) {
    // The starting product, the first iteration's and the recomputed
    // residual's of iteration 64, the last one allowed.
    for (const int cancelAt : {1, 2, 66}) {
        std::atomic<bool> cancel{false};
        const RunControl control(nullptr, &cancel);
        const CancellingMatrix a(300, cancelAt, cancel);
        std::vector<double> b(300, 1.0), x(300, 0.0);
        // With 64 iterations the run makes 1 + 64 + 1 = 66 products, so cancelAt 66 cuts its last.
        int iterations = 64;
        // The control holds the same flag the matrix sets. Whichever product is cut, the solver
        // must throw RunCancelled.
        EXPECT_THROW(conjugateGradient(300, a, x.data(), b.data(), -1.0, &iterations, control),
                     RunCancelled)
            << cancelAt;
    }
}

}  // namespace
