#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "Core/PerformanceProfile.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/WingedBody.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "IO/DataStream/DataStream.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

#include "kzf/console/Console.h"
#include "quarra/core/Intersection.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;

bool Helicopter::s_tutorialShown = false;

namespace {

const ObjectTypeAutoReg g_register(Helicopter::kTypeId, "Helicopter", Helicopter::Create,
                                   Helicopter::CreateFromStream);

constexpr float kDegToRad = 0.01745329f;
// Strikes: the helicopter's own damage kind and the character's.
constexpr int32_t kStrikeDamageKind = 4;
constexpr int32_t kSweepDamageKind = 11;
// The spin look is full at full spin.
constexpr float kSpinLookFull = 0.03f;
// What float sums of the spin's frame steps may miss full or empty by.
constexpr float kSpinRounding = 1e-6f;
// The car shader keeps its passes twice: the window passes first, the plain ones six later.
constexpr uint8_t kWindowPassSets = 6;
constexpr uint8_t kNoTechnique = 255;
constexpr uint16_t kNoParameter = 0xFFFF;

quarra::ISceneNode* find(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The helicopter's parts of a model's node.
struct HeliParts {
    quarra::ISceneNode* rotor = nullptr;
    quarra::ISceneNode* tailRotor = nullptr;
    quarra::ISceneNode* wheels[4] = {};
    quarra::ISceneNode* interior = nullptr;
    quarra::ISceneNode* body = nullptr;
    quarra::ISceneNode* morpher = nullptr;
    quarra::ISceneNode* collision = nullptr;
    quarra::ISceneNode* rotorMesh = nullptr;
    quarra::ISceneNode* tailRotorMesh = nullptr;
};

const char* const kWheelNodes[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                                    "wheel_back_right-node"};

HeliParts FindParts(quarra::ISceneNode* node) {
    HeliParts p;
    p.rotor = find(node, "Helis_00-node");
    p.tailRotor = find(node, "Helis_01-node");
    for (int i = 0; i < 4; ++i) p.wheels[i] = find(node, kWheelNodes[i]);
    p.interior = find(node, "interior-node");
    p.body = find(node, "car_body-node");
    p.morpher = find(node, "car_body-mesh-morpher-skin");
    p.collision = find(node, "collision-mesh");
    p.rotorMesh = find(node, "Helis_00-mesh");
    p.tailRotorMesh = find(node, "Helis_01-mesh");
    return p;
}

// A fresh pooled node: the vehicle's cache, and the collision mesh hidden. The parts are looked
// up again when a helicopter takes the node (a handful of names in a small tree), so that no
// table outlives the pool's nodes.
void FillParts(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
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
    for (quarra::ISceneNode* child : node->getChildren()) forMaterials(child, name, apply);
}

// The rotor's radius: the largest x of its box (the box its mesh draws, when the rotor node
// holds one).
float rotorRadiusOf(quarra::ISceneNode* rotor) {
    if (!rotor) return 0.0f;
    const quarra::box3d& box = Vehicle::MeshNodeOf(rotor)->getBoundingBox();
    return box.isEmpty() ? 0.0f : std::max(0.0f, box.MaxEdge.X);
}

void playAt(EmitterHandle* out, const char* label, const vector3d& p, bool loop, float fadeIn) {
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager::GetInstance()->playEx(out, label, at, loop, fadeIn);
}

} // namespace

// --- construction and loading -------------------------------------------------------------------

Helicopter::Helicopter(bool deleteOnUnload) : Vehicle(deleteOnUnload) {
    m_useSecondAxis = false;
    SetWheelCount(4);
}

Helicopter::~Helicopter() {
    SoundManager* sound = SoundManager::GetInstance();
    for (EmitterHandle* h : {&m_rotorStartSound, &m_rotorStopSound, &m_rotorLoopSound}) {
        sound->stopEmitter(*h, 0.0f);
        sound->resetEmitter(*h);
    }
}

LevelObject* Helicopter::Create(int32_t arg) {
    return new Helicopter(arg != 0);
}

LevelObject* Helicopter::CreateFromStream(DataStream& stream, int32_t arg) {
    return CreateVehicleFromStream<Helicopter>(stream, arg, "Helicopter", &Helicopter::LoadHelicopterRecord);
}

Helicopter* Helicopter::FromObject(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &kHelicopterTypeRecord) ? static_cast<Helicopter*>(object)
                                                                               : nullptr;
}

const RttiRecord* Helicopter::GetTypeRecord() const {
    return &kHelicopterTypeRecord;
}

void Helicopter::LoadHelicopterRecord(const VehicleSpawnRecord& record) {
    Vehicle::Load(record);
    m_impactSoundName = record.helicopter.impactSound;
    m_impactSoundNameAlt = record.helicopter.impactSoundAlt;
}

void Helicopter::PostLoad() {
    Vehicle::PostLoad();
    if (HasSceneNode()) SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kPoolSlot);
}

// --- scene node and body ------------------------------------------------------------------------

NodeCallback Helicopter::GetNodeCallback() const {
    return &FillParts;
}

quarra::ISceneNode* Helicopter::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    Vehicle::CreateSceneNode(slot ? slot : kPoolSlot, out, b);
    if (!sceneNode) return nullptr;
    TakeParts();
    return sceneNode.get();
}

void Helicopter::TakeParts() {
    quarra::ISceneNode* node = sceneNode.get();
    if (!node) return;
    const HeliParts p = FindParts(node);
    if (p.collision) p.collision->setVisible(false);
    for (int i = 0; i < 4 && i < m_wheelCount; ++i) m_wheels[i].m_node = p.wheels[i];
    m_rotorNode = p.rotor;
    m_tailRotorNode = p.tailRotor;
    m_interiorNode = p.interior;
    m_bodyMeshNode = p.morpher;
    if (p.wheels[0]) {
        const quarra::box3d& box = p.wheels[0]->getBoundingBox();
        m_wheelRadius = uint32_t(std::max(0.0f, (box.MaxEdge.Y - box.MinEdge.Y) * 0.5f));
    }
    m_rotorRadius = rotorRadiusOf(m_rotorNode);
    setSpinLook(0.0f);
    // The mesh the collision node draws; one that draws none leaves the body to the model's box.
    if (quarra::ISceneNode* mesh = p.collision ? MeshNodeOf(p.collision) : nullptr; mesh && m_collisionMesh.BuildFromNode(mesh))
        m_collisionNode = mesh;
    if (IsActive()) CreateBody();
}

void Helicopter::FindPartNodes() {
    TakeParts();
}

void Helicopter::CreateBody() {
    if (m_body) return;
    if (metaTypeIndex == kWingedMetaType)
        CreateWingedBody(*this);
    else
        Vehicle::CreateBody();
    ComputeWheelBase();
    AddRotorDisc();
}

void Helicopter::AddRotorDisc() {
    if (!m_body || !m_rotorNode) return;
    m_rotorRadius = rotorRadiusOf(m_rotorNode);
    ph::phCircleShape disc;
    disc.radius = m_rotorRadius / 100.0f;
    disc.p = ph::Vec2(0.0f, m_rotorNode->getPosition().Y / 100.0f);
    // The disc reaches from the body's base up to the rotor: what stands under the blades
    // touches it, and the strike tells what the sweep meets from the contact up to the rim.
    disc.bottom = 0.0f;
    disc.top = std::max(0.0f, m_rotorNode->getPosition().Z / 100.0f);
    ph::FixtureDef def;
    def.shape = &disc;
    def.isSensor = true;
    def.density = 0.0f;
    def.friction = 0.2f;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    m_body->CreateFixture(&def);
}

void Helicopter::ComputeWheelBase() {
    vector3d sum;
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        VehicleWheel& w = m_wheels[i];
        if (w.m_node) w.m_localPos = w.m_node->getPosition();
        w.m_localPos.Z = 0.0f;
        sum += w.m_localPos;
    }
    m_wheelCentre = m_wheelCount > 0 ? sum / float(m_wheelCount) : vector3d();
    m_wheelCentre.Z = 0.0f;
}

void Helicopter::ResetBodyPosition() {
    if (!IsActive()) return;
    const vector3d p = GetPosition();
    if (m_body) {
        m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
        float yawDeg = 0.0f;
        if (sceneNode) {
            quarra::matrix4 m;
            sceneNode->getRotation().getMatrix(m);
            yawDeg = m.getRotationDegrees().Z;
        }
        m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), yawDeg * kDegToRad);
    }
    computeWheelCentreWorld();
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        VehicleWheel& w = m_wheels[i];
        if (w.m_node) w.m_localPos = w.m_node->getPosition();
        w.m_worldPos.Z = p.Z;
        w.m_verticalSpeed = 0.0f;
    }
    m_settleTimer = 1000.0f;
    ComputeWheelBase();
}

// --- small overrides ----------------------------------------------------------------------------

bool Helicopter::IsInWorld() const {
    if (!LevelObject::IsInWorld() || m_destroyed || m_crushState != 0) return false;
    return !m_inWater || m_rotorState != kRotorOff;
}

void Helicopter::Init() {
    Vehicle::Init();
    m_wreckFrozen = 0.0f;
    m_flightHeading = 0.0f;
    m_flightPower = 0.0f;
}

void Helicopter::Reset() {
    if (!IsActive()) return;
    Vehicle::Reset();
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_verticalSpeed = 0.0f;
    m_startCheck = false;
}

void Helicopter::UpdateIdle(float) {
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (m_wheels[i].m_verticalSpeed != 0.0f) return;
    if ((m_freeTumble & 1) == 0 && m_speed <= 0.05f && m_coasting) Reset();
}

bool Helicopter::IsAtRest() const {
    if (std::fabs(m_velocity.X) <= 1e-6f && std::fabs(m_velocity.Y) <= 1e-6f && std::fabs(m_velocity.Z) <= 1e-6f &&
        !isAirborne())
        return true;
    return Vehicle::IsAtRest();
}

void Helicopter::FreezeWheels() {
    Vehicle::FreezeWheels();
    m_wreckFrozen = 1.0f;
    if (m_body) m_body->SetTransform(m_body->GetPosition(), m_body->GetAngle() - 0.5235988f);
}

const std::string& Helicopter::GetImpactSound(float, int32_t kind, LevelObject*) const {
    return kind == 10 || kind == 13 ? m_impactSoundNameAlt : m_impactSoundName;
}

void Helicopter::ApplyImpulseAt(const vector3d& impulse, float) {
    // The factor the caller scales the impulse by is divided out before the projection and
    // multiplied in after it: it cancels, and is not used (a factor of 0 would divide by 0).
    const vector3d forward = GetNegYAxis();
    const float p = impulse.X * forward.X + impulse.Y * forward.Y + impulse.Z * forward.Z;
    const float front = std::clamp(p * -15.0f, 0.0f, 700.0f);
    const float back = std::clamp(p * 15.0f, 0.0f, 700.0f);
    for (int32_t i = 0; i < m_wheelCount && i < 4; ++i) {
        m_wheels[i].m_verticalSpeed += i < 2 ? front : back;
        m_wheels[i].m_contact = false;
    }
}

// --- rotor --------------------------------------------------------------------------------------

void Helicopter::setBodyTechnique(bool fade) {
    const uint8_t shift = GetWindowSetting() ? 0 : kWindowPassSets;
    const char* name = fade ? "BodyFade" : "Body";
    forMaterials(sceneNode.get(), "car_texture_alpha", [&](quarra::CMaterial* m) {
        quarra::CMaterialRenderer* renderer = m->getRenderer();
        if (!renderer) return;
        const uint8_t technique = renderer->getTechniqueID(name);
        if (technique == kNoTechnique) return;
        const uint32_t shifted = technique + shift;
        if (shifted < renderer->getTechniqueCount()) m->setTechnique(uint8_t(shifted));
    });
}

void Helicopter::setSpinLook(float alpha) {
    m_spinLookAlpha = alpha;
    forMaterials(sceneNode.get(), "shadows_alpha", [&](quarra::CMaterial* m) {
        quarra::CMaterialRenderer* renderer = m->getRenderer();
        const uint16_t parameter = renderer ? renderer->getParameterID("Object_Alpha") : kNoParameter;
        if (parameter != kNoParameter) m->setParameterFloat(parameter, 0, alpha);
    });
    ShowSpinLook(m_rotorNode, alpha > 0.0f);
    ShowSpinLook(m_tailRotorNode, alpha > 0.0f);
}

void Helicopter::SetFade(bool on, float alpha) {
    Vehicle::SetFade(on, alpha);
    setBodyTechnique(m_rotorSpin > 0.0f);
}

void Helicopter::StartEngine() {
    SoundManager* sound = SoundManager::GetInstance();
    m_rotorState = kRotorSpinningUp;
    if (sound->isEmitterPlaying(m_rotorStopSound)) {
        sound->stopEmitter(m_rotorStopSound, 0.5f);
        sound->playEx(&m_rotorStartSound, "helicopter_start", nullptr, false, 0.5f);
    } else if (!sound->isEmitterPlaying(m_rotorStartSound)) {
        sound->playEx(&m_rotorStartSound, "helicopter_start", nullptr, false, 0.0f);
    }
    if (!s_tutorialShown && (StoryManager::GetInstance()->tutorialsEnabled & 1u) &&
        !ScriptManager::GetInstance()->IsCinematicPlaying()) {
        s_tutorialShown = true;
        NativeMenuMgr::GetInstance()->ShowTutorial(kTutorialTitle, kTutorialText, 0);
    }
    Vehicle::StartEngine();
}

void Helicopter::StopEngine() {
    SoundManager* sound = SoundManager::GetInstance();
    // Reset ends the pilotless flight of a helicopter at rest; the stop itself decides here
    // whether the rotor keeps running, so the flag is read across the reset.
    const bool startCheck = m_startCheck;
    Reset();
    m_startCheck = startCheck;
    Vehicle::StopEngine();
    const vector3d p = GetPosition();
    if (m_startCheck) {
        if (sound->isEmitterPlaying(m_rotorLoopSound)) {
            const float at[3] = {p.X, p.Y, p.Z};
            sound->setEmitterPosition(m_rotorLoopSound, at);
        } else {
            playAt(&m_rotorLoopSound, "helicopter_loop", p, true, 0.0f);
        }
        return;
    }
    m_tiltInput[0] = m_tiltInput[1] = 0.0f;
    sound->stopEmitter(m_rotorLoopSound, 0.0f);
    if (m_rotorState == kRotorOff) return;
    if (sound->isEmitterPlaying(m_rotorStartSound)) {
        sound->stopEmitter(m_rotorStartSound, 0.5f);
        playAt(&m_rotorStopSound, "helicopter_stop", p, false, 0.5f);
    } else if (!sound->isEmitterPlaying(m_rotorStopSound)) {
        playAt(&m_rotorStopSound, "helicopter_stop", p, true, 0.0f);
    }
    m_rotorState = kRotorSpinningDown;
}

void Helicopter::UpdateRotor(float dtMs) {
    SoundManager* sound = SoundManager::GetInstance();
    const float step = m_rotorSpinFull * dtMs / 1000.0f * 0.5f;
    const bool moving = m_rotorState == kRotorSpinningUp || m_rotorState == kRotorSpinningDown;
    if (m_rotorState == kRotorSpinningUp) {
        if (m_rotorSpin == 0.0f && !m_fadeOn) setBodyTechnique(true);
        // The spin stays within full (without a pilot it waits there); the sum of 125 frames of
        // 16 ms falls a rounding short of full and still counts as full.
        m_rotorSpin = std::min(m_rotorSpin + step, m_rotorSpinFull);
        if (m_rotorSpin >= m_rotorSpinFull - kSpinRounding && getOccupant(0) && !m_kinematic) {
            if (!sound->isEmitterPlaying(m_rotorLoopSound))
                sound->playEx(&m_rotorLoopSound, "helicopter_loop", nullptr, true, 0.0f);
            m_rotorSpin = m_rotorSpinFull;
            m_rotorState = kRotorRunning;
        }
    } else if (m_rotorState == kRotorSpinningDown) {
        m_rotorSpin -= step;
        if (m_rotorSpin <= kSpinRounding) {
            sound->stopEmitter(m_rotorLoopSound, 0.0f);
            m_rotorSpin = 0.0f;
            m_rotorState = kRotorOff;
            setBodyTechnique(false);
        }
    }
    if (moving) setSpinLook(m_rotorSpin / kSpinLookFull);
    if (m_rotorSpin > 0.0f && m_rotorNode && m_tailRotorNode) {
        quarra::matrix4 m;
        m_tailRotorNode->getRotation().getMatrix(m);
        const vector3d degrees = m.getRotationDegrees();
        const float x = degrees.X * kDegToRad + m_rotorSpin * 1.5f * dtMs;
        quarra::quaternion q;
        q.fromEulerRadians(x, degrees.Y * kDegToRad, degrees.Z * kDegToRad);
        m_tailRotorNode->setRotation(q);
        m_spinAngle += m_rotorSpin * dtMs;
        const float half = -m_spinAngle * 0.5f;
        m_rotorNode->setRotation(quarra::quaternion(0.0f, 0.0f, std::sin(half), std::cos(half)));
    }
}

// --- the frame ----------------------------------------------------------------------------------

void Helicopter::Update(float dt) {
    m_frameMs = dt;
    Vehicle::Update(dt);
    if (getOccupant(0) || !m_startCheck) return;
    // No pilot in a started helicopter: the descend input and the lean grow every frame, the
    // turn follows the lean's side; the flight step makes a descending spiral of it.
    m_brakeForce += 0.01f;
    for (float& t : m_tiltInput) t += t < 0.0f ? -0.01f : 0.01f;
    m_steerAmount += m_tiltInput[0] < 0.0f ? 0.01f : -0.01f;
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isEmitterPlaying(m_rotorLoopSound)) {
        const vector3d p = GetPosition();
        const float at[3] = {p.X, p.Y, p.Z};
        sound->setEmitterPosition(m_rotorLoopSound, at);
    }
}

// --- rotor strikes ------------------------------------------------------------------------------

void Helicopter::OnRotorContact(LevelObject* other, float x, float y, const ph::Shape* otherShape) {
    if (m_rotorState == kRotorOff || !m_rotorNode) return;
    // The rotor circle lies level at the hub: the contact (at the body's height) is measured
    // across, and the strike point is where its direction meets the rim.
    const vector3d hub = m_rotorNode->getAbsolutePosition();
    const float bodyZ = m_body ? m_body->xf.z * 100.0f : GetPosition().Z;
    const vector3d contact(x * 100.0f, y * 100.0f, bodyZ);
    const float dx = contact.X - hub.X, dy = contact.Y - hub.Y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance > m_rotorRadius) return;
    // A contact at the hub itself has no direction: the strike is there.
    const vector3d strike = distance > 0.0f
                              ? vector3d(hub.X + dx * (m_rotorRadius / distance), hub.Y + dy * (m_rotorRadius / distance), hub.Z)
                              : hub;
    Character* pilot = getOccupant(0);
    if (!other) {
        TakeDamage(1.0f, kStrikeDamageKind, nullptr, -1);
        return;
    }
    const ph::phBody* body = other->GetBody();
    if (!body || !otherShape) return;
    ph::AABB aabb;
    otherShape->ComputeAABB(&aabb, body->xf);
    const quarra::box3d box(vector3d(aabb.lower.x * 100.0f, aabb.lower.y * 100.0f, aabb.bottom * 100.0f),
                            vector3d(aabb.upper.x * 100.0f, aabb.upper.y * 100.0f, aabb.top * 100.0f));
    if (IsCharacterObject(other)) {
        float t0 = 0.0f, t1 = 0.0f;
        if (quarra::clipSegmentToBox(box, quarra::line3d(contact, strike), t0, t1))
            other->TakeDamage(0.0f, kSweepDamageKind, pilot, -1);
        return;
    }
    if (IsVehicleObject(other)) {
        // The disc cuts the other body when it runs at a height of that body and its rim lies
        // in the body's shape: a disc passing above or below does not touch it.
        if (hub.Z < box.MinEdge.Z || hub.Z > box.MaxEdge.Z) return;
        if (!otherShape->TestPoint(body->xf, ph::Vec2(strike.X / 100.0f, strike.Y / 100.0f))) return;
        TakeDamage(1.0f, kStrikeDamageKind, nullptr, -1);
        other->TakeDamage(1.0f, kStrikeDamageKind, pilot, -1);
    }
}
