#pragma once
// The global shader values the character and camera-specular shading read: the lambert power
// (set once a world is loaded) and the values the day-time cycle gives at each of its updates.
// A parameter no shader has registered yet is registered here, so that the values wait for the
// shaders that bind them.
#include "quarra/core/Vector.h"

#include <cstdint>

namespace quarra {
class CGlobalMaterialParameterManager;
}

namespace charactershading {

// What a day-time phase holds for the shading: the character's specular factor and
// glossiness, the camera specular's factor and glossiness, its direction's yaw and pitch
// offsets (degrees) and its colour (RGBA bytes).
struct DayShading {
    float characterSpecFactor = 0.0f;
    float characterGlossiness = 0.0f;
    float cameraSpecFactor = 0.0f;
    float cameraSpecGlossiness = 0.0f;
    float yawOffset = 0.0f;
    float pitchOffset = 0.0f;
    uint8_t cameraSpecColor[4] = {255, 255, 255, 255};
};

// The game's lambert power (the character debug page changes it).
extern float g_lambertPower;
// The day-time cycle's glossiness scale.
extern float g_glossinessScale;

// "LambertPower" := g_lambertPower. False without the manager.
bool SetLambertPower(quarra::CGlobalMaterialParameterManager* globals);

// The six camera and character values of the record, the specular direction turned from the
// camera's viewing direction by the record's offsets. False without the manager or with a
// viewing direction of no length.
bool ApplyDayShading(quarra::CGlobalMaterialParameterManager* globals, const DayShading& record,
                     const quarra::vector3d& viewDirection);

// The camera specular direction for a viewing direction turned by the offsets (degrees): a unit
// vector; with both offsets 0 the viewing direction itself.
quarra::vector3d SpecularDirection(const quarra::vector3d& viewDirection, float yawOffset, float pitchOffset);

} // namespace charactershading
