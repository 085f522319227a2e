// The jetpack as an object: creation and registration, its tuning and the "Update2" tweak page,
// the scene node with its nozzles, flames and engine light, the pickup state, the engine's
// start and stop with the first-use hint, the frame (boost timers, submersion, the rider's lean,
// the cone of fire), the sounds and flames, the damage that goes to the rider, and the small
// overrides.
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/PooledNode.h"
#include "IO/DataStream/DataStream.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/console/Console.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/core/Matrix4.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

using quarra::vector3d;

// One flag for all packs: once offerHint sets it, starting another jetpack does not show the hint
// again.
bool Jetpack::s_hintShown = false;

namespace {

const ObjectTypeAutoReg g_register(Jetpack::kTypeId, "Jetpack", Jetpack::Create, Jetpack::CreateFromStream);

// Indexed by flame set, the same 0 to 2 that flames(), the rates and m_flamesShown take, so the
// order must follow the kFlames constants.
const char* const kFlameFiles[3] = {"./p_jetpack_smoke.bdae", "./p_jetpack_fire.bdae", "./p_firejetpack_00.bdae"};
// Index i here is index i in m_nozzleNodes and in each flame list, so flame i hangs under nozzle
// i.
const char* const kNozzleNodes[2] = {"p_firejetpack_00-node", "p_firejetpack_01-node"};
constexpr const char* kEngineLightFile = "light_jetpack_engine_00.bdae";
// Parallel to m_sounds and m_soundGains; the kSound constants index all three.
const char* const kSoundLabels[4] = {"sfx_jetpack", "sfx_jetpack_flames", "env_jetpack_boost", "sfx_jetpack_boost_stop"};
// Lookup results that SetFade takes as "this renderer has none"; it then leaves the technique or
// the parameter alone.
constexpr uint8_t kNoTechnique = 255;
constexpr uint16_t kNoParameter = 0xFFFF;
// The height the pack waits at above the ground.
constexpr float kPickupHeight = 75.0f;
// The largest ground gap the pickup's ground lookup accepts.
constexpr float kPickupGroundGap = 1000.0f;
// In world units per second. A metre is 100 units, as the divisions by 100 for the physics body
// show, so one kick adds at most 7 m/s.
constexpr float kMaxKick = 700.0f;
// The "may despawn" bit of a spawned object.
constexpr uint32_t kFlagMayDespawn = 0x80;

// The pointer is borrowed: the scene tree owns the node, so the result must not outlive that tree.
// A null root gives null, which lets callers pass on an unchecked node.
quarra::ISceneNode* find(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The first particle system under the node (itself included).
quarra::CParticleSystem* findParticleSystem(quarra::ISceneNode* node) {
    // Depth first. A particle node that has no system yet does not end the search; its children
    // are still tried.
    if (!node) return nullptr;
    if (auto* p = dynamic_cast<quarra::IColladaParticleSystemSceneNode*>(node))
        if (quarra::CParticleSystem* system = p->getParticleSystem()) return system;
    for (quarra::ISceneNode* child : node->getChildren())
        if (quarra::CParticleSystem* system = findParticleSystem(child)) return system;
    return nullptr;
}

// A fresh pooled node: the vehicle's cache, and the collision mesh and the point's node hidden.
void fillParts(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
    // The qualified call names Vehicle's version on purpose. Jetpack overrides GetNodeCallback to
    // return this very function, so an ordinary virtual call would recurse without end.
    if (owner)
        if (NodeCallback base = static_cast<Vehicle*>(owner)->Vehicle::GetNodeCallback()) base(node, owner);
    if (quarra::ISceneNode* collision = find(node, "collision-mesh")) collision->setVisible(false);
    if (quarra::ISceneNode* wheel = find(node, "wheel-node")) wheel->setVisible(false);
}

template <class F>
void forMaterials(quarra::ISceneNode* node, const char* name, F&& apply) {
    // Visits the whole subtree and applies to each material whose name matches exactly. The
    // functor is handed down by reference, so one lambda with its captures serves every level.
    if (!node) return;
    for (uint32_t i = 0; i < node->getMaterialCount(); ++i) {
        quarra::RefPtr<quarra::CMaterial> m = node->getMaterial(i);
        if (m && !std::strcmp(m->getName(), name)) apply(m.get());
    }
    for (quarra::ISceneNode* child : node->getChildren()) forMaterials(child, name, apply);
}

// With enabled false the clip is still selected and set to its start, but at speed 0, so the model
// holds the first pose. OnSeatChanged later reads that speed to tell a running clip from a frozen
// one.
void playClip(quarra::IClipTimelineController* clip, const char* name, bool enabled) {
    if (!clip) return;
    clip->setClipByName(name);
    clip->setLoop(true);
    clip->setTime(clip->Start);
    clip->setSpeed(enabled ? 1.0f : 0.0f);
}

// --- the "Update2" tweak page -------------------------------------------------------------------

class Update2Page : public quarra::Tweakable {
public:
    // The page keeps raw pointers into the one JetpackTuning object, so an edit takes effect at
    // the next read of the value. That works because the object is static and Reset assigns into
    // it rather than replacing it.
    Update2Page() : Tweakable("Update2") {
        JetpackTuning& t = JetpackTuning::Get();
        AddBool("Debug  Jetpack", &t.debugJetpack);
        SetRangeAndDesc("Debug  Jetpack", "", "Jetpack Spawn");
        AddBool("Can despawn Jetpack", &t.canDespawnJetpack);
        SetRangeAndDesc("Can despawn Jetpack", "", "Jetpack Spawn");
        AddButton("Spawn Jetpack", &button_);
        SetRangeAndDesc("Spawn Jetpack", "", "Jetpack Spawn");
        const struct {
            const char* group;
            const char* label;
            float* value;
        } rows[] = {
            {"Jetpack Physics", "Air Drag", &t.airDrag},
            {"Jetpack Physics", "Ground Drag", &t.groundDrag},
            {"Jetpack Physics", "Max Tilt", &t.maxTilt},
            {"Jetpack Physics", "Up Thrust Scalar", &t.upThrustScalar},
            {"Jetpack Physics", "Thrust Scalar 2D", &t.thrustScalar2D},
            {"Jetpack Physics", "Min Thrust", &t.minThrust},
            {"Jetpack Physics", "Max Down Speed", &t.maxDownSpeed},
            {"Jetpack Physics", "Max Up Speed", &t.maxUpSpeed},
            {"Jetpack Physics", "Max Z", &t.maxZ},
            {"Jetpack Physics", "Max Z FullSpeed", &t.maxZFullSpeed},
            {"Backward/Forward Mode", "Backward Thresdhold (max intensity)", &t.backwardIntensity},
            {"Backward/Forward Mode", "Backward Threshold (angle)", &t.backwardAngle},
            {"Backward/Forward Mode", "Forward Threshold (max intensity)", &t.forwardIntensity},
            {"Backward/Forward Mode", "Forward Threshold (angle)", &t.forwardAngle},
            {"Jetpack Damage", "Min dmg speed", &t.minDamageSpeed},
            {"Jetpack Damage", "dmg at full speed", &t.damageAtFullSpeed},
            {"Jetpack Damage", "Medium Impact Speed", &t.mediumImpactSpeed},
            {"Jetpack Damage", "Hard Impact Speed", &t.hardImpactSpeed},
            {"Jetpack Damage", "Fire Damage", &t.fireDamage},
            {"Jetpack Damage", "Fire Range", &t.fireRange},
            {"Jetpack Damage", "Fire Angle", &t.fireAngle},
            {"Jetpack Damage", "Boost Damage", &t.boostDamage},
            {"Jetpack Damage", "Boost Range", &t.boostRange},
            {"Jetpack Damage", "Boost Angle", &t.boostAngle},
            {"Ground Boosts", "GroundBoost BasePower", &t.groundBoostBasePower},
            {"Ground Boosts", "GroundBoost MaxTilt (0 == no tilt, 1 == full tilt)", &t.groundBoostMaxTilt},
            {"Jetpack Camera", "lookAt HorizOffset", &t.lookAtHorizOffset},
            {"Jetpack Camera", "lookAt UpOffset", &t.lookAtUpOffset},
            {"Jetpack Camera", "lookAt DownOffset", &t.lookAtDownOffset},
        };
        for (const auto& row : rows) {
            AddFloat(row.label, row.value);
            SetRangeAndDesc(row.label, "", row.group);
        }
        AddBool("Update lean from jetpack", &t.updateLeanFromJetpack);
        SetRangeAndDesc("Update lean from jetpack", "", "Lean");
    }

protected:
    void onValueChanged(const char* name) override {
        // The label is the only link between the button and this handler, so it must stay equal to
        // the one given to AddButton. Changes to other entries need no action here, as they write
        // straight into the tuning.
        if (std::string_view(name) != "Spawn Jetpack") return;
        const JetpackTuning& t = JetpackTuning::Get();
        LevelObject* player = GetPlayerObject();
        LevelObject* pack = GameObjectManager::GetInstance()->SpawnFromMetaType(Jetpack::kSpawnMetaType);
        if (!pack) return;
        // Without a player the pack stays where the spawn put it; the flags below are set either
        // way.
        if (player) {
            // 500 ahead of the player, turned as the player.
            pack->SetPosition(player->GetPosition() + player->GetNegYAxis() * 500.0f);
            pack->SetRotation(player->GetRotation());
        }
        // Set or cleared explicitly, so the outcome depends on the tweak alone and not on what the
        // spawned object came with.
        if (t.canDespawnJetpack)
            pack->flags |= kFlagMayDespawn;
        else
            pack->flags &= ~kFlagMayDespawn;
        if (t.debugJetpack) pack->CreateDebugPage();
    }

private:
    quarra::EngineString button_;
};

quarra::Tweakable* createUpdate2Page(void*) {
    return new Update2Page();
}

// The variable exists for its initialiser: the page is registered during static initialisation,
// before anything asks for it by name.
const bool g_pageRegistered = TweakRegistry::Register("Update2", &createUpdate2Page);

} // namespace

JetpackTuning& JetpackTuning::Get() {
    // Built on first use, so code that runs during static initialisation does not depend on the
    // order in which source files are initialised.
    static JetpackTuning tuning;
    return tuning;
}

// Copies the defaults over the existing object. Its address stays the same, which the tweak page
// relies on.
void JetpackTuning::Reset() {
    Get() = JetpackTuning();
}

// --- construction and loading -------------------------------------------------------------------

Jetpack::Jetpack(bool deleteOnUnload) : Vehicle(deleteOnUnload) {
    // A single wheel stands for the pack's ground contact, reached through point(). The sizes
    // below are fixed too: the rest of the class indexes four sounds and two nozzles without
    // checking bounds.
    SetWheelCount(1);
    m_sounds.resize(4);
    m_soundGains.assign(4, 0.0f);
    m_boostFlames.resize(2);
    m_thrustFlames.resize(2);
    m_idleFlames.resize(2);
    m_nozzleNodes.assign(2, nullptr);
    m_engineLight.attachName0 = "dummy_enginelight_01-node";
    m_engineLight.attachName1 = "dummy_enginelight_02-node";
}

Jetpack::~Jetpack() {
    // The flames come from a shared pool but hang under this pack's nozzles, so they are detached
    // and returned before the pack's own nodes go.
    giveBackFlames();
    m_engineLight.off();
    SoundManager* sound = SoundManager::GetInstance();
    stopSound(m_failingSound, 0.0f);
    sound->resetEmitter(m_failingSound);
    for (EmitterHandle& h : m_sounds) {
        stopSound(h, 0.0f);
        sound->resetEmitter(h);
    }
}

LevelObject* Jetpack::Create(int32_t deleteOnUnload) {
    return new Jetpack(deleteOnUnload != 0);
}

LevelObject* Jetpack::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    return CreateVehicleFromStream<Jetpack>(stream, deleteOnUnload, "Jetpack", &Jetpack::LoadJetpackRecord);
}

// Compares the address of the type record, so only an object whose record is exactly the jetpack's
// passes; a derived type with a record of its own would give null. A null object gives null too.
Jetpack* Jetpack::FromObject(LevelObject* object) {
    return object && object->GetTypeRecord() == &kJetpackTypeRecord ? static_cast<Jetpack*>(object) : nullptr;
}

const RttiRecord* Jetpack::GetTypeRecord() const {
    return &kJetpackTypeRecord;
}

void Jetpack::LoadJetpackRecord(const VehicleSpawnRecord& record) {
    Vehicle::Load(record);
    // Used for impact kinds 10 and 13 only; ImpactSoundAt picks the others by speed.
    m_impactSound = record.jetpack.impactSound;
}

void Jetpack::PostLoad() {
    LevelObject::PostLoad();
    // Uses the same pool slot that CreateSceneNode falls back to when it is called with slot 0, so
    // the two must stay in step.
    if (HasSceneNode()) SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kPoolSlot);
}

// --- the scene node -----------------------------------------------------------------------------

NodeCallback Jetpack::GetNodeCallback() const {
    return &fillParts;
}

// Any value other than idle and thrust yields the boost list, so callers must pass a valid set.
std::vector<quarra::RefPtr<quarra::ISceneNode>>& Jetpack::flames(int32_t set) {
    return set == kFlamesIdle ? m_idleFlames : set == kFlamesThrust ? m_thrustFlames : m_boostFlames;
}

// Can be called again: a place that already holds a flame is skipped. A missing nozzle, file or
// pooled node leaves the place empty, which the other flame methods tolerate by skipping null
// entries.
void Jetpack::takeFlames() {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    for (int32_t set = 0; set < 3; ++set) {
        const uint8_t slot = pool->FindFile(kFlameFiles[set]);
        std::vector<quarra::RefPtr<quarra::ISceneNode>>& list = flames(set);
        for (int32_t i = 0; i < 2; ++i) {
            if (list[size_t(i)] || !m_nozzleNodes[size_t(i)] || slot == 255) continue;
            quarra::RefPtr<quarra::ISceneNode> effect = pool->Take(slot, nullptr, 0, nullptr, 0, nullptr);
            if (!effect) continue;
            effect->setVisible(false);
            effect->setPosition(vector3d());
            m_nozzleNodes[size_t(i)]->addChild(effect.get());
            if (quarra::CParticleSystem* system = findParticleSystem(effect.get())) {
                const float* base = system->getFloatParameter("BirthRate");
                const float* spread = system->getFloatParameter("BirthRateVariation");
                // The values are copied out before the live rate is zeroed below; read afterwards,
                // the minimum would be 0. A birth rate of 20 with a variation of -5 gives a range
                // of 20 to 25. Both nozzles write the same entry, so the second one's values stay.
                m_flameMinRate[set] = base ? *base : 0.0f;
                m_flameMaxRate[set] = m_flameMinRate[set] + (spread ? std::fabs(*spread) : 0.0f);
                if (float* rate = system->getFloatParameter("BirthRate")) *rate = 0.0f;
            }
            list[size_t(i)] = std::move(effect);
        }
        m_flameRate[set] = 0.0f;
        m_flamesShown[set] = false;
    }
}

void Jetpack::giveBackFlames() {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    for (int32_t set = 0; set < 3; ++set) {
        const uint8_t slot = pool->FindFile(kFlameFiles[set]);
        for (quarra::RefPtr<quarra::ISceneNode>& effect : flames(set)) {
            if (!effect) continue;
            // Moving empties the list entry while the local reference keeps the node alive.
            // Without it, remove() could drop the last reference before the pool gets the node
            // back.
            quarra::RefPtr<quarra::ISceneNode> node = std::move(effect);
            node->setVisible(false);
            node->remove();
            if (slot != 255) pool->GiveBack(slot, node.get());
        }
        m_flamesShown[set] = false;
        m_flameRate[set] = 0.0f;
    }
}

// Both nozzles get the same rate. It is written into the live particle system, so calling this
// again for a set already shown simply changes its rate.
void Jetpack::showFlames(int32_t set, float rate) {
    m_flamesShown[set] = true;
    m_flameRate[set] = rate;
    for (quarra::RefPtr<quarra::ISceneNode>& effect : flames(set)) {
        if (!effect) continue;
        effect->setVisible(true);
        if (quarra::CParticleSystem* system = findParticleSystem(effect.get()))
            if (float* birthRate = system->getFloatParameter("BirthRate")) *birthRate = rate;
    }
}

// The nodes stay visible and m_flamesShown stays true, since particles are still in the air;
// hiding is left to giveBackFlames.
void Jetpack::stopFlames(int32_t set) {
    // The emitters stop; what they gave off burns out on its own.
    m_flameRate[set] = 0.0f;
    for (quarra::RefPtr<quarra::ISceneNode>& effect : flames(set)) {
        if (!effect) continue;
        if (quarra::CParticleSystem* system = findParticleSystem(effect.get()))
            if (float* birthRate = system->getFloatParameter("BirthRate")) *birthRate = 0.0f;
    }
}

quarra::ISceneNode* Jetpack::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    // An existing node is returned as it is, so the parts are not taken twice.
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    Vehicle::CreateSceneNode(slot ? slot : kPoolSlot, out, b);
    if (!sceneNode) return nullptr;
    TakeParts();
    return sceneNode.get();
}

// Everything stored here points into the scene tree without owning it. The pointers last only as
// long as the node, and ReleaseSceneNode clears them once it is gone.
void Jetpack::TakeParts() {
    quarra::ISceneNode* root = sceneNode.get();
    if (!root) return;
    point().m_node = find(root, "wheel-node");
    if (point().m_node) point().m_node->setVisible(false);
    m_bodyMeshNode = find(root, "car_body-mesh-morpher-skin");
    if (quarra::ISceneNode* collision = find(root, "collision-mesh")) {
        collision->setVisible(false);
        // The collision node is recorded only when a mesh was really built from it.
        if (quarra::ISceneNode* mesh = MeshNodeOf(collision); mesh && m_collisionMesh.BuildFromNode(mesh))
            m_collisionNode = mesh;
    }
    m_riderAnimator = FirstClipController(root);
    if (IsInWorld() && !m_body) CreateBody();
    // Must come before takeFlames, which skips every nozzle that is still null.
    for (int32_t i = 0; i < 2; ++i) m_nozzleNodes[size_t(i)] = find(root, kNozzleNodes[i]);
    takeFlames();
    const uint8_t light = SceneNodeManager::GetInstance()->FindFile(kEngineLightFile);
    // The pool reports an unknown file as 255, while the light uses -1 for "no kind".
    m_engineLight.poolKind = light == 255 ? -1 : light;
    m_engineLight.bind(root);
}

void Jetpack::ReleaseSceneNode() {
    // Flames and light go first, while the nozzles they hang from still exist; otherwise the
    // pooled nodes would be released along with the pack's tree.
    giveBackFlames();
    m_engineLight.off();
    m_engineLight.bind(nullptr);
    Vehicle::ReleaseSceneNode();
    // The base class may keep the node. The pointers into it are then still valid and are left
    // alone.
    if (sceneNode) return;
    point().m_node = nullptr;
    m_riderAnimator = nullptr;
    m_nozzleNodes.assign(2, nullptr);
}

// --- small overrides ----------------------------------------------------------------------------

void Jetpack::SetRotation(const quarra::quaternion& rotation) {
    Vehicle::SetRotation(rotation);
    m_orientation = rotation;
}

bool Jetpack::IsInWorld() const {
    // Several ways of being out of play count as not in the world. TakeParts asks this before
    // creating a body, so a pack that died under water gets none when its node is made again.
    return LevelObject::IsInWorld() && !m_destroyed && m_crushState == 0 && !m_inWater;
}

void Jetpack::Reset() {
    if (!IsActive()) return;
    Vehicle::Reset();
    updateEngineRevs(0.0f);
    point().m_verticalSpeed = 0.0f;
    m_startCheck = false;
}

void Jetpack::Init() {
    Vehicle::Init();
    // These two flags are the latches UpdateSounds uses to notice the start and end of boost and
    // thrust; cleared, the next boost counts as a new one.
    m_boostFlamesOn = m_thrustFlamesOn = 0;
    m_flightMode = kHover;
    m_failingSoundOn = 0;
    // -1 means "not running" for the boost sound and submersion timers, so 0 is still a live
    // value.
    m_boostSoundTimer = m_boostStopTimer = m_submergeTimer = -1;
    m_tilt = 0.0f;
    m_soundGains.assign(4, 1.0f);
}

void Jetpack::ReleaseBody() {
    Vehicle::ReleaseBody();
    SoundManager* sound = SoundManager::GetInstance();
    for (EmitterHandle& h : m_sounds) sound->resetEmitter(h);
}

// The contact point keeps the node's offset in the plane but drops its height, so it lies level
// with the pack's origin. With no node it is the origin itself. Having one wheel, the pack uses
// the same point as its wheel centre.
void Jetpack::ComputeWheelBase() {
    vector3d local = point().m_node ? point().m_node->getPosition() : vector3d();
    local.Z = 0.0f;
    point().m_localPos = local;
    m_wheelCentre = local;
}

void Jetpack::ResetBodyPosition() {
    if (!IsActive()) return;
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        const vector3d degrees = m.getRotationDegrees();
        const vector3d p = sceneNode->getAbsolutePosition();
        // The node is the source here and the body follows it. Positions go from world units to
        // metres, so a height of 250 becomes 2.5; only the turn about Z is passed as an angle, and
        // the up axis goes in with the height.
        if (m_body) {
            m_body->SetHeight(p.Z / 100.0f, ph::Vec3(m[8], m[9], m[10]));
            m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), degrees.Z * quarra::DEGTORAD);
        }
    }
    syncCentreAndLastPosition();
    ComputeWheelBase();
    m_settleTimer = 1000.0f;
    // A pack that is put back always ends up waiting as a pickup, with its body inactive.
    setPickup(true);
}

void Jetpack::SetFade(bool on, float alpha) {
    // Full opacity uses the plain technique even when fading is on: alpha 0.4 selects "BodyFade",
    // alpha 1 selects "Body". The alpha parameter is written in both cases, so a value left from
    // an earlier fade does not linger.
    const char* name = on && alpha < 1.0f ? "BodyFade" : "Body";
    forMaterials(sceneNode.get(), "car_texture_alpha", [&](quarra::CMaterial* m) {
        quarra::CMaterialRenderer* renderer = m->getRenderer();
        if (!renderer) return;
        const uint8_t technique = renderer->getTechniqueID(name);
        if (technique != kNoTechnique) m->setTechnique(technique);
        const uint16_t parameter = renderer->getParameterID("Object_Alpha");
        if (parameter != kNoParameter) m->setParameterFloat(parameter, 0, alpha);
    });
    Vehicle::SetFade(on, alpha);
}

void Jetpack::UpdateIdle(float) {
    // Resets only a pack that is coasting, nearly still and without any vertical speed. The last
    // test is exact, so the slightest rise or fall holds the reset back.
    if ((m_freeTumble & 1) || m_speed > 0.05f) return;
    if (point().m_verticalSpeed == 0.0f && m_coasting) Reset();
}

bool Jetpack::IsAtRest() const {
    // Zero velocity is not enough without ground contact, because a pack at the top of its rise
    // also stands still for a moment. Under water it counts as at rest whatever its speed.
    if (std::fabs(m_velocity.X) <= 1e-6f && std::fabs(m_velocity.Y) <= 1e-6f && std::fabs(m_velocity.Z) <= 1e-6f &&
        point().m_contact)
        return true;
    return isUnderWater();
}

void Jetpack::Explode(bool playSound, bool withEffect) {
    Vehicle::Explode(playSound, withEffect);
    HideNode();
    deactivateBody();
    flags |= LevelObject::kFlagSpawnClear;
    m_disabled = 1;
}

const std::string& Jetpack::GetImpactSound(float speedKmh, int32_t kind, LevelObject*) const {
    // The collision gives km/h; the pack's thresholds are shares of its top speed in m/s.
    return ImpactSoundAt(speedKmh / 3.6f, kind);
}

const std::string& Jetpack::ImpactSoundAt(float speed, int32_t kind) const {
    // These two kinds have one fixed sound, whatever the speed.
    if (kind == 10 || kind == 13) return m_impactSound;
    const JetpackTuning& t = JetpackTuning::Get();
    // The hard limit is tested first, since a hard impact passes the medium limit as well. With a
    // top speed of 20 m/s and a hard share of 0.6, an impact at 54 km/h arrives here as 15,
    // exceeds 12 and gets the big sound.
    if (speed > m_maxSpeed * t.hardImpactSpeed) return m_impactSoundBig;
    if (speed > m_maxSpeed * t.mediumImpactSpeed) return m_impactSoundMedium;
    return m_impactSoundSmall;
}

void Jetpack::ApplyImpulseAt(const vector3d& impulse, float) {
    // Only the part of the impulse that points against the pack's forward axis counts, and it
    // becomes lift. A projection of -20 adds 300, one of -60 would add 900 and is cut to 700, and
    // a push from behind adds nothing. The cap holds for each call, not for the resulting speed.
    point().m_verticalSpeed += std::clamp(-15.0f * impulse.dotProduct(GetNegYAxis()), 0.0f, kMaxKick);
    point().m_contact = false;
}

void Jetpack::OnSeatChanged() {
    // Restarts the idle clip but keeps it running or frozen as it was; the speed is read before
    // playClip overwrites it.
    playClip(m_riderAnimator, "idle", m_riderAnimator && m_riderAnimator->getSpeed() != 0.0f);
}

// --- controls -----------------------------------------------------------------------------------

void Jetpack::setBoost(float boost) {
    // The value is stored even with an empty seat, but only a pack with a rider accelerates.
    m_boost = boost;
    if (getOccupant(0)) accelerate(boost);
}

// With positive limits the ratio is positive both ways: falling at 500 against a limit of 1000
// gives 0.5, just as rising does. It is not clamped, so speeds beyond the limit give more than 1.
float Jetpack::GetVerticalSpeedRatio() const {
    const JetpackTuning& t = JetpackTuning::Get();
    const float s = point().m_verticalSpeed;
    // The page may set a limit to 0: no ratio then rather than a division by zero.
    if (s >= 0.0f) return t.maxUpSpeed != 0.0f ? s / t.maxUpSpeed : 0.0f;
    return t.maxDownSpeed != 0.0f ? s / -t.maxDownSpeed : 0.0f;
}

// --- pickup, start and stop ---------------------------------------------------------------------

void Jetpack::setPickup(bool on) {
    if (on) {
        playClip(m_riderAnimator, "pickup", true);
        deactivateBody();
        const vector3d p = GetPosition();
        float ground = p.Z;
        if (physicAttributes) {
            const quarra::box3d box = GetBoundingBox();
            const float boxHeight = box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z;
            ground = physicAttributes->UpdateGround(point().m_worldPos, boxHeight, 0, kPickupGroundGap);
        }
        // A negative ground height is treated as level 0: ground at 120 puts the pack at 195,
        // ground at -40 puts it at 75 and not at 35.
        const float z = ground < 0.0f ? kPickupHeight : ground + kPickupHeight;
        if (sceneNode) {
            sceneNode->setPosition(vector3d(p.X, p.Y, z));
            // Refreshes the absolute transform at once, so code that reads it before the next
            // scene update sees the new height.
            sceneNode->updateAbsoluteTransformation(1);
        }
        // The contact point takes the same height as the node, so the two do not disagree about
        // where the pack is.
        point().m_worldPos.Z = z;
        // Pickup and flying exclude each other. Whoever sets one flag must clear the other and set
        // m_disabled to match, as the other branch and StartEngine do.
        flags = (flags | kFlagPickup) & ~kFlagFlying;
        m_disabled = 1;
    } else {
        playClip(m_riderAnimator, "idle", false);
        activateBody();
        flags = (flags & ~kFlagPickup) | kFlagFlying;
        m_disabled = 0;
    }
}

void Jetpack::playSound(int32_t index, const char* label, bool loop, float fadeIn) {
    const vector3d p = GetPosition();
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager::GetInstance()->playEx(&m_sounds[size_t(index)], label, at, loop, fadeIn);
}

void Jetpack::stopSound(EmitterHandle& handle, float fade) {
    SoundManager* sound = SoundManager::GetInstance();
    // A paused emitter has to be stopped as well, or its loop could be resumed later.
    if (sound->isEmitterPlaying(handle) || sound->isEmitterPaused(handle)) sound->stopEmitter(handle, fade);
}

void Jetpack::offerHint() {
    // With tutorials off the hint is dropped without being marked as shown, so a later start can
    // still offer it once they are on.
    if (s_hintShown || !(StoryManager::GetInstance()->tutorialsEnabled & 1u)) {
        m_hintPending = false;
        return;
    }
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) {
        // During a cinematic the hint is only postponed: Update calls this method each frame while
        // m_hintPending is set.
        m_hintPending = true;
        return;
    }
    s_hintShown = true;
    m_hintPending = false;
    InGameTextLayout::GetInstance()->ShowTutorial(kHintTitle, kHintText, 0);
    CHudManager::GetInstance()->HighlightElement(kHintElement);
    CHudManager::GetInstance()->HighlightElement(0);
}

void Jetpack::StartEngine() {
    if (m_flightMode == kDead) return;
    Vehicle::StartEngine();
    showFlames(kFlamesIdle, m_flameMinRate[kFlamesIdle]);
    playClip(m_riderAnimator, "idle", true);
    activateBody();
    flags = (flags & ~kFlagPickup) | kFlagFlying;
    m_disabled = 0;
    playSound(kSoundMain, kSoundLabels[kSoundMain], true, 0.0f);
    playSound(kSoundFlames, kSoundLabels[kSoundFlames], true, 0.0f);
    // The flame loop starts playing at gain 0, and UpdateSounds raises it with thrust or boost.
    // Marking the gains dirty is what gets the value to the emitter at the next applyGains.
    m_soundGains[kSoundFlames] = 0.0f;
    m_soundGainsDirty = 1;
    // The boost and boost-stop sounds are made by their first play.
    offerHint();
}

void Jetpack::StopEngine() {
    Reset();
    Vehicle::StopEngine();
    // Cancels a running submersion countdown, so a pack whose engine has stopped does not die from
    // it later.
    m_submergeTimer = -1;
    // The idle smoke and the boost fire burn out; the thrust fire stops at once.
    showFlames(kFlamesIdle, m_flameRate[kFlamesIdle]);
    stopFlames(kFlamesIdle);
    showFlames(kFlamesBoost, m_flameRate[kFlamesBoost]);
    stopFlames(kFlamesBoost);
    showFlames(kFlamesThrust, 0.0f);
    m_boostFlamesOn = m_thrustFlamesOn = 0;
    // A pack that died under water does not become a pickup again; it stays where it is, disabled.
    if (!m_inWater) setPickup(true);
}

void Jetpack::StopEffects(bool all) {
    Vehicle::StopEffects(all);
    SoundManager* sound = SoundManager::GetInstance();
    // The main sound is not cut off but switched to its "stop" item, and a quiet one is raised so
    // that the ending can be heard: a gain of 0.3 becomes 0.5. This bypasses m_soundGains, so the
    // next applyGains with dirty gains replaces it.
    if (m_powerFactor * m_soundGains[kSoundMain] < 0.5f) sound->setEmitterGain(m_sounds[kSoundMain], 0.5f);
    sound->selectEventItem(m_sounds[kSoundMain], "stop");
    for (int32_t i = 1; i < 4; ++i) stopSound(m_sounds[size_t(i)], 0.1f);
}

// --- damage -------------------------------------------------------------------------------------

int32_t Jetpack::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) {
    // The pack passes all damage to its rider and loses no health from the hit itself. Without a
    // rider nothing is hurt and the result is 0.
    Character* rider = getOccupant(0);
    if (!rider) return 0;
    const int32_t taken = rider->TakeDamage(amount, kind, source, value);
    if (rider->GetHealth() < 1) {
        // The rider is taken out before the pack is hidden and switched off. Setting m_health to 0
        // afterwards makes Update drop the boost and UpdateSounds take its dead branch.
        rider->leaveVehicleAtOnce();
        deactivateBody();
        flags |= LevelObject::kFlagSpawnClear;
        HideNode();
        m_disabled = 1;
        m_health = 0;
        for (EmitterHandle& h : m_sounds) stopSound(h, 0.2f);
    }
    return taken;
}

// --- the frame ----------------------------------------------------------------------------------

void Jetpack::Update(float stepMs) {
    // 1.
    if (m_health <= 0) {
        m_thrust = std::max(0.0f, m_thrust);
        m_boost = 0.0f;
    }
    // 2.
    Vehicle::Update(stepMs);
    updateRiderLean();
    if (getOccupant(0)) {
        m_engineLight.on();
        m_engineLight.setVisible(true);
    } else {
        m_engineLight.setVisible(false);
    }
    // 3.
    if (m_boostSoundTimer != -1) {
        m_boostSoundTimer -= int32_t(stepMs);
        if (m_boostSoundTimer < 0) {
            m_boostSoundTimer = -1;
            playSound(kSoundBoost, kSoundLabels[kSoundBoost], false, 0.0f);
            m_soundGains[kSoundFlames] = JetpackTuning::Get().boostLayerGain;
            m_soundGainsDirty = 1;
        }
    }
    // 4.
    if (m_boost > 0.0f) m_boostStopTimer -= int32_t(stepMs);
    // 5.
    if (m_submergeTimer != -1) {
        m_submergeTimer -= int32_t(stepMs);
        if (m_submergeTimer < 0) {
            // The engine dies.
            m_inWater = true;
            m_disabled = 1;
            m_wrecked = true;
            m_submergeTimer = -1;
            // Leaves before sounds, nozzle damage and hint for this frame. The timer is already
            // back at -1, so the engine dies only once.
            return;
        }
    }
    // Comes after the timers, so a gain they have just changed reaches the emitters in the same
    // frame.
    UpdateSounds(stepMs);
    if (m_thrust > 0.0f || m_boost > 0.0f) applyNozzleDamage();
    if (m_hintPending) offerHint();
}

void Jetpack::updateRiderLean() {
    Character* rider = getOccupant(0);
    if (!rider || !JetpackTuning::Get().updateLeanFromJetpack) return;
    // The velocity is put together from two sources: vertical speed from the contact point,
    // already in world units, and horizontal speed from the body, converted from metres.
    vector3d v(0.0f, 0.0f, point().m_verticalSpeed);
    if (m_body) {
        v.X = m_body->linearVelocity.x * 100.0f;
        v.Y = m_body->linearVelocity.y * 100.0f;
    }
    const float length = v.getLength();
    // Written as a negated comparison so that it catches NaN as well as 0, both of which would
    // spoil the division below.
    if (!(length > 0.0f)) {
        rider->setJetpackBlend(0.0f, 0.0f, 0.0f);
        return;
    }
    const vector3d right = GetNegXAxis(), forward = GetNegYAxis();
    vector3d up(0.0f, 0.0f, 1.0f);
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        up = vector3d(m[8], m[9], m[10]);
    }
    // Comes down to 1/1000, so the parts are shares of 1000 units per second: 500 straight ahead
    // gives 0.5 forward. Nothing caps them at 1.
    const float scale = std::max(0.0f, length / 1000.0f) / length;
    const float r = v.dotProduct(right) * scale, f = v.dotProduct(forward) * scale, u = v.dotProduct(up) * scale;
    // The first value is the horizontal direction in half turns: 0 is backward, 0.5 right, -0.5
    // left, and close to 1 or -1 is forward. Dividing by slightly more than pi keeps it just
    // inside that range. The second is the climb along the pack's up axis, the third the
    // horizontal strength.
    rider->setJetpackBlend(std::atan2(r, -f) / 3.1416f, u, std::sqrt(r * r + f * f));
}

void Jetpack::applyNozzleDamage() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    Character* rider = getOccupant(0);
    if (!world || !rider || !sceneNode) return;
    const JetpackTuning& t = JetpackTuning::Get();
    // Boost takes precedence when thrust is on too; range, angle and damage all switch together.
    const bool boosting = m_boost > 0.0f;
    const float range = boosting ? t.boostRange : t.fireRange;
    TargetQueryCallback query(TargetQueryCallback::kCone);
    // The rider, not the pack, is entered as the source and attacker of the fire.
    query.source = rider;
    query.attacker = rider;
    query.radius = range;
    query.coneAngle = boosting ? t.boostAngle : t.fireAngle;
    // The fraction is cut off, so a tuned damage of 2.9 counts as 2 and anything below 1 as 0.
    query.damage = int32_t(boosting ? t.boostDamage : t.fireDamage);
    // Down out of the nozzles: against the pack's up axis.
    const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
    query.coneDirection[0] = -m[8];
    query.coneDirection[1] = -m[9];
    query.coneDirection[2] = -m[10];
    const vector3d at = rider->GetPosition();
    // The world works in metres, so the bounds are divided by 100: with a range of 300 and the
    // rider at X 1000 the box spans 7 to 13. It reaches the full range in every direction and so
    // is wider than the cone, whose limits travel in the query.
    const ph::AABB box{ph::Vec2((at.X - range) / 100.0f, (at.Y - range) / 100.0f),
                       ph::Vec2((at.X + range) / 100.0f, (at.Y + range) / 100.0f), (at.Z - range) / 100.0f,
                       (at.Z + range) / 100.0f};
    world->QueryAABB(&query, box);
}

void Jetpack::applyGains() {
    // Gains are sent only when something has marked them dirty. A change of m_powerFactor alone
    // does not reach the emitters, so whoever needs it heard must set the flag too.
    if (!m_soundGainsDirty) return;
    m_soundGainsDirty = 0;
    SoundManager* sound = SoundManager::GetInstance();
    for (size_t i = 0; i < m_sounds.size(); ++i) sound->setEmitterGain(m_sounds[i], m_powerFactor * m_soundGains[i]);
}

void Jetpack::UpdateSounds(float) {
    SoundManager* sound = SoundManager::GetInstance();
    const JetpackTuning& t = JetpackTuning::Get();
    Character* rider = getOccupant(0);
    const vector3d p = GetPosition();
    const float at[3] = {p.X, p.Y, p.Z};
    if (rider && !m_inWater && !m_wrecked && m_health > 0) {
        // 1.
        if (!(m_boost > 0.0f)) {
            // The flames never fall silent while a rider hovers: no thrust gives 0.3 of the hover
            // gain, half thrust 0.65, full thrust all of it.
            m_soundGains[kSoundFlames] = t.hoverSoundGain * (0.3f + 0.7f * m_thrust);
            m_soundGainsDirty = 1;
        }
        // 2.
        if (m_boost > 0.0f && !m_boostFlamesOn) {
            m_boostSoundTimer = kBoostSoundDelayMs;
            m_boostStopTimer = kBoostStopMs;
            m_soundGains[kSoundFlames] = t.boostSoundGain;
            m_soundGainsDirty = 1;
            sound->selectEventItem(m_sounds[kSoundMain], "ride");
            stopSound(m_sounds[kSoundBoostStop], 0.1f);
            // The boost fire burns at the middle of its range: limits of 20 and 30 give 25.
            showFlames(kFlamesBoost, (m_flameMinRate[kFlamesBoost] + m_flameMaxRate[kFlamesBoost]) * 0.5f);
            m_boostFlamesOn = 1;
        }
        // 3.
        if (m_boost == 0.0f && m_boostFlamesOn) {
            // Cancels a boost sound that is still waiting, which would otherwise start after the
            // boost is over.
            m_boostSoundTimer = -1;
            sound->selectEventItem(m_sounds[kSoundMain], "initial");
            stopSound(m_sounds[kSoundBoost], 0.2f);
            // Only a boost longer than 800 ms ends with the stop sound.
            if (m_boostStopTimer < 0) playSound(kSoundBoostStop, kSoundLabels[kSoundBoostStop], false, 0.0f);
            stopFlames(kFlamesBoost);
            m_boostFlamesOn = 0;
        }
        // 4.
        if (m_thrust > 0.0f && !m_thrustFlamesOn) {
            showFlames(kFlamesThrust, m_flameMaxRate[kFlamesThrust]);
            m_thrustFlamesOn = 1;
        } else if (!(m_thrust > 0.0f) && m_thrustFlamesOn) {
            stopFlames(kFlamesThrust);
            m_thrustFlamesOn = 0;
        }
    }
    // 5.
    if (m_smokeStarted && m_health > 0 && rider) {
        if (!m_failingSoundOn) {
            sound->playEx(&m_failingSound, "car_failing", at, true, 0.2f);
            m_failingSoundOn = 1;
        }
        sound->setEmitterPosition(m_failingSound, at);
    } else {
        if (m_failingSoundOn) {
            stopSound(m_failingSound, 0.2f);
            m_failingSoundOn = 0;
        }
        if (m_health <= 0) {
            StopEffects(false);
            // Clears this one bit and leaves the rider's other state flags untouched.
            if (rider) rider->m_stateFlags &= ~uint32_t(Character::kStateWantToDrive);
        }
    }
    // 6.
    for (EmitterHandle& h : m_sounds) sound->setEmitterPosition(h, at);
    applyGains();
}
