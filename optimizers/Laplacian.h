#pragma once

#include <cstdint>

#include "optimizers/LaplacianPlanes.h"
#include "optimizers/RunControl.h"

// The local-window Laplacian of a packed colour image: every 3x3 window adds
// to each pair (a, b) of its pixels the affinity float(float(1 + da' M db) / 9),
// da and db being the two pixels' colour deviations from the window mean and
// M the inverse of the window's colour covariance regularised by epsilon / 9
// on the diagonal (epsilon 1e-5 as a rule; a smaller one follows colour
// edges more closely). The affinities are summed in float, windows in row-major
// order. Images of width or height 2 or less have no window and give
// all-zero planes. The planes record the epsilon they were built with.

constexpr double kStandardEpsilon = 1e-5;

// The Laplacian of a packed byte colour image (width*height*3 bytes), each
// byte b read as the float b / 255.0 rounded to single precision, holding the
// `tiles` selected (every tile when null); the values of a held tile are the
// same whichever others are held. Reports rows done to `control`; throws
// RunCancelled once it is cancelled.
LaplacianPlanes computeLaplacian(const std::uint8_t* colour, int width, int height,
                                 const RunControl& control = RunControl::none(),
                                 double epsilon = kStandardEpsilon,
                                 const LaplacianPlanes::TileSelection* tiles = nullptr);

// The same from a packed byte colour image, with channel values byte/255 in
// double and the covariance's product term taken from exact integer products
// of the channel bytes.
LaplacianPlanes computeLaplacianFromBytes(const std::uint8_t* colour, int width, int height,
                                          double epsilon = kStandardEpsilon);
