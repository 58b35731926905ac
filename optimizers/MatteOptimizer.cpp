/*
 * Solves for the unknown alphas of one rectangle. init() records the borrowed arrays. solve()
 * turns each unknown's confidence and estimate into data weights, builds the operator from them
 * and the Laplacian, then runs conjugate gradient before writing the bytes back. The operator's
 * products serve as this matrix's multiply() and fillMultiplyAndDot(), so init() must run before
 * solve().
 */
#include "optimizers/MatteOptimizer.h"

#include "optimizers/AlphaWriteback.h"
#include "optimizers/ConjugateGradient.h"
#include "optimizers/Parallel.h"

void CMatteOptimizer::init(const std::uint8_t* trimap, std::uint8_t* alphaEstimates,
                           const std::uint8_t* confidences, int width, int height,
                           const std::vector<int>& unknownList, const int* unknownIndexOf,
                           const LaplacianPlanes* laplacian) {
    // The system keeps unknownList's data pointer, so the vector must not be resized or freed
    // while the system is used.
    m_system = LaplacianSystem{
        trimap,         width,    height, unknownList.data(), static_cast<int>(unknownList.size()),
        unknownIndexOf, laplacian};
    m_alphaEstimates = alphaEstimates;
    m_confidences = confidences;
}

std::pair<float, float> CMatteOptimizer::dataWeightsOf(std::uint8_t confidence,
                                                       std::uint8_t estimate, float sensitivity) {
    // For example, confidence 255, estimate 128 and sensitivity 1 give c = 1 and e ≈ 0.502, so wF
    // ≈ 0.502 and wB ≈ 0.498.
    const float c = static_cast<float>(confidence / 255.0);
    const float e = static_cast<float>(estimate / 255.0);
    return {c * e * c * c * sensitivity, (1.0f - e) * c * c * c * sensitivity};
}

void CMatteOptimizer::buildDataWeights(const RunControl& control) {
    m_dataWeights.clear();
    m_dataWeights.resize(2 * static_cast<std::size_t>(m_system.n));
    parallelFor(m_system.n, [&](int begin, int end) {
        // A chunk that sees the cancellation leaves its weights unwritten; the checkpoint below
        // stops the run before they are read.
        if (control.cancelled()) return;
        for (int i = begin; i < end; ++i) {
            const auto [foreground, background] =
                dataWeightsOf(m_confidences[i], m_alphaEstimates[i], m_sensitivity);
            m_dataWeights[2 * static_cast<std::size_t>(i)] = foreground;
            m_dataWeights[2 * static_cast<std::size_t>(i) + 1] = background;
        }
    });
    control.checkpoint();
}

void CMatteOptimizer::multiply(const double* in, double* out) const {
    m_operator.multiply(in, out);
}

float CMatteOptimizer::solve(double sensitivity, const RunControl& control,
                             AlphaQuantisation quantisation, const std::uint8_t* start,
                             int iterations) {
    m_sensitivity = static_cast<float>(sensitivity);
    buildDataWeights(control);
    const std::size_t n = static_cast<std::size_t>(m_system.n);
    m_operator.build(m_system, m_dataWeights.data(), control);
    // The operator holds what the solve needs of the weights.
    m_dataWeights = {};
    UninitialisedVector<double> x;
    if (start) {
        x.resize(n);
        parallelFor(static_cast<int>(n), [&](int begin, int end) {
            for (int i = begin; i < end; ++i)
                x[static_cast<std::size_t>(i)] = start[i] / 255.0;
        });
    } else {
        parallelAssign(x, n, 0.5, control);
    }
    conjugateGradient(m_system.n, *this, x.data(), m_operator.rightHandSide().data(), 1e-5,
                      &iterations, control);
    return writeBackAlpha(x, m_alphaEstimates, quantisation);
}

// The operator already knows the number of unknowns, so the size argument goes unused.
double CMatteOptimizer::fillMultiplyAndDot(int, RangeFunction fill, const double* in,
                                           double* out) const {
    return m_operator.fillMultiplyAndDot(fill, in, out);
}
