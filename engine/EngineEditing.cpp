// Engine operations behind foreground placement.
#include "engine/MattingEngine.h"

#include <algorithm>
#include <limits>

namespace {

// Truncation toward zero, saturated to the int range (a NaN gives 0).
int truncToInt(double v) {
    // v == v is false only for NaN, which is caught here because clamp would pass it on to the
    // cast.
    if (!(v == v)) return 0;
    const double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Clamping first keeps the conversion defined, since casting a double outside the int range is
    // undefined.
    return static_cast<int>(std::clamp(v, lo, hi));
}

// Source index of a placed coordinate, or -1 when it falls outside 0..size-1.
int placedSource(int coordinate, int offset, float scale, int size) {
    // This inverts the placement: a placed pixel at coordinate came from (coordinate - offset) /
    // scale. For example, coordinate 30, offset 10 and scale 2 give source 10.
    const double s = (static_cast<double>(coordinate) - offset) / static_cast<double>(scale);
    // The test is -1 < s rather than 0 <= s because the cast truncates toward zero, so s = -0.5
    // maps to source 0. A scale of 0 yields NaN or infinity, which fails the test.
    if (!(s > -1.0 && s < size)) return -1;
    return static_cast<int>(s);
}

}  // namespace

PixelRect CMattingEngine::foregroundBounds(int offsetX, int offsetY, float scale) const {
    // -100 in every field means there is no foreground: that is what comes back when there is no
    // matte or no pixel reaches alpha 50.
    PixelRect r{-100, -100, -100, -100};
    if (m_alpha.empty()) return r;
    bool first = true;
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row = m_alpha.ptr<std::uint8_t>(y);
        for (int x = 0; x < m_width; ++x) {
            if (row[x] < 50) continue;
            // Each pixel's corner maps to x*scale + offset; for example, x = 3 with scale 2 and
            // offset 5 gives 11.
            const int X = truncToInt(x * static_cast<double>(scale) + offsetX);
            const int Y = truncToInt(y * static_cast<double>(scale) + offsetY);
            if (first) {
                r = {X, Y, X, Y};
                first = false;
            } else {
                r.left = std::min(r.left, X);
                r.right = std::max(r.right, X);
                r.top = std::min(r.top, Y);
                r.bottom = std::max(r.bottom, Y);
            }
        }
    }
    return r;
}

void CMattingEngine::composePlaced(int offsetX, int offsetY, float scale) {
    // The placement is stored even when there is nothing to composite yet.
    m_placement = {offsetX, offsetY, scale};
    if (m_alpha.empty() || m_foreground.empty()) return;
    m_composite = placedComposite(m_placement);
}

cv::Mat CMattingEngine::placedComposite(const Placement& placement) const {
    // Unplaced, the plain composite (the same bytes a run gives).
    if (placement.isIdentity()) return compositeOf(m_foreground, m_alpha);
    // A new image, as everywhere: a reader may still hold the old one.
    cv::Mat composite = newImage(3);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* out = composite.ptr<std::uint8_t>(y);
        const int sy = placedSource(y, placement.y, placement.scale, m_height);
        for (int x = 0; x < m_width; ++x) {
            // Without a background image, every pixel falls back to the one solid colour.
            const std::uint8_t* b = m_background.empty()
                                        ? m_solidColour.data()
                                        : m_background.ptr<std::uint8_t>(y) + 3 * x;
            const int sx = placedSource(x, placement.x, placement.scale, m_width);
            if (sx < 0 || sy < 0) {
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] = b[k];
                continue;
            }
            CImageBufferUtil::mixPixel(m_foreground.ptr<std::uint8_t>(sy) + 3 * sx, b,
                                       m_alpha.ptr<std::uint8_t>(sy)[sx], out + 3 * x);
        }
    }
    return composite;
}
