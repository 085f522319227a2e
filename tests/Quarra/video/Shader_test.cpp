/*
 * Tests shader objects on a null driver: finding parameters, writing a shader to attributes and
 * reading it back, the null shader's cached id, and what the driver learns when a shader dies.
 * Round trips pass the output of serializeAttributes to deserializeAttributes on a shader of the
 * same shape, or on one with fewer lists to see what is skipped. Shaders are held by RefPtr, so
 * clearing the last reference destroys the shader in the middle of a test, which some tests depend
 * on. The profile test at the end needs no fixture.
 */
#include "quarra/video/IShader.h"

#include "quarra/video/CNullShader.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EShaderProfile.h"

#include "../core/EngineTestSupport.h"
#include "ShaderTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;
using shadertest::ListShader;
using shadertest::LoggingAttributes;
using shadertest::NullShaderWithID;
using shadertest::ShaderDriver;

namespace {

// The answer of a failed lookup, both in a shader's parameter list and in the manager's table of
// names.
constexpr uint16_t NONE = IShader::INVALID_ID;

// Takes the sub-id before the value type, unlike the constructor it calls, where the sub-id comes
// last. The array size is fixed at 1.
SShaderParameterDef parameter(const char* name, uint16_t type, uint8_t subID, uint8_t valueType = ESPVT_FLOAT4,
                              int32_t index = 0) {
    return SShaderParameterDef(name, type, valueType, 1, index, subID);
}

SShaderVertexAttributeDef attribute(const char* name, uint8_t type, uint16_t arraySize, uint16_t index) {
    return SShaderVertexAttributeDef(SSharedString(name), type, EVVT_FLOAT, arraySize, index);
}

class Shaders : public testing::Test {
protected:
    // Must stay above the driver: members are built top down and destroyed bottom up, so the
    // engine exists before the driver is created and outlives the fixture's reference to it.
    kztest::ScopedEngine engine;
    RefPtr<ShaderDriver> driver{new ShaderDriver(nullptr)};
};

// A shader with both stages filled, a texture coordinate, discard and an extra mask bit.
RefPtr<ListShader> makeFullShader(IVideoDriver* driver, const char* name) {
    // Source and target of a round trip both come from here, which gives them equal list lengths
    // and equal entry names.
    RefPtr<ListShader> s(new ListShader(
        3, name, driver, {attribute("a_position", EVA_POSITION, 3, 0), attribute("a_uv", EVA_TEXCOORD0, 2, 1)},
        {parameter("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, 255, ESPVT_FLOAT4X4),
         parameter("Light1Position", ESPT_LIGHT_POSITION, 1)},
        {parameter("DiffuseMap", ESPT_TEXTURE, 0, ESPVT_SAMPLER2D)}));
    s->setUsesDiscard(true);
    // A mask rebuilt from the two attributes would lack this bit, so a test can tell a stored mask
    // from a rebuilt one.
    s->setMask(s->getVertexAttributeMask() | 0x80);
    return s;
}

} // namespace

TEST_F(Shaders, ParameterLookupsFindTheFirstMatchFromStartAndNeverIntern) {
    RefPtr<ListShader> s(new ListShader(0, "lookup", driver.get(), {},
                                        {parameter("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, 255),
                                         parameter("Light2Position", ESPT_LIGHT_POSITION, 2),
                                         parameter("DiffuseMap", ESPT_TEXTURE, 0),
                                         parameter("Light1Position", ESPT_LIGHT_POSITION, 1)}));
    // The smallest sub-id among the light parameters, although light 2 is listed first. The
    // texture's sub-id 0 is lower but does not count.
    EXPECT_EQ(s->getLowestLightNumber(), 1);

    struct Case {
        const char* name;
        uint32_t stage;
        uint16_t start;
        uint16_t expected;
    };
    // The start index is inclusive: DiffuseMap is at index 2, so starting at 2 finds it and
    // starting at 3 does not. A stage that does not exist, such as 7, and a null name give NONE
    // like any other miss.
    const Case byName[] = {
        {"DiffuseMap", 0, 0, 2}, {"DiffuseMap", 0, 2, 2},  {"DiffuseMap", 0, 3, NONE},
        {"DiffuseMap", 0, 4, NONE} /* start equal to the count */,
        {"DiffuseMap", 1, 0, NONE} /* the empty fragment stage */,
        {"DiffuseMap", 7, 0, NONE}, {"Light1Position", 0, 0, 3}, {nullptr, 0, 0, NONE},
    };
    for (const Case& c : byName)
        EXPECT_EQ(s->getParameterID(c.name, c.stage, c.start), c.expected)
            << (c.name ? c.name : "null") << " stage " << c.stage << " from " << c.start;

    const char* stranger = "NameThatNothingEverInterned";
    // Passing false asks for a name only if it is already interned and otherwise yields an empty
    // string. This has to hold before the lookup, or the same check after it would prove nothing.
    ASSERT_FALSE(SSharedString(stranger, false));
    EXPECT_EQ(s->getParameterID(stranger, 0), NONE);
    EXPECT_FALSE(SSharedString(stranger, false)) << "looking did not intern the name";

    EXPECT_EQ(s->getParameterIDByType(ESPT_LIGHT_POSITION, 0, 0), 1);
    // Starting at 2 passes over the light at index 1 and finds the one at index 3.
    EXPECT_EQ(s->getParameterIDByType(ESPT_LIGHT_POSITION, 0, 2), 3);
    EXPECT_EQ(s->getParameterIDByType(ESPT_LIGHT_POSITION, 0, 4), NONE);
    EXPECT_EQ(s->getParameterIDByType(ESPT_TIME, 0, 0), NONE);
    EXPECT_EQ(s->getParameterIDByType(ESPT_TEXTURE, 1, 0), NONE);
}

TEST_F(Shaders, ANewShaderHasNoListsAndDefaults) {
    RefPtr<NullShaderWithID> s(new NullShaderWithID(nullptr));
    EXPECT_EQ(s->getName(), "");
    EXPECT_EQ(s->getID(), 0);
    EXPECT_EQ(s->getVertexAttributeMask(), 0u);
    EXPECT_EQ(s->getVertexAttributeCount(), 0);
    EXPECT_EQ(s->getVertexAttributes(), nullptr);
    // Stage 2 is one past the last real stage and has to answer like an empty one.
    for (uint32_t stage = 0; stage < 3; ++stage) {
        EXPECT_EQ(s->getParameters(stage), nullptr);
        EXPECT_EQ(s->getParameterCount(stage), 0);
        EXPECT_EQ(s->getAutomaticParameterCount(stage), 0);
    }
    // 255 stands for no light parameter at all.
    EXPECT_EQ(s->getLowestLightNumber(), 255);
    EXPECT_TRUE(s->isValid());
    EXPECT_FALSE(s->usesDiscard());
    EXPECT_EQ(s->getDriver(), nullptr);

    RefPtr<CNullShader> named(new CNullShader(7, "named", driver.get()));
    EXPECT_EQ(named->getName(), "named");
    EXPECT_EQ(named->getID(), 7);
    EXPECT_EQ(named->getVertexAttributeMask(), 1u) << "the null shader reads positions";
    EXPECT_EQ(named->getDriver(), driver.get());
}

TEST_F(Shaders, TheDumpWritesItsKeysInOrderWithTheirFlags) {
    RefPtr<ListShader> s(new ListShader(0, "dumped", driver.get(), {attribute("a_position", EVA_POSITION, 3, 0)},
                                        {parameter("uColor", ESPT_CONSTANT, 255)}));
    s->setUsesDiscard(true);
    // The log keeps the order of the calls and their read-only flags, which looking values up by
    // name afterwards would not show.
    RefPtr<LoggingAttributes> attributes(new LoggingAttributes);
    s->serializeAttributes(attributes.get());
    // Each "-" closes the group opened last, so the three after uColor's keys close uColor,
    // Parameters and Stage 0. An empty stage still writes its count and an empty Parameters group.
    // Among a parameter's keys only Type and SubID lack the read-only mark, and those are the two
    // that are read back.
    const std::vector<std::string> expected = {
        "Name ro", "+Vertex Attributes", "+a_position", "Type", "ValueType", "ArraySize", "Index", "ParameterLink",
        "-", "-", "VertexAttributeMask ro", "+Stage 0", "ParameterCount ro", "+Parameters", "+uColor", "Type",
        "ValueType ro", "SubID", "ArraySize ro", "Index ro", "-", "-", "-", "+Stage 1", "ParameterCount ro",
        "+Parameters", "-", "-", "HasDiscard ro"};
    EXPECT_EQ(attributes->log, expected);

    EXPECT_EQ(attributes->getString("Name"), "dumped");
    // EVA_POSITION is bit 0, so this one attribute makes the mask 1.
    EXPECT_EQ(attributes->getInt("VertexAttributeMask"), 1);
    EXPECT_TRUE(attributes->getBool("HasDiscard"));
    EXPECT_EQ(shadertest::subGroupNames(*attributes),
              (std::vector<std::string>{"Vertex Attributes", "Stage 0", "Stage 1"}));
    // Beginning a group whose name exists opens that group instead of adding a second one, as the
    // Parameters sub-group found inside it shows. The container stays there, so the next
    // beginGroup goes one level deeper.
    attributes->beginGroup("Stage 1");
    EXPECT_EQ(attributes->getInt("ParameterCount"), 0);
    EXPECT_EQ(shadertest::subGroupNames(*attributes), std::vector<std::string>{"Parameters"});
    attributes->beginGroup("Parameters");
    EXPECT_EQ(attributes->getAttributeCount(), 0);
    EXPECT_EQ(attributes->getGroupCount(), 0);
}

TEST_F(Shaders, ADumpReadBackIntoTheSameShapeRestoresTheResolvedFields) {
    RefPtr<ListShader> source = makeFullShader(driver.get(), "source");
    RefPtr<CAttributes> dump(new CAttributes);
    source->serializeAttributes(dump.get());

    RefPtr<ListShader> target = makeFullShader(driver.get(), "target");
    // Overwrites what construction set, so that values equal to the source's afterwards come from
    // the dump.
    for (auto& a : target->attributes()) {
        a.Type = EVA_COLOR1;
        a.ArraySize = 4;
        a.Index = 9;
        a.ParameterLink = 2;
    }
    for (int stage = 0; stage < 2; ++stage)
        for (auto& p : target->parameters(stage)) {
            p.Type = ESPT_TIME;
            p.SubID = 77;
            p.Index = 55;
            p.ValueType = ESPVT_INT;
        }
    // Discard and mask are cleared as well, so both have to be restored by the read.
    target->setUsesDiscard(false);
    target->setMask(0);
    target->deserializeAttributes(dump.get());

    EXPECT_EQ(target->getName(), "source");
    EXPECT_EQ(target->getVertexAttributeMask(), source->getVertexAttributeMask())
        << "the stored mask, extra bit included, wins over the rebuilt one";
    EXPECT_TRUE(target->usesDiscard());
    for (size_t i = 0; i < 2; ++i) {
        const auto& want = source->attributes()[i];
        const auto& got = target->attributes()[i];
        EXPECT_EQ(got.Type, want.Type);
        EXPECT_EQ(got.ValueType, want.ValueType);
        EXPECT_EQ(got.ArraySize, want.ArraySize);
        EXPECT_EQ(got.Index, want.Index);
        EXPECT_EQ(got.ParameterLink, want.ParameterLink);
    }
    for (int stage = 0; stage < 2; ++stage)
        for (size_t i = 0; i < source->parameters(stage).size(); ++i) {
            // Labels a failure with stage and index in one number: 10 is the first parameter of
            // the fragment stage.
            SCOPED_TRACE(stage * 10 + int(i));
            const auto& want = source->parameters(stage)[i];
            const auto& got = target->parameters(stage)[i];
            EXPECT_EQ(got.Type, want.Type);
            EXPECT_EQ(got.SubID, want.SubID);
            EXPECT_EQ(got.Index, 55) << "only Type and SubID are read back";
            EXPECT_EQ(got.ValueType, ESPVT_INT);
        }
    // Reading fills entries that exist; it neither adds nor removes any.
    EXPECT_EQ(target->getParameterCount(0), 2);
    EXPECT_EQ(target->getParameterCount(1), 1);
}

TEST_F(Shaders, ReadingIntoEmptyListsChangesOnlyNameMaskAndDiscard) {
    RefPtr<ListShader> source = makeFullShader(driver.get(), "source");
    RefPtr<CAttributes> dump(new CAttributes);
    source->serializeAttributes(dump.get());

    // This shader has no lists, so the two attributes and three parameters in the dump find no
    // entry to go into and are skipped.
    RefPtr<CNullShader> empty(new CNullShader(driver.get()));
    empty->deserializeAttributes(dump.get());
    EXPECT_EQ(empty->getName(), "source");
    EXPECT_EQ(empty->getVertexAttributeMask(), source->getVertexAttributeMask());
    EXPECT_TRUE(empty->usesDiscard());
    // The id is no part of the dump, so the reader keeps its own.
    EXPECT_EQ(empty->getID(), 0);
    EXPECT_EQ(empty->getVertexAttributeCount(), 0);
    EXPECT_EQ(empty->getParameterCount(0), 0);
    EXPECT_EQ(empty->getParameterCount(1), 0);
    // The dump does hold Light1Position, but a skipped parameter must not lower this number.
    EXPECT_EQ(empty->getLowestLightNumber(), 255);
    EXPECT_TRUE(empty->isValid());

    // Without a stage-0 list the fragment stage's parameters are not read either.
    RefPtr<ListShader> fragmentOnly(
        new ListShader(0, "f", driver.get(), {}, {}, {parameter("DiffuseMap", ESPT_TIME, 9)}));
    fragmentOnly->deserializeAttributes(dump.get());
    // The dump has a DiffuseMap in Stage 1 with type ESPT_TEXTURE and sub-id 0, so finding the old
    // values shows that the entry was passed over.
    EXPECT_EQ(fragmentOnly->parameters(1)[0].Type, ESPT_TIME);
    EXPECT_EQ(fragmentOnly->parameters(1)[0].SubID, 9);
}

TEST_F(Shaders, AnInputThatReadsBackUnknownSetsNoMaskBit) {
    RefPtr<ListShader> s(new ListShader(0, "s", driver.get(), {attribute("a_position", EVA_POSITION, 3, 0)}, {}));
    // Built by hand to hold one attribute group with an unknown type name and no
    // VertexAttributeMask key, so the mask can only come from the attributes.
    RefPtr<CAttributes> dump(new CAttributes);
    dump->beginGroup("Vertex Attributes");
    dump->beginGroup("a_position");
    dump->addString("Type", "NoSuchAttribute");
    dump->endGroup();
    dump->endGroup();
    s->deserializeAttributes(dump.get());
    // 255 marks an unknown type. As a shift count it would be far beyond the 32 bits of the mask,
    // which is why such an attribute must be left out when the mask is built.
    EXPECT_EQ(s->attributes()[0].Type, 255);
    EXPECT_EQ(s->getVertexAttributeMask(), 0u) << "absent key";
}

TEST_F(Shaders, AReadBackUnderAnotherNameLeavesTheTableKeyIntact) {
    // The cast is unchecked and relies on the null driver's shader manager being a
    // CNullShaderManager.
    CNullShaderManager& manager = *static_cast<CNullShaderManager*>(driver->getShaderManager());
    RefPtr<CNullShader> a = manager.createShader("A");
    RefPtr<CNullShader> other = manager.createShader("Other");

    RefPtr<CNullShader> b(new CNullShader(5, "B", driver.get()));
    RefPtr<CAttributes> dump(new CAttributes);
    b->serializeAttributes(dump.get());
    // Renames a shader that is already registered: its own name becomes B while the table filed it
    // under A.
    a->deserializeAttributes(dump.get());

    EXPECT_EQ(a->getName(), "B");
    const auto& table = manager.getShaderTable();
    EXPECT_EQ(table.getID("A"), a->getID());
    // The shader's name and the table's key are separate, so B stays unknown here. A key that
    // changed in place could fall out of the name order.
    EXPECT_EQ(table.getID("B"), NONE);
    EXPECT_EQ(std::string(table.getNode(a->getID())->Name), "A");
    EXPECT_EQ(manager.createShader("A"), a) << "still found under the name it was registered with";
    EXPECT_EQ(table.getID("Other"), other->getID()) << "the name order is intact";
    EXPECT_EQ(table.getIDsInNameOrder(), (std::vector<uint16_t>{a->getID(), other->getID()}));

    // Gives up the test's reference to the renamed shader. Other is still held, so the sweep
    // removes exactly one, and it must clear the entry for A although the shader now calls itself
    // B.
    a = nullptr;
    EXPECT_EQ(manager.removeUnreferencedShaders(), 1u);
    EXPECT_EQ(table.getID("A"), NONE);
}

TEST_F(Shaders, ANullShaderKeepsItsCachedIdUntilAskedToRefresh) {
    RefPtr<NullShaderWithID> s(new NullShaderWithID(7, "seven", driver.get()));
    EXPECT_EQ(s->getCurrentID(), 7u);
    s->setID(9);
    // setID changes the shader's own id, while the current id is a cached copy that lags behind.
    EXPECT_EQ(s->getCurrentID(), 7u);
    // Asking for the count is also what carries out a pending refresh. None is pending here, so
    // the cached 7 stays.
    EXPECT_EQ(s->getCurrentParameterCount(), 0);
    EXPECT_EQ(s->getCurrentID(), 7u);

    s->requestRefresh();
    // With a request pending, this call copies id 9 into the cache and clears the request, so the
    // later change to 11 is not picked up.
    EXPECT_EQ(s->getCurrentParameterCount(), 0);
    EXPECT_FALSE(s->isRefreshPending());
    EXPECT_EQ(s->getCurrentID(), 9u);
    s->setID(11);
    EXPECT_EQ(s->getCurrentID(), 9u) << "one copy per request";

    // Reading a dump takes the id at once and drops a pending request.
    s->requestRefresh();
    s->setID(12);
    RefPtr<CAttributes> dump(new CAttributes);
    s->serializeAttributes(dump.get());
    // Takes the cached id from 9 straight to 12 with no call to getCurrentParameterCount in
    // between.
    s->deserializeAttributes(dump.get());
    EXPECT_FALSE(s->isRefreshPending());
    EXPECT_EQ(s->getCurrentID(), 12u);
}

TEST_F(Shaders, DestroyingAShaderTellsTheDriverWhichForgetsItsCurrentShader) {
    RefPtr<CNullShader> s(new CNullShader(1, "current", driver.get()));
    // Kept only to compare addresses: once the reference is cleared the object is gone and this
    // pointer must not be followed.
    IShader* raw = s.get();
    // The driver's slot holds no reference of its own, or clearing s would not destroy the shader.
    driver->currentShader() = raw;
    s = nullptr;
    EXPECT_EQ(driver->destroyedShaders, std::vector<IShader*>{raw});
    EXPECT_EQ(driver->currentShader(), nullptr);

    RefPtr<CNullShader> other(new CNullShader(2, "other", driver.get()));
    RefPtr<CNullShader> current(new CNullShader(3, "still current", driver.get()));
    driver->currentShader() = current.get();
    // Destroying a shader that is not the current one must leave the driver's slot alone, so the
    // driver has to compare before it clears.
    other = nullptr;
    EXPECT_EQ(driver->currentShader(), current.get());
    driver->currentShader() = nullptr;
}

TEST(ShaderProfiles, NamesInCodeOrderAndTheVertexTest) {
    std::vector<std::string> names;
    // The list ends with a null pointer, which stops the loop.
    for (const char* const* n = getShaderProfileNames(); *n; ++n) names.push_back(*n);
    EXPECT_EQ(names, (std::vector<std::string>{"vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0", "GLSL ES Vertex", "CG Vertex",
                                               "3DS Vertex", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0",
                                               "ps_2_a", "ps_2_b", "ps_3_0", "GLSL ES Fragment", "CG Fragment"}));
    EXPECT_TRUE(isVertexShaderProfile(ESP_GLSL_ES_VERTEX));
    // 3DS Vertex is the last of the seven vertex profiles in the list and ps_1_1 the first entry
    // after them, so this check and the next sit on either side of the border.
    EXPECT_TRUE(isVertexShaderProfile(ESP_3DS_VERTEX));
    EXPECT_FALSE(isVertexShaderProfile(ESP_PS_1_1));
    EXPECT_FALSE(isVertexShaderProfile(ESP_GLSL_ES_FRAGMENT));
}
