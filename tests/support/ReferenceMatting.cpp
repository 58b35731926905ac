/*
 * Plain-loop versions of the Laplacian product and right-hand side, the window affinity and the
 * ring-by-ring sample gathering, for tests to compare against the faster core. The Laplacian
 * functions take unknowns in unknownList order and visit each block neighbour through
 * forEachBlockNeighbour, reading weights with laplacianWeight. unknownIndexOf maps a pixel to its
 * unknown index, or to a negative value for a known pixel. gatherSamples sends one SideCollector
 * per set through scanRow and scanColumn, ring after ring.
 */
#include "tests/support/ReferenceMatting.h"

#include "optimizers/TrimapCodes.h"

namespace reference {

void laplacianMultiply(const LaplacianSystem& s, const float* dataWeights, const double* in,
                       double* out) {
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        double acc = 0.0, sum = 0.0;
        forEachBlockNeighbour(s, p, [&](int q, int dx, int dy) {
            const double weight = laplacianWeight(*s.laplacian, p, dx, dy);
            sum += weight;
            const int k = s.unknownIndexOf[q];
            if (k >= 0) acc -= weight * in[k];
        });
        // The diagonal sums the weights to every block neighbour, known ones included, while only
        // unknown neighbours enter acc. With data weights, wB (slot 2i+1) and wF (slot 2i) are
        // added together first and then added to the sum, which fixes the rounding order.
        double diagonal = sum;
        if (dataWeights)
            diagonal = sum + (static_cast<double>(dataWeights[2 * i + 1]) +
                              static_cast<double>(dataWeights[2 * i]));
        out[i] = diagonal * in[i] + acc;
    }
}

void laplacianRightHandSide(const LaplacianSystem& s, const float* dataWeights, double* b) {
    for (int i = 0; i < s.n; ++i) {
        const int p = s.unknownList[i];
        // b starts from wF, the even slot of the pair. Only known neighbours marked TRIMAP_FG add
        // their weight; known pixels with any other code add nothing.
        double value = dataWeights ? static_cast<double>(dataWeights[2 * i]) : 0.0;
        forEachBlockNeighbour(s, p, [&](int q, int dx, int dy) {
            if (s.unknownIndexOf[q] < 0 && s.trimap[q] == TRIMAP_FG)
                value += laplacianWeight(*s.laplacian, p, dx, dy);
        });
        b[i] = value;
    }
}

float windowAffinity(const double da[3], const double db[3], const double M[9]) {
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = da[0] * M[0 * 3 + i] + da[1] * M[1 * 3 + i] + da[2] * M[2 * 3 + i];
    const double s = db[0] * t[0] + db[1] * t[1] + db[2] * t[2];
    // 1 + s is rounded to float before the division by 9, and the quotient is rounded again. For
    // example, s = 0.8 gives 1.8f / 9, about 0.2.
    const float one = static_cast<float>(s + 1.0);
    return static_cast<float>(one / 9.0);
}

namespace {

// Candidate collection on one side of one set.
struct SideCollector {
    // The caller's output array, filled from index 0. taken counts the nodes stored; met counts
    // every node seen in range, including those met after the side is full.
    const BoundaryNode** out;
    int taken = 0;
    int met = 0;
};

void meet(SideCollector& c, const BoundaryNode& node, int n, int interval) {
    // Keeps every interval-th node met. With interval 3 it keeps the 1st, 4th, 7th and so on,
    // until n have been taken.
    if (c.taken < n && c.met % interval == 0) c.out[c.taken++] = &node;
    ++c.met;
}

void scanRow(const BoundarySampleSet& set, int row, int lo, int hi, SideCollector& c, int n,
             int interval) {
    for (std::int32_t id = set.rowHead(row); id != kNoNode; id = set.node(id).nextInRow) {
        const BoundaryNode& node = set.node(id);
        // Skipping nodes below lo and stopping at the first node past hi relies on the row list
        // ascending in x.
        if (static_cast<int>(node.x) < lo) continue;
        if (static_cast<int>(node.x) > hi) break;
        meet(c, node, n, interval);
    }
}

void scanColumn(const BoundarySampleSet& set, int column, int lo, int hi, SideCollector& c, int n,
                int interval) {
    for (std::int32_t id = set.columnHead(column); id != kNoNode; id = set.node(id).nextInColumn) {
        const BoundaryNode& node = set.node(id);
        // As in scanRow, this relies on the column list ascending in y.
        if (static_cast<int>(node.y) < lo) continue;
        if (static_cast<int>(node.y) > hi) break;
        meet(c, node, n, interval);
    }
}

}  // namespace

int gatherSamples(const BoundarySampleSet& fgSet, const BoundarySampleSet& bgSet, int W, int H,
                  int x, int y, const BoundaryNode** fgOut, const BoundaryNode** bgOut, int n,
                  int interval) {
    // Both sides share the ring distance s. A side that is already full keeps being scanned, but
    // stores nothing more, until the other side fills.
    SideCollector fg{fgOut}, bg{bgOut};
    int s = 0;
    while (fg.taken < n || bg.taken < n) {
        ++s;
        // Stops once the ring lies outside the image on all four sides. For example, in a 3 x 3
        // image at (1, 1), s = 2 gives -1 < 0, -1 < 0, 3 >= 3 and 3 >= 3.
        if (x - s < 0 && y - s < 0 && x + s >= W && y + s >= H)
            return fg.taken < bg.taken ? fg.taken : bg.taken;
        // The ring's sides are clamped to the image, and a side whose row or column is outside the
        // image is skipped. The fixed order of top, bottom, left and right decides which nodes are
        // met first.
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
    // Reached only when both sides hold n nodes.
    return n;
}

}  // namespace reference
