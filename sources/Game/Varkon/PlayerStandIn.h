#pragma once
// STAND-IN: the player's values before a player exists, and as the in-game update still meets
// them: one always-present record reached through Player::GetInstance(), the values the save
// stores and the operations that put them back, each recorded. The player character (Player.h)
// takes over cash, respect, level and infinite money from it when it is made; the progress file,
// shops, items, achievements and the story ask the current player once there is one and this
// record before. While a player is current, the record's cash, level up and spending go to it,
// and the record mirrors its cash.
#include "Game/Varkon/PlayerPower.h"
#include "Game/Weapon/WeaponManager.h"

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
    void setNitroPurchases(int32_t value);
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
    // The player character the player controls now; scripts belong to the character they were
    // started for.
    int32_t characterIndex = 0;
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

    // STAND-IN for the player character as the frame's developer keys meet it: whether it is in
    // the world (the frame has no player otherwise), its vehicle, its move target and its aim.
    bool inWorld = false;
    bool inVehicle = false;
    float vehiclePosition[3] = {};
    bool hasMoveTarget = false;
    bool aiming = false;
    // The character's state flags, and the position the current vehicle recorded (the frame
    // clears its first component while the flags 0x100 and 0x800000 are both set).
    static constexpr uint32_t kStateFlagsClearingVehicleRecord = 0x100 | 0x800000;
    uint32_t stateFlags = 0;
    // Whether the player's scene node is shown.
    bool nodeVisible = true;
    // The three objects the player holds references to (its current vehicle among them).
    LevelObject* heldObjects[3] = {};
    float vehicleRecordedPosition[3] = {};
    // Whether the character's surroundings probes are in use (the overlay draws them).
    bool probesInUse = false;
    // The value of the equipped weapons, charged with an arrest's fee.
    int32_t equippedWeaponValue = 0;

    // STAND-IN for the player's pickups: cash with its display time, armour absorb percentage,
    // healing, the charges of the four powers (first to fourth) and the stock counter.
    void addCash(int32_t amount, int32_t displayMs);
    void heal(int32_t amount);
    int32_t armorAbsorb = 0;
    int32_t stockCounter = 0;
    PlayerPowerSet powers;

    // STAND-IN for the stunt jump's reward: counted and recorded ("Player::awardJump").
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

    // STAND-IN for the player as the in-game state's despawn check meets it: the spawn records
    // it holds for its vehicle classes (cars, boats, aircraft; a missing one counts as radius 0),
    // its target, its proximity vehicle and its last used vehicle.
    struct SpawnRecord {
        bool present = false;
        int32_t radius = 0;
    };
    SpawnRecord spawnRecords[3];
    LevelObject* target = nullptr;
    LevelObject* proximityVehicle = nullptr;
    LevelObject* lastVehicle = nullptr;

    // STAND-IN for the player as the in-game update meets it: its frame with the elapsed
    // milliseconds ("Player::Update <ms>") and the highlight record it stands at (its object;
    // null: none).
    void Update(float ms);
    LevelObject* currentHighlight = nullptr;

    // STAND-IN for the player's followers: a character starting or stopping to follow the player
    // (recorded "Player::addFollower <name>", "Player::removeFollower <name>").
    void addFollower(LevelObject* follower);
    void removeFollower(LevelObject* follower);

    // Back to a fresh player (tests).
    void Reset();
};
