/*
 * Runs a driving-care gauge for the player's vehicle. The first command compares vehicle health,
 * hit count and wanted level with the values it read before, subtracts points, adds a slow refill,
 * and then starts at most one warning script per frame. ScriptManager's savedObjective is shared
 * state: comparing it with the mission's objective tells whether the player has just come back to
 * the vehicle. The second command keeps no gauge of its own and passes a watcher to the mission's
 * conditions.
 */
#include "Game/Scripts/DriveCareCommands.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/MissionWatchers.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include <algorithm>
#include <memory>

namespace {

Mission* CurrentMission() {
    return StoryManager::GetInstance()->GetMission();
}

Vehicle* PlayerVehicle() {
    return AsVehicle(GetPlayerVehicle());
}

int32_t WantedLevel() {
    return WantedLevelManager::GetInstance()->GetLevel();
}

int32_t HitCount() {
    return Achievements::GetInstance()->GetHitCount();
}

// Points for so many milliseconds at a rate per second: the product in integers, the division
// in floating point.
float PerSecond(int32_t elapsedMs, int32_t rate) {
    // 33 ms at a rate of 50 gives 1650 / 1000 = 1.65 points. The product of two 32-bit values
    // cannot overflow 64 bits.
    return float(int64_t(elapsedMs) * rate) / 1000.0f;
}

} // namespace

// --- ActorDriveBad -------------------------------------------------------------------------------

void ActorDriveBad::Start() {
    // Null makes the first Update with a seated player take the new-vehicle branch, which reads
    // the real health and hit count.
    vehicle = nullptr;
    gauge = kFull;
    lastHealth = 0;
    lastHits = 0;
    lastWanted = WantedLevel();
    CHudManager* hud = CHudManager::GetInstance();
    hud->UseScriptGaugeStyle1();
    hud->ShowScriptGauge(true);
    ScriptManager::GetInstance()->savedObjective = CurrentMission()->GetObjectiveText();
}

void ActorDriveBad::ForgetObject(const LevelObject* object) {
    if (object != vehicle) return;
    // The vehicle may have been marked for the player's return: its map entries go with it.
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
    // From here Update does nothing until the player sits in a vehicle, which then counts as new
    // even at the same address.
    vehicle = nullptr;
}

int32_t ActorDriveBad::Update(int32_t elapsedMs) {
    ScriptManager* manager = ScriptManager::GetInstance();
    CHudManager* hud = CHudManager::GetInstance();
    Mission* mission = CurrentMission();
    Vehicle* seated = PlayerVehicle();
    if (seated && seated != vehicle) {
        vehicle = seated;
        gauge = kFull;
        lastHealth = seated->GetHealth();
        lastHits = HitCount();
        lastWanted = WantedLevel();
        hud->ShowScriptGauge(true);
        manager->savedObjective = mission->GetObjectiveText();
    }
    if (!vehicle) return 0;
    // Whole points at the start of the frame, compared with the gauge at the end to find the marks
    // crossed.
    const int32_t before = int32_t(gauge);

    if (seated != vehicle) {
        // Out of the vehicle: the objective asks the player back to it, once.
        if (mission->GetObjectiveText() != ScriptManager::GetReturnToVehicleText(vehicle)) {
            manager->MarkMissionVehicle(vehicle);
            hud->ShowScriptGauge(false);
        }
    } else {
        if (manager->savedObjective != mission->GetObjectiveText()) {
            manager->UnmarkMissionVehicle(vehicle);
            hud->ShowScriptGauge(true);
            // Damage taken while the player was out is not charged: the loss is measured from the
            // health at return.
            lastHealth = vehicle->GetHealth();
        }
        const int32_t health = vehicle->GetHealth();
        if (health < lastHealth) {
            // A loss of 20 health costs 100 points; from 36 up, the cap of 180 applies.
            const int64_t loss = (int64_t(lastHealth) - health) * 5;
            if (loss > 0) gauge -= float(std::min<int64_t>(loss, kDamageCapPerFrame));
        }
        // Follows repairs upward too, so later damage counts from the repaired value.
        lastHealth = health;
        if (drivecare::TakeHardImpact(vehicle)) gauge -= 50.0f;
        if (vehicle->GetSpeed() > 75.0f) gauge -= PerSecond(elapsedMs, 25);
        bool airborne = false;
        if (!drivecare::HasGroundContact(vehicle)) {
            gauge -= PerSecond(elapsedMs, 50);
            airborne = true;
        }
        if (vehicle->m_skid > 0.0f) gauge -= PerSecond(elapsedMs, 50);
        const int32_t wanted = WantedLevel();
        // The refill below gives back 10 points a second, so a wanted level by itself only holds
        // the gauge still, while a rise from 1 to 3 takes 200 at once.
        if (wanted > 0) gauge -= PerSecond(elapsedMs, 10);
        if (wanted > lastWanted) gauge -= float((int64_t(wanted) - lastWanted) * 100);
        lastWanted = wanted;
        const int32_t hits = HitCount();
        if (hits != lastHits) {
            gauge -= float((int64_t(hits) - lastHits) * 10);
            lastHits = hits;
        }
        if (gauge < 0.0f) gauge = 0.0f;
        hud->GetScriptGauge()->SetRemaining(gauge / kFull);
        // Used up in the air, the command waits for the landing.
        if ((!airborne && gauge <= 0.0f) || manager->IsSkippingCinematic()) {
            hud->ShowScriptGauge(false);
            manager->savedObjective = -1;
            drivecare::RewindRunningScripts(scripts.values.data(), int32_t(scripts.count()));
            return 1;
        }
    }

    gauge = std::min(kFull, gauge + float(elapsedMs) * 0.01f);
    if (float(before) <= gauge) return 0;
    const int32_t n = int32_t(scripts.count());
    if (n == 0) return 0;
    const int32_t step = 1000 / (n + 1);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t mark = step * (i + 1);
        // With three scripts the step is 250 and the marks are 250, 500 and 750. Falling from 760
        // to 740 starts the third script; falling from 800 to 200 in one frame starts only the
        // first, as the lowest mark crossed wins. After a stop exactly on a mark, the next fall
        // does not start its script again, since mark < before is then false.
        if (gauge <= float(mark) && mark < before) {
            drivecare::StartWarningScript(scripts[size_t(i)]);
            break;
        }
    }
    return 0;
}

void ActorDriveBad::Rewind() {
    if (vehicle) {
        CHudManager::GetInstance()->SetObjectOnMiniMap(vehicle, false, 1);
        NativeMenuMgr::GetInstance()->RemoveMapPoints(vehicle);
    }
    CHudManager::GetInstance()->ShowScriptGauge(false);
    drivecare::RewindRunningScripts(scripts.values.data(), int32_t(scripts.count()));
}

void ActorDriveBad::Pause() {
    CHudManager::GetInstance()->ShowScriptGauge(false);
}

void ActorDriveBad::Resume() {
    CHudManager::GetInstance()->ShowScriptGauge(true);
}

// --- ActorDriveWell ------------------------------------------------------------------------------

void ActorDriveWell::Start() {
    Vehicle* vehicle = PlayerVehicle();
    if (!vehicle) return;
    // A mission that holds its most conditions refuses the watcher, which is destroyed and takes
    // its gauge down again.
    CurrentMission()->AddCondition(
        std::make_unique<VehicleCareWatcher>(vehicle, scripts.values.data(), int32_t(scripts.count())));
}

void ActorDriveWell::Rewind() {
    // The watcher stays with the mission, which destroys it when its conditions are cleared.
    drivecare::RewindRunningScripts(scripts.values.data(), int32_t(scripts.count()));
}

void RegisterDriveCareCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorDriveBad>(creators);
    RegisterScriptCommand<ActorDriveWell>(creators);
}
