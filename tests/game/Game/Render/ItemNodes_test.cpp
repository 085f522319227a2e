// The items' camera-facing root node (its plays, anchor and facing) and the process-wide
// track-weight table on the generated bone library's blend tree.
#include "Game/Render/BoneMasks.h"
#include "Game/Render/CustomBillboardSceneNode.h"
#include "Game/Render/SceneNodeManager.h"
#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"

#include "../States/SceneFileKit.h"
#include "../Varkon/AnimatorKit.h"
#include "TestSupport.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResFile.h"
#include "quarra/io/CKzfFileSystem.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>

using namespace quarra;

namespace {

TEST(BillboardNode, PlaysAnchorsAndFacing) {
    // A play ends only when its elapsed time passes the duration: at 400 of 400 it still runs, and
    // the next frame ends it. A looping play of 1000 goes 400, 800 and then 0, not 200, so the
    // excess of 1200 is dropped. A play that does not loop also returns to 0 and stops.
    struct Play {
        uint32_t duration;
        uint8_t looping;
        std::vector<bool> animatingAfter;  // after each 400 ms frame
        std::vector<uint32_t> elapsedAfter;
    } plays[] = {
        {1000, 0, {true, true, false, false}, {400, 800, 0, 0}},
        {1000, 1, {true, true, true, true}, {400, 800, 0, 400}},
        {400, 0, {true, false, false, false}, {400, 0, 0, 0}},
    };
    RefPtr<ISceneNode> anchor(new CEmptySceneNode(-1));
    anchor->setPosition(vector3d(3, 4, 10));
    // Nothing animates the anchor here, so its absolute transformation is brought up to date by
    // hand after the move.
    anchor->updateAbsoluteTransformation(0);
    for (const Play& p : plays) {
        SCOPED_TRACE(std::to_string(p.duration) + (p.looping ? " looping" : ""));
        RefPtr<CustomBillboardSceneNode> node(new CustomBillboardSceneNode);
        EXPECT_FALSE(node->isVisible()) << "hidden until its item shows it";
        // A plain pointer is handed over; the anchor's RefPtr is declared outside the loop and
        // outlives every node.
        node->anchor = anchor.get();
        node->heightOffset = 25;
        node->duration = p.duration;
        node->looping = p.looping;
        node->animating = 1;
        for (size_t frame = 0; frame < p.animatingAfter.size(); ++frame) {
            node->onAnimate(400.0f);
            EXPECT_EQ(node->animating != 0, p.animatingAfter[frame]) << frame;
            EXPECT_EQ(node->elapsed, p.elapsedAfter[frame]) << frame;
        }
        // The node takes the anchor's x and y, and its z is 10 + 25 = 35.
        EXPECT_EQ(node->getPosition(), vector3d(3, 4, 35));
    }
    // Without an anchor the node stays where it is and nothing is counted.
    RefPtr<CustomBillboardSceneNode> free(new CustomBillboardSceneNode);
    free->setPosition(vector3d(1, 2, 3));
    free->animating = 1;
    free->duration = 10;
    free->onAnimate(400.0f);
    EXPECT_EQ(free->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(free->elapsed, 0u);

    // Facing turns about the vertical axis only, the same local axis towards every camera: the
    // turn less the camera's heading is the same for all.
    RefPtr<CustomBillboardSceneNode> node(new CustomBillboardSceneNode);
    // The first heading sets the offset and the others are compared with it, so the test does not
    // fix which local axis faces the camera, only that it stays the same one.
    float offset = 0.0f;
    bool first = true;
    for (float heading : {0.0f, 0.7f, 1.9f, 3.1f, -2.4f}) {
        SCOPED_TRACE(heading);
        const vector3d target(5, 5, 0);
        // The camera circles the target at 100 units and stands 40 above it, so a node that also
        // tilted towards it would show in X or Y of the quaternion.
        const vector3d camera(5 + 100 * std::cos(heading), 5 + 100 * std::sin(heading), 40);
        node->faceCamera(camera, target);
        const quaternion q = node->getRotation();
        EXPECT_NEAR(q.X, 0.0f, 1e-5f);
        EXPECT_NEAR(q.Y, 0.0f, 1e-5f);
        EXPECT_NEAR(q.Z * q.Z + q.W * q.W, 1.0f, 1e-5f);
        // A turn by a about the z axis is stored as Z = sin(a/2) and W = cos(a/2), hence twice the
        // arc tangent. The remainder then folds the difference into half a turn either way, so a
        // whole turn more or less does not count.
        const float turn = 2.0f * std::atan2(q.Z, q.W);
        const float d = std::remainder(turn - heading, 2.0f * float(M_PI));
        if (first) offset = d;
        first = false;
        // Folded a second time, because two equal directions near half a turn can come out with
        // opposite signs and differ by almost 2 pi.
        EXPECT_NEAR(std::remainder(d - offset, 2.0f * float(M_PI)), 0.0f, 1e-4f);
    }
    const quaternion before = node->getRotation();
    // Straight above the target the horizontal distance is zero and gives no heading to turn to.
    node->faceCamera(vector3d(5, 5, 100), vector3d(5, 5, 0));
    EXPECT_EQ(node->getRotation(), before) << "a camera straight above keeps the last rotation";
}

// The items' factory makes every scene root a hidden camera-facing item node over the file's
// nodes; the game's factory keeps the engine's root.
TEST(BillboardNode, TheItemFactoryMakesItemRoots) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<CKzfFileSystem> files(new CKzfFileSystem(nullptr));
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, files.get()));
    const std::string path = dir.file("pickup_health.bdae");
    // One root node, pickup, with the child pickup_glow-node, whose name the tests look up to see
    // that the file's nodes are really there.
    ASSERT_TRUE(scenekit::WriteModelFile(path, {}, {{"pickup", false, {{"pickup_glow-node", false, {}}}}}));
    {
        // The databases and roots live in this inner block so that they are gone before the cache
        // and the bank registry are cleared below.
        CColladaDatabase item(path.c_str(), CItemFactory::GetInstance());
        RefPtr<CRootSceneNode> root = item.constructScene(nullptr, 0);
        ASSERT_TRUE(root);
        auto* billboard = dynamic_cast<CustomBillboardSceneNode*>(root.get());
        ASSERT_NE(billboard, nullptr);
        EXPECT_FALSE(billboard->isVisible());
        EXPECT_TRUE(billboard->findNodeByName("pickup_glow-node"));
        // The same file is opened again while the first database is alive: the kind of root
        // follows the factory given and not the file already read.
        CColladaDatabase plain(path.c_str(), CGameFactory::GetInstance());
        RefPtr<CRootSceneNode> other = plain.constructScene(nullptr, 0);
        ASSERT_TRUE(other);
        EXPECT_EQ(dynamic_cast<CustomBillboardSceneNode*>(other.get()), nullptr);
    }
    cache = nullptr;
    SResFile::clearBankRegistry();
}

// Models load through the factory their loader was given: the level objects' loading and the
// scene-node pool (whose entry takes the actor factory for an actor's file whoever registers
// it). Item files get camera-facing item roots over the file's nodes; a file that does not load
// leaves a bare node in its place.
TEST(BillboardNode, LoadsAndThePoolGoThroughTheFactoryTheyWereGiven) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<CKzfFileSystem> files(new CKzfFileSystem(nullptr));
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, files.get()));
    // Both files have the same content, so a difference between their cases comes from the name
    // alone.
    for (const char* name : {"pickup_health.bdae", "car_pickup.bdae"})
        ASSERT_TRUE(scenekit::WriteModelFile(dir.file(name), {}, {{"pickup", false, {{"pickup_glow-node", false, {}}}}}));
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    // The pool is a process-wide instance; it is reset here and again at the end, so no entries
    // pass between tests.
    pool->Reset();
    // A null factory still loads the file, with the ordinary root. car_pickup.bdae is registered
    // with the item factory and yet gets no billboard, because in the pool an actor's name
    // overrides the factory given.
    struct Case {
        const char* via;
        const char* file;
        CGameFactory* factory;
        bool billboard, loaded;
    } cases[] = {
        {"level object", "pickup_health.bdae", CItemFactory::GetInstance(), true, true},
        {"level object", "pickup_health.bdae", CGameFactory::GetInstance(), false, true},
        {"level object", "pickup_health.bdae", nullptr, false, true},
        {"level object", "pickup_gone.bdae", CItemFactory::GetInstance(), false, false},
        {"pool", "pickup_health.bdae", CItemFactory::GetInstance(), true, true},
        {"pool", "car_pickup.bdae", CItemFactory::GetInstance(), false, true},
        {"pool", "pickup_gone.bdae", CItemFactory::GetInstance(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.via) + " " + c.file + (c.billboard ? " billboard" : ""));
        const std::string path = dir.file(c.file);
        RefPtr<ISceneNode> node;
        if (std::string(c.via) == "pool") {
            const int32_t index = pool->addSceneFile(path, 1, c.factory);
            // A missing file also gets a valid index; the failure shows only in the node that grab
            // returns.
            ASSERT_GE(index, 0);
            node = pool->grab(index, nullptr, 0, nullptr, 0, nullptr);
        } else {
            node = LoadSceneNode(path, c.factory);
        }
        ASSERT_TRUE(node);
        EXPECT_EQ(dynamic_cast<CustomBillboardSceneNode*>(node.get()) != nullptr, c.billboard);
        EXPECT_EQ(node->findNodeByName("pickup_glow-node") != nullptr, c.loaded);
        // LoadedModelNode marks the failed load: a loaded file's root is never of this type in
        // these cases, so callers can tell the two apart by the cast.
        EXPECT_EQ(dynamic_cast<LoadedModelNode*>(node.get()) != nullptr, !c.loaded) << "a missing file's bare node";
    }
    pool->Reset();
    TakeStandInCalls();
    cache = nullptr;
    SResFile::clearBankRegistry();
}

using TrackWeights = animatorkit::Rig;

TEST_F(TrackWeights, OneEntryPerCategoryAndPartBuiltOnce) {
    // The table belongs to the process, and an entry that exists is not built again, so leftovers
    // from another test would decide the weights here.
    ReleaseTrackWeights();
    // Categories 0 to 2 have four slots each, so category 2 with bit 8 is 2 * 4 + 3 = 11. Only the
    // single bits 1, 2, 4 and 8 choose a slot; other values, such as 6 or 0, fall to the
    // category's first. A category outside the range gives -1.
    struct Index {
        int32_t category, partBit, index;
    } indices[] = {{0, 1, 0}, {0, 2, 1}, {0, 4, 2}, {0, 8, 3}, {0, 3, 0}, {0, 5, 0}, {0, 6, 0}, {0, 7, 0},
                   {0, 0, 0}, {1, 1, 4}, {2, 8, 11},   {3, 1, -1}, {-1, 1, -1}};
    for (const Index& i : indices) EXPECT_EQ(TrackWeightIndex(i.category, i.partBit), i.index) << i.category << " " << i.partBit;

    CColladaSceneNodeAnimatorWeightedBlender* blender = tree_.getMaskedNode();
    ASSERT_NE(blender, nullptr);
    const char* hand[] = {"Bip01_R_Hand-node"};
    const char* root[] = {"Bip01-node"};
    // Part 3 is not a single bit, so this fills the first slot of category 1, index 4, which is
    // read back with part 1.
    buildTrackWeights(blender, 1, hand, 1, 3);
    CColladaAnimationTrackWeights* weights = GetTrackWeights(1, 1);
    ASSERT_NE(weights, nullptr) << "part bit 3 shares slot 0";
    // Counts the hand's tracks, since the loop would also pass on a tree that has none.
    int32_t weighed = 0;
    for (int32_t t = 0; t < blender->getTrackCount(); ++t) {
        const bool isHand = std::string(blender->getTrackTargetName(t)) == "Bip01_R_Hand-node";
        EXPECT_EQ(weights->getWeight(uint32_t(t)), isHand ? 1.0f : 0.0f) << blender->getTrackTargetName(t);
        weighed += isHand;
    }
    EXPECT_GT(weighed, 0);
    // A second build for the same category and part changes nothing, even with other bones.
    buildTrackWeights(blender, 1, root, 1, 0);
    EXPECT_EQ(GetTrackWeights(1, 5), weights);
    for (int32_t t = 0; t < blender->getTrackCount(); ++t)
        if (std::string(blender->getTrackTargetName(t)) == "Bip01-node") {
            EXPECT_EQ(weights->getWeight(uint32_t(t)), 0.0f);
        }
    // Slots that were not built answer null, even next to one that was.
    EXPECT_EQ(GetTrackWeights(1, 2), nullptr);
    EXPECT_EQ(GetTrackWeights(0, 1), nullptr);

    // Part 7 is not a single bit either, so the blender gets the entry built above. Applying an
    // unbuilt slot next has to replace it and not leave the old weights in force.
    applyTrackWeights(blender, 1, 7);
    EXPECT_EQ(blender->getTrackWeights().get(), weights);
    applyTrackWeights(blender, 2, 8);
    EXPECT_EQ(blender->getTrackWeights().get(), nullptr) << "an empty entry is handed over as none";
    // Releasing ends the life of the table's entries, so a pointer taken from GetTrackWeights is
    // not to be kept across this call.
    ReleaseTrackWeights();
    EXPECT_EQ(GetTrackWeights(1, 1), nullptr);
}

} // namespace
