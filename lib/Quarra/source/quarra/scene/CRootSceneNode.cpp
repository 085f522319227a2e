/*
 * Acts as the root of a Collada scene and as the registry where its parts find each other:
 * materials, lights, cameras, meshes, particle systems and selectors. Objects are registered while
 * the scene is built; finish then links those that need the whole tree, and resolveLightBindings
 * turns stored light texts into light parameters. Materials and light bindings are counted by hand
 * with grab and drop, while the other registries hold counted pointers. The root also decides when
 * its subtree is animated: in mode 0 during registration, with the time last passed to onAnimate,
 * and in mode 1 by onAnimate itself.
 */
#include "quarra/scene/CRootSceneNode.h"

#include "quarra/collada/CColladaCameraSceneNode.h"
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace quarra {

namespace {

bool sameIgnoringCase(const char* a, const char* b) {
    // Null on either side is no match, so callers can pass a null uid.
    return a && b && strcasecmp(a, b) == 0;
}

} // namespace

CRootSceneNode::CRootSceneNode() : CColladaNodeBase(nullptr, nullptr) {}

CRootSceneNode::CRootSceneNode(const CColladaDatabase& database) : CColladaNodeBase(&database, nullptr) {}

CRootSceneNode::~CRootSceneNode() {
    removeAll();
    std::vector<SMaterialEntry> listed;
    // The list is emptied first, so a call back into this root during the loops finds no
    // materials. All back pointers are cleared before the first material is dropped.
    listed.swap(Materials);
    for (const SMaterialEntry& e : listed) e.Material->setRootSceneNode(nullptr);
    for (const SMaterialEntry& e : listed) e.Material->drop();
    dropLightBindings();
    Selectors.clear();
    ParticleSystems.clear();
    SkinnedMeshes.clear();
    MorphingMeshes.clear();
    Cameras.clear();
    Lights.clear();
    Kept.clear();
    Database.reset();
}

// --- material list -----------------------------------------------------------------------------

void CRootSceneNode::addMaterial(CMaterial* material, const SColladaMaterial* record) {
    if (!material) return;
    // A material is listed once; adding it again keeps the record of the first call.
    for (const SMaterialEntry& e : Materials)
        if (e.Material == material) return;
    // Balanced by the drop in removeMaterial or in the destructor.
    material->grab();
    Materials.push_back(SMaterialEntry{record, material});
    material->setRootSceneNode(this);
}

bool CRootSceneNode::removeMaterial(CMaterial* material) {
    auto it = std::find_if(Materials.begin(), Materials.end(),
                           [material](const SMaterialEntry& e) { return e.Material == material; });
    if (it == Materials.end()) return false;
    Materials.erase(it);
    // The material may have been given to another root since, and that link must stay.
    if (material->getRootSceneNode() == this) material->setRootSceneNode(nullptr);
    // Comes last because it may destroy the material.
    material->drop();
    return true;
}

RefPtr<CMaterial> CRootSceneNode::findMaterial(const char* name) const {
    if (!name) return nullptr;
    // Compares the material's own name, whereas getMaterialByName goes by the name in the Collada
    // record.
    for (const SMaterialEntry& e : Materials)
        if (std::strcmp(e.Material->getName(), name) == 0) return RefPtr<CMaterial>(e.Material);
    return nullptr;
}

RefPtr<CMaterial> CRootSceneNode::getMaterialByName(const char* name, IVideoDriver* driver) {
    if (!name) return nullptr;
    for (const SMaterialEntry& e : Materials)
        if (e.Record && e.Record->Name && std::strcmp(e.Record->Name, name) == 0) return RefPtr<CMaterial>(e.Material);
    // Without a driver only materials that are already listed can be found; nothing is built.
    if (!driver || !Database) return nullptr;
    return getMaterialForRecord(Database->getMaterialRecord(name), driver);
}

RefPtr<CMaterial> CRootSceneNode::getMaterialForRecord(const SColladaMaterial* record, IVideoDriver* driver) {
    if (!record) return nullptr;
    // Materials of one name are built once per root.
    for (const SMaterialEntry& e : Materials)
        if (e.Record == record || (e.Record && e.Record->Name && record->Name && std::strcmp(e.Record->Name, record->Name) == 0))
            return RefPtr<CMaterial>(e.Material);
    if (!driver || !Database) return nullptr;
    RefPtr<CMaterial> material = Database->createMaterial(driver, record, this);
    // A failed build is not listed, so a later call tries again.
    if (material) addMaterial(material.get(), record);
    return material;
}

RefPtr<CMaterial> CRootSceneNode::getMaterial(uint32_t index) const {
    return index < Materials.size() ? RefPtr<CMaterial>(Materials[index].Material) : nullptr;
}

// --- light bindings ----------------------------------------------------------------------------

void CRootSceneNode::addLightBinding(CMaterial* material, uint16_t parameter, uint16_t element, const char* text) {
    if (!material || !text) return;
    // Keeps the material alive until the binding is resolved or dropped. The leading 0 below marks
    // a material binding and 1 a renderer binding; only the matching pointer is set.
    material->grab();
    LightBindings.push_back(SLightBinding{0, EngineString(text), material, nullptr, parameter, element});
}

void CRootSceneNode::addLightBinding(CMaterialRenderer* renderer, uint16_t parameter, uint16_t element,
                                     const char* text) {
    if (!renderer || !text) return;
    renderer->grab();
    LightBindings.push_back(SLightBinding{1, EngineString(text), nullptr, renderer, parameter, element});
}

void CRootSceneNode::dropLightBindings() {
    std::vector<SLightBinding> bindings;
    bindings.swap(LightBindings);
    for (const SLightBinding& b : bindings) {
        if (b.Material) b.Material->drop();
        if (b.Renderer) b.Renderer->drop();
    }
}

// --- registries --------------------------------------------------------------------------------

void CRootSceneNode::addCamera(ISceneNode* camera) {
    if (camera) Cameras.emplace_back(camera);
}

void CRootSceneNode::addLight(ISceneNode* light) {
    if (light) Lights.emplace_back(light);
}

void CRootSceneNode::addMorphingMesh(IColladaMesh* mesh, const char* name) {
    // The name is kept as a plain pointer, so its text must stay valid as long as the entry is
    // searched.
    if (mesh) MorphingMeshes.push_back(SMorphEntry{name, RefPtr<IColladaMesh>(mesh)});
}

void CRootSceneNode::addSkinnedMesh(IColladaMesh* mesh) {
    if (!mesh) return;
    // Before finish the mesh waits in a list, since the nodes of its skeleton may not all be
    // there; afterwards it is linked at once.
    if (Finished)
        mesh->setSkeletonRoot(this);
    else
        SkinnedMeshes.emplace_back(mesh);
}

void CRootSceneNode::addParticleSystem(IColladaParticleSystemSceneNode* node) {
    if (node) ParticleSystems.emplace_back(node);
}

void CRootSceneNode::keepObject(IRefCounted* object) {
    if (object) Kept.emplace_back(object);
}

RefPtr<ISceneNode> CRootSceneNode::findLight(const char* uid) const {
    if (!uid) return nullptr;
    for (const RefPtr<ISceneNode>& light : Lights)
        if (std::strcmp(light->getUID(), uid) == 0) return light;
    return nullptr;
}

RefPtr<ISceneNode> CRootSceneNode::findCamera(const char* uid) const {
    for (const RefPtr<ISceneNode>& camera : Cameras)
        if (sameIgnoringCase(camera->getUID(), uid)) return camera;
    return nullptr;
}

RefPtr<IColladaParticleSystemSceneNode> CRootSceneNode::findParticleSystem(const char* uid) const {
    for (const RefPtr<IColladaParticleSystemSceneNode>& system : ParticleSystems)
        if (sameIgnoringCase(system->getUID(), uid)) return system;
    return nullptr;
}

RefPtr<IColladaMesh> CRootSceneNode::findMorphingMesh(const char* name) const {
    if (!name) return nullptr;
    for (const SMorphEntry& e : MorphingMeshes)
        if (e.Name && std::strcmp(e.Name, name) == 0) return e.Mesh;
    return nullptr;
}

RefPtr<ILODSelector> CRootSceneNode::getSelector(const void* key) const {
    auto it = Selectors.find(key);
    return it == Selectors.end() ? nullptr : it->second;
}

void CRootSceneNode::putSelector(const void* key, ILODSelector* selector) {
    // A selector already stored under the key is replaced, and null leaves it alone. Keys are
    // compared by address, not by content.
    if (selector) Selectors[key] = selector;
}

// --- finishing ---------------------------------------------------------------------------------

void CRootSceneNode::finish() {
    std::vector<RefPtr<IColladaMesh>> skinned;
    // Emptying the list first means that a second call does not link the same meshes again.
    skinned.swap(SkinnedMeshes);
    for (const RefPtr<IColladaMesh>& mesh : skinned) mesh->setSkeletonRoot(this);
    for (const RefPtr<ISceneNode>& camera : Cameras)
        if (auto* collada = dynamic_cast<CColladaCameraSceneNode*>(camera.get())) collada->resolveTarget(this);
    for (const RefPtr<IColladaParticleSystemSceneNode>& system : ParticleSystems) system->linkForceNodes(this);
    updateAbsoluteTransformation(1);
    computeBoundingBox();
    setFlag(EFlagBoundingBoxDirty, true);
    Finished = true;
}

// Takes over all stored bindings, so a repeated call handles only those added since. A binding
// whose light is not found is reported and skipped, and the others still go on.
void CRootSceneNode::resolveLightBindings() {
    std::vector<SLightBinding> bindings;
    bindings.swap(LightBindings);
    // An empty database takes the place of a missing one, because the factory calls need a
    // reference.
    CColladaDatabase none;
    CColladaDatabase& db = Database ? *Database : none;
    CColladaFactory* factory = db.getFactory();
    for (const SLightBinding& b : bindings) {
        const char* text = b.Text.c_str();
        RefPtr<ISceneNode> light;
        // "#lamp" is first sought among the registered lights as "lamp". If that fails, or there
        // is no '#', the factory gets the whole text.
        if (text[0] == '#') light = findLight(text + 1);
        if (!light && factory)
            light = b.Kind == 0 ? factory->findMaterialLight(db, this, text) : factory->findRendererLight(db, this, text);
        auto* node = dynamic_cast<CLightSceneNode*>(light.get());
        if (!node) {
            printLogf(ELL_ERROR, "failed to resolve light parameter");
            continue;
        }
        // A light without a parent is not in the scene yet. It is attached to the root and
        // registered, so that later bindings can find it by its id.
        if (!node->getParent()) {
            addChild(node);
            if (std::find(Lights.begin(), Lights.end(), light) == Lights.end()) addLight(node);
        }
        if (b.Kind == 0)
            b.Material->setParameterLight(b.Parameter, b.Element, node->getLight());
        else
            b.Renderer->setParameterLight(b.Parameter, b.Element, node->getLight());
    }
    // Releases what addLightBinding grabbed, for failed bindings as well.
    for (const SLightBinding& b : bindings) {
        if (b.Material) b.Material->drop();
        if (b.Renderer) b.Renderer->drop();
    }
}

// --- scene node ----------------------------------------------------------------------------------

const char* CRootSceneNode::getUID() const {
    // Never null for want of a database, so the "Source" attribute then receives an empty text.
    return Database ? Database->getFileName() : "";
}

void CRootSceneNode::serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const {
    ISceneNode::serializeAttributes(attributes, options);
    if (attributes) attributes->addString("Source", getUID());
}

int32_t CRootSceneNode::onRegisterSceneNode(intptr_t) {
    kzf::ProfileScope scope("[Quarra] CRootSceneNode::onRegisterSceneNode");
    // In this mode animation waits until the root is registered. The flag makes the nested
    // onAnimate call run the base version only.
    if (AnimationMode == 0) {
        // The walk calls onAnimate on the root too, which then runs the root's own animators.
        AnimatingSubtree = true;
        onAnimateSubtree(LastAnimationTime);
        AnimatingSubtree = false;
    }
    return 1;
}

void CRootSceneNode::onAnimate(float timeMs) {
    // Leaves before the end of the method, so the walk does not store its own time again.
    if (AnimatingSubtree) {
        ISceneNode::onAnimate(timeMs);
        return;
    }
    if (AnimationMode == 1 && (Flags & EFlagActive)) {
        kzf::ProfileScope scope("[Quarra] CRootSceneNode : onAnimate");
        ISceneNode::onAnimate(timeMs);
    }
    // Stored in either mode; in mode 0 this is all the call does, and the next registration uses
    // the value.
    LastAnimationTime = timeMs;
}

void CRootSceneNode::getCullingData(ICullingVisitor* visitor) {
    // Only in mode 0 does the root present itself to the visitor.
    if (AnimationMode == 0 && visitor) visitor->visit(this, 0);
}

} // namespace quarra
