// STAND-IN for the player: see the header.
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

Player* Player::GetInstance() {
    // Never destroyed: its weapons would be unloaded at exit after the templates they came from.
    static Player* player = new Player();
    return player;
}

void Player::Reset() {
    *this = Player();
}

void Player::Update(float ms) {
    RecordStandInCall("Player::Update " + std::to_string(ms));
}

void Player::setCash(int32_t value) {
    RecordStandInCall("Player::setCash " + str(value));
    cash = value;
}

void Player::addCash(int32_t amount, int32_t displayMs) {
    RecordStandInCall("Player::addCash " + str(amount) + " " + str(displayMs));
    cash += amount;
}

void Player::addFollower(LevelObject* follower) {
    RecordStandInCall("Player::addFollower " + (follower ? follower->name : std::string("none")));
}

void Player::removeFollower(LevelObject* follower) {
    RecordStandInCall("Player::removeFollower " + (follower ? follower->name : std::string("none")));
}

void Player::awardJump() {
    RecordStandInCall("Player::awardJump");
    ++jumpsAwarded;
}

void Player::addTravelDistance(float d, int32_t kind) {
    RecordStandInCall("Player::addTravelDistance " + std::to_string(d) + " " + str(kind));
    travelDistance += d;
}

void Player::addStuntDistance(float d) {
    RecordStandInCall("Player::addStuntDistance " + std::to_string(d));
    stuntDistance += d;
}

void Player::addJumpDistance(float d) {
    RecordStandInCall("Player::addJumpDistance " + std::to_string(d));
    jumpDistance += d;
}

void Player::endStunt() {
    RecordStandInCall("Player::endStunt");
    ++stuntsEnded;
}

void Player::spendCash(int32_t amount) {
    RecordStandInCall("Player::spendCash " + str(amount));
    if (infiniteMoney || amount <= 0) return;
    cash -= amount < cash ? amount : cash;
}

void Player::heal(int32_t amount) {
    RecordStandInCall("Player::heal " + str(amount));
    health = health + amount < maxHealth ? health + amount : maxHealth;
}

void Player::setArmor(int32_t value) {
    RecordStandInCall("Player::setArmor " + str(value));
    armor = value;
    armorMax = value;
}

void Player::setPosition(float x, float y, float z) {
    RecordStandInCall("Player::setPosition " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    position[0] = x;
    position[1] = y;
    position[2] = z;
}

void Player::setRotation(const float q[4]) {
    RecordStandInCall("Player::setRotation");
    for (int i = 0; i < 4; ++i) rotation[i] = q[i];
}

void Player::respawn(int32_t a, int32_t b) {
    RecordStandInCall("Player::respawn " + str(a) + " " + str(b));
}

void Player::resetState() {
    RecordStandInCall("Player::resetState");
}

void Player::updateAbsolutePosition() {
    RecordStandInCall("Player::updateAbsolutePosition");
}

void Player::setLevel(int32_t value, bool store) {
    RecordStandInCall("Player::setLevel " + str(value) + " " + str(store));
    level = value;
    SetTrackedPlayerLevel(uint32_t(value) + 1, store);
}

void Player::switchModel(int32_t model, int32_t flag) {
    RecordStandInCall("Player::switchModel " + str(model) + " " + str(flag));
    modelIndex = model;
}

void Player::setNameId(int32_t id) {
    RecordStandInCall("Player::setNameId " + str(id));
    nameId = id;
}

void Player::levelUp(int32_t count) {
    RecordStandInCall("Player::levelUp " + str(count));
    level += count;
}

void Player::setRespect(int32_t points) {
    RecordStandInCall("Player::setRespect " + str(points));
    respectPoints = points;
}

void Player::releaseRentals() {
    RecordStandInCall("Player::releaseRentals");
}

void Player::syncSavedValue() {
    RecordStandInCall("Player::syncSavedValue");
}

void Player::RecomputeUnlockCounts() {
    RecordStandInCall("Player::RecomputeUnlockCounts");
}

void Player::setHealth(int32_t value) {
    RecordStandInCall("Player::setHealth " + str(value));
    health = value;
}

void Player::setArab(int32_t value) {
    RecordStandInCall("Player::setArab " + str(value));
    arab = value;
}

void Player::setNitroPurchases(int32_t value) {
    RecordStandInCall("Player::setNitroPurchases " + str(value));
    nitroPurchases = value;
}

void Player::setConsumable(int32_t index, int32_t count) {
    if (index < 0 || index > 3) return;
    RecordStandInCall("Player::setConsumable " + str(index) + " " + str(count));
    consumables[index] = count;
}

void Player::addWeapon(int32_t index, int32_t equip) {
    WeaponManager* manager = WeaponManager::GetInstance();
    Weapon* weapon = manager->GetWeapon(index, inventory);
    if (!weapon) return;
    RecordStandInCall("Player::addWeapon " + str(index) + " " + str(equip));
    weapon->weaponFlags &= ~Weapon::kFlagLocked;
    if (!equip) return;
    manager->GiveWeapon(inventory, index, false);
    manager->SelectWeapon(nullptr, index, inventory);
}

void Player::SetLocationFlag(int32_t flag) {
    RecordStandInCall("Player::SetLocationFlag " + str(flag));
    locationFlag = flag;
}
