// A zone's spawn attempt: its visible locations turned into spawn positions and tested, up to
// ten candidates sorted by their height above the player, and the object chosen (a police
// model of the wanted level, or one of the metatypes the zone spawns) taken from the pools and
// placed, moving traffic with its lane, cruise speed and driver. Game thread.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

// Dot product of two unit vectors: -0.9756 is an angle of about 167 degrees, so canSpawn passes
// only directions within about 13 degrees of exactly opposite.
constexpr float kPreventInFrontDot = -0.9756293f;
// About 45.6 degrees. The test takes the absolute value, so the same cone also applies behind the
// player.
constexpr float kAheadDot = 0.7f;
constexpr float kFastKmh = 75.0f;

const MetaType* Meta(int32_t index) { return GameObjectManager::GetInstance()->GetMetaType(index); }

// Only the first entry decides: {0, 3} is police, while {-1, 2} is not, although it lists level 2.
// An empty list is not police either.
bool IsPolice(const MetaType* meta) { return meta && !meta->blips.empty() && meta->blips[0] >= 0; }

bool IsPlayerVehiclePoint(const LevelObject* object) {
    if (!object || !IsOfType(object->GetTypeRecord(), &SpawnPoint::kTypeRecord)) return false;
    const int32_t m = object->metaTypeIndex;
    return m == SpawnMgr::kPlayerCarMetaType || m == SpawnMgr::kPlayerBoatMetaType ||
           m == SpawnMgr::kPlayerAircraftMetaType;
}

// A zero vector comes back as it is, not divided by its zero length; its dot product with any
// finite direction is then 0.
vector3d Normalised(vector3d v) {
    if (v.getLengthSQ() > 0.0f) v.normalize();
    return v;
}

// The vehicle the player drives, or null on foot.
Vehicle* PlayerVehicle(LevelObject* player) {
    Character* character = AsCharacter(player);
    return character && character->isSeated() ? character->getCurrentVehicle() : nullptr;
}

} // namespace

// An explicitly set player wins over the global one. The result can be null, which TrySpawn and
// canSpawn check.
LevelObject* SpawnMgr::GetPlayer() const { return player ? player : GetPlayerObject(); }

// Squared distances, to compare without a square root: 1000 units when the player drives fast,
// else 400 for civilians, 0 for cops and 500 for the rest. The fast case is tested first, so it
// applies to cops too.
float SpawnMgr::SpacingSquared(int32_t kind) const {
    const Vehicle* driven = PlayerVehicle(GetPlayer());
    if (driven && driven->GetSpeed() >= kFastKmh) return 1000000.0f;
    if (kind == kSpawnCivilian) return 160000.0f;
    if (kind == kSpawnCops) return 0.0f;
    return 250000.0f;
}

namespace {

bool CountsForSpacing(const LevelObject* o) {
    const MetaType* meta = o->metaType;
    return meta && (meta->pooled || meta->HasKind(1)) && (o->flags & LevelObject::kFlagActive);
}

} // namespace

// Copies the flat positions of the objects that count, so that each location tested does not walk
// the object list again. It holds raw pointers and positions of this moment, so it may be used
// only while nothing is spawned, moved or deleted; TrySpawn drops it after its search.
void SpawnMgr::TakeSpacingSnapshot() {
    spaced_.clear();
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next)
        if (CountsForSpacing(o)) {
            const vector3d q = o->GetPosition();
            spaced_.push_back(SpacedObject{q.X, q.Y, o});
        }
    spacedValid_ = true;
}

// Returns the first object within the limit, not the nearest. It reads the snapshot while that is
// valid and the live list otherwise; both loops must keep the same filter and distance test or the
// answer would depend on the caller.
LevelObject* SpawnMgr::FindSpawnedObjectNear(const vector3d& p, int32_t kind, LevelObject* excluded) {
    const float limit = SpacingSquared(kind);
    // The driver of an excluded vehicle sits inside it and would otherwise be reported as too near
    // to its own car.
    LevelObject* excludedDriver = nullptr;
    if (excluded && excluded->metaType && excluded->metaType->pooled)
        if (Vehicle* vehicle = AsVehicle(excluded))
            if (vehicle->GetSeatCount() >= 1) excludedDriver = vehicle->getOccupant(0);
    if (spacedValid_) {
        for (const SpacedObject& s : spaced_) {
            if (s.object == excluded || s.object == excludedDriver) continue;
            const float dx = s.x - p.X, dy = s.y - p.Y;
            // Strictly less, so a limit of 0 never matches and cops get no spacing while the
            // player is not driving fast. For civilians, dx 300 and dy 250 give 152500, below
            // 160000: too near.
            if (dx * dx + dy * dy < limit) return s.object;
        }
        return nullptr;
    }
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next) {
        if (!CountsForSpacing(o) || o == excluded || o == excludedDriver) continue;
        const vector3d q = o->GetPosition();
        const float dx = q.X - p.X, dy = q.Y - p.Y;
        if (dx * dx + dy * dy < limit) return o;
    }
    return nullptr;
}

bool SpawnMgr::IsSpawnedObjectNear(const vector3d& p, int32_t kind, LevelObject* excluded) {
    return FindSpawnedObjectNear(p, kind, excluded) != nullptr;
}

// Tests the resolved position p, not the location's own position. Height, ring and spacing apply
// to every kind; only vehicle zones of type 0 or 1 go on to the lane and player tests.
bool SpawnZone::canSpawn(const SpawnLocation& location, const vector3d& p, int32_t lane, int32_t laneCount) {
    kzf::ProfileScope scope("canSpawn");
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    if (IsPlayerVehiclePoint(location.object)) return false;
    const SpawnCenter* c = center ? center : SpawnMgr::GetCenterForKind(kind);
    // |truncate(d)| < 3000 holds exactly when |d| < 3000.
    if (!(std::fabs(c->innerPoint.Z - p.Z) < 3000.0f)) return false;
    if (!mgr->InRingByRadius(*c, p.X, p.Y)) return false;
    if (mgr->IsSpawnedObjectNear(p, kind, nullptr)) return false;
    if (kind != kSpawnVehicle || (type != 0 && type != 1)) return true;

    // Road traffic: along its lane, and not towards the player from ahead.
    const float speed = Vehicle::ComputeDrivingSpeed(lane, laneCount, 120);
    const vector3d along = SpawnForward(location.rotation);
    const vector3d l = Normalised(along);
    // Applies only while a reference object with a scene node is set. The location's forward
    // vector must then run almost opposite to the reference's negative Y axis; one at right angles
    // gives 0 and is refused.
    if (LevelObject* reference = mgr->preventSpawnInFrontOf; reference && reference->sceneNode) {
        const vector3d f = Normalised(reference->GetNegYAxis());
        if (!(l.dotProduct(f) <= kPreventInFrontDot)) return false;
    }
    LevelObject* player = mgr->GetPlayer();
    if (!player) return false;
    Vehicle* driven = PlayerVehicle(player);
    LevelObject* r = driven ? static_cast<LevelObject*>(driven) : player;
    const vector3d v = Normalised(r->GetNegYAxis());
    // Relative velocity times relative position: negative means the gap shrinks for something
    // moving along l, positive that it grows. With p 100 units ahead, l and v both pointing there,
    // a lane speed of 60 and a player speed of 40 give 20 * 100 = 2000, refused; a player speed of
    // 80 gives -4000, accepted.
    const float closing = (l * speed - v * r->GetSpeed()).dotProduct(p - r->GetPosition());
    if (driven) return closing <= 0.0f;
    vector3d d = p - player->GetPosition();
    // On foot the angles are measured flat, so a height difference does not move a location out of
    // the cone.
    d.Z = 0;
    d = Normalised(d);
    vector3d f = player->GetNegYAxis();
    f.Z = 0;
    f = Normalised(f);
    if (std::fabs(d.dotProduct(f)) >= kAheadDot) return closing <= 0.0f;
    const vector3d side = Normalised(vector3d(along.X, -along.Y, 0));
    return d.dotProduct(side) > 0.0f;
}

// True means that a candidate was found, not that an object appeared: the pools may have had
// nothing to give, and SpawnAtCandidate's result is not used.
bool SpawnZone::TrySpawn(int32_t spawnKind, bool police) {
    if (spawnKind != kind) return false;
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    LevelObject* player = mgr->GetPlayer();
    if (!player) return false;
    const vector3d at = player->GetPosition();
    std::vector<SpawnCandidate>& list = mgr->candidates;
    list.clear();
    {
        kzf::ProfileScope scope("find 10");
        // Taken once for the whole search, which is valid because the loop only tests positions
        // and places nothing.
        mgr->TakeSpacingSnapshot();
        for (const SpawnLocation* l : visibleLocations) {
            int32_t lane = 1, laneCount = 1;
            const vector3d p = GetSpawnPosition(*l, lane, laneCount);
            if (!canSpawn(*l, p, lane, laneCount)) continue;
            SpawnCandidate c;
            c.kind = l->kind;
            c.position = l->position;
            std::copy(l->rotation, l->rotation + 4, c.rotation);
            c.object = l->object;
            c.triangle = l->triangle;
            c.weight = l->weight;
            c.spawnPosition = p;
            c.offset = p - at;
            c.lane = lane;
            c.laneCount = laneCount;
            list.push_back(c);
            // The search stops at the limit, so the list holds the first locations that passed, in
            // visible order, and not the best of all of them.
            if (list.size() >= size_t(SpawnMgr::kCandidateLimit)) break;
        }
        // Must be cleared before anything is placed: the new object is not in the snapshot, and
        // later spacing tests have to walk the live list.
        mgr->spacedValid_ = false;
    }
    {
        kzf::ProfileScope scope("sort");
        std::sort(list.begin(), list.end(),
                  [](const SpawnCandidate& a, const SpawnCandidate& b) { return a.offset.Z < b.offset.Z; });
    }
    if (list.empty()) return false;
    // The lowest candidate, by signed height: of offsets 50, -20 and 0 it is -20. It is copied
    // because the list is shared by all attempts and cleared by the next one. The other candidates
    // are not tried if this one yields no object.
    const SpawnCandidate first = list.front();
    mgr->SpawnAtCandidate(this, first, first.spawnPosition, first.lane, first.laneCount, police);
    return true;
}

bool SpawnMgr::SpawnAtCandidate(SpawnZone* zone, const SpawnCandidate& c, const vector3d& p, int32_t lane,
                                int32_t laneCount, bool police) {
    LevelObject* object = nullptr;
    if (police) {
        const WantedLevelManager* wanted = WantedLevelManager::Peek();
        object = PickPoliceObject(zone, c, wanted ? wanted->GetLevel() : 0);
    } else {
        // This metatype is only the key of the pool whose list names the models to spawn. A
        // location made by a spawn point uses the point's list, any other the zone's.
        const bool fromPoint = c.object && IsOfType(c.object->GetTypeRecord(), &SpawnPoint::kTypeRecord);
        const int32_t m = fromPoint ? c.object->metaTypeIndex : zone->metaTypeIndex;
        if (IsPoolIndex(m)) {
            std::vector<int32_t>& list = pools[m].metatypes;
            // Shuffles the pool's own list in place; the order carries no meaning, since the range
            // notifications treat every entry alike.
            SpawnShuffle(list);
            for (int32_t e : list) {
                // Indices outside the table name no pool.
                if (e == -1 || !IsPoolIndex(e) || IsPolice(Meta(e))) continue;
                // Null is normal here: a pooled model whose background spawn has not finished
                // gives nothing, and the next entry is tried.
                if ((object = getSpawnObject(e))) break;
            }
        }
    }
    if (object) PlaceSpawnedObject(zone, object, c, p, lane, laneCount, nullptr);
    return true;
}

// Starts at the wanted level, capped at the highest list, and goes down a level only when no model
// there gave an object: level 3 tries 3, 2, 1, then 0. Zones of other kinds have no list and get
// null.
LevelObject* SpawnMgr::PickPoliceObject(SpawnZone* zone, const SpawnCandidate& c, int32_t level) {
    if (level < 0) return nullptr;
    const PhysicMgr& nav = PhysicMgr::GetInstance();
    const bool water = c.triangle != kNoTriangle &&
                       (nav.IsTriangleInLayer(c.triangle, kNavWater) || nav.IsTriangleInLayer(c.triangle, kNavDeathWater));
    std::vector<int32_t> usable;
    for (int32_t l = std::min(level, kWantedLevels - 1); l >= 0; --l) {
        const std::vector<int32_t>* list = zone->kind == kSpawnCivilian || zone->kind == kSpawnCops ? &policeByWantedLevel[l]
                                           : zone->kind == kSpawnVehicle                          ? &pooledByWantedLevel[l]
                                                                                                  : nullptr;
        if (!list) continue;
        usable.clear();
        for (int32_t m : *list) {
            const MetaType* meta = Meta(m);
            if (!meta || !IsPoolIndex(m) || meta->kind == 7 || meta->kind == 8) continue;
            // Kind 6 is taken on water and nowhere else, and on water nothing but kind 6 is taken.
            // A location without a triangle counts as land.
            if ((meta->kind == 6) != water) continue;
            // A filtered copy is shuffled, so the shared level lists keep their order.
            usable.push_back(m);
        }
        SpawnShuffle(usable);
        for (int32_t m : usable)
            if (LevelObject* object = getSpawnObject(m)) return object;
    }
    return nullptr;
}

void SpawnMgr::PlaceSpawnedObject(SpawnZone* zone, LevelObject* object, const SpawnCandidate& c, const vector3d& p,
                                  int32_t lane, int32_t laneCount, LevelObject* driver) {
    kzf::Profiler* const profiler = kzf::getProfiler();
    Vehicle* vehicle = AsVehicle(object);
    {
        kzf::ProfileScope scope(profiler, "PostLoad");
        // Set before onspawn, so that the kind is already in place when that runs.
        if (vehicle) vehicle->m_spawnKind = zone->kind;
        object->SetPosition(p);
        quarra::quaternion rotation(c.rotation[0], c.rotation[1], c.rotation[2], c.rotation[3]);
        // Parked vehicles stand as the point stands; everything else faces the other way.
        if (zone->kind != kSpawnParkedVehicle) {
            // Negating X, Y and Z but not W inverts a unit quaternion: 90 degrees about Z, (0, 0,
            // 0.707, 0.707), becomes -90 degrees.
            rotation.X = -rotation.X;
            rotation.Y = -rotation.Y;
            rotation.Z = -rotation.Z;
        }
        object->onspawn();
        // Rotation and position are set after onspawn, so whatever it did to them is overwritten.
        object->SetRotation(rotation);
        object->SetPosition(p);
    }
    {
        kzf::ProfileScope scope(profiler, "InitPhysic");
        if (PhysicAttributes* physics = object->physicAttributes) {
            const quarra::box3d box = object->GetBoundingBox();
            // The second argument is the box's height; an empty box has no meaningful edges and
            // counts as 0.
            physics->SetPosition(object->GetPosition(), box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z);
            if (PhysicPart* part = physics->GetCurrentPart()) {
                part->lane = uint16_t(lane);
                part->laneCount = uint16_t(laneCount);
            }
        }
    }
    object->SetPosition(p);
    if (vehicle) {
        kzf::ProfileScope scope(profiler, "vehicle specific init");
        if (zone->kind == kSpawnParkedVehicle) ++parkedPlaced;
        if (vehicle->m_shadowNode) {
            kzf::ProfileScope shadow(profiler, "shadow pos");
            vehicle->m_shadowNode->setRotation(quarra::quaternion(c.rotation[0], c.rotation[1], c.rotation[2], c.rotation[3]));
            vehicle->m_shadowNode->setPosition(p);
        }
        if (zone->kind == kSpawnVehicle) {
            {
                kzf::ProfileScope speed(profiler, "setSpeed");
                vehicle->InitCruiseSpeed();
            }
            {
                kzf::ProfileScope update(profiler, "update abs pos");
                // Brings the node's absolute transformation up to the new position before a driver
                // is put inside.
                if (vehicle->sceneNode) vehicle->sceneNode->updateAbsoluteTransformation(1);
            }
            // A vehicle without seats (its doors-and-seats table missing) takes no driver: the
            // character would hold a vehicle that holds no record of it, and outlive it.
            if (vehicle->GetSeatCount() < 1) {
                object->name.clear();
                return;
            }
            // A driver passed in by the caller is kept; only without one is a model picked from
            // the vehicle's list.
            if (!driver) {
                kzf::ProfileScope inside(profiler, "npc inside");
                // Shuffled in storage kept per thread (the background spawns place cars too), so
                // that a car spawned from a warm pool allocates nothing.
                static thread_local std::vector<int32_t> drivers;
                drivers.assign(vehicle->m_driverMetaTypes.begin(), vehicle->m_driverMetaTypes.end());
                SpawnShuffle(drivers);
                for (int32_t m : drivers) {
                    if (!IsPoolIndex(m)) continue;
                    if ((driver = getSpawnObject(m))) break;
                }
            }
            // The driver can still be null here, when the list is empty or none of its models gave
            // an object; the call is made all the same.
            GameObjectManager::GetInstance()->spawnNPCInVehicle(vehicle, -1, driver);
        }
    }
    object->name.clear();
}
