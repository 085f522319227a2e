// Per-object ground contact on writer-made levels: the walk across shared edges and its kd
// fallback, the gap and who is exempt from it, links and special surfaces, the wave, standing
// on a parked car's roof, teleports across a generated city and the global slots.
#include "Game/World/PhysicAttributes.h"

#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Character.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include "CollisionMeshWriter.h"
#include "LevelTestKit.h"
#include "../Vehicles/VehicleKit.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using leveltest::Builder;
using levelfile::Level;
using quarra::vector3d;

namespace {

// A level object of a metatype (a vehicle of the tests' kind for a vehicle) with a body whose
// user record names it.
struct Mover {
    MetaType type;
    std::unique_ptr<LevelObject> object;
    BodyUserRecord record;
    ph::phBody* body = nullptr;

    Mover(ph::phWorld& world, int32_t kind, bool character, bool vehicle)
        : object(vehicle ? new TestVehicle : new LevelObject(false)) {
        type.kind = kind;
        if (character) type.kindMask |= 2;
        type.isVehicle = vehicle;
        object->metaType = &type;
        record.owner = object.get();
        ph::BodyDef def;
        def.userData = &record;
        body = world.CreateBody(&def);
    }
    ~Mover() {
        GroundStateTable().erase(object.get());
        object->metaType = nullptr;
    }
    GroundOwnerState& state() { return GroundStateTable()[object.get()]; }
    TestVehicle& car() { return *static_cast<TestVehicle*>(object.get()); }
};

class GroundTest : public testing::Test {
protected:
    void Use(Level& level) {
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }

    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
    ph::phWorld world{ph::Vec2(0, 0), true};
};

// A flat road of 4 x 1 squares of 400 units at height 0 (eight triangles).
void Road(Builder& b, int z = 0) {
    b.Sector();
    for (int i = 0; i < 4; ++i) b.Square(levelfile::kRoad, i * 400, 0, i * 400 + 400, 400, z);
}

// Whether the triangle's x-y footprint holds the point (edges included).
bool Holds(PhysicMgr& mgr, uint32_t id, const vector3d& p) {
    vector3d v[3];
    if (!mgr.GetCorners(id, v)) return false;
    for (int k = 0; k < 3; ++k) {
        const vector3d& a = v[k];
        const vector3d& b = v[(k + 1) % 3];
        if ((b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X) < 0) return false;
    }
    return true;
}

} // namespace

TEST_F(GroundTest, TheWalkCrossesSharedEdgesWithoutALookup) {
    Level level;
    Builder b(level);
    Road(b);
    Use(level);
    PhysicAttributes attrs(1, nullptr, false);
    EXPECT_EQ(attrs.UpdateGround(vector3d(100, 50, 20), 150, 0, 0), 0) << "the first update looks up";
    const uint32_t first = attrs.parts[0].triangle;
    ASSERT_NE(first, kNoTriangle);
    const uint64_t lookups = PhysicAttributes::GetKdFallbackCount();
    // Along the road: every step crosses one or two shared edges.
    for (float x = 150; x < 1590; x += 90) {
        const vector3d p(x, 200 + float(int(x) % 7) * 20, 20);
        EXPECT_EQ(attrs.UpdateGround(p, 150, 0, 0), 0);
        EXPECT_TRUE(Holds(mgr, attrs.parts[0].triangle, p)) << x;
    }
    EXPECT_EQ(PhysicAttributes::GetKdFallbackCount(), lookups) << "no lookup while walking";
    EXPECT_EQ(attrs.parts[0].groundPoint.Z, 0);
    EXPECT_EQ(attrs.parts[0].normal, vector3d(0, 0, 1));

    // A point exactly on the shared diagonal of the first square stays in its triangle.
    PhysicAttributes edge(1, nullptr, false);
    edge.UpdateGround(vector3d(300, 50, 10), 150, 0, 0);
    const uint32_t lower = edge.parts[0].triangle;
    edge.UpdateGround(vector3d(200, 200, 10), 150, 0, 0);
    EXPECT_EQ(edge.parts[0].triangle, lower) << "on the edge counts as inside";
    EXPECT_NE(first, kNoTriangle);
}

// The normal an update leaves is the one its triangle's corners give, bit for bit, however
// the part got there: walking across a hilly grid where every triangle leans its own way, going
// back and forth over one shared edge, and jumping away and back (so a normal kept from the
// corners before must never outlive them).
TEST_F(GroundTest, TheNormalIsAlwaysTheOneOfTheTriangleReached) {
    Level level;
    Builder b(level);
    b.Sector();
    constexpr int kCells = 6, kSize = 400;
    auto height = [](int i, int j) { return (i * 37 + j * 53 + i * j * 11) % 90; };
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j) {
            const int x0 = i * kSize, y0 = j * kSize, x1 = x0 + kSize, y1 = y0 + kSize;
            const int a[3] = {x0, y0, height(i, j)}, c[3] = {x1, y1, height(i + 1, j + 1)};
            const int bb[3] = {x1, y0, height(i + 1, j)}, d[3] = {x0, y1, height(i, j + 1)};
            b.Triangle(levelfile::kRoad, a, bb, c);
            b.Triangle(levelfile::kRoad, a, c, d);
        }
    Use(level);
    auto expected = [&](const PhysicAttributes& attrs) {
        vector3d v[3];
        EXPECT_TRUE(mgr.GetCorners(attrs.parts[0].triangle, v));
        EXPECT_EQ(std::memcmp(v, attrs.parts[0].vertices, sizeof v), 0);
        vector3d n = (v[1] - v[0]).crossProduct(v[2] - v[0]);
        return n.normalize();
    };
    auto same = [](const vector3d& a, const vector3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

    PhysicAttributes attrs(1, nullptr, false);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-140.0f, 140.0f);
    vector3d p(200, 200, 200);
    int changes = 0;
    vector3d last;
    for (int n = 0; n < 400; ++n) {
        p.X = std::clamp(p.X + step(rng), 10.0f, kCells * kSize - 10.0f);
        p.Y = std::clamp(p.Y + step(rng), 10.0f, kCells * kSize - 10.0f);
        attrs.UpdateGround(p, 300, 0, 0);
        ASSERT_NE(attrs.parts[0].triangle, kNoTriangle) << n;
        const vector3d want = expected(attrs);
        EXPECT_TRUE(same(attrs.parts[0].normal, want)) << n;
        EXPECT_GT(want.Z, 0.9f) << n;
        if (!same(want, last)) ++changes;
        last = want;
    }
    EXPECT_GT(changes, 100) << "the walk leaves its triangle often";

    // Across the first square's diagonal and back, then a jump across the grid and back: each
    // update ends on other corners than the one before.
    const vector3d points[] = {{300, 100, 200}, {100, 300, 200}, {300, 100, 200}, {2300, 2300, 200},
                               {300, 100, 200}, {100, 300, 200}, {100, 300, 200}};
    for (const vector3d& q : points) {
        attrs.UpdateGround(q, 300, 0, 0);
        EXPECT_TRUE(Holds(mgr, attrs.parts[0].triangle, q));
        EXPECT_TRUE(same(attrs.parts[0].normal, expected(attrs))) << q.X << "," << q.Y;
    }
    // A part that took over another's ground and a reset part still get their own triangle's.
    PhysicAttributes two(2, nullptr, false);
    two.UpdateGround(vector3d(1500, 900, 200), 300, 0, 0);
    PhysicAttributes::CopyPart(&two, &attrs, 0, 1);
    two.UpdateGround(vector3d(1500, 900, 200), 300, 1, 0);
    EXPECT_EQ(two.parts[1].triangle, two.parts[0].triangle);
    EXPECT_TRUE(same(two.parts[1].normal, two.parts[0].normal));
    two.ResetParts();
    two.UpdateGround(vector3d(700, 1900, 200), 300, 0, 0);
    EXPECT_TRUE(same(two.parts[0].normal, expected(two)));
}

TEST_F(GroundTest, ANeighbourThatIsNoGroundFallsBackToTheLookup) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto ground = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    // Next to it a square the lookup must not take, over a lower floor it must.
    const auto excluded =
        b.Square(levelfile::kSidewalk, 400, 0, 800, 400, 0, levelfile::MakeState(levelfile::kNoGroundLookup));
    const auto below = b.Square(levelfile::kPark, 400, 0, 800, 400, -60);
    Use(level);
    ASSERT_NE(level.Find(ground.first)->neighbour[1], -1) << "the squares share an edge";
    PhysicAttributes attrs(1, nullptr, false);
    attrs.UpdateGround(vector3d(300, 100, 10), 150, 0, 0);
    const uint64_t lookups = PhysicAttributes::GetKdFallbackCount();
    EXPECT_EQ(attrs.UpdateGround(vector3d(500, 100, 10), 150, 0, 0), -60);
    EXPECT_EQ(PhysicAttributes::GetKdFallbackCount(), lookups + 1);
    EXPECT_TRUE(attrs.parts[0].triangle == below.first || attrs.parts[0].triangle == below.second);
    EXPECT_NE(attrs.parts[0].triangle, excluded.first);
    EXPECT_NE(attrs.parts[0].triangle, excluded.second);
}

TEST_F(GroundTest, TheGapRefusesHighGroundUnlessTheOwnerIsExempt) {
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    b.Square(levelfile::kRoad, 1000, 0, 1400, 400, 1200);
    b.Square(levelfile::kRoad, 2000, 0, 2400, 400, 5000);
    Use(level);
    struct Case {
        const char* name;
        int32_t kind;
        bool character, vehicle, gapExempt, wideGap;
        bool acceptsHigh, acceptsHigher;
    } cases[] = {
        {"pedestrian", 10, true, false, false, false, false, false},
        {"helicopter", 7, false, true, false, false, true, true},
        {"aeroplane", 8, false, true, false, false, true, true},
        {"gap-exempt character", 10, true, false, true, false, true, true},
        {"car", 4, false, true, false, false, false, false},
        {"wide-gap car", 4, false, true, false, true, true, true},
        // The flags belong to their classes: a car's gap-exempt flag does nothing.
        {"car marked gap-exempt", 4, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mover m(world, c.kind, c.character, c.vehicle);
        m.state().gapExempt = c.gapExempt;
        if (c.vehicle) m.car().m_wideGroundGap = c.wideGap;
        PhysicAttributes attrs(1, m.body, false);
        ASSERT_EQ(attrs.GetOwner(), m.object.get());
        EXPECT_EQ(attrs.UpdateGround(vector3d(200, 200, 0), 150, 0, 0), 0);
        // 1200 above the last ground (searched from just below it).
        const float high = attrs.UpdateGround(vector3d(1200, 200, 1100), 150, 0, 0);
        EXPECT_EQ(high, c.acceptsHigh ? 1200 : 1100);
        EXPECT_EQ(attrs.parts[0].groundPoint, vector3d(1200, 200, c.acceptsHigh ? 1200 : 1100));
        // 5000 above the start: within 10000, beyond 1000 of either ground before.
        attrs.parts[0].groundPoint.Z = 0;
        EXPECT_EQ(attrs.UpdateGround(vector3d(2200, 200, 4900), 150, 0, 0), c.acceptsHigher ? 5000 : 4900);
        world.DestroyBody(m.body);
    }
    // An explicit gap replaces the default.
    PhysicAttributes attrs(1, nullptr, false);
    attrs.UpdateGround(vector3d(200, 200, 0), 150, 0, 0);
    EXPECT_EQ(attrs.UpdateGround(vector3d(1200, 200, 1100), 150, 0, 1500), 1200);
}

TEST_F(GroundTest, LinksAndSpecialSurfacesOfTheTriangleReached) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto street = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    // A bridge deck 100 up, linked from the street; a roof 400 up, linked too but above the
    // window; and an awning (not ground) 150 up.
    const auto deck = b.Square(levelfile::kSidewalk, 0, 0, 400, 400, 100);
    const auto roof = b.Square(levelfile::kPark, 0, 0, 400, 400, 400);
    const auto awning =
        b.Square(levelfile::kBuildingBase, 0, 0, 400, 400, 150, levelfile::MakeState(levelfile::kNoGroundLookup));
    for (uint32_t id : {street.first, street.second}) {
        levelfile::Triangle& t = const_cast<levelfile::Triangle&>(*level.Find(id));
        t.links = {roof.first, roof.second, deck.first, deck.second, awning.first, awning.second};
    }
    // The street is all the kd tree lists, so the lookup lands there.
    level.kd.assign(1, levelfile::KdNode{});
    level.kd[0].ids = {street.first, street.second};
    levelfile::FindNeighbours(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));

    PhysicAttributes attrs(1, nullptr, false);
    EXPECT_EQ(attrs.UpdateGround(vector3d(300, 100, 50), 150, 0, 0), 100) << "the deck is under the window";
    EXPECT_TRUE(attrs.parts[0].linkSwitched);
    EXPECT_TRUE(attrs.parts[0].triangle == deck.first || attrs.parts[0].triangle == deck.second);
    // The awning (150) lies within half the window (75) below the top (200).
    EXPECT_EQ(attrs.parts[0].specialHeight, 150);
    EXPECT_EQ(attrs.parts[0].specialNormal, vector3d(0, 0, -1));
    EXPECT_TRUE(attrs.nearSpecialSurface);

    // From the street with a window of 400 (top 400): the deck wins over the street, the roof
    // at the top is not below it, and the awning lies more than 200 below the top.
    PhysicAttributes wide(1, nullptr, false);
    wide.parts[0].triangle = street.second;
    mgr.GetCorners(street.second, wide.parts[0].vertices);
    EXPECT_EQ(wide.UpdateGround(vector3d(300, 100, 0), 400, 0, 0), 100);
    EXPECT_TRUE(wide.parts[0].linkSwitched);
    EXPECT_EQ(wide.parts[0].specialHeight, kNoGround);
    EXPECT_FALSE(wide.nearSpecialSurface);
}

TEST_F(GroundTest, PartsTakeOverGroundAndResetAndTheWaveRuns) {
    Level level;
    Builder b(level);
    Road(b, 30);
    Use(level);
    PhysicAttributes attrs(3, nullptr, false);
    attrs.UpdateGround(vector3d(500, 100, 40), 150, 1, 0);
    const uint32_t t = attrs.parts[1].triangle;
    ASSERT_NE(t, kNoTriangle);
    // From a part without a triangle the target keeps its own.
    attrs.parts[2].triangle = t;
    attrs.UpdateGroundFromPart(0, 150, vector3d(500, 100, 40), 2);
    EXPECT_EQ(attrs.parts[2].triangle, t);
    EXPECT_EQ(attrs.UpdateGroundFromPart(1, 150, vector3d(510, 100, 40), 0), 30);
    EXPECT_EQ(attrs.parts[0].triangle, t);

    PhysicAttributes other(1, nullptr, false);
    other.groundNormal = vector3d(0, 1, 0);
    PhysicAttributes::CopyPart(&other, &attrs, 1, 0);
    EXPECT_EQ(other.parts[0].triangle, t);
    EXPECT_TRUE(other.parts[0].linkSwitched);
    EXPECT_EQ(other.groundNormal, attrs.groundNormal);
    PhysicAttributes::SetPartSurface(&attrs, 2, 7);
    EXPECT_EQ(attrs.parts[2].surface, 7);
    EXPECT_EQ(attrs.parts[2].previousSurface, 1);

    attrs.ResetParts();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attrs.parts[i].triangle, kNoTriangle);
        EXPECT_EQ(attrs.parts[i].surface, i == 0 ? 1 : 0);
        EXPECT_EQ(attrs.parts[i].specialHeight, kNoGround);
    }

    attrs.waterLevel = 100;
    struct Wave {
        float time, x, height;
    } waves[] = {{0, 0, 100}, {1.5f, 0, 115}, {4.5f, 0, 85}, {0, 625, 115}, {0, -625, 115}, {6, 0, 100}, {3, 0, 100}};
    for (const Wave& w : waves) {
        SetGameRunningTime(w.time);
        EXPECT_NEAR(attrs.GetWaterHeight(vector3d(w.x, 999, 0)), w.height, 1e-3f) << w.time << " " << w.x;
    }
    SetGameRunningTime(0);
    attrs.ResetGroundNormal();
    EXPECT_EQ(attrs.waterLevel, 0);
}

// A part taking over another's ground ends where its own walk from that ground would: in the
// start's triangle (the shortcut), across edges, on a shared edge, and from a linked triangle.
TEST_F(GroundTest, APartTakingOverGroundEndsWhereItsOwnWalkWould) {
    Level level;
    Builder b(level);
    b.Sector();
    // A warped square (its two triangles differ in slope), a flat one east of it, and a street
    // with a deck linked above it.
    const int a[3] = {0, 0, 0}, bb[3] = {400, 0, 40}, c[3] = {400, 400, 80}, d[3] = {0, 400, 200};
    b.Triangle(levelfile::kRoad, a, bb, c);
    b.Triangle(levelfile::kRoad, a, c, d);
    b.Square(levelfile::kRoad, 400, 0, 800, 400, 40);
    const auto street = b.Square(levelfile::kRoad, 2000, 0, 2400, 400, 0);
    const auto deck = b.Square(levelfile::kSidewalk, 2000, 0, 2400, 400, 100);
    for (uint32_t id : {street.first, street.second})
        const_cast<levelfile::Triangle&>(*level.Find(id)).links = {deck.first, deck.second};
    Use(level);

    struct Case {
        const char* name;
        vector3d from, to;
    } cases[] = {
        {"same triangle", vector3d(300, 100, 50), vector3d(350, 60, 50)},
        {"the square's other triangle", vector3d(300, 100, 50), vector3d(100, 300, 150)},
        {"the flat square east", vector3d(300, 100, 50), vector3d(700, 200, 60)},
        {"on the shared diagonal", vector3d(300, 100, 50), vector3d(200, 200, 60)},
        {"a corner", vector3d(300, 100, 50), vector3d(400, 0, 60)},
        {"under the linked deck", vector3d(2300, 100, 50), vector3d(2350, 60, 50)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PhysicAttributes taken(2, nullptr, false), walked(2, nullptr, false);
        taken.UpdateGround(k.from, 150, 0, 0);
        walked.UpdateGround(k.from, 150, 0, 0);
        const float h = taken.UpdateGroundFromPart(0, 150, k.to, 1);
        const PhysicPart& t = taken.parts[1];
        // Whether the triangle reached carries this lookup's stamp (a walk leaves it, a lookup
        // in the kd tree does not).
        const auto marked = [&](uint32_t id) {
            const NavTriangle* reached = mgr.GetTriangle(id);
            return reached && PhysicMgr::StampOf(mgr.GetStates()[reached->stateIndex]) == mgr.GetVisitStamp();
        };
        const bool takenMarked = marked(t.triangle);
        // The walk itself, from the same start.
        PhysicPart& w = walked.parts[1];
        const PhysicPart& start = walked.parts[0];
        w.triangle = start.triangle;
        std::copy(std::begin(start.vertices), std::end(start.vertices), std::begin(w.vertices));
        w.position = start.position;
        EXPECT_EQ(walked.UpdateGround(k.to, 150, 1, 0), h);
        EXPECT_EQ(marked(w.triangle), takenMarked);
        EXPECT_EQ(w.triangle, t.triangle);
        EXPECT_EQ(w.normal, t.normal);
        EXPECT_EQ(w.specialHeight, t.specialHeight);
        EXPECT_EQ(w.specialNormal, t.specialNormal);
        EXPECT_EQ(w.linkSwitched, t.linkSwitched);
        EXPECT_EQ(w.position, t.position);
        EXPECT_EQ(w.groundPoint, t.groundPoint);
        EXPECT_EQ(walked.nearSpecialSurface, taken.nearSpecialSurface);
        EXPECT_TRUE(Holds(mgr, t.triangle, k.to));
    }
}

// A triangle is known to have nothing to scan only without links and without a neighbour of a
// special surface; the walk that skips the scan there leaves what the scan would, and the share
// found with the body's update is the one asked for after it.
TEST_F(GroundTest, TrianglesKnownQuietLeaveWhatTheScanWould) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto plain = b.Square(levelfile::kRoad, 4000, 0, 4400, 400, 0);
    const auto besideSpecial = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    const auto special =
        b.Square(levelfile::kSidewalk, 400, 0, 800, 400, 0, levelfile::MakeState(levelfile::kNoGroundLookup));
    b.Square(levelfile::kPark, 400, 0, 800, 400, -60);
    const auto street = b.Square(levelfile::kRoad, 2000, 0, 2400, 400, 0);
    const auto deck = b.Square(levelfile::kSidewalk, 2000, 0, 2400, 400, 100);
    for (uint32_t id : {street.first, street.second})
        const_cast<levelfile::Triangle&>(*level.Find(id)).links = {deck.first, deck.second};
    Use(level);
    const auto quiet = [&](uint32_t id) { return mgr.GetTriangle(id)->scanQuiet != 0; };
    EXPECT_TRUE(quiet(plain.first) && quiet(plain.second));
    EXPECT_FALSE(quiet(street.first) || quiet(street.second)) << "links";
    EXPECT_FALSE(quiet(special.first) || quiet(special.second)) << "special beside special";
    ASSERT_NE(level.Find(besideSpecial.first)->neighbour[1], -1);
    EXPECT_NE(quiet(besideSpecial.first), quiet(besideSpecial.second)) << "only one has the special neighbour";

    const struct {
        const char* name;
        vector3d from, to;
    } cases[] = {
        {"plain", vector3d(4300, 100, 50), vector3d(4100, 300, 50)},
        {"beside the special square", vector3d(300, 100, 50), vector3d(100, 300, 50)},
        {"under the linked deck", vector3d(2300, 100, 50), vector3d(2100, 300, 50)},
    };
    const auto samePart = [](const PhysicPart& x, const PhysicPart& y) {
        EXPECT_EQ(x.triangle, y.triangle);
        EXPECT_EQ(std::memcmp(x.vertices, y.vertices, sizeof x.vertices), 0);
        EXPECT_EQ(x.normal, y.normal);
        EXPECT_EQ(x.specialHeight, y.specialHeight);
        EXPECT_EQ(x.specialNormal, y.specialNormal);
        EXPECT_EQ(x.linkSwitched, y.linkSwitched);
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(x.groundPoint, y.groundPoint);
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // shared: the body's update finds the share; asked: it is asked for after the update;
        // scanned: every triangle's flag cleared, so every walk scans.
        PhysicAttributes shared(2, nullptr, false), asked(2, nullptr, false), scanned(2, nullptr, false);
        for (PhysicAttributes* p : {&shared, &asked, &scanned}) p->UpdateGround(k.from, 150, 0, 0);
        PhysicAttributes::PartGroundShare found;
        const float h = shared.UpdateGroundAndShare(k.from, 150, 0, 0, found);
        EXPECT_EQ(asked.UpdateGround(k.from, 150, 0, 0), h);
        const PhysicAttributes::PartGroundShare share = asked.ShareGroundOf(0);
        EXPECT_EQ(found.from, share.from);
        EXPECT_EQ(found.copies, share.copies);
        EXPECT_EQ(found.start, share.start);
        samePart(shared.parts[0], asked.parts[0]);

        std::vector<uint8_t> flags;
        for (const NavSector& sector : mgr.GetSectors())
            for (const NavLayer& layer : sector.layers)
                for (const NavTriangle& t : layer.triangles) {
                    flags.push_back(t.scanQuiet);
                    const_cast<NavTriangle&>(t).scanQuiet = 0;
                }
        EXPECT_EQ(scanned.UpdateGround(k.from, 150, 0, 0), h);
        const float taken = scanned.UpdateGroundFromPart(0, 150, k.to, 1);
        size_t i = 0;
        for (const NavSector& sector : mgr.GetSectors())
            for (const NavLayer& layer : sector.layers)
                for (const NavTriangle& t : layer.triangles) const_cast<NavTriangle&>(t).scanQuiet = flags[i++];
        samePart(scanned.parts[0], shared.parts[0]);
        EXPECT_EQ(shared.UpdateGroundFromPart(found, 150, k.to, 1), taken);
        samePart(scanned.parts[1], shared.parts[1]);
        EXPECT_EQ(scanned.nearSpecialSurface, shared.nearSpecialSurface);
    }
}

TEST_F(GroundTest, ACharacterStandsOnAParkedCarsRoofUntilItWalksOff) {
    Level level;
    Builder b(level);
    Road(b);
    Use(level);
    CollisionMesh car;
    car.Build(collisionmesh::MakeMesh({collisionmesh::CarShell(400, 180, 150)}).get(), "car");
    car.Transform(quarra::matrix4::translation(vector3d(800, 200, 0)));
    Mover vehicle(world, 4, false, true);
    vehicle.car().GiveMesh(car);
    Mover walker(world, 10, true, false);
    GroundOwnerState& s = walker.state();
    s.platform = vehicle.object.get();
    s.onPlatform = true;
    PhysicAttributes attrs(1, walker.body, false);
    auto stepTo = [&](float x) {
        s.box = quarra::box3d(vector3d(x - 20, 180, 150), vector3d(x + 20, 220, 330));
        return attrs.UpdateGround(vector3d(x, 200, 150), 150, 0, 0);
    };
    // The roof spans x 700 to 780 around the car's middle; the body is 82.5 high.
    EXPECT_EQ(stepTo(760), 150);
    EXPECT_EQ(attrs.parts[0].platformHeight, 150);
    EXPECT_TRUE(s.onPlatform);
    EXPECT_NEAR(stepTo(900), 82.5f, 1e-3f) << "on the bonnet";
    // In a vehicle (flag bit 0) the platform is not looked at.
    s.vehicle = vehicle.object.get();
    s.vehicleFlags = 1;
    EXPECT_EQ(stepTo(760), 0);
    s.vehicle = nullptr;
    // Beside the car (the box still overlaps it, the position is off it): off the platform.
    EXPECT_EQ(stepTo(1010), 0) << "past the car";
    EXPECT_FALSE(s.onPlatform);
    EXPECT_EQ(s.platform, nullptr);
    EXPECT_EQ(stepTo(760), 0) << "no longer on it";
    world.DestroyBody(walker.body);
    world.DestroyBody(vehicle.body);
}

// A node whose model box is given.
class BoxNode : public quarra::CEmptySceneNode {
public:
    explicit BoxNode(const quarra::box3d& box) : CEmptySceneNode(-1), box_(box) {}
    const quarra::box3d& getBoundingBox() const override { return box_; }

private:
    quarra::box3d box_;
};

// A Character keeps its platform, its gap exemption and its seat in its own fields; of the
// table only the byte that keeps it off platforms is read.
TEST_F(GroundTest, ACharacterObjectStandsOnThePlatformOfItsOwnFields) {
    Level level;
    Builder b(level);
    Road(b);
    b.Square(levelfile::kRoad, 1600, 0, 2000, 400, 1200);
    Use(level);
    CollisionMesh car;
    car.Build(collisionmesh::MakeMesh({collisionmesh::CarShell(400, 180, 150)}).get(), "car");
    car.Transform(quarra::matrix4::translation(vector3d(800, 200, 0)));
    Mover vehicle(world, 4, false, true);
    vehicle.car().GiveMesh(car);
    MetaType type;
    type.kind = 10;
    type.kindMask |= 2;
    Character walker(false);
    walker.metaType = &type;
    BodyUserRecord record;
    record.owner = &walker;
    ph::BodyDef def;
    def.userData = &record;
    ph::phBody* body = world.CreateBody(&def);
    quarra::RefPtr<BoxNode> node(new BoxNode(quarra::box3d(vector3d(-20, -20, 0), vector3d(20, 20, 180))));
    walker.sceneNode = node;
    walker.m_platform = vehicle.object.get();
    walker.m_onPlatform = true;
    PhysicAttributes attrs(1, body, false);
    auto stepTo = [&](float x, float z = 150) {
        node->setPosition(vector3d(x, 200, z));
        node->updateAbsoluteTransformation(0);
        return attrs.UpdateGround(vector3d(x, 200, z), 150, 0, 0);
    };
    GroundStateTable()[&walker].onPlatform = false;
    EXPECT_EQ(stepTo(760), 150) << "the field, not the table";
    EXPECT_TRUE(walker.m_onPlatform);
    GroundStateTable()[&walker].platformExcluding = 1;
    EXPECT_EQ(stepTo(760), 0) << "kept off platforms";
    GroundStateTable().erase(&walker);
    // Seated in a vehicle the platform is not looked at; linked to one but not seated it is.
    TestVehicle seat;
    walker.setVehicle(&seat);
    EXPECT_EQ(stepTo(760), 150);
    walker.m_stateFlags |= Character::kStateSeated;
    EXPECT_EQ(stepTo(760), 0);
    walker.m_stateFlags = 0;
    walker.setVehicle(nullptr);
    // Past the car: off the platform, in the character's fields.
    EXPECT_EQ(stepTo(1010), 0);
    EXPECT_FALSE(walker.m_onPlatform);
    EXPECT_EQ(walker.m_platform, nullptr);
    // The gap: ground 1200 above the last is refused unless the character is exempt.
    EXPECT_EQ(stepTo(1500, 0), 0);
    EXPECT_EQ(stepTo(1700, 1100), 1100) << "too high a step";
    attrs.parts[0].groundPoint.Z = 0;
    walker.m_gapExempt = true;
    EXPECT_EQ(stepTo(1700, 1100), 1200);
    EXPECT_EQ(GroundStateTable().count(&walker), 0u);
    world.DestroyBody(body);
    world.DestroyBody(vehicle.body);
    walker.metaType = nullptr;
}

TEST_F(GroundTest, ATeleportAcrossTheCityFindsTheNewGround) {
    const Level level = leveltest::City(17, 20000);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const levelfile::Sector& s : level.sectors)
        for (const levelfile::Vertex& v : s.vertices) {
            lo[0] = std::min(lo[0], v.x * 4.0f), hi[0] = std::max(hi[0], v.x * 4.0f);
            lo[1] = std::min(lo[1], v.y * 4.0f), hi[1] = std::max(hi[1], v.y * 4.0f);
        }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]);
    PhysicAttributes attrs(1, nullptr, false);
    int found = 0;
    for (int n = 0; n < 300; ++n) {
        const vector3d p(x(rng), y(rng), 50);
        uint32_t want = kNoTriangle;
        float h = kNoHeightYet;
        mgr.GetTriangleFromPos(want, p, h);
        attrs.SetPosition(p, 150);
        EXPECT_EQ(attrs.parts[0].position, p);
        EXPECT_EQ(attrs.parts[0].groundPoint, p);
        EXPECT_EQ(attrs.lastStep, -1);
        if (want == kNoTriangle) continue;
        ++found;
        // The walk runs in the ground plane: it ends on a triangle under the point, on
        // whichever floor the way there leads to.
        EXPECT_TRUE(Holds(mgr, attrs.parts[0].triangle, p)) << n;
    }
    EXPECT_GT(found, 100);
}

TEST(PhysicSlots, TheHundredAndFirstObjectGetsNoSlot) {
    PhysicAttributes::ClearSlots();
    std::vector<std::unique_ptr<PhysicAttributes>> objects;
    for (int i = 0; i < 101; ++i) objects.emplace_back(new PhysicAttributes(1, nullptr, true));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(objects[size_t(i)]->slot, i);
    EXPECT_EQ(objects[100]->slot, -1);
    objects[7].reset();
    EXPECT_FALSE(PhysicAttributes::IsSlotUsed(7));
    EXPECT_EQ(PhysicAttributes(1, nullptr, true).slot, 7);
    EXPECT_EQ(PhysicAttributes(2, nullptr, false).slot, -1);
    objects.clear();
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(PhysicAttributes::IsSlotUsed(i));
}

// --- wall bodies -----------------------------------------------------------------------------

namespace {

struct WallCorners {
    vector3d u1, u2, l1, l2;
};

// The corners of a wall body in world units.
WallCorners CornersOf(const ph::phBody* body) {
    const auto* shape = static_cast<const ph::phPolygonShape*>(body->GetFixtureList()->GetShape());
    const ph::Vec2 at = body->GetPosition();
    auto corner = [&](int i, float h) {
        return vector3d((at.x + shape->vertices[i].x) * 100.0f, (at.y + shape->vertices[i].y) * 100.0f, h * 100.0f);
    };
    return {corner(0, shape->UpperHeight(0)), corner(1, shape->UpperHeight(1)), corner(0, shape->LowerHeight(0)),
            corner(1, shape->LowerHeight(1))};
}

void ExpectNear(const vector3d& got, const vector3d& want, const char* what) {
    EXPECT_NEAR(got.X, want.X, 0.01f) << what;
    EXPECT_NEAR(got.Y, want.Y, 0.01f) << what;
    EXPECT_NEAR(got.Z, want.Z, 0.01f) << what;
}

class WallTest : public testing::Test {
protected:
    void SetUp() override {
        CreatePhysicsWorld();
        radius_ = gCollisionInstancingRadius;
    }
    void TearDown() override {
        gCollisionInstancingRadius = radius_;
        DestroyPhysicsWorld();
    }
    void Use(Level& level, uint32_t leafTriangles = 32) {
        levelfile::FindNeighbours(level);
        levelfile::KdBuildOptions options;
        options.maxLeafTriangles = leafTriangles;
        levelfile::BuildKdTree(level, options);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }
    uint32_t Wall(Builder& b, const int a[3], const int c[3], const int d[3]) {
        return b.Triangle(levelfile::kBuildingBase, a, c, d, levelfile::MakeState(levelfile::kWall));
    }
    bool HasBit5(uint32_t id) { return (*mgr.StateOf(id) & PhysicMgr::kStateCollisionBit) != 0; }
    const std::vector<ph::phBody*>* BodiesOf(uint32_t id) {
        auto it = PhysicAttributes::s_triCollisionMap.find(int32_t(id));
        return it == PhysicAttributes::s_triCollisionMap.end() ? nullptr : &it->second;
    }
    void Ask(const float box[6]) { QueryAABBKdTree(nullptr, 16, box); }
    // A mover beside the wall of OneWallAskedFor.
    static constexpr float kMover[6] = {900, 300, 0, 950, 350, 180};
    // A level of one sector holding one wall, in use, the wall asked for by kMover and the
    // requests served; the wall's triangle.
    uint32_t OneWallAskedFor(Level& level) {
        Builder b(level);
        b.Sector();
        const int a[3] = {1000, 400, 0}, c[3] = {1400, 400, 0}, d[3] = {1400, 400, 300};
        const uint32_t wall = Wall(b, a, c, d);
        Use(level);
        Ask(kMover);
        PhysicAttributes::UpdateStaticCollisions();
        return wall;
    }

    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
    float radius_ = 500;
};

} // namespace

TEST_F(WallTest, TheWorldStartsWithItsGroundBody) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetBodyCount(), 1);
    EXPECT_EQ(world->GetBodyList(), GetGroundBody());
    EXPECT_EQ(world->walkEnd, GetGroundBody());
    EXPECT_EQ(GetGroundBody()->GetType(), ph::kStaticBody);
    EXPECT_TRUE(world->warmStarting);
    EXPECT_FALSE(world->continuousPhysics);
    EXPECT_EQ(world->gravity.x, 0);
    EXPECT_EQ(world->gravity.y, 0);
}

TEST_F(WallTest, WallShapesFollowTheTriangle) {
    Level level;
    Builder b(level);
    b.Sector();
    // Two corners 4 apart (below 5) one above the other, the apex 300 away.
    const int p[3] = {0, 0, 0}, k[3] = {4, 0, 200}, a[3] = {300, 0, 100};
    const uint32_t stacked = Wall(b, p, k, a);
    // Standing on its longest edge E1 E2 (from x 1000 to 1400 rising 0 to 40), the opposite
    // corner M above it (S >= U) and below it (S < U).
    const int e1[3] = {1000, 0, 0}, e2[3] = {1400, 0, 40}, above[3] = {1100, 0, 300}, below[3] = {1100, 0, -200};
    const uint32_t upright = Wall(b, above, e1, e2);
    const uint32_t hanging = Wall(b, below, e1, e2);
    // A point footprint.
    const int q[3] = {2000, 0, 0}, r[3] = {2000, 0, 100}, s[3] = {2000, 0, 300};
    const uint32_t point = Wall(b, q, r, s);
    Use(level);

    ASSERT_TRUE(PhysicAttributes::CreateCollisionForTri(stacked));
    ASSERT_EQ(BodiesOf(stacked)->size(), 1u);
    WallCorners w = CornersOf((*BodiesOf(stacked))[0]);
    // K (z 200) is above P: upper (A, K), lower (A, P).
    ExpectNear(w.u1, vector3d(300, 0, 100), "upper first");
    ExpectNear(w.u2, vector3d(4, 0, 200), "upper second");
    ExpectNear(w.l1, vector3d(300, 0, 100), "lower first");
    // The wall holds heights at its two corners: P's height under K.
    ExpectNear(w.l2, vector3d(4, 0, 0), "lower second");
    float bottom = 0, top = 0;
    ASSERT_TRUE(GetWallHeights((*BodiesOf(stacked))[0], bottom, top));
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(top, 200);

    // S >= U: M = (1100, 0, 300), U = 10 on E1 E2; N = (1100, 0).
    ASSERT_TRUE(PhysicAttributes::CreateCollisionForTri(upright));
    ASSERT_EQ(BodiesOf(upright)->size(), 2u);
    w = CornersOf((*BodiesOf(upright))[0]);
    ExpectNear(w.u1, vector3d(1000, 0, 0), "first upper first");
    ExpectNear(w.u2, vector3d(1100, 0, 300), "first upper second (N, S)");
    ExpectNear(w.l2, vector3d(1100, 0, 10), "first lower second (N, U)");
    w = CornersOf((*BodiesOf(upright))[1]);
    ExpectNear(w.u1, vector3d(1100, 0, 300), "second upper first");
    ExpectNear(w.u2, vector3d(1400, 0, 40), "second upper second");
    ExpectNear(w.l1, vector3d(1100, 0, 10), "second lower first");

    // S < U: M = (1100, 0, -200).
    ASSERT_TRUE(PhysicAttributes::CreateCollisionForTri(hanging));
    ASSERT_EQ(BodiesOf(hanging)->size(), 2u);
    w = CornersOf((*BodiesOf(hanging))[0]);
    ExpectNear(w.u1, vector3d(1400, 0, 40), "first upper first (E2)");
    ExpectNear(w.u2, vector3d(1100, 0, 10), "first upper second (M, U)");
    ExpectNear(w.l2, vector3d(1100, 0, -200), "first lower second (M, S)");
    w = CornersOf((*BodiesOf(hanging))[1]);
    ExpectNear(w.u1, vector3d(1100, 0, 10), "second upper first (M, U)");
    ExpectNear(w.u2, vector3d(1000, 0, 0), "second upper second (E1)");

    EXPECT_FALSE(PhysicAttributes::CreateCollisionForTri(point));
    EXPECT_EQ(BodiesOf(point), nullptr);
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), 1 + 1 + 2 + 2);

    PhysicAttributes::DeleteCollisionForTri(upright);
    EXPECT_EQ(BodiesOf(upright), nullptr);
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), 1 + 1 + 2);
}

TEST_F(WallTest, RequestsMakeBodiesOnceAndStaleTrianglesLoseThem) {
    Level level;
    Builder b(level);
    b.Sector();
    // A street of ten squares with a wall along it and a wall whose footprint is a point; small
    // kd leaves, so that a box reaches only the leaves around it.
    for (int i = 0; i < 10; ++i) b.Square(levelfile::kRoad, i * 400, 0, i * 400 + 400, 400, 0);
    const int a[3] = {1000, 400, 0}, c[3] = {1400, 400, 0}, d[3] = {1400, 400, 300};
    const uint32_t wall = Wall(b, a, c, d);
    const int q[3] = {3000, 400, 0}, r[3] = {3000, 400, 100}, s[3] = {3000, 400, 300};
    const uint32_t point = Wall(b, q, r, s);
    Use(level, 2);

    // Far from every wall: nothing asked.
    const float far[6] = {-5000, -5000, 0, -4000, -4000, 100};
    Ask(far);
    EXPECT_TRUE(PhysicAttributes::GetRequests().empty());
    // With margin 0 only walls inside the box itself.
    gCollisionInstancingRadius = 0;
    const float near[6] = {100, 100, 0, 300, 300, 100};
    Ask(near);
    EXPECT_TRUE(PhysicAttributes::GetRequests().empty());
    const float touching[6] = {800, 300, 0, 1100, 420, 100};
    Ask(touching);
    // The wall once per leaf that lists it (duplicates are allowed), the point not at all.
    ASSERT_FALSE(PhysicAttributes::GetRequests().empty());
    for (uint32_t id : PhysicAttributes::GetRequests()) EXPECT_EQ(id, wall);
    PhysicAttributes::GetRequests().clear();
    gCollisionInstancingRadius = 500;

    // Two movers near the wall and the point footprint: one set of bodies.
    const float mover1[6] = {900, 300, 0, 950, 350, 180}, mover2[6] = {2800, 300, 0, 2850, 350, 180};
    Ask(mover1);
    Ask(mover1);
    Ask(mover2);
    PhysicAttributes::UpdateStaticCollisions();
    ASSERT_NE(BodiesOf(wall), nullptr);
    EXPECT_EQ(BodiesOf(wall)->size(), 1u);
    EXPECT_TRUE(HasBit5(wall));
    EXPECT_FALSE(HasBit5(point)) << "a point footprint has no bodies";
    const int32_t bodies = PhysicMgr::GetWorld()->GetBodyCount();

    // Asked again: nothing new; the point footprint is tried again.
    Ask(mover1);
    Ask(mover2);
    PhysicAttributes::UpdateStaticCollisions();
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), bodies);
    EXPECT_TRUE(HasBit5(wall));

    // Not asked in this update: its bodies go with bit 5.
    Ask(mover2);
    PhysicAttributes::UpdateStaticCollisions();
    EXPECT_EQ(BodiesOf(wall), nullptr);
    EXPECT_FALSE(HasBit5(wall));
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), 1);

    // Asked again later: bodies again.
    Ask(mover1);
    PhysicAttributes::UpdateStaticCollisions();
    EXPECT_NE(BodiesOf(wall), nullptr);
}

// An object's update keeps the wall triangles it asked for and asks for them again while its box
// stays: what it asks for is what a fresh walk finds, frame after frame, when the box moves by a
// bit, when the margin changes and when another level is published into the same data (the kd
// tree and the surface kinds of the old one are gone).
TEST_F(WallTest, AnObjectsUpdateAsksForWhatAFreshWalkFinds) {
    const auto level = [&](int shift) {
        auto made = std::make_unique<Level>();
        Builder b(*made);
        b.Sector();
        for (int i = 0; i < 10; ++i) b.Square(levelfile::kRoad, i * 400, 0, i * 400 + 400, 400, 0);
        for (int i = 0; i < 4; ++i) {
            const int a[3] = {1000 * i + shift, 400, 0}, c[3] = {1000 * i + 400 + shift, 400, 0},
                      d[3] = {1000 * i + 400 + shift, 400, 300};
            Wall(b, a, c, d);
        }
        return made;
    };
    const auto take = [] {
        std::vector<uint32_t> out;
        out.swap(PhysicAttributes::GetRequests());
        return out;
    };
    const float near[6] = {900, 300, 0, 950, 350, 180};
    const float moved[6] = {900, 300, 0, std::nextafter(950.0f, 1e9f), 350, 180};
    const float along[6] = {2900, 300, 0, 2950, 350, 180};
    struct Step {
        const float* box;
        float margin;
        int publish;   // -1: none, else the shift of the level published first
    };
    const Step steps[] = {{near, 500, 0}, {near, 500, -1},  {near, 500, -1}, {moved, 500, -1}, {near, 500, -1},
                          {along, 500, -1}, {along, 500, -1}, {along, 0, -1},  {along, 0, -1},   {near, 500, 700},
                          {near, 500, -1}, {near, 500, 0},   {near, 500, -1}};
    std::vector<std::unique_ptr<Level>> levels;
    PhysicAttributes attrs(1, nullptr, false);
    bool foundAny = false;
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.publish >= 0) {
            levels.push_back(level(s.publish));
            Use(*levels.back(), 2);
        }
        gCollisionInstancingRadius = s.margin;
        attrs.Update(16, s.box);
        const std::vector<uint32_t> asked = take();
        Ask(s.box);
        EXPECT_EQ(asked, take());
        foundAny = foundAny || !asked.empty();
    }
    EXPECT_TRUE(foundAny);
}

TEST_F(WallTest, ANewWorldOnTheSameLevelRebuildsTheWalls) {
    Level level;
    const uint32_t wall = OneWallAskedFor(level);
    ASSERT_NE(BodiesOf(wall), nullptr);
    PhysicAttributes holder(1, nullptr, true);
    EXPECT_TRUE(PhysicAttributes::IsSlotUsed(holder.slot));
    Ask(kMover);

    DestroyPhysicsWorld();
    EXPECT_EQ(PhysicMgr::GetWorld(), nullptr);
    EXPECT_TRUE(PhysicAttributes::s_triCollisionMap.empty());
    EXPECT_TRUE(PhysicAttributes::GetRequests().empty());
    EXPECT_FALSE(HasBit5(wall));
    EXPECT_FALSE(PhysicAttributes::IsSlotUsed(holder.slot));

    CreatePhysicsWorld();
    Ask(kMover);
    PhysicAttributes::UpdateStaticCollisions();
    ASSERT_NE(BodiesOf(wall), nullptr);
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), 2);
    holder.slot = -1;   // its slot went with the old world
}

// A world made while another stands takes the place of the old one: the old one's walls and
// records go with it (the leak checker sees anything left behind), and the level's triangles
// get bodies again in the new one.
TEST_F(WallTest, AWorldMadeOverAnotherLetsTheOldOneGo) {
    Level level;
    const uint32_t wall = OneWallAskedFor(level);
    ASSERT_NE(BodiesOf(wall), nullptr);

    CreatePhysicsWorld();
    ASSERT_NE(PhysicMgr::GetWorld(), nullptr);
    EXPECT_TRUE(PhysicAttributes::s_triCollisionMap.empty());
    EXPECT_FALSE(HasBit5(wall));
    EXPECT_EQ(PhysicMgr::GetWorld()->GetBodyCount(), 1);

    Ask(kMover);
    PhysicAttributes::UpdateStaticCollisions();
    EXPECT_NE(BodiesOf(wall), nullptr);
}

namespace {

// A character-sized dynamic body: a circle of 30 units standing 180 units tall at height 0.
ph::phBody* Walker(float x, float y, float vx, float vy) {
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.position = ph::Vec2(x / 100.0f, y / 100.0f);
    def.linearVelocity = ph::Vec2(vx / 100.0f, vy / 100.0f);
    def.allowSleep = false;
    def.fixedRotation = true;
    def.lower = 0.0f;
    def.upper = 1.8f;
    ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&def);
    body->SetHeight(0.0f, ph::Vec3(0, 0, 1));
    ph::phCircleShape circle;
    circle.radius = 0.3f;
    circle.SetTop(1.8f);
    ph::FixtureDef fixture;
    fixture.shape = &circle;
    fixture.density = 1.0f;
    body->CreateFixture(&fixture);
    return body;
}

} // namespace

TEST_F(WallTest, AWalkerStopsAtAWallsFrontAndPassesItFromBehind) {
    Level level;
    Builder b(level);
    b.Sector();
    for (int i = 0; i < 6; ++i) b.Square(levelfile::kRoad, 0, i * 400, 2000, i * 400 + 400, 0);
    // A wall along x at y 1200 from x 0 to 2000, facing the right of its direction.
    b.Wall(levelfile::kBuildingBase, 0, 1200, 2000, 1200, 0, 400);
    Use(level, 4);
    struct Case {
        const char* name;
        float startY, vy;
    } cases[] = {{"from y 800 going up", 800, 300}, {"from y 1600 going down", 1600, -300}};
    float endY[2];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].name);
        ph::phBody* body = Walker(1000, cases[k].startY, 0, cases[k].vy);
        for (int frame = 0; frame < 180; ++frame) {
            const ph::Vec2 p = body->GetPosition();
            const float box[6] = {p.x * 100 - 30, p.y * 100 - 30, 0, p.x * 100 + 30, p.y * 100 + 30, 180};
            QueryAABBKdTree(nullptr, 16, box);
            PhysicAttributes::UpdateStaticCollisions();
            body->linearVelocity = ph::Vec2(0, cases[k].vy / 100.0f);
            PhysicMgr::GetWorld()->Step(1.0f / 60.0f, 10, 10);
        }
        endY[k] = body->GetPosition().y * 100;
        PhysicMgr::GetWorld()->DestroyBody(body);
    }
    // The wall faces -y: met from the front the walker stops one radius before it; met from
    // behind it walks on through.
    EXPECT_NEAR(endY[0], 1200 - 30, 3) << "stopped in front";
    EXPECT_LT(endY[1], 1000) << "passed from behind";
}
