// Building scenes: every instance type of a writer-made scene through a recording factory, the
// order of the factory's calls, rendering layers, culling modes, level-of-detail levels and the
// root's registries; constructScene's flags.
#include "ColladaTestKit.h"

#include "quarra/collada/CColladaLODMeshSceneNode.h"
#include "quarra/scene/CLODSceneNode.h"

using namespace coltest;

namespace {

// The logger is a member of the derived part, so it starts after CacheFixture is set up and ends
// before that is torn down. Messages logged while a scene is built can therefore be checked at any
// later point of a test.
struct ColladaConstruct : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
};

// Makes an animation with one sampler and one channel of type 1 aimed at the given node id. The
// tests count calls and animators, so the sampler stays empty and no key is ever evaluated.
SAnimationDesc nodeAnimation(const std::string& target) {
    SAnimationDesc a;
    a.Name = "move";
    a.Samplers.push_back({});
    SChannelDesc c;
    c.TargetName = target;
    c.Type = 1;
    a.Channels.push_back(c);
    return a;
}

// The scene of every instance type (see the test below for what it should become).
SSceneFile everyInstanceType(const std::string& libPath) {
    return writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        // The number after the table is the size of one record in bytes. Field offsets below count
        // from a record's start, so with 16-byte forces the second one begins at forces + 16.
        namedTable(w, b, ECRF_CAMERAS, 52, {"cam"});
        namedTable(w, b, ECRF_LIGHTS, 48, {"lamp"});
        // Indices 0 and 2 carry the same name on purpose: the mesh "geo" binds index 2 and must
        // get the "red" already made for index 0, without a second "material red" call.
        for (const char* name : {"red", "blue", "red"}) {
            SMaterialDesc m;
            m.Name = name;
            b.addMaterial(m);
        }
        for (const char* name : {"geo", "lodgeo0", "lodgeo1"}) b.addGeometry(SGeometryDesc{name, 0, {}});
        // The leading number is the controller's type: 0 becomes the skin, 3 the level-of-detail
        // selector and 1 the morph in the expected calls.
        b.addController(SControllerDesc{0, "skin", {}});
        b.addController(SControllerDesc{3, "lodsel", {}});
        b.addController(SControllerDesc{1, "morph", {}});
        namedTable(w, b, ECRF_PARTICLE_SYSTEMS, 144, {"ps"});
        namedTable(w, b, ECRF_EXTENDED_PARTICLE_SYSTEMS, 312, {"xps"});
        const SPlace forces = namedTable(w, b, ECRF_PARTICLE_FORCES, 16, {"push", "force"});
        // The byte at offset 8 picks the kind of force. The instance below names "#force", the
        // second record with value 2, which the factory reports as "force2".
        w.setU8(forces + 8, 1);
        w.setU8(forces + 16 + 8, 2);
        namedTable(w, b, ECRF_BILLBOARDS, 36, {"bb"});

        SNodeDesc top;
        top.Id = "top";
        top.Name = "Top";
        top.Position = {1, 2, 3};
        // A unit quaternion (0.36 + 0.64 = 1), so the test can compare the node's rotation
        // exactly.
        top.Rotation = {0, 0, 0.6f, 0.8f};
        top.Scale = {2, 2, 2};
        // Appends to the top node in call order. The test finds the built children by position, so
        // inserting an instance here shifts the indices it uses, such as built[9] for the force.
        auto add = [&top](uint32_t type, SPlace record) { top.Instances.push_back(SInstanceDesc{type, record}); };
        add(1, instanceRecord(w, b, 8, "", "#cam"));
        // The last argument is the rendering layer. The layers run from 20 to 27 with no repeats,
        // so a value read from the wrong record shows up in the test. The second binding takes its
        // material from another file instead of this file's table.
        add(2, meshInstance(w, b, "#skin", {{"", "", 0}, {libPath, "#Ext", 0}}, 20));
        add(3, meshInstance(w, b, "#geo", {{"", "", 2}}, 21));
        const SPlace light = instanceRecord(w, b, 12, "", "#lamp");
        // The layer's offset depends on the kind of record: 8 for a light, 20 for particle systems
        // and billboards, 16 for a modular mesh.
        w.setI32(light + 8, 22);
        add(4, light);
        const SPlace particles = instanceRecord(w, b, 40, "", "#ps", {{"", "", 1}});
        w.setI32(particles + 20, 23);
        add(8, particles);
        const SPlace extended = instanceRecord(w, b, 40, "", "#xps");
        w.setI32(extended + 20, 24);
        add(9, extended);
        // Two node instances: one names a node of this file, the other a node of sub.bdae. Both
        // become a nested root, but just the second brings animators along.
        add(10, instanceRecord(w, b, 8, "", "#other"));
        add(10, instanceRecord(w, b, 8, "sub.bdae", "#subnode"));
        const SPlace billboard = instanceRecord(w, b, 24, "", "#bb", {{"", "", 1}});
        w.setI32(billboard + 20, 25);
        add(11, billboard);
        add(12, instanceRecord(w, b, 8, "", "#force"));
        const SPlace modular = instanceRecord(w, b, 20, "", "");
        w.setI32(modular + 16, 26);
        add(13, modular);
        // A level-of-detail mesh with one entry more than the selector's two levels.
        const SPlace lodMesh = w.addRecord(kResident, 12);
        setText(w, b, lodMesh, "#lodsel");
        // Three entries of 8 bytes, each with its mesh instance pointer in the second word. Entry
        // 2 has no level in the selector, so "lodgeo1" must not be built at all and is missing
        // from the expected calls.
        w.setU32(lodMesh + 4, 3);
        const SPlace entries = w.addRecord(kResident, 24);
        w.setPointer(lodMesh + 8, entries);
        w.setU32(entries, 3);
        w.setPointer(entries + 4, meshInstance(w, b, "#lodgeo0", {}, 0));
        w.setU32(entries + 8, 2);
        w.setPointer(entries + 12, meshInstance(w, b, "#morph", {}, 0));
        w.setU32(entries + 16, 3);
        w.setPointer(entries + 20, meshInstance(w, b, "#lodgeo1", {}, 0));
        add(14, lodMesh);
        // A level-of-detail node: a level with a further node and one nested level.
        const SPlace level = w.addRecord(kResident, 100), nested = w.addRecord(kResident, 100);
        setText(w, b, level, "#lodsel");
        SNodeDesc lod0, lod0b, lod1;
        lod0.Id = "lod0";
        lod0b.Id = "lod0b";
        lod1.Id = "lod1";
        b.writeNode(level + 4, lod0);
        b.writeNodes(level + 84, {lod0b});
        b.writeNode(nested + 4, lod1);
        w.setU32(level + 92, 1);
        const SPlace nestedEntries = w.addRecord(kResident, 8);
        w.setPointer(level + 96, nestedEntries);
        w.setPointer(nestedEntries + 4, nested);
        add(15, level);
        add(2, meshInstance(w, b, "#morph", {}, 27));
        // Neither the type number nor the target matches anything in this scene. The expected
        // calls and the child table have no entry for it, and the instances around it must be
        // unaffected.
        add(99, instanceRecord(w, b, 8, "", "#nothing"));

        SNodeDesc face;
        face.Id = "face";
        face.Visible = 0;
        const SPlace facing = w.addRecord(kResident, 32);
        w.setU32(facing, 2);
        // The facing record makes the factory build "facing face" instead of a plain node. As a
        // child node it comes after all of the top node's instances.
        face.Facing = facing;
        top.Children.push_back(face);

        // This node is built twice: once through the "#other" instance under its own nested root,
        // and once as the second top-level node of the scene. That is why "node other" stands
        // twice in the expected calls.
        SNodeDesc other;
        other.Id = "other";
        other.Instances.push_back(SInstanceDesc{8, instanceRecord(w, b, 40, "", "#ps", {{"", "", 1}})});
        b.addVisualScene("main", "Main scene", {top, other});
        b.addVisualScene("unused", "unused", {});
        // The type 6 instance selects the visual scene to build, which gives the root its name
        // "Main scene". The type 5 entry leaves no trace in the calls.
        b.addSceneInstance(6, "#main");
        b.addSceneInstance(5, "#unused");
    });
}

} // namespace

TEST_F(ColladaConstruct, EveryInstanceTypeBuildsThroughTheFactoryInOrder) {
    save("lib.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SMaterialDesc m;
        m.Name = "Ext";
        b.addMaterial(m);
    }));
    save("sub.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SNodeDesc sub;
        sub.Id = "subnode";
        b.addVisualScene("s", "s", {sub});
        // The animation is what makes the instanced tree of sub.bdae get an animator set; the
        // scene's own file has none.
        b.addAnimation(nodeAnimation("subnode"));
    }));
    const std::string path = save("scene.bdae", everyInstanceType("lib.bdae"));
    RecordingFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    RefPtr<CRootSceneNode> root = db.constructScene(nullptr, 0);
    ASSERT_TRUE(root);

    // A node comes first, then its instances in file order, then its child nodes. For a mesh the
    // order is mesh, materials, one "map" per binding, scene node. Materials are made at first
    // use, so "blue" waits for the particle system. The nested root of "other" makes its own
    // "blue", while the second top-level node reuses the one made earlier.
    const std::vector<std::string> expected = {
        "root scene.bdae",
        "node top",
        "camera cam",
        "skin skin",
        "material red",
        "material Ext",
        "map 0 red",
        "map 1 Ext",
        "skinned node skin",
        "mesh geo",
        "map 0 red", // the second "red" record shares the first one's material
        "mesh node geo",
        "light lamp",
        "particles ps",
        "material blue",
        "extended xps",
        "root scene.bdae", // the tree of the node "other"
        "node other",
        "particles ps",
        "material blue",
        "root sub.bdae",
        "node subnode",
        "animator set sub.bdae",
        "billboard bb",
        "force2 force",
        "modular mesh",
        "modular node",
        "selector lodsel",
        "mesh lodgeo0",
        "morph morph",
        "node lod0",
        "node lod0b",
        "node lod1",
        "morph morph",
        "mesh node morph",
        "facing face",
        "node other",
        "particles ps",
    };
    // The whole list is compared, so an extra, missing or reordered call fails the test.
    EXPECT_EQ(factory.Log.Calls, expected);

    // The top node: its transformation and children, with their layers and culling modes.
    EXPECT_STREQ(root->getName(), "Main scene");
    const std::vector<ISceneNode*> topLevel = children(root.get());
    ASSERT_EQ(topLevel.size(), 2u);
    ISceneNode* top = topLevel[0];
    EXPECT_STREQ(top->getUID(), "top");
    EXPECT_STREQ(top->getName(), "Top");
    EXPECT_EQ(top->getPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(top->getRotation(), quaternion(0, 0, 0.6f, 0.8f));
    EXPECT_EQ(top->getScale(), vector3d(2, 2, 2));
    EXPECT_TRUE(top->isVisible());
    struct Child {
        uint32_t Type;
        int32_t Layer;
        uint32_t Culling;
    };
    // Read from a fresh node instead of written as a number, so the table can state that a child
    // kept the mode it was created with.
    const uint32_t defaultCulling = TestNode(0, nullptr).getAutomaticCulling();
    const Child expectedChildren[] = {
        {makeSceneNodeType('d', 'a', 'e', 'C'), 0, defaultCulling},  // camera
        {makeSceneNodeType('d', 'a', 'e', 's'), 20, 2},              // skinned mesh node
        {makeSceneNodeType('d', 'a', 'e', 'm'), 21, defaultCulling}, // mesh node: culling as created
        {makeSceneNodeType('l', 'g', 'h', 't'), 22, defaultCulling}, // light
        {IColladaParticleSystemSceneNode::kType, 23, 2}, // particle nodes start with culling 2
        {IColladaParticleSystemSceneNode::kType, 24, 2},
        {CRootSceneNode::kType, 0, 0}, // the tree of "other"
        {CRootSceneNode::kType, 0, 0}, // the tree of sub.bdae's "subnode"
        {makeSceneNodeType('b', 'i', 'l', 'l'), 25, defaultCulling},
        {IParticleForceSceneNode::kType, 0, defaultCulling},
        {makeSceneNodeType('d', 'a', 'e', 'M'), 26, 2},
        {CColladaLODMeshSceneNode::kType, 0, 2}, // a mesh node: its own culling mode 2
        {CLODSceneNode::kType, 0, defaultCulling},
        {makeSceneNodeType('d', 'a', 'e', 'm'), 27, 2}, // a morphing mesh through the plain mesh node
        {makeSceneNodeType('d', 'a', 'e', 'b'), 0, defaultCulling}, // the facing child node
    };
    const std::vector<ISceneNode*> built = children(top);
    // Must stop the test on a mismatch, because the loop and the casts below index both lists by
    // position.
    ASSERT_EQ(built.size(), std::size(expectedChildren));
    for (size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built[i]->getType(), expectedChildren[i].Type);
        EXPECT_EQ(built[i]->getRenderingLayer(), expectedChildren[i].Layer);
        EXPECT_EQ(built[i]->getAutomaticCulling(), expectedChildren[i].Culling);
    }
    EXPECT_FALSE(built.back()->isVisible()) << "the record's visibility";
    EXPECT_EQ(static_cast<TestForce*>(built[9])->Owner, top) << "the force knows the node it was added under";
    EXPECT_EQ(children(built[7]).size(), 1u);
    EXPECT_EQ(built[7]->getAnimators().size(), 1u) << "instanced node animations";
    EXPECT_EQ(built[6]->getAnimators().size(), 0u) << "a local node instance has none";

    // Level-of-detail mesh: one mesh per level entry, the entry past the selector's levels left out.
    auto* lodMesh = static_cast<CColladaLODMeshSceneNode*>(built[11]);
    // The meshes sit at their entry's index: entry 0 gives level 0 the geometry, entry 1 gives
    // level 1 the morph.
    ASSERT_EQ(lodMesh->getLevelCount(), 2u);
    ASSERT_EQ(lodMesh->getLevelMeshes(0).size(), 1u);
    EXPECT_EQ(static_cast<TestMesh*>(lodMesh->getLevelMeshes(0)[0].get())->Name, "lodgeo0");
    ASSERT_EQ(lodMesh->getLevelMeshes(1).size(), 1u);
    EXPECT_EQ(lodMesh->getLevelMeshes(1)[0]->getMeshType(), 1u);
    EXPECT_TRUE(log->contains("level-of-detail entry 2 lies past the selector's 2 levels", ELL_ERROR));
    // Level-of-detail node: the level tree, adopted as children; the selector is the mesh's.
    auto* lodNode = static_cast<CLODSceneNode*>(built[12]);
    EXPECT_EQ(lodNode->getSelector(), lodMesh->getSelector());
    // Taken by reference because the nested level's Parent is compared with this very address; a
    // copy would fail that check.
    const SLODLevel& level = lodNode->getRootLevel();
    ASSERT_TRUE(level.Node);
    EXPECT_STREQ(level.Node->getUID(), "lod0");
    ASSERT_EQ(level.Nodes.size(), 1u);
    ASSERT_EQ(level.Children.size(), 1u);
    EXPECT_EQ(level.Children[0]->Parent, &level);
    EXPECT_STREQ(level.Children[0]->Node->getUID(), "lod1");
    // lod0, lod0b and lod1 are all direct children of the scene node, although lod1 belongs to a
    // nested level.
    EXPECT_EQ(children(lodNode).size(), 3u);

    // The root's registries.
    EXPECT_TRUE(root->isFinished());
    // "red", "Ext" and "blue". The repeated "red" record adds nothing, and the "blue" of the
    // nested "other" tree belongs to that tree's own root.
    EXPECT_EQ(root->getMaterialCount(), 3u);
    EXPECT_TRUE(root->findCamera("CAM")) << "cameras by UID ignoring case";
    EXPECT_TRUE(root->findLight("lamp"));
    EXPECT_FALSE(root->findLight("LAMP")) << "lights by exact UID";
    EXPECT_TRUE(root->findMorphingMesh("morph"));
    EXPECT_EQ(factory.Meshes["skin"]->SkeletonRoot, root.get()) << "skinned meshes get the root when it finishes";
    EXPECT_EQ(factory.Meshes["skin"]->BoundOption, factory.SkinOption);
    EXPECT_EQ(factory.Meshes["morph"]->BoundOption, factory.MorphOption);
    ASSERT_TRUE(factory.Meshes["skin"]->Materials[1]);
    EXPECT_STREQ(factory.Meshes["skin"]->Materials[1]->getName(), "Ext");
    const auto& systems = root->getParticleSystems();
    ASSERT_EQ(systems.size(), 4u) << "its own, the first of the node tree's, and the second top node's";
    EXPECT_STREQ(systems[1]->getUID(), "xps");
    // A nested tree's particle system is also listed by the outer root, yet its parent stays the
    // node inside the nested tree.
    EXPECT_EQ(systems[2]->getParent(), children(built[6])[0]);
    for (const auto& system : systems) EXPECT_NE(static_cast<TestParticleNode*>(system.get())->LinkedWith, nullptr);
    EXPECT_EQ(static_cast<TestParticleNode*>(systems[0].get())->LinkedWith, root.get());
    EXPECT_EQ(systems[0]->getMaterialCount(), 1u);
    EXPECT_EQ(static_cast<TestBillboard*>(built[8])->Materials.size(), 1u);
    EXPECT_EQ(Cache->getFileCount(), 3u)
        << "scene.bdae, lib.bdae (which the root keeps) and sub.bdae (held by the root of its node tree)";

    // A skinned mesh added once the root is finished gets it at once.
    RefPtr<TestMesh> late(new TestMesh(2, "late"));
    root->addSkinnedMesh(late.get());
    EXPECT_EQ(late->SkeletonRoot, root.get());

    // Releasing the root also releases lib.bdae and, through the nested root, sub.bdae. The count
    // falls from 3 to 1, since db still holds scene.bdae.
    root = nullptr;
    EXPECT_EQ(Cache->getFileCount(), 1u);
}

// Bit 2 of the flags creates the textures before the root, and bit 1 attaches an animator set
// after the nodes are built. Each file is the same but for the animation, which shows what depends
// on the flags and what on the content.
TEST_F(ColladaConstruct, ConstructSceneFlagsLoadTexturesFirstAndAttachAnAnimatorSet) {
    auto scene = [](bool animated) {
        return writeFile([animated](CSceneFileWriter&, CColladaFileBuilder& b) {
            b.addImage("img0", "a.png");
            b.addImage("img1", "b.png");
            SNodeDesc n;
            n.Id = "n";
            b.addVisualScene("v", "v", {n});
            b.addSceneInstance(6, "#v");
            if (animated) b.addAnimation(nodeAnimation("n"));
        });
    };
    const std::string animated = save("animated.bdae", scene(true)), still = save("still.bdae", scene(false));
    struct Case {
        const std::string* Path;
        uint32_t Flags;
        std::vector<std::string> Calls;
        size_t Animators;
    };
    // With flags 3 the still file gets its textures but no animator set, as it has no animations
    // to play. With flags 0 the images are left alone and the animated file gets no animator
    // either.
    const Case cases[] = {
        {&animated, 0, {"root animated.bdae", "node n"}, 0},
        {&animated, 2, {"texture img0", "texture img1", "root animated.bdae", "node n"}, 0},
        {&animated, 1, {"root animated.bdae", "node n", "animator set animated.bdae"}, 1},
        {&still, 3, {"texture img0", "texture img1", "root still.bdae", "node n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.Path + " " + std::to_string(c.Flags));
        // A new factory per case, so that each call log starts empty.
        RecordingFactory factory;
        CColladaDatabase db(c.Path->c_str(), &factory);
        RefPtr<CRootSceneNode> root = db.constructScene(nullptr, c.Flags);
        ASSERT_TRUE(root);
        EXPECT_EQ(factory.Log.Calls, c.Calls);
        EXPECT_EQ(root->getAnimators().size(), c.Animators);
        EXPECT_EQ(children(root.get()).size(), 1u);
    }
    // The default factory makes the root and its collada nodes.
    CColladaDatabase plain(animated.c_str());
    RefPtr<CRootSceneNode> root = plain.constructScene(nullptr, 3);
    ASSERT_TRUE(root);
    ASSERT_EQ(children(root.get()).size(), 1u);
    EXPECT_EQ(children(root.get())[0]->getType(), makeSceneNodeType('d', 'a', 'e', 'n'));
    EXPECT_STREQ(children(root.get())[0]->getUID(), "n");
    EXPECT_STREQ(root->getUID(), animated.c_str());
}
