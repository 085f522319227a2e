/*
 * Plays a single movie through the shared native menu manager. Enter builds the player context
 * first, because the render handler and the menu loading come after it; from then on Update
 * advances the menu and both draw hooks paint it. The menu manager is borrowed, while a handler
 * created here is owned.
 */
#include "Game/States/GSTestSwf.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Game/Flash/GameFlashHostInterface.h"
#include "Game/Menus/NativeMenuMgr.h"

#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

const RttiRecord& GSTestSwfRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSTestSwf"};
    return record;
}

GSTestSwf::GSTestSwf() : menu_(NativeMenuMgr::GetInstance()) {}

GSTestSwf::~GSTestSwf() {
    menu_->UnloadMenus();
    // The installed handler is a global pointer, and the member frees its object once this body
    // ends, so it is cleared here first; a handler installed by other code stays.
    if (renderHandler_ && swfplayer::swf_get_render_handler() == renderHandler_.get())
        swfplayer::swf_set_render_handler(nullptr);
}

void GSTestSwf::Enter(StateMachine&) {
    swfplayer::PlayerInitRecord record;
    record.videoDriver = Application::GetVideoDriver();
    record.hostInterface = GameFlashHostInterface::GetInstance();
    record.glyphTextureWidth = kGlyphTextureSize;
    record.glyphTextureHeight = kGlyphTextureSize;
    record.glyphScale = kScale;
    swfplayer::PlayerContext::getOrCreate(record);
    if (!swfplayer::swf_get_render_handler() && record.videoDriver) {
        renderHandler_.reset(swfplayer::createQuarraRenderHandler(record));
        swfplayer::swf_set_render_handler(renderHandler_.get());
    }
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
    // Height follows from width alone: 1024 wide gives about 769, whatever the screen height.
    const float display[4] = {0.0f, 0.0f, float(width), float(width) / kAspect + 1.0f};
    menu_->DrawFirstMenu(viewport, display);
}
