#include "solver/BoundaryIndex.h"

#include <algorithm>

BoundaryIndex::BoundaryIndex(const BoundarySampleSet& set) {
    m_rowStart.reserve(static_cast<std::size_t>(set.height()) + 1);
    m_rows.reserve(set.size());
    for (int y = 0; y < set.height(); ++y) {
        m_rowStart.push_back(static_cast<std::int32_t>(m_rows.size()));
        for (std::int32_t id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow)
            m_rows.push_back({static_cast<std::int32_t>(set.node(id).x), &set.node(id)});
    }
    m_rowStart.push_back(static_cast<std::int32_t>(m_rows.size()));

    m_columnStart.reserve(static_cast<std::size_t>(set.width()) + 1);
    m_columns.reserve(set.size());
    for (int x = 0; x < set.width(); ++x) {
        m_columnStart.push_back(static_cast<std::int32_t>(m_columns.size()));
        for (std::int32_t id = set.columnHead(x); id != kNoNode; id = set.node(id).nextInColumn)
            m_columns.push_back({static_cast<std::int32_t>(set.node(id).y), &set.node(id)});
    }
    m_columnStart.push_back(static_cast<std::int32_t>(m_columns.size()));
}

namespace {

// The candidates of one set: rings from `firstRing` outwards until n are
// taken or the rings leave the image. Returns the number taken.
int gatherSide(const BoundaryIndex& index, int W, int H, int x, int y, const BoundaryNode** out,
               int n, int interval, int firstRing) {
    // The first ring that lies outside the image on all four sides ends the search.
    const int outside = std::max(std::max(x + 1, y + 1), std::max(W - x, H - y));
    int taken = 0, met = 0;
    auto meet = [&](std::pair<const BoundaryIndex::Entry*, const BoundaryIndex::Entry*> r) {
        for (const BoundaryIndex::Entry* e = r.first; e != r.second && taken < n; ++e) {
            if (met % interval == 0) out[taken++] = e->node;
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
