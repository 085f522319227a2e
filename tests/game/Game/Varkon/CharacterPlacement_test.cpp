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
    explicit Walker(const vector3d& at) : Character(false) {
        name = "walker";
        flags |= kFlagActive;
        sceneNode = new quarra::CEmptySceneNode(-1);
        sceneNode->setPosition(at);
        sceneNode->updateAbsoluteTransformation(1);
    }
    void putInVehicle(Vehicle* vehicle, bool take) override {
        putInto = vehicle;
        took = take;
    }
    Vehicle* putInto = nullptr;
    bool took = false;
};

class Placement : public physkit::PhysicsScene {
protected:
    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
};

} // namespace

TEST_F(Placement, TheSkeletonRootCarriesTheCharacterOnlyInItsRootMotionMode) {
    Walker w({100, 200, 300});
    quarra::CEmptySceneNode* root = new quarra::CEmptySceneNode(-1);
    root->setPosition({30, 40, 50});
    w.sceneNode->addChild(root);
    w.sceneNode->updateAbsoluteTransformation(1);
    SkeletonBinding binding;
    binding.rootBone = root;
    w.m_animator.setBinding(binding);
    for (int32_t mode : {0, 6, 7, 9}) {
        w.m_animator.m_channel[0].rootMotion = mode;
        EXPECT_EQ(w.GetPosition(), vector3d(100, 200, 300)) << mode;
    }
    w.m_animator.m_channel[0].rootMotion = 8;
    EXPECT_EQ(w.GetPosition(), vector3d(130, 240, 300)) << "x and y of the root, the node's height";
    w.m_animator.setBinding(SkeletonBinding());
}

TEST_F(Placement, ASnapResetsAFallingClimbingOrHurdlingBodyOnly) {
    struct Case {
        const char* what;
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
        w.m_fallDistance = 120.0f;
        w.m_verticalFollow = true;
        w.m_vertical.tween.to = 77.0f;
        w.m_vertical.base = 12.0f;
        w.m_hasDestination = true;
        w.m_moveTarget = &spot;
        w.SnapTo(&spot);
        EXPECT_EQ(w.LevelObject::GetPosition(), vector3d(700, -300, 20));
        EXPECT_FALSE(w.m_hasDestination);
        EXPECT_EQ(w.m_moveTarget, nullptr);
        EXPECT_EQ(w.m_fallDistance, k.reset ? 0.0f : 120.0f);
        EXPECT_EQ(w.m_verticalFollow, !k.reset);
        EXPECT_EQ(w.m_vertical.tween.to, k.reset ? 0.0f : 77.0f);
        EXPECT_EQ(w.m_vertical.base, k.reset ? 0.0f : 12.0f);
        if (k.reset) {
            EXPECT_EQ(w.m_vertical.tween.mode, 1);
            EXPECT_EQ(w.m_vertical.tween.duration, 5000.0f);
            EXPECT_EQ(w.m_fallState, 0);
            EXPECT_FALSE(w.m_airborne);
            EXPECT_EQ(w.m_climbStage, 0);
            EXPECT_FALSE(w.m_isAiming);
            EXPECT_FALSE(w.m_isShooting);
        }
        EXPECT_EQ(w.putInto, nullptr);
    }
}

TEST_F(Placement, ASnapOntoAVehicleSeatsTheCharacterWithoutTheBodyReset) {
    VehicleActor car("car", {500, 0, 0});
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
        car.SeatDriver(k.occupied ? &driver : nullptr);
        Walker w({0, 0, 0});
        w.m_climbStage = 2;
        if (k.noSeatTaking) w.m_stateFlags |= 1u << 26;
        w.SnapTo(&car);
        EXPECT_EQ(w.putInto, &car);
        EXPECT_EQ(w.took, k.take);
        EXPECT_EQ(w.m_climbStage, 2) << "a vehicle's seat takes the character as it is";
        EXPECT_EQ(w.LevelObject::GetPosition(), vector3d(0, 0, 0));
    }
    car.SeatDriver(nullptr);
}

TEST_F(Placement, UnderAVehicleMeansInsideItsFootprintGrownByFifty) {
    // A car 400 long and 200 wide round (1000, 0), turned a quarter: its footprint spans x
    // 900..1100 and y -200..200.
    VehicleActor car("car", {1000, 0, 0});
    physkit::AddBox(car.body, 200, 100, 0, 150);
    car.body->SetTransform(car.body->GetPosition(), 1.5707964f);
    car.m_body = car.body;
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
    for (int i = 0; i < 4; ++i) b.Square(levelfile::kRoad, i * 1000, 0, i * 1000 + 1000, 1000, 0);
    for (int i = 0; i < 3; ++i) b.Square(kNavSidewalk, i * 1000, 1000, i * 1000 + 1000, 1400, 0);
    b.Sector();
    const auto road1 = b.Square(levelfile::kRoad, 0, 5000, 1000, 6000, 0);
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    const uint32_t road0 = NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, kNavRoad)), 3);
    const uint32_t walk0 = NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, kNavSidewalk)), 2);

    struct Case {
        const char* what;
        uint32_t standing;
        bool driver;
        // The layer the request is drawn from in sector 0 (-1: from the navigation's random
        // point of the network; -2: no request).
        int layerCategory;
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
            w.m_currentVehicle = &car;
            w.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
        }
        std::srand(29);
        const uint32_t draw = uint32_t(std::rand());
        std::srand(29);
        w.pickRandomDestination();
        const uint32_t got = uint32_t(w.m_pathRequest);
        if (k.layerCategory >= 0) {
            EXPECT_EQ(got, NavMakeId(0, uint32_t(mgr.LayerOfCategory(0, k.layerCategory)), draw % k.count) | 1u);
        } else if (k.layerCategory == -3) {
            EXPECT_EQ(got, NavMakeId(1, uint32_t(mgr.LayerOfCategory(1, kNavRoad)), draw % k.count) | 1u);
        } else if (k.layerCategory == -2) {
            EXPECT_EQ(w.m_pathRequest, -1);
        } else {
            ASSERT_NE(w.m_pathRequest, -1);
            EXPECT_TRUE(mgr.IsTriangleInLayer(got, k.driver ? kNavRoad : kNavSidewalk)) << std::hex << got;
        }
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
    EXPECT_EQ(w.isStopped(), car.IsAtRest()) << "seated, the vehicle answers";
    w.m_stateFlags &= ~Character::kStateSeated;
    w.m_currentVehicle = nullptr;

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
        g.m_post->SetPosition({1, 2, 3});
        g.setGuard(k.radius, k.stay);
        EXPECT_EQ(g.m_guardZoneRadius, k.radius);
        EXPECT_EQ(g.m_guardDetectionRadius, k.detection);
        EXPECT_EQ(g.m_stayWithinZone, k.posted && k.stay);
        EXPECT_EQ(g.m_post->GetPosition(), k.posted ? vector3d(300, 400, 0) : vector3d(1, 2, 3));
    }
}
