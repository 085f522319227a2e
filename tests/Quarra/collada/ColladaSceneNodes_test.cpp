// The scene nodes built from scene files and the root scene node: boxes of the node kinds, the
// camera-facing transformation against GLM, cameras from their records, resetting to the record,
// and the root's finishing, light bindings, animation modes and attributes.
#include "ColladaTestKit.h"

#include "quarra/collada/CColladaCameraFacingSceneNode.h"
#include "quarra/collada/CColladaCameraSceneNode.h"
#include "quarra/collada/CColladaSceneNode.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CColladaTransformCameraSceneNode.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <random>

using namespace coltest;

namespace {

// Builds small scene graphs, by hand or from a file written during the test, and compares what the
// nodes compute with values worked out separately. Children with fixed boxes and records holding
// raw facing bytes give the inputs, while a GLM computation gives the peer result for the facing
// transformation. A facing node reads its parent's absolute transformation and the active camera's
// matrices, so those tests bring both up to date before refreshing the node. The file-based tests
// write a scene, open a database over it and take the root from there, with camera targets,
// skinned meshes and the root's box settled when the root finishes.
constexpr uint32_t kMeshNode = makeSceneNodeType('d', 'a', 'e', 'm');

// A drawn child with a box of the test's choice.
class BoxNode : public TestNode {
public:
    BoxNode(uint32_t type, const box3d& box) : TestNode(type, nullptr), Box(box) {}
    // The box is in the node's own space; a parent that merges it has to apply this node's
    // relative transformation first.
    const box3d& getBoundingBox() const override { return Box; }
    box3d Box;
};

// Several callers drop the returned pointer, so they count on the parent holding its own reference
// once addChild has run.
RefPtr<BoxNode> boxChild(ISceneNode* parent, uint32_t type, const box3d& box, const vector3d& position = {},
                         const quaternion& rotation = quaternion(), const vector3d& scale = {1, 1, 1}) {
    RefPtr<BoxNode> n(new BoxNode(type, box));
    n->setPosition(position);
    n->setRotation(rotation);
    n->setScale(scale);
    parent->addChild(n.get());
    return n;
}

glm::vec3 g(const vector3d& v) {
    return {v.X, v.Y, v.Z};
}

// The sixteen floats are taken in order without transposing: element 4*c+r of matrix4 becomes
// column c, row r in GLM. So view[6] in the tests below is the same number as V[1][2] in
// glmFacing.
glm::mat4 g(const matrix4& m) {
    return glm::make_mat4(m.pointer());
}

// The box around the eight corners of `b` under `m`, the peer of matrix4::transformBox.
box3d glmBox(const glm::mat4& m, const box3d& b) {
    // The result is right only if a default box3d holds no point yet; a default box with an extent
    // of its own would stay inside the union.
    box3d out;
    for (int i = 0; i < 8; ++i) {
        // Each bit of i picks the edge for one axis: i = 5 (binary 101) gives max X, min Y, max Z.
        // The trailing 1 is the w component, which lets the translation of m take effect.
        const glm::vec4 c(i & 1 ? b.MaxEdge.X : b.MinEdge.X, i & 2 ? b.MaxEdge.Y : b.MinEdge.Y,
                          i & 4 ? b.MaxEdge.Z : b.MinEdge.Z, 1);
        const glm::vec4 t = m * c;
        out.addInternalPoint(vector3d(t.x, t.y, t.z));
    }
    return out;
}

// The tolerance is absolute and applied to each coordinate by itself, so boxes with large
// coordinates may need a larger one.
void expectBoxNear(const box3d& a, const box3d& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.MinEdge.X, b.MinEdge.X, tol);
    EXPECT_NEAR(a.MinEdge.Y, b.MinEdge.Y, tol);
    EXPECT_NEAR(a.MinEdge.Z, b.MinEdge.Z, tol);
    EXPECT_NEAR(a.MaxEdge.X, b.MaxEdge.X, tol);
    EXPECT_NEAR(a.MaxEdge.Y, b.MaxEdge.Y, tol);
    EXPECT_NEAR(a.MaxEdge.Z, b.MaxEdge.Z, tol);
}

// A node record of the test's own (only the fields the nodes read).
struct OwnNode {
    // Record.Facing is a view of the Facing array in this same object. An OwnNode must therefore
    // outlive the nodes that read it, and must not be copied, since the copy's view would still
    // point at the first object's bytes.
    SColladaNode Record;
    uint8_t Facing[32] = {};
    OwnNode(int32_t kind, int32_t mode, const vector3d& front, const vector3d& axis) {
        const float v[6] = {front.X, front.Y, front.Z, axis.X, axis.Y, axis.Z};
        // Byte layout: kind at 0, mode at 4, front at 8 to 19, axis at 20 to 31. The six floats
        // fill the 32 bytes exactly.
        std::memcpy(Facing, &kind, 4);
        std::memcpy(Facing + 4, &mode, 4);
        std::memcpy(Facing + 8, v, sizeof v);
        Record.Id = "facer";
        Record.Facing = SResView{Facing, sizeof Facing};
    }
};

// The facing transformation computed with GLM from the steps it is made of (a general inverse of
// the node frame, GLM's quaternion matrix), for comparison.
glm::mat4 glmFacing(const glm::mat4& P, const glm::mat4& L, const glm::mat4& V, const glm::vec3& camera,
                    const SColladaFacing& f) {
    // A zero vector is returned as it is, because normalizing it would divide by zero and spread
    // NaN through the matrix.
    auto norm = [](glm::vec3 v) { return glm::length(v) == 0.0f ? v : glm::normalize(v); };
    const glm::mat3 P3(P);
    // The turning point is the parent's origin; the node's own offset, which is part of L, does
    // not enter the direction to the camera.
    const glm::vec3 p(P[3]);
    const glm::vec3 w1 = norm(P3 * g(f.Front)), w2 = norm(P3 * g(f.Axis));
    // c is perpendicular to front and axis, and d is the axis with its part along the front
    // removed. For w1 = (0,0,1) and w2 = (0,1,0), c is (1,0,0) and d is (0,1,0), so N is the
    // identity.
    const glm::vec3 c = norm(glm::cross(w2, w1)), d = norm(glm::cross(w1, c));
    const glm::mat3 N(c, d, w1);
    // Mode 2 takes the third row of the view matrix, the same direction wherever the node stands.
    // The other mode looks from the parent's origin to the camera, so it changes with position.
    const glm::vec3 F = f.Mode == 2 ? glm::vec3(V[0][2], V[1][2], V[2][2]) : norm(camera - p);
    glm::mat3 R;
    if (f.Kind == 2) {
        // h is the wanted direction and k the present front, both with their part along the axis
        // removed, so the angle between them is a pure turn about w2.
        const glm::vec3 h = norm(glm::cross(glm::cross(w2, F), w2)), k = norm(glm::cross(c, w2));
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives
        // NaN; the clamp prevents that.
        float theta = std::acos(glm::clamp(glm::dot(h, k), -1.0f, 1.0f));
        // acos gives no sign, so the cross product supplies it. With w2 = (0,0,1), k = (1,0,0) and
        // h = (0,1,0), the cross product is (0,0,1), its dot with w2 is 1, and theta stays +90
        // degrees.
        if (glm::dot(w2, glm::cross(k, h)) < 0) theta = -theta;
        R = glm::mat3_cast(glm::angleAxis(theta, w2));
    } else {
        glm::vec3 u, v;
        if (f.Mode == 2) {
            // Index order is column then row, so these are the first and second rows of the view
            // matrix: the camera's own side and up axes in world space.
            u = glm::vec3(V[0][0], V[1][0], V[2][0]);
            v = glm::vec3(V[0][1], V[1][1], V[2][1]);
        } else {
            // The camera's up axis is not perpendicular to F in general, so u is built from both
            // and v is derived again from F and u.
            u = norm(glm::cross(glm::vec3(V[0][1], V[1][1], V[2][1]), F));
            v = glm::cross(F, u);
        }
        // The inverse of N takes the front to the third unit axis, and the left matrix takes that
        // axis to F. Together they turn w1 into F.
        R = glm::mat3(u, v, F) * glm::inverse(N);
    }
    // P0 keeps the parent's rotation and scale but drops its translation, so R turns about the
    // parent's origin. T then moves the result back; a node with an offset in L swings around its
    // parent instead of spinning in place.
    glm::mat4 P0 = P;
    P0[3] = glm::vec4(0, 0, 0, 1);
    glm::mat4 T(1.0f);
    T[3] = glm::vec4(p, 1);
    return T * glm::mat4(R) * P0 * L;
}

// A scene manager with a camera at `eye` looking at `target`, and a parent node under its root.
struct FacingScene {
    // Declared first, so it is constructed before the manager and the nodes and destroyed after
    // them.
    kztest::ScopedEngine Engine;
    RefPtr<CSceneManager> Manager{new CSceneManager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)};
    RefPtr<CCameraSceneNode> Camera{new CCameraSceneNode(1, {0, 0, 0}, {0, 0, -1}, false)};
    RefPtr<CEmptySceneNode> Parent{new CEmptySceneNode(2)};

    FacingScene() {
        Manager->getRootSceneNode()->addChild(Camera.get());
        Manager->getRootSceneNode()->addChild(Parent.get());
        Manager->setActiveCamera(Camera.get());
    }
    // The destructor body runs before any member is destroyed, so the graph is cleared while the
    // engine, manager, camera and parent still exist.
    ~FacingScene() { Manager->clear(); }
    void place(const vector3d& eye, const vector3d& target, const vector3d& up) {
        Camera->setPosition(eye);
        Camera->setTarget(target);
        Camera->setUpVector(up);
        // The setters come first, then the absolute transformation, then the matrices, because the
        // tests read the view matrix and absolute position directly with no further update.
        Camera->updateAbsoluteTransformation(0);
        Camera->updateMatrices();
    }
};

// One NaN or infinite element is enough to fail, which is how a division by a zero length would
// show up.
bool finite(const matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return true;
}

struct ColladaSceneNodes : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
};

} // namespace

TEST(ColladaNodeBoxes, RootAndNodeTakeTheUnionOfTheirDrawnAndColladaChildren) {
    kztest::ScopedEngine engine;
    // A root with only a mesh child gets exactly that child's box under its relative transformation.
    RefPtr<CRootSceneNode> root(new CRootSceneNode);
    const box3d meshBox(vector3d(-1, -2, -3), vector3d(4, 5, 6));
    // The quaternion is a 45 degree turn about Z: its parts are the sine and cosine of 22.5
    // degrees. Together with the uneven scale, it makes a transposed matrix or a wrong order
    // visible.
    RefPtr<BoxNode> mesh = boxChild(root.get(), kMeshNode, meshBox, {10, 0, -5},
                                    quaternion(0, 0, 0.38268343f, 0.92387953f), {2, 1, 0.5f});
    root->computeBoundingBox();
    expectBoxNear(root->getBoundingBox(), glmBox(g(mesh->getRelativeTransformation()), meshBox));

    // Children of other types do not count; collada children recompute theirs first.
    RefPtr<CColladaSceneNode> node(new CColladaSceneNode(nullptr, nullptr));
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1))) << "until computed";
    // The box is far larger than the others, so counting this child by mistake could not go
    // unnoticed.
    boxChild(node.get(), makeSceneNodeType('l', 'g', 'h', 't'), box3d(vector3d(-100, -100, -100), vector3d(100, 100, 100)));
    node->computeBoundingBox();
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1))) << "no counting child: kept";
    RefPtr<CColladaSceneNode> inner(new CColladaSceneNode(nullptr, nullptr));
    boxChild(inner.get(), makeSceneNodeType('d', 'a', 'e', 's'), box3d(vector3d(0, 0, 0), vector3d(1, 1, 1)), {5, 5, 5});
    // The inner child spans 5 to 6 on each axis. Moved by 10 in Z, it reaches the outer node as 15
    // to 16, which gives the 16 in the final union.
    inner->setPosition({0, 0, 10});
    node->addChild(inner.get());
    boxChild(node.get(), makeSceneNodeType('d', 'a', 'e', 'M'), box3d(vector3d(-2, -2, -2), vector3d(0, 0, 0)));
    // Called on the outer node alone; the inner box checked next is right only because this call
    // recomputes it on the way.
    node->computeBoundingBox();
    EXPECT_EQ(inner->getBoundingBox(), box3d(vector3d(5, 5, 5), vector3d(6, 6, 6)));
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(-2, -2, -2), vector3d(6, 6, 16)));
}

TEST(ColladaNodeBoxes, FacingNodesSpanEveryOrientation) {
    kztest::ScopedEngine engine;
    const box3d child(vector3d(-1, -2, -2), vector3d(3, 4, 0));
    const float b = vector3d(3, 4, 0).getLength(); // 5, larger than |(-1, -2, -2)| = 3
    // A kind 2 node turning about a main axis keeps the child's extent along it, as with -1 to 3
    // for X, and takes -b to b on the other two. A slanted axis, or kind 0, takes -b to b on all
    // three.
    struct Case {
        int32_t Kind;
        vector3d Axis;
        box3d Expected;
    } cases[] = {
        {2, {1, 0, 0}, box3d(vector3d(-1, -b, -b), vector3d(3, b, b))},
        {2, {0, 1, 0}, box3d(vector3d(-b, -2, -b), vector3d(b, 4, b))},
        {2, {0, 0, 1}, box3d(vector3d(-b, -b, -2), vector3d(b, b, 0))},
        {2, {0, 0.6f, 0.8f}, box3d(vector3d(-b, -b, -b), vector3d(b, b, b))},
        {0, {0, 1, 0}, box3d(vector3d(-b, -b, -b), vector3d(b, b, b))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " axis " << c.Axis.X << "," << c.Axis.Y << "," << c.Axis.Z);
        // Declared before the node, so it is destroyed after it and the node's record pointer
        // stays valid.
        OwnNode record(c.Kind, 0, {0, 0, 1}, c.Axis);
        RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
        boxChild(facing.get(), kMeshNode, child);
        facing->computeBoundingBox();
        expectBoxNear(facing->getBoundingBox(), c.Expected);
    }

    // Its world box is its box under the parent's transformation, not its own.
    RefPtr<CEmptySceneNode> parent(new CEmptySceneNode(1));
    parent->setPosition({100, 0, 0});
    parent->setScale({2, 2, 2});
    OwnNode record(0, 0, {0, 0, 1}, {0, 1, 0});
    RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
    parent->addChild(facing.get());
    // This offset must not show in the world box. The parent scales -1..1 to -2..2 and moves X by
    // 100, giving 98 to 102; if the offset counted, Y would be centred on 100.
    facing->setPosition({0, 50, 0});
    facing->setBoundingBox(box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1)));
    parent->updateAbsoluteTransformation(1);
    // The flag is set by hand so that the getter has to compute the box, and the last check shows
    // that the getter clears it.
    facing->setFlag(ISceneNode::EFlagBoundingBoxDirty, true);
    EXPECT_EQ(facing->getTransformedBoundingBox(), box3d(vector3d(98, -2, -2), vector3d(102, 2, 2)));
    EXPECT_FALSE(facing->getFlags() & ISceneNode::EFlagBoundingBoxDirty);
}

TEST(ColladaFacing, TransformationMatchesGlmAndFacesTheCamera) {
    FacingScene s;
    // The fixed seed makes a failing index repeatable on one toolchain. The distribution's
    // algorithm and the order of the three draws in vec are left to the implementation, so exact
    // values should not be written into expectations.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    auto vec = [&](float scale) { return vector3d(u(rng) * scale, u(rng) * scale, u(rng) * scale); };
    const vector3d kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        // The index spreads the combinations: every third pass is kind 2, and the mode changes
        // every three passes. Pass 4 is kind 0, mode 0, with the Y axis from kAxes; pass 0 is kind
        // 2, mode 2, with the X axis.
        const int32_t kind = i % 3 == 0 ? 2 : 0;
        const int32_t mode = (i / 3) % 2 == 0 ? 2 : 0;
        OwnNode record(kind, mode, vec(1), i % 4 == 0 ? kAxes[i % 3] : vec(1));
        RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
        s.Parent->setPosition(vec(50));
        s.Parent->setRotation(quaternion(u(rng), u(rng), u(rng), u(rng)).normalize());
        // Even passes scale the parent unevenly, so front and axis change direction under it and
        // must be normalized again after the transformation.
        s.Parent->setScale(i % 2 ? vector3d(1, 1, 1) : vector3d(1.5f, 0.5f, 2));
        s.Parent->addChild(facing.get());
        facing->setPosition(vec(5));
        facing->setRotation(quaternion(u(rng), u(rng), u(rng), u(rng)).normalize());
        s.place(vec(200), vec(200), i % 5 == 0 ? vector3d(0, 0, 1) : vector3d(0, 1, 0));
        // Must come after the parent is placed and before the refresh: both the node and the GLM
        // peer read the parent's absolute matrix.
        s.Parent->updateAbsoluteTransformation(0);
        ASSERT_TRUE(facing->refreshAbsoluteTransformation()) << "recomputed while a camera is active";

        const glm::mat4 expected =
            glmFacing(g(s.Parent->getAbsoluteTransformation()), g(facing->getRelativeTransformation()),
                      g(s.Camera->getViewMatrix()), g(s.Camera->getAbsolutePosition()), record.Record.Facing.Data
                                                                                             ? facing->getFacing()
                                                                                             : SColladaFacing());
        const float* m = facing->getAbsoluteTransformation().pointer();
        const float* e = glm::value_ptr(expected);
        // The tolerance grows with the element, as translations are far larger than rotation
        // terms: 0.002 for an element of 0, about 0.1 for one of 50.
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], e[k], 2e-3f * (1 + std::fabs(e[k]))) << "element " << k;
        // The parent would otherwise keep the node past the end of this pass, when the record it
        // points to is gone.
        s.Parent->removeChild(facing.get());
    }
}

TEST(ColladaFacing, FrontTurnsToTheCameraAxisStaysAndModeTwoTakesTheCameraAxes) {
    FacingScene s;
    s.place({30, -40, 20}, {0, 0, 0}, {0, 0, 1});
    const matrix4& view = s.Camera->getViewMatrix();
    // The third row of the view matrix, read by the same layout as in glmFacing.
    const vector3d cameraAxis(view[2], view[6], view[10]);
    struct Case {
        int32_t Kind, Mode;
        vector3d Front, Axis;
    } cases[] = {{0, 0, {0, 1, 0}, {0, 0, 1}}, {2, 0, {1, 0, 0}, {0, 0, 1}}, {0, 2, {1, 0, 0}, {0, 1, 0}}};
    s.Parent->setPosition({5, 5, 0});
    s.Parent->updateAbsoluteTransformation(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " mode " << c.Mode);
        OwnNode record(c.Kind, c.Mode, c.Front, c.Axis);
        RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
        s.Parent->addChild(facing.get());
        ASSERT_TRUE(facing->refreshAbsoluteTransformation());
        const matrix4& m = facing->getAbsoluteTransformation();
        // Only the linear part of the matrix acts on a direction. The parent here has a
        // translation alone, so front and axis mean the same in its space and in the world.
        vector3d front = m.rotateVect(c.Front);
        front.normalize();
        // Measured from the parent's position, which is also the node's, since the node has no
        // offset: (30,-40,20) - (5,5,0) = (25,-45,20).
        vector3d toCamera = s.Camera->getAbsolutePosition() - vector3d(5, 5, 0);
        toCamera.normalize();
        if (c.Kind == 2) {
            EXPECT_NEAR(m.rotateVect(c.Axis).dotProduct(c.Axis), 1.0f, 1e-5f) << "the axis is kept";
            // The axis of the kind 2 case is Z, so the node can follow the camera only in the XY
            // plane; its front should point along (25,-45,0), not up to the camera.
            vector3d flat(toCamera.X, toCamera.Y, 0);
            flat.normalize();
            EXPECT_NEAR(front.dotProduct(flat), 1.0f, 1e-4f) << "faces the camera about the axis";
        } else if (c.Mode == 2) {
            EXPECT_NEAR(front.dotProduct(cameraAxis), 1.0f, 1e-4f) << "along the camera's viewing axis";
            vector3d up = m.rotateVect(c.Axis);
            up.normalize();
            EXPECT_NEAR(up.dotProduct(vector3d(view[1], view[5], view[9])), 1.0f, 1e-4f) << "upright as the camera";
        } else {
            EXPECT_NEAR(front.dotProduct(toCamera), 1.0f, 1e-4f) << "faces the camera";
        }
        s.Parent->removeChild(facing.get());
    }
}

TEST(ColladaFacing, WithoutCameraOrFrameTheNodeRefreshesAsAnyNode) {
    FacingScene s;
    s.place({30, -40, 20}, {0, 0, 0}, {0, 0, 1});
    s.Parent->setPosition({1, 2, 3});
    s.Parent->updateAbsoluteTransformation(0);
    // Zero and parallel facing vectors span no frame; the camera is then ignored.
    const std::pair<vector3d, vector3d> degenerate[] = {{{0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}},
                                                        {{0, 2, 0}, {0, -1, 0}}};
    // The third pair is opposite rather than equal in direction, (0,2,0) against (0,-1,0); its
    // cross product is zero all the same.
    for (const auto& [front, axis] : degenerate) {
        OwnNode record(0, 0, front, axis);
        RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
        facing->setPosition({0, 0, 7});
        s.Parent->addChild(facing.get());
        facing->refreshAbsoluteTransformation();
        EXPECT_TRUE(finite(facing->getAbsoluteTransformation()));
        // The parent's (1,2,3) plus the node's (0,0,7), with no turn applied.
        EXPECT_EQ(facing->getAbsoluteTransformation().getTranslation(), vector3d(1, 2, 10));
        s.Parent->removeChild(facing.get());
    }
    // Without an active camera: the plain transformation, only when something changed.
    s.Manager->setActiveCamera(nullptr);
    OwnNode record(0, 0, {0, 0, 1}, {0, 1, 0});
    RefPtr<CColladaCameraFacingSceneNode> facing(new CColladaCameraFacingSceneNode(nullptr, &record.Record));
    facing->setPosition({0, 0, 7});
    s.Parent->addChild(facing.get());
    // Updating from the root leaves the node current. The refresh below then has nothing to do and
    // answers false, whereas with an active camera it answers true even so.
    s.Manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    EXPECT_EQ(facing->getAbsoluteTransformation().getTranslation(), vector3d(1, 2, 10));
    EXPECT_FALSE(facing->refreshAbsoluteTransformation());
}

TEST_F(ColladaSceneNodes, NodesCamerasAndTargetsFromAWriterMadeScene) {
    const std::string path = save("scene.bdae", writeFile([](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.setUpAxis(2);
        // Each record takes 52 bytes, so the fields of "persp" are those of "ortho" plus 52.
        const SPlace cameras = namedTable(w, b, ECRF_CAMERAS, 52, {"ortho", "persp"});
        w.setU32(cameras + 4, 7); // any nonzero word: orthographic
        // Ten floats from +8: half height, aspect ratio, near, far, then the local up vector and
        // the view direction. They end at +48, where the target's name is set.
        const float ortho[] = {12, 1.5f, 0.5f, 80, 1, 0, 0, 0, 1, 0};
        const float persp[] = {1.0f, 2, 0.25f, 500};
        for (int i = 0; i < 10; ++i) w.setF32(cameras + 8 + 4 * i, ortho[i]);
        // Only the four lens values are written. The two vectors stay zero, which is the case
        // where the camera keeps its default directions.
        for (int i = 0; i < 4; ++i) w.setF32(cameras + 52 + 8 + 4 * i, persp[i]);
        setText(w, b, cameras + 48, "#lookout");
        setText(w, b, cameras + 52 + 48, "#nowhere");
        SNodeDesc holder, lookout, face;
        holder.Id = "holder";
        holder.ScopeId = "Bip01";
        holder.Position = {1, 2, 3};
        holder.Rotation = {0, 0, 0.6f, 0.8f};
        holder.Scale = {2, 3, 4};
        holder.Instances.push_back(SInstanceDesc{1, instanceRecord(w, b, 8, "", "#ortho")});
        holder.Instances.push_back(SInstanceDesc{1, instanceRecord(w, b, 8, "", "#persp")});
        const SPlace extra = w.addRecord(kResident, 8);
        w.setU32(extra, 0xBEEF);
        holder.Extra = extra;
        lookout.Id = "lookout";
        face.Id = "face";
        const SPlace facing = w.addRecord(kResident, 32);
        w.setU32(facing, 2);
        w.setU32(facing + 4, 2);
        // Front X at +8 and axis Z at +28 are the only floats set; the checks below expect the
        // others to read as zero.
        w.setF32(facing + 8, 1);
        w.setF32(facing + 28, 1);
        face.Facing = facing;
        lookout.Children.push_back(face);
        b.addVisualScene("main", "Main", {holder, lookout});
        b.addSceneInstance(6, "#main");
    }));
    CColladaDatabase db(path.c_str());
    RefPtr<CRootSceneNode> root = db.constructScene(nullptr, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getType(), makeSceneNodeType('d', 'a', 'e', 'r'));
    const std::vector<ISceneNode*> top = children(root.get());
    ASSERT_EQ(top.size(), 2u);
    auto* holder = dynamic_cast<CColladaSceneNode*>(top[0]);
    ASSERT_TRUE(holder);
    EXPECT_STREQ(holder->getUID(), "holder");
    EXPECT_STREQ(holder->getScopeID(), "Bip01");
    EXPECT_EQ(holder->getExtraDataWord(), 0xBEEFu);
    EXPECT_EQ(holder->getDatabase()->getFile(), db.getFile()) << "the node holds the file";
    RefPtr<ISceneNode> face = root->findNodeByUID("face");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->getType(), CColladaCameraFacingSceneNode::kType);
    const SColladaFacing& f = static_cast<CColladaCameraFacingSceneNode*>(face.get())->getFacing();
    EXPECT_EQ(f.Kind, 2);
    EXPECT_EQ(f.Mode, 2);
    EXPECT_EQ(f.Front, vector3d(1, 0, 0));
    EXPECT_EQ(f.Axis, vector3d(0, 0, 1)) << "the axis' last float lies at +28";

    // Cameras: transform cameras with the record's lens values, the file's up axis, the root's
    // camera list and their targets bound when the root finished.
    ASSERT_EQ(root->getCameras().size(), 2u);
    // The upper-case spelling finds "ortho", so the lookup ignores case. The raw pointers outlive
    // the temporary RefPtr because the graph still holds the cameras.
    auto* ortho = dynamic_cast<CColladaTransformCameraSceneNode*>(root->findCamera("ORTHO").get());
    auto* persp = dynamic_cast<CColladaTransformCameraSceneNode*>(root->findCamera("persp").get());
    ASSERT_TRUE(ortho && persp);
    EXPECT_EQ(ortho->getParent(), holder);
    EXPECT_TRUE(ortho->isOrthogonal());
    EXPECT_EQ(ortho->getOrthoHalfHeight(), 12.0f);
    EXPECT_EQ(ortho->getAspectRatio(), 1.5f);
    EXPECT_EQ(ortho->getNearValue(), 0.5f);
    EXPECT_EQ(ortho->getFarValue(), 80.0f);
    EXPECT_EQ(ortho->getUpVector(), vector3d(0, 0, 1));
    EXPECT_EQ(ortho->getRecord().LocalUp, vector3d(1, 0, 0));
    EXPECT_EQ(ortho->getRecord().ViewDirection, vector3d(0, 1, 0));
    // The target is the second top node, while the camera sits under the first. It could not be
    // bound while its own holder was being built, hence the binding at finish.
    EXPECT_EQ(ortho->getTargetNode(), top[1]);
    EXPECT_FALSE(persp->isOrthogonal());
    EXPECT_EQ(persp->getFOV(), 1.0f);
    EXPECT_EQ(persp->getFarValue(), 500.0f);
    EXPECT_EQ(persp->getRecord().LocalUp, vector3d(0, 1, 0)) << "zero vectors keep the defaults";
    EXPECT_EQ(persp->getRecord().ViewDirection, vector3d(0, 0, -1));
    EXPECT_EQ(persp->getTargetNode(), nullptr) << "a target naming no node";

    // Resetting to the record: the node's own values, and its children's with the recursive flag.
    holder->setPosition({0, 0, 0});
    holder->setScale({1, 1, 1});
    face->setPosition({9, 9, 9});
    root->resetToRecordTransform(false);
    EXPECT_EQ(holder->getPosition(), vector3d(0, 0, 0)) << "not recursive";
    root->resetToRecordTransform(true);
    EXPECT_EQ(holder->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(holder->getScale(), vector3d(2, 3, 4));
    EXPECT_EQ(holder->getRotation(), quaternion(0, 0, 0.6f, 0.8f));
    // The description gave this node no position, so the record's value is zero and replaces the
    // 9s.
    EXPECT_EQ(face->getPosition(), vector3d(0, 0, 0));

    // The root answers its file, "Source" among its attributes.
    RefPtr<CAttributes> attributes(new CAttributes(nullptr));
    root->serializeAttributes(attributes.get(), nullptr);
    EXPECT_STREQ(attributes->getString("Source").c_str(), path.c_str());
    EXPECT_STREQ(attributes->getString("Type").c_str(), "daer");
}

namespace {

// Lights the factory finds by name, and a count of the questions.
class LightFactory : public CColladaFactory {
public:
    RefPtr<ISceneNode> Light{new CLightSceneNode(-1, {}, quaternion(), {1, 1, 1})};
    std::vector<std::string> Asked;
    RefPtr<ISceneNode> findMaterialLight(CColladaDatabase&, CRootSceneNode*, const char* name) override {
        Asked.push_back(std::string("material ") + name);
        return found(name);
    }
    RefPtr<ISceneNode> findRendererLight(CColladaDatabase&, CRootSceneNode*, const char* name) override {
        Asked.push_back(std::string("renderer ") + name);
        return found(name);
    }
    RefPtr<ISceneNode> found(const char* name) const {
        // A leading '#' is skipped, so "sun" and "#sun" give the same light. Other names give
        // null, which the caller has to treat as not found.
        return std::string(name[0] == '#' ? name + 1 : name) == "sun" ? Light : nullptr;
    }
};

class CountingAnimator : public ISceneNodeAnimator {
public:
    void animateNode(ISceneNode*, float timeMs) override {
        ++Animated;
        // The start value of -1 lies outside the times used in the tests, so a call that never
        // came can be told from one with time 0.
        LastTime = timeMs;
    }
    RefPtr<ISceneNodeAnimator> createClone() override { return nullptr; }
    int Animated = 0;
    float LastTime = -1;
};

class UidLight : public CLightSceneNode {
public:
    // Only the pointer is kept; the text must live as long as the node, as string literals do.
    explicit UidLight(const char* uid) : CLightSceneNode(-1, {}, quaternion(), {1, 1, 1}), Uid(uid) {}
    const char* getUID() const override { return Uid; }
    const char* Uid;
};

} // namespace

TEST_F(ColladaSceneNodes, LightBindingsFindTheListFirstThenTheFactory) {
    const std::string path = save("lights.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder&) {}));
    LightFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    RefPtr<CRootSceneNode> root = factory.createRootSceneNode(db);
    mrtest::RendererBuilder builder;
    // One parameter with three elements, so the bindings below can fill indices 0, 1 and 2
    // separately.
    const uint16_t p0 = builder.addParameter("Lamp", ESPT_LIGHT, ESPVT_LIGHT, 3);
    builder.beginTechnique("t");
    builder.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = builder.build(nullptr, "lit");
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "m");

    RefPtr<UidLight> listed(new UidLight("lamp"));
    // The holder is never added to the root, so "lamp" can be found through the root's light list
    // but not by walking its children.
    RefPtr<CColladaSceneNode> holder(new CColladaSceneNode(nullptr, nullptr));
    holder->addChild(listed.get());
    root->addLight(listed.get());
    root->addLightBinding(material.get(), p0, 0, "#lamp");   // in the list: the factory is not asked
    root->addLightBinding(material.get(), p0, 1, "sun");     // through the factory, then parented
    root->addLightBinding(renderer.get(), p0, 2, "#sun");    // "#sun" is no listed UID: the factory
    root->addLightBinding(material.get(), p0, 2, "#moon");   // found nowhere
    root->finish();
    root->resolveLightBindings();

    // The questions come in the order the bindings were added, and "#lamp" is missing because the
    // list answered it. Names reach the factory with their '#' kept.
    EXPECT_EQ(factory.Asked, (std::vector<std::string>{"material sun", "renderer #sun", "material #moon"}));
    size_t failures = 0;
    for (const auto& line : log->lines()) failures += line.text.find("failed to resolve light parameter") != std::string::npos;
    EXPECT_EQ(failures, 1u);
    EXPECT_TRUE(log->contains("failed to resolve light parameter", ELL_ERROR));
    // The binding that failed is dropped too, so it is not tried again.
    EXPECT_EQ(root->getLightBindingCount(), 0u);
    RefPtr<CLight> bound;
    ASSERT_TRUE(material->getParameterLight(p0, 0, bound));
    EXPECT_EQ(bound.get(), listed->getLight());
    ASSERT_TRUE(material->getParameterLight(p0, 1, bound));
    EXPECT_EQ(bound.get(), static_cast<CLightSceneNode*>(factory.Light.get())->getLight());
    EXPECT_EQ(renderer->getParameterLight(p0, 2), static_cast<CLightSceneNode*>(factory.Light.get())->getLight());
    ASSERT_TRUE(material->getParameterLight(p0, 2, bound));
    EXPECT_EQ(bound.get(), nullptr) << "the unresolved parameter keeps its value";
    EXPECT_EQ(factory.Light->getParent(), root.get()) << "a light without parent joins the root";
    EXPECT_TRUE(root->findLight(""));
    // "sun" was resolved for a material and for the renderer but is registered once, next to
    // "lamp".
    EXPECT_EQ(root->getLights().size(), 2u);
    EXPECT_EQ(listed->getParent(), holder.get()) << "a light with a parent stays there";
    root->removeAll();
}

TEST_F(ColladaSceneNodes, RootRegistriesFinishingAndAnimationModes) {
    const std::string path = save("root.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        // The same name twice on purpose, giving records 0 and 1 with equal names.
        for (const char* name : {"red", "red"}) {
            SMaterialDesc m;
            m.Name = name;
            b.addMaterial(m);
        }
    }));
    RecordingFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    RefPtr<CRootSceneNode> root = factory.createRootSceneNode(db);

    // Two records of one name build one material. (The recording factory never uses the driver.)
    IVideoDriver* const driver = reinterpret_cast<IVideoDriver*>(&factory);
    RefPtr<CMaterial> first = root->getMaterialForRecord(db.getMaterialRecord(0u), driver);
    RefPtr<CMaterial> second = root->getMaterialForRecord(db.getMaterialRecord(1u), driver);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(root->getMaterialByName("red", nullptr), first);
    EXPECT_EQ(factory.Log.count("material red"), 1u);

    // Skinned meshes wait for finish; one added afterwards is bound at once.
    RefPtr<TestMesh> before(new TestMesh(2, "before")), after(new TestMesh(2, "after"));
    root->addSkinnedMesh(before.get());
    EXPECT_EQ(before->SkeletonRoot, nullptr);
    // Added before finish and with no explicit call to compute the box, so the root's box of 10 to
    // 11 in X shows that finish computes it.
    boxChild(root.get(), kMeshNode, box3d(vector3d(0, 0, 0), vector3d(1, 2, 3)), {10, 0, 0});
    root->finish();
    EXPECT_EQ(before->SkeletonRoot, root.get());
    EXPECT_EQ(root->getBoundingBox(), box3d(vector3d(10, 0, 0), vector3d(11, 2, 3)));
    root->addSkinnedMesh(after.get());
    EXPECT_EQ(after->SkeletonRoot, root.get());

    // Mode 1: animated in onAnimate; mode 0: in registration, with the last time.
    RefPtr<CountingAnimator> animator(new CountingAnimator);
    root->addAnimator(animator.get());
    // No mode has been set so far, so this also shows that a new root starts in mode 1.
    root->onAnimate(40);
    EXPECT_EQ(animator->Animated, 1);
    EXPECT_EQ(root->getLastAnimationTime(), 40.0f);
    root->setAnimationMode(0);
    root->onAnimate(55);
    EXPECT_EQ(animator->Animated, 1) << "mode 0 does not animate here";
    EXPECT_EQ(root->getLastAnimationTime(), 55.0f);
    // The argument is 0 but the animator receives 55: the time comes from the last onAnimate,
    // which must therefore run before registration in mode 0.
    EXPECT_EQ(root->onRegisterSceneNode(0), 1);
    EXPECT_EQ(animator->Animated, 2);
    EXPECT_EQ(animator->LastTime, 55.0f);

    struct Visitor : ICullingVisitor {
        std::vector<std::pair<ISceneNode*, intptr_t>> Seen;
        void visit(ISceneNode* node, intptr_t argument) override { Seen.emplace_back(node, argument); }
    } visitor;
    root->getCullingData(&visitor);
    root->setAnimationMode(1);
    // The visitor is not cleared between the calls, so a size of 1 means that this second call, in
    // mode 1, added nothing.
    root->getCullingData(&visitor);
    ASSERT_EQ(visitor.Seen.size(), 1u) << "only in mode 0";
    EXPECT_EQ(visitor.Seen[0].first, root.get());
    EXPECT_EQ(visitor.Seen[0].second, 0);
    root->removeAnimators();
}
