// Line of sight: whether a character sees an object, after taking over what an alerted ally
// near it already knows of where the object is.
#include "Game/Varkon/Character.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/SightingShare.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicQueries.h"

#include "quarra/scene/ISceneNode.h"

using quarra::vector3d;

namespace {

constexpr float kRaise = 50.0f;
constexpr float kShareRange = 1000.0f;
constexpr float kShareRangeSeated = 2000.0f;
constexpr uint32_t kSeenColour = 0xffffffffu;
constexpr uint32_t kUnseenColour = 0xff0000ffu;

// The head's position, else where the character stands.
vector3d HeadOf(const Character& c) {
    if (quarra::ISceneNode* head = c.m_animator.getBinding().head) return head->getAbsolutePosition();
    return c.GetPosition();
}

} // namespace

bool Character::shareSighting(LevelObject* object) {
    if (!FactionsManager::GetInstance()->IsEnabled(m_faction)) return false;
    if (!SightingShare::FindSharer(*this, object, isSeated() ? kShareRangeSeated : kShareRange)) return false;
    m_lookPoint = object->GetPosition();
    m_ownLookPoint = true;
    return true;
}

bool Character::canSee(LevelObject* object) {
    if (!object) return false;
    Character* other = AsCharacter(object);
    if (other && other->m_stealthed) return false;
    if (!IsPlayer(this)) shareSighting(object);

    const bool seatedNpc = !IsPlayer(this) && isSeated();
    vector3d eye = seatedNpc ? m_currentVehicle->GetPosition() : HeadOf(*this);
    if (m_inCover) eye.Z += kRaise;
    const vector3d aim = other ? (other->isSeated() ? other->m_currentVehicle->GetPosition() : HeadOf(*other))
                               : object->GetPosition();
    const vector3d delta(aim.X - eye.X, aim.Y - eye.Y, aim.Z + kRaise - eye.Z);
    LevelObject* caller = seatedNpc ? static_cast<LevelObject*>(m_currentVehicle) : this;
    vector3d ray = delta;
    ph::phFixture* hit = nullptr;
    bool seen = TestRay(caller, eye, ray, false, false, false, true, nullptr, nullptr, &hit, nullptr) != 0;
    if (!seen) {
        // Only another object's body hides it: world bodies without an owner and its own do not.
        // A seated character is aimed at through its vehicle, so the ray ends in the vehicle's
        // body: that body is its own too, or nobody would ever see a driver.
        const LevelObject* owner = GetFixtureOwner(hit);
        seen = !owner || owner == object || (other && other->isSeated() && owner == other->m_currentVehicle);
    }
    if (seen && IsPlayer(object) && IsOfType(object->GetTypeRecord(), &Player::kTypeRecord)) {
        Player* player = static_cast<Player*>(object);
        if (player->m_trackSightings) player->m_wasSeen = true;
    }
    if (m_debugSwitches[kDebugCover]) drawSight(eye, aim, seen);
    return seen;
}

void Character::drawSight(const vector3d& eye, const vector3d& aim, bool seen) const {
    DebugDraw::AddLine(eye, aim + vector3d(0.0f, 0.0f, kRaise), seen ? kSeenColour : kUnseenColour);
    vector3d centre = m_lookPoint;
    bool known = m_ownLookPoint;
    const WantedLevelManager* wanted = WantedLevelManager::Peek();
    if (!m_ownLookPoint && WantedLevelManager::IsPolice(this) && wanted && wanted->policeSearching) {
        const float* p = wanted->lastKnownPlayerPosition;
        centre = vector3d(p[0], p[1], p[2]);
        known = true;
    }
    DebugDraw::AddCircle(centre, 50.0f, 360, known ? kSeenColour : kUnseenColour);
}
