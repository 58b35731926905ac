#pragma once

#include <omp.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace parallel_detail {

// Runs body(begin, end) for each team thread's range rangeOf(thread, team)
// of [0, count), or body(0, count) alone when there are fewer than `grain`
// indices per thread.
template <typename RangeOf, typename Body>
void runRanges(int count, int grain, RangeOf rangeOf, Body body) {
    if (count <= 0) return;
    const int threads = std::max(1, std::min(omp_get_max_threads(), count / std::max(grain, 1)));
    if (threads == 1) {
        body(0, count);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const auto [begin, end] = rangeOf(omp_get_thread_num(), omp_get_num_threads());
        if (begin < end) body(begin, end);
    }
}

}  // namespace parallel_detail

// Runs body(begin, end) over [0, count) split into contiguous chunks, one per
// thread of the OpenMP team (OMP_NUM_THREADS, all cores by default), using
// fewer threads when there are fewer than `grain` indices per thread. Every
// index is handled by exactly one call, so per-index results do not depend on
// the number of threads.
template <typename Body>
void parallelFor(int count, Body body, int grain = 1024) {
    parallel_detail::runRanges(
        count, grain,
        [count](int thread, int team) {
            return std::pair{static_cast<int>(static_cast<long long>(count) * thread / team),
                             static_cast<int>(static_cast<long long>(count) * (thread + 1) / team)};
        },
        body);
}

// Runs body(begin, end) over [0, count) split into contiguous ranges of about
// equal cost, one per thread, where costBefore[i] (count + 1 entries,
// ascending) is the cost of indices [0, i). The same index goes to the same
// thread on every call with the same costs, which keeps each thread's data
// in its own cache. As with parallelFor, every index is handled by exactly
// one call.
template <typename Cost, typename Body>
void parallelForBalanced(int count, const Cost* costBefore, Body body, int grain = 1024) {
    auto split = [count, costBefore](int thread, int team) {
        if (thread == team) return count;
        const auto target =
            static_cast<Cost>(static_cast<double>(costBefore[count]) * thread / team);
        return static_cast<int>(std::lower_bound(costBefore, costBefore + count, target) -
                                costBefore);
    };
    parallel_detail::runRanges(
        count, grain,
        [split](int thread, int team) {
            return std::pair{split(thread, team), split(thread + 1, team)};
        },
        body);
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
    const int threads = std::min(omp_get_max_threads(), chunks);
    if (threads <= 1) {
        body(0, count);
        return;
    }
#pragma omp parallel for schedule(dynamic) num_threads(threads)
    for (int c = 0; c < chunks; ++c)
        body(c * chunk, std::min(count, (c + 1) * chunk));
}

// Runs first() and second() at the same time when there are two threads,
// one after the other otherwise; an exception from either is rethrown once
// both have finished.
template <typename First, typename Second>
void runBoth(First first, Second second) {
    std::exception_ptr failure[2];
#pragma omp parallel sections num_threads(std::min(omp_get_max_threads(), 2))
    {
#pragma omp section
        {
            try {
                first();
            } catch (...) {
                failure[0] = std::current_exception();
            }
        }
#pragma omp section
        {
            try {
                second();
            } catch (...) {
                failure[1] = std::current_exception();
            }
        }
    }
    for (const auto& f : failure)
        if (f) std::rethrow_exception(f);
}
