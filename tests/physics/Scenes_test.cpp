/*
 * Builds whole physics worlds with the shared scene helpers, steps them through one small wrapper
 * and checks what comes out: positions, sleep, energy, penetration, raw state bytes and heap use.
 * Most tests follow one path: make a world, add static geometry and then moving bodies, set
 * velocities directly, step a fixed number of times and assert during or after the loop. The
 * determinism tests share a scene runner that returns the final state as bytes, which are compared
 * within this process and with a second process started from the same executable. That second
 * process finds its output path in an environment variable.
 */
#include "PhysicsTestKit.h"
#include "SceneKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using ph::phBody;
using ph::phWorld;
using ph::Vec2;
using namespace phscene;

constexpr float kDt = 1.0f / 60.0f;

// The tests advance their worlds through here, so the two counts of 10 are the same everywhere and
// runs stay comparable. Only the time step varies: 1/60 by default, 1/30 in the tests of fast
// bodies.
void Step(phWorld* world, float dt = kDt) {
    world->Step(dt, 10, 10);
}

// --- stacking --------------------------------------------------------------------------------

TEST(Scenes, StacksStandAndFallAsleep) {
    for (int scene = 0; scene < 2; ++scene) {
        auto world = MakeWorld(Vec2(0, -10));
        AddGround(world.get());
        std::vector<phBody*> boxes;
        boxes = scene == 0 ? AddColumn(world.get(), 10) : AddPyramid(world.get(), 20);
        // The drift and height checks need the last box the helper returns to be the highest one.
        phBody* top = boxes.back();
        float startX = top->xf.position.x;
        float deepest = 0.0f;
        int deepestAt = 0;
        for (int i = 0; i < 600; ++i) {
            Step(world.get());
            // Measured after each step, so a brief overlap on landing counts as much as one at
            // rest. The step number is kept only for the failure message.
            float d = DeepestPenetration(world.get());
            if (d > deepest) {
                deepest = d;
                deepestAt = i;
            }
        }
        EXPECT_LT(std::abs(top->xf.position.x - startX), 0.05f) << scene;
        EXPECT_LE(deepest, 0.01f) << scene << " at step " << deepestAt;
        EXPECT_TRUE(AllAsleep(world.get())) << scene;
        // Still standing.
        EXPECT_GT(top->xf.position.y, scene == 0 ? 9.5f : 19.0f) << scene;
    }
}

// --- energy ----------------------------------------------------------------------------------

TEST(Scenes, ElasticCollisionsKeepTheirEnergy) {
    {
        // A head-on pair, faster than the restitution threshold.
        auto world = MakeWorld(Vec2(0, 0));
        // The centres are 4 apart and the radii take up 1, so at a closing speed of 6 the circles
        // meet after 0.5 s, about step 30. The rest of the 120 steps show them parting.
        phBody* a = AddCircle(world.get(), Vec2(-2, 0), 0.5f, 1.0f, 0.0f, 1.0f);
        phBody* b = AddCircle(world.get(), Vec2(2, 0), 0.5f, 1.0f, 0.0f, 1.0f);
        a->linearVelocity = Vec2(3, 0);
        b->linearVelocity = Vec2(-3, 0);
        double before = KineticEnergy(world.get());
        for (int i = 0; i < 120; ++i) Step(world.get());
        // The signs prove that the bodies turned back. Circles that missed or passed through each
        // other would keep their energy too.
        EXPECT_LT(a->linearVelocity.x, 0.0f);
        EXPECT_GT(b->linearVelocity.x, 0.0f);
        EXPECT_NEAR(KineticEnergy(world.get()), before, 0.01 * before);
    }
    {
        // Bouncing between two walls for 600 steps.
        auto world = MakeWorld(Vec2(0, 0));
        // The order of the end points picks the solid side: the normal is the edge direction
        // turned clockwise, so a wall drawn upwards faces +x and one drawn downwards faces -x.
        AddWall(world.get(), Vec2(-5, -10), Vec2(-5, 10), 0.0f, 1.0f);   // faces +x
        AddWall(world.get(), Vec2(5, 10), Vec2(5, -10), 0.0f, 1.0f);     // faces -x
        phBody* ball = AddCircle(world.get(), Vec2(0, 0), 0.5f, 1.0f, 0.0f, 1.0f);
        // The slow climb keeps the ball between the walls: at 1 unit a second it rises 10 units in
        // 600 steps, just the height at which the walls end.
        ball->linearVelocity = Vec2(8, 1);
        float speed = ball->linearVelocity.Length();
        int bounces = 0;
        float lastX = ball->linearVelocity.x;
        for (int i = 0; i < 600; ++i) {
            Step(world.get());
            ASSERT_NEAR(ball->linearVelocity.Length(), speed, 0.05f * speed) << i;
            ASSERT_LT(std::abs(ball->xf.position.x), 5.0f) << i;
            // A change of sign between two steps is one bounce.
            if (ball->linearVelocity.x * lastX < 0) ++bounces;
            lastX = ball->linearVelocity.x;
        }
        // The centre has 9 units of free width. In 10 s it covers 80 units along x: 4.5 to the
        // first wall, then 9 for each further bounce, which makes 9 bounces and leaves one to
        // spare.
        EXPECT_GE(bounces, 8);
    }
    {
        // 200 elastic circles in a ring of walls never gain more than 5 %.
        auto world = MakeWorld(Vec2(0, 0), false);
        AddRing(world.get(), 16.0f, 48, 1.0f, 0.0f);
        phtest::Random random(48);
        for (int i = 0; i < 200; ++i) {
            // The circles start on a spiral of seven turns whose radius grows from 2 to just under
            // 13, clear of the ring at 16. For i = 100 the angle is 3.5 turns and the radius 7.5.
            float angle = 6.2831853f * float(i) / 200.0f * 7.0f;
            float r = 2.0f + 11.0f * float(i) / 200.0f;
            phBody* c = AddCircle(world.get(), Vec2(r * std::cos(angle), r * std::sin(angle)), 0.3f, 1.0f, 0.0f, 1.0f);
            c->linearVelocity = Vec2(random.Float(-4, 4), random.Float(-4, 4));
        }
        double start = KineticEnergy(world.get());
        double most = start;
        for (int i = 0; i < 600; ++i) {
            Step(world.get());
            most = std::max(most, KineticEnergy(world.get()));
        }
        EXPECT_LE(most, 1.05 * start);
        for (phBody* b = world->GetBodyList(); b; b = b->GetNext()) {
            // The ring's static bodies are in the same list and are passed over.
            if (b->type == ph::kDynamicBody) {
                EXPECT_LT(b->xf.position.Length(), 16.0f);
            }
        }
    }
    {
        // A settling pyramid never holds more energy than it started with.
        auto world = MakeWorld(Vec2(0, -10));
        AddGround(world.get());
        AddPyramid(world.get(), 20);
        // The 10 is the strength of the gravity given to the world above; change both together, or
        // the sum below no longer balances.
        double start = PotentialEnergy(world.get(), 10.0f);
        double most = start;
        for (int i = 0; i < 300; ++i) {
            Step(world.get());
            // Falling turns potential into kinetic energy, so only the sum can be held against the
            // start.
            most = std::max(most, KineticEnergy(world.get()) + PotentialEnergy(world.get(), 10.0f));
        }
        // The absolute value keeps the slack positive even where the potential energy is negative.
        EXPECT_LE(most, start + 0.01 * std::abs(start));
    }
}

// --- fast bodies -------------------------------------------------------------------------------

// A small circle at 300 units a second (a step's motion capped at 2 units) flies at the front
// of a static wall along x = 0 that faces +x.
struct Shot {
    std::unique_ptr<phWorld> world = MakeWorld(Vec2(0, 0), false);
    phBody* ball = nullptr;
    // At angle 0 the ball flies straight along -x; a positive angle tilts the path towards +y. At
    // 1.2 the direction is about (-0.36, 0.93).
    Shot(float angle, bool bullet, bool continuous, Vec2 start = Vec2(3, 0), float speed = 300.0f, bool marked = false) {
        world->continuousPhysics = continuous;
        if (marked) {
            // The game's layout: a first body marks the walks' end, the wall comes after it.
            ph::BodyDef def;
            world->SetWalkEnd(world->CreateBody(&def));
        }
        // The wall is long enough that no shot gets round its end: 40 steps of at most 2 units
        // carry a ball 80 units, and the wall reaches 100 either way.
        AddWall(world.get(), Vec2(0, -100), Vec2(0, 100), 0.0f, 0.0f);
        ball = AddCircle(world.get(), start, 0.05f, 1.0f, 0.0f, 0.0f);
        if (bullet) ball->flags |= phBody::kBullet;
        ball->linearVelocity = speed * Vec2(-std::cos(angle), std::sin(angle));
    }
};

TEST(Scenes, ContinuousPhysicsStopsFastBodiesAtWalls) {
    for (int k = 0; k < 20; ++k) {
        // Twenty angles spread evenly from -1.2 to 1.2, both ends included.
        float angle = -1.2f + 2.4f * float(k) / 19.0f;
        for (bool bullet : {false, true})
            for (bool marked : {false, true}) {
                Shot shot(angle, bullet, true, Vec2(3, 0), 300.0f, marked);
                float leftmost = 1e9f;
                for (int i = 0; i < 40; ++i) {
                    Step(shot.world.get(), 1.0f / 30.0f);
                    // Keeping the smallest x means that a ball which crossed the wall and came
                    // back still fails.
                    leftmost = std::min(leftmost, shot.ball->xf.position.x);
                }
                EXPECT_GT(leftmost, 0.0f) << "angle " << angle << " bullet " << bullet << " marked " << marked;
            }
        // The game's setting: without continuous physics it goes through.
        Shot through(angle, false, false);
        // A nearly straight shot shows why it gets through: from x = 3, capped steps put it near 1
        // and then near -1, so it never touches the wall at the end of a step.
        for (int i = 0; i < 40; ++i) Step(through.world.get(), 1.0f / 30.0f);
        EXPECT_LT(through.ball->xf.position.x, 0.0f) << "angle " << angle;
    }
}

TEST(Scenes, BulletsStopAtThinDynamicBoxes) {
    auto world = MakeWorld(Vec2(0, 0), false);
    phBody* plate = AddBox(world.get(), Vec2(0, 0), 0.025f, 3.0f, 20.0f);
    // The shot is 0.3 off the plate's centre, so it turns the plate as well as pushing it.
    phBody* bullet = AddCircle(world.get(), Vec2(4, 0.3f), 0.05f);
    bullet->flags |= phBody::kBullet;
    bullet->linearVelocity = Vec2(-300, 0);
    for (int i = 0; i < 20; ++i) {
        Step(world.get(), 1.0f / 30.0f);
        // The plate moves once it is struck, so the bullet is compared with the plate's current
        // position and not with 0.
        ASSERT_GT(bullet->xf.position.x, plate->xf.position.x) << i;
    }
    EXPECT_LT(plate->linearVelocity.x, 0.0f);   // the plate took the hit
}

TEST(Scenes, WallsAreSolidFromTheFrontOnly) {
    // From behind (x < 0) a ball passes through; from the front it bounces back.
    for (bool front : {true, false}) {
        auto world = MakeWorld(Vec2(0, 0), false);
        AddWall(world.get(), Vec2(0, -10), Vec2(0, 10), 0.0f, 1.0f);
        phBody* ball = AddCircle(world.get(), Vec2(front ? 2.0f : -2.0f, 0), 0.4f, 1.0f, 0.0f, 1.0f);
        ball->linearVelocity = Vec2(front ? -5.0f : 5.0f, 0);
        for (int i = 0; i < 60; ++i) Step(world.get());
        if (front) {
            // The ball touches after 1.6 units, about step 19, and has the remaining 3.4 units of
            // its one second to get away again.
            EXPECT_GT(ball->xf.position.x, 0.4f);
            EXPECT_NEAR(ball->linearVelocity.x, 5.0f, 0.05f);
        } else {
            EXPECT_GT(ball->xf.position.x, 2.0f);
            // Exact equality on purpose: a contact from behind that changed the speed even
            // slightly would show here.
            EXPECT_EQ(ball->linearVelocity.x, 5.0f);
        }
    }
}

// --- determinism and memory ---------------------------------------------------------------------

// The pyramid, a field of circles in a ring, and a chain and a net of joints, 600 steps each.
std::vector<unsigned char> RunScenes(ph::StackAllocator** stackOut = nullptr, int32_t* maxStack = nullptr) {
    // The three final states are appended in a fixed order, so two equal results mean that each
    // scene ended alike.
    std::vector<unsigned char> dump;
    {
        auto world = MakeWorld(Vec2(0, -10));
        AddGround(world.get());
        AddPyramid(world.get(), 20);
        for (int i = 0; i < 600; ++i) Step(world.get());
        std::vector<unsigned char> d = Dump(world.get());
        dump.insert(dump.end(), d.begin(), d.end());
        // The old value takes part in the maximum, so the caller must set it before the call. It
        // has to be read here, while the world still exists.
        if (maxStack) *maxStack = std::max(*maxStack, world->stackAllocator.GetMaxAllocation());
    }
    {
        auto world = MakeWorld(Vec2(0, 0));
        AddRing(world.get(), 16.0f, 48, 0.5f, 0.3f);
        phtest::Random random(7);
        for (int i = 0; i < 200; ++i) {
            float angle = 6.2831853f * float(i) / 200.0f * 7.0f;
            float r = 2.0f + 11.0f * float(i) / 200.0f;
            // Boxes and circles alternate, so the crowd produces box-box, box-circle and
            // circle-circle pairs.
            phBody* b = i % 2 ? AddCircle(world.get(), Vec2(r * std::cos(angle), r * std::sin(angle)), 0.3f, 1.0f, 0.3f, 0.5f)
                              : AddBox(world.get(), Vec2(r * std::cos(angle), r * std::sin(angle)), 0.25f, 0.3f, 1.0f, 0.3f, 0.5f);
            b->linearVelocity = Vec2(random.Float(-6, 6), random.Float(-6, 6));
            b->angularVelocity = random.Float(-3, 3);
        }
        for (int i = 0; i < 600; ++i) Step(world.get());
        std::vector<unsigned char> d = Dump(world.get());
        dump.insert(dump.end(), d.begin(), d.end());
        if (maxStack) *maxStack = std::max(*maxStack, world->stackAllocator.GetMaxAllocation());
    }
    {
        auto world = MakeWorld(Vec2(0, -10));
        ph::BodyDef def = Def(ph::kStaticBody, Vec2(0, 0));
        phBody* pin = world->CreateBody(&def);
        world->SetWalkEnd(pin);
        AddChain(world.get(), pin, 30);
        AddNet(world.get(), 8);
        for (int i = 0; i < 600; ++i) Step(world.get());
        std::vector<unsigned char> d = Dump(world.get());
        dump.insert(dump.end(), d.begin(), d.end());
    }
    (void)stackOut;
    return dump;
}

// Runs in a process of its own when the determinism test asks for it: writes the dump.
TEST(Determinism, DumpForAnotherProcess) {
    // In an ordinary run the variable is unset and the test skips itself.
    const char* path = std::getenv("PH_DETERMINISM_DUMP");
    if (!path) GTEST_SKIP() << "run by the determinism test only";
    std::vector<unsigned char> dump = RunScenes();
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(dump.data(), 1, dump.size(), f), dump.size());
    // Buffered bytes may reach the disk only on closing, so a failure here means the dump is
    // incomplete.
    ASSERT_EQ(std::fclose(f), 0);
}

TEST(Determinism, RunsAreBitIdenticalWhereverTheBlocksLie) {
    int32_t maxStack = 0;
    std::vector<unsigned char> first = RunScenes(nullptr, &maxStack);
    // Unrelated allocations first, so that every block of the second run lies elsewhere.
    std::vector<void*> clutter;
    // The sizes run from 16 to 4015 bytes in a scattered order: 16, 53, 90 and so on, wrapping at
    // 4000. The blocks must stay allocated until the second run has ended.
    for (int i = 0; i < 3000; ++i) clutter.push_back(std::malloc(size_t(16 + (i * 37) % 4000)));
    std::vector<unsigned char> second = RunScenes();
    for (void* p : clutter) std::free(p);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first, second);

    // A fresh process, laid out anew.
    kztest::TempDir dir;
    std::string path = dir.file("dump.bin");
    // The path holds this process's own id because /proc/self would mean the shell that runs the
    // command. The filter limits the child to the dump test, so it does not start children of its
    // own.
    std::string command = "PH_DETERMINISM_DUMP=" + kztest::shellQuote(path) + " " +
                          kztest::shellQuote("/proc/" + std::to_string(getpid()) + "/exe") +
                          " --gtest_filter=Determinism.DumpForAnotherProcess > /dev/null";
    ASSERT_EQ(kztest::run(command), 0);
    std::vector<uint8_t> third = kztest::readFile(path);
    EXPECT_EQ(std::vector<unsigned char>(third.begin(), third.end()), first);
    RecordProperty("stack_max_allocation", maxStack);
    EXPECT_LT(maxStack, ph::StackAllocator::kStackSize);
}

// The broad phase's tree may take any shape (the game rebalances it between frames, and every
// reinsertion moves leaves about): pairs reach the contacts sorted by proxy, so a world whose
// tree is reshaped after every step moves exactly as one left alone.
TEST(Determinism, TheTreeShapeDecidesNoResult) {
    auto build = [] {
        auto world = MakeWorld(Vec2(0, -10), false);
        AddGround(world.get());
        AddPyramid(world.get(), 6);
        ph::BodyDef def = Def(ph::kStaticBody, Vec2(-8, 12));
        AddChain(world.get(), world->CreateBody(&def), 20);
        return world;
    };
    auto plain = build();
    auto reshaped = build();
    for (int i = 0; i < 240; ++i) {
        Step(plain.get());
        Step(reshaped.get());
        // The argument cycles through 1 to 7, so the two trees keep drifting apart in shape.
        reshaped->GetTree().Rebalance(1 + i % 7);
    }
    // Without contacts the comparison below would prove nothing about the order of pairs.
    EXPECT_GT(reshaped->GetContactCount(), 0);
    EXPECT_EQ(Dump(plain.get()), Dump(reshaped.get()));
}

// Once settled, steps allocate nothing: neither in a pyramid, nor in a pile of 500 bodies whose
// island outgrows the stack allocator's own buffer.
TEST(Scenes, SteadyStateStepsAllocateNothing) {
    for (int scene = 0; scene < 2; ++scene) {
        auto world = MakeWorld(Vec2(0, -10), false);
        if (scene == 0) {
            AddGround(world.get());
            AddPyramid(world.get(), 20);
        } else {
            AddRingField(world.get(), 500);
        }
        // These steps let pools and buffers grow to their working size before the counter exists.
        for (int i = 0; i < 200; ++i) Step(world.get());
        phtest::AllocationCounter counter;
        for (int i = 0; i < 30; ++i) Step(world.get());
        EXPECT_EQ(counter.Count(), 0) << scene;
        if (scene == 1) {
            // Proves that the pile really outgrew the buffer, so the zero above covers that case
            // too.
            EXPECT_GT(world->stackAllocator.GetMaxAllocation(), ph::StackAllocator::kStackSize);
        }
    }
}

} // namespace
