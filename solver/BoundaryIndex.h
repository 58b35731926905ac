#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "solver/BoundarySampleSet.h"

// A read-only snapshot of a BoundarySampleSet for fast sampling. Every row's
// nodes lie in one contiguous run sorted by x, every column's sorted by y,
// and an occupancy bitmap per row and per column (a set holds at most one
// node per pixel) answers which of them lie in a span without touching the
// nodes: a ring side is found with a few word operations instead of a list
// walk. It visits the same nodes in the same order as the set's lists.
// Rebuild it after the set changes; it points into the set's nodes.
class BoundaryIndex {
  public:
    using Range = std::pair<const BoundaryNode* const*, const BoundaryNode* const*>;

    explicit BoundaryIndex(const BoundarySampleSet& set);

    // The nodes of row y (column x) whose x (y) lies in lo..hi, in list order.
    // lo and hi must lie inside the row (column); lo > hi gives no nodes.
    Range rowRange(int y, int lo, int hi) const { return m_rows.range(y, lo, hi); }
    Range columnRange(int x, int lo, int hi) const { return m_columns.range(x, lo, hi); }

  private:
    // The lines of one direction.
    struct Lines {
        int words = 0;                           // 64-bit words per line
        std::vector<std::uint64_t> bits;         // line-major: bit c of a line = a node at c
        std::vector<std::int32_t> rank;          // per word: index in `nodes` of its first node
        std::vector<const BoundaryNode*> nodes;  // line by line, ascending coordinate

        // The lines of `set` in one direction: `lines` lines of `length`
        // pixels, each list from head(line) along next(node), with
        // coordinate(node) the node's place along its line.
        template <typename Head, typename Next, typename Coordinate>
        void fill(const BoundarySampleSet& set, int lines, int length, Head head, Next next,
                  Coordinate coordinate);
        Range range(int line, int lo, int hi) const {
            if (lo > hi) return {nodes.data(), nodes.data()};
            const std::size_t base = static_cast<std::size_t>(line) * words;
            const std::size_t first = base + (lo >> 6), last = base + (hi >> 6);
            // The nodes of the line before lo and up to hi: each word's rank
            // and the bits below the span's end within the word.
            const std::uint64_t before = bits[first] & ~(~std::uint64_t{0} << (lo & 63));
            const std::uint64_t upToHi = bits[last] & (~std::uint64_t{0} >> (63 - (hi & 63)));
            const BoundaryNode* const* data = nodes.data();
            return {data + rank[first] + std::popcount(before),
                    data + rank[last] + std::popcount(upToHi)};
        }
    };

    Lines m_rows;
    Lines m_columns;
};

// Collects up to n candidates per side on square rings of growing distance
// s = 1, 2, ... around full-image pixel (x, y) of a W x H image: on each ring
// the nodes of its top row, bottom row, left column and right column that lie
// inside the image (corners in both a row and a column), each row by
// ascending x and each column by ascending y, keeping the 1st, (I+1)-th,
// (2I+1)-th, ... node met on each side, I being `interval`. Returns n once
// both sides are full, otherwise (when the rings leave the image) the smaller
// of the two counts. The sides are gathered independently; `fgFirstRing` and
// `bgFirstRing` are the distances of the first ring holding a node of each
// set (closer rings are skipped), RingDistance::kNone when the set is empty.
int gatherSamples(const BoundaryIndex& fgIndex, const BoundaryIndex& bgIndex, int W, int H, int x,
                  int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval, int fgFirstRing, int bgFirstRing);
