#pragma once
// Starts an engine device's worth of engine state (hooks, shared-string table, the frame
// thread's scratch heap) for the life of a test.
#include "quarra/core/EngineHooks.h"

namespace kztest {

class ScopedEngine {
public:
    ScopedEngine() { quarra::engineDeviceStarted(); }
    ~ScopedEngine() { quarra::engineDeviceEnded(); }
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
};

} // namespace kztest
