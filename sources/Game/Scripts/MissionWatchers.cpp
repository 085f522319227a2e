/*
 * Judges frame by frame whether a running mission has failed, by a countdown, a radius to stay
 * within, a distance band to follow in unseen, and a store of points for careful driving. Update
 * returns 0 on failure and the destructors take down the timer, gauge or markers. The watchers of
 * a world object hold a plain pointer that ForgetObject clears, so their Update has to cope with
 * null. Stay-within watchers also share one static pointer, which settles whose time and warning
 * are on screen.
 */
#include "Game/Scripts/MissionWatchers.h"

#include "Core/GameQueries.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

// --- shared pieces -----------------------------------------------------------------------------

TimerDigits SplitTimer(int32_t ms) {
    const int32_t minutes = ms / 60000;
    return {minutes, ms / 1000 - minutes * 60, ms % 1000 / 10};
}

namespace {

// Null while the menu manager has no text layout, so callers test the result before they touch the
// timer or the warning text.
InGameTextLayout* TextLayout() {
    return NativeMenuMgr::GetInstance()->inGameTextLayout ? InGameTextLayout::GetInstance() : nullptr;
}

void HideTimer() {
    if (InGameTextLayout* layout = TextLayout()) layout->SetTimer(false, 0, 0, 0);
}

bool IsCharacterActor(const LevelObject* object) {
    return object && object->metaType && object->metaType->HasKind(1) && AsCharacter(object);
}

// A character counts by its death, a vehicle by its destruction; an object of another sort is
// never dead here.
bool IsDeadActor(LevelObject* object) {
    if (const Character* c = AsCharacter(object)) return c->IsDead();
    if (const Vehicle* v = AsVehicle(object)) return v->IsDestroyed();
    return false;
}

// The player, or the vehicle it sits in; null without a player.
LevelObject* PlayerOrVehicle() {
    LevelObject* player = GetPlayerObject();
    if (!player) return nullptr;
    LevelObject* vehicle = character::getCurrentVehicle(player);
    return vehicle ? vehicle : player;
}

// The object's map entries go (minimap and pause map); only its address and name are used, so
// this also serves an object being deleted.
void DropMapEntries(const LevelObject* object) {
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
}

Mission* CurrentMission() {
    return StoryManager::GetInstance()->GetMission();
}

} // namespace

namespace drivecare {

// Reads and clears the mark in one go, so an impact is charged once and not again on the next
// frame. The other bits stay: a byte of 3 becomes 1.
bool TakeHardImpact(Vehicle* vehicle) {
    // Bit 1 of the free-tumble byte is set by impacts of kinds 10 and 13.
    if (!vehicle || !(vehicle->m_freeTumble & 2)) return false;
    vehicle->m_freeTumble = uint8_t(vehicle->m_freeTumble & ~2);
    return true;
}

bool HasGroundContact(const Vehicle* vehicle) {
    return vehicle && vehicle->anyWheelTouching();
}

// Only scripts in the running state are rewound; an index without a script is passed over.
void RewindRunningScripts(const int32_t* scripts, int32_t count) {
    ScriptManager* manager = ScriptManager::GetInstance();
    for (int32_t i = 0; i < count; ++i) {
        Script* script = manager->GetScript(scripts[i], kStoryScript);
        if (script && script->state == kScriptRunning) script->Rewind(-1, false);
    }
}

void StartWarningScript(int32_t index) {
    Script* script = ScriptManager::GetInstance()->GetScript(index, kStoryScript);
    if (!script) return;
    script->Start();
    // A step of 0 ms right after the start lets the script begin within this frame.
    script->Update(0);
}

} // namespace drivecare

// --- countdown ---------------------------------------------------------------------------------

CountdownWatcher::CountdownWatcher(int32_t durationMs, int32_t failScriptIndex)
    : timeLeft(durationMs), failScript(failScriptIndex) {}

CountdownWatcher::~CountdownWatcher() {
    HideTimer();
}

// The time is tested before it is reduced, so the failure comes one call after the time runs out:
// with 16 ms left and a 33 ms frame, the timer still shows one hundredth, the time drops to -17
// and 1 is returned; the next call returns 0. The time stands still and the timer is hidden while
// the game is not interactive.
int32_t CountdownWatcher::Update(int32_t elapsedMs) {
    if (timeLeft <= 0) {
        HideTimer();
        ScriptManager::GetInstance()->SetFailScript(failScript);
        return 0;
    }
    if (IsGameplayInteractive()) {
        if (InGameTextLayout* layout = TextLayout()) {
            const TimerDigits t = SplitTimer(timeLeft);
            layout->SetTimer(true, t.minutes, t.seconds, t.hundredths);
        }
        // Kept from wrapping: a negative frame time never adds beyond the largest time.
        timeLeft = int32_t(std::clamp<int64_t>(int64_t(timeLeft) - elapsedMs, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
    } else {
        HideTimer();
    }
    return 1;
}

// --- stay within -------------------------------------------------------------------------------

StayWithinWatcher* StayWithinWatcher::activeStayWithin = nullptr;

namespace {

int32_t RadiusSquared(int32_t radius) {
    // Works in hundreds of units, as the distance in Update does: a radius of 1550 becomes 15,
    // squared 225. The product is formed in 64 bits and capped, since 46341 squared no longer fits
    // 32 bits. Update caps its distance at the same value, so a capped radius is never exceeded.
    const int64_t r = radius / 100;
    return int32_t(std::min<int64_t>(r * r, std::numeric_limits<int32_t>::max()));
}

} // namespace

StayWithinWatcher::StayWithinWatcher(LevelObject* watched, int32_t radius, int32_t warning, int32_t failScriptIndex,
                                     bool countdown, int32_t failTextId)
    : actor(watched),
      radiusSq(RadiusSquared(radius)),
      warningText(warning),
      failScript(failScriptIndex),
      failText(failTextId),
      showCountdown(countdown) {
    if (actor) {
        // An object of the unmapped kind gets the marker alone; others go through the shared
        // marking, which the destructor undoes.
        if (actor->GetKind() == kUnmappedKind) actor->SetMarker(kMarkerVariant);
        else MarkObjectForPlayer(actor, kMarkerVariant);
    }
    // Clearing the shared pointer makes the watchers compete for the display afresh on their next
    // Update.
    activeStayWithin = nullptr;
}

StayWithinWatcher::~StayWithinWatcher() {
    if (actor) {
        UnmarkObjectForPlayer(actor);
        // The actor may have changed vehicles since the last Draw, so its present vehicle and the
        // remembered one both lose their markers.
        if (Character* c = AsCharacter(actor))
            if (Vehicle* v = c->getCurrentVehicle()) v->SetMarker(-1);
    }
    if (markedVehicle) markedVehicle->SetMarker(-1);
    if (InGameTextLayout* layout = TextLayout()) {
        layout->SetTimer(false, 0, 0, 0);
        layout->SetInGameText7(-1);
    }
    // Cleared whichever watcher held it, so it cannot point at this destroyed one; a remaining
    // watcher claims it on its next Update.
    activeStayWithin = nullptr;
}

// The vehicle is checked first because the next test returns for an object that is not the actor.
void StayWithinWatcher::ForgetObject(const LevelObject* object) {
    if (object == markedVehicle) markedVehicle = nullptr;
    if (object != actor) return;
    DropMapEntries(object);
    actor = nullptr;
}

int32_t StayWithinWatcher::Update(int32_t elapsedMs) {
    if (IsCharacterActor(actor) && IsDeadActor(actor)) {
        // Destroys this watcher: nothing of it may be touched after.
        CurrentMission()->RemoveCondition(this);
        return 1;
    }
    // -1: not measured (the actor is outside the streamed world, or gone), which counts as near.
    int32_t d = -1;
    const LevelObject* from = PlayerOrVehicle();
    if (actor && from && (actor->GetKind() == kUnmappedKind || actor->sceneNode)) {
        const quarra::vector3d a = from->GetPosition();
        const quarra::vector3d b = actor->GetPosition();
        const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y, dz = double(a.Z) - b.Z;
        // Dividing the squared distance by 10000 matches the squared hundreds of the radius. With
        // 225 allowed, 1502 units give 225.6, cut to 225, and still pass; 1504 give 226 and are
        // too far. Doubles keep the squares from overflowing and the cap keeps the conversion in
        // range.
        const double scaled = (dx * dx + dy * dy + dz * dz) / 10000.0;
        constexpr int32_t kFar = std::numeric_limits<int32_t>::max();
        d = scaled < double(kFar) ? int32_t(scaled) : kFar;
    }
    bool counting = false;
    if (d > radiusSq) {
        timeLeft = int32_t(std::max<int64_t>(int64_t(timeLeft) - elapsedMs, std::numeric_limits<int32_t>::min()));
        shownWarning = warningText;
        if (timeLeft != graceTime && !IsMenuBackground()) {
            if (timeLeft < 0) timeLeft = 0;
            if (showCountdown) {
                countdownShown = true;
                shownTime = timeLeft;
            }
            counting = true;
        }
    } else {
        // Coming back within the radius restores the whole grace time, so separate trips outside
        // do not add up.
        timeLeft = graceTime;
        shownWarning = -1;
    }
    if (!counting && showCountdown) countdownShown = false;
    if (timeLeft <= 0) ScriptManager::GetInstance()->SetFailScript(failScript);
    // The watcher with the least time left takes the display. On a tie the one that has it keeps
    // it, so equal times do not make it flicker between them.
    if (!activeStayWithin || activeStayWithin->timeLeft > timeLeft) activeStayWithin = this;
    return timeLeft > 0 ? 1 : 0;
}

void StayWithinWatcher::Draw() {
    // Just one watcher writes the timer and the warning, otherwise several would overwrite each
    // other in the same frame. The markers below are handled by each watcher for its own actor.
    if (activeStayWithin == this) {
        if (InGameTextLayout* layout = TextLayout()) {
            if (countdownShown) {
                const TimerDigits t = SplitTimer(timeLeft);
                layout->SetTimer(true, t.minutes, t.seconds, t.hundredths);
            } else {
                layout->SetTimer(false, 0, 0, 0);
            }
            layout->SetInGameText7(shownWarning);
        }
    }
    Character* c = IsCharacterActor(actor) ? AsCharacter(actor) : nullptr;
    if (!c) return;
    Vehicle* vehicle = c->getCurrentVehicle();
    // The marker moves to the vehicle once the character is seated and back once it has no vehicle
    // and the seated flag is off. A character that has a vehicle but is not seated in it meets
    // neither branch, so the markers stay where they are.
    if (vehicle && c->isSeated()) {
        actor->SetMarker(-1);
        vehicle->SetMarker(kMarkerVariant);
        // A change straight from one vehicle to another takes the marker off the former one.
        if (markedVehicle && markedVehicle != vehicle) markedVehicle->SetMarker(-1);
        markedVehicle = vehicle;
    } else if (!vehicle && !(c->m_stateFlags & Character::kStateSeated)) {
        actor->SetMarker(kMarkerVariant);
        // The vehicle the actor left is no longer the one to follow.
        if (markedVehicle) markedVehicle->SetMarker(-1);
        markedVehicle = nullptr;
    }
}

// --- spy ---------------------------------------------------------------------------------------

SpyWatcher::SpyWatcher(LevelObject* watched, float farthest, float nearest)
    : actor(watched), maxDistance(farthest), minDistance(nearest) {
    CHudManager* hud = CHudManager::GetInstance();
    hud->UseDefaultScriptGaugeStyle();
    hud->ShowScriptGauge(true);
    MarkObjectForPlayer(actor, 0);
}

SpyWatcher::~SpyWatcher() {
    CHudManager::GetInstance()->ShowScriptGauge(false);
    UnmarkObjectForPlayer(actor);
}

void SpyWatcher::ForgetObject(const LevelObject* object) {
    if (object != actor) return;
    DropMapEntries(object);
    actor = nullptr;
}

namespace {

// What the actor aims at: a character's target, a vehicle's driver's; none for other objects.
const LevelObject* TargetOf(LevelObject* actor) {
    if (const Character* c = AsCharacter(actor)) return c->m_target;
    if (const Vehicle* v = AsVehicle(actor)) {
        const Character* driver = v->GetSeatCount() > 0 ? v->getOccupant(0) : nullptr;
        return driver ? driver->m_target : nullptr;
    }
    return nullptr;
}

} // namespace

// The tests run in order: dead, too far, too near, then aimed at. Each sets its own reason before
// returning 0, so the fail text fits the test that ended the mission.
int32_t SpyWatcher::Update(int32_t) {
    // Gone or outside the streamed world: nothing can be measured.
    if (!actor || !actor->sceneNode) return 1;
    if (IsDeadActor(actor)) {
        failText = kSpottedText;
        return 0;
    }
    LevelObject* player = GetPlayerObject();
    if (!player) return 1;
    // Kept apart from the player, because the actor may be aiming at either of them.
    LevelObject* playerVehicle = character::getCurrentVehicle(player);
    const LevelObject* from = playerVehicle ? playerVehicle : player;
    const float d = from->GetPosition().getDistanceFrom(actor->GetPosition());
    if (d > maxDistance) {
        failText = kLostText;
        return 0;
    }
    if (d < minDistance) {
        failText = kSpottedText;
        return 0;
    }
    const LevelObject* target = TargetOf(actor);
    // The null test matters: on foot the player's vehicle is null, and an actor without a target
    // would otherwise match it.
    if (target && (target == player || target == playerVehicle)) {
        failText = kSpottedText;
        return 0;
    }
    // The returns above leave d between the two limits, so the share runs from 0 at the nearest to
    // 1 at the farthest: with limits of 500 and 2500, a distance of 1500 gives 0.5.
    CHudManager::GetInstance()->GetScriptGauge()->SetRemaining((d - minDistance) / (maxDistance - minDistance));
    return 1;
}

// --- vehicle care ------------------------------------------------------------------------------

VehicleCareWatcher::VehicleCareWatcher(Vehicle* watched, const int32_t* list, int32_t count)
    : vehicle(watched),
      lastHealth(watched ? watched->GetHealth() : 0),
      scripts(list && count > 0 ? std::vector<int32_t>(list, list + count) : std::vector<int32_t>()),
      lastWanted(WantedLevelManager::GetInstance()->GetLevel()),
      lastHits(Achievements::GetInstance()->GetHitCount()) {
    CHudManager* hud = CHudManager::GetInstance();
    hud->ShowScriptGauge(true);
    hud->UseScriptGaugeStyle2();
}

VehicleCareWatcher::~VehicleCareWatcher() {
    CHudManager* hud = CHudManager::GetInstance();
    hud->ShowScriptGauge(false);
    hud->UseDefaultScriptGaugeStyle();
}

void VehicleCareWatcher::ForgetObject(const LevelObject* object) {
    // Update sees the null on its next pass outside a cinematic and hides the gauge.
    if (object == vehicle) vehicle = nullptr;
}

int32_t VehicleCareWatcher::Update(int32_t elapsedMs) {
    const int32_t scriptCount = int32_t(scripts.size());
    // Nothing is charged during a cinematic, but the remembered health, hits and wanted level are
    // not refreshed either, so the first Update after it meets their change as one difference.
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) return 1;
    CHudManager* hud = CHudManager::GetInstance();
    hud->UseScriptGaugeStyle2();
    if (!vehicle) {
        // The vehicle is gone: nothing left to count.
        hud->ShowScriptGauge(false);
        return 1;
    }
    // The gauge is shown only while the player is in the watched vehicle; the points are counted
    // either way.
    hud->ShowScriptGauge(character::getCurrentVehicle(GetPlayerObject()) == vehicle);
    const float before = gauge;
    const int32_t health = vehicle->GetHealth();
    // Each lost health point costs 5, so a drop from 80 to 77 takes 15. A repair gives nothing
    // back but raises the value the next loss is measured from.
    if (health < lastHealth) gauge -= float((int64_t(lastHealth) - health) * 5);
    lastHealth = health;
    if (drivecare::TakeHardImpact(vehicle)) gauge -= 25.0f;
    const int32_t hits = Achievements::GetInstance()->GetHitCount();
    if (hits != lastHits) {
        gauge -= float((int64_t(hits) - lastHits) * 10);
        lastHits = hits;
    }
    // The time-based costs are given per second and scaled by the frame: at 25 a second, a 40 ms
    // frame takes 1 point. Speed, air time, skidding and being wanted are tested apart, so they
    // add up.
    if (vehicle->GetSpeed() > 75.0f) gauge -= float(int64_t(elapsedMs) * 25) / 1000.0f;
    if (vehicle->isAirborne()) gauge -= float(int64_t(elapsedMs) * 50) / 1000.0f;
    if (vehicle->m_skid > 0.0f) gauge -= float(int64_t(elapsedMs) * 50) / 1000.0f;
    const int32_t wanted = WantedLevelManager::GetInstance()->GetLevel();
    if (wanted > 0) gauge -= float(int64_t(elapsedMs) * 10) / 1000.0f;
    // A rise costs 100 per level on top of the running cost; a fall costs nothing, yet is
    // remembered, so rising again is charged again.
    if (wanted > lastWanted) gauge -= float((int64_t(wanted) - lastWanted) * 100);
    lastWanted = wanted;
    // The gauge shows the share of points lost, so it fills as the driving gets worse. It is set
    // before the regeneration below.
    hud->GetScriptGauge()->SetRemaining((kFull - gauge) / kFull);

    // Regeneration, never above the top of the third the points lie in; that top only falls.
    const float g = gauge + float(elapsedMs) * 0.02f;
    const float top = (std::trunc(g / kThird) + 1.0f) * kThird;
    if (top < cap) cap = top;
    gauge = std::min(g, cap);

    // The lowest mark crossed downwards starts its warning: the highest mark belongs to the first
    // listed script.
    if (before > gauge && scriptCount >= 1) {
        const int32_t step = 1000 / (scriptCount + 1);
        for (int32_t k = 1; k <= scriptCount; ++k) {
            const int32_t mark = k * step;
            if (gauge <= float(mark) && float(mark) < before) {
                drivecare::StartWarningScript(scripts[size_t(scriptCount - k)]);
                break;
            }
        }
    }
    // Out of points: warning scripts still running are rewound before the failure is reported.
    if (gauge <= 0.0f) {
        drivecare::RewindRunningScripts(scripts.data(), scriptCount);
        return 0;
    }
    return 1;
}
