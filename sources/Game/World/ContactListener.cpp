// The game's contact listener and collision filter.
#include "Game/World/ContactListener.h"

#include "Batching/SegmentExt.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/CollisionMesh.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Weapon/Projectile.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Collision.h"
#include "physics/Contact.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

#include <cmath>

using quarra::vector3d;

namespace {

int32_t g_playerContacts = 0;

// Probe geometry of the ledge grab, climb and vault (world units).
constexpr float kProbeBack = 35.0f;
constexpr float kProbeHigh = 320.0f;
constexpr float kUnderWaterBase = 140.0f;
constexpr float kGrabReach = 150.0f;
constexpr float kFlatTop = 0.707f;
constexpr float kFacingWall = -0.707f;
constexpr int32_t kLedgeAnimation = 102;

constexpr float kPi = 3.14159265358979f;
// A vehicle must be faster than this (km/h) for a knocked prop to make its impact sound.
constexpr float kImpactSoundSpeed = 15.0f;
// |cos 45°|: a contact this square to a cover wall's face blocks the cover.
constexpr float kFaceOn = 0.707f;

LevelObject* ownerOf(const ph::phFixture* f) {
    return GetFixtureOwner(f);
}

bool isHelicopter(const LevelObject* o) {
    return o && o->GetKind() == 7;
}

bool isProjectile(const LevelObject* o) {
    return o && o->GetKind() == 20;
}

bool isPlayerClass(const LevelObject* o) {
    return o && o->metaType && o->metaType->kind == 13;
}

bool isRotor(const ph::phFixture* f) {
    return f->IsSensor() && f->GetType() == ph::Shape::kCircle && isHelicopter(ownerOf(f));
}

// The helicopter's rotor disc touches the other fixture at the point.
void rotorContact(LevelObject* helicopter, LevelObject* other, const ph::Vec2& point, const ph::phFixture* fixture) {
    if (Helicopter* heli = Helicopter::FromObject(helicopter))
        heli->OnRotorContact(other, point.x, point.y, fixture->GetShape());
}

LevelObject* driverOf(const LevelObject* vehicle) {
    return VehicleDriverOf(vehicle);
}

ActorState& stateOf(const LevelObject* o) {
    return ActorStateTable()[o];
}

// What the listener reads of a character: a Character's own fields, the stand-in's table entry
// for other objects of the character kind.
bool gettingInOrOut(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_inSeatTransition;
    const ActorState* state = FindActorState(character);
    return state && (state->vehicleState & 2);
}

bool onPlatform(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_onPlatform;
    const GroundOwnerState* ground = FindGroundState(character);
    return ground && ground->onPlatform;
}

void setPlatform(LevelObject* character, LevelObject* platform, bool on) {
    if (Character* c = AsCharacter(character)) {
        c->m_platform = platform;
        if (on) c->m_onPlatform = true;
        return;
    }
    GroundOwnerState& ground = GroundStateTable()[character];
    ground.platform = platform;
    if (on) ground.onPlatform = true;
}

// The climb state the contacts read and write: a Character's movement state, touching-world
// flag, under-water test, climb permission, animation playing and ledge grab are its own; the
// climb exclusions and the input angle stay the table's. The writable parts are null for an
// object of the character kind without an entry when none is to be made.
struct ClimbState {
    int32_t* movement = nullptr;
    bool* touchingWorld = nullptr;
    LedgeGrab* ledge = nullptr;
    int32_t movementState = 0;
    bool underWater = false;
    bool allowed = true;
    bool excluded = false;
    float inputAngle = 0.0f;
    int32_t animation = 0;
};

ClimbState climbStateOf(LevelObject* character, bool make) {
    ClimbState s;
    ActorState* rest = FindActorState(character);
    if (Character* c = AsCharacter(character)) {
        s.movement = &c->m_fallState;
        s.touchingWorld = &c->m_touchingWorld;
        s.ledge = &c->m_ledge;
        s.underWater = c->isUnderWater();
        s.allowed = c->m_climbAllowed;
        s.animation = c->m_animator.m_channel[0].logical;
    } else {
        if (!rest && make) rest = &stateOf(character);
        if (rest) {
            s.movement = &rest->movementState;
            s.touchingWorld = &rest->touchingWorld;
            s.ledge = &rest->ledge;
            s.underWater = rest->underWater;
            s.allowed = rest->climbAllowed;
            s.animation = rest->animation;
        }
    }
    if (s.movement) s.movementState = *s.movement;
    if (rest) {
        s.excluded = rest->climbExcluded;
        s.inputAngle = rest->inputAngle;
    }
    return s;
}

bool specialProp(const LevelObject* o) {
    if (!o) return false;
    for (int32_t index : ContactListener::kSpecialProps)
        if (o->metaTypeIndex == index) return true;
    return false;
}

// The world manifold's normal and first point; a sensor contact, which keeps no points, has its
// manifold evaluated here, and the other body's position stands in when even that has none.
void contactFrame(ph::Contact* contact, ph::Vec2& normal, ph::Vec2& point) {
    ph::phFixture* a = contact->GetFixtureA();
    ph::phFixture* b = contact->GetFixtureB();
    const ph::phBody* bodyA = a->GetBody();
    const ph::phBody* bodyB = b->GetBody();
    const ph::Manifold* manifold = contact->GetManifold();
    ph::Manifold evaluated;
    if (manifold->pointCount == 0) {
        evaluated.pointCount = 0;
        contact->Evaluate(&evaluated, bodyA->xf, bodyB->xf);
        manifold = &evaluated;
    }
    if (manifold->pointCount == 0) {
        normal = bodyB->GetPosition() - bodyA->GetPosition();
        normal.Normalize();
        point = bodyB->GetPosition();
        return;
    }
    ph::WorldManifold world;
    world.Initialize(manifold, bodyA->xf, a->GetShape()->radius, bodyB->xf, b->GetShape()->radius);
    normal = world.normal;
    point = world.points[0];
}

// The contact's frame, evaluated when first asked for: most contacts that go on touching need
// neither (a sensor's would even be evaluated from the shapes every step).
class LazyFrame {
public:
    explicit LazyFrame(ph::Contact* contact) : contact_(contact) {}
    const ph::Vec2& Normal() {
        Evaluate();
        return normal_;
    }
    const ph::Vec2& Point() {
        Evaluate();
        return point_;
    }

private:
    void Evaluate() {
        if (done_) return;
        contactFrame(contact_, normal_, point_);
        done_ = true;
    }
    ph::Contact* contact_;
    ph::Vec2 normal_, point_;
    bool done_ = false;
};

ph::Vec2 velocityAt(const ph::phBody* body, const ph::Vec2& p) {
    return body->linearVelocity + ph::Cross(body->angularVelocity, p - body->GetWorldCenter());
}

// A knock-over prop hit hard by a vehicle makes the vehicle's impact sound for its speed when it
// is the player's own and the player is not getting in or out.
void impactSound(LevelObject* hitter, LevelObject* prop) {
    const float speed = hitter ? hitter->GetSpeed() : 0.0f;
    if (!IsVehicleObject(hitter) || !(speed > kImpactSoundSpeed)) return;
    const Vehicle* v = AsVehicle(hitter);
    const char* sound = v ? v->GetImpactSound(speed, -1, prop).c_str() : nullptr;
    LevelObject* player = GetPlayerObject();
    if (!sound || !*sound || !player || hitter != CurrentVehicleOf(player)) return;
    if (gettingInOrOut(player)) return;
    kzf::ProfileScope scope("SOUND 3D");
    SoundManager* sounds = SoundManager::GetInstance();
    const vector3d at = hitter->GetPosition();
    const float position[3] = {at.X, at.Y, at.Z};
    // Once, at full gain (an emitter's starting gain), at the vehicle.
    sounds->play3D = true;
    sounds->playEx(nullptr, sound, position, false, 0.0f);
    sounds->play3D = false;
}

bool coverBlocking(ph::phFixture* self, LevelObject* character, const ph::Vec2& n) {
    Character* c = AsCharacter(character);
    if (!c || !IsCharacterObject(character) || self->GetType() != ph::Shape::kPolygon) return false;
    if (!c->m_inCover || c->m_coverFixture == self) return false;
    const auto* polygon = static_cast<const ph::phPolygonShape*>(self->GetShape());
    const ph::Vec2 face = ph::Mul(self->GetBody()->xf.R, polygon->normals[0]);
    if (!(std::fabs(ph::Dot(n, face)) > kFaceOn)) return false;
    c->m_coverBlocked = true;
    return true;
}

// The angle between two vectors, 0 when either has no length.
float angleBetween(const ph::Vec2& a, const ph::Vec2& b) {
    const float la = a.Length(), lb = b.Length();
    if (la == 0.0f || lb == 0.0f) return 0.0f;
    return std::acos(ph::Clamp(ph::Dot(a, b) / (la * lb), -1.0f, 1.0f));
}

// A probe of the climb decisions: true when the segment is free; the hit point and normal
// otherwise.
bool probeClear(LevelObject* character, const vector3d& start, const vector3d& direction, vector3d* hit = nullptr,
                vector3d* normal = nullptr, bool allTriangles = false) {
    vector3d delta = direction;
    vector3d point, n;
    const bool clear = LevelObject::TestRay(character, start, delta, false, allTriangles, false, true, &point, &n,
                                            nullptr, nullptr) == 1;
    if (hit) *hit = point;
    if (normal) *normal = n;
    return clear;
}

// Climbing onto a parked vehicle from its side (the vehicle's circle fixture touching the
// character, n pointing from the vehicle towards the character).
void vehicleClimb(LevelObject* character, LevelObject* vehicle, const ph::phFixture* vehicleFixture,
                  LazyFrame& frame, bool vehicleIsA) {
    if (vehicleFixture->GetType() != ph::Shape::kCircle) return;
    const CollisionMesh* mesh = VehicleCollisionMesh(vehicle);
    if (!mesh || driverOf(vehicle)) return;
    if (const Vehicle* v = AsVehicle(vehicle); v && v->isUnderWater()) return;
    const ClimbState cs = climbStateOf(character, false);
    if (cs.movementState != 0 || cs.excluded || !cs.allowed) return;
    // The normal from the vehicle towards the character.
    const ph::Vec2 n = vehicleIsA ? frame.Normal() : -frame.Normal();
    const vector3d f = character->GetNegYAxis();
    if (!(f.X * n.x + f.Y * n.y <= -0.866f)) return;
    const vector3d p = character->GetPosition();
    const vector3d flat(f.X, f.Y, 0.0f);
    const vector3d start = p + flat * -30.0f + vector3d(0, 0, gVehicleClimbHeight);
    const vector3d end = start + flat * gVehicleClimbReach;
    float t;
    vector3d point;
    if (mesh->IntersectSegment(start, end, t, point, nullptr)) return;
    Character* climber = AsCharacter(character);
    if (!climber || !climber->canClimb(100000000.0f)) return;
    if (!mesh->IntersectSegment(end, end - vector3d(0, 0, gVehicleClimbHeight), t, point, nullptr)) return;
    climber->startClimb(gVehicleClimbHeight, vector3d(n.x, n.y, 0.0f));
    setPlatform(character, vehicle, true);
}

// Two vehicles' solid fixtures touching: a crusher may be over a crushable vehicle.
void crushTest(ph::phFixture* a, ph::phFixture* b, bool begin) {
    if (a->IsSensor() || b->IsSensor()) return;
    Vehicle* va = AsVehicle(ownerOf(a));
    Vehicle* vb = AsVehicle(ownerOf(b));
    if (va && vb && va != vb) Vehicle::CrushTest(va, vb, begin);
}

} // namespace


float gVehicleClimbHeight = 125.0f;
float gVehicleClimbReach = 75.0f;

ContactListener* ContactListener::GetInstance() {
    // Never destroyed: level objects still unloaded as the process ends destroy their bodies
    // through the world, which calls it.
    static ContactListener* instance = new ContactListener();
    return instance;
}

int32_t ContactListener::GetPlayerContactCount() {
    return g_playerContacts;
}

void ContactListener::ClearPlayerContactCount() {
    g_playerContacts = 0;
}

void ContactListener::Add(ph::Contact* contact) {
    kzf::ProfileScope scope("ContactListener::Add");
    ph::phFixture* a = contact->GetFixtureA();
    ph::phFixture* b = contact->GetFixtureB();
    ph::Vec2 n, p;
    contactFrame(contact, n, p);
    const ph::Vec2 rv = velocityAt(b->GetBody(), p) - velocityAt(a->GetBody(), p);
    crushTest(a, b, true);
    if (!HandlePair(contact, a, b, n, rv, p)) HandlePair(contact, b, a, -n, rv, p);
}

bool ContactListener::HandlePair(ph::Contact* contact, ph::phFixture* self, ph::phFixture* other, const ph::Vec2& n,
                                 const ph::Vec2& rv, const ph::Vec2& point) {
    BodyUserRecord* record = GetBodyRecord(self->GetBody());
    LevelObject* me = record ? record->owner : nullptr;
    LevelObject* them = ownerOf(other);
    LevelObject* player = GetPlayerObject();

    // 1. A helicopter's rotor.
    if (isRotor(self)) {
        if (!other->IsSensor()) rotorContact(me, them, point, other);
        return true;
    }
    bool segmentRules = false;
    if (!me) {
        // 2. World geometry: only street-prop segments have rules.
        if (!record) return false;
        segmentRules = true;
    }
    if (!segmentRules) {
        // 3. Projectiles.
        // An object of the projectile kind that is not of the projectile class has no flight
        // of its own to end: the general rules take it.
        if (Projectile* shot = isProjectile(me) ? AsProjectile(me) : nullptr) {
            LevelObject* shooter = shot->owner;
            if (them && shooter && (them == shooter || them == CurrentVehicleOf(shooter))) return true;
            if (them && other->IsSensor()) return true;
            if (me->metaTypeIndex == kBouncingProjectile) {
                ph::phBody* body = self->GetBody();
                if (body->GetType() == ph::kDynamicBody) {
                    const ph::Vec2 v = body->linearVelocity;
                    const float e = body->GetFixtureList()->restitution;
                    const ph::Vec2 bounced = e * (v - v.Length() * n);
                    body->linearVelocity = bounced;
                    if ((bounced.x != 0.0f || bounced.y != 0.0f) && !body->IsAwake()) body->SetAwake(true);
                }
                return true;
            }
            if (shot->IsExplosive())
                shot->Explode(true, true);
            else
                shot->HitObject(them);
            if (Vehicle* wreck = AsVehicle(them); wreck && IsVehicleObject(them) && them->IsDestroyed())
                if (!wreck->m_fireSoundSuppressed) wreck->m_wreckTimer = kWreckTimerHit;
            return true;
        }
        // 4. A vehicle's sensor.
        if (self->IsSensor() && IsVehicleObject(me)) {
            Vehicle* mine = AsVehicle(me);
            if (!mine || !them || other->IsSensor()) return true;
            if (IsVehicleObject(them)) {
                ++mine->m_sensorContacts;
                const Vehicle* theirs = AsVehicle(them);
                LevelObject* seen = theirs ? theirs->m_sensorOther : nullptr;
                mine->m_sensorOther = seen == me ? nullptr : them;
                if (IsVehicleObject(seen)) {
                    const LevelObject* driver = driverOf(seen);
                    const ActorState* driverState = FindActorState(driver);
                    if (driver && driverState && driverState->behaviourFlag) mine->m_sensorOther = nullptr;
                }
            } else if (IsCharacterObject(them)) {
                ++mine->m_sensorContacts;
                mine->m_sensorOther = them;
            } else {
                return true;
            }
            if (!mine->m_playerContactHandled && driverOf(me) && !me->IsDestroyed() && player &&
                (them == player || them == CurrentVehicleOf(player)))
                mine->OnPlayerTouch();
            return true;
        }
        // 5. Run over.
        if (IsVehicleObject(me) && IsCharacterObject(them)) {
            CharacterHitByVehicle(them, me, vector3d(rv.x, rv.y, 0.0f));
            return true;
        }
        // 6. Props that make a touching character react.
        if (specialProp(me) && IsCharacterObject(them)) {
            CharacterTouchedBySpecialProp(them, me, vector3d(rv.x, rv.y, 0.0f));
            return true;
        }
        // 7. A vehicle's collision, told to both vehicles.
        if (IsVehicleObject(me) && !other->IsSensor() && !isProjectile(them)) {
            const float d = ph::Dot(rv, n);
            const vector3d impulse(d * n.x, d * n.y, 0.0f), normal(n.x, n.y, 0.0f);
            VehicleRegisterCollision(me, impulse, normal, them ? them->GetKind() : -1,
                                     IsVehicleObject(them) ? them : nullptr);
            if (IsVehicleObject(them) && !self->IsSensor())
                VehicleRegisterCollision(them, impulse * -1.0f, normal * -1.0f, me->GetKind(), me);
            return true;
        }
        // 8. The player pushing characters out of the way.
        if (IsCharacterObject(me) && IsCharacterObject(them) && !(isPlayerClass(me) && isPlayerClass(them))) {
            const float mine = self->GetBody()->linearVelocity.LengthSquared();
            const float theirs = other->GetBody()->linearVelocity.LengthSquared();
            // The side of the bump is the side the pusher stands on.
            Character* mover = AsCharacter(me);
            Character* peer = AsCharacter(them);
            if (mover && peer) {
                if (me == player && theirs <= mine) peer->onBumpedBy(mover, mover->GetPosition());
                if (them == player && mine <= theirs) mover->onBumpedBy(peer, peer->GetPosition());
            }
            return true;
        }
        if (!record) return false;
        // 9.1 Cover objects.
        if (!IsVehicleObject(me) && (me->flags & LevelObject::kFlagCover) && coverBlocking(self, them, n)) return true;
    }
    // 9.2 Street-prop segments.
    if (!record->segment || other->IsSensor()) return false;
    switch (record->segment->kind) {
    case SegmentExt::kKindCoverWall:
        coverBlocking(self, them, n);
        return true;
    case SegmentExt::kKindKnockOver:
        if (KnockOverProp(self, other, record->segment) && contact) contact->SetEnabled(false);
        impactSound(them, me);
        return true;
    default:
        return false;
    }
}

void ContactListener::Persist(ph::Contact* contact) {
    // Each side's owner and class, found once: this runs for every touching contact every step.
    struct Side {
        explicit Side(ph::phFixture* f)
            : fixture(f), owner(ownerOf(f)), sensor(f->IsSensor()), character(IsCharacterObject(owner)),
              vehicle(IsVehicleObject(owner)) {}
        ph::phFixture* fixture;
        LevelObject* owner;
        bool sensor, character, vehicle;
    };
    const Side a(contact->GetFixtureA()), b(contact->GetFixtureB());
    LazyFrame frame(contact);
    const bool rotorA = !b.sensor && isRotor(a.fixture), rotorB = !a.sensor && isRotor(b.fixture);
    if (rotorA || rotorB) {
        const ph::Vec2& p = frame.Point();
        if (rotorA) rotorContact(a.owner, b.owner, p, b.fixture);
        if (rotorB) rotorContact(b.owner, a.owner, p, a.fixture);
        return;
    }
    // A character against world geometry: ledges, climbs and vaults.
    if (a.character && !b.sensor && !b.owner) CharacterTouchesWorld(a.owner, b.fixture, frame.Normal());
    if (b.character && !a.sensor && !a.owner) CharacterTouchesWorld(b.owner, a.fixture, frame.Normal());
    const bool climbA = a.character && b.vehicle, climbB = a.vehicle && b.character;
    if ((climbA || climbB) && !ScriptManager::GetInstance()->IsCinematicPlaying()) {
        if (climbA)
            vehicleClimb(a.owner, b.owner, b.fixture, frame, false);
        else
            vehicleClimb(b.owner, a.owner, a.fixture, frame, true);
    }
    if (a.vehicle && b.vehicle) crushTest(a.fixture, b.fixture, false);
    if (a.owner && a.owner == GetPlayerObject()) ++g_playerContacts;
    auto touch = [](const Side& mine, const Side& theirs) {
        if (!mine.vehicle || mine.sensor || !theirs.owner || theirs.sensor) return;
        Vehicle* v = AsVehicle(mine.owner);
        if (!v) return;
        if (theirs.vehicle)
            v->OnTouch(1, theirs.owner);
        else if (theirs.character)
            v->OnTouch(2, nullptr);
    };
    touch(a, b);
    touch(b, a);
}

void ContactListener::Remove(ph::Contact* contact) {
    ph::phFixture* a = contact->GetFixtureA();
    ph::phFixture* b = contact->GetFixtureB();
    // The rotor's contacts are handled while they touch; their end asks nothing.
    if ((isRotor(a) && !b->IsSensor()) || (isRotor(b) && !a->IsSensor())) return;
    auto sensorLeft = [](ph::phFixture* sensor, ph::phFixture* other) {
        LevelObject* vehicle = ownerOf(sensor);
        LevelObject* them = ownerOf(other);
        if (!sensor->IsSensor() || !IsVehicleObject(vehicle) || other->IsSensor()) return false;
        if (!IsVehicleObject(them) && !IsCharacterObject(them)) return false;
        if (Vehicle* v = AsVehicle(vehicle)) --v->m_sensorContacts;
        return true;
    };
    if (sensorLeft(a, b) || sensorLeft(b, a)) return;
    LevelObject* ownerA = ownerOf(a);
    LevelObject* ownerB = ownerOf(b);
    if (!IsVehicleObject(ownerA) || !IsVehicleObject(ownerB)) return;
    Vehicle* pusher = nullptr;
    Vehicle* pushed = nullptr;
    for (LevelObject* o : {ownerA, ownerB}) {
        Vehicle* v = AsVehicle(o);
        if (!v) continue;
        if (v->m_driven)
            pusher = v;
        else if (v->m_pushable)
            pushed = v;
    }
    if (pusher && pushed) pusher->OnPushEnd(pushed);
}

void ContactListener::PreSolve(ph::Contact* contact, const ph::Manifold*) {
    ph::phFixture* a = contact->GetFixtureA();
    ph::phFixture* b = contact->GetFixtureB();
    LevelObject* ownerA = ownerOf(a);
    LevelObject* ownerB = ownerOf(b);
    const bool vehicleA = IsVehicleObject(ownerA), vehicleB = IsVehicleObject(ownerB);
    if (!vehicleA && !vehicleB) return;
    if (vehicleA != vehicleB) {
        // Driving through a knock-over prop.
        LevelObject* vehicle = vehicleA ? ownerA : ownerB;
        ph::phFixture* prop = vehicleA ? b : a;
        if (ownerOf(prop)) return;
        const BodyUserRecord* record = GetBodyRecord(prop->GetBody());
        if (!record || !record->segment || record->segment->kind != SegmentExt::kKindKnockOver) return;
        LevelObject* driver = driverOf(vehicle);
        const Vehicle* v = AsVehicle(vehicle);
        if (driver && driver == GetPlayerObject() && v && vehicle->GetSpeed() > v->m_driveThroughSpeed)
            contact->SetEnabled(false);
        return;
    }
    // Two vehicles: a driven one pushing a parked one aside.
    Vehicle* pusher = nullptr;
    Vehicle* pushed = nullptr;
    for (LevelObject* o : {ownerA, ownerB}) {
        Vehicle* v = AsVehicle(o);
        if (!v) continue;
        if (v->m_driven && driverOf(v))
            pusher = v;
        else if (v->m_pushable)
            pushed = v;
    }
    if (!pusher || !pushed) return;
    if (pushed->m_pushed || pushed->m_pushImmunity != 0) {
        contact->SetEnabled(false);
        return;
    }
    const ph::phBody* body = pusher->GetBody();
    if (!body) return;
    const vector3d f = pusher->GetNegYAxis();
    const ph::Vec2 facing(f.X, f.Y);
    const ph::Vec2 velocity = velocityAt(body, body->GetPosition());
    ph::WorldManifold world;
    world.Initialize(contact->GetManifold(), a->GetBody()->xf, a->GetShape()->radius, b->GetBody()->xf,
                     b->GetShape()->radius);
    const float a1 = angleBetween(velocity, facing);
    const float a2 = contact->GetManifold()->pointCount > 0 ? angleBetween(world.points[0] - body->GetPosition(), facing)
                                                            : 0.0f;
    const float limit = pusher->m_pushAngleLimit;
    if ((a1 < limit && a2 < limit) || (a1 > kPi - limit && a2 > kPi - limit)) {
        pushed->m_pushed = true;
        contact->SetEnabled(false);
    }
}

void ContactListener::PostSolve(ph::Contact* contact, const ph::ContactImpulse* impulse) {
    ph::phFixture* fixtures[2] = {contact->GetFixtureA(), contact->GetFixtureB()};
    for (int side = 0; side < 2; ++side) {
        LevelObject* vehicle = ownerOf(fixtures[side]);
        if (!IsVehicleObject(vehicle)) continue;
        const ph::phFixture* other = fixtures[1 - side];
        Vehicle* v = AsVehicle(vehicle);
        if (v && v->m_wantsImpulses) v->OnHandImpulse(impulse->normalImpulses[0]);
        if (other->GetBody()->GetType() == ph::kStaticBody) {
            if (v) v->OnHitStatic();
        } else if (LevelObject* them = ownerOf(other); IsVehicleObject(them)) {
            if (LevelObject* driver = driverOf(vehicle)) setPlatform(driver, them, false);
        }
    }
}

// --- ledges, climbs and vaults -----------------------------------------------------------------------

void ContactListener::CharacterTouchesWorld(LevelObject* character, ph::phFixture* other, const ph::Vec2& n) {
    if (!IsCharacterObject(character) || other->IsSensor() || ownerOf(other)) return;
    const ClimbState state = climbStateOf(character, true);
    *state.touchingWorld = true;
    const vector3d p = character->GetPosition();
    const vector3d f = character->GetNegYAxis();
    const bool facingWall = f.X * n.x + f.Y * n.y <= kFacingWall;
    const vector3d back(-kProbeBack * n.x, -kProbeBack * n.y, 0.0f);
    LevelObject* player = GetPlayerObject();
    vector3d hit, normal;

    if (state.movementState == 1 || state.movementState == 6) {
        if (!facingWall) return;
        if (probeClear(character, p + back + vector3d(0, 0, kProbeHigh), vector3d(0, 0, -kProbeHigh), &hit, &normal))
            return;
        if (!(normal.Z > kFlatTop)) return;
        const float d = hit.Z - p.Z;
        if (!(d < kGrabReach)) return;
        *state.movement = 3;
        CharacterSetAnimation(character, kLedgeAnimation, 1.0f);
        LedgeGrab& ledge = *state.ledge;
        ledge.started = true;
        ledge.animation = state.animation;
        ledge.height = d;
        ledge.timer = 5000.0f;
        ledge.active = true;
        if (character == player) CameraManager::GetInstance()->SetFollowCameraOnBone(1);
        return;
    }
    if (state.movementState != 0) return;

    if (character == player) {
        // The player must also be steering into the wall.
        const CameraManager* camera = CameraManager::GetInstance();
        vector3d view = camera->GetTarget() - camera->GetPosition();
        view.Z = 0.0f;
        if (view.getLengthSQ() > 0.0f) view.normalize();
        const float c = std::cos(state.inputAngle), s = std::sin(state.inputAngle);
        const float vx = view.X * c - view.Y * s, vy = view.X * s + view.Y * c;
        if (!(-(vx * n.x + vy * n.y) > 0.707f)) return;
    }
    if (!facingWall) return;
    const float base = state.underWater ? kUnderWaterBase : 0.0f;
    const quarra::box3d box = character->GetBoundingBox();
    const float height = box.MaxEdge.Z - box.MinEdge.Z;
    // A: the top of the obstacle.
    if (probeClear(character, p + back + vector3d(0, 0, base + kProbeHigh), vector3d(0, 0, -(kProbeHigh + base)), &hit,
                   &normal))
        return;
    if (!(normal.Z > kFlatTop)) return;
    const float h = hit.Z - p.Z;
    Character* climber = AsCharacter(character);
    if (!climber || !climber->canClimb(h) || !(h <= base + 310.0f) || !(h >= base + 30.0f || state.underWater) ||
        other->GetType() != ph::Shape::kPolygon)
        return;
    // B: headroom above the character.
    if (!probeClear(character, p, vector3d(0, 0, base + h + height + 10.0f))) return;
    const vector3d wall(n.x, n.y, 0.0f);
    const vector3d wallNormal(n.x, n.y, 0.0f);
    // E: room on top of the obstacle, 80 units in.
    auto roomOnTop = [&]() {
        return probeClear(character, p + wall * -80.0f + vector3d(0, 0, base + h + 10.0f), vector3d(0, 0, height));
    };
    if (h > 110.0f || h < 50.0f) {
        // C: the way onto the obstacle, then E.
        if (!probeClear(character, p + vector3d(0, 0, base + h + 10.0f), wall * -80.0f)) return;
        if (!roomOnTop()) return;
        climber->startClimb(h, wallNormal);
        return;
    }
    // D: the obstacle's depth, measured from beyond it.
    vector3d q;
    if (probeClear(character, p + wall * -200.0f + vector3d(0, 0, base + 30.0f), wall * 149.0f, &q)) {
        if (roomOnTop()) climber->startClimb(h, wallNormal);
        return;
    }
    const float depth2 = (q - (p + wall * -30.0f + vector3d(0, 0, base + 30.0f))).getLengthSQ();
    if (depth2 <= 25.0f) return;
    // F: over the obstacle; G: ground to land on behind it.
    if (probeClear(character, p + vector3d(0, 0, base + h + 10.0f), wall * -200.0f) && depth2 <= 12100.0f) {
        const vector3d landing(p.X - 200.0f * n.x, p.Y - 200.0f * n.y, p.Z + 120.0f);
        if (!probeClear(character, landing, vector3d(0, 0, -180.0f), &hit, nullptr, true) && hit.Z < p.Z + 20.0f) {
            climber->startHurdle(wallNormal);
            return;
        }
    }
    // H: room on top of a deep obstacle.
    if (probeClear(character, p + wall * -80.0f + vector3d(0, 0, base + 120.0f), vector3d(0, 0, height)))
        climber->startClimb(h, wallNormal);
}

// --- the filter ------------------------------------------------------------------------------------

PhysicContactFilter* PhysicContactFilter::GetInstance() {
    // Never destroyed: level objects still unloaded as the process ends destroy their bodies
    // through the world, which calls it.
    static PhysicContactFilter* instance = new PhysicContactFilter();
    return instance;
}

bool PhysicContactFilter::ShouldCollide(ph::phFixture* fixtureA, ph::phFixture* fixtureB) {
    const ph::Filter& fa = fixtureA->filter;
    const ph::Filter& fb = fixtureB->filter;
    if ((fa.categoryBits == 0 && fa.maskBits == 0 && fa.groupIndex == 0) ||
        (fb.categoryBits == 0 && fb.maskBits == 0 && fb.groupIndex == 0))
        return false;
    if (fa.categoryBits != 0 && fb.categoryBits != 0) {
        if (!(fb.categoryBits & fa.maskBits) || !(fb.maskBits & fa.categoryBits)) return false;
    } else if (fa.groupIndex != fb.groupIndex) {
        return false;
    }
    LevelObject* a = ownerOf(fixtureA);
    LevelObject* b = ownerOf(fixtureB);
    if (!a || !b) return true;
    for (int order = 0; order < 2; ++order) {
        LevelObject* self = order == 0 ? a : b;
        LevelObject* other = order == 0 ? b : a;
        if (IsCharacterObject(self)) {
            if (other == CurrentVehicleOf(self) && gettingInOrOut(self)) return false;
            if (onPlatform(self) && IsVehicleObject(other) && VehicleCollisionMesh(other) && !driverOf(other))
                return false;
        }
        if (const Projectile* shot = isProjectile(self) ? AsProjectile(self) : nullptr; shot && shot->owner == other)
            return false;
    }
    return true;
}
