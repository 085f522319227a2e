#include "kzf/debugger/MemoryMonitor.h"

#include <atomic>
#include <mutex>

namespace kzf {

namespace {

// Fixed storage: the allocator registers its category while it sets itself up, so the
// monitor must not allocate.
std::mutex g_lock;
const char* g_names[MemoryMonitor::kMaxCategories];
std::atomic<int> g_count{0};

} // namespace

MemoryMonitor* MemoryMonitor::GetInstance() {
    static MemoryMonitor monitor;
    return &monitor;
}

int MemoryMonitor::RegisterCategory(const char* name) {
    std::lock_guard<std::mutex> guard(g_lock);
    int index = g_count.load(std::memory_order_relaxed);
    if (index >= kMaxCategories) return -1;
    g_names[index] = name;
    g_count.store(index + 1, std::memory_order_release);
    return index;
}

int MemoryMonitor::GetCategoryCount() const {
    return g_count.load(std::memory_order_acquire);
}

const char* MemoryMonitor::GetCategoryName(int index) const {
    if (index < 0 || index >= GetCategoryCount()) return nullptr;
    return g_names[index];
}

} // namespace kzf
