// Knocked-over street props: the pool of ten, a record's flight, its release and what is
// restored, the records returned while others fly, the destruction listener's release, and a
// car driven through a lamp post in the game's physics world.
#include "Game/World/KnockedProps.h"

#include "Game/World/ContactListener.h"
#include "Game/World/PhysicQueries.h"

#include "PhysicsSceneKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>

using physkit::Actor;
using physkit::CharacterActor;
using physkit::VehicleActor;
using physkit::Class;
using physkit::WorldBody;
using quarra::vector3d;

namespace {

// A lamp post of the streamed city: a kind-2 segment whose parts live in the batch mesh, and
// its static body (a box of 40 by 40, 500 high; a polygon, so that the world makes it the first
// fixture of its contacts with a car's circle, the order in which the listener's prop rule is
// reached before the car's collision rule).
struct Lamp {
    std::unique_ptr<SegmentExt> segment;
    std::unique_ptr<WorldBody> body;
    ph::phFixture* fixture = nullptr;
};

class PropScene : public physkit::PhysicsScene {
protected:
    // The batch mesh is only a key of the part table here.
    quarra::IStreamedBatchMesh* mesh() { return reinterpret_cast<quarra::IStreamedBatchMesh*>(&meshKey); }

    // Parts 10·id + 1 and 10·id + 2 in the node, in the entry's second group (the first one names a
    // part the node does not hold).
    Lamp MakeLamp(int32_t id, const vector3d& at, int16_t kind = SegmentExt::kKindKnockOver) {
        Lamp lamp;
        lamp.segment = physkit::Segment(kind, id, SegmentExt::kFlagBatchParts, mesh());
        lamp.segment->node = node;
        BatchParts::SetSegment(mesh(), id, {{9999}, {10 * id + 1, 10 * id + 2}});
        for (int32_t k = 1; k <= 2; ++k) {
            const vector3d base = at + vector3d(float(k) * 5, 0, 0);
            BatchParts::AddPart(node.get(), 10 * id + k, id, quarra::box3d(base - vector3d(5, 5, 0), base + vector3d(5, 5, 500)),
                                {base, base + vector3d(0, 0, 500), base + vector3d(5, 0, 0)});
        }
        lamp.body = std::make_unique<WorldBody>(at, lamp.segment.get());
        lamp.fixture = physkit::AddBox(lamp.body->body, 20, 20, 0, 500);
        return lamp;
    }

    // A car driven by a character other than the player, 1000 kg, moving at v (m/s).
    std::unique_ptr<VehicleActor> MakeCar(const vector3d& at, float vx, float vy) {
        auto car = std::make_unique<VehicleActor>("car", at, 4, true);
        physkit::AddCircle(car->body, 50, 0, 150);
        ph::MassData mass{1000.0f, ph::Vec2(0, 0), 500.0f};
        car->body->SetMassData(&mass);
        car->body->linearVelocity = ph::Vec2(vx, vy);
        car->SeatDriver(&npc);
        return car;
    }

    const BatchParts::Part& Part(int32_t id) { return *BatchParts::FindPart(node.get(), id); }

    char meshKey = 0;
    quarra::RefPtr<quarra::ISceneNode> node{new quarra::CEmptySceneNode(-1)};
    CharacterActor npc{"npc", Class::Character, {0, -5000, 0}};
};

bool Solid(const ph::phFixture* f) {
    return f->filter.categoryBits == 1 && f->filter.maskBits == 0xFFFF;
}

} // namespace

TEST_F(PropScene, TheEleventhHitWhileTenFlyLeavesThePropSolid) {
    Lamp lamp = MakeLamp(1, {100, 0, 0});
    auto car = MakeCar({0, 0, 0}, 10, 0);
    // The pointer array is filled by the first update (or take).
    EXPECT_EQ(KnockedPropPool::GetCount(), -1);
    KnockedPropPool::Update(16);
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    std::vector<KnockedProp*> taken;
    for (int i = 0; i < KnockedPropPool::kSize; ++i) taken.push_back(KnockedPropPool::Take());
    EXPECT_EQ(KnockedPropPool::GetCount(), 10);
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    EXPECT_TRUE(Solid(lamp.fixture));
    EXPECT_EQ(lamp.segment->knocked, nullptr);
    EXPECT_FALSE(BatchParts::IsSegmentHiddenInLod(node.get(), 1));
    taken.back()->Release();
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    EXPECT_FALSE(Solid(lamp.fixture));
    ASSERT_NE(lamp.segment->knocked, nullptr);
    EXPECT_EQ(lamp.segment->knocked->partCount, 2);
    EXPECT_EQ(BatchParts::FindSegment(mesh(), 1)->groupIndex, 1);
    EXPECT_TRUE(BatchParts::IsSegmentHiddenInLod(node.get(), 1));
    EXPECT_EQ(KnockedPropPool::GetCount(), 10);
}

TEST_F(PropScene, ThePlayersCarNeedsSpeedAnotherDriverNone) {
    struct Case {
        bool player;
        float speed;
        bool knocked;
    };
    // (1000 / 1000) · speed² against 5.5555553².
    const Case cases[] = {{true, 5.5f, false}, {true, 5.6f, true}, {false, 0.1f, true}, {false, 0.0f, false}};
    SetPlayerObject(&npc);
    for (const Case& c : cases) {
        Lamp lamp = MakeLamp(2, {100, 0, 0});
        auto car = MakeCar({0, 0, 0}, c.speed, 0);
        CharacterActor other("other", Class::Character, {0, -6000, 0});
        if (!c.player) car->SeatDriver(&other);
        KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
        EXPECT_EQ(lamp.segment->knocked != nullptr, c.knocked) << c.player << " " << c.speed;
        KnockedPropPool::ReleaseAll();
    }
}

TEST_F(PropScene, PartsFlyForTwoSecondsThenEverythingIsRestored) {
    Lamp lamp = MakeLamp(3, {100, 0, 0});
    auto car = MakeCar({0, 0, 0}, 8.9f, 0);
    const BatchParts::Part before = Part(31);
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    KnockedProp* record = lamp.segment->knocked;
    ASSERT_NE(record, nullptr);
    // Launch: away from the car (+x) and up, at the hitting speed: (100, 0, 50) normalised · 8.9.
    const float lx = 100.0f / std::sqrt(12500.0f) * 8.9f;
    EXPECT_NEAR(record->launchVelocity[0], lx, 1e-4f);
    EXPECT_NEAR(record->launchVelocity[2], 50.0f / std::sqrt(12500.0f) * 8.9f, 1e-4f);
    EXPECT_EQ(car->body->linearVelocity.x, 8.9f);
    // Twenty frames of 100 ms: the same shift of lx every frame, a rise of 100 · 0.04 · 8 (the
    // speed's whole part), a turn of 100 · π/360 about y.
    for (int frame = 1; frame <= 20; ++frame) {
        KnockedPropPool::Update(100);
        ASSERT_EQ(KnockedPropPool::GetCount(), 1) << frame;
    }
    const BatchParts::Part& flying = Part(31);
    EXPECT_NEAR(flying.box.MinEdge.X, before.box.MinEdge.X + 20 * lx, 1e-3f);
    EXPECT_NEAR(flying.box.MinEdge.Z, before.box.MinEdge.Z + 20 * 32.0f, 1e-2f);
    // The post's axis (its first two points) turned by 20 · 100 · π/360 = 10π/18 about y, its
    // top falling away from the car.
    const vector3d axis = flying.points[1] - flying.points[0];
    const float angle = 20.0f * 100.0f * 3.14159265f / 360.0f;
    EXPECT_NEAR(axis.X, 500.0f * std::sin(angle), 0.05f);
    EXPECT_NEAR(axis.Z, 500.0f * std::cos(angle), 0.05f);
    EXPECT_EQ(BatchParts::GetBatchesChangedCount(), 0);
    KnockedPropPool::Update(100);
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    for (int32_t id : {31, 32}) {
        const BatchParts::Part& back = Part(id);
        EXPECT_EQ(back.box.MinEdge, BatchParts::Part(before).box.MinEdge + vector3d(float(id - 31) * 5, 0, 0));
        EXPECT_FALSE(back.enabled);
    }
    EXPECT_EQ(Part(31).points, before.points);
    EXPECT_FALSE(BatchParts::IsSegmentHiddenInLod(node.get(), 3));
    EXPECT_EQ(BatchParts::FindSegment(mesh(), 3)->groupIndex, 255);
    EXPECT_EQ(BatchParts::GetBatchesChangedCount(), 1);
    EXPECT_EQ(lamp.segment->knocked, nullptr);
}

TEST_F(PropScene, APropWhoseNodeHoldsNoneOfItsPartsGoesOnItsFirstUpdate) {
    // A segment of its own whose single part the node does not hold.
    std::unique_ptr<SegmentExt> sign = physkit::Segment(SegmentExt::kKindKnockOver, 4);
    sign->node = node;
    sign->partId = 404;
    WorldBody body({100, 0, 0}, sign.get());
    ph::phFixture* fixture = physkit::AddCircle(body.body, 20, 0, 300);
    auto car = MakeCar({0, 0, 0}, 5, 0);
    KnockOverProp(fixture, car->body->GetFixtureList(), sign.get());
    ASSERT_NE(sign->knocked, nullptr);
    EXPECT_EQ(KnockedPropPool::GetCount(), 1);
    KnockedPropPool::Update(16);
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    EXPECT_EQ(sign->knocked, nullptr);
}

TEST_F(PropScene, ARecordReleasedDuringTheUpdateMakesWayForTheLastOne) {
    Lamp lamps[3] = {MakeLamp(5, {100, 0, 0}), MakeLamp(6, {100, 300, 0}), MakeLamp(7, {100, 600, 0})};
    auto car = MakeCar({0, 0, 0}, 5, 0);
    for (Lamp& lamp : lamps) KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    ASSERT_EQ(KnockedPropPool::GetCount(), 3);
    KnockedProp* first = KnockedPropPool::GetActive(0);
    KnockedProp* second = KnockedPropPool::GetActive(1);
    KnockedProp* last = KnockedPropPool::GetActive(2);
    first->lifetime = 50;
    KnockedPropPool::Update(100);
    EXPECT_EQ(KnockedPropPool::GetCount(), 2);
    EXPECT_EQ(KnockedPropPool::GetActive(0), last);
    EXPECT_EQ(KnockedPropPool::GetActive(1), second);
    EXPECT_EQ(last->lifetime, 2000);   // not updated until the next frame
    EXPECT_EQ(second->lifetime, 1900);
    KnockedPropPool::Update(100);
    EXPECT_EQ(last->lifetime, 1900);
}

TEST_F(PropScene, RemoveRestoresNothingAndOnlyActiveRecordsGoBack) {
    Lamp lamp = MakeLamp(8, {100, 0, 0});
    Lamp other = MakeLamp(9, {100, 300, 0});
    auto car = MakeCar({0, 0, 0}, 5, 0);
    const quarra::box3d start = Part(81).box;
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    KnockOverProp(other.fixture, car->body->GetFixtureList(), other.segment.get());
    KnockedProp* record = lamp.segment->knocked;
    KnockedPropPool::Update(100);
    KnockedPropPool::Remove(record);
    EXPECT_EQ(KnockedPropPool::GetCount(), 1);
    EXPECT_NE(Part(81).box.MinEdge, start.MinEdge);
    EXPECT_TRUE(BatchParts::IsSegmentHiddenInLod(node.get(), 8));
    EXPECT_EQ(lamp.segment->knocked, nullptr);
    // Returning the same record again (as the segment's destructor would) drops no record that
    // still flies.
    KnockedPropPool::Remove(record);
    record->Release();
    EXPECT_EQ(KnockedPropPool::GetCount(), 1);
    EXPECT_EQ(KnockedPropPool::GetActive(0), other.segment->knocked);
}

TEST_F(PropScene, ASegmentWithoutItsTagStillForgetsItsReleasedRecord) {
    Lamp lamp = MakeLamp(10, {100, 0, 0});
    auto car = MakeCar({0, 0, 0}, 5, 0);
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    KnockedProp* record = lamp.segment->knocked;
    ASSERT_NE(record, nullptr);
    lamp.segment->tag = SegmentExt::kDestroyedTag;
    record->Release();
    EXPECT_EQ(lamp.segment->knocked, nullptr);
    // Nothing restored for a segment that is going.
    EXPECT_TRUE(BatchParts::IsSegmentHiddenInLod(node.get(), 10));
    // Its destruction returns nothing more.
    Lamp next = MakeLamp(11, {100, 300, 0});
    KnockOverProp(next.fixture, car->body->GetFixtureList(), next.segment.get());
    lamp.segment.reset();
    EXPECT_EQ(KnockedPropPool::GetCount(), 1);
}

TEST_F(PropScene, DestroyingTheHittingBodyReleasesItsRecordAtOnce) {
    Lamp lamp = MakeLamp(12, {100, 0, 0});
    auto car = MakeCar({0, 0, 0}, 5, 0);
    const std::vector<vector3d> shape = Part(121).points;
    KnockOverProp(lamp.fixture, car->body->GetFixtureList(), lamp.segment.get());
    KnockedPropPool::Update(100);
    ASSERT_NE(Part(121).points, shape);
    world()->DestroyBody(car->body);
    car->body = nullptr;
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    EXPECT_EQ(lamp.segment->knocked, nullptr);
    EXPECT_EQ(Part(121).points, shape);
}

TEST_F(PropScene, ACarDrivenIntoALampPostKnocksItOverAndKeepsItsSpeed) {
    Lamp lamp = MakeLamp(13, {300, 0, 0});
    auto car = MakeCar({0, 0, 0}, 20, 0);   // 20 m/s towards the post 3 m away
    const std::vector<vector3d> shape = Part(131).points;
    int frame = 0;
    for (; frame < 60 && !lamp.segment->knocked; ++frame) world()->Step(1.0f / 60.0f, 10, 10);
    ASSERT_NE(lamp.segment->knocked, nullptr) << "the car never reached the post";
    EXPECT_NEAR(car->body->linearVelocity.x, 20.0f, 1e-3f);
    // The car drives on through where the post stood.
    for (int i = 0; i < 10; ++i) {
        world()->Step(1.0f / 60.0f, 10, 10);
        KnockedPropPool::Update(16);
    }
    EXPECT_GT(car->body->GetPosition().x, 4.0f);
    EXPECT_NEAR(car->body->linearVelocity.x, 20.0f, 1e-3f);
    // Mid-flight the post is up in the air and leaning away from the car.
    const BatchParts::Part& flying = Part(131);
    EXPECT_GT(flying.points[0].Z, shape[0].Z + 100.0f);
    EXPECT_GT(flying.points[1].X - flying.points[0].X, 50.0f);
    for (int i = 0; i < 200 && KnockedPropPool::GetCount() > 0; ++i) KnockedPropPool::Update(16);
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    EXPECT_EQ(Part(131).points, shape);
    EXPECT_FALSE(BatchParts::IsSegmentHiddenInLod(node.get(), 13));
}
