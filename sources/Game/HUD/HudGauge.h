#pragma once
// The HUD's gauges and status bars: the gauge base (a background frame, a fill frame clipped to
// the value, an optional cap, and a blink), the health, armour, shield and vehicle health bars,
// the throw timer, the scripts' gauge, the wanted-level stars and the four directional hit
// indicators. Each bar reads its value from the player in its own update. Game thread only.
#include "Game/HUD/Elements/HudElement.h"

#include <cstdint>

class HudGauge : public HudElement {
public:
    // Frames: background, fill, cap (-1 none) and the frame whose box bounds the fill (-1 none).
    HudGauge(Flipsheet* sheet, int32_t background, int32_t fill, int32_t cap, int32_t clip);

    // Blinks the fill with a half cycle of period ms for length ms (-1 for ever); period 0 stops.
    void StartBlink(int32_t period, int32_t length);
    void StopBlink() { blinking = 0; }
    // A fill ratio times the clip frame's width long that keeps its right end at the clip
    // frame's right edge (maxima raised above their start).
    void SetRatio(float ratio);
    // The fill clip's width falls to (1 - ratio) of the fill.
    void SetMarker(float ratio);
    // The scripts' view of the gauge: the share of the bar still shown (0..1; a NaN, a gauge
    // with equal limits, shows as empty). Kept as given, and the marker set from it.
    void SetRemaining(float fraction);
    float GetRemaining() const { return remaining_; }

    void Update(double elapsedMs) override;
    void Draw() override;

    // The clip in force for the fill (x, y, width, height; -1 its own size).
    int32_t fillWidth = 0;
    int32_t fillHeight = 0;
    int32_t backgroundClip[4] = {0, 0, -1, -1};
    int32_t fillClip[4] = {0, 0, -1, -1};
    int32_t offsetX = 0;
    double blinkTime = 0.0;
    uint8_t blinkOff = 0;
    uint8_t blinking = 0;
    int32_t blinkPeriod = 250;
    int32_t blinkLength = 0;
    uint32_t blinkStart = 0;
    int32_t fillFrame;
    int32_t capFrame;
    int32_t clipFrame;
    HudRect clipRect;

protected:
    // The blink step of every update.
    void BlinkStep(double elapsedMs);
    // The filled length f of value ÷ maximum (0 for a maximum of 0 or less, kept to the fill):
    // the fill clip shows the right-hand f pixels.
    void SetFill(int64_t value, int64_t maximum);
    // The draw position (the external display's scale and offset).
    void DrawPosition(int32_t& x, int32_t& y) const;
    // The first module's x, y and width, height of a frame (zeros when it has none).
    bool FirstModule(int32_t frame, int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;

private:
    float remaining_ = 1.0f;
};

class HudHealthBar : public HudGauge {
public:
    explicit HudHealthBar(Flipsheet* sheet) : HudGauge(sheet, 41, 43, 44, 42) {}
    void Update(double elapsedMs) override;
    void TouchDown(int32_t touch) override;
};

class HudArmourBar : public HudGauge {
public:
    explicit HudArmourBar(Flipsheet* sheet) : HudGauge(sheet, 45, 46, 48, 47) {}
    void Update(double elapsedMs) override;
    // The bar shows and hides itself from the armour.
    void Show() override {}
    void TouchDown(int32_t touch) override;
};

class HudShieldBar : public HudGauge {
public:
    explicit HudShieldBar(Flipsheet* sheet) : HudGauge(sheet, 230, 231, 233, 232) {}
    void Update(double elapsedMs) override;
    void TouchDown(int32_t touch) override;
};

class HudVehicleHealthBar : public HudGauge {
public:
    explicit HudVehicleHealthBar(Flipsheet* sheet) : HudGauge(sheet, 121, 122, 123, -1) {}
    void Update(double elapsedMs) override;
    void Draw() override;
};

class HudThrowTimer : public HudGauge {
public:
    explicit HudThrowTimer(Flipsheet* sheet);
    void Update(double elapsedMs) override;
    // Layouts cannot show it: it shows itself while a throw runs.
    void Show() override {}
    float progress = 0.0f;
};

class HudScriptGauge : public HudGauge {
public:
    explicit HudScriptGauge(Flipsheet* sheet) : HudGauge(sheet, 155, 156, 158, -1) {}
    void Draw() override;
    // The bar drawn: the first or second alternative or the default.
    void UseBar(int32_t style) { barFrame = style == 1 ? altBarFrame1 : style == 2 ? altBarFrame2 : defaultBarFrame; }
    int32_t altBarFrame1 = 118;
    int32_t altBarFrame2 = 178;
    int32_t defaultBarFrame = 156;
    int32_t barFrame = 156;
};

class HudWantedStars : public HudElement {
public:
    explicit HudWantedStars(Flipsheet* sheet);
    // Takes the level and the bright share the wanted-level manager wrote.
    void Update(double elapsedMs) override;
    void Draw() override;
    int32_t brightFrame = 50;
    int32_t level = 0;
    int32_t starWidth = 0;
    float brightFraction = 100.0f;
};

class HudDamageIndicator : public HudElement {
public:
    explicit HudDamageIndicator(Flipsheet* sheet) : HudElement(sheet, 201, true) {}
    void Update(double elapsedMs) override;
    void Draw() override;
    // A hit from direction 0..3 (the screen's left, right, top and bottom edges) shows its
    // frame at the given strength (alpha, 1..255); a weaker hit does not dim a stronger one
    // still fading.
    void Hit(int32_t which, int32_t strength = 255);
    int32_t intensity[4] = {0, 0, 0, 0};
    int32_t frames[4] = {201, 202, 203, 204};
};

// The HUD's script gauge back to its start: hidden, the default style, a full bar.
void ResetScriptGauge();
