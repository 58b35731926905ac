#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "optimizers/UninitialisedVector.h"

// The local-window affinities of a width x height image, half of each
// pixel's symmetric 5x5 neighbourhood: entry v of pixel p holds the weight
// between p and q = p + (dx, dy) with v = 5 * dx + dy + 12, for the 13
// offsets with v <= 12 (entry 12 is p's affinity with itself); the other half
// is held by the neighbours.
//
// Stored in tiles of 64 x 16 pixels, each tile row holding its 13 entries as
// 13 runs of 64 floats, one after the other: one entry of consecutive pixels
// of a tile row is one contiguous run, and everything a pixel row of a tile
// holds lies together. Only the tiles a run needs are held: those
// within two pixels of an unknown (see tilesNeededBy()). A tile that is not
// held reads as zero and must not be written.
class LaplacianPlanes {
  public:
    static constexpr int kEntries = 13;
    static constexpr int kTileWidth = 64;
    static constexpr int kTileHeight = 16;
    static constexpr int kTilePixels = kTileWidth * kTileHeight;
    static constexpr std::size_t kTileFloats = static_cast<std::size_t>(kEntries) * kTilePixels;
    // Floats from one entry's run to the next entry's run of the same pixels.
    static constexpr int kEntryStride = kTileWidth;

    // One flag per tile, row-major over the tile grid: whether it is held.
    using TileSelection = std::vector<std::uint8_t>;

    LaplacianPlanes() = default;
    // All-zero planes for a width x height image, every tile held (cleared
    // by all threads: for a large image, clearing and first touching the
    // memory is a noticeable part of building them).
    LaplacianPlanes(int width, int height)
        : LaplacianPlanes(width, height, allTiles(width, height)) {}
    // All-zero planes holding the selected tiles only.
    LaplacianPlanes(int width, int height, const TileSelection& selected)
        : LaplacianPlanes(width, height, selected, Uncleared{}) {
        parallelAssign(m_data, m_data.size(), 0.0f);
    }
    // The same whose held values the caller writes, every one of them,
    // before reading any.
    struct Uncleared {};
    LaplacianPlanes(int width, int height, const TileSelection& selected, Uncleared)
        : m_width(std::max(width, 0)),
          m_height(std::max(height, 0)),
          m_tilesX(tilesAcross(m_width)),
          m_tilesY(tilesDown(m_height)) {
        m_slot.assign(static_cast<std::size_t>(m_tilesX) * m_tilesY, -1);
        std::int32_t held = 0;
        for (std::size_t t = 0; t < m_slot.size() && t < selected.size(); ++t)
            if (selected[t]) m_slot[t] = held++;
        m_data.resize(static_cast<std::size_t>(held) * kTileFloats);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width == 0 || m_height == 0; }
    // The regularisation the affinities were computed with (0 when unset).
    double epsilon() const { return m_epsilon; }
    void setEpsilon(double epsilon) { m_epsilon = epsilon; }
    std::size_t pixels() const { return static_cast<std::size_t>(m_width) * m_height; }
    int tilesX() const { return m_tilesX; }
    int tilesY() const { return m_tilesY; }
    // Bytes held by the values.
    std::size_t bytes() const { return m_data.size() * sizeof(float); }

    // Whether the tile of pixel (x, y) is held.
    bool holds(int x, int y) const { return slotOf(x, y) >= 0; }
    // Whether every tile `selected` asks for is held.
    bool holdsAll(const TileSelection& selected) const {
        for (std::size_t t = 0; t < m_slot.size() && t < selected.size(); ++t)
            if (selected[t] && m_slot[t] < 0) return false;
        return true;
    }

    // Entry v of pixel (x, y), 0 in a tile that is not held.
    float at(int entry, int x, int y) const {
        const float* run = runAt(entry, x, y);
        return run ? *run : 0.0f;
    }
    float at(int entry, std::size_t p) const {
        return at(entry, static_cast<int>(p % m_width), static_cast<int>(p / m_width));
    }
    // Entry v of pixel (x, y) for writing; throws std::logic_error in a tile
    // that is not held.
    float& at(int entry, std::size_t p) {
        const int x = static_cast<int>(p % m_width), y = static_cast<int>(p / m_width);
        const float* run = runAt(entry, x, y);
        if (!run) throw std::logic_error("Laplacian tile not held");
        return const_cast<float&>(*run);
    }
    // Entry v from pixel (x, y) to the end of its tile row, contiguous;
    // null when the tile is not held.
    const float* runAt(int entry, int x, int y) const {
        const std::int32_t slot = slotOf(x, y);
        if (slot < 0) return nullptr;
        return m_data.data() + static_cast<std::size_t>(slot) * kTileFloats +
               static_cast<std::size_t>(y % kTileHeight) * kEntries * kTileWidth +
               static_cast<std::size_t>(entry) * kEntryStride + x % kTileWidth;
    }
    float* runAt(int entry, int x, int y) {
        return const_cast<float*>(static_cast<const LaplacianPlanes*>(this)->runAt(entry, x, y));
    }

    // The planes of the inclusive rectangle x0..x1, y0..y1: a tile is held
    // where any of its pixels lies in a held tile here.
    LaplacianPlanes crop(int x0, int y0, int x1, int y1) const {
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        TileSelection selected(static_cast<std::size_t>(tilesAcross(w)) * tilesDown(h), 0);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (holds(x, y))
                    selected[static_cast<std::size_t>((y - y0) / kTileHeight) * tilesAcross(w) +
                             (x - x0) / kTileWidth] = 1;
        LaplacianPlanes out(w, h, selected);
        out.m_epsilon = m_epsilon;
        for (int v = 0; v < kEntries; ++v)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (float* o = out.runAt(v, x - x0, y - y0)) *o = at(v, x, y);
        return out;
    }

    static int tilesAcross(int width) { return (width + kTileWidth - 1) / kTileWidth; }
    static int tilesDown(int height) { return (height + kTileHeight - 1) / kTileHeight; }
    // Every tile of a width x height image.
    static TileSelection allTiles(int width, int height) {
        return TileSelection(static_cast<std::size_t>(tilesAcross(std::max(width, 0))) *
                                 tilesDown(std::max(height, 0)),
                             1);
    }
    // The tiles a run over `trimap` (width * height codes) can read: those
    // holding a pixel within two pixels (chessboard distance) of a pixel
    // whose code is neither known background (0) nor known foreground (255),
    // since every other code may be solved.
    static TileSelection tilesNeededBy(const std::uint8_t* trimap, int width, int height) {
        const int across = tilesAcross(width);
        TileSelection selected(static_cast<std::size_t>(across) * tilesDown(height), 0);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = trimap + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (row[x] == 0 || row[x] == 255) continue;
                const int tx0 = std::max(x - 2, 0) / kTileWidth;
                const int tx1 = std::min(x + 2, width - 1) / kTileWidth;
                const int ty0 = std::max(y - 2, 0) / kTileHeight;
                const int ty1 = std::min(y + 2, height - 1) / kTileHeight;
                for (int ty = ty0; ty <= ty1; ++ty)
                    for (int tx = tx0; tx <= tx1; ++tx)
                        selected[static_cast<std::size_t>(ty) * across + tx] = 1;
            }
        }
        return selected;
    }

  private:
    std::int32_t slotOf(int x, int y) const {
        return m_slot[static_cast<std::size_t>(y / kTileHeight) * m_tilesX + x / kTileWidth];
    }

    int m_width = 0;
    int m_height = 0;
    int m_tilesX = 0;
    int m_tilesY = 0;
    double m_epsilon = 0.0;
    std::vector<std::int32_t> m_slot;   // per tile: its place in m_data, or -1 when not held
    UninitialisedVector<float> m_data;  // held tiles: [slot][tile row][entry][tile column]
};

// Weight between pixel (x, y) and its neighbour (x + dx, y + dy)
// (|dx|, |dy| <= 2): entry v of the pixel when v = 5 dx + dy + 12 <= 12,
// otherwise entry 24 - v of the neighbour.
inline float laplacianWeight(const LaplacianPlanes& planes, int x, int y, int dx, int dy) {
    const int v = 5 * dx + dy + 12;
    if (v <= 12) return planes.at(v, x, y);
    return planes.at(24 - v, x + dx, y + dy);
}

// The same for pixel index p of the image.
inline float laplacianWeight(const LaplacianPlanes& planes, int p, int dx, int dy) {
    return laplacianWeight(planes, p % planes.width(), p / planes.width(), dx, dy);
}
