// The game-object manager's run-time operations: finding, aliases, holders, listeners, offers,
// the object grid, destroying, despawning and spawning.
#include "Game/World/GameObjectManager.h"

#include "Game/Scripts/Script.h"

#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Lock.h"
#include "Game/HUD/Minimap.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/RandomEncounterManager.h"
#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/PhysicAttributes.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cstdlib>

using namespace quarra;

namespace {

// Removes the elements for which `gone` holds: the removed slot takes the last element and is
// examined again.
template <class T, class Gone>
void SwapRemove(std::vector<T>& v, Gone gone) {
    // The order of the elements is not kept: the last one drops into each hole. The index stays
    // put after a removal because the element moved in has not been tested yet. With 1, 2, 3, 4
    // and a test for even numbers, 4 replaces 2, is removed in turn, and 1, 3 remain.
    for (size_t i = 0; i < v.size();) {
        if (gone(v[i])) {
            v[i] = std::move(v.back());
            v.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace

// A character is recognised by its template's kind mask, so an object without a template never
// counts as one. The mask is atomic because objects may be created on a worker; relaxed order is
// enough since only this bit is wanted.
bool GameObjectManager::IsCharacter(const LevelObject* object) const {
    return object && object->metaType && (object->metaType->kindMask.load(std::memory_order_relaxed) & kCharacterBit);
}

// Moves the object from one script's count to the other's. Setting the same script again returns
// early, or the object would be counted twice. With A owning 2 objects and B none, handing one
// over leaves 1 and 1.
void GameObjectManager::SetOwnerScript(LevelObject* object, Script* script) {
    if (!object || object->ownerScript == script) return;
    // The count can already be 0 while an object still names the script: ReleaseScriptObjects
    // zeroes it after walking the lists, which does not reach an object that is in no list. The
    // test keeps the count from going negative.
    if (Script* old = object->ownerScript; old && old->ownedObjects > 0) --old->ownedObjects;
    object->ownerScript = script;
    if (script) ++script->ownedObjects;
}

void GameObjectManager::ReleaseScriptObjects(Script* script) {
    if (!script || script->ownedObjects <= 0) return;
    for (ObjectList& list : lists)
        for (LevelObject* o = list.first; o; o = o->next)
            if (o->ownerScript == script) o->ownerScript = nullptr;
    script->ownedObjects = 0;
}

void GameObjectManager::Init() {
    for (int32_t i = 0; i < kListCount; ++i) lists[i].id = i;
    LoadMetaTypes();
    LoadLodClasses();
    aliases.reserve(32);
}

void GameObjectManager::ClearAll() {
    // The trains and their paths are among the objects about to go: the train manager lets go
    // of them first, and reads its paths again at the next load.
    TrainManager::GetInstance()->Forget();
    // So does the random encounter's marker and spot.
    RandomEncounterManager::GetInstance()->ForgetLevel();
    // While this is set, DestroyNow sends no removal notices and DestroyObject destroys at once,
    // so nothing is moved to list 4 while the lists are being emptied.
    clearing = true;
    // Every registered character goes with list 0.
    NPCRoundRobinManager::GetInstance()->Clear();
    for (ObjectList& l : lists) l.UnloadAll();
    clearing = false;
    // The watched objects are gone with their lists.
    listeners.clear();
    interactions.clear();
    aliases.clear();
    // The cells hold plain pointers to objects that have just gone. Only their contents are
    // cleared; the rows, columns and bounds stay, so GridUpdate works on without another
    // SetupGrid.
    for (auto& row : grid.rows)
        for (auto& cell : row) cell.clear();
}

void GameObjectManager::LoadHighlights(const char* file) {
    markerSlots.clear();
    markerIcons.clear();
    FileBufferStream buffer(file, 0);
    if (!buffer.IsOpen()) return;
    DataStream s(&buffer, 0);
    const int32_t n = s.ReadInt();
    // Each name takes at least its 4-byte length.
    const int32_t names = CountFits(s, n, 4) ? n : 0;
    bool whole = names == n;
    for (int32_t i = 0; i < names; ++i) {
        // The length is only peeked at, because ReadString reads it again as part of the string.
        // The sum is made in 64 bits so that a length near the int32 maximum cannot wrap around
        // and pass the test.
        const int32_t length = s.PeekInt();
        if (length < 0 || int64_t(length) + 4 > BytesLeft(s)) {
            whole = false;
            break;
        }
        std::string model;
        s.ReadString(model);
        markerSlots.push_back(SceneNodeManager::GetInstance()->RegisterFile(model, 6, nullptr));
    }
    // The icon count follows the last name, so after a broken name its place is unknown and no
    // icons are read. If the second of three names runs past the end, the line logged says 1 model
    // and 0 icons.
    if (whole) {
        const int32_t m = s.ReadInt();
        const int32_t icons = CountFits(s, m, 4) ? m : 0;
        whole = icons == m;
        for (int32_t i = 0; i < icons; ++i) markerIcons.push_back(s.ReadInt());
    }
    if (!whole || markerSlots.size() != markerIcons.size())
        kzf::Println("%s: %zu marker models and %zu icons read; the file is damaged or they differ", file,
                     markerSlots.size(), markerIcons.size());
}

// Replaces all cells with empty ones; negative counts are taken as 0, which turns GridUpdate off.
// An object's gridCell is the address of one of these cells, so the grid must be laid out while no
// object is in it.
void GameObjectManager::SetupGrid(float minX, float minY, float maxX, float maxY, int32_t columns, int32_t rowCount) {
    grid.minX = minX;
    grid.minY = minY;
    grid.maxX = maxX;
    grid.maxY = maxY;
    grid.rows.assign(size_t(std::max(rowCount, 0)), std::vector<std::vector<LevelObject*>>(size_t(std::max(columns, 0))));
}

void GameObjectManager::GridRemove(LevelObject* object) {
    if (!object || !object->gridCell) return;
    auto* cell = static_cast<std::vector<LevelObject*>*>(object->gridCell);
    SwapRemove(*cell, [object](LevelObject* o) { return o == object; });
    object->gridCell = nullptr;
}

void GameObjectManager::GridUpdate(LevelObject* object) {
    if (!object || grid.rows.empty() || grid.rows[0].empty()) return;
    const int32_t rows = int32_t(grid.rows.size());
    const int32_t columns = int32_t(grid.rows[0].size());
    const vector3d p = object->GetPosition();
    // Outside the bounds (or on their upper edge) the border cells take the object.
    auto cellOf = [](float v, float lo, float hi, int32_t count) {
        // For bounds 0 to 100 and 10 cells, 37 gives 3.7 and cell 3, 100 gives 10 and is held to
        // cell 9, and -5 gives cell 0. The negated test also sends a NaN to cell 0, and both
        // limits are tested before the conversion, which is undefined for a float outside the int
        // range.
        const float span = hi - lo;
        const float at = span > 0 ? (v - lo) / span * float(count) : 0.0f;
        if (!(at >= 0)) return 0;
        return at >= float(count) ? count - 1 : int32_t(at);
    };
    const int32_t column = cellOf(p.X, grid.minX, grid.maxX, columns);
    const int32_t row = cellOf(p.Y, grid.minY, grid.maxY, rows);
    std::vector<LevelObject*>* cell = &grid.rows[size_t(row)][size_t(column)];
    // Most of the cost is saved for an object that stays above the same cell. Otherwise it must
    // leave the old cell before gridCell is overwritten, since that pointer is the one record of
    // where it is listed.
    if (object->gridCell == cell) return;
    GridRemove(object);
    cell->push_back(object);
    object->gridCell = cell;
}

LevelObject* GameObjectManager::FindObject(const char* name, bool respawnDestroyedCar) {
    if (!name) return nullptr;
    for (ObjectList& l : lists) {
        LevelObject* found = l.FindByName(name);
        if (!found) continue;
        if (respawnDestroyedCar && found->metaType && found->metaType->kind == 4 && found->IsDestroyed()) {
            // The template index is copied first, because the object must not be read once
            // DestroyInList has unloaded it. The new car gets the searched name so that the next
            // search finds it; when the template yields no object the answer is null, and the
            // aliases are not tried.
            const int32_t index = found->metaTypeIndex;
            DestroyInList(found);
            LevelObject* fresh = CreateFromMetaType(index);
            if (fresh) {
                fresh->SetName(name);
                AddToList(fresh, 0);
            }
            return fresh;
        }
        return found;
    }
    for (const Alias& a : aliases)
        if (a.name == name) return a.object;
    return SpawnMgr::GetInstance()->FindZoneByName(name);
}

// One common bit is enough for an object to be taken, and a mask of 0 takes none. The objects are
// appended, so what the caller already has in the vector stays.
void GameObjectManager::CollectByFlags(std::vector<LevelObject*>& out, uint32_t mask) const {
    for (const ObjectList& l : lists)
        for (LevelObject* o = l.first; o; o = o->next)
            if (o->flags & mask) out.push_back(o);
}

// A name stands for one object at a time: an earlier alias of the same name is dropped first. An
// object may still have several aliases. One without a name takes the alias as its own name, which
// RemoveAliases does not take back.
void GameObjectManager::SetAlias(const char* name, LevelObject* object) {
    const std::string text = name ? name : "";
    SwapRemove(aliases, [&](const Alias& a) { return a.name == text; });
    aliases.push_back({text, object});
    if (object && object->name.empty()) object->name = text;
}

void GameObjectManager::RemoveAliases(LevelObject* object) {
    SwapRemove(aliases, [object](const Alias& a) { return a.object == object; });
}

bool GameObjectManager::HasAlias(const LevelObject* object) const {
    return GetAliasName(object) != nullptr;
}

// The pointer leads into the alias entry's string, so it holds only until the aliases change. With
// several aliases the first in the vector is given.
const char* GameObjectManager::GetAliasName(const LevelObject* object) const {
    for (const Alias& a : aliases)
        if (a.object == object) return a.name.c_str();
    return nullptr;
}

void GameObjectManager::ReleaseHeld(void* holder) {
    for (ObjectList& l : lists)
        for (LevelObject* o = l.first; o; o = o->next)
            if (o->holder == holder) o->holder = nullptr;
}

// Entries are not checked for duplicates: a listener added twice for one object with bit 0 set is
// told twice.
void GameObjectManager::AddListener(IObjectListener* listener, LevelObject* object, uint8_t flags) {
    listeners.push_back({listener, object, flags});
}

// Goes both ways: entries that watch the object and entries in which the object is itself the
// listener. No one is told here; the notice for bit 0 is given by DestroyObject.
void GameObjectManager::DropListenersOf(LevelObject* object) {
    IObjectListener* own = object;
    SwapRemove(listeners, [&](const ListenerEntry& e) { return e.object == object || e.listener == own; });
}

void GameObjectManager::RemoveInteractions(LevelObject* object) {
    SwapRemove(interactions, [object](const InteractionRecord& r) { return r.object == object; });
}

// An object has at most one offer, so a new one replaces the old. A negative scriptIndex just
// withdraws it.
void GameObjectManager::SetInteraction(LevelObject* object, int32_t scriptIndex, int32_t param, int32_t markerVariant,
                                       int32_t actionId, float rangeSq) {
    RemoveInteractions(object);
    if (scriptIndex >= 0) interactions.push_back({object, scriptIndex, param, markerVariant, actionId, rangeSq});
}

void GameObjectManager::EnableObject(LevelObject* object) {
    if (!object) return;
    // An object handed to the manager but not yet purged still counts as active: it is taken
    // back whole, into the world and list 0.
    if (IsPendingDeletion(object)) object->flags &= ~LevelObject::kFlagActive;
    object->Activate();
    object->flags &= ~LevelObject::kFlagHidden;
    object->released = false;
    object->SelectNodeGroup(0);
}

void GameObjectManager::ReleaseObject(LevelObject* object) {
    if (!object) return;
    RemoveAliases(object);
    RemoveInteractions(object);
    object->Deactivate();
}

LevelObject* GameObjectManager::DestroyObject(LevelObject* object, bool immediate) {
    if (!object || object == GetPlayerObject()) return nullptr;
    LevelObject* follower = object->next;
    IObjectListener* own = object;
    for (size_t i = 0; i < listeners.size();) {
        // The entry is copied because its slot is overwritten before the listener is called.
        // Removing it first means the callback finds the table already without it, and going by
        // index with the size read anew each turn lets the callback add entries.
        const ListenerEntry e = listeners[i];
        const bool told = e.object == object && (e.flags & 1);
        if (told || e.listener == own) {
            listeners[i] = listeners.back();
            listeners.pop_back();
            if (told) e.listener->OnObjectEvent(1, object);
        } else {
            ++i;
        }
    }
    RemoveInteractions(object);
    if (immediate || clearing)
        DestroyNow(object);
    else
        DestroyDeferred(object);
    return follower;
}

void GameObjectManager::DestroyNow(LevelObject* object) {
    if (!clearing) object->NotifyObjectRemoved();
    // PurgeDeleted comes here directly, and DestroyDeferred leaves aliases and the grid cell
    // alone. Until this point an object in list 4 can therefore still be found by its alias, or be
    // given a new offer.
    RemoveAliases(object);
    RemoveInteractions(object);
    GridRemove(object);
    const bool pooled = (object->flags & LevelObject::kFlagSpawnPool) != 0;
    if (object->IsNamedOrAliased()) {
        // A named object that was not spawned is not unloaded: it is only deactivated and goes on
        // existing.
        if (!(object->flags & LevelObject::kFlagSpawned)) {
            object->Deactivate();
            return;
        }
        if (pooled) SpawnMgr::GetInstance()->ReleaseObject(object);
        object->Deactivate();
        // The pool holds a pooled object: it only leaves its list.
        if (pooled)
            RemoveFromList(object);
        else
            DestroyInList(object);
        return;
    }
    if (pooled) {
        SpawnMgr::GetInstance()->ReleaseObject(object);
        RemoveFromList(object);
        return;
    }
    object->OnDespawn();
    DestroyInList(object);
}

void GameObjectManager::DestroyDeferred(LevelObject* object) {
    Lock* lock = Lock::GetInstance();
    if (lock->GetTarget() == object) lock->SetTarget(nullptr);
    if (object->sceneNode) object->HideNode();
    if (TrainCar::IsCarMetaType(object->metaTypeIndex) && IsOfType(object->GetTypeRecord(), &TrainCar::kTypeRecord))
        static_cast<TrainCar*>(object)->DisableBody();
    if (object->metaType && object->metaType->isVehicle)
        SwitchOffVehicleBody(object);
    else if (IsCharacter(object))
        SwitchOffCharacterCollisions(object);
    object->flags &= ~LevelObject::kFlagMinimapMarker;
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(object);
    object->NotifyObjectRemoved();
    // The object has a single pair of links, so it must leave its list before it enters another.
    // RemoveFromList also takes a character out of the NPC round-robin, and entering list 4 does
    // not put it back.
    RemoveFromList(object);
    AddToList(object, 4);
}

void GameObjectManager::PurgeDeleted() {
    for (LevelObject* o = lists[4].first; o;) {
        // DestroyNow may unload the object or link it elsewhere, so its next pointer is read
        // beforehand. Objects that cannot be deleted yet stay in list 4 and are tried again at the
        // next purge.
        LevelObject* follower = o->next;
        if (o->CanBeDeleted()) DestroyNow(o);
        o = follower;
    }
}

LevelObject* GameObjectManager::DespawnObject(LevelObject* object) {
    if (!object) return nullptr;
    LevelObject* follower = object->next;
    // An object that may not be deleted yet is left as it is, but the follower is still returned
    // so that a caller walking the list can go on.
    if (!object->CanBeDeleted()) return follower;
    const bool pooled = (object->flags & LevelObject::kFlagSpawnPool) != 0;
    if (object->IsNamedOrAliased()) {
        if (object->flags & LevelObject::kFlagSpawned) {
            object->NotifyObjectRemoved();
            if (pooled) SpawnMgr::GetInstance()->ReleaseObject(object);
            DestroyObject(object, false);
            // The pool holds a pooled object: it only leaves its list.
            if (pooled)
                RemoveFromList(object);
            else
                DestroyInList(object);
        } else {
            DestroyObject(object, false);
        }
        return follower;
    }
    object->OnDespawn();
    // On this path only kind 10 and vehicles go back to their pool and stay loaded; another object
    // with the pool flag is unloaded like an ordinary one.
    if (pooled && object->metaType && (object->metaType->kind == 10 || object->metaType->isVehicle)) {
        SpawnMgr::GetInstance()->ReleaseObject(object);
        RemoveFromList(object);
        return follower;
    }
    DestroyInList(object);
    return follower;
}

void GameObjectManager::ApplyMultilightToAll(int32_t level) {
    if (LevelObject* player = GetPlayerObject()) player->ApplyMultilight(level);
    // List 4 is left out, since its objects are hidden and wait for the purge.
    for (int32_t i = 0; i < 4; ++i)
        for (LevelObject* o = lists[i].first; o; o = o->next) o->ApplyMultilight(level);
}

bool GameObjectManager::IsAirplaneType(int32_t index) const {
    // The sign is tested before the cast, because -1, the value for no metatype, would become a
    // huge size_t.
    return index >= 0 && size_t(index) < metaTypes.size() && metaTypes[size_t(index)].kind == 8;
}

bool GameObjectManager::IsJetpackType(int32_t index) const {
    return index >= 0 && size_t(index) < metaTypes.size() && metaTypes[size_t(index)].kind == 41;
}

LevelObject* GameObjectManager::SpawnRandomNPC(int32_t metaTypeIndex, int32_t group, int32_t) {
    // Only -1 asks for a random pedestrian; another index gives null. A group of -1 is drawn as 0
    // or 1, and only templates with that spawnGroup are considered.
    if (metaTypeIndex != -1) return nullptr;
    if (group == -1) group = std::rand() % 2;
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < metaTypes.size(); ++i) {
        const MetaType& m = metaTypes[i];
        if (m.kind != 10 || !m.blob) continue;
        BufferStream buffer(0, m.blobSize, m.blob);
        DataStream stream(&buffer, 0);
        NpcData npc;
        npc.Read(stream);
        if (!npc.neverRandom && npc.randomPedestrian == 1 && npc.spawnGroup == group) candidates.push_back(int32_t(i));
    }
    // Shuffles the candidates: each one swaps with a random place up to and including its own.
    // With three, the second swaps with place 0 or 1 and the third with 0, 1 or 2. They are then
    // tried in that order, so a template that yields no object passes the turn to the next.
    for (size_t i = 1; i < candidates.size(); ++i) std::swap(candidates[i], candidates[size_t(std::rand()) % (i + 1)]);
    for (int32_t index : candidates)
        if (LevelObject* o = SpawnFromMetaType(index)) return o;
    return nullptr;
}

LevelObject* GameObjectManager::SpawnRandomNPCAt(int32_t metaTypeIndex, int32_t group, const vector3d& position) {
    LevelObject* o = SpawnRandomNPC(metaTypeIndex, group, -1);
    if (!o) return nullptr;
    o->onspawn();
    o->SetPosition(position);
    if (o->physicAttributes) {
        const box3d box = o->GetBoundingBox();
        // The second argument is the height of the bounding box: a box from Z -10 to 170 gives
        // 180. The position is set once more afterwards, so the object ends exactly where the
        // caller asked, whatever the placing did to it.
        o->physicAttributes->PlaceAt(position, box.MaxEdge.Z - box.MinEdge.Z);
    }
    o->SetPosition(position);
    return o;
}

LevelObject* GameObjectManager::spawnNPCInVehicle(LevelObject* vehicle, int32_t metaTypeIndex, LevelObject* npc) {
    if (!vehicle) return nullptr;
    // A character passed in is used as it is and metaTypeIndex is then ignored. Everything that
    // can fail comes before the seats are touched.
    if (!npc) {
        if (metaTypeIndex == -1) {
            const std::vector<int32_t>& drivers = GetVehicleDriverMetaTypes(vehicle);
            if (drivers.empty()) return nullptr;
            metaTypeIndex = drivers[size_t(std::rand()) % drivers.size()];
        }
        npc = SpawnFromMetaType(metaTypeIndex);
        if (!npc) return nullptr;
    }
    const bool seats = VehicleHasSeats(vehicle);
    // The character is entered as the driver just while it is placed and its onspawn runs. The
    // entry is cleared again before TakeDriverSeat, which does the actual seating at the end.
    if (seats) SetVehicleDriver(vehicle, npc);
    npc->SetPosition(vehicle->GetPosition());
    npc->onspawn();
    npc->SetPosition(vehicle->GetPosition());
    if (seats) SetVehicleDriver(vehicle, nullptr);
    PhysicPart* from = vehicle->GetGroundRecord();
    PhysicPart* to = npc->GetGroundRecord();
    // The character takes over the vehicle's place on its path, edge and step together, as one has
    // no meaning without the other. This needs a ground record on both sides; without one the
    // character keeps its own values.
    if (from && to) {
        to->pathEdge = from->pathEdge;
        to->pathStep = from->pathStep;
    }
    // A driver spawned with its vehicle runs the plain character's behaviour tree, whose
    // conditions see it seated.
    if (Character* c = AsCharacter(npc))
        if (BehaviorController* controller = c->getBehavior()) controller->SetBehavior(BehaviorManager::characterBehavior);
    TakeDriverSeat(npc, vehicle);
    SetCharacterStateFlag(npc, 0x800000);
    return npc;
}
