/*
 * Tests BoundarySampleSet, which keeps the pixels of one trimap code that touch a pixel of another
 * code. Each node carries its position and colour and is linked into both a row list and a column
 * list. contents checks that the two list families agree, so each test can compare plain node
 * tuples. The tests cover which pixels count as border, that refreshing the whole image equals a
 * fresh build, and that refreshing a rectangle changes only its inside, judging its edge by
 * neighbours inside the rectangle.
 */
#include "solver/BoundarySampleSet.h"

#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using NodeKey = std::tuple<int, int, int, int, int>;  // y, x, colour bytes

// Every node reached through the row lists, after checking that row and
// column lists are sorted, hold the same nodes and put each node in the list
// of its own row and column.
std::vector<NodeKey> contents(const BoundarySampleSet& set) {
    std::vector<NodeKey> nodes;
    std::set<std::int32_t> inRows, inColumns;
    // Nodes are collected row by row with strictly rising x. This is also the sorted order of
    // NodeKey, since no two nodes share (y, x).
    for (int y = 0; y < set.height(); ++y) {
        int lastX = -1;
        for (auto id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow) {
            const BoundaryNode& n = set.node(id);
            EXPECT_EQ(static_cast<int>(n.y), y);
            EXPECT_GT(static_cast<int>(n.x), lastX);
            lastX = static_cast<int>(n.x);
            inRows.insert(id);
            nodes.emplace_back(n.y, n.x, n.colour[0], n.colour[1], n.colour[2]);
        }
    }
    for (int x = 0; x < set.width(); ++x) {
        int lastY = -1;
        for (auto id = set.columnHead(x); id != kNoNode; id = set.node(id).nextInColumn) {
            EXPECT_EQ(static_cast<int>(set.node(id).x), x);
            EXPECT_GT(static_cast<int>(set.node(id).y), lastY);
            lastY = static_cast<int>(set.node(id).y);
            inColumns.insert(id);
        }
    }
    // The same ids must appear in both list families, and their count must equal size(), so no
    // node is missing from a list or linked twice.
    EXPECT_EQ(inRows, inColumns);
    EXPECT_EQ(inRows.size(), set.size());
    return nodes;
}

struct Image {
    int w, h;
    std::vector<std::uint8_t> colour, trimap;
};

Image randomImage(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Image im{w, h, std::vector<std::uint8_t>(w * h * 3), std::vector<std::uint8_t>(w * h)};
    for (auto& c : im.colour)
        c = static_cast<std::uint8_t>(rng());
    // Most pixels take the code of their 4-wide, 3-tall block: with seed 1, pixel (x 5, y 4) gives
    // 1 + 7 + 1 = 9, index 1, so code 128. About one pixel in eight takes a random code instead.
    const std::uint8_t codes[] = {0, 128, 200, 255};
    // Blocky labels so that regions have insides and borders.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.trimap[y * w + x] = codes[(rng() % 8 == 0 ? rng() : (x / 4 + y / 3 * 7 + seed)) % 4];
    return im;
}

// The rectangle's packed copy of a full-image buffer.
std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& full, int w, int c, int x0, int y0,
                               int x1, int y1) {
    std::vector<std::uint8_t> out;
    for (int y = y0; y <= y1; ++y)
        out.insert(out.end(), full.begin() + (y * w + x0) * c, full.begin() + (y * w + x1 + 1) * c);
    return out;
}

TEST(BoundarySampleSet, BorderPixelsNeedANeighbourOfAnotherCodeInsideTheImage) {
    const std::vector<std::uint8_t> colour(9 * 3, 7);
    // Only 128: no node of 255; a lone 255 in the middle: one node.
    std::vector<std::uint8_t> trimap(9, 128);
    EXPECT_EQ(contents(BoundarySampleSet(colour.data(), trimap.data(), 255, 3, 3)).size(), 0u);
    trimap[4] = 255;
    const BoundarySampleSet lone(colour.data(), trimap.data(), 255, 3, 3);
    EXPECT_EQ(contents(lone), (std::vector<NodeKey>{{1, 1, 7, 7, 7}}));
    EXPECT_NE(lone.rowHead(1), kNoNode);
    // Being the only node, the lone pixel heads both its row list and its column list.
    EXPECT_EQ(lone.rowHead(1), lone.columnHead(1));
    // All 255: the image edge alone makes no border.
    const std::vector<std::uint8_t> all(9, 255);
    EXPECT_EQ(BoundarySampleSet(colour.data(), all.data(), 255, 3, 3).size(), 0u);
}

TEST(BoundarySampleSet, ForegroundNextToBackgroundIsInBothSets) {
    const std::vector<std::uint8_t> colour = {1, 1, 1, 2, 2, 2};
    const std::vector<std::uint8_t> trimap = {255, 0};
    // Each pixel is a border of its own code's set, so the 255 set and the 0 set hold different
    // nodes, each with its own colour.
    EXPECT_EQ(contents(BoundarySampleSet(colour.data(), trimap.data(), 255, 2, 1)),
              (std::vector<NodeKey>{{0, 0, 1, 1, 1}}));
    EXPECT_EQ(contents(BoundarySampleSet(colour.data(), trimap.data(), 0, 2, 1)),
              (std::vector<NodeKey>{{0, 1, 2, 2, 2}}));
}

TEST(BoundarySampleSet, RefreshOfTheWholeImageEqualsAFreshBuild) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Image before = randomImage(23, 17, seed), after = randomImage(23, 17, seed + 100);
        for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{255}}) {
            BoundarySampleSet set(before.colour.data(), before.trimap.data(), code, 23, 17);
            // The corners are inclusive, so (0,0) to (22,16) covers the whole 23 by 17 image, and
            // the full-size buffers serve as the region's packed copy.
            set.refreshRegion(code, 0, 0, 22, 16, after.colour.data(), after.trimap.data());
            EXPECT_EQ(contents(set), contents(BoundarySampleSet(after.colour.data(),
                                                                after.trimap.data(), code, 23, 17)))
                << "seed " << seed;
        }
    }
}

TEST(BoundarySampleSet, RefreshOfARectangleLeavesTheOutsideAlone) {
    const int w = 20, h = 15, x0 = 4, y0 = 3, x1 = 12, y1 = 9;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Image image = randomImage(w, h, seed);
        Image edited = image;
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i)
            edited.trimap[(y0 + rng() % (y1 - y0 + 1)) * w + x0 + rng() % (x1 - x0 + 1)] =
                rng() % 2 ? 255 : 0;
        BoundarySampleSet set(image.colour.data(), image.trimap.data(), 255, w, h);
        const std::vector<NodeKey> original = contents(set);
        const auto regionTrimap = crop(edited.trimap, w, 1, x0, y0, x1, y1);
        // refreshRegion receives packed copies covering only the rectangle, 9 by 7 pixels. Node
        // colours still come from image.colour, since only the trimap was edited.
        set.refreshRegion(255, x0, y0, x1, y1, crop(edited.colour, w, 3, x0, y0, x1, y1).data(),
                          regionTrimap.data());

        auto inside = [&](const NodeKey& k) {
            const int y = std::get<0>(k), x = std::get<1>(k);
            return x >= x0 && x <= x1 && y >= y0 && y <= y1;
        };
        std::vector<NodeKey> expected;
        // Nodes outside the rectangle are expected exactly as before, even where an edit inside
        // changed one of their neighbours.
        for (const NodeKey& k : original)
            if (!inside(k)) expected.push_back(k);
        // Inside: pixels of the code touching another code within the rectangle.
        const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
        for (int r = 0; r < rh; ++r)
            for (int k = 0; k < rw; ++k) {
                auto at = [&](int rr, int kk) { return regionTrimap[rr * rw + kk]; };
                if (at(r, k) != 255) continue;
                // Neighbours outside the rectangle are not consulted, which matches judging the
                // rectangle's edge from inside only.
                const bool border =
                    (k > 0 && at(r, k - 1) != 255) || (k < rw - 1 && at(r, k + 1) != 255) ||
                    (r > 0 && at(r - 1, k) != 255) || (r < rh - 1 && at(r + 1, k) != 255);
                const std::uint8_t* c = &image.colour[((y0 + r) * w + x0 + k) * 3];
                if (border) expected.emplace_back(y0 + r, x0 + k, c[0], c[1], c[2]);
            }
        // Outside nodes come first and inside ones after, so sorting restores the row order that
        // contents returns.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(contents(set), expected) << "seed " << seed;
    }
}

TEST(BoundarySampleSet, EdgeOfTheRectangleIsJudgedInsideOnly) {
    // A column of 255 at x = 2 with 0 to its left: refreshed over x = 2..4 the
    // pixels at x = 2 lose their only differing neighbour.
    const int w = 5, h = 3;
    std::vector<std::uint8_t> trimap = {0,   0,   255, 255, 255, 0,   0,  255,
                                        255, 255, 0,   0,   255, 255, 255};
    const std::vector<std::uint8_t> colour(w * h * 3, 5);
    BoundarySampleSet set(colour.data(), trimap.data(), 255, w, h);
    // Only the three pixels at x = 2 touch the 0 column at x = 1; those at x = 3 and 4 see only
    // 255.
    EXPECT_EQ(set.size(), 3u);
    const auto regionTrimap = crop(trimap, w, 1, 2, 0, 4, 2);
    const auto regionColour = crop(colour, w, 3, 2, 0, 4, 2);
    // Inside x = 2..4 every pixel is 255, so the refresh leaves no node.
    set.refreshRegion(255, 2, 0, 4, 2, regionColour.data(), regionTrimap.data());
    EXPECT_EQ(contents(set).size(), 0u);
}

}  // namespace
