/*
 * Checks the 32-byte render state from three sides: where its fields lie in memory, how a
 * description is packed into it, and how it is dumped as named attributes. One description builder
 * sets the bits the packing reads, the other describes a realistic wireframe pass whose packed
 * words are known. States are compared as eight 32-bit words, so a stray bit in a neighbouring
 * field shows up as well as a wrong value. The dump test packs the wireframe pass again and reads
 * its enumerations back through the name lists whose order the first test pins down.
 */
#include "quarra/video/SRenderState.h"

#include "quarra/io/CAttributes.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Copies the state's raw bytes into eight 32-bit words, bit fields and floats alike. The copy is
// sized by the state, so a state larger than 32 bytes would run past the vector's end.
std::vector<uint32_t> wordsOf(const SRenderState& state) {
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), &state, sizeof state);
    return words;
}

// The bit pattern of a float, taken with memcpy because reading it through a uint32_t pointer
// would break the aliasing rules. 1.0f gives 0x3F800000.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Every description bit the packing reads, with all floats 1.
SRenderStateDescription everyListedBit() {
    SRenderStateDescription d;
    // Clears the whole struct first, so bits that no assignment below sets are 0 rather than
    // indeterminate.
    std::memset(&d, 0, sizeof d);
    d.BlendFactors = 0xFF;
    d.StencilRef = 0xFF;
    d.StencilMask = 0xFF;
    d.Flags8 = 0x7F00u | 0xFFFC0000u;   // bits 8-14, 18-31
    d.Flags12 = 0xFFF000u | 0x7E000000u;  // bits 12-23, 25-30
    d.Flags16 = 1;
    // Four different bytes, so a colour whose bytes arrive in another order does not match.
    d.BlendColor = 0x80402010u;
    d.LineWidth = d.PointSize = d.PolygonOffsetFactor = d.PolygonOffsetUnits = d.SampleCoverageValue = 1.0f;
    return d;
}

// The pink wireframe pass's description: wireframe, depth test "Less or Equal" with writes, no
// culling, no blending (One, Zero), all channels written, stencil off (Always, 0, 255, Keep),
// polygon offset off (0, 1), coverage off (1), line width and point size 1.
SRenderStateDescription pinkWireframe() {
    SRenderStateDescription d;
    std::memset(&d, 0, sizeof d);
    // The source factor sits in the low four bits and the destination factor in the high four: 1 |
    // 0 << 4 gives 0x01.
    d.BlendFactors = EBLF_ONE | EBLF_ZERO << 4;
    d.StencilRef = 0;
    d.StencilMask = 255;
    // Works out to 0x001C0F00: the four channel bits at 8 to 11, and Always (7) at bits 18 to 20.
    // Add, Keep and Back are 0 and set no bits.
    d.Flags8 = 0xFu << 8 | uint32_t(EBE_ADD) << 12 | uint32_t(ECF_ALWAYS) << 18 | uint32_t(ESO_KEEP) << 21 |
               uint32_t(ESO_KEEP) << 24 | uint32_t(ESO_KEEP) << 27 | uint32_t(ECFACE_BACK) << 30;
    // Less or Equal (3) at bit 12, Line (1) at bits 15 and 17, and the depth test and depth write
    // switches at bits 22 and 23 give 0x00C2B000.
    d.Flags12 = uint32_t(ECF_LEQUAL) << 12 | uint32_t(EPM_LINE) << 15 | uint32_t(EPM_LINE) << 17 | 0u << 19 |
                0u << 20 | uint32_t(EFF_CCW) << 21 | 1u << 22 | 1u << 23;
    d.Flags16 = 0;
    d.BlendColor = 0;
    d.LineWidth = 1;
    d.PointSize = 1;
    d.PolygonOffsetFactor = 0;
    d.PolygonOffsetUnits = 1;
    d.SampleCoverageValue = 1;
    return d;
}

} // namespace

// A name's position in its list is the value of the enumerator it stands for, so whole lists are
// compared: a name inserted or moved in the middle would shift the meaning of those after it.
TEST(RenderState, NameLists) {
    // Walks the list up to its null pointer, which is the only mark of its end.
    auto names = [](const char* const* list) {
        std::vector<std::string> out;
        for (; *list; ++list) out.push_back(*list);
        return out;
    };
    EXPECT_EQ(names(getBlendFactorNames()),
              (std::vector<std::string>{"Zero", "One", "Source Color", "1 - Source Color", "Source Alpha",
                                        "1 - Source Alpha", "Destination Color", "1 - Destination Color",
                                        "Destination Alpha", "1 - Destination Alpha", "Constant Color",
                                        "1 - Constant Color", "Constant Alpha", "1 - Constant Alpha",
                                        "Source Alpha Saturate", "Separate"}));
    EXPECT_EQ(names(getBlendEquationNames()),
              (std::vector<std::string>{"Add", "Subtract", "Reverse Subtract", "Min", "Max", "Separate"}));
    EXPECT_EQ(names(getCullFaceNames()), (std::vector<std::string>{"Back", "Front", "Front and Back"}));
    EXPECT_EQ(names(getFrontFaceNames()), (std::vector<std::string>{"Counterclockwise", "Clockwise"}));
    // "Always" stands at index 7, the largest value the three-bit DepthFunc and StencilFunc fields
    // can hold.
    EXPECT_EQ(names(getCompareFunctionNames()),
              (std::vector<std::string>{"Never", "Less", "Equal", "Less or Equal", "Greater", "Not Equal",
                                        "Greater or Equal", "Always", "Separate"}));
    EXPECT_EQ(names(getPolygonModeNames()), (std::vector<std::string>{"Fill", "Line", "Point"}));
    EXPECT_EQ(names(getStencilOperationNames()),
              (std::vector<std::string>{"Keep", "Zero", "Replace", "Increment", "Increment Wrap", "Decrement",
                                        "Decrement Wrap", "Invert", "Separate"}));
}

// Each row sets one field of a zero state to a pattern that marks its place. Integer fields get
// their largest value, so the mask shows both position and width. CullFace takes 3 for this
// reason, though its name list ends at index 2. Float fields get -0.0f, whose pattern is the sign
// bit alone, 0x80000000.
TEST(RenderState, EveryFieldLiesOnItsBits) {
    const struct {
        const char* name;
        std::function<void(SRenderState&)> fill;
        // Index of the 32-bit word that holds the field, and below it the bits the field fills in
        // that word.
        int word;
        uint32_t mask;
    } fields[] = {
        {"BlendFactorSrc", [](SRenderState& s) { s.BlendFactorSrc = 15; }, 0, 0xFu},
        {"BlendFactorDest", [](SRenderState& s) { s.BlendFactorDest = 15; }, 0, 0xF0u},
        {"StencilFuncRef", [](SRenderState& s) { s.StencilFuncRef = 255; }, 0, 0xFF00u},
        {"StencilFuncMask", [](SRenderState& s) { s.StencilFuncMask = 255; }, 0, 0xFF0000u},
        {"RedMask", [](SRenderState& s) { s.RedMask = 1; }, 0, 1u << 24},
        {"GreenMask", [](SRenderState& s) { s.GreenMask = 1; }, 0, 1u << 25},
        {"BlueMask", [](SRenderState& s) { s.BlueMask = 1; }, 0, 1u << 26},
        {"AlphaMask", [](SRenderState& s) { s.AlphaMask = 1; }, 0, 1u << 27},
        {"BlendEquation", [](SRenderState& s) { s.BlendEquation = 7; }, 0, 7u << 28},
        {"BlendEnable", [](SRenderState& s) { s.BlendEnable = 1; }, 0, 1u << 31},
        {"DepthFunc", [](SRenderState& s) { s.DepthFunc = 7; }, 1, 7u},
        {"StencilFunc", [](SRenderState& s) { s.StencilFunc = 7; }, 1, 7u << 3},
        {"StencilOpFail", [](SRenderState& s) { s.StencilOpFail = 7; }, 1, 7u << 6},
        {"StencilOpZFail", [](SRenderState& s) { s.StencilOpZFail = 7; }, 1, 7u << 9},
        {"StencilOpZPass", [](SRenderState& s) { s.StencilOpZPass = 7; }, 1, 7u << 12},
        {"CullFace", [](SRenderState& s) { s.CullFace = 3; }, 1, 3u << 15},
        {"PolygonModeFront", [](SRenderState& s) { s.PolygonModeFront = 3; }, 1, 3u << 17},
        {"PolygonModeBack", [](SRenderState& s) { s.PolygonModeBack = 3; }, 1, 3u << 19},
        {"CullFaceEnable", [](SRenderState& s) { s.CullFaceEnable = 1; }, 1, 1u << 21},
        {"FrontFace", [](SRenderState& s) { s.FrontFace = 1; }, 1, 1u << 22},
        {"DepthTestEnable", [](SRenderState& s) { s.DepthTestEnable = 1; }, 1, 1u << 23},
        {"DepthMask", [](SRenderState& s) { s.DepthMask = 1; }, 1, 1u << 24},
        {"PolygonOffsetFillEnable", [](SRenderState& s) { s.PolygonOffsetFillEnable = 1; }, 1, 1u << 25},
        {"PolygonOffsetLineEnable", [](SRenderState& s) { s.PolygonOffsetLineEnable = 1; }, 1, 1u << 26},
        {"PolygonOffsetPointEnable", [](SRenderState& s) { s.PolygonOffsetPointEnable = 1; }, 1, 1u << 27},
        {"SampleAlphaToCoverageEnable", [](SRenderState& s) { s.SampleAlphaToCoverageEnable = 1; }, 1, 1u << 28},
        {"SampleCoverageEnable", [](SRenderState& s) { s.SampleCoverageEnable = 1; }, 1, 1u << 29},
        {"SampleCoverageInvert", [](SRenderState& s) { s.SampleCoverageInvert = 1; }, 1, 1u << 30},
        {"StencilTestEnable", [](SRenderState& s) { s.StencilTestEnable = 1; }, 1, 1u << 31},
        {"BlendColor", [](SRenderState& s) { s.BlendColor = 0xFFFFFFFFu; }, 2, 0xFFFFFFFFu},
        {"LineWidth", [](SRenderState& s) { s.LineWidth = -0.0f; }, 3, 0x80000000u},
        {"PointSize", [](SRenderState& s) { s.PointSize = -0.0f; }, 4, 0x80000000u},
        {"PolygonOffsetFactor", [](SRenderState& s) { s.PolygonOffsetFactor = -0.0f; }, 5, 0x80000000u},
        {"PolygonOffsetUnits", [](SRenderState& s) { s.PolygonOffsetUnits = -0.0f; }, 6, 0x80000000u},
        {"SampleCoverageValue", [](SRenderState& s) { s.SampleCoverageValue = -0.0f; }, 7, 0x80000000u},
    };
    for (const auto& f : fields) {
        SRenderState s;
        f.fill(s);
        // The other seven words must stay 0, so the check fails if a field spills over or if a
        // default state does not start out zeroed. The -0.0f rows also need the state's == to
        // compare bytes, as -0.0f equals 0.0f by value.
        std::vector<uint32_t> want(8, 0);
        want[f.word] = f.mask;
        EXPECT_EQ(wordsOf(s), want) << f.name;
        // Bytewise comparison tells every field from the default state.
        EXPECT_FALSE(s == SRenderState()) << f.name;
    }
    // Source Alpha is 4 and 1 - Source Alpha is 5, so the first byte in memory is 4 | 5 << 4 =
    // 0x54.
    SRenderState s;
    s.BlendFactorSrc = EBLF_SRC_ALPHA;
    s.BlendFactorDest = EBLF_ONE_MINUS_SRC_ALPHA;
    uint8_t byte0;
    std::memcpy(&byte0, &s, 1);
    EXPECT_EQ(byte0, 0x54) << "byte 0 holds the two blend factors";
}

// The description supplies 24 bits from its three byte fields, 21 from Flags8, 18 from Flags12 and
// 1 from Flags16. That makes 64, exactly the size of words 0 and 1, so two full words mean that no
// source bit is dropped and no two share a target.
TEST(RenderState, PackingEveryListedBit) {
    SRenderState s;
    packRenderState(everyListedBit(), s);
    const std::vector<uint32_t> want = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80402010u, floatBits(1), floatBits(1),
                                        floatBits(1), floatBits(1), floatBits(1)};
    EXPECT_EQ(wordsOf(s), want);

    // The stencil bytes come from offsets 2 and 3.
    SRenderStateDescription d = everyListedBit();
    // Two different values tell the stencil bytes apart. The reference lands in bits 8 to 15 and
    // the mask in bits 16 to 23, between the untouched 0xFF bytes: 0xFF3412FF.
    d.StencilRef = 0x12;
    d.StencilMask = 0x34;
    packRenderState(d, s);
    EXPECT_EQ(wordsOf(s)[0], 0xFF3412FFu);
    EXPECT_EQ(s.StencilFuncRef, 0x12u);
    EXPECT_EQ(s.StencilFuncMask, 0x34u);
}

TEST(RenderState, BitsNotListedAreIgnoredAndLeftZero) {
    // Every bit the packing does not read is set, every one it reads is clear.
    SRenderStateDescription d;
    // Sets everything, then the lines below take out what the packing reads. Flags8 keeps bits 0
    // to 7 and 15 to 17, Flags12 keeps bits 0 to 11, 24 and 31, and Flags16 loses bit 0 alone.
    std::memset(&d, 0xFF, sizeof d);
    d.BlendFactors = d.StencilRef = d.StencilMask = 0;
    d.Flags8 &= ~(0x7F00u | 0xFFFC0000u);
    d.Flags12 &= ~(0xFFF000u | 0x7E000000u);
    d.Flags16 &= ~1u;
    d.BlendColor = 0;
    // The floats are copied whole, so they have to be zeroed too; left at 0xFF bytes they would be
    // NaNs and reach the output.
    d.LineWidth = d.PointSize = d.PolygonOffsetFactor = d.PolygonOffsetUnits = d.SampleCoverageValue = 0;
    SRenderState s;
    std::memset(static_cast<void*>(&s), 0xAB, sizeof s);  // whatever the output held before
    packRenderState(d, s);
    // Needs the packing to write the entire state: a field it skipped would still show bits of the
    // 0xAB fill.
    EXPECT_EQ(wordsOf(s), std::vector<uint32_t>(8, 0));
    EXPECT_TRUE(s == SRenderState());
}

// Checks the wireframe pass field by field first, so a mismatch names its field, and then as whole
// words, which also catches fields not listed one by one.
TEST(RenderState, PinkWireframeDescriptionPacks) {
    SRenderState s;
    packRenderState(pinkWireframe(), s);
    EXPECT_EQ(s.PolygonModeFront, uint32_t(EPM_LINE));
    EXPECT_EQ(s.PolygonModeBack, uint32_t(EPM_LINE));
    EXPECT_EQ(s.DepthFunc, 3u);
    EXPECT_EQ(s.DepthTestEnable, 1u);
    EXPECT_EQ(s.DepthMask, 1u);
    EXPECT_EQ(s.BlendEnable, 0u);
    EXPECT_EQ(s.BlendFactorSrc, 1u);
    EXPECT_EQ(s.BlendFactorDest, 0u);
    // The fields are one bit wide, so the AND is 1 only when all four are set. They make up the
    // 0x0F000000 of word 0, beside 0x00FF0000 from the stencil mask and 1 from the source factor.
    EXPECT_EQ(s.RedMask & s.GreenMask & s.BlueMask & s.AlphaMask, 1u);
    EXPECT_EQ(s.StencilFunc, 7u);
    EXPECT_EQ(s.StencilFuncMask, 255u);
    EXPECT_EQ(s.StencilFuncRef, 0u);
    EXPECT_EQ(s.StencilTestEnable, 0u);
    EXPECT_EQ(s.CullFaceEnable, 0u);
    EXPECT_EQ(s.LineWidth, 1.0f);
    EXPECT_EQ(s.PointSize, 1.0f);
    EXPECT_EQ(s.PolygonOffsetUnits, 1.0f);
    EXPECT_EQ(s.SampleCoverageValue, 1.0f);
    // All of it, as two words.
    EXPECT_EQ(wordsOf(s)[0], 0x0FFF0001u);
    // From the low end: depth function 3 and stencil function 7 << 3 give 0x3B, Line at bits 17
    // and 19 gives 0x000A0000, and depth test and depth mask at bits 23 and 24 give 0x01800000.
    EXPECT_EQ(wordsOf(s)[1], 0x018A003Bu);
}

// Dumps one state under different option words and checks which groups appear, in which order the
// attributes are written, and that values survive the trip through names.
TEST(RenderState, PassDumpWritesTheShaderOnlyWhenAsked) {
    kztest::ScopedEngine engine;
    SRenderState s;
    packRenderState(pinkWireframe(), s);
    // Moves several enumerations off 0, so a field that was dumped from the wrong place or left at
    // its default cannot pass by chance.
    s.CullFace = ECFACE_FRONT_AND_BACK;
    s.FrontFace = EFF_CW;
    s.BlendEquation = EBE_MAX;
    s.StencilOpZFail = ESO_DECR_WRAP;
    s.BlendColor = 0x11223344u;

    int shaderWrites = 0;
    // The writer captures nothing, so it reaches the local counter through a static pointer, set
    // anew each time the test runs.
    static int* counter;
    counter = &shaderWrites;
    // The shader arrives as an opaque pointer and the writer alone knows its type; here it is
    // simply a C string.
    const PassShaderAttributeWriter writer = [](const void* shader, CAttributes* a) {
        ++*counter;
        a->addString("Name", static_cast<const char*>(shader));
    };
    const char* shaderName = "Pink Bad Shader";

    RefPtr<CAttributes> plain(new CAttributes);
    serializeRenderPassAttributes(s, plain.get(), nullptr, shaderName, writer);
    // A null option pointer and a word with bit 0 set must behave alike: render states and no
    // shader. Bit 1, used further down, is what asks for the shader.
    const uint32_t noShaders = 1;
    RefPtr<CAttributes> bit0(new CAttributes);
    serializeRenderPassAttributes(s, bit0.get(), &noShaders, shaderName, writer);
    EXPECT_EQ(shaderWrites, 0);
    for (CAttributes* a : {plain.get(), bit0.get()}) {
        // An assertion that stops the test, since the lines after it enter group 0 and need it to
        // exist.
        ASSERT_EQ(a->getGroupCount(), 1);
        a->enterGroup(0);
        EXPECT_STREQ(a->getGroupName(), "Render States");
        a->endGroup();
    }

    const uint32_t shaders = 2;
    RefPtr<CAttributes> full(new CAttributes);
    serializeRenderPassAttributes(s, full.get(), &shaders, shaderName, writer);
    EXPECT_EQ(shaderWrites, 1);
    // The shader's group is written before the render states, so it takes index 0.
    ASSERT_EQ(full->getGroupCount(), 2);
    full->enterGroup(0);
    EXPECT_STREQ(full->getGroupName(), "Shader");
    EXPECT_EQ(full->getString("Name"), EngineString("Pink Bad Shader"));
    full->endGroup();

    // Opens the group already written under that name, so the count and names read below are those
    // of the dump.
    full->beginGroup("Render States");
    // The same 35 fields as in the bit layout test, but in the order of the dump, which differs
    // from their order in memory.
    const std::vector<std::string> order = {
        "BlendEnable", "BlendColor", "BlendEquation", "BlendFactorSrc", "BlendFactorDest", "RedMask", "GreenMask",
        "BlueMask", "AlphaMask", "CullFaceEnable", "CullFace", "FrontFace", "DepthTestEnable", "DepthFunc",
        "DepthMask", "LineWidth", "PointSize", "PolygonModeFront", "PolygonModeBack", "PolygonOffsetFillEnable",
        "PolygonOffsetLineEnable", "PolygonOffsetPointEnable", "PolygonOffsetFactor", "PolygonOffsetUnits",
        "SampleAlphaToCoverageEnable", "SampleCoverageEnable", "SampleCoverageInvert", "SampleCoverageValue",
        "StencilTestEnable", "StencilFunc", "StencilFuncRef", "StencilFuncMask", "StencilOpFail", "StencilOpZFail",
        "StencilOpZPass"};
    std::vector<std::string> written;
    for (int32_t i = 0; i < full->getAttributeCount(); ++i) written.push_back(full->getAttributeName(i));
    EXPECT_EQ(written, order);

    // Kinds and values; the enumerations read back by name through the same lists.
    EXPECT_EQ(full->getAttributeType("BlendEnable"), EAT_BOOL);
    EXPECT_EQ(full->getAttributeType("BlendColor"), EAT_COLOR);
    EXPECT_EQ(full->getAttributeType("LineWidth"), EAT_FLOAT);
    EXPECT_EQ(full->getAttributeType("StencilFuncRef"), EAT_INT);
    EXPECT_EQ(full->getAttributeType("DepthFunc"), EAT_ENUM);
    EXPECT_EQ(full->getColor("BlendColor").toWord(), 0x11223344u);
    EXPECT_STREQ(full->getEnumLiteral("DepthFunc"), "Less or Equal");
    EXPECT_STREQ(full->getEnumLiteral("PolygonModeFront"), "Line");
    // The attribute holds a name, and the list passed in turns it back into an index: "Less or
    // Equal" is found at 3. The list has to be the one the field was written with.
    EXPECT_EQ(full->getEnumIndex("DepthFunc", getCompareFunctionNames()), ECF_LEQUAL);
    EXPECT_EQ(full->getEnumIndex("StencilFunc", getCompareFunctionNames()), ECF_ALWAYS);
    EXPECT_EQ(full->getEnumIndex("BlendFactorSrc", getBlendFactorNames()), EBLF_ONE);
    EXPECT_EQ(full->getEnumIndex("BlendFactorDest", getBlendFactorNames()), EBLF_ZERO);
    EXPECT_EQ(full->getEnumIndex("BlendEquation", getBlendEquationNames()), EBE_MAX);
    EXPECT_EQ(full->getEnumIndex("CullFace", getCullFaceNames()), ECFACE_FRONT_AND_BACK);
    EXPECT_EQ(full->getEnumIndex("FrontFace", getFrontFaceNames()), EFF_CW);
    EXPECT_EQ(full->getEnumIndex("PolygonModeBack", getPolygonModeNames()), EPM_LINE);
    // The depth-fail operation was changed and the depth-pass one was not, so the two lines
    // together show that they are not mixed up.
    EXPECT_EQ(full->getEnumIndex("StencilOpZFail", getStencilOperationNames()), ESO_DECR_WRAP);
    EXPECT_EQ(full->getEnumIndex("StencilOpZPass", getStencilOperationNames()), ESO_KEEP);
    EXPECT_EQ(full->getInt("StencilFuncMask"), 255);
    EXPECT_TRUE(full->getBool("DepthMask"));
    EXPECT_FALSE(full->getBool("CullFaceEnable"));
    EXPECT_EQ(full->getFloat("PolygonOffsetUnits"), 1.0f);
    full->endGroup();

    // Without a container nothing happens.
    serializeRenderPassAttributes(s, nullptr, &shaders, shaderName, writer);
    // Bit 1 is set in this call, so a count still at 1 shows that the writer was not reached.
    EXPECT_EQ(shaderWrites, 1);
}
