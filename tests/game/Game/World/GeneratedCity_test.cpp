// The generated default city (tools/city_generator.py, the build's data folder) through the
// landed loaders: the same files for the same seed; both parts load and stream, levels of detail
// switch by distance and the parts switch at the city box; the level collision file matches the
// drawn buildings; the gameplay objects stand where the generator put them; every spawn zone has
// spawn locations and the camera's loop brings zones into range and out; damaged data (a cut
// archive, a missing part, a bad collision file, a cut world file) fails the in-game load with
// its reason and never crashes.
#include "Core/PerformanceProfile.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/Persistence/TextManager.h"
#include "Game/HUD/GPS.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Core/StandInCalls.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Menus/GSMissionIntro.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptKeyEvent.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryCheckpointCommands.h"
#include "Game/Scripts/StoryTargetCommands.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/SideMissions/SideMissionJobs.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Varkon/PlayerObject.h"
#include "StateMachine/StateMachine.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/Item.h"
#include "Game/World/LevelTriangleQueries.h"
#include "Game/World/Teleport.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"
#include "Game/Weapon/WeaponManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/thread/Time.h"
#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "LevelObjectKit.h"

#include "../AI/BehaviorKit.h"

#include "../../StreamingLogKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What city.json says, read through Python's json module into lines of numbers.
struct CityFacts {
    struct Part {
        int items = 0;
        std::vector<std::array<float, 5>> solids;   // buildings and crates: x0 y0 x1 y1 height
        std::vector<std::array<float, 6>> lods;
        std::array<float, 6> box{};
    };
    std::vector<Part> parts;
    std::vector<quarra::vector3d> loop;
    quarra::vector3d spawn;
};

bool ReadFacts(const std::string& folder, CityFacts& out) {
    const std::string script =
        "import json,sys\n"
        "c=json.load(open(sys.argv[1]+'/city.json'))\n"
        "for p in c['parts']:\n"
        "  print('part', p['items'], *p['box'])\n"
        "  for b in p['buildings']+p['crates']: print('solid', *b)\n"
        "  for l in p['lods']: print('lod', *l)\n"
        "for q in c['loop']: print('loop', *q)\n"
        "print('spawn', *c['spawn'])\n";
    kztest::TempDir dir;
    if (!kztest::writeFile(dir.file("facts.py"), script)) return false;
    int status = -1;
    std::istringstream lines(kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("facts.py")) +
                                                   " " + kztest::shellQuote(folder),
                                               &status));
    if (status != 0) return false;
    std::string word;
    while (lines >> word) {
        if (word == "part") {
            out.parts.emplace_back();
            lines >> out.parts.back().items;
            for (float& v : out.parts.back().box) lines >> v;
        } else if (word == "solid") {
            std::array<float, 5> s{};
            for (float& v : s) lines >> v;
            out.parts.back().solids.push_back(s);
        } else if (word == "lod") {
            std::array<float, 6> b{};
            for (float& v : b) lines >> v;
            out.parts.back().lods.push_back(b);
        } else {
            quarra::vector3d p;
            lines >> p.X >> p.Y >> p.Z;
            if (word == "loop")
                out.loop.push_back(p);
            else
                out.spawn = p;
        }
    }
    return out.parts.size() == 2 && out.loop.size() == 4;
}

// Runs the generator into the folder, with the checkout's data folder (its shaders) as the build
// runs it for its own city.
bool Generate(const std::string& folder, int seed) {
    return kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/city_generator.py") +
                       " " + kztest::shellQuote(folder) + " --seed " + std::to_string(seed) + " --assets " +
                       kztest::shellQuote(KZ_CITY_ASSETS) + " --data " + kztest::shellQuote(kztest::sourceDir() + "/data")) == 0;
}

class GeneratedCity : public leveltest::LevelObjects {
protected:
    GeneratedCity() {
        PerformanceProfile* p = GetPerformanceProfile();
        saved_ = *p;
        p->worldBufferKb = 4096;
        p->streamingRadiusInner = 8000;
        p->streamingRadiusOuter = 9000;
        p->streamingLookAheadFactor = 0.f;
        p->snipingViewRangeMod = 0;
        p->farPlaneHighResDist = 100000;
        Player::GetInstance()->Reset();
        // The controls at rest on foot, as the game's frames leave them: a cinematic's start
        // waits for a handler switch under way.
        CControlManager::GetInstance()->SetResting(CControlManager::kOnFoot);
        // No transition and no texture work left by an earlier test: the story's streaming
        // waits would take either for a world that is still loading.
        ResetStreamingTransition();
        CStreamTextureManager::GetInstance()->Clear();
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
        // A world's first load reads the city's navigation data into the process's instance once
        // the process has its work files (an earlier test may have made them): into the test's
        // here, so that the tests after this one find the process's as they expect it.
        PhysicMgr::SetInstance(&worldLevel_);
    }
    ~GeneratedCity() override {
        PhysicMgr::SetInstance(nullptr);
        WaitForPasses();
        if (camera_) camera_->remove();
        World::GetInstance()->ReleaseDeviceObjects();
        // The level physics world Init made, after the level's objects: the player character
        // keeps a body of it. The lock marker the player made goes with the device of its
        // textures.
        manager->ClearAll();
        // The weapons the characters gave back keep models of this test's driver.
        WeaponManager::GetInstance()->DestroyFreeInventories();
        Lock::Destroy();
        // The vehicles' shared parts as the level's teardown lets them go, the moored boat's
        // clipping material among them, while its driver is there.
        ReleaseVehicleEffects();
        // The pooled models (the job cars' loaded scene files) go while the driver of their
        // materials is there, as at the game's end; the NPCs' binding records name pooled
        // instances of this test's scene manager and go first, as in the game's teardown, and
        // so does the boats' clipping material, made with this test's driver.
        NPC::ForgetNodeRecords();
        ReleaseVehicleEffects();
        SceneNodeManager::GetInstance()->clear();
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        *GetPerformanceProfile() = saved_;
        Player::GetInstance()->Reset();
        // A story's teleport or mission start leaves the process in map mode, which later
        // tests would take for a game that is not interactive.
        ResetStreamingTransition();
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }
    // The build's city in the application's data folder, whose pack folder becomes the current
    // folder: the engine's file system opens the city's files relative to it, as in the program.
    void CopyCity() {
        ASSERT_EQ(kztest::run("cp -r " + kztest::shellQuote(std::string(KZ_CITY_DATA) + "/.") + " " +
                              kztest::shellQuote(app_.data())),
                  0);
        ASSERT_TRUE(ReadFacts(app_.data(), facts_));
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        // As start-up does.
        ASSERT_TRUE(app_.EnterPackFolder(app_.GetDevice()));
    }
    // The copy's level collision file as the world's first load reads it, made the process's
    // instance (which the path search and the casts use); the test sets the fixture's back.
    void LoadLevel(GameDataFilesMgr& files, PhysicMgr& level) {
        ASSERT_TRUE(files.Init());
        PhysicMgr::SetInstance(&level);
        level.load("level.bin", &files);
        ASSERT_TRUE(level.IsLoaded());
    }
    // The copy's pack folder, where the game's files lie (start-up makes it the current folder).
    std::string pack() const { return app_.data() + "/_pack"; }
    void WaitForPasses() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const CityPart& part : World::GetInstance()->GetParts())
            while (part.batchMesh && !part.batchMesh->isPassDone() && std::chrono::steady_clock::now() < end) {
                app_.GetDevice()->getFrameTaskConsumer()->consume(false);
                kzf::Sleep(0);
            }
    }
    // Streams from the centre, the scene's camera there (levels of detail are chosen from it).
    void StreamAt(const quarra::vector3d& centre) {
        quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
        if (!camera_) {
            camera_ = new quarra::CCameraSceneNode(-1, centre, centre + quarra::vector3d(1000, 0, 0), false);
            scene->getRootSceneNode()->addChild(camera_.get());
        }
        camera_->setPosition(centre);
        camera_->setTarget(centre + quarra::vector3d(1000, 0, 0));
        camera_->setUpVector({0, 0, 1});
        camera_->updateAbsoluteTransformation(0);
        scene->setActiveCamera(camera_.get());
        for (int i = 0; i < 3; ++i) {
            World::GetInstance()->UpdateStreaming(centre, 8000.f, 9000.f);
            WaitForPasses();
        }
    }

    using Streamed = gametest::Streamed;
    static Streamed StreamedSince(const std::string& log, size_t from, const std::string& part) {
        return gametest::StreamedSince(log, from, part);
    }

    PerformanceProfile saved_;
    gametest::DeviceApplication app_{0};
    CityFacts facts_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
    std::string cwd_;
    PhysicMgr worldLevel_;
};

} // namespace

// The build wrote its city from seed 1 (KZ_CITY_DATA): a second run of that seed here must write
// the same files, and another seed another city.
TEST_F(GeneratedCity, TheSameSeedWritesTheSameFiles) {
    kztest::TempDir a, c;
    ASSERT_TRUE(Generate(a.path(), 1));
    ASSERT_TRUE(Generate(c.path(), 2));
    const char* const files[] = {"world.gmap", "city_in.bdae", "city_out.bdae", "city_in.bin", "city_out.bin",
                                 "level.bin", "lod.gmap", "metatypes.gmap", "Locations.gmap", "city_facade_a.tga",
                                 "city_cube.tga", "CustomEffects.bdae", "irradiance.ird", "str_info.bin", "ingame.fr",
                                 "_packRes/PhonePerformanceProfiles.gmap", "_packRes/shaders.pak", "Achievements.gmap",
                                 "Mayhem.gmap", "Factions.array", "tarsa_water.bdae", "ocean.bdae", "ground_lowres.bdae", "far_pelvor.bdae", "city_water.tga",
                                 "anim_ingame.cst.desc.gmap", "AnimationSets.gmap", "weapon_rifle.bdae", "weapon_chainsaw.bdae",
                                 "p_chainsaw_smoke_00.bdae", "projectile.bdae",
                                 "sounds.pak", "_packRes/SONRA_SDD.xml", "_packRes/radio_rock_song_0.ogg",
                                 "_packRes/music_city.srm", "RadioStation.gmap", "CharacterSoundFX.gmap"};
    // The game's files lie in the pack folder.
    auto game = [](const kztest::TempDir& dir, const std::string& name) { return dir.file("_pack/" + name); };
    for (const char* name : files) {
        const std::vector<uint8_t> first = kztest::readFile(game(a, name));
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, kztest::readFile(std::string(KZ_CITY_DATA) + "/_pack/" + name)) << name;
    }
    // Another seed, another city.
    EXPECT_NE(kztest::readFile(game(a, "city_in.bdae")), kztest::readFile(game(c, "city_in.bdae")));
    EXPECT_NE(kztest::readFile(game(a, "level.bin")), kztest::readFile(game(c, "level.bin")));
}

TEST_F(GeneratedCity, TheCrimeAndFactionTablesLoad) {
    CopyCity();
    gametest::LogCapture log;
    FactionsManager* factions = FactionsManager::GetInstance();
    factions->Load();
    EXPECT_TRUE(factions->IsHostile(FactionsManager::kPlayer, FactionsManager::kPolice));
    EXPECT_TRUE(factions->IsHostile(FactionsManager::kPolice, FactionsManager::kPlayer));
    EXPECT_TRUE(factions->IsFriendly(FactionsManager::kPolice, FactionsManager::kCivilian));
    factions->SetDefaults();
    WantedLevelManager::Destroy();
    const WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    ASSERT_EQ(wanted->crimeTable.size(), 16u);
    for (const std::vector<int32_t>& row : wanted->crimeTable) EXPECT_EQ(row.size(), 6u);
    WantedLevelManager::Destroy();
    EXPECT_EQ(log.text(), "");
}

TEST_F(GeneratedCity, BothPartsStreamWithLevelsOfDetailAndSwitchAtTheCityBox) {
    CopyCity();
    World* world = World::GetInstance();
    world->Init("world.gmap");
    ASSERT_EQ(world->GetParts().size(), 2u);
    for (const CityPart& part : world->GetParts()) {
        ASSERT_TRUE(part.batchMesh && part.sceneNode && part.materials) << part.sceneName;
        EXPECT_TRUE(part.lodStreaming) << part.sceneName;
    }
    const CityPart& inner = world->GetParts()[0];
    const CityPart& outer = world->GetParts()[1];

    // At the spawn point the inner part streams in whole (every grid item, with the finer levels
    // of the buildings near enough); the outer holds nothing. The log tells what came, once.
    gametest::LogCapture log;
    StreamAt(facts_.spawn);
    EXPECT_EQ(world->GetActivePart(), &inner);
    for (uint32_t i = 0; i < uint32_t(facts_.parts[0].items); ++i) EXPECT_TRUE(inner.batchMesh->hasSegment(i)) << i;
    EXPECT_EQ(outer.batchMesh->getSegmentCount(), 0u);
    Streamed streamed = StreamedSince(log.text(), 0, "city_in");
    EXPECT_EQ(streamed.segmentsIn, facts_.parts[0].items) << log.text();
    EXPECT_EQ(streamed.segmentsOut, 0);
    EXPECT_EQ(streamed.batchesIn, int(inner.batchMesh->getBatchIds().size()));
    EXPECT_EQ(streamed.batchesOut, 0);
    EXPECT_EQ(StreamedSince(log.text(), 0, "city_out").reports, 0) << "nothing streamed there";
    EXPECT_FALSE(log.contains("streaming switches")) << log.text();
    // Only one part streams at a time, so each carries what lies just across the city box's
    // edge (the street and the first buildings beyond it): from near the edge the camera looks
    // into them.
    auto beyondTheEdge = [](const CityPart& part, uint32_t items, bool east) {
        int count = 0;
        for (uint32_t i = 0; i < items; ++i) {
            quarra::SStreamedSegmentInfo info;
            if (!part.batchMesh->getSegmentInfo(i, info) || !info.Box) continue;
            if (east ? info.Box->MinEdge.X > 100206.08f : info.Box->MaxEdge.X < 100206.08f) ++count;
        }
        return count;
    };
    EXPECT_GT(beyondTheEdge(inner, uint32_t(facts_.parts[0].items), true), 4);

    // Next to a tall building its finer level (the segments after the grid items) is in; from the
    // far end of the part it is not.
    const auto& lod = facts_.parts[0].lods[0];
    const uint32_t finer = uint32_t(facts_.parts[0].items);   // the first LOD object's first segment
    size_t mark = log.text().size();
    StreamAt({lod[0] - 200, lod[1] - 200, 300});
    EXPECT_TRUE(inner.batchMesh->hasSegment(finer));
    if (!StreamedSince(log.text(), 0, "city_in").finerIn) {
        EXPECT_GE(StreamedSince(log.text(), mark, "city_in").finerIn, 1) << log.text();
    }
    const auto& box = facts_.parts[0].box;
    const quarra::vector3d far(lod[0] < (box[0] + box[3]) / 2 ? box[3] - 100 : box[0] + 100,
                               lod[1] < (box[1] + box[4]) / 2 ? box[4] - 100 : box[1] + 100, 300);
    if ((far - quarra::vector3d(lod[0], lod[1], 0)).getLength() > 4500) {
        mark = log.text().size();
        StreamAt(far);
        EXPECT_FALSE(inner.batchMesh->hasSegment(finer));
        EXPECT_GE(StreamedSince(log.text(), mark, "city_in").finerOut, 1) << log.text();
    }

    // East of the city box the outer part takes over and the inner one lets go.
    const auto& outerBox = facts_.parts[1].box;
    mark = log.text().size();
    StreamAt({(outerBox[0] + outerBox[3]) / 2, (outerBox[1] + outerBox[4]) / 2, 500});
    EXPECT_EQ(world->GetActivePart(), &outer);
    EXPECT_EQ(inner.batchMesh->getSegmentCount(), 0u);
    EXPECT_GE(outer.batchMesh->getSegmentCount(), uint32_t(facts_.parts[1].items));
    EXPECT_EQ(log.count("is outside the city box: streaming switches from city part city_in to city_out"), 1u) << log.text();
    EXPECT_GT(beyondTheEdge(outer, uint32_t(facts_.parts[1].items), false), 4);
    streamed = StreamedSince(log.text(), mark, "city_out");
    EXPECT_GE(streamed.segmentsIn, facts_.parts[1].items) << log.text();
    EXPECT_GE(streamed.batchesIn, 1);
}

TEST_F(GeneratedCity, TheCollisionFileMatchesTheDrawnBuildings) {
    CopyCity();
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    std::mt19937 random(97);
    for (size_t p = 0; p < facts_.parts.size(); ++p) {
        const CityFacts::Part& part = facts_.parts[p];
        std::uniform_real_distribution<float> x(part.box[0] + 1, part.box[3] - 1), y(part.box[1] + 1, part.box[4] - 1);
        for (int i = 0; i < 400; ++i) {
            const float px = x(random), py = y(random);
            // The top of what stands there (0: the ground), points near a wall left out.
            float expected = 0;
            bool nearWall = false;
            for (const auto& s : part.solids) {
                const bool inside = px > s[0] && px < s[2] && py > s[1] && py < s[3];
                const bool close = px > s[0] - 2 && px < s[2] + 2 && py > s[1] - 2 && py < s[3] + 2;
                if (inside) expected = std::max(expected, s[4]);
                nearWall = nearWall || (close && !(px > s[0] + 2 && px < s[2] - 2 && py > s[1] + 2 && py < s[3] - 2));
            }
            if (nearWall) continue;
            quarra::vector3d hit;
            ASSERT_EQ(RayCastLevelTriangles(level, nullptr, {px, py, 5000}, {0, 0, -6000}, &hit, nullptr, true), 0)
                << px << ", " << py;
            EXPECT_NEAR(hit.Z, expected, 0.5f) << px << ", " << py;
        }
    }
    PhysicMgr::SetInstance(&worldLevel_);
}

// The city's ground is one network on foot and one for driving: between random points of the
// sidewalks, parks and crossings a pedestrian's route (off the building bases) reaches its
// destination, and between random points of the streets a driver's stays on roads and crossings,
// across blocks and across the city box's edge between the parts. (The roofs are ground too,
// but no route's ends lie there.)
TEST_F(GeneratedCity, EveryPointOfTheWalkwaysAndStreetsIsReachable) {
    CopyCity();
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    // Points of the categories over both parts, each on the ground triangle it looks up.
    const std::array<float, 6>& west = facts_.parts[0].box;
    const std::array<float, 6>& east = facts_.parts[1].box;
    std::mt19937 random(110);
    std::uniform_real_distribution<float> x(west[0] + 1, east[3] - 1), y(west[1] + 1, west[4] - 1);
    auto pointOf = [&](std::initializer_list<int> categories) {
        for (;;) {
            const quarra::vector3d p(x(random), y(random), 0);
            uint32_t id = kNoTriangle;
            float height = kNoHeightYet;
            level.GetTriangleFromPos(id, p, height);
            if (id == kNoTriangle) continue;
            const int category = level.CategoryOfTriangle(id);
            for (int c : categories)
                if (c == category) return std::make_pair(p, id);
        }
    };
    struct Case {
        const char* what;
        int mode;
        std::initializer_list<int> ends, allowed;
    } cases[] = {
        {"on foot", 0, {kNavSidewalk, kNavPark, kNavIntersection}, {kNavRoad, kNavSidewalk, kNavPark, kNavIntersection}},
        {"driving", 1, {kNavRoad, kNavIntersection}, {kNavRoad, kNavIntersection}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int crossings = 0;
        for (int n = 0; n < 150; ++n) {
            const auto [from, start] = pointOf(c.ends);
            const auto [to, goal] = pointOf(c.ends);
            PhysicAttributes attrs(1, nullptr, false);
            ASSERT_EQ(ComputeShortestPath(&attrs, 0, c.mode, &from, nullptr, nullptr, &to, nullptr, nullptr, 0, true, 0), 1);
            const NavPath& path = attrs.path;
            ASSERT_GT(path.stepCount, 0) << "no route from " << from.X << ", " << from.Y << " to " << to.X << ", " << to.Y;
            EXPECT_EQ(path.stepTriangles[0] & ~1u, start & ~1u);
            EXPECT_EQ(path.stepTriangles[size_t(path.stepCount) - 1] & ~1u, goal & ~1u);
            for (int32_t i = 0; i < path.stepCount; ++i) {
                const int category = level.CategoryOfTriangle(path.stepTriangles[size_t(i)]);
                EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), category), c.allowed.end())
                    << "step " << i << " of the route from " << from.X << ", " << from.Y << " is of category " << category;
            }
            crossings += (from.X < west[3]) != (to.X < west[3]);
        }
        EXPECT_GT(crossings, 20) << "routes between the parts";
    }
    PhysicMgr::SetInstance(&worldLevel_);
}

TEST_F(GeneratedCity, GameplayObjectsStandWhereTheGeneratorPutThem) {
    CopyCity();
    manager->LoadMetaTypes("./metatypes.gmap");
    World* world = World::GetInstance();
    world->Init("world.gmap");
    world->LoadGameplay();
    LevelObject* player = manager->FindObject("Player", false);
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(player->GetPosition().X, facts_.spawn.X, 1);
    EXPECT_NEAR(player->GetPosition().Y, facts_.spawn.Y, 1);
    auto* loop = dynamic_cast<Path*>(manager->FindObject("FlyLoop", false));
    ASSERT_NE(loop, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        quarra::vector3d point;
        ASSERT_TRUE(loop->GetPoint(i, point)) << i;
        EXPECT_NEAR((point - facts_.loop[size_t(i)]).getLength(), 0, 1) << i;
    }
    // The story's walk in each part: from the first checkpoint along the street to the teleport.
    for (const std::string part : {"city_in", "city_out"}) {
        SCOPED_TRACE(part);
        auto* walk = dynamic_cast<Path*>(manager->FindObject((part + "_path_0").c_str(), false));
        const LevelObject* from = manager->FindObject((part + "_checkpoint_0").c_str(), false);
        const LevelObject* to = manager->FindObject(("teleport_" + part).c_str(), false);
        ASSERT_TRUE(walk && from && to);
        ASSERT_EQ(walk->GetPointCount(), 3);
        quarra::vector3d first, last;
        ASSERT_TRUE(walk->GetPoint(0, first) && walk->GetPoint(2, last));
        EXPECT_NEAR(first.X, from->GetPosition().X, 1);
        EXPECT_NEAR(first.Y, from->GetPosition().Y, 1);
        EXPECT_NEAR(last.X, to->GetPosition().X, 1);
        EXPECT_NEAR(last.Y, to->GetPosition().Y, 1);
    }
    // The camera's loop keeps to the streets: no point of it, at the height it flies, lies in or
    // within reach of the camera's near plane of a building or crate of either part.
    constexpr float kClearance = 40;
    for (size_t i = 0; i < facts_.loop.size(); ++i) {
        const quarra::vector3d& a = facts_.loop[i];
        const quarra::vector3d& b = facts_.loop[(i + 1) % facts_.loop.size()];
        const int steps = int((b - a).getLength() / 16) + 1;
        for (int k = 0; k <= steps; ++k) {
            const quarra::vector3d p = a + (b - a) * (float(k) / float(steps));
            for (const CityFacts::Part& part : facts_.parts)
                for (const auto& s : part.solids) {
                    const bool inside = p.X > s[0] - kClearance && p.X < s[2] + kClearance && p.Y > s[1] - kClearance &&
                                        p.Y < s[3] + kClearance && p.Z < s[4] + kClearance;
                    ASSERT_FALSE(inside) << "leg " << i << " at (" << p.X << ", " << p.Y << ", " << p.Z << ") meets the solid ("
                                         << s[0] << ", " << s[1] << ")-(" << s[2] << ", " << s[3] << ") of height " << s[4];
                }
        }
    }
    int checkpoints = 0, items = 0, teleports = 0;
    for (int list = 0; list < GameObjectManager::kListCount; ++list)
        for (LevelObject* o = manager->lists[list].first; o; o = o->next) {
            const bool teleport = dynamic_cast<Teleport*>(o) != nullptr;
            teleports += teleport;
            checkpoints += !teleport && dynamic_cast<Checkpoint*>(o) != nullptr;
            items += dynamic_cast<Item*>(o) != nullptr;
        }
    // Two race checkpoints a part, and the side missions' dormant pickups and drop-offs; the
    // items are those of the side missions, the heal power's and the cash ahead of the start.
    EXPECT_EQ(checkpoints, 4 + 8);
    EXPECT_EQ(items, 8);
    EXPECT_EQ(teleports, 2);
    // The heal power's pickup lies beside the start, of the metatype that charges that power.
    auto* power = dynamic_cast<Item*>(manager->FindObject("PowerPickupHeal_start", false));
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->metaTypeIndex, 273);
    EXPECT_LT((power->GetPosition() - player->GetPosition()).getLength(), 300.0f);
}

// The side missions over the city: a taxi waits beside the start; in it the offer comes, the
// screen's OK starts the first stage, the player reaches the pickup and the delivery point the
// job places on the city's walkways, and the stage's reward is paid. The level's collection and
// rescue points are there for the other two jobs.
TEST_F(GeneratedCity, TheTaxiJobsFirstStageRunsAndPays) {
    CopyCity();
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    manager->LoadMetaTypes("./metatypes.gmap");
    World* world = World::GetInstance();
    world->Init("world.gmap");
    world->LoadGameplay();
    LevelObject* player = manager->FindObject("Player", false);
    LevelObject* taxi = manager->FindObject("Taxi_start", false);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(taxi, nullptr);
    EXPECT_EQ(taxi->metaTypeIndex, 496);
    EXPECT_LT((taxi->GetPosition() - player->GetPosition()).getLength(), 600.0f);
    SetPlayerObject(player);
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    StateMachine* machine = StateMachine::GetInstance();
    machine->Clear();
    SideMissionManager::Create();
    EXPECT_EQ(static_cast<CollectionJob*>(SideMissionManager::collectionJob)->pickupPoints.size(), 4u);
    EXPECT_EQ(static_cast<RescueJob*>(SideMissionManager::rescueJob)->dropOffPoints.size(), 4u);
    auto frame = [&](int32_t ms) {
        machine->Update(double(ms));
        SideMissionManager::Update(ms);
        manager->PurgeDeleted();
    };
    // Into the taxi; the offer comes within three seconds.
    GetPlayerState().currentVehicle = taxi;
    for (int i = 0; i < 200 && SideMissionManager::managerState != kSideMissionOffered; ++i) frame(20);
    ASSERT_EQ(SideMissionManager::managerState, kSideMissionOffered);
    ASSERT_EQ(SideMissionManager::current, SideMissionManager::taxiJob);
    SideMissionManager::OnButtonPressed();
    ASSERT_EQ(machine->StateCount(), 1u);
    NativeMenuMgr::GetInstance()->popupAnswer = 2;
    NativeMenuMgr::GetInstance()->popupAnswered = true;
    frame(20);
    EXPECT_EQ(machine->StateCount(), 0u);
    auto* job = static_cast<TaxiJob*>(SideMissionManager::taxiJob);
    for (int i = 0; i < 5 && job->jobState != kJobToPickup; ++i) frame(20);
    ASSERT_EQ(job->jobState, kJobToPickup);
    // The pickup lies on a walkway of the city, as far as the city allows from the start.
    ASSERT_NE(job->target, nullptr);
    const quarra::vector3d pickup = job->target->GetPosition();
    uint32_t id = kNoTriangle;
    float height = kNoHeightYet;
    level.GetTriangleFromPos(id, pickup, height);
    EXPECT_NE(id, kNoTriangle);
    EXPECT_GT((pickup - player->GetPosition()).getLength(), 1000.0f);
    player->SetPosition(pickup);
    for (int i = 0; i < 100 && job->jobState != kJobDelivering; ++i) frame(20);
    ASSERT_EQ(job->jobState, kJobDelivering);
    ASSERT_NE(job->target, nullptr);
    EXPECT_GE(job->timer, kSideMissionMinTimeMs);
    const float reward = job->reward;
    EXPECT_GT(reward, 0.0f);
    const int32_t cash = Player::GetInstance()->cash;
    player->SetPosition(job->target->GetPosition());
    for (int i = 0; i < 100 && SideMissionManager::managerState != kSideMissionBetweenStages; ++i) frame(20);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionBetweenStages);
    EXPECT_EQ(job->stage, 2);
    EXPECT_EQ(Player::GetInstance()->cash, cash + int32_t(reward));
    SideMissionManager::StopSideMission(0);
    SideMissionManager::Destroy();
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    GetPlayerState().currentVehicle = nullptr;
    SetPlayerObject(nullptr);
    // The removals made the lock marker (with the device's materials): it goes with the device.
    Lock::Destroy();
    PhysicMgr::SetInstance(&worldLevel_);
}

// The story's mission on the generated city, headless: a new game's story waits at the offer
// checkpoint; the player's arrival starts the mission through its intro screen; the cinematic
// speaks the dialogue's lines (the subtitles from the city's text packs, through the cinematic
// overlay); the player reaches the second checkpoint and the target dies. The mission completes
// with the reward screen, pays its cash and respect, and the mission script's end writes the
// progress and mission files, which tools/save_file.py decodes with the mission's completed bit.
TEST_F(GeneratedCity, TheStorysMissionPlaysThroughAndItsFilesAreWritten) {
    CopyCity();
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    manager->LoadMetaTypes("./metatypes.gmap");
    World* world = World::GetInstance();
    world->Init("world.gmap");
    world->LoadGameplay();
    LevelObject* start = manager->FindObject("Player", false);
    LevelObject* offer = manager->FindObject("city_in_checkpoint_1", false);
    LevelObject* second = manager->FindObject("city_in_checkpoint_0", false);
    ASSERT_TRUE(start && offer && second);
    // The player: a character of the city's pedestrians at the player's start.
    auto* player = new Character(true);
    player->name = "hero";
    player->sceneNode = new quarra::CEmptySceneNode(-1);
    player->SetMetaType(640);
    player->SetPosition(start->GetPosition());
    player->flags |= LevelObject::kFlagActive;
    manager->AddToList(player, 0);
    SetPlayerObject(player);
    // The scripts and tables read through the game's file system, from the pack folder.
    DataFileSystem dataFiles;
    TextManager texts;
    texts.SetLanguage(0);
    texts.SetLanguageIndex(0);
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    SetDataSaveEnabled(true);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    scripts->LoadScriptNames();
    scripts->LoadAllScripts();
    StoryManager* story = StoryManager::GetInstance();
    story->Reset();
    ASSERT_TRUE(story->GetMission()->LoadRecords("./Missions.gmap"));
    PlayerStandIn* progress = Player::GetInstance();
    const int32_t cash = progress->cash;
    const int32_t respect = progress->respectPoints;
    StateMachine* machine = StateMachine::GetInstance();
    machine->Clear();
    TakeStandInCalls();
    std::vector<std::string> calls;
    // The in-game state's part of a frame that the story needs: the map's streaming transition
    // (the mission's start shows the map) with the world's passes, the intro screen answered.
    auto frame = [&](int32_t ms) {
        if (GSMissionIntro::IsActive()) NativeMenuMgr::GetInstance()->missionIntroDone = true;
        machine->Update(double(ms));
        UpdateStreamingTransition(ms);
        app_.GetDevice()->getFrameTaskConsumer()->consume(false);
        // The engine's animation walk moves a cinematic's timeline on before the scripts' frame.
        if (quarra::ISceneNodeAnimator* timeline = scripts->GetCinematicTimeline()) timeline->onPostAnimate(uint32_t(ms));
        scripts->Update(ms);
        manager->PurgeDeleted();
        for (std::string& c : TakeStandInCalls())
            if (c.rfind("menu cinematic", 0) == 0 || c.rfind("menu replayable", 0) == 0 || c.rfind("menu in-game text 1", 0) == 0)
                calls.push_back(std::move(c));
    };
    auto runUntil = [&](const std::function<bool()>& done, int32_t frames) {
        for (int32_t i = 0; i < frames && !done(); ++i) frame(20);
        return done();
    };
    auto said = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };

    scripts->StartInitialScripts();
    Script* mission1 = scripts->GetScriptByName("Mission1", kStoryScript);
    ASSERT_NE(mission1, nullptr);
    ASSERT_TRUE(runUntil([&] { return mission1->state == kScriptRunning; }, 10));
    for (int32_t i = 0; i < 10; ++i) frame(20);
    EXPECT_FALSE(story->IsMissionRunning()) << "waiting at the offer checkpoint";
    player->SetPosition(offer->GetPosition());
    ASSERT_TRUE(runUntil([&] { return story->IsMissionRunning(); }, 50))
        << "command " << mission1->current << " id " << (mission1->GetCommand(0) ? mission1->GetCommand(0)->GetId() : -1)
        << " health " << player->GetHealth() << " at "
        << (player->GetPosition() - offer->GetPosition()).getLength() << " state " << mission1->state;
    // The intro, the cinematic with its dialogue, the wait for the world: then the objective.
    ASSERT_TRUE(runUntil([&] { return story->GetMission()->objectiveText == 12300; }, 3000))
        << "mission state " << story->GetMission()->GetState() << ", command " << mission1->current << " scene "
        << scripts->HasCinematicScene() << " cinematic " << scripts->cinematicState.load() << " streaming "
        << scripts->waitForStreaming.load() << " fade " << scripts->fadeAlpha.load() << " time " << scripts->GetCinematicTime();
    EXPECT_TRUE(said("menu cinematic dialogue 12301"));
    EXPECT_TRUE(said("menu cinematic dialogue 12302"));
    EXPECT_TRUE(said("menu cinematic dialogue -1"));

    player->SetPosition(second->GetPosition());
    LevelObject* target = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            target = scripts->FindObjectByName("Mission1_Target");
            return target && mission1->GetCommand(0) && mission1->GetCommand(0)->GetId() == StoryWaitKilledParams::kId;
        },
        500));
    Character* victim = AsCharacter(target);
    ASSERT_NE(victim, nullptr);
    victim->m_stateFlags |= Character::kStateDead;
    ASSERT_TRUE(runUntil([&] { return mission1->finishCount == 1; }, 500)) << "command " << mission1->current;
    EXPECT_TRUE(said("menu replayable complete 12306 12303"));
    EXPECT_EQ(story->GetMission()->GetState(), kMissionCompleted);
    EXPECT_EQ(progress->cash, cash + 500);
    EXPECT_EQ(progress->respectPoints, respect + 100);

    const std::string tool = std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/save_file.py");
    ASSERT_TRUE(kztest::writeFile(app_.temporary() + "/missions.json", R"({"MMSK": [[0, 1], [1, 0], [2, 0], [3, 0], [4, 0], [5, 0], [6, 0], [7, 0]]})"));
    int32_t status = -1;
    const std::string missions = kztest::runOutput(tool + " check-plain " +
                                                       kztest::shellQuote(app_.documents() + "/" + GetMissionsSaveFileName()) + " " +
                                                       kztest::shellQuote(app_.temporary() + "/missions.json") + " 2>&1",
                                                   &status);
    EXPECT_EQ(status, 0) << missions;
    const std::string decoded =
        kztest::runOutput(tool + " decode-progress " + kztest::shellQuote(app_.documents() + "/" + GetSaveFileName()), &status);
    EXPECT_EQ(status, 0) << decoded;
    EXPECT_NE(decoded.find("\"checksum_ok\": true"), std::string::npos) << decoded;

    scripts->Clear();
    story->Reset();
    machine->Clear();
    SetDataSaveEnabled(false);
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    SetPlayerObject(nullptr);
    Lock::Destroy();
    PhysicMgr::SetInstance(&worldLevel_);
}

// The default story over the generated city, headless, from a new game to the mission's end: the
// story compiled into the city's pack folder steps in the game's frame (the state machine and the
// script manager). The player (a character of the test's, as the data's player record is only a
// placement yet) walks onto the offer, confirms the mission's intro and skips its cinematic; the
// mission brings its target, a pedestrian of the city, into the world. Walking onto the mission's
// checkpoint completes that step; killing the target completes the next and ends the mission.
TEST_F(GeneratedCity, ANewGamesMissionReachesItsCheckpointAndEndsWhenItsSpawnedTargetIsKilled) {
    CopyCity();
    DataFileSystem gameFiles;
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    manager->LoadMetaTypes("./metatypes.gmap");
    World* world = World::GetInstance();
    world->Init("world.gmap");
    world->LoadGameplay();
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    scripts->LoadScriptNames();
    scripts->LoadAllScripts();
    StoryManager* story = StoryManager::GetInstance();
    Mission* missions = story->GetMission();
    ASSERT_TRUE(missions->LoadRecords("./Missions.gmap"));
    Script* mission = scripts->GetScriptByName("Mission1", kStoryScript);
    ASSERT_NE(mission, nullptr);
    const LevelObject* start = manager->FindObject("Player", false);
    const LevelObject* offer = manager->FindObject("city_in_checkpoint_1", false);
    LevelObject* checkpoint = manager->FindObject("city_in_checkpoint_0", false);
    ASSERT_TRUE(start && offer && checkpoint);
    const quarra::vector3d goal = checkpoint->GetPosition();
    ASSERT_GT((goal - offer->GetPosition()).getLength(), 1000.0f);
    int32_t checkpointAt = -1, killedAt = -1;
    for (int32_t i = 0; i < mission->GetCount(); ++i) {
        ScriptCommand* c = mission->GetCommandAt(i);
        if (auto* wait = dynamic_cast<StoryWaitCheckpoint*>(c); wait && wait->checkpoint.text == "city_in_checkpoint_0")
            checkpointAt = i;
        if (dynamic_cast<StoryWaitKilled*>(c)) killedAt = i;
    }
    ASSERT_GT(checkpointAt, 0);
    ASSERT_GT(killedAt, checkpointAt);

    // The player, a pedestrian of the city, a street away from where a new game places it.
    auto* hero = new Character(false);
    hero->name = "hero";
    hero->sceneNode = new quarra::CEmptySceneNode(-1);
    hero->SetMetaType(640);
    hero->SetPosition(start->GetPosition() + quarra::vector3d(0, -500, 0));
    hero->flags |= LevelObject::kFlagActive;
    manager->AddToList(hero, 0);
    SetPlayerObject(hero);
    StateMachine* machine = StateMachine::GetInstance();
    machine->Clear();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            machine->Update(16.0);
            scripts->Update(16);
            manager->PurgeDeleted();
        }
    };

    // A new game: the mission waits at its offer until the player comes.
    scripts->StartInitialScripts();
    frames(10);
    EXPECT_EQ(mission->state, kScriptRunning);
    EXPECT_EQ(mission->current, 0);
    EXPECT_FALSE(story->IsMissionRunning());
    hero->SetPosition(offer->GetPosition());
    // What the player does on the way: the intro's button, the cinematic's skip key.
    for (int i = 0; i < 500 && mission->current < checkpointAt; ++i) {
        frames(1);
        if (missions->GetState() == kMissionIntro) menus->missionIntroDone = true;
        if (scripts->HasCinematicScene()) {
            const ScriptKeyEvent skip(ScriptKeyEvent::kSkipKey, ScriptKeyEvent::kPressed);
            scripts->OnEvent(&skip);
        }
    }
    ASSERT_EQ(mission->current, checkpointAt);
    EXPECT_EQ(missions->GetState(), kMissionRunning);
    EXPECT_EQ(scripts->GetVariable(1), 1);
    auto* target = dynamic_cast<Character*>(scripts->FindObjectByName("Mission1_Target"));
    ASSERT_NE(target, nullptr) << "the story's target is a pedestrian of the city";
    EXPECT_TRUE(target->metaTypeIndex == 640 || target->metaTypeIndex == 641);
    const LevelObject* spot = manager->FindObject("Spot_Mission1_Target", false);
    ASSERT_NE(spot, nullptr);
    EXPECT_LT((target->GetPosition() - spot->GetPosition()).getLength(), 1.0f) << "where its walk starts";
    EXPECT_GT(target->GetHealth(), 0) << "alive";
    EXPECT_EQ(GPS::GetInstance()->GetDestinations().size(), 1u) << "the route leads to the checkpoint";

    // Away from the checkpoint the mission waits; on it, the step is done.
    frames(10);
    EXPECT_EQ(mission->current, checkpointAt);
    hero->SetPosition(goal + quarra::vector3d(100, 0, 0));
    for (int i = 0; i < 10 && mission->current < killedAt; ++i) frames(1);
    ASSERT_EQ(mission->current, killedAt);
    EXPECT_EQ(scripts->GetVariable(1), 2);
    EXPECT_TRUE(GPS::GetInstance()->GetDestinations().empty());
    EXPECT_EQ(missions->GetConditionCount(), 1) << "the countdown runs";
    EXPECT_TRUE(menus->HasMapPoint(target)) << "the target is marked";

    // The target lives: the mission waits; killed, the next step is done and the mission ends.
    frames(10);
    EXPECT_EQ(mission->current, killedAt);
    target->die(false);
    for (int i = 0; i < 10 && mission->finishCount == 0; ++i) frames(1);
    EXPECT_EQ(mission->finishCount, 1);
    EXPECT_EQ(scripts->GetVariable(1), 3);
    EXPECT_FALSE(menus->HasMapPoint(target));
    EXPECT_NE(missions->GetState(), kMissionRunning);

    SetPlayerObject(nullptr);
    machine->Clear();
    scripts->Clear();
    story->Reset();
    GPS::GetInstance()->ClearDestinations();
    menus->mapPoints.clear();
    menus->missionIntroDone = false;
    if (hero->list) manager->RemoveFromList(hero);
    delete hero;
    // The lock marker, made with the device's materials, goes with the device.
    Lock::Destroy();
    PhysicMgr::SetInstance(&worldLevel_);
}

TEST_F(GeneratedCity, DamagedDataFailsTheLoadWithItsReasonAndNeverCrashes) {
    CopyCity();
    GameDataFilesMgr files;
    ASSERT_TRUE(files.Init());
    struct Case {
        const char* what;
        std::string damage;     // a shell command run in the pack folder
        const char* problem;    // what World::GetLoadProblem says
    };
    const Case cases[] = {
        {"nothing damaged", "true", ""},
        {"a cut archive", "head -c 3000 city_out.bdae > cut && mv cut city_out.bdae",
         "city_out.bdae: the scene archive is cut or damaged"},
        {"a missing part", "rm city_in.bdae", "city_in.bdae: the scene archive cannot be opened"},
        {"a bad collision file", "head -c 200 level.bin > cut && mv cut level.bin", "the level collision file "},
        {"a cut world file", "head -c 80 world.gmap > cut && mv cut world.gmap", "world.gmap: city part 1 of 2 is damaged"},
    };
    World* world = World::GetInstance();
    world->SetLoadDataFiles(&files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The build's city again, then this case's damage.
        ASSERT_EQ(kztest::run("cp -r " + kztest::shellQuote(std::string(KZ_CITY_DATA) + "/.") + " " +
                              kztest::shellQuote(app_.data()) + " && cd " + kztest::shellQuote(pack()) + " && " + c.damage),
                  0);
        PhysicMgr level;
        PhysicMgr::SetInstance(&level);
        GS3DStuff state;
        int32_t progress = 0;
        gametest::LogCapture log;
        const int32_t next = state.InitStep(2, &progress);
        if (*c.problem == 0) {
            EXPECT_EQ(next, 3);
            EXPECT_EQ(GS3DStuff::GetLoadFailure(), GS3DStuff::LoadFailure::kNone);
            EXPECT_TRUE(level.IsLoaded());
        } else {
            EXPECT_EQ(next, GS3DStuff::kLoadFailed);
            EXPECT_NE(world->GetLoadProblem().find(c.problem), std::string::npos) << world->GetLoadProblem();
            EXPECT_NE(std::string(GS3DStuff::GetLoadFailureReason()).find(c.problem), std::string::npos);
            EXPECT_TRUE(log.contains("loading failed in phase 2")) << log.text();
            EXPECT_TRUE(log.contains(c.problem)) << log.text();
            // The parts that did load still stream without harm.
            StreamAt(facts_.spawn);
        }
        WaitForPasses();
        world->ReleaseDeviceObjects();
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        PhysicMgr::SetInstance(&worldLevel_);
    }
    world->SetLoadDataFiles(nullptr);
}

// The rest of the generated data through the game's and the engine's own readers: the text
// packs in both languages (French capitals made plain as the game does), the device profiles
// (Mesa's software renderer finds its own, any other device the fallback), the shader packs
// holding the checkout's shader stages, and the irradiance volume lighting the whole city.
TEST_F(GeneratedCity, TextsProfilesShaderPacksAndLightReadThroughTheGamesReaders) {
    CopyCity();
    {
        TextManager texts;
        ASSERT_EQ(texts.GetLanguages(), (std::vector<std::string>{"en", "fr"}));
        texts.SetLanguage(0);
        texts.SetLanguageIndex(0);
        EXPECT_STREQ(texts.GetString(12823), "Escaped after %d s: +%d respect");
        EXPECT_STREQ(texts.GetString(16389), "Not enough storage space.");
        EXPECT_STREQ(texts.GetStringByName("ingame", "ingame_0001"), "ingame_0001 (en)");
        texts.SetLanguage(1);
        texts.SetLanguageIndex(1);
        EXPECT_STREQ(texts.GetString(12823), "Echapp\u00e9 apr\u00e8s %d s : +%d respect");
        EXPECT_STREQ(texts.GetString(12328), "Rien \u00e0 r\u00e9parer.");
    }

    ASSERT_TRUE(LoadPerformanceProfiles("_packRes/PhonePerformanceProfiles.gmap"));
    ASSERT_EQ(GetPerformanceProfiles().size(), 2u);
    PerformanceDeviceInfo mesa;
    mesa.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    EXPECT_EQ(ChoosePerformanceProfileFor(mesa), 0);
    EXPECT_EQ(GetPerformanceProfile()->profileName, "mesa");
    EXPECT_EQ(GetPerformanceProfile()->streamingRadiusInner, 12000) << "the far distance's radii";
    PerformanceDeviceInfo other;
    other.renderer = "Some GPU";
    EXPECT_EQ(ChoosePerformanceProfileFor(other), 1);
    ResetPerformanceProfiles();

    quarra::RefPtr<quarra::CKzfFileSystem> fs(new quarra::CKzfFileSystem(nullptr));
    const std::vector<uint8_t> stage = kztest::readFile(kztest::sourceDir() + "/data/GLSL/Unlit.vsh");
    ASSERT_FALSE(stage.empty());
    for (const char* pack : {"_packRes/shaders.pak", "_packRes/shadersMid.pak", "_packRes/shadersLow.pak"}) {
        SCOPED_TRACE(pack);
        ASSERT_TRUE(fs->addPakFileArchive(pack, true, true));
        quarra::RefPtr<quarra::IReadFile> file = fs->createAndOpenFile("GLSL/Unlit.vsh");
        ASSERT_TRUE(file);
        std::vector<uint8_t> bytes(size_t(file->getSize()));
        ASSERT_EQ(file->read(bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
        EXPECT_EQ(bytes, stage);
        EXPECT_TRUE(fs->removeFileArchive(pack));
    }

    // One file holds the custom effects that the boats' clipping, the unlit stand-in material
    // and the GPS route draw with: its two writers once replaced each other's, and the route
    // drew with the engine's pink stand-in for a missing effect.
    {
        quarra::CColladaDatabase custom("./CustomNonTextured.bdae");
        ASSERT_TRUE(custom.isLoaded());
        for (const char* effect :
             {"Custom Non Textured No Color Mask", "Custom Unlit Non Textured", "Custom Non Textured Blend No Depth"})
            EXPECT_NE(custom.getEffect(effect), nullptr) << effect;
    }

    quarra::CIrradianceManager light(app_.GetDevice());
    ASSERT_TRUE(light.load("irradiance.ird"));
    for (const CityFacts::Part& part : facts_.parts) {
        const quarra::IrradianceVector centre{(part.box[0] + part.box[3]) / 2, (part.box[1] + part.box[4]) / 2, 300};
        std::vector<quarra::CIrradianceManager::SVolumeHit> hits;
        light.getVolumesAt(centre, hits);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_TRUE(hits[0].Inside);
        quarra::SIrradianceSample sample;
        light.sample(sample, centre, 0);
        EXPECT_NEAR(sample.Values[quarra::SIrradianceSample::coefficient(2, 0)], 0.95f, 1e-4f) << "blue ambient";
    }
}

// The behaviour table the generator writes: the four well-known behaviours, and a character's
// controller following its children as the character's properties change. The data tool's dump
// writes back the same bytes.
TEST_F(GeneratedCity, TheBehaviourTableDrivesACharacter) {
    CopyCity();
    DataFileSystem files;
    BehaviorManager::Destroy();
    BehaviorManager::Load();
    ASSERT_EQ(BehaviorManager::GetInstance()->GetCount(), 9);
    EXPECT_EQ(BehaviorManager::characterBehavior, BehaviorManager::GetBehavior(0));
    EXPECT_EQ(BehaviorManager::playerBehavior, BehaviorManager::GetBehavior(5));
    EXPECT_EQ(BehaviorManager::dieBehavior, BehaviorManager::GetBehavior(7));
    EXPECT_EQ(BehaviorManager::shutdownBehavior, BehaviorManager::GetBehavior(8));

    behaviortest::RecordingCharacter ped("ped");
    BehaviorController controller(&ped);
    controller.SetBehavior(BehaviorManager::characterBehavior);
    auto top = [&] {
        controller.Update();
        const BehaviorStack& stack = controller.GetStack(0);
        return stack.count == 2 && stack.entries[0] == BehaviorManager::characterBehavior ? stack.entries[1] : nullptr;
    };
    const Behavior* wander = BehaviorManager::GetBehavior(2);
    const Behavior* pause = BehaviorManager::GetBehavior(3);
    const Behavior* flee = BehaviorManager::GetBehavior(4);
    EXPECT_EQ(top(), wander);
    ped.properties[3] = 2000;
    EXPECT_EQ(top(), pause);
    ped.properties[160] = 1;
    EXPECT_EQ(top(), flee);
    ped.properties[3] = 0;
    EXPECT_EQ(top(), flee);
    ped.properties[160] = 0;
    EXPECT_EQ(top(), wander);
    BehaviorManager::Destroy();

    const std::string tool = kztest::sourceDir() + "/tools/behavior_table.py";
    const std::string dumped = app_.temporary() + "/behaviors.json";
    const std::string written = app_.temporary() + "/behaviors.bin";
    const std::string python = std::string(kztest::python3()) + " " + kztest::shellQuote(tool);
    const std::string table = pack() + "/Behaviors_pyarray.bin";
    ASSERT_EQ(kztest::run(python + " dump " + kztest::shellQuote(table) + " > " + kztest::shellQuote(dumped)), 0);
    ASSERT_EQ(kztest::run(python + " write " + kztest::shellQuote(dumped) + " " + kztest::shellQuote(written)), 0);
    EXPECT_EQ(kztest::readFile(written), kztest::readFile(table));
    EXPECT_NE(kztest::readFile(dumped).size(), 0u);
    const std::vector<uint8_t> json = kztest::readFile(dumped);
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"(gt (prop 3) 0)\""), std::string::npos);
}

TEST_F(GeneratedCity, EverySpawnZoneHasLocationsAndTheCameraLoopBringsZonesInAndOut) {
    CopyCity();
    manager->LoadMetaTypes("./metatypes.gmap");
    World::GetInstance()->Init("world.gmap");
    GameDataFilesMgr files;
    PhysicMgr level;
    ASSERT_NO_FATAL_FAILURE(LoadLevel(files, level));
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    spawns->PrepareZones();
    // Civilians, two traffic types, placed traffic, four parked types and police in each part.
    ASSERT_EQ(spawns->zones.size(), 18u);
    for (const SpawnZone* zone : spawns->zones) {
        EXPECT_FALSE(zone->locations.empty()) << zone->name;
        EXPECT_GE(zone->metaTypeIndex, 600) << zone->name;
    }
    // A parked car comes from the list of its spot's own metatype: each part's parked-car zone
    // has a spot that lists the city's pooled cars in each of its blocks along the north street
    // (the spots once named a metatype that listed nothing, and no car was ever parked).
    for (const SpawnZone* zone : spawns->zones) {
        if (zone->kind != kSpawnParkedVehicle || zone->type != 1) continue;
        int parking = 0;
        for (const SpawnLocation& l : zone->locations) {
            const int32_t m = l.object ? l.object->metaTypeIndex : -1;
            ASSERT_TRUE(m >= 0 && m < SpawnMgr::kPoolCount) << zone->name;
            const std::vector<int32_t>& cars = spawns->pools[m].metatypes;
            parking += !cars.empty();
            for (int32_t car : cars) {
                const MetaType* meta = manager->GetMetaType(car);
                EXPECT_TRUE(meta && meta->pooled && meta->isVehicle) << zone->name << " lists " << car;
            }
        }
        EXPECT_GE(parking, 2) << zone->name;
    }
    EXPECT_EQ(spawns->playerCarPoints.size(), 1u);
    EXPECT_EQ(spawns->playerBoatPoints.size(), 1u);
    EXPECT_EQ(spawns->playerAircraftPoints.size(), 1u);
    // Round the camera's loop, looking along each leg.
    std::map<const SpawnZone*, std::pair<int, int>> inOut;   // entered, left
    LevelObject walker(false);
    for (size_t leg = 0; leg < facts_.loop.size(); ++leg) {
        const quarra::vector3d& a = facts_.loop[leg];
        const quarra::vector3d& b = facts_.loop[(leg + 1) % facts_.loop.size()];
        for (int step = 0; step <= 40; ++step) {
            const quarra::vector3d eye = a + (b - a) * (float(step) / 40.0f);
            quarra::RefPtr<quarra::CCameraSceneNode> camera(new quarra::CCameraSceneNode(-1, eye, b, false));
            camera->updateAbsoluteTransformation(0);
            const std::vector<SpawnZone*> before = spawns->visibleZones;
            spawns->UpdateSpawnCenters(33, camera.get(), &walker);
            spawns->UpdateSpawnZones();
            for (SpawnZone* z : spawns->visibleZones)
                if (std::find(before.begin(), before.end(), z) == before.end()) ++inOut[z].first;
            for (SpawnZone* z : before)
                if (std::find(spawns->visibleZones.begin(), spawns->visibleZones.end(), z) == spawns->visibleZones.end())
                    ++inOut[z].second;
            for (SpawnZone* z : spawns->visibleZones) z->updateVisiblePoints();
        }
    }
    int inAndOut = 0;
    for (const SpawnZone* zone : spawns->zones) {
        EXPECT_GE(inOut[zone].first, 1) << zone->name << " never came into range";
        inAndOut += inOut[zone].first >= 1 && inOut[zone].second >= 1;
    }
    EXPECT_GE(inAndOut, 2) << "zones came into range and left it again";
    spawns->Reset();
    PhysicMgr::SetInstance(&worldLevel_);
}
