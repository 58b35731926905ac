#pragma once

#include <cstdint>
#include <vector>

#include "optimizers/AlphaWriteback.h"
#include "solver/BoundarySampleSet.h"

// Scratch storage of the sample-pair selection, sized once for a capacity of
// N candidates per side and reused for every pixel.
struct SampleScratch {
    explicit SampleScratch(int capacity);

    int capacity;
    std::vector<const BoundaryNode*> fgCandidates;
    std::vector<const BoundaryNode*> bgCandidates;
    std::vector<float> fgWeights;    // N rounded up to a whole lane group
    std::vector<float> bgWeights;    // likewise
    std::vector<float> pairAlpha;    // N rows of N rounded up to a whole lane group
    std::vector<float> pairCost;     // likewise
    std::vector<int> pairOrder;      // N*N
    std::vector<float> bgColour[3];  // background candidates' channels, N rounded up likewise
};

// Scores every pair of the first `count` candidates against colour C, averages
// the K best into an alpha byte (255 x the mean, truncated or rounded to the
// nearest byte) and a confidence byte (exp(-mean cost/sigma))
// and writes the best pair's foreground colour into colourOut. With fewer than
// K candidates: alpha 0, confidence 0, colourOut the first foreground
// candidate's colour (unchanged when there is none).
void estimatePixel(const std::uint8_t* C, const BoundaryNode* const* fgCandidates,
                   const BoundaryNode* const* bgCandidates, int count, int K, float sigma,
                   SampleScratch& scratch, std::uint8_t& alphaOut, std::uint8_t& confidenceOut,
                   std::uint8_t* colourOut,
                   AlphaQuantisation quantisation = AlphaQuantisation::Truncate);

// The kernels of the pair scoring, from the portable ones up.
enum class VectorKernels { None, Avx2, Avx512 };

// Chooses the kernels: the portable ones, or vector kernels (AVX2 or AVX-512
// pair scoring, the vector exponential for the candidate weights) up to
// `wanted` as far as the processor has them (the default: all it has). All
// give the same bits. Returns the kernels now in use. Not thread-safe: for
// tests and benchmarks, while no estimate runs.
VectorKernels useVectorKernels(VectorKernels wanted);

// The kernels in use (those the ring distances use too).
VectorKernels vectorKernelsInUse();

// Sorts order[lo..hi] by ascending cost[order[i]] with the fixed quicksort
// whose treatment of equal costs the selection relies on.
void sortPairsByCost(int* order, const float* cost, int lo, int hi);
