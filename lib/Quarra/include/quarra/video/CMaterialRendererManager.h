#pragma once
// The registry of finished material renderers: every renderer under a unique name and a dense
// 16-bit id (ids reused lowest first), one shared material instance per renderer for callers
// that want "the" material of a renderer, a technique map per entry, and the 18 built-in
// renderers, made on first use from the default effects scene file.
//
// The registry vector, the entries and the counters are guarded by one spin lock; references
// are never released while it is held, since a renderer's or a material's last release reaches
// the driver and the global parameters.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/SSharedString.h"
#include "quarra/video/SShaderParameterDef.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace quarra {

class CColladaFactory;
class CMaterial;
class CMaterialRenderer;
class IShader;
class IVideoDriver;
struct SRenderState;
struct SRenderStateDescription;

class CMaterialRendererManager {
public:
    static constexpr uint16_t INVALID_ID = 0xFFFF;
    // Built-in renderers by index; index 5 is a placeholder that is never loaded.
    static constexpr uint32_t kBuiltInCount = 18;
    // The scene file the built-in renderers are made from.
    static constexpr const char* kDefaultEffectsFile = "./DefaultEffects.bdae";

    // A registry entry: the name index's value.
    struct SEntry {
        // The renderer's own name, or the entry's copy when it owns it.
        const char* Name = nullptr;
        bool OwnsName = false;
        // Counted, or null.
        CMaterial* SharedInstance = nullptr;
        // A byte per (technique + selector offset), or null; kept alive by whoever set it.
        const uint8_t* TechniqueMap = nullptr;
        // 0..17, or kBuiltInCount for none.
        uint16_t BuiltInIndex = kBuiltInCount;
        uint16_t ID = INVALID_ID;
    };

    explicit CMaterialRendererManager(IVideoDriver* driver);
    // Detaches every registered renderer from the driver (so that renderers living on through
    // their materials never call into it), then releases the registry's references and the
    // shared instances.
    virtual ~CMaterialRendererManager();
    CMaterialRendererManager(const CMaterialRendererManager&) = delete;
    CMaterialRendererManager& operator=(const CMaterialRendererManager&) = delete;

    // --- registration ---------------------------------------------------------------------
    // Stores the renderer (counted) under the name at the lowest free id, writes the id into it
    // (under the lock, before any other thread can find it there) and returns it. With ownsName the entry keeps its own copy of the
    // name; otherwise the text must live as long as the entry (the renderer's own name does).
    // INVALID_ID, logged, for a null renderer or name, a name already registered, or a full
    // registry.
    uint16_t registerMaterialRenderer(const char* name, CMaterialRenderer* renderer, bool ownsName);
    // Registers a finished renderer under its own name, and gives it the manager's driver when
    // it has none.
    uint16_t addRenderer(CMaterialRenderer* renderer);

    // --- lookups ----------------------------------------------------------------------------
    // INVALID_ID when no renderer has that name.
    uint16_t getMaterialRendererID(const char* name) const;
    // The renderer at the id; null for a free slot or an id past the end.
    RefPtr<CMaterialRenderer> getMaterialRenderer(uint16_t id) const;
    // A copy of the entry at the id; false for a free slot or an id past the end.
    bool getEntry(uint16_t id, SEntry& out) const;
    // Registered renderers, and the length of the registry vector (free slots included).
    uint32_t getRendererCount() const;
    uint32_t getRegistrySize() const;
    // The lowest id known to be free (the vector's length when none).
    uint16_t getNextFreeID() const;

    // --- removal ----------------------------------------------------------------------------
    // 1 when removed: the renderer must be registered and held by the registry alone (count 1),
    // unless forced. Resets every built-in id it holds, drops its shared instance, lowers the next free id
    // to it and trims free slots off the end (a registry whose every slot is free keeps its
    // length).
    uint32_t removeMaterialRenderer(uint16_t id, bool force);
    // removeMaterialRenderer for every registered renderer in name order; returns how many went.
    uint32_t removeUnusedMaterialRenderers(bool force);
    // The driver's name for the same.
    uint32_t purge(uint32_t force) { return removeUnusedMaterialRenderers(force != 0); }

    // --- shared instances -------------------------------------------------------------------
    // The renderer's shared instance (made on first request, no name); with reset an existing
    // one is first put back to the renderer's defaults. Null for an id without a renderer.
    RefPtr<CMaterial> createMaterialInstance(uint16_t id, bool reset);
    // Drops the shared instance when only the registry and that instance hold the renderer and
    // only the entry holds the instance.
    void releaseUnusedInstance(uint16_t id);
    // releaseUnusedInstance for every registered renderer in name order.
    void releaseUnusedInstances();
    // The driver's name for the same.
    void releaseInstanceCaches() { releaseUnusedInstances(); }

    // --- technique maps ---------------------------------------------------------------------
    // Sets (or, with null, removes) the technique map of a registered renderer's entry.
    void setTechniqueMap(uint16_t id, const uint8_t* map);
    // Under the lock: the entry's map[index]. False when the id has no entry or the entry has
    // no map.
    bool lookUpTechniqueMap(uint16_t id, uint32_t index, uint8_t& technique) const;

    // --- built-in renderers -----------------------------------------------------------------
    // The id of a built-in renderer, INVALID_ID when it cannot be made. While that built-in is
    // not loaded, the default effects file is opened once as a scene database (with the factory,
    // or the default one) and every built-in still missing is made from its effect; a missing
    // effect gives the database's pink wireframe renderer. Index 5 and indices past 17 give
    // INVALID_ID.
    virtual uint16_t getBuiltInMaterialRendererID(uint32_t index, CColladaFactory* factory = nullptr);
    // The same, as the renderer itself (held from its load on, so that it cannot be removed as
    // unused before the caller has it).
    RefPtr<CMaterialRenderer> getBuiltInRenderer(uint32_t index, CColladaFactory* factory = nullptr);
    // A new, unshared material of a built-in renderer; null when the renderer cannot be made.
    virtual RefPtr<CMaterial> createBuiltInMaterial(uint32_t index, CColladaFactory* factory = nullptr);
    // The 18 effect names by index, then null.
    static const char* const* getBuiltInMaterialRendererNames();

    IVideoDriver* getDriver() const { return Driver; }

    // --- building renderers -----------------------------------------------------------------
    // Renderers are built through a sequence of calls on the building thread: begin renderer;
    // per technique begin technique, add passes, end technique; add parameters; bind them to
    // shader parameters of finished techniques; end renderer. Every thread builds one renderer
    // at a time; its construction state lives in its scratch heap and only registration takes
    // the registry's lock. Refusals return 0 or null and log; they never abort the build.
    // endMaterialRenderer must follow every beginMaterialRenderer, successful or not.

    // A parameter under construction: its descriptor (type 255, value type 255 and array size
    // 0xFFFF while they are to be deduced), how many binding slots point at it, and its index
    // once the renderer is laid out.
    struct SBuildParameter {
        SShaderParameterDef Def;
        uint32_t BindingCount = 0;
        uint16_t FinalIndex = 0xFFFF;
        bool DeduceType = false;
        bool DeduceValueType = false;
        bool DeduceArraySize = false;
    };
    // A finished technique of the build under way; valid until the build ends.
    struct SBuildTechnique;

    // Unique mode 1 keeps the name as it is (a registered name refuses the begin, and the end
    // then gives that renderer's id); any other mode makes it unique.
    uint32_t beginMaterialRenderer(const char* name, uint32_t uniqueMode);
    // Begins a build of `name` (unique mode 1) unless a renderer of that name is registered,
    // which is then given in `existing`, held. 1 when the build began (end it as usual); 0 with
    // `existing` null when this thread is building already. A renderer removed as unused, or
    // whose id another renderer took, between the refusal and the end does not answer: the
    // begin is tried again, so a caller never gets null only because of a concurrent removal.
    uint32_t beginOrFindMaterialRenderer(const char* name, RefPtr<CMaterialRenderer>& existing);
    uint32_t beginTechnique(const char* name, uint32_t uniqueMode);
    // 1 when the pass was added; a null shader adds the pink wireframe pass instead (result 0).
    uint32_t addRenderPass(IShader* shader, const SRenderState& state);
    // 1 when a pass was added: with the pink shader, or without a shader where the driver has
    // none (see the source).
    uint32_t addPinkWireframePass();
    // The finished technique; null without a build, without an open technique, or for a
    // technique without passes (dropped). With automaticBinding every shader parameter that is
    // not texture-bound or automatic is bound by convention, the first materialLightCount light
    // groups to material light parameters.
    SBuildTechnique* endTechnique(bool automaticBinding, uint32_t materialLightCount);
    SBuildTechnique* findTechnique(const char* name);
    // Their argument while a build runs on this thread, else null.
    SBuildTechnique* checkTechnique(SBuildTechnique* technique);
    SBuildParameter* checkParameter(SBuildParameter* parameter);
    // Type 255, value type 255 and array size 0xFFFF are deduced from the shader parameters
    // the parameter ends up bound to. A name already present gives null (logged) with
    // reportDuplicate, otherwise the existing parameter.
    SBuildParameter* addMaterialParameter(const SSharedString& name, uint16_t type, uint8_t valueType,
                                          uint16_t arraySize, bool reportDuplicate);
    SBuildParameter* findMaterialParameter(const SSharedString& name);
    // Binds the shader parameter `shaderParameter` of stage `stage` of the pass to the material
    // parameter (as bindType) or to a global parameter. 1 when bound.
    uint32_t bindMaterialParameter(SBuildParameter* parameter, uint16_t bindType, SBuildTechnique* technique,
                                   uint32_t pass, uint16_t shaderParameter, uint32_t stage);
    uint32_t bindGlobalParameter(uint16_t globalID, SBuildTechnique* technique, uint32_t pass,
                                 uint16_t shaderParameter, uint32_t stage);
    uint32_t bindGlobalParameterAs(uint16_t globalID, uint16_t bindType, SBuildTechnique* technique, uint32_t pass,
                                   uint16_t shaderParameter, uint32_t stage);
    // The checks every binding passes; parameter null with a global id binds the global.
    uint32_t bindParameter(SBuildParameter* parameter, uint16_t globalID, uint16_t bindType,
                           SBuildTechnique* technique, uint32_t pass, uint16_t shaderParameter, uint32_t stage);
    // Binds one shader parameter by the engine's conventions (lights, ambient, fog, frame
    // buffer, "global_" names, else a material parameter of its name); returns the running
    // count of material lights.
    uint32_t bindAutomatically(SBuildTechnique* technique, uint32_t pass, uint16_t shaderParameter, uint32_t stage,
                               uint32_t lightCounter, uint32_t materialLightCount);
    // The id of the finished (or, after a refused begin in unique mode 1, the existing)
    // renderer; INVALID_ID when nothing could be made. setUp, when given, runs on the laid-out
    // renderer before it is registered, so that whoever finds it there sees its defaults.
    // `out`, when given, receives the renderer of the returned id, held before another thread
    // could remove it as unused.
    using SetUpFunction = void (*)(CMaterialRenderer& renderer, void* context);
    uint16_t endMaterialRenderer(SetUpFunction setUp = nullptr, void* context = nullptr,
                                 RefPtr<CMaterialRenderer>* out = nullptr);

    // The renderer of that name, or a new one with the technique "invalid" of the pink
    // wireframe pass.
    RefPtr<CMaterialRenderer> createInvalidMaterialRenderer(const char* name);
    // The renderer registered under the name, found and held under one hold of the lock (looking
    // the id up first and the renderer after could give another renderer that took the id).
    RefPtr<CMaterialRenderer> findRenderer(const char* name) const;
    // The driver's pink shader, or null for driver types that have none.
    RefPtr<IShader> createPinkShader();
    static void packRenderState(const SRenderStateDescription& description, SRenderState& state);
    // The render state of the pink wireframe pass.
    static SRenderState getPinkWireframeState();

    // The base when free, else the base with the first free suffix A..Z, AA..AZ, BAA..BAZ,
    // BBAA...; false when the name would grow past `limit` characters. A renderer name is taken
    // when it is registered, a technique name when a finished technique of this thread's build
    // has it.
    bool makeUniqueRendererName(const char* base, uint32_t limit, EngineString& out) const;
    bool makeUniqueTechniqueName(const char* base, uint32_t limit, EngineString& out) const;
    // base + "_" + ten characters drawn with rand() until no registered renderer has the name.
    EngineString makeRandomUniqueName(const char* base) const;

private:
    struct SNameLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    using NameIndex = std::map<const char*, SEntry, SNameLess>;
    using Slot = std::pair<CMaterialRenderer*, SEntry*>;

    // Under the lock: the slot of a registered renderer, or null.
    Slot* findSlot(uint16_t id);
    const Slot* findSlot(uint16_t id) const;
    // Ids of every registered renderer in name order, read under the lock.
    std::vector<uint16_t> getIDsInNameOrder() const;

    IVideoDriver* Driver;
    NameIndex Names;
    // Counted renderer references (null in a free slot) and their entries.
    std::vector<Slot> Registry;
    uint16_t NextFreeID = 0;
    uint16_t Count = 0;
    mutable kzf::SpinLock Lock;
    uint16_t BuiltInIds[kBuiltInCount];

    struct SBuildState;
    friend struct SBuildState;
    SBuildState* getBuildState() const;
    void addPass(SBuildState& state, IShader* shader, const SRenderState& renderState);
    void destroyBuildState();
    uint16_t finishBuild(SBuildState& state, SetUpFunction setUp, void* context, RefPtr<CMaterialRenderer>& out);
    uint16_t layOutInvalidRenderer(const char* name, RefPtr<CMaterialRenderer>& out);
    // Registers the renderer, or when its name is taken replaces it with the one registered
    // under the name; INVALID_ID (and null) when neither can be had.
    uint16_t registerOrFind(RefPtr<CMaterialRenderer>& renderer);
    static constexpr int kRegistrationAttempts = 64;
};

} // namespace quarra
