// Small operations scripts and the frame ask of a character: its sounds, the point it looks at,
// fright, a random animation of a range, the level-of-detail node shown, what it says when
// annoyed, and the fire it catches when its node is shown.
#include "Game/Varkon/Character.h"

#include "IO/Audio/CharacterSFXManager.h"

#include "Core/Application.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kRandomAnimationBlend = 300;
constexpr int32_t kSoundAnnoyed = 5;
constexpr int32_t kSoundScream = 29;
constexpr int32_t kScaredProperty = 160;

} // namespace

int32_t Character::PlaySound(int32_t sound, int32_t, int32_t) {
    CharacterSFXManager* sfx = CharacterSFXManager::GetInstance();
    // A character without a chosen set speaks with the set of its name, looked up once; one
    // whose name has none (the player's object is unnamed) with the set of its template's name.
    if (m_soundSet == -1) {
        int32_t set = sfx->findSetFor(name);
        if (set < 0 && metaType && metaType->nameLength > 0)
            set = sfx->findSetFor(std::string(metaType->name, size_t(metaType->nameLength)));
        m_soundSet = set >= 0 ? set : -2;
    }
    return sfx->playCharacterSound(this, sound) ? 1 : 0;
}

void Character::playSound(int32_t id) {
    PlaySound(id, 0, 0);
}

void Character::setLookPoint(const quarra::vector3d& point) {
    m_lookPoint = point;
    m_ownLookPoint = true;
}

void Character::setScared(bool flag) {
    m_isScared = flag;
    SetProperty(kScaredProperty, flag ? 1 : 0);
}

void Character::playRandomAnimation(int32_t first, int32_t count) {
    m_randomAnimBase = -1;
    int32_t index = first;
    // A range of no animations plays its first: a draw modulo 0 has no answer.
    if (count > 0) {
        for (int32_t tries = 0; tries < 3; ++tries) {
            index = first + std::rand() % count;
            if (index != m_randomAnimCurrent) break;
        }
    }
    setAnimation(index, 1.0f, kRandomAnimationBlend, &Character::onAnimationEnd);
    // Playing clears the range: it is stored after, for the frame's next draw.
    m_randomAnimBase = first;
    m_randomAnimCount = count;
    m_randomAnimCurrent = index;
}

int32_t Character::SelectNodeGroup(int32_t level) {
    if (!lodGroups) return kNoNodeGroup;
    for (int32_t i = 0; i < kLodGroupCount; ++i)
        for (quarra::ISceneNode* node : lodGroups[i])
            if (node) node->setVisible(false);
    for (int32_t i = std::min(level, kLodGroupCount - 1); i >= 0; --i) {
        bool present = false;
        for (quarra::ISceneNode* node : lodGroups[i])
            if (node) {
                node->setVisible(true);
                present = true;
            }
        if (present) return i;
    }
    return kNoNodeGroup;
}

void Character::sayAnnoyed() {
    speakThrottled(kSoundAnnoyed);
}

void Character::onBecameVisible() {
    if (!sceneNode || !sceneNode->isVisible()) return;
    m_onFire = true;
    if (Weapon::s_bloodEffects) playBloodPuddle();
    m_fireStartTime = Application::GetDeviceTimeMs();
    m_burnMarked = true;
    if (!IsDead()) speakThrottled(kSoundScream);
}
