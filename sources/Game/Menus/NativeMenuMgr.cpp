// STAND-IN for the menu bridge: see the header.
#include "Game/Menus/NativeMenuMgr.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {
bool g_cheats = false;
}

bool CheatsEnabled() {
    return g_cheats;
}

void SetCheatsEnabled(bool enabled) {
    g_cheats = enabled;
}

NativeMenuMgr* NativeMenuMgr::GetInstance() {
    static NativeMenuMgr instance;
    return &instance;
}

void NativeMenuMgr::PrepareRenderTargetResources() {
    if (renderTargetResources_) return;
    renderTargetResources_ = true;
    ++preparations_;
}

void NativeMenuMgr::ApplyControlLayout(int32_t layout) {
    RecordStandInCall("NativeMenuMgr::ApplyControlLayout " + std::to_string(layout));
    controlLayout = layout;
}

bool NativeMenuMgr::HasMapPoint(const LevelObject* object) const {
    for (const MenuMapPoint& p : mapPoints)
        if (p.object == object) return true;
    return false;
}

void NativeMenuMgr::AddMapPoint(LevelObject* object, uint8_t mapIcon) {
    mapPoints.push_back({object, mapIcon, nextMapPointId++, 0});
}

void NativeMenuMgr::RemoveMapPoints(const LevelObject* object) {
    std::erase_if(mapPoints, [&](const MenuMapPoint& p) { return p.object == object; });
}

void NativeMenuMgr::ResetSettings() {
    controlLayout = 0;
    floatSetting = 0.0f;
    flagA = flagB = autoGps = false;
}
