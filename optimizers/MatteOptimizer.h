#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "optimizers/AlphaWriteback.h"
#include "optimizers/ImplicitMatrix.h"
#include "optimizers/LaplacianOperator.h"
#include "optimizers/LaplacianSystem.h"
#include "optimizers/RunControl.h"

// Alpha solver over the unknown pixels of one rectangle: the local-window
// smoothness of the shared Laplacian plus a data term that pulls each unknown
// towards its sampled estimate with a strength of confidence cubed times the
// sensitivity. Borrows every array it is given; owns only its data weights.
class CMatteOptimizer : public implicitMatrix {
  public:
    CMatteOptimizer() = default;

    // Stores the references; computes nothing. `trimap` and `laplacian`
    // cover the width x height rectangle; `alphaEstimates` and `confidences`
    // hold one byte per entry of `unknownList`, which must outlive the solve.
    void init(const std::uint8_t* trimap, std::uint8_t* alphaEstimates,
              const std::uint8_t* confidences, int width, int height,
              const std::vector<int>& unknownList, const int* unknownIndexOf,
              const LaplacianPlanes* laplacian);

    // Solves for every unknown alpha (tolerance 1e-5, at most `iterations`
    // conjugate-gradient iterations, which must be positive) from 0.5, or
    // from start[i] / 255 when `start` (one byte per unknown) is given,
    // writes the bytes (truncated unless asked otherwise) into
    // alphaEstimates and returns the mean squared change of alpha (0 when
    // there is no unknown). Later products go on looking at `control`, which
    // must outlive them.
    float solve(double sensitivity, const RunControl& control = RunControl::none(),
                AlphaQuantisation quantisation = AlphaQuantisation::Truncate,
                const std::uint8_t* start = nullptr, int iterations = kDefaultIterations);
    // The iteration limit of the default mode's solves.
    static constexpr int kDefaultIterations = 100;

    void multiply(const double* in, double* out) const override;
    double fillMultiplyAndDot(int n, RangeFunction fill, const double* in,
                              double* out) const override;

    // The (foreground, background) data weights of an estimate e and a
    // confidence c (bytes, read as /255) for sensitivity s:
    // float(c*e*c*c*s) and float((1-e)*c*c*c*s), products in that order.
    static std::pair<float, float> dataWeightsOf(std::uint8_t confidence, std::uint8_t estimate,
                                                 float sensitivity);

  private:
    // Fills the (wF, wB) pair of every unknown on all threads; throws
    // RunCancelled once `control` is cancelled.
    void buildDataWeights(const RunControl& control);

    LaplacianSystem m_system;
    LaplacianOperator m_operator;
    std::uint8_t* m_alphaEstimates = nullptr;
    const std::uint8_t* m_confidences = nullptr;
    UninitialisedVector<float> m_dataWeights;
    float m_sensitivity = 0.0f;
};
