#pragma once
#include <cstdint>

namespace kzf {

// The remote debugger's module registry. Stand-in until the debugger exists: it never starts
// a listener and its modules do nothing per frame.
class DebugModuleRegistry {
public:
    // The process registry, built on first use.
    static DebugModuleRegistry& Get();

    // Starts the network listener and registers the modules; 1 when started, 0 otherwise.
    // The application passes its creation settings' driver type unchanged.
    int Start(int32_t driverType, int32_t reserved, int32_t port);
    // The modules' per-frame work, at the start of each application frame.
    void Update();

    bool IsStarted() const { return started_; }

private:
    DebugModuleRegistry() = default;
    bool started_ = false;
};

} // namespace kzf
