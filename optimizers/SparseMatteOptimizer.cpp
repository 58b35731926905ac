/*
 * Solves alpha for a reduced image: init records borrowed pointers and a system with no Laplacian,
 * then solve builds the Laplacian and operator and runs conjugate gradient on this object, whose
 * products forward to that operator, so init must come before solve.
 */
#include "optimizers/SparseMatteOptimizer.h"

#include "optimizers/AlphaWriteback.h"
#include "optimizers/ConjugateGradient.h"
#include "optimizers/Laplacian.h"

void CSparseMatteOptimizer::init(const std::uint8_t* regionColour, const std::uint8_t* trimap,
                                 std::uint8_t* alphaEstimates, int width, int height,
                                 const std::vector<int>& unknownList, const int* unknownIndexOf) {
    m_regionColour = regionColour;
    m_alphaEstimates = alphaEstimates;
    m_system = LaplacianSystem{
        trimap,         width,  height, unknownList.data(), static_cast<int>(unknownList.size()),
        unknownIndexOf, nullptr};
}

void CSparseMatteOptimizer::multiply(const double* in, double* out) const {
    m_operator.multiply(in, out);
}

float CSparseMatteOptimizer::solve(const RunControl& control) {
    // Kept as a member because m_system only points to it, and later products follow that pointer.
    m_laplacian = computeLaplacianFromBytes(m_regionColour, m_system.width, m_system.height);
    m_system.laplacian = &m_laplacian;
    m_operator.build(m_system, nullptr, control);
    const std::size_t n = static_cast<std::size_t>(m_system.n);
    std::vector<double> x(n);
    // Starts from the current byte estimates scaled to [0, 1]; a byte of 51 starts at 0.2.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = m_alphaEstimates[i] / 255.0;
    int iterations = 1000;
    conjugateGradient(m_system.n, *this, x.data(), m_operator.rightHandSide().data(), 1e-5,
                      &iterations, control);
    return writeBackAlpha(x, m_alphaEstimates);
}

// The count is unused; the operator already knows the number of unknowns.
double CSparseMatteOptimizer::fillMultiplyAndDot(int, RangeFunction fill, const double* in,
                                                 double* out) const {
    return m_operator.fillMultiplyAndDot(fill, in, out);
}
