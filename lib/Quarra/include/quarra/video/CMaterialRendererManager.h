#pragma once
// The registry of finished material renderers: every renderer under a unique name and a dense
// 16-bit id (ids reused lowest first), one shared material instance per renderer for callers
// that want "the" material of a renderer, a technique map per entry, and the 18 built-in
// renderers, made on first use from the default effects scene file.
//
// The registry vector, the entries and the counters are guarded by one spin lock; references
// are never released while it is held, since a renderer's or a material's last release reaches
// the driver and the global parameters.
#include "quarra/core/IRefCounted.h"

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
class IVideoDriver;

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
};

} // namespace quarra
