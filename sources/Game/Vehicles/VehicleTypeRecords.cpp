#include "Game/Vehicles/VehicleTypeRecords.h"

#include "Game/World/LevelObject.h"

// Constant-initialised: records are linked up before any static initialiser runs.
constinit const RttiRecord kVehicleTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Vehicle"};
constinit const RttiRecord kCarTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Car"};
constinit const RttiRecord kMotoTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Moto"};
constinit const RttiRecord kBoatTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Boat"};
constinit const RttiRecord kHelicopterTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Helicopter"};
constinit const RttiRecord kAirplaneTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Airplane"};
constinit const RttiRecord kJetpackTypeRecord = {kRttiMagic, &kVehicleTypeRecord, "Jetpack"};
