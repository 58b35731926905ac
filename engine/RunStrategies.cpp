// Whole-image and region runs: preparing the solver's buffers, choosing the
// strategy and storing alpha, foreground and composite.
#include <algorithm>

#include "engine/MattingEngine.h"
#include "engine/StopWatch.h"
#include "solver/MattingSolver.h"

namespace {

using Util = CImageBufferUtil;

// Levels of the coarse-to-fine pyramid: level 0 is the image, each further
// level halves both sides (rounding down).
struct Pyramid {
    // Sizes of levels 0 to 3; for example 1000×750 gives 500×375, 250×187 and 125×93.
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

// Missing codes become unknown before a direct or region solve.
void missingToUnknown(PackedBuffer& trimap) {
    std::replace(trimap.begin(), trimap.end(), TRIMAP_MISSING, TRIMAP_UNKNOWN);
}

}  // namespace

// Counts border pixels by label; corner pixels are counted twice, once by each loop. Background,
// missing and any other code all fall into other.
bool CMattingEngine::borderIsMostlyKnown(const std::uint8_t* trimap) const {
    long long foreground = 0, unknown = 0, other = 0;
    auto count = [&](int x, int y) {
        const std::uint8_t v = trimap[static_cast<std::size_t>(y) * m_width + x];
        if (v == TRIMAP_FG)
            ++foreground;
        else if (v == TRIMAP_UNKNOWN)
            ++unknown;
        else
            ++other;
    };
    for (int y = 0; y < m_height; ++y) {
        count(0, y);
        count(m_width - 1, y);
    }
    for (int x = 0; x < m_width; ++x) {
        count(x, 0);
        count(x, m_height - 1);
    }
    // A tie counts as not mostly known, which sends an automatic choice to coarse-to-fine.
    return other + foreground > unknown;
}

// Level 3 must be at least 3×3, so each side needs at least 24 pixels: 24 halves to 12, 6, 3, but
// 23 only reaches 2.
bool CMattingEngine::pyramidFits() const {
    const Pyramid levels(m_width, m_height);
    return levels.w[3] >= 3 && levels.h[3] >= 3;
}

// Solves the whole image as one region with the full Laplacian and boundary sets;
// runChosenStrategy has already turned missing codes into unknown.
float CMattingEngine::runDirect(const std::uint8_t* colour, std::uint8_t* trimap,
                                PackedBuffer& alphaOut, PackedBuffer& foregroundOut) {
    CStopWatch watch(true);
    buildBoundarySets(colour, trimap, m_width, m_height);
    CMattingSolver solver(m_params);
    solver.setRegion(colour, trimap, &m_laplacian, 0, 0, m_width - 1, m_height - 1, m_width,
                     m_height, m_fgSet.get(), m_bgSet.get());
    solver.solveIteratively();
    const float t = static_cast<float>(watch.stop());
    alphaOut = solver.alphaResult();
    foregroundOut = solver.foregroundResult();
    return t;
}

float CMattingEngine::runCoarseToFine(const std::uint8_t* colour, const std::uint8_t* trimap,
                                      PackedBuffer& alphaOut, PackedBuffer& foregroundOut) {
    CStopWatch watch(true);
    const int W = m_width, H = m_height;
    // Boundary sets come from the user's full-size trimap, before any coarse level alters it.
    buildBoundarySets(colour, trimap, W, H);
    const Pyramid level(W, H);

    // Two smoothness-only solves on reduced images shrink the unknown region;
    // they do not sample, so they get no boundary sets.
    PackedBuffer current;
    for (int k = 3; k >= 2; --k) {
        const PackedBuffer levelColour =
            Util::resizeBuffer(colour, W, H, level.w[k], level.h[k], 3);
        if (k == 3) {
            // Level 3 starts from the trimap scaled down to its size.
            current = Util::resizeBuffer(trimap, W, H, level.w[3], level.h[3], 1);
            Util::quantizeMask(current.data(), level.w[3], level.h[3], 10);
        } else {
            // Here current already holds level 3's alpha, resized to level 2's size at the end of
            // the previous pass.
            Util::quantizeMask(current.data(), level.w[2], level.h[2], 5);
        }
        CMattingSolver solver(m_params);
        solver.setRegion(levelColour.data(), current.data(), nullptr, 0, 0, level.w[k] - 1,
                         level.h[k] - 1, level.w[k], level.h[k], nullptr, nullptr);
        solver.solveCoarse();
        const PackedBuffer levelAlpha = solver.alphaResult();
        // Each pass hands its alpha up one level. After level 2 it is at level 1's size; level 1
        // is never solved, only scaled to full size below.
        current = Util::resizeBuffer(levelAlpha.data(), level.w[k], level.h[k], level.w[k - 1],
                                     level.h[k - 1], 1);
    }
    current = Util::resizeBuffer(current.data(), level.w[1], level.h[1], W, H, 1);
    Util::quantizeMask(current.data(), W, H, 5);

    // The user's labels win; missing pixels are always solved.
    const std::size_t pixels = static_cast<std::size_t>(W) * H;
    // Unknown pixels keep the coarse estimate; background and foreground labels overwrite it, and
    // missing pixels become unknown whatever the coarse alpha gave them.
    for (std::size_t i = 0; i < pixels; ++i) {
        if (trimap[i] == TRIMAP_BG || trimap[i] == TRIMAP_FG)
            current[i] = trimap[i];
        else if (trimap[i] == TRIMAP_MISSING)
            current[i] = TRIMAP_UNKNOWN;
    }

    // The final solve uses the full Laplacian and boundary sets like runDirect, but with the
    // trimap narrowed by the coarse levels.
    CMattingSolver solver(m_params);
    solver.setRegion(colour, current.data(), &m_laplacian, 0, 0, W - 1, H - 1, W, H, m_fgSet.get(),
                     m_bgSet.get());
    solver.solveIteratively();
    const float t = static_cast<float>(watch.stop());
    alphaOut = solver.alphaResult();
    foregroundOut = solver.foregroundResult();
    return t;
}

void CMattingEngine::storeWholeImageResults(const PackedBuffer& alpha,
                                            const PackedBuffer& foreground) {
    // Alpha is always stored; foreground and composite are stored only when the solve produced a
    // foreground.
    if (m_alpha.empty()) m_alpha = newImage(1);
    Util::bufferToImage(m_alpha, alpha.data(), 1);
    if (foreground.empty()) return;
    if (m_foreground.empty()) m_foreground = newImage(3);
    Util::bufferToImage(m_foreground, foreground.data(), 3);
    buildComposite(foreground.data(), alpha.data());
}

float CMattingEngine::runChosenStrategy(int mode, PackedBuffer& alpha, PackedBuffer& foreground) {
    // A negative time means there was nothing to run; callers test for it.
    if (m_input.empty() || m_trimap.empty()) return -1.0f;
    // The Laplacian is computed on first need and kept in m_laplacian for later runs.
    if (m_laplacian.empty()) precomputeLaplacian();
    const PackedBuffer colour = Util::imageToBuffer(m_input, 3);
    PackedBuffer trimap = Util::imageToBuffer(m_trimap, 1);
    // Mode -1 chooses by the border, 0 forces direct, and any other value forces coarse-to-fine.
    // An image too small for the pyramid always runs direct.
    const bool coarseToFine =
        pyramidFits() && (mode == -1 ? !borderIsMostlyKnown(trimap.data()) : mode != 0);
    if (coarseToFine) return runCoarseToFine(colour.data(), trimap.data(), alpha, foreground);
    missingToUnknown(trimap);
    return runDirect(colour.data(), trimap.data(), alpha, foreground);
}

// Only the alpha is stored; the foreground computed alongside is dropped and m_foreground stays as
// it was.
float CMattingEngine::runWithStrategy(int mode) {
    PackedBuffer alpha, foreground;
    const float t = runChosenStrategy(mode, alpha, foreground);
    if (t < 0) return t;
    if (m_alpha.empty()) m_alpha = newImage(1);
    Util::bufferToImage(m_alpha, alpha.data(), 1);
    return t;
}

float CMattingEngine::runWholeImage() {
    PackedBuffer alpha, foreground;
    const float t = runChosenStrategy(-1, alpha, foreground);
    if (t < 0) return t;
    storeWholeImageResults(alpha, foreground);
    return t;
}

float CMattingEngine::runRegion(int x0, int y0, int x1, int y1) {
    if (m_input.empty() || m_trimap.empty()) return -1.0f;
    // Order the corners and clip them to the image.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Example: corners (10, 50) and (-5, 20) on a 40×30 image become x 0 to 10 and y 20 to 29.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_width - 1);
    y1 = std::min(y1, m_height - 1);
    // A rectangle lying wholly outside the image is empty after clipping.
    if (x0 > x1 || y0 > y1) return -1.0f;

    CStopWatch watch(true);
    if (m_laplacian.empty()) precomputeLaplacian();
    if (m_alpha.empty()) m_alpha = newImage(1);
    PackedBuffer colour = Util::imageToBuffer(m_input, 3);
    PackedBuffer trimap = Util::imageToBuffer(m_trimap, 1);
    missingToUnknown(trimap);
    // The whole alpha is first reset to the trimap, so pixels outside the rectangle lose any
    // earlier matte.
    Util::bufferToImage(m_alpha, trimap.data(), 1);
    // Boundary sets are built from the whole image even though only the rectangle is solved.
    buildBoundarySets(colour.data(), trimap.data(), m_width, m_height);

    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const std::size_t regionPixels = static_cast<std::size_t>(w) * h;
    PackedBuffer regionColour(3 * regionPixels), regionTrimap(regionPixels);
    // The solver gets the cropped Laplacian together with the rectangle's position and the full
    // image size.
    const LaplacianPlanes regionLaplacian = m_laplacian.crop(x0, y0, x1, y1);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            // p indexes the full image and q the packed rectangle.
            const std::size_t p = static_cast<std::size_t>(m_width) * (y0 + i) + (x0 + j);
            const std::size_t q = static_cast<std::size_t>(i) * w + j;
            std::copy_n(&colour[3 * p], 3, &regionColour[3 * q]);
            regionTrimap[q] = trimap[p];
        }
    }

    CMattingSolver solver(m_params);
    solver.setRegion(regionColour.data(), regionTrimap.data(), &regionLaplacian, x0, y0, x1, y1,
                     m_width, m_height, m_fgSet.get(), m_bgSet.get());
    solver.solveIteratively();
    const float t = static_cast<float>(watch.stop());
    const PackedBuffer regionAlpha = solver.alphaResult();
    const PackedBuffer regionForeground = solver.foregroundResult();

    Util::pasteBufferRect(m_alpha, regionAlpha.data(), x0, y0, x1, y1, 1);
    // Without a foreground from the solve, only alpha changes; foreground and composite stay as
    // they were.
    if (!regionForeground.empty()) {
        // Outside the rectangle a new foreground starts as the input colours.
        if (m_foreground.empty()) m_foreground = m_input.clone();
        Util::pasteBufferRect(m_foreground, regionForeground.data(), x0, y0, x1, y1, 3);
        // colour and trimap are reused as scratch, taking the full foreground and alpha from which
        // the composite is built.
        Util::copyImageToBuffer(m_foreground, colour.data(), 3);
        Util::copyImageToBuffer(m_alpha, trimap.data(), 1);
        buildComposite(colour.data(), trimap.data());
    }
    return t;
}
