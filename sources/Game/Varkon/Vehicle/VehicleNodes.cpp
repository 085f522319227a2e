// The vehicle's scene nodes: the LOD nodes and groups, the shadow projector, and the three light
// pairs with the headlights' flicker.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Game/Render/BodyMorph.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/DayTime.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/core/Randomizer.h"
#include "quarra/gui/ITimelineController.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kLodBody = 0, kLodInterior = 1, kLodWindows = 2, kLodFirstNumberedWindow = 3, kLodWindowsLod = 12,
                  kLodBody2 = 13, kLodBody3 = 14, kLodWheelBack = 15, kLodWheelFront = 16;
constexpr int32_t kMotorbikeKind = 5;
// The rear lights stay dark from this rear deformation on.
constexpr float kRearLightsBroken = 0.35f;

quarra::ISceneNode* findNode(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// A numbered node: "<base><n>-node" first, then "<base><nn>-node".
quarra::ISceneNode* findNumbered(quarra::ISceneNode* root, const char* base, int32_t number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d-node", base, int(number));
    if (quarra::ISceneNode* node = findNode(root, name)) return node;
    std::snprintf(name, sizeof name, "%s%02d-node", base, int(number));
    return findNode(root, name);
}

void show(quarra::ISceneNode* node, bool visible) {
    if (node) node->setVisible(visible);
}

} // namespace

// --- LOD ----------------------------------------------------------------------------------------

void Vehicle::FindLodNodes(quarra::ISceneNode* root) {
    kzf::ProfileScope scope("get lod nodes");
    std::fill(std::begin(m_lodNodes), std::end(m_lodNodes), nullptr);
    if (!root) return;
    m_lodNodes[kLodBody] = findNode(root, "car_body-node");
    m_lodNodes[kLodInterior] = findNode(root, "interior-node");
    m_lodNodes[kLodWindows] = findNode(root, "windows-node");
    int32_t slot = kLodFirstNumberedWindow;
    for (int32_t n = 0; n <= 9 && slot < kLodWindowsLod + 1; ++n)
        if (quarra::ISceneNode* node = findNumbered(root, "windows", n)) m_lodNodes[slot++] = node;
    m_lodNodes[kLodWindowsLod] = findNumbered(root, "windows_lod", 1);
    m_lodNodes[kLodBody2] = findNumbered(root, "car_body_lod", 2);
    m_lodNodes[kLodBody3] = findNumbered(root, "car_body_lod", 3);
    m_lodNodes[kLodWheelBack] = findNode(root, "wheel_back-node");
    m_lodNodes[kLodWheelFront] = findNode(root, "wheel_front-node");
}

int32_t Vehicle::SelectNodeGroup(int32_t level) {
    if (m_wrecked || m_crushState != 0) {
        for (int32_t i = kLodWindows; i <= kLodWindowsLod; ++i) show(m_lodNodes[i], false);
        return lodGroup == 255 ? level : lodGroup;
    }
    if (m_exploded && lodGroup == 0) return 0;
    for (quarra::ISceneNode* node : m_lodNodes) show(node, false);
    if (GetKind() == kMotorbikeKind) level = 0;
    if (level == 3 && !m_lodNodes[kLodBody3]) level = 2;
    if (level == 2 && !m_lodNodes[kLodBody2]) level = 1;
    // An open door shows the inside: only the full model has it.
    if (anyDoorActive()) level = 0;
    switch (level) {
    case 0:
        for (int32_t i : {kLodBody, kLodWheelBack, kLodWheelFront}) show(m_lodNodes[i], true);
        for (int32_t i = kLodInterior; i <= 11; ++i) show(m_lodNodes[i], true);
        m_lod0Shown = true;
        break;
    case 1:
        for (int32_t i : {kLodBody, kLodWheelBack, kLodWheelFront, kLodWindowsLod}) show(m_lodNodes[i], true);
        if (m_interiorAtLod1) show(m_lodNodes[kLodInterior], true);
        break;
    case 2:
        show(m_lodNodes[kLodBody2], true);
        break;
    default:
        show(m_lodNodes[kLodBody3], true);
        break;
    }
    return level;
}

void Vehicle::AttachShadow() {
    if (!m_shadowProjector || !ShadowManager::GetInstance()->enabled) return;
    ShadowManager::GetInstance()->GetShadowRoot()->addChild(m_shadowProjector);
}

// --- lights -------------------------------------------------------------------------------------

void VehicleLight::bind(quarra::ISceneNode* ownerNode) {
    owner = ownerNode;
    if (!owner) {
        off();
        attach0 = attach1 = nullptr;
        return;
    }
    attach0 = findNode(owner, attachName0.c_str());
    attach1 = findNode(owner, attachName1.c_str());
}

void VehicleLight::on() {
    if (poolKind < 0) return;
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    auto take = [&](quarra::RefPtr<quarra::ISceneNode>& instance, quarra::ISceneNode* attach) {
        if (instance || !attach) return;
        instance = pool->Take(uint8_t(poolKind), nullptr, 0, nullptr, 0, nullptr);
        if (instance) {
            attach->addChild(instance.get());
            instance->setVisible(true);
        }
    };
    take(instance0, attach0);
    take(instance1, attach1);
}

void VehicleLight::off() {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    for (quarra::RefPtr<quarra::ISceneNode>* instance : {&instance0, &instance1}) {
        if (!*instance) continue;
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

bool VehicleLight::isLit(int32_t sideIndex) const {
    const quarra::ISceneNode* node = sideIndex == 0 ? instance0.get() : instance1.get();
    return node && node->isVisible();
}

void VehicleLight::play() {
    on();
    for (quarra::ISceneNode* node : {instance0.get(), instance1.get()}) {
        quarra::IClipTimelineController* controller = FirstClipController(node);
        if (!controller) continue;
        controller->setLoop(true);
        controller->setTime(controller->Start);
        controller->setSpeed(1.0f);
    }
}

void VehicleLight::stop() {
    for (quarra::ISceneNode* node : {instance0.get(), instance1.get()}) {
        quarra::IClipTimelineController* controller = FirstClipController(node);
        if (!controller) continue;
        controller->setTime(controller->Start);
        controller->setSpeed(0.0f);
    }
}

void VehicleLight::flicker(int32_t ms, float weight) {
    struct Row {
        int32_t enabled, shortMs, flicker, longMs;
    };
    // By how damaged the front is (row 0 the worst): dark, flickering, steady.
    static constexpr Row kRows[11] = {
        {0, 0, 0, 0},        {0, 0, 0, 0},        {50, 100, 1000, 4000}, {50, 100, 1000, 4000},
        {50, 100, 1000, 4000}, {50, 100, 1000, 4000}, {1, 1, 0, 0},          {1, 1, 0, 0},
        {1, 1, 0, 0},        {1, 1, 0, 0},        {1, 1, 0, 0},
    };
    const int32_t row = std::clamp(int32_t((1.0f - weight) * 10.0f), 0, 10);
    const Row& r = kRows[row];
    if (r.enabled == 0) {
        off();
        return;
    }
    on();
    if (r.flicker == 0) {
        setVisible(true);
        side = -1;
        return;
    }
    blinkClock -= ms;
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
        lit = blinkToggle && ((blinkClock >> blinkBit) & 1) != 0;
        if (lit) blinkBit = 4 + quarra::Randomizer::rand() % 5;
    }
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
    const Pair pairs[] = {
        {&m_brakeLights, "light_car_light_00.bdae", "dummy_light_01-node", "dummy_light_02-node"},
        {&m_headLights, "light_car_headlight_00.bdae", "dummy_headlight_01-node", "dummy_headlight_02-node"},
        {&m_reverseLights, "light_car_light_01.bdae", "dummy_light_01-node", "dummy_light_02-node"},
    };
    for (const Pair& p : pairs) {
        const uint8_t slot = pool->FindFile(p.file);
        p.light->poolKind = slot == 255 ? -1 : slot;
        p.light->attachName0 = p.attach0;
        p.light->attachName1 = p.attach1;
        p.light->bind(root);
    }
}

void Vehicle::updateLights(float dt) {
    const int32_t hour = DayTime::GetInstance()->GetHour();
    const bool daytime = hour > 4 && hour < 18;
    if (!daytime && getOccupant(0) && m_morph)
        m_headLights.flicker(int32_t(dt * 1000.0f), getMorphWeight1(m_morph));
    else
        m_headLights.off();

    if (m_brakeLights.attach0 || m_brakeLights.attach1) {
        const bool rearWhole = !m_morph || getMorphWeight2(m_morph) < kRearLightsBroken;
        if ((m_driveFlags & kDriveBrake) && rearWhole) {
            VehicleLight* lit = m_motionState == 1 ? &m_brakeLights : m_motionState == 3 ? &m_reverseLights : nullptr;
            VehicleLight* dark = lit == &m_brakeLights ? &m_reverseLights : &m_brakeLights;
            if (lit) {
                lit->on();
                lit->setVisible(true);
                lit->play();
                dark->off();
            }
        } else {
            m_brakeLights.stop();
            m_brakeLights.off();
            m_reverseLights.stop();
            m_reverseLights.off();
        }
    }

    if (m_lightBarNode) {
        quarra::IClipTimelineController* controller = FirstClipController(m_lightBarNode);
        if (m_driveFlags & kDriveSiren) {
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
