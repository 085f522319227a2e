// The player's relay of damage, health and armour to the HUD's status bars, and what the player
// lets go of when an object leaves the world.
#include "Game/Varkon/Player.h"

#include "Game/Achievements/Achievements.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Shop.h"

namespace {

constexpr int32_t kBulletDamage = 0;
constexpr float kAimShakeMs = 500.0f;

} // namespace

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
    return Character::TakeDamage(amount, type, source, kind);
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
