#pragma once
// The population code's places and centres: SpawnMgr, the process-wide spawn manager; the six
// spawn kinds with their configurations and centres that follow the camera; the spawn points
// and spawn zones the level data places in the city, and the spawn locations a zone spawns at.
//
// A centre is a pair of circles ahead of the camera: a location may be used when it lies
// inside the outer circle and outside the inner one (the ring). A zone is in range when its
// box comes within the outer circle; it keeps the subset of its locations that lie in the ring,
// rebuilt each time its centre has moved 1000 units. Everything runs on the game thread.
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/LevelTriangleQueries.h"

#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quarra {
class ICameraSceneNode;
}
class PhysicMgr;
class SpawnPoint;
class SpawnZone;

// The spawn kinds: of a zone, of its centre and of its configuration.
enum SpawnKind : int32_t {
    kSpawnCivilian = 0,
    kSpawnVehicle = 1,      // moving traffic
    kSpawnParkedVehicle = 2,
    kSpawnGameObject = 3,
    kSpawnRoadBlock = 4,
    kSpawnCops = 5,
};
inline constexpr int32_t kSpawnKindCount = 6;

// How far ahead of the camera a kind's circles sit and how large they are, as configured.
struct SpawnTypeConfig {
    uint8_t color[4];            // R, G, B, A of the debug circles
    bool useDrivingOffset;       // the centre moves further ahead while the player drives fast
    int32_t innerRadiusSquared;  // configured; PrepareZones never changes it
    int32_t innerDistanceToCamera;
    int32_t outerRadiusSquared;  // configured; PrepareZones never changes it
    int32_t outerDistanceToCamera;
    // Derived by PrepareZones: the squares as floats and the truncated roots. Kept apart from
    // the configured squares so that preparing the next level derives the same radii again.
    float innerRadiusSquaredF;
    float outerRadiusSquaredF;
    int32_t innerRadiusRoot;
    int32_t outerRadiusRoot;
};

// A kind's two circles, moved with the camera on every update.
struct SpawnCenter {
    const char* name;
    int32_t kind;
    SpawnTypeConfig* config;
    float innerRadius;
    float outerRadius;
    float innerRadiusSquaredF;
    float outerRadiusSquaredF;
    quarra::vector3d innerPoint;
    quarra::vector3d outerPoint;
    // For the GameObject and RoadBlock centres, whose radius fields hold the squares until a
    // PrepareZones turns them into radii: the radii that preparation wrote, so that a later
    // preparation tells its own results from values set since.
    bool radiiPrepared;
    float preparedInnerRadius;
    float preparedOuterRadius;
};

// A metatype's spawn pool as the first point or zone of that metatype configures it.
struct SpawnPool {
    const SpawnTypeConfig* configured = nullptr;
    std::vector<int32_t> metatypes;
    int32_t kind = 43;
    bool parkedName = false;
};

class SpawnMgr {
public:
    static constexpr int32_t kPoolCount = 1024;
    // Metatypes of the spawn points that serve the player's own car, boat and aircraft.
    static constexpr int32_t kPlayerCarMetaType = 437;
    static constexpr int32_t kPlayerBoatMetaType = 425;
    static constexpr int32_t kPlayerAircraftMetaType = 423;
    // The distance a centre moves before a zone rebuilds its visible locations.
    static constexpr float kRebuildDistance = 1000.0f;

    static SpawnMgr* GetInstance();

    // The configuration and centre of each kind; any kind outside 1..5 gives the Civilian ones.
    static SpawnTypeConfig* GetSpawnTypeConfig(int32_t kind);
    static SpawnCenter* GetCenterForKind(int32_t kind);
    // The configurations and centres back to their defaults (radii 0, points at the origin).
    static void ResetCentersToDefaults();

    // nearSpawnTimer = seconds in whole milliseconds (truncated).
    void SetSpawnTimer(float seconds);
    // Takes a point or zone out of the zones when it is there, else out of the points.
    void RemoveSpawnObject(SpawnPoint* object);
    // Appends every zone.
    void GetAllSpawnZones(std::vector<SpawnZone*>& out) const;
    // The zone of exactly that name, or null.
    SpawnZone* FindZoneByName(const char* name) const;

    // Level start: the centres' radii, every zone's locations, the player's vehicle points.
    void PrepareZones();
    // Level end: the pools' configurations and lists forgotten, every zone deleted, every point
    // unloaded; and what the next level must not reach of this one (zones in range, the
    // player's vehicle points, the last wanted level).
    void Reset();

    // Moves the six centres with the active camera of the device's scene manager.
    void UpdateSpawnCenters(int32_t dt);
    // The same with a given camera and player (either may be null: the centres then keep their
    // last place; the timer still counts down).
    void UpdateSpawnCenters(int32_t dt, quarra::ICameraSceneNode* camera, LevelObject* player);
    // The zones in range, with notifications to the zones entering and leaving range.
    void UpdateSpawnZones();
    // Appends every active zone whose range test passes.
    void GetVisibleSpawnZones(std::vector<SpawnZone*>& out) const;

    // The ring test of a position against a centre, on the squares (z ignored).
    bool InRing(const SpawnCenter& center, float x, float y) const {
        const float ox = x - center.outerPoint.X, oy = y - center.outerPoint.Y;
        const float ix = x - center.innerPoint.X, iy = y - center.innerPoint.Y;
        return (ix * ix + iy * iy >= center.innerRadiusSquaredF || nearSpawnTimer > 0) &&
               ox * ox + oy * oy <= center.outerRadiusSquaredF;
    }
    // The same test on the distances and the radii (z ignored).
    bool InRingByRadius(const SpawnCenter& center, float x, float y) const;

    // The Vehicle centre's outer point, the Civilian centre's outer point, the Vehicle centre's
    // inner point.
    const quarra::vector3d& GetSpawnCenter() const;
    const quarra::vector3d& GetCivilianSpawnCenter() const;
    const quarra::vector3d& GetVehicleSpawnInnerCenter() const;

    LevelObject* preventSpawnInFrontOf = nullptr;
    int32_t nearSpawnTimer = 0;
    bool spawnEnabled = true;
    bool spawnSuspended = false;
    SpawnPool pools[kPoolCount];
    std::vector<SpawnZone*> zones;
    std::vector<SpawnPoint*> points;
    std::vector<SpawnZone*> previousVisibleZones;
    std::vector<SpawnZone*> visibleZones;
    std::vector<SpawnPoint*> playerCarPoints;
    std::vector<SpawnPoint*> playerBoatPoints;
    std::vector<SpawnPoint*> playerAircraftPoints;
    bool showSpawnCircle = false;

private:
    SpawnMgr() = default;
    uint32_t rangeStamp_ = 0;
};

// A placed position with a rotation that zones of some kinds spawn at. It has no scene node.
class SpawnPoint : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 14;
    using Record = SpawnPointData;

    // Registered in the spawn manager's points.
    explicit SpawnPoint(bool deleteOnUnload);
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }

    static LevelObject* Create(int32_t deleteOnUnload);
    // Reads the common and the class record; a record cut short, or with a count beyond it,
    // gives a log line naming the object and no point.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    // Position, rotation, kind, type, centre, metatype, and the pool of the metatype when no
    // point or zone configured it before.
    void Load(const SpawnPointData& record);

    // Out of the spawn manager's lists, then the level object's Unload.
    void Unload() override;
    quarra::vector3d GetPosition() const override { return position; }
    quarra::quaternion GetRotation() const override { return rotation; }
    void SetPosition(const quarra::vector3d& p) override { position = p; }
    void SetRotationEuler(const quarra::vector3d& degrees) override;
    void SetRotation(const quarra::quaternion& r) override { rotation = r; }
    // The rotation applied to (0, -1, 0): the point's forward direction.
    quarra::vector3d GetNegYAxis() const override;
    // The outer radius of the centre of the point's kind.
    float GetRadius() const;

    // Told when the point's zone comes into and leaves range; nothing for a plain point.
    virtual void notifyInRange() {}
    virtual void notifyOutOfRange() {}

    quarra::vector3d position;
    quarra::quaternion rotation{0, 0, 0, 1};
    int32_t kind = 0;
    int32_t type = 0;
    SpawnCenter* center = nullptr;
    SpawnTypeConfig* config = nullptr;

protected:
    // For the zone: constructed without joining the points.
    SpawnPoint(bool deleteOnUnload, bool isZone);
    // What Load shares with the zone's.
    void LoadCommon(const LevelObjectData& record, int32_t recordKind, int32_t recordType,
                    const std::vector<int32_t>& metatypes);
};

// A box with a kind, a type and population limits that spawns at its locations.
class SpawnZone : public SpawnPoint {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 15;
    using Record = SpawnZoneData;

    // Registered in the spawn manager's zones.
    explicit SpawnZone(bool deleteOnUnload);
    ~SpawnZone() override;
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }

    static LevelObject* Create(int32_t deleteOnUnload);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    // The point's Load, the name (the level object's, which the manager's search by name reads),
    // and the box (boxMin the record's second corner, boxMax its
    // first), kind and limits.
    void Load(const SpawnZoneData& record);

    // The zone range test against its centre.
    bool IsSceneNodeVisible() const override { return IsVisible(); }
    bool IsVisible() const;

    // The zone's spawn locations, by its kind and type.
    void BuildLocations();
    void BuildLocations(PhysicMgr& navigation);
    // Rebuilds visibleLocations when the centre moved 1000 units since the last rebuild (from
    // the triangle corners BuildLocations kept).
    void updateVisiblePoints();

    // A location's spawn position, with the lane and the lane count it was taken on.
    quarra::vector3d GetSpawnPosition(const SpawnLocation& location, int32_t& lane, int32_t& laneCount) const;
    quarra::vector3d GetSpawnPosition(PhysicMgr& navigation, const SpawnLocation& location, int32_t& lane,
                                      int32_t& laneCount) const;
    // The triangle's lane count, at least 1 (1 for none).
    static int32_t GetLaneCount(uint32_t triangle);
    static int32_t GetLaneCount(const PhysicMgr& navigation, uint32_t triangle);
    // A position on lane `lane` of the location's road triangle.
    static quarra::vector3d GetLanePosition(const SpawnLocation& location, int32_t lane);
    static quarra::vector3d GetLanePosition(const PhysicMgr& navigation, const SpawnLocation& location,
                                            int32_t lane);

    quarra::vector3d boxMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    quarra::vector3d boxMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    std::vector<SpawnLocation*> visibleLocations;
    std::vector<SpawnLocation> locations;
    int32_t dayLimit = 0;
    int32_t nightLimit = 0;
    quarra::vector3d lastCenter;
    bool active = true;

private:
    friend class SpawnMgr;
    struct Corner2 {
        float x, y;
    };
    bool Contains(const quarra::vector3d& p) const {
        return p.X >= boxMin.X && p.Y >= boxMin.Y && p.Z >= boxMin.Z && p.X <= boxMax.X && p.Y <= boxMax.Y &&
               p.Z <= boxMax.Z;
    }
    // Three corners (x, y) per location, NaN where it has no triangle.
    std::vector<Corner2> corners_;
    // In previousVisibleZones; the stamp of the last update that found the zone in range.
    bool inRange_ = false;
    uint32_t rangeStamp_ = 0;
};

// A uniformly chosen point of a navigation triangle (its corners in their order); the origin
// for an id that names nothing.
quarra::vector3d RandomPointInTriangle(uint32_t triangle);
quarra::vector3d RandomPointInTriangle(const PhysicMgr& navigation, uint32_t triangle);
// The direction a rotation (x, y, z, w) turns (0, -1, 0) to; all zeros give (0, -1, 0).
quarra::vector3d SpawnForward(const float rotation[4]);
// The shuffle of the population code: for i from 1 to n - 1, swap i with rand() mod (i + 1).
template <class T>
void SpawnShuffle(std::vector<T>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const size_t j = size_t(std::rand()) % (i + 1);
        std::swap(list[i], list[j]);
    }
}
