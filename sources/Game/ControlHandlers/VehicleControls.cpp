// STAND-IN: see the header.
#include "Game/ControlHandlers/VehicleControls.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using kzf::ButtonState;

constexpr float kPi = 3.14159265358979f;

constexpr int32_t Letter(char c) {
    return kzf::kKeyA + (c - 'a');
}

bool IsFlight(int32_t kind) {
    return kind == Helicopter::kTypeId || kind == Airplane::kTypeId;
}

} // namespace

const VehicleControls::Binding VehicleControls::kKeys[] = {
    {Letter('w'), kForward},         {Letter('s'), kBack},          {Letter('a'), kLeft},
    {Letter('d'), kRight},           {kzf::kKeyArrowUp, kUp},       {kzf::kKeyArrowDown, kDown},
    {kzf::kKeyArrowLeft, kArrowLeft}, {kzf::kKeyArrowRight, kArrowRight}, {kzf::kKeySpace, kHandbrake},
    {kzf::kKeyLeftShift, kNitro},    {kzf::kKeyRightShift, kNitro},
};
const int32_t VehicleControls::kKeyCount = int32_t(sizeof kKeys / sizeof kKeys[0]);

VehicleControls* VehicleControls::GetInstance() {
    static VehicleControls controls;
    return &controls;
}

void VehicleControls::Reset() {
    *this = VehicleControls();
}

VehicleControls::Inputs VehicleControls::Read(const kzf::InputDevice* keyboard, int32_t kind) {
    Inputs in;
    if (!keyboard) return in;
    uint16_t state[kInputCount] = {};
    for (int32_t k = 0; k < kKeyCount; ++k) state[kKeys[k].input] |= keyboard->GetButton(kKeys[k].key);
    auto down = [&state](Input i) { return ButtonState::IsDown(state[i]) ? 1.0f : 0.0f; };
    const float letterRight = down(kRight) - down(kLeft);
    const float arrowRight = down(kArrowRight) - down(kArrowLeft);
    const float letterForward = down(kForward) - down(kBack);
    const float arrowForward = down(kUp) - down(kDown);
    if (kind == Jetpack::kTypeId) {
        // The letters and the arrows alike push the stick.
        const float forward = std::clamp(letterForward + arrowForward, -1.0f, 1.0f);
        const float left = std::clamp(down(kLeft) + down(kArrowLeft) - down(kRight) - down(kArrowRight), -1.0f, 1.0f);
        if (forward != 0.0f || left != 0.0f) {
            in.stickAngle = std::atan2(left, forward);
            in.stickAmount = 1.0f;
        }
        in.boost = down(kHandbrake) != 0.0f;
        return in;
    }
    if (IsFlight(kind)) {
        // W/S throttle and brake, A/D turn; the arrows tilt: forward is the tilt's negative y.
        in.throttle = down(kForward);
        in.brake = down(kBack);
        in.steer = letterRight;
        in.tilt[0] = std::clamp(arrowRight, -1.0f, 1.0f);
        in.tilt[1] = std::clamp(-arrowForward, -1.0f, 1.0f);
    } else {
        in.throttle = std::max(down(kForward), down(kUp));
        in.brake = std::max(down(kBack), down(kDown));
        in.steer = std::clamp(letterRight + arrowRight, -1.0f, 1.0f);
        in.handbrake = down(kHandbrake) != 0.0f;
        in.nitro = ButtonState::WasPressed(state[kNitro]);
    }
    if (in.brake > 0.0f) in.throttle = 0.0f;
    return in;
}

void VehicleControls::Apply(Player* player, Vehicle* vehicle, const Inputs& in) {
    if (!player || !vehicle) return;
    const int32_t kind = vehicle->GetKind();
    if (kind == Jetpack::kTypeId) {
        if (auto* pack = dynamic_cast<Jetpack*>(vehicle)) {
            pack->setThrust(in.stickAngle, in.stickAmount);
            pack->setBoost(in.boost ? 1.0f : 0.0f);
        }
        return;
    }
    // The driver's operations, as the handlers' pedals and steering give them: every frame,
    // since the vehicle's step lets them go after each frame.
    if (in.brake > 0.0f || in.handbrake)
        player->brakeVehicle(in.handbrake ? 1.0f : in.brake);
    else
        player->accelerateVehicle(in.throttle);
    player->setVehicleInput(in.steer > 0.0f, std::fabs(in.steer));
    if (in.nitro) player->useNitro();
    if (IsFlight(kind)) {
        vehicle->m_tiltInput[0] = std::clamp(in.tilt[0], -1.0f, 1.0f);
        vehicle->m_tiltInput[1] = std::clamp(in.tilt[1], -1.0f, 1.0f);
        if (auto* helicopter = dynamic_cast<Helicopter*>(vehicle)) {
            // The same stick as heading and power, for a helicopter that takes its second axis.
            const float x = vehicle->m_tiltInput[0], y = vehicle->m_tiltInput[1];
            const float length = std::sqrt(x * x + y * y);
            float heading = 0.0f;
            if (length > 0.0f) {
                heading = std::acos(std::clamp(-y / length, -1.0f, 1.0f));
                if (x < 0.0f) heading = -heading;
            }
            helicopter->SetFlightInput(heading, std::min(length, 1.0f));
        }
    }
}

int32_t VehicleControls::KindOfName(const char* name) {
    if (!name || !*name) return 0;
    static const struct {
        const char* name;
        int32_t kind;
    } kNames[] = {{"car", Car::kTypeId},          {"bike", Moto::kTypeId},         {"moto", Moto::kTypeId},
                  {"motorbike", Moto::kTypeId},   {"boat", Boat::kTypeId},         {"helicopter", Helicopter::kTypeId},
                  {"airplane", Airplane::kTypeId}, {"plane", Airplane::kTypeId},    {"jetpack", Jetpack::kTypeId}};
    for (const auto& entry : kNames)
        if (std::strcmp(entry.name, name) == 0) return entry.kind;
    char* end = nullptr;
    const long number = std::strtol(name, &end, 10);
    if (end && *end == '\0') {
        for (const auto& entry : kNames)
            if (entry.kind == number) return entry.kind;
    }
    return 0;
}

Vehicle* VehicleControls::NearestOfKind(const Player* player, int32_t kind) {
    if (!player || kind == 0) return nullptr;
    const quarra::vector3d at = player->GetPosition();
    Vehicle* best = nullptr;
    float bestSq = 0.0f;
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (int32_t list = 0; list < 3; ++list)
        for (LevelObject* object = objects->lists[list].first; object; object = object->next) {
            Vehicle* vehicle = AsVehicle(object);
            if (!vehicle || vehicle->GetKind() != kind || !vehicle->IsActive() || vehicle->getOccupant(0)) continue;
            const float sq = (vehicle->GetPosition() - at).getLengthSQ();
            if (!best || sq < bestSq) {
                best = vehicle;
                bestSq = sq;
            }
        }
    return best;
}


void VehicleControls::Update(Player* player, const kzf::InputDevice* keyboard, float seconds) {
    if (!player) return;
    if (startKind_ != 0) {
        const int32_t kind = startKind_;
        startKind_ = 0;
        if (Vehicle* vehicle = NearestOfKind(player, kind)) {
            player->SnapTo(vehicle);
            const quarra::vector3d at = vehicle->GetPosition();
            kzf::Println("controls: the player starts in %s (kind %d) at (%.0f, %.0f, %.0f)%s", vehicle->name.c_str(),
                         int(kind), double(at.X), double(at.Y), double(at.Z),
                         vehicle->getOccupant(0) == player ? " at the wheel" : ", not at the wheel");
        } else {
            kzf::Println("controls: no vehicle of kind %d to start in; the player starts on foot", int(kind));
        }
    }
    Vehicle* vehicle = player->isSeated() ? player->m_currentVehicle : nullptr;
    if (!vehicle || vehicle->getOccupant(0) != player) return;
    const Inputs inputs = Read(keyboard, vehicle->GetKind());
    // A vehicle the level placed active was never activated, so it has no body yet: the first
    // input makes it (the physics world moves only vehicles with one). Sitting in it moves
    // nothing.
    if (!vehicle->m_body && inputs.Any()) vehicle->CreateBody();
    Apply(player, vehicle, inputs);
    // Where the drive has got to, twice a second of driving.
    reportClock_ += std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    if (reportClock_ >= kReportPeriod) {
        reportClock_ = 0.0f;
        const quarra::vector3d at = vehicle->GetPosition();
        kzf::Println("controls: %s at (%.0f, %.0f, %.0f), %.0f km/h", vehicle->name.c_str(), double(at.X), double(at.Y),
                     double(at.Z), double(vehicle->m_speed * 3.6f));
    }
}
