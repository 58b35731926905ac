#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "optimizers/CancelRelease.h"

// A buffer that starts all zero. A large one comes straight from freshly
// mapped memory: the zeroing costs no pass over it, and a page nobody writes
// is never made resident (reading it reads zeros), so a sparsely written
// buffer costs only the pages written.
template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "all-zero bytes must be a valid T");

  public:
    // Replaces the contents by `size` zero elements, giving the old ones back
    // first; throws std::bad_alloc when there is no room.
    void assign(std::size_t size) {
        m_data.reset();
        m_size = 0;
        if (size == 0) return;
        void* p = std::calloc(size, sizeof(T));
        if (!p) throw std::bad_alloc();
        m_data = Owned(static_cast<T*>(p), Release{size * sizeof(T)});
        m_size = size;
    }

    T* data() noexcept { return m_data.get(); }
    const T* data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }

  private:
    static void freeBlock(void* p) noexcept { std::free(p); }
    struct Release {
        std::size_t bytes = 0;
        // A large block freed while a cancel unwinds is given back later.
        void operator()(T* p) const noexcept {
            if (!releaseAfterCancel(p, bytes, &freeBlock)) std::free(p);
        }
    };
    using Owned = std::unique_ptr<T, Release>;

    Owned m_data;
    std::size_t m_size = 0;
};
