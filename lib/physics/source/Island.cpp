#include "physics/Island.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/ContactSolver.h"
#include "physics/Joint.h"
#include "physics/Joints.h"
#include "physics/StackAllocator.h"
#include "physics/WorldCallbacks.h"

#include "kzf/console/Console.h"

#include <cmath>

namespace ph {

namespace {

constexpr float kMaxTranslation = 2.0f;
constexpr float kMaxTranslationSquared = 4.0f;
constexpr float kMaxRotation = 1.5707964f;            // π/2
constexpr float kMaxRotationSquared = 2.4674013f;
constexpr float kAngularSleepTolerance2 = 0.0012184699f;   // (2 degrees per second)²
constexpr float kLinearSleepTolerance2 = 0.0001f;          // (0.01 per second)²
constexpr float kTimeToSleep = 0.5f;
constexpr float kBaumgarte = 0.2f;

// Whether contacts and joints can move the body: those that cannot share it freely.
bool Moves(const phBody* b) {
    return b->invMass != 0.0f || b->invI != 0.0f;
}

// Orders the constraints [0, count) so that neighbours rarely share a body that moves: each
// takes the first of 32 colours no constraint before it on its bodies took, and the colours
// follow each other, in the order found within each. An island's list is depth first, so its
// neighbours share a body and every solve waited for the one before it; within a colour the
// solves are independent and overlap. Those that find every colour taken go last.
template <class T, class BodiesOf>
void OrderByColour(T** items, int32_t count, phBody** bodies, int32_t bodyCount, StackAllocator* allocator,
                   BodiesOf bodiesOf) {
    if (count < 3) return;
    constexpr int32_t kColours = 32;
    auto* used = static_cast<uint32_t*>(allocator->Allocate(int32_t(sizeof(uint32_t)) * bodyCount));
    auto* colour = static_cast<uint8_t*>(allocator->Allocate(count));
    auto* sorted = static_cast<T**>(allocator->Allocate(int32_t(sizeof(T*)) * count));
    for (int32_t i = 0; i < bodyCount; ++i) used[i] = 0;
    int32_t starts[kColours + 2] = {};
    for (int32_t i = 0; i < count; ++i) {
        phBody* a;
        phBody* b;
        bodiesOf(items[i], &a, &b);
        // A body outside the island (refused when the island was full) has no colours kept.
        auto coloursOf = [&](const phBody* x) -> uint32_t* {
            const int32_t k = x->islandIndex;
            return Moves(x) && k >= 0 && k < bodyCount && bodies[k] == x ? used + k : nullptr;
        };
        uint32_t* usedA = coloursOf(a);
        uint32_t* usedB = coloursOf(b);
        const uint32_t taken = (usedA ? *usedA : 0u) | (usedB ? *usedB : 0u);
        int32_t c = kColours;
        if (taken != 0xFFFFFFFFu) {
            c = __builtin_ctz(~taken);   // the first colour free on both
            if (usedA) *usedA |= 1u << c;
            if (usedB) *usedB |= 1u << c;
        }
        colour[i] = uint8_t(c);
        ++starts[c + 2];
    }
    for (int32_t c = 2; c < kColours + 2; ++c) starts[c] += starts[c - 1];
    for (int32_t i = 0; i < count; ++i) sorted[starts[colour[i] + 1]++] = items[i];
    for (int32_t i = 0; i < count; ++i) items[i] = sorted[i];
    allocator->Free(sorted);
    allocator->Free(colour);
    allocator->Free(used);
}

} // namespace

Island::Island(int32_t bodyCap, int32_t contactCap, int32_t jointCap, StackAllocator* stack,
               ContactListenerBase* contactListener)
    : allocator(stack), listener(contactListener), bodyCount(0), jointCount(0), contactCount(0),
      bodyCapacity(bodyCap), contactCapacity(contactCap), jointCapacity(jointCap) {
    bodies = static_cast<phBody**>(allocator->Allocate(int32_t(sizeof(phBody*)) * bodyCapacity));
    contacts = static_cast<Contact**>(allocator->Allocate(int32_t(sizeof(Contact*)) * contactCapacity));
    joints = static_cast<Joint**>(allocator->Allocate(int32_t(sizeof(Joint*)) * jointCapacity));
}

Island::~Island() {
    allocator->Free(joints);
    allocator->Free(contacts);
    allocator->Free(bodies);
}

void Island::Solve(const TimeStep& step, const Vec2& gravity, bool allowSleep) {
    const float dt = step.dt;

    // The velocity passes work on an array of the bodies' velocities, by their islandIndex,
    // written back once they are done.
    // One record more than the bodies: the joints' rows read each body's four floats at a time.
    auto* velocities = static_cast<Velocity*>(allocator->Allocate(int32_t(sizeof(Velocity)) * (bodyCount + 1)));
    velocities[bodyCount] = Velocity{Vec2(0.0f, 0.0f), 0.0f};
    // Given back last: the contact solver's arrays lie above it on the stack.
    struct Release {
        StackAllocator* stack;
        void* block;
        ~Release() { stack->Free(block); }
    } releaseVelocities{allocator, velocities};

    // Velocities from gravity, forces and damping.
    for (int32_t i = 0; i < bodyCount; ++i) {
        phBody* b = bodies[i];
        Vec2 v = b->linearVelocity;
        float w = b->angularVelocity;
        if (b->type == kDynamicBody) {
            v += dt * (gravity + b->invMass * b->force);
            w += dt * b->invI * b->torque;
            v *= Clamp(1.0f - dt * b->linearDamping, 0.0f, 1.0f);
            w *= Clamp(1.0f - dt * b->angularDamping, 0.0f, 1.0f);
            // Forces too large for a float: the solver would hand the result to the whole island.
            if (!v.IsValid() || !std::isfinite(w)) {
                kzf::Println("phWorld: a body's velocity is not finite after its forces; it is stopped");
                v.SetZero();
                w = 0.0f;
            }
        }
        velocities[i] = Velocity{v, w};
    }

    // Contacts between two moving bodies first, those with a static body last.
    int32_t front = -1;
    for (int32_t i = 0; i < contactCount; ++i) {
        Contact* c = contacts[i];
        if (c->fixtureA->body->type != kStaticBody && c->fixtureB->body->type != kStaticBody) {
            ++front;
            Contact* swap = contacts[front];
            contacts[front] = c;
            contacts[i] = swap;
        }
    }

    auto contactBodies = [](Contact* c, phBody** a, phBody** b) {
        *a = c->fixtureA->body;
        *b = c->fixtureB->body;
    };
    OrderByColour(contacts, front + 1, bodies, bodyCount, allocator, contactBodies);
    OrderByColour(contacts + front + 1, contactCount - front - 1, bodies, bodyCount, allocator, contactBodies);
    OrderByColour(joints, jointCount, bodies, bodyCount, allocator, [](Joint* j, phBody** a, phBody** b) {
        *a = j->bodyA;
        *b = j->bodyB;
    });

    TimeStep solveStep = step;
    solveStep.velocities = velocities;
    ContactSolver contactSolver(contacts, contactCount, allocator, step.dtRatio, velocities);
    contactSolver.WarmStart();

    // Joints that are all point solves run their passes over compact rows, four with no body
    // in common side by side, rather than through each joint's virtual pass and scattered
    // fields. The groups stay for the position passes, which group the joints alike. Joints
    // with neither motor nor limit enabled are known to be such before their set-up, which
    // then fills the rows as it goes.
    bool plainPoints = jointCount > 0 && step.velocityIterations > 0;
    for (int32_t j = 0; j < jointCount && plainPoints; ++j) plainPoints = RevoluteJoint::PlainPoint(joints[j]);
    RevoluteJoint::PointRowFour* fours = nullptr;
    int32_t fourCount = 0;
    if (plainPoints) {
        fours = static_cast<RevoluteJoint::PointRowFour*>(
            allocator->Allocate(int32_t(sizeof(RevoluteJoint::PointRowFour)) * jointCount));
        fourCount = RevoluteJoint::InitPointRowFours(joints, jointCount, solveStep, fours);
    } else {
        for (int32_t i = 0; i < jointCount; ++i) joints[i]->InitVelocityConstraints(solveStep);
    }
    if (jointCount > 0 && step.velocityIterations > 0) {
        bool pointsOnly = true;
        for (int32_t j = 0; j < jointCount && pointsOnly && !fours; ++j) pointsOnly = RevoluteJoint::PointOnly(joints[j]);
        if (pointsOnly) {
            if (!fours) {
                fours = static_cast<RevoluteJoint::PointRowFour*>(
                    allocator->Allocate(int32_t(sizeof(RevoluteJoint::PointRowFour)) * jointCount));
                fourCount = RevoluteJoint::FourRowsOf(joints, jointCount, fours);
            }
            const RevoluteJoint::LaneCode code = RevoluteJoint::WidestLaneCode();
            for (int32_t iteration = 0; iteration < step.velocityIterations; ++iteration) {
                RevoluteJoint::SolvePointRowFours(fours, fourCount, velocities, code);
                contactSolver.SolveVelocityConstraints();
            }
            RevoluteJoint::KeepImpulses(fours, fourCount);
        }
    }
    const bool rowsSolved = fours != nullptr;
    if (!rowsSolved)
        for (int32_t iteration = 0; iteration < step.velocityIterations; ++iteration) {
            for (int32_t j = 0; j < jointCount; ++j) joints[j]->SolveVelocityConstraints(solveStep);
            contactSolver.SolveVelocityConstraints();
        }
    contactSolver.StoreImpulses();
    // The velocities back to the bodies, and the positions, with at most 2 units and a quarter
    // turn a step, body by body.
    for (int32_t i = 0; i < bodyCount; ++i) {
        phBody* b = bodies[i];
        b->linearVelocity = velocities[i].v;
        b->angularVelocity = velocities[i].w;
        if (b->type == kStaticBody) continue;
        Vec2 translation = dt * b->linearVelocity;
        if (Dot(translation, translation) > kMaxTranslationSquared)
            b->linearVelocity *= kMaxTranslation / translation.Length();
        float rotation = dt * b->angularVelocity;
        if (rotation * rotation > kMaxRotationSquared) b->angularVelocity *= kMaxRotation / Abs(rotation);

        b->sweep.c0 = b->sweep.c;
        b->sweep.a0 = b->sweep.a;
        b->sweep.c += dt * b->linearVelocity;
        b->sweep.a += dt * b->angularVelocity;
        if (!b->sweep.c.IsValid() || !std::isfinite(b->sweep.a)) {
            kzf::Println("phWorld: a body's step is not finite; it stays where it was");
            b->sweep.c = b->sweep.c0;
            b->sweep.a = b->sweep.a0;
            b->linearVelocity.SetZero();
            b->angularVelocity = 0.0f;
        }
        b->SynchronizeTransform();
    }

    // The position passes. An island whose joints are all revolute point solves keeps its
    // bodies' places in one array over the passes and writes them back once; the contacts'
    // pass, which reads the bodies, sees theirs put back around it. Otherwise the joints run
    // on the bodies, four apart side by side.
    bool placed = jointCount > 0 && step.positionIterations > 0;
    for (int32_t j = 0; j < jointCount && placed; ++j) placed = RevoluteJoint::PointPositionOnly(joints[j]);
    for (int32_t i = 0; i < bodyCount && placed; ++i) placed = HasPlainRotation(bodies[i]);
    BodyPlace* places = nullptr;
    if (placed) {
        places = static_cast<BodyPlace*>(allocator->Allocate(int32_t(sizeof(BodyPlace)) * bodyCount));
        for (int32_t i = 0; i < bodyCount; ++i) places[i] = PlaceOf(bodies[i]);
    }
    // The joints in groups of up to four apart, in their order (as the colours order them),
    // found once: the passes change nothing the grouping looks at.
    RevoluteJoint::PointFour* groups = nullptr;
    int32_t* groupAt = nullptr;
    int32_t* groupSize = nullptr;
    int32_t groupCount = 0;
    if (jointCount > 0 && step.positionIterations > 0) {
        groups = static_cast<RevoluteJoint::PointFour*>(
            allocator->Allocate(int32_t(sizeof(RevoluteJoint::PointFour)) * jointCount));
        groupAt = static_cast<int32_t*>(allocator->Allocate(int32_t(sizeof(int32_t)) * jointCount));
        groupSize = static_cast<int32_t*>(allocator->Allocate(int32_t(sizeof(int32_t)) * jointCount));
        for (int32_t j = 0; j < jointCount;) {
            // With places the velocity groups hold: the same joints apart by the same indices.
            int32_t n = placed && fours ? fours[groupCount].count
                                        : RevoluteJoint::ApartCount(joints + j, jointCount - j < 4 ? jointCount - j : 4);
            // On the bodies themselves only four together gain over the joint's own pass.
            if (!placed && n < 4) n = 0;
            groupAt[groupCount] = j;
            groupSize[groupCount] = n;
            if (n > 0)
                groups[groupCount] = placed && fours ? RevoluteJoint::FourOf(joints + j, fours[groupCount])
                                                     : RevoluteJoint::FourOf(joints + j, n, !placed);
            ++groupCount;
            j += n > 0 ? n : 1;
        }
        // Those from the velocity groups carry their pairs.
        if (placed && !fours) RevoluteJoint::PairApart(groups, groupCount);
    }
    const RevoluteJoint::LaneCode laneCode = RevoluteJoint::WidestLaneCode();
    const PositionConstraint* contactPlaces = contactSolver.positionConstraints;
    // The joints' passes leave the origins of their bodies' places to be worked out when a
    // body is read: by the contacts' pass, and at the end.
    uint8_t* jointed = nullptr;
    if (places) {
        jointed = static_cast<uint8_t*>(allocator->Allocate(bodyCount));
        for (int32_t i = 0; i < bodyCount; ++i) jointed[i] = 0;
        for (int32_t g = 0; g < groupCount; ++g)
            for (int32_t k = 0; k < 4; ++k) {
                jointed[groups[g].a[k]] = 1;
                jointed[groups[g].b[k]] = 1;
            }
    }
    auto putBack = [&](phBody* b, bool moved) {
        BodyPlace& place = places[b->islandIndex];
        if (moved && jointed[b->islandIndex]) PutOrigin(&place);
        PutPlace(b, place);
    };
    for (int32_t iteration = 0; iteration < step.positionIterations; ++iteration) {
        if (places)
            for (int32_t i = 0; i < contactSolver.constraintCount; ++i) {
                putBack(contactPlaces[i].bodyA, iteration > 0);
                putBack(contactPlaces[i].bodyB, iteration > 0);
            }
        bool contactsOkay = contactSolver.SolvePositionConstraints(kBaumgarte);
        if (places)
            for (int32_t i = 0; i < contactSolver.constraintCount; ++i) {
                places[contactPlaces[i].bodyA->islandIndex] = PlaceOf(contactPlaces[i].bodyA);
                places[contactPlaces[i].bodyB->islandIndex] = PlaceOf(contactPlaces[i].bodyB);
            }
        bool jointsOkay = true;
        if (places) jointsOkay = RevoluteJoint::SolvePositionFours(groups, groupCount, places, laneCode);
        for (int32_t g = 0; g < groupCount && !places; ++g) {
            bool okay;
            if (groupSize[g] > 0)
                okay = RevoluteJoint::SolvePositionFour(joints + groupAt[g], groups[g]);
            else
                okay = joints[groupAt[g]]->SolvePositionConstraints(kBaumgarte);
            jointsOkay = jointsOkay && okay;
        }
        if (contactsOkay && jointsOkay) break;
    }
    if (places) {
        for (int32_t i = 0; i < bodyCount; ++i) {
            if (jointed[i]) PutOrigin(places + i);
            PutPlace(bodies[i], places[i]);
        }
    }
    if (jointed) allocator->Free(jointed);
    if (groups) {
        allocator->Free(groupSize);
        allocator->Free(groupAt);
        allocator->Free(groups);
    }
    if (places) allocator->Free(places);
    if (fours) allocator->Free(fours);

    if (listener) {
        for (int32_t i = 0; i < contactCount; ++i) {
            const ContactConstraint* cc = contactSolver.constraints + i;
            ContactImpulse impulse{};
            for (int32_t j = 0; j < cc->pointCount; ++j) {
                impulse.normalImpulses[j] = cc->points[j].normalImpulse;
                impulse.tangentImpulses[j] = cc->points[j].tangentImpulse;
            }
            listener->PostSolve(contacts[i], &impulse);
        }
    }

    if (allowSleep) {
        float minSleepTime = kMaxFloat;
        for (int32_t i = 0; i < bodyCount; ++i) {
            phBody* b = bodies[i];
            if (b->type == kStaticBody) continue;
            if ((b->flags & phBody::kAutoSleep) == 0 || b->angularVelocity * b->angularVelocity > kAngularSleepTolerance2 ||
                Dot(b->linearVelocity, b->linearVelocity) > kLinearSleepTolerance2) {
                b->sleepTime = 0.0f;
                minSleepTime = 0.0f;
            } else {
                b->sleepTime += dt;
                minSleepTime = Min(minSleepTime, b->sleepTime);
            }
        }
        if (minSleepTime >= kTimeToSleep) {
            // The whole island sleeps, statics too. The stamps stay until the world has
            // synchronised the fixtures of this solve.
            for (int32_t i = 0; i < bodyCount; ++i) {
                phBody* b = bodies[i];
                b->flags &= uint16_t(~phBody::kAwake);
                b->sleepTime = 0.0f;
                b->linearVelocity.SetZero();
                b->angularVelocity = 0.0f;
                b->force.SetZero();
                b->torque = 0.0f;
            }
        }
    }
    // The contact solver's arrays go back to the stack here, then the velocities.
}

} // namespace ph
