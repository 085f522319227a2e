#pragma once
// The character the user controls. On top of the character it keeps the career (cash, respect,
// level and skill points, the level-up feedback), the four powers, the followers recruited per
// follower class, the travel, stunt and jump rewards, the kill streak, the car rentals, a model
// cache for switching the player's character model, and the death, respawn and mission-start
// moves. One player is the current one: the last constructed, or the one made current by a
// script; most of the game reaches the player through Player::GetCurrent(), which is null
// before the level loads and after it ends. Game thread only.
//
// The values read before a player exists stay in the always-present record of PlayerStandIn.h
// (Player::GetInstance()); a player takes cash, respect, level, boost charges, power charges and
// infinite money from it when it is made, and its skills and outfit from the saved ones. The
// record's getters answer with the current player's values once there is one, so the callers
// that also run before the level loads (shops, items, the in-game frame) ask them.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerStandIn.h"

#include <cstdint>
#include <vector>

class DataStream;
class OutfitManager;
class Shop;
class SpawnPoint;
class Upgrades;

// The player's spawn record: the common record, then thirteen 32-bit values (floats stored by
// their bits), in this order.
struct PlayerRecord {
    static constexpr int32_t kValueCount = 13;
    enum Value : int32_t {
        kVoiceSet = 0,
        kFactionGroup = 1,
        kModelIndex = 2,
        kAnimationSet = 3,
        // Three floats: the walk, run and sprint speed factors of the animator's root motion.
        kWalkFactor = 4,
        kRunFactor = 5,
        kSprintFactor = 6,
        // The health the player starts with (0 or less keeps 300).
        kHealth = 7,
        // The name text id (-1 none).
        kNameId = 8,
        // Reserved: written as 0, read and kept.
        kReserved0 = 9,
        kReserved1 = 10,
        kReserved2 = 11,
        kReserved3 = 12,
    };
    LevelObjectData common;
    int32_t values[kValueCount] = {};

    // The common record, then the thirteen values. False when the stream ended inside the record
    // (what came is kept, the rest zero) or the common record's counts did not hold.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
    float GetFloat(int32_t index) const;
};

class Player : public Character {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = Character::kPlayerKind;
    using Record = PlayerRecord;
    using PlayerPower = ::PlayerPower;

    // The state flag bits the stand-in's callers still read by these names.
    static constexpr uint32_t kDrivingBit = kStateSeated;
    static constexpr uint32_t kStateFlagsClearingVehicleRecord = kStateSeated | kStateWantToDrive;

    static constexpr int32_t kKillStreakWindowMs = 10000;
    static constexpr int32_t kFollowerClasses = 3;
    static constexpr int32_t kRentalKinds = 3;
    static constexpr int32_t kPowerCount = 4;
    // The tracking event of a level reached.
    static constexpr int32_t kLevelReachedEvent = 20974;
    // Texts of the live and final stunt and jump messages, and of the follower tutorial.
    static constexpr int32_t kStuntText = 12824;
    static constexpr int32_t kJumpText = 12827;
    static constexpr int32_t kFollowerTutorialTitle = 12604;
    static constexpr int32_t kFollowerTutorialText = 12605;
    // The player's body: a circle of 0.3 m, 1.85 m tall, nearly weightless, collision category 2.
    static constexpr float kRadius = 0.3f;
    static constexpr float kHeight = 1.85f;
    static constexpr float kMass = 0.0001f;
    static constexpr uint16_t kCategory = 2;
    static constexpr int32_t kStartHealth = 300;

    explicit Player(bool deleteOnUnload);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The always-present record of the player's values that the callers still to move use.
    static PlayerStandIn* GetInstance() { return PlayerStandIn::GetInstance(); }

    // --- the current player -------------------------------------------------------------------
    static Player* GetCurrent();
    // Unloads the current player (slot 8) and forgets it and the level's main player object.
    static void releaseCurrent();
    // The level loader's main player object (the first player a level record made).
    static Player* GetMainPlayer();
    // Makes this player the current one; the one handed over becomes an ordinary character.
    void makeCurrent();

    // --- registration and loading -------------------------------------------------------------
    static LevelObject* Create(int32_t deleteOnUnload);
    // The record, then the player built from it: LoadFromRecord, then PostLoad. Null, with a log
    // line, when the record is cut short.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);
    virtual void LoadFromRecord(const PlayerRecord& record);

    // --- the slot table's overrides -----------------------------------------------------------
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    void Activate() override;
    void Deactivate() override;
    void Unload() override;
    // Snaps to the object, clears the movement orders and brings the living followers along;
    // the current player lets the population spawn near it for 250 ms.
    void MoveTo(LevelObject* other) override;
    int32_t getStateBit11() const override { return (m_stateFlags & (1u << 11)) ? 1 : 0; }
    void die(bool withAnimation) override;
    void selectWeapon(int32_t id) override;
    // During a cinematic that is not skipped the vehicle is reported only with
    // m_vehicleInCinematics.
    Vehicle* getCurrentVehicle() const override;
    void stopAction() override;
    bool isTargetable() const override { return true; }
    // The character's refresh, then, with the "debugTestRay" switch (gDebugTestRay), a ray from
    // 50 units above the player along 2000 x (facing + (0, 0, -1)) drawn as a debug line: 2000
    // units along the facing when nothing blocks it, else to the hit with a 300-unit line along
    // the hit normal (PlayerDebugRay.cpp).
    void refreshState() override;
    // The player's target rules (PlayerTargeting.cpp).
    bool canTarget(LevelObject* candidate) const override;
    float getTargetScore(LevelObject* candidate) const override;
    // While m_trackSightings is set, a character that sees the player sets m_wasSeen.
    bool m_trackSightings = false;
    bool m_wasSeen = false;
    // The damage relay (PlayerDamageRelay.cpp): what reaches the player's health and armour
    // also reaches the HUD's bars; a friendly character's hit (not a player's) is ignored.
    int32_t TakeDamage(float amount, int32_t type, LevelObject* source, int32_t kind) override;
    void addHealth(int32_t amount, bool raiseMax) override;
    int32_t absorbByPool(int32_t amount) override;
    int32_t absorbByArmor(int32_t amount) override;
    void setDamagePool(int32_t value);
    // Every reference of the player's to the object leaving the world dropped.
    void OnObjectRemoved(LevelObject* object) override;
    // The shake of the aim a bullet gives while the player aims (ms left).
    float m_aimShakeMs = 0.0f;
    // Set while the sniper scope's view is shown.
    bool m_scopeView = false;
    bool holdsFreeCover() const;
    // With the state, the body first stops colliding with other characters (category 4) on the
    // way into cover and collides with everything again on the way out.
    void enterCover(bool withState) override;
    void leaveCover(bool withState) override;
    // Some weapon of the inventory is an unlocked firearm (not only the one in the hand).
    bool hasFirearm() const override;
    // A target that occupies the cover the player holds is only looked at: the player keeps its
    // place at the cover.
    void snapToMeleeRange() override;

    // --- the frame, the stick and lock-on (PlayerUpdate.cpp) ----------------------------------
    // The current player's frame on top of the character's; any other player only animates.
    void Update(int32_t dt) override;
    // Back into cover once the shot that left it is over.
    void updateState() override;
    void updateLockTarget();
    void updateHud();
    // x: the stick's angle (radians) against the camera's view, y: its amount.
    void setMoveInput(float x, float y) override;
    bool isAimingWeapon() const override;
    void setLockTarget(LevelObject* object, bool manual);
    void setBusted(bool flag) override;
    void Reset() override;
    void pollForCover() override;
    void releaseCover() override;
    // The rage's frame (within Update).
    void updateRage(int32_t dt);
    // The scripts' camera holds the view (the stick stays held); the one-shot cover and get-up
    // tutorials of the game.
    static bool s_scriptedCamera;
    static bool s_coverTutorialDone;
    static bool s_getUpTutorialShown;

    // --- getting into and out of vehicles (PlayerVehicleSeat.cpp) -----------------------------
    // The character's steps with the player's camera, controls, HUD, radio and weapon.
    void sitInVehicle(Vehicle* vehicle, int32_t door) override;
    void startExitVehicle(Vehicle* vehicle) override;
    void ejectFromVehicle(Vehicle* vehicle) override;
    void getThrownOut(Vehicle* vehicle) override;
    void hideWithVehicle() override {}
    void putInVehicle(Vehicle* vehicle, bool driverSeat) override;
    void leaveVehicleAtOnce() override;
    // A second request while one is wanted withdraws it.
    void requestVehicleEntry(bool closeDoor, Vehicle* vehicle, bool drive) override;
    void requestVehicleExit(bool closeDoor, bool force) override;
    void beginVehicleAction(bool flag) override;
    void onSeated(bool flag) override;
    void beginLeaveVehicle(bool flag) override;
    void onLeftVehicle(bool flag) override;
    void restoreWeaponAfterVehicle() override;
    void storeWeaponForVehicle() override;
    // The on-foot control's withdrawal of a wanted entry.
    void cancelVehicleRequest();
    // Set when the player was last put in by force (a forced entry starts the engine).
    static bool s_forcedEntry;

    // --- weapons and grenades (PlayerWeapons.cpp) ----------------------------------------------
    void cycleWeapon(int32_t direction, bool withSound);
    void selectNextOrFists(int32_t from);
    void dropWeaponSelection(int32_t index);
    void selectBestWeapon();
    void equipBestWeapon();
    void equipMeleeWeapon();
    // Whether the player can use a weapon now: on foot, one of its weapons; seated, the
    // vehicle's mounted weapon or the one in hand. Asks only: the HUD asks it many times a frame.
    bool hasUsableWeapon() const;
    // Seated with a weapon in hand that the seat does not allow: the next the seat allows, else
    // the fists (the HUD's frame step makes the choice once a frame). A choice that found
    // nothing is not made again while the selection it left stands: it would only end the kill
    // streak and take the same nothing up again, frame after frame.
    void takeSeatWeapon();
    void prepareGrenade();
    void onFirePressed();
    void onFireDown();
    void onFireReleased();
    void onThrowPressed();
    void onThrowHeld();
    void onThrowReleased();
    void cancelGrenade() override;
    bool isAimingGrenade() const override;
    void setThrowReady() override;
    // Grenade aiming given up under water: the hand-over cancelled, the weapon in hand again.
    void endGrenadeAim();

    // --- model -------------------------------------------------------------------------------
    // Shows the character model of the index (save: save the game afterwards when a model was
    // shown before). The same index returns at once; an index outside the model table is
    // refused with a log line.
    void switchModel(int32_t index, bool save);
    OutfitManager* getCustomization() const { return m_outfit; }

    // --- small setters ------------------------------------------------------------------------
    void setActiveVehicle(Vehicle* vehicle);
    void setMarkerObject(LevelObject* object);
    void setPickupObject(LevelObject* object) { m_pickupObject = object; }
    int32_t storePosition();
    // Once per storePosition: the player's vehicle goes to the stored position raised by 500
    // units and drops onto the ground below it, a player on foot to the stored position and onto
    // the ground; the moved object's ground records start afresh. 0.
    int32_t restorePosition();
    void setInInputs(bool flag) { m_inInputs = flag; }
    // The text id of the name shown for the player.
    void setNameId(int32_t id) { m_nameId = id; }
    // The player takes over the character: a player object becomes the current player. Nothing,
    // with a log line, for null or a character that is no player object.
    static void switchTo(LevelObject* character);
    // The level object under the crosshair while the player aims a Sniper (26) or an
    // AntiTankSniper (31); null otherwise.
    LevelObject* getSniperTarget() const;
    bool isOnFoot() const { return !m_currentVehicle || !(m_stateFlags & kStateSeated); }
    void clearPowerCharges();
    // Armour and armour maximum become the value; the armour gauge shows it over full (1.2) and
    // the bar blinks (PlayerArmour.cpp).
    void setArmor(int32_t value);
    // --- powers (PlayerPower.cpp) -------------------------------------------------------------
    // Five seconds of rage; below a second left the rage display comes (back) first.
    void startRage() override;
    int32_t rageTimeLeft() const override { return m_rageTimeMs; }
    // The shield (the damage pool) and its maximum; its bar blinks.
    void setShield(int32_t value);
    // The selected power, unless empty; next and previous wrap (index -1: the selected one).
    void usePower();
    int32_t nextPowerIndex(int32_t index = -1) const;
    int32_t previousPowerIndex(int32_t index = -1) const;
    void cyclePower(int32_t direction);
    void setPower(int32_t index);
    // The power of a kind 0..3, else null.
    PlayerPower* getPower(int32_t kind) const;
    // The lock release of the player's target.
    void releaseLock();

    // --- cash ---------------------------------------------------------------------------------
    void addCash(int32_t amount);
    void setCash(int32_t amount);
    void spendCash(int32_t amount);
    void setInfiniteMoney(bool flag);
    int32_t getCash() const { return m_cash; }

    // --- respect and levels -------------------------------------------------------------------
    void setRespect(int32_t respect);
    void levelUp(int32_t count);
    void setLevel(int32_t level, bool track);
    void loadRespect(int32_t respect);
    int32_t getLevelFromRespect() const;
    // The percent of the way from the shown level's threshold to the next one.
    int32_t levelProgress() const;
    void computeLevelProgress() { m_levelProgress = levelProgress(); }
    void setLevelProgress(int32_t value) { m_levelProgress = value; }
    void setDisplayedLevelProgress(int32_t value) { m_displayedLevelProgress = value; }
    int32_t getDisplayedLevelProgress() const { return m_displayedLevelProgress; }
    int32_t updateLevelUpFeedback();
    bool hasLevelUpFeedback() const { return m_levelUpStage != 0; }
    int32_t getRespect() const { return m_respect; }
    int32_t getLevel() const { return m_level; }

    // --- crimes -------------------------------------------------------------------------------
    void rewardDestruction(LevelObject* object, int32_t respect);
    void reportCharacterHurt(LevelObject* character);
    void reportAimedAt(LevelObject* object);
    void reportRunOver(LevelObject* object);
    void reportCarjack(LevelObject* victim);

    // --- followers ----------------------------------------------------------------------------
    void recomputeFollowerQuota();
    void addFollower(Character* character);
    void removeFollower(Character* character);
    bool canRecruit(int32_t followerClass) const;
    void orderFollowersToAttack(LevelObject* target);
    // 1: the followers come along (active); otherwise they are held where they are. The world
    // presets switch it with their first flag.
    void setFollowersHeld(bool active);

    // --- distances, stunts, jumps, kills ------------------------------------------------------
    void addTravelDistance(float distance, int32_t kind);
    void addStuntDistance(int32_t distance);
    void endStunt();
    void addJumpDistance(int32_t distance);
    void awardJump();
    void registerKill() override;
    // The streak as it stands (the peek).
    int32_t getKillStreak() const override { return m_killStreak; }
    // Without peek a streak whose window has passed is ended first.
    int32_t getKillStreak(bool peek);

    // --- rentals ------------------------------------------------------------------------------
    // Rental kinds 0, 1, 2 (car, boat, aircraft) deliver at the parked-vehicle points of types 1,
    // 2 and 4 and are returned at the player's car, boat and aircraft points.
    // The free delivery point of the kind nearest the player (an ambient vehicle parked on a point
    // is despawned, a named one keeps its point); the kind's nearest return point is kept in
    // m_rentalPoint. Null for a kind outside 0..2 (logged) or without a point.
    SpawnPoint* findRentalPoint(int32_t kind);
    // The vehicle of the metatype made at the point, kept as the last one spawned; null without a
    // point or when the metatype makes nothing.
    LevelObject* spawnRentalVehicle(SpawnPoint* point, int32_t id);
    // Once a frame: a rented kind whose vehicle is gone gets a new one at its nearest return
    // point, once the player is outside that point's radius and unless the last vehicle spawned
    // is already of that metatype.
    void checkRentalReturns();
    void clearRentals();

    // --- death, respawn, missions -------------------------------------------------------------
    void respawn(int32_t spawnKind, bool loseWeapons);
    void prepareForMission(int32_t spawnKind);
    void clearNearbyObjects() { m_nearbyObjects.clear(); }
    void resetState();
    void startHurtZoom();
    void endHurtZoom();
    // The character code's hit camera (a landed blow, the end of a combo) is the hurt zoom.
    void startHitCamera() override { startHurtZoom(); }
    void endHitCamera() override { endHurtZoom(); }
    void useNitro();
    // The nearest active spawn point of the kind in the object manager's list 2 (the first on
    // ties); null when none.
    LevelObject* findSpawnPoint(int32_t spawnKind) const;

    // --- fields -------------------------------------------------------------------------------
    bool m_inInputs = false;
    bool m_waterSplashPlayed = false;
    bool m_fovZoomed = false;
    // The player's own skills and outfit (owned).
    Upgrades* m_upgrades = nullptr;
    // Every skill point the levels reached have given, spent or not.
    int32_t m_earnedSkillPoints = 0;
    int32_t m_nitroCharges = 0;
    int32_t m_rageTimeMs = 0;
    bool m_rageExitShown = false;
    uint32_t m_lastKillTimeMs = 0;
    int32_t m_killStreakWindowMs = kKillStreakWindowMs;
    int32_t m_killStreak = 0;
    PlayerPower* m_powers[kPowerCount] = {};
    int32_t m_currentPower = 0;
    bool m_tutorialShown[6] = {};
    bool m_lockFlagA = false;
    bool m_lockFlagB = false;
    Vehicle* m_soundVehicle = nullptr;
    LevelObject* m_markerObject = nullptr;
    int32_t m_markerTextId = 0;
    LevelObject* m_pickupObject = nullptr;
    bool m_vehicleInCinematics = true;
    float m_moveInputX = 0.0f;
    bool m_moveInputFull = false;
    uint32_t m_pushBackStartMs = 0;
    int32_t m_weaponBeforeVehicle = -1;
    bool m_levelUpPending = false;
    OutfitManager* m_outfit = nullptr;
    uint32_t m_spawnTimeMs = 0;
    bool m_infiniteMoney = false;
    bool m_cannotBeBusted = false;
    int32_t m_cash = 0;
    int32_t m_playerModelIndex = -1;
    int32_t m_respect = 0;
    // One entry per model of the model table: the model's scene node and skeleton binding kept
    // while another model is shown.
    struct CachedModel {
        quarra::RefPtr<quarra::ISceneNode> node;
        SkeletonBinding binding;
    };
    std::vector<CachedModel> m_modelCache;
    int32_t m_distanceCounters[4] = {};
    int32_t m_stuntDistance = 0;
    int32_t m_jumpDistance = 0;
    int32_t m_coverTimeMs = 0;
    int32_t m_sprintTimeMs = 0;
    quarra::vector3d m_lastPosition;
    bool m_storedPositionValid = false;
    quarra::vector3d m_storedPosition;
    int32_t m_storedGroundId = -1;
    std::vector<LevelObject*> m_nearbyObjects;
    std::vector<Character*> m_followers[kFollowerClasses];
    int32_t m_followerQuota[kFollowerClasses] = {};
    int32_t m_followerQuotaTotal = 0;
    int32_t m_followerCount = 0;
    LevelObject* m_interactionObject = nullptr;
    // What scripts reach as "Teleport", the shop the player is nearest to, the prop it can use
    // now, and whether the world streamed in since the scripts' last wait for it began
    // (PlayerObject.h's accessors reach them).
    LevelObject* m_teleportTarget = nullptr;
    Shop* m_currentShop = nullptr;
    LevelObject* m_usableObject = nullptr;
    bool m_streamingReady = true;
    int32_t m_levelUpStage = 0;
    bool m_weaponSwitchLocked = false;
    // The selection takeSeatWeapon left when it found nothing usable (kNoSeatWeaponTry: none).
    static constexpr int32_t kNoSeatWeaponTry = -2;
    int32_t m_seatWeaponTry = kNoSeatWeaponTry;
    // The mash mode (a script's button-mash): only the mash button counts, adding to the counter.
    bool m_mashMode = false;
    int32_t m_mashCounter = 0;
    // A vehicle handler steers the vehicle the player sits in.
    bool m_vehicleControl = false;
    int32_t m_rentalPointId[kRentalKinds] = {-1, -1, -1};
    LevelObject* m_rentalPoint[kRentalKinds] = {};
    LevelObject* m_rentalSpawned = nullptr;
    LevelObject* m_rentalVehicle[kRentalKinds] = {};
    int32_t m_displayedLevelProgress = 0;
    int32_t m_levelProgress = 0;
    // The armour the last armour item gave: the armour gauge's full mark and the share of the
    // armour in an arrest's fee.
    int32_t m_armorMax = 0;
    // The stunt and jump rewards last shown live (-1 none yet).
    int32_t m_stuntShownRespect = -1;
    int32_t m_jumpShownRespect = -1;
    // The follower tutorial was shown in this game.
    static bool s_followerTutorialShown;
    // The game's double-reward switch and, per world preset, whether its jump reward is
    // already doubled (awardJump adds 100 otherwise).
    static bool s_doubleReward;
    static bool s_presetRewardTaken[8];

private:
    // The model cache sized to the model table.
    void sizeModelCache();
    // Takes the progress values read before any player existed.
    void takePendingValues();
    // The current player going: its skills and outfit stay as the saved ones.
    void leaveOwnValues();
    // The player's own body: a circle of kRadius, kHeight tall, category 2, mass kMass.
    void createPlayerBody();
    // The handed-over player's side of makeCurrent.
    void becomeOrdinaryCharacter();
    // Out of the current vehicle at once: the seat action, and where that leaves the player
    // seated, the seat given up here with the player at the vehicle's place.
    void stepOutOfVehicle();
    // The level reached: tracking event, skill points.
    void noteLevelReached(int32_t number);
    void addExtraSkillPoints(int32_t firstGained, int32_t gained);
    void saveUnlessMission();
};

// The stick pushed against an automatic walk: the cosine at or below which the push counts
// against the walk's direction, and how long (ms) it must last to cancel the walk.
extern float gAutoDestinationCancelDot;
extern int32_t gAutoDestinationCancelTimer;

// The current player (null without one).
inline Player* CurrentPlayer() {
    return Player::GetCurrent();
}

// When the player's current throw began (the device clock's milliseconds; the HUD's throw timer).
uint32_t GetPlayerThrowStartMs();

// The edge of the screen a hit on a player at `at` from `from` lights, seen along the camera's
// horizontal view: ahead the top (2), behind the bottom (3), otherwise the left (0) or the
// right (1); -1 for a hit from the player's own place.
int32_t HitEdgeOnScreen(const quarra::vector3d& at, const quarra::vector3d& from, const quarra::vector3d& view);
