#pragma once
// One weapon instance: fists, a melee weapon, a gun, a thrown weapon, a launcher or a vehicle's
// mounted gun. It keeps the tuning of its metatype's record, the nodes of its model that firing
// needs, its clip, the accuracy heat that grows while firing, its sounds and the chainsaw's
// particle effects. Characters never share instances; an inventory or a vehicle owns each.
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"

#include <cstdint>
#include <string>

class Character;
class DataStream;
class Projectile;
struct WeaponInventory;

// The weapon's spawn record: the common record, then 42 values in stream order.
struct WeaponData : LevelObjectData {
    int32_t ammoType = -1;
    int32_t attackAngle = 0;
    int32_t clipSize = 0;
    int32_t heatRecoveryTime = 0;
    bool looping = false;
    int32_t value6 = 0;
    int32_t value7 = 0;
    int32_t shotDamage = 0;
    int32_t damageType = 0;
    int32_t partnerIndex = 0;
    int32_t value11 = 0;
    int32_t value12 = 0;
    // Value 13 is a string the game has no use for: read and dropped.
    int32_t value14 = 0;
    int32_t value15 = 0;
    int32_t maxAmmo = 0;
    int32_t maxCone = 0;
    int32_t meleeDamage = 0;
    int32_t meleeDamageType = 0;
    int32_t meleeReach = 0;
    int32_t meleeDistance = 0;
    int32_t minCone = 0;
    std::string npcReloadSound;
    std::string npcFireSound;
    std::string npcReleaseSound;
    int32_t pellets = 0;
    int32_t value27 = 0;
    int32_t value28 = 0;
    int32_t value29 = 0;
    int32_t range = 0;
    std::string playerReloadSound;
    int32_t value32 = 0;
    std::string playerFireSound;
    int32_t fireRate = 0;
    int32_t heatPerShot = 0;
    std::string playerReleaseSound;
    int32_t traceWidth = 0;
    int32_t classSlot = 0;
    int32_t weaponFlags = 0;
    int32_t throwCooldown = 0;
    int32_t weaponKind = 0;
    int32_t value42 = 0;

    // The common record, then the 42 values. False, with a log line naming the record, when a
    // value is cut off or a string is longer than what is left: such a string is not read, so
    // nothing of a following record is taken for it.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class Weapon : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 9;
    using Record = WeaponData;

    static constexpr int32_t kKindCount = 43;
    static constexpr int32_t kClassSlotCount = 6;
    static constexpr int32_t kAmmoTypeCount = 23;
    static constexpr int32_t kChainsawMetaType = 80;
    static constexpr int32_t kFlamethrowerMetaType = 245;
    static constexpr int32_t kDefaultMeleeDistance = 125;

    // Bits of weaponFlags.
    enum : int32_t {
        kFlagLocked = 1 << 0,
        kFlagMounted = 1 << 2,
        kFlagMelee = 1 << 3,
        kFlagHoldMask = 1 << 4,
        kFlagSecondModel = 1 << 5,
        kFlagUsableWhileDriving = 1 << 6,
        kFlagUsableFromPassengerSeat = 1 << 7,
        kFlagMeleeAttack = 1 << 8,
        kFlagAlternate = 1 << 9,
        kFlagHeavyRounds = 1 << 10,
        kFlagForbiddenToPlayer = 1 << 11,
        kFlagPreferred = 1 << 12,
    };
    // The level object's flag that marks the weapon as drawn, and the one that lets its holder
    // drop it as a pickup of its metatype (not the record's melee bit).
    static constexpr uint32_t kFlagDrawn = kFlagNodeWanted;
    static constexpr uint32_t kFlagDroppable = 0x8;

    explicit Weapon(bool deleteOnUnload);
    ~Weapon() override;

    static LevelObject* Create(int32_t deleteOnUnload);
    // A weapon of a kind index 1..43 (null for others), made from the kind's metatype when the
    // level has that weapon template, else a bare weapon of the kind carrying bareFlags.
    static Weapon* CreateOfKind(int32_t index, uint32_t bareFlags);
    // A vehicle's mounted weapon of a weapon index 1..43 (null for others): made from the
    // kind's metatype when the level has that weapon template, else a bare weapon of the kind;
    // marked mounted either way. Recorded "WeaponFactory::Create <index>". Its release unloads it
    // (recorded "WeaponFactory::Release <index>"). Any thread, as the vehicles are made.
    static Weapon* CreateMountedWeapon(int32_t index);
    static void ReleaseMountedWeapon(Weapon* weapon);
    // Reads the record, builds the weapon, loads it and runs the post-load; null (logged) when
    // the record did not read.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Second model, prepared projectile, then the level object's unload (which may delete the
    // weapon).
    void Unload() override;
    void DrawDebug(void* context) override;
    // The flame's cone: every target the flame-mode area query finds within reach of position
    // and within angle (degrees) of forward, damaged by the query.
    virtual void FireCone(Character* shooter, const quarra::vector3d& position, const quarra::vector3d& forward,
                          float reach, float angle, int32_t damage);

    void Load(const WeaponData& record);

    // --- tables -------------------------------------------------------------------------------
    // "INVALID" outside 0..42 and at 7, 18 and 27.
    static const char* GetKindName(int32_t kind);
    static const char* GetClassSlotName(int32_t slot);
    // The projectile metatype of an ammunition type; -1 outside 7..18 and for types without.
    static int32_t GetProjectileMetaType(int32_t ammoType);
    // The metatype of the weapon whose capacity caps an ammunition type's count; -1 when none.
    static int32_t GetCappingWeaponMetaType(int32_t ammoType);
    // The metatype that makes a kind 0..43; -1 for 0 and outside.
    static int32_t GetKindMetaType(int32_t kind);
    static bool IsThrowableKind(int32_t kind);
    static bool IsProjectileKind(int32_t kind);
    static bool IsLauncherKind(int32_t kind);
    static bool IsSniperKind(int32_t kind);
    static bool IsFirearmKind(int32_t kind);
    static bool IsBluntKind(int32_t kind);
    // The double version of a kind, -1 when none.
    static int32_t GetDoubleVersionOf(int32_t kind);

    // --- queries ------------------------------------------------------------------------------
    int32_t GetWeaponId() const { return weaponKind; }
    int32_t GetClassSlot() const { return classSlot; }
    int32_t GetAmmoType() const { return ammoType; }
    int32_t GetClipSize() const { return clipSize; }
    void SetClipSize(int32_t n) { clipSize = n; }
    int32_t GetMaxAmmo() const { return maxAmmo; }
    int32_t GetRange() const { return range; }
    int32_t GetAttackAngle() const { return attackAngle; }
    int32_t GetMeleeDistance() const { return meleeDistance == -1 ? kDefaultMeleeDistance : meleeDistance; }
    bool IsLocked() const { return weaponFlags & kFlagLocked; }
    bool IsExcludedFromArsenal() const { return weaponFlags & kFlagMounted; }
    bool IsMelee() const { return weaponFlags & kFlagMelee; }
    bool HasHoldMaskFlag() const { return weaponFlags & kFlagHoldMask; }
    bool HasSecondModel() const { return weaponFlags & kFlagSecondModel; }
    bool IsUsableWhileDriving() const { return weaponFlags & kFlagUsableWhileDriving; }
    bool IsUsableFromPassengerSeat() const { return weaponFlags & kFlagUsableFromPassengerSeat; }
    bool HasMeleeAttack() const { return weaponFlags & kFlagMeleeAttack; }
    bool IsForbiddenToPlayer() const { return weaponFlags & kFlagForbiddenToPlayer; }
    bool IsPreferred() const { return weaponFlags & kFlagPreferred; }
    bool IsDroppable() const { return flags & kFlagDroppable; }
    // Held in both hands: a second model for the other hand.
    bool IsTwoHanded() const { return HasSecondModel(); }
    bool IsThrowable() const { return IsThrowableKind(weaponKind); }
    bool FiresProjectiles() const { return IsProjectileKind(weaponKind); }
    bool IsSniperRifle() const { return IsSniperKind(weaponKind); }
    bool IsFirearm() const { return IsFirearmKind(weaponKind); }
    bool IsBluntMelee() const { return IsBluntKind(weaponKind); }
    bool HasDoubleVersion() const { return GetDoubleVersionOf(weaponKind) != -1; }
    int32_t GetDoubleVersion() const { return GetDoubleVersionOf(weaponKind); }
    const char* GetKindName() const { return GetKindName(weaponKind); }
    const char* GetClassSlotName() const { return GetClassSlotName(classSlot); }
    // The damage of one pellet with the inventory's bonus.
    int32_t GetDamage() const { return pelletDamage + damageBonus; }
    // The cone of a shot at the current heat, before the shooter's scale.
    float GetHeatCone() const { return minCone + (maxCone - minCone) * heat; }

    // --- ammunition ---------------------------------------------------------------------------
    bool HasAmmo(const WeaponInventory* inventory) const;
    bool IsAmmoFull(const WeaponInventory* inventory) const;
    bool IsClipFull() const { return clip == clipSize; }
    // The new clip; the inventory's count of the type includes the rounds loaded.
    int32_t Reload(WeaponInventory* inventory);
    void PullTrigger(Character* owner);
    bool CanFireNow(float rateFactor) const;
    // A trigger pull of the shooter: false when no shot happens now (rate of fire, an empty clip
    // of the player's, no prepared projectile); else the guns fire (a throwable within its
    // cooldown only restarts it) and every character within 3000 units hears the shot.
    bool gunshot(Character* shooter);

    // One trigger pull from origin along the unit direction: the ammunition, then each pellet
    // aimed, spread and resolved by the weapon's family; origin and direction take the aim.
    void Fire(Character* shooter, quarra::vector3d& origin, quarra::vector3d& direction);
    // Whether bullets that take effect on characters start their blood effect (on at start).
    static bool s_bloodEffects;

    // --- drawing and effects ------------------------------------------------------------------
    void Show();
    void Hide();
    bool PrepareProjectile(WeaponInventory* inventory);
    void StartProjectileFuse();
    int32_t GetProjectileFuse() const;
    // The per-frame step while held, `elapsedMs` milliseconds.
    using LevelObject::Update;
    void Update(int32_t elapsedMs);
    void OnHolster();
    void ResetFireLoop() { fireLoopIdle = true; }
    void StartChainsawBlood();
    void StopChainsawBlood();
    void StartChainsawSmoke();
    void StopChainsawSmoke();
    void LockInArsenal();
    void UnlockInArsenal();
    LevelObject* GetTargetUnderCrosshair(LevelObject* owner) const;
    // Plays a clip of the weapon's own model ("shoot", "idle"); nothing without it.
    void PlayClip(const char* name);
    // Where the first (or second) gun's shots leave and the way they go: the flash dummy's, else
    // the rocket dummy's, else the hand dummy's place, else the weapon's; the second gun's from
    // its hand dummy, else its model. Directions are the negated second row of the node's
    // absolute transformation (the minigun aims along its rocket dummy).
    quarra::vector3d GetMuzzle(bool second) const;
    quarra::vector3d GetAimDirection(bool second) const;
    // The end of the weapon's current action (a throw or a strike); the firing step owns it.
    void EndAction() {}

    // --- sounds -------------------------------------------------------------------------------
    void PlayFireSound(Character* owner);
    bool StopFireSound(const quarra::vector3d& position, Character* owner);
    // At the owner's place.
    bool StopFireSound(Character* owner);
    void PlayReloadSound(Character* owner);
    void PlayDrySound(Character* owner);
    void SetSoundEvent(const char* name);
    void StartChainsawSound();
    void StopSound();

    int32_t value12 = 0;
    int32_t value15 = 0;
    int32_t value6 = 0;
    int32_t value7 = 0;
    int32_t value14 = 0;
    int32_t weaponKind = 0;
    int32_t classSlot = 0;
    int32_t clipSize = 0;
    int32_t maxAmmo = 0;
    int32_t ammoBonus = 0;
    float traceWidth = 0.0f;
    int32_t attackAngle = 0;
    int32_t clip = 0;
    int32_t range = 0;
    float cone = 0.0f;
    float heat = 0.0f;
    float minCone = 0.0f;
    float maxCone = 0.0f;
    float heatPerShotFraction = 0.0f;
    float heatRecoveryPerMs = 0.0f;
    bool firedThisFrame = false;
    // Rays a shot casts, 0..kMaxPellets whatever the record says.
    static constexpr int32_t kMaxPellets = 64;
    int32_t pellets = 0;
    int32_t pelletDamage = 0;
    int32_t fireRate = 0;
    int32_t value11 = 0;
    int32_t ammoType = -1;
    int32_t weaponFlags = 0;
    int32_t damageType = 0;
    int32_t damageBonus = 0;
    int32_t meleeDamageType = 0;
    int32_t meleeDamage = 0;
    int32_t meleeDamageBonus = 0;
    int32_t meleeReach = 0;
    int32_t meleeDistance = 0;
    uint32_t lastShotTime = 0;
    int32_t throwCooldown = 0;
    uint32_t lastThrowTime = 0;
    Projectile* projectile = nullptr;
    std::string playerFireSound;
    std::string playerReleaseSound;
    std::string playerReloadSound;
    std::string npcReloadSound;
    std::string npcFireSound;
    std::string npcReleaseSound;
    EmitterHandle soundEmitter;
    std::string currentSoundEvent;
    bool looping = false;
    int32_t partnerIndex = 0;
    bool fireLoopIdle = true;
    bool chainsawSoundOn = false;
    quarra::IClipTimelineController* shootAnimator = nullptr;
    quarra::RefPtr<quarra::ISceneNode> secondModel;
    quarra::IClipTimelineController* secondShootAnimator = nullptr;
    quarra::ISceneNode* handDummy = nullptr;
    quarra::ISceneNode* secondHandDummy = nullptr;
    quarra::ISceneNode* rocketDummy = nullptr;
    quarra::ISceneNode* flashDummy = nullptr;
    quarra::RefPtr<quarra::ISceneNode> bloodEffect;
    quarra::RefPtr<quarra::ISceneNode> smokeEffect;
    quarra::ISceneNode* bloodDummy = nullptr;
    quarra::ISceneNode* smokeDummy = nullptr;
    bool triggerPulled = false;
    bool nextGunIsSecond = false;
    float value42 = 0.0f;
    float value28 = 0.0f;
    float value27 = 0.0f;
    float value32 = 0.0f;
    float value29 = 0.0f;
    // STAND-IN for a mounted weapon's turret: its turn rate (degrees a second) and its barrel's
    // pitch limits (degrees), set by whoever mounts it until the weapon records carry them.
    float turretTurnRate = 0.0f;
    float turretPitchLimits[2] = {0.0f, 0.0f};

    // STAND-IN until the weapon records carry them: whether the third blow of a combo strikes an
    // area, the area's radius (world units) and cone half-angle (degrees), and the time a seated
    // holder takes to reload (ms).
    bool strikesArea = false;
    int32_t areaRadius = 0;
    float areaParameter = 0.0f;
    uint32_t reloadTime = 0;
    // The two melee damage values a blow adds up.
    int32_t GetMeleeDamage() const { return meleeDamage + meleeDamageBonus; }

    // What the characters' animations read: the animation-set rows of a holder (faction group 1,
    // others, story characters (-1: none of its own), in cover).
    int32_t animationSets[4] = {-1, -1, -1, -1};
    // Set when the holder leaves the world: the weapon starts afresh the next time it is used.
    bool resetFlag = false;

private:
    void PlayShootAnimation(bool second);
    void FireGun(Character* shooter, bool second);
    // The far end of the ray through the screen's centre from the active camera; false without
    // a camera.
    static bool ThrowTarget(quarra::vector3d& target);
    // The shot's direction after the spread of the cone at the current heat.
    quarra::vector3d Spread(const Character& shooter, const quarra::vector3d& direction);
    void LaunchProjectile(Character* shooter, const quarra::vector3d& shot);
    void ResolveBullet(Character* shooter, const quarra::vector3d& origin, const quarra::vector3d& shot);
    void HitReaction(Character* shooter, Character* victim, const quarra::vector3d& hit,
                     const quarra::vector3d& normal);
    // Where the owner's sounds play: its vehicle's place when it sits in one, else `fallback`.
    static quarra::vector3d SoundPosition(const Character* owner, const quarra::vector3d& fallback);
    void FindModelNodes(quarra::ISceneNode* model, bool second);
    void LoadChainsawEffects();
};

