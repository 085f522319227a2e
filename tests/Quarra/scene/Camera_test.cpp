// The camera: projection and view against GLM, the frustum and its box, registration and
// drawing through a recording driver, events, the aspect ratio and attributes, and the target
// and scene-file cameras.
#include "SceneManagerTestKit.h"

#include "quarra/collada/CColladaCameraSceneNode.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CColladaTransformCameraSceneNode.h"
#include "quarra/scene/CTargetCameraSceneNode.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>

using namespace quarra;
using namespace scenetest;

namespace {

// Copies the components with no change of sign or axis, since both sides use the same right-handed
// space.
glm::vec3 toGlm(const vector3d& v) {
    return {v.X, v.Y, v.Z};
}

void expectNear(const matrix4& m, const glm::mat4& g, float tol, const std::string& what) {
    const float* e = glm::value_ptr(g);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], e[i], tol * (1 + std::fabs(e[i]))) << what << " element " << i;
}

// Finds NaN as well as infinity in any of the sixteen elements.
bool finite(const matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return true;
}

// A camera in a scene over the recording driver of the manager tests.
struct CameraScene : ManagerScene {
    RefPtr<CCameraSceneNode> eye{new CCameraSceneNode(1, {0, 0, 0}, {0, 0, -100}, false)};
    // The viewport is set before the camera is added, because joining the scene is when a camera
    // takes its aspect ratio from the driver: 800 / 600 gives 1.3333. The trace is cleared last so
    // that tests start without the calls made during setup.
    CameraScene() {
        driver->setViewportSize(800, 600);
        root()->addChild(eye.get());
        manager->setActiveCamera(eye.get());
        trace.clear();
    }
};

// Records the events it is offered; consumes them when asked.
class EventAnimator : public RecordingAnimator {
public:
    // The trace is borrowed and must outlive the animator. An accepts value of 0 means that the
    // camera should not offer it events at all.
    EventAnimator(const char* name, Trace* trace, int32_t accepts, bool consumes)
        : RecordingAnimator(name, trace), trace_(trace), name_(name), accepts_(accepts), consumes_(consumes) {}
    int32_t acceptsEvents() const override { return accepts_; }
    // Writes its entry before answering, so the trace shows who was offered the event and the
    // return value shows whether it went further.
    bool OnEvent(kzf::Event&) override {
        trace_->push_back("event " + name_);
        return consumes_;
    }

private:
    Trace* trace_;
    std::string name_;
    int32_t accepts_;
    bool consumes_;
};

} // namespace

// The same camera is taken through perspective, infinite and orthographic projection in each
// round, so a value left over from the previous mode would show up as a mismatch.
TEST(Camera, ProjectionsAgainstGlm) {
    std::mt19937 rng(5);
    // The field of view stays below pi, where the tangent of its half is finite and positive.
    // Depth is added to the near value, so far lies at least 20 beyond near.
    std::uniform_real_distribution<float> fov(0.2f, 2.8f), aspect(0.3f, 3.0f), nearValue(0.05f, 10.0f),
        depth(20.0f, 5000.0f), half(0.5f, 200.0f);
    for (int i = 0; i < 200; ++i) {
        RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
        const float f = fov(rng), a = aspect(rng), n = nearValue(rng), far = n + depth(rng), h = half(rng);
        c->setFOV(f);
        c->setAspectRatio(a);
        c->setNearValue(n);
        c->setFarValue(far);
        expectNear(c->getProjectionMatrix(), glm::perspectiveRH_NO(f, a, n, far), 1e-5f, "perspective");
        EXPECT_FALSE(c->getProjectionMatrix().getDefinitelyIdentityMatrix());
        c->setInfiniteFar(true);
        expectNear(c->getProjectionMatrix(), glm::infinitePerspectiveRH(f, a, n), 1e-5f, "infinite");
        // These are the limits of -(far + near) / (far - near) and -2 * far * near / (far - near)
        // as far grows. With near 0.5, element 14 is -1.
        EXPECT_EQ(c->getProjectionMatrix()[10], -1.0f);
        EXPECT_EQ(c->getProjectionMatrix()[14], -2.0f * n);
        // The infinite far plane is switched off again because the orthographic volume below needs
        // a finite one.
        c->setInfiniteFar(false);
        c->setProjectionMatrix(c->getProjectionMatrix(), true);  // orthographic from now on
        c->setOrthoHalfHeight(h);
        // The half width is the half height times the aspect ratio: 10 with an aspect of 2 spans
        // -20 to 20 across.
        expectNear(c->getProjectionMatrix(), glm::orthoRH_NO(-h * a, h * a, -h, h, n, far), 1e-5f, "orthographic");
    }

    // A matrix set directly is answered exactly (identity flag included) until a lens setter.
    RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    // The defaults that later tests feed to GLM: the field of view is 72 degrees in radians and
    // the aspect is 4 / 3.
    EXPECT_EQ(c->getOrthoHalfHeight(), 1.0f);
    EXPECT_EQ(c->getFOV(), 1.2566371f);
    EXPECT_EQ(c->getAspectRatio(), 1.3333334f);
    matrix4 set;
    // Fills in 0, 0.5, 1 and so on up to 7.5, a pattern no lens produces, so a projection rebuilt
    // from the lens could not pass the byte comparison.
    for (int i = 0; i < 16; ++i) set.pointer()[i] = float(i) * 0.5f;
    c->setProjectionMatrix(set, false);
    EXPECT_EQ(std::memcmp(c->getProjectionMatrix().pointer(), set.pointer(), 16 * sizeof(float)), 0);
    EXPECT_FALSE(c->getProjectionMatrix().getDefinitelyIdentityMatrix());
    const matrix4 identity;
    c->setProjectionMatrix(identity, false);
    EXPECT_TRUE(c->getProjectionMatrix().getDefinitelyIdentityMatrix());
    // Updating the matrices must leave a directly set projection alone. Only a lens setter brings
    // the lens back.
    c->updateMatrices();
    EXPECT_TRUE(c->getProjectionMatrix().getDefinitelyIdentityMatrix());
    c->setNearValue(2);
    // The near value just set is combined with the untouched defaults, including the far value of
    // 3000. The projection is a perspective one again because the matrix was set with false as its
    // second argument.
    expectNear(c->getProjectionMatrix(), glm::perspectiveRH_NO(1.2566371f, 1.3333334f, 2.0f, 3000.0f), 1e-6f,
               "after a setter");
}

TEST(Camera, ViewAgainstLookAtAndTheTransforms) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> place(-500, 500);
    for (int i = 0; i < 100; ++i) {
        // The order in which constructor arguments are evaluated is up to the compiler, so
        // coordinates may land differently on another one. That does no harm, as camera and GLM
        // read the same finished vectors.
        const vector3d p(place(rng), place(rng), place(rng)), t(place(rng), place(rng), place(rng));
        // The up vector is neither unit length nor square to the view direction, so the camera has
        // to straighten it as lookAt does.
        const vector3d up(place(rng), place(rng), place(rng));
        RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, p, t, false));
        c->setUpVector(up);
        // This camera belongs to no scene, so nothing registers it and the matrices must be
        // updated by hand.
        c->updateMatrices();
        const glm::mat4 view = glm::lookAtRH(toGlm(p), toGlm(t), toGlm(up));
        expectNear(c->getViewMatrix(), view, 1e-4f, "view");
        const ViewFrustum& f = c->getViewFrustum();
        // The wider tolerance allows for the second rounding that inverting a matrix with
        // translations in the hundreds brings.
        expectNear(f.getTransform(ViewFrustum::VF_INVERSE_VIEW), glm::inverse(view), 1e-3f, "inverse view");
        expectNear(f.getTransform(ViewFrustum::VF_VIEW_PROJECTION), glm::perspectiveRH_NO(1.2566371f, 1.3333334f, 1.0f,
                                                                                           3000.0f) * view,
                   1e-4f, "projection * view");
        EXPECT_TRUE(f.getTransform(0).getDefinitelyIdentityMatrix());
        EXPECT_TRUE(f.getTransform(5).getDefinitelyIdentityMatrix());
        EXPECT_EQ(f.cameraPosition, p);
        EXPECT_TRUE(c->areMatricesValid());
    }

    // Looking along the up vector: the basis takes up + (0.5, 0, 0) and stays finite.
    RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {0, 0, 0}, {0, 100, 0}, false));
    c->updateMatrices();
    EXPECT_TRUE(finite(c->getViewMatrix()));
    // The cross product of parallel vectors is zero and normalising it would give NaN. Tilting up
    // to (0.5, 1, 0) leaves a usable sideways axis.
    expectNear(c->getViewMatrix(), glm::lookAtRH(glm::vec3(0), glm::vec3(0, 100, 0), glm::vec3(0.5f, 1, 0)), 1e-6f,
               "up tilted");
    // The tilt belongs to the calculation alone; the stored up vector stays as it was set.
    EXPECT_EQ(c->getUpVector(), vector3d(0, 1, 0));
}

TEST(Camera, FrustumPlanesAndBox) {
    RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {3, -2, 7}, {40, 10, -60}, false));
    // A camera starts with an empty box, and the first update of the matrices fills it.
    EXPECT_TRUE(c->getBoundingBox().isEmpty());
    c->setFarValue(250);
    c->setUpVector({0.1f, 1, 0.2f});
    c->updateMatrices();
    const glm::mat4 vp = glm::perspectiveRH_NO(1.2566371f, 1.3333334f, 1.0f, 250.0f) *
                         glm::lookAtRH(glm::vec3(3, -2, 7), glm::vec3(40, 10, -60), glm::vec3(0.1f, 1, 0.2f));
    // A point is in view when x, y and z each lie between -w and w in clip space. Rows are needed
    // because the dot product of a row with the point gives one clip coordinate.
    const glm::vec4 r0 = glm::row(vp, 0), r1 = glm::row(vp, 1), r2 = glm::row(vp, 2), r3 = glm::row(vp, 3);
    // The order is far, near, left, right, bottom, top and must match the frustum's plane indices.
    // For example, x >= -w becomes r3 + r0 >= 0, the left side.
    const glm::vec4 expected[6] = {r3 - r2, r3 + r2, r3 + r0, r3 - r0, r3 + r1, r3 - r1};
    const ViewFrustum& f = c->getViewFrustum();
    for (int i = 0; i < 6; ++i) {
        // The row sums are positive inside the volume, so the minus sign turns the planes
        // outwards. Dividing all four parts by the normal's length makes the last one a distance.
        const glm::vec4 e = expected[i] * (-1.0f / glm::length(glm::vec3(expected[i])));
        const plane3d& p = f.planes[i];
        EXPECT_NEAR(p.Normal.getLength(), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(p.Normal.X, e.x, 1e-4f) << i;
        EXPECT_NEAR(p.Normal.Y, e.y, 1e-4f) << i;
        EXPECT_NEAR(p.Normal.Z, e.z, 1e-4f) << i;
        EXPECT_NEAR(p.D, e.w, 1e-3f * (1 + std::fabs(e.w))) << i;
        // Outward: a point on the view axis inside the volume is behind every plane.
        EXPECT_LT(p.getDistanceTo(vector3d(3, -2, 7) + (vector3d(37, 12, -67) * 0.5f)), 0.0f) << i;
    }

    // The box: the camera's place and the four far corners (unprojected with GLM).
    const glm::mat4 inverse = glm::inverse(vp);
    // Starts from the camera's place rather than from an empty box, because the apex belongs to
    // the bounds.
    box3d expectedBox(vector3d(3, -2, 7), vector3d(3, -2, 7));
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f}) {
            // A z of 1 is the far plane in clip space. The inverse leaves a w other than 1, so the
            // result must be divided by it before it is a place in the world.
            const glm::vec4 corner = inverse * glm::vec4(x, y, 1, 1);
            expectedBox.addInternalPoint(vector3d(corner.x, corner.y, corner.z) * (1.0f / corner.w));
        }
    const box3d& box = c->getBoundingBox();
    const float tol = 0.05f;
    EXPECT_NEAR(box.MinEdge.X, expectedBox.MinEdge.X, tol);
    EXPECT_NEAR(box.MinEdge.Y, expectedBox.MinEdge.Y, tol);
    EXPECT_NEAR(box.MinEdge.Z, expectedBox.MinEdge.Z, tol);
    EXPECT_NEAR(box.MaxEdge.X, expectedBox.MaxEdge.X, tol);
    EXPECT_NEAR(box.MaxEdge.Y, expectedBox.MaxEdge.Y, tol);
    EXPECT_NEAR(box.MaxEdge.Z, expectedBox.MaxEdge.Z, tol);

    // Parallel planes leave no corner: (0, 0, 0) stands in for each.
    ViewFrustum flat;
    flat.cameraPosition = vector3d(5, 6, 7);
    // Six copies of the plane z = 3 have no line in common to meet on, so no corner can be worked
    // out.
    for (plane3d& p : flat.planes) p = plane3d(vector3d(0, 0, 1), -3);
    flat.recalculateBoundingBox();
    EXPECT_EQ(flat.boundingBox, box3d(vector3d(0, 0, 0), vector3d(5, 6, 7)));
}

// Random cameras and points: a point lies behind all six planes exactly when GLM's clip
// coordinates put it in view, and every point in view lies in the frustum's box.
TEST(Camera, FrustumAgainstClipSpace) {
    std::mt19937 rng(114);
    std::uniform_real_distribution<float> place(-200, 200), unit(0, 1);
    // Counts the points found in view, so that the test cannot pass merely because its samples all
    // missed the volume.
    int seen = 0;
    for (int cam = 0; cam < 50; ++cam) {
        const vector3d eye(place(rng), place(rng), place(rng)), look(place(rng), place(rng), place(rng));
        const vector3d up(place(rng), place(rng), place(rng));
        RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, eye, look, false));
        const float fov = 0.3f + 2.2f * unit(rng), aspect = 0.5f + 2 * unit(rng), n = 0.1f + 5 * unit(rng),
                    far = n + 20 + 400 * unit(rng);
        c->setFOV(fov);
        c->setAspectRatio(aspect);
        c->setNearValue(n);
        c->setFarValue(far);
        c->setUpVector(up);
        c->updateMatrices();
        const ViewFrustum& f = c->getViewFrustum();
        const glm::mat4 clip = glm::perspectiveRH_NO(fov, aspect, n, far) * glm::lookAtRH(toGlm(eye), toGlm(look), toGlm(up));
        vector3d forward = look - eye;
        forward.normalize();
        // Samples run from the eye to 1.2 times far, with up to 0.4 times far added on each axis,
        // so they fall on both sides of the faces.
        for (int k = 0; k < 500; ++k) {
            // Along the view direction up to past the far plane, spread sideways.
            const vector3d p = eye + forward * (far * 1.2f * unit(rng)) +
                               vector3d(place(rng), place(rng), place(rng)) * (0.002f * far);
            const glm::vec4 q = clip * glm::vec4(p.X, p.Y, p.Z, 1);
            // Negative only when the point is inside all six faces. For clip (2, 1, 3, 4) the
            // largest of -2, -3 and -1 is -1, so it is in view. Behind the camera w is negative
            // and the result comes out positive.
            const float slack = std::max({std::fabs(q.x) - q.w, std::fabs(q.y) - q.w, std::fabs(q.z) - q.w});
            // Points within a hair of a face could go either way in floats.
            if (std::fabs(slack) < 1e-3f * std::max(1.0f, std::fabs(q.w))) continue;
            bool behindAll = true;
            for (const plane3d& plane : f.planes) behindAll = behindAll && plane.getDistanceTo(p) < 0;
            ASSERT_EQ(behindAll, slack < 0) << "camera " << cam << " point " << k;
            if (slack < 0) {
                ++seen;
                // Rounding in the corners grows with the size of the frustum, so the allowance
                // follows the far value.
                const float tol = 1e-3f * far;
                const box3d& b = f.boundingBox;
                ASSERT_TRUE(p.X >= b.MinEdge.X - tol && p.Y >= b.MinEdge.Y - tol && p.Z >= b.MinEdge.Z - tol &&
                            p.X <= b.MaxEdge.X + tol && p.Y <= b.MaxEdge.Y + tol && p.Z <= b.MaxEdge.Z + tol)
                    << "camera " << cam << " point " << k;
            }
        }
    }
    EXPECT_GT(seen, 2000);
}

// An infinite far plane: the far row of projection * view is (0, 0, 0, 2n), a plane without
// normal that is kept as computed, and the box holds the camera and (0, 0, 0) in place of the
// far corners.
TEST(Camera, InfiniteFarFrustum) {
    // The last constructor argument turns the infinite far plane on, as the projection check at
    // the end confirms.
    RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {10, 20, 30}, {10, 20, -70}, true));
    c->setNearValue(0.5f);
    // Far lies in front of near here, so a projection that still used it would come out plainly
    // wrong.
    c->setFarValue(1e-3f);  // not read
    c->updateMatrices();
    const ViewFrustum& f = c->getViewFrustum();
    EXPECT_EQ(f.planes[ViewFrustum::VF_FAR_PLANE].Normal, vector3d(0, 0, 0));
    // Twice the near value of 0.5. A zero normal has no length to divide by, so this number must
    // come through unscaled and finite.
    EXPECT_NEAR(f.planes[ViewFrustum::VF_FAR_PLANE].D, 1.0f, 1e-5f);
    // Starts at 1 because index 0 is the far plane, which has no normal here.
    for (int i = 1; i < 6; ++i) EXPECT_NEAR(f.planes[i].Normal.getLength(), 1.0f, 1e-5f) << i;
    EXPECT_EQ(f.boundingBox, box3d(vector3d(0, 0, 0), vector3d(10, 20, 30)));
    expectNear(c->getProjectionMatrix(), glm::infinitePerspectiveRH(1.2566371f, 1.3333334f, 0.5f), 1e-6f, "infinite");
}

TEST(Camera, PlaneIntersectionsAndTheUnflaggedProduct) {
    // x = 1 and y = 2 meet along z through (1, 2, 0).
    vector3d point, direction;
    // A plane holds the points where normal · point + D is zero, so x = 1 is written with a D of
    // -1.
    ASSERT_TRUE(plane3d(vector3d(1, 0, 0), -1).intersectWithPlane(plane3d(vector3d(0, 1, 0), -2), point, direction));
    // The direction is the cross product of the first normal with the second, so swapping the
    // planes would reverse it.
    EXPECT_EQ(direction, vector3d(0, 0, 1));
    EXPECT_EQ(point, vector3d(1, 2, 0));
    // Normals of other lengths: 2x = 2 and 3y = 6 still meet through (1, 2, 0).
    ASSERT_TRUE(plane3d(vector3d(2, 0, 0), -2).intersectWithPlane(plane3d(vector3d(0, 3, 0), -6), point, direction));
    EXPECT_NEAR(point.X, 1.0f, 1e-6f);
    EXPECT_NEAR(point.Y, 2.0f, 1e-6f);
    EXPECT_EQ(point.Z, 0.0f);
    // Random plane pairs: the point lies on both, the direction along both.
    std::mt19937 planes(3);
    std::uniform_real_distribution<float> coordinate(-5, 5);
    for (int i = 0; i < 200; ++i) {
        const plane3d p(vector3d(coordinate(planes), coordinate(planes), coordinate(planes)), coordinate(planes));
        const plane3d q(vector3d(coordinate(planes), coordinate(planes), coordinate(planes)), coordinate(planes));
        vector3d cross = p.Normal.crossProduct(q.Normal);
        // Nearly parallel planes are left out, since the error in the meeting point grows as the
        // cross product shrinks.
        if (cross.getLength() < 0.5f) continue;
        ASSERT_TRUE(p.intersectWithPlane(q, point, direction));
        EXPECT_NEAR(p.Normal.dotProduct(point) + p.D, 0.0f, 1e-4f * (1 + std::fabs(p.D)));
        EXPECT_NEAR(q.Normal.dotProduct(point) + q.D, 0.0f, 1e-4f * (1 + std::fabs(q.D)));
        // The cross product is handed back without being normalised, so callers must not take the
        // direction for a unit vector.
        EXPECT_EQ(direction, cross);
    }
    // Parallel planes (normals of different lengths): false, the outputs untouched.
    point = direction = vector3d(9, 9, 9);
    EXPECT_FALSE(plane3d(vector3d(0, 0, 1), -1).intersectWithPlane(plane3d(vector3d(0, 0, 2), 5), point, direction));
    EXPECT_EQ(point, vector3d(9, 9, 9));
    EXPECT_EQ(direction, vector3d(9, 9, 9));
    vector3d hit;
    // The line starts at (0, 1, 0) and runs along x, so it stays one unit above the plane y = 0
    // and never meets it.
    EXPECT_FALSE(plane3d(vector3d(0, 1, 0), 0).getIntersectionWithLine({0, 1, 0}, {1, 0, 0}, hit));

    // setByProduct multiplies whatever the identity flags say.
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> value(-3, 3);
    matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        a.pointer()[i] = value(rng);
        b.pointer()[i] = value(rng);
    }
    // Flags a matrix of random values as identity. A product that took the shortcut would return b
    // unchanged and fail the comparison with GLM.
    a.setDefinitelyIdentityMatrix(true);
    matrix4 product;
    product.setByProduct(a, b);
    EXPECT_FALSE(product.getDefinitelyIdentityMatrix());
    expectNear(product, glm::make_mat4(a.pointer()) * glm::make_mat4(b.pointer()), 1e-5f, "product");
}

TEST(Camera, RegistrationDrawingRemovalAndEvents) {
    CameraScene s;
    RefPtr<CCameraSceneNode> other(new CCameraSceneNode(2, {0, 0, 5}, {0, 0, 0}, false));
    s.root()->addChild(other.get());
    s.root()->updateAbsoluteTransformation(1);
    s.manager->setupCamera();
    // Setting up the camera updates the active one. The other camera stays out of date until it is
    // registered itself.
    EXPECT_FALSE(other->areMatricesValid());
    EXPECT_EQ(other->onRegisterSceneNode(0), 1);
    EXPECT_TRUE(other->areMatricesValid());
    // Registering the second camera refreshed its matrices but did not list it, as only the active
    // camera goes into the camera list.
    EXPECT_TRUE(s.manager->getCameraList().size() == 1 && s.manager->getCameraList()[0].Node == s.eye.get());
    EXPECT_EQ(other->getAutomaticCulling(), 0u);
    EXPECT_EQ(other->getType(), uint32_t(ESNT_CAMERA));
    EXPECT_EQ(other->clone(), nullptr);

    s.trace.clear();
    s.manager->renderLists(s.driver.get(), true);
    EXPECT_EQ(s.trace, (Trace{"projection", "view"}));
    EXPECT_TRUE(s.driver->getTransform(ETS_PROJECTION).equals(s.eye->getProjectionMatrix()));
    EXPECT_TRUE(s.driver->getTransform(ETS_VIEW).equals(s.eye->getViewMatrix()));
    // The debugger's view override comes before the view.
    SDebugViewOverride& override = getDebugViewOverride();
    ASSERT_FALSE(override.enabled);
    override.matrix = matrix4::translation({1, 2, 3});
    override.enabled = true;
    s.eye->render(0);
    EXPECT_TRUE(s.driver->getTransform(ETS_VIEW).equals(override.matrix * s.eye->getViewMatrix()));
    override.enabled = false;
    override.matrix.makeIdentity();

    // Leaving the scene, the active camera stops being it; another camera does not.
    other->remove();
    EXPECT_EQ(s.manager->getActiveCamera(), s.eye.get());
    s.eye->remove();
    EXPECT_EQ(s.manager->getActiveCamera(), nullptr);

    // Events go to the animators that take them, up to the first that consumes.
    RefPtr<EventAnimator> deaf(new EventAnimator("deaf", &s.trace, 0, true)),
        listens(new EventAnimator("listens", &s.trace, 1, false)), takes(new EventAnimator("takes", &s.trace, 1, true)),
        after(new EventAnimator("after", &s.trace, 1, true));
    for (auto* a : {deaf.get(), listens.get(), takes.get(), after.get()}) s.eye->addAnimator(a);
    kzf::Event event{};
    s.trace.clear();
    EXPECT_TRUE(s.eye->OnEvent(event));
    // The first animator is skipped because it accepts nothing, though it would have consumed the
    // event. The last is not reached because the third one consumed it.
    EXPECT_EQ(s.trace, (Trace{"event listens", "event takes"}));
    s.eye->setInputReceiverEnabled(false);
    s.trace.clear();
    // With the input receiver off, the event is refused before a single animator is asked.
    EXPECT_FALSE(s.eye->OnEvent(event));
    EXPECT_TRUE(s.trace.empty());
    s.eye->setInputReceiverEnabled(true);
    s.eye->removeAnimator(takes.get());
    s.eye->removeAnimator(after.get());
    // One animator still listens, but it does not consume, so the answer stays false: the result
    // tells of consumption, not of delivery.
    EXPECT_FALSE(s.eye->OnEvent(event));
}

TEST(Camera, AspectFromTheRenderTargetAndAttributes) {
    RefPtr<CCameraSceneNode> alone(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    EXPECT_EQ(alone->getAspectRatio(), 1.3333334f);
    CameraScene s;
    EXPECT_EQ(s.eye->getAspectRatio(), 1.3333334f);
    // Changed before the camera joins the scene, since that is when the ratio is read: 1000 / 500
    // gives 2.
    s.driver->setViewportSize(1000, 500);
    RefPtr<CCameraSceneNode> wide(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    s.root()->addChild(wide.get());
    EXPECT_EQ(wide->getAspectRatio(), 2.0f);
    EXPECT_TRUE(wide->isProjectionDirty());

    // A round trip restores the target's ratio, not the written one.
    s.driver->setViewportSize(800, 600);
    wide->setTarget({1, 2, 3});
    wide->setUpVector({0, 0, 1});
    wide->setFOV(0.5f);
    wide->setNearValue(0.25f);
    wide->setFarValue(900);
    RefPtr<CAttributes> a(new CAttributes());
    wide->serializeAttributes(a.get(), nullptr);
    EXPECT_EQ(a->getFloat("Aspect"), 2.0f);
    RefPtr<CCameraSceneNode> copy(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    // The copy joins the scene before it reads the attributes, because without a scene it has no
    // render target to take the ratio from.
    s.root()->addChild(copy.get());
    copy->deserializeAttributes(a.get(), nullptr);
    EXPECT_EQ(copy->getTarget(), vector3d(1, 2, 3));
    EXPECT_EQ(copy->getUpVector(), vector3d(0, 0, 1));
    EXPECT_EQ(copy->getFOV(), 0.5f);
    EXPECT_EQ(copy->getNearValue(), 0.25f);
    EXPECT_EQ(copy->getFarValue(), 900.0f);
    EXPECT_EQ(copy->getAspectRatio(), 1.3333334f);

    // Absent lens entries keep their values: the projection stays finite.
    RefPtr<CAttributes> bare(new CAttributes());
    // With just one entry present, reading the missing ones as 0 would give zero near and field of
    // view values, and the projection would divide by zero.
    bare->addVector3d("Target", vector3d(0, 0, -5));
    RefPtr<CCameraSceneNode> kept(new CCameraSceneNode(0, {}, {0, 0, -1}, false));
    kept->deserializeAttributes(bare.get(), nullptr);
    EXPECT_EQ(kept->getNearValue(), 1.0f);
    EXPECT_EQ(kept->getFOV(), 1.2566371f);
    EXPECT_EQ(kept->getFarValue(), 3000.0f);
    EXPECT_TRUE(finite(kept->getProjectionMatrix()));
}

TEST(Camera, TargetCameraFollowsItsNodeOrLooksAhead) {
    CameraScene s;
    // The target given here does not last: with no node to follow, registering replaces it with
    // the point 100 units along -Z.
    RefPtr<CTargetCameraSceneNode> c(new CTargetCameraSceneNode(0, {0, 0, 0}, {5, 5, 5}, false));
    s.root()->addChild(c.get());
    EXPECT_EQ(c->getType(), uint32_t(ESNT_TARGET_CAMERA));
    EXPECT_EQ(c->getTargetNode(), nullptr);
    c->onRegisterSceneNode(0);
    EXPECT_EQ(c->getTarget(), vector3d(0, 0, -100));

    // Following a node: its place is the target, and the camera turns its -Z axis towards it
    // (which children attached to the camera see).
    RefPtr<TestNode> followed(new TestNode("followed", {30, 40, 0}));
    s.root()->addChild(followed.get());
    RefPtr<TestNode> parent(new TestNode("parent", {0, 0, 10}));
    s.root()->addChild(parent.get());
    // The turned parent makes the test stricter: the camera's own rotation has to allow for the
    // parent's, or its absolute -Z axis would miss the target.
    parent->setRotation(quaternion().fromEulerRadians(0, 1.0f, 0));
    parent->addChild(c.get());
    c->setTargetNode(followed.get());
    // Registration reads absolute positions, so they must be brought up to date first.
    s.root()->updateAbsoluteTransformation(1);
    c->onRegisterSceneNode(0);
    EXPECT_EQ(c->getTarget(), vector3d(30, 40, 0));
    EXPECT_EQ(c->getTargetNode(), followed.get());
    // Registering has just changed the camera's own rotation, and this second update carries it
    // into the absolute transform read below.
    s.root()->updateAbsoluteTransformation(1);
    vector3d ahead = c->getAbsoluteTransformation().rotateVect(vector3d(0, 0, -1));
    vector3d toTarget = vector3d(30, 40, 0) - c->getAbsolutePosition();
    ahead.normalize();
    toTarget.normalize();
    // For two unit vectors a dot product of 1 means the same direction.
    EXPECT_NEAR(ahead.dotProduct(toTarget), 1.0f, 1e-5f);
    EXPECT_EQ(c->getAbsolutePosition(), vector3d(0, 0, 10));
    const int references = followed->getReferenceCount();
    // Dropping this reference leaves the parent as the camera's holder, so removeAll destroys it
    // and its hold on the followed node goes too, one reference fewer.
    c = nullptr;
    parent->removeAll();
    EXPECT_EQ(followed->getReferenceCount(), references - 1);
}

TEST(Camera, SceneFileCamerasFromTheirRecord) {
    CameraScene s;
    SColladaCameraRecord record;
    record.Id = "camera-1";
    record.Projection = SColladaCameraRecord::ORTHOGRAPHIC;
    // The meaning depends on the projection: half the height of the view for an orthographic
    // camera, the field of view in radians for a perspective one.
    record.LensValue = 12;
    record.Aspect = 1.5f;
    record.ZNear = 0.5f;
    record.ZFar = 80;
    // The leading # marks a reference within the scene file; the rest is matched with a node's
    // UID.
    record.Target = "#lookout";
    record.UpAxis = 2;
    record.LocalUp = vector3d(0, 1, 0);
    record.ViewDirection = vector3d(0, 0, -1);

    RefPtr<CColladaCameraSceneNode> plain(new CColladaCameraSceneNode(nullptr, record));
    EXPECT_EQ(plain->getType(), uint32_t(ESNT_COLLADA_CAMERA));
    EXPECT_STREQ(plain->getUID(), "camera-1");
    EXPECT_TRUE(plain->isOrthogonal());
    EXPECT_EQ(plain->getOrthoHalfHeight(), 12.0f);
    EXPECT_EQ(plain->getAspectRatio(), 1.5f);
    EXPECT_EQ(plain->getNearValue(), 0.5f);
    EXPECT_EQ(plain->getFarValue(), 80.0f);
    // Comes from the up axis, where 2 stands for Z, and not from LocalUp, which is (0, 1, 0).
    EXPECT_EQ(plain->getUpVector(), vector3d(0, 0, 1));

    struct UidNode : TestNode {
        using TestNode::TestNode;
        const char* getUID() const override { return "lookout"; }
    };
    RefPtr<UidNode> lookout(new UidNode("lookout", {1, 2, 3}));
    s.root()->addChild(lookout.get());
    bindColladaCameraTarget(plain.get(), s.root());
    EXPECT_EQ(plain->getTargetNode(), lookout.get());
    record.Target = "#nowhere";
    RefPtr<CColladaCameraSceneNode> lost(new CColladaCameraSceneNode(nullptr, record));
    bindColladaCameraTarget(lost.get(), s.root());
    // A target that names no node in the scene leaves the camera without one.
    EXPECT_EQ(lost->getTargetNode(), nullptr);

    // The transform camera turns the record's vectors with its node and ignores a bound target.
    record.Target = "#lookout";
    record.Projection = SColladaCameraRecord::PERSPECTIVE;
    record.LensValue = 1.0f;
    RefPtr<CColladaTransformCameraSceneNode> c(new CColladaTransformCameraSceneNode(nullptr, record));
    EXPECT_EQ(c->getType(), uint32_t(ESNT_COLLADA_TRANSFORM_CAMERA));
    EXPECT_EQ(c->getFOV(), 1.0f);
    s.root()->addChild(c.get());
    bindColladaCameraTarget(c.get(), s.root());
    // Has to hold before the rest means anything, since a target that was never bound could not be
    // ignored.
    ASSERT_EQ(c->getTargetNode(), lookout.get());
    c->setRotation(quaternion().fromEulerRadians(0, 1.5707964f, 0));
    // Both distances fit the largest signed coordinate of the place with a floor of 1: -5, -7 and
    // -9 fall back to 1, while (3, 200, 4) gives 200.
    struct Case {
        vector3d at;
        float distance;
    } cases[] = {{{-5, -7, -9}, 1}, {{3, 200, 4}, 200}};
    for (const Case& k : cases) {
        c->setPosition(k.at);
        // The camera turns its vectors with the absolute transform, so this must come before
        // registration or the previous place would be used.
        c->updateAbsoluteTransformation(0);
        c->onRegisterSceneNode(0);
        const matrix4& m = c->getAbsoluteTransformation();
        const vector3d expected = m.transformVect(vector3d(0, 0, -1) * k.distance);
        EXPECT_NEAR(c->getTarget().X, expected.X, 1e-4f);
        EXPECT_NEAR(c->getTarget().Y, expected.Y, 1e-4f);
        EXPECT_NEAR(c->getTarget().Z, expected.Z, 1e-4f);
        EXPECT_NEAR((c->getTarget() - k.at).getLength(), k.distance, 1e-4f);
        // Rotated without translation, because up is a direction and must not move with the node.
        const vector3d up = m.rotateVect(vector3d(0, 1, 0));
        EXPECT_EQ(c->getUpVector(), up);
    }
}
