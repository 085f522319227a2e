#pragma once
// The flying backpack (object kind 41, "Jetpack"). The player straps it on like a vehicle. Its
// horizontal motion is the physics body's, pushed by the nozzles' thrust and held back by drag;
// its height is the single wheel record's point (the pack's reference point), which the flight
// step integrates itself: gravity, a hover spring near the ground, the climb thrust, speed
// limits, a ceiling and the landing. The attitude turns toward a target orientation built from
// the stick direction seen from the camera.
//
// Around that: three sets of flame effects per nozzle (idle smoke, thrust fire, boost fire),
// four engine sounds with gain layers, a failing-engine loop, the cone of fire under the nozzles
// that damages what stands below, the pickup state in which the pack waits on the ground, and
// the engine dying when it stays under water.
//
// Units as the vehicle's: scene positions and the point's height in centimetres, the body in
// metres, vertical speeds in centimetres per second, timers in milliseconds. Game thread only.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/core/Quaternion.h"

#include <cmath>
#include <string>
#include <vector>

class DataStream;
namespace quarra {
class IClipTimelineController;
}

// The jetpack's tuning: one table shared by every pack, edited on the "Update2" tweak page
// under the labels beside the fields.
struct JetpackTuning {
    float airDrag = 0.25f;                 // "Air Drag"
    float groundDrag = 0.66f;              // "Ground Drag"
    float maxTilt = 95.0f;                 // "Max Tilt" (degrees)
    float upThrustScalar = 1.66f;          // "Up Thrust Scalar"
    float thrustScalar2D = 1.0f;           // "Thrust Scalar 2D"
    float minThrust = 0.66f;               // "Min Thrust"
    float maxDownSpeed = -3000.0f;         // "Max Down Speed"
    float maxUpSpeed = 2000.0f;            // "Max Up Speed"
    float maxZ = 20000.0f;                 // "Max Z"
    float maxZFullSpeed = 17000.0f;        // "Max Z FullSpeed"
    float backwardIntensity = 0.7f;        // "Backward Thresdhold (max intensity)"
    float backwardAngle = -0.5031437f;     // "Backward Threshold (angle)" (a cosine)
    float forwardIntensity = 0.7f;         // "Forward Threshold (max intensity)"
    float forwardAngle = -0.5031437f;      // "Forward Threshold (angle)" (a cosine)
    float minDamageSpeed = -800.0f;        // "Min dmg speed"
    float damageAtFullSpeed = 75.0f;       // "dmg at full speed"
    float mediumImpactSpeed = 0.3f;        // "Medium Impact Speed" (share of the top speed)
    float hardImpactSpeed = 0.8f;          // "Hard Impact Speed"
    float fireDamage = 5.0f;               // "Fire Damage"
    float fireRange = 200.0f;              // "Fire Range"
    float fireAngle = 25.0f;               // "Fire Angle" (degrees)
    float boostDamage = 8.0f;              // "Boost Damage"
    float boostRange = 600.0f;             // "Boost Range"
    float boostAngle = 35.0f;              // "Boost Angle"
    float groundBoostBasePower = 0.75f;    // "GroundBoost BasePower"
    float groundBoostMaxTilt = 0.5f;       // "GroundBoost MaxTilt (0 == no tilt, 1 == full tilt)"
    // Unlabelled: the tilt limit near the ground (degrees), the heights where the ground effect
    // is full and where it has gone, the hover sound's base gain, the boost sound's gain, the
    // boost layer's gain, the backward lean's share of the tilt, and the climb thrust's scales
    // while falling and while rising.
    float groundTilt = 40.0f;
    float groundEffectNear = 200.0f;
    float groundEffectFar = 1000.0f;
    float hoverSoundGain = 0.8f;
    float boostSoundGain = 1.0f;
    float boostLayerGain = 0.5f;
    float backwardLean = 0.5f;
    float climbScaleDown = 1.6f;
    float climbScaleUp = 0.8f;
    // The page's switch and bools.
    bool updateLeanFromJetpack = true;     // "Update lean from jetpack"
    bool debugJetpack = true;              // "Debug  Jetpack"
    bool canDespawnJetpack = true;         // "Can despawn Jetpack"
    // The jetpack camera's look-at offsets (its placement sets them).
    float lookAtHorizOffset = 15.0f;       // "lookAt HorizOffset"
    float lookAtUpOffset = 25.0f;          // "lookAt UpOffset"
    float lookAtDownOffset = 75.0f;        // "lookAt DownOffset"

    static JetpackTuning& Get();
    // Back to the values above (tests).
    static void Reset();
};

namespace jetpack {

// Slerp's three branches for d = a · b as given (Slerp passes them d >= 0, where the first one
// cannot be taken). Inline: the attitude runs them every frame for every pack.
inline quarra::quaternion SlerpBranches(const quarra::quaternion& a, const quarra::quaternion& b, float d, float t) {
    auto mix = [](const quarra::quaternion& p, float fp, const quarra::quaternion& q, float fq) {
        return quarra::quaternion(p.X * fp + q.X * fq, p.Y * fp + q.Y * fq, p.Z * fp + q.Z * fq, p.W * fp + q.W * fq);
    };
    if (1.0f + d <= 0.05f) {
        // Nearly opposite: through the quaternion perpendicular to a.
        const quarra::quaternion p(-a.Y, a.X, -a.W, a.Z);
        return mix(a, std::sin(3.14159265358979f * (0.5f - t)), p, std::sin(3.14159265358979f * t));
    }
    if (1.0f - d < 0.05f) {
        // Near each other the lerp is nowhere near zero length.
        const quarra::quaternion r = mix(a, 1.0f - t, b, t);
        const float k = 1.0f / std::sqrt(r.dotProduct(r));
        return quarra::quaternion(r.X * k, r.Y * k, r.Z * k, r.W * k);
    }
    // sin((1 - t) theta) = sin theta cos(t theta) - cos theta sin(t theta), with cos theta = d and
    // sin theta = sqrt(1 - d^2): one arc cosine and one sine-cosine pair.
    const float theta = std::acos(d);
    const float s = std::sqrt(1.0f - d * d);
    const float wb = std::sin(t * theta) / s;
    return mix(a, std::cos(t * theta) - d * wb, b, wb);
}

// The pack's attitude interpolation: d = A · B, taken the short way. Nearly opposite
// (1 + d <= 0.05) it turns through the quaternion perpendicular to A; nearly equal
// (1 - d < 0.05) it is a normalised lerp; else the spherical interpolation.
inline quarra::quaternion Slerp(quarra::quaternion a, quarra::quaternion b, float t) {
    float d = a.dotProduct(b);
    if (d < 0.0f) {
        a = -a;
        d = -d;
    }
    return SlerpBranches(a, b, d, t);
}

// The damage of a landing at vertical speed s (cm/s): none at or above "Min dmg speed", growing
// with the square of the share of the way to "Max Down Speed".
int32_t LandingDamage(float s, const JetpackTuning& t);
// The quaternion's rotation applied to a vector.
quarra::vector3d Rotate(const quarra::quaternion& q, const quarra::vector3d& v);
// The rotation by angle radians about a unit axis.
quarra::quaternion AxisAngle(float x, float y, float z, float angle);
// The shortest rotation turning the model's forward axis (0, -1, 0) onto the horizontal
// direction from the camera to the pack turned by angle radians about the vertical: the
// identity with the camera over the pack (no direction to turn onto), Q(z, pi) when the
// direction is the model's backward axis.
quarra::quaternion StickRotation(const quarra::vector3d& camera, const quarra::vector3d& pack, float angle);
// Its parts: the horizontal unit direction (zero with the camera over the pack), and the
// shortest rotation of (0, -1, 0) onto a horizontal unit direction (the identity for zero).
quarra::vector3d StickDirection(const quarra::vector3d& camera, const quarra::vector3d& pack, float angle);
quarra::quaternion RotationOnto(const quarra::vector3d& direction);

} // namespace jetpack

class Jetpack : public Vehicle {
public:
    static constexpr int32_t kTypeId = 41;
    // The scene-node pool slot taken when none is given.
    static constexpr int32_t kPoolSlot = 27;
    // The metatype the debugger's "Spawn Jetpack" makes.
    static constexpr int32_t kSpawnMetaType = 285;
    // Text ids of the first-use hint and the HUD element it points at.
    static constexpr int32_t kHintTitle = 12883;
    static constexpr int32_t kHintText = 12884;
    static constexpr int32_t kHintElement = 13;
    // Object flags of the pickup state: set while waiting, and the in-world bits it clears.
    static constexpr uint32_t kFlagPickup = 0x8000;
    static constexpr uint32_t kFlagFlying = 0x44;
    // The damage kind of a hard landing and the impact kind of its sound.
    static constexpr int32_t kLandingDamageKind = 10;
    static constexpr int32_t kLandingSoundKind = 41;
    // Milliseconds the engine lasts under water; the boost's sound delay and the boost length
    // past which its end plays the stop sound.
    static constexpr int32_t kSubmergeMs = 1000;
    static constexpr int32_t kBoostSoundDelayMs = 150;
    static constexpr int32_t kBoostStopMs = 800;

    enum FlightMode : int32_t { kHover = 0, kForward = 1, kBackward = 2, kDead = 3 };
    enum Sound : int32_t { kSoundMain = 0, kSoundFlames = 1, kSoundBoost = 2, kSoundBoostStop = 3 };
    enum Flames : int32_t { kFlamesIdle = 0, kFlamesThrust = 1, kFlamesBoost = 2 };

    explicit Jetpack(bool deleteOnUnload);
    ~Jetpack() override;

    // The type registry's makers: a new pack, and one read from a spawn record (the vehicle
    // record and its trailer: a label, the impact sound and a number), loaded and post-loaded;
    // null when the stream does not hold a whole record.
    static LevelObject* Create(int32_t deleteOnUnload);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);
    static Jetpack* FromObject(LevelObject* object);

    // Whether the first-use hint was shown in this run (tests clear it).
    static bool s_hintShown;

    // --- the level object's and vehicle's slots -----------------------------------------------
    const RttiRecord* GetTypeRecord() const override;
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    void ReleaseSceneNode() override;
    NodeCallback GetNodeCallback() const override;
    void PostLoad() override;
    void SetRotation(const quarra::quaternion& rotation) override;
    // In the world, whole, not crushed and not dead in the water.
    bool IsInWorld() const override;
    using Vehicle::Update;
    void Update(float stepMs) override;
    void Reset() override;
    void Init() override;
    void ReleaseBody() override;
    // The damage goes to the rider; without one nothing happens.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    void UpdateEngineSound() override {}
    void FindPartNodes() override {}
    void StartEngine() override;
    void StopEngine() override;
    void PostPhysicsUpdate() override;
    void SyncTransform() override;
    void CreateBody() override;
    void ComputeWheelBase() override;
    void ResetBodyPosition() override;
    void SetFade(bool on, float alpha) override;
    bool HasWheels() const override { return false; }
    void UpdateDrive(float) override {}
    void UpdateBrake(float) override {}
    void UpdateIdle(float dt) override;
    void StopEffects(bool all) override;
    const char* GetExplodeAnimFile() const override { return "./anim_heli_explode.bdae"; }
    bool IsAtRest() const override;
    void Explode(bool playSound, bool withEffect) override;
    // The flight step (dt in seconds).
    void Simulate(float dt) override;
    // The impact sound of a collision at speedKmh (the collision's speed): the thresholds are
    // shares of the top speed in m/s.
    const std::string& GetImpactSound(float speedKmh, int32_t kind, LevelObject* other) const override;
    // The same for a speed in m/s (the landing's).
    const std::string& ImpactSoundAt(float speed, int32_t kind) const;
    // A collision kicks the point up by the impulse's backward part (at most 700).
    void ApplyImpulseAt(const quarra::vector3d& impulse, float speedKmh) override;
    void OnSeatChanged() override;
    // Slot 116: the vehicle record, then the trailer's impact sound.
    virtual void LoadJetpackRecord(const VehicleSpawnRecord& record);
    // Slot 117: the sounds and flames of the frame (stepMs milliseconds).
    virtual void UpdateSounds(float stepMs);
    // Slot 118: the pack's horizontal forward direction.
    virtual quarra::vector3d GetTargetAxis() const { return m_targetAxis; }

    // --- control entry points -----------------------------------------------------------------
    // The stick: direction (radians about the vertical, relative to the camera's view of the
    // pack) and thrust 0..1.
    void setThrust(float direction, float thrust) {
        m_stickDirection = direction;
        m_thrust = thrust;
    }
    // The boost; a rider in seat 0 also climbs by it.
    void setBoost(float boost);
    // The vertical speed over its limit: "Max Up Speed" rising, -"Max Down Speed" falling; 0
    // while the limit is 0.
    float GetVerticalSpeedRatio() const;
    // Waiting on the ground to be taken (on), or taken (off).
    void setPickup(bool on);
    // The stick's rotation seen from the camera (the camera manager's position).
    quarra::quaternion stickDirectionInCamera(float direction) const;

    // The parts of the scene node into the fields (the point's node, the body mesh, the
    // collision mesh, the nozzles with their flames, the engine light, the pack's animator);
    // the body made when the pack is in the world.
    void TakeParts();

    // --- the parts of the update --------------------------------------------------------------
    void updateRiderLean();
    // The cone of fire under the nozzles through the physics world's area query.
    void applyNozzleDamage();
    // Shows the first-use hint, or postpones it while a cinematic plays.
    void offerHint();
    // The flames of one set: shown at a rate (particles per second) or stopped.
    void showFlames(int32_t set, float rate);
    void stopFlames(int32_t set);
    // The emitters' rate bounds the flame files give (0 without a particle system).
    float flameMinRate(int32_t set) const { return m_flameMinRate[set]; }
    float flameMaxRate(int32_t set) const { return m_flameMaxRate[set]; }
    // The pack's point (a spare record once the wheel records are freed at unloading).
    VehicleWheel& point() { return m_wheels && m_wheelCount > 0 ? m_wheels[0] : m_noPoint; }
    const VehicleWheel& point() const { return m_wheels && m_wheelCount > 0 ? m_wheels[0] : m_noPoint; }

    // --- fields -------------------------------------------------------------------------------
    float m_stepDt = 0.0f;
    int32_t m_flightMode = kHover;
    std::vector<EmitterHandle> m_sounds;
    std::vector<float> m_soundGains;
    float m_powerFactor = 1.0f;
    uint8_t m_soundGainsDirty = 0;
    // The pack's own impact sound label from its spawn record (not the base's prop sound).
    std::string m_impactSound;
    EmitterHandle m_failingSound;
    uint8_t m_failingSoundOn = 0;
    int32_t m_boostSoundTimer = -1;
    int32_t m_boostStopTimer = -1;
    int32_t m_submergeTimer = -1;
    float m_stickDirection = 0.0f;
    float m_thrust = 0.0f;
    float m_boost = 0.0f;
    float m_tiltLimit = 0.0f;
    float m_tilt = 0.0f;
    quarra::quaternion m_orientation;
    quarra::vector3d m_targetAxis;
    std::vector<quarra::RefPtr<quarra::ISceneNode>> m_boostFlames, m_thrustFlames, m_idleFlames;
    std::vector<quarra::ISceneNode*> m_nozzleNodes;
    uint8_t m_boostFlamesOn = 0, m_thrustFlamesOn = 0;
    VehicleLight m_engineLight;
    quarra::IClipTimelineController* m_riderAnimator = nullptr;
    uint8_t m_disabled = 0;
    // The hint waits for the end of a cinematic.
    bool m_hintPending = false;
    // Each flame set's emitter rate now and its bounds; whether it is shown.
    float m_flameRate[3] = {0.0f, 0.0f, 0.0f};
    float m_flameMinRate[3] = {0.0f, 0.0f, 0.0f};
    float m_flameMaxRate[3] = {0.0f, 0.0f, 0.0f};
    bool m_flamesShown[3] = {false, false, false};
    VehicleWheel m_noPoint;

private:
    std::vector<quarra::RefPtr<quarra::ISceneNode>>& flames(int32_t set);
    void takeFlames();
    void giveBackFlames();
    // Each sound's gain = the power factor × its layer, when the layers changed.
    void applyGains();
    void playSound(int32_t index, const char* label, bool loop, float fadeIn);
    void stopSound(EmitterHandle& handle, float fade);
};
