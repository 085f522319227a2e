// STAND-IN for the menu bridge: see the header.
#include "Game/Menus/NativeMenuMgr.h"

NativeMenuMgr* NativeMenuMgr::GetInstance() {
    static NativeMenuMgr instance;
    return &instance;
}

void NativeMenuMgr::PrepareRenderTargetResources() {
    if (renderTargetResources_) return;
    renderTargetResources_ = true;
    ++preparations_;
}
