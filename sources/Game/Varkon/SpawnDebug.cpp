// The population's debugging aids: the "Spawn zones" page of the remote debugger (a zone chosen
// by index, switched on and off one at a time or all together, and the drawing switches) and
// the debug lines of the centres, of the parked-vehicle points and of one zone. Only the
// activation buttons change spawning. Game thread.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/States/DebugDraw.h"
#include "quarra/debugger/Tweakable.h"

#include <cstdio>
#include <cstring>

using quarra::vector3d;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr float kMarkRadius = 50.0f;
constexpr int32_t kMarkSegments = 360;
constexpr int32_t kCircleSegments = 32;

// R, G, B, A bytes as the batch's AARRGGBB word.
uint32_t Argb(const uint8_t c[4]) {
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

class SpawnZonesPage : public quarra::Tweakable {
public:
    explicit SpawnZonesPage(SpawnMgr* mgr) : quarra::Tweakable("Spawn zones"), mgr_(mgr) {
        AddInt("Zone", &mgr->debugZoneIndex);
        char range[32];
        std::snprintf(range, sizeof range, "[0,%i]", int(mgr->zones.size()) - 1);
        SetRangeAndDesc("Zone", range, "");
        AddButton("Desactivate this zone", &button_);
        AddButton("Activate this zone", &button_);
        AddBool("Debug this zone", &mgr->debugThisZone);
        BeginGroup("Spawn point");
        AddBool("Debug ParkedCars", &mgr->debugParkedCars);
        AddBool("Debug ParkedBoats", &mgr->debugParkedBoats);
        AddBool("Debug ParkedPlanes", &mgr->debugParkedPlanes);
        EndGroup();
        AddButton("Desactivate all zones", &button_);
        AddButton("Activate all zones", &button_);
    }

protected:
    void onValueChanged(const char* name) override {
        if (isButton(name)) mgr_->OnDebugButton(name);
    }

private:
    SpawnMgr* mgr_;
    quarra::EngineString button_;
};

} // namespace

void SpawnMgr::CreateDebugPage() {
    if (!debugPage_) debugPage_ = new SpawnZonesPage(this);
}

void SpawnMgr::DeleteDebugPage() {
    delete debugPage_;
    debugPage_ = nullptr;
}

void SpawnMgr::OnDebugButton(const char* name) {
    if (!name) return;
    const bool all = std::strcmp(name, "Activate all zones") == 0;
    if (all || std::strcmp(name, "Desactivate all zones") == 0) {
        for (SpawnZone* zone : zones) zone->active = all;
        return;
    }
    const bool one = std::strcmp(name, "Activate this zone") == 0;
    if (!one && std::strcmp(name, "Desactivate this zone") != 0) return;
    // The page's range ends at the last zone, but the index starts beyond it on small levels.
    if (debugZoneIndex < 0 || size_t(debugZoneIndex) >= zones.size()) return;
    zones[size_t(debugZoneIndex)]->active = one;
}

void SpawnMgr::DebugDrawSpawnCircles() {
    if (!showSpawnCircle) return;
    for (int32_t kind = 0; kind < kSpawnKindCount; ++kind) {
        const SpawnCenter* c = GetCenterForKind(kind);
        const uint32_t colour = Argb(c->config->color);
        DebugDraw::AddCircle(c->innerPoint, c->innerRadius, kCircleSegments, colour);
        DebugDraw::AddCircle(c->outerPoint, c->outerRadius, kCircleSegments, colour);
    }
}

void SpawnMgr::DebugDrawSpawnPoints(int32_t kind, int32_t type) {
    const LevelObject* player = GetPlayer();
    if (!player) return;
    const vector3d at = player->GetPosition();
    for (SpawnPoint* point : points) {
        if (point->kind != kind || (type != -1 && point->type != type)) continue;
        const vector3d q(point->position.X, point->position.Y, at.Z + 100.0f);
        const uint32_t colour = IsSpawnedObjectNear(point->position, point->kind, nullptr) ? kRed : kWhite;
        DebugDraw::AddCircle(q, kMarkRadius, kMarkSegments, colour);
        DebugDraw::AddLineRaised(q, at, 0.0f, colour);
    }
}

void SpawnMgr::DebugDrawZone(const SpawnZone* zone) {
    const LevelObject* player = GetPlayer();
    if (!zone || !player) return;
    const vector3d at = player->GetPosition();
    const vector3d q(zone->position.X, zone->position.Y, at.Z + 100.0f);
    const uint32_t colour = zone->active ? kWhite : kRed;
    DebugDraw::AddCircle(q, kMarkRadius, kMarkSegments, colour);
    DebugDraw::AddBoxEdges(zone->boxMin, zone->boxMax, colour);
    DebugDraw::AddLineRaised(q, at, 0.0f, colour);
    for (const SpawnLocation& location : zone->locations) {
        const vector3d l(location.position.X, location.position.Y, at.Z + 50.0f);
        DebugDraw::AddCircle(l, kMarkRadius, kMarkSegments, colour);
        DebugDraw::AddLineRaised(l, q, 0.0f, colour);
    }
}
