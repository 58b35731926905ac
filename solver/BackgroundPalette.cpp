#include "solver/BackgroundPalette.h"

#include <array>
#include <vector>

#include "optimizers/Parallel.h"

namespace {

constexpr int kCells = BackgroundPalette::kCellsPerChannel;
constexpr int kFar = 1 << 20;  // farther than any two cells

int cellOf(const std::uint8_t* colour) {
    return ((colour[0] >> 1) * kCells + (colour[1] >> 1)) * kCells + (colour[2] >> 1);
}

// One line of the squared distance transform: d[q] = min over p of
// f[p] + (q - p)^2, by the lower envelope of the parabolas rooted at each p.
void distanceAlongLine(const std::array<int, kCells>& f, std::array<int, kCells>& d) {
    std::array<int, kCells> root{};
    std::array<double, kCells + 1> from{};
    int k = 0;
    from[0] = -1e30;
    from[1] = 1e30;
    const auto meet = [&](int q, int p) {
        return static_cast<double>((f[q] + q * q) - (f[p] + p * p)) / (2.0 * (q - p));
    };
    for (int q = 1; q < kCells; ++q) {
        double s = meet(q, root[k]);
        while (s <= from[k]) {
            --k;
            s = meet(q, root[k]);
        }
        ++k;
        root[k] = q;
        from[k] = s;
        from[k + 1] = 1e30;
    }
    k = 0;
    for (int q = 0; q < kCells; ++q) {
        while (from[k + 1] < q)
            ++k;
        const int p = root[k];
        d[q] = (q - p) * (q - p) + f[p];
    }
}

}  // namespace

BackgroundPalette BackgroundPalette::ofLevel(const std::uint8_t* colour, const std::uint8_t* trimap,
                                             std::size_t pixels, std::uint8_t level) {
    constexpr std::size_t cellCount = static_cast<std::size_t>(kCells) * kCells * kCells;
    std::vector<int> squared(cellCount, kFar);
    bool any = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (trimap[i] != level) continue;
        squared[static_cast<std::size_t>(cellOf(colour + 3 * i))] = 0;
        any = true;
    }
    BackgroundPalette palette;
    if (!any) return palette;
    // Separable: along the last channel, then the middle one, then the first.
    // Every line is independent of the others in its pass.
    for (const int stride : {1, kCells, kCells * kCells}) {
        parallelFor(
            kCells * kCells,
            [&](int begin, int end) {
                std::array<int, kCells> f{}, d{};
                for (int line = begin; line < end; ++line) {
                    const int outer = line / kCells, inner = line % kCells;
                    // The two channels other than the one the line runs along.
                    const int base = stride == 1        ? line * kCells
                                     : stride == kCells ? outer * kCells * kCells + inner
                                                        : line;
                    bool reached = false;
                    for (int t = 0; t < kCells; ++t) {
                        f[t] = squared[static_cast<std::size_t>(base + t * stride)];
                        reached |= f[t] < kFar;
                    }
                    // A line no occupied cell reaches yet stays as far as it
                    // is: a later pass finds a nearer cell for every one of
                    // its cells.
                    if (!reached) continue;
                    distanceAlongLine(f, d);
                    for (int t = 0; t < kCells; ++t)
                        squared[static_cast<std::size_t>(base + t * stride)] = d[t];
                }
            },
            64);
    }
    palette.m_squaredCells.resize(cellCount);
    for (std::size_t c = 0; c < cellCount; ++c)
        palette.m_squaredCells[c] = static_cast<std::uint16_t>(squared[c]);
    return palette;
}

bool BackgroundPalette::near(const std::uint8_t* colour, int levels) const {
    // Cells are two levels wide: within `levels` means within levels / 2 cells.
    const int squaredCells = m_squaredCells[static_cast<std::size_t>(cellOf(colour))];
    return 4 * squaredCells < levels * levels;
}
