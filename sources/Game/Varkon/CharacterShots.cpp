// STAND-IN: what a weapon's shot asks of the character until its aiming and damage parts land
// (see Character.h), and the character debug page with the aim cones of the
// player's shots.
#include "Game/Varkon/Character.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/debugger/Tweakable.h"

int32_t Character::s_minCone = 0;
int32_t Character::s_maxCone = 0;

namespace {

constexpr float kMissedShotLength = 5000.0f;
constexpr uint32_t kMissedShotColour = 0xffffffffu;
constexpr uint32_t kHitShotColour = 0xff0000ffu;

class CharacterWeaponsPage : public quarra::Tweakable {
public:
    CharacterWeaponsPage() : Tweakable("Character") {
        AddInt("min cone", &Character::s_minCone);
        SetRangeAndDesc("min cone", "[0,180]", "");
        AddInt("max cone", &Character::s_maxCone);
        SetRangeAndDesc("max cone", "[0,180]", "");
    }
};

quarra::Tweakable* CreateCharacterWeaponsPage(void*) {
    return new CharacterWeaponsPage();
}

const bool g_characterPageRegistered = TweakRegistry::Register("Character", &CreateCharacterWeaponsPage);

} // namespace

bool Character::isAimingWeapon() const {
    return IsPlayer(this) && Player::GetInstance()->aiming;
}

quarra::vector3d Character::getAimPoint() const {
    quarra::ISceneNode* node = m_aimNodes[m_inCover ? 0 : 1];
    return node ? node->getAbsolutePosition() : GetPosition();
}

float Character::accuracyFactor() const {
    const bool armed = m_weapons && WeaponManager::IsArmed(*m_weapons);
    return m_accuracy[armed ? 1 : 0] * m_accuracyScale;
}

void Character::addDebugShot(const quarra::vector3d& from, const quarra::vector3d& to, bool hit) {
    if (hit) {
        DebugDraw::AddLine(from, to, kHitShotColour);
        return;
    }
    quarra::vector3d along = to - from;
    const float length = along.getLength();
    if (length > 0.0f) along *= kMissedShotLength / length;
    DebugDraw::AddLine(from, from + along, kMissedShotColour);
}
