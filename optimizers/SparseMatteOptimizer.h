#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/ImplicitMatrix.h"
#include "optimizers/LaplacianOperator.h"
#include "optimizers/LaplacianSystem.h"
#include "optimizers/RunControl.h"

// Alpha solver for reduced images: smoothness alone over a Laplacian that the
// optimizer builds from the rectangle's own colour bytes (exact integer
// products in the covariance). Known foreground is fixed at 1, every other
// known code at 0. Borrows the caller's arrays; owns only its Laplacian.
class CSparseMatteOptimizer : public implicitMatrix {
  public:
    CSparseMatteOptimizer() = default;

    // Stores the references; computes nothing.
    void init(const std::uint8_t* regionColour, const std::uint8_t* trimap,
              std::uint8_t* alphaEstimates, int width, int height,
              const std::vector<int>& unknownList, const int* unknownIndexOf);

    // Builds the Laplacian, solves from alphaEstimates/255 (tolerance 1e-5,
    // 1000 iterations), writes the truncated bytes back and returns the mean
    // squared change (0 when there is no unknown). Later products go on
    // looking at `control`, which must outlive them.
    float solve(const RunControl& control = RunControl::none());

    void multiply(const double* in, double* out) const override;
    double fillMultiplyAndDot(int n, RangeFunction fill, const double* in,
                              double* out) const override;

  private:
    const std::uint8_t* m_regionColour = nullptr;
    std::uint8_t* m_alphaEstimates = nullptr;
    LaplacianSystem m_system;
    LaplacianOperator m_operator;
    LaplacianPlanes m_laplacian;
};
