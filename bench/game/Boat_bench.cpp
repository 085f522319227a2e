// 50 boats circling on a writer-made lake (tools/levelfile): the whole vehicle phase of a frame
// (the movement step, one world step, the hull attitude, the post-physics upkeep and the
// propeller) against one bare world step of the same 50 bodies in the same states. The phase
// fails when its steady state allocates or a boat leaves the water or its numbers.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "LevelFileWriter.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kFleet = 50;
constexpr float kStep = 1.0f / 60.0f;
// The lake: 400 m square of water triangles 4 m under the surface.
constexpr int kLakeHalf = 20000, kSquare = 2000, kBed = -400;

class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode() : CEmptySceneNode(-1) { Box = quarra::box3d(vector3d(-100, -250, -50), vector3d(100, 250, 100)); }
};

struct Lake {
    Lake() {
        levelfile::Level level;
        level.sectors.emplace_back();
        levelfile::Sector& s = level.sectors.back();
        s.categoryLayer[levelfile::kWater] = 0;
        s.layers.emplace_back();
        auto vertex = [&s](int x, int y) {
            s.vertices.push_back({int16_t(x / 4), int16_t(y / 4), int16_t(kBed)});
            return uint16_t(s.vertices.size() - 1);
        };
        for (int y = -kLakeHalf; y < kLakeHalf; y += kSquare)
            for (int x = -kLakeHalf; x < kLakeHalf; x += kSquare) {
                const uint16_t a = vertex(x, y), b = vertex(x + kSquare, y), c = vertex(x + kSquare, y + kSquare),
                               d = vertex(x, y + kSquare);
                levelfile::Triangle t;
                t.v[0] = a, t.v[1] = b, t.v[2] = c;
                s.layers[0].triangles.push_back(t);
                t.v[1] = c, t.v[2] = d;
                s.layers[0].triangles.push_back(t);
            }
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        std::string error;
        if (!levelfile::WriteLevel(level, {}, bytes, &error, nullptr)) return;
        quarra::RefPtr<quarra::IReadFile> file =
            quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "lake_bench.bin", false);
        PhysicMgr::SetInstance(&mgr);
        ready = mgr.ReadLevelData(file.get());
    }
    ~Lake() { PhysicMgr::SetInstance(nullptr); }
    std::vector<uint8_t> bytes;
    PhysicMgr mgr;
    bool ready = false;
};

// 50 boats on a grid 40 m apart, each driving a circle of its own with a driver aboard.
struct Fleet {
    Fleet() {
        for (int32_t i = 0; i < kFleet; ++i) {
            auto boat = std::make_unique<Boat>(false);
            boat->name = "boat";
            boat->sceneNode = new BoxNode;
            boat->m_collisionNode = boat->sceneNode.get();
            boat->m_mass = 1000;
            boat->m_floatDepth = -20.0f;
            boat->m_dragForce = 2000.0f;
            boat->m_maxSpeed = boat->m_targetSpeed = 12.0f;
            boat->m_maxSteerAngle = 30.0f;
            boat->m_steerSpeedFalloff = 0.5f;
            boat->m_springLengthOver = boat->m_springLengthUnder = 50.0f;
            boat->m_initialHealth = 100;
            boat->SetSeatCount(2);
            boat->flags |= LevelObject::kFlagActive;
            boat->SetPosition(vector3d(float(i % 10) * 4000.0f - 18000.0f, float(i / 10) * 4000.0f - 8000.0f, 0.0f));
            boat->sceneNode->updateAbsoluteTransformation(0);
            boat->Init();
            boat->ResetBodyPosition();
            // A driver that steers by the steering input (not toward a point of its own).
            auto driver = std::make_unique<Character>(false);
            driver->m_crashCorrectState = 0;
            boat->m_seats[0].occupant = driver.get();
            boats.push_back(std::move(boat));
            drivers.push_back(std::move(driver));
        }
    }
    ~Fleet() {
        for (auto& boat : boats) {
            boat->m_seats[0].occupant = nullptr;
            if (boat->list) GameObjectManager::GetInstance()->RemoveFromList(boat.get());
        }
    }
    // The inputs of the frame (the drive step's force and the steering), and, for the bare
    // steps, the bodies back at a cruising speed.
    void Inputs() {
        for (auto& boat : boats) {
            boat->m_appliedBrake = 2500.0f;
            boat->m_steerRight = 1;
            boat->m_steerAmount = 1.0f;
        }
    }
    void Cruise() {
        for (auto& boat : boats) {
            const float a = boat->m_body->GetAngle();
            boat->m_body->linearVelocity = ph::Vec2(8.0f * std::sin(a), -8.0f * std::cos(a));
            boat->m_body->angularVelocity = 0.3f;
        }
    }
    void Phase() {
        Inputs();
        for (auto& boat : boats) boat->Simulate(kStep);
        PhysicMgr::GetWorld()->Step(kStep, 10, 10);
        for (auto& boat : boats) {
            boat->SyncTransform();
            boat->PostPhysicsUpdate();
            boat->m_speed = boat->m_velocity.getLength();
            boat->UpdateKindEffects(kStep * 1000.0f);
        }
    }
    bool Sound() const {
        for (const auto& boat : boats) {
            if (!boat->m_body || !std::isfinite(boat->m_speed) || !std::isfinite(boat->GetPosition().Z)) return false;
            const vector3d p = boat->GetPosition();
            if (!boat->OnWaterTriangle() || std::fabs(p.X) > kLakeHalf || std::fabs(p.Y) > kLakeHalf) return false;
        }
        return true;
    }
    std::vector<std::unique_ptr<Boat>> boats;
    std::vector<std::unique_ptr<Character>> drivers;
};

void BM_BoatPhase(benchmark::State& state) {
    Lake lake;
    if (!lake.ready) return state.SkipWithError("no lake");
    Fleet fleet;
    for (int i = 0; i < 300; ++i) fleet.Phase();
    if (!fleet.Sound()) return state.SkipWithError("a boat left the water or its numbers while settling");
    for (auto _ : state) {
        fleet.Phase();
        benchmark::DoNotOptimize(fleet.boats.front()->m_speed);
    }
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 600; ++i) fleet.Phase();
    if (MemGetStats().numAllocs != before) state.SkipWithError("the boats' frame allocates");
    if (!fleet.Sound()) state.SkipWithError("a boat left the water or its numbers");
    state.SetItemsProcessed(state.iterations() * kFleet);
}

// The same 50 bodies, cruising the same circles, one bare world step a frame.
void BM_BoatWorldStep(benchmark::State& state) {
    Lake lake;
    if (!lake.ready) return state.SkipWithError("no lake");
    Fleet fleet;
    for (int i = 0; i < 300; ++i) fleet.Phase();
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (auto _ : state) {
        fleet.Cruise();
        world->Step(kStep, 10, 10);
        benchmark::DoNotOptimize(fleet.boats.front()->m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_BoatPhase);
BENCHMARK(BM_BoatWorldStep);
// bench-pair: BM_BoatPhase vs BM_BoatWorldStep >= 1/3

int main(int argc, char** argv) {
    CreatePhysicsWorld();
    const int result = kzbench::runBenchmarks(argc, argv);
    DestroyPhysicsWorld();
    return result;
}
