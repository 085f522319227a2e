/*
 * Seats the player in a vehicle of a requested kind at the start and logs the progress of the
 * drive. A name is first turned into a kind number, which is stored until a frame update with a
 * player consumes it. That update looks for the nearest free vehicle, snaps the player to it and
 * hands over the controls if needed. The same update then adds up driving time and prints a line
 * each time the report period is reached. The pending kind and the clock are the state kept
 * between frames.
 */
#include "Game/ControlHandlers/VehicleControls.h"

#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

VehicleControls* VehicleControls::GetInstance() {
    static VehicleControls controls;
    return &controls;
}

// Drops a start kind not yet used as well as the report clock.
void VehicleControls::Reset() {
    *this = VehicleControls();
}

int32_t VehicleControls::KindOfName(const char* name) {
    if (!name || !*name) return 0;
    static const struct {
        const char* name;
        int32_t kind;
    } kNames[] = {{"car", Car::kTypeId},          {"bike", Moto::kTypeId},         {"moto", Moto::kTypeId},
                  {"motorbike", Moto::kTypeId},   {"boat", Boat::kTypeId},         {"helicopter", Helicopter::kTypeId},
                  {"airplane", Airplane::kTypeId}, {"plane", Airplane::kTypeId},    {"jetpack", Jetpack::kTypeId}};
    // The comparison is case-sensitive: "Car" matches no name, and as it isn't a number either it
    // ends as 0.
    for (const auto& entry : kNames)
        if (std::strcmp(entry.name, name) == 0) return entry.kind;
    char* end = nullptr;
    const long number = std::strtol(name, &end, 10);
    // The whole text must be a number, so trailing characters give 0. The number must also be a
    // kind in the table, which keeps unknown kinds out.
    if (end && *end == '\0') {
        for (const auto& entry : kNames)
            if (entry.kind == number) return entry.kind;
    }
    return 0;
}

// Compares squared distances, which order the vehicles the same way without a square root. On a
// tie the one met first is kept.
Vehicle* VehicleControls::NearestOfKind(const Player* player, int32_t kind) {
    if (!player || kind == 0) return nullptr;
    const quarra::vector3d at = player->GetPosition();
    Vehicle* best = nullptr;
    float bestSq = 0.0f;
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (int32_t list = 0; list < 3; ++list)
        for (LevelObject* object = objects->lists[list].first; object; object = object->next) {
            Vehicle* vehicle = AsVehicle(object);
            // Occupant 0 is the one at the wheel, so a vehicle with someone there is passed over.
            if (!vehicle || vehicle->GetKind() != kind || !vehicle->IsActive() || vehicle->getOccupant(0)) continue;
            const float sq = (vehicle->GetPosition() - at).getLengthSQ();
            if (!best || sq < bestSq) {
                best = vehicle;
                bestSq = sq;
            }
        }
    return best;
}


void VehicleControls::Update(Player* player, float seconds) {
    if (!player) return;
    // The seat is taken at the first frame, before the story's first steps (a destination it
    // sets is routed from the car at the wheel). The controls are still entering the on-foot
    // handler then, and the seat's own switch, asked during that transition, is dropped: the
    // vehicle's handler takes over at once instead.
    if (startKind_ != 0) {
        const int32_t kind = startKind_;
        // Cleared before the search, so there is one attempt: if no vehicle is found, later frames
        // don't try again.
        startKind_ = 0;
        if (Vehicle* vehicle = NearestOfKind(player, kind)) {
            player->SnapTo(vehicle);
            CControlManager* controls = CControlManager::GetInstance();
            // Switches only when the snap really made this the player's vehicle and the controls
            // don't hold it yet.
            if (player->m_currentVehicle == vehicle && controls->GetControlledObject() != vehicle)
                controls->SwitchToVehicle(player, vehicle, true, true);
            const quarra::vector3d at = vehicle->GetPosition();
            kzf::Println("controls: the player starts in %s (kind %d) at (%.0f, %.0f, %.0f)%s", vehicle->name.c_str(),
                         int(kind), double(at.X), double(at.Y), double(at.Z),
                         vehicle->getOccupant(0) == player ? " at the wheel" : ", not at the wheel");
        } else {
            kzf::Println("controls: no vehicle of kind %d to start in; the player starts on foot", int(kind));
        }
    }
    Vehicle* vehicle = player->isSeated() ? player->m_currentVehicle : nullptr;
    // Goes on only for the occupant at the wheel; a player seated elsewhere in the vehicle gets no
    // report.
    if (!vehicle || vehicle->getOccupant(0) != player) return;
    // Where the drive has got to, twice a second of driving.
    reportClock_ += std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    if (reportClock_ >= kReportPeriod) {
        // Restarts from 0 instead of subtracting the period, so a 2 second frame gives one report,
        // not four.
        reportClock_ = 0.0f;
        const quarra::vector3d at = vehicle->GetPosition();
        // The factor turns metres per second into km/h: a speed of 10 prints as 36.
        kzf::Println("controls: %s at (%.0f, %.0f, %.0f), %.0f km/h", vehicle->name.c_str(), double(at.X), double(at.Y),
                     double(at.Z), double(vehicle->m_speed * 3.6f));
    }
}
