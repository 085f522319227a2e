#pragma once
// The class records of the vehicle family: "Vehicle" below LevelObject's record, and the six
// kinds "Car", "Moto", "Boat", "Helicopter", "Airplane" and "Jetpack" below "Vehicle"'s. Each
// kind's class returns its record from GetTypeRecord, as LevelObject returns its own.
#include "Core/RttiRecord.h"

extern const RttiRecord& kVehicleTypeRecord;
extern const RttiRecord kCarTypeRecord;
extern const RttiRecord kMotoTypeRecord;
extern const RttiRecord kBoatTypeRecord;
extern const RttiRecord kHelicopterTypeRecord;
extern const RttiRecord kAirplaneTypeRecord;
extern const RttiRecord kJetpackTypeRecord;
