/*
 * Turns script commands into driving orders on a character. Each Start finds its actor, either
 * from the command's text or as the script's Subject, and passes the work to the character, its
 * vehicle or the shared order helpers. The commands keep no progress themselves: the want-to-drive
 * flag and the move target live on the character. ActorDriveTo sets both, ActorShutdown tests the
 * flag, and ActorStopDriving clears the target.
 */
#include "Game/Scripts/ActorDrivingCommands.h"

#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "kzf/console/Console.h"

namespace {

namespace ao = actororders;

// The actor a command names, seated in a vehicle; null (logged) otherwise.
Character* SeatedActor(const ScriptCommand& command, Character* c) {
    // An actor that was not found ends here without a line from this function; the line below is
    // for an actor that exists but is on foot.
    if (!c) return nullptr;
    if (!c->isSeated()) {
        kzf::Println("%s: %s sits in no vehicle; the command does nothing", command.GetName(), c->name.c_str());
        return nullptr;
    }
    return c;
}

// Shared by ActorDrive and ActorSail, which differ in how they find the actor. Neither call is
// guarded here, so callers go through SeatedActor first.
void DriveStep(Character* c) {
    c->updateMovement();
    c->driveTowardSteerPoint();
}

} // namespace

void ActorDriveTo::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // The flag is set before the destination is looked up, so it stays set when the destination
    // does not resolve; the earlier move target then stays too. There is no seat check, so an
    // actor on foot can get both.
    c->m_stateFlags |= Character::kStateWantToDrive;
    if (LevelObject* to = owner->ResolveRole(destination)) c->setMoveTarget(to);
}

void ActorDriveTo::Skip() {
    Character* c = ao::SubjectActor(*this);
    // Works from the move target already on the character and does not resolve the destination
    // again, so without a target the skip moves nobody.
    if (c && c->m_moveTarget) ao::moveTo(c, c->m_moveTarget);
}

void ActorDrive::Start() {
    if (Character* c = SeatedActor(*this, ao::ResolveActor(*this, actor))) DriveStep(c);
}

void ActorSail::Start() {
    if (Character* c = SeatedActor(*this, ao::SubjectActor(*this))) DriveStep(c);
}

void ActorDriveRecklessly::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->setDriveReckless(reckless != 0);
}

void ActorStartDriving::Start() {
    Character* c = ao::SubjectActor(*this);
    // Unlike ActorDrive, an unseated Subject is passed over without a log line.
    if (c && c->isSeated()) cine::VehicleStartEngine(c->m_currentVehicle);
}

void ActorStopDriving::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c || !c->isSeated()) return;
    Vehicle* vehicle = c->m_currentVehicle;
    c->setMoveTarget(nullptr);
    Character* driver = vehicle->getOccupant(0);
    // Seat 0 is the driver's. With the Subject in seat 1 and another character in seat 0 the
    // engine keeps running; with seat 0 empty, or held by the Subject, it stops.
    if (!driver || driver == c) cine::VehicleStopEngine(vehicle);
}

void ActorShutdown::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    // Needs both the seat and the want-to-drive flag, so a passenger without the flag does not
    // brake the vehicle. The flag itself is left set.
    if (c && c->isSeated() && (c->m_stateFlags & Character::kStateWantToDrive)) c->m_currentVehicle->brake(1.0f);
}

void ActorStopForObject::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->brakeVehicle(1.0f);
    if (!ao::isFleeing(c)) return;
    ao::getOutOfVehicle(c, false, false);
    // Set again after getting out, so the actor is fleeing on foot whatever leaving the vehicle
    // did to that state.
    ao::setFleeing(c, true);
}

void ActorApproachIntersection::Start() {
    // Exactly 1 forbids a new approach; 0, 2 or another value allows one.
    if (Character* c = ao::ResolveActor(*this, actor)) c->approachIntersection(noNewApproach == 1);
}

void ActorCorrectCrash::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->correctCrash();
}

void ActorSteerTowardDeepWater::Start() {
    if (Character* c = ao::SubjectActor(*this)) c->steerTowardDeepWater();
}

// The manoeuvre commands from here on hold no state and make no seat check of their own; each
// start hands one call to the character.
void ActorOvertakeManeuver::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->overtakeManeuver();
}

void ActorPitManeuver::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->pitManeuver();
}

void ActorCutoffManeuver::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->cutoffManeuver();
}

void ActorBumpManeuver::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->bumpManeuver();
}

void ActorCopStop::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->copStop();
}

// A new driving command needs its line here as well as its class, or this group makes no entry for
// it in the creator table.
void RegisterActorDrivingCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorDriveTo>(creators);
    RegisterScriptCommand<ActorDrive>(creators);
    RegisterScriptCommand<ActorSail>(creators);
    RegisterScriptCommand<ActorDriveRecklessly>(creators);
    RegisterScriptCommand<ActorStartDriving>(creators);
    RegisterScriptCommand<ActorStopDriving>(creators);
    RegisterScriptCommand<ActorShutdown>(creators);
    RegisterScriptCommand<ActorStopForObject>(creators);
    RegisterScriptCommand<ActorApproachIntersection>(creators);
    RegisterScriptCommand<ActorCorrectCrash>(creators);
    RegisterScriptCommand<ActorSteerTowardDeepWater>(creators);
    RegisterScriptCommand<ActorOvertakeManeuver>(creators);
    RegisterScriptCommand<ActorPitManeuver>(creators);
    RegisterScriptCommand<ActorCutoffManeuver>(creators);
    RegisterScriptCommand<ActorBumpManeuver>(creators);
    RegisterScriptCommand<ActorCopStop>(creators);
}
