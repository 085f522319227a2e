/*
 * Hands out one shared registry whose Start ignores its arguments and reports started_ as 1 or 0.
 */
#include "kzf/debugger/DebugModuleRegistry.h"

namespace kzf {

DebugModuleRegistry& DebugModuleRegistry::Get() {
    static DebugModuleRegistry registry;
    return registry;
}

int DebugModuleRegistry::Start(int32_t, int32_t, int32_t) {
    return started_ ? 1 : 0;
}

void DebugModuleRegistry::Update() {}

} // namespace kzf
