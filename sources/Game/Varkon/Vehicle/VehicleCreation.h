#pragma once
// Making a vehicle of its own class from its spawn record in a level or metatype stream.
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "IO/DataStream/DataStream.h"

#include "kzf/console/Console.h"

#include <cstdint>

class LevelObject;

// Reads the spawn record and the trailer of T's kind, then makes the vehicle, loads it with
// `load` and runs its PostLoad. A record or trailer that ends early makes nothing (logged with
// the class's name): a vehicle made of half a record would take made-up values for the rest.
template <class T>
LevelObject* CreateVehicleFromStream(DataStream& stream, int32_t deleteOnUnload, const char* className,
                                     void (T::*load)(const VehicleSpawnRecord&)) {
    VehicleSpawnRecord record;
    if (!ReadVehicleSpawnRecord(record, stream) || !ReadVehicleTrailer(T::kTypeId, record, stream)) {
        kzf::Println("%s %s: the spawn record ends early", className, record.name.c_str());
        return nullptr;
    }
    T* vehicle = new T(deleteOnUnload != 0);
    (vehicle->*load)(record);
    vehicle->PostLoad();
    return vehicle;
}
