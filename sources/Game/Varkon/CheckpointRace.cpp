/*
 * Runs a checkpoint race between the player and a few rivals. Start puts the player on the path
 * and shows the marker at its first point, AddRacer enters each rival and sets the race running,
 * and Update, called repeatedly, ranks the player, moves the marker on and returns 0 once the race
 * has ended. Progress is kept in each character's path state, while the race itself holds the
 * markers, the rivals and the count of finishers. Start must precede Update, which ends the race
 * if there is no checkpoint marker. Stop undoes it all, including the rivals' list, which Start
 * does not clear.
 */
#include "Game/Varkon/CheckpointRace.h"

#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "IO/Audio/SoundManager.h"

#include <cmath>
#include <cstdio>

using quarra::quaternion;
using quarra::vector3d;

namespace {

// A character's state flag that the race sets on its rivals.
constexpr uint32_t kRacingFlag = 0x800000;

double DistanceSq(const vector3d& a, const vector3d& b) {
    const double x = double(a.X) - b.X, y = double(a.Y) - b.Y, z = double(a.Z) - b.Z;
    return x * x + y * y + z * z;
}

// Leaves out height, so the player's car reaches a checkpoint whatever its level above the marker.
// Rivals are measured with the full distance.
double HorizontalDistanceSq(const vector3d& a, const vector3d& b) {
    const double x = double(a.X) - b.X, y = double(a.Y) - b.Y;
    return x * x + y * y;
}

// The marker's reach: a checkpoint's radius; other objects are never reached.
double ReachSq(const LevelObject* marker) {
    // Callers test with a strict greater-than, so 0 fails even at distance 0. A radius of 5 gives
    // 25, which a car 4 away, at 16, has reached.
    if (!marker || !IsOfType(marker->GetTypeRecord(), &Checkpoint::kTypeRecord)) return 0.0;
    const double r = static_cast<const Checkpoint*>(marker)->radius;
    return r * r;
}

void ShowOnMaps(LevelObject* object) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The menu map is asked first to avoid a second point for the same object. The minimap can be
    // absent.
    if (!menus->HasMapPoint(object)) menus->AddMapPoint(object, object->GetMapIcon());
    if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(object, 0);
}

void TakeOffMaps(LevelObject* object) {
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(object);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
}

// A named marker's destroy only deactivates it. It is done at once rather than at the next
// purge: the race enables the marker again right after, and a deferred destroy would take the
// enabled marker away at the purge. A spawned object of the marker's name is destroyed for
// good, so the race lets go of it.
void DeactivateMarker(LevelObject*& marker) {
    // Expects a marker that is not null. The pointer is copied because clearing the caller's
    // reference must not lose the object that is still to be destroyed.
    LevelObject* object = marker;
    if (object->flags & LevelObject::kFlagSpawned) marker = nullptr;
    GameObjectManager::GetInstance()->DestroyObject(object, true);
}

} // namespace

// The shortest turn that takes +y to d, which has to be of unit length. The opposite direction is
// handled apart as a half turn about z, since s would be 0 there and the divisions would fail.
quaternion CheckpointRace::TurnFromY(const vector3d& d) {
    if (d.Y >= 1.0f) return quaternion();
    if (d.Y <= -1.0f) return quaternion(0.0f, 0.0f, 1.0f, -4.371139e-8f);
    // s is twice the cosine of half the angle. For d = (1, 0, 0) it is 1.414, c is (0, 0, -1) and
    // the result (0, 0, -0.707, 0.707), a quarter turn about z.
    const float s = std::sqrt(2.0f * (1.0f + d.Y));
    // cross(+y, d)
    const vector3d c(d.Z, 0.0f, -d.X);
    return quaternion(c.X / s, c.Y / s, c.Z / s, s / 2.0f);
}

void CheckpointRace::OrientMarker(const vector3d& point) {
    LevelObject* player = GetPlayerObject();
    vector3d next;
    // Uses the player's path progress, so the next point has to be set before this is called.
    if (!checkpointMarker || !player || !character::getNextPathPoint(player, next)) return;
    vector3d d(next.X - point.X, next.Y - point.Y, 0.0f);
    const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
    // Two points at the same spot leave d at zero, which avoids a division by zero and yields no
    // turn.
    if (length > 0.0f) d = vector3d(d.X / length, d.Y / length, 0.0f);
    checkpointMarker->SetRotation(TurnFromY(d));
}

void CheckpointRace::Start(Path* path) {
    LevelObject* player = GetPlayerObject();
    if (player) {
        character::setPath(player, path, 0, 0, 0, 1, 0);
        character::setNextPoint(player, 0);
    }
    // Found on every start: markers kept from an earlier start may have gone with the level's
    // objects since.
    ScriptManager* scripts = ScriptManager::GetInstance();
    checkpointMarker = scripts->FindObjectByName(kCheckpointMarkerName);
    finishMarker = scripts->FindObjectByName(kFinishMarkerName);
    vector3d first;
    // Without a path, a marker or a first point nothing is shown.
    if (path && checkpointMarker && path->GetPoint(0, first)) {
        OrientMarker(first);
        GameObjectManager::GetInstance()->EnableObject(checkpointMarker);
        checkpointMarker->SetPosition(first);
        ShowOnMaps(checkpointMarker);
    }
    if (player) {
        CharacterPathState& s = character::State(player);
        s.passedCount = 0;
        // -1 means that no checkpoint has been passed, so point 0 will count as new.
        s.lastPassed = -1;
    }
}

int32_t CheckpointRace::AddRacer(LevelObject* racer, Path* path, float speedKmh) {
    // Three slots: a fourth rival would be written over the race counters.
    if (!racer || racerCount < 0 || racerCount >= kMaxRacers) return 0;
    character::allowCatchup(racer);
    character::setMoveTarget(racer, nullptr);
    racers[racerCount++] = racer;
    // A rival on foot still joins, but gets no speed and no place on the maps.
    if (LevelObject* car = character::getCurrentVehicle(racer)) {
        // From km/h to metres per second: 90 becomes 25.
        const float speed = speedKmh * 1000.0f / 3600.0f;
        vehicle::setRaceSpeedLock(car, false);
        vehicle::setTargetSpeed(car, speed, false);
        vehicle::setRaceSpeedLock(car, true);
        vehicle::setRaceSpeed(car, speed);
        car->SetMarker(0);
        ShowOnMaps(car);
    }
    character::setPath(racer, path, 0, 0, 0, 1, 0);
    character::setDriveReckless(racer, true);
    SetCharacterStateFlag(racer, kRacingFlag);
    state = kRunning;
    return 1;
}

int32_t CheckpointRace::Update() {
    LevelObject* player = GetPlayerObject();
    CharacterPathState* self = player ? &character::State(player) : nullptr;
    const vector3d markerAt = checkpointMarker ? checkpointMarker->GetPosition() : vector3d();

    // The player's place: behind every racer that passed more checkpoints or, with no more,
    // stands nearer to the checkpoint.
    int32_t ahead = 0;
    // Without a player this is 0, which is greater than no distance, so no rival counts as ahead.
    const double ownSq = player ? DistanceSq(player->GetPosition(), markerAt) : 0.0;
    for (int32_t i = 0; i < racerCount; ++i) {
        const LevelObject* racer = racers[i];
        if (!racer) continue;
        const CharacterPathState& r = character::State(racer);
        if (self && self->passedCount < r.passedCount)
            ++ahead;
        else if (ownSq > DistanceSq(racer->GetPosition(), markerAt))
            ++ahead;
    }
    char place[32];
    // With two rivals and one of them ahead this reads 2/3.
    std::snprintf(place, sizeof place, "%d/%d", int(ahead + 1), int(racerCount + 1));
    CHudManager::GetInstance()->SetText(8, place);

    Path* path = self ? character::getPath(player) : nullptr;
    if (!path || !checkpointMarker) {
        finishers = 0;
        state = kEnded;
        return 0;
    }
    const int32_t count = path->GetPointCount();
    // The next point equals the count once the last one is passed, so the player has finished.
    // This comes before the check for finished rivals, and finishers stays above 0, whereas the
    // other endings reset it.
    if (character::getNextPoint(player) == count) {
        ++finishers;
        state = kEnded;
        return 0;
    }
    LevelObject* car = character::getCurrentVehicle(player);
    // The race is also over when the player has left the car or a rival finished during an earlier
    // call.
    if (!car || finishers >= 1) {
        finishers = 0;
        state = kEnded;
        return 0;
    }

    // Taken before the marker moves; the rivals below are measured with this same reach.
    const double reachSq = ReachSq(checkpointMarker);
    if (reachSq > HorizontalDistanceSq(car->GetPosition(), markerAt)) {
        const int32_t passed = character::getNextPoint(player);
        // Keeps one point from being counted twice.
        if (self->lastPassed != passed) {
            self->lastPassed = passed;
            ++self->passedCount;
        }
        const int32_t i = passed + 1;
        character::setNextPoint(player, i);
        GameObjectManager* manager = GameObjectManager::GetInstance();
        vector3d at;
        // With five points, passing point 2 moves the marker to point 3, passing point 3 brings up
        // the finish at point 4, and passing point 4 matches neither branch; the next call then
        // ends the race.
        if (i < count - 1 && path->GetPoint(i, at)) {
            DeactivateMarker(checkpointMarker);
            // The call above may have cleared the pointer, in which case the next Update ends the
            // race.
            if (checkpointMarker) {
                OrientMarker(at);
                manager->EnableObject(checkpointMarker);
                checkpointMarker->SetPosition(at);
            }
        } else if (i == count - 1 && path->GetPoint(i, at)) {
            // The hidden checkpoint marker still goes to the last point because reach and
            // distances are measured from it; the finish marker is only for show.
            checkpointMarker->SetPosition(at);
            checkpointMarker->HideNode();
            if (finishMarker) {
                manager->EnableObject(finishMarker);
                finishMarker->SetPosition(at);
                if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(finishMarker, 0);
            }
            if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(checkpointMarker);
            NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
            if (finishMarker && !menus->HasMapPoint(finishMarker)) menus->AddMapPoint(finishMarker, finishMarker->GetMapIcon());
            menus->RemoveMapPoints(checkpointMarker);
        }
        SoundManager* sound = SoundManager::GetInstance();
        // Raised for this one sound and lowered again, so that later sounds are not affected.
        sound->oneShot = true;
        sound->playEx("race_checkpoint", 1.0f, 1.0f, false);
        sound->oneShot = false;
    }

    for (int32_t k = 0; k < racerCount; ++k) {
        LevelObject* racer = racers[k];
        if (!racer) continue;
        CharacterPathState& r = character::State(racer);
        // A rival that has a path finishes at its end; one without a path counts as finished while
        // alive and active.
        const bool finished = character::getPath(racer) ? character::hasReachedDestination(racer) && !character::hasNextPathPoint(racer)
                                     : !character::isDead(racer) && racer->IsActive();
        if (finished) ++finishers;
        // The racer's next checkpoint on the player's path; past the last point there is none.
        const int64_t target = r.lastPassed == count ? 0 : int64_t(r.lastPassed) + 1;
        vector3d at;
        // Rivals advance by their own index on the player's path, independent of where the marker
        // stands.
        if (target < 0 || target >= count || !path->GetPoint(int32_t(target), at)) continue;
        if (reachSq > DistanceSq(racer->GetPosition(), at)) {
            r.lastPassed = int32_t(target);
            ++r.passedCount;
        }
    }
    return 1;
}

void CheckpointRace::Stop() {
    state = kStopped;
    if (LevelObject* player = GetPlayerObject()) {
        character::clearPath(player);
        CharacterPathState& s = character::State(player);
        s.passedCount = 0;
        s.lastPassed = -1;
    }
    finishers = 0;
    // The slots may contain null, and the second bound keeps the loop inside the array.
    for (int32_t i = 0; i < racerCount && i < kMaxRacers; ++i) {
        LevelObject* racer = racers[i];
        if (!racer) continue;
        // The car is taken off the maps before the rival is reset, while it can still be looked up
        // through its driver.
        if (LevelObject* car = character::getCurrentVehicle(racer)) {
            TakeOffMaps(car);
            car->SetMarker(-1);
        }
        character::clearPath(racer);
        CharacterPathState& r = character::State(racer);
        r.passedCount = 0;
        r.lastPassed = -1;
        character::setDriveReckless(racer, false);
        racer->Reset();
        racers[i] = nullptr;
    }
    racerCount = 0;
    for (LevelObject** marker : {&finishMarker, &checkpointMarker}) {
        if (!*marker) continue;
        // Taken off the maps first, because deactivating may destroy the object and clear the
        // pointer.
        TakeOffMaps(*marker);
        DeactivateMarker(*marker);
    }
    // Found again by the next start.
    checkpointMarker = finishMarker = nullptr;
    CHudManager* hud = CHudManager::GetInstance();
    // Clears the place shown by Update in slot 8, and slot 7 along with it.
    hud->SetText(8, "");
    hud->SetText(7, "");
}
