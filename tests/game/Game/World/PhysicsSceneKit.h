#pragma once
// Scenes of the game's physics world for the query, prop and listener tests: the world made as
// the game makes it (its listeners installed), level objects of the character, vehicle or plain
// class with a body whose user record names them (vehicles are vehicles of the tests' kind),
// world bodies without owner, street-prop segments, and the stand-in tables emptied before and
// after each test.
#include "Batching/BatchParts.h"
#include "Batching/SegmentExt.h"
#include "Core/StandInCalls.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../Vehicles/HelicopterKit.h"
#include "../Vehicles/VehicleKit.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace physkit {

using quarra::vector3d;

enum class Class { Plain, Character, Vehicle };

struct Damage {
    float amount;
    int32_t kind;
    LevelObject* source;
    int32_t value;
};

// Bodies made here get their height with the up axis (0, 0, 1).
inline void PlaceBody(ph::phBody* body, float zWorld) {
    body->SetHeight(zWorld / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
}

// A circle fixture: radius and heights in world units (heights above the body).
inline ph::phFixture* AddCircle(ph::phBody* body, float radius, float bottom, float top, bool sensor = false,
                                ph::Filter filter = ph::Filter()) {
    ph::phCircleShape shape;
    shape.radius = radius / 100.0f;
    shape.bottom = bottom / 100.0f;
    shape.top = top / 100.0f;
    ph::FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    def.isSensor = sensor;
    def.filter = filter;
    return body->CreateFixture(&def);
}

// A box fixture of half extents hx, hy around the body's origin, heights above the body (world
// units).
inline ph::phFixture* AddBox(ph::phBody* body, float hx, float hy, float bottom, float top, bool sensor = false,
                             ph::Filter filter = ph::Filter()) {
    ph::phPolygonShape shape;
    const ph::Vec2 v[4] = {ph::Vec2(-hx / 100.0f, -hy / 100.0f), ph::Vec2(hx / 100.0f, -hy / 100.0f),
                           ph::Vec2(hx / 100.0f, hy / 100.0f), ph::Vec2(-hx / 100.0f, hy / 100.0f)};
    const float heights[8] = {top / 100.0f, top / 100.0f, top / 100.0f, top / 100.0f,
                              bottom / 100.0f, bottom / 100.0f, bottom / 100.0f, bottom / 100.0f};
    shape.Set(v, 4, heights);
    ph::FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    def.isSensor = sensor;
    def.filter = filter;
    return body->CreateFixture(&def);
}

// A two-vertex wall from a to b (world units, relative to the body) facing its first normal.
inline ph::phFixture* AddWall(ph::phBody* body, float ax, float ay, float bx, float by, float bottom, float top) {
    ph::phPolygonShape shape;
    const ph::Vec2 v[2] = {ph::Vec2(ax / 100.0f, ay / 100.0f), ph::Vec2(bx / 100.0f, by / 100.0f)};
    const float heights[4] = {top / 100.0f, top / 100.0f, bottom / 100.0f, bottom / 100.0f};
    shape.Set(v, 2, heights);
    ph::FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    return body->CreateFixture(&def);
}

// A level object of class Base with a body at its position (its own, whatever Base would make);
// damage taken is noted.
template <class Base>
class ActorOf : public Base {
public:
    ActorOf(const std::string& label, Class c, const vector3d& at, int32_t kind = 0, bool dynamic = false)
        : Base(false), position(at) {
        this->name = label;
        type.kind = kind;
        if (c == Class::Character) type.kindMask |= GameObjectManager::kCharacterBit;
        type.isVehicle = c == Class::Vehicle;
        this->metaType = &type;
        this->flags |= LevelObject::kFlagActive;
        record.owner = this;
        ph::BodyDef def;
        def.type = dynamic ? ph::kDynamicBody : ph::kStaticBody;
        def.position = ph::Vec2(at.X / 100.0f, at.Y / 100.0f);
        def.userData = &record;
        def.lower = 0.0f;
        def.upper = 2.0f;
        body = PhysicMgr::GetWorld()->CreateBody(&def);
        PlaceBody(body, at.Z);
    }
    ~ActorOf() override {
        if (this->list) this->manager->RemoveFromList(this);
        if (body && PhysicMgr::GetWorld()) PhysicMgr::GetWorld()->DestroyBody(body);
        this->metaType = nullptr;
        ActorStateTable().erase(this);
        GroundStateTable().erase(this);
    }

    vector3d GetPosition() const override { return position; }
    ph::phBody* GetBody() const override { return body; }
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override {
        damage.push_back({amount, kind, source, value});
        return 0;
    }
    bool IsDestroyed() const override { return destroyed; }
    float GetSpeed() const override { return speed; }
    ActorState& state() { return ActorStateTable()[this]; }
    // Into the manager's list 0 (the active objects the ray test looks at).
    void Enlist() { this->manager->AddToList(this, 0); }
    // The prop bit of the kind mask.
    void MarkProp() { type.kindMask |= 1ull << 3; }

    MetaType type;
    BodyUserRecord record;
    ph::phBody* body = nullptr;
    vector3d position;
    float speed = 0.0f;
    bool destroyed = false;
    std::vector<Damage> damage;
};

using Actor = ActorOf<LevelObject>;
// A character with the actor's body.
using CharacterActor = ActorOf<Character>;

// A vehicle of the tests' kind (kind 4 unless told) with the actor's body.
class VehicleActor : public ActorOf<TestVehicle> {
public:
    VehicleActor(const std::string& label, const vector3d& at, int32_t kind = 4, bool dynamic = false)
        : ActorOf(label, Class::Vehicle, at, kind, dynamic) {}
    // A driver made before the vehicle may be gone first: the vehicle lets go of it unread.
    ~VehicleActor() override {
        for (int32_t i = 0; i < GetSeatCount(); ++i) m_seats[i].occupant = nullptr;
    }
    // One seat, its occupant the driver (null: the seat stays empty); the driver's own vehicle
    // link is left as it is.
    void SeatDriver(Character* driver) {
        if (GetSeatCount() == 0) SetSeatCount(1);
        m_seats[0].occupant = driver;
    }
};

// A helicopter (kind 7) with the actor's body, its rotor running: the test model's rotor node
// over the body's place (the test adds the rotor fixture it wants).
class HeliActor : public ActorOf<Helicopter> {
public:
    HeliActor(const std::string& label, const vector3d& at, float rotorHeight = helikit::kRotorHeight,
              bool dynamic = false)
        : ActorOf(label, Class::Vehicle, at, 7, dynamic) {
        sceneNode = helikit::Model();
        sceneNode->setPosition(at);
        sceneNode->updateAbsoluteTransformation(1);
        // Inactive while the parts are taken: the actor's body is its body.
        flags &= ~LevelObject::kFlagActive;
        TakeParts();
        flags |= LevelObject::kFlagActive;
        m_rotorNode->setPosition(vector3d(0, 0, rotorHeight));
        sceneNode->updateAbsoluteTransformation(1);
        m_rotorState = kRotorRunning;
    }
    // The helicopter's own rotor disc on the actor's body.
    ph::phFixture* AddDisc() {
        m_body = body;
        AddRotorDisc();
        m_body = nullptr;
        return body->GetFixtureList();
    }
    ~HeliActor() override {
        for (int32_t i = 0; i < GetSeatCount(); ++i) m_seats[i].occupant = nullptr;
    }
    void SeatPilot(Character* pilot) {
        if (GetSeatCount() == 0) SetSeatCount(1);
        m_seats[0].occupant = pilot;
    }
};

// A static body without owner (world geometry), optionally a street-prop segment's.
struct WorldBody {
    explicit WorldBody(const vector3d& at, SegmentExt* segment = nullptr, bool withRecord = true) {
        record.segment = segment;
        ph::BodyDef def;
        def.position = ph::Vec2(at.X / 100.0f, at.Y / 100.0f);
        def.userData = withRecord ? &record : nullptr;
        body = PhysicMgr::GetWorld()->CreateBody(&def);
        PlaceBody(body, at.Z);
    }
    ~WorldBody() {
        if (body && PhysicMgr::GetWorld()) PhysicMgr::GetWorld()->DestroyBody(body);
    }
    BodyUserRecord record;
    ph::phBody* body = nullptr;
};

// A street-prop segment record of a kind.
inline std::unique_ptr<SegmentExt> Segment(int16_t kind, int32_t id, uint16_t flags = 0,
                                          quarra::IStreamedBatchMesh* owner = nullptr) {
    auto segment = std::make_unique<SegmentExt>(owner, id, -1);
    segment->kind = kind;
    segment->flags = flags;
    return segment;
}

// The game's world for each test; stand-in tables and the prop pool emptied around it.
class PhysicsScene : public testing::Test {
protected:
    PhysicsScene() {
        Clean();
        CreatePhysicsWorld();
    }
    ~PhysicsScene() override {
        DestroyPhysicsWorld();
        Clean();
    }
    static void Clean() {
        KnockedPropPool::Reset();
        BatchParts::Clear();
        ActorStateTable().clear();
        GroundStateTable().clear();
        FactionsManager::GetInstance()->SetDefaults();
        SetPlayerObject(nullptr);
        gCoverFromThreat = false;
        TakeStandInCalls();
    }
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    ph::phWorld* world() { return PhysicMgr::GetWorld(); }
};

} // namespace physkit
