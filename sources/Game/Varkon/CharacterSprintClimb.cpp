// The sprint's start and stamina, the climb and hurdle starts the contact listener asks for when
// a character runs against an obstacle, and the reaction to being bumped by another character.
#include "Game/Varkon/Character.h"

#include "Core/GameQueries.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Core/Application.h"

#include <algorithm>

using quarra::vector3d;

namespace {

// Starts sprints and works out their stamina from device time, decides whether an obstacle may be
// climbed and sets the climb up, and turns a bump into a stagger or a fall. Stamina is not counted
// down here: the stored value is combined with the time since the start or the stop whenever it is
// asked for. canClimb only gives permission, while startHurdle and startClimb change the state.
// All times are unsigned milliseconds.
constexpr uint32_t kSprintRestMs = 500;
constexpr uint32_t kClimbWindowMs = 500;
constexpr uint32_t kClimbRetryMs = 250;

uint32_t Now() {
    return Application::GetDeviceTimeMs();
}

} // namespace

void Character::setSprinting(bool flag) {
    // Turning the sprint off always works; turning it on is ignored while the character is
    // exhausted, aiming or shooting.
    m_isSprinting = flag && !m_sprintExhausted && !m_isAiming && !m_isShooting;
}

bool Character::startSprint() {
    const uint32_t now = Now();
    if (now < m_sprintStop + kSprintRestMs) return false;
    if (!(m_stateFlags & kStateMoving) || m_isSprinting || m_sprintExhausted) return false;
    if (m_animator.isPlaying(Anim::Melee) && !m_animator.hasFinished(true)) return false;
    // The rest since the last stop is credited before the stop time and recovery are overwritten
    // below. With 0.25 stored, a recovery of 2500 and a pause of 1250 ms, 0.5 is added and the
    // sprint starts at 0.75. A recovery of 0 counts as fully rested.
    const float rested = m_sprintRecovery ? float(now - m_sprintStop) / float(m_sprintRecovery) : 1.0f;
    m_sprintStamina = std::min(1.0f, m_sprintStamina + rested);
    // A skill factor of 1.5 gives 7500 ms for a full stamina of 1.
    m_sprintDuration = uint32_t(m_sprintSkillFactor * 5000.0f);
    m_sprintStop = 0;
    m_sprintRecovery = 2500;
    m_sprintStart = now;
    m_isSprinting = !m_isAiming && !m_isShooting;
    stopAction();
    m_sprintBlocked = true;
    return true;
}

float Character::getSprintStamina() const {
    const uint32_t now = Now();
    if (m_isSprinting) {
        // 2000 ms into a duration of 5000 uses 0.4, so a sprint begun at 0.9 has 0.5 left. A
        // duration of 0 counts as all used and avoids the division.
        const float used = m_sprintDuration ? float(now - m_sprintStart) / float(m_sprintDuration) : 1.0f;
        return std::max(0.0f, m_sprintStamina - used);
    }
    if (m_sprintExhausted) return 0.0f;
    const float rested = m_sprintRecovery ? float(now - m_sprintStop) / float(m_sprintRecovery) : 1.0f;
    return std::min(1.0f, rested + m_sprintStamina);
}

bool Character::canClimb(float height) {
    const bool able = m_isSprinting || height <= 50.0f;
    if (IsPlayer(this)) {
        if (!able) return false;
    } else {
        const uint32_t now = Now();
        // A character other than the player that is not able gets through only late in a window.
        // Stamped and refused at 1000, it is refused again at 1100; at 1300 it passes if it runs
        // forward; at 1501 a new window opens and it is refused once more.
        if (now - m_climbCheckTime > kClimbWindowMs) {
            m_climbCheckTime = now;
            if (!able) return false;
        } else if (!able && now - m_climbCheckTime < kClimbRetryMs) {
            return false;
        }
        if (!able && !(m_stateFlags & kStateRunForward)) return false;
    }
    if (m_isAiming || m_isShooting || m_airborne) return false;
    return (m_stateFlags & kStateMoving) != 0;
}

bool Character::startHurdle(const vector3d& normal) {
    m_outOfRange = false;
    setHeadingFromDirection(vector3d(-normal.X, -normal.Y, -normal.Z));
    m_isAiming = true;
    m_isSprinting = false;
    return true;
}

bool Character::startClimb(float height, const vector3d& normal) {
    int32_t stage = 0;
    float k = 0.0f;
    // The bounds belong to the lower stage: 150 gives stage 5 and 50 gives stage 2. Under water
    // any height gives stage 8.
    if (height > 150.0f || isUnderWater()) {
        stage = 8;
        k = 300.0f;
    } else if (height > 50.0f) {
        stage = 5;
        k = 100.0f;
    } else if (height >= 30.0f) {
        stage = 2;
        k = 50.0f;
    }
    if (stage != 0) {
        m_climbStage = stage;
        Tween& t = m_vertical.tween;
        t.from = 0.0f;
        // The tween covers what the stage's own 300, 100 or 50 leaves over: a height of 120 ends
        // at 20, one of 40 at -10.
        t.to = height - k;
        t.value = 0.0f;
        t.progress = 0.0f;
        t.mode = 1;
        t.direction = 1;
        t.duration = 5000.0f;
    } else if (m_climbStage == 0) {
        // Below 30 there is nothing to climb. If a climb is already under way, its stage and tween
        // are kept and only the steps below run.
        return false;
    }
    m_outOfRange = false;
    setHeadingFromDirection(vector3d(-normal.X, -normal.Y, -normal.Z));
    setShooting(true);
    m_climbStageChanged = true;
    return true;
}

void Character::onBumpedBy(Character* other, const vector3d& contact) {
    if (!other || !IsGameplayInteractive()) return;
    // m_lightBody is set by a plain bump further down, so a character that is still reacting does
    // not react again.
    if (other->m_animator.isPlaying(Anim::Melee) || m_lightBody || (m_wantFlags & kWantAttack)) return;
    m_provoker = other;
    const bool sprinting = other->m_isSprinting;
    // A sprinter's bump counts as 3 at once, where plain bumps need three from zero.
    m_provocationCount = sprinting ? 3 : m_provocationCount + 1;
    // Behind, left, front, right: a later side wins only when it is larger.
    const vector3d d = contact - GetPosition();
    const vector3d facing = GetNegYAxis();
    const vector3d side = GetNegXAxis();
    const float along = facing.dotProduct(d), across = side.dotProduct(d);
    // With along -0.2 and across 0.5 the measures are 0.2, -0.5, -0.2 and 0.5, so the right side
    // is chosen. The tables below are indexed by the same order.
    const float measures[4] = {-along, -across, along, across};
    int32_t chosen = 0;
    for (int32_t i = 1; i < 4; ++i)
        if (measures[i] > measures[chosen]) chosen = i;
    if (!sprinting) {
        static const int32_t kBumped[4] = {Anim::BumpedBack, Anim::BumpedLeft, Anim::BumpedFront, Anim::BumpedRight};
        remapAnimation(Anim::Bumped, kBumped[chosen]);
        // Only the ordinary mass that setupMaterials gives is lowered; the player's 0.0001 stays.
        if (m_mass == 5e-5f) setMass(1e-6f);
        m_lightBody = true;
    } else {
        static const int32_t kKnock[4] = {3, 7, 2, 5};
        static const int32_t kFall[4][3] = {{Anim::CarHitBack02, Anim::CarHitBackIdle02, Anim::CarHitBackGetUp02},
                                            {Anim::CarHitLeft, Anim::CarHitLeftIdle, Anim::CarHitLeftGetUp},
                                            {Anim::CarHitFront, Anim::CarHitFrontIdle, Anim::CarHitFrontGetUp},
                                            {Anim::CarHitRight, Anim::CarHitRightIdle, Anim::CarHitRightGetUp}};
        m_knockDirection = kKnock[chosen];
        // Fall, lying and getting up come from one row, so that all three fit the same direction.
        remapAnimation(Anim::FallDown, kFall[chosen][0]);
        remapAnimation(Anim::DownIdle, kFall[chosen][1]);
        remapAnimation(Anim::DownToIdle, kFall[chosen][2]);
        m_isFallingDown = true;
    }
    other->PlaySound(17, 0, 0);
}
