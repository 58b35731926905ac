#include "optimizers/CancelRelease.h"

#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Blocks from this size on take long enough to give back to be worth it.
constexpr std::size_t kLargeBytes = std::size_t{16} << 20;

// Blocks, each with how it is freed (null: ::operator delete), freed when
// this is destroyed; a moved-from batch holds none.
class HeldBlocks {
  public:
    HeldBlocks() = default;
    HeldBlocks(HeldBlocks&& other) noexcept : m_blocks(std::move(other.m_blocks)) {
        other.m_blocks.clear();
    }
    HeldBlocks& operator=(HeldBlocks&&) = delete;
    ~HeldBlocks() { freeAll(); }

    bool empty() const noexcept { return m_blocks.empty(); }
    // Throws std::bad_alloc, taking nothing, when there is no room to note it.
    void add(void* p, BlockRelease release) { m_blocks.push_back({p, release}); }
    void freeAll() noexcept {
        for (const auto& [p, release] : m_blocks) {
            if (release)
                release(p);
            else
                ::operator delete(p);  // the unsized form frees any plain block
        }
        m_blocks.clear();
    }

  private:
    std::vector<std::pair<void*, BlockRelease>> m_blocks;
};

thread_local HeldBlocks t_held;

// The count of uncaught exceptions while this thread's cancel is in flight,
// 0 when none is.
thread_local int t_cancelDepth = 0;

}  // namespace

void noteCancelThrown() noexcept {
    // Blocks of an earlier cancel nobody released go now.
    releaseCancelledBuffers();
    t_cancelDepth = std::uncaught_exceptions() + 1;
}

bool unwindingCancel() noexcept {
    // Once a handler has caught the cancel the count is below its depth.
    if (t_cancelDepth != 0 && std::uncaught_exceptions() < t_cancelDepth) t_cancelDepth = 0;
    return t_cancelDepth != 0;
}

bool releaseAfterCancel(void* p, std::size_t bytes, BlockRelease release) noexcept {
    if (bytes < kLargeBytes || !unwindingCancel()) return false;
    try {
        t_held.add(p, release);
        return true;
    } catch (...) {
        return false;
    }
}

void releaseCancelledBuffers() noexcept {
    t_cancelDepth = 0;
    if (t_held.empty()) return;
    HeldBlocks batch(std::move(t_held));
    try {
        std::thread([blocks = std::move(batch)]() mutable { blocks.freeAll(); }).detach();
    } catch (...) {
        // No thread to be had: whichever object holds the blocks frees them
        // as it is destroyed, here.
    }
}
