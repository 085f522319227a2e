/*
 * Runs HUD elements through touch, fading and drawing. A button's Update looks for its finger in
 * the touch tracker and calls TouchDown or TouchUp, which post a button event and change the
 * pressed flag. Drawing calls ApplyColour, which settles alpha from the flags and the fade clock
 * and sets the sheet's current colours, then draws frames and calls ClearColour. The two calls
 * must stay paired, because the colour pointer is static and would otherwise tint whatever is
 * drawn next.
 */
#include "Game/HUD/Elements/HudElement.h"

#include "Core/Application.h"
#include "Core/GameInputEvent.h"
#include "Core/GameQueries.h"
#include "Core/TouchTracker.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The element's rectangle in screen pixels (the screen scale is 1 on this platform, but the
// rule keeps it).
TouchRect ScaledTouchRect(const HudRect& r) {
    float sx = 1.0f, sy = 1.0f;
    Application::GetScreenScale(sx, sy);
    return TouchRect{r.left * sx, r.top * sy, r.right * sx, r.bottom * sy};
}

bool SniperOrSpareLayoutActive() {
    CHudManager* hud = CHudManager::GetInstance();
    return hud->IsSniperLayoutActive() || hud->IsSpareLayoutActive();
}

} // namespace

// --- the base -----------------------------------------------------------------------------------

HudElement::HudElement(Flipsheet* sheet, int32_t frame, bool fades) : sheet(sheet), frame(frame) {
    if (fades) flags |= kFades;
    rect = FrameBox(frame);
    for (quarra::color& c : colours) c = quarra::color(255, 255, 255, uint8_t(alpha));
    originX = int32_t(rect.left);
    originY = int32_t(rect.top);
}

// The drawable face returns this as its own visibility, so it gates drawing by game state; kShown
// is tested separately through IsVisible.
int HudElement::IsActive() {
    return IsGameplayInteractive() ? 1 : 0;
}

void HudElement::Hide() {
    // The press is cleared here because TouchUp returns early on a hidden element and could not
    // clear it later.
    flags &= ~(kShown | kPressed);
    touchOver = 0;
}

void HudElement::Show() {
    flags |= kShown;
}

void HudElement::TouchDown(int32_t) {
    if (IsVisible() && !IsTouchDisabled()) flags |= kPressed;
}

void HudElement::TouchUp() {
    if (!IsVisible() || IsTouchDisabled()) return;
    flags &= ~kPressed;
    fadeElapsed = 0;
    alpha = 255;
}

void HudElement::SetFrame(int32_t newFrame) {
    frame = newFrame;
    rect = FrameBox(newFrame);
}

void HudElement::SetRect(float left, float top, float right, float bottom) {
    rect = HudRect{left, top, right, bottom};
}

void HudElement::Highlight(int32_t request, int32_t forced) {
    SetFlag(kHighlighted, request == 1 && (IsVisible() || forced == 1));
}

void HudElement::SetScreen(int32_t assignment) {
    screen = assignment;
    // The drawable list's mask: 0 the main screen, 1 the external one, 2 both.
    drawable_.screenMask = uint32_t(assignment);
}

HudRect HudElement::FrameBox(int32_t f) const {
    HudRect box;
    const Flipsheet::Frame* record = sheet && f >= 0 ? sheet->getFrame(f) : nullptr;
    if (!record) return box;
    // The first module must set the box outright, since a union with the empty default would
    // stretch it to the origin. Modules at 10,20 sized 30 by 40 and at 0,25 sized 20 by 10 give
    // left 0, top 20, right 40, bottom 60. Nested frames add nothing.
    bool any = false;
    for (int32_t i = 0; i < record->moduleCount; ++i) {
        const Flipsheet::FrameModule* e = sheet->getFrameModule(record->firstModule + i);
        const Flipsheet::Module* m = e && !(e->flags & Flipsheet::kNestedFrame) ? sheet->getModule(e->index) : nullptr;
        if (!m) continue;
        const float l = e->x, t = e->y, r = float(e->x + m->width), b = float(e->y + m->height);
        if (!any) {
            box = HudRect{l, t, r, b};
            any = true;
        } else {
            box.left = std::min(box.left, l);
            box.top = std::min(box.top, t);
            box.right = std::max(box.right, r);
            box.bottom = std::max(box.bottom, b);
        }
    }
    return box;
}

// The order of the branches is the priority: dimmed beats highlighted, which beats pressed and
// idle. alpha persists between calls, so a fade continues from the last value; a new element
// starts at 0 and is lifted straight to the floor by its first fading draw.
void HudElement::ApplyColour() {
    quarra::color c(255, 255, 255, 255);
    bool modulate = true;
    if (flags & kDimmed) {
        alpha = 160;
    } else if (flags & kHighlighted) {
        // Blinks with a 512 ms period.
        if (GetHudTimeMs() & 0x100) {
            alpha = 255;
            c = quarra::color(255, 255, 51, 255);
        } else {
            alpha = SniperOrSpareLayoutActive() ? 200 : minAlpha;
        }
    } else if (!(flags & kFades) || (flags & kPressed)) {
        alpha = 255;
        modulate = false;
    } else if (fadeElapsed < fadeDelay) {
        fadeElapsed += GetHudFrameTime();
        alpha = 255;
        modulate = false;
    } else {
        const int32_t length = fadeLength > 0 ? fadeLength : 1;
        // A minAlpha of 0 lets an element vanish completely even in the sniper or spare layout,
        // where a minAlpha of 1 or more is replaced by 200.
        const int32_t floor = minAlpha >= 1 && SniperOrSpareLayoutActive() ? 200 : minAlpha;
        // Down by the frame's share of the fade (rounded up, so that the whole fade fits in its
        // length), held at the floor.
        const int64_t frameTime = std::max(0, GetHudFrameTime());
        // With a fadeLength of 1000 and 16 ms frames the step is (4080 + 999) / 1000 = 5, so 255
        // reaches a floor of 100 in 31 draws. The 64-bit product cannot overflow on a long frame.
        const int64_t step = (int64_t(255) * frameTime + length - 1) / length;
        alpha = int32_t(std::max<int64_t>(floor, int64_t(alpha) - step));
    }
    if (!modulate) {
        Flipsheet::SetCurrentColours(nullptr);
        return;
    }
    c.A = uint8_t(std::clamp(alpha, 0, 255));
    for (quarra::color& corner : colours) corner = c;
    Flipsheet::SetCurrentColours(colours);
}

void HudElement::ClearColour() {
    Flipsheet::SetCurrentColours(nullptr);
}

void HudElement::BaseDraw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    sheet->drawFrame(frame, drawX, drawY, 0);
    ClearColour();
}

void HudElement::Draw() {
    BaseDraw();
}

void HudElement::DrawNumber(int32_t value, int32_t x, int32_t y, int32_t spacing, int32_t font) {
    // The range keeps the text within five characters, sign included.
    if (!sheet || value < -9999 || value > 99999) return;
    char text[16];
    const int length = std::min(5, std::snprintf(text, sizeof text, "%d", int(value)));
    const int32_t base = font == kFontB ? 17 : 4;
    int32_t pen = x;
    for (int i = length - 1; i >= 0; --i) {
        // The character code itself selects the frame: '7' is 55, so frame 59 in font A and 72 in
        // font B; a minus sign, 45, gives 49 or 62.
        const int32_t f = int32_t(static_cast<unsigned char>(text[i])) + base;
        const HudRect box = FrameBox(f);
        pen -= int32_t(box.right - box.left) + spacing;
        sheet->drawFrame(f, pen, y, 0);
    }
}

// --- buttons ------------------------------------------------------------------------------------

HudButton::HudButton(Flipsheet* sheet, int32_t frame, int32_t buttonId, bool fades, Hook updateHook, Hook drawHook)
    : HudElement(sheet, frame, fades), buttonId(buttonId), updateHook(updateHook), drawHook(drawHook) {}

void HudButton::Post(int32_t phase, int32_t value, void* pointer) {
    GameInputEvent event(kGameEventButton, phase, buttonId, value, pointer);
    GetEventDispatcher()->Dispatch(&event);
}

void HudButton::TakeTouches() {
    TouchTracker* touches = GetTouchTracker();
    if (!touches) return;
    const TouchRect area = ScaledTouchRect(GetRect());
    const int32_t touch = touches->FindTouchStartedInRect(area);
    if (touch >= 0) TouchDown(touch);
    else if (IsPressed()) TouchUp();
    // Must follow TouchUp, which picks phase 2 or 3 from touchOver as the previous update left it.
    // Once the finger is gone it is no longer in the area, so refreshing first would report a
    // release over the button as one elsewhere.
    SetTouchOver(touches->IsTouchInRect(area));
}

void HudButton::Update(double) {
    if (IsVisible()) TakeTouches();
    // The hook runs for a hidden button too, although that takes no touches.
    if (updateHook) updateHook(*this);
}

void HudButton::TouchDown(int32_t touch) {
    if (!IsVisible()) return;
    // Posted before the base call sets kPressed; the other way round, a new press would go out as
    // held. Held events carry -1 and null in place of paramA and paramB.
    if (IsPressed()) Post(1, -1, nullptr);
    else Post(0, paramA, paramB);
    HudElement::TouchDown(touch);
}

void HudButton::TouchUp() {
    if (!IsVisible() || !IsPressed()) return;
    Post(touchOver ? 2 : 3, paramA, paramB);
    HudElement::TouchUp();
}

void HudButton::Draw() {
    BaseDraw();
    if (drawHook) drawHook(*this);
}

// --- animated and power buttons -----------------------------------------------------------------

AnimatedButton::AnimatedButton(Flipsheet* sheet, int32_t animation, int32_t buttonId, bool fades)
    : HudButton(sheet, sheet ? sheet->getAnimFrame(animation, 0) : -1, buttonId, fades) {
    // The base took its rectangle from the animation's first frame, and the touch area stays at
    // that size while other frames play.
    player_.setSheet(sheet);
    player_.setAnim(animation);
}

void AnimatedButton::Update(double elapsedMs) {
    HudButton::Update(elapsedMs);
    player_.update(float(elapsedMs));
}

void AnimatedButton::Draw() {
    if (!IsVisible()) return;
    ApplyColour();
    float x = 0.0f, y = 0.0f;
    if (Application::HasSecondScreen()) {
        int32_t mx = 0, my = 0;
        Application::GetSecondScreenMargins(mx, my);
        CHudManager* hud = CHudManager::GetInstance();
        x = float(mx) * hud->drawScaleX;
        y = float(my) * hud->drawScaleY;
    }
    player_.setPosition(x, y, 0.0f);
    player_.draw();
    ClearColour();
}

void AnimatedButton::SetAnimation(int32_t animation) {
    player_.restart(animation);
}

HudPowerButton::HudPowerButton(Flipsheet* sheet, int32_t frame, int32_t fillFrame, int32_t coverFrame,
                               int32_t buttonId, bool fades)
    : HudButton(sheet, frame, buttonId, fades), fillFrame(fillFrame), coverFrame(coverFrame) {
    const Flipsheet::Frame* fill = sheet ? sheet->getFrame(fillFrame) : nullptr;
    const Flipsheet::FrameModule* entry = fill && fill->moduleCount > 0 ? sheet->getFrameModule(fill->firstModule) : nullptr;
    const Flipsheet::Module* module = entry ? sheet->getModule(entry->index) : nullptr;
    if (module) {
        fillWidth = module->width;
        fillHeight = module->height;
    }
    fillHeightNow = fillHeight;
}

void HudPowerButton::Update(double elapsedMs) {
    // Truncated to whole pixels: a charge of 0.5 on a fill 45 high gives 22. Set before the base
    // update so that the update hook sees this frame's height.
    fillHeightNow = int32_t(GetHudPlayerView().powerCharge * float(fillHeight));
    HudButton::Update(elapsedMs);
}

void HudPowerButton::Draw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    sheet->clearClip();
    sheet->drawFrame(frame, drawX, drawY, 0);
    // Both clips use fillHeightNow as their shared edge, so fill and cover meet there. The last
    // clearClip keeps the clip from cutting later draws from the sheet.
    sheet->setClip(0, 0, -1, fillHeightNow);
    sheet->drawFrame(fillFrame, drawX, drawY, 0);
    sheet->setClip(0, fillHeightNow, -1, -1);
    sheet->drawFrame(coverFrame, drawX, drawY, 0);
    sheet->clearClip();
    ClearColour();
}

// --- flash --------------------------------------------------------------------------------------

void HudFlash::Update(double elapsedMs) {
    if (!flashOn) return;
    // Fractions of a millisecond are dropped, and the limit itself still counts as on: updates of
    // 16 ms reach 240 after fifteen and switch the flash off at 256.
    flashElapsed += int32_t(elapsedMs);
    if (flashElapsed > kFlashMs) {
        flashOn = 0;
        flashElapsed = 0;
    }
}

void HudFlash::Draw() {
    if (flashOn) {
        if (quarra::IVideoDriver* driver = Application::GetVideoDriver()) {
            int32_t w = 0, h = 0;
            Application::GetRenderTargetSize(w, h);
            driver->draw2DRectangle(quarra::color(0, 0, 0, 255), quarra::rect(0, 0, w, h), nullptr);
        }
    }
    BaseDraw();
}
