#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "solver/BoundarySampleSet.h"

// A read-only snapshot of a BoundarySampleSet for fast sampling: every row's
// nodes in one contiguous run sorted by x, every column's sorted by y, so a
// ring side is found by binary search instead of a list walk. It visits the
// same nodes in the same order as the set's lists. Rebuild it after the set
// changes; it points into the set's nodes.
class BoundaryIndex {
  public:
    struct Entry {
        std::int32_t coordinate;  // x in a row run, y in a column run
        const BoundaryNode* node;
    };

    explicit BoundaryIndex(const BoundarySampleSet& set);

    // The nodes of row y (column x) whose x (y) lies in lo..hi, in list order.
    std::pair<const Entry*, const Entry*> rowRange(int y, int lo, int hi) const {
        return range(m_rows, m_rowStart, y, lo, hi);
    }
    std::pair<const Entry*, const Entry*> columnRange(int x, int lo, int hi) const {
        return range(m_columns, m_columnStart, x, lo, hi);
    }

  private:
    static std::pair<const Entry*, const Entry*> range(const std::vector<Entry>& entries,
                                                       const std::vector<std::int32_t>& start,
                                                       int line, int lo, int hi) {
        const Entry* first = entries.data() + start[line];
        const Entry* last = entries.data() + start[line + 1];
        // Most lines of a ring hold nothing in range: answer those at once.
        if (first == last || first->coordinate > hi || (last - 1)->coordinate < lo)
            return {first, first};
        if (last - first > 16) {
            first = std::lower_bound(first, last, lo,
                                     [](const Entry& e, int v) { return e.coordinate < v; });
            return {first, std::upper_bound(first, last, hi, [](int v, const Entry& e) {
                        return v < e.coordinate;
                    })};
        }
        while (first->coordinate < lo)
            ++first;
        const Entry* end = first;
        while (end != last && end->coordinate <= hi)
            ++end;
        return {first, end};
    }

    std::vector<Entry> m_rows;
    std::vector<std::int32_t> m_rowStart;  // height + 1 offsets into m_rows
    std::vector<Entry> m_columns;
    std::vector<std::int32_t> m_columnStart;  // width + 1 offsets into m_columns
};

// gatherSamples() over two indexes: the same candidates, in the same order.
// The two sides are gathered one after the other (neither depends on the
// other); `fgFirstRing` and `bgFirstRing` are the distances of the first ring
// holding a node of each set (closer rings are skipped), RingDistance::kNone
// when the set is empty.
int gatherSamples(const BoundaryIndex& fgIndex, const BoundaryIndex& bgIndex, int W, int H, int x,
                  int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval, int fgFirstRing, int bgFirstRing);
