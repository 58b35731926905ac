// Large buffers freed while a cancelled run unwinds go to a helper thread;
// every other free happens where it is.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "optimizers/CancelRelease.h"
#include "optimizers/RunControl.h"
#include "optimizers/UninitialisedVector.h"
#include "optimizers/ZeroedBuffer.h"

namespace {

// Notes, as it is destroyed, whether a cancel was unwinding.
struct Probe {
    bool& sawCancel;
    ~Probe() { sawCancel = unwindingCancel(); }
};

TEST(CancelRelease, OnlyTheUnwindingOfACancelCounts) {
    std::atomic<bool> cancel{true};
    const RunControl control(nullptr, &cancel);
    bool saw = false;

    EXPECT_FALSE(unwindingCancel());
    try {
        Probe probe{saw};
        control.checkpoint();
    } catch (const RunCancelled&) {
        // Caught: a free inside the handler is an ordinary one.
        EXPECT_FALSE(unwindingCancel());
    }
    EXPECT_TRUE(saw);
    EXPECT_FALSE(unwindingCancel());

    // Another failure, on its own or while a caught cancel is handled.
    try {
        Probe probe{saw};
        throw std::runtime_error("another failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(saw);
    try {
        control.checkpoint();
    } catch (const RunCancelled&) {
        releaseCancelledBuffers();
        try {
            Probe probe{saw};
            throw std::runtime_error("failure in the handler");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(saw);
    }

    // A control that is not cancelled throws nothing and marks nothing.
    cancel = false;
    control.checkpoint();
    EXPECT_FALSE(unwindingCancel());
}

TEST(CancelRelease, BuffersOfACancelledRunAreFreedOnce) {
    // Under the sanitizers a block freed twice, never or with the wrong
    // function fails this test. Small blocks are freed in place, large ones
    // are held until released, by the call or by the next cancel.
    std::atomic<bool> cancel{true};
    const RunControl control(nullptr, &cancel);
    for (int round = 0; round < 4; ++round) {
        try {
            UninitialisedVector<double> large(std::size_t{4} << 20), small(1000);
            std::fill(large.begin(), large.end(), 1.0);
            std::fill(small.begin(), small.end(), 2.0);
            // A zeroed buffer's block comes from calloc and must go back to free.
            ZeroedBuffer<double> zeroed;
            zeroed.assign(std::size_t{4} << 20);
            zeroed.data()[12345] = 3.0;
            control.checkpoint();
        } catch (const RunCancelled&) {
            if (round % 2 == 1) releaseCancelledBuffers();
        }
    }
    releaseCancelledBuffers();
    releaseCancelledBuffers();  // nothing left: no thread, no second free
    // Outside a cancel nothing is taken.
    EXPECT_FALSE(releaseAfterCancel(nullptr, std::size_t{64} << 20));
}

}  // namespace
