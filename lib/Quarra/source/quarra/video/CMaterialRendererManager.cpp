/*
 * Keeps a driver's renderers in a table indexed by id, with a name index beside it; an occupied
 * slot points at both its renderer and that renderer's entry in the index. One spin lock guards
 * the table, the index, the free-id cursor, the count and the built-in ids. Loading, allocating
 * materials and dropping references happen after the lock is released, so results are checked
 * again when it is retaken. Renderers and materials go out as counted references, while an id is a
 * plain number that a removal frees for reuse. Built-in renderers are loaded from the effects
 * library on first demand and remembered by index.
 */
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/Log.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>

namespace quarra {

namespace {

constexpr const char* kPlaceholderName = "**** TODO ****";

// The terminator is copied too, so "abc" takes 4 bytes. The result comes from new[] and must be
// released with delete[].
char* copyName(const char* name) {
    const size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    return copy;
}

} // namespace

CMaterialRendererManager::CMaterialRendererManager(IVideoDriver* driver) : Driver(driver) {
    // Zero would not do as the empty mark: it is a real id, the one the first registered renderer
    // gets.
    std::fill(std::begin(BuiltInIds), std::end(BuiltInIds), INVALID_ID);
}

CMaterialRendererManager::~CMaterialRendererManager() {
    // A build left open on this thread would otherwise keep its shaders and scratch blocks, and
    // the next begin on this thread would be refused as nested.
    destroyBuildState();
    // The containers are emptied into locals under the lock and released after it, so no renderer
    // or material is destroyed while the spin lock is held.
    std::vector<Slot> registry;
    NameIndex names;
    Lock.Lock();
    registry.swap(Registry);
    names.swap(Names);
    NextFreeID = 0;
    Count = 0;
    Lock.Unlock();
    // A renderer may outlive the manager if someone else holds a reference, so each one loses its
    // driver pointer first, while the registry's own reference still keeps it alive.
    for (Slot& slot : registry)
        if (slot.first) slot.first->setDriver(nullptr);
    for (Slot& slot : registry)
        if (slot.first) slot.first->drop();
    // Shared instances still hold their renderers here, so a renderer dropped above may only be
    // destroyed by this loop.
    for (auto& [name, entry] : names) {
        if (entry.SharedInstance) entry.SharedInstance->drop();
        if (entry.OwnsName) delete[] entry.Name;
    }
}

// --- registration ------------------------------------------------------------------------------

uint16_t CMaterialRendererManager::registerMaterialRenderer(const char* name, CMaterialRenderer* renderer,
                                                            bool ownsName) {
    if (!name || !renderer) {
        printLogWithHint("registerMaterialRenderer", "no renderer or no name", ELL_ERROR);
        return INVALID_ID;
    }
    // With ownsName the entry keeps a private copy, deleted on removal. Otherwise it keeps the
    // caller's pointer, which must stay valid for as long as the entry exists.
    char* copy = ownsName ? copyName(name) : nullptr;
    const char* key = copy ? copy : name;
    // This is the registry's own reference. The refusal below gives it back; on success, removal
    // or the destructor does.
    renderer->grab();

    Lock.Lock();
    // NextFreeID is the lowest empty slot, or the registry's length if there are no holes.
    // INVALID_ID there means that no id is left.
    const uint16_t id = NextFreeID;
    const bool taken = Names.find(key) != Names.end();
    if (taken || id == INVALID_ID) {
        Lock.Unlock();
        renderer->drop();
        delete[] copy;
        printLogWithHint(taken ? "Material renderer name exists already" : "Material renderer registry is full", name,
                         ELL_ERROR);
        return INVALID_ID;
    }
    // The id goes into the renderer before another thread can find it here.
    renderer->setID(id);
    // The slot stores the address of this entry, so NameIndex has to keep entries in place while
    // others are added or erased.
    SEntry& entry = Names.try_emplace(key).first->second;
    entry.Name = key;
    entry.OwnsName = copy != nullptr;
    entry.ID = id;
    // An id equal to the length appends a slot; a smaller one refills a hole left by a removal.
    if (id == Registry.size()) Registry.emplace_back(renderer, &entry);
    else Registry[id] = Slot(renderer, &entry);
    ++Count;
    // Moves the cursor to the next hole. In a registry of length 5 with slots 1 and 3 empty, id 1
    // was just used, slot 2 is occupied, and the cursor stops at 3.
    size_t next = size_t(id) + 1;
    while (next < Registry.size() && Registry[next].first) ++next;
    NextFreeID = next > INVALID_ID ? INVALID_ID : uint16_t(next);
    Lock.Unlock();
    return id;
}

uint16_t CMaterialRendererManager::addRenderer(CMaterialRenderer* renderer) {
    if (!renderer) return INVALID_ID;
    // A driver the renderer already has is left as it is.
    if (!renderer->getDriver()) renderer->setDriver(Driver);
    // The name is not copied, because it belongs to the renderer. Removal must therefore erase the
    // entry before it drops the renderer.
    return registerMaterialRenderer(renderer->getName(), renderer, false);
}

// --- lookups -----------------------------------------------------------------------------------

CMaterialRendererManager::Slot* CMaterialRendererManager::findSlot(uint16_t id) {
    // The caller must hold Lock and use the pointer only while holding it, since a registration
    // can move the vector's storage. INVALID_ID finds nothing, because registration stops before
    // handing it out and the registry never grows past it.
    return id < Registry.size() && Registry[id].first ? &Registry[id] : nullptr;
}

const CMaterialRendererManager::Slot* CMaterialRendererManager::findSlot(uint16_t id) const {
    return id < Registry.size() && Registry[id].first ? &Registry[id] : nullptr;
}

uint16_t CMaterialRendererManager::getMaterialRendererID(const char* name) const {
    if (!name) return INVALID_ID;
    kzf::SpinLockGuard guard(Lock);
    auto it = Names.find(name);
    return it == Names.end() ? INVALID_ID : it->second.ID;
}

RefPtr<CMaterialRenderer> CMaterialRendererManager::getMaterialRenderer(uint16_t id) const {
    CMaterialRenderer* renderer = nullptr;
    {
        kzf::SpinLockGuard guard(Lock);
        if (const Slot* slot = findSlot(id)) {
            renderer = slot->first;
            // Grabbed under the lock, or a removal on another thread could destroy the renderer
            // before the RefPtr takes its reference. This extra reference is dropped once the
            // RefPtr has its own.
            renderer->grab();
        }
    }
    RefPtr<CMaterialRenderer> out(renderer);
    if (renderer) renderer->drop();
    return out;
}

bool CMaterialRendererManager::getEntry(uint16_t id, SEntry& out) const {
    kzf::SpinLockGuard guard(Lock);
    const Slot* slot = findSlot(id);
    if (!slot) return false;
    // The name and shared instance in the copy still belong to the registry, so use them only
    // while the renderer stays registered. For an unknown id, out is left untouched.
    out = *slot->second;
    return true;
}

uint32_t CMaterialRendererManager::getRendererCount() const {
    kzf::SpinLockGuard guard(Lock);
    return Count;
}

uint32_t CMaterialRendererManager::getRegistrySize() const {
    kzf::SpinLockGuard guard(Lock);
    // This length includes holes, so it is the bound for walking ids; getRendererCount() gives the
    // number of occupied slots.
    return uint32_t(Registry.size());
}

uint16_t CMaterialRendererManager::getNextFreeID() const {
    kzf::SpinLockGuard guard(Lock);
    return NextFreeID;
}

// Returns a snapshot, which lets callers remove entries while walking it. An id in it may be gone
// by the time it is used, so every use has to look it up again.
std::vector<uint16_t> CMaterialRendererManager::getIDsInNameOrder() const {
    std::vector<uint16_t> ids;
    kzf::SpinLockGuard guard(Lock);
    ids.reserve(Names.size());
    for (const auto& [name, entry] : Names) ids.push_back(entry.ID);
    return ids;
}

// --- removal -----------------------------------------------------------------------------------

uint32_t CMaterialRendererManager::removeMaterialRenderer(uint16_t id, bool force) {
    CMaterialRenderer* renderer;
    CMaterial* instance;
    const char* ownedName;
    {
        kzf::SpinLockGuard guard(Lock);
        Slot* slot = findSlot(id);
        // A count of 1 means that only the registry holds the renderer. A shared instance adds
        // another, so without force such a renderer stays until releaseUnusedInstance() has let
        // the instance go. With force, outside holders keep the object alive but its id no longer
        // finds it.
        if (!slot || (!force && slot->first->getReferenceCount() != 1)) return 0;
        SEntry* entry = slot->second;
        // Every built-in this renderer stands for: the pink renderer of missing effects serves
        // several, and a stale id would hand the next renderer registered there out as theirs.
        for (uint16_t& builtIn : BuiltInIds)
            if (builtIn == id) builtIn = INVALID_ID;
        renderer = slot->first;
        instance = entry->SharedInstance;
        ownedName = entry->OwnsName ? entry->Name : nullptr;
        // The key's characters must still exist during the erase, so the owned name and the
        // renderer are released only afterwards. The entry is gone after this line, which is why
        // its fields were copied out first.
        Names.erase(entry->Name);
        *slot = Slot(nullptr, nullptr);
        --Count;
        // Keeps the cursor on the lowest hole: with the cursor at 4, removing id 2 moves it to 2,
        // while removing id 6 leaves it.
        if (id < NextFreeID) NextFreeID = id;
        // Cuts empty slots off the end. With ids 0 to 2 and slot 1 already empty, removing id 2
        // shrinks the length from 3 to 1.
        size_t size = Registry.size();
        while (size > 0 && !Registry[size - 1].first) --size;
        if (size > 0) Registry.resize(size);
    }
    // The instance first: it holds the renderer too.
    if (instance) instance->drop();
    delete[] ownedName;
    renderer->drop();
    return 1;
}

uint32_t CMaterialRendererManager::removeUnusedMaterialRenderers(bool force) {
    uint32_t removed = 0;
    // The lock is taken anew for each id and not held across the loop, as removeMaterialRenderer()
    // takes it itself. An id that vanished meanwhile adds 0.
    for (uint16_t id : getIDsInNameOrder()) removed += removeMaterialRenderer(id, force);
    return removed;
}

// --- shared instances --------------------------------------------------------------------------

RefPtr<CMaterial> CMaterialRendererManager::createMaterialInstance(uint16_t id, bool reset) {
    RefPtr<CMaterialRenderer> renderer;
    RefPtr<CMaterial> instance;
    {
        kzf::SpinLockGuard guard(Lock);
        Slot* slot = findSlot(id);
        if (!slot) return nullptr;
        // The RefPtr takes its reference while the lock is held, so the instance cannot be
        // released in between.
        instance = slot->second->SharedInstance;
        if (!instance) renderer = slot->first;
    }
    if (instance) {
        if (reset) instance->resetToDefaults();
        return instance;
    }
    // Made outside the lock; a thread that stored an instance meanwhile wins.
    RefPtr<CMaterial> made = CMaterial::allocate(renderer.get(), nullptr);
    if (!made) return nullptr;
    {
        kzf::SpinLockGuard guard(Lock);
        Slot* slot = findSlot(id);
        // The id may have been reused during the allocation, so the renderer is compared as well.
        // Holding a reference to it rules out a new renderer at the same address.
        if (slot && slot->first == renderer.get()) {
            if (slot->second->SharedInstance) {
                instance = slot->second->SharedInstance;
            } else {
                // This reference belongs to the entry, apart from the one the caller receives.
                made->grab();
                slot->second->SharedInstance = made.get();
                instance = made;
            }
        } else {
            // Removed while the material was made: the caller still gets one.
            instance = made;
        }
    }
    return instance;
}

void CMaterialRendererManager::releaseUnusedInstance(uint16_t id) {
    CMaterial* instance = nullptr;
    {
        kzf::SpinLockGuard guard(Lock);
        Slot* slot = findSlot(id);
        if (!slot || !slot->second->SharedInstance) return;
        // Unused means two references to the renderer, the registry's and the instance's, and one
        // to the instance, the entry's. Any higher count shows that someone outside still uses one
        // of them.
        if (slot->first->getReferenceCount() != 2 || slot->second->SharedInstance->getReferenceCount() != 1) return;
        // The entry is cleared under the lock, so no other thread can pick up the instance before
        // it is dropped below.
        instance = std::exchange(slot->second->SharedInstance, nullptr);
    }
    instance->drop();
}

void CMaterialRendererManager::releaseUnusedInstances() {
    for (uint16_t id : getIDsInNameOrder()) releaseUnusedInstance(id);
}

// --- technique maps ----------------------------------------------------------------------------

void CMaterialRendererManager::setTechniqueMap(uint16_t id, const uint8_t* map) {
    kzf::SpinLockGuard guard(Lock);
    // Only the pointer is stored, so the table must stay valid while it is set. Null takes the map
    // away, and an unknown id is ignored.
    if (Slot* slot = findSlot(id)) slot->second->TechniqueMap = map;
}

bool CMaterialRendererManager::lookUpTechniqueMap(uint16_t id, uint32_t index, uint8_t& technique) const {
    kzf::SpinLockGuard guard(Lock);
    const Slot* slot = findSlot(id);
    if (!slot || !slot->second->TechniqueMap) return false;
    // No length is kept with the map, so the caller must pass an index that lies inside it.
    technique = slot->second->TechniqueMap[index];
    return true;
}

// --- built-in renderers ------------------------------------------------------------------------

namespace {

// The library the build writes (into its "generated" folder), opened when no file answers
// kDefaultEffectsFile: a program or test run from anywhere in the build finds its effects,
// while a library of the data folder's own still comes first.
#ifdef QUARRA_BUILT_DEFAULT_EFFECTS
constexpr const char* kBuiltDefaultEffectsFile = QUARRA_BUILT_DEFAULT_EFFECTS;
#else
constexpr const char* kBuiltDefaultEffectsFile = "";
#endif

} // namespace

// Returns the renderer for a built-in index, or null if it cannot be had. A miss loads not just
// the wanted renderer but every built-in that is still absent, so later calls for the others
// usually end at the first lookup.
RefPtr<CMaterialRenderer> CMaterialRendererManager::getBuiltInRenderer(uint32_t index, CColladaFactory* factory) {
    if (index >= kBuiltInCount) return nullptr;
    {
        kzf::SpinLockGuard guard(Lock);
        if (Slot* slot = findSlot(BuiltInIds[index])) return RefPtr<CMaterialRenderer>(slot->first);
    }
    // The wanted renderer is held from its load on, so that a concurrent removal of unused
    // renderers cannot take it before the caller has it.
    RefPtr<CMaterialRenderer> wanted;
    const char* const* names = getBuiltInMaterialRendererNames();
    CColladaDatabase effects(kDefaultEffectsFile, factory);
    if (!effects.isLoaded() && kBuiltDefaultEffectsFile[0]) effects = CColladaDatabase(kBuiltDefaultEffectsFile, factory);
    for (uint32_t i = 0; i < kBuiltInCount; ++i) {
        // The placeholder holds an index without an effect, so asking for index 5 gives null.
        if (std::strcmp(names[i], kPlaceholderName) == 0) continue;
        {
            // Loaded meanwhile by another thread.
            kzf::SpinLockGuard guard(Lock);
            if (Slot* slot = findSlot(BuiltInIds[i])) {
                if (i == index) wanted = slot->first;
                continue;
            }
        }
        RefPtr<CMaterialRenderer> renderer;
        effects.createMaterialFromEffect(renderer, Driver, names[i]);
        if (!renderer) continue;
        {
            kzf::SpinLockGuard guard(Lock);
            Slot* slot = findSlot(renderer->getID());
            // The id is recorded only if this manager's slot really holds this renderer; otherwise
            // BuiltInIds would point at another one.
            if (!slot || slot->first != renderer.get()) continue;
            BuiltInIds[i] = renderer->getID();
            // When one renderer serves several names, the last index written stays here.
            slot->second->BuiltInIndex = uint16_t(i);
        }
        if (i == index) wanted = std::move(renderer);
    }
    return wanted;
}

uint16_t CMaterialRendererManager::getBuiltInMaterialRendererID(uint32_t index, CColladaFactory* factory) {
    RefPtr<CMaterialRenderer> renderer = getBuiltInRenderer(index, factory);
    // Only the id is returned. The reference ends here, so an otherwise unused renderer can be
    // removed before the caller looks the id up.
    return renderer ? renderer->getID() : INVALID_ID;
}

RefPtr<CMaterial> CMaterialRendererManager::createBuiltInMaterial(uint32_t index, CColladaFactory* factory) {
    RefPtr<CMaterialRenderer> renderer = getBuiltInRenderer(index, factory);
    // Allocates a new material on each call, unlike createMaterialInstance(), which shares one per
    // renderer.
    return renderer ? CMaterial::allocate(renderer.get(), nullptr) : nullptr;
}

const char* const* CMaterialRendererManager::getBuiltInMaterialRendererNames() {
    // The position is the built-in index, so the order must not change. There are 18 names before
    // the closing null, and kBuiltInCount must not exceed that, as the loader compares each name
    // without a null check.
    static const char* const names[] = {"Unlit Non Textured",
                                        "Unlit Non Textured Blend",
                                        "Unlit Non Textured Blend Material Color",
                                        "Unlit Non Textured No Depth",
                                        "Unlit Non Textured Blend No Depth",
                                        kPlaceholderName,
                                        "Unlit Textured",
                                        "Unlit Textured Blend",
                                        "Unlit Textured Blend No Depth",
                                        "Unlit Textured Additive Blend No Depth No Culling",
                                        "Unlit Textured Blend Texture Alpha No Culling",
                                        "Unlit Textured Blend Texture Alpha No Culling No Depth",
                                        "Unlit Textured No Depth",
                                        "Unlit Cube Map No Depth",
                                        "Unlit Textured Blend Color Filter",
                                        "Unlit Multi Textured Blend",
                                        "Unlit Two Texture Lerp No Matrices",
                                        "Force Commit Texture",
                                        nullptr};
    return names;
}

} // namespace quarra
