// The ray test against the level on scenes made here: a writer-made level with ground and a
// wall, props and vehicles with bodies in the manager's active list, a vehicle with a collision
// mesh; a table of the test's cases, random rays against a brute-force reference, and cover
// objects.
#include "Game/World/LevelRayTest.h"

#include "Game/Varkon/CoverObject.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/PhysicQueries.h"

#include "CollisionMeshWriter.h"
#include "CoverKit.h"
#include "LevelTestKit.h"
#include "PhysicsSceneKit.h"
#include "RecordingLogger.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>
#include <random>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::CharacterActor;
using physkit::VehicleActor;
using physkit::Class;
using physkit::WorldBody;
using quarra::vector3d;

namespace {

const vector3d kUntouched(-7, -7, -7);

class RayTestScene : public physkit::PhysicsScene {
protected:
    void SetUp() override {
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, 0, -4000, 8000, 4000, 0);
        // A wall at x = 6000 facing west, 500 high.
        b.Wall(levelfile::kBuildingBase, 6000, 400, 6000, -400, 0, 500);
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }

    struct Result {
        int32_t clear;
        vector3d hit = kUntouched;
        vector3d normal = kUntouched;
        ph::phFixture* fixture = nullptr;
        vector3d delta;
    };
    Result Ray(LevelObject* caller, const vector3d& from, const vector3d& delta, bool precise = false,
               bool withObjects = true, bool allTriangles = false) {
        Result r;
        r.fixture = untouchedFixture();
        r.delta = delta;
        r.clear = LevelObject::TestRay(caller, from, r.delta, precise, allTriangles, false, withObjects, &r.hit,
                                       &r.normal, &r.fixture, nullptr);
        return r;
    }
    ph::phFixture* untouchedFixture() { return reinterpret_cast<ph::phFixture*>(&sentinel); }

    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
    char sentinel = 0;
};

void ExpectNear(const vector3d& got, const vector3d& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.X, want.X, tolerance) << what;
    EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
    EXPECT_NEAR(got.Z, want.Z, tolerance) << what;
}

} // namespace

TEST_F(RayTestScene, TheCasesOfEachLayer) {
    Actor prop("prop", Class::Plain, {2000, 0, 0});
    prop.MarkProp();
    ph::phFixture* roof = physkit::AddBox(prop.body, 100, 100, 0, 300);
    prop.Enlist();
    VehicleActor car("car", {3000, 1000, 0}, 4);
    ph::phFixture* carFixture = physkit::AddCircle(car.body, 150, 0, 150);
    car.Enlist();
    CollisionMesh shell;
    shell.Build(collisionmesh::MakeMesh({collisionmesh::CarShell(400, 180, 150)}).get(), "car");
    shell.Transform(quarra::matrix4::translation(vector3d(3000, 1000, 0)));
    car.GiveMesh(shell);
    Actor driver("driver", Class::Character, {2500, 1000, 0});
    GroundStateTable()[&driver].vehicle = &car;
    Actor walker("walker", Class::Character, {2500, 1000, 0});

    // Falling onto the prop's roof: the roof's height, straight up.
    Result r = Ray(&walker, {2000, 0, 1000}, {0, 0, -1000});
    EXPECT_EQ(r.clear, 0);
    ExpectNear(r.hit, {2000, 0, 300}, 1e-3f, "roof");
    ExpectNear(r.normal, {0, 0, 1}, 0, "roof normal");
    EXPECT_EQ(r.fixture, roof);
    ExpectNear(r.delta, {0, 0, -1000}, 0, "a vertical ray keeps its delta");
    // Starting inside the prop: a hit at the start.
    r = Ray(&walker, {2000, 0, 100}, {0, 0, 500});
    EXPECT_EQ(r.clear, 0);
    ExpectNear(r.hit, {2000, 0, 100}, 0, "inside");
    EXPECT_EQ(r.fixture, roof);
    // Through the prop without objects: only the triangles, delta unchanged.
    r = Ray(&walker, {1000, 0, 100}, {3000, 0, 0}, false, false);
    EXPECT_EQ(r.clear, 1);
    ExpectNear(r.delta, {3000, 0, 0}, 0, "no objects");
    EXPECT_EQ(r.hit, kUntouched);
    // With objects: the prop's side, and delta shortened to it.
    r = Ray(&walker, {1000, 0, 100}, {3000, 0, 0});
    EXPECT_EQ(r.clear, 0);
    ExpectNear(r.hit, {1900, 0, 100}, 0.01f, "the prop's side");
    ExpectNear(r.normal, {-1, 0, 0}, 1e-4f, "the prop's side");
    EXPECT_EQ(r.fixture, roof);
    // 4500 free units: casts of 2000, 2000 and 500; nothing written.
    r = Ray(&walker, {-5000, 3000, 100}, {4500, 0, 0});
    EXPECT_EQ(r.clear, 1);
    EXPECT_EQ(r.hit, kUntouched);
    EXPECT_EQ(r.normal, kUntouched);
    EXPECT_EQ(r.fixture, untouchedFixture());
    const TestRayTrace& trace = GetTestRayTrace();
    ASSERT_EQ(trace.pieceCount, 3);
    EXPECT_FLOAT_EQ(trace.pieces[0], 2000);
    EXPECT_FLOAT_EQ(trace.pieces[1], 2000);
    EXPECT_FLOAT_EQ(trace.pieces[2], 500);
    // Under one unit: no cast at all.
    r = Ray(&walker, {-5000, 3000, 100}, {0.5f, 0, 0});
    EXPECT_EQ(r.clear, 1);
    EXPECT_EQ(GetTestRayTrace().pieceCount, 0);
    // The driver's precise ray misses its own car; the walker's hits the car's mesh, and the
    // wall beyond is not looked at (delta ends at the mesh).
    r = Ray(&driver, {2500, 1000, 50}, {4000, 0, 0}, true);
    EXPECT_EQ(r.clear, 1);
    r = Ray(&walker, {2500, 1000, 50}, {4000, 0, 0}, true);
    EXPECT_EQ(r.clear, 0);
    const float rear = shell.GetBox().MinEdge.X;
    ExpectNear(r.hit, {rear, 1000, 50}, 0.01f, "the car's mesh");
    EXPECT_EQ(r.fixture, carFixture);
    EXPECT_NEAR(r.delta.X, rear - 2500.0f, 0.01f);
    // Without precise vehicles the physics pass stops at the car's circle.
    r = Ray(&walker, {2500, 1000, 100}, {4000, 0, 0});
    ExpectNear(r.hit, {2850, 1000, 100}, 0.01f, "the car's circle");
    // The level's wall from the front, its ground from above with every triangle.
    r = Ray(&walker, {5000, 0, 100}, {2000, 0, 0});
    EXPECT_EQ(r.clear, 0);
    ExpectNear(r.hit, {6000, 0, 100}, 0.01f, "the wall");
    EXPECT_EQ(r.fixture, untouchedFixture());
    r = Ray(&walker, {5000, 2000, 100}, {10, 0, -200}, false, true, true);
    EXPECT_EQ(r.clear, 0);
    ExpectNear(r.hit, {5005, 2000, 0}, 0.01f, "the ground");
    // A null caller ignores nothing.
    r = Ray(nullptr, {2500, 1000, 100}, {4000, 0, 0}, true);
    EXPECT_EQ(r.clear, 0);
}

// --- random rays against a reference ------------------------------------------------------------

namespace {

// A solid of the random scene in world units: an axis-aligned box or a circle in the plane,
// between two heights.
struct Solid {
    std::unique_ptr<WorldBody> body;
    bool circle = false;
    ph::Vec2 centre;
    float hx = 0, hy = 0, radius = 0, bottom = 0, top = 0;
};

enum class Answer { Miss, Hit, Inside };

// What the ray test makes of one solid, grown by e on every side: the segment enters the solid's
// footprint at its planar entry and counts there when its height lies within the solid's range;
// a circle is also entered through its bottom cap by a rising segment and through its top cap by
// a falling one. A segment starting inside the footprint is not seen by the planar casts.
Answer Reference(const Solid& s, float e, const vector3d& a, const vector3d& d, float& out) {
    float t0 = 0.0f, t1 = 1.0f;
    bool inside;
    if (s.circle) {
        const float r = s.radius + e;
        const float px = a.X - s.centre.x, py = a.Y - s.centre.y;
        const float qa = d.X * d.X + d.Y * d.Y, qb = 2 * (px * d.X + py * d.Y), qc = px * px + py * py - r * r;
        inside = qc <= 0.0f;
        if (inside) return Answer::Inside;
        const float disc = qb * qb - 4 * qa * qc;
        if (qa == 0.0f || disc < 0.0f) return Answer::Miss;
        t0 = (-qb - std::sqrt(disc)) / (2 * qa);
        if (t0 < 0.0f || t0 > 1.0f) return Answer::Miss;
    } else {
        const float lo[2] = {s.centre.x - s.hx - e, s.centre.y - s.hy - e};
        const float hi[2] = {s.centre.x + s.hx + e, s.centre.y + s.hy + e};
        const float o[2] = {a.X, a.Y}, v[2] = {d.X, d.Y};
        inside = o[0] > lo[0] && o[0] < hi[0] && o[1] > lo[1] && o[1] < hi[1];
        if (inside) return Answer::Inside;
        for (int k = 0; k < 2; ++k) {
            if (v[k] == 0.0f) {
                if (o[k] < lo[k] || o[k] > hi[k]) return Answer::Miss;
                continue;
            }
            float ta = (lo[k] - o[k]) / v[k], tb = (hi[k] - o[k]) / v[k];
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (t0 > t1) return Answer::Miss;
    }
    const float bottom = s.bottom - e, top = s.top + e;
    const float z = a.Z + d.Z * t0;
    if (z >= bottom && z <= top) {
        out = t0;
        return Answer::Hit;
    }
    if (!s.circle || d.Z == 0.0f) return Answer::Miss;
    const float cap = d.Z > 0.0f ? bottom : top;
    const float f = (cap - a.Z) / d.Z;
    if (f < 0.0f || f > 1.0f) return Answer::Miss;
    const float px = a.X + d.X * f - s.centre.x, py = a.Y + d.Y * f - s.centre.y;
    if (px * px + py * py > (s.radius + e) * (s.radius + e)) return Answer::Miss;
    out = f;
    return Answer::Hit;
}

} // namespace

TEST_F(RayTestScene, RandomRaysAgreeWithABruteForceReference) {
    std::mt19937 rng(92);
    std::uniform_real_distribution<float> at(500, 7500), side(-3500, 3500), size(40, 200), height(50, 400);
    std::vector<Solid> solids;
    for (int i = 0; i < 40; ++i) {
        Solid s;
        const vector3d p(at(rng), side(rng), 0);
        s.body = std::make_unique<WorldBody>(p);
        s.bottom = std::uniform_real_distribution<float>(0, 100)(rng);
        s.top = s.bottom + height(rng);
        s.circle = i % 2 == 0;
        s.centre = ph::Vec2(p.X, p.Y);
        if (s.circle) {
            s.radius = size(rng);
            physkit::AddCircle(s.body->body, s.radius, s.bottom, s.top);
        } else {
            s.hx = size(rng);
            s.hy = size(rng);
            physkit::AddBox(s.body->body, s.hx, s.hy, s.bottom, s.top);
        }
        solids.push_back(std::move(s));
    }
    Actor caller("caller", Class::Character, {-9000, -9000, 0});
    int blocked = 0, checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const vector3d a(at(rng), side(rng), std::uniform_real_distribution<float>(20, 450)(rng));
        vector3d b(at(rng), side(rng), std::uniform_real_distribution<float>(20, 450)(rng));
        const vector3d d = b - a;
        // The reference: the nearest entry into any solid, then the wall's front face. Rays that
        // graze a solid (its answer changes when it grows or shrinks by one unit) or start in a
        // footprint are left out.
        float best = 2.0f;
        bool unclear = false;
        for (const Solid& s : solids) {
            float t = 2.0f, grown = 2.0f, shrunk = 2.0f;
            const Answer answer = Reference(s, 0.0f, a, d, t);
            if (answer == Answer::Inside || Reference(s, 1.0f, a, d, grown) != Reference(s, -1.0f, a, d, shrunk)) {
                unclear = true;
                break;
            }
            if (answer == Answer::Hit) best = std::min(best, t);
        }
        if (unclear) continue;
        float wallT = 2.0f;
        if (d.X > 0.0f && a.X < 6000.0f) {
            const float t = (6000.0f - a.X) / d.X;
            const float y = a.Y + d.Y * t, z = a.Z + d.Z * t;
            if (t <= 1.0f && y > -400 && y < 400 && z > 0 && z < 500) wallT = t;
            if (t <= 1.0f && (std::fabs(std::fabs(y) - 400) < 1 || std::fabs(z - 500) < 1)) continue;
        }
        const float want = std::min(best, wallT);
        vector3d hit = kUntouched;
        vector3d delta = d;
        const int32_t clear =
            LevelObject::TestRay(&caller, a, delta, false, false, false, true, &hit, nullptr, nullptr, nullptr);
        ++checked;
        EXPECT_EQ(clear == 0, want <= 1.0f) << i;
        if (want <= 1.0f && clear == 0) {
            ++blocked;
            const vector3d expected = a + d * want;
            EXPECT_LT((hit - expected).getLength(), 1.0f) << i;
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(blocked, 100);
}

// --- cover objects -----------------------------------------------------------------------------

using coverkit::BoxNode;

TEST_F(RayTestScene, ACoverObjectsWallsFollowItsModelBoxPlaceAndTurn) {
    CoverObject cover(false);
    cover.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new BoxNode(quarra::box3d({-100, -50, 0}, {100, 50, 150})));
    cover.SetPosition({1000, 2000, 30});
    cover.CreateBody();
    ASSERT_NE(cover.body, nullptr);
    EXPECT_EQ(cover.body->GetPosition(), ph::Vec2(10, 20));
    EXPECT_EQ(cover.body->GetAngle(), 0.0f);
    EXPECT_EQ(GetFixtureOwner(cover.body->GetFixtureList()), &cover);
    const ph::Vec2 want[4][2] = {{{1, 0.5f}, {-1, 0.5f}}, {{-1, 0.5f}, {-1, -0.5f}}, {{-1, -0.5f}, {1, -0.5f}},
                                 {{1, -0.5f}, {1, 0.5f}}};
    std::vector<const ph::phPolygonShape*> walls;
    for (ph::phFixture* f = cover.body->GetFixtureList(); f; f = f->GetNext()) {
        ASSERT_EQ(f->GetType(), ph::Shape::kPolygon);
        walls.insert(walls.begin(), static_cast<const ph::phPolygonShape*>(f->GetShape()));
        EXPECT_EQ(f->friction, 0.2f);
        EXPECT_EQ(f->density, 1.0f);
        EXPECT_EQ(f->filter.categoryBits, 1);
        EXPECT_EQ(f->filter.maskBits, 0xFFFF);
    }
    ASSERT_EQ(walls.size(), 4u);   // the world lists fixtures newest first
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(walls[i]->vertexCount, 2);
        for (int v = 0; v < 2; ++v) {
            EXPECT_NEAR(walls[i]->vertices[v].x, want[i][v].x, 1e-6f) << i;
            EXPECT_NEAR(walls[i]->vertices[v].y, want[i][v].y, 1e-6f) << i;
            EXPECT_NEAR(walls[i]->UpperHeight(v), 1.8f, 1e-6f);
            EXPECT_NEAR(walls[i]->LowerHeight(v), 0.3f, 1e-6f);
        }
    }
    // A ray at the wall from outside is blocked at its face.
    Actor walker("walker", Class::Character, {0, 2000, 0});
    vector3d hit;
    vector3d delta(600, 0, 0);
    EXPECT_EQ(LevelObject::TestRay(&walker, {500, 2000, 100}, delta, false, false, false, true, &hit, nullptr, nullptr,
                                   nullptr),
              0);
    ExpectNear(hit, {900, 2000, 100}, 0.01f, "the cover's west face");
    // Unloading leaves nothing of it in the world.
    cover.Unload();
    EXPECT_EQ(cover.body, nullptr);
    struct Any : ph::QueryCallback {
        int found = 0;
        bool ReportFixture(ph::phFixture*) override {
            ++found;
            return true;
        }
    } any;
    world()->QueryAABB(&any, ph::AABB{ph::Vec2(8, 18), ph::Vec2(12, 22), -100, 100});
    EXPECT_EQ(any.found, 0);
    // Turned 90 degrees about z: angle pi/2.
    CoverObject turned(false);
    turned.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new BoxNode(quarra::box3d({-100, -50, 0}, {100, 50, 150})));
    turned.SetRotationEuler({0, 0, 90});
    turned.CreateBody();
    ASSERT_NE(turned.body, nullptr);
    EXPECT_NEAR(turned.body->GetAngle(), 1.5707963f, 1e-5f);
    turned.Unload();
}

TEST_F(RayTestScene, ACoverObjectWithoutAModelOfItsOwnGetsNoBody) {
    kztest::ScopedLogger log;
    CoverObject cover(false);
    cover.SetName("pooled");
    cover.CreateBody();
    EXPECT_EQ(cover.body, nullptr);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].text.find("CoverObject pooled"), std::string::npos);
    cover.Unload();
}
