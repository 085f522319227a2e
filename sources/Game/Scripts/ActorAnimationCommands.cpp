#include "Game/Scripts/ActorAnimationCommands.h"

#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "StateMachine/StateMachine.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include "kzf/console/Console.h"

namespace {

namespace ao = actororders;

constexpr int32_t kBlendMs = 125;
constexpr int32_t kRandomVariants = 3;
constexpr int32_t kAnimHurdle = 78;
constexpr int32_t kExitBlendMs = 500;
constexpr float kLiftMs = 5000.0f;

// What a climb part does to the body's height besides playing: nothing, the rise to the ledge
// (the root's height at the part's start becomes the climb's base) or the lift (the follow's
// tween runs as the climb start set it, from no offset).
enum class ClimbHeight { None, Rise, Lift };

struct ClimbPart {
    int32_t clip;
    ClimbHeight height;
};

// By climb stage 1..10: out of the water, then the three parts each of the 50, 100 and 300 unit
// climbs.
constexpr ClimbPart kClimbParts[10] = {
    {Anim::ClimbWater, ClimbHeight::None},      {Anim::Climb50cmPart1, ClimbHeight::None},
    {Anim::Climb50cmPart2, ClimbHeight::Rise},  {Anim::Climb50cmPart3, ClimbHeight::Lift},
    {Anim::Climb100cmPart1, ClimbHeight::None}, {Anim::Climb100cmPart2, ClimbHeight::Rise},
    {Anim::Climb100cmPart3, ClimbHeight::Lift}, {Anim::Climb300cmPart1, ClimbHeight::None},
    {Anim::Climb300cmPart2, ClimbHeight::Rise}, {Anim::Climb300cmPart3, ClimbHeight::Lift},
};

// The animation root's node (null for a character without a skeleton).
quarra::ISceneNode* RootNode(Character* c) {
    return c->m_animator.getBinding().rootBone;
}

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
        c->playRandomAnimation(animation, kRandomVariants);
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
    c->enableBody();
    // The vault's mark (the flag startHurdle raises).
    c->m_isAiming = false;
    Play(c, Character::kAnimIdle, 1.0f, kBlendMs);
}

// The climb's state is the character's: the stage is the climb kind, the stage-changed flag says
// a part waits to be played, the vertical follow is the height mode, its base the climb height
// and its offset (the lift accumulated) the height the character rises by at the top.
void ActorStartClimb::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->disableCollisions(false);
    if (!c->m_climbStageChanged) return;
    const int32_t stage = c->m_climbStage;
    if (stage >= 1 && stage <= 10) {
        const ClimbPart& part = kClimbParts[stage - 1];
        VerticalFollow& follow = c->m_vertical;
        if (part.height == ClimbHeight::Rise) {
            c->m_verticalFollow = true;
            quarra::ISceneNode* root = RootNode(c);
            follow.base = root ? root->getPosition().Z : 0.0f;
        } else if (part.height == ClimbHeight::Lift) {
            c->m_verticalFollow = true;
            follow.base = 0.0f;
            follow.offset = 0.0f;
            follow.tween.value = follow.tween.from;
            follow.tween.progress = 0.0f;
            follow.tween.duration = kLiftMs;
            follow.started = true;
        }
        c->remapAnimation(Anim::Climb, part.clip);
    }
    Play(c, Anim::Climb, 1.0f, 0);
    c->setAnimEndAction(Anim::Climb, false);
    c->m_climbStageChanged = false;
}

void ActorExitClimb::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    c->enableBody();
    // The climb flag down (for the player the camera follows the character again).
    c->setShooting(false);
    VerticalFollow& follow = c->m_vertical;
    quarra::ISceneNode* root = RootNode(c);
    quarra::vector3d along;
    if (root) {
        quarra::matrix4 turn;
        c->GetRotation().getMatrix(turn);
        along = turn.rotateVect(root->getPosition());
    }
    const quarra::vector3d at = c->GetPosition();
    c->SetPosition(quarra::vector3d(at.X + along.X, at.Y + along.Y, at.Z + follow.offset));
    if (root) root->setPosition(quarra::vector3d(0.0f, 0.0f, follow.base));
    Play(c, Character::kAnimIdle, 1.0f, kExitBlendMs);
    c->m_verticalFollow = false;
    follow.base = 0.0f;
    follow.offset = 0.0f;
    follow.started = false;
}

void RegisterActorAnimationCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorSetAnim>(creators);
    RegisterScriptCommand<ActorSetAnim2>(creators);
    RegisterScriptCommand<ActorSetMood>(creators);
    RegisterScriptCommand<ActorWaitAndSet>(creators);
    RegisterScriptCommand<ActorWaitCurrentAnimAndSet>(creators);
    RegisterScriptCommand<ActorStartHurdle>(creators);
    RegisterScriptCommand<ActorUpdateHurdle>(creators);
    RegisterScriptCommand<ActorStartClimb>(creators);
    RegisterScriptCommand<ActorExitClimb>(creators);
}
