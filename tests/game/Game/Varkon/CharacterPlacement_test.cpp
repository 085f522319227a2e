// Where a character stands and how it is put somewhere: the skeleton root's place, the snap
// onto another object out of a fall or climb, the under-vehicle test on a real body's
// footprint, random destinations on a writer-made navigation mesh, the stop and guard orders.
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Transformation.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../Combat/ParkingKit.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::CharacterActor;
using physkit::Class;
using physkit::VehicleActor;
using quarra::vector3d;

namespace {

// A plain character on a node of its own at the point.
class Walker : public Character {
public:
    // The absolute transformation is refreshed as soon as the position is set, because no running
    // scene does it for a node made here; code that reads the absolute place would otherwise not
    // see the new point.
    explicit Walker(const vector3d& at) : Character(false) {
        name = "walker";
        flags |= kFlagActive;
        sceneNode = new quarra::CEmptySceneNode(-1);
        sceneNode->setPosition(at);
        sceneNode->updateAbsoluteTransformation(1);
    }
    // Records the call instead of seating anyone, so a test can read which vehicle was chosen and
    // with what flag. The walker's position, seat and m_currentVehicle stay as they were, and
    // putInto stays null until a call comes.
    void putInVehicle(Vehicle* vehicle, bool take) override {
        putInto = vehicle;
        took = take;
    }
    Vehicle* putInto = nullptr;
    bool took = false;
};

// The members' order matters: mgr is constructed before the scoped instance that refers to it and
// destroyed after it.
class Placement : public physkit::PhysicsScene {
protected:
    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
};

} // namespace

// The root sits at (30, 40, 50) under a node at (100, 200, 300), so its absolute place is (130,
// 240, 350). Mode 8 takes 130 and 240 from it but keeps the node's 300, and the three different
// offsets show which axis came from where.
TEST_F(Placement, TheSkeletonRootCarriesTheCharacterOnlyInItsRootMotionMode) {
    Walker w({100, 200, 300});
    quarra::CEmptySceneNode* root = new quarra::CEmptySceneNode(-1);
    root->setPosition({30, 40, 50});
    w.sceneNode->addChild(root);
    w.sceneNode->updateAbsoluteTransformation(1);
    SkeletonBinding binding;
    binding.rootBone = root;
    w.m_animator.setBinding(binding);
    // The values 6, 7 and 9 lie right around 8, so a range test in place of an equality test would
    // fail here.
    for (int32_t mode : {0, 6, 7, 9}) {
        w.m_animator.m_channel[0].rootMotion = mode;
        EXPECT_EQ(w.GetPosition(), vector3d(100, 200, 300)) << mode;
    }
    w.m_animator.m_channel[0].rootMotion = 8;
    EXPECT_EQ(w.GetPosition(), vector3d(130, 240, 300)) << "x and y of the root, the node's height";
    w.m_animator.setBinding(SkeletonBinding());
}

// Two effects are told apart: the move onto the target and the dropped destination are expected in
// every row, while the fall, climb and vertical-follow state is wiped only if one of five
// conditions held before the snap.
TEST_F(Placement, ASnapResetsAFallingClimbingOrHurdlingBodyOnly) {
    struct Case {
        const char* what;
        // Puts a fresh walker into a single condition, so each row proves that this condition
        // triggers the reset without help from the others.
        std::function<void(Walker&)> state;
        bool reset;
    } cases[] = {
        {"falling", [](Walker& w) { w.m_fallState = 1; }, true},
        {"airborne", [](Walker& w) { w.m_airborne = true; }, true},
        {"climbing", [](Walker& w) { w.m_climbStage = 5; }, true},
        {"hurdling", [](Walker& w) { w.m_isAiming = true; }, true},
        {"in the climb flag", [](Walker& w) { w.m_isShooting = true; }, true},
        {"standing", [](Walker&) {}, false},
    };
    Actor spot("spot", Class::Plain, {700, -300, 20});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Walker w({0, 0, 0});
        k.state(w);
        // These seeds are all unlike the values a reset leaves, so the standing row can prove that
        // its fall distance of 120 and its vertical values of 77 and 12 were left alone.
        w.m_fallDistance = 120.0f;
        w.m_verticalFollow = true;
        w.m_vertical.tween.to = 77.0f;
        w.m_vertical.base = 12.0f;
        w.m_hasDestination = true;
        w.m_moveTarget = &spot;
        w.SnapTo(&spot);
        // The qualified call reads the base class's position and goes round Character's own
        // GetPosition, which may take x and y from the skeleton root.
        EXPECT_EQ(w.LevelObject::GetPosition(), vector3d(700, -300, 20));
        EXPECT_FALSE(w.m_hasDestination);
        EXPECT_EQ(w.m_moveTarget, nullptr);
        EXPECT_EQ(w.m_fallDistance, k.reset ? 0.0f : 120.0f);
        EXPECT_EQ(w.m_verticalFollow, !k.reset);
        EXPECT_EQ(w.m_vertical.tween.to, k.reset ? 0.0f : 77.0f);
        EXPECT_EQ(w.m_vertical.base, k.reset ? 0.0f : 12.0f);
        // All five conditions must be clear after a reset, not just the one the row set. The
        // tween's mode and duration were not seeded, so they are checked for the reset rows alone.
        if (k.reset) {
            EXPECT_EQ(w.m_vertical.tween.mode, 1);
            EXPECT_EQ(w.m_vertical.tween.duration, 5000.0f);
            EXPECT_EQ(w.m_fallState, 0);
            EXPECT_FALSE(w.m_airborne);
            EXPECT_EQ(w.m_climbStage, 0);
            EXPECT_FALSE(w.m_isAiming);
            EXPECT_FALSE(w.m_isShooting);
        }
        // The target is a plain actor, so the snap must not have gone through putInVehicle.
        EXPECT_EQ(w.putInto, nullptr);
    }
}

TEST_F(Placement, ASnapOntoAVehicleSeatsTheCharacterWithoutTheBodyReset) {
    VehicleActor car("car", {500, 0, 0});
    // The flag handed to putInVehicle is true only when the first seat is free and seat taking is
    // not switched off; either obstacle alone makes it false, yet the vehicle is still passed on.
    struct Case {
        const char* what;
        bool occupied;
        bool noSeatTaking;
        bool take;
    } cases[] = {
        {"first seat free", false, false, true},
        {"first seat free, seat taking off", false, true, false},
        {"first seat taken", true, false, false},
    };
    Walker driver({0, 0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The car is shared by the rows, so its first seat is set again each time; null empties
        // it.
        car.SeatDriver(k.occupied ? &driver : nullptr);
        Walker w({0, 0, 0});
        // A climb stage above zero would cause the reset on a plain target. Finding 2 again after
        // the snap shows that the vehicle branch is taken before it.
        w.m_climbStage = 2;
        if (k.noSeatTaking) w.m_stateFlags |= 1u << 26;
        w.SnapTo(&car);
        EXPECT_EQ(w.putInto, &car);
        EXPECT_EQ(w.took, k.take);
        EXPECT_EQ(w.m_climbStage, 2) << "a vehicle's seat takes the character as it is";
        // SnapTo leaves the placing to putInVehicle on this path, and since the override above
        // merely records, the walker is still at the origin.
        EXPECT_EQ(w.LevelObject::GetPosition(), vector3d(0, 0, 0));
    }
    // The driver is declared after the car and so destroyed first; emptying the seat keeps the car
    // from holding a pointer to a character that is gone.
    car.SeatDriver(nullptr);
}

TEST_F(Placement, UnderAVehicleMeansInsideItsFootprintGrownByFifty) {
    // A car 400 long and 200 wide round (1000, 0), turned a quarter: its footprint spans x
    // 900..1100 and y -200..200.
    VehicleActor car("car", {1000, 0, 0});
    // The 200 and 100 are half extents, which gives the 400 by 200 box. Before the turn its length
    // runs along x, afterwards along y.
    physkit::AddBox(car.body, 200, 100, 0, 150);
    car.body->SetTransform(car.body->GetPosition(), 1.5707964f);
    car.m_body = car.body;
    // With the margin the limits are x 850..1150 and y -250..250. The margin keeps square corners:
    // (1149, 249) is about 69 from the box corner (1100, 200), more than 50, and still counts as
    // under. A distance test against the box would give another answer there.
    struct Case {
        const char* what;
        vector3d at;
        bool under;
    } cases[] = {
        {"at the middle", {1000, 0, 0}, true},
        {"inside near a corner", {1095, 195, 0}, true},
        {"in the margin beside it", {1140, 0, 0}, true},
        {"in the margin beyond its end", {1000, -245, 0}, true},
        {"in the margin's corner", {1149, 249, 0}, true},
        {"just past the margin beside it", {1151, 0, 0}, false},
        {"just past the margin beyond its end", {1000, 251, 0}, false},
        {"far away", {0, 0, 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CharacterActor c("victim", Class::Character, k.at);
        // Standing inside the footprint is not enough, as the rows at the middle show: without a
        // recorded vehicle the answer is no. The same character is then asked again with the
        // vehicle set.
        EXPECT_FALSE(c.isUnderVehicle()) << "not hit by a vehicle";
        c.m_hitByVehicle = &car;
        EXPECT_EQ(c.isUnderVehicle(), k.under);
        c.m_hitByVehicle = nullptr;
    }
    car.m_body = nullptr;
}

TEST_F(Placement, ARandomDestinationComesFromTheSectorsLayerOrTheNavigation) {
    Level level;
    Builder b(level);
    // Sector 0: four road squares and three pavement squares. Sector 1: road only.
    b.Sector();
    // A square becomes two triangles, which gives the counts in the table below: four road squares
    // make 8, three pavement squares 6, and the single road square of sector 1 makes 2.
    for (int i = 0; i < 4; ++i) b.Square(levelfile::kRoad, i * 1000, 0, i * 1000 + 1000, 1000, 0);
    for (int i = 0; i < 3; ++i) b.Square(kNavSidewalk, i * 1000, 1000, i * 1000 + 1000, 1400, 0);
    b.Sector();
    const auto road1 = b.Square(levelfile::kRoad, 0, 5000, 1000, 6000, 0);
    // Neighbours and the tree are worked out from the finished squares, so both steps come after
    // the last Square call and before the level is read.
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    // Layer numbers are asked of the manager after the read, since an id needs the layer's index
    // within its sector and not its category. The last argument counts from 0, so 3 is the fourth
    // road triangle.
    const uint32_t road0 = NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, kNavRoad)), 3);
    const uint32_t walk0 = NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, kNavSidewalk)), 2);

    struct Case {
        const char* what;
        uint32_t standing;
        bool driver;
        // The layer the request is drawn from in sector 0 (-1: from the navigation's random
        // point of the network; -2: no request).
        int layerCategory;
        // Number of triangles in the layer drawn from, used as the modulus; 0 where no exact
        // triangle is expected. A layerCategory of -3 stands for the road layer of sector 1.
        uint32_t count;
    } cases[] = {
        {"a pedestrian on the pavement", walk0, false, kNavSidewalk, 6},
        {"a pedestrian on the road", road0, false, kNavSidewalk, 6},
        {"a driver on the road", road0, true, kNavRoad, 8},
        {"a driver off the road", walk0, true, -2, 0},
        {"a pedestrian in a sector without pavements", road1.first, false, -1, 0},
        {"a driver in a sector of road only", road1.first, true, -3, 2},
        {"a pedestrian nowhere", kNoTriangle, false, -1, 0},
        {"a driver nowhere", kNoTriangle, true, -1, 0},
    };
    VehicleActor car("car", {0, 0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Walker w({0, 0, 0});
        w.physicAttributes = new PhysicAttributes(1, nullptr, false);
        w.physicAttributes->parts[0].triangle = k.standing;
        if (k.driver) {
            // A driver needs the vehicle and both state flags; a row without them is treated as a
            // pedestrian even when it stands on the road.
            w.m_currentVehicle = &car;
            w.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
        }
        // Seeding twice with the same number lets the test see the value that the method's first
        // rand call will return. With a count of 6, a draw of 20 would give triangle 20 % 6 = 2.
        // An extra rand call inside the method before its pick would break the match.
        std::srand(29);
        const uint32_t draw = uint32_t(std::rand());
        std::srand(29);
        w.pickRandomDestination();
        const uint32_t got = uint32_t(w.m_pathRequest);
        if (k.layerCategory >= 0) {
            // The request is expected with its lowest bit set, whatever the id itself has there.
            EXPECT_EQ(got, NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, k.layerCategory)), draw % k.count) | 1u);
        } else if (k.layerCategory == -3) {
            EXPECT_EQ(got, NavMakeId(1, uint32_t(mgr.LayerOfCategory(1, kNavRoad)), draw % k.count) | 1u);
        } else if (k.layerCategory == -2) {
            EXPECT_EQ(w.m_pathRequest, -1);
        } else {
            // The network's random point is not predicted exactly, so the check is that its
            // triangle belongs to the right category. The assert comes first because -1 is no
            // triangle id.
            ASSERT_NE(w.m_pathRequest, -1);
            EXPECT_TRUE(mgr.IsTriangleInLayer(got, k.driver ? kNavRoad : kNavSidewalk)) << std::hex << got;
        }
        // The attributes were made by the test and are deleted by it; the pointer is cleared so
        // the walker does not end its life holding a freed object.
        delete w.physicAttributes;
        w.physicAttributes = nullptr;
        w.m_currentVehicle = nullptr;
    }
}

TEST_F(Placement, StopAndGuardOrders) {
    VehicleActor car("car", {0, 0, 0});
    Walker w({300, 400, 0});
    EXPECT_TRUE(w.isStopped());
    w.m_stateFlags |= Character::kStateMoving;
    EXPECT_FALSE(w.isStopped());
    w.m_currentVehicle = &car;
    w.m_stateFlags |= Character::kStateSeated;
    // The moving flag is still set here, so on foot the answer would be false; seated, the result
    // has to follow the car instead.
    EXPECT_EQ(w.isStopped(), car.IsAtRest()) << "seated, the vehicle answers";
    w.m_stateFlags &= ~Character::kStateSeated;
    w.m_currentVehicle = nullptr;

    // A zone wider than the default detection raises the detection to its own radius: 800 against
    // 500 gives 800. A zone of 300 leaves the seeded 250, and so does a radius of 0, which also
    // sets no post.
    struct Case {
        const char* what;
        float radius;
        bool stay;
        float defaultDetection;
        bool posted;
        float detection;
    } cases[] = {
        {"a zone wider than the detection", 800, true, 500, true, 800},
        {"a zone inside the detection", 300, true, 500, true, 250},
        {"no zone", 0, true, 500, false, 250},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Walker g({300, 400, 0});
        g.m_defaultGuardDetectionRadius = k.defaultDetection;
        g.m_guardDetectionRadius = 250;
        ASSERT_NE(g.m_post, nullptr);
        // An odd starting place for the post, so that a post moved to the guard's position can be
        // told from one left untouched.
        g.m_post->SetPosition({1, 2, 3});
        g.setGuard(k.radius, k.stay);
        EXPECT_EQ(g.m_guardZoneRadius, k.radius);
        EXPECT_EQ(g.m_guardDetectionRadius, k.detection);
        // Without a zone the stay order is dropped even though it was asked for.
        EXPECT_EQ(g.m_stayWithinZone, k.posted && k.stay);
        EXPECT_EQ(g.m_post->GetPosition(), k.posted ? vector3d(300, 400, 0) : vector3d(1, 2, 3));
    }
}

// The seat operations: the seat a character takes (or only the door it aims for, without a
// vehicle), the seat node's place and turn, the seat node as the character's parent, and the
// body moved to the driver's door.
TEST_F(Placement, SeatsPlaceTheCharacterAtTheirNodesAndDoors) {
    VehicleActor car("car", {500, 0, 0});
    car.SetSeatCount(3);
    Walker w({0, 0, 0});
    Walker other({0, 0, 0});

    // takeSeat, one table: the seat asked, where the character sits first, the seats' occupants
    // and the character's seat afterwards.
    struct SeatCase {
        const char* what;
        bool withVehicle;
        int32_t asked;
        int32_t heldBefore;   // -1: in no seat of the car
        bool otherInAsked;
        // Expected occupants of the three seats, compared by address; the rows therefore need both
        // walkers to exist before the table is built.
        Character* afterOccupants[3];
        int32_t seatAfter;
    };
    Character* const me = &w;
    Character* const him = &other;
    const SeatCase seats[] = {
        {"no vehicle: only the door aimed for", false, 2, -1, false, {nullptr, nullptr, nullptr}, -1},
        {"a free seat", true, 2, -1, false, {nullptr, nullptr, me}, 2},
        {"the seat it holds already", true, 1, 1, false, {nullptr, me, nullptr}, 1},
        {"holding its recorded seat, another asked: it stays", true, 2, 0, false, {me, nullptr, nullptr}, 0},
        {"a seat another holds stays his", true, 1, -1, true, {nullptr, him, nullptr}, 1},
        {"any door (-2): a door is asked for, no seat taken", true, -2, -1, false, {nullptr, nullptr, nullptr}, -1},
    };
    for (const SeatCase& k : seats) {
        SCOPED_TRACE(k.what);
        for (int32_t s = 0; s < 3; ++s) car.GetSeat(s)->occupant = nullptr;
        w.m_currentVehicle = nullptr;
        w.m_seat = -1;
        w.m_doorIndex = -1;
        w.m_stateFlags = 0;
        // Holding a seat is recorded on both sides, in the character's vehicle and seat number and
        // in the seat's occupant, so the three are set together.
        if (k.heldBefore >= 0) {
            w.m_currentVehicle = &car;
            w.m_seat = k.heldBefore;
            car.GetSeat(k.heldBefore)->occupant = &w;
        }
        if (k.otherInAsked) car.GetSeat(k.asked)->occupant = &other;
        w.takeSeat(k.asked, k.withVehicle ? &car : nullptr);
        for (int32_t s = 0; s < 3; ++s) EXPECT_EQ(car.GetSeat(s)->occupant, k.afterOccupants[s]) << "seat " << s;
        // The seat number and the occupant can differ: asking for seat 1 while the other sits
        // there leaves him as occupant, yet the character records 1.
        EXPECT_EQ(w.m_seat, k.seatAfter);
        EXPECT_EQ(w.m_doorIndex, k.withVehicle ? -1 : k.asked);
    }
    for (int32_t s = 0; s < 3; ++s) car.GetSeat(s)->occupant = nullptr;
    w.m_currentVehicle = nullptr;

    // The seat node: 100 to the car's side, the car turned a quarter about the vertical.
    quarra::CEmptySceneNode* carNode = new quarra::CEmptySceneNode(-1);
    car.sceneNode = carNode;
    carNode->setPosition({500, 0, 0});
    quarra::quaternion quarter;
    quarter.fromEulerRadians(0.0f, 0.0f, 1.5707964f);
    carNode->setRotation(quarter);
    quarra::CEmptySceneNode* seatNode = new quarra::CEmptySceneNode(-1);
    seatNode->setPosition({100, 0, 40});
    carNode->addChild(seatNode);
    carNode->updateAbsoluteTransformation(1);
    // The quarter turn takes the seat's local (100, 0, 40) to (0, 100, 40), and the car's place
    // adds 500 to x, giving (500, 100, 40).
    const vector3d seatAt = seatNode->getAbsolutePosition();
    EXPECT_NEAR(seatAt.getDistanceFrom({500, 100, 40}), 0.0f, 1e-3f) << "the test's own arithmetic";

    const vector3d facingBefore = w.GetNegYAxis();
    w.placeAtSeat(seatNode, false);
    w.sceneNode->updateAbsoluteTransformation(1);
    EXPECT_NEAR(w.LevelObject::GetPosition().getDistanceFrom(seatAt), 0.0f, 1e-3f);
    EXPECT_NEAR(w.GetNegYAxis().getDistanceFrom(facingBefore), 0.0f, 1e-4f) << "not turned without rotate";
    // The quarter turn alone would take -y to +x, so ending on -x proves that the extra half turn
    // was added.
    w.placeAtSeat(seatNode, true);
    w.sceneNode->updateAbsoluteTransformation(1);
    // The seat's turn (a quarter) and half a turn more: -y turned by three quarters is -x.
    EXPECT_NEAR(w.GetNegYAxis().getDistanceFrom({-1, 0, 0}), 0.0f, 1e-4f)
        << w.GetNegYAxis().X << " " << w.GetNegYAxis().Y;
    w.placeAtSeat(nullptr, true);
    EXPECT_NEAR(w.LevelObject::GetPosition().getDistanceFrom(seatAt), 0.0f, 1e-3f) << "no seat node: nothing";

    // A scale other than 1 is set first, so that its return to 1 after attaching can be seen.
    w.sceneNode->setScale({2, 2, 2});
    // Attaching makes the place relative: a local position of zero under the seat node is the seat
    // itself. The test does not refresh the transformation afterwards, so the absolute position
    // checked below depends on attachToSeat having done it.
    w.attachToSeat(seatNode);
    EXPECT_EQ(w.sceneNode->getParent(), seatNode);
    EXPECT_EQ(w.sceneNode->getPosition(), vector3d(0, 0, 0));
    EXPECT_EQ(w.sceneNode->getScale(), vector3d(1, 1, 1));
    EXPECT_NEAR(w.sceneNode->getAbsolutePosition().getDistanceFrom(seatAt), 0.0f, 1e-3f) << "refreshed at once";

    // The driver's door: its node 150 to the car's left.
    quarra::CEmptySceneNode* doorNode = new quarra::CEmptySceneNode(-1);
    doorNode->setPosition({-150, 0, 0});
    carNode->addChild(doorNode);
    carNode->updateAbsoluteTransformation(1);
    car.m_doorCount = 1;
    car.m_doors = new VehicleDoor[1];
    car.m_doors[0].node = doorNode;
    // The driver's seat names its door by index into the car's door array, and placeAtSeatDoor has
    // to follow seat, door and node in turn.
    car.GetSeat(0)->door0 = 0;
    Walker walker({0, 0, 0});
    physkit::WorldBody body({0, 0, 0});
    walker.placeAtSeatDoor();
    EXPECT_EQ(walker.LevelObject::GetPosition(), vector3d(0, 0, 0)) << "no body, no vehicle: nothing";
    walker.m_body = body.body;
    walker.placeAtSeatDoor();
    EXPECT_FLOAT_EQ(body.body->GetPosition().x, 0.0f) << "no vehicle: nothing";
    walker.m_currentVehicle = &car;
    // The angle starts away from zero so that its reset at the door shows.
    body.body->SetTransform(ph::Vec2(0, 0), 0.7f);
    walker.placeAtSeatDoor();
    const vector3d door = doorNode->getAbsolutePosition();
    EXPECT_NEAR(door.getDistanceFrom({500, -150, 0}), 0.0f, 1e-3f) << "the test's own arithmetic";
    // The body counts in hundredths of the scene's units: the door at (500, -150) puts it at (5,
    // -1.5). The height is divided the same way and kept in the body's transform.
    EXPECT_NEAR(body.body->GetPosition().x, door.X / 100.0f, 1e-5f);
    EXPECT_NEAR(body.body->GetPosition().y, door.Y / 100.0f, 1e-5f);
    EXPECT_NEAR(body.body->xf.z, door.Z / 100.0f, 1e-5f);
    EXPECT_EQ(body.body->GetAngle(), 0.0f);
    EXPECT_NEAR(walker.sceneNode->getPosition().getDistanceFrom(door), 0.0f, 1e-3f);
    // The body is declared after the walker and is destroyed before it, so the pointer must be
    // cleared while both still exist.
    walker.m_body = nullptr;
    walker.m_currentVehicle = nullptr;
    car.GetSeat(0)->door0 = -1;
    // The walker's node still hangs under the car's seat node; it is taken out before the walker
    // and then the car are destroyed.
    w.sceneNode->getParent()->removeChild(w.sceneNode.get());
}

// The player's last vehicle brought near a point: parked on the free spot there (turned as the
// spot, its spawn mark cleared, reset), else let go and destroyed; a delivery's, a hidden and a
// named vehicle stay where they are, a named one released to the population (flag 0x800) moves.
TEST_F(Placement, ThePlayersLastVehicleParksNearThePointOrGoes) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    quarra::quaternion turn;
    turn.fromEulerRadians(0.0f, 0.0f, 0.5f);
    struct Case {
        const char* what;
        bool spot;
        // Runs after the common set-up, so a row can change the car, its type or the player
        // without the defaults overwriting it.
        std::function<void(TestVehicle&, MetaType&, Walker&)> setUp;
        enum { kStays, kParks, kGoes } outcome;
    } cases[] = {
        {"a free spot", true, [](TestVehicle&, MetaType&, Walker&) {}, Case::kParks},
        // A car may also take a random reachable place: the spot in range still comes first.
        {"a car takes the spot in range", true, [](TestVehicle&, MetaType& t, Walker&) { t.kind = 4; },
         Case::kParks},
        {"no free spot", false, [](TestVehicle&, MetaType&, Walker&) {}, Case::kGoes},
        {"a delivery's vehicle", true,
         [](TestVehicle& v, MetaType&, Walker&) { v.m_driveFlags |= Vehicle::kDriveDeliveryMark; }, Case::kStays},
        {"a hidden vehicle", true, [](TestVehicle& v, MetaType&, Walker&) { v.sceneNode->setVisible(false); },
         Case::kStays},
        {"a named vehicle", true, [](TestVehicle& v, MetaType&, Walker&) { v.name = "mine"; }, Case::kStays},
        {"the vehicle the player still sits in", true,
         [](TestVehicle& v, MetaType&, Walker& hero) { hero.m_currentVehicle = &v; }, Case::kStays},
        {"a named vehicle released to the population", true,
         [](TestVehicle& v, MetaType&, Walker&) {
             v.name = "mine";
             v.flags |= 0x800;
         },
         Case::kParks},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Walker hero({0, 0, 0});
        SetPlayerObject(&hero);
        auto* car = new TestVehicle(false);
        MetaType type;
        // Made anew for each row, so the kind one row sets does not reach the next. The car keeps
        // a pointer to this local object, which is why the pointer is cleared before the car is
        // deleted.
        type.isVehicle = true;
        car->metaType = &type;
        car->sceneNode = new quarra::CEmptySceneNode(-1);
        car->SetPosition({-500, 0, 0});
        // The spawn mark is set on purpose, so that a parked car can be seen to lose it.
        car->flags |= Vehicle::kFlagSpawnMark | LevelObject::kFlagActive;
        manager->AddToList(car, 0);
        k.setUp(*car, type, hero);
        hero.m_previousVehicle = car;
        std::unique_ptr<parkingkit::ParkingSpot> spot;
        // The spot lies 100 to the side of the point asked for, so a car found at y 100 was put on
        // the spot and not on the point itself. The spot lives until the end of the row.
        if (k.spot) spot = std::make_unique<parkingkit::ParkingSpot>(vector3d(3000, 100, 0), turn);
        // Calls recorded during the set-up are dropped, so a Reset found afterwards came from the
        // relocation.
        car->calls.clear();
        hero.relocatePlayerVehicle({3000, 0, 0});
        const bool reset = std::find(car->calls.begin(), car->calls.end(), "Reset") != car->calls.end();
        switch (k.outcome) {
        case Case::kStays:
            EXPECT_EQ(car->GetPosition(), vector3d(-500, 0, 0));
            EXPECT_EQ(hero.m_previousVehicle, car);
            EXPECT_EQ(car->list, &manager->lists[0]);
            EXPECT_FALSE(reset);
            break;
        case Case::kParks: {
            EXPECT_EQ(car->GetPosition(), vector3d(3000, 100, 0));
            const quarra::quaternion q = car->GetRotation();
            // A turn about the vertical has zero X and Y parts, so Z and W describe it completely.
            EXPECT_NEAR(q.Z, turn.Z, 1e-5f);
            EXPECT_NEAR(q.W, turn.W, 1e-5f);
            EXPECT_FALSE(car->flags & Vehicle::kFlagSpawnMark);
            EXPECT_TRUE(reset);
            EXPECT_EQ(hero.m_previousVehicle, car);
            break;
        }
        case Case::kGoes:
            EXPECT_EQ(hero.m_previousVehicle, nullptr);
            // The car is still read here and deleted further down, so the object itself must
            // outlive the relocation; what is checked is that it left the manager's first list.
            EXPECT_NE(car->list, &manager->lists[0]) << "taken out of the world";
            break;
        }
        hero.m_currentVehicle = nullptr;
        // A car that stayed or parked is still listed, and must leave the list before it is
        // deleted so the manager keeps no pointer to it.
        if (car->list) manager->RemoveFromList(car);
        car->metaType = nullptr;
        delete car;
        SetPlayerObject(nullptr);
    }
    // No last vehicle: not even the population's frame runs.
    Walker hero({0, 0, 0});
    SetPlayerObject(&hero);
    // Taking the calls also empties the record, so the check after the relocation sees nothing
    // from the rows above.
    TakeStandInCalls();
    hero.relocatePlayerVehicle({3000, 0, 0});
    EXPECT_TRUE(TakeStandInCalls().empty());
    SetPlayerObject(nullptr);
}
