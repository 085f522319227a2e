// The world's streaming update on cities that tools/city_data.py assembles: the extension
// queues and their hand-over, the active part by the city box and the switch between the parts,
// when passes start, the driving look-ahead and radius reduction, the readiness test, the
// billboards turning towards the camera, and the level-of-detail groups with their tweak page.
#include "WorldStreamingKit.h"

#include "Batching/LODStreaming.h"
#include "Batching/SegmentExt.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/WorldTweakPage.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"

#include "../../LogCapture.h"

#include <cmath>
#include <cstring>

using namespace worldtest;

namespace {

// An extension of the part's mesh as the streaming task makes one.
SegmentExt* MakeExt(CityPart& part, int16_t kind, int32_t id, bool body = false) {
    auto* ext = new SegmentExt(part.batchMesh.get(), id, -1);
    ext->kind = kind;
    if (body) ext->bodyDef = std::make_unique<SBodyRecord>();
    return ext;
}

} // namespace

TEST_F(StreamingWorlds, ExtensionsAreHandedToTheirPartsAndDestroyedOnce) {
    Load();
    World* world = World::GetInstance();
    CityPart& in = Part(0);
    CityPart& out = Part(1);
    const int32_t live = SegmentExt::gAllocated;

    // Removed before the hand-over: it leaves the add queue and is destroyed once.
    SegmentExt* early = MakeExt(in, 3, 1, true);
    world->AddSegmentExt(early);
    world->RemoveSegmentExt(early);
    world->AddSegmentExt(early);
    EXPECT_EQ(world->GetQueuedAddCount(), 0u) << "one queued for removal is not queued again";
    EXPECT_EQ(world->GetQueuedRemoveCount(), 1u);
    world->HandOverSegmentExts();
    EXPECT_EQ(in.toRemove.size(), 1u);
    in.ProcessRemovals();
    EXPECT_EQ(SegmentExt::gAllocated, live);

    // Removed after the hand-over: taken out of toAdd, the rest keeping their order.
    SegmentExt* a = MakeExt(in, 3, 2, true);
    SegmentExt* late = MakeExt(in, 1, 3);
    SegmentExt* c = MakeExt(in, 2, 4);
    for (SegmentExt* e : {a, late, c}) world->AddSegmentExt(e);
    world->HandOverSegmentExts();
    ASSERT_EQ(in.toAdd, (std::vector<SegmentExt*>{a, late, c}));
    world->RemoveSegmentExt(late);
    world->HandOverSegmentExts();
    in.ProcessRemovals();
    EXPECT_EQ(in.toAdd, (std::vector<SegmentExt*>{a, c}));
    EXPECT_EQ(SegmentExt::gAllocated, live + 2);

    // The additions: a kind with a collision description gets its body, one without is
    // dropped, a billboard joins the set needing orientation, kind 5 is prepared.
    SegmentExt* board = MakeExt(in, 1, 5);
    SegmentExt* five = MakeExt(in, 5, 6);
    five->flags = SegmentExt::kFlagKind5;
    SegmentExt* applied = MakeExt(in, 0, 7, true);
    applied->flags = SegmentExt::kFlagBody;  // applied already: not again
    for (SegmentExt* e : {board, five, applied}) world->AddSegmentExt(e);
    // The other part is inactive: its additions wait.
    SegmentExt* waiting = MakeExt(out, 3, 8, true);
    world->AddSegmentExt(waiting);
    Update({0, 0, 0});
    EXPECT_TRUE(in.toAdd.empty());
    EXPECT_TRUE(in.applyQueue.empty());
    EXPECT_TRUE(a->flags & SegmentExt::kFlagBody) << "kind 3 with a body description is applied";
    EXPECT_NE(a->body, nullptr);
    EXPECT_FALSE(c->flags & SegmentExt::kFlagBody);
    EXPECT_EQ(in.billboards.count(board), 1u);
    EXPECT_TRUE(board->flags & SegmentExt::kFlagNeedsOrientation);
    EXPECT_FALSE(five->flags & SegmentExt::kFlagKind5);
    EXPECT_EQ(applied->body, nullptr);
    EXPECT_EQ(out.toAdd, std::vector<SegmentExt*>{waiting});

    // Removing the billboard takes it out of the set; everything goes exactly once.
    for (SegmentExt* e : {a, c, board, five, applied, waiting}) world->RemoveSegmentExt(e);
    Update({0, 0, 0});
    EXPECT_TRUE(in.billboards.empty());
    EXPECT_TRUE(out.toAdd.empty()) << "the inactive part's removals are processed";
    EXPECT_EQ(SegmentExt::gAllocated, live);
}

TEST_F(StreamingWorlds, TheCityBoxChoosesThePartAndASwitchFlushesTheOldOne) {
    Load();
    World* world = World::GetInstance();
    quarra::ISceneNode* sceneRoot = app_.GetDevice()->getSceneManager()->getRootSceneNode();
    struct Case {
        quarra::vector3d centre;
        size_t part;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{100206.08f, 0, 0}, 0},
        {{100206.09f, 0, 0}, 1},
        {{-100206.08f, 0, 0}, 0},
        {{-100206.09f, 0, 0}, 1},
        {{0, 100963.08f, 0}, 0},
        {{0, 100963.09f, 0}, 1},
        {{0, -106975.72f, 0}, 0},
        {{0, -106975.73f, 0}, 1},
        {{0, 0, 100000.f}, 0},
        {{0, 0, -100000.01f}, 1},
        {{150000, 0, 0}, 1},
        {{0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.X << " " << c.centre.Y << " " << c.centre.Z);
        CityPart* before = world->GetActivePart();
        Update(c.centre);
        CityPart& active = Part(c.part);
        CityPart& other = Part(1 - c.part);
        ASSERT_EQ(world->GetActivePart(), &active);
        EXPECT_EQ(world->IsInsideCity(), c.part == 0);
        EXPECT_EQ(active.sceneNode->getParent(), sceneRoot);
        EXPECT_EQ(other.sceneNode->getParent(), nullptr) << "one part in the scene";
        EXPECT_TRUE(other.batchMesh->isPassDone());
        if (before != &active) {
            EXPECT_EQ(other.batchMesh->getSegmentCount(), 0u) << "the old part was cleared";
            EXPECT_FALSE(active.forceProcess) << "the switch forced a pass";
            EXPECT_EQ(active.processedCentre, c.centre);
        }
        WaitForPasses();
        EXPECT_EQ(other.batchMesh->getSegmentCount(), 0u) << "one part resident at a time";
    }
    // Each part streams its own geometry while it is active.
    EXPECT_GT(Part(0).batchMesh->getSegmentCount(), 0u);
    Update({150000, 0, 0});
    WaitForPasses();
    EXPECT_GT(Part(1).batchMesh->getSegmentCount(), 0u);
    EXPECT_EQ(Part(0).batchMesh->getSegmentCount(), 0u);
}

TEST_F(StreamingWorlds, PassesStartOnHorizontalMovesAndChangedParameters) {
    Load();
    World* world = World::GetInstance();
    CityPart& in = Part(0);
    Update({0, 0, 0});
    EXPECT_EQ(in.processedLodDistance, 600.f) << "the first update starts a pass";
    WaitForPasses();
    struct Step {
        quarra::vector3d centre;
        bool pass;
    };
    const Step steps[] = {
        {{199, 0, 0}, false}, {{0, 199, 0}, false}, {{200, 0, 0}, true},
        {{200, 0, 5000}, false}, {{200, 0, -5000}, false}, {{200 + 120, 160, 0}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.centre.X << " " << s.centre.Y << " " << s.centre.Z);
        const quarra::vector3d before = in.processedCentre;
        Update(s.centre);
        EXPECT_EQ(in.processedCentre == s.centre, s.pass);
        if (!s.pass) EXPECT_EQ(in.processedCentre, before);
        EXPECT_EQ(in.requestedCentre, s.centre);
        EXPECT_EQ(world->GetLastStreamingCentre(), in.processedCentre);
        WaitForPasses();
    }
    // "ForceLowestLod" 1 -> 0.5: half the radius for the level-of-detail streaming, a new pass.
    ASSERT_TRUE(world->GetTweakPage()->setFloat("ForceLowestLod", 0.5f));
    EXPECT_TRUE(world->GetLodChanged());
    const quarra::vector3d here = in.processedCentre;
    Update(here);
    EXPECT_EQ(in.processedLodDistance, 300.f);
    EXPECT_EQ(in.lodStreaming->getBias(), 300.f) << "the LOD streaming's force-lowest distance";
    EXPECT_FALSE(world->GetLodChanged());
    WaitForPasses();
    // The radius changes too.
    Update(here, 500.f);
    EXPECT_EQ(in.processedRadius, 500.f);
    WaitForPasses();
    Update(here, 500.f);
    EXPECT_FALSE(in.batchMesh->isPassDone() && in.processedRadius != 500.f);
}

TEST_F(StreamingWorlds, DrivingLooksAheadAndNarrowsTheRadius) {
    Load();
    PerformanceProfile* profile = GetPerformanceProfile();
    profile->streamingReduxSpeed1 = 100;
    profile->streamingReduxSpeed2 = 300;
    profile->streamingReduxMinRadiusFactor = 0.5f;
    profile->snipingViewRangeMod = 1000;
    // The camera looks along +x.
    UseCamera({0, 0, 10}, {1, 0, 10});
    Player* player = Player::GetInstance();
    // A direction whose dot product with the view is exactly -0.75.
    const float side = std::sqrt(1.f - 0.75f * 0.75f);
    struct Case {
        const char* what;
        bool driving;
        bool aiming;
        float lookAhead;
        quarra::vector3d velocity;
        quarra::vector3d centre;
        float radius;
    };
    const Case cases[] = {
        {"walking fast", false, false, 0, {500, 0, 0}, {0, 0, 0}, 600},
        {"aiming", false, true, 0, {0, 0, 0}, {1000, 0, 0}, 600},
        {"slow", true, false, 0, {50, 0, 0}, {0, 0, 0}, 600},
        {"slow, looking ahead", true, false, 40, {50, 0, 0}, {40, 0, 0}, 600},
        {"at the low speed", true, false, 0, {100, 0, 0}, {0, 0, 0}, 600},
        {"between", true, false, 0, {200, 0, 0}, {150, 0, 0}, 450},
        {"above the high speed", true, false, 0, {400, 0, 0}, {300, 0, 0}, 300},
        {"above, looking ahead", true, false, 40, {400, 0, 0}, {340, 0, 0}, 300},
        {"camera facing away at -0.75", true, false, 0, {-400 * 0.75f, 400 * side, 0}, {0, 0, 0}, 600},
        {"camera facing away", true, false, 0, {-400, 0, 0}, {0, 0, 0}, 600},
        {"camera sideways", true, false, 0, {0, -400, 0}, {0, -300, 0}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->stateFlags = c.driving ? Player::kDrivingBit : 0;
        player->aiming = c.aiming;
        player->velocity[0] = c.velocity.X;
        player->velocity[1] = c.velocity.Y;
        player->velocity[2] = c.velocity.Z;
        profile->streamingLookAheadFactor = c.lookAhead;
        Part(0).forceProcess = true;
        Update({0, 0, 0});
        EXPECT_NEAR(Part(0).processedCentre.X, c.centre.X, 0.01f);
        EXPECT_NEAR(Part(0).processedCentre.Y, c.centre.Y, 0.01f);
        EXPECT_NEAR(Part(0).processedRadius, c.radius, 0.01f);
        EXPECT_EQ(Part(0).processedSecondRadius, 800.f) << "the second radius stays";
        WaitForPasses();
    }
}

TEST_F(StreamingWorlds, ReadinessWaitsForTexturesCollisionAndGeometryUnlessOverridden) {
    Load();
    World* world = World::GetInstance();
    WorldTweakPage* page = world->GetTweakPage();
    CityPart& in = Part(0);
    Update({0, 0, 0});
    WaitForPasses();
    Update({0, 0, 0});
    ASSERT_TRUE(world->IsReady());
    SegmentExt* pending = MakeExt(in, 3, 1, true);
    struct Case {
        const char* override;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"override texture loading", [] { CStreamTextureManager::GetInstance()->SetDidWork(true); },
         [] { CStreamTextureManager::GetInstance()->SetDidWork(false); }},
        {"override collision loading", [&] { in.applyQueue.push_back(pending); }, [&] { in.applyQueue.clear(); }},
        {"override geometry loading", [&] { in.requestedCentre = in.processedCentre + quarra::vector3d(0, 200, 0); },
         [&] { in.requestedCentre = in.processedCentre; }},
        {"override geometry loading", [&] { Part(1).requestedCentre = quarra::vector3d(-150, 150, 9); },
         [&] { Part(1).requestedCentre = Part(1).processedCentre; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override);
        c.spoil();
        EXPECT_FALSE(world->IsReady());
        ASSERT_TRUE(page->setBool(c.override, true));
        EXPECT_TRUE(world->IsReady());
        ASSERT_TRUE(page->setBool(c.override, false));
        EXPECT_FALSE(world->IsReady());
        c.mend();
        EXPECT_TRUE(world->IsReady());
    }
    // 199 units between the requested and the processed centre are near enough.
    in.requestedCentre = in.processedCentre + quarra::vector3d(199, 0, 0);
    EXPECT_TRUE(world->IsReady());
    delete pending;
}
