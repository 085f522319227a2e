#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Core/PerfTweak.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"

#include "quarra/IDevice.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/IVideoDriver.h"

#include <atomic>

namespace {

int32_t g_waterTweakApplications = 0;
float g_groundSpecFactor = 1.0f;
bool g_dataSaveEnabled = false;

// The performance page is registered with the in-game state, which the registry's pages
// belong to.
const bool g_perfTweakRegistered = TweakRegistry::Register("PerfTweak", &CreatePerfTweak);

} // namespace

void ApplyWaterTweaks() {
    // STAND-IN: no ocean scene exists yet.
    ++g_waterTweakApplications;
}

int32_t GetWaterTweakApplications() {
    return g_waterTweakApplications;
}

float GetRenderDistanceSetting() {
    // STAND-IN: the in-game state's per-frame render distances come with the state.
    return float(GetPerformanceProfile()->farPlaneHighResDist);
}

void SetGroundSpecFactor(float factor) {
    g_groundSpecFactor = factor;
    ReapplyGroundSpecFactor();
}

float GetGroundSpecFactor() {
    return g_groundSpecFactor;
}

void ReapplyGroundSpecFactor() {
    (void)g_perfTweakRegistered;
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    quarra::CGlobalMaterialParameterManager* globals = driver ? driver->getGlobalMaterialParameterManager() : nullptr;
    if (!globals) return;
    globals->setParameterFloat(globals->getParameterID("GroundSpecFactor"), 0, g_groundSpecFactor);
}

bool IsDataSaveEnabled() {
    return g_dataSaveEnabled;
}

void SetDataSaveEnabled(bool enabled) {
    g_dataSaveEnabled = enabled;
}

namespace {
std::atomic<int32_t> g_screenOrientation{3};
}

void SetScreenOrientation(int32_t code) {
    g_screenOrientation.store(code, std::memory_order_release);
    if (quarra::IVideoDriver* driver = Application::GetVideoDriver()) driver->setScreenOrientation(code == 3 ? 0 : 2);
}

int32_t GetScreenOrientation() {
    return g_screenOrientation.load(std::memory_order_acquire);
}

namespace {
int32_t g_physicsDebugDraws = 0;
int32_t g_debugDrawFlushes = 0;
} // namespace

void DrawPhysicsDebug() {
    ++g_physicsDebugDraws;
}

int32_t GetPhysicsDebugDrawCount() {
    return g_physicsDebugDraws;
}

void DebugDraw::Flush() {
    ++g_debugDrawFlushes;
}

int32_t DebugDraw::GetFlushCount() {
    return g_debugDrawFlushes;
}

namespace {
std::atomic<float> g_runningTime{0.0f};
}

float GetGameRunningTime() {
    return g_runningTime.load(std::memory_order_relaxed);
}

void SetGameRunningTime(float seconds) {
    g_runningTime.store(seconds, std::memory_order_relaxed);
}

void EnterMapMode() {
    RecordStandInCall("EnterMapMode");
}
