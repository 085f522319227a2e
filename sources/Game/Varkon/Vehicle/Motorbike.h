#pragma once
// The motorbike: a vehicle with a front and a back wheel, a bike body node that pitches over the
// suspension, a rider who takes the riding pose when the bike first drives, its own drive,
// brake, reverse and idle steps, a lean into turns and a one-time riding tutorial.
//
// Frame order as the car's: per physics sub-step Simulate, the world step and SyncTransform.
// Game thread only (a bike may be built and loaded on a worker thread, as every vehicle).
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "physics/Math.h"

class DataStream;

class Moto : public Vehicle {
public:
    static constexpr int32_t kTypeId = 5;
    // The metatype whose burnout start has a sound of its own.
    static constexpr int32_t kStartBurnMetaType = 292;
    static constexpr int32_t kRidingPoseAnimation = 194;
    static constexpr int32_t kTutorialTitle = 12594;
    static constexpr int32_t kTutorialText = 12595;
    // Wheel order.
    enum : int32_t { kFront = 0, kBack = 1 };

    explicit Moto(bool deleteOnUnload);

    static LevelObject* create(int32_t deleteOnUnload);
    // The vehicle spawn record and the bike's two trailer integers (the second is the reverse
    // cap), then LoadMoto and PostLoad. Null when the stream ends inside them.
    static LevelObject* createFromStream(DataStream& stream, int32_t deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override;
    // The vehicle's node (pool slot 28 unless given), then the wheels, the morpher as the root
    // node and the body node from the cache, the wheel radius from the front wheel, and the body
    // of an active bike.
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    // The vehicle's cache filler, then the bike's words.
    NodeCallback GetNodeCallback() const override;
    // The pooled nodes of the metatype prepared with the bike's cache filler.
    void PostLoad() override;
    quarra::ISceneNode* GetBodyMeshNode() const override { return m_rootNode; }
    void Reset() override;
    // The vehicle's release; the body node and both wheel smokes let go.
    void ReleaseSceneNode() override;
    // The two wheel nodes, the morpher as the root node, the body node and a hidden smoke node
    // per wheel.
    void FindPartNodes() override;
    // The wheels' local positions from their nodes (z 0); the wheel centre their middle.
    void ComputeWheelBase() override;
    // The body put where the scene node stands (height, place and heading), the wheel base
    // computed again and the settle timer restarted.
    void ResetBodyPosition() override;
    void StartEngine() override;
    float GetTireGrip() const override;
    float GetBraking() const override;
    void UpdateDrive(float dt) override;
    void UpdateBrake(float dt) override;
    void UpdateReverse(float dt) override;
    void UpdateIdle(float dt) override;
    void ProcessCollision() override;
    void Update(float dt) override;
    // With the frame time of the update that runs them.
    void PlayContactSounds() override { PlayContactSounds(m_frameMs); }
    // The skid loop, the handbrake's brake loop, the landing, the engine revs and the start burn
    // of its metatype.
    void PlayContactSounds(float frameMs);
    void UpdateKindEffects() override { UpdateKindEffects(m_frameMs); }
    // The running speed sums and the wheels' spin: the back wheel's node turned by its spin (by
    // -50 t in a burnout), the front wheel's spin in m_spinAngle with the steering turn.
    void UpdateKindEffects(float frameMs);
    const char* GetExplodeAnimFile() const override { return "./anim_bike_explode.bdae"; }
    // The riding step: the car's driving step with the bike's two wheels for its axles.
    void Simulate(float dt) override;
    // The node placed from the body and the wheels, pitched as the car's and rolled by the lean.
    void SyncTransform() override;
    // The inputs cleared, the velocity and heading read from the body, the load moved between
    // the wheels, the body pitched over the suspension, and the body, wheel and shadow nodes
    // placed.
    void PostPhysicsUpdate() override;
    // A push kicks the wheels up by its forward part only: the front by a push backward, the
    // back by a push forward (speed in km/h, which cancels out).
    void ApplyImpulseAt(const quarra::vector3d& impulse, float speedKmh) override;
    // The vehicle record, then the reverse cap from the bike's trailer (a negative one reads 0).
    void LoadMoto(const VehicleSpawnRecord& record);

    // The lean of one step (the second word of m_bodyTilt, -1 to 1): into the turn by the shaped
    // steering, out of a sideways slide, eased at a rate that slows at low speed, and shrunk
    // below 10 m/s so that a standing bike stands upright.
    void updateLean();
    // The steering of one step: cut while the bike is lifted off a wheel (m_liftGroundRatio above
    // m_lodDistanceA), shaped by the power curve into m_shapedSteer, turned into m_steerAngle.
    void updateSteering();
    // The sprung load moved between the two wheels by the velocity's change along the bike.
    void transferLoad();
    // The first word of m_bodyTilt: the angle between the wheel line and the sprung line (each
    // wheel raised by its spring displacement along the node's up axis), front up positive, at
    // most 0.9 rad. The lean is kept.
    void tiltBody(const quarra::vector3d& nodeUp);

    // The "Moto" tweak values, shared by every bike: while the override is on, the player's bike
    // rides with them instead of its own.
    struct Tweaks {
        bool overrideSpecs = false;
        float springStiffness = 30.0f;
        float springDamping = 8.0f;
        float springLengthOver = 10.0f;
        float springLengthUnder = 10.0f;
        float mass = 200.0f;
        float braking = 2000.0f;
        float tireGrip = 1.0f;
        float tireGripBrakingFactor = 0.5f;
        float turning = 35.0f;
        float frontRearRatio = 0.5f;
        float frontRearRatioBraking = 0.5f;
    };
    static Tweaks s_tweaks;
    // The "RefreshMoto" action: the switch off and every value taken from the bike.
    static void refreshTweakSpecs(Moto* bike);
    // The override applies: the switch is on and the player rides.
    bool tweaksApply() const;
    float tweakedMass() const;

    // The riding tutorial has been shown in this run.
    static bool s_tutorialShown;
    // The handbrake return clock and the drift award clock (seconds), shared by every bike.
    static float s_handbrakeClock;
    static float s_driftClock;

    // The rider's steering blend by the lean, while the bike moves forward without a burnout.
    void updateRiderBlend();

    // --- fields ---------------------------------------------------------------------------------
    float m_stepTime = 0.0f;
    // The steering amount of the last step after its shaping; the lean follows it.
    float m_shapedSteer = 0.0f;
    quarra::ISceneNode* m_bikeBodyNode = nullptr;
    bool m_riderPosed = false;
    uint32_t m_reverseSpeedCap = 0;
    // Seconds left of the brake-turn grip.
    float m_brakeTurnTime = 0.0f;
    // The wheel smoke handles the wheels point at.
    PooledNode m_wheelSmoke[2];
    // The frame time (ms) of the update running now.
    float m_frameMs = 0.0f;
    // Running sums over the frames of |velocity|² and of its change.
    float m_speedSquareSum = 0.0f, m_speedGainSum = 0.0f;
    // The stop guards of the skid and brake loops.
    bool m_skidStopped = false, m_brakeStopped = false;

private:
    // The skid of the player's bike: the impulses weakened while it skids.
    void simulateSkid(float dt, float skidAtStart, ph::Vec2& front, ph::Vec2& back, float mass);
    // The wheels' heights and springs.
    void simulateWheels(float dt);
    // Wheelies on the back wheel, stoppies on the front.
    void simulateStunts(float dt);
    // The handbrake slides: the brake bit set, the back wheel down, moving forward.
    bool handbrakeSlides() const;
};

// The object as a motorbike (by its class record), or null.
Moto* AsMoto(LevelObject* object);
