#include "Game/Scripts/ActorAnimationCommands.h"

#include "Game/Scripts/ActorCombatStandIns.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "StateMachine/StateMachine.h"

#include "kzf/console/Console.h"

namespace {

namespace ao = actororders;
namespace ac = actorcombat;

constexpr int32_t kBlendMs = 125;
constexpr int32_t kRandomVariants = 3;
constexpr int32_t kAnimHurdle = 78;

// The living character the reference names, or null (a dead one plays nothing).
Character* Living(const ScriptCommand& command, const ScriptText& reference) {
    Character* c = ao::ResolveActor(command, reference);
    return c && !c->IsDead() ? c : nullptr;
}

void Play(Character* c, int32_t animation, float rate, int32_t blend) {
    c->setAnimation(animation, rate, blend, &Character::onAnimationEnd);
}

} // namespace

void ActorSetAnim::Start() {
    Character* c = Living(*this, actor);
    if (!c) return;
    c->stopRandomAnimation();
    if (random != 0)
        ac::playRandomAnimation(c, animation, kRandomVariants);
    else
        Play(c, animation, rate, kBlendMs);
}

void ActorSetAnim2::Start() {
    Character* c = Living(*this, actor);
    if (!c) return;
    Play(c, animation, 1.0f, kBlendMs);
    c->setLayerAnimation(layerAnimation, 1.0f, kBlendMs, &Character::onAnimationEnd);
}

void ActorSetAnim2::Skip() {
    if (Character* c = Living(*this, actor)) Play(c, layerAnimation, 1.0f, kBlendMs);
}

void ActorSetMood::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    const AnimationManager* manager = AnimationManager::GetInstance();
    const AnimationSet* set = manager->getSet(mood);
    if (!set) {
        kzf::Println("%s: no animation set %d; the command does nothing", GetName(), mood);
        return;
    }
    manager->applySet(c->animationOwner(), c->m_animator.m_set, *set);
}

void ActorWaitAndSet::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c) return;
    if (remaining == kNotCounting) remaining = delay;
    const double frame = StateMachine::GetInstance()->GetFrameTime();
    remaining -= frame > 0.0 ? int32_t(uint32_t(frame)) : 0;
    if (remaining > 0) return;
    c->SetProperty(property, value);
    remaining = kNotCounting;
}

void ActorWaitCurrentAnimAndSet::Start() {
    Character* c = ao::SubjectActor(*this);
    if (!c) return;
    if (upperBody) {
        if (!c->m_animator.m_channel[1].finished) return;
        c->SetProperty(property, value);
        c->playIdleIfFree();
    } else if (c->m_animator.m_channel[0].finished) {
        c->SetProperty(property, value);
    }
}

void ActorStartHurdle::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->disableCollisions(true);
    Play(c, kAnimHurdle, 1.0f, kBlendMs);
}

void ActorUpdateHurdle::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c || !c->m_animator.m_channel[0].finished) return;
    ac::enableCollisions(c);
    // The vault's mark (the flag startHurdle raises).
    c->m_isAiming = false;
    Play(c, Character::kAnimIdle, 1.0f, kBlendMs);
}

void RegisterActorAnimationCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorSetAnim>(creators);
    RegisterScriptCommand<ActorSetAnim2>(creators);
    RegisterScriptCommand<ActorSetMood>(creators);
    RegisterScriptCommand<ActorWaitAndSet>(creators);
    RegisterScriptCommand<ActorWaitCurrentAnimAndSet>(creators);
    RegisterScriptCommand<ActorStartHurdle>(creators);
    RegisterScriptCommand<ActorUpdateHurdle>(creators);
}
