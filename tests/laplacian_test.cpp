/*
 * Checks the Laplacian planes against a direct construction from their definition and against
 * properties that follow from it. The reference visits each full 3x3 window, takes its channel
 * means, its covariance regularised on the diagonal and that covariance's inverse, and adds the
 * affinity of every pixel pair to one plane entry. The tests compare this with computeLaplacian
 * and computeLaplacianFromBytes bit for bit, on whole planes and on planes restricted to tiles.
 * They also cover narrow images, uniform images and lookups from both pixels of a pair.
 */
#include "optimizers/Laplacian.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ReferenceMatting.h"

namespace {

// Interleaved three-channel bytes, each the low byte of one Mersenne Twister draw, so a seed
// always gives the same image.
std::vector<std::uint8_t> randomColour(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> c(static_cast<std::size_t>(w) * h * 3);
    for (std::uint8_t& v : c)
        v = static_cast<std::uint8_t>(rng());
    return c;
}

// The Laplacian straight from its definition: every window in row-major
// order scatters its 45 pair weights into the planes. `value(p, k)` is
// channel k of pixel p, `product(p, q, k, l)` the covariance's product term.
template <typename Value, typename Product>
LaplacianPlanes referenceLaplacian(int w, int h, Value value, Product product) {
    LaplacianPlanes planes(w, h);
    // Only centres with a neighbour on every side are visited, so an image under three pixels in
    // either direction gets no window and stays zero.
    for (int cy = 1; cy + 1 < h; ++cy)
        for (int cx = 1; cx + 1 < w; ++cx) {
            int pixel[9];
            for (int a = 0; a < 9; ++a)
                pixel[a] = (cy - 1 + a / 3) * w + (cx - 1 + a % 3);
            // dev holds each pixel's deviation from the window mean per channel; M receives the
            // inverse of S in row-major order.
            double mean[3], dev[9][3], S[3][3], M[9];
            for (int k = 0; k < 3; ++k) {
                double sum = 0.0;
                for (int a = 0; a < 9; ++a)
                    sum += value(pixel[a], k);
                mean[k] = sum / 9;
                for (int a = 0; a < 9; ++a)
                    dev[a][k] = value(pixel[a], k) - mean[k];
            }
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) {
                    double sum = 0.0;
                    for (int a = 0; a < 9; ++a)
                        sum += product(pixel[a], k, l) - mean[k] * mean[l];
                    S[k][l] = sum / 9;
                    // The regulariser is the epsilon spread over the nine pixels; it keeps S
                    // invertible on a flat window, where the rest of S is zero.
                    if (k == l) S[k][l] += 1e-5 / 9;
                }
            const double s00 = S[0][0], s11 = S[1][1], s22 = S[2][2];
            const double s01 = S[0][1], s02 = S[0][2], s12 = S[1][2];
            // Determinant of the symmetric S expanded along its first row, reading S[0][1] for
            // S[1][0] and so on.
            double det = s00 * s11 * s22 - s00 * s12 * s12 - s01 * s01 * s22 + 2 * s01 * s02 * s12 -
                         s02 * s02 * s11;
            // A zero determinant is replaced by one so that the divisions below cannot produce
            // infinities.
            if (det == 0.0) det = 1.0;
            // The inverse is the adjugate over the determinant; since S is symmetric, only six
            // cofactors differ and each off-diagonal one fills both mirrored slots.
            M[0] = (s11 * s22 - s12 * s12) / det;
            M[1] = M[3] = -(s01 * s22 - s02 * s12) / det;
            M[2] = M[6] = (s01 * s12 - s02 * s11) / det;
            M[4] = (s00 * s22 - s02 * s02) / det;
            M[5] = M[7] = -(s00 * s12 - s01 * s02) / det;
            M[8] = (s00 * s11 - s01 * s01) / det;
            for (int a = 0; a < 9; ++a)
                for (int b = a; b < 9; ++b) {
                    const float weight = reference::windowAffinity(dev[a], dev[b], M);
                    // The entry index is 12 + 5*dx + dy for the offset (dx, dy) from pixel a to
                    // pixel b, spanning 0 to 24 with 12 as the pixel itself; a at the top-left and
                    // b at the centre give dx = dy = 1, so 18.
                    const int v = 5 * (b % 3 - a % 3) + (b / 3 - a / 3) + 12;
                    // Each pair is stored once, at whichever of its pixels sees the other at an
                    // index of 12 or below; the 18 above goes to the centre pixel as 24 - 18 = 6,
                    // the offset (-1, -1) back to a.
                    if (v <= 12)
                        planes.at(v, pixel[a]) += weight;
                    else
                        planes.at(24 - v, pixel[b]) += weight;
                }
        }
    return planes;
}

// Counts every differing entry but reports only the first four, so a wholesale mismatch does not
// flood the output.
void expectSamePlanes(const LaplacianPlanes& got, const LaplacianPlanes& want) {
    ASSERT_EQ(got.pixels(), want.pixels());
    int mismatches = 0;
    for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
        for (std::size_t p = 0; p < got.pixels(); ++p)
            if (got.at(v, p) != want.at(v, p) && ++mismatches < 5)
                ADD_FAILURE() << "entry " << v << " pixel " << p << ": " << got.at(v, p)
                              << " != " << want.at(v, p);
    EXPECT_EQ(mismatches, 0);
}

// Bit for bit what the definition gives, on sizes around the blocks and
// lanes the computation works in, including a flat patch (windows with a
// zero covariance before regularisation).
TEST(Laplacian, MatchesTheDefinitionBitForBit) {
    // The seed is the width; the flat 64-valued patch in the top-left corner gives windows whose
    // covariance is zero before the regulariser.
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{37, 5}, std::pair{70, 9}}) {
        std::vector<std::uint8_t> bytes = randomColour(w, h, static_cast<unsigned>(w));
        for (int y = 0; y < std::min(h, 4); ++y)  // a flat 4x4 patch
            for (int x = 0; x < std::min(w, 4); ++x)
                for (int k = 0; k < 3; ++k)
                    bytes[3 * (y * w + x) + k] = 64;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Each byte over 255 is rounded to float and widened again, and the product multiplies
        // those rounded values; the byte variant instead multiplies the integers exactly and
        // divides by 65025, which is 255 squared.
        auto single = [&](int p, int k) {
            return double{static_cast<float>(bytes[3 * p + k] / 255.0)};
        };
        expectSamePlanes(computeLaplacian(bytes.data(), w, h),
                         referenceLaplacian(w, h, single, [&](int p, int k, int l) {
                             return single(p, k) * single(p, l);
                         }));
        expectSamePlanes(computeLaplacianFromBytes(bytes.data(), w, h),
                         referenceLaplacian(
                             w, h, [&](int p, int k) { return bytes[3 * p + k] / 255.0; },
                             [&](int p, int k, int l) {
                                 return (bytes[3 * p + k] * bytes[3 * p + l]) / 65025.0;
                             }));
    }
}

// Only the tiles near solvable pixels are held, and each holds exactly the
// whole image's values: whatever else is held, at the image's edges and on
// tiles of every kind (unknown inside, only within reach of one, far away).
TEST(Laplacian, HeldTilesMatchTheWholeImageBitForBit) {
    const int w = 200, h = 70;  // four tile columns, the last one partial
    const std::vector<std::uint8_t> colour = randomColour(w, h, 11);
    struct Case {
        const char* what;
        int x0, y0, x1, y1;  // an unknown rectangle; the rest known
        std::uint8_t code;
    };
    for (const Case& c :
         {Case{"tile corner", 62, 14, 66, 17, 128}, Case{"image corner", 0, 0, 1, 1, 200},
          Case{"stray level", 150, 50, 199, 69, 100}, Case{"one pixel", 100, 40, 100, 40, 128}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> trimap(static_cast<std::size_t>(w) * h, 255);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                trimap[static_cast<std::size_t>(y) * w + x] = c.code;
        // tilesNeededBy reads only the trimap, so one set drives both the restricted computation
        // and the holdsAll check.
        const auto needed = LaplacianPlanes::tilesNeededBy(trimap.data(), w, h);
        const LaplacianPlanes whole = computeLaplacian(colour.data(), w, h);
        const LaplacianPlanes held =
            computeLaplacian(colour.data(), w, h, RunControl::none(), kStandardEpsilon, &needed);
        EXPECT_TRUE(held.holdsAll(needed));
        EXPECT_LT(held.bytes(), whole.bytes());
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Every pixel within two of an unknown one is held.
                bool near = false;
                // A 3x3 window links pixels up to two apart, so every pixel within two of any
                // trimap value other than 255 must be held; the codes 100 and 200 exercise that
                // rule.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        near |= qx >= 0 && qx < w && qy >= 0 && qy < h &&
                                trimap[static_cast<std::size_t>(qy) * w + qx] != 255;
                    }
                if (near) {
                    ASSERT_TRUE(held.holds(x, y)) << x << "," << y;
                }
                for (int v = 0; v < LaplacianPlanes::kEntries; ++v) {
                    // Pixels outside the held tiles must read zero.
                    const float want = held.holds(x, y) ? whole.at(v, x, y) : 0.0f;
                    if (held.at(v, x, y) != want && ++mismatches < 5)
                        ADD_FAILURE() << "entry " << v << " at " << x << "," << y;
                }
            }
        EXPECT_EQ(mismatches, 0);
        // A crop holds what it covers of the held tiles, with their values.
        const LaplacianPlanes crop = held.crop(c.x0, c.y0, std::min(c.x0 + 70, w - 1), c.y1);
        // The crop starts at (x0, y0), so its first pixel must equal the whole image's value
        // there.
        for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
            EXPECT_EQ(crop.at(v, 0, 0), whole.at(v, c.x0, c.y0));
    }
}

TEST(Laplacian, NarrowImagesGiveAllZeroPlanes) {
    // Each size has a side under three, so no 3x3 window fits.
    for (const auto& [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        const std::vector<std::uint8_t> colour = randomColour(w, h, 1);
        for (const LaplacianPlanes& rows : {computeLaplacian(colour.data(), w, h),
                                            computeLaplacianFromBytes(colour.data(), w, h)}) {
            ASSERT_EQ(rows.pixels(), static_cast<std::size_t>(w * h));
            for (int p = 0; p < w * h; ++p)
                for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
                    EXPECT_EQ(rows.at(v, p), 0.0f);
        }
    }
}

TEST(Laplacian, UniformImageAccumulatesOneNinthPerSharedWindow) {
    const int w = 6, h = 5;
    const std::vector<std::uint8_t> colour(w * h * 3, 77);
    const LaplacianPlanes rows = computeLaplacian(colour.data(), w, h);
    // All deviations are zero, so every pair in a window gets exactly one ninth; the expected sums
    // come from repeated float addition, one ninth per shared window, so their rounding matches.
    const float ninth = static_cast<float>(1.0f / 9.0);
    float six = 0.0f, nine = 0.0f;
    for (int i = 0; i < 9; ++i) {
        nine += ninth;
        if (i < 6) six += ninth;
    }
    EXPECT_EQ(rows.at(12, 0), ninth);         // corner: one window
    // Pixel (2, 2) of a 6x5 image lies in the windows centred at x 1 to 3 and y 1 to 3, nine in
    // all; its neighbour (1, 2) shares the six with x 1 or 2, and (0, 0) only the one centred at
    // (1, 1).
    EXPECT_EQ(rows.at(12, 2 * w + 2), nine);  // interior: nine windows
    EXPECT_EQ(rows.at(0, 2 * w + 2), ninth);  // (-2, -2): a single shared window
    EXPECT_EQ(rows.at(7, 2 * w + 2), six);    // (-1, 0): six shared windows
    for (int v = 0; v < 12; ++v)
        EXPECT_EQ(rows.at(v, 0), 0.0f) << v;  // neighbours outside
}

TEST(Laplacian, LookupIsSymmetricFromBothPixels) {
    const int w = 7, h = 6;
    const std::vector<std::uint8_t> colour = randomColour(w, h, 3);
    const LaplacianPlanes rows = computeLaplacian(colour.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                    // Each pair is stored once, so reading it from either end must reach the same
                    // stored entry.
                    EXPECT_EQ(laplacianWeight(rows, y * w + x, dx, dy),
                              laplacianWeight(rows, qy * w + qx, -dx, -dy));
                }
}

TEST(Laplacian, ExactByteProductsStayCloseToTheSinglePrecisionValues) {
    const int w = 5, h = 5;
    const std::vector<std::uint8_t> bytes = randomColour(w, h, 11);
    const LaplacianPlanes exact = computeLaplacianFromBytes(bytes.data(), w, h);
    // The tolerance is relative, one part in a thousand, with an absolute floor of the same size
    // near zero.
    const LaplacianPlanes single = computeLaplacian(bytes.data(), w, h);
    // Both describe the same image: every weight agrees closely.
    for (std::size_t p = 0; p < exact.pixels(); ++p)
        for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
            EXPECT_NEAR(exact.at(v, p), single.at(v, p), 1e-3 * (1 + std::abs(single.at(v, p))));
}

// The reference's affinity against hand-computed values.
TEST(WindowAffinity, IsOnePlusTheWeightedDeviationProductOverNine) {
    const double zero[3] = {0, 0, 0};
    const double M[9] = {5, 1, 0, 1, 5, 0, 0, 0, 5};
    // With zero deviations the affinity is just 1/9, which every pair of a window gets whatever
    // its colours.
    EXPECT_EQ(reference::windowAffinity(zero, zero, M), static_cast<float>(1.0f / 9.0));
    // 1 + 0.1 * 5 * 0.2 = 1.1; 1.1 / 9 = 0.12222...
    const double a[3] = {0.1, 0, 0}, b[3] = {0.2, 0, 0};
    EXPECT_FLOAT_EQ(reference::windowAffinity(a, b, M), 0.12222222f);
    // The off-diagonal term: 1 + 0.3 * 1 * 0.6 = 1.18.
    const double c[3] = {0.3, 0, 0}, d[3] = {0, 0.6, 0};
    EXPECT_FLOAT_EQ(reference::windowAffinity(c, d, M), 1.18f / 9);
}

}  // namespace
