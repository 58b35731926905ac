/*
 * Accumulates wall time across start/stop intervals. Ticks are whole milliseconds from the steady
 * clock. Only stop folds the running interval into the total; elapsed just reads it.
 */
#include "engine/StopWatch.h"

#include <chrono>

CStopWatch::CStopWatch(bool startNow) {
    if (startNow) start();
}

std::int64_t CStopWatch::nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CStopWatch::start() {
    m_running = true;
    m_startTick = nowMilliseconds();
}

double CStopWatch::stop() {
    if (!m_running) return m_accumulated;
    // Milliseconds become seconds here, so a 1500 ms interval adds 1.5 to the total.
    m_accumulated = static_cast<double>(nowMilliseconds() - m_startTick) / 1000 + m_accumulated;
    m_running = false;
    return m_accumulated;
}

double CStopWatch::elapsed() const {
    if (!m_running) return m_accumulated;
    return static_cast<double>(nowMilliseconds() - m_startTick) / 1000 + m_accumulated;
}

void CStopWatch::restart() {
    m_accumulated = 0.0;
    start();
}
