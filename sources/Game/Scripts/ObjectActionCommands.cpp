/*
 * Carries out script commands that order, hurt, heal, sound, mark or arm a single object. A Start
 * turns its text reference into an object through Resolve, narrows it to the type it needs and
 * hands the command's parameters to that object or to an order helper; a missing object or type
 * usually ends the command there. A Rewind resolves the reference again, so it acts on whatever
 * the name stands for at that moment. ObjectSetBehavior carries state from Start to Rewind in
 * savedBehavior, while the prop commands share the record kept in the character's
 * m_propAttachment.
 */
#include "Game/Scripts/ObjectActionCommands.h"

#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/console/Console.h"

namespace objectactions {

// The object a reference names; a reference naming none is logged for the command.
LevelObject* Resolve(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = command.owner->ResolveRole(reference);
    if (!object)
        kzf::Println("%s: \"%s\" names no object; the command does nothing", command.GetName(), reference.c_str());
    return object;
}

// The object itself for a character, the driver's seat's occupant for a vehicle, else none.
Character* CharacterOrDriver(LevelObject* object) {
    // Seat 0 is the driver's seat; occupants of other seats are not considered.
    if (Character* c = AsCharacter(object)) return c;
    if (Vehicle* v = AsVehicle(object)) return v->getOccupant(0);
    return nullptr;
}

// The static_cast checks nothing by itself, so the type record is compared first. Null and objects
// of another type both give null, which lets callers chain this directly onto Resolve.
GameObject* AsProp(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &GameObject::kTypeRecord) ? static_cast<GameObject*>(object)
                                                                                  : nullptr;
}

// The idle animation a skipped move ends in, and its blend.
constexpr int32_t kSkipIdleAnimation = 79;
constexpr int32_t kSkipIdleBlendMs = 125;
// While this property is not 0, ObjectSetRandomDestination leaves the character alone.
// ObjectSetBehavior writes 0 to it, which lets random destinations through again.
constexpr int32_t kRandomDestinationProperty = 120;

} // namespace objectactions

namespace oa = objectactions;

// --- movement and orders -------------------------------------------------------------------------

void ObjectMoveTo::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    // Set even when the reference names nothing: the subject becomes null, so later commands that
    // use the script's subject do not act on the one an earlier command left.
    owner->subject = o;
    if (!o) return;
    LevelObject* to = oa::Resolve(*this, destination);
    if (!to) return;
    if (IsCharacterObject(o)) objectorders::cancelAction(o);
    o->MoveTo(to);
    // The vehicle is relocated by the destination's position, not by the place where the player
    // ended up after MoveTo.
    if (o == GetPlayerObject() && PlayerLastVehicle()) AsCharacter(o)->relocatePlayerVehicle(to->GetPosition());
}

void ObjectMoveTo::Skip() {
    Character* c = AsCharacter(oa::Resolve(*this, object));
    if (!c) return;
    objectorders::cancelAction(c);
    // Read after cancelAction on purpose: only a turn that is still pending then gets the idle
    // animation and is completed. A character without one is left with its action cancelled.
    if (!c->m_turnToPending) return;
    character::setAnimation(c, oa::kSkipIdleAnimation, 1.0f, oa::kSkipIdleBlendMs, nullptr, 0);
    c->cancelTurn(true);
}

void ObjectStop::Start() {
    if (LevelObject* o = oa::Resolve(*this, object)) o->Reset();
}

void ObjectCatchUp::Start() {
    Character* c = oa::CharacterOrDriver(oa::Resolve(*this, object));
    if (!c) return;
    // An empty text is a valid order without a target, so it is kept away from Resolve, which
    // would log it as a bad reference.
    LevelObject* to = target.empty() ? nullptr : oa::Resolve(*this, target);
    // The percentage becomes a factor in floating point: 75 gives 0.75, where an integer division
    // would give 0.
    objectorders::setCatchUp(c, to, float(speedPercent) / 100.0f, b, a);
}

// Gives the order again with the same speed factor but no target, whatever target the start had.
void ObjectCatchUp::Rewind() {
    if (Character* c = oa::CharacterOrDriver(oa::Resolve(*this, object)))
        objectorders::setCatchUp(c, nullptr, float(speedPercent) / 100.0f, b, a);
}

void ObjectSetBehavior::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    if (!o) return;
    // Done before the driver and the behaviour index are looked at, so it takes effect even when
    // no behaviour is set. For a vehicle the property is written on the vehicle, not on its
    // driver.
    o->SetProperty(oa::kRandomDestinationProperty, 0);
    Character* c = oa::CharacterOrDriver(o);
    BehaviorController* controller = c ? c->getBehavior() : nullptr;
    if (!controller) return;
    const Behavior* behavior = BehaviorManager::GetBehavior(behaviourIndex);
    if (!behavior) {
        kzf::Println("ObjectSetBehavior: no behaviour %d; \"%s\" keeps its own", behaviourIndex, object.c_str());
        return;
    }
    // Kept for Rewind. Starting twice without a rewind in between saves the behaviour of the first
    // start, so a rewind goes back one step only.
    savedBehavior = controller->GetBehavior();
    controller->SetBehavior(behavior);
}

void ObjectSetBehavior::Rewind() {
    // Nothing was replaced before a start that reached a behaviour controller.
    if (!savedBehavior) return;
    Character* c = oa::CharacterOrDriver(oa::Resolve(*this, object));
    if (BehaviorController* controller = c ? c->getBehavior() : nullptr) controller->SetBehavior(savedBehavior);
}

void ObjectSetRandomDestination::Start() {
    Character* c = AsCharacter(oa::Resolve(*this, object));
    if (!c) return;
    // A held character, one whose move is still pending and one with the property set keep what
    // they are doing; a new destination would override it.
    if ((c->m_stateFlags & Character::kStateHold) || objectorders::hasPendingMove(c) ||
        c->GetProperty(oa::kRandomDestinationProperty) != 0)
        return;
    // Both bits are needed. A seated character that does not want to drive takes the walking
    // branch below.
    const bool driving =
        (c->m_stateFlags & Character::kStateSeated) && (c->m_stateFlags & Character::kStateWantToDrive);
    const quarra::vector3d picked = objectorders::pickRandomDestination(c, driving);
    if (!driving) {
        character::setDestination(c, picked, kWalkArrival, true);
    } else if (c->m_stateFlags & Character::kStateDriveReckless) {
        // A chasing driver heads for its target, or without one cruises normally again.
        if (LevelObject* chased = character::getTarget(c))
            character::setDestination(c, chased->GetPosition(), kWalkArrival, true);
        else
            character::setDriveReckless(c, false);
    } else {
        // Normal driving uses the larger arrival value, 500, against 100 on foot and in a chase.
        character::setDestination(c, picked, kDriveArrival, true);
    }
}

// Compares squared distances, which order the points as the real distances would without taking
// roots. Kind 0 is accepted unconditionally, so bestSq needs no large start value. With squared
// distances 900, 400, 400, 2500, 1600 and 3600, kind 1 replaces kind 0, kind 2 only equals it and
// is passed over, and the point of kind 1 is returned.
quarra::vector3d NearestWaterEdge(const quarra::vector3d& origin,
                                  const std::function<quarra::vector3d(int32_t kind)>& destinationOfKind) {
    quarra::vector3d best;
    float bestSq = 0.0f;
    for (int32_t kind = 0; kind < ObjectSetNearestWaterEdgeDestination::kSearchKinds; ++kind) {
        const quarra::vector3d p = destinationOfKind(kind);
        const float d = (p - origin).getLengthSQ();
        if (kind == 0 || d < bestSq) {
            best = p;
            bestSq = d;
        }
    }
    return best;
}

void ObjectSetNearestWaterEdgeDestination::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    if (!o || o->GetKind() != kCharacterKind) return;
    const quarra::vector3d origin = o->GetPosition();
    const quarra::vector3d edge = NearestWaterEdge(origin, [&](int32_t kind) {
        quarra::vector3d p;
        // Declared inside the lambda so that each kind starts from kNoTriangle and not from a
        // triangle an earlier search left behind.
        uint32_t triangle = kNoTriangle;
        GetRandomDestination(p, kind, triangle, origin, 0.0f, 0.0f, true);
        return p;
    });
    character::setDestination(o, edge, ObjectSetRandomDestination::kWalkArrival, true);
}

// --- damage, health and use -------------------------------------------------------------------------

void ObjectApplyDamage::Start() {
    if (LevelObject* o = oa::Resolve(*this, object)) o->TakeDamage(float(amount), damageType, nullptr, -1);
}

// The types are tried in turn, and an object that is none of the three is left unchanged without a
// log line. Any raiseMaximum other than 0 counts as yes.
void ObjectGiveHealth::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    if (Character* c = AsCharacter(o))
        c->addHealth(amount, raiseMaximum != 0);
    else if (Vehicle* v = AsVehicle(o))
        v->addHealth(amount, raiseMaximum != 0);
    else if (GameObject* prop = oa::AsProp(o))
        prop->AddHealth(amount, raiseMaximum != 0);
}

void ObjectUse::Start() {
    if (GameObject* prop = oa::AsProp(oa::Resolve(*this, object))) prop->Use(nullptr);
}

// --- sound, effects and highlight ----------------------------------------------------------------------

void ObjectPlaySFX::Start() {
    if (LevelObject* o = oa::Resolve(*this, object)) o->PlaySound(soundId, 0, 0);
}

void ObjectPlaySFXWithWeaponCondition::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    if (!o) return;
    LevelObject* holder = o;
    // From here on holder is only the one whose weapon is tested. An object that is no character
    // has no attacker to ask, so it ends up with soundElse.
    if (useAttacker) {
        const Character* c = AsCharacter(o);
        holder = c ? c->getLastAttacker() : nullptr;
    }
    const Character* armed = AsCharacter(holder);
    const Weapon* weapon = armed ? armed->getCurrentWeapon() : nullptr;
    // The sound is played on the object itself even when its attacker's weapon decided which one.
    // No weapon in hand counts as a mismatch.
    o->PlaySound(weapon && weapon->GetWeaponId() == weaponKind ? soundIf : soundElse, 0, 0);
}

void ObjectPlayVFX::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    // Characters go through the throttled call and nothing else: a request refused for coming too
    // soon is dropped and does not fall through to PlaySound.
    if (Character* c = AsCharacter(o))
        c->speakThrottled(soundId);
    else if (o)
        o->PlaySound(soundId, 0, 0);
}

// The leading :: selects the free function of this name; inside the member function the plain name
// would mean the class.
void ObjectPlayParticleFX::Start() {
    ::ObjectPlayParticleFX(oa::Resolve(*this, object), effect);
}

void ObjectPlayProjectileExplosionSound::Start() {
    Character* c = AsCharacter(oa::Resolve(*this, object));
    if (!c) return;
    const int32_t metatype = objectorders::State(c).projectileMetaType;
    // With -1 there is no metatype to create from.
    if (metatype == -1) return;
    LevelObject* made = GameObjectManager::GetInstance()->CreateFromMetaType(metatype);
    if (!made) return;
    // The projectile is moved before it explodes, so the explosion happens at the character. A
    // created object of another type is not exploded but still reaches the Unload below.
    if (Projectile* projectile = AsProjectile(made)) {
        projectile->SetPosition(c->GetPosition());
        projectile->Explode(false, true);
    }
    // It joined no list: nothing else would ever free it.
    made->Unload();
}

void ObjectHighlight::Start() {
    LevelObject* o = oa::Resolve(*this, object);
    if (markerVariant == -1)
        UnmarkObjectForPlayer(o);
    else
        MarkObjectForPlayer(o, markerVariant);
}

// The start does not record an earlier marker, so a variant the object had before is not brought
// back.
void ObjectHighlight::Rewind() {
    UnmarkObjectForPlayer(oa::Resolve(*this, object));
}

// --- props -------------------------------------------------------------------------------------------

const ScriptProp* GetHeldProp(const Character* character) {
    // The cast holds only while m_propAttachment contains nothing but ScriptProp records, which is
    // what AttachProp stores.
    return character ? static_cast<const ScriptProp*>(character->m_propAttachment) : nullptr;
}

void DetachProp(Character* character) {
    const ScriptProp* held = GetHeldProp(character);
    if (!held) return;
    // Cleared before any node is looked up, so the character counts as holding nothing even when a
    // missing node stops the move below.
    character->m_propAttachment = nullptr;
    if (!character->sceneNode || !held->node) return;
    quarra::RefPtr<quarra::ISceneNode> node = character->sceneNode->findNodeByName(held->heldNode.c_str());
    if (!node) return;
    // The node has no parent between these two calls; the local RefPtr holds it meanwhile.
    node->remove();
    held->node->addChild(node.get());
}

void AttachProp(Character* character, const ScriptProp* prop) {
    if (!character || !prop) return;
    // Must come before the lookup below. When the same record is attached again, its inner node is
    // under the character and returns to the prop's model only through this call. It also means
    // that an attach which fails further down leaves the character with empty hands.
    DetachProp(character);
    if (!character->sceneNode || !prop->node) return;
    quarra::RefPtr<quarra::ISceneNode> inner = prop->node->findNodeByName(prop->heldNode.c_str());
    quarra::RefPtr<quarra::ISceneNode> hand = character->sceneNode->findNodeByName(prop->attachNode.c_str());
    // Both nodes are found before either is touched, so a missing one leaves the prop's model
    // whole.
    if (!inner || !hand) return;
    inner->remove();
    inner->setPosition(quarra::vector3d());
    inner->setRotation(quarra::quaternion());
    inner->setScale(quarra::vector3d(1.0f, 1.0f, 1.0f));
    hand->addChild(inner.get());
    // Stored last, so that a record found here means its node really went under the character. The
    // const_cast only suits the type of the field; GetHeldProp hands the record out as const
    // again.
    character->m_propAttachment = const_cast<ScriptProp*>(prop);
}

void PropAttach::Start() {
    Character* c = AsCharacter(oa::Resolve(*this, character));
    if (!c) return;
    // Tested before the lookup, so a request for empty hands is not logged as a missing prop. An
    // unknown index, by contrast, leaves the prop already held in place.
    if (propIndex < 0) {
        DetachProp(c);
        return;
    }
    const ScriptProp* prop = ScriptManager::GetInstance()->GetProp(propIndex);
    if (!prop) {
        kzf::Println("PropAttach: no prop %d; \"%s\" holds nothing new", propIndex, character.c_str());
        return;
    }
    AttachProp(c, prop);
}

void PropAttach::Rewind() {
    DetachProp(AsCharacter(oa::Resolve(*this, character)));
}

void PropShoot::Start() {
    Character* c = AsCharacter(oa::Resolve(*this, character));
    if (Weapon* weapon = c ? c->getCurrentWeapon() : nullptr) weapon->gunshot(c);
}

void PropThrow::Start() {
    Character* c = AsCharacter(oa::Resolve(*this, character));
    if (!c) return;
    Weapon* weapon = nullptr;
    // The player's weapon in hand does not matter here, only the throwable slot. A weapon in that
    // slot without a projectile has nothing ready, so it is treated like an empty slot and gunshot
    // is not called.
    if (IsPlayer(c)) {
        weapon = WeaponManager::GetWeaponInSlot(c, kThrowableSlot);
        if (weapon && !weapon->projectile) weapon = nullptr;
    } else {
        weapon = c->getCurrentWeapon();
    }
    if (weapon) weapon->gunshot(c);
}

void PropStopShoot::Start() {
    if (Character* c = AsCharacter(oa::Resolve(*this, character))) c->stopShooting();
}

void RegisterObjectActionCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ObjectMoveTo>(creators);
    RegisterScriptCommand<ObjectStop>(creators);
    RegisterScriptCommand<ObjectCatchUp>(creators);
    RegisterScriptCommand<ObjectSetBehavior>(creators);
    RegisterScriptCommand<ObjectSetRandomDestination>(creators);
    RegisterScriptCommand<ObjectSetNearestWaterEdgeDestination>(creators);
    RegisterScriptCommand<ObjectSetPath>(creators);
    RegisterScriptCommand<ObjectApplyDamage>(creators);
    RegisterScriptCommand<ObjectGiveHealth>(creators);
    RegisterScriptCommand<ObjectUse>(creators);
    RegisterScriptCommand<ObjectPlaySFX>(creators);
    RegisterScriptCommand<ObjectPlaySFXWithWeaponCondition>(creators);
    RegisterScriptCommand<ObjectPlayVFX>(creators);
    // The word class is needed because the free function of the same name hides the class name in
    // ordinary lookup.
    RegisterScriptCommand<class ObjectPlayParticleFX>(creators);
    RegisterScriptCommand<ObjectPlayProjectileExplosionSound>(creators);
    RegisterScriptCommand<ObjectHighlight>(creators);
    RegisterScriptCommand<PropAttach>(creators);
    RegisterScriptCommand<PropShoot>(creators);
    RegisterScriptCommand<PropThrow>(creators);
    RegisterScriptCommand<PropStopShoot>(creators);
}
