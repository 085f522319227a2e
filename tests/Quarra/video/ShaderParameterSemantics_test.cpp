/*
 * Checks how shader parameters and vertex attributes get their meaning from their names, and how
 * the passes over a parameter list then refine it. A lookup gives the type and a second one the
 * sub-id; after that texture units are assigned, automatic parameters are moved to the front and
 * texture-coordinate parameters are linked to their vertex attributes. Linking stores list
 * positions, so it has to follow the move. The parameter type tables exist only while an engine
 * device is running, whereas the vertex attribute table does not depend on one. In these lists 255
 * stands for an unset type or sub-id, and 0xFFFF for an unset link.
 */
#include "quarra/video/ShaderParameterSemantics.h"

#include "quarra/core/EngineHooks.h"
#include "quarra/core/SSharedString.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/SShaderParameterDef.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Runs an engine for each test, since without one the parameter type tables are empty and type
// lookups give 255.
class Semantics : public testing::Test {
protected:
    kztest::ScopedEngine engine;
};

std::string lowerCased(const char* text) {
    std::string s(text);
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 0x7F.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Builds a parameter with array size 1 and index -1. The default sub-id of 255 means no unit yet,
// which is what makes assignTextureUnits queue a sampler.
SShaderParameterDef param(const char* name, uint16_t type, uint8_t valueType = ESPVT_FLOAT, uint8_t subID = 255) {
    return SShaderParameterDef(name, type, valueType, 1, -1, subID);
}

std::vector<std::string> namesOf(const std::vector<SShaderParameterDef>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.Name.c_str());
    return out;
}

} // namespace

// --- names to types ----------------------------------------------------------------------------

TEST_F(Semantics, TypeFromNameCases) {
    // The codes are plain numbers, so renumbering the enum fails here. Unless noSuffix is set, the
    // part after an underscore is tried first: "framebuffer_depth" gives 62 through "_depth", but
    // 52 when only the whole name counts. Digits and bracketed indices are dropped before
    // matching, so "Light[1].Position", "Light0Position" and "LightPosition" all give 27.
    const struct {
        const char* name;
        bool noSuffix;
        uint16_t type;
    } cases[] = {
        {"WorldViewProjectionMatrix", false, 72},
        {"WVP", false, 72},
        {"Time", false, 98},
        {"u_Time", false, 255},  // "time" is no suffix and "u_time" no key
        {"DiffuseMap_Size", false, 55},
        {"DiffuseMap_Size", true, 255},
        {"framebuffer_depth", false, 62},  // the suffix test comes first
        {"framebuffer_depth", true, 52},
        {"FramebufferDepth", false, 52},
        {"FramebufferDepth", true, 52},
        {"_size", false, 255},  // an underscore in front is no suffix separator
        {"_size", true, 255},
        {"Light[1].Position", false, 27},
        {"LightPosition", false, 27},
        {"Light0Position", false, 27},
        {"Light[0].DiffuseColor", false, 34},
        {"BoneQuat3", false, 16},
        {"bone_quat3", false, 16},
        {"fog300", false, 255},
        {"FogColor2", false, 48},
        {"ClipPlane", false, 53},
        {"TexCoord3Normalize", false, 114},  // digits go: only the TexCoord 0 key exists
        {"Tangent2Normalize", false, 104},
        {"texture_matrix", false, 3},
        {"UV0_transform", false, 3},
        {"UV0_ScaleOffset", false, 99},
        {"Detail_AlphaChannelMask", false, 66},
        {"Viewport", false, 95},
        {"View", false, 69},
        {"ird_cAr", false, 124},
        {"Light", false, 26},
        {"Texture Matrix", false, 3},
        {"NotAParameter", false, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getShaderParameterTypeFromName(c.name, c.noSuffix), c.type) << c.name << " noSuffix " << c.noSuffix;
}

TEST_F(Semantics, EveryTypeNameWithoutDigitsResolvesToItsOwnCode) {
    // The list is indexed by type code, so the position of a name is the code its lookup must
    // return.
    const char* const* names = getShaderParameterTypeNames();
    int checked = 0;
    for (uint16_t type = 0; type < ESPT_COUNT; ++type) {
        const std::string name = names[type];
        // A lookup drops digits from the name it is given, so numbered types cannot be told apart
        // by name: "TexCoord3Normalize" gives 114 whatever its number is.
        if (name.find_first_of("0123456789") != std::string::npos) continue;
        // Asked once in lower case and once as written, which shows that the case of a name does
        // not matter.
        EXPECT_EQ(getShaderParameterTypeFromName(lowerCased(name.c_str()).c_str(), false), type) << name;
        EXPECT_EQ(getShaderParameterTypeFromName(name.c_str(), true), type) << name;
        ++checked;
    }
    // Guards the loop itself: if the digit filter skipped nearly every name, the checks above
    // would pass without proving much.
    EXPECT_GT(checked, 100);
}

TEST_F(Semantics, BadNamesGiveNoneWithinBounds) {
    const std::string longName(64 * 1024, 'a');
    // An opening bracket that is never closed swallows the rest of the name, so the "Time" after
    // 65536 of them is not found.
    std::string longBrackets(64 * 1024, '[');
    longBrackets += "Time";
    // Where char is signed these bytes are negative, so a lookup that used them directly as an
    // index would read in front of its table.
    const std::string highBytes = "Ti\xC3\xA9me\x80\xFF_Size\xE2";
    const std::string cases[] = {"", "]]x", "[[[", "]", "[", "]Time", longName, longBrackets, highBytes, "\xFF"};
    for (const std::string& name : cases) {
        EXPECT_EQ(getShaderParameterTypeFromName(name.c_str(), false), 255) << name.size();
        EXPECT_EQ(getShaderParameterTypeFromName(name.c_str(), true), 255) << name.size();
        EXPECT_EQ(getVertexAttributeFromName(name.c_str()), EVA_UNKNOWN) << name.size();
        // Names without a digit give 0 for a light type, not 255: an unnumbered light is the first
        // one. A null name is different and gives 255, as checked below.
        EXPECT_EQ(getShaderParameterSubID(name.c_str(), ESPT_LIGHT_POSITION), 0) << name.size();
        EXPECT_FALSE(getLightGroupName(name.c_str())) << name.size();
    }
    // A closed bracket pair is skipped whole, whatever is after it.
    EXPECT_EQ(getShaderParameterTypeFromName(("[" + longName + "]Time").c_str(), false), 98);
    // Upper-case letters beyond ASCII are left alone, so they never match a key.
    EXPECT_EQ(getShaderParameterTypeFromName("T\xC3\x8DME", false), 255);
    EXPECT_EQ(getShaderParameterTypeFromName(nullptr, false), 255);
    EXPECT_EQ(getVertexAttributeFromName(nullptr), EVA_UNKNOWN);
    EXPECT_EQ(getShaderParameterSubID(nullptr, ESPT_LIGHT_POSITION), 255);
    EXPECT_FALSE(getLightGroupName(nullptr));
}

// --- sub-ids and light groups ------------------------------------------------------------------

TEST_F(Semantics, SubIDs) {
    // The type decides whether a number counts and what its absence means. Light parts, fog, clip
    // planes and framebuffer inputs fall back to 0, bones to 255, and types without a sub-id give
    // 255 even when the name holds a digit, as "DiffuseMap3" does.
    const struct {
        const char* name;
        uint16_t type;
        uint8_t subID;
    } cases[] = {
        {"Light[1].Position", 27, 1},
        {"LightPosition", 27, 0},
        {"Light[2].Position", 27, 2},
        {"SpotLight0Dir", 29, 0},
        {"light_position_7", 46, 7},  // any non-digit run is skipped to the first digit
        {"BoneQuat", 16, 255},
        {"BoneQuat3", 16, 3},
        {"bone_quat3", 16, 3},
        {"BONEQUAT12", 16, 12},
        {"fog300", 48, 44},  // 300 modulo 256
        {"FogDensity1", 49, 1},
        {"fog", 50, 0},
        {"ClipPlane", 53, 0},
        {"ClipPlane5", 53, 5},
        {"clip_plane2", 53, 2},
        {"FramebufferColor1", 51, 1},
        {"FramebufferDepth", 52, 0},
        {"Light1", 26, 255},  // a whole light has no sub-id from its name
        {"DiffuseMap3", 2, 255},
        {"Fog3", 0, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(getShaderParameterSubID(c.name, c.type), c.subID) << c.name;

    // Long digit runs wrap step by step.
    std::string digits(5000, '9');
    uint8_t expected = 0;
    // The value is cut to eight bits after each digit: 9, then 99, then 999 becomes 231, then 2319
    // becomes 15. This gives the same result as taking the whole number modulo 256, without
    // needing a wider type.
    for (size_t i = 0; i < digits.size(); ++i) expected = uint8_t(expected * 10 + 9);
    EXPECT_EQ(getShaderParameterSubID(("Light" + digits).c_str(), 27), expected);
}

TEST_F(Semantics, LightGroupNames) {
    // "light" is found anywhere in the name and in any case, and the first digits after it are
    // appended even if other text stands between, so "Light.Position3" gives "light3". The digits
    // are kept as text: "LIGHT_007" stays "light007" and is a different group from "light7".
    const struct {
        const char* name;
        const char* group;
    } cases[] = {
        {"Light[1].Position", "light1"},
        {"Light[2].Color", "light2"},
        {"LightPosition", "light"},
        {"SpotLight12Dir", "light12"},
        {"Light.Position3", "light3"},
        {"LIGHT_007", "light007"},
        {"Position", nullptr},
    };
    for (const auto& c : cases) {
        SSharedString group = getLightGroupName(c.name);
        if (!c.group) {
            EXPECT_FALSE(group) << c.name;
            continue;
        }
        ASSERT_TRUE(group) << c.name;
        EXPECT_STREQ(group.c_str(), c.group);
        // Interned: the same handle as the text's.
        EXPECT_TRUE(group == SSharedString(c.group, false));
    }
}

// --- vertex attributes -------------------------------------------------------------------------

TEST_F(Semantics, VertexAttributesFromNames) {
    // One prefix up to the first dot is dropped, so "in.TexCoord1" works while "a.b.Normal" leaves
    // "b.Normal", which has no key. Apart from letter case the rest must match exactly; brackets
    // and trailing spaces are not skipped as they are for parameters. Texture coordinates start at
    // code 1, so "TexCoord1" gives 2 and a bare "TexCoord" gives 1.
    const struct {
        const char* name;
        uint8_t code;
    } cases[] = {
        {"in.TexCoord1", 2},   {"TEXCOORD1", 2},     {"texcoord8", 255},   {"Coord7", 8},
        {"coord", 1},          {"TexCoord", 1},      {"Vertex", 0},        {"a.Position", 0},
        {"Vertices", 0},       {"pos", 0},           {"Normals", 17},      {"Diffuse", 18},
        {"Color1", 19},        {"SecondaryColor", 19}, {"AlternateColor", 19}, {"Tangent", 20},
        {"Tangent3", 23},      {"Tangent4", 255},    {"binormals", 24},    {"Binormal2", 26},
        {"SkinWeight", 28},    {"SkinIndex", 29},    {"SkinIndices", 29},  {"a.b.Normal", 255},
        {"in.", 255},          {"TexCoord[1]", 255}, {"Position.", 255},   {"Normal ", 255},
    };
    for (const auto& c : cases) EXPECT_EQ(getVertexAttributeFromName(c.name), c.code) << c.name;
    // Every attribute's own name that has a key resolves to it.
    const char* const* names = getVertexAttributeNames();
    for (uint32_t code = 0; code < EVA_NAMED_COUNT; ++code) {
        // Coordinates 8 to 15 have a name but no key, so looking them up gives 255. That is also
        // why "texcoord8" is unknown above.
        const bool keyed = !(code >= EVA_TEXCOORD8 && code <= EVA_TEXCOORD15);
        EXPECT_EQ(getVertexAttributeFromName(names[code]), keyed ? code : 255) << names[code];
    }
    // The list ends with a null entry, so it can be walked without knowing its length.
    EXPECT_EQ(names[EVA_NAMED_COUNT], nullptr);
    // The count covers the whole process, so it stays 1 however many lookups or tests ran before.
    EXPECT_EQ(detail::getVertexAttributeTableBuildCount(), 1u);
}

// --- interning and the engine start/stop list ---------------------------------------------------

TEST_F(Semantics, LookupsInternNothing) {
    // Read after the fixture started the engine, so the interned type names are already included
    // and growth can come only from the lookups.
    const size_t before = getSharedStringCount();
    const char* names[] = {"WorldViewProjectionMatrix", "u_Time", "NeverInternedParameterName_Size",
                           "Light[4].NeverInterned", "in.NeverInterned", "FramebufferColor9"};
    for (const char* n : names) {
        getShaderParameterTypeFromName(n, false);
        getShaderParameterTypeFromName(n, true);
        getShaderParameterSubID(n, ESPT_LIGHT_POSITION);
        getShaderParameterSubID(n, ESPT_FRAMEBUFFER_COLOR);
        getVertexAttributeFromName(n);
    }
    EXPECT_EQ(getSharedStringCount(), before);
    // With false the constructor only finds text that is already interned. The lower-cased form is
    // asked for, because that is what a lookup would leave behind if it interned its folded key.
    EXPECT_FALSE(SSharedString("neverinternedparametername_size", false));
}

// Uses no fixture, because a running engine would hide the states before the first start and after
// the last stop.
TEST(SemanticsLifecycle, TablesFollowTheFirstStartAndTheLastStop) {
    // Fatal on purpose of order: with a device already counted, the first start below would not be
    // the one that builds the tables.
    ASSERT_EQ(getEngineDeviceCount(), 0);
    EXPECT_EQ(getShaderParameterTypeFromName("WVP", false), 255) << "no tables before the first start";

    // The second round shows that the tables can be built again after they were cleared.
    for (int round = 0; round < 2; ++round) {
        // The return value tells whether this call was the first start, and engineDeviceEnded
        // tells likewise whether it was the last stop. Inside a round the count goes 1, 2, 1, 0,
        // so the results are true, false, false, true.
        ASSERT_TRUE(engineDeviceStarted());
        // The type names are interned while the engine runs.
        const size_t withNames = getSharedStringCount();
        EXPECT_GE(withNames, size_t(ESPT_COUNT));
        EXPECT_TRUE(SSharedString("model view projection matrix", false));
        EXPECT_EQ(getShaderParameterTypeFromName("WVP", false), 72) << "round " << round;
        EXPECT_EQ(getShaderParameterTypeFromName("Diffuse_Height", false), 60);
        // A second device neither rebuilds nor clears.
        ASSERT_FALSE(engineDeviceStarted());
        EXPECT_EQ(getSharedStringCount(), withNames);
        ASSERT_FALSE(engineDeviceEnded());
        // One device is still counted here, so the tables must have survived the first stop.
        EXPECT_EQ(getShaderParameterTypeFromName("WorldViewProjection", false), 72);
        ASSERT_TRUE(engineDeviceEnded());
        // The last stop released the names and cleared both tables.
        EXPECT_EQ(getShaderParameterTypeFromName("WVP", false), 255);
        EXPECT_EQ(getShaderParameterTypeFromName("Diffuse_Height", false), 255);
    }
    // The vertex attribute table needs no engine.
    EXPECT_EQ(getVertexAttributeFromName("Normal"), EVA_NORMAL);
}

// --- texture units -----------------------------------------------------------------------------

TEST_F(Semantics, QueuedTexturesTakeTheUnitsLeftFree) {
    std::vector<SShaderParameterDef> list = {
        param("A", ESPT_TEXTURE, ESPVT_SAMPLER2D),
        param("Used", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1),
        param("FramebufferColor", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D),
        param("Scale", ESPT_CONSTANT),
        param("C", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D),
    };
    // "Used" holds unit 1 from the start. The queue is served in list order with the lowest free
    // units, so "A" gets 0, "FramebufferColor" skips 1 and gets 2, and "C" gets 3. "Scale" is no
    // sampler and keeps 255.
    assignTextureUnits(list.data(), uint16_t(list.size()));
    EXPECT_EQ(list[0].SubID, 0);
    EXPECT_EQ(list[1].SubID, 1);
    EXPECT_EQ(list[2].SubID, 2);
    EXPECT_EQ(list[3].SubID, 255);
    EXPECT_EQ(list[4].SubID, 3);

    // Units held twice, and out of order, are stepped over once each.
    std::vector<SShaderParameterDef> crowded = {
        param("T0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 2), param("Q0", ESPT_TEXTURE, ESPVT_SAMPLER2D),
        param("T1", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0), param("T2", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0),
        param("Q1", ESPT_TEXTURE, ESPVT_SAMPLER2D),    param("Q2", ESPT_TEXTURE, ESPVT_SAMPLER2D),
    };
    // Units 0, 0 and 2 are held, so the three queued samplers get 1, 3 and 4. Holding 0 twice must
    // not push the first of them on to 2.
    assignTextureUnits(crowded.data(), uint16_t(crowded.size()));
    EXPECT_EQ(crowded[1].SubID, 1);
    EXPECT_EQ(crowded[4].SubID, 3);
    EXPECT_EQ(crowded[5].SubID, 4);
}

TEST_F(Semantics, TextureBoundParametersFollowTheirTexture) {
    // "Tex_Size" stands before "Tex", so the size can learn its unit only after the queued
    // textures have theirs. The name in front of the suffix has to match a texture's name exactly.
    std::vector<SShaderParameterDef> list = {
        param("Tex_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2),
        param("Tex", ESPT_TEXTURE, ESPVT_SAMPLER2D),
        param("Other", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0),
        param("Other_WidthInv", ESPT_TEXTURE_WIDTH_INV, ESPVT_FLOAT),
        param("tex_Height", ESPT_TEXTURE_HEIGHT, ESPVT_FLOAT),      // names compare case-sensitively
        param("Missing_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2),     // no texture: a constant
        param("Lonely_Size", ESPT_TEXTURE_SIZE, ESPVT_SAMPLER2D),   // no texture, a sampler: a texture
        param("framebuffer_depth", ESPT_TEXTURE_DEPTH, ESPVT_SAMPLER2D),  // re-typed by its whole name
        param("Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2),             // shorter than its suffix
        SShaderParameterDef(SSharedString(), ESPT_TEXTURE_BIAS, ESPVT_FLOAT, 1, -1, 255),
    };
    assignTextureUnits(list.data(), uint16_t(list.size()));
    // "Other" already holds unit 0, so the queued "Tex" takes 1, and "Tex_Size" then copies that
    // 1.
    EXPECT_EQ(list[1].SubID, 1) << "unit 0 is taken";
    EXPECT_EQ(list[0].Type, ESPT_TEXTURE_SIZE);
    EXPECT_EQ(list[0].SubID, 1) << "Tex and Tex_Size share a unit";
    EXPECT_EQ(list[3].Type, ESPT_TEXTURE_WIDTH_INV);
    EXPECT_EQ(list[3].SubID, 0);
    EXPECT_EQ(list[4].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[4].SubID, 255);
    EXPECT_EQ(list[5].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[6].Type, ESPT_TEXTURE);
    // Units 0 and 1 belong to "Other" and "Tex" by now, so the sampler that turned into a texture
    // of its own gets 2.
    EXPECT_EQ(list[6].SubID, 2) << "the next free unit";
    // "_depth" made it a texture depth, but no texture is called "framebuffer". Looking up the
    // whole name without the suffix step then gives the framebuffer depth type; the sub-id stays
    // 255.
    EXPECT_EQ(list[7].Type, ESPT_FRAMEBUFFER_DEPTH);
    EXPECT_EQ(list[7].SubID, 255);
    // "Size" has no room for an underscore and a texture name in front, so the length must be
    // checked before the suffix is cut off.
    EXPECT_EQ(list[8].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[9].Type, ESPT_CONSTANT);
}

TEST_F(Semantics, ASamplerWithoutTextureSkipsTakenUnits) {
    std::vector<SShaderParameterDef> list = {
        param("Taken", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0),
        param("Other_Size", ESPT_TEXTURE_SIZE, ESPVT_SAMPLERCUBE),
    };
    // Nothing is queued at the start here, yet the unit search must still step over 0, which
    // "Taken" holds, and give 1.
    assignTextureUnits(list.data(), uint16_t(list.size()));
    EXPECT_EQ(list[1].Type, ESPT_TEXTURE);
    EXPECT_EQ(list[1].SubID, 1);
}

// --- automatic parameters first ----------------------------------------------------------------

TEST_F(Semantics, AutomaticParametersMoveFirstStably) {
    std::vector<SShaderParameterDef> list = {
        param("a", ESPT_CONSTANT),
        param("wvp", ESPT_MODEL_VIEW_PROJECTION_MATRIX),
        param("b", ESPT_TEXTURE_ALPHA_CHANNEL_MASK),  // 66: the last that is not automatic
        param("time", ESPT_TIME),
        param("c", ESPT_UNKNOWN),
        param("ird", ESPT_IRRADIANCE_SPECULAR_INTENSITY),
        param("ps", ESPT_POINT_SIZE),
    };
    // Returns how many automatic parameters now stand in front, here wvp, time, ird and ps. Types
    // above 66 count as automatic except the unset type 255, so "c" stays behind. Both groups keep
    // their inner order.
    EXPECT_EQ(moveAutomaticParametersFirst(list.data(), uint16_t(list.size())), 4);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"wvp", "time", "ird", "ps", "a", "b", "c"}));
    EXPECT_EQ(moveAutomaticParametersFirst(list.data(), 0), 0);
    // A null list is accepted when the count is 0.
    EXPECT_EQ(moveAutomaticParametersFirst(nullptr, 0), 0);
}

// --- texture-coordinate links ------------------------------------------------------------------

TEST_F(Semantics, TexCoordParametersLinkToTheirAttribute) {
    // Two inputs are called "UV0" and the first is a normal. A search that stopped at the first
    // equal name would miss the real coordinate behind it.
    std::vector<SShaderVertexAttributeDef> attributes = {
        SShaderVertexAttributeDef(SSharedString("Position"), EVA_POSITION, EVVT_FLOAT, 3, 0),
        SShaderVertexAttributeDef(SSharedString("UV0"), EVA_NORMAL, EVVT_FLOAT, 3, 1),  // not a coordinate
        SShaderVertexAttributeDef(SSharedString("UV0"), EVA_TEXCOORD0, EVVT_FLOAT, 2, 2),
        SShaderVertexAttributeDef(SSharedString("UV1"), EVA_TEXCOORD1, EVVT_FLOAT, 2, 3),
    };
    std::vector<SShaderParameterDef> list = {
        param("WVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX),
        param("UV0_transform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4),
        param("transform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4),      // no prefix: stays
        param("UV1Xtransform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4),  // no "_" before the suffix: stays
        param("UV1_scaleoffset", ESPT_TEXCOORD_SCALE_OFFSET, ESPVT_FLOAT4),
        param("Position_scale", ESPT_TEXCOORD_SCALE, ESPVT_FLOAT2),  // not a coordinate: re-typed
        param("Nothing_transform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4),
        param("offset", ESPT_TEXCOORD_OFFSET, ESPVT_FLOAT2),  // shorter than its suffix and "_"
    };
    linkTexCoordParameters(list.data(), uint16_t(list.size()), attributes.data(), uint16_t(attributes.size()));
    // Cutting "_transform" leaves "UV0", which matches attribute 2. The parameter's sub-id becomes
    // that attribute's code, and the attribute stores 1, the parameter's position in the list.
    // Moving parameters afterwards would make that stored position wrong.
    EXPECT_EQ(list[1].Type, ESPT_TEXTURE_MATRIX);
    EXPECT_EQ(list[1].SubID, EVA_TEXCOORD0);
    EXPECT_EQ(attributes[2].ParameterLink, 1);
    EXPECT_EQ(attributes[1].ParameterLink, 0xFFFF);
    // A name that is nothing but the suffix keeps its type and its unset sub-id, since there is no
    // attribute name to look for.
    EXPECT_EQ(list[2].Type, ESPT_TEXTURE_MATRIX);
    EXPECT_EQ(list[2].SubID, 255);
    EXPECT_EQ(list[3].Type, ESPT_TEXTURE_MATRIX);
    EXPECT_EQ(list[4].Type, ESPT_TEXCOORD_SCALE_OFFSET);
    EXPECT_EQ(list[4].SubID, EVA_TEXCOORD1);
    EXPECT_EQ(attributes[3].ParameterLink, 0xFFFF) << "only matrices link back";
    // "Position" does exist as an input, but its type is not a texture coordinate, so the scale
    // has nothing to apply to and becomes a constant.
    EXPECT_EQ(list[5].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[6].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[7].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[0].SubID, 255);

    // Without attributes every linkable parameter is re-typed.
    std::vector<SShaderParameterDef> alone = {param("UV0_transform", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4),
                                              param("TexCoord_ScaleOffset", ESPT_TEXCOORD_SCALE_OFFSET)};
    // With a count of 0 the null attribute pointer must not be read.
    linkTexCoordParameters(alone.data(), uint16_t(alone.size()), nullptr, 0);
    EXPECT_EQ(alone[0].Type, ESPT_CONSTANT);
    EXPECT_EQ(alone[1].Type, ESPT_CONSTANT);
}

// Runs the lookups and all three passes on one list, so an error in their order shows up even if
// each pass works alone.
TEST_F(Semantics, PassesInTheOrderAShaderRunsThem) {
    // Names as a linked program reports them, typed and numbered by the lookups.
    const char* uniforms[] = {"DiffuseMap", "DiffuseMap_Size", "WorldViewProjectionMatrix", "UV0_transform",
                              "Light[1].Position", "Time"};
    const uint8_t valueTypes[] = {ESPVT_SAMPLER2D, ESPVT_FLOAT2, ESPVT_FLOAT4X4, ESPVT_FLOAT4X4, ESPVT_FLOAT3,
                                  ESPVT_FLOAT};
    std::vector<SShaderParameterDef> list;
    for (size_t i = 0; i < std::size(uniforms); ++i) {
        uint16_t type = getShaderParameterTypeFromName(uniforms[i], false);
        // A name that matches no key falls back on its value type: "DiffuseMap" is a sampler and
        // becomes a texture, while anything else would become a constant.
        if (type == ESPT_UNKNOWN) type = isSamplerValueType(valueTypes[i]) ? ESPT_TEXTURE : ESPT_CONSTANT;
        list.emplace_back(uniforms[i], type, valueTypes[i], 1, int32_t(i), getShaderParameterSubID(uniforms[i], type));
    }
    std::vector<SShaderVertexAttributeDef> attributes = {
        SShaderVertexAttributeDef(SSharedString("UV0"), getVertexAttributeFromName("UV0"), EVVT_FLOAT, 2, 0),
        SShaderVertexAttributeDef(SSharedString("in.TexCoord0"), getVertexAttributeFromName("in.TexCoord0"),
                                  EVVT_FLOAT, 2, 1),
    };
    // "UV0" is not an attribute key, so this input stays unknown even though a parameter refers to
    // it by that name.
    ASSERT_EQ(attributes[0].Type, EVA_UNKNOWN);
    ASSERT_EQ(attributes[1].Type, EVA_TEXCOORD0);

    // Units come first, then the move, then the links. The links store positions in the list, so
    // they are valid only once the order is final.
    assignTextureUnits(list.data(), uint16_t(list.size()));
    const uint16_t automatic = moveAutomaticParametersFirst(list.data(), uint16_t(list.size()));
    linkTexCoordParameters(list.data(), uint16_t(list.size()), attributes.data(), uint16_t(attributes.size()));

    // Counts WorldViewProjectionMatrix and Time. Light[1].Position has type 27, which is below the
    // automatic range, so it stays behind with the others.
    EXPECT_EQ(automatic, 2);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"WorldViewProjectionMatrix", "Time", "DiffuseMap",
                                                       "DiffuseMap_Size", "UV0_transform", "Light[1].Position"}));
    EXPECT_EQ(list[2].SubID, 0);
    // "DiffuseMap" and "DiffuseMap_Size" share unit 0, and the move carried both sub-ids along
    // with their parameters.
    EXPECT_EQ(list[3].SubID, 0);
    // "UV0" is no texture-coordinate input here, so the matrix becomes a constant.
    EXPECT_EQ(list[4].Type, ESPT_CONSTANT);
    EXPECT_EQ(list[5].Type, ESPT_LIGHT_POSITION);
    // Still the number read from the brackets in the name: none of the passes touches the sub-id
    // of a light.
    EXPECT_EQ(list[5].SubID, 1);
}

// --- descriptors and their attribute dumps -----------------------------------------------------

TEST_F(Semantics, DescriptorDefaultsAndConstructors) {
    // The defaults mark each field as unset instead of 0, because 0 is a valid type, unit and
    // index.
    SShaderParameterDef none;
    EXPECT_FALSE(none.Name);
    EXPECT_EQ(none.Type, 255);
    EXPECT_EQ(none.ValueType, 255);
    EXPECT_EQ(none.SubID, 255);
    EXPECT_EQ(none.ArraySize, 0xFFFF);
    EXPECT_EQ(none.Reserved, 0);
    EXPECT_EQ(none.Index, -1);

    SShaderParameterDef fromText("Bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4X4, 32, 64, 7);
    SShaderParameterDef fromHandle(SSharedString("Bones"), ESPT_BONE_MATRICES, ESPVT_FLOAT4X4, 32, 64, 7);
    // Equal text is interned once, so building from text or from a handle must end in the same
    // handle.
    EXPECT_TRUE(fromText.Name == fromHandle.Name);
    EXPECT_EQ(fromText.ArraySize, 32);
    EXPECT_EQ(fromText.Index, 64);
    EXPECT_EQ(fromText.SubID, 7);
    EXPECT_EQ(fromText.Reserved, 0);

    SShaderVertexAttributeDef input;
    EXPECT_EQ(input.Type, EVA_UNKNOWN);
    EXPECT_EQ(input.ParameterLink, 0xFFFF);
}

TEST_F(Semantics, ParameterDumpReadsBackOnlyTypeAndSubID) {
    RefPtr<CAttributes> attributes(new CAttributes);
    // Each value differs from the ones `read` starts with below, so it is clear which fields were
    // restored and which were left alone.
    SShaderParameterDef written("DiffuseMap_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2, 3, 48, 5);
    written.serializeAttributes(attributes.get());
    SShaderParameterDef().serializeAttributes(attributes.get());  // nameless: nothing
    ASSERT_EQ(attributes->getGroupCount(), 1);
    // The values sit inside the parameter's own group, so the top level has none.
    EXPECT_EQ(attributes->getAttributeCount(), 0);

    // Opens the group that was just written, under the parameter's name. Reading by name works
    // only between this call and endGroup.
    attributes->beginGroup("DiffuseMap_Size");
    EXPECT_EQ(attributes->getAttributeCount(), 5);
    EXPECT_STREQ(attributes->getAttributeName(0), "Type");
    EXPECT_STREQ(attributes->getEnumLiteral("Type"), "Texture Size");
    EXPECT_STREQ(attributes->getEnumLiteral("ValueType"), "float2");
    EXPECT_EQ(attributes->getInt("SubID"), 5);
    EXPECT_EQ(attributes->getInt("ArraySize"), 3);
    EXPECT_EQ(attributes->getInt("Index"), 48);
    attributes->endGroup();

    SShaderParameterDef read("DiffuseMap_Size", ESPT_UNKNOWN, ESPVT_FLOAT, 1, 0, 255);
    // Finds its group by its own name, so the reading descriptor must carry the same name as the
    // written one.
    read.deserializeAttributes(attributes.get());
    EXPECT_EQ(read.Type, ESPT_TEXTURE_SIZE);
    EXPECT_EQ(read.SubID, 5);
    EXPECT_EQ(read.ValueType, ESPVT_FLOAT) << "not read back";
    EXPECT_EQ(read.ArraySize, 1);
    EXPECT_EQ(read.Index, 0);
    EXPECT_EQ(attributes->getGroupName(), std::string()) << "the group is closed again";

    // An unset type is written as no name and read back as unset.
    SShaderParameterDef unset("Unset", ESPT_UNKNOWN, ESPVT_UNKNOWN, 1, 0, 255);
    unset.serializeAttributes(attributes.get());
    // Starts with a set type and sub-id 0, so ending at unset and 255 proves that both were
    // overwritten and not skipped.
    SShaderParameterDef unsetRead("Unset", ESPT_CONSTANT, ESPVT_FLOAT, 1, 0, 0);
    unsetRead.deserializeAttributes(attributes.get());
    EXPECT_EQ(unsetRead.Type, ESPT_UNKNOWN);
    EXPECT_EQ(unsetRead.SubID, 255);
}

TEST_F(Semantics, VertexAttributeDumpRoundTrips) {
    RefPtr<CAttributes> attributes(new CAttributes);
    // Unlike a parameter, an input gets every field back, including the link 3 to its parameter.
    SShaderVertexAttributeDef written(SSharedString("in.TexCoord1"), EVA_TEXCOORD1, EVVT_UNSIGNED_SHORT, 2, 5, 3);
    written.serializeAttributes(attributes.get());
    attributes->beginGroup("in.TexCoord1");
    EXPECT_STREQ(attributes->getEnumLiteral("Type"), "TexCoord1");
    EXPECT_STREQ(attributes->getEnumLiteral("ValueType"), "Unsigned Short");
    EXPECT_EQ(attributes->getInt("ParameterLink"), 3);
    attributes->endGroup();

    // Starts with zeros, so the values checked below can come only from the dump.
    SShaderVertexAttributeDef read(SSharedString("in.TexCoord1"), 0, 0, 0, 0);
    read.deserializeAttributes(attributes.get());
    EXPECT_EQ(read.Type, EVA_TEXCOORD1);
    EXPECT_EQ(read.ValueType, EVVT_UNSIGNED_SHORT);
    EXPECT_EQ(read.ArraySize, 2);
    EXPECT_EQ(read.Index, 5);
    EXPECT_EQ(read.ParameterLink, 3);

    // A nameless input still writes a group, with no name.
    SShaderVertexAttributeDef nameless;
    nameless.Type = EVA_SKIN_INDICES;
    nameless.serializeAttributes(attributes.get());
    attributes->beginGroup("");
    EXPECT_STREQ(attributes->getEnumLiteral("Type"), "SkinIndices");
    // The unset link is written as 65535 and not as -1, so the 16-bit value reads back unchanged
    // as an int.
    EXPECT_EQ(attributes->getInt("ParameterLink"), 0xFFFF);
    attributes->endGroup();
}
