// STAND-IN for the character's line of sight: see Character::canSee.
#include "Game/Varkon/Character.h"

#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicQueries.h"

#include "quarra/scene/ISceneNode.h"

using quarra::vector3d;

namespace {

constexpr float kRaise = 50.0f;

// The head's position, else where the character stands.
vector3d HeadOf(const Character& c) {
    if (quarra::ISceneNode* head = c.m_animator.getBinding().head) return head->getAbsolutePosition();
    return c.GetPosition();
}

} // namespace

bool Character::canSee(LevelObject* object) {
    if (!object) return false;
    Character* other = AsCharacter(object);
    // A stealthed character is unseen at any distance, before a ray is cast; objects that aren't
    // characters skip this test.
    if (other && other->m_stealthed) return false;
    // A seated non-player looks from its vehicle's position, and the vehicle is then also the
    // ray's caller.
    const bool seatedNpc = !isPlayerType() && m_currentVehicle && (m_stateFlags & kStateSeated);
    vector3d eye = seatedNpc ? m_currentVehicle->GetPosition() : HeadOf(*this);
    if (m_inCover) eye.Z += kRaise;
    vector3d aim = other ? (other->m_currentVehicle ? other->m_currentVehicle->GetPosition() : HeadOf(*other))
                         : object->GetPosition();
    // Only the aim is raised here, so between equal heights the ray climbs 50 units; from cover,
    // with the eye raised too, it runs level.
    vector3d delta(aim.X - eye.X, aim.Y - eye.Y, aim.Z + kRaise - eye.Z);
    LevelObject* caller = seatedNpc ? static_cast<LevelObject*>(m_currentVehicle) : this;
    ph::phFixture* hit = nullptr;
    if (TestRay(caller, eye, delta, false, false, false, true, nullptr, nullptr, &hit, nullptr)) return true;
    const LevelObject* owner = GetFixtureOwner(hit);
    // A blocked ray still counts as sight unless the fixture belongs to some third object; the
    // target's own vehicle doesn't hide it.
    return !owner || owner == object || (other && owner == other->m_currentVehicle);
}
