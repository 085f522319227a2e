#include "Game/Vehicles/VehicleTypeRecords.h"

#include "Game/Varkon/Vehicle/Vehicle.h"

// Constant-initialised: records are linked up before any static initialiser runs.
// The vehicle's own record: a kind is a Vehicle to AsVehicle.
constinit const RttiRecord& kVehicleTypeRecord = Vehicle::kTypeRecord;
constinit const RttiRecord kCarTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Car"};
constinit const RttiRecord kMotoTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Moto"};
constinit const RttiRecord kBoatTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Boat"};
constinit const RttiRecord kHelicopterTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Helicopter"};
constinit const RttiRecord kAirplaneTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Airplane"};
constinit const RttiRecord kJetpackTypeRecord = {kRttiMagic, &Vehicle::kTypeRecord, "Jetpack"};
