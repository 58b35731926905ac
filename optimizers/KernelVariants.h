#pragma once

// The hot kernels are compiled for several instruction sets and the loader
// picks one for the processor (GCC's target_clones, resolved through ifunc).
// ThreadSanitizer's runtime is not ready when the loader runs those
// resolvers, so a ThreadSanitizer build compiles each kernel in its portable
// form only: the same source, so its memory accesses are checked all the same.
#if defined(__SANITIZE_THREAD__)
#define QF_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QF_THREAD_SANITIZER 1
#endif
#endif

#if defined(QF_THREAD_SANITIZER)
#define QF_KERNEL_VARIANTS(...)
#else
#define QF_KERNEL_VARIANTS(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
