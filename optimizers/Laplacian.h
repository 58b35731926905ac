#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/LaplacianPlanes.h"
#include "optimizers/RunControl.h"

// Affinity contributed by one 3x3 window to the pixel pair (a, b):
// float(float(1 + da' M db) / 9), da and db being the two pixels' colour
// deviations from the window mean and M the regularised inverse covariance
// (row-major 3x3).
float windowAffinity(const double da[3], const double db[3], const double M[9]);

// The local-window Laplacian of a packed float colour image (width*height*3
// floats in [0, 1]). Images of width or height 2 or less give all-zero planes.
// Reports rows done to `control`; throws RunCancelled once it is cancelled.
LaplacianPlanes computeLaplacian(const float* colour, int width, int height,
                                 const RunControl& control = RunControl::none());
// The same of a packed byte colour image, each byte b read as the float
// b / 255.0 rounded to single precision: the bits of computeLaplacian() of the
// converted image, without holding the converted image.
LaplacianPlanes computeLaplacian(const std::uint8_t* colour, int width, int height,
                                 const RunControl& control = RunControl::none());

// The same from a packed byte colour image, with channel values byte/255 in
// double and the covariance's product term taken from exact integer products
// of the channel bytes.
LaplacianPlanes computeLaplacianFromBytes(const std::uint8_t* colour, int width, int height);
