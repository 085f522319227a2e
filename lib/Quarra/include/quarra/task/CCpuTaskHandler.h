#pragma once
#include <cstdint>

namespace quarra {

// The engine's worker threads, each running a worker consumer over the worker queue.
class CCpuTaskHandler {
public:
    static constexpr int32_t kMaxWorkers = 16;
    static constexpr uint32_t kWorkerStackSize = 98304;
    static constexpr int32_t kWorkerPriority = 31;

    // Grows or shrinks the set of workers to count (at most 16). New workers give their scratch
    // heap heapSize bytes. Surplus workers first run every queued task that is theirs to run,
    // then end; the call returns once they have.
    static void setWorkerCount(int32_t count, uint32_t heapSize);
    static int32_t getWorkerCount();
};

} // namespace quarra
