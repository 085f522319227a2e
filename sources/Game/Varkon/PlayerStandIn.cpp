// STAND-IN for the player's values: see the header.
#include "Game/Varkon/PlayerStandIn.h"

#include "Game/Varkon/Player.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"
#include "Game/Persistence/TrackParamsFile.h"

#include <string>

namespace {
std::string str(int32_t v) {
    return std::to_string(v);
}
} // namespace

PlayerStandIn* PlayerStandIn::GetInstance() {
    // Never destroyed: its weapons would be unloaded at exit after the templates they came from.
    static PlayerStandIn* player = new PlayerStandIn();
    return player;
}

void PlayerStandIn::Reset() {
    *this = PlayerStandIn();
}

void PlayerStandIn::Update(float ms) {
    RecordStandInCall("Player::Update " + std::to_string(ms));
}

void PlayerStandIn::setCash(int32_t value) {
    RecordStandInCall("Player::setCash " + str(value));
    cash = value;
}

void PlayerStandIn::addCash(int32_t amount, int32_t displayMs) {
    RecordStandInCall("Player::addCash " + str(amount) + " " + str(displayMs));
    if (Player* current = Player::GetCurrent()) {
        current->addCash(amount);
        cash = current->getCash();
        return;
    }
    cash += amount;
}

void PlayerStandIn::addFollower(LevelObject* follower) {
    RecordStandInCall("Player::addFollower " + (follower ? follower->name : std::string("none")));
}

void PlayerStandIn::removeFollower(LevelObject* follower) {
    RecordStandInCall("Player::removeFollower " + (follower ? follower->name : std::string("none")));
}

void PlayerStandIn::awardJump() {
    RecordStandInCall("Player::awardJump");
    ++jumpsAwarded;
}

void PlayerStandIn::spendCash(int32_t amount) {
    RecordStandInCall("Player::spendCash " + str(amount));
    if (Player* current = Player::GetCurrent()) {
        current->spendCash(amount);
        cash = current->getCash();
        return;
    }
    if (infiniteMoney || amount <= 0) return;
    cash -= amount < cash ? amount : cash;
}

void PlayerStandIn::heal(int32_t amount) {
    RecordStandInCall("Player::heal " + str(amount));
    health = health + amount < maxHealth ? health + amount : maxHealth;
}

void PlayerStandIn::setArmor(int32_t value) {
    RecordStandInCall("Player::setArmor " + str(value));
    armor = value;
    armorMax = value;
}

void PlayerStandIn::setPosition(float x, float y, float z) {
    RecordStandInCall("Player::setPosition " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    position[0] = x;
    position[1] = y;
    position[2] = z;
}

void PlayerStandIn::setRotation(const float q[4]) {
    RecordStandInCall("Player::setRotation");
    for (int i = 0; i < 4; ++i) rotation[i] = q[i];
}

void PlayerStandIn::respawn(int32_t a, int32_t b) {
    RecordStandInCall("Player::respawn " + str(a) + " " + str(b));
    if (Player* current = Player::GetCurrent()) current->respawn(a, b != 0);
}

void PlayerStandIn::prepareForMission(int32_t spawnKind) {
    RecordStandInCall("Player::prepareForMission " + str(spawnKind));
    if (Player* current = Player::GetCurrent()) current->prepareForMission(spawnKind);
}

void PlayerStandIn::resetState() {
    RecordStandInCall("Player::resetState");
}

void PlayerStandIn::updateAbsolutePosition() {
    RecordStandInCall("Player::updateAbsolutePosition");
}

void PlayerStandIn::setLevel(int32_t value, bool store) {
    RecordStandInCall("Player::setLevel " + str(value) + " " + str(store));
    level = value;
    SetTrackedPlayerLevel(uint32_t(value) + 1, store);
}

void PlayerStandIn::switchModel(int32_t model, int32_t flag) {
    RecordStandInCall("Player::switchModel " + str(model) + " " + str(flag));
    modelIndex = model;
}

void PlayerStandIn::setNameId(int32_t id) {
    RecordStandInCall("Player::setNameId " + str(id));
    nameId = id;
}

void PlayerStandIn::levelUp(int32_t count) {
    RecordStandInCall("Player::levelUp " + str(count));
    if (Player* current = Player::GetCurrent()) {
        current->levelUp(count);
        level = current->getLevel();
        respectPoints = current->getRespect();
        return;
    }
    level += count;
}

void PlayerStandIn::setRespect(int32_t points) {
    RecordStandInCall("Player::setRespect " + str(points));
    respectPoints = points;
}

void PlayerStandIn::releaseRentals() {
    RecordStandInCall("Player::releaseRentals");
}

void PlayerStandIn::syncSavedValue() {
    RecordStandInCall("Player::syncSavedValue");
}

void PlayerStandIn::RecomputeUnlockCounts() {
    RecordStandInCall("Player::RecomputeUnlockCounts");
}

void PlayerStandIn::setHealth(int32_t value) {
    RecordStandInCall("Player::setHealth " + str(value));
    health = value;
}

void PlayerStandIn::setArab(int32_t value) {
    RecordStandInCall("Player::setArab " + str(value));
    arab = value;
}

void PlayerStandIn::setNitroPurchases(int32_t value) {
    RecordStandInCall("Player::setNitroPurchases " + str(value));
    nitroPurchases = value;
}

void PlayerStandIn::setConsumable(int32_t index, int32_t count) {
    if (index < 0 || index > 3) return;
    RecordStandInCall("Player::setConsumable " + str(index) + " " + str(count));
    consumables[index] = count;
}

void PlayerStandIn::addWeapon(int32_t index, int32_t equip) {
    WeaponManager* manager = WeaponManager::GetInstance();
    Weapon* weapon = manager->GetWeapon(index, inventory);
    if (!weapon) return;
    RecordStandInCall("Player::addWeapon " + str(index) + " " + str(equip));
    weapon->weaponFlags &= ~Weapon::kFlagLocked;
    if (!equip) return;
    manager->GiveWeapon(inventory, index, false);
    manager->SelectWeapon(nullptr, index, inventory);
}
