#pragma once

#include <cstdint>

// Accumulating stopwatch of elapsed (wall) time, read in milliseconds from a
// monotonic clock and reported in seconds.
class CStopWatch {
  public:
    // A stopped watch at zero, started at once when `startNow` is true.
    explicit CStopWatch(bool startNow = false);

    // Starts a new running interval; on a running watch the current interval
    // is dropped and begins again now.
    void start();
    // On a running watch, adds the running interval to the total and stops.
    // A stopped watch is left unchanged. Returns the total.
    double stop();
    // Total seconds, including the running interval when running.
    double elapsed() const;
    // Clears the total and starts a new running interval.
    void restart();

  private:
    static std::int64_t nowMilliseconds();

    std::int64_t m_startTick = 0;
    bool m_running = false;
    double m_accumulated = 0.0;
};
