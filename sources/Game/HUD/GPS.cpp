/*
 * Guides a driver to a destination by searching a road path, cleaning it up and drawing it as a
 * soft-edged band over the map. One GPS object holds two routes, the mission's and the player's,
 * which share the map texture, the material and the single destination marker. A route keeps its
 * points from the destination end to the vehicle end, so driving shortens the list at its back and
 * most steps below rely on that order. SetDestination validates the place and forces the first
 * path; later updates trim, partly re-search or fully re-search it as the vehicle moves. A changed
 * path goes through FilterPath and then CreateGeometry, and Draw only uploads what these left
 * behind, so points and geometry must be changed together.
 */
#include "Game/HUD/GPS.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/HUD/MapView.h"
#include "Game/HUD/Minimap.h"
#include "Game/States/SceneUtilities.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using quarra::vector3d;

namespace {

constexpr const char* kRouteEffect = "Custom Non Textured Blend No Depth";
// The built-in renderer of the same kind: vertex colours, blended, no depth.
constexpr uint32_t kRouteFallbackRenderer = 4;
// Road layers of a sector (where a route may begin and end) and the layer that takes no
// destination.
constexpr int kRoadCategories[4] = {0, 1, 4, 5};
constexpr int kExcludedCategory = 6;
// Passed as the last argument of each path search a route makes.
constexpr int32_t kSearchLimit = 500;
// These limits are squares because they are compared with Dist2, which takes no root: 1000 units
// apart gives 1000000.
constexpr float kMerge2 = 1000000.0f;   // 1000 units
constexpr float kArm2 = 90000.0f;       // 300 units
constexpr float kLoopNear2 = 2250000.0f; // 1500 units

// Null means the device time; see Now().
GPS::Clock g_clock = nullptr;

// The squared distance, so any limit compared with it must be squared too. Z counts, which is why
// route points and the positions tested against them are flattened to Z 0.
float Dist2(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
    return dx * dx + dy * dy + dz * dz;
}

// Comparing i + 1 with the size, rather than i with size() - 1, keeps an empty list from wrapping
// the unsigned count; no points or one point gives 0.
float Length(const std::vector<vector3d>& points) {
    float length = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) length += std::sqrt(Dist2(points[i], points[i + 1]));
    return length;
}

float Dot(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// A zero vector comes back unchanged instead of being divided by zero; its dot product with
// anything is then 0, which the spike test in FilterPath reads as no spike.
vector3d UnitOrSame(const vector3d& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : v;
}

// The point of segment a-b closest to p; b for a zero-length segment.
vector3d ClosestOnSegment(const vector3d& p, const vector3d& a, const vector3d& b) {
    const vector3d d = b - a;
    const float l2 = Dot(d, d);
    if (l2 <= 0.0f) return b;
    // t is the projection of p on the segment as a fraction of its length, held to the segment's
    // ends. With a = (0, 0), b = (10, 0) and p = (14, 3), t is 1.4, becomes 1, and the result is
    // b.
    const float t = std::clamp(Dot(p - a, d) / l2, 0.0f, 1.0f);
    return a + d * t;
}

std::string PointText(const vector3d& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f %.0f %.0f", double(p.X), double(p.Y), double(p.Z));
    return text;
}

bool InRoadLayer(const PhysicMgr& mgr, uint32_t id) {
    for (int category : kRoadCategories)
        if (mgr.IsTriangleInLayer(id, category)) return true;
    return false;
}

void RemoveDestinationMarker() {
    // The minimap may not exist, and then there is no marker to take away.
    if (MiniMap* minimap = GetHudMiniMap()) minimap->RemoveMarkerById(GPS::kDestinationGlyph);
}

// The player sits in a vehicle the GPS works in: a car or a motorbike, or a vehicle of
// metatype 5.
Vehicle* GuidedVehicle() {
    Player* player = Player::GetCurrent();
    Vehicle* vehicle = player && player->isDriverOfRoute() ? player->getCurrentVehicle() : nullptr;
    if (!vehicle) return nullptr;
    const int32_t kind = vehicle->GetKind();
    return kind == 4 || kind == 5 || vehicle->metaTypeIndex == 5 ? vehicle : nullptr;
}

// Cars and motorbikes; boats, aircraft and the jetpack are not guided.
Vehicle* RoadVehicle() {
    Player* player = Player::GetCurrent();
    Vehicle* vehicle = player && player->isDriverOfRoute() ? player->getCurrentVehicle() : nullptr;
    if (!vehicle) return nullptr;
    const int32_t kind = vehicle->GetKind();
    return kind == 4 || kind == 5 ? vehicle : nullptr;
}

// A car or motorbike the level placed gets its body, and with it its navigation state, only with
// its first drive: one routed from before that gets it now, on the ground at once, since the path
// search starts from the triangle under it.
void GiveGroundedBody(Vehicle* vehicle) {
    if (!vehicle || vehicle->m_body) return;
    vehicle->CreateBody();
    // Read only after CreateBody, since the attributes may come into being with the body.
    if (PhysicAttributes* attributes = vehicle->physicAttributes) {
        const quarra::box3d box = vehicle->GetBoundingBox();
        // An empty box has no meaningful edges to subtract, so its height is taken as 0.
        attributes->SetPosition(vehicle->GetPosition(), box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z);
    }
}

} // namespace

// What the path search starts from: the vehicle for a player at its wheel, the player on foot or
// in any other seat, and null without a player.
LevelObject* GetGpsDrivingObject() {
    Player* player = Player::GetCurrent();
    if (!player) return nullptr;
    if (Vehicle* vehicle = player->getCurrentVehicle(); vehicle && player->isDriverOfRoute()) return vehicle;
    return player;
}

// --- route ------------------------------------------------------------------------------------------

GPSRoute::GPSRoute(uint32_t argb)
    : colour(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)) {
    // The first re-search is allowed as soon as the clock has moved past the moment of
    // construction.
    nextRecompute = GPS::Now();
}

GPSRoute::~GPSRoute() = default;

// Drops the destination, the path and its geometry but leaves visible, automatic, the attach count
// and the GPU buffers as they are. The marker is shared, so resetting either route removes it; as
// SetDestination begins with this call, a marker for a new destination has to be placed after it.
void GPSRoute::Reset() {
    active = 0;
    destination = vector3d();
    points.clear();
    vertices.clear();
    colours.clear();
    indices.clear();
    RemoveDestinationMarker();
}

bool GPSRoute::SetDestination(const vector3d& p, MapTexture* newMap) {
    Reset();
    map = newMap;
    LevelObject* driving = GetGpsDrivingObject();
    // The route is worked out from the vehicle at the wheel now.
    if (Vehicle* vehicle = RoadVehicle(); vehicle && vehicle == driving) GiveGroundedBody(vehicle);
    // Read after the body was given, because a vehicle without one may have no attributes until
    // then. On foot this is the player's own.
    pathOwner = driving ? driving->physicAttributes : nullptr;
    if (pathOwner) {
        PhysicMgr& mgr = PhysicMgr::GetInstance();
        uint32_t id = kNoTriangle;
        float height = kNoHeightYet;
        // The lookup starts from far above the point, as the height of the ground there is not
        // known. The place is refused when no triangle is found or when it lies in the excluded
        // layer.
        mgr.GetTriangleFromPos(id, vector3d(p.X, p.Y, 999999.0f), height);
        if (id != kNoTriangle && mgr.GetTriangle(id) && !mgr.IsTriangleInLayer(id, kExcludedCategory)) {
            active = 1;
            destination = p;
        }
    }
    // active has to be set before this call, since ComputeNewPath gives up on an inactive route.
    // On foot Update returns at once: the route stays active without points until a forced update
    // from a road vehicle.
    if (active)
        Update(true);
    else
        kzf::Println("GPS: no route to (%.0f, %.0f): %s%s", double(p.X), double(p.Y),
                     pathOwner ? "no road under it" : driving ? "no navigation state on " : "nobody to guide",
                     !pathOwner && driving ? driving->name.c_str() : "");
    return active != 0;
}

// Chooses the cheapest work that fits the distance driven: nothing, trimming with UpdatePath, a
// partial search with AttachToPath or a whole one with ComputeNewPath. A forced call always
// searches anew.
void GPSRoute::Update(bool force) {
    kzf::ProfileScope profile("GPS_update");
    Vehicle* vehicle = RoadVehicle();
    if (!vehicle) return;
    const vector3d at = vehicle->GetPosition();
    const vector3d q(at.X, at.Y, 0.0f);
    // Path points have Z 0, so the destination and the vehicle's position are flattened to match;
    // a height difference would otherwise delay arrival and spoil the distance tests.
    destination.Z = 0.0f;
    if (force) {
        ComputeNewPath();
        lastCompute = lastUpdate = q;
    }
    const uint32_t now = GPS::Now();
    // A forced update skips the arrival test, so a destination set right beside the vehicle still
    // gets a path first.
    if (!force && Dist2(q, destination) < kArrival2) {
        Reset();
        return;
    }
    // A hidden route still notices arrival above, but spends no time on its path.
    if (!visible) return;
    if (Dist2(q, lastCompute) > kRecompute2) {
        // Far from the last computed place but too early: nothing is done at all, not even the
        // trimming below, until the period has passed.
        if (!(now > nextRecompute)) return;
        // Most re-searches only join the old path, and a whole one comes in now and then. With a
        // limit of 3 that would be three joins, a full search, then two joins before each further
        // full search, because the count restarts at 1.
        if (attachCount < kAttachesBeforeRecompute) {
            AttachToPath(q);
            ++attachCount;
        } else {
            ComputeNewPath();
            attachCount = 1;
        }
        lastCompute = lastUpdate = q;
        nextRecompute = now + kRecomputePeriodMs;
    } else if (Dist2(q, lastUpdate) > kNearUpdate2) {
        // A trim that removed driven points counts as a computation, so a vehicle that follows its
        // route keeps pushing the costlier search away.
        const bool cut = UpdatePath(q);
        lastUpdate = q;
        if (cut) lastCompute = q;
    }
}

void GPSRoute::ComputeNewPath() {
    kzf::ProfileScope profile("GPS computeNewPath");
    std::vector<vector3d> found;
    RetrievePath(destination, found);
    // RetrievePath resets the route when there is nobody to guide, and filling points after that
    // would revive it. A search that merely finds nothing leaves the route active with an empty
    // path, and a later update tries again.
    if (!active) return;
    FilterPath(destination, found);
    points = std::move(found);
    CreateGeometry();
    kzf::Println("GPS: route to (%.0f, %.0f) of %d points, %.0f units", double(destination.X), double(destination.Y),
                 int(points.size()), double(Length(points)));
}

// Fills out with the path between the guided object and the target, target end first. It stays
// empty when the search fails; when the guided object has no attributes the whole route is reset
// as well, so callers must look at active or at an empty result before they go on.
void GPSRoute::RetrievePath(const vector3d& target, std::vector<vector3d>& out) {
    kzf::ProfileScope profile("GPS retrievePath");
    out.clear();
    LevelObject* driving = GetGpsDrivingObject();
    // Taken anew for each search, since the player may have changed vehicle since the destination
    // was set.
    pathOwner = driving ? driving->physicAttributes : nullptr;
    if (!pathOwner) {
        Reset();
        return;
    }
    NavPath& path = pathOwner->path;
    path.destinationTriangle = kNoTriangle;
    const vector3d goal(target.X, target.Y, 999999.0f);
    if (!ComputeShortestPath(pathOwner, 0, 1, nullptr, driving, nullptr, &goal, nullptr, nullptr, 0, true, kSearchLimit))
        return;
    // The step count and the list are separate values; the smaller one keeps the indexing below in
    // range.
    const int32_t count = std::min<int32_t>(path.stepCount, int32_t(path.stepTriangles.size()));
    if (count <= 0) return;
    const PhysicMgr& mgr = PhysicMgr::GetInstance();
    // Steps off the road are trimmed from both ends only. For off, off, road, off, road, off the
    // loops stop at i = 2 and j = 4, and the off-road step 3 between them stays. With no road step
    // at all the loops stop where i and j meet, so one point is left.
    int32_t i = 0, j = count - 1;
    // A triangle that cannot be looked up ends a search where it stands.
    while (i < j && mgr.GetTriangle(path.stepTriangles[size_t(i)]) && !InRoadLayer(mgr, path.stepTriangles[size_t(i)])) ++i;
    while (i < j && mgr.GetTriangle(path.stepTriangles[size_t(j)]) && !InRoadLayer(mgr, path.stepTriangles[size_t(j)])) --j;
    // Walked backwards, which puts the destination end first.
    for (int32_t k = j; k >= i; --k) {
        vector3d w;
        NavPath::GetWaypoint(w, pathOwner, k, 0, 0);
        out.emplace_back(w.X, w.Y, 0.0f);
    }
}

// Joins the vehicle to the existing path with a search to a point on it, so that only the stretch
// near the vehicle is worked out again.
void GPSRoute::AttachToPath(const vector3d& q) {
    kzf::ProfileScope profile("GPS attachToPath");
    if (points.empty()) {
        ComputeNewPath();
        return;
    }
    int32_t k = -1;
    vector3d c = points.front();
    float best = FLT_MAX, along = 0.0f;
    for (size_t s = 0; s + 1 < points.size(); ++s) {
        const vector3d candidate = ClosestOnSegment(q, points[s], points[s + 1]);
        const float reach = along + std::sqrt(Dist2(points[s], candidate));
        // Weighs the way to the candidate against the path still left from it to the destination.
        // A point 2000 units away with 10000 left costs 1.4 + 3.0 = 4.4; one 3000 away with 4000
        // left costs 2.1 + 1.2 = 3.3 and wins.
        const float cost = 0.7f * std::sqrt(Dist2(q, candidate)) / 1000.0f + 0.3f * reach / 1000.0f;
        if (cost < best) {
            best = cost;
            k = int32_t(s);
            c = candidate;
        }
        along += std::sqrt(Dist2(points[s], points[s + 1]));
    }
    std::vector<vector3d> tail;
    RetrievePath(c, tail);
    // A failed search keeps the old path. The test must come before points.front(), because a
    // search that reset the route has emptied points too.
    if (tail.empty()) return;
    // The new piece already begins at the destination end of the old path, so it is a complete
    // route by itself.
    if (tail.front() == points.front()) {
        points = std::move(tail);
    } else {
        if (pathOwner && pathOwner->path.stepCount > 10000) return;
        const int32_t n = int32_t(points.size());
        if (k >= 1 && k < n - 2) points.resize(size_t(k));
        // The piece is cleaned towards the joining point first; the joined list is then filtered
        // towards the destination, which also smooths the seam.
        FilterPath(c, tail);
        points.insert(points.end(), tail.begin(), tail.end());
    }
    FilterPath(destination, points);
    CreateGeometry();
}

// Cuts off the driven end of the path without any search. It returns true only if points were
// removed, and leaves the path alone when the vehicle is nearest to its end or is 1500 units or
// more away from it.
bool GPSRoute::UpdatePath(const vector3d& q) {
    kzf::ProfileScope profile("GPS updatePath");
    if (points.size() <= 1) return false;
    vector3d c;
    const int32_t k = ClosestPointOnPath(q, points, c);
    if (c == points.back() || Dist2(c, q) >= 1500.0f * 1500.0f) return false;
    bool cut = false;
    if (k >= 0 && k < int32_t(points.size()) - 1) {
        // The part already driven goes.
        points.resize(size_t(k) + 1);
        cut = true;
    }
    // The new end is added only when it is more than 500 units from the last kept point, which
    // avoids a tiny final segment.
    if (Dist2(points.back(), c) > 250000.0f) points.push_back(c);
    FilterPath(destination, points);
    CreateGeometry();
    return cut;
}

// Gives the index of the segment that holds the closest point, or of its far end when that end is
// the closest point, so the index can equal the last point's. Among equal distances the first
// wins, and an empty list gives -1 and a zero point.
int32_t GPSRoute::ClosestPointOnPath(const vector3d& p, const std::vector<vector3d>& pts, vector3d& out) {
    if (pts.empty()) {
        out = vector3d();
        return -1;
    }
    int32_t index = 0;
    out = pts.front();
    float best = Dist2(p, out);
    for (size_t s = 0; s + 1 < pts.size(); ++s) {
        const vector3d d = pts[s + 1] - pts[s];
        // A zero-length segment adds nothing that its neighbours or the first point do not already
        // cover.
        if (Dot(d, d) <= 0.0f) continue;
        const vector3d c = ClosestOnSegment(p, pts[s], pts[s + 1]);
        const float d2 = Dist2(p, c);
        if (d2 < best) {
            best = d2;
            out = c;
            index = c == pts[s + 1] ? int32_t(s) + 1 : int32_t(s);
        }
    }
    return index;
}

// Works on a copy and writes it back at the end. The steps build on one another: merging first
// removes the jitter that would look like spikes or loops to the later ones. A path of two or more
// points never becomes empty, but it can shrink to one.
void GPSRoute::FilterPath(const vector3d& target, std::vector<vector3d>& pts) {
    kzf::ProfileScope profile("GPS filterPath");
    if (pts.size() < 2) return;
    std::vector<vector3d> p = pts;

    // 1. Close points merged.
    for (bool changed = true; changed;) {
        changed = false;
        if (p.size() >= 3) {
            // At both ends the inner neighbour goes and the end point stays, so this step does not
            // move the ends by itself. The loop below may still average an end with the point next
            // to it.
            if (Dist2(p[1], p[0]) < kMerge2) {
                p.erase(p.begin() + 1);
                changed = true;
            }
            if (p.size() >= 2 && Dist2(p[p.size() - 2], p.back()) < kMerge2) {
                p.erase(p.end() - 2);
                changed = true;
            }
        }
        for (size_t i = 0; i + 1 < p.size(); ++i)
            if (Dist2(p[i], p[i + 1]) < kMerge2) {
                // Two close points become their midpoint. Each change removes a point, so the
                // repetition must come to an end.
                p[i] = (p[i] + p[i + 1]) * 0.5f;
                p.erase(p.begin() + std::ptrdiff_t(i) + 1);
                changed = true;
            }
    }

    // 2. Spikes: points where the path turns back by more than 120 degrees.
    for (bool removed = true; removed && p.size() >= 3;) {
        removed = false;
        for (size_t a = 1; a + 1 < p.size(); ++a) {
            // Both vectors point away from the corner: straight on gives a dot product of -1, a
            // right angle 0 and a full reversal 1. Above 0.5 they are less than 60 degrees apart,
            // which is a turn of more than 120.
            const vector3d u = UnitOrSame(p[a + 1] - p[a]), w = UnitOrSame(p[a - 1] - p[a]);
            if (Dot(u, w) > 0.5f) {
                p.erase(p.begin() + std::ptrdiff_t(a));
                removed = true;
            }
        }
    }

    // 3. A detour at the first point: the path starts where it comes back closest to its start.
    if (p.size() >= 3) {
        const size_t n = p.size();
        const vector3d first = p[0];
        // A return must be closer to the start than the far end of the path is, and bound then
        // falls with each better find, so the closest return wins.
        float bound = Dist2(first, p.back()), previous = 0.0f;
        bool armed = false;
        int32_t found = -1;
        vector3d c;
        for (size_t k = 0; k + 1 < n; ++k) {
            const vector3d near = ClosestOnSegment(first, p[k], p[k + 1]);
            const float d = Dist2(first, near);
            // The first segment touches the start, so its distance is 0. Only after the path has
            // been more than 300 units away and comes nearer again can a return count; otherwise
            // the opening segments would match at once.
            if (!armed && d < previous && previous > kArm2) armed = true;
            if (armed && d < bound && d < kMerge2) {
                found = int32_t(k);
                c = near;
                bound = d;
            }
            previous = d;
        }
        // The last segment is left out, so at least three points remain after the first erase and
        // two after the one that may follow.
        if (found >= 0 && found < int32_t(n) - 2) {
            p.erase(p.begin(), p.begin() + found);
            if (Dist2(p[0], c) < kMerge2) {
                p.erase(p.begin());
                p[0] = c;
            } else {
                p[0] = c;
            }
        }
    }

    // 4. A detour at the last point, the same walk backwards.
    if (p.size() >= 3) {
        const size_t n = p.size();
        const vector3d last = p.back();
        float bound = Dist2(p[0], last), previous = 0.0f;
        bool armed = false;
        int32_t found = -1;
        vector3d c;
        for (int32_t k = int32_t(n) - 2; k >= 0; --k) {
            const vector3d near = ClosestOnSegment(last, p[size_t(k)], p[size_t(k) + 1]);
            const float d = Dist2(last, near);
            if (!armed && d < previous && previous > kArm2) armed = true;
            if (armed && d < bound && d < kMerge2) {
                found = k;
                c = near;
                bound = d;
            }
            previous = d;
        }
        // Keeps the points up to the start of the segment found and ends the path at its closest
        // point. Finds on the first two segments are ignored, as they would leave almost no path.
        if (found >= 2) {
            p.resize(size_t(found) + 1);
            p.push_back(c);
        }
    }

    // 5. Exact duplicates of a neighbour.
    for (size_t i = 0; i + 1 < p.size(); ++i)
        if (p[i] == p[i + 1]) p.erase(p.begin() + std::ptrdiff_t(i) + 1);

    // 6. Trimmed at the point closest to the destination.
    {
        vector3d c;
        const int32_t k = ClosestPointOnPath(target, p, c);
        if (k == 0) {
            p[0] = c;
        } else if (k > 0) {
            p.erase(p.begin(), p.begin() + (k - 1));
            p[0] = c;
        }
    }

    // 7. The first loop cut: the segment pair that crosses, or whose starts lie close.
    if (p.size() >= 4) {
        const int32_t n = int32_t(p.size());
        bool done = false;
        // i runs from the destination end and j from the far end inwards, so the first hit for an
        // i is its longest loop. j starts at i + 2 because neighbouring segments share a point and
        // would always meet.
        for (int32_t i = 0; i < n - 1 && !done; ++i)
            for (int32_t j = n - 2; j >= i + 2 && !done; --j) {
                const vector3d& a = p[size_t(i)];
                const vector3d& b = p[size_t(j)];
                const float dxi = p[size_t(i) + 1].X - a.X, dyi = p[size_t(i) + 1].Y - a.Y;
                const float dxj = p[size_t(j) + 1].X - b.X, dyj = p[size_t(j) + 1].Y - b.Y;
                const float cross = dxi * dyj - dxj * dyi;
                bool cut = Dist2(a, b) < kLoopNear2;
                if (!cut && cross == 0.0f) {
                    // Parallel: only segments on one line that overlap meet (parallel streets
                    // of a grid do not).
                    const float li = dxi * dxi + dyi * dyi;
                    const float side = (b.X - a.X) * dyi - (b.Y - a.Y) * dxi;
                    if (li > 0.0f && side == 0.0f) {
                        // t0 and t1 are the ends of segment j in lengths of segment i. With i from
                        // 0 to 4000 and j from 6000 to 3000 on one line they are 1.5 and 0.75, and
                        // the segments overlap.
                        const float t0 = ((b.X - a.X) * dxi + (b.Y - a.Y) * dyi) / li;
                        const float t1 = ((p[size_t(j) + 1].X - a.X) * dxi + (p[size_t(j) + 1].Y - a.Y) * dyi) / li;
                        cut = std::max(t0, t1) >= 0.0f && std::min(t0, t1) <= 1.0f;
                    }
                } else if (!cut) {
                    // ti and tj say how far along each segment the lines meet; both must lie
                    // within 0 to 1. For (0, 0) to (4000, 0) and (2000, 2000) to (2000, -2000),
                    // cross is -16000000 and both come out as 0.5.
                    const float ti = ((a.Y - b.Y) * dxj - (a.X - b.X) * dyj) / cross;
                    const float tj = ((a.Y - b.Y) * dxi - (a.X - b.X) * dyi) / cross;
                    cut = ti >= 0.0f && ti <= 1.0f && tj >= 0.0f && tj <= 1.0f;
                }
                if (cut) {
                    // Points i and j stay and those between them go: with i = 0 and j = 3, points
                    // 1 and 2 are removed. The crossing itself is not added. a and b refer into p
                    // and must not be used after this.
                    p.erase(p.begin() + i + 1, p.begin() + j);
                    done = true;
                }
            }
    }
    pts = std::move(p);
}

void GPSRoute::CreateGeometry() {
    kzf::ProfileScope profile("GPS createGeometry");
    ++geometryBuilds;
    CreateGeometry(map, points, width, colour, vertices, colours, indices);
}

// Turns the path into triangles in map pixels: a cross-section of four vertices at each end, six
// vertices at each corner, and strips between them. Three points give 14 vertices and 45 indices.
// The outputs are cleared first, so unusable input leaves nothing to draw.
void GPSRoute::CreateGeometry(const MapTexture* m, const std::vector<vector3d>& pts, float w, quarra::color c,
                              std::vector<vector3d>& V, std::vector<quarra::color>& C, std::vector<uint16_t>& I) {
    V.clear();
    C.clear();
    I.clear();
    // The largest count let through, 10923, gives 65534 vertices; one point more would give 65540.
    const size_t n = pts.size();
    // 16-bit indices: 6n - 4 vertices must stay below 65536.
    if (!m || n < 2 || n > 10923) return;
    const float spanX = m->MaxX() - m->MinX(), spanY = m->MaxY() - m->MinY();
    if (spanX == 0.0f || spanY == 0.0f) return;
    const float W = float(m->width), H = float(m->height);
    // World Y grows upwards and pixel Y downwards, hence the 1 minus. On a 512 by 512 map that
    // spans -1000 to 1000 both ways, the point (500, 500) lands at pixel (384, 128).
    std::vector<vector3d> q(n);
    for (size_t i = 0; i < n; ++i)
        q[i] = vector3d(W * (pts[i].X - m->MinX()) / spanX, H * (1.0f - (pts[i].Y - m->MinY()) / spanY), 0.0f);
    std::vector<vector3d> normal(n - 1);
    for (size_t k = 0; k + 1 < n; ++k) {
        const vector3d d = q[k + 1] - q[k];
        const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
        normal[k] = vector3d(-d.Y, d.X, 0.0f);
        // A zero-length segment keeps a zero normal rather than one divided by zero.
        if (length > 0.0f) normal[k] = normal[k] * (1.0f / length);
    }
    // The same colour with no alpha: the outermost unit on each side fades from solid to
    // transparent, which softens the band's edges.
    const quarra::color clear(c.R, c.G, c.B, 0);
    auto push = [&](const vector3d& at, bool solid) {
        V.push_back(at);
        C.push_back(solid ? c : clear);
    };
    // Lanes 0 to 3 run across the band: clear, solid, solid, clear. Every index array below keeps
    // this order.
    auto section = [&](const vector3d& p, const vector3d& d) {
        push(p - d * (w + 1.0f), false);
        push(p - d * w, true);
        push(p + d * w, true);
        push(p + d * (w + 1.0f), false);
    };
    // Stitches cross-section a to b (lanes 0..3); `keep` chooses the triangles of a joint.
    auto stitch = [&](const uint16_t a[4], const uint16_t b[4], const bool* keep) {
        // Three quads of two triangles each, between neighbouring lanes; keep has one entry per
        // triangle, in the order they are added.
        for (int k = 0; k < 3; ++k) {
            if (!keep || keep[2 * k]) I.insert(I.end(), {b[k], a[k], b[k + 1]});
            if (!keep || keep[2 * k + 1]) I.insert(I.end(), {b[k + 1], a[k], a[k + 1]});
        }
    };
    section(q[0], normal[0]);
    uint16_t outgoing[4] = {0, 1, 2, 3};
    for (size_t i = 1; i + 1 < n; ++i) {
        const vector3d& p = q[i];
        const vector3d np = normal[i - 1], nn = normal[i];
        vector3d m2 = np + nn;
        const float ml = std::sqrt(m2.X * m2.X + m2.Y * m2.Y);
        if (ml > 0.0f) m2 = m2 * (1.0f / ml);
        const float along = m2.X * np.X + m2.Y * np.Y;
        // Dividing the unit bisector by its share along the normal makes it reach the point where
        // both inner edges meet. At a right angle that share is 0.707 and the length becomes
        // 1.414. On a full reversal the normals cancel, and the inner corner stays at p.
        if (along != 0.0f) m2 = m2 * (1.0f / along);
        // The difference of two angles can leave the half-circle range: from 170 to -170 degrees
        // it is -340, which the loops bring back to a turn of 20.
        float turn = float(std::atan2(double(nn.Y), double(nn.X)) - std::atan2(double(np.Y), double(np.X)));
        while (turn < -float(M_PI)) turn += 2.0f * float(M_PI);
        while (turn > float(M_PI)) turn -= 2.0f * float(M_PI);
        // Taken before the pushes below, so that base + n names the n-th of the corner's six
        // vertices.
        const uint16_t base = uint16_t(V.size());
        uint16_t in[4], out[4];
        static const bool kPositive[6] = {true, true, true, false, false, false};
        static const bool kNegative[6] = {false, false, false, true, true, true};
        // The sign of the turn tells which side is inner. That side uses two shared vertices on
        // the bisector; the outer side gets a pair for each of the two normals, and the joint's
        // triangles fill the wedge between them.
        if (turn >= 0.0f) {
            push(p - np * (w + 1.0f), false);
            push(p - np * w, true);
            push(p - nn * (w + 1.0f), false);
            push(p - nn * w, true);
            push(p + m2 * w, true);
            push(p + m2 * (w + 1.0f), false);
            const uint16_t a[4] = {base, uint16_t(base + 1), uint16_t(base + 4), uint16_t(base + 5)};
            const uint16_t b[4] = {uint16_t(base + 2), uint16_t(base + 3), uint16_t(base + 4), uint16_t(base + 5)};
            std::copy(a, a + 4, in);
            std::copy(b, b + 4, out);
        } else {
            push(p + np * w, true);
            push(p + np * (w + 1.0f), false);
            push(p - m2 * (w + 1.0f), false);
            push(p - m2 * w, true);
            push(p + nn * w, true);
            push(p + nn * (w + 1.0f), false);
            const uint16_t a[4] = {uint16_t(base + 2), uint16_t(base + 3), base, uint16_t(base + 1)};
            const uint16_t b[4] = {uint16_t(base + 2), uint16_t(base + 3), uint16_t(base + 4), uint16_t(base + 5)};
            std::copy(a, a + 4, in);
            std::copy(b, b + 4, out);
        }
        stitch(outgoing, in, nullptr);
        // The joint: the triangles with two equal corners left out.
        stitch(in, out, turn >= 0.0f ? kPositive : kNegative);
        // The next strip starts from the corner's second edge, the one square to the following
        // segment.
        std::copy(out, out + 4, outgoing);
    }
    const uint16_t last = uint16_t(V.size());
    section(q[n - 1], normal[n - 2]);
    const uint16_t end[4] = {last, uint16_t(last + 1), uint16_t(last + 2), uint16_t(last + 3)};
    stitch(outgoing, end, nullptr);
}

// The capacities go to zero with the buffers, so the next Draw builds them again from the vertices
// still held here.
void GPSRoute::ReleaseBuffers() {
    streams_ = nullptr;
    positionBuffer_ = colourBuffer_ = indexBuffer_ = nullptr;
    vertexCapacity_ = indexCapacity_ = 0;
}

void GPSRoute::Draw() {
    if (points.size() <= 1 || !visible || indices.empty()) return;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return;
    const uint32_t vertexCount = uint32_t(vertices.size()), indexCount = uint32_t(indices.size());
    if (!streams_ || vertexCount > vertexCapacity_ || indexCount > indexCapacity_) {
        // Growing at least to double keeps a slowly lengthening route from rebuilding its buffers
        // often: from a capacity of 100, a need of 101 gives 200 and a need of 350 gives 350. Both
        // capacities grow even if only one ran out.
        vertexCapacity_ = std::max(vertexCount, vertexCapacity_ * 2);
        indexCapacity_ = std::max(indexCount, indexCapacity_ * 2);
        // The buffers read from copies of the route's own, which stay put until the next growth.
        positionBuffer_ = colourBuffer_ = indexBuffer_ = nullptr;
        // assign may move the arrays, so the buffers that read from them have to be let go first.
        // The sizes are bytes: 12 for a position, 4 for a colour, 2 for an index.
        stagedPositions_.assign(size_t(vertexCapacity_) * 12, 0);
        stagedColours_.assign(size_t(vertexCapacity_) * 4, 0);
        stagedIndices_.assign(size_t(indexCapacity_) * 2, 0);
        positionBuffer_ = driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_DYNAMIC, vertexCapacity_ * 12,
                                               stagedPositions_.data(), false);
        colourBuffer_ = driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_DYNAMIC, vertexCapacity_ * 4,
                                             stagedColours_.data(), false);
        indexBuffer_ = driver->createBuffer(quarra::EBT_INDEX, quarra::EBU_DYNAMIC, indexCapacity_ * 2,
                                            stagedIndices_.data(), false);
        constexpr uint32_t mask = (1u << quarra::EVA_POSITION) | (1u << quarra::EVA_COLOR0);
        streams_ = quarra::CVertexStreams::allocate(mask);
        if (!positionBuffer_ || !colourBuffer_ || !indexBuffer_ || !streams_) {
            // Without streams the next Draw enters this block again and retries.
            streams_ = nullptr;
            vertexCapacity_ = indexCapacity_ = 0;
            return;
        }
        quarra::SVertexStream layout[2];
        layout[0].Buffer = positionBuffer_;
        layout[0].ValueType = quarra::EVVT_FLOAT;
        layout[0].ComponentCount = 3;
        layout[0].Stride = 12;
        layout[1].Buffer = colourBuffer_;
        layout[1].ValueType = quarra::EVVT_UNSIGNED_BYTE;
        layout[1].ComponentCount = 4;
        layout[1].Stride = 4;
        streams_->setStreams(layout, mask, false);
        streams_->updateFlags(false);
    }
    // Raw copies, which need vector3d to be three packed floats and a colour four bytes, as the
    // stream layout above declares.
    std::memcpy(stagedPositions_.data(), vertices.data(), size_t(vertexCount) * 12);
    std::memcpy(stagedColours_.data(), colours.data(), size_t(vertexCount) * 4);
    std::memcpy(stagedIndices_.data(), indices.data(), size_t(indexCount) * 2);
    for (quarra::IBuffer* b : {positionBuffer_.get(), colourBuffer_.get(), indexBuffer_.get()})
        if (b->Usage != quarra::EBU_CLIENT) b->markDirty();
    // Set on every draw, as the buffers may be larger than the route in use.
    streams_->VertexCount = vertexCount;
    quarra::SPrimitiveDescription triangles;
    triangles.IndexBuffer = indexBuffer_;
    triangles.IndexType = quarra::EIT_16BIT;
    triangles.IndexCount = indexCount;
    triangles.FirstVertex = 0;
    triangles.EndVertex = vertexCount;
    triangles.PrimitiveType = quarra::EPT_TRIANGLES;
    driver->drawPrimitives(streams_.get(), triangles);
    // The batcher copies what it takes before the copies are written again.
    driver->flushBatch();
}

// --- GPS --------------------------------------------------------------------------------------------

GPS::GPS() : mission_(kMissionColour), player_(kPlayerColour) {}

// Built on first use, and the same object for the life of the process.
GPS* GPS::GetInstance() {
    static GPS instance;
    return &instance;
}

void GPS::SetClock(Clock clock) {
    g_clock = clock;
}

// Needs no GPS object, since the routes' constructors call it while the one object is still being
// built; reaching for GetInstance there would re-enter its unfinished initialisation.
uint32_t GPS::Now() {
    return g_clock ? g_clock() : Application::GetDeviceTimeMs();
}

bool GPS::AddMissionWaypoint(const vector3d& point) {
    const bool set = mission_.SetDestination(point, map_);
    // Recorded even when no route could be made, so the list holds all mission destinations and
    // not just the reachable ones.
    waypoints_.push_back(point);
    // A route leads to one place: with several the mission route is off.
    if (waypoints_.size() > 1) ClearMissionRoute();
    return set;
}

void GPS::RemoveMissionWaypoint(const vector3d& point) {
    for (auto it = waypoints_.begin(); it != waypoints_.end(); ++it)
        if (Dist2(*it, point) < kSamePlace * kSamePlace) {
            // Erasing ends the walk, as the iterator is no longer valid. Only the first match
            // goes, so a place added twice has to be removed twice.
            waypoints_.erase(it);
            break;
        }
    if (waypoints_.empty()) ClearMissionRoute();
}

void GPS::ClearMissionRoute() {
    mission_.Reset();
}

void GPS::ClearPlayerRoute() {
    player_.Reset();
}

bool GPS::SetWaypointFromMap(int32_t x, int32_t y) {
    const MapTexture* m = map_;
    // A map without a texture has no pixels to pick.
    if (!m || m->width <= 0 || m->height <= 0) return false;
    const float W = float(m->width), H = float(m->height);
    // The pixel is held to the map and measured from its centre, which is taken as the world's
    // origin. On a map 8000 units and 512 pixels each way, pixel (384, 128) becomes (2000, 2000).
    const vector3d point((m->MaxX() - m->MinX()) * (std::clamp(float(x), 0.0f, W) / W - 0.5f),
                         (m->MaxY() - m->MinY()) * (0.5f - std::clamp(float(y), 0.0f, H) / H), 0.0f);
    return player_.SetDestination(point, map_);
}

void GPS::ClearDestinationMarker() {
    RemoveDestinationMarker();
}

// A setting of 1 turns the automatic flag on and shows the mission route; other values show it
// only if that flag is still on. After Deactivate(1), Activate(0) leaves the route hidden, while
// after Deactivate(0) it brings it back. The player's route is not touched.
void GPS::Activate(int32_t setting) {
    RecordStandInCall("GPS::Activate " + std::to_string(setting));
    if (setting == 1) {
        mission_.automatic = 1;
        mission_.visible = 1;
    } else if (mission_.automatic) {
        mission_.visible = 1;
    }
}

void GPS::Deactivate(int32_t setting) {
    RecordStandInCall("GPS::Deactivate " + std::to_string(setting));
    if (setting == 1) mission_.automatic = 0;
    mission_.visible = 0;
}

void GPS::Update(const vector3d&, bool force) {
    if (!GuidedVehicle()) return;
    // Taking the wheel with a route waiting (set on foot, or before a --start-in seat): the route
    // goes on from the vehicle. Only then: made before the first key, the body changes how a car
    // driven without a destination starts and brakes.
    if (force && HasDestination()) GiveGroundedBody(RoadVehicle());
    // The forced case must give the vehicle its body above first, because the search reads the
    // vehicle's attributes.
    if (mission_.active) mission_.Update(force);
    if (player_.active) player_.Update(force);
}

float GPS::GetMissionRouteLength() const {
    return Length(mission_.points);
}

// The routes hold their own pointer to the map, so it is handed to them as well. None of the three
// owns it: the texture has to outlive its use here or be replaced with null, which makes
// CreateGeometry produce nothing.
void GPS::SetMapTexture(MapTexture* m) {
    map_ = m;
    mission_.map = m;
    player_.map = m;
}

quarra::CMaterial* GPS::RouteMaterial() {
    // One attempt only, successful or not, so a failing effect is not loaded again on every frame.
    // A missing driver does not count as an attempt.
    if (materialTried_) return material_.get();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return nullptr;
    materialTried_ = true;
    quarra::CColladaDatabase database(kCustomNonTexturedFile);
    quarra::RefPtr<quarra::CMaterialRenderer> renderer =
        database.isLoaded() ? database.createMaterialFromEffect(driver, kRouteEffect) : nullptr;
    if (renderer) {
        uint8_t technique = renderer->getTechniqueID("default");
        if (technique == 255) technique = 0;
        material_ = quarra::CMaterial::allocate(renderer.get());
        if (material_) material_->setTechnique(technique);
    } else if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager()) {
        // The engine's own blended vertex-colour material stands in for a missing effect.
        material_ = renderers->createBuiltInMaterial(kRouteFallbackRenderer);
    }
    return material_.get();
}

// Rotates about centre, then scales, then moves by the screen position. With a quarter turn,
// centre (100, 100), scale 2 and position (10, 20), the map point (110, 100) goes to (210, 240),
// and the centre itself to (210, 220).
quarra::matrix4 GPS::DrawTransform() const {
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float o = centre[0], t = centre[1], X = screenPosition[0], Y = screenPosition[1];
    const float sx = scale[0], sy = scale[1];
    quarra::matrix4 world;
    world[0] = sx * c;
    world[1] = sy * s;
    world[4] = -sx * s;
    world[5] = sy * c;
    world[12] = X + sx * (s * t + o - c * o);
    world[13] = Y + sy * (t - s * o - c * t);
    return world;
}

void GPS::Draw() {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CMaterial* material = driver ? RouteMaterial() : nullptr;
    if (!material) return;
    const quarra::matrix4 world = DrawTransform();
    // The world transform and the scissor state are put back at the end, so what is drawn next
    // does not inherit the map's.
    const quarra::matrix4 before = driver->getTransform(quarra::ETS_WORLD);
    driver->setTransform(quarra::ETS_WORLD, world);
    driver->setMaterial(material, material->getTechnique(), nullptr);
    quarra::rect savedScissor;
    bool savedEnable = false;
    if (clip) {
        savedScissor = driver->getScissor();
        savedEnable = driver->getScissorEnable();
        driver->setScissor(quarra::rect(clipRect[0], clipRect[1], clipRect[2], clipRect[3]));
        driver->setScissorEnable(true);
    }
    // The mission's route is drawn second and so lies on top where the two overlap.
    if (player_.active) player_.Draw();
    if (mission_.active) mission_.Draw();
    if (clip) {
        driver->setScissorEnable(savedEnable);
        driver->setScissor(savedScissor);
    }
    driver->setTransform(quarra::ETS_WORLD, before);
}

// --- the story's names ------------------------------------------------------------------------------

void GPS::AddDestination(const vector3d& point) {
    RecordStandInCall("GPS::AddDestination " + PointText(point));
    AddMissionWaypoint(point);
}

void GPS::RemoveDestination(const vector3d& point) {
    RecordStandInCall("GPS::RemoveDestination " + PointText(point));
    RemoveMissionWaypoint(point);
}

void GPS::ClearDestinations() {
    RecordStandInCall("GPS::ClearDestinations");
    waypoints_.clear();
    ClearMissionRoute();
    ClearDestinationMarker();
}

// Lets go of what depends on the video driver but keeps the routes. Clearing the tried flag
// matters: without it RouteMaterial would go on returning null.
void GPS::ReleaseDeviceObjects() {
    mission_.ReleaseBuffers();
    player_.ReleaseBuffers();
    material_ = nullptr;
    materialTried_ = false;
}

void GPS::Reset() {
    waypoints_.clear();
    mission_.Reset();
    player_.Reset();
    // The routes' own Reset leaves these fields alone, so they are set here. pathOwner is a plain
    // pointer into a game object and must not be carried over to a time when that object may be
    // gone.
    mission_.visible = player_.visible = 1;
    mission_.automatic = player_.automatic = 1;
    mission_.attachCount = player_.attachCount = 0;
    mission_.nextRecompute = player_.nextRecompute = Now();
    mission_.pathOwner = player_.pathOwner = nullptr;
}
