/*
 * Keeps named integer counters in a fixed table that Set fills and Get reads, both under one lock.
 * Rows are not removed, so a full table still updates known names but drops new ones.
 */
#include "kzf/debugger/PerfCounters.h"

#include <cstring>
#include <mutex>

namespace kzf {

namespace {

struct Row {
    char name[PerfCounters::kMaxNameLength + 1];
    int32_t value;
    uint64_t serial;
};

// Fixed rows: publishing counters must not allocate (it may run inside a loader's arena).
std::mutex g_lock;
Row g_rows[PerfCounters::kMaxCounters];
int g_rowCount = 0;
uint64_t g_serial = 0;

// The caller must hold g_lock. Names that agree in their first kMaxNameLength characters share a
// row, which matches the truncation in Set.
Row* Find(const char* name) {
    for (int i = 0; i < g_rowCount; ++i)
        if (std::strncmp(g_rows[i].name, name, PerfCounters::kMaxNameLength) == 0) return &g_rows[i];
    return nullptr;
}

} // namespace

PerfCounters* PerfCounters::GetInstance() {
    static PerfCounters counters;
    return &counters;
}

void PerfCounters::Set(const char* name, int32_t value) {
    if (!name) return;
    std::lock_guard<std::mutex> guard(g_lock);
    Row* row = Find(name);
    if (!row) {
        if (g_rowCount >= kMaxCounters) return;
        row = &g_rows[g_rowCount++];
        std::strncpy(row->name, name, kMaxNameLength);
        row->name[kMaxNameLength] = '\0';
    }
    row->value = value;
    // The serial grows on each Set, even with an unchanged value, so a reader can detect a fresh
    // write.
    row->serial = ++g_serial;
}

bool PerfCounters::Get(const char* name, int32_t* value, uint64_t* serial) const {
    if (!name) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    const Row* row = Find(name);
    if (!row) return false;
    if (value) *value = row->value;
    if (serial) *serial = row->serial;
    return true;
}

} // namespace kzf

void SetDebugCounter(const char* name, int32_t value) {
    kzf::PerfCounters::GetInstance()->Set(name, value);
}
