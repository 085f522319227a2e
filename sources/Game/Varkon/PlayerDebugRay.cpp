// The player's debug aim ray: with the "debugTestRay" switch on, every frame's state refresh
// casts a ray ahead of and down from the player and draws what it met.
#include "Game/Varkon/Player.h"

#include "Game/States/DebugDraw.h"
#include "Game/World/LevelRayTest.h"

using quarra::vector3d;

namespace {

constexpr float kRayRaise = 50.0f;
constexpr float kRayLength = 2000.0f;
constexpr float kNormalLength = 300.0f;
constexpr uint32_t kClearColour = 0xFF00FF00u;
constexpr uint32_t kHitColour = 0xFFFF0000u;
constexpr uint32_t kNormalColour = 0xFF0000FFu;

} // namespace

void Player::refreshState() {
    Character::refreshState();
    if (!gDebugTestRay) return;
    const vector3d facing = GetNegYAxis();
    const vector3d start = GetPosition() + vector3d(0.0f, 0.0f, kRayRaise);
    vector3d delta = (facing + vector3d(0.0f, 0.0f, -1.0f)) * kRayLength;
    vector3d hit, normal;
    if (TestRay(this, start, delta, false, false, false, true, &hit, &normal, nullptr, nullptr) == 1) {
        DebugDraw::AddLine(start, start + facing * kRayLength, kClearColour);
        return;
    }
    DebugDraw::AddLine(start, hit, kHitColour);
    DebugDraw::AddLine(hit, hit + normal * kNormalLength, kNormalColour);
}
