#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "optimizers/CancelRelease.h"
#include "optimizers/Parallel.h"
#include "optimizers/RunControl.h"

// An allocator whose value-initialising construct() leaves the element
// uninitialised, for large buffers that are filled right after allocation
// (by all threads, say, rather than zeroed by one).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    // Large buffers of a cancelled run are given back on a helper thread.
    void deallocate(T* p, std::size_t n) noexcept {
        if (!releaseAfterCancel(p, n * sizeof(T))) std::allocator<T>::deallocate(p, n);
    }
};

template <typename T>
using UninitialisedVector = std::vector<T, UninitialisedAllocator<T>>;

// Resizes `v` to `size` elements all equal to `value`, filled by all threads.
// Checks `control` between chunks (first touching a large buffer takes a
// while) and throws RunCancelled once it is cancelled.
template <typename T>
void parallelAssign(UninitialisedVector<T>& v, std::size_t size, T value,
                    const RunControl& control = RunControl::none()) {
    v.clear();
    v.resize(size);
    constexpr std::size_t kChunk = 1 << 16;
    const int chunks = static_cast<int>((size + kChunk - 1) / kChunk);
    T* data = v.data();
    parallelFor(
        chunks,
        [&](int begin, int end) {
            for (int c = begin; c < end; ++c) {
                if (control.pollInLoop(c - begin, end - begin)) return;
                std::fill(data + c * kChunk, data + std::min(size, (c + 1) * kChunk), value);
            }
        },
        4);
    control.checkpoint();
}
