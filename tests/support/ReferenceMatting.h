#pragma once

// Straightforward implementations of computations the core performs in
// faster forms, to check those against. Each one spells out its definition
// with the rounding and summation order the core promises.

#include "optimizers/LaplacianSystem.h"
#include "solver/BoundarySampleSet.h"

namespace reference {

// The system product of a LaplacianSystem, one unknown after the other:
// out[i] = (sum of W(p, q) over the block + wB(i) + wF(i)) * in[i]
//          - sum of W(p, q) * in[k] over the block's unknowns q = unknownList[k],
// each sum in forEachBlockNeighbour()'s order. `dataWeights` holds (wF, wB)
// per unknown, or is null for no data term.
void laplacianMultiply(const LaplacianSystem& s, const float* dataWeights, const double* in,
                       double* out);

// The system's right-hand side: b[i] = wF(i) (0 without data weights) plus
// the weights to the known-foreground (TRIMAP_FG) pixels of the block, in
// forEachBlockNeighbour()'s order.
void laplacianRightHandSide(const LaplacianSystem& s, const float* dataWeights, double* b);

// Affinity contributed by one 3x3 window to the pixel pair (a, b):
// float(float(1 + da' M db) / 9), da and db being the two pixels' colour
// deviations from the window mean and M the regularised inverse covariance
// (row-major 3x3).
float windowAffinity(const double da[3], const double db[3], const double M[9]);

// Candidate gathering by walking the sets' row and column lists ring by ring,
// both sides on every ring: up to n candidates per side on square rings of
// growing distance around full-image pixel (x, y) of a W x H image (top,
// bottom, left and right side of each ring), keeping the 1st, (I+1)-th, ...
// node met on each side. Returns n once both sides are full, otherwise (when
// the rings leave the image) the smaller of the two counts.
int gatherSamples(const BoundarySampleSet& fgSet, const BoundarySampleSet& bgSet, int W, int H,
                  int x, int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval);

}  // namespace reference
