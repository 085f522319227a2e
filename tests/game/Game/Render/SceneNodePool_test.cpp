// The scene-node pool: keys and entries, preloads, grabs, releases, the trim and its period
// (concurrent loads and grabs of different entries: SceneNodePool_stress_test.cpp).
#include "SceneNodePoolKit.h"

#include "Core/SceneLoading.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <set>

using namespace quarra;

namespace {

using scenepooltest::ScenePool;

TEST_F(ScenePool, KeysAreCrc32OfTheNormalisedPathAndEqualKeysKeepTheirPaths) {
    EXPECT_EQ(pool_->Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(pool_->Crc32(""), 0u);
    // "plumless" and "buckeroo" share a CRC-32: each path keeps its own entry and model.
    ASSERT_EQ(pool_->Crc32("plumless"), pool_->Crc32("buckeroo"));
    const int32_t a = pool_->addSceneFile("plumless", 0, nullptr);
    const int32_t b = pool_->addSceneFile("buckeroo", 0, nullptr);
    ASSERT_GE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_STREQ(pool_->grab(b, nullptr, 0, nullptr, 0, nullptr)->getName(), "buckeroo");
    EXPECT_STREQ(pool_->grab(a, nullptr, 0, nullptr, 0, nullptr)->getName(), "plumless");

    struct Same {
        const char* first;
        const char* second;
        bool same;
    } names[] = {{"./models/car.bdae", "models/car.bdae", true},
                 {"models/x/../car.bdae", "models//car.bdae", true},
                 {"file:///var/data/car.bdae", "car.bdae", true},
                 {"models/car.bdae", "models/Car.bdae", false}};
    for (const Same& n : names) {
        SCOPED_TRACE(std::string(n.first) + " " + n.second);
        EXPECT_EQ(pool_->addSceneFile(n.first, 0, nullptr) == pool_->addSceneFile(n.second, 0, nullptr), n.same);
    }
    // Names past the stack buffer take the long way to the same entry.
    const std::string folder(300, 'd');
    EXPECT_EQ(pool_->addSceneFile(folder + "/../models/car.bdae", 0, nullptr), pool_->addSceneFile("models/car.bdae", 0, nullptr));
    EXPECT_EQ(pool_->FindFile(folder + "/../models/car.bdae"), pool_->FindFile("./models/car.bdae"));
    EXPECT_NE(pool_->FindFile("./models/car.bdae"), 255);
    EXPECT_EQ(pool_->FindFile(folder + "/car.bdae"), 255);
    EXPECT_EQ(pool_->addSceneFile("", 1, nullptr), -1);
    EXPECT_EQ(pool_->RegisterFile("", 1, nullptr), 255);
}

TEST_F(ScenePool, RegistrationGrabReleaseAndTrim) {
    // The same file twice: one entry; the larger count builds the rest.
    const int32_t index = pool_->addSceneFile("./prop.bdae", 1, nullptr);
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(pool_->addSceneFile("prop.bdae", 2, nullptr), index);
    EXPECT_EQ(loads_, 2);
    EXPECT_EQ(pool_->addSceneFile("prop.bdae", 1, nullptr), index);
    EXPECT_EQ(pool_->GetInstanceCount(index), 2);

    // Three grabs with two preloaded build one; each instance is handed out once.
    RefPtr<ISceneNode> root(new CEmptySceneNode(-1));
    std::vector<RefPtr<ISceneNode>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(pool_->grab(index, nullptr, 4, nullptr, 0, nullptr));
        ASSERT_NE(nodes.back(), nullptr);
        EXPECT_TRUE(nodes.back()->isVisible());
        root->addChild(nodes.back().get());
    }
    EXPECT_EQ(loads_, 3);
    EXPECT_EQ(std::set<ISceneNode*>({nodes[0].get(), nodes[1].get(), nodes[2].get()}).size(), 3u);
    EXPECT_EQ(pool_->GetFreeInstances(uint8_t(index)), 0);

    // Refused: bad indices, a null node, a node the entry did not hand out, a second release.
    RefPtr<ISceneNode> foreign(new LoadedModelNode("prop.bdae"));
    const int32_t other = pool_->addSceneFile("other.bdae", 0, nullptr);
    struct Bad {
        int32_t index;
        ISceneNode* node;
    } bad[] = {{-1, nodes[0].get()}, {99, nodes[0].get()}, {index, nullptr}, {index, foreign.get()},
               {other, nodes[0].get()}};
    for (const Bad& b : bad) EXPECT_FALSE(pool_->release(b.index, b.node)) << b.index;
    EXPECT_EQ(pool_->grab(-1, nullptr, 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(pool_->grab(99, nullptr, 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(pool_->prepareInstances(99, nullptr, 1, [](ISceneNode*, void*) {}), 0);

    // Released: hidden, still attached until the trim.
    for (const RefPtr<ISceneNode>& node : nodes) EXPECT_TRUE(pool_->release(index, node.get()));
    EXPECT_FALSE(pool_->release(index, nodes[1].get())) << "released twice";
    EXPECT_EQ(pool_->GetAttachedInstances(index), 3);
    for (const RefPtr<ISceneNode>& node : nodes) EXPECT_FALSE(node->isVisible());
    pool_->trim(0);
    EXPECT_EQ(pool_->GetAttachedInstances(index), 0) << "the trim detaches";
    EXPECT_EQ(pool_->GetInstanceCount(index), 3) << "but keeps what was used within the second";

    // A free instance comes back without a load.
    RefPtr<ISceneNode> again = pool_->grab(index, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(again == nodes[0] || again == nodes[1] || again == nodes[2]);
    EXPECT_EQ(loads_, 3);
    EXPECT_TRUE(pool_->release(index, again.get()));

    Advance(1001);
    pool_->trim(0);
    EXPECT_EQ(pool_->GetInstanceCount(index), 2) << "the kept count stays";
    EXPECT_EQ(pool_->GetFreeInstances(uint8_t(index)), 2);
}

TEST_F(ScenePool, ThePeriodicTrimAndTheForcedOne) {
    struct Case {
        int32_t period;
        int32_t elapsed;   // one update
        bool force;        // trim(1) instead of the update
        uint32_t idle;     // since the release
        int32_t expected;  // instances left of three with one kept
    } cases[] = {
        {1000, 1001, false, 1500, 1}, {1000, 999, false, 1500, 3}, {0, 5000, false, 1500, 3},
        {-1, 5000, false, 1500, 3},   {0, 0, true, 1500, 1},       {1000, 1001, false, 500, 3},
        {0, 0, true, 500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + " " + std::to_string(c.elapsed) + (c.force ? " forced" : "") +
                     " idle " + std::to_string(c.idle));
        Fresh();
        pool_->setTrimPeriod(c.period);
        const int32_t index = pool_->addSceneFile("prop.bdae", 1, nullptr);
        std::vector<RefPtr<ISceneNode>> nodes;
        for (int i = 0; i < 3; ++i) nodes.push_back(pool_->grab(index, nullptr, 0, nullptr, 0, nullptr));
        for (const RefPtr<ISceneNode>& node : nodes) pool_->release(index, node.get());
        Advance(c.idle);
        if (c.force) pool_->trim(1);
        else pool_->update(c.elapsed);
        EXPECT_EQ(pool_->GetInstanceCount(index), c.expected);
    }
}

TEST_F(ScenePool, OwnersSetUpEachInstanceOnceWithItsBlock) {
    static std::vector<std::pair<ISceneNode*, void*>> setups;
    setups.clear();
    const NodeCallback setup = [](ISceneNode* node, void* owner) { setups.emplace_back(node, owner); };
    int owner = 0;
    const int32_t index = pool_->addSceneFile("car.bdae", 2, nullptr);
    EXPECT_EQ(pool_->prepareInstances(index, &owner, 6, setup), 1);
    EXPECT_EQ(setups.size(), 2u);
    EXPECT_EQ(pool_->prepareInstances(index, &owner, 6, setup), 1);
    EXPECT_EQ(setups.size(), 2u) << "set up once";
    EXPECT_EQ(pool_->prepareInstances(index, nullptr, 6, nullptr), 0);
    uint32_t* block = nullptr;
    RefPtr<ISceneNode> node = pool_->grab(index, &owner, 6, &block, 0, setup);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(block[i], 0u);
    EXPECT_EQ(setups.size(), 2u) << "a prepared instance is not set up again";
    pool_->grab(index, &owner, 6, nullptr, 0, setup);
    uint32_t* built = nullptr;
    RefPtr<ISceneNode> third = pool_->grab(index, &owner, 6, &built, 0, setup);
    ASSERT_EQ(setups.size(), 3u) << "a built instance is set up at once";
    EXPECT_EQ(setups.back(), std::make_pair(third.get(), static_cast<void*>(&owner)));
    EXPECT_NE(built, nullptr);
    EXPECT_EQ(pool_->GetBlockWords(index), 6);
}

TEST_F(ScenePool, GrabbingAFreeInstanceAllocatesNothing) {
    const int32_t index = pool_->addSceneFile("prop.bdae", 1, nullptr);
    RefPtr<ISceneNode> root(new CEmptySceneNode(-1));
    // The first round settles the node's own storage (its parent's child list).
    RefPtr<ISceneNode> node = pool_->grab(index, nullptr, 2, nullptr, 0, nullptr);
    root->addChild(node.get());
    pool_->release(index, node.get());
    node = nullptr;
    const int64_t before = int64_t(MemGetStats().numAllocs);
    // Vehicles look files up by name at each grab.
    for (int round = 0; round < 5; ++round) {
        if (pool_->FindFile("./models/../prop.bdae") != index) ADD_FAILURE() << "found no entry";
        ISceneNode* grabbed = pool_->grab(index, nullptr, 2, nullptr, 0, nullptr).get();
        pool_->release(index, grabbed);
    }
    EXPECT_EQ(int64_t(MemGetStats().numAllocs) - before, 0);
}

// A free instance whose node went (a character's, back to the character pool) is rebuilt when
// grabbed; that build may grow the character pool, which flushes this pool on the same thread.
// The flush's trim must not take the instance being grabbed for a free one.
TEST_F(ScenePool, AFlushFromTheBuildOfAGrabbedInstanceLeavesThatInstance) {
    enum class Load { Node, Null, Flush };
    Load mode = Load::Node;
    const auto maker = [this, &mode](const std::string& file) {
        ++loads_;
        if (mode == Load::Null) return RefPtr<ISceneNode>();
        if (mode == Load::Flush) pool_->Flush();
        return RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
    };
    pool_->SetModelMaker(maker);
    const int32_t index = pool_->addSceneFile("char_ped.bdae", 1, nullptr);
    std::vector<RefPtr<ISceneNode>> nodes;
    for (int i = 0; i < 3; ++i) nodes.push_back(pool_->grab(index, nullptr, 0, nullptr, 0, nullptr));
    for (const RefPtr<ISceneNode>& node : nodes) ASSERT_TRUE(pool_->release(index, node.get()));
    // The three free instances lose their nodes, and stay idle past the trim's second.
    mode = Load::Null;
    pool_->SetModelMaker(maker);
    Advance(1001);

    mode = Load::Flush;
    const int before = loads_;
    RefPtr<ISceneNode> grabbed = pool_->grab(index, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(loads_, before + 1);
    EXPECT_EQ(pool_->GetInstanceCount(index), 1) << "the flush trims the two others to the kept count";
    EXPECT_EQ(pool_->GetFreeInstances(uint8_t(index)), 0);
    EXPECT_TRUE(pool_->release(index, grabbed.get()));
    EXPECT_EQ(pool_->GetFreeInstances(uint8_t(index)), 1);
}

// A node released and grabbed again before the trim is in use: the trim leaves it where its new
// user put it (a vehicle spawned again at once, its node added to the world again).
TEST_F(ScenePool, ANodeGrabbedAgainBeforeTheTrimStaysAttached) {
    const int32_t index = pool_->addSceneFile("car.bdae", 1, nullptr);
    RefPtr<ISceneNode> world(new CEmptySceneNode(-1));
    RefPtr<ISceneNode> node = pool_->grab(index, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(node, nullptr);
    world->addChild(node.get());
    ASSERT_TRUE(pool_->release(index, node.get()));
    RefPtr<ISceneNode> again = pool_->grab(index, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_EQ(again, node);
    world->addChild(again.get());
    pool_->trim(0);
    EXPECT_EQ(again->getParent(), world.get());
    EXPECT_TRUE(again->isVisible());
    // Its own release leaves the detach to the trim again.
    ASSERT_TRUE(pool_->release(index, again.get()));
    pool_->trim(0);
    EXPECT_EQ(again->getParent(), nullptr);
}

} // namespace
