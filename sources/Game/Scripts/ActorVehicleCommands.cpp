#include "Game/Scripts/ActorVehicleCommands.h"

#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/VehicleSeatActions.h"

#include "kzf/console/Console.h"

namespace {

namespace ao = actororders;

// The seat behind the door the actor chose, then in at once.
void EnterAtOnce(Character* c, Vehicle* vehicle) {
    c->m_seat = ao::seatOfDoor(vehicle, c->m_doorIndex);
    ao::enterVehicleAtOnce(c, vehicle, c->m_doorIndex == 0);
}

// A seated actor to the seat behind the door, the door recorded, then out.
void GetOut(Character* c, int32_t door, bool atOnce) {
    if (!c->isSeated()) return;
    c->m_currentVehicle->swapSeats(c->m_seat, ao::seatOfDoor(c->m_currentVehicle, door), true);
    ao::takeSeat(c, door, nullptr);
    if (atOnce)
        ao::leaveVehicleAtOnce(c);
    else
        ao::getOutOfVehicle(c, true, false);
}

} // namespace

void ActorGetIn::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    Vehicle* v = c ? ao::ResolveVehicle(*this, vehicle) : nullptr;
    if (!v) return;
    const bool player = IsPlayer(c);
    if (!c->isSeated()) {
        ao::orderEnterVehicle(c, true, v, c->m_doorIndex == 0);
        if (!player) ao::State(c).expectedVehicle = v;
    }
    if (!player) ao::State(c).driverHint = door == 0;
    ao::takeSeat(c, door, v);
    c->m_isHijackable = hijackable != 0;
    c->m_isThrowableOutOfVehicle = throwable != 0;
}

void ActorGetIn::Skip() {
    Character* c = ao::ResolveActor(*this, actor);
    Vehicle* v = c ? ao::ResolveVehicle(*this, vehicle) : nullptr;
    if (v && !c->isSeated()) EnterAtOnce(c, v);
}

void ActorGetOut::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) GetOut(c, door, atOnce != 0);
}

void ActorGetOut::Skip() {
    if (Character* c = ao::ResolveActor(*this, actor)) GetOut(c, door, true);
}

void ActorSetInTurret::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    LevelObject* at = ao::Resolve(*this, turret);
    c->m_stateFlags |= ao::kStateOnTurret;
    ao::moveTo(c, at);
    if (at && IsPlayer(c) && PlayerLastVehicle()) c->relocatePlayerVehicle(at->GetPosition());
}

void ActorWaitGetIn::Start() {
    ao::BindActorAsSubject(*this, actor);
    firstFrame = 1;
}

int32_t ActorWaitGetIn::Update(int32_t) {
    if (firstFrame) {
        firstFrame = 0;
        return 0;
    }
    const Character* c = AsCharacter(owner->subject);
    // A missing subject, or a dead one, will never sit down: the wait is over.
    return !c || c->IsDead() || c->isSeated() ? 1 : 0;
}

void ActorWaitGetIn::Skip() {
    Vehicle* v = ao::ResolveVehicle(*this, vehicle);
    if (!v) return;
    v->closeAllDoors();
    Character* c = AsCharacter(owner->subject);
    if (!c || c->isSeated()) return;
    c->updateAbsolutePosition(true);
    EnterAtOnce(c, v);
}

void ActorWaitGetOut::Start() {
    ao::BindActorAsSubject(*this, actor);
    firstFrame = 1;
}

int32_t ActorWaitGetOut::Update(int32_t) {
    if (firstFrame) {
        firstFrame = 0;
        return 0;
    }
    const Character* c = AsCharacter(owner->subject);
    if (!c || (!c->isSeated() && !ao::isBusyWithVehicle(c))) return 1;
    return c->IsDead() ? 1 : 0;
}

void ActorWaitGetOut::Skip() {
    if (Character* c = AsCharacter(owner->subject)) GetOut(c, c->m_doorIndex, true);
}

void ActorSetHijackable::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_isHijackable = value != 0;
}

void ActorSetHijackable::Rewind() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_isHijackable = value == 0;
}

void ActorSetThrowable::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_isThrowableOutOfVehicle = value != 0;
}

void ActorSetThrowable::Rewind() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_isThrowableOutOfVehicle = value == 0;
}

void ActorCanGetOut::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_canGetOutOfVehicle = value != 0;
}

// The steps are the character's own, in the order of its vehicle sequence: door open and close,
// waiting at the door, climbing in and settling, the three ways out (climbing, jumping, bailing)
// each with its end, carjacking and giving the seat back, pulling the occupant out, taking the
// driver's seat and the end of the entry.
void ActorInteractWithVehicle::Start() {
    if (step < 12 || step > 27) return;
    Character* c = ao::ResolveActor(*this, actor);
    Vehicle* v = c ? ao::ResolveVehicle(*this, vehicle) : nullptr;
    if (v) InteractWithVehicle(c, v, step);
}

void RegisterActorVehicleCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorGetIn>(creators);
    RegisterScriptCommand<ActorGetOut>(creators);
    RegisterScriptCommand<ActorSetInTurret>(creators);
    RegisterScriptCommand<ActorWaitGetIn>(creators);
    RegisterScriptCommand<ActorWaitGetOut>(creators);
    RegisterScriptCommand<ActorSetHijackable>(creators);
    RegisterScriptCommand<ActorSetThrowable>(creators);
    RegisterScriptCommand<ActorCanGetOut>(creators);
    RegisterScriptCommand<ActorInteractWithVehicle>(creators);
}
