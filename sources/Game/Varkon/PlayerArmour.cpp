// The player's armour: what an armour item or purchase gives, and the armour gauge that shows it.
#include "Game/Varkon/Player.h"

#include "Game/HUD/HudManager.h"

namespace {

// The gauge is filled past its end so that fresh armour reads as more than full.
constexpr float kFreshArmorRatio = 1.2f;

} // namespace

void Player::setArmor(int32_t value) {
    CHudManager::GetInstance()->BlinkArmorBar(kFreshArmorRatio);
    m_armor = float(value);
    m_armorMax = value;
}
