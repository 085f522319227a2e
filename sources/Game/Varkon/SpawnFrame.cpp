// The spawn manager's frame: the population counted, the device's limits and the wanted level
// turned into budgets, and the budgets spent over the zones in range in random order; the
// reservations of the random encounters and the refill the in-game menu asks for. Game thread.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/GameQueries.h"
#include "Core/PerformanceProfile.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>

// Global switch beside the manager's spawnEnabled. With either one off, Update still moves the
// spawn centres but returns before it touches zones, collection or budgets.
bool useSpawn = true;

namespace {

// Police are told by the first blip entry being 0 or above; a null metatype or an empty blip list
// counts as not police.
bool IsPolice(const MetaType* meta) { return meta && !meta->blips.empty() && meta->blips[0] >= 0; }

// A budget: what the limit leaves of the count, never below 0.
int32_t Budget(int32_t limit, int32_t alive) { return std::max(limit - alive, 0); }

// The count that a zone's day or night limit is compared with in Update. A kind without a counter
// here gives 0, which exceeds no unsigned limit, so such a zone is not held back by its limit.
int32_t CategoryCount(int32_t kind, const SpawnCounts& counts) {
    switch (kind) {
    case kSpawnCivilian: return counts.civilians;
    case kSpawnVehicle: return counts.vehicles;
    case kSpawnParkedVehicle: return counts.parked;
    case kSpawnCops: return counts.copCiv;
    default: return 0;
    }
}

// Stands in when no trySpawn hook is set, so that Update can call one function pointer in both
// cases.
bool DefaultTrySpawn(SpawnZone* zone, int32_t kind, bool police) { return zone->TrySpawn(kind, police); }

} // namespace

// Holds places for encounters: Count adds the reserved numbers to the living ones, which shrinks
// the budgets in Update before the reserved characters exist. Clearing populating marks that
// Update has not yet reached its spawning stage since this call.
void SpawnMgr::ReservePopulation(int32_t civilians, int32_t vehicles, int32_t parked) {
    auto reserve = [](int32_t& reserved, int32_t value) {
        // A reservation can only be raised or cleared. With 5 reserved, asking for 3 leaves 5,
        // asking for 8 gives 8, and 0 drops it to 0.
        if (reserved < value || value == 0) reserved = value;
    };
    reserve(reservedCivilians, civilians);
    reserve(reservedVehicles, vehicles);
    reserve(reservedParked, parked);
    populating = false;
}

// Adds to what the caller passes in, so the struct must start zeroed. Uncounted objects are
// skipped before any category and so use up no budget. Police on foot are counted twice on
// purpose, in civilians and in copCiv, and police vehicles likewise in vehicles and copVehicle.
void SpawnMgr::Count(SpawnCounts& counts) {
    kzf::ProfileScope scope("Count");
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next) {
        if (o->flags & kFlagNotCounted) {
            ++counts.uncounted;
            continue;
        }
        const bool police = IsPolice(o->metaType);
        if (Character* character = AsCharacter(o)) {
            if (character->isSeated()) {
                // A seated driver or passenger shows through its vehicle's count unless the
                // character itself is drawn.
                const quarra::ISceneNode* node = character->sceneNode.get();
                const uint32_t shown = quarra::ISceneNode::EFlagTrulyVisible;
                if (!(node && (node->getFlags() & shown) == shown)) ++counts.civilians;
            } else {
                ++counts.civilians;
                if (police) ++counts.copCiv;
            }
        } else if (Vehicle* vehicle = AsVehicle(o)) {
            // Seat 0 decides between driven and parked: a vehicle whose only occupant sits
            // elsewhere counts as parked. The seat count is tested first so that seat 0 is not
            // asked for where there is none.
            if (vehicle->GetSeatCount() >= 1 && vehicle->getOccupant(0)) {
                ++counts.vehicles;
                if (police) ++counts.copVehicle;
            } else {
                ++counts.parked;
            }
        }
    }
    counts.civilians += reservedCivilians;
    counts.vehicles += reservedVehicles;
    counts.parked += reservedParked;
    CountDelayed(counts);
}

void SpawnMgr::PublishCounts(const SpawnCounts& c) {
    // The counter table searches and locks per write: only what changed is written.
    const SpawnCounts& p = lastCounts;
    // The first call after a reset writes all the counters. Compared with a zeroed lastCounts, a
    // count of 0 would otherwise look unchanged and never reach the table.
    const bool all = !countsPublished_;
    if (all || c.civilians != p.civilians) SetDebugCounter("spawn.civilians", c.civilians);
    if (all || c.vehicles != p.vehicles) SetDebugCounter("spawn.vehicles", c.vehicles);
    if (all || c.parked != p.parked) SetDebugCounter("spawn.parked", c.parked);
    if (all || c.copCiv != p.copCiv) SetDebugCounter("spawn.copCiv", c.copCiv);
    if (all || c.copVehicle != p.copVehicle) SetDebugCounter("spawn.copVehicle", c.copVehicle);
    if (all || c.uncounted != p.uncounted) SetDebugCounter("spawn.uncounted", c.uncounted);
    countsPublished_ = true;
    lastCounts = c;
}

// The timer also runs while nothing changes, so the first change after two quiet seconds is
// printed at once, while a quick series of changes shares one line. The uncounted number does not
// trigger a report.
void SpawnMgr::ReportPopulation(const SpawnCounts& c, int32_t dt) {
    // On the console once every two seconds while it changes: what lives around the camera.
    reportTimer_ += dt;
    const SpawnCounts& r = reportedCounts_;
    const bool changed = c.civilians != r.civilians || c.vehicles != r.vehicles || c.parked != r.parked ||
                         c.copCiv != r.copCiv || c.copVehicle != r.copVehicle;
    if (!changed || reportTimer_ < 2000) return;
    reportTimer_ = 0;
    reportedCounts_ = c;
    kzf::Println("SpawnMgr: %d civilians, %d vehicles, %d parked, %d police on foot, %d police vehicles alive; "
                 "%d zones in range; %d despawned into pools, %d unloaded; %d parked by the zones",
                 int(c.civilians), int(c.vehicles), int(c.parked), int(c.copCiv), int(c.copVehicle),
                 int(visibleZones.size()), int(returnedToPools), int(unloadedObjects), int(parkedPlaced));
}

void SpawnMgr::Update(int32_t dt) {
    // 1. The parked-vehicle points, as the page's switches ask.
    if (debugParkedCars) DebugDrawSpawnPoints(kSpawnParkedVehicle, 1);
    if (debugParkedBoats) DebugDrawSpawnPoints(kSpawnParkedVehicle, 2);
    if (debugParkedPlanes) DebugDrawSpawnPoints(kSpawnParkedVehicle, 4);
    // 2. A refill runs behind the in-game menu whatever pauses the rest.
    if (!refillRequested && ((gamePaused ? gamePaused() : IsPauseMenuOpen()) || spawnSuspended)) return;

    kzf::Profiler* const profiler = kzf::getProfiler();
    kzf::ProfileScope scope(profiler, "SpawnMgr::Update");
    // Runs before the switch test, so the centres are already in place when spawning is turned on
    // again.
    UpdateSpawnCenters(dt);
    if (!(useSpawn && spawnEnabled)) return;
    if (debugThisZone && debugZoneIndex >= 0 && size_t(debugZoneIndex) < zones.size())
        DebugDrawZone(zones[size_t(debugZoneIndex)]);
    UpdateSpawnZones();
    UpdateGarbageCollector();
    // -1 means no request. The request is dropped after one attempt, whether or not an object came
    // of it.
    if (pendingFrontSpawn != -1) {
        if (LevelObject* object = SpawnInFrontOfPlayer(pendingFrontSpawn)) object->flags |= LevelObject::kFlagSpawned;
        pendingFrontSpawn = -1;
    }
    SpawnCounts counts;
    // Counted before CheckDelayed, so whatever that call changes shows in the next frame's
    // numbers.
    Count(counts);
    CheckDelayed();
    if (!(worldReady ? worldReady() : IsWorldReady())) return;
    PublishCounts(counts);
    ReportPopulation(counts, dt);
    // Advances before the population cap is tested, so a full world still lets the vehicle
    // interval run out.
    vehicleSpawnTimer += dt;

    const PerformanceProfile* profile = GetPerformanceProfile();
    if (!profile) return;
    // copCiv and copVehicle are left out because their members are already in civilians and
    // vehicles.
    int32_t total = counts.civilians + counts.vehicles + counts.parked;
    if (total >= profile->maxSpawn) return;
    populating = true;

    const WantedLevelManager* wanted = WantedLevelManager::Peek();
    // Without a manager the level is 0; the clamp keeps the index inside the police table.
    const int32_t level = std::clamp(wanted ? wanted->GetLevel() : 0, 0, kWantedLevels - 1);
    const float cops = float(kPoliceByWantedLevel[level]);
    const Character* player = AsCharacter(GetPlayer());
    // Share of the police that go on foot: a quarter while the player sits in a vehicle, three
    // quarters otherwise. For a table value of 8 and a seated player, 2.5 truncates to 2 on foot
    // and 6.5 to 6 in vehicles. The parts are rounded separately, so 6 gives 2 and 5, one more
    // than the table says.
    const float share = player && player->isSeated() ? 0.25f : 0.75f;
    int32_t copCivBudget = Budget(int32_t(cops * share + 0.5f), counts.copCiv);
    int32_t copVehicleBudget = Budget(int32_t(cops * (1.0f - share) + 0.5f), counts.copVehicle);
    int32_t parkedBudget = Budget(profile->maxSpawnParkedVehicles, counts.parked);
    int32_t vehicleBudget = Budget(profile->maxSpawnVehicles, counts.vehicles);
    int32_t civilianBudget = Budget(profile->maxSpawnCivilians, counts.civilians);

    // Shuffling in place does not disturb the range notifications: UpdateSpawnZones refills this
    // list in the order of zones and compares it with a separate copy.
    SpawnShuffle(visibleZones);
    const bool isDay = DayTime::GetInstance()->IsDay();
    bool (*const attempt)(SpawnZone*, int32_t, bool) = trySpawn ? trySpawn : DefaultTrySpawn;
    for (size_t i = 0; i < visibleZones.size(); ++i) {
        SpawnZone* zone = visibleZones[i];
        // A limit of -1 compared unsigned is never exceeded.
        const uint32_t limit = uint32_t(isDay ? zone->dayLimit : zone->nightLimit);
        // The counts stay as they were at the start of the frame; spawns made in this loop show in
        // total and the budgets alone. A count equal to the limit still passes.
        if (uint32_t(CategoryCount(zone->kind, counts)) > limit) continue;
        // Tested once per zone, while a vehicle zone can add 4 in one visit, so total may end up
        // to 3 above the cap.
        if (total >= profile->maxSpawn) break;
        zone->updateVisiblePoints();
        switch (zone->kind) {
        case kSpawnCops:
            if (copCivBudget >= 1 && attempt(zone, kSpawnCops, true)) {
                ++total;
                --copCivBudget;
            }
            break;
        case kSpawnVehicle:
            // The interval is tested once per visit, so a police and an ordinary vehicle may both
            // appear here; the reset then applies to the vehicle zones that follow.
            if (vehicleSpawnTimer < kVehicleSpawnInterval) break;
            // A moving vehicle counts itself and its driver, who is one of the civilians.
            if (copVehicleBudget >= 1 && attempt(zone, kSpawnVehicle, true)) {
                vehicleSpawnTimer = 0;
                // May take the budget below 0, which the tests for at least 1 treat as spent.
                --civilianBudget;
                total += 2;
                --copVehicleBudget;
            }
            if (vehicleBudget >= 1 && attempt(zone, kSpawnVehicle, false)) {
                vehicleSpawnTimer = 0;
                --civilianBudget;
                total += 2;
                --vehicleBudget;
            }
            break;
        case kSpawnCivilian:
            if (copCivBudget >= 1 && attempt(zone, kSpawnCivilian, true)) {
                ++total;
                --copCivBudget;
            }
            if (civilianBudget >= 1 && attempt(zone, kSpawnCivilian, false)) {
                ++total;
                --civilianBudget;
            }
            break;
        case kSpawnParkedVehicle:
            if (parkedBudget >= 1 && attempt(zone, kSpawnParkedVehicle, false)) {
                ++total;
                --parkedBudget;
            }
            break;
        default:
            break;
        }
    }
}

// Finishes a refill by despawning the objects of the list that still wait for collection, then
// tells the menu and the refillEnded hook, in that order.
void SpawnMgr::EndRefill() {
    refillRequested = false;
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // The loop has no step of its own because a despawn may remove the node: a kept object moves
    // on through next, a despawned one through DespawnObject's return value.
    for (LevelObject* o = objects->GetListHead(0); o;) {
        auto waiting = std::find(collectionList.begin(), collectionList.end(), o);
        if (waiting == collectionList.end()) {
            o = o->next;
            continue;
        }
        // Objects of other metatypes than the population's keep their place.
        const MetaType* meta = o->metaType;
        const bool population = meta && (meta->pooled || meta->HasKind(1) || meta->kind == 10);
        // An object without a metatype is not population, yet it is despawned too unless its index
        // is 247.
        if (!population && ((meta && meta->HasKind(21)) || o->metaTypeIndex == 247)) {
            o = o->next;
            continue;
        }
        // Off the collection list first: the despawn hands it back (to a pool or the list once
        // more), or deletes it, and it must be unloaded at most once.
        collectionList.erase(waiting);
        o = objects->DespawnObject(o);
    }
    StateMachine* machine = StateMachine::GetInstance();
    // The kind test makes the cast valid; with another state on top no menu is told.
    if (machine->IsTopStateOfKind(GSInGameMenuRtti()))
        static_cast<GSInGameMenu*>(machine->GetTopState())->refillComplete = true;
    if (refillEnded) refillEnded();
}
