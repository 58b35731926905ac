#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/LaplacianPlanes.h"
#include "optimizers/RunControl.h"
#include "optimizers/UninitialisedVector.h"
#include "solver/BackgroundPalette.h"
#include "solver/BoundarySampleSet.h"
#include "solver/MattingParams.h"
#include "solver/SampleSelection.h"

// One solve over one rectangle of the image: the iterative refinement
// (sampling, the global alpha solve, trimap updates, boundary refresh) or the
// single coarse solve of a reduced level. Borrows every buffer and set it is
// given; owns its scratch, lists and per-unknown arrays.
class CMattingSolver {
  public:
    // Keeps a copy of the parameters and sizes the sampling scratch from
    // params.maxSamples (kept within 1..255). `control`, which must outlive
    // the solver, receives its progress; once it is cancelled the solves
    // throw RunCancelled, leaving the buffers they were given unspecified.
    explicit CMattingSolver(const MattingParams& params,
                            const RunControl& control = RunControl::none());

    // Stores the rectangle's packed colour (w*h*3) and trimap (w*h, edited in
    // place), its Laplacian (w x h, or null for the coarse solve), the
    // inclusive rectangle in the coordinates of the W x H image and the two
    // boundary sets of that image (either may be null: no samples, no
    // boundary pixels kept out of the unknowns). Throws RunCancelled once the
    // run is cancelled.
    void setRegion(const std::uint8_t* colour, std::uint8_t* trimap,
                   const LaplacianPlanes* laplacian, int x0, int y0, int x1, int y1, int W, int H,
                   BoundarySampleSet* fgSet, BoundarySampleSet* bgSet);

    // Quality mode: the known background's colours come from `palette`
    // (which must outlive the solves; null: from the rectangle's own trimap,
    // as solveIteratively() starts). For a rectangle of a larger picture.
    void useBackgroundPalette(const BackgroundPalette* palette) { m_givenPalette = palette; }

    // Rebuilds the boundary and unknown lists, their index maps and the
    // per-unknown arrays (alpha 128, foreground 0, confidence 0). Between
    // two calls after setRegion() the trimap may only turn unknown pixels
    // into known ones (as the refinement does); after any other change, call
    // setRegion() again.
    void buildPixelLists();

    // Alternates sampling, the alpha solve and trimap updates until an
    // iteration converts fewer than 5 % of the unknowns, maxIterations ran
    // (at least one always runs) or an iteration found no unknown left.
    // Returns the number of iterations run. The boundary sets are refreshed
    // between iterations: afterwards they hold what the last sampling used.
    int solveIteratively();
    // One smoothness-only solve of the unknowns from 128, without sampling.
    void solveCoarse();

    // Copy of the trimap with each unknown's alpha written in (w*h bytes).
    std::vector<std::uint8_t> alphaResult() const;
    // Copy of the colour buffer with the foreground estimate of each unknown
    // whose alpha exceeds 5 (w*h*3 bytes).
    std::vector<std::uint8_t> foregroundResult() const;

    const std::vector<int>& unknownList() const { return m_unknownList; }
    const std::vector<int>& boundaryList() const { return m_boundaryList; }
    // Per region pixel: its index in unknownList(), or -1.
    const UninitialisedVector<int>& unknownIndexOf() const { return m_unknownIndexOf; }
    const std::vector<std::uint8_t>& alphaEstimates() const { return m_alphaEstimates; }
    const std::vector<std::uint8_t>& confidences() const { return m_confidences; }

  private:
    void sampleUnknowns();
    void distrustUnexplainedEstimates(const BackgroundPalette& palette);
    // Raises each alpha estimate strictly between 0 and 255 to the
    // parameters' mixed-alpha exponent (read as /255, rounded back).
    void liftMixedAlpha();
    // Makes every unknown whose alpha is at most 4 or above 250, and whose
    // estimate's confidence is at least `minConfidence`, known background or
    // foreground (alpha 0 or 255); settles a settled pixel again to the same
    // values. Returns how many it settled.
    int settleNearZeroOrOne(std::uint8_t minConfidence);
    std::vector<std::uint8_t> previousAlphaOfUnknowns(
        const std::vector<std::uint8_t>& solved) const;
    void refreshBoundarySets();

    const MattingParams m_params;
    const RunControl* m_control;
    SampleScratch m_scratch;
    int m_x0 = 0, m_y0 = 0, m_x1 = -1, m_y1 = -1;
    BoundarySampleSet* m_fgSet = nullptr;
    BoundarySampleSet* m_bgSet = nullptr;
    const std::uint8_t* m_colour = nullptr;
    std::uint8_t* m_trimap = nullptr;
    int m_w = 0, m_h = 0;
    int m_W = 0, m_H = 0;
    const LaplacianPlanes* m_laplacian = nullptr;
    std::vector<std::uint8_t> m_alphaEstimates;
    std::vector<std::uint8_t> m_confidences;
    std::vector<std::uint8_t> m_foregroundEstimates;
    // Quality mode: the known background's colours, when given; otherwise
    // solveIteratively() takes them from the rectangle's trimap.
    const BackgroundPalette* m_givenPalette = nullptr;
    std::vector<int> m_unknownList;
    std::vector<int> m_previousUnknowns;   // the list before the last buildPixelLists()
    bool m_listsBuilt = false;             // since the last setRegion()
    bool m_unknownsUnderBoundary = false;  // an unknown pixel on the last boundary list
    UninitialisedVector<int> m_unknownIndexOf;
    std::vector<int> m_boundaryList;
    // Marks the rectangle pixels that hold a boundary node (boundaryList
    // gives their order); a byte a pixel keeps the peak memory down.
    UninitialisedVector<std::uint8_t> m_onBoundary;
};
