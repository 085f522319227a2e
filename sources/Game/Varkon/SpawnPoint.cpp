/*
 * Keeps the register of spawn points and zones, the centres that decide which zones are near, and
 * the places inside a zone where something may appear. Records read from a stream become objects
 * that enter the manager's lists on construction and configure the pool of their metatype. Once a
 * level's objects are loaded, PrepareZones derives the radii and lets the zones collect their
 * locations. In a frame UpdateSpawnCenters comes first, UpdateSpawnZones then picks the zones in
 * range, and updateVisiblePoints narrows a zone's locations to the ring. Configurations and
 * centres live in two tables indexed by kind and are shared by pointer.
 */
#include "Game/Varkon/SpawnPoint.h"

#include "Core/Application.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicMgr.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/IDevice.h"
#include "quarra/core/Randomizer.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;

// The parent links form the chain that type tests follow: a zone is also a spawn point, and a
// spawn point a level object.
const RttiRecord SpawnPoint::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "SpawnPoint"};
const RttiRecord SpawnZone::kTypeRecord = {kRttiMagic, &SpawnPoint::kTypeRecord, "SpawnZone"};

namespace {

const ObjectTypeAutoReg g_registerSpawnPoint(SpawnPoint::kTypeId, "SpawnPoint", SpawnPoint::Create,
                                             SpawnPoint::CreateFromStream);
const ObjectTypeAutoReg g_registerSpawnZone(SpawnZone::kTypeId, "SpawnZone", SpawnZone::Create,
                                            SpawnZone::CreateFromStream);

// The defaults, in kind order; the squares are stored as integers.
constexpr SpawnTypeConfig kDefaultConfigs[kSpawnKindCount] = {
    {{255, 0, 0, 255}, false, 2890000, 1000, 9000000, 1700, 0, 0, 0, 0},
    {{0, 0, 255, 255}, true, 12250000, 2000, 36000000, 4000, 0, 0, 0, 0},
    {{0, 255, 0, 255}, true, 5290000, 1500, 12960000, 2000, 0, 0, 0, 0},
    {{255, 0, 255, 255}, false, 6250000, 1500, 10240000, 3000, 0, 0, 0, 0},
    {{255, 255, 0, 255}, true, 6250000, 1500, 10240000, 3000, 0, 0, 0, 0},
    {{0, 0, 0, 0}, false, 0, 0, 0, 0, 0, 0, 0, 0},
};
const char* const kCenterNames[kSpawnKindCount] = {"Civilian", "Vehicle", "ParkedVehicle",
                                                   "GameObject", "RoadBlock", "Cops"};

// The live settings, started from kDefaultConfigs. Centres, points and pools keep pointers into
// these two arrays, so entries are overwritten in place and must not move.
SpawnTypeConfig g_spawnConfigs[kSpawnKindCount];
SpawnCenter g_spawnCenters[kSpawnKindCount];

// Also returns the radii to 0, and IsVisible asks for a distance strictly below the outer radius,
// so no zone is in range until PrepareZones has run again.
void SetCentersToDefaults() {
    for (int32_t k = 0; k < kSpawnKindCount; ++k) {
        g_spawnConfigs[k] = kDefaultConfigs[k];
        g_spawnCenters[k] = SpawnCenter{kCenterNames[k], k, &g_spawnConfigs[k], 0, 0, 0, 0, {}, {}, false, 0, 0};
    }
}

// The centres exist from static initialisation on, whatever order the files start in.
const bool g_spawnCentersReady = (SetCentersToDefaults(), true);

// Maps a kind outside the table to entry 0, so a strange value in a record cannot index past the
// arrays: -1 gives 0.
int32_t KindIndex(int32_t kind) { return kind >= 1 && kind < kSpawnKindCount ? kind : 0; }

// Where RAND_MAX is 2^31 - 1, the largest values round up to 2^31 as floats, so the product can be
// exactly 1.0.
constexpr float kRandScale = 1.0f / 2147483648.0f;   // rand() x 2^-31

// Leaves Z out: the rings are tested in plan, whatever the height of the point.
float HorizontalDistance2(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

} // namespace

// --- SpawnMgr ---------------------------------------------------------------------------------

SpawnMgr* SpawnMgr::GetInstance() {
    // Never destroyed: the lists hold the level's spawn points and zones, which only a level's
    // end deletes; a manager destroyed at exit would drop the last level's objects unfreed.
    static SpawnMgr* const instance = new SpawnMgr();
    return instance;
}

// Hands out the live entry, so a change reaches everything that shares the kind. Values derived
// from it, such as the radii, follow at the next PrepareZones.
SpawnTypeConfig* SpawnMgr::GetSpawnTypeConfig(int32_t kind) {
    (void)g_spawnCentersReady;
    return &g_spawnConfigs[KindIndex(kind)];
}

SpawnCenter* SpawnMgr::GetCenterForKind(int32_t kind) { return &g_spawnCenters[KindIndex(kind)]; }

void SpawnMgr::ResetCentersToDefaults() { SetCentersToDefaults(); }

// Stored in milliseconds, truncated: 2.5 gives 2500. While it is at least 1, InRingByRadius
// ignores the inner circle, so places close to the camera qualify as well. UpdateSpawnCenters
// counts it down.
void SpawnMgr::SetSpawnTimer(float seconds) { nearSpawnTimer = int32_t(seconds * 1000.0f); }

// Compares addresses and never looks into the object, so it can be called from a destructor, and
// again for an object already gone. The lambda is generic because the lists hold two different
// pointer types.
void SpawnMgr::RemoveSpawnObject(SpawnPoint* object) {
    auto drop = [object](auto& list) {
        auto it = std::find(list.begin(), list.end(), object);
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    };
    // A zone is never in the point lists, since its constructor bypasses that registration, so the
    // search can end here.
    if (drop(zones)) {
        // A zone that goes is reached by no later notification.
        drop(visibleZones);
        drop(previousVisibleZones);
        return;
    }
    drop(points);
    drop(playerCarPoints);
    drop(playerBoatPoints);
    drop(playerAircraftPoints);
}

// Appends; what out already holds stays.
void SpawnMgr::GetAllSpawnZones(std::vector<SpawnZone*>& out) const { out.insert(out.end(), zones.begin(), zones.end()); }

// Zones take their name from the record, which also names their metatype, so several can share
// one; the one registered first is returned. Null finds nothing.
SpawnZone* SpawnMgr::FindZoneByName(const char* name) const {
    if (!name) return nullptr;
    for (SpawnZone* z : zones)
        if (z->name == name) return z;
    return nullptr;
}

// Call it once the level's points and zones are loaded: zones gather their locations from the
// points registered by now, and a point added later is missing from them until the next call.
// Calling it again is allowed, as the lists are rebuilt and the radii are not rooted twice.
void SpawnMgr::PrepareZones() {
    // The radii, derived afresh from what is configured each time.
    for (int32_t k = 0; k <= kSpawnRoadBlock; ++k) {
        SpawnCenter& c = g_spawnCenters[k];
        // Civilians, vehicles and parked vehicles read their squares from the configuration; the
        // other kinds in this loop read them from the centre itself.
        if (k <= kSpawnParkedVehicle) {
            c.innerRadiusSquaredF = float(c.config->innerRadiusSquared);
            c.outerRadiusSquaredF = float(c.config->outerRadiusSquared);
        } else {
            // These centres hold their squares in their radius fields until prepared; radii a
            // preparation wrote and nobody changed since stand for the squares it kept.
            const bool innerKept = c.radiiPrepared && c.innerRadius == c.preparedInnerRadius;
            const bool outerKept = c.radiiPrepared && c.outerRadius == c.preparedOuterRadius;
            // A radius field set to 9000000 is taken as a square and becomes 3000. On the next
            // call 3000 equals the prepared value, so the kept square is used again; without that
            // test 3000 would pass for a square and the radius would shrink to about 55.
            c.innerRadiusSquaredF = innerKept ? c.innerRadiusSquaredF : c.innerRadius;
            c.outerRadiusSquaredF = outerKept ? c.outerRadiusSquaredF : c.outerRadius;
        }
        // Negative squares are raised to 0 first, since the root of a negative number is NaN.
        c.innerRadius = std::sqrt(std::max(c.innerRadiusSquaredF, 0.0f));
        c.outerRadius = std::sqrt(std::max(c.outerRadiusSquaredF, 0.0f));
        c.radiiPrepared = true;
        c.preparedInnerRadius = c.innerRadius;
        c.preparedOuterRadius = c.outerRadius;
    }
    SpawnCenter& cops = g_spawnCenters[kSpawnCops];
    const SpawnCenter& civilian = g_spawnCenters[kSpawnCivilian];
    // The loop above stops before the police centre, which takes the civilian ring and so has to
    // be filled after it, whatever its own configuration says.
    cops.innerRadius = civilian.innerRadius;
    cops.outerRadius = civilian.outerRadius;
    cops.innerRadiusSquaredF = civilian.innerRadiusSquaredF;
    cops.outerRadiusSquaredF = civilian.outerRadiusSquaredF;
    for (SpawnTypeConfig& config : g_spawnConfigs) {
        config.innerRadiusSquaredF = float(config.innerRadiusSquared);
        config.outerRadiusSquaredF = float(config.outerRadiusSquared);
        // The root is taken in double, which holds any 32-bit integer exactly, and then truncated:
        // 2890000 gives 1700.
        config.innerRadiusRoot = int32_t(std::sqrt(double(std::max(config.innerRadiusSquared, 0))));
        config.outerRadiusRoot = int32_t(std::sqrt(double(std::max(config.outerRadiusSquared, 0))));
    }

    for (SpawnZone* zone : zones) zone->BuildLocations();

    playerCarPoints.clear();
    playerBoatPoints.clear();
    playerAircraftPoints.clear();
    // Sorts the points of the player's three vehicle metatypes into the lists that the
    // nearest-point searches read; a point of another metatype enters none.
    for (SpawnPoint* point : points) {
        if (point->metaTypeIndex == kPlayerCarMetaType) playerCarPoints.push_back(point);
        else if (point->metaTypeIndex == kPlayerBoatMetaType) playerBoatPoints.push_back(point);
        else if (point->metaTypeIndex == kPlayerAircraftMetaType) playerAircraftPoints.push_back(point);
    }
}

void SpawnMgr::Reset() {
    // The running background spawn, the queue, the collection list and the pooled objects go
    // first: requests name this level's zones.
    ResetPools();
    for (SpawnPool& pool : pools) {
        // A null configuration marks the pool as free, so the first point or zone of the next
        // level that names its metatype sets it up; 43 is the same starting kind that LoadCommon
        // uses.
        pool.configured = nullptr;
        pool.metatypes.clear();
        pool.kind = 43;
        pool.parkedName = false;
    }
    // Nothing of this level is reached through the lists while they empty.
    visibleZones.clear();
    previousVisibleZones.clear();
    playerCarPoints.clear();
    playerBoatPoints.clear();
    playerAircraftPoints.clear();
    std::vector<SpawnZone*> goneZones;
    // The zone destructor erases the zone from zones, which would invalidate a loop over that
    // list. After the swap the loop runs over a local list that no destructor touches.
    goneZones.swap(zones);
    for (SpawnZone* zone : goneZones) delete zone;
    // Each point's Unload takes it out of points.
    while (!points.empty()) {
        SpawnPoint* point = points.back();
        point->Unload();
        // Compares the address without using the object, which Unload may have deleted. Removing
        // an entry that is still there guarantees that the loop ends.
        if (!points.empty() && points.back() == point) points.pop_back();
    }
    zones.clear();
    preventSpawnInFrontOf = nullptr;
    DeleteDebugPage();
    // The next level starts from nothing of this one: no request, reservation or timer left.
    pendingFrontSpawn = -1;
    reservedCivilians = reservedVehicles = reservedParked = 0;
    vehicleSpawnTimer = 0;
    nearSpawnTimer = 0;
    populating = false;
    lastCounts = SpawnCounts();
    countsPublished_ = false;
    reportTimer_ = 0;
    reportedCounts_ = SpawnCounts();
    returnedToPools = unloadedObjects = parkedPlaced = 0;
}

void SpawnMgr::UpdateSpawnCenters(int32_t dt) {
    quarra::IDevice* device = Application::GetDevice();
    quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
    // A missing device or scene manager becomes a null camera, which the overload below accepts.
    UpdateSpawnCenters(dt, scene ? scene->getActiveCamera() : nullptr, GetPlayerObject());
}

// Puts the inner and outer point of every kind ahead of the camera along its view, at the
// distances of the kind's configuration. The zone and ring tests of the frame measure from these
// points.
void SpawnMgr::UpdateSpawnCenters(int32_t dt, quarra::ICameraSceneNode* camera, LevelObject* player) {
    kzf::ProfileScope scope("SpawnMgr::UpdateSpawnCenters");
    // Ahead of the early return, so the time of near spawning runs out even without a camera or
    // player. It may end below 0; readers treat anything under 1 as over.
    if (nearSpawnTimer >= 1) nearSpawnTimer -= dt;
    // During loading there is no camera, or no player yet: the centres stay where they were.
    if (!camera || !player) return;
    // The reference keeps the camera alive until the function returns.
    quarra::RefPtr<quarra::ICameraSceneNode> held(camera);
    const vector3d pos = camera->getAbsolutePosition();
    vector3d dir = camera->getTarget() - pos;
    const float length = dir.getLength();
    // A camera whose target is its own position gives a zero direction; it stays zero instead of
    // being divided by 0, and the points fall on the camera.
    if (length != 0.0f) dir = dir * (1.0f / length);

    const Character* character = AsCharacter(player);
    const Vehicle* vehicle = character && character->isSeated() ? character->getCurrentVehicle() : nullptr;
    vector3d offset;
    if (vehicle) {
        const float speed = vehicle->GetSpeed();
        // Pushes the points further ahead at speed: 0 at 75, 750 at 100, and the full 1500 from
        // 125 on. It applies to kinds whose configuration asks for the driving offset.
        if (speed >= 75.0f) offset = dir * (std::clamp((speed - 75.0f) / 50.0f, 0.0f, 1.0f) * 1500.0f);
    }
    // The points lie at the height of the player or the vehicle, not of the camera. The ring tests
    // ignore Z, but updateVisiblePoints includes it when it measures how far the inner point has
    // moved.
    const float height = vehicle ? vehicle->GetPosition().Z : player->GetPosition().Z;

    for (SpawnCenter& c : g_spawnCenters) {
        c.innerPoint = pos + dir * float(c.config->innerDistanceToCamera);
        c.outerPoint = pos + dir * float(c.config->outerDistanceToCamera);
        if (c.config->useDrivingOffset) {
            c.innerPoint += offset;
            c.outerPoint += offset;
        }
        c.innerPoint.Z = height;
        c.outerPoint.Z = height;
    }
}

// Tests the zones afresh and appends to out; it neither reads nor changes visibleZones, so it can
// be used outside the frame's update.
void SpawnMgr::GetVisibleSpawnZones(std::vector<SpawnZone*>& out) const {
    kzf::ProfileScope scope("SpawnMgr::GetVisibleSpawnZones");
    for (SpawnZone* zone : zones)
        if (zone->active && zone->IsVisible()) out.push_back(zone);
}

void SpawnMgr::UpdateSpawnZones() {
    // The profiler read once for the update's five scopes.
    kzf::Profiler* const profiler = kzf::getProfiler();
    kzf::ProfileScope scope(profiler, "SpawnMgr::UpdateSpawnZones");
    visibleZones.clear();
    {
        kzf::ProfileScope visible(profiler, "SpawnMgr::GetVisibleSpawnZones");
        for (SpawnZone* zone : zones)
            if (zone->active && zone->IsVisible()) visibleZones.push_back(zone);
    }
    // Most frames find the zones of the last one, in the same order: nobody to tell.
    if (visibleZones != previousVisibleZones) {
        // Membership of the two lists through marks on the zones rather than searches: the
        // previous list's marks are the zones' inRange flags, this update's a fresh stamp.
        const uint32_t stamp = ++rangeStamp_;
        for (SpawnZone* zone : visibleZones) zone->rangeStamp_ = stamp;
        {
            kzf::ProfileScope in(profiler, "notifyInRange");
            // inRange_ still describes the previous update here, and it is rewritten after both
            // notification passes, so a zone hears of a change once and not while it stays in
            // range.
            for (SpawnZone* zone : visibleZones)
                if (!zone->inRange_) zone->notifyInRange();
        }
        {
            kzf::ProfileScope out(profiler, "notifyOutOfRange");
            for (SpawnZone* zone : previousVisibleZones)
                if (zone->rangeStamp_ != stamp) zone->notifyOutOfRange();
        }
        // Clear first, then set: a zone in both lists would lose its flag in the other order and
        // be notified again at the next change.
        for (SpawnZone* zone : previousVisibleZones) zone->inRange_ = false;
        for (SpawnZone* zone : visibleZones) zone->inRange_ = true;
        previousVisibleZones = visibleZones;
    } else {
        { kzf::ProfileScope in(profiler, "notifyInRange"); }
        { kzf::ProfileScope out(profiler, "notifyOutOfRange"); }
    }
    // The police pools follow the wanted level as it changes.
    const WantedLevelManager* wanted = WantedLevelManager::Peek();
    const int32_t level = wanted ? wanted->GetLevel() : 0;
    // Stands outside the list comparison above, so a new wanted level is passed on even when the
    // zones in range stay the same. Without a manager the level counts as 0.
    if (level != lastWantedLevel) {
        OnWantedLevelChanged(lastWantedLevel, level);
        lastWantedLevel = level;
    }
}

// The two circles have different centres, so the ring is not concentric. A point exactly on either
// circle is accepted. With an inner radius of 1700, a point 1600 from the inner point is refused,
// unless nearSpawnTimer is still at 1 or more.
bool SpawnMgr::InRingByRadius(const SpawnCenter& center, float x, float y) const {
    const vector3d p(x, y, 0);
    if (std::sqrt(HorizontalDistance2(p, center.outerPoint)) > center.outerRadius) return false;
    return !(std::sqrt(HorizontalDistance2(p, center.innerPoint)) < center.innerRadius && nearSpawnTimer < 1);
}

// These three return references into the centre table, so the value behind them changes with the
// next centre update; copy it to keep it.
const vector3d& SpawnMgr::GetSpawnCenter() const { return g_spawnCenters[kSpawnVehicle].outerPoint; }
const vector3d& SpawnMgr::GetCivilianSpawnCenter() const { return g_spawnCenters[kSpawnCivilian].outerPoint; }
const vector3d& SpawnMgr::GetVehicleSpawnInnerCenter() const { return g_spawnCenters[kSpawnVehicle].innerPoint; }

// --- SpawnPoint -------------------------------------------------------------------------------

SpawnPoint::SpawnPoint(bool deleteOnUnload) : SpawnPoint(deleteOnUnload, false) {
    SpawnMgr::GetInstance()->points.push_back(this);
}

// The unnamed flag does nothing but select this constructor, which leaves the object out of
// points. Zones use it so that they are registered in zones alone.
SpawnPoint::SpawnPoint(bool deleteOnUnload, bool) : LevelObject(deleteOnUnload) {}

LevelObject* SpawnPoint::Create(int32_t deleteOnUnload) { return new SpawnPoint(deleteOnUnload != 0); }

LevelObject* SpawnPoint::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    SpawnPointData record;
    // Read before the object is made: a bad record returns null with nothing registered that would
    // have to be taken back.
    if (!record.Read(stream)) {
        kzf::Println("SpawnPoint \"%s\": the spawn record is cut short or counts past its end; not loaded",
                     record.name.c_str());
        return nullptr;
    }
    auto* point = new SpawnPoint(deleteOnUnload != 0);
    point->Load(record);
    point->PostLoad();
    return point;
}

// The part of loading that points and zones share. The first object of a metatype sets up the pool
// of that metatype; later ones leave it as it is until Reset clears it.
void SpawnPoint::LoadCommon(const LevelObjectData& record, int32_t recordKind, int32_t recordType,
                            const std::vector<int32_t>& metatypes) {
    SetPosition(vector3d(float(record.position[0]), float(record.position[1]), float(record.position[2])));
    SetRotation(QuaternionFromRecord(record.rotation));
    kind = recordKind;
    type = recordType;
    // A kind outside the table gets the centre of entry 0, while the kind field keeps the value of
    // the record.
    center = SpawnMgr::GetCenterForKind(kind);
    config = center->config;
    SetMetaType(manager->FindMetaTypeIndex(record.name));

    const int32_t index = metaTypeIndex;
    // The object keeps its place, kind and centre and stays registered; it merely sets up no pool.
    if (index < 0 || index >= SpawnMgr::kPoolCount) {
        // No pool stands for it: it configures nothing and spawns nothing.
        kzf::Println("%s \"%s\": metatype %d has no spawn pool; nothing configured", GetTypeRecord()->name,
                     record.name.c_str(), int(index));
        return;
    }
    SpawnPool& pool = SpawnMgr::GetInstance()->pools[index];
    if (pool.configured) return;
    const MetaType* meta = manager->GetMetaType(index);
    // The name is taken by its stored length, and a negative length counts as empty.
    const std::string metaName = meta ? std::string(meta->name, size_t(std::max(meta->nameLength, 0))) : "";
    pool.parkedName = metaName.size() > 5 && metaName.find("Parked") != std::string::npos;
    pool.configured = config;
    pool.metatypes = metatypes;
    int32_t poolKind = 43;
    for (int32_t m : metatypes) {
        const MetaType* listed = manager->GetMetaType(m);
        if (!listed) continue;
        // The first listed metatype that exists sets the kind, and others that differ are passed
        // over: kinds 3, 5, 3 give 3. With nothing usable in the list it stays 43.
        if (poolKind == 43 || poolKind == listed->kind) poolKind = listed->kind;
    }
    pool.kind = poolKind;
}

void SpawnPoint::Load(const SpawnPointData& record) {
    LoadCommon(record, record.spawnKind, record.type, record.metatypes);
}

void SpawnPoint::Unload() {
    // Leaves the manager's lists before the base class unloads it, so that they cannot hold a
    // pointer to an object that is gone.
    SpawnMgr::GetInstance()->RemoveSpawnObject(this);
    LevelObject::Unload();
}

void SpawnPoint::SetRotationEuler(const vector3d& degrees) { rotation = QuaternionFromEulerDegrees(degrees); }

vector3d SpawnPoint::GetNegYAxis() const {
    const float r[4] = {rotation.X, rotation.Y, rotation.Z, rotation.W};
    return SpawnForward(r);
}

// An object that has not been loaded yet has no centre; it is then looked up by kind.
float SpawnPoint::GetRadius() const { return (center ? center : SpawnMgr::GetCenterForKind(kind))->outerRadius; }

// --- SpawnZone --------------------------------------------------------------------------------

SpawnZone::SpawnZone(bool deleteOnUnload) : SpawnPoint(deleteOnUnload, true) {
    SpawnMgr::GetInstance()->zones.push_back(this);
}

SpawnZone::~SpawnZone() {
    // Deleted directly at level end; a zone deleted otherwise leaves the lists too.
    SpawnMgr::GetInstance()->RemoveSpawnObject(this);
}

LevelObject* SpawnZone::Create(int32_t deleteOnUnload) { return new SpawnZone(deleteOnUnload != 0); }

LevelObject* SpawnZone::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    SpawnZoneData record;
    if (!record.Read(stream)) {
        kzf::Println("SpawnZone \"%s\": the spawn record is cut short or counts past its end; not loaded",
                     record.name.c_str());
        return nullptr;
    }
    auto* zone = new SpawnZone(deleteOnUnload != 0);
    zone->Load(record);
    zone->PostLoad();
    return zone;
}

void SpawnZone::Load(const SpawnZoneData& record) {
    // FindZoneByName searches by this name.
    name = record.name;
    LoadCommon(record, record.spawnKind, record.type, record.metatypes);
    // Neither corner has to be the smaller one; IsVisible sorts them axis by axis.
    boxMin = vector3d(float(record.secondCorner[0]), float(record.secondCorner[1]), float(record.secondCorner[2]));
    boxMax = vector3d(float(record.firstCorner[0]), float(record.firstCorner[1]), float(record.firstCorner[2]));
    // -1 means no limit, through the unsigned comparison in SpawnMgr::Update.
    dayLimit = record.dayLimit;
    nightLimit = record.nightLimit;
}

// Clamping the outer point to the box gives the nearest point of the box, and the zone is in range
// when that is closer than the outer radius. With a box from 0 to 100 in X and the centre at 130,
// level with the box in Y, the distance is 30. A centre inside the box gives 0. The inner radius
// plays no part.
bool SpawnZone::IsVisible() const {
    const SpawnCenter* c = center ? center : SpawnMgr::GetCenterForKind(kind);
    const float x = std::clamp(c->outerPoint.X, std::min(boxMin.X, boxMax.X), std::max(boxMin.X, boxMax.X));
    const float y = std::clamp(c->outerPoint.Y, std::min(boxMin.Y, boxMax.Y), std::max(boxMin.Y, boxMax.Y));
    const float dx = c->outerPoint.X - x, dy = c->outerPoint.Y - y;
    return dx * dx + dy * dy < c->outerRadius * c->outerRadius;
}

void SpawnZone::BuildLocations() { BuildLocations(PhysicMgr::GetInstance()); }

// Gathers every place the zone could use, without regard to the camera; updateVisiblePoints later
// selects from them. Which source is used depends on the kind: placed points or navigation
// triangles. A kind that matches no branch, such as a road block, ends with an empty list.
void SpawnZone::BuildLocations(PhysicMgr& navigation) {
    locations.clear();
    // These are pointers into locations, so they are dropped together with it. Adding to locations
    // without rebuilding this list could leave them dangling.
    visibleLocations.clear();
    corners_.clear();
    lastCenter = vector3d();
    const SpawnMgr* mgr = SpawnMgr::GetInstance();
    auto pointLocation = [](const SpawnPoint* p, uint32_t triangle, float weight) {
        SpawnLocation l;
        // Kind 0 makes GetSpawnPosition return the stored position, and the object pointer marks
        // the location as a placed point rather than a triangle.
        l.kind = 0;
        l.position = p->position;
        l.rotation[0] = p->rotation.X;
        l.rotation[1] = p->rotation.Y;
        l.rotation[2] = p->rotation.Z;
        l.rotation[3] = p->rotation.W;
        l.object = const_cast<SpawnPoint*>(p);
        l.triangle = triangle;
        l.weight = weight;
        return l;
    };
    auto triangleUnder = [&navigation](const vector3d& at) {
        // Starts as no triangle, so that is the answer if the search sets nothing.
        uint32_t id = kNoTriangle;
        float height = kNoHeightYet;
        navigation.GetTriangleFromPos(id, at, height);
        return id;
    };
    if (kind == kSpawnVehicle && type == 2) {
        // Placed vehicle points count only on the navigation mesh.
        for (const SpawnPoint* p : mgr->points) {
            if (p->type != 2 || !Contains(p->position)) continue;
            const uint32_t id = triangleUnder(p->position);
            // Weighted by the area of the triangle below, so a point on a large triangle weighs
            // more than one on a small one.
            if (id != kNoTriangle) locations.push_back(pointLocation(p, id, NavTriangleArea(navigation, id)));
        }
    } else if (kind == kSpawnParkedVehicle || kind == kSpawnCops) {
        for (const SpawnPoint* p : mgr->points) {
            // Points of the player's car metatype stay out. The rest are matched by type and not
            // by kind.
            if (p->metaTypeIndex == SpawnMgr::kPlayerCarMetaType || p->type != type || !Contains(p->position))
                continue;
            // Equal weights, and a point off the navigation mesh is kept with no triangle, unlike
            // the vehicle points above.
            locations.push_back(pointLocation(p, triangleUnder(p->position), 1.0f));
        }
    } else if (kind == kSpawnCivilian || kind == kSpawnGameObject || kind == kSpawnVehicle) {
        CollectSpawnTriangles(navigation, kind, type, quarra::box3d(boxMin, boxMax), locations);
    }
    // The corners of the triangle locations, beside them, for the ring tests of the rebuilds.
    corners_.resize(locations.size() * 3);
    // Entries 3i to 3i + 2 belong to location i. Locations without usable corners are filled as
    // well, so that the indices stay in step.
    for (size_t i = 0; i < locations.size(); ++i) {
        vector3d c[3];
        if (!locations[i].object && locations[i].triangle != kNoTriangle &&
            navigation.GetCorners(locations[i].triangle, c)) {
            for (int k = 0; k < 3; ++k) corners_[3 * i + size_t(k)] = {c[k].X, c[k].Y};
        } else {
            for (int k = 0; k < 3; ++k) corners_[3 * i + size_t(k)] = {NAN, NAN};
        }
    }
}

// Must run before anything picks from visibleLocations. The list is rebuilt when the inner point
// has moved at least kRebuildDistance since the last rebuild; for smaller moves the old choice
// stands, so it can lag a little behind the centre.
void SpawnZone::updateVisiblePoints() {
    const SpawnCenter* c = center ? center : SpawnMgr::GetCenterForKind(kind);
    const vector3d moved = lastCenter - c->innerPoint;
    if (moved.getLengthSQ() < SpawnMgr::kRebuildDistance * SpawnMgr::kRebuildDistance) return;
    kzf::ProfileScope scope("updateVisiblePoints");
    lastCenter = c->innerPoint;
    visibleLocations.clear();
    const SpawnMgr* mgr = SpawnMgr::GetInstance();
    for (size_t i = 0; i < locations.size(); ++i) {
        SpawnLocation& l = locations[i];
        bool visible = false;
        if (l.object) {
            // The object's present position, not the copy in the location, so a point that was
            // moved is tested where it stands now.
            const vector3d p = l.object->GetPosition();
            visible = mgr->InRing(*c, p.X, p.Y);
        } else if (l.triangle != kNoTriangle) {
            // A corner that names nothing is NaN and fails the test.
            const Corner2* k = &corners_[3 * i];
            // One corner in the ring is enough; the area between the corners is not examined.
            visible = mgr->InRing(*c, k[0].x, k[0].y) || mgr->InRing(*c, k[1].x, k[1].y) ||
                      mgr->InRing(*c, k[2].x, k[2].y);
        }
        if (visible) visibleLocations.push_back(&l);
    }
    // In random order, so that taking the locations from the front does not favour the same
    // places.
    SpawnShuffle(visibleLocations);
}

vector3d SpawnZone::GetSpawnPosition(const SpawnLocation& location, int32_t& lane, int32_t& laneCount) const {
    return GetSpawnPosition(PhysicMgr::GetInstance(), location, lane, laneCount);
}

// Turns a location into a position according to its kind: a random point for a triangle, a point
// on a random lane for a road triangle, the stored position for a placed point. The lane and the
// lane count are 1 except for road triangles.
vector3d SpawnZone::GetSpawnPosition(PhysicMgr& navigation, const SpawnLocation& location, int32_t& lane,
                                     int32_t& laneCount) const {
    lane = 1;
    laneCount = 1;
    switch (location.kind) {
    case 1:
    case 2:
        return RandomPointInTriangle(navigation, location.triangle);
    case 3:
        laneCount = GetLaneCount(navigation, location.triangle);
        // GetLaneCount returns at least 1, so the remainder is defined; with 3 lanes the result
        // runs from 1 to 3.
        lane = 1 + quarra::Randomizer::rand() % laneCount;
        return GetLanePosition(navigation, location, lane);
    default:
        return location.position;
    }
}

int32_t SpawnZone::GetLaneCount(uint32_t triangle) { return GetLaneCount(PhysicMgr::GetInstance(), triangle); }

int32_t SpawnZone::GetLaneCount(const PhysicMgr& navigation, uint32_t triangle) {
    const NavTriangle* t = triangle == kNoTriangle ? nullptr : navigation.GetTriangle(triangle);
    // The lane count sits above the low six bits of the edge byte: 0x80 gives 2. A stored 0 counts
    // as one lane, as does a missing triangle.
    return t ? std::max(1, int32_t(t->edgeByte >> 6)) : 1;
}

vector3d SpawnZone::GetLanePosition(const SpawnLocation& location, int32_t lane) {
    return GetLanePosition(PhysicMgr::GetInstance(), location, lane);
}

// Picks a point on the middle line of a lane, at a random place along it. Lanes are numbered from
// 1. Without a road triangle, its corners or a corner number in the edge byte, the location's own
// position is returned.
vector3d SpawnZone::GetLanePosition(const PhysicMgr& navigation, const SpawnLocation& location, int32_t lane) {
    const NavTriangle* t = location.triangle == kNoTriangle ? nullptr : navigation.GetTriangle(location.triangle);
    vector3d c[3];
    if (!t || !navigation.IsTriangleInLayer(location.triangle, kNavRoad) ||
        !navigation.GetCorners(location.triangle, c))
        return location.position;
    const int32_t lanes = int32_t(t->edgeByte >> 6);
    // The middle of the lane as a fraction of the width: with two lanes 1/4 and 3/4, with three
    // 1/6, 1/2 and 5/6. A stored count of 0 divides by 2, which puts lane 1 at 1/2.
    const float t2 = float(2 * lane - 1) / float(lanes < 1 ? 2 : 2 * lanes);
    const float r = float(std::rand()) * kRandScale;
    // Two corner numbers of two bits each, where 0 means none and 3 wraps to corner 0. The first
    // one wins when both are set.
    const int32_t e = (t->edgeByte >> 2) & 3, f = t->edgeByte & 3;
    if (e != 0) {
        const vector3d& p = c[e % 3];
        const vector3d& q = c[(e + 1) % 3];
        const vector3d& rr = c[(e + 2) % 3];
        // A random point on the side opposite p. Going the fraction t2 from p towards it keeps the
        // lane parallel to that side: e = 1 starts at corner 1 and aims between corners 2 and 0.
        const vector3d s = q + (rr - q) * r;
        return p + (s - p) * t2;
    }
    if (f != 0) {
        const vector3d& a = c[f % 3];
        const vector3d& b = c[(f + 2) % 3];
        const vector3d& cc = c[(f + 1) % 3];
        // Here the lane runs parallel to the side from a to cc, shifted by t2 towards b. Scaling r
        // by 1 - t2 keeps the three corner weights at or above 0, so the point stays inside the
        // triangle.
        return a + (b - a) * t2 + (cc - a) * ((1.0f - t2) * r);
    }
    return location.position;
}

// --- geometry ---------------------------------------------------------------------------------

vector3d RandomPointInTriangle(uint32_t triangle) { return RandomPointInTriangle(PhysicMgr::GetInstance(), triangle); }

vector3d RandomPointInTriangle(const PhysicMgr& navigation, uint32_t triangle) {
    vector3d c[3];
    // Without a triangle or its corners the result is the origin, so callers have to pass a valid
    // one to get a usable place.
    if (triangle == kNoTriangle || !navigation.GetCorners(triangle, c)) return vector3d();
    const float u = float(std::rand()) * kRandScale;
    // Scaled by what u leaves, so the weights add up to 1 and the point lies in the triangle: two
    // draws of 0.5 give weights 0.5, 0.25 and 0.25.
    const float v = (1.0f - u) * float(std::rand()) * kRandScale;
    const float w = 1.0f - u - v;
    return c[0] * u + c[1] * v + c[2] * w;
}

// The negative Y axis turned by a unit quaternion in x, y, z, w order. No turn gives (0, -1, 0); a
// quarter turn about Z, with z and w both about 0.707, gives (1, 0, 0).
vector3d SpawnForward(const float q[4]) {
    // All zeros give (0, -1, 0) too.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return vector3d(2 * (w * z - x * y), 2 * (x * x + z * z) - 1, -2 * (w * x + y * z));
}
