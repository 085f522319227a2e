#include "Game/World/PhysicAttributes.h"

#include "Core/StandInCalls.h"

#include <string>

#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Character.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include "physics/Body.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;

namespace {

bool g_slots[PhysicAttributes::kSlotCount] = {};
uint64_t g_kdFallbacks = 0;

constexpr int32_t kKindHelicopter = 7;
constexpr int32_t kKindAeroplane = 8;

// The edge products of point against triangle (a, b, c) in the x-y plane, in the order and
// form of the level data's own lookup, so that a triangle it finds passes the walk's test:
// wc for edge ab, wa for bc, wb for ca; each is below 0 when point lies outside that edge.
struct EdgeProducts {
    float wc, wa, wb;
};

EdgeProducts edgeProducts(const vector3d v[3], const vector3d& p) {
    const float ax = v[0].X, ay = v[0].Y, bx = v[1].X, by = v[1].Y, cx = v[2].X, cy = v[2].Y;
    return {(bx - ax) * (p.Y - ay) - (by - ay) * (p.X - ax), (cx - bx) * (p.Y - by) - (cy - by) * (p.X - bx),
            (ax - cx) * (p.Y - cy) - (ay - cy) * (p.X - cx)};
}

// Twice the signed x-y area of the triangle.
float doubledArea(const vector3d v[3]) {
    return (v[1].X - v[0].X) * (v[2].Y - v[0].Y) - (v[1].Y - v[0].Y) * (v[2].X - v[0].X);
}

// The height of the triangle's plane at the point (the area must not be 0).
float planeHeight(const vector3d v[3], const EdgeProducts& e, float area) {
    return (e.wa * v[0].Z + e.wb * v[1].Z + e.wc * v[2].Z) / area;
}

vector3d unitNormal(const vector3d v[3]) {
    vector3d n = (v[1] - v[0]).crossProduct(v[2] - v[0]);
    return n.normalize();
}

// The part's (B - A) x (C - A), normalised. Corners equal bit for bit to the last ones give
// the same normal, so it is worked out again only when they differ (a compare rather than a
// square root and a division on every lookup; bits, so -0 and NaN corners recompute).
vector3d triangleNormal(PhysicPart& part) {
    if (std::memcmp(part.vertices, part.normalCorners, sizeof part.vertices) != 0) {
        std::memcpy(part.normalCorners, part.vertices, sizeof part.vertices);
        part.cornersNormal = unitNormal(part.vertices);
    }
    return part.cornersNormal;
}

void cacheTriangle(PhysicMgr& mgr, PhysicPart& part, uint32_t id) {
    part.triangle = id;
    if (!mgr.GetCorners(id, part.vertices))
        for (vector3d& v : part.vertices) v = vector3d();
}

// The same for a triangle already decoded.
void cacheTriangle(PhysicMgr& mgr, PhysicPart& part, uint32_t id, const NavTriangle& t) {
    part.triangle = id;
    const NavSector& sector = mgr.GetSectors()[NavSectorOf(id)];
    for (int i = 0; i < 3; ++i) part.vertices[i] = PhysicMgr::WorldPosition(sector.vertices[t.vertex[i]]);
}

// The triangle an id names, or null: PhysicMgr::GetTriangle, inline for the walk's hot path.
inline const NavTriangle* triangleOf(const NavArray<NavSector>& sectors, uint32_t id) {
    if (id == kNoTriangle) return nullptr;
    const uint32_t s = NavSectorOf(id), l = NavLayerOf(id), t = NavTriangleOf(id);
    if (s >= sectors.count) return nullptr;
    const NavSector& sector = sectors.data[s];
    if (l >= sector.layers.count) return nullptr;
    const NavLayer& layer = sector.layers.data[l];
    return t < layer.triangles.count ? &layer.triangles.data[t] : nullptr;
}

// The surface kind of a triangle: the bits of its state word that come from the file and
// never change, kept in the triangle itself (so no read of the state table).
int surfaceKindOf(const NavTriangle& t) {
    return PhysicMgr::SurfaceKind(t.fileState);
}

bool isCharacter(const LevelObject* o) {
    return o && o->metaType && o->metaType->HasKind(1);
}

bool isVehicle(const LevelObject* o) {
    return o && o->metaType && o->metaType->isVehicle;
}

// The character's platform: what it stands on, whether it stands on it now, and its world box.
// A Character's are its own (the box of its LOD node, else of its node, in the world); other
// objects of the character kind have the stand-in's entry.
struct Platform {
    LevelObject* object = nullptr;
    bool on = false;
    quarra::box3d box;
};

Platform platformOf(LevelObject* character) {
    Platform p;
    if (Character* c = AsCharacter(character)) {
        p.object = c->m_platform;
        p.on = c->m_onPlatform;
        quarra::ISceneNode* node = c->GetLodNode();
        if (!node) node = c->sceneNode.get();
        if (node) p.box = node->getTransformedBoundingBox();
    } else if (const GroundOwnerState* state = FindGroundState(character)) {
        p.object = state->platform;
        p.on = state->onPlatform;
        p.box = state->box;
    }
    return p;
}

void leavePlatform(LevelObject* character) {
    if (Character* c = AsCharacter(character)) {
        c->m_onPlatform = false;
        c->m_platform = nullptr;
    } else if (GroundOwnerState* state = FindGroundState(character)) {
        state->onPlatform = false;
        state->platform = nullptr;
    }
}

// A character standing on an object: it has one and stands on it, is not seated in a vehicle,
// and no state keeps it off platforms.
bool standsOnPlatform(LevelObject* character) {
    if (Character* c = AsCharacter(character)) {
        if (!c->m_platform || !c->m_onPlatform || c->isSeated()) return false;
        const GroundOwnerState* rest = FindGroundState(character);
        return !rest || rest->platformExcluding == 0;
    }
    const GroundOwnerState* state = FindGroundState(character);
    return state && state->platform && state->onPlatform && (!state->vehicle || !(state->vehicleFlags & 1)) &&
           state->platformExcluding == 0;
}

bool gapExempt(const LevelObject* character) {
    if (const Character* c = AsCharacter(character)) return c->m_gapExempt;
    const GroundOwnerState* state = FindGroundState(character);
    return state && state->gapExempt;
}

} // namespace

PhysicAttributes::PhysicAttributes(int32_t count, ph::phBody* physicsBody, bool takeSlot)
    : body(physicsBody), partCount(std::max(count, 0)) {
    parts = partCount ? new PhysicPart[size_t(partCount)] : nullptr;
    if (!takeSlot) return;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (!g_slots[i]) {
            g_slots[i] = true;
            slot = i;
            break;
        }
}

PhysicAttributes::~PhysicAttributes() {
    if (slot >= 0) {
        g_slots[slot] = false;
        slot = -1;
        for (int32_t i = 0; i < partCount; ++i) DestroyPartBodies(parts[i]);
    }
    delete[] parts;
}

void PhysicAttributes::DestroyPartBodies(PhysicPart& part) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (ph::phBody*& b : part.collisionBodies)
        if (b) PhysicMgr::DestroyBody(world, &b, 1);
}

LevelObject* PhysicAttributes::GetOwner() const {
    if (!body || !body->userData) return nullptr;
    return static_cast<const BodyUserRecord*>(body->userData)->owner;
}

bool PhysicAttributes::IsSlotUsed(int32_t s) {
    return s >= 0 && s < kSlotCount && g_slots[s];
}

void PhysicAttributes::ClearSlots() {
    std::fill(std::begin(g_slots), std::end(g_slots), false);
}

uint64_t PhysicAttributes::GetKdFallbackCount() {
    return g_kdFallbacks;
}

// --- ground ----------------------------------------------------------------------------------

float PhysicAttributes::UpdateGround(const vector3d& point, float window, int32_t partIndex, float maxGap) {
    PhysicPart* part = GetPart(partIndex);
    if (!part) return point.Z;
    part->linkSwitched = false;
    PhysicMgr::GetInstance().AdvanceVisitStamp();
    return KeepGround(point, window, *part, maxGap, FindGround(point, *part, window));
}

PhysicAttributes::GroundOwner PhysicAttributes::GetGroundOwner() const {
    GroundOwner o;
    o.object = GetOwner();
    const int32_t kind = o.object ? o.object->GetKind() : -1;
    o.character = isCharacter(o.object);
    o.exempt = kind == kKindAeroplane || kind == kKindHelicopter || (o.character && gapExempt(o.object));
    return o;
}

float PhysicAttributes::KeepGround(const GroundOwner& groundOwner, const vector3d& point, float window,
                                   PhysicPart& partRef, float maxGap, float h) {
    PhysicPart* part = &partRef;
    LevelObject* const owner = groundOwner.object;
    const bool character = groundOwner.character;
    const bool exempt = groundOwner.exempt;
    // The gap only matters to those it holds back.
    float gap = maxGap;
    if (gap == 0 && !exempt) gap = isVehicle(owner) && VehicleWideGroundGap(owner) ? kWideGap : kDefaultGap;
    if (h == kNoGround || !(exempt || h < gap + part->groundPoint.Z)) {
        part->groundPoint = point;
        part->groundFound = false;
        return point.Z;
    }
    part->position = point;
    if (h > point.Z - 10.0f && part->specialHeight < point.Z + window + 20.0f) nearSpecialSurface = true;
    part->platformHeight = kNoHeightYet;
    if (character && standsOnPlatform(owner)) UpdatePlatformGround(*part, owner);
    const float result = std::max(h, part->platformHeight);
    part->position.Z = result;
    part->groundPoint = vector3d(point.X, point.Y, result);
    return result;
}

float PhysicAttributes::UpdateGroundAndShare(const vector3d& point, float window, int32_t partIndex, float maxGap,
                                             PartGroundShare& share) {
    PhysicPart* part = GetPart(partIndex);
    if (!part) {
        share = ShareGroundOf(partIndex);
        return point.Z;
    }
    part->linkSwitched = false;
    PhysicMgr::GetInstance().AdvanceVisitStamp();
    const NavTriangle* quiet = nullptr;
    const float h = FindGround(point, *part, window, &quiet);
    const GroundOwner owner = GetGroundOwner();
    const float result = KeepGround(owner, point, window, *part, maxGap, h);
    if (quiet) {
        // The walk ended with the part's normal made from its corners, which KeepGround leaves.
        share.from = partIndex;
        share.copies = true;
        share.start = quiet;
        share.owner = owner;
    } else {
        share = ShareGroundOf(partIndex);
    }
    return result;
}

float PhysicAttributes::FindGround(const vector3d& point, PhysicPart& part, float window, const NavTriangle** quietEnd) {
    if (quietEnd) *quietEnd = nullptr;
    part.groundFound = true;
    PhysicMgr& mgr = PhysicMgr::GetInstance();
    const uint16_t stamp = mgr.GetVisitStamp();
    uint16_t* const states = mgr.GetStates();
    float best = kNoHeightYet;
    // The kd lookup: the triangle it finds is where the walk ends.
    auto lookUp = [&]() {
        ++g_kdFallbacks;
        uint32_t id = kNoTriangle;
        float h = kNoHeightYet;
        mgr.GetTriangleFromPos(id, point, h);
        if (id == kNoTriangle) {
            part.groundFound = false;
            return false;
        }
        cacheTriangle(mgr, part, id);
        best = h;
        return true;
    };

    const NavArray<NavSector>& sectors = mgr.GetSectors();
    const NavTriangle* current = triangleOf(sectors, part.triangle);
    if (!current) {
        if (!lookUp()) return point.Z;
    } else {
        // A loop rather than one call per triangle entered: a teleport may walk across the
        // whole city. Every entered triangle is stamped and a stamped one is never entered
        // again, so the walk ends.
        for (;;) {
            uint16_t& word = states[uint32_t(current->stateIndex)];
            word = PhysicMgr::WithStamp(word, stamp);
            const EdgeProducts e = edgeProducts(part.vertices, point);
            const int exit = e.wc < 0 ? 0 : e.wa < 0 ? 1 : e.wb < 0 ? 2 : -1;
            if (exit < 0) {
                const float area = doubledArea(part.vertices);
                best = area != 0 ? planeHeight(part.vertices, e, area) : part.vertices[0].Z;
                break;
            }
            const int32_t next = current->neighbour[exit];
            const NavTriangle* n = next != -1 ? triangleOf(sectors, uint32_t(next)) : nullptr;
            if (!n || surfaceKindOf(*n) != 0 || PhysicMgr::StampOf(states[uint32_t(n->stateIndex)]) == stamp) {
                if (!lookUp()) return point.Z;
                break;
            }
            cacheTriangle(mgr, part, uint32_t(next), *n);
            current = n;
        }
    }

    // Special neighbours and links of the triangle reached.
    part.specialHeight = kNoGround;
    part.specialNormal = vector3d(0, 0, -1);
    const float top = point.Z + window;
    float specialBest = kNoGround;
    // The candidates are those of the triangle the walk reached, even when one of them takes
    // its place during the scan: its special neighbours, then its links.
    const NavTriangle* reached = triangleOf(sectors, part.triangle);
    const NavArray<uint32_t>& links = mgr.GetLinks();
    // A triangle known to have nothing to scan (most of them) skips the scan.
    const bool known = reached && reached->scanQuiet;
    const uint32_t linkCount = reached && reached->firstLink >= 0 ? reached->linkCount : 0;
    bool quiet = reached && linkCount == 0;
    for (uint32_t k = 0; reached && !known && k < 3 + linkCount; ++k) {
        uint32_t id;
        const NavTriangle* c;
        if (k < 3) {
            if (reached->neighbour[k] == -1) continue;
            id = uint32_t(reached->neighbour[k]);
            c = triangleOf(sectors, id);
            if (!c || surfaceKindOf(*c) == 0) continue;
            quiet = false;
        } else {
            const uint32_t at = uint32_t(reached->firstLink) + (k - 3);
            if (at >= links.size()) break;
            id = links[at];
            c = triangleOf(sectors, id);
            if (!c) continue;
        }
        vector3d v[3];
        if (!mgr.GetCorners(id, v)) continue;
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        const float minX = std::min({v[0].X, v[1].X, v[2].X}), maxX = std::max({v[0].X, v[1].X, v[2].X});
        const float minY = std::min({v[0].Y, v[1].Y, v[2].Y}), maxY = std::max({v[0].Y, v[1].Y, v[2].Y});
        if (point.X < minX || point.X > maxX || point.Y < minY || point.Y > maxY) continue;
        const EdgeProducts e = edgeProducts(v, point);
        if (e.wc < 0 || e.wa < 0 || e.wb < 0) continue;
        const float area = doubledArea(v);
        if (area == 0) continue;
        const float h = planeHeight(v, e, area);
        if (surfaceKindOf(*c) == 0) {
            if (top - h > 0 && (h > best || best > top)) {
                cacheTriangle(mgr, part, id);
                part.linkSwitched = true;
                part.position = point;
                best = h;
            }
        } else if (top - h < window / 2 && (h < specialBest || specialBest > top)) {
            specialBest = h;
            part.specialHeight = h;
            part.specialNormal = -unitNormal(v);
        }
    }
    part.normal = triangleNormal(part);
    // A quiet scan changed nothing: the part still names the triangle reached.
    if (quietEnd && quiet) *quietEnd = reached;
    return best;
}

void PhysicAttributes::SetPosition(const vector3d& point, float window) {
    if (partCount <= 0) return;
    parts[0].position = point;
    UpdateGround(point, window, 0, 0);
    parts[0].position = point;
    parts[0].groundPoint = point;
    groundNormal = vector3d(0, 0, 1);
    waterLevel = 0;
    lastStep = -1;
}

PhysicAttributes::PartGroundShare PhysicAttributes::ShareGroundOf(int32_t fromIndex) const {
    PartGroundShare share;
    if (fromIndex < 0 || fromIndex >= partCount) return share;
    share.from = fromIndex;
    const PhysicPart& from = parts[fromIndex];
    if (from.triangle == kNoTriangle) return share;
    share.copies = true;
    // The wheels of a vehicle mostly lie in the triangle under its body. When that triangle has
    // no special neighbour and no link and its corners gave the part's normal, a walk from a
    // point inside it would end where it starts and its scan would find nothing. None of this
    // depends on the point, so it is asked once for all the parts started from this one.
    const PhysicMgr& mgr = PhysicMgr::GetInstance();
    const NavTriangle* start = triangleOf(mgr.GetSectors(), from.triangle);
    if (start && (start->scanQuiet || mgr.ScansNothing(*start)) &&
        std::memcmp(from.normalCorners, from.vertices, sizeof from.vertices) == 0) {
        share.start = start;
        share.owner = GetGroundOwner();
    }
    return share;
}

float PhysicAttributes::UpdateGroundFromPart(int32_t fromIndex, float window, const vector3d& point, int32_t toIndex) {
    return UpdateGroundFromPart(ShareGroundOf(fromIndex), window, point, toIndex);
}

float PhysicAttributes::UpdateGroundFromPart(const PartGroundShare& share, float window, const vector3d& point,
                                             int32_t toIndex) {
    PhysicPart* to = GetPart(toIndex);
    if (to && share.copies) {
        const PhysicPart* from = &parts[share.from];
        to->triangle = from->triangle;
        // Distinct parts do not overlap: a plain copy rather than a move that checks.
        if (from != to) std::memcpy(to->vertices, from->vertices, sizeof to->vertices);
        to->pathEdge = from->pathEdge;
        to->pathStep = from->pathStep;
        to->position = from->position;
        // Inside the shared triangle the height is its plane's and the normal the start part's,
        // with the same stamp the walk leaves.
        const EdgeProducts e = edgeProducts(to->vertices, point);
        if (from != to && share.start && !(e.wc < 0 || e.wa < 0 || e.wb < 0)) {
            PhysicMgr& mgr = PhysicMgr::GetInstance();
            to->linkSwitched = false;
            const uint16_t stamp = mgr.AdvanceVisitStamp();
            uint16_t& word = mgr.GetStates()[uint32_t(share.start->stateIndex)];
            word = PhysicMgr::WithStamp(word, stamp);
            const float area = doubledArea(to->vertices);
            const float h = area != 0 ? planeHeight(to->vertices, e, area) : to->vertices[0].Z;
            to->specialHeight = kNoGround;
            to->specialNormal = vector3d(0, 0, -1);
            std::memcpy(to->normalCorners, from->normalCorners, sizeof to->normalCorners);
            to->cornersNormal = from->cornersNormal;
            to->normal = to->cornersNormal;
            to->groundFound = true;
            return KeepGround(share.owner, point, window, *to, 0, h);
        }
    }
    return UpdateGround(point, window, toIndex, 0);
}

void PhysicAttributes::ResetParts() {
    const bool world = PhysicMgr::GetWorld() != nullptr;
    for (int32_t i = 0; i < partCount; ++i) {
        PhysicPart& p = parts[i];
        p.triangle = kNoTriangle;
        for (vector3d& v : p.vertices) v = vector3d();
        p.normal = vector3d();
        p.linkSwitched = false;
        p.groundPoint = vector3d();
        p.pathEdge = 0xFFFF;
        p.pathStep = -1;
        p.lane = p.laneCount = 1;
        p.pathByte = 0;
        p.specialHeight = kNoGround;
        p.specialNormal = vector3d(0, 0, -1);
        if (world) DestroyPartBodies(p);
        p.surface = p.previousSurface = i == 0 ? 1 : 0;
    }
}

void PhysicAttributes::ResetGroundNormal() {
    groundNormal = vector3d(0, 0, 1);
    waterLevel = 0;
}

float PhysicAttributes::GetWaterHeight(const vector3d& position) const {
    const double t = GetGameRunningTime();
    const uint32_t m = t * 1000.0 >= 0 ? uint32_t(uint64_t(t * 1000.0)) : 0;
    const uint32_t r = m % 6000;
    const float phase = float(r) / 6000.0f * 2500.0f + std::fabs(position.X);
    const double w = std::fmod(double(phase), 2500.0);
    const double angle = w / 2500.0 * 6.2831855;
    return waterLevel + 15.0f * float(std::sin(angle));
}

void PhysicAttributes::UpdatePlatformGround(PhysicPart& part, LevelObject* character) {
    const Platform platform = platformOf(character);
    if (!platform.object) return;
    const CollisionMesh* mesh = VehicleCollisionMesh(platform.object);
    if (!mesh) return;
    const quarra::box3d& meshBox = mesh->GetBox();
    const quarra::box3d& box = platform.box;
    if (box.MaxEdge.X < meshBox.MinEdge.X || box.MinEdge.X > meshBox.MaxEdge.X || box.MaxEdge.Y < meshBox.MinEdge.Y ||
        box.MinEdge.Y > meshBox.MaxEdge.Y)
        return;
    const vector3d at = part.position;
    if (at.X >= meshBox.MinEdge.X && at.X <= meshBox.MaxEdge.X && at.Y >= meshBox.MinEdge.Y &&
        at.Y <= meshBox.MaxEdge.Y) {
        float fraction = 1;
        vector3d hit;
        if (mesh->IntersectSegment(vector3d(at.X, at.Y, box.MaxEdge.Z), vector3d(at.X, at.Y, meshBox.MinEdge.Z - 100.0f),
                                   fraction, hit, nullptr)) {
            part.platformHeight = hit.Z;
            return;
        }
    }
    // Off the object: nothing under the character, or the character beside it.
    leavePlatform(character);
}

void PhysicAttributes::CopyPart(PhysicAttributes* attrs, const PhysicAttributes* source, int32_t sourcePart,
                                int32_t targetPart) {
    if (!attrs || !source || sourcePart < 0 || sourcePart >= source->partCount) return;
    PhysicPart* to = attrs->GetPart(targetPart);
    if (!to) return;
    const PhysicPart& from = source->parts[sourcePart];
    to->triangle = from.triangle;
    std::copy(std::begin(from.vertices), std::end(from.vertices), std::begin(to->vertices));
    to->normal = from.normal;
    to->position = from.position;
    to->groundPoint = from.groundPoint;
    to->linkSwitched = true;
    attrs->groundNormal = source->groundNormal;
}

void PhysicAttributes::SetPartSurface(PhysicAttributes* attrs, int32_t part, uint8_t surface) {
    PhysicPart* p = attrs ? attrs->GetPart(part) : nullptr;
    if (!p) return;
    p->previousSurface = p->surface;
    p->surface = surface;
}

std::vector<WatchedGroup>& GetWatchedGroups() {
    static std::vector<WatchedGroup> groups;
    return groups;
}

void UpdateDestructibles(int32_t ms) {
    RecordStandInCall("UpdateDestructibles " + std::to_string(ms));
}
