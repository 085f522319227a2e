#pragma once
// The game-object manager: the single owner of the level's objects at run time. It keeps the
// five intrusive object lists every level object is in, the metatype table (one template spawn
// record per model) and the LOD classes, the aliases, holders, listener entries and interaction
// offers, an object grid over the city and the marker variants; it loads objects from the
// level's files and from templates, finds, despawns, destroys (at once or at the next purge)
// and spawns them. Everything runs on the game's update thread, except CreateFromMetaType of
// the classes built so far, which touches no list and no other shared state and may run on a
// worker while the lists change.
//
// STAND-IN part, until the classes that own destructible props land: the props whose
// destroyed state the progress file keeps are a plain list.
#include "Core/PerformanceProfile.h"
#include "Game/World/LevelObject.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CGameFactory;
class DataStream;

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
    std::atomic<uint64_t> kindMask{0};
    bool isVehicle = false;
    std::vector<int32_t> blips;
    uint8_t poolSlot = 255;
    uint8_t poolCount = 0;
    uint8_t param2 = 0;
    // What the population code reads: the model is kept in spawn pools (the record's param2 is
    // not 0), and how many instances it makes in advance and keeps (the record's pool count, low
    // byte, as the template gave it: the scene-node rule's reset of poolCount leaves it). The
    // wanted levels at which it is a police model are its blips.
    bool pooled = false;
    uint8_t preloadCount = 0;
    // STAND-IN: whether the developer overlay draws the objects' boxes (the metatype table's
    // reader sets it once it reads the flag).
    bool boxed = false;
    // STAND-IN: the metatype's hide-in-cinematics bit (the metatype table's reader sets it once
    // it reads the bit): its objects are hidden while a cinematic scene plays.
    bool hideInCinematics = false;
    // STAND-IN: the metatype's script-name entries (the metatype table's reader fills them once
    // it reads them); a story character type has a valid (not negative) first entry.
    std::vector<int32_t> scriptNames;

    // Takes a copy of the template record and fills the entry from it: the common record's
    // blips, pool count, param2 and vehicle flag, its first int32 as the kind, and the name
    // pointing into the copy (empty for kind -1 or a name that does not lie inside the blob).
    void SetTemplate(const void* data, int32_t size);
    bool HasKind(int32_t k) const { return k >= 0 && k < 64 && (kindMask.load(std::memory_order_relaxed) >> k & 1); }
};

// The fields of a non-player character's template after the common record, in stream order
// (the number is the field's place in the record). Each value the character takes from the
// record takes the record's fields of its type in the order the character lists them; the record
// has three bytes after the first, so the fourth byte, attack-on-sight, is an int32 (not 0 = on).
// The manager reads 1, 13 and 15 to choose random pedestrians; 9, 28, 31, 33 and 34 are unused.
struct NpcData : LevelObjectData {
    bool neverRandom = false;             // 1
    int32_t health = 0;                   // 2
    bool fightsBack = false;              // 3
    int32_t faction = 0;                  // 4
    std::vector<int32_t> burstLengths;    // 5: min, max in ms
    std::vector<int32_t> burstWaits;      // 6: min, max in ms
    bool prefersMelee = false;            // 7
    int32_t factionGroup = 0;             // 8
    std::string text;                     // 9
    int32_t weaponIndex = 0;              // 10
    int32_t coverShots = 0;               // 11
    float firingRate = 0;                 // 12: fraction of the weapon's rate of fire
    int32_t randomPedestrian = 0;         // 13: 1 for templates random pedestrians may use
    float engageFactorNear = 0;           // 14
    int32_t spawnGroup = 0;               // 15
    float engageFactorFar = 0;            // 16
    float reloadSpeed = 0;                // 17
    float guardZoneRadius = 0;            // 18
    float guardDetectionRadius = 0;       // 19: also the attack-on-sight radius
    bool prefersThrowable = false;        // 20
    float guardProximityRadius = 0;       // 21
    int32_t coverPeekPeriod = 0;          // 22: ms
    int32_t cash = 0;                     // 23
    int32_t nameId = 0;                   // 24
    int32_t modelIndex = 0;               // 25
    float guardDetectionAngle = 0;        // 26: degrees
    int32_t animationSet = 0;             // 27
    float field28 = 0;                    // 28
    int32_t attackPlayerOnSight = 0;      // 29
    int32_t voiceIndex = 0;               // 30
    float field31 = 0;                    // 31
    int32_t followerClass = 0;            // 32: 0 to 2
    int32_t field33 = 0, field34 = 0;     // 33, 34

    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// A spawn point's and a spawn zone's fields after the common record: a reserved int32, the
// counted list of metatypes it spawns, its type and spawn kind, and for the zone its day and
// night limits and its box's two corners (first the one the zone takes as its maximum).
// Read is true when the whole record came and its count fitted the bytes left.
struct SpawnPointData : LevelObjectData {
    int32_t reserved = 0;
    std::vector<int32_t> metatypes;
    int32_t type = 0, spawnKind = 0;
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};
struct SpawnZoneData : LevelObjectData {
    int32_t reserved = 0;
    std::vector<int32_t> metatypes;
    int32_t type = 0, spawnKind = 0;
    int32_t dayLimit = 0, nightLimit = 0;
    int32_t firstCorner[3] = {};
    int32_t secondCorner[3] = {};
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// Who is told when a watched object goes: bit 0 of flags asks for event 1 at its destruction
// (and drops the entry then).
struct ListenerEntry {
    IObjectListener* listener = nullptr;
    LevelObject* object = nullptr;
    uint8_t flags = 0;
};

// An action offered to the player near an object.
struct InteractionRecord {
    LevelObject* object = nullptr;
    int32_t scriptIndex = -1;
    int32_t param = -1;
    int32_t markerVariant = -1;
    int32_t actionId = -1;
    float rangeSq = -1.0f;
};

// Cells over the city's bounds, each listing the objects above it.
struct ObjectGrid {
    std::vector<std::vector<std::vector<LevelObject*>>> rows;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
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
    // Set once a line said that the class has no switch distance or more than six.
    bool switchCountReported = false;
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
    // Out of the NPC round-robin when a character of list 0, then out of its list and unloaded;
    // the listener entries watching it go first. The object must be in a list.
    virtual void DestroyInList(LevelObject* object);

    // Lists 0 to 4, the metatypes and LOD classes of "./metatypes.gmap" and "./lod.gmap", room
    // for 32 aliases.
    void Init();
    // The marker variants: N model files registered in the scene-node pool (6 instances kept)
    // and M map icons. A count or string past the file's end, or N != M, logs one line naming
    // the file; the whole entries read are kept.
    void LoadHighlights(const char* file);
    void SetupGrid(float minX, float minY, float maxX, float maxY, int32_t columns, int32_t rows);
    // Keeps the object in the cell under it; positions outside the bounds take the border
    // cells; nothing while the grid has no cells.
    void GridUpdate(LevelObject* object);
    void GridRemove(LevelObject* object);

    // The first object of that name in lists 0 to 4 (a destroyed car, with respawnDestroyedCar,
    // replaced by a fresh one of its template in list 0), else the first alias of the name, else
    // the spawn zone of that name.
    LevelObject* FindObject(const char* name, bool respawnDestroyedCar);
    // action (object, value) for every object of the list for which predicate (object, value)
    // answers true; followers are taken first, so the action may take the object away.
    template <class Predicate, class Action>
    void ForEachInList(int32_t index, Predicate predicate, Action action) {
        if (index < 0 || index >= kListCount) return;
        for (LevelObject* o = lists[index].first; o;) {
            LevelObject* follower = o->next;
            int32_t value = 0;
            if (predicate(o, value)) action(o, value);
            o = follower;
        }
    }
    void CollectByFlags(std::vector<LevelObject*>& out, uint32_t mask) const;

    void SetAlias(const char* name, LevelObject* object);
    void RemoveAliases(LevelObject* object);
    bool HasAlias(const LevelObject* object) const;
    const char* GetAliasName(const LevelObject* object) const;
    void SetHolder(LevelObject* object, void* holder) { object->holder = holder; }
    void ReleaseHeld(void* holder);
    void AddListener(IObjectListener* listener, LevelObject* object, uint8_t flags);
    const std::vector<ListenerEntry>& GetListeners() const { return listeners; }
    void SetInteraction(LevelObject* object, int32_t scriptIndex, int32_t param, int32_t markerVariant,
                        int32_t actionId, float rangeSq);
    void ClearInteractions() { interactions.clear(); }
    // The script an object belongs to (null: none). A script counts the objects it owns, so that
    // a script ending without any does not walk the lists.
    void SetOwnerScript(LevelObject* object, Script* script);
    // Every object of the five lists owned by the script is let go.
    void ReleaseScriptObjects(Script* script);
    std::vector<InteractionRecord>& GetInteractions() { return interactions; }

    // Activates the object (list 0, shown), clears its released flag and selects node group 0.
    void EnableObject(LevelObject* object);
    // Takes an object out of the world without destroying it: its aliases and interaction offer
    // go and it is deactivated (list 2).
    void ReleaseObject(LevelObject* object);
    // Null and the player are left alone (null returned). Bit-0 listeners are told and dropped,
    // with the object's own entries and its offers; then DestroyNow (immediate or while
    // clearing) or DestroyDeferred. Returns the follower in its list.
    LevelObject* DestroyObject(LevelObject* object, bool immediate);
    void DestroyNow(LevelObject* object);
    // Hidden, switched off and moved to list 4 until the next purge.
    void DestroyDeferred(LevelObject* object);
    LevelObject* DespawnObject(LevelObject* object);
    // DestroyNow for every object of list 4 without a holder.
    void PurgeDeleted();
    // The statistics the in-game update publishes: the level objects alive (made and not yet
    // deleted, in a list or not) and their bytes, each counted at the base object's size.
    static int32_t GetLiveObjectCount();
    static int64_t GetLiveObjectBytes();
    bool IsPendingDeletion(const LevelObject* object) const { return object && object->list == &lists[4]; }
    void ApplyMultilightToAll(int32_t level);
    bool IsAirplaneType(int32_t index) const;
    bool IsJetpackType(int32_t index) const;
    int32_t StubFlag() const { return 0; }
    LevelObject* SpawnRandomNPC(int32_t metaTypeIndex, int32_t group, int32_t variant);
    LevelObject* SpawnRandomNPCAt(int32_t metaTypeIndex, int32_t group, const quarra::vector3d& position);
    // The vehicle's driver: `npc`, or one spawned from metaTypeIndex (-1: one of the vehicle's
    // driver templates); null, with the seats untouched, when none comes.
    LevelObject* spawnNPCInVehicle(LevelObject* vehicle, int32_t metaTypeIndex, LevelObject* npc);

    // The loaders. Counts and sizes past the bytes left end the read with a line naming the
    // file; what was whole before is kept.
    void LoadMetaTypes(const char* file = "./metatypes.gmap");
    void LoadLodClasses(const char* file = "./lod.gmap");
    // The file's LOD classes, then each override's distances on the classes of its name.
    void ApplyLodProfile(const std::vector<LodOverride>& overrides);
    // One object from its spawn record; null for spawn points and zones (kinds 14 and 15).
    LevelObject* LoadGameObject(DataStream& stream);
    void LoadLevelObjects(const char* file);
    void LoadSpawnObjects(const char* file);
    // An object of the template, in no list.
    LevelObject* CreateFromMetaType(int32_t index);
    // CreateFromMetaType, unnamed, in its template's list.
    LevelObject* SpawnFromMetaType(int32_t index);
    // The metatype lookup's index over the names. LoadMetaTypes builds it; whoever changes
    // metaTypes otherwise builds it again (until then a table of another size is searched entry
    // by entry).
    void IndexMetaTypes();

    // Appends the object to list index (a character entering list 0 joins the NPC round-robin).
    void AddToList(LevelObject* object, int32_t index);
    LevelObject* GetListHead(int32_t index) const;
    ObjectList* GetList(int32_t index);
    // Unloads what every list holds (no removal notices meanwhile).
    void ClearAll();
    bool IsClearing() const { return clearing; }

    // The metatype whose name is the longest case-insensitive prefix of `name` (templates of
    // kind -1 or without a name skipped, the first of equal lengths kept); -1 when none.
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
    std::vector<int32_t> markerSlots;
    std::vector<int32_t> markerIcons;
    std::vector<ListenerEntry> listeners;
    struct Alias {
        std::string name;
        LevelObject* object = nullptr;
    };
    ObjectList lists[kListCount];
    std::vector<Alias> aliases;
    std::vector<InteractionRecord> interactions;
    std::vector<LodClass> lodClasses;
    std::vector<LodClass> lodClassDefaults;
    ObjectGrid grid;
    bool clearing = false;

private:
    GameObjectManager();
    void RemoveInteractions(LevelObject* object);
    // Drops every listener entry watching the object (it is about to go).
    void DropListenersOf(LevelObject* object);
    bool IsCharacter(const LevelObject* object) const;

    // Lower-case metatype name -> first index of that name; the distinct name lengths, longest
    // first.
    std::unordered_map<std::string, int32_t> metaTypeIndex_;
    std::vector<int32_t> metaTypeLengths_;
    size_t indexedMetaTypes_ = SIZE_MAX;
};
