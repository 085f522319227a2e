/*
 * Runs the hand-over between the handlers as a state machine that Update advances by at most one
 * state per call. A deferred switch only records the wanted type and starts the leave. Update then
 * takes the old handler through Deactivate and Reset, and the new one through Enter and Activate.
 * An immediate switch does all of that in one call and leaves the machine at rest. While a
 * cinematic plays Update stands still, so a deferred switch asked for meanwhile waits for its end.
 */
#include "Game/ControlHandlers/ControlManager.h"

#include "Core/PerformanceProfile.h"
#include "Game/ControlHandlers/ControlHandlers.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "kzf/console/Console.h"

namespace {

// The first manager constructed. ForgetObject reads this instead of calling GetInstance, so
// forgetting an object never creates a manager.
CControlManager* g_instance = nullptr;

// The log's line for a handler that takes the controls: what shows and what the camera is.
void LogActive(const ControlHandler* handler) {
    const CHudManager* hud = CHudManager::GetInstance();
    const char* layout = hud->IsDrivingLayoutActive()   ? "driving"
                         : hud->IsFlightLayoutActive()  ? "flight"
                         : hud->IsJetpackLayoutActive() ? "jetpack"
                         : hud->IsSniperLayoutActive()  ? "sniper"
                         : hud->IsOnFootLayoutActive()  ? "on-foot"
                                                        : "none";
    kzf::Println("controls: the %s handler takes the controls (layout %s, camera kind %d)", handler->Name(), layout,
                 int(CameraManager::GetInstance()->GetActiveKind()));
}

// Without a script manager no cinematic counts as playing, so the controls still work then.
bool CinematicPlaying() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    return scripts && scripts->IsCinematicPlaying();
}

} // namespace

// Degrees, handed out by reference so that callers can change it. As TiltThrottle's calibration,
// 40 gives c = 4/9: no throttle from 0 to 5/9, -1 at -2/9 and +1 at 7/9.
int32_t& TiltCalibration() {
    static int32_t calibration = 40;
    return calibration;
}

CControlManager* CControlManager::GetInstance() {
    // Never destroyed: a handler still listening at the process's exit would take itself off an
    // event dispatcher already gone.
    static CControlManager* instance = new CControlManager();
    return instance;
}

// Replacing the handlers destroys the old ones, so current points at a dead object until the last
// line sets it again. The three vehicle handlers start without a target and get one from
// SwitchToVehicle or RebindAll.
void CControlManager::MakeHandlers() {
    onFoot = std::make_unique<OnFootControlHandler>(*this);
    driving = std::make_unique<DrivingControlHandler>(*this);
    flight = std::make_unique<FlightControlHandler>(*this);
    sniper = std::make_unique<SniperControlHandler>(*this);
    jetpack = std::make_unique<JetpackControlHandler>(*this);
    Player* player = Player::GetCurrent();
    onFoot->SetTarget(player);
    sniper->SetTarget(player);
    current = onFoot.get();
}

CControlManager::CControlManager() {
    MakeHandlers();
    if (!g_instance) g_instance = this;
}

CControlManager::~CControlManager() {
    if (g_instance == this) g_instance = nullptr;
}

void CControlManager::Reset() {
    // Must come before MakeHandlers, while the old handler still exists.
    if (current) current->Deactivate();
    TakeSniperRangeOff();
    MakeHandlers();
    locked = 0;
    switching = 0;
    switchCamera = 1;
    blendRequested = 0;
    state = kStateEnter;
    // No handler has this type, so Update's enter state finds none and keeps current, the on-foot
    // handler MakeHandlers has just chosen.
    type = -1;
    pendingType = 0;
    stickLocked = false;
}

bool CControlManager::InAimingMode() const {
    return current && current == sniper.get();
}

ControlHandler* CControlManager::GetHandler(int32_t handlerType) const {
    switch (handlerType) {
    case kOnFoot: return onFoot.get();
    case kDriving: return driving.get();
    case kFlight: return flight.get();
    case kSniper: return sniper.get();
    case kJetpack: return jetpack.get();
    default: return nullptr;
    }
}

// Bookkeeping only: neither Enter nor Activate runs, and the former handler is not deactivated
// here. An unknown type changes nothing.
void CControlManager::SetResting(int32_t handlerType) {
    ControlHandler* handler = GetHandler(handlerType);
    if (!handler) return;
    current = handler;
    type = handlerType;
    state = kStateIdle;
    switching = 0;
}

// Clears the object from every handler that targets it, not just the current one, so none keeps a
// stale pointer. Once the on-foot handler has lost its target, Update gives it the current player
// again.
void CControlManager::ForgetObject(const LevelObject* object) {
    CControlManager* manager = g_instance;
    if (!manager || !object) return;
    for (int32_t t = 0; t < kTypeCount; ++t)
        if (ControlHandler* handler = manager->GetHandler(t); handler && handler->GetTarget() == object)
            handler->SetTarget(nullptr);
}

void CControlManager::RebindToPlayer() {
    Player* player = Player::GetCurrent();
    onFoot->SetTarget(player);
    sniper->SetTarget(player);
    current = onFoot.get();
}

// Changes targets only; the current handler and the machine's state stay. Without a vehicle the
// vehicle handlers keep the targets they had.
void CControlManager::RebindAll() {
    Player* player = Player::GetCurrent();
    if (!player) return;
    onFoot->SetTarget(player);
    sniper->SetTarget(player);
    if (Vehicle* vehicle = player->m_currentVehicle) {
        driving->SetTarget(vehicle);
        flight->SetTarget(vehicle);
        jetpack->SetTarget(vehicle);
    }
}

// A switch under way is not interrupted: the request is refused and the caller must ask again.
// During a cinematic it is accepted in any state, and as Update stands still, the last request
// wins.
bool CControlManager::StartLeave(int32_t nextType) {
    if (state != kStateIdle && !CinematicPlaying()) return false;
    switching = 1;
    pendingType = nextType;
    state = kStateLeave;
    return true;
}

void CControlManager::SwitchAtOnce(ControlHandler* next, int32_t nextType) {
    if (current) {
        current->Deactivate();
        current->Reset();
    }
    // The old handler is let go first, so two handlers never listen at once. IsLeft and IsEntered
    // are not waited for here, and next must not be null.
    current = next;
    current->Enter(kBlendTime);
    current->Activate();
    LogActive(current);
    type = nextType;
    // The machine rests: the handler is in and listening.
    state = kStateIdle;
    switching = 0;
}

void CControlManager::SwitchToVehicle(Character*, Vehicle* vehicle, bool camera, bool immediate) {
    switchCamera = camera ? 1 : 0;
    // Stays set after the switch, so later entries through Update blend too, until Reset or
    // ForceReset clears it.
    blendRequested = 1;
    if (!vehicle) return;
    const int32_t kind = vehicle->GetKind();
    // Helicopters and airplanes share the flight handler; any kind not named here is driven.
    const int32_t next = kind == Helicopter::kTypeId || kind == Airplane::kTypeId ? kFlight
                         : kind == Jetpack::kTypeId                               ? kJetpack
                                                                                  : kDriving;
    ControlHandler* handler = GetHandler(next);
    handler->SetTarget(vehicle);
    if (immediate) SwitchAtOnce(handler, next);
    else StartLeave(next);
}

// The type is checked as well as the handler, since after Reset the on-foot handler can be current
// and idle while the type is still -1.
bool CControlManager::RestsOnFoot() const {
    return state == kStateIdle && type == kOnFoot && current == onFoot.get();
}

bool CControlManager::NothingToSwitch(bool camera) const {
    // A cinematic's switch leaves the handler deaf while it plays; a camera asked for comes back
    // behind the player.
    return RestsOnFoot() && !camera && !CinematicPlaying();
}

void CControlManager::SwitchToOnFoot(bool camera, bool immediate) {
    switchCamera = camera ? 1 : 0;
    if (immediate) SwitchAtOnce(onFoot.get(), kOnFoot);
    else if (!NothingToSwitch(camera)) StartLeave(kOnFoot);
}

void CControlManager::SwitchToSniper(bool camera) {
    switchCamera = camera ? 1 : 0;
    blendRequested = 1;
    CHudManager::GetInstance()->SetWeaponSelectorLocked(true);
    StartLeave(kSniper);
    // The range is added to a shared profile, so the flag keeps repeated sniper switches from
    // adding it twice; TakeSniperRangeOff subtracts it again.
    if (!sniperRangeAdded) {
        if (PerformanceProfile* profile = GetPerformanceProfile())
            profile->farPlaneHighResDist += profile->snipingViewRangeMod;
        sniperRangeAdded = true;
    }
}

void CControlManager::TakeSniperRangeOff() {
    if (!sniperRangeAdded) return;
    if (PerformanceProfile* profile = GetPerformanceProfile()) profile->farPlaneHighResDist -= profile->snipingViewRangeMod;
    sniperRangeAdded = false;
}

void CControlManager::SwitchToDefault(bool camera, bool immediate) {
    if (immediate) {
        SwitchToOnFoot(camera, true);
        if (Player* player = Player::GetCurrent()) player->flags &= ~uint32_t(LevelObject::kFlagHidden);
    } else {
        switchCamera = camera ? 1 : 0;
        // Leaving a vehicle asks twice, as the exit starts and once the player is out: by then
        // the first switch may have come to rest, and leaving the on-foot handler to enter it
        // again would let go of a fire button held meanwhile and deafen the handler for frames.
        if (!NothingToSwitch(camera)) StartLeave(kOnFoot);
    }
    // Done on both paths, even when there was nothing to switch.
    TakeSniperRangeOff();
    CHudManager::GetInstance()->SetScopeOverlay(false, 0);
}

// The next Update enters the on-foot handler, without a blend because the request is cleared. The
// handlers and their targets are kept, unlike in Reset.
void CControlManager::ForceReset() {
    if (current) {
        current->Deactivate();
        current->Reset();
    }
    state = kStateEnter;
    type = kOnFoot;
    switchCamera = 1;
    blendRequested = 0;
}

void CControlManager::SetControlledObject(LevelObject* object) {
    if (current) current->SetTarget(object);
}

LevelObject* CControlManager::GetControlledObject() const {
    return current ? current->GetTarget() : nullptr;
}

void CControlManager::Update() {
    if (CinematicPlaying()) return;
    // The player made after the manager: the on-foot handlers take it.
    if (Player* player = Player::GetCurrent(); player && !onFoot->GetTarget()) {
        onFoot->SetTarget(player);
        sniper->SetTarget(player);
    }
    // One state per call: a switch from rest takes six updates (leave, wait, next, enter, wait,
    // activate) when the handlers report left and entered at once, and more when they do not.
    switch (state) {
    case kStateEnter: {
        switching = 1;
        if (ControlHandler* handler = GetHandler(type)) current = handler;
        float blend = kBlendTime;
        // With no blend requested, as after a reset, the camera is switched in any case and cuts
        // over: a negative time means no blend.
        if (!blendRequested) {
            switchCamera = 1;
            blend = -1.0f;
        }
        if (current) current->Enter(blend);
        state = kStateWaitEntered;
        break;
    }
    case kStateWaitEntered:
        // The handler starts listening only once it reports itself entered, so no input reaches it
        // during the entry.
        if (!current || current->IsEntered()) state = kStateActivate;
        break;
    case kStateActivate:
        if (current) {
            current->Activate();
            LogActive(current);
        }
        switching = 0;
        state = kStateIdle;
        break;
    case kStateIdle: break;
    case kStateLeave:
        switching = 1;
        if (current) {
            current->Deactivate();
            current->Reset();
        }
        state = kStateWaitLeft;
        break;
    case kStateWaitLeft:
        if (!current || current->IsLeft()) state = kStateNext;
        break;
    case kStateNext:
        // Read only now, so a request accepted during a cinematic can still change the type while
        // the old handler is leaving.
        type = pendingType;
        state = kStateEnter;
        break;
    default: state = kStateEnter; break;
    }
}
