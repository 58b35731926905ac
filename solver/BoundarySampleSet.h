#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "optimizers/RunControl.h"

// One border pixel of a known region. Nodes live in their set's pool and are
// linked by pool index; kNoNode ends a list.
struct BoundaryNode {
    std::uint8_t colour[3];     // channel order of the colour buffer
    std::uint32_t x;            // image column
    std::uint32_t y;            // image row
    std::int32_t nextInRow;     // next node of the same row (larger x)
    std::int32_t nextInColumn;  // next node of the same column (larger y)
};

inline constexpr std::int32_t kNoNode = -1;

// The border pixels of one trimap code: pixels of the code with a 4-neighbour
// of another code inside the image. Threaded per image row (sorted by x) and
// per image column (sorted by y), with at most one node per pixel.
class BoundarySampleSet {
  public:
    // Builds the set of `code` over a packed width x height image (colour 3
    // bytes per pixel, trimap one byte per pixel). Once `control` is
    // cancelled it stops part way, leaving a set only fit to be discarded.
    BoundarySampleSet(const std::uint8_t* colour, const std::uint8_t* trimap, std::uint8_t code,
                      int width, int height, const RunControl& control = RunControl::none());

    // Replaces the nodes inside the inclusive rectangle by the border pixels
    // of `code` in the rectangle's own packed buffers, judging only neighbours
    // inside the rectangle. Nodes outside the rectangle are untouched and
    // every list stays sorted. The rectangle must lie inside the image. Once
    // `control` is cancelled it stops part way, leaving a set only fit to be
    // discarded.
    void refreshRegion(std::uint8_t code, int x0, int y0, int x1, int y1,
                       const std::uint8_t* regionColour, const std::uint8_t* regionTrimap,
                       const RunControl& control = RunControl::none());

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::int32_t rowHead(int y) const { return m_rowHeads[y]; }
    std::int32_t columnHead(int x) const { return m_columnHeads[x]; }
    const BoundaryNode& node(std::int32_t index) const { return m_nodes[index]; }
    // Number of live nodes.
    std::size_t size() const { return m_nodes.size() - m_freeNodes.size(); }

  private:
    std::int32_t allocate(const std::uint8_t* colour, int x, int y);
    void release(std::int32_t index) { m_freeNodes.push_back(index); }

    std::vector<BoundaryNode> m_nodes;
    std::vector<std::int32_t> m_freeNodes;
    std::vector<std::int32_t> m_rowHeads;
    std::vector<std::int32_t> m_columnHeads;
    int m_width = 0;
    int m_height = 0;
};

// The two boundary sets one run samples from: known foreground (255) and
// known background (0).
struct BoundarySets {
    std::unique_ptr<BoundarySampleSet> foreground;
    std::unique_ptr<BoundarySampleSet> background;
};

// Builds both sets, at the same time, from packed full-size buffers (colour
// 3 bytes per pixel, trimap one byte per pixel). Throws RunCancelled once
// `control` is cancelled.
BoundarySets buildBoundarySets(const std::uint8_t* colour, const std::uint8_t* trimap, int width,
                               int height, const RunControl& control = RunControl::none());
