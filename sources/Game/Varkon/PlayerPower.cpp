// The four powers, and the player's side of them: the selection, the use of the selected power,
// the rage and the shield.
#include "Game/Varkon/PlayerPower.h"

#include "Game/HUD/HudManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/SpawnPoint.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"

namespace {

// Powers sound as 2-D sounds.
void PlayPowerSound(const char* label) {
    SoundManager::GetInstance()->playEx(nullptr, label, nullptr, false, 1.0f);
}

} // namespace

// Each result is a new object for the caller to delete; the owner pointer is only stored.
PlayerPower* PlayerPower::Create(int32_t kind, Player* owner) {
    switch (kind) {
    case kHeal:
        return new HealPower(owner);
    case kRage:
        return new RagePower(owner);
    case kSummon:
        return new SummonPower(owner);
    case kDefense:
        return new DefensePower(owner);
    default:
        return nullptr;
    }
}

int32_t HealPower::Use() {
    // RemoveCharge tests nothing, so the empty test here is what keeps the count from going below
    // zero.
    if (IsEmpty() || !owner || owner->GetHealth() >= owner->GetMaxHealth()) return 0;
    owner->addHealth(kHealth, false);
    RemoveCharge();
    return 1;
}

int32_t RagePower::Use() {
    if (IsEmpty() || !owner) return 0;
    owner->startRage();
    RemoveCharge();
    return 1;
}

int32_t SummonPower::Use() {
    if (IsEmpty() || !owner) return 0;
    // addFollower opens its tutorial only while this flag is false, so setting it before the spawn
    // keeps the tutorial closed for followers who join from here on.
    Player::s_followerTutorialShown = true;
    SpawnMgr::GetInstance()->SpawnFollowersAround(owner);
    PlayPowerSound("sfx_vodoo_scroll");
    RemoveCharge();
    return 1;
}

int32_t DefensePower::Use() {
    if (IsEmpty() || !owner) return 0;
    // A maximum of 0 means no shield yet, and without that test 0 >= 0 would pass for full. At 120
    // of 300 the shield goes back to 300, not up to 420.
    if (owner->m_damagePoolMax != 0 && owner->m_damagePool >= owner->m_damagePoolMax) return 0;
    owner->setShield(kShield);
    PlayPowerSound("sfx_potion_of_ancestors_defense");
    RemoveCharge();
    return 1;
}

PlayerPower& PlayerPowerSet::operator[](int32_t kind) {
    // This test also guards the table index below.
    if (kind < 0 || kind >= PlayerPower::kKindCount) return spare_;
    if (Player* current = Player::GetCurrent())
        if (PlayerPower* power = current->getPower(kind)) return *power;
    // The order has to follow the Kind values, since kind is the index. A current player with no
    // power in that place ends up here too.
    PlayerPower* own[PlayerPower::kKindCount] = {&heal_, &rage_, &summon_, &defense_};
    return *own[kind];
}

// --- the player's side ---------------------------------------------------------------------------

PlayerPower* Player::getPower(int32_t kind) const {
    return kind >= 0 && kind < kPowerCount ? m_powers[kind] : nullptr;
}

void Player::startRage() {
    // Running on past its last second: the display comes back with what is left.
    if (m_rageTimeMs < 1000) {
        m_rageExitShown = false;
        // Must run before the timer is set anew, as it shows the time left as a percentage of one
        // second: 400 ms gives 400 * 100 / 1000 = 40.
        CHudManager::GetInstance()->EnterBloodlust(m_rageTimeMs * 100 / 1000, false);
    }
    // Set, not added: a second rage with 3000 ms left lasts 5000, not 8000.
    m_rageTimeMs = 5000;
    PlayPowerSound("sfx_potion_of_ancestors_rage");
}

void Player::setShield(int32_t value) {
    m_damagePool = value;
    m_damagePoolMax = value;
    CHudManager::GetInstance()->BlinkShieldBar();
}

void Player::usePower() {
    PlayerPower* power = getPower(m_currentPower);
    if (power && !power->IsEmpty()) power->Use();
}

int32_t Player::nextPowerIndex(int32_t index) const {
    const int32_t from = index == -1 ? m_currentPower : index;
    // An index of -1 stands for the current selection. Index 3 wraps to 0, and one out of range
    // gives 0 as well.
    return from >= kPowerCount - 1 || from < 0 ? 0 : from + 1;
}

int32_t Player::previousPowerIndex(int32_t index) const {
    const int32_t from = index == -1 ? m_currentPower : index;
    // Index 0 wraps to 3, and one out of range also gives 3.
    return from <= 0 || from >= kPowerCount ? kPowerCount - 1 : from - 1;
}

void Player::cyclePower(int32_t direction) {
    // A direction of 0 steps backwards, like a negative one.
    setPower(direction > 0 ? nextPowerIndex() : previousPowerIndex());
}

void Player::setPower(int32_t index) {
    // Scripts name the power: an index outside the four is theirs to get wrong.
    if (index < 0 || index >= kPowerCount) {
        kzf::Println("Player: power %d does not exist (0 to %d); the selection stays %d", index, kPowerCount - 1,
                     m_currentPower);
        return;
    }
    m_currentPower = index;
    CHudManager::GetInstance()->ShowPower(index);
}
