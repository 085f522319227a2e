#pragma once
// The vehicle as the characters meet it: its seats with their occupants, doors and whether the
// occupant may shoot from them, its speed, status word, water flag, mounted weapon and body, and
// the drive inputs its driver hands it. The vehicle's own life (doors, lights, damage, engine and
// the kinds' driving steps) lands on this class with the vehicle object; until then the inputs
// are only recorded.
#include "Game/World/LevelObject.h"

#include <cstdint>
#include <vector>

class Character;

struct VehicleSeat {
    Character* occupant = nullptr;
    // Indices of the two doors that lead to the seat, -1 none; a seat with neither has no door
    // (a motorbike's, an open boat's).
    int32_t door0 = -1;
    int32_t door1 = -1;
    bool shootAllowed = false;

    bool HasDoor() const { return door0 != -1 || door1 != -1; }
};

// The inputs the driver writes: throttle (positive accelerates, negative brakes) and steering,
// the second axis, the brake and what slot 74's steering got last.
struct VehicleDriveInput {
    float throttle = 0.0f;
    float steering = 0.0f;
    float lean = 0.0f;
    float brake = 0.0f;
    bool steerPositive = false;
};

class Vehicle : public LevelObject {
public:
    static const RttiRecord kTypeRecord;

    // Status word bits the character code reads.
    enum : uint32_t {
        kStatusThrottle = 1u << 0,
        kStatusBrake = 1u << 1,
        kStatusReckless = 1u << 12,
    };

    explicit Vehicle(bool deleteOnUnload);
    // Seats still pointing at a character are cleared on the character's side too.
    ~Vehicle() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    ph::phBody* GetBody() const override { return m_body; }
    // km/h.
    float GetSpeed() const override { return m_speed * 3.6f; }
    // The drive inputs and the throttle and brake bits cleared.
    void Reset() override;

    // Seats; a new vehicle has none until its layout gives them.
    void SetSeatCount(int32_t count);
    int32_t GetSeatCount() const { return int32_t(m_seats.size()); }
    VehicleSeat* GetSeat(int32_t index) { return index >= 0 && index < GetSeatCount() ? &m_seats[size_t(index)] : nullptr; }
    Character* getOccupant(int32_t index) const {
        return index >= 0 && index < GetSeatCount() ? m_seats[size_t(index)].occupant : nullptr;
    }
    // Empties the seat the character holds; its index, -1 when it holds none.
    int32_t removeOccupant(const Character* character);
    int32_t findSeat(const Character* character) const;

    // The driver's controls.
    void accelerate(float throttle);
    void brake(float amount);
    // Slot 74: steering with its direction.
    virtual void setSteering(bool positive, float amount);
    // Slot 75: the second axis.
    virtual void setLean(float value);

    bool isInWater() const { return m_inWater; }

    VehicleDriveInput m_input;
    float m_speed = 0.0f;
    uint32_t m_status = 0;
    bool m_inWater = false;
    LevelObject* m_mountedWeapon = nullptr;
    ph::phBody* m_body = nullptr;
    std::vector<VehicleSeat> m_seats;
};

// The object as a vehicle (by its class record), or null.
Vehicle* AsVehicle(LevelObject* object);
const Vehicle* AsVehicle(const LevelObject* object);
