// The level-object base: rotations from records and Euler angles, axes, the lifecycle through
// the lists, pooled nodes, unloading, metatype and LOD lookups and the factory choice.
#include "LevelObjectKit.h"

#include "Core/SceneLoading.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/Transformation.h"
#include "Game/World/World.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>

using namespace leveltest;
using quarra::quaternion;
using quarra::vector3d;

namespace {

// Compares component by component, so a failure shows which one is off. A tolerance of 0 demands
// equal values, which the axes of an object without a node are held to.
void ExpectNear(const vector3d& a, const vector3d& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.X, b.X, tolerance) << what;
    EXPECT_NEAR(a.Y, b.Y, tolerance) << what;
    EXPECT_NEAR(a.Z, b.Z, tolerance) << what;
}

} // namespace

// The record stores W first and then X, Y, Z, while the quaternion constructor takes X, Y, Z, W.
// That is why a full-scale first number gives (0, 0, 0, 1), and a full-scale second one gives (1,
// 0, 0, 0).
TEST_F(LevelObjects, RecordRotationsAndEulerAnglesGiveTheQuaternionsOfTheirConvention) {
    struct Case {
        int32_t stored[4];
        quaternion expected;
    };
    const Case cases[] = {
        {{2147483647, 0, 0, 0}, quaternion(0, 0, 0, 1)},
        {{0, 2147483647, 0, 0}, quaternion(1, 0, 0, 0)},
        {{0, 0, 0, -2147483647}, quaternion(0, 0, -1, 0)},
        // Half of full scale: the conversion goes through double, not a float scale factor.
        {{1073741824, 0, 1073741824, 0}, quaternion(0, float(1073741824.0 / 2147483647.0), 0,
                                                    float(1073741824.0 / 2147483647.0))},
    };
    // Compared exactly, without a tolerance. In the last case 1073741824 / 2147483647 is slightly
    // above one half and rounds to 0.5 as a float.
    for (const Case& c : cases) EXPECT_EQ(QuaternionFromRecord(c.stored), c.expected);

    // Euler angles in degrees against GLM's quaternion of the same angles (x, then y, then z).
    std::mt19937 random(79);
    // The range goes past a full turn in both directions, so angles that wrap around are covered
    // too.
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
    for (int i = 0; i < 200; ++i) {
        const vector3d degrees(angle(random), angle(random), angle(random));
        const glm::quat g(glm::radians(glm::vec3(degrees.X, degrees.Y, degrees.Z)));
        const quaternion q = QuaternionFromEulerDegrees(degrees);
        // The same rotation may come out with all signs flipped.
        const float sign = (q.W * g.w + q.X * g.x + q.Y * g.y + q.Z * g.z) < 0 ? -1.0f : 1.0f;
        // Both quaternions stand for the same rotation when they differ only in overall sign, so
        // the reference is flipped to the side of q before the components are compared.
        EXPECT_NEAR(q.X, sign * g.x, 2e-6f) << i;
        EXPECT_NEAR(q.Y, sign * g.y, 2e-6f) << i;
        EXPECT_NEAR(q.Z, sign * g.z, 2e-6f) << i;
        EXPECT_NEAR(q.W, sign * g.w, 2e-6f) << i;
    }
}

// One object keeps its rotation in a scene node and the other has none. Given the same Euler
// angles, both must report the same negated axes, and GLM's matrix serves as an independent
// reference.
TEST_F(LevelObjects, ANodeCarryingObjectAndATransformationAgreeOnTheirAxes) {
    // Constructed with true, the object is freed by its own unloading. Once it is in a list, the
    // manager's clearing disposes of it and the test must not delete it.
    auto* carried = new LevelObject(true);
    carried->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new LoadedModelNode("carried"));
    auto* place = new Transformation(true);
    manager->AddToList(carried, 2);
    manager->AddToList(place, 2);

    // No node: the identity's axes.
    LevelObject bare(false);
    ExpectNear(bare.GetNegXAxis(), vector3d(-1, 0, 0), 0, "bare x");
    ExpectNear(bare.GetNegYAxis(), vector3d(0, -1, 0), 0, "bare y");

    // A quarter turn about z carries the y axis (0, 1, 0) to (-1, 0, 0), so the negated y axis
    // comes out as (1, 0, 0).
    place->SetRotation(quaternion(0, 0, 0.7071068f, 0.7071068f));
    ExpectNear(place->GetNegYAxis(), vector3d(1, 0, 0), 1e-6f, "90 degrees about z");

    std::mt19937 random(9107);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    for (int i = 0; i < 100; ++i) {
        const vector3d degrees(angle(random), angle(random), angle(random));
        carried->SetRotationEuler(degrees);
        // Setting the rotation does not by itself bring the absolute transformation up to date for
        // this check, so it is refreshed by hand before the axes are read.
        carried->sceneNode->updateAbsoluteTransformation(0);
        place->SetRotationEuler(degrees);
        ExpectNear(carried->GetNegXAxis(), place->GetNegXAxis(), 2e-6f, "x " + std::to_string(i));
        ExpectNear(carried->GetNegYAxis(), place->GetNegYAxis(), 2e-6f, "y " + std::to_string(i));
        // Column 0 of the matrix is where the rotation takes the x axis; its negation is compared
        // with the object's.
        const glm::mat3 m = glm::mat3_cast(glm::quat(glm::radians(glm::vec3(degrees.X, degrees.Y, degrees.Z))));
        ExpectNear(place->GetNegXAxis(), -vector3d(m[0].x, m[0].y, m[0].z), 2e-6f, "glm x " + std::to_string(i));
    }
}

TEST_F(LevelObjects, ActivationDeactivationAndTheirNotices) {
    std::vector<std::string> told;
    auto* watcher = new Watcher(&told, "watcher");
    manager->AddToList(watcher, 1);
    // The player is put in no list and is known only through SetPlayerObject. Its notice therefore
    // shows that the player is told separately from the listed objects.
    auto* player = new Watcher(&told, "player");
    SetPlayerObject(player);
    const int32_t npc = AddMetaType("npc", 10);
    // The metatype is marked as a character, and the steps below expect its object in the NPC
    // rotation while it is active.
    manager->metaTypes[size_t(npc)].kindMask |= GameObjectManager::kCharacterBit;

    auto* object = new LevelObject(true);
    object->name = "npc_1";
    object->SetMetaType(npc);
    object->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new LoadedModelNode("npc model"));
    // Starts hidden, so the visibility seen after the first step must come from Activate.
    object->sceneNode->setVisible(false);
    manager->AddToList(object, 2);
    // Drops the calls recorded during setup, so that the first step is compared with its own calls
    // alone.
    TakeStandInCalls();

    struct Step {
        const char* what;
        void (LevelObject::*call)();
        uint32_t flagsBefore, flagsAfter;
        int32_t list;
        std::vector<std::string> told, calls;
        // In the NPC update budget's rotation afterwards.
        bool registered;
    };
    const Step steps[] = {
        // Activation: shown under the world's root, in list 0, in the NPC rotation.
        {"activate", &LevelObject::Activate, 0x800, 0x3, 0, {}, {}, true},
        // Again: only the hidden flag goes.
        {"activate again", &LevelObject::Activate, 0x803, 0x3, 0, {}, {}, true},
        // Deactivation tells every listed object and the player (and the side missions, which
        // hold nothing of it).
        {"deactivate", &LevelObject::Deactivate, 0x803, 0x0, 2, {"watcher<-npc_1", "player<-npc_1"}, {}, false},
        // Inactive: nothing, not even the notice.
        {"deactivate again", &LevelObject::Deactivate, 0x800, 0x800, 2, {}, {}, false},
    };
    // The steps share one object and depend on their order: its list, node parent and rotation
    // entry carry over from the step before. Only the flags are set afresh from the row.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        told.clear();
        object->flags = s.flagsBefore;
        (object->*s.call)();
        // The first step turns 0x800 into 0x3 and the third turns 0x803 into 0. In the last step
        // the object is already inactive, so even 0x800 stays as it was.
        EXPECT_EQ(object->flags, s.flagsAfter);
        EXPECT_EQ(object->list, manager->GetList(s.list));
        EXPECT_EQ(told, s.told);
        EXPECT_EQ(TakeStandInCalls(), s.calls);
        EXPECT_EQ(NPCRoundRobinManager::GetInstance()->Contains(object), s.registered);
        // List 0 holds active objects and list 2 the inactive ones here. The node has to follow:
        // attached to the world's root and shown in the one, detached and hidden in the other.
        if (s.list == 0) {
            EXPECT_EQ(object->sceneNode->getParent(), World::GetInstance()->GetRootNode());
            EXPECT_TRUE(object->IsSceneNodeVisible());
        } else {
            EXPECT_EQ(object->sceneNode->getParent(), nullptr);
            EXPECT_FALSE(object->IsSceneNodeVisible());
        }
    }
    // After all the moves the object must be in list 2 once, with no second entry, and the watcher
    // must not have left list 1.
    EXPECT_EQ(manager->GetList(2)->Count(), 1);
    EXPECT_EQ(manager->GetList(1)->first, watcher);

    // MoveTo only moves an active object, and places its physics attributes with its box height.
    auto* target = new Transformation(true);
    manager->AddToList(target, 2);
    target->SetPosition(vector3d(10, 20, 30));
    target->SetRotation(quaternion(0, 0, 1, 0));
    object->physicAttributes = new PhysicAttributes(1, nullptr, false);
    // The last step left the object inactive, so this call must change nothing and the position
    // stays at zero.
    object->MoveTo(target);
    EXPECT_EQ(object->GetPosition(), vector3d());
    // Setting the flag directly is enough for MoveTo. The object stays in list 2, so the outcome
    // depends on the flag and not on the list.
    object->flags |= LevelObject::kFlagActive;
    object->MoveTo(target);
    EXPECT_EQ(object->GetPosition(), vector3d(10, 20, 30));
    EXPECT_EQ(object->GetRotation(), quaternion(0, 0, 1, 0));
    // Placed as a teleport: part 0 at the point, no level data under it.
    EXPECT_EQ(object->physicAttributes->GetCurrentPart()->position, vector3d(10, 20, 30));
    EXPECT_EQ(object->physicAttributes->GetCurrentPart()->groundPoint, vector3d(10, 20, 30));

    manager->ClearAll();
    // ClearAll does not reach the player, which is in no list, so the test deletes it itself.
    delete player;
}

// In these rows a marker appears when the metatype has a blip number of 0 or more and is not a
// vehicle. Blip 0 counts, while -1 alone or an empty list does not.
TEST_F(LevelObjects, SpawningSetsItsFlagsAndTheMinimapMarkerOfABlippedMetatype) {
    struct Case {
        std::vector<int32_t> blips;
        bool vehicle;
        bool marker;
    };
    const Case cases[] = {{{3}, false, true}, {{0, -1}, false, true}, {{-1}, false, false}, {{}, false, false},
                          {{2}, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.blips) + (c.vehicle ? " vehicle" : ""));
        // Each round starts with an empty table, so the template added below is the only one named
        // "thing".
        manager->metaTypes.clear();
        auto* object = new LevelObject(true);
        object->name = "thing";
        object->SetMetaType(AddMetaType("thing", 3, c.blips, c.vehicle));
        // Bit 0x1000 has to be gone after spawning and 0x4 has to survive. The flags become 0x85
        // without a marker and 0xa5 with one, and despawning brings both back to 0x84.
        object->flags = 0x1000 | 0x4;
        manager->AddToList(object, 2);
        TakeStandInCalls();
        object->onspawn();
        EXPECT_EQ(object->flags, 0x80u | 0x4 | 0x1 | (c.marker ? 0x20 : 0));
        // Reading the calls also empties the record, so the check after OnDespawn sees the removal
        // without the earlier Add.
        EXPECT_EQ(Calls("Minimap"), c.marker ? std::vector<std::string>{"Minimap::Add thing 1"} : std::vector<std::string>{});
        object->OnDespawn();
        EXPECT_EQ(object->flags, 0x80u | 0x4);
        EXPECT_EQ(Calls("Minimap"), c.marker ? std::vector<std::string>{"Minimap::Remove thing"} : std::vector<std::string>{});
        // Unloads this round's object while its metatype still exists; the table is cleared only
        // at the top of the next round.
        manager->ClearAll();
    }
}

TEST_F(LevelObjects, UpdateKeepsAPooledNodeInStepWithTheNodeWantedFlag) {
    const int32_t prop = AddMetaType("prop");
    auto* object = new LevelObject(true);
    // The name prop_1 finds the metatype prop by its beginning. The pooled flag makes Load
    // register the model without making a node, which the next checks separate through
    // HasSceneNode and sceneNode.
    object->Load(Common("prop_1", 0, LevelObject::kFlagPooledModel, "prop.bdae"));
    ASSERT_EQ(object->metaTypeIndex, prop);
    ASSERT_TRUE(object->HasSceneNode()) << "the model was registered in the pool";
    EXPECT_FALSE(object->sceneNode) << "and no node made yet";
    manager->AddToList(object, 0);
    SceneNodeManager* pool = SceneNodeManager::GetInstance();

    // This assignment replaces the flags and so drops the pooled flag too. The updates below must
    // work from what Load registered, with the node-wanted flag as the only switch.
    object->flags = LevelObject::kFlagNodeWanted;
    EXPECT_EQ(object->Update(), 1.0f);
    ASSERT_TRUE(object->sceneNode);
    EXPECT_STREQ(object->sceneNode->getName(), "prop.bdae");
    EXPECT_TRUE(object->IsSceneNodeVisible());
    object->Update();
    EXPECT_EQ(pool->GetTakes(), 1) << "a node is taken once";
    // With the flag gone, the next Update returns the node to the pool and the one after it must
    // not return it again, so the count stays at 1.
    object->flags = 0;
    object->Update();
    EXPECT_FALSE(object->sceneNode);
    EXPECT_EQ(pool->GetGiveBacks(), 1);
    object->Update();
    EXPECT_EQ(pool->GetGiveBacks(), 1);
}

// Runs once for an object that outlives its unloading and once for one that is freed by it.
// Detaching the node and letting riders go is the same in both.
TEST_F(LevelObjects, UnloadDetachesKeepsOrFreesTheObject) {
    for (bool deleteOnUnload : {false, true}) {
        SCOPED_TRACE(deleteOnUnload);
        auto* object = new LevelObject(deleteOnUnload);
        object->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new LoadedModelNode("model"));
        // The two children differ in name: the one starting with char_ must be let go, while the
        // wheel must stay attached to the model.
        quarra::RefPtr<quarra::ISceneNode> rider(new LoadedModelNode("char_rider"));
        quarra::RefPtr<quarra::ISceneNode> part(new LoadedModelNode("wheel"));
        object->sceneNode->addChild(rider.get());
        object->sceneNode->addChild(part.get());
        World::GetInstance()->GetRootNode()->addChild(object->sceneNode.get());
        // This extra reference keeps the node alive when Unload frees the object, so its parent
        // can still be checked afterwards.
        quarra::RefPtr<quarra::ISceneNode> node = object->sceneNode;
        object->physicAttributes = new PhysicAttributes(1, nullptr, false);
        object->Unload();
        EXPECT_EQ(node->getParent(), nullptr);
        EXPECT_EQ(rider->getParent(), nullptr) << "riding characters are let go";
        EXPECT_EQ(part->getParent(), node.get());
        // The object may be touched again only in this case; with deleteOnUnload the pointer is
        // already dangling. Here the test still owns the object and deletes it.
        if (!deleteOnUnload) {
            EXPECT_EQ(object->physicAttributes, nullptr);
            EXPECT_EQ(object->sceneNode.get(), node.get()) << "kept until the object goes";
            delete object;
        }
        // Freed objects are ASan's to check.
    }
}

TEST_F(LevelObjects, MetatypeAndLodClassLookups) {
    AddMetaType("car_");           // 0
    AddMetaType("CAR_SPORT");      // 1
    AddMetaType("car_sport_red", -1); // 2: kind -1 is never matched
    AddMetaType("bus");            // 3
    AddMetaType("BUS");            // 4: equal length, the first is kept
    AddMetaType("p");              // 5
    struct Case {
        const char* name;
        int32_t index;
    };
    // A metatype matches when its name begins the object's name, ignoring case, and the longest
    // match wins. For car_sport_red_1, entry 2 is out because of its kind, and the nine letters of
    // CAR_SPORT beat the four of car_. The name bu is shorter than bus and matches nothing.
    for (const Case& c : {Case{"car_sport_red_1", 1}, Case{"Car_Sport", 1}, Case{"car_taxi", 0}, Case{"bus_7", 3},
                          Case{"Bus", 3}, Case{"bu", -1}, Case{"", -1}, Case{"ped", 5}, Case{"x", -1}})
        EXPECT_EQ(manager->FindMetaTypeIndex(c.name), c.index) << c.name;
    EXPECT_EQ(manager->metaTypes[2].nameLength, 0) << "a kind -1 template has no name";

    // Unlike metatypes, LOD classes are matched by their whole name with case respected. Of two
    // equal names the first is found, and 255 stands for no match, also for an empty name.
    manager->lodClasses.resize(3);
    manager->lodClasses[0].name = "tree";
    manager->lodClasses[1].name = "Tree";
    manager->lodClasses[2].name = "tree";
    EXPECT_EQ(manager->FindLodClassIndex("tree"), 0);
    EXPECT_EQ(manager->FindLodClassIndex("Tree"), 1);
    EXPECT_EQ(manager->FindLodClassIndex("TREE"), 255);
    EXPECT_EQ(manager->FindLodClassIndex(""), 255);
}

TEST_F(LevelObjects, LoadingChoosesTheFactoryAndItsOptionAndMakesTheNode) {
    AddMetaType("obj");
    CGameFactory* factory = CGameFactory::GetInstance();
    // A model listed here is loaded with the default factory, as the plain.bdae row expects.
    factory->ordinaryModels = {"plain.bdae"};
    struct Case {
        const char* model;
        const char* scene;
        const char* load;
        bool option;
    };
    // The option depends on how the file name begins after the last slash: models/heli_a.bdae
    // turns it on, while mycar_x.bdae and data/x_planesss.bdae carry the word further in and do
    // not. A name that stops short, such as planes_1.bdae, does not count either. A scene name
    // switches to loading by scene.
    const Case cases[] = {
        {"car_taxi.bdae", "", "LoadSceneNode car_taxi.bdae factory", true},
        {"models/heli_a.bdae", "", "LoadSceneNode models/heli_a.bdae factory", true},
        {"mycar_x.bdae", "", "LoadSceneNode mycar_x.bdae factory", false},
        {"data/x_planesss.bdae", "", "LoadSceneNode data/x_planesss.bdae factory", false},
        {"planesss_1.bdae", "", "LoadSceneNode planesss_1.bdae factory", true},
        {"planes_1.bdae", "", "LoadSceneNode planes_1.bdae factory", false},
        {"a/b/char_main_1.bdae", "", "LoadSceneNode a/b/char_main_1.bdae factory", true},
        {"tank", "", "LoadSceneNode tank factory", true},
        {"plain.bdae", "", "LoadSceneNode plain.bdae default", false},
        {"city.bdae", "bus_stop", "LoadSceneByName city.bdae bus_stop factory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Preset to the opposite of what is expected, so a Load that leaves the option alone fails
        // the check.
        factory->SetLoadOption(!c.option);
        auto* object = new LevelObject(true);
        LevelObjectData r = Common("obj_1", 0, 0x3, c.model);
        r.sceneName = c.scene;
        r.position[0] = -5;
        r.position[2] = 7;
        object->Load(r);
        manager->AddToList(object, 2);
        EXPECT_EQ(Calls("Load"), std::vector<std::string>{c.load});
        // The row loaded with the default factory is left out, so nothing is claimed about the
        // option there.
        if (std::string(c.model) != "plain.bdae") {
            EXPECT_EQ(factory->GetLoadOption(), c.option);
        }
        ASSERT_TRUE(object->sceneNode);
        EXPECT_EQ(object->GetPosition(), vector3d(-5, 0, 7));
        EXPECT_TRUE(object->IsSceneNodeVisible()) << "flags 1 and 2 show the node";
    }

    // No model, or no metatype: no node.
    for (const char* name : {"obj_2", "nothing"}) {
        // Each name lacks one condition: obj_2 finds the metatype obj but has no model, and
        // nothing has a model but finds no metatype.
        auto* object = new LevelObject(true);
        object->Load(Common(name, 0, 0x3, std::string(name) == "obj_2" ? "" : "car_a.bdae"));
        manager->AddToList(object, 2);
        EXPECT_FALSE(object->sceneNode) << name;
    }
    // The node must be missing because no load was attempted, not because a load failed.
    EXPECT_TRUE(Calls("Load").empty());
}
