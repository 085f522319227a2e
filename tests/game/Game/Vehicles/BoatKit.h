#pragma once
// Boats on a writer-made lake in the game's physics world: a lake bed of water triangles 4 m
// under the surface, a beach rising out of it to the east, a flat park beyond and a far strip
// of water at the world's border. A boat has a box node (2 m wide, 5 m long), four hull points,
// a body of 1000 kg and the step's inputs of a small speedboat; Frame runs the physics phase
// and the vehicle's post-physics part as the game does.
#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>
#include <memory>
#include <vector>

namespace boatkit {

using quarra::vector3d;

constexpr float kFloatDepth = -20.0f;
// The lake spans x and y in [-4000, 4000]; the beach rises from x 4000 (bed) to x 6000 (2 m up).
constexpr int kLakeBed = -400;
constexpr int kBeachTop = 200;

class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode(const vector3d& minimum, const vector3d& maximum) : CEmptySceneNode(-1) {
        Box = quarra::box3d(minimum, maximum);
    }
};

inline levelfile::Level Lake() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    for (int x = -4000; x < 4000; x += 2000)
        for (int y = -4000; y < 4000; y += 2000) b.Square(levelfile::kWater, x, y, x + 2000, y + 2000, kLakeBed);
    // The beach: two slopes of 0.3 up to the park.
    for (int y = -4000; y < 4000; y += 2000) {
        const int a[3] = {4000, y, kLakeBed}, c[3] = {6000, y, kBeachTop}, d[3] = {6000, y + 2000, kBeachTop},
                  e[3] = {4000, y + 2000, kLakeBed};
        b.Triangle(levelfile::kPark, a, c, d);
        b.Triangle(levelfile::kPark, a, d, e);
    }
    for (int y = -4000; y < 4000; y += 2000) b.Square(levelfile::kPark, 6000, y, 10000, y + 2000, kBeachTop);
    b.OneLeaf();
    return level;
}

class BoatWorld : public leveltest::LevelObjects {
protected:
    BoatWorld() {
        levelfile::Level level = Lake();
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        EXPECT_TRUE(leveltest::Read(mgr, level));
        CreatePhysicsWorld();
        boatType = AddMetaType("boat", Boat::kTypeId, {}, true);
        TakeStandInCalls();
    }
    ~BoatWorld() override {
        for (auto& b : boats)
            if (b->GetSeatCount() > 0) b->m_seats[0].occupant = nullptr;
        boats.clear();
        SetPlayerObject(nullptr);
        DestroyPhysicsWorld();
        SoundManager::GetInstance()->ResetEmitters();
        TakeStandInCalls();
    }

    // A boat at rest at the point (z: its node's height), heading degrees about z (0: forward
    // along -y), with its body and hull points, active.
    Boat* Make(const vector3d& at, float headingDeg = 0.0f, bool withBody = true) {
        boats.push_back(std::make_unique<Boat>(false));
        Boat* b = boats.back().get();
        b->name = "boat";
        b->SetMetaType(boatType);
        b->sceneNode = new BoxNode(vector3d(-100, -250, -50), vector3d(100, 250, 100));
        b->m_collisionNode = b->sceneNode.get();
        b->m_mass = 1000;
        b->m_floatDepth = kFloatDepth;
        b->m_dragForce = 2000.0f;
        b->m_maxSpeed = b->m_targetSpeed = 12.0f;
        b->m_maxSteerAngle = 30.0f;
        b->m_steerSpeedFalloff = 0.5f;
        b->m_steerScale = 1.0f;
        b->m_springLengthOver = 50.0f;
        b->m_springLengthUnder = 50.0f;
        b->m_maxHealth = b->m_health = b->m_initialHealth = 100;
        b->SetSeatCount(2);
        b->flags |= LevelObject::kFlagActive;
        b->SetPosition(at);
        b->SetRotationEuler(vector3d(0.0f, 0.0f, headingDeg));
        b->sceneNode->updateAbsoluteTransformation(0);
        if (withBody) {
            b->Init();
            b->m_maxHealth = b->m_health = 100;
            b->ResetBodyPosition();
        } else {
            b->ComputeWheelBase();
        }
        b->m_snapToWater = false;
        for (int i = 0; i < 4; ++i) b->m_wheels[i].m_worldPos = b->sceneNode->getAbsoluteTransformation().transformVect(b->m_wheels[i].m_localPos);
        return b;
    }

    // Only the boats made from now on.
    void Fresh() {
        for (auto& b : boats)
            if (b->GetSeatCount() > 0) b->m_seats[0].occupant = nullptr;
        boats.clear();
    }

    // The player in seat 0.
    void Drive(Boat* b) {
        SetPlayerObject(&player);
        b->m_seats[0].occupant = &player;
    }

    // One frame of the physics phase and the vehicle's post-physics part.
    void Frame(Boat* b, float dt = 1.0f / 60.0f) {
        b->Simulate(dt);
        PhysicMgr::GetWorld()->Step(dt, 10, 10);
        b->SyncTransform();
        b->PostPhysicsUpdate();
        b->m_speed = b->m_velocity.getLength();
    }

    static ph::Vec2 Velocity(const Boat* b) { return b->m_body->linearVelocity; }
    static void SetVelocity(Boat* b, float x, float y) {
        b->m_body->linearVelocity = ph::Vec2(x, y);
        b->m_body->SetAwake(true);
        b->m_velocity = b->m_prevVelocity = vector3d(x, y, 0.0f);
        b->m_speed = std::sqrt(x * x + y * y);
    }

    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
    int32_t boatType = -1;
    Character player{false};
    std::vector<std::unique_ptr<Boat>> boats;
};

} // namespace boatkit
