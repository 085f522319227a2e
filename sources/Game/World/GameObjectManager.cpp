/*
 * Keeps level objects in intrusive doubly linked lists, fills metatypes from template blobs and
 * makes scene nodes for records. The links sit in the objects themselves, so an object can be in
 * one list at a time, and its list pointer tells which. Adding, removing and destroying through
 * the manager also keeps the round-robin registration of characters in step with list 0; calling
 * the ObjectList methods directly does not.
 */
#include "Game/World/GameObjectManager.h"

#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include <cstring>
#include <strings.h>

using namespace quarra;

// --- ObjectList -------------------------------------------------------------------------------

ObjectList::~ObjectList() {
    UnloadAll();
}

// Appends without walking the list. The object must be unlinked already, which AddToList sees to
// by taking it out of its old list first.
void ObjectList::PushBack(LevelObject* object) {
    object->prev = last;
    if (last) {
        object->next = last->next;
        last->next = object;
    } else {
        first = object;
    }
    last = object;
    object->list = this;
}

// Returns the old follower, read before the links are cleared, so a loop can go on from it: taking
// B out of A, B, C joins A to C and returns C.
LevelObject* ObjectList::Remove(LevelObject* object) {
    LevelObject* follower = object->next;
    // Without a prev, first moves only if it really is this object, so an object that was never
    // linked leaves both ends alone.
    if (object->prev)
        object->prev->next = follower;
    else if (first == object)
        first = follower;
    if (follower)
        follower->prev = object->prev;
    else if (last == object)
        last = object->prev;
    object->prev = nullptr;
    object->next = nullptr;
    object->list = nullptr;
    return follower;
}

LevelObject* ObjectList::RemoveAndUnload(LevelObject* object) {
    LevelObject* follower = Remove(object);
    object->Unload();
    return follower;
}

int32_t ObjectList::Count() const {
    int32_t n = 0;
    for (LevelObject* o = first; o; o = o->next) ++n;
    return n;
}

void ObjectList::UnloadAll() {
    for (LevelObject* o = first; o;) {
        // Read before Unload, after which the object is not touched again.
        LevelObject* follower = o->next;
        o->Unload();
        o = follower;
    }
    first = nullptr;
    last = nullptr;
}

LevelObject* ObjectList::FindByName(const char* text) const {
    for (LevelObject* o = first; o; o = o->next)
        if (o->name == text) return o;
    return nullptr;
}

// --- MetaType ---------------------------------------------------------------------------------

MetaType::MetaType(MetaType&& o) noexcept {
    *this = std::move(o);
}

// The blob changes hands without a copy, so a name pointing into it stays valid in the target. The
// source keeps no blob, and its destructor then frees nothing.
MetaType& MetaType::operator=(MetaType&& o) noexcept {
    if (this == &o) return *this;
    delete[] blob;
    name = o.name;
    nameLength = o.nameLength;
    blob = o.blob;
    blobSize = o.blobSize;
    kind = o.kind;
    kindMask.store(o.kindMask.load(std::memory_order_relaxed), std::memory_order_relaxed);
    isVehicle = o.isVehicle;
    blips = std::move(o.blips);
    poolSlot = o.poolSlot;
    poolCount = o.poolCount;
    param2 = o.param2;
    pooled = o.pooled;
    preloadCount = o.preloadCount;
    boxed = o.boxed;
    hideInCinematics = o.hideInCinematics;
    scriptNames = std::move(o.scriptNames);
    o.blob = nullptr;
    o.name = "";
    o.nameLength = 0;
    o.blobSize = -1;
    return *this;
}

MetaType::~MetaType() {
    delete[] blob;
}

// Stores its own copy of data, which must not point into the current blob, as that is freed first.
// The copy is read twice: as a full record, then from the start again for the kind and the name.
void MetaType::SetTemplate(const void* data, int32_t size) {
    delete[] blob;
    blob = nullptr;
    name = "";
    nameLength = 0;
    blobSize = size > 0 ? size : 0;
    blob = new uint8_t[size_t(blobSize) + 1];
    if (blobSize) std::memcpy(blob, data, size_t(blobSize));
    BufferStream buffer(0, blobSize, blob);
    DataStream stream(&buffer, 0);
    LevelObjectData record;
    record.Read(stream);
    stream.Seek(0, 0);
    kind = stream.ReadInt();
    blips = record.blips;
    poolCount = uint8_t(record.poolCount);
    param2 = uint8_t(record.param2);
    pooled = param2 != 0;
    preloadCount = poolCount;
    isVehicle = record.isVehicle;
    // Kind -1 leaves the name empty, though the record's fields are already taken over.
    if (kind == -1) return;
    const int32_t length = stream.ReadInt();
    // The name must lie inside the blob: a template cut short has none.
    if (length > 0 && int64_t(length) <= int64_t(blobSize) - 8) {
        // The name starts at offset 8, behind kind and length, and is a view into the blob, not a
        // copy. With a blobSize of 20, a length of 12 still fits and 13 does not.
        name = reinterpret_cast<const char*>(blob + 8);
        nameLength = length;
    }
}

// --- GameObjectManager ------------------------------------------------------------------------

GameObjectManager::GameObjectManager() = default;

GameObjectManager::~GameObjectManager() = default;

GameObjectManager* GameObjectManager::GetInstance() {
    static GameObjectManager instance;
    return &instance;
}

void GameObjectManager::AddToList(LevelObject* object, int32_t index) {
    if (!object || index < 0 || index >= kListCount) return;
    // An object lives in one list: one that already placed itself (a train car hides itself,
    // moving to list 1, while its record is applied) leaves that list first instead of being
    // linked into two.
    if (object->list) RemoveFromList(object);
    lists[index].PushBack(object);
    if (index == 0 && IsCharacter(object))
        NPCRoundRobinManager::GetInstance()->Add(object);
}

void GameObjectManager::RemoveFromList(LevelObject* object) {
    if (!object || !object->list) return;
    // Only characters are ever registered.
    if (IsCharacter(object)) NPCRoundRobinManager::GetInstance()->Remove(object);
    object->list->Remove(object);
}

// Listeners are dropped before the object is unlinked and unloaded; one that is in no list is just
// unloaded.
void GameObjectManager::DestroyInList(LevelObject* object) {
    if (!object) return;
    if (IsCharacter(object) && object->list == &lists[0]) NPCRoundRobinManager::GetInstance()->Remove(object);
    DropListenersOf(object);
    if (object->list)
        object->list->RemoveAndUnload(object);
    else
        object->Unload();
}

LevelObject* GameObjectManager::GetListHead(int32_t index) const {
    return index >= 0 && index < kListCount ? lists[index].first : nullptr;
}

ObjectList* GameObjectManager::GetList(int32_t index) {
    return index >= 0 && index < kListCount ? &lists[index] : nullptr;
}

MetaType* GameObjectManager::GetMetaType(int32_t index) {
    return index >= 0 && size_t(index) < metaTypes.size() ? &metaTypes[size_t(index)] : nullptr;
}

// 255 means not found, so the search ends at index 254.
uint8_t GameObjectManager::FindLodClassIndex(const std::string& text) const {
    for (size_t i = 0; i < lodClasses.size() && i < 255; ++i)
        if (lodClasses[i].name == text) return uint8_t(i);
    return 255;
}

// A scene name wins over the pooled flag. A pooled record yields null even on success: its model
// is registered and the slot kept in the metatype. Otherwise a node from the character pool is
// preferred to loading the file.
RefPtr<ISceneNode> GameObjectManager::MakeSceneNode(int32_t metaTypeIndex, const LevelObjectData& record,
                                                    CGameFactory* factory) {
    if (metaTypeIndex < 0 || record.modelFile.empty()) return nullptr;
    if (!record.sceneName.empty()) return LoadSceneByName(record.modelFile, record.sceneName, factory);
    if (record.flags & LevelObject::kFlagPooledModel) {
        if (MetaType* m = GetMetaType(metaTypeIndex)) {
            m->poolCount = 0;
            m->poolSlot = SceneNodeManager::GetInstance()->RegisterFile(record.modelFile, 0, factory);
        }
        return nullptr;
    }
    if (RefPtr<ISceneNode> pooled = GrabCharacterNode(record.modelFile)) return pooled;
    return LoadSceneNode(record.modelFile, factory);
}

