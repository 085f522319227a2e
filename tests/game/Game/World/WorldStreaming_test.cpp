// The world's streaming update on cities that tools/city_data.py assembles: the extension
// queues and their hand-over, the active part by the city box and the switch between the parts,
// when passes start, the driving look-ahead and radius reduction, the readiness test, the
// billboards turning towards the camera, and the level-of-detail groups with their tweak page.
#include "WorldStreamingKit.h"

#include "Batching/LODStreaming.h"
#include "Batching/SegmentExt.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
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
            EXPECT_TRUE(active.batchMesh->isPassDone()) << "the switch waited for the new part's first pass";
        }
        WaitForPasses();
        EXPECT_EQ(other.batchMesh->getSegmentCount(), 0u) << "one part resident at a time";
    }
    // Each part streams its own geometry while it is active, from the update of the switch on:
    // the frame drawn after it never finds the city empty.
    EXPECT_GT(Part(0).batchMesh->getSegmentCount(), 0u);
    Update({150000, 0, 0});
    EXPECT_GT(Part(1).batchMesh->getSegmentCount(), 0u);
    EXPECT_EQ(Part(0).batchMesh->getSegmentCount(), 0u);
    Update({0, 0, 0});
    EXPECT_GT(Part(0).batchMesh->getSegmentCount(), 0u);
    EXPECT_EQ(Part(1).batchMesh->getSegmentCount(), 0u);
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
        if (!s.pass) {
            EXPECT_EQ(in.processedCentre, before);
        }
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
    PlayerStandIn* player = Player::GetInstance();
    Character hero(false);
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
        // Aiming: the player's character with the HUD in its scope mode.
        SetPlayerObject(c.aiming ? &hero : nullptr);
        CControlManager::GetInstance()->SetResting(c.aiming ? CControlManager::kSniper : CControlManager::kOnFoot);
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
    SetPlayerObject(nullptr);
    CControlManager::GetInstance()->Reset();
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

namespace {

// Two billboards of the first part: one with float normals around (0, 0, 10), one with byte
// normals around (300, 0, 10), both facing -y.
std::string BillboardCity() {
    const std::string streams = R"({"grid": {"min": [-1000, -1000, -100], "max": [1000, 1000, 400], "cells": [4, 4, 1]},
        "batches": [{"streams": [{"attribute": 0, "type": 6, "components": 3}, {"attribute": 17, "type": 6, "components": 3},
                                 {"attribute": 18, "type": 1, "components": 4}]},
                    {"streams": [{"attribute": 0, "type": 6, "components": 3}, {"attribute": 17, "type": 0, "components": 4},
                                 {"attribute": 18, "type": 1, "components": 4}]}],
        "objects": [{"box": [-10, -1, 0, 10, 1, 20], "billboard": [0, 0, 255, 255], "ext": {"kind": 1}},
                    {"box": [290, -1, 0, 310, 1, 20], "batch": 1, "billboard": [0, 255, 0, 255], "ext": {"kind": 1}}]})";
    return R"({"archives": {"city_in": {"streams": )" + streams + R"(}, "city_out": {"streams": )" +
           PartStreams(2, 150000) + "}}}";
}

// A billboard's horizontal facing (from its diagonals) and its first vertex's normal.
struct Facing {
    quarra::vector3d quad;
    quarra::vector3d normal;
    quarra::vector3d first;
};

Facing ReadFacing(CityPart& part, uint32_t segmentId) {
    Facing f;
    kzf::LockGuard<kzf::Mutex> state(part.batchMesh->getStateMutex());
    quarra::SSegmentVertexView view;
    if (!part.batchMesh->getSegmentVertices(segmentId, view)) return f;
    const quarra::SVertexStream* p = view.Streams->findStream(quarra::EVA_POSITION);
    const quarra::SVertexStream* n = view.Streams->findStream(quarra::EVA_NORMAL);
    const quarra::SVertexChunk* chunk = view.Segment->VertexChunks;
    const uint8_t* vertices = view.Pages + chunk->Offset + chunk->Lead;
    quarra::vector3d v[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&v[k], vertices + k * view.Stride + (p->Offset - view.BlockBase), 12);
    f.first = v[0];
    f.quad = (v[2] - v[0]).crossProduct(v[3] - v[1]);
    f.quad.Z = 0;
    f.quad.normalize();
    const uint8_t* normal = vertices + (n->Offset - view.BlockBase);
    if (n->ValueType == quarra::EVVT_FLOAT) {
        std::memcpy(&f.normal, normal, 12);
    } else {
        // GL's signed normalised bytes.
        f.normal = quarra::vector3d((2.f * int8_t(normal[0]) + 1) / 255.f, (2.f * int8_t(normal[1]) + 1) / 255.f,
                                    (2.f * int8_t(normal[2]) + 1) / 255.f);
    }
    return f;
}

quarra::vector3d Horizontal(quarra::vector3d v) {
    v.Z = 0;
    return v.normalize();
}

} // namespace

TEST_F(StreamingWorlds, BillboardsTurnTowardsTheCameraAboutTheirVerticalAxis) {
    Load(BillboardCity());
    World* world = World::GetInstance();
    CityPart& in = Part(0);
    Update({0, 0, 0});
    WaitForPasses();
    Update({0, 0, 0});
    ASSERT_EQ(in.billboards.size(), 2u);
    SegmentExt* b0 = StreamedBatchMesh::getExtension(*in.batchMesh->getSegment(0));
    SegmentExt* b1 = StreamedBatchMesh::getExtension(*in.batchMesh->getSegment(1));
    ASSERT_TRUE(b0 && b1);
    for (SegmentExt* b : {b0, b1}) EXPECT_TRUE(b->flags & SegmentExt::kFlagNeedsOrientation);
    const quarra::vector3d c0(0, 0, 10), c1(300, 0, 10);
    const Facing start0 = ReadFacing(in, 0), start1 = ReadFacing(in, 1);
    EXPECT_NEAR(start0.quad.Y, -1.f, 1e-6f);
    EXPECT_NEAR(start1.normal.Y, -1.f, 1e-6f) << "byte -128 is -1";

    // The view turned from +x to +y; b0 faces the camera already, b1 lies exactly at the far
    // distance (500): neither turns, both lose their bit.
    quarra::CCameraSceneNode* camera = UseCamera({0, -400, 10}, {0, 0, 10});
    camera->setFarValue(500.f);
    in.batchMesh->flushVertexUploads();
    world->UpdateBillboards();
    EXPECT_EQ(world->GetBillboardDirection(), quarra::vector3d(0, 1, 0));
    for (SegmentExt* b : {b0, b1}) EXPECT_FALSE(b->flags & SegmentExt::kFlagNeedsOrientation);
    EXPECT_EQ(ReadFacing(in, 1).first, start1.first) << "at the far distance: not turned";
    EXPECT_EQ(ReadFacing(in, 0).first, start0.first) << "facing the camera already";
    EXPECT_EQ(in.batchMesh->getPendingUploads(), 0u);

    // With billboards turning only on a turn of the view, an unturned view leaves them.
    GetPerformanceProfile()->useBillboardOptim = true;
    camera->setFarValue(10000.f);
    world->UpdateBillboards();
    EXPECT_EQ(ReadFacing(in, 1).first, start1.first);
    // Without it, every frame: b1 turns to face the camera, normals with it (bytes too).
    GetPerformanceProfile()->useBillboardOptim = false;
    world->UpdateBillboards();
    const quarra::vector3d toCamera1 = Horizontal(quarra::vector3d(0, -400, 10) - c1);
    const Facing turned1 = ReadFacing(in, 1);
    EXPECT_GT(turned1.quad.dotProduct(toCamera1), 0.99999f);
    EXPECT_NEAR(turned1.normal.X, toCamera1.X, 1.5f / 127);
    EXPECT_NEAR(turned1.normal.Y, toCamera1.Y, 1.5f / 127);
    EXPECT_EQ(turned1.normal.Z, start1.normal.Z);
    EXPECT_EQ(turned1.first.Z, start1.first.Z) << "heights are kept";
    EXPECT_NEAR((turned1.first - c1).getLength(), (start1.first - c1).getLength(), 1e-3f) << "about the box centre";
    EXPECT_GT(in.batchMesh->getPendingUploads(), 0u) << "the changed ranges are queued";

    // Behind the camera nothing turns.
    UseCamera({0, 400, 10}, {0, 800, 10});
    const Facing before0 = ReadFacing(in, 0);
    world->UpdateBillboards();
    EXPECT_EQ(ReadFacing(in, 0).first, before0.first);

    // A view straight down has no horizontal direction: it counts as turned on every frame,
    // and the billboards face the camera's horizontal position (none under the camera turns).
    GetPerformanceProfile()->useBillboardOptim = true;
    UseCamera({0, 0, 1000}, {0, 0, 0});
    for (int frame = 0; frame < 2; ++frame) {
        world->UpdateBillboards();
        const quarra::vector3d d = world->GetBillboardDirection();
        EXPECT_EQ(d, quarra::vector3d(0, 0, 0)) << "a zero vector, never NaN";
    }
    EXPECT_EQ(ReadFacing(in, 0).first, before0.first) << "right under the camera";
    EXPECT_GT(ReadFacing(in, 1).quad.dotProduct(quarra::vector3d(-1, 0, 0)), 0.99999f);

    // CityPart::RotateBillboard on its own: a quarter turn of b0 about its centre.
    ASSERT_TRUE(in.RotateBillboard(0, c0.X, c0.Y, float(M_PI / 2)));
    const Facing quarter = ReadFacing(in, 0);
    EXPECT_GT(quarter.quad.dotProduct(Horizontal(before0.quad.crossProduct(quarra::vector3d(0, 0, -1)))), 0.99999f);
    EXPECT_FALSE(in.RotateBillboard(77, 0, 0, 1.f)) << "no such segment";
}
