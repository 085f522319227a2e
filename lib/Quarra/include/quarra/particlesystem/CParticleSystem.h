#pragma once
// STAND-IN: the particle system as far as the scene factory sets it up from a scene file's
// emitter records: a counted object carrying the orientation settings (the two half-axes with
// their flags and the flags A to D) that the factory writes after initialisation. What the
// settings do to the particles is the particle system's; the particle system of the particle
// library (with its emission, life, sizing and rendering) replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

namespace quarra {

struct SParticleOrientation {
    bool FirstAxis = false;
    vector3d FirstHalfAxis{0, 0, 0};
    bool SecondAxis = false;
    vector3d SecondHalfAxis{0, 0, 0};
    bool FlagA = false;
    bool FlagB = false;
    // Extended systems only.
    bool FlagC = false;
    bool FlagD = false;

    bool operator==(const SParticleOrientation&) const = default;
};

class CParticleSystem : public IRefCounted {
public:
    SParticleOrientation& getOrientation() { return Orientation; }
    const SParticleOrientation& getOrientation() const { return Orientation; }

private:
    SParticleOrientation Orientation;
};

} // namespace quarra
