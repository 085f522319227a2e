#pragma once
// The fixed-wing vehicle (object kind 8, "Airplane"): propeller planes, seaplanes and the jet
// (metatype 286). It rolls on four wheel points, takes off above its stall speed and flies with
// its own pitch and bank; its body is the winged body it shares with the winged helicopter.
//
// The engine runs through Off, SpinningUp, Running and SpinningDown as the helicopter's rotor.
// Propeller models sound "plane_ride" and "plane_idle" by revs, the jet three cross-faded loops
// and "jet_up" at take-off; a seaplane taxiing on water sounds "boat_water_loop".
//
// Units: scene positions in centimetres, the body in metres, angles in radians, speeds in m/s,
// frame times in milliseconds. Game thread only.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/core/EulerHalfAngles.h"

#include <limits>
#include <string>

class DataStream;

class Airplane : public Vehicle {
public:
    static constexpr int32_t kTypeId = 8;
    // The scene-node pool slot taken when none is given.
    static constexpr int32_t kPoolSlot = 32;
    static constexpr int32_t kJetMetaType = 286;
    // Text ids of the in-game tutorial shown the first time the player starts an airplane.
    static constexpr int32_t kTutorialTitle = 12558;
    static constexpr int32_t kTutorialText = 12559;
    // The fade (seconds) every airplane sound stops with when the engine stops.
    static constexpr float kStopFade = 4.0f;

    enum RotorState : int32_t { kRotorOff = 0, kRotorSpinningUp = 1, kRotorRunning = 2, kRotorSpinningDown = 3 };

    explicit Airplane(bool deleteOnUnload);
    ~Airplane() override;

    // The type registry's makers: a new airplane, and one read from a spawn record (the vehicle
    // record and its tail), loaded and post-loaded. Null when the stream does not hold a whole
    // record.
    static LevelObject* Create(int32_t arg);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t arg);
    // The object as an airplane (by its class record), else null.
    static Airplane* FromObject(LevelObject* object);

    // Whether the tutorial was shown in this run (tests clear it).
    static bool s_tutorialShown;

    const RttiRecord* GetTypeRecord() const override;
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    NodeCallback GetNodeCallback() const override;
    void PostLoad() override;
    // In water only while it still moves faster than 0.5 m/s.
    bool IsInWorld() const override;
    void Reset() override;
    // Comes to rest only with every wheel point still and no tumble.
    void UpdateIdle(float dt) override;
    // The vehicle's fade, then the body's see-through technique while the engine turns.
    void SetFade(bool on, float alpha) override;
    void Init() override;
    void UpdateEngineSound() override;
    void FindPartNodes() override;
    void StartEngine() override;
    void StopEngine() override;
    using Vehicle::Update;
    // Keeps the frame time for the engine's frame, then the vehicle's update.
    void Update(float dt) override;
    // The engine's spin-up and spin-down and its look with the last update's frame time.
    void UpdateKindEffects() override { UpdateEngine(m_frameMs); }
    // The velocity history and heading, the shadow, the water-taxi sound; the turn, accelerate
    // and brake inputs last one frame, the pitch input stays.
    void PostPhysicsUpdate() override;
    void CreateBody() override;
    void ComputeWheelBase() override;
    bool HasWheels() const override { return false; }
    void StopEffects(bool all) override;
    const char* GetExplodeAnimFile() const override { return "./anim_heli_explode.bdae"; }
    void Simulate(float dt) override;
    // The node over the body with its pitch and bank: on the ground the plane through the wheel
    // points, in flight the pitch input (the nose dropping while stalled) and the bank of the turn.
    void SyncTransform() override;
    const std::string& GetImpactSound(float speedKmh, int32_t kind, LevelObject* other) const override;
    // The kick of a collision lifts the front or the back wheel points.
    void ApplyImpulseAt(const quarra::vector3d& impulse, float factor) override;
    // Slot 116: the vehicle record, then the tail.
    virtual void LoadAirplaneRecord(const VehicleSpawnRecord& record);

    // The flight control's stick does not steer airplanes: they take the turn, pitch,
    // accelerate and brake inputs.
    void SetFlightInput(float, float) {}
    // The engine state machine's frame (dtMs milliseconds): the spin (full after 2 s), the body
    // techniques and see-through look, the propeller's turn and the front wheels' steering.
    void UpdateEngine(float dtMs);
    // The seaplane's water-taxi loop (after the physics step).
    void UpdateWaterSound();
    // The cached parts of the scene node into the fields; the body made when active.
    void TakeParts();
    bool IsJet() const { return metaTypeIndex == kJetMetaType; }

    float m_stepTime = 0.0f;
    float m_stallSpeed = 0.0f;
    float m_maxBank = 0.0f;
    float m_maxPitch = 0.0f;
    int32_t m_rotorState = kRotorOff;
    float m_rotorSpin = 0.0f;
    EmitterHandle m_jetUpSound;
    EmitterHandle m_rideSound;
    EmitterHandle m_idleSound;
    EmitterHandle m_jetLoop1;
    EmitterHandle m_jetLoop2;
    EmitterHandle m_jetLoop3;
    EmitterHandle m_waterSound;
    bool m_jetUpEnabled = true;
    quarra::ISceneNode* m_propellerNode = nullptr;
    bool m_stalled = false;
    bool m_seaplane = false;
    bool m_singleFrontWheel = false;
    std::string m_impactSoundName;
    std::string m_impactSoundNameAlt;
    // The frame time (ms) of the running update, which the engine's frame reads.
    float m_frameMs = 0.0f;
    // The body's and the shadow's alphas the engine's frame last wrote, and the node it wrote
    // them under: a parked airplane would write the same two values every frame, each through a
    // walk of every material of its model by name. They are written again when either changes,
    // on another node, after new parts or a fade (which writes every material's alpha), and
    // when written is false.
    const quarra::ISceneNode* m_alphaNode = nullptr;
    float m_writtenAlpha[2] = {0.0f, 0.0f};
    bool m_alphaWritten = false;
    // The body angle (radians) SyncTransform last made the heading from; NaN before the first.
    float m_syncedHeading = std::numeric_limits<float>::quiet_NaN();
    // The pitch and bank the rotation was last made from, with their half angles' sines and
    // cosines: in steady flight they often stay while the heading turns. NaN before the first.
    float m_rotationTilt[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    quarra::EulerHalfAngles m_rotationHalves = {std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0};

private:
    void setBodyTechnique(bool fade);
    void setAlpha(const char* material, float alpha);
    // The seven emitters, in field order.
    EmitterHandle* emitters(int i);
    void stopAllSounds(float fade);
};
