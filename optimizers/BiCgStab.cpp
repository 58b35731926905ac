/*
 * Solves A X = B with BiCGSTAB for up to four right-hand sides held interleaved in one row-major
 * block, each column keeping its own scalars and stopping on its own. Every vector update and
 * inner product goes through pass(), which walks the rows in fixed blocks in parallel and adds the
 * block sums in block order, so results are identical for any thread count. A.multiply() always
 * runs on the whole block, including stopped columns, while pass() touches only the active ones.
 * The preconditioner is applied on the right: the search directions are scaled before the
 * multiply, and x is advanced along the scaled directions.
 */
#include "optimizers/BiCgStab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "optimizers/Parallel.h"
#include "optimizers/UninitialisedVector.h"

namespace {

// Size of the fixed per-column arrays; biCgStab() clamps columns to this, so any further columns
// are neither read nor written.
constexpr int kMaxColumns = 4;
// Rows per block of a pass's sums: each block is summed in ascending order
// by one thread, and the blocks' sums are added in block order, so the
// totals do not depend on the number of threads.
constexpr int kBlockRows = 2048;

using Sums = std::array<double, kMaxColumns>;
using Active = std::array<bool, kMaxColumns>;

// One pass over the rows: f(k, c, sums) for every entry k of the active
// columns c, where f may add to sums[j][c] (S sums per column). Returns the
// totals.
template <int S, typename F>
std::array<Sums, S> pass(int n, int columns, const Active& active, F f) {
    // Rounds up: n = 5000 gives 3 blocks of 2048, 2048 and 904 rows.
    const int blocks = (n + kBlockRows - 1) / kBlockRows;
    // When every column is active, the loop without the per-entry test is taken.
    const bool allActive = std::all_of(active.begin(), active.begin() + columns, [](bool a) { return a; });
    std::vector<std::array<Sums, S>> partial(static_cast<std::size_t>(blocks));
    parallelForDynamic(
        blocks,
        [&](int first, int last) {
            for (int block = first; block < last; ++block) {
                std::array<Sums, S> sums{};
                // Blocks are counted in rows but indexed in entries: block 1 with 3 columns starts
                // at entry 6144.
                const std::size_t begin = static_cast<std::size_t>(block) * kBlockRows * columns;
                const std::size_t end =
                    static_cast<std::size_t>(std::min(n, (block + 1) * kBlockRows)) * columns;
                if (allActive) {
                    for (std::size_t k = begin; k < end; k += columns)
                        for (int c = 0; c < columns; ++c)
                            f(k + c, c, sums);
                } else {
                    for (std::size_t k = begin; k < end; k += columns)
                        for (int c = 0; c < columns; ++c)
                            if (active[c]) f(k + c, c, sums);
                }
                // Each block writes only its own slot, so threads share no running sums.
                partial[static_cast<std::size_t>(block)] = sums;
            }
        },
        1);
    std::array<Sums, S> totals{};
    // Adding the partials in block order rather than finishing order keeps the totals bitwise
    // reproducible.
    for (const auto& sums : partial)
        for (int j = 0; j < S; ++j)
            for (int c = 0; c < columns; ++c)
                totals[j][c] += sums[j][c];
    return totals;
}

}  // namespace

double biCgStab(int n, int columns, const implicitMatrix& A, double* x, const double* b,
                const double* inverseDiagonal, double tolerance, int* maxIter,
                const RunControl& control) {
    // The limit is read before *maxIter is reset, so an empty problem reports 0 iterations and
    // residual 0.
    const int limit = *maxIter;
    *maxIter = 0;
    if (n <= 0 || columns <= 0) return 0.0;
    columns = std::min(columns, kMaxColumns);
    const std::size_t size = static_cast<std::size_t>(n) * columns;
    UninitialisedVector<double> r(size), shadow(size), p(size), v(size), s(size), t(size),
        pHat(size), sHat(size);
    auto scale = [inverseDiagonal](std::size_t k, double value) {
        return inverseDiagonal ? inverseDiagonal[k] * value : value;
    };

    Active all{};
    for (int c = 0; c < columns; ++c)
        all[c] = true;
    const Sums bNorm = pass<1>(n, columns, all, [&](std::size_t k, int c, auto& sums) {
        sums[0][c] += b[k] * b[k];
    })[0];
    Active active{}, zero{};
    for (int c = 0; c < columns; ++c) {
        // A column with b = 0 never iterates; its x is zeroed here and its residual stays 0.
        active[c] = bNorm[c] > 0.0;
        zero[c] = !active[c];
    }
    pass<0>(n, columns, zero, [&](std::size_t k, int, auto&) { x[k] = 0.0; });

    // v is only scratch for A x here; the next pass reads it and then zeroes it for the iteration.
    A.multiply(x, v.data());
    // r = b - A x; the shadow residual is the first r; p and v start at 0.
    const auto first = pass<1>(n, columns, all, [&](std::size_t k, int c, auto& sums) {
        r[k] = b[k] - v[k];
        shadow[k] = r[k];
        p[k] = v[k] = 0.0;
        sums[0][c] += r[k] * r[k];
    });
    Sums residual{}, rho{}, alpha{}, omega{}, beta{};
    Sums rhoNew = first[0];  // shadow . r
    for (int c = 0; c < columns; ++c) {
        rho[c] = alpha[c] = omega[c] = 1.0;
        if (!active[c]) continue;
        // Residual is relative to |b|; a column already within tolerance never enters the loop.
        residual[c] = std::sqrt(first[0][c]) / std::sqrt(bNorm[c]);
        active[c] = residual[c] > tolerance;
    }

    auto anyActive = [&] { return std::any_of(active.begin(), active.end(), [](bool a) { return a; }); };
    int i = 0;
    while (anyActive() && i < limit) {
        // Called before each iteration; this is where a cancel stops the solve.
        control.advance(i, limit);
        ++i;
        for (int c = 0; c < columns; ++c) {
            if (!active[c]) continue;
            // A zero rho or omega would make beta divide by zero, so the column stops with its
            // current x.
            if (rhoNew[c] == 0.0 || omega[c] == 0.0) {
                active[c] = false;  // breakdown: keep x as it is
                continue;
            }
            beta[c] = (rhoNew[c] / rho[c]) * (alpha[c] / omega[c]);
            rho[c] = rhoNew[c];
        }
        pass<0>(n, columns, active, [&](std::size_t k, int c, auto&) {
            p[k] = r[k] + beta[c] * (p[k] - omega[c] * v[k]);
            pHat[k] = scale(k, p[k]);
        });
        A.multiply(pHat.data(), v.data());
        const Sums shadowV = pass<1>(n, columns, active, [&](std::size_t k, int c, auto& sums) {
            sums[0][c] += shadow[k] * v[k];
        })[0];
        for (int c = 0; c < columns; ++c) {
            if (!active[c]) continue;
            if (shadowV[c] == 0.0)
                active[c] = false;
            else
                alpha[c] = rho[c] / shadowV[c];
        }
        // Half step: x moves by alpha along pHat; if s already meets the tolerance the column
        // stops here, and the omega step below skips it.
        const Sums ss = pass<1>(n, columns, active, [&](std::size_t k, int c, auto& sums) {
            s[k] = r[k] - alpha[c] * v[k];
            x[k] += alpha[c] * pHat[k];
            sHat[k] = scale(k, s[k]);
            sums[0][c] += s[k] * s[k];
        })[0];
        for (int c = 0; c < columns; ++c) {
            if (!active[c]) continue;
            residual[c] = std::sqrt(ss[c]) / std::sqrt(bNorm[c]);
            if (residual[c] <= tolerance) active[c] = false;  // x is the solution
        }
        A.multiply(sHat.data(), t.data());
        const auto products = pass<2>(n, columns, active, [&](std::size_t k, int c, auto& sums) {
            sums[0][c] += t[k] * t[k];
            sums[1][c] += t[k] * s[k];
        });
        for (int c = 0; c < columns; ++c)
            if (active[c]) omega[c] = products[0][c] == 0.0 ? 0.0 : products[1][c] / products[0][c];
        const auto next = pass<2>(n, columns, active, [&](std::size_t k, int c, auto& sums) {
            x[k] += omega[c] * sHat[k];
            r[k] = s[k] - omega[c] * t[k];
            sums[0][c] += r[k] * r[k];
            sums[1][c] += shadow[k] * r[k];
        });
        for (int c = 0; c < columns; ++c) {
            if (!active[c]) continue;
            residual[c] = std::sqrt(next[0][c]) / std::sqrt(bNorm[c]);
            rhoNew[c] = next[1][c];
            active[c] = residual[c] > tolerance;
        }
    }
    *maxIter = i;
    // Stopped and zero-b columns keep their last residual, so the result covers every column.
    return *std::max_element(residual.begin(), residual.begin() + columns);
}
