#pragma once
// The vehicle's debugger page: a tweak page that shows a vehicle's debug switches and offers
// buttons for test actions (doors, damage, deformation, freezing, fire, explosions, the debug
// camera, despawning). A vehicle makes its own on demand (Vehicle::CreateDebugPage, titled by its
// name) and lets it go with ReleaseDebugPage, which its ReleaseBody and destruction call. A
// jetpack's page also shows the jetpack lean's switches and rates. Game thread only.
//
// "Disable" and "Despawn" hand the vehicle to the object manager's deferred destruction: it
// leaves the world at once and is destroyed, taking the page with it, at the next purge, so
// the page outlives the handler that asked for it.
//
// The page acts only through the debugger module that carries it; keeping that link to
// trusted clients is the debugger's business.
#include "quarra/debugger/Tweakable.h"

#include <cstdint>

class Vehicle;

class VehicleDebugPage : public quarra::Tweakable {
public:
    // Builds the page for the vehicle, titled prefix + name + suffix.
    VehicleDebugPage(Vehicle* vehicle, const char* prefix, const char* suffix);

    Vehicle* getVehicle() const { return vehicle; }
    // Applies the client's change of one variable.
    void onChanged(const char* name);

    Vehicle* vehicle = nullptr;
    quarra::EngineString button;
    int32_t damagePercent = 0;
    bool setOnFire = false;
    bool canDespawn = false;
    float deformFront = 0.0f, deformBack = 0.0f;
    // The jetpack lean's debug switch and its top speed, the page's own.
    bool debugLean = false;
    float maxVelocity = 1000.0f;

protected:
    void onValueChanged(const char* name) override { onChanged(name); }
};
