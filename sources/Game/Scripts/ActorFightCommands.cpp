/*
 * Carries out the script commands for attacking, dying, stuns, arrests, cover, guarding and AI
 * settings by writing to the character's fields and properties. The actor comes from the command's
 * text or is the script's Subject, and a missing one ends the command. Some commands also have a
 * Rewind that undoes their Start: ActorAttack restores a faction relation it saved, while others
 * write a fixed or opposite value. ActorSetScriptedBehavior stores a script index in the shared
 * combat state, and ActorActivateScriptedBehaviorScript later reads it to start or stop that
 * script.
 */
#include "Game/Scripts/ActorFightCommands.h"

#include "Core/Application.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Scripts/ActorCombatStandIns.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"

#include "kzf/console/Console.h"

#include <cstring>

namespace {

namespace ao = actororders;
namespace ac = actorcombat;
namespace V = CharacterValue;

constexpr uint32_t kStunMs = 2000;
constexpr int32_t kArrestSound = 14;

// The match is exact and case-sensitive: "random" would be looked up as the name of an object.
bool IsRandom(const ScriptText& text) {
    return std::strcmp(text.c_str(), "Random") == 0;
}

// Deadly force depends on whether the character has a firearm at this moment; one gained later
// does not change the property until this runs again. Switching off clears both properties.
void SetAttack(Character* c, bool on) {
    c->SetProperty(V::WantToAttack, on ? 1 : 0);
    c->SetProperty(V::WantToUseDeadlyForce, on && c->hasFirearm() ? 1 : 0);
}

} // namespace

void ActorAttack::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // Tested before the text is resolved, since the word is not meant as an object's name. The
    // character's present target is left as it is.
    if (IsRandom(target)) {
        SetAttack(c, true);
    } else if (LevelObject* t = ao::Resolve(*this, target)) {
        c->m_target = t;
        // The player's faction relations and engage distance are not touched by its own attack
        // order.
        if (!IsPlayer(c)) {
            if (const Character* other = AsCharacter(t)) {
                FactionsManager* factions = FactionsManager::GetInstance();
                // Read before the relation is worsened, so that Rewind has the earlier value to
                // put back. Relations are held between factions, so the change reaches beyond
                // these two characters.
                savedRelation = factions->GetRelation(c->m_faction, other->m_faction);
                factions->WorsenRelation(c->m_faction, other->m_faction);
            }
            c->m_engageDistance = minimumRange;
        }
        SetAttack(c, true);
    } else {
        // A target text that resolves to nothing calls the attack off. The move target goes only
        // if it is the attack target, so a walk to somewhere else carries on; the comparison has
        // to come before m_target is cleared.
        if (c->m_moveTarget && c->m_moveTarget == c->m_target) c->setMoveTarget(nullptr);
        c->m_target = nullptr;
        SetAttack(c, false);
    }
    // Seat 0 is the driver's. A passenger who attacks leaves the driving state alone.
    if (c->isSeated() && c->m_seat == 0) {
        c->m_stateFlags |= Character::kStateWantToDrive;
        c->setDriveReckless(true);
    }
}

void ActorAttack::Rewind() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->m_target = nullptr;
    // The random case saved no relation and set no distance, so there is nothing more to restore.
    if (IsRandom(target)) {
        SetAttack(c, false);
        return;
    }
    LevelObject* t = ao::Resolve(*this, target);
    if (!t || IsPlayer(c)) return;
    // Puts back the value Start read, with the two factions in the same order as when it was read.
    // A target that is no character had no relation changed.
    if (const Character* other = AsCharacter(t))
        FactionsManager::GetInstance()->SetRelation(c->m_faction, other->m_faction, savedRelation);
    c->m_target = nullptr;
    SetAttack(c, false);
    c->m_engageDistance = 0;
}

void ActorCombat::Start() {
    // Property 5 (whether the target is an enemy) has no setter: a character without a target
    // is left as it is.
    if (Character* c = ao::ResolveActor(*this, actor); c && !c->m_target) c->SetProperty(V::TargetIsEnemy, 0);
}

void ActorDie::Start() {
    Character* c = ao::BindActorAsSubject(*this, actor);
    if (!c) return;
    const Behavior* die = BehaviorManager::dieBehavior;
    BehaviorController* behavior = c->getBehavior();
    // The first run switches to the die behaviour, sets the health to 0 and goes on to the death
    // below. When that behaviour is already set, or there is none to set, a character that is
    // already dead returns here, so its weapon is not dropped and die is not called a second time.
    if (behavior && die && behavior->GetBehavior() != die) {
        behavior->SetBehavior(die);
        c->setHealth(0);
    } else if (c->IsDead()) {
        return;
    }
    // The weapon is left before die runs. For the player, ac::dropWeapon does nothing.
    if (dropWeapon) ac::dropWeapon(c);
    c->die(slowDeath != 0);
}

void ActorDown::Start() {}

void ActorStunned::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c) return;
    ActorCombatState& state = ac::State(c);
    // Ends a stun but never begins one. With a start time of 10000 the stun stays at 11999 and is
    // cleared from 12000 on. A start time of 0 already means not stunned, so clearing it again
    // changes nothing.
    if (Application::GetDeviceTimeMs() >= state.stunStart + kStunMs) state.stunStart = 0;
}

void ActorArrestTarget::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    // The one arrested is the actor's current target, not a parameter of the command, so a target
    // must have been set beforehand. A target that is no character ends the command, and the sound
    // is played by the arresting actor.
    Character* t = c ? AsCharacter(c->m_target) : nullptr;
    if (!t) return;
    t->setBusted(true);
    c->PlaySound(kArrestSound, 0, 0);
}

void ActorSetBusted::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->setBusted(busted != 0);
}

void ActorTakeCover::Start() {
    if (Character* c = ao::SubjectActor(*this)) c->enterCover(full != 0);
}

void ActorLeaveCover::Start() {
    if (Character* c = ao::SubjectActor(*this)) c->leaveCover(full != 0);
}

namespace {

// Both Start and Rewind of ActorGetInCover go through here, so the two properties change together.
// The player gets the wish for cover but not the polling.
void WantCover(Character* c, int32_t value) {
    c->SetProperty(V::WantToTakeCover, value);
    if (!IsPlayer(c)) c->SetProperty(V::PollForCover, value);
}

} // namespace

void ActorGetInCover::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) WantCover(c, value);
}

void ActorGetInCover::Rewind() {
    // Writes the opposite of the command's value, not what the character had before: a value of 1
    // rewinds to 0, and 0 rewinds to 1.
    if (Character* c = ao::ResolveActor(*this, actor)) WantCover(c, value ? 0 : 1);
}

void ActorGuard::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    // During a cinematic the target is neither taken nor dropped.
    if (!c || ScriptManager::GetInstance()->IsCinematicPlaying()) return;
    LevelObject* player = GetPlayerObject();
    // Taking the player as target needs both tests to pass; being seen without being perceived is
    // not enough.
    if (player && c->perceives(player) && c->canSee(player)) {
        c->m_target = player;
        return;
    }
    // Reached when the player was not taken. A character out of sight is dropped as target, the
    // player included, while a target that is no character stays. A target still in view is kept
    // too, even if perceives failed for it.
    if (AsCharacter(c->m_target) && !c->canSee(c->m_target)) c->m_target = nullptr;
}

// --- AI settings -----------------------------------------------------------------------------------

void ActorCanFight::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) {
        c->m_canFight = mayFight != 0;
        // flagB decides about fighting the player, separately from mayFight. Both fields are
        // written on every start, so a script has to give both values even to change one.
        c->m_canFightPlayer = flagB != 0;
    }
}

void ActorCanCombatMove::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_canCombatMove = value != 0;
}

void ActorCanUseVehiclesInCombat::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_canUseVehiclesInCombat = value != 0;
}

void ActorCanUseCoversInCombat::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_canUseCoversInCombat = value != 0;
}

void ActorSetDetectionRadius::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_guardDetectionRadius = distance;
}

void ActorSetGuard::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->setGuard(radius, guardFlag != 0);
    // Exactly -1 means no angle was given, and the character's angle is then not written here. It
    // comes after setGuard so that a given angle has the last word.
    if (coneAngle != -1.0f) c->m_guardDetectionAngle = coneAngle;
}

void ActorSetMinimumRange::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_engageDistance = range;
}

void ActorSetMinimumRange::Rewind() {
    // Goes back to 0, not to the distance the character had before Start.
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_engageDistance = 0;
}

void ActorSetFaction::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // Valid factions run from 0 to kFactionCount - 1. The number is later handed to
    // FactionsManager for relations, as in ActorAttack, so one outside the table must not reach
    // m_faction.
    if (faction < 0 || faction >= FactionsManager::kFactionCount) {
        kzf::Println("%s: faction %d is outside the table; the command does nothing", GetName(), faction);
        return;
    }
    c->m_faction = faction;
}

void ActorSetScriptedBehavior::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->SetProperty(V::IsScripted, propertyValue);
    // The index is stored unchecked; whether it names a script is found out when BehaviorScriptOf
    // looks it up.
    ac::State(c).scriptedBehaviorScript = script;
    c->m_forceScripted = active != 0;
}

void ActorSetScriptedBehavior::Rewind() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // The property gets the opposite of the command's value: any value but 0 rewinds to 0, and 0
    // rewinds to 1. The earlier script index is not kept either, as -1 replaces it.
    c->SetProperty(V::IsScripted, propertyValue ? 0 : 1);
    ac::State(c).scriptedBehaviorScript = -1;
    c->m_forceScripted = false;
}

namespace {

// The character's scripted behaviour script, or null (logged when the index names no script).
Script* BehaviorScriptOf(const ScriptCommand& command, const ScriptText& actor) {
    Character* c = ao::ResolveActor(command, actor);
    if (!c) return nullptr;
    const int32_t index = ac::State(c).scriptedBehaviorScript;
    // A negative index means that no script was set, which is an ordinary state and gets no log
    // line. An index that is set but names no script is logged below.
    if (index < 0) return nullptr;
    Script* script = ScriptManager::GetInstance()->GetScript(index, 0);
    if (!script) kzf::Println("%s: no story script %d; the command does nothing", command.GetName(), index);
    return script;
}

} // namespace

void ActorActivateScriptedBehaviorScript::Start() {
    if (Script* script = BehaviorScriptOf(*this, actor)) script->Start();
}

void ActorActivateScriptedBehaviorScript::Rewind() {
    // Stops the script whose index is stored now. If ActorSetScriptedBehavior was rewound first,
    // the index is already -1 and nothing is stopped here.
    if (Script* script = BehaviorScriptOf(*this, actor)) script->Stop();
}

void ActorRequestToken::Start() {
    // The player does not ask for an attack token, though ActorRelinquishToken makes no such
    // exception.
    if (Character* c = ao::SubjectActor(*this); c && !IsPlayer(c)) c->requestAttackToken();
}

void ActorRelinquishToken::Start() {
    if (Character* c = ao::SubjectActor(*this)) c->releaseAttackToken();
}

// Each fight or AI command needs its line here to be entered in the creator table by this group.
void RegisterActorFightCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorAttack>(creators);
    RegisterScriptCommand<ActorCombat>(creators);
    RegisterScriptCommand<ActorDie>(creators);
    RegisterScriptCommand<ActorDown>(creators);
    RegisterScriptCommand<ActorStunned>(creators);
    RegisterScriptCommand<ActorArrestTarget>(creators);
    RegisterScriptCommand<ActorSetBusted>(creators);
    RegisterScriptCommand<ActorTakeCover>(creators);
    RegisterScriptCommand<ActorLeaveCover>(creators);
    RegisterScriptCommand<ActorGetInCover>(creators);
    RegisterScriptCommand<ActorGuard>(creators);
    RegisterScriptCommand<ActorCanFight>(creators);
    RegisterScriptCommand<ActorCanCombatMove>(creators);
    RegisterScriptCommand<ActorCanUseVehiclesInCombat>(creators);
    RegisterScriptCommand<ActorCanUseCoversInCombat>(creators);
    RegisterScriptCommand<ActorSetDetectionRadius>(creators);
    RegisterScriptCommand<ActorSetGuard>(creators);
    RegisterScriptCommand<ActorSetMinimumRange>(creators);
    RegisterScriptCommand<ActorSetFaction>(creators);
    RegisterScriptCommand<ActorSetScriptedBehavior>(creators);
    RegisterScriptCommand<ActorActivateScriptedBehaviorScript>(creators);
    RegisterScriptCommand<ActorRequestToken>(creators);
    RegisterScriptCommand<ActorRelinquishToken>(creators);
}
