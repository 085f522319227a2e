// STAND-IN for the player's values: see the header.
#include "Game/Varkon/PlayerStandIn.h"

#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/AnimationIndex.h"
#include "kzf/console/Console.h"
#include "Game/World/LevelObject.h"
#include "Game/Persistence/TrackParamsFile.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {
// A bool passed here converts to int first, so it is recorded as 1 or 0.
std::string str(int32_t v) {
    return std::to_string(v);
}
} // namespace

PlayerStandIn* PlayerStandIn::GetInstance() {
    // Never destroyed: its weapons would be unloaded at exit after the templates they came from.
    static PlayerStandIn* player = new PlayerStandIn();
    return player;
}

// Assigns a fresh record over the old one in place. Pointers from GetInstance stay valid, while
// the values read through them return to their defaults.
void PlayerStandIn::Reset() {
    *this = PlayerStandIn();
}

namespace {
// The player and the whole-body animation LogPlayerAnimation last told of.
const Player* g_loggedPlayer = nullptr;
int32_t g_loggedAnimation = -1;

// The log tells what the player does: each change of its whole-body animation, with where it
// stands, so that a run shows the player walking, running and stopping.
void LogPlayerAnimation(const Player* player) {
    const int32_t logical = player->m_animator.m_channel[0].logical;
    // Both the player and the animation must match for a line to be skipped, so a newly current
    // player is told of even when it plays the same animation.
    if (player == g_loggedPlayer && logical == g_loggedAnimation) return;
    g_loggedPlayer = player;
    g_loggedAnimation = logical;
    // The index is remembered before this test. An animation going 3, -1, 3 is therefore printed
    // twice, and the -1 never reaches the name table.
    if (logical < 0 || logical >= Anim::kSetEntries) return;
    const quarra::vector3d at = player->GetPosition();
    kzf::Println("player: %s (%d) at (%.0f, %.0f, %.0f)", Anim::kAnimationNames[logical], int(logical), double(at.X),
                 double(at.Y), double(at.Z));
}
} // namespace

void PlayerStandIn::Update(float ms) {
    RecordStandInCall("Player::Update " + std::to_string(ms));
    if (Player* current = Player::GetCurrent()) {
        // Bounds the time before the cast, as converting a float outside the int32_t range is
        // undefined. Negative values and NaN fail the first test and give 0, 16.7 gives 16, and
        // the cap of 1000000000 fits.
        current->Update(int32_t(ms > 0.0f ? (ms < 1.0e9f ? ms : 1.0e9f) : 0.0f));
        LogPlayerAnimation(current);
    }
}

void PlayerStandIn::setCash(int32_t value) {
    RecordStandInCall("Player::setCash " + str(value));
    cash = value;
}

// With a current player, its own addCash decides the new sum and the record copies the result, so
// the two agree afterwards. displayMs is only recorded.
void PlayerStandIn::addCash(int32_t amount, int32_t displayMs) {
    RecordStandInCall("Player::addCash " + str(amount) + " " + str(displayMs));
    if (Player* current = Player::GetCurrent()) {
        current->addCash(amount);
        cash = current->getCash();
        return;
    }
    cash += amount;
}

// A null follower is accepted and recorded as "none".
void PlayerStandIn::addFollower(LevelObject* follower) {
    RecordStandInCall("Player::addFollower " + (follower ? follower->name : std::string("none")));
}

void PlayerStandIn::removeFollower(LevelObject* follower) {
    RecordStandInCall("Player::removeFollower " + (follower ? follower->name : std::string("none")));
}

// The count goes up with or without a player. Only the reward itself needs a current one.
void PlayerStandIn::awardJump() {
    RecordStandInCall("Player::awardJump");
    ++jumpsAwarded;
    if (Player* current = Player::GetCurrent()) current->awardJump();
}

void PlayerStandIn::spendCash(int32_t amount) {
    RecordStandInCall("Player::spendCash " + str(amount));
    if (Player* current = Player::GetCurrent()) {
        current->spendCash(amount);
        cash = current->getCash();
        return;
    }
    if (infiniteMoney || amount <= 0) return;
    // Takes the smaller of the amount and the cash: with 50 in hand, spending 80 takes 50 and
    // leaves 0, while spending 20 leaves 30.
    cash -= amount < cash ? amount : cash;
}

void PlayerStandIn::heal(int32_t amount) {
    RecordStandInCall("Player::heal " + str(amount));
    if (Player* current = Player::GetCurrent()) {
        // The sum is made in 64 bits so that a very large amount cannot overflow before the cap.
        // With health 80, maximum 100 and amount 30, 110 is cut to 100.
        const int64_t healed = int64_t(current->m_health) + amount;
        current->setHealth(int32_t(healed < current->m_maxHealth ? healed : current->m_maxHealth));
        return;
    }
    const int64_t healed = int64_t(health) + amount;
    health = int32_t(healed < maxHealth ? healed : maxHealth);
}

void PlayerStandIn::setArmor(int32_t value) {
    RecordStandInCall("Player::setArmor " + str(value));
    if (Player* current = Player::GetCurrent()) {
        current->setArmor(value);
        return;
    }
    // Without a player the value becomes the maximum too: 50 gives 50 of 50. A caller wanting
    // another maximum calls setArmorMax afterwards, or this line overwrites it.
    armor = value;
    armorMax = value;
}

// --- the player's values where they live ----------------------------------------------------------

int32_t PlayerStandIn::getCash() const {
    if (const Player* current = Player::GetCurrent()) return current->getCash();
    return cash;
}

quarra::vector3d PlayerStandIn::getPosition() const {
    if (const Player* current = Player::GetCurrent()) return current->GetPosition();
    if (const LevelObject* object = GetPlayerObject()) return object->GetPosition();
    return quarra::vector3d(position[0], position[1], position[2]);
}

int32_t PlayerStandIn::getLevel() const {
    if (const Player* current = Player::GetCurrent()) return current->getLevel();
    return level;
}

// The price has 64 bits and the cash is widened to match, so a price above the int32_t range is
// compared correctly instead of wrapping to a small or negative one.
bool PlayerStandIn::canPay(int64_t price) const {
    if (const Player* current = Player::GetCurrent()) return current->m_infiniteMoney || current->getCash() >= price;
    return infiniteMoney || cash >= price;
}

bool PlayerStandIn::isHurt() const {
    if (const Player* current = Player::GetCurrent()) return current->m_health < current->m_maxHealth;
    return health < maxHealth;
}

int32_t PlayerStandIn::getArmor() const {
    if (const Player* current = Player::GetCurrent()) return int32_t(current->m_armor);
    return armor;
}

int32_t PlayerStandIn::getArmorMax() const {
    if (const Player* current = Player::GetCurrent()) return current->m_armorMax;
    return armorMax;
}

void PlayerStandIn::setArmorMax(int32_t value) {
    if (Player* current = Player::GetCurrent()) {
        current->m_armorMax = value;
        return;
    }
    armorMax = value;
}

void PlayerStandIn::setArmorAbsorb(int32_t percent) {
    if (Player* current = Player::GetCurrent()) {
        current->m_armorAbsorbPercent = float(percent);
        return;
    }
    armorAbsorb = percent;
}

// The reference can change from the record's inventory to the player's once a player with weapons
// is current. Ask again rather than keep it across that change.
WeaponInventory& PlayerStandIn::getInventory() {
    if (Player* current = Player::GetCurrent(); current && current->m_weapons) return *current->m_weapons;
    return inventory;
}

int32_t PlayerStandIn::getNitroCharges() const {
    if (const Player* current = Player::GetCurrent()) return current->m_nitroCharges;
    return nitroPurchases;
}

void PlayerStandIn::addNitroCharge() {
    if (Player* current = Player::GetCurrent()) {
        ++current->m_nitroCharges;
        return;
    }
    ++nitroPurchases;
}

bool PlayerStandIn::hasInfiniteMoney() const {
    if (const Player* current = Player::GetCurrent()) return current->m_infiniteMoney;
    return infiniteMoney;
}

// Unlike spendCash this may push the cash below zero and ignores infinite money: 30 less 100 gives
// -70. The 64-bit difference is clamped, so the cash stops at the int32_t limits instead of
// wrapping.
void PlayerStandIn::chargeCash(int32_t amount) {
    if (Player* current = Player::GetCurrent()) {
        current->setCash(int32_t(std::clamp<int64_t>(int64_t(current->getCash()) - amount, INT32_MIN, INT32_MAX)));
        cash = current->getCash();
        return;
    }
    cash = int32_t(std::clamp<int64_t>(int64_t(cash) - amount, INT32_MIN, INT32_MAX));
}

int32_t PlayerStandIn::getEquippedWeaponValue() const {
    if (const Player* current = Player::GetCurrent()) return WeaponManager::GetInstance()->GetEquippedWeaponsValue(current);
    return equippedWeaponValue;
}

// With a player, the sum is made from its respect and copied back to the record. Without one it
// goes through setRespect, which also records the call. Both sums are clamped to the int32_t
// range.
void PlayerStandIn::addRespect(int32_t points) {
    if (Player* current = Player::GetCurrent()) {
        current->setRespect(int32_t(std::clamp<int64_t>(int64_t(current->getRespect()) + points, INT32_MIN, INT32_MAX)));
        respectPoints = current->getRespect();
        return;
    }
    setRespect(int32_t(std::clamp<int64_t>(int64_t(respectPoints) + points, INT32_MIN, INT32_MAX)));
}

bool PlayerStandIn::holdsObject(const LevelObject* object) const {
    // Null must be turned away first: an empty rental slot is null too and would count as a match.
    if (!object) return false;
    const Player* current = Player::GetCurrent();
    return current && std::find(std::begin(current->m_rentalVehicle), std::end(current->m_rentalVehicle), object) !=
                          std::end(current->m_rentalVehicle);
}

bool PlayerStandIn::isInWorld() const {
    return Player::GetCurrent() != nullptr || inWorld;
}

bool PlayerStandIn::isNodeVisible() const {
    // A player that has no scene node counts as visible.
    if (const Player* current = Player::GetCurrent()) return !current->sceneNode || current->sceneNode->isVisible();
    return nodeVisible;
}

void PlayerStandIn::setNodeVisible(bool visible) {
    if (Player* current = Player::GetCurrent()) {
        if (current->sceneNode) current->sceneNode->setVisible(visible);
        return;
    }
    nodeVisible = visible;
}

uint32_t PlayerStandIn::getStateFlags() const {
    if (const Player* current = Player::GetCurrent()) return current->m_stateFlags;
    return stateFlags;
}

bool PlayerStandIn::isAiming() const {
    // Asks the player object rather than the current player, so a level object standing in for the
    // player can answer as well, provided AsCharacter accepts it.
    const Character* player = AsCharacter(GetPlayerObject());
    return player && player->isAimingWeapon();
}

bool PlayerStandIn::probesInUse() const {
    const Character* player = AsCharacter(GetPlayerObject());
    return player && player->m_climbAllowed && !player->isSeated();
}

LevelObject* PlayerStandIn::getVehicle() const {
    if (const Player* current = Player::GetCurrent()) return current->m_currentVehicle;
    return PlayerVehicle();
}

bool PlayerStandIn::drivesVehicle() const {
    if (const Player* current = Player::GetCurrent())
        return current->isSeated();
    // The record needs both signs: with inVehicle false, the driving bit 0x100 alone is not
    // enough.
    return inVehicle && IsDriving();
}

// The result is an index for getPower, which answers null for the -1 of an unlisted metatype.
// Metatype 522, for example, leads to kind 2.
int32_t PlayerStandIn::PowerKindOfMetaType(int32_t metaType) {
    switch (metaType) {
    case 273: return 0;
    case 53: return 1;
    case 522: return 2;
    case 181: return 3;
    default: return -1;
    }
}

PlayerPower* PlayerStandIn::getPower(int32_t kind) {
    if (kind < 0 || kind >= PlayerPower::kKindCount) return nullptr;
    // The set answers with the current player's own power once there is one.
    return &powers[kind];
}

// Stores the place in the record alone. getPosition reads it only when there is neither a current
// player nor a player object.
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
    // Any b other than 0 means the weapons are lost.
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
    // Levels count from 0 here and from 1 in the tracking: level 4 is tracked as 5. The cast comes
    // before the addition, so a level of -1 wraps cleanly to 0.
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

// The player's own levelUp may change its respect as well, so both values are copied back. Without
// a player only the level moves.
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
    if (Player* current = Player::GetCurrent()) {
        current->m_nitroCharges = value;
        return;
    }
    nitroPurchases = value;
}

void PlayerStandIn::setConsumable(int32_t index, int32_t count) {
    // An index outside 0..3 is dropped before the call is recorded, so it leaves no trace in the
    // record.
    if (index < 0 || index > 3) return;
    RecordStandInCall("Player::setConsumable " + str(index) + " " + str(count));
    consumables[index] = count;
    // The consumables are the charges of the four powers.
    if (PlayerPower* power = getPower(index)) power->charges = count;
}

// Works on whichever inventory getInventory answers with. The weapon is looked up first, and an
// index without one returns before anything is recorded or changed.
void PlayerStandIn::addWeapon(int32_t index, int32_t equip) {
    WeaponManager* manager = WeaponManager::GetInstance();
    WeaponInventory& held = getInventory();
    Weapon* weapon = manager->GetWeapon(index, held);
    if (!weapon) return;
    RecordStandInCall("Player::addWeapon " + str(index) + " " + str(equip));
    // Clears the lock bit alone and keeps the other flags. This happens even when equip is 0, so
    // the weapon is then unlocked but not put in the hand.
    weapon->weaponFlags &= ~Weapon::kFlagLocked;
    if (!equip) return;
    // The weapon is given to the inventory before it is selected.
    manager->GiveWeapon(held, index, false);
    // getInventory falls back to the record's inventory for a player without one of its own. The
    // address test catches that case, so the player selects only from an inventory it owns, and
    // otherwise the manager selects with no character.
    if (Player* current = Player::GetCurrent(); current && current->m_weapons == &held)
        current->selectWeapon(index);
    else
        manager->SelectWeapon(nullptr, index, held);
}
