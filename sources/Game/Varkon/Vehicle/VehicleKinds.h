#pragma once
// STAND-IN: the car, motorbike and boat classes that the level data and the metatypes make
// (object kinds 4, 5 and 6), until their own classes land: a Vehicle with its kind's type
// record, loaded from the vehicle record, with no driving step of its own. The population
// code makes them from metatypes on a worker thread; loading touches no shared state but the
// locked pools.
#include "Game/Varkon/Vehicle/Vehicle.h"

class DataStream;

class VehicleKind : public Vehicle {
public:
    VehicleKind(bool deleteOnUnload, const RttiRecord* type) : Vehicle(deleteOnUnload), type_(type) {}
    const RttiRecord* GetTypeRecord() const override { return type_; }
    const char* GetExplodeAnimFile() const override { return "./car_explode.bdae"; }
    void Simulate(float) override {}
    void ApplyImpulseAt(const quarra::vector3d&, float) override {}

    // The vehicle record (common record and the 52 items; the kind's trailer is not read), the
    // vehicle's Load and PostLoad. Null for a kind that is none of the three.
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);
    static bool IsKind(int32_t kind) { return kind >= 4 && kind <= 6; }

private:
    const RttiRecord* type_;
};
