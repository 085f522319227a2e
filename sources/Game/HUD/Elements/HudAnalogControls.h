#pragma once
// The HUD's analog controls: the movement stick, the steering wheel and the one-axis slide
// controls. Each measures the finger that lies on it against where that finger landed (or
// against the knob's centre), draws its knob or turns its frame to match, and posts an input
// event every frame it is displaced and one more when the finger lifts. Game thread only.
#include "Game/HUD/Elements/HudElement.h"

#include <cstdint>

// Event types of the analog controls (direction and magnitude in the phase and code fields; a
// float field carries the float's bits, read back with AnalogEventFloat).
struct AnalogEvent {
    enum : int32_t {
        kStickMoved = 7,
        kStickReleased = 8,
        kHorizontalMoved = 9,
        kHorizontalReleased = 10,
        kVerticalMoved = 11,
        kVerticalReleased = 12,
        kWheelTurned = 14,
        kWheelReleased = 15,
    };
};

class GameInputEvent;

// The float an analog event carries in a 32-bit field.
float AnalogEventFloat(int32_t field);
int32_t AnalogEventField(float value);

// The steering sensitivity of the controls options (multiplies the wheel's and the horizontal
// slide control's magnitude, which is then capped at 1); 1 at start.
float GetSteeringSensitivity();
void SetSteeringSensitivity(float sensitivity);

class HudStick : public HudElement {
public:
    enum Mode : int32_t { kHorizontal = 0, kVertical = 1, kTwoAxes = 2 };

    HudStick(Flipsheet* sheet, int32_t baseFrame, int32_t knobFrame, bool fades);

    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    void Release() override;
    void Draw() override;

    int32_t radius = 0;
    float angle = 0.0f;
    uint8_t rightward = 0;
    uint8_t upward = 0;
    float magnitude = 0.0f;
    float knobX = 0.0f;
    float knobY = 0.0f;
    float knobHalfWidth = 0.0f;
    float knobHalfHeight = 0.0f;
    int32_t mode = kTwoAxes;
    int32_t knobFrame = 1;
};

class HudSteeringWheel : public HudElement {
public:
    static constexpr int32_t kFullTurnPixels = 70;

    HudSteeringWheel(Flipsheet* sheet, int32_t frame, bool fades);

    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    void Draw() override;

    uint8_t rightTurn = 0;
    float amount = 0.0f;
    int32_t fullTurn = kFullTurnPixels;
};

class HudSlideControl : public HudElement {
public:
    enum Orientation : int32_t { kHorizontal = 0, kVertical = 1 };

    HudSlideControl(Flipsheet* sheet, int32_t baseFrame, int32_t knobFrame, int32_t orientation, bool fades);

    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    void Draw() override;

    int32_t leftRange = 0;
    int32_t rightRange = 0;
    int32_t upRange = 0;
    int32_t downRange = 0;
    int32_t orientation = kHorizontal;
    float magnitude = 0.0f;
    int32_t knobX = 0;
    int32_t knobY = 0;
    int32_t knobCentreX = 0;
    int32_t knobCentreY = 0;
    uint8_t upward = 0;
    uint8_t rightward = 0;
    uint8_t relative = 1;
    int32_t knobFrame = -1;
};
