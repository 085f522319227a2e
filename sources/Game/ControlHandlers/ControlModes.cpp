/*
 * Turns key events into actions on the player, the active camera, scripts, spawned objects and the
 * current vehicle. Route is the entry: it keeps the mode keys and the action key for itself and
 * hands other events to the current mode first, then to the Default mode as well. Vehicle modes
 * act on the vehicle found when they were entered, so Enter has to come before their events have
 * an effect, and Leave drops it again. A press event repeats while its key is down, so one-off
 * actions wait for the release, while steering, aiming and leaning follow the presses.
 */
#include "Game/ControlHandlers/ControlModes.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/Camera.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Camera/DrivingCamera.h"
#include "Game/ControlHandlers/ControlHandlers.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
// The framework's key indices the tables use.
enum Key : int32_t {
    kA = 10, kD = 13, kS = 28, kW = 32,
};

bool Released(const KeyEvent& e) {
    return e.code == KeyEvent::kReleased;
}

bool Pressed(const KeyEvent& e) {
    return e.code == KeyEvent::kPressed;
}

Player* ThePlayer() {
    return Player::GetCurrent();
}

// A script that already runs is left alone, so pressing the key again does not start it a second
// time.
void StartScriptNamed(const char* name) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (scripts && !scripts->IsScriptRunning(name)) scripts->RunScript(name);
}

LevelObject* SpawnAhead(int32_t metatype) {
    SpawnMgr* spawner = SpawnMgr::GetInstance();
    // Null without a spawner, so a caller that uses the result has to test it first.
    return spawner ? spawner->SpawnInFrontOfPlayer(metatype) : nullptr;
}

// The pad's slot of a key (A, D, S, W), or -1.
int32_t PadSlot(int32_t key) {
    switch (key) {
    // This order is also the layout of both held arrays: Default reads held[3] - held[2] as
    // forward, and JetpackDirection reads h[0] as A. Change them together.
    case kA: return 0;
    case kD: return 1;
    case kS: return 2;
    case kW: return 3;
    default: return -1;
    }
}

bool IsFlying(const Vehicle* vehicle) {
    // Needs a vehicle that is not null. A jetpack does not count as flying here, which is why
    // SetInput deals with it before asking.
    const int32_t kind = vehicle->GetKind();
    return kind == Helicopter::kTypeId || kind == Airplane::kTypeId;
}

} // namespace

float DefaultControlMode::zoom = 50.0f;
// Shared by both VehicleControlMode objects, though only the jetpack keys read or change it.
float VehicleControlMode::jetpackMagnitude = 0.0f;

// --- the router ---------------------------------------------------------------------------------

ControlModes* ControlModes::GetInstance() {
    // Made on the first call and not deleted, so the modes stay usable until the process ends.
    static ControlModes* modes = new ControlModes();
    return modes;
}

ControlModes::ControlModes() {
    // The order fixes the indices: it must match the enum in the header, Route turns keys 41 to 45
    // into 1 to 5, and modes[0] must stay the Default mode.
    modes.push_back(std::make_unique<DefaultControlMode>());
    modes.push_back(std::make_unique<TargetingControlMode>());
    modes.push_back(std::make_unique<BikeControlMode>());
    modes.push_back(std::make_unique<VehicleControlMode>("Driving", false));
    modes.push_back(std::make_unique<MeleeControlMode>());
    modes.push_back(std::make_unique<VehicleControlMode>("Jetpacking", true));
}

void ControlModes::Reset() {
    // Pointers got from GetMode end here, since the modes are destroyed and made anew.
    modes.clear();
    *this = ControlModes();
    // The statics are not part of the mode objects, so making those again would leave the old
    // values in place.
    DefaultControlMode::zoom = 50.0f;
    VehicleControlMode::jetpackMagnitude = 0.0f;
}

ControlMode* ControlModes::GetMode(int32_t index) const {
    return index >= 0 && index < int32_t(modes.size()) ? modes[size_t(index)].get() : nullptr;
}

void ControlModes::Toggle(int32_t index) {
    // Default cannot be toggled, and keys 46 to 51 give 6 to 11, which stop here because there are
    // six modes.
    if (index < 1 || index >= int32_t(modes.size())) return;
    ControlMode* mode = modes[size_t(index)].get();
    if (mode->active) {
        mode->Leave();
        current = 0;
    } else {
        mode->Enter();
        current = index;
    }
}

void ControlModes::Route(const KeyEvent& event) {
    // Both the press and the release are swallowed, but only the release toggles; a held key would
    // otherwise flip the mode every frame. Key 43 gives index 3, Driving.
    if (event.key >= 41 && event.key <= 51) {
        if (Released(event)) Toggle(event.key - 40);
        return;
    }
    if (event.key == 53) {
        if (Released(event))
            if (ControlMode* mode = GetMode(current)) mode->Action();
        return;
    }
    // The current mode cannot consume an event: Default hears it too. In Melee, the release of key
    // 1 spawns an object and also refills the player's health.
    if (current >= 1)
        if (ControlMode* mode = GetMode(current)) mode->HandleEvent(event);
    modes[0]->HandleEvent(event);
}

void ControlModes::Draw3D() {
    if (current < 1) return;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return;
    // The identity world transform lets a mode give its points in world coordinates, whatever was
    // drawn before.
    driver->setTransform(quarra::ETS_WORLD, quarra::IdentityMatrix);
    if (ControlMode* mode = GetMode(current)) mode->Draw3D(driver);
}

void ControlModes::Draw2D() {
    if (current < 1) return;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return;
    driver->setTransform(quarra::ETS_WORLD, quarra::IdentityMatrix);
    if (ControlMode* mode = GetMode(current)) mode->Draw2D(driver);
}

// --- Default ------------------------------------------------------------------------------------

void DefaultControlMode::HandleEvent(const KeyEvent& e) {
    Player* player = ThePlayer();
    CameraManager* cameras = CameraManager::GetInstance();
    // The pad keys and keys 12 and 33 end within this block on every path, so the switches below
    // do not see them.
    const int32_t pad = PadSlot(e.key);
    if (pad >= 0 || e.key == 12 || e.key == 33) {
        const bool debugCamera = cameras->IsCamera(5);
        if (debugCamera) {
            // The debug camera's own moves belong to it; without it in place they do nothing.
            if (Pressed(e)) RecordStandInCall("debug camera move " + std::to_string(e.key));
            return;
        }
        if (!player) return;
        if (e.key == 12 || e.key == 33) {
            if (Released(e)) {
                // One step of 10 units along Z for each release: key 12 goes down, key 33 up.
                const float step = (e.key == 12 ? -kDebugMove : kDebugMove);
                if (quarra::ISceneNode* node = player->sceneNode.get()) {
                    quarra::vector3d at = node->getPosition();
                    at.Z += step;
                    node->setPosition(at);
                }
            }
            return;
        }
        // Taken before the update so that letting go of the last key still sends one zero input,
        // which stops the walk. Opposite keys held together cancel out and send the zero as well.
        const bool wasHeld = held[0] || held[1] || held[2] || held[3];
        // Recorded before the early return below, so the array keeps up with the keys while the
        // player is seated or the camera blends.
        held[pad] = Pressed(e);
        if (player->isSeated() || cameras->IsBlending()) return;
        const float forward = float(held[3]) - float(held[2]);
        const float left = float(held[0]) - float(held[1]);
        // The angle is 0 for W and grows towards A: A alone gives pi/2, W with A pi/4, W with D
        // -pi/4, S pi.
        if (forward != 0.0f || left != 0.0f) player->setMoveInput(std::atan2(left, forward), 1.0f);
        else if (wasHeld) player->setMoveInput(0.0f, 0.0f);
        return;
    }
    if (!player) return;
    switch (e.key) {
    case 14:
    case 26:
        // Seated, these two keys are left to the vehicle modes, which use them for the helicopter
        // and the jetpack.
        if (player->isSeated()) break;
        if (Pressed(e)) {
            if (Camera* camera = cameras->GetActiveCamera())
                camera->FreeLook(int32_t(e.key == 14 ? kKeyboardPanSpeed : -kKeyboardPanSpeed), 0);
        }
        break;
    case 15:
        if (Pressed(e)) {
            player->onFirePressed();
            player->onFireDown();
        } else {
            player->onFireReleased();
        }
        break;
    default: break;
    }
    // From here on there are one-off actions; without this test they would run every frame while
    // the key is down.
    if (!Released(e)) return;
    switch (e.key) {
    case 0: {
        CHudManager* hud = CHudManager::GetInstance();
        if (hud->IsHudShown()) hud->HideHud();
        else hud->ShowHud();
        break;
    }
    case 1: player->m_health = player->m_maxHealth; break;
    // With camera 5 in place the pad keys no longer move the player; key 4 sets camera 0 and gives
    // them back.
    case 3: cameras->SetCamera(5, player, 0.0f, 0); break;
    case 4: cameras->SetCamera(0, player, 0.0f, 0); break;
    case 6:
        if (!player->isAimingWeapon() && !player->m_target) player->startSprint();
        break;
    case 16:
        if (WeaponManager* weapons = WeaponManager::GetInstance(); weapons && player->m_weapons) {
            weapons->UnlockAllWeapons(*player->m_weapons);
            WeaponManager::SetUnlimitedAmmo(*player->m_weapons, true);
        }
        break;
    case 17: StartScriptNamed("cinematic"); break;
    case 20: StartScriptNamed("keybound"); break;
    case 21: RecordStandInCall("WeaponManager::ReselectCurrentWeapon"); break;
    case 22: player->addCash(5000); break;
    case 23: RecordStandInCall("unlock popup 12"); break;
    case 24:
        if (cameras->IsCamera(0) && player->m_target) cameras->SetFollowedObject(player->m_target);
        else cameras->SetFollowedObject(player);
        break;
    case 25: {
        CControlManager* controls = CControlManager::GetInstance();
        LevelObject* lock = player->m_target;
        // Control passes to the target only from the player, and only to an object of kind 10 that
        // is not itself a player. A second release finds another object controlled and returns
        // control to the player.
        if (controls->GetControlledObject() == player && lock && lock->GetKind() == 10 && !AsPlayer(lock))
            controls->SetControlledObject(lock);
        else
            controls->SetControlledObject(player);
        break;
    }
    case 27:
        if (!player->isSeated()) player->startSprint();
        break;
    case 29: SpawnAhead(292); break;
    case 30: SpawnAhead(404); break;
    case 34: SpawnAhead(11); break;
    case 39: EnterNearestVehicle(player); break;
    case 66:
    case 67:
        if (player->isAimingWeapon()) {
            // Kept within 6 to 50 in steps of 1, so key 66 at 6 changes nothing. The value
            // outlives the aiming: the next key 66 or 67 goes on from it, while 68 and 69 jump to
            // the ends.
            zoom = e.key == 66 ? std::max(zoom - 1.0f, 6.0f) : std::min(zoom + 1.0f, 50.0f);
            cameras->ZoomIn(zoom, 0.0f);
        }
        break;
    case 68:
    case 69:
        if (player->isAimingWeapon()) {
            zoom = e.key == 68 ? 50.0f : 6.0f;
            cameras->ZoomIn(zoom, 0.0f);
        }
        break;
    default: break;
    }
}

// --- Targeting, Bike, Melee ---------------------------------------------------------------------

void TargetingControlMode::HandleEvent(const KeyEvent& e) {
    Player* player = ThePlayer();
    if (!player) return;
    // A release not handled here goes on to the second switch, where the aim keys step on press
    // and release alike: one press event and its release on key 62 move aimX by 0.02.
    if (Released(e)) {
        switch (e.key) {
        case 1: SpawnAhead(296); return;
        case 36:
        case 37:
        case 39:
            if (LevelObject* spawned = SpawnAhead(e.key == 36 ? 161 : e.key == 37 ? 160 : 397)) spawned->SetProperty(63, 1);
            return;
        case 29: overlay = overlay ? 0 : 1; return;
        case 61:
            player->raiseWeapon();
            aimX = aimY = 0.0f;
            player->setAimAngles(aimX, aimY);
            return;
        default: break;
        }
    }
    switch (e.key) {
    // Each event moves the aim by 0.01 within -1 to 1, so about 100 events lead from the centre to
    // the edge.
    case 58: aimY = std::max(aimY - 0.01f, -1.0f); break;
    case 64: aimY = std::min(aimY + 0.01f, 1.0f); break;
    case 60: aimX = std::max(aimX - 0.01f, -1.0f); break;
    case 62: aimX = std::min(aimX + 0.01f, 1.0f); break;
    // Other keys leave before setAimAngles, so they do not send the stored angles again.
    default: return;
    }
    player->setAimAngles(aimX, aimY);
}

void BikeControlMode::HandleEvent(const KeyEvent& e) {
    Player* player = ThePlayer();
    if (!player) return;
    switch (e.key) {
    case 1:
    case 2:
        if (Released(e)) SpawnAhead(292);
        break;
    case 3:
    case 4:
        if (Released(e)) SpawnAhead(182);
        break;
    case 11:
        if (Pressed(e)) RecordStandInCall("bike flag");
        break;
    case 58:
    case 64:
        // Twenty events or so take the lean from upright to full; the clamp holds it there while
        // the key stays down. Key 61 brings it back to 0.
        lean = std::clamp(lean + (e.key == 58 ? -0.05f : 0.05f), -1.0f, 1.0f);
        player->setDriveBlend(lean, 0.0f);
        break;
    case 61:
        player->playAnimation(194, 1.0f, 125, nullptr);
        lean = 0.0f;
        player->setDriveBlend(0.0f, 0.0f);
        break;
    default: break;
    }
}

void MeleeControlMode::HandleEvent(const KeyEvent& e) {
    Player* player = ThePlayer();
    if (!player) return;
    switch (e.key) {
    case 1:
        // Remembered for key 3, which sends this object to where the player stands at that moment;
        // it does not follow the player afterwards.
        if (Released(e)) lastSpawned = SpawnAhead(6);
        break;
    case 2:
        if (Released(e)) SpawnAhead(296);
        break;
    case 3:
        if (Released(e))
            if (Character* actor = AsCharacter(lastSpawned)) actor->setDestination(player->GetPosition(), 100, true);
        break;
    case 4: CameraManager::GetInstance()->SetFollowMode(0); break;
    case 5: CameraManager::GetInstance()->SetFollowMode(1); break;
    default: break;
    }
}

// --- Driving and Jetpacking ---------------------------------------------------------------------

void VehicleControlMode::Enter() {
    ControlMode::Enter();
    Player* player = ThePlayer();
    Vehicle* candidate = player ? player->m_currentVehicle : nullptr;
    // Driving refuses a jetpack and Jetpacking takes nothing else. With no match the pointer stays
    // as it was, null after a Leave, and the mode ignores its keys. A change of vehicle is noticed
    // only at the next Enter.
    if (candidate && (jetpack_ ? candidate->GetKind() == Jetpack::kTypeId : candidate->GetKind() != Jetpack::kTypeId))
        vehicle = candidate;
    selector = -1;
}

void VehicleControlMode::Leave() {
    ControlMode::Leave();
    vehicle = nullptr;
    // Without this, a key let go after leaving would still count as held and bend the directions
    // at the next Enter.
    for (bool& h : held) h = false;
}

float VehicleControlMode::JetpackDirection(int32_t key, const bool h[4]) {
    // held: 0 A (10), 1 D (13), 2 S (28), 3 W (32).
    switch (key) {
    case kA:
        // Only the other axis is looked at, so A with D held still gives pi/2. The angles run as
        // in Default: W 0, A pi/2, S pi.
        if (h[2]) return 3.0f * kPi / 4.0f;
        if (h[3]) return kPi / 4.0f;
        return kPi / 2.0f;
    case kD:
        if (h[3]) return -kPi / 4.0f;
        if (h[2]) return -3.0f * kPi / 4.0f;
        return -kPi / 2.0f;
    case kS:
        // The same heading as the -3pi/4 of D with S held, one full turn further on.
        if (h[1]) return 5.0f * kPi / 4.0f;
        if (h[0]) return 3.0f * kPi / 4.0f;
        return kPi;
    case kW:
        if (h[0]) return kPi / 4.0f;
        if (h[1]) return -kPi / 4.0f;
        return 0.0f;
    default: return 0.0f;
    }
}

void VehicleControlMode::SetInput(int32_t index, float value) {
    Player* player = ThePlayer();
    if (!vehicle) return;
    // A vehicle the level placed was never activated and has no body yet: the first input makes
    // it (the physics world moves only vehicles with one).
    if (value != 0.0f && !vehicle->GetBody()) vehicle->CreateBody();
    // The sign picks the pedal: -1 brakes with 1, and 0 takes the foot off with
    // accelerateVehicle(0). It uses the player unchecked, so it may be called only after the null
    // test further down.
    auto pedal = [player](float v) {
        if (v > 0.0f) player->accelerateVehicle(v);
        else if (v < 0.0f) player->brakeVehicle(-v);
        else player->accelerateVehicle(0.0f);
    };
    // A jetpack takes only input 1, as its boost, and needs no player, hence its place before the
    // player test. Negative values become 0: key 14 gives 1, key 26 gives 0.
    if (auto* pack = dynamic_cast<Jetpack*>(vehicle)) {
        if (index == 1) pack->setBoost(std::max(value, 0.0f));
        return;
    }
    // The other vehicles take the inputs as their driver's operations.
    if (!player) return;
    auto* helicopter = dynamic_cast<Helicopter*>(vehicle);
    if (!IsFlying(vehicle)) {
        // Steering is split into a side and an amount: D's 1 becomes (true, 1), A's -1 becomes
        // (false, 1).
        if (index == 0) pedal(value);
        else if (index == 1) player->setVehicleInput(value > 0.0f, std::fabs(value));
        return;
    }
    // Input 0 is the sideways tilt of a helicopter but the pedals of an aeroplane; a helicopter
    // has its pedals on input 1.
    switch (index) {
    case 0:
        if (helicopter) vehicle->m_tiltInput[0] = value;
        else pedal(value);
        break;
    case 1:
        if (helicopter) pedal(value);
        break;
    case 2: player->setVehicleInput(value > 0.0f, std::fabs(value)); break;
    case 3:
        // Forward (W, or Up on an aeroplane) tilts the nose: the tilt's negative y.
        vehicle->m_tiltInput[1] = -value;
        break;
    default: break;
    }
    // Runs after every helicopter input, since the heading depends on both stored tilts and not
    // just the one that changed.
    if (helicopter) {
        const float x = vehicle->m_tiltInput[0], y = vehicle->m_tiltInput[1];
        const float length = std::sqrt(x * x + y * y);
        float heading = 0.0f;
        if (length > 0.0f) {
            // W alone gives x 0, y -1 and heading 0; with key 36 added x is 1, the length 1.41 and
            // the heading pi/4, with the strength cut to 1. The clamp keeps rounding from pushing
            // acos out of its range, and the length test avoids a division by zero.
            heading = std::acos(std::clamp(-y / length, -1.0f, 1.0f));
            if (x < 0.0f) heading = -heading;
        }
        helicopter->SetFlightInput(heading, std::min(length, 1.0f));
    }
}

bool VehicleControlMode::HandleCommon(const KeyEvent& e) {
    Player* player = ThePlayer();
    auto driveBlend = [player](float delta, bool reset) {
        // Static, so both vehicle modes share the blend and it survives a Leave; key 61 sets it
        // back to 0.
        static float blend = 0.0f;
        blend = reset ? 0.0f : std::clamp(blend + delta, -1.0f, 1.0f);
        if (player) player->setDriveBlend(blend, 0.0f);
    };
    switch (e.key) {
    case 1:
        if (Released(e)) vehicle->repair(false);
        return true;
    case 2:
    case 3:
        if (Released(e)) morphWeight1 = std::clamp(morphWeight1 + (e.key == 2 ? -0.05f : 0.05f), 0.0f, 1.0f);
        return true;
    case 4:
    case 5:
        if (Released(e)) morphWeight2 = std::clamp(morphWeight2 + (e.key == 4 ? -0.05f : 0.05f), 0.0f, 1.0f);
        return true;
    case 58:
    case 64: driveBlend(e.key == 58 ? -0.1f : 0.1f, false); return true;
    case 61: driveBlend(0.0f, true); return true;
    case 68:
    case 69:
        if (Released(e)) {
            // Steps round 0 to 4, where adding 4 is one step back: 2 becomes 1, and 0 becomes 4.
            // The initial -1 counts as 0, so the first key 69 gives 1.
            selector = ((selector < 0 ? 0 : selector) + (e.key == 68 ? 4 : 1)) % 5;
            RecordStandInCall("vehicle parameter " + std::to_string(selector));
        }
        return true;
    case 74:
    case 75:
        if (Released(e)) RecordStandInCall("vehicle parameter " + std::to_string(selector) + (e.key == 74 ? " +1" : " -1"));
        return true;
    case 18:
        if (Released(e)) {
            if (quarra::ISceneNode* node = vehicle->sceneNode.get()) {
                const bool shown = !node->isVisible();
                node->setVisible(shown);
            }
            // The player is shown in both cases, also when the vehicle has just been hidden.
            if (player && player->sceneNode) player->sceneNode->setVisible(true);
        }
        return true;
    case 39:
        if (Released(e) && player && player->isSeated()) player->requestVehicleExit(true, false);
        return true;
    default: return false;
    }
}

void VehicleControlMode::HandleDriving(const KeyEvent& e) {
    // A release passes 0, which returns the input to neutral. The -on of a release is negative
    // zero, which compares equal to 0 and so takes the same path.
    const float on = Pressed(e) ? 1.0f : 0.0f;
    const bool flying = IsFlying(vehicle);
    const bool helicopter = dynamic_cast<Helicopter*>(vehicle) != nullptr;
    switch (e.key) {
    // A and D steer in every vehicle, but flying ones have the steering on input 2 and the others
    // on 1.
    case kA: SetInput(flying ? 2 : 1, -on); break;
    case kD: SetInput(flying ? 2 : 1, on); break;
    // S and W tilt a helicopter's nose; in the other vehicles they work the pedals.
    case kS: SetInput(helicopter ? 3 : 0, -on); break;
    case kW: SetInput(helicopter ? 3 : 0, on); break;
    case 36:
        // Sideways tilt for a helicopter, nose tilt for an aeroplane, nothing on the ground.
        if (flying) SetInput(helicopter ? 0 : 3, on);
        break;
    case 38:
        if (flying) SetInput(helicopter ? 0 : 3, -on);
        break;
    case 26:
        if (helicopter) SetInput(1, -on);
        break;
    case 14:
        // Mind the second meaning: in any other vehicle, aeroplanes included, the release sets the
        // health to 0.
        if (helicopter) SetInput(1, on);
        else if (Released(e)) vehicle->m_health = 0;
        break;
    default: break;
    }
}

void VehicleControlMode::HandleJetpack(const KeyEvent& e) {
    const int32_t pad = PadSlot(e.key);
    if (pad >= 0) {
        if (Pressed(e)) {
            held[pad] = true;
            if (auto* pack = dynamic_cast<Jetpack*>(vehicle)) pack->setThrust(JetpackDirection(e.key, held), jetpackMagnitude);
            // Raised after use, so successive press events pass 0, 0.01, 0.02 and so on: the
            // thrust builds up while a key is down. Letting go of any pad key starts it from 0
            // again.
            jetpackMagnitude += 0.01f;
        } else {
            held[pad] = false;
            jetpackMagnitude = 0.0f;
        }
        return;
    }
    const float on = Pressed(e) ? 1.0f : 0.0f;
    switch (e.key) {
    case 11:
        if (Released(e)) {
            // The null test comes first so that a vehicle without a meta type cannot match a
            // lookup that finds none.
            if (vehicle->metaType && vehicle->metaType == GameObjectManager::GetInstance()->GetMetaType(285))
                if (auto* pack = dynamic_cast<Jetpack*>(vehicle)) pack->setBoost(1.0f);
            // A made-up press of key 64 reuses the blend step there, adding 0.1 for each release
            // of key 11, whatever the vehicle's meta type.
            HandleCommon(KeyEvent{KeyEvent::kPressed, 64});
        }
        break;
    case 14: SetInput(1, on); break;
    case 26:
        SetInput(1, -on);
        SetInput(0, on);
        break;
    case 36: SetInput(0, on); break;
    case 38: SetInput(0, -on); break;
    default: break;
    }
}

void VehicleControlMode::HandleEvent(const KeyEvent& e) {
    // The handlers below use the vehicle without a test of their own, so this check must stay
    // ahead of them.
    if (!vehicle) return;
    // The shared keys go first; one that is taken there does not reach the mode's own keys.
    if (HandleCommon(e)) return;
    if (jetpack_) HandleJetpack(e);
    else HandleDriving(e);
}
