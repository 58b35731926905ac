#include "solver/MattingSolver.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/ImageBufferUtil.h"
#include "optimizers/Laplacian.h"
#include "tests/support/TestSupport.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Packed buffers of a whole image with its Laplacian and boundary sets.
struct WholeImage {
    int w, h;
    PackedBuffer colour, trimap;
    LaplacianPlanes rows;
    std::unique_ptr<BoundarySampleSet> fg, bg;

    WholeImage(const cv::Mat& image, const cv::Mat& trimapImage)
        : w(image.cols),
          h(image.rows),
          colour(CImageBufferUtil::imageToBuffer(image, 3)),
          trimap(CImageBufferUtil::imageToBuffer(trimapImage, 1)) {
        rows = computeLaplacian(colour.data(), w, h);
        fg = std::make_unique<BoundarySampleSet>(colour.data(), trimap.data(), 255, w, h);
        bg = std::make_unique<BoundarySampleSet>(colour.data(), trimap.data(), 0, w, h);
    }

    void attach(CMattingSolver& solver) {
        solver.setRegion(colour.data(), trimap.data(), &rows, 0, 0, w - 1, h - 1, w, h, fg.get(),
                         bg.get());
    }
};

cv::Mat noise(int w, int h, unsigned seed) {
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(MattingSolver, NoUnknownStopsAfterOneIterationAndKeepsTheTrimap) {
    cv::Mat trimap(12, 10, CV_8UC1, cv::Scalar(0));
    trimap(cv::Rect(2, 2, 5, 5)) = 255;
    trimap.at<std::uint8_t>(9, 9) = 100;  // a level no code: neither solved nor changed
    WholeImage im(noise(10, 12, 1), trimap);
    MattingParams params;
    params.maxIterations = 1000000000;  // a run must still end at once
    CMattingSolver solver(params);
    im.attach(solver);
    EXPECT_EQ(solver.solveIteratively(), 1);
    EXPECT_EQ(solver.alphaResult(), CImageBufferUtil::imageToBuffer(trimap, 1));
    EXPECT_EQ(solver.foregroundResult(), im.colour);
}

TEST(MattingSolver, BoundaryPixelsAreNotUnknownsAndListsAreOrdered) {
    MattingScene scene = generateScene({64, 48, 3, 4});
    WholeImage im(scene.image, scene.trimap);
    // Every other boundary node's pixel turns unknown after the sets were
    // built: a node's pixel must still stay out of the unknowns.
    int turned = 0;
    for (const BoundarySampleSet* set : {im.fg.get(), im.bg.get()})
        for (int y = 0; y < im.h; ++y)
            for (auto id = set->rowHead(y); id != kNoNode; id = set->node(id).nextInRow)
                if (++turned % 2 == 0) im.trimap[y * im.w + set->node(id).x] = 128;
    MattingParams params;
    CMattingSolver solver(params);
    im.attach(solver);
    solver.buildPixelLists();
    const auto& unknowns = solver.unknownList();
    ASSERT_FALSE(unknowns.empty());
    EXPECT_TRUE(std::is_sorted(unknowns.begin(), unknowns.end()));
    const std::vector<int> boundary = solver.boundaryList();
    EXPECT_EQ(static_cast<int>(boundary.size()), turned);
    // Each pixel of code 128 is either a boundary pixel or an unknown.
    std::vector<int> expected;
    for (int q = 0; q < im.w * im.h; ++q)
        if (im.trimap[q] == 128 && std::find(boundary.begin(), boundary.end(), q) == boundary.end())
            expected.push_back(q);
    EXPECT_EQ(unknowns, expected);
    for (std::uint8_t a : solver.alphaEstimates())
        EXPECT_EQ(a, 128);
}

// Lists rebuilt after unknowns were frozen (as the refinement does) equal a
// fresh build on the new trimap, index map included; also when nodes of the
// boundary sets lie on unknown pixels, which the next build must revisit.
TEST(MattingSolver, ListsRebuiltAfterFreezingMatchAFreshBuild) {
    for (const bool unknownNodes : {false, true}) {
        SCOPED_TRACE(unknownNodes ? "unknown pixels under boundary nodes" : "plain trimap");
        MattingScene scene = generateScene({64, 48, 3, 4});
        WholeImage im(scene.image, scene.trimap);
        if (unknownNodes)
            for (int y = 0; y < im.h; ++y)
                for (auto id = im.fg->rowHead(y); id != kNoNode; id = im.fg->node(id).nextInRow)
                    im.trimap[y * im.w + im.fg->node(id).x] = 128;
        MattingParams params;
        CMattingSolver solver(params);
        im.attach(solver);
        solver.buildPixelLists();
        // Freeze every third unknown, alternately to foreground and background,
        // and refresh the sets from the new trimap.
        const std::vector<int> before = solver.unknownList();
        for (std::size_t j = 0; j < before.size(); j += 3)
            im.trimap[before[j]] = j % 2 ? 0 : 255;
        for (int twice = 0; twice < 2; ++twice) {
            solver.buildPixelLists();
            CMattingSolver fresh(params);
            im.attach(fresh);
            fresh.buildPixelLists();
            EXPECT_EQ(solver.unknownList(), fresh.unknownList());
            EXPECT_EQ(solver.boundaryList(), fresh.boundaryList());
            EXPECT_TRUE(std::equal(solver.unknownIndexOf().begin(), solver.unknownIndexOf().end(),
                                   fresh.unknownIndexOf().begin(), fresh.unknownIndexOf().end()));
            im.fg->refreshRegion(255, 0, 0, im.w - 1, im.h - 1, im.colour.data(), im.trimap.data(),
                                 RunControl::none());
            im.bg->refreshRegion(0, 0, 0, im.w - 1, im.h - 1, im.colour.data(), im.trimap.data(),
                                 RunControl::none());
        }
    }
}

TEST(MattingSolver, IterationLimitOfOneRunsOneIteration) {
    MattingScene scene = generateScene({64, 48, 5, 4});
    WholeImage im(scene.image, scene.trimap);
    MattingParams params;
    params.maxIterations = 1;
    CMattingSolver solver(params);
    im.attach(solver);
    EXPECT_EQ(solver.solveIteratively(), 1);
}

TEST(MattingSolver, SolvedUnknownsBecomeKnownOnlyNearZeroOrOne) {
    MattingScene scene = generateScene({96, 72, 2, 5});
    WholeImage im(scene.image, scene.trimap);
    const PackedBuffer before = im.trimap;
    MattingParams params;
    params.maxIterations = 1;
    CMattingSolver solver(params);
    im.attach(solver);
    solver.solveIteratively();
    const PackedBuffer alpha = solver.alphaResult();
    const PackedBuffer fg = solver.foregroundResult();
    for (std::size_t j = 0; j < solver.unknownList().size(); ++j) {
        const int q = solver.unknownList()[j];
        const std::uint8_t a = alpha[q];
        if (im.trimap[q] == 128) {
            EXPECT_TRUE(a >= 5 && a <= 250) << int(a);
        } else {
            EXPECT_EQ(a, im.trimap[q]);  // made known: 0 or 255
        }
        if (a <= 5) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(fg[3 * q + c], im.colour[3 * q + c]);
        }
    }
    // Known pixels of the original trimap are untouched.
    for (std::size_t p = 0; p < before.size(); ++p)
        if (before[p] != 128) {
            EXPECT_EQ(alpha[p], before[p]);
        }
}

// Quality mode settles a pixel only on a confident estimate and leaves the
// others unknown for the next iteration to solve again; after the last
// iteration they settle like the rest. Both runs share their first
// iteration, which the second follows with another.
TEST(MattingSolver, QualityModeSettlesDoubtfulPixelsOnlyAfterTheLastIteration) {
    const MattingScene scene = generateScene({96, 72, 2, 5});
    struct Run {
        std::vector<int> unknowns;
        std::vector<std::uint8_t> confidences;
        PackedBuffer alpha, trimap;
    };
    const auto run = [&](int iterations) {
        WholeImage im(scene.image, scene.trimap);
        MattingParams params = MattingParams::qualityPreset();
        params.maxIterations = iterations;
        im.rows = computeLaplacian(im.colour.data(), im.w, im.h, RunControl::none(),
                                   params.windowEpsilon());
        CMattingSolver solver(params);
        im.attach(solver);
        EXPECT_EQ(solver.solveIteratively(), iterations);
        return Run{solver.unknownList(), solver.confidences(), solver.alphaResult(), im.trimap};
    };
    const Run one = run(1), two = run(2);
    const auto unknownInTwo = [&](int q) {
        return std::binary_search(two.unknowns.begin(), two.unknowns.end(), q);
    };
    int doubtful = 0, confident = 0;
    for (std::size_t j = 0; j < one.unknowns.size(); ++j) {
        const int q = one.unknowns[j];
        const std::uint8_t a = one.alpha[q];
        // Everything near 0 or 1 is settled at the end of a run.
        if (a <= 4 || a > 250) {
            EXPECT_TRUE(a == 0 || a == 255) << int(a);
            EXPECT_EQ(one.trimap[q], a);
        }
        if (a != 0 && a != 255) continue;
        if (one.confidences[j] < MattingParams::kQualitySettleConfidence) {
            EXPECT_TRUE(unknownInTwo(q)) << q;
            ++doubtful;
        } else {
            EXPECT_FALSE(unknownInTwo(q)) << q;
            ++confident;
        }
    }
    EXPECT_GT(doubtful, 0);
    EXPECT_GT(confident, 0);
}

TEST(MattingSolver, MattesAGeneratedSceneClosely) {
    const MattingScene scene = generateScene({160, 120, 9, 5});
    WholeImage im(scene.image, scene.trimap);
    MattingParams params;
    CMattingSolver solver(params);
    im.attach(solver);
    solver.solveIteratively();
    cv::Mat alpha(120, 160, CV_8UC1);
    CImageBufferUtil::bufferToImage(alpha, solver.alphaResult().data(), 1);
    const double sad = sadOverUnknown(alpha, scene.alpha, scene.trimap);
    const int unknown = cv::countNonZero(scene.trimap == 128);
    // Measured: SAD 261.9 over 7453 unknown pixels (0.035 each); a constant
    // matte of 128 scores about 0.3 each.
    EXPECT_LT(sad / unknown, 0.045) << "SAD " << sad << " over " << unknown;
}

TEST(MattingSolver, AbsurdParametersNeverBreakIt) {
    const MattingScene scene = generateScene({40, 30, 4, 3});
    struct Case {
        float sensitivity;
        int maxSamples, bestPairs, interval, iterations;
    };
    const Case cases[] = {{0.05f, 0, 0, 0, 0},
                          {0.05f, -7, -3, -9, -1},
                          {0.05f, 100000, 1000, 1, 2},
                          {0.0f, 1, 1, 1000000, 1},
                          {-5.0f, 15, 2, 2, 2},
                          {1e30f, 15, 2, 2, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 3, 2, 2, 1}};
    for (const Case& c : cases) {
        WholeImage im(scene.image, scene.trimap);
        const MattingParams params{c.sensitivity, c.maxSamples, c.bestPairs, c.interval,
                                   c.iterations};
        CMattingSolver solver(params);
        im.attach(solver);
        EXPECT_GE(solver.solveIteratively(), 1);
        EXPECT_EQ(solver.alphaResult().size(), 1200u);
    }
}

TEST(MattingSolver, RegionSolveKeepsTheBoundaryNodesOutsideItsRectangle) {
    const MattingScene scene = generateScene({80, 60, 4, 4});
    WholeImage im(scene.image, scene.trimap);
    const int x0 = 20, y0 = 10, x1 = 59, y1 = 39, w = 40, h = 30;
    PackedBuffer colour, trimap;
    const LaplacianPlanes rows = im.rows.crop(x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int p = y * im.w + x;
            colour.insert(colour.end(), &im.colour[3 * p], &im.colour[3 * p] + 3);
            trimap.push_back(im.trimap[p]);
        }
    const BoundarySampleSet bgBefore = *im.bg;
    MattingParams params;
    CMattingSolver solver(params);
    solver.setRegion(colour.data(), trimap.data(), &rows, x0, y0, x1, y1, im.w, im.h, im.fg.get(),
                     im.bg.get());
    solver.solveIteratively();
    EXPECT_EQ(solver.alphaResult().size(), static_cast<std::size_t>(w * h));
    // Nodes outside the rectangle are where they were.
    for (int y = 0; y < im.h; ++y) {
        if (y >= y0 && y <= y1) continue;
        std::vector<unsigned> a, b;
        for (auto id = bgBefore.rowHead(y); id != kNoNode; id = bgBefore.node(id).nextInRow)
            a.push_back(bgBefore.node(id).x);
        for (auto id = im.bg->rowHead(y); id != kNoNode; id = im.bg->node(id).nextInRow)
            b.push_back(im.bg->node(id).x);
        EXPECT_EQ(a, b) << y;
    }
}

// The nearest samples call the patch of an unseen colour background with
// confidence. Quality mode, finding the colour in no known background, does
// not hold it to that.
TEST(MattingSolver, QualityModeDoubtsBackgroundEstimatesOfColoursNoBackgroundHolds) {
    const UnseenColourPatch scene = unseenColourPatch();
    const int w = scene.image.cols, h = scene.image.rows;
    const auto patchMean = [&](const MattingParams& params) {
        WholeImage im(scene.image, scene.trimap);
        im.rows =
            computeLaplacian(im.colour.data(), w, h, RunControl::none(), params.windowEpsilon());
        CMattingSolver solver(params);
        im.attach(solver);
        solver.solveIteratively();
        cv::Mat alpha(h, w, CV_8UC1);
        CImageBufferUtil::bufferToImage(alpha, solver.alphaResult().data(), 1);
        return cv::mean(alpha(scene.patch))[0] / 255.0;
    };
    // Measured: 0.07 in the default mode, 0.55 in quality mode (0.50 before
    // it lifted mixed alpha; 0.08 then with the rule switched off).
    EXPECT_LT(patchMean(MattingParams{}), 0.2);
    EXPECT_GT(patchMean(MattingParams::qualityPreset()), 0.3);
}

}  // namespace
