// The character and camera-specular shader values.
#include "Game/Varkon/CharacterShading.h"

#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/core/Color.h"

#include <algorithm>
#include <cmath>

using quarra::CGlobalMaterialParameterManager;
using quarra::vector3d;

namespace charactershading {

// A change reaches the shaders only at the next SetLambertPower call.
float g_lambertPower = 1.0f;
float g_glossinessScale = 1.0f;

namespace {

constexpr uint16_t kNoParameter = 0xffff;
constexpr float kDegrees = 180.0f / 3.14159265358979f;

// Looks the name up first and registers it only when it is unknown. Registration can fail too, so
// callers still have to test for kNoParameter.
uint16_t ParameterOf(CGlobalMaterialParameterManager* globals, const char* name, uint8_t valueType) {
    const uint16_t id = globals->getParameterID(name);
    if (id != kNoParameter) return id;
    return globals->addParameter(name, quarra::ESPT_CONSTANT, valueType, 1, 255);
}

bool SetFloat(CGlobalMaterialParameterManager* globals, const char* name, float value) {
    const uint16_t id = ParameterOf(globals, name, quarra::ESPVT_FLOAT);
    return id != kNoParameter && globals->setParameterFloat(id, 0, value);
}

// Rounding can leave a unit vector's part slightly above 1, for which acos would give NaN.
float AcosClamped(float x) {
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

} // namespace

bool SetLambertPower(CGlobalMaterialParameterManager* globals) {
    return globals && SetFloat(globals, "LambertPower", g_lambertPower);
}

// Splits the direction into pitch and yaw, adds the offsets in degrees and builds a vector again.
// Looking along (0, 1, 0) with a yaw offset of 90 gives (-1, 0, 0).
vector3d SpecularDirection(const vector3d& viewDirection, float yawOffset, float pitchOffset) {
    vector3d d = viewDirection;
    if (d.getLengthSQ() > 0.0f) d.normalize();
    const float horizontal = std::sqrt(d.X * d.X + d.Y * d.Y);
    // Pitch from the horizontal part, below the horizon negative; yaw from +y, towards +x
    // negative.
    float pitch = AcosClamped(horizontal) * kDegrees;
    // The arc cosine of the horizontal part is never negative, so the sign has to come from Z.
    if (d.Z < 0.0f) pitch = -pitch;
    // Straight up or down there is no heading; yaw 0 avoids dividing by zero.
    float yaw = horizontal > 0.0f ? AcosClamped(d.Y / horizontal) * kDegrees : 0.0f;
    if (d.X > 0.0f) yaw = -yaw;
    pitch = (pitch + pitchOffset) / kDegrees;
    yaw = (yaw + yawOffset) / kDegrees;
    return vector3d(-std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch));
}

bool ApplyDayShading(CGlobalMaterialParameterManager* globals, const DayShading& record, const vector3d& viewDirection) {
    if (!globals || viewDirection.getLengthSQ() <= 0.0f) return false;
    // Each setter stands to the left of && ok, so a failed value does not keep the later ones from
    // being written; the result is true only if all six succeeded.
    bool ok = SetFloat(globals, "CharacterSpecFactor", record.characterSpecFactor);
    ok = SetFloat(globals, "CharacterGlossiness", record.characterGlossiness * g_glossinessScale) && ok;
    ok = SetFloat(globals, "CameraSpecFactor", record.cameraSpecFactor) && ok;
    ok = SetFloat(globals, "CameraSpecGlossiness", g_glossinessScale * record.cameraSpecGlossiness) && ok;
    // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2.
    const quarra::colorf colour(record.cameraSpecColor[0] / 255.0f, record.cameraSpecColor[1] / 255.0f,
                                record.cameraSpecColor[2] / 255.0f, record.cameraSpecColor[3] / 255.0f);
    const uint16_t colourId = ParameterOf(globals, "CameraSpecColor", quarra::ESPVT_COLORF);
    ok = colourId != kNoParameter && globals->setParameterColorf(colourId, 0, colour) && ok;
    const vector3d direction = SpecularDirection(viewDirection, record.yawOffset, record.pitchOffset);
    const uint16_t directionId = ParameterOf(globals, "CameraSpecDirection", quarra::ESPVT_FLOAT3);
    ok = directionId != kNoParameter && globals->setParameterFloat3(directionId, 0, direction) && ok;
    return ok;
}

} // namespace charactershading
