// The run strategies over packed buffers: direct, coarse-to-fine and region.
#include "engine/RunStrategy.h"

#include <algorithm>

#include "optimizers/TrimapCodes.h"
#include "solver/BackgroundPalette.h"
#include "solver/BoundarySampleSet.h"
#include "solver/MattingSolver.h"

namespace {

using Util = CImageBufferUtil;

// Levels of the coarse-to-fine pyramid: level 0 is the image, each further
// level halves both sides (rounding down).
struct Pyramid {
    // Index k holds level k's size; with integer halving, level 3 is width / 8 and height / 8
    // rounded down, so 100 x 60 gives 50 x 30, 25 x 15 and 12 x 7.
    int w[4];
    int h[4];
    Pyramid(int width, int height) {
        w[0] = width;
        h[0] = height;
        for (int k = 1; k < 4; ++k) {
            w[k] = w[k - 1] / 2;
            h[k] = h[k - 1] / 2;
        }
    }
};

// Refines the unknowns of the full-size buffers with boundary sets built
// from `setsTrimap`.
SolvedBuffers refineWholeImage(const std::uint8_t* colour, const std::uint8_t* setsTrimap,
                               std::uint8_t* trimap, int width, int height,
                               const LaplacianPlanes& laplacian, const MattingParams& params,
                               const RunControl& control) {
    // The sets come from setsTrimap while the solve runs on trimap, so coarse-to-fine can sample
    // from the user's labels yet solve its shrunk unknown region; solveDirect passes one buffer
    // for both.
    BoundarySets sets = buildBoundarySets(colour, setsTrimap, width, height, control);
    CMattingSolver solver(params, control);
    solver.setRegion(colour, trimap, &laplacian, 0, 0, width - 1, height - 1, width, height,
                     sets.foreground.get(), sets.background.get());
    solver.solveIteratively();
    return {solver.alphaResult(), solver.foregroundResult()};
}

}  // namespace

// Both passes cover the corners, so each corner is counted twice, and with width or height 1 every
// border pixel counts double: a 10 x 10 trimap gives 40 counts for 36 pixels. TRIMAP_BG,
// TRIMAP_MISSING and any other code go to other.
bool borderIsMostlyKnown(const std::uint8_t* trimap, int width, int height) {
    long long foreground = 0, unknown = 0, other = 0;
    auto count = [&](int x, int y) {
        const std::uint8_t v = trimap[static_cast<std::size_t>(y) * width + x];
        if (v == TRIMAP_FG)
            ++foreground;
        else if (v == TRIMAP_UNKNOWN)
            ++unknown;
        else
            ++other;
    };
    for (int y = 0; y < height; ++y) {
        count(0, y);
        count(width - 1, y);
    }
    for (int x = 0; x < width; ++x) {
        count(x, 0);
        count(x, height - 1);
    }
    // A tie gives false, so a border exactly half unknown is not mostly known.
    return other + foreground > unknown;
}

bool pyramidFits(int width, int height) {
    const Pyramid levels(width, height);
    // Level 3 is a side / 8 rounded down, so both sides must be at least 24: 24 gives 12, 6, 3 and
    // fits, 23 gives 11, 5, 2 and does not.
    return levels.w[3] >= 3 && levels.h[3] >= 3;
}

RunStrategy chooseStrategy(RunStrategy requested, const std::uint8_t* trimap, int width,
                           int height) {
    // Size is checked first, so even a CoarseToFine request runs Direct on an image under 24 in
    // either side.
    if (!pyramidFits(width, height) || requested == RunStrategy::Direct) return RunStrategy::Direct;
    if (requested == RunStrategy::CoarseToFine) return RunStrategy::CoarseToFine;
    return borderIsMostlyKnown(trimap, width, height) ? RunStrategy::Direct
                                                      : RunStrategy::CoarseToFine;
}

SolvedBuffers solveDirect(const std::uint8_t* colour, std::uint8_t* trimap, int width, int height,
                          const LaplacianPlanes& laplacian, const MattingParams& params,
                          const RunControl& control) {
    return refineWholeImage(colour, trimap, trimap, width, height, laplacian, params, control);
}

SolvedBuffers solveCoarseToFine(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                                int height, const LaplacianPlanes& laplacian,
                                const MattingParams& params, const RunControl& control) {
    const int W = width, H = height;
    const Pyramid level(W, H);
    control.enter(RunPhase::CoarseLevels);

    // Two smoothness-only solves on reduced images shrink the unknown region;
    // they do not sample, so they get no boundary sets.
    PackedBuffer current;
    // Level 3 is solved first, then level 2; each result is resized up one level, so after the
    // loop current has level 1's size, which is never solved but only scaled to full size below.
    // For 100 x 60 this solves 12 x 7 and 25 x 15, then scales 50 x 30.
    for (int k = 3; k >= 2; --k) {
        const PackedBuffer levelColour =
            Util::resizeBuffer(colour, W, H, level.w[k], level.h[k], 3);
        // Only the coarsest level starts from the user's trimap; level 2 starts from level 3's
        // resized alpha. Each is passed through quantizeMask before serving as the level's trimap,
        // with 10 at level 3 and 5 after.
        if (k == 3) {
            current = Util::resizeBuffer(trimap, W, H, level.w[3], level.h[3], 1);
            Util::quantizeMask(current.data(), level.w[3], level.h[3], 10);
        } else {
            Util::quantizeMask(current.data(), level.w[2], level.h[2], 5);
        }
        CMattingSolver solver(params, control);
        solver.setRegion(levelColour.data(), current.data(), nullptr, 0, 0, level.w[k] - 1,
                         level.h[k] - 1, level.w[k], level.h[k], nullptr, nullptr);
        solver.solveCoarse();
        const PackedBuffer levelAlpha = solver.alphaResult();
        current = Util::resizeBuffer(levelAlpha.data(), level.w[k], level.h[k], level.w[k - 1],
                                     level.h[k - 1], 1);
    }
    current = Util::resizeBuffer(current.data(), level.w[1], level.h[1], W, H, 1);
    Util::quantizeMask(current.data(), W, H, 5);

    // The user's labels win; missing pixels are always solved.
    const std::size_t pixels = static_cast<std::size_t>(W) * H;
    // Only BG and FG labels overwrite the shrunk trimap and MISSING becomes UNKNOWN; every other
    // code keeps what the quantized coarse result gave it, which is how the unknown region
    // shrinks.
    for (std::size_t i = 0; i < pixels; ++i) {
        if (trimap[i] == TRIMAP_BG || trimap[i] == TRIMAP_FG)
            current[i] = trimap[i];
        else if (trimap[i] == TRIMAP_MISSING)
            current[i] = TRIMAP_UNKNOWN;
    }
    // The boundary sets come from the user's trimap, not the shrunk one.
    return refineWholeImage(colour, trimap, current.data(), W, H, laplacian, params, control);
}

SolvedBuffers solveRegion(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                          int height, int x0, int y0, int x1, int y1,
                          const LaplacianPlanes& laplacian, const MattingParams& params,
                          const RunControl& control) {
    BoundarySets sets = buildBoundarySets(colour, trimap, width, height, control);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const std::size_t regionPixels = static_cast<std::size_t>(w) * h;
    PackedBuffer regionColour(3 * regionPixels), regionTrimap(regionPixels);
    const LaplacianPlanes regionLaplacian = laplacian.crop(x0, y0, x1, y1);
    // Copies the inclusive rectangle row by row: p indexes the image, q the region. With width
    // 100, x0 = 10, x1 = 19 (w = 10), y0 = 5, region pixel i = 2, j = 3 reads p = 100 * 7 + 13 =
    // 713 into q = 2 * 10 + 3 = 23; colour moves three bytes a pixel.
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            const std::size_t p = static_cast<std::size_t>(width) * (y0 + i) + (x0 + j);
            const std::size_t q = static_cast<std::size_t>(i) * w + j;
            std::copy_n(&colour[3 * p], 3, &regionColour[3 * q]);
            regionTrimap[q] = trimap[p];
        }
    }
    CMattingSolver solver(params, control);
    // The solver gets the cropped buffers and Laplacian but the rectangle's full-image corners and
    // the full width and height, with sets built over the whole trimap.
    solver.setRegion(regionColour.data(), regionTrimap.data(), &regionLaplacian, x0, y0, x1, y1,
                     width, height, sets.foreground.get(), sets.background.get());
    // Quality mode judges colours against the whole picture's background,
    // as the samples come from it too.
    BackgroundPalette palette;
    // palette is declared outside the if because the solver gets only its address, which must stay
    // valid through solveIteratively below.
    if (params.quality) {
        palette = BackgroundPalette::ofLevel(colour, trimap,
                                             static_cast<std::size_t>(width) * height, TRIMAP_BG);
        solver.useBackgroundPalette(&palette);
    }
    solver.solveIteratively();
    return {solver.alphaResult(), solver.foregroundResult()};
}
