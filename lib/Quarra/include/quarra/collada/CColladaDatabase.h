#pragma once
// A small value-like handle to one loaded binary scene file plus the factory that turns its
// records into engine objects. Game and engine code open a handle by file name (or from an open
// read file), look records up by name and ask it to build meshes, materials, lights, cameras or
// whole scenes. Lookups answer the file's own records (native records, or the stored record for
// tables without a native form), never copies. The handle keeps the cached file alive; the file
// goes from the scene file cache when its last handle does.
//
// Handles are not locked: opening and dropping files goes through the cache's lock, building
// runs on the calling thread, and what is built is counted atomically. Indexes and references
// taken from files are checked: one that names no record yields nothing.
#include "quarra/collada/CColladaFactory.h"
#include "quarra/collada/CColladaResFile.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/SRenderState.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CColladaDatabase;
class CMaterial;
class CMaterialRenderer;
class CMaterialVertexAttributeMap;
class CRootSceneNode;
class IColladaMesh;
class IFileSystem;
class ILODSelector;
class IReadFile;
class ISceneNode;
class ISceneNodeAnimator;
class ITexture;
class IVideoDriver;
struct SLODLevel;

// --- the database ------------------------------------------------------------------------------

class CColladaDatabase {
public:
    // Table bits of findEntry, tried in this order.
    enum EEntryTable : uint32_t {
        EET_ANIMATIONS = 1,
        EET_CLIPS = 2,
        EET_IMAGES = 4,
        EET_EFFECTS = 8,
        EET_MATERIALS = 16,
        EET_GEOMETRIES = 32,
        EET_CONTROLLERS = 64,
        EET_VISUAL_SCENES = 128,
    };
    // constructScene flags.
    enum EConstructFlags : uint32_t {
        ECF_ANIMATOR_SET = 1,
        ECF_TEXTURES_FIRST = 2,
    };

    // No file.
    CColladaDatabase() = default;
    // Opens the file through the scene file cache (loading it when missing); a file that does
    // not load leaves the handle without one. Null factory: the default factory.
    explicit CColladaDatabase(const char* path, CColladaFactory* factory = nullptr);
    // The same for an open read file.
    explicit CColladaDatabase(IReadFile* file, CColladaFactory* factory = nullptr);
    // A handle on a file the caller holds.
    CColladaDatabase(CColladaResFile* file, CColladaFactory* factory);
    // Copies share the file and the factory; their owned-object list starts empty.
    CColladaDatabase(const CColladaDatabase& other);
    CColladaDatabase& operator=(const CColladaDatabase& other);
    CColladaDatabase(CColladaDatabase&& other) noexcept;
    // When only this handle and the cache hold the file, the file's streamed animation blocks
    // go and the file leaves the cache; then the owned objects and the file are let go.
    ~CColladaDatabase();

    bool isLoaded() const { return File && File->getRoot(); }
    CColladaResFile* getFile() const { return File.get(); }
    // Null without a loaded file.
    SColladaRoot* getRoot() const { return File ? File->getRoot() : nullptr; }
    // The file's absolute path ("" without a file; the name asked for with a code-described file).
    const char* getFileName() const;
    CColladaFactory* getFactory() const { return Factory; }
    // Keeps an object until the handle goes.
    void addOwnedObject(IRefCounted* object);

    // --- lookups (null when missing) ---------------------------------------------------------
    const char* getVersion() const;
    // The first record named `name` in the tables selected by `mask`, tried in bit order; on
    // success `mask` becomes the bit of the table that held it.
    const void* findEntry(const char* name, uint32_t& mask) const;
    const SColladaAnimation* getAnimation(uint32_t index) const;
    const SColladaAnimation* getAnimationByName(const char* name) const;
    // The first keyed animation on `target` of the channel type (types 1-4, 5 and 9, 115-119
    // each match their group; any other type matches exactly with the sub-target byte).
    const SColladaAnimation* findAnimation(const char* target, int32_t type, uint32_t subIndex) const;
    // Type exact, text sub-target ignoring case, target exact.
    const SColladaAnimation* findAnimationByName(const char* target, int32_t type, const char* subName) const;
    const SColladaRange* getAnimationClip(uint32_t index) const;
    const SResArray<SColladaRange>* getClipTable() const;
    // The on-demand block whose range holds the key, else the last one; null when none.
    SResOnDemand* findOnDemandBlock(int32_t key) const;
    // Effects by id.
    const SColladaEffect* getEffect(const char* name) const;
    const SColladaMaterial* getMaterialRecord(const char* name) const;
    const SColladaMaterial* getMaterialRecord(uint32_t index) const;
    // The first material of that name in the file at `path` (relative to this file's folder).
    // The other file stays loaded for as long as `keeper` lives (the root being built), or this
    // handle when no keeper is given.
    const SColladaMaterial* getExternalMaterial(const char* path, const char* name, CRootSceneNode* keeper = nullptr);
    const SColladaGeometry* getGeometryRecord(uint32_t index) const;
    const SColladaGeometry* getGeometryRecord(const char* name) const;
    const SColladaController* getControllerRecord(uint32_t index) const;
    const SColladaController* getControllerRecord(const char* name) const;
    SResView getParticleSystemRecord(uint32_t index) const;
    SResView getExtendedParticleSystemRecord(uint32_t index) const;
    SResView getCameraRecord(const char* name) const;
    SResView getLightRecord(const char* name) const;
    const SColladaVisualScene* getScene(uint32_t index) const;
    const SColladaImage* getImage(uint32_t index) const;
    // The node of that id in the first visual scene (depth first).
    const SColladaNode* findNode(const char* id) const;
    // The text a stored slot designates (null when none).
    const char* text(const void* slot) const;
    SResView target(const void* slot) const;

    // The address of a channel's default value: 1 and `out` set, else 0 and `out` null. Node
    // values are the node's native copy; the others lie in the stored record. `subName` is the
    // text sub-target of material channels (compared as an address), `subIndex` the morph
    // weight index.
    int32_t getDefaultValue(const char* target, int32_t type, const void*& out, uint32_t subIndex,
                            const char* subName = nullptr) const;
    int32_t getDefaultValue(const SColladaAnimationChannel& channel, const void*& out) const;

    // Keeps a list node's object on the file (released when the file goes).
    void addRuntimeObject(IRefCounted* object);

    // --- builders (counted results, null when nothing is built) ------------------------------
    RefPtr<CMaterialRenderer> createMaterialFromEffect(IVideoDriver* driver, const char* effectName,
                                                       CRootSceneNode* root = nullptr);
    // The form the renderer registry uses.
    void createMaterialFromEffect(RefPtr<CMaterialRenderer>& out, IVideoDriver* driver, const char* effectName);
    RefPtr<CMaterial> createMaterial(IVideoDriver* driver, const SColladaMaterial* material, CRootSceneNode* root);
    RefPtr<CMaterial> createMaterial(IVideoDriver* driver, uint32_t index, CRootSceneNode* root);
    RefPtr<ITexture> createTexture(IVideoDriver* driver, const SColladaImage* image);
    RefPtr<ISceneNode> createLight(const char* name, CRootSceneNode* root);
    RefPtr<ISceneNode> createCamera(const char* name, CRootSceneNode* root);
    RefPtr<IColladaMesh> createMesh(IVideoDriver* driver, const char* geometryName);
    RefPtr<IColladaMesh> createMesh(IVideoDriver* driver, const SColladaGeometry* geometry);
    RefPtr<IColladaMesh> createMeshFromFile(IVideoDriver* driver, const char* path, const char* geometryName);
    RefPtr<IColladaMesh> createControllerMesh(IVideoDriver* driver, const SColladaController* controller,
                                              CRootSceneNode* root);
    RefPtr<IColladaMesh> createControllerMesh(IVideoDriver* driver, const char* name, CRootSceneNode* root);
    RefPtr<IColladaMesh> instantiateGeometry(IVideoDriver* driver, SResView instance, CRootSceneNode* root);
    RefPtr<IColladaMesh> instantiateController(IVideoDriver* driver, SResView instance, CRootSceneNode* root);
    RefPtr<ISceneNode> createBillboard(IVideoDriver* driver, SResView instance, CRootSceneNode* root);
    RefPtr<ISceneNode> createParticleSystemNode(IVideoDriver* driver, SResView instance, CRootSceneNode* root);
    RefPtr<ISceneNode> createExtendedParticleSystemNode(IVideoDriver* driver, SResView instance,
                                                        CRootSceneNode* root);
    RefPtr<ISceneNode> createForce(IVideoDriver* driver, SResView instance, CRootSceneNode* root);
    // An animator set over the file at `path` when it has animations.
    RefPtr<ISceneNodeAnimator> createAnimatorSet(const char* path, CColladaFactory* factory);

    RefPtr<ISceneNode> constructNode(IVideoDriver* driver, const SColladaNode* node, CRootSceneNode* root);
    RefPtr<CRootSceneNode> constructNodeTree(IVideoDriver* driver, const SColladaNode* node);
    // The node of that id in the file at `path` (relative to this file's folder), built with
    // that file's handle and this handle's factory.
    RefPtr<CRootSceneNode> constructNodeTree(IVideoDriver* driver, const char* path, const char* id);
    void constructVisualScene(IVideoDriver* driver, const SColladaVisualScene* scene, CRootSceneNode* root);
    RefPtr<CRootSceneNode> constructScene(IVideoDriver* driver, uint32_t flags);
    void constructLodLevels(const SColladaLodLevel* record, SLODLevel* level, SLODLevel* parent,
                            IVideoDriver* driver, CRootSceneNode* root);

private:
    IFileSystem* fileSystem() const;
    // The first record of a table whose name (+0) is `name`.
    SResView findNamedRecord(const SResTable& table, const char* name) const;
    static const void* selectorKey(const SColladaController* controller);
    // The material bindings of an instance (count at +12, 68-byte entries from the slot at +16);
    // false (and none) when they do not fit.
    bool bindings(SResView instance, uint32_t& count, SResView& first) const;
    // The material record of a binding: the external file's or the local one at its index.
    const SColladaMaterial* bindingMaterial(SResView binding, CRootSceneNode* root);
    RefPtr<CMaterial> rootMaterial(const SColladaMaterial* record, IVideoDriver* driver, CRootSceneNode* root);
    // The material binding of a geometry mesh.
    void bindMaterials(IVideoDriver* driver, SResView instance, IColladaMesh* mesh, CRootSceneNode* root);
    // Attaches each binding's local material to a particle or billboard node.
    void attachLocalMaterials(IVideoDriver* driver, SResView instance, ISceneNode* node, CRootSceneNode* root);
    void buildInstance(IVideoDriver* driver, const SColladaInstance& instance, ISceneNode* node,
                       const SColladaNode& record, CRootSceneNode* root);
    // Builds the selector controller that a level-of-detail instance names and answers the root's
    // selector for it.
    RefPtr<ILODSelector> selectorFor(IVideoDriver* driver, const char* reference, CRootSceneNode* root);

    RefPtr<CColladaResFile> File;
    CColladaFactory* Factory = CColladaFactory::getDefault();
    std::vector<RefPtr<IRefCounted>> Owned;
};

// What the renderer build of an effect runs in (CColladaFactory::onBuildEffectRenderer).
struct SColladaEffectBuildContext {
    struct SEntry {
        CColladaDatabase Database;
        CColladaFactory* Factory;
        const SColladaEffect* Effect;
    };
    std::vector<SEntry> Entries;
};

} // namespace quarra
