// STAND-IN for the city's load phases: each phase only adds its progress weight (once: a
// phase that runs again adds nothing). The in-game state's loading replaces this file.
#include "Game/States/GS3DStuff.h"

namespace {

const char* const kLabels[GS3DStuff::kLoadPhaseLast + 1] = {
    "SceneNodeManager", "Driver",      "City1",   "City2",      "City3_0",   "City3_1",
    "City3_2",          "GameObjects", "PhysicAttributes", "SkyBox", "SunGlow", "PlayerStep",
    "RegisterGameObjects", "Scripts",  "Managers", "Misc",      "End"};

int32_t g_weights[GS3DStuff::kLoadPhaseLast + 1] = {0, 1, 1, 18, 4, 1, 53, 1, 12, 1, 1, 1, 1, 1, 3, 1, 1};

} // namespace

int32_t GS3DStuff::InitStep(int32_t phase, int32_t* counter) {
    if (phase < 0 || phase > kLoadPhaseLast) return kLoadDone;
    if (counter) *counter += g_weights[phase];
    g_weights[phase] = 0;
    return phase + 1;
}

const char* GS3DStuff::GetLoadFailureReason() {
    return "";
}

const char* GS3DStuff::GetLoadPhaseLabel(int32_t phase) {
    return phase >= 0 && phase <= kLoadPhaseLast ? kLabels[phase] : "";
}
