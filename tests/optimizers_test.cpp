// The three optimizers on small rectangles with exact answers.
#include <cmath>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "optimizers/FgColorOptimizer.h"
#include "optimizers/Laplacian.h"
#include "optimizers/LaplacianOperator.h"
#include "optimizers/MatteOptimizer.h"
#include "optimizers/SparseMatteOptimizer.h"
#include "optimizers/ThreadPool.h"
#include "tests/support/ReferenceMatting.h"

namespace {

// A w x h rectangle whose trimap is `ring` everywhere except the unknown
// pixels listed, with its unknown list and index map.
struct TinyProblem {
    int w, h;
    std::vector<std::uint8_t> trimap, colour;
    std::vector<int> unknownList, unknownIndexOf;
    LaplacianPlanes rows;

    TinyProblem(int width, int height, std::uint8_t ring, const std::vector<int>& unknowns)
        : w(width),
          h(height),
          trimap(width * height, ring),
          colour(width * height * 3),
          unknownIndexOf(width * height, -1) {
        for (std::size_t i = 0; i < colour.size(); ++i)
            colour[i] = static_cast<std::uint8_t>(37 * i + 11);
        for (int p : unknowns) {
            trimap[p] = 128;
            unknownIndexOf[p] = static_cast<int>(unknownList.size());
            unknownList.push_back(p);
        }
        rows = computeLaplacian(colour.data(), w, h);
    }
};

std::uint8_t solveMatte(TinyProblem& t, std::uint8_t estimate, std::uint8_t confidence,
                        double sensitivity) {
    std::vector<std::uint8_t> alpha(t.unknownList.size(), estimate),
        conf(t.unknownList.size(), confidence);
    CMatteOptimizer opt;
    opt.init(t.trimap.data(), alpha.data(), conf.data(), t.w, t.h, t.unknownList,
             t.unknownIndexOf.data(), &t.rows);
    opt.solve(sensitivity);
    return alpha[0];
}

TEST(MatteOptimizer, UnknownRingedByOneKnownCodeTakesItsAlpha) {
    TinyProblem bg(5, 5, 0, {12});
    EXPECT_EQ(solveMatte(bg, 200, 0, 0.05), 0);
    TinyProblem fg(5, 5, 255, {12});
    const std::uint8_t a = solveMatte(fg, 10, 0, 0.05);
    EXPECT_TRUE(a == 254 || a == 255) << int(a);
}

TEST(MatteOptimizer, DataWeightsFollowConfidenceAndEstimate) {
    EXPECT_EQ(CMatteOptimizer::dataWeightsOf(255, 255, 0.05f), std::make_pair(0.05f, 0.0f));
    EXPECT_EQ(CMatteOptimizer::dataWeightsOf(255, 0, 0.05f), std::make_pair(0.0f, 0.05f));
    EXPECT_EQ(CMatteOptimizer::dataWeightsOf(0, 200, 0.05f), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(CMatteOptimizer::dataWeightsOf(200, 100, 0.0f), std::make_pair(0.0f, 0.0f));
    // Confidence 200/255 cubed times 0.3, split by the estimate 100/255:
    // 0.1447407... * 100/255 = 0.05676106 and * 155/255 = 0.08797965.
    const auto [foreground, background] = CMatteOptimizer::dataWeightsOf(200, 100, 0.3f);
    EXPECT_NEAR(foreground, 0.05676106, 1e-7);
    EXPECT_NEAR(background, 0.08797965, 1e-7);
}

TEST(MatteOptimizer, ProductIsSymmetric) {
    TinyProblem t(6, 6, 0, {7, 8, 13, 14, 20, 27});
    std::vector<std::uint8_t> alpha(6, 100), conf(6, 90);
    CMatteOptimizer opt;
    opt.init(t.trimap.data(), alpha.data(), conf.data(), t.w, t.h, t.unknownList,
             t.unknownIndexOf.data(), &t.rows);
    opt.solve(0.0);  // builds the (zero) data weights
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            std::vector<double> ei(6, 0.0), ej(6, 0.0), ai(6), aj(6);
            ei[i] = ej[j] = 1.0;
            opt.multiply(ei.data(), ai.data());
            opt.multiply(ej.data(), aj.data());
            EXPECT_NEAR(ai[j], aj[i], 1e-12);
        }
}

TEST(MatteOptimizer, NoUnknownsGivesZero) {
    TinyProblem t(4, 4, 255, {});
    CMatteOptimizer opt;
    std::vector<std::uint8_t> none;
    opt.init(t.trimap.data(), none.data(), none.data(), t.w, t.h, t.unknownList,
             t.unknownIndexOf.data(), &t.rows);
    EXPECT_EQ(opt.solve(0.05), 0.0f);
}

std::vector<std::uint8_t> solveSparse(TinyProblem& t, std::uint8_t start) {
    std::vector<std::uint8_t> alpha(t.unknownList.size(), start);
    CSparseMatteOptimizer opt;
    opt.init(t.colour.data(), t.trimap.data(), alpha.data(), t.w, t.h, t.unknownList,
             t.unknownIndexOf.data());
    opt.solve();
    return alpha;
}

TEST(SparseMatteOptimizer, ConnectedRegionTakesItsBorderValue) {
    TinyProblem bg(6, 6, 0, {14, 15, 20, 21});
    for (std::uint8_t a : solveSparse(bg, 128))
        EXPECT_EQ(a, 0);
    TinyProblem fg(6, 6, 255, {14, 15, 20, 21});
    for (std::uint8_t a : solveSparse(fg, 128))
        EXPECT_TRUE(a == 254 || a == 255) << int(a);
}

TEST(SparseMatteOptimizer, NarrowRectangleKeepsTheStartingBytes) {
    for (int start : {0, 1, 128, 254, 255}) {
        TinyProblem t(2, 6, 255, {3, 5, 7});
        for (std::uint8_t a : solveSparse(t, static_cast<std::uint8_t>(start)))
            EXPECT_EQ(a, start);
    }
}

TEST(SparseMatteOptimizer, AllUnknownWithoutKnownNeighboursIsUnchanged) {
    std::vector<int> all(25);
    for (int i = 0; i < 25; ++i)
        all[i] = i;
    TinyProblem t(5, 5, 0, all);
    for (std::uint8_t a : solveSparse(t, 128))
        EXPECT_EQ(a, 128);
}

TEST(FgColorOptimizer, KnownAlphaChangesNothing) {
    const int w = 4, h = 3;
    std::vector<std::uint8_t> image(w * h * 3, 90), alpha(w * h, 0), fg(w * h * 3, 17);
    alpha[5] = 255;
    CFgColorOptimizer opt;
    opt.init(image.data(), alpha.data(), fg.data(), w, h);
    EXPECT_EQ(opt.unknownCount(), 0);
    opt.solve();
    EXPECT_EQ(fg, std::vector<std::uint8_t>(w * h * 3, 17));
}

TEST(FgColorOptimizer, EdgeWeightsAreSymmetricRootsOfTheAlphaStep) {
    const int w = 3, h = 3;
    const std::vector<std::uint8_t> image(27, 0), alpha = {0, 0, 255, 0, 128, 255, 0, 64, 255};
    std::vector<std::uint8_t> fg(27, 0);
    CFgColorOptimizer opt;
    opt.init(image.data(), alpha.data(), fg.data(), w, h);
    EXPECT_EQ(opt.unknownCount(), 2);
    for (int p = 0; p < 9; ++p)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = p % 3 + dx, y = p / 3 + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x > 2 || y > 2) continue;
                EXPECT_EQ(opt.edgeWeight(p, dx, dy), opt.edgeWeight(y * 3 + x, -dx, -dy));
            }
    EXPECT_EQ(opt.edgeWeight(0, 0, 1), 0.0f);                // alpha 0 next to alpha 0
    EXPECT_EQ(opt.edgeWeight(1, 1, 0), 1.0f);                // alpha 0 next to alpha 255
    EXPECT_NEAR(opt.edgeWeight(4, 1, 0), 0.70571894, 1e-7);  // sqrt((255 - 128) / 255)
}

TEST(FgColorOptimizer, UniformColourIsItsOwnForeground) {
    // I = 200 everywhere: F = B = 200/255 explains every colour and is
    // smooth. Starting from an estimate 30 levels off, the result lands
    // within a few levels of it (the weak pull towards the estimate keeps
    // it a little below), and the known pixels keep their bytes.
    const int w = 5, h = 5;
    std::vector<std::uint8_t> image(w * h * 3, 200), alpha(w * h, 255), fg(w * h * 3, 170);
    for (int p : {6, 7, 8, 11, 12, 13})
        alpha[p] = 100;
    for (int p : {16, 17, 18})
        alpha[p] = 0;
    CFgColorOptimizer opt;
    opt.init(image.data(), alpha.data(), fg.data(), w, h);
    opt.solve();
    for (int p : {6, 7, 8, 11, 12, 13})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(fg[3 * p + c], 200, 3) << p;
    EXPECT_EQ(fg[3 * 16], 170);
}

}  // namespace

namespace {

// The prepared operator gives exactly the bits of the straightforward
// product: with one, two and three threads (the larger rectangle has enough
// blocks to be split), with the AVX-512 kernels and the portable ones. One
// operator is built again and again, the larger rectangle first, so that
// each build finds the last one's weights in the room it reuses.
TEST(LaplacianOperator, MatchesTheReferenceProductBitForBit) {
    LaplacianOperator op;
    for (const auto& [w, h] : {std::pair{320, 170}, std::pair{37, 23}})
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " seed " +
                         std::to_string(seed));
            std::mt19937 rng(seed);
            std::vector<std::uint8_t> colour(w * h * 3), trimap(w * h);
            for (auto& c : colour)
                c = static_cast<std::uint8_t>(rng());
            // Seeds 1, 2: scattered unknowns; 3: mostly one solid unknown area
            // (runs read from the planes); 4: a smaller solid area among known
            // pixels (runs read from copies); 5: rows of unknown stretches 1-16
            // pixels long among known ones, a third of the pixels (runs that
            // share their earlier neighbours' weights, some of those lying in
            // one or two blocks, before the first unknown or after the last,
            // and runs whose neighbours are not consecutive unknowns).
            const std::uint8_t scattered[] = {0, 128, 128, 255}, known[] = {0, 255, 255, 0};
            for (auto& t : trimap)
                t = (seed >= 4 ? known : scattered)[rng() % 4];
            if (seed == 5)
                for (int p = 0; p < w * h;) {
                    p += 1 + static_cast<int>(rng() % 30);
                    for (int end = std::min(w * h, p + 1 + static_cast<int>(rng() % 16)); p < end;
                         ++p)
                        trimap[p] = 128;
                }
            const int solidRows = seed == 3 ? h - 1 : seed == 4 ? h / 4 : 1;
            for (int y = 1; y < solidRows; ++y)
                for (int x = 0; x < w - 3; ++x)
                    trimap[y * w + x] = 128;
            std::vector<int> list, indexOf(w * h, -1);
            for (int p = 0; p < w * h; ++p)
                if (trimap[p] == 128) {
                    indexOf[p] = static_cast<int>(list.size());
                    list.push_back(p);
                }
            const LaplacianPlanes rows = computeLaplacianFromBytes(colour.data(), w, h);
            const LaplacianSystem s{
                trimap.data(),  w,    h, list.data(), static_cast<int>(list.size()),
                indexOf.data(), &rows};
            std::vector<float> data(2 * list.size());
            for (auto& d : data)
                d = static_cast<float>(rng() % 1000) / 997.0f;
            std::vector<double> in(list.size()), expected(list.size()), actual(list.size()),
                b(list.size());
            for (auto& v : in)
                v = static_cast<double>(rng()) / 4294967296.0 - 0.3;
            for (const float* dw :
                 {static_cast<const float*>(nullptr), static_cast<const float*>(data.data())}) {
                reference::laplacianMultiply(s, dw, in.data(), expected.data());
                reference::laplacianRightHandSide(s, dw, b.data());
                op.build(s, dw);
                if (seed >= 4) EXPECT_GT(op.sharedRuns(), 0);
                for (int i = 0; i < static_cast<int>(list.size()); ++i)
                    ASSERT_EQ(std::memcmp(&b[i], &op.rightHandSide()[i], 8), 0) << i;
                for (const bool avx512 : {true, false})
                    for (const int threads : {1, 2, 3}) {
                        LaplacianOperator::useAvx512Kernels(avx512);
                        setParallelThreads(threads);
                        std::fill(actual.begin(), actual.end(), 0.0);
                        op.multiply(in.data(), actual.data());
                        for (std::size_t i = 0; i < list.size(); ++i)
                            ASSERT_EQ(std::memcmp(&expected[i], &actual[i], 8), 0)
                                << i << " " << expected[i] << " " << actual[i] << ", " << threads
                                << " threads, AVX-512 " << avx512;
                    }
            }
        }
    LaplacianOperator::useAvx512Kernels(true);
    setParallelThreads(0);
}

// The product over planes holding only the tiles the unknowns reach is the
// straightforward product over the whole image's planes, bit for bit: runs read from the
// tiles (a dense unknown area, each run start modulo the tile width met) and
// copies (a sparse one), with several threads.
TEST(LaplacianOperator, HeldTilesGiveTheWholeImageProduct) {
    const int w = 200, h = 60;
    std::mt19937 rng(5);
    std::vector<std::uint8_t> colour(w * h * 3);
    for (auto& c : colour)
        c = static_cast<std::uint8_t>(rng());
    for (const int unknownRows : {50, 6}) {
        SCOPED_TRACE(unknownRows);
        std::vector<std::uint8_t> trimap(w * h, 0);
        for (int y = 4; y < 4 + unknownRows; ++y)
            for (int x = 0; x < 190; ++x)
                trimap[y * w + x] = x % 3 == 0 && y % 2 ? 255 : 128;
        std::vector<int> list, indexOf(w * h, -1);
        for (int p = 0; p < w * h; ++p)
            if (trimap[p] == 128) {
                indexOf[p] = static_cast<int>(list.size());
                list.push_back(p);
            }
        const auto needed = LaplacianPlanes::tilesNeededBy(trimap.data(), w, h);
        const LaplacianPlanes wholePlanes = computeLaplacian(colour.data(), w, h);
        const LaplacianPlanes held =
            computeLaplacian(colour.data(), w, h, RunControl::none(), kStandardEpsilon, &needed);
        ASSERT_LT(held.bytes(), wholePlanes.bytes());
        std::vector<double> in(list.size()), want(list.size()), got(list.size());
        for (auto& v : in)
            v = static_cast<double>(rng()) / 4294967296.0;
        const LaplacianSystem whole{
            trimap.data(),  w,           h, list.data(), static_cast<int>(list.size()),
            indexOf.data(), &wholePlanes};
        LaplacianSystem s = whole;
        s.laplacian = &held;
        std::vector<double> wantRhs(list.size());
        reference::laplacianMultiply(whole, nullptr, in.data(), want.data());
        reference::laplacianRightHandSide(whole, nullptr, wantRhs.data());
        for (const int threads : {1, 3}) {
            setParallelThreads(threads);
            LaplacianOperator op;
            op.build(s, nullptr);
            op.multiply(in.data(), got.data());
            EXPECT_EQ(std::vector<double>(op.rightHandSide().begin(), op.rightHandSide().end()),
                      wantRhs);
            ASSERT_EQ(std::memcmp(want.data(), got.data(), 8 * want.size()), 0) << threads;
        }
    }
    setParallelThreads(0);
}

}  // namespace
