// The level's physics world and the static bodies of the wall triangles near moving objects.
#include "Game/World/PhysicAttributes.h"

#include "Game/World/ContactListener.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/LevelRayTest.h"
#include "Game/World/PhysicQueries.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/debugger/Tweakable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

using quarra::vector3d;

// Margin in world units that QueryAABBKdTree adds on all six sides of a box: at 500, a box 100
// wide is searched as 1100 wide. A larger value gives more triangles bodies at once. Changing it
// also invalidates the kept request lists, which remember the margin they were made with.
float gCollisionInstancingRadius = 500.0f;
bool gDebugAStar = false;

// Owns the wall bodies, keyed by triangle id. An entry may hold an empty vector: that triangle was
// handled but yielded no wall, and its collision bit is set all the same so that it isn't tried
// again.
std::map<int32_t, std::vector<ph::phBody*>> PhysicAttributes::s_triCollisionMap;

namespace {

constexpr const char* kSourceTag = "Game/World/StaticCollisions";
// Below this squared length a wall edge or a footprint side counts as a point.
constexpr float kTiny = 1.4210855e-14f;
// Set in a triangle's state word while s_triCollisionMap has an entry for it. The word also
// carries the visit stamp, so changes must leave the other part intact.
constexpr uint16_t kCollisionBit = PhysicMgr::kStateCollisionBit;

ph::phBody* g_groundBody = nullptr;
// Triangle ids asked for since the last UpdateStaticCollisions, in query order; objects close
// together put the same id in more than once.
std::vector<uint32_t> g_requests;
std::vector<uint32_t> g_previousRequests;

class PhysicTweakPage : public quarra::Tweakable {
public:
    PhysicTweakPage() : Tweakable("Physic") {
        AddBool("gDebugAStar", &gDebugAStar);
        AddBool("debugTestRay", &gDebugTestRay);
        AddFloat("gCollisionInstancingRadius", &gCollisionInstancingRadius);
        SetRangeAndDesc("gCollisionInstancingRadius", "[0,10000]", "");
        BindPhysicsDebugSwitches(*this);
        AirplaneTuning::Bind(*this);
    }
};

// The caller receives ownership of the new page.
quarra::Tweakable* CreatePhysicTweakPage(void*) {
    return new PhysicTweakPage();
}

// The value matters less than the initialiser, which registers the page during static
// initialisation.
const bool g_physicPageRegistered = TweakRegistry::Register("Physic", &CreatePhysicTweakPage);

// Squared distance seen from above. Z is left out, so two corners exactly above each other give 0.
float horizontal2(const vector3d& a, const vector3d& b) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    return dx * dx + dy * dy;
}

float length2(const vector3d& a, const vector3d& b) {
    return (b - a).getLengthSQ();
}

// Adds a wall when both its edges have a length.
void addWall(std::vector<ph::phBody*>& out, const vector3d& u1, const vector3d& u2, const vector3d& l1,
             const vector3d& l2) {
    if (length2(u1, u2) > kTiny && length2(l1, l2) > kTiny)
        if (ph::phBody* b = CreateWallBody(u1, u2, l1, l2)) out.push_back(b);
}

// Frees a wall body with its record.
void destroyWall(ph::phWorld* world, ph::phBody*& body) {
    // The record pointer is read while the body still exists, and the record is freed after
    // DestroyBody so that anything called during the destruction can still read userData. The
    // caller's pointer ends up null.
    if (!body) return;
    void* record = body->userData;
    if (world) world->DestroyBody(body);
    body = nullptr;
    delete static_cast<BodyUserRecord*>(record);
}

} // namespace

// --- the world -------------------------------------------------------------------------------

void CreatePhysicsWorld() {
    // A world made over another would leave the first one, and every body in it, unreachable.
    if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
    // No gravity: the simulation plane is the level's X and Y, and heights travel separately with
    // the shapes and records.
    auto* world = new (kSourceTag, __LINE__) ph::phWorld(ph::Vec2(0.0f, 0.0f), true);
    if (!world) return;
    world->warmStarting = true;
    world->continuousPhysics = false;
    world->SetContactListener(ContactListener::GetInstance());
    world->SetContactFilter(PhysicContactFilter::GetInstance());
    world->SetDestructionListener(PhysicDestructionListener::GetInstance());
    ph::BodyDef def;
    g_groundBody = world->CreateBody(&def);
    // Marks the ground body as the end of body walks. DestroyPhysicsWorld has to lift this mark
    // before its own walk, or the ground body would be left out.
    world->SetWalkEnd(g_groundBody);
    PhysicMgr::SetWorld(world);
}

// The order matters: the walls are removed while PhysicMgr still returns the world, since
// ForgetStaticCollisions fetches it from there, and the world is deleted after PhysicMgr has let
// go of it. Without a world, the lists and slots are still cleared.
void DestroyPhysicsWorld() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    // Knocked-over props go back first: their records point at fixtures of this world.
    KnockedPropPool::ReleaseAll();
    // Tearing everything down is no game event: the objects the records name may be gone.
    if (world) world->SetDestructionListener(nullptr);
    // The walls go with their records, and the level data forgets them: the data outlives the
    // world, and a world made later must give those triangles bodies again.
    PhysicAttributes::ForgetStaticCollisions();
    if (world && g_groundBody) {
        // Every body goes, the marked ground body too.
        world->SetWalkEnd(nullptr);
        ph::phBody* b = world->GetBodyList();
        while (b) {
            // Taken before the body is destroyed, because its link can't be read afterwards.
            ph::phBody* next = b->GetNext();
            world->DestroyBody(b);
            b = next;
        }
    }
    g_groundBody = nullptr;
    PhysicMgr::SetWorld(nullptr);
    delete world;
    PhysicAttributes::ClearSlots();
}

ph::phBody* GetGroundBody() {
    return g_groundBody;
}

// Builds a wall as a two-point shape with four heights. The footprint comes from the upper corners
// alone, so lower1 must lie below upper1 and lower2 below upper2; X and Y of the lower ones are
// ignored. Returns null without a world or when an allocation fails, leaving no record behind.
ph::phBody* CreateWallBody(const vector3d& upper1, const vector3d& upper2, const vector3d& lower1,
                           const vector3d& lower2) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return nullptr;
    auto* record = new (kSourceTag, __LINE__) BodyUserRecord();
    if (!record) return nullptr;
    // The record keeps the wall's extreme heights as raw float bits in world units, not divided by
    // 100, for GetWallHeights to read back.
    const float bottom = std::min(lower1.Z, lower2.Z), top = std::max(upper1.Z, upper2.Z);
    std::memcpy(&record->words[0], &bottom, 4);
    std::memcpy(&record->words[1], &top, 4);
    ph::BodyDef def;
    def.position = ph::Vec2(upper1.X / 100.0f, upper1.Y / 100.0f);
    def.angle = 0;
    def.userData = record;
    ph::phBody* body = world->CreateBody(&def);
    if (!body) {
        delete record;
        return nullptr;
    }
    ph::phPolygonShape shape;
    // Vertices are relative to the body's position. With upper1 at (1000, 200) and upper2 at
    // (1300, 600), the body stands at (10, 2) and the second vertex is (3, 4).
    const ph::Vec2 vertices[2] = {ph::Vec2(0.0f, 0.0f),
                                  ph::Vec2((upper2.X - upper1.X) / 100.0f, (upper2.Y - upper1.Y) / 100.0f)};
    const float heights[4] = {upper1.Z / 100.0f, upper2.Z / 100.0f, lower1.Z / 100.0f, lower2.Z / 100.0f};
    shape.Set(vertices, 2, heights);
    ph::FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 1.0f;
    body->CreateFixture(&fixture);
    return body;
}

bool GetWallHeights(const ph::phBody* body, float& bottom, float& top) {
    const auto* record = body ? static_cast<const BodyUserRecord*>(body->userData) : nullptr;
    // A record with an owner belongs to something other than a wall, and its words are not read as
    // heights. On false, bottom and top keep the caller's values.
    if (!record || record->owner) return false;
    std::memcpy(&bottom, &record->words[0], 4);
    std::memcpy(&top, &record->words[1], 4);
    return true;
}

// --- requests --------------------------------------------------------------------------------

void QueryAABBKdTree(PhysicAttributes* attrs, int32_t elapsed, const float box[6]) {
    kzf::ProfileScope profile("QueryAABBKdTree");
    // Counts down even when the tree is empty. It stops once below 1, so it can end at zero or
    // negative.
    if (attrs && attrs->lastStep >= 1) attrs->lastStep -= elapsed;
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    const NavArray<NavKdNode>& nodes = mgr.GetKdNodes();
    if (nodes.empty()) return;
    const float m = gCollisionInstancingRadius;
    const float lo[3] = {box[0] - m, box[1] - m, box[2] - m};
    const float hi[3] = {box[3] + m, box[4] + m, box[5] + m};
    const NavArray<uint32_t>& ids = mgr.GetKdTriangleIds();
    const NavKdEntry* entries = mgr.GetKdEntries().data;
    PhysicMgr::KdWalkEntry* stack = mgr.GetKdWalkStack();
    if (!stack) return;
    // An object asking for the box of its last update (at rest) gets the triangles it got then.
    PhysicAttributes::WallRequests* kept = attrs ? &attrs->wallRequests : nullptr;
    // Compared as bits, so reuse needs exactly the same box: even 0 and -0 count as different.
    uint32_t boxBits[6];
    for (int i = 0; i < 6; ++i) boxBits[i] = std::bit_cast<uint32_t>(box[i]);
    if (kept && kept->valid && kept->data == &mgr && kept->generation == mgr.GetDataGeneration() &&
        std::bit_cast<uint32_t>(kept->margin) == std::bit_cast<uint32_t>(m) &&
        std::equal(boxBits, boxBits + 6, kept->box)) {
        g_requests.insert(g_requests.end(), kept->ids.begin(), kept->ids.end());
        return;
    }
    // Other objects' requests may already be in the list; the ids from here on are this query's
    // own and the ones to keep.
    const size_t first = g_requests.size();
    // Depth first: the high child, then the low one, as the recursion would.
    int32_t top = 0;
    stack[top++].node = 0;
    while (top > 0) {
        const NavKdNode& n = nodes[uint32_t(stack[--top].node)];
        if (n.isInner) {
            // A box across the split visits both children; one whose upper side equals the split
            // visits the low child alone. The low child is pushed first so that the high one is
            // popped first.
            const bool high = hi[n.axis] > n.split;
            const bool low = lo[n.axis] <= n.split;
            if (low) stack[top++].node = n.low;
            if (high) stack[top++].node = n.high;
            continue;
        }
        // In a leaf, low is the index of its first entry and high the number of entries; a
        // negative low means an empty leaf.
        if (n.low < 0) continue;
        for (int32_t k = 0; k < n.high; ++k)
            if (entries[n.low + k].kind == 1) g_requests.push_back(ids[uint32_t(n.low + k)]);
    }
    if (kept) {
        kept->ids.assign(g_requests.begin() + std::ptrdiff_t(first), g_requests.end());
        std::copy(boxBits, boxBits + 6, kept->box);
        kept->margin = m;
        kept->data = &mgr;
        kept->generation = mgr.GetDataGeneration();
        kept->valid = true;
    }
}

// Gives the live list, not a copy. UpdateStaticCollisions empties it, so its contents hold for one
// round.
std::vector<uint32_t>& PhysicAttributes::GetRequests() {
    return g_requests;
}

// Brings the bodies in line with the latest requests. If the last round asked for 7 and 9 and this
// one for 9, 9 and 12, then 12 gets bodies, 9 keeps its own and 7 loses them. Run it after the
// round's queries: a triangle not asked for again is dropped.
void PhysicAttributes::UpdateStaticCollisions() {
    kzf::ProfileScope profile("PhysicAttributes::UpdateStaticCollisions()");
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    // After the swap the names are reversed: g_previousRequests holds this round's ids and
    // g_requests the last round's.
    std::swap(g_requests, g_previousRequests);
    const uint16_t stamp = mgr.AdvanceVisitStamp();
    for (uint32_t id : g_previousRequests) {
        uint16_t* word = mgr.StateOf(id);
        if (!word) continue;
        // A repeated id finds the bit set and builds nothing more. When creation fails the bit
        // stays clear, so the triangle is tried again whenever it is requested.
        if (!(*word & kCollisionBit) && CreateCollisionForTri(id)) *word |= kCollisionBit;
        *word = PhysicMgr::WithStamp(*word, stamp);
    }
    for (uint32_t id : g_requests) {
        uint16_t* word = mgr.StateOf(id);
        // A current stamp means the triangle was asked for again. Clearing the bit before deleting
        // makes a repeated id in the old list skip here.
        if (!word || PhysicMgr::StampOf(*word) == stamp || !(*word & kCollisionBit)) continue;
        *word = uint16_t(*word & ~kCollisionBit);
        DeleteCollisionForTri(id);
    }
    g_requests.clear();
}

// Turns a triangle into upright walls. In each case the corners are ordered so that, seen with X
// to the right and Y up, the triangle's normal lies to the right of the way from the first upper
// corner to the second; swapping them would turn the wall round. False means that no entry was
// stored.
bool PhysicAttributes::CreateCollisionForTri(uint32_t id) {
    kzf::ProfileScope profile("PhysicAttributes::CreateCollisionForTri()");
    vector3d v[3];
    if (!PhysicMgr::GetInstance().GetCorners(id, v)) return false;
    // Squared plan lengths: edge i runs from corner i to corner i + 1, and edge 2 back to corner
    // 0. The 25 below therefore means 5 units.
    const float L[3] = {horizontal2(v[0], v[1]), horizontal2(v[1], v[2]), horizontal2(v[2], v[0])};
    if (L[0] == 0 && L[1] == 0 && L[2] == 0) return false;
    std::vector<ph::phBody*> bodies;
    int shortEdge = -1;
    for (int i = 0; i < 3 && shortEdge < 0; ++i)
        if (L[i] < 25.0f) shortEdge = i;
    if (shortEdge >= 0) {
        // Two corners almost above each other: one wall from them to the third.
        const vector3d& P = v[shortEdge];
        const vector3d& K = v[(shortEdge + 1) % 3];
        const vector3d& A = v[(shortEdge + 2) % 3];
        // The higher of the two close corners goes on the upper side and the other on the lower,
        // and both sides meet at A.
        const bool pHigher = P.Z > K.Z;
        const vector3d u1 = pHigher ? P : A, u2 = pHigher ? A : K;
        const vector3d l1 = pHigher ? K : A, l2 = pHigher ? A : P;
        if (horizontal2(u1, u2) <= kTiny) return false;
        if (ph::phBody* b = CreateWallBody(u1, u2, l1, l2)) bodies.push_back(b);
    } else {
        // Standing on its longest edge: the corner opposite it splits the wall in two.
        int mi;
        // Picks the corner opposite the longest edge: edge 0 gives corner 2, edge 1 corner 0, edge
        // 2 corner 1. Squared lengths 900, 100 and 400 give corner 2.
        if (L[0] > L[1])
            mi = L[0] > L[2] ? 2 : 1;
        else
            mi = L[1] <= L[2] ? 1 : 0;
        const vector3d& M = v[mi];
        const vector3d& E1 = v[(mi + 1) % 3];
        const vector3d& E2 = v[(mi + 2) % 3];
        if (horizontal2(E2, M) < kTiny || horizontal2(E1, M) < kTiny) return false;
        // Dividing by the larger extent keeps R defined for a wall parallel to an axis.
        const bool onX = std::fabs(E2.X - E1.X) > std::fabs(E2.Y - E1.Y);
        const float R = onX ? (M.X - E1.X) / (E2.X - E1.X) : (M.Y - E1.Y) / (E2.Y - E1.Y);
        // Height of the long edge at M. With E1 (0, 0, 0), E2 (400, 0, 200) and M (100, 0, 300), R
        // is 0.25 and U is 50; S is 300, so M is above the edge and the walls meet at X 100,
        // reaching from 50 to 300 there.
        const float U = E1.Z + (E2.Z - E1.Z) * R;
        const float S = M.Z;
        if (S < U) {
            const vector3d mu(M.X, M.Y, U), ms(M.X, M.Y, S);
            addWall(bodies, E2, mu, E2, ms);
            addWall(bodies, mu, E1, ms, E1);
        } else {
            const float nx = E1.X + (E2.X - E1.X) * R, ny = E1.Y + (E2.Y - E1.Y) * R;
            const vector3d ns(nx, ny, S), nu(nx, ny, U);
            addWall(bodies, E1, ns, E1, nu);
            addWall(bodies, ns, E2, nu, E2);
        }
    }
    kzf::ProfileScope insert("PhysicAttributes::s_triCollisionMap.insert");
    // Call this only for a triangle without an entry: the assignment replaces the old vector, and
    // its bodies would stay in the world with nothing left to remove them.
    s_triCollisionMap[int32_t(id)] = std::move(bodies);
    return true;
}

// Leaves the collision bit to the caller, which must clear it or the triangle won't get bodies
// again. An unknown id is ignored.
void PhysicAttributes::DeleteCollisionForTri(uint32_t id) {
    kzf::ProfileScope profile("PhysicAttributes::DeleteCollisionForTri()");
    auto it = s_triCollisionMap.find(int32_t(id));
    if (it == s_triCollisionMap.end()) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (ph::phBody*& b : it->second) destroyWall(world, b);
    s_triCollisionMap.erase(it);
}

void PhysicAttributes::ForgetStaticCollisions() {
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (auto& [id, bodies] : s_triCollisionMap) {
        for (ph::phBody*& b : bodies) destroyWall(world, b);
        // The state word may be missing for an id, and the bodies are removed regardless.
        if (uint16_t* word = mgr.StateOf(uint32_t(id))) *word = uint16_t(*word & ~kCollisionBit);
    }
    s_triCollisionMap.clear();
    // Both lists go too, so the next update starts with no ids from before.
    g_requests.clear();
    g_previousRequests.clear();
}
