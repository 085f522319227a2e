#pragma once
// A rigid body: it moves and turns in the plane, and carries a vertical position z and an up
// axis that the game sets. The game reads and writes its public fields directly.
#include "physics/Fixture.h"
#include "physics/Math.h"
#include "physics/Shape.h"
#include "physics/TimeStep.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ph {

class phWorld;
struct ContactEdge;
struct JointEdge;

enum BodyType : int32_t { kStaticBody = 0, kKinematicBody = 1, kDynamicBody = 2 };

struct BodyDef {
    BodyType type = kStaticBody;
    Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool allowSleep = true;
    bool awake = true;
    bool fixedRotation = false;
    bool bullet = false;
    bool active = true;
    void* userData = nullptr;
    float lower = 0.0f;   // offsets of the body's bottom and top along its up axis
    float upper = 0.0f;
};

// The height reported where a body's up axis has no vertical component: above everything.
inline constexpr float kNoHeight = 9999999.0f;

class phBody {
public:
    enum Flag : uint16_t {
        kStampMask = 0x03FF,      // solve stamp of the island builder
        kAwake = 0x0400,
        kAutoSleep = 0x0800,
        kBullet = 0x1000,
        kFixedRotation = 0x2000,
        kActive = 0x4000,
        kToiResolved = 0x8000,
    };

    // A new fixture, or null while the world is locked.
    phFixture* CreateFixture(const FixtureDef* def);
    void SetType(BodyType type);
    // Dynamic bodies only; ignored while the world is locked or when a value is not finite.
    void SetMassData(const MassData* data);
    // Mass, centre and inertia from the fixtures' densities.
    void ResetMassData();
    // Teleports the body; ignored while the world is locked, and refused (logged) for a place
    // or angle that is not a finite number.
    void SetTransform(const Vec2& position, float angle);
    void SetActive(bool active);
    // Vertical position and up axis; refreshes every fixture's vertical range. Refused (logged)
    // when either is not finite.
    void SetHeight(float z, const Vec3& up);
    // Whether the place, turn and height are finite numbers, and the velocities and forces.
    // A body that is not both would spread its state to every body it meets: the world stops
    // one whose motion is not finite and takes one whose place is not out of its contacts
    // (inactive) at the start of a step, and the solve stops one that its step made so.
    bool HasFinitePlacement() const;
    bool HasFiniteMotion() const;
    // Bottom and top height of a body's shape at a world point.
    static void GetHeightRangeAt(HeightRange* out, const phBody* body, const Shape* shape, const Vec2& p);
    // False when the pair must never collide.
    bool ShouldCollide(const phBody* other) const;
    // Moves the fixtures' proxies over the last step's motion.
    void SynchronizeFixtures();

    void SetAwake(bool awake);
    bool IsAwake() const { return (flags & kAwake) != 0; }
    bool IsActive() const { return (flags & kActive) != 0; }
    bool IsBullet() const { return (flags & kBullet) != 0; }
    BodyType GetType() const { return BodyType(type); }
    const Vec2& GetPosition() const { return xf.position; }
    float GetAngle() const { return sweep.a; }
    const Vec2& GetWorldCenter() const { return sweep.c; }
    Vec2 GetWorldPoint(const Vec2& local) const { return Mul(xf, local); }
    Vec2 GetLocalPoint(const Vec2& world) const { return MulT(xf, world); }
    phWorld* GetWorld() const { return world; }
    phBody* GetNext() const { return next; }
    phFixture* GetFixtureList() const { return fixtureList; }
    int32_t Stamp() const { return flags & kStampMask; }
    // xf from the sweep's current centre and angle (z and up stay).
    void SynchronizeTransform();
    // The same for an angle that moved a little since the last full update, as the position
    // corrections move it: the rotation turns on from that update's by a short series instead
    // of a sine and cosine of its own. Within the band it takes, the series is exact to a
    // float's rounding; farther off it is the full update.
    void SynchronizeTransformNear();

    BodyType type;
    uint16_t flags;
    // A static body the world keeps beyond its walks' mark (phWorld::SetWalkEnd).
    bool pastMark = false;
    int32_t islandIndex;
    Transform xf;   // origin, rotation, vertical position and up axis
    Sweep sweep;    // motion of the centre of mass over the step
    // The rotation the last full update worked out: an angle with its cosine and sine, always
    // written together, so that a stale one is only farther away, never wrong.
    float turnAngle, turnCos, turnSin;
    Vec2 linearVelocity;
    float angularVelocity;
    Vec2 force;
    float torque;
    phWorld* world;
    phBody* prev;
    phBody* next;
    phFixture* fixtureList;
    int32_t fixtureCount;
    JointEdge* jointList;
    ContactEdge* contactList;
    float mass, invMass;
    float I, invI;   // about the centre of mass; the four are read together, four floats at once
    float linearDamping;
    float angularDamping;
    float sleepTime;
    void* userData;
    float lower, upper;

private:
    friend class phWorld;
    friend class Island;

    phBody(const BodyDef* def, phWorld* world);
    ~phBody() = default;

    // Shared tail of the mass setters: the centre moves, the velocity follows it.
    void SetCenter(const Vec2& localCenter);
    bool Locked() const;
    // Rotation by angle, from the last full update's when near it.
    Mat22 RotationNear(float angle) const;
    void SetRotation(float angle);
};

static_assert(sizeof(phBody) <= 640, "block-allocated records fit the largest class");

// Whether every value is finite, without a branch for each (every body is checked every step):
// x - x is 0 for a finite x and NaN for an infinite or NaN one, and a NaN carries through the
// sums, whatever their order. Four values that lie together are taken at once.
namespace finite {

using Four = float __attribute__((vector_size(16)));

inline Four Load(const void* from) {
    Four x;
    std::memcpy(&x, from, sizeof x);
    return x;
}

inline bool AllZero(Four sum) {
    return (sum[0] + sum[1]) + (sum[2] + sum[3]) == 0.0f;
}

} // namespace finite

inline bool phBody::HasFinitePlacement() const {
    static_assert(offsetof(Transform, R) == offsetof(Transform, position) + 8, "origin, then the first column");
    static_assert(offsetof(Sweep, c) == offsetof(Sweep, c0) + 8, "the step's start, then its centre now");
    const auto* t = reinterpret_cast<const unsigned char*>(&xf);
    const auto* s = reinterpret_cast<const unsigned char*>(&sweep);
    const finite::Four origin = finite::Load(t + offsetof(Transform, position));   // and R's first column
    const finite::Four centres = finite::Load(s + offsetof(Sweep, c0));           // c0 and c
    const finite::Four rest = {xf.z, sweep.a0, sweep.a, 0.0f};
    return finite::AllZero((origin - origin) + (centres - centres) + (rest - rest));
}

inline bool phBody::HasFiniteMotion() const {
    static_assert(offsetof(phBody, angularVelocity) == offsetof(phBody, linearVelocity) + 8 &&
                      offsetof(phBody, force) == offsetof(phBody, angularVelocity) + 4,
                  "the velocities, then the force");
    const finite::Four motion =
        finite::Load(reinterpret_cast<const unsigned char*>(this) + offsetof(phBody, linearVelocity));
    const finite::Four rest = {force.y, torque, 0.0f, 0.0f};
    return finite::AllZero((motion - motion) + (rest - rest));
}

// Up to this turn from the reference the series below stays within a float's rounding: the
// first terms left out are d^6/720 and d^7/5040, 5e-9 and 2e-11 at the band's edge.
inline constexpr float kNearTurn = 0.125f;

// The rotation (cos, sin) turned on by d, |d| within the band.
inline Mat22 RotationTurnedBy(float cos, float sin, float d) {
    const float d2 = d * d;
    const float c = 1.0f - d2 * (0.5f - d2 * (1.0f / 24.0f));
    const float s = d * (1.0f - d2 * (1.0f / 6.0f - d2 * (1.0f / 120.0f)));
    const float cosine = cos * c - sin * s;
    const float sine = sin * c + cos * s;
    return Mat22(Vec2(cosine, sine), Vec2(-sine, cosine));
}

// Inline: the position passes call it for every point they correct.
inline void phBody::SynchronizeTransformNear() {
    const float d = sweep.a - turnAngle;
    if (!(Abs(d) <= kNearTurn)) {
        // The full update, which the next corrections start from.
        SynchronizeTransform();
        return;
    }
    xf.R = RotationTurnedBy(turnCos, turnSin, d);
    xf.position = sweep.c - Mul(xf.R, sweep.localCenter);
}

// Whether the body's rotation has the form its sine and cosine give, as every update writes it:
// a place keeps those two only.
inline bool HasPlainRotation(const phBody* b) {
    return b->xf.R.col2.x == -b->xf.R.col1.y && b->xf.R.col2.y == b->xf.R.col1.x;
}

inline BodyPlace PlaceOf(const phBody* b) {
    return BodyPlace{b->sweep.c.x, b->sweep.c.y, b->sweep.a,          b->xf.R.col1.x,
                 b->xf.R.col1.y, b->turnAngle, b->turnCos,         b->turnSin,
                 b->xf.position.x, b->xf.position.y, b->sweep.localCenter.x, b->sweep.localCenter.y};
}

inline void PutPlace(phBody* b, const BodyPlace& p) {
    b->sweep.c = Vec2(p.cx, p.cy);
    b->sweep.a = p.a;
    b->xf.R = Mat22(Vec2(p.cos, p.sin), Vec2(-p.sin, p.cos));
    b->xf.position = Vec2(p.px, p.py);
    b->turnAngle = p.turnAngle;
    b->turnCos = p.turnCos;
    b->turnSin = p.turnSin;
}

// The origin of a place from its centre, rotation and local centre, as SynchronizeTransformNear
// works it out.
inline void PutOrigin(BodyPlace* p) {
    const Mat22 R(Vec2(p->cos, p->sin), Vec2(-p->sin, p->cos));
    const Vec2 position = Vec2(p->cx, p->cy) - Mul(R, Vec2(p->localX, p->localY));
    p->px = position.x;
    p->py = position.y;
}

// SynchronizeTransform on a place: the rotation worked out in full from the angle.
inline void TurnFully(BodyPlace* p) {
    const Mat22 R(p->a);
    p->cos = R.col1.x;
    p->sin = R.col1.y;
    p->turnAngle = p->a;
    p->turnCos = p->cos;
    p->turnSin = p->sin;
    const Vec2 position = Vec2(p->cx, p->cy) - Mul(R, Vec2(p->localX, p->localY));
    p->px = position.x;
    p->py = position.y;
}

} // namespace ph
