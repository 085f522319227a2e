// Cover: the search around a character for the nearest cover edge, taking and leaving cover
// with its animations and the narrower body, facing the cover, choosing the side to lean out
// of, the probes along the cover, and the locomotion animation the move input and leaving
// cover share.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "quarra/scene/ISceneNode.h"

#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
// The search reaches this far (physics units) around the body, and up and down.
constexpr float kSearchReach = 3.5f;
// The stand point lies this far (world units) out from the cover along its normal.
constexpr float kStandOff = 30.0f;
// A circular cover's side registration and the dot of the normals that flips it.
constexpr float kSideThreshold = 0.7f;
// The heading into the cover leans about 7 degrees to the chosen side.
constexpr float kLean = 8.0f;
constexpr int32_t kCoverCamera = 4;
constexpr int32_t kCircularCoverCamera = 5;
constexpr float kCoverCameraTransition = 0.3f;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Two origins this close (physics units, squared) are the character itself.
constexpr float kSamePlace2 = 1e-6f;

// A null fixture gives a null record, so enterCover() and leaveCover() need just one test before
// they touch the claim on the cover.
BodyUserRecord* recordOf(const ph::phFixture* fixture) {
    return fixture ? GetBodyRecord(fixture->GetBody()) : nullptr;
}

} // namespace

// --- the search -----------------------------------------------------------------------------------

int32_t Character::FindCoverPoint(const ph::phFixture* fixture, const float origin[2], bool preferCurrent, float& t,
                                  float normal[2]) const {
    // The result is a code as well as an index: -1 for no usable cover, -2 for a circle, otherwise
    // the polygon edge. t and normal are written just when the result is not -1.
    if (!fixture || !fixture->GetBody()) return -1;
    const ph::phBody* body = fixture->GetBody();
    ph::Vec2 me;
    // The body works in physics units already. Without one, the world position is divided by 100
    // to match, so (250, 400) becomes (2.5, 4).
    if (m_body) {
        me = m_body->GetPosition();
    } else {
        const vector3d at = GetPosition();
        me = ph::Vec2(at.X / 100.0f, at.Y / 100.0f);
    }
    const ph::Vec2 from(origin[0], origin[1]);
    // Hiding from something elsewhere takes the side away from it; otherwise the side the
    // character stands on.
    const bool hiding = ph::DistanceSquared(from, me) > kSamePlace2;

    if (fixture->GetType() == ph::Shape::kCircle) {
        const auto* circle = static_cast<const ph::phCircleShape*>(fixture->GetShape());
        const ph::Vec2 centre = ph::Mul(body->xf, circle->p);
        // When hiding, the normal runs from the origin through the centre and out of the far side:
        // origin (0, 0) and centre (3, 0) give (1, 0). Otherwise it points from the centre to the
        // character.
        ph::Vec2 out = hiding ? centre - from : me - centre;
        const float length = out.Length();
        // A zero length has no direction and would divide by zero below. Written as a negated
        // test, it turns away NaN too.
        if (!(length > 0.0f)) return -1;
        out = (1.0f / length) * out;
        t = 0.0f;
        normal[0] = out.x;
        normal[1] = out.y;
        return -2;
    }
    if (fixture->GetType() != ph::Shape::kPolygon) return -1;
    const auto* polygon = static_cast<const ph::phPolygonShape*>(fixture->GetShape());
    const int32_t n = polygon->vertexCount;
    if (n < 2) return -1;

    // In the body's frame: the fixture's own vertices and normals, the character and the origin
    // taken there once (a rigid move keeps every distance and dot product).
    const ph::Transform& xf = body->xf;
    const ph::Vec2 localMe = ph::MulT(xf, me);
    const ph::Vec2 localFrom = ph::MulT(xf, from);
    // Projects the character onto edge i and clamps to its ends; s is the fraction along the edge
    // and the result a squared distance. For an edge from (0, 0) to (4, 0) and a character at (1,
    // 2), s is 0.25 and the result 4. An edge of no length uses its first vertex.
    auto nearestOn = [&](int32_t i, float& s) {
        const ph::Vec2 a = polygon->vertices[i];
        const ph::Vec2 e = polygon->vertices[i + 1 < n ? i + 1 : 0] - a;
        const float ee = ph::Dot(e, e);
        s = ee > 0.0f ? ph::Clamp(ph::Dot(localMe - a, e) / ee, 0.0f, 1.0f) : 0.0f;
        return ph::DistanceSquared(localMe, a + s * e);
    };
    // Normals are directions, so they are turned by the rotation alone; adding the body's position
    // would spoil them.
    auto take = [&](int32_t i, float s) {
        const ph::Vec2 outward = ph::Mul(xf.R, polygon->normals[i]);
        t = s;
        normal[0] = outward.x;
        normal[1] = outward.y;
        return i;
    };

    // Staying on the edge already held skips the facing test and the distance comparison, so the
    // choice does not jump to a neighbour near a corner. The index is checked against this
    // polygon's count before it is used.
    if (preferCurrent && fixture == m_coverFixture && m_coverEdgeIndex >= 0 && m_coverEdgeIndex < n) {
        float s = 0.0f;
        nearestOn(m_coverEdgeIndex, s);
        return take(m_coverEdgeIndex, s);
    }
    int32_t best = -1;
    float bestDistance = 0.0f, bestT = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const ph::Vec2 a = polygon->vertices[i];
        const ph::Vec2& outward = polygon->normals[i];
        // Hiding keeps the edges whose outside looks away from the origin. For a box from -1 to 1
        // and an origin at (-5, 0), the right edge gives 6 and passes, while the left gives -4 and
        // fails. Without a separate origin, the character must stand on the outer side of the
        // edge.
        const bool faces = hiding ? ph::Dot(outward, a - localFrom) > 0.0f : ph::Dot(outward, localMe - a) > 0.0f;
        if (!faces) continue;
        float s = 0.0f;
        const float d = nearestOn(i, s);
        // The strict comparison keeps the lower index when two edges are equally near, as at a
        // shared corner.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            bestT = s;
        }
    }
    // No edge passes when, for example, the character is inside the polygon and not hiding; the
    // outputs then stay untouched.
    return best < 0 ? -1 : take(best, bestT);
}

// Runs the query around the body and stores what it found. The fields of the last find are
// compared with the new one before they are overwritten, since a change of edge or of fixture type
// decides whether the side and the settle count start again.
void Character::pollForCover() {
    kzf::ProfileScope scope("Character::pollForCover");
    if (!m_body || !m_body->GetWorld()) return;
    const bool debug = m_debugSwitches[kDebugCover];
    const ph::Vec2 at = m_body->GetPosition();
    const float height = GetPosition().Z;
    // The box is in physics units on all three axes, so the height is divided by 100 here while
    // the stored positions below keep it in world units.
    const ph::AABB box{ph::Vec2(at.x - kSearchReach, at.y - kSearchReach),
                       ph::Vec2(at.x + kSearchReach, at.y + kSearchReach), height / 100.0f - kSearchReach,
                       height / 100.0f + kSearchReach};
    if (debug)
        DebugDraw::AddPhysicsBox(box.lower.x, box.lower.y, box.upper.x, box.upper.y, box.bottom, box.top, kWhite);

    TargetQueryCallback search(TargetQueryCallback::kCover);
    search.source = this;
    search.QueryCover(m_body->GetWorld(), box);
    ph::phFixture* fixture = search.coverFixture;

    if (!fixture) {
        // Out of cover: the cover is free for others. The side to lean out of stays for the
        // next cover.
        const bool left = m_coverLeft;
        resetCover();
        m_coverLeft = left;
        return;
    }

    const vector3d normal(search.coverNormal[0], search.coverNormal[1], 0.0f);
    const vector3d point(search.coverPoint[0], search.coverPoint[1], search.coverPoint[2]);
    const int32_t edge = search.coverEdge;
    m_coverNormal = normal;
    // The stand point takes the character's own height, not the height of the cover point. A cover
    // point at X 100 with normal (1, 0) puts the character at X 130.
    m_coverPosition = vector3d(point.X + kStandOff * normal.X, point.Y + kStandOff * normal.Y, height);

    if (fixture->GetType() == ph::Shape::kPolygon) {
        // A pending refresh counts as a new edge, so the midpoint is worked out again even if
        // fixture and index match.
        const bool sameEdge = fixture == m_coverFixture && edge == m_coverEdgeIndex && !m_coverRefresh;
        if (!sameEdge) {
            const auto* polygon = static_cast<const ph::phPolygonShape*>(fixture->GetShape());
            const ph::Transform& xf = fixture->GetBody()->xf;
            const ph::Vec2 a = ph::Mul(xf, polygon->vertices[edge]);
            // The modulo closes the polygon: the last edge runs back to vertex 0.
            const ph::Vec2 b = ph::Mul(xf, polygon->vertices[(edge + 1) % polygon->vertexCount]);
            m_coverEdgePoint[0] = 0.5f * (a.x + b.x);
            m_coverEdgePoint[1] = 0.5f * (a.y + b.y);
            // Moving to another edge of the same body while in cover sets the settle count back to
            // 0, so faceCover() goes through its camera step again. Coming from a circle that has
            // not been flipped leaves the side state alone.
            if (m_inCover && (m_coverEdgeIndex != -2 || m_coverSideFlipped) && m_coverFixture &&
                m_coverFixture->GetBody() == fixture->GetBody()) {
                m_coverCircular = false;
                m_coverSideFlipped = false;
                m_coverSettleCount = 0;
            }
        }
    } else {
        // The cover point is in world units, the edge point in physics units like the polygon
        // midpoint above.
        m_coverEdgePoint[0] = point.X / 100.0f;
        m_coverEdgePoint[1] = point.Y / 100.0f;
        if (fixture->GetType() == ph::Shape::kCircle && m_inCover) {
            // enterCover() sets the index to -1, so the first circle found after it registers its
            // side afresh.
            if (m_coverEdgeIndex != -2) {
                // The side the character took at the pillar.
                m_coverSideNormal = normal;
                m_coverSideThreshold = kSideThreshold;
                m_coverCircular = true;
                m_coverSideFlipped = false;
            }
            // The count has to pass 1, which takes two calls of faceCover() in the stance. With
            // the first threshold of 0.7, normals 50 degrees apart (dot about 0.64) flip the side.
            // After a flip the threshold is 0, so the next takes a full 90 degrees, which stops it
            // flickering back and forth.
            if (m_coverSettleCount > 1 && m_coverSideNormal.dotProduct(normal) <= m_coverSideThreshold) {
                // Gone round the pillar: the other side from now on.
                m_coverSettleCount = 0;
                m_coverSideNormal = normal;
                m_coverSideThreshold = 0.0f;
                m_coverSideFlipped = !m_coverSideFlipped;
            }
        }
    }
    // These are stored last because the tests above need the previous fixture and edge.
    m_coverFixture = fixture;
    m_coverFound = true;
    m_coverEdgeIndex = edge;
    if (debug) {
        DebugDraw::AddShape(fixture, kRed);
        DebugDraw::AddCircle(point, 5.0f, 8, kRed);
        DebugDraw::AddLine(point, point + normal * 100.0f, kRed);
    }
    m_coverRefresh = false;
}

// --- taking and leaving cover ---------------------------------------------------------------------

void Character::enterCover(bool withState) {
    // A character already in the stance is left as it is, state included. Without withState just
    // the pose, the timers and the weapon set change; the claim on the cover and the in-cover flag
    // do not.
    if (isInCoverStance()) return;
    if (withState) {
        m_stateFlags &= ~uint32_t(kStateDirectionMask);
        m_wantFlags |= kWantCover;
        if (IsPlayer(this)) CameraManager::GetInstance()->SetFollowCameraOnBone(0);
        m_isShooting = false;
        m_climbStage = 0;
        m_isAiming = false;
        m_inCover = true;
        // Claims the cover by writing this character into the body's record; leaveCover() gives it
        // back.
        if (BodyUserRecord* record = recordOf(m_coverFixture)) record->coverCharacter = this;
        // The next chooseCoverSide() call takes a new reference normal and view from this entry.
        m_coverResetReference = true;
        m_coverFound = true;
        // No real edge matches -1, so the next pollForCover() treats its find as new.
        m_coverEdgeIndex = -1;
    }
    m_coverEnterTime = Application::GetDeviceTimeMs();
    m_weaponUseTime = 0;
    m_fireHeld = false;
    const AnimationManager* manager = AnimationManager::GetInstance();
    manager->applyWeaponSet(animationOwner(), getCurrentWeapon());
    // The entry clip depends on the side, so it is mapped before the check below asks whether the
    // set has it.
    remapAnimation(Anim::TakeCover, m_coverLeft ? Anim::ShootToIdleLeft : Anim::ShootToIdleRight);
    if (manager->getClipId(m_animator.m_set, Anim::TakeCover) != -1) {
        // The stance follows when the entry ends.
        setAnimation(Anim::TakeCover, 1.0f, 1, &Character::onAnimationEnd);
        return;
    }
    // With no entry clip there is no animation end to wait for, so the stance and the lower body
    // are set at once.
    m_coverStance = 1;
    setBodyHeight(kCoverBodyHeight);
}

void Character::leaveCover(bool withState) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    // The first half undoes the pose and runs just in the stance; the second, behind withState,
    // gives up the cover itself. A character still in its entry animation can therefore skip the
    // first and still release the cover.
    if (isInCoverStance()) {
        m_weaponUseTime = 0;
        remapAnimation(Anim::LeaveCover, m_coverLeft ? Anim::IdleLeftToShoot : Anim::IdleRightToShoot);
        if (manager->getClipId(m_animator.m_set, Anim::LeaveCover) != -1)
            setAnimation(Anim::LeaveCover, 1.0f, 1, &Character::onAnimationEnd);
        m_coverStance = 0;
        setBodyHeight(kBodyHeight);
    }
    if (!withState) return;
    // The record is cleared just while it still names this character, so another's claim survives.
    // This has to come before m_inCover is reset, because that flag guards it.
    if (m_inCover)
        if (BodyUserRecord* record = recordOf(m_coverFixture); record && record->coverCharacter == this)
            record->coverCharacter = nullptr;
    m_inCover = false;
    m_coverBlocked = false;
    manager->applyWeaponSet(animationOwner(), getCurrentWeapon());
    stopAction();
    // An amount of 0 selects the idle branch, which also clears the direction flags and stops a
    // sprint.
    setMoveAnimation(0.0f, true);
    m_wantFlags &= ~uint32_t(kWantTakeCover);
    if (IsPlayer(this) && isAimingGrenade()) cancelGrenade();
}

// --- facing and sides ----------------------------------------------------------------------------

void Character::setHeadingFromDirection(const vector3d& direction) {
    // A direction with no horizontal part has no heading, so the old rotation is kept.
    quarra::ISceneNode* node = sceneNode.get();
    if (!node || (direction.X == 0.0f && direction.Y == 0.0f)) return;
    // The model's forward axis (negative local y) turned onto the direction.
    quarra::quaternion yaw;
    // Direction (0, -1) gives a yaw of 0, the model's own forward; (1, 0) gives 90 degrees.
    yaw.fromEulerRadians(0.0f, 0.0f, std::atan2(direction.X, -direction.Y));
    node->setRotation(yaw);
    // The absolute transform is brought up to date here, so code that reads it afterwards gets the
    // new heading.
    node->updateAbsoluteTransformation(0);
}

void Character::faceCover() {
    // The heading is the reversed normal plus an eighth of the normal turned a quarter. For normal
    // (1, 0) the left side gives (-1, 0.125) and the right (-1, -0.125).
    const vector3d n = m_coverNormal;
    const float k = m_coverLeft ? kLean : -kLean;
    setHeadingFromDirection(vector3d(-n.X - n.Y / k, n.X / k - n.Y, n.Z));
    if (!IsPlayer(this) || !isInCoverStance() || m_coverSettleCount >= 2) return;
    // The cover camera comes on the second find in the stance, once.
    if (m_coverSettleCount == 1 && !ScriptManager::GetInstance()->IsCinematicPlaying())
        CameraManager::GetInstance()->SetCamera(m_coverCircular ? kCircularCoverCamera : kCoverCamera, this,
                                                kCoverCameraTransition);
    // The count goes up even when a cinematic held the camera change back, so that change is not
    // tried again until the count is reset. pollForCover() also waits for this count before it
    // flips a side.
    ++m_coverSettleCount;
}

void Character::chooseCoverSide(float angle) {
    // The normal and view are frozen on entry, so later turns of the camera do not swap left and
    // right while the same input is held.
    if (m_coverResetReference) {
        m_coverReferenceNormal = m_coverNormal;
        const CameraManager* camera = CameraManager::GetInstance();
        const vector3d view = camera->GetViewDirection();
        const float length = view.getLength();
        // A camera on its own target has no view: the last one stays.
        if (length > 0.0f) m_coverReferenceView = view * (1.0f / length);
        m_coverResetReference = false;
    }
    // An angle of pi leaves the reference view unturned; other angles rotate it by their
    // difference from pi.
    const float turn = angle - kPi;
    const float c = std::cos(turn), s = std::sin(turn);
    const vector3d& v = m_coverReferenceView;
    const float x = v.X * c - v.Y * s;
    const float y = v.X * s + v.Y * c;
    // The sign of the cross product with the normal picks the side. With normal (1, 0) and view
    // (-1, 0), an angle of 3 pi / 2 gives 1, which is left, while pi / 2 gives -1. Exactly 0, as
    // straight into the cover, counts as right.
    m_coverLeft = x * m_coverReferenceNormal.Y - y * m_coverReferenceNormal.X > 0.0f;
}

bool Character::coverContinuesOnSide(int32_t side) {
    if (!m_body || !m_coverFixture) return false;
    const ph::Vec2 p = m_body->GetPosition();
    const float nx = m_coverNormal.X, ny = m_coverNormal.Y;
    // Half the normal turned a quarter towards the side: side 1 is where the heading of a
    // left-hand cover leans.
    const float ox = 1.001f * 0.5f * (side ? -ny : ny);
    const float oy = 1.001f * 0.5f * (side ? nx : -nx);
    // The probe starts beside the body and runs half a unit into the cover. The stand point is 0.3
    // units out (30 world units), so the ray reaches the face if the cover goes on there and
    // misses past its end.
    float segment[4] = {p.x + ox, p.y + oy, p.x + ox - 0.5f * nx, p.y + oy - 0.5f * ny};
    float fraction = 0.0f;
    float normal[2] = {0.0f, 0.0f};
    // In cover the short segment is used as built. Out of cover rayTestCover() moves its end to
    // the cover's centre or body position, and the debug line below shows that changed segment.
    const bool hit = rayTestCover(m_coverFixture, fraction, normal, segment, m_inCover, false) != -1;
    if (m_debugSwitches[kDebugCover])
        DebugDraw::AddLineScaled(segment[0], segment[1], segment[2], segment[3], GetPosition().Z, hit ? kWhite : kRed);
    return hit;
}

// Casts against this one fixture and returns the codes of FindCoverPoint(): -1 for a miss, -2 for
// a circle, otherwise the edge hit. The segment is changed in place when its end is replaced or
// extended.
int32_t Character::rayTestCover(const ph::phFixture* fixture, float& fraction, float normal[2], float segment[4],
                                bool keepStart, bool extend) {
    if (!fixture || !fixture->GetBody()) return -1;
    const ph::phBody* body = fixture->GetBody();
    const ph::Shape* shape = fixture->GetShape();
    const bool circle = shape->type == ph::Shape::kCircle;
    // keepStart keeps the caller's end point. Without it the ray aims at the circle's centre, or
    // at the body's position for other shapes; the start is not moved in either case.
    if (!keepStart) {
        const ph::Vec2 end =
            circle ? ph::Mul(body->xf, static_cast<const ph::phCircleShape*>(shape)->p) : body->GetPosition();
        segment[2] = end.x;
        segment[3] = end.y;
    }
    // Doubles the length from the start, so a ray from (0, 0) to (1, 0) ends at (2, 0). It comes
    // after the end is replaced, so that the new end is the one extended.
    if (extend) {
        segment[2] = segment[0] + 2.0f * (segment[2] - segment[0]);
        segment[3] = segment[1] + 2.0f * (segment[3] - segment[1]);
    }
    ph::RayCastInput input;
    input.p1 = ph::Vec2(segment[0], segment[1]);
    input.p2 = ph::Vec2(segment[2], segment[3]);
    // Both ends share the character's height, which keeps the ray level.
    input.zA = input.zB = GetPosition().Z / 100.0f;
    input.maxFraction = 1.0f;
    ph::RayCastOutput output;
    if (!shape->RayCast(&output, input, body->xf)) return -1;
    fraction = output.fraction;
    normal[0] = output.normal.x;
    normal[1] = output.normal.y;
    return circle ? -2 : output.edgeIndex;
}

// --- locomotion -----------------------------------------------------------------------------------

float Character::locomotionSpeed(float amount) {
    // Each gait has its own scale. Walking runs from 0.25 near zero to 1.75 at kWalkLimit; running
    // starts again near 0.5 and reaches 1 at an amount of 1.
    return amount <= kWalkLimit ? 0.25f + 1.5f * amount / kWalkLimit
                                : 0.5f + 0.5f * (amount - kWalkLimit) / (1.0f - kWalkLimit);
}

float Character::setMoveAnimation(float amount, bool forward) {
    CharacterAnimator& animator = m_animator;
    // The stop after a sprint plays out undisturbed: no flag or animation changes until it is
    // over.
    if (animator.isPlaying(Anim::RunToIdle)) return 1.0f;
    const AnimationManager* manager = AnimationManager::GetInstance();
    // The armed variant, while a weapon is in use and the set has it.
    auto armed = [&](int32_t plain, int32_t withWeapon) {
        return m_weaponUseTime != 0 && manager->getClipId(animator.m_set, withWeapon) != -1 ? withWeapon : plain;
    };
    float speed = locomotionSpeed(amount);
    int32_t index;
    // Water is tested before the sprint, so a sprinting swimmer gets SwimSprint and not the sprint
    // on land. This branch leaves the direction flags alone.
    if (isUnderWater()) {
        if (amount > 0.0f) {
            index = m_isSprinting ? Anim::SwimSprint : Anim::Swim;
            m_sprintRequested = true;
        } else {
            index = Anim::SwimIdle;
            speed = 1.0f;
        }
    } else if (m_isSprinting && amount > 0.0f) {
        m_stateFlags |= kStateRunForward;
        remapAnimation(Anim::Sprint, Anim::Sprint);
        m_property60 = false;
        index = Anim::Sprint;
        speed = 1.0f;
    } else if (amount > kWalkLimit) {
        m_stateFlags &= ~uint32_t(kStateWalkForward | kStateWalkBackward);
        if (forward) {
            m_stateFlags |= kStateRunForward;
            index = armed(Anim::Run, Anim::AimRun);
        } else {
            m_stateFlags |= kStateRunBackward;
            index = armed(Anim::Backrun, Anim::AimBackRun);
        }
    } else if (amount > 0.0f) {
        m_stateFlags &= ~uint32_t(kStateRunForward | kStateRunBackward);
        if (forward) {
            m_stateFlags |= kStateWalkForward;
            index = armed(Anim::Walk, Anim::AimWalk);
        } else {
            m_stateFlags |= kStateWalkBackward;
            index = armed(Anim::Backwalk, Anim::AimBackWalk);
        }
    } else {
        m_stateFlags &= ~uint32_t(kStateDirectionMask);
        // The sprint flag is read before stopSprint(), so a sprinter gets the RunToIdle transition
        // and others go straight to idle.
        index = m_isSprinting ? Anim::RunToIdle : armed(Anim::Idle, Anim::AimIdle);
        stopSprint();
        speed = 1.0f;
    }
    setAnimation(index, speed, animator.m_defaultBlend, &Character::onAnimationEnd);
    // A changed blend time serves one call and then falls back to the default.
    animator.m_defaultBlend = AnimationChannel::kDefaultBlendTime;
    return speed;
}
