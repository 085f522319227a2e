// The scene database's lookups on writer-made files: entries by table bits, animations by
// channel, on-demand blocks, nodes, default values, external materials, and the messages of
// missing records.
#include "ColladaTestKit.h"

#include <filesystem>

using namespace coltest;

namespace {

// A fixture object is made for each test, so the log starts empty every time. The default value
// test relies on this when it expects no lines at all.
struct ColladaDatabase : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
};

// All bytes are zero: the lookups tested here go by names and channels and do not evaluate keys.
std::array<uint8_t, 32> sampler() {
    return {};
}

// Builds an animation with a single channel. The sub-target can be given as a number, which
// findAnimation compares, or as text, which findAnimationByName compares.
SAnimationDesc animation(const std::string& name, const std::string& target, int32_t type, uint32_t sub = 0,
                         const std::string& subName = "") {
    SAnimationDesc a;
    a.Name = name;
    a.Samplers.push_back(sampler());
    SChannelDesc c;
    c.TargetName = target;
    c.Type = type;
    c.SubTarget = sub;
    c.SubTargetName = subName;
    a.Channels.push_back(c);
    return a;
}

} // namespace

TEST_F(ColladaDatabase, FindEntryTriesTheTablesInBitOrderAndReportsTheOneThatMatched) {
    // The name "shared" goes into five tables (images, effects, materials, geometries, visual
    // scenes), so the mask alone decides which record is found.
    const std::string path = save("entries.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        b.addAnimation(animation("walk", "n", 1));
        b.addClip(SRangeDesc{"clip", 0, 100});
        b.addImage("shared", "shared.png");
        SEffectDesc e;
        e.Id = "shared";
        // Differs from the Id so that the case searching for "effect name" can show that effects
        // are found by Id and not by Name.
        e.Name = "effect name";
        b.addEffect(e);
        SMaterialDesc m;
        m.Name = "shared";
        b.addMaterial(m);
        b.addGeometry(SGeometryDesc{"shared", 0, {}});
        b.addController(SControllerDesc{0, "ctrl", {}});
        b.addVisualScene("shared", "scene", {});
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    const SColladaRoot& root = *db.getRoot();
    struct Case {
        const char* Name;
        uint32_t Mask;
        const void* Record;
        uint32_t Bit;
    };
    // Bits from 1 to 128 stand for animations, clips, images, effects, materials, geometries,
    // controllers and visual scenes. For "shared", 0xFF reaches images first and the mask becomes
    // 4; without bit 4 the effect wins and it becomes 8. "ctrl" with 0x3F lacks bit 64, so nothing
    // is found.
    const Case cases[] = {
        {"shared", 0xFF, &root.Images[0], 4},
        {"shared", 8 | 16 | 32 | 128, &root.Effects[0], 8},
        {"shared", 16 | 32 | 128, &root.Materials[0], 16},
        {"shared", 32 | 128, &root.Geometries[0], 32},
        {"shared", 128, &root.VisualScenes[0], 128},
        {"walk", 0xFF, &root.Animations[0], 1},
        {"clip", 0xFF, &root.Clips[0], 2},
        {"ctrl", 0xFF, &root.Controllers[0], 64},
        {"effect name", 8, nullptr, 8},
        {"ctrl", 0x3F, nullptr, 0x3F},
        {"none", 0xFF, nullptr, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Mask));
        // The mask is passed in and out, so each case works on a copy and can still compare it
        // with the original afterwards.
        uint32_t mask = c.Mask;
        EXPECT_EQ(db.findEntry(c.Name, mask), c.Record);
        EXPECT_EQ(mask, c.Bit) << "the mask stays when nothing matched";
    }
    EXPECT_EQ(db.getEffect("shared"), &root.Effects[0]);
    EXPECT_EQ(db.getAnimationByName("walk"), &root.Animations[0]);
    // The file has one record of each kind, so index 1 is the first one past the end and must give
    // null.
    EXPECT_EQ(db.getAnimation(1), nullptr);
    EXPECT_EQ(db.getAnimationClip(0), &root.Clips[0]);
    EXPECT_EQ(db.getAnimationClip(1), nullptr);
    EXPECT_EQ(db.getScene(0), &root.VisualScenes[0]);
    EXPECT_EQ(db.getScene(1), nullptr);
    EXPECT_EQ(db.getMaterialRecord(1u), nullptr);
}

TEST_F(ColladaDatabase, FindAnimationMatchesChannelGroupsAndSubTargets) {
    const std::string path = save("anims.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        // For the target "n" there is one animation per group of channel types. A request for
        // another type of the same group can then be answered by that animation alone.
        b.addAnimation(animation("z", "n", 4));
        b.addAnimation(animation("rot", "n", 5));
        b.addAnimation(animation("w2", "n", 18, 2));
        b.addAnimation(animation("uv", "n", 117));
        b.addAnimation(animation("other", "m", 2));
        b.addAnimation(animation("diffuse", "mat", 114, 0, "DiffuseColor"));
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    // Turns a missing animation into "-", so that a failed check prints names instead of
    // addresses.
    auto name = [](const SColladaAnimation* a) { return std::string(a ? a->Name : "-"); };
    EXPECT_EQ(name(db.findAnimation("n", 2, 0)), "z") << "position x finds position z";
    // The sub-target 9 matches nothing in the file, yet the position animation is found: within
    // this group the number is ignored. Type 18 below finds its animation with sub-target 2 but
    // not with 1.
    EXPECT_EQ(name(db.findAnimation("n", 1, 9)), "z");
    EXPECT_EQ(name(db.findAnimation("n", 9, 0)), "rot") << "rotation angle finds rotation";
    EXPECT_EQ(name(db.findAnimation("n", 115, 0)), "uv");
    EXPECT_EQ(name(db.findAnimation("n", 18, 2)), "w2");
    EXPECT_EQ(name(db.findAnimation("n", 18, 1)), "-") << "other types match the sub-target";
    // Type 6 is not answered by the rotation animation of type 5, although type 9 is.
    EXPECT_EQ(name(db.findAnimation("n", 6, 0)), "-");
    EXPECT_EQ(name(db.findAnimation("m", 3, 0)), "other");
    EXPECT_EQ(name(db.findAnimationByName("mat", 114, "diffusecolor")), "diffuse") << "sub-targets ignore case";
    EXPECT_EQ(name(db.findAnimationByName("Mat", 114, "DiffuseColor")), "-") << "targets do not";
    // The target and the sub-target fit here, but type 29 does not match a channel of type 114.
    EXPECT_EQ(name(db.findAnimationByName("mat", 29, "DiffuseColor")), "-");
}

TEST_F(ColladaDatabase, FindOnDemandBlockAnswersTheCoveringBlockOrTheLast) {
    const std::string path = save("blocks.bdae", writeFile([](CSceneFileWriter& w, CColladaFileBuilder& b) {
        // Three adjoining blocks, 0 to 100, 100 to 200 and 200 to 300, each with a stream of its
        // own. The shared borders show which block a border key belongs to.
        for (int i = 0; i < 3; ++i) {
            const RegionId stream = w.addStream();
            w.addRecord(stream, 4);
            b.addOnDemand(stream, 100 * i, 100 * (i + 1));
        }
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    const SResArray<SResOnDemand*>& blocks = db.getRoot()->OnDemand;
    ASSERT_EQ(blocks.Count, 3u);
    // Blocks are compared by address. Key 99 lies in the first range; key 100 is past its end and
    // starts the second.
    EXPECT_EQ(db.findOnDemandBlock(0), blocks[0]);
    EXPECT_EQ(db.findOnDemandBlock(99), blocks[0]);
    EXPECT_EQ(db.findOnDemandBlock(100), blocks[1]) << "the last key is outside";
    EXPECT_EQ(db.findOnDemandBlock(299), blocks[2]);
    EXPECT_EQ(db.findOnDemandBlock(300), blocks[2]) << "beyond every range: the last";
    // A key before the first range also falls back to the last block, not to the nearest one.
    EXPECT_EQ(db.findOnDemandBlock(-5), blocks[2]);
    // Without blocks there is no last one to fall back on, so the answer is null.
    CColladaDatabase none(save("none.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder&) {})).c_str());
    EXPECT_EQ(none.findOnDemandBlock(0), nullptr);
}

TEST_F(ColladaDatabase, FindNodeSearchesTheFirstVisualSceneDepthFirst) {
    const std::string path = save("nodes.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SNodeDesc deep;
        deep.Id = "deep";
        deep.Name = "first";
        SNodeDesc middle;
        middle.Id = "middle";
        // The child is copied into the list, so "deep" has to be filled in before this point.
        middle.Children = {deep};
        SNodeDesc later;
        // A second node with the same Id, one level higher but later in the file. A search by
        // levels would find this one first; depth first finds the child of "middle".
        later.Id = "deep";
        later.Name = "second";
        b.addVisualScene("one", "one", {middle, later});
        SNodeDesc elsewhere;
        elsewhere.Id = "elsewhere";
        b.addVisualScene("two", "two", {elsewhere});
    }));
    CColladaDatabase db(path.c_str());
    const SColladaNode* deep = db.findNode("deep");
    ASSERT_TRUE(deep);
    EXPECT_STREQ(deep->Name, "first") << "a child comes before the next top-level node";
    EXPECT_TRUE(db.findNode("middle"));
    EXPECT_EQ(db.findNode("elsewhere"), nullptr) << "the second visual scene is not searched";
    // A null id is accepted and finds nothing.
    EXPECT_EQ(db.findNode(nullptr), nullptr);
}

TEST_F(ColladaDatabase, DefaultValuesAreTheAddressesOfTheRecordsFields) {
    const std::string path = save("values.bdae", writeFile([](CSceneFileWriter& w, CColladaFileBuilder& b) {
        SNodeDesc n;
        n.Id = "n";
        n.Position = {1, 2, 3};
        n.Rotation = {0.5f, 0.5f, 0.5f, 0.5f};
        n.Scale = {4, 5, 6};
        b.addVisualScene("scene", "scene", {n});
        const SPlace camera = namedTable(w, b, ECRF_CAMERAS, 52, {"cam"});
        w.setF32(camera + 8, 0.8f);
        w.setF32(camera + 16, 0.5f);
        w.setF32(camera + 20, 900);
        const SPlace light = namedTable(w, b, ECRF_LIGHTS, 48, {"lamp"});
        w.setU32(light + 12, 0x80402010u);
        w.setF32(light + 16, 7);
        // The morph's data holds the number of weights at offset 16 and a pointer to them at 28.
        // The weights are 4-byte floats, so sub-target 1 is expected at byte 4 and sub-target 2 is
        // past the end.
        const SPlace data = w.addRecord(kResident, 32);
        const float weights[] = {0.25f, 0.75f};
        w.setU32(data + 16, 2);
        w.setPointer(data + 28, w.addBytes(kResident, weights, sizeof weights));
        b.addController(SControllerDesc{1, "morph", data});
        SMaterialDesc m;
        m.Name = "mat";
        // Each value is filled with the last character of its key, so the two parameters hold
        // different bytes as well as different addresses.
        for (const char* key : {"key0", "key1"}) {
            SParameterDesc p;
            p.Name = std::string("p") + key;
            p.Key = key;
            p.ValueType = 9;
            p.Value.assign(16, uint8_t(key[3]));
            m.Parameters.push_back(p);
        }
        b.addMaterial(m);
        b.addAnimation(animation("colour", "mat", 114, 0, "key1"));
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    const SColladaRoot& root = *db.getRoot();
    const SColladaNode& n = root.VisualScenes[0].Nodes[0];
    const SResView camera = root.Cameras.record(0), light = root.Lights.record(0);
    // Follows the pointer at offset 28 in the loaded file, giving the address that the morph cases
    // are measured from.
    const SResView weights = db.target(root.Controllers[0].Data.at(28));
    const SColladaMaterial& mat = root.Materials[0];
    struct Case {
        const char* Target;
        int32_t Type;
        uint32_t Sub;
        const void* Expected;
    };
    // The position types 1 and 4 and the rotation types 5 and 9 give the start of the whole
    // vector, while the scale types 11 to 13 give the single component. So type 4 expects
    // Position[0], but type 13 expects Scale[2]. A type that does not suit the kind of record,
    // such as 14 on a node, finds nothing.
    const Case cases[] = {
        {"n", 1, 0, &n.Position[0]},   {"n", 4, 0, &n.Position[0]},   {"n", 5, 0, &n.Rotation[0]},
        {"n", 9, 0, &n.Rotation[0]},   {"n", 10, 0, &n.Scale[0]},     {"n", 11, 0, &n.Scale[0]},
        {"n", 12, 0, &n.Scale[1]},     {"n", 13, 0, &n.Scale[2]},     {"n", 24, 0, &n.Visible},
        {"cam", 14, 0, camera.at(8)},  {"cam", 15, 0, camera.at(8)},  {"cam", 16, 0, camera.at(16)},
        {"cam", 17, 0, camera.at(20)}, {"morph", 18, 1, weights.at(4)}, {"morph", 18, 0, weights.at(0)},
        {"morph", 18, 2, nullptr},     {"lamp", 19, 0, light.at(12)}, {"lamp", 20, 0, light.at(16)},
        {"n", 14, 0, nullptr},         {"cam", 1, 0, nullptr},        {"n", 21, 0, nullptr},
        {"n", 30, 0, nullptr},         {"ghost", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Target) + " " + std::to_string(c.Type));
        // Starts as a non-null address, so the failing cases also prove that the output is set to
        // null.
        const void* out = &c;
        EXPECT_EQ(db.getDefaultValue(c.Target, c.Type, out, c.Sub), c.Expected ? 1 : 0);
        EXPECT_EQ(out, c.Expected);
    }
    EXPECT_EQ(n.Position[1], 2.0f);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(weights.at(4)), 0.75f);

    // Material parameters: the sub-target is compared as an address.
    const void* out = nullptr;
    EXPECT_EQ(db.getDefaultValue("mat", 114, out, 0, mat.Parameters[1].Key), 1);
    EXPECT_EQ(out, mat.Parameters[1].Value.Data);
    // The same letters at another address. The lookup has to fail and clear the address left by
    // the call before.
    const std::string sameText = "key1";
    EXPECT_EQ(db.getDefaultValue("mat", 114, out, 0, sameText.c_str()), 0);
    EXPECT_EQ(out, nullptr);
    const SColladaAnimationChannel& channel = root.Animations[0].Channels[0];
    EXPECT_EQ(db.getDefaultValue(channel, out), 1) << "a channel's sub-target is the same text";
    EXPECT_EQ(out, mat.Parameters[1].Value.Data);
    // None of the lookups so far logs anything, not even those that failed. This has to be checked
    // before the next call, whose missing material gives a warning.
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(db.getDefaultValue("no material", 114, out, 0, mat.Parameters[1].Key), 0);
    EXPECT_TRUE(log->contains("database " + path + ": material \"no material\" not found", ELL_WARNING));
}

TEST_F(ColladaDatabase, MissingRecordsAreLoggedAtTheirLevels) {
    const std::string path = save("missing.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        // The 1 marks a geometry that exists but cannot be instantiated. The name is found in the
        // table and still no mesh comes back.
        b.addGeometry(SGeometryDesc{"hidden", 1, {}});
    }));
    save("other.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        b.addGeometry(SGeometryDesc{"hidden", 1, {}});
    }));
    CColladaDatabase db(path.c_str());
    EXPECT_FALSE(db.createMaterialFromEffect(nullptr, "Gone"));
    EXPECT_TRUE(log->contains("Effect \"Gone\" not found in databease \"" + path + "\", using pink wireframe.", ELL_ERROR));
    EXPECT_FALSE(db.createMesh(nullptr, "hidden")) << "not instantiable";
    EXPECT_FALSE(db.createMeshFromFile(nullptr, "nowhere.bdae", "g"));
    EXPECT_TRUE(log->contains("database " + path + ": geometry file not found: nowhere.bdae", ELL_ERROR));
    // Drops the messages of the calls above, so that the next call's lines can be counted and read
    // by index.
    log->clear();
    EXPECT_FALSE(db.createMeshFromFile(nullptr, "other.bdae", "hidden"));
    // One failure is logged as three separate lines: the message, the file as it was passed in,
    // and the geometry's name.
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Geometry not found");
    EXPECT_EQ(lines[1].text, "other.bdae");
    EXPECT_EQ(lines[2].text, "hidden");
    for (const auto& line : lines) EXPECT_EQ(line.level, ELL_ERROR);
}

TEST_F(ColladaDatabase, MaterialsFindTexturesBesideTheSceneFileFromAnyWorkingDirectory) {
    std::filesystem::create_directories(path("models"));
    kztest::writeFile(path("models/beside.png"), "texture bytes");
    const std::string scene = save("models/scene.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SMaterialDesc m;
        m.Name = "m";
        b.addMaterial(m);
    }));
    // If the tests ran inside the models folder, the bare file name would be found without any
    // help from the database and the test would prove nothing.
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(path("models")));
    // Opens the texture by its bare name from within createMaterial, the moment at which the scene
    // file's folder has to be searchable, and then lets the recording factory do the normal work.
    struct Factory : RecordingFactory {
        IFileSystem* Fs = nullptr;
        bool Found = false;
        RefPtr<CMaterial> createMaterial(CColladaDatabase& db, IVideoDriver* d, const SColladaMaterial* m,
                                         CRootSceneNode* r) override {
            RefPtr<IReadFile> file = Fs->createAndOpenFile("beside.png");
            // The text written to beside.png is 13 bytes long, so the size confirms that this very
            // file was opened.
            Found = file && file->getSize() == 13;
            return RecordingFactory::createMaterial(db, d, m, r);
        }
    } factory;
    factory.Fs = FileSystem.get();
    // Checked before the build as well as after it, so that finding the file in between can be put
    // down to the build.
    EXPECT_FALSE(FileSystem->existFile("beside.png"));
    CColladaDatabase db(scene.c_str(), &factory);
    EXPECT_TRUE(db.createMaterial(nullptr, 0u, nullptr));
    EXPECT_TRUE(factory.Found);
    EXPECT_FALSE(FileSystem->existFile("beside.png")) << "the folder is searched only while the material is built";
    EXPECT_FALSE(db.createMaterial(nullptr, 1u, nullptr)) << "an index past the materials";
}

TEST_F(ColladaDatabase, AnExternalMaterialsFileStaysLoadedWithItsKeeper) {
    save("lib.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SMaterialDesc m;
        m.Name = "Brick";
        b.addMaterial(m);
    }));
    const std::string path = save("user.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder&) {}));
    CColladaDatabase db(path.c_str());
    RefPtr<CRootSceneNode> root(new CRootSceneNode(db));
    const SColladaMaterial* brick = db.getExternalMaterial("lib.bdae", "Brick", root.get());
    ASSERT_TRUE(brick);
    // The two files are user.bdae, held by db, and lib.bdae, held by the root passed as keeper.
    EXPECT_EQ(Cache->getFileCount(), 2u) << "the root keeps the other file";
    EXPECT_STREQ(brick->Name, "Brick");
    EXPECT_EQ(db.getExternalMaterial("lib.bdae", "Stone", root.get()), nullptr);
    // The material record belongs to lib.bdae, so brick must not be read once the root has let go
    // of that file.
    root = nullptr;
    EXPECT_EQ(Cache->getFileCount(), 1u) << "and lets it go with itself";
    // Without a keeper the handle keeps it.
    {
        // A second database on user.bdae does not raise the count, as the cache holds the file
        // once. The count of 2 is again user.bdae and lib.bdae.
        CColladaDatabase handle(path.c_str());
        EXPECT_TRUE(handle.getExternalMaterial("lib.bdae", "Brick"));
        EXPECT_EQ(Cache->getFileCount(), 2u);
    }
    // The inner database took lib.bdae with it; user.bdae stays because db still has it open.
    EXPECT_EQ(Cache->getFileCount(), 1u);
}
