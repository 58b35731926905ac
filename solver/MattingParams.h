#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "optimizers/AlphaWriteback.h"
#include "optimizers/Laplacian.h"
#include "optimizers/MatteOptimizer.h"

// The five run parameters of one matting task, in their stored order. Edited
// freely by the user; the solver reads them through the effective*() accessors,
// which keep every value inside the range the algorithms can work with.
struct MattingParams {
    float sensitivity = 0.05f;        // strength of the sampled estimates against smoothness
    std::int32_t maxSamples = 15;     // candidates wanted per side (the scratch capacity)
    std::int32_t bestPairs = 2;       // best pairs averaged; minimum candidates per side
    std::int32_t sampleInterval = 2;  // keep one boundary node out of this many met
    std::int32_t maxIterations = 4;   // refinement iterations at the most (one always runs)
    // Quality mode, off by default and not one of the five stored fields:
    // the Laplacian follows colour edges more closely (epsilon 1e-7), the
    // sampled estimates and the solved alpha are rounded to the nearest byte
    // rather than truncated, the alpha solves run further (solveIterations()),
    // low estimates of colours the known background does not hold are
    // trusted less, mixed alpha is lifted (mixedAlphaExponent()) and pixels
    // of doubtful estimates stay unknown (settleConfidence()).
    bool quality = false;

    // The settings of quality mode: the mode with a lower sensitivity, more
    // candidates and three refinement iterations.
    static MattingParams qualityPreset() {
        MattingParams preset;
        preset.sensitivity = 0.006f;
        preset.maxSamples = 30;
        preset.maxIterations = 3;
        preset.quality = true;
        return preset;
    }
    // How the runs turn a sampled or solved alpha into a byte.
    AlphaQuantisation alphaQuantisation() const {
        return quality ? AlphaQuantisation::Round : AlphaQuantisation::Truncate;
    }
    // The epsilon of the Laplacian the runs use.
    double windowEpsilon() const { return quality ? kQualityEpsilon : kStandardEpsilon; }
    static constexpr double kQualityEpsilon = 1e-7;
    // Conjugate-gradient iterations of the alpha solve of refinement
    // iteration `iteration` (from 1). Quality mode solves the first further
    // and starts each later one from the alpha before it, which needs fewer.
    int solveIterations(int iteration) const {
        if (!quality) return CMatteOptimizer::kDefaultIterations;
        return iteration == 1 ? 150 : 50;
    }
    // The confidence (of 255) a pixel's estimate needs for the refinement to
    // settle the pixel as known once its alpha (lifted, see below) is near 0
    // or 1. Quality mode leaves the pixels of doubtful estimates unknown for
    // the next iteration to solve again; after the last one they settle like
    // the rest.
    std::uint8_t settleConfidence() const { return quality ? kQualitySettleConfidence : 0; }
    static constexpr std::uint8_t kQualitySettleConfidence = 48;
    // The exponent each solved alpha strictly between 0 and 1 is raised to
    // before the refinement settles pixels (so the settling thresholds apply
    // to the lifted alpha, and a later solve starts from it): quality mode
    // lifts mixed pixels, whose solved alpha comes out too low (hair, fur and
    // translucent regions most of all); 1 changes nothing.
    double mixedAlphaExponent() const { return quality ? kQualityMixedAlphaExponent : 1.0; }
    static constexpr double kQualityMixedAlphaExponent = 0.93;

    // The ranges a run can use. A sensitivity of 0 is meaningful (smoothness
    // alone); a negative one gives a ragged, blocky matte.
    static constexpr int kMaxSamplesLimit = 255;
    static constexpr int kMaxIterationsLimit = 10;
    enum class Field { Sensitivity, MaxSamples, SampleInterval, BestPairs, MaxIterations };
    struct Problem {
        Field field;
        const char* message;  // in the parameters dialog's words
    };
    // The first value outside its range, or nothing when all can be used:
    // sensitivity finite and at least 0, candidates 1..255, sampling interval
    // and best pairs at least 1, iterations 1..10.
    std::optional<Problem> problem() const {
        if (!std::isfinite(sensitivity) || sensitivity < 0.0f)
            return Problem{Field::Sensitivity, "Please enter a number of at least 0."};
        if (maxSamples < 1 || maxSamples > kMaxSamplesLimit)
            return Problem{Field::MaxSamples, "Please enter an integer between 1 and 255."};
        if (sampleInterval < 1)
            return Problem{Field::SampleInterval, "Please enter an integer of at least 1."};
        if (bestPairs < 1)
            return Problem{Field::BestPairs, "Please enter an integer of at least 1."};
        if (maxIterations < 1 || maxIterations > kMaxIterationsLimit)
            return Problem{Field::MaxIterations, "Please enter an integer between 1 and 10."};
        return std::nullopt;
    }
    // Brings values that earlier versions accepted and stored into range:
    // candidates, best pairs, interval and iterations to the values the runs
    // have always used for them (so the matte does not change), a negative
    // sensitivity to 0. False, changing nothing, for values no version could
    // have stored (iterations over 10, which the dialog never accepted).
    bool bringIntoRange() {
        if (maxIterations > kMaxIterationsLimit) return false;
        sensitivity = std::max(sensitivity, 0.0f);
        maxSamples = effectiveMaxSamples();
        bestPairs = effectiveBestPairs();
        sampleInterval = effectiveSampleInterval();
        maxIterations = std::max<int>(maxIterations, 1);
        return true;
    }

    int effectiveMaxSamples() const { return std::clamp<int>(maxSamples, 1, kMaxSamplesLimit); }
    int effectiveBestPairs() const { return std::max<int>(bestPairs, 1); }
    int effectiveSampleInterval() const { return std::max<int>(sampleInterval, 1); }

    // Writes the five fields as 4-byte little-endian values. False, writing
    // nothing, when the archive is not storing.
    template <typename Archive>
    bool save(Archive& ar) const {
        if (!ar.isStoring()) return false;
        ar.writeValue(sensitivity);
        ar.writeValue(maxSamples);
        ar.writeValue(bestPairs);
        ar.writeValue(sampleInterval);
        ar.writeValue(maxIterations);
        return true;
    }

    // Reads the five fields (quality mode is not among them and is left as it
    // is). False when the archive is not loading, runs
    // short or holds a sensitivity that is not a finite number (never
    // written, as nothing stores one); the record is changed only when all
    // five were read and are valid.
    template <typename Archive>
    bool load(Archive& ar) {
        if (ar.isStoring()) return false;
        MattingParams read = *this;
        if (!ar.readValue(read.sensitivity) || !ar.readValue(read.maxSamples) ||
            !ar.readValue(read.bestPairs) || !ar.readValue(read.sampleInterval) ||
            !ar.readValue(read.maxIterations) || !std::isfinite(read.sensitivity))
            return false;
        *this = read;
        return true;
    }

    bool operator==(const MattingParams&) const = default;
};
