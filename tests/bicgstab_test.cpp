/*
 * Checks biCgStab against a banded non-symmetric matrix whose product is known. Each right-hand
 * side is built as A times a chosen solution, so the solver must recover that solution from a
 * fixed starting guess. The solve helper sets the guess, a limit of 2000 iterations and an
 * optional inverse-diagonal preconditioner. The tests then vary the number of columns, the
 * iteration limit, the starting point and the thread count. The iteration count goes in as a limit
 * and comes back as the number of iterations used.
 */
#include "optimizers/BiCgStab.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "optimizers/Parallel.h"
#include "optimizers/ThreadPool.h"

namespace {

// A banded non-symmetric matrix (row i couples to i - 1, i + 1 and i + 7
// with different weights) applied to every column of a row-major block.
class BandedMatrix : public implicitMatrix {
  public:
    BandedMatrix(int n, int columns, unsigned seed) : m_n(n), m_columns(columns) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> weight(0.1, 1.0);
        for (int i = 0; i < n; ++i) {
            m_lower.push_back(weight(rng));
            m_upper.push_back(weight(rng));
            m_far.push_back(weight(rng) * 0.5);
            // The diagonal lies in [2.8, 4.6), while the three off-diagonal weights of a row sum
            // to less than 1 + 1 + 0.5 = 2.5. Every row is therefore strictly diagonally dominant
            // for any seed.
            m_diagonal.push_back(2.6 + weight(rng) * 2.0);
        }
    }
    void multiply(const double* in, double* out) const override {
        parallelFor(m_n, [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                for (int c = 0; c < m_columns; ++c) {
                    // The block is row-major: entry (row, c) sits at row * m_columns + c, so the
                    // same banded matrix acts on each column separately.
                    auto at = [&](int row) { return in[static_cast<std::size_t>(row) * m_columns + c]; };
                    double sum = m_diagonal[i] * at(i);
                    if (i > 0) sum -= m_lower[i] * at(i - 1);
                    if (i + 1 < m_n) sum += m_upper[i] * at(i + 1);
                    if (i + 7 < m_n) sum -= m_far[i] * at(i + 7);
                    out[static_cast<std::size_t>(i) * m_columns + c] = sum;
                }
        }, 256);
    }
    double diagonal(int i) const { return m_diagonal[i]; }

  private:
    int m_n, m_columns;
    std::vector<double> m_lower, m_upper, m_far, m_diagonal;
};

struct Solved {
    std::vector<double> x;
    double residual;
    int iterations;
};

Solved solve(const BandedMatrix& a, int n, int columns, const std::vector<double>& b,
             bool precondition, double tolerance = 1e-10) {
    // Every unknown starts at 0.25 rather than zero, so even a column whose solution is zero needs
    // iterations. The 2000 is the limit handed to biCgStab, which overwrites it with the count
    // actually used.
    Solved s{std::vector<double>(b.size(), 0.25), 0.0, 2000};
    std::vector<double> inverse(b.size());
    for (std::size_t k = 0; k < b.size(); ++k)
        inverse[k] = 1.0 / a.diagonal(static_cast<int>(k / columns));
    s.residual = biCgStab(n, columns, a, s.x.data(), b.data(),
                          precondition ? inverse.data() : nullptr, tolerance, &s.iterations);
    return s;
}

TEST(BiCgStab, SolvesNonSymmetricSystemsColumnByColumn) {
    const int n = 500, columns = 3;
    const BandedMatrix a(n, columns, 7);
    std::mt19937 rng(3);
    std::vector<double> truth(n * columns), b(truth.size());
    for (auto& t : truth)
        t = static_cast<double>(rng() % 1000) / 1000.0;
    // The third column's right-hand side is zero: its solution is zero.
    for (int i = 0; i < n; ++i)
        truth[i * columns + 2] = 0.0;
    a.multiply(truth.data(), b.data());
    for (const bool precondition : {false, true}) {
        SCOPED_TRACE(precondition ? "preconditioned" : "plain");
        const Solved s = solve(a, n, columns, b, precondition);
        EXPECT_LE(s.residual, 1e-10);
        EXPECT_GT(s.iterations, 0);
        EXPECT_LT(s.iterations, 2000);
        for (std::size_t k = 0; k < truth.size(); ++k)
            ASSERT_NEAR(s.x[k], truth[k], 1e-7) << k;
    }
}

TEST(BiCgStab, StopsAtTheLimitAndLeavesSolvedSystemsAlone) {
    const int n = 300;
    const BandedMatrix a(n, 1, 11);
    std::vector<double> truth(n, 0.5), b(n);
    a.multiply(truth.data(), b.data());
    std::vector<double> x(n, 0.0);
    // From a zero guess, 2 iterations cannot reach 1e-12. The returned residual stays above the
    // tolerance, and the count reports both iterations used.
    int iterations = 2;
    const double residual = biCgStab(n, 1, a, x.data(), b.data(), nullptr, 1e-12, &iterations);
    EXPECT_EQ(iterations, 2);
    EXPECT_GT(residual, 1e-12);
    // The exact solution as the guess: no iteration runs.
    iterations = 50;
    EXPECT_EQ(biCgStab(n, 1, a, truth.data(), b.data(), nullptr, 1e-6, &iterations), 0.0);
    EXPECT_EQ(iterations, 0);
    // Here truth serves as x, so this confirms an exact guess is left untouched.
    EXPECT_EQ(truth[17], 0.5);
}

// The sums are taken in fixed blocks, whatever the number of threads: the
// same bits for 1, 2 and 3 threads.
TEST(BiCgStab, GivesTheSameBitsForAnyNumberOfThreads) {
    const int n = 20000, columns = 3;
    const BandedMatrix a(n, columns, 5);
    std::mt19937 rng(9);
    std::vector<double> b(static_cast<std::size_t>(n) * columns);
    for (auto& v : b)
        v = static_cast<double>(rng() % 1000) / 100.0;
    std::vector<Solved> runs;
    for (const int threads : {1, 2, 3}) {
        setParallelThreads(threads);
        runs.push_back(solve(a, n, columns, b, true, 1e-9));
    }
    // Resets the thread setting so the 3-thread choice does not carry into later tests.
    setParallelThreads(0);
    for (std::size_t r = 1; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r].iterations, runs[0].iterations);
        // memcmp rather than a tolerance, because the fixed summation blocks must give identical
        // bits. Any change in how the sums are split across threads would show up here.
        EXPECT_EQ(std::memcmp(runs[r].x.data(), runs[0].x.data(), b.size() * sizeof(double)), 0)
            << r + 1 << " threads";
    }
}

}  // namespace
