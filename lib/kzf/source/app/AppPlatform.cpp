#include "kzf/app/AppPlatform.h"

#include "kzf/console/Console.h"
#include "kzf/io/FileStream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kzf {

namespace {
std::atomic<AppPlatform*> g_platform{nullptr};
}

AppPlatform::AppPlatform(int argc_, char** argv_) : argc(argc_), argv(argv_) {
    const char* console = std::getenv("KZF_CONSOLE");
    if (console && std::strcmp(console, "1") == 0) SetConsoleOutput(true);
    g_platform.store(this, std::memory_order_release);
}

AppPlatform::~AppPlatform() {
    // The file reader would wait for reads forever; it ends once the queue is served.
    StopAsyncReader();
    // Threads still finishing find the registry through the platform pointer, so it is
    // cleared only once they are joined.
    threads_.Shutdown();
    AppPlatform* self = this;
    g_platform.compare_exchange_strong(self, nullptr);
}

AppPlatform* AppPlatform::Get() {
    return g_platform.load(std::memory_order_acquire);
}

void AppPlatform::SetShell(PlatformShell* shell) {
    shell_.store(shell ? shell : &headless_, std::memory_order_release);
}

PlatformShell& GetShell() {
    if (AppPlatform* platform = AppPlatform::Get()) return platform->Shell();
    static HeadlessShell fallback;
    return fallback;
}

} // namespace kzf
