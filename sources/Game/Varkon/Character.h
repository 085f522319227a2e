#pragma once
// The game's actor: every pedestrian, police officer, gang member, story character and the
// player is a Character (or one of its two subclasses). On the level object it adds the
// animator, health and armour, the weapon inventory, a behaviour controller for the AI, movement
// orders and paths, cover, the vehicle seat, sound and effect handles and the state flags and
// timers the other character operations share.
//
// The virtual operations continue the level object's interface in a fixed order; where the base
// names an operation differently the character's meaning is given beside the override. An
// operation whose body comes with a later part of the character does nothing here (or answers
// the neutral value) until that part lands. Game thread only.
#include "Game/Varkon/CharacterAnimator.h"
#include "Game/World/LedgeGrab.h"
#include "Game/World/LevelObject.h"

#include "IO/Audio/SoundManager.h"

#include "quarra/core/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BehaviorController;
class CharacterDebugPage;
class Path;
class Transformation;
class Vehicle;
class Behavior;
class Weapon;
struct WeaponInventory;

// The "Lean" group of the vehicle debugger page: what the jetpack blend updates and smooths,
// and the smoothing rates (a second).
struct LeanSettings {
    bool updateHorizontal = true;
    bool updateVertical = true;
    bool smoothHorizontal = false;
    bool smoothVertical = false;
    bool smoothWeights = false;
    float maxHorizontalRate = 2.5f;
    float maxVerticalRate = 2.0f;
    float maxWeightsRate = 2.0f;
};

class Character : public LevelObject, public AnimatorOwner {
public:
    static const RttiRecord kTypeRecord;
    // The object kind of the character's spawn records: bit 1 of a metatype's flag mask marks
    // characters.
    static constexpr int32_t kTypeId = 1;
    static constexpr int32_t kPlayerKind = 13;
    static constexpr int32_t kEffectCount = 11;
    // The metatype of the guard post every character owns.
    static constexpr int32_t kPostMetaType = 316;

    // Logical animations this part plays.
    static constexpr int32_t kAnimIdle = 79;
    static constexpr int32_t kAnimIdleSub = 89;

    // Bits of m_wantFlags.
    enum WantFlag : uint32_t {
        kWantEnterVehicle = 1u << 1,
        kWantExitVehicle = 1u << 2,
        kWantEjectFromVehicle = 1u << 3,
        kWantAttack = 1u << 4,
        kWantTakeCover = 1u << 5,
        kWantCover = 1u << 6,
        kWantProperty150 = 1u << 7,
        kWantHijackVehicle = 1u << 8,
        kWantUseDeadlyForce = 1u << 9,
    };
    // Bits of m_stateFlags.
    enum StateFlag : uint32_t {
        kStateMoving = 1u << 0,
        kStateDriveReckless = 1u << 2,
        kStateBoatAground = 1u << 6,
        kStateCatchup = 1u << 7,
        kStateSeated = 1u << 8,
        kStateHold = 1u << 10,
        kStateDying = 1u << 12,
        kStateDead = 1u << 13,
        kStateWalkForward = 1u << 19,
        kStateRunForward = 1u << 20,
        kStateWalkBackward = 1u << 21,
        kStateRunBackward = 1u << 22,
        kStateDirectionMask = 0xFu << 19,
        kStateWantToDrive = 1u << 23,
        kStateWantToFollowTarget = 1u << 24,
        kStateWantToFlee = 1u << 29,
        kStateCondition39 = 1u << 30,
        kStateBlocked = 1u << 31,
    };
    // Bits of m_stateFlags2.
    enum StateFlag2 : uint32_t {
        kState2KeepSecondaryInput = 1u << 0,
        kState2NoKnockDown = 1u << 1,
        kState2WantToCloseVehicleDoor = 1u << 2,
        kState2Property79 = 1u << 3,
    };
    // Object flag bits of the level object that the character uses.
    enum : uint32_t {
        kObjectSpawned = 0x2,
        kObjectTargetable = 0x4,
        kObjectClearedByInit = 0x10,
        kObjectKeptOnReset = 0x104,
    };
    // The effect handles, by what they show.
    enum EffectSlot : int32_t {
        kFxBlood = 0,
        kFxBody = 1,
        kFxBloodPuddle = 2,
        kFxSplash = 3,
        kFxSpare = 4,
        kFxExplosionBlood = 5,
        kFxShotgunBlood = 6,
        kFxVoodoo = 7,
        kFxWeapon = 8,
        kFxSkulls1 = 9,
        kFxSkulls2 = 10,
    };
    // The particle files the effects take their nodes from, in their registration order.
    enum ParticleFile : int32_t {
        kParticleBlood,
        kParticleBloodPuddle,
        kParticleWater1,
        kParticleWater0,
        kParticleExplosionBlood,
        kParticleShotgunBlood,
        kParticleVoodoo,
        kParticleSkulls1,
        kParticleSkulls2,
        kParticleFileCount,
    };
    static constexpr int32_t kParticleInstances = 8;
    static const char* const kParticleFiles[kParticleFileCount];

    // The alpha technique of a fading character and the opaque one it returns to.
    static constexpr const char* kAlphaTechnique = "L1_----_Al_----_----_----_Dm";
    static constexpr const char* kOpaqueTechnique = "L1_----_----_----_----_----_----";

    using Record = LevelObjectData;

    explicit Character(bool deleteOnUnload);
    ~Character() override;

    // --- the level object's operations -------------------------------------------------------
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    const RttiRecord* GetRtti() const { return &kTypeRecord; }
    // First activation runs Init and the idle animations; then the physics attributes' ground
    // is started afresh.
    void Activate() override;
    // Only when active: the base deactivation, the reset of setupMaterials and every effect
    // handle released.
    void Deactivate() override;
    // Detaches the model from the scene node and deletes the behaviour controller, then the base
    // unload (which deletes a self-owning character).
    void Unload() override;
    // The condition query and the script property by id (CharacterValues.h): an id outside the
    // tables answers 0 and changes nothing.
    int32_t GetProperty(int32_t id) const override;
    void SetProperty(int32_t id, int32_t value) override;
    int32_t GetValue(int32_t id) const { return GetProperty(id); }
    // The percentage base: 100.
    int32_t GetRatingValue() const override { return 100; }
    int32_t GetPercentBase() const { return GetRatingValue(); }
    void loadSceneNode(void*) override { LoadSceneNode(); }
    virtual void LoadSceneNode();
    void onspawn() override;
    void OnDespawn() override;
    // The kind value scripts set (slots 18 and 19); the metatype's object kind stays GetKind's.
    void SetKind(int32_t kind) override { m_kindValue = kind; }
    void SetKindValue(int32_t kind) { m_kindValue = kind; }
    int32_t GetKindValue() const { return m_kindValue; }
    // The vehicle's position while seated; the skeleton root's x and y while the root carries
    // the character (root motion 8) (CharacterPlacement.cpp).
    quarra::vector3d GetPosition() const override;
    ph::phBody* GetBody() const override { return m_body; }
    int32_t GetMaxHealth() const override { return m_maxHealth; }
    int32_t GetHealth() const override { return m_health; }
    bool IsDestroyed() const override { return IsDead(); }
    bool IsDead() const { return (m_stateFlags & (kStateDying | kStateDead)) != 0; }
    // The level object's test, and not dead (life state 2; dying still counts) unless it aims.
    bool IsInWorld() const override;
    // The vehicle's speed while seated.
    float GetSpeed() const override;
    float GetSpeedKmh() const { return GetSpeed(); }
    // The body's velocity (the vehicle's while seated), z 0.
    quarra::vector3d GetVelocity() const override;
    float GetHeight() const override { return GetPosition().Z; }
    // The first LOD node from the current level down, and its box.
    quarra::ISceneNode* GetAltBoxSource() const override { return GetLodNode(); }
    quarra::ISceneNode* GetLodNode() const;
    quarra::box3d GetBoundingBox() const override;
    void Init() override;
    // The frame's step with the application's frame time (the in-game state passes its own).
    float Update() override;
    // The low state byte cleared; a character standing free stops sprinting and moving; then the
    // vehicle it is in resets.
    void Reset() override;
    // The reset of a character leaving the world (the level object's physics teardown slot).
    void DestroyPhysics() override { setupMaterials(); }
    virtual void setupMaterials();
    // Hiding and showing through the hold flag.
    void HideNode() override { setHoldFlag(true); }
    void ShowNode() override { clearHoldFlag(true); }
    virtual void setHoldFlag(bool refresh);
    virtual void clearHoldFlag(bool refresh);
    SunOcclusionParams* GetSunOcclusionParams() const override { return &m_sunOcclusion; }
    // The character's debugger page, made once on demand and destroyed on release
    // (CharacterDebugPage.h).
    void CreateDebugPage() override;
    void ReleaseDebugPage() override;

    // --- the character's own operations, in their order ---------------------------------------
    virtual void Load(const LevelObjectData& record);
    virtual void accelerateVehicle(float throttle);
    virtual void brakeVehicle(float amount);
    virtual void setVehicleInput(bool positive, float amount);
    virtual void setVehicleSecondaryInput(float value);
    virtual int32_t getStateBit11() const { return 1; }
    // Stops what the character does, plays its death (or, without animation, lies dead at once),
    // credits the kill and leaves the driver's seat.
    virtual void die(bool withAnimation);
    virtual void selectWeapon(int32_t) {}
    // Takes the weapon in hand: nothing without one; marks a weapon equipped and, with clearUse,
    // forgets the last trigger press. Recorded ("Character::equipWeapon <name> <playStance>
    // <clearUse>"); the hand meshes, the weapon's animation set and the stance come with the
    // weapon handling.
    void equipWeapon(Weapon* weapon, bool playStance, bool clearUse);
    virtual LevelObject* getLastAttacker() const { return m_lastAttacker; }
    // The vertical motion the character integrates itself (gravity, falls and their damage, the
    // water floor), the surface and world-boundary corrections of the body's velocity, then the
    // body placed at the node.
    virtual void UpdatePhysic(int32_t dt);
    virtual void onSlot75() {}
    // Shows or hides the node and the LOD node by the hold flag.
    virtual void updateVisibility();
    virtual void onSlot77() {}
    virtual void updateState() {}
    // Links the vehicle; the model draws in render layer 150 in a boat, else in layer 0.
    virtual void setVehicle(Vehicle* vehicle);
    virtual Vehicle* getCurrentVehicle() const { return m_currentVehicle; }
    // In a vehicle's seat: linked to the vehicle with the seated bit set.
    bool isSeated() const { return m_currentVehicle && (m_stateFlags & kStateSeated); }
    virtual bool isInCoverStance() const { return m_coverStance == 1; }
    // The cover search around the character and the cover state it keeps.
    virtual void pollForCover();
    // With withState the character takes the cover it found (the want, the occupant, the
    // flags); then the entry animation, or the stance at once when the set has none.
    virtual void enterCover(bool withState);
    // Out of the stance; with withState out of cover too.
    virtual void leaveCover(bool withState);
    virtual void onSlot85() {}
    // Lowers the weapon and lets go of the trigger.
    virtual void stopAction();
    virtual void playAnimation69();
    virtual void playAnimation109();
    // The mounted weapon of a vehicle the character drives, else the inventory's weapon in hand;
    // null when neither.
    virtual Weapon* getCurrentWeapon() const;
    // The debug overlays the page's switches turn on, drawn every frame (CharacterDebugOverlays.cpp).
    virtual void refreshState();
    // What of a hit passes the armour (which takes m_armorAbsorbPercent of it while it lasts)
    // and the damage pool (which takes all of it while it lasts).
    virtual int32_t absorbByArmor(int32_t amount);
    virtual int32_t absorbByPool(int32_t amount);
    virtual void onThreat(LevelObject* source);
    // Health up by amount; past the maximum the maximum follows with raiseMax, else health stops
    // at it.
    virtual void addHealth(int32_t amount, bool raiseMax);
    virtual BehaviorController* getBehavior() const { return m_behavior; }
    // The weapon of m_weaponIndex in the inventory is one that is not for melee.
    virtual bool hasFirearm() const;
    // STAND-IN until the aiming lands: the player in its aiming mode.
    virtual bool isAimingWeapon() const;
    virtual void onMelee(LevelObject*) {}
    // The stick's direction (radians, 0 away from the camera) and amount (0 to 1) as heading and
    // locomotion; in the cover stance a move along the cover.
    virtual void setMoveInput(float angle, float amount);
    // The stick's reference from the camera as it stands now (see m_controlReference).
    void takeControlReference();
    virtual bool isTargetable() const { return (flags & kObjectTargetable) != 0; }
    // Whether the candidate may be targeted, and how much of a threat it is (CharacterTargeting.cpp).
    virtual bool canTarget(LevelObject* candidate) const;
    virtual float getTargetScore(LevelObject* candidate) const;
    // Getting into and out of vehicles (CharacterVehicleSeat.cpp): each step plays its door
    // variant through the step's generic animation, whose end the sequence waits for; a step
    // without a variant (no entry in the set, a door other than 0 to 3, a vehicle in water)
    // counts as done at once.
    virtual void openVehicleDoor(Vehicle* vehicle);
    virtual void closeVehicleDoor(Vehicle* vehicle);
    virtual void forceVehicleDoor(Vehicle* vehicle, int32_t door);
    virtual void getInVehicle(Vehicle* vehicle, int32_t door);
    virtual void sitInVehicle(Vehicle* vehicle, int32_t door);
    virtual void startExitVehicle(Vehicle* vehicle);
    virtual void finishExitVehicle();
    virtual void ejectFromVehicle(Vehicle* vehicle);
    virtual void finishEject();
    virtual void getThrownOut(Vehicle* vehicle);
    virtual void finishThrownOut();
    virtual void throwDriverOut(Vehicle* vehicle, int32_t door);
    virtual void cancelVehicleEntry(Vehicle* vehicle, int32_t door);
    virtual void pushOutPassenger(Vehicle* vehicle, int32_t door);
    virtual void moveToDriverSeat();
    virtual void hideWithVehicle();
    virtual void putInVehicle(Vehicle* vehicle, bool driverSeat);
    virtual void leaveVehicleAtOnce();
    virtual void requestVehicleEntry(bool closeDoor, Vehicle* vehicle, bool drive);
    virtual void requestVehicleExit(bool closeDoor, bool force);
    virtual void beginVehicleAction(bool flag);
    virtual void onSeated(bool flag);
    virtual void beginLeaveVehicle(bool flag);
    virtual void onLeftVehicle(bool flag);
    virtual void restoreWeaponAfterVehicle() {}
    virtual void storeWeaponForVehicle() {}
    // The frame's step of a wanted entry or exit: the walk to the door and each step once the
    // one before has ended. m_vehicleStep is the slot of the step under way (0 none).
    void updateVehicleSequence();
    int32_t m_vehicleStep = 0;
    // Out of a seat whose doors cannot be reached: at a free place near the vehicle.
    void placeBesideVehicle();
    virtual void setBusted(bool busted) { m_isBusted = busted; }

    // --- damage and health ----------------------------------------------------------------------
    // Every hit a character takes (bullets, blasts, fire, water, melee, scripts): amount (cut to
    // a whole number; a negative one only adds to the pending melee damage), damage type, the
    // object that caused it (may be null) and the weapon or hit kind. 1 when the hit was taken, 0
    // when refused (the player's shot on an untargetable character, no health left, a friendly
    // character's hit, a type-17 hit without a character behind it, an amount that is no number).
    int32_t TakeDamage(float amount, int32_t type, LevelObject* source, int32_t kind) override;
    // The kicked fall of a character hit while lying, and its end (the pending damage applied).
    void hitWhileLying();
    static int32_t onLyingHitEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    // The hit reaction: turns to the source and takes its weapon's reactions when there is one.
    void flinch(LevelObject* source);
    // The player's hit camera (the zoom of a landed melee combo); the player fills these in.
    virtual void startHitCamera() {}
    virtual void endHitCamera() {}

    // --- weapon handling and aiming ---------------------------------------------------------------
    // The aim towards the target (its aim node for a character; the camera's direction without
    // one): pitch within ±22.5 degrees and yaw against the facing in m_aimAngles; an aim behind
    // the character turns its body half a turn.
    void computeAimAngles();
    // The node and the skeleton root turned by angle (radians) about the vertical.
    void turnBody(float angle, bool fromAbsolute);
    // The aim node turned by the yaw and the pitch, over its animated pose unless the animator
    // overrides it.
    void applyAimPose();
    // The node the upper body aims with (null while unbound).
    quarra::ISceneNode* aimNode() const;
    // Seated on a seat without a door.
    bool onOpenSeat() const;
    // The rider's body following the vehicle's steering and lean, and the jetpack's frozen poses
    // placed by the stick (x, y) and weighted.
    void setDriveBlend(float steer, float lean);
    void setJetpackBlend(float x, float y, float weight);
    // The hand's children replaced by the mesh, both shown.
    void attachWeaponMesh(quarra::ISceneNode* hand, quarra::ISceneNode* mesh);
    // "ActorRaiseWeapon", the trigger ("fire" button, AI), "ActorShoot" and "ActorReload".
    void raiseWeapon();
    void pressTrigger();
    void playShootAnimation();
    void reload();
    bool isClipFull() const;
    bool canMeleeWithWeapon(LevelObject* target) const;
    // Not falling, and above the deep water neither aiming nor shooting, or seated.
    bool isFreeToAct() const;
    // The "Lean" switches and rates of the vehicle debugger page (process-wide).
    static LeanSettings s_lean;
    // The player's last drive steering and lean, and jetpack weight and phases.
    static float s_driveSteer, s_driveLean;
    static float s_jetpackWeight, s_jetpackHorizontal, s_jetpackVertical;
    // What the last blends gave the animator (the tree may be absent).
    struct LeanBlend {
        int32_t clips[5] = {-1, -1, -1, -1, -1};
        float steer = 0.0f, lean = 0.0f;
    } lastLeanBlend;
    float lastJetpackWeights[2] = {0.0f, 0.0f};
    float lastJetpackPhases[2] = {0.0f, 0.0f};
    // The frame time of the character's last frame step (ms), which the blends limit their rates
    // by.
    int32_t m_frameMs = 0;

    // --- melee ----------------------------------------------------------------------------------
    // An attack request ("ActorMeleeAttack", the player's melee button): queues a blow, chained
    // to the last one when it follows within 300 ms; the AI's requests soon after an attack go
    // through only at the character's chance. Returns the combo step.
    int32_t meleeAttack();
    // The next blow ("ActorMeleeHit"), a kick ("ActorMeleeKick") and the combo reset
    // ("ActorMeleeReset"). A blow gives the target pending damage; the combo's end applies it.
    void meleeHit();
    void meleeKick();
    void resetMelee();
    // The finisher of a weapon that strikes an area: twice its melee damage to everything in its
    // cone.
    void meleeAreaBlow();
    // The attacker faces its target and stands at the weapon's reach from it, unless a static
    // body is in the way.
    virtual void snapToMeleeRange();
    static int32_t onMeleeBlowEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    static int32_t onMeleeFinisherEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    static int32_t onMeleeKickEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    // Game settings: a weapon swap waits for the player's blow to end; the player's flinch
    // switch a blow's end puts back.
    static bool s_weaponSwapDuringMelee;
    static bool s_defaultFlinch;

    // --- operations of later parts the animation ends call; neutral until those land -----------
    // The weapon lowered (the idle, or the seat's pose; only the upper body cleared while the
    // character is busy), its bursts and fire sound stopped; with clear the use forgotten.
    virtual void lowerWeapon(int32_t clear);
    // The player's grenade: whether it aims one, giving it up, and the throw made ready.
    virtual bool isAimingGrenade() const { return false; }
    virtual void cancelGrenade() {}
    virtual void setThrowReady() {}
    // The player's kill streak and its rage.
    virtual void registerKill() {}
    virtual int32_t getKillStreak() const { return 0; }
    virtual void startRage() {}
    // The rage time the player has left (ms); none for others.
    virtual int32_t rageTimeLeft() const { return 0; }
    // The player letting go of the cover it holds (pushing the stick away from or into it).
    virtual void releaseCover() {}

    // --- the frame ------------------------------------------------------------------------------
    // Every active character's step, once a frame, with the frame time in milliseconds: death
    // trigger, burning, water, seat, weapon, AI, animation, physics and facing, in that order.
    virtual void Update(int32_t dt);
    // The aim of the clip that aims now (seated: the angle in degrees and the side; on foot the
    // stick's two values).
    void setAimAngles(float first, float second);
    // The stance animation that fits the full-body animation, unless an aim or a locked clip
    // holds the upper body.
    void returnToStance();
    // Plays a random animation of the range set by playRandomAnimation once its layer is free.
    void updateRandomAnimation();
    // Fires the weapon (a seat's mounted one instead) and plays the shooting clip that fits.
    void fireWeapon(Weapon* weapon);
    // The height of the collision box (the character's standing height without a box).
    float collisionBoxHeight() const;

    // --- the frame's orders and sprint ---------------------------------------------------------
    // Books the stamina the sprint used and ends it.
    void stopSprint();
    // The frame's stamina: recovery while resting, exhaustion while sprinting.
    void updateSprintStamina();
    // One frame of a turn by that many degrees to the side of the point vector; true once the
    // forward axis lies against that vector (their dot below -0.99).
    bool turnTowards(const quarra::vector3d& point, float degrees);
    // Drops the turn-to order, facing away from its point (taken as a direction) when asked.
    void cancelTurn(bool faceAway);
    // The point to face in the frame's facing step (ignored while aiming or shooting).
    void lookAt(const quarra::vector3d& point);
    // Seated in a seat whose weapon may be used.
    bool canShootFromSeat() const;
    // Moves the node up by the height in the world.
    void raiseSceneNode(float height);
    void setContactNormal(float x, float y) {
        m_contactNormal[0] = x;
        m_contactNormal[1] = y;
    }
    // Jumps and impulses (world units a second, up).
    void addVerticalSpeed(float speed) { m_verticalSpeed += speed; }

    // --- the animator's owner ------------------------------------------------------------------
    bool animateThisFrame() const override { return m_animateThisFrame; }
    // Whether the update budget of distant characters may skip this character's frame: never
    // while a cinematic plays; else while its whole-body animation is one of the skippable ones.
    bool isInSkippableAnimation() const;
    bool inCoverStance() const override { return isInCoverStance(); }
    VerticalFollow* verticalFollow() override { return m_verticalFollow ? &m_vertical : nullptr; }
    bool holdsPosition() const override { return (m_stateFlags & kStateHold) != 0; }
    quarra::quaternion rotation() const override { return GetRotation(); }
    bool hasPhysics() const override { return physicAttributes != nullptr; }
    quarra::vector2d velocity() const override;
    void setVelocity(const quarra::vector2d& velocity) override;
    void markMoving() override { m_stateFlags |= kStateMoving; }
    void onWholeBodyAnimationChanged() override {}
    void onAnimatorFrame() override { keepFireHeld(); }
    void onTransitionEnded() override {}
    int32_t maskParameter() const override { return 0; }
    void placeAtSkeletonHolder() override {}
    bool isDriving() const override { return m_currentVehicle != nullptr && m_seat == 0; }
    // The owner view the animation manager reads, refreshed from the fields on each call.
    const AnimationOwner& animationOwner() const override;

    // --- spawn, reset and effects --------------------------------------------------------------
    // Registers the particle files of the character effects with the scene-node pool (8
    // instances each), once per world load.
    static void LoadParticles();
    // The pool slot of a particle file; -1 before LoadParticles or when the file has none.
    static int32_t GetParticleSlot(int32_t file);
    // Forgets the particle pools (tests, and a world that goes).
    static void ForgetParticles();

    // Handles 0 to 8, and with all 9 and 10 too.
    void releaseEffects(bool all);
    void playBloodFx(const quarra::vector3d& position);
    void playBloodPuddle();
    void playSplash();
    void playExplosionBlood();
    void playShotgunBlood();
    void playVoodooFx();
    void playWeaponFx();
    void playSkulls();
    // The body effect of handle 1, once: on the body's node from the effect pool, the shadow
    // hidden.
    void attachBodyEffect();
    // What "ObjectPlayParticleFX" asks of a character: 0 body effect, 1 blood puddle, 2 splash,
    // 4 explosion blood, 5 shotgun blood; 3 and others nothing.
    void playParticleFx(int32_t kind);

    // --- animation playback -------------------------------------------------------------------
    // Plays a logical animation (speed, blend in ms, end callback) after the end-action and
    // interrupt rules, which force and a playing cinematic skip; 0 when refused or when the
    // animator does not start it (no clip, not bound).
    int32_t setAnimation(int32_t index, float speed, int32_t blend, AnimationEndHandler end, bool force = false);
    // Plays without the rules (the character's own resets and spawn).
    bool playAnimation(int32_t logical, float speed, int32_t fade, AnimationEndHandler end);
    // Queues the request on the layer of its clip, replayed when that layer's clip finishes.
    void setLayerAnimation(int32_t index, float speed, int32_t blend, AnimationEndHandler end);
    // Points the set entry of index at the clip of source.
    void remapAnimation(int32_t index, int32_t source);
    void playRemappedAnimation(int32_t index, int32_t clip, float speed, int32_t fade);
    // The action run when the animation of index gives way (onInterrupt: also protects it from
    // being interrupted while it plays).
    void setAnimEndAction(int32_t index, bool onInterrupt);
    void clearAnimEndAction();
    // Clears the pending end action and runs its reaction.
    void runAnimEndAction();
    // The standard end callback of the character's animations, and the one of a pick-up.
    static int32_t onAnimationEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    static int32_t onPickupEnd(AnimatorOwner* owner, const AnimationChannel& channel);
    void stopShooting();
    // The animator's frame: the trigger is held while a shooting animation plays.
    void keepFireHeld();
    void setShooting(bool shooting);
    void noteWeaponUse();
    bool isTargetLocked() const { return m_autoLock || m_manualLock; }
    void setMass(float mass);
    void resetMass();
    void enableBody();
    // Without keepActive the body sleeps; with it the fixtures stop colliding.
    void disableCollisions(bool keepActive);
    // The logical index of the upper-body shooting animation that fits the pose.
    int32_t shootingLayerAnimation() const;
    // How tall the body stands (physics units): its circles' tops and the body's own copy
    // (nothing without a body). The circle keeps its width: crouching in cover or lying after a
    // knock-down lowers the body, so bullets and cars pass over it.
    void setBodyHeight(float height);
    // The body's circle (as wide as the player's) and its height standing and in the cover
    // stance (physics units).
    static constexpr float kBodyRadius = 0.3f;
    static constexpr float kBodyHeight = 1.85f;
    static constexpr float kCoverBodyHeight = 0.9f;

    // --- binding, body, death and placement ----------------------------------------------------
    // Fills the binding for the node's skeleton (node null: the scene node): a pooled model
    // brings its set and tree, any other node gets a set and tree of the character's own built
    // on it. With addShadow the shadow node goes to the shadow manager.
    void bindAnimation(SkeletonBinding& binding, quarra::ISceneNode* node, bool addShadow);
    // The same for a binding no one character owns (a pooled NPC instance): the set and tree
    // built for a node that is no pooled model go to the caller.
    static void bindSkeleton(SkeletonBinding& binding, quarra::ISceneNode* node, int32_t library,
                             std::unique_ptr<SceneAnimationSet>& set, std::unique_ptr<AnimatorTree>& tree);
    // Bindings that built a set and tree (pooled models bring theirs).
    static int32_t GetBuiltBindingCount();
    // The body made when missing (with physics attributes), then woken with its filter.
    void createBody();
    // The player's body only sleeps; others lose theirs.
    void releaseBody();
    // The frame's placement from the body, and the shadow on the ground under the skeleton.
    void placeShadow();
    // The node at or below the water line less 140.
    bool isUnderWater() const;
    // The node taken out of its parent into the world, upright, and the body moved with it.
    void updateAbsolutePosition(bool withParent);
    void SetPosition(const quarra::vector3d& position) override;
    // Knock-down by a vehicle or a train car hitting with a velocity in physics units (metres)
    // per second.
    void onHitByVehicle(Vehicle* vehicle, const quarra::vector3d& velocity);
    void onHitByTrain(LevelObject* car, const quarra::vector3d& velocity);
    void makeDeadBody();
    void setTargetVehicleFrom(LevelObject* object);
    void playIdleIfFree();
    void speakThrottled(int32_t sound);
    void setFallingDown() { m_isFallingDown = true; }
    // Game settings: the effect pool slot of the body effect and whether dead bodies get it.
    static int32_t s_bodyEffectSlot;
    static bool s_bodyEffects;
    void stopRandomAnimation();
    void saveWeaponId(int32_t id);
    bool isKnockOut() const { return m_isKnockOut; }
    bool isPlayerType() const;
    Transformation* GetPost() const { return m_post; }

    // --- cover and on-foot move input ------------------------------------------------------------
    // The cover state of a character that is out of cover (Init, the despawn reset and a cover
    // whose body goes away): the occupant given up, not in cover, not blocked.
    void resetCover();
    // The nearest point of a cover fixture: the polygon edge (its index) or the circle's side
    // (-2) and, for an edge, t along it from its first vertex; the outward normal (unit, x and
    // y). Measured from the character; the side taken is the one facing the character, or for a
    // search that hides from a threat at `origin` (physics units) the one facing away from it.
    // With preferCurrent the edge in use on that fixture stays. -1 for no fixture, a polygon of
    // fewer than two vertices or no side that qualifies.
    int32_t FindCoverPoint(const ph::phFixture* fixture, const float origin[2], bool preferCurrent, float& t,
                           float normal[2]) const;
    quarra::vector3d getCoverPosition() const { return m_coverPosition; }
    // Turns the character into the cover, a little to its side; the player's camera changes to
    // the cover camera on the second find.
    void faceCover();
    // Sets m_coverLeft from the stick angle against the camera view taken when the side choice
    // was last reset.
    void chooseCoverSide(float angle);
    // Whether the cover goes on beside the character on that side (1 the left of m_coverLeft, 0
    // the other).
    bool coverContinuesOnSide(int32_t side);
    // The segment (start x, y, end x, y; physics units) against one cover fixture: unless
    // keepStart its end becomes the circle's centre or the fixture body's position, twice as far
    // from the start with extend. -1 on a miss; else -2 for a circle or the polygon edge hit,
    // with the fraction and the hit normal.
    int32_t rayTestCover(const ph::phFixture* fixture, float& fraction, float normal[2], float segment[4],
                         bool keepStart, bool extend);
    // The locomotion animation for the stick amount (0 to 1) forwards or backwards; returns the
    // speed it plays at.
    float setMoveAnimation(float amount, bool forward);
    // The speed the walk and run animations play at for the stick amount (0 to 1): the walk
    // speeds up to the walk limit, then the run from half speed.
    static float locomotionSpeed(float amount);
    static constexpr float kWalkLimit = 0.35f;
    // The node turned about the vertical so that it faces along the horizontal direction.
    void setHeadingFromDirection(const quarra::vector3d& direction);
    // The stick in the cover stance: side steps along the cover, or the player letting go of it.
    void coverMove(float angle, float amount);
    // Set by the contact listener when a cover wall other than the one in use pushes against the
    // character in cover; the cover search then passes over the one in use.
    bool m_coverBlocked = false;
    // The strafe hysteresis of setMoveInput: the last amount (-1: none), the last facing-forward
    // and angle-negative bits and whether the body was reversed.
    struct StrafeRecord {
        float amount = -1.0f;
        bool forward = false;
        bool negative = false;
        bool reversed = false;
    } m_strafe;

    // --- perception (CharacterSight.cpp) ---------------------------------------------------------
    // Whether a ray from the eyes (the vehicle of a seated non-player, else the head, 50 higher
    // in cover) to the object (its vehicle or head, 50 higher) meets no other level object's
    // body; a stealthed character is never seen. First, for a non-player of a faction that
    // shares sightings, an alerted friend within 1000 units (2000 seated) that targets the
    // object gives the character the object's position as its own look point. A sighting of a
    // player that tracks them is noted on the player.
    bool canSee(LevelObject* object);
    // The sharing step alone; true when a friend gave the look point.
    bool shareSighting(LevelObject* object);
    void drawSight(const quarra::vector3d& eye, const quarra::vector3d& aim, bool seen) const;

    // --- placement (CharacterPlacement.cpp) -----------------------------------------------------
    // Snaps onto the object (slot 34): the orders dropped, a pending vehicle entry or exit done
    // at once, out of a seat and of cover, a falling, climbing or hurdling body reset; into the
    // object when it is a vehicle, else placed at it with the locomotion refreshed.
    void MoveTo(LevelObject* other) override { SnapTo(other); }
    void SnapTo(LevelObject* object);
    // Body, camera, root bone, idle animations and the fall and climb state back to standing.
    void resetBodyAfterSnap();
    // Without a vehicle only the door index; otherwise the vehicle gives the seat unless the
    // character already holds it.
    void takeSeat(int32_t seat, Vehicle* vehicle);
    // At the seat node's place (with rotate turned like it, facing out of its back).
    void placeAtSeat(quarra::ISceneNode* seatNode, bool rotate);
    // The node under the seat node with an identity transform.
    void attachToSeat(quarra::ISceneNode* seatNode);
    // The body at the door of the current vehicle's first seat.
    void placeAtSeatDoor();
    // The player's last vehicle (the player object's m_previousVehicle) brought near the point:
    // parked on a free spot there, else let go and destroyed (see CharacterPlacement.cpp for
    // the vehicles it leaves alone).
    void relocatePlayerVehicle(const quarra::vector3d& point);
    // The next path request: a random triangle of the sector's road layer (a driver on the road)
    // or pedestrian layer, else a random point of that network.
    void pickRandomDestination();
    // The vehicle at rest while seated, else not moving.
    bool isStopped() const;
    // The guard zone; a radius above 0 posts the character where it stands unless it follows a
    // path.
    void setGuard(float radius, bool stayWithin);
    // Inside the footprint of the vehicle that hit it, grown by 50 on every side.
    bool isUnderVehicle() const;
    // The under-vehicle debug switch: the grown footprint is drawn.
    static bool s_drawUnderVehicle;

    // --- small reactions (CharacterSmallReactions.cpp) -------------------------------------------
    // The sound of that id for this character (slot 54).
    void playSound(int32_t id);
    // The sound event through the character sound manager, at the character; 1 when it played.
    int32_t PlaySound(int32_t sound, int32_t a, int32_t b) override;
    // The point of interest, marked as the character's own.
    void setLookPoint(const quarra::vector3d& point);
    // The fright flag and the script property that mirrors it.
    void setScared(bool flag);
    // One of count animations from first (blend 300), drawn up to three times to differ from the
    // last; the range is kept for the frame's next draw. A count of 0 plays first.
    void playRandomAnimation(int32_t first, int32_t count);
    // Shows the first group with a node at or below the level, every other hidden; its level,
    // kNoNodeGroup when none has a node (slot 60).
    int32_t SelectNodeGroup(int32_t level) override;
    static constexpr int32_t kNoNodeGroup = 255;
    // Sound 5, and on coming into view sound 29 while alive, each within the speech gap.
    void sayAnnoyed();
    // The node was shown: the character burns from now (the puddle under it while blood
    // effects are on, the burn mark) and, alive, screams within the speech gap.
    void onBecameVisible();

    // --- sprint, climb and bumps (CharacterSprintClimb.cpp) --------------------------------------
    // Sprinting unless exhausted, aiming or shooting.
    void setSprinting(bool flag);
    // A sprint of the skill's length for a moving character, 500 ms or more after the last one
    // stopped, the stamina recharged for the rest since; stops the current action.
    bool startSprint();
    float getSprintStamina() const;
    // Whether an obstacle of that height may be climbed now: sprinting or 50 high at most (an
    // AI character also when running forward, at most every 250 ms within 500); never while
    // hurdling, climbing or airborne; only while moving.
    bool canClimb(float height);
    // The vault over a low obstacle whose face has that normal.
    bool startHurdle(const quarra::vector3d& normal);
    // The climb stage by height (2, 5, or 8 above 150 or under water) with the lift still to
    // make; below 30 only a running climb goes on.
    bool startClimb(float height, const quarra::vector3d& normal);
    // Another character ran into this one at the contact point: a walking bump staggers it, a
    // sprinting one knocks it down, away from the side it was hit on.
    void onBumpedBy(Character* other, const quarra::vector3d& contact);
    // How far the character notices what it can see.
    float perceptionRadius() const { return m_guardDetectionRadius; }

    // --- targets (CharacterTargeting.cpp) ---------------------------------------------------------
    // The candidate the search along the aim prefers: the nearest to the character, the nearest
    // to the eye (the camera for the player), the nearest to the aim and the most threatening,
    // weighed by m_targetFactors; on equal scores the first collected (the current target
    // first). Null without candidates.
    LevelObject* findBestTarget();
    struct TargetCandidate {
        LevelObject* object;
        float distanceSq;
        float eyeDistanceSq;
        // 1 - the cosine between the aim and the way to the object.
        float angle;
    };
    void collectTargets(std::vector<TargetCandidate>& out) const;
    LevelObject* chooseTarget(const std::vector<TargetCandidate>& candidates) const;
    // Whether an object of the character's list may join the candidates.
    bool acceptsAsTarget(LevelObject* object, bool player) const;
    // Within the inner radius (m_guardProximityRadius), or within the outer one
    // (m_guardDetectionRadius) and either always or inside the half-angle (degrees,
    // m_guardDetectionAngle) of the facing.
    bool perceives(LevelObject* object) const;
    // The weapon's melee reach when the character will melee the object, else its range.
    int32_t getWeaponRange(LevelObject* object) const;
    // The metatype's script-name list starts with a valid entry.
    bool isStoryCharacterType() const;
    // "NPCCurrentTargetThreatFactor" (percent): how much more its current target threatens an
    // AI character.
    static int32_t s_npcCurrentTargetThreatFactor;
    bool m_neverTarget = false;
    bool m_ignored = false;
    bool m_alwaysPerceive = false;
    std::vector<TargetCandidate> m_targetScratch;

    // --- STAND-IN: what a shot asks of its shooter and its target --------------------------------
    // Until the aiming and damage parts land: the two aim nodes (the first is aimed at while the
    // character is in cover; null: its position), the accuracy factors (the first chosen by the
    // inventory's armed state: unarmed, armed; then a second one), whether shots from its seat
    // start at the vehicle's position, and the shot lines of the "weapon" debug switch (drawn
    // at once: white 5000 units long for a miss, red to the hit).
    quarra::ISceneNode* m_aimNodes[2] = {nullptr, nullptr};
    quarra::vector3d getAimPoint() const;
    float m_accuracy[2] = {1.0f, 1.0f};
    float m_accuracyScale = 1.0f;
    float accuracyFactor() const;
    bool m_shotsFromVehicleOrigin = false;
    static constexpr int32_t kDebugWeapon = 6;
    // Records one shot line while the switch is on (m_debugLines 0 and 1 hold the starts and
    // ends, m_debugShotHits whether each hit); refreshState draws them every frame.
    void addDebugShot(const quarra::vector3d& from, const quarra::vector3d& to, bool hit);
    void clearDebugShots();
    std::vector<bool> m_debugShotHits;
    // The debug page's aim cones of the player's shots (degrees, 0..180; both 0 at start).
    static int32_t s_minCone;
    static int32_t s_maxCone;

    // --- movement orders, path following and scripted driving (CharacterMovement.cpp,
    // CharacterPathFollow.cpp, CharacterDriving.cpp) -------------------------------------------
    // Walk or drive to an object (null: none); the arrival distance follows its kind.
    void setMoveTarget(LevelObject* object);
    // Sends the character to a point. Nothing without physics attributes, which keep the route.
    void setDestination(const quarra::vector3d& point, int32_t arrival, bool pathFinding, bool useRequest = false,
                        int32_t extra = 0);
    void setHasDestination(bool on) { m_hasDestination = on; }
    // Follows a script path (a path of one point cannot loop).
    void setPath(Path* path, bool loop, bool pingPong, bool keepAtEnd, int32_t speedMode, int32_t wait);
    void startPath();
    void suspendPath();
    void clearPath();
    // The next point by direction, loop and ping-pong; true when the index changed and the point
    // exists.
    bool advancePathPoint(quarra::vector3d& out);
    bool hasNextPathPoint() const;
    bool getNextPathPoint(quarra::vector3d& out) const;
    bool getPathPoint(quarra::vector3d& out) const;
    // The guard post, moved to the current path point while a path is set.
    Transformation* getPost();
    void drawPath() const;
    void setDriveReckless(bool on);
    // The driving manoeuvres against m_target, one step a frame.
    void overtakeManeuver();
    void pitManeuver();
    void cutoffManeuver();
    void bumpManeuver();
    void copStop();
    // The frame's step along the route: m_steerPoint, obstacle avoidance and arrival.
    void followPath();
    // The destination again and the frame's step along the route (followPath); on foot the
    // character then walks (runs with its run order) towards the steering point while its order
    // runs, and comes to a stand once the order has ended.
    void updateMovement();
    // The stick amount of an ordered walk: the walk clip at its own rate.
    static constexpr float kOrderedWalkAmount = 0.175f;
    void refreshDestination();
    bool hasReachedDestination() const;
    void assignDestination(int32_t kind);
    // Seated with WantToDrive.
    bool isDriverOfRoute() const {
        return (m_stateFlags & (kStateSeated | kStateWantToDrive)) == (kStateSeated | kStateWantToDrive);
    }
    // The per-frame driving operations of the script commands.
    void driveTowardSteerPoint();
    void approachIntersection(bool arriveOnly);
    void stopForObject();
    void correctCrash();
    void steerTowardDeepWater();
    void allowCatchup() { m_stateFlags |= kStateCatchup; }
    // Tuning: the arrival distance for a target seated in a vehicle, and the game's path-finding
    // switch.
    static int32_t s_seatedTargetArrival;
    static bool s_pathFinding;

    // --- fields -----------------------------------------------------------------------------
    CharacterAnimator m_animator;

    // Cover.
    bool m_inCover = false;
    bool m_coverFound = false;
    bool m_coverLeft = false;
    bool m_coverResetReference = true;
    bool m_coverCircular = false;
    bool m_coverSideFlipped = false;
    int32_t m_coverSettleCount = 4;
    int32_t m_coverEdgeIndex = -1;
    float m_coverSideThreshold = 0.0f;
    quarra::vector3d m_coverPosition;
    quarra::vector3d m_coverNormal;
    quarra::vector3d m_coverReferenceNormal;
    quarra::vector3d m_coverSideNormal;
    quarra::vector3d m_coverReferenceView;
    // The stick's reference on foot: the flat direction "ahead" was when the camera last gave it
    // (zero: none yet). It is taken from the camera only when the stick starts, changes its
    // direction or the camera asks (m_refreshControlReference, set when a switch has settled):
    // the camera trails round the character as it runs, and a reference read every frame would
    // turn a held sideways stick into a circle. The side flag picks the camera's diagonal.
    quarra::vector3d m_controlReference;
    bool m_controlSide = false;
    bool m_refreshControlReference = false;
    // The stick's direction when the reference was taken, and whether it was pushed then.
    float m_controlAngle = 0.0f;
    bool m_controlPushed = false;
    float m_coverEdgePoint[2] = {0.0f, 0.0f};
    ph::phFixture* m_coverFixture = nullptr;
    bool m_coverRefresh = false;

    // Rendering: the materials of the node with a sun-occlusion factor (the level object's
    // refresh writes them).
    mutable SunOcclusionParams m_sunOcclusion;

    // Sprint.
    uint32_t m_sprintStart = 0;
    uint32_t m_sprintDuration = 5000;
    uint32_t m_sprintStop = 0;
    uint32_t m_sprintRecovery = 2500;
    float m_sprintStamina = 1.0f;
    float m_sprintSkillFactor = 1.0f;
    bool m_sprintExhausted = false;

    // Melee.
    bool m_meleeActive = false;
    int32_t m_meleeCombo = 0;
    int32_t m_meleeAttack = -1;
    int32_t m_meleeHitCount = -1;
    int32_t m_meleeQueued = -1;
    int32_t m_meleeTargetSlot = -1;

    // Damage.
    float m_damageTakenScale = 0.0f;
    float m_damageTakenBias = 0.0f;
    float m_armorAbsorbPercent = 0.0f;

    // Movement and state.
    float m_secondaryInputDefault = 2.0f;
    float m_speedKmh = 0.0f;
    bool m_designatedDriver = false;
    bool m_targetIsEnemy = false;
    bool m_inSeatTransition = false;
    bool m_leftSinkingVehicle = false;
    bool m_isHijackable = true;
    bool m_isThrowableOutOfVehicle = true;
    bool m_isAiming = false;
    bool m_isShooting = false;
    bool m_lightBody = false;
    LevelObject* m_provoker = nullptr;
    int32_t m_provocationCount = 0;
    bool m_massDirty = false;
    float m_mass = 5e-5f;
    int32_t m_climbStage = 0;
    bool m_climbStageChanged = false;
    // The climb's vertical follow: the tween (m_vertical.tween), the base and offset of the
    // lift; m_verticalFollow switches it on for the animator.
    VerticalFollow m_vertical = InitialVerticalFollow();
    bool m_verticalFollow = false;
    bool m_teleported = false;
    bool m_airborne = false;
    bool m_attackRequested = false;
    bool m_timedFlag = true;
    uint32_t m_wantFlags = 0;
    int32_t m_modelIndex = -1;
    int32_t m_killRespect = 0;
    int32_t m_level = 0;
    int32_t m_levelShown = 0;
    bool m_ownLookPoint = false;
    quarra::vector3d m_lookPoint;
    // A script path's speed keeping: stay `lead` units ahead of the reference object, changing
    // speed by up to `gain` of the base over `range` units (getRouteSpeed).
    struct PathSpeed {
        LevelObject* reference = nullptr;
        float gain = 0.0f;
        int32_t range = 0;
        int32_t lead = 0;
    } m_pathSpeed;
    bool m_cannotLoseTarget = false;
    float m_secondaryInput = 0.0f;
    // Scales the throttle this character gives a vehicle it drives.
    float m_driveFactor = 1.0f;
    bool m_pollForCover = false;
    bool m_coverFacesTarget = false;
    int32_t m_coverMoveRequest = 0;
    int32_t m_coverStance = 0;
    float m_fallDistance = 0.0f;
    float m_contactNormal[2] = {0.0f, 0.0f};
    float m_verticalSpeed = 0.0f;
    bool m_snapToGround = true;
    int32_t m_crashCorrectState = 2;
    uint32_t m_crashCorrectStart = 0;
    int32_t m_driveManoeuvre = 0;
    bool m_isAlerted = false;
    bool m_stealthed = false;
    int32_t m_deathFadeTimeMs = -5000;
    int32_t m_fadeInLeftMs = 1000;
    bool m_fadeInActive = false;
    bool m_alphaTechniqueOn = false;
    bool m_property60 = false;
    bool m_property60b = false;
    bool m_meleeDone = false;
    int32_t m_savedWeaponId = -1;
    Character* m_aimedAtBy = nullptr;
    Character* m_seatClaimant = nullptr;
    LevelObject* m_lastAttacker = nullptr;
    int32_t m_lastDamageKind = -1;
    WeaponInventory* m_weapons = nullptr;
    int32_t m_doorIndex = -1;
    int32_t m_seat = 0;
    std::vector<quarra::vector3d> m_debugLines[3];
    // Animation, target, notify attacked, AI, cover, damage, weapon, burst, sweet spot, path,
    // triangles, guard, path finding, sound, and five more; only "Triangles" starts on.
    static constexpr int32_t kDebugCover = 4;
    bool m_debugSwitches[19] = {false, false, false, false, false, false, false, false, false, false,
                                true,  false, false, false, false, false, false, false, false};
    float m_targetFactors[4] = {1.0f / 3.0f, 2.0f / 3.0f, 2.0f, 0.5f};
    bool m_debugProperties = false;
    std::vector<std::string> m_soundNames;
    // The character's sound set of the character sound manager; -1 not chosen yet, -2 none.
    int32_t m_soundSet = -1;
    int32_t m_animEndAction = -1;
    bool m_animEndOnInterrupt = false;
    bool m_animEndDone = true;
    Vehicle* m_contactVehicle = nullptr;
    Vehicle* m_candidateVehicle = nullptr;
    bool m_keepInVehicle = false;
    bool m_canBeKnockedDown = true;
    // The movement state: 0 on foot, 1 and 6 airborne, 3 hanging.
    int32_t m_fallState = 0;
    bool m_isFallingDown = false;
    bool m_isGettingUp = false;
    bool m_isLyingDown = false;
    bool m_lyingTimeout = false;
    bool m_property102 = false;
    PooledNode m_effects[kEffectCount];
    LevelObject* m_scriptObject = nullptr;
    LevelObject* m_moveTarget = nullptr;
    Vehicle* m_targetVehicle = nullptr;
    Vehicle* m_previousVehicle = nullptr;
    LevelObject* m_spawnPoint = nullptr;
    BehaviorController* m_behavior = nullptr;
    const Behavior* m_defaultBehavior = nullptr;
    Character* m_followTarget = nullptr;
    struct CollisionFilter {
        uint16_t category = 0;
        uint16_t mask = 0;
        int16_t group = 0;
    } m_collisionFilter;
    quarra::vector3d m_steerPoint;
    int32_t m_arrivalDistance = 100;
    int32_t m_pathRequest = -1;
    float m_groundHeight = 0.0f;
    ph::phBody* m_body = nullptr;
    Vehicle* m_currentVehicle = nullptr;
    // Beside the vehicle: the gunshot's hearing pass reads the three of them for every character.
    bool m_isScared = false;
    bool m_forceScriptedRole = false;
    Vehicle* m_hitByVehicle = nullptr;
    LevelObject* m_hitByObject = nullptr;
    int32_t m_knockDirection = 0;
    int32_t m_maxHealth = 100;
    int32_t m_baseMaxHealth = 0;
    int32_t m_health = 100;
    float m_armor = 0.0f;
    int32_t m_damagePool = 0;
    int32_t m_damagePoolMax = 0;
    int32_t m_pendingDamage = 0;
    uint32_t m_lastTickDamageTime = 0;
    uint32_t m_stateFlags = 0;
    uint32_t m_stateFlags2 = 0;
    int32_t m_factionGroup = 0;
    int32_t m_scriptValue0 = 0;
    int32_t m_scriptValue1 = 0;
    int32_t m_faction = 0;
    int32_t m_scriptValue2 = 0;
    int32_t m_lastWeaponId = -1;
    bool m_property103 = false;
    bool m_property104 = false;
    bool m_property42 = false;
    bool m_isKnockOut = false;
    bool m_canFlinch = true;
    bool m_prefersMelee = false;
    bool m_prefersThrowable = false;
    uint32_t m_stampTime = 0;
    float m_targetDistance = 0.0f;
    int32_t m_nameId = -1;
    // Bit 0 keeps scripts' animations off the character, bit 0x100 while it is seated.
    uint64_t m_characterFlags = 0;
    void* m_propAttachment = nullptr;
    bool m_canFight = true;
    bool m_canFightPlayer = true;
    bool m_canCombatMove = true;
    bool m_canUseVehiclesInCombat = true;
    bool m_canUseCoversInCombat = true;
    bool m_canGetOutOfVehicle = true;
    bool m_canBeArrested = true;
    int32_t m_voiceIndex = 0;
    bool m_outOfRange = false;
    bool m_isScripted = false;
    bool m_forceScripted = false;
    bool m_isWaitingForABeating = false;
    int32_t m_weaponSlotId = -1;
    uint32_t m_lyingTime = 0;
    uint32_t m_lyingTime2 = 0;
    Path* m_path = nullptr;
    Path* m_nextPath = nullptr;
    bool m_pathLoop = false;
    bool m_pathPingPong = false;
    bool m_pathKeepAtEnd = false;
    bool m_pathReverse = false;
    int32_t m_pathSpeedMode = 0;
    int32_t m_pathIndex = -1;
    int32_t m_pathWait = 0;
    int32_t m_pathWaitLeft = 0;
    Transformation* m_post = nullptr;
    float m_guardZoneRadius = 0.0f;
    float m_guardDetectionRadius = 0.0f;
    int32_t m_guardProximityRadius = 0;
    float m_guardDetectionAngle = 0.0f;
    bool m_stayWithinZone = false;
    float m_defaultGuardZoneRadius = 0.0f;
    float m_defaultGuardDetectionRadius = 0.0f;
    float m_defaultGuardProximityRadius = 0.0f;
    float m_defaultGuardDetectionAngle = 0.0f;
    bool m_attackPlayerOnSight = false;
    LevelObject* m_target = nullptr;
    LevelObject* m_secondaryTarget = nullptr;
    int32_t m_kindValue = 0;
    quarra::vector3d m_turnToPoint;
    float m_turnToParameter = 1.0f;
    bool m_turnToPending = false;
    bool m_sprintRequested = false;
    bool m_isSprinting = false;
    bool m_animateThisFrame = true;
    float m_aimAngles[8] = {};
    quarra::vector3d m_lookAtPoint;
    bool m_lookAtPending = false;
    bool m_invulnerable = false;
    bool m_faceTowards = true;
    bool m_autoLock = false;
    bool m_manualLock = false;
    bool m_hideWeapon = false;
    bool m_aimOverride = false;
    uint32_t m_weaponUseTime = 0;
    uint32_t m_lastFireTime = 0;
    uint32_t m_alertTime = 0;
    uint32_t m_fireHoldTime = 0;
    uint32_t m_coverEnterTime = 0;
    uint32_t m_passengerReloadStart = 0;
    int32_t m_burstTimer = 0;
    int32_t m_burstLength = 0;
    int32_t m_burstWait = 0;
    uint32_t m_actionTime = 0;
    uint32_t m_climbCheckTime = 0;
    uint32_t m_lastSpeechTime = 0;
    uint32_t m_stampTime2 = 0;
    quarra::vector3d m_shotTarget;
    float m_throwPower = -1.0f;
    bool m_aimRequested = false;
    bool m_aimZoom = false;
    int32_t m_weaponIndex = 0;
    int32_t m_burstLengthMin = 0;
    int32_t m_burstLengthMax = 0;
    int32_t m_burstWaitMin = 0;
    int32_t m_burstWaitMax = 0;
    int32_t m_coverShotsLeft = 0;
    int32_t m_coverShotsMax = 0;
    float m_firingRate = 1.0f;
    float m_recordValues[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float m_engageFactorNear = 0.0f;
    float m_engageFactorFar = 1.0f;
    int32_t m_coverPeekPeriod = 0;
    uint32_t m_nextActionTime = 0;
    int32_t m_coverPeekTime = 0;
    int32_t m_coverHideTime = 0;
    bool m_weaponEquipped = false;
    int32_t m_engageDistance = 0;
    quarra::ISceneNode* m_leftHandNode = nullptr;
    quarra::ISceneNode* m_rightHandNode = nullptr;
    bool m_onFire = false;
    bool m_burnMarked = false;
    uint32_t m_fireStartTime = 0;
    bool m_closeToTarget = false;
    EmitterHandle m_emitter;
    int32_t m_randomAnimBase = -1;
    int32_t m_randomAnimCount = 1;
    int32_t m_randomAnimCurrent = 0;
    bool m_scriptControl = false;
    bool m_scriptControl2 = false;
    bool m_sprintBlocked = false;
    bool m_climbFinished = false;
    CharacterDebugPage* m_debuggerPage = nullptr;
    bool m_fireHeld = false;
    Character* m_attackTokenHolder = nullptr;
    uint32_t m_attackTokenUntil = 0;
    std::vector<Character*> m_attackTokenQueue;
    Character* m_attackTokenTarget = nullptr;
    std::vector<LevelObject*> m_attachments;
    bool m_isBusted = false;
    bool m_property124 = false;
    bool m_arrestForced = false;
    bool m_hasDestination = false;
    bool m_pathFailed = false;
    int32_t m_resetValue = 0;
    quarra::vector3d m_destination;
    int32_t m_killTimer = -1;

    // What the physics code keeps on the character: touching world geometry; standing on another
    // object (a parked vehicle climbed onto) and that object; the ledge grabbed in a fall; the
    // player it follows (whose blasts start no hit reaction); a hit reaction running; exempt
    // from the gap the ground may rise by in one update; climbing allowed.
    bool m_touchingWorld = false;
    bool m_onPlatform = false;
    LevelObject* m_platform = nullptr;
    LedgeGrab m_ledge;
    LevelObject* m_playerLink = nullptr;
    bool m_reacting = false;
    bool m_gapExempt = false;
    bool m_climbAllowed = true;

    // --- conditions, reactions and attack tokens -----------------------------------------------
    // The player is arrested (the player's condition 123); the aim debug switch (condition 62
    // false while on).
    static bool s_playerArrested;
    static bool s_aimDebug;
    // The node's world height at or below the water line less 140 (declared above).
    // The door of m_doorIndex of that vehicle is reserved for this character.
    bool holdsTargetVehicleDoor(Vehicle* vehicle) const;
    // The shared look point (where the police last saw the player) is switched on.
    bool sharedLookPointOn() const;
    // The shared look point for a character of a metatype with a level list that does not use
    // its own, while the shared point is on; otherwise m_lookPoint.
    quarra::vector3d getLookPoint() const;
    void setOwnLookPoint(bool own) { m_ownLookPoint = own; }
    int32_t getDriveManoeuvre() const { return m_driveManoeuvre; }
    void setDriveManoeuvre(int32_t manoeuvre) { m_driveManoeuvre = manoeuvre; }
    void clearDriveManoeuvre() { m_driveManoeuvre = 0; }
    // A destination is set and either the last path search did not fail or the destination
    // lies on ground the navigation knows.
    bool hasReachableDestination() const;
    bool destinationWalkable() const;
    // The AI's burst timing: true while a burst runs; waits and bursts take random lengths of
    // their ranges.
    bool burstFiring();
    // The weapon's range (or its melee reach) shortened by the factor and the health lost.
    float engageDistanceNear() const;
    float engageDistanceFar() const;
    // Whether the object (else m_target, else m_secondaryTarget) is within attack range.
    bool inAttackRange(LevelObject* object) const;
    bool weaponIdleLongEnough() const;
    // Scripts and the police drive the character: a forced role, a metatype with a level list,
    // or a driver on a script path at speed mode 1.
    bool isScriptDriven() const;
    // Such characters fight back when threatened instead of taking fright.
    bool fightsBack() const { return isScriptDriven(); }
    // m_targetIsEnemy recomputed for the object (a vehicle stands for its driver): with mode 1
    // set when the factions are not friendly; cleared when no character stands behind it.
    void updateTargetHostility(LevelObject* object, int32_t mode);

    // m_health = value; 0 or less also empties the damage pool.
    void setHealth(int32_t value);
    // Follows the leader (null: nobody), with the player's follower bookkeeping.
    void follow(Character* leader);
    // The marker node that shows a summoned follower (SpawnFollowers.cpp).
    void AttachFollowerMarker();
    // Drops every reference to the object leaving the world.
    void OnObjectRemoved(LevelObject* object) override;
    void onObjectRemoved(LevelObject* object) { OnObjectRemoved(object); }
    // The attack-token arbitration between the attackers of one target (AI actions).
    void requestAttackToken();
    void releaseAttackToken();
    // The speed that keeps the character m_pathSpeed.lead units ahead of the reference object
    // along its path; -1 without a path point to head for.
    float getRouteSpeed(float base) const;
    // Outside cinematics: the whole-body animation is a seated idle.
    bool isSeatedIdle() const;
    // The level object's sun-occlusion factor, also given to the weapon in hand.
    float GetSunOcclusionFactor();
    float PostUpdate() override { return GetSunOcclusionFactor(); }
    void setFollowerClass(int32_t followerClass) { m_level = followerClass; }
    // Every fixture of the body whose mask differs takes the filter with that mask.
    void setCollisionMask(uint16_t mask);

protected:
    static VerticalFollow InitialVerticalFollow();
    // The animator's two layer channels back to nothing playing.
    void resetLayerChannels();
    // The movement order and path fields cleared.
    void clearMovement();
    // The idle animations 79 and 89 with that fade.
    void playIdle(int32_t fade, AnimationEndHandler end);
    // The request record filled for a logical index of the set.
    void fillRequest(AnimationChannel& request, int32_t index, float speed, int32_t blend,
                     AnimationEndHandler end) const;
    // The upper-body channel stopped with that blend.
    void stopUpperBody(int32_t blend);
    // The reactions shared by the end callback and the end action.
    void reactToEndAction(int32_t action);
    void restoreBodyAfterFall();
    void fallDownEnded();
    void recoverFromFall();
    // Out of the vehicle's driver seat, if it still holds the character, with the vehicle's
    // marker when it was the character's.
    void leaveDriverSeat();
    // The common knock-down of a vehicle or train car moving at speedKmh.
    bool knockDown(LevelObject* hitter, Vehicle* vehicle, float speedKmh, const quarra::vector3d& velocity);
    // Takes a node of the particle file's pool into the handle; false when none came.
    bool takeEffect(int32_t handle, int32_t file);
    // A once-played effect of the file at the node's absolute position, in the world.
    void playAtBody(int32_t handle, int32_t file);

private:
    // The set and tree bindAnimation built for a node that is no pooled model.
    void releaseOwnBinding();

    mutable AnimationOwner m_ownerView;
    std::unique_ptr<SceneAnimationSet> m_ownSet;
    std::unique_ptr<AnimatorTree> m_ownTree;
};

// The police reinforcement a character calls for an object: spawned at the character's place by
// its faction group, after which the caller lies spent (health and damage pool 0) and shown.
struct ReinforcementCallback {
    Character* character = nullptr;
    LevelObject* object = nullptr;
    void operator()() const;
};

// Whether the object is the current player (the published player object).
bool IsPlayer(const LevelObject* object);

// The object as a character (by its class record), or null. Inline, with the plain character's
// record tested before the walk up the parents: the list walks ask it of every object.
inline Character* AsCharacter(LevelObject* object) {
    if (!object) return nullptr;
    const RttiRecord* record = object->GetTypeRecord();
    return record == &Character::kTypeRecord || IsOfType(record, &Character::kTypeRecord)
               ? static_cast<Character*>(object)
               : nullptr;
}
inline const Character* AsCharacter(const LevelObject* object) {
    return AsCharacter(const_cast<LevelObject*>(object));
}

// The scare a shot spreads over object list 0 (Weapon::gunshot walks the list with these two):
// the filter takes the characters within 3000 units of the shooter, the shooter aside; the
// action, given only what the filter took, frightens those that do not fight back. Both are
// inline so that the walk runs them without a call per object.
struct GunshotScare {
    static constexpr float kRangeSq = 3000.0f * 3000.0f;

    explicit GunshotScare(const Character* shooter);
    bool filter(LevelObject* object) const {
        if (!shooter || object == shooter) return false;
        const Character* c = AsCharacter(object);
        if (!c) return false;
        // Where the character stands (Character::GetPosition): its vehicle's place while
        // seated, else its node's, read without the virtual calls.
        if (c->isSeated()) return (c->Character::GetPosition() - origin).getLengthSQ() <= kRangeSq;
        if (!c->sceneNode) return origin.getLengthSQ() <= kRangeSq;
        const quarra::vector3d& p = c->sceneNode->getPosition();
        const float dx = p.X - origin.X, dy = p.Y - origin.Y, dz = p.Z - origin.Z;
        return dx * dx + dy * dy + dz * dz <= kRangeSq;
    }
    static void action(LevelObject* object) {
        // The walk hands over only what the filter took, a character: no second type test.
        Character* c = static_cast<Character*>(object);
        if (!c->fightsBack()) c->m_isScared = true;
    }

    const Character* shooter;
    // Where the shot was fired, taken once for the whole walk.
    quarra::vector3d origin;
};

// STAND-IN until the destructible objects land: the target priority of one (percent), 100.
int32_t DestructiblePriority(const LevelObject* object);

// "ObjectPlayParticleFX": acts on characters only (the metatype's character flag).
void ObjectPlayParticleFX(LevelObject* object, int32_t kind);
