// STAND-IN for the explosion effects: see the header.
#include "Game/Combat/ExplosionEffects.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <cstdio>
#include <string>

namespace {

std::string NameOf(const LevelObject* object) {
    return object ? object->name : "-";
}

} // namespace

void ExplosionEffects::ApplyBlast(LevelObject* source, LevelObject* instigator, const quarra::vector3d& position,
                                  float radius, int32_t value, int32_t weaponId) {
    char text[160];
    std::snprintf(text, sizeof text, " %g %g %g %g %d %d", double(position.X), double(position.Y), double(position.Z),
                  double(radius), int(value), int(weaponId));
    RecordStandInCall("ExplosionEffects::ApplyBlast " + NameOf(source) + " " + NameOf(instigator) + text);
}

void ExplosionEffects::PrepareEffect(int32_t kind) {
    RecordStandInCall("ExplosionEffects::PrepareEffect " + std::to_string(kind));
}

void ExplosionEffects::Spawn(int32_t kind, const quarra::vector3d& position, const quarra::vector3d&, bool cameraShake) {
    char text[128];
    std::snprintf(text, sizeof text, " %g %g %g %d", double(position.X), double(position.Y), double(position.Z),
                  int(cameraShake));
    RecordStandInCall("ExplosionEffects::Spawn " + std::to_string(kind) + text);
}
