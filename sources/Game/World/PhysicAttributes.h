#pragma once
// The physics state of every level object that moves on the ground: its body, its ground-contact
// points (part records), the fields of its current navigation path, and the global slots that
// give an object static collisions.
//
// Each part keeps the level triangle under its point between frames, so that a ground update
// walks from it to the triangle under the new point, usually testing one or two triangles; the
// kd lookup of the level data is the fallback. The walk also records the special surface (a
// triangle that is not ordinary ground) above the ground, and a character standing on another
// object takes its height from that object's collision mesh.
//
// Used on the game's update thread.
#include "Game/World/PhysicMgr.h"

#include "quarra/core/Vector.h"

#include <cstdint>
#include <map>
#include <vector>

class CollisionMesh;

// One ground-contact point.
struct PhysicPart {
    static constexpr int kBodySlots = 120;

    uint32_t triangle = kNoTriangle;
    // World positions of the triangle's corners A, B, C, cached when the triangle changes.
    quarra::vector3d vertices[3];
    // (B - A) x (C - A), normalised.
    quarra::vector3d normal;
    // The corners the last worked-out normal came from and that normal: an update that ends on
    // the same corners (most do) takes it instead of a square root and a division. The pair is
    // only ever written together, so it holds whatever else writes vertices or normal.
    quarra::vector3d normalCorners[3];
    quarra::vector3d cornersNormal;
    // This update moved the ground to a linked or special-neighbour triangle.
    bool linkSwitched = false;
    // The last update found a triangle under the point and took its ground; when it found none,
    // or refused the ground as too far above the one before, it answered the point's own height.
    bool groundFound = false;
    // The point of the last ground update, z replaced by the ground height when it was accepted.
    quarra::vector3d position{0, 0, kNoGround};
    // (x, y, ground height) after an accepted update, else the point itself.
    quarra::vector3d groundPoint;
    // The two path-following values a part taking over another's ground copies with it (a
    // vehicle's driver takes the vehicle's).
    uint16_t pathEdge = 0xFFFF;
    int32_t pathStep = -1;
    // The 1-based lane the mover keeps and the lane count it was drawn for.
    uint16_t lane = 1;
    uint16_t laneCount = 1;
    uint8_t pathByte = 0;
    int32_t pathWords[3] = {0, 0, 0};
    int32_t pathValue = -1;
    uint8_t surface = 1;
    uint8_t previousSurface = 1;
    // The special surface above the ground found by the last update (kNoGround: none) and its
    // negated unit normal.
    float specialHeight = kNoGround;
    quarra::vector3d specialNormal{0, 0, -1};
    // The height of the object a character stands on (kNoHeightYet: none).
    float platformHeight = kNoHeightYet;
    // Bodies held by the part; destroyed with it. Nothing here fills them. Last, so that the
    // fields every ground update reads lie together rather than on both sides of 960 bytes.
    ph::phBody* collisionBodies[kBodySlots] = {};
};

class PhysicAttributes;

// Asks for the wall triangles in the box (min x, y, z, max x, y, z) grown by the margin.
void QueryAABBKdTree(PhysicAttributes* attrs, int32_t elapsed, const float box[6]);

// One node of a path search.
struct PathNode {
    uint32_t triangle = kNoTriangle;
    // The parent's position in its search's closed list (-1 for the start).
    int32_t parent = -1;
    float estimate = 0;
    float cost = 0;
    uint16_t exitSlot = 0;
    uint16_t depth = 0;
    uint16_t intersectionRun = 0;
    // The search that made it (the main one 0, the reverse one 1), its place in that search's
    // insertion order (which breaks ties of equal estimates) and its place in the open heap
    // (-1 once closed).
    uint8_t search = 0;
    uint32_t order = 0;
    int32_t heapPosition = -1;
};

// The path fields of an object (written by the path search).
struct NavPath {
    // Waypoint index of the path: the destination past the last step, a triangle's centre for
    // steps through a link or a centre, else a point on the exit edge (its midpoint, or with
    // useLanes 1 the lane's point) 3 units up.
    static void GetWaypoint(quarra::vector3d& out, PhysicAttributes* attrs, int32_t index, int32_t ignored,
                            int32_t useLanes);
    // False when index is at or past the last step.
    static bool GetStepTriangle(PhysicAttributes* attrs, int32_t index, uint32_t& out);
    // Draws a new lane (rand) when the lane count at the current waypoint differs from part 0's.
    static bool ChooseLane(PhysicAttributes* attrs);
    // A new route: the follower's progress, avoidance and steering-point flag start again.
    void ResetFollower() {
        followerProgress = 0;
        followerCounter = 0;
        followerByte = 0;
        for (int32_t& w : followerWords) w = 0;
        followerFlag = 0;
        avoiding = avoidSide = avoidSideSwitched = 0;
        steerPointValid = 0;
    }

    std::vector<uint32_t> stepTriangles;
    std::vector<uint8_t> stepExits;
    quarra::vector3d destination;
    uint32_t destinationTriangle = kNoTriangle;
    int32_t stepCount = 0;
    int32_t waypointIndex = 0;
    // The follower's progress along the segment to the current waypoint (0 at the previous one,
    // 1 at the current one).
    float followerProgress = 0;
    uint16_t followerCounter = 0;
    uint8_t followerByte = 0;
    int32_t followerWords[4] = {0, 0, 0, 0};
    // The look-ahead of a driver: the junction or corner it slows for (the flag says it is set).
    quarra::vector3d followerPoint;
    uint8_t followerFlag = 0;
    bool destinationIsPoint = false;

    // The rest of a follower's route state (Character::followPath and the driving steps).
    // A path being walked in steps of fixed length rather than by projection.
    uint8_t inProgress = 0;
    // Set by a destination without path finding: one waypoint, the destination itself.
    uint8_t straightLine = 0;
    // The first script-path point a follower heads for.
    int32_t scriptStartIndex = 0;
    // The last steering point handed out and whether the driving steps may use it.
    quarra::vector3d lastSteerPoint;
    uint8_t steerPointValid = 0;
    // Obstacle avoidance: going around something, on which side (0 or 1), whether the side was
    // switched, and the obstacle's point and box centre (physics units).
    uint8_t avoiding = 0;
    uint8_t avoidSide = 0;
    uint8_t avoidSideSwitched = 0;
    float obstaclePoint[2] = {0, 0};
    float obstacleBox[2] = {0, 0};
    // The end of a script path lies ahead (the driver stops there).
    uint8_t endOfPath = 0;
    // The junction triangle the look-ahead point leads onto.
    uint32_t junctionTriangle = kNoTriangle;
    // The junction queue the follower waits in (null: none), the junction's index and the
    // waiting flag.
    void* waitQueue = nullptr;
    int32_t waitJunction = -1;
    uint8_t waiting = 0;
};

class PhysicAttributes {
public:
    static constexpr int kSlotCount = 100;
    // The ground gaps: an update may raise a part's ground by less than this.
    static constexpr float kDefaultGap = 1000.0f;
    static constexpr float kWideGap = 10000.0f;

    // partCount part records with their initial values; with takeSlot the first free global
    // slot (none free: slot -1).
    PhysicAttributes(int32_t partCount, ph::phBody* body, bool takeSlot);
    // Frees the slot and destroys the parts' bodies when a slot is held.
    virtual ~PhysicAttributes();
    PhysicAttributes(const PhysicAttributes&) = delete;
    PhysicAttributes& operator=(const PhysicAttributes&) = delete;

    // The ground height under point for a part; window is the height above point within which
    // ground is searched, maxGap 0 the default gap. point.z when no ground is accepted.
    float UpdateGround(const quarra::vector3d& point, float window, int32_t partIndex, float maxGap);
    // Places part 0 at point after a ground update whose height is not kept (placing,
    // teleporting).
    void SetPosition(const quarra::vector3d& point, float window);
    // Starts part toIndex from part fromIndex's ground (when it has one), then updates it.
    float UpdateGroundFromPart(int32_t fromIndex, float window, const quarra::vector3d& point, int32_t toIndex);
    // Whose ground the parts are, as every update asks it.
    struct GroundOwner {
        LevelObject* object = nullptr;
        bool character = false;
        bool exempt = false; // no gap holds its ground back (aeroplanes, helicopters, some characters)
    };
    GroundOwner GetGroundOwner() const;
    // What the parts started from one part share: asked once, good while that part's ground,
    // the owner and the level's triangles stay as they are (the other parts' updates change
    // none of them).
    struct PartGroundShare {
        int32_t from = -1;
        bool copies = false;                     // the part has a ground triangle to start from
        const NavTriangle* start = nullptr; // that triangle, when a point inside it needs no walk
        GroundOwner owner;                  // set with start
    };
    PartGroundShare ShareGroundOf(int32_t fromIndex) const;
    // UpdateGround, with share set to what ShareGroundOf(partIndex) gives right after it: the
    // walk's scan has just looked at the neighbours and links ShareGroundOf asks about.
    float UpdateGroundAndShare(const quarra::vector3d& point, float window, int32_t partIndex, float maxGap,
                               PartGroundShare& share);
    float UpdateGroundFromPart(const PartGroundShare& share, float window, const quarra::vector3d& point,
                               int32_t toIndex);
    void ResetParts();
    void ResetGroundNormal();
    // waterLevel + a wave of 15 units repeating every 6 s and every 2500 units along x.
    float GetWaterHeight(const quarra::vector3d& position) const;
    // The highest the wave ever reaches: a point above it is above the water at any time.
    float GetWaveTop() const { return waterLevel + 15.0f; }
    // The height of the object a character stands on, from that object's collision mesh.
    void UpdatePlatformGround(PhysicPart& part, LevelObject* character);
    // The ground walk of one part (an update's step 2). With quietEnd, that is set to the
    // triangle the walk ended in when its scan had no special neighbour and no link to look at,
    // else to null.
    float FindGround(const quarra::vector3d& point, PhysicPart& part, float window,
                     const NavTriangle** quietEnd = nullptr);
    // The rest of an update once the walk found height h: the gap, the part's records.
    float KeepGround(const quarra::vector3d& point, float window, PhysicPart& part, float maxGap, float h) {
        return KeepGround(GetGroundOwner(), point, window, part, maxGap, h);
    }
    float KeepGround(const GroundOwner& owner, const quarra::vector3d& point, float window, PhysicPart& part,
                     float maxGap, float h);

    static void CopyPart(PhysicAttributes* attrs, const PhysicAttributes* source, int32_t sourcePart,
                         int32_t targetPart);
    static void SetPartSurface(PhysicAttributes* attrs, int32_t part, uint8_t surface);

    // The level object base's current ground record: part 0.
    PhysicPart* GetCurrentPart() { return partCount > 0 ? &parts[0] : nullptr; }
    PhysicPart* GetPart(int32_t index) { return index >= 0 && index < partCount ? &parts[index] : nullptr; }
    // What the level object base calls placing: SetPosition with the object's height as window.
    void PlaceAt(const quarra::vector3d& position, float height) { SetPosition(position, height); }
    // The owning level object: the first field of the body's user record.
    LevelObject* GetOwner() const;

    // The global slot flags (tests and the world's teardown).
    static bool IsSlotUsed(int32_t slot);
    static void ClearSlots();

    // How many ground updates fell back to the kd lookup (kept for tests and tools).
    static uint64_t GetKdFallbackCount();

    // --- static triangle collisions (the walls near moving objects) ----------------------------
    // Once per frame, after the objects' queries: bodies for the wall triangles asked for in
    // this update that have none, and no bodies for those asked for in the last update only.
    static void UpdateStaticCollisions();
    // One or two wall bodies for an upright triangle; false for a degenerate footprint.
    static bool CreateCollisionForTri(uint32_t id);
    static void DeleteCollisionForTri(uint32_t id);
    // Forgets every wall body (freeing their records), the requests and the triangles' marks;
    // the world's teardown calls it before the bodies go.
    static void ForgetStaticCollisions();
    // The wall bodies of each triangle that has them, keyed by the signed id.
    static std::map<int32_t, std::vector<ph::phBody*>> s_triCollisionMap;
    // Wall triangles asked for since the last update, in order (duplicates kept).
    static std::vector<uint32_t>& GetRequests();

    // The frame's update of a moving object: the wall triangles around its box (min x, y, z,
    // max x, y, z) are asked for.
    void Update(int32_t elapsed, const float box[6]) { QueryAABBKdTree(this, elapsed, box); }
    // The lowest special surface above part 0's ground (an overhang, a bridge's underside): a
    // rising character stops under it. kNoGround when there is none.
    float GetCeilingHeight() const { return partCount > 0 ? parts[0].specialHeight : kNoGround; }

    // What the contacts of the last step report to a character: two candidate surface normals
    // (the second is taken while the depth lies below minus the limit) and how deep the
    // contact went. The character's step reads it and clears `contact`.
    struct ContactRecord {
        quarra::vector2d normals[2];
        float depth = 0.0f;
        float limit = 0.0f;
    };
    bool contact = false;
    ContactRecord contactRecord;

    int32_t slot = -1;
    ph::phBody* body = nullptr;
    float waterLevel = 0;
    float lowHeight = -999999.0f;
    float highHeight = 999999.0f;
    quarra::vector3d groundNormal{0, 0, 1};
    std::vector<uint32_t> extra;
    bool nearSpecialSurface = false;
    NavPath path;
    int32_t pathState[3] = {0, -1, 0};
    uint8_t pathStateByte = 0;
    PhysicPart* parts = nullptr;
    int32_t partCount = 0;
    int32_t lastStep = -1;
    // The wall triangles the last Update asked for, and what they were found for: the box's
    // bits, the margin and the level data. An object at rest asks for the same box every frame,
    // and the walk's answer depends on nothing else, so the same box asks for the kept list.
    struct WallRequests {
        bool valid = false;
        uint32_t box[6] = {};
        float margin = 0.0f;
        const PhysicMgr* data = nullptr;
        uint64_t generation = 0;
        std::vector<uint32_t> ids;
    };
    WallRequests wallRequests;

private:
    void DestroyPartBodies(PhysicPart& part);
};

// STAND-IN: the watched-object groups of the physics attributes (each a list of watched level
// objects with a centre and a squared radius; the two group flags of an object are its
// ActorState's watchedMember and watchedFlag) and the destructible objects' frame (recorded
// "UpdateDestructibles <ms>"). The physics code that fills the groups and the destructibles
// replaces these.
struct WatchedGroup {
    std::vector<LevelObject*> objects;
    quarra::vector3d centre;
    float radiusSq = 0.0f;
};
std::vector<WatchedGroup>& GetWatchedGroups();
void UpdateDestructibles(int32_t ms);

// The margin around an object's box within which its wall triangles get bodies ("Physic" page).
extern float gCollisionInstancingRadius;
// Draws the closed triangles of every path search ("Physic" page).
extern bool gDebugAStar;

// The level's physics world: gravity 0, sleeping, warm starting, no continuous physics, and a
// static ground body first (the end of the world's body walks).
void CreatePhysicsWorld();
// Destroys every body and the world, frees the slots and forgets the wall bodies.
void DestroyPhysicsWorld();
ph::phBody* GetGroundBody();
// A static body holding the wall edge from upper1 to upper2 with its four heights; its user
// record holds the bottom and top heights in world units.
ph::phBody* CreateWallBody(const quarra::vector3d& upper1, const quarra::vector3d& upper2,
                           const quarra::vector3d& lower1, const quarra::vector3d& lower2);
// A wall body's bottom and top heights in world units (from its user record).
bool GetWallHeights(const ph::phBody* body, float& bottom, float& top);

// A best-first search over the level's triangles from the one start form given to the one
// destination form given (the others null); the path goes into attrs->path. 0 when the start or
// destination has no triangle or the destination cannot be reached from part partIndex's
// ground; else 1 (stepCount 0 when no path was found).
int ComputeShortestPath(PhysicAttributes* attrs, int32_t partIndex, int mode, const quarra::vector3d* startPoint,
                        LevelObject* startObject, const uint32_t* startTriangle, const quarra::vector3d* destPoint,
                        LevelObject* destObject, const uint32_t* destTriangle, int32_t ignored, bool strictRoute,
                        int32_t maxExpansions);
// The weight of the searches' heuristic, 10 x the octile distance to the goal: the game wants a
// good path found fast rather than the shortest. A weight of 1 keeps the heuristic admissible
// (consistent with the step costs of a point destination), as textbook searches need; the
// benchmarks compare on it.
void SetNavHeuristicWeight(float weight);
float GetNavHeuristicWeight();
// What the last search expanded (for tests and tools).
struct NavSearchTrace {
    uint32_t start = kNoTriangle;
    uint32_t goal = kNoTriangle;
    std::vector<uint32_t> mainClosed;
    std::vector<uint32_t> reverseClosed;
};
const NavSearchTrace& GetLastSearchTrace();
// A triangle of the category between the two distances from centre (the nearest to the middle
// distance when none lies between; 0 and 0 give the nearest), its id with the marker bit. Both
// take the layer categories 0 to 7 only: any other gives (0, 0, 0) and leaves the id (logged).
void GetRandomDestination(quarra::vector3d& out, int category, uint32_t& outId, const quarra::vector3d& centre,
                          float minDistance, float maxDistance, bool fast);
void GetRandomTriangleOfCategory(quarra::vector3d& out, int category, uint32_t& outId);
