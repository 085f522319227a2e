/*
 * Turns the model box of a placed object into four thin physics walls for characters to take cover
 * behind. Loading reads the common record and then builds the body, at most one per object;
 * unloading destroys that body before the base class lets go of the object. The height range is
 * stored twice: in world units in the body's user record, and divided by 100 in the walls.
 */
#include "Game/Varkon/CoverObject.h"

#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "kzf/memory/Memory.h"
#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"

#include <cstring>

constinit const RttiRecord CoverObject::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "CoverObject"};

namespace {

const ObjectTypeAutoReg g_register(CoverObject::kTypeId, "CoverObject", CreateObjectOf<CoverObject>,
                                   CreateObjectFromStream<CoverObject>);

constexpr float kPi = 3.14159265358979f;

} // namespace

void CoverObject::Load(const LevelObjectData& record) {
    LevelObject::Load(record);
    CreateBody();
}

void CoverObject::CreateBody() {
    if (body) return;
    if (!sceneNode) {
        quarra::printLogf(quarra::ELL_WARNING, "CoverObject %s: no model of its own, so no cover walls", name.c_str());
        return;
    }
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return;
    const quarra::box3d& box = sceneNode->getBoundingBox();
    const quarra::vector3d p = GetPosition();
    const float bottom = p.Z + box.MinEdge.Z;
    const float top = p.Z + box.MaxEdge.Z;
    auto* user = new ("Game/Varkon/CoverObject", __LINE__) BodyUserRecord();
    if (!user) return;
    user->owner = this;
    // The floats are copied bit for bit, so a reader must copy them back the same way instead of
    // converting the value.
    std::memcpy(&user->words[0], &bottom, 4);
    std::memcpy(&user->words[1], &top, 4);
    ph::BodyDef def;
    def.userData = user;
    body = world->CreateBody(&def);
    if (!body) {
        // No body took the record over, so it is freed here.
        delete user;
        return;
    }
    body->SetHeight(0.0f, ph::Vec3(0.0f, 0.0f, 1.0f));

    // 100 world units make one physics unit: an edge at 250 becomes 2.5. The corners stay relative
    // to the object; SetTransform below places them.
    const float x0 = box.MinEdge.X / 100.0f, x1 = box.MaxEdge.X / 100.0f;
    const float y0 = box.MinEdge.Y / 100.0f, y1 = box.MaxEdge.Y / 100.0f;
    const ph::Vec2 sides[4][2] = {{ph::Vec2(x1, y1), ph::Vec2(x0, y1)},
                                  {ph::Vec2(x0, y1), ph::Vec2(x0, y0)},
                                  {ph::Vec2(x0, y0), ph::Vec2(x1, y0)},
                                  {ph::Vec2(x1, y0), ph::Vec2(x1, y1)}};
    const float heights[4] = {top / 100.0f, top / 100.0f, bottom / 100.0f, bottom / 100.0f};
    for (const auto& side : sides) {
        ph::phPolygonShape shape;
        shape.Set(side, 2, heights);
        ph::FixtureDef fixture;
        fixture.shape = &shape;
        fixture.friction = 0.2f;
        fixture.restitution = 0.0f;
        fixture.density = 1.0f;
        body->CreateFixture(&fixture);
    }

    quarra::matrix4 rotation;
    GetRotation().getMatrix(rotation);
    // Only the turn about z reaches the walls; a tilted object still gets upright ones.
    body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), rotation.getRotationDegrees().Z * kPi / 180.0f);
}

void CoverObject::Unload() {
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
    LevelObject::Unload();
}
