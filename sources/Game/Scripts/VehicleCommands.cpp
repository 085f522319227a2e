/*
 * Applies mission script commands to vehicles, their drivers, the radio and the script manager's
 * mission vehicle. Commands that name a vehicle or driver resolve the text at the moment they run,
 * in Start and again in Rewind, and keep no pointer of their own. What they change stays in the
 * game objects, such as flag bits, the scripted speed or wheel bounce, and outlives the command.
 * VehicleDestroy works over two steps: Start hands the vehicle to Update or Skip through the
 * script's subject.
 */
#include "Game/Scripts/VehicleCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"

#include <string>

namespace {

namespace ao = actororders;

// The level-object flag that keeps everybody out of a vehicle.
constexpr uint32_t kDoorsLocked = Vehicle::kFlagSpawnMark;
// The character properties a chasing driver gets.
constexpr int32_t kChaseProperties[] = {155, 87};

// The radio follows the scripts only while the player sits in a vehicle and has not switched it
// off in the HUD's radio selector.
bool RadioFollowsScripts() {
    return GetPlayerVehicle() && !cine::IsRadioElementOff();
}

void RadioOn() {
    SoundManager* sound = SoundManager::GetInstance();
    sound->startRadio(-1);
    sound->radioEnabled = true;
}

} // namespace

// --- VehicleEnableRadio --------------------------------------------------------------------------

void VehicleEnableRadio::Start() {
    if (!RadioFollowsScripts()) return;
    // Switching off leaves the radio-on flag: the next engine start brings the radio back.
    if (enable)
        RadioOn();
    else
        SoundManager::GetInstance()->stopRadio();
}

void VehicleEnableRadio::Rewind() {
    // The conditions are tested afresh, so if the player has left the vehicle since Start, the
    // rewind changes nothing.
    if (!RadioFollowsScripts()) return;
    if (enable)
        SoundManager::GetInstance()->stopRadio();
    else
        RadioOn();
}

// --- VehicleDestroy ------------------------------------------------------------------------------

void VehicleDestroy::Start() {
    // An unresolved text stores null here, replacing any earlier subject, so the later steps
    // cannot explode the vehicle of a previous command.
    if (owner) owner->subject = ao::ResolveVehicle(*this, vehicle);
}

int32_t VehicleDestroy::Update(int32_t) {
    // The subject is a general level object, so AsVehicle has to turn it back into a vehicle. The
    // command ends with 1 even when there is none, so a missing vehicle does not hold the script.
    if (Vehicle* v = AsVehicle(owner ? owner->subject : nullptr)) v->Explode(playSound != 0, showEffect != 0);
    return 1;
}

void VehicleDestroy::Skip() {
    if (Vehicle* v = AsVehicle(owner ? owner->subject : nullptr)) v->Explode(false, false);
}

// --- VehicleSetSpeed -----------------------------------------------------------------------------

void VehicleSetSpeed::Start() {
    Vehicle* v = ao::ResolveVehicle(*this, vehicle);
    if (!v) return;
    // From km/h to metres per second: 90 becomes 25.
    const float speed = float(speedKmh) * 1000.0f / 3600.0f;
    // The lock keeps out unforced changes, and the call below is unforced (false). Without lifting
    // it first, a second speed command on the same vehicle would have no effect.
    v->m_driveFlags &= ~uint32_t(Vehicle::kDriveSpeedLocked);
    v->setTargetSpeed(speed, false);
    v->m_driveFlags |= Vehicle::kDriveSpeedLocked;
    v->m_scriptedSpeed = speed;
}

// --- VehicleChasePlayer --------------------------------------------------------------------------

void VehicleChasePlayer::Start() {
    Character* c = ao::ResolveActor(*this, driver);
    Vehicle* v = ao::ResolveVehicle(*this, vehicle);
    if (!c || !v) return;
    // Only a driver who is not yet active is put into the vehicle. An active one stays where he
    // is, although the vehicle must resolve in either case.
    if (!c->IsActive()) {
        c->Activate();
        // A character out of the world holds no seat: the chase's driver takes the driver's.
        if (c->m_seat < 0) c->m_seat = 0;
        // The seat has to be chosen before this call, as the character enters with the m_seat he
        // holds.
        ao::enterVehicleAtOnce(c, v, true);
    }
    LevelObject* player = GetPlayerObject();
    character::setMoveTarget(c, nullptr);
    // Faction relations decide whether the driver may turn on the player.
    RecordStandInCall("Character::setHostileTo " + c->name + " " + (player ? player->name : std::string("none")) + " 1");
    // Without a player object the target becomes null, and the remaining driving settings are
    // still applied.
    character::setTarget(c, player);
    c->follow(nullptr);
    for (int32_t property : kChaseProperties) c->SetProperty(property, 1);
    character::setDriveReckless(c, true);
}

void VehicleChasePlayer::Rewind() {
    LevelObject* c = ao::Resolve(*this, driver);
    if (c) GameObjectManager::GetInstance()->DestroyObject(c, true);
}

// --- VehicleSetLock ------------------------------------------------------------------------------

void VehicleSetLock::Start() {
    // With lock off the text is not resolved, so a bad name logs nothing. A null result, from
    // either cause, clears the mission vehicle set before.
    LevelObject* v = lock ? ao::ResolveVehicle(*this, vehicle) : nullptr;
    ScriptManager::GetInstance()->SetMissionVehicle(v);
}

void VehicleSetLock::Rewind() {
    ScriptManager::GetInstance()->SetMissionVehicle(nullptr);
}

// --- VehicleBounce -------------------------------------------------------------------------------

void VehicleBounce::Start() {
    Vehicle* v = ao::ResolveVehicle(*this, vehicle);
    if (!v) return;
    const int32_t n = v->m_wheelCount;
    // The integer division decides the split: four wheels give 0 and 1 the front value and 2 and 3
    // the rear; three wheels give only wheel 0 the front value; a single wheel takes the rear.
    for (int32_t i = 0; i < n; ++i)
        if (VehicleWheel* w = v->getWheel(i)) w->bounce = float(i < n / 2 ? frontValue : rearValue);
}

// --- doors ---------------------------------------------------------------------------------------

void VehicleLockDoors::Start() {
    // The bit is the one Vehicle calls kFlagSpawnMark, so code that sets or clears that mark also
    // locks or unlocks the doors.
    if (Vehicle* v = ao::ResolveVehicle(*this, vehicle)) v->flags |= kDoorsLocked;
}

void VehicleLockDoors::Rewind() {
    // The bit is cleared without regard to its state before Start, so doors that were already
    // locked then end up unlocked too.
    if (Vehicle* v = ao::ResolveVehicle(*this, vehicle)) v->flags &= ~kDoorsLocked;
}

void VehicleUnlockDoors::Start() {
    if (Vehicle* v = ao::ResolveVehicle(*this, vehicle)) v->flags &= ~kDoorsLocked;
}

void RegisterVehicleCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<VehicleEnableRadio>(creators);
    RegisterScriptCommand<VehicleDestroy>(creators);
    RegisterScriptCommand<VehicleSetSpeed>(creators);
    RegisterScriptCommand<VehicleChasePlayer>(creators);
    RegisterScriptCommand<VehicleSetLock>(creators);
    RegisterScriptCommand<VehicleBounce>(creators);
    RegisterScriptCommand<VehicleLockDoors>(creators);
    RegisterScriptCommand<VehicleUnlockDoors>(creators);
}
