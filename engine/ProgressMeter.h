#pragma once

#include <string>

#include "optimizers/RunControl.h"

// One progress figure for a whole job from the reports of its phases: the
// Laplacian, the coarse levels, then each refinement iteration's sampling and
// solving share the way; Improve Fg fills it alone. The figure never goes
// back, so a bar shows steady progress even where a phase's own count starts
// again.
class CProgressMeter {
  public:
    static constexpr int kFull = 1000;

    // Takes a report; returns the job's progress in thousandths.
    int update(const RunProgress& progress);
    // The progress so far in thousandths.
    int permille() const { return m_permille; }
    // What the job is doing, for people: "Iteration 2 of 4: solving".
    static std::string phaseText(const RunProgress& progress);

  private:
    int m_permille = 0;
};
