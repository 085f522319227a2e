#include "Game/HUD/HudManager.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "Game/HUD/Elements/HudAnalogControls.h"
#include "Game/HUD/Elements/Screen.h"
#include "Game/HUD/HudCarousel.h"
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudMoney.h"
#include "Game/HUD/HudShared.h"
#include "Game/HUD/HudSprites.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Weapon/Weapon.h"
#include "Game/HUD/MapView.h"
#include "Game/HUD/Minimap.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/World/LevelObject.h"
#include "kzf/input/InputManager.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Vehicles whose layouts show the side-mission button.
bool IsSideMissionVehicle(int32_t metatype) {
    return metatype == 11 || metatype == 404 || metatype == 496;
}

// The throw button's frame follows the throwable the player carries; its count is drawn at the
// top left of frame 208.
void ThrowButtonUpdate(HudButton& button) {
    const HudPlayerView player = GetHudPlayerView();
    const int32_t id = player.throwableId;
    const int32_t frame = id == 248 ? 213 : id == 326 ? 212 : id == 268 ? 211 : 208;
    if (button.GetFrame() != frame) button.SetFrame(frame);
}

void DrawCountAtFrame(HudButton& button, int32_t count, int32_t frame, int32_t font) {
    Flipsheet* sheet = button.GetSheet();
    const int32_t* rect = sheet ? sheet->getFrameRect(frame) : nullptr;
    if (!rect) return;
    button.DrawNumber(count, rect[0], rect[1], -2, font);
}

void ThrowButtonDraw(HudButton& button) {
    const HudPlayerView player = GetHudPlayerView();
    if (!player.exists || player.unlimitedAmmo || player.throwableAmmo < 1) return;
    DrawCountAtFrame(button, player.throwableAmmo, 208, HudElement::kFontA);
}

void VehicleWeaponDrawA(HudButton& button) {
    const int32_t count = GetHudPlayerView().vehicleWeaponCount;
    if (count > 0) DrawCountAtFrame(button, count, 221, HudElement::kFontA);
}

void VehicleWeaponDrawB(HudButton& button) {
    const int32_t count = GetHudPlayerView().vehicleWeaponCount;
    if (count > 0) DrawCountAtFrame(button, count, 221, HudElement::kFontB);
}

TouchRect ScaledRect(const HudRect& r, float sx, float sy) {
    return TouchRect{r.left * sx, r.top * sy, r.right * sx, r.bottom * sy};
}

} // namespace

CHudManager* CHudManager::GetInstance() {
    static CHudManager manager;
    return &manager;
}

CHudManager::CHudManager()
    : onFootLayout(std::make_unique<OnFootLayout>(this)), drivingLayout(std::make_unique<DrivingLayout>(this)),
      flightLayout(std::make_unique<FlightLayout>(this)), sniperLayout(std::make_unique<SniperLayout>(this)),
      spareLayout(std::make_unique<SpareLayout>(this)), jetpackLayout(std::make_unique<JetpackLayout>(this)) {}

CHudManager::~CHudManager() = default;

template <class T>
T* CHudManager::Own(T* element) {
    owned_.emplace_back(element);
    return element;
}

// --- build ----------------------------------------------------------------------------------------

void CHudManager::Build() {
    Build("./huds.sprite");
}

void CHudManager::Build(const std::string& sheetFile) {
    if (built_) return;
    Build(std::make_unique<Flipsheet>(sheetFile));
}

void CHudManager::Build(std::unique_ptr<Flipsheet> loaded) {
    if (built_ || !loaded) return;
    built_ = true;
    sheet = std::move(loaded);
    sheet->prepare();
    sheet->setRightShift(false);
    SpriteBatch::create(sheet->getTexture());
    Flipsheet* s = sheet.get();
    auto button = [&](int32_t frame, int32_t id) { return Own(new HudButton(s, frame, id, true)); };

    moveStick = Own(new HudStick(s, 0, 1, true));
    steeringWheel = Own(new HudSteeringWheel(s, 124, true));
    exitButtonA = button(114, 2);
    fireButtonA = button(113, 0);
    gasButtonA = button(115, 5);
    brakeButtonA = button(116, 6);
    gasButtonB = button(176, 5);
    brakeButtonB = button(177, 6);
    verticalSliderA = Own(new HudSlideControl(s, 109, 110, HudSlideControl::kVertical, true));
    verticalSliderB = Own(new HudSlideControl(s, 209, 210, HudSlideControl::kVertical, true));
    steerSlider = Own(new HudSlideControl(s, 111, 112, HudSlideControl::kHorizontal, true));
    exitButtonB = button(107, 2);
    fireButtonB = button(108, 0);
    exitButtonC = button(175, 2);
    fireButtonC = button(174, 0);
    powerButtonB = button(200, 26);
    button20 = button(179, 20);
    button25 = button(3, 25);
    powerButton = Own(new HudPowerButton(s, 196, 197, 198, 26, true));
    button21 = button(199, 21);
    throwButton = Own(new HudButton(s, 211, 22, true, &ThrowButtonUpdate, &ThrowButtonDraw));
    vehicleWeaponButtonA = Own(new HudButton(s, 219, 23, true, nullptr, &VehicleWeaponDrawA));
    vehicleWeaponButtonB = Own(new HudButton(s, 220, 24, true, nullptr, &VehicleWeaponDrawB));
    button4 = button(120, 4);
    enterButton = button(2, 2);
    button3 = button(120, 3);
    fireButton = button(4, 0);
    button28 = button(120, 28);
    sideMissionButton = Own(new AnimatedButton(s, 28, 19, false));
    moneyButton = button(206, 29);
    backdrop = Own(new HudBackdrop(s, 151, false));
    backdrop->SetRect(0.0f, 0.0f, 1280.0f, 720.0f);
    button18 = button(154, 18);
    button0 = button(153, 0);
    screenFlash = Own(new HudFlash(s, 152, false));
    button27 = Own(new AnimatedButton(s, 46, 27, false));
    screen = Own(new Screen());
    // The HUD starts with the touch on (scripts and menus switch it off while they hold the
    // screen).
    static_cast<Screen*>(screen)->enabled = screenTouchEnabled_ ? 1 : 0;
    // The gauges, the money display and the carousels.
    shieldBar = Own(new HudShieldBar(s));
    healthBar = Own(new HudHealthBar(s));
    armourBar = Own(new HudArmourBar(s));
    vehicleHealthBar = Own(new HudVehicleHealthBar(s));
    throwTimer = Own(new HudThrowTimer(s));
    scriptGauge = Own(new HudScriptGauge(s));
    auto* total = Own(new HudMoneyCounter(s, 206, 5000, 500));
    auto* change = Own(new HudMoneyCounter(s, 205, 3000, 500));
    total->UseFrames(HudMoneyCounter::kTotalSet);
    total->Pair(change);
    change->Pair(total);
    moneyTotal = total;
    moneyChange = change;
    wantedStars = Own(new HudWantedStars(s));
    radioSelector = Own(new RadioSelector(s));
    weaponSelector = Own(new HudWeaponSelector(s));
    powerSelector = Own(new HudPowerSelector(s));
    damageIndicator = Own(new HudDamageIndicator(s));
    miniMap = Own(new MiniMap(s, 8, MiniMap::kArrowAnimation, 10, 40));
    static_cast<MiniMap*>(miniMap)->SetMapTexture(MapView::GetCurrentMap());

    moneyButton->Show();
    if (moneyChange) moneyChange->SetTouchDisabled(true);
    sideMissionButton->SetScreen(HudElement::kMainScreenOnly);
    if (miniMap) miniMap->SetScreen(HudElement::kBothScreens);
    for (HudElement* e : {wantedStars, moneyTotal, moneyChange, static_cast<HudElement*>(backdrop)})
        if (e) e->SetScreen(HudElement::kExternalScreen);

    HudElement* const dispatchOrder[] = {
        miniMap,      backdrop,     screenFlash,          moveStick,           steeringWheel,  exitButtonA,
        fireButtonA,  gasButtonA,   brakeButtonA,         gasButtonB,          brakeButtonB,   verticalSliderA,
        verticalSliderB, steerSlider, exitButtonB,        fireButtonB,         exitButtonC,    fireButtonC,
        button20,     button21,     throwButton,          vehicleWeaponButtonA, vehicleWeaponButtonB, button25,
        powerButton,  powerButtonB, enterButton,          button4,             button3,        fireButton,
        weaponSelector, powerSelector, radioSelector,     button18,            button0,        sideMissionButton,
        button27,     moneyChange,  button28,             healthBar,           armourBar,      vehicleHealthBar,
        shieldBar,    moneyButton};
    elements.clear();
    for (HudElement* e : dispatchOrder)
        if (e) elements.push_back(e);
    activeLayout = onFootLayout.get();
}

void CHudManager::RegisterElements() {
    Application* app = Application::GetInstance();
    if (app) {
        const std::vector<Drawable*>& drawn = app->GetDrawables();
        auto add = [&](HudElement* e) {
            // Entering the in-game state again keeps one entry per registration.
            if (e && std::count(drawn.begin(), drawn.end(), &e->GetDrawable()) < 2) app->AddDrawable(&e->GetDrawable());
        };
        const bool first = elements.empty() ||
                           std::find(drawn.begin(), drawn.end(), &elements.front()->GetDrawable()) == drawn.end();
        if (first) {
            for (HudElement* e : elements) add(e);
            // The bars stand twice in the list and draw twice a frame.
            for (HudElement* e : {healthBar, armourBar, shieldBar, vehicleHealthBar, throwTimer, moneyTotal, wantedStars,
                                  scriptGauge, damageIndicator})
                add(e);
            HudElement* const updated[] = {throwButton, vehicleWeaponButtonA, vehicleWeaponButtonB, miniMap, healthBar,
                                           armourBar,   shieldBar,   vehicleHealthBar, throwTimer, moneyTotal,
                                           wantedStars, scriptGauge, damageIndicator, button18,  weaponSelector,
                                           powerSelector, button0,   screenFlash,      radioSelector, sideMissionButton,
                                           powerButton, powerButtonB, screen};
            for (HudElement* e : updated)
                if (e) app->AddUpdatable(e);
        }
    }
    if (miniMap) static_cast<MiniMap*>(miniMap)->PurgeStaleMarker();
}

// --- frame ----------------------------------------------------------------------------------------

void CHudManager::Update(double elapsedMs) {
    // A resized window: the sheet and the elements' rectangles follow the new size.
    int32_t width = 0, height = 0;
    Application::GetRenderTargetSize(width, height);
    if (sheet && width > 0 && height > 0 && (width != sheet->getScreenWidth() || height != sheet->getScreenHeight())) {
        sheet->adaptToScreen(width, height);
        for (const std::unique_ptr<HudElement>& e : owned_)
            if (e.get() != backdrop) e->SetFrame(e->GetFrame());
    }
    if (!IsGameplayInteractive()) return;
    SetHudFrameTime(int32_t(elapsedMs));
    float sx = 1.0f, sy = 1.0f;
    Application::GetScreenScale(sx, sy);
    TouchTracker* touches = GetTouchTracker();
    if (!inputBlocked && !HudSprites::GetInstance()->inputBlocked && touches) {
        int32_t claimed[kMaxClaimedTouches];
        int32_t claimedCount = 0;
        for (HudElement* e : elements) {
            const TouchRect area = ScaledRect(e->GetRect(), sx, sy);
            const int32_t touch = touches->FindTouchStartedInRect(area);
            if (touch >= 0) {
                if (e->IsVisible()) {
                    e->Highlight(0, 0);
                    e->TouchDown(touch);
                    if (claimedCount < kMaxClaimedTouches) claimed[claimedCount++] = touch;
                }
            } else if (e->IsPressed()) {
                e->Highlight(0, 0);
                e->TouchUp();
            }
            e->SetTouchOver(touches->FindTouchInRect(area) >= 0);
        }
        // Overlapping elements claim the same touch: each touch counts once.
        std::sort(claimed, claimed + claimedCount);
        claimedCount = int32_t(std::unique(claimed, claimed + claimedCount) - claimed);
        int32_t active[kMaxClaimedTouches];
        const int32_t activeCount = touches->GetActiveTouches(active, kMaxClaimedTouches);
        if (screenTouch) {
            if (claimedCount < activeCount) {
                int32_t i = 0;
                while (i < claimedCount && active[i] == claimed[i]) ++i;
                screenTouch->TouchDown(active[i]);
            } else if (screenTouch->IsPressed()) {
                screenTouch->TouchUp();
            }
        }
    }
    // The vehicle layouts keep the side-mission button and the radio in the driving mask.
    if (activeLayout && activeLayout->IsShown() &&
        (activeLayout == drivingLayout.get() || activeLayout == flightLayout.get() || activeLayout == jetpackLayout.get())) {
        const bool radioNew = !drivingLayout->Has(kBitRadio);
        drivingLayout->SetBit(kBitSideMission, true);
        drivingLayout->SetBit(kBitRadio, true);
        if (radioNew) {
            drivingLayout->Hide();
            drivingLayout->Show();
        }
    }
}

// --- layouts --------------------------------------------------------------------------------------

int32_t CHudManager::ElementsOfBit(const HudLayout& layout, int32_t bit, HudElement** out) const {
    auto one = [&](HudElement* e) {
        out[0] = e;
        return e ? 1 : 0;
    };
    auto list = [&](std::initializer_list<HudElement*> es) {
        int32_t n = 0;
        for (HudElement* e : es)
            if (e) out[n++] = e;
        return n;
    };
    switch (bit) {
    case kBitMoveStick: return one(moveStick);
    case kBitSteeringWheel: return one(steeringWheel);
    case kBitPedalsA: return list({gasButtonA, brakeButtonA});
    case kBitPedalsB: return list({gasButtonB, brakeButtonB});
    case kBitSideMission: return one(sideMissionButton);
    case kBitEnter: return one(enterButton);
    case kBitFire: return one(fireButton);
    case kBitMiniMap: return one(miniMap);
    case kBitWeaponSelector: return one(weaponSelector);
    case kBitButton20: return one(button20);
    case kBitHealthBar: return one(healthBar);
    case kBitWantedStars: return one(wantedStars);
    case kBitMoneyTotal: return one(moneyTotal);
    case kBitFireA: return one(fireButtonA);
    case kBitExitA: return one(exitButtonA);
    case kBitFireB: return one(fireButtonB);
    case kBitExitB: return one(exitButtonB);
    case kBitVerticalSlider:
        return one(layout.IsFlightLayout() && GetHudPlayerView().aeroplane ? verticalSliderB : verticalSliderA);
    case kBitSteerSlider: return one(steerSlider);
    case kBitFireC: return one(fireButtonC);
    case kBitExitC: return one(exitButtonC);
    case kBitPowerSelector: return one(powerSelector);
    case kBitRadio: return one(radioSelector);
    case kBitScriptGauge: return one(scriptGauge);
    case kBitButton4: return one(button4);
    case kBitVehicleHealth: return one(vehicleHealthBar);
    case kBitDamage: return one(damageIndicator);
    case kBitArmour: return one(armourBar);
    case kBitSpareButtons: return list({screenFlash, button18, button0});
    case kBitButton27: return one(button27);
    case kBitThrowTimer: return one(throwTimer);
    case kBitPowerButton: return one(powerButton);
    case kBitButton25: return one(button25);
    case kBitButton3: return one(button3);
    case kBitButton28: return one(button28);
    case kBitButton21: return one(button21);
    case kBitThrowButton: return one(throwButton);
    case kBitPowerButtonB: return one(powerButtonB);
    case kBitVehicleWeapon: return one(vehicleWeaponButtonA);
    case kBitShield: return one(shieldBar);
    default: return 0;   // 11, the tilt and the scope have no element
    }
}

void CHudManager::SetVisible(HudElement* element, bool on) {
    if (!element) return;
    if (on) element->Show();
    else element->Hide();
}

void CHudManager::ApplyBit(HudLayout& layout, int32_t bit) {
    if (bit == kBitTilt) {
        if (layout.Has(kBitTilt) && (&layout == drivingLayout.get() || &layout == flightLayout.get() ||
                                     &layout == jetpackLayout.get()))
            SwitchTiltOn();
        return;
    }
    bool on = layout.Has(bit);
    if (bit == kBitSideMission)
        on = on && (layout.IsDrivingLayout() || layout.IsFlightLayout()) &&
             IsSideMissionVehicle(GetHudPlayerView().vehicleMetatype);
    HudElement* found[3];
    const int32_t n = ElementsOfBit(layout, bit, found);
    for (int32_t i = 0; i < n; ++i) SetVisible(found[i], on);
}

void CHudManager::HideBit(HudLayout& layout, int32_t bit) {
    HudElement* found[3];
    const int32_t n = ElementsOfBit(layout, bit, found);
    for (int32_t i = 0; i < n; ++i) found[i]->Hide();
}

void CHudManager::SwitchTiltOn() {
    tiltSteering = 1;
    if (Application* app = Application::GetInstance()) app->GetInputManager().EnableAccelerometer(true, 1.0 / 30.0);
}

void CHudManager::SetScopeOverlay(bool on, int32_t kind) {
    RecordStandInCall("hud scope " + std::to_string(on) + " " + std::to_string(kind));
}

void CHudManager::SwitchLayout(HudLayout* next, int32_t stickMode) {
    HudLayout* old = activeLayout;
    const bool wasShown = old && old->IsShown();
    if (old) old->Hide();
    activeLayout = next;
    if (stickMode >= 0) {
        moveStickMode = stickMode;
        if (auto* stick = dynamic_cast<HudStick*>(moveStick)) stick->mode = stickMode;
    }
    if (wasShown) next->Show();
}

void CHudManager::UseOnFootLayout() {
    SwitchLayout(onFootLayout.get(), 2);
}

void CHudManager::UseDrivingLayout() {
    if (activeLayout) SwitchLayout(drivingLayout.get(), 0);
}

void CHudManager::UseFlightLayout() {
    if (activeLayout) SwitchLayout(flightLayout.get(), 2);
}

void CHudManager::UseJetpackLayout() {
    SwitchLayout(jetpackLayout.get(), 2);
}

void CHudManager::UseSniperLayout() {
    if (!activeLayout) return;
    const int32_t weapon = GetHudPlayerView().weaponId;
    sniperLayout->scopeKind = weapon == 31 ? 2 : weapon == 27 ? 1 : 0;
    if (auto* selector = dynamic_cast<HudWeaponSelector*>(weaponSelector); selector && activeLayout->IsShown())
        selector->SetWeapon(weapon);
    SwitchLayout(sniperLayout.get(), -1);
}

bool CHudManager::IsHudShown() const {
    return activeLayout && activeLayout->IsShown();
}

// --- the whole HUD --------------------------------------------------------------------------------

void CHudManager::ShowHud() {
    RecordStandInCall("CHudManager::ShowHud");
    SetHudShown(true);
}

void CHudManager::HideHud() {
    RecordStandInCall("CHudManager::HideHud");
    SetHudShown(false);
}

void CHudManager::SetHudShown(bool shown) {
    if (shown) {
        if (activeLayout) activeLayout->Show();
        for (HudElement* e : {healthBar, armourBar, vehicleHealthBar, shieldBar})
            if (auto* gauge = dynamic_cast<HudGauge*>(e)) gauge->StopBlink();
        return;
    }
    for (HudElement* e : elements) e->Release();
    if (activeLayout) activeLayout->Hide();
}

void CHudManager::BlockInput() {
    RecordStandInCall("CHudManager::BlockInput");
    inputBlocked = 1;
}

void CHudManager::UnblockInput() {
    RecordStandInCall("CHudManager::UnblockInput");
    inputBlocked = 0;
}

void CHudManager::EnableScreenTouch() {
    RecordStandInCall("CHudManager::EnableScreenTouch");
    screenTouchEnabled_ = true;
    if (auto* touch = dynamic_cast<Screen*>(screen)) touch->enabled = 1;
}

void CHudManager::DisableScreenTouch() {
    RecordStandInCall("CHudManager::DisableScreenTouch");
    screenTouchEnabled_ = false;
    if (auto* touch = dynamic_cast<Screen*>(screen)) touch->enabled = 0;
}

void CHudManager::SetBackdropVisible(bool visible) {
    SetVisible(backdrop, visible);
}

void CHudManager::SetObjectOnMiniMap(const LevelObject* object, bool on, int32_t animate) {
    RecordStandInCall("CHudManager::SetObjectOnMiniMap " + (object ? object->name : std::string("null")) + " " +
                      std::to_string(on) + " " + std::to_string(animate));
    if (!object) return;
    // The marker flag is the object's own state, which the HUD keeps for it.
    LevelObject* target = const_cast<LevelObject*>(object);
    if (on) {
        if (target->flags & LevelObject::kFlagMinimapMarker) return;
        target->flags |= LevelObject::kFlagMinimapMarker;
    } else {
        target->flags &= ~LevelObject::kFlagMinimapMarker;
    }
    if (MiniMap* minimap = GetHudMiniMap()) {
        if (on)
            minimap->AddMarker(target, animate);
        else
            minimap->RemoveMarker(target);
    }
}

void CHudManager::SetMiniMapTexture(void* texture) {
    if (miniMap) static_cast<MiniMap*>(miniMap)->SetMapTexture(static_cast<MapTexture*>(texture));
}

// --- element operations ---------------------------------------------------------------------------

// The three bars opaque again; the one named blinks for a second.
static void FlashBars(CHudManager& hud, HudElement* blinking, bool blink) {
    for (HudElement* e : {hud.healthBar, hud.armourBar, hud.shieldBar})
        if (e) e->Flash();
    if (auto* gauge = dynamic_cast<HudGauge*>(blinking); gauge && blink) gauge->StartBlink(250, 1000);
}

void CHudManager::FlashHealthBar(bool blink) {
    RecordStandInCall("CHudManager::FlashHealthBar " + std::to_string(blink));
    FlashBars(*this, healthBar, blink);
}

void CHudManager::FlashShieldBar(bool blink) {
    FlashBars(*this, shieldBar, blink);
}

void CHudManager::FlashArmourBar(bool blink) {
    FlashBars(*this, armourBar, blink);
}

void CHudManager::FlashVehicleHealthBar(bool blink) {
    if (!vehicleHealthBar) return;
    vehicleHealthBar->Flash();
    if (auto* gauge = dynamic_cast<HudGauge*>(vehicleHealthBar); gauge && blink) gauge->StartBlink(250, 1000);
}

void CHudManager::FlashThrowTimer(bool blink) {
    RecordStandInCall(std::string("CHudManager::FlashThrowTimer ") + (blink ? "1" : "0"));
    auto* timer = dynamic_cast<HudThrowTimer*>(throwTimer);
    if (!timer) return;
    timer->Flash();
    if (blink) timer->StartBlink(250, 1000);
    else timer->StopBlink();
}

float CHudManager::GetThrowProgress() const {
    const auto* timer = dynamic_cast<const HudThrowTimer*>(throwTimer);
    return timer ? timer->progress : 0.0f;
}

void CHudManager::ShowMoneyChange(int32_t amount) {
    if (moneyTotal) moneyTotal->Flash();
    if (auto* change = dynamic_cast<HudMoneyCounter*>(moneyChange); change && amount != 0) change->SetChange(amount);
}

void CHudManager::SetWeaponSelectorWeapon(const Weapon* weapon) {
    if (auto* selector = dynamic_cast<HudWeaponSelector*>(weaponSelector))
        selector->SetWeapon(weapon ? weapon->GetWeaponId() : -1);
}

void CHudManager::SetWeaponSelectorLocked(bool locked) {
    if (weaponSelector) weaponSelector->SetTouchDisabled(locked);
}

void CHudManager::ReselectWeapon() {
    if (auto* selector = dynamic_cast<HudWeaponSelector*>(weaponSelector)) selector->ReselectWeapon();
}

void CHudManager::SetPowerSelectorPower(int32_t index) {
    if (auto* selector = dynamic_cast<HudPowerSelector*>(powerSelector)) selector->SetPower(index);
}

void CHudManager::ShowRadioStation(int32_t index) {
    if (auto* radio = dynamic_cast<RadioSelector*>(radioSelector)) radio->SetStation(index);
}

void CHudManager::TakeRadioPreference() {
    if (auto* radio = dynamic_cast<RadioSelector*>(radioSelector)) radio->TakePreference();
}

// The in-game text layout's slot gets a text; nothing without the layout.
static void PutInGameText(int32_t slot, const std::string& text) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (menus && menus->inGameTextLayout) menus->SetInGameText(slot, text);
}

static std::string LocalisedText(int32_t textId) {
    if (textId == -1) return std::string();
    const char* text = TextManager::GetInstance()->GetString(textId);
    return text ? std::string(text) : std::string();
}

void CHudManager::SetInGameText4(int32_t textId) {
    PutInGameText(4, LocalisedText(textId));
}

void CHudManager::SetInGameText1(int32_t textId) {
    PutInGameText(1, LocalisedText(textId));
}

void CHudManager::SetInGameText1(const std::string& text, int32_t length) {
    PutInGameText(1, text.substr(0, size_t(std::max(0, length))));
}

void CHudManager::SetInGameText(int32_t textId) {
    PutInGameText(2, LocalisedText(textId));
}

void CHudManager::WakeWeaponSelector() {
    if (weaponSelector) weaponSelector->Flash();
}

void CHudManager::ShowMoneyTotal() {
    if (moneyTotal) moneyTotal->Flash();
}

void CHudManager::SetSideMissionButtonActive(bool on) {
    if (sideMissionButton) sideMissionButton->SetAnimation(on ? 29 : 28);
}

void CHudManager::HighlightElement(int32_t index) {
    RecordStandInCall("CHudManager::HighlightElement " + std::to_string(index));
    auto light = [](HudElement* e, int32_t forced) {
        if (e) e->Highlight(1, forced);
    };
    switch (index) {
    case 0: light(moveStick, 0); break;
    case 1:
        light(steerSlider, 0);
        light(steeringWheel, 0);
        break;
    case 2:
        for (HudElement* e : {verticalSliderA, static_cast<HudElement*>(gasButtonA), static_cast<HudElement*>(gasButtonB),
                              static_cast<HudElement*>(brakeButtonA), static_cast<HudElement*>(brakeButtonB)})
            light(e, 0);
        break;
    case 3: light(fireButton, 0); break;
    case 4: light(enterButton, 1); break;
    case 5: light(button4, 1); break;
    case 6: light(weaponSelector, 0); break;
    case 7: light(button20, 0); break;
    case 8: light(button21, 0); break;
    case 9: light(throwButton, 0); break;
    case 10: light(powerButton, 0); break;
    case 11: light(button27, 1); break;
    case 12: light(powerSelector, 0); break;
    case 13: light(powerButtonB, 1); break;
    default: break;
    }
}

void CHudManager::HidePowerButton(bool delayed) {
    if (!IsOnFootLayoutActive()) return;
    if (powerButton) powerButton->Hide();
    onFootLayout->SetBit(kBitPowerButton, false);
    if (delayed) powerButtonHiddenAt = GetHudTimeMs();
}

void CHudManager::ShowPowerButtonLater() {
    if (!IsOnFootLayoutActive()) return;
    if (GetHudTimeMs() < powerButtonHiddenAt + kPowerButtonDelayMs) return;
    SetOnFootBit(kBitPowerButton, true);
    powerButtonHiddenAt = 0;
}

// --- layout operations ----------------------------------------------------------------------------

void CHudManager::SetOnFootBit(int32_t bit, bool on) {
    onFootLayout->SetBit(bit, on);
    if (onFootLayout->IsShown()) ApplyBit(*onFootLayout, bit);
}

void CHudManager::SetActiveBit(int32_t bit, bool on) {
    if (!activeLayout) return;
    activeLayout->SetBit(bit, on);
    if (activeLayout->IsShown()) ApplyBit(*activeLayout, bit);
}

void CHudManager::ShowEnterButton() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitEnter, true);
}

void CHudManager::HideEnterButton() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitEnter, false);
}

void CHudManager::ShowButton20(int32_t variant) {
    if (!IsOnFootLayoutActive()) return;
    if (button20) button20->SetFrame(variant == 1 ? 180 : 179);
    SetOnFootBit(kBitButton20, true);
}

void CHudManager::HideButton20() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton20, false);
}

void CHudManager::ShowButton21() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton21, true);
}

void CHudManager::HideButton21() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton21, false);
}

void CHudManager::ShowButton25(LevelObject* object) {
    if (!IsOnFootLayoutActive()) return;
    onFootLayout->SetBit(kBitButton25, true);
    if (onFootLayout->IsShown() && button25) {
        button25->paramB = object;
        button25->paramA = -1;
        button25->Show();
    }
}

void CHudManager::HideButton25() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton25, false);
}

bool CHudManager::IsButton25Visible() const {
    return button25 && button25->IsVisible();
}

void CHudManager::ShowButton4() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton4, true);
}

void CHudManager::HideButton4() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton4, false);
}

bool CHudManager::IsButton4Visible() const {
    return button4 && button4->IsVisible();
}

void CHudManager::ShowButton3() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton3, true);
}

void CHudManager::HideButton3() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton3, false);
}

bool CHudManager::IsButton3Visible() const {
    return button3 && button3->IsVisible();
}

void CHudManager::ShowButton28() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton28, true);
}

void CHudManager::HideButton28() {
    if (IsOnFootLayoutActive()) SetOnFootBit(kBitButton28, false);
}

bool CHudManager::IsButton28Visible() const {
    return button28 && button28->IsVisible();
}

void CHudManager::SetButton28Frame(int32_t frame) {
    if (IsOnFootLayoutActive() && button28) button28->SetFrame(frame);
}

void CHudManager::SetMoneyTotalEnabled(bool on) {
    if (activeLayout) activeLayout->SetBit(kBitMoneyTotal, on);
}

void CHudManager::SetButton27Visible(bool on) {
    onFootLayout->SetBit(kBitButton27, on);
    drivingLayout->SetBit(kBitButton27, on);
    if (activeLayout && activeLayout->IsShown() &&
        (activeLayout == onFootLayout.get() || activeLayout == drivingLayout.get()))
        SetVisible(button27, on);
}

void CHudManager::SetThrowButtonVisible(bool on) {
    SetActiveBit(kBitThrowButton, on);
}

void CHudManager::SetWeaponSelectorVisible(bool on) {
    SetActiveBit(kBitWeaponSelector, on);
}

void CHudManager::SetPowerSelectorVisible(bool on) {
    SetActiveBit(kBitPowerSelector, on);
}

void CHudManager::SetVehicleWeaponButtonAVisible(bool on) {
    SetActiveBit(kBitVehicleWeapon, on);
}

void CHudManager::SetVehicleWeaponButtonBVisible(bool on) {
    if (!activeLayout) return;
    activeLayout->SetBit(kBitVehicleWeapon, on);
    if (activeLayout->IsShown()) SetVisible(vehicleWeaponButtonB, on);
}

void CHudManager::SetVehicleHealthBarVisible(bool on) {
    SetVisible(vehicleHealthBar, on);
}

void CHudManager::SetHealthBarVisible(bool on) {
    SetVisible(healthBar, on);
}

void CHudManager::SetFireButtonVisible(bool on) {
    if (!on) {
        for (HudElement* e : {fireButtonA, fireButtonB, fireButtonC, fireButton})
            if (e && e->IsPressed()) {
                HudPlayerStopFiring();
                break;
            }
    }
    if (IsDrivingLayoutActive()) {
        if (!drivingLayout->IsShown()) return;
        const int32_t bit = pedalLayout == kPedalsB ? kBitFireC : pedalLayout == kPedalsSlider ? kBitFireB : kBitFireA;
        drivingLayout->SetBit(bit, on);
        ApplyBit(*drivingLayout, bit);
    } else if (IsFlightLayoutActive()) {
        if (!flightLayout->IsShown()) return;
        flightLayout->SetBit(kBitFireB, on);
        ApplyBit(*flightLayout, kBitFireB);
    } else {
        SetVisible(fireButton, on);
    }
}

void CHudManager::SetExitButtonVisible(bool on) {
    if (!(IsDrivingLayoutActive() || IsFlightLayoutActive()) || !activeLayout->IsShown()) return;
    SetVisible(exitButtonA, on && activeLayout->Has(kBitExitA));
    SetVisible(exitButtonB, on && activeLayout->Has(kBitExitB));
    SetVisible(exitButtonC, on && activeLayout->Has(kBitExitC));
}

void CHudManager::SetDrivingControlsVisible(bool on) {
    if (!(IsDrivingLayoutActive() || IsFlightLayoutActive()) || !activeLayout->IsShown()) return;
    HudLayout& layout = *activeLayout;
    if (on) {
        for (int32_t bit : {kBitMoveStick, kBitSteeringWheel, kBitPedalsA, kBitPedalsB, kBitVerticalSlider, kBitSteerSlider}) {
            if (!layout.Has(bit)) continue;
            HudElement* found[3];
            const int32_t n = ElementsOfBit(layout, bit, found);
            for (int32_t i = 0; i < n; ++i) found[i]->Show();
        }
        if (layout.IsFlightLayout() && GetHudPlayerView().aeroplane) {
            SetVisible(steeringWheel, false);
            SetVisible(steerSlider, false);
        }
        if (layout.IsDrivingLayout() && layout.Has(kBitVehicleWeapon)) SetVisible(vehicleWeaponButtonA, true);
        return;
    }
    for (HudElement* e : {moveStick, steeringWheel, static_cast<HudElement*>(gasButtonA),
                          static_cast<HudElement*>(brakeButtonA), static_cast<HudElement*>(gasButtonB),
                          static_cast<HudElement*>(brakeButtonB), verticalSliderA, verticalSliderB, steerSlider})
        SetVisible(e, false);
    if (layout.IsDrivingLayout()) {
        SetVisible(vehicleWeaponButtonA, false);
        SetVisible(vehicleWeaponButtonB, false);
    }
}

void CHudManager::SetSteeringMethod(int32_t method) {
    if (method != kSteerWheel && method != kSteerSlider && method != kSteerTilt) method = kSteerStick;
    steeringMethod = method;
    for (int32_t bit : {kBitMoveStick, kBitSteeringWheel, kBitSteerSlider, kBitTilt}) drivingLayout->SetBit(bit, false);
    drivingLayout->SetBit(method == kSteerWheel    ? kBitSteeringWheel
                          : method == kSteerSlider ? kBitSteerSlider
                          : method == kSteerTilt   ? kBitTilt
                                                   : kBitMoveStick,
                          true);
    // Tilt goes with the second button pedals, the other methods with the first.
    if (method == kSteerTilt && pedalLayout == kPedalsA) SetPedalLayout(kPedalsB);
    else if (method != kSteerTilt && pedalLayout == kPedalsB) SetPedalLayout(kPedalsA);
}

void CHudManager::SetPedalLayout(int32_t layout) {
    if (layout != kPedalsSlider) layout = steeringMethod == kSteerTilt ? kPedalsB : kPedalsA;
    pedalLayout = layout;
    for (int32_t bit : {kBitPedalsA, kBitPedalsB, kBitFireA, kBitExitA, kBitFireB, kBitExitB, kBitVerticalSlider,
                        kBitFireC, kBitExitC})
        drivingLayout->SetBit(bit, false);
    const int32_t* bits;
    static constexpr int32_t kA[] = {kBitPedalsA, kBitFireA, kBitExitA};
    static constexpr int32_t kSlider[] = {kBitFireB, kBitExitB, kBitVerticalSlider};
    static constexpr int32_t kB[] = {kBitPedalsB, kBitFireC, kBitExitC};
    bits = layout == kPedalsA ? kA : layout == kPedalsSlider ? kSlider : kB;
    for (int32_t i = 0; i < 3; ++i) drivingLayout->SetBit(bits[i], true);
}

void CHudManager::Clear() {
    exitButtonA = fireButtonA = gasButtonA = brakeButtonA = gasButtonB = brakeButtonB = enterButton = button3 = button4 =
        fireButton = exitButtonB = fireButtonB = exitButtonC = fireButtonC = button20 = button21 = throwButton =
            vehicleWeaponButtonA = vehicleWeaponButtonB = button25 = powerButtonB = button18 = button0 = button28 =
                moneyButton = nullptr;
    powerButton = nullptr;
    button27 = sideMissionButton = nullptr;
    backdrop = nullptr;
    screenFlash = nullptr;
    moveStick = steeringWheel = verticalSliderA = verticalSliderB = steerSlider = radioSelector = screen = miniMap =
        healthBar = shieldBar = armourBar = vehicleHealthBar = throwTimer = scriptGauge = moneyTotal = moneyChange =
            wantedStars = weaponSelector = powerSelector = damageIndicator = nullptr;
    elements.clear();
    owned_.clear();
    if (SpriteBatch::GetInstance() && sheet && SpriteBatch::GetInstance()->getTexture() == sheet->getTexture())
        SpriteBatch::destroy();
    sheet.reset();
    screenTouch = nullptr;
    owner_ = nullptr;
    built_ = false;
    Reset();
    activeLayout = nullptr;
    onFootLayout->shown = 0;
}

// --- reset ----------------------------------------------------------------------------------------

void CHudManager::Reset() {
    for (const std::unique_ptr<HudElement>& e : owned_) {
        e->Hide();
        e->flags &= ~(HudElement::kHighlighted | HudElement::kDimmed);
    }
    if (moneyButton) moneyButton->Show();
    onFootLayout = std::make_unique<OnFootLayout>(this);
    drivingLayout = std::make_unique<DrivingLayout>(this);
    flightLayout = std::make_unique<FlightLayout>(this);
    sniperLayout = std::make_unique<SniperLayout>(this);
    spareLayout = std::make_unique<SpareLayout>(this);
    jetpackLayout = std::make_unique<JetpackLayout>(this);
    steeringMethod = kSteerTilt;
    pedalLayout = kPedalsB;
    tiltSteering = 0;
    moveStickMode = -1;
    powerButtonHiddenAt = 0;
    inputBlocked = 0;
    screenTouchEnabled_ = true;
    if (auto* touch = dynamic_cast<Screen*>(screen)) {
        touch->enabled = 1;
        touch->touched = 0;
        touch->tapCount = 0;
        Screen::ClearDrag();
    }
    activeLayout = onFootLayout.get();
    onFootLayout->Show();
    for (std::string& t : texts_) t.clear();
    sideMissionOffered_ = false;
    ResetScriptGauge();
    aimed_ = tapped_ = nullptr;
    // A new game's money display: no change shown, the total not rolling.
    for (HudElement* e : {moneyTotal, moneyChange}) {
        auto* money = dynamic_cast<HudMoneyCounter*>(e);
        if (!money) continue;
        money->amount = money->rollIndex = money->rollRemaining = 0;
        money->rolling = money->newChange = 0;
    }
    if (auto* change = dynamic_cast<HudMoneyCounter*>(moneyChange)) change->UseFrames(HudMoneyCounter::kNoSet);
}

// --- STAND-IN operations --------------------------------------------------------------------------

void CHudManager::BlinkShieldBar() {
    RecordStandInCall("CHudManager::BlinkShieldBar");
    FlashShieldBar(true);
}

void CHudManager::StopShieldBlink() {
    RecordStandInCall("CHudManager::StopShieldBlink");
    if (auto* gauge = dynamic_cast<HudGauge*>(shieldBar)) gauge->StopBlink();
}

void CHudManager::StopArmorBlink() {
    RecordStandInCall("CHudManager::StopArmorBlink");
    if (auto* gauge = dynamic_cast<HudGauge*>(armourBar)) gauge->StopBlink();
}

void CHudManager::BlinkArmorBar(float ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "CHudManager::BlinkArmorBar %g", double(ratio));
    RecordStandInCall(text);
    if (auto* gauge = dynamic_cast<HudGauge*>(armourBar)) gauge->SetRatio(ratio);
    FlashArmourBar(true);
}

void CHudManager::ShowPower(int32_t index) {
    RecordStandInCall("CHudManager::ShowPower " + std::to_string(index));
    SetPowerSelectorPower(index);
}

void CHudManager::EnterBloodlust(int32_t amount, bool flag) {
    RecordStandInCall("CHudManager::EnterBloodlust " + std::to_string(amount) + " " + std::to_string(flag));
}

void CHudManager::LeaveBloodlust() {
    RecordStandInCall("CHudManager::LeaveBloodlust");
}

void CHudManager::FlashHitIndicator(int32_t which) {
    RecordStandInCall("CHudManager::FlashHitIndicator " + std::to_string(which));
    if (auto* indicator = dynamic_cast<HudDamageIndicator*>(damageIndicator)) indicator->Hit(which);
}

void CHudManager::ShowHitFrom(int32_t which, int32_t strength) {
    RecordStandInCall("CHudManager::ShowHitFrom " + std::to_string(which) + " " + std::to_string(strength));
    if (auto* indicator = dynamic_cast<HudDamageIndicator*>(damageIndicator)) indicator->Hit(which, strength);
}

void CHudManager::SetText(int32_t slot, const std::string& text) {
    if (slot < 0 || slot >= kTextSlots) return;
    RecordStandInCall("CHudManager::SetText " + std::to_string(slot) + " " + text);
    texts_[slot] = text;
}

const std::string& CHudManager::GetText(int32_t slot) const {
    static const std::string empty;
    return slot >= 0 && slot < kTextSlots ? texts_[slot] : empty;
}

void CHudManager::ShowTaskText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::ShowTaskText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::ResetMissionDisplay() {
    RecordStandInCall("CHudManager::ResetMissionDisplay");
}

void CHudManager::ShowSideMissionButton(bool show) {
    RecordStandInCall("CHudManager::ShowSideMissionButton " + std::to_string(show));
    sideMissionOffered_ = show;
    SetSideMissionButtonActive(show);
}

void CHudManager::PressSideMissionButton() {
    if (sideMissionOffered_) SideMissionManager::OnButtonPressed();
}

void CHudManager::ShowProgressText(const std::string& text, int32_t ms) {
    RecordStandInCall("CHudManager::ShowProgressText " + text + " " + std::to_string(ms));
}

void CHudManager::ShowResultText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::ShowResultText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::ShowText(int32_t textId) {
    RecordStandInCall("CHudManager::ShowText " + std::to_string(textId));
}

void CHudManager::SetLayoutShown(bool shown) {
    RecordStandInCall("CHudManager::SetLayoutShown " + std::to_string(shown));
    if (!activeLayout) return;
    if (shown) activeLayout->Show();
    else activeLayout->Hide();
}

void CHudManager::UpdateScreenTouchZones(int32_t width, int32_t height) {
    RecordStandInCall("CHudManager::ScreenTouchZones " + std::to_string(width) + " " + std::to_string(height));
    if (auto* touch = dynamic_cast<Screen*>(screen)) touch->RecomputeZones();
}

void CHudManager::SetInGameText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::SetInGameText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::AnimateCash(int32_t delta) {
    RecordStandInCall("CHudManager::AnimateCash " + std::to_string(delta));
    ShowMoneyChange(delta);
}

void CHudManager::SelectControlsLayout(int32_t layout) {
    RecordStandInCall("CHudManager::SelectControlsLayout " + std::to_string(layout));
}
