#include "PhysicsTestKit.h"
#include "physics/BroadPhase.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using ph::AABB;
using ph::BroadPhase;
using ph::DynamicTree;
using ph::kNullNode;
using ph::Vec2;
using phtest::AllocationCounter;

AABB Box(float x0, float y0, float x1, float y1, float bottom = 0.0f, float top = 2.0f) {
    return AABB{Vec2(x0, y0), Vec2(x1, y1), bottom, top};
}

// Proxies carry their own small record as user data, so pairs can be mapped back to ids.
struct Tag {
    int32_t id = kNullNode;
};

struct Receiver {
    std::vector<std::pair<Tag*, Tag*>> calls;
    void AddPair(void* a, void* b) { calls.push_back({static_cast<Tag*>(a), static_cast<Tag*>(b)}); }
};

// Every inner node holds both children (vertically too), parents and children agree, and the
// tree has 2·leaves − 1 nodes. Returns the number of leaves.
int32_t CheckTree(const DynamicTree& tree) {
    int32_t root = tree.GetRoot();
    if (root == kNullNode) {
        EXPECT_EQ(tree.GetNodeCount(), 0);
        return 0;
    }
    EXPECT_EQ(tree.GetNode(root).parent, kNullNode);
    int32_t leaves = 0, nodes = 0;
    std::vector<int32_t> stack{root};
    while (!stack.empty()) {
        int32_t id = stack.back();
        stack.pop_back();
        ++nodes;
        const ph::TreeNode& node = tree.GetNode(id);
        if (node.IsLeaf()) {
            ++leaves;
            EXPECT_NE(node.userData, nullptr);
            continue;
        }
        for (int32_t child : {node.child1, node.child2}) {
            EXPECT_EQ(tree.GetNode(child).parent, id);
            EXPECT_TRUE(node.aabb.Contains(tree.GetNode(child).aabb)) << "node " << id << " child " << child;
            stack.push_back(child);
        }
    }
    EXPECT_EQ(nodes, 2 * leaves - 1);
    EXPECT_EQ(tree.GetNodeCount(), nodes);
    return leaves;
}

TEST(BroadPhase, DescribedPairCases) {
    // Found from both sides: one call, smaller id first.
    {
        BroadPhase bp;
        Tag a, b;
        a.id = bp.CreateProxy(Box(0, 0, 1, 1), &a);
        b.id = bp.CreateProxy(Box(0.5f, 0.5f, 2, 2), &b);
        Receiver r;
        bp.UpdatePairs(&r);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].first, a.id < b.id ? &a : &b);
        EXPECT_EQ(bp.GetMoveCount(), 0);

        // A proxy moved twice (out of its fat box each time) before an update: one call.
        bp.MoveProxy(a.id, Box(3, 0, 4, 1), Vec2(3, 0));
        bp.MoveProxy(a.id, Box(0, 0, 1, 1), Vec2(-3, 0));
        EXPECT_EQ(bp.GetMoveCount(), 2);
        r.calls.clear();
        bp.UpdatePairs(&r);
        EXPECT_EQ(r.calls.size(), 1u);

        // Queued, then destroyed: skipped.
        bp.TouchProxy(a.id);
        bp.DestroyProxy(a.id);
        r.calls.clear();
        bp.UpdatePairs(&r);
        EXPECT_TRUE(r.calls.empty());
    }
    // Touched twice (two height changes in one frame) and then destroyed: no query runs on
    // the freed node, and no stale fixture reaches the receiver.
    {
        BroadPhase bp;
        Tag a, b;
        a.id = bp.CreateProxy(Box(0, 0, 1, 1), &a);
        b.id = bp.CreateProxy(Box(0, 0, 1, 1), &b);
        Receiver r;
        bp.UpdatePairs(&r);
        bp.SetProxyVerticalRange(a.id, -1, 3);
        bp.SetProxyVerticalRange(a.id, -2, 4);
        bp.DestroyProxy(a.id);
        for (int32_t i = 0; i < bp.GetMoveCount(); ++i) EXPECT_EQ(bp.GetMoveBuffer()[i], kNullNode);
        r.calls.clear();
        bp.UpdatePairs(&r);
        EXPECT_TRUE(r.calls.empty());
    }
}

TEST(BroadPhase, OverlapIncludesTheVerticalRangeAndTouchingCounts) {
    // Boxes as the tree compares them: equal edges and equal vertical bounds overlap.
    const struct {
        AABB a, b;
        bool overlap;
    } boxes[] = {
        {Box(0, 0, 1, 1), Box(1, 0, 2, 1), true},
        {Box(0, 0, 1, 1), Box(0, 1, 1, 2), true},
        {Box(0, 0, 1, 1), Box(1, 1, 2, 2), true},
        {Box(0, 0, 1, 1, 0, 2), Box(0, 0, 1, 1, 2, 4), true},
        {Box(0, 0, 1, 1, 2, 4), Box(0, 0, 1, 1, 0, 2), true},
        {Box(0, 0, 1, 1), Box(1.0001f, 0, 2, 1), false},
        {Box(0, 0, 1, 1, 0, 2), Box(0, 0, 1, 1, 2.0001f, 4), false},
        {Box(0, 0, 1, 1, 3, 4), Box(0.5f, 0.5f, 2, 2, -5, 2.9999f), false},
    };
    for (const auto& c : boxes) {
        EXPECT_EQ(ph::TestOverlap(c.a, c.b), c.overlap) << c.b.lower.x << " " << c.b.bottom;
        EXPECT_EQ(ph::TestOverlap(c.b, c.a), c.overlap) << c.b.lower.x << " " << c.b.bottom;
    }
    // Proxies are fattened by 0.1 on every side: rectangles that overlap in the plane pair up
    // only when their vertical ranges come within 0.2 of each other.
    const struct {
        AABB a, b;
        bool pair;
    } proxies[] = {
        {Box(0, 0, 1, 1), Box(1.15f, 0, 2, 1), true},
        {Box(0, 0, 1, 1), Box(1.25f, 0, 2, 1), false},
        {Box(0, 0, 1, 1, 0, 2), Box(0, 0, 1, 1, 2.15f, 4), true},
        {Box(0, 0, 1, 1, 0, 2), Box(0, 0, 1, 1, 2.25f, 4), false},
        {Box(0, 0, 1, 1, 3, 4), Box(0, 0, 1, 1, -5, 2.75f), false},
        {Box(0, 0, 1, 1, 0, 2), Box(0.2f, 0.2f, 0.8f, 0.8f, 0.5f, 1), true},
    };
    for (const auto& c : proxies) {
        BroadPhase bp;
        Tag a, b;
        a.id = bp.CreateProxy(c.a, &a);
        b.id = bp.CreateProxy(c.b, &b);
        Receiver r;
        bp.UpdatePairs(&r);
        EXPECT_EQ(r.calls.size(), c.pair ? 1u : 0u) << c.b.lower.x << " " << c.b.bottom;
    }
}

TEST(DynamicTree, MovesRemovalsAndVerticalRanges) {
    DynamicTree tree;
    Tag a, b;
    a.id = tree.CreateProxy(Box(0, 0, 1, 1, 0, 2), &a);
    b.id = tree.CreateProxy(Box(5, 5, 6, 6), &b);
    // Inside the fat box: nothing happens.
    EXPECT_FALSE(tree.MoveProxy(a.id, Box(0.05f, 0, 1.05f, 1, 0, 2), Vec2(0.05f, 0)));
    // Only the vertical range leaves the node: the leaf is reinserted, its vertical range
    // stays, its plane box is the new one fattened (and stretched by the displacement).
    EXPECT_TRUE(tree.MoveProxy(a.id, Box(0, 0, 1, 1, 0, 5), Vec2(0, 0)));
    const AABB& fat = tree.GetFatAABB(a.id);
    EXPECT_FLOAT_EQ(fat.bottom, -0.1f);
    EXPECT_FLOAT_EQ(fat.top, 2.1f);
    EXPECT_FLOAT_EQ(fat.lower.x, -0.1f);
    EXPECT_FLOAT_EQ(fat.upper.y, 1.1f);
    EXPECT_TRUE(tree.MoveProxy(a.id, Box(2, 0, 3, 1), Vec2(-0.5f, 0.25f)));
    EXPECT_FLOAT_EQ(tree.GetFatAABB(a.id).lower.x, 0.9f);
    EXPECT_FLOAT_EQ(tree.GetFatAABB(a.id).upper.y, 1.6f);
    CheckTree(tree);

    // Removing one of two leaves makes the other the root.
    tree.DestroyProxy(b.id);
    EXPECT_EQ(tree.GetRoot(), a.id);
    EXPECT_EQ(tree.GetNode(a.id).parent, kNullNode);
    EXPECT_EQ(tree.GetNodeCount(), 1);
    tree.DestroyProxy(a.id);
    EXPECT_EQ(tree.GetRoot(), kNullNode);
    EXPECT_EQ(tree.GetNodeCount(), 0);
}

// A leaf whose vertical range is written in place widens its ancestors, so that queries above
// the old range (two characters jumping together) still reach it.
TEST(DynamicTree, AVerticalRangeWrittenInPlaceIsFoundByQueries) {
    DynamicTree tree;
    std::vector<Tag> tags(12);
    for (int i = 0; i < 12; ++i) tags[size_t(i)].id = tree.CreateProxy(Box(float(i), 0, float(i) + 0.5f, 0.5f, 0, 2), &tags[size_t(i)]);
    tree.SetVerticalRange(tags[5].id, 9.9f, 12.1f);
    CheckTree(tree);
    struct Collect {
        std::set<int32_t> found;
        bool TreeQueryCallback(int32_t id) {
            found.insert(id);
            return true;
        }
    } collect;
    tree.Query(&collect, Box(-10, -10, 20, 10, 11, 11.5f));
    EXPECT_EQ(collect.found, std::set<int32_t>{tags[5].id});
}

// A seeded model of the broad phase's life: creations, moves, touches, vertical changes,
// destructions, rebalancing and pair updates. After each update, the pairs reported plus the
// pairs known from before equal the brute-force overlaps of the fat boxes, every reported pair
// overlaps and comes once, smaller id first; the tree stays well formed.
TEST(BroadPhase, ModelOfCreateMoveTouchDestroyAndUpdate) {
    phtest::Random random(113);
    BroadPhase bp;
    std::map<int32_t, Tag*> live;
    std::vector<std::unique_ptr<Tag>> tags;
    std::set<std::pair<int32_t, int32_t>> known;
    auto randomBox = [&](Vec2 center) {
        float hx = random.Float(0.05f, 1.5f), hy = random.Float(0.05f, 1.5f);
        float bottom = random.Float(-2, 4);
        return Box(center.x - hx, center.y - hy, center.x + hx, center.y + hy, bottom, bottom + random.Float(0.1f, 3));
    };
    for (int step = 0; step < 5000; ++step) {
        int op = random.Int(0, 99);
        // About 150 proxies live once the first ones are made; creations and destructions
        // then balance.
        if (op < 10 || live.size() < 150) {
            tags.push_back(std::make_unique<Tag>());
            Tag* t = tags.back().get();
            t->id = bp.CreateProxy(randomBox(Vec2(random.Float(-20, 20), random.Float(-20, 20))), t);
            ASSERT_EQ(live.count(t->id), 0u);
            live[t->id] = t;
        } else {
            auto it = live.begin();
            std::advance(it, random.Int(0, int(live.size()) - 1));
            int32_t id = it->first;
            if (op < 55) {
                Vec2 c = bp.GetFatAABB(id).GetCenter();
                Vec2 d(random.Float(-1, 1), random.Float(-1, 1));
                bp.MoveProxy(id, randomBox(c + d), d);
            } else if (op < 65) {
                bp.TouchProxy(id);
            } else if (op < 75) {
                float bottom = random.Float(-3, 6);
                bp.SetProxyVerticalRange(id, bottom, bottom + random.Float(0.1f, 3));
            } else if (op < 82) {
                bp.DestroyProxy(id);
                live.erase(it);
                for (auto k = known.begin(); k != known.end();)
                    k = (k->first == id || k->second == id) ? known.erase(k) : std::next(k);
            } else if (op < 86) {
                bp.GetTree().Rebalance(random.Int(1, 20));
            } else {
                Receiver r;
                bp.UpdatePairs(&r);
                std::set<std::pair<int32_t, int32_t>> reported;
                for (auto [a, b] : r.calls) {
                    ASSERT_LT(a->id, b->id);
                    ASSERT_TRUE(reported.insert({a->id, b->id}).second) << "pair reported twice";
                    ASSERT_TRUE(bp.TestOverlap(a->id, b->id));
                }
                std::set<std::pair<int32_t, int32_t>> brute;
                for (auto i = live.begin(); i != live.end(); ++i)
                    for (auto j = std::next(i); j != live.end(); ++j)
                        if (bp.TestOverlap(i->first, j->first)) brute.insert({i->first, j->first});
                std::set<std::pair<int32_t, int32_t>> next;
                for (const auto& p : brute) {
                    ASSERT_TRUE(known.count(p) || reported.count(p)) << "missed pair " << p.first << "," << p.second;
                    next.insert(p);
                }
                known = next;
                ASSERT_EQ(CheckTree(bp.GetTree()), int32_t(live.size()));
            }
        }
    }
    EXPECT_EQ(bp.GetProxyCount(), int32_t(live.size()));
}

// Street walls are inserted in order along a line, which builds a chain-shaped tree far deeper
// than any fixed walk stack: every box is still found by queries and by pair updates.
TEST(BroadPhase, WallsAlongALineAreAllFound) {
    BroadPhase bp;
    const int kWalls = 1000;
    std::vector<Tag> tags(kWalls);
    for (int i = 0; i < kWalls; ++i)
        tags[size_t(i)].id = bp.CreateProxy(Box(float(i), 0, float(i) + 0.9f, 0.1f), &tags[size_t(i)]);
    Receiver r;
    bp.UpdatePairs(&r);
    // Neighbours' fat boxes touch; nothing further apart does.
    std::set<std::pair<int32_t, int32_t>> reported;
    for (auto [a, b] : r.calls) reported.insert({a->id, b->id});
    for (int i = 0; i + 1 < kWalls; ++i) EXPECT_TRUE(reported.count({tags[size_t(i)].id, tags[size_t(i) + 1].id})) << i;
    EXPECT_EQ(reported.size(), size_t(kWalls - 1));

    struct Count {
        int n = 0;
        bool TreeQueryCallback(int32_t) {
            ++n;
            return true;
        }
    } all;
    bp.GetTree().Query(&all, Box(-1, -1, 2000, 1));
    EXPECT_EQ(all.n, kWalls);
    for (int i = 0; i < kWalls; i += 37) {
        Count one;
        bp.GetTree().Query(&one, Box(float(i) + 0.4f, 0.05f, float(i) + 0.5f, 0.06f));
        EXPECT_EQ(one.n, 1) << i;
    }
    CheckTree(bp.GetTree());
}

// Once the node array, the move and pair buffers and the walk buffer have grown, moves inside
// the fat boxes, touches, deep walks and pair updates allocate nothing.
TEST(BroadPhase, SteadyStateUpdatesAllocateNothing) {
    BroadPhase bp;
    std::vector<Tag> tags(600);
    for (size_t i = 0; i < tags.size(); ++i)
        tags[i].id = bp.CreateProxy(Box(float(i), 0, float(i) + 0.9f, 0.5f), &tags[i]);
    Receiver r;
    r.calls.reserve(4096);
    auto frame = [&](float wiggle) {
        for (size_t i = 0; i < tags.size(); ++i) {
            float x = float(i) + wiggle;
            bp.MoveProxy(tags[i].id, Box(x, 0, x + 0.9f, 0.5f), Vec2(wiggle, 0));
            bp.TouchProxy(tags[i].id);
        }
        r.calls.clear();
        bp.UpdatePairs(&r);
    };
    frame(0.0f);   // grows the buffers
    AllocationCounter counter;
    for (int i = 0; i < 10; ++i) frame(i % 2 ? 0.04f : -0.04f);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_FALSE(r.calls.empty());
}

} // namespace
