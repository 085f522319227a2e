#pragma once
// The water vehicle. Its four wheel records are the corners of the hull (the hull points): 0 and
// 1 the front pair, 2 and 3 the back pair, 0 and 2 on the +x side. The horizontal motion is the
// physics body's; height, pitch and roll come from the hull points, which float on the water
// surface with a spring model of their own (Simulate). Around that: a spinning propeller, two
// wake effects, a clipping mesh that keeps the water surface out of the hull, a water loop whose
// gain and pitch follow the speed, and a splash on landing.
//
// Units as the vehicle's: positions in centimetres, the body in metres, speeds in metres per
// second, times of the effects in milliseconds. Game thread only, except that a boat may be
// built and loaded on a worker thread: the shared clipping material is then made by the first
// CreateSceneNode on the context thread.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/video/CMaterial.h"

class DataStream;

class Boat : public Vehicle {
public:
    static constexpr int32_t kTypeId = 6;
    // The value kind that says the boat lies out of the water, still.
    static constexpr int32_t kValueStranded = 168;
    // The water layer of the level's triangles.
    static constexpr int kWaterLayer = 6;
    // Propeller states.
    enum PropellerState : int32_t { kPropellerStopped = 0, kPropellerSpinningUp, kPropellerFull, kPropellerSpinningDown };
    // The clipping mesh is drawn before the water and the hull; the hull after the water.
    static constexpr int32_t kClipMeshLayer = 145;
    static constexpr int32_t kHullLayer = 200;

    explicit Boat(bool deleteOnUnload);
    ~Boat() override;

    static LevelObject* Create(int32_t deleteOnUnload);
    // The vehicle record, the boat's trailer, LoadBoatRecord and PostLoad.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override;
    quarra::ISceneNode* CreateSceneNode(int32_t slot, void* out, int32_t b) override;
    void ReleaseSceneNode() override;
    int32_t GetValue(int32_t kind) const override;
    void PostLoad() override;
    bool IsInWorld() const override;
    quarra::ISceneNode* GetBodyMeshNode() const override { return m_rootNode; }
    void Init() override;
    void FindPartNodes() override;
    void StartEngine() override;
    void StopEngine() override;
    // Keeps the frame time for the effects, then the vehicle's frame.
    void Update(float dt) override;
    // The landing splash and the engine revs with the frame time (ms).
    void PlayContactSounds() override { PlayContactSounds(m_frameMs); }
    void PlayContactSounds(float stepMs);
    // The propeller with the frame time (ms).
    void UpdateKindEffects() override { UpdateKindEffects(m_frameMs); }
    void UpdateKindEffects(float stepMs);
    void PostPhysicsUpdate() override;
    void SyncTransform() override;
    void ComputeWheelBase() override;
    void ResetBodyPosition() override;
    bool HasWheels() const override { return false; }
    void HandleDestruction(float stepMs) override;
    const char* GetExplodeAnimFile() const override;
    void Simulate(float dt) override;
    void AttachShadow() override { AttachShadow(true); }
    void AttachShadow(bool attach);
    void ApplyImpulseAt(const quarra::vector3d& impulse, float speedKmh) override;
    bool CanEnterByDoor(int32_t, Character*, int32_t*, bool) override { return true; }
    bool CanEnter(Character*) override { return true; }
    // Slot 116: the vehicle's Load, then the trailer's afloat flag and value.
    virtual void LoadBoatRecord(const VehicleSpawnRecord& record);

    // The water loop's gain and pitch at a speed (m/s), while it plays.
    static float WaterLoopGain(float speed);
    static float WaterLoopPitch(float speed);
    // Plays, tunes or stops the water loop.
    void UpdateWaterLoop();
    // The shared clipping material, made on the context thread when it is missing (null when
    // the scene file or the driver is missing).
    static quarra::CMaterial* ClippingMaterial();
    // Drops the shared material (with the level's vehicle pools).
    static void ReleaseClippingMaterial();
    // Whether the ground triangle of the body lies in the water layer.
    bool OnWaterTriangle() const;
    // Whether the class shows a police light bar.
    bool HasPoliceLights() const;

    // --- fields -------------------------------------------------------------------------------
    quarra::ISceneNode* m_bodyNode = nullptr;
    quarra::ISceneNode* m_waterClipMesh = nullptr;
    quarra::ISceneNode* m_propellerNode = nullptr;
    quarra::ISceneNode* m_wakeDummy0 = nullptr;
    quarra::ISceneNode* m_wakeDummy1 = nullptr;
    quarra::RefPtr<quarra::ISceneNode> m_wakeEffect0, m_wakeEffect1;
    int32_t m_wakePoolIndex = -1;
    uint8_t m_alwaysAfloat = 0;
    float m_stepDt = 0.0f;
    float m_propellerMaxRate = 0.03f;
    int32_t m_propellerState = kPropellerStopped;
    float m_propellerRate = 0.0f;
    EmitterHandle m_waterLoopSound;
    int32_t m_lightPoolIndex = -1;
    float m_recordValue = 0.0f;
    // The wakes' emitter rates (particles per second) and the bounds the effect file gives
    // them; the particle system reads the rate from its "BirthRate".
    float m_wakeRate[2] = {0.0f, 0.0f};
    float m_wakeMinRate = 0.0f, m_wakeMaxRate = 0.0f;
    // The last frame time (ms) the vehicle's frame ran with.
    float m_frameMs = 0.0f;
    // Whether Init ran (the body may be made).
    bool m_initialised = false;
    // Whether the clipping mesh draws with the shared material (not before a context thread
    // set it up).
    bool m_clipMaterialSet = false;

private:
    // The wake instance of a dummy, taken from its pool, hidden, under the dummy.
    void TakeWake(quarra::RefPtr<quarra::ISceneNode>& effect, quarra::ISceneNode* dummy);
    void GiveBackWakes();
    // The clipping mesh takes the shared material; the layers 145 and 200.
    void SetUpClipping();
    // The wake's emitter rate (nothing without a particle system).
    void SetWakeRate(int32_t index, float rate);
    // Gives every hull point its world position from the node's transform.
    void RefreshHullPoints();
};

// The object as a boat, or null.
Boat* AsBoat(LevelObject* object);
