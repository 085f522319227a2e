// STAND-IN: what a weapon's shot asks of the character until its aiming and damage parts land
// (see Character.h); the shot lines of the weapon debug switch; the page of the character
// pages' process-wide switches.
#include "Game/Varkon/Character.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/Varkon/CharacterDebugPage.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/debugger/Tweakable.h"

int32_t Character::s_minCone = 0;
int32_t Character::s_maxCone = 0;

namespace {

constexpr float kMissedShotLength = 5000.0f;

// The process-wide switches of the character pages.
class CharacterTweakPage : public quarra::Tweakable {
public:
    CharacterTweakPage() : Tweakable("Character") { AddBool("Add tab on spawn", &gAddTabOnSpawn); }
};

quarra::Tweakable* CreateCharacterTweakPage(void*) {
    return new CharacterTweakPage();
}

const bool g_characterPageRegistered = TweakRegistry::Register("Character", &CreateCharacterTweakPage);

} // namespace

// Only the character the user controls aims through the HUD's aiming modes (a mission can hand
// the controls to a plain character); every other character aims by its own pose.
bool Character::isAimingWeapon() const {
    return IsPlayer(this) && CControlManager::GetInstance()->InAimingMode();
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
    quarra::vector3d end = to;
    if (!hit) {
        quarra::vector3d along = to - from;
        const float length = along.getLength();
        if (length > 0.0f) along *= kMissedShotLength / length;
        end = from + along;
    }
    m_debugLines[0].push_back(from);
    m_debugLines[1].push_back(end);
    m_debugShotHits.push_back(hit);
}

void Character::clearDebugShots() {
    m_debugLines[0].clear();
    m_debugLines[1].clear();
    m_debugShotHits.clear();
}
