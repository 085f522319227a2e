/*
 * Pins down the tables and rules for shader parameter types: their names, the size of one value,
 * which value type may be stored into which, how values convert, and which sampler takes which
 * kind of texture. The tests call free functions with type codes and raw pointers, so they need no
 * engine, driver or fixture. Some of them sweep every pair of codes below the enum's count against
 * a rule written out again in the test, so a change to the codes or the rules has to be made in
 * both places.
 */
#include "quarra/video/EShaderParameterType.h"

#include "quarra/core/Color.h"
#include "quarra/video/EVideoTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Copies entries up to the null pointer that ends the table; a table without it would be read past
// its last entry. An empty table gives an empty vector.
std::vector<std::string> namesOf(const char* const* table) {
    std::vector<std::string> out;
    for (; *table; ++table) out.push_back(*table);
    return out;
}

// The type codes alone tell the callee how many bytes lie behind the two pointers. The caller must
// keep code and C++ type in step, such as ESPVT_FLOAT4 with float[4], because the compiler cannot
// check it.
template <typename Destination, typename Source>
bool convert(uint32_t destinationType, Destination& destination, uint32_t sourceType, const Source& source) {
    return convertShaderParameterValue(destinationType, &destination, sourceType, &source);
}

} // namespace

TEST(ShaderParameterTypes, NameListsAreNullEndedAndInCodeOrder) {
    const auto types = namesOf(getShaderParameterTypeNames());
    // Fatal on a mismatch, because the checks below index the vector by code and would read past
    // its end if the list were short.
    ASSERT_EQ(types.size(), size_t(ESPT_COUNT));
    EXPECT_EQ(getShaderParameterTypeNames()[ESPT_COUNT], nullptr);
    EXPECT_EQ(types[ESPT_CONSTANT], "Constant");
    EXPECT_EQ(types[ESPT_TEXTURE_MATRIX], "Texture Matrix");
    EXPECT_EQ(types[ESPT_EMISSION_COLOR], "Emsission Color");
    EXPECT_EQ(types[ESPT_MATERIAL_SPECULAR_D0_LUT], "Material Specualr D0 LookupTable");
    EXPECT_EQ(types[ESPT_LIGHT_SPOTLIGHT_LUT], "Light spotlight LookupTable");
    EXPECT_EQ(types[ESPT_CLIP_PLANE], "Clip Plane");
    EXPECT_EQ(types[ESPT_TEXTURE_ALPHA_CHANNEL_MASK], "Texture Alpha Channel Mask");
    EXPECT_EQ(types[ESPT_MODEL_VIEW_PROJECTION_MATRIX], "Model View Projection Matrix");
    EXPECT_EQ(types[ESPT_TIME], "Time");
    EXPECT_EQ(types[ESPT_TEXCOORD_OFFSET], "TexCoord Offset");
    EXPECT_EQ(types[ESPT_TEXCOORD0_NORMALIZER], "TexCoord 0 Vertex Attribute Normalizer");
    EXPECT_EQ(types[ESPT_IRRADIANCE_SPECULAR_INTENSITY], "Irradiance Specular Intensity");

    EXPECT_EQ(namesOf(getShaderParameterValueTypeNames()),
              (std::vector<std::string>{"ubyte", "int", "int2", "int3", "int4", "float", "float2", "float3", "float4",
                                        "float2x2", "float3x3", "float4x4", "sampler1D", "sampler2D", "sampler3D",
                                        "samplerCUBE", "samplerRECT", "color", "colorf", "light"}));
    // The driver's header reaches the same tables.
    EXPECT_EQ(getShaderParameterTypeNames()[ESPT_FRAMEBUFFER_DEPTH], std::string("Framebuffer Depth"));
}

TEST(ShaderParameterTypes, ElementSizesWithHandlesAsNativePointers) {
    const size_t P = sizeof(void*);
    // In code order. Small matrices are held in place, float2x2 as 4 * 4 = 16 bytes and float3x3
    // as 9 * 4 = 36, while float4x4, the samplers and light are handles and so follow the pointer
    // size of the build.
    const size_t expected[ESPVT_COUNT] = {1, 4, 8, 12, 16, 4, 8, 12, 16, 16, 36, P, P, P, P, P, P, 4, 16, P};
    for (uint32_t t = 0; t < ESPVT_COUNT; ++t) EXPECT_EQ(getShaderParameterValueTypeSize(t), expected[t]) << t;
    // The count is the first code past the valid range; it and the unknown code both report size
    // 0.
    EXPECT_EQ(getShaderParameterValueTypeSize(ESPVT_COUNT), 0u);
    EXPECT_EQ(getShaderParameterValueTypeSize(ESPVT_UNKNOWN), 0u);
}

TEST(ShaderParameterTypes, AcceptanceTable) {
    // Groups that take one another; everything else takes only itself.
    auto group = [](uint32_t t) {
        if (t == ESPVT_INT || t == ESPVT_FLOAT) return 1;
        if (t == ESPVT_FLOAT4 || t == ESPVT_COLOR || t == ESPVT_COLORF) return 2;
        return 0;
    };
    for (uint32_t parameter = 0; parameter < ESPVT_COUNT; ++parameter)
        for (uint32_t source = 0; source < ESPVT_COUNT; ++source) {
            // Group 0 means no group and has to be excluded, or two unrelated types such as float2
            // and sampler2D would count as accepted.
            const bool want = parameter == source || (group(parameter) != 0 && group(parameter) == group(source));
            EXPECT_EQ(isShaderParameterValueAccepted(parameter, source), want) << parameter << " <- " << source;
        }
    EXPECT_TRUE(isShaderParameterValueAccepted(ESPVT_FLOAT2, ESPVT_FLOAT2));
    EXPECT_FALSE(isShaderParameterValueAccepted(ESPVT_FLOAT2, ESPVT_FLOAT));
    EXPECT_FALSE(isShaderParameterValueAccepted(ESPVT_FLOAT2, ESPVT_FLOAT3));
    // Equal codes are not enough: a code outside the valid range is refused even against itself.
    EXPECT_FALSE(isShaderParameterValueAccepted(ESPVT_UNKNOWN, ESPVT_UNKNOWN));
    EXPECT_FALSE(isShaderParameterValueAccepted(ESPVT_FLOAT, ESPVT_COUNT));
}

TEST(ShaderParameterTypes, IntAndFloatConvertByValueAndTruncation) {
    float f = 0;
    EXPECT_TRUE(convert(ESPVT_FLOAT, f, ESPVT_INT, int32_t(-7)));
    EXPECT_EQ(f, -7.0f);

    // Toward zero, and fixed answers where a plain cast would be undefined.
    const struct {
        // 2147483648 is 2^31, one more than INT32_MAX, so it saturates, while its negative is
        // exactly INT32_MIN.
        float in;
        int32_t out;
    } cases[] = {{-2.9f, -2},
                 {2.9f, 2},
                 {-0.5f, 0},
                 {1e10f, INT32_MAX},
                 {-1e10f, INT32_MIN},
                 {2147483648.0f, INT32_MAX},
                 {-2147483648.0f, INT32_MIN},
                 {std::numeric_limits<float>::infinity(), INT32_MAX},
                 {-std::numeric_limits<float>::infinity(), INT32_MIN},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so the cases with result 0 also prove that
        // something was written.
        int32_t i = 12345;
        EXPECT_TRUE(convert(ESPVT_INT, i, ESPVT_FLOAT, c.in));
        EXPECT_EQ(i, c.out) << c.in;
    }
    int32_t same = 0;
    EXPECT_TRUE(convert(ESPVT_INT, same, ESPVT_INT, int32_t(-9)));
    EXPECT_EQ(same, -9);
}

TEST(ShaderParameterTypes, ColourConversions) {
    // 0xFF8000FF: red 0xFF, green 0x00, blue 0x80, alpha 0xFF.
    colorf cf(9, 9, 9, 9);
    // The 9s set above would expose a channel left unwritten. Byte 0x80 is 128, and 128 / 255 =
    // 0.50196, so the divisor is 255, not 256.
    EXPECT_TRUE(convert(ESPVT_COLORF, cf, ESPVT_COLOR, uint32_t(0xFF8000FFu)));
    EXPECT_FLOAT_EQ(cf.R, 1.0f);
    EXPECT_FLOAT_EQ(cf.G, 0.0f);
    EXPECT_NEAR(cf.B, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(cf.A, 1.0f);

    float f4[4] = {};
    // Red sits in the lowest byte and alpha in the highest: red 0x80, green 0x00, blue 0xFF, alpha
    // 0x00. Different red and blue values catch a swap of the two.
    EXPECT_TRUE(convert(ESPVT_FLOAT4, f4, ESPVT_COLOR, uint32_t(0x00FF0080u)));
    EXPECT_NEAR(f4[0], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(f4[1], 0.0f);
    EXPECT_FLOAT_EQ(f4[2], 1.0f);
    EXPECT_FLOAT_EQ(f4[3], 0.0f);

    uint32_t packed = 0;
    EXPECT_TRUE(convert(ESPVT_COLOR, packed, ESPVT_COLORF, colorf(1, 0.5f, 0, 1)));
    // Products are truncated, not rounded: 0.5 * 255 = 127.5 becomes 127, or 0x7F.
    EXPECT_EQ(packed, 0xFF007FFFu) << "red 255, green 127, blue 0, alpha 255";
    const float fromFloat4[4] = {0.25f, 1, 0, 0.5f};
    EXPECT_TRUE(convert(ESPVT_COLOR, packed, ESPVT_FLOAT4, fromFloat4));
    // Red is 0.25 * 255 = 63.75, cut to 63 or 0x3F.
    EXPECT_EQ(packed, 0x7F00FF3Fu);

    // Channels are not clamped: outside 0..1 the low eight bits of the truncated product stay,
    // and NaN gives 0, without touching the neighbouring channels.
    const float wild[4] = {2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1e20f};
    EXPECT_TRUE(convert(ESPVT_COLOR, packed, ESPVT_FLOAT4, wild));
    // 2.0 gives 510, or 0x1FE, whose low byte is 254. -0.5 gives -127.5, cut to -127, whose low
    // byte is 129.
    EXPECT_EQ(color::fromWord(packed), color(254, 129, 0, 255));

    // float4 and colorf share their layout and are copied.
    float back[4] = {};
    // 3.0 and -1.0 could not survive eight-bit channels, so getting them back exactly shows that
    // nothing was packed on the way.
    EXPECT_TRUE(convert(ESPVT_FLOAT4, back, ESPVT_COLORF, colorf(0.1f, 0.2f, 3.0f, -1.0f)));
    EXPECT_EQ(std::vector<float>(back, back + 4), (std::vector<float>{0.1f, 0.2f, 3.0f, -1.0f}));
    colorf copied;
    EXPECT_TRUE(convert(ESPVT_COLORF, copied, ESPVT_FLOAT4, wild));
    EXPECT_EQ(copied.R, 2.0f);
    EXPECT_TRUE(std::isnan(copied.B));
}

TEST(ShaderParameterTypes, RefusedConversionsLeaveTheDestination) {
    float f2[2] = {5, 6};
    const float one = 1;
    const float three[3] = {1, 2, 3};
    EXPECT_FALSE(convertShaderParameterValue(ESPVT_FLOAT2, f2, ESPVT_FLOAT, &one));
    EXPECT_FALSE(convertShaderParameterValue(ESPVT_FLOAT2, f2, ESPVT_FLOAT3, three));
    EXPECT_EQ(f2[0], 5.0f);
    const float two[2] = {7, 8};
    EXPECT_TRUE(convertShaderParameterValue(ESPVT_FLOAT2, f2, ESPVT_FLOAT2, two));
    EXPECT_EQ(f2[1], 8.0f);

    // Handles are only copied by their owners, who count the references.
    void* handle = &f2;
    // The acceptance table takes each of these types for itself, yet conversion refuses them, so
    // acceptance alone does not promise that a value can be converted.
    void* out = nullptr;
    for (uint32_t t : {ESPVT_FLOAT4X4, ESPVT_SAMPLER2D, ESPVT_SAMPLERCUBE, ESPVT_LIGHT})
        EXPECT_FALSE(convertShaderParameterValue(t, &out, t, &handle)) << t;
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(convertShaderParameterValue(ESPVT_FLOAT, nullptr, ESPVT_FLOAT, &one));
    EXPECT_FALSE(convertShaderParameterValue(ESPVT_FLOAT, f2, ESPVT_FLOAT, nullptr));
}

TEST(ShaderParameterTypes, TextureKindsFitOneSamplerEach) {
    // Covers the whole three-bit range: kinds 0 to 4 map onto five consecutive sampler codes, and
    // 5 to 7 fit no value type.
    for (uint32_t kind = 0; kind < 8; ++kind)
        for (uint32_t valueType = 0; valueType < ESPVT_COUNT; ++valueType)
            EXPECT_EQ(doesTextureFitValueType(kind, valueType), kind < 5 && valueType == ESPVT_SAMPLER1D + kind)
                << kind << " " << valueType;
    EXPECT_TRUE(doesTextureFitValueType(ETT_2D, ESPVT_SAMPLER2D));
    // Only the low three bits of the type field are the kind.
    EXPECT_EQ(getSamplerValueTypeForTexture(0x08 | ETT_CUBE_MAP), ESPVT_SAMPLERCUBE);
    EXPECT_EQ(getSamplerValueTypeForTexture(ETT_SHADOW_2D), ESPVT_UNKNOWN);
}

TEST(ShaderParameterTypes, OnlyTheTextureLikeTypesAreAlike) {
    for (uint32_t a = 0; a < ESPT_COUNT; ++a)
        for (uint32_t b = 0; b < ESPT_COUNT; ++b) {
            // Codes 2, 51 and 52 match one another only when the last argument is true. They are
            // written as plain numbers, so this line depends on their position in the enum.
            const bool textures = (a == 2 || a == 51 || a == 52) && (b == 2 || b == 51 || b == 52);
            // Stops at the first wrong pair instead of reporting thousands.
            ASSERT_EQ(shaderParameterTypesMatch(a, b, true), a == b || textures) << a << " " << b;
            ASSERT_EQ(shaderParameterTypesMatch(a, b, false), a == b) << a << " " << b;
        }
}
