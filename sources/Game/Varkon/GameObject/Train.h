#pragma once
// The city's monorail trains: cars that are props with a kinematic stadium-shaped body and four
// spinning wheels, placed on a point of a path and aligned with it, and the engine car that
// drives a train of them back and forth along a path (ramp after each turn, slow-down near the
// ends, the turn handed to the next train, shown and hidden by camera distance).
#include "Game/Varkon/GameObject/GameObject.h"

#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

class EngineCar;
class Path;

class TrainCar : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 30;
    // The metatypes of train cars (the manager builds engines of 214 and cars of 236).
    static constexpr int32_t kCarMetaTypes[5] = {77, 214, 236, 344, 505};
    static constexpr int32_t kEngineMetaType = 214;
    static constexpr int32_t kWagonMetaType = 236;
    // The body's collision category.
    static constexpr uint16_t kCategory = 8;

    static bool IsCarMetaType(int32_t index);

    explicit TrainCar(bool deleteOnUnload) : GameObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // When not active: the prop's activation, then Init again.
    void Activate() override;
    // When active: the prop's deactivation (its body goes).
    void Deactivate() override;
    void Unload() override;
    // Flipped for a car running backwards in its train.
    quarra::vector3d GetNegYAxis() const override;
    // The base's; the body follows, keeping its angle, raised along the node's up axis.
    void SetPosition(const quarra::vector3d& position) override;
    // Takes a direction, not angles: the body's angle becomes atan2(x, -y) (plus pi when
    // reversed), keeping its place; the node is turned by AlignToPath.
    void SetRotationEuler(const quarra::vector3d& direction) override;
    // Cars are moved by their train.
    float Update() override { return 0.0f; }
    // The node (visible, no pool) under the world's root, the body when there is none, hidden.
    void Init() override;
    // Out of its train, then the body with its user record.
    void DestroyPhysics() override;
    // An engine that leaves the game is no longer the car's train.
    void OnObjectRemoved(LevelObject* other) override;
    bool CanBeDeleted() const override { return false; }
    // As the prop's, but every call does its work at once (no nesting).
    void Show() override;
    void Hide() override;
    void ResetState(bool) override {}
    void ApplySpawnRecord(const GameObjectData& record) override;

    // The kinematic stadium: two circles of the box's half width at the ends, the rectangle
    // between them, mass 10000 (nothing without a node or a world).
    virtual void CreateTrainBody();
    virtual ph::phBody* GetCarBody() const { return body; }
    // The node at p on the segment from a to b: yawed by the body's angle, pitched along the
    // segment's slope.
    virtual void AlignToPath(const quarra::vector3d& a, const quarra::vector3d& b, const quarra::vector3d& p);

    EngineCar* GetOwnerTrain() const { return ownerTrain; }
    // Switches the body off (the manager's despawn of a train car).
    void DisableBody();
    // Turns the back wheels by the distance run in dt seconds (backwards when the train runs
    // backwards) and gives the front wheels their turn. The speed is the body's, or, when the
    // body reports none, the train's.
    void SpinWheels(float dt, bool forward);

    struct MassData {
        float mass = 0.0f;
        float center[2] = {0.0f, 0.0f};
        float inertia = 0.0f;
    } massData;
    float carLength = 0.0f;
    float carWidth = 0.0f;
    float carHeight = 0.0f;
    float yawDegrees = 0.0f;
    int32_t wheelCount = 4;
    // Front left, front right, back left, back right (not owned).
    quarra::ISceneNode* wheels[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t wheelRadius = 0;
    bool reversed = false;
    float speedRatio = 0.0f;
    int32_t pathSegment = 0;
    float pathDistance = 0.0f;
    EngineCar* ownerTrain = nullptr;

protected:
    // Finds the wheels, their radius and hides the collision mesh node.
    void FindModelParts();
};

class PassengerCar : public TrainCar {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 32;
    explicit PassengerCar(bool deleteOnUnload) : TrainCar(deleteOnUnload) {}
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
};

class CargoCar : public TrainCar {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 34;
    explicit CargoCar(bool deleteOnUnload) : TrainCar(deleteOnUnload) {}
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
};

// A car that blows up: its body deforms with its damage (the first morph weight of its morphing
// mesh), and when destroyed three explosions go off along it, its clip shows the wreck and its
// pooled smoke moves to the wreck's smoke points beside the fire.
class ExplosiveCar : public TrainCar {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 33;
    // The pooled effect models hung under the car's dummies.
    static constexpr const char* kSmokeFile = "./p_smoke_00.bdae";
    static constexpr const char* kFireFile = "./p_fire_00.bdae";
    static constexpr const char* kClip = "switch";
    static constexpr const char* kExplosionSound = "sfx_propane_explosion";
    // The damage amount the car takes no notice of.
    static constexpr float kIgnoredDamage = 2.0f;

    explicit ExplosiveCar(bool deleteOnUnload) : TrainCar(deleteOnUnload) {}
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }

    // The car's steps; then (without a pooled model) the morph node, the dummies with their
    // hidden effects, the clip held at its middle (its end for a destroyed car) and the far
    // body node; always the explosion kind, whose effect is prepared.
    void ApplySpawnRecord(const GameObjectData& record) override;
    // When not active: the prop's activation, Init, node group 0 (the far body hidden); then
    // always a non-forced ResetState.
    void Activate() override;
    // Hides the far body node; group 0.
    int32_t SelectNodeGroup(int32_t group) override;
    // Damage of exactly 2 is ignored (returns 0); otherwise the prop's, then the body deforms
    // by the share of health lost.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    // Intact, the clip held at its middle, no deformation (whatever the force).
    void ResetState(bool force) override;
    // Destroyed (with a clip): three explosions and their sounds along the car, the wreck pose,
    // the smoke moved to the wreck's dummies; tracking off in every case.
    void OnEvent(int32_t kind, LevelObject* other) override;
    // The prop's; a marker stands 200 units above the car.
    void SetTracked(bool on, bool withMarker) override;

    // The first morph weight of the morph node's mesh (0 without one).
    float GetMorphWeight() const;

    quarra::RefPtr<quarra::ISceneNode> lodBodyNode;
    quarra::RefPtr<quarra::ISceneNode> morphNode;
    int32_t explosionKind = 0;
    std::vector<quarra::RefPtr<quarra::ISceneNode>> smokeEffects;
    std::vector<quarra::RefPtr<quarra::ISceneNode>> fireEffects;
    std::vector<quarra::ISceneNode*> smokeDummies;
    std::vector<quarra::ISceneNode*> explosionSmokeDummies;
    std::vector<quarra::ISceneNode*> fireDummies;

private:
    // The clip "switch" stopped at its middle.
    void HoldSwitchClip(bool atEnd);
    // Sets the first morph weight (the mesh marked changed when it differs).
    void SetMorphWeight(float weight);
};

class EngineCar : public TrainCar {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 31;
    // Cars follow each other with this gap (units).
    static constexpr float kGap = 60.0f;
    // The ramp after a turn (ms).
    static constexpr int32_t kRampMs = 3000;
    // The squared camera distances (less the train's squared length) below which a train comes
    // near and above which it goes far: 0.95 and 1.05 of 15000².
    static constexpr float kNearSq = 213750000.0f;
    static constexpr float kFarSq = 236250000.0f;

    explicit EngineCar(bool deleteOnUnload) : TrainCar(deleteOnUnload) { ownerTrain = this; }
    ~EngineCar() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // When not active: the car's activation; then, with a path of two points or more, the
    // train registers with the manager (once).
    void Activate() override;
    // The car's, and out of the manager's trains.
    void Deactivate() override;
    // Out of the manager's trains, the body, then the prop's unload.
    void Unload() override;
    // Parks the train: the engine's and the cars' velocities zero, parked.
    void Reset() override;
    // The car's; with a path, at the start of it, running forward after a fresh ramp.
    void Init() override;
    // A removed car of the train leaves the car list, whatever its template.
    void OnObjectRemoved(LevelObject* other) override;
    // After the physics step: every model put on the path where its body is.
    virtual void updatePostPhysics();

    void SetPath(Path* path);
    // Activates the car when inactive, flips it with flip 1, and appends it.
    void AddCar(TrainCar* car, int32_t flip);
    void PlaceAtStart() { MoveTo(GetTrainLength()); }
    // Top speed in metres per second; the train may move again.
    void SetTopSpeed(float metresPerSecond);
    // The front at the distance of that path point (the last one for an index past the end
    // or below 0).
    void MoveToPathPoint(int32_t index);
    float GetCurrentSpeed() const { return currentSpeed; }
    bool IsMoving() const { return !waiting; }
    // Destroys every car, then the engine, through the manager.
    void Destroy();
    // One movement step of dt seconds.
    void MoveTrain(float dt);
    // Shows the train near the camera and hides it far from it (with a band between).
    void UpdateVisibility();
    // Turns the train round and hands the turn to the next train.
    void Reverse();
    // The front at distance x along the path (clamped to [train length, path length]).
    void MoveTo(float x);
    // Units per second for this step (also updates the ramp).
    float ComputeSpeed(float dt);
    // The engine's length plus each car's with its gap.
    float GetTrainLength() const;
    float GetPathLength() const;
    // The car centred at distance c along the path, pointing along it.
    void Sample(TrainCar* car, float c);

    Path* path = nullptr;
    bool forward = true;
    int32_t accelTimer = kRampMs;
    bool parked = false;
    bool waiting = true;
    float topSpeed = 20.0f;
    std::vector<TrainCar*> cars;
    bool nearCamera = true;
    float currentSpeed = 0.0f;
    bool registered = false;
};

// The point reached walking w units (whole units, either sign) forward along the path from p
// in segment s; the walk stops at the path's last point.
quarra::vector3d WalkAlongPath(const Path& path, quarra::vector3d p, int32_t segment, float w);
