// The game's file system, texture policy and scene-file factories: names inside the rest
// archive, lower-case retries and over-long names on real files and a zip made by zip; the
// profile's mip-level skips; which textures stream; which files load through the actor
// factory; and the morph weights of a morphing mesh built from a written scene file.
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CGameFactory.h"

#include "Core/PerformanceProfile.h"
#include "MorphKit.h"
#include "../../LogCapture.h"
#include "TestSupport.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResFile.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra;

namespace {

std::string contentOf(const RefPtr<IReadFile>& file) {
    if (!file) return "<none>";
    std::string text(size_t(file->getSize()), '\0');
    file->read(text.data(), uint32_t(text.size()));
    return text;
}

// Each source holds its own text: Cars/car.bdae exists only in the folder and models/car.bdae only
// in the zip, so the content read back tells which archive answered.
TEST(GameFileSystem, NamesArchivesRetriesAndLongNames) {
    kztest::TempDir dir;
    const std::string folder = dir.file("data");
    const std::string zipped = dir.file("zipsrc");
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(folder + "/Cars") + " " +
                          kztest::shellQuote(zipped + "/models")),
              0);
    ASSERT_TRUE(kztest::writeFile(folder + "/Cars/car.bdae", "folder car"));
    ASSERT_TRUE(kztest::writeFile(zipped + "/models/car.bdae", "zipped car"));
    // zip runs inside the source folder so that its entry is stored as models/car.bdae, without
    // the temporary path in front. The archive is written into the data folder, which also makes
    // it an ordinary file there, as the rest.pak reads further down need.
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(zipped) + " && zip -q -r " +
                          kztest::shellQuote(folder + "/rest.pak") + " models"),
              0);

    RefPtr<CGameFileSystem> fs(new CGameFileSystem(nullptr));
    // The folder goes in before the rest archive: addRestArchive is given only the file system,
    // and rest.pak lies in this folder.
    ASSERT_TRUE(fs->addFolderFileArchive(folder.c_str(), false, false));
    ASSERT_TRUE(addRestArchive(fs.get()));
    EXPECT_EQ(fs->getZipArchiveCount(), 1);

    // The length is 2 + 250 + 5 = 257, so cuts at 256 and 255 fall on both sides of the limit.
    const std::string longName = "a/" + std::string(250, 'x') + ".bdae";  // 257 characters
    // Car.BDAE differs from the file on disk in case only. The name with "./x/.." passes through a
    // folder x that does not exist, so it opens only if the dots are resolved in the text before
    // the disk is asked. models/car.bdae shows that an archived file is also found without
    // rest.pak in front.
    struct Case {
        std::string name;
        std::string content;
    } cases[] = {
        {"rest.pak/models/car.bdae", "zipped car"},
        {"Cars/Car.BDAE", "folder car"},
        {"Cars/./x/../car.bdae", "folder car"},
        {"Cars/missing.bdae", "<none>"},
        {"models/car.bdae", "zipped car"},
        {longName, "<none>"},
        {longName.substr(0, 256), "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " characters" : c.name);
        // A new capture for each case keeps the refusal of one name from counting for the next.
        gametest::LogCapture log;
        EXPECT_EQ(contentOf(fs->createAndOpenFile(c.name.c_str())), c.content);
        // Cars/missing.bdae also yields no file but must not log a refusal; only the names of 256
        // and 257 characters do.
        EXPECT_EQ(log.contains("is refused"), c.name.size() > 255);
    }
    // The archive under its own name, in either case, is the archive file itself.
    for (const char* name : {"rest.pak", "REST.PAK"}) {
        // A zip file begins with the bytes "PK", so these two characters show that the archive's
        // raw bytes were opened and not one of its entries.
        const std::string bytes = contentOf(fs->createAndOpenFile(name));
        EXPECT_EQ(bytes.substr(0, 2), "PK") << name;
    }
    // 255 characters are taken (and looked for).
    gametest::LogCapture log;
    // No such file exists, so the null result alone could not tell a refused name from a missing
    // one; the log check after it decides.
    EXPECT_FALSE(fs->createAndOpenFile(longName.substr(0, 255).c_str()));
    EXPECT_FALSE(log.contains("is refused"));

    EXPECT_EQ(std::string(fs->getAbsolutePath("file:///var/data/Car.png").c_str()), "Car.png");
    EXPECT_EQ(std::string(fs->getAbsolutePath("file://x/").c_str()), "");
    EXPECT_EQ(std::string(fs->getAbsolutePath("./a/../b.png").c_str()),
              std::string(fs->CKzfFileSystem::getAbsolutePath("b.png").c_str()));
}

// The profile is one object shared by the whole process, and the tests here write to it. SetUp
// copies it and TearDown writes the copy back, so the rules of one test do not reach the next.
class TexturePolicy : public testing::Test {
protected:
    void SetUp() override {
        saved_ = *GetPerformanceProfile();
        driver_ = new CNullDriver(nullptr);
    }
    void TearDown() override { *GetPerformanceProfile() = saved_; }

    // Adds a 64 x 64 texture to the driver's manager. With mip levels the chain is 64, 32, 16, 8,
    // 4, 2, 1, which is seven levels; without them it is one.
    RefPtr<ITexture> Texture(const char* name, bool mips) {
        STextureDesc desc;
        desc.Width = desc.Height = 64;
        desc.HasMipmaps = mips;
        return driver_->getTextureManager()->addTexture(name, desc);
    }

    // The whole profile by value, so that every field a test changes is restored.
    PerformanceProfile saved_;
    RefPtr<IVideoDriver> driver_;
};

TEST_F(TexturePolicy, ProfilePatternsDecideTheLevelsKept) {
    PerformanceProfile* profile = GetPerformanceProfile();
    // The levels kept are 7 less the skip that applies: "atlas" with 2 leaves 5, and the default
    // of 1 leaves 6 for road.png. The order of the rules counts: with {"atlas", 2} before {"city",
    // 3}, city_atlas.png keeps 5 and not 4. If the empty pattern matched as a substring, its skip
    // of 5 would leave 2.
    struct Case {
        std::vector<MipMapSkipRule> rules;
        int32_t defaultSkip;
        const char* name;
        bool mips;
        bool reduced;
        uint32_t kept;  // of 7
    } cases[] = {
        {{{"atlas", 2}}, 0, "city_atlas.png", true, true, 5},
        {{{"", 5}, {"atlas", 2}}, 0, "city_atlas.png", true, true, 5},     // empty patterns never match
        {{{"atlas", 2}, {"city", 3}}, 0, "city_atlas.png", true, true, 5}, // the first match
        {{{"atlas", 2}}, 1, "road.png", true, true, 6},                    // nothing matches: the default
        {{{"atlas", 2}}, 0, "road.png", true, false, 7},
        {{{"atlas", 0}}, 3, "city_atlas.png", true, false, 7},             // a match of 0 keeps all
        {{{"atlas", 2}}, 1, "city_atlas.png", false, false, 1},            // one level: never reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " default " + std::to_string(c.defaultSkip));
        profile->textureMipMapToSkipRules = c.rules;
        profile->textureMipMapToSkipDefault = c.defaultSkip;
        // The policy is made anew after the rules are set, so each case is judged by its own rules
        // whether they are read now or at each question.
        CGameTextureMemoryPolicy policy(driver_->getTextureManager());
        RefPtr<ITexture> texture = Texture(c.name, c.mips);
        ASSERT_TRUE(texture);
        EXPECT_EQ(policy.keepReduced(texture.get()), c.reduced);
        EXPECT_EQ(policy.getProxyLevelCount(texture.get()), c.kept);
        // Reducing a texture and using a proxy for it are separate answers: even the reduced
        // textures get no proxy here.
        EXPECT_FALSE(policy.useProxy(texture.get()));
        // Five cases use the name city_atlas.png, one of them without mip levels. Removing the
        // texture keeps a later case from meeting an earlier one's under the same name.
        driver_->getTextureManager()->removeTexture(texture.get());
    }
}

TEST(StreamingFactory, WhichTexturesStreamAndTheirSamplers) {
    using Route = CStreamingColladaFactory::ETextureRoute;
    // "lightmap" wins over "atlas", as atlas_lightmap.png shows, while Bitmaptexture_lightmap.png
    // is an exception that loads at once. The match minds case, so City_Atlas.png does not stream,
    // and with streaming off even an atlas loads at once.
    struct Case {
        const char* name;
        bool enabled;
        Route route;
    } cases[] = {
        {"city_lightmap_01.png", true, Route::StreamLightmap}, {"Bitmaptexture_lightmap.png", true, Route::LoadAtOnce},
        {"road.png", true, Route::LoadAtOnce},                 {"city_atlas_2.png", true, Route::Stream},
        {"sky_reflection.png", true, Route::Stream},           {"city_atlas_2.png", false, Route::LoadAtOnce},
        {"City_Atlas.png", true, Route::LoadAtOnce},           {"atlas_lightmap.png", true, Route::StreamLightmap},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStreamingColladaFactory::RouteFor(c.name, c.enabled), c.route) << c.name << " " << c.enabled;
}

TEST(GameFactory, ActorFilesAndTextureFiltering) {
    // A prefix must start the name or follow a slash: models/car_taxi.bdae counts and
    // mycar_taxi.bdae does not. mycar_/car_x.bdae stays out although its last part begins with
    // car_, and airplane.bdae is not taken for a plane_ file.
    struct Case {
        const char* file;
        bool actor;
    } files[] = {
        {"car_taxi.bdae", true},        {"models/car_taxi.bdae", true}, {"mycar_taxi.bdae", false},
        {"mycar_/car_x.bdae", false},   {"char_cop.bdae", true},        {"x/atv.bdae", true},
        {"airplane.bdae", false},       {"plane_a.bdae", true},         {"p_smoke_01.bdae", false},
        {"train_1.bdae", true},         {"", false},
    };
    for (const Case& f : files)
        EXPECT_EQ(CGameFactory::getFactoryForFile(f.file) != nullptr, f.actor) << f.file;
    // A null name is answered like the empty one, with no factory, so callers need a fallback for
    // both.
    EXPECT_EQ(CGameFactory::getFactoryForFile(nullptr), nullptr);
    EXPECT_EQ(CGameFactory::getFactoryForFile("car_a"), CGameFactory::getFactoryForFile("bus_b")) << "one instance";

    RefPtr<IVideoDriver> driver(new CNullDriver(nullptr));
    CColladaDatabase db;
    // The actors' meshes draw from static GPU buffers; the game's other scene files keep the
    // engine's client buffers.
    const std::pair<CColladaFactory*, uint32_t> usages[] = {{CGameFactory::getFactoryForFile("car_a"), EBU_STATIC},
                                                            {CGameFactory::GetInstance(), EBU_CLIENT}};
    for (const auto& [factory, usage] : usages) {
        // The database is empty and no mesh is named, so these are the options the factories give
        // by themselves. Vertex and index buffers are held to the same values, and only the hint
        // differs between the two factories.
        for (const SColladaBufferOptions& o : {factory->getVertexBufferOptions(db, nullptr, 0), factory->getIndexBufferOptions(db, nullptr)}) {
            EXPECT_EQ(o.Hint, usage);
            EXPECT_EQ(o.Flag, 0);
            EXPECT_EQ(o.Value, 6u);
        }
    }
    struct Texture {
        const char* file;
        bool mips;
        uint32_t minFilter;
        float anisotropy;
    } textures[] = {{"one.png", false, ETFT_LINEAR, 1.0f}, {"mips.png", true, ETFT_LINEAR_MIPMAP_LINEAR, 4.0f}};
    for (const Texture& t : textures) {
        STextureDesc desc;
        desc.Width = desc.Height = 32;
        desc.HasMipmaps = t.mips;
        // The texture is registered as "./one.png" while the image asks for "one.png", so the
        // factories must match the two spellings to return this very texture.
        RefPtr<ITexture> made = driver->getTextureManager()->addTexture((std::string("./") + t.file).c_str(), desc);
        ASSERT_TRUE(made);
        // Read before a factory touches the texture, because getTexture sets filters on the shared
        // object. A texture with one level has to keep this value.
        const uint32_t engineMin = made->getMinFilter();
        SColladaImage image;
        image.FileName = t.file;
        // Both factories get the same texture in turn, so the second meets the settings left by
        // the first and must end at the same ones.
        for (CColladaFactory* factory :
             {static_cast<CColladaFactory*>(CGameFactory::GetInstance()), static_cast<CColladaFactory*>(new CStreamingColladaFactory)}) {
            RefPtr<ITexture> got = factory->getTexture(db, driver.get(), &image);
            ASSERT_EQ(got, made) << t.file;
            EXPECT_EQ(got->getMinFilter(), t.mips ? t.minFilter : engineMin) << t.file;
            EXPECT_EQ(got->getAnisotropy(), t.anisotropy) << t.file;
            // Only the streaming factory was made with new here; the game factory is the shared
            // instance and has to outlive the loop.
            if (factory != CGameFactory::GetInstance()) delete factory;
        }
    }
}

// Geometries of three vertices, each interleaved as a float position and two float texture
// coordinates (20 bytes a vertex), the coordinates of vertex v being (v + 0.25, v + 0.5).
std::string BodyFile(const std::string& path, const std::vector<std::string>& names) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    for (const std::string& name : names) {
        SMeshDataDesc d;
        d.Interleaved = true;
        d.VertexCount = 3;
        SVertexArrayDesc position, uv;
        // Both arrays view one block of 5 floats, or 20 bytes, a vertex; the coordinates start
        // after the 3 position floats, at byte 12. Three vertices fill the 60 bytes.
        position.Stride = uv.Stride = 20;
        uv.DataOffset = 12;
        uv.ComponentCount = 2;
        d.Arrays = {position, uv};
        d.VertexData.resize(60);
        for (uint32_t v = 0; v < 3; ++v) {
            // The positions are (0,0,0), (1,0,0) and (2,1,0), which is what the box below spans; a
            // change here needs the box changed too.
            const float vertex[5] = {float(v), float(v == 2), 0, float(v) + 0.25f, float(v) + 0.5f};
            std::memcpy(d.VertexData.data() + 20 * v, vertex, sizeof vertex);
        }
        SPrimitiveGroupDesc g;
        // Texture coordinate set 0 takes array 1, the uv array, as the positions are array 0.
        // LastVertex is inclusive: 2 for three vertices.
        g.TexCoords[0] = 1;
        g.LastVertex = 2;
        g.IndexCount = 3;
        g.Indices = indices16({0, 1, 2});
        d.Groups = {g};
        d.Box = {0, 0, 0, 2, 1, 0};
        b.addGeometry(SGeometryDesc{name, 0, b.writeMeshData(kResident, d)});
    }
    // The builder writes into w, so it has to finish before w builds the file.
    b.finish();
    SSceneFile file;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(w.build(file, &error)) << error;
    EXPECT_TRUE(file.save(path)) << path;
    return path;
}

TEST(GameFactory, CarBodiesGetTheirSecondStreamInABufferOfTheirOwn) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<CKzfFileSystem> files(new CKzfFileSystem(nullptr));
    // Not used by name again, but it has to exist before the databases open their file.
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, files.get()));
    RefPtr<IVideoDriver> driver(new CNullDriver(nullptr));
    const std::string path = BodyFile(dir.file("bodies.bdae"), {"car_body_lod0", "carbody_lod0", "car_body"});
    // The underscore matters: car_body is matched with or without a suffix, and carbody is not.
    struct Case {
        const char* geometry;
        bool own;
    } cases[] = {{"car_body_lod0", true}, {"carbody_lod0", false}, {"car_body", true}};
    // Declared before the database that is given its address, so it is destroyed after it.
    CGameFactory factory;
    CColladaDatabase db(path.c_str(), &factory);
    // The same file without the game's factory gives the engine's own streams to compare with.
    CColladaDatabase engineDb(path.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        RefPtr<IColladaMesh> first = db.createMesh(driver.get(), c.geometry);
        RefPtr<IColladaMesh> second = db.createMesh(driver.get(), c.geometry);
        RefPtr<IColladaMesh> plain = engineDb.createMesh(driver.get(), c.geometry);
        ASSERT_TRUE(first && second && plain);
        ASSERT_GT(first->getMeshBufferCount(), 0u);
        const CVertexStreams* streams = first->getMeshBuffer(0)->VertexStreams.get();
        const CVertexStreams* engineStreams = plain->getMeshBuffer(0)->VertexStreams.get();
        ASSERT_TRUE(streams && engineStreams);
        ASSERT_GE(streams->StreamCount, 2);
        const SVertexStream& uv = streams->getStreams()[1];
        const SVertexStream& engineUv = engineStreams->getStreams()[1];
        ASSERT_TRUE(uv.Buffer && engineUv.Buffer);
        EXPECT_EQ(uv.ValueType, engineUv.ValueType);
        EXPECT_EQ(uv.ComponentCount, engineUv.ComponentCount);
        const IBuffer* positions = streams->getStreams()[0].Buffer.get();
        // Both databases read the same file, so a body that is left alone ends up with the very
        // same buffer and the interleaved stride.
        if (!c.own) {
            EXPECT_EQ(uv.Buffer, engineUv.Buffer) << "shares the engine's buffer";
            EXPECT_EQ(uv.Stride, engineUv.Stride);
            continue;
        }
        // The buffer must differ from three others: the mesh's own positions, the engine's shared
        // buffer and that of a second mesh of the same geometry. Writing to one car's coordinates
        // then leaves the others as they were.
        EXPECT_NE(uv.Buffer.get(), positions);
        EXPECT_NE(uv.Buffer, engineUv.Buffer);
        EXPECT_NE(uv.Buffer, second->getMeshBuffer(0)->VertexStreams->getStreams()[1].Buffer) << "one copy per body";
        EXPECT_EQ(uv.Offset, 0u);
        // The coordinates are packed without the positions: two floats make a stride of 8, and
        // three vertices make 24 bytes. The size and data are asserted before the copy below,
        // which reads exactly those 24 bytes.
        EXPECT_EQ(uv.Stride, 8u);
        ASSERT_EQ(uv.Buffer->Size, 24u);
        ASSERT_NE(uv.Buffer->Data, nullptr);
        float packed[6];
        std::memcpy(packed, uv.Buffer->Data, sizeof packed);
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_FLOAT_EQ(packed[2 * v], float(v) + 0.25f) << v;
            EXPECT_FLOAT_EQ(packed[2 * v + 1], float(v) + 0.5f) << v;
        }
        // With positions and coordinates in separate buffers, the streams may no longer claim to
        // share one.
        EXPECT_FALSE(streams->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
    }
    // The cache goes first and then the bank registry, which is static and would otherwise carry
    // this file's entries into later tests.
    cache = nullptr;
    SResFile::clearBankRegistry();
}

TEST(GameFactory, MorphWeightsAreCappedAndKeptToTheTargetsTheMeshHas) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    // Scene files are read through the engine's file cache.
    RefPtr<CKzfFileSystem> files(new CKzfFileSystem(nullptr));
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, files.get()));
    RefPtr<IVideoDriver> driver(new CNullDriver(nullptr));
    using Op = void (*)(CColladaMorphingMesh*, float);
    // Each op starts from a weight of 0.25. Adding 0.5 gives 0.75, and adding 2.0 gives 2.25,
    // which is capped at 1. There is no lower cap: setting -3 stores -3. The mesh is marked only
    // if a weight really changes, so setting 0.25 again, or naming a target the mesh lacks, marks
    // nothing.
    struct Case {
        uint32_t targets;  // pairs = targets + 1
        Op op;
        float value;
        uint32_t target;
        float expected;  // of the target after the call from 0.25, when the mesh has it
        bool marks;
    } cases[] = {
        {1, setMorphWeight1, 0.5f, 1, 0.5f, true},   {1, setMorphWeight1, 1.5f, 1, 1.0f, true},
        {2, setMorphWeight2, 1.5f, 2, 1.0f, true},   {2, setMorphWeight2, -3.0f, 2, -3.0f, true},
        {1, setMorphWeight2, 0.5f, 2, -1, false},    {3, setMorphWeight3, 0.7f, 3, 0.7f, true},
        {2, setMorphWeight3, 0.7f, 3, -1, false},    {1, addMorphWeight1, 0.5f, 1, 0.75f, true},
        {1, addMorphWeight1, 2.0f, 1, 1.0f, true},   {2, addMorphWeight2, 0.25f, 2, 0.5f, true},
        {2, addMorphWeight3, 0.5f, 3, -1, false},    {3, addMorphWeight3, 0.5f, 3, 0.75f, true},
        {1, setMorphWeight1, 0.25f, 1, 0.25f, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(n) + ": " + std::to_string(c.targets) + " targets");
        gametest::LogCapture log;
        // Each case writes a file name of its own, m0.bdae, m1.bdae and so on, so the file cache
        // cannot answer with the mesh of an earlier case that had another number of targets.
        CColladaDatabase db(morphkit::MorphFile(dir.file("m" + std::to_string(n++) + ".bdae"), c.targets).c_str());
        RefPtr<IColladaMesh> made = db.createControllerMesh(driver.get(), "morph", nullptr);
        auto* mesh = dynamic_cast<CColladaMorphingMesh*>(made.get());
        ASSERT_NE(mesh, nullptr) << log.text();
        // Entry 0 is the base mesh, so target t is entry t and the loops below start at 1.
        ASSERT_EQ(mesh->getMorphEntryCount(), c.targets + 1);
        // The file gives every target weight 0; starting from 0.25 instead makes set and add tell
        // apart, as 0.5 then yields 0.5 or 0.75.
        for (uint32_t t = 1; t <= c.targets; ++t) mesh->getMorphEntry(t).Weight = 0.25f;
        // Cleared after the weights are prepared, so that a mark found later can only come from
        // the op.
        mesh->setDirtyMask(0);
        c.op(mesh, c.value);
        if (c.target <= c.targets) {
            EXPECT_FLOAT_EQ(mesh->getMorphEntry(c.target).Weight, c.expected);
        }
        for (uint32_t t = 1; t <= c.targets; ++t)
            if (t != c.target) {
                EXPECT_FLOAT_EQ(mesh->getMorphEntry(t).Weight, 0.25f) << "target " << t;
            }
        EXPECT_EQ(mesh->getDirtyMask() != 0, c.marks);
        EXPECT_FLOAT_EQ(getMorphWeight1(mesh), c.target == 1 ? c.expected : 0.25f);
        // Reading a target the mesh lacks gives 0 and does not reach past its entries.
        EXPECT_FLOAT_EQ(getMorphWeight2(mesh), c.targets < 2 ? 0.0f : c.target == 2 ? c.expected : 0.25f);
    }
    // With a null mesh the setters and adders must simply return, and the getters below answer 0.
    for (Op op : {setMorphWeight1, setMorphWeight2, setMorphWeight3, addMorphWeight1, addMorphWeight2, addMorphWeight3})
        op(nullptr, 1.0f);
    EXPECT_EQ(getMorphWeight1(nullptr), 0.0f);
    EXPECT_EQ(getMorphWeight2(nullptr), 0.0f);
    cache = nullptr;
    SResFile::clearBankRegistry();
}

} // namespace
