// The vehicle phase of 50 motorbikes on the generated city's level with scripted inputs: two
// sub-steps a frame of the riding step, the world step and the node placement, then the
// post-physics update and the wheels' spin, against the bare world steps of the same 50 bodies;
// the phase fails when the bikes' operations allocate in the steady state or a bike's values stop
// being numbers. The time per bike is reported as a counter.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "BenchMain.h"
#include "GeneratedCityLevel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kBikes = 50;
constexpr float kFrameMs = 16.0f;
constexpr float kSubStep = kFrameMs * 0.0005f;

class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode() : CEmptySceneNode(-1) { Box = quarra::box3d(vector3d(-40, -110, 0), vector3d(40, 110, 120)); }
};

// A bike with its two wheel nodes and a rider, its body in the world at the point.
struct BenchBike {
    explicit BenchBike(const vector3d& at) : bike(false) {
        bike.name = "bike";
        type.kind = Moto::kTypeId;
        type.isVehicle = true;
        bike.metaType = &type;
        bike.metaTypeIndex = 10;
        bike.flags |= LevelObject::kFlagActive;
        root = quarra::RefPtr<quarra::ISceneNode>(new BoxNode);
        bike.sceneNode = root;
        bike.m_rootNode = root.get();
        const vector3d wheels[2] = {{0, -70, 0}, {0, 70, 0}};
        for (int32_t i = 0; i < 2; ++i) {
            wheelNodes[i] = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(i));
            wheelNodes[i]->setPosition(wheels[i]);
            root->addChild(wheelNodes[i].get());
            bike.m_wheels[i].m_node = wheelNodes[i].get();
        }
        bike.m_wheelRadius = 30;
        bike.m_mass = 200;
        bike.m_reverseSpeedCap = 3;
        bike.m_roadSpeed = bike.m_targetSpeed = bike.m_maxSpeed = 25.0f;
        bike.m_maxSteerAngle = 35.0f;
        bike.m_tireGrip = 1.0f;
        bike.m_dragForce = 70.0f;
        bike.m_floatDepth = 100.0f;
        bike.m_springStiffness = 4.0f;
        bike.m_springDamping = 8.0f;
        bike.m_springLengthOver = bike.m_springLengthUnder = 10.0f;
        bike.m_weightTransfer = 1.0f;
        bike.m_steerSpeedFalloff = 0.5f;
        bike.m_smokeMinSpeed = 5.0f;
        bike.SetSeatCount(1);
        bike.m_seats[0].occupant = &driver;
        driver.setVehicle(&bike);
        bike.CreateBody();
        bike.physicAttributes->waterLevel = -10000.0f;
        start = at;
        PutBack();
    }
    // At the start point, still, its wheels under the node.
    void PutBack() {
        root->setPosition(start);
        root->setRotation(quarra::quaternion());
        root->updateAbsoluteTransformation(1);
        if (bike.m_body) {
            bike.m_body->SetTransform(ph::Vec2(start.X / 100.0f, start.Y / 100.0f), 0.0f);
            bike.m_body->linearVelocity = ph::Vec2(0.0f, 0.0f);
            bike.m_body->angularVelocity = 0.0f;
        }
        for (int32_t i = 0; i < 2; ++i) {
            bike.m_wheels[i].m_worldPos = root->getAbsoluteTransformation().transformVect(bike.m_wheels[i].m_localPos);
            bike.m_wheels[i].m_verticalSpeed = 0.0f;
        }
        bike.m_lastDrivenPosition = start;
    }
    ~BenchBike() {
        bike.m_seats[0].occupant = nullptr;
        driver.setVehicle(nullptr);
        bike.ReleaseBody();
        bike.sceneNode = nullptr;
        bike.metaType = nullptr;
    }
    MetaType type;
    Character driver{false};
    Moto bike;
    vector3d start;
    quarra::RefPtr<quarra::ISceneNode> root;
    quarra::RefPtr<quarra::ISceneNode> wheelNodes[2];
};

struct Bikes {
    Bikes() {
        if (!kzbench::loadGeneratedCityLevel(mgr, lo, hi)) return;
        std::mt19937 rng(128);
        std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]);
        for (int tries = 0; tries < 10000 && int32_t(bikes.size()) < kBikes; ++tries) {
            const vector3d p(x(rng), y(rng), 2000.0f);
            uint32_t id = kNoTriangle;
            float height = kNoHeightYet;
            mgr.GetTriangleFromPos(id, p, height);
            if (id == kNoTriangle || height == kNoGround) continue;
            bikes.push_back(std::make_unique<BenchBike>(vector3d(p.X, p.Y, height)));
        }
    }
    ~Bikes() {
        bikes.clear();
        PhysicMgr::SetInstance(nullptr);
    }
    bool ready() const { return int32_t(bikes.size()) == kBikes; }
    // 200 driven frames before the timing, so that both benchmarks start from the same steady
    // state; false (the benchmark skipped) when the level or the fleet could not be made.
    bool WarmUp(benchmark::State& state, ph::phWorld* world) {
        if (!ready()) {
            state.SkipWithError("the level or the fleet could not be made");
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            Inputs();
            Phase(world);
        }
        return true;
    }
    // The scripted inputs of the frame: each bike rides, brakes or coasts and steers by its own
    // phase of a slow cycle.
    void Inputs() {
        ++frame;
        for (size_t i = 0; i < bikes.size(); ++i) {
            Moto& c = bikes[i]->bike;
            // A bike that leaves the city starts again where it began.
            const vector3d at = c.GetPosition();
            if (at.X < lo[0] || at.X > hi[0] || at.Y < lo[1] || at.Y > hi[1]) bikes[i]->PutBack();
            const int32_t phase = int32_t((frame + int32_t(i) * 37) % 600);
            c.m_driveFlags |= Vehicle::kDriveEngineOn;
            if (phase < 300) {
                c.m_driveFlags |= Vehicle::kDriveThrottle;
                c.m_appliedBrake = 600.0f;
                c.m_accelerate = 1.0f;
            } else if (phase < 400) {
                c.m_driveFlags |= Vehicle::kDriveBrake;
                c.m_appliedBrake = -1200.0f;
                c.m_brakeForce = 1.0f;
            } else {
                c.m_coasting = true;
                c.m_appliedBrake = 0.0f;
            }
            if (phase % 200 > 120) c.setSteering(phase % 400 > 200, 0.6f);
            c.m_speed = c.m_body->linearVelocity.Length();
            c.m_motionState = c.m_speed > 0.5f ? 1 : 0;
        }
    }
    // The frame's vehicle phase; with count, the allocations the bikes' operations made (the
    // count is slow: it is kept out of the timed frames). The seconds the two world steps took
    // are added to stepSeconds.
    int32_t Phase(ph::phWorld* world, bool count = false, double* stepSeconds = nullptr) {
        int32_t allocs = 0;
        const auto counted = [&](auto&& step) {
            const int32_t before = count ? MemGetStats().numAllocs : 0;
            step();
            if (count) allocs += MemGetStats().numAllocs - before;
        };
        for (int s = 0; s < 2; ++s) {
            counted([&] {
                for (auto& c : bikes) c->bike.Simulate(kSubStep);
            });
            const auto t0 = std::chrono::steady_clock::now();
            world->Step(kSubStep, 10, 10);
            if (stepSeconds) *stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            counted([&] {
                for (auto& c : bikes) c->bike.SyncTransform();
            });
        }
        counted([&] {
            for (auto& c : bikes) {
                c->bike.PostPhysicsUpdate();
                c->bike.UpdateKindEffects(kFrameMs);
            }
        });
        return allocs;
    }
    PhysicMgr mgr;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    std::vector<std::unique_ptr<BenchBike>> bikes;
    int32_t frame = 0;
};

void BM_MotoPhase(benchmark::State& state) {
    Bikes fleet;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!fleet.WarmUp(state, world)) return;
    for (auto _ : state) {
        fleet.Inputs();
        const auto t0 = std::chrono::steady_clock::now();
        fleet.Phase(world);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(fleet.bikes.front()->bike.m_skid);
    }
    state.counters["us_per_bike"] = benchmark::Counter(double(state.iterations()) * kBikes,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The bikes' own operations make no allocation in the steady state. (The world step is left
    // out of the count: the contact listener's reports of vehicles hitting each other still go
    // through the recording stand-in of the damage model, which builds strings.)
    int32_t allocs = 0;
    for (int i = 0; i < 1000; ++i) {
        fleet.Inputs();
        allocs += fleet.Phase(world, true);
    }
    if (allocs != 0) state.SkipWithError("the bikes' operations allocate in their steady state");
    for (auto& c : fleet.bikes) {
        const Moto& bike = c->bike;
        const vector3d at = bike.GetPosition();
        if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(at.Z) || !std::isfinite(bike.m_skid))
            state.SkipWithError("a bike's position is not a number");
    }
}

// The frame's two bare world steps of the same bodies in the same states: the whole phase runs,
// only the world steps are timed.
void BM_MotoWorldSteps(benchmark::State& state) {
    Bikes fleet;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!fleet.WarmUp(state, world)) return;
    for (auto _ : state) {
        fleet.Inputs();
        double seconds = 0.0;
        fleet.Phase(world, false, &seconds);
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(fleet.bikes.front()->bike.m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_MotoPhase)->UseManualTime();
BENCHMARK(BM_MotoWorldSteps)->UseManualTime();
// bench-pair: BM_MotoPhase vs BM_MotoWorldSteps >= 1/3

int main(int argc, char** argv) {
    CreatePhysicsWorld();
    const int result = kzbench::runBenchmarks(argc, argv);
    DestroyPhysicsWorld();
    return result;
}
