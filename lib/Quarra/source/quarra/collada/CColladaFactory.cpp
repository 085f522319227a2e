// The scene factory's default operations. Those that build objects whose classes do not exist
// yet (meshes, mesh, billboard and extended particle nodes, forces) answer null;
// the database then skips what they would have made.
#include "quarra/collada/CColladaFactory.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMesh.h"
#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/CColladaLightSceneNode.h"
#include "quarra/collada/CParticleSystemSceneNode.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "quarra/particlesystem/IParticleForceSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/ITexture.h"

#include "quarra/IDevice.h"
#include "quarra/collada/CColladaCameraFacingSceneNode.h"
#include "quarra/collada/CColladaSceneNode.h"
#include "quarra/scene/CColladaTransformCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/CLODSelectors.h"
#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/SVertexAttributeStreamMap.h"
#include "kzf/thread/SpinLock.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SRenderState.h"

#include "kzf/memory/Memory.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaFactory";
// The invalid-material renderer is requested under this name whenever a material's effect is
// missing.
constexpr const char* kPinkRendererName = "Material PinkWireFrame";
// One name serves the null driver's renderer, its single technique and its shader.
constexpr const char* kNullRendererName = "NULL";
// The vertex format word of the generated particle mesh.
constexpr uint32_t kGeneratedParticleMeshFormat = 0x60003;
// Degrees to radians for texture transforms. Files are authored against this value rather than
// pi, so a quarter turn keeps a cosine slightly off 0.
constexpr float kTransformPi = 3.141596f;

// The text after a reference's leading '#'.
const char* referenceText(const char* reference) {
    // Only one '#' is dropped: "#lamp" gives "lamp", "##lamp" gives "#lamp". The result points
    // into the argument, so it lives no longer than the reference itself. Null passes through for
    // the caller to test.
    if (!reference) return nullptr;
    return reference[0] == '#' ? reference + 1 : reference;
}

// A database with a file uses that file's cache, and one without falls back to the global cache
// instance. The answer is null when there is no cache, so callers must test it.
IFileSystem* fileSystemOf(const CColladaDatabase& db) {
    CColladaResFileManager* cache = db.getFile() ? db.getFile()->getCache() : CColladaResFileManager::getInstance();
    return cache ? cache->getFileSystem() : nullptr;
}

SRenderState stateFromWords(const uint32_t (&words)[8]) {
    SRenderState state;
    // The eight words replace the whole state bit for bit, so the two sizes must agree. Adding a
    // field to SRenderState stops the build here instead of leaving part of the state unset.
    static_assert(sizeof state == sizeof words);
    std::memcpy(static_cast<void*>(&state), words, sizeof words);
    return state;
}

// The renderer the null driver gives every effect: one technique of one pass that draws nothing.
RefPtr<CMaterialRenderer> nullRenderer(CMaterialRendererManager& manager, IVideoDriver* driver) {
    // Every effect asks for it: once it exists the answer needs no build.
    RefPtr<CMaterialRenderer> renderer;
    // A false answer means the renderer is already in the out parameter. Otherwise a build has
    // begun, and it must run through beginTechnique, addRenderPass, endTechnique and
    // endMaterialRenderer in that order.
    if (!manager.beginOrFindMaterialRenderer(kNullRendererName, renderer)) return renderer;
    manager.beginTechnique(kNullRendererName, 1);
    RefPtr<IShader> shader;
    // If the driver's shader manager is of another class the cast gives null, and the pass is
    // added without a shader.
    if (auto* shaders = dynamic_cast<CNullShaderManager*>(driver->getShaderManager()))
        shader = RefPtr<IShader>(shaders->createShader(kNullRendererName).get());
    const float one = 1.0f;
    uint32_t oneBits;
    // Words 3, 4, 6 and 7 of the state are floats, so 1.0f is copied as its bit pattern,
    // 0x3F800000. Converting the value to an integer would store 1 instead.
    std::memcpy(&oneBits, &one, sizeof oneBits);
    const uint32_t words[8] = {0x0FFF0001u, 0x0180003Bu, 0, oneBits, oneBits, 0, oneBits, oneBits};
    manager.addRenderPass(shader.get(), stateFromWords(words));
    manager.endTechnique(false, 0);
    manager.endMaterialRenderer(nullptr, nullptr, &renderer);
    return renderer;
}

// Switches the calling thread's scratch-heap fall-back on for the length of a build.
class CScratchFallback {
public:
    // The earlier setting is kept rather than assumed off, so a build nested inside another hands
    // back "on" and only the outermost one restores the first value.
    CScratchFallback() : Previous(getProcessBufferHeapFallback()) { setProcessBufferHeapFallback(true); }
    ~CScratchFallback() { setProcessBufferHeapFallback(Previous); }
    // A copy would restore the setting a second time, at the end of its own scope, so copying is
    // ruled out.
    CScratchFallback(const CScratchFallback&) = delete;
    CScratchFallback& operator=(const CScratchFallback&) = delete;

private:
    bool Previous;
};

const char* valueTypeName(uint32_t valueType) {
    // The value type can come straight from a file, so it is checked before it indexes the name
    // table. A gap in the table also reads as "unknown", which means the result can go to a %s
    // without a test.
    if (valueType >= ESPVT_COUNT) return "unknown";
    const char* name = getShaderParameterValueTypeNames()[valueType];
    return name ? name : "unknown";
}

kzf::SpinLock& vertexAttributeMapLock() {
    // A function-local static is constructed on the first call, and the language makes that safe
    // when several threads arrive together. It also does not depend on the order in which other
    // files' globals are constructed.
    static kzf::SpinLock lock;
    return lock;
}

} // namespace

// What a parameter value is applied to: a renderer's default (Material null) or a material.
struct CColladaFactory::SValueTarget {
    // Set for both kinds of target, because applyValue reads the parameter's definition from the
    // renderer even when the value goes to a material.
    CMaterialRenderer* Renderer;
    CMaterial* Material;
    const char* OwnerName; // in messages
};

CColladaFactory* CColladaFactory::getDefault() {
    // One shared instance, made on first use and owned by this function. Callers must not delete
    // it.
    static CColladaFactory factory;
    return &factory;
}

RefPtr<ISceneNodeAnimator> CColladaFactory::createAnimatorSet(CColladaDatabase& db) {
    // The extra arguments to new pass the source tag and line to the engine's own operator new.
    // The other objects made here with kSourceTag do the same.
    return RefPtr<ISceneNodeAnimator>(new (0, 0, kSourceTag, __LINE__) CColladaSceneNodeAnimatorSet(db));
}

RefPtr<ISceneNode> CColladaFactory::createLightSceneNode(CColladaDatabase& db, SResView light) {
    // The record and the parameters its kind reads must lie within the file.
    const SResView parameters = light.has(0, CColladaLightSceneNode::kRecordSize) ? db.target(light.at(44)) : SResView{};
    // The number of parameter bytes depends on the light's kind, read at offset 8. A kind that
    // needs none gives 0, and the test below then accepts a light whose parameter view is empty.
    const uint32_t needed = light ? CColladaLightSceneNode::parameterBytes(light.i32(8)) : 0;
    if (!light.has(0, CColladaLightSceneNode::kRecordSize) || (needed && !parameters.has(0, needed))) {
        // The record may be the very thing that is too short, so its name pointer is read only if
        // the first four bytes are there.
        const char* id = light.has(0, 4) ? db.text(light.at(0)) : nullptr;
        printLogf(ELL_ERROR, "database %s: light %s: record or parameters past the file's data; no light made",
                  db.getFileName(), id ? id : "");
        return nullptr;
    }
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaLightSceneNode(&db, light, parameters));
}

int32_t CColladaFactory::usesImageNameAsTextureName(CColladaDatabase&, const SColladaImage*) {
    // Only the answer 1 makes getTexture pass the image's own name to the texture manager. With 0
    // it passes null.
    return 0;
}

RefPtr<ITexture> CColladaFactory::getTexture(CColladaDatabase& db, IVideoDriver* driver, const SColladaImage* image) {
    CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    if (!textures || !image || !image->FileName) return nullptr;
    const char* name = usesImageNameAsTextureName(db, image) == 1 ? image->Name : nullptr;
    IFileSystem* fs = fileSystemOf(db);
    // Without a file system the folder is ".", so an image "wood.tga" is tried as "./wood.tga" and
    // then as plain "wood.tga".
    const EngineString folder = fs ? fs->getFileDir(EngineString(db.getFileName())) : EngineString(".");
    const EngineString beside = folder + "/" + image->FileName;
    // The file beside the database wins over one found by the bare image name, so two databases in
    // different folders can each have their own "wood.tga".
    if (RefPtr<ITexture> texture = textures->getTexture(beside.c_str(), name)) return texture;
    return textures->getTexture(image->FileName, name);
}

void CColladaFactory::onBuildEffectRenderer(CColladaDatabase&, const SColladaEffect*, SColladaEffectBuildContext*) {}

const char* CColladaFactory::getMaterialRendererName(CColladaDatabase&, const char* effectName, const char*) {
    // The name returned here is the key under which renderers are shared in the driver's manager.
    // Two effects that get the same name share the renderer built first, even if they come from
    // different databases, and the external file path is not part of the key.
    return effectName;
}

int32_t CColladaFactory::getPreferredTechnique(CColladaDatabase&, const SColladaTechniqueTable* table) {
    if (!table) return 0;
    // The first variant named exactly "LowEnd" is chosen, with case mattering: for "High",
    // "LowEnd" the answer is 1. A table without that name, or no table, gives variant 0.
    for (uint32_t v = 0; v < table->Variants.Count; ++v)
        if (table->Variants[v] && std::strcmp(table->Variants[v], "LowEnd") == 0) return int32_t(v);
    return 0;
}

void CColladaFactory::getTechniqueMap(CColladaDatabase& db, const SColladaEffect*, const SColladaTechniqueTable* table,
                                      SColladaTechniqueMap& map) {
    // Each early return leaves the map empty, which buildEffectRenderer takes as a request to
    // build every technique record under its own name.
    if (!table || table->InUse == 0 || !table->Rows) return;
    const uint32_t slots = table->Slots.Count;
    if (slots == 0) return;
    const int32_t preferred = getPreferredTechnique(db, table);
    // A variant the table does not have would read past its rows.
    if (preferred < 0 || (table->Variants.Count && uint32_t(preferred) >= table->Variants.Count)) return;
    // Only the array of pointers is allocated; the texts still belong to the table, so the map
    // must not outlive it. Release records the matching free function for whoever disposes of the
    // map.
    auto* names = static_cast<const char**>(allocProcessBuffer(sizeof(const char*) * slots));
    if (!names) return;
    for (uint32_t h = 0; h < slots; ++h) names[h] = table->Slots[h];
    map.SlotNames = names;
    map.Release = &freeProcessBuffer;
    // Rows holds one run of slot entries per variant, back to back. With 3 slots, variant 1 starts
    // at entry 3, and the row then says which technique record fills each of the 3 slots.
    map.Row = table->Rows + size_t(preferred) * slots;
    map.RowLength = slots;
}

RefPtr<CMaterialRenderer> CColladaFactory::createMaterialFromEffect(CColladaDatabase& db, IVideoDriver* driver,
                                                                   const SColladaEffect* effect, const char* name,
                                                                   const char* path, CRootSceneNode* root) {
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!manager) return nullptr;
    const uint32_t type = driver->getDriverType();
    // 1. The null driver draws nothing: one renderer for every effect.
    if (type == EDT_NULL) return nullRenderer(*manager, driver);
    // 2. No effect: what draws a material whose effect is missing.
    if (!effect) return manager->createInvalidMaterialRenderer(kPinkRendererName);
    // 3. One renderer per name.
    const char* rendererName = getMaterialRendererName(db, name, path);
    // An empty name would make unrelated effects share one renderer, so the effect's id takes its
    // place.
    if (!rendererName || !*rendererName) rendererName = effect->Id ? effect->Id : "";
    // This lookup comes before the driver family tests, so a renderer already registered under the
    // name is returned whatever the driver type.
    if (RefPtr<CMaterialRenderer> existing = manager->findRenderer(rendererName)) return existing;
    SColladaEffectBuildContext context;
    context.Entries.push_back(SColladaEffectBuildContext::SEntry{db, this, effect});
    // The hook runs before the driver tests, so it is also called for drivers that then get null.
    // It is not called when the renderer already exists.
    onBuildEffectRenderer(db, effect, &context);
    if (type & 0x7u) return nullptr;  // fixed-function drivers build no renderers from effects
    // Only driver types with bit 0x08 or 0x10 set reach the build. For the rest the answer is
    // null, and createMaterial then makes no material either.
    if (!(type & 0x18u)) return nullptr;
    return buildEffectRenderer(db, *manager, driver, effect, rendererName, root);
}

RefPtr<CMaterial> CColladaFactory::createMaterial(CColladaDatabase& db, IVideoDriver* driver,
                                                  const SColladaMaterial* material, CRootSceneNode* root) {
    if (!material) return nullptr;
    // A material the root already lists under this name is returned as it stands, without
    // comparing effect or parameters. Without a root or a name there is nothing to look up and a
    // new material is made on every call.
    if (root && material->Name)
        if (RefPtr<CMaterial> listed = root->findMaterial(material->Name)) return listed;
    const char* effectName = referenceText(material->EffectReference);
    // A material without an effect is not refused here: createMaterialFromEffect answers it with
    // the invalid-material renderer. An empty name is also allowed, since the effect's id then
    // stands in.
    RefPtr<CMaterialRenderer> renderer = createMaterialFromEffect(db, driver, material->Effect, effectName ? effectName : "",
                                                                  material->ExternalFile, root);
    if (!renderer) return nullptr;
    return applyMaterialParameters(db, renderer.get(), material, root);
}

RefPtr<CMaterial> CColladaFactory::applyMaterialParameters(CColladaDatabase& db, CMaterialRenderer* renderer,
                                                           const SColladaMaterial* material, CRootSceneNode* root) {
    if (!renderer || !material) return nullptr;
    RefPtr<CMaterial> made = CMaterial::allocate(renderer, material->Name);
    if (!made) return nullptr;
    // The root is set before the parameters are applied, so the material knows it by the time
    // light bindings are added for it.
    if (root) made->setRootSceneNode(root);
    for (const SColladaParameter& entry : material->Parameters) {
        // 0xFFFF means the renderer has no parameter of that name. Parameters are tried first, so
        // an entry whose name matches one is not read as a technique choice.
        const uint16_t index = entry.Name ? renderer->getParameterID(entry.Name, 0) : 0xFFFF;
        if (index != 0xFFFF) {
            // The target names the material, so the value changes this material and leaves the
            // renderer's default alone.
            applyValue(db, SValueTarget{renderer, made.get(), made->getName()}, index, entry, root);
        } else if (entry.ValueType == 22 && entry.Value.has(0, 8)) {
            // A technique named by the material.
            const char* technique = db.text(entry.Value.at(4));
            // 255 is the answer for an unknown technique. An unknown or missing name leaves the
            // material on the technique it had.
            const uint8_t id = technique ? renderer->getTechniqueID(technique) : 255;
            if (id != 255) made->setTechnique(id);
        }
    }
    return made;
}

void CColladaFactory::applyParameterValue(CColladaDatabase& db, CMaterialRenderer* renderer, uint16_t index,
                                          const SColladaParameter& entry, CRootSceneNode* root) {
    // With a null material in the target, applyValue writes to the renderer itself.
    // buildEffectRenderer uses this to set the defaults.
    if (renderer) applyValue(db, SValueTarget{renderer, nullptr, renderer->getName()}, index, entry, root);
}

RefPtr<CMaterialVertexAttributeMap> CColladaFactory::getVertexAttributeMap(CColladaDatabase& db, SResView binding,
                                                                           IColladaMesh* mesh, CMaterial* material,
                                                                           uint32_t bufferIndex, int32_t rebuild) {
    // Meshes may be bound from loader tasks: one map is made at a time.
    kzf::SpinLockGuard guard(vertexAttributeMapLock());
    CColladaResFile* file = db.getFile();
    // The record holds five lists of 8 bytes each, a count and then a pointer, at offsets 20, 28,
    // 36, 44 and 52. The last ends at byte 60, so 64 bytes cover whichever list is chosen below.
    if (!file || !binding.has(0, 64)) return nullptr;
    // The binding's cached map (kept by the file beside its record) unless a rebuild is asked.
    if (rebuild != 1)
        if (CMaterialVertexAttributeMap* cached = file->getBindingMap(binding.Data))
            return RefPtr<CMaterialVertexAttributeMap>(cached);
    // The cached answer above is given before material and mesh are looked at. From here on both
    // are needed, since the map is laid out by the renderer's techniques and passes.
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    IVideoDriver* driver = renderer ? renderer->getDriver() : nullptr;
    if (!renderer || !mesh) return nullptr;
    // 1. The binding's technique list of the driver's family.
    const uint32_t type = driver ? driver->getDriverType() : 0;
    uint32_t list;
    // The type is tested as bits, in this order, and the first family that matches decides the
    // offset. A renderer without a driver gives type 0, matches no family and ends in null.
    if (type & 0x7u) list = 28;
    else if (type & 0x18u) list = 36;
    else if (type & 0x460u) list = 20;
    else if (type & 0x300u) list = 44;
    else if (type & 0x80u) list = 52;
    else return nullptr;
    RefPtr<CMeshBuffer> buffer = mesh->getMeshBuffer(bufferIndex);
    const CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
    // 2. An empty map; the first becomes the binding's cached one.
    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocate(renderer);
    if (!map) return nullptr;
    // An existing cached map stays in place, so a forced rebuild gives its caller a new map
    // without replacing the cached one. The map is cached before it is filled; the lock held since
    // the start keeps other callers of this method from getting it half done.
    if (!file->getBindingMap(binding.Data)) file->setBindingMap(binding.Data, map.get());
    // Without streams there is nothing to map, so the empty map is returned, and if it was the
    // first it stays cached in that state.
    if (!streams) return map;
    // 3. The passes the list describes.
    const uint32_t techniqueCount = binding.u32(list);
    const SResView techniques = db.target(binding.at(list + 4));
    // The product is taken in 64 bits because the count comes from the file. In 32 bits a count of
    // 357913942 times 12 would wrap to 8 and pass the test.
    if (techniqueCount && !techniques.has(0, uint64_t(techniqueCount) * 12)) {
        printLogf(ELL_ERROR, "database %s: %u technique entries do not fit their record", db.getFileName(), techniqueCount);
        return map;
    }
    for (uint32_t t = 0; t < techniqueCount; ++t) {
        // Each technique entry is 12 bytes: the name at 0, the number of passes at 4 and a pointer
        // to the pass entries at 8.
        const SResView entry = techniques.from(t * 12);
        const char* name = db.text(entry.at(0));
        const uint8_t technique = name ? renderer->getTechniqueID(name) : 255;
        // A technique the renderer lacks is skipped without a message. Techniques of the renderer
        // that the list leaves out are filled in step 4.
        if (technique == 255) continue;
        const uint32_t passCount = entry.u32(4);
        const SResView passes = db.target(entry.at(8));
        for (uint32_t p = 0; p < passCount; ++p) {
            // The pass must exist in the renderer and its entry must lie in the file. Entries are
            // in pass order, so once one fails the later ones would fail too and the loop ends.
            if (p >= renderer->getPassCount(technique) || !passes.has(uint64_t(p) * 12, 12)) {
                printLogf(ELL_ERROR, "database %s: pass entry %u of technique %s is not there", db.getFileName(), p, name);
                break;
            }
            const SResView pass = passes.from(p * 12);
            const uint32_t pairCount = pass.u32(4);
            const SResView pairs = db.target(pass.at(8));
            // A pair takes two bytes, so 5 pairs need 10. A pass whose pairs do not fit is left
            // without a map and picks up the shared one in step 4, while the passes after it are
            // still read.
            if (pairCount && !pairs.has(0, uint64_t(pairCount) * 2)) {
                printLogf(ELL_ERROR, "database %s: %u attribute pairs do not fit their record", db.getFileName(), pairCount);
                continue;
            }
            // A pass with no pairs gets a table of its own built from a null pointer and a count
            // of 0, so step 4 does not treat it as left out.
            RefPtr<SVertexAttributeStreamMap> table(
                new SVertexAttributeStreamMap(*streams, pairCount, pairCount ? pairs.Data : nullptr, false));
            map->setPassMap(technique, uint8_t(p), table.get());
        }
    }
    // 4. The passes left empty share one map of the streams alone.
    RefPtr<SVertexAttributeStreamMap> shared;
    for (uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
        for (uint8_t p = 0; p < renderer->getPassCount(t); ++p) {
            if (map->getPassMap(t, p)) continue;
            // The shared map is made when the first empty pass turns up, so a list that covers
            // every pass costs nothing extra. If the list is empty, all the passes end up with
            // this one map.
            if (!shared) shared = RefPtr<SVertexAttributeStreamMap>(new SVertexAttributeStreamMap(*streams));
            map->setPassMap(t, p, shared.get());
        }
    return map;
}

SColladaBufferOptions CColladaFactory::getVertexBufferOptions(CColladaDatabase&, const SColladaGeometry*, uint32_t) {
    // createMesh hands this to the mesh constructor unchanged and asks for it once, with buffer
    // index 0, so one answer covers the whole mesh.
    return SColladaBufferOptions{4, 0, 6};
}

SColladaBufferOptions CColladaFactory::getIndexBufferOptions(CColladaDatabase&, const SColladaGeometry*) {
    return SColladaBufferOptions{4, 0, 6};
}

int32_t CColladaFactory::getMeshOption(CColladaDatabase&, const SColladaGeometry*) {
    // This answer becomes the last argument of the mesh constructor in createMesh.
    return 1;
}

int32_t CColladaFactory::getSkinOption(CColladaDatabase&, const SColladaController*) {
    return 1;
}

int32_t CColladaFactory::getMorphOption(CColladaDatabase&, const SColladaController*) {
    return 1;
}

RefPtr<IColladaMesh> CColladaFactory::createMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                 const SColladaGeometry* geometry) {
    // The geometry is tested before the option methods are called with it, so an override of those
    // can count on a non-null geometry when called from here.
    if (!geometry) return nullptr;
    return RefPtr<IColladaMesh>(new (0, 0, kSourceTag, __LINE__) CColladaMesh(
        db, driver, geometry, getVertexBufferOptions(db, geometry, 0), getIndexBufferOptions(db, geometry),
        getMeshOption(db, geometry)));
}

RefPtr<IColladaMesh> CColladaFactory::createMorphingMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                         const SColladaController* controller, CRootSceneNode* root) {
    if (!controller) return nullptr;
    return RefPtr<IColladaMesh>(new (0, 0, kSourceTag, __LINE__) CColladaMorphingMesh(db, driver, controller, root));
}

RefPtr<ISceneNode> CColladaFactory::createNode(CColladaDatabase& db, const SColladaNode* node) {
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaSceneNode(&db, node));
}

RefPtr<ISceneNode> CColladaFactory::createCameraFacingNode(CColladaDatabase& db, const SColladaNode* node) {
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaCameraFacingSceneNode(&db, node));
}

RefPtr<ISceneNode> CColladaFactory::createCameraSceneNode(CColladaDatabase& db, SResView camera) {
    SColladaCameraRecord record;
    // The camera record is read out in full before any node exists, so a record that cannot be
    // read gives null rather than a node with partial data.
    if (!record.read(db, camera)) return nullptr;
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaTransformCameraSceneNode(&db, record));
}

RefPtr<ISceneNode> CColladaFactory::createMeshSceneNode(CColladaDatabase&, IColladaMesh* mesh, SResView, int32_t) {
    // The instance record and the integer are not used here: the node gets the mesh, a zero
    // vector, a default quaternion and a vector of ones. The skinned and modular versions below
    // pass the same values to their own classes.
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaMeshSceneNode(
        mesh, nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
}

RefPtr<ISceneNode> CColladaFactory::createSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh* mesh, SResView,
                                                                int32_t) {
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaSkinnedMeshSceneNode(
        mesh, nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
}

RefPtr<ISceneNode> CColladaFactory::createModularSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh* mesh, SResView) {
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CColladaModularSkinnedMeshSceneNode(
        mesh, nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
}

RefPtr<CRootSceneNode> CColladaFactory::createRootSceneNode(CColladaDatabase& db) {
    return RefPtr<CRootSceneNode>(new (0, 0, kSourceTag, __LINE__) CRootSceneNode(db));
}

RefPtr<IColladaMesh> CColladaFactory::createSkinnedMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                        const SColladaController* controller, CRootSceneNode* root) {
    if (!controller) return nullptr;
    return RefPtr<IColladaMesh>(new (0, 0, kSourceTag, __LINE__) CColladaSkinnedMesh(db, driver, controller, root));
}

RefPtr<ILODSelector> CColladaFactory::createLODSelector(CColladaDatabase& db, const SColladaController* controller) {
    // The 12 bytes are the kind at 0, the number of levels at 4 and a pointer to the value record
    // at 8.
    if (!controller || !controller->Data.has(0, 12)) return nullptr;
    const SResView data = controller->Data;
    const int32_t kind = data.i32(0);
    if (kind != 0 && kind != 1) return nullptr;
    const uint32_t levels = data.u32(4);
    // Boundaries lie between levels, so 4 levels have 3 boundaries, or 12 bytes of floats in each
    // array. One level has none, and the test for 0 keeps the subtraction from wrapping round to a
    // huge count.
    const uint32_t boundaries = levels ? levels - 1 : 0;
    const SResView values = db.target(data.at(8));
    // The value record is 16 bytes, with a pointer to the boundaries at 4 and one to the
    // hysteresis values at 12. If it is too short both views stay empty, which is an error only
    // when there are boundaries to read.
    const SResView bounds = values.has(0, 16) ? db.target(values.at(4)) : SResView{};
    const SResView hysteresis = values.has(0, 16) ? db.target(values.at(12)) : SResView{};
    const uint64_t bytes = uint64_t(boundaries) * sizeof(float);
    if (boundaries && (!bounds.has(0, bytes) || !hysteresis.has(0, bytes))) {
        printLogf(ELL_ERROR, "database %s: selector %s: %u levels do not fit their values", db.getFileName(),
                  controller->Name ? controller->Name : "", levels);
        return nullptr;
    }
    // The copies give the selector properly aligned floats whatever the alignment in the file.
    // They are gone when this method returns, so the selector constructors must not hold on to
    // these pointers.
    std::vector<float> b(boundaries), h(boundaries);
    if (boundaries) {
        std::memcpy(b.data(), bounds.Data, size_t(bytes));
        std::memcpy(h.data(), hysteresis.Data, size_t(bytes));
    }
    // Kind 1 selects by projected size. Only kind 0 can reach the line after it, because other
    // kinds were turned away above.
    if (kind == 1)
        return RefPtr<ILODSelector>(new (0, 0, kSourceTag, __LINE__) CProjectedSizeLODSelector(b.data(), h.data(), boundaries));
    return RefPtr<ILODSelector>(new (0, 0, kSourceTag, __LINE__) CDistanceLODSelector(b.data(), h.data(), boundaries));
}

RefPtr<IColladaMesh> CColladaFactory::createModularSkinnedMesh(CColladaDatabase& db, SResView instance,
                                                               CRootSceneNode* root) {
    // The pointer to the modular skin's data sits at offset 8, so the instance must have at least
    // 12 bytes.
    if (!instance.has(0, 12)) return nullptr;
    return RefPtr<IColladaMesh>(new (0, 0, kSourceTag, __LINE__)
                                    CColladaModularSkinnedMesh(db, db.target(instance.at(8)), root, -1, 1));
}

RefPtr<ISceneNode> CColladaFactory::createBillboardSceneNode(CColladaDatabase&, SResView, SResView, CRootSceneNode*) {
    return nullptr;
}

RefPtr<IColladaParticleSystemSceneNode> CColladaFactory::createExtendedParticleSystemSceneNode(
    CColladaDatabase&, IVideoDriver*, SResView, SResView, CRootSceneNode*) {
    return nullptr;
}

namespace {

// The instance record of the node a particle system record emits from (resolved by the cache
// for kind 2), null when there is none.
const SColladaInstance* particleEmitterInstance(CColladaDatabase& db, SResView record) {
    const SColladaRoot* root = db.getRoot();
    if (!root) return nullptr;
    const SResTable& table = root->ParticleSystems;
    // A record that starts below the table cannot be one of its entries. Testing this first keeps
    // the subtraction from giving a huge index, and testing the stride keeps the division from
    // failing on 0.
    if (!table.Stride || record.Data < table.Records.Data) return nullptr;
    // The record carries no index, so its place in the table is worked out from its address: with
    // a stride of 100, a record 200 bytes in is entry 2. The instances are a parallel array, so
    // the index is checked against both counts.
    const size_t index = size_t(record.Data - table.Records.Data) / table.Stride;
    return index < table.Count && index < root->ParticleSystemNodeInstances.Count
               ? root->ParticleSystemNodeInstances[uint32_t(index)]
               : nullptr;
}

// Whether the instance data's force list (+0 count, +4 a pointer to that many text slots) lies
// within the file; instance data too short for the list has none.
bool forceListFits(CColladaDatabase& db, SResView instance) {
    if (!instance.has(0, 8)) return true;
    const int32_t count = instance.i32(0);
    // A count of zero or less means no list, and it is tested first because a negative count would
    // turn into a huge size when cast. Each slot is 4 bytes, so 3 forces need 12.
    return count <= 0 || db.target(instance.at(4)).has(0, uint64_t(count) * 4);
}

} // namespace

RefPtr<IColladaParticleSystemSceneNode> CColladaFactory::createParticleSystemSceneNode(CColladaDatabase& db,
                                                                                       IVideoDriver* driver,
                                                                                       SResView record,
                                                                                       SResView instance,
                                                                                       CRootSceneNode* root) {
    const char* what = nullptr;
    // checkRecord sets the text in "what" when it fails. If it passes but the force list does not
    // fit, the assignment inside the condition supplies the text, and since a literal is not null
    // the condition stays true. The message therefore has a reason to print in both cases.
    if (!CParticleSystemSceneNode::checkRecord(db, record, what) || (!forceListFits(db, instance) && (what = "force list"))) {
        const char* name = record.has(0, 4) ? db.text(record.at(0)) : nullptr;
        printLogf(ELL_ERROR, "database %s: particle system %s: %s past the file's data; no particle system made",
                  db.getFileName(), name ? name : "", what);
        return nullptr;
    }
    RefPtr<CParticleSystemSceneNode> node(new (0, 0, kSourceTag, __LINE__)
                                              CParticleSystemSceneNode(&db, record, instance, root));
    // Kind 2 emits from a mesh and kind 0 from a generated one. Any other kind returns the node
    // without initParticleSystem having been called.
    const int32_t kind = record.i32(80);
    if (kind == 2) {
        // Emission from the mesh of the geometry the emitter node instantiates.
        const SColladaInstance* emitter = particleEmitterInstance(db, record);
        // The instance record holds its geometry reference at offset 4. Each step from here yields
        // null if the one before it failed, and the node is then still returned, but not
        // initialised.
        const char* reference = emitter && emitter->Record.has(0, 8) ? db.text(emitter->Record.at(4)) : nullptr;
        RefPtr<IColladaMesh> mesh = reference ? db.createMesh(driver, referenceText(reference)) : nullptr;
        // Only the mesh's first buffer is used to emit from, and a mesh with no buffers is not
        // asked for one.
        RefPtr<CMeshBuffer> buffer = mesh && mesh->getMeshBufferCount() ? mesh->getMeshBuffer(0) : nullptr;
        if (buffer && buffer->VertexStreams)
            node->initParticleSystem(driver, false, buffer->VertexStreams->AttributeMask, buffer.get());
    } else if (kind == 0) {
        const SResView shape = db.target(record.at(84));
        // Shape kinds 3 and 4 take 36 bytes: kind, flags and mode in the first 12, then two axes
        // of three floats each at 12 and 24.
        if (shape.has(0, 36) && (shape.i32(0) == 3 || shape.i32(0) == 4)) {
            node->initParticleSystem(driver, true, kGeneratedParticleMeshFormat, nullptr);
            // The particle system is fetched only after initParticleSystem, as the orientation to
            // be changed belongs to it. It can still be null, and then the shape is left
            // unapplied.
            if (CParticleSystem* system = node->getParticleSystem()) applyEmitterShape(shape, system->getOrientation());
        }
    }
    return node;
}

// --- emitter setups ------------------------------------------------------------------------------

namespace {

vector3d halfAxis(SResView v, uint32_t at) {
    vector3d axis(v.f32(at), v.f32(at + 4), v.f32(at + 8));
    // The axis is brought to length 1 and then halved, so only its direction in the file counts:
    // (0, 0, 2) and (0, 0, 7) both give (0, 0, 0.5).
    axis.normalize();
    return axis * 0.5f;
}

// Modes that orient by the flags A and B use the second axis only.
void orientByFlags(SParticleOrientation& o, bool a) {
    // The two flags are set as opposites and both axis switches are written, so nothing of an
    // earlier orientation is left in these four fields. The half axes themselves are not touched.
    o.FlagA = a;
    o.FlagB = !a;
    o.FirstAxis = false;
    o.SecondAxis = true;
}

} // namespace

bool CColladaFactory::applyEmitterShape(SResView shape, SParticleOrientation& o) {
    // All the reads below lie within these 36 bytes, the last being the second axis at 24 to 35.
    if (!shape.has(0, 36)) return false;
    const int32_t kind = shape.i32(0);
    if (kind != 3 && kind != 4) return false;
    const uint32_t flags = shape.u32(4);
    // True says the shape is of a kind handled here, not that anything changed. With no flags set,
    // the orientation keeps the values it came with.
    if (flags == 0) return true;
    switch (shape.i32(8)) {
    case 3: orientByFlags(o, true); break;
    case 2: orientByFlags(o, false); break;
    case 1:
        // In this mode each axis has its own bit: flags of 0x14 set both, 0x04 only the first. An
        // axis whose bit is clear is not switched off, so it keeps the state the orientation
        // already had.
        if (flags & 0x4) {
            o.FirstAxis = true;
            o.FirstHalfAxis = halfAxis(shape, 12);
        }
        if (flags & 0x10) {
            o.SecondAxis = true;
            o.SecondHalfAxis = halfAxis(shape, 24);
        }
        break;
    default: break;
    }
    return true;
}

void CColladaFactory::applyExtendedEmitterShape(SResView record, bool fromMesh, SParticleOrientation& o) {
    // This one test covers every read below. The shape starts at 44 and its second axis ends 32
    // bytes in, at 76, well inside the 312.
    if (!record.has(0, 312)) return;
    const SResView shape = record.from(44);
    // Byte 0 of the shape switches its orientation on. When particles come from a mesh the shape
    // is passed over, but FlagD at the end is still taken from the record.
    if (!fromMesh && shape.u8(0) != 0) {
        // The mode numbers differ from those in applyEmitterShape: 1, 0 and 2 here correspond to
        // 3, 2 and 1 there. The two switches cannot be merged without translating them.
        switch (shape.u8(1)) {
        case 1: orientByFlags(o, true); break;
        case 0: orientByFlags(o, false); break;
        case 2:
            // Here each axis is switched by a byte of its own, at 3 and 4, where applyEmitterShape
            // tests bits. The axes themselves start at 8 and 20.
            if (shape.u8(3)) {
                o.FirstAxis = true;
                o.FirstHalfAxis = halfAxis(shape, 8);
            }
            if (shape.u8(4)) {
                o.SecondAxis = true;
                o.SecondHalfAxis = halfAxis(shape, 20);
            }
            // FlagC is written in this mode only; the other modes leave it as it was.
            o.FlagC = shape.u8(2) != 0;
            break;
        default: break;
        }
    }
    // Written on every call that gets past the size test, with either 0 or 1, so it does not
    // depend on the shape or on where the particles come from.
    o.FlagD = (record.u8(40) & 0x2) != 0;
}

const SColladaInstance* CColladaFactory::extendedEmitterInstance(CColladaDatabase& db, SResView record) {
    const SColladaRoot* root = db.getRoot();
    // Bit 0 of byte 40 says that the system emits from a node. When it is clear, null is the
    // normal answer and nothing is logged.
    if (!root || !record.has(0, 312) || !(record.u8(40) & 1)) return nullptr;
    const SResTable& table = root->ExtendedParticleSystems;
    const SColladaInstance* instance = nullptr;
    if (table.Stride && record.Data >= table.Records.Data) {
        // As in particleEmitterInstance, the record's distance from the start of the table,
        // divided by the stride, gives the index into the parallel array of instances.
        const size_t index = size_t(record.Data - table.Records.Data) / table.Stride;
        if (index < table.Count && index < root->ExtendedParticleSystemNodeInstances.Count)
            instance = root->ExtendedParticleSystemNodeInstances[uint32_t(index)];
    }
    // Reaching this point without an instance means the record asked for a node that was not
    // resolved. Both this and the normal case return null, so the log is the only place where they
    // can be told apart.
    if (!instance) {
        const char* name = db.text(record.at(0));
        printLogf(ELL_ERROR, "database %s: extended particle system %s: no resolved emitter node (flags 0x%02x); the generated mesh is used",
                  db.getFileName(), name ? name : "", unsigned(record.u8(40)));
    }
    return instance;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce0(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce1(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce2(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<IParticleForceSceneNode> CColladaFactory::createParticleForce3(CColladaDatabase&, SResView) {
    return nullptr;
}

RefPtr<ISceneNode> CColladaFactory::findMaterialLight(CColladaDatabase& db, CRootSceneNode* root, const char* name) {
    // The scene the root is in, else the scene of the device the file cache serves.
    CSceneManager* scene = root ? root->getSceneManager() : nullptr;
    if (!scene) {
        CColladaResFileManager* cache = db.getFile() ? db.getFile()->getCache() : CColladaResFileManager::getInstance();
        IDevice* device = cache ? cache->getDevice() : nullptr;
        scene = device ? device->getSceneManager() : nullptr;
    }
    // The leading '#' is removed because scene nodes are looked up by plain name.
    const char* text = referenceText(name);
    if (!scene || !text) return nullptr;
    RefPtr<ISceneNode> light = scene->findNodeByName(text);
    // The type is checked after the search, so a node of another type found under this name gives
    // null; the search does not go on to a light of the same name.
    return light && light->getType() == ESNT_LIGHT ? light : nullptr;
}

RefPtr<ISceneNode> CColladaFactory::findRendererLight(CColladaDatabase& db, CRootSceneNode* root, const char* name) {
    // The qualified name calls this class's version directly. A derived factory that overrides
    // findMaterialLight must override this method as well if renderers are to use its lookup.
    return CColladaFactory::findMaterialLight(db, root, name);
}

void CColladaFactory::getPassShaderDefines(CColladaDatabase&, const SColladaEffect*, const SColladaTechnique*,
                                           const SColladaPass* pass, const char*& vertexDefines,
                                           const char*& fragmentDefines) {
    // Null is a valid answer for either text. buildEffectRenderer turns it into an empty string
    // before using it.
    vertexDefines = pass ? pass->VertexDefines : nullptr;
    fragmentDefines = pass ? pass->FragmentDefines : nullptr;
}

// --- building renderers from effects ----------------------------------------------------------

RefPtr<CMaterialRenderer> CColladaFactory::buildEffectRenderer(CColladaDatabase& db, CMaterialRendererManager& manager,
                                                               IVideoDriver* driver, const SColladaEffect* effect,
                                                               const char* name, CRootSceneNode* root) {
    // The guard spans the whole build, so the thread's earlier setting comes back on each of the
    // returns below.
    CScratchFallback fallback;
    // Techniques, parameters and the slot table are all taken from the effect's first set.
    const SColladaTechniqueSet& set = effect->Sets[0];
    const char* effectName = effect->Name ? effect->Name : "";
    // 1. Which technique records implement the renderer's techniques, under which names.
    SColladaTechniqueMap map;
    getTechniqueMap(db, effect, &set.Table, map);
    const bool mapped = !map.empty();
    // With a map, one technique is built per slot, and several slots may point at the same record.
    // Without one, each record is built once under its own name.
    const uint32_t slots = mapped ? map.RowLength : set.Techniques.Count;
    // 2. A renderer of that name made meanwhile is the answer.
    RefPtr<CMaterialRenderer> existing;
    // 1 means that a build has begun and must be closed by endMaterialRenderer. With any other
    // answer nothing was started, and the out parameter is returned as it is.
    if (manager.beginOrFindMaterialRenderer(name, existing) != 1) return existing;
    // 3. The techniques and their passes.
    struct SSlot {
        CMaterialRendererManager::SBuildTechnique* Technique;
        const SColladaTechnique* Record;
        // Kept in step with the record's passes, null entries included, so that index i means the
        // same pass in both when step 5 binds inputs.
        std::vector<RefPtr<IShader>> Shaders;
    };
    std::vector<SSlot> built;
    bool bindings = false;
    // Null when the driver's shader manager is not the GLSL one. The passes are then still added,
    // but without shaders and with an error logged for each.
    auto* glsl = dynamic_cast<CGLSLShaderManager*>(driver->getShaderManager());
    for (uint32_t h = 0; h < slots; ++h) {
        const char* techniqueName;
        const SColladaTechnique* record;
        if (mapped) {
            techniqueName = map.SlotNames[h];
            const uint32_t index = map.Row[h];
            // The index comes from the file. A bad one, such as technique 5 of 3, costs only its
            // own slot, and the other slots are still built.
            if (index >= set.Techniques.Count) {
                printLogf(ELL_ERROR, "%s/%s: technique slot %u names technique %u of %u", db.getFileName(), effectName,
                          h, index, set.Techniques.Count);
                continue;
            }
            record = &set.Techniques[index];
        } else {
            record = &set.Techniques[h];
            techniqueName = record->Name;
        }
        // A technique that was not begun must not be ended, so the slot is skipped before any pass
        // is added.
        if (!techniqueName || manager.beginTechnique(techniqueName, 1) != 1) continue;
        SSlot slot{nullptr, record, {}};
        for (uint32_t i = 0; i < record->Passes.Count; ++i) {
            const SColladaPass& pass = record->Passes[i];
            const char* vertexDefines = nullptr;
            const char* fragmentDefines = nullptr;
            getPassShaderDefines(db, effect, record, &pass, vertexDefines, fragmentDefines);
            if (!vertexDefines) vertexDefines = "";
            if (!fragmentDefines) fragmentDefines = "";
            RefPtr<IShader> shader;
            if (glsl && pass.VertexShader && pass.FragmentShader) {
                // The defines are part of the key, so the same pair of sources with different
                // defines asks for a different shader.
                const std::string key =
                    std::string(pass.VertexShader) + vertexDefines + pass.FragmentShader + fragmentDefines;
                shader = RefPtr<IShader>(
                    glsl->createShader(key.c_str(), pass.VertexShader, vertexDefines, pass.FragmentShader, fragmentDefines)
                        .get());
            }
            if (!shader)
                printLogf(ELL_ERROR, "%s/%s/%s/pass_%i: shader creation failed", db.getFileName(), effectName,
                          techniqueName, int(i));
            // The description starts zeroed, so a pass without a render state of its own is packed
            // from all zeros rather than from leftover memory.
            SRenderStateDescription description{};
            if (pass.RenderState) std::memcpy(&description, pass.RenderState, sizeof description);
            SRenderState state;
            packRenderState(description, state);
            // The pass is added even when its shader failed. Leaving it out would shift the passes
            // after it, and their bindings would go to the wrong ones.
            manager.addRenderPass(shader.get(), state);
            slot.Shaders.push_back(std::move(shader));
            bindings = bindings || pass.Bindings.Count != 0;
        }
        // The technique pointer is what step 5 binds to. If it is null the slot is dropped, so no
        // binding is tried for it.
        slot.Technique = manager.endTechnique(true, 0);
        if (slot.Technique) built.push_back(std::move(slot));
    }
    // 4. The effect's parameters.
    if (set.Parameters.Count || bindings) {
        for (const SColladaParameter& entry : set.Parameters) {
            if (!entry.Name) continue;
            if (entry.DimensionCount > 1)
                printLogf(ELL_WARNING, "%s/%s: multidimensional parameters not supported yet", name, entry.Name);
            const SSharedString parameterName(entry.Name);
            // The first entry of a name defines the parameter; a later duplicate is not added
            // again. The heap's renderer under construction must be set as well.
            if (!manager.findMaterialParameter(parameterName) && getProcessBufferHeap()->rendererInConstruction)
                manager.addMaterialParameter(parameterName, uint16_t(entry.ParameterType), ESPVT_UNKNOWN,
                                             uint16_t(entry.ElementCount ? entry.ElementCount : 1), true);
        }
    }
    // 5. The passes' input bindings.
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    for (const SSlot& slot : built) {
        // Both bounds are needed because the shader is taken by the record's pass index.
        for (uint32_t i = 0; i < slot.Record->Passes.Count && i < slot.Shaders.size(); ++i) {
            IShader* shader = slot.Shaders[i].get();
            if (!shader) continue;
            for (const SColladaBinding& binding : slot.Record->Passes[i].Bindings) {
                if (!binding.Name) continue;
                // The group picks the shader stage whose inputs are searched, so it is checked
                // before it reaches the shader.
                if (binding.Group >= IShader::STAGE_COUNT) {
                    printLogf(ELL_ERROR, "%s/%s: input \"%s\" names input group %u", name, effectName, binding.Name,
                              unsigned(binding.Group));
                    continue;
                }
                const uint16_t input = shader->getParameterID(binding.Name, binding.Group);
                // An input the shader does not have is passed over without a message.
                if (input == IShader::INVALID_ID) continue;
                const SShaderParameterDef& described = shader->getParameters(binding.Group)[input];
                // Source 1 reads from the driver's global parameters. Every other source goes on
                // to the effect's own parameters below.
                if (binding.Source == 1) {
                    if (!globals || !binding.GlobalName) continue;
                    // A global that does not exist yet is created from the shader input's
                    // description, so the first input to name it decides its type and array size.
                    // Later inputs with that name only bind to it.
                    uint16_t global = globals->getParameterID(binding.GlobalName);
                    if (global == CGlobalMaterialParameterManager::INVALID_ID) {
                        // Inputs that are parts of a light make a light of their own.
                        const bool lightPart = described.Type >= ESPT_LIGHT && described.Type <= ESPT_LIGHT_SPOTLIGHT_LUT;
                        global = lightPart ? globals->addParameter(binding.GlobalName, ESPT_LIGHT, ESPVT_LIGHT,
                                                                   described.ArraySize, described.SubID)
                                           : globals->addParameter(binding.GlobalName, described.Type,
                                                                   described.ValueType, described.ArraySize,
                                                                   described.SubID);
                        if (global == CGlobalMaterialParameterManager::INVALID_ID) continue;
                    }
                    manager.bindGlobalParameter(global, slot.Technique, i, input, binding.Group);
                    continue;
                }
                // The index comes from the file and is used to address the parameter list two
                // steps further on, so it has to be checked here.
                if (binding.ParameterIndex >= set.Parameters.Count) {
                    printLogf(ELL_ERROR, "%s/%s: input \"%s\" names parameter %u of %u", name, effectName, binding.Name,
                              binding.ParameterIndex, set.Parameters.Count);
                    continue;
                }
                const SColladaParameter& entry = set.Parameters[binding.ParameterIndex];
                CMaterialRendererManager::SBuildParameter* parameter =
                    entry.Name ? manager.findMaterialParameter(SSharedString(entry.Name, false)) : nullptr;
                if (!parameter) continue;
                // One light parameter can feed inputs that each want a different part of the
                // light, so the type must come from the input. Other parameters are bound with the
                // type they were registered with.
                const uint16_t bindType = entry.ValueType == ESPVT_LIGHT ? described.Type : parameter->Def.Type;
                manager.bindMaterialParameter(parameter, bindType, slot.Technique, i, input, binding.Group);
            }
        }
    }
    // 6. The renderer.
    RefPtr<CMaterialRenderer> renderer;
    // This closes the build, so the techniques, parameters and bindings must all be in place
    // before it. The default values come after it because they are set on the finished renderer.
    manager.endMaterialRenderer(nullptr, nullptr, &renderer);
    if (!renderer) {
        printLogf(ELL_ERROR, "failed to create material renderer %s", name);
        return nullptr;
    }
    // 7. Default values, matched by name with a cursor that only moves forward.
    uint32_t cursor = 0;
    for (uint16_t p = 0; p < renderer->getParameterCount(); ++p) {
        const char* parameterName = renderer->getParameter(p)->Name.c_str();
        // The search goes on from the last match. With A, B, C in the file and A, C in the
        // renderer, the cursor goes from 0 to 2 and B is skipped.
        uint32_t found = cursor;
        while (found < set.Parameters.Count &&
               !(set.Parameters[found].Name && parameterName && std::strcmp(set.Parameters[found].Name, parameterName) == 0))
            ++found;
        // A parameter with no match from the cursor onward ends the loop, so those after it are
        // not looked up. The matching relies on the renderer listing its parameters in the file's
        // order.
        if (found >= set.Parameters.Count) break;
        cursor = found;
        applyParameterValue(db, renderer.get(), p, set.Parameters[found], root);
    }
    return renderer;
}

// --- parameter values --------------------------------------------------------------------------

matrix4 CColladaFactory::textureTransform(float offsetU, float offsetV, float degrees, float scaleU, float scaleV) {
    // The result is in radians: 90 degrees gives 1.570798. A full turn of 360 comes out about
    // 0.0000067 too large, more than nearIdentity allows, so it is not marked as an identity.
    const float a = degrees / 180.0f * kTransformPi;
    const float c = std::cos(a), s = std::sin(a);
    matrix4 m;
    m[0] = scaleU * c;
    m[1] = scaleV * s;
    m[2] = 0;
    m[3] = 0;
    m[4] = -scaleU * s;
    m[5] = scaleV * c;
    m[6] = 0;
    m[7] = 0;
    // Elements 8 and 9 hold the shift, so the matrix expects u, v, 1 as input. The offset is added
    // first, then the rotation and scale work around the centre (0.5, 0.5). With scale 2 and no
    // offset or rotation, element 8 is 2 * -0.5 + 0.5 = -0.5, and u = 0.5 maps to 2 * 0.5 - 0.5 =
    // 0.5, so the centre stays put.
    m[8] = scaleU * (c * (offsetU - 0.5f) - s * (offsetV - 0.5f)) + 0.5f;
    m[9] = scaleV * (s * (offsetU - 0.5f) + c * (offsetV - 0.5f)) + 0.5f;
    m[10] = 1;
    m[11] = 0;
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
    // The mark is set from the finished numbers and is written whether the test succeeds or not,
    // so it always matches the matrix returned.
    m.setDefinitelyIdentityMatrix(nearIdentity(m));
    return m;
}

bool CColladaFactory::nearIdentity(const matrix4& m) {
    // Every fifth element, 0, 5, 10 and 15, is on the diagonal and is compared with 1, the others
    // with 0. The tolerance applies to each element separately.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - ((i % 5) == 0 ? 1.0f : 0.0f)) > 1e-6f) return false;
    return true;
}

void CColladaFactory::applyValue(CColladaDatabase& db, const SValueTarget& target, uint16_t index,
                                 const SColladaParameter& entry, CRootSceneNode* root) {
    const SShaderParameterDef* def = target.Renderer->getParameter(index);
    if (!def) return;
    const char* owner = target.OwnerName ? target.OwnerName : "";
    const char* parameterName = entry.Name ? entry.Name : "";
    // 1. Enough elements.
    if (def->ArraySize > entry.ElementCount) {
        printLogf(ELL_ERROR, "Not enough elements in parameter array \"%s/%s\"", owner, parameterName);
        return;
    }
    // 2. A value the parameter can take.
    if (!isShaderParameterValueAccepted(def->ValueType, entry.ValueType)) {
        printLogf(ELL_ERROR, "parameter type mismatch when setting \"%s/%s\": want %s, got %s", owner, parameterName,
                  valueTypeName(def->ValueType), valueTypeName(entry.ValueType));
        return;
    }
    const uint32_t elements = def->ArraySize;
    const uint32_t valueType = entry.ValueType;
    // 3. By value type.
    if (valueType == ESPVT_FLOAT2X2 || valueType == ESPVT_FLOAT3X3) return;
    if (valueType == ESPVT_FLOAT4X4) {
        const bool transform = def->Type == ESPT_TEXTURE_MATRIX;
        // A texture matrix is stored as five floats, two offsets, an angle in degrees and two
        // scales, so 20 bytes instead of 64. Three elements need 60 bytes in that form and 192 as
        // full matrices.
        const uint64_t stride = transform ? 5 * sizeof(float) : 16 * sizeof(float);
        if (!entry.Value.has(0, stride * elements)) {
            printLogf(ELL_ERROR, "Not enough elements in parameter array \"%s/%s\"", owner, parameterName);
            return;
        }
        for (uint32_t e = 0; e < elements; ++e) {
            float f[16];
            // The floats are copied out because the file's data need not be aligned for them. For
            // a texture transform only the first five are filled, and only those are read.
            std::memcpy(f, entry.Value.Data + stride * e, size_t(stride));
            matrix4 m;
            if (transform) {
                m = textureTransform(f[0], f[1], f[2], f[3], f[4]);
            } else {
                m = matrix4(f);
                m.setDefinitelyIdentityMatrix(nearIdentity(m));
            }
            if (target.Material)
                target.Material->setParameterMatrix(index, uint16_t(e), m);
            else
                target.Renderer->setParameterMatrix(index, uint16_t(e), m);
        }
        return;
    }
    if (isColladaSamplerType(valueType)) {
        // The file gives one sampler a parameter; an element without an image stays as it is.
        if (!entry.Image) return;
        IVideoDriver* driver = target.Renderer->getDriver();
        // The texture is made through the database rather than through getTexture directly. If
        // none can be made, the sampler keeps what it had.
        RefPtr<ITexture> texture = db.createTexture(driver, entry.Image);
        if (!texture) return;
        if (target.Material)
            target.Material->setParameterTexture(index, 0, texture.get());
        else
            target.Renderer->setParameterTexture(index, 0, texture.get());
        return;
    }
    if (valueType == ESPVT_LIGHT) {
        // Light bindings are kept by the root, so without one there is nowhere to record them and
        // the value is dropped.
        if (!root) return;
        // Each element is a 4-byte pointer to a light's name. The loop also stops where the data
        // ends, so a short list binds the lights it has.
        for (uint32_t e = 0; e < elements && entry.Value.has(uint64_t(e) * 4, 4); ++e) {
            const char* text = db.text(entry.Value.at(e * 4));
            // The first empty name or bare "#" ends the list, so lights named after a gap are not
            // bound. Other names are passed on with their '#' still in place.
            if (!text || !*text || std::strcmp(text, "#") == 0) break;
            if (target.Material)
                root->addLightBinding(target.Material, index, uint16_t(e), text);
            else
                root->addLightBinding(target.Renderer, index, uint16_t(e), text);
        }
        return;
    }
    const size_t size = getShaderParameterValueTypeSize(valueType);
    // A value type without a known size gives 0 and is refused here, with the same message as data
    // that is too short.
    if (!size || !entry.Value.has(0, uint64_t(size) * elements)) {
        printLogf(ELL_ERROR, "Not enough elements in parameter array \"%s/%s\"", owner, parameterName);
        return;
    }
    if (target.Material)
        target.Material->setParameterArray(index, uint8_t(valueType), entry.Value.Data, uint32_t(size));
    else
        target.Renderer->setParameterArray(index, uint8_t(valueType), entry.Value.Data, uint32_t(size));
}

} // namespace quarra
