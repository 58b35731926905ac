#pragma once

#include <omp.h>

#include <algorithm>

// Runs body(begin, end) over [0, count) split into contiguous chunks, one per
// thread of the OpenMP team (OMP_NUM_THREADS, all cores by default), using
// fewer threads when there are fewer than `grain` indices per thread. Every
// index is handled by exactly one call, so per-index results do not depend on
// the number of threads.
template <typename Body>
void parallelFor(int count, Body body, int grain = 1024) {
    if (count <= 0) return;
    const int threads = std::max(1, std::min(omp_get_max_threads(), count / std::max(grain, 1)));
    if (threads == 1) {
        body(0, count);
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const int team = omp_get_num_threads();
        const int thread = omp_get_thread_num();
        const long long begin = static_cast<long long>(count) * thread / team;
        const long long end = static_cast<long long>(count) * (thread + 1) / team;
        if (begin < end) body(static_cast<int>(begin), static_cast<int>(end));
    }
}
