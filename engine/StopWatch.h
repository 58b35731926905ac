#pragma once

#include <cstdint>
#include <string>

// Accumulating stopwatch of elapsed (wall) time, read in milliseconds from a
// monotonic clock and reported in seconds.
class CStopWatch {
  public:
    explicit CStopWatch(bool startNow = false);

    void start();
    // Adds the running interval to the total, stops, returns the total.
    double stop();
    // Total seconds, including the running interval when running.
    double elapsed() const;
    // Prints the elapsed whole seconds as "hh:mm:ss\n" to standard output.
    void print() const;
    void restart();

    // The text print() writes for a number of elapsed seconds.
    static std::string format(double seconds);

  private:
    static std::int64_t nowMilliseconds();

    std::int64_t m_startTick = 0;
    bool m_running = false;
    double m_accumulated = 0.0;
};
