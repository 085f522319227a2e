// The collision manager: the ellipsoid's collide-and-slide over an array-backed and a recording
// selector, the segment against triangles against a double-precision brute force, screen rays
// and projections of real cameras against GLM, picking by bounding box, and the reuse of the
// triangle buffer.
#include "SceneManagerTestKit.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/ITriangleSelector.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// Hands out its triangles, transformed, whatever the box; records the calls.
class ArraySelector : public ITriangleSelector {
public:
    explicit ArraySelector(std::vector<triangle3d> triangles = {}) : triangles(std::move(triangles)) {}
    int32_t getTriangleCount() const override { return int32_t(triangles.size()); }
    void getTrianglesInBox(triangle3d* out, int32_t capacity, int32_t& outCount, const box3d& box,
                           const matrix4* transform) const override {
        ++calls;
        boxes.push_back(box);
        outCount = 0;
        for (const triangle3d& t : triangles) {
            if (outCount == capacity) break;
            out[outCount++] = transform ? triangle3d(transform->transformVect(t.pointA),
                                                     transform->transformVect(t.pointB),
                                                     transform->transformVect(t.pointC))
                                        : t;
        }
    }

    std::vector<triangle3d> triangles;
    mutable int calls = 0;
    mutable std::vector<box3d> boxes;
};

// Two triangles making the square [lo, hi]^2 at height z, facing up (+z).
std::vector<triangle3d> floorAt(float z, float lo = -100, float hi = 100) {
    return {triangle3d({lo, lo, z}, {hi, lo, z}, {hi, hi, z}), triangle3d({lo, lo, z}, {hi, hi, z}, {lo, hi, z})};
}

bool nearTriangle(const triangle3d& a, const triangle3d& b) {
    const vector3d d[3] = {a.pointA - b.pointA, a.pointB - b.pointB, a.pointC - b.pointC};
    for (const vector3d& v : d)
        if (v.getLength() > 1e-4f) return false;
    return true;
}

bool finite(const vector3d& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

struct CollisionScene : ManagerScene {
    CCollisionManager& collision = *manager->getCollisionManager();
};

} // namespace

TEST(CollisionManager, EllipsoidMissingInputsAndFalling) {
    CollisionScene s;
    RefPtr<ArraySelector> ground(new ArraySelector(floorAt(0)));
    const triangle3d untouched({9, 9, 9}, {9, 9, 9}, {9, 9, 9});

    // A zero radius component or no selector: the position, outs as they were.
    for (const vector3d radius : {vector3d(0, 1, 1), vector3d(1, 0, 1), vector3d(1, 1, 0)}) {
        triangle3d t = untouched;
        bool falling = true;
        EXPECT_EQ(s.collision.getEllipsoidSlidePosition(ground.get(), {1, 2, 3}, radius, {5, 0, 0}, t, falling, 0.01f,
                                                        {0, 0, -1}),
                  vector3d(1, 2, 3));
        EXPECT_TRUE(falling);
        EXPECT_EQ(t, untouched);
    }
    triangle3d t = untouched;
    bool falling = true;
    EXPECT_EQ(s.collision.getEllipsoidSlidePosition(nullptr, {1, 2, 3}, {1, 1, 1}, {5, 0, 0}, t, falling, 0.01f,
                                                    {0, 0, -1}),
              vector3d(1, 2, 3));
    EXPECT_TRUE(falling);

    struct Case {
        const char* what;
        float height;
        vector3d gravity;
        bool falling;
    } cases[] = {
        {"zero gravity in the air", 50, {0, 0, 0}, false},
        {"gravity in the air", 50, {0, 0, -5}, true},
        {"gravity on the floor", 2.001f, {0, 0, -5}, false},
    };
    for (const Case& c : cases) {
        bool f = !c.falling;
        const vector3d at = s.collision.getEllipsoidSlidePosition(ground.get(), {0, 0, c.height}, {2, 2, 2},
                                                                  {1, 0, 0}, t, f, 0.0005f, c.gravity);
        EXPECT_EQ(f, c.falling) << c.what;
        EXPECT_TRUE(finite(at)) << c.what;
        EXPECT_GE(at.Z, 2.0f - 1e-3f) << c.what;   // never below the floor
    }
}

TEST(CollisionManager, EllipsoidStopsOnFloorsAndPassesBackFaces) {
    CollisionScene s;
    RefPtr<ArraySelector> ground(new ArraySelector(floorAt(0)));
    triangle3d t;
    bool falling = true;

    // Straight down onto the floor: the move left after the hit is shorter than the stand-off,
    // so it stops at the new base, one radius plus the stand-off above the floor.
    const vector3d radius(2, 3, 4);
    const float standOff = 0.01f;
    vector3d at = s.collision.getEllipsoidSlidePosition(ground.get(), {5, 5, 10}, radius, {0, 0, -20}, t, falling,
                                                        standOff, {0, 0, 0});
    EXPECT_NEAR(at.X, 5, 1e-4);
    EXPECT_NEAR(at.Y, 5, 1e-4);
    EXPECT_NEAR(at.Z, radius.Z * (1 + standOff), 1e-3);
    // The triangle comes back in world units.
    EXPECT_TRUE(nearTriangle(t, ground->triangles[0]) || nearTriangle(t, ground->triangles[1]));

    // A zero move: the position, no NaN.
    at = s.collision.getEllipsoidSlidePosition(ground.get(), {5, 5, 4.04f}, radius, {0, 0, 0}, t, falling, standOff,
                                               {0, 0, 0});
    EXPECT_TRUE(finite(at));
    EXPECT_NEAR(at.X, 5, 1e-5);
    EXPECT_NEAR(at.Y, 5, 1e-5);
    EXPECT_NEAR(at.Z, 4.04f, 1e-5);

    // A wall facing +x: a body moving +x meets its back and passes; moving -x it stops.
    RefPtr<ArraySelector> wall(new ArraySelector({triangle3d({0, -50, -50}, {0, 50, -50}, {0, 0, 50})}));
    ASSERT_GT(wall->triangles[0].getNormal().X, 0);
    at = s.collision.getEllipsoidSlidePosition(wall.get(), {-5, 0, 0}, {1, 1, 1}, {10, 0, 0}, t, falling, standOff,
                                               {0, 0, 0});
    EXPECT_NEAR(at.X, 5, 1e-4);
    at = s.collision.getEllipsoidSlidePosition(wall.get(), {5, 0, 0}, {1, 1, 1}, {-10, 0, 0}, t, falling, standOff,
                                               {0, 0, 0});
    EXPECT_NEAR(at.X, 1 + standOff, 1e-3);

    // Moving exactly along a wall's plane, inside the sphere's reach, into its edge: still
    // tested, so the edge stops the body.
    RefPtr<ArraySelector> side(new ArraySelector({triangle3d({0, 5, -50}, {0, 50, -50}, {0, 5, 50})}));
    ASSERT_NE(side->triangles[0].getNormal().X, 0);
    at = s.collision.getEllipsoidSlidePosition(side.get(), {0.5f, 0, 0}, {1, 1, 1}, {0, 20, 0}, t, falling, standOff,
                                               {0, 0, 0});
    EXPECT_LT(at.Y, 19.0f);
    EXPECT_EQ(t, side->triangles[0]);
}

TEST(CollisionManager, EllipsoidSlidesAtMostSixSteps) {
    CollisionScene s;
    // A narrow wedge opening towards -x, two upright walls meeting at x = 0: pushed into it,
    // the body slides from wall to wall.
    RefPtr<ArraySelector> wedge(new ArraySelector);
    for (const float side : {10.0f, -10.0f}) {
        const vector3d apexLow(0, 0, -50), apexHigh(0, 0, 50), farLow(-100, side, -50), farHigh(-100, side, 50);
        wedge->triangles.emplace_back(apexLow, farLow, farHigh);
        wedge->triangles.emplace_back(apexLow, farHigh, apexHigh);
    }
    // Make both walls face the inside of the wedge.
    for (triangle3d& w : wedge->triangles) {
        const vector3d n = w.getNormal();
        const vector3d inside = vector3d(-50, 0, 0) - w.pointA;
        if (n.dotProduct(inside) < 0) std::swap(w.pointB, w.pointC);
    }
    triangle3d t;
    bool falling = false;
    const vector3d at = s.collision.getEllipsoidSlidePosition(wedge.get(), {-80, 0.5f, 0}, {1, 1, 1}, {200, 0, 0}, t,
                                                              falling, 0.0001f, {0, 0, 0});
    EXPECT_TRUE(finite(at));
    EXPECT_LE(wedge->calls, 6);
    EXPECT_GE(wedge->calls, 2);
    EXPECT_LT(at.X, 0.0f);   // never through the walls' meeting line
    // Every step asked for the same box: the whole pass grown by the radius.
    for (const box3d& b : wedge->boxes) EXPECT_EQ(b, box3d({-81, -0.5f, -1}, {121, 1.5f, 1}));

    // The sixth step (depth 5) returns its new base without a further step; depth 6 returns
    // its position at once.
    SCollisionSweep sweep;
    sweep.radius = {1, 1, 1};
    sweep.worldPosition = {5, 0, 0};
    sweep.worldVelocity = {-10, -1, 0};
    sweep.veryCloseDistance = 0.01f;
    sweep.selector = wedge.get();
    RefPtr<ArraySelector> wall(new ArraySelector({triangle3d({0, -50, -50}, {0, 50, -50}, {0, 0, 50})}));
    sweep.selector = wall.get();
    wall->calls = 0;
    EXPECT_EQ(s.collision.collideStep(sweep, 6, {5, 0, 0}, {-10, -1, 0}), vector3d(5, 0, 0));
    EXPECT_EQ(wall->calls, 0);
    const vector3d base = s.collision.collideStep(sweep, 5, {5, 0, 0}, {-10, -1, 0});
    EXPECT_EQ(wall->calls, 1);
    ASSERT_TRUE(sweep.foundCollision);
    vector3d along(-10, -1, 0);
    along.normalize();
    const vector3d expected = vector3d(5, 0, 0) + along * (sweep.nearestDistance - 0.01f);
    EXPECT_NEAR(base.X, expected.X, 1e-5);
    EXPECT_NEAR(base.Y, expected.Y, 1e-5);
    EXPECT_NEAR(base.X, 1.01f, 1e-4);
}

TEST(CollisionManager, SweepUnitSphereFacesCornersAndEdges) {
    // One triangle in the plane z = 0, facing +z; the unit sphere moves down from z = 3.
    const triangle3d tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
    struct Case {
        const char* what;
        vector3d base, velocity;
        std::optional<vector3d> point;   // none: no hit
        float distance;
    } cases[] = {
        {"face", {2, 2, 3}, {0, 0, -4}, vector3d(2, 2, 0), 2},
        {"corner A", {-0.36f, -0.48f, 3}, {0, 0, -4}, vector3d(0, 0, 0), 3 - 0.8f},
        {"edge AB", {4, -0.6f, 3}, {0, 0, -4}, vector3d(4, 0, 0), 3 - 0.8f},
        {"too short", {2, 2, 3}, {0, 0, -1.5f}, std::nullopt, 0},
        {"moving away", {2, 2, 3}, {0, 0, 4}, std::nullopt, 0},
        {"beside", {20, 20, 3}, {0, 0, -4}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCollisionSweep sweep;
        sweep.basePoint = c.base;
        sweep.velocity = c.velocity;
        sweep.normalizedVelocity = vector3d(c.velocity).normalize();
        sweep.nearestDistance = 3.4028235e38f;
        CCollisionManager::sweepUnitSphere(sweep, tri);
        ASSERT_EQ(sweep.foundCollision, c.point.has_value()) << c.what;
        if (!c.point) continue;
        EXPECT_NEAR(sweep.intersectionPoint.X, c.point->X, 1e-4) << c.what;
        EXPECT_NEAR(sweep.intersectionPoint.Y, c.point->Y, 1e-4) << c.what;
        EXPECT_NEAR(sweep.intersectionPoint.Z, c.point->Z, 1e-4) << c.what;
        EXPECT_NEAR(sweep.nearestDistance, c.distance, 1e-3) << c.what;
        EXPECT_EQ(sweep.triangleHits, 1) << c.what;
    }
}

// The nearest hit strictly inside the segment; a double-precision two-sided intersection over
// every triangle is the oracle.
TEST(CollisionManager, RayHitsAgainstBruteForce) {
    CollisionScene s;
    vector3d point(7, 7, 7);
    triangle3d tri({7, 7, 7}, {7, 7, 7}, {7, 7, 7});
    const triangle3d untouched = tri;
    EXPECT_FALSE(s.collision.findRayTriangleHit(line3d({0, 0, 0}, {0, 0, 1}), nullptr, point, tri));
    EXPECT_EQ(point, vector3d(7, 7, 7));
    EXPECT_EQ(tri, untouched);

    // Squares across the z axis at heights 2, 5 and -3.
    auto square = [](float z, float size) {
        return triangle3d({-size, -size, z}, {size, -size, z}, {0, size, z});
    };
    struct Case {
        const char* what;
        std::vector<triangle3d> triangles;
        line3d ray;
        std::optional<float> hitZ;
    } cases[] = {
        {"nearest of several", {square(5, 1), square(2, 1), square(8, 1)}, line3d({0, 0, 0}, {0, 0, 10}), 2.0f},
        {"behind the start", {square(-3, 1)}, line3d({0, 0, 0}, {0, 0, 10}), std::nullopt},
        {"past the end", {square(12, 1)}, line3d({0, 0, 0}, {0, 0, 10}), std::nullopt},
        {"seen from the back", {square(5, 1)}, line3d({0, 0, 10}, {0, 0, 0}), 5.0f},
        // A large triangle whose corners all lie farther than an earlier, smaller hit, and
        // whose own hit is nearer: it must still be found.
        {"large near triangle after a small far one", {square(5, 1), square(2, 300)}, line3d({0, 0, 0}, {0, 0, 10}),
         2.0f},
    };
    for (const Case& c : cases) {
        RefPtr<ArraySelector> selector(new ArraySelector(c.triangles));
        const bool hit = s.collision.findRayTriangleHit(c.ray, selector.get(), point, tri);
        ASSERT_EQ(hit, c.hitZ.has_value()) << c.what;
        if (hit) {
            EXPECT_NEAR(point.Z, *c.hitZ, 1e-5) << c.what;
        }
    }

    std::mt19937 rng(60);
    std::uniform_real_distribution<float> coord(-50, 50), small(-25, 25);
    int hits = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<triangle3d> triangles;
        for (int i = 0; i < 30; ++i) {
            const vector3d c(coord(rng), coord(rng), coord(rng));
            triangles.emplace_back(c + vector3d(small(rng), small(rng), small(rng)),
                                   c + vector3d(small(rng), small(rng), small(rng)),
                                   c + vector3d(small(rng), small(rng), small(rng)));
        }
        const line3d ray({coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)});
        // Oracle: the smallest t in (0, 1) over every triangle, both faces.
        const glm::dvec3 o(ray.start.X, ray.start.Y, ray.start.Z);
        const glm::dvec3 d = glm::dvec3(ray.end.X, ray.end.Y, ray.end.Z) - o;
        double best = 2;
        for (const triangle3d& t : triangles) {
            const glm::dvec3 a(t.pointA.X, t.pointA.Y, t.pointA.Z), b(t.pointB.X, t.pointB.Y, t.pointB.Z),
                c(t.pointC.X, t.pointC.Y, t.pointC.Z);
            const glm::dvec3 e1 = b - a, e2 = c - a, p = glm::cross(d, e2);
            const double det = glm::dot(e1, p);
            if (std::fabs(det) < 1e-12) continue;
            const glm::dvec3 sv = o - a;
            const double u = glm::dot(sv, p) / det;
            const glm::dvec3 q = glm::cross(sv, e1);
            const double v = glm::dot(d, q) / det, tt = glm::dot(e2, q) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && tt > 0 && tt < 1) best = std::min(best, tt);
        }
        RefPtr<ArraySelector> selector(new ArraySelector(triangles));
        const bool hit = s.collision.findRayTriangleHit(ray, selector.get(), point, tri);
        // Hits within rounding of an edge or an end may go either way.
        if (best < 0.999 && best > 0.001) {
            ASSERT_TRUE(hit) << "round " << round;
            const glm::dvec3 expected = o + d * best;
            EXPECT_NEAR(point.X, expected.x, 1e-2) << "round " << round;
            EXPECT_NEAR(point.Y, expected.y, 1e-2) << "round " << round;
            EXPECT_NEAR(point.Z, expected.z, 1e-2) << "round " << round;
            ++hits;
        } else if (best > 1.5) {
            EXPECT_FALSE(hit) << "round " << round;
        }
    }
    EXPECT_GT(hits, 20);
}

namespace {

struct ScreenCase {
    const char* what;
    bool orthogonal;
};

// A real camera at an angle, its matrices updated, in a scene over an 800 x 600 viewport.
struct ScreenScene : CollisionScene {
    RefPtr<CCameraSceneNode> eye{new CCameraSceneNode(2, {30, 40, 50}, {-5, 2, -7}, false)};
    explicit ScreenScene(bool orthogonal) {
        driver->setViewportSize(800, 600);
        root()->addChild(eye.get());
        manager->setActiveCamera(eye.get());
        eye->setNearValue(2);
        eye->setFarValue(500);
        eye->setFOV(1.1f);
        if (orthogonal) {
            eye->setOrthoHalfHeight(40);
            matrix4 m;
            const glm::mat4 g = glm::orthoRH_NO(-40 * eye->getAspectRatio(), 40 * eye->getAspectRatio(), -40.0f, 40.0f,
                                                2.0f, 500.0f);
            std::memcpy(m.pointer(), glm::value_ptr(g), sizeof(float) * 16);
            eye->setProjectionMatrix(m, true);
        }
        eye->updateAbsoluteTransformation(0);
        eye->updateMatrices();
    }
    glm::mat4 view() const { return glm::make_mat4(eye->getViewMatrix().pointer()); }
    glm::mat4 projection() const { return glm::make_mat4(eye->getProjectionMatrix().pointer()); }
};

} // namespace

TEST(CollisionManager, ScreenProjectionAndRaysAgainstGlm) {
    for (const ScreenCase& c : {ScreenCase{"perspective", false}, ScreenCase{"orthographic", true}}) {
        ScreenScene s(c.orthogonal);
        ASSERT_EQ(s.eye->isOrthogonal(), c.orthogonal);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> offset(-15, 15);
        int compared = 0;
        for (int i = 0; i < 200; ++i) {
            const vector3d p(-5 + offset(rng), 2 + offset(rng), -7 + offset(rng));
            const vector2di screen = s.collision.projectToScreen(p);
            const glm::vec3 window =
                glm::project(glm::vec3(p.X, p.Y, p.Z), s.view(), s.projection(), glm::vec4(0, 0, 800, 600));
            if (window.x < 0 || window.x > 800 || window.y < 0 || window.y > 600) continue;
            EXPECT_NEAR(screen.X, window.x, 1.0) << c.what << " " << i;
            EXPECT_NEAR(screen.Y, 600 - window.y, 1.0) << c.what << " " << i;
            ++compared;
        }
        EXPECT_GT(compared, 100) << c.what;

        // A screen point's ray projects back onto the point, along its whole length.
        for (const vector2di px : {vector2di(0, 0), vector2di(400, 300), vector2di(123, 456), vector2di(799, 17)}) {
            const line3d ray = s.collision.getRayFromScreenPoint(px);
            ASSERT_FALSE(ray.start == ray.end) << c.what;
            // The (x, y) pair form gives the same ray.
            const int32_t pair[2] = {px.X, px.Y};
            line3d fromPair;
            s.collision.getRayFromScreenCoordinates(fromPair, pair);
            EXPECT_EQ(fromPair, ray) << c.what;
            for (const float f : {0.1f, 0.5f, 0.9f}) {
                const vector2di back = s.collision.projectToScreen(ray.start + ray.getVector() * f);
                EXPECT_NEAR(back.X, px.X, 1) << c.what << " " << px.X << "," << px.Y << " at " << f;
                EXPECT_NEAR(back.Y, px.Y, 1) << c.what << " " << px.X << "," << px.Y << " at " << f;
            }
            // It ends on the far plane.
            const plane3d& far = s.eye->getViewFrustum().planes[ViewFrustum::VF_FAR_PLANE];
            EXPECT_NEAR(far.getDistanceTo(ray.end) / far.Normal.getLength(), 0, 0.5) << c.what;
        }
    }

    ScreenScene s(false);
    // Behind the camera.
    EXPECT_EQ(s.collision.projectToScreen({60, 80, 100}), vector2di(-10000, -10000));
    // No camera: (-1000, -1000) and the zero segment; the picks give nothing.
    s.manager->setActiveCamera(nullptr);
    EXPECT_EQ(s.collision.projectToScreen({0, 0, 0}), vector2di(-1000, -1000));
    EXPECT_EQ(s.collision.getRayFromScreenPoint({10, 10}), line3d(vector3d(0, 0, 0), vector3d(0, 0, 0)));
    const int32_t pair[2] = {10, 10};
    line3d fromPair({1, 2, 3}, {4, 5, 6});
    s.collision.getRayFromScreenCoordinates(fromPair, pair);
    EXPECT_EQ(fromPair, line3d(vector3d(0, 0, 0), vector3d(0, 0, 0)));
    EXPECT_EQ(s.collision.pickNodeAtScreenPoint({10, 10}, 0, false).get(), nullptr);
    // A given camera is used without an active one; an empty viewport has no rays.
    EXPECT_NE(s.collision.projectToScreen({-5, 2, -7}, s.eye.get()), vector2di(-1000, -1000));
    s.driver->setViewportSize(0, 0);
    EXPECT_EQ(s.collision.getRayFromScreenPoint({10, 10}, s.eye.get()), line3d(vector3d(0, 0, 0), vector3d(0, 0, 0)));
}

TEST(CollisionManager, PickingByBoundingBox) {
    CollisionScene s;
    auto add = [&](const char* name, const vector3d& position, ISceneNode* parent = nullptr, float half = 1) {
        RefPtr<TestNode> n(new TestNode(name, position));
        n->setBox(box3d({-half, -half, -half}, {half, half, half}));
        (parent ? parent : s.root())->addChild(n.get());
        n->updateAbsoluteTransformation(1);
        return n;
    };
    // Boxes along +z.
    RefPtr<TestNode> near = add("near", {0, 0, 10});
    RefPtr<TestNode> far = add("far", {0, 0, 30});
    RefPtr<TestNode> child = add("child", {0, 0, -25}, far.get());   // at z = 5, under "far"
    RefPtr<TestNode> aside = add("aside", {10, 0, 5});
    const line3d ray({0, 0, 0}, {0, 0, 100});

    auto pick = [&](int32_t mask = 0, bool noDebug = false) {
        RefPtr<ISceneNode> n = s.collision.pickNodeAlongRay(ray, mask, noDebug);
        return n ? nameOf(n.get()) : std::string("none");
    };
    EXPECT_EQ(pick(), "child");
    far->setVisible(false);   // hides its subtree
    EXPECT_EQ(pick(), "near");
    far->setVisible(true);
    child->setIsDebugObject(true);   // hides only itself
    EXPECT_EQ(pick(0, true), "near");
    EXPECT_EQ(pick(0, false), "child");
    child->setIsDebugObject(false);
    far->setID(2);
    child->setID(4);
    near->setID(1);
    EXPECT_EQ(pick(2), "far");     // the mask hides near and child, not far's subtree walk
    EXPECT_EQ(pick(4), "child");   // far fails the mask but its child is still reached
    EXPECT_EQ(pick(8), "none");
    // A singular transformation skips the node and its subtree.
    far->setScale({0, 1, 1});
    far->updateAbsoluteTransformation(1);
    EXPECT_EQ(pick(), "near");
    far->setScale({1, 1, 1});
    far->updateAbsoluteTransformation(1);
    // From a given root, only its subtree.
    EXPECT_EQ(s.collision.pickNodeAlongRay(ray, 0, false, far.get()).get(), child.get());

    // Along a camera's view to its far plane.
    RefPtr<CCameraSceneNode> eye(new CCameraSceneNode(1, {0, 0, -20}, {0, 0, 0}, false));
    s.root()->addChild(eye.get());
    eye->updateAbsoluteTransformation(0);
    eye->setFarValue(28);   // reaches z = 8: "near" (9..11) is beyond, "child" (4..6) is not
    EXPECT_EQ(nameOf(s.collision.pickNodeFromCamera(eye.get(), 0, false).get()), "child");
    eye->setFarValue(20);
    EXPECT_EQ(s.collision.pickNodeFromCamera(eye.get(), 0, false).get(), nullptr);
    EXPECT_EQ(s.collision.pickNodeFromCamera(nullptr, 0, false).get(), nullptr);
    eye->remove();
}

TEST(CollisionManager, PickingFromTheScreen) {
    ScreenScene s(false);
    RefPtr<TestNode> target(new TestNode("target", {-5, 2, -7}));
    target->setBox(box3d({-1, -1, -1}, {1, 1, 1}));
    target->setID(1);   // the camera's own frustum box is left out by the mask
    s.root()->addChild(target.get());
    target->updateAbsoluteTransformation(1);
    const vector2di at = s.collision.projectToScreen({-5, 2, -7});
    EXPECT_EQ(s.collision.pickNodeAtScreenPoint(at, 1, false).get(), target.get());
    EXPECT_EQ(s.collision.pickNodeAtScreenPoint({at.X + 200, at.Y}, 1, false).get(), nullptr);
}

TEST(CollisionManager, RepeatedQueriesDoNotAllocate) {
    CollisionScene s;
    RefPtr<ArraySelector> ground(new ArraySelector(floorAt(0)));
    for (int i = 0; i < 40; ++i) ground->triangles.push_back(triangle3d({float(i), 0, 5}, {float(i), 1, 5}, {float(i) + 1, 0, 5}));
    triangle3d t;
    bool falling;
    vector3d point;
    auto run = [&] {
        s.collision.getEllipsoidSlidePosition(ground.get(), {0, 0, 3}, {1, 1, 1}, {3, 1, 0}, t, falling, 0.01f,
                                              {0, 0, -2});
        s.collision.findRayTriangleHit(line3d({0.5f, 0.2f, 10}, {0.5f, 0.2f, -10}), ground.get(), point, t);
        s.collision.pickNodeAlongRay(line3d({0, 0, 0}, {0, 0, 10}), 0, false);
    };
    run();
    ground->boxes.reserve(1000);
    const int32_t capacity = s.collision.getTriangleBufferCapacity();
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 20; ++i) run();
    EXPECT_EQ(MemGetStats().numAllocs, before);
    EXPECT_EQ(s.collision.getTriangleBufferCapacity(), capacity);
}
