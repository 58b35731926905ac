#include "optimizers/FgColorOptimizer.h"

#include <cmath>

#include "optimizers/AlphaWriteback.h"
#include "optimizers/ConjugateGradient.h"
#include "optimizers/Parallel.h"

namespace {

constexpr double kSmoothing = 0.003;

}  // namespace

void CFgColorOptimizer::init(const std::uint8_t* image, const std::uint8_t* alpha,
                             std::uint8_t* foreground, int width, int height) {
    m_image = image;
    m_alpha = alpha;
    m_foreground = foreground;
    m_width = width;
    m_height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    m_unknownIndexOf.assign(pixels, -1);
    m_edgeWeights.assign(4 * pixels, 0.0f);
    m_unknownList.clear();

    auto step = [&](int p, int q) {
        return static_cast<float>(std::sqrt(std::fabs(alpha[q] / 255.0 - alpha[p] / 255.0)));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            float* e = &m_edgeWeights[4 * static_cast<std::size_t>(p)];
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

void CFgColorOptimizer::multiply(const double* in, double* out) const {
    const int n = unknownCount();
    // Each unknown's two rows are independent of the others'.
    parallelFor(n, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const int p = m_unknownList[i];
            const double a = m_alpha[p] / 255.0;
            double fRow = (1 - a) * in[n + i];
            double fDiag = a;
            double bRow = a * in[i];
            double bDiag = 1 - a;
            forEachNeighbour(*this, p, m_width, m_height, [&](int q, float w) {
                const int k = m_unknownIndexOf[q];
                if (m_alpha[q] != 0) {
                    const double dF = w + kSmoothing * (1 - a);
                    fDiag += dF;
                    if (k >= 0) fRow -= dF * in[k];
                }
                if (m_alpha[q] != 255) {
                    const double dB = w + kSmoothing * a;
                    bDiag += dB;
                    if (k >= 0) bRow -= dB * in[n + k];
                }
            });
            out[i] = fRow + fDiag * in[i];
            out[n + i] = bRow + bDiag * in[n + i];
        }
    });
}

void CFgColorOptimizer::buildRightHandSide(double* b) const {
    const int n = unknownCount();
    for (int i = 0; i < n; ++i) {
        const int p = m_unknownList[i];
        const double a = m_alpha[p] / 255.0;
        const double ip = m_image[3 * static_cast<std::size_t>(p) + m_channel] / 255.0;
        double fValue = ip, bValue = ip;
        forEachNeighbour(*this, p, m_width, m_height, [&](int q, float w) {
            if (m_unknownIndexOf[q] >= 0) return;
            const double iq = m_image[3 * static_cast<std::size_t>(q) + m_channel] / 255.0;
            if (m_alpha[q] == 255) fValue += (w + kSmoothing * (1 - a)) * iq;
            if (m_alpha[q] == 0) bValue += (w + kSmoothing * a) * iq;
        });
        b[i] = fValue;
        b[n + i] = bValue;
    }
}

void CFgColorOptimizer::solve(const RunControl& control) {
    const int n = unknownCount();
    std::vector<double> x(2 * static_cast<std::size_t>(n)), b(x.size());
    for (m_channel = 0; m_channel < 3; ++m_channel) {
        for (int i = 0; i < n; ++i) {
            const int p = m_unknownList[i];
            x[i] = x[n + i] = m_foreground[3 * static_cast<std::size_t>(p) + m_channel] / 255.0;
        }
        buildRightHandSide(b.data());
        int iterations = 100;
        conjugateGradient(2 * n, *this, x.data(), b.data(), 1e-5, &iterations, control);
        for (int i = 0; i < n; ++i)
            m_foreground[3 * static_cast<std::size_t>(m_unknownList[i]) + m_channel] =
                fractionToByte(x[i]);
    }
    m_channel = 0;
}
