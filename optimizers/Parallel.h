#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "optimizers/ThreadPool.h"

namespace parallel_detail {

// Chunks per thread in a split loop: enough that a thread the system has
// descheduled leaves little for the others to wait on, few enough that the
// hand-out costs nothing measurable.
constexpr int kChunksPerThread = 8;

// Threads worth starting for `count` indices at `grain` indices or more each.
inline int teamFor(int count, int grain) {
    return std::max(1, std::min(parallelThreads(), count / std::max(grain, 1)));
}

// Runs body(begin, end) over [0, count) in contiguous chunks, from
// boundary(c, chunks) to boundary(c + 1, chunks) (0 and count at the ends),
// handed to the threads as they become free; body(0, count) alone when one
// thread is enough for `grain` indices or more each.
template <typename Boundary, typename Body>
void runSplit(int count, int grain, Boundary boundary, Body& body) {
    if (count <= 0) return;
    const int team = teamFor(count, grain);
    if (team == 1) {
        body(0, count);
        return;
    }
    const int chunks = team * kChunksPerThread;
    runChunks(chunks, team, [&](int c) {
        const int begin = boundary(c, chunks), end = boundary(c + 1, chunks);
        if (begin < end) body(begin, end);
    });
}

// The chunk boundaries of a split into chunks of about equal cost, where
// costBefore[i] (count + 1 entries, ascending) is the cost of indices [0, i):
// boundary(c, chunks) for runSplit().
template <typename Cost>
auto balancedBoundary(int count, const Cost* costBefore) {
    return [count, costBefore](int c, int chunks) {
        if (c == chunks) return count;
        const auto target = static_cast<Cost>(static_cast<double>(costBefore[count]) * c / chunks);
        return static_cast<int>(std::lower_bound(costBefore, costBefore + count, target) -
                                costBefore);
    };
}

// runSplit() that also runs consume(begin, end) over the same chunks in
// ascending order, each once its body has finished: after finishing a
// chunk, a thread consumes every finished chunk next in order unless
// another thread is consuming, so the consumer runs on one thread at a time
// and no thread ever waits for it; what is left when all bodies are done is
// consumed by the caller.
template <typename Boundary, typename Body, typename Consume>
void runSplitConsumingInOrder(int count, int grain, Boundary boundary, Body& body,
                              Consume& consume) {
    if (count <= 0) return;
    const int team = teamFor(count, grain);
    if (team == 1) {
        body(0, count);
        consume(0, count);
        return;
    }
    const int chunks = team * kChunksPerThread;
    // Sequentially consistent throughout: a chunk finished just as the
    // consuming thread stopped at it is seen either by that thread's second
    // look or by the finishing thread's own attempt.
    const auto done = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(chunks));
    std::atomic<bool> consuming{false};
    int next = 0;  // the first chunk not consumed, read and written while holding `consuming`
    auto drain = [&] {
        for (;;) {
            if (consuming.exchange(true)) return;  // another thread is consuming
            while (next < chunks && done[next].load()) {
                const int begin = boundary(next, chunks), end = boundary(next + 1, chunks);
                if (begin < end) consume(begin, end);
                ++next;
            }
            const int stoppedAt = next;
            consuming.store(false);
            // Take a chunk that finished after the look and before the letting go.
            if (stoppedAt >= chunks || !done[stoppedAt].load()) return;
        }
    };
    runChunks(chunks, team, [&](int c) {
        const int begin = boundary(c, chunks), end = boundary(c + 1, chunks);
        if (begin < end) body(begin, end);
        done[c].store(true);
        drain();
    });
    drain();
}

}  // namespace parallel_detail

// Runs body(begin, end) over [0, count) split into contiguous chunks handed
// to the threads (parallelThreads()) as they become free, on fewer threads
// when there are fewer than `grain` indices per thread. Every index is
// handled by exactly one call, so per-index results do not depend on the
// number of threads. The body must not throw.
template <typename Body>
void parallelFor(int count, Body body, int grain = 1024) {
    parallel_detail::runSplit(
        count, grain,
        [count](int c, int chunks) {
            return static_cast<int>(static_cast<long long>(count) * c / chunks);
        },
        body);
}

// Runs body(begin, end) over [0, count) split into contiguous chunks of
// about equal cost, handed out as parallelFor does, where costBefore[i]
// (count + 1 entries, ascending) is the cost of indices [0, i). As with
// parallelFor, every index is handled by exactly one call.
template <typename Cost, typename Body>
void parallelForBalanced(int count, const Cost* costBefore, Body body, int grain = 1024) {
    parallel_detail::runSplit(count, grain, parallel_detail::balancedBoundary(count, costBefore),
                              body);
}

// parallelForBalanced() that also runs consume(begin, end) over contiguous
// ranges covering [0, count) in ascending order, each after body has run
// over it, on one thread at a time, overlapping the bodies still running.
// For work that must follow the loop in index order, such as a sum taken
// in a fixed order.
template <typename Cost, typename Body, typename Consume>
void parallelForBalancedConsumingInOrder(int count, const Cost* costBefore, Body body,
                                         Consume consume, int grain = 1024) {
    parallel_detail::runSplitConsumingInOrder(
        count, grain, parallel_detail::balancedBoundary(count, costBefore), body, consume);
}

// Runs body(begin, end) over [0, count) in chunks of `chunk` indices handed
// to the threads as they become free, for work whose cost varies by index.
// As with parallelFor, every index is handled by exactly one call. The body
// must not throw.
template <typename Body>
void parallelForDynamic(int count, Body body, int chunk) {
    if (count <= 0) return;
    chunk = std::max(chunk, 1);
    const int chunks = (count - 1) / chunk + 1;
    if (chunks == 1 || parallelThreads() == 1) {
        body(0, count);
        return;
    }
    parallel_detail::runChunks(chunks, parallelThreads(),
                               [&](int c) { body(c * chunk, std::min(count, (c + 1) * chunk)); });
}

// Runs first() and second(), at the same time when a second thread is free,
// one after the other otherwise; an exception from either is rethrown once
// both have finished.
template <typename First, typename Second>
void runBoth(First first, Second second) {
    std::exception_ptr failure[2];
    parallel_detail::runChunks(2, 2, [&](int which) {
        try {
            if (which == 0)
                first();
            else
                second();
        } catch (...) {
            failure[which] = std::current_exception();
        }
    });
    for (const auto& f : failure)
        if (f) std::rethrow_exception(f);
}
