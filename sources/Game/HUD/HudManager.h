#pragma once
// The in-game HUD: loads the HUD's sprite sheet, creates every HUD element once, keeps the six
// control layouts of which one is active, routes the touches to the elements every frame (the
// touches no element takes go to the full-screen touch element), and offers the small
// operations with which the player, vehicles, scripts, menus and control handlers show, hide,
// blink, highlight and feed the elements. One process-wide object; game thread only.
//
// The elements of the later HUD parts (sticks, wheel and slide controls, minimap, the
// full-screen touch element) are added by those parts; until then their slots stay null and
// every operation on them does nothing.
//
// STAND-IN (kept for the callers until their owners land): the text slots and mission texts,
// the rage display, the side-mission offer button and the aim and tap tests are recorded or
// kept as plain state, as before ("CHudManager::<call> ..."). The calls the callers' tests
// watch (ShowHud, HideHud, BlockInput, UnblockInput, the screen touch, HighlightElement,
// FlashHealthBar, SetObjectOnMiniMap, the hit indicator, shield and armour blinks, the power
// icon, the cash animation and the script gauge's style) are still recorded as they act.
#include "Core/Updatable.h"
#include "Game/HUD/Elements/HudElement.h"
#include "Game/HUD/HudLayouts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Flipsheet;
class HudGauge;
class LevelObject;
class Weapon;

class CHudManager : public Updatable {
public:
    static constexpr int32_t kTextSlots = 10;
    static constexpr int32_t kMaxClaimedTouches = 64;
    static constexpr uint32_t kPowerButtonDelayMs = 1000;
    // Steering methods and pedal layouts as group bits of the driving layout.
    static constexpr int32_t kSteerStick = 1;
    static constexpr int32_t kSteerWheel = 2;
    static constexpr int32_t kSteerSlider = 0x80000;
    static constexpr int32_t kSteerTilt = 0x800000;
    static constexpr int32_t kPedalsA = 0xC004;
    static constexpr int32_t kPedalsSlider = 0x70000;
    static constexpr int32_t kPedalsB = 0x300008;

    static CHudManager* GetInstance();

    CHudManager();
    ~CHudManager() override;
    CHudManager(const CHudManager&) = delete;
    CHudManager& operator=(const CHudManager&) = delete;

    // --- construction and frame ---------------------------------------------------------------
    // Loads "./huds.sprite" and makes every element; once (later calls do nothing). The on-foot
    // layout becomes active, not shown.
    void Build();
    // Build with another sheet file, or a sheet already loaded (tests, tools).
    void Build(const std::string& sheetFile);
    void Build(std::unique_ptr<Flipsheet> loaded);
    // Frees the elements, the sheet and the sprite batch and goes back to the state before
    // Build (tests; the game keeps its HUD for the whole run).
    void Clear();
    bool IsBuilt() const { return built_; }
    // The application the HUD was built for (its texture is that device's); Clear forgets it.
    void SetOwner(const void* owner) { owner_ = owner; }
    const void* GetOwner() const { return owner_; }
    // Adds the elements' drawables and updatables to the application's lists.
    void RegisterElements();
    void Update(double elapsedMs) override;
    int IsActive() override { return 1; }

    // --- layouts ------------------------------------------------------------------------------
    void UseOnFootLayout();
    void UseDrivingLayout();
    void UseFlightLayout();
    void UseJetpackLayout();
    void UseSniperLayout();
    bool IsHudShown() const;
    bool IsDrivingLayoutActive() const { return activeLayout && activeLayout == drivingLayout.get(); }
    bool IsFlightLayoutActive() const { return activeLayout && activeLayout == flightLayout.get(); }
    bool IsSniperLayoutActive() const { return activeLayout && activeLayout == sniperLayout.get(); }
    bool IsSpareLayoutActive() const { return activeLayout && activeLayout == spareLayout.get(); }
    bool IsOnFootLayoutActive() const { return activeLayout && activeLayout == onFootLayout.get(); }
    bool IsJetpackLayoutActive() const { return activeLayout && activeLayout == jetpackLayout.get(); }
    bool IsScreenTouchEnabled() const { return screenTouchEnabled_; }

    // --- the whole HUD ------------------------------------------------------------------------
    void ShowHud();
    void HideHud();
    // The same without the record (the menus' path through HudSprites).
    void SetHudShown(bool shown);
    void BlockInput();
    void UnblockInput();
    bool IsInputBlocked() const { return inputBlocked != 0; }
    void EnableScreenTouch();
    void DisableScreenTouch();
    void SetBackdropVisible(bool visible);
    // An object on the minimap (its marker flag set) or off it.
    static void SetObjectOnMiniMap(const LevelObject* object, bool on, int32_t animate);
    void SetMiniMapTexture(void* texture);

    // --- element operations -------------------------------------------------------------------
    void FlashHealthBar(bool blink);
    void FlashShieldBar(bool blink);
    void FlashArmourBar(bool blink);
    void FlashVehicleHealthBar(bool blink);
    void WakeWeaponSelector();
    void ShowMoneyTotal();
    // The throw timer opaque; blink 1 blinks it, 0 stops its blinking (also recorded
    // "CHudManager::FlashThrowTimer <blink>": the player's throw watches it).
    void FlashThrowTimer(bool blink);
    float GetThrowProgress() const;
    // The total opaque; a non-zero amount (already applied to the cash) shows as the change.
    void ShowMoneyChange(int32_t amount);
    void SetWeaponSelectorWeapon(const Weapon* weapon);
    void SetWeaponSelectorLocked(bool locked);
    void ReselectWeapon();
    void SetPowerSelectorPower(int32_t index);
    // The radio selector shows station index (-1 the current one): the sound manager's call
    // when the radio starts or changes station.
    void ShowRadioStation(int32_t index);
    // The radio selector's switch from radioPreferredOn (the player entered a vehicle).
    void TakeRadioPreference();
    // Texts of the in-game text layout (nothing without one): text id (-1 empty) into slot 4,
    // slot 1 (or a string there), and slot 2.
    void SetInGameText4(int32_t textId);
    void SetInGameText1(int32_t textId);
    void SetInGameText1(const std::string& text, int32_t length);
    void SetInGameText(int32_t textId);
    void SetSideMissionButtonActive(bool on);
    // Highlights the element(s) of an index 0..13; other indices do nothing.
    void HighlightElement(int32_t index);
    void HidePowerButton(bool delayed);
    // Called every frame while the power may be used: shows the power button again once the
    // delay of a delayed hide is over.
    void ShowPowerButtonLater();

    // --- layout operations --------------------------------------------------------------------
    void ShowEnterButton();
    void HideEnterButton();
    void ShowButton20(int32_t variant);
    void HideButton20();
    void ShowButton21();
    void HideButton21();
    void ShowButton25(LevelObject* object);
    void HideButton25();
    bool IsButton25Visible() const;
    void ShowButton4();
    void HideButton4();
    bool IsButton4Visible() const;
    void ShowButton3();
    void HideButton3();
    bool IsButton3Visible() const;
    void ShowButton28();
    void HideButton28();
    bool IsButton28Visible() const;
    void SetButton28Frame(int32_t frame);
    void SetMoneyTotalEnabled(bool on);
    void SetButton27Visible(bool on);
    void SetThrowButtonVisible(bool on);
    void SetWeaponSelectorVisible(bool on);
    void SetPowerSelectorVisible(bool on);
    void SetVehicleWeaponButtonAVisible(bool on);
    void SetVehicleWeaponButtonBVisible(bool on);
    void SetVehicleHealthBarVisible(bool on);
    void SetHealthBarVisible(bool on);
    void SetFireButtonVisible(bool on);
    void SetExitButtonVisible(bool on);
    void SetDrivingControlsVisible(bool on);
    // The controls options: the driving steering method and pedal layout (tilt goes with the
    // 0x300008 pedals, the other methods with 0xC004; 0x70000 goes with any).
    void SetSteeringMethod(int32_t method);
    void SetPedalLayout(int32_t layout);

    // --- used by the layouts -------------------------------------------------------------------
    // Sets the visibility of the elements of a group bit from the layout's mask.
    void ApplyBit(HudLayout& layout, int32_t bit);
    // Hides the elements of a group bit.
    void HideBit(HudLayout& layout, int32_t bit);
    // A driving, flight or jetpack layout shown with the tilt bit: the motion sensor on at 1/30 s
    // and the driving handler's tilt flag set.
    void SwitchTiltOn();
    // The scope overlay of the menus' in-game text layout (STAND-IN: recorded "hud scope
    // <on> <kind>").
    void SetScopeOverlay(bool on, int32_t kind);

    // The full-screen touch element's touch face (it stores itself here).
    HudTouchTarget* screenTouch = nullptr;

    // The player's directional hit feedback: the edge of the screen a hit came from (0 left,
    // 1 right, 2 top = ahead, 3 bottom = behind) at a strength of 1..255 (recorded
    // "CHudManager::ShowHitFrom <which> <strength>").
    void ShowHitFrom(int32_t which, int32_t strength);

    // --- STAND-IN operations of the later HUD parts and of the callers' tests ------------------
    void FlashHitIndicator(int32_t which);
    void BlinkShieldBar();
    void StopShieldBlink();
    void StopArmorBlink();
    void BlinkArmorBar(float ratio);
    void ShowPower(int32_t index);
    void EnterBloodlust(int32_t amount, bool flag);
    void LeaveBloodlust();
    void SetText(int32_t slot, const std::string& text);
    const std::string& GetText(int32_t slot) const;
    void ShowText(int32_t textId);
    void SetInGameText(int32_t textId, int32_t ms);
    void ShowTaskText(int32_t textId, int32_t ms);
    void ResetMissionDisplay();
    // The side-mission offer ("CHudManager::ShowSideMissionButton <0|1>"): the button shown (and
    // active) or hidden. PressSideMissionButton is the button's control event.
    void ShowSideMissionButton(bool show);
    void PressSideMissionButton();
    bool IsSideMissionButtonShown() const { return sideMissionOffered_; }
    void ShowProgressText(const std::string& text, int32_t ms);
    void ShowResultText(int32_t textId, int32_t ms);
    // The active layout shown or hidden ("CHudManager::SetLayoutShown <0|1>").
    void SetLayoutShown(bool shown);
    bool IsLayoutShown() const { return IsHudShown(); }
    void AnimateCash(int32_t delta);
    void SelectControlsLayout(int32_t layout);
    void UpdateScreenTouchZones(int32_t width, int32_t height);
    void ShowScriptGauge(bool show);
    void UseDefaultScriptGaugeStyle();
    void UseScriptGaugeStyle1();
    void UseScriptGaugeStyle2();
    bool IsScriptGaugeShown() const;
    int32_t GetScriptGaugeStyle() const;
    HudGauge* GetScriptGauge();
    bool IsUnderAim(const LevelObject* object) const { return object && object == aimed_; }
    bool IsTapped(const LevelObject* object) const { return object && object == tapped_; }
    void SetAimedObject(const LevelObject* object) { aimed_ = object; }
    void SetTappedObject(const LevelObject* object) { tapped_ = object; }

    // Back to the state after Build with the HUD shown: the layouts' first masks, the on-foot
    // layout active and shown, nothing blocked, the elements released and hidden but for what
    // the on-foot layout shows; the stand-in state cleared. Tests and a new game use it.
    void Reset();

    // --- fields -------------------------------------------------------------------------------
    HudLayout* activeLayout = nullptr;
    std::unique_ptr<OnFootLayout> onFootLayout;
    std::unique_ptr<DrivingLayout> drivingLayout;
    std::unique_ptr<FlightLayout> flightLayout;
    std::unique_ptr<SniperLayout> sniperLayout;
    std::unique_ptr<SpareLayout> spareLayout;
    std::unique_ptr<JetpackLayout> jetpackLayout;
    int32_t steeringMethod = kSteerTilt;
    int32_t pedalLayout = kPedalsB;
    float drawScaleX = 1.0f, drawScaleY = 1.0f, drawScaleZ = 1.0f;
    std::unique_ptr<Flipsheet> sheet;
    // The driving handler's tilt flag (STAND-IN: the control handlers read it when they land).
    uint8_t tiltSteering = 0;
    // The move stick's mode the layouts ask for (0 horizontal, 2 two axes; -1 none yet).
    int32_t moveStickMode = -1;

    // The element slots, in the object's order. Null: the element belongs to a later part.
    HudElement* moveStick = nullptr;
    HudElement* steeringWheel = nullptr;
    HudButton* exitButtonA = nullptr;
    HudButton* fireButtonA = nullptr;
    HudButton* gasButtonA = nullptr;
    HudButton* brakeButtonA = nullptr;
    HudButton* gasButtonB = nullptr;
    HudButton* brakeButtonB = nullptr;
    HudButton* enterButton = nullptr;
    HudButton* button3 = nullptr;
    HudButton* button4 = nullptr;
    HudButton* fireButton = nullptr;
    HudElement* verticalSliderA = nullptr;
    HudElement* verticalSliderB = nullptr;
    HudElement* steerSlider = nullptr;
    HudButton* exitButtonB = nullptr;
    HudButton* fireButtonB = nullptr;
    HudButton* exitButtonC = nullptr;
    HudButton* fireButtonC = nullptr;
    HudButton* button20 = nullptr;
    HudButton* button21 = nullptr;
    HudButton* throwButton = nullptr;
    HudButton* vehicleWeaponButtonA = nullptr;
    HudButton* vehicleWeaponButtonB = nullptr;
    HudButton* button25 = nullptr;
    HudPowerButton* powerButton = nullptr;
    HudButton* powerButtonB = nullptr;
    HudElement* radioSelector = nullptr;
    AnimatedButton* button27 = nullptr;
    HudBackdrop* backdrop = nullptr;
    HudFlash* screenFlash = nullptr;
    HudButton* button18 = nullptr;
    HudButton* button0 = nullptr;
    HudElement* screen = nullptr;
    HudButton* button28 = nullptr;
    AnimatedButton* sideMissionButton = nullptr;
    HudElement* miniMap = nullptr;
    HudElement* healthBar = nullptr;
    HudElement* shieldBar = nullptr;
    HudElement* armourBar = nullptr;
    HudElement* vehicleHealthBar = nullptr;
    HudElement* throwTimer = nullptr;
    HudElement* scriptGauge = nullptr;
    HudElement* moneyTotal = nullptr;
    HudElement* moneyChange = nullptr;
    HudButton* moneyButton = nullptr;
    HudElement* wantedStars = nullptr;
    HudElement* weaponSelector = nullptr;
    HudElement* powerSelector = nullptr;
    HudElement* damageIndicator = nullptr;

    // The touch-dispatch list (the built elements of the dispatch order).
    std::vector<HudElement*> elements;
    uint32_t powerButtonHiddenAt = 0;
    uint8_t inputBlocked = 0;

private:
    // The elements of a group bit in a layout (up to three), for showing; the layout's rules
    // decide which (the side-mission vehicles, the aeroplane's vertical slider).
    int32_t ElementsOfBit(const HudLayout& layout, int32_t bit, HudElement** out) const;
    void SwitchLayout(HudLayout* next, int32_t stickMode);
    // On-foot only: sets a bit of the on-foot layout and, when it is shown, the element at once.
    void SetOnFootBit(int32_t bit, bool on);
    void SetActiveBit(int32_t bit, bool on);
    void SetVisible(HudElement* element, bool on);
    template <class T>
    T* Own(T* element);

    std::vector<std::unique_ptr<HudElement>> owned_;
    const void* owner_ = nullptr;
    bool built_ = false;
    bool screenTouchEnabled_ = true;
    // STAND-IN state.
    std::string texts_[kTextSlots];
    bool sideMissionOffered_ = false;
    const LevelObject* aimed_ = nullptr;
    const LevelObject* tapped_ = nullptr;
};
