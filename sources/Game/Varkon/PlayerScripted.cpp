// What the story's scripts ask of the player beyond its career: taking over another player
// character, and the object in a sniper rifle's sight.
#include "Game/Varkon/Player.h"

#include "Game/Weapon/Weapon.h"

#include "kzf/console/Console.h"

namespace {

constexpr int32_t kSniperKind = 26;
constexpr int32_t kAntiTankSniperKind = 31;

} // namespace

void Player::switchTo(LevelObject* character) {
    if (!character) {
        kzf::Println("Player: switch to no character; the player stays");
        return;
    }
    const RttiRecord* record = character->GetTypeRecord();
    if (record != &kTypeRecord && !IsOfType(record, &kTypeRecord)) {
        kzf::Println("Player: \"%s\" is no player character; the player stays", character->name.c_str());
        return;
    }
    static_cast<Player*>(character)->makeCurrent();
}

LevelObject* Player::getSniperTarget() const {
    if (!m_isAiming) return nullptr;
    const Weapon* weapon = getCurrentWeapon();
    if (!weapon) return nullptr;
    const int32_t kind = weapon->GetWeaponId();
    if (kind != kSniperKind && kind != kAntiTankSniperKind) return nullptr;
    return weapon->GetTargetUnderCrosshair(const_cast<Player*>(this));
}
