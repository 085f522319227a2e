#include "quarra/debugger/CDebugger.h"

#include <atomic>

namespace quarra {

namespace {
std::atomic<CDebugger*> g_instance{nullptr};
SDebugRenderSettings g_defaultSettings;
SDebugViewOverride g_viewOverride;
std::atomic<SDebugRenderSettings*> g_settings{&g_defaultSettings};
} // namespace

CDebugger::CDebugger() {
    g_instance.store(this, std::memory_order_release);
}

CDebugger::~CDebugger() {
    CDebugger* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CDebugger* CDebugger::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

void CDebugger::start(IDevice* device) {
    Device = device;
}

void CDebugger::beginEvent(int32_t) {}

void CDebugger::beginEvent(int32_t, const CVertexStreams*, const SPrimitiveDescription*) {}

void CDebugger::endEvent() {}

void CDebugger::registerBuffer(IBuffer*) {}

void CDebugger::unregisterBuffer(IBuffer*) {}

SDebugRenderSettings* getDebugRenderSettings() {
    return g_settings.load(std::memory_order_acquire);
}

void setDebugRenderSettings(SDebugRenderSettings* settings) {
    g_settings.store(settings ? settings : &g_defaultSettings, std::memory_order_release);
}

SDebugViewOverride& getDebugViewOverride() {
    return g_viewOverride;
}

} // namespace quarra
