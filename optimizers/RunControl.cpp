#include "optimizers/RunControl.h"

#include "optimizers/CancelRelease.h"
#include "optimizers/ThreadPool.h"

namespace {

// Reports come at least this often while a phase makes progress; the
// checkpoints themselves are far more frequent.
constexpr std::chrono::milliseconds kReportInterval{20};

[[noreturn]] void throwCancelled() {
    noteCancelThrown();
    throw RunCancelled();
}

}  // namespace

void RunControl::report(bool force) const {
    if (!m_onProgress || !m_inPhase) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastReport < kReportInterval) return;
    m_lastReport = now;
    m_onProgress(m_current);
}

void RunControl::checkpoint() const {
    if (cancelled()) throwCancelled();
    report(false);
}

void RunControl::enter(RunPhase phase, int iteration, int maxIterations) const {
    if (cancelled()) throwCancelled();
    // A control that reports nothing keeps no state (the shared quiet one
    // may serve several runs at once).
    if (!m_onProgress) return;
    m_current = RunProgress{phase, iteration, maxIterations, 0, 0};
    m_inPhase = true;
    report(true);
    if (cancelled()) throwCancelled();
}

void RunControl::advance(int step, int maxSteps) const {
    if (m_onProgress) {
        m_current.step = step;
        m_current.maxSteps = maxSteps;
    }
    checkpoint();
}

bool RunControl::pollInLoop(int step, int maxSteps) const noexcept {
    if (cancelled()) return true;
    if (parallelThreadIndex() == 0 && m_onProgress) {
        try {
            m_current.step = step;
            m_current.maxSteps = maxSteps;
            report(false);
        } catch (...) {
            // A failing callback must not escape a parallel region; the
            // next serial checkpoint reports again.
        }
    }
    return cancelled();
}
