#pragma once


// The threads behind parallel loops: one set of helper threads for the
// process, started on first use, that join the calling thread on a loop's
// chunks. Chunks are handed out one at a time as threads become free, so a
// helper the system has descheduled never holds up a loop: the caller takes
// the chunks that helper would have taken. A helper that finds no work waits
// for a short while, then sleeps; it never spins for long, so on a busy
// machine the cores go to whoever has work.
//
// Team size: OMP_NUM_THREADS when set, otherwise the cores this process may
// run on. OMP_WAIT_POLICY=active keeps idle helpers spinning, =passive puts
// them to sleep at once.

// Threads a parallel loop may use, the caller included (at least 1).
int parallelThreads();

// Sets the team size for later loops; `threads` < 1 restores the default.
// Must not be called while a loop runs.
void setParallelThreads(int threads);

// Whether every processor of the system already has a thread of another
// process ready to run: the runnable threads /proc/loadavg counts, less this
// process's, at least the processors online. False when that cannot be read.
// Beside such work, helper threads gain a run little and make it wait for
// their turn at every loop's end.
bool systemSaturated();

// 0 on the thread that started the current loop (and outside loops), 1 to
// parallelThreads() - 1 on the helpers taking part in it. Distinct among the
// threads running one loop's chunks at the same time.
int parallelThreadIndex();

namespace parallel_detail {

// Runs task(chunk) once for each chunk in [0, chunks) on at most `threads`
// threads, the caller among them, and returns when all have run. An
// exception from a task stops the hand-out of further chunks and is rethrown
// here once the running ones have finished. Loops started from inside a
// task, or while another thread's loop holds the helpers, run on the
// calling thread alone.
void runChunks(int chunks, int threads, void (*task)(const void* context, int chunk),
               const void* context);

// The same for any callable task(int chunk).
template <typename Task>
void runChunks(int chunks, int threads, const Task& task) {
    runChunks(
        chunks, threads,
        [](const void* context, int chunk) { (*static_cast<const Task*>(context))(chunk); },
        &task);
}

}  // namespace parallel_detail
