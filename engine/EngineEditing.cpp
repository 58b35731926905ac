// Engine operations behind trimap painting and foreground placement.
#include "engine/MattingEngine.h"

#include <algorithm>
#include <limits>

namespace {

// Truncation toward zero, saturated to the int range (a NaN gives 0).
int truncToInt(double v) {
    if (!(v == v)) return 0;
    const double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

// Source index of a placed coordinate, or -1 when it falls outside 0..size-1.
int placedSource(int coordinate, int offset, float scale, int size) {
    const double s = (static_cast<double>(coordinate) - offset) / static_cast<double>(scale);
    if (!(s > -1.0 && s < size)) return -1;
    return static_cast<int>(s);
}

}  // namespace

void CMattingEngine::maskToTrimap(const std::uint8_t* mask) {
    if (m_width < 0 || !mask) return;
    // A new image: jobs may still hold the old one.
    cv::Mat trimap = newImage(1);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* out = trimap.ptr<std::uint8_t>(y);
        const std::uint8_t* in = mask + static_cast<std::size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x) {
            const std::uint8_t v = in[x];
            if (v == MASK_FG || v == MASK_UNKNOWN || v == MASK_MISSING)
                out[x] = v;
            else if (v == MASK_BG)
                out[x] = TRIMAP_BG;
            else
                out[x] = TRIMAP_UNKNOWN;
        }
    }
    m_trimap = trimap;
}

void CMattingEngine::renderEditingOverlay(const std::uint8_t* mask, int transparency) {
    if (m_input.empty() || !mask) return;
    cv::Mat overlay = m_input.clone();
    const float a = static_cast<float>(transparency) / 255.0f;
    const float keep = 1.0f - a;
    const float tint = 255.0f * a;
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* px = overlay.ptr<std::uint8_t>(y);
        const std::uint8_t* in = mask + static_cast<std::size_t>(y) * m_width;
        for (int x = 0; x < m_width; ++x, px += 3) {
            // Tint added to (blue, green, red) for each painted code.
            bool tb, tg, tr;
            switch (in[x]) {
                case MASK_FG:
                    tb = false, tg = false, tr = true;
                    break;
                case MASK_BG:
                    tb = true, tg = false, tr = false;
                    break;
                case MASK_UNKNOWN:
                    tb = false, tg = true, tr = false;
                    break;
                case MASK_MISSING:
                    tb = true, tg = false, tr = true;
                    break;
                default:
                    continue;
            }
            const bool tinted[3] = {tb, tg, tr};
            for (int k = 0; k < 3; ++k) {
                const float v = px[k] * keep + (tinted[k] ? tint : 0.0f);
                px[k] = static_cast<std::uint8_t>(v);
            }
        }
    }
    m_editingOverlay = overlay;
}

void CMattingEngine::paintStroke(const cv::Mat& stroke, std::uint8_t maskCode, int transparency) {
    if (m_input.empty() || stroke.size() != m_input.size() || stroke.type() != CV_8UC1) return;
    std::uint8_t trimapCode = 0;
    cv::Vec3b tint;  // blue, green, red
    switch (maskCode) {
        case MASK_FG:
            trimapCode = TRIMAP_FG, tint = {0, 0, 255};
            break;
        case MASK_BG:
            trimapCode = TRIMAP_BG, tint = {255, 0, 0};
            break;
        case MASK_UNKNOWN:
            trimapCode = TRIMAP_UNKNOWN, tint = {0, 255, 0};
            break;
        case MASK_MISSING:
            trimapCode = TRIMAP_MISSING, tint = {255, 0, 255};
            break;
        default:
            return;
    }
    // New images: jobs may still hold the old ones.
    cv::Mat trimap = m_trimap.empty() ? cv::Mat(m_height, m_width, CV_8UC1, cv::Scalar(TRIMAP_UNKNOWN))
                                      : m_trimap.clone();
    cv::Mat overlay = m_editingOverlay.empty() ? m_input.clone() : m_editingOverlay.clone();
    const float a = static_cast<float>(transparency) / 255.0f;
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* s = stroke.ptr<std::uint8_t>(y);
        std::uint8_t* t = trimap.ptr<std::uint8_t>(y);
        std::uint8_t* o = overlay.ptr<std::uint8_t>(y);
        for (int x = 0; x < m_width; ++x) {
            if (!s[x]) continue;
            t[x] = trimapCode;
            for (int k = 0; k < 3; ++k)
                o[3 * x + k] = static_cast<std::uint8_t>(tint[k] * a + o[3 * x + k] * (1.0f - a));
        }
    }
    m_trimap = trimap;
    m_editingOverlay = overlay;
}

PixelRect CMattingEngine::foregroundBounds(int offsetX, int offsetY, float scale) const {
    PixelRect r{-100, -100, -100, -100};
    if (m_alpha.empty()) return r;
    bool first = true;
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row = m_alpha.ptr<std::uint8_t>(y);
        for (int x = 0; x < m_width; ++x) {
            if (row[x] < 50) continue;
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
    if (m_alpha.empty() || m_foreground.empty()) return;
    // A new image, as everywhere: a reader may still hold the old one.
    cv::Mat composite = newImage(3);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* out = composite.ptr<std::uint8_t>(y);
        const int sy = placedSource(y, offsetY, scale, m_height);
        for (int x = 0; x < m_width; ++x) {
            const std::uint8_t* b = m_background.empty()
                                        ? m_solidColour.data()
                                        : m_background.ptr<std::uint8_t>(y) + 3 * x;
            const int sx = placedSource(x, offsetX, scale, m_width);
            if (sx < 0 || sy < 0) {
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] = b[k];
                continue;
            }
            CImageBufferUtil::mixPixel(m_foreground.ptr<std::uint8_t>(sy) + 3 * sx, b,
                                       m_alpha.ptr<std::uint8_t>(sy)[sx], out + 3 * x);
        }
    }
    m_composite = composite;
}
