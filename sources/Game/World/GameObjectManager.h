#pragma once
// The game-object manager: the single owner of the level's objects at run time. It keeps the
// five intrusive object lists every level object is in, the metatype table (one template spawn
// record per model) and the LOD classes, and gives freshly loaded objects their scene node.
//
// STAND-IN parts, until the manager's remaining operations land: applying a profile's LOD
// overrides is recorded, and the destructible props whose destroyed state the progress file
// keeps are a plain list.
#include "Core/PerformanceProfile.h"
#include "Game/World/LevelObject.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameFactory;

// A placed object as the progress file sees it (STAND-IN).
struct GameProp {
    std::string name;
    // Flag bit 3 of its type: the destroyed state is saved.
    bool savesDestroyed = false;
    int32_t destroyedValue = 0;
    int32_t keepDestroyedValue = 0;
    bool destroyed = false;
};

// An intrusive doubly linked list of level objects through their prev and next links.
class ObjectList {
public:
    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    // Unloads every object, then empties the list.
    virtual ~ObjectList();
    // Links the object after the last one and makes it the list's.
    virtual void PushBack(LevelObject* object);
    // Unlinks the object and clears its links and list; returns the object that followed it.
    virtual LevelObject* Remove(LevelObject* object);
    // Remove, then the object's Unload; returns the follower.
    virtual LevelObject* RemoveAndUnload(LevelObject* object);

    int32_t Count() const;
    // Unloads each object (its follower taken first), then forgets them without touching their
    // links.
    void UnloadAll();
    // The first object of exactly that name, or null.
    LevelObject* FindByName(const char* name) const;

    int32_t id = -1;
    LevelObject* first = nullptr;
    LevelObject* last = nullptr;
};

// One template of "./metatypes.gmap": its raw spawn record and what objects made from it share.
struct MetaType {
    MetaType() = default;
    MetaType(MetaType&& other) noexcept;
    MetaType& operator=(MetaType&& other) noexcept;
    MetaType(const MetaType&) = delete;
    MetaType& operator=(const MetaType&) = delete;
    ~MetaType();

    // The template's name inside blob (length-counted, no terminator).
    const char* name = "";
    int32_t nameLength = 0;
    uint8_t* blob = nullptr;
    int32_t blobSize = -1;
    int32_t kind = 43;
    // Bit k: an object of kind k was made from the template; bits 1, 2 and 3 also mark
    // characters, vehicles and props.
    uint64_t kindMask = 0;
    bool isVehicle = false;
    std::vector<int32_t> blips;
    uint8_t poolSlot = 255;
    uint8_t poolCount = 0;
    uint8_t param2 = 0;

    // Takes a copy of the template record and fills the entry from it: the common record's
    // blips, pool count, param2 and vehicle flag, its first int32 as the kind, and the name
    // pointing into the copy (empty for kind -1 or a name that does not lie inside the blob).
    void SetTemplate(const void* data, int32_t size);
};

// One class of "./lod.gmap".
struct LodClass {
    bool flag = false;
    std::vector<float> distances0;
    std::string name;
    // Distances, in units of 100, at which an object's LOD node group changes.
    std::vector<float> switchDistances;
    std::vector<float> switchDistances2;
    std::vector<bool> mask0;
    std::vector<bool> mask1;
    struct Entry {
        float a = 0, b = 0;
        bool c = false, d = false, e = false;
    };
    std::vector<Entry> entries;
};

class GameObjectManager {
public:
    static constexpr int32_t kListCount = 5;
    // The character bit of a metatype's kind mask.
    static constexpr uint64_t kCharacterBit = 1ull << 1;

    static GameObjectManager* GetInstance();

    virtual ~GameObjectManager();
    // When the object is in a list: out of the NPC round-robin and out of its list.
    virtual void RemoveFromList(LevelObject* object);

    // Appends the object to list index (a character entering list 0 joins the NPC round-robin).
    void AddToList(LevelObject* object, int32_t index);
    LevelObject* GetListHead(int32_t index) const;
    ObjectList* GetList(int32_t index);
    // Unloads what every list holds (no removal notices meanwhile).
    void ClearAll();
    bool IsClearing() const { return clearing; }
    // Whether an alias names the object.
    bool HasAlias(const LevelObject* object) const;

    // The metatype whose name is the longest case-insensitive prefix of `name` (templates of
    // kind -1 skipped, the first of equal lengths kept); -1 when none.
    int32_t FindMetaTypeIndex(const std::string& name) const;
    MetaType* GetMetaType(int32_t index);
    // The first LOD class named exactly `name`; 255 when none.
    uint8_t FindLodClassIndex(const std::string& name) const;
    // The node a freshly loaded object starts with (none for a negative metatype or without a
    // model file): the named scene of the model file; for a pooled model (flag 0x400) the
    // model's pool slot is registered and no node made; otherwise a pooled character node of the
    // model, or the model loaded.
    quarra::RefPtr<quarra::ISceneNode> MakeSceneNode(int32_t metaTypeIndex, const LevelObjectData& record,
                                                     CGameFactory* factory);

    std::vector<MetaType> metaTypes;
    struct Alias {
        std::string name;
        LevelObject* object = nullptr;
    };
    ObjectList lists[kListCount];
    std::vector<Alias> aliases;
    std::vector<LodClass> lodClasses;
    std::vector<LodClass> lodClassDefaults;
    bool clearing = false;

    // STAND-IN: overrides the LOD table's entries whose names match (here: records them).
    void ApplyLodOverrides(const std::vector<LodOverride>& overrides);
    const std::vector<LodOverride>& GetAppliedLodOverrides() const { return applied_; }
    int32_t GetLodOverrideApplications() const { return applications_; }
    void ResetRecords();
    // STAND-IN: the objects of lists 0, 1 and 2, in that order, as the progress file sees them.
    std::vector<GameProp> props;
    void SetDestroyed(GameProp& prop, bool destroyed);

private:
    GameObjectManager();

    std::vector<LodOverride> applied_;
    int32_t applications_ = 0;
};
