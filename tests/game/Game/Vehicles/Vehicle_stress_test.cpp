// Cars made from their metatype's record on two worker threads (as the spawn manager makes them)
// while the game thread activates, moves, marks and despawns the cars handed over and others
// already in the world: the build and load touch nothing shared but the locked pools.
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace leveltest;
using quarra::vector3d;

namespace {

// Gives each car a fixed local box of 200 by 450 by 150, so a car has a size to build from without
// a mesh being loaded.
class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode() : CEmptySceneNode(-1) { Box = quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150)); }
};

using VehicleStress = LevelObjects;

// The records are encoded on the game thread before a worker starts and are only read afterwards,
// so the workers share them without a lock.
TEST_F(VehicleStress, WorkersBuildCarsWhileTheGameThreadDrivesOthers) {
    CreatePhysicsWorld();
    SkidMarkManager::GetInstance()->Clear();
    const char* const types[] = {"car_a", "car_b", "car_c"};
    std::vector<std::vector<uint8_t>> records;
    for (const char* type : types) {
        AddMetaType(type, vehicle_kind::kCar, {}, true);
        VehicleSpawnRecord r;
        r.kind = vehicle_kind::kCar;
        r.name = type;
        r.mass = 900;
        r.health = 70;
        r.topSpeedKmh = 120;
        r.weaponId = 3;
        r.spawnInts = {1, 2, 3};
        r.turretLimitA = 5;
        r.turretLimitB = 3;
        records.push_back(BytesOf(r));
    }

    // Runs on the workers as well as on the game thread, so it may touch nothing but the vehicle
    // it is given. m_collisionNode is a second pointer to the node that sceneNode holds.
    auto prepare = [](TestVehicle* v) {
        v->sceneNode = new BoxNode;
        v->m_collisionNode = v->sceneNode.get();
        v->SetWheelCount(4);
        v->SetSeatCount(2);
    };
    // Cars already in the world.
    std::vector<TestVehicle*> others;
    for (int i = 0; i < 6; ++i) {
        auto* v = new TestVehicle;
        v->name = "other";
        v->m_mass = 1000;
        prepare(v);
        others.push_back(v);
    }

    constexpr int kWorkers = 2;
    constexpr int kRounds = 150;
    std::mutex handLock;
    std::deque<TestVehicle*> handed;
    // Counts the workers still building. A worker lowers it after its last push, so once it reads
    // 0 nothing more is added to the queue.
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The workers start one record apart: in round 0 they read records 0 and 1, in
                // round 2 records 2 and 0.
                const std::vector<uint8_t>& bytes = records[size_t(round + t) % records.size()];
                ByteStream stream(bytes);
                DataStream data(&stream, 0);
                VehicleSpawnRecord r;
                ReadVehicleSpawnRecord(r, data);
                auto* v = new TestVehicle;
                v->Load(r);
                prepare(v);
                // Taken only once the car is complete, so building runs in parallel with the game
                // thread and the lock covers just the push.
                std::lock_guard<std::mutex> guard(handLock);
                handed.push_back(v);
            }
            running.fetch_sub(1);
        });

    int adopted = 0;
    // Takes one car through a whole activation on the game thread. Setting m_skid makes
    // DrawWheelMarks leave marks, which brings the shared mark manager into play while the workers
    // load.
    auto drive = [&](TestVehicle* v, int step) {
        v->Activate();
        v->SetPosition(vector3d(float(step % 50) * 100.0f, 0.0f, 0.0f));
        v->m_skid = 0.5f;
        v->DrawWheelMarks(0x202020);
        v->Simulate(16.0f);
        v->setMissionVehicle(step % 2 == 0, true);
        v->Deactivate();
    };
    // The order of the two conditions matters: handed is read without the lock here, and only
    // after running has reached 0, when no worker can still push.
    for (int step = 0; running.load() > 0 || !handed.empty(); ++step) {
        drive(others[size_t(step) % others.size()], step);
        TestVehicle* v = nullptr;
        {
            std::lock_guard<std::mutex> guard(handLock);
            if (!handed.empty()) {
                v = handed.front();
                handed.pop_front();
            }
        }
        // With nothing handed over the loop still counts a step, so the cars already in the world
        // keep being driven.
        if (!v) {
            std::this_thread::yield();
            continue;
        }
        drive(v, step);
        EXPECT_EQ(v->m_mass, 900);
        EXPECT_EQ(v->m_spawnInts.size(), 3u);
        EXPECT_NE(v->m_mountedWeapon, nullptr);
        v->Unload();
        // The manager's list must let go of the car before the delete, or it would keep a pointer
        // to freed memory.
        if (v->list) manager->RemoveFromList(v);
        delete v;
        ++adopted;
    }
    for (std::thread& w : workers) w.join();
    // Two workers of 150 rounds each: 300 cars, none lost or taken twice.
    EXPECT_EQ(adopted, kWorkers * kRounds);
    for (TestVehicle* v : others) {
        v->Unload();
        if (v->list) manager->RemoveFromList(v);
        delete v;
    }
    DestroyPhysicsWorld();
    SkidMarkManager::GetInstance()->Clear();
    TakeStandInCalls();
}

} // namespace
