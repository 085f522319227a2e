#pragma once
// The radio selector: a carousel of the in-car radio's station icons, with a power button that
// switches the radio on and off and a handle that slides the panel out of the way and back.
// Game thread only.
#include "Game/HUD/HudCarousel.h"

#include <cstdint>
#include <string>

// Whether the player last switched the radio on (1 at start). The power button, the controls'
// radio button and the scripts write it; vehicles start their radio only while it is 1.
extern uint8_t radioPreferredOn;

// The in-car radio's stations as the selector sees them, from the sound manager's station table:
// their count, their names (-1 the current station), the current station, and a change of station
// with the tuning jingle.
int32_t HudRadioStationCount();
std::string HudRadioStationName(int32_t index);
int32_t HudRadioCurrentStation();
void HudRadioSetStation(int32_t station, bool jingle);

class RadioSelector : public HudCarousel {
public:
    enum RadioFlags : int32_t {
        kRadioOff = 0x1,
        kPowerPressed = 0x4,
        kOverPower = 0x8,
        kHandlePressed = 0x10,
        kOverHandle = 0x20,
        kSlidingOut = 0x40,
        kSlidingIn = 0x80,
        kSlidOut = 0x100,
    };

    explicit RadioSelector(Flipsheet* sheet);

    // The icon of a station (the first frame of the sheet animation of its name; -1 none).
    int32_t StationIcon(int32_t station) const;
    // The station whose icon this is (the last match), -1 none.
    int32_t StationOfIcon(int32_t icon) const;

    int32_t NextOption(int32_t option) override;
    int32_t PreviousOption(int32_t option) override;
    void OnGesture(int32_t type, int32_t kind) override;
    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    void Update(double elapsedMs) override;
    void Draw() override;

    // Slides the panel out or in as a release on the handle does, whatever its state.
    void SlideOut();
    void SlideIn();
    // Shows station index's icon (-1 the current station).
    void SetStation(int32_t index);
    // The radio switch from the player's preference (a vehicle entered).
    void TakePreference();
    bool IsRadioOff() const { return radioFlags & kRadioOff; }
    bool IsAtRest() const { return !(radioFlags & (kSlidingOut | kSlidingIn | kSlidOut)); }

    int32_t radioFlags = 0;
    int32_t onFrame = 159;
    int32_t offFrame = 160;
    int32_t powerOnFrame = 161;
    int32_t powerOffFrame = 162;
    int32_t handlePressedFrame = 164;
    int32_t handleFrame = 163;
    int32_t windowFrame = 165;
    HudRect powerRect;
    HudRect handleRect;
    HudRect panelRect;
    double slideProgress = 0.0;
    double slideSpeed = 0.0;
    double slideEnd = 200.0;
    int32_t panelOffset = 0;
    int32_t powerOffset = 0;

private:
    // A frame shifted by the panel offset with nothing left of the panel's left edge.
    void DrawShifted(int32_t f, bool clipToWindow);
    int32_t OnWidth() const;
};
