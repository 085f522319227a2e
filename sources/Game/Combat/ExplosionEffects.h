#pragma once
// STAND-IN: the explosion effects as the props meet them: a blast applied to what lies around a
// place, an effect kind prepared, and an effect shown; each call is recorded
// ("ExplosionEffects::ApplyBlast <source> <instigator> <x> <y> <z> <radius> <value> <weapon>",
// "ExplosionEffects::PrepareEffect <kind>", "ExplosionEffects::Spawn <kind> <x> <y> <z> <shake>").
// The combat code's explosion effects (the mode-0 target query over the blast box, the effect
// instances in rotation, the camera shake) replace this file and its source.
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;

class ExplosionEffects {
public:
    static void ApplyBlast(LevelObject* source, LevelObject* instigator, const quarra::vector3d& position, float radius,
                           int32_t value, int32_t weaponId);
    static void PrepareEffect(int32_t kind);
    static void Spawn(int32_t kind, const quarra::vector3d& position, const quarra::vector3d& scale, bool cameraShake);
};
