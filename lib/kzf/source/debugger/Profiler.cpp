/*
 * Publishes the profiler pointer with release order, for readers that load with acquire.
 */
#include "kzf/debugger/Profiler.h"

#include <atomic>

namespace kzf {

namespace detail {
std::atomic<Profiler*> g_profiler{nullptr};
}

void setProfiler(Profiler* profiler) {
    detail::g_profiler.store(profiler, std::memory_order_release);
}

} // namespace kzf
