#include "Game/Persistence/TrackParamsFile.h"

namespace {
std::atomic<int32_t> g_constructed{0};
} // namespace

TrackParamsFile::TrackParamsFile() {
    g_constructed.fetch_add(1, std::memory_order_acq_rel);
}

void TrackParamsFile::Save() {
    saves_.fetch_add(1, std::memory_order_acq_rel);
}

int32_t TrackParamsFile::Constructed() {
    return g_constructed.load(std::memory_order_acquire);
}
