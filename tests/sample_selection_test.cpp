#include "solver/SampleSelection.h"

#include <random>

#include "solver/BoundaryIndex.h"
#include "solver/RingDistance.h"
#include "solver/VectorExp.h"
#include "tests/support/ReferenceMatting.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

namespace {

BoundaryNode node(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return {{b, g, r}, 0, 0, kNoNode, kNoNode};
}

struct Candidates {
    std::vector<BoundaryNode> fg, bg;
    std::vector<const BoundaryNode*> fgRefs() const { return refs(fg); }
    std::vector<const BoundaryNode*> bgRefs() const { return refs(bg); }
    static std::vector<const BoundaryNode*> refs(const std::vector<BoundaryNode>& v) {
        std::vector<const BoundaryNode*> out;
        for (const auto& n : v)
            out.push_back(&n);
        return out;
    }
};

struct Estimate {
    std::uint8_t alpha, confidence;
    std::uint8_t colour[3] = {9, 9, 9};
};

Estimate estimate(const std::uint8_t* C, const Candidates& c, int K, SampleScratch& scratch) {
    Estimate e{};
    e.colour[0] = e.colour[1] = e.colour[2] = 9;
    const auto fg = c.fgRefs(), bg = c.bgRefs();
    estimatePixel(C, fg.data(), bg.data(), static_cast<int>(fg.size()), K, 0.01f, scratch, e.alpha,
                  e.confidence, e.colour);
    return e;
}

// Where offered, the vector exponentials (8 and 16 lanes) are std::exp bit
// for bit: every 4099th bit pattern of all floats (both signs, subnormals,
// NaNs) and the special inputs.
template <int kLanes>
void expectLibraryExp(void (*exp)(const float*, float*)) {
    SCOPED_TRACE(kLanes);
    float x[kLanes], mine[kLanes];
    int mismatches = 0;
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += kLanes * 4099) {
        for (int i = 0; i < kLanes; ++i)
            x[i] = std::bit_cast<float>(static_cast<std::uint32_t>(bits + i * 4099));
        exp(x, mine);
        for (int i = 0; i < kLanes; ++i) {
            const float theirs = std::exp(x[i]);
            if (std::bit_cast<std::uint32_t>(theirs) != std::bit_cast<std::uint32_t>(mine[i]) &&
                ++mismatches <= 5)
                ADD_FAILURE() << "exp(" << x[i] << "): " << mine[i] << " != " << theirs;
        }
    }
    // The infinities, a NaN and the inputs where rounding depends on fused
    // operations, in every lane.
    const float specials[8] = {INFINITY,
                               -INFINITY,
                               NAN,
                               -0.0f,
                               0.0f,
                               -104.0f,
                               vector_exp::kFusedRoundingInputs[0],
                               vector_exp::kFusedRoundingInputs[1]};
    for (int shift = 0; shift < kLanes; shift += 8) {
        for (int i = 0; i < kLanes; ++i)
            x[i] = specials[(i + shift / 8 * 3) % 8];
        exp(x, mine);
        for (int i = 0; i < kLanes; ++i) {
            const float theirs = std::exp(x[i]);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mine[i]), std::bit_cast<std::uint32_t>(theirs))
                << "exp(" << x[i] << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(VectorExp, MatchesTheLibrary) {
#ifdef __GLIBC__
    // The GNU C library's expf is the one reproduced: with AVX2 and FMA the
    // vector version must be in use, or it has lost the match.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        ASSERT_TRUE(vector_exp::available());
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
        ASSERT_TRUE(vector_exp::available16());
    }
#endif
    if (!vector_exp::available()) GTEST_SKIP() << "no AVX2 and FMA, or another C library";
    expectLibraryExp<8>(vector_exp::exp8);
    if (vector_exp::available16()) expectLibraryExp<16>(vector_exp::exp16);
}

TEST(EstimatePixel, TooFewCandidatesGiveZeroAndTheFirstForegroundColourIfAny) {
    SampleScratch scratch(15);
    const std::uint8_t C[3] = {10, 20, 30};
    Candidates one{{node(1, 2, 3)}, {node(4, 5, 6)}};
    Estimate e = estimate(C, one, 2, scratch);
    EXPECT_EQ(e.alpha, 0);
    EXPECT_EQ(e.confidence, 0);
    EXPECT_EQ(e.colour[0], 1);  // the first foreground candidate's colour
    Candidates none;
    e = estimate(C, none, 2, scratch);
    EXPECT_EQ(e.colour[0], 9);  // left as it was
}

TEST(EstimatePixel, ExactForegroundColourGivesFullConfidence) {
    SampleScratch scratch(15);
    const std::uint8_t C[3] = {200, 100, 50};
    Candidates c{{node(200, 100, 50), node(200, 100, 50)}, {node(10, 20, 30), node(10, 20, 30)}};
    const Estimate e = estimate(C, c, 2, scratch);
    EXPECT_EQ(e.alpha, 255);
    EXPECT_EQ(e.confidence, 255);
    EXPECT_EQ(e.colour[0], 200);
}

TEST(EstimatePixel, AlphaIsTruncatedOrRoundedAsAsked) {
    // Alpha 101/200: 128.775 levels.
    SampleScratch scratch(15);
    const std::uint8_t C[3] = {101, 101, 101};
    Candidates c{{node(200, 200, 200), node(200, 200, 200)}, {node(0, 0, 0), node(0, 0, 0)}};
    const auto fg = c.fgRefs(), bg = c.bgRefs();
    for (const auto& [quantisation, expected] :
         {std::pair{AlphaQuantisation::Truncate, 128}, std::pair{AlphaQuantisation::Round, 129}}) {
        Estimate e{};
        estimatePixel(C, fg.data(), bg.data(), 2, 2, 0.01f, scratch, e.alpha, e.confidence,
                      e.colour, quantisation);
        EXPECT_EQ(e.alpha, expected);
    }
}

TEST(EstimatePixel, IdenticalPairColoursAreNeverChosen) {
    SampleScratch scratch(15);
    // Pair (0, 0) has equal colours and the pixel's colour: it costs 1e12.
    const std::uint8_t C[3] = {50, 50, 50};
    Candidates c{{node(50, 50, 50), node(250, 250, 250)}, {node(50, 50, 50), node(0, 0, 0)}};
    const Estimate e = estimate(C, c, 2, scratch);  // n = 2: the sort path
    EXPECT_EQ(scratch.pairCost[0], 999999995904.0f);
    EXPECT_NE(scratch.pairOrder[0], 0);
    EXPECT_NE(scratch.pairOrder[1], 0);
    EXPECT_GT(e.confidence, 0);
}

TEST(EstimatePixel, AlphaIsClampedBeforeScoring) {
    SampleScratch scratch(15);
    // Beyond the foreground on the line from B to F: alpha clamps to 1.
    const std::uint8_t C[3] = {220, 220, 220};
    Candidates c{{node(200, 200, 200), node(200, 200, 200)}, {node(0, 0, 0), node(0, 0, 0)}};
    const Estimate e = estimate(C, c, 2, scratch);
    EXPECT_EQ(e.alpha, 255);
    EXPECT_EQ(scratch.pairAlpha[0], 1.0f);
    // Distortion of the clamped mix: 3 * 20^2, times the weights 0.5 * 0.5 over D.
    const float D = 3 * 200.0f * 200.0f;
    EXPECT_FLOAT_EQ(e.confidence,
                    static_cast<std::uint8_t>(255.0f * std::exp(-(1200.0f * (0.25f / D)) / 0.01f)));
}

TEST(EstimatePixel, FewCandidatesSortEveryPairAndManyTakeTheEarliestCheapest) {
    // n = 5, K = 2: t = 1 < K, the quicksort orders all 25 pairs.
    SampleScratch scratch(15);
    const std::uint8_t C[3] = {100, 100, 100};
    Candidates five;
    for (int i = 0; i < 5; ++i) {
        five.fg.push_back(node(150 + 20 * i, 120, 100));
        five.bg.push_back(node(10 * i, 60, 90));
    }
    estimate(C, five, 2, scratch);
    for (int i = 1; i < 25; ++i)
        EXPECT_LE(scratch.pairCost[scratch.pairOrder[i - 1]],
                  scratch.pairCost[scratch.pairOrder[i]]);

    // n = 15, K = 2: two selection passes pick the two cheapest, earliest first.
    Candidates fifteen;
    for (int i = 0; i < 15; ++i) {
        fifteen.fg.push_back(node(200, 200, 200));
        fifteen.bg.push_back(node(0, 0, 0));
    }
    const std::uint8_t mid[3] = {100, 100, 100};
    estimate(mid, fifteen, 2, scratch);
    EXPECT_EQ(scratch.pairOrder[0], 0);  // all costs equal: the lowest indices win
    EXPECT_EQ(scratch.pairOrder[1], 1);
}

// The estimate straight from its definition: every pair scored in float,
// then K passes each taking the cheapest pair not yet taken (lowest index on
// ties), or the full quicksort when K exceeds 30 % of the candidates.
Estimate referenceEstimate(const std::uint8_t* C, const Candidates& c, int K, float sigma) {
    const int n = static_cast<int>(c.fg.size());
    auto weights = [&](const std::vector<BoundaryNode>& side) {
        std::vector<float> d(n), w(n);
        for (int i = 0; i < n; ++i) {
            d[i] = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const int diff = side[i].colour[k] - C[k];
                d[i] += static_cast<float>(diff * diff);
            }
        }
        const float dmin = *std::min_element(d.begin(), d.end());
        for (int i = 0; i < n; ++i)
            w[i] = 1.0f - 0.5f * std::exp(-(d[i] - dmin) / (2.0f * dmin + 1.0f));
        return w;
    };
    const std::vector<float> fgW = weights(c.fg), bgW = weights(c.bg);
    std::vector<float> alpha(n * n), cost(n * n);
    for (int f = 0; f < n; ++f)
        for (int b = 0; b < n; ++b) {
            const std::uint8_t *F = c.fg[f].colour, *B = c.bg[b].colour;
            float D = 0.0f, dot = 0.0f;
            for (int k = 0; k < 3; ++k) {
                D += static_cast<float>((F[k] - B[k]) * (F[k] - B[k]));
                dot += static_cast<float>((C[k] - B[k]) * (F[k] - B[k]));
            }
            float a = std::clamp(dot / D, 0.0f, 1.0f), distortion = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float e = (a * F[k] + (1.0f - a) * B[k]) - C[k];
                distortion += e * e;
            }
            alpha[f * n + b] = D == 0.0f ? 0.0f : a;
            cost[f * n + b] = D == 0.0f ? 1e12f : distortion * ((bgW[b] * fgW[f]) / D);
        }
    std::vector<int> order(n * n);
    for (int i = 0; i < n * n; ++i)
        order[i] = i;
    if (K > static_cast<int>(0.3f * static_cast<float>(n))) {
        sortPairsByCost(order.data(), cost.data(), 0, n * n - 1);
    } else {
        std::vector<bool> taken(n * n);
        for (int p = 0; p < K; ++p) {
            int best = -1;
            for (int i = 0; i < n * n; ++i)
                if (!taken[i] && (best < 0 || cost[i] < cost[best])) best = i;
            taken[best] = true;
            order[p] = best;
        }
    }
    float sumAlpha = 0.0f, sumCost = 0.0f;
    for (int p = 0; p < K; ++p) {
        sumAlpha += alpha[order[p]];
        sumCost += cost[order[p]];
    }
    Estimate e{};
    e.alpha = static_cast<std::uint8_t>(255.0f * (sumAlpha / static_cast<float>(K)));
    e.confidence =
        static_cast<std::uint8_t>(255.0f * std::exp(-(sumCost / static_cast<float>(K)) / sigma));
    std::copy_n(c.fg[order[0] / n].colour, 3, e.colour);
    return e;
}

// With each kind of vector kernel (where the processor has it) and the portable ones.
TEST(EstimatePixel, MatchesTheDefinition) {
    for (const VectorKernels wanted :
         {VectorKernels::Avx512, VectorKernels::Avx2, VectorKernels::None}) {
        const VectorKernels used = useVectorKernels(wanted);
        if (used != wanted) continue;
        SCOPED_TRACE(used == VectorKernels::Avx512 ? "AVX-512"
                     : used == VectorKernels::Avx2 ? "AVX2"
                                                   : "portable");
        std::mt19937 rng(5);
        SampleScratch scratch(15), large(40);
        for (int trial = 0; trial < 500; ++trial) {
            // Up to 15 candidates (sort and one-pass selection), or 30 to 40
            // with K up to 12 (K > 8: the selection passes).
            const bool many = trial >= 400;
            const int n =
                many ? 30 + static_cast<int>(rng() % 11) : 2 + static_cast<int>(rng() % 14);
            const int K = 1 + static_cast<int>(rng() % std::min(n, many ? 12 : 10));
            // Few distinct colours, so that equal costs and identical pairs occur.
            const int levels = trial % 2 ? 4 : 256;
            auto colour = [&] {
                return node(static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1))),
                            static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1))),
                            static_cast<std::uint8_t>(rng() % levels * (255 / (levels - 1))));
            };
            Candidates c;
            for (int i = 0; i < n; ++i) {
                c.fg.push_back(colour());
                c.bg.push_back(colour());
            }
            const BoundaryNode pixel = colour();
            const Estimate want = referenceEstimate(pixel.colour, c, K, 0.01f);
            const Estimate got = estimate(pixel.colour, c, K, many ? large : scratch);
            ASSERT_EQ(got.alpha, want.alpha) << "trial " << trial << " n " << n << " K " << K;
            ASSERT_EQ(got.confidence, want.confidence) << "trial " << trial;
            ASSERT_EQ(std::vector<int>(got.colour, got.colour + 3),
                      std::vector<int>(want.colour, want.colour + 3))
                << "trial " << trial;
        }
    }
    useVectorKernels(VectorKernels::Avx512);
}

TEST(EstimatePixel, NearestCandidateWeighsOneHalf) {
    SampleScratch scratch(15);
    const std::uint8_t C[3] = {90, 90, 90};
    Candidates c{{node(100, 90, 90), node(200, 90, 90)}, {node(0, 90, 90), node(40, 90, 90)}};
    estimate(C, c, 2, scratch);
    EXPECT_EQ(scratch.fgWeights[0], 0.5f);
    EXPECT_EQ(scratch.bgWeights[1], 0.5f);
    EXPECT_GT(scratch.fgWeights[1], 0.5f);
    EXPECT_LE(scratch.fgWeights[1], 1.0f);
}

TEST(SortPairsByCost, OrdersAscending) {
    const std::vector<float> cost = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    std::vector<int> order(cost.size());
    for (int i = 0; i < 10; ++i)
        order[i] = i;
    sortPairsByCost(order.data(), cost.data(), 0, 9);
    for (int i = 1; i < 10; ++i)
        EXPECT_LE(cost[order[i - 1]], cost[order[i]]);
}

// A w x h image with foreground on the left third and background on the right
// third, unknown between.
struct Stripes {
    int w = 30, h = 10;
    std::vector<std::uint8_t> colour, trimap;
    Stripes() : colour(w * h * 3), trimap(w * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int p = y * w + x;
                trimap[p] = x < 10 ? 255 : x < 20 ? 128 : 0;
                colour[3 * p] = static_cast<std::uint8_t>(x);
                colour[3 * p + 1] = static_cast<std::uint8_t>(y);
            }
    }
};

// The solver's candidate gathering over two boundary sets of a w x h image:
// their indexes and ring distances. The sets must outlive it.
struct IndexedSets {
    IndexedSets(const BoundarySampleSet& fg, const BoundarySampleSet& bg, int width, int height)
        : w(width), h(height), fgIndex(fg), bgIndex(bg), fgRings(fg, w, h), bgRings(bg, w, h) {}

    int gather(int x, int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
               int interval) const {
        return gatherSamples(fgIndex, bgIndex, w, h, x, y, fgOut, bgOut, n, interval,
                             fgRings.at(x, y), bgRings.at(x, y));
    }

    int w, h;
    BoundaryIndex fgIndex, bgIndex;
    RingDistance fgRings, bgRings;
};

TEST(GatherSamples, IntervalKeepsEveryIthNodeMet) {
    const Stripes s;
    const BoundarySampleSet fg(s.colour.data(), s.trimap.data(), 255, s.w, s.h);
    const BoundarySampleSet bg(s.colour.data(), s.trimap.data(), 0, s.w, s.h);
    const IndexedSets sets(fg, bg, s.w, s.h);
    std::vector<const BoundaryNode*> f(4), b(4);
    // From (15, 5) the first ring to reach x = 9 and x = 20 has distance 6;
    // columns 9 and 20 each hold a node per row from 0 to 9 (within y-6..y+6).
    EXPECT_EQ(sets.gather(15, 5, f.data(), b.data(), 4, 1), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i]->y, static_cast<unsigned>(i));
    EXPECT_EQ(sets.gather(15, 5, f.data(), b.data(), 4, 2), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f[i]->y, static_cast<unsigned>(2 * i));
    EXPECT_EQ(b[0]->x, 20u);
}

TEST(GatherSamples, ReturnsTheSmallerCountWhenTheRingsLeaveTheImage) {
    const Stripes s;
    std::vector<std::uint8_t> noForeground = s.trimap;
    std::replace(noForeground.begin(), noForeground.end(), std::uint8_t{255}, std::uint8_t{128});
    const BoundarySampleSet fg(s.colour.data(), noForeground.data(), 255, s.w, s.h);
    const BoundarySampleSet bg(s.colour.data(), noForeground.data(), 0, s.w, s.h);
    const IndexedSets sets(fg, bg, s.w, s.h);
    std::vector<const BoundaryNode*> f(15), b(15);
    EXPECT_EQ(sets.gather(15, 5, f.data(), b.data(), 15, 2), 0);
}

}  // namespace

namespace {

// Random spans (20,000, some with lo > hi) of random lines, on lines of
// several 64-bit words: the index gives exactly the list's nodes in the
// span, in list order.
TEST(BoundaryIndex, RangesMatchTheLists) {
    const int w = 200, h = 131;
    std::mt19937 rng(3);
    std::vector<std::uint8_t> colour(w * h * 3, 0), trimap(w * h, 128);
    for (auto& t : trimap)
        if (rng() % 6 == 0) t = 255;  // isolated pixels: nearly all are border pixels
    const BoundarySampleSet set(colour.data(), trimap.data(), 255, w, h);
    const BoundaryIndex index(set);
    auto listNodes = [&](bool row, int line, int lo, int hi) {
        std::vector<const BoundaryNode*> out;
        for (std::int32_t id = row ? set.rowHead(line) : set.columnHead(line); id != kNoNode;
             id = row ? set.node(id).nextInRow : set.node(id).nextInColumn) {
            const int c = static_cast<int>(row ? set.node(id).x : set.node(id).y);
            if (c >= lo && c <= hi) out.push_back(&set.node(id));
        }
        return out;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        const bool row = trial % 2 == 0;
        const int length = row ? w : h;
        const int line = static_cast<int>(rng() % (row ? h : w));
        // Spans both ways round: lo > hi is empty.
        const int lo = static_cast<int>(rng() % length), hi = static_cast<int>(rng() % length);
        const auto [first, last] =
            row ? index.rowRange(line, lo, hi) : index.columnRange(line, lo, hi);
        ASSERT_EQ(std::vector<const BoundaryNode*>(first, last), listNodes(row, line, lo, hi))
            << (row ? "row " : "column ") << line << " span " << lo << ".." << hi;
    }
}

// The indexed, side-by-side gathering used by the solver meets the same
// candidates in the same order as walking the lists ring by ring.
TEST(GatherSamples, IndexedGatheringMatchesTheListWalk) {
    // Lines of several 64-bit words, neither size a multiple of 64.
    const int w = 131, h = 70;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> colour(w * h * 3), trimap(w * h);
        for (auto& c : colour)
            c = static_cast<std::uint8_t>(rng());
        // Blobs of foreground and background in an unknown sea, some sparse.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cell = (x / 9 + 3 * (y / 7) + static_cast<int>(seed)) % 5;
                trimap[y * w + x] = cell == 0 ? 255 : cell == 1 ? 0 : 128;
                if (rng() % 50 == 0) trimap[y * w + x] = rng() % 2 ? 255 : 0;
            }
        if (seed == 5)
            std::replace(trimap.begin(), trimap.end(), std::uint8_t{0}, std::uint8_t{128});
        const BoundarySampleSet fgSet(colour.data(), trimap.data(), 255, w, h);
        const BoundarySampleSet bgSet(colour.data(), trimap.data(), 0, w, h);
        const IndexedSets sets(fgSet, bgSet, w, h);
        for (const auto& [n, interval] : {std::pair{15, 2}, std::pair{4, 1}, std::pair{40, 3}}) {
            std::vector<const BoundaryNode*> f1(n), b1(n), f2(n), b2(n);
            for (int y = 0; y < h; y += 3)
                for (int x = 0; x < w; x += 2) {
                    const int expected = reference::gatherSamples(
                        fgSet, bgSet, w, h, x, y, f1.data(), b1.data(), n, interval);
                    const int actual = sets.gather(x, y, f2.data(), b2.data(), n, interval);
                    ASSERT_EQ(actual, expected) << x << "," << y << " seed " << seed;
                    for (int i = 0; i < expected; ++i) {
                        ASSERT_EQ(f1[i], f2[i]) << x << "," << y << " candidate " << i;
                        ASSERT_EQ(b1[i], b2[i]) << x << "," << y << " candidate " << i;
                    }
                }
        }
    }
}

}  // namespace

namespace {

// The ring distances against the nearest node found by brute force, on
// shapes down to a single row or column, rows of whole and partial groups of
// sixteen, and sets with no node at all; with the AVX-512 kernels (where the
// processor has them) and the portable ones.
TEST(RingDistance, IsTheChessboardDistanceToTheNearestNode) {
    for (const VectorKernels wanted : {VectorKernels::Avx512, VectorKernels::None})
        for (const auto& [w, h, seed] :
             {std::tuple{37, 23, 1u}, std::tuple{1, 17, 2u}, std::tuple{19, 1, 3u},
              std::tuple{64, 40, 4u}, std::tuple{12, 9, 0u}, std::tuple{131, 9, 5u},
              std::tuple{48, 5, 0u}}) {
            if (useVectorKernels(wanted) != wanted) continue;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                         (wanted == VectorKernels::None ? " portable" : " AVX-512"));
            std::mt19937 rng(seed);
            std::vector<std::uint8_t> colour(static_cast<std::size_t>(w) * h * 3, 90);
            std::vector<std::uint8_t> trimap(static_cast<std::size_t>(w) * h, 128);
            if (seed != 0)  // a few scattered foreground pixels and one blob
                for (auto& t : trimap)
                    t = rng() % 29 == 0 ? 255 : 128;
            const BoundarySampleSet set(colour.data(), trimap.data(), 255, w, h);
            const RingDistance rings(set, w, h);
            std::vector<std::pair<int, int>> nodes;
            for (int y = 0; y < h; ++y)
                for (std::int32_t id = set.rowHead(y); id != kNoNode; id = set.node(id).nextInRow)
                    nodes.emplace_back(static_cast<int>(set.node(id).x), y);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int want = RingDistance::kNone;
                    for (const auto& [nx, ny] : nodes)
                        want = std::min(want, std::max(std::abs(nx - x), std::abs(ny - y)));
                    ASSERT_EQ(rings.at(x, y), want) << x << "," << y;
                }
        }
    useVectorKernels(VectorKernels::Avx512);
}

}  // namespace
