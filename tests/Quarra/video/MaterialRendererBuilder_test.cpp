// The renderer builder on the null driver, with shaders whose parameter lists the tests give:
// the messages of every refusal, deduction, binding by convention, the pink fallback, the layout
// of the result and the name generators.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CNullShader.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/SRenderState.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"
#include "ShaderTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::RecordingDriver;
using shadertest::ListShader;

namespace {

// Stands for a missing parameter, global or renderer id. Passed as an array size to
// addMaterialParameter, it leaves the size to be deduced from the binding.
constexpr uint16_t kNone = 0xFFFF;
using Manager = CMaterialRendererManager;

// The defaults describe a single float4 with no light, fog or texture number, so plain colours and
// constants need just a name and a type.
SShaderParameterDef sp(const char* name, uint16_t type, uint8_t valueType = ESPVT_FLOAT4, uint8_t subID = 255,
                       uint16_t arraySize = 1) {
    return SShaderParameterDef(name, type, valueType, arraySize, -1, subID);
}

// A driver of another type over the null driver (bits 0x7: no pink shader).
class TypedDriver : public RecordingDriver {
public:
    TypedDriver(uint32_t type) : RecordingDriver(nullptr), type_(type) {}
    // While the RecordingDriver constructor runs, calls still reach the base version, so the given
    // type counts only once construction is done.
    uint32_t getDriverType() const override { return type_; }

private:
    uint32_t type_;
};

// Each test gets a fresh engine, driver and manager. Members are destroyed in reverse order, so
// the driver goes before the engine it was created under.
class RendererBuilder : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so a build still open is seen here and not
    // tidied away by the manager's destruction.
    void TearDown() override {
        // No test leaves a build behind on the test thread.
        EXPECT_EQ(getProcessBufferHeap()->rendererInConstruction, nullptr);
    }

    // The name shows up in the warnings about unbound parameters, so tests that compare the full
    // text depend on the default.
    RefPtr<ListShader> shader(std::vector<SShaderParameterDef> stage0, std::vector<SShaderParameterDef> stage1 = {},
                              const char* name = "test shader") {
        return RefPtr<ListShader>(new ListShader(IShader::INVALID_ID, name, driver.get(), {}, std::move(stage0),
                                                 std::move(stage1)));
    }
    // Begins a renderer with one technique "t" of the given shaders' passes, ended without
    // automatic binding.
    Manager::SBuildTechnique* beginWith(const char* name, std::vector<IShader*> shaders) {
        // These are EXPECT and not ASSERT because a fatal gtest assertion can't be used in a
        // function that returns a value. Callers check the returned pointer instead.
        EXPECT_EQ(m.beginMaterialRenderer(name, 1), 1u);
        EXPECT_EQ(m.beginTechnique("t", 1), 1u);
        // One pass per shader, so a shader's place in the list is the pass index for the binding
        // calls.
        for (IShader* s : shaders) m.addRenderPass(s, SRenderState());
        // With automatic binding off, parameters that the test doesn't bind itself stay open until
        // endMaterialRenderer, which binds them by convention and may warn about them.
        return m.endTechnique(false, 0);
    }
    // Goes through the returned id instead of the end's output argument, so the manager's lookup
    // by id is exercised as well.
    RefPtr<CMaterialRenderer> end() { return m.getMaterialRenderer(m.endMaterialRenderer()); }
    CGlobalMaterialParameterManager& globals() { return *driver->getGlobalMaterialParameterManager(); }

    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
    // Initialised from driver, which therefore has to be declared above it.
    Manager& m = *driver->getMaterialRendererManager();
};

// Text, level and hint must all match exactly. Leaving out the hint demands a line without one.
// Other lines in the log don't matter.
bool hasLine(kztest::ScopedLogger& logger, const std::string& text, int level, const std::string& hint = "") {
    for (const auto& line : logger->lines())
        if (line.text == text && line.level == level && line.hint == hint) return true;
    return false;
}

// Writes the whole log into a failed expectation, since hasLine itself only answers yes or no.
std::string dump(kztest::ScopedLogger& logger) {
    std::string out;
    for (const auto& line : logger->lines())
        out += "  [" + std::to_string(line.level) + "] " + line.text + (line.hint.empty() ? "" : " / " + line.hint) + "\n";
    return out;
}

// The map entry of a shader parameter (stage 0's first, then stage 1's).
uint16_t entryOf(const CMaterialRenderer& r, uint8_t technique, uint8_t pass, uint16_t k) {
    // With three parameters in stage 0, the first of stage 1 is k = 3. A missing pass or an index
    // past the map gives 0xEEEE, so it can't be mistaken for renderer parameter 0.
    const SRenderPass* p = r.getPass(technique, pass);
    return p && k < p->MapEntryCount ? p->ParameterMap[k] : uint16_t(0xEEEE);
}

// A null-driver shader with parameters, standing where the null manager finds "Pink Bad Shader".
class DescribedNullShader : public CNullShader {
public:
    DescribedNullShader(const char* name, IVideoDriver* driver, std::vector<SShaderParameterDef> stage0)
        : CNullShader(IShader::INVALID_ID, name, driver), list_(std::move(stage0)) {
        // Set in the body because list_ doesn't exist yet while the base constructor runs. The
        // vector isn't resized afterwards, so the pointer into it stays valid as long as the
        // shader lives.
        Stages[0].Parameters = list_.data();
        Stages[0].ParameterCount = uint16_t(list_.size());
    }

private:
    // Owns the definitions that Stages[0] points into.
    std::vector<SShaderParameterDef> list_;
};

} // namespace

TEST_F(RendererBuilder, AMaterialParameterBoundToAShaderParameterBecomesTheRenderersParameter) {
    RefPtr<ListShader> s = shader({sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                                   sp("DiffuseColor", ESPT_DIFFUSE_COLOR)},
                                  {sp("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0)});
    kztest::ScopedLogger logger;
    // Nothing is bound automatically here, which is why Texture0 is still open at the end and
    // causes the one warning expected below.
    Manager::SBuildTechnique* t = beginWith("simple", {s.get()});
    ASSERT_NE(t, nullptr);
    Manager::SBuildParameter* colour =
        m.addMaterialParameter(SSharedString("Colour"), ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone, true);
    ASSERT_NE(colour, nullptr);
    // The last three arguments are pass 0, parameter 1 and stage 0, which is DiffuseColor. Colour
    // was added with type, value type and array size open and takes all three from it.
    EXPECT_EQ(m.bindMaterialParameter(colour, ESPT_UNKNOWN, t, 0, 1, 0), 1u);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    // Texture0 was left to the end.
    ASSERT_EQ(logger->lines().size(), 1u);
    EXPECT_EQ(logger->lines()[0].text,
              "finalizing renderer simple: unbound parameter \"Texture0\" for shader \"test shader\" in technique \"t\"");
    EXPECT_EQ(logger->lines()[0].level, ELL_WARNING);
    EXPECT_STREQ(r->getName(), "simple");
    ASSERT_EQ(r->getParameterCount(), 2);
    // Colour was made first; Texture0 by convention at the end.
    EXPECT_STREQ(r->getParameter(0)->Name.c_str(), "Colour");
    EXPECT_EQ(r->getParameter(0)->Type, ESPT_DIFFUSE_COLOR);
    EXPECT_EQ(r->getParameter(0)->ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(r->getParameter(0)->ArraySize, 1);
    EXPECT_EQ(r->getParameter(0)->Index, 0);
    EXPECT_STREQ(r->getParameter(1)->Name.c_str(), "Texture0");
    EXPECT_EQ(r->getParameter(1)->Type, ESPT_TEXTURE);
    EXPECT_EQ(r->getParameter(1)->SubID, 0);
    // Index is the offset in the value block: Colour is one float4 at 0 and takes 16 bytes, so
    // Texture0 starts at 16.
    EXPECT_EQ(r->getParameter(1)->Index, 16);
    const SRenderPass* pass = r->getPass(0, 0);
    // Two parameters of stage 0 plus one of stage 1. Automatic ones such as the matrix keep their
    // place in the map.
    ASSERT_EQ(pass->MapEntryCount, 3);
    EXPECT_EQ(pass->ParameterMap[0], kUnboundParameterEntry) << "the driver feeds the matrix";
    EXPECT_EQ(pass->ParameterMap[1], 0);
    // Texture0 is the first parameter of stage 1, so its entry follows the two of stage 0. The
    // value is its index in the renderer, 1.
    EXPECT_EQ(pass->ParameterMap[2], 1);
    EXPECT_EQ(m.getMaterialRendererID("simple"), r->getID());
}

// --- messages ----------------------------------------------------------------------------------

namespace {

// One wrong call sequence and the log line it must produce. Each case runs on a new build named
// "R" whose technique "t" is already ended.
struct MessageCase {
    const char* what;
    // Receives the manager, the ended technique and the shader of its single pass. It may leave
    // parameters behind in the build, but no open technique.
    std::function<void(Manager&, Manager::SBuildTechnique*, IShader*)> calls;
    std::string text;
    int level;
    std::string hint;
};

} // namespace

TEST_F(RendererBuilder, EveryRefusalLogsItsOwnMessageAtItsLevel) {
    // Stage 0: a texture, a diffuse colour, an automatic matrix, a constant the engine has no
    // name for, an array; stage 1: a light position.
    RefPtr<ListShader> s = shader({sp("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0), sp("DiffuseColor", ESPT_DIFFUSE_COLOR),
                                   sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                                   sp("Tint", ESPT_CONSTANT), sp("Bones", ESPT_CONSTANT, ESPVT_FLOAT4, 255, 4)},
                                  {sp("Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 0)});
    // Both ids come from the globals that the driver registers itself. The light is kept apart
    // because binding it is refused with other messages than the fog colour.
    const uint16_t fog = globals().getParameterID("FogColor0");
    const uint16_t light = globals().getParameterID("DynamicLight0");
    ASSERT_NE(fog, kNone);
    ASSERT_NE(light, kNone);
    // The final true asks for duplicates to be reported, so adding a name twice gives null and a
    // message instead of the existing parameter.
    auto param = [](Manager& b, const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize = 1) {
        return b.addMaterialParameter(SSharedString(name), type, valueType, arraySize, true);
    };
    using T = Manager::SBuildTechnique*;
    // "R" and "t" are the renderer and technique names given by beginWith. Refused material
    // bindings name both before the parameter.
    const std::string prefix = "R/t: binding parameter ";
    // Indices refer to the shader above. Stage 0 has five parameters, 0 to 4, so 5 is the first
    // invalid one; stage 1 has one, so 1 is already invalid there.
    const std::vector<MessageCase> cases = {
        {"nested begin", [](Manager& b, T, IShader*) { b.beginMaterialRenderer("other", 0); },
         "Trying to create a newly material renderer while already creating one", ELL_ERROR, ""},
        {"technique while one is open",
         [](Manager& b, T, IShader*) {
             // "u" is still open when "v" is begun, so "v" is refused. The end then closes "u",
             // which vanishes because it has no pass.
             b.beginTechnique("u", 1);
             b.beginTechnique("v", 1);
             b.endTechnique(false, 0);
         },
         "Trying to create a technique while already creating one", ELL_ERROR, ""},
        {"empty technique name", [](Manager& b, T, IShader*) { b.beginTechnique("", 0); }, "Empty technique name",
         ELL_ERROR, ""},
        {"duplicate technique in unique mode 1", [](Manager& b, T, IShader*) { b.beginTechnique("t", 1); },
         "Technique name exists already in material renderer under construction", ELL_ERROR, ""},
        {"pass outside a technique", [](Manager& b, T, IShader* sh) { b.addRenderPass(sh, SRenderState()); },
         "Adding a renderpass outside of technique definition", ELL_ERROR, ""},
        {"end technique without begin", [](Manager& b, T, IShader*) { b.endTechnique(false, 0); },
         "Ending a technique when none is begun", ELL_ERROR, ""},
        {"sampler value type on a colour",
         [&](Manager& b, T, IShader*) { param(b, "x", ESPT_DIFFUSE_COLOR, ESPVT_SAMPLER2D); },
         "texture parameter type and value type mismatch", ELL_ERROR, ""},
        {"texture without a sampler", [&](Manager& b, T, IShader*) { param(b, "x", ESPT_TEXTURE, ESPVT_FLOAT4); },
         "texture parameter type and value type mismatch", ELL_ERROR, ""},
        {"light subtype", [&](Manager& b, T, IShader*) { param(b, "x", ESPT_LIGHT_POSITION, ESPVT_FLOAT3); },
         "Light parameter subtypes not allowed in materials, only in shaders.", ELL_ERROR, ""},
        {"automatic", [&](Manager& b, T, IShader*) { param(b, "x", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4); },
         "Can not add automatic parameters to materials.", ELL_ERROR, ""},
        {"texture-bound", [&](Manager& b, T, IShader*) { param(b, "x", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2); },
         "Can not add automatically bound parameters to materials.", ELL_ERROR, ""},
        {"duplicate parameter",
         [&](Manager& b, T, IShader*) {
             // The first "P" stays in the build, and the refused second one must give null instead
             // of a second entry.
             param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT);
             EXPECT_EQ(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT), nullptr);
         },
         "Duplicate parameter name : P", ELL_ERROR, ""},
        {"1: index past stage 0",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4), 0, t, 0, 5, 0); },
         prefix + "\"P\": invalid shader parameter id (5)", ELL_ERROR, ""},
        {"1: index past stage 1",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4), 0, t, 0, 1, 1); },
         prefix + "\"P\": invalid shader parameter id (1)", ELL_ERROR, ""},
        {"1: no stage 2",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4), 0, t, 0, 0, 2); },
         prefix + "\"P\": invalid shader parameter id (0)", ELL_ERROR, ""},
        {"2: texture from a constant",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4), 0, t, 0, 0, 0); },
         prefix + "\"P\": texture parameter type mismatch with shader parameter \"Texture0\"", ELL_ERROR, ""},
        {"3: bound as another type",
         [&](Manager& b, T t, IShader*) {
             // Parameter 1 is a diffuse colour like "P" itself, so the refusal comes from the
             // requested specular type, which doesn't fit P's own type.
             b.bindMaterialParameter(param(b, "P", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4), ESPT_SPECULAR_COLOR, t, 0, 1, 0);
         },
         prefix + "\"P\": type 'Specular Color' is not a subtype of 'Diffuse Color'", ELL_ERROR, ""},
        {"3: a deduced parameter bound as a type",
         [&](Manager& b, T t, IShader*) {
             // A parameter with an open type can't be bound as a named type, even when that type
             // equals the shader parameter's. It has to be bound as ESPT_UNKNOWN and take the type
             // over.
             b.bindMaterialParameter(param(b, "P", ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone), ESPT_DIFFUSE_COLOR, t, 0, 1, 0);
         },
         prefix + "\"P\": type 'Diffuse Color' is not a subtype of 'unknown'", ELL_ERROR, ""},
        {"4: automatic shader parameter",
         [&](Manager& b, T t, IShader*) {
             // Index 2 is the matrix that the driver feeds. Even a parameter with everything left
             // open can't be bound to it.
             b.bindMaterialParameter(param(b, "P", ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone), ESPT_UNKNOWN, t, 0, 2, 0);
         },
         prefix + "\"P\": shader parameter \"WorldViewProjectionMatrix\" is not bindable (type is 'Model View Projection Matrix')",
         ELL_ERROR, ""},
        {"5: a constant named for nothing is not narrowed",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_COLOR, ESPVT_FLOAT4), ESPT_COLOR, t, 0, 3, 0); },
         prefix + "\"P\": subtype 'Color' mismatches shader parameter \"Tint\"'s type ('Constant')", ELL_ERROR, ""},
        {"6: value type",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT2), 0, t, 0, 3, 0); },
         prefix + "\"P\": value type 'float2' mismatches shader parameter \"Tint\"'s value type ('float4')", ELL_ERROR, ""},
        {"7: array size",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4, 2), 0, t, 0, 4, 0); },
         prefix + "\"P\": array size 2 mismatches shader parameter \"Bones\"'s array size (4)", ELL_ERROR, ""},
        {"material binding past the pass count",
         [&](Manager& b, T t, IShader*) { b.bindMaterialParameter(param(b, "P", ESPT_CONSTANT, ESPVT_FLOAT4), 0, t, 1, 3, 0); },
         "invalid pass", ELL_ERROR, ""},
        {"invalid global", [&](Manager& b, T t, IShader*) { b.bindGlobalParameter(0x7FF0, t, 0, 1, 0); },
         "invalid global parameter", ELL_ERROR, ""},
        {"global without technique", [&](Manager& b, T, IShader*) { b.bindGlobalParameterAs(fog, ESPT_FOG_COLOR, nullptr, 0, 1, 0); },
         "invalid technique", ELL_ERROR, ""},
        {"global past the pass count", [&](Manager& b, T t, IShader*) { b.bindGlobalParameter(fog, t, 3, 1, 0); },
         "invalid pass", ELL_ERROR, ""},
        {"light global past the stage's end", [&](Manager& b, T t, IShader*) { b.bindGlobalParameter(light, t, 0, 9, 1); },
         "invalib global bind parameters", ELL_ERROR, ""},
        {"light global past the pass count", [&](Manager& b, T t, IShader*) { b.bindGlobalParameter(light, t, 1, 0, 1); },
         "invalib global bind parameters", ELL_ERROR, ""},
        {"light global without technique", [&](Manager& b, T, IShader*) { b.bindGlobalParameter(light, nullptr, 0, 0, 1); },
         "invalid technique", ELL_ERROR, ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // "R" is begun in mode 1 for each case, which works only because the renderer of the case
        // before was removed.
        Manager::SBuildTechnique* t = beginWith("R", {s.get()});
        ASSERT_NE(t, nullptr);
        // Made after beginWith, so the log holds only what the case itself writes.
        kztest::ScopedLogger logger;
        c.calls(m, t, s.get());
        // Checked before the build is ended, because the end may add warnings of its own about
        // parameters still unbound.
        EXPECT_TRUE(hasLine(logger, c.text, c.level, c.hint)) << "wanted [" << c.level << "] " << c.text << "\n" << dump(logger);
        // A refused call doesn't abort the build, so it must still be ended here. Otherwise the
        // next case would count as a nested begin.
        m.endMaterialRenderer();
        // Frees the name "R". Without this, the next begin in mode 1 would return 0 and end with
        // this renderer.
        m.removeMaterialRenderer(m.getMaterialRendererID("R"), true);
        EXPECT_EQ(getProcessBufferHeap()->rendererInConstruction, nullptr);
    }
}

TEST_F(RendererBuilder, CallsWithoutABuildAndTheThirtyFirstTechniqueAreRefused) {
    kztest::ScopedLogger logger;
    // Of the calls tried without a build, this is the one that logs.
    EXPECT_EQ(m.beginTechnique("t", 1), 0u);
    EXPECT_TRUE(hasLine(logger, "Trying to create a technique with no renderer in construction", ELL_ERROR));
    // Clears that message, so the check for an empty log below covers the silent calls alone.
    logger->clear();
    RefPtr<ListShader> s = shader({});
    // From here to the end call, each function must give its empty result, 0, null or kNone, and
    // write nothing.
    EXPECT_EQ(m.addRenderPass(s.get(), SRenderState()), 0u);
    EXPECT_EQ(m.endTechnique(false, 0), nullptr);
    EXPECT_EQ(m.addMaterialParameter(SSharedString("x"), ESPT_CONSTANT, ESPVT_FLOAT, 1, true), nullptr);
    EXPECT_EQ(m.findTechnique("t"), nullptr);
    EXPECT_EQ(m.endMaterialRenderer(), kNone) << "an end without a begin is harmless";
    EXPECT_TRUE(logger->lines().empty()) << dump(logger);

    ASSERT_EQ(m.beginMaterialRenderer("many", 1), 1u);
    // Thirty is the most techniques a renderer can hold, so the loop fills it exactly.
    for (int i = 0; i < 30; ++i) {
        const std::string name = "t" + std::to_string(i);
        ASSERT_EQ(m.beginTechnique(name.c_str(), 1), 1u);
        // A technique without passes vanishes and does not count.
        if (i == 3) {
            // The empty "t3" gives null, and its name is free again at once. If it took a place,
            // "t29" would already hit the limit of 30.
            EXPECT_EQ(m.endTechnique(false, 0), nullptr);
            ASSERT_EQ(m.beginTechnique(name.c_str(), 1), 1u);
        }
        m.addRenderPass(s.get(), SRenderState());
        ASSERT_NE(m.endTechnique(false, 0), nullptr);
    }
    EXPECT_NE(m.findTechnique("t29"), nullptr);
    // checkTechnique gives back a pointer that belongs to the running build. The tests after the
    // end show the opposite case.
    EXPECT_EQ(m.checkTechnique(m.findTechnique("t3")), m.findTechnique("t3"));
    // The 31st technique is refused, but the build goes on and can be ended with the thirty it
    // has.
    EXPECT_EQ(m.beginTechnique("t30", 1), 0u);
    EXPECT_TRUE(hasLine(logger, "creating material renderer many: can not add technique t30, maximum number of techniques reached (30)", 5))
        << dump(logger);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getTechniqueCount(), 30);
    // The renderer's address serves just as a pointer that isn't null. With no build running, the
    // answer must be null whatever is passed.
    EXPECT_EQ(m.checkTechnique(reinterpret_cast<Manager::SBuildTechnique*>(r.get())), nullptr) << "no build";
}

TEST_F(RendererBuilder, ANullShaderGivesThePinkPassAndAnEmptyRendererTheInvalidTechnique) {
    kztest::ScopedLogger logger;
    ASSERT_EQ(m.beginMaterialRenderer("pinkish", 1), 1u);
    ASSERT_EQ(m.beginTechnique("t", 1), 1u);
    // The 0 reports the missing shader, not a missing pass: the pink pass was added, and so the
    // technique below survives its end.
    EXPECT_EQ(m.addRenderPass(nullptr, SRenderState()), 0u);
    EXPECT_TRUE(hasLine(logger, "Could not find shader, using pink wireframe...", ELL_ERROR));
    ASSERT_NE(m.endTechnique(false, 0), nullptr);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    const SRenderPass* pass = r->getPass(0, 0);
    ASSERT_TRUE(pass && pass->Shader);
    // The null driver's placeholder.
    EXPECT_STREQ(pass->Shader->getName().c_str(), "Pink Bad Shader");
    // Beyond the name, the object must really be a null-driver shader.
    EXPECT_NE(dynamic_cast<CNullShader*>(pass->Shader), nullptr);
    // The caller's render state is dropped along with the missing shader, and the pass draws in
    // the pink state.
    EXPECT_EQ(pass->RenderState, Manager::getPinkWireframeState());

    // No technique at all: "**invalid**" with the pink pass.
    logger->clear();
    ASSERT_EQ(m.beginMaterialRenderer("empty", 1), 1u);
    ASSERT_EQ(m.beginTechnique("nothing", 1), 1u);
    // Without a pass the technique vanishes, so the renderer reaches its end with an empty list.
    EXPECT_EQ(m.endTechnique(false, 0), nullptr);
    r = end();
    ASSERT_TRUE(r);
    EXPECT_TRUE(hasLine(logger, "finalizing renderer empty: empty technique list", ELL_ERROR)) << dump(logger);
    // The end puts in a technique of its own, so even this renderer has a pass to draw with.
    ASSERT_EQ(r->getTechniqueCount(), 1);
    EXPECT_STREQ(r->getTechnique(0)->Name.c_str(), "**invalid**");
    EXPECT_EQ(r->getPass(0, 0)->RenderState, Manager::getPinkWireframeState());
}

TEST_F(RendererBuilder, ThePinkStateIsTheWireframeDescriptionPacked) {
    // The comparison below covers the whole state, so fields not set here are expected to keep the
    // value of a default SRenderState.
    SRenderState s;
    // Line mode for front and back faces makes the wireframe. With culling switched off below, the
    // lines of faces turned away are drawn as well.
    s.PolygonModeFront = s.PolygonModeBack = EPM_LINE;
    s.DepthFunc = ECF_LEQUAL;
    s.DepthTestEnable = s.DepthMask = 1;
    s.BlendEnable = 0;
    s.BlendFactorSrc = EBLF_ONE;
    s.BlendFactorDest = EBLF_ZERO;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.StencilFunc = ECF_ALWAYS;
    s.StencilFuncMask = 255;
    s.CullFaceEnable = 0;
    s.LineWidth = 1;
    s.PointSize = 1;
    s.PolygonOffsetUnits = 1;
    s.SampleCoverageValue = 1;
    EXPECT_EQ(Manager::getPinkWireframeState(), s);
}

TEST_F(RendererBuilder, ThePinkColourIsSetWhenThePinkShaderHasADiffuseColour) {
    // The null manager hands out whatever is registered as "Pink Bad Shader".
    RefPtr<IShader> pinkShader(new DescribedNullShader(
        "Pink Bad Shader", driver.get(), {sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                                          sp("Colour", ESPT_DIFFUSE_COLOR)}));
    // The shader has to be registered before the first pink renderer is made, because the lookup
    // goes by name at that moment.
    ASSERT_TRUE(driver->getShaderManager()->addShader(pinkShader.get()));
    kztest::ScopedLogger logger;
    RefPtr<CMaterialRenderer> r = m.createInvalidMaterialRenderer("broken");
    ASSERT_TRUE(r);
    // A second call with the same name must give the very same object, not an equal one.
    EXPECT_EQ(m.createInvalidMaterialRenderer("broken"), r) << "made once";
    EXPECT_STREQ(r->getTechnique(0)->Name.c_str(), "invalid");
    // The colour is an ordinary parameter of the renderer, so it can be found by name and read
    // back like others.
    const uint16_t pink = r->getParameterID("invalid pink stuff");
    ASSERT_NE(pink, kNone);
    EXPECT_EQ(r->getParameter(pink)->Type, ESPT_DIFFUSE_COLOR);
    // Entry 1 is "Colour", the second parameter of the pink shader. Entry 0 is the matrix, which
    // the driver feeds and which stays unbound.
    EXPECT_EQ(entryOf(*r, 0, 0, 1), pink);
    EXPECT_EQ(entryOf(*r, 0, 0, 0), kUnboundParameterEntry);
    float rgba[4];
    ASSERT_TRUE(r->getParameterValue(pink, 0, ESPVT_FLOAT4, rgba));
    // The colour bytes 204, 76, 127 and 255 come back divided by 255, so red is 0.8 and alpha 1.
    EXPECT_FLOAT_EQ(rgba[0], 204 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[1], 76 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[2], 127 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    // An invalid renderer that is asked for directly is no error, so nothing may be logged.
    EXPECT_TRUE(logger->lines().empty()) << dump(logger);
}

TEST_F(RendererBuilder, WithoutAPinkShaderARendererLeftWithoutTechniquesIsReplaced) {
    // Driver type bits 0x7 get no pink shader: the pink fallback adds no pass.
    RefPtr<TypedDriver> typed(new TypedDriver(1));
    // This manager belongs to the typed driver, not to the fixture's driver, so its renderers and
    // count start from nothing.
    Manager& b = *typed->getMaterialRendererManager();
    RefPtr<ListShader> s = shader({sp("Tint", ESPT_CONSTANT)});
    kztest::ScopedLogger logger;
    ASSERT_EQ(b.beginMaterialRenderer("X", 1), 1u);
    ASSERT_EQ(b.beginTechnique("t", 1), 1u);
    // The result is 0 as with a pink shader, but here no pass was added, which shows only in the
    // null from endTechnique.
    EXPECT_EQ(b.addRenderPass(nullptr, SRenderState()), 0u);
    EXPECT_EQ(b.endTechnique(false, 0), nullptr) << "no pass, so no technique";
    RefPtr<CMaterialRenderer> r;
    // The output argument must deliver the replacement, and the returned id must be the
    // replacement's as well, not that of the renderer that was dropped.
    const uint16_t id = b.endMaterialRenderer(nullptr, nullptr, &r);
    EXPECT_TRUE(hasLine(logger, "finalizing renderer X: empty technique list", ELL_ERROR)) << dump(logger);
    EXPECT_TRUE(hasLine(logger, "MaterialRenderer is not valid, using pink wireframe.", ELL_ERROR)) << dump(logger);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getID(), id);
    // The replacement takes over the requested name, so later lookups of "X" find it.
    EXPECT_EQ(b.getMaterialRendererID("X"), id);
    EXPECT_EQ(b.getRendererCount(), 1u) << "the empty one went";
    ASSERT_EQ(r->getTechniqueCount(), 1);
    EXPECT_STREQ(r->getTechnique(0)->Name.c_str(), "invalid");
    // One pass in the pink state, with no shader: the driver draws nothing for it.
    ASSERT_EQ(r->getPassCount(0), 1);
    // Code that walks the passes must expect a null shader in this case.
    EXPECT_EQ(r->getPass(0, 0)->Shader, nullptr);
    EXPECT_EQ(r->getPass(0, 0)->RenderState, Manager::getPinkWireframeState());
    EXPECT_FALSE(b.createPinkShader());
    // Asking directly for an invalid renderer works without a pink shader too and gives the same
    // "invalid" technique.
    RefPtr<CMaterialRenderer> invalid = b.createInvalidMaterialRenderer("Y");
    ASSERT_TRUE(invalid);
    EXPECT_STREQ(invalid->getTechnique(0)->Name.c_str(), "invalid");
    // Types without any of the bits get none either.
    RefPtr<TypedDriver> other(new TypedDriver(0x20));
    EXPECT_FALSE(other->getMaterialRendererManager()->createPinkShader());
}

// --- unique mode, deduction, layout ------------------------------------------------------------

TEST_F(RendererBuilder, UniqueModeOneWithARegisteredNameEndsWithThatRenderer) {
    RefPtr<ListShader> s = shader({sp("Tint", ESPT_CONSTANT)});
    // Registers "taken" first, so that the begin below finds the name in use.
    beginWith("taken", {s.get()});
    const uint16_t id = m.endMaterialRenderer();
    ASSERT_NE(id, kNone);
    const uint32_t count = m.getRendererCount();
    kztest::ScopedLogger logger;
    // The clash is reported as information only. The id of the existing renderer is remembered for
    // the next end call.
    EXPECT_EQ(m.beginMaterialRenderer("taken", 1), 0u);
    EXPECT_TRUE(hasLine(logger, "Material renderer name exists already", ELL_INFORMATION, "taken")) << dump(logger);
    EXPECT_EQ(m.beginTechnique("t", 1), 0u) << "nothing is being built";
    // The end gives the existing renderer's id, so a caller gets a usable renderer from begin and
    // end whether or not the name was new.
    EXPECT_EQ(m.endMaterialRenderer(), id);
    // The first end used up the remembered id.
    EXPECT_EQ(m.endMaterialRenderer(), kNone) << "a second end finds nothing";
    EXPECT_EQ(m.getRendererCount(), count);

    // Any other mode makes the name unique.
    logger->clear();
    // In mode 0 the taken name gets a suffix, "takenA", and the build really starts.
    ASSERT_EQ(m.beginMaterialRenderer("taken", 0), 1u);
    // A null name stands for "Technique". The next one asks for that same name and becomes
    // "TechniqueA".
    ASSERT_EQ(m.beginTechnique(nullptr, 0), 1u);
    m.addRenderPass(s.get(), SRenderState());
    ASSERT_NE(m.endTechnique(false, 0), nullptr);
    ASSERT_EQ(m.beginTechnique("Technique", 0), 1u);
    m.addRenderPass(s.get(), SRenderState());
    ASSERT_NE(m.endTechnique(false, 0), nullptr);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    EXPECT_STREQ(r->getName(), "takenA");
    EXPECT_STREQ(r->getTechnique(0)->Name.c_str(), "Technique");
    EXPECT_STREQ(r->getTechnique(1)->Name.c_str(), "TechniqueA");
    // A null renderer name stands for "MaterialRenderer".
    ASSERT_EQ(m.beginMaterialRenderer(nullptr, 0), 1u);
    // The name isn't registered until the end, so a lookup during the build finds nothing.
    EXPECT_EQ(m.getMaterialRendererID("MaterialRenderer"), kNone);
    m.endMaterialRenderer();
    EXPECT_NE(m.getMaterialRendererID("MaterialRenderer"), kNone);
}

TEST_F(RendererBuilder, DeductionFillsWhatTheCallsLeftOpenAndDropsUnboundParameters) {
    // The first shader gives the colour as three float4, the second one as two float3, so type,
    // value type and array size all disagree.
    RefPtr<ListShader> a = shader({sp("DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 255, 3), sp("Weight", ESPT_CONSTANT, ESPVT_FLOAT),
                                   sp("Offset", ESPT_CONSTANT, ESPVT_FLOAT2)});
    RefPtr<ListShader> b = shader({sp("SpecularColor", ESPT_SPECULAR_COLOR, ESPVT_FLOAT3, 255, 2)});
    kztest::ScopedLogger logger;
    Manager::SBuildTechnique* t = beginWith("deduced", {a.get(), b.get()});
    ASSERT_NE(t, nullptr);
    auto add = [&](const char* name, uint16_t type, uint8_t valueType, uint16_t size) {
        return m.addMaterialParameter(SSharedString(name), type, valueType, size, true);
    };
    // The parameters are created in another order than they are bound below, to show that the
    // layout follows creation.
    Manager::SBuildParameter* weight = add("weight", ESPT_CONSTANT, ESPVT_FLOAT, 1);
    // Left entirely open, so its bindings decide type, value type and array size.
    Manager::SBuildParameter* colour = add("colour", ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone);
    Manager::SBuildParameter* unused = add("unused", ESPT_CONSTANT, ESPVT_FLOAT4, 1);
    Manager::SBuildParameter* offset = add("offset", ESPT_CONSTANT, ESPVT_FLOAT2, 1);
    ASSERT_TRUE(weight && colour && unused && offset);
    EXPECT_EQ(m.findMaterialParameter(SSharedString("colour")), colour);
    EXPECT_EQ(m.checkParameter(colour), colour);
    // The name is taken: with the report on the answer is null, with the report off the existing
    // parameter.
    EXPECT_EQ(add("colour", ESPT_CONSTANT, ESPVT_FLOAT, 1), nullptr);
    EXPECT_EQ(m.addMaterialParameter(SSharedString("colour"), ESPT_CONSTANT, ESPVT_FLOAT, 1, false), colour)
        << "without the report the existing one, unchanged";
    // This first binding decides: diffuse colour, float4, three elements.
    EXPECT_EQ(m.bindMaterialParameter(colour, ESPT_UNKNOWN, t, 0, 0, 0), 1u);
    // The same parameter also feeds a specular colour: the first type stays.
    EXPECT_EQ(m.bindMaterialParameter(colour, ESPT_UNKNOWN, t, 1, 0, 0), 1u);
    EXPECT_EQ(m.bindMaterialParameter(weight, ESPT_CONSTANT, t, 0, 1, 0), 1u);
    EXPECT_EQ(m.bindMaterialParameter(offset, ESPT_CONSTANT, t, 0, 2, 0), 1u);
    // Emptied here so that the three warnings below can only come from the end.
    logger->clear();
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    EXPECT_TRUE(hasLine(logger,
                        "finalizing renderer deduced: type deduction ambiguous for parameter \"colour\" (was assigned "
                        "'Diffuse Color', now want 'Specular Color')",
                        ELL_WARNING))
        << dump(logger);
    EXPECT_TRUE(hasLine(logger,
                        "finalizing renderer deduced: value type deduction ambiguous for parameter \"colour\" (was "
                        "assigned 'float4', now want 'float3')",
                        ELL_WARNING));
    EXPECT_TRUE(hasLine(logger,
                        "finalizing renderer deduced: parameter colour array size deduction ambiguous (was assigned 3, "
                        "now want 2)",
                        ELL_WARNING));
    ASSERT_EQ(r->getParameterCount(), 3) << "unused is dropped";
    EXPECT_EQ(r->getParameterID("unused"), kNone);
    // Creation order: weight, colour, offset; each right behind the previous one.
    EXPECT_EQ(r->getParameterID("weight"), 0);
    EXPECT_EQ(r->getParameterID("colour"), 1);
    EXPECT_EQ(r->getParameterID("offset"), 2);
    const SShaderParameterDef* c = r->getParameter(1);
    EXPECT_EQ(c->Type, ESPT_DIFFUSE_COLOR);
    EXPECT_EQ(c->ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(c->ArraySize, 3);
    EXPECT_EQ(r->getParameter(0)->Index, 0);
    // Weight is a single float of 4 bytes, and the colour follows directly, without being aligned
    // to 16.
    EXPECT_EQ(c->Index, 4);
    // 4 bytes of weight plus three float4 of 16 bytes put offset at 52.
    EXPECT_EQ(r->getParameter(2)->Index, 4 + 3 * 16);
    // 4 + 48 + 8 = 60 bytes, with no padding at the end and no room kept for "unused".
    EXPECT_EQ(r->getValueBlockSize(), uint32_t(4 + 48 + 8));
    // The map follows the shader's order, its values the renderer's: DiffuseColor gives 1, Weight
    // 0 and Offset 2.
    EXPECT_EQ(entryOf(*r, 0, 0, 0), 1);
    EXPECT_EQ(entryOf(*r, 0, 0, 1), 0);
    EXPECT_EQ(entryOf(*r, 0, 0, 2), 2);
    // The specular colour in pass 1 reads the same parameter, although that one has kept the
    // diffuse type.
    EXPECT_EQ(entryOf(*r, 0, 1, 0), 1);
}

TEST_F(RendererBuilder, RebindingMovesTheSlotAndNarrowsAShaderParameterTypedByItsName) {
    // AmbientColor is an ambient colour by its name alone, so a diffuse colour may narrow it.
    RefPtr<ListShader> s = shader({sp("AmbientColor", ESPT_AMBIENT_COLOR)});
    Manager::SBuildTechnique* t = beginWith("narrowed", {s.get()});
    Manager::SBuildParameter* first = m.addMaterialParameter(SSharedString("first"), ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone, true);
    Manager::SBuildParameter* second =
        m.addMaterialParameter(SSharedString("second"), ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 1, true);
    // The open parameter "first" takes the slot, and its count rises to 1.
    ASSERT_EQ(m.bindMaterialParameter(first, ESPT_UNKNOWN, t, 0, 0, 0), 1u);
    EXPECT_EQ(first->BindingCount, 1u);
    EXPECT_EQ(first->Def.SubID, 255);
    // Binding to the same slot again takes it away from "first". Each count tells how many slots
    // feed from the parameter.
    ASSERT_EQ(m.bindMaterialParameter(second, ESPT_DIFFUSE_COLOR, t, 0, 0, 0), 1u);
    // With no binding left, "first" is dropped at the end, so one parameter remains.
    EXPECT_EQ(first->BindingCount, 0u);
    EXPECT_EQ(second->BindingCount, 1u);
    // The shader's own definition is rewritten, not a copy in the build, so other renderers that
    // use this shader meet the narrowed type too.
    EXPECT_EQ(s->getParameters(0)[0].Type, ESPT_DIFFUSE_COLOR);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_EQ(r->getParameterCount(), 1);
    EXPECT_STREQ(r->getParameter(0)->Name.c_str(), "second");
}

// --- conventions -------------------------------------------------------------------------------

TEST_F(RendererBuilder, GlobalNamesMakeTheirGlobalOnceAndLaterRenderersReuseIt) {
    // What follows the prefix "global_" is the name of the global, here "Foo". Its type, value
    // type and array size come from the shader parameter.
    RefPtr<ListShader> s = shader({sp("global_Foo", ESPT_CONSTANT, ESPVT_FLOAT3, 255, 2)});
    ASSERT_EQ(globals().getParameterID("Foo"), kNone);
    kztest::ScopedLogger logger;
    // Automatic binding is off, so the global is made when the renderer is ended.
    beginWith("first", {s.get()});
    RefPtr<CMaterialRenderer> a = end();
    const uint16_t foo = globals().getParameterID("Foo");
    ASSERT_NE(foo, kNone);
    const SShaderParameterDef& def = globals().getParameterDef(foo);
    EXPECT_EQ(def.Type, ESPT_CONSTANT);
    EXPECT_EQ(def.ValueType, ESPVT_FLOAT3);
    EXPECT_EQ(def.ArraySize, 2);
    // Taken after the first renderer. The second one must find Foo and leave the count as it is.
    const uint32_t count = globals().getParameterCount();
    beginWith("second", {s.get()});
    RefPtr<CMaterialRenderer> b = end();
    EXPECT_EQ(globals().getParameterCount(), count);
    EXPECT_EQ(entryOf(*a, 0, 0, 0), kGlobalParameterBit | foo);
    EXPECT_EQ(entryOf(*b, 0, 0, 0), kGlobalParameterBit | foo);
    // The value lives with the globals, so the renderer itself has no parameter for it.
    EXPECT_EQ(a->getParameterCount(), 0);
    // An existing global must be looked up and reused, not added again and refused.
    EXPECT_FALSE(logger->contains("exists already")) << dump(logger);
}

TEST_F(RendererBuilder, LightsBindMaterialGroupsThenTheDriversDynamicLights) {
    const uint16_t light0 = globals().getParameterID("DynamicLight0");
    ASSERT_NE(light0, kNone);
    // The clamping case below relies on the driver having exactly one dynamic light.
    ASSERT_EQ(driver->getMaxDynamicLightCount(), 1u);
    // materialLights is the L of the cases below: how many lights the material supplies itself.
    // The remaining ones come from the driver.
    auto build = [&](const char* name, IShader* s, uint32_t materialLights) {
        EXPECT_EQ(m.beginMaterialRenderer(name, 1), 1u);
        EXPECT_EQ(m.beginTechnique("t", 1), 1u);
        m.addRenderPass(s, SRenderState());
        EXPECT_NE(m.endTechnique(true, materialLights), nullptr);
        return end();
    };
    {
        // L = 0: the shader's lowest light is dynamic light 0.
        RefPtr<ListShader> s = shader({sp("Light1Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 1)});
        kztest::ScopedLogger logger;
        RefPtr<CMaterialRenderer> r = build("dynamic", s.get(), 0);
        // Dynamic lights are counted from the lowest one in the shader, so light 1 maps to 1 - 1 =
        // 0.
        EXPECT_EQ(entryOf(*r, 0, 0, 0), kGlobalParameterBit | light0);
        EXPECT_TRUE(logger->lines().empty()) << dump(logger);
    }
    {
        // L = 1: light0's quantities share one material parameter; light 1 is dynamic.
        RefPtr<ListShader> s = shader({sp("Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 0),
                                       sp("Light0DiffuseColor", ESPT_LIGHT_DIFFUSE_COLOR, ESPVT_FLOAT4, 0),
                                       sp("Light1Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 1)});
        kztest::ScopedLogger logger;
        RefPtr<CMaterialRenderer> r = build("grouped", s.get(), 1);
        // Position and colour of light 0 come from one light value, so a single parameter feeds
        // both entries.
        ASSERT_EQ(r->getParameterCount(), 1);
        EXPECT_STREQ(r->getParameter(0)->Name.c_str(), "light0");
        EXPECT_EQ(r->getParameter(0)->Type, ESPT_LIGHT);
        EXPECT_EQ(r->getParameter(0)->ValueType, ESPVT_LIGHT);
        EXPECT_EQ(entryOf(*r, 0, 0, 0), 0);
        EXPECT_EQ(entryOf(*r, 0, 0, 1), 0);
        // Light 0 belongs to the material, so counting starts at light 1, which becomes dynamic
        // light 0.
        EXPECT_EQ(entryOf(*r, 0, 0, 2), kGlobalParameterBit | light0);
        EXPECT_TRUE(logger->lines().empty()) << dump(logger);
    }
    {
        // Past the driver's one dynamic light: warned and clamped; below the material's
        // lights: warned and taken as the first.
        RefPtr<ListShader> s = shader({sp("Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 0),
                                       sp("Light3Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 3)});
        kztest::ScopedLogger logger;
        RefPtr<CMaterialRenderer> r = build("clamped", s.get(), 0);
        EXPECT_TRUE(hasLine(logger, "light ID exceeds max dynamic light count", ELL_WARNING, "Light3Position"));
        // Counted from light 0, light 3 would be dynamic light 3. The driver has just one, so the
        // entry falls back to dynamic light 0.
        EXPECT_EQ(entryOf(*r, 0, 0, 1), kGlobalParameterBit | light0);
        RefPtr<ListShader> low = shader({sp("Light1Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 1),
                                         sp("Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 0)});
        logger->clear();
        // Light1Position is listed first, so light 1 takes the material's one place. Light 0 comes
        // after it with a lower number and can't be counted upwards from there.
        r = build("low", low.get(), 1);
        EXPECT_TRUE(hasLine(logger, "binding dynamic light with ID value less than IDs of lights in material instance",
                            ELL_WARNING, "Light0Position"))
            << dump(logger);
        EXPECT_EQ(entryOf(*r, 0, 0, 0), 0) << "light1 is the material's";
        EXPECT_EQ(entryOf(*r, 0, 0, 1), kGlobalParameterBit | light0);
    }
}

TEST_F(RendererBuilder, AmbientFogAndFrameBufferBindTheDriversGlobalsWithinTheirCounts) {
    // Two frame-buffer texture pairs.
    driver->initGlobalParameters(1, 1, 0, 2);
    // Two pairs are numbered 0 and 1, so depth 1 exists, while FramebufferColor2 below is one too
    // many.
    const uint16_t depth1 = globals().getParameterID("FramebufferDepth1");
    ASSERT_NE(depth1, kNone);
    RefPtr<ListShader> s = shader({sp("SceneAmbient", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_FLOAT4),
                                   sp("FogColor3", ESPT_FOG_COLOR, ESPVT_FLOAT4, 3),
                                   sp("FogDensity3", ESPT_FOG_DENSITY, ESPVT_FLOAT, 3),
                                   sp("FogStartEnd0", ESPT_FOG_START_END, ESPVT_FLOAT2, 0),
                                   sp("FogColor5", ESPT_FOG_COLOR, ESPVT_FLOAT4, 5),
                                   sp("FramebufferDepth1", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D, 1),
                                   sp("FramebufferColor2", ESPT_FRAMEBUFFER_COLOR, ESPVT_SAMPLER2D, 2),
                                   sp("ClipPlane0", ESPT_CLIP_PLANE, ESPVT_FLOAT4, 0)});
    kztest::ScopedLogger logger;
    ASSERT_EQ(m.beginMaterialRenderer("scene", 1), 1u);
    ASSERT_EQ(m.beginTechnique("t", 1), 1u);
    m.addRenderPass(s.get(), SRenderState());
    // Binds by convention without material lights. All matches come from the type and number of a
    // parameter.
    ASSERT_NE(m.endTechnique(true, 0), nullptr);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    const uint16_t g = kGlobalParameterBit;
    // The scene's ambient light has no number, so its global is found through the driver's own id.
    EXPECT_EQ(entryOf(*r, 0, 0, 0), g | driver->getSceneAmbientLightId());
    EXPECT_EQ(entryOf(*r, 0, 0, 1), g | globals().getParameterID("FogColor3"));
    EXPECT_EQ(entryOf(*r, 0, 0, 2), g | globals().getParameterID("FogDensity3"));
    EXPECT_EQ(entryOf(*r, 0, 0, 3), g | globals().getParameterID("FogStartEnd0"));
    // fog5 and the third frame buffer are past what the driver registered: unbound, warned.
    EXPECT_EQ(entryOf(*r, 0, 0, 4), kUnboundParameterEntry);
    EXPECT_TRUE(hasLine(logger, "fog ID exceeds fog parameter count", ELL_WARNING, "FogColor5")) << dump(logger);
    // Frame-buffer textures that exist are bound as globals too and don't become texture
    // parameters of the renderer.
    EXPECT_EQ(entryOf(*r, 0, 0, 5), g | depth1);
    EXPECT_EQ(entryOf(*r, 0, 0, 6), kUnboundParameterEntry);
    EXPECT_TRUE(hasLine(logger, "framebuffer ID exceeds framebuffer texture count", ELL_WARNING, "FramebufferColor2"));
    // A clip plane stays unbound, without a word.
    EXPECT_EQ(entryOf(*r, 0, 0, 7), kUnboundParameterEntry);
    // Unlike the fog and frame-buffer numbers out of range, this type isn't reported when it stays
    // unbound.
    EXPECT_FALSE(logger->contains("ClipPlane0")) << dump(logger);
    // Each entry is a global or unbound, so no material has a value to supply.
    EXPECT_EQ(r->getParameterCount(), 0);
}

TEST_F(RendererBuilder, TextureBoundValuesTakeTheirTexturesEntry) {
    RefPtr<ListShader> s = shader({sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                                   sp("Tint", ESPT_CONSTANT)},
                                  {sp("Texture0_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2, 1),
                                   sp("Mask", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0),
                                   sp("Detail", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1),
                                   sp("Mask_Bias", ESPT_TEXTURE_BIAS, ESPVT_FLOAT, 0),
                                   sp("Other_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2, 4)});
    ASSERT_EQ(m.beginMaterialRenderer("textured", 1), 1u);
    ASSERT_EQ(m.beginTechnique("t", 1), 1u);
    m.addRenderPass(s.get(), SRenderState());
    // Texture0_Size stands before the textures in the list and must still find its own, so the
    // result can't depend on the textures coming first.
    ASSERT_NE(m.endTechnique(true, 0), nullptr);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    const uint16_t mask = r->getParameterID("Mask"), detail = r->getParameterID("Detail");
    ASSERT_NE(mask, kNone);
    ASSERT_NE(detail, kNone);
    // Sizes and biases add no parameters of their own; they use that of their texture.
    EXPECT_EQ(r->getParameterCount(), 3) << "Tint, Mask, Detail";
    // Stage 0 has two parameters, so entry 2 is Texture0_Size. It is matched by its unit number,
    // 1, and not by its name, and so it follows Detail.
    EXPECT_EQ(entryOf(*r, 0, 0, 2), detail) << "unit 1";
    // Entry 5 is 2 + 3, the fourth parameter of stage 1, Mask_Bias.
    EXPECT_EQ(entryOf(*r, 0, 0, 5), mask) << "unit 0";
    EXPECT_EQ(entryOf(*r, 0, 0, 6), kUnboundParameterEntry) << "no texture on unit 4";
    EXPECT_EQ(r->getParameter(mask)->SubID, 0);
    EXPECT_EQ(r->getParameter(detail)->SubID, 1);
}

// --- names -------------------------------------------------------------------------------------

TEST_F(RendererBuilder, UniqueNamesRunThroughLetterSuffixesAndStopAtTheLimit) {
    // makeUniqueRendererName only proposes a name. Registering a bare renderer under it is what
    // makes the next call move on.
    auto take = [&](const std::string& name) {
        ASSERT_NE(m.addRenderer(drivertest::makeBareRenderer(name.c_str(), driver.get()).get()), kNone);
    };
    // Only the last letter runs from A to Z, and then the name grows by a letter: baseZ is
    // followed by baseAA, baseAZ by baseBAA. It doesn't count on as baseBA.
    std::vector<std::string> expected = {"base"};
    for (char c = 'A'; c <= 'Z'; ++c) expected.push_back(std::string("base") + c);
    for (char c = 'A'; c <= 'Z'; ++c) expected.push_back(std::string("baseA") + c);
    for (char c = 'A'; c <= 'Z'; ++c) expected.push_back(std::string("baseBA") + c);
    EngineString name;
    for (const std::string& e : expected) {
        // The limit of 1015 characters is far away here, so each call must succeed.
        ASSERT_TRUE(m.makeUniqueRendererName("base", 1015, name));
        ASSERT_EQ(std::string(name.c_str()), e);
        take(e);
    }
    // All 79 names are taken. After baseBAZ comes another, longer round, which begins with
    // baseBBAA.
    ASSERT_TRUE(m.makeUniqueRendererName("base", 1015, name));
    EXPECT_STREQ(name.c_str(), "baseBBAA");
    EXPECT_FALSE(m.makeUniqueRendererName("base", 7, name)) << "baseBBAA is longer than 7";

    // A taken name that already fills the limit leaves no room for even one letter.
    const std::string long1015(1015, 'n');
    take(long1015);
    kztest::ScopedLogger logger;
    // The begin fails altogether and doesn't fall back to the taken name, and it must leave no
    // half-started build on the thread.
    EXPECT_EQ(m.beginMaterialRenderer(long1015.c_str(), 0), 0u);
    EXPECT_TRUE(hasLine(logger, "Could not generate a unique material name", ELL_ERROR));
    EXPECT_EQ(getProcessBufferHeap()->rendererInConstruction, nullptr);

    // Technique names are unique among the finished techniques of the build.
    ASSERT_EQ(m.beginMaterialRenderer("named", 1), 1u);
    RefPtr<ListShader> s = shader({});
    // Gives "pass", "passA" and "passB". Each one needs a render pass, since an empty technique
    // would vanish and free its name.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m.beginTechnique("pass", 0), 1u);
        m.addRenderPass(s.get(), SRenderState());
        m.endTechnique(false, 0);
    }
    EXPECT_TRUE(m.makeUniqueTechniqueName("pass", 1015, name));
    // Asking for a name during the build sees the three finished techniques and proposes the
    // fourth name.
    EXPECT_STREQ(name.c_str(), "passC");
    // Four characters fit "pass" itself, which is taken, but no suffix.
    EXPECT_FALSE(m.makeUniqueTechniqueName("pass", 4, name));
    RefPtr<CMaterialRenderer> r = end();
    EXPECT_STREQ(r->getTechnique(2)->Name.c_str(), "passB");
}

TEST_F(RendererBuilder, RandomNamesAreDrawnAgainOnAClash) {
    // Has to hold the 62 characters in the order the generator uses, because the test predicts its
    // names from the same random numbers.
    static const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Follows the generator step by step: the prefix, an underscore and ten characters, each
    // taking one number from std::rand.
    auto draw = [] {
        std::string name = "bake_";
        for (int i = 0; i < 10; ++i) name.push_back(kCharacters[std::rand() % 62]);
        return name;
    };
    // One seed gives two names in a row, made from the first ten and the next ten numbers.
    std::srand(7);
    const std::string first = draw();
    const std::string second = draw();
    // Rewinds the sequence, so the manager draws the same numbers as the helper did.
    std::srand(7);
    EXPECT_EQ(std::string(m.makeRandomUniqueName("bake").c_str()), first);
    ASSERT_NE(m.addRenderer(drivertest::makeBareRenderer(first.c_str(), driver.get()).get()), kNone);
    // With the first name now registered, the manager draws it again, sees the clash and goes on
    // in the sequence, which leads to the second name.
    std::srand(7);
    EXPECT_EQ(std::string(m.makeRandomUniqueName("bake").c_str()), second);
}

TEST_F(RendererBuilder, TheConstructionStateLeavesTheScratchHeapAsItFoundIt) {
    // With no array to fill, the call just gives the number of blocks. The build takes its memory
    // from this heap, so the count must return to this value.
    const int before = listProcessBufferBlocks(nullptr, 0);
    RefPtr<ListShader> s = shader({sp("DiffuseColor", ESPT_DIFFUSE_COLOR), sp("Tint", ESPT_CONSTANT)});
    for (int i = 0; i < 3; ++i) {
        const std::string name = "r" + std::to_string(i);
        ASSERT_EQ(m.beginMaterialRenderer(name.c_str(), 1), 1u);
        EXPECT_NE(getProcessBufferHeap()->rendererInConstruction, nullptr);
        // Five techniques of two passes each, in three rounds, give the construction state enough
        // to allocate.
        for (int t = 0; t < 5; ++t) {
            m.beginTechnique(nullptr, 0);
            m.addRenderPass(s.get(), SRenderState());
            m.addRenderPass(s.get(), SRenderState());
            m.endTechnique(true, 0);
        }
        ASSERT_NE(m.endMaterialRenderer(), kNone);
        // Checked after each round, so a block left behind shows at once and isn't hidden by later
        // builds.
        EXPECT_EQ(listProcessBufferBlocks(nullptr, 0), before);
        // The id is kept only for a begin that met a registered name. After a normal build nothing
        // may remain for a later end to pick up.
        EXPECT_EQ(getProcessBufferHeap()->pendingRendererID, kNone);
    }
}

TEST_F(RendererBuilder, DestroyingTheManagerAbandonsABuildLeftOpenOnItsThread) {
    // Counted before the second driver exists, so the blocks of the abandoned build must be gone
    // when it is compared again.
    const int before = listProcessBufferBlocks(nullptr, 0);
    RefPtr<ListShader> s = shader({sp("DiffuseColor", ESPT_DIFFUSE_COLOR)});
    {
        // The inner scope holds the only handle to this driver, so its manager is destroyed at the
        // closing brace with the technique still open.
        RefPtr<RecordingDriver> other(new RecordingDriver(nullptr));
        Manager& open = *other->getMaterialRendererManager();
        ASSERT_EQ(open.beginMaterialRenderer("left open", 1), 1u);
        open.beginTechnique("t", 1);
        open.addRenderPass(s.get(), SRenderState());
        ASSERT_NE(getProcessBufferHeap()->rendererInConstruction, nullptr);
    }
    // The pointer is kept per thread, not per manager. If it stayed, it would lead to the build of
    // a manager that is gone.
    EXPECT_EQ(getProcessBufferHeap()->rendererInConstruction, nullptr);
    EXPECT_EQ(listProcessBufferBlocks(nullptr, 0), before);
    // Only the local handle is left, so whatever the abandoned pass held on the shader has been
    // released.
    EXPECT_EQ(s->getReferenceCount(), 1);
    // The next build on this thread is not taken for a nested one.
    ASSERT_EQ(m.beginMaterialRenderer("after", 1), 1u);
    m.beginTechnique("t", 1);
    m.addRenderPass(s.get(), SRenderState());
    m.endTechnique(true, 0);
    // The fixture's manager is another one than the destroyed one, but it shares the thread's
    // state and must be able to build normally.
    EXPECT_NE(m.endMaterialRenderer(), kNone);
}
