/*
 * Solves contacts between bodies by sequential impulses, first on velocities and then, in separate
 * passes, on positions. The ContactSolver constructor turns each contact into a velocity
 * constraint and a position constraint; WarmStart then applies the impulses carried over,
 * SolveVelocityConstraints refines them, and StoreImpulses puts them back into the manifolds for a
 * later solver to start from. Velocities live in an array indexed by islandIndex, supplied by the
 * caller or built here, whereas the position passes move the bodies' sweeps and transforms
 * directly. TOISolver runs the same position correction with a single body allowed to move.
 * Constraints are solved in array order and each sees the results of those before it, so the order
 * affects the outcome.
 */
#include "physics/ContactSolver.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/Fixture.h"
#include "physics/StackAllocator.h"

#include <cmath>

namespace ph {

namespace {

// Approach speed above which a contact bounces; slower approaches get no restitution, which keeps
// resting contacts from jittering.
constexpr float kVelocityThreshold = 1.0f;
// Limit on k11 squared over the determinant of K, beyond which a two-point contact is treated as
// one point.
constexpr float kMaxConditionNumber = 100.0f;
// Deepest overlap that the position passes still report as solved.
constexpr float kMinSeparation = -0.0075f;

// Four lanes of floats (GCC's vector extension: SSE on x86-64). Each lane does the scalar
// solve's operations in the scalar solve's order, so that a lane's result is the scalar one
// to the bit.
using Lanes = float __attribute__((vector_size(16)));

// Selects per lane with the comparison written out, because the operand chosen on a tie matters
// for signed zeros.
inline Lanes LaneMax(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes LaneMin(Lanes a, Lanes b) { return a < b ? a : b; }

// The point count (1 or 2) that constraints [0, 4) all have when they have no body in
// common, so that solving them side by side is solving them one after the other; else 0.
int32_t FourApart(const ContactConstraint* c) {
    int32_t seen[8];
    const int32_t points = c[0].pointCount;
    if (points != 1 && points != 2) return 0;
    for (int32_t k = 0; k < 4; ++k) {
        if (c[k].pointCount != points) return 0;
        // Both bodies of each constraint are collected, giving eight indices that must all differ.
        // Pairs (0,1), (2,3), (4,5), (6,7) pass; (0,1), (1,2) fail, because the second constraint
        // would need the velocity the first leaves on body 1.
        seen[2 * k] = c[k].indexA;
        seen[2 * k + 1] = c[k].indexB;
    }
    for (int32_t a = 0; a < 8; ++a)
        for (int32_t b = a + 1; b < 8; ++b)
            if (seen[a] == seen[b]) return 0;
    return points;
}

// The scalar pass below over four constraints of kPoints points each that FourApart
// accepted, one in each lane.
template <int32_t kPoints>
void SolveFourApart(ContactConstraint* c, Velocity* velocities) {
    // Collects one field from the four constraints into one vector, with constraint k in lane k.
    auto gather = [c](auto field) {
        return Lanes{field(c[0]), field(c[1]), field(c[2]), field(c[3])};
    };
    Velocity* a[4] = {velocities + c[0].indexA, velocities + c[1].indexA, velocities + c[2].indexA,
                      velocities + c[3].indexA};
    Velocity* b[4] = {velocities + c[0].indexB, velocities + c[1].indexB, velocities + c[2].indexB,
                      velocities + c[3].indexB};
    // Velocities are read once here and written back once at the end. That works because no two
    // lanes share a body; otherwise the last lane written would erase another's change.
    Lanes vAx = {a[0]->v.x, a[1]->v.x, a[2]->v.x, a[3]->v.x};
    Lanes vAy = {a[0]->v.y, a[1]->v.y, a[2]->v.y, a[3]->v.y};
    Lanes wA = {a[0]->w, a[1]->w, a[2]->w, a[3]->w};
    Lanes vBx = {b[0]->v.x, b[1]->v.x, b[2]->v.x, b[3]->v.x};
    Lanes vBy = {b[0]->v.y, b[1]->v.y, b[2]->v.y, b[3]->v.y};
    Lanes wB = {b[0]->w, b[1]->w, b[2]->w, b[3]->w};
    const Lanes invMassA = gather([](const ContactConstraint& k) { return k.invMassA; });
    const Lanes invIA = gather([](const ContactConstraint& k) { return k.invIA; });
    const Lanes invMassB = gather([](const ContactConstraint& k) { return k.invMassB; });
    const Lanes invIB = gather([](const ContactConstraint& k) { return k.invIB; });
    const Lanes nx = gather([](const ContactConstraint& k) { return k.normal.x; });
    const Lanes ny = gather([](const ContactConstraint& k) { return k.normal.y; });
    const Lanes friction = gather([](const ContactConstraint& k) { return k.friction; });
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    // Cross(normal, 1).
    const Lanes tx = one * ny, ty = -one * nx;

    // Local copies of the contact points, so new impulses reach the constraints only when the
    // closing loop stores them.
    struct Point {
        Lanes rAx, rAy, rBx, rBy, normalImpulse, tangentImpulse, normalMass, tangentMass, velocityBias;
    } p[kPoints];
    for (int32_t j = 0; j < kPoints; ++j) {
        p[j].rAx = gather([j](const ContactConstraint& k) { return k.points[j].rA.x; });
        p[j].rAy = gather([j](const ContactConstraint& k) { return k.points[j].rA.y; });
        p[j].rBx = gather([j](const ContactConstraint& k) { return k.points[j].rB.x; });
        p[j].rBy = gather([j](const ContactConstraint& k) { return k.points[j].rB.y; });
        p[j].normalImpulse = gather([j](const ContactConstraint& k) { return k.points[j].normalImpulse; });
        p[j].tangentImpulse = gather([j](const ContactConstraint& k) { return k.points[j].tangentImpulse; });
        p[j].normalMass = gather([j](const ContactConstraint& k) { return k.points[j].normalMass; });
        p[j].tangentMass = gather([j](const ContactConstraint& k) { return k.points[j].tangentMass; });
        p[j].velocityBias = gather([j](const ContactConstraint& k) { return k.points[j].velocityBias; });
    }

    // Friction, point by point.
    for (Point& q : p) {
        // Velocity of B relative to A at the contact point, with Cross(w, r) spelled out as (-w *
        // r.y, w * r.x). The order of the additions follows the scalar pass, since float addition
        // is not associative and regrouping could change the last bits.
        const Lanes dvx = vBx + (-wB * q.rBy) - vAx - (-wA * q.rAy);
        const Lanes dvy = vBy + wB * q.rBx - vAy - wA * q.rAx;
        const Lanes vt = dvx * tx + dvy * ty;
        Lanes lambda = q.tangentMass * (-vt);
        const Lanes maxFriction = friction * q.normalImpulse;
        const Lanes newImpulse = LaneMax(-maxFriction, LaneMin(q.tangentImpulse + lambda, maxFriction));
        // What gets applied is the change in the accumulated impulse after clamping, not the raw
        // correction.
        lambda = newImpulse - q.tangentImpulse;
        const Lanes Px = lambda * tx, Py = lambda * ty;
        vAx -= invMassA * Px;
        vAy -= invMassA * Py;
        wA -= invIA * (q.rAx * Py - q.rAy * Px);
        vBx += invMassB * Px;
        vBy += invMassB * Py;
        wB += invIB * (q.rBx * Py - q.rBy * Px);
        q.tangentImpulse = newImpulse;
    }

    if constexpr (kPoints == 1) {
        Point& q = p[0];
        const Lanes dvx = vBx + (-wB * q.rBy) - vAx - (-wA * q.rAy);
        const Lanes dvy = vBy + wB * q.rBx - vAy - wA * q.rAx;
        const Lanes vn = dvx * nx + dvy * ny;
        Lanes lambda = -q.normalMass * (vn - q.velocityBias);
        const Lanes sum = q.normalImpulse + lambda;
        // The running total is clamped, not the step, so a lane may take back impulse given
        // earlier but its total never pulls the bodies together.
        const Lanes newImpulse = sum > zero ? sum : zero;
        lambda = newImpulse - q.normalImpulse;
        const Lanes Px = lambda * nx, Py = lambda * ny;
        vAx -= invMassA * Px;
        vAy -= invMassA * Py;
        wA -= invIA * (q.rAx * Py - q.rAy * Px);
        vBx += invMassB * Px;
        vBy += invMassB * Py;
        wB += invIB * (q.rBx * Py - q.rBy * Px);
        for (int32_t k = 0; k < 4; ++k) {
            c[k].points[0].tangentImpulse = q.tangentImpulse[k];
            c[k].points[0].normalImpulse = newImpulse[k];
            a[k]->v = Vec2(vAx[k], vAy[k]);
            a[k]->w = wA[k];
            b[k]->v = Vec2(vBx[k], vBy[k]);
            b[k]->w = wB[k];
        }
        return;
    } else {
        // The two normal impulses together, the four cases tried in the scalar order.
        Point& p1 = p[0];
        Point& p2 = p[1];
        const Lanes ax = p1.normalImpulse, ay = p2.normalImpulse;
        const Lanes dv1x = vBx + (-wB * p1.rBy) - vAx - (-wA * p1.rAy);
        const Lanes dv1y = vBy + wB * p1.rBx - vAy - wA * p1.rAx;
        const Lanes dv2x = vBx + (-wB * p2.rBy) - vAx - (-wA * p2.rAy);
        const Lanes dv2y = vBy + wB * p2.rBx - vAy - wA * p2.rAx;
        const Lanes vn1 = dv1x * nx + dv1y * ny;
        const Lanes vn2 = dv2x * nx + dv2y * ny;
        const Lanes k11 = gather([](const ContactConstraint& k) { return k.K.col1.x; });
        const Lanes k21 = gather([](const ContactConstraint& k) { return k.K.col1.y; });
        const Lanes k12 = gather([](const ContactConstraint& k) { return k.K.col2.x; });
        const Lanes k22 = gather([](const ContactConstraint& k) { return k.K.col2.y; });
        const Lanes m11 = gather([](const ContactConstraint& k) { return k.normalMass.col1.x; });
        const Lanes m21 = gather([](const ContactConstraint& k) { return k.normalMass.col1.y; });
        const Lanes m12 = gather([](const ContactConstraint& k) { return k.normalMass.col2.x; });
        const Lanes m22 = gather([](const ContactConstraint& k) { return k.normalMass.col2.y; });
        // Same right-hand side as the scalar pass: K times the old impulses is removed, so the
        // solution is a new total rather than an increment.
        Lanes bx = vn1 - p1.velocityBias, by = vn2 - p2.velocityBias;
        bx -= k11 * ax + k12 * ay;
        by -= k21 * ax + k22 * ay;

        // Both points pushing.
        const Lanes x1x = -(m11 * bx + m12 * by), x1y = -(m21 * bx + m22 * by);
        // Vector comparisons give all ones or all zeros in each lane, so & and | act as logical
        // operators. All four cases are computed for every lane and the choice is made afterwards,
        // without branches.
        const auto both = (x1x >= zero) & (x1y >= zero);
        // Point 1 alone.
        const Lanes x2x = -p1.normalMass * bx;
        const auto first = (x2x >= zero) & (k21 * x2x + by >= zero);
        // Point 2 alone.
        const Lanes x3y = -p2.normalMass * by;
        const auto second = (x3y >= zero) & (k12 * x3y + bx >= zero);
        // Neither.
        const auto neither = (bx >= zero) & (by >= zero);
        // The nested choice keeps the scalar priority: a lane where several cases hold takes the
        // earliest one. For xx, both the second and the neither case give zero, so they need no
        // arm of their own.
        const Lanes xx = both ? x1x : first ? x2x : zero;
        const Lanes xy = both ? x1y : first ? zero : second ? x3y : zero;
        const auto accepted = both | first | second | neither;

        const Lanes dx = xx - ax, dy = xy - ay;
        const Lanes P1x = dx * nx, P1y = dx * ny;
        const Lanes P2x = dy * nx, P2y = dy * ny;
        const Lanes nvAx = vAx - invMassA * (P1x + P2x);
        const Lanes nvAy = vAy - invMassA * (P1y + P2y);
        const Lanes nwA = wA - invIA * ((p1.rAx * P1y - p1.rAy * P1x) + (p2.rAx * P2y - p2.rAy * P2x));
        const Lanes nvBx = vBx + invMassB * (P1x + P2x);
        const Lanes nvBy = vBy + invMassB * (P1y + P2y);
        const Lanes nwB = wB + invIB * ((p1.rBx * P1y - p1.rBy * P1x) + (p2.rBx * P2y - p2.rBy * P2x));
        // A lane where no case held keeps its old normal impulses and the velocities left by
        // friction, as the scalar pass does when accepted stays false.
        vAx = accepted ? nvAx : vAx;
        vAy = accepted ? nvAy : vAy;
        wA = accepted ? nwA : wA;
        vBx = accepted ? nvBx : vBx;
        vBy = accepted ? nvBy : vBy;
        wB = accepted ? nwB : wB;
        const Lanes normal1 = accepted ? xx : ax, normal2 = accepted ? xy : ay;

        for (int32_t k = 0; k < 4; ++k) {
            c[k].points[0].tangentImpulse = p1.tangentImpulse[k];
            c[k].points[1].tangentImpulse = p2.tangentImpulse[k];
            c[k].points[0].normalImpulse = normal1[k];
            c[k].points[1].normalImpulse = normal2[k];
            a[k]->v = Vec2(vAx[k], vAy[k]);
            a[k]->w = wA[k];
            b[k]->v = Vec2(vBx[k], vBy[k]);
            b[k]->w = wB[k];
        }
    }
}

} // namespace

// With islandVelocities given, every body's islandIndex must already be its place in that array.
// Bounce targets are computed here from the velocities as they stand, so the constructor has to
// run before WarmStart changes them. The manifolds are kept by pointer and must outlive the calls
// that use them.
ContactSolver::ContactSolver(Contact** contacts, int32_t contactCount, StackAllocator* stack, float impulseRatio,
                             Velocity* islandVelocities)
    : allocator(stack), velocities(islandVelocities), constraintCount(contactCount) {
    constraints = static_cast<ContactConstraint*>(
        allocator->Allocate(int32_t(sizeof(ContactConstraint)) * contactCount));
    positionConstraints = static_cast<PositionConstraint*>(
        allocator->Allocate(int32_t(sizeof(PositionConstraint)) * contactCount));

    if (!velocities) {
        // On its own: the bodies get places of their own, in the order met.
        ownBodies_ = static_cast<phBody**>(allocator->Allocate(int32_t(sizeof(phBody*)) * 2 * contactCount));
        velocities = static_cast<Velocity*>(allocator->Allocate(int32_t(sizeof(Velocity)) * 2 * contactCount));
        // All indices are cleared before any is handed out, so that -1 means not yet met. Contacts
        // (P,Q) and (Q,R) then give P 0, Q 1 and R 2, with Q entered once. Whatever islandIndex
        // held before is overwritten.
        for (int32_t i = 0; i < constraintCount; ++i) {
            contacts[i]->fixtureA->body->islandIndex = -1;
            contacts[i]->fixtureB->body->islandIndex = -1;
        }
        for (int32_t i = 0; i < constraintCount; ++i) {
            phBody* pair[2] = {contacts[i]->fixtureA->body, contacts[i]->fixtureB->body};
            for (phBody* body : pair) {
                if (body->islandIndex >= 0) continue;
                body->islandIndex = ownCount_;
                ownBodies_[ownCount_] = body;
                velocities[ownCount_] = Velocity{body->linearVelocity, body->angularVelocity};
                ++ownCount_;
            }
        }
    }

    for (int32_t i = 0; i < constraintCount; ++i) {
        Contact* contact = contacts[i];
        phFixture* fixtureA = contact->fixtureA;
        phFixture* fixtureB = contact->fixtureB;
        float radiusA = fixtureA->shape->radius;
        float radiusB = fixtureB->shape->radius;
        phBody* bodyA = fixtureA->body;
        phBody* bodyB = fixtureB->body;
        Manifold* manifold = &contact->manifold;

        // The geometric mean lets one frictionless side make the whole contact frictionless: 0.2
        // and 0.8 give 0.4, 0 and 0.8 give 0. Restitution instead takes the bouncier side.
        float friction = std::sqrt(fixtureA->friction * fixtureB->friction);
        float restitution = Max(fixtureA->restitution, fixtureB->restitution);

        const Velocity& velocityA = velocities[bodyA->islandIndex];
        const Velocity& velocityB = velocities[bodyB->islandIndex];
        Vec2 vA = velocityA.v;
        Vec2 vB = velocityB.v;
        float wA = velocityA.w;
        float wB = velocityB.w;

        WorldManifold worldManifold;
        worldManifold.Initialize(manifold, bodyA->xf, radiusA, bodyB->xf, radiusB);

        float invMassA = bodyA->invMass, invIA = bodyA->invI;
        float invMassB = bodyB->invMass, invIB = bodyB->invI;

        ContactConstraint* cc = constraints + i;
        cc->indexA = bodyA->islandIndex;
        cc->indexB = bodyB->islandIndex;
        cc->invMassA = invMassA;
        cc->invIA = invIA;
        cc->invMassB = invMassB;
        cc->invIB = invIB;
        cc->manifold = manifold;
        cc->normal = worldManifold.normal;
        cc->pointCount = manifold->pointCount;
        cc->friction = friction;

        // The position data is in local coordinates, so the separation can be worked out afresh
        // each time the bodies move.
        PositionConstraint* pc = positionConstraints + i;
        pc->bodyA = bodyA;
        pc->bodyB = bodyB;
        pc->localNormal = manifold->localNormal;
        pc->localPoint = manifold->localPoint;
        pc->radius = radiusA + radiusB;
        pc->type = manifold->type;
        pc->pointCount = manifold->pointCount;

        for (int32_t j = 0; j < cc->pointCount; ++j) {
            const ManifoldPoint* cp = manifold->points + j;
            ContactConstraintPoint* ccp = cc->points + j;
            // Last impulses are scaled before reuse: with a ratio of 0.5 a stored 4 starts as 2,
            // and a ratio of 0 makes WarmStart add nothing.
            ccp->normalImpulse = impulseRatio * cp->normalImpulse;
            ccp->tangentImpulse = impulseRatio * cp->tangentImpulse;
            pc->localPoints[j] = cp->localPoint;
            // Arms are measured from the centre of mass, where the linear velocity applies.
            ccp->rA = worldManifold.points[j] - bodyA->sweep.c;
            ccp->rB = worldManifold.points[j] - bodyB->sweep.c;

            float rnA = Cross(ccp->rA, cc->normal);
            float rnB = Cross(ccp->rB, cc->normal);
            // Change in normal velocity per unit of impulse; its inverse turns a velocity error
            // into an impulse. With inverse masses 0.5 and 0, invIA 2, invIB 0 and rnA 0.5 it is
            // 0.5 + 2 * 0.25 = 1.
            float kNormal = invMassA + invMassB + invIA * rnA * rnA + invIB * rnB * rnB;
            ccp->normalMass = 1.0f / kNormal;

            Vec2 tangent = Cross(cc->normal, 1.0f);
            float rtA = Cross(ccp->rA, tangent);
            float rtB = Cross(ccp->rB, tangent);
            float kTangent = invMassA + invMassB + invIA * rtA * rtA + invIB * rtB * rtB;
            ccp->tangentMass = 1.0f / kTangent;

            // A restitution target only for approaches faster than the threshold.
            ccp->velocityBias = 0.0f;
            float vRel = Dot(cc->normal, vB + Cross(wB, ccp->rB) - vA - Cross(wA, ccp->rA));
            // vRel is negative when approaching, so the target is positive: restitution 0.5 at
            // vRel -3 asks for a separating speed of 1.5.
            if (vRel < -kVelocityThreshold) ccp->velocityBias = -restitution * vRel;
        }

        if (cc->pointCount == 2) {
            ContactConstraintPoint* ccp1 = cc->points + 0;
            ContactConstraintPoint* ccp2 = cc->points + 1;
            float rn1A = Cross(ccp1->rA, cc->normal);
            float rn1B = Cross(ccp1->rB, cc->normal);
            float rn2A = Cross(ccp2->rA, cc->normal);
            float rn2B = Cross(ccp2->rB, cc->normal);
            float k11 = invMassA + invMassB + invIA * rn1A * rn1A + invIB * rn1B * rn1B;
            float k22 = invMassA + invMassB + invIA * rn2A * rn2A + invIB * rn2B * rn2B;
            float k12 = invMassA + invMassB + invIA * rn1A * rn2A + invIB * rn1B * rn2B;
            // Checks that K can be inverted without losing too much precision. With k11 = k22 = 2
            // and k12 = 1 the determinant is 3 and 4 < 300 holds; with k12 = 1.995 it is about
            // 0.02, so 4 < 2 fails and one point is dropped.
            if (k11 * k11 < kMaxConditionNumber * (k11 * k22 - k12 * k12)) {
                cc->K.col1.Set(k11, k12);
                cc->K.col2.Set(k12, k22);
                cc->normalMass = cc->K.GetInverse();
            } else {
                // Nearly the same point twice: solve the first alone.
                cc->pointCount = 1;
                // Both counts must drop together, so the velocity and position passes work on the
                // same points.
                pc->pointCount = 1;
            }
        }
    }

    if (constraintCount >= 4) {
        // Marks where groups of four start: the entry holds the group's point count, or 0 for a
        // constraint solved alone. It is built after the loop above, because that loop may still
        // reduce a pointCount. For six constraints whose first four are two-point and apart, the
        // entries are 2,0,0,0,0,0 and the last two go through the scalar pass.
        fourAt_ = static_cast<uint8_t*>(allocator->Allocate(constraintCount));
        for (int32_t i = 0; i < constraintCount;) {
            const int32_t points = i + 4 <= constraintCount ? FourApart(constraints + i) : 0;
            fourAt_[i] = uint8_t(points);
            for (int32_t k = 1; points != 0 && k < 4; ++k) fourAt_[i + k] = 0;
            i += points != 0 ? 4 : 1;
        }
    }
}

// Blocks go back in the reverse of the order they were taken, as a stack allocator needs; a new
// allocation in the constructor must keep this mirrored. The velocities are freed only when they
// were allocated here, which ownBodies_ tells; an island's array stays with its owner.
ContactSolver::~ContactSolver() {
    if (fourAt_) allocator->Free(fourAt_);
    if (ownBodies_) {
        allocator->Free(velocities);
        allocator->Free(ownBodies_);
    }
    allocator->Free(positionConstraints);
    allocator->Free(constraints);
}

// Copies the private velocity array back to the bodies. WarmStart and SolveVelocityConstraints end
// with it, so between calls the bodies agree with the array; with an island's array that copy is
// left to the caller.
void ContactSolver::WriteBackOwnVelocities() {
    for (int32_t i = 0; i < ownCount_; ++i) {
        ownBodies_[i]->linearVelocity = velocities[i].v;
        ownBodies_[i]->angularVelocity = velocities[i].w;
    }
}

// Applies the starting impulses to the velocities without changing the impulses themselves. Run it
// once, before SolveVelocityConstraints: the solver works on totals and takes their effect to be
// in the velocities already.
void ContactSolver::WarmStart() {
    for (int32_t i = 0; i < constraintCount; ++i) {
        ContactConstraint* c = constraints + i;
        Velocity& a = velocities[c->indexA];
        Velocity& b = velocities[c->indexB];
        float invMassA = c->invMassA, invIA = c->invIA;
        float invMassB = c->invMassB, invIB = c->invIB;
        Vec2 normal = c->normal;
        Vec2 tangent = Cross(normal, 1.0f);
        for (int32_t j = 0; j < c->pointCount; ++j) {
            ContactConstraintPoint* ccp = c->points + j;
            // Normal and tangent parts are joined into one vector; it is subtracted from A and
            // added to B because the normal points from A to B.
            Vec2 P = ccp->normalImpulse * normal + ccp->tangentImpulse * tangent;
            a.w -= invIA * Cross(ccp->rA, P);
            a.v -= invMassA * P;
            b.w += invIB * Cross(ccp->rB, P);
            b.v += invMassB * P;
        }
    }
    if (ownBodies_) WriteBackOwnVelocities();
}

// One pass over all constraints; calling it again refines the result, since each constraint
// disturbs its neighbours. Impulses accumulate in the constraint points from pass to pass.
void ContactSolver::SolveVelocityConstraints() {
    for (int32_t i = 0; i < constraintCount; ++i) {
        // Four neighbours apart (as the island's colours order them) side by side.
        const int32_t fourPoints = fourAt_ ? fourAt_[i] : 0;
        if (fourPoints != 0) {
            if (fourPoints == 2)
                SolveFourApart<2>(constraints + i, velocities);
            else
                SolveFourApart<1>(constraints + i, velocities);
            // Together with the loop's own increment this steps over the whole group of four.
            i += 3;
            continue;
        }
        ContactConstraint* c = constraints + i;
        Velocity& velocityA = velocities[c->indexA];
        Velocity& velocityB = velocities[c->indexB];
        float wA = velocityA.w;
        float wB = velocityB.w;
        Vec2 vA = velocityA.v;
        Vec2 vB = velocityB.v;
        float invMassA = c->invMassA, invIA = c->invIA;
        float invMassB = c->invMassB, invIB = c->invIB;
        Vec2 normal = c->normal;
        // The normal turned by a quarter: (0, 1) gives (1, 0). It must match the direction used in
        // the constructor and WarmStart, or tangentImpulse would change its meaning.
        Vec2 tangent = Cross(normal, 1.0f);
        float friction = c->friction;

        // Friction first, within the cone of the current normal impulse.
        for (int32_t j = 0; j < c->pointCount; ++j) {
            ContactConstraintPoint* ccp = c->points + j;
            Vec2 dv = vB + Cross(wB, ccp->rB) - vA - Cross(wA, ccp->rA);
            float vt = Dot(dv, tangent);
            float lambda = ccp->tangentMass * (-vt);
            float maxFriction = friction * ccp->normalImpulse;
            // The clamp is on the total. With friction 0.5 and normal impulse 4 the limit is 2, so
            // an accumulated 1.5 plus a correction of 1 ends at 2 and just 0.5 is applied.
            float newImpulse = Clamp(ccp->tangentImpulse + lambda, -maxFriction, maxFriction);
            lambda = newImpulse - ccp->tangentImpulse;
            Vec2 P = lambda * tangent;
            vA -= invMassA * P;
            wA -= invIA * Cross(ccp->rA, P);
            vB += invMassB * P;
            wB += invIB * Cross(ccp->rB, P);
            ccp->tangentImpulse = newImpulse;
        }

        if (c->pointCount == 1) {
            ContactConstraintPoint* ccp = c->points + 0;
            Vec2 dv = vB + Cross(wB, ccp->rB) - vA - Cross(wA, ccp->rA);
            float vn = Dot(dv, normal);
            float lambda = -ccp->normalMass * (vn - ccp->velocityBias);
            // Clamping the total lets a later pass undo excess push: from 3, a correction of -5
            // ends at 0 and applies -3.
            float newImpulse = Max(ccp->normalImpulse + lambda, 0.0f);
            lambda = newImpulse - ccp->normalImpulse;
            Vec2 P = lambda * normal;
            vA -= invMassA * P;
            wA -= invIA * Cross(ccp->rA, P);
            vB += invMassB * P;
            wB += invIB * Cross(ccp->rB, P);
            ccp->normalImpulse = newImpulse;
        } else {
            // The two normal impulses together: the linear complementarity problem
            // vn = K·x + b, x ≥ 0, vn ≥ 0, x·vn = 0, by trying its four cases in turn.
            ContactConstraintPoint* cp1 = c->points + 0;
            ContactConstraintPoint* cp2 = c->points + 1;
            Vec2 a(cp1->normalImpulse, cp2->normalImpulse);
            Vec2 dv1 = vB + Cross(wB, cp1->rB) - vA - Cross(wA, cp1->rA);
            Vec2 dv2 = vB + Cross(wB, cp2->rB) - vA - Cross(wA, cp2->rA);
            float vn1 = Dot(dv1, normal);
            float vn2 = Dot(dv2, normal);
            Vec2 b(vn1 - cp1->velocityBias, vn2 - cp2->velocityBias);
            // The current velocities already contain the effect of a. Taking K·a out leaves b as
            // the velocity error with no normal impulse at all, so x comes out as the full
            // impulse.
            b -= Mul(c->K, a);

            Vec2 x;
            bool accepted = false;
            // Both points pushing.
            x = -Mul(c->normalMass, b);
            // With K rows (2, 1) and (1, 2), b = (-3, -3) gives x = (1, 1), accepted here. For b =
            // (-4, 1) it gives (3, -2), which would need point 2 to pull, so the next case is
            // tried.
            if (x.x >= 0.0f && x.y >= 0.0f) {
                accepted = true;
            } else {
                // Point 1 alone.
                x.x = -cp1->normalMass * b.x;
                x.y = 0.0f;
                // The idle point must not be approaching: for b = (-4, 1) point 1 alone gives x.x
                // = 4 / 2 = 2 and vn2 = 1 * 2 + 1 = 3, so (2, 0) is accepted.
                vn2 = c->K.col1.y * x.x + b.y;
                if (x.x >= 0.0f && vn2 >= 0.0f) {
                    accepted = true;
                } else {
                    // Point 2 alone.
                    x.x = 0.0f;
                    x.y = -cp2->normalMass * b.y;
                    vn1 = c->K.col2.x * x.y + b.x;
                    if (x.y >= 0.0f && vn1 >= 0.0f) {
                        accepted = true;
                    } else {
                        // Neither.
                        x.x = 0.0f;
                        x.y = 0.0f;
                        vn1 = b.x;
                        vn2 = b.y;
                        accepted = vn1 >= 0.0f && vn2 >= 0.0f;
                    }
                }
            }
            if (accepted) {
                // The old total is already in the velocities, so the difference is applied while
                // the new total is stored. If no case held, both stay as they were.
                Vec2 d = x - a;
                Vec2 P1 = d.x * normal;
                Vec2 P2 = d.y * normal;
                vA -= invMassA * (P1 + P2);
                wA -= invIA * (Cross(cp1->rA, P1) + Cross(cp2->rA, P2));
                vB += invMassB * (P1 + P2);
                wB += invIB * (Cross(cp1->rB, P1) + Cross(cp2->rB, P2));
                cp1->normalImpulse = x.x;
                cp2->normalImpulse = x.y;
            }
        }

        // Written back before the next constraint, which may share a body and must see the change.
        velocityA.v = vA;
        velocityA.w = wA;
        velocityB.v = vB;
        velocityB.w = wB;
    }
    if (ownBodies_) WriteBackOwnVelocities();
}

// Call this after the last velocity pass. The impulses go into the contact's own manifold, from
// which the constructor reads them. The loop uses the constraint's pointCount, so a second point
// dropped there keeps the impulses its manifold had.
void ContactSolver::StoreImpulses() {
    for (int32_t i = 0; i < constraintCount; ++i) {
        ContactConstraint* c = constraints + i;
        Manifold* m = c->manifold;
        for (int32_t j = 0; j < c->pointCount; ++j) {
            m->points[j].normalImpulse = c->points[j].normalImpulse;
            m->points[j].tangentImpulse = c->points[j].tangentImpulse;
        }
    }
}

namespace {

// The separation of one point of a constraint, from its local data and the bodies' current
// transforms; the normal points from A to B.
void PointAt(const PositionConstraint* cc, const Vec2& pointLocal, const Vec2& point0Local, int32_t type, Vec2* normal,
             Vec2* point, float* separation) {
    const Transform& xfA = cc->bodyA->xf;
    const Transform& xfB = cc->bodyB->xf;
    switch (type) {
        case Manifold::kCircles: {
            Vec2 pointA = Mul(xfA, cc->localPoint);
            Vec2 pointB = Mul(xfB, point0Local);
            // Coincident centres have no direction to normalise, so a fixed axis is used and the
            // circles can still be pushed apart. Centres (0, 0) and (1.5, 0) with a radius sum of
            // 2 give normal (1, 0), point (0.75, 0) and separation -0.5.
            if (DistanceSquared(pointA, pointB) > kEpsilon * kEpsilon) {
                *normal = pointB - pointA;
                normal->Normalize();
            } else {
                normal->Set(1.0f, 0.0f);
            }
            *point = 0.5f * (pointA + pointB);
            *separation = Dot(pointB - pointA, *normal) - cc->radius;
            break;
        }
        // The reference face is on A and the clipped point on B, so the point's distance along the
        // face normal, less the radii, is the separation.
        case Manifold::kFaceA: {
            *normal = Mul(xfA.R, cc->localNormal);
            Vec2 planePoint = Mul(xfA, cc->localPoint);
            Vec2 clipPoint = Mul(xfB, pointLocal);
            *separation = Dot(clipPoint - planePoint, *normal) - cc->radius;
            *point = clipPoint;
            break;
        }
        case Manifold::kFaceB: {
            *normal = Mul(xfB.R, cc->localNormal);
            Vec2 planePoint = Mul(xfB, cc->localPoint);
            Vec2 clipPoint = Mul(xfA, pointLocal);
            *separation = Dot(clipPoint - planePoint, *normal) - cc->radius;
            *point = clipPoint;
            *normal = -*normal;
            // Turned round only after the separation is measured: the distance needs B's outward
            // face normal, while the callers need a normal from A to B.
            break;
        }
        default:
            // An unknown type reports zero separation, which leaves CorrectPoints nothing to push.
            normal->Set(1.0f, 0.0f);
            point->SetZero();
            *separation = 0.0f;
            break;
    }
}

// One correction pass with the given inverse-mass weights.
float CorrectPoints(const PositionConstraint* c, float invMassA, float invIA, float invMassB, float invIB,
                    float baumgarte, float minSeparation) {
    phBody* bodyA = c->bodyA;
    phBody* bodyB = c->bodyB;
    const bool movesA = invMassA != 0.0f || invIA != 0.0f;
    const bool movesB = invMassB != 0.0f || invIB != 0.0f;
    for (int32_t j = 0; j < c->pointCount; ++j) {
        PositionSolverManifold psm;
        // Worked out anew for each point, because correcting the previous one may have moved both
        // bodies.
        psm.Initialize(c, j);
        Vec2 normal = psm.normal;
        Vec2 rA = psm.point - bodyA->sweep.c;
        Vec2 rB = psm.point - bodyB->sweep.c;
        // Records the depth before this point is corrected, so the result tells how bad things
        // were on arrival.
        minSeparation = Min(minSeparation, psm.separation);
        // Aims to leave kLinearSlop of overlap, so that contacts persist instead of flickering.
        // The upper bound of 0 prevents pulling, and the lower one limits how far one step may
        // push.
        float C = Clamp(baumgarte * (psm.separation + kLinearSlop), -kMaxLinearCorrection, 0.0f);
        float rnA = Cross(rA, normal);
        float rnB = Cross(rB, normal);
        float K = invMassA + invMassB + invIA * rnA * rnA + invIB * rnB * rnB;
        // Two bodies without weight give K = 0 and are left alone. With weights 1 and 1 and no
        // turning, C = -0.1 gives an impulse of 0.05, so each body moves half the way.
        float impulse = K > 0.0f ? -C / K : 0.0f;
        Vec2 P = impulse * normal;

        // A body of no weight here (static, or the one a time-of-impact pass holds) does not
        // move: its transform stays, and its sine and cosine are not worked out again.
        if (movesA) {
            bodyA->sweep.c -= invMassA * P;
            bodyA->sweep.a -= invIA * Cross(rA, P);
            // The next point is evaluated from the transform, so it must follow the sweep at once.
            bodyA->SynchronizeTransformNear();
        }
        if (movesB) {
            bodyB->sweep.c += invMassB * P;
            bodyB->sweep.a += invIB * Cross(rB, P);
            bodyB->SynchronizeTransformNear();
        }
    }
    return minSeparation;
}

} // namespace

void PositionSolverManifold::Initialize(const PositionConstraint* cc, int32_t index) {
    PointAt(cc, cc->localPoints[index], cc->localPoints[0], cc->type, &normal, &point, &separation);
}

// One pass over the positions, using the transforms and not the velocity array. True means no
// point was deeper than kMinSeparation when its turn came, so a caller can stop iterating.
bool ContactSolver::SolvePositionConstraints(float baumgarte) {
    float minSeparation = 0.0f;
    for (int32_t i = 0; i < constraintCount; ++i) {
        const PositionConstraint* c = positionConstraints + i;
        phBody* bodyA = c->bodyA;
        phBody* bodyB = c->bodyB;
        // Equalised masses: a static body stays; two dynamic ones correct as if of unit mass.
        float invMassA = bodyA->mass * bodyA->invMass;
        // The inertia weight is scaled by the same mass, which keeps each body's own ratio of
        // shifting to turning. A mass of 4 with invMass 0.25 weighs 1, as does a mass of 100 with
        // 0.01, so heavy and light bodies share the shift equally.
        float invIA = bodyA->mass * bodyA->invI;
        float invMassB = bodyB->mass * bodyB->invMass;
        float invIB = bodyB->mass * bodyB->invI;
        minSeparation = CorrectPoints(c, invMassA, invIA, invMassB, invIB, baumgarte, minSeparation);
    }
    return minSeparation >= kMinSeparation;
}

TOISolver::TOISolver(StackAllocator* stack) : constraints(nullptr), count(0), toiBody(nullptr), allocator(stack) {}

TOISolver::~TOISolver() {
    if (allocator && constraints) allocator->Free(constraints);
}

// May be called again on the same solver, as the earlier block is released first. Local points are
// copied, so later changes to a manifold do not reach the constraints until the next call.
void TOISolver::Initialize(Contact** contacts, int32_t contactCount, phBody* body) {
    if (constraints) allocator->Free(constraints);
    count = contactCount;
    toiBody = body;
    constraints = static_cast<PositionConstraint*>(allocator->Allocate(int32_t(sizeof(PositionConstraint)) * count));
    for (int32_t i = 0; i < count; ++i) {
        Contact* contact = contacts[i];
        phFixture* fixtureA = contact->fixtureA;
        phFixture* fixtureB = contact->fixtureB;
        const Manifold* manifold = &contact->manifold;
        PositionConstraint* c = constraints + i;
        c->bodyA = fixtureA->body;
        c->bodyB = fixtureB->body;
        c->radius = fixtureA->shape->radius + fixtureB->shape->radius;
        c->localNormal = manifold->localNormal;
        c->localPoint = manifold->localPoint;
        c->type = manifold->type;
        c->pointCount = manifold->pointCount;
        for (int32_t j = 0; j < c->pointCount; ++j) c->localPoints[j] = manifold->points[j].localPoint;
    }
}

// Corrects positions with every body but toiBody held still. Each contact passed to Initialize is
// expected to involve toiBody, since whenever it is not body A, body B is taken to be the one that
// moves.
bool TOISolver::Solve(float baumgarte) {
    float minSeparation = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        PositionConstraint* c = constraints + i;
        phBody* bodyA = c->bodyA;
        phBody* bodyB = c->bodyB;
        float massA = 0.0f, massB = 0.0f;
        if (bodyA == toiBody)
            massA = bodyA->mass;
        else
            massB = bodyB->mass;
        // The held body gets zero weight for both shift and turn, so CorrectPoints skips it and
        // the whole correction falls on the other.
        float invMassA = massA * bodyA->invMass;
        float invIA = massA * bodyA->invI;
        float invMassB = massB * bodyB->invMass;
        float invIB = massB * bodyB->invI;
        minSeparation = CorrectPoints(c, invMassA, invIA, invMassB, invIB, baumgarte, minSeparation);
    }
    return minSeparation >= kMinSeparation;
}

} // namespace ph
