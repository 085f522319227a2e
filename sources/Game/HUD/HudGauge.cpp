#include "Game/HUD/HudGauge.h"

#include "Core/Application.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"
#include "Game/HUD/HudWantedLevel.h"
#include "Game/Scripts/ScriptManager.h"

#include <algorithm>
#include <cmath>

namespace {

// The external display's scales and offset; 1 and 0 on the main screen.
void ExternalPlacement(float& sx, float& sy, int32_t& ox, int32_t& oy) {
    sx = sy = 1.0f;
    ox = oy = 0;
    if (!Application::HasSecondScreen()) return;
    CHudManager* hud = CHudManager::GetInstance();
    sx = hud->drawScaleX;
    sy = hud->drawScaleY;
    Application::GetSecondScreenMargins(ox, oy);
}

bool CinematicPlaying() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    return scripts && scripts->IsCinematicPlaying();
}

} // namespace

// --- the gauge base -------------------------------------------------------------------------------

HudGauge::HudGauge(Flipsheet* sheet, int32_t background, int32_t fill, int32_t cap, int32_t clip)
    : HudElement(sheet, background, true), fillFrame(fill), capFrame(cap), clipFrame(clip) {
    fadeDelay = 6000;
    fadeLength = 1000;
    minAlpha = 0;
    int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    FirstModule(fill, fx, fy, fw, fh);
    fillHeight = fh;
    if (clip >= 0) {
        clipRect = FrameBox(clip);
        offsetX = int32_t(clipRect.left) - fx;
        fillWidth = fw - offsetX;
        fillClip[2] = fillWidth;
    } else {
        fillWidth = fw;
    }
}

bool HudGauge::FirstModule(int32_t f, int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    const Flipsheet::Frame* record = sheet && f >= 0 ? sheet->getFrame(f) : nullptr;
    const Flipsheet::FrameModule* entry =
        record && record->moduleCount > 0 ? sheet->getFrameModule(record->firstModule) : nullptr;
    const Flipsheet::Module* module = entry ? sheet->getModule(entry->index) : nullptr;
    if (!module) return false;
    x = entry->x;
    y = entry->y;
    w = module->width;
    h = module->height;
    return true;
}

void HudGauge::StartBlink(int32_t period, int32_t length) {
    blinkPeriod = period;
    blinkLength = length;
    blinking = period != 0 ? 1 : 0;
    blinkStart = GetHudTimeMs();
}

void HudGauge::SetRatio(float ratio) {
    int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    FirstModule(fillFrame, fx, fy, fw, fh);
    fillWidth = int32_t(ratio * (clipRect.right - clipRect.left));
    offsetX = int32_t(clipRect.right) - fillWidth - fx;
    fillClip[2] = fillWidth;
}

void HudGauge::SetMarker(float ratio) {
    fillClip[2] = int32_t(float(fillWidth) - ratio * float(fillWidth));
}

void HudGauge::SetRemaining(float fraction) {
    remaining_ = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;
    SetMarker(1.0f - remaining_);
}

void HudGauge::SetFill(int64_t value, int64_t maximum) {
    // No maximum: an empty fill rather than a division by zero.
    int64_t f = maximum > 0 ? int64_t(fillWidth) * value / maximum : 0;
    // A value outside 0..maximum is kept to the fill: a negative width would read as "its own
    // size" and draw the whole fill.
    f = std::clamp<int64_t>(f, 0, std::max(0, fillWidth));
    fillClip[0] = fillWidth - int32_t(f);
    fillClip[2] = int32_t(f);
}

void HudGauge::BlinkStep(double elapsedMs) {
    const uint32_t now = GetHudTimeMs();
    if (blinking && (blinkLength == -1 || int64_t(now) < int64_t(blinkStart) + blinkLength)) {
        fadeElapsed = 0;
        alpha = 255;
        blinkTime += elapsedMs;
        if (blinkTime >= 2.0 * blinkPeriod) {
            blinkOff = 0;
            blinkTime = 0.0;
        } else if (blinkTime >= blinkPeriod) {
            blinkOff = 1;
        }
        return;
    }
    blinkOff = 0;
}

void HudGauge::Update(double elapsedMs) {
    BlinkStep(elapsedMs);
}

void HudGauge::DrawPosition(int32_t& x, int32_t& y) const {
    float sx = 1.0f, sy = 1.0f;
    int32_t ox = 0, oy = 0;
    ExternalPlacement(sx, sy, ox, oy);
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    FirstModule(frame, bx, by, bw, bh);
    x = int32_t(sx * float(offsetX)) - ox + int32_t((sx - 1.0f) * float(bx));
    y = int32_t(sy * float(oy)) + int32_t((sy - 1.0f) * float(by));
}

void HudGauge::Draw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    float sx = 1.0f, sy = 1.0f;
    int32_t ox = 0, oy = 0;
    ExternalPlacement(sx, sy, ox, oy);
    int32_t x = 0, y = 0;
    DrawPosition(x, y);
    sheet->setClip(backgroundClip[0], backgroundClip[1], backgroundClip[2], backgroundClip[3]);
    sheet->drawFrame(frame, x, y, 0);
    sheet->clearClip();
    if (!blinkOff) {
        sheet->setClip(int32_t(sx * float(fillClip[0])), fillClip[1],
                       fillClip[2] < 0 ? -1 : int32_t(sx * float(fillClip[2])), fillClip[3]);
        sheet->drawFrame(fillFrame, x, y, 0);
        sheet->clearClip();
    }
    if (capFrame >= 0) sheet->drawFrame(capFrame, x, y, 0);
    ClearColour();
}

// --- the bars ------------------------------------------------------------------------------------

void HudHealthBar::Update(double elapsedMs) {
    const HudPlayerView player = GetHudPlayerView();
    if (player.exists) {
        const int64_t h = player.health, m = player.maxHealth;
        // In whole percent, so that exactly 10 % counts as low.
        if (h * 100 <= m * 10) {
            StartBlink(250, -1);
        } else {
            // The endless low-health blink ends once the health is back above 10 %.
            if (blinking && blinkLength == -1) blinking = 0;
            minAlpha = h * 100 <= m * 50 ? 128 : 0;
        }
        SetFill(h, m);
    }
    BlinkStep(elapsedMs);
}

void HudHealthBar::TouchDown(int32_t touch) {
    CHudManager::GetInstance()->FlashHealthBar(false);
    HudGauge::TouchDown(touch);
}

// Armour and shield show themselves while there is any, off the driving layout.
static void UpdatePoolBar(HudGauge& bar, int32_t value, int32_t maximum, bool exists) {
    if (!exists || maximum <= 0) {
        bar.Hide();
        return;
    }
    bar.fillClip[0] = 0;
    const int64_t f = std::clamp<int64_t>(int64_t(bar.fillWidth) * value / maximum, 0, std::max(0, bar.fillWidth));
    bar.fillClip[0] = bar.fillWidth - int32_t(f);
    bar.fillClip[2] = int32_t(f);
    const bool on = value >= 1 && !CHudManager::GetInstance()->IsDrivingLayoutActive();
    if (on) bar.flags |= HudElement::kShown;
    else bar.Hide();
}

void HudArmourBar::Update(double elapsedMs) {
    const HudPlayerView player = GetHudPlayerView();
    UpdatePoolBar(*this, player.armour, player.maxArmour, player.exists);
    BlinkStep(elapsedMs);
}

void HudArmourBar::TouchDown(int32_t touch) {
    CHudManager::GetInstance()->FlashArmourBar(false);
    HudGauge::TouchDown(touch);
}

void HudShieldBar::Update(double elapsedMs) {
    const HudPlayerView player = GetHudPlayerView();
    UpdatePoolBar(*this, player.shield, player.maxShield, player.exists);
    BlinkStep(elapsedMs);
}

void HudShieldBar::TouchDown(int32_t touch) {
    fadeElapsed = 0;
    alpha = 255;
    HudGauge::TouchDown(touch);
}

void HudVehicleHealthBar::Update(double elapsedMs) {
    const HudPlayerView player = GetHudPlayerView();
    if (player.exists && player.driving) {
        const int64_t h = player.vehicleHealth, m = player.vehicleMaxHealth;
        if (m <= 0 || h * 10 < m * 3) StartBlink(250, -1);
        else if (blinking && blinkLength == -1) blinking = 0;
        // The right-hand part of the fill shows (the clip keeps the fill's own width).
        const int64_t f = m > 0 ? std::clamp<int64_t>(int64_t(fillWidth) * h / m, 0, fillWidth) : 0;
        fillClip[0] = fillWidth - int32_t(f);
    }
    BlinkStep(elapsedMs);
}

void HudVehicleHealthBar::Draw() {
    if (GetHudPlayerView().exists) HudGauge::Draw();
}

HudThrowTimer::HudThrowTimer(Flipsheet* sheet) : HudGauge(sheet, 194, 195, -1, -1) {
    fadeDelay = 0;
}

void HudThrowTimer::Update(double elapsedMs) {
    const HudPlayerView player = GetHudPlayerView();
    if (!player.exists || !player.hasThrowable || alpha <= 0) {
        if (alpha <= 0) fillClip[1] = fillHeight;
        Hide();
        BlinkStep(elapsedMs);
        return;
    }
    const uint32_t now = GetHudTimeMs();
    if (now != player.throwStart) {
        if (player.throwLength <= 0) {
            // A throwable without a length: hidden, never a division by zero.
            Hide();
        } else {
            flags |= kShown;
            const int64_t elapsed = int64_t(uint32_t(now - player.throwStart));
            const int64_t y = int64_t(fillHeight) - elapsed * fillHeight / player.throwLength;
            fillClip[1] = int32_t(std::clamp<int64_t>(y, 0, fillHeight));
            progress = fillHeight > 0 ? float(fillHeight - fillClip[1]) / float(fillHeight) : 0.0f;
        }
    }
    BlinkStep(elapsedMs);
}

void HudScriptGauge::Draw() {
    if (!IsVisible() || !sheet || !GetHudPlayerView().exists || CinematicPlaying()) return;
    BaseDraw();
    sheet->drawFrame(barFrame, 0, 0, 0);
    if (capFrame >= 0) sheet->drawFrame(capFrame, 0, 0, 0);
    sheet->drawFrame(157, fillClip[2], 0, 0);
}

// --- the stars and the hit indicators ------------------------------------------------------------

HudWantedStars::HudWantedStars(Flipsheet* sheet) : HudElement(sheet, 49, true) {
    int32_t w = 0;
    const Flipsheet::Frame* record = sheet ? sheet->getFrame(brightFrame) : nullptr;
    const Flipsheet::FrameModule* entry =
        record && record->moduleCount > 0 ? sheet->getFrameModule(record->firstModule) : nullptr;
    if (const Flipsheet::Module* m = entry ? sheet->getModule(entry->index) : nullptr) w = m->width;
    starWidth = w / 5;
}

void HudWantedStars::Update(double) {
    const HudWantedLevel* wanted = HudWantedLevel::GetInstance();
    level = std::clamp(wanted->shownLevel, 0, 5);
    brightFraction = wanted->fill;
}

void HudWantedStars::Draw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    float sx = 1.0f, sy = 1.0f;
    int32_t ox = 0, oy = 0;
    ExternalPlacement(sx, sy, ox, oy);
    const int32_t x = -ox, y = oy;
    const float width = float(level * starWidth) * sx;
    sheet->setClip(0, 0, int32_t(width), -1);
    sheet->drawFrame(frame, x, y, 0);
    const float bright = std::clamp(brightFraction, 0.0f, 1.0f);
    sheet->setClip(0, 0, int32_t(width * bright), -1);
    sheet->drawFrame(brightFrame, x, y, 0);
    sheet->clearClip();
    ClearColour();
}

void HudDamageIndicator::Update(double elapsedMs) {
    const int32_t step = int32_t(elapsedMs * 0.51);
    for (int32_t& i : intensity)
        if (i > 0) i = std::max(0, i - step);
}

void HudDamageIndicator::Draw() {
    if (!sheet) return;
    quarra::color corners[4];
    for (int32_t k = 0; k < 4; ++k) {
        if (intensity[k] <= 0) continue;
        for (quarra::color& c : corners) c = quarra::color(255, 255, 255, uint8_t(std::min(255, intensity[k])));
        Flipsheet::SetCurrentColours(corners);
        sheet->drawFrame(frames[k], 0, 0, 0);
    }
    ClearColour();
}

void HudDamageIndicator::Hit(int32_t which, int32_t strength) {
    if (which >= 0 && which < 4) intensity[which] = std::max(intensity[which], std::clamp(strength, 0, 255));
}
