// STAND-IN for the per-object ground contact: see Game/World/PhysicMgr.h.
#include "Game/World/PhysicAttributes.h"

#include "Core/StandInCalls.h"

#include <cstdio>

void PhysicAttributes::PlaceAt(const quarra::vector3d& p, float height) {
    char line[128];
    std::snprintf(line, sizeof line, "PhysicAttributes::Place %g %g %g %g", p.X, p.Y, p.Z, height);
    RecordStandInCall(line);
}
