#include "solver/BoundaryIndex.h"

#include <algorithm>

BoundaryIndex::BoundaryIndex(const BoundarySampleSet& set) {
    const int W = set.width(), H = set.height();
    m_rows.words = (W + 63) / 64;
    m_rows.bits.assign(static_cast<std::size_t>(H) * m_rows.words, 0);
    m_rows.nodes.reserve(set.size());
    for (int y = 0; y < H; ++y) {
        std::uint64_t* bits = &m_rows.bits[static_cast<std::size_t>(y) * m_rows.words];
        for (std::int32_t id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow) {
            const std::uint32_t x = set.node(id).x;
            bits[x >> 6] |= std::uint64_t{1} << (x & 63);
            m_rows.nodes.push_back(&set.node(id));
        }
    }
    m_rows.build(H);

    m_columns.words = (H + 63) / 64;
    m_columns.bits.assign(static_cast<std::size_t>(W) * m_columns.words, 0);
    m_columns.nodes.reserve(set.size());
    for (int x = 0; x < W; ++x) {
        std::uint64_t* bits = &m_columns.bits[static_cast<std::size_t>(x) * m_columns.words];
        for (std::int32_t id = set.columnHead(x); id != kNoNode; id = set.node(id).nextInColumn) {
            const std::uint32_t y = set.node(id).y;
            bits[y >> 6] |= std::uint64_t{1} << (y & 63);
            m_columns.nodes.push_back(&set.node(id));
        }
    }
    m_columns.build(W);
}

void BoundaryIndex::Lines::build(int lines) {
    rank.resize(bits.size());
    std::int32_t count = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(lines) * words; ++i) {
        rank[i] = count;
        count += std::popcount(bits[i]);
    }
}

namespace {

// The candidates of one set: rings from `firstRing` outwards until n are
// taken or the rings leave the image. Returns the number taken.
__attribute__((target_clones("popcnt", "default"))) int gatherSide(const BoundaryIndex& index,
                                                                   int W, int H, int x, int y,
                                                                   const BoundaryNode** out, int n,
                                                                   int interval, int firstRing) {
    // The first ring that lies outside the image on all four sides ends the search.
    const int outside = std::max(std::max(x + 1, y + 1), std::max(W - x, H - y));
    int taken = 0, met = 0;
    auto meet = [&](BoundaryIndex::Range r) {
        for (const BoundaryNode* const* e = r.first; e != r.second && taken < n; ++e) {
            if (met % interval == 0) out[taken++] = *e;
            ++met;
        }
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
