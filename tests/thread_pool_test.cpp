// The helper threads behind the parallel loops: every chunk exactly once,
// distinct thread indices, failures carried back, and loops started from a
// task or from a second thread; telling a saturated machine.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "optimizers/Parallel.h"
#include "optimizers/ThreadPool.h"

namespace {

using namespace std::chrono_literals;

class ThreadPool : public ::testing::Test {
  protected:
    void TearDown() override { setParallelThreads(0); }
};

// Runs `chunks` chunks with `threads` threads and checks that each ran once
// and that no two running at the same time shared a thread index.
void expectEveryChunkOnce(int chunks, int threads) {
    SCOPED_TRACE(std::to_string(chunks) + " chunks, " + std::to_string(threads) + " threads");
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(chunks));
    std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(threads));
    std::atomic<bool> clash{false}, outOfRange{false};
    parallel_detail::runChunks(chunks, threads, [&](int c) {
        const int index = parallelThreadIndex();
        if (index < 0 || index >= threads) {
            outOfRange = true;
        } else {
            if (busy[static_cast<std::size_t>(index)].exchange(true)) clash = true;
            std::this_thread::sleep_for(std::chrono::microseconds(c % 3 * 50));
            busy[static_cast<std::size_t>(index)] = false;
        }
        runs[static_cast<std::size_t>(c)].fetch_add(1);
    });
    for (int c = 0; c < chunks; ++c)
        EXPECT_EQ(runs[static_cast<std::size_t>(c)].load(), 1) << "chunk " << c;
    EXPECT_FALSE(clash);
    EXPECT_FALSE(outOfRange);
}

TEST_F(ThreadPool, RunsEveryChunkOnceWithDistinctIndices) {
    for (const int threads : {1, 2, 3, 5}) {
        setParallelThreads(threads);
        EXPECT_EQ(parallelThreads(), threads);
        for (const int chunks : {1, 2, 7, 100})
            for (int round = 0; round < 3; ++round)
                expectEveryChunkOnce(chunks, threads);
    }
}

// The in-order consumer of a balanced loop: it covers every index once, in
// ascending order, only after the loop body has written it, and never runs on
// two threads at once, whatever the team and however long the chunks take.
TEST_F(ThreadPool, ConsumesFinishedRangesInOrderOnOneThread) {
    const int count = 5000;
    std::vector<long long> costBefore(count + 1);
    for (int i = 0; i <= count; ++i)
        costBefore[i] = static_cast<long long>(i) * (i % 7 + 1);  // uneven, ascending
    for (const int threads : {1, 2, 3, 5})
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::to_string(threads) + " threads, round " + std::to_string(round));
            setParallelThreads(threads);
            std::vector<std::atomic<int>> written(count);
            std::atomic<int> consumers{0};
            bool overlap = false, unwritten = false;
            int nextExpected = 0;
            bool outOfOrder = false;
            parallelForBalancedConsumingInOrder(
                count, costBefore.data(),
                [&](int begin, int end) {
                    std::this_thread::sleep_for(
                        std::chrono::microseconds((begin * 7 + round) % 300));
                    for (int i = begin; i < end; ++i)
                        written[i].store(1);
                },
                [&](int begin, int end) {
                    if (consumers.fetch_add(1) != 0) overlap = true;
                    if (begin != nextExpected) outOfOrder = true;
                    for (int i = begin; i < end; ++i)
                        if (written[i].load() != 1) unwritten = true;
                    nextExpected = end;
                    std::this_thread::sleep_for(std::chrono::microseconds(begin % 100));
                    consumers.fetch_sub(1);
                },
                64);
            EXPECT_EQ(nextExpected, count);
            EXPECT_FALSE(overlap);
            EXPECT_FALSE(outOfOrder);
            EXPECT_FALSE(unwritten);
        }
}

// The first loop of the process already gets a helper: the first chunk waits
// for the second to start, which only another thread can do.
TEST_F(ThreadPool, HelpersJoinTheLoopThatStartsThem) {
    setParallelThreads(2);
    std::atomic<bool> secondStarted{false}, ranTogether{false};
    parallel_detail::runChunks(2, 2, [&](int c) {
        if (c == 1) {
            secondStarted = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!secondStarted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        ranTogether = secondStarted.load();
    });
    EXPECT_TRUE(ranTogether);
}

TEST_F(ThreadPool, CarriesAFailureBackAndKeepsWorking) {
    setParallelThreads(2);
    EXPECT_THROW(parallel_detail::runChunks(50, 2,
                                            [](int c) {
                                                if (c == 17) throw std::runtime_error("chunk 17");
                                            }),
                 std::runtime_error);
    EXPECT_THROW(runBoth([] {}, [] { throw std::logic_error("second"); }), std::logic_error);
    expectEveryChunkOnce(40, 2);
}

TEST_F(ThreadPool, RunsLoopsStartedInsideATaskOrFromAnotherThread) {
    setParallelThreads(2);
    // A loop inside a loop's task runs there, on that thread alone.
    std::vector<std::atomic<int>> inner(8 * 100);
    parallel_detail::runChunks(8, 2, [&](int outer) {
        parallelFor(
            100,
            [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    inner[static_cast<std::size_t>(outer * 100 + i)].fetch_add(1);
            },
            1);
    });
    for (const auto& count : inner)
        EXPECT_EQ(count.load(), 1);

    // Two threads starting loops at once: both complete, each chunk once.
    std::vector<long long> sums(2);
    auto sumOnThread = [&](int which) {
        for (int round = 0; round < 200; ++round) {
            std::vector<int> out(1000);
            parallelFor(
                1000,
                [&](int begin, int end) {
                    for (int i = begin; i < end; ++i)
                        out[static_cast<std::size_t>(i)] = i;
                },
                10);
            long long sum = 0;
            for (const int v : out)
                sum += v;
            sums[static_cast<std::size_t>(which)] += sum;
        }
    };
    std::thread other(sumOnThread, 1);
    sumOnThread(0);
    other.join();
    EXPECT_EQ(sums[0], 200LL * 999 * 1000 / 2);
    EXPECT_EQ(sums[1], 200LL * 999 * 1000 / 2);
}

// Without a setting, the team follows OMP_NUM_THREADS (the tests run with 2).
TEST_F(ThreadPool, DefaultTeamFollowsTheEnvironment) {
    setParallelThreads(5);
    setParallelThreads(0);
    EXPECT_EQ(parallelThreads(), 2);
}

// Other processes keeping every processor busy make the system saturated;
// this process's own busy threads do not.
TEST_F(ThreadPool, SaturationCountsOtherProcessesOnly) {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GE(processors, 1);
    // Waits up to two seconds for the state asked for (the count is taken at
    // an instant, and a busy test machine may add to it).
    auto becomes = [](bool saturated) {
        for (int look = 0; look < 200; ++look) {
            if (systemSaturated() == saturated) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Only where the machine is quiet enough to tell.
    if (!becomes(false)) GTEST_SKIP() << "the machine stayed saturated by other work";
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> spinning;
        for (long i = 0; i < processors; ++i)
            spinning.emplace_back([&stop] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        const bool quietSeen = becomes(false);
        stop = true;
        for (std::thread& t : spinning)
            t.join();
        EXPECT_TRUE(quietSeen) << "this process's own threads counted as other work";
    }
    // Spinning children, killed and reaped on every way out of the test
    // (and killed with it should it die first).
    struct Children {
        std::vector<pid_t> pids;
        ~Children() {
            for (const pid_t child : pids) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
    } children;
    const pid_t parent = getpid();
    for (long i = 0; i < processors; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            volatile unsigned long spins = 0;
            for (;;)
                spins = spins + 1;
        }
        children.pids.push_back(child);
    }
    EXPECT_TRUE(becomes(true));
}

}  // namespace
