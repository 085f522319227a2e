// The developer overlay: fills the debug line batch from the physics world, the navigation data,
// the game objects and the camera, each part behind its own switch of the "Physic" page. Every
// switch off costs the switch tests only: no line, no driver state.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/DebugOverlaySources.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IVideoDriver.h"

#include <cmath>
#include <cstdio>

using quarra::vector3d;

// Offsets of the player's probe boxes in DrawBoundingBoxes: how far ahead the front box lies, and
// how high the front and rear boxes are lifted. They have external linkage, so code elsewhere can
// set them.
float g_collisionFrontDistance = 0.0f;
float g_collisionUpperDistance = 0.0f;

namespace {

// Counts calls of DrawPhysicsDebug, including those where no switch is on.
int32_t g_physicsDebugDraws = 0;

// The height-map kinds in order, with their colours.
struct HeightmapKind {
    const char* name;
    uint32_t colour;
};
// The position in this table is the kind's number: it picks the switch, the label and the colour
// alike, and 0 to 7 must stay equal to the navigation categories. Reordering the rows would
// mislabel layers.
constexpr HeightmapKind kHeightmapKinds[9] = {
    {"road", 0xFF0000FFu},         {"sidewalk", 0xFFFFFFFFu}, {"park", 0xFF00FF00u},
    {"buildingBase", 0xFF0F0F0Fu}, {"intersection", 0xFF00000Fu}, {"cliff", 0xFF000000u},
    {"water", 0xFFFF0000u},        {"deathWater", 0xFF0F0000u}, {"other", 0xFF00FFFFu},
};

// Colours are packed as alpha, red, green, blue from the highest byte down.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kCyan = 0xFF00FFFFu, kWhite = 0xFFFFFFFFu;

bool IsVehicle(const LevelObject* object) {
    return object->metaType && object->metaType->isVehicle;
}

bool IsCharacter(const LevelObject* object) {
    return object->metaType && object->metaType->HasKind(1);
}

// The modulo closes the outline: the edges run 0 to 1, 1 to 2 and 2 back to 0.
void AddTriangle(const vector3d corner[3], float raise, uint32_t colour) {
    for (int i = 0; i < 3; ++i) DebugDraw::AddLineRaised(corner[i], corner[(i + 1) % 3], raise, colour);
}

// Step 3: the player's probes and box, then the boxes of vehicles and boxed objects.
void DrawBoundingBoxes() {
    const LevelObject* player = GetPlayerObject();
    // The probe boxes appear only while the player's probes are in use; the object boxes below do
    // not depend on a player.
    if (player && Player::GetInstance()->probesInUse()) {
        const vector3d p = player->GetPosition(), forward = player->GetNegYAxis();
        const vector3d up(0, 0, g_collisionUpperDistance);
        DebugDraw::AddBox(p + forward * g_collisionFrontDistance + up, 0, 10, DebugDraw::kBlack);
        // The rear box sits at a fixed 30 units behind, unlike the front one, but shares its lift.
        DebugDraw::AddBox(p - forward * 30.0f + up, 0, 10, DebugDraw::kBlack);
        DebugDraw::AddBox(p, 0, 10, DebugDraw::kBlack);
        DebugDraw::AddBox(p - vector3d(0, 0, 100), 0, 10, DebugDraw::kBlack);
        DebugDraw::AddBox3d(player->GetBoundingBox(), DebugDraw::kBlack);
    }
    for (LevelObject* object = GameObjectManager::GetInstance()->lists[0].first; object; object = object->next) {
        // Vehicles are tested first, so one whose type is also marked as boxed does not get the
        // second kind of box. Collision mesh and scene node are checked separately, since either
        // may be absent.
        if (IsVehicle(object)) {
            if (const CollisionMesh* mesh = VehicleCollisionMesh(object)) DebugDraw::AddBox3d(mesh->GetBox(), kBlue);
            if (object->sceneNode) DebugDraw::AddBox3d(object->sceneNode->getBoundingBox(), DebugDraw::kBlack);
        } else if (object->metaType && object->metaType->boxed && object->sceneNode) {
            DebugDraw::AddBox3d(object->sceneNode->getTransformedBoundingBox(), DebugDraw::kBlack);
        }
    }
}

// Step 4: jump markers with entries, with the two objects they link to.
void DrawJumpMarkers() {
    for (LevelObject* object = GameObjectManager::GetInstance()->lists[0].first; object; object = object->next) {
        JumpMarkerLinks links;
        // The order matters: the kind is tested before links are looked up, and the entry count is
        // read only after the lookup has succeeded and filled the structure.
        if (object->GetKind() != kJumpMarkerType || !GetJumpMarkerLinks(object, links) || links.entryCount == 0) continue;
        DebugDraw::AddBox3d(object->GetBoundingBox(), kRed);
        for (LevelObject* linked : links.linked)
            if (linked) DebugDraw::AddBox3d(linked->GetBoundingBox(), kRed);
    }
}

// Step 6: the navigation triangles of the chosen kinds, 30 units up. Kinds 0 to 7 are the
// categories' layers; kind 8 every layer that no category names.
void DrawHeightmap(const bool kinds[9]) {
    const PhysicMgr& nav = PhysicMgr::GetInstance();
    const NavArray<NavSector>& sectors = nav.GetSectors();
    for (uint32_t s = 0; s < sectors.size(); ++s) {
        const NavSector& sector = sectors[s];
        for (uint32_t l = 0; l < sector.layers.size(); ++l) {
            // Starts as the catch-all kind and is replaced by the first category whose layer in
            // this sector is l. If category 5 names layer 2, layer 2 is drawn as a cliff; a layer
            // that nobody names stays "other".
            int kind = kNavNoCategory;
            for (int c = 0; c < kNavNoCategory; ++c)
                if (nav.LayerOfCategory(s, c) == int(l)) {
                    kind = c;
                    break;
                }
            if (!kinds[kind]) continue;
            for (const NavTriangle& triangle : sector.layers[l].triangles) {
                vector3d corner[3];
                // One vertex index beyond the sector's vertex array rejects the whole triangle, so
                // no out-of-range vertex is read and no partly filled corner array is drawn.
                bool valid = true;
                for (int i = 0; i < 3; ++i) {
                    if (triangle.vertex[i] >= sector.vertices.size()) valid = false;
                    else corner[i] = PhysicMgr::WorldPosition(sector.vertices[triangle.vertex[i]]);
                }
                if (valid) AddTriangle(corner, 30.0f, kHeightmapKinds[kind].colour);
            }
        }
    }
}

// Step 7: the lane data of the road layers, 60 units up: from each triangle's centre a blue line
// to the midpoint of the edge its edge byte leads out of, and a green one, brighter with the
// lane count, up from the centre.
void DrawWrongWay() {
    const PhysicMgr& nav = PhysicMgr::GetInstance();
    const NavArray<NavSector>& sectors = nav.GetSectors();
    for (uint32_t s = 0; s < sectors.size(); ++s) {
        const NavSector& sector = sectors[s];
        for (uint32_t l = 0; l < sector.layers.size(); ++l) {
            const NavLayer& layer = sector.layers[l];
            if (!layer.hasEdgeBytes) continue;
            for (const NavTriangle& triangle : layer.triangles) {
                // A zero byte is treated as no lane data, so edge 0 with a lane count of 0 cannot
                // be shown.
                if (triangle.edgeByte == 0) continue;
                vector3d corner[3];
                bool valid = true;
                for (int i = 0; i < 3; ++i) {
                    if (triangle.vertex[i] >= sector.vertices.size()) valid = false;
                    else corner[i] = PhysicMgr::WorldPosition(sector.vertices[triangle.vertex[i]]);
                }
                if (!valid) continue;
                const vector3d centre = (corner[0] + corner[1] + corner[2]) / 3.0f;
                // The low two bits name the edge, the next two the lane count. Byte 6 is binary
                // 0110: edge 2, from corner 2 back to corner 0, with lane value 1. Edge value 3
                // names no edge, so only the upright line is drawn.
                const int edge = triangle.edgeByte & 3;
                if (edge < 3) DebugDraw::AddLineRaised(centre, (corner[edge] + corner[(edge + 1) % 3]) * 0.5f, 60.0f, kBlue);
                // Lane values 0 to 3 give 0x40, 0x70, 0xA0 and 0xD0; multiplying by 256 moves that
                // into the green byte of the colour.
                const uint32_t green = 0x40u + 0x30u * ((triangle.edgeByte >> 2) & 3);
                DebugDraw::AddLineRaised(centre, centre + vector3d(0, 0, 20), 60.0f, DebugDraw::kBlack + green * 256u);
            }
        }
    }
}

// Step 8: the current triangle of every character of the main list that stands on one, 3 units
// up, and a smaller red triangle inside it.
void DrawCurrentTriangles() {
    const PhysicMgr& nav = PhysicMgr::GetInstance();
    for (LevelObject* object = GameObjectManager::GetInstance()->lists[0].first; object; object = object->next) {
        if (!IsCharacter(object)) continue;
        const PhysicPart* part = object->GetGroundRecord();
        vector3d corner[3];
        // The record, its triangle number and the corner lookup are tested in this order, because
        // each needs the one before; a character standing on no triangle is skipped.
        if (!part || part->triangle == kNoTriangle || !nav.GetCorners(part->triangle, corner)) continue;
        AddTriangle(corner, 3.0f, kBlue);
        const vector3d centre = (corner[0] + corner[1] + corner[2]) / 3.0f;
        vector3d marker[3];
        // Halving each corner's offset from the centre gives a copy of half the size, drawn one
        // unit above the blue outline so that the two do not coincide.
        for (int i = 0; i < 3; ++i) marker[i] = centre + (corner[i] - centre) * 0.5f;
        AddTriangle(marker, 4.0f, kRed);
    }
}

// Step 9: the pending intersection queries.
void DrawIntersectionQueue() {
    // Queries store the radius squared, so 2500 is drawn as a circle of radius 50.
    for (const IntersectionQuery& query : GetPendingIntersectionQueries())
        DebugDraw::AddCircle(query.position + vector3d(0, 0, 50), std::sqrt(query.radiusSquared), 360, kWhite);
}

// Step 12: each contact's bodies joined, then the two fixtures' height ranges at their bodies,
// green when they overlap and red when not.
void DrawContacts(ph::phWorld* world) {
    for (ph::Contact* contact = world->GetContactList(); contact; contact = contact->GetNext()) {
        const ph::phFixture* a = contact->GetFixtureA();
        const ph::phFixture* b = contact->GetFixtureB();
        const ph::phBody* bodyA = a->GetBody();
        const ph::phBody* bodyB = b->GetBody();
        // Physics coordinates are scaled by 100 into world units: a body at x 3.5 is drawn at 350.
        // The height is read from the body's transform, apart from the planar x and y.
        const vector3d pa(bodyA->GetPosition().x * 100.0f, bodyA->GetPosition().y * 100.0f, bodyA->xf.z * 100.0f);
        const vector3d pb(bodyB->GetPosition().x * 100.0f, bodyB->GetPosition().y * 100.0f, bodyB->xf.z * 100.0f);
        DebugDraw::AddLine(pa, pb, kBlue);
        // Ranges that merely touch count as overlapping: 0 to 2 against 2 to 3 is green, while 0
        // to 1.5 against 2 to 3 is red.
        const bool overlap = a->aabb.bottom <= b->aabb.top && b->aabb.bottom <= a->aabb.top;
        const uint32_t colour = overlap ? kGreen : kRed;
        DebugDraw::AddLine(vector3d(pa.X, pa.Y, a->aabb.bottom * 100.0f), vector3d(pa.X, pa.Y, a->aabb.top * 100.0f), colour);
        DebugDraw::AddLine(vector3d(pb.X, pb.Y, b->aabb.bottom * 100.0f), vector3d(pb.X, pb.Y, b->aabb.top * 100.0f), colour);
    }
}

// Step 14: the path of every character that follows one: its waypoints joined, and boxes at
// its current and final targets, 50 units up.
void DrawPaths() {
    static const uint32_t kColours[3] = {kRed, kCyan, kGreen};
    for (LevelObject* object = GameObjectManager::GetInstance()->lists[0].first; object; object = object->next) {
        PhysicAttributes* attrs = object->physicAttributes;
        // The attributes may be null, so they are tested before the path inside them is read; a
        // step count of zero or less means there is nothing to draw.
        if (!IsCharacter(object) || !attrs || attrs->path.stepCount <= 0) continue;
        vector3d previous;
        NavPath::GetWaypoint(previous, attrs, 0, 0, 0);
        // A path of n steps has n + 1 waypoints, from 0 to n inclusive. Three steps give red, cyan
        // and green lines, and a fourth starts again at red.
        for (int32_t i = 1; i <= attrs->path.stepCount; ++i) {
            vector3d next;
            NavPath::GetWaypoint(next, attrs, i, 0, 0);
            DebugDraw::AddLine(previous, next, kColours[(i - 1) % 3]);
            previous = next;
        }
        vector3d current;
        NavPath::GetWaypoint(current, attrs, attrs->path.waypointIndex, 0, 0);
        DebugDraw::AddBox(current, 50, 10, kGreen);
        DebugDraw::AddBox(attrs->path.destination, 50, 10, kRed);
    }
}

} // namespace

// One function-local instance, built at first use, serves both the tweak page and the drawing, so
// a change on the page shows at the next draw.
PhysicsDebugSwitches& GetPhysicsDebugSwitches() {
    static PhysicsDebugSwitches switches;
    return switches;
}

// The page is handed the addresses of the switches, which stay valid because the instance is
// static and never moves.
void BindPhysicsDebugSwitches(quarra::Tweakable& page) {
    PhysicsDebugSwitches& s = GetPhysicsDebugSwitches();
    page.AddBool("gDebugCollisionShape", &s.collisionShape);
    page.AddBool("gDebugCollisionAABB", &s.collisionAABB);
    page.AddBool("gDebugCollisionFatAABB", &s.collisionFatAABB);
    page.AddBool("gDebugCollisionContactPair", &s.collisionContactPair);
    page.AddBool("gDebugAllHeightmap", &s.allHeightmap);
    page.AddBool("gDebugWrongWay", &s.wrongWay);
    page.AddBool("gDebugIntersectionQueue", &s.intersectionQueue);
    page.AddBool("gDebugBoundingBoxes", &s.boundingBoxes);
    page.AddBool("gDebugPathFinding", &s.pathFinding);
    page.AddBool("gDebugCurrentTriangle", &s.currentTriangle);
    page.AddBool("gDebugJumpMarkers", &s.jumpMarkers);
    page.AddBool("gDrawDebugOnMap", &s.drawDebugOnMap);
    for (int kind = 0; kind < 9; ++kind) {
        char label[32];
        // The longest label, such as "show buildingBase", has 17 characters and fits the buffer
        // with its terminator; a longer name would be cut off by snprintf.
        std::snprintf(label, sizeof label, "show %s", kHeightmapKinds[kind].name);
        page.AddBool(label, &s.heightmapKind[kind]);
        // The label must be the one just added, as it is the key by which the entry is found and
        // put under "heightmap".
        page.SetRangeAndDesc(label, "", "heightmap");
    }
}

// Runs the passes in a fixed order, each adding its lines to the shared batch. A null driver skips
// only the driver state, and a null world only the physics passes, so the remaining parts still
// work.
void DrawPhysicsDebug() {
    ++g_physicsDebugDraws;
    const PhysicsDebugSwitches& s = GetPhysicsDebugSwitches();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // Computed once and kept, so that the option is switched off at the end under exactly the
    // condition that switched it on. Passes such as paths, height map and jump markers do not ask
    // for this state by themselves.
    const bool state = s.collisionShape || s.collisionAABB || s.collisionFatAABB || s.collisionContactPair || s.boundingBoxes ||
                       s.debugLookAt;
    // The driver's render option 4 is on for the overlay only.
    constexpr uint32_t kOverlayOption = 4;
    if (state && driver) {
        if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager())
            if (quarra::RefPtr<quarra::CMaterial> material = renderers->createBuiltInMaterial(0)) driver->setMaterial(material.get(), 0, nullptr);
        driver->setTransform(quarra::ETS_WORLD, quarra::matrix4());
        driver->setOption(kOverlayOption, true);
    }
    SpawnMgr::GetInstance()->DebugDrawSpawnCircles();
    if (s.boundingBoxes) DrawBoundingBoxes();
    if (s.jumpMarkers) DrawJumpMarkers();
    if (s.debugLookAt) {
        // The active camera's three axes, 100 units each.
        const vector3d p = CameraManager::GetInstance()->GetPosition();
        DebugDraw::AddLine(p, p + vector3d(100, 0, 0), kBlue);
        DebugDraw::AddLine(p, p + vector3d(0, 100, 0), kGreen);
        DebugDraw::AddLine(p, p + vector3d(0, 0, 100), kRed);
    }
    bool kinds[9];
    bool anyKind = false;
    // The inner assignment fills every entry while the outer one gathers whether any is set; the
    // compound operator does not stop early. With just the water switch on, entry 6 alone is true,
    // and with allHeightmap all nine are.
    for (int k = 0; k < 9; ++k) anyKind |= kinds[k] = s.allHeightmap || s.heightmapKind[k];
    if (anyKind) DrawHeightmap(kinds);
    if (s.wrongWay) DrawWrongWay();
    if (s.currentTriangle) DrawCurrentTriangles();
    if (s.intersectionQueue) DrawIntersectionQueue();
    ph::phWorld* world = PhysicMgr::GetWorld();
    // The three switches share one pass, so a fixture is added once even when several of them are
    // on.
    if (world && (s.collisionShape || s.collisionAABB || s.collisionFatAABB))
        for (ph::phBody* body = world->GetBodyList(); body; body = body->GetNext())
            for (ph::phFixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
                DebugDraw::AddShape(fixture, DebugDraw::kBlack);
    const LevelObject* playerObject = GetPlayerObject();
    // Joins the player to each object whose type has a non-empty blip list, which is the actual
    // selection rule here; without a player there is no start point.
    if (s.debugCopPosition && playerObject) {
        const vector3d player = playerObject->GetPosition();
        for (LevelObject* object = GameObjectManager::GetInstance()->lists[0].first; object; object = object->next)
            if (object->metaType && !object->metaType->blips.empty())
                DebugDraw::AddLineRaised(player, object->GetPosition(), 100.0f, DebugDraw::kBlack);
    }
    if (world && s.collisionContactPair) DrawContacts(world);
    if (s.collisionShape && playerObject) {
        const vector3d p = playerObject->GetPosition(), forward = playerObject->GetNegYAxis();
        // Turns the forward axis a quarter turn about Z: forward (0, 1) gives side (-1, 0). The
        // height is dropped, so the side line always stays level.
        const vector3d side(-forward.Y, forward.X, 0);
        DebugDraw::AddLine(p, p + forward * 100.0f, DebugDraw::kBlack);
        DebugDraw::AddLine(p, p + side * 100.0f, kBlue);
        DebugDraw::AddLine(p, p + vector3d(0, 0, 100), kGreen);
    }
    if (s.pathFinding) DrawPaths();
    if (state && driver) driver->setOption(kOverlayOption, false);
}

int32_t GetPhysicsDebugDrawCount() {
    return g_physicsDebugDraws;
}
