// The default culler: the box test against a real camera's frustum, and the registration walk
// with its counters.
#include "SceneManagerTestKit.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <random>

using namespace quarra;
using namespace scenetest;

namespace {

// At the origin looking down -z: 90 degrees, aspect 1, near 1, far 100. At depth z the visible
// square is |x|, |y| <= z; the frustum's box is (-100, -100, -100)-(100, 100, 0).
RefPtr<CCameraSceneNode> makeCamera() {
    RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, {0, 0, 0}, {0, 0, -10}, false));
    c->setFOV(1.5707964f);
    c->setAspectRatio(1);
    c->setFarValue(100);
    c->updateMatrices();
    return c;
}

box3d around(const vector3d& centre, float half) {
    return box3d(centre - vector3d(half, half, half), centre + vector3d(half, half, half));
}

// A node registering one solid entry through the culler's visitor; its type may answer a
// culling mode of its own.
class CulledNode : public EntryNode {
public:
    CulledNode(const char* name, Trace* trace, const vector3d& position, uint32_t data)
        : EntryNode(name, trace, position) {
        registrations = {{ESNRP_SOLID, data}};
    }
    uint32_t getAutomaticCulling() const override { return ownMode >= 0 ? uint32_t(ownMode) : EntryNode::getAutomaticCulling(); }
    int32_t ownMode = -1;
};

} // namespace

TEST(DefaultCuller, BoxAgainstTheFrustum) {
    kztest::ScopedEngine engine;
    RefPtr<CCameraSceneNode> camera = makeCamera();
    const ViewFrustum& f = camera->getViewFrustum();
    ASSERT_NEAR(f.boundingBox.MinEdge.X, -100, 1e-3f);
    ASSERT_NEAR(f.boundingBox.MaxEdge.Z, 0, 1e-3f);
    struct Case {
        const char* what;
        uint32_t mode;
        box3d box;
        int32_t expected;
    } cases[] = {
        {"inside", 2, around({0, 0, -50}, 1), 1},
        {"disjoint from the volume's box", 2, around({0, 0, 500}, 1), 0},
        {"in the box, outside the left plane", 2, around({-40, 0, -10}, 1), 0},
        {"across the left plane", 2, around({-10, 0, -10}, 1), 2},
        {"across the far plane", 2, around({0, 0, -100}, 1), 2},
        {"box mode: inside the volume's box", 1, around({-40, 0, -10}, 1), 1},
        {"box mode: disjoint", 1, around({0, 0, 500}, 1), 0},
        {"box mode: across the box", 1, around({0, 0, 0}, 1), 2},
        {"sides: between the camera and the near plane", 4, box3d({-0.1f, -0.1f, -0.5f}, {0.1f, 0.1f, -0.2f}), 1},
        {"frustum: between the camera and the near plane", 2, box3d({-0.1f, -0.1f, -0.5f}, {0.1f, 0.1f, -0.2f}), 0},
        {"sides: above the top plane", 4, around({0, 40, -10}, 1), 1},
        {"frustum: above the top plane", 2, around({0, 40, -10}, 1), 0},
        {"sides: outside the right plane", 4, around({40, 0, -10}, 1), 0},
        {"sides: disjoint", 4, around({0, 0, 500}, 1), 0},
        {"mode 0", 0, around({0, 0, 500}, 1), 2},
        {"mode 3", 3, around({0, 0, 500}, 1), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(CDefaultCuller::testBoxAgainstFrustum(f, c.mode, c.box), c.expected) << c.what;
}

// Random cameras and boxes: every mode against a test over all eight corners of the box, and the
// answers against GLM's clip space: a box called outside holds no visible point, one called
// inside has every corner in view.
TEST(DefaultCuller, BoxTestAgainstBruteForce) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<float> place(-60, 60), extent(0.01f, 30), unit(0, 1);
    int answers[3][3] = {};
    for (int cam = 0; cam < 40; ++cam) {
        const vector3d eye(place(rng), place(rng), place(rng)), look(place(rng), place(rng), place(rng));
        RefPtr<CCameraSceneNode> c(new CCameraSceneNode(0, eye, look, false));
        const float fov = 0.3f + 2.2f * unit(rng), aspect = 0.5f + 2 * unit(rng), n = 0.1f + 3 * unit(rng),
                    far = n + 10 + 150 * unit(rng);
        c->setFOV(fov);
        c->setAspectRatio(aspect);
        c->setNearValue(n);
        c->setFarValue(far);
        c->updateMatrices();
        const ViewFrustum& f = c->getViewFrustum();
        const glm::mat4 clip = glm::perspectiveRH_NO(fov, aspect, n, far) *
                               glm::lookAtRH(glm::vec3(eye.X, eye.Y, eye.Z), glm::vec3(look.X, look.Y, look.Z),
                                             glm::vec3(0, 1, 0));
        // Clip-space slack: how far inside (negative) or outside (positive) the volume a point is.
        auto outside = [&clip](const vector3d& p) {
            const glm::vec4 q = clip * glm::vec4(p.X, p.Y, p.Z, 1);
            return std::max({std::fabs(q.x) - q.w, std::fabs(q.y) - q.w, std::fabs(q.z) - q.w}) /
                   std::max(std::fabs(q.w), 1e-3f);
        };
        for (int b = 0; b < 400; ++b) {
            // Around points of the view volume, so that every answer occurs.
            const vector3d centre = eye + (look - eye) * (unit(rng) * 2.5f) +
                                    vector3d(place(rng), place(rng), place(rng)) * 0.5f;
            const vector3d half(extent(rng), extent(rng), extent(rng));
            const box3d box(centre - half, centre + half);
            vector3d corners[8];
            for (int k = 0; k < 8; ++k)
                corners[k] = vector3d(k & 1 ? box.MaxEdge.X : box.MinEdge.X, k & 2 ? box.MaxEdge.Y : box.MinEdge.Y,
                                      k & 4 ? box.MaxEdge.Z : box.MinEdge.Z);
            const box3d& v = f.boundingBox;
            const bool disjoint = v.MinEdge.X > box.MaxEdge.X || v.MinEdge.Y > box.MaxEdge.Y ||
                                  v.MinEdge.Z > box.MaxEdge.Z || v.MaxEdge.X < box.MinEdge.X ||
                                  v.MaxEdge.Y < box.MinEdge.Y || v.MaxEdge.Z < box.MinEdge.Z;
            auto bruteForce = [&](std::initializer_list<int> planes) {
                if (disjoint) return 0;
                int result = 1;
                for (int i : planes) {
                    float lowest = 3.4e38f, highest = -3.4e38f;
                    for (const vector3d& k : corners) {
                        lowest = std::min(lowest, f.planes[i].Normal.dotProduct(k) + f.planes[i].D);
                        highest = std::max(highest, f.planes[i].Normal.dotProduct(k) + f.planes[i].D);
                    }
                    if (lowest > 0) return 0;
                    if (highest > 0) result = 2;
                }
                return result;
            };
            const int all = CDefaultCuller::testBoxAgainstFrustum(f, 2, box);
            ASSERT_EQ(all, bruteForce({0, 1, 2, 3, 4, 5})) << "camera " << cam << " box " << b;
            ASSERT_EQ(CDefaultCuller::testBoxAgainstFrustum(f, 4, box), bruteForce({0, 2, 3}));
            const bool inBox = box.MinEdge.X >= v.MinEdge.X && box.MinEdge.Y >= v.MinEdge.Y &&
                               box.MinEdge.Z >= v.MinEdge.Z && box.MaxEdge.X <= v.MaxEdge.X &&
                               box.MaxEdge.Y <= v.MaxEdge.Y && box.MaxEdge.Z <= v.MaxEdge.Z;
            ASSERT_EQ(CDefaultCuller::testBoxAgainstFrustum(f, 1, box), inBox ? 1 : disjoint ? 0 : 2);
            ++answers[0][all];

            // Against GLM: outside means no sample of the box is visible; inside means every
            // corner is (small slack for the float planes).
            if (all == 0) {
                for (int k = 0; k < 64; ++k) {
                    const vector3d p(box.MinEdge.X + (box.MaxEdge.X - box.MinEdge.X) * unit(rng),
                                     box.MinEdge.Y + (box.MaxEdge.Y - box.MinEdge.Y) * unit(rng),
                                     box.MinEdge.Z + (box.MaxEdge.Z - box.MinEdge.Z) * unit(rng));
                    ASSERT_GT(outside(p), -1e-3f) << "camera " << cam << " box " << b;
                }
                for (const vector3d& k : corners) ASSERT_GT(outside(k), -1e-3f);
            } else if (all == 1) {
                for (const vector3d& k : corners) ASSERT_LT(outside(k), 1e-3f) << "camera " << cam << " box " << b;
            }
        }
    }
    // Every answer was met often enough to mean something.
    EXPECT_GT(answers[0][0], 1000);
    EXPECT_GT(answers[0][1], 100);
    EXPECT_GT(answers[0][2], 1000);
}

TEST(DefaultCuller, WalkRegistersWhatIsSeenAndCounts) {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<SceneDriver> driver(new SceneDriver(&trace));
    driver->setViewportSize(100, 100);
    RefPtr<CDefaultCuller> culler(new CDefaultCuller());
    RefPtr<CSceneManager> manager(new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr));
    RefPtr<CCameraSceneNode> camera = makeCamera();
    ISceneNode* root = manager->getRootSceneNode();
    root->addChild(camera.get());
    camera->setAspectRatio(1);
    manager->setActiveCamera(camera.get());

    auto add = [&](const char* name, const vector3d& at, uint32_t data, uint32_t mode, ISceneNode* parent) {
        RefPtr<CulledNode> n(new CulledNode(name, &trace, at, data));
        n->setAutomaticCulling(mode);
        (parent ? parent : root)->addChild(n.get());
        return n;
    };
    // Hidden: one visited node, its visible child never reached.
    RefPtr<CulledNode> hidden = add("hidden", {0, 0, -20}, 1, 0, nullptr);
    RefPtr<CulledNode> underHidden = add("underHidden", {0, 0, 0}, 2, 0, hidden.get());
    hidden->setVisible(false);
    // Inside: registers itself and its visible subtree untested and uncounted (one hidden child
    // skipped with its subtree).
    RefPtr<CulledNode> inside = add("inside", {0, 0, -50}, 3, 2, nullptr);
    RefPtr<CulledNode> insideChild = add("insideChild", {0, 0, 1}, 4, 2, inside.get());
    RefPtr<CulledNode> insideHidden = add("insideHidden", {0, 0, 2}, 5, 0, inside.get());
    RefPtr<CulledNode> belowInsideHidden = add("belowInsideHidden", {0, 0, 0}, 6, 0, insideHidden.get());
    insideHidden->setVisible(false);
    // Outside: culled with its subtree.
    RefPtr<CulledNode> outside = add("outside", {0, 0, 500}, 7, 2, nullptr);
    add("belowOutside", {0, 0, -500}, 8, 0, outside.get());
    // Across the left plane: registered, its children tested one by one.
    RefPtr<CulledNode> across = add("across", {-10, 0, -10}, 9, 2, nullptr);
    add("acrossIn", {10, 0, -10}, 10, 2, across.get());  // at (0, 0, -20)
    add("acrossOut", {-40, 0, 0}, 11, 2, across.get());  // at (-50, 0, -10)
    // Mode 0 in its flags, 2 from its type: tested by the visitor.
    RefPtr<CulledNode> own = add("own", {0, 0, 500}, 12, 0, nullptr);
    own->ownMode = 2;
    RefPtr<CulledNode> ownSeen = add("ownSeen", {0, 0, -30}, 13, 0, nullptr);
    ownSeen->ownMode = 2;
    root->updateAbsoluteTransformation(1);

    manager->drawInit(driver.get());
    manager->registerSceneNodes(nullptr);
    std::vector<uint32_t> registered;
    for (const SSolidEntry& e : manager->getSolidList()) registered.push_back(e.Data);
    EXPECT_EQ(registered, (std::vector<uint32_t>{3, 4, 9, 10, 13}));
    // Visited: root, camera, hidden, inside, outside, across, acrossIn, acrossOut, own, ownSeen.
    EXPECT_EQ(culler->getVisitedCount(), 10u);
    // Tested by the walk: inside, outside, across, acrossIn, acrossOut; by the visitor: across
    // again (its type answers mode 2 too), own and ownSeen.
    EXPECT_EQ(culler->getTestedCount(), 8u);
    EXPECT_EQ(culler->getCulledCount(), 3u);
    manager->renderLists(driver.get(), true);

    // Counters are replaced per call, and summed over an array.
    culler->registerSceneNodes(manager.get(), across);
    EXPECT_EQ(culler->getVisitedCount(), 3u);
    EXPECT_EQ(culler->getTestedCount(), 4u);
    EXPECT_EQ(culler->getCulledCount(), 1u);
    culler->registerSceneNodeArray(manager.get(), SSceneNodeArray{RefPtr<ISceneNode>(across.get()),
                                                                  RefPtr<ISceneNode>(outside.get()),
                                                                  RefPtr<ISceneNode>(hidden.get())});
    EXPECT_EQ(culler->getVisitedCount(), 3u + 1u + 1u);
    EXPECT_EQ(culler->getTestedCount(), 4u + 1u);
    EXPECT_EQ(culler->getCulledCount(), 1u + 1u);
    manager->renderLists(driver.get(), true);
    manager->clear();
}
