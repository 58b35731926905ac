/*
 * Sets up and solves a sparse linear system for the foreground and background colours of the
 * fractional-alpha pixels. init() records the images, the edge weights and the row-major list of
 * unknowns. solve() then calls buildSystem() for diagonals, F-B couplings and neighbour entries,
 * and buildRightHandSide() for the known terms and starting point, and hands multiply() to
 * BiCGSTAB with a Jacobi preconditioner. Known neighbours (alpha 0 or 255) enter as fixed colours
 * on the right-hand side, fractional ones as off-diagonal entries.
 */
#include "optimizers/FgColorOptimizer.h"

#include <algorithm>
#include <cmath>

#include "optimizers/AlphaWriteback.h"
#include "optimizers/BiCgStab.h"
#include "optimizers/Parallel.h"

namespace {

// Added to each edge weight, scaled by 1 - alpha in F rows and by alpha in B rows, so it pulls
// hardest on the colour alpha says least about.
constexpr double kSmoothing = 0.003;
// Weight of the pull towards the estimate the step starts from: small
// beside the colour terms, it settles what they leave undetermined (F where
// alpha is near 0, B where it is near 1).
constexpr double kAnchor = 0.01;
constexpr double kTolerance = 1e-6;
constexpr int kMaxIterations = 1000;

}  // namespace

void CFgColorOptimizer::init(const std::uint8_t* image, const std::uint8_t* alpha,
                             std::uint8_t* foreground, int width, int height) {
    m_image = image;
    m_alpha = alpha;
    m_foreground = foreground;
    m_width = width;
    m_height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // -1 marks a pixel that is not an unknown; every table is rebuilt, so init() can be called
    // again.
    m_unknownIndexOf.assign(pixels, -1);
    m_edgeWeights.assign(4 * pixels, 0.0f);
    m_unknownList.clear();

    // Square root of the alpha difference as a fraction: alphas 64 and 200 give sqrt(136 / 255),
    // about 0.73; equal alphas give 0.
    auto step = [&](int p, int q) {
        return static_cast<float>(std::sqrt(std::fabs(alpha[q] / 255.0 - alpha[p] / 255.0)));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            float* e = &m_edgeWeights[4 * static_cast<std::size_t>(p)];
            // Each pixel stores only its edges to the pixel below and to the three in the column
            // to its right, so each 8-neighbour edge is stored once; edges leaving the image stay
            // 0.
            const bool below = y + 1 < height, above = y > 0, right = x + 1 < width;
            if (below) e[0] = step(p, p + width);
            if (above && right) e[1] = step(p, p - width + 1);
            if (right) e[2] = step(p, p + 1);
            if (below && right) e[3] = step(p, p + width + 1);
        }
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        if (alpha[p] != 0 && alpha[p] != 255) {
            m_unknownIndexOf[p] = static_cast<int>(m_unknownList.size());
            m_unknownList.push_back(static_cast<int>(p));
        }
    }
}

// o = 3dx + dy is 1..4 for the stored directions; a negative o is the same edge seen from its
// other end, read at q = p + (dx, dy), slot -o - 1. For example, (-1, 0) gives o = -3 and reads
// slot 2 of the left neighbour. Callers never pass (0, 0).
float CFgColorOptimizer::edgeWeight(int p, int dx, int dy) const {
    const int o = 3 * dx + dy;
    if (o >= 1) return m_edgeWeights[4 * static_cast<std::size_t>(p) + (o - 1)];
    const int q = p + dy * m_width + dx;
    return m_edgeWeights[4 * static_cast<std::size_t>(q) + (-o - 1)];
}

// Visits the in-image neighbours q of pixel p in its 3x3 block, rows outer,
// calling f(q, w(p, q)).
template <typename F>
static void forEachNeighbour(const CFgColorOptimizer& opt, int p, int width, int height, F f) {
    const int px = p % width, py = p / width;
    for (int dy = -1; dy <= 1; ++dy) {
        const int y = py + dy;
        if (y < 0 || y >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = px + dx;
            if ((dx == 0 && dy == 0) || x < 0 || x >= width) continue;
            f(y * width + x, opt.edgeWeight(p, dx, dy));
        }
    }
}

void CFgColorOptimizer::buildSystem() {
    const int n = unknownCount();
    m_diagonal.assign(2 * static_cast<std::size_t>(n), 0.0);
    m_coupling.assign(static_cast<std::size_t>(n), 0.0);
    m_neighbourStart.assign(static_cast<std::size_t>(n) + 1, 0);
    m_neighbours.clear();
    for (int i = 0; i < n; ++i) {
        const int p = m_unknownList[i];
        const double a = m_alpha[p] / 255.0;
        double fDiagonal = a * a + kAnchor, bDiagonal = (1 - a) * (1 - a) + kAnchor;
        // A neighbour adds to the diagonal of each row it constrains: one at alpha 0 gives no F to
        // match, one at 255 no B. Only fractional neighbours become off-diagonal entries.
        forEachNeighbour(*this, p, m_width, m_height, [&](int q, float w) {
            const double dF = w + kSmoothing * (1 - a), dB = w + kSmoothing * a;
            if (m_alpha[q] != 0) fDiagonal += dF;
            if (m_alpha[q] != 255) bDiagonal += dB;
            const int k = m_unknownIndexOf[q];
            if (k >= 0) m_neighbours.push_back({k, dF, dB});
        });
        m_diagonal[2 * static_cast<std::size_t>(i)] = fDiagonal;
        m_diagonal[2 * static_cast<std::size_t>(i) + 1] = bDiagonal;
        m_coupling[i] = a * (1 - a);
        // Unknown i's entries run from m_neighbourStart[i] to m_neighbourStart[i + 1].
        m_neighbourStart[static_cast<std::size_t>(i) + 1] = static_cast<int>(m_neighbours.size());
    }
}

void CFgColorOptimizer::multiply(const double* in, double* out) const {
    const int n = unknownCount();
    // Row i of the block holds F_i's three channels, then B_i's.
    parallelFor(
        n,
        [&](int begin, int end) {
            // Each range writes only its own unknowns' six outputs, so ranges run in parallel.
            for (int i = begin; i < end; ++i) {
                const double* f = in + 6 * static_cast<std::size_t>(i);
                const double* b = f + 3;
                const double fDiagonal = m_diagonal[2 * static_cast<std::size_t>(i)];
                const double bDiagonal = m_diagonal[2 * static_cast<std::size_t>(i) + 1];
                const double coupling = m_coupling[i];
                double fOut[3], bOut[3];
                for (int c = 0; c < 3; ++c) {
                    fOut[c] = fDiagonal * f[c] + coupling * b[c];
                    bOut[c] = bDiagonal * b[c] + coupling * f[c];
                }
                // F rows read neighbours' F channels and B rows their B channels, both with a
                // negative sign.
                for (int e = m_neighbourStart[i]; e < m_neighbourStart[i + 1]; ++e) {
                    const Neighbour& nb = m_neighbours[e];
                    const double* fk = in + 6 * static_cast<std::size_t>(nb.index);
                    for (int c = 0; c < 3; ++c) {
                        fOut[c] -= nb.fWeight * fk[c];
                        bOut[c] -= nb.bWeight * fk[3 + c];
                    }
                }
                double* o = out + 6 * static_cast<std::size_t>(i);
                for (int c = 0; c < 3; ++c) {
                    o[c] = fOut[c];
                    o[3 + c] = bOut[c];
                }
            }
        },
        1024);
}

void CFgColorOptimizer::buildRightHandSide(double* rhs, double* start) const {
    const int n = unknownCount();
    for (int i = 0; i < n; ++i) {
        const int p = m_unknownList[i];
        const double a = m_alpha[p] / 255.0;
        for (int c = 0; c < 3; ++c) {
            const double ip = m_image[3 * static_cast<std::size_t>(p) + c] / 255.0;
            // The estimate F, and the background it implies, anchor the solve.
            const double f = m_foreground[3 * static_cast<std::size_t>(p) + c] / 255.0;
            // Unknowns have alpha below 1, so the division is defined: a = 0.5, I = 0.6, F = 0.8
            // gives B = 0.4, then clamped to [0, 1].
            const double b = std::clamp((ip - a * f) / (1 - a), 0.0, 1.0);
            double fValue = a * ip + kAnchor * f, bValue = (1 - a) * ip + kAnchor * b;
            forEachNeighbour(*this, p, m_width, m_height, [&](int q, float w) {
                // Known neighbours move their fixed colour here, matching the diagonal terms
                // buildSystem() gave them.
                if (m_unknownIndexOf[q] >= 0) return;
                const double iq = m_image[3 * static_cast<std::size_t>(q) + c] / 255.0;
                if (m_alpha[q] == 255) fValue += (w + kSmoothing * (1 - a)) * iq;
                if (m_alpha[q] == 0) bValue += (w + kSmoothing * a) * iq;
            });
            const std::size_t row = 6 * static_cast<std::size_t>(i);
            rhs[row + c] = fValue;
            rhs[row + 3 + c] = bValue;
            start[row + c] = f;
            start[row + 3 + c] = b;
        }
    }
}

void CFgColorOptimizer::solve(const RunControl& control) {
    const int n = unknownCount();
    // With no unknowns the system is not built and foreground is left unchanged.
    if (n == 0) return;
    buildSystem();
    control.checkpoint();
    const std::size_t size = 6 * static_cast<std::size_t>(n);
    std::vector<double> x(size), rhs(size), inverseDiagonal(size);
    buildRightHandSide(rhs.data(), x.data());
    // k / 3 maps entries 6i..6i+2 to the F diagonal 2i and 6i+3..6i+5 to the B diagonal 2i + 1.
    for (std::size_t k = 0; k < size; ++k)
        inverseDiagonal[k] = 1.0 / m_diagonal[k / 3];
    control.checkpoint();
    int iterations = kMaxIterations;
    m_lastResidual = biCgStab(2 * n, 3, *this, x.data(), rhs.data(), inverseDiagonal.data(),
                              kTolerance, &iterations, control);
    m_lastIterations = iterations;
    // Only F is written back; the solved B is discarded.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            m_foreground[3 * static_cast<std::size_t>(m_unknownList[i]) + c] =
                fractionToByte(x[6 * static_cast<std::size_t>(i) + c]);
}
