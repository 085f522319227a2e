// The player's frame on top of the character's: the rage, the control lock, the achievement
// timers and the walked distance, the HUD, the automatic lock-on, cover and the water splash;
// the stick with its cancel of an automatic walk, and the small lock, busted and reset moves.
#include "Game/Varkon/Player.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Achievements/Achievements.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudControls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "quarra/debugger/Tweakable.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

// Compared with the cosine between the walk's direction and the stick's: at 0 a push of 90 degrees
// or more away from the destination counts as pushing back.
float gAutoDestinationCancelDot = 0.0f;
// Milliseconds the push must last before setMoveInput gives up the automatic walk's request.
int32_t gAutoDestinationCancelTimer = 500;

// While true, the stick stays held even when seated or in cover.
bool Player::s_scriptedCamera = false;
bool Player::s_coverTutorialDone = false;
bool Player::s_getUpTutorialShown = false;

namespace {

// The page works on the addresses of the variables themselves, so they must outlive it; all three
// are static.
class GlobalsTweakPage : public quarra::Tweakable {
public:
    GlobalsTweakPage() : Tweakable("Globals") {
        AddFloat("gAutoDestinationCancelDot", &gAutoDestinationCancelDot);
        SetRangeAndDesc("gAutoDestinationCancelDot", "[-1,1]", "");
        AddInt("gAutoDestinationCancelTimer", &gAutoDestinationCancelTimer);
        SetRangeAndDesc("gAutoDestinationCancelTimer", "[0,1000]", "");
        AddInt("NPCCurrentTargetThreatFactor", &Character::s_npcCurrentTargetThreatFactor);
    }
};

quarra::Tweakable* CreateGlobalsTweakPage(void*) {
    return new GlobalsTweakPage();
}

// The variable exists for its initialiser, which registers the page during static initialisation
// without a call from elsewhere.
const bool g_globalsPageRegistered = TweakRegistry::Register("Globals", &CreateGlobalsTweakPage);

// The camera looks through a cinematic scene's camera.
constexpr int32_t kCinematicCameraKind = 6;
constexpr int32_t kRageFov = 75;
constexpr int32_t kNormalFov = 50;
constexpr int32_t kRageExitMs = 1000;
constexpr float kRageRootMotion = 1.4f;
constexpr int32_t kAchievementTimerMs = 60000;
// Steps of 300 units or more between frames are teleports, not walking.
constexpr float kWalkStepLimit = 300.0f;
// The margin applies on both sides of the surface. With water at height 10 the splash plays at 9
// or below and is armed again above 11, so bobbing in between does not repeat it.
constexpr float kSplashMargin = 1.0f;
constexpr float kPickupReach = 300.0f;
constexpr uint32_t kCoverReturnMs = 300;

// The one-shot tutorials: the selected power or the current weapon's kind, the text pair, and
// the slot of m_tutorialShown that remembers it.
struct Tutorial {
    bool power;
    int32_t value;
    int32_t title, text;
};
// The order is both the priority and the link to m_tutorialShown: moving a row changes which flag
// remembers it, and a new row needs a new slot there and a higher loop limit in updateHud.
constexpr Tutorial kTutorials[6] = {
    {true, 2, 12614, 12615}, {true, 3, 12617, 12618}, {true, 1, 12620, 12621},
    {false, 27, 12623, 12624}, {false, 7, 12608, 12609}, {false, 18, 12611, 12612},
};

bool cinematicCameraActive() {
    return CameraManager::GetInstance()->GetActiveKind() == kCinematicCameraKind;
}

// An animation that has reached its end but is still set on the animator does not count.
bool playsUnfinished(const CharacterAnimator& animator, int32_t logical) {
    return animator.isPlayingOn(logical, true) && !animator.hasFinished(true);
}

} // namespace

// --- the frame -------------------------------------------------------------------------------

void Player::Update(int32_t dt) {
    kzf::ProfileScope scope("player::update");
    // A player that is not the current one gets its animation advanced and nothing else: no rage,
    // HUD, lock-on or cover.
    if (GetCurrent() != this) {
        m_animator.animate(dt);
        return;
    }
    updateRage(dt);

    // Seated, in cover or under the scripts' inputs the stick floats; on foot it is held.
    CControlManager* controls = CControlManager::GetInstance();
    // m_inCover is still the previous frame's value here, as the cover poll runs further down.
    const bool floating = !cinematicCameraActive() && !s_scriptedCamera && (isSeated() || m_inCover || m_inInputs);
    if (floating) {
        if (controls->stickLocked) controls->stickLocked = false;
    } else {
        if (!controls->stickLocked) controls->stickLocked = true;
        // updateRage may have set this block a moment ago. It survives just while the stick
        // floats, where it keeps the stopSprint check below from ending the rage's sprint.
        m_sprintBlocked = false;
    }

    Character::Update(dt);

    Achievements* achievements = Achievements::GetInstance();
    if (((m_stateFlags >> 12) & 3u) != 2u || isAimingWeapon())
        // Reaching the top wanted level is a mark (statistic 48 set to the level), not a count:
        // the frame sets it every frame the level holds.
        if (WantedLevelManager::GetInstance()->level == WantedLevelManager::kMaxLevel)
            achievements->SetStat48(WantedLevelManager::kMaxLevel);

    if (isInCoverStance()) {
        m_coverTimeMs += dt;
        if (m_coverTimeMs > kAchievementTimerMs) {
            // The cover timer drops what exceeds the minute, while the sprint timer below keeps
            // it: at 60010 ms the first goes to 0, the second to 10.
            m_coverTimeMs = 0;
            achievements->AddPlayerTimeA(1);
        }
    }
    if (m_isSprinting) {
        // The application's frame time; a frame that has none (the first, a test's) the elapsed.
        const Application* app = Application::GetInstance();
        // The conditional covers the whole right side: the application's frame time if above zero,
        // otherwise dt.
        m_sprintTimeMs += app && app->GetFrameTime() > 0 ? app->GetFrameTime() : dt;
        if (m_sprintTimeMs > kAchievementTimerMs) {
            m_sprintTimeMs -= kAchievementTimerMs;
            achievements->AddPlayerTimeB(1);
        }
    }

    const vector3d at = GetPosition();
    if (isOnFoot()) {
        const float d = at.getDistanceFrom(m_lastPosition);
        if (d > 0.0f && d < kWalkStepLimit) addTravelDistance(d, 0);
    }
    // Stored in every frame, on foot or not, so that the first step after a ride is measured from
    // where the ride ended and not from where it began.
    m_lastPosition = at;

    if (IsGameplayInteractive()) updateHud();

    if (isAimingGrenade() && isUnderWater()) endGrenadeAim();

    const bool busy = (m_stateFlags & (kStateDying | kStateBlocked)) || (m_stateFlags2 & kState2KeepSecondaryInput);
    // While the player is dying, blocked, under water or between control modes, the lock is left
    // as it is, neither searched for nor released.
    if (!busy && !isUnderWater() && !controls->IsSwitching()) updateLockTarget();

    if (!m_pollForCover || isSeated()) {
        // As a cover search that finds nothing.
        if (m_inCover && m_coverFixture)
            if (auto* record = static_cast<BodyUserRecord*>(m_coverFixture->GetBody()->userData);
                record && record->coverCharacter == this)
                record->coverCharacter = nullptr;
        // The fixture's record is released above while m_coverFixture still points to it, and only
        // if it names this player, so another character's claim on the same cover stays. Clearing
        // the pointer first would leave the claim behind.
        m_inCover = false;
        m_coverResetReference = true;
        m_coverCircular = false;
        m_coverSideFlipped = false;
        m_coverFixture = nullptr;
        m_coverSettleCount = 4;
        m_coverEdgeIndex = -1;
        m_coverSideThreshold = 0.0f;
        m_coverRefresh = false;
    } else {
        pollForCover();
    }

    // Once the stick floats a sprint ends, unless the rage has blocked that.
    if (!controls->stickLocked && !m_sprintBlocked && m_isSprinting) stopSprint();

    // Runs after the cover poll, so it judges the cover found in this frame.
    updateState();
    checkRentalReturns();

    if (physicAttributes && sceneNode) {
        const float h = physicAttributes->GetWaterHeight(at);
        const float z = sceneNode->getAbsolutePosition().Z;
        if (!m_waterSplashPlayed && z <= h - kSplashMargin) {
            kzf::ProfileScope sound("SOUND 3D");
            const float where[3] = {at.X, at.Y, at.Z};
            SoundManager::GetInstance()->playEx(nullptr, "env_swim_sprint", where, false, 0.0f);
            m_waterSplashPlayed = true;
        } else if (m_waterSplashPlayed && z > h + kSplashMargin) {
            m_waterSplashPlayed = false;
        }
    }
}

void Player::updateRage(int32_t dt) {
    CameraManager* camera = CameraManager::GetInstance();
    if (m_rageTimeMs > 0) {
        camera->IncreaseFov(float(dt), float(kRageFov), 1.0f);
        // Renewed in each moving frame of the rage, but not over a melee animation that is still
        // running.
        if (!playsUnfinished(m_animator, Anim::Melee) && (m_stateFlags & kStateMoving)) {
            setSprinting(true);
            m_sprintBlocked = true;
        }
        m_rageTimeMs -= dt;
        // The flag makes the HUD leave the effect once, in the last second, while the rage itself
        // runs on to zero.
        if (m_rageTimeMs <= kRageExitMs && !m_rageExitShown) {
            m_rageExitShown = true;
            CHudManager::GetInstance()->LeaveBloodlust();
        }
        // Clamping to 0 sends the next frame down the normal path. With 10 ms left and a dt of 16
        // the time falls to -6, becomes 0, and the scale set below is already 1.0 in this frame.
        if (m_rageTimeMs <= 0) {
            m_rageTimeMs = 0;
            stopSprint();
        }
        m_animator.m_rootMotionScale = m_rageTimeMs > 0 ? kRageRootMotion : 1.0f;
        return;
    }
    m_animator.m_rootMotionScale = 1.0f;
    // The view is narrowed back unless the player is both seated and flagged as wanting to drive.
    if ((m_stateFlags & (kStateSeated | kStateWantToDrive)) != (kStateSeated | kStateWantToDrive))
        camera->DecreaseFov(float(dt), float(kNormalFov), 1.0f);
}

// --- lock-on ---------------------------------------------------------------------------------

void Player::updateLockTarget() {
    kzf::ProfileScope scope("updateLockTarget");
    const bool fireHeld = HudControls::GetInstance()->fireTouchHeld;
    const bool meleeOver = !playsUnfinished(m_animator, Anim::Melee);

    // There are two ways into a search. Without a manual lock, a weapon in use or fire held while
    // seated or in cover starts one; an automatic lock keeps searching between melee attacks, so
    // it can pass to a better target.
    const bool search = (!m_manualLock && (m_weaponUseTime != 0 || ((isSeated() || m_inCover) && fireHeld))) ||
                        (m_autoLock && !m_meleeActive && meleeOver);
    if (search) {
        // The best candidate is kept even if it is not locked; the lock also needs it in view and
        // in line of sight.
        m_secondaryTarget = findBestTarget();
        if (m_secondaryTarget && m_secondaryTarget->IsInFrustum() && canSee(m_secondaryTarget))
            setLockTarget(m_secondaryTarget, false);
    }

    if (isTargetLocked()) {
        const Weapon* weapon = getCurrentWeapon();
        const bool melee = weapon && weapon->IsMelee();
        const bool gone = !m_target || !m_target->IsActive() || m_target->IsDestroyed();
        const bool lost = m_autoLock && ((!m_target->IsInFrustum() && !isAimingGrenade()) ||
                                         (melee && !inAttackRange(m_target)));
        // A manual lock ends here just when its target is inactive or destroyed. An automatic one
        // also ends when the target leaves the view, except during a grenade aim, or gets out of
        // reach of a melee weapon.
        if (gone || lost) {
            releaseLock();
            // With fire still held the weapon stays in use after the target is lost; otherwise the
            // action stops.
            if (fireHeld)
                noteWeaponUse();
            else
                Character::stopAction();
            return;
        }
        if (m_weaponUseTime == 0 && !inAttackRange(m_target) && !melee && !isInCoverStance() &&
            !m_animator.isPlayingOn(Anim::TakeCover, true) && !m_isSprinting) {
            raiseWeapon();
            noteWeaponUse();
        }
        return;
    }

    // Without a lock, held fire keeps renewing the use time. After release the weapon counts as in
    // use until it has been idle long enough.
    if (m_weaponUseTime != 0) {
        if (fireHeld) {
            noteWeaponUse();
        } else if (weaponIdleLongEnough()) {
            m_weaponUseTime = 0;
            if (canShootFromSeat()) lowerWeapon(0);
        }
    }
}

void Player::setLockTarget(LevelObject* object, bool manual) {
    m_target = object;
    if (manual) {
        if (object) object->SetProperty(45, 1);
        m_manualLock = true;
        // A manual lock replaces the automatic one, which stops updateLockTarget from searching on
        // its behalf. The automatic branch leaves m_manualLock untouched.
        m_autoLock = false;
    } else {
        m_autoLock = true;
    }
    if (Lock* lock = Lock::GetInstance()) lock->SetTarget(object, manual);
}

// --- cover -----------------------------------------------------------------------------------

void Player::updateState() {
    // What follows concerns a player who has left the stance, for instance to shoot, but still
    // belongs to a cover.
    if (!m_inCover || isInCoverStance()) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    const bool clipEmpty = GetValue(CharacterValue::WeaponEmpty) != 0;
    // The difference is unsigned, so it stays right when the device clock wraps round.
    const bool settled = !m_aimRequested && now - m_fireHoldTime >= kCoverReturnMs && !isAimingWeapon() &&
                         !CControlManager::GetInstance()->IsSwitching() && !cinematicCameraActive();
    // An empty clip sends the player back at once, even out of aiming; otherwise 300 ms must have
    // passed since the fire hold, with no aim, control switch or cinematic.
    if (!clipEmpty && !settled) return;
    if (isAimingWeapon()) {
        // The point is taken one camera direction ahead of the player, before the controls leave
        // the aiming mode.
        m_shotTarget = GetPosition() + CameraManager::GetInstance()->GetDirection();
        CControlManager::GetInstance()->SwitchToDefault(false);
    }
    m_wantFlags |= kWantCover;
}

void Player::pollForCover() {
    Character::pollForCover();
    if (s_coverTutorialDone) return;
    if (!(StoryManager::GetInstance()->tutorialsEnabled & 1u) || !m_coverFixture) return;
    const auto* record = static_cast<const BodyUserRecord*>(m_coverFixture->GetBody()->userData);
    const LevelObject* owner = record ? record->owner : nullptr;
    // A vehicle used as cover does not complete the step. A fixture without a record or owner
    // does.
    if (owner && IsOfType(owner->GetTypeRecord(), &Vehicle::kTypeRecord)) return;
    s_coverTutorialDone = true;
}

void Player::releaseCover() {
    // A request to take cover and a cover already held are undone separately, as either can exist
    // without the other.
    if (m_wantFlags & kWantTakeCover) {
        m_wantFlags &= ~uint32_t(kWantTakeCover);
        clearMovement();
    }
    if (m_inCover && !isInCoverStance()) leaveCover(true);
    // Tested afresh after leaveCover, so the request to return is dropped only if the player still
    // holds a cover or its stance.
    if (m_inCover || isInCoverStance()) {
        m_wantFlags &= ~uint32_t(kWantCover);
        clearMovement();
    }
}

// --- the stick -------------------------------------------------------------------------------

void Player::setMoveInput(float x, float y) {
    if (CControlManager::GetInstance()->IsLocked()) return;
    if (isAimingWeapon()) {
        // Aiming passes a zero stick on, so the character gets no movement while the stick input
        // is ignored.
        Character::setMoveInput(0.0f, 0.0f);
        return;
    }
    if (y == 0.0f) m_stateFlags &= ~uint32_t(kStateMoving);
    m_moveInputX = x;
    m_moveInputFull = y >= 1.0f;

    if (m_hasDestination) {
        // A centred stick must not disturb an automatic walk, so the zero is not passed on.
        // cancelVehicleRequest clears m_hasDestination before it sends its own zero, which
        // therefore does get through.
        if (y == 0.0f) return;
        vector3d d = m_steerPoint - GetPosition();
        const float reach = d.getLength();
        const CameraManager* camera = CameraManager::GetInstance();
        vector3d c = camera->GetDirection();
        // At the destination there is no way to push against: no test this frame.
        if (reach > 0.0f && std::isfinite(reach)) {
            d *= 1.0f / reach;
            const float cs = std::cos(x), sn = std::sin(x);
            // Turns the camera's direction about Z by the stick angle x, in radians. Looking along
            // (1,0,0) at the destination, x = 0 gives a dot product of 1 and walks on; a quarter
            // turn gives (0,1,0), a dot product of about 0, the edge of a push back.
            c = vector3d(c.X * cs - c.Y * sn, c.X * sn + c.Y * cs, c.Z);
            if (d.dotProduct(c) <= gAutoDestinationCancelDot) {
                const uint32_t now = Application::GetDeviceTimeMs();
                // Zero stands for "not pushing", so the start time is set once per push and the
                // resets below must write 0.
                if (m_pushBackStartMs == 0) m_pushBackStartMs = now;
                // The clamp keeps a negative tweak value from becoming a huge unsigned delay.
                if (now - m_pushBackStartMs >= uint32_t(std::max(gAutoDestinationCancelTimer, 0))) {
                    if (m_wantFlags & kWantTakeCover) releaseCover();
                    // With an entry pending, requestVehicleEntry withdraws it and clears the flag,
                    // so a second pass then finds nothing to do. On foot the withdrawal calls
                    // setMoveInput again with zeros; the real stick values still follow at the end
                    // of this call.
                    for (int pass = 0; pass < 2; ++pass)
                        if ((m_wantFlags & kWantEnterVehicle) && !(m_stateFlags & kStateBlocked) &&
                            !(m_stateFlags2 & kState2KeepSecondaryInput))
                            requestVehicleEntry(false, nullptr, true);
                    m_pushBackStartMs = 0;
                }
            } else {
                m_pushBackStartMs = 0;
            }
        }
    } else {
        m_pushBackStartMs = 0;
    }

    // The input fields above are updated for a dead player too, but the character is not moved.
    if (IsDead()) return;
    Character::setMoveInput(x, y);
}

bool Player::isAimingWeapon() const {
    // The aiming mode belongs to the controls, not to a character, so without this test every
    // other player would seem to aim along with the user's.
    if (!IsPlayer(this)) return false;
    return CControlManager::GetInstance()->InAimingMode();
}

// --- busted and reset ------------------------------------------------------------------------

void Player::setBusted(bool flag) {
    if (m_cannotBeBusted) {
        m_isBusted = false;
        return;
    }
    // The lock goes before the flag is set; clearing the flag does not bring it back.
    if (flag) releaseLock();
    m_isBusted = flag;
}

void Player::Reset() {
    m_moveInputFull = false;
    m_lastFireTime = 0;
    setShooting(false);
    m_isAiming = false;
    // Character::Reset resets the vehicle too.
    if (!isInCoverStance())
        Character::Reset();
    else if (m_currentVehicle)
        m_currentVehicle->Reset();
    // Stops the body in both branches, so no speed or spin carries over the reset.
    if (m_body) {
        m_body->linearVelocity = ph::Vec2{0.0f, 0.0f};
        m_body->angularVelocity = 0.0f;
    }
    m_pickupObject = nullptr;
    returnToStance();
}

// --- the HUD ---------------------------------------------------------------------------------

void Player::updateHud() {
    kzf::ProfileScope scope("player::updatehud");
    HudControls* hud = HudControls::GetInstance();
    const uint32_t now = Application::GetDeviceTimeMs();
    InGameTextLayout* texts = InGameTextLayout::GetInstance();

    // 1. Get-up.
    const bool down = (m_isLyingDown || m_isFallingDown) && !m_isGettingUp && m_fallState == 0;
    if (down && !hud->getUpShown && !s_getUpTutorialShown) {
        s_getUpTutorialShown = true;
        texts->ShowTutorial(12602, 12603, 0);
    }
    // Written after the test above, which needs the previous frame's value to see the moment the
    // player goes down.
    hud->getUpShown = down;

    // 2. One tutorial a frame, each once.
    const Weapon* weapon = getCurrentWeapon();
    for (int32_t k = 0; k < 6; ++k) {
        const Tutorial& t = kTutorials[k];
        const bool applies = t.power ? m_currentPower == t.value : weapon && weapon->GetWeaponId() == t.value;
        // A tutorial already shown does not end the search. If slots 0 and 3 both apply and are
        // new, this frame shows slot 0 and the next slot 3.
        if (!applies || m_tutorialShown[k]) continue;
        m_tutorialShown[k] = true;
        texts->ShowTutorial(t.title, t.text, 0);
        break;
    }

    // 3. The action button.
    if (m_isLyingDown || m_isFallingDown || isInCoverStance() || m_rageTimeMs > 0)
        hud->HideActionButton(false, now);
    else
        hud->UpdateActionButton(now);

    // 4. The context prompt.
    const vector3d at = GetPosition();
    // A missing object counts as distance 0, so callers test the pointer first.
    auto distanceTo = [&at](const LevelObject* o) { return o ? at.getDistanceFrom(o->GetPosition()) : 0.0f; };
    // The vehicle wins if there is no marker or it is strictly nearer; at equal distance the
    // marker comes first. A pending entry keeps the vehicle prompt, whose request can then be
    // withdrawn.
    if ((m_candidateVehicle && (!m_markerObject || distanceTo(m_candidateVehicle) < distanceTo(m_markerObject))) ||
        (m_wantFlags & kWantEnterVehicle)) {
        hud->prompt = HudControls::kPromptVehicle;
    } else if (m_markerObject && distanceTo(m_markerObject) <= m_markerObject->GetBoundingBox().getExtent().getLength() * 0.5f) {
        hud->prompt = HudControls::kPromptMarker;
    } else {
        // A marker out of reach is forgotten, not just hidden, and has to be set again to return.
        // The same goes for the pickup below once it is inactive or more than 300 units away.
        if (m_markerObject) m_markerObject = nullptr;
        if (m_markerTextId != 0) {
            hud->prompt = HudControls::kPromptMarkerText;
            hud->promptText = m_markerTextId;
        } else if (m_pickupObject && m_pickupObject->IsActive() && distanceTo(m_pickupObject) <= kPickupReach) {
            hud->prompt = HudControls::kPromptPickup;
        } else {
            m_pickupObject = nullptr;
            hud->prompt = HudControls::kPromptDefault;
        }
    }

    // 5. The cover button.
    const bool aiming = isAimingWeapon();
    // In cover the button offers to leave in both branches; the condition decides between hidden
    // and take for a player outside it.
    if (isUnderWater() || aiming || m_isShooting || !holdsFreeCover())
        hud->coverButton = m_inCover ? HudControls::kCoverLeave : HudControls::kCoverHidden;
    else
        hud->coverButton = m_inCover ? HudControls::kCoverLeave : HudControls::kCoverTake;

    // 6. The vehicle controls or the foot layout.
    if (isSeated()) {
        Vehicle* vehicle = m_currentVehicle;
        hud->footLayout = false;
        hud->driverControls = m_seat == 0;
        const int32_t kind = vehicle->GetKind();
        const bool road = kind == 4 || kind == 5 || vehicle->metaTypeIndex == 5;
        hud->boostEnabled = road && m_seat == 0 && m_nitroCharges > 0;
        const Character* driver = AsCharacter(vehicle->getOccupant(0));
        // Just a passenger whose driver is scripted loses the exit button.
        hud->exitShown = m_seat == 0 || !driver || !driver->m_isScripted;
        hud->vehicleModeShown[0] = hud->vehicleModeShown[1] = hud->driverControls;
    } else {
        hud->footLayout = true;
        hud->driverControls = false;
        hud->boostEnabled = false;
        hud->exitShown = false;
        hud->vehicleModeShown[0] = hud->vehicleModeShown[1] = false;
    }

    // 7. The fire and weapon-switch buttons.
    takeSeatWeapon();
    // Asked after takeSeatWeapon, so that a weapon taken for the seat already counts.
    if (hasUsableWeapon()) {
        const Weapon* current = getCurrentWeapon();
        hud->fireShown = current != nullptr;
        hud->reloadShown = current && !current->IsMelee() && !current->IsClipFull();
    } else {
        m_scriptControl = false;
        hud->fireShown = false;
        hud->reloadShown = false;
    }
    // Hidden for a driver who cannot shoot from the seat; passengers and players on foot keep it.
    hud->weaponSwitchShown = !isSeated() || m_seat != 0 || canShootFromSeat();

    // 8. Aiming hides the rest.
    if (aiming) {
        // Has to stay last, as it overrides what steps 6 and 7 have just set.
        hud->fireShown = hud->weaponSwitchShown = hud->reloadShown = hud->footLayout = false;
        hud->vehicleModeShown[0] = hud->vehicleModeShown[1] = false;
    }
}
