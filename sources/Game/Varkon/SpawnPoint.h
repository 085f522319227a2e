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

#include "kzf/thread/Mutex.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"
#include "quarra/task/CCpuTask.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quarra {
class ICameraSceneNode;
class Tweakable;
} // namespace quarra
class Character;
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

// One metatype's pool: what the first point or zone of that metatype configures (its list of
// metatypes to spawn), and for a model its objects ready for reuse, its demand (zones in range
// and the current wanted level that want it kept) and whether it is loaded.
struct SpawnPool {
    int32_t metatype = -1;
    int32_t preloadCount = 0;
    // Last in, first out.
    std::vector<LevelObject*> freeObjects;
    std::vector<int32_t> metatypes;
    const SpawnTypeConfig* configured = nullptr;
    int32_t kind = 43;
    bool parkedName = false;
    int32_t demand = 0;
    bool hasWantedLevels = false;
    // Instances made while loaded; 0: not loaded (the first instances come from the queue).
    int32_t loadedCount = 0;
};

// The population of one count.
struct SpawnCounts {
    int32_t copCiv = 0;       // police characters on foot
    int32_t copVehicle = 0;   // police vehicles with a driver
    int32_t civilians = 0;
    int32_t vehicles = 0;     // vehicles with a driver
    int32_t parked = 0;       // vehicles without a driver
    int32_t uncounted = 0;
};

// A background spawn waiting in the delayed queue.
struct SpawnRequest {
    SpawnZone* zone = nullptr;   // the zone whose coming into range asked; null for the wanted level
    int32_t metatype = -1;
    bool police = true;
};

// A spawn location that passed the spawn test in one attempt, with where it would spawn.
struct SpawnCandidate {
    uint8_t kind = 0;
    quarra::vector3d position;
    float rotation[4] = {0, 0, 0, 0};
    LevelObject* object = nullptr;
    uint32_t triangle = kNoTriangle;
    float weight = 0.0f;
    quarra::vector3d spawnPosition;
    quarra::vector3d offset;   // spawnPosition minus the player's position
    int32_t lane = 1;
    int32_t laneCount = 1;
};

// The background spawn of one requested object: made on a worker of the CPU task handler
// without joining the scene; the game thread attaches it once it sees the task finished.
class DelayedSpawnTask : public quarra::CCpuTask {
public:
    // consumerMask 0 runs the task at once on the thread that starts it.
    DelayedSpawnTask(const SpawnRequest& request, uint32_t consumerMask);
    // To the worker queue, or run here and now.
    void start() override;
    // DelayedSpawn, then finish.
    void run() override;
    void onFinished() override { finished_.store(true, std::memory_order_release); }
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }

    const SpawnRequest request;
    // Written by the worker before the task finishes; read only after IsFinished.
    LevelObject* result = nullptr;

private:
    std::atomic<bool> finished_{false};
};

// The process-wide switch of the remote debugger that gates spawning as spawnEnabled does.
extern bool useSpawn;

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
    // The spawn point of the kind (and of the type, unless -1) nearest the target (squared 3D
    // distance, the first of equal ones). A point with a spawned object near it is skipped; with
    // clear, an object that has neither name nor alias is despawned and its point kept.
    SpawnPoint* FindNearestFreeSpawnPoint(const quarra::vector3d& target, int32_t kind, int32_t type, bool clear);
    // The point of playerCarPoints, playerBoatPoints or playerAircraftPoints nearest the target
    // (the first of equal ones); null for an empty list.
    SpawnPoint* FindNearestPlayerCarPoint(const quarra::vector3d& target) const;
    SpawnPoint* FindNearestPlayerBoatPoint(const quarra::vector3d& target) const;
    SpawnPoint* FindNearestPlayerAircraftPoint(const quarra::vector3d& target) const;
    // Three followers of the leader: 120 units ahead of it, then 120 to its side and 120 to the
    // other (SpawnFollowers.cpp).
    void SpawnFollowersAround(LevelObject* leader);
    // A follower of the leader at a point: choice 0 one of the three followers from 528, 1 one
    // of the two from 526, else one of all five; it follows the leader in faction 3 and dies
    // after 40 s. Null when the metatype makes nothing.
    Character* SpawnFollower(LevelObject* leader, const quarra::vector3d& at, int32_t choice);
    static constexpr int32_t kFollowerMetaTypes[5] = {526, 527, 528, 529, 530};
    static constexpr int32_t kFollowerLifeMs = 40000;
    static constexpr int32_t kFollowerFaction = 3;
    // An object of the metatype 500 units ahead of the player, turned as the player, whatever
    // stands there; null without a player or when the metatype makes nothing.
    LevelObject* SpawnInFrontOfPlayer(int32_t metatype);
    // The parking place nearest the target among every location of the zones in range of the
    // kind and of the object's type (boat 2, aeroplane 3, helicopter 4, character 0, any other
    // 1), skipping the player's own vehicle points; with fallback, a random reachable place 500
    // to 1500 units from the target (layer 6 for a boat, 0 for another vehicle, else 1).
    bool FindParkingSpot(quarra::vector3d& outPosition, quarra::quaternion& outRotation,
                         const quarra::vector3d& target, int32_t kind, LevelObject* object, bool fallback);

    // Level start: the centres' radii, every zone's locations, the player's vehicle points.
    void PrepareZones();
    // Level end: the pools' configurations and lists forgotten, every zone deleted, every point
    // unloaded, the debug page deleted; and what the next level must not reach of this one
    // (zones in range, the player's vehicle points, the last wanted level, the front spawn, the
    // reservations and the timers).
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

    // --- pools and background spawns ------------------------------------------------------------
    static constexpr int32_t kWantedLevels = 6;
    // Flag bits of the objects the population code makes and trims.
    static constexpr uint32_t kFlagMadeBySpawnMgr = LevelObject::kFlagSpawnPool;   // 0x100
    static constexpr uint32_t kFlagTrimmed = 0x800;
    static constexpr uint32_t kFlagNotCounted = 0x100000;

    // Level start: every pool's metatype, preload count, kind and wanted-level mark from the
    // metatype table, and the per-wanted-level lists of pooled models and police on foot.
    void Init();
    // An object of the metatype: the pool's newest free object, or (for a non-player character,
    // of a loaded metatype when pooled) one made now; added to its object list. Null otherwise.
    LevelObject* getSpawnObject(int32_t metatype);
    // A despawned object the spawn manager made comes back: into its pool while its metatype is
    // in demand, else onto the collection list. An object is held once.
    void ReleaseObject(LevelObject* object);
    // Tells every object waiting in a pool that the removed one left the world (its
    // OnObjectRemoved): a pooled object is in none of the object manager's lists, and handed out
    // again it must not still reach an object deleted meanwhile.
    void TellPooledObjects(LevelObject* removed);
    // The delayed queue's step once an update: a finished background spawn attached and pooled,
    // the next one started (police first, the instance limit, the world ready), the refill's end.
    void CheckDelayed();
    // Unloads what the collection list holds, newest first.
    void UpdateGarbageCollector();
    // Adds the queued requests that name a zone, by that zone's kind (under the queue's lock).
    void CountDelayed(SpawnCounts& counts);
    size_t GetDelayedCount();
    bool IsDelayedTaskRunning();
    // Demand of one metatype rises (requested from the queue when it rose from 0, with that zone)
    // or falls (trimmed at 0).
    void RaiseDemand(int32_t metatype, SpawnZone* zone);
    void LowerDemand(int32_t metatype);
    // The police models of the new level gain demand, then those of the old one lose it.
    void OnWantedLevelChanged(int32_t oldLevel, int32_t newLevel);
    // The metatype index names a pool and a metatype of the table.
    bool IsPoolIndex(int32_t metatype) const;

    // --- the frame ------------------------------------------------------------------------------
    // Police kept alive per wanted level 0 to 5.
    static constexpr int32_t kPoliceByWantedLevel[kWantedLevels] = {0, 2, 3, 4, 4, 5};
    // The least time between two moving vehicles of different zones or updates.
    static constexpr int32_t kVehicleSpawnInterval = 250;
    // Debug drawing, the centres, the zones in range, the collection list, the front spawn, the
    // count, the background queue, then, once the world is ready, the budgets spent over the
    // zones in range in random order. Nothing while the game is paused or spawning suspended,
    // unless a refill runs; only the centres while spawning is off.
    void Update(int32_t dt);
    // Adds the living population of the active list, the reservations and the queued requests.
    void Count(SpawnCounts& counts);
    void SetSpawnEnabled(bool on) { spawnEnabled = on; }
    void SetSpawnSuspended(bool on) { spawnSuspended = on; }
    void SetPreventSpawnInFrontOfVehicle(LevelObject* vehicle) { preventSpawnInFrontOf = vehicle; }
    // Each of the three becomes the value when it is larger or 0 (0 clears); populating ends.
    void ReservePopulation(int32_t civilians, int32_t vehicles, int32_t parked);
    bool IsPopulating() const { return populating; }
    void RequestRefill() { refillRequested = true; }
    void RequestFrontSpawn(int32_t metatype) { pendingFrontSpawn = metatype; }
    // The refill's end: the active objects that wait for collection despawned (each unloaded
    // once), but for the metatypes that are not population ones, and the in-game menu told.
    void EndRefill();

    int32_t pendingFrontSpawn = -1;
    int32_t reservedCivilians = 0;
    int32_t reservedVehicles = 0;
    int32_t reservedParked = 0;
    int32_t vehicleSpawnTimer = 0;
    bool populating = false;
    // The last update's count (published to the debugger when it changes).
    SpawnCounts lastCounts;
    // Since the level started: despawned objects kept in a pool, objects unloaded from the
    // collection list, and vehicles the parked-vehicle zones placed.
    int32_t returnedToPools = 0;
    int32_t unloadedObjects = 0;
    int32_t parkedPlaced = 0;
    // Whether the game is paused by its in-game menu; IsPauseMenuOpen by default.
    bool (*gamePaused)() = nullptr;
    // One zone's spawn attempt; SpawnZone::TrySpawn by default.
    bool (*trySpawn)(SpawnZone* zone, int32_t kind, bool police) = nullptr;

    // --- debugging aids -------------------------------------------------------------------------
    // The centres' circles (the in-game state's scene pass) while showSpawnCircle is on.
    void DebugDrawSpawnCircles();
    // Every spawn point of the kind and of the type (-1 any): a circle, red when a spawned
    // object stands near it, and a line to the player.
    void DebugDrawSpawnPoints(int32_t kind, int32_t type);
    // The zone's place, box and locations, red while it is not active.
    void DebugDrawZone(const SpawnZone* zone);
    // The "Spawn zones" page's buttons: the zone at debugZoneIndex, or every zone, switched.
    // An index outside the zone list touches nothing.
    void OnDebugButton(const char* name);
    // The page, made by Init once and deleted by Reset.
    quarra::Tweakable* GetDebugPage() const { return debugPage_; }
    int32_t debugZoneIndex = 171;
    bool debugThisZone = false;
    bool debugParkedCars = false;
    bool debugParkedBoats = false;
    bool debugParkedPlanes = false;

    // --- zone spawning ----------------------------------------------------------------------------
    static constexpr int32_t kCandidateLimit = 10;
    // The spacing test: a spawned active object (of a pooled or character metatype) other than
    // the excluded one and its driver lies nearer (horizontally) than the kind's spacing.
    bool IsSpawnedObjectNear(const quarra::vector3d& p, int32_t kind, LevelObject* excluded);
    LevelObject* FindSpawnedObjectNear(const quarra::vector3d& p, int32_t kind, LevelObject* excluded);
    // Squared spacing of a kind (1000000 for all while the player drives at 75 km/h or more).
    float SpacingSquared(int32_t kind) const;
    // Chooses an object (police for the wanted level, or one of the pool's list) and places it;
    // always true.
    bool SpawnAtCandidate(SpawnZone* zone, const SpawnCandidate& c, const quarra::vector3d& p, int32_t lane,
                          int32_t laneCount, bool police);
    LevelObject* PickPoliceObject(SpawnZone* zone, const SpawnCandidate& c, int32_t level);
    void PlaceSpawnedObject(SpawnZone* zone, LevelObject* object, const SpawnCandidate& c, const quarra::vector3d& p,
                            int32_t lane, int32_t laneCount, LevelObject* driver);
    // The player and its vehicle as zone spawning sees them (the player object by default).
    LevelObject* GetPlayer() const;

    std::vector<int32_t> pooledByWantedLevel[kWantedLevels];
    std::vector<int32_t> policeByWantedLevel[kWantedLevels];
    int32_t lastWantedLevel = -1;
    bool refillRequested = false;
    // Objects unloaded on the next update.
    std::vector<LevelObject*> collectionList;
    // The attempt's candidates.
    std::vector<SpawnCandidate> candidates;
    // Whether background spawns may start (the world streamed in); IsWorldReady by default.
    bool (*worldReady)() = nullptr;
    // Called when a refill ends (the queue empty and no task running).
    void (*refillEnded)() = nullptr;
    // Consumer mask of the background tasks; -1 for the worker consumers' (0 while there are no
    // workers: the task runs at once).
    int64_t taskConsumerMask = -1;
    // The player zone spawning tests against; GetPlayerObject() when null.
    LevelObject* player = nullptr;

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
    friend class SpawnZone;
    SpawnMgr() = default;
    // The spacing test's objects (active, of pooled or character models, in list order) with
    // their positions, taken once for an attempt's candidates: nothing moves or spawns while
    // they are tested.
    struct SpacedObject {
        float x, y;
        LevelObject* object;
    };
    void TakeSpacingSnapshot();
    std::vector<SpacedObject> spaced_;
    bool spacedValid_ = false;
    // Waits for the running task and empties the queue, its running task and the collection
    // list; demand and loaded counts go back to 0.
    void ResetPools();
    // Trims the pool at demand 0: free objects beyond the preload count destroyed (deferred).
    void Trim(SpawnPool& pool);
    // The finished task's object attached and pooled (or collected); the task deleted.
    void FinishTask();
    void StartNext();
    bool Held(const LevelObject* object) const;
    void CreateDebugPage();
    void DeleteDebugPage();
    void PublishCounts(const SpawnCounts& counts);
    void ReportPopulation(const SpawnCounts& counts, int32_t dt);

    quarra::Tweakable* debugPage_ = nullptr;
    bool countsPublished_ = false;
    int32_t reportTimer_ = 0;
    SpawnCounts reportedCounts_;

    uint32_t rangeStamp_ = 0;
    std::deque<SpawnRequest> queue_;
    kzf::Mutex queueMutex_;
    DelayedSpawnTask* task_ = nullptr;
    // The queue length last published: the counter table is written only when it changes.
    int32_t publishedDelayed_ = -1;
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
    // An object of the metatype made at the point, turned as the point, spawned and placed on
    // the ground below it, without a name; null when the metatype makes none.
    LevelObject* SpawnObjectHere(int32_t metatype);

    // Told when the zone comes into and leaves range (its metatype list's demand); nothing for
    // a plain point.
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

    // Demand of the pooled metatypes of the zone's metatype list: one more on entering range
    // (requested when it rose from 0), one less on leaving (trimmed at 0).
    void notifyInRange() override;
    void notifyOutOfRange() override;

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
    // Up to ten candidates of the visible locations that pass canSpawn, sorted by height above
    // the player; spawns at the first. True when there was a candidate.
    bool TrySpawn(int32_t kind, bool police);
    // The spawn test of a location's spawn position.
    bool canSpawn(const SpawnLocation& location, const quarra::vector3d& p, int32_t lane, int32_t laneCount);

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
