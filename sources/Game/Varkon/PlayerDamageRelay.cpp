// The player's relay of damage, health and armour to the HUD's status bars, and what the player
// lets go of when an object leaves the world.
#include "Game/Varkon/Player.h"

#include "Game/Achievements/Achievements.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Shop.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr int32_t kBulletDamage = 0;
constexpr int32_t kApplyPendingDamage = 14;
constexpr float kAimShakeMs = 500.0f;
// A hit taking a quarter of the maximum health shows at full strength; weaker ones in
// proportion, but never so faint that the edge cannot be seen.
constexpr int32_t kFullHitShareDivisor = 4;
constexpr int32_t kFaintestHit = 64;

int32_t HitStrength(int64_t loss, int32_t maxHealth) {
    if (maxHealth <= 0) return 255;
    return int32_t(std::clamp<int64_t>(loss * 255 * kFullHitShareDivisor / maxHealth, kFaintestHit, 255));
}

} // namespace

int32_t HitEdgeOnScreen(const vector3d& at, const vector3d& from, const vector3d& view) {
    const float dx = from.X - at.X, dy = from.Y - at.Y;
    if (dx == 0.0f && dy == 0.0f) return -1;
    const float ahead = dx * view.X + dy * view.Y;
    // Positive to the left: the view turned counter-clockwise, as the move input's angles go.
    const float left = view.X * dy - view.Y * dx;
    if (std::fabs(ahead) >= std::fabs(left)) return ahead >= 0.0f ? 2 : 3;
    return left > 0.0f ? 0 : 1;
}

int32_t Player::TakeDamage(float amount, int32_t type, LevelObject* source, int32_t kind) {
    const Character* attacker = AsCharacter(source);
    if (attacker && !attacker->isPlayerType() &&
        FactionsManager::GetInstance()->IsFriendly(m_faction, attacker->m_faction))
        return 0;
    if (Player::GetCurrent() == this) {
        if (isAimingGrenade()) cancelGrenade();
        // A bullet only shakes the aim; any other hit takes the player out of the aim.
        if (isAimingWeapon()) {
            if (type == kBulletDamage)
                m_aimShakeMs = kAimShakeMs;
            else
                CControlManager::GetInstance()->SwitchToDefault(true);
        }
        // The bullets the player took: statistic 5, the one counter of the player's that counts
        // single hits (the frame's wanted-level mark is a value set every frame, not a count).
        if (type == kBulletDamage) Achievements::GetInstance()->CountPlayerEvent();
    }
    onThreat(source);
    CHudManager::GetInstance()->FlashHealthBar(false);
    const int64_t before = int64_t(m_health) + int64_t(m_armor) + m_damagePool;
    const int32_t result = Character::TakeDamage(amount, type, source, kind);
    // The side the hit came from lights up, as strong as the hit was; a pending blow shows
    // when it lands, from the one who dealt it.
    const int64_t loss = before - (int64_t(m_health) + int64_t(m_armor) + m_damagePool);
    const LevelObject* from = source ? source : type == kApplyPendingDamage ? m_lastAttacker : nullptr;
    if (Player::GetCurrent() == this && loss > 0 && from && from != this) {
        const int32_t edge = HitEdgeOnScreen(GetPosition(), from->GetPosition(), MiniMap::ViewDirection());
        if (edge >= 0) CHudManager::GetInstance()->ShowHitFrom(edge, HitStrength(loss, m_maxHealth));
    }
    return result;
}

void Player::addHealth(int32_t amount, bool raiseMax) {
    CHudManager::GetInstance()->FlashHealthBar(true);
    Character::addHealth(amount, raiseMax);
}

int32_t Player::absorbByPool(int32_t amount) {
    CHudManager::GetInstance()->StopShieldBlink();
    return Character::absorbByPool(amount);
}

int32_t Player::absorbByArmor(int32_t amount) {
    CHudManager::GetInstance()->StopArmorBlink();
    return Character::absorbByArmor(amount);
}

void Player::setDamagePool(int32_t value) {
    setShield(value);
}

void Player::OnObjectRemoved(LevelObject* object) {
    if (!object) return;
    Lock* lock = Lock::GetInstance();
    if ((lock && lock->GetTarget() == object) || m_target == object) releaseLock();
    if (m_soundVehicle && m_soundVehicle == object) {
        m_soundVehicle->releaseEngineSound();
        m_soundVehicle = nullptr;
    }
    if (m_rentalSpawned == object) m_rentalSpawned = nullptr;
    for (LevelObject*& rental : m_rentalVehicle)
        if (rental == object) rental = nullptr;
    if (Character* c = AsCharacter(object); c && c->m_followTarget == this) c->follow(nullptr);
    for (LevelObject** held : {&m_teleportTarget, &m_usableObject, &m_interactionObject})
        if (*held == object) *held = nullptr;
    if (m_currentShop && static_cast<LevelObject*>(m_currentShop) == object) m_currentShop = nullptr;
    Character::OnObjectRemoved(object);
}
