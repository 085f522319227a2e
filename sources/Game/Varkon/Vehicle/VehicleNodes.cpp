// The vehicle's scene nodes: the LOD nodes and groups, the shadow projector, and the three light
// pairs with the headlights' flicker.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Game/Render/CGameFactory.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Weapon/Weapon.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/core/Randomizer.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Indexes into m_lodNodes. SelectNodeGroup walks ranges of them (interior to slot 11, windows to
// slot 12), so the numbers must stay contiguous. Slot 12 holds the simpler windows of level 1 and
// therefore lies just past the range shown at level 0.
constexpr int32_t kLodBody = 0, kLodInterior = 1, kLodWindows = 2, kLodFirstNumberedWindow = 3, kLodWindowsLod = 12,
                  kLodBody2 = 13, kLodBody3 = 14, kLodWheelBack = 15, kLodWheelFront = 16;
// A vehicle of this kind keeps its full model at every distance: SelectNodeGroup turns any
// requested level into 0 for it.
constexpr int32_t kMotorbikeKind = 5;
// The rear lights stay dark from this rear deformation on.
constexpr float kRearLightsBroken = 0.35f;

// Returns a borrowed pointer: the reference the search hands back ends here, and the scene tree
// keeps the node alive. Callers must let go of it when the tree goes away, as ReleaseSceneNode
// does with its fields. A null root gives null, so calls can be nested without checks.
quarra::ISceneNode* findNode(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// A numbered node: "<base><n>-node" first, then "<base><nn>-node".
quarra::ISceneNode* findNumbered(quarra::ISceneNode* root, const char* base, int32_t number) {
    char name[64];
    // For number 1 and base "windows_lod" this tries "windows_lod1-node" and then
    // "windows_lod01-node", so models with either numbering style work.
    std::snprintf(name, sizeof name, "%s%d-node", base, int(number));
    if (quarra::ISceneNode* node = findNode(root, name)) return node;
    std::snprintf(name, sizeof name, "%s%02d-node", base, int(number));
    return findNode(root, name);
}

// Tolerates null because many LOD slots stay empty: a model need not have every window, body or
// wheel node.
void show(quarra::ISceneNode* node, bool visible) {
    if (node) node->setVisible(visible);
}

} // namespace

// --- LOD ----------------------------------------------------------------------------------------

void Vehicle::FindLodNodes(quarra::ISceneNode* root) {
    // Fills the slots that SelectNodeGroup switches. Parts the model lacks stay null and count as
    // absent there, which is how a vehicle without far bodies falls back to a nearer level.
    kzf::ProfileScope scope("get lod nodes");
    // Cleared before the root check, so a null root leaves no pointers from an earlier node
    // behind.
    std::fill(std::begin(m_lodNodes), std::end(m_lodNodes), nullptr);
    if (!root) return;
    m_lodNodes[kLodBody] = findNode(root, "car_body-node");
    m_lodNodes[kLodInterior] = findNode(root, "interior-node");
    m_lodNodes[kLodWindows] = findNode(root, "windows-node");
    // Numbered windows are packed without gaps: a model with windows 0 and 2 but no 1 puts them in
    // slots 3 and 4. The slot number therefore says nothing about the number in the node's name.
    int32_t slot = kLodFirstNumberedWindow;
    for (int32_t n = 0; n <= 9 && slot < kLodWindowsLod + 1; ++n)
        if (quarra::ISceneNode* node = findNumbered(root, "windows", n)) m_lodNodes[slot++] = node;
    m_lodNodes[kLodWindowsLod] = findNumbered(root, "windows_lod", 1);
    m_lodNodes[kLodBody2] = findNumbered(root, "car_body_lod", 2);
    m_lodNodes[kLodBody3] = findNumbered(root, "car_body_lod", 3);
    m_lodNodes[kLodWheelBack] = findNode(root, "wheel_back-node");
    m_lodNodes[kLodWheelFront] = findNode(root, "wheel_front-node");
}

// Shows the parts for a requested detail level, 0 being the nearest, and returns the level really
// used, which can differ from the request. Callers should keep the returned value rather than the
// one they passed in.
int32_t Vehicle::SelectNodeGroup(int32_t level) {
    // A wrecked or crushed vehicle only loses its windows; the visibility of its other parts is
    // left as it stands. The group already in use is reported back, or the requested level while
    // lodGroup is still 255.
    if (m_wrecked || m_crushState != 0) {
        for (int32_t i = kLodWindows; i <= kLodWindowsLod; ++i) show(m_lodNodes[i], false);
        return lodGroup == 255 ? level : lodGroup;
    }
    // An exploded vehicle already at group 0 is left untouched, so the node visibility it has at
    // that point is not reset by the hiding below.
    if (m_exploded && lodGroup == 0) return 0;
    // Everything is hidden first, so that each case below need only name what it shows and nothing
    // of the previous level stays visible.
    for (quarra::ISceneNode* node : m_lodNodes) show(node, false);
    if (GetKind() == kMotorbikeKind) level = 0;
    // The order of these two checks matters: a request for 3 on a model with neither far body
    // first becomes 2 and then 1. Swapped, it would stop at 2 and show nothing.
    if (level == 3 && !m_lodNodes[kLodBody3]) level = 2;
    if (level == 2 && !m_lodNodes[kLodBody2]) level = 1;
    // An open door shows the inside: only the full model has it.
    if (anyDoorActive()) level = 0;
    switch (level) {
    case 0:
        for (int32_t i : {kLodBody, kLodWheelBack, kLodWheelFront}) show(m_lodNodes[i], true);
        // Covers the interior, the plain windows and the numbered ones. It ends at 11 so that the
        // level 1 windows in slot 12 are not drawn over the detailed ones.
        for (int32_t i = kLodInterior; i <= 11; ++i) show(m_lodNodes[i], true);
        m_lod0Shown = true;
        break;
    case 1:
        for (int32_t i : {kLodBody, kLodWheelBack, kLodWheelFront, kLodWindowsLod}) show(m_lodNodes[i], true);
        // The interior is optional at this level, and m_interiorAtLod1 decides it per vehicle.
        if (m_interiorAtLod1) show(m_lodNodes[kLodInterior], true);
        break;
    case 2:
        show(m_lodNodes[kLodBody2], true);
        break;
    default:
        show(m_lodNodes[kLodBody3], true);
        break;
    }
    // A far level's body stands for the whole car, its doors too: their panels go out of sight,
    // the door nodes themselves (where characters get in and out) stay. A door that is a LOD
    // node (a rider's at the body) is shown or hidden as that node.
    const bool doorsShown = level < 2;
    // Runs on every normal level change, in both directions, because the panels hidden for a far
    // level must come back when the vehicle is near again.
    for (int32_t i = 0; i < m_doorCount; ++i) {
        quarra::ISceneNode* door = m_doors[i].node;
        if (!door || std::find(std::begin(m_lodNodes), std::end(m_lodNodes), door) != std::end(m_lodNodes)) continue;
        for (quarra::ISceneNode* panel : door->getChildren()) show(panel, doorsShown);
    }
    return level;
}

// Puts the projector under the shadow root, outside the vehicle's own tree. ReleaseSceneNode has
// to take it out again itself, since releasing the vehicle's node does not reach it.
void Vehicle::AttachShadow() {
    // The projector is null when the model had no "shadow-node".
    if (!m_shadowProjector || !ShadowManager::GetInstance()->enabled) return;
    ShadowManager::GetInstance()->GetShadowRoot()->addChild(m_shadowProjector);
}

// --- lights -------------------------------------------------------------------------------------

void VehicleLight::bind(quarra::ISceneNode* ownerNode) {
    // Ties the light pair to a vehicle node, or with null unties it. The attach names must be set
    // before the call, because the two dummies are looked up by them here, and BindLights keeps
    // that order.
    owner = ownerNode;
    if (!owner) {
        // The light nodes hang under the vehicle's dummies, so they go back to the pool before the
        // vehicle's node is given up; otherwise they would travel on with it.
        off();
        attach0 = attach1 = nullptr;
        return;
    }
    attach0 = findNode(owner, attachName0.c_str());
    attach1 = findNode(owner, attachName1.c_str());
}

// Borrows a light node from the pool for each dummy that exists. A side that already has one keeps
// it, so calling this every frame takes nothing more from the pool.
void VehicleLight::on() {
    // A negative kind means BindLights found no pool entry for the light's file. Such a light
    // holds no instances, and the other methods then have nothing to act on.
    if (poolKind < 0) return;
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    auto take = [&](quarra::RefPtr<quarra::ISceneNode>& instance, quarra::ISceneNode* attach) {
        if (instance || !attach) return;
        instance = pool->Take(uint8_t(poolKind), nullptr, 0, nullptr, 0, nullptr);
        // The pool can come back empty-handed; the side then stays dark and the next call tries
        // again.
        if (instance) {
            attach->addChild(instance.get());
            instance->setVisible(true);
        }
    };
    take(instance0, attach0);
    take(instance1, attach1);
}

void VehicleLight::off() {
    // Most lights are off already: nothing to give back, and no pool to ask.
    if (!instance0 && !instance1) return;
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    for (quarra::RefPtr<quarra::ISceneNode>* instance : {&instance0, &instance1}) {
        if (!*instance) continue;
        // Moving the reference out empties the member at once, so the light no longer counts as
        // held, while the local reference keeps the node alive after remove() detaches it and
        // until the pool has it back.
        quarra::RefPtr<quarra::ISceneNode> node = std::move(*instance);
        node->setVisible(false);
        node->remove();
        pool->GiveBack(uint8_t(poolKind), node.get());
    }
}

void VehicleLight::setVisible(bool visible) {
    setVisible(0, visible);
    setVisible(1, visible);
}

void VehicleLight::setVisible(int32_t sideIndex, bool visible) {
    quarra::ISceneNode* node = sideIndex == 0 ? instance0.get() : instance1.get();
    if (node) node->setVisible(visible);
}

// A side without a pooled instance counts as unlit, the same as one that is hidden.
bool VehicleLight::isLit(int32_t sideIndex) const {
    const quarra::ISceneNode* node = sideIndex == 0 ? instance0.get() : instance1.get();
    return node && node->isVisible();
}

void VehicleLight::play() {
    // The instances must exist before their clips can be started, so the light is switched on
    // first.
    on();
    for (quarra::ISceneNode* node : {instance0.get(), instance1.get()}) {
        quarra::IClipTimelineController* controller = FirstClipController(node);
        if (!controller) continue;
        controller->setLoop(true);
        controller->setTime(controller->Start);
        controller->setSpeed(1.0f);
    }
}

// Rewinds and freezes the clips of the instances still held. It has to come before off(), which
// empties both, so that the nodes return to the pool with their animation at rest.
void VehicleLight::stop() {
    for (quarra::ISceneNode* node : {instance0.get(), instance1.get()}) {
        quarra::IClipTimelineController* controller = FirstClipController(node);
        if (!controller) continue;
        controller->setTime(controller->Start);
        controller->setSpeed(0.0f);
    }
}

// Drives the pair from the deformation weight of the front: 0 is undamaged, and higher weights
// make one lamp flicker and finally darken both. The state between calls lives in blinkClock,
// blinkPhase, blinkToggle, blinkBit and side.
void VehicleLight::flicker(int32_t ms, float weight) {
    struct Row {
        // enabled and flicker act as switches, tested only against zero; shortMs and longMs are
        // the lengths of the two alternating phases.
        int32_t enabled, shortMs, flicker, longMs;
    };
    // By how damaged the front is (row 0 the worst): dark, flickering, steady.
    static constexpr Row kRows[11] = {
        {0, 0, 0, 0},        {0, 0, 0, 0},        {50, 100, 1000, 4000}, {50, 100, 1000, 4000},
        {50, 100, 1000, 4000}, {50, 100, 1000, 4000}, {1, 1, 0, 0},          {1, 1, 0, 0},
        {1, 1, 0, 0},        {1, 1, 0, 0},        {1, 1, 0, 0},
    };
    // Weight 0 gives row 10, steady. 0.45 gives 5.5, cut to row 5, flickering. 0.85 gives 1.5, cut
    // to row 1, dark. The clamp keeps weights outside 0 to 1 within the table.
    const int32_t row = std::clamp(int32_t((1.0f - weight) * 10.0f), 0, 10);
    const Row& r = kRows[row];
    if (r.enabled == 0) {
        off();
        return;
    }
    on();
    if (r.flicker == 0) {
        setVisible(true);
        // Forgets which lamp was failing, so the next damage picks a side afresh.
        side = -1;
        return;
    }
    blinkClock -= ms;
    // The phases alternate: a long one of 4000 ms with blinkPhase false, in which one lamp may go
    // dark, then a short one of 100 ms with both lit. blinkToggle flips at the start of each long
    // phase, so long phases alternate between flickering and staying dark on that side.
    if (blinkClock < 0) {
        int32_t time;
        if (blinkPhase) {
            time = r.longMs;
            blinkToggle = !blinkToggle;
        } else {
            time = r.shortMs;
        }
        blinkClock = time;
        if (time > 0) blinkPhase = !blinkPhase;
    }
    bool lit = true;
    if (!blinkPhase) {
        // One bit of the countdown serves as the blink signal. Bit 4 changes every 16 ms and bit 8
        // every 256 ms, and a new bit is drawn on each lit update, which makes the rhythm
        // irregular.
        lit = blinkToggle && ((blinkClock >> blinkBit) & 1) != 0;
        if (lit) blinkBit = 4 + quarra::Randomizer::rand() % 5;
    }
    // The failing side is drawn once and then kept, so the flicker does not jump between the
    // lamps; the other one stays lit throughout.
    if (side < 0) side = quarra::Randomizer::rand() % 2;
    setVisible(side, lit);
    setVisible(1 - side, true);
}

void Vehicle::BindLights(quarra::ISceneNode* root) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    struct Pair {
        VehicleLight* light;
        const char* file;
        const char* attach0;
        const char* attach1;
    };
    // Brake and reverse lights share the same two dummies. This is why updateLights switches one
    // pair off when it lights the other, and why it checks only the brake pair for dummies.
    const Pair pairs[] = {
        {&m_brakeLights, "light_car_light_00.bdae", "dummy_light_01-node", "dummy_light_02-node"},
        {&m_headLights, "light_car_headlight_00.bdae", "dummy_headlight_01-node", "dummy_headlight_02-node"},
        {&m_reverseLights, "light_car_light_01.bdae", "dummy_light_01-node", "dummy_light_02-node"},
    };
    for (const Pair& p : pairs) {
        const uint8_t slot = pool->FindFile(p.file);
        // FindFile reports 255 for a file it does not know. That becomes -1, which on() takes as a
        // light that cannot be lit.
        p.light->poolKind = slot == 255 ? -1 : slot;
        p.light->attachName0 = p.attach0;
        p.light->attachName1 = p.attach1;
        p.light->bind(root);
    }
}

void Vehicle::updateLights(float dt) {
    const int32_t hour = DayTime::GetInstance()->GetHour();
    // Day runs from hour 5 through 17, so headlights are possible from 18 through 4.
    const bool daytime = hour > 4 && hour < 18;
    // Headlights also need someone in seat 0 and a morph mesh, since the flicker reads the front
    // damage from it. When any of these is missing, the pooled nodes go back at once.
    if (!daytime && getOccupant(0) && m_morph)
        m_headLights.flicker(int32_t(dt * 1000.0f), getMorphWeight1(m_morph));
    else
        m_headLights.off();

    if (m_brakeLights.attach0 || m_brakeLights.attach1) {
        const bool rearWhole = !m_morph || getMorphWeight2(m_morph) < kRearLightsBroken;
        if ((m_driveFlags & kDriveBrake) && rearWhole) {
            // Motion state 1 lights the brake pair and 3 the reverse pair. In other states lit is
            // null, and both pairs stay as they were while the brake is held.
            VehicleLight* lit = m_motionState == 1 ? &m_brakeLights : m_motionState == 3 ? &m_reverseLights : nullptr;
            VehicleLight* dark = lit == &m_brakeLights ? &m_reverseLights : &m_brakeLights;
            if (lit) {
                lit->on();
                lit->setVisible(true);
                lit->play();
                dark->off();
            }
        } else {
            // Clips are rewound before the nodes are given back, because stop() can only reach
            // instances that off() has not yet released.
            m_brakeLights.stop();
            m_brakeLights.off();
            m_reverseLights.stop();
            m_reverseLights.off();
        }
    }

    if (m_lightBarNode) {
        quarra::IClipTimelineController* controller = FirstClipController(m_lightBarNode);
        if (m_driveFlags & kDriveSiren) {
            // The clip is started only on the change from hidden to visible, so a siren that stays
            // on keeps its animation running instead of restarting every frame.
            if (!m_lightBarNode->isVisible()) {
                m_lightBarNode->setVisible(true);
                if (controller) {
                    controller->setLoop(true);
                    controller->setSpeed(1.0f);
                }
            }
        } else {
            m_lightBarNode->setVisible(false);
            if (controller) {
                controller->setTime(controller->Start);
                controller->setSpeed(0.0f);
            }
        }
    }
}

// --- the pooled node cache ------------------------------------------------------------------------

namespace {

// What a pooled vehicle node holds for every vehicle that takes it: found once, when the pool
// makes the node, so that a take costs no searches.
struct NodeCache {
    // Keeps the node for the level, as the pool does.
    quarra::RefPtr<quarra::ISceneNode> node;
    // Door and seat entries follow the order of the layout record, and missing nodes are stored as
    // null, so an index here matches the vehicle's door or seat index.
    std::vector<quarra::ISceneNode*> doorNodes;
    std::vector<quarra::RefPtr<quarra::ISceneNodeAnimator>> doorAnimators;
    std::vector<quarra::ISceneNode*> seatNodes;
    quarra::ISceneNode* bodyMesh = nullptr;
    // Taken out of the model and held by a manual grab, unlike the other raw pointers here, which
    // live as long as the node above. ForgetNodeCaches pays that reference back.
    quarra::ISceneNode* shadow = nullptr;
    quarra::ISceneNode* particleAttach = nullptr;
    quarra::ISceneNode* weaponAttach = nullptr;
    quarra::ISceneNode* lodRoot = nullptr;
    // The deformation of the body, for vehicles whose spawn record asks for it.
    quarra::RefPtr<quarra::CColladaMorphingMesh> morph;
    quarra::RefPtr<quarra::ITexture> bodyTexture, damagedTexture;
    // True while a vehicle is using the node: CreateSceneNode sets it and ReleaseSceneNode clears
    // it.
    bool applied = false;
};

// The texture of the material's first texture parameter.
quarra::RefPtr<quarra::ITexture> FirstTexture(const quarra::CMaterial* material) {
    // Asks the renderer for the texture parameter and reads its value from the material; 0xFFFF
    // means the renderer has none, and the result is null.
    const quarra::CMaterialRenderer* renderer = material->getRenderer();
    const uint16_t parameter = renderer->getParameterIDByType(quarra::ESPT_TEXTURE, 0, true);
    return parameter == 0xFFFF ? nullptr : material->getParameterTexture(parameter, 0);
}

// The engine's morphing mesh under the body's morpher node, or null.
quarra::CColladaMorphingMesh* MorphingMesh(quarra::ISceneNode* root) {
    // Tries the skinned morpher first and the plain one second. The dynamic casts pass null
    // through, so a missing node or another kind of mesh simply moves on to the next name.
    for (const char* name : {"car_body-mesh-morpher-skin", "car_body-mesh-morpher"}) {
        auto* node = dynamic_cast<quarra::IMeshSceneNode*>(Vehicle::MeshNodeOf(findNode(root, name)));
        quarra::RefPtr<quarra::IMesh> mesh = node ? node->getMesh() : nullptr;
        if (auto* morphing = dynamic_cast<quarra::CColladaMorphingMesh*>(mesh.get())) return morphing;
    }
    return nullptr;
}

// Guards the map from Caches(). It is not recursive, so nothing that takes it may be called while
// it is held; CreateSceneNode therefore fills the cache before locking.
std::mutex g_cacheLock;
std::map<const quarra::ISceneNode*, NodeCache>& Caches() {
    static std::map<const quarra::ISceneNode*, NodeCache> caches;
    return caches;
}

// Runs as the pool's callback and again from CreateSceneNode; whichever comes first does the work.
// The owner's layout and morph setting count only on that first fill, and later users of the node
// get the same entry.
void FillNodeCache(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (Caches().count(node)) return;
    NodeCache& c = Caches()[node];
    c.node = node;
    auto* vehicle = static_cast<Vehicle*>(owner);
    c.bodyMesh = findNode(node, "car_body-mesh-morpher-skin");
    c.particleAttach = findNode(node, "dummy_p_smoke_00-node");
    c.weaponAttach = findNode(node, "dummy_weapon_00-node");
    c.lodRoot = node;
    if (vehicle && vehicle->m_cacheMorphTarget) c.morph = MorphingMesh(node);
    for (uint32_t i = 0; i < node->getMaterialCount(); ++i) {
        quarra::RefPtr<quarra::CMaterial> material = node->getMaterial(i);
        if (!material) continue;
        if (!c.bodyTexture && !std::strcmp(material->getName(), "car_texture")) c.bodyTexture = FirstTexture(material.get());
        if (!c.damagedTexture && !std::strcmp(material->getName(), "car_texture_damage"))
            c.damagedTexture = FirstTexture(material.get());
    }
    // The shadow node leaves the model: it is drawn by the shadow pass under the shadow root.
    if ((c.shadow = findNode(node, "shadow-node"))) {
        // Grabbed before the removal, because the parent's reference ends with remove() and the
        // node could be destroyed.
        c.shadow->grab();
        c.shadow->remove();
    }
    const VehicleDoorsAndSeats* table = VehicleDoorsAndSeats::Get();
    const int32_t layout = vehicle ? vehicle->m_layout : -1;
    const DoorsAndSeatsRecord* record = layout >= 0 && layout < table->GetCount() ? table->GetRecord(layout) : nullptr;
    // With no layout, or one outside the table, the entry keeps its body, shadow and attach nodes
    // but has no doors or seats; CreateSceneNode then sets null for those.
    if (!record) return;
    for (int32_t i = 0; i < record->GetDoorCount(); ++i) {
        quarra::ISceneNode* door = findNode(node, record->doorNodes[size_t(i)].c_str());
        // Pushed even when null, to keep later doors at their own index.
        c.doorNodes.push_back(door);
        const std::string& file =
            size_t(i) < record->doorAnimFiles.size() ? record->doorAnimFiles[size_t(i)] : std::string();
        c.doorAnimators.emplace_back(AddDoorAnimator(door, file));
    }
    for (int32_t i = 0; i < record->GetSeatCount(); ++i)
        c.seatNodes.push_back(findNode(node, record->seatNodes[size_t(i)].c_str()));
}

} // namespace

// Hands the pool the function that fills the cache when it makes a node, so the searches happen
// then and not when a vehicle takes it.
NodeCallback Vehicle::GetNodeCallback() const {
    return &FillNodeCache;
}

// Takes a node from the pool and copies its cached pointers into the vehicle. A second call while
// a node is held returns that node and changes nothing; ReleaseSceneNode is the counterpart.
quarra::ISceneNode* Vehicle::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    LevelObject::CreateSceneNode(slot ? slot : 24, out, b);
    if (!sceneNode) return nullptr;
    FindLodNodes(sceneNode.get());
    if (m_crushNode && m_crushNode->node) m_crushNode->node->setVisible(false);
    // A pool that did not call back leaves the cache to be filled here.
    FillNodeCache(sceneNode.get(), this);
    std::unique_lock<std::mutex> lock(g_cacheLock);
    NodeCache& c = Caches()[sceneNode.get()];
    m_rootNode = c.lodRoot;
    m_morph = c.morph.get();
    m_bodyTexture = c.bodyTexture.get();
    m_damagedTexture = c.damagedTexture.get();
    for (int32_t i = 0; i < m_doorCount; ++i) {
        VehicleDoor& door = m_doors[i];
        // The vehicle's door count can exceed what was cached, so each index is checked, and doors
        // beyond the cache get null nodes and animators.
        door.node = size_t(i) < c.doorNodes.size() ? c.doorNodes[size_t(i)] : nullptr;
        door.animator = size_t(i) < c.doorAnimators.size() ? c.doorAnimators[size_t(i)].get() : nullptr;
        quarra::IClipTimelineController* controller = door.animator ? door.animator->getController().get() : nullptr;
        // Clip number -1 marks a door without that animation.
        door.openClip = controller ? controller->findClip("car_open_door") : -1;
        door.closeClip = controller ? controller->findClip("car_close_door") : -1;
    }
    for (int32_t i = 0; i < m_seatCount; ++i)
        m_seats[i].dummy = size_t(i) < c.seatNodes.size() ? c.seatNodes[size_t(i)] : nullptr;
    m_bodyMeshNode = m_bodyMaterialNode = c.bodyMesh;
    m_particleAttachNode = c.particleAttach;
    m_shadowNode = m_shadowProjector = c.shadow;
    // Copied out while the lock is held, because the weapon is attached only after the unlock
    // below.
    quarra::ISceneNode* weaponAttach = c.weaponAttach;
    c.applied = true;
    lock.unlock();
    if (quarra::ISceneNode* weapon = weaponAttach && m_mountedWeapon ? m_mountedWeapon->sceneNode.get() : nullptr) {
        weaponAttach->addChild(weapon);
        m_gunBarrelNode = findNode(weapon, "gun_barrel-node");
    }
    if (ShadowManager::GetInstance()->enabled) AttachShadow();
    BindLights(sceneNode.get());
    return sceneNode.get();
}

// Undoes CreateSceneNode. Everything this vehicle added to the node is taken off before the base
// class gives the node up, and the borrowed pointers are cleared afterwards, since another vehicle
// may take the same node next.
void Vehicle::ReleaseSceneNode() {
    if (!HasSceneNode() || !sceneNode) return;
    // Remembered now because it is the key for the cache entry at the end, after the base class
    // has released the node.
    const quarra::ISceneNode* node = sceneNode.get();
    if (quarra::ISceneNode* weapon = m_mountedWeapon ? m_mountedWeapon->sceneNode.get() : nullptr) {
        weapon->setVisible(false);
        // The weapon belongs to this vehicle, so it must not stay attached to the pooled node.
        weapon->remove();
    }
    m_gunBarrelNode = nullptr;
    for (VehicleLight* light : {&m_brakeLights, &m_headLights, &m_reverseLights}) light->bind(nullptr);
    for (PooledNode* effect : {m_smokeNode, m_fireNode, m_crushNode})
        if (effect) effect->Release();
    // Only leaves the shadow root: the grab made when the cache was filled keeps the projector
    // alive for the node's next user.
    if (m_shadowProjector) m_shadowProjector->remove();
    // The pooled node goes on to other vehicles without this one's explosion.
    detachExplodeAnim();
    LevelObject::ReleaseSceneNode();
    m_rootNode = m_bodyMeshNode = m_bodyMaterialNode = m_particleAttachNode = nullptr;
    m_shadowNode = m_shadowProjector = nullptr;
    m_morph = nullptr;
    m_bodyTexture = m_damagedTexture = nullptr;
    m_wheelCentre = quarra::vector3d();
    for (int32_t i = 0; i < m_doorCount; ++i) m_doors[i].node = nullptr, m_doors[i].animator = nullptr;
    for (int32_t i = 0; i < m_seatCount; ++i) m_seats[i].dummy = nullptr;
    std::fill(std::begin(m_lodNodes), std::end(m_lodNodes), nullptr);
    std::lock_guard<std::mutex> lock(g_cacheLock);
    const auto it = Caches().find(node);
    if (it != Caches().end()) it->second.applied = false;
}

// Drops every cached node and the extra shadow references. Vehicles still holding pointers from
// the cache would be left with stale ones, so they must have released their nodes first.
void Vehicle::ForgetNodeCaches() {
    std::map<const quarra::ISceneNode*, NodeCache> caches;
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        // Swapped out under the lock and released after it, so node destruction never runs while
        // the mutex is held.
        caches.swap(Caches());
    }
    for (auto& [node, c] : caches)
        if (c.shadow) c.shadow->drop();
}

// Looks the node up without creating an entry, so an unknown node simply gives false.
bool Vehicle::IsNodeCacheApplied(const quarra::ISceneNode* node) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    const auto it = Caches().find(node);
    return it != Caches().end() && it->second.applied;
}

int32_t Vehicle::GetNodeCacheCount() {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    return int32_t(Caches().size());
}
