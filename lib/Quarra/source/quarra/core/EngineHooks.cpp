#include "quarra/core/EngineHooks.h"

#include "quarra/core/ProcessBufferHeap.h"

#include "kzf/thread/Thread.h"

#include <vector>

namespace quarra {

namespace {

// Built on first use: registrations run from static initialisers of other translation units.
std::vector<EngineInitCallback>& Hooks() {
    static std::vector<EngineInitCallback> hooks;
    return hooks;
}

// Start and end are called by the device on the thread that creates it, like registration;
// neither is locked.
int g_deviceCount = 0;
// The framework's thread-hook table keeps its entries for the whole process, so the scratch
// heap pair goes in once, not at every first start.
bool g_threadHooksAdded = false;

} // namespace

int registerEngineInitCallback(EngineInitCallback hook) {
    auto& hooks = Hooks();
    hooks.push_back(hook);
    return static_cast<int>(hooks.size());
}

bool engineDeviceStarted() {
    bool first = g_deviceCount == 0;
    if (first) {
        getProcessBufferHeap();
        // A full table (or no framework yet) answers -1; the next first start tries again.
        if (!g_threadHooksAdded)
            g_threadHooksAdded = kzf::AddThreadHooks(&detail::processBufferHeapThreadStart,
                                                     &detail::processBufferHeapThreadEnd, nullptr) >= 0;
        // Indexing, not iterating: a hook may register another one.
        auto& hooks = Hooks();
        for (size_t i = 0; i < hooks.size(); ++i) hooks[i](1);
    }
    ++g_deviceCount;
    return first;
}

bool engineDeviceEnded() {
    if (g_deviceCount == 0) return false;
    if (--g_deviceCount != 0) return false;
    auto& hooks = Hooks();
    for (size_t i = hooks.size(); i-- > 0;) hooks[i](0);
    return true;
}

int getEngineDeviceCount() {
    return g_deviceCount;
}

} // namespace quarra
