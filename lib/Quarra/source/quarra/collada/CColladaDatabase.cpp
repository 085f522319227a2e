/*
 * Looks up records of a loaded scene file and builds scene nodes, meshes and materials from them.
 * Handles share one counted file, and the records they return are pointers into it, usable while
 * it stays loaded. For a scene, constructScene makes a root and walks the visual scenes;
 * constructNode builds each node, calls buildInstance for what hangs on it and recurses into its
 * children. The concrete objects come mostly from Factory. The root collects lights, cameras and
 * meshes and shares materials and selectors, so it must exist before its nodes are built and is
 * finished after them.
 */
#include "quarra/collada/CColladaDatabase.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaLODMeshSceneNode.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/IColladaMaterialHolder.h"
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/particlesystem/IParticleForceSceneNode.h"
#include "quarra/scene/CLODSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/ITexture.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <strings.h>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaDatabase";
// The step in bytes from one material binding to the next: binding 2 starts at byte 136.
constexpr uint32_t kBindingSize = 68;

// A null is equal to nothing, not even to another null, so a record without a name cannot be found
// by name.
bool same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// The text after a reference's leading '#' (the text itself without one).
const char* referenceId(const char* reference) {
    // "#wheel" and "wheel" both give "wheel". The result points into the argument, so it lives as
    // long as that text does.
    if (!reference) return nullptr;
    return reference[0] == '#' ? reference + 1 : reference;
}

// The animation searches judge an animation by this channel alone; an animation without channels
// gives null and is skipped there.
const SColladaAnimationChannel* firstChannel(const SColladaAnimation& animation) {
    return animation.Channels.Count ? &animation.Channels[0] : nullptr;
}

// Searches depth first: a node, then everything below it, then its next sibling. With duplicate
// ids the first in that order wins.
const SColladaNode* findNodeIn(const SResArray<SColladaNode>& nodes, const char* id) {
    for (const SColladaNode& node : nodes) {
        if (same(node.Id, id)) return &node;
        if (const SColladaNode* found = findNodeIn(node.Children, id)) return found;
    }
    return nullptr;
}

// Keeps another file's handle alive as a counted object.
struct SDatabaseHolder : IRefCounted {
    // Copying the handle takes another reference to the file, so the file stays loaded for as long
    // as this object is held.
    explicit SDatabaseHolder(const CColladaDatabase& database) : Database(database) {}
    CColladaDatabase Database;
};

// A folder added to the file system's search list for the length of one build, so that names
// of files next to the scene file resolve from any working directory.
class CScopedFolder {
public:
    // On an early return Added stays false, so the destructor leaves the search list alone.
    CScopedFolder(IFileSystem* fs, const char* filePath) : FileSystem(fs) {
        if (!fs || !filePath || !*filePath) return;
        Folder = fs->getFileDir(EngineString(filePath));
        if (Folder.empty()) return;
        // A folder such as "data/scenes" becomes "data/scenes/"; one that already ends in either
        // kind of slash is left as it is.
        if (Folder.back() != '/' && Folder.back() != '\\') Folder += '/';
        Added = fs->addFolderFileArchive(Folder.c_str(), true, true);
    }
    ~CScopedFolder() {
        // The same text that was added is used for the removal, so Folder must not change in
        // between.
        if (Added) FileSystem->removeFileArchive(Folder.c_str());
    }
    // A copy would remove the folder a second time, so copying is ruled out.
    CScopedFolder(const CScopedFolder&) = delete;
    CScopedFolder& operator=(const CScopedFolder&) = delete;

private:
    IFileSystem* FileSystem;
    EngineString Folder;
    bool Added = false;
};

} // namespace

// --- lifetime ----------------------------------------------------------------------------------

CColladaDatabase::CColladaDatabase(const char* path, CColladaFactory* factory)
    : Factory(factory ? factory : CColladaFactory::getDefault()) {
    // Without a cache, File stays null. Such an empty handle can still be used: its lookups give
    // null, an empty view or an empty text.
    if (CColladaResFileManager* cache = CColladaResFileManager::getInstance()) File = cache->get(path, true);
}

CColladaDatabase::CColladaDatabase(IReadFile* file, CColladaFactory* factory)
    : Factory(factory ? factory : CColladaFactory::getDefault()) {
    if (CColladaResFileManager* cache = CColladaResFileManager::getInstance()) File = cache->getFromFile(file, true, 0);
}

CColladaDatabase::CColladaDatabase(CColladaResFile* file, CColladaFactory* factory)
    : File(file), Factory(factory ? factory : CColladaFactory::getDefault()) {}

// The copy shares the file and the factory but not Owned: objects kept by the source handle still
// go with the source.
CColladaDatabase::CColladaDatabase(const CColladaDatabase& other)
    : File(other.File), Factory(other.Factory) {}

CColladaDatabase& CColladaDatabase::operator=(const CColladaDatabase& other) {
    if (this == &other) return *this;
    // The other handle may itself be released by what this one owns, so the new file is referenced
    // before anything is let go.
    RefPtr<CColladaResFile> kept = other.File; // before anything of this handle goes
    // Moving this handle's contents into a local leaves the release of the former file and owned
    // objects to the destructor, which runs for the local when this returns.
    CColladaDatabase old(std::move(*this));
    File = std::move(kept);
    Factory = other.Factory;
    return *this;
}

// Moving empties the source's File, so its destructor releases no file; the objects in Owned
// change hands as well.
CColladaDatabase::CColladaDatabase(CColladaDatabase&& other) noexcept
    : File(std::move(other.File)), Factory(other.Factory), Owned(std::move(other.Owned)) {}

CColladaDatabase::~CColladaDatabase() {
    if (File) {
        // The last handle: the file's streamed blocks go first, then the file leaves the cache.
        if (File->getReferenceCount() == 2)
            if (CColladaAnimationStreamingManager* streaming = CColladaAnimationStreamingManager::getInstance())
                streaming->removeLibrary(*this);
        // A file that belongs to a cache is given back through it; otherwise dropping the
        // reference is enough.
        if (CColladaResFileManager* cache = File->getCache())
            cache->releaseHandleFile(File);
        else
            File = nullptr;
    }
    // Owned can hold handles on other files, as getExternalMaterial adds them, so this may run the
    // same destructor for those files.
    Owned.clear();
}

const char* CColladaDatabase::getFileName() const {
    // Gives an empty text rather than null, so the result can go straight into the log messages
    // below.
    return File ? File->getPathText() : "";
}

void CColladaDatabase::addOwnedObject(IRefCounted* object) {
    // The object is kept until this handle goes. It follows a move of the handle but not a copy.
    if (object) Owned.emplace_back(object);
}

IFileSystem* CColladaDatabase::fileSystem() const {
    // An empty handle has no file to ask for its cache, so it falls back to the global one.
    CColladaResFileManager* cache = File ? File->getCache() : CColladaResFileManager::getInstance();
    return cache ? cache->getFileSystem() : nullptr;
}

// --- lookups -----------------------------------------------------------------------------------

const char* CColladaDatabase::text(const void* slot) const {
    // The slot is the address of a reference inside this file's data, not the address of the text
    // itself; records pass it as record.at(offset).
    return File ? File->getResFile().text(slot) : nullptr;
}

SResView CColladaDatabase::target(const void* slot) const {
    return File ? File->getResFile().target(slot) : SResView{};
}

const char* CColladaDatabase::getVersion() const {
    const SColladaRoot* root = getRoot();
    return root ? root->Version : nullptr;
}

// The mask goes in as the kinds to search and comes out as the kind that was found. With several
// bits set the tables are tried in the order below and the first match ends the search; without a
// match the mask is unchanged.
const void* CColladaDatabase::findEntry(const char* name, uint32_t& mask) const {
    const SColladaRoot* root = getRoot();
    if (!root || !name) return nullptr;
    auto found = [&mask](uint32_t bit, const void* record) {
        mask = bit;
        return record;
    };
    if (mask & EET_ANIMATIONS)
        for (const SColladaAnimation& a : root->Animations)
            if (same(a.Name, name)) return found(EET_ANIMATIONS, &a);
    if (mask & EET_CLIPS)
        for (const SColladaRange& c : root->Clips)
            if (same(c.Name, name)) return found(EET_CLIPS, &c);
    if (mask & EET_IMAGES)
        for (const SColladaImage& i : root->Images)
            if (same(i.Name, name)) return found(EET_IMAGES, &i);
    // Effects are matched by Id and not by Name, as visual scenes are further down.
    if (mask & EET_EFFECTS)
        for (const SColladaEffect& e : root->Effects)
            if (same(e.Id, name)) return found(EET_EFFECTS, &e);
    if (mask & EET_MATERIALS)
        for (const SColladaMaterial& m : root->Materials)
            if (same(m.Name, name)) return found(EET_MATERIALS, &m);
    if (mask & EET_GEOMETRIES)
        for (const SColladaGeometry& g : root->Geometries)
            if (same(g.Name, name)) return found(EET_GEOMETRIES, &g);
    if (mask & EET_CONTROLLERS)
        for (const SColladaController& c : root->Controllers)
            if (same(c.Name, name)) return found(EET_CONTROLLERS, &c);
    if (mask & EET_VISUAL_SCENES)
        for (const SColladaVisualScene& s : root->VisualScenes)
            if (same(s.Id, name)) return found(EET_VISUAL_SCENES, &s);
    return nullptr;
}

const SColladaAnimation* CColladaDatabase::getAnimation(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    // An index past the end gives null, as in the other lookups by index that compare with Count.
    return root && index < root->Animations.Count ? &root->Animations[index] : nullptr;
}

const SColladaAnimation* CColladaDatabase::getAnimationByName(const char* name) const {
    // One bit alone guarantees the type of the record, which makes the cast of the untyped result
    // valid.
    uint32_t mask = EET_ANIMATIONS;
    return static_cast<const SColladaAnimation*>(findEntry(name, mask));
}

// Finds the animation that drives a given property of a target. Types that belong to one group
// stand for each other, so the caller can ask with one member and get an animation stored under
// another.
const SColladaAnimation* CColladaDatabase::findAnimation(const char* target, int32_t type, uint32_t subIndex) const {
    const SColladaRoot* root = getRoot();
    if (!root || !target) return nullptr;
    for (const SColladaAnimation& a : root->Animations) {
        const SColladaAnimationChannel* c = firstChannel(a);
        if (!c || !same(c->TargetName, target)) continue;
        bool match;
        // A request for type 2 also accepts a channel of type 4. Within the groups the sub-index
        // is not compared.
        if (type >= 1 && type <= 4)
            match = c->Type >= 1 && c->Type <= 4;
        else if (type == 5 || type == 9)
            match = c->Type == 5 || c->Type == 9;
        else if (type >= 115 && type <= 119)
            match = c->Type >= 115 && c->Type <= 119;
        else
            match = c->Type == type && uint8_t(c->SubTarget) == uint8_t(subIndex);
        // The first match in file order wins.
        if (match) return &a;
    }
    return nullptr;
}

const SColladaAnimation* CColladaDatabase::findAnimationByName(const char* target, int32_t type,
                                                               const char* subName) const {
    const SColladaRoot* root = getRoot();
    if (!root || !target || !subName) return nullptr;
    for (const SColladaAnimation& a : root->Animations) {
        const SColladaAnimationChannel* c = firstChannel(a);
        // The sub-target name is compared without regard to case, while the target name must match
        // exactly. The type must be equal too: the groups of findAnimation do not apply here.
        if (c && c->Type == type && c->SubTargetName && strcasecmp(c->SubTargetName, subName) == 0 &&
            same(c->TargetName, target))
            return &a;
    }
    return nullptr;
}

const SColladaRange* CColladaDatabase::getAnimationClip(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->Clips.Count ? &root->Clips[index] : nullptr;
}

const SResArray<SColladaRange>* CColladaDatabase::getClipTable() const {
    const SColladaRoot* root = getRoot();
    // Null means there is no root; a file without clips gives a table whose Count is 0.
    return root ? &root->Clips : nullptr;
}

SResOnDemand* CColladaDatabase::findOnDemandBlock(int32_t key) const {
    const SColladaRoot* root = getRoot();
    // The empty table is ruled out first, because the fallback below reads the last element at
    // Count - 1.
    if (!root || root->OnDemand.Count == 0) return nullptr;
    // A block's range includes FirstKey and leaves out LastKey: with blocks 0 to 10 and 10 to 20,
    // key 10 belongs to the second.
    for (SResOnDemand* block : root->OnDemand)
        if (block->FirstKey <= key && key < block->LastKey) return block;
    // A key outside every range gets the last block, so with those two blocks key 25 gives the
    // second one.
    return root->OnDemand[root->OnDemand.Count - 1];
}

const SColladaEffect* CColladaDatabase::getEffect(const char* name) const {
    uint32_t mask = EET_EFFECTS;
    return static_cast<const SColladaEffect*>(findEntry(name, mask));
}

const SColladaMaterial* CColladaDatabase::getMaterialRecord(const char* name) const {
    uint32_t mask = EET_MATERIALS;
    return static_cast<const SColladaMaterial*>(findEntry(name, mask));
}

const SColladaMaterial* CColladaDatabase::getMaterialRecord(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->Materials.Count ? &root->Materials[index] : nullptr;
}

// Finds a material in another scene file and ties that file's lifetime to the keeper, or to this
// handle when there is no keeper. The record must not be used after its keeper is gone.
const SColladaMaterial* CColladaDatabase::getExternalMaterial(const char* path, const char* name,
                                                              CRootSceneNode* keeper) {
    CColladaResFileManager* cache = File ? File->getCache() : nullptr;
    if (!cache || !path || !name) return nullptr;
    // The path is resolved relative to this database and not to the working directory.
    RefPtr<CColladaResFile> file = cache->getRelative(*this, path, true);
    if (!file) return nullptr;
    // Passing no factory makes this handle use the default one, whatever factory the present
    // database has.
    RefPtr<SDatabaseHolder> other(new (0, 0, kSourceTag, __LINE__) SDatabaseHolder(CColladaDatabase(file.get(), nullptr)));
    // The local reference is dropped at once. If no material is found the holder dies at the
    // return, and the destructor's count of two would not be met while this reference remained.
    file = nullptr;
    if (!other) return nullptr;
    const SColladaMaterial* material = other->Database.getMaterialRecord(name);
    // The record lives in the other file, which must stay loaded while the record and what is
    // built from it are in use.
    if (material) {
        // Objects built under a root can outlive this handle, so the root is preferred as the
        // keeper.
        if (keeper)
            keeper->keepObject(other.get());
        else
            addOwnedObject(other.get());
    }
    return material;
}

const SColladaGeometry* CColladaDatabase::getGeometryRecord(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->Geometries.Count ? &root->Geometries[index] : nullptr;
}

const SColladaGeometry* CColladaDatabase::getGeometryRecord(const char* name) const {
    uint32_t mask = EET_GEOMETRIES;
    return static_cast<const SColladaGeometry*>(findEntry(name, mask));
}

const SColladaController* CColladaDatabase::getControllerRecord(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->Controllers.Count ? &root->Controllers[index] : nullptr;
}

const SColladaController* CColladaDatabase::getControllerRecord(const char* name) const {
    uint32_t mask = EET_CONTROLLERS;
    return static_cast<const SColladaController*>(findEntry(name, mask));
}

SResView CColladaDatabase::getParticleSystemRecord(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root ? root->ParticleSystems.record(index) : SResView{};
}

SResView CColladaDatabase::getExtendedParticleSystemRecord(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root ? root->ExtendedParticleSystems.record(index) : SResView{};
}

// Expects tables whose records begin with a reference to their name. It scans them in order and
// gives an empty view when there is no match, which callers test like a null.
SResView CColladaDatabase::findNamedRecord(const SResTable& table, const char* name) const {
    if (!name) return {};
    for (uint32_t i = 0; i < table.Count; ++i) {
        const SResView record = table.record(i);
        if (same(text(record.at(0)), name)) return record;
    }
    return {};
}

SResView CColladaDatabase::getCameraRecord(const char* name) const {
    const SColladaRoot* root = getRoot();
    return root ? findNamedRecord(root->Cameras, name) : SResView{};
}

SResView CColladaDatabase::getLightRecord(const char* name) const {
    const SColladaRoot* root = getRoot();
    return root ? findNamedRecord(root->Lights, name) : SResView{};
}

const SColladaVisualScene* CColladaDatabase::getScene(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->VisualScenes.Count ? &root->VisualScenes[index] : nullptr;
}

const SColladaImage* CColladaDatabase::getImage(uint32_t index) const {
    const SColladaRoot* root = getRoot();
    return root && index < root->Images.Count ? &root->Images[index] : nullptr;
}

const SColladaNode* CColladaDatabase::findNode(const char* id) const {
    const SColladaRoot* root = getRoot();
    // Only the first visual scene is searched, so a node that stands in a later one is not found.
    if (!root || !id || root->VisualScenes.Count == 0) return nullptr;
    return findNodeIn(root->VisualScenes[0].Nodes, id);
}

// Finds the value a property has in the file when no animation drives it. The type picks both the
// table and the field; the answer is 1 with out pointing into the file's data, or 0 with out null.
int32_t CColladaDatabase::getDefaultValue(const char* targetName, int32_t type, const void*& out, uint32_t subIndex,
                                          const char* subName) const {
    // Cleared before the first return, so a caller does not see an old pointer when the answer is
    // 0.
    out = nullptr;
    if (!getRoot() || !targetName) return 0;
    if ((type >= 1 && type <= 13) || type == 24) {
        const SColladaNode* node = findNode(targetName);
        if (!node) return 0;
        // Each group gets the start of its whole vector: types 1 to 4 all give Position[0]. Scale
        // differs, as types 12 and 13 point at its second and third component.
        if (type <= 4)
            out = &node->Position[0];
        else if (type <= 9)
            out = &node->Rotation[0];
        else if (type <= 11)
            out = &node->Scale[0];
        else if (type == 12)
            out = &node->Scale[1];
        else if (type == 13)
            out = &node->Scale[2];
        else
            out = &node->Visible;
    } else if (type >= 14 && type <= 17) {
        const SResView camera = getCameraRecord(targetName);
        // The offsets are those SColladaCameraRecord::read uses: 8 is the lens value, 16 ZNear and
        // 20 ZFar.
        if (camera) out = camera.at(type <= 15 ? 8 : type == 16 ? 16 : 20);
    } else if (type == 18) {
        // The weight of a morph target; a sub-target past the targets has none.
        const SColladaController* controller = getControllerRecord(targetName);
        // The 16 bytes from offset 16 cover both fields read below, the target count at 16 and the
        // weights' reference at 28.
        if (controller && controller->Data.has(16, 16)) {
            const SResView weights = target(controller->Data.at(28));
            // The product is taken in 64 bits: in 32 bits a sub-index of 0x40000000 times 4 would
            // wrap to 0 and pass the range check.
            if (subIndex < controller->Data.u32(16) && weights.has(uint64_t(subIndex) * 4, 4))
                out = weights.at(subIndex * 4);
        }
    } else if (type == 19 || type == 20) {
        const SResView light = getLightRecord(targetName);
        if (light) out = light.at(type == 19 ? 12 : 16);
    } else if (type == 114) {
        const SColladaMaterial* material = getMaterialRecord(targetName);
        if (!material) {
            printLogf(ELL_WARNING, "database %s: material \"%s\" not found", getFileName(), targetName);
            return 0;
        }
        for (const SColladaParameter& p : material->Parameters)
            if (p.Key && p.Key == subName) {
                // A parameter that is found but has no value leaves out null, and the answer is
                // then 0.
                if (p.Value) out = p.Value.Data;
                break;
            }
    }
    // One test serves all the branches: a type handled by none of them, or a record that was not
    // found, leaves out null.
    return out ? 1 : 0;
}

int32_t CColladaDatabase::getDefaultValue(const SColladaAnimationChannel& channel, const void*& out) const {
    // Splits a channel into the separate arguments; the sub-index serves morph weights and the
    // sub-name material parameters.
    return getDefaultValue(channel.TargetName, channel.Type, out, channel.SubTarget, channel.SubTargetName);
}

void CColladaDatabase::addRuntimeObject(IRefCounted* object) {
    // The object stays with the file and so with all its handles, unlike addOwnedObject, which
    // ties it to one handle. An empty handle drops the request.
    if (File) File->addRuntimeObject(object);
}

// --- builders ----------------------------------------------------------------------------------

RefPtr<CMaterialRenderer> CColladaDatabase::createMaterialFromEffect(IVideoDriver* driver, const char* effectName,
                                                                   CRootSceneNode* root) {
    const SColladaEffect* effect = getEffect(effectName);
    // The build goes on without the effect: the factory gets a null effect and an empty name and
    // decides what to return.
    if (!effect)
        printLogf(ELL_ERROR, "Effect \"%s\" not found in databease \"%s\", using pink wireframe.",
                  effectName ? effectName : "", getFileName());
    return Factory->createMaterialFromEffect(*this, driver, effect, effect ? effectName : "", getFileName(), root);
}

void CColladaDatabase::createMaterialFromEffect(RefPtr<CMaterialRenderer>& out, IVideoDriver* driver,
                                                const char* effectName) {
    out = createMaterialFromEffect(driver, effectName, nullptr);
}

RefPtr<CMaterial> CColladaDatabase::createMaterial(IVideoDriver* driver, const SColladaMaterial* material,
                                                   CRootSceneNode* root) {
    if (!material) return nullptr;
    // Texture names of the material resolve next to the scene file.
    CScopedFolder folder(fileSystem(), getFileName());
    // The folder object is a local, so the folder stays on the search list until the factory has
    // returned.
    return Factory->createMaterial(*this, driver, material, root);
}

RefPtr<CMaterial> CColladaDatabase::createMaterial(IVideoDriver* driver, uint32_t index, CRootSceneNode* root) {
    return createMaterial(driver, getMaterialRecord(index), root);
}

RefPtr<ITexture> CColladaDatabase::createTexture(IVideoDriver* driver, const SColladaImage* image) {
    return image ? Factory->getTexture(*this, driver, image) : nullptr;
}

RefPtr<ISceneNode> CColladaDatabase::createLight(const char* name, CRootSceneNode* root) {
    const SResView record = getLightRecord(name);
    if (!record) return nullptr;
    RefPtr<ISceneNode> light = Factory->createLightSceneNode(*this, record);
    // The root only registers the light here. Placing it in the tree is left to the caller, as
    // buildInstance does.
    if (light && root) root->addLight(light.get());
    return light;
}

RefPtr<ISceneNode> CColladaDatabase::createCamera(const char* name, CRootSceneNode* root) {
    const SResView record = getCameraRecord(name);
    if (!record) return nullptr;
    RefPtr<ISceneNode> camera = Factory->createCameraSceneNode(*this, record);
    // Registered with the root in the same way as a light; the caller still has to give the camera
    // a parent.
    if (camera && root) root->addCamera(camera.get());
    return camera;
}

RefPtr<IColladaMesh> CColladaDatabase::createMesh(IVideoDriver* driver, const char* geometryName) {
    return createMesh(driver, getGeometryRecord(geometryName));
}

RefPtr<IColladaMesh> CColladaDatabase::createMesh(IVideoDriver* driver, const SColladaGeometry* geometry) {
    // A geometry marked as not instantiable gives null, just like one that was not found.
    if (!geometry || geometry->NotInstantiable != 0) return nullptr;
    return Factory->createMesh(*this, driver, geometry);
}

RefPtr<IColladaMesh> CColladaDatabase::createMeshFromFile(IVideoDriver* driver, const char* path,
                                                          const char* geometryName) {
    // An empty handle can still load from another file, since the global cache stands in for the
    // missing one.
    CColladaResFileManager* cache = File ? File->getCache() : CColladaResFileManager::getInstance();
    RefPtr<CColladaResFile> file = cache && path ? cache->getRelative(*this, path, true) : nullptr;
    if (!file) {
        printLogf(ELL_ERROR, "database %s: geometry file not found: %s", getFileName(), path ? path : "");
        return nullptr;
    }
    // The other file is read with this database's factory, so its meshes are of the same kinds as
    // the ones built from this file.
    CColladaDatabase other(file.get(), Factory);
    // Leaves the handle as the holder of the reference, so that its destructor can recognise the
    // last handle by the count.
    file = nullptr;
    RefPtr<IColladaMesh> mesh = other.createMesh(driver, geometryName);
    if (!mesh) {
        printLog("Geometry not found", ELL_ERROR);
        printLog(path, ELL_ERROR);
        printLog(geometryName ? geometryName : "", ELL_ERROR);
    }
    return mesh;
}

RefPtr<IColladaMesh> CColladaDatabase::createControllerMesh(IVideoDriver* driver, const SColladaController* controller,
                                                            CRootSceneNode* root) {
    if (!controller) return nullptr;
    // A skin or morph whose source leads back to a controller being built would be built
    // without end: that source is refused.
    thread_local std::vector<const SColladaController*> building;
    // A skin A whose source is a morph B that leads back to A stops here on the second call for A.
    // The list belongs to one thread, so two threads may build the same controller at once.
    if (std::find(building.begin(), building.end(), controller) != building.end()) {
        printLogf(ELL_ERROR, "database %s: controller \"%s\" leads back to itself; it has no source", getFileName(),
                  controller->Name ? controller->Name : "");
        return nullptr;
    }
    building.push_back(controller);
    // Takes the entry off again on each way out of the switch, exceptions included. An entry left
    // behind would make later builds of this controller look like a loop.
    struct SPop {
        std::vector<const SColladaController*>& List;
        ~SPop() { List.pop_back(); }
    } pop{building};
    switch (controller->Kind) {
    case 0: {
        RefPtr<IColladaMesh> mesh = Factory->createSkinnedMesh(*this, driver, controller, root);
        // Without a root the mesh is still built and returned; it is just not registered.
        if (mesh && root) root->addSkinnedMesh(mesh.get());
        return mesh;
    }
    case 1: {
        RefPtr<IColladaMesh> mesh = Factory->createMorphingMesh(*this, driver, controller, root);
        // Morphing meshes are registered together with the controller's name, unlike skinned ones.
        if (mesh && root) root->addMorphingMesh(mesh.get(), controller->Name);
        return mesh;
    }
    case 3:
        // A selector: kept by the root under the record's name, nothing to answer.
        if (root && !root->getSelector(selectorKey(controller)))
            if (RefPtr<ILODSelector> selector = Factory->createLODSelector(*this, controller))
                root->putSelector(selectorKey(controller), selector.get());
        // Null is the normal answer for a selector. Code that needs it asks the root afterwards,
        // as selectorFor does.
        return nullptr;
    default:
        return nullptr;
    }
}

RefPtr<IColladaMesh> CColladaDatabase::createControllerMesh(IVideoDriver* driver, const char* name,
                                                            CRootSceneNode* root) {
    return createControllerMesh(driver, getControllerRecord(name), root);
}

// The key is an address and stays valid while the file is loaded. A controller without a name uses
// its own record's address, which keeps it apart from the others.
const void* CColladaDatabase::selectorKey(const SColladaController* controller) {
    // Selectors are shared by name: identical names are one text in a file.
    return controller->Name ? static_cast<const void*>(controller->Name) : controller->Record.Data;
}

// --- material binding --------------------------------------------------------------------------

bool CColladaDatabase::bindings(SResView instance, uint32_t& count, SResView& first) const {
    // Both outputs are set before the first check, so callers can ignore the result: after a
    // failure the count is 0 and their loops do nothing.
    count = 0;
    first = {};
    if (!instance.has(12, 8)) return false;
    count = instance.u32(12);
    // No bindings is a valid case, answered with true and an empty view.
    if (count == 0) return true;
    first = target(instance.at(16));
    // The size is worked out in 64 bits. A count of 63161284 times 68 is 4294967312, which would
    // wrap to 16 in 32 bits and pass.
    if (!first.has(0, uint64_t(count) * kBindingSize)) {
        printLogf(ELL_ERROR, "database %s: %u material bindings do not fit their record", getFileName(), count);
        count = 0;
        return false;
    }
    return true;
}

const SColladaMaterial* CColladaDatabase::bindingMaterial(SResView binding, CRootSceneNode* root) {
    // A binding names its material in one of two ways: by file and id for another file, or by
    // index into this file's table. A file name that is not empty decides for the first.
    const char* file = text(binding.at(0));
    if (file && *file) return getExternalMaterial(file, referenceId(text(binding.at(4))), root);
    // An index past the table gives null, and the binding then has no material.
    return getMaterialRecord(binding.u32(8));
}

RefPtr<CMaterial> CColladaDatabase::rootMaterial(const SColladaMaterial* record, IVideoDriver* driver,
                                                 CRootSceneNode* root) {
    if (!record) return nullptr;
    // Without a root there is nowhere to list the material, so each call builds a new one.
    if (!root) return createMaterial(driver, record, nullptr);
    // Materials of one name are built once per root; this database builds the record (which may
    // be another file's) whatever the driver, so that a factory decides what a null driver gets.
    if (RefPtr<CMaterial> listed = root->getMaterialForRecord(record, nullptr)) return listed;
    RefPtr<CMaterial> material = createMaterial(driver, record, root);
    // A failed build is not listed, so the next binding to the same record tries again.
    if (material) root->addMaterial(material.get(), record);
    return material;
}

void CColladaDatabase::bindMaterials(IVideoDriver* driver, SResView instance, IColladaMesh* mesh,
                                     CRootSceneNode* root) {
    uint32_t count;
    SResView first;
    // The mesh must not be null here. The binding's index is also the mesh's material index, so
    // the order of the bindings in the file matters.
    bindings(instance, count, first);
    for (uint32_t i = 0; i < count; ++i) {
        const SResView binding = first.from(i * kBindingSize);
        RefPtr<CMaterial> material = rootMaterial(bindingMaterial(binding, root), driver, root);
        RefPtr<CMaterialVertexAttributeMap> map =
            Factory->getVertexAttributeMap(*this, binding, mesh, material.get(), i, 0);
        // A binding whose material could not be found still sets its index, with a null material.
        mesh->setMaterial(i, material.get(), map.get());
    }
}

void CColladaDatabase::attachLocalMaterials(IVideoDriver* driver, SResView instance, ISceneNode* node,
                                            CRootSceneNode* root) {
    // A node that does not take materials gives a null holder, and the loop below then ends before
    // its first step.
    auto* holder = dynamic_cast<IColladaMaterialHolder*>(node);
    uint32_t count;
    SResView first;
    bindings(instance, count, first);
    for (uint32_t i = 0; holder && i < count; ++i) {
        // Only the index at offset 8 is read, so these materials come from this file; the file
        // name that bindingMaterial honours is not looked at.
        const SColladaMaterial* record = getMaterialRecord(first.from(i * kBindingSize).u32(8));
        if (RefPtr<CMaterial> material = rootMaterial(record, driver, root)) holder->addMaterial(material.get());
    }
}

RefPtr<IColladaMesh> CColladaDatabase::instantiateGeometry(IVideoDriver* driver, SResView instance,
                                                           CRootSceneNode* root) {
    if (!instance.has(0, 8)) return nullptr;
    const char* file = text(instance.at(0));
    const char* name = referenceId(text(instance.at(4)));
    // The name is searched in the other file when one is given, and in this one otherwise.
    RefPtr<IColladaMesh> mesh = file && *file ? createMeshFromFile(driver, file, name) : createMesh(driver, name);
    // The bindings are resolved against this database even when the mesh came from another file,
    // since the instance record lives here.
    if (mesh) bindMaterials(driver, instance, mesh.get(), root);
    return mesh;
}

RefPtr<IColladaMesh> CColladaDatabase::instantiateController(IVideoDriver* driver, SResView instance,
                                                             CRootSceneNode* root) {
    if (!instance.has(0, 8)) return nullptr;
    // The controller is looked up in this file only; unlike geometry, a file reference at offset 0
    // is not read.
    const SColladaController* controller = getControllerRecord(referenceId(text(instance.at(4))));
    RefPtr<IColladaMesh> mesh = createControllerMesh(driver, controller, root);
    // This also ends the work for a selector, which is stored in the root and gives no mesh.
    if (!mesh) return nullptr;
    uint32_t count;
    SResView first;
    bindings(instance, count, first);
    // The materials first, without attribute maps; then the mesh is bound to the driver; then
    // the maps for the materials the mesh holds.
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<CMaterial> material = rootMaterial(bindingMaterial(first.from(i * kBindingSize), root), driver, root);
        mesh->setMaterial(i, material.get(), nullptr);
    }
    // The two kinds take their binding option from different factory calls. The other kinds gave
    // no mesh and have already returned.
    if (controller->Kind == 1)
        mesh->bindToDriver(driver, Factory->getMorphOption(*this, controller));
    else if (controller->Kind == 0)
        mesh->bindToDriver(driver, Factory->getSkinOption(*this, controller));
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<CMaterial> material = mesh->getMaterial(i);
        RefPtr<CMaterialVertexAttributeMap> map =
            Factory->getVertexAttributeMap(*this, first.from(i * kBindingSize), mesh.get(), material.get(), i, 0);
        mesh->setMaterial(i, material.get(), map.get());
    }
    return mesh;
}

// --- particle systems, billboards and forces ---------------------------------------------------

RefPtr<ISceneNode> CColladaDatabase::createParticleSystemNode(IVideoDriver* driver, SResView instance,
                                                              CRootSceneNode* root) {
    const SColladaRoot* r = getRoot();
    // The first 24 bytes are the header shared by these instances; what follows it goes to the
    // factory as the node's own data.
    if (!r || !instance.has(0, 24)) return nullptr;
    const SResView record = findNamedRecord(r->ParticleSystems, referenceId(text(instance.at(4))));
    if (!record) return nullptr;
    RefPtr<IColladaParticleSystemSceneNode> node =
        Factory->createParticleSystemSceneNode(*this, driver, record, instance.from(24), root);
    if (!node) return nullptr;
    // Must come before the next two calls, which need the materials the node has been given.
    attachLocalMaterials(driver, instance, node.get(), root);
    // With its materials the node can give its system the render buffers, material and tracks.
    node->buildRenderBuffers(driver);
    node->bindMaterialsAndTracks();
    node->setRenderingLayer(instance.i32(20));
    return node;
}

RefPtr<ISceneNode> CColladaDatabase::createExtendedParticleSystemNode(IVideoDriver* driver, SResView instance,
                                                                      CRootSceneNode* root) {
    const SColladaRoot* r = getRoot();
    if (!r || !instance.has(0, 24)) return nullptr;
    const SResView record = findNamedRecord(r->ExtendedParticleSystems, referenceId(text(instance.at(4))));
    // The record comes from the extended table. This route attaches materials and sets the layer,
    // but does not call the buffer and track steps of createParticleSystemNode.
    if (!record) return nullptr;
    RefPtr<IColladaParticleSystemSceneNode> node =
        Factory->createExtendedParticleSystemSceneNode(*this, driver, record, instance.from(24), root);
    if (!node) return nullptr;
    attachLocalMaterials(driver, instance, node.get(), root);
    node->setRenderingLayer(instance.i32(20));
    return node;
}

RefPtr<ISceneNode> CColladaDatabase::createBillboard(IVideoDriver* driver, SResView instance, CRootSceneNode* root) {
    const SColladaRoot* r = getRoot();
    if (!r || !instance.has(0, 24)) return nullptr;
    const SResView record = findNamedRecord(r->Billboards, referenceId(text(instance.at(4))));
    if (!record) return nullptr;
    // The whole instance is handed over, header included, where the particle builders pass just
    // the part after byte 24.
    RefPtr<ISceneNode> node = Factory->createBillboardSceneNode(*this, record, instance, root);
    if (!node) return nullptr;
    attachLocalMaterials(driver, instance, node.get(), root);
    node->setRenderingLayer(instance.i32(20));
    return node;
}

RefPtr<ISceneNode> CColladaDatabase::createForce(IVideoDriver*, SResView instance, CRootSceneNode*) {
    const SColladaRoot* r = getRoot();
    if (!r || !instance.has(0, 8)) return nullptr;
    const SResView record = findNamedRecord(r->ParticleForces, referenceId(text(instance.at(4))));
    // This check also stops a force that was not found, since an empty view has no byte at offset
    // 8.
    if (!record.has(8, 1)) return nullptr;
    RefPtr<IParticleForceSceneNode> force;
    // An unknown kind leaves the force null, and buildInstance then adds nothing.
    switch (record.u8(8)) {
    case 0: force = Factory->createParticleForce0(*this, record); break;
    case 1: force = Factory->createParticleForce1(*this, record); break;
    case 2: force = Factory->createParticleForce2(*this, record); break;
    case 3: force = Factory->createParticleForce3(*this, record); break;
    default: break;
    }
    return force;
}

RefPtr<ISceneNodeAnimator> CColladaDatabase::createAnimatorSet(const char* path, CColladaFactory* factory) {
    // The file gets a handle of its own. With a null factory the constructor picks the default,
    // which is why the last line uses the handle's Factory and not the argument.
    CColladaDatabase animations(path, factory);
    const SColladaRoot* root = animations.getRoot();
    // Events alone are enough for an animator set; null is returned when the file has neither
    // events nor animations.
    if (!root || (root->Animations.Count == 0 && !root->Events)) return nullptr;
    return animations.Factory->createAnimatorSet(animations);
}

// --- construction ------------------------------------------------------------------------------

RefPtr<ILODSelector> CColladaDatabase::selectorFor(IVideoDriver* driver, const char* reference, CRootSceneNode* root) {
    const SColladaController* controller = getControllerRecord(referenceId(reference));
    // A root is required, since it is the place where the selector is kept.
    if (!controller || !root) return nullptr;
    // Called for its side effect: for a selector record it stores the selector in the root if none
    // is there yet. The returned mesh is dropped.
    createControllerMesh(driver, controller, root);
    return root->getSelector(selectorKey(controller));
}

// Builds what one instance describes and hangs it under the node. A part that cannot be built just
// ends this instance, so the node and its other instances still appear.
void CColladaDatabase::buildInstance(IVideoDriver* driver, const SColladaInstance& instance, ISceneNode* node,
                                     const SColladaNode& record, CRootSceneNode* root) {
    const SResView rec = instance.Record;
    if (!rec) return;
    switch (instance.Type) {
    case 1: // camera
        // Each case checks the record's size before reading from it; the lengths differ by kind.
        if (!rec.has(0, 8)) return;
        if (RefPtr<ISceneNode> camera = createCamera(referenceId(text(rec.at(4))), root)) node->addChild(camera.get());
        return;
    case 2: { // controller
        if (!rec.has(0, 24)) return;
        RefPtr<IColladaMesh> mesh = instantiateController(driver, rec, root);
        if (!mesh) return;
        const uint32_t type = mesh->getMeshType();
        // The built mesh decides between a skinned and a plain node, because one instance type
        // covers both skins and morphs.
        RefPtr<ISceneNode> child = type == 2 || type == 3
                                       ? Factory->createSkinnedMeshSceneNode(*this, mesh.get(), record.Extra, 0)
                                       : Factory->createMeshSceneNode(*this, mesh.get(), record.Extra, 0);
        if (!child) return;
        child->setRenderingLayer(rec.i32(20));
        child->setAutomaticCulling(2);
        node->addChild(child.get());
        return;
    }
    case 3: { // geometry
        if (!rec.has(0, 24)) return;
        RefPtr<IColladaMesh> mesh = instantiateGeometry(driver, rec, root);
        if (!mesh) return;
        RefPtr<ISceneNode> child = Factory->createMeshSceneNode(*this, mesh.get(), record.Extra, 0);
        if (!child) return;
        child->setRenderingLayer(rec.i32(20));
        node->addChild(child.get());
        return;
    }
    case 4: { // light
        if (!rec.has(0, 12)) return;
        RefPtr<ISceneNode> light = createLight(referenceId(text(rec.at(4))), root);
        if (!light) return;
        light->setRenderingLayer(rec.i32(8));
        node->addChild(light.get());
        return;
    }
    case 8:
    case 9:
    case 11: {
        RefPtr<ISceneNode> child = instance.Type == 8   ? createParticleSystemNode(driver, rec, root)
                                   : instance.Type == 9 ? createExtendedParticleSystemNode(driver, rec, root)
                                                        : createBillboard(driver, rec, root);
        if (child) node->addChild(child.get());
        return;
    }
    case 10: { // the node tree of another node
        if (!rec.has(0, 8)) return;
        const char* file = text(rec.at(0));
        const char* id = referenceId(text(rec.at(4)));
        RefPtr<CRootSceneNode> tree;
        // Without a file name the id is searched in this file. The tree gets a root of its own in
        // both cases, so its materials are listed apart from those of the outer root.
        if (!file || !*file) {
            tree = constructNodeTree(driver, findNode(id));
        } else {
            IFileSystem* fs = fileSystem();
            // For a scene in folder "scenes" the file "b" becomes "scenes/b". Without a file
            // system the path starts at ".".
            const EngineString path =
                (fs ? fs->getFileDir(EngineString(getFileName())) : EngineString(".")) + "/" + file;
            tree = constructNodeTree(driver, path.c_str(), id);
            // Animations of the other file are loaded just when the factory answers 1; a file
            // without any gives no animator.
            if (tree && Factory->loadsInstancedNodeAnimations() == 1)
                if (RefPtr<ISceneNodeAnimator> animator = createAnimatorSet(path.c_str(), Factory))
                    tree->addAnimator(animator.get());
        }
        if (!tree) return;
        // Only a sub-tree that has a particle system hands its first one on.
        if (root && !tree->getParticleSystems().empty()) root->addParticleSystem(tree->getParticleSystems()[0].get());
        node->addChild(tree.get());
        return;
    }
    case 12: // particle force
        if (RefPtr<ISceneNode> force = createForce(driver, rec, root)) {
            node->addChild(force.get());
            // The cast holds because createForce returns nothing but particle forces. The force is
            // added to the node before it is attached.
            static_cast<IParticleForceSceneNode*>(force.get())->attach(node);
        }
        return;
    case 13: { // modular skinned mesh
        if (!rec.has(0, 20)) return;
        RefPtr<IColladaMesh> mesh = Factory->createModularSkinnedMesh(*this, rec, root);
        if (!mesh) return;
        RefPtr<ISceneNode> child = Factory->createModularSkinnedMeshSceneNode(*this, mesh.get(), record.Extra);
        if (!child) return;
        child->setRenderingLayer(rec.i32(16));
        child->setAutomaticCulling(2);
        node->addChild(child.get());
        return;
    }
    case 14: { // level-of-detail mesh
        // The selector comes first because it sets how many levels the node has.
        RefPtr<ILODSelector> selector = selectorFor(driver, text(rec.at(0)), root);
        if (!selector) return;
        RefPtr<CColladaLODMeshSceneNode> lod(new (0, 0, kSourceTag, __LINE__) CColladaLODMeshSceneNode(
            selector.get(), nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
        if (!lod) return;
        for (uint32_t l = 0; l < instance.LodEntries.Count; ++l) {
            // The entry's position is its level. Entries past the last level are reported once and
            // the remaining ones are dropped.
            if (l >= lod->getLevelCount()) {
                printLogf(ELL_ERROR, "database %s: level-of-detail entry %u lies past the selector's %u levels",
                          getFileName(), l, lod->getLevelCount());
                break;
            }
            const SColladaInstance& entry = instance.LodEntries[l];
            RefPtr<IColladaMesh> mesh;
            // A level can be a geometry or a controller. An entry of another type, or with a short
            // record, leaves its level without a mesh while later levels keep their numbers.
            if (entry.Type == 3 && entry.Record.has(0, 24))
                mesh = instantiateGeometry(driver, entry.Record, root);
            else if (entry.Type == 2 && entry.Record.has(0, 24))
                mesh = instantiateController(driver, entry.Record, root);
            if (mesh) lod->appendMesh(l, mesh.get());
        }
        node->addChild(lod.get());
        return;
    }
    case 15: { // level-of-detail node
        if (!instance.Level) return;
        RefPtr<ILODSelector> selector = selectorFor(driver, instance.Level->Controller, root);
        if (!selector) return;
        RefPtr<CLODSceneNode> lod(new (0, 0, kSourceTag, __LINE__) CLODSceneNode(selector.get(), 0));
        if (!lod) return;
        // The root level has no parent, hence the null. All levels must be in place before finish
        // is called.
        constructLodLevels(instance.Level, &lod->getRootLevel(), nullptr, driver, root);
        lod->finish();
        node->addChild(lod.get());
        return;
    }
    default:
        return;
    }
}

RefPtr<ISceneNode> CColladaDatabase::constructNode(IVideoDriver* driver, const SColladaNode* node,
                                                   CRootSceneNode* root) {
    if (!node) return nullptr;
    // A node with facing data becomes a node that turns to the camera; both kinds are filled in
    // the same way below.
    RefPtr<ISceneNode> sceneNode =
        node->Facing ? Factory->createCameraFacingNode(*this, node) : Factory->createNode(*this, node);
    // When the node itself cannot be made, its instances and its whole sub-tree are left out as
    // well.
    if (!sceneNode) return nullptr;
    // Instances are built first, so the nodes they add stand before the record's own children in
    // the child list.
    for (const SColladaInstance& instance : node->Instances) buildInstance(driver, instance, sceneNode.get(), *node, root);
    sceneNode->setName(node->Name ? node->Name : "");
    sceneNode->setPosition(vector3d(node->Position[0], node->Position[1], node->Position[2]));
    sceneNode->setRotation(quaternion(node->Rotation[0], node->Rotation[1], node->Rotation[2], node->Rotation[3]));
    sceneNode->setScale(vector3d(node->Scale[0], node->Scale[1], node->Scale[2]));
    sceneNode->setVisible(node->Visible != 0);
    // The same root goes down through the whole recursion, so materials and selectors are shared
    // across the tree.
    for (const SColladaNode& child : node->Children)
        if (RefPtr<ISceneNode> built = constructNode(driver, &child, root)) sceneNode->addChild(built.get());
    return sceneNode;
}

RefPtr<CRootSceneNode> CColladaDatabase::constructNodeTree(IVideoDriver* driver, const SColladaNode* node) {
    if (!node) return nullptr;
    RefPtr<CRootSceneNode> root = Factory->createRootSceneNode(*this);
    if (!root) return nullptr;
    // If the node cannot be built the result is an empty root and not null.
    if (RefPtr<ISceneNode> built = constructNode(driver, node, root.get())) root->addChild(built.get());
    root->finish();
    return root;
}

RefPtr<CRootSceneNode> CColladaDatabase::constructNodeTree(IVideoDriver* driver, const char* path, const char* id) {
    CColladaDatabase other(path, Factory);
    // An id that is not found gives a null node, and so a null tree.
    return other.constructNodeTree(driver, other.findNode(id));
}

void CColladaDatabase::constructVisualScene(IVideoDriver* driver, const SColladaVisualScene* scene,
                                            CRootSceneNode* root) {
    // Adds to a root that may already hold other scenes, so it does not finish the root;
    // constructScene does that once at the end.
    if (!scene || !root) return;
    // With several scenes under one root, the name of the last one stays.
    root->setName(scene->Name ? scene->Name : "");
    for (const SColladaNode& node : scene->Nodes)
        if (RefPtr<ISceneNode> built = constructNode(driver, &node, root)) root->addChild(built.get());
}

RefPtr<CRootSceneNode> CColladaDatabase::constructScene(IVideoDriver* driver, uint32_t flags) {
    const SColladaRoot* r = getRoot();
    if (!r) return nullptr;
    if (flags & ECF_TEXTURES_FIRST)
        for (const SColladaImage& image : r->Images) Factory->getTexture(*this, driver, &image);
    RefPtr<CRootSceneNode> root = Factory->createRootSceneNode(*this);
    if (!root) return nullptr;
    // Scene instances may name one scene many times: the loader bounded each scene's work by
    // the file's size, this bounds their sum by it.
    uint64_t budget = r->ConstructionLimit;
    bool refused = false;
    for (const SColladaSceneInstance& instance : r->SceneInstances) {
        // Instances of other kinds are passed over and cost nothing from the budget.
        if (instance.Kind != 6) continue;
        const char* id = referenceId(instance.Url);
        for (const SColladaVisualScene& scene : r->VisualScenes)
            if (same(scene.Id, id)) {
                // The comparison comes before the subtraction, since the unsigned budget would
                // otherwise wrap round to a huge value.
                refused = scene.Construction > budget;
                if (refused) break;
                budget -= scene.Construction;
                constructVisualScene(driver, &scene, root.get());
                break;
            }
        // The break above leaves just the search for the scene; this one ends the loop over the
        // instances. What was built before stays, and the root is still finished and returned.
        if (refused) {
            printLogf(ELL_ERROR, "database %s: its scene instances would make more scene nodes than the %" PRIu64
                      " the file allows; the rest are not built", getFileName(), r->ConstructionLimit);
            break;
        }
    }
    root->finish();
    // Runs after all scenes are built, because lights are registered with the root one by one
    // during construction.
    root->resolveLightBindings();
    // Needs both the flag and something to play, the same condition createAnimatorSet applies to a
    // separate file.
    if ((flags & ECF_ANIMATOR_SET) && (r->Animations.Count != 0 || r->Events))
        if (RefPtr<ISceneNodeAnimator> animator = Factory->createAnimatorSet(*this)) root->addAnimator(animator.get());
    return root;
}

// Mirrors the file's nested levels as a tree of SLODLevel. It is called first with the node's root
// level and then once for each nested record, with the present level as the parent.
void CColladaDatabase::constructLodLevels(const SColladaLodLevel* record, SLODLevel* level, SLODLevel* parent,
                                          IVideoDriver* driver, CRootSceneNode* root) {
    if (!record || !level) return;
    level->Parent = parent;
    // This can be null when the node could not be built; the level itself stays, so the structure
    // still follows the file.
    level->Node = constructNode(driver, &record->Node, root);
    for (const SColladaNode& node : record->Nodes)
        if (RefPtr<ISceneNode> built = constructNode(driver, &node, root)) level->Nodes.push_back(built);
    for (const SColladaLodLevel& nested : record->Nested) {
        SLODLevel* child = CLODSceneNode::allocateLevel();
        if (!child) return;
        // The child joins its parent before it is filled, so it is already part of the tree if the
        // recursion stops early.
        level->Children.push_back(child);
        constructLodLevels(&nested, child, level, driver, root);
    }
}

} // namespace quarra
