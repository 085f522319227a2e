#include "Game/HUD/HudLayouts.h"

#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"

#include <iterator>

namespace {

template <size_t N>
constexpr int32_t LayoutBitCount(const int32_t (&)[N]) {
    return int32_t(N);
}

void HideLayoutElement(HudElement* element) {
    if (element) element->Hide();
}

} // namespace

void HudLayout::ApplyBits(const int32_t* bits, int32_t count) {
    for (int32_t i = 0; i < count; ++i) owner->ApplyBit(*this, bits[i]);
}

void HudLayout::HideBits(const int32_t* bits, int32_t count) {
    for (int32_t i = 0; i < count; ++i) owner->HideBit(*this, bits[i]);
}

// --- on foot --------------------------------------------------------------------------------------

namespace {
constexpr int32_t kOnFootBits[] = {0, 5, 9, 38, 39, 34, 26, 6, 7, 10, 29, 42, 27, 33, 13, 12, 8, 22, 25, 28, 32, 35, 36, 37};
} // namespace

void OnFootLayout::Show() {
    shown = 1;
    if (owner->moveStick) owner->moveStick->Release();
    ApplyBits(kOnFootBits, LayoutBitCount(kOnFootBits));
}

void OnFootLayout::Hide() {
    shown = 0;
    HideBits(kOnFootBits, LayoutBitCount(kOnFootBits));
}

// --- driving --------------------------------------------------------------------------------------

namespace {
constexpr int32_t kDriverBits[] = {0, 1, 2, 3, 15, 18, 19, 17, 21, 41};
constexpr int32_t kDrivingBits[] = {14, 16, 20, 7, 8, 12, 10, 29, 27, 13, 24, 25, 28, 32, 4, 23};
constexpr int32_t kDrivingHideBits[] = {7, 8, 10, 12, 13, 24, 25, 27, 28, 29, 33, 4, 32, 41};

// The controls of the driver's seat and the vehicle's buttons, which both vehicle layouts hide.
void HideVehicleControls(CHudManager& hud) {
    HudElement* const controls[] = {hud.moveStick,    hud.gasButtonA,  hud.brakeButtonA, hud.gasButtonB,
                                    hud.brakeButtonB, hud.fireButtonA, hud.fireButtonB,  hud.fireButtonC,
                                    hud.exitButtonA,  hud.exitButtonB, hud.exitButtonC,  hud.verticalSliderA,
                                    hud.steerSlider,  hud.steeringWheel};
    for (HudElement* e : controls) HideLayoutElement(e);
}
} // namespace

void DrivingLayout::Show() {
    shown = 1;
    if (GetHudPlayerView().driving) ApplyBits(kDriverBits, LayoutBitCount(kDriverBits));
    ApplyBits(kDrivingBits, LayoutBitCount(kDrivingBits));
}

void DrivingLayout::Hide() {
    shown = 0;
    HideVehicleControls(*owner);
    HideBits(kDrivingHideBits, LayoutBitCount(kDrivingHideBits));
    HideLayoutElement(owner->vehicleWeaponButtonB);
}

// --- flight ---------------------------------------------------------------------------------------

namespace {
constexpr int32_t kFlightBits[] = {0, 1, 2, 3, 14, 15, 18, 19, 16, 17, 20, 21, 7, 8, 12, 10, 29, 27, 13, 24, 25, 28};
constexpr int32_t kFlightLastBits[] = {4, 23};
constexpr int32_t kFlightHideBits[] = {7, 8, 10, 12, 13, 24, 25, 27, 28, 29, 33, 4};
} // namespace

void FlightLayout::Show() {
    shown = 1;
    ApplyBits(kFlightBits, LayoutBitCount(kFlightBits));
    if (GetHudPlayerView().aeroplane) {
        HideLayoutElement(owner->steeringWheel);
        HideLayoutElement(owner->steerSlider);
    }
    ApplyBits(kFlightLastBits, LayoutBitCount(kFlightLastBits));
}

void FlightLayout::Hide() {
    shown = 0;
    HideVehicleControls(*owner);
    HideLayoutElement(owner->verticalSliderB);
    HideBits(kFlightHideBits, LayoutBitCount(kFlightHideBits));
}

// --- sniper scope ---------------------------------------------------------------------------------

namespace {
constexpr int32_t kSniperBits[] = {0, 5, 26, 6, 7, 10, 29, 27, 13, 12, 8, 25, 28, 32};
constexpr int32_t kSniperHideBits[] = {0, 5, 26, 6, 7, 10, 29, 27, 33, 13, 12, 8, 25, 28, 32};
} // namespace

void SniperLayout::Show() {
    shown = 1;
    ApplyBits(kSniperBits, LayoutBitCount(kSniperBits));
    owner->SetScopeOverlay(true, scopeKind);
}

void SniperLayout::Hide() {
    shown = 0;
    HideBits(kSniperHideBits, LayoutBitCount(kSniperHideBits));
    owner->SetScopeOverlay(false, scopeKind);
}

// --- spare ----------------------------------------------------------------------------------------

namespace {
constexpr int32_t kSpareBits[] = {0, 5, 26, 6, 7, 10, 29, 27, 13, 12, 8, 22, 25, 28, 31, 32};
} // namespace

void SpareLayout::Show() {
    shown = 1;
    ApplyBits(kSpareBits, LayoutBitCount(kSpareBits));
}

void SpareLayout::Hide() {
    shown = 0;
    HideBits(kSpareBits, LayoutBitCount(kSpareBits));
    owner->HideBit(*this, kBitThrowTimer);
}

// --- jetpack --------------------------------------------------------------------------------------

namespace {
constexpr int32_t kJetpackBits[] = {0, 5, 40, 6, 7, 10, 29, 27, 33, 13, 12, 8, 25, 28, 35, 24, 22, 23};
} // namespace

void JetpackLayout::Show() {
    shown = 1;
    if (owner->moveStick) owner->moveStick->Release();
    ApplyBits(kJetpackBits, LayoutBitCount(kJetpackBits));
}

void JetpackLayout::Hide() {
    shown = 0;
    // Every bit it shows but the tilt, which has no element.
    HideBits(kJetpackBits, LayoutBitCount(kJetpackBits) - 1);
}
