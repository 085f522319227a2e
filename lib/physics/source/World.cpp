#include "physics/World.h"

#include "physics/Contact.h"
#include "physics/ContactSolver.h"
#include "physics/Distance.h"
#include "physics/Island.h"
#include "physics/Joint.h"
#include "physics/Joints.h"

#include "kzf/console/Console.h"

#include <cmath>
#include <new>

namespace ph {

namespace {

constexpr int32_t kMaxToiContacts = 32;
constexpr int32_t kMaxToiBodyIterations = 50;
constexpr int32_t kMaxToiCountPerContact = 10;
constexpr int32_t kMaxToiSolverPasses = 20;
constexpr float kToiBaumgarte = 0.75f;
constexpr int16_t kMaxSolveStamp = 1023;

void Wake(phBody* body) {
    body->SetAwake(true);
}

void StopMotion(phBody* body) {
    body->linearVelocity.SetZero();
    body->angularVelocity = 0.0f;
    body->force.SetZero();
    body->torque = 0.0f;
}

} // namespace

phWorld::phWorld(const Vec2& g, bool sleep)
    : flags(kClearForces), bodyList(nullptr), jointList(nullptr), bodyCount(0), jointCount(0), gravity(g),
      allowSleep(sleep), destructionListener(nullptr), inv_dt0(0.0f), warmStarting(true),
      continuousPhysics(true), solveStamp(0), walkEnd(nullptr), walkEndCount(0) {
    contactManager.allocator = &blockAllocator;
    contactManager.contactFilter = &defaultFilter_;
    contactManager.contactListener = &defaultListener_;
}

phWorld::~phWorld() = default;

void phWorld::SetWalkEnd(phBody* body) {
    walkEnd = body;
    walkEndCount = bodyCount - 1;
}

phBody* phWorld::CreateBody(const BodyDef* def) {
    if (RefusedWhileLocked()) return nullptr;
    if (!def->position.IsValid() || !std::isfinite(def->angle) || !def->linearVelocity.IsValid() ||
        !std::isfinite(def->angularVelocity)) {
        kzf::Println("phWorld::CreateBody: a body at (%g, %g) turned %g moving (%g, %g) is not finite; refused",
                     double(def->position.x), double(def->position.y), double(def->angle), double(def->linearVelocity.x),
                     double(def->linearVelocity.y));
        return nullptr;
    }
    void* memory = blockAllocator.Allocate(int32_t(sizeof(phBody)));
    phBody* body = new (memory) phBody(def, this);
    if (walkEnd && body->type == kStaticBody) {
        // Every walk passes over a static body (no seed, no motion, no force), yet pays a miss
        // or two for it, each step: a streamed city's walls are most of the world's bodies.
        // Just beyond the mark no walk reaches it. It is always resolved in time, as the time
        // of impact's walk would mark it.
        body->flags |= phBody::kToiResolved;
        body->pastMark = true;
        LinkAfter(walkEnd, body);
    } else {
        LinkFirst(body);
    }
    ++bodyCount;
    return body;
}

void phWorld::LinkFirst(phBody* body) {
    body->prev = nullptr;
    body->next = bodyList;
    if (bodyList) bodyList->prev = body;
    bodyList = body;
}

void phWorld::LinkAfter(phBody* at, phBody* body) {
    body->prev = at;
    body->next = at->next;
    if (at->next) at->next->prev = body;
    at->next = body;
}

void phWorld::Unlink(phBody* body) {
    if (body->prev) body->prev->next = body->next;
    if (body->next) body->next->prev = body->prev;
    if (body == bodyList) bodyList = body->next;
    body->prev = body->next = nullptr;
}

void phWorld::OnTypeChanged(phBody* body) {
    // A static body beyond the mark that starts to move must come where the walks reach it;
    // one that stops moving stays where it is, passed over as every static body is.
    if (!body->pastMark || body->type == kStaticBody) return;
    Unlink(body);
    LinkFirst(body);
    body->pastMark = false;
    // The islands' capacity counts the bodies made since the mark was set; this one may be
    // older than the mark that stands now.
    if (walkEndCount > 0) --walkEndCount;
}

void phWorld::DestroyBody(phBody* body) {
    if (RefusedWhileLocked()) return;

    // Always the list's head: destroying a joint may take gears further down the list along.
    while (JointEdge* head = body->jointList) {
        Joint* doomed = head->joint;
        if (destructionListener) destructionListener->JointDestroyed(doomed);
        DestroyJoint(doomed);
    }

    ContactEdge* edge = body->contactList;
    while (edge) {
        ContactEdge* doomed = edge;
        edge = edge->next;
        contactManager.Destroy(doomed->contact);
    }
    body->contactList = nullptr;

    phFixture* fixture = body->fixtureList;
    while (fixture) {
        phFixture* doomed = fixture;
        fixture = fixture->next;
        if (destructionListener) destructionListener->FixtureDestroyed(doomed);
        doomed->DestroyProxy(&contactManager.broadPhase);
        doomed->Destroy(&blockAllocator);
        doomed->~phFixture();
        blockAllocator.Free(doomed, int32_t(sizeof(phFixture)));
    }
    body->fixtureList = nullptr;
    body->fixtureCount = 0;

    Unlink(body);
    --bodyCount;

    // The marked body must stay while marked; if it goes, walks cover the whole list again
    // rather than run past a freed body.
    PH_ASSERT(body != walkEnd);
    if (body == walkEnd) {
        walkEnd = nullptr;
        walkEndCount = 0;
    }
    body->~phBody();
    blockAllocator.Free(body, int32_t(sizeof(phBody)));
}

void phWorld::FlagConnectedContacts(Joint* joint) {
    for (ContactEdge* edge = joint->bodyB->contactList; edge; edge = edge->next)
        if (edge->other == joint->bodyA) edge->contact->flags |= Contact::kFilterFlag;
}

Joint* phWorld::CreateJoint(const JointDef* def) {
    if (RefusedWhileLocked()) return nullptr;
    Joint* joint = Joint::Create(def, &blockAllocator);
    if (!joint) return nullptr;
    AddJoint(joint);
    return joint;
}

bool phWorld::AddJoint(Joint* joint) {
    if (RefusedWhileLocked()) return false;
    joint->prev = nullptr;
    joint->next = jointList;
    if (jointList) jointList->prev = joint;
    jointList = joint;
    ++jointCount;

    joint->edgeA.joint = joint;
    joint->edgeA.other = joint->bodyB;
    joint->edgeA.prev = nullptr;
    joint->edgeA.next = joint->bodyA->jointList;
    if (joint->bodyA->jointList) joint->bodyA->jointList->prev = &joint->edgeA;
    joint->bodyA->jointList = &joint->edgeA;

    joint->edgeB.joint = joint;
    joint->edgeB.other = joint->bodyA;
    joint->edgeB.prev = nullptr;
    joint->edgeB.next = joint->bodyB->jointList;
    if (joint->bodyB->jointList) joint->bodyB->jointList->prev = &joint->edgeB;
    joint->bodyB->jointList = &joint->edgeB;

    if (!joint->collideConnected) FlagConnectedContacts(joint);
    return true;
}

void phWorld::DestroyJoint(Joint* joint) {
    if (RefusedWhileLocked()) return;

    // Gears read the joints they couple: they go first, so that none outlives its joint.
    if (joint->type == kRevoluteJoint || joint->type == kPrismaticJoint) {
        Joint* j = jointList;
        while (j) {
            Joint* next = j->next;
            if (j->type == kGearJoint && static_cast<GearJoint*>(j)->Names(joint)) {
                if (destructionListener) destructionListener->JointDestroyed(j);
                DestroyJoint(j);
                next = jointList;   // the list changed: look again from the start
            }
            j = next;
        }
    }
    bool collideConnected = joint->collideConnected;

    if (joint->prev) joint->prev->next = joint->next;
    if (joint->next) joint->next->prev = joint->prev;
    if (joint == jointList) jointList = joint->next;

    phBody* bodyA = joint->bodyA;
    phBody* bodyB = joint->bodyB;
    Wake(bodyA);
    Wake(bodyB);

    if (joint->edgeA.prev) joint->edgeA.prev->next = joint->edgeA.next;
    if (joint->edgeA.next) joint->edgeA.next->prev = joint->edgeA.prev;
    if (&joint->edgeA == bodyA->jointList) bodyA->jointList = joint->edgeA.next;
    joint->edgeA.prev = joint->edgeA.next = nullptr;

    if (joint->edgeB.prev) joint->edgeB.prev->next = joint->edgeB.next;
    if (joint->edgeB.next) joint->edgeB.next->prev = joint->edgeB.prev;
    if (&joint->edgeB == bodyB->jointList) bodyB->jointList = joint->edgeB.next;
    joint->edgeB.prev = joint->edgeB.next = nullptr;

    Joint::Destroy(joint, &blockAllocator);
    --jointCount;

    if (!collideConnected) {
        for (ContactEdge* edge = bodyB->contactList; edge; edge = edge->next)
            if (edge->other == bodyA) edge->contact->flags |= Contact::kFilterFlag;
    }
}

void phWorld::FreezeNonFiniteBodies() {
    for (phBody* b = bodyList; b && b != walkEnd; b = b->next) {
        if (!b->IsActive()) continue;
        if (!b->HasFinitePlacement()) {
            // Its proxies would pair with everything, and NaN passes every overlap test.
            kzf::Println("phWorld: a body's place (%g, %g) or turn %g is not finite; it leaves the world's contacts",
                         double(b->xf.position.x), double(b->xf.position.y), double(b->sweep.a));
            StopMotion(b);
            b->SetActive(false);
        } else if (!b->HasFiniteMotion()) {
            kzf::Println("phWorld: a body's velocity (%g, %g) or force (%g, %g) is not finite; it is stopped",
                         double(b->linearVelocity.x), double(b->linearVelocity.y), double(b->force.x), double(b->force.y));
            StopMotion(b);
        }
    }
}

void phWorld::Step(float dt, int32_t velocityIterations, int32_t positionIterations) {
    // What the game wrote since the last step is checked before the contacts and the solver
    // carry it to other bodies.
    FreezeNonFiniteBodies();
    if (flags & kNewFixture) {
        contactManager.FindNewContacts();
        flags &= ~kNewFixture;
    }
    flags |= kLocked;

    TimeStep step;
    step.dt = dt;
    step.velocityIterations = velocityIterations;
    step.positionIterations = positionIterations;
    step.inv_dt = dt > 0.0f ? 1.0f / dt : 0.0f;
    step.dtRatio = inv_dt0 * dt;
    step.warmStarting = warmStarting;

    contactManager.Collide();
    if (step.dt > 0.0f) Solve(step);
    if (continuousPhysics && step.dt > 0.0f) SolveTOI();
    if (step.dt > 0.0f) inv_dt0 = step.inv_dt;

    if (flags & kClearForces) {
        for (phBody* b = bodyList; b && b != walkEnd; b = b->next) {
            b->force.SetZero();
            b->torque = 0.0f;
        }
    }
    flags &= ~kLocked;
}

void phWorld::Solve(const TimeStep& step) {
    const int32_t stackSize = bodyCount - walkEndCount;
    Island island(stackSize, contactManager.contactCount, jointCount, &stackAllocator, contactManager.contactListener);

    ++solveStamp;
    if (solveStamp > kMaxSolveStamp) solveStamp = 1;
    const uint16_t stamp = uint16_t(solveStamp);
    for (Contact* c = contactManager.contactList; c; c = c->next) c->flags &= ~Contact::kIslandFlag;
    for (Joint* j = jointList; j; j = j->next) j->islandFlag = false;

    phBody** stack = static_cast<phBody**>(stackAllocator.Allocate(int32_t(sizeof(phBody*)) * stackSize));
    auto placed = [stamp](const phBody* b) { return (b->flags & phBody::kStampMask) == stamp; };
    auto place = [stamp](phBody* b) { b->flags = uint16_t((b->flags & ~phBody::kStampMask) | stamp); };

    for (phBody* seed = bodyList; seed && seed != walkEnd; seed = seed->next) {
        if (placed(seed)) continue;
        if (!seed->IsAwake() || !seed->IsActive()) continue;
        if (seed->type == kStaticBody) continue;

        island.Clear();
        int32_t stackCount = 0;
        stack[stackCount++] = seed;
        place(seed);

        while (stackCount > 0) {
            phBody* b = stack[--stackCount];
            island.Add(b);
            Wake(b);
            // Static bodies join islands but do not carry them further.
            if (b->type == kStaticBody) continue;

            for (ContactEdge* ce = b->contactList; ce; ce = ce->next) {
                Contact* contact = ce->contact;
                if ((contact->flags & (Contact::kIslandFlag | Contact::kTouchingFlag | Contact::kEnabledFlag)) !=
                    (Contact::kTouchingFlag | Contact::kEnabledFlag))
                    continue;
                if (contact->fixtureA->isSensor || contact->fixtureB->isSensor) continue;
                phBody* other = ce->other;
                if (!placed(other)) {
                    // A body beyond the stack (made before the marked body and reached through
                    // a contact) is refused rather than written past the stack's end, and so is
                    // the contact: the solve keeps the velocities of its own bodies only.
                    PH_ASSERT(stackCount < stackSize);
                    if (stackCount >= stackSize) continue;
                    stack[stackCount++] = other;
                    place(other);
                }
                island.Add(contact);
                contact->flags |= Contact::kIslandFlag;
            }

            for (JointEdge* je = b->jointList; je; je = je->next) {
                if (je->joint->islandFlag) continue;
                phBody* other = je->other;
                if (!other->IsActive()) continue;
                if (!placed(other)) {
                    PH_ASSERT(stackCount < stackSize);
                    if (stackCount >= stackSize) continue;
                    stack[stackCount++] = other;
                    place(other);
                }
                island.Add(je->joint);
                je->joint->islandFlag = true;
            }
        }

        island.Solve(step, gravity, allowSleep);

        // Statics may join further islands of this solve.
        for (int32_t i = 0; i < island.bodyCount; ++i) {
            phBody* b = island.bodies[i];
            if (b->type == kStaticBody) b->flags &= uint16_t(~phBody::kStampMask);
        }
    }
    stackAllocator.Free(stack);

    for (phBody* b = bodyList; b && b != walkEnd; b = b->next) {
        if (!placed(b) || b->type == kStaticBody) continue;
        b->SynchronizeFixtures();
        // Bodies that fell asleep in this solve give their stamp up now.
        if (!b->IsAwake()) b->flags &= uint16_t(~phBody::kStampMask);
    }
    contactManager.FindNewContacts();
    // The island returns its arrays as it goes out of scope.
}

void phWorld::SolveTOI() {
    for (Contact* c = contactManager.contactList; c; c = c->next) {
        c->flags |= Contact::kEnabledFlag;
        c->toiCount = 0;
    }
    // Dynamic bodies of this solve start unresolved, and those that are not bullets are resolved
    // in the same walk: their passes read no body's resolved flag (only a bullet's pass does,
    // below, once every body has its own).
    const uint16_t stamp = uint16_t(solveStamp);
    bool bullets = false;   // any left for the second walk
    for (phBody* b = bodyList; b && b != walkEnd; b = b->next) {
        if (b->type != kDynamicBody || (b->flags & phBody::kStampMask) != stamp) {
            b->flags |= phBody::kToiResolved;
            continue;
        }
        b->flags &= uint16_t(~phBody::kToiResolved);
        if (b->flags & phBody::kBullet) {
            bullets = true;
            continue;
        }
        // An ordinary body meets only static and kinematic bodies in time: with none among its
        // contacts its pass would find nothing and only move the sweep's start.
        bool meetsFixed = false;
        for (ContactEdge* ce = b->contactList; ce && !meetsFixed; ce = ce->next)
            meetsFixed = ce->other->type != kDynamicBody;
        if (meetsFixed) {
            SolveTOI(b);
        } else {
            b->sweep.c0 = b->sweep.c;
            b->sweep.a0 = b->sweep.a;
        }
        b->flags |= phBody::kToiResolved;
    }
    for (phBody* b = bullets ? bodyList : nullptr; b && b != walkEnd; b = b->next) {
        if ((b->flags & phBody::kBullet) == 0 || (b->flags & phBody::kToiResolved) != 0) continue;
        SolveTOI(b);
        b->flags |= phBody::kToiResolved;
    }
}

void phWorld::SolveTOI(phBody* body) {
    Contact* toiContact = nullptr;
    float toi = 1.0f;
    phBody* toiOther = nullptr;
    bool found;
    int32_t count;
    int32_t iterations = 0;
    bool bullet = body->IsBullet();

    do {
        count = 0;
        found = false;
        for (ContactEdge* ce = body->contactList; ce; ce = ce->next) {
            if (ce->contact == toiContact) continue;
            phBody* other = ce->other;
            if (bullet) {
                if ((other->flags & phBody::kToiResolved) == 0) continue;
                if (other->type != kStaticBody && (ce->contact->flags & Contact::kBulletHitFlag) != 0) continue;
            } else if (other->type == kDynamicBody) {
                continue;
            }
            Contact* contact = ce->contact;
            if (!contact->IsEnabled()) continue;
            if (contact->toiCount > kMaxToiCountPerContact) continue;
            phFixture* fixtureA = contact->fixtureA;
            phFixture* fixtureB = contact->fixtureB;
            if (fixtureA->isSensor || fixtureB->isSensor) continue;

            TOIInput input;
            input.proxyA.Set(fixtureA->shape);
            input.proxyB.Set(fixtureB->shape);
            input.sweepA = fixtureA->body->sweep;
            input.sweepB = fixtureB->body->sweep;
            input.tMax = toi;
            TOIOutput output;
            TimeOfImpact(&output, &input);
            ++count;
            if (output.state == TOIOutput::kTouching && output.t < toi) {
                toiContact = contact;
                toi = output.t;
                toiOther = other;
                found = true;
            }
        }
        ++iterations;
    } while (found && count > 1 && iterations < kMaxToiBodyIterations);

    if (!toiContact) {
        // The solve left the transform at the end of the sweep: only the sweep's start moves.
        body->sweep.c0 = body->sweep.c;
        body->sweep.a0 = body->sweep.a;
        return;
    }

    Sweep backup = body->sweep;
    body->sweep.AdvanceTo(toi);
    body->SynchronizeTransform();
    toiContact->Update(contactManager.contactListener);
    if (!toiContact->IsEnabled() || !toiContact->IsTouching()) {
        // The contact does not hold at that moment (a listener disabled it, the bodies miss
        // each other vertically, or a wall was met from behind, which gives no points): back
        // to the full step and look again without it.
        toiContact->flags &= ~Contact::kEnabledFlag;
        body->sweep = backup;
        body->SynchronizeTransform();
        SolveTOI(body);
        return;
    }
    ++toiContact->toiCount;

    Contact* contacts[kMaxToiContacts];
    count = 0;
    for (ContactEdge* ce = body->contactList; ce && count < kMaxToiContacts; ce = ce->next) {
        phBody* other = ce->other;
        if (other->type == kDynamicBody) continue;
        Contact* contact = ce->contact;
        if (!contact->IsEnabled()) continue;
        if (contact->fixtureA->isSensor || contact->fixtureB->isSensor) continue;
        if (contact != toiContact) contact->Update(contactManager.contactListener);
        if (!contact->IsEnabled() || !contact->IsTouching()) continue;
        contacts[count++] = contact;
    }

    TOISolver solver(&stackAllocator);
    solver.Initialize(contacts, count, body);
    for (int32_t i = 0; i < kMaxToiSolverPasses; ++i)
        if (solver.Solve(kToiBaumgarte)) break;

    if (toiOther->type != kStaticBody) toiContact->flags |= Contact::kBulletHitFlag;
}

namespace {

struct WorldQuery {
    const BroadPhase* broadPhase;
    QueryCallback* callback;
    bool TreeQueryCallback(int32_t proxyId) {
        return callback->ReportFixture(static_cast<phFixture*>(broadPhase->GetUserData(proxyId)));
    }
};

struct WorldRayCast {
    const BroadPhase* broadPhase;
    RayCastCallback* callback;
    float TreeRayCastCallback(const RayCastInput& input, int32_t proxyId) {
        auto* fixture = static_cast<phFixture*>(broadPhase->GetUserData(proxyId));
        RayCastOutput output;
        if (!fixture->shape->RayCast(&output, input, fixture->body->xf)) return input.maxFraction;
        float fraction = output.fraction;
        Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
        return callback->ReportFixture(fixture, point, output.normal, fraction, input, output.edgeIndex);
    }
};

} // namespace

void phWorld::QueryAABB(QueryCallback* callback, const AABB& aabb) const {
    WorldQuery query{&contactManager.broadPhase, callback};
    contactManager.broadPhase.GetTree().Query(&query, aabb);
}

void phWorld::RayCast(RayCastCallback* callback, const Vec2& p1, const Vec2& p2, float zA, float zB) const {
    WorldRayCast cast{&contactManager.broadPhase, callback};
    RayCastInput input;
    input.p1 = p1;
    input.p2 = p2;
    input.zA = zA;
    input.zB = zB;
    input.maxFraction = 1.0f;
    contactManager.broadPhase.GetTree().RayCast(&cast, input);
}

} // namespace ph
