// Blenders over animator sets of writer-made libraries whose tracks hold one value each: the
// forwarding of a single weighted child, normalised and additive blends, a zero sum, children
// that do not advance, nested blenders and their buffer region, the blend depth; the weighted
// blender's track classes, its child-1-alone cases and the cookie filter it restores.
#include "AnimatorTestKit.h"

#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/collada/CColladaSceneNodeAnimatorWeightedBlender.h"
#include "quarra/core/ProcessBufferHeap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace animkit;

namespace {

using Vec = std::array<float, 3>;

// Fixture for both kinds of blender. Each child set it makes plays its own small library file that
// stands still at value(i), so a blended position depends on the weights alone and can be worked
// out by hand. The x values 1, 2 and 4 keep the children apart in a sum.
struct BlenderTest : testing::Test, animtest::LibraryFixture {
    // Counts the files written so far, so that children made later in the same test get a name of
    // their own instead of overwriting an earlier library.
    int Files = 0;
    // The order fixes the node indices used below: 0 is legs, 1 is arm, 2 is head.
    Scene scene{{"legs", "arm", "head"}};
    // The library of child i stands at value(i) on every node.
    static Vec value(int i) { return {float(1 << i), 0.5f * float(i), -float(i)}; }

    RefPtr<CColladaSceneNodeAnimatorSet> child(int i) {
        ClipLibrary d;
        d.Times = {0, 1000};
        for (const char* target : {"legs", "arm", "head"}) {
            ClipTrack t;
            t.Target = target;
            const Vec v = value(i);
            // Two equal keys at 0 and 1000 make the sampled value the same at 10 ms and at 40 ms,
            // so time shows up in the controllers but not in the positions.
            t.Keys = {{v[0], v[1], v[2]}, {v[0], v[1], v[2]}};
            d.Tracks.push_back(t);
        }
        d.Nodes = nodesFor({"legs", "arm", "head"});
        const std::string p = Dir.file("child" + std::to_string(++Files) + ".bdae");
        EXPECT_TRUE(writeClipLibrary(d).save(p));
        return RefPtr<CColladaSceneNodeAnimatorSet>(new CColladaSceneNodeAnimatorSet(CColladaDatabase(p.c_str())));
    }
    // Adds children 0 to count - 1 in order, so a child's blender index is also the argument of
    // value(). The sets are appended to the caller's vector, which lets a test read their
    // controllers afterwards.
    template <class Blender>
    RefPtr<Blender> blender(std::vector<RefPtr<CColladaSceneNodeAnimatorSet>>& children, int count) {
        RefPtr<Blender> b(new Blender);
        for (int i = 0; i < count; ++i) {
            children.push_back(child(i));
            b->addAnimator(children.back());
        }
        return b;
    }
    // Puts the nodes at a position that no expected blend gives, so a node the animator left alone
    // can be told from one it wrote.
    void place(float x) {
        for (size_t i = 0; i < 3; ++i) scene.node(i)->setPosition(vector3d(x, x, x));
    }
    // Also runs when an ASSERT ends a test early with its blender still attached to the root.
    ~BlenderTest() override { scene.Root->removeAnimators(); }
};

// Sums the weighted child values with the weights exactly as given; normalising is up to the
// caller. For {0.5, 0} and {0.5, 1} the result is (1.5, 0.25, -0.5).
Vec mix(const std::vector<std::pair<float, int>>& terms) {
    Vec out{0, 0, 0};
    for (const auto& [w, i] : terms)
        for (int c = 0; c < 3; ++c) out[size_t(c)] += w * BlenderTest::value(i)[size_t(c)];
    return out;
}

void expectNear(const Vec& got, const Vec& expected) {
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 1e-5f) << c;
}

TEST_F(BlenderTest, WeightsDecideWhichChildrenBlendAndAdvance) {
    struct Case {
        std::vector<float> Weights;
        int Additive;
        std::vector<std::pair<float, int>> Expected; // weighted children
    };
    // Expected holds the effective weights, not the ones set. Weights 2, 1, 1 sum to 4 and become
    // 0.5, 0.25, 0.25, so x is 0.5 + 0.5 + 1 = 2. The additive rows keep their weights, except
    // that a single weighted child still counts as 1 and not 0.7.
    const std::vector<Case> cases{
        {{0, 0.7f, 0}, 0, {{1, 1}}},             // one child: its own values, unblended
        {{0, 0.7f, 0}, 1, {{1, 1}}},
        {{1, 1, 0}, 0, {{0.5f, 0}, {0.5f, 1}}},
        {{1, 1, 0}, 1, {{1, 0}, {1, 1}}},
        {{1, -1, 0}, 0, {{1, 0}, {-1, 1}}},      // a zero sum: the first becomes 1, the others stay
        {{2, 1, 1}, 0, {{0.5f, 0}, {0.25f, 1}, {0.25f, 2}}},
        {{0, 0.5f, 0.25f}, 1, {{0.5f, 1}, {0.25f, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Weights) + " additive " + std::to_string(c.Additive));
        std::vector<RefPtr<CColladaSceneNodeAnimatorSet>> children;
        RefPtr<CColladaSceneNodeAnimatorBlender> b = blender<CColladaSceneNodeAnimatorBlender>(children, 3);
        b->setAdditive(c.Additive);
        for (int i = 0; i < 3; ++i) b->setWeight(i, c.Weights[size_t(i)]);
        scene.Root->addAnimator(b.get());
        // One slot per child, including those whose weight is 0.
        EXPECT_EQ(b->getCookie()->getBlendBufferSize(), 3 * b->getCookie()->getTotalValueBytes());
        b->animateNode(scene.Root.get(), 40.0f);
        for (size_t n = 0; n < 3; ++n) expectNear(position(scene.node(n)), mix(c.Expected));
        // Every case makes new children, so a child that was not advanced still reads 0. A
        // negative weight counts as active: child 1 of the zero-sum case advances too.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(children[size_t(i)]->getController()->Time, c.Weights[size_t(i)] != 0 ? 40.0f : 0.0f) << i;
        scene.Root->removeAnimator(b.get());
    }

    // No weight at all: nothing is written and nothing advances.
    std::vector<RefPtr<CColladaSceneNodeAnimatorSet>> children;
    RefPtr<CColladaSceneNodeAnimatorBlender> idle = blender<CColladaSceneNodeAnimatorBlender>(children, 2);
    idle->setWeight(0, 1);
    // Taking the weight back to 0 must also take the child out of the active count.
    idle->setWeight(0, 0);
    EXPECT_EQ(idle->getActiveCount(), 0);
    scene.Root->addAnimator(idle.get());
    place(9);
    idle->animateNode(scene.Root.get(), 40.0f);
    EXPECT_EQ(position(scene.node(0)), (Vec{9, 9, 9}));
    EXPECT_EQ(children[0]->getController()->Time, 0.0f);
}

TEST_F(BlenderTest, NestedBlendersUseTheRegionAfterTheirParentsSlots) {
    std::vector<RefPtr<CColladaSceneNodeAnimatorSet>> children;
    RefPtr<CColladaSceneNodeAnimatorBlender> inner = blender<CColladaSceneNodeAnimatorBlender>(children, 3);
    // Child 0 keeps no weight. The other two normalise to 1/4 and 3/4.
    inner->setWeight(1, 1);
    inner->setWeight(2, 3);
    RefPtr<CColladaSceneNodeAnimatorBlender> outer(new CColladaSceneNodeAnimatorBlender);
    // This is children[3], a separate set that stands at value(0) just as the inner blender's
    // first child does.
    children.push_back(child(0));
    outer->addAnimator(children.back());
    outer->addAnimator(inner);
    outer->setWeight(0, 1);
    outer->setWeight(1, 1);
    EXPECT_EQ(RefPtr<CColladaSceneNodeAnimatorBlender>(new CColladaSceneNodeAnimatorBlender)->getBlendDepth(), 0);
    EXPECT_EQ(children[0]->getBlendDepth(), 0);
    EXPECT_EQ(inner->getBlendDepth(), 3);
    // Two slots for the outer blender's own children plus the three that the inner one needs below
    // it.
    EXPECT_EQ(outer->getBlendDepth(), 5);
    scene.Root->addAnimator(outer.get());
    const RefPtr<CColladaAnimationTreeCookie>& cookie = outer->getCookie();
    EXPECT_EQ(cookie->getBlendBufferSize(), 5 * cookie->getTotalValueBytes());
    outer->animateNode(scene.Root.get(), 10.0f);
    // The inner result counts half in the outer blend, so its shares 0.25 and 0.75 become 0.125
    // and 0.375.
    const Vec expected = mix({{0.5f, 0}, {0.125f, 1}, {0.375f, 2}});
    for (size_t n = 0; n < 3; ++n) expectNear(position(scene.node(n)), expected);

    // Into slot 1 of 2: the inner children use the region after the two slots and stop at its end.
    const uint32_t total = cookie->getTotalValueBytes();
    // Two parent slots and two more for the inner children that have a weight, then 64 guard
    // bytes. The fill byte 0xAB shows up any write outside the expected places.
    std::vector<uint8_t> buffer((2 + 2) * total + 64, 0xAB);
    inner->computeIntoBlendSlot(10.0f, cookie, buffer.data(), 1, 2);
    for (uint32_t t = 0; t < 3; ++t) {
        Vec v;
        // The slots of one track lie next to each other, so a track's offset is scaled by the slot
        // count 2, and slot 1 starts 12 bytes (three floats) further on.
        std::memcpy(v.data(), buffer.data() + 2 * cookie->getValueOffsets()[t] + 12, 12);
        expectNear(v, mix({{0.25f, 1}, {0.75f, 2}}));
        EXPECT_EQ(buffer[2 * cookie->getValueOffsets()[t]], 0xAB) << "slot 0 untouched";
    }
    for (size_t i = 4 * total; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
}

struct WeightedCase {
    const char* Name;
    float W0, W1;
    int Additive;
    bool Filter; // a cookie filter without "legs"
    // Per node legs, arm, head: the expected value, or nothing for "untouched".
    std::vector<std::vector<std::pair<float, int>>> Expected;
};

// The track weight splits a track between the children: in the normalised case child 0 gets a0
// times the track weight and child 1 the rest. For arm that is 1/3 and 2/3, so x is 1/3 + 4/3 =
// 5/3. Head, at track weight 1, is expected to stay untouched there, but follows child 0 when w1
// is 0.
TEST_F(BlenderTest, TheWeightedBlenderGivesEachTrackClassItsChild) {
    // legs weigh 0 (follow C1), arm 0.5, head 1 (follow C0).
    const float a0 = 1.0f / 1.5f; // w0 / (w0 + w1) for (1, 0.5)
    const std::vector<WeightedCase> cases{
        {"normalised", 1, 0.5f, 0, false, {{{1, 1}}, {{a0 * 0.5f, 0}, {1 - a0 * 0.5f, 1}}, {}}},
        {"w1 zero", 1, 0, 0, false, {{{1, 1}}, {{0.5f, 0}, {0.5f, 1}}, {{1, 0}}}},
        {"w1 one", 1, 1, 0, false, {{{1, 1}}, {{1, 1}}, {{1, 1}}}},
        {"additive", 1, 0.5f, 1, false, {{{1, 1}}, {{0.5f, 0}, {0.5f, 1}}, {{1, 0}, {0.5f, 1}}}},
        {"filtered", 1, 0.5f, 0, true, {{}, {{a0 * 0.5f, 0}, {1 - a0 * 0.5f, 1}}, {}}},
    };
    for (const WeightedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<RefPtr<CColladaSceneNodeAnimatorSet>> children;
        RefPtr<CColladaSceneNodeAnimatorWeightedBlender> b =
            blender<CColladaSceneNodeAnimatorWeightedBlender>(children, 2);
        b->setWeight(0, c.W0);
        b->setWeight(1, c.W1);
        b->setAdditive(c.Additive);
        scene.Root->addAnimator(b.get());
        const RefPtr<CColladaAnimationTreeCookie>& cookie = b->getCookie();
        ASSERT_TRUE(b->getWorkingFilter());
        RefPtr<CColladaAnimationTrackWeights> weights(new CColladaAnimationTrackWeights(b.get()));
        for (int t = 0; t < b->getTrackCount(); ++t) {
            // Weights are assigned by target name, so the test does not depend on the order of the
            // tracks.
            const std::string name = b->getTrackTargetName(t);
            weights->setWeight(uint32_t(t), name == "legs" ? 0.0f : name == "arm" ? 0.5f : 1.0f);
        }
        b->setTrackWeights(weights);
        // Stays null in the cases without a filter, so the comparison after animating then expects
        // no filter at all.
        RefPtr<CColladaAnimationFilter> f;
        if (c.Filter) {
            f = RefPtr<CColladaAnimationFilter>(new CColladaAnimationFilter(cookie.get()));
            for (int t = 0; t < b->getTrackCount(); ++t)
                if (std::string(b->getTrackTargetName(t)) == "legs") f->reset(uint32_t(t));
            cookie->setTrackFilter(f.get());
        }
        place(9);
        b->animateNode(scene.Root.get(), 40.0f);
        EXPECT_EQ(cookie->getTrackFilter(), f.get()) << "the filter is F again";
        EXPECT_FALSE(cookie->areListsDirty()) << "with the lists built from it";
        for (size_t n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            if (c.Expected[n].empty())
                EXPECT_EQ(position(scene.node(n)), (Vec{9, 9, 9}));
            else
                expectNear(position(scene.node(n)), mix(c.Expected[n]));
        }

        // Without track weights the second child plays alone.
        b->setTrackWeights(nullptr);
        // Moves the nodes away again; otherwise legs, already at value(1) from the first pass,
        // would satisfy the next check without being written.
        place(9);
        b->animateNode(scene.Root.get(), 40.0f);
        // Holds for the case with w1 = 0 as well. With the filter on, legs is left out and the
        // check starts at arm.
        for (size_t n = c.Filter ? 1 : 0; n < 3; ++n) expectNear(position(scene.node(n)), value(1));
        scene.Root->removeAnimator(b.get());
        // The working filter exists while the blender is attached and is gone once it is removed.
        EXPECT_FALSE(b->getWorkingFilter());
    }
}

TEST_F(BlenderTest, TheWeightedBlenderWritesItsSlotAsItApplies) {
    std::vector<RefPtr<CColladaSceneNodeAnimatorSet>> children;
    RefPtr<CColladaSceneNodeAnimatorWeightedBlender> b = blender<CColladaSceneNodeAnimatorWeightedBlender>(children, 2);
    b->setWeight(0, 1);
    b->setWeight(1, 0.5f);
    scene.Root->addAnimator(b.get());
    RefPtr<CColladaAnimationTrackWeights> weights(new CColladaAnimationTrackWeights(b.get()));
    for (int t = 0; t < b->getTrackCount(); ++t) {
        const std::string name = b->getTrackTargetName(t);
        weights->setWeight(uint32_t(t), name == "legs" ? 0.0f : name == "arm" ? 0.5f : 1.0f);
    }
    b->setTrackWeights(weights);
    const RefPtr<CColladaAnimationTreeCookie>& cookie = b->getCookie();
    // The slot function is called directly here, with no animateNode call before it, so the track
    // lists are brought up to date by hand.
    cookie->updateTrackLists();
    const uint32_t total = cookie->getTotalValueBytes();
    std::vector<uint8_t> buffer(3 * total, 0xAB);
    b->computeIntoBlendSlot(40.0f, cookie, buffer.data(), 0, 1);
    const float a0 = 1.0f / 1.5f;
    for (int t = 0; t < b->getTrackCount(); ++t) {
        const std::string name = b->getTrackTargetName(t);
        SCOPED_TRACE(name);
        Vec v;
        // With a single slot the track's offset is used unscaled.
        std::memcpy(v.data(), buffer.data() + cookie->getValueOffsets()[uint32_t(t)], 12);
        if (name == "legs") expectNear(v, value(1));
        if (name == "arm") expectNear(v, mix({{a0 * 0.5f, 0}, {1 - a0 * 0.5f, 1}}));
        if (name == "head") {
            EXPECT_EQ(buffer[cookie->getValueOffsets()[uint32_t(t)]], 0xAB); // a one-weight track with w1 != 0
        }
    }
    // No filter was set on this cookie, so none may be left behind by the blend.
    EXPECT_EQ(cookie->getTrackFilter(), nullptr);
}

} // namespace
