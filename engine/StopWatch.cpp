#include "engine/StopWatch.h"

#include <chrono>
#include <cstdio>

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
    m_accumulated = static_cast<double>(nowMilliseconds() - m_startTick) / 1000 + m_accumulated;
    m_running = false;
    return m_accumulated;
}

double CStopWatch::elapsed() const {
    if (!m_running) return m_accumulated;
    return static_cast<double>(nowMilliseconds() - m_startTick) / 1000 + m_accumulated;
}

std::string CStopWatch::format(double seconds) {
    const long long s = static_cast<long long>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld\n", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

void CStopWatch::print() const {
    std::fputs(format(elapsed()).c_str(), stdout);
}

void CStopWatch::restart() {
    stop();
    m_accumulated = 0.0;
    start();
}
