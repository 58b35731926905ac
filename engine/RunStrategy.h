#pragma once

#include <cstdint>

#include "engine/ImageBufferUtil.h"
#include "optimizers/LaplacianPlanes.h"
#include "optimizers/RunControl.h"
#include "solver/MattingParams.h"

// How a whole-image run is solved: directly at full size, or first on two
// reduced levels that shrink the unknown region (coarse-to-fine); Automatic
// lets the trimap's border choose.
enum class RunStrategy { Direct, Automatic, CoarseToFine };

// The solver's results over the image: alpha (one byte a pixel) and the
// foreground colours (three).
struct SolvedBuffers {
    PackedBuffer alpha;
    PackedBuffer foreground;
};

// True when the trimap's border holds more known (any code but TRIMAP_UNKNOWN) than
// unknown bytes, corners counted twice.
bool borderIsMostlyKnown(const std::uint8_t* trimap, int width, int height);

// True when the coarse-to-fine pyramid has levels of at least 3 x 3.
bool pyramidFits(int width, int height);

// The strategy a whole-image run takes: Direct when the pyramid does not
// fit, else the requested one, Automatic choosing by the trimap's border.
RunStrategy chooseStrategy(RunStrategy requested, const std::uint8_t* trimap, int width,
                           int height);

// Direct strategy over packed full-size buffers (the trimap is edited):
// boundary sets from the trimap, then the iterative refinement of the whole
// image.
SolvedBuffers solveDirect(const std::uint8_t* colour, std::uint8_t* trimap, int width, int height,
                          const LaplacianPlanes& laplacian, const MattingParams& params,
                          const RunControl& control);

// Coarse-to-fine strategy: two smoothness-only solves of reduced levels
// shrink the unknown region, then the full-size refinement.
SolvedBuffers solveCoarseToFine(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                                int height, const LaplacianPlanes& laplacian,
                                const MattingParams& params, const RunControl& control);

// Refinement of the inclusive rectangle x0..x1, y0..y1 (inside the image)
// with boundary sets of the whole trimap; returns the rectangle's buffers.
SolvedBuffers solveRegion(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                          int height, int x0, int y0, int x1, int y1,
                          const LaplacianPlanes& laplacian, const MattingParams& params,
                          const RunControl& control);
