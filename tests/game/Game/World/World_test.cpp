// The world file: city parts read from files the writer script makes, the design option's scene
// names, the collision file chosen once, spawn and gameplay objects per part, and damaged files;
// the parts' scene archives: a city from city_data.py assemble loads its streaming objects and
// streams, archives that lack files or do not open, the material pass, the streamed-texture
// names and their notices, and a second Init. (The streaming buffer is made once per process:
// the test of its size comes before the tests of whole cities.)
#include "LevelObjectKit.h"

#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"
#include "Game/World/WorldTweakPage.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <iterator>
#include <random>
#include "Batching/LODStreaming.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CStreamTextureManager.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/IDevice.h"
#include "quarra/io/CZipReader.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"
#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "kzf/thread/Time.h"
#include <atomic>
#include <thread>

using namespace leveltest;

namespace {

// Fixture for world files without a video driver. The tests use the one World of the process, so
// each calls Init itself and must not expect a fresh object.
class Worlds : public LevelObjects {
protected:
    // The launch settings outlive the test, so the design option is switched off again whether or
    // not the test set it.
    ~Worlds() override { GetLaunchSettings().design = false; }
    // Hands the JSON to a writer script that puts the binary file in the application's data
    // folder. It returns void because ASSERT_TRUE needs that; a failed assertion leaves this
    // helper but not the calling test, which goes on to its own checks.
    void Write(const std::string& command, const std::string& tool, const std::string& file, const std::string& json) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool(tool, command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    }
    // Made without an argument and so without a video driver. Tests that need a driver or a scene
    // make a second application with 0.
    gametest::DeviceApplication app_;
};

} // namespace

TEST_F(Worlds, PartsLoadInFileOrderWithTheirObjects) {
    Write("objects", "level_data.py", "inner.bin",
          R"({"records": [{"type": "point", "name": "spawn_a"}, {"type": "transformation", "name": "spot_a", "flags": 1},
                          {"type": "zone", "name": "zone_a", "list": [1]}]})");
    Write("objects", "level_data.py", "outer.bin", R"({"records": [{"type": "transformation", "name": "spot_b", "flags": 1}]})");
    // The three parts differ on purpose: masks 1, 4 and 2, with no objects file in the middle one.
    // The loaded mask is therefore 1 | 2 = 3 and not 7, and the physics name comes from the second
    // part because the first one is empty.
    Write("world", "city_data.py", "world.gmap",
          R"({"parts": [{"key": 7, "mask": 1, "objects": "./inner.bin", "scene": "city_in", "name": "x", "value": 3, "physics": ""},
                        {"mask": 4, "objects": "", "scene": "city_far.bdae", "physics": "level.bin"},
                        {"mask": 2, "objects": "./outer.bin", "scene": "city_out", "physics": "other.bin"}]})");
    World* world = World::GetInstance();
    world->Init("world.gmap");
    ASSERT_EQ(world->GetParts().size(), 3u);
    const CityPart& first = world->GetParts()[0];
    EXPECT_EQ(first.mask, 1u);
    EXPECT_EQ(first.objectsFile, "./inner.bin");
    EXPECT_EQ(first.sceneName, "city_in");
    EXPECT_EQ(first.ignoredName, "x");
    EXPECT_EQ(first.ignoredValue, 3);
    EXPECT_EQ(world->GetActivePart(), &world->GetParts()[0]);
    EXPECT_EQ(world->GetPhysicsFile(), "level.bin") << "the first non-empty name; the second is never loaded";
    // The part without objects adds nothing to the mask; spawn records only so far.
    EXPECT_EQ(world->GetLoadedMask(), 3u);
    // spot_a is a transformation record, which Init leaves alone. It becomes an object in
    // LoadGameplay below, so the order of the two calls matters to anything that looks objects up.
    EXPECT_EQ(manager->FindObject("spot_a", false), nullptr);

    world->LoadGameplay();
    EXPECT_EQ(world->GetLoadedMask(), 3u);
    EXPECT_NE(manager->FindObject("spot_a", false), nullptr);
    EXPECT_NE(manager->FindObject("spot_b", false), nullptr);

    // A second Init starts afresh.
    Write("world", "city_data.py", "world.gmap", R"({"parts": [{"mask": 8, "scene": "a"}, {"mask": 16, "scene": "b"}]})");
    // Neither new part names an objects file or a physics file, so a mask of 0 and an empty name
    // prove that the 3 and level.bin of the first run were cleared.
    world->Init("world.gmap");
    EXPECT_EQ(world->GetParts().size(), 2u);
    EXPECT_EQ(world->GetLoadedMask(), 0u);
    EXPECT_EQ(world->GetPhysicsFile(), "");
}

// Checks the two name functions alone, then through Init. The suffix goes before a .bdae ending
// or, without one, at the end of the name; the archive name adds .bdae where it is not there yet.
TEST_F(Worlds, TheDesignOptionRenamesSceneArchives) {
    struct Case {
        const char* scene;
        bool design;
        const char* resolved;
        const char* archive;
    };
    // With the option on, maps/city.bdae becomes maps/city_design.bdae, and a bare .bdae becomes
    // _design.bdae. An empty scene name stays empty even then, though its archive name is still
    // .bdae.
    const Case cases[] = {
        {"city_in", false, "city_in", "city_in.bdae"},
        {"city_in", true, "city_in_design", "city_in_design.bdae"},
        {"maps/city.bdae", true, "maps/city_design.bdae", "maps/city_design.bdae"},
        {"maps/city.bdae", false, "maps/city.bdae", "maps/city.bdae"},
        {".bdae", true, "_design.bdae", "_design.bdae"},
        {"", true, "", ".bdae"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesignSceneName(c.scene, c.design), c.resolved) << c.scene;
        // Built from the resolved name, not from the scene name, so the suffix is already in it
        // when the ending is added.
        EXPECT_EQ(SceneArchiveName(c.resolved), c.archive) << c.scene;
    }
    Write("world", "city_data.py", "world.gmap", R"({"parts": [{"scene": "in"}, {"scene": "out.bdae"}]})");
    // Has to be set before Init, which stores the resolved name in each part. The scene name as
    // written in the file is kept beside it in sceneName.
    GetLaunchSettings().design = true;
    World::GetInstance()->Init("world.gmap");
    ASSERT_EQ(World::GetInstance()->GetParts().size(), 2u);
    EXPECT_EQ(World::GetInstance()->GetParts()[0].resolvedSceneName, "in_design");
    EXPECT_EQ(World::GetInstance()->GetParts()[1].resolvedSceneName, "out_design.bdae");
}

TEST_F(Worlds, DamagedWorldFilesKeepTheirWholeRecords) {
    // Has no outer braces, so each case can append its own count or truncate key and make the
    // header disagree with the two records.
    const std::string two = R"("parts": [{"mask": 1, "scene": "a", "physics": "p.bin"}, {"mask": 2, "scene": "b"}])";
    struct Case {
        std::string json;
        size_t parts;
        const char* line;
    };
    // Two kinds of damage. A count that the bytes cannot hold (-1, 3 or 100000 for two records, or
    // a file cut to 20 bytes) is refused before a record is read, so no part is kept. A cut at 60
    // bytes passes that check and fails inside record 1, counted from zero, so the first part
    // stays.
    const Case cases[] = {
        {"{" + two + R"(, "count": -1})", 0, "do not fit"},
        {"{" + two + R"(, "count": 100000})", 0, "do not fit"},
        {"{" + two + R"(, "count": 3})", 0, "do not fit"},
        {"{" + two + R"(, "truncate": 60})", 1, "city part 1 of 2 is damaged"},
        {"{" + two + R"(, "truncate": 20})", 0, "do not fit"},
        {R"({"parts": [{"mask": 1, "scene": "alone"}]})", 1, "1 city parts"},
        {R"({"parts": []})", 0, "0 city parts"},
    };
    World* world = World::GetInstance();
    for (const Case& c : cases) {
        Write("world", "city_data.py", "world.gmap", c.json);
        gametest::LogCapture log;
        world->Init("world.gmap");
        EXPECT_EQ(world->GetParts().size(), c.parts) << c.json;
        EXPECT_TRUE(log.contains(c.line)) << c.json << "\n" << log.text();
        EXPECT_TRUE(log.contains("world.gmap")) << c.json;
        // There is an active part exactly when at least one record was kept, so callers must be
        // ready for null.
        EXPECT_EQ(world->GetActivePart() != nullptr, c.parts > 0);
    }
    // A missing file: an empty world that later calls cope with.
    gametest::LogCapture log;
    world->Init("no_such_world.gmap");
    EXPECT_TRUE(world->GetParts().empty());
    EXPECT_TRUE(log.contains("no_such_world.gmap"));
    world->LoadGameplay();
    EXPECT_EQ(world->GetLoadedMask(), 0u);

    // A string length past the record's end, and bounded random damage: no crash.
    Write("world", "city_data.py", "world.gmap", "{" + two + "}");
    // Each round damages a fresh copy of these bytes. Otherwise the damage would pile up until
    // nearly no round got past the header.
    const std::vector<uint8_t> bytes = kztest::readFile(app_.data() + "/world.gmap");
    std::mt19937 random(82);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> m = bytes;
        // The bound is drawn again at each turn: the first write always happens, and k = 3 can
        // never pass since the bound is at most 3, so one to three bytes change. Half of the
        // writes are 0xFF, which makes large or negative counts and lengths likely.
        for (int k = 0; k < 1 + int(random() % 3); ++k) m[random() % m.size()] = random() % 2 ? 0xFF : uint8_t(random());
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/world.gmap", m.data(), m.size()));
        world->Init("world.gmap");
        // Damage may lose parts but must not produce more than the two that were written.
        EXPECT_LE(world->GetParts().size(), 2u);
    }
}

TEST_F(Worlds, TheStreamingBufferIsMadeOnceAtTheProfilesSize) {
    Write("world", "city_data.py", "world.gmap", R"({"parts": [{"scene": "a"}, {"scene": "b"}]})");
    World* world = World::GetInstance();
    // The size is read from the profile when the buffer is made, so with a buffer already present
    // none of the sizes below could be observed.
    if (world->GetStreamingBuffer()) GTEST_SKIP() << "made by an earlier test of this process";
    PerformanceProfile* profile = GetPerformanceProfile();
    // The profile is shared by the whole process, so the value is put back in the last line of the
    // test.
    const int32_t kept = profile->worldBufferKb;

    // Without a video driver: none yet.
    profile->worldBufferKb = 3;
    world->Init("world.gmap");
    EXPECT_EQ(world->GetStreamingBuffer(), nullptr);

    gametest::DeviceApplication withDriver(0);
    // Sizes the driver cannot take (KB x 1024 past 32 bits, none, negative): a line, no buffer.
    for (int32_t kb : {4194304, 0, -5}) {
        profile->worldBufferKb = kb;
        gametest::LogCapture log;
        world->Init("world.gmap");
        EXPECT_EQ(world->GetStreamingBuffer(), nullptr) << kb;
        EXPECT_TRUE(log.contains("cannot be made")) << kb;
    }
    profile->worldBufferKb = 3;
    // The failed attempts above must not count as the one creation: with a usable size, the same
    // World now makes its buffer of 3 x 1024 = 3072 bytes.
    world->Init("world.gmap");
    quarra::IBuffer* buffer = world->GetStreamingBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Size, 3u * 1024u);
    // A later Init reuses it, whatever the profile says by then.
    profile->worldBufferKb = 8;
    world->Init("world.gmap");
    EXPECT_EQ(world->GetStreamingBuffer(), buffer);
    profile->worldBufferKb = kept;
}

// World outlives the devices its buffer and nodes came from, so it has to drop them when an
// application ends. Otherwise the next Init would reuse a buffer that belongs to a device already
// gone.
TEST_F(Worlds, WhatTheWorldMadeWithADeviceGoesWithTheApplication) {
    World* world = World::GetInstance();
    // The second round is the real check of reuse: it starts from what the first application left
    // behind and must be able to make everything again.
    for (int run = 0; run < 2; ++run) {
        {
            gametest::DeviceApplication withDriver(0);
            std::string out;
            // Calls the tool directly because Write puts files in the folder of app_, while this
            // world file belongs to the inner application.
            ASSERT_TRUE(gametest::RunTool("city_data.py", "world " + kztest::shellQuote(withDriver.data() + "/world.gmap") + " -",
                                          R"({"parts": [{"scene": "a"}, {"scene": "b"}]})", &out))
                << out;
            world->Init("world.gmap");
            ASSERT_NE(world->GetStreamingBuffer(), nullptr) << run;
            ASSERT_EQ(world->GetParts().size(), 2u);
            EXPECT_NE(world->GetRootNode()->getParent(), nullptr);
        }
        // The buffer, the parts and the root left with the device; the next application's
        // Init makes them with its own.
        EXPECT_EQ(world->GetStreamingBuffer(), nullptr) << run;
        EXPECT_TRUE(world->GetParts().empty());
        EXPECT_EQ(world->GetTweakPage(), nullptr);
        // GetRootNode still gives a node after the application has gone. What ended is its place
        // in the scene, so test the parent and not the pointer.
        EXPECT_EQ(world->GetRootNode()->getParent(), nullptr);
    }
}

TEST_F(Worlds, EachInitMakesOneRootNodeInTheSceneAndOneTweakPage) {
    Write("world", "city_data.py", "world.gmap", R"({"parts": [{"scene": "a"}, {"scene": "b"}]})");
    World* world = World::GetInstance();
    gametest::DeviceApplication withScene(0);
    quarra::CSceneManager* scene = withScene.GetDevice()->getSceneManager();
    ASSERT_NE(scene, nullptr);
    // Asks for the current root at each call, so after a second Init it looks for the new node and
    // not for the one seen first.
    auto worldRoots = [&] {
        int count = 0;
        for (quarra::ISceneNode* child : scene->getRootSceneNode()->getChildren())
            count += child == world->GetRootNode();
        return count;
    };

    world->Init("world.gmap");
    // This reference keeps the first root alive through the second Init. It makes the later checks
    // on it valid, and its count then tells whether the world and the scene have let go.
    quarra::RefPtr<quarra::ISceneNode> first(world->GetRootNode());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getType(), uint32_t(quarra::ESNT_EMPTY));
    EXPECT_EQ(first->getParent(), scene->getRootSceneNode());
    // Hung below the root to show that a replaced root takes its children with it as a whole
    // instead of leaving them in the scene.
    quarra::RefPtr<quarra::ISceneNode> hung(new quarra::CEmptySceneNode(7));
    first->addChild(hung.get());

    WorldTweakPage* page = world->GetTweakPage();
    ASSERT_NE(page, nullptr);
    // The page is also registered by name, so a new page must take over that entry. The same
    // lookup is repeated after the second Init.
    EXPECT_EQ(quarra::Tweakable::find("World"), page);
    struct Variable {
        const char* name;
        quarra::Tweakable::EKind kind;
        const char* range;
    };
    // The full list of the page's variables. The size is compared too, so a variable added to the
    // page needs a row here; switches have an empty range text.
    const Variable variables[] = {
        {"override geometry loading", quarra::Tweakable::EK_BOOL, ""},
        {"override texture loading", quarra::Tweakable::EK_BOOL, ""},
        {"override collision loading", quarra::Tweakable::EK_BOOL, ""},
        {"showCity", quarra::Tweakable::EK_BOOL, ""},
        {"ForceLowestLod", quarra::Tweakable::EK_FLOAT, "[0.0,1.0]"},
    };
    ASSERT_EQ(page->getVariableNames().size(), std::size(variables));
    for (const Variable& v : variables) {
        EXPECT_EQ(page->getKind(v.name), v.kind) << v.name;
        EXPECT_STREQ(page->getRange(v.name), v.range) << v.name;
    }
    EXPECT_FALSE(page->GetOverrideGeometryLoading() || page->GetOverrideTextureLoading() ||
                 page->GetOverrideCollisionLoading());
    EXPECT_TRUE(page->GetShowCity());
    EXPECT_EQ(page->GetForceLowestLod(), 1.0f);
    // setFloat accepts 2.5 although the range text says [0.0,1.0], so the limit is applied in the
    // getter. Code that reads the raw variable would see another value than GetForceLowestLod
    // gives.
    ASSERT_TRUE(page->setFloat("ForceLowestLod", 2.5f));
    EXPECT_EQ(page->GetForceLowestLod(), 1.0f) << "values above 1 count as 1";
    ASSERT_TRUE(page->setFloat("ForceLowestLod", 0.5f));
    EXPECT_EQ(page->GetForceLowestLod(), 0.5f);
    // Moves this switch off its default as well, so that the checks after the second Init can tell
    // a new page from an old one that was kept.
    ASSERT_TRUE(page->setBool("showCity", false));
    EXPECT_FALSE(page->GetShowCity());

    // A second run: the first root leaves the scene with what hung from it, and only our
    // references keep it; the new page starts from the defaults (ASan sees the old ones freed).
    world->Init("world.gmap");
    // A meaningful comparison because first is still held: had the old node been freed, the new
    // one could have been given the same address.
    EXPECT_NE(world->GetRootNode(), first.get());
    EXPECT_EQ(world->GetRootNode()->getParent(), scene->getRootSceneNode());
    EXPECT_EQ(first->getParent(), nullptr);
    // Exactly 1 means that the test's own pointer is the last one. A higher count would show that
    // the world or the scene still holds the old root.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(hung->getParent(), first.get());
    EXPECT_EQ(worldRoots(), 1);
    // Looks at all children of the scene root, so an old root left behind would be noticed, which
    // worldRoots alone would miss.
    EXPECT_EQ(scene->getRootSceneNode()->getChildren().size(), 1u);
    EXPECT_EQ(quarra::Tweakable::find("World"), world->GetTweakPage());
    EXPECT_TRUE(world->GetTweakPage()->GetShowCity());
    EXPECT_EQ(world->GetTweakPage()->GetForceLowestLod(), 1.0f);

    // No part has streaming objects yet; without parts there is no active part to ask.
    EXPECT_EQ(world->GetActiveBatchMesh(), nullptr);
    EXPECT_EQ(world->GetActiveGridStreaming(), nullptr);
    world->Init("no_such_world.gmap");
    EXPECT_EQ(world->GetActivePart(), nullptr);
    EXPECT_EQ(world->GetActiveBatchMesh(), nullptr);
    EXPECT_EQ(world->GetActiveGridStreaming(), nullptr);
    // Even a world file that cannot be read gets one new root in the scene, so the scene never
    // holds two.
    EXPECT_EQ(worldRoots(), 1);
}

using quarra::RefPtr;

namespace {

// Runs the frame queue, where batch materials are made, while it lives.
class ContextThread {
public:
    // The thread starts in this initializer and at once uses consumer_ and stop_. They must stay
    // declared before thread_, since members are built in the order of declaration.
    ContextThread() : thread_([this] {
        while (!stop_)
            if (!consumer_.consume(false)) kzf::Yield();
    }) {}
    // Ends the loop after the task in hand and waits for the thread, so consumer_ is not destroyed
    // under it. Work still queued is left unrun, so passes should be finished before this object
    // goes.
    ~ContextThread() {
        stop_ = true;
        thread_.join();
    }

private:
    quarra::CFrameTaskConsumer consumer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Fixture for whole cities: it has a video driver from the start and a profile with a larger
// buffer and known radii, which the tests compare with the values stored in each part.
class CityWorlds : public LevelObjects {
protected:
    CityWorlds() {
        PerformanceProfile* p = GetPerformanceProfile();
        // Copied before the first change, because the destructor writes the whole profile back and
        // not single fields.
        saved_ = *p;
        p->worldBufferKb = 2048;
        p->streamingRadiusInner = 600;
        p->streamingRadiusOuter = 800;
    }
    // This body runs before the members are destroyed, so app_ and its device still exist while
    // Init releases the parts. Left to a later test, that release would come after the device has
    // gone.
    ~CityWorlds() override {
        // The parts let go of this test's device before it goes.
        World::GetInstance()->Init("no_world.gmap");
        *GetPerformanceProfile() = saved_;
        GetLaunchSettings().textureStreaming = true;
        // Notices wait in a manager shared by the process. Leftovers would be added to the count
        // in a test that expects an exact number.
        CStreamTextureManager::GetInstance()->TakeNotices();
    }
    // Builds world file, archives and object files in one go. An empty string lets the tool make
    // its standard city; otherwise the JSON is passed as input and the dash is added to ask for
    // it.
    void Assemble(const std::string& json = "") {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app_.data()) + (json.empty() ? "" : " -"),
                                      json, &out))
            << out;
    }
    quarra::IVideoDriver* driver() const { return app_.GetDevice()->getVideoDriver(); }

    PerformanceProfile saved_;
    gametest::DeviceApplication app_{0};
};

// A renderer with a texture, an ambient and a diffuse colour parameter and one pass.
RefPtr<quarra::CMaterialRenderer> texturedRenderer(const char* name) {
    mrtest::RendererBuilder b;
    b.addParameter("texture", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D);
    b.addParameter("ambient", quarra::ESPT_AMBIENT_COLOR, quarra::ESPVT_COLOR);
    b.addParameter("diffuse", quarra::ESPT_DIFFUSE_COLOR, quarra::ESPVT_COLOR);
    b.beginTechnique("t");
    b.addPass(nullptr, {});
    return b.build(nullptr, name);
}

// A material of the renderer with a texture of that name.
RefPtr<quarra::CMaterial> texturedMaterial(quarra::IVideoDriver* driver, quarra::CMaterialRenderer* renderer,
                                           const char* texture) {
    RefPtr<quarra::CMaterial> m = quarra::CMaterial::allocate(renderer, "m");
    RefPtr<quarra::ITexture> t = driver->createTexture(texture, quarra::STextureDesc{});
    // The parameter is looked up by type, so the order of the addParameter calls in
    // texturedRenderer can change without breaking this.
    m->setParameterTexture(renderer->getParameterIDByType(quarra::ESPT_TEXTURE), 0, t.get());
    return m;
}

} // namespace

// Follows one city through the stages in order: Init makes the parts and their streaming objects,
// LoadLocations reads the map records, LoadGameplay makes the objects, and then a pass streams the
// first part.
TEST_F(CityWorlds, AnAssembledCityLoadsItsPartsAndStreams) {
    Assemble();
    World* world = World::GetInstance();
    world->Init("world.gmap");
    ASSERT_EQ(world->GetParts().size(), 2u);
    const CityPart& in = world->GetParts()[0];
    const CityPart& out = world->GetParts()[1];
    EXPECT_EQ(in.sceneName, "city_in");
    EXPECT_EQ(out.sceneName, "city_out");
    EXPECT_EQ(world->GetActivePart(), &world->GetParts()[0]);
    for (const CityPart* part : {&in, &out}) {
        ASSERT_TRUE(part->archive);
        ASSERT_TRUE(part->batchMesh);
        EXPECT_TRUE(part->batchMesh->isUsable());
        ASSERT_TRUE(part->gridStreaming);
        EXPECT_TRUE(part->gridStreaming->isUsable());
        ASSERT_TRUE(part->sceneNode);
        EXPECT_EQ(part->sceneNode->getBatchMesh(), part->batchMesh.get());
        EXPECT_EQ(part->batchMesh->getWorld(), part);
        // 600 and 800 are the inner and outer radius the fixture put in the profile. The distance
        // for levels of detail is still -1, since no pass has run yet.
        EXPECT_EQ(part->processedRadius, 600.f);
        EXPECT_EQ(part->processedSecondRadius, 800.f);
        EXPECT_EQ(part->processedLodDistance, -1.f);
    }
    // A part may have a mesh and a grid but no levels of detail, as the second one does, so
    // lodStreaming needs its own null check even where batchMesh is set.
    ASSERT_TRUE(in.lodStreaming);
    EXPECT_FALSE(out.lodStreaming) << "city_out has no selectors";
    ASSERT_EQ(in.lodStreaming->getSelectors().size(), 1u);
    EXPECT_STREQ(in.lodStreaming->getSelectors()[0]->getName(), "tree#1");
    EXPECT_EQ(in.lodStreaming->getOwner(), &in);
    EXPECT_EQ(world->GetActiveBatchMesh(), in.batchMesh.get());
    EXPECT_EQ(world->GetActiveSceneNode(), in.sceneNode.get());
    EXPECT_EQ(world->GetActiveGridStreaming(), in.gridStreaming.get());
    EXPECT_EQ(world->GetActiveLodStreaming(), in.lodStreaming.get());
    EXPECT_EQ(world->GetPhysicsFile(), "level.bin");
    EXPECT_TRUE(CStreamTextureManager::GetInstance()->GetStreamCityTextures());
    ASSERT_TRUE(in.materials);
    EXPECT_EQ(in.materials->getFactory(), CStreamingColladaFactory::GetInstance()) << "the city's textures may stream";
    quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
    EXPECT_EQ(world->GetRootNode()->getParent(), scene->getRootSceneNode());
    EXPECT_EQ(world->GetLoadedMask(), 3u);
    EXPECT_EQ(manager->FindObject("spot_in", false), nullptr) << "spawn records only so far";
    // Locations hold the anchor as a name, so they can be read while spot_in does not exist as an
    // object yet. It appears after LoadGameplay.
    world->LoadLocations();
    ASSERT_EQ(world->GetLocationCount(), 2u);
    EXPECT_EQ(world->GetLocation(0)->anchorName, "spot_in");
    world->LoadGameplay();
    EXPECT_NE(manager->FindObject("spot_in", false), nullptr);
    EXPECT_NE(manager->FindObject("spot_out", false), nullptr);

    // A pass of the first part around the city's middle: the grid's items come, the object of
    // levels of detail with them.
    ContextThread context;
    in.gridStreaming->setCameraPosition(quarra::vector3d(0, 0, 10));
    in.batchMesh->runPass();
    EXPECT_GT(in.batchMesh->getSegmentCount(), 0u);
    EXPECT_TRUE(in.batchMesh->hasSegment(0));
    EXPECT_EQ(in.lodStreaming->getActiveCount(), 1u);
}

TEST_F(CityWorlds, ArchivesThatLackFilesOrDoNotOpen) {
    struct Case {
        const char* what;
        const char* json;
        bool firstHasMesh;
        bool firstHasLod;
    };
    // The first two cases damage the selector file alone and cost the part its levels of detail,
    // nothing more. The third leaves out the archive of the first part, which then has no mesh and
    // no scene node either.
    const Case cases[] = {
        {"no selector file", R"({"archives": {"city_in": {"streams": {"grid": {"min": [0,0,0], "max": [10,10,10],
            "cells": [1,1,1]}, "batches": [{}], "objects": [{"box": [0,0,0,1,1,1]}]}, "omit": ["lod_selector.bin"]},
            "city_out": {"streams": {"grid": {"min": [0,0,0], "max": [10,10,10], "cells": [1,1,1]}}}}})",
         true, false},
        {"an empty selector file", R"({"archives": {"city_in": {"streams": {"grid": {"min": [0,0,0], "max": [10,10,10],
            "cells": [1,1,1]}, "batches": [{}], "objects": [{"box": [0,0,0,1,1,1]}]}, "empty": ["lod_selector.bin"]},
            "city_out": {"streams": {"grid": {"min": [0,0,0], "max": [10,10,10], "cells": [1,1,1]}}}}})",
         true, false},
        {"an archive that is missing", R"({"archives": {"city_out": {"streams": {"grid": {"min": [0,0,0],
            "max": [10,10,10], "cells": [1,1,1]}}}}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one data folder, so an archive left by the case before would be found
        // where this one expects it to be missing. In the first round there is nothing to remove,
        // and the result is ignored.
        std::remove((app_.data() + "/city_in.bdae").c_str());
        Assemble(c.json);
        World* world = World::GetInstance();
        world->Init("world.gmap");
        ASSERT_EQ(world->GetParts().size(), 2u);
        const CityPart& in = world->GetParts()[0];
        EXPECT_EQ(bool(in.batchMesh), c.firstHasMesh);
        EXPECT_EQ(bool(in.sceneNode), c.firstHasMesh);
        EXPECT_EQ(bool(in.lodStreaming), c.firstHasLod);
        EXPECT_TRUE(world->GetParts()[1].batchMesh) << "the other part loads";
        // Object files are read apart from the scene archives, so both mask bits are set even when
        // an archive is missing.
        EXPECT_EQ(world->GetLoadedMask(), 3u);
        if (c.firstHasMesh) {
            // Lives inside this block, so its thread has stopped before the next round calls Init
            // again. The camera at 5, 5, 5 stands in the middle of the single cell from 0 to 10.
            ContextThread context;
            in.gridStreaming->setCameraPosition(quarra::vector3d(5, 5, 5));
            in.batchMesh->runPass();
            EXPECT_TRUE(in.batchMesh->hasSegment(0)) << "grid and batches stream without levels of detail";
        } else {
            // The active part is the first one, so null is the right answer here although the
            // second part has a mesh. The getters do not fall back to another part.
            EXPECT_EQ(world->GetActiveBatchMesh(), nullptr);
            EXPECT_EQ(world->GetActiveGridStreaming(), nullptr);
        }
    }
}

// The pass reads the texture names of the city's materials and switches culling on in a separate
// renderer registered by name. The materials it looks at must come out unchanged.
TEST_F(CityWorlds, TheMaterialPassCullsBackFacesUnlessEveryLabelIsExcluded) {
    RefPtr<quarra::CMaterialRenderer> lit = texturedRenderer("LIT_TEXTURED_BACKFACE_CULLING");
    quarra::CMaterialRendererManager* renderers = driver()->getMaterialRendererManager();
    const uint16_t litId = renderers->registerMaterialRenderer("LIT_TEXTURED_BACKFACE_CULLING", lit.get(), false);
    // 0xFFFF is the id that means the registration failed.
    ASSERT_NE(litId, 0xFFFF);
    RefPtr<quarra::CMaterialRenderer> source = texturedRenderer("source");
    struct Case {
        const char* what;
        std::vector<const char*> textures;  // null: a material without texture
        uint32_t culled;
    };
    // One texture outside the excluded kinds is enough: trees_vegetation.png with road.png gives
    // 1, while vegetation alone gives 0. A material without a texture counts as nothing to cull,
    // so the last case gives 0 as well.
    const Case cases[] = {
        {"all vegetation", {"trees_vegetation.png", "vegetation_2.png", nullptr}, 0},
        {"excluded kinds", {"x_alpha_atlas.png", "gloweffect.png", "fence02.png", "Tramcar_00.png"}, 0},
        {"one road", {"trees_vegetation.png", "road.png"}, 1},
        {"none", {nullptr}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the lit renderer, so culling is cleared first. Otherwise the 1 set by
        // the road case would still be there in the case after it.
        quarra::SRenderState clear = lit->getPass(0, 0)->RenderState;
        clear.CullFaceEnable = 0;
        lit->setPassRenderState(0, 0, clear);
        std::vector<RefPtr<quarra::CMaterial>> materials;
        for (const char* t : c.textures)
            materials.push_back(t ? texturedMaterial(driver(), source.get(), t) : quarra::CMaterial::allocate(source.get(), "bare"));
        std::vector<quarra::SRenderState> before;
        // Copies of the render states, not references, so that a change made in place by the pass
        // would show in the comparison below.
        for (auto& m : materials) before.push_back(m->getRenderer()->getPass(0, 0)->RenderState);
        // The pass fetches materials by index through this function, which answers null past the
        // end instead of reading outside the vector.
        const uint32_t culled = ApplyCityMaterialPass(
            [&](uint32_t i) { return i < materials.size() ? materials[i] : nullptr; }, driver(), nullptr);
        EXPECT_EQ(culled, c.culled);
        EXPECT_EQ(lit->getPass(0, 0)->RenderState.CullFaceEnable, c.culled ? 1u : 0u);
        for (size_t i = 0; i < materials.size(); ++i) {
            EXPECT_EQ(materials[i]->getRenderer(), source.get()) << "every material stays as loaded";
            EXPECT_TRUE(materials[i]->getRenderer()->getPass(0, 0)->RenderState == before[i]);
        }
    }
    renderers->removeMaterialRenderer(litId, true);
}

TEST_F(CityWorlds, StreamedTextureNamesFollowTheNotices) {
    RefPtr<quarra::CMaterialRenderer> renderer = texturedRenderer("source");
    RefPtr<quarra::CMaterial> road = texturedMaterial(driver(), renderer.get(), "road.png");
    RefPtr<quarra::CMaterial> wall = texturedMaterial(driver(), renderer.get(), "wall.png");
    RefPtr<quarra::CMaterial> bare = quarra::CMaterial::allocate(renderer.get(), "bare");
    World* world = World::GetInstance();
    CStreamTextureManager* streaming = CStreamTextureManager::GetInstance();
    // Starts from an empty list so that the count below is exact.
    streaming->TakeNotices();
    // This part is not in the world's list, yet its listeners change the World's names, so the
    // names depend on the notices and not on the parts that Init made.
    CityPart part;
    part.materialAdded.onBatch(0, road);
    part.materialAdded.onBatch(1, wall);
    // A material without a texture adds no name but still sends a notice. That is why the count
    // below is 4: three added and one removed.
    part.materialAdded.onBatch(2, bare);
    EXPECT_TRUE(world->IsStreamedTexture("road.png"));
    EXPECT_TRUE(world->IsStreamedTexture("wall.png"));
    part.materialRemoved.onBatch(0, road);
    EXPECT_FALSE(world->IsStreamedTexture("road.png"));
    EXPECT_EQ(streaming->TakeNotices().size(), 4u) << "every notice reaches texture streaming while it is on";

    // Switching texture streaming off stops the notices to the manager but not the bookkeeping in
    // World, so the two must not be tied together.
    GetLaunchSettings().textureStreaming = false;
    part.materialAdded.onBatch(0, road);
    EXPECT_TRUE(world->IsStreamedTexture("road.png")) << "the names follow without texture streaming too";
    EXPECT_TRUE(streaming->TakeNotices().empty());
    part.materialRemoved.onBatch(0, road);
    // wall.png has been in the set since the first half of the test; taking it out now also leaves
    // no names behind for other tests.
    part.materialRemoved.onBatch(1, wall);
    EXPECT_FALSE(world->IsStreamedTexture("wall.png"));
}

TEST_F(CityWorlds, ASecondInitLeavesNothingOfTheFirst) {
    Assemble();
    World* world = World::GetInstance();
    world->Init("world.gmap");
    const quarra::IBuffer* buffer = world->GetStreamingBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(PhysicMgr::GetWorld(), nullptr) << "Init makes the physics world";
    {
        ContextThread context;
        // With one worker the pass runs on another thread, so process can return before it is
        // done. That is what makes the next Init meet a pass in progress.
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
        world->GetParts()[0].gridStreaming->setCameraPosition(quarra::vector3d(0, 0, 10));
        world->GetParts()[0].batchMesh->process();
        // Init has to bring the pass to an end before it drops the mesh the worker uses. The
        // context thread is still running here, so frame work the pass waits for can be finished.
        world->Init("world.gmap");  // with the pass possibly still running
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
    }
    EXPECT_EQ(world->GetStreamingBuffer(), buffer) << "the buffer is made once";
    EXPECT_NE(PhysicMgr::GetWorld(), nullptr) << "the first run's world went (ASan sees a leak otherwise)";
    quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
    size_t roots = 0;
    // Counts by node type rather than by pointer, since the address of the first root is not known
    // here. A root left from the first Init would make this 2.
    for (quarra::ISceneNode* n : scene->getRootSceneNode()->getChildren()) roots += n->getType() == quarra::ESNT_EMPTY;
    EXPECT_EQ(roots, 1u);
    EXPECT_EQ(world->GetRootNode()->getParent(), scene->getRootSceneNode());
    EXPECT_EQ(world->GetParts().size(), 2u);
    EXPECT_TRUE(world->GetParts()[0].batchMesh);
}

// Writes records and reads them back field by field, then repeats the load with damaged files.
// Negative numbers in the rectangle show that its values are signed.
TEST_F(Worlds, LocationsRoundTripAndDamagedFilesKeepTheirWholeRecords) {
    World* world = World::GetInstance();
    Write("locations", "city_data.py", "Locations.gmap",
          R"({"locations": [{"player": true, "anchor": "cafe", "interior": true, "rect": [10, -20, 30, -40],
                             "texture": "map_cafe.png"}, {"anchor": "", "rect": [1, 2, 3, 4], "texture": ""}]})");
    world->LoadLocations("Locations.gmap");
    ASSERT_EQ(world->GetLocationCount(), 2u);
    const LocationRecord* cafe = world->GetLocation(0);
    ASSERT_NE(cafe, nullptr);
    EXPECT_TRUE(cafe->playerMode);
    EXPECT_EQ(cafe->anchorName, "cafe");
    EXPECT_TRUE(cafe->interior);
    // The raw array is copied into a vector so that the comparison covers the four values in order
    // and a failure prints them.
    EXPECT_EQ(std::vector<int32_t>(cafe->mapRect, cafe->mapRect + 4), (std::vector<int32_t>{10, -20, 30, -40}));
    EXPECT_EQ(cafe->mapTexture, "map_cafe.png");
    // The second record leaves the player key out, and the result is false.
    EXPECT_FALSE(world->GetLocation(1)->playerMode);
    {
        gametest::LogCapture log;
        // Index 2 is the first one past the end of two records. The answer is null plus a log line
        // with the index, so callers have to check the pointer.
        EXPECT_EQ(world->GetLocation(2), nullptr);
        EXPECT_NE(log.text().find("location 2"), std::string::npos) << log.text();
    }

    struct Case {
        const char* what;
        std::string json;
        size_t kept;
    };
    const std::string two = R"("locations": [{"anchor": "a", "texture": "t"}, {"anchor": "b", "texture": "u"}])";
    // Unlike the world file, a count that is too large is not refused as a whole: 100000000 with
    // two records keeps both, and a cut at 40 bytes keeps the first. A negative count, or a file
    // of 2 bytes that is too short for a count, keeps none.
    const Case cases[] = {
        {"count 0", R"({"locations": []})", 0},
        {"negative count", "{" + two + R"(, "count": -1})", 0},
        {"huge count", "{" + two + R"(, "count": 100000000})", 2},
        {"cut in the second record", "{" + two + R"(, "truncate": 40})", 1},
        {"one record", R"({"locations": [{"anchor": "a", "texture": "t"}], "count": 2})", 1},
        {"no count", R"({"locations": [], "truncate": 2})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("locations", "city_data.py", "Locations.gmap", c.json);
        gametest::LogCapture log;
        world->LoadLocations("Locations.gmap");
        // Also shows that each load replaces the records before it: after the case that keeps two,
        // the next one ends with one and not three.
        EXPECT_EQ(world->GetLocationCount(), c.kept);
        // An empty list is valid, so no log line is asked of it. The other cases that keep nothing
        // must name the file. The test goes by the label, so renaming that case would change what
        // is checked.
        if (c.kept == 0 && std::string(c.what) == "count 0") continue;
        EXPECT_NE(log.text().find("Locations.gmap"), std::string::npos) << log.text();
    }
}

TEST_F(Worlds, LocationFilesOfRandomDamageNeverCrash) {
    Write("locations", "city_data.py", "Locations.gmap",
          R"({"locations": [{"player": true, "anchor": "cafe", "interior": true, "rect": [1, 2, 3, 4], "texture": "m"},
                            {"anchor": "bar", "texture": "n"}, {"anchor": "x", "texture": ""}]})");
    const std::string path = app_.data() + "/Locations.gmap";
    const std::vector<uint8_t> good = kztest::readFile(path);
    // Also guards the modulo below, which would divide by zero for an empty file.
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(17);
    World* world = World::GetInstance();
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = good;
        // Up to three bytes change, fewer if the same place is drawn twice or the byte drawn
        // equals the old one. The fixed seed makes a failing round repeatable.
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        // The + 1 lets the new length be anything from 0 to the full size, so both an empty file
        // and one that is damaged but not cut occur in the range. The cut may also remove bytes
        // changed just before.
        bad.resize(rng() % (bad.size() + 1));
        ASSERT_TRUE(kztest::writeFile(path, std::string(bad.begin(), bad.end())));
        gametest::LogCapture log;
        world->LoadLocations("Locations.gmap");
        // Three records were written, so damage may lose some but must not yield a fourth.
        EXPECT_LE(world->GetLocationCount(), 3u);
    }
}
