// STAND-IN for the vehicle kinds' classes: see the header.
#include "Game/Varkon/Vehicle/VehicleKinds.h"

#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "IO/DataStream/DataStream.h"

LevelObject* VehicleKind::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    // The kind is only peeked at, so the record reader still finds it in the stream. An unknown
    // kind returns before anything is read or allocated.
    const int32_t kind = stream.PeekInt();
    const RttiRecord* type = kind == 4 ? &kCarTypeRecord : kind == 5 ? &kMotoTypeRecord
                           : kind == 6 ? &kBoatTypeRecord : nullptr;
    if (!type) return nullptr;
    VehicleSpawnRecord record;
    ReadVehicleSpawnRecord(record, stream);
    auto* vehicle = new VehicleKind(deleteOnUnload != 0, type);
    // The record is a local: Load must take what it needs from it before PostLoad and the return.
    vehicle->Load(record);
    vehicle->PostLoad();
    return vehicle;
}
