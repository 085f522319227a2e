// How a level object shows: its LOD node groups chosen by camera distance, the marker above it,
// the sun-occlusion factor of its materials, the one- or two-light techniques of its
// "Multilight-fx" materials, the frustum test and the pooled effect nodes.
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/SunOcclusionManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/CharacterModels.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include "kzf/console/Console.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/scene/SSceneNodeArray.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace quarra;

namespace {

// A lone switch that guards no other data, so the relaxed loads and stores below are enough.
std::atomic<bool> g_cullCharacterParticles{true};

constexpr uint16_t kNoParameter = 0xFFFF;
constexpr uint8_t kNoTechnique = 255;

// The one-light techniques of "Multilight-fx" and their two-light counterparts.
constexpr const char* kOneLight[4] = {"L1_----_----_----_----_----_----", "L1_----_----_----_Nm_----_----",
                                      "L1_----_At_----_Nm_----_----", "L1_----_Al_----_Nm_----_----"};
// Paired with kOneLight by index: entry i differs only in its L1 or L2 prefix. ApplyMultilight
// relies on this, so both tables must change together.
constexpr const char* kTwoLight[4] = {"L2_----_----_----_----_----_----", "L2_----_----_----_Nm_----_----",
                                      "L2_----_At_----_Nm_----_----", "L2_----_Al_----_Nm_----_----"};

// The index of a named parameter of the material's renderer, or kNoParameter.
uint16_t ParameterOf(const CMaterial* material, const char* name) {
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    return renderer ? renderer->getParameterID(name) : kNoParameter;
}

} // namespace

bool CullCharacterParticles() {
    return g_cullCharacterParticles.load(std::memory_order_relaxed);
}

void SetCullCharacterParticles(bool on) {
    g_cullCharacterParticles.store(on, std::memory_order_relaxed);
}

// --- LOD node groups ----------------------------------------------------------------------------

void LevelObject::BuildNodeGroups() {
    if (!sceneNode || lodClass < 1 || lodClass > 254) return;
    // The array made at the end is assigned to a plain pointer, so an earlier one has to be freed
    // first.
    FreeLodGroups();
    // A new node shows all of its parts: no group is chosen on it yet.
    lodGroup = 255;

    SSceneNodeArray meshes;
    for (uint32_t type : kMeshNodeTypes) sceneNode->findNodesByType(type, meshes);

    // The groups hold the parents of the meshes, not the meshes, because the parent carries the
    // suffix and is what gets shown or hidden. A parent without a suffix goes to group 0.
    std::vector<ISceneNode*> groups[kLodGroupCount];
    bool suffixed = false;
    for (const RefPtr<ISceneNode>& mesh : meshes) {
        ISceneNode* parent = mesh->getParent();
        if (!parent) continue;
        const char* parentName = parent->getName();
        int32_t group = 0;
        // In any letter case, as the character pool reads the level names ("char_x_LOD1").
        if (const char* at = parentName ? FindLodSuffix(parentName) : nullptr) {
            int number = -1;
            // Skips the four characters of the suffix and reads the number behind it:
            // "char_x_LOD1" gives 1. A number outside 0 to 5 would index past the array, so that
            // part is left out and no group switch touches its visibility.
            if (std::sscanf(at + 4, "%d", &number) != 1 || number < 0 || number >= kLodGroupCount) {
                kzf::Println("%s: model part %s has no LOD group number from 0 to 5; left out of the LOD groups",
                             name.c_str(), parentName);
                continue;
            }
            group = number;
            suffixed = true;
        }
        std::vector<ISceneNode*>& list = groups[group];
        // A parent with several meshes is found once for each mesh but listed once.
        if (std::find(list.begin(), list.end(), parent) == list.end()) list.push_back(parent);
    }
    // With no suffix anywhere there is nothing to switch between, so no array is made.
    if (!suffixed) return;
    lodGroups = new std::vector<ISceneNode*>[kLodGroupCount];
    for (int32_t i = 0; i < kLodGroupCount; ++i) lodGroups[i] = std::move(groups[i]);
}

void LevelObject::UpdateLod() {
    if (!sceneNode || !HasNodeGroups()) return;
    // Switch distances are in units of 100 world units: a camera 3000 away gives 30.
    cameraDistance = (GetPosition() - CameraManager::GetInstance()->GetPosition()).getLength() / 100.0f;

    int32_t group = 0;
    if (lodClass < manager->lodClasses.size()) {
        LodClass& lod = manager->lodClasses[lodClass];
        const std::vector<float>& switches = lod.switchDistances;
        const int32_t count = int32_t(switches.size());
        if (count == 0 || count > kLodGroupCount) {
            if (!lod.switchCountReported) {
                kzf::Println("LOD class %s has %d switch distances, not 1 to 6; its objects show groups 0 to 5 at most",
                             lod.name.c_str(), int(count));
                lod.switchCountReported = true;
            }
        }
        // Picks the first switch distance beyond the camera, or the last group when none is. With
        // switches 10, 25 and 60, a distance of 30 gives group 2, and so does 80. An empty list
        // gives group 0, and a list longer than six is cut to group 5 after the loop.
        group = std::max(count - 1, 0);
        for (int32_t i = 0; i < count; ++i)
            if (switches[size_t(i)] > cameraDistance) {
                group = i;
                break;
            }
        group = std::min(group, kLodGroupCount - 1);
    }

    // Full detail overrides distance during a cinematic and for the vehicle the player drives.
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) {
        group = 0;
    } else if (metaType && metaType->isVehicle) {
        if (LevelObject* player = GetPlayerObject())
            if (VehicleDriverOf(this) == player) group = 0;
    }
    // Stores the group really shown, which can be lower than the one asked for when that one is
    // empty.
    if (group != lodGroup) lodGroup = uint8_t(SelectNodeGroup(group));
}

int32_t LevelObject::SelectNodeGroup(int32_t group) {
    if (!lodGroups) return group;
    // An empty group falls back to the next lower one that has nodes: with only 0, 1 and 3 filled,
    // asking for 2 shows 1. The search stops at 0 even if that is empty, and then all listed nodes
    // are hidden.
    int32_t chosen = std::clamp(group, 0, kLodGroupCount - 1);
    while (chosen > 0 && lodGroups[chosen].empty()) --chosen;
    for (int32_t i = 0; i < kLodGroupCount; ++i)
        for (ISceneNode* node : lodGroups[i]) node->setVisible(i == chosen);
    return chosen;
}

void LevelObject::ForceNodeGroup(int32_t group) {
    // Holds only until UpdateLod next works out a different group from the distance.
    if (group != lodGroup) lodGroup = uint8_t(SelectNodeGroup(group));
}

// --- marker -------------------------------------------------------------------------------------

void LevelObject::SetMarker(int32_t variant) {
    if (variant == markerVariant) return;
    // The variant indexes both the slot table and the icon table, so it must be inside the shorter
    // one. A variant outside it is treated as -1, which takes the marker down, and the repeated
    // comparison stops early if there was no marker anyway.
    if (variant >= 0 && (size_t(variant) >= manager->markerSlots.size() || size_t(variant) >= manager->markerIcons.size())) {
        kzf::Println("%s: marker variant %d is not in the marker table (%zu variants); no marker", name.c_str(),
                     int(variant), std::min(manager->markerSlots.size(), manager->markerIcons.size()));
        variant = -1;
        if (variant == markerVariant) return;
    }
    // A marker in view is first taken down by a nested call with -1, which can free markerNode so
    // that a new node can be taken below. Its minimap marker and map points are removed here
    // because the nested call does not do that.
    if (markerNode && markerNode->isTrulyVisible() && variant != -1) {
        SetMarker(-1);
        if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
        NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
    }
    markerVariant = int8_t(variant < 0 ? -1 : variant);

    if (variant < 0) {
        if (!markerNode) return;
        markerNode->setVisible(false);
        // Slot 255 means there is no pool slot to return the node to, so it is only hidden.
        // Otherwise the node is detached from its parent before it goes back.
        if (markerPoolSlot == 255) return;
        markerNode->remove();
        // The reference and the slot are dropped only when the pool answers 1; on another answer
        // the object keeps both, so a later call can still find the node.
        if (SceneNodeManager::GetInstance()->GiveBack(markerPoolSlot, markerNode.get()) == 1) {
            markerNode = nullptr;
            markerPoolSlot = 255;
        }
        return;
    }

    mapIcon = uint8_t(manager->markerIcons[size_t(variant)]);
    // The icon above changes in any case; an object that still holds a marker node, or has no
    // scene node to attach one to, gets nothing more.
    if (markerNode || !sceneNode) return;
    const uint8_t slot = uint8_t(manager->markerSlots[size_t(variant)]);
    markerNode = SceneNodeManager::GetInstance()->Take(slot, this, 0, nullptr, 0, nullptr);
    if (!markerNode) return;
    // Recorded only after the pool has given a node, so that the slot matches the node to be
    // returned.
    markerPoolSlot = slot;
    sceneNode->addChild(markerNode.get());
    markerNode->setVisible(true);
    if (IClipTimelineController* clip = FirstClipController(markerNode.get())) clip->setLoop(true);
    // Clears whatever transformation the pooled node came with. The height is set afterwards,
    // since the identity matrix would wipe it out.
    markerNode->setRelativeTransformation(matrix4());
    markerNode->setPosition(vector3d(0, 0, GetMarkerHeight()));
    markerNode->updateAbsoluteTransformation(0);
}

void LevelObject::ShowMarker(bool show) {
    // Changes visibility only; the variant, the node and its pool slot stay, so the marker can be
    // shown again without the pool.
    if (markerNode) markerNode->setVisible(show);
}

// --- sun occlusion ------------------------------------------------------------------------------

void LevelObject::ApplySunOcclusion() {
    if (SunOcclusionParams* params = GetSunOcclusionParams()) RebuildSunOcclusion(*params, sceneNode.get());
}

void LevelObject::RebuildSunOcclusion(SunOcclusionParams& params, ISceneNode* node) {
    // The two lists run in parallel: paramIndices[i] is the factor's parameter in materials[i],
    // and count is their common length. Materials without the parameter are skipped, so five
    // materials of which two have it give a count of 2. A null node leaves both lists empty.
    params.materials.clear();
    params.paramIndices.clear();
    params.count = 0;
    if (!node) return;
    const uint32_t count = node->getMaterialCount();
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<CMaterial> material = node->getMaterial(i);
        const uint16_t parameter = ParameterOf(material.get(), "SunOcclusionFactor");
        if (parameter == kNoParameter) continue;
        params.materials.push_back(std::move(material));
        params.paramIndices.push_back(parameter);
        ++params.count;
    }
}

float LevelObject::QuerySunOcclusion(SunOcclusionParams& params, const vector3d& position, bool isPlayer, void*& cell,
                                     float& value, bool recompute) {
    // With no material to set, the lookup is skipped and the factor is 1.
    if (params.count <= 0) return 1.0f;
    float factor = SunOcclusionManager::GetInstance()->Lookup(position, cell, value, recompute, -1, !isPlayer);
    // The time of day sets a floor: a looked-up 0.2 with a minimum of 0.35 gives 0.35.
    factor = std::max(factor, DayTime::GetInstance()->GetMinOcclusion());
    const size_t count = std::min({size_t(params.count), params.materials.size(), params.paramIndices.size()});
    for (size_t i = 0; i < count; ++i)
        if (params.materials[i]) params.materials[i]->setParameterFloat(uint16_t(params.paramIndices[i]), 0, factor);
    return factor;
}

float LevelObject::PostUpdate() {
    SunOcclusionParams* params = GetSunOcclusionParams();
    if (!params) return 1.0f;
    // The vehicle is compared only once a player object is known to exist.
    const bool isPlayer = this == GetPlayerObject() || (GetPlayerObject() && this == PlayerVehicle());
    bool recompute = false;
    // Counting down from 8 asks for a fresh value on every eighth call. The other calls pass the
    // stored cell and value with recompute off, yet still write the factor to the materials.
    if (--sunOcclusionCountdown == 0) {
        sunOcclusionCountdown = 8;
        recompute = true;
    }
    return QuerySunOcclusion(*params, GetPosition(), isPlayer, sunOcclusionCell, sunOcclusionValue, recompute);
}

// --- multilight ---------------------------------------------------------------------------------

int32_t LevelObject::ApplyMultilight(int32_t level) {
    if (!sceneNode) return 0;
    // Level 1 switches from one light to two; any other level switches back. A material already on
    // the wanted side matches no name in the source table, so repeating a call changes nothing.
    const char* const* from = level == 1 ? kOneLight : kTwoLight;
    const char* const* to = level == 1 ? kTwoLight : kOneLight;
    const uint32_t count = sceneNode->getMaterialCount();
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<CMaterial> material = sceneNode->getMaterial(i);
        CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (!renderer || std::strcmp(renderer->getName(), "Multilight-fx") != 0) continue;
        const STechnique* technique = renderer->getTechnique(material->getBaseTechnique());
        const char* current = technique ? technique->Name.c_str() : nullptr;
        if (!current) continue;
        for (int32_t pair = 0; pair < 4; ++pair) {
            if (std::strcmp(current, from[pair]) != 0) continue;
            const uint8_t target = renderer->getTechniqueID(to[pair]);
            // If the renderer lacks the counterpart, the material keeps its present technique.
            if (target != kNoTechnique) material->setTechnique(target);
            break;
        }
    }
    // This is the number of materials looked at, not the number switched.
    return int32_t(count);
}

// --- frustum ------------------------------------------------------------------------------------

bool BoxInFrustum(const box3d& box, const CameraFrustum& frustum) {
    const box3d& f = frustum.box;
    // A cheap rejection against the box around the frustum comes before the plane tests.
    if (box.MaxEdge.X < f.MinEdge.X || box.MaxEdge.Y < f.MinEdge.Y || box.MaxEdge.Z < f.MinEdge.Z ||
        box.MinEdge.X > f.MaxEdge.X || box.MinEdge.Y > f.MaxEdge.Y || box.MinEdge.Z > f.MaxEdge.Z)
        return false;
    for (const plane3d& plane : frustum.planes) {
        const vector3d& n = plane.Normal;
        // Plane normals point out of the frustum, so this picks the box corner lying furthest
        // inward. If even that corner is outside, the whole box is. For normal (1, 0, 0) and D =
        // -10, a box from X 12 to 15 gives 2 and is rejected, while one from 8 to 15 gives -2 and
        // passes. A box outside near a frustum edge can still pass, so true means possibly
        // visible.
        const vector3d corner(n.X >= 0 ? box.MinEdge.X : box.MaxEdge.X, n.Y >= 0 ? box.MinEdge.Y : box.MaxEdge.Y,
                              n.Z >= 0 ? box.MinEdge.Z : box.MaxEdge.Z);
        if (n.X * corner.X + n.Y * corner.Y + n.Z * corner.Z + plane.D > 0) return false;
    }
    return true;
}

bool LevelObject::IsInFrustum() const {
    const CameraFrustum* frustum = CameraManager::GetInstance()->GetFrustum();
    // Without a frustum the object counts as not visible.
    if (!frustum) return false;
    // The frustum is in world space, so the boxes are the nodes' transformed ones.
    ISceneNode* node = sceneNode.get();
    if (ISceneNode* alternative = GetAltBoxSource()) node = alternative;
    if (!node) return false;
    return BoxInFrustum(node->getTransformedBoundingBox(), *frustum);
}

// --- effect nodes -------------------------------------------------------------------------------

void LevelObject::ReleaseEffectNodes() {
    for (PooledNode* handle : effectNodes) {
        if (!handle) continue;
        // Children that have faded to alpha 0 are hidden, and shown again once their alpha rises.
        // Only the first material of each child is asked.
        if (CullCharacterParticles() && handle->node && handle->node->isTrulyVisible()) {
            for (ISceneNode* child : handle->node->getChildren()) {
                if (child->getMaterialCount() == 0) continue;
                RefPtr<CMaterial> material = child->getMaterial(0);
                const uint16_t parameter = ParameterOf(material.get(), "Object_Alpha");
                float alpha = 0.0f;
                // A child without the parameter keeps its visibility.
                if (parameter == kNoParameter || !material->getParameterFloat(parameter, 0, alpha)) continue;
                child->setVisible(alpha > 0.0f);
            }
        }
        // Hold and Release only park a node in heldNode; this step returns it to the pool. With a
        // slot outside 0 to 254 only the reference is dropped.
        if (handle->heldNode) {
            if (handle->poolSlot >= 0 && handle->poolSlot < 255)
                SceneNodeManager::GetInstance()->GiveBack(uint8_t(handle->poolSlot), handle->heldNode.get());
            handle->heldNode = nullptr;
        }
    }
}

// --- pooled effect-node handle ------------------------------------------------------------------

IClipTimelineController* FirstClipController(ISceneNode* node) {
    // Null covers a missing node, an empty animator list and an empty first entry, so callers need
    // a single test.
    if (!node) return nullptr;
    const SAnimatorList& animators = node->getAnimators();
    if (animators.empty()) return nullptr;
    ISceneNodeAnimator* first = *animators.begin();
    return first ? first->getController().get() : nullptr;
}

IClipTimelineController* RestartFirstClip(ISceneNode* node, bool loop, float speed,
                                          IClipTimelineController::EndCallbackFunction onEnd, void* userData) {
    IClipTimelineController* clip = FirstClipController(node);
    if (!clip) return nullptr;
    // The clip may have been left at its end with speed 0 by OnClipEndStay, so time and speed are
    // both set again. The new end callback replaces the earlier one.
    clip->setTime(clip->Start);
    clip->setLoop(loop);
    clip->setEndCallback(onEnd, userData);
    clip->setSpeed(speed);
    return clip;
}

namespace {

void HideAtClipEnd(IClipTimelineController* clip, void* node) {
    // Unhooks itself first, so the clip does not keep the raw node pointer after this run.
    if (clip) clip->setEndCallback(nullptr, nullptr);
    if (node) static_cast<ISceneNode*>(node)->setVisible(false);
}

} // namespace

void PlayEffectOnce(ISceneNode* node, const vector3d& position, const quaternion* rotation) {
    if (!node) return;
    node->setVisible(true);
    node->setPosition(position);
    if (rotation) node->setRotation(*rotation);
    node->updateAbsoluteTransformation(1);
    // The end callback hides the node. A node without a clip gets no callback and stays visible
    // until something else hides it.
    RestartFirstClip(node, false, 1.0f, &HideAtClipEnd, node);
}

void RemoveEffect(ISceneNode* node) {
    if (!node) return;
    // The callback set by PlayEffectOnce carries a raw node pointer, so it is cleared before the
    // node is detached and possibly freed.
    if (IClipTimelineController* clip = FirstClipController(node)) clip->setEndCallback(nullptr, nullptr);
    node->remove();
}

// Both the current and the held node can have a clip that points here. Comparing the user data
// leaves alone a callback that someone else has since set on the same clip.
PooledNode::~PooledNode() {
    // A clip that ends after the handle is gone must not call back into it.
    for (ISceneNode* n : {node.get(), heldNode.get()})
        if (IClipTimelineController* clip = FirstClipController(n); clip && clip->EndCallbackUserData == this) {
            clip->EndCallback = nullptr;
            clip->EndCallbackUserData = nullptr;
        }
}

void PooledNode::Acquire(int32_t slot) {
    poolSlot = slot;
    // The current node is parked, not dropped. If the new slot is outside 0 to 254, the handle
    // ends with no current node.
    if (node) Hold();
    if (slot < 0 || slot >= 255) return;
    node = SceneNodeManager::GetInstance()->Take(uint8_t(slot), nullptr, 0, nullptr, 0, nullptr);
    if (node) node->setVisible(true);
}

void PooledNode::Hold() {
    if (!node) return;
    // One node is held at a time: an older held node goes back to the pool now.
    if (heldNode && heldNode != node && poolSlot >= 0 && poolSlot < 255)
        SceneNodeManager::GetInstance()->GiveBack(uint8_t(poolSlot), heldNode.get());
    // From here the handle counts as empty, while the reference keeps the node alive until
    // ReleaseEffectNodes or a later Hold replaces it.
    heldNode = std::move(node);
    node = nullptr;
}

void PooledNode::Release() {
    if (!node) return;
    // Hiding comes before Hold because Hold clears node. A second Release finds no node and does
    // nothing.
    node->setVisible(false);
    Hold();
}

void PooledNode::SetAlpha(float alpha) {
    if (!node) return;
    if (node->getMaterialCount() > 0) {
        RefPtr<CMaterial> material = node->getMaterial(0);
        const uint16_t parameter = ParameterOf(material.get(), "Object_Alpha");
        if (parameter != kNoParameter) material->setParameterFloat(parameter, 0, alpha);
    }
    // Exactly 0 ends the use of the node: it is parked and later SetAlpha calls do nothing until
    // Acquire brings another. Small values such as 0.01 keep it.
    if (alpha == 0.0f) Release();
}

void PooledNode::PlayAnimation(bool loop, int32_t mode) {
    if (!node) return;
    node->setVisible(true);
    // Mode 1 plays at half speed and ends on the first frame; other modes play at full speed and
    // end on the last. The clip stores this handle's address, so the handle must not move while
    // the callback is set.
    RestartFirstClip(node.get(), loop, mode == 1 ? 0.5f : 1.0f, mode == 1 ? &OnClipEndRewind : &OnClipEndStay, this);
}

void PooledNode::StopLoop() {
    // Time and speed are untouched, so the pass under way plays to its end.
    if (IClipTimelineController* clip = FirstClipController(node.get())) clip->setLoop(false);
}

void PooledNode::OnClipEndRewind(IClipTimelineController* clip, void* data) {
    // Speed 0 freezes the clip on its first frame until it is restarted. The data pointer is the
    // PooledNode given by PlayAnimation; with autoHide its node is then hidden and parked.
    clip->setTime(clip->Start);
    clip->setSpeed(0.0f);
    auto* handle = static_cast<PooledNode*>(data);
    if (handle->autoHide) handle->Release();
}

void PooledNode::OnClipEndStay(IClipTimelineController* clip, void* data) {
    // The same as OnClipEndRewind, but the effect freezes in its final pose.
    clip->setTime(clip->End);
    clip->setSpeed(0.0f);
    auto* handle = static_cast<PooledNode*>(data);
    if (handle->autoHide) handle->Release();
}
