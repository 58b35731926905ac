#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "optimizers/UninitialisedVector.h"

// The colours of a picture's known background, kept as the distance from
// every colour to the nearest of them. Colours are taken at a resolution of
// two levels a channel (a 128 x 128 x 128 grid), which is what lets a
// picture of any size answer in one lookup.
class BackgroundPalette {
  public:
    // An empty palette: near() is never asked of it.
    BackgroundPalette() = default;

    // The palette of the pixels whose trimap byte is `level` among `pixels`
    // packed 3-byte colours; empty when there are none.
    static BackgroundPalette ofLevel(const std::uint8_t* colour, const std::uint8_t* trimap,
                                     std::size_t pixels, std::uint8_t level);

    // Whether the palette holds no colour.
    bool empty() const { return m_squaredCells.empty(); }

    // Whether a colour of the palette lies within `levels` (Euclidean, in
    // colour levels, measured between grid cells) of `colour`.
    // The palette must not be empty.
    bool near(const std::uint8_t* colour, int levels) const;

    // Grid cells along each channel (two colour levels a cell).
    static constexpr int kCellsPerChannel = 128;

  private:
    // Per grid cell: squared distance, in cells, to the nearest occupied one.
    UninitialisedVector<std::uint16_t> m_squaredCells;
};
