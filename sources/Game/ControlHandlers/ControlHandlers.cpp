/*
 * Turns input events into actions of the player, the vehicle and the camera, with one handler for
 * each way of moving. An event comes in through HandleEvent, has to pass PassesGate and then
 * reaches the handler's OnEvent; button codes that several handlers share end in
 * HandleCommonButton. Activate and Deactivate add and remove the listeners, Enter asks for the
 * handler's camera, and Reset clears what the handler may leave behind. The target can be null or
 * of another class, so the event code casts and tests it first.
 */
#include "Game/ControlHandlers/ControlHandlers.h"

#include "Core/GameInputEvent.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/ControlHandlers/ControlModes.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Item.h"
#include "IO/Audio/SoundManager.h"

#include <algorithm>
#include <cmath>

namespace {

enum Phase : int32_t { kPressed = 0, kHeld = 1, kReleased = 2, kCancelled = 3 };
constexpr float kHalfPi = 1.5707963f;
constexpr int32_t kCameraFollow = 0, kCameraDriving = 1, kCameraFlight = 2, kCameraScope = 4, kCameraJetpack = 7;

bool IsFlightKind(int32_t kind) {
    return kind == Helicopter::kTypeId || kind == Airplane::kTypeId;
}

bool LetGo(int32_t phase) {
    return phase == kReleased || phase == kCancelled;
}

void StartScriptNamed(const char* name) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    // A script that is still running is not started again, so pressing pause twice does not run
    // the menu script twice.
    if (scripts && !scripts->IsScriptRunning(name)) scripts->RunScript(name);
}

SoundManager* Sounds() {
    return SoundManager::GetInstance();
}

// The program's flying camera (--fly-camera) keeps the view whatever the player does: the
// handlers neither switch the camera nor wait for a camera of theirs to settle. Switched, the
// camera manager would report the unseen follow camera's place, and the minimap would stop
// turning with the view.
bool CameraFlies() {
    return CameraManager::GetInstance()->IsFlyCamera();
}

bool SwitchesCamera(const CControlManager& manager) {
    return manager.switchCamera && !CameraFlies();
}

} // namespace

// --- tilt ---------------------------------------------------------------------------------------

void TiltFilter::Step(float x, float y, float z) {
    // Each step moves the smoothed values 30% of the way to the new sample, and the h values keep
    // the quick remainder. From zero, two samples of x = 1 give lx 0.3 then 0.51, and hx 0.7 then
    // 0.49.
    lx = 0.7f * lx + 0.3f * x;
    ly = 0.7f * ly + 0.3f * y;
    lz = 0.7f * lz + 0.3f * z;
    hx = x - lx;
    hy = y - ly;
    hz = z - lz;
}

// The throttle is zero from 4/9 below the calibrated attitude to 1/9 above it, then grows over a
// further 2/9 to full. A calibration of 45 degrees gives c = 0.5: x = 0.722 gives a throttle of
// 0.5, and 0.833 or more gives 1. Negative results mean braking.
float TiltThrottle(float x, int32_t calibrationDegrees) {
    const float c = float(calibrationDegrees) / 90.0f;
    float throttle = 0.0f;
    if (x < c - 4.0f / 9.0f) throttle = -(c - 4.0f / 9.0f - x) / (2.0f / 9.0f);
    else if (x > c + 1.0f / 9.0f) throttle = (x - c - 1.0f / 9.0f) / (2.0f / 9.0f);
    return std::clamp(throttle, -1.0f, 1.0f);
}

// --- the base -----------------------------------------------------------------------------------

ControlHandler::ControlHandler(CControlManager& manager, const int32_t* types, int32_t typeCount) : manager_(manager) {
    // Types after the fifth are ignored.
    typeCount_ = std::min<int32_t>(typeCount, 5);
    for (int32_t i = 0; i < typeCount_; ++i) types_[i] = types[i];
}

ControlHandler::~ControlHandler() {
    // The dispatcher holds a plain pointer to this handler, so the listeners must be gone before
    // the object is.
    Listen(false);
}

void ControlHandler::Listen(bool on) {
    // Makes repeated calls harmless: a second Activate adds no second listener, and the destructor
    // does nothing more after a Deactivate.
    if (listening_ == on) return;
    listening_ = on;
    EventDispatcher* dispatcher = GetEventDispatcher();
    for (int32_t i = 0; i < typeCount_; ++i) {
        if (on) dispatcher->AddListener(types_[i], this);
        else dispatcher->RemoveListener(types_[i], this);
    }
}

void ControlHandler::Activate() {
    Listen(true);
}

void ControlHandler::Deactivate() {
    Listen(false);
}

Player* ControlHandler::GetPlayer() const {
    // In a vehicle the target is the vehicle and not the player, so the current player stands in.
    if (Player* player = AsPlayer(target)) return player;
    return Player::GetCurrent();
}

// The order of the tests decides who gets through. A target is needed even for the pause button,
// and the lock stops the pause button as well, except for a handler that allows mash mode while
// the player is in it. Only then does pause go ahead, past cinematics and blocked input that hold
// back everything else.
bool ControlHandler::PassesGate(const GameEvent& event) const {
    if (!target) return false;
    if (NeedsActiveTarget() && !target->IsActive()) return false;
    // The type is tested before the cast, since only input events carry a code; a tilt event is
    // another class.
    const bool pause = event.GetType() == kGameEventButton && static_cast<const GameInputEvent&>(event).code == 15;
    if (manager_.IsLocked()) {
        const Player* player = Player::GetCurrent();
        if (!(PassesLockInMashMode() && player && player->m_mashMode)) return false;
    }
    if (pause) return true;
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (scripts && (scripts->IsCinematicPlaying() || scripts->inputBlocked)) return false;
    return true;
}

int ControlHandler::HandleEvent(GameEvent* event, EventDispatcher*) {
    if (!event || !PassesGate(*event)) return 0;
    OnEvent(*event);
    // Says that the event passed the gate, even if OnEvent found nothing to do with it.
    return 1;
}

// --- buttons several handlers share ----------------------------------------------------------

void PauseGame() {
    if (FlashMenuBridge::GetInstance()->inGameMenuOpen) return;
    if (SoundManager* sounds = Sounds()) {
        // Everything is paused before the menu sound starts; the other way round the sound would
        // be paused with the rest.
        sounds->pauseAll();
        sounds->playEx("menu_pause", 1.0f, 1.0f, false);
    }
    CHudManager::GetInstance()->DisableScreenTouch();
    StartScriptNamed("OpenInGameMenu");
}

// Answers true when the code is one of its own, even if the phase made nothing happen. The player
// is used without a test, so callers must pass one.
bool HandleCommonButton(const GameInputEvent& e, Player* player) {
    switch (e.code) {
    case 0:
        if (e.phase == kPressed) {
            // A press also counts as the first held step, so a tap that ends before any held event
            // still reaches onFireDown.
            player->onFirePressed();
            player->onFireDown();
        } else if (e.phase == kHeld) {
            player->onFireDown();
        } else {
            // A cancelled press ends here too, so it cannot leave the fire button held.
            player->onFireReleased();
        }
        return true;
    case 22:
        if (e.phase == kPressed) {
            player->onThrowPressed();
            player->onThrowHeld();
        } else if (e.phase == kHeld) {
            player->onThrowHeld();
        } else {
            player->onThrowReleased();
        }
        return true;
    case 15:
        if (e.phase == kReleased) PauseGame();
        return true;
    case 16:
        if (e.phase == kPressed) {
            auto* radio = static_cast<RadioSelector*>(CHudManager::GetInstance()->radioSelector);
            SoundManager* sounds = Sounds();
            // Without a selector the radio counts as playing, and the button stops it.
            if (radio && radio->IsRadioOff()) {
                if (sounds) sounds->startRadio(-1);
                radioPreferredOn = 1;
            } else {
                if (sounds) sounds->stopRadio();
                radioPreferredOn = 0;
            }
        }
        return true;
    case 27:
        // The mini-save's state belongs to the menus; until it exists the push is recorded.
        if (e.phase == kReleased) RecordStandInCall("StateMachine::PushState GSMinisave");
        return true;
    case 29:
        // Acts on every phase, so a held button asks for the total again with each event.
        CHudManager::GetInstance()->ShowMoneyTotal();
        return true;
    case 11:
    case 13:
        if (e.phase == kReleased) {
            player->cycleWeapon(e.code == 11 ? 1 : -1, true);
            if (SoundManager* sounds = Sounds()) sounds->playEx("menu_list", 1.0f, 1.0f, false);
        }
        return true;
    case 7:
        if (e.phase == kReleased && e.value >= 1) player->selectWeapon(e.value);
        return true;
    default: return false;
    }
}

// --- on foot ------------------------------------------------------------------------------------

namespace {
// The counts passed by the constructors further down (3, 5, 5 and 4) have to match these tables.
constexpr int32_t kOnFootTypes[] = {kGameEventStickMoved, kGameEventStickReleased, kGameEventButton};
constexpr int32_t kDrivingTypes[] = {kGameEventSteer, kGameEventPedal, kGameEventWheelSteer, kGameEventButton,
                                     kGameEventTilt};
// These five fill what the base class takes, so the button type is missing here and gets its
// listener in FlightControlHandler::Activate.
constexpr int32_t kFlightTypes[] = {kGameEventTilt, kGameEventStickMoved, kGameEventSteer, kGameEventPedal,
                                    kGameEventWheelSteer};
constexpr int32_t kJetpackTypes[] = {kGameEventStickMoved, kGameEventStickReleased, kGameEventButton, kGameEventTilt};

// On foot and at the scope the stick walks the character: a push with some strength sets its
// move input, the release stops it. True when the event was the stick's.
bool WalkByStick(Character* character, const GameEvent& event) {
    if (event.GetType() == kGameEventStickReleased) {
        character->setMoveInput(0.0f, 0.0f);
        return true;
    }
    if (event.GetType() != kGameEventStickMoved) return false;
    const auto& e = static_cast<const GameInputEvent&>(event);
    // A push of zero strength is used up without touching the move input, so the last push holds
    // until the release event.
    if (e.CodeFloat() > 0.0f) character->setMoveInput(e.PhaseFloat(), e.CodeFloat());
    return true;
}
} // namespace

OnFootControlHandler::OnFootControlHandler(CControlManager& manager) : ControlHandler(manager, kOnFootTypes, 3) {}

void OnFootControlHandler::Enter(float blend) {
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetTargetFactor(0.0f);
    // When no camera switch is asked for, a hidden target is shown again instead. The flying
    // camera takes the first branch and does neither.
    if (manager_.switchCamera) {
        if (target && !CameraFlies()) cameras->SetCamera(kCameraFollow, target, blend, 0);
    }
    else if (target && (target->flags & LevelObject::kFlagHidden)) target->flags &= ~uint32_t(LevelObject::kFlagHidden);
    CHudManager::GetInstance()->UseOnFootLayout();
}

void OnFootControlHandler::Reset() {
    if (Player* player = AsPlayer(target)) {
        // The release event may come when another handler is listening, so a fire still held is
        // let go here.
        if (player->m_fireHeld) player->onFireReleased();
        player->m_mashMode = false;
    }
}

bool OnFootControlHandler::IsEntered() {
    return CameraFlies() || CameraManager::GetInstance()->IsActiveCameraSettled();
}

void OnFootControlHandler::Activate() {
    ControlHandler::Activate();
}

void OnFootControlHandler::OnEvent(const GameEvent& event) {
    Character* character = AsCharacter(target);
    // The stick walks any character; the buttons below need the player.
    if (!character || WalkByStick(character, event)) return;
    if (event.GetType() == kGameEventButton)
        if (Player* player = AsPlayer(target)) OnButton(static_cast<const GameInputEvent&>(event), player);
}

void OnFootControlHandler::OnButton(const GameInputEvent& e, Player* player) {
    // In mash mode each release of code 21 adds 500 to the counter and every other button is
    // swallowed.
    if (player->m_mashMode) {
        if (e.code == 21 && e.phase == kReleased) player->m_mashCounter += 500;
        return;
    }
    switch (e.code) {
    case 0:
    case 22:
        HandleCommonButton(e, player);
        break;
    case 2:
        if (e.phase == kPressed) EnterNearestVehicle(player);
        break;
    case 3:
        if (e.phase == kReleased) {
            if (player->m_pickupObject) RecordStandInCall("use object " + player->m_pickupObject->name);
        } else if (e.phase == kPressed && player->m_isSprinting) {
            player->stopSprint();
        }
        break;
    case 4:
        if (e.phase == kReleased) {
            RecordStandInCall("Shop::Enter");
        } else if (e.phase == kPressed) {
            // The press only clears the way by ending the action and the sprint; the release does
            // the entering.
            if (!player->isSeated()) player->stopAction();
            if (player->m_isSprinting) player->stopSprint();
        }
        break;
    case 7:
        if (e.phase == kReleased && e.value >= 1) player->selectWeapon(e.value);
        break;
    case 8:
        if (e.phase == kReleased && e.value >= 0) {
            player->setPower(e.value);
            CHudManager::GetInstance()->SetPowerSelectorPower(e.value);
        }
        break;
    case 9: player->reload(); break;
    case 10:
        if (e.phase == kReleased) player->usePower();
        break;
    case 11:
    case 13:
        // The same step as in HandleCommonButton, but without the menu sound.
        if (e.phase == kReleased) player->cycleWeapon(e.code == 11 ? 1 : -1, true);
        break;
    case 12:
    case 14:
        if (e.phase == kReleased) player->cyclePower(e.code == 12 ? 1 : -1);
        break;
    case 15:
        if (e.phase == kReleased) PauseGame();
        break;
    case 20:
        if (e.phase == kReleased) RecordStandInCall("special action");
        break;
    case 21:
        if (e.phase == kReleased) player->m_mashCounter += 500;
        break;
    case 25:
        if (e.phase == kReleased) {
            if (player->getCurrentWeapon()) player->stopShooting();
            // The cast is unchecked, so whoever sends code 25 must put an Item or null in the
            // event's pointer.
            if (auto* item = static_cast<Item*>(e.pointer)) Item::Pickup(item, true);
        }
        break;
    case 26:
        // The sprint starts on a held event, not on the press, and the flag keeps the held events
        // that follow from starting it again.
        if (e.phase == kHeld && !player->m_isSprinting) player->startSprint();
        else if (LetGo(e.phase) && player->m_isSprinting) player->stopSprint();
        break;
    case 27:
    case 29: HandleCommonButton(e, player); break;
    case 28:
        if (e.phase == kReleased) RecordStandInCall("phone script");
        break;
    default: break;
    }
}

// --- driving ------------------------------------------------------------------------------------

DrivingControlHandler::DrivingControlHandler(CControlManager& manager) : ControlHandler(manager, kDrivingTypes, 5) {}

DrivingControlHandler::DrivingControlHandler(CControlManager& manager, const int32_t* types, int32_t typeCount)
    : ControlHandler(manager, types, typeCount) {}

Vehicle* DrivingControlHandler::GetVehicle() const {
    return AsVehicle(target);
}

void DrivingControlHandler::Enter(float blend) {
    if (target && SwitchesCamera(manager_))
        CameraManager::GetInstance()->SetCamera(kCameraDriving, target, blend, 0);
}

void DrivingControlHandler::Reset() {
    // Clears the factor that the last tilt gave the camera, which would otherwise stay in force
    // after the ride.
    CameraManager::GetInstance()->SetTargetFactor(0.0f);
}

void DrivingControlHandler::Activate() {
    // Without this the first tilt samples would be blended with the attitude left from the
    // previous ride.
    filter.Clear();
    Vehicle* vehicle = GetVehicle();
    CHudManager* hud = CHudManager::GetInstance();
    if (vehicle && IsFlightKind(vehicle->GetKind())) hud->UseFlightLayout();
    else hud->UseDrivingLayout();
    ControlHandler::Activate();
    // Toggled here and once more in Deactivate, so the two have to be called in pairs.
    ControlModes::GetInstance()->Toggle(ControlModes::kDriving);
    if (Player* player = GetPlayer()) player->m_vehicleControl = true;
}

void DrivingControlHandler::Deactivate() {
    ControlHandler::Deactivate();
    if (Player* player = GetPlayer()) player->m_vehicleControl = false;
    ControlModes::GetInstance()->Toggle(ControlModes::kDriving);
}

// Steers with y and drives with x, then passes a smoothed sideways angle to the camera as its
// target factor.
void DrivingControlHandler::Tilt(float x, float y, float z) {
    Vehicle* vehicle = GetVehicle();
    Player* player = GetPlayer();
    if (!vehicle || !player) return;
    // With another steering method y counts as level, while x still works the throttle and the
    // brake.
    if (CHudManager::GetInstance()->steeringMethod != CHudManager::kSteerTilt) y = 0.0f;
    CameraManager* cameras = CameraManager::GetInstance();
    // An all-zero sample lets go of the throttle and the camera factor, leaving the last steering
    // input and the filter as they were.
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        player->accelerateVehicle(0.0f);
        cameras->SetTargetFactor(0.0f);
        return;
    }
    const float sign = ControlScreenOrientation() == 1 ? -1.0f : 1.0f;
    // The strength is limited first and then gets its sign back: y = 0.25 gives 0.45, and anything
    // from about 0.56 on gives full lock. Orientation 1 reverses the side.
    const float steer = std::copysign(std::min(1.8f * std::fabs(y), 1.0f), y) * sign;
    player->setVehicleInput(steer > 0.0f, std::fabs(steer));
    const float throttle = TiltThrottle(x * sign, TiltCalibration());
    if (throttle >= 0.0f) player->accelerateVehicle(throttle);
    else player->brakeVehicle(-throttle);
    // The samples go in as y, x, z, so filter.lx holds the sideways tilt. The next line takes its
    // angle to the plane of the other two and halves it: 0.5 against 0.866 is 30 degrees, which
    // gives a factor of 0.26 radians.
    filter.Step(y, x, z);
    cameras->SetTargetFactor(sign * 0.5f * std::atan2(filter.lx, std::sqrt(filter.lz * filter.lz + filter.ly * filter.ly)));
}

void DrivingControlHandler::OnEvent(const GameEvent& event) {
    Player* player = GetPlayer();
    Vehicle* vehicle = GetVehicle();
    if (!player || !vehicle) return;
    switch (event.GetType()) {
    case kGameEventTilt: {
        const auto& t = static_cast<const TiltGameEvent&>(event);
        // A player in any seat but the first does not drive by tilt.
        if (vehicle->getOccupant(0) == player) Tilt(t.x, t.y, t.z);
        break;
    }
    case kGameEventSteer:
    case kGameEventWheelSteer: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        // The same pair as Tilt sends: a flag for the side and a strength.
        player->setVehicleInput(e.PhaseByte() != 0, e.CodeFloat());
        break;
    }
    case kGameEventPedal: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        if (e.PhaseByte() != 0) player->accelerateVehicle(e.CodeFloat());
        else player->brakeVehicle(e.CodeFloat());
        break;
    }
    case kGameEventButton: OnButton(static_cast<const GameInputEvent&>(event), player); break;
    default: break;
    }
}

void DrivingControlHandler::OnButton(const GameInputEvent& e, Player* player) {
    switch (e.code) {
    case 2:
        if (e.phase == kReleased) player->requestVehicleExit(true, false);
        break;
    case 5: player->accelerateVehicle(1.0f); break;
    case 6: player->brakeVehicle(1.0f); break;
    case 19:
        // The side missions' own test: a job on offer and none running opens its menu (with the
        // GPS route hidden).
        if (e.phase == kReleased) SideMissionManager::OnButtonPressed();
        break;
    case 23:
    case 24:
        if (LetGo(e.phase)) player->useNitro();
        break;
    default: HandleCommonButton(e, player); break;
    }
}

// --- flight -------------------------------------------------------------------------------------

FlightControlHandler::FlightControlHandler(CControlManager& manager) : DrivingControlHandler(manager, kFlightTypes, 5) {}

void FlightControlHandler::Enter(float blend) {
    if (target && SwitchesCamera(manager_))
        CameraManager::GetInstance()->SetCamera(kCameraFlight, target, blend, 0);
}

void FlightControlHandler::Activate() {
    CHudManager* hud = CHudManager::GetInstance();
    // Flight steers by tilt, and FlightTilt drops y under any other method. The player's own
    // choice is kept here so that Deactivate can put it back.
    savedSteeringMethod = hud->steeringMethod;
    if (savedSteeringMethod != CHudManager::kSteerTilt) hud->SetSteeringMethod(CHudManager::kSteerTilt);
    DrivingControlHandler::Activate();
    // The buttons come in through the pedal and button type as well.
    GetEventDispatcher()->AddListener(kGameEventButton, this);
}

void FlightControlHandler::Deactivate() {
    // The base class does not know about this listener, so Listen(false) would leave it in place.
    GetEventDispatcher()->RemoveListener(kGameEventButton, this);
    DrivingControlHandler::Deactivate();
    CHudManager* hud = CHudManager::GetInstance();
    if (savedSteeringMethod != CHudManager::kSteerTilt) hud->SetSteeringMethod(savedSteeringMethod);
}

// Steers like Tilt but with a factor of 2, and sets climb or descent by how far the pitch is from
// the calibrated attitude, with no dead zone between.
void FlightControlHandler::FlightTilt(float pitch, float y, float z, bool roll) {
    Vehicle* vehicle = GetVehicle();
    Player* player = GetPlayer();
    if (!vehicle || !player) return;
    if (CHudManager::GetInstance()->steeringMethod != CHudManager::kSteerTilt) y = 0.0f;
    const float sign = ControlScreenOrientation() == 1 ? -1.0f : 1.0f;
    const float steer = std::copysign(std::min(2.0f * std::fabs(y), 1.0f), y) * sign;
    player->setVehicleInput(steer > 0.0f, std::fabs(steer));
    const float p = pitch * sign;
    // Brings the pitch from radians to a share of a quarter turn, the same scale as c: a pitch of
    // pi/4 becomes 0.5.
    const float o = p * 2.0f / 3.14159265f;
    const float c = float(TiltCalibration()) / 90.0f;
    // With c = 0.5, a pitch of pi/3 gives o = 0.667 and a strength of 0.33, which brakes because o
    // is above c. In Tilt a larger value accelerates instead.
    const float v = std::min(2.0f * std::fabs(o - c), 1.0f);
    if (o > c) player->brakeVehicle(v);
    else if (o < c) player->accelerateVehicle(v);
    else player->accelerateVehicle(0.0f);
    filter.Step(y, p, z);
    if (roll)
        CameraManager::GetInstance()->SetTargetFactor(
            0.5f * std::atan2(filter.lx, std::sqrt(filter.lz * filter.lz + filter.ly * filter.ly)));
}

void FlightControlHandler::OnEvent(const GameEvent& event) {
    Player* player = GetPlayer();
    Vehicle* vehicle = GetVehicle();
    if (!player || !vehicle) return;
    switch (event.GetType()) {
    case kGameEventTilt: {
        const auto& t = static_cast<const TiltGameEvent&>(event);
        FlightTilt(TiltPitch(t.x, t.y, t.z), t.y, t.z, true);
        break;
    }
    case kGameEventStickMoved: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        // The stick reaches a helicopter or an airplane; on any other vehicle the event does
        // nothing.
        if (auto* helicopter = dynamic_cast<Helicopter*>(vehicle)) helicopter->SetFlightInput(e.PhaseFloat(), e.CodeFloat());
        else if (auto* plane = dynamic_cast<Airplane*>(vehicle)) plane->SetFlightInput(e.PhaseFloat(), e.CodeFloat());
        break;
    }
    case kGameEventButton: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        switch (e.code) {
        case 0:
            if (e.phase == kPressed) {
                player->onFirePressed();
                player->onFireDown();
            } else if (e.phase == kHeld) {
                player->onFireDown();
            } else {
                // In the air the release stops the shooting directly, where HandleCommonButton
                // would call onFireReleased.
                player->stopShooting();
            }
            break;
        // Only these codes go on to the driving buttons; the rest, among them nitro and the
        // side-mission button, do nothing in flight.
        case 2:
        case 5:
        case 6:
        case 7:
        case 11:
        case 13:
        case 15:
        case 16:
        case 29: DrivingControlHandler::OnButton(e, player); break;
        default: break;
        }
        break;
    }
    default: DrivingControlHandler::OnEvent(event); break;
    }
}

// --- sniper scope -------------------------------------------------------------------------------

SniperControlHandler::SniperControlHandler(CControlManager& manager) : ControlHandler(manager, kOnFootTypes, 3) {}

SniperControlHandler::~SniperControlHandler() {
    // Still listening means Deactivate has not run, so the exit sound is played here. After a
    // Deactivate the test keeps it from sounding twice.
    if (IsListening())
        if (SoundManager* sounds = Sounds()) sounds->playEx("sfx_sniper_aim_exit", 1.0f, 1.0f, false);
}

void SniperControlHandler::Enter(float blend) {
    // A push of the stick that began on foot would otherwise go on walking the character.
    if (Character* character = AsCharacter(target)) character->setMoveInput(0.0f, 0.0f);
    if (SwitchesCamera(manager_)) CameraManager::GetInstance()->SetCamera(kCameraScope, target, blend, 0);
    touchBlock = false;
}

void SniperControlHandler::Reset() {
    if (Character* character = AsCharacter(target); character && character->m_isAiming) character->m_isAiming = false;
    touchBlock = false;
}

// More than a question: if the active camera is not the scope's, asking sends the player back to
// the default handler.
bool SniperControlHandler::IsEntered() {
    CameraManager* cameras = CameraManager::GetInstance();
    if (cameras->IsCamera(kCameraScope)) return cameras->IsActiveCameraSettled();
    // The scope's camera is not there: back on foot.
    manager_.SwitchToDefault(false, true);
    return false;
}

void SniperControlHandler::Activate() {
    if (SoundManager* sounds = Sounds()) sounds->playEx("sfx_sniper_aim_enter", 1.0f, 1.0f, false);
    CHudManager::GetInstance()->UseSniperLayout();
    ControlHandler::Activate();
}

void SniperControlHandler::Deactivate() {
    if (SoundManager* sounds = Sounds()) sounds->playEx("sfx_sniper_aim_exit", 1.0f, 1.0f, false);
    ControlHandler::Deactivate();
}

void SniperControlHandler::OnEvent(const GameEvent& event) {
    Character* character = AsCharacter(target);
    if (!character || WalkByStick(character, event)) return;
    switch (event.GetType()) {
    case kGameEventButton: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        Player* player = AsPlayer(target);
        // touchBlock is up from the press until the release or the cancel. A cancel only lowers it
        // and does not tell the player that the fire button was let go.
        if (e.code == 0) {
            if (e.phase == kCancelled) {
                touchBlock = false;
            } else if (e.phase == kReleased) {
                touchBlock = false;
                if (player) player->onFireReleased();
            } else {
                touchBlock = true;
                // Pressing fire with nothing usable in hand leaves the scope first and then picks
                // another weapon.
                if (e.phase == kPressed && player && !player->hasUsableWeapon()) {
                    manager_.SwitchToDefault(true, false);
                    player->selectBestWeapon();
                } else if (player) {
                    if (e.phase == kPressed) player->onFirePressed();
                    player->onFireDown();
                }
            }
        } else if (e.code == 18 && e.phase == kReleased) {
            manager_.SwitchToDefault(true, false);
        } else if (e.code == 20 && e.phase == kReleased) {
            RecordStandInCall("special action");
        }
        break;
    }
    default: break;
    }
}

// --- jetpack ------------------------------------------------------------------------------------

JetpackControlHandler::JetpackControlHandler(CControlManager& manager) : ControlHandler(manager, kJetpackTypes, 4) {}

void JetpackControlHandler::Enter(float blend) {
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetTargetFactor(0.0f);
    if (SwitchesCamera(manager_)) cameras->SetCamera(kCameraJetpack, target, blend, 0);
}

void JetpackControlHandler::Reset() {
    if (Player* player = GetPlayer()) {
        if (player->m_fireHeld) player->onFireReleased();
        // Cleared here because the Deactivate of this handler, unlike the driving one, leaves the
        // flag alone.
        player->m_vehicleControl = false;
    }
}

bool JetpackControlHandler::IsEntered() {
    return CameraFlies() || CameraManager::GetInstance()->IsActiveCameraSettled();
}

void JetpackControlHandler::Activate() {
    CHudManager::GetInstance()->UseJetpackLayout();
    ControlHandler::Activate();
    if (Player* player = GetPlayer()) player->m_vehicleControl = true;
    ControlModes::GetInstance()->Toggle(ControlModes::kJetpacking);
}

void JetpackControlHandler::Deactivate() {
    ControlHandler::Deactivate();
    ControlModes::GetInstance()->Toggle(ControlModes::kJetpacking);
}

void JetpackControlHandler::OnEvent(const GameEvent& event) {
    // A null target casts to null, so one test covers both a missing target and one that is no
    // jetpack.
    auto* pack = dynamic_cast<Jetpack*>(target);
    Player* player = GetPlayer();
    if (!pack || !player) return;
    switch (event.GetType()) {
    case kGameEventTilt: {
        // The pack steers by its stick alone; the tilt only keeps the filter running, and the
        // roll stays level.
        const auto& t = static_cast<const TiltGameEvent&>(event);
        const float sign = ControlScreenOrientation() == 1 ? -1.0f : 1.0f;
        filter.Step(t.y, TiltPitch(t.x, t.y, t.z) * sign, t.z);
        break;
    }
    case kGameEventStickMoved: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        // As on foot, a push without strength changes nothing; the release event is what ends the
        // thrust.
        if (e.CodeFloat() > 0.0f) pack->setThrust(e.PhaseFloat(), e.CodeFloat());
        break;
    }
    case kGameEventStickReleased: pack->setThrust(0.0f, 0.0f); break;
    case kGameEventButton: {
        const auto& e = static_cast<const GameInputEvent&>(event);
        switch (e.code) {
        case 26:
            // Boost lasts as long as the button: pressed and held keep it at full, release and
            // cancel end it.
            if (e.phase == kHeld || e.phase == kPressed) pack->setBoost(1.0f);
            else pack->setBoost(0.0f);
            break;
        case 2:
            if (e.phase == kReleased) player->requestVehicleExit(true, false);
            break;
        case 8:
        case 10:
        case 12:
        case 14: {
            // The item buttons as on foot.
            if (e.phase != kReleased) break;
            if (e.code == 8 && e.value >= 0) player->setPower(e.value);
            if (e.code == 10) player->usePower();
            if (e.code == 12 || e.code == 14) player->cyclePower(e.code == 12 ? 1 : -1);
            break;
        }
        default: HandleCommonButton(e, player); break;
        }
        break;
    }
    default: break;
    }
}

float TiltPitch(float x, float y, float z) {
    // The angle of x to the plane of y and z, in radians from -pi/2 to pi/2. Only the proportions
    // count: (1, 0, 1) and (2, 0, 2) both give pi/4, and an all-zero sample gives 0.
    return std::atan2(x, std::sqrt(y * y + z * z));
}

// Hands out a reference, so the orientation is set by assigning to the call. The starting value 3
// leaves the tilt signs as they are; 1 reverses them.
int32_t& ControlScreenOrientation() {
    static int32_t orientation = 3;
    return orientation;
}

Player* AsPlayer(LevelObject* object) {
    // Gives null both for null and for an object that is no player, which is why callers test the
    // result.
    return dynamic_cast<Player*>(object);
}

void EnterNearestVehicle(Player* player) {
    if (!player || player->isSeated()) return;
    // An entry already wanted is asked for again only while its step is 0, so another press does
    // not restart one that is under way.
    if (player->m_wantFlags & Character::kWantEnterVehicle) {
        if (player->m_vehicleStep == 0) player->requestVehicleEntry(true, player->m_candidateVehicle, true);
    } else if (player->m_candidateVehicle) {
        player->requestVehicleEntry(true, player->m_candidateVehicle, true);
    }
}
