#pragma once
// The abstract base of every drivable object: Car, Moto, Boat, Helicopter, Airplane and Jetpack.
// On the level object it keeps what the kinds share: health and destruction, seats, doors and
// their occupants, lights, particles, sounds, the physics body (a capsule of two circles and a
// box, with a sensor box ahead of the front), the drive inputs and the gears. The kinds supply
// the driving or flight step (Simulate) and a few hooks.
//
// Units: positions in centimetres, the body in metres (positions / 100), speeds in metres per
// second (km/h = × 3.6), times in milliseconds.
//
// The virtual operations continue the level object's interface; where the base names an
// operation differently the vehicle's name is given beside the override. Operations whose
// bodies come with the doors, lights, update, damage and sound parts do nothing here until
// those land. Game thread only, except that a vehicle may be built and loaded on a worker thread
// (see Load).
#include "Game/Varkon/Vehicle/EngineSoundController.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PooledNode.h"

#include "IO/Audio/SoundManager.h"

#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <cstdint>
#include <string>
#include <vector>

class Character;
struct SkidTrail;
struct VehicleSpawnRecord;
class Weapon;
namespace ph {
class phFixture;
class Joint;
}
struct GearboxEntry;
namespace quarra {
class CColladaMorphingMesh;
class ISceneNodeAnimator;
class ITexture;
}

// A wheel (or hull point) of a vehicle: the kinds fill the positions and the spring model.
struct VehicleWheel {
    quarra::ISceneNode* m_node = nullptr;
    // The smoke particle under the wheel node (from Init to ReleaseBody).
    PooledNode* m_smokeNode = nullptr;
    bool m_smokeOn = false;
    quarra::vector3d m_worldPos;
    quarra::vector3d m_localPos;
    float m_groundHeight = 0.0f;
    float m_depth = 0.0f;
    float m_prevDepth = 0.0f;
    float m_verticalSpeed = 0.0f;
    bool m_contact = false;
    float m_load = 0.0f;
    float m_springOffset = 0.0f;
    float m_springSpeed = 0.0f;
    // Opened by DrawWheelMarks, closed by StopEngine; owned by the skid-mark manager.
    SkidTrail* m_skidTrail = nullptr;
    // Set while the wheel stands on a crushed vehicle (cleared before every physics step), with
    // that vehicle's crush height.
    bool m_onCrushedVehicle = false;
    float m_crushRestOffset = 0.0f;
    // Whether the wheel leaves marks on the road (the kinds set it).
    bool m_marks = true;
    // A push on the wheel's spring that the scripts give (VehicleBounce).
    float bounce = 0.0f;
};

struct VehicleSeat {
    Character* occupant = nullptr;
    quarra::ISceneNode* dummy = nullptr;
    // Indices of the two doors that lead to the seat, -1 none; a seat with neither has no door
    // (a motorbike's, an open boat's).
    int32_t door0 = -1;
    int32_t door1 = -1;
    bool noDoor = true;
    bool shootAllowed = false;

    bool HasDoor() const { return door0 != -1 || door1 != -1; }
};

class Vehicle;

struct VehicleDoor {
    Vehicle* vehicle = nullptr;
    int32_t index = 0;
    // 0 closed, 1 opening, 2 open, 3 closing.
    int32_t state = 0;
    int32_t openClip = -1;
    int32_t closeClip = -1;
    int32_t values[2] = {0, 0};
    quarra::ISceneNode* node = nullptr;
    // Held by the door node (from the pooled node's cache or the vehicle's own node).
    quarra::ISceneNodeAnimator* animator = nullptr;
    Character* reservedBy = nullptr;
    bool reserved = false;
    bool flags[2] = {false, false};
};

// A pair of lamps (brake, head or reverse lights): two instances of a pooled light model, each
// under its attach node of the vehicle's scene node while on.
struct VehicleLight {
    int32_t poolKind = -1;
    std::string attachName0;
    quarra::RefPtr<quarra::ISceneNode> instance0;
    quarra::ISceneNode* attach0 = nullptr;
    std::string attachName1;
    quarra::RefPtr<quarra::ISceneNode> instance1;
    quarra::ISceneNode* attach1 = nullptr;
    quarra::ISceneNode* owner = nullptr;
    bool blinkToggle = false;
    bool blinkPhase = true;
    int32_t blinkClock = 0;
    int32_t side = -1;
    int32_t blinkBit = 4;

    // Finds the attach nodes under the owner; without an owner the instances go back.
    void bind(quarra::ISceneNode* ownerNode);
    // Takes an instance for each side that has none and an attach node, under that node.
    void on();
    // Hides, detaches and gives back each instance.
    void off();
    void setVisible(bool visible);
    void setVisible(int32_t sideIndex, bool visible);
    bool isOn() const { return instance0 || instance1; }
    // On, then the instances' animations from their start at speed 1.
    void play();
    // The animations back to their start, still.
    void stop();
    // The headlights' flicker by the front deformation weight over the elapsed milliseconds.
    void flicker(int32_t ms, float weight);
    // Whether the side's instance is shown.
    bool isLit(int32_t sideIndex) const;
};


// What `approach` gives back: the moved value and the target it moved to.
struct Approached {
    float value;
    float target;
};

class VehicleDebugPage;

class Vehicle : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    // The metatype whose engine-sound controller is shared, and so never deleted by a vehicle.
    static constexpr int32_t kSharedEngineSoundMetaType = 285;
    // The metatypes whose kind flag clears at load.
    static constexpr int32_t kPlainKindMetaTypes[4] = {160, 491, 492, 525};

    // Bits of m_driveFlags.
    enum DriveFlag : uint32_t {
        kDriveThrottle = 1u << 0,
        kDriveBrake = 1u << 1,
        kDriveSteer = 1u << 2,
        kDriveReverse = 1u << 3,
        kDriveEngineOn = 1u << 4,
        kDriveParked = 1u << 5,
        kDriveParkedHeld = 1u << 6,
        kDriveReckless = 1u << 12,
        kDriveCruiseBit14 = 1u << 14,
        kDriveTurretSound = 1u << 15,
        kDriveDeliveryMark = 1u << 16,
        kDriveCollision = 1u << 17,
        kDriveFacingStored = 1u << 19,
        kDriveRadioUsed = 1u << 24,
        kDriveMission = 1u << 25,
        kDriveSiren = 1u << 27,
        kDriveActivated = 1u << 28,
        kDriveSpeedLocked = 1u << 29,
        kDriveCrushed = 1u << 30,
    };
    // Level-object flags the vehicle sets.
    static constexpr uint32_t kFlagInWorld = 0x4;
    static constexpr uint32_t kFlagSpawnMark = 0x20000;
    // The spawn flag Load puts on the record.
    static constexpr uint32_t kFlagVehicleRecord = 0x400;
    // Filter categories of the body.
    static constexpr uint16_t kCategorySensor = 1;
    static constexpr uint16_t kCategoryBody = 8;

    explicit Vehicle(bool deleteOnUnload);
    // Releases the members (sound handles, vectors, meshes and the reference-counted nodes) in
    // reverse order; seats still pointing at a character are cleared on the character's side.
    ~Vehicle() override;

    // While off, Activate does nothing (debug switch "Enable Vehicles").
    static bool s_enableVehicles;
    // Set while the player has moved out of the driver's seat of the vehicle it sits in.
    static bool s_playerLeftDriverSeat;

    // --- the level object's slots -------------------------------------------------------------
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Slot 1: a pooled node (pool slot 24 unless one is given) with what its cache found: the
    // LOD nodes, doors and their animators, seats, body mesh, body deformation and textures,
    // particle attach node, shadow projector and the lights' attach nodes; a mounted weapon
    // hangs on the weapon attach node.
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    // Slot 2: lights and particles back to their pools, the node back to its pool and every
    // pointer into it cleared; its cache is applied again at the next take.
    void ReleaseSceneNode() override;
    // Slot 3: fills the cache of each fresh pooled vehicle node.
    NodeCallback GetNodeCallback() const override;
    // The cached nodes of the pooled vehicle nodes go (with the level's pools).
    static void ForgetNodeCaches();
    // Whether the node's cache is applied to a vehicle now (tests).
    static bool IsNodeCacheApplied(const quarra::ISceneNode* node);
    static int32_t GetNodeCacheCount();
    void Activate() override;
    void Deactivate() override;
    void Unload() override;
    // Slot 9: GetValue.
    int32_t GetProperty(int32_t kind) const override { return GetValue(kind); }
    virtual int32_t GetValue(int32_t kind) const;
    void SetProperty(int32_t id, int32_t value) override;
    // Slot 11.
    virtual bool IsMissionVehicle() const { return (m_driveFlags & kDriveMission) != 0; }
    // Slot 13.
    virtual int32_t GetPercentBase() const { return 100; }
    // Slot 14: LoadSceneNode.
    void loadSceneNode(void* data) override;
    // Slot 16: OnSpawn.
    void onspawn() override;
    void OnDespawn() override;
    // A pooled vehicle leaves the world as a despawn takes it (its driver let go, its body and
    // node given back) before it waits in its pool; one already despawned is left as it is.
    void PrepareForReuse() override;
    // Slots 18 and 19: the kind value.
    void SetKind(int32_t value) override { m_kindValue = value; }
    int32_t GetKind() const override { return LevelObject::GetKind(); }
    int32_t GetKindValue() const { return m_kindValue; }
    // Slot 21: GetSpawnKind.
    int32_t GetAuxValue() const override { return m_spawnKind; }
    int32_t GetSpawnKind() const { return m_spawnKind; }
    void SetPosition(const quarra::vector3d& position) override;
    void SetRotation(const quarra::quaternion& rotation) override;
    ph::phBody* GetBody() const override { return m_body; }
    int32_t GetMaxHealth() const override { return m_maxHealth; }
    int32_t GetHealth() const override { return m_health; }
    bool IsDestroyed() const override { return m_health <= 0; }
    bool IsInWorld() const override;
    // Slot 40: km/h.
    float GetSpeed() const override { return m_speed / 1000.0f * 3600.0f; }
    // Slot 41: the body's linear velocity (x, y) and 0.
    quarra::vector3d GetVelocity() const override;
    // Slot 42: position z above the base height.
    float GetHeight() const override { return GetPosition().Z - m_baseHeight; }
    // Slot 45.
    virtual void setAimedAt(bool on, Character* aimer) { m_aimedAtBy = on ? aimer : nullptr; }
    // Slot 46.
    virtual quarra::ISceneNode* GetBodyMeshNode() const { return m_bodyMeshNode; }
    // Slot 47: the collision mesh's box with a collision node, else the light bar's, else the
    // scene node's.
    quarra::box3d GetBoundingBox() const override;
    void Reset() override;
    void Init() override;
    // Slot 51: ReleaseBody.
    void DestroyPhysics() override { ReleaseBody(); }
    virtual void ReleaseBody();
    // Slot 53: DrawFootprint.
    void DrawDebug(void*) override { DrawFootprint(); }
    void DrawFootprint();
    // Slot 55: HideBody.
    void HideNode() override;
    // Slot 57: ForgetObject.
    void OnObjectRemoved(LevelObject* object) override { ForgetObject(object); }
    void ForgetObject(LevelObject* object);
    // Slot 58.
    const std::vector<quarra::ISceneNode*>& GetSunOcclusion() const { return m_sunOcclusionNodes; }
    // Slot 61: a LOD node of level 2 or 3 exists.
    virtual bool HasAltLodNodes() const { return m_lodNodes[12] != nullptr || m_lodNodes[13] != nullptr; }
    // Slot 60: the LOD groups of the vehicle's own nodes; returns the level shown.
    int32_t SelectNodeGroup(int32_t level) override;

    // Slot 48: the frame's step with the application's frame time.
    float Update() override;
    // The per-frame step of every kind (dt in milliseconds): nitro and the field of view, the
    // recorded contact, the window mode, seat swaps, the occupants' hold, fades, the crush, the
    // shadow, engine start and stop, destruction, fire and smoke, the mounted weapon, the siren,
    // the radio, the turret sound, water splashes, the wall triangles, motion and parking, the
    // drive state machine, speed, heading, the top speed and gear, the engine sounds, doors, the
    // contact flag and the debug drawing.
    virtual void Update(float dt);
    // Nitro: engine power, top and target speeds × 1.4 for 10 s, with the flame.
    void startNitro();
    void attachNitroFlame();
    void stopNitro();
    // Turns the mounted gun about the vertical axis towards the direction by at most the
    // weapon's turn rate × step (seconds), and its barrel's pitch within the weapon's limits;
    // status bit 15 tells whether it turned. Unforced, a driver with a target of its own keeps
    // the gun.
    void aimTurret(const quarra::vector3d& direction, float step, bool forced);
    // While on, the update keeps the window mode on the game settings' choice (a debug switch).
    static bool s_windowModeFromSettings;

    // --- the kinds' shared steps --------------------------------------------------------------
    // The driver's burnout and driving animations (updateBurnout).
    void updateDriverAnimation() { updateBurnout(); }
    // A burnout starts when the driver holds the secondary input back while accelerating from
    // rest or backward, and ends when either lets go; the driver plays the burnout animation
    // meanwhile, else the driving animation of the motion.
    void updateBurnout();
    // The wheel centre in the world and the last driven position (computeWheelCentreWorld).
    void syncCentreAndLastPosition() { computeWheelCentreWorld(); }
    // The engine value step at the current speed (km/h): updateEngineValue.
    virtual void updateEngineRevs(float speedKmh);
    // The engine value and the band position from the gearbox's curves at the speed (km/h).
    void updateEngineValue(float speedKmh);
    // After a kind's step (dt in seconds): the lights, and every wheel's mark trail closed when
    // no mark is due (no braking forward, no skid, no nitro throttle).
    void postSimulate(float dt);
    // The steer matrix (a rotation in the ground plane) from the body's heading.
    void updateHeading(float degrees, float radians);
    // The engine runs and the drive bits say drive.
    bool isDriving() const { return (m_driveFlags & (kDriveEngineOn | kDriveThrottle)) == (kDriveEngineOn | kDriveThrottle); }
    float getTargetSpeed() const { return m_targetSpeed; }
    // The player sits in some seat.
    bool isPlayerAboard() const;
    // The non-player engine loops (dt in ms): an idle and a drive loop at the vehicle, pitched
    // by the speed with an 8 s variation, faded in over 2 s, at most four while the player
    // drives; also lets go of the engine-sound controller once the player is not aboard.
    virtual void UpdateNpcEngineSound(float dt);
    // The engine-sound controller and its input from the sound profile (nothing without one,
    // or when made already); the shared one for the metatype that shares it.
    void setupEngineSound();
    // Deletes the controller (not the shared one) and the input.
    void releaseEngineSound();
    // The radio at the vehicle's station (its spawn station the first time) while the radio is
    // enabled; the HUD shows the station.
    void startVehicleRadio();
    // The delivery mark of the rental menus: status bit 16, map icon 32, marker variant 3,
    // the minimap entry and the menu bridge's list.
    void setDeliveryMark(bool on);
    // Non-player engine loops playing now, over all vehicles.
    static int32_t s_npcLoopsPlaying;
    // The controller the vehicles of the shared metatype use.
    static EngineSoundController* s_sharedEngineSound;

    // --- the vehicle's slots ------------------------------------------------------------------
    virtual void UpdateEngineSound();
    virtual void StopSounds();
    // Slot 67: crushed by a crusher.
    virtual void Crush(Vehicle* by);
    // Slot 68: applies the spawn record (may run on a worker thread: it touches the object, the
    // locked pools and the record only).
    virtual void Load(const VehicleSpawnRecord& record);
    virtual void FindPartNodes() {}
    virtual void StartEngine();
    virtual void StopEngine();
    virtual void PlayContactSounds() {}
    virtual void UpdateKindEffects() {}
    // Slot 74: the driver's steering with its direction.
    virtual void setSteering(bool positive, float amount);
    // Slot 75.
    virtual void setLean(float value) { m_lean = value; }
    virtual void PostPhysicsUpdate() {}
    virtual void SyncTransform() {}
    // Slot 78: the capsule, the sensor and the mass.
    virtual void CreateBody();
    // Slot 79: m_wheelCentre from the wheels (the kinds).
    virtual void ComputeWheelBase() {}
    virtual void OnEnterWater() {}
    virtual void ResetBodyPosition() {}
    virtual float GetTireGrip() const { return m_tireGrip; }
    virtual void SetFade(bool on, float alpha);
    virtual bool HasWheels() const { return true; }
    virtual bool HasDriverLean() const { return m_driverLean; }
    virtual bool HasFixedDriverPose() const { return m_fixedDriverPose; }
    virtual float GetSteerAmount() const { return m_steerAmount; }
    virtual float GetSteerSign() const { return m_steerRight != 0 ? 1.0f : 0.0f; }
    virtual float GetBraking() const { return m_braking; }
    // The drive steps (dt in milliseconds): each leaves the longitudinal force the kind's step
    // applies in m_appliedBrake (positive drives, negative brakes).
    virtual void UpdateDrive(float dt);
    virtual void UpdateBrake(float dt);
    virtual void UpdateReverse(float dt);
    virtual void UpdateIdle(float dt);
    // Slot 94 (dt in ms): a destroyed vehicle burns and, 6 s on, explodes.
    virtual void HandleDestruction(float dt);
    // Slot 95 (while a fire hit burns): the fire shown with its loop, or the smoke by the
    // health; then the damaged look.
    virtual void UpdateFire(float dt);
    // The physics contact listener's hard hit: the driver cries out and the kinds' hit byte is
    // set.
    void onHardHit();
    virtual void StopEffects(bool all);
    // Slot 97: the kind's explode animation file.
    virtual const char* GetExplodeAnimFile() const = 0;
    // Slot 98: keeps the file as the explode animation and loads its first animator (a file
    // that does not load, or holds no clip, leaves none).
    virtual void LoadExplodeAnim(const char* file);
    virtual bool IsAtRest() const;
    // Slot 100, once: the vehicle is destroyed with its occupants, optionally with the sound and
    // the explosion effect; the blast damages what is round it.
    virtual void Explode(bool playSound, bool withEffect);
    // Slot 101: destroyed, frozen, wheels hidden.
    virtual void FreezeWheels();
    // Once: the occupants die, the engine stops, the marks go and the fade-out starts.
    void Wreck();
    // Slot 52: 1 when the damage was taken, 0 when refused.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    // Slot 102: the kind's driving or flight step.
    virtual void Simulate(float dt) = 0;
    // Slot 103: skid, brake and nitro marks of the wheels.
    virtual void DrawWheelMarks(uint32_t colour);
    // Slot 104: the shadow projector under the shadow root.
    virtual void AttachShadow();
    // Slots 105 and 106: new arrays of the wheels' trails and smoke nodes.
    virtual std::vector<SkidTrail*> GetWheelValues() const;
    virtual std::vector<PooledNode*> GetWheelSmokeNodes() const;
    // Slot 107: a contact for the next ProcessCollision.
    virtual void RecordContact(const quarra::vector3d& velocity, const quarra::vector3d& normal, int32_t value,
                               LevelObject* object);
    virtual int32_t GetContactCount() const { return m_contactCount; }
    // Slot 109: one recorded contact's damage, dent, reactions, kick and sound.
    virtual void ProcessCollision();
    virtual const std::string& GetImpactSound(float speedKmh, int32_t kind, LevelObject* other) const;
    // Slot 111: the kind's kick from a collision.
    virtual void ApplyImpulseAt(const quarra::vector3d& impulse, float speedKmh) = 0;
    virtual float GetMaxSpeed() const { return m_maxSpeed; }
    // Slot 113: rays from 50 units above the vehicle (and, with check, above the character) to
    // the door node must be clear of the level.
    virtual bool CanEnterByDoor(int32_t door, Character* character, int32_t* out, bool check);
    // Slot 114: some door can be reached.
    virtual bool CanEnter(Character* character);
    virtual void OnSeatChanged() {}

    // --- other operations ---------------------------------------------------------------------
    // The LOD nodes (m_lodNodes) looked up by name under the node.
    void FindLodNodes(quarra::ISceneNode* root);
    // The three light pairs take their files' pool slots and bind to the node.
    void BindLights(quarra::ISceneNode* root);
    // The lights' step of every kind (dt in seconds): headlights by night, brake and reverse
    // lights by the motion, the light bar by the siren bit.
    void updateLights(float dt);
    // The body's colour variant: the first of the body mesh nodes copies its UV set 2 (or, when
    // randomising, a random set from 2 to the last) into the set it draws with.
    void SetUV(bool randomise);
    // The car shader's window passes: on uses its first six passes, off the second six.
    void setWindowMode(bool on);
    // The car body's reflection map for the time of day (the renderer's day and night switch).
    static void ChangeCarEnvMap(bool night);
    // A named part of a model is the node of its geometry instance, the engine hanging the mesh
    // node under it: that mesh node, or the part's own node when it draws itself.
    static quarra::ISceneNode* MeshNodeOf(quarra::ISceneNode* node);
    // Shows or hides the spin look a rotor or propeller node draws round itself: faded out to
    // nothing, it leaves the frame instead of costing a draw.
    static void ShowSpinLook(quarra::ISceneNode* rotor, bool show);
    // The settings' choice of the car shader's window passes: the current performance profile's
    // HD car shaders.
    static bool GetWindowSetting();
    quarra::ISceneNode* getSceneNode() const { return sceneNode.get(); }
    VehicleWheel* getWheel(int32_t i) { return i >= 0 && i < m_wheelCount ? &m_wheels[i] : nullptr; }
    // No wheel touches (true without wheels).
    bool isAirborne() const;
    // Some wheel touches (false without wheels).
    bool anyWheelTouching() const;
    // Every wheel touches (true without wheels).
    bool allWheelsTouching() const;
    bool isInWaterArea() const;
    bool isUnderWater() const;
    // Undoes the damage: health (10, a drivable wreck, for wreck), fire, explosion, fade, crush,
    // deformation, wheels and doors.
    void repair(bool wreck);
    // "Object_Alpha" of the body's "car_texture" (and, with a shadow projector, the "shadow")
    // material back to 1.
    void restoreBodyAlpha();
    // Freezing the body as kinematic (not while a cinematic is being skipped) and back.
    void makeKinematic();
    void makeDynamic();
    void activateBody();
    void deactivateBody();
    void computeWheelCentreWorld();
    // The four corners (centimetres) of the body's first solid polygon fixture; false when
    // inactive or without one.
    bool GetFootprint(quarra::vector3d corners[4]) const;
    // The contact listener's test between two touching vehicles: a crusher (m_canCrush) over a
    // crushable one. begin is the contact's begin flag.
    static void CrushTest(Vehicle* a, Vehicle* b, bool begin);
    // Before a physics step: the wheels' crushed-vehicle marks clear.
    void ResetContacts();
    // Moves value towards target by rate × step without passing it.
    static Approached approach(float value, float target, float rate, float factor, float step);
    void addHealth(int32_t amount, bool raiseMax);
    // A fire hit: burning (on) or not, both fire clocks from now.
    void setOnFire(bool on);
    void setFadeReady(bool ready) { m_fadeReady = ready; }
    bool isFadeReady() const { return m_fadeReady; }
    int32_t getSpawnInt8a() const { return m_spawnInt8a; }
    // Script commands: the mission mark (status bit 25, the marker, the minimap entry and the
    // menu's marked-object entry).
    void setMissionVehicle(bool on, bool withMarker);
    // The driver's controls: the target speed (kept while the speed lock is on unless forced),
    // the throttle (scaled by the driver's drive factor; the nitro throttle while nitro runs
    // for the player; ignored while braking), the brake and the reverse.
    void setTargetSpeed(float speed, bool force);
    void accelerate(float throttle);
    void brake(float strength);
    void reverse(float strength);
    bool isMovingBackward() const { return m_motionState == 3; }
    // The player holds seat 0.
    bool isPlayerDriving() const;
    // The gearbox of m_gearbox, or the fallback box (logged once per vehicle).
    const GearboxEntry& gearboxEntry();
    // Traffic: the cruise speed in metres per second for a road level and class, plus 3 % of
    // the (truncated) maximum speed.
    static float ComputeDrivingSpeed(int32_t level, int32_t roadClass, int32_t maxSpeed);
    // A ground triangle's attribute byte as a road class (1 to 3); 0 below 64 (the default).
    static int32_t RoadClassOfAttribute(uint8_t attribute);
    // The road level and class of the ground triangle under the vehicle; false without one.
    bool groundRoad(int32_t& level, int32_t& roadClass) const;
    // The traffic's step for a vehicle it moves: the cruise speed of the road under it, then the
    // body running straight ahead at the target speed.
    void cruise();
    // A reckless drive or a scripted speed ends: the cruise speed of the ground again.
    void resetCruiseSpeed();
    // A freshly placed traffic vehicle: the cruise speed of the lane its physics part record
    // holds (lane and lane count as the road level and class), as the target and current speed.
    void InitCruiseSpeed();
    // The gear for the speed in km/h: -1 moving backward, else one up or down by the box's
    // shift fractions of the gear top speed.
    void selectGear(float kmh);
    // While a burnout runs and hold is 1 the body is pinned to the ground body at the anchor
    // (centimetres) by a revolute joint made once; otherwise the burnout ends and the joint goes.
    void updateBurnoutAnchor(bool hold, const quarra::vector3d& anchor);
    ph::Joint* getBurnoutJoint() const { return m_brakeJoint; }
    // The wheelie lift of full-wheel vehicles from the player's lean input (frame time in ms).
    void updateLiftInput(const quarra::vector3d& a, const quarra::vector3d& b, float frameMs);

    // Seats and doors: a new vehicle has none until its layout gives them.
    // The seats and doors of the doors-and-seats table's record of that layout; none (logged)
    // for a layout outside the table.
    void BuildSeatsAndDoors(int32_t layout);
    // Finds the door and seat nodes by name under the node and loads the door animations.
    void BindDoorAndSeatNodes(quarra::ISceneNode* root);
    void SetSeatCount(int32_t count);
    int32_t GetSeatCount() const { return m_seatCount; }
    VehicleSeat* GetSeat(int32_t index) { return index >= 0 && index < m_seatCount ? &m_seats[index] : nullptr; }
    Character* getOccupant(int32_t index) const {
        return index >= 0 && index < m_seatCount ? m_seats[index].occupant : nullptr;
    }
    int32_t GetDoorCount() const { return m_doorCount; }
    VehicleDoor* GetDoor(int32_t index) { return index >= 0 && index < m_doorCount ? &m_doors[index] : nullptr; }
    // Empties the seat the character holds; its index, -1 when it holds none.
    int32_t removeOccupant(const Character* character);
    int32_t findSeat(const Character* character) const;
    bool isInWater() const { return m_inWater; }
    // Wrecked by its destruction until a repair; a disabled vehicle cannot move on (a kind that
    // can be stranded says so).
    bool isWrecked() const { return m_wrecked; }
    virtual bool isDisabled() const { return false; }

    // Doors (nothing or false without door animations or for an invalid index).
    void openDoor(int32_t index);
    void closeDoor(int32_t index);
    void closeAllDoors();
    void resetDoors();
    bool isDoorOpen(int32_t index) const;
    bool isDoorOpening(int32_t index) const;
    bool isDoorClosing(int32_t index) const;
    // Closed or closing.
    bool isDoorClosed(int32_t index) const;
    // Every door closed; true without doors.
    bool allDoorsClosed() const;
    // Some door moving or open.
    bool anyDoorActive() const;
    // Each animated door's panel draws while the door moves or stands open; closed, it lies in
    // the body's side, which draws it, and the panel would only cost a draw.
    void showDoorPanels();
    quarra::ISceneNode* getDoorNode(int32_t index) const;
    // The door node's absolute position; (-1, -1, -1) without a node.
    quarra::vector3d getDoorPosition(int32_t index) const;
    Character* getDoorReservation(int32_t index) const;
    // The door node nearest to the point in the horizontal plane; null without door nodes.
    quarra::ISceneNode* nearestDoor(const quarra::vector3d& point) const;
    // Its index, -1 without door nodes; the player is offered doors 0 and 1 only.
    int32_t nearestDoorFor(const Character* character) const;
    // Door usability for the character, its rules in order.
    bool canUseDoor(Character* character, int32_t door);
    // Reserves a usable door (-2: the nearest first) for the character; the index, -1 none.
    int32_t reserveDoor(Character* character, int32_t door);

    // Seats.
    int32_t firstFreeSeat(const Character* except) const;
    // A free seat whose door leads to a free seat; a seat without a door only needs to be free.
    int32_t firstEnterableSeat() const;
    bool hasEnterableSeat() const { return firstEnterableSeat() >= 0; }
    void changeSeat(Character* occupant, int32_t from, int32_t to);
    // The camera kind that follows the vehicle's driver: the flight camera for a helicopter or an
    // airplane, the jetpack's own for the jetpack, the driving camera for everything else.
    int32_t GetDriverCameraKind() const;
    void swapSeats(int32_t a, int32_t b, bool remember);
    bool moveToFreeSeat(int32_t from);
    void notifyOccupants(float amount, int32_t kind, LevelObject* source);
    void setSeatClaimant(Character* character);
    bool acceptsPassenger(Character* character);

    // The logical animation of a seat action, -1 for a seat other than 0 to 3.
    enum SeatAction : int32_t {
        kSeatOpenDoor,
        kSeatCloseDoor,
        kSeatCloseDoorAlt,
        kSeatGetIn,
        kSeatGetOut,
        kSeatEject,
        kSeatThrownOut,
        kSeatPushedOut,
        kSeatThrowDriverOut,
        kSeatPushPassengerOut,
        kSeatActionCount,
    };
    static int32_t GetSeatAnimation(SeatAction action, int32_t seat);

    // The door state the body mesh follows: set when the first door starts opening, cleared
    // when the last one has closed (read by the explosion and repair steps).
    bool m_bodyDoorsOpen = false;
    // Times the last open door closed (tests).
    int32_t m_lastDoorClosedCount = 0;
    // Sounds of the layout's record.
    std::string m_doorOpenSound, m_doorCloseSound;
    // The kinds' constructors: m_wheelCount zeroed wheel records.
    void SetWheelCount(int32_t count);

    // --- fields, in the order of the vehicle's record -----------------------------------------
    std::vector<quarra::ISceneNode*> m_sunOcclusionNodes;
    float m_driveInput[2] = {0.0f, 0.0f};
    float m_tiltInput[2] = {0.0f, 0.0f};
    float m_speed = 0.0f;
    quarra::ISceneNode* m_collisionNode = nullptr;
    CollisionMesh m_collisionMesh;
    quarra::ISceneNode* m_rootNode = nullptr;
    quarra::ISceneNode* m_shadowProjector = nullptr;
    int32_t m_animationSetIndex = -1;
    float m_maxSpeed = 0.0f;
    float m_roadSpeed = 0.0f;
    uint8_t m_freeTumble = 0;
    float m_skid = 0.0f;
    bool m_wasAirborne = false;
    quarra::vector3d m_rotatedCentre;
    PooledNode* m_smokeNode = nullptr;
    void* m_smokeEmitter = nullptr;
    PooledNode* m_fireNode = nullptr;
    void* m_fireEmitter = nullptr;
    PooledNode* m_crushNode = nullptr;
    void* m_crushEmitter = nullptr;
    quarra::vector3d m_prevVelocity;
    quarra::vector3d m_velocity;
    quarra::ISceneNode* m_bodyMeshNode = nullptr;
    quarra::ISceneNode* m_interiorNode = nullptr;
    quarra::ISceneNode* m_gunBarrelNode = nullptr;
    float m_driveForceVec[2] = {0.0f, 0.0f};
    uint8_t m_contactFlags = 0;
    uint32_t m_contactTime = 0;
    quarra::vector3d m_wheelCentre;
    ph::phBody* m_body = nullptr;
    // Mass, centre x and y, inertia.
    float m_bodyMassData[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_steerAngle = 0.0f;
    float m_baseHeight = 0.0f;
    quarra::ISceneNode* m_shadowNode = nullptr;
    quarra::ISceneNode* m_lightBarNode = nullptr;
    bool m_interiorAtLod1 = false;
    bool m_lod0Shown = false;
    bool m_spawnByte2 = false;
    uint8_t m_windowMode = 1;
    float m_targetSpeed = 0.0f;
    float m_scriptedSpeed = -1.0f;
    int32_t m_kindValue = -1;
    EmitterHandle m_fireSound;
    bool m_fireSoundOn = false;
    quarra::ISceneNode* m_particleAttachNode = nullptr;
    bool m_underCrusher = false;
    VehicleLight m_brakeLights, m_headLights, m_reverseLights;
    std::vector<int32_t> m_spawnInts;
    quarra::vector3d m_heading{0.0f, 1.0f, 0.0f};
    float m_steerMatrix[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float m_lastImpactSpeed = 0.0f;
    int32_t m_motionState = 0;
    int32_t m_prevMotionState = 0;
    float m_steerLimit = 1.5707964f;
    float m_bodyYawDeg = 0.0f;
    float m_bodyTilt[2] = {0.0f, 0.0f};
    int32_t m_wheelCount = 0;
    VehicleWheel* m_wheels = nullptr;
    float m_enginePower = 0.0f;
    float m_brakePower = 0.0f;
    float m_braking = 0.0f;
    int32_t m_mass = 0;
    float m_tireGrip = 0.0f;
    float m_tireGripBrakingFactor = 0.0f;
    float m_skidDecaySpeed = 0.0f;
    float m_maxSteerAngle = 0.0f;
    float m_weight = 0.0f;
    float m_frontRearRatio = 0.0f, m_frontRearRatioBraking = 0.0f, m_brakeRatioReturnTime = 0.0f;
    float m_dragForce = 0.0f;
    int32_t m_spawnInt8e = 0;
    float m_smokeMinSpeed = 5.5555553f;
    float m_floatDepth = 0.0f;
    bool m_useSecondAxis = true;
    float m_bodyExtent[2] = {0.0f, 0.0f};
    float m_frontLift = 0.0f;
    float m_liftGroundRatio = 0.0f;
    float m_wheelieDistance = 0.0f, m_stoppieDistance = 0.0f;
    ph::Joint* m_brakeJoint = nullptr;
    float m_lodDistanceA = 0.5f, m_rearLiftRatio = 0.6f;
    bool m_burnout = false, m_burnoutAllowed = false, m_fullWheelPhysics = false;
    float m_liftScale = 0.0f;
    bool m_hitThisFrame = false;
    float m_prevLiftInput = 0.0f;
    float m_ramDamageFactor = 1.0f;
    Weapon* m_mountedWeapon = nullptr;
    // Lowers the target lock marker from its 100 units above the vehicle's node (0 as built).
    float m_lockHeightCorrection = 0.0f;
    bool m_canCrush = false, m_crushable = false;
    float m_crushHeight = 0.0f;
    int32_t m_crushTimer = 1000;
    // 0 none, 2 being crushed, 3 crushed.
    int32_t m_crushState = 0;
    bool m_driverLean = false, m_fixedDriverPose = false;
    quarra::vector3d m_impactVelocity, m_impactNormal;
    bool m_impactDirty = false;
    int32_t m_impactValue = 0;
    LevelObject* m_impactObject = nullptr;
    int32_t m_contactCount = 0;
    int32_t m_radioStation = 0;
    // Where the vehicle cameras stand (world units): their distance from and height above the
    // point they look at, and that point's height above and depth behind the vehicle's origin.
    int32_t m_cameraDistance = 650;
    int32_t m_cameraElevation = 180;
    int32_t m_lookAtHeight = 120;
    int32_t m_lookAtDepth = 0;
    int32_t m_spawnInt48 = -1;
    int32_t m_radioTimer = 0;
    std::string m_idleLoopName, m_driveLoopName;
    EmitterHandle m_idleLoop, m_driveLoop, m_engineSound, m_engineSound2;
    int32_t m_npcEngineFade = 0, m_npcEngineCycle = 0;
    // Whether each non-player loop is counted among the playing ones; the last update's frame
    // time (ms), which the shift hold counts down by.
    bool m_idleCounted = false, m_driveCounted = false;
    float m_soundDt = 0.0f;
    bool m_kindFlag = true;
    std::string m_impactSoundSmall, m_impactSoundMedium, m_impactSoundBig;
    float m_springStiffness = 0.0f, m_springDamping = 0.0f, m_springLengthOver = 0.0f, m_springLengthUnder = 0.0f;
    float m_weightTransfer = 0.0f;
    int32_t m_skidWidth = 0;
    uint32_t m_wheelRadius = 0;
    uint32_t m_fireStartTime = 0, m_fireDamageTime = 0;
    float m_steerSpeedFalloff = 0.0f, m_steerScale = 1.0f;
    std::vector<float> m_soundCurves[6];
    Character* m_aimedAtBy = nullptr;
    int32_t m_gearbox = -1;
    bool m_gearboxWarned = false;
    float m_bandPosition = 0.0f;
    int32_t m_spawnRadioStation = 0;
    bool m_inWater = false;
    bool m_spawnByte31 = false;
    float m_nitroThrottle = 0.0f;
    bool m_nitroActive = false;
    int32_t m_nitroClock = 0;
    int32_t m_steerRight = 1;
    float m_steerAmount = 0.0f;
    float m_lean = 0.0f;
    uint32_t m_driveFlags = 0;
    int32_t m_parkTime = -1;
    // A position the vehicle keeps; the application's frame clears its first component while the
    // player sits in the vehicle.
    float m_recordedPosition[3] = {};
    float m_accelerate = 0.0f;
    float m_brakeForce = 0.0f;
    int32_t m_gear = 1;
    quarra::vector3d m_facing;
    bool m_snapToWater = true;
    int32_t m_moving = 0;
    bool m_tankStartRequest = false, m_airBrakeRequest = false, m_coasting = false;
    float m_appliedBrake = 0.0f, m_brakeRamp = 0.0f;
    int32_t m_driveClock = 0;
    // The first textures of the "car_texture" and "car_texture_damage" materials (held by
    // the materials).
    quarra::ITexture* m_bodyTexture = nullptr;
    quarra::ITexture* m_damagedTexture = nullptr;
    quarra::ISceneNode* m_bodyMaterialNode = nullptr;
    bool m_damagedLook = false, m_wrecked = false;
    int32_t m_spawnInt8b = -1;
    int32_t m_explosionKind = 0;
    int32_t m_spawnKind = 0;
    EngineSoundController* m_engineSoundController = nullptr;
    EngineSoundInput* m_engineSoundInput = nullptr;
    int32_t m_topPitch = 0, m_lastPitch = 0, m_currentPitch = 0;
    // 0 off, 2 running.
    int32_t m_engineState = 0;
    bool m_engineStarting = false;
    int32_t m_idlePitch = 0, m_pitchRange = 0;
    float m_rpmBlend = 1.0f;
    float m_engineValue = 0.0f;
    float m_gearTopSpeed = 0.0f, m_gearTopSpeedBase = 0.0f;
    bool m_shifting = false;
    int32_t m_shiftHold = 0;
    int32_t m_lastGear = 0;
    quarra::vector3d m_lastDrivenPosition;
    bool m_fadeReady = false, m_jumping = false;
    // The body's morphing mesh (base, front and rear deformation), or null.
    quarra::CColladaMorphingMesh* m_morph = nullptr;
    float m_crashFactor = 0.0f;
    int32_t m_maxHealth = 100, m_health = 100;
    int32_t m_storedDamage = 0;
    int32_t m_initialHealth = 0;
    int32_t m_spawnInt8a = -1;
    int32_t m_burnTime = 0;
    // The square of a common-record radius: 64 bits, as radii past 46340 overflow 32.
    int64_t m_spawnSquare = 0;
    EmitterHandle m_siren, m_turretSound, m_tankStartSound, m_spareSound;
    int32_t m_turretLimitA = 0, m_turretLimitB = 0, m_turretValue29 = 0, m_turretValue30 = 0, m_turretValue37 = 0;
    // Radians: the arc cosine of the turret limits' vector against the x axis.
    float m_turretConeAngle = 0.0f;
    // The explode animation's file (loaded through slot 98) and its first animator, which an
    // explosion plays on the scene node (none: the explosion freezes the wheels at once).
    std::string m_explodeAnim;
    quarra::RefPtr<quarra::ISceneNodeAnimator> m_explodeAnimator;
    // Takes the explode animator off the scene node, its end call dropped.
    void detachExplodeAnim();
    // Plays the explode animation on the scene node, from its start or at its end pose, and
    // freezes the wheels when it ends; false without an animator or a scene node.
    bool startExplodeAnim(bool fromStart);
    int32_t m_fadeTime = -5000;
    int32_t m_fadeInTime = 1000;
    bool m_fadingOut = false, m_fadingIn = false, m_fadeOn = false;
    float m_spinAngle = 0.0f;
    bool m_nodesReady = true;
    bool m_kinematic = false;
    float m_settleTimer = 1000.0f;
    float m_spawnTuning46 = 0.0f;
    const void* m_soundProfile = nullptr;
    float m_attitudeAngle = 0.0f;
    bool m_cacheMorphTarget = true;
    float m_riderHeight = 0.0f;
    float m_spawnValue43 = 0.0f;
    bool m_spawnFlag12 = false;
    quarra::ISceneNode* m_lodNodes[32] = {};
    bool m_exploded = false, m_destroyed = false, m_onFire = false, m_smokeStarted = false,
         m_sirenVariantPending = false, m_splashing = false;
    EmitterHandle m_nitroSound;
    bool m_nitroSoundOn = false;
    int32_t m_swapSeatA = -1, m_swapSeatB = -1;
    int32_t m_layout = 0;
    int32_t m_seatCount = 0, m_doorCount = 0;
    bool m_hasDoorAnims = false, m_doorsLocked = false;
    VehicleSeat* m_seats = nullptr;
    bool m_startCheck = false;
    VehicleDoor* m_doors = nullptr;
    bool m_debugDummies = false, m_debugSpeed = false, m_debugDamage = false, m_debugDoors = false,
         m_debugVelocity = false;
    // Slots 63 and 64: the vehicle's debugger page (VehicleDebugPage.h), made on demand and let
    // go by ReleaseBody and the destructor too.
    void CreateDebugPage() override;
    void ReleaseDebugPage() override;
    VehicleDebugPage* GetDebugPage() const { return m_debugPage; }
    VehicleDebugPage* m_debugPage = nullptr;
    float m_spawnValue17 = 0.0f;
    PooledNode m_nitroEffect;
    PooledNode m_extraEffect;
    // The handles m_smokeNode, m_fireNode and m_crushNode point at once their particles exist.
    PooledNode m_smokeEffect, m_fireEffect, m_crushEffect;
    // Set by a hard hit; the kinds read and clear it.
    bool m_hardHit = false;

    // The contact listener's and ground contact's own value: the vehicle's ground may rise by
    // the wide gap in one update.
    bool m_wideGroundGap = false;
    // The metatypes of the characters that may drive it (the record's int list); a spawned
    // driver is drawn from them.
    std::vector<int32_t> m_driverMetaTypes;
    // The physics queries' collision-impulse handler (a blast runs it after registering the
    // contact) and the contact listener's notice of a hit on a static body. The damage model
    // takes them over; until then each call is recorded.
    virtual void OnCollisionImpulse(float value);
    virtual void OnHitStatic();
    // The contact listener's other reactions, recorded likewise: the player touched its sensor
    // (handled once), a touch of another vehicle (kind 1) or a character (kind 2, other null),
    // the first contact point's normal impulse when it asks for impulses, and the end of its
    // push of another vehicle.
    virtual void OnPlayerTouch();
    virtual void OnTouch(int32_t kind, LevelObject* other);
    virtual void OnHandImpulse(float impulse);
    virtual void OnPushEnd(Vehicle* pushed);
    // What the contact listener keeps on the vehicle: the contacts inside its sensor and the
    // object seen there; whether it reacted to the player's touch; driven by someone who pushes
    // parked cars aside, pushable, pushed, its push immunity and push angle limit (radians);
    // the speed above which the player drives it through knock-over props; the wreck timer a
    // hit starts unless the fire sound is suppressed; whether it asks for collision impulses;
    // the sound of a knocked prop hit hard (null: none); the touches so far, the last one's
    // kind and other object.
    int32_t m_sensorContacts = 0;
    LevelObject* m_sensorOther = nullptr;
    bool m_playerContactHandled = false;
    bool m_driven = false, m_pushable = false, m_pushed = false;
    int32_t m_pushImmunity = 0;
    float m_pushAngleLimit = 0.5f;
    float m_driveThroughSpeed = 0.0f;
    int32_t m_wreckTimer = 0;
    bool m_fireSoundSuppressed = false;
    bool m_wantsImpulses = false;
    int32_t m_touchCount = 0, m_touchKind = 0;
    LevelObject* m_touchOther = nullptr;
    // What the in-game state's despawn check reads: the keep byte (set, the player's hold on
    // the vehicle is not asked), the near flag (it stays within 10000 units of the player) and
    // the character it belongs to (it stays within 15000 units of it while that is active).
    uint8_t m_keep = 0;
    bool m_nearFlag = false;
    LevelObject* m_linkedCharacter = nullptr;
    // The price of a full repair in the garage (the garage's value; the damage share of it is
    // charged).
    int32_t m_repairPrice = 0;

    // The tuning floats of items 16 and 18 and the kinds' byte.
    float m_tuning16 = 0.0f, m_tuning18 = 0.0f;

private:
    void FreeSeatsAndDoors();
    void FreeWheels();
    // The update's parts: the mounted weapon's projectile and aim, the siren loop, the tanks'
    // turret loop, the top-speed statistic, the debug markers and lines, and the smoke and fire
    // particles of a destroyed vehicle stopped at their start.
    void updateMountedWeapon(float dt, Character* driver);
    void updateSiren();
    void updateTurretSound();
    void offerTopSpeed(int32_t kmh);
    void drawDebug();
    void stopFireParticles();
    // The particle of the handle, taken from its pool under the particle attach node when
    // missing (hidden unless shown); null when the pool has none.
    PooledNode* particle(PooledNode*& pointer, PooledNode& handle, const char* file);
    // Shown and played from the middle of the clip at speed 1, or hidden and still at its start.
    static void runParticle(PooledNode* p, bool on);

protected:
    // The burning vehicle's fire and smoke with the "car_fire" loop (started only when start).
    void showFire(bool start);
    // The smoke of a health ratio in (0, 0.3), else both particles stopped with the fire loop.
    void showSmokeByHealth();
    // A physics probe (the body's or a wheel's) stands on a water triangle while the vehicle is
    // under the water surface.
    bool probesInWater() const;
    // The damaged texture on the body material once the health ratio is below the bound.
    void applyDamagedLook(float bound);
    // The body material's first texture (the material of m_bodyMaterialNode, else of the root
    // node).
    void setBodyTexture(quarra::ITexture* texture);
    float healthRatio() const { return m_maxHealth != 0 ? float(m_health) / float(m_maxHealth) : 0.0f; }
};

// The object as a vehicle (by its class record), or null.
Vehicle* AsVehicle(LevelObject* object);
const Vehicle* AsVehicle(const LevelObject* object);
