#include "optimizers/ThreadPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Helpers wait this long for the next loop before they sleep: long enough to
// bridge the gap between the short loops of one solver iteration on a quiet
// machine, short enough that an idle helper costs a busy machine little.
// The first part spins on the processor; the rest yields it between looks.
constexpr auto kSpinFor = std::chrono::microseconds(20);
constexpr auto kYieldFor = std::chrono::microseconds(100);

constexpr int kMaxThreads = 256;

enum class WaitPolicy { kDefault, kActive, kPassive };

int threadsFromEnvironment() {
    if (const char* value = std::getenv("OMP_NUM_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && n >= 1) return static_cast<int>(std::min<long>(n, kMaxThreads));
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::clamp(CPU_COUNT(&set), 1, kMaxThreads);
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

WaitPolicy waitPolicyFromEnvironment() {
    const char* value = std::getenv("OMP_WAIT_POLICY");
    if (!value) return WaitPolicy::kDefault;
    std::string_view policy(value);
    auto is = [&](std::string_view word) {
        return std::equal(policy.begin(), policy.end(), word.begin(), word.end(),
                          [](char a, char b) { return (a | 0x20) == b; });
    };
    if (is("active")) return WaitPolicy::kActive;
    if (is("passive")) return WaitPolicy::kPassive;
    return WaitPolicy::kDefault;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits until ready() holds: spins, then yields, then blocks on `word` while
// it keeps the value it had (sleepers counts the threads blocked on it, so
// that a writer calls into the kernel only when someone sleeps).
template <typename Ready>
std::uint64_t waitUntil(std::atomic<std::uint64_t>& word, std::atomic<int>& sleepers,
                        WaitPolicy policy, Ready ready) {
    std::uint64_t value = word.load(std::memory_order_acquire);
    if (ready(value)) return value;
    if (policy != WaitPolicy::kPassive) {
        const auto start = std::chrono::steady_clock::now();
        for (int look = 1;; ++look) {
            cpuRelax();
            value = word.load(std::memory_order_acquire);
            if (ready(value)) return value;
            if (look % 64 != 0) continue;
            const auto waited = std::chrono::steady_clock::now() - start;
            if (policy == WaitPolicy::kActive) continue;
            if (waited >= kYieldFor) break;
            if (waited >= kSpinFor) sched_yield();
        }
    }
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    value = word.load(std::memory_order_seq_cst);
    while (!ready(value)) {
        word.wait(value, std::memory_order_seq_cst);
        value = word.load(std::memory_order_seq_cst);
    }
    sleepers.fetch_sub(1, std::memory_order_relaxed);
    return value;
}

thread_local int t_threadIndex = 0;
thread_local bool t_inLoop = false;

// One loop's chunks and where the hand-out stands.
struct Job {
    Job(int chunks, void (*task)(const void*, int), const void* context)
        : chunks(chunks), task(task), context(context) {}

    const int chunks;
    void (*const task)(const void*, int);
    const void* const context;
    std::atomic<int> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;

    // Runs chunks until none are left; returns how many this thread ran.
    int run() {
        for (int ran = 0;; ++ran) {
            const int chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) return ran;
            try {
                task(context, chunk);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next.store(chunks, std::memory_order_relaxed);
            }
        }
    }
};

// The pool's state word: the loop's generation (high half), whether helpers
// may still join it, whether the pool is shutting down, how many helpers
// may join and how many have.
constexpr std::uint64_t kJoinedMask = 0xffff;
constexpr int kLimitShift = 16;
constexpr std::uint64_t kLimitMask = std::uint64_t{0xff} << kLimitShift;
constexpr std::uint64_t kOpen = std::uint64_t{1} << 24;
constexpr std::uint64_t kStop = std::uint64_t{1} << 25;
constexpr int kGenerationShift = 32;

int joinedOf(std::uint64_t s) { return static_cast<int>(s & kJoinedMask); }
int limitOf(std::uint64_t s) { return static_cast<int>((s & kLimitMask) >> kLimitShift); }
std::uint32_t generationOf(std::uint64_t s) { return static_cast<std::uint32_t>(s >> kGenerationShift); }

class Pool {
public:
    Pool() : m_threads(threadsFromEnvironment()), m_policy(waitPolicyFromEnvironment()) {}

    ~Pool() {
        m_state.fetch_or(kStop, std::memory_order_seq_cst);
        m_state.notify_all();
        for (auto& helper : m_helpers)
            helper.join();
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int threads() const { return m_threads.load(std::memory_order_relaxed); }

    void setThreads(int threads) {
        m_threads.store(threads < 1 ? threadsFromEnvironment() : std::min(threads, kMaxThreads),
                        std::memory_order_relaxed);
    }

    void run(int chunks, int threads, void (*task)(const void*, int), const void* context) {
        threads = std::min({threads, std::max(1, this->threads()), chunks});
        std::unique_lock owner(m_owner, std::defer_lock);
        if (threads <= 1 || t_inLoop || !owner.try_lock()) {
            runAlone(chunks, task, context);
            return;
        }
        startHelpers(threads - 1);

        Job job(chunks, task, context);
        m_job = &job;
        const std::uint64_t before = m_state.load(std::memory_order_relaxed);
        const std::uint64_t open =
            (static_cast<std::uint64_t>(generationOf(before) + 1) << kGenerationShift) | kOpen |
            (static_cast<std::uint64_t>(threads - 1) << kLimitShift);
        m_state.store(open, std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) > 0) m_state.notify_all();

        t_inLoop = true;
        job.run();
        t_inLoop = false;

        // No helper joins from here on; wait for those that did.
        std::uint64_t s = m_state.fetch_and(~kOpen, std::memory_order_seq_cst) & ~kOpen;
        if (joinedOf(s) > 0)
            waitUntil(m_state, m_sleepers, m_policy,
                      [](std::uint64_t v) { return joinedOf(v) == 0; });
        m_job = nullptr;
        if (job.failure) std::rethrow_exception(job.failure);
    }

private:
    // Runs every chunk on this thread as index 0 of a loop of its own; the
    // thread's own index and state come back afterwards, thrown or not.
    static void runAlone(int chunks, void (*task)(const void*, int), const void* context) {
        struct Restore {
            int index = t_threadIndex;
            bool inLoop = t_inLoop;
            ~Restore() {
                t_threadIndex = index;
                t_inLoop = inLoop;
            }
        } restore;
        t_threadIndex = 0;
        t_inLoop = true;
        for (int chunk = 0; chunk < chunks; ++chunk)
            task(context, chunk);
    }

    // Called with m_owner held. A new helper takes part from the next loop
    // on: the one about to start.
    void startHelpers(int helpers) {
        const std::uint32_t current = generationOf(m_state.load(std::memory_order_relaxed));
        while (static_cast<int>(m_helpers.size()) < helpers)
            m_helpers.emplace_back([this, current] { helperLoop(current); });
    }

    void helperLoop(std::uint32_t seen) {
        t_inLoop = true;  // loops started by a task run on the helper alone
        // A helper that came too late for the last loop (the machine is busy,
        // or the loops are too short to share) sleeps at once rather than
        // spinning for the next: spinning would only take the processor from
        // the thread doing the work.
        bool cameTooLate = false;
        for (;;) {
            const WaitPolicy policy =
                cameTooLate && m_policy == WaitPolicy::kDefault ? WaitPolicy::kPassive : m_policy;
            std::uint64_t s = waitUntil(m_state, m_sleepers, policy, [seen](std::uint64_t v) {
                return (v & kStop) || generationOf(v) != seen;
            });
            if (s & kStop) return;
            const std::uint32_t generation = generationOf(s);
            seen = generation;
            cameTooLate = true;
            while ((s & kOpen) && joinedOf(s) < limitOf(s)) {
                if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_seq_cst)) {
                    t_threadIndex = joinedOf(s) + 1;
                    cameTooLate = m_job->run() == 0;
                    t_threadIndex = 0;
                    m_state.fetch_sub(1, std::memory_order_seq_cst);
                    if (m_sleepers.load(std::memory_order_seq_cst) > 0) m_state.notify_all();
                    break;
                }
                if (generationOf(s) != generation) break;  // a newer loop: the next pass
            }
        }
    }

    std::atomic<int> m_threads;
    const WaitPolicy m_policy;
    std::mutex m_owner;  // held by the thread whose loop the helpers serve
    std::vector<std::thread> m_helpers;
    std::atomic<std::uint64_t> m_state{0};
    std::atomic<int> m_sleepers{0};
    Job* m_job = nullptr;
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

int parallelThreads() { return pool().threads(); }

void setParallelThreads(int threads) { pool().setThreads(threads); }

int parallelThreadIndex() { return t_threadIndex; }

namespace {

// This process's threads that are running or ready to run (at least the
// caller).
int ownRunnableThreads() {
    int runnable = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        std::FILE* file = std::fopen((task->path() / "stat").c_str(), "re");
        if (!file) continue;
        // "tid (name) state ...": the name may hold anything, the state
        // follows its last parenthesis.
        char line[512];
        const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[length] = '\0';
        const char* name = std::strrchr(line, ')');
        if (name && name[1] == ' ' && name[2] == 'R') ++runnable;
    }
    return std::max(runnable, 1);
}

}  // namespace

bool systemSaturated() {
    // "load1 load5 load15 runnable/threads last-pid"
    std::FILE* file = std::fopen("/proc/loadavg", "re");
    if (!file) return false;
    int runnable = 0, threads = 0;
    const int read = std::fscanf(file, "%*f %*f %*f %d/%d", &runnable, &threads);
    std::fclose(file);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return read == 2 && processors >= 1 && runnable - ownRunnableThreads() >= processors;
}

namespace parallel_detail {

void runChunks(int chunks, int threads, void (*task)(const void*, int), const void* context) {
    if (chunks <= 0) return;
    pool().run(chunks, threads, task, context);
}

}  // namespace parallel_detail
