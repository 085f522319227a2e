/*
 * Exercises the base video driver through a recording subclass that counts what reaches it, plus
 * the free name and count helpers, the frame rate counter and the quad clipper. The fixture tests
 * start from a fresh driver and follow requests from the public call to the log, the counters and
 * the global parameter manager. That manager and the driver share state: the driver remembers the
 * first id of a group of parameters and reaches the others by offset, so registration order
 * matters as much as the names do. Reference and use counts are compared before and after a call
 * to show who holds what.
 */
#include "quarra/video/IVideoDriver.h"

#include "quarra/core/Timer.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;
using drivertest::RecordingDriver;

namespace {

// Walks the table until its null entry, so the table has to end with one. The result is a vector,
// which lets a test compare spelling, order and length in one go.
std::vector<std::string> namesOf(const char* const* table) {
    std::vector<std::string> out;
    for (; *table; ++table) out.push_back(*table);
    return out;
}

// Keeps the error lines in the order they were logged. Lines of other levels are dropped, so extra
// information or warnings do not disturb an exact comparison of errors.
std::vector<std::string> errorsOf(const kztest::RecordingLogger& logger) {
    std::vector<std::string> out;
    for (const auto& l : logger.lines())
        if (l.level == ELL_ERROR) out.push_back(l.text);
    return out;
}

// The engine is declared before the driver because members are destroyed in reverse order: the
// driver goes first, while the engine it was built in is still up. Each test gets its own fixture
// object, so options, features and counters do not leak between tests.
class DriverBase : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
};

} // namespace

// --- names and counts --------------------------------------------------------------------------

TEST(VideoDriverNames, TablesAreSpelledAsTheEngineWritesThem) {
    // Comparing whole lists pins the position of each name as well as its spelling, which matters
    // because a name is found by using the enum value as an index.
    EXPECT_EQ(namesOf(getLightTypeNames()), (std::vector<std::string>{"Point", "Spot", "Directional", "Ambient"}));
    EXPECT_EQ(namesOf(getBlendEquationNames()),
              (std::vector<std::string>{"Add", "Subtract", "Reverse Subtract", "Min", "Max", "Separate"}));
    EXPECT_EQ(namesOf(getCullFaceNames()), (std::vector<std::string>{"Back", "Front", "Front and Back"}));
    EXPECT_EQ(namesOf(getFrontFaceNames()), (std::vector<std::string>{"Counterclockwise", "Clockwise"}));
    EXPECT_EQ(namesOf(getPolygonModeNames()), (std::vector<std::string>{"Fill", "Line", "Point"}));
    EXPECT_EQ(namesOf(getBufferUsageNames()), (std::vector<std::string>{"Static", "Dynamic", "Stream", "System"}));
    EXPECT_EQ(namesOf(getTextureTypeNames()),
              (std::vector<std::string>{"1D", "2D", "3D", "Cube Map", "Rectangle", "Shadow 2D", "Shadow Cube",
                                        "Projection"}));
    EXPECT_EQ(namesOf(getTextureWrapNames()),
              (std::vector<std::string>{"Repeat", "Clamp", "Clamp to Edge", "Clamp to Border", "Mirror"}));
    EXPECT_EQ(namesOf(getTextureLayoutNames()).back(), "PSP2 Raw");
    EXPECT_EQ(namesOf(getTextureFilterNames()).back(), "Linear Mipmap Linear");

    // The blend factor, compare and stencil lists end with the entry for differing sides.
    const auto blend = namesOf(getBlendFactorNames());
    // The size check is an assertion that ends the test, since the lines after it index the vector
    // directly and would read past its end if the list were shorter.
    ASSERT_EQ(blend.size(), 16u);
    EXPECT_EQ(blend[3], "1 - Source Color");
    EXPECT_EQ(blend[14], "Source Alpha Saturate");
    EXPECT_EQ(blend[15], "Separate");
    const auto compare = namesOf(getCompareFunctionNames());
    EXPECT_EQ(compare, (std::vector<std::string>{"Never", "Less", "Equal", "Less or Equal", "Greater", "Not Equal",
                                                 "Greater or Equal", "Always", "Separate"}));
    const auto stencil = namesOf(getStencilOperationNames());
    ASSERT_EQ(stencil.size(), 9u);
    EXPECT_EQ(stencil[4], "Increment Wrap");
    EXPECT_EQ(stencil[8], "Separate");

    const auto valueTypes = namesOf(getShaderParameterValueTypeNames());
    ASSERT_EQ(valueTypes.size(), 20u);
    EXPECT_EQ(valueTypes[ESPVT_SAMPLERCUBE], "samplerCUBE");
    EXPECT_EQ(valueTypes[ESPVT_LIGHT], "light");

    // 134 kinds, including the spellings the engine has always written.
    const auto kinds = namesOf(getShaderParameterTypeNames());
    ASSERT_EQ(kinds.size(), 134u);
    EXPECT_EQ(kinds[9], "Emsission Color");
    EXPECT_EQ(kinds[19], "Material Specualr D0 LookupTable");
    EXPECT_EQ(kinds[ESPT_LIGHT], "Light");
    EXPECT_EQ(kinds[45], "Light Atenuation LookupTable");
    EXPECT_EQ(kinds[ESPT_SCENE_AMBIENT_LIGHT], "Scene Ambient Light");
    EXPECT_EQ(kinds[ESPT_FRAMEBUFFER_DEPTH], "Framebuffer Depth");
    EXPECT_EQ(kinds[132], "Irradiance Specular Intensity");

    EXPECT_STREQ(getTextureTypeDisplayName(ETT_CUBE_MAP), "Cube Map");
    // A value outside the table gives a fixed word instead of reading beyond the last entry.
    EXPECT_STREQ(getTextureTypeDisplayName(255), "unknown");
}

// Unsigned counts make the small values the risky ones: a triangle strip has n - 2 triangles, so n
// = 1 must give 0 and not wrap to a huge number. Incomplete primitives are dropped: 5 indices make
// one triangle with two left over, and a quad strip of 5 gives (5 - 2) / 2 = 1. A line loop closes
// itself, so it has n lines where a strip has n - 1.
TEST(VideoDriverNames, PrimitiveCountsForEveryTypeAtSmallCounts) {
    // Rows: type; columns: n = 0, 1, 2, 5.
    const uint32_t expected[10][4] = {
        {0, 1, 2, 5}, // points
        {0, 0, 1, 4}, // line strip
        {0, 1, 2, 5}, // line loop
        {0, 0, 1, 2}, // lines
        {0, 0, 0, 3}, // triangle strip
        {0, 0, 0, 3}, // triangle fan
        {0, 0, 0, 1}, // triangles
        {0, 0, 0, 1}, // quad strip
        {0, 0, 0, 1}, // quads
        {0, 0, 0, 0}, // no such type
    };
    const uint32_t counts[4] = {0, 1, 2, 5};
    for (uint32_t type = 0; type < 10; ++type)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(getPrimitiveCount(type, counts[i]), expected[type][i]) << "type " << type << " n " << counts[i];
    // The description applies the same rule to its own type and index count: 9 / 4 = 2 quads, and
    // the ninth index is ignored.
    SPrimitiveDescription quads;
    quads.PrimitiveType = EPT_QUADS;
    quads.IndexCount = 9;
    EXPECT_EQ(quads.getPrimitiveCount(), 2u);
}

// --- texture validation ------------------------------------------------------------------------

TEST_F(DriverBase, TextureDescriptionsAreCheckedBeforeTheDriverMakesThem) {
    using video::EPixelFormat;
    // The format name is taken from the engine instead of being typed here, so the expected
    // message follows the name table if its spelling changes.
    const std::string dxt1 = video::getPixelFormatDisplayName(video::EPF_COMPRESSED_RGB_S3TC_DXT1);
    // One row is one request against a driver that has just the listed features added. The message
    // is compared in full, dimensions included, so a row also shows which check answers first when
    // several would refuse.
    struct Case {
        const char* what;
        uint32_t type;
        EPixelFormat format;
        uint32_t w, h, d;
        std::vector<uint32_t> features;
        std::string message; // empty: accepted
    };
    const EPixelFormat argb = video::EPF_A8R8G8B8;
    // The rows fix the order of the checks. 64x0x1 is also not square, yet the zero dimension is
    // reported. 64x64x48 needs feature 5 to get past the square check before its depth fails as a
    // power of two. 256x128 passes with feature 5 alone because both sides are powers of two. The
    // DXT1 row adds 5 and 6 so that 30x32 reaches the block check, where 30 leaves 2 over from
    // blocks of 4. An unknown format has blocks of 0 and must be refused without dividing by them.
    const Case cases[] = {
        {"non-square 2D", ETT_2D, argb, 256, 128, 1, {},
         "adding texture tex: non square dimension for 2D type not supported (provided: 256x128x1)"},
        {"non-square 2D with features 5 and 6", ETT_2D, argb, 256, 128, 1, {5, 6}, ""},
        {"non-square 2D with feature 5 only", ETT_2D, argb, 256, 128, 1, {5}, ""},
        {"100 x 100", ETT_2D, argb, 100, 100, 1, {},
         "adding texture tex: non power-of-two dimension not supported (provided: 100x100x1)"},
        {"100 x 100 rectangle", ETT_RECTANGLE, argb, 100, 100, 1, {13}, ""},
        {"rectangle without its feature", ETT_RECTANGLE, argb, 64, 64, 1, {},
         "adding texture tex: Rectangle type not supported"},
        {"non-square cube map even with 5", ETT_CUBE_MAP, argb, 256, 128, 1, {5, 6, 12},
         "adding texture tex: non square dimension for Cube Map type not supported (provided: 256x128x1)"},
        {"square cube map", ETT_CUBE_MAP, argb, 128, 128, 1, {12}, ""},
        {"3D depth other than width", ETT_3D, argb, 64, 64, 32, {11},
         "adding texture tex: non square dimension for 3D type not supported (provided: 64x64x32)"},
        {"3D depth other than width with 5", ETT_3D, argb, 64, 64, 32, {5, 11}, ""},
        {"3D depth not a power of two", ETT_3D, argb, 64, 64, 48, {5, 11},
         "adding texture tex: non power-of-two dimension not supported (provided: 64x64x48)"},
        {"zero width", ETT_2D, argb, 0, 64, 1, {5, 6},
         "adding texture tex: null dimension not supported (provided: 0x64x1)"},
        {"zero height", ETT_2D, argb, 64, 0, 1, {},
         "adding texture tex: null dimension not supported (provided: 64x0x1)"},
        {"zero depth", ETT_2D, argb, 64, 64, 0, {},
         "adding texture tex: null dimension not supported (provided: 64x64x0)"},
        {"unknown type", 255, argb, 64, 64, 1, {5, 6}, "adding texture tex: unknown type not supported"},
        {"shadow type without its feature", ETT_SHADOW_2D, argb, 64, 64, 1, {},
         "adding texture tex: Shadow 2D type not supported"},
        {"DXT1 off its blocks", ETT_2D, video::EPF_COMPRESSED_RGB_S3TC_DXT1, 30, 32, 1, {5, 6},
         "adding texture tex: texture size is not a multiple of its pixel format's (" + dxt1 + ") block size (4x4x1)"},
        {"DXT1 on its blocks", ETT_2D, video::EPF_COMPRESSED_RGB_S3TC_DXT1, 32, 32, 1, {}, ""},
        {"unknown pixel format", ETT_2D, video::EPF_UNKNOWN, 64, 64, 1, {},
         "adding texture tex: texture size is not a multiple of its pixel format's (unknown) block size (0x0x0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver per row is needed because added features stay on a driver; sharing one
        // would let a later row pass on the features of an earlier one. It also starts the
        // creation count at zero.
        RefPtr<RecordingDriver> d(new RecordingDriver(nullptr));
        for (uint32_t f : c.features) d->addFeature(f);
        STextureDesc desc;
        desc.Type = c.type;
        desc.PixelFormat = c.format;
        desc.Width = c.w;
        desc.Height = c.h;
        desc.Depth = c.d;
        // The logger is installed after the driver is set up, so what it collects comes from the
        // createTexture call below.
        kztest::ScopedLogger logger;
        RefPtr<ITexture> texture = d->createTexture("tex", desc);
        if (c.message.empty()) {
            // A null texture ends the test here, because the checks after it dereference the
            // pointer.
            ASSERT_TRUE(texture);
            EXPECT_EQ(d->texturesMade, 1);
            EXPECT_TRUE(errorsOf(logger.get()).empty());
            EXPECT_EQ(texture->getName(), "tex");
            EXPECT_EQ(texture->getDriver(), d.get());
        } else {
            EXPECT_FALSE(texture);
            EXPECT_EQ(d->texturesMade, 0) << "a refusal never reaches the driver";
            // The comparison is with a list of exactly one entry: a refused description stops at
            // its first failing check and does not log a second reason.
            EXPECT_EQ(errorsOf(logger.get()), std::vector<std::string>{c.message});
        }
    }
}

TEST_F(DriverBase, ReinitialisingATextureIsCheckedToo) {
    // A default description has to pass validation by itself, since no feature is added to this
    // driver.
    RefPtr<ITexture> texture = driver->createTexture("t", STextureDesc{});
    ASSERT_TRUE(texture);
    STextureDesc bigger;
    bigger.Width = bigger.Height = 64;
    bigger.HasMipmaps = true;
    EXPECT_TRUE(driver->initTexture(texture.get(), bigger));
    EXPECT_EQ(driver->texturesReinitialised, 1);
    EXPECT_EQ(texture->getWidth(), 64u);
    // A full chain for 64x64 goes 64, 32, 16, 8, 4, 2, 1, which is seven levels.
    EXPECT_EQ(texture->getMipCount(), 7);

    // Width is the one change, and 128 is still a power of two, so the square check is the single
    // reason left for refusing.
    STextureDesc wide = bigger;
    wide.Width = 128;
    kztest::ScopedLogger logger;
    EXPECT_FALSE(driver->initTexture(texture.get(), wide));
    // The count and the old width show that validation comes before any change: a refused
    // reinitialisation leaves the texture usable as it was.
    EXPECT_EQ(driver->texturesReinitialised, 1);
    EXPECT_EQ(texture->getWidth(), 64u);
    EXPECT_EQ(errorsOf(logger.get()),
              std::vector<std::string>{"adding texture t: non square dimension for 2D type not supported (provided: "
                                       "128x64x1)"});
    // A null texture is answered with false and not dereferenced, even though the description
    // itself is acceptable.
    EXPECT_FALSE(driver->initTexture(nullptr, bigger));
}

// --- global parameters and dynamic lights ------------------------------------------------------

TEST_F(DriverBase, GlobalParametersAreRegisteredInOrderWithTheirDefaults) {
    // The second argument is the number of dynamic lights and the fourth the number of framebuffer
    // textures. With 3 and 2 the list holds 3 lights, 1 ambient light, 4 x 3 fog parameters and 2
    // x 2 framebuffer parameters, 20 in total.
    driver->reinitGlobalParameters(8, 3, 8, 2);
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    struct Expected {
        const char* name;
        uint16_t kind;
        uint8_t valueType;
        uint8_t subId;
    };
    // Lights carry their index as sub id. The numbered fog and framebuffer parameters have 255
    // there, so their number exists in the name alone. Colour and depth alternate per framebuffer,
    // which puts FramebufferColor1 two ids after FramebufferColor0.
    const Expected order[] = {
        {"DynamicLight0", ESPT_LIGHT, ESPVT_LIGHT, 0},
        {"DynamicLight1", ESPT_LIGHT, ESPVT_LIGHT, 1},
        {"DynamicLight2", ESPT_LIGHT, ESPVT_LIGHT, 2},
        {"SceneAmbientLight", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 255},
        {"FogColor0", ESPT_FOG_COLOR, ESPVT_COLOR, 255},
        {"FogDensity0", ESPT_FOG_DENSITY, ESPVT_FLOAT, 255},
        {"FogStartEnd0", ESPT_FOG_START_END, ESPVT_FLOAT2, 255},
        {"FogColor1", ESPT_FOG_COLOR, ESPVT_COLOR, 255},
        {"FogDensity1", ESPT_FOG_DENSITY, ESPVT_FLOAT, 255},
        {"FogStartEnd1", ESPT_FOG_START_END, ESPVT_FLOAT2, 255},
        {"FogColor2", ESPT_FOG_COLOR, ESPVT_COLOR, 255},
        {"FogDensity2", ESPT_FOG_DENSITY, ESPVT_FLOAT, 255},
        {"FogStartEnd2", ESPT_FOG_START_END, ESPVT_FLOAT2, 255},
        {"FogColor3", ESPT_FOG_COLOR, ESPVT_COLOR, 255},
        {"FogDensity3", ESPT_FOG_DENSITY, ESPVT_FLOAT, 255},
        {"FogStartEnd3", ESPT_FOG_START_END, ESPVT_FLOAT2, 255},
        {"FramebufferColor0", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 255},
        {"FramebufferDepth0", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D, 255},
        {"FramebufferColor1", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 255},
        {"FramebufferDepth1", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D, 255},
    };
    ASSERT_EQ(globals->getParameterCount(), std::size(order));
    const uint16_t first = globals->getParameterID("DynamicLight0");
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i].name);
        const uint16_t id = globals->getParameterID(order[i].name);
        // Ids must be consecutive because the driver exposes just the first id of a group and
        // callers add an index to it. SceneAmbientLight is at first + 3 here, so its id depends on
        // the number of lights and has to be asked for, not assumed.
        EXPECT_EQ(id, first + i) << "registered in this order";
        const SShaderParameterDef& def = globals->getParameterDef(id);
        EXPECT_EQ(def.Type, order[i].kind);
        EXPECT_EQ(def.ValueType, order[i].valueType);
        EXPECT_EQ(def.SubID, order[i].subId);
        EXPECT_EQ(def.ArraySize, 1);
    }
    EXPECT_EQ(driver->getFirstDynamicLightId(), first);
    EXPECT_EQ(driver->getSceneAmbientLightId(), globals->getParameterID("SceneAmbientLight"));
    EXPECT_EQ(driver->getFirstFogColorId(), globals->getParameterID("FogColor0"));
    EXPECT_EQ(driver->getFirstFramebufferColorId(), globals->getParameterID("FramebufferColor0"));
    EXPECT_EQ(driver->getStencilBits(), 8);

    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        uint32_t fogColor = 0;
        float density = 0;
        // The start values differ from the expected defaults, so a getter that returned true
        // without writing anything would still fail the comparisons below.
        float startEnd[2] = {-1, -1};
        EXPECT_TRUE(globals->getParameterValue(globals->getParameterID(("FogColor" + n).c_str()), 0, ESPVT_COLOR,
                                               &fogColor));
        EXPECT_TRUE(globals->getParameterValue(globals->getParameterID(("FogDensity" + n).c_str()), 0, ESPVT_FLOAT,
                                               &density));
        EXPECT_TRUE(globals->getParameterValue(globals->getParameterID(("FogStartEnd" + n).c_str()), 0,
                                               ESPVT_FLOAT2, startEnd));
        EXPECT_EQ(fogColor, 0xFF8000FFu);
        EXPECT_EQ(density, 1.0f);
        EXPECT_EQ(startEnd[0], 0.0f);
        EXPECT_EQ(startEnd[1], 1.0f);
    }
    // Every dynamic-light parameter starts with the default light: black, ambient, no shadows.
    CLight* light = driver->getDefaultLight();
    // The pointers are compared: the unused light parameters share one default light object, so a
    // change to that object would show in each of them.
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(globals->getParameterLight(first + i, 0), light);
    EXPECT_EQ(light->Type, ELT_AMBIENT);
    EXPECT_EQ(light->DiffuseColor, colorf(0, 0, 0, 0));
    EXPECT_EQ(light->getAttenuation(), vector3d(1, 0, 0));
    EXPECT_EQ(light->getFalloff(), 0.0f);
    EXPECT_FALSE(light->castsShadows());
}

// Twelve textures are requested and eight are registered, so the numbers run from 0 to 7. An
// unknown name is answered with id 0xFFFF, which is how the missing FramebufferColor8 shows.
TEST_F(DriverBase, FramebufferTexturesAreCappedAtEight) {
    driver->reinitGlobalParameters(8, 8, 0, 12);
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    EXPECT_EQ(driver->getFramebufferTextureCount(), 8);
    EXPECT_NE(globals->getParameterID("FramebufferDepth7"), 0xFFFF);
    EXPECT_EQ(globals->getParameterID("FramebufferColor8"), 0xFFFF);
    // Eight lights, the ambient light, twelve fog parameters and 8 x 2 framebuffer parameters make
    // 37.
    EXPECT_EQ(globals->getParameterCount(), 8u + 1 + 12 + 16);
}

TEST_F(DriverBase, DynamicLightsFillTheRegisteredParametersAndGoBackToTheDefault) {
    driver->reinitGlobalParameters(8, 8, 0, 0);
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    RefPtr<CLight> lights[9];
    for (auto& l : lights) CLight::allocate(l);
    // The return value is the number of lights after the call, not the index of the new one: the
    // light at index 0 returns 1.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(driver->addDynamicLight(lights[i].get()), i + 1);
    // One reference belongs to the array in this test and the other was taken when the light was
    // added.
    EXPECT_EQ(lights[0]->getReferenceCount(), 2);

    // A ninth light finds every parameter taken: nothing changes.
    EXPECT_EQ(driver->addDynamicLight(lights[8].get()), 8u);
    // A rejected light is not retained, so its count stays at the one reference held here. Since
    // the return value stays at 8, a caller sees the refusal by the count not growing.
    EXPECT_EQ(lights[8]->getReferenceCount(), 1);
    for (uint32_t i = 0; i < 8; ++i) {
        // The light list and the parameter manager have to agree, index for index, because shaders
        // read the lights through the parameters.
        EXPECT_EQ(driver->getDynamicLight(i), lights[i].get());
        EXPECT_EQ(globals->getParameterLight(uint16_t(driver->getFirstDynamicLightId() + i), 0), lights[i].get());
    }
    // An index at or beyond the current count gives null, also when the parameter for it was never
    // registered.
    EXPECT_EQ(driver->getDynamicLight(8), nullptr);

    driver->deleteAllDynamicLights();
    EXPECT_EQ(driver->getDynamicLightCount(), 0u);
    EXPECT_EQ(driver->getDynamicLight(0), nullptr);
    // The parameters are set back to the default light and not to null, so reading a light
    // parameter that is not in use still gives a valid black light.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(globals->getParameterLight(uint16_t(driver->getFirstDynamicLightId() + i), 0),
                  driver->getDefaultLight());
    EXPECT_EQ(lights[0]->getReferenceCount(), 1);
    // Filling starts again at the first parameter, so the light that was refused before now gets
    // index 0.
    EXPECT_EQ(driver->addDynamicLight(lights[8].get()), 1u);
    EXPECT_EQ(driver->getDynamicLight(0), lights[8].get());
}

TEST_F(DriverBase, ReleasingGivesBackTheDriversUsesAndClearsEveryValue) {
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    EXPECT_EQ(globals->getParameterCount(), 14u) << "one light, the ambient light and twelve fog parameters";
    // Registration is one use, the driver's grabs the rest: fog parameters are grabbed around
    // setting their defaults.
    EXPECT_EQ(globals->getUseCount(globals->getParameterID("DynamicLight0")), 2u);
    EXPECT_EQ(globals->getUseCount(globals->getParameterID("SceneAmbientLight")), 2u);
    for (const char* fog : {"FogColor0", "FogDensity2", "FogStartEnd3"})
        EXPECT_EQ(globals->getUseCount(globals->getParameterID(fog)), 3u) << fog;

    // A parameter somebody else registered stays registered, but its values go too.
    const uint16_t own = globals->addParameter("ReflectionSampler", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 255);
    // The id is used for the texture below, so an invalid one has to end the test at this point.
    ASSERT_NE(own, 0xFFFF);
    STextureDesc desc;
    desc.Width = desc.Height = 4;
    RefPtr<ITexture> texture = driver->createTexture("reflection", desc);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(globals->setParameterTexture(own, 0, texture.get()));
    // Read after the texture was set, so the number includes the manager's reference. One less
    // after the release therefore means that exactly this reference was given back.
    const int32_t textureUses = texture->getReferenceCount();

    CLight* light = driver->getDefaultLight();
    EXPECT_EQ(light->getReferenceCount(), 2) << "the driver and DynamicLight0";
    // Releasing drops the driver's grabs and the values that hold references, while names, ids and
    // registration uses stay. FogColor0 goes from 3 uses to 1, and the default light from 2
    // references to the driver's own.
    driver->releaseDrawResources();
    EXPECT_EQ(globals->getParameterCount(), 15u) << "parameters are never removed";
    EXPECT_EQ(globals->getParameterID("ReflectionSampler"), own);
    EXPECT_EQ(globals->getUseCount(globals->getParameterID("DynamicLight0")), 1u);
    EXPECT_EQ(globals->getUseCount(globals->getParameterID("FogColor0")), 1u);
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(texture->getReferenceCount(), textureUses - 1);
    uint32_t fogColor = 0;
    EXPECT_TRUE(globals->getParameterValue(globals->getParameterID("FogColor0"), 0, ESPVT_COLOR, &fogColor));
    EXPECT_EQ(fogColor, 0xFF8000FFu) << "plain values stay";
    // With the first id back at 0xFFFF the driver has no light parameters to fill, so adding a
    // light reports a count of 0 and leaves it out.
    EXPECT_EQ(driver->getFirstDynamicLightId(), 0xFFFF);
    EXPECT_EQ(driver->addDynamicLight(light), 0u);
}

TEST_F(DriverBase, APassedInParameterManagerIsLookedUpAndLeftAlone) {
    // The manager is declared outside the inner block so that it outlives the driver, which works
    // on this very object and not on a copy.
    CGlobalMaterialParameterManager shared(nullptr);
    // Registered out of the driver's order, with a decoy that only starts like a looked-up name.
    const uint16_t ambient = shared.addParameter("SceneAmbientLight", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 255);
    shared.addParameter("FogColor", ESPT_FOG_COLOR, ESPVT_COLOR, 1, 255);
    // The decoy was registered earlier, so a search that accepted a matching beginning would
    // return its id instead of this one.
    const uint16_t fog = shared.addParameter("FogColor0", ESPT_FOG_COLOR, ESPVT_COLOR, 1, 255);
    const uint16_t light = shared.addParameter("DynamicLight0", ESPT_LIGHT, ESPVT_LIGHT, 1, 0);
    const uint16_t framebuffer = shared.addParameter("FramebufferColor0", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 1, 255);
    {
        RefPtr<RecordingDriver> d(new RecordingDriver(nullptr, nullptr, &shared));
        EXPECT_EQ(d->getGlobalMaterialParameterManager(), &shared);
        EXPECT_EQ(d->getFirstDynamicLightId(), light);
        EXPECT_EQ(d->getFirstFogColorId(), fog);
        EXPECT_EQ(d->getFirstFramebufferColorId(), framebuffer);
        // The ambient light was registered before the first light, so its id cannot be reached by
        // adding to the light id; each of the four has to be found by its own name.
        EXPECT_EQ(d->getSceneAmbientLightId(), ambient);
        EXPECT_EQ(shared.getParameterCount(), 5u) << "the driver registers nothing in a manager it was given";
    }
    // The inner block has ended and the driver is destroyed, so this count also covers what its
    // destructor does to a manager it does not own.
    EXPECT_EQ(shared.getParameterCount(), 5u) << "nor does it unregister anything";

    // Without a first dynamic light the other three are not looked up.
    CGlobalMaterialParameterManager lightless(nullptr);
    // The ambient light is registered under the right name and still reads as 0xFFFF:
    // DynamicLight0 decides whether the manager counts as one with the driver's parameters.
    lightless.addParameter("SceneAmbientLight", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 1, 255);
    RefPtr<RecordingDriver> d(new RecordingDriver(nullptr, nullptr, &lightless));
    EXPECT_EQ(d->getFirstDynamicLightId(), 0xFFFF);
    EXPECT_EQ(d->getSceneAmbientLightId(), 0xFFFF);
}

// --- options, features and the tweak page ------------------------------------------------------

TEST_F(DriverBase, OptionsAreMaskedAndSwitchingBatchingOffFlushes) {
    EXPECT_EQ(driver->getOptions(), 1u);
    EXPECT_EQ(driver->getAllowedOptions(), 0xFFFFFFFFu);
    // Switching on adds bits to those already set: 0x1 | 0x42 = 0x43. It does not flush, as
    // nothing has been batched under the old setting.
    driver->setOption(EVDO_DYNAMIC_BATCHING | EVDO_FORCE_TEXTURE_COMMIT, true);
    EXPECT_EQ(driver->getOptions(), 0x43u);
    EXPECT_EQ(driver->flushes, 0);

    driver->setOption(EVDO_FORCE_TEXTURE_COMMIT, false);
    EXPECT_EQ(driver->flushes, 0);
    // Several bits can be cleared in one call, and clearing one that was not set does no harm.
    // Batching is among them, so the pending batch is flushed, once for the call.
    driver->setOption(EVDO_DYNAMIC_BATCHING | EVDO_KEEP_BATCH, false);
    EXPECT_EQ(driver->flushes, 1);
    EXPECT_EQ(driver->getOptions(), 1u);

    // Losing mipmap generation takes option 0x1 away for good.
    EXPECT_TRUE(driver->queryFeature(EVDF_TEXTURE_2D));
    driver->addFeature(EVDF_MIPMAP_GENERATION);
    driver->removeFeature(EVDF_MIPMAP_GENERATION);
    EXPECT_FALSE(driver->queryFeature(EVDF_MIPMAP_GENERATION));
    EXPECT_EQ(driver->getOptions(), 0u);
    // The request is masked by the allowed options: the mipmap bit is dropped silently while the
    // other bit in the same call still takes effect.
    driver->setOption(EVDO_CREATE_MIPMAPS | EVDO_KEEP_BATCH, true);
    EXPECT_EQ(driver->getOptions(), uint32_t(EVDO_KEEP_BATCH));
    EXPECT_EQ(driver->getAllowedOptions(), 0xFFFFFFFEu);

    // Removing another feature leaves the options alone.
    driver->removeFeature(EVDF_TEXTURE_2D);
    EXPECT_FALSE(driver->queryFeature(EVDF_TEXTURE_2D));
    EXPECT_EQ(driver->getOptions(), uint32_t(EVDO_KEEP_BATCH));
    // An id far outside the known features is answered with false.
    EXPECT_FALSE(driver->queryFeature(500));
}

TEST_F(DriverBase, TheTweakPageSwitchesOptions) {
    // The page is found by name in a global registry and appears there through the construction of
    // the fixture's driver.
    Tweakable* page = Tweakable::find("VideoDriver");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->getDescription("DynamicBatching"), "Enable dynamic batching");
    EXPECT_STREQ(page->getRange("DynamicBatching"), "");
    EXPECT_FALSE(page->getBool("ForceCommitTexture"));

    // Setting an entry goes straight through to the driver's options, so no separate apply step is
    // needed. Switching batching off this way flushes just as setOption does, which gives the
    // single flush counted below.
    EXPECT_TRUE(page->setBool("DynamicBatching", true));
    EXPECT_EQ(driver->getOptions() & EVDO_DYNAMIC_BATCHING, uint32_t(EVDO_DYNAMIC_BATCHING));
    EXPECT_TRUE(page->setBool("ForceCommitTexture", true));
    EXPECT_EQ(driver->getOptions() & EVDO_FORCE_TEXTURE_COMMIT, uint32_t(EVDO_FORCE_TEXTURE_COMMIT));
    EXPECT_TRUE(page->setBool("DynamicBatching", false));
    EXPECT_EQ(driver->getOptions() & EVDO_DYNAMIC_BATCHING, 0u);
    EXPECT_EQ(driver->flushes, 1);
    EXPECT_FALSE(page->setBool("NoSuchEntry", true));

    // Before sending, the page reads the batching switch back from the driver.
    driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    // The page keeps its own copy of the switch. Changing the option on the driver does not touch
    // that copy, so it stays false until sendValues refreshes it.
    EXPECT_FALSE(page->getBool("DynamicBatching"));
    page->sendValues(nullptr);
    EXPECT_TRUE(page->getBool("DynamicBatching"));

    // This drops the last reference and destroys the driver. It has to be the final step, because
    // the page pointer must not be used afterwards; the page is looked up by name again instead.
    driver = nullptr;
    EXPECT_EQ(Tweakable::find("VideoDriver"), nullptr) << "the page goes with its driver";
}

// --- statistics --------------------------------------------------------------------------------

TEST_F(DriverBase, TheFrameRateCounterRecomputesAfterFifteenHundredMilliseconds) {
    // A new counter reports 60 frames per second until its first period has ended, so early
    // readers do not see zero.
    SFrameRateCounter counter;
    EXPECT_EQ(counter.FPS, 60u);
    // 29 frames of 50 ms: the period has not ended yet.
    for (uint32_t t = 50; t < 1500; t += 50) counter.registerFrame(t, 100, 3, 2, 7);
    EXPECT_EQ(counter.FPS, 60u);
    EXPECT_EQ(counter.PrimitivesPerSecond, 0u);
    EXPECT_EQ(counter.FramesInPeriod, 29u);
    // A period of exactly 1500 ms counts as ended. This frame is included in the result, then the
    // period restarts at its time with no frames, while the totals are kept.
    counter.registerFrame(1500, 100, 3, 2, 7);
    EXPECT_EQ(counter.FPS, 20u);                   // 30 frames in 1.5 s
    EXPECT_EQ(counter.PrimitivesPerSecond, 2000u); // 3000 primitives in 1.5 s
    EXPECT_EQ(counter.PeriodStart, 1500u);
    EXPECT_EQ(counter.FramesInPeriod, 0u);
    EXPECT_EQ(counter.TotalPrimitives, 3000u);
    // A rate that does not divide evenly rounds up.
    counter.registerFrame(1600, 1, 0, 0, 0);
    // The period began at 1500, so the frame at 1600 is 100 ms in and this one 1600 ms in, which
    // ends it.
    counter.registerFrame(3100, 1, 0, 0, 0);
    EXPECT_EQ(counter.FPS, 2u); // 2 frames in 1.6 s = 1.25 per second
    // The elapsed time is unsigned: a clock that wrapped still counts forward.
    SFrameRateCounter wrapped;
    // The start lies 256 ms before the clock wraps, so the time 1500 is 1756 ms later. One frame
    // in 1.756 s is about 0.57 per second and rounds up to 1.
    wrapped.PeriodStart = 0xFFFFFF00u;
    wrapped.registerFrame(1500, 0, 0, 0, 0);
    EXPECT_EQ(wrapped.FPS, 1u);
    // The rates are single-precision products of 1 / elapsed: 1/2000 lies a little above 0.0005,
    // so 14 primitives in 2 s read as 8 per second.
    SFrameRateCounter single;
    single.registerFrame(2000, 14, 0, 0, 0);
    // Exact arithmetic gives 7. The product comes out just above that, and rounding up turns the
    // small excess into a whole unit.
    EXPECT_EQ(single.PrimitivesPerSecond, 8u);
}

TEST_F(DriverBase, TheBaseFrameCountsAndCopiesTheCountersAtItsEnd) {
    Timer::setTime(0);
    // Naming the base class in the call bypasses virtual dispatch, so the base implementation runs
    // even where the recording driver overrides it.
    EXPECT_TRUE(driver->IVideoDriver::beginScene());
    EXPECT_TRUE(driver->isInScene());
    EXPECT_EQ(driver->getFrameNumber(), 1u);
    driver->countDraw(12, false, 3);
    driver->countDraw(2, true, 1);
    Timer::setTime(2048);
    EXPECT_TRUE(driver->IVideoDriver::endScene());
    EXPECT_FALSE(driver->isInScene());
    // Selector 0 is the last frame, 12 + 2 = 14. Selector 1 is the rate, 14 / 2.048 s = 6.8,
    // rounded up to 7. Selector 2 is the running total, which is the same as the frame after a
    // single one.
    EXPECT_EQ(driver->getPrimitiveCountDrawn(0), 14u);
    EXPECT_EQ(driver->getPrimitiveCountDrawn(1), 7u);
    EXPECT_EQ(driver->getPrimitiveCountDrawn(2), 14u);
    EXPECT_EQ(driver->getDrawCallCount3D(), 1u);
    EXPECT_EQ(driver->getDrawCallCount2D(), 1u);
    EXPECT_EQ(driver->getTextureBindingCount(), 4u);
    EXPECT_EQ(driver->getFPS(), 1u);

    // The next frame starts from zero; the totals keep growing.
    driver->IVideoDriver::beginScene();
    driver->countDraw(5, false, 0);
    Timer::setTime(2148);
    driver->IVideoDriver::endScene();
    EXPECT_EQ(driver->getFrameNumber(), 2u);
    EXPECT_EQ(driver->getPrimitiveCountDrawn(0), 5u);
    // The total is 14 + 5 = 19. Selector 7 reads it just as 2 does.
    EXPECT_EQ(driver->getPrimitiveCountDrawn(7), 19u);
    EXPECT_EQ(driver->getDrawCallCount2D(), 0u);
}

// --- quad clipping -----------------------------------------------------------------------------

TEST(VideoDriverClipQuad, SidesMoveTextureCoordinatesAndCornerColours) {
    // Red grows by 2 per unit downwards and green by 2 per unit to the right, so the expected
    // colour at (x, y) is (2y, 2x). The array order is top left, bottom left, bottom right, top
    // right. Cutting the right side at 75 therefore gives the bottom right corner (200, 150).
    const color tl(0, 0, 0, 255), bl(200, 0, 0, 255), br(200, 200, 0, 255), tr(0, 200, 0, 255);
    struct Case {
        const char* what;
        rect clip;
        rect dest;
        STextureRect tex;
        color colors[4];
    };
    const STextureRect fullTex{0, 0, 1, 1};
    const rect dest(0, 0, 100, 100);
    // In the last row the right side is cut first, to 60 and texture coordinate 0.6. The left cut
    // then removes 20 of the remaining 60, a third, so the coordinate becomes 0.6 / 3 = 0.2. A
    // share of the original width would give 0.12 instead.
    const Case cases[] = {
        {"inside", rect(-10, -10, 200, 200), dest, fullTex, {tl, bl, br, tr}},
        {"right", rect(0, 0, 75, 100), rect(0, 0, 75, 100), {0, 0, 0.75f, 1}, {tl, bl, color(200, 150, 0, 255), color(0, 150, 0, 255)}},
        {"bottom", rect(0, 0, 100, 50), rect(0, 0, 100, 50), {0, 0, 1, 0.5f}, {tl, color(100, 0, 0, 255), color(100, 200, 0, 255), tr}},
        {"left", rect(25, 0, 100, 100), rect(25, 0, 100, 100), {0.25f, 0, 1, 1}, {color(0, 50, 0, 255), color(200, 50, 0, 255), br, tr}},
        {"top", rect(0, 10, 100, 100), rect(0, 10, 100, 100), {0, 0.1f, 1, 1}, {color(20, 0, 0, 255), bl, br, color(20, 200, 0, 255)}},
        // Right and bottom first; left and top then cut a share of what is left.
        {"all four", rect(20, 20, 60, 60), rect(20, 20, 60, 60), {0.2f, 0.2f, 0.6f, 0.6f},
         {color(40, 40, 0, 255), color(120, 40, 0, 255), color(120, 120, 0, 255), color(40, 120, 0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipper changes its arguments in place, so each row works on fresh copies.
        rect d = dest;
        STextureRect t = fullTex;
        color colors[4] = {tl, bl, br, tr};
        ASSERT_TRUE(IVideoDriver::clipQuad(d, t, c.clip, colors));
        EXPECT_EQ(d, c.dest);
        EXPECT_NEAR(t.Left, c.tex.Left, 1e-6);
        EXPECT_NEAR(t.Top, c.tex.Top, 1e-6);
        EXPECT_NEAR(t.Right, c.tex.Right, 1e-6);
        EXPECT_NEAR(t.Bottom, c.tex.Bottom, 1e-6);
        for (int i = 0; i < 4; ++i) {
            // Channels are truncated after the float blend: allow one step.
            EXPECT_NEAR(colors[i].R, c.colors[i].R, 1) << i;
            EXPECT_NEAR(colors[i].G, c.colors[i].G, 1) << i;
            EXPECT_EQ(colors[i].A, 255) << i;
        }
        // Without colours only the rectangles change.
        rect d2 = dest;
        STextureRect t2 = fullTex;
        ASSERT_TRUE(IVideoDriver::clipQuad(d2, t2, c.clip, nullptr));
        EXPECT_EQ(d2, c.dest);
        // Exact equality is possible because both runs do the same arithmetic; passing colours
        // must not influence the texture rectangle.
        EXPECT_EQ(t2, t);
    }
}

TEST(VideoDriverClipQuad, AQuadOutsideTheClipIsLeftAlone) {
    const rect dest(10, 10, 20, 20);
    // Each clip lies one unit beyond a different side of the quad: right, below, left and above.
    for (const rect& clip : {rect(21, 0, 50, 50), rect(0, 21, 50, 50), rect(0, 0, 9, 50), rect(0, 0, 50, 9)}) {
        rect d = dest;
        STextureRect t{0.1f, 0.2f, 0.3f, 0.4f};
        color colors[4] = {color(1, 2, 3, 4), color(5, 6, 7, 8), color(9, 10, 11, 12), color(13, 14, 15, 16)};
        EXPECT_FALSE(IVideoDriver::clipQuad(d, t, clip, colors));
        EXPECT_EQ(d, dest);
        EXPECT_EQ(t, (STextureRect{0.1f, 0.2f, 0.3f, 0.4f}));
        // The test for being outside has to come before the first cut, otherwise a caller that
        // gets false could be left with half-changed coordinates or colours.
        EXPECT_EQ(colors[3], color(13, 14, 15, 16));
    }
    // Touching an edge is not outside: the quad shrinks to nothing on that side.
    rect d = dest;
    STextureRect t{0, 0, 1, 1};
    // The clip starts at 20, exactly the right edge. The left cut removes 10 of 10 units, a share
    // of 1, so the left texture coordinate moves all the way to 1. The result is still true, so a
    // caller must be able to handle a quad of zero width.
    EXPECT_TRUE(IVideoDriver::clipQuad(d, t, rect(20, 0, 50, 50), nullptr));
    EXPECT_EQ(d, rect(20, 10, 20, 20));
    EXPECT_FLOAT_EQ(t.Left, 1.0f);
}
