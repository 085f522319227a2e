// The scripts' side of the HUD's script gauge: shown or hidden, its style and the gauge they set.
// Before the HUD is built (and in the scripts' own tests) a gauge without a sheet keeps the value.
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {

struct ScriptGaugeState {
    bool shown = false;
    int32_t style = 0;
};

HudScriptGauge& Unbuilt() {
    static HudScriptGauge gauge(nullptr);
    return gauge;
}

ScriptGaugeState& State() {
    static ScriptGaugeState state;
    return state;
}

void SetStyle(int32_t style) {
    ScriptGaugeState& s = State();
    if (s.style == style) return;
    s.style = style;
    if (auto* gauge = dynamic_cast<HudScriptGauge*>(CHudManager::GetInstance()->scriptGauge)) gauge->UseBar(style);
    RecordStandInCall("CHudManager::ScriptGaugeStyle " + std::to_string(style));
}

} // namespace

void ResetScriptGauge() {
    State() = ScriptGaugeState();
    Unbuilt().SetRemaining(1.0f);
    if (auto* gauge = dynamic_cast<HudScriptGauge*>(CHudManager::GetInstance()->scriptGauge)) {
        gauge->UseBar(0);
        gauge->SetRemaining(1.0f);
    }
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
    auto* gauge = dynamic_cast<HudGauge*>(scriptGauge);
    return gauge ? gauge : &Unbuilt();
}
