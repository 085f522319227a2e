// The boat as an object: creation, its part nodes, the clipping material, the propeller, the wake
// instances, the water loop, the landing splash, the hull kicks and its destruction.
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "Core/Application.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/States/SceneUtilities.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "IO/DataStream/DataStream.h"

#include "kzf/app/App.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/console/Console.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using quarra::vector3d;

namespace {

constexpr const char* kWakeFile = "./p_water_boat_00.bdae";
constexpr const char* kPoliceLightFile = "./light_boat_speedboat_police.bdae";
constexpr const char* kClippingEffect = "Custom Non Textured No Color Mask";
// Past this burn time (ms) a destroyed boat explodes.
constexpr int32_t kBurnMs = 6000;
// Below this share of the maximum health the boat smokes and shows its damaged texture.
constexpr float kSmokeRatio = 0.3f;
// The hull kicks of a collision are limited to this (units per second).
constexpr float kMaxKick = 700.0f;

// Guards g_clippingMaterial, which boats set up on different threads share.
std::mutex g_materialLock;
quarra::RefPtr<quarra::CMaterial> g_clippingMaterial;

LevelObject* CreateBoat(int32_t deleteOnUnload) { return Boat::Create(deleteOnUnload); }
LevelObject* CreateBoatFromStream(DataStream& stream, int32_t deleteOnUnload) {
    return Boat::CreateFromStream(stream, deleteOnUnload);
}
// A global whose constructor receives both factories during static initialisation, so nothing in
// this code has to register the type by hand.
const ObjectTypeAutoReg g_register(Boat::kTypeId, "Boat", CreateBoat, CreateBoatFromStream);

// The result is a borrowed pointer: it is good only while the node tree keeps the node, which is
// why ReleaseSceneNode clears the members filled from here. A null root or an unknown name gives
// null.
quarra::ISceneNode* FindNode(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The first particle system under the node (itself included).
quarra::CParticleSystem* FindParticleSystem(quarra::ISceneNode* node) {
    if (!node) return nullptr;
    // A particle node without a system does not end the search; its children are still tried,
    // depth first.
    if (auto* p = dynamic_cast<quarra::IColladaParticleSystemSceneNode*>(node))
        if (quarra::CParticleSystem* system = p->getParticleSystem()) return system;
    for (quarra::ISceneNode* child : node->getChildren())
        if (quarra::CParticleSystem* system = FindParticleSystem(child)) return system;
    return nullptr;
}

// The layer of the node and of everything under it: the meshes a part draws hang below its node.
void SetLayerBelow(quarra::ISceneNode* node, int32_t layer) {
    if (!node) return;
    node->setRenderingLayer(layer);
    for (quarra::ISceneNode* child : node->getChildren()) SetLayerBelow(child, layer);
}

void PlayAt(const char* label, const vector3d& at) {
    const float position[3] = {at.X, at.Y, at.Z};
    // No emitter is passed, so the sound plays once and cannot be stopped or adjusted from here
    // afterwards.
    SoundManager::GetInstance()->playEx(nullptr, label, position, false, 0.0f);
}

} // namespace

// Compares the address of the type record, so the cast happens only for an object reporting
// exactly the boat's record; a null object gives null.
Boat* AsBoat(LevelObject* object) {
    return object && object->GetTypeRecord() == &kBoatTypeRecord ? static_cast<Boat*>(object) : nullptr;
}

Boat::Boat(bool deleteOnUnload) : Vehicle(deleteOnUnload) {
    // On a worker thread there is no context to make the material with: the first scene node
    // set-up on the context thread makes it.
    if (kzf::App::IsContextThread()) ClippingMaterial();
    // Four wheels stand for the hull points: ApplyImpulseAt kicks indices 0 to 3, and
    // FindPartNodes gives nodes to 0 and 2.
    SetWheelCount(4);
    m_initialised = false;
}

Boat::~Boat() {
    SoundManager* sound = SoundManager::GetInstance();
    // The emitter is a member, so a loop still sounding has to be stopped and the emitter reset
    // before its storage goes away.
    if (sound->isEmitterPlaying(m_waterLoopSound)) sound->stopEmitter(m_waterLoopSound, 0.0f);
    sound->resetEmitter(m_waterLoopSound);
}

LevelObject* Boat::Create(int32_t deleteOnUnload) { return new Boat(deleteOnUnload != 0); }

LevelObject* Boat::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    return CreateVehicleFromStream<Boat>(stream, deleteOnUnload, "Boat", &Boat::LoadBoatRecord);
}

const RttiRecord* Boat::GetTypeRecord() const { return &kBoatTypeRecord; }

void Boat::LoadBoatRecord(const VehicleSpawnRecord& record) {
    // The shared fields come first, because the float depth check below relies on a value this
    // method does not set itself.
    Load(record);
    m_alwaysAfloat = record.boat.alwaysAfloat ? 1 : 0;
    m_recordValue = float(record.boat.recordValue);
    // The buoyancy divides by the float depth: a boat without one floats on nothing.
    if (m_floatDepth == 0.0f)
        kzf::Println("Boat %s: float depth 0 in its record; the hull points get no buoyancy", name.c_str());
}

void Boat::PostLoad() {
    LevelObject::PostLoad();
    if (HasSceneNode()) SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, 33, GetNodeCallback());
}

void Boat::Init() {
    // The flag is raised only once the base set-up has returned.
    Vehicle::Init();
    m_initialised = true;
}

const char* Boat::GetExplodeAnimFile() const { return nullptr; }

// The first spawn integer decides: an empty list or a negative value means no lights, and then no
// light file is looked up or taken from the pool.
bool Boat::HasPoliceLights() const { return !m_spawnInts.empty() && m_spawnInts[0] >= 0; }

bool Boat::OnWaterTriangle() const {
    // Without physic attributes there is no ground record to ask for, and the answer is the same
    // as for dry land: false.
    const PhysicPart* part = physicAttributes ? GetGroundRecord() : nullptr;
    return part && PhysicMgr::GetInstance().IsTriangleInLayer(part->triangle, kWaterLayer);
}

int32_t Boat::GetValue(int32_t kind) const {
    // Stranded takes both conditions: a boat off the water that still moves faster than 1 is not
    // stranded yet, nor is one lying still on a water triangle.
    if (kind == kValueStranded) return !OnWaterTriangle() && GetSpeed() <= 1.0f;
    return Vehicle::GetValue(kind);
}

bool Boat::IsInWorld() const {
    // A stranded boat counts as out of the world, as does a destroyed or crushed one.
    // CreateSceneNode asks this before it makes a body.
    return LevelObject::IsInWorld() && !m_destroyed && m_crushState == 0 && GetValue(kValueStranded) == 0;
}

// --- the material and the nodes -------------------------------------------------------------------

quarra::CMaterial* Boat::ClippingMaterial() {
    // The lock is held through the whole creation, so two threads cannot both build the material.
    // The caller gets a borrowed pointer, not a reference of its own.
    std::lock_guard<std::mutex> lock(g_materialLock);
    if (g_clippingMaterial) return g_clippingMaterial.get();
    // Tested after the lookup above, so a worker thread still gets a material that already exists;
    // only making one needs the context thread. A failure from here on stores nothing, and the
    // next call tries again.
    if (!kzf::App::IsContextThread()) return nullptr;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return nullptr;
    quarra::CColladaDatabase database(kCustomNonTexturedFile);
    if (!database.isLoaded()) {
        kzf::Println("Boat: cannot open %s for the clipping material", kCustomNonTexturedFile);
        return nullptr;
    }
    quarra::RefPtr<quarra::CMaterialRenderer> renderer = database.createMaterialFromEffect(driver, kClippingEffect);
    if (!renderer) return nullptr;
    uint8_t technique = renderer->getTechniqueID("default");
    // 255 is treated as "no technique of that name", and the first technique is used instead.
    if (technique == 255) technique = 0;
    g_clippingMaterial = quarra::CMaterial::allocate(renderer.get(), kClippingEffect);
    if (g_clippingMaterial) g_clippingMaterial->setTechnique(technique);
    return g_clippingMaterial.get();
}

void Boat::ReleaseClippingMaterial() {
    std::lock_guard<std::mutex> lock(g_materialLock);
    // Drops the shared reference only. A later ClippingMaterial call on the context thread builds
    // the material anew.
    g_clippingMaterial = nullptr;
}

void Boat::SetUpClipping() {
    // May run more than once for the same node. When no material can be had, as on a worker thread
    // before the first one exists, the layers are still set but m_clipMaterialSet stays false, and
    // that is what makes AttachShadow call again.
    if (m_waterClipMesh) {
        if (quarra::CMaterial* material = ClippingMaterial()) {
            auto* mesh = dynamic_cast<quarra::IMeshSceneNode*>(MeshNodeOf(m_waterClipMesh));
            quarra::RefPtr<quarra::IMesh> m = mesh ? mesh->getMesh() : nullptr;
            if (m && m->getMeshBufferCount() > 0) {
                // The material reads the buffer's positions through a map of its own.
                quarra::RefPtr<quarra::CMaterialVertexAttributeMap> map;
                quarra::RefPtr<quarra::CMeshBuffer> buffer = m->getMeshBuffer(0);
                if (buffer && buffer->VertexStreams)
                    map = quarra::CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(),
                                                                                   *buffer->VertexStreams);
                m->setMaterial(0, material, map.get());
                m_clipMaterialSet = true;
            }
        }
        SetLayerBelow(m_waterClipMesh, kClipMeshLayer);
    }
    SetLayerBelow(m_lodNodes[0], kHullLayer);
}

void Boat::FindPartNodes() {
    quarra::ISceneNode* root = sceneNode.get();
    // The lookups need the scene node, so CreateSceneNode calls this right after the base class
    // has made it. Parts the model lacks stay null, and the code using them tests for that.
    if (!root) return;
    m_wheels[0].m_node = FindNode(root, "wheel_front-node");
    m_wheels[2].m_node = FindNode(root, "wheel_back-node");
    m_bodyNode = FindNode(root, "car_body-node");
    m_propellerNode = FindNode(root, "propellor-mesh");
    m_waterClipMesh = FindNode(root, "water_clipping-mesh");
    m_wakeDummy0 = FindNode(root, "dummy_p_water_boat_00-node");
    m_wakeDummy1 = FindNode(root, "dummy_p_water_boat_01-node");
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    if (m_wakeDummy0 || m_wakeDummy1) {
        const uint8_t slot = pool->FindFile(kWakeFile);
        // The pool answers 255 for a file it does not have; it is stored as -1 so that the later
        // tests can simply ask for an index below or at least 0.
        m_wakePoolIndex = slot == 255 ? -1 : slot;
    }
    if (HasPoliceLights()) {
        const uint8_t slot = pool->FindFile(kPoliceLightFile);
        m_lightPoolIndex = slot == 255 ? -1 : slot;
    }
}

quarra::ISceneNode* Boat::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    // A boat that already has its node returns it unchanged, so repeated calls do not look up the
    // parts or make a body twice.
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    Vehicle::CreateSceneNode(slot ? slot : 33, out, b);
    if (!sceneNode) return nullptr;
    FindPartNodes();
    m_wheelRadius = 20;
    // With false the base shadow is skipped, but the clipping material, the police light and the
    // wakes are still taken. On a worker thread this waits until AttachShadow is called on the
    // context thread.
    if (kzf::App::IsContextThread()) AttachShadow(false);
    SetUpClipping();
    // Comes last and only for a boat in the world; the test of m_body keeps an existing body from
    // being replaced.
    if (IsInWorld() && !m_body) CreateBody();
    return sceneNode.get();
}

void Boat::TakeWake(quarra::RefPtr<quarra::ISceneNode>& effect, quarra::ISceneNode* dummy) {
    // Makes the call repeatable: a wake already held is kept, and a boat without the dummy node or
    // the pool file goes without.
    if (effect || !dummy || m_wakePoolIndex < 0) return;
    effect = SceneNodeManager::GetInstance()->Take(uint8_t(m_wakePoolIndex), nullptr, 0, nullptr, 0, nullptr);
    if (!effect) return;
    effect->setVisible(false);
    // A zero position under the dummy puts the effect exactly where the model places the dummy.
    effect->setPosition(vector3d());
    dummy->addChild(effect.get());
    if (quarra::CParticleSystem* system = FindParticleSystem(effect.get())) {
        const float* base = system->getFloatParameter("BirthRate");
        const float* spread = system->getFloatParameter("BirthRateVariation");
        m_wakeMinRate = base ? *base : 0.0f;
        // The absolute value keeps the maximum at or above the minimum: a rate of 20 with a
        // variation of -5 gives 20 to 25. Both wakes write the same two members, so the one taken
        // last sets the range.
        m_wakeMaxRate = m_wakeMinRate + (spread ? std::fabs(*spread) : 0.0f);
    }
}

void Boat::AttachShadow(bool attach) {
    if (attach) Vehicle::AttachShadow();
    // A boat whose node was set up on a worker thread takes the clipping material here, on the
    // context thread, once the spawn hands it over.
    if (m_waterClipMesh && !m_clipMaterialSet && kzf::App::IsContextThread()) SetUpClipping();
    if (HasPoliceLights() && m_lightPoolIndex >= 0 && !m_lightBarNode && m_bodyNode) {
        quarra::RefPtr<quarra::ISceneNode> light =
            SceneNodeManager::GetInstance()->Take(uint8_t(m_lightPoolIndex), nullptr, 0, nullptr, 0, nullptr);
        if (light) {
            light->setVisible(false);
            m_bodyNode->addChild(light.get());
            // Kept as a plain pointer, since the body node holds the light as its child. It starts
            // hidden, and GiveBackWakes returns it.
            m_lightBarNode = light.get();
        }
    }
    TakeWake(m_wakeEffect0, m_wakeDummy0);
    TakeWake(m_wakeEffect1, m_wakeDummy1);
}

void Boat::GiveBackWakes() {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    for (quarra::RefPtr<quarra::ISceneNode>* effect : {&m_wakeEffect0, &m_wakeEffect1}) {
        if (!*effect) continue;
        // Moving the reference out empties the member, so TakeWake can fill it again, while the
        // local one keeps the node alive after it leaves its parent. It must be detached before
        // the pool gets it, or it would still hang under this boat.
        quarra::RefPtr<quarra::ISceneNode> node = std::move(*effect);
        node->setVisible(false);
        node->remove();
        if (m_wakePoolIndex >= 0) pool->GiveBack(uint8_t(m_wakePoolIndex), node.get());
    }
    if (m_lightBarNode) {
        // The pool keeps the node alive; it was attached under the hull.
        quarra::RefPtr<quarra::ISceneNode> light(m_lightBarNode);
        m_lightBarNode = nullptr;
        light->setVisible(false);
        light->remove();
        if (m_lightPoolIndex >= 0) pool->GiveBack(uint8_t(m_lightPoolIndex), light.get());
    }
}

void Boat::ReleaseSceneNode() {
    // Pooled nodes leave the hull before the base class releases it; otherwise they would still be
    // attached to the node being given up.
    GiveBackWakes();
    Vehicle::ReleaseSceneNode();
    // If the base class kept the node, the part pointers are still good and stay. Otherwise they
    // are cleared, and the material flag with them, so that the next node gets its own set-up.
    if (sceneNode) return;
    m_bodyNode = m_waterClipMesh = m_propellerNode = m_wakeDummy0 = m_wakeDummy1 = nullptr;
    m_clipMaterialSet = false;
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_node = nullptr;
}

void Boat::SetWakeRate(int32_t index, float rate) {
    // The rate is remembered even when no effect is attached. Index 0 is the first wake and any
    // other value selects the second effect, but the index also addresses the array, so pass 0 or
    // 1.
    m_wakeRate[index] = rate;
    quarra::ISceneNode* effect = index == 0 ? m_wakeEffect0.get() : m_wakeEffect1.get();
    if (quarra::CParticleSystem* system = FindParticleSystem(effect))
        if (float* birthRate = system->getFloatParameter("BirthRate")) *birthRate = rate;
}

// --- the engine and the propeller -----------------------------------------------------------------

void Boat::StartEngine() {
    // Only the state changes here. The current rate is kept, so an engine restarted during
    // spin-down speeds up from where the propeller is.
    if (m_propellerNode) m_propellerState = kPropellerSpinningUp;
    Vehicle::StartEngine();
}

void Boat::StopEngine() {
    if (m_propellerNode) m_propellerState = kPropellerSpinningDown;
    Vehicle::StopEngine();
}

void Boat::Update(float dt) {
    // Stored before the base update so that anything running inside it sees this frame's time and
    // not the last one's.
    m_frameMs = dt;
    Vehicle::Update(dt);
}

void Boat::UpdateKindEffects(float stepMs) {
    if (!m_propellerNode || m_propellerState == kPropellerStopped) return;
    if (m_propellerState == kPropellerSpinningUp) {
        // Half the maximum is gained per second, so full speed takes two seconds; a 16 ms step
        // adds 0.8 percent of it. Spinning down takes equally long.
        m_propellerRate += stepMs * m_propellerMaxRate / 1000.0f * 0.5f;
        if (m_propellerRate >= m_propellerMaxRate) {
            m_propellerRate = m_propellerMaxRate;
            m_propellerState = kPropellerFull;
        }
    } else if (m_propellerState == kPropellerSpinningDown) {
        m_propellerRate += stepMs / -1000.0f * m_propellerMaxRate * 0.5f;
        if (m_propellerRate <= 0.0f) {
            m_propellerRate = 0.0f;
            m_propellerState = kPropellerStopped;
        }
    }
    // The rate is in radians per millisecond, as it is multiplied by the step without conversion.
    m_spinAngle += stepMs * m_propellerRate;
    // The angle grows without bound while the engine runs; a whole turn changes nothing.
    if (m_spinAngle > 4.0f * 3.1415927f) m_spinAngle = std::fmod(m_spinAngle, 4.0f * 3.1415927f);
    // A quaternion holds half the angle, so it repeats only after 4 pi, which is why the angle
    // wraps there and not at 2 pi. The minus sign sets the direction of the turn about the Y axis.
    const float half = -m_spinAngle / 2.0f;
    vehiclenode::SetRotation(m_propellerNode, quarra::quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
}

// --- sounds ---------------------------------------------------------------------------------------

float Boat::WaterLoopGain(float speed) { return std::min(1.0f, (speed - 2.0f) * 0.0625f); }

float Boat::WaterLoopPitch(float speed) {
    const float g = WaterLoopGain(speed);
    // The pieces join without a step: at speed 10 the gain is 0.5 and both formulas give 1.0, and
    // at 18 the gain is 1 and the pitch 1.1.
    if (g < 0.5f) return 0.7f + (speed - 2.0f) * 0.3f * 0.125f;
    if (g < 1.0f) return 1.0f + (speed - 10.0f) * 0.1f * 0.125f;
    return 1.1f;
}

void Boat::UpdateWaterLoop() {
    SoundManager* sound = SoundManager::GetInstance();
    const Character* driver = getOccupant(0);
    // Speeds of 2 or less never reach WaterLoopGain from here, where it would give zero or a
    // negative gain.
    const bool plays = m_speed > 2.0f && driver && IsPlayer(driver) && OnWaterTriangle() && GetPosition().Z < 0.0f;
    if (!plays) {
        sound->stopEmitter(m_waterLoopSound, 0.0f);
        return;
    }
    // A paused loop is not started again, so a pause made elsewhere holds; gain and pitch are
    // still refreshed below.
    if (!sound->isEmitterPlaying(m_waterLoopSound) && !sound->isEmitterPaused(m_waterLoopSound))
        sound->playEx(&m_waterLoopSound, "boat_water_loop", nullptr, true, 0.0f);
    sound->setEmitterGain(m_waterLoopSound, WaterLoopGain(m_speed) * sound->getInterfaceGroupGain());
    sound->setEmitterPitch(m_waterLoopSound, WaterLoopPitch(m_speed));
}

void Boat::PlayContactSounds(float stepMs) {
    if ((m_driveFlags & kDriveEngineOn) && getOccupant(0)) {
        // The flag remembers the flight across steps, so the splash sounds once at the first touch
        // and not on each step of contact. A hull being snapped to the water does not count as
        // flying.
        if (isAirborne() && !m_snapToWater) m_wasAirborne = true;
        if (m_wasAirborne && anyWheelTouching()) {
            m_wasAirborne = false;
            kzf::ProfileScope scope("SOUND 3D");
            PlayAt("env_boat_impact_small", GetPosition());
        }
    }
    // The speed is passed on in km/h, and steps of 1 ms or less leave the revs alone.
    if (stepMs > 1.0f) updateEngineRevs(m_speed * 3.6f);
}

// --- collisions and destruction -------------------------------------------------------------------

void Boat::ApplyImpulseAt(const vector3d& impulse, float) {
    // The impulse is split along the hull's two horizontal axes, and each of the four points gets
    // its own sign pattern of the parts. With a = 10 and b = 0 the kicks are 150, -150, 150 and
    // -150.
    const float a = impulse.dotProduct(GetNegXAxis());
    const float b = impulse.dotProduct(GetNegYAxis());
    const float kicks[4] = {15.0f * (a - b), 15.0f * (-b - a), 15.0f * (b + a), 15.0f * (b - a)};
    for (int32_t i = 0; i < 4 && i < m_wheelCount; ++i) {
        // Negative kicks are cut to 0, so in that example only points 0 and 2 gain speed. All four
        // still lose contact, even those that got no kick.
        m_wheels[i].m_verticalSpeed += std::clamp(kicks[i], 0.0f, kMaxKick);
        m_wheels[i].m_contact = false;
    }
}

void Boat::HandleDestruction(float stepMs) {
    kzf::ProfileScope scope("handle destruction");
    if (m_health <= 0) {
        // Has to come before the burn time grows: the argument is true only while that time is
        // still 0, at the start of the burn.
        if (m_particleAttachNode) showFire(!m_wrecked && !m_exploded && m_burnTime == 0);
        if (!m_wrecked && !m_exploded) {
            // Fractions of a millisecond are dropped, so a 16.7 ms step counts as 16 and the burn
            // lasts slightly longer than six seconds.
            m_burnTime += int32_t(stepMs);
            if (m_burnTime > kBurnMs - 1) {
                m_burnTime = 0;
                Lock* lock = Lock::GetInstance();
                // The lock lets go of this boat before it explodes, so it does not go on holding a
                // wreck as its target.
                if (lock && lock->GetTarget() == this) lock->SetTarget(nullptr);
                // The hull fades with the wreck; a named boat stays as it is.
                if (!IsNamedOrAliased()) SetFade(true, 1.0f);
                if (m_waterClipMesh) m_waterClipMesh->setVisible(false);
                // The burn count was reset above, so it is the wrecked or exploded state that has
                // to keep this branch from running a second time.
                Explode(true, true);
            }
        }
    } else {
        showSmokeByHealth();
    }
    // Runs for living and dead boats alike, so the damaged texture also stays on during the burn.
    applyDamagedLook(kSmokeRatio);
}
