#include "Game/States/GSTestSwf.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Game/Flash/GameFlashHostInterface.h"
#include "Game/Menus/NativeMenuMgr.h"

#include "swfplayer/host/PlayerContext.h"

const RttiRecord& GSTestSwfRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSTestSwf"};
    return record;
}

GSTestSwf::GSTestSwf() : menu_(NativeMenuMgr::GetInstance()) {}

void GSTestSwf::Enter(StateMachine&) {
    swfplayer::PlayerInitRecord record;
    record.videoDriver = Application::GetVideoDriver();
    record.hostInterface = GameFlashHostInterface::GetInstance();
    record.glyphTextureWidth = kGlyphTextureSize;
    record.glyphTextureHeight = kGlyphTextureSize;
    record.glyphScale = kScale;
    swfplayer::PlayerContext::getOrCreate(record);
    const char* const menus[2] = {"default", GetLaunchSettings().flashTestFile.c_str()};
    menu_->LoadMenus(1, menus);
}

void GSTestSwf::Update(StateMachine& machine) {
    menu_->Update(int32_t(machine.GetFrameTime()));
}

void GSTestSwf::Draw() {
    const int32_t width = Application::GetScreenWidth();
    const int32_t height = Application::GetScreenHeight();
    const int32_t viewport[4] = {0, 0, width, height};
    const float display[4] = {0.0f, 0.0f, float(width), float(width) / kAspect + 1.0f};
    menu_->DrawFirstMenu(viewport, display);
}
