/*
 * Turns touches into a sliding strip of two icons, the option shown and the neighbour moving in,
 * and posts the gestures as button events. Options are icon frames, which the tables translate to
 * weapon kinds and power indices. TouchDown sets slide; Update works out the second icon, its
 * place and the blend from it; the drawing only reads them. SetWeapon and SetPower write
 * currentOption, while a swipe changes shownOption alone, and the end of the slide back copies
 * currentOption over it. The virtual IsVisible gates touches and drawing alike.
 */
#include "Game/HUD/HudCarousel.h"

#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/GameInputEvent.h"
#include "Core/TouchTracker.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudShared.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/Audio/SoundManager.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by kind - 1; -1 means no icon. Some kinds share an icon, so the way back is not exact:
// kinds 10 and 12 both give 134, and 134 reads back as 10.
constexpr int32_t kWeaponIcons[43] = {125, 182, 137, 136, -1,  145, 146, 126, 133, 134, 135, 134, 135, 127, 132,
                                      127, 132, 149, 131, 143, 142, 128, 128, 138, 144, 130, 147, 184, 185, 139,
                                      141, 183, 129, 129, 140, 187, 188, 189, 190, 191, 192, 193, 186};
// Icon frames 125..192: the weapon kind each stands for.
constexpr int32_t kIconWeapons[68] = {
    1,  8,  14, 22, 33, 26, 19, 15, 9,  10, 11, 4,  3,  24, 30, 35, 31, 21, 20, 25, 6,  7,  27,
    -1, 18, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2,  32, 28, 29, 43, 36, 37, 38, 39, 40, 41};
// The frames do not follow the index order (index 1 is 228, index 3 is 227). PowerIndexOfIcon
// spells out the inverse, so change both together.
constexpr int32_t kPowerIcons[4] = {226, 228, 229, 227};

bool CinematicPlaying() {
    // Without a script manager no cinematic counts as playing.
    ScriptManager* scripts = ScriptManager::GetInstance();
    return scripts && scripts->IsCinematicPlaying();
}

void PostButton(int32_t phase, int32_t code, int32_t value) {
    GameInputEvent event(kGameEventButton, phase, code, value, nullptr);
    GetEventDispatcher()->Dispatch(&event);
}

// Character spacing of the counters: wider apart on small screens.
int32_t CounterSpacing() {
    // DrawLeftwards adds this to each glyph's width, so 1 leaves a pixel between digits and -2
    // lets them overlap by two.
    int32_t w = 0, h = 0;
    Application::GetRenderTargetSize(w, h);
    return w < 800 ? 1 : -2;
}

} // namespace

int32_t WeaponIconOfKind(int32_t kind) {
    return kind >= 1 && kind <= 43 ? kWeaponIcons[kind - 1] : -1;
}

int32_t WeaponKindOfIcon(int32_t frame) {
    return frame >= 125 && frame <= 192 ? kIconWeapons[frame - 125] : -1;
}

int32_t PowerIconOfIndex(int32_t index) {
    return index >= 0 && index <= 3 ? kPowerIcons[index] : -1;
}

int32_t PowerIndexOfIcon(int32_t frame) {
    switch (frame) {
    case 226: return 0;
    case 227: return 3;
    case 228: return 1;
    case 229: return 2;
    default: return -1;
    }
}

void PlayCarouselSound() {
    SoundManager* sound = SoundManager::GetInstance();
    // The switch is a field of the shared manager, so it has to be lowered again or it would still
    // be on for later sounds.
    sound->oneShot = true;
    sound->playEx(nullptr, "sfx_menu_minus_plus", nullptr, false, 0.0f);
    sound->oneShot = false;
}

// --- the carousel --------------------------------------------------------------------------------

HudCarousel::HudCarousel(Flipsheet* sheet, int32_t baseFrame, int32_t firstOption, int32_t centreFrame,
                         int32_t windowFrame)
    : HudElement(sheet, baseFrame, true), currentOption(firstOption), shownOption(firstOption),
      otherOption(firstOption), centreFrame(centreFrame) {
    const HudRect w = FrameBox(windowFrame);
    window[0] = w.left;
    window[1] = w.top;
    window[2] = w.right;
    window[3] = w.bottom;
}

bool HudCarousel::IsVisible() const {
    return HudElement::IsVisible() && !CinematicPlaying();
}

int32_t HudCarousel::IconWidth(int32_t option) const {
    if (option < 0) return 0;
    const HudRect box = FrameBox(option);
    return int32_t(box.right - box.left);
}

void HudCarousel::TouchDown(int32_t touch) {
    if (!IsVisible() || IsTouchDisabled()) return;
    TouchTracker* touches = GetTouchTracker();
    const TouchPoint* now = touches ? touches->GetPosition(touch) : nullptr;
    const TouchPoint* start = touches ? touches->GetStartPosition(touch) : nullptr;
    // The first call of a touch is the press; calls while the element is still pressed are the
    // drag.
    if (IsPressed()) {
        OnGesture(kDrag, kNothing);
        // The slide is measured from the touch's start, not from the last call, so dragBase must
        // carry any shift Update made. Start 300, now 330: slide is 30, or -20 once dragBase is
        // -50.
        if (now && start) slide = dragBase + double(now->x - start->x);
    } else {
        animating = 0;
        shownOption = currentOption;
        const float x = now ? float(now->x) : 0.0f;
        const HudRect r = GetRect();
        // The tap zone is settled at the press and only read in TouchUp, where the centre wins
        // over the halves. The zones compare x alone, and a missing position counts as x 0.
        tapRight = x > (r.left + r.right) * 0.5f ? 1 : 0;
        const HudRect centre = centreFrame != -1 ? FrameBox(centreFrame) : HudRect();
        tapCentre = centreFrame != -1 && x > centre.left && x < centre.right ? 1 : 0;
        OnGesture(kPress, kNothing);
    }
    flags |= kPressed;
}

void HudCarousel::TouchUp() {
    if (!IsVisible() || IsTouchDisabled() || !IsPressed()) return;
    // These differ once Update has swapped the icons during the drag, that is, when the neighbour
    // came at least half way. A shorter drag falls to the next branch and reports kNothing.
    if (currentOption != shownOption) {
        OnGesture(kRelease, kSwiped);
    } else if (slide != 0.0) {
        OnGesture(kRelease, kNothing);
    } else {
        otherOption = shownOption;
        otherSlide = 0.0;
        if (tapCentre) {
            OnGesture(kRelease, kTapCentre);
            // The weapon and power selectors ignore kTapCentre, so their event for a centre tap (9
            // or 10) comes from this second call. It is left out when the first call already
            // changed the option.
            if (currentOption == shownOption) OnGesture(kRelease, kNothing);
        } else if (tapRight) {
            slide = IconWidth(NextOption(shownOption));
            OnGesture(kRelease, kTapNext);
        } else {
            slide = -IconWidth(PreviousOption(shownOption));
            OnGesture(kRelease, kTapPrevious);
        }
    }
    if (shownOption != otherOption) animating = 1;
    // The speed depends on the distance, so the way back takes returnTime whatever the slide: -20
    // pixels in 100 ms gives 0.2 pixels per ms.
    returnSpeed = -slide / returnTime;
    HudElement::TouchUp();
}

void HudCarousel::Update(double elapsedMs) {
    if (animating) {
        // Reached one update after the slide came to 0. If the game did not take over a swiped
        // option, the old icon comes back here.
        if (slide == 0.0) {
            animating = 0;
            shownOption = currentOption;
            slide = dragBase = 0.0;
            return;
        }
        double next = slide + returnSpeed * elapsedMs;
        // Not past the rest position.
        if ((slide > 0.0 && next < 0.0) || (slide < 0.0 && next > 0.0) || returnSpeed == 0.0) next = 0.0;
        // Both icons move by the same step, which keeps their distance.
        otherSlide += next - slide;
        slide = next;
        blend = iconWidth > 0 ? int32_t(std::fabs(slide) / iconWidth * 255.0) : 0;
        return;
    }
    // With a single option the neighbour is the option itself, and an option of -1 yields -1
    // again; in both cases the strip stays put.
    if (NextOption(shownOption) == shownOption) slide = 0.0;
    if (slide == 0.0) return;
    const int32_t direction = slide > 0.0 ? -1 : 1;
    otherOption = slide > 0.0 ? PreviousOption(shownOption) : NextOption(shownOption);
    iconWidth = (IconWidth(shownOption) + IconWidth(otherOption)) / 2;
    otherSlide = double(direction * iconWidth);
    // Two icons without width would make the division below one by zero.
    if (otherSlide == 0.0) {
        slide = 0.0;
        return;
    }
    const double h = slide / -otherSlide;
    // Past half way the icons trade roles. With iconWidth 50 and slide 30, h is 0.6: slide becomes
    // -20 and the former icon ends up at -20 + 50 = 30, where it was, so nothing jumps. dragBase
    // takes the same -50, or the next drag call would undo the swap. One update moves on by one
    // option at most.
    if (h >= 0.5) {
        std::swap(shownOption, otherOption);
        slide += otherSlide;
        dragBase += otherSlide;
        otherSlide = -otherSlide;
    }
    blend = int32_t(std::clamp(h, 0.0, 1.0) * 255.0);
    otherSlide = slide + otherSlide;
}

void HudCarousel::DrawIcon(int32_t option, double offset, int32_t alphaValue, bool clipped) {
    if (option < 0) return;
    const int32_t dx = int32_t(std::lround(offset));
    quarra::color corners[4];
    // The blend is scaled by the element's own alpha: 102 with alpha 100 gives 40. The clamp also
    // covers a blend above 255, which a slide longer than iconWidth produces.
    const int32_t a = std::clamp(alphaValue, 0, 255) * std::clamp(alpha, 0, 255) / 255;
    // The current colours are static, shared by all sheets, so the previous ones are put back
    // after the icon.
    const quarra::color* before = Flipsheet::GetCurrentColours();
    for (quarra::color& c : corners) c = quarra::color(255, 255, 255, uint8_t(a));
    Flipsheet::SetCurrentColours(corners);
    if (clipped) {
        // The window in the module's own coordinates (a one-module icon).
        const HudRect box = FrameBox(option);
        // Subtracting dx keeps the window still while the icon moves. Icon left 100, window left
        // 90, dx 20: the clip starts at -30 from an icon now drawn at 120.
        sheet->setClip(int32_t(window[0] - box.left) - dx, int32_t(window[1] - box.top), int32_t(window[2] - window[0]),
                       int32_t(window[3] - window[1]));
    }
    sheet->drawFrame(option, dx, 0, 0);
    sheet->clearClip();
    Flipsheet::SetCurrentColours(before);
}

void HudCarousel::DrawStrip() {
    ApplyColour();
    sheet->drawFrame(frame, drawX, drawY, 0);
    if (slide == 0.0) {
        if (shownOption >= 0) sheet->drawFrame(shownOption, 0, 0, 0);
    } else {
        DrawIcon(shownOption, slide, 255 - blend, true);
        DrawIcon(otherOption, otherSlide, blend, true);
    }
}

void HudCarousel::Draw() {
    if (!IsVisible() || !sheet) return;
    DrawStrip();
    ClearColour();
}

// --- the weapon selector -------------------------------------------------------------------------

HudWeaponSelector::HudWeaponSelector(Flipsheet* sheet) : HudCarousel(sheet, 5, 125, 7, 6) {
    fadeDelay = 2000;
    fadeLength = 1000;
    minAlpha = 100;
    // The frame's left edge is where the counter ends, since DrawLeftwards works towards smaller
    // x.
    const HudRect counter = FrameBox(207);
    counterX = int32_t(counter.left);
    counterY = int32_t(counter.top);
}

bool HudWeaponSelector::IsVisible() const {
    const HudPlayerView player = GetHudPlayerView();
    return player.exists && player.mayUseWeapons && HudCarousel::IsVisible();
}

int32_t HudWeaponSelector::NextOption(int32_t option) {
    const int32_t kind = WeaponKindOfIcon(option);
    // An icon without a kind has no neighbour; IconWidth counts the -1 as width 0 and DrawIcon
    // skips it.
    if (kind < 1 || kind > 43) return -1;
    return WeaponIconOfKind(HudCycleWeaponKind(kind, 1));
}

int32_t HudWeaponSelector::PreviousOption(int32_t option) {
    const int32_t kind = WeaponKindOfIcon(option);
    if (kind < 1 || kind > 43) return -1;
    return WeaponIconOfKind(HudCycleWeaponKind(kind, -1));
}

void HudWeaponSelector::Post(int32_t phase, int32_t code, int32_t value) {
    PostButton(phase, code, value);
}

void HudWeaponSelector::OnGesture(int32_t type, int32_t kind) {
    if (type == kPress) return Post(0, 7, -1);
    if (type == kDrag) return Post(1, 7, -1);
    // Only a swipe names the weapon, taken from the icon now shown; a tap just asks for a step.
    // kNothing returns before the sound, as no option was changed.
    switch (kind) {
    case kSwiped: Post(2, 7, WeaponKindOfIcon(shownOption)); break;
    case kTapNext: Post(2, 11, -1); break;
    case kTapPrevious: Post(2, 13, -1); break;
    case kNothing: Post(2, 9, -1); return;
    default: return;
    }
    PlayCarouselSound();
}

void HudWeaponSelector::SetWeapon(int32_t kind) {
    if (kind == weapon) return;
    weapon = kind;
    // -1 keeps the last icon, but Draw then leaves the counter out.
    if (kind < 0) return;
    currentOption = WeaponIconOfKind(kind);
    // With the strip at rest the next Update finds slide 0 and copies currentOption to
    // shownOption. Without the flag it would return early and the old icon would stay.
    animating = 1;
}

void HudWeaponSelector::ReselectWeapon() {
    // The same event a swipe ends with, but for the set option and without the sound.
    Post(2, 7, WeaponKindOfIcon(currentOption));
}

// The number drawn leftwards from x (its last digit first); the pen where it ended.
static int32_t DrawLeftwards(Flipsheet& sheet, int32_t value, int32_t x, int32_t y, int32_t spacing) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", int(value));
    int32_t pen = x;
    for (int i = length - 1; i >= 0; --i) {
        // A glyph's frame is its character code plus 4, so '0' is 52 and '9' is 61.
        const int32_t f = int32_t(static_cast<unsigned char>(text[i])) + 4;
        const Flipsheet::Frame* record = sheet.getFrame(f);
        const Flipsheet::FrameModule* entry =
            record && record->moduleCount > 0 ? sheet.getFrameModule(record->firstModule) : nullptr;
        const Flipsheet::Module* m = entry ? sheet.getModule(entry->index) : nullptr;
        const int32_t width = m ? m->width : 0;
        // The pen moves before drawing, so it is the glyph's left edge. "45" from x 200 with
        // digits 10 wide and spacing -2: '5' at 192, '4' at 184, and 184 is returned.
        pen -= width + spacing;
        sheet.drawFrame(f, pen, y, 0);
    }
    return pen;
}

void HudWeaponSelector::Draw() {
    if (!IsVisible() || !sheet) return;
    DrawStrip();
    const HudPlayerView player = GetHudPlayerView();
    // The strip has already set the colour, so this early way out must clear it too.
    if (slide != 0.0 || weapon < 0 || player.unlimitedAmmo || player.ammoType < 0 || player.ammoType == 15 ||
        player.excludedFromArsenal) {
        ClearColour();
        return;
    }
    const int32_t spacing = CounterSpacing();
    // The total includes the clip. With 45 in all and 12 in the clip it reads 12, separator, 33,
    // and the 33 is drawn first because the pen runs right to left.
    int32_t pen = DrawLeftwards(*sheet, std::max(0, player.ammoTotal - player.clipRounds), counterX, counterY, spacing);
    const HudRect separator = FrameBox(51);
    pen -= int32_t(separator.right - separator.left) + spacing;
    sheet->drawFrame(51, pen, counterY, 0);
    DrawLeftwards(*sheet, player.clipRounds, pen, counterY, spacing);
    ClearColour();
}

// --- the power selector --------------------------------------------------------------------------

HudPowerSelector::HudPowerSelector(Flipsheet* sheet) : HudCarousel(sheet, 222, 226, 224, 223) {
    minAlpha = 100;
    fadeDelay = 2000;
    fadeLength = 1000;
    const HudRect counter = FrameBox(225);
    counterX = int32_t(counter.left);
    counterY = int32_t(counter.top);
}

bool HudPowerSelector::IsVisible() const {
    const HudPlayerView player = GetHudPlayerView();
    return player.exists && !player.driving && HudCarousel::IsVisible();
}

int32_t HudPowerSelector::NextOption(int32_t option) {
    const int32_t power = PowerIndexOfIcon(option);
    if (power < 0) return -1;
    return PowerIconOfIndex(HudCyclePower(power, 1));
}

int32_t HudPowerSelector::PreviousOption(int32_t option) {
    const int32_t power = PowerIndexOfIcon(option);
    if (power < 0) return -1;
    return PowerIconOfIndex(HudCyclePower(power, -1));
}

void HudPowerSelector::Post(int32_t phase, int32_t code, int32_t value) {
    PostButton(phase, code, value);
}

void HudPowerSelector::OnGesture(int32_t type, int32_t kind) {
    if (type == kPress) return Post(0, 8, -1);
    if (type == kDrag) return Post(1, 8, -1);
    // The same pattern as the weapon selector's, with each code one higher and a power index as
    // the swipe's value.
    switch (kind) {
    case kSwiped: Post(2, 8, PowerIndexOfIcon(shownOption)); break;
    case kTapNext: Post(2, 12, -1); break;
    case kTapPrevious: Post(2, 14, -1); break;
    case kNothing: Post(2, 10, -1); return;
    default: return;
    }
    PlayCarouselSound();
}

void HudPowerSelector::SetPower(int32_t index) {
    currentOption = PowerIconOfIndex(index);
}

void HudPowerSelector::Draw() {
    if (!IsVisible() || !sheet) return;
    DrawStrip();
    // The count shows only at rest, and before ClearColour, so that it has the strip's colour.
    if (slide == 0.0) DrawLeftwards(*sheet, GetHudPlayerView().powerCount, counterX, counterY, CounterSpacing());
    ClearColour();
}
