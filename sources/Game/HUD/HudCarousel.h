#pragma once
// Option carousels: one option icon (a weapon, a power, a radio station) in a window, changed by
// swiping the icon strip or tapping the halves, confirmed by a tap in the centre zone; on release
// the strip slides back into place. The subclasses give the option order and turn the gestures
// into the game's button events. Game thread only.
#include "Game/HUD/Elements/HudElement.h"

#include <cstdint>

class HudCarousel : public HudElement {
public:
    // Gesture types and release kinds.
    enum Gesture : int32_t { kPress = 0, kDrag = 1, kRelease = 2 };
    enum Kind : int32_t { kNothing = -1, kSwiped = 0, kTapNext = 1, kTapPrevious = 2, kTapCentre = 3 };

    HudCarousel(Flipsheet* sheet, int32_t baseFrame, int32_t firstOption, int32_t centreFrame, int32_t windowFrame);

    // The option after or before the given one (its icon frame), -1 when none.
    virtual int32_t NextOption(int32_t option) = 0;
    virtual int32_t PreviousOption(int32_t option) = 0;
    virtual void OnGesture(int32_t type, int32_t kind) = 0;

    bool IsVisible() const override;
    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    // The slide animation.
    void Update(double elapsedMs) override;
    void Draw() override;

    int32_t currentOption;
    int32_t shownOption;
    int32_t otherOption;
    double slide = 0.0;
    double otherSlide = 0.0;
    double dragBase = 0.0;
    int32_t iconWidth = 0;
    int32_t blend = 0;
    uint8_t animating = 0;
    uint8_t tapRight = 0;
    uint8_t tapCentre = 0;
    int32_t centreFrame;
    double returnTime = 100.0;
    double returnSpeed = 0.0;
    float window[4] = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    // The width of an option's icon (0 for none).
    int32_t IconWidth(int32_t option) const;
    // The carousel's own draw (base frame and the icons), leaving the colour set for what the
    // subclasses add; they clear it.
    void DrawStrip();
    void DrawIcon(int32_t option, double offset, int32_t alphaValue, bool clipped);
    // The touch's start position (the drag's reference).
    int32_t startX_ = 0;
};

// Weapon kinds 1..43 and their icon frames.
int32_t WeaponIconOfKind(int32_t kind);
int32_t WeaponKindOfIcon(int32_t frame);
// Power indices 0..3 and their icon frames.
int32_t PowerIconOfIndex(int32_t index);
int32_t PowerIndexOfIcon(int32_t frame);

class HudWeaponSelector : public HudCarousel {
public:
    explicit HudWeaponSelector(Flipsheet* sheet);
    int32_t NextOption(int32_t option) override;
    int32_t PreviousOption(int32_t option) override;
    void OnGesture(int32_t type, int32_t kind) override;
    bool IsVisible() const override;
    void Draw() override;
    // The weapon shown: its kind (-1 none) and whether one is set.
    void SetWeapon(int32_t kind);
    void ReselectWeapon();

    int32_t weapon = -1;
    int32_t counterX = 0, counterY = 0;

private:
    void Post(int32_t phase, int32_t code, int32_t value);
};

class HudPowerSelector : public HudCarousel {
public:
    explicit HudPowerSelector(Flipsheet* sheet);
    int32_t NextOption(int32_t option) override;
    int32_t PreviousOption(int32_t option) override;
    void OnGesture(int32_t type, int32_t kind) override;
    bool IsVisible() const override;
    void Draw() override;
    void SetPower(int32_t index);

    int32_t counterX = 0, counterY = 0;

private:
    void Post(int32_t phase, int32_t code, int32_t value);
};

// The selectors' sound: "sfx_menu_minus_plus" once, with the one-shot switch on for the call.
void PlayCarouselSound();
