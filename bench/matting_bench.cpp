// Microbenchmarks of the hot kernels and a whole run. Speed is measured here,
// never asserted in tests. Run: build-release/bench/quillfen_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <opencv2/imgcodecs.hpp>

#include "engine/ImageBufferUtil.h"
#include "engine/MattingEngine.h"
#include "imageio/PngCodec.h"
#include "optimizers/FgColorOptimizer.h"
#include "optimizers/Laplacian.h"
#include "optimizers/MatteOptimizer.h"
#include "optimizers/Parallel.h"
#include "optimizers/TrimapCodes.h"
#include "solver/BoundaryIndex.h"
#include "solver/RingDistance.h"
#include "solver/SampleSelection.h"
#include "tools/scenegen/SceneGenerator.h"

namespace {

// Sets the thread count from the benchmark's argument (0 = all cores).
void useThreads(const benchmark::State& state) {
    setParallelThreads(static_cast<int>(state.range(0)));
}

void BM_PrecomputeLaplacian1Mpx(benchmark::State& state) {
    useThreads(state);
    const MattingScene scene = generateScene({1000, 1000, 3, 6});
    const PackedBuffer colour = CImageBufferUtil::imageToBuffer(scene.image, 3);
    for (auto _ : state) {
        const LaplacianPlanes planes = computeLaplacian(colour.data(), 1000, 1000);
        benchmark::DoNotOptimize(planes.runAt(0, 0, 0));
    }
}
BENCHMARK(BM_PrecomputeLaplacian1Mpx)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A w x h image whose unknowns are the rectangle [mx, w - mx) x [my, h - my)
// but for every `holeEvery`-th diagonal (none when 0), the rest known.
struct SolveFixture {
    int w, h;
    std::vector<std::uint8_t> trimap, alpha, confidence;
    std::vector<int> list, indexOf;
    LaplacianPlanes rows;
    SolveFixture(int width = 500, int height = 350, int mx = 50, int my = 50, int holeEvery = 0)
        : w(width), h(height), trimap(w * h, TRIMAP_BG), indexOf(w * h, -1) {
        const MattingScene scene = generateScene({w, h, 4, 6});
        const PackedBuffer colour = CImageBufferUtil::imageToBuffer(scene.image, 3);
        rows = computeLaplacian(colour.data(), w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int p = y * w + x;
                if (x < 30) trimap[p] = TRIMAP_FG;
                const bool hole = holeEvery > 0 && (x + y) % holeEvery == 0;
                if (x >= mx && x < w - mx && y >= my && y < h - my && !hole) {
                    trimap[p] = TRIMAP_UNKNOWN;
                    indexOf[p] = static_cast<int>(list.size());
                    list.push_back(p);
                }
            }
        std::mt19937 rng(1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            alpha.push_back(static_cast<std::uint8_t>(rng()));
            confidence.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
};

// Times the system product over the fixture's unknowns, the operator
// prepared by a solve of `iterations` iterations.
void timeMultiply(benchmark::State& state, const SolveFixture& f, int iterations) {
    CMatteOptimizer optimizer;
    std::vector<std::uint8_t> alpha = f.alpha;
    optimizer.init(f.trimap.data(), alpha.data(), f.confidence.data(), f.w, f.h, f.list,
                   f.indexOf.data(), &f.rows);
    optimizer.solve(0.05, RunControl::none(), AlphaQuantisation::Truncate, nullptr, iterations);
    std::vector<double> in(f.list.size(), 0.5), out(f.list.size());
    for (auto _ : state) {
        optimizer.multiply(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.list.size()));
}

void BM_MatteMultiply100k(benchmark::State& state) {
    useThreads(state);
    timeMultiply(state, SolveFixture(), CMatteOptimizer::kDefaultIterations);
}
BENCHMARK(BM_MatteMultiply100k)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// About 4 M unknowns, a third of a 4000 x 3000 image, with a known pixel on
// every 97th diagonal (as where a band's rows begin and end): far larger than
// the processor's caches, and sparse enough that the product reads copied
// weights rather than the Laplacian's tiles.
void BM_MatteMultiplyBand(benchmark::State& state) {
    useThreads(state);
    timeMultiply(state, SolveFixture(4000, 3000, 1000, 500, 97), 1);
}
BENCHMARK(BM_MatteMultiplyBand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MatteSolve100k(benchmark::State& state) {
    useThreads(state);
    SolveFixture f;
    for (auto _ : state) {
        std::vector<std::uint8_t> alpha = f.alpha;
        CMatteOptimizer optimizer;
        optimizer.init(f.trimap.data(), alpha.data(), f.confidence.data(), f.w, f.h, f.list,
                       f.indexOf.data(), &f.rows);
        optimizer.solve(0.05);
    }
}
BENCHMARK(BM_MatteSolve100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The 800 x 600 generated scene the sampling benchmarks share: its buffers,
// its boundary sets and the first `limit` unknowns of its band.
struct BandScene {
    static constexpr int kWidth = 800, kHeight = 600;

    explicit BandScene(std::size_t limit) : BandScene(generateScene({800, 600, 5, 24}), limit) {}
    BandScene(const MattingScene& scene, std::size_t limit)
        : colour(CImageBufferUtil::imageToBuffer(scene.image, 3)),
          trimap(CImageBufferUtil::imageToBuffer(scene.trimap, 1)),
          fgSet(colour.data(), trimap.data(), TRIMAP_FG, kWidth, kHeight),
          bgSet(colour.data(), trimap.data(), TRIMAP_BG, kWidth, kHeight) {
        for (int p = 0; p < kWidth * kHeight && unknowns.size() < limit; ++p)
            if (trimap[p] == TRIMAP_UNKNOWN) unknowns.push_back(p);
    }

    PackedBuffer colour, trimap;
    BoundarySampleSet fgSet, bgSet;
    std::vector<int> unknowns;
};

// What a sampling pass builds from the scene's sets: their index and ring
// distances.
struct BandLookup {
    explicit BandLookup(const BandScene& scene)
        : fgIndex(scene.fgSet),
          bgIndex(scene.bgSet),
          fgRings(scene.fgSet, BandScene::kWidth, BandScene::kHeight),
          bgRings(scene.bgSet, BandScene::kWidth, BandScene::kHeight) {}

    // The candidates of pixel p as the solver gathers them (every second node).
    int gather(int p, const BoundaryNode** fg, const BoundaryNode** bg, int capacity) const {
        const int x = p % BandScene::kWidth, y = p / BandScene::kWidth;
        return gatherSamples(fgIndex, bgIndex, BandScene::kWidth, BandScene::kHeight, x, y, fg, bg,
                             capacity, 2, fgRings.at(x, y), bgRings.at(x, y));
    }

    BoundaryIndex fgIndex, bgIndex;
    RingDistance fgRings, bgRings;
};

// Sampling of 100 k unknowns in the band of a generated scene.
void BM_Sampling100k(benchmark::State& state) {
    useThreads(state);
    const BandScene scene(100000);
    const std::vector<int>& unknowns = scene.unknowns;
    std::vector<std::uint8_t> alpha(unknowns.size()), confidence(unknowns.size()),
        fg(3 * unknowns.size());
    for (auto _ : state) {
        const BandLookup lookup(scene);
        std::vector<SampleScratch> scratch(static_cast<std::size_t>(parallelThreads()),
                                           SampleScratch(15));
        parallelForDynamic(
            static_cast<int>(unknowns.size()),
            [&](int begin, int end) {
                SampleScratch& s = scratch[static_cast<std::size_t>(parallelThreadIndex())];
                for (int j = begin; j < end; ++j) {
                    const int count = lookup.gather(unknowns[j], s.fgCandidates.data(),
                                                    s.bgCandidates.data(), 15);
                    estimatePixel(&scene.colour[3 * static_cast<std::size_t>(unknowns[j])],
                                  s.fgCandidates.data(), s.bgCandidates.data(), count, 2, 0.01f, s,
                                  alpha[j], confidence[j], &fg[3 * static_cast<std::size_t>(j)]);
                }
            },
            256);
        benchmark::DoNotOptimize(alpha.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(unknowns.size()));
    state.counters["unknowns"] = static_cast<double>(unknowns.size());
}
BENCHMARK(BM_Sampling100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The candidate gathering alone, one thread, for the first 20 k unknowns of
// the band (15 candidates per side, every second node, as by default).
void BM_GatherSamples(benchmark::State& state) {
    const BandScene scene(20000);
    const BandLookup lookup(scene);
    std::vector<const BoundaryNode*> fg(15), bg(15);
    for (auto _ : state)
        for (const int p : scene.unknowns)
            benchmark::DoNotOptimize(lookup.gather(p, fg.data(), bg.data(), 15));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scene.unknowns.size()));
}
BENCHMARK(BM_GatherSamples)->Unit(benchmark::kMillisecond);

// The ring distances of the band scene's foreground set (800 x 600), one
// thread, as every sampling pass computes them for both sets.
void BM_RingDistance(benchmark::State& state) {
    const BandScene scene(0);
    for (auto _ : state) {
        const RingDistance rings(scene.fgSet, BandScene::kWidth, BandScene::kHeight);
        benchmark::DoNotOptimize(rings.at(0, 0));
    }
}
BENCHMARK(BM_RingDistance)->Unit(benchmark::kMicrosecond);

// The pair scoring and selection alone, one thread, on 20 k unknowns of the
// band whose candidates (15 or 30 per side, as in the default and in quality
// mode) are gathered beforehand. Argument 0: the kernels, 0 portable, 1 AVX2,
// 2 AVX-512 (a kind the processor lacks is skipped).
void BM_EstimatePixels(benchmark::State& state) {
    const auto wanted = static_cast<VectorKernels>(state.range(0));
    if (useVectorKernels(wanted) != wanted) {
        state.SkipWithError("the processor lacks these kernels");
        useVectorKernels(VectorKernels::Avx512);
        return;
    }
    const int capacity = static_cast<int>(state.range(1));
    const BandScene scene(20000);
    const BandLookup lookup(scene);
    struct Unknown {
        int pixel;
        int count;
        std::vector<const BoundaryNode*> fg, bg;
    };
    std::vector<Unknown> unknowns;
    for (const int p : scene.unknowns) {
        Unknown u{p, 0, std::vector<const BoundaryNode*>(capacity),
                  std::vector<const BoundaryNode*>(capacity)};
        u.count = lookup.gather(p, u.fg.data(), u.bg.data(), capacity);
        unknowns.push_back(std::move(u));
    }
    SampleScratch scratch(capacity);
    std::uint8_t alpha = 0, confidence = 0, fg[3] = {};
    for (auto _ : state) {
        for (const Unknown& u : unknowns) {
            estimatePixel(&scene.colour[3 * static_cast<std::size_t>(u.pixel)], u.fg.data(),
                          u.bg.data(), u.count, 2, 0.01f, scratch, alpha, confidence, fg);
            benchmark::DoNotOptimize(alpha);
        }
    }
    useVectorKernels(VectorKernels::Avx512);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(unknowns.size()));
}
BENCHMARK(BM_EstimatePixels)->ArgsProduct({{2, 1, 0}, {15, 30}})->Unit(benchmark::kMillisecond);

// A whole run (Laplacian included) on a generated 800 x 600 scene.
void BM_RunWholeImage800x600(benchmark::State& state) {
    useThreads(state);
    const MattingScene scene = generateScene({800, 600, 7, 8});
    const std::string dir = std::filesystem::temp_directory_path() / "quillfen_bench_scene";
    std::filesystem::create_directories(dir);
    cv::imwrite(dir + "/in.png", scene.image);
    cv::imwrite(dir + "/tri.png", scene.trimap);
    for (auto _ : state) {
        CMattingEngine engine;
        engine.loadInputImage(dir + "/in.png");
        engine.loadTrimap(dir + "/tri.png");
        benchmark::DoNotOptimize(engine.runWholeImage());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RunWholeImage800x600)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The foreground-colour step on 1000 x 1000 pixels, 20 % of them fractional:
// alpha ramps across a 200-pixel band over a textured image.
void BM_ImproveForeground1Mpx(benchmark::State& state) {
    useThreads(state);
    const int w = 1000, h = 1000;
    std::vector<std::uint8_t> image(3 * w * h), alpha(w * h), estimate(3 * w * h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int p = y * w + x;
            alpha[p] = static_cast<std::uint8_t>(std::clamp((x - 399) * 255 / 201, 0, 255));
            for (int c = 0; c < 3; ++c) {
                image[3 * p + c] =
                    static_cast<std::uint8_t>((x * (c + 1) + y * 3 + rng() % 32) & 255);
                estimate[3 * p + c] =
                    static_cast<std::uint8_t>(std::min(255, image[3 * p + c] + 10));
            }
        }
    std::vector<std::uint8_t> fg;
    for (auto _ : state) {
        fg = estimate;
        CFgColorOptimizer optimizer;
        optimizer.init(image.data(), alpha.data(), fg.data(), w, h);
        optimizer.solve();
        state.counters["iterations"] = optimizer.lastIterations();
        state.counters["fractional"] = optimizer.unknownCount();
    }
}
BENCHMARK(BM_ImproveForeground1Mpx)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Reading a 3-megapixel colour PNG as the batch program reads a photograph:
// a generated scene with camera-like noise, written with libpng's adaptive
// row filters (as OpenCV writes it at compression level 6).
void BM_DecodePng3Mpx(benchmark::State& state) {
    cv::Mat image = generateScene({2000, 1500, 3, 6}).image;
    cv::Mat noise(image.size(), CV_8UC3);
    cv::randn(noise, 0, 4);
    image += noise;
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png, {cv::IMWRITE_PNG_COMPRESSION, 6});
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePng(png.data(), png.size(), true).data);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.total() * 3));
}
BENCHMARK(BM_DecodePng3Mpx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
