/*
 * Builds an airplane from its spawn record, ties it to its scene node and body, and runs its
 * engine, look and sounds. LoadAirplaneRecord fills the limits, and CreateSceneNode leads to
 * TakeParts, which finds the named nodes and, on an active airplane, makes the body. StartEngine
 * and StopEngine only choose a rotor state; UpdateEngine then moves m_rotorSpin between empty and
 * full, and that one value drives the propeller, the body's technique and the alphas.
 * PostPhysicsUpdate closes the frame: it takes the body's velocity and heading back and clears the
 * inputs, so it has to run after Simulate and SyncTransform have read them.
 */
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"
#include "Game/Varkon/Vehicle/EngineSoundController.h"
#include "Game/Varkon/Vehicle/WingedBody.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "IO/DataStream/DataStream.h"

#include "physics/Body.h"

#include "kzf/console/Console.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using quarra::vector3d;

bool Airplane::s_tutorialShown = false;

namespace {

// Nothing reads this object. Its constructor, run during static initialisation, enters the type
// id, name and both makers in the registry.
const ObjectTypeAutoReg g_register(Airplane::kTypeId, "Airplane", Airplane::Create, Airplane::CreateFromStream);

constexpr int kWaterLayer = 6;
// The jet's loops stop and start with a short fade.
constexpr float kJetLoopFade = 0.2f;

// The pointer returned holds no reference, so it is good only while the scene tree keeps the node.
quarra::ISceneNode* find(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The order matters: the flight step takes points 0 and 1 as the front axle, 2 and 3 as the back,
// and 0 and 2 as the left side.
const char* const kWheelNodes[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                                    "wheel_back_right-node"};

// A fresh pooled node: the vehicle's cache, and the collision mesh hidden.
void FillParts(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
    // The qualified call skips virtual dispatch. A plain GetNodeCallback() would give back
    // FillParts itself and recurse without end.
    if (owner)
        if (NodeCallback base = static_cast<Vehicle*>(owner)->Vehicle::GetNodeCallback()) base(node, owner);
    if (quarra::ISceneNode* collision = find(node, "collision-mesh")) collision->setVisible(false);
}

// Every material of that name under the node.
template <class F>
void forMaterials(quarra::ISceneNode* node, const char* name, F&& apply) {
    if (!node) return;
    for (uint32_t i = 0; i < node->getMaterialCount(); ++i) {
        quarra::RefPtr<quarra::CMaterial> m = node->getMaterial(i);
        if (m && !std::strcmp(m->getName(), name)) apply(m.get());
    }
    // The functor is handed on as an lvalue, not forwarded, because it is used again for every
    // further child.
    for (quarra::ISceneNode* child : node->getChildren()) forMaterials(child, name, apply);
}

// Radians per millisecond: 0.03 is 30 rad/s, a little under five turns a second. Simulate divides
// the spin by the same 0.03, written out there, to scale the pilot's inputs, so both have to
// change together.
constexpr float kSpinFull = 0.03f;
// What float sums of the spin's frame steps may miss full or empty by.
constexpr float kSpinRounding = 1e-6f;
// The car shader keeps its passes twice: the window passes first, the plain ones six later.
constexpr uint8_t kWindowPassSets = 6;
// A renderer without the named technique answers with this id, and one without the named parameter
// with the next; such materials are left as they are.
constexpr uint8_t kNoTechnique = 255;
constexpr uint16_t kNoParameter = 0xFFFF;

// Starts a loop (unpositioned, no fade-in) when it neither plays nor is paused.
void keepLooping(SoundManager* sound, EmitterHandle* h, const char* label, float fadeIn = 0.0f) {
    if (!sound->isEmitterPlaying(*h) && !sound->isEmitterPaused(*h)) sound->playEx(h, label, nullptr, true, fadeIn);
}

} // namespace

// --- construction and loading -------------------------------------------------------------------

Airplane::Airplane(bool deleteOnUnload) : Vehicle(deleteOnUnload) {}

// The loops repeat until something stops them, so they are cut here without a fade, before the
// handles that name them go.
Airplane::~Airplane() {
    SoundManager* sound = SoundManager::GetInstance();
    for (int i = 0; i < 7; ++i) {
        sound->stopEmitter(*emitters(i), 0.0f);
        sound->resetEmitter(*emitters(i));
    }
}

// The index runs from 0 to 6 and is not checked. The destructor, stopAllSounds and StopEffects all
// loop to seven, so a new emitter needs a place in this array and a higher bound in those three
// loops.
EmitterHandle* Airplane::emitters(int i) {
    EmitterHandle* all[7] = {&m_jetUpSound, &m_rideSound, &m_idleSound, &m_jetLoop1,
                             &m_jetLoop2,   &m_jetLoop3,  &m_waterSound};
    return all[i];
}

void Airplane::stopAllSounds(float fade) {
    SoundManager* sound = SoundManager::GetInstance();
    for (int i = 0; i < 7; ++i) sound->stopEmitter(*emitters(i), fade);
}

LevelObject* Airplane::Create(int32_t arg) {
    return new Airplane(arg != 0);
}

LevelObject* Airplane::CreateFromStream(DataStream& stream, int32_t arg) {
    return CreateVehicleFromStream<Airplane>(stream, arg, "Airplane", &Airplane::LoadAirplaneRecord);
}

Airplane* Airplane::FromObject(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &kAirplaneTypeRecord) ? static_cast<Airplane*>(object)
                                                                             : nullptr;
}

const RttiRecord* Airplane::GetTypeRecord() const {
    return &kAirplaneTypeRecord;
}

void Airplane::LoadAirplaneRecord(const VehicleSpawnRecord& record) {
    Vehicle::Load(record);
    m_singleFrontWheel = record.SingleFrontWheel();
    // Four points even for a model with a single front wheel: Simulate leaves before its forces
    // and SyncTransform does nothing with fewer.
    SetWheelCount(4);
    m_stallSpeed = airplane::StallSpeedFromKmh(record.airplane.stallSpeedKmh);
    m_maxBank = float(record.airplane.maxBankDeg) * airplane::kDegToRad;
    m_maxPitch = float(record.airplane.maxPitchDeg) * airplane::kDegToRad;
    m_seaplane = record.airplane.seaplane;
    m_impactSoundName = record.airplane.impactSound;
    m_impactSoundNameAlt = record.airplane.impactSoundAlt;
}

void Airplane::PostLoad() {
    Vehicle::PostLoad();
    if (HasSceneNode()) SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kPoolSlot);
}

// --- scene node and body ------------------------------------------------------------------------

NodeCallback Airplane::GetNodeCallback() const {
    return &FillParts;
}

quarra::ISceneNode* Airplane::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    // A second call hands back the node already held, so a repeat neither takes another from the
    // pool nor looks up the parts again.
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    Vehicle::CreateSceneNode(slot ? slot : kPoolSlot, out, b);
    if (!sceneNode) return nullptr;
    TakeParts();
    return sceneNode.get();
}

void Airplane::TakeParts() {
    // New materials have not had the engine's alphas yet, so the next UpdateEngine outside a fade
    // has to write them even if the spin did not change.
    m_alphaWritten = false;
    quarra::ISceneNode* node = sceneNode.get();
    if (!node) return;
    quarra::ISceneNode* collision = find(node, "collision-mesh");
    if (collision) collision->setVisible(false);
    for (int i = 0; i < 4 && i < m_wheelCount; ++i) {
        // One front wheel node stands for both front wheel points of a single-front-wheel model.
        const int source = (m_singleFrontWheel && i == 1) ? 0 : i;
        // A name the model lacks leaves null here, so the users of m_node test it first.
        m_wheels[i].m_node = find(node, kWheelNodes[source]);
    }
    m_interiorNode = find(node, "interior-node");
    m_bodyMeshNode = find(node, "car_body-mesh-morpher-skin");
    m_propellerNode = find(node, "Helis_00-node");
    if (m_wheelCount > 0 && m_wheels[0].m_node) {
        const quarra::box3d& box = m_wheels[0].m_node->getBoundingBox();
        // Half the front wheel's height, cut to a whole number: a box from -35.5 to 35.5 gives 35.
        // An inverted box gives 0 instead of a negative value, which could not be converted to
        // unsigned.
        m_wheelRadius = uint32_t(std::max(0.0f, (box.MaxEdge.Y - box.MinEdge.Y) * 0.5f));
    }
    // m_collisionNode is set only when the mesh was really built; PostPhysicsUpdate takes it as
    // the sign that there is a mesh to move.
    if (quarra::ISceneNode* mesh = collision ? MeshNodeOf(collision) : nullptr; mesh && m_collisionMesh.BuildFromNode(mesh))
        m_collisionNode = mesh;
    // This comes last because CreateBody goes on to ComputeWheelBase, which reads the wheel nodes
    // found above.
    if (IsActive()) CreateBody();
}

void Airplane::FindPartNodes() {
    TakeParts();
}

void Airplane::CreateBody() {
    // TakeParts may run again for a body that exists already; that body and its wheel base are
    // kept.
    if (m_body) return;
    CreateWingedBody(*this);
    ComputeWheelBase();
}

void Airplane::ComputeWheelBase() {
    if (m_wheelCount < 2 || !m_wheels[1].m_node) return;
    vector3d sum;
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        VehicleWheel& w = m_wheels[i];
        if (w.m_node) w.m_localPos = w.m_node->getPosition();
        // The points are flattened to the node's own zero height. With both front points at (0,
        // -300) and the back ones at (-100, 100) and (100, 100), the centre is (0, -100).
        // SyncTransform subtracts the height of this centre, once rotated, from the points' mean
        // height to place the node.
        w.m_localPos.Z = 0.0f;
        sum += w.m_localPos;
    }
    m_wheelCentre = sum / float(m_wheelCount);
    m_wheelCentre.Z = 0.0f;
}

// --- small overrides ----------------------------------------------------------------------------

bool Airplane::IsInWorld() const {
    if (!LevelObject::IsInWorld() || m_destroyed || m_crushState != 0) return false;
    // In Simulate only the jet can set m_inWater, when it is deep under the surface or airborne
    // below it, so a sunk jet drops out of the world once it has slowed down.
    return !m_inWater || m_speed > 0.5f;
}

void Airplane::Init() {
    Vehicle::Init();
    // This holds only until a full Simulate step, which sets the flag again while the speed is
    // below the stall speed.
    m_stalled = false;
}

void Airplane::Reset() {
    if (!IsActive()) return;
    Vehicle::Reset();
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_verticalSpeed = 0.0f;
}

void Airplane::UpdateIdle(float) {
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (m_wheels[i].m_verticalSpeed != 0.0f) return;
    // Simulate sets m_coasting when there is no pilot or no health left. Reset then also clears
    // the wheel points' vertical speeds.
    if ((m_freeTumble & 1) == 0 && m_speed <= 0.05f && m_coasting) Reset();
}

void Airplane::SetFade(bool on, float alpha) {
    Vehicle::SetFade(on, alpha);
    // The vehicle's fade has written over the alphas. Without this, a parked airplane whose spin
    // stays at 0 would look unchanged to UpdateEngine and keep the fade's values.
    m_alphaWritten = false;
    setBodyTechnique(m_rotorSpin > 0.0f);
}

const std::string& Airplane::GetImpactSound(float, int32_t kind, LevelObject*) const {
    return kind == 10 || kind == 13 ? m_impactSoundNameAlt : m_impactSoundName;
}

void Airplane::ApplyImpulseAt(const vector3d& impulse, float) {
    // The caller's factor cancels in the projection, as for the helicopter.
    const vector3d forward = GetNegYAxis();
    const float p = impulse.X * forward.X + impulse.Y * forward.Y + impulse.Z * forward.Z;
    // At most one of the two is above zero, by the sign of p: -20 gives the front points 300 and
    // the back none, while 60 gives the back 900, held to 700.
    const float front = std::clamp(p * -15.0f, 0.0f, 700.0f);
    const float back = std::clamp(p * 15.0f, 0.0f, 700.0f);
    for (int32_t i = 0; i < m_wheelCount && i < 4; ++i) {
        m_wheels[i].m_verticalSpeed += i < 2 ? front : back;
        // Simulate sets the contact again once the point is within 5 cm of its ground.
        m_wheels[i].m_contact = false;
    }
}

void Airplane::StopEffects(bool all) {
    Vehicle::StopEffects(all);
    SoundManager* sound = SoundManager::GetInstance();
    for (int i = 0; i < 7; ++i) {
        sound->stopEmitter(*emitters(i), kStopFade);
        sound->resetEmitter(*emitters(i));
    }
}

// --- engine -------------------------------------------------------------------------------------

void Airplane::StartEngine() {
    // The spin goes on from where it is: an engine restarted halfway through spinning down needs
    // one second, not two.
    m_rotorState = kRotorSpinningUp;
    // The tutorial is for the player flying: once per run, never over a cinematic.
    if (!s_tutorialShown && (StoryManager::GetInstance()->tutorialsEnabled & 1u) &&
        !ScriptManager::GetInstance()->IsCinematicPlaying() && IsPlayer(getOccupant(0))) {
        s_tutorialShown = true;
        NativeMenuMgr::GetInstance()->ShowTutorial(kTutorialTitle, kTutorialText, 0);
    }
    Vehicle::StartEngine();
}

void Airplane::StopEngine() {
    // PostPhysicsUpdate does not clear the pitch input, so a held stick would otherwise outlast
    // the engine.
    m_tiltInput[0] = m_tiltInput[1] = 0.0f;
    stopAllSounds(kStopFade);
    m_rotorState = kRotorSpinningDown;
    Vehicle::StopEngine();
}

void Airplane::Update(float dt) {
    // Stored before the base update, so that whatever runs inside it reads this frame's time and
    // not the last one's.
    m_frameMs = dt;
    Vehicle::Update(dt);
}

void Airplane::setBodyTechnique(bool fade) {
    const uint8_t shift = GetWindowSetting() ? 0 : kWindowPassSets;
    const char* name = fade ? "BodyFade" : "Body";
    forMaterials(sceneNode.get(), "car_texture_alpha", [&](quarra::CMaterial* m) {
        quarra::CMaterialRenderer* renderer = m->getRenderer();
        if (!renderer) return;
        const uint8_t technique = renderer->getTechniqueID(name);
        if (technique == kNoTechnique) return;
        // Added in 32 bits so that a high id cannot wrap round to a low, valid one: 252 + 6 stays
        // 258 and fails the count test. The material then keeps its technique.
        const uint32_t shifted = technique + shift;
        if (shifted < renderer->getTechniqueCount()) m->setTechnique(uint8_t(shifted));
    });
}

void Airplane::setAlpha(const char* material, float alpha) {
    forMaterials(sceneNode.get(), material, [&](quarra::CMaterial* m) {
        quarra::CMaterialRenderer* renderer = m->getRenderer();
        const uint16_t parameter = renderer ? renderer->getParameterID("Object_Alpha") : kNoParameter;
        if (parameter != kNoParameter) m->setParameterFloat(parameter, 0, alpha);
    });
}

void Airplane::UpdateEngine(float dtMs) {
    SoundManager* sound = SoundManager::GetInstance();
    // Half of full per second: a 20 ms frame adds 0.0003, so 100 frames fill the 0.03.
    const float step = kSpinFull * dtMs / 1000.0f * 0.5f;
    if (m_rotorState == kRotorSpinningUp) {
        // Only a start from rest needs the switch. A restart during spin-down still has the fading
        // technique, and during a vehicle fade SetFade chooses it from the spin.
        if (m_rotorSpin == 0.0f && !m_fadeOn) setBodyTechnique(true);
        m_rotorSpin = std::min(m_rotorSpin + step, kSpinFull);
        // With seat 0 empty, or while kinematic, the spin stays full but the state stays
        // SpinningUp until both conditions are met.
        if (m_rotorSpin >= kSpinFull - kSpinRounding && getOccupant(0) && !m_kinematic) {
            m_rotorSpin = kSpinFull;
            m_rotorState = kRotorRunning;
        }
    } else if (m_rotorState == kRotorSpinningDown) {
        m_rotorSpin -= step;
        if (m_rotorSpin <= kSpinRounding) {
            // StopEngine has already faded these, but UpdateEngineSound does not look at the rotor
            // state and may have started them again since.
            sound->stopEmitter(m_rideSound, kStopFade);
            sound->stopEmitter(m_idleSound, kStopFade);
            m_rotorSpin = 0.0f;
            m_rotorState = kRotorOff;
            setBodyTechnique(false);
        }
    }
    if (!m_fadeOn) {
        // The two always sum to one: at a spin of 0.015 the solid body and the blurred look are
        // each at 0.5.
        const float body = 1.0f - m_rotorSpin / kSpinFull, shadow = m_rotorSpin / kSpinFull;
        const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        if (!m_alphaWritten || m_alphaNode != sceneNode.get() || !same(body, m_writtenAlpha[0]) ||
            !same(shadow, m_writtenAlpha[1])) {
            setAlpha("car_texture_alpha", body);
            setAlpha("shadows_alpha", shadow);
            ShowSpinLook(m_propellerNode, shadow > 0.0f);
            m_alphaNode = sceneNode.get();
            m_writtenAlpha[0] = body;
            m_writtenAlpha[1] = shadow;
            m_alphaWritten = true;
        }
    }
    // The jet also skips the front wheels' steering below.
    if (IsJet()) return;
    // A propeller that does not turn keeps its rotation as it is (see the car's wheels).
    if (m_propellerNode && m_rotorSpin * dtMs != 0.0f) {
        quarra::matrix4 m;
        m_propellerNode->getRotation().getMatrix(m);
        const vector3d degrees = m.getRotationDegrees();
        quarra::quaternion q;
        q.fromEulerRadians(degrees.X * airplane::kDegToRad, degrees.Y * airplane::kDegToRad + m_rotorSpin * dtMs,
                           degrees.Z * airplane::kDegToRad);
        q.normalize();
        m_propellerNode->setRotation(q);
    }
    // With a single front wheel both entries name the same node, which simply gets the same
    // rotation twice.
    for (int32_t i = 0; i < 2 && i < m_wheelCount; ++i)
        if (quarra::ISceneNode* wheel = m_wheels[i].m_node) {
            quarra::quaternion q;
            q.fromEulerRadians(0.0f, 0.0f, m_steerAngle);
            vehiclenode::SetRotation(wheel, q);
        }
}

void Airplane::UpdateEngineSound() {
    if (!m_engineSoundController || !m_engineSoundInput) return;
    // The vehicle's update clears the starting flag the jet's loops wait for.
    const bool starting = m_engineStarting;
    Vehicle::UpdateEngineSound();
    const float r = float(m_engineSoundInput->m_rpm);
    SoundManager* sound = SoundManager::GetInstance();
    if (!IsJet()) {
        const airplane::PropellerSound s = airplane::PropellerSoundAt(r);
        if (s.ride) {
            keepLooping(sound, &m_rideSound, "plane_ride");
            sound->setEmitterPitch(m_rideSound, s.ridePitch);
            sound->setEmitterGain(m_rideSound, s.rideGain);
        } else {
            sound->stopEmitter(m_rideSound, 0.0f);
        }
        keepLooping(sound, &m_idleSound, "plane_idle");
        sound->setEmitterPitch(m_idleSound, s.idlePitch);
        sound->setEmitterGain(m_idleSound, s.idleGain);
        return;
    }
    const airplane::JetSound s = airplane::JetSoundAt(r);
    EmitterHandle* loops[3] = {&m_jetLoop1, &m_jetLoop2, &m_jetLoop3};
    const char* labels[3] = {"jet_loop_1", "jet_loop_2", "jet_loop_3"};
    for (int i = 0; i < 3; ++i) {
        // A silent loop is stopped rather than played at zero gain. This comes before the starting
        // test, so loops can still end while the engine starts.
        if (s.loops[i] <= 0.0f) {
            sound->stopEmitter(*loops[i], kJetLoopFade);
            continue;
        }
        if (starting) continue;
        if (!sound->isEmitterPlaying(*loops[i])) sound->playEx(loops[i], labels[i], nullptr, true, kJetLoopFade);
        sound->setEmitterGain(*loops[i], s.loops[i] * s.level);
    }
    // Take-off: the nose wheels leave the ground while a back wheel still rolls.
    if (m_wheelCount >= 4 && m_motionState == 1 && (m_driveFlags & 1u) && !m_wheels[0].m_contact &&
        !m_wheels[1].m_contact && (m_wheels[2].m_contact || m_wheels[3].m_contact) && m_jetUpEnabled &&
        !sound->isEmitterPlaying(m_jetUpSound))
        sound->playEx(&m_jetUpSound, "jet_up", nullptr, false, 0.0f);
}

void Airplane::UpdateWaterSound() {
    SoundManager* sound = SoundManager::GetInstance();
    const PhysicAttributes* attrs = physicAttributes;
    // The cheap tests first: only the player's seaplane below sea level asks for the layer.
    const auto onWater = [&] {
        return attrs && attrs->partCount > 0 && attrs->parts[0].triangle != kNoTriangle &&
               PhysicMgr::GetInstance().IsTriangleInLayer(attrs->parts[0].triangle, kWaterLayer);
    };
    const airplane::WaterTaxiSound s = m_seaplane ? airplane::WaterTaxiSoundAt(m_speed) : airplane::WaterTaxiSound{};
    if (!m_seaplane || !IsPlayer(getOccupant(0)) || GetPosition().Z >= 0.0f || !onWater() || !s.play) {
        // A loop never started names nothing to stop: no lock and no lookup every step.
        if (!m_waterSound.IsEmpty()) sound->stopEmitter(m_waterSound, 0.0f);
        return;
    }
    keepLooping(sound, &m_waterSound, "boat_water_loop");
    sound->setEmitterGain(m_waterSound, s.gain * sound->getInterfaceGroupGain());
    sound->setEmitterPitch(m_waterSound, s.pitch);
}

void Airplane::PostPhysicsUpdate() {
    if (!IsActive()) return;
    m_driveFlags &= ~0xFu;
    // The old velocity has to be saved before the body's is read. The body is two-dimensional, so
    // Z keeps its value.
    m_prevVelocity = m_velocity;
    if (m_body) {
        m_velocity.X = m_body->linearVelocity.x;
        m_velocity.Y = m_body->linearVelocity.y;
        // SyncTransform made the heading from the body's angle after the same world step:
        // its sine and cosine again only when something turned the body since.
        const float angle = m_body->GetAngle();
        // The signs are compared too because -0.0 equals 0.0. The first NaN equals nothing, so the
        // heading is then made in full.
        if (angle == m_syncedHeading && std::signbit(angle) == std::signbit(m_syncedHeading))
            m_bodyYawDeg = angle / airplane::kDegToRad;
        else
            updateHeading(angle / airplane::kDegToRad, angle);
    }
    // The shadow lies on the ground under the airplane, along its normal.
    if (m_shadowProjector) {
        const vector3d p = GetPosition();
        vehiclenode::SetPosition(m_shadowProjector, vector3d(p.X, p.Y, m_baseHeight + 3.0f));
        vector3d n(0.0f, 0.0f, 1.0f);
        if (physicAttributes && physicAttributes->partCount > 0) n = physicAttributes->parts[0].normal;
        quarra::quaternion onGround;
        // For a normal straight down the formula below gives all zeros, which cannot be
        // normalised, so a half turn about x is used. Otherwise a normal of (0, 0.6, 0.8) gives
        // (-0.6, 0, 0, 1.8), a tilt of about 36.9 degrees once normalised.
        if (n.Z <= -1.0f) {
            onGround = quarra::quaternion(1.0f, 0.0f, 0.0f, 0.0f);
        } else {
            // The rotation from (0, 0, 1) to n: axis (0, 0, 1) x n, half the angle.
            onGround = quarra::quaternion(-n.Y, n.X, 0.0f, 1.0f + n.Z);
            onGround.normalize();
        }
        quarra::quaternion yaw;
        yaw.fromEulerRadians(0.0f, 0.0f, m_bodyYawDeg * airplane::kDegToRad);
        vehiclenode::SetRotation(m_shadowProjector, onGround * yaw);
    }
    UpdateWaterSound();
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_groundHeight = 0.0f;
    if (m_collisionNode && sceneNode) m_collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
    // Cleared at the very end: Simulate steers with the turn input and SyncTransform banks by it,
    // so an earlier reset would level the wings.
    m_steerAmount = 0.0f;
    m_accelerate = 0.0f;
    m_brakeForce = 0.0f;
}
