/*
 * Maps each phase's step count onto one scale of thousandths. The Laplacian fills 0 to 100 and the
 * coarse levels 100 to 200. The remaining 800 is split evenly among the refinement iterations,
 * each giving 40% to sampling and 60% to solving. Foreground improvement spans the whole 0 to
 * 1000, and update() keeps the largest figure seen.
 */
#include "engine/ProgressMeter.h"

#include <algorithm>

namespace {

// Where each part of a run begins and ends, in thousandths.
constexpr int kLaplacianEnd = 100;
constexpr int kCoarseEnd = 200;
// Of one refinement iteration's share: sampling first, then the solve.
constexpr double kSamplingShare = 0.4;

// Zero or negative maxSteps gives 0; a step past maxSteps counts as 1.
double fractionOf(int step, int maxSteps) {
    return maxSteps > 0 ? std::clamp(static_cast<double>(step) / maxSteps, 0.0, 1.0) : 0.0;
}

}  // namespace

int CProgressMeter::update(const RunProgress& p) {
    const double within = fractionOf(p.step, p.maxSteps);
    double at = 0.0;
    switch (p.phase) {
        case RunPhase::Laplacian:
            at = kLaplacianEnd * within;
            break;
        case RunPhase::CoarseLevels:
            at = kLaplacianEnd + (kCoarseEnd - kLaplacianEnd) * within;
            break;
        case RunPhase::Sampling:
        case RunPhase::Solving: {
            const int iterations = std::max(p.maxIterations, 1);
            const double share = static_cast<double>(kFull - kCoarseEnd) / iterations;
            // Iterations count from 1; done is how many are finished. Example: with 4 iterations
            // each gets 200, so solving at iteration 2, half done, gives 200 + 200 × (1 + 0.4 +
            // 0.6 × 0.5) = 540.
            const int done = std::clamp(p.iteration - 1, 0, iterations - 1);
            const double part = p.phase == RunPhase::Sampling
                                    ? kSamplingShare * within
                                    : kSamplingShare + (1.0 - kSamplingShare) * within;
            at = kCoarseEnd + share * (done + part);
            break;
        }
        case RunPhase::ForegroundColours:
            at = kFull * within;
            break;
    }
    // Because of the max, a report lower than an earlier one leaves the figure where it was. The
    // meter never resets, so each job needs a fresh one.
    m_permille = std::max(m_permille, std::clamp(static_cast<int>(at), 0, kFull));
    return m_permille;
}

std::string CProgressMeter::phaseText(const RunProgress& p) {
    switch (p.phase) {
        case RunPhase::Laplacian:
            return "Preparing the image";
        case RunPhase::CoarseLevels:
            return "Coarse levels";
        case RunPhase::Sampling:
            return "Iteration " + std::to_string(p.iteration) + " of " +
                   std::to_string(p.maxIterations) + ": sampling";
        case RunPhase::Solving:
            return "Iteration " + std::to_string(p.iteration) + " of " +
                   std::to_string(p.maxIterations) + ": solving";
        case RunPhase::ForegroundColours:
            return "Improving the foreground";
    }
    // Reached only for a phase value outside the listed enumerators.
    return {};
}
