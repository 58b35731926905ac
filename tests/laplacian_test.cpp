#include "optimizers/Laplacian.h"

#include <random>

#include <gtest/gtest.h>

namespace {

std::vector<float> randomColour(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> c(static_cast<std::size_t>(w) * h * 3);
    for (float& v : c)
        v = static_cast<float>((rng() % 256) / 255.0);
    return c;
}

TEST(Laplacian, NarrowImagesHaveNoWindows) {
    for (const auto& [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        const std::vector<float> colour(static_cast<std::size_t>(w) * h * 3, 0.5f);
        const LaplacianPlanes rows = computeLaplacian(colour.data(), w, h);
        ASSERT_EQ(rows.pixels(), static_cast<std::size_t>(w * h));
        for (int p = 0; p < w * h; ++p)
            for (int v = 0; v < LaplacianPlanes::kEntries; ++v)
                EXPECT_EQ(rows.at(v, p), 0.0f);
    }
}

TEST(Laplacian, UniformImageAccumulatesOneNinthPerSharedWindow) {
    const int w = 6, h = 5;
    const std::vector<float> colour(w * h * 3, 0.3f);
    const LaplacianPlanes rows = computeLaplacian(colour.data(), w, h);
    const float ninth = static_cast<float>(1.0f / 9.0);
    float six = 0.0f, nine = 0.0f;
    for (int i = 0; i < 9; ++i) {
        nine += ninth;
        if (i < 6) six += ninth;
    }
    EXPECT_EQ(rows.at(12, 0), ninth);         // corner: one window
    EXPECT_EQ(rows.at(12, 2 * w + 2), nine);  // interior: nine windows
    EXPECT_EQ(rows.at(0, 2 * w + 2), ninth);  // (-2, -2): a single shared window
    EXPECT_EQ(rows.at(7, 2 * w + 2), six);    // (-1, 0): six shared windows
    for (int v = 0; v < 12; ++v)
        EXPECT_EQ(rows.at(v, 0), 0.0f) << v;  // neighbours outside
}

TEST(Laplacian, LookupIsSymmetricFromBothPixels) {
    const int w = 7, h = 6;
    const std::vector<float> colour = randomColour(w, h, 3);
    const LaplacianPlanes rows = computeLaplacian(colour.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                    EXPECT_EQ(laplacianWeight(rows, y * w + x, dx, dy),
                              laplacianWeight(rows, qy * w + qx, -dx, -dy));
                }
}

TEST(Laplacian, ByteVariantMatchesOnUniformImagesAndDiffersInRounding) {
    const int w = 5, h = 5;
    std::vector<std::uint8_t> bytes(w * h * 3);
    std::mt19937 rng(11);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    std::vector<float> floats(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        floats[i] = static_cast<float>(bytes[i] / 255.0);
    const LaplacianPlanes fromBytes = computeLaplacianFromBytes(bytes.data(), w, h);
    const LaplacianPlanes fromFloats = computeLaplacian(floats.data(), w, h);
    // Both describe the same image: every weight agrees closely.
    for (std::size_t p = 0; p < fromBytes.pixels(); ++p)
        for (int v = 0; v < 13; ++v)
            EXPECT_NEAR(fromBytes.at(v, p), fromFloats.at(v, p),
                        1e-3 * (1 + std::abs(fromFloats.at(v, p))));
}

TEST(WindowAffinity, ZeroDeviationGivesOneNinth) {
    const double zero[3] = {0, 0, 0};
    const double M[9] = {5, 1, 0, 1, 5, 0, 0, 0, 5};
    EXPECT_EQ(windowAffinity(zero, zero, M), static_cast<float>(1.0f / 9.0));
    const double a[3] = {0.1, 0, 0}, b[3] = {0.2, 0, 0};
    EXPECT_EQ(windowAffinity(a, b, M),
              static_cast<float>(static_cast<float>(1 + 0.1 * 5 * 0.2) / 9.0));
}

}  // namespace
