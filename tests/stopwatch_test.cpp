/*
 * Checks that CStopWatch adds up its start-stop intervals, stays still while stopped, and treats
 * stop on a stopped watch as a no-op that returns the current total. Each 20 ms sleep is checked
 * only against a 15 ms floor, which leaves slack for timer granularity.
 */
#include "engine/StopWatch.h"

#include <thread>

#include <gtest/gtest.h>

TEST(StopWatch, AccumulatesIntervalsAndHoldsWhenStopped) {
    CStopWatch watch;
    EXPECT_EQ(watch.elapsed(), 0.0);
    watch.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = watch.stop();
    EXPECT_GE(first, 0.015);
    EXPECT_EQ(watch.elapsed(), first);  // a stopped watch does not move
    watch.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(watch.stop(), first + 0.015);
}

TEST(StopWatch, StopOnAStoppedWatchChangesNothing) {
    CStopWatch never;
    EXPECT_EQ(never.stop(), 0.0);
    EXPECT_EQ(never.elapsed(), 0.0);

    CStopWatch watch(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double total = watch.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This stop comes 20 ms after the first one, yet it must return the same total, so time spent
    // stopped adds nothing.
    EXPECT_EQ(watch.stop(), total);
    EXPECT_EQ(watch.elapsed(), total);
}
