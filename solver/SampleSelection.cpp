#include "solver/SampleSelection.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLaneGroup = 8;

int padded(int n) {
    return (n + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
}

}  // namespace

SampleScratch::SampleScratch(int n)
    : capacity(n),
      fgCandidates(n),
      bgCandidates(n),
      fgWeights(n),
      bgWeights(n),
      pairAlpha(static_cast<std::size_t>(n) * n),
      pairCost(static_cast<std::size_t>(n) * n),
      pairOrder(static_cast<std::size_t>(n) * n),
      bgColour{std::vector<int>(padded(n)), std::vector<int>(padded(n)),
               std::vector<int>(padded(n))},
      rowAlpha(padded(n)),
      rowCost(padded(n)) {
    bgWeights.resize(padded(n));
}

namespace {

// Candidate collection on one side of one set.
struct SideCollector {
    const BoundaryNode** out;
    int taken = 0;
    int met = 0;
};

inline void meet(SideCollector& c, const BoundaryNode& node, int n, int interval) {
    if (c.taken < n && c.met % interval == 0) c.out[c.taken++] = &node;
    ++c.met;
}

void scanRow(const BoundarySampleSet& set, int row, int lo, int hi, SideCollector& c, int n,
             int interval) {
    for (std::int32_t id = set.rowHead(row); id != kNoNode; id = set.node(id).nextInRow) {
        const BoundaryNode& node = set.node(id);
        if (static_cast<int>(node.x) < lo) continue;
        if (static_cast<int>(node.x) > hi) break;
        meet(c, node, n, interval);
    }
}

void scanColumn(const BoundarySampleSet& set, int column, int lo, int hi, SideCollector& c, int n,
                int interval) {
    for (std::int32_t id = set.columnHead(column); id != kNoNode; id = set.node(id).nextInColumn) {
        const BoundaryNode& node = set.node(id);
        if (static_cast<int>(node.y) < lo) continue;
        if (static_cast<int>(node.y) > hi) break;
        meet(c, node, n, interval);
    }
}

// Squared colour distance: integer squares summed in float, channel 0 first.
inline float squaredDistance(const std::uint8_t* a, const std::uint8_t* b) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const int d = a[k] - b[k];
        sum += static_cast<float>(d * d);
    }
    return sum;
}

// Turns squared distances into weights 1 - 0.5 exp(-(d - dmin) / (2 dmin + 1)).
void distanceWeights(const BoundaryNode* const* candidates, int n, const std::uint8_t* C,
                     float* weights) {
    float smallest = 0.0f;
    for (int i = 0; i < n; ++i) {
        weights[i] = squaredDistance(candidates[i]->colour, C);
        if (i == 0 || weights[i] < smallest) smallest = weights[i];
    }
    const float scale = 2.0f * smallest + 1.0f;
    for (int i = 0; i < n; ++i)
        weights[i] = 1.0f - 0.5f * std::exp(-(weights[i] - smallest) / scale);
}

// Scores the pairs of foreground colour F with the background candidates in
// `bg` (channel columns of `count` entries, a multiple of kLaneGroup; entries
// past the real candidates are padding whose results are dropped).
// The squared distance and the dot product are sums of integer products whose
// partial sums stay below 2^24, so summing them as integers and converting
// once gives the same floats as summing the converted products.
__attribute__((target_clones("avx2", "default"))) void scorePairsOfForeground(
    const std::uint8_t* F, const std::uint8_t* C, int* const* bg, const float* bgW, float fgW,
    int count, float* pairAlpha, float* pairCost) {
    const int f0 = F[0], f1 = F[1], f2 = F[2];
    const int c0 = C[0], c1 = C[1], c2 = C[2];
    const float F0 = static_cast<float>(f0), F1 = static_cast<float>(f1),
                F2 = static_cast<float>(f2);
    const float C0 = static_cast<float>(c0), C1 = static_cast<float>(c1),
                C2 = static_cast<float>(c2);
    const int* __restrict b0 = bg[0];
    const int* __restrict b1 = bg[1];
    const int* __restrict b2 = bg[2];
    for (int group = 0; group < count; group += kLaneGroup) {
        for (int b = group; b < group + kLaneGroup; ++b) {
            const int d0 = f0 - b0[b], d1 = f1 - b1[b], d2 = f2 - b2[b];
            const int squared = d0 * d0 + d1 * d1 + d2 * d2;
            const int dot = (c0 - b0[b]) * d0 + (c1 - b1[b]) * d1 + (c2 - b2[b]) * d2;
            const float D = static_cast<float>(squared);
            float alpha = static_cast<float>(dot) / D;
            alpha = alpha > 1.0f ? 1.0f : alpha;
            alpha = alpha < 0.0f ? 0.0f : alpha;
            const float B0 = static_cast<float>(b0[b]), B1 = static_cast<float>(b1[b]),
                        B2 = static_cast<float>(b2[b]);
            const float beta = 1.0f - alpha;
            const float e0 = (alpha * F0 + beta * B0) - C0;
            const float e1 = (alpha * F1 + beta * B1) - C1;
            const float e2 = (alpha * F2 + beta * B2) - C2;
            const float distortion = e0 * e0 + e1 * e1 + e2 * e2;
            const float cost = distortion * ((bgW[b] * fgW) / D);
            // Identical colours give no alpha and the prohibitive cost 1e12.
            pairAlpha[b] = squared == 0 ? 0.0f : alpha;
            pairCost[b] = squared == 0 ? 1e12f : cost;
        }
    }
}

// The K cheapest pairs, cheapest first, the lower index winning ties: what K
// selection passes over the costs choose, found in one pass for small K.
// Pairs are offered in ascending index order.
struct CheapestPairs {
    explicit CheapestPairs(int k) : K(k) {}

    int K;
    int found = 0;
    float cost[8] = {};
    float alpha[8] = {};
    int index[8] = {};

    void offer(float c, float a, int i) {
        if (found == K && !(c < cost[K - 1])) return;
        int at = found < K ? found++ : K - 1;
        while (at > 0 && c < cost[at - 1]) {
            cost[at] = cost[at - 1];
            alpha[at] = alpha[at - 1];
            index[at] = index[at - 1];
            --at;
        }
        cost[at] = c;
        alpha[at] = a;
        index[at] = i;
    }
};

}  // namespace

int gatherSamples(const BoundarySampleSet& fgSet, const BoundarySampleSet& bgSet, int W, int H,
                  int x, int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval) {
    SideCollector fg{fgOut}, bg{bgOut};
    int s = 0;
    while (fg.taken < n || bg.taken < n) {
        ++s;
        if (x - s < 0 && y - s < 0 && x + s >= W && y + s >= H)
            return fg.taken < bg.taken ? fg.taken : bg.taken;
        const int xa = x - s < 0 ? 0 : x - s, xb = x + s > W - 1 ? W - 1 : x + s;
        const int ya = y - s < 0 ? 0 : y - s, yb = y + s > H - 1 ? H - 1 : y + s;
        if (y - s >= 0) {
            scanRow(fgSet, y - s, xa, xb, fg, n, interval);
            scanRow(bgSet, y - s, xa, xb, bg, n, interval);
        }
        if (y + s < H) {
            scanRow(fgSet, y + s, xa, xb, fg, n, interval);
            scanRow(bgSet, y + s, xa, xb, bg, n, interval);
        }
        if (x - s >= 0) {
            scanColumn(fgSet, x - s, ya, yb, fg, n, interval);
            scanColumn(bgSet, x - s, ya, yb, bg, n, interval);
        }
        if (x + s < W) {
            scanColumn(fgSet, x + s, ya, yb, fg, n, interval);
            scanColumn(bgSet, x + s, ya, yb, bg, n, interval);
        }
    }
    return n;
}

void sortPairsByCost(int* order, const float* cost, int lo, int hi) {
    for (;;) {
        const float pivot = cost[order[(lo + hi) / 2]];
        int i = lo, j = hi;
        do {
            while (cost[order[i]] < pivot && i < hi)
                ++i;
            while (cost[order[j]] > pivot && j > lo)
                --j;
            if (i <= j) {
                const int t = order[i];
                order[i] = order[j];
                order[j] = t;
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) sortPairsByCost(order, cost, lo, j);
        if (i >= hi) return;
        lo = i;
    }
}

void estimatePixel(const std::uint8_t* C, const BoundaryNode* const* fgCandidates,
                   const BoundaryNode* const* bgCandidates, int count, int K, float sigma,
                   SampleScratch& scratch, std::uint8_t& alphaOut, std::uint8_t& confidenceOut,
                   std::uint8_t* colourOut) {
    const int n = count;
    if (n < K) {
        alphaOut = 0;
        confidenceOut = 0;
        if (n >= 1)
            for (int k = 0; k < 3; ++k)
                colourOut[k] = fgCandidates[0]->colour[k];
        return;
    }
    float* fgW = scratch.fgWeights.data();
    float* bgW = scratch.bgWeights.data();
    float* pairAlpha = scratch.pairAlpha.data();
    float* pairCost = scratch.pairCost.data();
    int* pairOrder = scratch.pairOrder.data();
    distanceWeights(fgCandidates, n, C, fgW);
    distanceWeights(bgCandidates, n, C, bgW);

    // Background colours and weights as columns padded to whole lane groups,
    // so that the pair loop runs over contiguous arrays without a remainder.
    const int padded = ::padded(n);
    int* bg[3] = {scratch.bgColour[0].data(), scratch.bgColour[1].data(),
                  scratch.bgColour[2].data()};
    for (int b = 0; b < padded; ++b) {
        const int from = b < n ? b : n - 1;
        for (int k = 0; k < 3; ++k)
            bg[k][b] = bgCandidates[from]->colour[k];
        bgW[b] = bgW[from];
    }
    float* rowAlpha = scratch.rowAlpha.data();
    float* rowCost = scratch.rowCost.data();
    const int pairs = n * n;
    const int t = static_cast<int>(0.3f * static_cast<float>(n));
    float sumAlpha = 0.0f, sumCost = 0.0f;
    if (K <= t && K <= 8) {
        // Every cost is non-negative here, so the K cheapest in (cost, index)
        // order are the pairs the selection passes pick, in pass order.
        CheapestPairs cheapest(K);
        for (int f = 0; f < n; ++f) {
            scorePairsOfForeground(fgCandidates[f]->colour, C, bg, bgW, fgW[f], padded, rowAlpha,
                                   rowCost);
            for (int b = 0; b < n; ++b)
                cheapest.offer(rowCost[b], rowAlpha[b], f * n + b);
        }
        for (int p = 0; p < K; ++p) {
            pairOrder[p] = cheapest.index[p];
            sumAlpha += cheapest.alpha[p];
            sumCost += cheapest.cost[p];
        }
    } else {
        for (int f = 0; f < n; ++f) {
            scorePairsOfForeground(fgCandidates[f]->colour, C, bg, bgW, fgW[f], padded, rowAlpha,
                                   rowCost);
            std::copy_n(rowAlpha, n, &pairAlpha[f * n]);
            std::copy_n(rowCost, n, &pairCost[f * n]);
        }
        for (int i = 0; i < pairs; ++i)
            pairOrder[i] = i;
        if (K > t) {
            sortPairsByCost(pairOrder, pairCost, 0, pairs - 1);
            for (int p = 0; p < K; ++p) {
                sumAlpha += pairAlpha[pairOrder[p]];
                sumCost += pairCost[pairOrder[p]];
            }
        } else {
            for (int p = 0; p < K; ++p) {
                int best = -1;
                float bestCost = -1.0f;
                for (int i = 0; i < pairs; ++i) {
                    const float c = pairCost[i];
                    if (bestCost < 0.0f || (c >= 0.0f && c < bestCost)) {
                        best = i;
                        bestCost = c;
                    }
                }
                pairOrder[p] = best;
                sumAlpha += pairAlpha[best];
                sumCost += pairCost[best];
                pairCost[best] = -1.0f;
            }
        }
    }

    const float k = static_cast<float>(K);
    alphaOut = static_cast<std::uint8_t>(255.0f * (sumAlpha / k));
    confidenceOut = static_cast<std::uint8_t>(255.0f * std::exp(-(sumCost / k) / sigma));
    const std::uint8_t* best = fgCandidates[pairOrder[0] / n]->colour;
    for (int c = 0; c < 3; ++c)
        colourOut[c] = best[c];
}
