// World steps against Chipmunk2D 7 (Debian's libchipmunk-dev, an independent library of another
// design) on the same three scenes, with sleeping off, gravity -10, 10 iterations (Chipmunk's one
// count against our 10 velocity and 10 position iterations) and dt 1/60: a pyramid of 20 rows of
// unit boxes on a ground edge; 500 circles of radius 0.5 falling into a box of three wall edges;
// a chain of 50 links hanging from a pin by revolute (pivot) joints. Each side settles for 300
// steps, then steps are timed; items_per_second is steps per second. The shapes carry our skin
// of 0.01 as Chipmunk's radius, Chipmunk's slop is our 0.005, and its frictions are the square
// roots of ours (it multiplies the pair's, we take their geometric mean). Besides: our 500
// circles and boxes in a ring of wall edges, and 1,000 box queries and 1,000 ray casts over the
// settled 500-body scene.
#include "SceneKit.h"

#include "kzf/memory/Memory.h"

#include <benchmark/benchmark.h>
#include <chipmunk/chipmunk.h>

#include <cmath>
#include <vector>

namespace {

using namespace phscene;

constexpr float kDt = 1.0f / 60.0f;

struct Lcg {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    float Uniform(float low, float high) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * float(x >> 40) / 16777216.0f;
    }
};

std::unique_ptr<ph::phWorld> RingScene() {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddRingField(world.get(), 500);
    return world;
}

void RunSteps(benchmark::State& state, ph::phWorld* world) {
    for (int i = 0; i < 300; ++i) world->Step(kDt, 10, 10);   // settled: every buffer at its size
    int32_t allocsBefore = MemGetStats().numAllocs;
    int64_t steps = 0;
    for (auto _ : state) {
        world->Step(kDt, 10, 10);
        ++steps;
    }
    state.SetItemsProcessed(steps);
    state.counters["contacts"] = double(world->GetContactCount());
    state.counters["stack_max"] = double(world->stackAllocator.GetMaxAllocation());
    state.counters["allocs_per_step"] = double(MemGetStats().numAllocs - allocsBefore) / double(steps);
}

void BM_Pyramid20(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddGround(world.get());
    AddPyramid(world.get(), 20);
    RunSteps(state, world.get());
}

void BM_Ring500(benchmark::State& state) {
    auto world = RingScene();
    RunSteps(state, world.get());
}

// --- the three scenes, on both sides -------------------------------------------------------------

constexpr int kChainLinks = 50;
constexpr float kLinkLength = 0.5f;
constexpr int kCircles = 500;
constexpr float kCircleRadius = 0.5f;
constexpr float kFriction = 0.6f;
constexpr float kSkin = 0.01f;   // our polygons' radius

// The circles' places: rows of 25 over the box's floor, every other row shifted by a quarter.
ph::Vec2 CirclePlace(int i) {
    const int row = i / 25, column = i % 25;
    return ph::Vec2(-13.2f + 1.1f * float(column) + (row % 2 ? 0.275f : 0.0f), 1.0f + 1.1f * float(row));
}

// A box of wall edges 30 wide and 60 high, solid inside.
constexpr float kBoxHalf = 15.0f, kBoxHeight = 60.0f;

void BM_Circles500(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddWall(world.get(), ph::Vec2(kBoxHalf, 0), ph::Vec2(-kBoxHalf, 0));
    AddWall(world.get(), ph::Vec2(-kBoxHalf, 0), ph::Vec2(-kBoxHalf, kBoxHeight));
    AddWall(world.get(), ph::Vec2(kBoxHalf, kBoxHeight), ph::Vec2(kBoxHalf, 0));
    for (int i = 0; i < kCircles; ++i) AddCircle(world.get(), CirclePlace(i), kCircleRadius, 1.0f, kFriction);
    RunSteps(state, world.get());
}

void BM_Chain50(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    ph::BodyDef def = Def(ph::kStaticBody, ph::Vec2(0, 0));
    AddChain(world.get(), world->CreateBody(&def), kChainLinks, kLinkLength);
    RunSteps(state, world.get());
}

// A Chipmunk space with the same settings; frees what it made.
class Peer {
public:
    Peer() {
        space_ = cpSpaceNew();
        cpSpaceSetGravity(space_, cpv(0, -10));
        cpSpaceSetIterations(space_, 10);
        cpSpaceSetCollisionSlop(space_, 0.005);
    }
    ~Peer() {
        for (cpConstraint* c : constraints_) cpSpaceRemoveConstraint(space_, c);
        for (cpShape* s : shapes_) cpSpaceRemoveShape(space_, s);
        for (cpBody* b : bodies_) cpSpaceRemoveBody(space_, b);
        for (cpConstraint* c : constraints_) cpConstraintFree(c);
        for (cpShape* s : shapes_) cpShapeFree(s);
        for (cpBody* b : bodies_) cpBodyFree(b);
        cpSpaceFree(space_);
    }
    cpSpace* space() const { return space_; }
    cpBody* Static() const { return cpSpaceGetStaticBody(space_); }
    void Wall(cpVect a, cpVect b) { Shape(cpSegmentShapeNew(Static(), a, b, kSkin)); }
    cpBody* Box(cpVect at, float w, float h, float density) {
        const cpFloat mass = density * w * h;
        cpBody* body = Body(cpBodyNew(mass, cpMomentForBox(mass, w, h)), at);
        Shape(cpBoxShapeNew(body, w, h, kSkin));
        return body;
    }
    void Circle(cpVect at, float radius, float density) {
        const cpFloat mass = density * 3.14159265358979 * radius * radius;
        cpBody* body = Body(cpBodyNew(mass, cpMomentForCircle(mass, 0, radius, cpvzero)), at);
        Shape(cpCircleShapeNew(body, radius, cpvzero));
    }
    void Pivot(cpBody* a, cpBody* b, cpVect at) {
        cpConstraint* joint = cpPivotJointNew(a, b, at);
        // As our joints: the joined bodies do not collide.
        cpConstraintSetCollideBodies(joint, cpFalse);
        constraints_.push_back(cpSpaceAddConstraint(space_, joint));
    }

private:
    cpBody* Body(cpBody* body, cpVect at) {
        cpBodySetPosition(body, at);
        bodies_.push_back(cpSpaceAddBody(space_, body));
        return body;
    }
    void Shape(cpShape* shape) {
        cpShapeSetFriction(shape, std::sqrt(kFriction));
        cpShapeSetElasticity(shape, 0);
        shapes_.push_back(cpSpaceAddShape(space_, shape));
    }

    cpSpace* space_;
    std::vector<cpBody*> bodies_;
    std::vector<cpShape*> shapes_;
    std::vector<cpConstraint*> constraints_;
};

void RunPeerSteps(benchmark::State& state, Peer& peer) {
    for (int i = 0; i < 300; ++i) cpSpaceStep(peer.space(), kDt);
    int64_t steps = 0;
    for (auto _ : state) {
        cpSpaceStep(peer.space(), kDt);
        ++steps;
    }
    state.SetItemsProcessed(steps);
}

void BM_ChipmunkPyramid20(benchmark::State& state) {
    Peer peer;
    peer.Wall(cpv(-40, 0), cpv(40, 0));
    // Our pyramid's places.
    for (int row = 0; row < 20; ++row) {
        const int count = 20 - row;
        const float y = 0.515f + 1.015f * float(row), x0 = -0.5f * 1.05f * float(count - 1);
        for (int i = 0; i < count; ++i) peer.Box(cpv(x0 + 1.05f * float(i), y), 1.0f, 1.0f, 1.0f);
    }
    RunPeerSteps(state, peer);
}

void BM_ChipmunkCircles500(benchmark::State& state) {
    Peer peer;
    peer.Wall(cpv(-kBoxHalf, 0), cpv(kBoxHalf, 0));
    peer.Wall(cpv(-kBoxHalf, 0), cpv(-kBoxHalf, kBoxHeight));
    peer.Wall(cpv(kBoxHalf, 0), cpv(kBoxHalf, kBoxHeight));
    for (int i = 0; i < kCircles; ++i) {
        const ph::Vec2 at = CirclePlace(i);
        peer.Circle(cpv(at.x, at.y), kCircleRadius, 1.0f);
    }
    RunPeerSteps(state, peer);
}

void BM_ChipmunkChain50(benchmark::State& state) {
    Peer peer;
    cpBody* previous = peer.Static();
    for (int i = 0; i < kChainLinks; ++i) {
        cpBody* link = peer.Box(cpv(kLinkLength * (float(i) + 0.5f), 0), kLinkLength, 0.1f, 2.0f);
        peer.Pivot(previous, link, cpv(kLinkLength * float(i), 0));
        previous = link;
    }
    RunPeerSteps(state, peer);
}

// bench-pair: BM_Pyramid20 vs BM_ChipmunkPyramid20 >= 1.0
// bench-pair: BM_Circles500 vs BM_ChipmunkCircles500 >= 1.0
// bench-pair: BM_Chain50 vs BM_ChipmunkChain50 >= 1.0

struct CountQuery : ph::QueryCallback {
    int64_t found = 0;
    bool ReportFixture(ph::phFixture*) override {
        ++found;
        return true;
    }
};

struct NearestRay : ph::RayCastCallback {
    int64_t hits = 0;
    float ReportFixture(ph::phFixture*, const ph::Vec2&, const ph::Vec2&, float fraction, const ph::RayCastInput&,
                        int32_t) override {
        ++hits;
        return fraction;
    }
};

std::unique_ptr<ph::phWorld> SettledRing() {
    auto world = RingScene();
    for (int i = 0; i < 300; ++i) world->Step(kDt, 10, 10);
    return world;
}

void BM_QueryAABB1000(benchmark::State& state) {
    auto world = SettledRing();
    std::vector<ph::AABB> boxes;
    Lcg random;
    for (int i = 0; i < 1000; ++i) {
        ph::Vec2 c(random.Uniform(-25, 25), random.Uniform(-25, 25));
        ph::Vec2 h(random.Uniform(0.5f, 3), random.Uniform(0.5f, 3));
        boxes.push_back(ph::AABB{c - h, c + h, 0.0f, 2.0f});
    }
    CountQuery query;
    for (auto _ : state)
        for (const ph::AABB& box : boxes) world->QueryAABB(&query, box);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["found_per_query"] = double(query.found) / double(int64_t(state.iterations()) * 1000);
}

void BM_RayCast1000(benchmark::State& state) {
    auto world = SettledRing();
    std::vector<std::pair<ph::Vec2, ph::Vec2>> rays;
    Lcg random;
    for (int i = 0; i < 1000; ++i) {
        float a = random.Uniform(0, 6.2831853f);
        ph::Vec2 from(random.Uniform(-20, 20), random.Uniform(-20, 20));
        rays.push_back({from, from + 10.0f * ph::Vec2(std::cos(a), std::sin(a))});
    }
    NearestRay ray;
    for (auto _ : state)
        for (const auto& r : rays) world->RayCast(&ray, r.first, r.second, 1.0f, 1.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["hits_per_ray"] = double(ray.hits) / double(int64_t(state.iterations()) * 1000);
}

} // namespace

BENCHMARK(BM_Pyramid20)->Iterations(1200);
BENCHMARK(BM_Ring500)->Iterations(1200);
BENCHMARK(BM_ChipmunkPyramid20)->Iterations(1200);
BENCHMARK(BM_Circles500)->Iterations(1200);
BENCHMARK(BM_ChipmunkCircles500)->Iterations(1200);
BENCHMARK(BM_Chain50)->Iterations(1200);
BENCHMARK(BM_ChipmunkChain50)->Iterations(1200);
BENCHMARK(BM_QueryAABB1000);
BENCHMARK(BM_RayCast1000);
BENCHMARK_MAIN();
