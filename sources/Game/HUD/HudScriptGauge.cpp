// STAND-IN for the HUD's script gauge and the gauge bar: see HudManager.h and HudGauge.h.
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {

struct ScriptGaugeState {
    bool shown = false;
    int32_t style = 0;
    HudGauge gauge;
};

ScriptGaugeState& State() {
    static ScriptGaugeState state;
    return state;
}

void SetStyle(int32_t style) {
    ScriptGaugeState& s = State();
    if (s.style == style) return;
    s.style = style;
    RecordStandInCall("CHudManager::ScriptGaugeStyle " + std::to_string(style));
}

} // namespace

void ResetScriptGauge() {
    State() = ScriptGaugeState();
}

void HudGauge::SetRemaining(float fraction) {
    // A NaN (a gauge with equal limits) shows as empty rather than as garbage.
    remaining_ = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;
}

void CHudManager::ShowScriptGauge(bool show) {
    // The gauge's group bit in both layouts that show it; the gauge itself at once.
    onFootLayout->SetBit(kBitScriptGauge, show);
    drivingLayout->SetBit(kBitScriptGauge, show);
    if (scriptGauge) {
        if (show) scriptGauge->Show();
        else scriptGauge->Hide();
    }
    ScriptGaugeState& s = State();
    if (s.shown == show) return;
    s.shown = show;
    RecordStandInCall("CHudManager::ShowScriptGauge " + std::to_string(show));
}

void CHudManager::UseDefaultScriptGaugeStyle() {
    SetStyle(0);
}

void CHudManager::UseScriptGaugeStyle1() {
    SetStyle(1);
}

void CHudManager::UseScriptGaugeStyle2() {
    SetStyle(2);
}

bool CHudManager::IsScriptGaugeShown() const {
    return State().shown;
}

int32_t CHudManager::GetScriptGaugeStyle() const {
    return State().style;
}

HudGauge* CHudManager::GetScriptGauge() {
    return &State().gauge;
}
