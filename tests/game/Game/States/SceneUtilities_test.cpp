// The in-game module's utilities: the planar segment test against a double-precision oracle,
// the matrix product against GLM, the node searches, the platform questions and the cube-map
// parameters read back.
#include "Game/States/SceneUtilities.h"
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "physics/Shape.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/IVideoDriver.h"

#include "../../DeviceApplication.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>
#include <cstring>
#include <random>
#include <string>

namespace {

// --- the segment test ------------------------------------------------------------------------

// The oracle: the first crossing, along the segment, of an edge that the segment enters through
// (moving against the edge's outward normal), in double precision; a segment starting inside
// (or on) the shape enters nowhere. A single edge is hit from either side.
struct Hit {
    // -1 means that nothing was hit, and `fraction` then carries no information.
    int32_t edge = -1;
    double fraction = 0.0;
};

// Works in three stages: a two-point shape is treated as a lone edge, a start inside returns no
// hit, and otherwise the nearest entering edge wins. Only the signs of the normal products are
// used, so the normals must point outward but need not have unit length.
Hit Oracle(const Shape2D& shape, const Segment2D& s) {
    // Converting the first operand makes the subtraction itself run in double, instead of widening
    // a result already rounded to float.
    const double dx = double(s.p2[0]) - s.p1[0], dy = double(s.p2[1]) - s.p1[1];
    // Solves p1 + t * d = vertex i + u * e with cross products. For the segment (-1, 0.5) to (2,
    // 0.5) and the edge (0, 1) to (0, 0), d is (3, 0) and e is (0, -1). The denominator is -3 and
    // w is (1, 0.5), so t is 1/3 and u is 0.5: a hit halfway down the edge.
    auto crossing = [&](int32_t i, double& t) {
        // The last edge closes the shape by running back to vertex 0.
        const int32_t j = (i + 1) % shape.count;
        const double ex = double(shape.vertices[j][0]) - shape.vertices[i][0], ey = double(shape.vertices[j][1]) - shape.vertices[i][1];
        const double denominator = dx * ey - dy * ex;
        // Parallel lines, including a segment lying along the edge, count as no crossing, which
        // also keeps zero out of the divisions below.
        if (denominator == 0.0) return false;
        const double wx = double(shape.vertices[i][0]) - s.p1[0], wy = double(shape.vertices[i][1]) - s.p1[1];
        t = (wx * ey - wy * ex) / denominator;
        const double u = (wx * dy - wy * dx) / denominator;
        // t limits the crossing to the segment and u to the edge. Both ends are included, so a
        // corner belongs to both of its edges.
        return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
    };
    Hit hit;
    // The normals are not consulted here, which is what lets the single edge be hit from either
    // side.
    if (shape.count == 2) {
        double t = 0.0;
        if (crossing(0, t)) hit = {0, t};
        return hit;
    }
    // One edge with the start strictly outside it ends the loop and lets the search go on. Passing
    // the last edge without such a break means that the start is inside, and a distance of exactly
    // 0 counts as inside.
    for (int32_t i = 0; i < shape.count; ++i) {
        const double outside = double(shape.normals[i][0]) * (double(s.p1[0]) - shape.vertices[i][0]) +
                               double(shape.normals[i][1]) * (double(s.p1[1]) - shape.vertices[i][1]);
        if (outside > 0.0) break;
        if (i + 1 == shape.count) return hit;   // inside every edge
    }
    for (int32_t i = 0; i < shape.count; ++i) {
        double t = 0.0;
        const double entering = shape.normals[i][0] * dx + shape.normals[i][1] * dy;
        // The strict comparison keeps the lower edge number when two edges are entered at the same
        // fraction, as happens at a corner.
        if (entering < 0.0 && crossing(i, t) && (hit.edge < 0 || t < hit.fraction)) hit = {i, t};
    }
    return hit;
}

// A random convex shape: 2 to 4 points on a circle in increasing angle (counter-clockwise), with
// outward unit normals.
Shape2D RandomShape(std::mt19937& rng) {
    std::uniform_real_distribution<float> centre(-5, 5), radius(0.5f, 3), angle(0, 2 * float(M_PI));
    Shape2D shape;
    // Both bounds are included, so shapes of 2, 3 and 4 points occur.
    shape.count = std::uniform_int_distribution<int>(2, 4)(rng);
    std::vector<float> angles(size_t(shape.count));
    for (float& a : angles) a = angle(rng);
    // The sorted angles make the points run counter-clockwise. The normals below rely on that
    // order to point outward.
    std::sort(angles.begin(), angles.end());
    const float cx = centre(rng), cy = centre(rng), r = radius(rng);
    for (int32_t i = 0; i < shape.count; ++i) {
        shape.vertices[i][0] = cx + r * std::cos(angles[size_t(i)]);
        shape.vertices[i][1] = cy + r * std::sin(angles[size_t(i)]);
    }
    for (int32_t i = 0; i < shape.count; ++i) {
        const int32_t j = (i + 1) % shape.count;
        const float ex = shape.vertices[j][0] - shape.vertices[i][0], ey = shape.vertices[j][1] - shape.vertices[i][1];
        const float length = std::sqrt(ex * ex + ey * ey);
        // Turns the edge direction a quarter clockwise. An edge along (1, 0), the bottom of a
        // counter-clockwise shape, gets (0, -1), which points away from the inside.
        shape.normals[i][0] = ey / length;
        shape.normals[i][1] = -ex / length;
    }
    return shape;
}

TEST(RaycastShape2D, AgreesWithADoublePrecisionOracle) {
    // The fixed seed repeats the same cases on each run with one standard library. Another
    // library's distributions may draw different numbers from the same generator.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> coordinate(-10, 10), turn(0, 2 * float(M_PI));
    // Segments that graze a corner or an end may go either way in single precision: such
    // disagreements stay rare.
    int hits = 0, misses = 0, grazes = 0;
    for (int n = 0; n < 20000; ++n) {
        const Shape2D shape = RandomShape(rng);
        Segment2D segment;
        segment.p1[0] = coordinate(rng);
        segment.p1[1] = coordinate(rng);
        segment.p2[0] = coordinate(rng);
        segment.p2[1] = coordinate(rng);
        const float a = turn(rng);
        // The rotation is given only to the tested function. The oracle works without it and must
        // still agree on edge and fraction, so the rotation may affect nothing but the returned
        // normal.
        const Rotation2D rotation{std::cos(a), std::sin(a)};
        float fraction = -1.0f, normal[2] = {};
        const int32_t edge = RaycastShape2D(shape, segment, fraction, normal, rotation);
        const Hit expected = Oracle(shape, segment);
        SCOPED_TRACE(n);
        // The physics polygon's form gives the same answer.
        ph::phPolygonShape polygon;
        // The fields are filled in directly so that both forms work on the same floats in the same
        // order. That is why the edge and the fraction can be compared exactly.
        polygon.vertexCount = shape.count;
        for (int32_t i = 0; i < shape.count; ++i) {
            polygon.vertices[i] = ph::Vec2(shape.vertices[i][0], shape.vertices[i][1]);
            polygon.normals[i] = ph::Vec2(shape.normals[i][0], shape.normals[i][1]);
        }
        float polygonFraction = -1.0f, polygonNormal[2] = {};
        EXPECT_EQ(RaycastShape2D(polygon, segment, polygonFraction, polygonNormal, ph::Mat22(a)), edge);
        if (edge >= 0) {
            EXPECT_EQ(polygonFraction, fraction);
            // The normals get a tolerance because this form builds its rotation from the angle,
            // while the other was handed a ready cosine and sine.
            EXPECT_NEAR(polygonNormal[0], normal[0], 1e-6f);
            EXPECT_NEAR(polygonNormal[1], normal[1], 1e-6f);
        }
        // One side reports a hit and the other a miss, so there is no common edge or fraction to
        // compare. The case is only counted, and the limit at the end keeps such cases to 5 in
        // 20000.
        if ((expected.edge < 0) != (edge < 0)) {
            ++grazes;
            continue;
        }
        if (edge < 0) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_NEAR(fraction, expected.fraction, 1e-4);
        // At a corner both edges start at the same fraction; otherwise the same edge.
        const int32_t other = (expected.edge + shape.count - 1) % shape.count;
        // Accepts the expected edge and its two neighbours. With four edges and 0 expected, 3, 0
        // and 1 pass but the opposite edge 2 does not. Adding the count before the remainder above
        // keeps edge 0 from giving a negative index.
        EXPECT_TRUE(edge == expected.edge || edge == other || edge == (expected.edge + 1) % shape.count) << edge;
        const float nx = shape.normals[edge][0], ny = shape.normals[edge][1];
        // The expected normal is the edge's own, turned counter-clockwise by the rotation. A
        // quarter turn (c = 0, s = 1) takes (-1, 0) to (0, -1).
        EXPECT_NEAR(normal[0], rotation.c * nx - rotation.s * ny, 1e-5);
        EXPECT_NEAR(normal[1], rotation.s * nx + rotation.c * ny, 1e-5);
    }
    // These floors keep the comparison meaningful: a generator that produced almost only hits or
    // only misses would fail here.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
    EXPECT_LE(grazes, 5);
}

TEST(RaycastShape2D, CountsOutsideTwoToFourAndStartsInside) {
    Shape2D square;
    square.count = 4;
    // Normal i belongs to the edge from vertex i to vertex i + 1, so edge 3 is the left side, from
    // (0, 1) to (0, 0), with normal (-1, 0).
    const float v[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, nrm[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    std::memcpy(square.vertices, v, sizeof v);
    std::memcpy(square.normals, nrm, sizeof nrm);
    const Segment2D across{{-1, 0.5f}, {2, 0.5f}};
    float fraction = -1, normal[2] = {};
    // The segment is 3 long and meets the left side after 1, hence 1/3. It also crosses the right
    // side at 2/3, but on the way out, so that edge is not reported.
    EXPECT_EQ(RaycastShape2D(square, across, fraction, normal, Rotation2D()), 3);
    EXPECT_FLOAT_EQ(fraction, 1.0f / 3.0f);
    EXPECT_EQ(normal[0], -1.0f);
    // The vertices and normals stay those of the square, so the count alone causes the refusal.
    for (int32_t count : {-1, 0, 1, 5, 1000}) {
        Shape2D bad = square;
        bad.count = count;
        EXPECT_EQ(RaycastShape2D(bad, across, fraction, normal, Rotation2D()), -1) << count;
    }
    // This segment crosses only the right side, and it does so while leaving.
    EXPECT_EQ(RaycastShape2D(square, Segment2D{{0.5f, 0.5f}, {2, 0.5f}}, fraction, normal, Rotation2D()), -1) << "from inside";
    // It stops at x = -0.5. The left side would be reached at fraction 2, beyond the segment's
    // end.
    EXPECT_EQ(RaycastShape2D(square, Segment2D{{-1, 0.5f}, {-0.5f, 0.5f}}, fraction, normal, Rotation2D()), -1) << "short";
}

// --- the matrix product ----------------------------------------------------------------------

TEST(Matrix4Multiply, MatchesGlmAndClearsTheIdentityFlag) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int n = 0; n < 100; ++n) {
        quarra::matrix4 a, b, out;
        for (int i = 0; i < 16; ++i) {
            a.pointer()[i] = value(rng);
            b.pointer()[i] = value(rng);
        }
        Matrix4Multiply(a, b, out);
        // GLM reads the 16 floats column by column, which fixes both layout and operand order:
        // element 0 is a0*b0 + a4*b1 + a8*b2 + a12*b3. Random matrices rarely commute, so swapped
        // operands would show.
        const glm::mat4 expected = glm::make_mat4(a.pointer()) * glm::make_mat4(b.pointer());
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], glm::value_ptr(expected)[i], 1e-4f) << i;
        // In place.
        quarra::matrix4 c = a;
        // The output is also the first operand, so the product must not read an element that it
        // has already overwritten.
        Matrix4Multiply(c, b, c);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(c[i], out[i], 1e-6f);
    }
    quarra::matrix4 identity, out;
    Matrix4Multiply(identity, identity, out);
    // The flag has to be off whatever the operands were, so code that relies on it cannot take a
    // product for a known identity.
    EXPECT_FALSE(out.getDefinitelyIdentityMatrix());
}

// --- node searches -------------------------------------------------------------------------

constexpr uint32_t Code(const char* c) {
    // Puts the first character in the lowest byte: "daem" becomes 0x6D656164. Case matters, so
    // "daeM" is a different type. The inner casts stop a negative char from spreading its sign
    // into the higher bytes.
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 | uint32_t(uint8_t(c[3])) << 24;
}

// A node with a UID and type chosen by the test, which draws nothing and cannot be cloned.
class Named : public quarra::ISceneNode {
public:
    Named(std::string uid, uint32_t type) : ISceneNode(-1, {}, {}, {1, 1, 1}), uid_(std::move(uid)), type_(type) {}
    // Points into the node's own string, so it is valid only as long as the node lives.
    const char* getUID() const override { return uid_.c_str(); }
    uint32_t getType() const override { return type_; }
    void render(uint32_t) override {}
    const quarra::box3d& getBoundingBox() const override { return box_; }
    quarra::RefPtr<quarra::ISceneNode> clone() override { return nullptr; }

private:
    std::string uid_;
    uint32_t type_;
    quarra::box3d box_;
};

quarra::ISceneNode* Add(quarra::ISceneNode* parent, const char* uid, uint32_t type) {
    quarra::RefPtr<Named> node(new Named(uid, type));
    // The parent's reference keeps the node alive once the local one is released, so the returned
    // plain pointer is good only while the parent holds the child.
    parent->addChild(node.get());
    return node.get();
}

TEST(SceneSearches, ShadowCasterAndUidParts) {
    quarra::RefPtr<Named> root(new Named("car", Code("daen")));
    quarra::ISceneNode* body = Add(root.get(), "car_body", Code("daen"));
    Add(body, "car_Jump_mesh", Code("daem"));
    quarra::ISceneNode* chassis = Add(body, "car_chassis", Code("daes"));
    Add(root.get(), "car_plane", Code("daem"));
    // The result comes from beneath the first child, although car_plane stands higher in the tree:
    // child order decides, not depth.
    EXPECT_EQ(FindShadowCasterMesh(root.get()), chassis) << "the jump mesh is skipped for the next child";
    EXPECT_EQ(FindNodeByUidPart(root.get(), "chassis"), chassis);
    // Each UID in this tree contains "car", so getting the root shows that a node is tested before
    // its children.
    EXPECT_EQ(FindNodeByUidPart(root.get(), "car"), root.get());
    EXPECT_EQ(FindNodeByUidPart(root.get(), "wheel"), nullptr);

    // A mesh holding a "shadow-mesh" node is not taken itself; the shadow mesh beneath is.
    quarra::RefPtr<Named> model(new Named("tree", Code("daeM")));
    quarra::ISceneNode* shadow = Add(model.get(), "tree_shadow-mesh", Code("daem"));
    // With only these two nodes there is no caster: the shadow mesh is ruled out, and so is the
    // model that holds it.
    EXPECT_EQ(FindShadowCasterMesh(model.get()), nullptr) << "the shadow mesh is never handed back";
    Add(model.get(), "tree_trunk", Code("daem"));
    // The search continues past the shadow mesh to the sibling added after it. The std::string
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(FindShadowCasterMesh(model.get())->getUID(), std::string("tree_trunk"));
    (void)shadow;
    EXPECT_EQ(FindShadowCasterMesh(nullptr), nullptr);
}

// --- profile questions and cube-map parameters ------------------------------------------------

TEST(InGameServices, PlatformQuestionsAndCubeMapParameters) {
    gametest::DeviceApplication app(0);
    PerformanceProfile* profile = GetPerformanceProfile();
    ASSERT_NE(profile, nullptr);
    // A copy of the text, because the loop overwrites the shared profile and the old value is put
    // back afterwards.
    const std::string platform = profile->platform;
    // The two questions are not opposites: "pc" and an empty text answer no to both.
    for (auto [text, android, ios] : {std::tuple{"android", true, false}, std::tuple{"ios", false, true},
                                      std::tuple{"pc", false, false}, std::tuple{"", false, false}}) {
        profile->platform = text;
        EXPECT_EQ(IsAndroidPlatform(), android) << text;
        EXPECT_EQ(IsIosPlatform(), ios) << text;
    }
    profile->platform = platform;

    // Orientation codes and the driver's turn relative to this platform's landscape window: code
    // 3 no turn, code 1 the half turn.
    for (auto [code, turn] : {std::pair{1, 2u}, std::pair{3, 0u}}) {
        SetScreenOrientation(code);
        EXPECT_EQ(GetScreenOrientation(), code);
        EXPECT_EQ(Application::GetVideoDriver()->getScreenOrientation(), turn) << code;
    }

    quarra::CGlobalMaterialParameterManager* globals = Application::GetVideoDriver()->getGlobalMaterialParameterManager();
    ASSERT_NE(globals, nullptr);
    // Finds the parameter or adds it. This has to happen before the values are set, since setting
    // them does not create a missing parameter.
    auto id = [globals](const char* name, uint8_t type) {
        const uint16_t found = globals->getParameterID(name);
        return found != quarra::CGlobalMaterialParameterManager::INVALID_ID ? found
                                                                             : globals->addParameter(name, quarra::ESPT_CONSTANT, type, 1, 255);
    };
    const uint16_t minRef = id("cubeMapMinRef", quarra::ESPVT_COLORF), maxRef = id("cubeMapMaxRef", quarra::ESPVT_FLOAT4);
    const uint16_t power = id("cubeMapFresnelPower", quarra::ESPVT_FLOAT);
    // The colours are packed as alpha, red, green, blue from the top byte down. 0xFF336699
    // therefore reads back as red 0x33, green 0x66, blue 0x99 and alpha 0xFF, each divided by 255.
    SetCubeMapParameters({0xFF336699u, 0x80FF0000u, 2.5f, 0.75f});
    quarra::colorf minimum;
    ASSERT_TRUE(globals->getParameterValue(minRef, 0, quarra::ESPVT_COLORF, &minimum));
    EXPECT_FLOAT_EQ(minimum.R, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(minimum.G, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(minimum.B, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(minimum.A, 1.0f);
    float maximum[4] = {};
    ASSERT_TRUE(globals->getParameterValue(maxRef, 0, quarra::ESPVT_FLOAT4, maximum));
    EXPECT_FLOAT_EQ(maximum[0], 1.0f);
    EXPECT_FLOAT_EQ(maximum[1], 0.0f);
    // As four floats the colour is stored red first and alpha last, so 0x80 arrives at index 3 as
    // about 0.502.
    EXPECT_FLOAT_EQ(maximum[3], 0x80 / 255.0f);
    float fresnel = 0;
    ASSERT_TRUE(globals->getParameterValue(power, 0, quarra::ESPVT_FLOAT, &fresnel));
    // An exact comparison works because a float holds 2.5 exactly and the value is passed through
    // unscaled.
    EXPECT_EQ(fresnel, 2.5f);
    EXPECT_EQ(globals->getParameterID("cubeMapGlareFactor"), quarra::CGlobalMaterialParameterManager::INVALID_ID)
        << "a parameter that does not exist is not made";
}

} // namespace
