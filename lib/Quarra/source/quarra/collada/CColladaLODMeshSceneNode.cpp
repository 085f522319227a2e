/*
 * Draws one mesh list out of several, chosen by a selector from the active camera and the node's
 * box. onAnimate settles CurrentLevel, registration then hands that level's buffers to the scene
 * manager under packed ids, and render unpacks an id to find its mesh and buffer again. A change
 * of level marks the boxes stale, and they are rebuilt on demand. Warm-up goes through all levels,
 * so an id carries its level and does not depend on CurrentLevel.
 */
#include "quarra/collada/CColladaLODMeshSceneNode.h"

#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include "kzf/memory/Memory.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaLODMeshSceneNode";

const std::vector<RefPtr<IColladaMesh>> kNoMeshes;

} // namespace

// The base class starts without a mesh. Levels gets at least one entry even with no selector or
// one that reports zero levels, which keeps Levels.size() - 1 in selectLevel from wrapping.
CColladaLODMeshSceneNode::CColladaLODMeshSceneNode(ILODSelector* selector, const SColladaNode* record, int32_t id,
                                                   const vector3d& position, const quaternion& rotation,
                                                   const vector3d& scale)
    : CColladaMeshSceneNode(nullptr, record, id, position, rotation, scale), Selector(selector),
      Levels(selector && selector->getLevelCount() ? selector->getLevelCount() : 1) {}

CColladaLODMeshSceneNode::~CColladaLODMeshSceneNode() {
    Mesh = nullptr;
    Levels.clear();
    Selector = nullptr;
}

// With three levels, 0 to 2 are accepted and 3 returns false. Meshes keep the order they were
// added in, and that position becomes the mesh part of a registration id.
bool CColladaLODMeshSceneNode::appendMesh(uint32_t level, IColladaMesh* mesh) {
    if (!mesh || level >= Levels.size()) return false;
    Levels[level].emplace_back(mesh);
    if (level == CurrentLevel) LevelChanged = true;
    return true;
}

const std::vector<RefPtr<IColladaMesh>>& CColladaLODMeshSceneNode::getLevelMeshes(uint32_t level) const {
    return level < Levels.size() ? Levels[level] : kNoMeshes;
}

void CColladaLODMeshSceneNode::selectLevel() {
    const int64_t frame = Timer::getTickCount();
    // A second call at the same tick count returns here, so the level cannot change twice within
    // it.
    if (frame == SelectionStamp) return;
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    uint32_t level = CurrentLevel;
    if (camera && Selector) {
        // The selector is given the box of the level still current, because CurrentLevel is not
        // updated until below.
        level = Selector->select(camera, getTransformedBoundingBox(), CurrentLevel, -1.0f);
        // An answer past the end is replaced by the last level: with three levels, 5 becomes 2.
        if (level >= Levels.size()) level = uint32_t(Levels.size() - 1);
    }
    if (level != CurrentLevel) {
        // A change not yet seen by the box stays pending until the box is rebuilt.
        LevelChanged = true;
        setFlag(EFlagBoundingBoxDirty, true);
    }
    CurrentLevel = level;
    SelectionStamp = frame;
    if (ICuller* culler = getCuller()) culler->onNodeChanged(getParent(), this);
}

void CColladaLODMeshSceneNode::onAnimate(float timeMs) {
    selectLevel();
    // The mesh last drawn, whichever level it came from.
    CColladaMeshSceneNode::onAnimate(timeMs);
}

// An id has 8 bits for the level, 8 for the mesh and 16 for the buffer index plus one. Index 65534
// is therefore the last that fits, stored as 65535; a larger one would spill into the mesh bits
// and name the wrong buffer.
bool CColladaLODMeshSceneNode::fitsId(uint32_t level, uint32_t meshIndex, uint32_t bufferIndex) {
    if (level < 256 && meshIndex < 256 && bufferIndex < 65535) return true;
    if (!LoggedIdOverflow) {
        LoggedIdOverflow = true;
        printLogf(ELL_ERROR, "level-of-detail node \"%s\": level %u, mesh %u, buffer %u cannot be named by a "
                  "registration id; such buffers are not drawn", getUID(), level, meshIndex, bufferIndex);
    }
    return false;
}

int32_t CColladaLODMeshSceneNode::onRegisterSceneNode(intptr_t context) {
    if (!SceneManager || !SceneManager->getVideoDriver() || CurrentLevel >= Levels.size()) return 1;
    const std::vector<RefPtr<IColladaMesh>>& meshes = Levels[CurrentLevel];
    for (uint32_t j = 0; j < meshes.size(); ++j) {
        IColladaMesh* mesh = meshes[j].get();
        const uint32_t count = mesh->getMeshBufferCount();
        for (uint32_t i = 0; i < count; ++i)
            if (mesh->getMeshBuffer(i) && fitsId(CurrentLevel, j, i))
                registerBuffer(mesh, i, packId(CurrentLevel, j, i), context);
    }
    return 1;
}

// Unlike onRegisterSceneNode this walks all levels and goes straight to the registration target,
// so buffers of levels not yet chosen are registered too.
int32_t CColladaLODMeshSceneNode::onRegisterForWarmUp(intptr_t context) {
    ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr;
    if (!target) return 1;
    for (uint32_t l = 0; l < Levels.size(); ++l)
        for (uint32_t j = 0; j < Levels[l].size(); ++j) {
            IColladaMesh* mesh = Levels[l][j].get();
            for (uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i) {
                if (!mesh->getMeshBuffer(i) || !fitsId(l, j, i)) continue;
                const RefPtr<CMaterial> material = mesh->getMaterial(i);
                const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
                // The first pass of the material's technique decides the group: blending makes the
                // buffer transparent, while no blending, or no material, renderer or pass, leaves
                // it solid.
                const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
                target->registerNodeForRendering(this, context, material.get(), packId(l, j, i),
                                                 pass && pass->RenderState.BlendEnable ? ESNRP_TRANSPARENT
                                                                                       : ESNRP_SOLID,
                                                 nullptr, kNodeRenderingLayer);
            }
        }
    return 1;
}

// For id 0x02010005 this gives level 2 and mesh 1; render takes the low word 5 as buffer 4. An id
// whose level or mesh is not there yields null.
IColladaMesh* CColladaLODMeshSceneNode::meshOf(uint32_t id) const {
    const uint32_t level = id >> 24, j = (id >> 16) & 0xFF;
    return level < Levels.size() && j < Levels[level].size() ? Levels[level][j].get() : nullptr;
}

void CColladaLODMeshSceneNode::render(uint32_t id) {
    IColladaMesh* mesh = meshOf(id);
    // A low word of zero names no buffer; subtracting one from it would wrap to the largest index.
    if (!mesh || (id & 0xFFFF) == 0) return;
    useMesh(mesh);
    drawBuffer((id & 0xFFFF) - 1);
}

uint32_t CColladaLODMeshSceneNode::getBufferVertexCount(uint32_t id) const {
    IColladaMesh* mesh = meshOf(id);
    const RefPtr<CMeshBuffer> buffer = mesh && (id & 0xFFFF) ? mesh->getMeshBuffer((id & 0xFFFF) - 1) : nullptr;
    return buffer && buffer->VertexStreams ? buffer->VertexStreams->VertexCount : 0;
}

const box3d& CColladaLODMeshSceneNode::getBoundingBox() const {
    if (LevelChanged) {
        Box.makeEmpty();
        if (CurrentLevel < Levels.size())
            for (const RefPtr<IColladaMesh>& mesh : Levels[CurrentLevel]) Box.addInternalBox(mesh->getBoundingBox());
        LevelChanged = false;
    }
    return Box;
}

const box3d& CColladaLODMeshSceneNode::getTransformedBoundingBox() {
    if (!(getFlags() & kExactBoundingBox)) return ISceneNode::getTransformedBoundingBox();
    if (getFlags() & EFlagBoundingBoxDirty) {
        box3d box;
        if (CurrentLevel < Levels.size())
            for (const RefPtr<IColladaMesh>& mesh : Levels[CurrentLevel]) addExactBox(mesh.get(), box);
        for (ISceneNode* child : getChildren()) box.addInternalBox(child->getTransformedBoundingBox());
        TransformedBoundingBox = box;
        setFlag(EFlagBoundingBoxDirty, false);
    }
    return TransformedBoundingBox;
}

// A record settles the answer even when its Id is null, which gives an empty string. Without one,
// the mesh in use is asked, then the first mesh of the current level.
const char* CColladaLODMeshSceneNode::getUID() const {
    if (Record) return Record->Id ? Record->Id : "";
    if (Mesh) return Mesh->getId();
    if (CurrentLevel < Levels.size() && !Levels[CurrentLevel].empty()) return Levels[CurrentLevel][0]->getId();
    return "";
}

RefPtr<ISceneNode> CColladaLODMeshSceneNode::clone() {
    RefPtr<CColladaLODMeshSceneNode> copy(new (0, 0, kSourceTag, __LINE__) CColladaLODMeshSceneNode(
        Selector.get(), Record, getID(), getPosition(), getRotation(), getScale()));
    // The constructor fills no level, so whatever the copy has beyond selector, record, id and
    // placement comes from here.
    copy->cloneMembers(this);
    return copy;
}

void CColladaLODMeshSceneNode::onVisibilityChanged(bool visible) {
    if (CurrentLevel >= Levels.size()) return;
    for (const RefPtr<IColladaMesh>& mesh : Levels[CurrentLevel]) {
        // The base method acts on the mesh in use, so each mesh of the level takes that place in
        // turn.
        useMesh(mesh.get());
        CColladaMeshSceneNode::onVisibilityChanged(visible);
    }
}

} // namespace quarra
