#pragma once
// The flying vehicle with a main and a tail rotor (object kind 7, "Helicopter"). Its body is the
// vehicle's capsule (the winged model's wing body for metatype 20) with the rotor disc as a
// circle sensor; height is not the physics world's but the four skid points' (wheel records 0
// front left, 1 front right, 2 back left, 3 back right), which the flight step lifts and drops.
//
// The rotor runs through Off, SpinningUp (2 s), Running and SpinningDown with its three sounds;
// a pilot leaving a started helicopter leaves it drifting down on a spiral until it lands. The
// rotor disc strikes what it touches: the helicopter itself is damaged by owner-less geometry
// and by other vehicles whose body the disc cuts through; characters under the sweep are struck
// by the pilot.
//
// Units: scene positions in centimetres, the body in metres, skid heights and vertical speeds in
// centimetres (per second), angles in radians, frame times in milliseconds. Game thread only.
#include "Game/Varkon/Vehicle/Vehicle.h"

class DataStream;
namespace ph {
class Shape;
}

class Helicopter : public Vehicle {
public:
    static constexpr int32_t kTypeId = 7;
    // The scene-node pool slot taken when none is given.
    static constexpr int32_t kPoolSlot = 37;
    // The winged model, whose body is the wing body.
    static constexpr int32_t kWingedMetaType = 20;
    // Text ids of the in-game tutorial shown the first time a helicopter starts.
    static constexpr int32_t kTutorialTitle = 12556;
    static constexpr int32_t kTutorialText = 12557;

    enum RotorState : int32_t { kRotorOff = 0, kRotorSpinningUp = 1, kRotorRunning = 2, kRotorSpinningDown = 3 };

    explicit Helicopter(bool deleteOnUnload);
    ~Helicopter() override;

    // The type registry's makers: a new helicopter, and one read from a spawn record (the
    // vehicle record and its tail of two impact-sound names), loaded and post-loaded. Null when
    // the stream does not hold a whole record.
    static LevelObject* Create(int32_t arg);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t arg);
    // The object as a helicopter (by its class record), else null.
    static Helicopter* FromObject(LevelObject* object);

    // Whether the tutorial was shown in this run (tests clear it).
    static bool s_tutorialShown;

    // --- the level object's and vehicle's slots -----------------------------------------------
    const RttiRecord* GetTypeRecord() const override;
    // The pooled node (slot 37 unless given), its parts taken (TakeParts).
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    // The vehicle's cache, then the helicopter's parts of each fresh pooled node.
    NodeCallback GetNodeCallback() const override;
    // The pool's instances prepared for it (slot 37) when its metatype has a pool.
    void PostLoad() override;
    // In water only while the rotor turns.
    bool IsInWorld() const override;
    using Vehicle::Update;
    // The vehicle's step, then the pilotless drift.
    void Update(float dt) override;
    void Reset() override;
    void Init() override;
    void UpdateEngineSound() override {}
    void FindPartNodes() override;
    void StartEngine() override;
    void StopEngine() override;
    void PlayContactSounds() override {}
    // The rotor's spin-up and spin-down and its look with the last update's frame time.
    void UpdateKindEffects() override { UpdateRotor(m_frameMs); }
    void PostPhysicsUpdate() override;
    void SyncTransform() override;
    // The capsule (the wing body for the winged model), with the rotor disc.
    void CreateBody() override;
    void ComputeWheelBase() override;
    void ResetBodyPosition() override;
    void SetFade(bool on, float alpha) override;
    bool HasWheels() const override { return false; }
    void UpdateDrive(float) override {}
    void UpdateBrake(float) override {}
    void UpdateIdle(float dt) override;
    const char* GetExplodeAnimFile() const override { return "./anim_heli_explode.bdae"; }
    bool IsAtRest() const override;
    // Frozen wreck: turned by 30 degrees.
    void FreezeWheels() override;
    // The flight step (dt in seconds).
    void Simulate(float dt) override;
    const std::string& GetImpactSound(float speedKmh, int32_t kind, LevelObject* other) const override;
    // The kick of a collision lifts the front or the back skids.
    void ApplyImpulseAt(const quarra::vector3d& impulse, float factor) override;
    // Slot 116: the vehicle record, then the tail's two names.
    virtual void LoadHelicopterRecord(const VehicleSpawnRecord& record);

    // --- the helicopter's own -----------------------------------------------------------------
    // The flight control's stick: heading (radians) and power (0..1) for this frame.
    void SetFlightInput(float heading, float power) {
        m_flightHeading = heading;
        m_flightPower = power;
    }
    // The contact listener: the rotor disc touches a fixture that is not a sensor; other is its
    // body's object (null for world geometry), x and y the contact point in metres.
    void OnRotorContact(LevelObject* other, float x, float y, const ph::Shape* otherShape);
    // The rotor state machine's frame (dtMs milliseconds): spin, sounds, techniques, the spin
    // look and the two rotors' turns.
    void UpdateRotor(float dtMs);
    // The cached parts of the scene node into the fields (rotor, tail rotor, skids, interior,
    // body mesh, collision mesh), the spin look cleared; the body made when active.
    void TakeParts();
    // The rotor disc (a circle sensor of the rotor's radius at the rotor's place) on the body;
    // nothing without a body or a rotor node.
    void AddRotorDisc();
    // The spin look's alpha last given to "shadows_alpha" (-1 before any).
    float GetSpinLookAlpha() const { return m_spinLookAlpha; }

    // --- fields -------------------------------------------------------------------------------
    float m_stepTime = 0.0f;
    quarra::ISceneNode* m_rotorNode = nullptr;
    quarra::ISceneNode* m_tailRotorNode = nullptr;
    float m_flightHeading = 0.0f;
    float m_flightPower = 0.0f;
    float m_prevFlightPower = 0.0f;
    int32_t m_rotorState = kRotorOff;
    float m_rotorSpin = 0.0f;
    EmitterHandle m_rotorStartSound;
    EmitterHandle m_rotorStopSound;
    EmitterHandle m_rotorLoopSound;
    float m_rotorSpinFull = 0.03f;
    float m_rotorRadius = 0.0f;
    std::string m_impactSoundName;
    std::string m_impactSoundNameAlt;
    float m_bodyAngle = 0.0f;
    float m_wreckFrozen = 0.0f;
    // The frame time (ms) of the running update, which the rotor's frame reads.
    float m_frameMs = 0.0f;
    // Where the node was at the last placement (the player's flight statistic).
    quarra::vector3d m_prevNodePosition;
    bool m_hasPrevNodePosition = false;

private:
    void setBodyTechnique(bool fade);
    void setSpinLook(float alpha);
    float m_spinLookAlpha = -1.0f;
};
