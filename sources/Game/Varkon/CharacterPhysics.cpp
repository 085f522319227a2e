// The vertical half of a character's motion. The solver moves the body in the horizontal plane
// only; the character integrates its own height: gravity, leaving the ground, falling, landing
// with its damage, floating at the water line, a ceiling that stops a rise, and a soft push back
// from the edge of the world. The node carries the height, the body follows the node.
#include "Game/Varkon/Character.h"

#include "Game/Varkon/AnimationIndex.h"
#include "Game/World/PhysicAttributes.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "quarra/scene/ISceneNode.h"

#include <cmath>

using quarra::ISceneNode;
using quarra::vector2d;
using quarra::vector3d;

namespace {

constexpr float kGravity = -1961.33f;
// Characters float this far under the water surface.
constexpr float kWaterDepth = 140.0f;
// A floor within this distance under the node still carries the character.
constexpr float kStepDown = 50.0f;
constexpr float kSafeFall = 400.0f;
constexpr float kDeadlyFall = 3000.0f;
constexpr int32_t kFallDamageKind = 4;
// The soft world boundary: the push starts at this distance from the centre on either axis and
// grows by one physics unit of velocity per 1000 units; beyond the outer edge nothing pushes.
constexpr float kBoundaryStart = 94000.0f;
constexpr float kBoundaryEnd = 98000.0f;
constexpr float kStandingHeight = 180.0f;

// Leaving the ground while walking, running, sprinting or in a moving jump keeps the running
// start (state 1, no gravity: the clip carries the character).
constexpr int32_t kTakeOffs[] = {Anim::JumpWalk, Anim::JumpRun, Anim::Run, Anim::Walk, Anim::Sprint};

// v loses its component into the surface whose normal is n (normalised in the plane here; a
// normal without a horizontal part corrects nothing). Returns the normal used.
vector2d slideAlong(ph::phBody* body, vector2d n) {
    const float length = std::sqrt(n.X * n.X + n.Y * n.Y);
    if (!(length > 1e-6f)) return vector2d(0.0f, 0.0f);
    n = vector2d(n.X / length, n.Y / length);
    if (body) {
        ph::Vec2& v = body->linearVelocity;
        const float into = v.x * n.X + v.y * n.Y;
        if (into < 0.0f) {
            v.x -= into * n.X;
            v.y -= into * n.Y;
        }
    }
    return n;
}

} // namespace

float Character::collisionBoxHeight() const {
    const quarra::box3d box = GetBoundingBox();
    const float height = box.MaxEdge.Z - box.MinEdge.Z;
    return box.isEmpty() || !(height > 0.0f) ? kStandingHeight : height;
}

void Character::UpdatePhysic(int32_t dt) {
    if ((m_stateFlags2 & kState2KeepSecondaryInput) || (m_stateFlags & kStateBlocked) || m_inSeatTransition) return;
    if (m_currentVehicle && (m_stateFlags & kStateSeated)) return;
    ISceneNode* node = sceneNode.get();
    PhysicAttributes* attributes = physicAttributes;
    if (!node || !attributes) return;
    kzf::ProfileScope scope("UpdatePhysic");

    const vector3d position = node->getAbsolutePosition();
    const float boxHeight = collisionBoxHeight();
    m_groundHeight = attributes->UpdateGround(position, boxHeight, 0, 0.0f);

    const PhysicAttributes::ContactRecord& record = attributes->contactRecord;
    if (attributes->contact) {
        const vector2d n = slideAlong(m_body, record.depth < -record.limit ? record.normals[1] : record.normals[0]);
        setContactNormal(n.X, n.Y);
        attributes->contact = false;
    }
    if (m_snapToGround && record.depth < 0.5f && !m_inCover) {
        const vector2d n = slideAlong(m_body, record.normals[0]);
        setContactNormal(n.X, n.Y);
    }

    if (m_body) {
        // The axis whose coordinate lies in the band pushes; x is looked at first.
        float reach = std::fabs(position.X);
        if (reach < kBoundaryStart || reach > kBoundaryEnd) reach = std::fabs(position.Y);
        if (reach >= kBoundaryStart && reach <= kBoundaryEnd) {
            const float length = std::sqrt(position.X * position.X + position.Y * position.Y);
            if (length > 0.0f) {
                const float push = (reach - kBoundaryStart) / 1000.0f;
                m_body->linearVelocity.x -= push * position.X / length;
                m_body->linearVelocity.y -= push * position.Y / length;
                if (m_body->linearVelocity.x != 0.0f || m_body->linearVelocity.y != 0.0f) m_body->SetAwake(true);
            }
        }
    }

    float z = position.Z;
    const float water = attributes->GetWaterHeight(position) - kWaterDepth;
    if (m_snapToGround && !m_isAiming && !m_isShooting && !m_teleported) {
        const float seconds = float(dt) / 1000.0f;
        if (m_fallState != 1 && (m_fallState < 3 || m_fallState > 5))
            m_verticalSpeed += seconds * kGravity * m_animator.m_speedFactor;
        const float floor = z <= water ? water : m_groundHeight;
        float m = seconds * m_verticalSpeed;
        if (attributes->GetCeilingHeight() < z + m + boxHeight && m_verticalSpeed > 0.0f) m_verticalSpeed = m = 0.0f;

        if (floor < z + m - kStepDown) {
            if (m_fallState == 0 || m_fallState == 8) {
                bool running = false;
                for (int32_t index : kTakeOffs) running = running || m_animator.isPlaying(index);
                if (running) {
                    m_fallState = 1;
                } else {
                    m_isFallingDown = m_isGettingUp = m_isLyingDown = false;
                    clearAnimEndAction();
                    m_fallState = 6;
                    m_airborne = true;
                }
            }
            if (m_animator.isPlaying(Anim::Backrun) || m_animator.isPlaying(Anim::Backwalk)) m_fallState = 6;
        }
        const bool falling = m_fallState == 1 || m_fallState == 6 || m_fallState == 8;
        const bool lands = floor >= z + m - kStepDown && (floor >= z + m || !falling);
        if (!lands && (m_fallState == 6 || m_fallState == 8)) {
            // A fall goes on until the next step would pass the floor, also within the last
            // 50 units: stopping there would leave the character hanging above the ground.
            z += m;
            m_fallDistance -= m;
        } else if (lands) {
            const bool inFall = m_fallDistance > 0.0f || m_fallState == 1 || m_fallState == 6;
            if (m_groundHeight < -kWaterDepth) {
                z = water;
                if (inFall) m_fallState = 8;
            } else {
                z = m_groundHeight;
                if (inFall) {
                    if (m_fallDistance >= kDeadlyFall) {
                        m_fallState = 9;
                    } else if (m_fallDistance >= kSafeFall) {
                        m_fallState = 8;
                        if (z > water)
                            TakeDamage(float(int32_t((m_fallDistance - kSafeFall) * 300.0f / 2600.0f)), kFallDamageKind,
                                       nullptr, 0);
                    } else {
                        m_fallState = 2;
                    }
                }
            }
            m_verticalSpeed = 0.0f;
            m_fallDistance = 0.0f;
            m_climbFinished = false;
            m_airborne = false;
        }
    }

    m_teleported = false;
    if (z != position.Z) raiseSceneNode(z - position.Z);
    if (m_body) {
        const vector3d at = node->getAbsolutePosition();
        m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), m_body->GetAngle());
        m_body->SetHeight(z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    }
}
