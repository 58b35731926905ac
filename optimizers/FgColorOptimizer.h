#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/ImplicitMatrix.h"
#include "optimizers/RunControl.h"

// Foreground colour solver: for every pixel with 0 < alpha < 255 it finds a
// foreground F and a background B per channel that best explain the colour
// through I = alpha*F + (1-alpha)*B (least squares), stay smooth across
// neighbours where alpha changes (known neighbours supply F = I at alpha
// 255 and B = I at alpha 0), and keep close to the foreground estimate it
// starts from, weakly, where the colour leaves F or B undetermined. The
// three channels share the matrix and are solved together: the unknown
// block holds, per fractional pixel in row-major order, its F then its B,
// three channels each.
// Borrows the three byte images; owns its index tables and coefficients.
class CFgColorOptimizer : public implicitMatrix {
  public:
    CFgColorOptimizer() = default;

    // Stores the packed images (image and foreground 3 bytes per pixel, alpha
    // one), computes the edge weights and the list of fractional pixels.
    void init(const std::uint8_t* image, const std::uint8_t* alpha, std::uint8_t* foreground,
              int width, int height);

    // Solves to a relative residual of 1e-6 (BiCGSTAB, at most 1000
    // iterations) and writes the truncated F of every fractional pixel into
    // foreground; other pixels are not touched.
    void solve(const RunControl& control = RunControl::none());

    // The product with a block of 2n rows (F_i, B_i, ...) of three channels.
    void multiply(const double* in, double* out) const override;

    int unknownCount() const { return static_cast<int>(m_unknownList.size()); }
    // Edge weight between pixel p and its neighbour p + (dx, dy), |dx|, |dy| <= 1.
    float edgeWeight(int p, int dx, int dy) const;
    // The last solve's iterations and largest relative residual.
    int lastIterations() const { return m_lastIterations; }
    double lastResidual() const { return m_lastResidual; }

  private:
    struct Neighbour {
        int index;       // the neighbour's unknown index
        double fWeight;  // its weight in the F row
        double bWeight;  // its weight in the B row
    };

    // Fills the per-unknown diagonals, F-B couplings and neighbour weights.
    void buildSystem();
    // Writes the right-hand side and the starting point (the estimate's F
    // and the B it implies) of the unknown block.
    void buildRightHandSide(double* rhs, double* start) const;

    const std::uint8_t* m_image = nullptr;
    const std::uint8_t* m_alpha = nullptr;
    std::uint8_t* m_foreground = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::vector<int> m_unknownIndexOf;
    std::vector<int> m_unknownList;
    std::vector<float> m_edgeWeights;  // 4 per pixel: (0,+1), (+1,-1), (+1,0), (+1,+1)
    std::vector<double> m_diagonal;    // per unknown: F row, B row
    std::vector<double> m_coupling;    // per unknown: alpha (1 - alpha)
    std::vector<int> m_neighbourStart; // per unknown: first entry in m_neighbours
    std::vector<Neighbour> m_neighbours;
    int m_lastIterations = 0;
    double m_lastResidual = 0.0;
};
