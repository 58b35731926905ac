#pragma once

#include <cstddef>

// A cancelled run of a large image unwinds through gigabytes of buffers, and
// handing them back to the system takes longer than the stop itself. Large
// blocks freed while a cancel unwinds are therefore only collected; once the
// run has stopped, releaseCancelledBuffers() gives them back on a helper
// thread. (Given back during the unwinding, even on another thread, they
// would hold up the unwinding's own frees.)

// Records that this thread is about to throw RunCancelled.
void noteCancelThrown() noexcept;

// True while this thread unwinds the RunCancelled it noted last: until
// releaseCancelledBuffers() is called or, after a handler caught it, until
// the next look. (A handler that throws again before either is taken for
// the cancel's unwinding; its large blocks are then only freed later.)
bool unwindingCancel() noexcept;

// Frees a block: `release` is how the block's owner gives it back.
using BlockRelease = void (*)(void*) noexcept;

// Takes `p`, a block of `bytes` bytes from ::operator new (or one that
// `release` frees), to be freed later when this thread unwinds a cancel and
// the block is large; returns false, taking nothing, otherwise.
bool releaseAfterCancel(void* p, std::size_t bytes, BlockRelease release = nullptr) noexcept;

// Ends this thread's cancel, for the handler that caught it, and frees the
// blocks taken, on a helper thread (here when none can be started). Blocks
// still held when the thread ends are freed then.
void releaseCancelledBuffers() noexcept;
