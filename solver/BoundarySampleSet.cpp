/*
 * Builds and maintains the border pixels of one trimap code as a pool of nodes threaded into
 * sorted per-row and per-column lists. The constructor scans the whole trimap once, appending each
 * border pixel to its row and column lists. refreshRegion splices a rectangle: it finds the nodes
 * just outside it in each row and column, frees the nodes inside, then inserts the rectangle's new
 * border pixels between them. allocate reuses freed pool slots before growing the pool.
 * buildBoundarySets builds the foreground and background sets concurrently.
 */
#include "solver/BoundarySampleSet.h"

#include "optimizers/Parallel.h"
#include "optimizers/TrimapCodes.h"

namespace {

// Rows a pass over the image handles between two looks for a cancel.
constexpr int kRowsBetweenChecks = 64;

}  // namespace

BoundarySampleSet::BoundarySampleSet(const std::uint8_t* colour, const std::uint8_t* trimap,
                                     std::uint8_t code, int width, int height,
                                     const RunControl& control)
    : m_rowHeads(static_cast<std::size_t>(height), kNoNode),
      m_columnHeads(static_cast<std::size_t>(width), kNoNode),
      m_width(width),
      m_height(height) {
    // Tail ids let each node be appended in constant time; scanning row-major makes x ascend
    // within a row and y ascend within a column, so both lists come out sorted without a sort.
    std::vector<std::int32_t> rowTail(static_cast<std::size_t>(height), kNoNode);
    std::vector<std::int32_t> columnTail(static_cast<std::size_t>(width), kNoNode);
    for (int y = 0; y < height; ++y) {
        // Only every 64th row looks for a cancel; returning here leaves rows below unscanned.
        if (y % kRowsBetweenChecks == 0 && control.cancelled()) return;
        const std::uint8_t* row = trimap + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x] != code) continue;
            // row[x - width] and row[x + width] are the pixels above and below in the packed
            // trimap; neighbours outside the image never make a pixel border.
            const bool border =
                (x > 0 && row[x - 1] != code) || (y > 0 && row[x - width] != code) ||
                (x + 1 < width && row[x + 1] != code) || (y + 1 < height && row[x + width] != code);
            if (!border) continue;
            const std::int32_t id =
                allocate(colour + 3 * (static_cast<std::size_t>(y) * width + x), x, y);
            // The first node of a row becomes its head; later ones are linked from the previous
            // tail.
            if (rowTail[y] == kNoNode)
                m_rowHeads[y] = id;
            else
                m_nodes[rowTail[y]].nextInRow = id;
            rowTail[y] = id;
            if (columnTail[x] == kNoNode)
                m_columnHeads[x] = id;
            else
                m_nodes[columnTail[x]].nextInColumn = id;
            columnTail[x] = id;
        }
    }
}

std::int32_t BoundarySampleSet::allocate(const std::uint8_t* colour, int x, int y) {
    const BoundaryNode node{{colour[0], colour[1], colour[2]},
                            static_cast<std::uint32_t>(x),
                            static_cast<std::uint32_t>(y),
                            kNoNode,
                            kNoNode};
    // Freed slots are reused last-freed first, so repeated refreshes need not grow m_nodes; size()
    // subtracts the free list to count live nodes.
    if (!m_freeNodes.empty()) {
        const std::int32_t id = m_freeNodes.back();
        m_freeNodes.pop_back();
        m_nodes[id] = node;
        return id;
    }
    m_nodes.push_back(node);
    return static_cast<std::int32_t>(m_nodes.size() - 1);
}

void BoundarySampleSet::refreshRegion(std::uint8_t code, int x0, int y0, int x1, int y1,
                                      const std::uint8_t* regionColour,
                                      const std::uint8_t* regionTrimap, const RunControl& control) {
    // The rectangle is inclusive: x0 = 2, x1 = 5 gives w = 4; an empty or inverted rectangle
    // changes nothing.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w <= 0 || h <= 0) return;
    const auto ux0 = static_cast<std::uint32_t>(x0), ux1 = static_cast<std::uint32_t>(x1);
    const auto uy0 = static_cast<std::uint32_t>(y0), uy1 = static_cast<std::uint32_t>(y1);

    // Last node before and first node after the rectangle, per row and column.
    std::vector<std::int32_t> before(h, kNoNode), after(h, kNoNode);
    std::vector<std::int32_t> above(w, kNoNode), below(w, kNoNode);
    for (int r = 0; r < h; ++r) {
        // Because the list is sorted, before ends as the last node with x < x0 and the break stops
        // at after, the first node with x > x1.
        for (std::int32_t id = m_rowHeads[y0 + r]; id != kNoNode; id = m_nodes[id].nextInRow) {
            if (m_nodes[id].x < ux0) before[r] = id;
            if (m_nodes[id].x > ux1) {
                after[r] = id;
                break;
            }
        }
    }
    for (int k = 0; k < w; ++k) {
        for (std::int32_t id = m_columnHeads[x0 + k]; id != kNoNode;
             id = m_nodes[id].nextInColumn) {
            if (m_nodes[id].y < uy0) above[k] = id;
            if (m_nodes[id].y > uy1) {
                below[k] = id;
                break;
            }
        }
    }

    // Unlink and free the nodes inside the rectangle, row by row.
    for (int r = 0; r < h; ++r) {
        // link refers to either the predecessor's nextInRow or the row head, so the single
        // assignment below cuts out every node between them.
        std::int32_t& link =
            before[r] != kNoNode ? m_nodes[before[r]].nextInRow : m_rowHeads[y0 + r];
        for (std::int32_t id = link; id != after[r];) {
            const std::int32_t next = m_nodes[id].nextInRow;
            // Each node sits in one row and one column, so freeing by rows frees every inside node
            // exactly once.
            release(id);
            id = next;
        }
        link = after[r];
    }
    // The column lists' inside nodes were already freed by the row pass; only the gap from above
    // to below has to be closed.
    for (int k = 0; k < w; ++k) {
        if (above[k] != kNoNode)
            m_nodes[above[k]].nextInColumn = below[k];
        else
            m_columnHeads[x0 + k] = below[k];
    }

    // Insert the rectangle's border pixels in row-major order.
    for (int r = 0; r < h; ++r) {
        if (r % kRowsBetweenChecks == 0 && control.cancelled()) return;
        const std::uint8_t* row = regionTrimap + static_cast<std::size_t>(r) * w;
        for (int k = 0; k < w; ++k) {
            if (row[k] != code) continue;
            // Only neighbours inside the rectangle are judged, using the region's own packed
            // buffers of width w.
            const bool border = (k > 0 && row[k - 1] != code) ||
                                (k < w - 1 && row[k + 1] != code) ||
                                (r > 0 && row[k - w] != code) || (r < h - 1 && row[k + w] != code);
            if (!border) continue;
            const std::int32_t id =
                allocate(regionColour + 3 * (static_cast<std::size_t>(r) * w + k), x0 + k, y0 + r);
            // Each new node goes between before and after; advancing before and above makes the
            // next insert in the same row or column follow it, keeping both lists sorted.
            m_nodes[id].nextInRow = after[r];
            if (before[r] != kNoNode)
                m_nodes[before[r]].nextInRow = id;
            else
                m_rowHeads[y0 + r] = id;
            before[r] = id;
            m_nodes[id].nextInColumn = below[k];
            if (above[k] != kNoNode)
                m_nodes[above[k]].nextInColumn = id;
            else
                m_columnHeads[x0 + k] = id;
            above[k] = id;
        }
    }
}

BoundarySets buildBoundarySets(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                               int height, const RunControl& control) {
    BoundarySets sets;
    // The two sets share no state, so building them on two threads needs no locking.
    runBoth(
        [&] {
            sets.foreground = std::make_unique<BoundarySampleSet>(colour, trimap, TRIMAP_FG, width,
                                                                  height, control);
        },
        [&] {
            sets.background = std::make_unique<BoundarySampleSet>(colour, trimap, TRIMAP_BG, width,
                                                                  height, control);
        });
    // Checking after both finish means a set stopped part way by a cancel is never returned.
    control.checkpoint();
    return sets;
}
