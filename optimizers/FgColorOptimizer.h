#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/ImplicitMatrix.h"
#include "optimizers/RunControl.h"

// Foreground colour solver: for every pixel with 0 < alpha < 255 it solves,
// one channel at a time, for a foreground F and a background B with
// alpha*F + (1-alpha)*B = I, smooth across neighbours where alpha changes.
// The unknown vector of a channel is the n values of F, then the n values of B.
// Borrows the three byte images; owns its index tables and edge weights.
class CFgColorOptimizer : public implicitMatrix {
  public:
    CFgColorOptimizer() = default;

    // Stores the packed images (image and foreground 3 bytes per pixel, alpha
    // one), computes the edge weights and the list of fractional pixels.
    void init(const std::uint8_t* image, const std::uint8_t* alpha, std::uint8_t* foreground,
              int width, int height);

    // Solves the three channels in turn (tolerance 1e-5, 100 iterations each)
    // and writes the truncated F of every fractional pixel into foreground.
    void solve(const RunControl& control = RunControl::none());

    void multiply(const double* in, double* out) const override;

    int unknownCount() const { return static_cast<int>(m_unknownList.size()); }
    // Edge weight between pixel p and its neighbour p + (dx, dy), |dx|, |dy| <= 1.
    float edgeWeight(int p, int dx, int dy) const;

  private:
    void buildRightHandSide(double* b) const;

    const std::uint8_t* m_image = nullptr;
    const std::uint8_t* m_alpha = nullptr;
    std::uint8_t* m_foreground = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_channel = 0;
    std::vector<int> m_unknownIndexOf;
    std::vector<int> m_unknownList;
    std::vector<float> m_edgeWeights;  // 4 per pixel: (0,+1), (+1,-1), (+1,0), (+1,+1)
};
