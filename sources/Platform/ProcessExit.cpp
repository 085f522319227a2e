/*
 * Sends a quit request to the shell unless a handler is set; the handler then replaces it
 * entirely, and Quit returns if the handler does.
 */
#include "Platform/ProcessExit.h"

#include "kzf/platform/LinuxShell.h"

#include <atomic>

namespace {
std::atomic<void (*)(int)> g_handler{nullptr};
}

namespace ProcessExit {

void Quit(int status) {
    if (void (*handler)(int) = g_handler.load(std::memory_order_acquire)) {
        handler(status);
        return;
    }
    kzf::SdlWindowSystem::RequestQuit(status);
}

void SetHandler(void (*handler)(int)) {
    g_handler.store(handler, std::memory_order_release);
}

} // namespace ProcessExit
