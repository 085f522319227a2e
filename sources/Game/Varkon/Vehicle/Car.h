#pragma once
// The four-wheeled road vehicle: every passenger car, taxi, police car, van, bus and truck. On
// the vehicle it adds the four wheels (front left, front right, back left, back right), the
// wheel and interior nodes of its scene file, the roof light model of the police metatypes, the
// flat-tire animations of a crushed car, its skid, brake and landing sounds and the failing
// engine's loop; its driving step is a two-axle grip model with a skid state and a burnout.
//
// Frame order: per physics sub-step Simulate, the world step and SyncTransform; after the last
// sub-step PostPhysicsUpdate; then the vehicle update runs UpdateKindEffects and
// PlayContactSounds with the frame time. Game thread only (a car may be built and loaded on a
// worker thread, as every vehicle).
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/core/EngineString.h"

#include "physics/Math.h"

class DataStream;

class Car : public Vehicle {
public:
    static constexpr int32_t kTypeId = 4;
    // Metatype indices with something of their own.
    static constexpr int32_t kOwnBodyMetaType = 328;
    static constexpr int32_t kBusMetaType = 36;
    static constexpr int32_t kPoliceRichMetaType = 161;
    static constexpr int32_t kBearcatMetaType = 397;
    static constexpr int32_t kTankMetaTypes[2] = {491, 492};
    // Wheel order.
    enum : int32_t { kFrontLeft = 0, kFrontRight = 1, kBackLeft = 2, kBackRight = 3 };

    explicit Car(bool deleteOnUnload);
    // Stops the failing loop and lets go of the tire animations.
    ~Car() override;

    static LevelObject* create(int32_t deleteOnUnload);
    // The roof light model of a metatype, null for one without.
    static const char* CopLightFile(int32_t metaTypeIndex);
    // The vehicle spawn record, then Load and PostLoad.
    static LevelObject* createFromStream(DataStream& stream, int32_t deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override;
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    void ReleaseSceneNode() override;
    NodeCallback GetNodeCallback() const override;
    void PostLoad() override;
    void Update(float dt) override;
    void ReleaseBody() override;
    void Crush(Vehicle* by) override;
    void FindPartNodes() override;
    // With the frame time of the update that runs them.
    void PlayContactSounds() override { PlayContactSounds(m_frameMs); }
    void UpdateKindEffects() override { UpdateKindEffects(m_frameMs); }
    void PlayContactSounds(float frameMs);
    void UpdateKindEffects(float frameMs);
    void PostPhysicsUpdate() override;
    void SyncTransform() override;
    void CreateBody() override;
    void ComputeWheelBase() override;
    void ResetBodyPosition() override;
    float GetTireGrip() const override;
    float GetBraking() const override;
    void StopEffects(bool all) override;
    const char* GetExplodeAnimFile() const override { return "./anim_car_explode.bdae"; }
    void Simulate(float dt) override;
    void AttachShadow() override;
    // The shadow projector too when attach is set; the roof light in any case.
    void AttachShadow(bool attach);
    // A vertical kick of the wheels by a push (speed in km/h, which cancels out).
    void ApplyImpulseAt(const quarra::vector3d& impulse, float speedKmh) override;

    // The "Car" tweak values, shared by every car: while the override is on, the player's car
    // drives with them instead of its own.
    struct Tweaks {
        bool overrideSpecs = false;
        float mass = 1500.0f;
        float braking = 10000.0f;
        float frontRearRatio = 0.5f;
        float frontRearRatioBreaking = 0.5f;
        float frontRearRatioBreakingReturnTime = 1.0f;
        float tireGrip = 1.0f;
        float turning = 35.0f;
    };
    static Tweaks s_tweaks;
    // The "Refresh" action: the switch off and the values taken from the car (its grip kept).
    static void refreshTweakSpecs(Car* car);
    // The override applies: the switch is on and the player holds seat 0.
    bool tweaksApply() const;

    // The handbrake return clock and the drift award clock (seconds), shared by every car (only
    // the player's car runs them).
    static float s_handbrakeClock;
    static float s_driftClock;
    // While set, a landing pays no jump award (the game's global suspension of the player's
    // rewards).
    static bool s_rewardsSuspended;

    // The tire animations are loaded (tests).
    bool hasTireAnimations() const { return m_tireAnimsLoaded; }
    // How often the tire animations were loaded, over all cars (tests).
    static int32_t s_tireAnimLoads;

    // --- fields ---------------------------------------------------------------------------------
    int32_t m_copLightNodeId = -1;
    quarra::RefPtr<quarra::ISceneNodeAnimator> m_tireAnimFrontRight, m_tireAnimFrontLeft, m_tireAnimBackLeft,
        m_tireAnimBackRight;
    // Set from the first crush to the next ReleaseBody, whether or not the files loaded (a
    // missing file is not asked for again at every crush).
    bool m_tireAnimsLoaded = false;
    float m_stepTime = 0.0f;
    // The driver's steering blend (-1 to 1); the vehicle's own m_driverLean says whether the car
    // has one.
    float m_driverLeanBlend = 0.0f;
    EmitterHandle m_failSound;
    // Running sums over the frames of |velocity|² and of its change.
    float m_speedSquareSum = 0.0f, m_speedGainSum = 0.0f;
    // The frame time (ms) of the update running now.
    float m_frameMs = 0.0f;
    // The brake loop's mode (0 handbrake, 1 braking backward) and the stop guards of the skid and
    // brake loops.
    int32_t m_brakeMode = 0;
    bool m_skidStopped = false, m_brakeStopped = false;
    // The wheel smoke handles the wheels point at.
    PooledNode m_wheelSmoke[4];
    // Set while the vehicle's part of CreateSceneNode runs.
    bool m_creatingNode = false;
    // The roof light node's handle while the car holds it.
    quarra::RefPtr<quarra::ISceneNode> m_copLight;

private:
    // What a ground lookup of one part (0 the body, 1 to 4 the wheels) asked and found, and the
    // part's walk state it left: the same question from the same state finds the same ground.
    struct GroundQuery {
        bool valid = false;
        quarra::vector3d point, groundPoint;
        float window = 0.0f, result = 0.0f;
        uint32_t triangle = 0;
        bool found = false;
    };
    GroundQuery m_groundQueries[5];
    // The ground under a part, and in `found` (when given) whether the lookup found ground there
    // (else the answer is the point's own height). An asleep car without a driver stands where
    // it stood: the nav mesh does not move, so the last answer to the same question is given
    // without the walk.
    float groundUnder(int32_t partIndex, const quarra::vector3d& point, float window, bool reuse, bool* found = nullptr);
    // The water height at a point, or the wave's top when the point is above it: every
    // comparison of a height above the top with the water gives the same answer.
    float waterUnder(const quarra::vector3d& point) const;
    // The skid state's part of the step (the player's car): the impulses scaled by the skid.
    void simulateSkid(float dt, float skidAtStart, ph::Vec2& front, ph::Vec2& back, float mass);
    void simulateWheels(float dt);
    void simulateStunts(float dt);
    // The slide of the handbrake: bit 1 set, a back wheel down, moving forward.
    bool handbrakeSlides() const;
    float tweakedMass() const;
};

// The object as a car (by its class record), or null.
Car* AsCar(LevelObject* object);
