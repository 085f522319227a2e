// STAND-IN: see the header.
#include "Game/HUD/HudSprites.h"

#include "Core/StandInCalls.h"

#include <string>

HudSprites* HudSprites::GetInstance() {
    static HudSprites sprites;
    return &sprites;
}

void HudSprites::SetScale(float x, float y) {
    scaleX_ = x;
    scaleY_ = y;
}

int32_t HudSprites::GetFrameWidth(int32_t) const {
    return frameWidth;
}

int32_t HudSprites::GetFrameHeight(int32_t) const {
    return frameHeight;
}

void HudSprites::DrawFrame(int32_t frame, int32_t x, int32_t y) {
    RecordStandInCall("hud frame " + std::to_string(frame) + " " + std::to_string(x) + "," + std::to_string(y));
}

void HudSprites::ShowHud() {
    shown = true;
    RecordStandInCall("hud show");
}

void HudSprites::HideHud() {
    shown = false;
    RecordStandInCall("hud hide");
}

void HudSprites::BlockInput(bool blocked) {
    inputBlocked = blocked;
    RecordStandInCall(std::string("hud block input ") + (blocked ? "1" : "0"));
}
