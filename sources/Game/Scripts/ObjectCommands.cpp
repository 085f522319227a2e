/*
 * Names objects for scripts, brings them into the world or takes them out, and changes their
 * switches. The commands work together through two things: aliases in the object manager, which
 * searches and spawns bind for later references, and the script's subject, which ObjectEnable and
 * ObjectRelease set and ObjectSetProperty and ObjectAssign act on. Commands that restore an
 * earlier state save it in Start (an old switch value, a metatype, the spawned object), so their
 * Rewind depends on that Start having run. Train cars and engines are attached to a train or a
 * path where other objects are simply placed.
 */
#include "Game/Scripts/ObjectCommands.h"

#include "Game/Scripts/ObjectActionCommands.h"
#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/console/Console.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace objectcommands {

GameObjectManager* Objects() {
    return GameObjectManager::GetInstance();
}

// The object a reference names; a reference naming none is logged for the command.
LevelObject* Resolve(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = command.owner->ResolveRole(reference);
    if (!object)
        kzf::Println("%s: \"%s\" names no object; the command does nothing", command.GetName(), reference.c_str());
    return object;
}

// An empty part matches any text, so a search without a name part accepts every name.
bool Contains(const std::string& text, const std::string& part) {
    return part.empty() || text.find(part) != std::string::npos;
}

// Spawn zones (object kind 15) are locked and unlocked by scripts instead of enabled and
// disabled; their switch is the one the spawn manager reads.
constexpr int32_t kZoneKind = 15;
// The type record is checked because the cast is not; null and other objects are ignored.
// ObjectEnable passes true and ObjectDisable false, and their rewinds pass the opposite.
void SetScriptedLock(LevelObject* object, bool on) {
    if (object && IsOfType(object->GetTypeRecord(), &SpawnZone::kTypeRecord)) static_cast<SpawnZone*>(object)->active = on;
}

// An object of one of these metatypes is sent by ObjectEnable to AttachToTrain instead of being
// placed, so it also has to be a TrainCar by type record to get into the world.
bool IsTrainCarMetaType(int32_t metatype) {
    return metatype == 77 || metatype == 236 || metatype == 344 || metatype == 505;
}
// ObjectEnable puts an engine on a path only when the place has this metatype and is a Path by
// type record.
constexpr int32_t kTrainPathMetaType = 345;

// Both tests must pass: the metatype singles out engines, and the type record makes the cast
// valid.
EngineCar* AsEngine(LevelObject* object) {
    if (!object || object->metaTypeIndex != EngineCar::kEngineMetaType) return nullptr;
    return IsOfType(object->GetTypeRecord(), &EngineCar::kTypeRecord) ? static_cast<EngineCar*>(object) : nullptr;
}

// The car joins the train behind its last car, and the cars are laid out along the path again
// from where the engine's front stands.
bool AttachToTrain(LevelObject* car, LevelObject* place) {
    // The place has to be the engine itself; another car of the same train is refused.
    EngineCar* train = AsEngine(place);
    if (!train || !car || !IsOfType(car->GetTypeRecord(), &TrainCar::kTypeRecord)) return false;
    train->AddCar(static_cast<TrainCar*>(car), 0);
    Objects()->EnableObject(car);
    // Runs after AddCar so that the new car is laid out with the rest. Half a car length turns the
    // engine's middle into its front: with pathDistance 100 and carLength 12, MoveTo gets 106.
    train->MoveTo(train->pathDistance + train->carLength / 2.0f);
    return true;
}

// Whether the object is still one of the manager's (a pointer kept across frames may outlive
// the object: the world despawns what a script let go).
bool IsManaged(const LevelObject* object) {
    // Compares addresses only and never reads through the argument, which is why a stale pointer
    // may be passed. It can walk every object of every list, so it suits a rare call such as a
    // rewind better than one made each frame.
    if (!object) return false;
    for (const ObjectList& list : Objects()->lists)
        for (const LevelObject* o = list.first; o; o = o->next)
            if (o == object) return true;
    return false;
}

// A fresh object of the metatype, set up for its kind and spawned, without a name; null when
// the metatype makes none.
LevelObject* SpawnFresh(int32_t metatype) {
    LevelObject* object = Objects()->SpawnFromMetaType(metatype);
    if (!object) return nullptr;
    // The kind does not change; the call is made for the setup that SetKind does, and it comes
    // before onspawn.
    object->SetKind(object->GetKind());
    object->onspawn();
    // Without a name the object is not found by a search for a part of its name. It is reached
    // through the alias that the callers bind to it.
    object->name.clear();
    return object;
}

bool PlayerSitsIn(const LevelObject* vehicle) {
    const LevelObject* player = GetPlayerObject();
    // The test for a null vehicle matters: a player who sits in none has a null current vehicle,
    // which would otherwise compare equal.
    return player && vehicle && character::getCurrentVehicle(player) == vehicle;
}

bool SitsInVehicle(const LevelObject* object) {
    return character::getCurrentVehicle(object) != nullptr;
}

// The targetable switch: a character's is a bit of its flags, other objects keep their own.
bool IsTargetable(const LevelObject* object) {
    if (IsCharacterObject(object)) return (object->flags & Character::kObjectTargetable) != 0;
    return object->targetable;
}
// Must mirror IsTargetable. For a character the targetable field is not touched, so code that
// reads the field directly would miss the change, and ObjectSetTargetable would save a wrong old
// value.
void SetTargetable(LevelObject* object, bool on) {
    if (IsCharacterObject(object)) {
        if (on)
            object->flags |= Character::kObjectTargetable;
        else
            object->flags &= ~uint32_t(Character::kObjectTargetable);
        return;
    }
    object->targetable = on;
}

// The closest-object search keeps its reference, the best object and its squared distance
// between its filter and its action; every search starts from nothing found.
struct ClosestSearch {
    // Start value of the best squared distance. As the comparison is strict, an object 1,000,000
    // units away (squared 1e12) or farther is not found.
    static constexpr float kFarSq = 1e12f;
    LevelObject* reference = nullptr;
    LevelObject* best = nullptr;
    float bestDistanceSq = kFarSq;
};
// One instance serves all searches and outlives them. FindClosest resets it on entry, so a second
// search must not begin inside the callbacks of a running one.
ClosestSearch& Closest() {
    static ClosestSearch search;
    return search;
}

void FindClosest(const ScriptCommand& command, int32_t list, const ScriptText& alias, const ScriptText& reference,
                 const std::string& namePart) {
    LevelObject* from = Resolve(command, reference);
    if (!from) return;
    ClosestSearch& search = Closest();
    search = ClosestSearch();
    search.reference = from;
    const quarra::vector3d origin = from->GetPosition();
    Objects()->ForEachInList(
        list, [&](LevelObject* o, int32_t&) { return Contains(o->name, namePart); },
        [&](LevelObject* o, int32_t&) {
            const float d = (o->GetPosition() - origin).getLengthSQ();
            // Being strict, this keeps the first of several equally near objects: squared
            // distances 400, 100, 100 give the second object.
            if (d < search.bestDistanceSq) {
                search.bestDistanceSq = d;
                search.best = o;
            }
        });
    if (!search.best) {
        kzf::Println("%s: no object named like \"%s\" in list %d; \"%s\" stays unbound", command.GetName(),
                     namePart.c_str(), list, alias.c_str());
        return;
    }
    Objects()->SetAlias(alias.c_str(), search.best);
}

} // namespace objectcommands

namespace oc = objectcommands;

// --- aliases and searches ------------------------------------------------------------------------

void ObjectAlias::Start() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    oc::Objects()->SetAlias(alias.c_str(), o);
    oc::Objects()->SetOwnerScript(o, owner);
}

void ObjectAlias::Rewind() {
    // RemoveAliases takes the object and not a name, so aliases that other commands gave it go as
    // well.
    if (LevelObject* o = oc::Resolve(*this, object)) oc::Objects()->RemoveAliases(o);
}

void ObjectRemoveAlias::Start() {
    if (LevelObject* o = oc::Resolve(*this, object)) oc::Objects()->RemoveAliases(o);
}

void ObjectFindClosestByName::Start() {
    oc::FindClosest(*this, 2, alias, reference, namePart.text);
}

// Differs from ObjectFindClosestByName only in the list: 0, the active objects, instead of 2.
void ObjectFindClosestCheckpoint::Start() {
    oc::FindClosest(*this, 0, alias, reference, namePart.text);
}

// Returns 0 while there is no player or no match, and 1 once the alias is bound. Nothing is kept
// between calls, so each call searches from the player's position at that moment.
int32_t ObjectFindRandom::Update(int32_t) {
    const LevelObject* player = GetPlayerObject();
    if (!player) return 0;
    const int32_t list = objectKind == 16 || objectKind == 23 ? 2 : 0;
    const quarra::vector3d origin = player->GetPosition();
    // The parameter is squared already: a reach of 50 units is written as 2500. An object exactly
    // at the limit still counts.
    const float maxSq = float(maximumSquaredDistance);
    GameObjectManager* objects = oc::Objects();
    std::vector<LevelObject*> candidates;
    objects->ForEachInList(
        list,
        [&](LevelObject* o, int32_t&) {
            if (o->GetKind() != objectKind || (o->GetPosition() - origin).getLengthSQ() > maxSq) return false;
            if (namePart.empty() || oc::Contains(o->name, namePart.text)) return true;
            // An object whose name does not match may still match by alias. This is how spawned
            // objects, whose names SpawnFresh clears, can be found by a name part.
            const char* aliasOf = objects->GetAliasName(o);
            return aliasOf && oc::Contains(aliasOf, namePart.text);
        },
        [&](LevelObject* o, int32_t&) { candidates.push_back(o); });
    if (candidates.empty()) return 0;
    // All candidates are gathered before the pick, so that each can be drawn. With 5 candidates a
    // random 17 picks index 2; the empty case has returned above, so the remainder is never taken
    // by 0.
    objects->SetAlias(alias.c_str(), candidates[size_t(std::rand()) % candidates.size()]);
    return 1;
}

// --- into the world and out of it -------------------------------------------------------------------

void ObjectEnable::Start() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    // Zones only have their switch set. They return before the subject is assigned, so the script
    // keeps the subject it had.
    if (o->GetKind() == oc::kZoneKind) {
        oc::SetScriptedLock(o, true);
        return;
    }
    // Assigned before the place is resolved, so the object becomes the subject even when a missing
    // place keeps it out of the world.
    owner->subject = o;
    LevelObject* at = oc::Resolve(*this, place);
    if (!at) return;
    GameObjectManager* objects = oc::Objects();
    if (o->IsActive()) objects->ReleaseObject(o);
    // Takes back the mark that ObjectRelease, or a rewind with the player in the vehicle, may have
    // left on the object.
    o->released = false;
    o->scriptFlag20 = flag != 0;
    if (oc::IsTrainCarMetaType(o->metaTypeIndex)) {
        oc::AttachToTrain(o, at);
    } else if (o->metaTypeIndex == EngineCar::kEngineMetaType) {
        EngineCar* train = oc::AsEngine(o);
        // On a path the engine starts a train of its own. Any other place is tried as a train to
        // join, which AttachToTrain refuses unless the place is an engine.
        if (train && at->metaTypeIndex == oc::kTrainPathMetaType && IsOfType(at->GetTypeRecord(), &Path::kTypeRecord)) {
            train->SetPath(static_cast<Path*>(at));
            objects->EnableObject(train);
        } else {
            oc::AttachToTrain(o, at);
        }
    } else {
        objects->EnableObject(o);
        o->SetRotation(at->GetRotation());
        o->SetPosition(at->GetPosition());
    }
    // Comes after all the branches, so the position is the final one, whether it came from the
    // place or from the train. The second argument is the height of the box: edges at Z -10 and
    // 170 give 180.
    if (o->physicAttributes) {
        const quarra::box3d box = o->GetBoundingBox();
        o->physicAttributes->PlaceAt(o->GetPosition(), box.MaxEdge.Z - box.MinEdge.Z);
    }
    if (IsCharacterObject(o)) objectorders::State(o).scriptReaction = characterByte;
    // Without an alias the owner script is left as it is too.
    if (!alias.empty()) {
        objects->SetAlias(alias.c_str(), o);
        objects->SetOwnerScript(o, owner);
    }
}

void ObjectEnable::Rewind() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    if (o->GetKind() == oc::kZoneKind) {
        oc::SetScriptedLock(o, false);
        return;
    }
    GameObjectManager* objects = oc::Objects();
    objects->SetOwnerScript(o, nullptr);
    // A vehicle with the player inside is not simply destroyed. A player who must leave it is
    // taken out first and the vehicle destroyed after that; otherwise the vehicle stays and is
    // only marked as released.
    if (IsVehicleObject(o) && !o->IsDestroyed() && oc::PlayerSitsIn(o)) {
        LevelObject* player = GetPlayerObject();
        if (objectorders::State(player).mustLeaveVehicle) {
            objectorders::leaveVehicleNow(player);
            objects->DestroyObject(o, false);
        } else {
            o->released = true;
        }
        return;
    }
    objects->DestroyObject(o, false);
    if (IsCharacterObject(o)) objectorders::State(o).scriptReaction = 0;
}

void ObjectDisable::Start() {
    // -1 stands for nothing taken out. Resetting it on each start keeps a rewind from respawning
    // the object of an earlier run when this start found nothing or only switched a zone.
    metatype = -1;
    // Resolved directly and not through Resolve, because an object that is already gone needs no
    // log line here.
    LevelObject* o = owner->ResolveRole(object);
    if (!o) return;
    if (o->GetKind() == oc::kZoneKind) {
        oc::SetScriptedLock(o, false);
        return;
    }
    metatype = o->metaTypeIndex;
    oc::Objects()->DestroyObject(o, false);
}

void ObjectDisable::Rewind() {
    // If the name still leads to an object, that one is enabled again; a new one is made only when
    // it does not.
    if (LevelObject* o = owner->ResolveRole(object)) {
        if (o->GetKind() == oc::kZoneKind)
            oc::SetScriptedLock(o, true);
        else
            oc::Objects()->EnableObject(o);
        return;
    }
    // Only what the start took out comes back.
    if (metatype < 0) return;
    LevelObject* fresh = oc::SpawnFresh(metatype);
    if (!fresh) {
        kzf::Println("ObjectDisable: metatype %d makes no object; \"%s\" does not come back", metatype,
                     object.c_str());
        return;
    }
    // The fresh object has no name, so the reference text becomes its alias; later commands using
    // the same text then find it.
    oc::Objects()->SetAlias(object.c_str(), fresh);
}

void ObjectSpawnFromList::Start() {
    // Cleared before the early returns, so that a rewind after a failed start does not take out
    // the object of an earlier one.
    spawned = nullptr;
    // An empty list would make the remainder below a division by zero.
    if (metatypeNumbers.values.empty()) {
        kzf::Println("ObjectSpawnFromList: no metatype to pick from; nothing spawns for \"%s\"", alias.c_str());
        return;
    }
    LevelObject* at = oc::Resolve(*this, place);
    if (!at) return;
    // A random 11 with 4 entries picks index 3. A metatype listed twice is about twice as likely
    // as one listed once.
    const int32_t metatype = metatypeNumbers[size_t(std::rand()) % metatypeNumbers.count()];
    LevelObject* o = oc::SpawnFresh(metatype);
    if (!o) {
        kzf::Println("ObjectSpawnFromList: metatype %d makes no object; nothing spawns for \"%s\"", metatype,
                     alias.c_str());
        return;
    }
    spawned = o;
    GameObjectManager* objects = oc::Objects();
    objects->EnableObject(o);
    // A spawned object counts as active already, so the activation above leaves it in the list
    // its template names: it joins the active objects here.
    if (o->list != objects->GetList(0)) o->MoveToList(0);
    objects->SetAlias(alias.c_str(), o);
    objects->SetOwnerScript(o, owner);
    o->MoveTo(at);
}

void ObjectSpawnFromList::Rewind() {
    LevelObject* o = spawned;
    spawned = nullptr;
    // The order matters: the world may have removed the object since the start, so IsManaged has
    // to confirm the pointer before IsActive reads through it.
    if (!oc::IsManaged(o) || !o->IsActive()) return;
    GameObjectManager* objects = oc::Objects();
    // The aliases and the owner go before the object is destroyed, so that no script name leads to
    // it afterwards.
    objects->RemoveAliases(o);
    objects->SetOwnerScript(o, nullptr);
    o->released = true;
    objects->DestroyObject(o, false);
}

void ObjectRelease::Start() {
    LevelObject* o = oc::Resolve(*this, object);
    // A reference that names nothing clears the subject.
    owner->subject = o;
    if (o) o->released = true;
}

void ObjectReleaseWhenDead::Start() {
    if (LevelObject* o = oc::Resolve(*this, object)) o->releaseWhenDead = true;
}

// --- switches ------------------------------------------------------------------------------------

void ObjectSetTargetable::Start() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    // The rewind restores this value and not the opposite of the parameter: an object that was
    // targetable before a start with on = 1 is still targetable after the rewind.
    oldTargetable = oc::IsTargetable(o) ? 1 : 0;
    oc::SetTargetable(o, on != 0);
}

void ObjectSetTargetable::Rewind() {
    if (LevelObject* o = oc::Resolve(*this, object)) oc::SetTargetable(o, oldTargetable != 0);
}

void ObjectSetIndestructible::Start() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    oldIndestructible = o->indestructible ? 1 : 0;
    o->indestructible = on != 0;
}

void ObjectSetIndestructible::Rewind() {
    LevelObject* o = oc::Resolve(*this, object);
    if (!o) return;
    o->indestructible = oldIndestructible != 0;
    // For this metatype putting the switch back is not enough, so the object's state is reset too.
    // The type record guards the cast.
    if (o->metaTypeIndex == kResetMetaType && IsOfType(o->GetTypeRecord(), &GameObject::kTypeRecord))
        static_cast<GameObject*>(o)->ResetState(true);
}

void ObjectSetVisible::Start() {
    Character* c = AsCharacter(oc::Resolve(*this, object));
    if (!c) return;
    // Visibility is the hold flag turned round: showing the character clears it, hiding sets it.
    if (visible)
        c->clearHoldFlag(false);
    else
        c->setHoldFlag(false);
}

void ObjectSetImmobilized::Start() {
    // The subject takes precedence; the command's own reference is resolved, and logged if it
    // fails, only when the script has none.
    LevelObject* o = owner->subject ? owner->subject : oc::Resolve(*this, object);
    if (!o) return;
    // A character is immobilized through its mass, a vehicle by making its body kinematic, which
    // forces no longer move. Objects of other types are left as they are.
    if (Character* c = AsCharacter(o)) {
        if (on)
            c->setMass(kImmobileMass);
        else
            c->resetMass();
    } else if (Vehicle* v = AsVehicle(o)) {
        if (on)
            v->makeKinematic();
        else
            v->makeDynamic();
    }
}

void ObjectEnableCollisions::Start() {
    if (Character* c = AsCharacter(oc::Resolve(*this, object))) c->enableBody();
}

void ObjectDisableCollisions::Start() {
    if (Character* c = AsCharacter(oc::Resolve(*this, object))) c->disableCollisions(false);
}

void ObjectSetInteraction::Start() {
    if (LevelObject* o = oc::Resolve(*this, object))
        oc::Objects()->SetInteraction(o, scriptIndex, valueA, valueB, valueC, float(radius));
}

void ObjectSetInteraction::Rewind() {
    // Overwrites the interaction with -1 in every value; one that was set before the start is not
    // brought back.
    if (LevelObject* o = oc::Resolve(*this, object)) oc::Objects()->SetInteraction(o, -1, -1, -1, -1, -1.0f);
}

void ObjectSetProperty::Start() {
    // The command has no reference of its own, so one that sets the subject, such as ObjectEnable
    // or ObjectRelease, has to run before it in the script.
    if (!owner->subject) {
        kzf::Println("ObjectSetProperty: the script has no subject; property %d is not set", propertyId);
        return;
    }
    owner->subject->SetProperty(propertyId, value);
}

void ObjectAssign::Start() {
    LevelObject* subject = owner->subject;
    if (!IsCharacterObject(subject)) return;
    LevelObject* src = owner->ResolveRoleById(sourceRole);
    switch (slot) {
    case 1:
        character::State(subject).source = src;
        break;
    case 2:
        // A follow target that is missing or sits in a vehicle is not taken over, so the subject
        // keeps the move target it had.
        if (sourceRole == kRoleFollowTarget && (!src || oc::SitsInVehicle(src))) break;
        // These two roles are passed on by number and src is not used. They are handled before the
        // pending-move test, so a pending move does not hold them back.
        if (sourceRole == 11 || sourceRole == 15) {
            objectorders::goToRolePoint(subject, sourceRole);
            break;
        }
        // A move still pending is not replaced by the new target.
        if (objectorders::hasPendingMove(subject)) break;
        character::setMoveTarget(subject, src);
        break;
    case 3:
        character::setTarget(subject, src);
        break;
    case 4:
        character::setAssignedVehicle(subject, src);
        break;
    default:
        break;
    }
}

void RegisterObjectCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ObjectAlias>(creators);
    RegisterScriptCommand<ObjectRemoveAlias>(creators);
    RegisterScriptCommand<ObjectFindClosestByName>(creators);
    RegisterScriptCommand<ObjectFindClosestCheckpoint>(creators);
    RegisterScriptCommand<ObjectFindRandom>(creators);
    RegisterScriptCommand<ObjectEnable>(creators);
    RegisterScriptCommand<ObjectDisable>(creators);
    RegisterScriptCommand<ObjectSpawnFromList>(creators);
    RegisterScriptCommand<ObjectRelease>(creators);
    RegisterScriptCommand<ObjectReleaseWhenDead>(creators);
    RegisterScriptCommand<ObjectSetTargetable>(creators);
    RegisterScriptCommand<ObjectSetIndestructible>(creators);
    RegisterScriptCommand<ObjectSetVisible>(creators);
    RegisterScriptCommand<ObjectSetImmobilized>(creators);
    RegisterScriptCommand<ObjectEnableCollisions>(creators);
    RegisterScriptCommand<ObjectDisableCollisions>(creators);
    RegisterScriptCommand<ObjectSetInteraction>(creators);
    RegisterScriptCommand<ObjectSetProperty>(creators);
    RegisterScriptCommand<ObjectAssign>(creators);
    // Adds the action, effect and prop commands as well, so a single call to this function enters
    // both sets in the table.
    RegisterObjectActionCommands(creators);
}
