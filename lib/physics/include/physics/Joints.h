#pragma once
// The nine joint kinds and their definitions. Every definition starts with the common head
// (JointDef); a joint copies its definition into its members at construction.
//
// Defaults: the revolute definition is all zero but its kind (the game builds it so). The
// others start from values that divide by nothing: unit axes along x, ratio 1, a distance of
// 1, a mouse spring of 5 Hz at damping ratio 0.7; everything else zero or off.
#include "physics/Joint.h"

namespace ph {

// --- revolute: both anchors at one point -----------------------------------------------------

struct RevoluteJointDef : JointDef {
    RevoluteJointDef() { type = kRevoluteJoint; }
    // Bodies and local anchors from a world anchor point; the reference angle is the bodies'
    // present relative angle.
    void Initialize(phBody* bodyA, phBody* bodyB, const Vec2& anchor);

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f;
    float upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f;
    float maxMotorTorque = 0.0f;
};

class RevoluteJoint : public Joint {
public:
    explicit RevoluteJoint(const RevoluteJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    // Body B's angle relative to body A's, less the reference angle.
    float GetJointAngle() const;

    // Whether joints [0, 4) are revolute joints with no limit in force and no body in common,
    // so that their position passes may run side by side.
    static bool FourApart(Joint* const* joints);
    // The position pass of four joints FourApart accepted, one in each lane of a vector, with
    // the one-at-a-time pass's operations in its order: the same results to the bit. True
    // when all four were within the slop.
    static bool SolvePositionFour(Joint* const* joints);

    // Whether the joint's position pass is the point solve alone: no limit in force, and two
    // bodies.
    static inline bool PointPositionOnly(const Joint* joint);
    // How many of joints [0, count) (at most four), from the first on, PointPositionOnly
    // accepted and have no body in common: their passes may run side by side.
    static int32_t ApartCount(Joint* const* joints, int32_t count);
    // What the position passes of up to four such joints read that stays fixed over a step's
    // passes, lane by lane (a group of fewer repeats its last joint in the lanes left): taken
    // once, then handed to every pass. The bodies are named by their places in an array of
    // places: the island's (islandIndex), or eight of the group's own (2k and 2k + 1).
    struct PointFour {
        int32_t a[4], b[4];
        int32_t placeA[4], placeB[4];   // the same places as byte offsets, for the passes' loads
        float arm1x[4], arm1y[4], arm2x[4], arm2y[4];   // local anchors from the centres
        float massA[4], massB[4], inertiaA[4], inertiaB[4];
        float centreAx[4], centreAy[4], centreBx[4], centreBy[4];   // local centres
        // No body in common with the next group, which then runs beside this one where the
        // lanes are eight wide (AVX); PairApart sets it.
        bool nextApart;
    };
    static PointFour FourOf(Joint* const* joints, int32_t count, bool ownPlaces);
    // The same for the island's places from the velocity passes' group of the same joints, which
    // already holds their bodies' places and masses as the bodies have them.
    struct PointRowFour;
    static PointFour FourOf(Joint* const* joints, const PointRowFour& rows);
    // One position pass of the group over the places. True when all its joints were within
    // the slop. The places' origins are left as they were: PutOrigin (Body.h) works them out
    // from the centres and rotations once the passes are done.
    static bool SolvePositionFour(const PointFour& four, BodyPlace* places);
    // The same on the joints' bodies themselves, for a group FourOf made with places of its own.
    static bool SolvePositionFour(Joint* const* joints, const PointFour& four);

    // The instructions the four-at-a-time passes run on: SSE2's, everywhere, or the AVX
    // encoding of the same operations (no fused multiply-add: the same results to the bit),
    // where the processor has it.
    enum class LaneCode : uint8_t { kPlain, kAvx };
    static LaneCode WidestLaneCode();
    // Marks the groups that run beside their next one, in the order the passes take them (a
    // group paired with the one before it starts no pair). FourOf's own groups start unpaired;
    // those made from the velocity groups take their pairs, which the group builders mark.
    static void PairApart(PointFour* groups, int32_t count);
    // One position pass of the groups in their order over the places: a pair runs side by
    // side, neither reading what the other writes. True when all their joints were within
    // the slop. The origins are left for PutOrigin, as SolvePositionFour leaves them.
    static bool SolvePositionFours(const PointFour* groups, int32_t count, BodyPlace* places,
                                   LaneCode code = WidestLaneCode());

    // A velocity pass's row: the joint's point solve with what it reads copied together, for an
    // island whose joints are all revolute with no motor and no limit in force (a chain, a
    // rope). The rows run the joint's own operations in its order: the same results to the bit.
    struct PointRow {
        int32_t a, b;   // the bodies' places in the island's velocity array
        Vec2 r1, r2;
        float m1, m2, i1, i2;
        Mat22 pointMass;
        Vec2 impulse;
        RevoluteJoint* joint;
    };
    // Whether the joint's velocity pass is the point solve alone (after its velocity set-up).
    static inline bool PointOnly(const Joint* joint);
    // The row of a joint PointOnly accepted, once its velocity set-up has run.
    static PointRow RowOf(RevoluteJoint* joint);
    // One velocity pass over the rows in their order.
    static void SolvePointRows(PointRow* rows, int32_t count, Velocity* velocities);
    // The rows' impulses back into their joints, for the next step's warm start.
    static void KeepImpulses(const PointRow* rows, int32_t count);
    // Up to four rows with no body in common, lane by lane (a group of fewer repeats its last
    // row in the lanes left), so that their passes run side by side.
    struct PointRowFour {
        int32_t a[4], b[4];
        float r1x[4], r1y[4], r2x[4], r2y[4];
        float m1[4], m2[4], i1[4], i2[4];
        float mass11[4], mass21[4], mass12[4], mass22[4];   // pointMass by column
        float impulseX[4], impulseY[4];
        RevoluteJoint* joint[4];
        int32_t count;
        bool nextApart;   // as PointFour's: marked by the builders below
        int32_t velocityA[4], velocityB[4];   // a and b as byte offsets, for the passes' loads
    };
    // The rows in groups, in their order: the number of groups written (at most count).
    static int32_t FourRowsOf(const PointRow* rows, int32_t count, PointRowFour* groups);
    // The same straight from joints PointOnly accepted, once their velocity set-up has run.
    static int32_t FourRowsOf(Joint* const* joints, int32_t count, PointRowFour* groups);
    // Whether the joint is revolute with no motor and no limit enabled: PointOnly accepts it
    // whatever its velocity set-up finds.
    static inline bool PlainPoint(const Joint* joint);
    // The velocity set-up of joints PlainPoint accepted, each in their order, and their groups
    // as FourRowsOf makes them: the same set-up and the same groups, in one walk.
    static int32_t InitPointRowFours(Joint* const* joints, int32_t count, const TimeStep& step,
                                     PointRowFour* groups);
    // One velocity pass over the groups in their order, with the rows' operations: the same
    // results to the bit. The velocity array holds one more record than it has bodies: each
    // body's is read four floats at a time.
    static void SolvePointRowFours(PointRowFour* groups, int32_t count, Velocity* velocities,
                                   LaneCode code = WidestLaneCode());
    static void KeepImpulses(const PointRowFour* groups, int32_t count);

    // The set-up of plain joints reads the two anchors, and the impulse with the motor's, four
    // floats at once.
    Vec2 localAnchor1, localAnchor2;
    Vec3 impulse;   // point x, point y, limit
    float motorImpulse;
    Vec2 arm1, arm2;   // the anchors from the centres of mass, fixed while the velocities solve
    Mat33 mass;
    Mat22 pointMass;   // the inverse of mass's point block, for the passes' point solves
    float motorMass;
    bool enableMotor;
    float maxMotorTorque;
    float motorSpeed;
    bool enableLimit;
    float referenceAngle;
    float lowerAngle, upperAngle;
    LimitState limitState;
};

// Inline: an island asks them of every joint on every step.
inline bool RevoluteJoint::PointOnly(const Joint* joint) {
    if (joint->type != kRevoluteJoint) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !r->enableMotor && !(r->enableLimit && r->limitState != kInactiveLimit);
}

inline bool RevoluteJoint::PointPositionOnly(const Joint* joint) {
    if (joint->type != kRevoluteJoint || joint->bodyA == joint->bodyB) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !(r->enableLimit && r->limitState != kInactiveLimit);
}

inline bool RevoluteJoint::PlainPoint(const Joint* joint) {
    if (joint->type != kRevoluteJoint) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !r->enableMotor && !r->enableLimit;
}

// --- prismatic and line: B slides along an axis fixed in A ---------------------------------------

struct PrismaticJointDef : JointDef {
    PrismaticJointDef() { type = kPrismaticJoint; }

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    Vec2 localAxisA{1.0f, 0.0f};   // a unit vector
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerTranslation = 0.0f;
    float upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f;
    float motorSpeed = 0.0f;
};

class PrismaticJoint : public Joint {
public:
    explicit PrismaticJoint(const PrismaticJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    // The anchors' separation along the axis.
    float GetJointTranslation() const;

    Vec2 localAnchor1, localAnchor2;
    Vec2 localXAxis1, localYAxis1;
    float refAngle;
    Vec2 axis, perp;
    float s1, s2;
    float a1, a2;
    Mat33 K;
    Vec3 impulse;   // perpendicular, angular, limit
    float motorMass, motorImpulse;
    float lowerTranslation, upperTranslation;
    float maxMotorForce, motorSpeed;
    bool enableLimit, enableMotor;
    LimitState limitState;
};

struct LineJointDef : JointDef {
    LineJointDef() { type = kLineJoint; }

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    Vec2 localAxisA{1.0f, 0.0f};
    bool enableLimit = false;
    float lowerTranslation = 0.0f;
    float upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f;
    float motorSpeed = 0.0f;
};

class LineJoint : public Joint {
public:
    explicit LineJoint(const LineJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    float GetJointTranslation() const;

    Vec2 localAnchor1, localAnchor2;
    Vec2 localXAxis1, localYAxis1;
    Vec2 axis, perp;
    float s1, s2;
    float a1, a2;
    Mat22 K;
    Vec2 impulse;   // perpendicular, limit
    float motorMass, motorImpulse;
    float lowerTranslation, upperTranslation;
    float maxMotorForce, motorSpeed;
    bool enableLimit, enableMotor;
    LimitState limitState;
};

// --- distance, pulley, mouse, gear, weld, friction --------------------------------------------

struct DistanceJointDef : JointDef {
    DistanceJointDef() { type = kDistanceJoint; }

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    float length = 1.0f;
    float frequencyHz = 0.0f;   // 0: rigid
    float dampingRatio = 0.0f;
};

class DistanceJoint : public Joint {
public:
    explicit DistanceJoint(const DistanceJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    Vec2 localAnchor1, localAnchor2;
    Vec2 u;
    float frequencyHz, dampingRatio;
    float gamma, bias;
    float impulse;
    float mass;
    float length;
};

struct PulleyJointDef : JointDef {
    PulleyJointDef() {
        type = kPulleyJoint;
        collideConnected = true;
    }

    Vec2 groundAnchorA{-1.0f, 1.0f};   // world points
    Vec2 groundAnchorB{1.0f, 1.0f};
    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    float lengthA = 0.0f;
    float maxLengthA = 0.0f;
    float lengthB = 0.0f;
    float maxLengthB = 0.0f;
    float ratio = 1.0f;   // 0 creates nothing
};

class PulleyJoint : public Joint {
public:
    explicit PulleyJoint(const PulleyJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    Vec2 groundAnchor1, groundAnchor2;
    Vec2 localAnchor1, localAnchor2;
    Vec2 u1, u2;
    float constant;
    float ratio;
    float maxLength1, maxLength2;
    float pulleyMass, limitMass1, limitMass2;
    float impulse, limitImpulse1, limitImpulse2;
    LimitState state, limitState1, limitState2;
};

struct MouseJointDef : JointDef {
    MouseJointDef() { type = kMouseJoint; }

    Vec2 target{0.0f, 0.0f};
    float maxForce = 0.0f;
    float frequencyHz = 5.0f;
    float dampingRatio = 0.7f;
};

// Pulls a point of body B towards a target; body A only anchors it in the world.
class MouseJoint : public Joint {
public:
    explicit MouseJoint(const MouseJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    Vec2 localAnchor;
    Vec2 target;
    Vec2 impulse;
    Mat22 mass;
    Vec2 C;
    float maxForce;
    float frequencyHz, dampingRatio;
    float beta, gamma;
};

struct GearJointDef : JointDef {
    GearJointDef() { type = kGearJoint; }

    Joint* joint1 = nullptr;   // each a revolute or a prismatic joint
    Joint* joint2 = nullptr;
    float ratio = 1.0f;
};

// Couples two revolute or prismatic joints: coordinate 1 + ratio × coordinate 2 stays
// constant. Its bodies are the two joints' bodies B; their bodies A are its grounds.
class GearJoint : public Joint {
public:
    explicit GearJoint(const GearJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    // Whether the gear reads this joint.
    bool Names(const Joint* joint) const;

    struct Jacobian {
        Vec2 linearA;
        float angularA;
        Vec2 linearB;
        float angularB;
    };

    phBody* ground1;
    phBody* ground2;
    RevoluteJoint* revolute1;
    PrismaticJoint* prismatic1;
    RevoluteJoint* revolute2;
    PrismaticJoint* prismatic2;
    Vec2 groundAnchor1, groundAnchor2;
    Vec2 localAnchor1, localAnchor2;
    Jacobian J;
    float constant;
    float ratio;
    float mass;
    float impulse;
};

struct WeldJointDef : JointDef {
    WeldJointDef() { type = kWeldJoint; }

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    float referenceAngle = 0.0f;
};

class WeldJoint : public Joint {
public:
    explicit WeldJoint(const WeldJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    Vec2 localAnchorA, localAnchorB;
    float referenceAngle;
    Vec3 impulse;
    Mat33 mass;
};

struct FrictionJointDef : JointDef {
    FrictionJointDef() { type = kFrictionJoint; }

    Vec2 localAnchorA{0.0f, 0.0f};
    Vec2 localAnchorB{0.0f, 0.0f};
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
};

class FrictionJoint : public Joint {
public:
    explicit FrictionJoint(const FrictionJointDef* def);

    Vec2 GetAnchorA() const override;
    Vec2 GetAnchorB() const override;
    Vec2 GetReactionForce(float inv_dt) const override;
    float GetReactionTorque(float inv_dt) const override;
    void InitVelocityConstraints(const TimeStep& step) override;
    void SolveVelocityConstraints(const TimeStep& step) override;
    bool SolvePositionConstraints(float baumgarte) override;

    Vec2 localAnchorA, localAnchorB;
    Mat22 linearMass;
    float angularMass;
    Vec2 linearImpulse;
    float angularImpulse;
    float maxForce;
    float maxTorque;
};

static_assert(sizeof(RevoluteJoint) <= 640 && sizeof(PrismaticJoint) <= 640 && sizeof(LineJoint) <= 640 &&
                  sizeof(DistanceJoint) <= 640 && sizeof(PulleyJoint) <= 640 && sizeof(MouseJoint) <= 640 &&
                  sizeof(GearJoint) <= 640 && sizeof(WeldJoint) <= 640 && sizeof(FrictionJoint) <= 640,
              "block-allocated records fit the largest class");

} // namespace ph
