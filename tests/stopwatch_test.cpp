#include "engine/StopWatch.h"

#include <thread>

#include <gtest/gtest.h>

TEST(StopWatch, FormatsWholeHoursMinutesSeconds) {
    EXPECT_EQ(CStopWatch::format(3725.9), "01:02:05\n");
    EXPECT_EQ(CStopWatch::format(0.4), "00:00:00\n");
    EXPECT_EQ(CStopWatch::format(360000), "100:00:00\n");
}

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
