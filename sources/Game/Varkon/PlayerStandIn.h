#pragma once
// STAND-IN: the player's values before a player exists: one always-present record reached
// through Player::GetInstance(), the values the save stores and the operations that put them
// back, each recorded. The player character (Player.h) takes over cash, respect, level and
// infinite money from it when it is made. While a player is current, the record's cash, healing,
// armour, level up and spending go to it, the record mirrors its cash, and the getters of "the
// player's values where they live" below answer from it: callers that also run before the level
// loads (shops, items, vending machines) ask those instead of choosing themselves.
#include "Game/Varkon/PlayerPower.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;


class PlayerStandIn {
public:
    static PlayerStandIn* GetInstance();

    void setCash(int32_t value);
    void setArmor(int32_t value);
    void setPosition(float x, float y, float z);
    void setRotation(const float quaternion[4]);
    // Recorded ("Player::respawn <spawn kind> <lose weapons>"), and done by the current player
    // when there is one.
    void respawn(int32_t a, int32_t b);
    // Recorded ("Player::prepareForMission <spawn kind>"), and done by the current player when
    // there is one.
    void prepareForMission(int32_t spawnKind);
    void resetState();
    void updateAbsolutePosition();
    // Keeps the tracked player level (level + 1) up to date; with store the tracking
    // parameters' copy too.
    void setLevel(int32_t value, bool store);
    // The level the player is shown at, set by the start-level file.
    int32_t displayLevel = 0;
    // The player's rented vehicles and shop rentals given back (recorded "Player::releaseRentals").
    void releaseRentals();
    void switchModel(int32_t model, int32_t flag);
    void setNameId(int32_t id);
    // Raises the level by count (recorded "Player::levelUp <count>").
    void levelUp(int32_t count);
    // Sets the respect points and recomputes the level from them.
    void setRespect(int32_t points);
    // The values the save keeps taken over from the live ones (recorded "Player::syncSavedValue").
    void syncSavedValue();
    void RecomputeUnlockCounts();
    void setHealth(int32_t value);
    void setArab(int32_t value);
    // The boost charges: the current player's when there is one.
    void setNitroPurchases(int32_t value);
    // The charges of the power of that kind (the current player's once there is one).
    void setConsumable(int32_t index, int32_t count);
    // Gives the weapon of the index (unlocks it); with equip it goes into its class slot and
    // into the hand.
    void addWeapon(int32_t index, int32_t equip);

    int32_t cash = 0;
    // The character flags a mission and its skip move: no damage taken, the ready flag and the
    // property flag the skip restores it into, and whether others may pull the player out of a
    // vehicle or throw the player.
    bool invulnerable = false;
    bool readyFlag = true;
    bool property124Flag = true;
    bool hijackable = true;
    bool throwable = true;
    int32_t armor = 0;
    int32_t level = 0;
    int32_t modelIndex = 0;
    int32_t respectPoints = 0;
    // Every skill point the levels reached have given, spent or not (a level set again gives
    // them back to spend).
    int32_t earnedSkillPoints = 0;
    int32_t nameId = -1;
    int32_t arab = 0;
    int32_t nitroPurchases = 0;
    int32_t consumables[4] = {};
    float position[3] = {};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t health = 100;
    int32_t maxHealth = 100;
    WeaponInventory inventory;
    // The weapon pickup waiting for the player's confirmation (null: none), and the current
    // outfit's customization value that raises the ammunition of weapon pickups.
    LevelObject* pendingPickup = nullptr;
    int32_t customization = 0;
    int32_t getCustomization() const { return customization; }

    // STAND-IN for the player character as the frame meets it: whether it is in the world (the
    // frame has no player otherwise) and whether it sits in a vehicle.
    bool inWorld = false;
    bool inVehicle = false;
    // The character's state flags.
    uint32_t stateFlags = 0;
    // Whether the player's scene node is shown.
    bool nodeVisible = true;
    // The value of the equipped weapons, charged with an arrest's fee.
    int32_t equippedWeaponValue = 0;

    // STAND-IN for the player's pickups: cash with its display time, armour absorb percentage,
    // healing, the charges of the four powers (first to fourth) and the stock counter.
    void addCash(int32_t amount, int32_t displayMs);
    void heal(int32_t amount);
    int32_t armorAbsorb = 0;
    int32_t stockCounter = 0;
    PlayerPowerSet powers;

    // The jump's reward: counted and recorded ("Player::awardJump"), and paid by the current
    // player when there is one.
    void awardJump();
    int32_t jumpsAwarded = 0;

    // STAND-IN for the shops: infinite money, the armour maximum (setArmor sets both), and
    // spending cash ("Player::spendCash <amount>": capped at the cash; nothing with infinite
    // money). The purchase counter of item 336 is nitroPurchases.
    void spendCash(int32_t amount);
    bool infiniteMoney = false;
    int32_t armorMax = 0;

    // STAND-IN for the player as the world's streaming meets it: its velocity (world units per
    // second) and the driving bit of its state flags.
    static constexpr uint32_t kDrivingBit = 0x100;
    float velocity[3] = {};
    bool IsDriving() const { return (stateFlags & kDrivingBit) != 0; }

    // The player's frame with the elapsed milliseconds (recorded "Player::Update <ms>"; the
    // current player runs its own), and the highlight record it stands at (its object; null:
    // none).
    void Update(float ms);
    LevelObject* currentHighlight = nullptr;

    // STAND-IN for the player's followers: a character starting or stopping to follow the player
    // (recorded "Player::addFollower <name>", "Player::removeFollower <name>").
    void addFollower(LevelObject* follower);
    void removeFollower(LevelObject* follower);

    // --- the player's values where they live: the current player's once one exists, this
    // record's before.
    int32_t getCash() const;
    int32_t getLevel() const;
    // The current player's position; else the level's player object's (a placement standing in
    // for it); before either, where the saved game left the player.
    quarra::vector3d getPosition() const;
    // Infinite money, or cash enough for the price.
    bool canPay(int64_t price) const;
    // Health below the maximum.
    bool isHurt() const;
    int32_t getArmor() const;
    int32_t getArmorMax() const;
    // The armour maximum alone (a shop's armour item sets it after the armour).
    void setArmorMax(int32_t value);
    // The share of a hit the armour takes, in percent.
    void setArmorAbsorb(int32_t percent);
    WeaponInventory& getInventory();
    // The vehicle boost charges (saved as the nitro purchases; the shop's item 336 adds one).
    int32_t getNitroCharges() const;
    void addNitroCharge();
    // The power kind (0 first .. 3 fourth) a pickup or shop item of the metatype charges: 273,
    // 53, 522, 181 in that order; -1 for every other metatype.
    static int32_t PowerKindOfMetaType(int32_t metaType);
    // The power of that kind, null for a kind outside 0..3.
    PlayerPower* getPower(int32_t kind);
    // As the in-game frame meets the player: infinite money; a penalty taken off the cash (not
    // capped at the cash); the value of the equipped weapons and armour an arrest charges;
    // respect added; the state flags; the vehicle the player is in (the record's is the player
    // state's); and whether it sits in it driving.
    bool hasInfiniteMoney() const;
    void chargeCash(int32_t amount);
    int32_t getEquippedWeaponValue() const;
    void addRespect(int32_t points);
    // One of the player's three vehicle references (its rented vehicles) is the object; none
    // before a player exists.
    bool holdsObject(const LevelObject* object) const;
    // A player stands in the world: a current player, or the level's placement standing in.
    bool isInWorld() const;
    // Whether the player's scene node is shown (the current player's node; the record's flag
    // before one exists).
    bool isNodeVisible() const;
    void setNodeVisible(bool visible);
    uint32_t getStateFlags() const;
    // The character the user controls aims (the HUD in one of its aiming modes); nobody aims
    // before a player exists.
    bool isAiming() const;
    // Whether the probes around the character the user controls are in use (the overlay draws
    // them): those of the climb onto a vehicle, which run while it is on foot and may climb.
    bool probesInUse() const;
    LevelObject* getVehicle() const;
    bool drivesVehicle() const;

    // Back to a fresh player (tests).
    void Reset();
};
