// The character and camera-specular shader values as the global parameters hold them after a
// day-time record is applied, and the lambert power.
#include "Game/Varkon/CharacterShading.h"

#include "quarra/core/Color.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/EShaderParameterType.h"

#include <gtest/gtest.h>

using quarra::CGlobalMaterialParameterManager;
using quarra::vector3d;

namespace {

// Reads one float parameter by name. The value starts at -1, which no check here expects, so a
// failed read also fails the comparison that follows. EXPECT is used because ASSERT needs a
// function that returns void.
float Float(const CGlobalMaterialParameterManager& globals, const char* name) {
    float value = -1.0f;
    EXPECT_TRUE(globals.getParameterValue(globals.getParameterID(name), 0, quarra::ESPVT_FLOAT, &value)) << name;
    return value;
}

// The engine state a parameter table needs (the shared names), as a device starts it.
struct Engine {
    Engine() { quarra::engineDeviceStarted(); }
    ~Engine() { quarra::engineDeviceEnded(); }
};

// The two shading settings are global to the process. Resetting them in a destructor covers the
// early return of a failed ASSERT as well, so no later test starts with a changed power or scale.
struct Restore {
    ~Restore() {
        charactershading::g_lambertPower = 1.0f;
        charactershading::g_glossinessScale = 1.0f;
    }
};

} // namespace

TEST(CharacterShading, TheRecordsValuesReadBackFromTheGlobalParameters) {
    Restore restore;
    // Must stand before the parameter table: locals are destroyed in reverse order, so the table
    // goes while the engine state it needs is still up.
    Engine engine;
    CGlobalMaterialParameterManager globals(nullptr);
    // One parameter is there already (as a shader registers it), the others come with the
    // first update.
    globals.addParameter("CharacterSpecFactor", quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT, 1, 255);
    // The scale multiplies both glossiness values and leaves the factors alone: 3 * 4 gives the 12
    // and 5 * 4 the 20 expected below, while 0.75 and 0.25 come back as given.
    charactershading::g_glossinessScale = 4.0f;
    charactershading::DayShading record;
    record.characterSpecFactor = 0.75f;
    record.characterGlossiness = 3.0f;
    record.cameraSpecFactor = 0.25f;
    record.cameraSpecGlossiness = 5.0f;
    // Colour bytes in the order red, green, blue, alpha, each divided by 255 on the way to the
    // table: 51 becomes 0.2 and 102 becomes 0.4.
    record.cameraSpecColor[0] = 255;
    record.cameraSpecColor[1] = 51;
    record.cameraSpecColor[2] = 0;
    record.cameraSpecColor[3] = 102;
    ASSERT_TRUE(charactershading::ApplyDayShading(&globals, record, {0, 1, 0}));
    EXPECT_FLOAT_EQ(Float(globals, "CharacterSpecFactor"), 0.75f);
    EXPECT_FLOAT_EQ(Float(globals, "CharacterGlossiness"), 12.0f);
    EXPECT_FLOAT_EQ(Float(globals, "CameraSpecFactor"), 0.25f);
    EXPECT_FLOAT_EQ(Float(globals, "CameraSpecGlossiness"), 20.0f);
    quarra::colorf colour(0, 0, 0, 0);
    ASSERT_TRUE(globals.getParameterValue(globals.getParameterID("CameraSpecColor"), 0, quarra::ESPVT_COLORF, &colour));
    EXPECT_FLOAT_EQ(colour.R, 1.0f);
    EXPECT_FLOAT_EQ(colour.G, 0.2f);
    EXPECT_FLOAT_EQ(colour.B, 0.0f);
    EXPECT_FLOAT_EQ(colour.A, 0.4f);
    float direction[3] = {};
    ASSERT_TRUE(
        globals.getParameterValue(globals.getParameterID("CameraSpecDirection"), 0, quarra::ESPVT_FLOAT3, direction));
    EXPECT_NEAR(direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(direction[1], 1.0f, 1e-6f);
    EXPECT_NEAR(direction[2], 0.0f, 1e-6f);

    // A view vector of zero length cannot be normalised, so the call reports failure, as it does
    // for a missing table.
    EXPECT_FALSE(charactershading::ApplyDayShading(&globals, record, {0, 0, 0})) << "no viewing direction";
    EXPECT_FALSE(charactershading::ApplyDayShading(nullptr, record, {0, 1, 0}));

    charactershading::g_lambertPower = 2.5f;
    ASSERT_TRUE(charactershading::SetLambertPower(&globals));
    EXPECT_FLOAT_EQ(Float(globals, "LambertPower"), 2.5f);
    EXPECT_FALSE(charactershading::SetLambertPower(nullptr));
}

TEST(CharacterShading, TheSpecularDirectionIsTheViewTurnedByTheOffsets) {
    const float s = 0.70710678f;
    // The views have lengths such as 3, 2 and 5, yet each expected result has length 1. Positive
    // yaw turns +y towards -x and positive pitch raises the direction. From +x with pitch -45, cos
    // 45 = 0.7071 stays on x and z becomes -0.7071. Straight down has no horizontal part to take a
    // yaw from, yet must still come back as it went in.
    struct Case {
        const char* what;
        vector3d view;
        float yaw, pitch;
        vector3d expected;
    } cases[] = {
        {"along +y", {0, 1, 0}, 0, 0, {0, 1, 0}},
        {"along +x: yaw negative", {3, 0, 0}, 0, 0, {1, 0, 0}},
        {"along -x", {-2, 0, 0}, 0, 0, {-1, 0, 0}},
        {"along -y", {0, -5, 0}, 0, 0, {0, -1, 0}},
        {"down and ahead: pitch negative", {0, 1, -1}, 0, 0, {0, s, -s}},
        {"up and to the side", {1, 0, 1}, 0, 0, {s, 0, s}},
        {"straight down", {0, 0, -1}, 0, 0, {0, 0, -1}},
        {"a quarter turn of yaw from +y", {0, 1, 0}, 90, 0, {-1, 0, 0}},
        {"a quarter turn of pitch from +y", {0, 1, 0}, 0, 90, {0, 0, 1}},
        {"half a quarter down from +x", {1, 0, 0}, 0, -45, {s, 0, -s}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const vector3d d = charactershading::SpecularDirection(k.view, k.yaw, k.pitch);
        EXPECT_NEAR(d.X, k.expected.X, 1e-5f);
        EXPECT_NEAR(d.Y, k.expected.Y, 1e-5f);
        EXPECT_NEAR(d.Z, k.expected.Z, 1e-5f);
    }
}
