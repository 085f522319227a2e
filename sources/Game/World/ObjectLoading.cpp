// Loading the level's objects: metatype templates, LOD classes, spawn records by object kind,
// the level's object and spawn-object files, and objects made from templates.
#include "Game/World/GameObjectManager.h"

#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Camera/CinematicCamera.h"
#include "Game/Camera/SceneCamera.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CoverObject.h"
#include "Game/Varkon/NPC.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/GameObject/GasTank.h"
#include "Game/Varkon/GameObject/GhettoBlaster.h"
#include "Game/Varkon/GameObject/Parrot.h"
#include "Game/Varkon/GameObject/Pelvor.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/VendingMachine.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/VehicleKinds.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/Path.h"
#include "Game/World/Shop.h"
#include "Game/World/Item.h"
#include "Game/World/Teleport.h"
#include "Game/World/Transformation.h"
#include "Game/World/World.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

using namespace quarra;

namespace {

// Reads level data from binary streams and turns it into template tables, LOD classes and live
// objects. Level records and templates both go through LoadGameObject, which picks the class by
// the leading kind. Counts and sizes are held against the bytes left, and a file's walk stops at
// the first bad entry while keeping what came before. LoadMetaTypes rebuilds the name index used
// for lookups, and LoadLodClasses stores the plain values before applying the profile's overrides.
// Templates have to be loaded before CreateFromMetaType or SpawnFromMetaType can make anything.
std::string Lower(const char* text, size_t length) {
    std::string out(text, length);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A count of values of elementSize bytes, each read by `read`; false when the count was bounded.
template <class T, class Read>
bool ReadList(DataStream& s, std::vector<T>& out, int32_t elementSize, const char* what, Read read) {
    const int32_t count = s.ReadInt();
    // elementSize has to match what read consumes, since the count is held against the bytes left.
    // The elements that fit are still read when the count is cut, so the caller gets a partial
    // list along with false.
    const int32_t held = BoundedCount(s, count, elementSize, what);
    out.clear();
    out.reserve(size_t(held));
    for (int32_t i = 0; i < held; ++i) out.push_back(read());
    return held == count;
}

} // namespace

// --- records ----------------------------------------------------------------------------------

bool NpcData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    const int64_t left = BytesLeft(s);
    const int32_t before = s.Tell();
    neverRandom = s.ReadBool();
    health = s.ReadInt();
    fightsBack = s.ReadBool();
    faction = s.ReadInt();
    whole &= ReadList(s, burstLengths, 4, "NPC record", [&] { return s.ReadInt(); });
    whole &= ReadList(s, burstWaits, 4, "NPC record", [&] { return s.ReadInt(); });
    prefersMelee = s.ReadBool();
    factionGroup = s.ReadInt();
    // Peeked, since ReadString takes the length itself and the size check at the end needs it.
    const int32_t length = s.PeekInt();
    text.clear();
    s.ReadString(text);
    weaponIndex = s.ReadInt();
    coverShots = s.ReadInt();
    firingRate = s.ReadFloat();
    randomPedestrian = s.ReadInt();
    engageFactorNear = s.ReadFloat();
    spawnGroup = s.ReadInt();
    engageFactorFar = s.ReadFloat();
    reloadSpeed = s.ReadFloat();
    guardZoneRadius = s.ReadFloat();
    guardDetectionRadius = s.ReadFloat();
    prefersThrowable = s.ReadBool();
    guardProximityRadius = s.ReadFloat();
    coverPeekPeriod = s.ReadInt();
    cash = s.ReadInt();
    nameId = s.ReadInt();
    modelIndex = s.ReadInt();
    guardDetectionAngle = s.ReadFloat();
    animationSet = s.ReadInt();
    field28 = s.ReadFloat();
    attackPlayerOnSight = s.ReadInt();
    voiceIndex = s.ReadInt();
    field31 = s.ReadFloat();
    followerClass = s.ReadInt();
    field33 = s.ReadInt();
    field34 = s.ReadInt();
    // Four one-byte flags and thirty 4-byte values, among them the two list counts and the text
    // length, plus what the lists and the text hold. Two burst lengths, one wait and a 5-byte text
    // make 124 + 12 + 5 = 141. A field added above changes these numbers.
    const int64_t expected =
        4 + 4 * 30 + 4 * int64_t(burstLengths.size() + burstWaits.size()) + std::max(length, 0);
    // The position must have moved by exactly that much, and that many bytes must have been there,
    // which catches reads that ran past the end of the stream.
    return whole && s.Tell() - before == expected && expected <= left;
}

// Order and widths mirror Read, so the two have to change together. Each list goes out as a count
// and its values, the text as a length and raw bytes without a terminator.
void NpcData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteBool(neverRandom);
    s.WriteInt(health);
    s.WriteBool(fightsBack);
    s.WriteInt(faction);
    s.WriteInt(int32_t(burstLengths.size()));
    for (int32_t v : burstLengths) s.WriteInt(v);
    s.WriteInt(int32_t(burstWaits.size()));
    for (int32_t v : burstWaits) s.WriteInt(v);
    s.WriteBool(prefersMelee);
    s.WriteInt(factionGroup);
    s.WriteInt(int32_t(text.size()));
    s.Write(text.data(), int32_t(text.size()));
    s.WriteInt(weaponIndex);
    s.WriteInt(coverShots);
    s.WriteFloat(firingRate);
    s.WriteInt(randomPedestrian);
    s.WriteFloat(engageFactorNear);
    s.WriteInt(spawnGroup);
    s.WriteFloat(engageFactorFar);
    s.WriteFloat(reloadSpeed);
    s.WriteFloat(guardZoneRadius);
    s.WriteFloat(guardDetectionRadius);
    s.WriteBool(prefersThrowable);
    s.WriteFloat(guardProximityRadius);
    s.WriteInt(coverPeekPeriod);
    s.WriteInt(cash);
    s.WriteInt(nameId);
    s.WriteInt(modelIndex);
    s.WriteFloat(guardDetectionAngle);
    s.WriteInt(animationSet);
    s.WriteFloat(field28);
    s.WriteInt(attackPlayerOnSight);
    s.WriteInt(voiceIndex);
    s.WriteFloat(field31);
    s.WriteInt(followerClass);
    s.WriteInt(field33);
    s.WriteInt(field34);
}

// The size tests cover the fixed values on either side of the list: 8 bytes for reserved and the
// list's count, then 8 for type and spawnKind. A failed test does not stop the reading; it only
// makes the result false.
bool SpawnPointData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    whole &= BytesLeft(s) >= 8;
    reserved = s.ReadInt();
    whole &= ReadList(s, metatypes, 4, "spawn point record", [&] { return s.ReadInt(); });
    whole &= BytesLeft(s) >= 8;
    type = s.ReadInt();
    spawnKind = s.ReadInt();
    return whole;
}

void SpawnPointData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(reserved);
    s.WriteInt(int32_t(metatypes.size()));
    for (int32_t v : metatypes) s.WriteInt(v);
    s.WriteInt(type);
    s.WriteInt(spawnKind);
}

bool SpawnZoneData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    whole &= BytesLeft(s) >= 8;
    reserved = s.ReadInt();
    whole &= ReadList(s, metatypes, 4, "spawn zone record", [&] { return s.ReadInt(); });
    // Forty bytes are ten ints: the four named values below and three for each corner.
    whole &= BytesLeft(s) >= 40;
    type = s.ReadInt();
    spawnKind = s.ReadInt();
    dayLimit = s.ReadInt();
    nightLimit = s.ReadInt();
    for (int32_t& v : firstCorner) v = s.ReadInt();
    for (int32_t& v : secondCorner) v = s.ReadInt();
    return whole;
}

void SpawnZoneData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(reserved);
    s.WriteInt(int32_t(metatypes.size()));
    for (int32_t v : metatypes) s.WriteInt(v);
    for (int32_t v : {type, spawnKind, dayLimit, nightLimit}) s.WriteInt(v);
    for (int32_t v : firstCorner) s.WriteInt(v);
    for (int32_t v : secondCorner) s.WriteInt(v);
}

// --- metatypes and LOD classes ----------------------------------------------------------------

void GameObjectManager::IndexMetaTypes() {
    // Builds a map from lowered name to template and a list of the distinct name lengths, longest
    // first. Together they let a lookup test one substring per length instead of each template.
    metaTypeIndex_.clear();
    metaTypeLengths_.clear();
    for (size_t i = 0; i < metaTypes.size(); ++i) {
        const MetaType& m = metaTypes[i];
        // Templates without a name (kind -1, or a name the blob does not hold) match nothing.
        if (m.kind == -1 || m.nameLength <= 0) continue;
        metaTypeIndex_.emplace(Lower(m.name, size_t(m.nameLength)), int32_t(i));
        metaTypeLengths_.push_back(m.nameLength);
    }
    std::sort(metaTypeLengths_.begin(), metaTypeLengths_.end(), std::greater<int32_t>());
    metaTypeLengths_.erase(std::unique(metaTypeLengths_.begin(), metaTypeLengths_.end()), metaTypeLengths_.end());
    // FindMetaTypeIndex uses the index only while this count matches the table. A name changed in
    // place leaves the count as it was, so it needs a new call of this method.
    indexedMetaTypes_ = metaTypes.size();
}

// Finds the template whose name is the longest prefix of text, ignoring case. With templates car
// and car_red, the text Car_Red_02 is tried at length 7 first and gives car_red. Returns -1 when
// no name fits.
int32_t GameObjectManager::FindMetaTypeIndex(const std::string& text) const {
    if (indexedMetaTypes_ == metaTypes.size()) {
        // Longest first: the first length that names a template wins; within a length the
        // index keeps the first template of the name.
        const std::string lower = Lower(text.c_str(), text.size());
        for (int32_t length : metaTypeLengths_) {
            if (size_t(length) > lower.size()) continue;
            auto it = metaTypeIndex_.find(lower.substr(0, size_t(length)));
            if (it != metaTypeIndex_.end()) return it->second;
        }
        return -1;
    }
    // The table has changed size since it was indexed, so it is searched directly. Only a strictly
    // longer name replaces the best, which keeps the first of equal names, as the index does.
    int32_t best = -1;
    int32_t bestLength = -1;
    for (size_t i = 0; i < metaTypes.size(); ++i) {
        const MetaType& m = metaTypes[i];
        if (m.kind == -1 || m.nameLength <= 0 || m.nameLength <= bestLength || size_t(m.nameLength) > text.size())
            continue;
        if (strncasecmp(m.name, text.c_str(), size_t(m.nameLength)) != 0) continue;
        best = int32_t(i);
        bestLength = m.nameLength;
    }
    return best;
}

// A file that does not open leaves an empty table. The index is rebuilt in that case too, so no
// entry of the old table survives in it.
void GameObjectManager::LoadMetaTypes(const char* file) {
    metaTypes.clear();
    FileBufferStream buffer(file, 0);
    if (buffer.IsOpen()) {
        DataStream s(&buffer, 0);
        const int32_t count = s.ReadInt();
        // Each template takes at least its 4-byte size.
        const int32_t held = BoundedCount(s, count, 4, file);
        metaTypes.resize(size_t(held));
        for (int32_t i = 0; i < held; ++i) {
            const int32_t size = s.ReadInt();
            if (size < 0 || size > BytesLeft(s)) {
                kzf::Println("%s: template %d of %d bytes reaches past the file's end; %d templates kept", file,
                             int(i), int(size), int(i));
                // The table was sized for the full count up front, so the unfilled tail has to be
                // cut off; the templates before the bad one stay.
                metaTypes.resize(size_t(i));
                break;
            }
            metaTypes[size_t(i)].SetTemplate(buffer.GetCurrentPointer(), size);
            s.Skip(size);
        }
    }
    IndexMetaTypes();
}

namespace {

// One class; false when it runs past the file's end (a count too large for the bytes left, or a
// read that came up short).
bool ReadLodClass(DataStream& s, LodClass& c, const char* file) {
    const int32_t start = s.Tell();
    // One flag byte and seven 4-byte numbers: the counts of the six lists and the length of the
    // name. The contents are added after reading, and comparing the sum with the distance moved
    // catches a read that came up short.
    int64_t expected = 1 + 4 * 7;
    bool whole = true;
    c.flag = s.ReadBool();
    whole &= ReadList(s, c.distances0, 4, file, [&] { return s.ReadFloat(); });
    const int32_t length = s.PeekInt();
    // The length is tested before ReadString uses it, in 64 bits so that a length near the int
    // limit cannot overflow when 4 is added.
    if (length < 0 || int64_t(length) + 4 > BytesLeft(s)) return false;
    c.name.clear();
    s.ReadString(c.name);
    whole &= ReadList(s, c.switchDistances, 4, file, [&] { return s.ReadFloat(); });
    whole &= ReadList(s, c.switchDistances2, 4, file, [&] { return s.ReadFloat(); });
    whole &= ReadList(s, c.mask0, 1, file, [&] { return s.ReadBool(); });
    whole &= ReadList(s, c.mask1, 1, file, [&] { return s.ReadBool(); });
    whole &= ReadList(s, c.entries, 11, file, [&] {
        LodClass::Entry e;
        e.a = s.ReadFloat();
        e.b = s.ReadFloat();
        e.c = s.ReadBool();
        e.d = s.ReadBool();
        e.e = s.ReadBool();
        return e;
    });
    expected += length + 4 * int64_t(c.distances0.size() + c.switchDistances.size() + c.switchDistances2.size()) +
                int64_t(c.mask0.size() + c.mask1.size()) + 11 * int64_t(c.entries.size());
    return whole && s.Tell() - start == expected;
}

} // namespace

void GameObjectManager::LoadLodClasses(const char* file) {
    lodClasses.clear();
    FileBufferStream buffer(file, 0);
    if (buffer.IsOpen()) {
        DataStream s(&buffer, 0);
        const int32_t count = s.ReadInt();
        // Each class takes at least 4 + 1 + 4 * 7 bytes.
        const int32_t held = BoundedCount(s, count, 33, file);
        for (int32_t i = 0; i < held; ++i) {
            // Taken before the leading int is read, because 33 counts its 4 bytes along with the
            // 29 of the smallest class.
            const int64_t left = BytesLeft(s);
            s.ReadInt();
            LodClass c;
            if (left < 33 || !ReadLodClass(s, c, file)) {
                kzf::Println("%s: LOD class %d is cut short; %d classes kept", file, int(i), int(i));
                // The loop cannot go on past a bad class, since the start of the next one is known
                // only from reading this one through.
                break;
            }
            lodClasses.push_back(std::move(c));
        }
    }
    // The file's values are saved before any override, so that ApplyLodProfile can start from them
    // again.
    lodClassDefaults = lodClasses;
    ApplyLodProfile(GetPerformanceProfile()->lodOverrides);
}

// Starts from the saved defaults, so a change of profile replaces the earlier overrides instead of
// stacking on them. Every class with the override's exact name is changed, and of two overrides
// for one name the later wins.
void GameObjectManager::ApplyLodProfile(const std::vector<LodOverride>& overrides) {
    if (!lodClassDefaults.empty()) lodClasses = lodClassDefaults;
    for (const LodOverride& o : overrides)
        for (LodClass& c : lodClasses)
            if (c.name == o.name) {
                c.switchDistances = o.firstDistances;
                c.switchDistances2 = o.secondDistances;
            }
}

// --- objects ----------------------------------------------------------------------------------

LevelObject* GameObjectManager::LoadGameObject(DataStream& stream) {
    // The kind is only peeked, so the stream handed to the creating class still begins with it.
    // Adding the object to a list is left to the callers. Null is also the normal answer for a
    // spawn point or zone, so it is not by itself a sign of failure.
    const int32_t kind = stream.PeekInt();
    LevelObject* object = nullptr;
    switch (kind) {
    case SpawnPoint::kTypeId:
        // Spawn points and zones join the spawn manager's lists, not the manager's.
        SpawnPoint::CreateFromStream(stream, 1);
        return nullptr;
    case SpawnZone::kTypeId:
        SpawnZone::CreateFromStream(stream, 1);
        return nullptr;
    case Car::kTypeId:
        object = Car::createFromStream(stream, 1);
        break;
    case Moto::kTypeId:
        object = Moto::createFromStream(stream, 1);
        break;
    case Boat::kTypeId:
        object = Boat::CreateFromStream(stream, 1);
        break;
    case Helicopter::kTypeId:
        object = Helicopter::CreateFromStream(stream, 1);
        break;
    case Airplane::kTypeId:
        object = Airplane::CreateFromStream(stream, 1);
        break;
    case Jetpack::kTypeId:
        object = Jetpack::CreateFromStream(stream, 1);
        break;
    case NPC::kTypeId:
        object = NPC::createFromStream(stream, 1);
        break;
    case Player::kTypeId:
        object = Player::CreateFromStream(stream, 1);
        break;
    case Transformation::kTypeId:
    case RandomEncounterMarker::kTypeId:
        object = CreateObjectFromStream<Transformation>(stream, 1);
        break;
    case Path::kTypeId:
        object = CreateObjectFromStream<Path>(stream, 1);
        break;
    case Checkpoint::kTypeId:
        object = CreateObjectFromStream<Checkpoint>(stream, 1);
        break;
    case Teleport::kTypeId:
        object = CreateObjectFromStream<Teleport>(stream, 1);
        break;
    case Shop::kTypeId:
        object = CreateObjectFromStream<Shop>(stream, 1);
        break;
    case Item::kTypeId:
        object = Item::CreateFromStream(stream, 1);
        break;
    case ParentMarker::kTypeId:
        object = CreateObjectFromStream<ParentMarker>(stream, 1);
        break;
    case JumpParentMarker::kTypeId:
        object = CreateObjectFromStream<JumpParentMarker>(stream, 1);
        break;
    case CoverObject::kTypeId:
        object = CreateObjectFromStream<CoverObject>(stream, 1);
        break;
    case GameObject::kTypeId:
        object = CreateObjectFromStream<GameObject>(stream, 1);
        break;
    case VendingMachine::kTypeId:
        object = CreateObjectFromStream<VendingMachine>(stream, 1);
        break;
    case GasTank::kTypeId:
        object = CreateObjectFromStream<GasTank>(stream, 1);
        break;
    case GhettoBlaster::kTypeId:
        object = CreateObjectFromStream<GhettoBlaster>(stream, 1);
        break;
    case Parrot::kTypeId:
        object = CreateObjectFromStream<Parrot>(stream, 1);
        break;
    case Pelvor::kTypeId:
        object = CreateObjectFromStream<Pelvor>(stream, 1);
        break;
    case TombDoor::kTypeId:
        object = CreateObjectFromStream<TombDoor>(stream, 1);
        break;
    case TrainCar::kTypeId:
        object = CreateObjectFromStream<TrainCar>(stream, 1);
        break;
    case EngineCar::kTypeId:
        object = CreateObjectFromStream<EngineCar>(stream, 1);
        break;
    case PassengerCar::kTypeId:
        object = CreateObjectFromStream<PassengerCar>(stream, 1);
        break;
    case ExplosiveCar::kTypeId:
        object = CreateObjectFromStream<ExplosiveCar>(stream, 1);
        break;
    case CargoCar::kTypeId:
        object = CreateObjectFromStream<CargoCar>(stream, 1);
        break;
    case EnvZone::kTypeId:
        object = CreateObjectFromStream<EnvZone>(stream, 1);
        break;
    case Weapon::kTypeId:
        object = Weapon::CreateFromStream(stream, 1);
        break;
    case Projectile::kTypeId:
        object = Projectile::CreateFromStream(stream, 1);
        break;
    case SceneCamera::kTypeId:
        object = SceneCamera::CreateFromStream(stream, 1);
        break;
    case CinematicCamera::kTypeId:
        object = CreateObjectFromStream<CinematicCamera>(stream, 1);
        break;
    default:
        // Kinds whose classes have not landed: a plain level object of the common record.
        object = CreateObjectFromStream<LevelObject>(stream, 1);
        break;
    }
    if (object && object->metaType) object->SetMetaTypeFlag(kind);
    return object;
}

namespace {

// Calls `each` (stream over exactly the record's bytes, kind) for every record of a level
// file: int32 count, then per record int32 size S and S bytes. A count or size past the end
// stops the walk with one line naming the file.
template <class Each>
void ForEachRecord(const char* file, Each each) {
    FileBufferStream buffer(file, 0);
    if (!buffer.IsOpen()) return;
    DataStream s(&buffer, 0);
    const int32_t count = s.ReadInt();
    const int32_t held = BoundedCount(s, count, 4, file);
    for (int32_t i = 0; i < held; ++i) {
        const int32_t size = s.ReadInt();
        if (size < 0 || size > BytesLeft(s)) {
            kzf::Println("%s: record %d of %d bytes reaches past the file's end; %d records read", file, int(i),
                         int(size), int(i));
            return;
        }
        // Each record gets a stream of its own, so a class that reads fewer bytes than the record
        // holds cannot shift the records after it; the outer stream moves on by the stated size
        // either way.
        BufferStream record(0, size, buffer.GetCurrentPointer());
        DataStream r(&record, 0);
        // A record too short to hold a kind is passed on with kind 0.
        each(r, size >= 4 ? r.PeekInt() : 0);
        s.Skip(size);
    }
}

} // namespace

// The two kinds skipped here are the ones LoadSpawnObjects takes: clearing bit 0 turns both 14 and
// 15 into 14, while 16 stays 16. Both methods can therefore walk the same file without loading a
// record twice.
void GameObjectManager::LoadLevelObjects(const char* file) {
    ForEachRecord(file, [&](DataStream& r, int32_t kind) {
        if ((kind & ~1) == 14) return;
        LevelObject* o = LoadGameObject(r);
        if (!o) return;
        // A list index outside the five lists counts as the inactive list.
        const int32_t index = (o->flags & (LevelObject::kFlagActive | LevelObject::kFlagNodeWanted)) && o->listIndex < kListCount
                                  ? o->listIndex
                                  : 2;
        AddToList(o, index);
        // A vehicle the level parks in the world (active, its node wanted) with a model of its
        // own stands under the world's root from the start: only a truly visible node makes it a
        // visible vehicle, whose update, physics and proximity pass would otherwise never run.
        const uint32_t inWorld = LevelObject::kFlagActive | LevelObject::kFlagNodeWanted;
        // Stricter than the test above: here both flags are needed, not just one. A node that
        // already has a parent stays where it is, and without a world or a root nothing is
        // attached.
        if (index == 0 && (o->flags & inWorld) == inWorld && o->metaType && o->metaType->isVehicle && o->sceneNode &&
            !o->sceneNode->getParent())
            if (World* world = World::GetIfMade())
                if (quarra::ISceneNode* root = world->GetRootNode()) root->addChild(o->sceneNode.get());
    });
    // Pairing waits until all records are loaded, since a teleport's partner may come later in the
    // file than the teleport itself.
    Teleport::PairAll();
}

void GameObjectManager::LoadSpawnObjects(const char* file) {
    ForEachRecord(file, [&](DataStream& r, int32_t kind) {
        if ((kind & ~1) == 14) LoadGameObject(r);
    });
}

// Reads the template's stored record in the same way as a record of a level file. The stream
// starts afresh over the blob on each call, so one template can yield many objects. The result is
// not put in a list here; SpawnFromMetaType does that.
LevelObject* GameObjectManager::CreateFromMetaType(int32_t index) {
    const MetaType* m = GetMetaType(index);
    if (!m || !m->blob) return nullptr;
    BufferStream buffer(0, m->blobSize, m->blob);
    DataStream stream(&buffer, 0);
    return LoadGameObject(stream);
}

LevelObject* GameObjectManager::SpawnFromMetaType(int32_t index) {
    const MetaType* m = GetMetaType(index);
    // Kinds 14 and 15, the ones LoadSpawnObjects handles, are refused before anything is created.
    if (!m || m->kind == 14 || m->kind == 15) return nullptr;
    LevelObject* o = CreateFromMetaType(index);
    if (!o) return nullptr;
    // The list index counts here without regard to the flags, unlike in LoadLevelObjects, where an
    // object with neither flag goes to list 2.
    AddToList(o, o->listIndex < kListCount ? o->listIndex : 2);
    // A name read from the template's record would be the same on every object made from it, so a
    // spawned one goes without.
    o->name.clear();
    return o;
}
