#pragma once

#include <algorithm>
#include <cstddef>

#include "optimizers/UninitialisedVector.h"

// The local-window affinities of a width x height image, half of each
// pixel's symmetric 5x5 neighbourhood: entry v of pixel p holds the weight
// between p and q = p + (dx, dy) with v = 5 * dx + dy + 12, for the 13
// offsets with v <= 12 (entry 12 is p's affinity with itself); the other half
// is held by the neighbours. Stored as 13 planes of width * height floats, so
// that one entry of consecutive pixels is one contiguous run.
class LaplacianPlanes {
  public:
    static constexpr int kEntries = 13;

    LaplacianPlanes() = default;
    // All-zero planes for a width x height image (cleared by all threads:
    // for a large image, clearing and first touching the memory is a
    // noticeable part of building them).
    LaplacianPlanes(int width, int height)
        : m_width(width),
          m_height(height),
          m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        parallelAssign(m_data, kEntries * m_pixels, 0.0f);
    }

    // Planes for a width x height image whose values the caller writes, every
    // one of them, before reading any.
    struct Uncleared {};
    LaplacianPlanes(int width, int height, Uncleared)
        : m_width(width),
          m_height(height),
          m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        m_data.resize(kEntries * m_pixels);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_data.empty(); }
    // The regularisation the affinities were computed with (0 when unset).
    double epsilon() const { return m_epsilon; }
    void setEpsilon(double epsilon) { m_epsilon = epsilon; }
    std::size_t pixels() const { return m_pixels; }

    float& at(int entry, std::size_t p) { return m_data[entry * m_pixels + p]; }
    float at(int entry, std::size_t p) const { return m_data[entry * m_pixels + p]; }
    const float* plane(int entry) const { return m_data.data() + entry * m_pixels; }

    // The planes of the inclusive rectangle x0..x1, y0..y1.
    LaplacianPlanes crop(int x0, int y0, int x1, int y1) const {
        LaplacianPlanes out(x1 - x0 + 1, y1 - y0 + 1);
        out.m_epsilon = m_epsilon;
        for (int v = 0; v < kEntries; ++v)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    out.at(v, static_cast<std::size_t>(y - y0) * out.m_width + (x - x0)) =
                        at(v, static_cast<std::size_t>(y) * m_width + x);
        return out;
    }

  private:
    int m_width = 0;
    int m_height = 0;
    std::size_t m_pixels = 0;
    double m_epsilon = 0.0;
    UninitialisedVector<float> m_data;  // plane-major, cleared by the constructor
};

// Weight between pixel index p and its neighbour p + (dx, dy) (|dx|, |dy| <= 2):
// entry v of p when v <= 12, otherwise entry 24 - v of the neighbour.
inline float laplacianWeight(const LaplacianPlanes& planes, int p, int dx, int dy) {
    const int v = 5 * dx + dy + 12;
    if (v <= 12) return planes.at(v, static_cast<std::size_t>(p));
    return planes.at(24 - v, static_cast<std::size_t>(p + dy * planes.width() + dx));
}
