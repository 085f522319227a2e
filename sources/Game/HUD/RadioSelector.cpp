/*
 * Tunes the in-car radio from a strip of station icons, switches it on and off, and slides its
 * panel aside. The carousel base works with icons as its options, so a gesture is translated from
 * icon to station number through the station names before the sound manager is told. Touches set
 * bits in radioFlags and releases act on them; Update turns the slide bits into panelOffset, and
 * Draw places the frames by that offset. While the panel is sliding or slid out, the carousel's
 * own update and strip drawing are bypassed.
 */
#include "Game/HUD/RadioSelector.h"

#include "Core/TouchTracker.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudShared.h"
#include "IO/Audio/RadioStationController.h"
#include "IO/Audio/SoundManager.h"

#include <algorithm>

uint8_t radioPreferredOn = 1;

// --- the stations: the sound manager's radio -----------------------------------------------------

int32_t HudRadioStationCount() {
    return SoundManager::GetInstance()->getStationCount();
}

// An index outside the table gives an empty name, which StationIcon turns into -1, so callers need
// no range check of their own.
std::string HudRadioStationName(int32_t index) {
    if (index == -1) index = HudRadioCurrentStation();
    return index >= 0 && index < HudRadioStationCount() ? SoundManager::GetInstance()->getStationName(index) : "";
}

int32_t HudRadioCurrentStation() {
    const RadioStationController* radio = SoundManager::GetInstance()->GetRadio();
    return radio ? radio->GetCurrentStation() : 0;
}

// Stations out of range are clamped: with 10 stations, 12 tunes to 9 and -1 to 0, so -1 does not
// mean the current station here. The count is tested first because with no stations the upper
// bound would be -1, below the lower one, which std::clamp does not allow.
void HudRadioSetStation(int32_t station, bool jingle) {
    const int32_t count = HudRadioStationCount();
    if (count <= 0) return;
    SoundManager::GetInstance()->setRadioStation(std::clamp(station, 0, count - 1), jingle);
}

// --- the selector ----------------------------------------------------------------------------------

RadioSelector::RadioSelector(Flipsheet* sheet) : HudCarousel(sheet, 159, -1, -1, 165) {
    fadeDelay = 2000;
    fadeLength = 1000;
    minAlpha = 100;
    currentOption = shownOption = otherOption = StationIcon(-1);
    powerRect = FrameBox(powerOnFrame);
    handleRect = FrameBox(handleFrame);
    const HudRect on = FrameBox(onFrame);
    // The touch rectangle runs from the panel's top left to the handle's bottom right. panelRect
    // keeps a copy, because SlideOut replaces rect and SlideIn needs the full one back.
    SetRect(on.left, on.top, handleRect.right, handleRect.bottom);
    panelRect = rect;
    // Progress runs to 200 whatever the width, so a wider panel arrives sooner: a width of 300
    // gives 1.5 per millisecond and a slide of about 133 ms.
    slideSpeed = double(OnWidth()) / 200.0;
    powerOffset = int32_t(powerRect.left - on.left);
}

int32_t RadioSelector::OnWidth() const {
    const HudRect on = FrameBox(onFrame);
    return int32_t(on.right - on.left);
}

int32_t RadioSelector::StationIcon(int32_t station) const {
    if (!sheet) return -1;
    const std::string name = HudRadioStationName(station);
    if (name.empty()) return -1;
    const int32_t anim = sheet->findAnim(name.c_str());
    return anim >= 0 ? sheet->getAnimFrame(anim, 0) : -1;
}

int32_t RadioSelector::StationOfIcon(int32_t icon) const {
    int32_t found = -1;
    const int32_t count = HudRadioStationCount();
    for (int32_t i = 0; i < count; ++i)
        if (StationIcon(i) == icon) found = i;
    return found;
}

int32_t RadioSelector::NextOption(int32_t option) {
    const int32_t count = HudRadioStationCount();
    if (count <= 0) return -1;
    // An unknown icon gives -1 + 1, the first station. With 5 stations, the icon of station 4
    // gives 5, which wraps to 0.
    const int32_t station = StationOfIcon(option) + 1;
    return StationIcon(station >= count ? 0 : station);
}

int32_t RadioSelector::PreviousOption(int32_t option) {
    const int32_t count = HudRadioStationCount();
    if (count <= 0) return -1;
    const int32_t station = StationOfIcon(option);
    // Station 0 and an unknown icon (-1) both lead to the last station.
    return StationIcon(station <= 0 ? count - 1 : station - 1);
}

void RadioSelector::OnGesture(int32_t type, int32_t kind) {
    if (type != kRelease || kind < kSwiped || kind > kTapPrevious) return;
    // A tap on a half tunes to the neighbour it brings in; a swipe to the icon swiped in.
    const int32_t icon = kind == kTapNext       ? NextOption(shownOption)
                         : kind == kTapPrevious ? PreviousOption(shownOption)
                                                : shownOption;
    // The icon has to resolve to a station before anything changes; otherwise the radio and the
    // options stay as they are.
    const int32_t station = StationOfIcon(icon);
    if (station < 0) return;
    HudRadioSetStation(station, true);
    currentOption = icon;
    if (kind != kSwiped) {
        // The strip slides the new icon in from the side tapped.
        otherOption = icon;
        animating = 1;
    }
}

void RadioSelector::TouchDown(int32_t touch) {
    if (!IsVisible()) return;
    // SlideOut has shrunk rect to the handle, so a press in this state counts as a handle press
    // and no position is looked up.
    if (radioFlags & kSlidOut) {
        radioFlags |= kHandlePressed | kOverHandle;
        flags |= kPressed;
        return;
    }
    TouchTracker* touches = GetTouchTracker();
    const TouchPoint* at = touches ? touches->GetPosition(touch) : nullptr;
    const float x = at ? float(at->x) : -1.0f, y = at ? float(at->y) : -1.0f;
    auto inside = [&](const HudRect& r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
    // The over bits follow the finger on each call that gets here, while the pressed bits are set
    // only before the element is pressed. A finger dragged off the power button loses kOverPower
    // but keeps kPowerPressed, and one dragged onto it presses nothing.
    radioFlags = inside(powerRect) ? radioFlags | kOverPower : radioFlags & ~kOverPower;
    radioFlags = inside(handleRect) ? radioFlags | kOverHandle : radioFlags & ~kOverHandle;
    if (!IsPressed()) {
        if (radioFlags & kOverPower) radioFlags |= kPowerPressed;
        else if (radioFlags & kOverHandle) radioFlags |= kHandlePressed;
    }
    if (!(radioFlags & (kRadioOff | kPowerPressed | kHandlePressed))) {
        // The carousel's own press or drag (it becomes pressed itself).
        HudCarousel::TouchDown(touch);
        return;
    }
    flags |= kPressed;
}

void RadioSelector::TouchUp() {
    if (!IsVisible() || !IsPressed()) return;
    // The button toggles only if the finger is still over it. Lifting it elsewhere cancels the
    // press, as both bits are cleared either way.
    if (radioFlags & kPowerPressed) {
        if (radioFlags & kOverPower) {
            if (radioFlags & kRadioOff) {
                radioFlags &= ~kRadioOff;
                radioPreferredOn = 1;
                // The sound manager's radio switch, which vehicles read when they start, follows.
                SoundManager::GetInstance()->radioEnabled = true;
                SoundManager::GetInstance()->startRadio(-1);
                frame = onFrame;
            } else {
                radioFlags |= kRadioOff;
                radioPreferredOn = 0;
                SoundManager::GetInstance()->radioEnabled = false;
                SoundManager::GetInstance()->stopRadio();
                frame = offFrame;
            }
        }
        radioFlags &= ~(kPowerPressed | kOverPower);
    } else if (radioFlags & kHandlePressed) {
        // Released elsewhere, the press stays pending until a release over the handle.
        if (radioFlags & kOverHandle) {
            if (radioFlags & kSlidOut) SlideIn();
            else SlideOut();
        }
    } else if (!(radioFlags & kRadioOff)) {
        HudCarousel::TouchUp();
        return;
    }
    HudElement::TouchUp();
}

// The touch area becomes the handle's box moved left by the panel width, where the handle stands
// once the slide ends: with a width of 300, a handle at 310 to 340 is touched at 10 to 40.
void RadioSelector::SlideOut() {
    radioFlags = (radioFlags | kSlidingOut) & ~(kSlidingIn | kHandlePressed | kOverHandle);
    const float w = float(OnWidth());
    SetRect(handleRect.left - w, handleRect.top, handleRect.right - w, handleRect.bottom);
    slideProgress = 0.0;
}

void RadioSelector::SlideIn() {
    // The slid-out state ends at once, so that the update moves the panel back.
    radioFlags = (radioFlags | kSlidingIn) & ~(kSlidingOut | kSlidOut | kHandlePressed | kOverHandle);
    rect = panelRect;
    slideProgress = 0.0;
}

// Sets the current and the shown option together and tunes nothing; only the display changes.
void RadioSelector::SetStation(int32_t index) {
    const int32_t icon = StationIcon(index == -1 ? HudRadioCurrentStation() : index);
    currentOption = shownOption = icon;
}

// Unlike a press on the power button, this changes only the switch bit and the panel frame and
// does not call the sound manager.
void RadioSelector::TakePreference() {
    if (radioPreferredOn) {
        radioFlags &= ~kRadioOff;
        frame = onFrame;
    } else {
        radioFlags |= kRadioOff;
        frame = offFrame;
    }
}

void RadioSelector::Update(double elapsedMs) {
    if (!IsVisible() || (radioFlags & kSlidOut)) return;
    if (!(radioFlags & (kSlidingOut | kSlidingIn))) {
        HudCarousel::Update(elapsedMs);
        return;
    }
    slideProgress += slideSpeed * elapsedMs;
    const double w = OnWidth();
    if (slideProgress < slideEnd) {
        // With a width of 300, progress 50 gives -75 when sliding out and -225 when sliding in.
        panelOffset = (radioFlags & kSlidingOut) ? -int32_t(slideProgress / 200.0 * w)
                                                 : -int32_t(w * (1.0 - slideProgress / 200.0));
        return;
    }
    // Progress can overshoot the end within one frame, so the last step sets the offset outright.
    // From then on kSlidOut keeps Update from doing anything until SlideIn clears it.
    if (radioFlags & kSlidingOut) {
        radioFlags |= kSlidOut;
        panelOffset = -int32_t(w);
    } else {
        panelOffset = 0;
    }
    radioFlags &= ~(kSlidingOut | kSlidingIn);
}

void RadioSelector::DrawShifted(int32_t f, bool clipToWindow) {
    if (f < 0) return;
    const HudRect box = FrameBox(f);
    float left = panelRect.left;
    float right = box.right + float(panelOffset);
    float top = box.top, bottom = box.bottom;
    if (clipToWindow) {
        // The icon window travels with the panel, so its sides are shifted by the offset too; the
        // slide is horizontal, so top and bottom are not.
        left = std::max(left, window[0] + float(panelOffset));
        right = std::min(right, window[2] + float(panelOffset));
        top = std::max(top, window[1]);
        bottom = std::min(bottom, window[3]);
    }
    const float at = box.left + float(panelOffset);
    // The clip is measured from the frame's own corner. With panel and frame both at 10 to 310 and
    // an offset of -75, the frame starts at -65, so 75 is cut and a width of 225 stays.
    const int32_t cut = int32_t(std::max(0.0f, left - at));
    const int32_t width = int32_t(std::max(0.0f, right - at - float(cut)));
    sheet->setClip(cut, int32_t(top - box.top), width, int32_t(std::max(0.0f, bottom - top)));
    sheet->drawFrame(f, panelOffset, 0, 0);
    sheet->clearClip();
}

void RadioSelector::Draw() {
    if (!IsVisible() || !sheet) return;
    // DrawStrip is given no panel offset, so it serves only at rest with the radio on. Otherwise
    // the panel is drawn here, with the current icon alone, or with no icon when the radio is off.
    if ((radioFlags & kRadioOff) || !IsAtRest()) {
        ApplyColour();
        DrawShifted(frame, false);
        if (!(radioFlags & kRadioOff)) DrawShifted(currentOption, true);
    } else {
        DrawStrip();
    }
    DrawShifted((radioFlags & kRadioOff) ? powerOffFrame : powerOnFrame, false);
    const int32_t handle = (radioFlags & kHandlePressed) ? handlePressedFrame : handleFrame;
    // The handle skips the cut at the panel's left edge, since it has to stay visible and
    // touchable after the rest has slid away.
    sheet->drawFrame(handle, panelOffset, 0, 0);
    ClearColour();
}
