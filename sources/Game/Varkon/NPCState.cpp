// The NPC's decision step, once a frame while it lives: it moves nothing itself, it reads the
// player, its leader and target, the wanted level, the factions, its guard zone and the vehicles
// around, and writes the want flags, targets and orders that the locomotion, driving, cover and
// shooting code then carry out. The steps run in a fixed order; each one sees what the ones
// before it wrote this frame.
#include "Game/Varkon/NPC.h"

#include "Core/Application.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/NPCRules.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Transformation.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace quarra;
namespace V = CharacterValue;

bool NPC::s_coverFromTarget = false;

namespace {

// The plain distances are squared where they are used, since DistSq gives squared lengths: 1000 is
// compared as 1,000,000.
constexpr float kCloseToPlayer = 1000.0f;
constexpr float kRecruitRange = 1200.0f;
constexpr uint32_t kAlertExpiryMs = 15000;
constexpr uint32_t kPoliceGiveUpMs = 30000;
constexpr uint32_t kVehicleSearchMs = 250;
constexpr float kVehicleSearchRange = 3000.0f;
// Already a square, so it is compared with DistSq as it stands; it corresponds to about 949 units.
constexpr int64_t kNearHijackLimitSq = 900000;
constexpr int32_t kJetpackKind = 41;
constexpr int32_t kBoatKind = 6;
constexpr int32_t kStrandedValue = 168;
// claimDriverSeat sets this bit on the driver, and the driver's own handleVehicle clears it once
// the claim has been met.
constexpr uint32_t kSeatClaim = Character::kState2Property79;
constexpr uint32_t kBusyFlag2 = 0x1;

float DistSq(const vector3d& a, const vector3d& b) {
    return (a - b).getLengthSQ();
}

} // namespace

bool NPC::cond(int32_t id) const {
    return GetValue(id) != 0;
}

void NPC::setWant(uint32_t bit, bool on) {
    if (on)
        m_wantFlags |= bit;
    else
        m_wantFlags &= ~bit;
}

void NPC::setState(uint32_t bit, bool on) {
    if (on)
        m_stateFlags |= bit;
    else
        m_stateFlags &= ~bit;
}

// A null vehicle changes nothing. With closeDoor false, an order to close the door given earlier
// stays in force.
void NPC::goToVehicle(bool closeDoor, Vehicle* vehicle) {
    if (!vehicle) return;
    m_targetVehicle = vehicle;
    m_wantFlags |= kWantEnterVehicle;
    if (closeDoor) m_stateFlags2 |= kState2WantToCloseVehicleDoor;
}

// The current target is kept as long as it is in the world, even if a better one has turned up.
// Otherwise findBestTarget decides; callers must allow for null.
LevelObject* NPC::selectTarget() {
    if (m_target && m_target->IsInWorld()) return m_target;
    return findBestTarget();
}

// Gives the nearest living vehicle with an enterable seat within 3000 units, leaving out the one
// the player uses, or null. The filter reads bestSq by reference and the second callback lowers
// it, so the search circle shrinks with each vehicle taken.
Vehicle* NPC::findNearbyVehicle(bool inSight) {
    const vector3d here = GetPosition();
    const Character* player = AsCharacter(GetPlayerObject());
    const Vehicle* playerVehicle = player ? player->m_currentVehicle : nullptr;
    Vehicle* best = nullptr;
    float bestSq = kVehicleSearchRange * kVehicleSearchRange;
    GameObjectManager::GetInstance()->ForEachInList(
        0,
        [&](LevelObject* object, int32_t&) {
            Vehicle* vehicle = AsVehicle(object);
            if (!vehicle || vehicle == playerVehicle || vehicle->GetHealth() < 1 || !vehicle->hasEnterableSeat())
                return false;
            return DistSq(vehicle->GetPosition(), here) < bestSq;
        },
        [&](LevelObject* object, int32_t) {
            Vehicle* vehicle = static_cast<Vehicle*>(object);
            // A hidden vehicle returns before bestSq is lowered; otherwise it would shut out a
            // visible one farther away.
            if (inSight && !canSee(vehicle)) return;
            best = vehicle;
            bestSq = DistSq(vehicle->GetPosition(), here);
        });
    return best;
}

// A driver that another character of this NPC's party wants to replace is told so.
void NPC::claimDriverSeat(Vehicle* vehicle) {
    Character* driver = vehicle ? vehicle->getOccupant(0) : nullptr;
    // Only a seated driver that still wants to drive is asked. Friendship between the two is not
    // tested here but in the driver's handleVehicle.
    if (!driver || driver == this || !driver->isSeated() || !(driver->m_stateFlags & kStateWantToDrive)) return;
    driver->m_stateFlags2 |= kSeatClaim;
    driver->m_seatClaimant = this;
}

// Holding the vehicle's door counts as much as sitting in it, so a hijacker at the door can
// already claim the driver's seat.
bool NPC::holdsSeatIn(Vehicle* vehicle) const {
    return vehicle && (holdsTargetVehicleDoor(vehicle) || vehicle->findSeat(this) >= 0);
}

void NPC::updateState() {
    Character::updateState();
    const uint32_t now = Application::GetDeviceTimeMs();
    Character* player = AsCharacter(GetPlayerObject());
    const vector3d here = GetPosition();
    // Without a player the distance is the largest float, so the tests that ask for a player
    // within some radius fail.
    const float playerSq = player ? DistSq(player->GetPosition(), here) : std::numeric_limits<float>::max();

    // 1. Player proximity and attack on sight.
    m_closeToTarget = player && playerSq <= kCloseToPlayer * kCloseToPlayer;
    // Only the want is set here; which target it applies to is settled later in the frame by
    // chooseTargetAndVehicle. The default detection radius is used, not the current one.
    if (m_attackPlayerOnSight && player && playerSq <= m_defaultGuardDetectionRadius * m_defaultGuardDetectionRadius)
        m_wantFlags |= kWantAttack;

    // 2. Following a leader.
    if (m_followTarget) followLeader();

    // 3. Run over: lying under the vehicle that hit it hurts.
    if (m_isLyingDown) {
        m_property102 = isUnderVehicle();
        if (m_property102) TakeDamage(0.0f, 9, m_hitByVehicle, -1);
    }

    // 4. to 10.
    updateHostility(now);
    policeResponse(now, player, playerSq);
    reactToPlayerFaction(player, playerSq);
    // By now the steps above have settled kWantAttack and may have named the player as target.
    // This step turns both into vehicle wants, handleVehicle acts on those and sets the driving
    // bits, and pursue needs these bits, so the order matters.
    chooseTargetAndVehicle(now);
    handleVehicle();
    pursue();
    if (m_inCover) coverCycle(now);
}

// On foot the NPC either keeps its distance to the leader or looks for a seat; while entering a
// vehicle it corrects or calls off that entry. Seated and no longer entering, it is left alone
// here.
void NPC::followLeader() {
    // Fright drops the wish to follow, but m_followTarget stays set.
    if (m_isScared) {
        m_stateFlags &= ~uint32_t(kStateWantToFollowTarget);
        return;
    }
    Character* leader = m_followTarget;
    const bool busy = cond(V::EnteringVehicle);
    const bool seated = isSeated();
    const bool leaderSeated = cond(V::FollowTargetSeated);
    if (!busy && !seated) {
        if (!leaderSeated) {
            const bool near = cond(V::FollowTargetNear);
            const bool close = cond(V::FollowTargetClose);
            const bool far = cond(V::FollowTargetFar);
            // Between near and close the NPC walks, unless the leader runs. With a running leader
            // that is neither close nor far, no branch applies and the present pace is kept.
            if (near && !close && !cond(V::FollowTargetRuns)) {
                setState(kStateRunForward, false);
            } else if (!far && close) {
                // Close to the leader, cover and vehicle plans are dropped, except for an NPC
                // attacking a target: it would otherwise lose its cover each frame.
                if (!((m_wantFlags & kWantAttack) && m_target)) {
                    setWant(kWantTakeCover, false);
                    m_targetVehicle = nullptr;
                    setWant(kWantEnterVehicle, false);
                    m_stateFlags2 &= ~uint32_t(kState2WantToCloseVehicleDoor);
                    setState(kStateRunForward, false);
                }
            } else if (far) {
                setWant(kWantTakeCover, false);
                setState(kStateRunForward, true);
            }
        } else {
            Vehicle* vehicle = leader->m_currentVehicle;
            // A leader without a vehicle gives -1 as well and is handled like one whose vehicle is
            // full.
            const int32_t free = vehicle ? vehicle->firstFreeSeat(nullptr) : -1;
            if (free < 0) {
                if (!m_previousVehicle) {
                    // No vehicle is named here; if none is set yet, handleVehicle searches for one
                    // later in the same frame.
                    m_wantFlags |= kWantEnterVehicle | kWantHijackVehicle;
                } else {
                    m_targetVehicle = m_previousVehicle;
                    // In its own previous vehicle the NPC will have to drive; in the leader's,
                    // below, it rides along and the wish is cleared.
                    setState(kStateWantToDrive, true);
                    setWant(kWantTakeCover, false);
                    goToVehicle(true, m_previousVehicle);
                }
            } else {
                m_targetVehicle = vehicle;
                setState(kStateWantToDrive, false);
                setWant(kWantTakeCover, false);
                goToVehicle(true, vehicle);
            }
        }
    } else if (busy) {
        // The leader is on foot: an entry not yet finished is called off, and an NPC that already
        // counts as seated is asked to get out.
        if (!leaderSeated) {
            if (!seated && (m_wantFlags & kWantEnterVehicle)) {
                setWant(kWantEnterVehicle, false);
                m_stateFlags2 &= ~uint32_t(kState2WantToCloseVehicleDoor);
            }
            if (cond(V::Seated)) requestVehicleExit(true, false);
        } else if (!(seated && m_seat == 0)) {
            if (m_previousVehicle) m_targetVehicle = m_previousVehicle;
        } else if (!cond(V::FollowTargetClose)) {
            // As driver behind a seated leader, the NPC drives recklessly towards it until close,
            // then drops the wish to drive; the wish returns on a frame when the leader is no
            // longer close.
            setDriveReckless(true);
            setState(kStateWantToDrive, true);
            setMoveTarget(leader);
        } else {
            setDriveReckless(false);
            setState(kStateWantToDrive, false);
        }
    }
}

void NPC::updateHostility(uint32_t now) {
    if (isScriptDriven()) {
        // Hostility turns on the provoker at the third provocation. Count and provoker are then
        // reset, so it takes three more for the next change.
        if (m_provocationCount >= 3) {
            updateTargetHostility(m_provoker, 1);
            m_provoker = nullptr;
            m_provocationCount = 0;
        }
        // An attack want without a target lasts 15 s. m_alertTime 0 means the clock is not
        // running: started at 40000, it clears the want at 55000. policeResponse uses the same
        // field for its last sighting.
        if (!m_targetIsEnemy && (m_wantFlags & kWantAttack) && !m_target) {
            m_cannotLoseTarget = false;
            if (m_alertTime == 0) {
                m_alertTime = now;
            } else if (now >= m_alertTime + kAlertExpiryMs) {
                m_alertTime = 0;
                setWant(kWantAttack, false);
            }
        }
        if (m_targetIsEnemy) {
            // An NPC that cannot fight gets no attack want, but its hostility is still updated
            // below.
            if (m_canFight) m_wantFlags |= kWantAttack;
            updateTargetHostility(nullptr, 0);
        }
    } else if (m_targetIsEnemy) {
        // A civilian answers aggression by taking fright.
        m_isScared = true;
        updateTargetHostility(nullptr, 0);
    }
}

void NPC::policeResponse(uint32_t now, Character* player, float playerSq) {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // For everyone outside the police rules, deadly force follows from attacking with a firearm.
    // The bit is only added here, not taken away.
    if (!WantedLevelManager::IsPolice(this) || !wanted->CountsAsCrime(this)) {
        if ((m_wantFlags & kWantAttack) && hasFirearm()) m_wantFlags |= kWantUseDeadlyForce;
        return;
    }
    const int32_t level = wanted->GetLevel();
    // Without a wanted level only the player is forgotten; an attack on another target goes on.
    if (level < 1) {
        if (player && m_target == player) {
            m_target = nullptr;
            setWant(kWantAttack, false);
        }
        return;
    }
    // The last sighting (or a location given to the police) starts the 30 s the search lasts.
    bool sighted = false;
    const float radius = m_guardDetectionRadius;
    // The tests run from cheap to costly, and the null test must come first. A player out of sight
    // still counts as sighted while playerLocated is set. Failing that, a last sighting at 12000
    // ends the attack at 42000.
    if (!player || playerSq > radius * radius || !canSee(player)) {
        if (wanted->playerLocated) {
            m_wantFlags |= kWantAttack;
            sighted = true;
        } else if ((m_wantFlags & kWantAttack) && now >= m_alertTime + kPoliceGiveUpMs) {
            setWant(kWantAttack, false);
        }
    } else {
        wanted->spotted = true;
        m_wantFlags |= kWantAttack;
        sighted = true;
    }
    if (!(m_wantFlags & kWantAttack) || !player) return;
    // The player stays the target during the search too, seen or not.
    m_target = player;
    if (sighted || m_alertTime == 0) m_alertTime = now;

    // Called only when seated, because it reads m_currentVehicle without a test. A boat or a
    // vehicle with a mounted weapon allows deadly force; other vehicles rule out both that and
    // cover.
    const auto vehicleRule = [this] {
        const Vehicle* vehicle = m_currentVehicle;
        if (vehicle->GetKind() != kBoatKind && !vehicle->m_mountedWeapon)
            m_wantFlags &= ~uint32_t(kWantTakeCover | kWantUseDeadlyForce);
        else
            m_wantFlags |= kWantUseDeadlyForce;
    };
    const bool seated = isSeated();
    // The first match wins, so the order is the rule. At level 1 an officer on foot uses no deadly
    // force, yet does against a player on a jetpack, because that case is tested before the level.
    if (!m_canFight) {
        m_wantFlags &= ~uint32_t(kWantTakeCover | kWantUseDeadlyForce);
    } else if (m_keepInVehicle) {
        m_wantFlags |= kWantUseDeadlyForce;
    } else if (player->isSeated() && player->m_currentVehicle->GetKind() == kJetpackKind) {
        m_wantFlags |= kWantUseDeadlyForce;
    } else if (seated) {
        vehicleRule();
    } else if (level < 2) {
        m_wantFlags &= ~uint32_t(kWantTakeCover | kWantUseDeadlyForce);
    } else {
        m_wantFlags |= kWantUseDeadlyForce;
    }
}

void NPC::reactToPlayerFaction(Character* player, float playerSq) {
    if (!player) return;
    FactionsManager* factions = FactionsManager::GetInstance();
    if (factions->IsFriendly(m_faction, player->m_faction)) {
        // Only an unnamed NPC without a leader, within 1200 units, can be recruited, and only if
        // the player's level check accepts it.
        if (IsNamedOrAliased() || m_followTarget || playerSq > kRecruitRange * kRecruitRange) return;
        Player* current = Player::GetCurrent();
        if (current && current == player && current->canRecruit(m_level)) follow(player);
        return;
    }
    const float radius = m_guardZoneRadius;
    // A radius of 0 or less means the NPC guards no zone.
    if (radius <= 0.0f) return;
    if (ScriptManager* scripts = ScriptManager::GetInstance(); scripts && scripts->IsCinematicPlaying()) return;
    Transformation* post = getPost();
    // Without a post the zone is centred on the NPC and moves with it; its distance to the centre
    // is then 0 and the leash below cannot take hold.
    const vector3d centre = post ? post->GetPosition() : GetPosition();
    // The leash: a guard that strayed beyond its zone while attacking goes back, and looks for
    // nobody on the way.
    if (m_stayWithinZone && hasFirearm() && !m_path && (m_wantFlags & kWantAttack) &&
        DistSq(GetPosition(), centre) > radius * radius) {
        // With the attack want gone, chooseTargetAndVehicle also returns at once this frame. The
        // early return keeps the code below from setting the want again.
        setWant(kWantAttack, false);
        setState(kStateRunForward, true);
        return;
    }
    // The player's distance is measured from the zone's centre, not from the guard, so a player
    // near the guard but outside the zone is ignored.
    if (DistSq(player->GetPosition(), centre) > radius * radius || !perceives(player) || !canSee(player)) return;
    m_target = player;
    m_wantFlags |= kWantAttack | kWantUseDeadlyForce;
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    if (WantedLevelManager::IsPolice(this) && wanted->CountsAsCrime(this))
        wanted->ReportCrime(WantedLevelManager::kCrimeSeenByPolice);
}

void NPC::chooseTargetAndVehicle(uint32_t now) {
    if (!(m_wantFlags & kWantAttack)) return;
    LevelObject* target = selectTarget();
    if (!target) return;
    m_target = target;
    Character* targetCharacter = AsCharacter(target);
    const float distanceSq = DistSq(target->GetPosition(), GetPosition());
    const float detectionSq = m_guardDetectionRadius * m_guardDetectionRadius;
    // A target that is not a character always alerts; a character must be within the detection
    // radius and visible.
    m_isAlerted = !targetCharacter || (distanceSq <= detectionSq && canSee(target));

    if (m_canUseVehiclesInCombat && !isSeated() && !(m_stateFlags & kStateBlocked) && !(m_stateFlags2 & kBusyFlag2) &&
        !m_inSeatTransition) {
        bool cleared = false;
        // The factor applies to the square, so the limit lies at about 87% of the radius: for a
        // radius of 2000, at 3,000,000 squared, or about 1732 units. From there on the NPC looks
        // for a vehicle to drive; nearer, it considers the target's own.
        if (distanceSq >= 0.75f * detectionSq) {
            Vehicle* candidate = m_previousVehicle;
            if (!candidate && !WantedLevelManager::IsPolice(this)) {
                // The search walks the object list and tests sight, so it runs at most every 250
                // ms. In between, the last result is used again, null included.
                if (m_vehicleSearchTime == 0 || now - m_vehicleSearchTime >= kVehicleSearchMs) {
                    m_vehicleSearchTime = now;
                    m_candidateVehicle = findNearbyVehicle(true);
                }
                candidate = m_candidateVehicle;
            }
            // A vehicle farther away than the target is not worth the walk; the wish to enter is
            // then withdrawn.
            if (candidate && float(int64_t(DistSq(candidate->GetPosition(), GetPosition()))) <= distanceSq) {
                m_doorIndex = -1;
                m_targetVehicle = candidate;
                m_candidateVehicle = nullptr;
                m_wantFlags |= kWantEnterVehicle;
                setState(kStateWantToDrive, true);
            } else {
                setWant(kWantEnterVehicle, false);
                cleared = true;
            }
        } else {
            Vehicle* targetVehicle =
                targetCharacter && targetCharacter->isSeated() ? targetCharacter->m_currentVehicle : nullptr;
            bool done = false;
            // Near a seated target the NPC goes for its vehicle. With deadly force allowed and
            // more than about 949 units between them it does not: at 1000 units, 1,000,000 exceeds
            // 900,000.
            if (targetVehicle && !(distanceSq > float(kNearHijackLimitSq) && (m_wantFlags & kWantUseDeadlyForce))) {
                if (targetVehicle->GetKind() == kJetpackKind) {
                    m_target = targetVehicle;
                    m_targetVehicle = targetVehicle;
                    takeSeat(-2, targetVehicle);
                    done = true;
                } else {
                    m_wantFlags |= kWantHijackVehicle;
                    m_targetVehicle = targetVehicle;
                    takeSeat(-2, targetVehicle);
                    // takeSeat has to come first, since this asks for what it may have obtained.
                    // Without a door or seat, done stays false and the hijack want set above is
                    // withdrawn again below.
                    if (holdsSeatIn(targetVehicle)) {
                        setState(kStateRunForward, true);
                        claimDriverSeat(targetVehicle);
                        done = true;
                    }
                }
            } else if (targetCharacter && !targetVehicle && m_followTarget) {
                // A follower whose target is on foot keeps its vehicle wants, because followLeader
                // may have set them earlier this frame.
                done = true;
            }
            if (!done) {
                m_wantFlags &= ~uint32_t(kWantEnterVehicle | kWantHijackVehicle);
                cleared = true;
            }
        }
        if (cleared) {
            m_doorIndex = -1;
            m_stateFlags2 &= ~uint32_t(kState2WantToCloseVehicleDoor);
        }
    }
    if (m_isAlerted || m_cannotLoseTarget) {
        lookAt(target->GetPosition());
        m_pollForCover = true;
    }
}

void NPC::handleVehicle() {
    if (!isSeated()) {
        if (!(m_wantFlags & (kWantEnterVehicle | kWantHijackVehicle)) || m_inSeatTransition) return;
        // A vehicle that refuses the NPC is dropped, so the search below can find another in the
        // same frame. With only the hijack want set, acceptance is not asked.
        if ((m_wantFlags & kWantEnterVehicle) && m_targetVehicle && !m_targetVehicle->acceptsPassenger(this))
            m_targetVehicle = nullptr;
        if (!m_targetVehicle) {
            // Sight is not required here, unlike in chooseTargetAndVehicle.
            if (Vehicle* found = findNearbyVehicle(false)) {
                m_doorIndex = -1;
                m_targetVehicle = found;
                m_candidateVehicle = nullptr;
            }
        }
        if (m_targetVehicle) {
            takeSeat(-2, m_targetVehicle);
            if (holdsSeatIn(m_targetVehicle) && (m_wantFlags & kWantHijackVehicle)) claimDriverSeat(m_targetVehicle);
        }
        return;
    }
    Vehicle* vehicle = m_currentVehicle;
    // Reasons to get out: a civilian facing an enemy, a wrecked vehicle, or its stranded value
    // being set. The second argument is true only for the wreck.
    if ((!isScriptDriven() && m_targetIsEnemy) || vehicle->GetHealth() < 1 || vehicle->GetProperty(kStrandedValue))
        requestVehicleExit(false, vehicle->GetHealth() < 1);
    if ((m_stateFlags2 & kSeatClaim) && m_seatClaimant) {
        Character* claimant = m_seatClaimant;
        const bool ownSeat = claimant->m_targetVehicle == vehicle;
        // The claim is met only while the claimant still heads for this vehicle and is of a
        // friendly faction. Otherwise flag and claimant stay for a later frame.
        if (ownSeat && FactionsManager::GetInstance()->IsFriendly(claimant->m_faction, m_faction)) {
            const int32_t free = vehicle->firstFreeSeat(this);
            // The driver moves to another free seat if there is one and gets out if not, which
            // leaves seat 0 to the claimant.
            if (free >= 0 && free != m_seat)
                vehicle->changeSeat(this, m_seat, free);
            else
                requestVehicleExit(false, false);
            m_stateFlags2 &= ~kSeatClaim;
            m_seatClaimant = nullptr;
        }
    }
    // The requests above may have ended the seating, so it is tested afresh before m_seat is used.
    if (!isSeated()) return;
    if (m_seat != 0 && (m_stateFlags & kStateWantToDrive) && !vehicle->getOccupant(0)) vehicle->swapSeats(m_seat, 0, false);
    if (m_seat == 0 && (!IsNamedOrAliased() || (m_stateFlags & kStateWantToFlee)) &&
        !(m_wantFlags & (kWantExitVehicle | kWantEjectFromVehicle))) {
        const bool attacking = (m_wantFlags & kWantAttack) && m_target;
        if (!m_isScared && !attacking) {
            // A follower is left out, because followLeader has already decided this frame how it
            // drives.
            if (!IsNamedOrAliased() && !m_followTarget) setDriveReckless(false);
        } else {
            setState(kStateWantToDrive, true);
            setDriveReckless(true);
        }
    }
}

void NPC::pursue() {
    // The reckless bit comes from followLeader or handleVehicle, both of which ran earlier this
    // frame.
    if (!isSeated() || !(m_stateFlags & kStateWantToDrive) || (m_wantFlags & (kWantExitVehicle | kWantEjectFromVehicle)) ||
        !(m_stateFlags & kStateDriveReckless) || !m_target || !m_canFight)
        return;
    if (!IsNamedOrAliased() && !m_forceScriptedRole && !WantedLevelManager::IsPolice(this)) return;
    if (m_pathFailed) {
        // Set once, not again on every frame the path stays failed.
        if (m_driveManoeuvre != 9) setDriveManoeuvre(9);
        return;
    }
    if (!m_isAlerted) {
        clearDriveManoeuvre();
        setDestination(getLookPoint(), 100, true, false, 0);
        setOwnLookPoint(false);
        return;
    }
    const bool near = cond(V::TargetWithin1500);
    const bool catchable = cond(V::TargetCatchable);
    const bool targetSeated = cond(V::TargetSeated);
    // A manoeuvre is picked only when none is set, so it is not drawn anew each frame. For a
    // seated target out of reach the draw decides: 347 mod 100 is 47, which gives 6.
    if (m_driveManoeuvre == 0) {
        if ((!near || !catchable) && targetSeated) {
            setDriveManoeuvre(NpcRules::PursuitManeuverDraw(std::rand()));
        } else {
            // The sign tells whether the two sideways axes point into the same half-space; 0
            // counts as opposed.
            const float side = GetNegXAxis().dotProduct(m_target->GetNegXAxis());
            setDriveManoeuvre(side <= 0.0f ? 2 : 1);
        }
    } else if (m_driveManoeuvre == 3) {
        setDriveManoeuvre((near && catchable) || !targetSeated ? 9 : 8);
    }
}

void NPC::coverCycle(uint32_t now) {
    // This overrules chooseTargetAndVehicle, which also asks for cover when the target is not seen
    // but cannot be lost.
    if (!m_isAlerted) m_pollForCover = false;
    if (!s_coverFromTarget) {
        m_coverFacesTarget = true;
    } else if (m_target) {
        // Both ends are raised by 50 units, so the ray keeps its direction but starts above the
        // position itself. Cover faces the target only if the fixture hit is the cover's own;
        // hitting nothing gives false.
        const vector3d from = GetPosition() + vector3d(0.0f, 0.0f, 50.0f);
        vector3d delta = m_target->GetPosition() + vector3d(0.0f, 0.0f, 50.0f) - from;
        ph::phFixture* hit = nullptr;
        TestRay(this, from, delta, false, false, false, true, nullptr, nullptr, &hit, nullptr);
        m_coverFacesTarget = hit && hit == m_coverFixture;
    } else {
        m_coverFacesTarget = false;
    }
    const int32_t period = m_coverPeekPeriod;
    if (isInCoverStance()) {
        // Out of rounds: stay in cover (the reload comes first).
        if (cond(V::WeaponEmpty)) return;
        if (m_coverMoveRequest == 1 || m_coverMoveRequest == 2) {
            m_coverLeft = m_coverMoveRequest == 1;
            // The side is set before the question whether the cover goes on there; at its end the
            // request is dropped.
            if (!coverContinuesOnSide(1)) m_coverMoveRequest = 0;
        }
        // A negative wait is raised to 0 first; cast to unsigned it would become a huge delay.
        if ((m_wantFlags & kWantAttack) && now > m_coverEnterTime + uint32_t(std::max(m_burstWait, 0)) &&
            (m_wantFlags & kWantCover)) {
            // For example, at most 3 shots and a draw of 10 give 2 shots; a period of 2000 and a
            // draw of 4500 give 1500 ms out of cover.
            m_coverShotsLeft = NpcRules::CoverShotsDraw(m_coverShotsMax, std::rand());
            m_coverPeekTime = NpcRules::CoverPeekDraw(period, std::rand());
            m_coverHideTime = 0;
            m_nextActionTime = now + uint32_t(m_coverPeekTime);
            setWant(kWantCover, false);
            return;
        }
        // A 5% chance on each frame in cover, so sideways moves come more often at a higher frame
        // rate.
        if (m_coverMoveRequest == 0 && std::rand() % 100 < 5) m_coverMoveRequest = 1 + std::rand() % 2;
        return;
    }
    if (m_aimRequested || now <= m_fireHoldTime + 300) return;
    // The peek lasts until its shots are used up or the weapon is empty, not merely until its time
    // has passed.
    if (!cond(V::WeaponEmpty) && m_coverShotsLeft != 0) return;
    // Without this test the times below would be worked out again on every frame until cover is
    // reached, with m_coverPeekTime already 0.
    if (m_wantFlags & kWantCover) return;
    // Hiding takes the rest of the period: 2000 less a peek of 1500 leaves 500 ms.
    m_coverHideTime = std::max(period - m_coverPeekTime, 0);
    m_coverPeekTime = 0;
    m_nextActionTime = now + uint32_t(m_coverHideTime);
    m_wantFlags |= kWantCover;
}
