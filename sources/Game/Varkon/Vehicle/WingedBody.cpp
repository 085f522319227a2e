/*
 * Builds a flat physics body with heights from a vehicle's scene model. The model is moved to the
 * origin for measuring, its box and wing points become polygons in metres, and then model and body
 * are placed where the model stood. The fixtures are made before the mass is set, because the mass
 * computed from them is replaced by the vehicle's own. Scene values are in units of 100 to the
 * metre, so lengths are divided on their way into the physics.
 */
#include "Game/Varkon/Vehicle/WingedBody.h"

#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using quarra::vector3d;

namespace {

constexpr float kDegToRad = 0.01745329f;
// The wing polygons are 30 cm thick about their points' height.
constexpr float kWingHalfThickness = 0.15f;
// The fuselage meets everything the way the capsule's sensor does; the wings are body parts.
constexpr uint16_t kFuselageCategory = 1;

// The pointer is borrowed: the scene graph keeps the node. A null root or an unknown name gives
// null.
quarra::ISceneNode* find(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// Four points (metres) in counter-clockwise order about their mean, as the polygon wants them
// whatever order the model lists them in.
void counterClockwise(vector3d p[4]) {
    vector3d c;
    for (int i = 0; i < 4; ++i) c += p[i];
    c = c * 0.25f;
    std::sort(p, p + 4, [&](const vector3d& a, const vector3d& b) {
        return std::atan2(a.Y - c.Y, a.X - c.X) < std::atan2(b.Y - c.Y, b.X - c.X);
    });
}

} // namespace

bool CreateWingedBody(Vehicle& v) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    quarra::ISceneNode* node = v.sceneNode.get();
    // Nothing has been changed yet at this point, so a refusal leaves the vehicle as it was.
    if (!world || v.m_body || !node) return false;

    // 1. The model at rest at the origin, so that its nodes' absolute positions are the body's
    //    local ones.
    const vector3d placed = node->getPosition();
    const quarra::quaternion turned = node->getRotation();
    node->setPosition(vector3d());
    node->setScale(vector3d(1.0f, 1.0f, 1.0f));
    node->setRotation(quarra::quaternion());
    node->updateAbsoluteTransformation(1);

    // 2. The box of the collision mesh node (relative to the model), else of the LOD node.
    quarra::box3d box;
    if (v.m_collisionNode) {
        box = v.m_collisionNode->getBoundingBox();
        // With the model at the origin, the node's absolute position is its offset within the
        // model.
        const vector3d at = v.m_collisionNode->getAbsolutePosition();
        box.MinEdge += at;
        box.MaxEdge += at;
    } else {
        quarra::ISceneNode* lod = v.m_rootNode ? v.m_rootNode : node;
        box = lod->getBoundingBox();
    }
    const float lower = box.MinEdge.Z / 100.0f, upper = box.MaxEdge.Z / 100.0f;

    // 3.
    auto* record = new BodyUserRecord;
    record->owner = &v;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.awake = true;
    def.allowSleep = true;
    def.active = true;
    def.lower = lower;
    def.upper = upper;
    def.userData = record;
    v.m_body = world->CreateBody(&def);
    // Without a body nobody else holds the record, so it is deleted here, and the model goes back
    // to its place.
    if (!v.m_body) {
        delete record;
        node->setPosition(placed);
        node->setRotation(turned);
        node->updateAbsoluteTransformation(1);
        return false;
    }
    // Part 0 is the body's and the wheels follow from 1, the layout that pushOffSteepGround reads.
    if (!v.physicAttributes) v.physicAttributes = new PhysicAttributes(v.m_wheelCount + 1, v.m_body, false);
    for (int32_t i = 1; i < v.physicAttributes->partCount; ++i) v.physicAttributes->parts[i].surface = 1;
    // These stay in scene units, length along Y first, then width along X.
    v.m_bodyExtent[0] = box.MaxEdge.Y - box.MinEdge.Y;
    v.m_bodyExtent[1] = box.MaxEdge.X - box.MinEdge.X;

    // The heights hold the four upper values first, then the four lower ones, each in the order of
    // the points.
    auto polygon = [&](const ph::Vec2* points, const float* heights, uint16_t category, float density) {
        ph::phPolygonShape shape;
        shape.Set(points, 4, heights);
        shape.radius = 0.01f;
        ph::FixtureDef f;
        f.shape = &shape;
        f.density = density;
        f.friction = 0.2f;
        f.filter.categoryBits = category;
        f.filter.maskBits = 0xFFFF;
        v.m_body->CreateFixture(&f);
    };

    // 4. The wings, when the model has all eight points.
    quarra::ISceneNode* wing[2][kWingPointsPerSide] = {};
    bool allPoints = true;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kWingPointsPerSide; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "point_wing%s_%02d-node", side == 0 ? "left" : "right", i);
            wing[side][i] = find(node, name);
            allPoints = allPoints && wing[side][i] != nullptr;
        }
    float w = kDefaultFuselageHalfWidth;
    if (allPoints) {
        // Dividing by 200 turns units into metres and halves the distance in one go: wing roots
        // 300 units apart give a half width of 1.5.
        w = (wing[0][0]->getAbsolutePosition() - wing[1][0]->getAbsolutePosition()).getLength() / 200.0f;
        for (int side = 0; side < 2; ++side) {
            vector3d p[4];
            for (int i = 0; i < 4; ++i) p[i] = wing[side][i]->getAbsolutePosition() / 100.0f;
            counterClockwise(p);
            ph::Vec2 points[4];
            float heights[8];
            for (int i = 0; i < 4; ++i) {
                points[i] = ph::Vec2(p[i].X, p[i].Y);
                heights[i] = p[i].Z + kWingHalfThickness;
                heights[4 + i] = p[i].Z - kWingHalfThickness;
            }
            polygon(points, heights, Vehicle::kCategoryBody, 1.0f);
        }
    }

    // 5. The fuselage between the box's ends, w in from each.
    const float a = box.MinEdge.Y / 100.0f + w, b = box.MaxEdge.Y / 100.0f - w;
    // On a box shorter than twice w the two ends cross over; sorting them keeps the hull
    // counter-clockwise.
    const float y0 = std::min(a, b), y1 = std::max(a, b);
    const ph::Vec2 hull[4] = {ph::Vec2(-w, y0), ph::Vec2(w, y0), ph::Vec2(w, y1), ph::Vec2(-w, y1)};
    const float hullHeights[8] = {upper, upper, upper, upper, lower, lower, lower, lower};
    polygon(hull, hullHeights, kFuselageCategory, 1.0f);
    const float length = (box.MaxEdge.Y - box.MinEdge.Y) / 100.0f;
    const float height = upper - lower;
    // A height of 3 over a length of 10 gives asin(0.15), about 0.15 radians. The clamp keeps the
    // argument within what asin accepts.
    v.m_attitudeAngle = length > 0.0f ? std::asin(std::clamp(height * 0.5f / length, -1.0f, 1.0f)) : 0.0f;

    // 6. Back in its place, the body with it.
    node->setPosition(placed);
    node->setRotation(turned);
    node->updateAbsoluteTransformation(1);
    quarra::matrix4 m;
    turned.getMatrix(m);
    // Only the turn about Z goes to the body, which rotates in the plane; pitch and roll stay with
    // the model.
    const vector3d degrees = m.getRotationDegrees();
    v.m_body->SetHeight(placed.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    v.m_body->SetTransform(ph::Vec2(placed.X / 100.0f, placed.Y / 100.0f), degrees.Z * kDegToRad);
    v.m_body->ResetMassData();
    ph::MassData mass;
    mass.mass = float(uint32_t(v.m_mass));
    mass.center = ph::Vec2(0.0f, 0.0f);
    const float span = 2.0f * w;
    // This is the rectangle formula m * (a * a + b * b) / 12 with sides span and span + length.
    // For mass 1200, span 2.4 and length 10 it gives 100 * (5.76 + 153.76) = 15952.
    mass.I = mass.mass * (span * span + (span + length) * (span + length)) / 12.0f;
    v.m_body->SetMassData(&mass);
    v.m_bodyMassData[0] = mass.mass;
    v.m_bodyMassData[1] = v.m_bodyMassData[2] = 0.0f;
    v.m_bodyMassData[3] = mass.I;
    return true;
}
