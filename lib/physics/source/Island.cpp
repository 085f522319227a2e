#include "physics/Island.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/ContactSolver.h"
#include "physics/Joint.h"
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

bool Island::Add(phBody* body) {
    PH_ASSERT(bodyCount < bodyCapacity);
    if (bodyCount >= bodyCapacity) return false;
    body->islandIndex = bodyCount;
    bodies[bodyCount++] = body;
    return true;
}

bool Island::Add(Contact* contact) {
    PH_ASSERT(contactCount < contactCapacity);
    if (contactCount >= contactCapacity) return false;
    contacts[contactCount++] = contact;
    return true;
}

bool Island::Add(Joint* joint) {
    PH_ASSERT(jointCount < jointCapacity);
    if (jointCount >= jointCapacity) return false;
    joints[jointCount++] = joint;
    return true;
}

void Island::Solve(const TimeStep& step, const Vec2& gravity, bool allowSleep) {
    const float dt = step.dt;

    // Velocities from gravity, forces and damping.
    for (int32_t i = 0; i < bodyCount; ++i) {
        phBody* b = bodies[i];
        if (b->type != kDynamicBody) continue;
        b->linearVelocity += dt * (gravity + b->invMass * b->force);
        b->angularVelocity += dt * b->invI * b->torque;
        b->linearVelocity *= Clamp(1.0f - dt * b->linearDamping, 0.0f, 1.0f);
        b->angularVelocity *= Clamp(1.0f - dt * b->angularDamping, 0.0f, 1.0f);
        // Forces too large for a float: the solver would hand the result to the whole island.
        if (!b->linearVelocity.IsValid() || !std::isfinite(b->angularVelocity)) {
            kzf::Println("phWorld: a body's velocity is not finite after its forces; it is stopped");
            b->linearVelocity.SetZero();
            b->angularVelocity = 0.0f;
        }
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

    ContactSolver contactSolver(contacts, contactCount, allocator, step.dtRatio);
    contactSolver.WarmStart();
    for (int32_t i = 0; i < jointCount; ++i) joints[i]->InitVelocityConstraints(step);

    for (int32_t iteration = 0; iteration < step.velocityIterations; ++iteration) {
        for (int32_t j = 0; j < jointCount; ++j) joints[j]->SolveVelocityConstraints(step);
        contactSolver.SolveVelocityConstraints();
    }
    contactSolver.StoreImpulses();

    // Positions, with at most 2 units and a quarter turn a step.
    for (int32_t i = 0; i < bodyCount; ++i) {
        phBody* b = bodies[i];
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

    for (int32_t iteration = 0; iteration < step.positionIterations; ++iteration) {
        bool contactsOkay = contactSolver.SolvePositionConstraints(kBaumgarte);
        bool jointsOkay = true;
        for (int32_t j = 0; j < jointCount; ++j) {
            bool jointOkay = joints[j]->SolvePositionConstraints(kBaumgarte);
            jointsOkay = jointsOkay && jointOkay;
        }
        if (contactsOkay && jointsOkay) break;
    }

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
    // The contact solver's array goes back to the stack here, before the island's.
}

} // namespace ph
