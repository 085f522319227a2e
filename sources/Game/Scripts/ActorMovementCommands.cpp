/*
 * Carries out script commands as orders on a Character. An operation looks its actor up afresh,
 * through the actororders helpers or the script's Subject, gives up when there is none, and
 * otherwise sets flags, properties, a move target, a path or a destination for the character to
 * act on. Orders are not followed up here, except by ActorWaitStop, whose Update polls the Subject
 * until it stands still. Commands that work on the Subject depend on an earlier one having bound
 * it, as ActorFollowPath and ActorWaitStop do in Start. The watcher commands build a condition and
 * hand its ownership to the running mission.
 */
#include "Game/Scripts/ActorMovementCommands.h"

#include "Game/Scripts/ActorCommands.h"
#include "Game/Scripts/ActorDrivingCommands.h"
#include "Game/Scripts/ActorVehicleCommands.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/MissionWatchers.h"
#include "Game/Scripts/Script.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Path.h"
#include "Game/World/Transformation.h"

#include "kzf/console/Console.h"

#include <memory>

using quarra::vector3d;

namespace {

namespace ao = actororders;

// GoTo clears both before setting one, so a new walk order never leaves an old run order standing
// beside it.
constexpr uint32_t kMoveOrders = Character::kStateWalkForward | Character::kStateRunForward;
// Only ActorStop clears these; a walk or run order leaves them as they are.
constexpr uint32_t kPaceOrders = Character::kStateWalkBackward | Character::kStateRunBackward;
// The property that tells a character it heads for a destination it can reach, and the ones the
// walk and wait orders set without effect.
constexpr int32_t kPropertyReachable = 75;
constexpr int32_t kPropertyRun = 153;
constexpr int32_t kPropertyWalkPace = 154;
constexpr int32_t kPropertyScripted = 120;
// Arrival distances of a path point: on foot, and in a vehicle.
constexpr int32_t kPathArrival = 100;
// Chosen for a seated actor in whatever seat, so a passenger gets it as well as a driver.
constexpr int32_t kPathArrivalSeated = 500;
constexpr int32_t kTurnTowardFollowOrGuard = 6;
constexpr int32_t kSearchArrival = 100;

// Asks for the drive order, not for the driver's seat. Callers go on to use m_currentVehicle
// unchecked, so a seated character must have one.
bool Drives(const Character* c) {
    return c->isSeated() && (c->m_stateFlags & Character::kStateWantToDrive) != 0;
}

// Asks for the seat alone, because its callers use it to decide whether to give the drive order
// that Drives looks for.
bool AtTheWheel(const Character* c) {
    return c->isSeated() && c->m_seat == 0;
}

// The walk or run order: the destination as move target when it resolves, then the order.
void GoTo(const ScriptCommand& command, const ScriptText& destination, const ScriptText& actor, uint32_t order) {
    Character* c = ao::ResolveActor(command, actor);
    if (!c) return;
    // Resolved through the script directly, so ao::Resolve's log line is not printed for a
    // destination that names nothing, and the order below is still given.
    if (LevelObject* to = command.owner->ResolveRole(destination)) c->setMoveTarget(to);
    c->m_stateFlags &= ~(kMoveOrders | Character::kStateWantToDrive);
    c->m_stateFlags |= order;
}

// Ground distance, height ignored. It stays squared because it is only compared: (0,0) to (3,4)
// gives 25.
float HorizontalDistSq(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

Mission* CurrentMission(const ScriptCommand& command) {
    Mission* mission = StoryManager::GetInstance()->GetMission();
    if (!mission) kzf::Println("%s: no mission runs; no watcher is made", command.GetName());
    return mission;
}

// The type record is checked before the cast, so null and objects that are no path both come back
// as null.
Path* AsPath(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Path::kTypeRecord) ? static_cast<Path*>(object) : nullptr;
}

} // namespace

// --- movement orders ---------------------------------------------------------------------------

void ActorMove::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // The step comes first: m_steerPoint is read after it, so the look goes to the point as the
    // step left it.
    c->updateMovement();
    c->lookAt(c->m_steerPoint);
}

void ActorWalkTo::Start() {
    GoTo(*this, destination, actor, Character::kStateWalkForward);
}

void ActorWalkTo::Skip() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // Read before the move target is cleared, which would lose it. ao::moveTo ignores null, so an
    // actor without a move target stays where it is.
    LevelObject* target = c->m_moveTarget;
    c->setMoveTarget(nullptr);
    ao::moveTo(c, target);
}

void ActorRunTo::Start() {
    GoTo(*this, destination, actor, Character::kStateRunForward);
}

void ActorRunTo::Skip() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // The text is resolved again, so a role word that has come to mean another object since Start
    // places the actor at that one.
    if (LevelObject* to = ao::Resolve(*this, destination)) ao::moveTo(c, to);
}

void ActorWalk::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->SetProperty(kPropertyRun, 0);
    c->SetProperty(kPropertyWalkPace, 1);
}

void ActorRun::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->SetProperty(kPropertyRun, 1);
}

void ActorStop::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_stateFlags &= ~(kMoveOrders | kPaceOrders);
}

void ActorSetMoveAnimation::Start() {
    // A speed of 1500 becomes 1.5.
    if (Character* c = ao::SubjectActor(*this)) c->setMoveAnimation(speed * 0.001f, useWalkRunOrders != 0);
}

void ActorMoveCovered::Start() {
    // The factor is pi/180: a direction of 90 becomes about 1.5708 radians.
    if (Character* c = ao::SubjectActor(*this)) c->setMoveInput(direction * 0.017453292f, amount);
}

void ActorFlee::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) ao::setFleeing(c, flee != 0);
}

void ActorAllowCatchup::Start() {
    if (Character* c = ao::SubjectActor(*this)) c->allowCatchup();
}

// --- following ---------------------------------------------------------------------------------

Character* ActorFollow::Follower() const {
    // A character is taken as it is; a vehicle stands for whoever sits in seat 0, asked for only
    // when the vehicle has seats. An empty driver's seat ends in the log line below, while a text
    // that names nothing was already logged by ao::Resolve.
    LevelObject* object = ao::Resolve(*this, follower);
    if (Character* c = AsCharacter(object)) return c;
    if (Vehicle* v = AsVehicle(object); v && v->GetSeatCount() > 0) {
        if (Character* driver = v->getOccupant(0)) return driver;
    }
    if (object) kzf::Println("ActorFollow: \"%s\" names no character and no driven vehicle", follower.c_str());
    return nullptr;
}

void ActorFollow::Start() {
    Character* c = Follower();
    if (!c) return;
    // A leader that is no character counts as none and ends the following. Unlike the follower, a
    // vehicle named as leader is not replaced by its driver.
    c->follow(AsCharacter(owner->ResolveRole(leader)));
    if (AtTheWheel(c)) c->m_stateFlags |= Character::kStateWantToDrive;
}

void ActorFollow::Rewind() {
    if (Character* c = Follower()) c->follow(nullptr);
}

void ActorFollowTarget::Start() {
    // Without a follow target this clears the move target.
    if (Character* c = ao::ResolveActor(*this, actor)) c->setMoveTarget(c->m_followTarget);
}

// --- paths -------------------------------------------------------------------------------------

void ActorSetPath::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // Cleared before the path is looked up, so the old move target goes even when the text names
    // no path.
    c->setMoveTarget(nullptr);
    Path* p = AsPath(owner->ResolveRole(path));
    if (!p) {
        c->clearPath();
        return;
    }
    c->setPath(p, loop != 0, backAndForth != 0, finishAtEnd != 0, 0, pauseTime);
    if (AtTheWheel(c)) c->m_stateFlags |= Character::kStateWantToDrive;
}

void ActorSetPath::Skip() {
    Rewind();
}

void ActorSetPath::Rewind() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->clearPath();
    c->setMoveTarget(nullptr);
}

void ActorFollowPath::Start() {
    Character* c = ao::BindActorAsSubject(*this, actor);
    if (!c) return;
    vector3d point;
    // With the property set, a missing current or next point leaves the path untouched; without
    // it, a failed advance clears the path. For a current point (0,0) and a next point (10,0), an
    // actor at (4,0) moves on since 36 < 100, while one at (-1,0) does not since 121 is more.
    if (c->GetProperty(kPropertyReachable) != 0) {
        vector3d current, next;
        if (!c->getPathPoint(current) || !c->getNextPathPoint(next)) return;
        // Only an actor already nearer the next point than its current point is moves on.
        if (!(HorizontalDistSq(c->GetPosition(), next) < HorizontalDistSq(current, next))) return;
        c->advancePathPoint(point);
    } else if (!c->advancePathPoint(point)) {
        c->clearPath();
        return;
    }
    c->setDestination(point, c->isSeated() ? kPathArrivalSeated : kPathArrival, true);
}

void ActorFollowPath::Skip() {
    // Works on the Subject that Start bound and moves it on by a single point, not to the end of
    // the path. A looping path is left alone.
    Character* c = ao::SubjectActor(*this);
    if (!c || c->m_pathLoop) return;
    vector3d point;
    if (!c->advancePathPoint(point)) return;
    // A driver is moved by way of its vehicle; placing the character alone would leave the vehicle
    // behind.
    if (Drives(c))
        c->m_currentVehicle->SetPosition(point);
    else
        c->SetPosition(point);
}

void ActorFollowPath::Rewind() {
    // Index -1 lies before the first point, so the next advance yields the point at index 0.
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_pathIndex = -1;
}

void ActorSetPathDestination::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c) return;
    if (leavePath)
        c->suspendPath();
    else
        c->startPath();
}

// --- turning -----------------------------------------------------------------------------------

void ActorTurnToward::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c) return;
    vector3d point;
    if (which == kTurnTowardFollowOrGuard) {
        // Aiming only blocks this case; with a role id the actor turns even while it aims.
        if (c->m_isAiming) return;
        if (c->m_followTarget) {
            point = c->m_followTarget->GetPosition();
        } else {
            // The post's rotation is set directly instead of through lookAt, and only when the
            // zone has a radius above 0 and a post.
            if (c->m_guardZoneRadius > 0.0f && c->m_post) c->SetRotation(c->m_post->GetRotation());
            return;
        }
    } else {
        LevelObject* related = owner->ResolveRoleById(which);
        if (!related) return;
        point = related->GetPosition();
    }
    c->lookAt(point);
}

// --- waiting and watching ----------------------------------------------------------------------

void ActorWaitStop::Start() {
    // The result can be ignored: a text that names nothing leaves the Subject empty, and Update
    // then reports done after its first frame.
    ao::BindActorAsSubject(*this, actor);
    firstFrame = 1;
}

int32_t ActorWaitStop::Update(int32_t) {
    // An actor sent off in this same frame may still stand, and would otherwise pass for one that
    // has arrived.
    if (firstFrame) {
        firstFrame = 0;
        return 0;
    }
    // Read from the script every frame, so the wait follows the Subject if another command binds a
    // different one.
    Character* c = AsCharacter(owner->subject);
    // A missing actor stops nothing: it counts as done, as a dead one does.
    if (!c || c->IsDead()) return 1;
    if (IsPlayer(c)) {
        // A scripted player standing at the end of its path loses the path and any leftover stick
        // input. Whatever happens here, the player's wait depends on isStopped alone.
        if (c->m_path && c->GetProperty(kPropertyScripted) != 0 && c->isStopped() && !c->hasNextPathPoint()) {
            c->clearPath();
            c->setMoveInput(0.0f, 0.0f);
            // Property 75 cannot be set (the character answers it from its destination): the call
            // changes nothing and is kept as the wait makes it.
            c->SetProperty(kPropertyReachable, 0);
        }
        return c->isStopped() ? 1 : 0;
    }
    // A pending m_nextPath holds the wait open even while the character stands still.
    const bool stopped = !c->m_nextPath && c->isStopped();
    bool arrived;
    // On a path, standing still counts only once no point is left, so a halt midway does not end
    // the wait. Without a path, a character with property 75 at 0 is done as soon as it stands;
    // otherwise it must have reached its destination.
    if (c->m_path)
        arrived = stopped && !c->hasNextPathPoint();
    else
        arrived = stopped && (c->GetProperty(kPropertyReachable) == 0 || c->hasReachedDestination());
    // The brake is applied anew each frame while the vehicle rolls: at speed 3 the wait goes on,
    // at 0.6 it is done.
    if (arrived && Drives(c)) {
        c->brakeVehicle(1.0f);
        return c->m_currentVehicle->GetSpeed() < 1.0f ? 1 : 0;
    }
    return arrived ? 1 : 0;
}

void ActorWaitStop::Skip() {
    Character* c = AsCharacter(owner->subject);
    if (!c || !c->m_moveTarget) return;
    ao::moveTo(c, c->m_moveTarget);
    c->setMoveTarget(nullptr);
}

void ActorSearchForWanted::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    // The destination is the position the target has now; this command does not update it when the
    // target moves.
    if (c && c->m_target) c->setDestination(c->m_target->GetPosition(), kSearchArrival, true);
}

void ActorSpyTarget::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    if (Mission* mission = CurrentMission(*this))
        mission->AddCondition(std::make_unique<SpyWatcher>(c, float(distanceA), float(distanceB)));
}

void ActorStayWithin::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    if (Mission* mission = CurrentMission(*this))
        mission->AddCondition(std::make_unique<StayWithinWatcher>(c, radius, warningTextId, failScriptIndex,
                                                                  showCountdown != 0, failureTextId));
}

void ActorSneakFrom::Start() {
    // Dropped first, so that a start which finds no actor or no mission leaves Rewind no pointer
    // from an earlier start.
    watcher = nullptr;
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    Mission* mission = CurrentMission(*this);
    if (!mission) return;
    auto made = std::make_unique<SneakWatcher>(c, showMarker != 0, detectBySight != 0);
    // Taken before the move below, after which made is empty.
    const MissionCondition* kept = made.get();
    // A full mission destroys the watcher it refuses: nothing is left to take away on a rewind.
    if (mission->AddCondition(std::move(made))) watcher = kept;
}

void ActorSneakFrom::Rewind() {
    if (!watcher) return;
    // The mission owns the watcher and destroys it on removal; with no mission running, only the
    // pointer is dropped.
    if (Mission* mission = StoryManager::GetInstance()->GetMission()) mission->RemoveCondition(watcher);
    watcher = nullptr;
}

void RegisterActorMovementCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorMove>(creators);
    RegisterScriptCommand<ActorWalkTo>(creators);
    RegisterScriptCommand<ActorRunTo>(creators);
    RegisterScriptCommand<ActorWalk>(creators);
    RegisterScriptCommand<ActorRun>(creators);
    RegisterScriptCommand<ActorStop>(creators);
    RegisterScriptCommand<ActorSetMoveAnimation>(creators);
    RegisterScriptCommand<ActorMoveCovered>(creators);
    RegisterScriptCommand<ActorFlee>(creators);
    RegisterScriptCommand<ActorAllowCatchup>(creators);
    RegisterScriptCommand<ActorFollow>(creators);
    RegisterScriptCommand<ActorFollowTarget>(creators);
    RegisterScriptCommand<ActorSetPath>(creators);
    RegisterScriptCommand<ActorFollowPath>(creators);
    RegisterScriptCommand<ActorSetPathDestination>(creators);
    RegisterScriptCommand<ActorTurnToward>(creators);
    RegisterScriptCommand<ActorFaceTarget>(creators);
    RegisterScriptCommand<ActorWaitStop>(creators);
    RegisterScriptCommand<ActorSearchForWanted>(creators);
    RegisterScriptCommand<ActorSpyTarget>(creators);
    RegisterScriptCommand<ActorStayWithin>(creators);
    RegisterScriptCommand<ActorSneakFrom>(creators);
}

// Gathers the movement, driving and vehicle groups into one table. The fight commands have a
// register function of their own and are not added here.
void RegisterActorCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterActorMovementCommands(creators);
    RegisterActorDrivingCommands(creators);
    RegisterActorVehicleCommands(creators);
}
