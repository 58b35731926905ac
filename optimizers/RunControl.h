#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

// What a long computation is doing: its phase and, where it counts them, the
// refinement iteration and the step within the phase (a solve iteration, or
// the rows or unknowns done), each with its upper bound (0 when unknown).
enum class RunPhase {
    Laplacian,          // local-window affinities of the input
    CoarseLevels,       // reduced-image solves before the full one
    Sampling,           // sample pairs of the unknowns
    Solving,            // the alpha solve of a refinement iteration
    ForegroundColours,  // the foreground-colour solve
};

struct RunProgress {
    RunPhase phase = RunPhase::Laplacian;
    int iteration = 0;      // refinement iteration, from 1 (0 outside refinement)
    int maxIterations = 0;  // refinement iterations at the most
    int step = 0;           // steps done in this phase
    int maxSteps = 0;       // steps at the most in this phase
};

// Thrown at a checkpoint once the run was asked to stop. Only ever thrown
// outside parallel regions, and caught where the run is started.
class RunCancelled : public std::runtime_error {
  public:
    RunCancelled() : std::runtime_error("cancelled") {}
};

// Progress reporting and cancellation of one run. The default object reports
// nothing and is never cancelled. Neither changes what the run computes: the
// checks only read a flag and the clock.
class RunControl {
  public:
    using Callback = std::function<void(const RunProgress&)>;

    RunControl() = default;
    // `onProgress` (may be empty) is called on the thread that started the
    // run; `cancelFlag` (may be null) is read from any thread and must
    // outlive the run.
    RunControl(Callback onProgress, const std::atomic<bool>* cancelFlag)
        : m_onProgress(std::move(onProgress)), m_cancel(cancelFlag) {}

    // A control that reports nothing and never cancels.
    static const RunControl& none() {
        static const RunControl quiet;
        return quiet;
    }

    // True once the cancel flag is set; safe from any thread.
    bool cancelled() const noexcept {
        return m_cancel && m_cancel->load(std::memory_order_relaxed);
    }
    // Throws RunCancelled when cancelled; otherwise reports the current
    // progress again when some time passed since the last report. Serial
    // code only.
    void checkpoint() const;

    // Starts a phase (reported at once) and checks for cancellation.
    // Serial code only.
    void enter(RunPhase phase, int iteration = 0, int maxIterations = 0) const;
    // Progress within the phase, reported when some time passed since the
    // last report; then checks for cancellation. Serial code only.
    void advance(int step, int maxSteps) const;
    // Inside a parallel loop: true when the loop should stop early (the run
    // was cancelled). The team's first thread (the caller's) also reports
    // progress, so a long loop keeps reporting. Never throws.
    bool pollInLoop(int step, int maxSteps) const noexcept;

  private:
    void report(bool force) const;

    Callback m_onProgress;
    const std::atomic<bool>* m_cancel = nullptr;
    // Touched only by the thread that runs the computation.
    mutable RunProgress m_current;
    mutable bool m_inPhase = false;  // nothing is reported before the first phase
    mutable std::chrono::steady_clock::time_point m_lastReport{};
};
