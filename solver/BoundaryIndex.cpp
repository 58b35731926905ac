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

struct Side {
    const BoundaryNode** out;
    int taken = 0;
    int met = 0;
};

// Meets the nodes of one ring side. A full side keeps nothing more, so its
// remaining nodes need not be visited.
inline void meetRange(Side& side,
                      std::pair<const BoundaryIndex::Entry*, const BoundaryIndex::Entry*> r, int n,
                      int interval) {
    for (const BoundaryIndex::Entry* e = r.first; e != r.second && side.taken < n; ++e) {
        if (side.met % interval == 0) side.out[side.taken++] = e->node;
        ++side.met;
    }
}

}  // namespace

int gatherSamples(const BoundaryIndex& fgIndex, const BoundaryIndex& bgIndex, int W, int H, int x,
                  int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval, int firstRing) {
    Side fg{fgOut}, bg{bgOut};
    // Rings inside the first one that holds a node meet nothing; only their
    // leaving the image would end the search, with nothing taken.
    const int outside = std::max(std::max(x + 1, y + 1), std::max(W - x, H - y));
    if (outside < firstRing) return 0;
    int s = std::max(firstRing, 1) - 1;
    while (fg.taken < n || bg.taken < n) {
        ++s;
        if (x - s < 0 && y - s < 0 && x + s >= W && y + s >= H) return std::min(fg.taken, bg.taken);
        const int xa = std::max(x - s, 0), xb = std::min(x + s, W - 1);
        const int ya = std::max(y - s, 0), yb = std::min(y + s, H - 1);
        if (y - s >= 0) {
            if (fg.taken < n) meetRange(fg, fgIndex.rowRange(y - s, xa, xb), n, interval);
            if (bg.taken < n) meetRange(bg, bgIndex.rowRange(y - s, xa, xb), n, interval);
        }
        if (y + s < H) {
            if (fg.taken < n) meetRange(fg, fgIndex.rowRange(y + s, xa, xb), n, interval);
            if (bg.taken < n) meetRange(bg, bgIndex.rowRange(y + s, xa, xb), n, interval);
        }
        if (x - s >= 0) {
            if (fg.taken < n) meetRange(fg, fgIndex.columnRange(x - s, ya, yb), n, interval);
            if (bg.taken < n) meetRange(bg, bgIndex.columnRange(x - s, ya, yb), n, interval);
        }
        if (x + s < W) {
            if (fg.taken < n) meetRange(fg, fgIndex.columnRange(x + s, ya, yb), n, interval);
            if (bg.taken < n) meetRange(bg, bgIndex.columnRange(x + s, ya, yb), n, interval);
        }
    }
    return n;
}
