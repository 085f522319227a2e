#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerfTweak.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"

#include "quarra/IDevice.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/IVideoDriver.h"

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
