#include "solver/BoundaryIndex.h"

#include <algorithm>
#include <cstddef>

#include "optimizers/KernelVariants.h"

BoundaryIndex::BoundaryIndex(const BoundarySampleSet& set) {
    m_rows.fill(
        set, set.height(), set.width(), [&](int y) { return set.rowHead(y); },
        [&](const BoundaryNode& node) { return node.nextInRow; },
        [](const BoundaryNode& node) { return node.x; });
    m_columns.fill(
        set, set.width(), set.height(), [&](int x) { return set.columnHead(x); },
        [&](const BoundaryNode& node) { return node.nextInColumn; },
        [](const BoundaryNode& node) { return node.y; });
}

template <typename Head, typename Next, typename Coordinate>
void BoundaryIndex::Lines::fill(const BoundarySampleSet& set, int lines, int length, Head head,
                                Next next, Coordinate coordinate) {
    words = (length + 63) / 64;
    bits.assign(static_cast<std::size_t>(lines) * words, 0);
    nodes.reserve(set.size());
    for (int line = 0; line < lines; ++line) {
        std::uint64_t* lineBits = &bits[static_cast<std::size_t>(line) * words];
        for (std::int32_t id = head(line); id != kNoNode; id = next(set.node(id))) {
            const std::uint32_t c = coordinate(set.node(id));
            lineBits[c >> 6] |= std::uint64_t{1} << (c & 63);
            nodes.push_back(&set.node(id));
        }
    }
    // Each word's rank: the nodes of its line (and all lines before) ahead of it.
    rank.resize(bits.size());
    std::int32_t count = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        rank[i] = count;
        count += std::popcount(bits[i]);
    }
}

namespace {

// The candidates of one set: rings from `firstRing` outwards until n are
// taken or the rings leave the image. Returns the number taken.
QF_KERNEL_VARIANTS("popcnt", "default") int gatherSide(const BoundaryIndex& index,
                                                                   int W, int H, int x, int y,
                                                                   const BoundaryNode** out, int n,
                                                                   int interval, int firstRing) {
    // The first ring that lies outside the image on all four sides ends the search.
    const int outside = std::max(std::max(x + 1, y + 1), std::max(W - x, H - y));
    // Of the nodes met, the 1st, (I+1)-th, ... are taken: `skip` nodes are
    // still to be passed before the next one taken.
    int taken = 0;
    std::ptrdiff_t skip = 0;
    auto meet = [&](BoundaryIndex::Range r) {
        const std::ptrdiff_t count = r.second - r.first;
        std::ptrdiff_t i = skip;
        for (; i < count && taken < n; i += interval)
            out[taken++] = r.first[i];
        skip = i - count;
    };
    for (int s = std::max(firstRing, 1); s < outside && taken < n; ++s) {
        const int xa = std::max(x - s, 0), xb = std::min(x + s, W - 1);
        const int ya = std::max(y - s, 0), yb = std::min(y + s, H - 1);
        if (y - s >= 0) meet(index.rowRange(y - s, xa, xb));
        if (y + s < H) meet(index.rowRange(y + s, xa, xb));
        if (x - s >= 0) meet(index.columnRange(x - s, ya, yb));
        if (x + s < W) meet(index.columnRange(x + s, ya, yb));
    }
    return taken;
}

}  // namespace

int gatherSamples(const BoundaryIndex& fgIndex, const BoundaryIndex& bgIndex, int W, int H, int x,
                  int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval, int fgFirstRing, int bgFirstRing) {
    // Both sides full gives n; a search that left the image gives the
    // smaller count: either way the smaller of the two.
    const int fg = gatherSide(fgIndex, W, H, x, y, fgOut, n, interval, fgFirstRing);
    const int bg = gatherSide(bgIndex, W, H, x, y, bgOut, n, interval, bgFirstRing);
    return std::min(fg, bg);
}
