#include "kzf/app/AppPlatform.h"

#include <atomic>

namespace kzf {

namespace {
std::atomic<AppPlatform*> g_platform{nullptr};
}

AppPlatform::AppPlatform(int argc_, char** argv_) : argc(argc_), argv(argv_) {
    g_platform.store(this, std::memory_order_release);
}

AppPlatform::~AppPlatform() {
    // Threads still finishing find the registry through the platform pointer, so it is
    // cleared only once they are joined.
    threads_.Shutdown();
    AppPlatform* self = this;
    g_platform.compare_exchange_strong(self, nullptr);
}

AppPlatform* AppPlatform::Get() {
    return g_platform.load(std::memory_order_acquire);
}

} // namespace kzf
