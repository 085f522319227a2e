/*
 * Keeps a single lock-on marker and moves it from target to target instead of making one for each.
 * Build loads the scene once and gives its mesh a private material, which SetColor later tints.
 * SetTarget stores the target, hangs the marker on it and restarts the blink; Update then runs
 * each frame to drop a dead target and refresh size, ring, colour and visibility. The target is
 * tracked even when the scene could not be built, but nothing is drawn then.
 */
#include "Game/Varkon/Lock.h"

#include "Core/Application.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "kzf/console/Console.h"

#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/SRenderState.h"

#include <algorithm>
#include <string>

using quarra::ISceneNode;
using quarra::vector3d;

namespace {

Lock* g_lock = nullptr;

constexpr const char* kSoftName = "target_soft";
constexpr const char* kHardName = "target_hard";
constexpr const char* kShootName = "target_shoot";
constexpr const char* kMeshName = "mesh";
constexpr int32_t kMarkerLayer = -2;
constexpr float kVehicleScale = 2.0f;
constexpr float kVehicleHeight = 100.0f;
// Technique 0's blend factors: one for source and destination (the low byte 17).
constexpr uint32_t kAdditiveFactor = 1;

// The first node of the subtree (the node first) whose name contains the text.
ISceneNode* FindNodeContaining(ISceneNode* node, const char* text) {
    // Null in, null out, here and in DrawnNode, so Build can nest the two calls and test only the
    // final result.
    if (!node) return nullptr;
    if (std::string(node->getName()).find(text) != std::string::npos) return node;
    for (ISceneNode* child : node->getChildren())
        if (ISceneNode* found = FindNodeContaining(child, text)) return found;
    return nullptr;
}

// The node that draws under a named node: the node itself when it has a material, else the first
// node of its subtree that has one (a scene file's named node holds its mesh instance).
ISceneNode* DrawnNode(ISceneNode* node) {
    if (!node) return nullptr;
    // A material alone is not enough: Build clones the mesh of the node found here, so it has to
    // be a mesh node.
    if (node->getMaterialCount() > 0 && dynamic_cast<quarra::IMeshSceneNode*>(node)) return node;
    for (ISceneNode* child : node->getChildren())
        if (ISceneNode* found = DrawnNode(child)) return found;
    return nullptr;
}

bool IsLockCharacter(const LevelObject* object) {
    return object->metaType && object->metaType->HasKind(1);
}

bool IsLockVehicle(const LevelObject* object) {
    return object->metaType && object->metaType->isVehicle;
}

bool IsLockProp(const LevelObject* object) {
    return object->metaType && object->metaType->HasKind(3);
}

const Character* PlayerCharacter() {
    return AsCharacter(GetPlayerObject());
}

// Where the marker hangs on a character: its first aim node in cover, else its second (its own
// node when it has no aim nodes).
ISceneNode* AimNodeOf(Character* character) {
    ISceneNode* node = character->m_aimNodes[character->m_inCover ? 0 : 1];
    return node ? node : character->sceneNode.get();
}

} // namespace

Lock* Lock::GetInstance() {
    if (!g_lock) g_lock = new Lock(kModelFile);
    return g_lock;
}

void Lock::Destroy() {
    delete g_lock;
    g_lock = nullptr;
}

Lock::Lock(const char* file) {
    usable_ = Build(file);
    if (!usable_) {
        kzf::Println("Lock: the marker scene %s lacks its named nodes, its mesh or its material; no marker is "
                     "shown",
                     file);
        // Drops whatever a failed Build had already found. With marker null, HideAndDetach and
        // AttachTo do nothing.
        marker = softNode = hardNode = shootNode = meshNode = nullptr;
        material = nullptr;
    }
    shootScale = 0.0f;
    baseScale = 1.0f;
    heatScale = 1.0f;
    target = nullptr;
    blinkStart = Application::GetDeviceTimeMs();
}

Lock::~Lock() {
    material = nullptr;
    meshNode = nullptr;
    softNode = hardNode = shootNode = nullptr;
    // Takes the marker off the target's node, which would otherwise go on holding it as a child.
    if (marker) marker->remove();
    marker = nullptr;
}

bool Lock::Build(const char* file) {
    marker = Application::LoadSceneNode(file);
    if (!marker) return false;
    // Stays hidden until Update has a living target and decides on visibility.
    marker->setVisible(false);
    softNode = marker->findNodeByName(kSoftName);
    hardNode = marker->findNodeByName(kHardName);
    shootNode = marker->findNodeByName(kShootName);
    ISceneNode* mesh = DrawnNode(FindNodeContaining(marker.get(), kMeshName));
    if (!softNode || !hardNode || !shootNode || !mesh) return false;
    meshNode = mesh;
    mesh->setRenderingLayer(kMarkerLayer);
    quarra::RefPtr<quarra::CMaterial> source = mesh->getMaterial(0);
    quarra::CMaterialRenderer* renderer = source ? source->getRenderer() : nullptr;
    if (!renderer || renderer->getTechniqueCount() == 0) return false;
    material = quarra::CMaterial::allocate(renderer, source->getName(), source->getBaseTechnique(),
                                           quarra::kAllTechniquesMask, quarra::kAllTechniquesMask,
                                           source->getTechniqueSelector(), source->getValues());
    if (!material) return false;
    // The copy goes on a mesh of the marker's own: the scene file's mesh and material stay as
    // they were.
    auto* meshScene = dynamic_cast<quarra::IMeshSceneNode*>(mesh);
    quarra::RefPtr<quarra::IMesh> own = meshScene && meshScene->getMesh() ? meshScene->getMesh()->clone() : nullptr;
    if (!own) return false;
    // SetColor writes to this material, so it must be the one the mesh draws with; slot 0 keeps
    // its vertex attribute map.
    own->setMaterial(0, material.get(), own->getMaterialVertexAttributeMap(0).get());
    meshScene->setMesh(own.get());
    // SetColor skips the material write while this is 0xFFFF.
    colourParameter_ = renderer->getParameterIDByType(quarra::ESPT_DIFFUSE_COLOR, 0, false);

    // Blended over everything, without the depth test; technique 0 adds its colour.
    const uint8_t technique = material->getTechnique();
    if (const quarra::SRenderPass* pass = renderer->getPass(technique, 0)) {
        // The state is copied, changed and set back whole, so the pass keeps its other settings.
        quarra::SRenderState state = pass->RenderState;
        state.BlendEnable = 1;
        state.DepthTestEnable = 0;
        renderer->setPassRenderState(technique, 0, state);
    }
    // Read afresh from the renderer, because the technique in use may itself be 0 and the blend
    // and depth settings made above must survive.
    if (const quarra::SRenderPass* pass = renderer->getPass(0, 0)) {
        quarra::SRenderState state = pass->RenderState;
        state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 1;
        state.BlendFactorSrc = kAdditiveFactor;
        state.BlendFactorDest = kAdditiveFactor;
        renderer->setPassRenderState(0, 0, state);
    }
    return true;
}

void Lock::HideAndDetach() {
    if (!marker) return;
    marker->setVisible(false);
    // Only the link to the parent goes; the marker reference keeps the scene for the next target.
    if (marker->getParent()) marker->remove();
}

void Lock::AttachTo(ISceneNode* parent, const vector3d& at) {
    if (!marker || !parent) return;
    if (marker->getParent() != parent) {
        // The marker's reference keeps it alive between the two parents.
        if (marker->getParent()) marker->remove();
        parent->addChild(marker.get());
    }
    // Set even when the parent is unchanged, since the offset is relative to that parent and may
    // differ.
    marker->setPosition(at);
}

void Lock::SetTarget(LevelObject* object, bool hardLock) {
    // A plain pointer that Update dereferences each frame: the lock must be cleared before the
    // object is freed. It is stored ahead of the usable_ test so that GetTarget works without a
    // marker.
    target = object;
    if (!object) {
        HideAndDetach();
        return;
    }
    if (!usable_) return;
    hardNode->setVisible(hardLock);
    // The first matching class wins, so an object that is both vehicle and character is placed as
    // a vehicle.
    if (IsLockVehicle(object)) {
        baseScale = kVehicleScale;
        heatScale = 1.0f;
        // This scale lasts until the next Update sets one from the distance; baseScale lives on in
        // the size of the shoot ring.
        marker->setScale(vector3d(kVehicleScale, kVehicleScale, kVehicleScale));
        const Vehicle* vehicle = AsVehicle(object);
        const float correction = vehicle ? vehicle->m_lockHeightCorrection : 0.0f;
        // The correction lowers the marker: 30 hangs it at 70 instead of 100.
        AttachTo(object->sceneNode.get(), vector3d(0, 0, kVehicleHeight - correction));
    } else if (IsLockCharacter(object)) {
        baseScale = 1.0f;
        heatScale = 1.0f;
        marker->setScale(vector3d(1, 1, 1));
        if (Character* character = AsCharacter(object))
            AttachTo(AimNodeOf(character), vector3d(0, 0, 0));
        else
            AttachTo(object->sceneNode.get(), vector3d(0, 0, 0));
    } else if (IsLockProp(object)) {
        const float b = object->GetLockScale();
        baseScale = b;
        heatScale = 1.0f;
        marker->setScale(vector3d(b, b, b));
        AttachTo(object->sceneNode.get(), vector3d(0, 0, object->GetLockHeight()));
    }
    // A new target starts with the full health-colour phase before its first white flash.
    blinkStart = Application::GetDeviceTimeMs();
    SetColor(false);
}

void Lock::SetColor(bool white) {
    const Character* player = PlayerCharacter();
    const uint8_t alpha = player && player->m_manualLock ? kHardAlpha : kSoftAlpha;
    if (white) {
        colour_ = quarra::color(255, 255, 255, alpha);
    } else {
        int32_t r = 255;
        const Character* character = target && IsLockCharacter(target) ? AsCharacter(target) : nullptr;
        if (target && !(character && character->isKnockOut())) {
            const int32_t maximum = target->GetMaxHealth();
            // Without a positive maximum there is no health to show: red.
            if (maximum > 0) {
                // The share of health lost becomes red: 75 of 100 gives 63.75, so r is 63 and the
                // colour (63, 192, 0). The inner clamp comes before the cast because converting a
                // float outside the int range is undefined; health above the maximum gives a
                // negative loss and ends as 0, pure green.
                const float lost = (1.0f - float(target->GetHealth()) / float(maximum)) * 255.0f;
                r = std::clamp(int32_t(std::clamp(lost, -1.0f, 256.0f)), 0, 255);
            }
        }
        colour_ = quarra::color(uint8_t(r), uint8_t(255 - r), 0, alpha);
    }
    if (material && colourParameter_ != 0xFFFF) material->setParameterCvtColor(colourParameter_, 0, colour_);
}

void Lock::Update() {
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) {
        // The lock is dropped, not paused: after the cinematic SetTarget has to be called again.
        target = nullptr;
        HideAndDetach();
    }
    if (!target) return;
    // Tested before usable_, so a dead target is let go even when there is no marker.
    if (target->GetHealth() <= 0) {
        target = nullptr;
        HideAndDetach();
        return;
    }
    if (!usable_) return;
    const LevelObject* playerObject = GetPlayerObject();
    const float d = playerObject ? (target->GetPosition() - playerObject->GetPosition()).getLength() : 0.0f;
    // Grows with distance: 1 beside the player, 2.5 at 7500 units and 4 from 15000 on, so a far
    // target's marker stays readable. Without a player object the distance counts as 0.
    const float scale = d > kFarDistance ? 4.0f : 1.0f + 3.0f * d / kFarDistance;
    marker->setScale(vector3d(scale, scale, scale));

    const Character* player = PlayerCharacter();
    const Weapon* weapon = player ? player->getCurrentWeapon() : nullptr;
    // A vehicle's base of 2 with weapon heat 0.5 gives 2.5; no weapon counts as no heat. The ring
    // sits inside the marker, so the distance scale multiplies this.
    shootScale = baseScale + heatScale * (weapon ? weapon->heat : 0.0f);
    shootNode->setScale(vector3d(shootScale, shootScale, shootScale));

    // Repeated each frame because entering or leaving cover changes the aim node. Vehicles and
    // props keep the place SetTarget gave them.
    if (IsLockCharacter(target))
        if (Character* character = AsCharacter(target)) AttachTo(AimNodeOf(character), vector3d(0, 0, 0));

    const uint32_t now = Application::GetDeviceTimeMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const uint32_t t = now - blinkStart;
    // Health colour from 0 to 249 ms, white from 250 to 374. The frame that reaches 375 only
    // restarts the cycle and keeps the last colour until the next one.
    if (t < kHealthColourMs)
        SetColor(false);
    else if (t < kBlinkCycleMs)
        SetColor(true);
    else
        blinkStart = now;

    // Aiming hides the marker but keeps the target, so it reappears once the player stops aiming.
    marker->setVisible(!(player && player->isAimingWeapon()));
}
