/*
 * Tests BackgroundPalette, built from the pixels of one trimap level. Its near() answer is checked
 * against a full scan of those pixels in halved-channel cells, over palettes from one colour to a
 * wide scatter; a level no pixel has gives an empty palette.
 */
#include "solver/BackgroundPalette.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Squared distance between the grid cells of two colours, in cells.
int squaredCellDistance(const std::uint8_t* a, const std::uint8_t* b) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        // Halving puts two levels in a cell: channels 200 and 203 fall in cells 100 and 101, one
        // cell apart.
        const int d = (a[k] >> 1) - (b[k] >> 1);
        sum += d * d;
    }
    return sum;
}

TEST(BackgroundPalette, NearAgreesWithAFullSearch) {
    // Palettes from a few clustered colours to a wide scatter, including
    // colours at the ends of the channels.
    std::mt19937 rng(7);
    for (const int colours : {1, 3, 40, 900}) {
        const std::size_t pixels = 2 * static_cast<std::size_t>(colours);
        std::vector<std::uint8_t> colour(3 * pixels), trimap(pixels);
        std::uniform_int_distribution<int> level(0, 255);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < 3; ++k)
                colour[3 * i + k] =
                    static_cast<std::uint8_t>(colours == 3 ? 255 * (k == 0) : level(rng));
            // Only the odd pixels carry level 0, the one ofLevel reads, so the scan below steps
            // over them alone.
            trimap[i] = i % 2 ? 0 : 128;  // every other pixel is known background
        }
        const BackgroundPalette palette =
            BackgroundPalette::ofLevel(colour.data(), trimap.data(), pixels, 0);
        ASSERT_FALSE(palette.empty());
        for (int query = 0; query < 3000; ++query) {
            const std::uint8_t c[3] = {static_cast<std::uint8_t>(level(rng)),
                                       static_cast<std::uint8_t>(level(rng)),
                                       static_cast<std::uint8_t>(level(rng))};
            int nearest = 1 << 30;
            for (std::size_t i = 1; i < pixels; i += 2)
                nearest = std::min(nearest, squaredCellDistance(c, &colour[3 * i]));
            for (const int levels : {1, 6, 40, 300})
                ASSERT_EQ(palette.near(c, levels), 4 * nearest < levels * levels)
                    << colours << " colours, query " << query << ", " << levels << " levels";
        }
    }
}

TEST(BackgroundPalette, NoPixelOfTheLevelGivesAnEmptyPalette) {
    const std::uint8_t colour[6] = {1, 2, 3, 4, 5, 6}, trimap[2] = {128, 255};
    EXPECT_TRUE(BackgroundPalette::ofLevel(colour, trimap, 2, 0).empty());
    // The trimap holds 128 and 255, so level 0 finds no pixel while 255 finds the second.
    EXPECT_FALSE(BackgroundPalette::ofLevel(colour, trimap, 2, 255).empty());
}

}  // namespace
