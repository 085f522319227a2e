#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Game/Varkon/Character.h"

constinit const RttiRecord Vehicle::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Vehicle"};

Vehicle::Vehicle(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

Vehicle::~Vehicle() {
    // A character left seated must not keep a vehicle that is gone.
    for (VehicleSeat& seat : m_seats)
        if (seat.occupant && seat.occupant->m_currentVehicle == this) seat.occupant->m_currentVehicle = nullptr;
}

void Vehicle::Reset() {
    m_input = VehicleDriveInput();
    m_status &= ~(kStatusThrottle | kStatusBrake);
}

void Vehicle::SetSeatCount(int32_t count) {
    m_seats.resize(size_t(count > 0 ? count : 0));
}

int32_t Vehicle::findSeat(const Character* character) const {
    if (!character) return -1;
    for (size_t i = 0; i < m_seats.size(); ++i)
        if (m_seats[i].occupant == character) return int32_t(i);
    return -1;
}

int32_t Vehicle::removeOccupant(const Character* character) {
    const int32_t seat = findSeat(character);
    if (seat >= 0) m_seats[size_t(seat)].occupant = nullptr;
    return seat;
}

void Vehicle::accelerate(float throttle) {
    m_input.throttle = throttle;
    m_status |= kStatusThrottle;
}

void Vehicle::brake(float amount) {
    m_input.brake = amount;
    m_status |= kStatusBrake;
}

void Vehicle::setSteering(bool positive, float amount) {
    m_input.steerPositive = positive;
    m_input.steering = positive ? amount : -amount;
}

void Vehicle::setLean(float value) {
    m_input.lean = value;
}

Vehicle* AsVehicle(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Vehicle::kTypeRecord) ? static_cast<Vehicle*>(object) : nullptr;
}

const Vehicle* AsVehicle(const LevelObject* object) {
    return AsVehicle(const_cast<LevelObject*>(object));
}
