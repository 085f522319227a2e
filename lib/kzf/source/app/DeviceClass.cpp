/*
 * Holds one process-wide query function, swapped and read atomically, and reports
 * kUnknownDeviceClass while none is set.
 */
#include "kzf/app/DeviceClass.h"

#include <atomic>

namespace kzf {

namespace {
std::atomic<DeviceClassQuery> g_query{nullptr};
}

void SetDeviceClassQuery(DeviceClassQuery query) {
    g_query.store(query, std::memory_order_release);
}

int QueryDeviceClass() {
    DeviceClassQuery query = g_query.load(std::memory_order_acquire);
    return query ? query() : kUnknownDeviceClass;
}

} // namespace kzf
