/*
 * Gathers coloured line segments into one static batch and submits them in Flush, which then
 * empties it. Boxes, circles and physics shapes are broken down into AddLine calls, which end in
 * AddGradientLine and add two points each. Without a Flush or Clear the batch only grows. Nothing
 * here locks it, so adding and flushing must not overlap between threads. Physics coordinates are
 * multiplied by 100 to get drawing units.
 */
#include "Game/States/DebugDraw.h"

#include "Core/Application.h"
#include "Game/States/GS3DStuff.h"
#include "physics/Body.h"
#include "physics/Collision.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>

namespace DebugDraw {

namespace {

// The built-in renderer the lines draw with: unlit, coloured by the vertices.
constexpr uint32_t kVertexColourRenderer = 0;

// The three arrays run in step: each point has three floats, one colour and one index. The two
// counters describe Flush calls and are left alone by Clear.
struct Batch {
    std::vector<float> positions;
    std::vector<quarra::color> colours;
    std::vector<uint16_t> indices;
    int32_t flushes = 0;
    int32_t lastDraws = 0;
};

Batch& TheBatch() {
    static Batch batch;
    return batch;
}

// The index is read from the colour count before the colour is added, so it is this point's own
// place. It wraps at 16 bits: point 65536 gets index 0, which Flush allows for.
void AddPoint(Batch& batch, const vector3d& p, quarra::color c) {
    batch.indices.push_back(uint16_t(batch.colours.size()));
    batch.positions.insert(batch.positions.end(), {p.X, p.Y, p.Z});
    batch.colours.push_back(c);
}

// The corner numbers of an edge differ in one bit, which gives its axis: {1, 5} differs in bit 2
// and runs along Z. Each axis has four edges.
void AddEdges(const vector3d corner[8], uint32_t colour) {
    // Corner i takes the maximum on X for bit 0, on Y for bit 1 and on Z for bit 2.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) AddLine(corner[e[0]], corner[e[1]], colour);
}

} // namespace

void Clear() {
    Batch& batch = TheBatch();
    batch.positions.clear();
    batch.colours.clear();
    batch.indices.clear();
}

// Splits 0xAARRGGBB and passes alpha last: 0xFF204060 gives 0x20, 0x40, 0x60, 0xFF.
quarra::color ToColour(uint32_t argb) {
    return quarra::color(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
}

void AddGradientLine(const vector3d& a, const vector3d& b, uint32_t colourA, uint32_t colourB) {
    Batch& batch = TheBatch();
    AddPoint(batch, a, ToColour(colourA));
    AddPoint(batch, b, ToColour(colourB));
}

void AddLine(const vector3d& a, const vector3d& b, uint32_t colour) {
    AddGradientLine(a, b, colour, colour);
}

// Only x and y are scaled: 1.5 becomes 150, while height is used as given.
void AddLineScaled(float x1, float y1, float x2, float y2, float height, uint32_t colour) {
    AddLine(vector3d(x1 * 100.0f, y1 * 100.0f, height), vector3d(x2 * 100.0f, y2 * 100.0f, height), colour);
}

void AddLineRaised(const vector3d& a, const vector3d& b, float heightOffset, uint32_t colour) {
    AddLine(vector3d(a.X, a.Y, a.Z + heightOffset), vector3d(b.X, b.Y, b.Z + heightOffset), colour);
}

void AddCircle(const vector3d& centre, float radius, int32_t segments, uint32_t colour) {
    if (segments < 3) return;
    const float step = 2.0f * float(M_PI) / float(segments);
    vector3d previous(centre.X + radius, centre.Y, centre.Z);
    for (int32_t i = 1; i <= segments; ++i) {
        // The modulo makes the last angle exactly 0, so the ring closes on its first point with no
        // rounding gap.
        const float angle = step * float(i % segments);
        const vector3d next(centre.X + radius * std::cos(angle), centre.Y + radius * std::sin(angle), centre.Z);
        AddLine(previous, next, colour);
        previous = next;
    }
}

void AddBoxEdges(const vector3d& minimum, const vector3d& maximum, uint32_t colour) {
    vector3d corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = vector3d((i & 1) ? maximum.X : minimum.X, (i & 2) ? maximum.Y : minimum.Y, (i & 4) ? maximum.Z : minimum.Z);
    AddEdges(corner, colour);
}

void AddBlackBoxEdges(const vector3d& minimum, const vector3d& maximum) {
    AddBoxEdges(minimum, maximum, kBlack);
}

void AddBox3d(const quarra::box3d& box, uint32_t colour) {
    AddBoxEdges(box.MinEdge, box.MaxEdge, colour);
}

void AddBoxFromCorners(const vector3d& a, const vector3d& b, uint32_t colour) {
    AddBoxEdges(vector3d(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z)),
                vector3d(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z)), colour);
}

void AddPhysicsBox(float minX, float minY, float maxX, float maxY, float minZ, float maxZ, uint32_t colour) {
    AddBoxEdges(vector3d(minX * 100.0f, minY * 100.0f, minZ * 100.0f), vector3d(maxX * 100.0f, maxY * 100.0f, maxZ * 100.0f),
                colour);
}

// The box is centred height above p: with p.Z 0, height 100 and halfSize 20 it spans Z 80 to 120.
void AddBox(const vector3d& p, float height, float halfSize, uint32_t colour) {
    AddBoxEdges(vector3d(p.X - halfSize, p.Y - halfSize, p.Z + height - halfSize),
                vector3d(p.X + halfSize, p.Y + halfSize, p.Z + height + halfSize), colour);
}

void AddCube(const vector3d& p, uint32_t colour) {
    AddBoxEdges(vector3d(p.X - 5, p.Y - 5, p.Z - 5), vector3d(p.X + 5, p.Y + 5, p.Z + 5), colour);
}

// Shapes are flat: their points go through the body's transform and are drawn at its one height,
// xf.z. A null fixture, or one without a shape or body, draws nothing.
void AddShape(const ph::phFixture* fixture, uint32_t colour) {
    if (!fixture || !fixture->GetShape() || !fixture->GetBody()) return;
    const ph::phBody* body = fixture->GetBody();
    const ph::Transform& xf = body->xf;
    const float z = xf.z * 100.0f;
    auto world = [&](const ph::Vec2& local) {
        const ph::Vec2 p = ph::Mul(xf, local);
        return vector3d(p.x * 100.0f, p.y * 100.0f, z);
    };
    // Circles of this many sides.
    constexpr int32_t kCircleSegments = 16;
    const ph::Shape* shape = fixture->GetShape();
    switch (shape->type) {
    case ph::Shape::kCircle: {
        const auto* circle = static_cast<const ph::phCircleShape*>(shape);
        AddCircle(world(circle->p), circle->radius * 100.0f, kCircleSegments, colour);
        break;
    }
    case ph::Shape::kPolygon: {
        const auto* polygon = static_cast<const ph::phPolygonShape*>(shape);
        const int32_t n = polygon->vertexCount;
        // Two vertices get one line, as the closed loop below would draw it twice. Below two, or
        // above kMaxPolygonVertices, there is no outline.
        if (n == 2) {
            AddLine(world(polygon->vertices[0]), world(polygon->vertices[1]), colour);
        } else if (n > 2 && n <= ph::kMaxPolygonVertices) {
            for (int32_t i = 0; i < n; ++i) AddLine(world(polygon->vertices[i]), world(polygon->vertices[(i + 1) % n]), colour);
        }
        break;
    }
    case ph::Shape::kCapsule: {
        const auto* capsule = static_cast<const ph::CapsuleShape*>(shape);
        const vector3d a = world(capsule->p1), b = world(capsule->p2);
        const float r = capsule->radius * 100.0f;
        AddCircle(a, r, kCircleSegments, colour);
        AddCircle(b, r, kCircleSegments, colour);
        // The axis from a to b turned by 90 degrees: for a (0, 0), b (10, 0) and r 3 it becomes
        // (0, 3) after scaling, so the sides run at Y 3 and -3.
        vector3d side(-(b.Y - a.Y), b.X - a.X, 0);
        // Coinciding centres give no direction to normalise, so only the circles remain.
        if (side.getLengthSQ() > 0) {
            side = side.normalize() * r;
            AddLine(a + side, b + side, colour);
            AddLine(a - side, b - side, colour);
        }
        break;
    }
    default: break;
    }
    const PhysicsDebugSwitches& switches = GetPhysicsDebugSwitches();
    if (switches.collisionAABB) {
        const ph::AABB& box = fixture->aabb;
        AddPhysicsBox(box.lower.x, box.lower.y, box.upper.x, box.upper.y, box.bottom, box.top, colour);
    }
    // The fat box is looked up through the world's tree, so a body without a world skips it.
    if (switches.collisionFatAABB && body->GetWorld()) {
        const ph::AABB& box = fixture->GetFatAABB(&body->GetWorld()->GetTree());
        AddPhysicsBox(box.lower.x, box.lower.y, box.upper.x, box.upper.y, box.bottom, box.top, colour);
    }
}

// The batch is emptied even when no driver, renderer manager or material is found, so undrawn
// points do not pile up; the call still counts as a flush, with zero draws.
void Flush() {
    Batch& batch = TheBatch();
    ++batch.flushes;
    batch.lastDraws = 0;
    const size_t points = batch.colours.size();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (points >= 2 && renderers) {
        if (quarra::RefPtr<quarra::CMaterial> material = renderers->createBuiltInMaterial(kVertexColourRenderer)) {
            driver->setMaterial(material.get(), 0, nullptr);
            // Each call's indices count from its first point: the stored indices are the
            // points' places modulo 65,536, and every call starts at a multiple of it.
            for (size_t first = 0; first + 1 < points; first += kPointsPerDraw) {
                // Clearing the low bit keeps the count even, since a line takes two points: 7 left
                // would give 6 points and 3 lines.
                const uint32_t count = uint32_t(std::min<size_t>(kPointsPerDraw, points - first) & ~size_t(1));
                driver->draw3DLineList(batch.positions.data() + first * 3, batch.indices.data() + first,
                                       batch.colours.data() + first, count, count / 2);
                ++batch.lastDraws;
            }
        }
    }
    batch.positions.clear();
    batch.colours.clear();
    batch.indices.clear();
}

size_t GetPointCount() {
    return TheBatch().colours.size();
}

size_t GetPointCapacity() {
    return TheBatch().colours.capacity();
}

// A reference to the live batch, not a copy: the next Flush or Clear empties what the caller sees.
const std::vector<float>& GetPositions() {
    return TheBatch().positions;
}

const std::vector<quarra::color>& GetColours() {
    return TheBatch().colours;
}

const std::vector<uint16_t>& GetIndices() {
    return TheBatch().indices;
}

int32_t GetFlushCount() {
    return TheBatch().flushes;
}

int32_t GetLastFlushDrawCount() {
    return TheBatch().lastDraws;
}

} // namespace DebugDraw
