#include "kzf/thread/SpinLock.h"

#include "kzf/thread/Time.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KZF_CPU_RELAX() _mm_pause()
#elif defined(__aarch64__)
#define KZF_CPU_RELAX() asm volatile("yield")
#else
#define KZF_CPU_RELAX() ((void)0)
#endif

namespace kzf {

uint32_t SpinLock::LockContended() {
    uint32_t retries = 0;
    for (;;) {
        ++retries;
        if (retries > 64) {
            Sleep(0);
        } else {
            // Wait for the word to look free before the next compare-and-swap so that
            // spinning threads do not keep pulling the cache line away from the holder.
            if (word_.load(std::memory_order_relaxed) != 0) KZF_CPU_RELAX();
        }
        uint32_t expected = 0;
        if (word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return retries;
    }
}

} // namespace kzf
