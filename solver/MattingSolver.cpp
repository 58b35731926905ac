#include "solver/MattingSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "optimizers/MatteOptimizer.h"
#include "optimizers/Parallel.h"
#include "optimizers/SparseMatteOptimizer.h"
#include "optimizers/TrimapCodes.h"
#include "solver/BoundaryIndex.h"
#include "solver/RingDistance.h"

namespace {

constexpr float kConfidenceScale = 0.01f;
constexpr float kStopFraction = 0.05f;
// Rows a pass over the region handles between two looks for a cancel.
constexpr int kRowsBetweenChecks = 64;
// Pixels a pass over a pixel list handles between two looks for a cancel.
constexpr std::size_t kPixelsBetweenChecks = 1 << 16;

// Quality mode's doubt of background-like estimates: an estimate below this
// (of 255) says the pixel is mostly background...
constexpr std::uint8_t kBackgroundLikeEstimate = 64;
// ...which a colour at least this far (in colour levels) from every known
// background colour contradicts: its confidence is dropped. Background
// pixels of the unknown band nearly always lie within it.
constexpr int kExplainedLevels = 6;
// A background-like estimate whose own colour is explained, in a window of
// this radius where at least half the unknowns are not, keeps half its
// confidence: the colours of a foreground region no known colour explains
// also pass through the background's.
constexpr int kUnexplainedRadius = 3;

}  // namespace

CMattingSolver::CMattingSolver(const MattingParams& params, const RunControl& control)
    : m_params(params), m_control(&control), m_scratch(params.effectiveMaxSamples()) {}

void CMattingSolver::setRegion(const std::uint8_t* colour, std::uint8_t* trimap,
                               const LaplacianPlanes* laplacian, int x0, int y0, int x1, int y1,
                               int W, int H, BoundarySampleSet* fgSet, BoundarySampleSet* bgSet) {
    m_colour = colour;
    m_trimap = trimap;
    m_laplacian = laplacian;
    m_x0 = x0;
    m_y0 = y0;
    m_x1 = x1;
    m_y1 = y1;
    m_W = W;
    m_H = H;
    m_fgSet = fgSet;
    m_bgSet = bgSet;
    m_w = x1 - x0 + 1;
    m_h = y1 - y0 + 1;
    const std::size_t pixels = static_cast<std::size_t>(m_w) * m_h;
    // buildPixelLists() writes every index; the marks start clear.
    m_unknownIndexOf.clear();
    m_unknownIndexOf.resize(pixels);
    parallelAssign(m_onBoundary, pixels, std::uint8_t{0}, *m_control);
    m_boundaryList.clear();
    m_listsBuilt = false;
}

void CMattingSolver::buildPixelLists() {
    // Only the pixels of the last boundary list carry a mark.
    for (const int q : m_boundaryList)
        m_onBoundary[q] = 0;
    m_previousUnknowns.swap(m_unknownList);
    m_unknownList.clear();
    m_boundaryList.clear();

    const auto ux0 = static_cast<std::uint32_t>(m_x0), ux1 = static_cast<std::uint32_t>(m_x1);
    for (int r = 0; r < m_h; ++r) {
        if (r % kRowsBetweenChecks == 0) m_control->checkpoint();
        for (const BoundarySampleSet* set : {m_fgSet, m_bgSet}) {
            if (!set) continue;
            for (std::int32_t id = set->rowHead(m_y0 + r); id != kNoNode;
                 id = set->node(id).nextInRow) {
                const BoundaryNode& node = set->node(id);
                if (node.x < ux0) continue;
                if (node.x > ux1) break;
                const int q = r * m_w + static_cast<int>(node.x - ux0);
                m_onBoundary[q] = 1;
                m_boundaryList.push_back(q);
            }
        }
    }
    auto visit = [&](int q) {
        if (!m_onBoundary[q] && m_trimap[q] == TRIMAP_UNKNOWN) {
            m_unknownIndexOf[q] = static_cast<int>(m_unknownList.size());
            m_unknownList.push_back(q);
        } else {
            m_unknownIndexOf[q] = -1;
        }
    };
    if (m_listsBuilt && !m_unknownsUnderBoundary) {
        // Between two calls unknown pixels only ever become known: every
        // pixel off the last list keeps its -1, and the last list, in
        // ascending order, holds all that can still be unknown (no
        // boundary pixel was left out of it for being on the boundary).
        for (std::size_t j = 0; j < m_previousUnknowns.size(); ++j) {
            if (j % kPixelsBetweenChecks == 0) m_control->checkpoint();
            visit(m_previousUnknowns[j]);
        }
    } else {
        for (int r = 0; r < m_h; ++r) {
            if (r % kRowsBetweenChecks == 0) m_control->checkpoint();
            for (int q = r * m_w; q < (r + 1) * m_w; ++q)
                visit(q);
        }
        m_listsBuilt = true;
    }
    m_unknownsUnderBoundary = std::any_of(m_boundaryList.begin(), m_boundaryList.end(),
                                          [&](int q) { return m_trimap[q] == TRIMAP_UNKNOWN; });
    const std::size_t n = m_unknownList.size();
    m_alphaEstimates.assign(n, 128);
    m_foregroundEstimates.assign(3 * n, 0);
    m_confidences.assign(n, 0);
}

void CMattingSolver::sampleUnknowns() {
    const int n = static_cast<int>(m_unknownList.size());
    if (n == 0) return;
    if (!m_fgSet || !m_bgSet) {
        // Nothing to sample from: every estimate is "too few candidates".
        for (int j = 0; j < n; ++j) {
            ::estimatePixel(m_colour + 3 * static_cast<std::size_t>(m_unknownList[j]), nullptr,
                            nullptr, 0, m_params.effectiveBestPairs(), kConfidenceScale, m_scratch,
                            m_alphaEstimates[j], m_confidences[j],
                            &m_foregroundEstimates[3 * static_cast<std::size_t>(j)]);
        }
        return;
    }
    // The sets do not change while sampling: index them once, then sample
    // every unknown independently, each thread with its own scratch.
    struct SideLookup {
        SideLookup(const BoundarySampleSet& set, int W, int H, const RunControl& control)
            : index(set), rings(set, W, H, control) {}
        BoundaryIndex index;
        RingDistance rings;
    };
    std::optional<SideLookup> fg, bg;
    runBoth([&] { fg.emplace(*m_fgSet, m_W, m_H, *m_control); },
            [&] { bg.emplace(*m_bgSet, m_W, m_H, *m_control); });
    m_control->checkpoint();
    const int capacity = m_scratch.capacity;
    const int interval = m_params.effectiveSampleInterval();
    const int bestPairs = m_params.effectiveBestPairs();
    const AlphaQuantisation quantisation = m_params.alphaQuantisation();
    std::vector<SampleScratch> scratch(static_cast<std::size_t>(parallelThreads()),
                                       SampleScratch(capacity));
    // The cost per unknown varies with its distance from the boundaries:
    // small chunks handed out as threads become free keep them all busy.
    parallelForDynamic(
        n,
        [&](int begin, int end) {
            if (m_control->pollInLoop(begin, n)) return;
            SampleScratch& mine = scratch[static_cast<std::size_t>(parallelThreadIndex())];
            const BoundaryNode** fgOut = mine.fgCandidates.data();
            const BoundaryNode** bgOut = mine.bgCandidates.data();
            for (int j = begin; j < end; ++j) {
                const int q = m_unknownList[j];
                const int x = m_x0 + q % m_w, y = m_y0 + q / m_w;
                const int count =
                    ::gatherSamples(fg->index, bg->index, m_W, m_H, x, y, fgOut, bgOut, capacity,
                                    interval, fg->rings.at(x, y), bg->rings.at(x, y));
                ::estimatePixel(
                    m_colour + 3 * static_cast<std::size_t>(q), fgOut, bgOut, count, bestPairs,
                    kConfidenceScale, mine, m_alphaEstimates[j], m_confidences[j],
                    &m_foregroundEstimates[3 * static_cast<std::size_t>(j)], quantisation);
            }
        },
        256);
    m_control->checkpoint();
}

void CMattingSolver::distrustUnexplainedEstimates(const BackgroundPalette& palette) {
    const int n = static_cast<int>(m_unknownList.size());
    if (n == 0 || palette.empty()) return;
    // Per unknown, in list order.
    std::vector<std::uint8_t> unexplained(static_cast<std::size_t>(n));
    parallelFor(n, [&](int begin, int end) {
        if (m_control->pollInLoop(begin, n)) return;
        for (int j = begin; j < end; ++j) {
            const auto q = static_cast<std::size_t>(m_unknownList[j]);
            unexplained[static_cast<std::size_t>(j)] =
                !palette.near(m_colour + 3 * q, kExplainedLevels);
        }
    });
    m_control->checkpoint();
    parallelFor(n, [&](int begin, int end) {
        if (m_control->pollInLoop(begin, n)) return;
        for (int j = begin; j < end; ++j) {
            if (m_alphaEstimates[j] >= kBackgroundLikeEstimate) continue;
            if (unexplained[static_cast<std::size_t>(j)]) {
                m_confidences[j] = 0;
                continue;
            }
            const int q = m_unknownList[j];
            const int x = q % m_w, y = q / m_w;
            int unknowns = 0, others = 0;
            for (int v = std::max(0, y - kUnexplainedRadius);
                 v <= std::min(m_h - 1, y + kUnexplainedRadius); ++v)
                for (int u = std::max(0, x - kUnexplainedRadius);
                     u <= std::min(m_w - 1, x + kUnexplainedRadius); ++u) {
                    const int k = m_unknownIndexOf[v * m_w + u];
                    if (k < 0) continue;
                    ++unknowns;
                    others += unexplained[static_cast<std::size_t>(k)];
                }
            if (2 * others >= unknowns) m_confidences[j] /= 2;
        }
    });
    m_control->checkpoint();
}

void CMattingSolver::liftMixedAlpha() {
    const double exponent = m_params.mixedAlphaExponent();
    if (exponent == 1.0) return;
    std::array<std::uint8_t, 256> lifted{};
    for (int a = 0; a < 256; ++a)
        lifted[static_cast<std::size_t>(a)] =
            a == 0 || a == 255
                ? static_cast<std::uint8_t>(a)
                : static_cast<std::uint8_t>(std::lround(255.0 * std::pow(a / 255.0, exponent)));
    for (std::uint8_t& a : m_alphaEstimates)
        a = lifted[a];
}

int CMattingSolver::settleNearZeroOrOne(std::uint8_t minConfidence) {
    int settled = 0;
    for (std::size_t j = 0; j < m_unknownList.size(); ++j) {
        std::uint8_t& a = m_alphaEstimates[j];
        if (m_confidences[j] < minConfidence || (a > 4 && a <= 250)) continue;
        const bool foreground = a > 250;
        a = foreground ? 255 : 0;
        m_trimap[m_unknownList[j]] = foreground ? TRIMAP_FG : TRIMAP_BG;
        ++settled;
    }
    return settled;
}

std::vector<std::uint8_t> CMattingSolver::previousAlphaOfUnknowns(
    const std::vector<std::uint8_t>& solved) const {
    // Both lists are in ascending pixel order: one merge finds the solved
    // alpha of every pixel that was unknown before; a pixel that was not
    // (the boundary moved off it) starts from 128.
    std::vector<std::uint8_t> start(m_unknownList.size(), 128);
    std::size_t i = 0;
    for (std::size_t j = 0; j < m_unknownList.size(); ++j) {
        while (i < m_previousUnknowns.size() && m_previousUnknowns[i] < m_unknownList[j])
            ++i;
        if (i < m_previousUnknowns.size() && m_previousUnknowns[i] == m_unknownList[j])
            start[j] = solved[i];
    }
    return start;
}

void CMattingSolver::refreshBoundarySets() {
    // The two sets share nothing: refresh them at the same time.
    runBoth(
        [&] {
            if (m_fgSet)
                m_fgSet->refreshRegion(TRIMAP_FG, m_x0, m_y0, m_x1, m_y1, m_colour, m_trimap,
                                       *m_control);
        },
        [&] {
            if (m_bgSet)
                m_bgSet->refreshRegion(TRIMAP_BG, m_x0, m_y0, m_x1, m_y1, m_colour, m_trimap,
                                       *m_control);
        });
}

int CMattingSolver::solveIteratively() {
    int iteration = 0;
    // Quality mode: the rectangle's known background as the refinement
    // starts, unless the caller gave the picture's.
    BackgroundPalette ownPalette;
    if (m_params.quality && !m_givenPalette)
        ownPalette = BackgroundPalette::ofLevel(m_colour, m_trimap,
                                                static_cast<std::size_t>(m_w) * m_h, TRIMAP_BG);
    const BackgroundPalette& palette = m_givenPalette ? *m_givenPalette : ownPalette;
    // Quality mode: the alpha the last iteration left each pixel still
    // unknown (solved, then lifted), where the next solve starts.
    std::vector<std::uint8_t> solved, start;
    for (;;) {
        if (m_params.quality) solved.swap(m_alphaEstimates);
        buildPixelLists();
        m_control->checkpoint();
        ++iteration;
        if (m_params.quality && iteration > 1) start = previousAlphaOfUnknowns(solved);
        const int n = static_cast<int>(m_unknownList.size());
        const int maxIterations = std::max<int>(m_params.maxIterations, 1);
        m_control->enter(RunPhase::Sampling, iteration, maxIterations);
        sampleUnknowns();
        if (m_params.quality) distrustUnexplainedEstimates(palette);
        m_control->enter(RunPhase::Solving, iteration, maxIterations);

        CMatteOptimizer optimizer;
        optimizer.init(m_trimap, m_alphaEstimates.data(), m_confidences.data(), m_w, m_h,
                       m_unknownList, m_unknownIndexOf.data(), m_laplacian);
        optimizer.solve(static_cast<double>(m_params.sensitivity), *m_control,
                        m_params.alphaQuantisation(), start.empty() ? nullptr : start.data(),
                        m_params.solveIterations(iteration));

        liftMixedAlpha();
        const int changed = settleNearZeroOrOne(m_params.settleConfidence());
        m_control->checkpoint();

        // With no unknown left the stop fraction is undefined and does not end
        // the loop, but nothing can change any more: every further iteration
        // would rebuild the same lists and sets. Stopping there keeps the
        // results and bounds the loop whatever maxIterations holds.
        if (n == 0) return iteration;
        const bool fewChanged = static_cast<float>(changed) / static_cast<float>(n) < kStopFraction;
        if (fewChanged || iteration >= m_params.maxIterations) {
            // No later iteration looks again at the pixels kept unknown for
            // their doubtful estimates: they settle as the others did.
            if (m_params.settleConfidence() > 0) settleNearZeroOrOne(0);
            return iteration;
        }
        // The next iteration samples the boundaries the settled pixels moved
        // (after the last one nothing reads the sets).
        refreshBoundarySets();
        m_control->checkpoint();
    }
}

void CMattingSolver::solveCoarse() {
    buildPixelLists();
    CSparseMatteOptimizer optimizer;
    optimizer.init(m_colour, m_trimap, m_alphaEstimates.data(), m_w, m_h, m_unknownList,
                   m_unknownIndexOf.data());
    optimizer.solve(*m_control);
}

std::vector<std::uint8_t> CMattingSolver::alphaResult() const {
    std::vector<std::uint8_t> alpha(m_trimap, m_trimap + static_cast<std::size_t>(m_w) * m_h);
    for (std::size_t j = 0; j < m_unknownList.size(); ++j)
        alpha[m_unknownList[j]] = m_alphaEstimates[j];
    return alpha;
}

std::vector<std::uint8_t> CMattingSolver::foregroundResult() const {
    std::vector<std::uint8_t> fg(m_colour, m_colour + 3 * static_cast<std::size_t>(m_w) * m_h);
    for (std::size_t j = 0; j < m_unknownList.size(); ++j) {
        if (m_alphaEstimates[j] <= 5) continue;
        const std::size_t q = static_cast<std::size_t>(m_unknownList[j]);
        for (int c = 0; c < 3; ++c)
            fg[3 * q + c] = m_foregroundEstimates[3 * j + c];
    }
    return fg;
}
