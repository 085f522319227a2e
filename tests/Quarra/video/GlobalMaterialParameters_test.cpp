/*
 * Checks a global parameter manager from a single thread: which adds it refuses, how it lays
 * values out in one packed byte block, and when it takes or releases references. Tests add
 * parameters, write through the typed setters or the setParameter dispatcher, then read back
 * through the getters or as raw bytes through SValueReader. What the block holds is also judged
 * from outside, by comparing texture and light reference counts and the matrix pool's use count
 * with figures taken beforehand. Values have to be cleared before a manager is destroyed, which
 * the fixture does after each test.
 */
#include "quarra/video/CGlobalMaterialParameterManager.h"

#include "quarra/core/Color.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CLight.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::RecordingDriver;

namespace {

// Serves both ways: it is the answer expected from refused adds and failed lookups, and the tests
// also pass it in as an id that matches no parameter.
constexpr uint16_t kNone = 0xFFFF;

// A fresh manager per test, so ids and block offsets start at 0 and the tests can state them
// outright. TearDown runs before the members are destroyed, so references are released while the
// driver and the engine still exist.
class GlobalParameters : public testing::Test {
protected:
    // Clearing is the owner's part (the destructor does not release references).
    void TearDown() override { globals.clearAllValues(); }

    // Each call raises the counter first, so the names run t1, t2 and so on and no two textures of
    // a test share one.
    RefPtr<ITexture> texture(uint32_t type = ETT_2D) {
        STextureDesc desc;
        desc.Type = type;
        desc.Width = desc.Height = 4;
        return driver->createTexture(("t" + std::to_string(++made)).c_str(), desc);
    }
    // The raw bytes of the value block, through the commit reader.
    std::vector<uint8_t> block() {
        // The bytes are copied out while the reader is still open, so the returned vector does not
        // depend on where the block moves later.
        CGlobalMaterialParameterManager::SValueReader reader(globals);
        const size_t size = globals.getValueBlockSize();
        // An empty block yields an empty vector without using the reader's pointer.
        return size ? std::vector<uint8_t>(reader.getValues(), reader.getValues() + size) : std::vector<uint8_t>();
    }

    // Declaration order matters: members are destroyed in reverse, so the manager goes first, then
    // the driver, and the engine last.
    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
    CGlobalMaterialParameterManager globals{nullptr};
    int made = 0;
};

} // namespace

// --- adding ------------------------------------------------------------------------------------

TEST_F(GlobalParameters, RefusedAddsLogTheirLineAndRegisterNothing) {
    // The first four fields are arguments to addParameter; text and hint are the two parts of the
    // log line the refusal must produce.
    struct Case {
        const char* name;
        uint16_t type;
        uint8_t valueType;
        uint16_t arraySize;
        const char* text;
        const char* hint;
    };
    // Each row breaks one argument and keeps the others valid, so a wrong result points at one
    // check. The first two rows have no usable name to report, which is why their text is the
    // method's name instead.
    const Case cases[] = {
        {nullptr, ESPT_CONSTANT, ESPVT_FLOAT, 1, "addParameter", "invalid parameter name"},
        {"", ESPT_CONSTANT, ESPVT_FLOAT, 1, "addParameter", "invalid parameter name"},
        {"NoType", ESPT_UNKNOWN, ESPVT_FLOAT, 1, "NoType", "unknown parameter type"},
        {"NoValueType", ESPT_CONSTANT, ESPVT_UNKNOWN, 1, "NoValueType", "unknown parameter value type"},
        {"PastValueTypes", ESPT_CONSTANT, ESPVT_COUNT, 1, "PastValueTypes", "unknown parameter value type"},
        {"Empty", ESPT_CONSTANT, ESPVT_FLOAT, 0, "Empty", "null array size"},
    };
    for (const Case& c : cases) {
        // The std::string in the middle is needed because two char pointers cannot be added. The
        // null and the empty name give the same trace.
        SCOPED_TRACE(c.text + std::string("/") + c.hint);
        // A new logger for each case, so the count of one line below covers this add alone.
        kztest::ScopedLogger logger;
        EXPECT_EQ(globals.addParameter(c.name, c.type, c.valueType, c.arraySize, 255), kNone);
        const auto lines = logger->lines();
        // This has to be an ASSERT, since lines[0] is read straight after and must exist.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(lines[0].hint, c.hint);
        EXPECT_EQ(lines[0].level, ELL_ERROR);
        // The null name has nothing to look up; the empty one is still queried.
        if (c.name) {
            EXPECT_EQ(globals.getParameterID(c.name), kNone);
        }
    }
    // Checked after the whole loop: none of the refused adds may have used up an id or reserved
    // bytes.
    EXPECT_EQ(globals.getParameterCount(), 0u);
    EXPECT_EQ(globals.getValueBlockSize(), 0u);
}

// The name is the key: adding it again returns the existing id with a warning, and the new type,
// size and sub id are ignored.
TEST_F(GlobalParameters, ANameAddedTwiceKeepsItsFirstIdAndDescriptor) {
    ASSERT_EQ(globals.addParameter("First", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255), 0);
    const uint16_t id = globals.addParameter("Tint", ESPT_COLOR, ESPVT_FLOAT4, 2, 3);
    ASSERT_EQ(id, 1);
    // 36 bytes at this point: 4 for the float, then two FLOAT4 elements of 16 each.
    const size_t size = globals.getValueBlockSize();

    // Installed after the two real adds, so just the repeated ones are counted.
    kztest::ScopedLogger logger;
    // Even a request the other checks would refuse finds the name first.
    EXPECT_EQ(globals.addParameter("Tint", ESPT_COLOR, ESPVT_COLORF, 7, 9), id);
    EXPECT_EQ(globals.addParameter("Tint", ESPT_UNKNOWN, ESPVT_UNKNOWN, 0, 9), id);
    const auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Global parameter exists already");
    EXPECT_EQ(lines[0].hint, "Tint");
    EXPECT_EQ(lines[0].level, ELL_WARNING);

    const SShaderParameterDef& def = globals.getParameterDef(id);
    EXPECT_STREQ(def.Name.c_str(), "Tint");
    EXPECT_EQ(def.Type, ESPT_COLOR);
    EXPECT_EQ(def.ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(def.ArraySize, 2);
    EXPECT_EQ(def.SubID, 3);
    EXPECT_EQ(def.Index, 4) << "after First's float";
    EXPECT_EQ(globals.getValueBlockSize(), size);
    EXPECT_EQ(globals.getParameterCount(), 2u);
}

// Names are matched by case, so "known" does not find "Known". Failed lookups return a usable
// empty descriptor, not an error.
TEST_F(GlobalParameters, LookupsOfUnknownNamesAndIdsGiveTheEmptyAnswers) {
    globals.addParameter("Known", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    EXPECT_EQ(globals.getParameterID("known"), kNone);
    EXPECT_EQ(globals.getParameterID(nullptr), kNone);
    // Known has id 0, so 1 is the first id not yet given out; 500 is far past the end and kNone is
    // the largest value the type holds.
    for (uint16_t id : {uint16_t(1), uint16_t(500), kNone}) {
        const SShaderParameterDef& def = globals.getParameterDef(id);
        EXPECT_FALSE(def.Name);
        EXPECT_EQ(def.Type, ESPT_UNKNOWN);
        EXPECT_EQ(def.ValueType, ESPVT_UNKNOWN);
        EXPECT_EQ(def.SubID, 255);
        EXPECT_EQ(def.ArraySize, 0xFFFF);
        // Offset 0 belongs to a real parameter, so an empty descriptor needs -1 to be told apart.
        EXPECT_EQ(def.Index, -1);
        EXPECT_EQ(globals.getUseCount(id), 0u);
    }
}

// The block is packed without padding: Four starts at byte 4, right behind the int, although its
// elements are 16 bytes wide.
TEST_F(GlobalParameters, AFloat4ArrayReservesZeroedBytesAndTakesItsLastElement) {
    const uint16_t lead = globals.addParameter("Lead", ESPT_CONSTANT, ESPVT_INT, 1, 255);
    const uint16_t id = globals.addParameter("Four", ESPT_CONSTANT, ESPVT_FLOAT4, 4, 255);
    ASSERT_NE(id, kNone);
    EXPECT_EQ(globals.getParameterDef(id).Index, 4);
    EXPECT_EQ(globals.getValueBlockSize(), 4u + 64u);
    EXPECT_EQ(block(), std::vector<uint8_t>(68, 0));

    // All bits set, so the four bytes ahead of the array act as a guard: a write that strayed
    // below Four would show in the comparison.
    const int32_t minusOne = -1;
    ASSERT_TRUE(globals.setParameter(lead, 0, ESPVT_INT, &minusOne));
    EXPECT_TRUE(globals.setParameterFloat4(id, 3, vector4d(1, 2, 3, 4)));
    // Element 4 would start at 4 + 4 * 16 = 68, exactly the end of the block.
    EXPECT_FALSE(globals.setParameterFloat4(id, 4, vector4d(9, 9, 9, 9)));

    const std::vector<uint8_t> bytes = block();
    std::vector<uint8_t> expected(68, 0);
    std::memcpy(expected.data(), &minusOne, 4);
    const float last[4] = {1, 2, 3, 4};
    // Element 3 begins 3 * 16 = 48 bytes into the array, so it covers bytes 52 to 67, the last
    // sixteen.
    std::memcpy(expected.data() + 4 + 48, last, 16);
    EXPECT_EQ(bytes, expected);
}

TEST_F(GlobalParameters, GrowthDoublesTheBlockAndKeepsEveryValue) {
    // Matrices and textures are handles in the block: they must survive its moves too.
    std::vector<uint16_t> ids;
    RefPtr<ITexture> t = texture();
    matrix4 m;
    // Any change from the identity will do; an identity would be stored as a null handle and leave
    // nothing to lose in a move.
    m[12] = 5;
    size_t lastCapacity = 0;
    // With 8-byte handles a round adds at least 36 + 8 + 8 = 52 bytes, so forty rounds pass 2048
    // and force the capacity to 4096 or more.
    for (int i = 0; i < 40; ++i) {
        const std::string n = "p" + std::to_string(i);
        const uint16_t f = globals.addParameter((n + "f").c_str(), ESPT_CONSTANT, ESPVT_FLOAT3, 3, 255);
        const uint16_t x = globals.addParameter((n + "m").c_str(), ESPT_CONSTANT, ESPVT_FLOAT4X4, 1, 255);
        const uint16_t s = globals.addParameter((n + "s").c_str(), ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 255);
        // Three adds per round make the ids 3i, 3i + 1 and 3i + 2. The read-back loop relies on
        // this when it reaches the matrix and the sampler from the stored float id.
        ASSERT_EQ(f, 3 * i);
        ASSERT_TRUE(globals.setParameterFloat3(f, 2, vector3d(float(i), 1, 2)));
        ASSERT_TRUE(globals.setParameterMatrix(x, 0, m));
        ASSERT_TRUE(globals.setParameterTexture(s, 0, t.get()));
        ids.push_back(f);

        const size_t capacity = globals.getValueBlockCapacity();
        EXPECT_GE(capacity, globals.getValueBlockSize());
        // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is
        // 32.
        EXPECT_EQ(capacity & (capacity - 1), 0u) << "doubling from 1";
        // One add may need several doublings, as the first 36 bytes do in going from 1 to 64, so
        // the check is for at least twice the old capacity, not exactly twice.
        EXPECT_TRUE(capacity == lastCapacity || capacity >= 2 * lastCapacity);
        lastCapacity = capacity;
    }
    // Reading waits until the growth is over, so the values of round 0 have been through every
    // move.
    for (int i = 0; i < 40; ++i) {
        float v[3];
        ASSERT_TRUE(globals.getParameterValue(ids[i], 2, ESPVT_FLOAT3, v));
        EXPECT_EQ(v[0], float(i));
        matrix4 read;
        ASSERT_TRUE(globals.getParameterMatrix(uint16_t(ids[i] + 1), 0, read));
        EXPECT_EQ(read[12], 5.0f);
        RefPtr<ITexture> held;
        ASSERT_TRUE(globals.getParameterTexture(uint16_t(ids[i] + 2), 0, held));
        EXPECT_EQ(held, t);
    }
}

// --- setters -----------------------------------------------------------------------------------

TEST_F(GlobalParameters, TexturesNeedTheirSamplerAndNullEmptiesAnySampler) {
    // Enabled before the cube texture is requested; the ASSERT below ends the test if either
    // texture was not created.
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
    const uint16_t id = globals.addParameter("Frame", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 1, 255);
    RefPtr<ITexture> flat = texture();
    RefPtr<ITexture> cube = texture(ETT_CUBE_MAP);
    ASSERT_TRUE(flat && cube);
    const int32_t flatUses = flat->getReferenceCount();

    EXPECT_TRUE(globals.setParameterTexture(id, 0, flat.get()));
    EXPECT_EQ(flat->getReferenceCount(), flatUses + 1);
    EXPECT_FALSE(globals.setParameterTexture(id, 0, cube.get()));
    EXPECT_FALSE(globals.setParameterTexture(id, 1, flat.get())) << "one element";
    // Starts out holding the cube, so the getter has to replace it for the next check to pass.
    RefPtr<ITexture> out = cube;
    EXPECT_TRUE(globals.getParameterTexture(id, 0, out));
    EXPECT_EQ(out, flat) << "the refused cube left the element alone";
    // out holds a reference of its own to flat, which would make the count below one too high.
    out = nullptr;

    EXPECT_TRUE(globals.setParameterTexture(id, 0, nullptr));
    EXPECT_EQ(flat->getReferenceCount(), flatUses);
    // An emptied element is still a successful read; it just yields a null texture.
    EXPECT_TRUE(globals.getParameterTexture(id, 0, out));
    EXPECT_FALSE(out);

    // Through the dispatcher a texture need only fit the parameter's sampler.
    ITexture* raw = flat.get();
    // The dispatcher takes the address of the value, which for a texture means a pointer to the
    // pointer. The cube type named here does not match the 2D parameter, yet flat is accepted and
    // the cube refused, so the texture's own type decides.
    EXPECT_TRUE(globals.setParameter(id, 0, ESPVT_SAMPLERCUBE, &raw));
    raw = cube.get();
    EXPECT_FALSE(globals.setParameter(id, 0, ESPVT_SAMPLERCUBE, &raw));

    const uint16_t number = globals.addParameter("Number", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    EXPECT_FALSE(globals.setParameterTexture(number, 0, nullptr)) << "not a sampler";
    EXPECT_FALSE(globals.getParameterTexture(number, 0, out));
}

// A matrix element is a handle: null stands for the identity, anything else points at an entry in
// the shared pool. Setting an identity over a stored matrix gives its entry back.
TEST_F(GlobalParameters, IdentityMatricesStayNullAndOthersTakeAPoolEntry) {
    const uint16_t id = globals.addParameter("World", ESPT_CONSTANT, ESPVT_FLOAT4X4, 2, 255);
    // The pool is shared, so the test counts from its present use and does not assume it is empty.
    const size_t pooled = getRecordPoolUseCount(ERecordPool::Matrix);
    EXPECT_TRUE(globals.setParameterMatrix(id, 1, matrix4()));
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled);
    EXPECT_EQ(block(), std::vector<uint8_t>(2 * sizeof(void*), 0)) << "nothing stored";

    matrix4 m;
    m[0] = 2;
    EXPECT_TRUE(globals.setParameterMatrix(id, 1, m));
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled + 1);
    m[0] = 3;
    EXPECT_TRUE(globals.setParameterMatrix(id, 1, m));
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled + 1) << "the entry is overwritten";
    matrix4 read;
    ASSERT_TRUE(globals.getParameterMatrix(id, 1, read));
    EXPECT_EQ(read[0], 3.0f);
    EXPECT_FALSE(read.getDefinitelyIdentityMatrix());
    // read still carries the 3 from the call before, so the getter must write a whole identity
    // into it and cannot simply leave it alone for a null handle.
    ASSERT_TRUE(globals.getParameterMatrix(id, 0, read));
    EXPECT_TRUE(read.getDefinitelyIdentityMatrix()) << "a null element reads as the identity";

    EXPECT_TRUE(globals.setParameterMatrix(id, 1, matrix4()));
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled);
    EXPECT_FALSE(globals.setParameterMatrix(id, 2, m));
}

// Colours convert to COLORF, COLOR and FLOAT4 parameters but not to FLOAT3, and a three-component
// vector is refused by FLOAT4.
TEST_F(GlobalParameters, ConvertingSettersFollowTheConversionTable) {
    const uint16_t cf = globals.addParameter("Cf", ESPT_COLOR, ESPVT_COLORF, 1, 255);
    const uint16_t c = globals.addParameter("C", ESPT_COLOR, ESPVT_COLOR, 1, 255);
    const uint16_t f4 = globals.addParameter("F4", ESPT_CONSTANT, ESPVT_FLOAT4, 1, 255);
    const uint16_t f3 = globals.addParameter("F3", ESPT_CONSTANT, ESPVT_FLOAT3, 1, 255);

    EXPECT_TRUE(globals.setParameterCvtColor(cf, 0, color(0, 0, 255, 128)));
    float v[4];
    ASSERT_TRUE(globals.getParameterValue(cf, 0, ESPVT_COLORF, v));
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 1.0f);
    // Going to floats divides each channel by 255: 128 / 255 is about 0.50196.
    EXPECT_FLOAT_EQ(v[3], 0.5019608f);
    EXPECT_TRUE(globals.setParameterCvtColor(f4, 0, color(255, 0, 0, 0)));
    ASSERT_TRUE(globals.getParameterValue(f4, 0, ESPVT_FLOAT4, v));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_TRUE(globals.setParameterCvtColor(c, 0, color(1, 2, 3, 4)));
    uint32_t word = 0;
    ASSERT_TRUE(globals.getParameterValue(c, 0, ESPVT_COLOR, &word));
    // The channels lie in memory as red, green, blue, alpha, the bytes 1, 2, 3, 4. Read as one
    // little-endian word, alpha ends up on top.
    EXPECT_EQ(word, 0x04030201u);

    EXPECT_TRUE(globals.setParameterCvtColorf(c, 0, colorf(1.0f, 0.5f, 0.0f, 1.0f)));
    ASSERT_TRUE(globals.getParameterValue(c, 0, ESPVT_COLOR, &word));
    // Green is 0.5 * 255 = 127.5, cut to 127 or 0x7F; rounding would give 0x80. From the top byte
    // down the word is alpha FF, blue 00, green 7F, red FF.
    EXPECT_EQ(word, 0xFF007FFFu) << "each channel times 255, truncated";
    EXPECT_TRUE(globals.setParameterCvtColorf(f4, 0, colorf(0.25f, 0.5f, 0.75f, 1.0f)));
    ASSERT_TRUE(globals.getParameterValue(f4, 0, ESPVT_FLOAT4, v));
    EXPECT_EQ(v[2], 0.75f);

    EXPECT_TRUE(globals.setParameterCvtVector3(f3, 0, vector3d(1, 2, 3)));
    EXPECT_FALSE(globals.setParameterCvtVector3(f4, 0, vector3d(1, 2, 3)));
    EXPECT_FALSE(globals.setParameterCvtColor(f3, 0, color()));
    EXPECT_FALSE(globals.setParameterCvtColorf(f3, 0, colorf()));
}

TEST_F(GlobalParameters, SettersRefuseMissingIdsOtherValueTypesAndElementsPastTheEnd) {
    const uint16_t id = globals.addParameter("Everything", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    RefPtr<CLight> light;
    CLight::allocate(light);
    // Gives the setters one signature so a single loop can drive them. The lambdas capture
    // nothing, which lets them convert to plain function pointers; the light is passed along for
    // the one setter that needs it.
    struct Call {
        const char* what;
        bool (*set)(CGlobalMaterialParameterManager&, uint16_t, uint16_t, CLight*);
    };
    const Call calls[] = {
        {"float", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterFloat(i, e, 1.0f); }},
        {"float2", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterFloat2(i, e, vector2d(1, 2)); }},
        {"float3", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterFloat3(i, e, vector3d(1, 2, 3)); }},
        {"float4", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterFloat4(i, e, vector4d()); }},
        {"color", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterColor(i, e, color()); }},
        {"colorf", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterColorf(i, e, colorf()); }},
        {"matrix", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterMatrix(i, e, matrix4()); }},
        {"texture", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterTexture(i, e, nullptr); }},
        {"light", [](auto& g, uint16_t i, uint16_t e, CLight* l) { return g.setParameterLight(i, e, l); }},
        {"cvt vector3", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterCvtVector3(i, e, vector3d()); }},
        {"cvt color", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterCvtColor(i, e, color()); }},
        {"cvt colorf", [](auto& g, uint16_t i, uint16_t e, CLight*) { return g.setParameterCvtColorf(i, e, colorf()); }},
        {"dispatch", [](auto& g, uint16_t i, uint16_t e, CLight*) {
             const float f = 1;
             return g.setParameter(i, e, ESPVT_FLOAT, &f);
         }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        EXPECT_FALSE(call.set(globals, kNone, 0, light.get()));
        // The first id not yet given out, a nearer miss than kNone.
        EXPECT_FALSE(call.set(globals, uint16_t(id + 1), 0, light.get()));
        EXPECT_FALSE(call.set(globals, id, 1, light.get()));
        const bool fitsFloat = std::string(call.what) == "float" || std::string(call.what) == "dispatch";
        // Id and element are valid here, so the value type alone decides. Even the null texture
        // and the identity matrix, which store nothing but null, are refused by a float parameter.
        EXPECT_EQ(call.set(globals, id, 0, light.get()), fitsFloat);
    }
    // The light was offered four times and refused each time; the one reference left is the test's
    // own.
    EXPECT_EQ(light->getReferenceCount(), 1);
    // 1.0f is 0x3F800000, stored low byte first.
    EXPECT_EQ(block(), std::vector<uint8_t>({0, 0, 0x80, 0x3F})) << "1.0f from the two that fit, nothing else";
}

TEST_F(GlobalParameters, TheDispatcherStoresIntsAsBytesAndRefusesTheUnstorableTypes) {
    const uint16_t i3 = globals.addParameter("I3", ESPT_CONSTANT, ESPVT_INT3, 1, 255);
    const int32_t v[3] = {7, -8, 9};
    EXPECT_TRUE(globals.setParameter(i3, 0, ESPVT_INT3, v));
    int32_t out[3] = {};
    ASSERT_TRUE(globals.getParameterValue(i3, 0, ESPVT_INT3, out));
    EXPECT_EQ(out[1], -8);
    EXPECT_FALSE(globals.setParameter(i3, 0, ESPVT_INT4, v)) << "the value type must be the parameter's";
    EXPECT_FALSE(globals.setParameter(i3, 0, ESPVT_INT3, nullptr));

    // Adding accepts these value types and reserves a parameter, but the dispatcher has no way to
    // store them and returns false.
    for (uint8_t type : {ESPVT_UBYTE, ESPVT_FLOAT2X2, ESPVT_FLOAT3X3}) {
        const std::string name = "Refused" + std::to_string(type);
        const uint16_t id = globals.addParameter(name.c_str(), ESPT_CONSTANT, type, 1, 255);
        ASSERT_NE(id, kNone) << "such parameters exist";
        // 36 bytes is the size of a 3x3 float matrix, the largest of the three types, so the
        // buffer covers whichever one is passed.
        const uint8_t bytes[36] = {1};
        EXPECT_FALSE(globals.setParameter(id, 0, type, bytes)) << name;
    }

    const uint16_t m = globals.addParameter("M", ESPT_CONSTANT, ESPVT_FLOAT4X4, 1, 255);
    matrix4 translated = matrix4::translation(vector3d(1, 2, 3));
    // A matrix is passed by its own address, unlike a texture, where the address of a pointer is
    // expected.
    EXPECT_TRUE(globals.setParameter(m, 0, ESPVT_FLOAT4X4, &translated));
    matrix4 read;
    ASSERT_TRUE(globals.getParameterMatrix(m, 0, read));
    EXPECT_EQ(read.getTranslation(), vector3d(1, 2, 3));
}

// --- uses and clearing -------------------------------------------------------------------------

TEST_F(GlobalParameters, UsesCountWithoutEverRemovingTheParameter) {
    const uint16_t id = globals.addParameter("Used", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    EXPECT_EQ(globals.getUseCount(id), 1u) << "adding is the first use";
    globals.grabParameter(id);
    // grab and grabParameter each add one use, giving three with the one from adding.
    globals.grab(id);
    EXPECT_EQ(globals.getUseCount(id), 3u);
    // Five drops against three uses, so the last two must leave the count at zero and not wrap
    // round.
    for (int i = 0; i < 5; ++i) globals.dropParameter(id);
    EXPECT_EQ(globals.getUseCount(id), 0u) << "never below zero";
    EXPECT_EQ(globals.getParameterID("Used"), id);
    // Unknown ids are ignored by both calls. The second one names the id that Next receives below,
    // and the drop must not affect that later add.
    globals.grabParameter(kNone);
    globals.dropParameter(uint16_t(id + 1));
    EXPECT_EQ(globals.addParameter("Next", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255), id + 1);
}

// Fills one parameter of each kind that holds references plus a plain float, then clears one
// parameter alone and the rest together.
TEST_F(GlobalParameters, ClearingReleasesEveryReferenceAndLeavesPlainValues) {
    const uint16_t lights = globals.addParameter("Lights", ESPT_LIGHT, ESPVT_LIGHT, 2, 0);
    const uint16_t samplers = globals.addParameter("Samplers", ESPT_TEXTURE, ESPVT_SAMPLER2D, 3, 255);
    const uint16_t matrices = globals.addParameter("Matrices", ESPT_CONSTANT, ESPVT_FLOAT4X4, 2, 255);
    const uint16_t number = globals.addParameter("Number", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    RefPtr<CLight> a, b;
    CLight::allocate(a);
    CLight::allocate(b);
    RefPtr<ITexture> t = texture();
    const int32_t textureUses = t->getReferenceCount();
    const size_t pooled = getRecordPoolUseCount(ERecordPool::Matrix);
    matrix4 m;
    m[5] = 4;

    ASSERT_TRUE(globals.setParameterLight(lights, 0, a.get()));
    ASSERT_TRUE(globals.setParameterLight(lights, 1, b.get()));
    // Element 1 changes from b to a, which must release b and take a second reference on a.
    ASSERT_TRUE(globals.setParameterLight(lights, 1, a.get()));
    EXPECT_EQ(b->getReferenceCount(), 1) << "the replaced light was released";
    EXPECT_EQ(globals.getParameterLight(lights, 1), a.get());
    for (uint16_t e = 0; e < 3; ++e) ASSERT_TRUE(globals.setParameterTexture(samplers, e, t.get()));
    ASSERT_TRUE(globals.setParameterMatrix(matrices, 0, m));
    ASSERT_TRUE(globals.setParameterMatrix(matrices, 1, m));
    ASSERT_TRUE(globals.setParameterFloat(number, 0, 2.5f));
    // One reference is the test's own RefPtr, the other two are elements 0 and 1.
    EXPECT_EQ(a->getReferenceCount(), 3);
    EXPECT_EQ(t->getReferenceCount(), textureUses + 3);
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled + 2);

    // Clears the one parameter; the textures and matrices stay set until clearAllValues.
    globals.clearValues(lights);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(globals.getParameterLight(lights, 0), nullptr);
    globals.clearAllValues();
    EXPECT_EQ(t->getReferenceCount(), textureUses);
    EXPECT_EQ(getRecordPoolUseCount(ERecordPool::Matrix), pooled);
    float f = 0;
    // Clearing affects references only: the float keeps its 2.5 and all four parameters stay
    // registered.
    ASSERT_TRUE(globals.getParameterValue(number, 0, ESPVT_FLOAT, &f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(globals.getParameterCount(), 4u);

    // A manager dropped with values still set would leak them (LSan): the set-up above leaves
    // nothing behind once cleared, and the manager's own blocks go with it.
    auto* own = new CGlobalMaterialParameterManager(nullptr);
    own->addParameter("Lights", ESPT_LIGHT, ESPVT_LIGHT, 1, 0);
    // The literal 0 is the id: Lights is the first parameter of this separate manager.
    own->setParameterLight(0, 0, b.get());
    own->clearAllValues();
    delete own;
    EXPECT_EQ(b->getReferenceCount(), 1);
}

// The reader hands out pointers into the block itself, so an element's address is the block start
// plus the parameter's Index plus the element number times its size.
TEST_F(GlobalParameters, TheCommitReaderAddressesElementsInTheBlock) {
    const uint16_t a = globals.addParameter("A", ESPT_CONSTANT, ESPVT_FLOAT2, 2, 255);
    const uint16_t b = globals.addParameter("B", ESPT_CONSTANT, ESPVT_COLOR, 1, 255);
    globals.setParameterFloat2(a, 1, vector2d(6, 7));
    globals.setParameterColor(b, 0, color(9, 8, 7, 6));
    CGlobalMaterialParameterManager::SValueReader reader(globals);
    // A takes two elements of 8 bytes, so B starts at 16.
    EXPECT_EQ(reader.getParameterDef(b).Index, 16);
    const uint8_t* element = reader.getElement(a, 1);
    ASSERT_EQ(element, reader.getValues() + 8);
    float f[2];
    std::memcpy(f, element, 8);
    EXPECT_EQ(f[1], 7.0f);
    // The first byte of a stored colour is its red channel.
    EXPECT_EQ(reader.getElement(b, 0)[0], 9);
    // Past the end or with an unknown id the answer is null, so callers must test the pointer
    // before copying from it.
    EXPECT_EQ(reader.getElement(b, 1), nullptr);
    EXPECT_EQ(reader.getElement(kNone, 0), nullptr);
}
