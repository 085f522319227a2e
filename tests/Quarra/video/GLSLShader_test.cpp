// GLSL ES stages and programs on a real OpenGL ES context (Mesa): compiling, linking into the
// material system's description, relinking through a dump, releasing, and the start-up check
// of the shading language version.
#include "quarra/video/CGLSLShader.h"
#include "quarra/video/CGLSLShaderCode.h"
#include "quarra/video/CGLSLShaderHandler.h"

#include "quarra/io/CAttributes.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"

#include "GLSLTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include <unistd.h>

using namespace quarra;
using glsltest::Fixture;

namespace {

// gtest builds this object, and with it the device and shader manager in fixture, before SetUp
// makes the context current. Calls that need GL therefore belong in SetUp or in a test body. Each
// test gets a fresh device, while the GL context is shared by the whole process.
class GLSLShader : public testing::Test {
protected:
    void SetUp() override {
        gl = glsltest::context();
        // A fatal assertion in SetUp keeps the test body from running, so the tests can use gl and
        // fixture.device without checking them again.
        ASSERT_NE(gl, nullptr) << kztest::GLTestContext::get().error();
        ASSERT_TRUE(fixture.device);
    }

    // Builds a stage from a single source text. The last constructor argument is true, so the
    // stage compiles while it is being constructed; a bad source shows afterwards as isCompiled()
    // being false and as an error line in the log. Tests that call compile() themselves construct
    // the stage directly with false.
    RefPtr<CGLSLShaderCode> stage(const char* name, const char* source, uint32_t profile, bool discard = false) {
        // The sources are passed as a list ended by a null pointer, so the second element is
        // needed even for one text.
        const char* sources[] = {source, nullptr};
        return RefPtr<CGLSLShaderCode>(
            new CGLSLShaderCode(name, sources, profile, fixture.driver(), discard, true));
    }
    // Compiles both stages and links them in the constructor, so callers can ask isLinked()
    // straight away. The local references to the stages end on return; the shader then keeps the
    // stages reachable through getVertexStage() and getFragmentStage().
    RefPtr<CGLSLShader> program(const char* name, const char* vertex, const char* fragment, uint16_t id = 0) {
        RefPtr<CGLSLShaderCode> v = stage("v", vertex, ESP_GLSL_ES_VERTEX);
        RefPtr<CGLSLShaderCode> f = stage("f", fragment, ESP_GLSL_ES_FRAGMENT);
        return RefPtr<CGLSLShader>(new CGLSLShader(id, name, v.get(), f.get(), fixture.driver(), true));
    }

    // The stage-0 parameter of that name, or null.
    static const SShaderParameterDef* parameter(const IShader* shader, const char* name) {
        // A slot can be without a name, as after a relink that lost a uniform, so the name is
        // tested before it goes to strcmp.
        for (uint16_t i = 0; i < shader->getParameterCount(0); ++i) {
            const SShaderParameterDef& p = shader->getParameters(0)[i];
            if (p.Name && std::strcmp(p.Name.c_str(), name) == 0) return &p;
        }
        return nullptr;
    }
    // Gives the slot in the stage-0 list, which is not the GL location; that is the descriptor's
    // Index. The subtraction is valid because parameter() returns a pointer into the same array. A
    // missing name gives 0xFFFF, which must not be used as an array index.
    static uint16_t indexOf(const IShader* shader, const char* name) {
        const SShaderParameterDef* p = parameter(shader, name);
        return p ? uint16_t(p - shader->getParameters(0)) : uint16_t(0xFFFF);
    }

    kztest::GLTestContext* gl = nullptr;
    Fixture fixture;
};

} // namespace

TEST_F(GLSLShader, LinkDescribesEveryAttributeAndUniform) {
    RefPtr<CGLSLShader> shader = program("skin", glsltest::kSkinVertex, glsltest::kLitFragment, 7);
    ASSERT_TRUE(shader->isValid());
    ASSERT_TRUE(shader->isLinked());
    ASSERT_NE(shader->getProgram(), 0u);
    const GLuint prog = shader->getProgram();
    EXPECT_EQ(shader->getID(), 7);

    // Attributes: what each means, its components and its location.
    struct ExpectedAttribute {
        const char* name;
        uint8_t code;
        uint16_t components;
    };
    // Wobble is left out because it has no attribute code to expect. It is counted in the list
    // length below and checked on its own after the loop.
    const ExpectedAttribute attributes[] = {
        {"Position", EVA_POSITION, 4}, {"TexCoord0", EVA_TEXCOORD0, 2}, {"SkinIndices", EVA_SKIN_INDICES, 4}};
    // Three inputs from the table plus Wobble make four.
    ASSERT_EQ(shader->getVertexAttributeCount(), 4);
    // Collects one bit per expected attribute code. Comparing it for equality with the shader's
    // mask later shows that no expected bit is missing and that Wobble has added none.
    uint32_t mask = 0;
    for (const ExpectedAttribute& e : attributes) {
        SCOPED_TRACE(e.name);
        const SShaderVertexAttributeDef* found = nullptr;
        for (uint8_t i = 0; i < shader->getVertexAttributeCount(); ++i)
            if (shader->getVertexAttributes()[i].Name &&
                std::strcmp(shader->getVertexAttributes()[i].Name.c_str(), e.name) == 0)
                found = &shader->getVertexAttributes()[i];
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Type, e.code);
        EXPECT_EQ(found->ValueType, EVVT_FLOAT);
        // For an attribute, ArraySize holds the number of components: 4 for a vec4 such as
        // Position and 2 for the vec2 TexCoord0.
        EXPECT_EQ(found->ArraySize, e.components);
        EXPECT_EQ(found->Index, uint16_t(glGetAttribLocation(prog, e.name)));
        mask |= 1u << e.code;
    }
    EXPECT_EQ(shader->getVertexAttributeMask(), mask);
    // The input without a meaning keeps its place in the list, undescribed, outside the mask.
    int undescribed = 0;
    for (uint8_t i = 0; i < shader->getVertexAttributeCount(); ++i) {
        const SShaderVertexAttributeDef& a = shader->getVertexAttributes()[i];
        if (a.Name) continue;
        ++undescribed;
        EXPECT_EQ(a.Type, EVA_UNKNOWN);
        EXPECT_EQ(a.ArraySize, 0);
    }
    EXPECT_EQ(undescribed, 1);

    // Uniforms: every one is there, under the name the engine uses for it.
    EXPECT_EQ(shader->getParameterCount(0), 7);
    // The vertex stage brings WorldViewProjectionMatrix, Bones and x; the fragment stage brings
    // Mystery, Tint and one Position for each of two lights. These seven share the stage-0 list,
    // because GL reports uniforms per program and not per stage, so list 1 stays empty.
    EXPECT_EQ(shader->getParameterCount(1), 0);

    // GL reports an active array under its first element, "Bones[0]". The list drops the suffix
    // for this array of 30, so a lookup with the suffix finds nothing.
    const SShaderParameterDef* bones = parameter(shader.get(), "Bones");
    ASSERT_NE(bones, nullptr);
    EXPECT_EQ(bones->ArraySize, 30);
    EXPECT_EQ(bones->ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(bones->Index, glGetUniformLocation(prog, "Bones"));
    EXPECT_EQ(parameter(shader.get(), "Bones[0]"), nullptr);

    // A one-element array keeps its reported name.
    const SShaderParameterDef* x = parameter(shader.get(), "x[0]");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ArraySize, 1);
    EXPECT_EQ(x->ValueType, ESPVT_FLOAT);
    EXPECT_EQ(x->Type, ESPT_CONSTANT);

    // A sampler no rule knows is a texture and gets a unit.
    const SShaderParameterDef* mystery = parameter(shader.get(), "Mystery");
    ASSERT_NE(mystery, nullptr);
    EXPECT_EQ(mystery->Type, ESPT_TEXTURE);
    EXPECT_EQ(mystery->ValueType, ESPVT_SAMPLER2D);
    // Mystery is the one sampler in the program, so it receives the first unit, 0.
    EXPECT_EQ(mystery->SubID, 0);

    // The matrix is supplied at every draw, so it leads the list.
    const SShaderParameterDef* wvp = parameter(shader.get(), "WorldViewProjectionMatrix");
    ASSERT_NE(wvp, nullptr);
    EXPECT_EQ(wvp->Type, ESPT_MODEL_VIEW_PROJECTION_MATRIX);
    // Pins the number behind the enumerator as well. Inserting an entry ahead of it would fail
    // here while the comparison by name above still passed.
    EXPECT_EQ(wvp->Type, 72);
    EXPECT_EQ(wvp->ValueType, ESPVT_FLOAT4X4);
    EXPECT_GE(shader->getAutomaticParameterCount(0), 1);
    // The automatic parameters fill the front of the list and getAutomaticParameterCount marks
    // where they end. The matrix must lie before that mark, and the loop below checks that nothing
    // after it is automatic.
    EXPECT_LT(indexOf(shader.get(), "WorldViewProjectionMatrix"), shader->getAutomaticParameterCount(0));
    for (uint16_t i = shader->getAutomaticParameterCount(0); i < shader->getParameterCount(0); ++i)
        EXPECT_FALSE(isAutomaticShaderParameterType(shader->getParameters(0)[i].Type)) << i;

    // Each light's position, with the light it belongs to.
    const SShaderParameterDef* light0 = parameter(shader.get(), "Light[0].Position");
    const SShaderParameterDef* light1 = parameter(shader.get(), "Light[1].Position");
    ASSERT_NE(light0, nullptr);
    ASSERT_NE(light1, nullptr);
    EXPECT_EQ(light0->Type, ESPT_LIGHT_POSITION);
    EXPECT_EQ(light1->Type, ESPT_LIGHT_POSITION);
    // The light number is taken from the array index inside the uniform's name:
    // "Light[1].Position" gives SubID 1. The lowest number over both lights is then min(0, 1) = 0.
    EXPECT_EQ(light0->SubID, 0);
    EXPECT_EQ(light1->SubID, 1);
    EXPECT_EQ(light1->Index, glGetUniformLocation(prog, "Light[1].Position"));
    EXPECT_EQ(shader->getLowestLightNumber(), 0);
}

TEST_F(GLSLShader, TheLowestLightNumberIsTheSmallestLightTheProgramReads) {
    // Mesa keeps every element of a light array active, so the lights here are numbered by name.
    RefPtr<CGLSLShader> shader = program("lights", glsltest::kPlainVertex, R"(precision mediump float;
uniform vec3 Light2Position;
uniform vec3 Light1Position;
void main() { gl_FragColor = vec4(Light2Position + Light1Position, 1.0); }
)");
    ASSERT_TRUE(shader->isValid());
    const SShaderParameterDef* one = parameter(shader.get(), "Light1Position");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Type, ESPT_LIGHT_POSITION);
    // Lights 2 and 1 give min(2, 1) = 1. Light 2 is declared first in the source, so the expected
    // answer is not simply the first light declared.
    EXPECT_EQ(shader->getLowestLightNumber(), 1);

    RefPtr<CGLSLShader> none = program("unlit", glsltest::kPlainVertex, glsltest::kPlainFragment);
    // 255 means that the program reads no light at all, which keeps it apart from light 0.
    EXPECT_EQ(none->getLowestLightNumber(), 255);
}

TEST_F(GLSLShader, CompilingOnceAndFailuresWithTheCompilersLog) {
    kztest::ScopedLogger logger;
    // A fragment stage that does not compile: its log reaches the log line and the caller.
    const char* broken[] = {"precision mediump float;\nvoid main() { gl_FragColor = nothing; }\n", nullptr};
    // The last argument is false, so construction does not compile and the test can make the first
    // compile() call itself and receive the log through its parameter.
    RefPtr<CGLSLShaderCode> bad(new CGLSLShaderCode("broken", broken, ESP_GLSL_ES_FRAGMENT, fixture.driver(), false,
                                                    false));
    EngineString log;
    EXPECT_FALSE(bad->compile(&log));
    EXPECT_FALSE(bad->isCompiled());
    // The compiler's message names the undeclared identifier, which shows that the text comes from
    // the driver and not from the engine.
    EXPECT_NE(log.find("nothing"), EngineString::npos) << log;
    // This must be fatal, since the next statement reads element 0. It also pins that one failure
    // writes one line.
    ASSERT_EQ(logger->lines().size(), 1u);
    const kztest::RecordingLogger::Line line = logger->lines()[0];
    EXPECT_EQ(line.level, ELL_ERROR);
    // The line is a fixed heading followed by the same text that the caller received, so both ways
    // of reporting have to carry the full log.
    EXPECT_EQ(line.text, std::string("compiling GLSL fragment shader \"broken\": failed:\n") + log.c_str());

    // A vertex stage fails with its own word.
    logger->clear();
    RefPtr<CGLSLShaderCode> badVertex = stage("bent", "void main() { gl_Position = nothing; }\n", ESP_GLSL_ES_VERTEX);
    EXPECT_FALSE(badVertex->isCompiled());
    EXPECT_TRUE(logger->contains("compiling GLSL vertex shader \"bent\": failed:\n", ELL_ERROR));

    // Compiled already: the second call does nothing.
    const char* good[] = {glsltest::kPlainFragment, nullptr};
    RefPtr<CGLSLShaderCode> ok(new CGLSLShaderCode("ok", good, ESP_GLSL_ES_FRAGMENT, fixture.driver(), false, false));
    EXPECT_TRUE(ok->compile(nullptr));
    // The return value tells whether this call compiled the stage, not whether the stage is
    // usable. After the second call it is false although isCompiled() is still true, so callers
    // must ask isCompiled() for the state.
    EXPECT_FALSE(ok->compile(nullptr));
    EXPECT_TRUE(ok->isCompiled());

    // Mesa reports notes as lower-case "warning": nothing is logged, the caller gets nothing.
    logger->clear();
    // Mesa's shader cache keeps no log: a text of this run's own is compiled for real.
    const std::string notedSource = "precision mediump float;\nvoid main() { float a; gl_FragColor = vec4(a); }\n// " +
                                    std::to_string(::getpid()) + " " +
                                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "\n";
    // The pointer leads into notedSource, which must stay alive and unchanged until the compile()
    // call below has run.
    const char* noted[] = {notedSource.c_str(), nullptr};
    RefPtr<CGLSLShaderCode> warned(new CGLSLShaderCode("noted", noted, ESP_GLSL_ES_FRAGMENT, fixture.driver(), false,
                                                       false));
    // A non-empty starting text reveals any write to the parameter, including one that would
    // merely clear it.
    EngineString warningLog = "untouched";
    EXPECT_TRUE(warned->compile(&warningLog));
    GLint length = 0;
    glGetShaderiv(warned->getShaderObject(), GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in the log length, so 1 would still be an empty log. Without
    // a real note here, the two checks that follow would pass without testing anything.
    EXPECT_GT(length, 1) << "Mesa gave this stage no note to ignore";
    EXPECT_TRUE(logger->lines().empty());
    EXPECT_EQ(warningLog, "untouched");
}

TEST_F(GLSLShader, FailedLinksLeaveAnInvalidShaderWithoutProgram) {
    kztest::ScopedLogger logger;
    // Both stages compile, but the fragment stage reads a varying that the vertex stage does not
    // write, so the failure comes from the link step.
    RefPtr<CGLSLShader> unmatched = program("unmatched", glsltest::kPlainVertex, glsltest::kUnmatchedFragment);
    EXPECT_FALSE(unmatched->isValid());
    EXPECT_FALSE(unmatched->isLinked());
    EXPECT_EQ(unmatched->getProgram(), 0u);
    EXPECT_TRUE(logger->contains("unmatched : GLSL shader program failed to link\n", ELL_ERROR));
    EXPECT_TRUE(logger->contains("missing", ELL_ERROR)) << "the line carries Mesa's log";

    // Linked, but with nothing to describe.
    logger->clear();
    // GL links this pair, yet the shader has neither a uniform nor an attribute to list. The
    // shader treats that as a failure and gives up the program, so isLinked() reports more than
    // GL's link status.
    RefPtr<CGLSLShader> bare = program("bare", glsltest::kBareVertex, glsltest::kBareFragment);
    EXPECT_FALSE(bare->isValid());
    EXPECT_FALSE(bare->isLinked());
    EXPECT_EQ(bare->getProgram(), 0u);
    EXPECT_EQ(bare->getParameterCount(0), 0);
    EXPECT_EQ(bare->getVertexAttributeCount(), 0);
    bool hinted = false;
    // The shader's name and the reason arrive in separate fields of one log line, so the loop
    // demands that a single line carries both.
    for (const auto& l : logger->lines())
        if (l.text == "bare" && l.hint == "failed to find uniform information" && l.level == ELL_ERROR) hinted = true;
    EXPECT_TRUE(hinted);

    // Uniforms but no attribute.
    logger->clear();
    RefPtr<CGLSLShader> noInputs = program("noinputs", "uniform vec4 Offset;\nvoid main() { gl_Position = Offset; }\n",
                                           glsltest::kBareFragment);
    EXPECT_FALSE(noInputs->isValid());
    EXPECT_FALSE(noInputs->isLinked());
    // Reset, or the hit from the bare pair would satisfy the next check.
    hinted = false;
    for (const auto& l : logger->lines())
        if (l.text == "noinputs" && l.hint == "failed to find attribute information") hinted = true;
    EXPECT_TRUE(hinted);
}

TEST_F(GLSLShader, ARelinkKeepsTheIndicesOfTheFirstLink) {
    RefPtr<CGLSLShader> shader = program("relink", glsltest::kSkinVertex, glsltest::kLitFragment);
    ASSERT_TRUE(shader->isLinked());
    // These values describe the first link. They are saved as plain numbers because the lists are
    // filled again when the shader is relinked.
    const uint16_t count = shader->getParameterCount(0);
    const uint16_t automatic = shader->getAutomaticParameterCount(0);
    const uint16_t tint = indexOf(shader.get(), "Tint");
    const uint16_t mystery = indexOf(shader.get(), "Mystery");
    const uint16_t bones = indexOf(shader.get(), "Bones");
    // Fatal because tint is used as an array index further down; 0xFFFF would read far beyond the
    // list.
    ASSERT_NE(tint, 0xFFFF);

    // The dump, with a fragment stage that lost Tint.
    RefPtr<CAttributes> dump(new CAttributes(fixture.driver()));
    shader->serializeAttributes(dump.get());
    // Reads and writes apply to the group that is open, so the edit of Code has to stand between
    // beginGroup and endGroup to change the fragment stage alone.
    dump->beginGroup("FragmentShader");
    EngineString code = dump->getString("Code");
    EXPECT_EQ(code, glsltest::kLitFragment);
    dump->setString("Code", glsltest::kLitFragmentWithoutTint);
    dump->endGroup();

    // From here on this local hides the fixture's program() helper. It holds the GL name, which
    // must stay the same because the relink happens inside the existing program object.
    const uint32_t program = shader->getProgram();
    shader->deserializeAttributes(dump.get());
    ASSERT_TRUE(shader->isLinked());
    EXPECT_EQ(shader->getProgram(), program);
    // The new program has six active uniforms, but the list still has seven slots: the slot of
    // Tint is emptied and not removed, so the slots behind it do not move up.
    EXPECT_EQ(shader->getParameterCount(0), count);
    EXPECT_EQ(shader->getAutomaticParameterCount(0), automatic);
    EXPECT_EQ(shader->getRetainedParameterCount(), count);
    EXPECT_EQ(indexOf(shader.get(), "Mystery"), mystery);
    EXPECT_EQ(indexOf(shader.get(), "Bones"), bones);
    EXPECT_EQ(indexOf(shader.get(), "Tint"), 0xFFFF);
    // The lost slot is the default descriptor.
    const SShaderParameterDef& lost = shader->getParameters(0)[tint];
    EXPECT_FALSE(lost.Name);
    EXPECT_EQ(lost.Type, ESPT_UNKNOWN);
    EXPECT_EQ(lost.ValueType, ESPVT_UNKNOWN);
    EXPECT_EQ(lost.ArraySize, 0xFFFF);
    // -1 is also what glGetUniformLocation returns for a name the program lacks, and GL silently
    // ignores glUniform calls at that location.
    EXPECT_EQ(lost.Index, -1);
    // The kept slots follow the new program's locations.
    EXPECT_EQ(shader->getParameters(0)[mystery].Index, glGetUniformLocation(program, "Mystery"));

    // Back to the full stage: Tint returns to its old slot.
    dump->beginGroup("FragmentShader");
    dump->setString("Code", glsltest::kLitFragment);
    dump->endGroup();
    shader->deserializeAttributes(dump.get());
    EXPECT_EQ(indexOf(shader.get(), "Tint"), tint);
}

// New stages that do not compile, do not link or leave nothing to describe: the shader keeps
// its program (still linked in GL), its stages and its lists, stays valid, and says so.
TEST_F(GLSLShader, AFailedRelinkKeepsThePreviousWorkingProgram) {
    RefPtr<CGLSLShader> shader = program("kept", glsltest::kSkinVertex, glsltest::kLitFragment);
    ASSERT_TRUE(shader->isLinked());
    const uint32_t program = shader->getProgram();
    // Kept to compare identity: after a failed relink the shader must still hold this very stage
    // object, not an equal copy.
    CGLSLShaderCode* fragment = shader->getFragmentStage();
    const uint16_t count = shader->getParameterCount(0);
    const uint16_t tint = indexOf(shader.get(), "Tint");
    const GLint tintLocation = shader->getParameters(0)[tint].Index;
    RefPtr<CAttributes> dump(new CAttributes(fixture.driver()));
    // Taken while the shader is still in its first state, and left unedited for the successful
    // relink at the end.
    shader->serializeAttributes(dump.get());
    // A null vertex text leaves the dumped vertex stage as it is. The last case replaces both
    // stages, because the skinning vertex stage alone would still supply attributes and uniforms
    // to describe.
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
    } cases[] = {
        {"does not compile", nullptr, "void main() { gl_FragColor = nothing; }\n"},
        {"does not link", nullptr, glsltest::kUnmatchedFragment},
        {"nothing to describe", glsltest::kBareVertex, glsltest::kBareFragment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dump for each case keeps one case's edits out of the next. Writing it from the
        // shader again also relies on the stages having survived the previous failure.
        RefPtr<CAttributes> broken(new CAttributes(fixture.driver()));
        shader->serializeAttributes(broken.get());
        if (c.vertex) {
            broken->beginGroup("VertexShader");
            broken->setString("Code", c.vertex);
            broken->endGroup();
        }
        broken->beginGroup("FragmentShader");
        broken->setString("Code", c.fragment);
        broken->endGroup();
        // A logger per case, so that the message of an earlier case cannot satisfy this one.
        kztest::ScopedLogger logger;
        shader->deserializeAttributes(broken.get());
        EXPECT_TRUE(logger->contains("kept : the new GLSL stages do not link; the program stays as it was", ELL_ERROR));
        EXPECT_TRUE(shader->isValid());
        EXPECT_TRUE(shader->isLinked());
        EXPECT_EQ(shader->getProgram(), program);
        EXPECT_EQ(shader->getFragmentStage(), fragment);
        ASSERT_EQ(shader->getParameterCount(0), count);
        EXPECT_EQ(shader->getParameters(0)[tint].Index, tintLocation);
        GLint linked = GL_FALSE;
        // GL clears the link status of a program whose latest link failed. GL_TRUE therefore shows
        // that the program ends each case with a good link, beyond what the shader says about
        // itself.
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << "GL still has the working executable";
    }
    // A working dump still relinks the same program.
    shader->deserializeAttributes(dump.get());
    EXPECT_TRUE(shader->isLinked());
    EXPECT_EQ(shader->getProgram(), program);
    EXPECT_EQ(indexOf(shader.get(), "Tint"), tint);
}

TEST_F(GLSLShader, AnEmptyShaderReadsADumpIntoAWorkingProgram) {
    RefPtr<CGLSLShader> original = program("source", glsltest::kSkinVertex, glsltest::kLitFragment);
    RefPtr<CAttributes> dump(new CAttributes(fixture.driver()));
    original->serializeAttributes(dump.get());
    dump->beginGroup("VertexShader");
    EXPECT_EQ(dump->getEnumLiteral("Type"), std::string("GLSL ES Vertex"));
    EXPECT_EQ(dump->getString("Options"), "");
    dump->endGroup();
    dump->beginGroup("FragmentShader");
    EXPECT_EQ(dump->getEnumLiteral("Type"), std::string("GLSL ES Fragment"));
    dump->endGroup();

    // An empty shader has neither stages nor a GL program. Reading the dump has to create both
    // stages, compile them, create the program and fill the lists.
    RefPtr<IShader> empty = fixture.manager->createEmptyShader();
    // The cast is unchecked and holds only while the GLSL manager creates CGLSLShader objects.
    auto* copy = static_cast<CGLSLShader*>(empty.get());
    EXPECT_EQ(copy->getProgram(), 0u);
    EXPECT_EQ(copy->getVertexStage(), nullptr);
    copy->deserializeAttributes(dump.get());
    ASSERT_TRUE(copy->isLinked());
    EXPECT_NE(copy->getProgram(), 0u);
    EXPECT_TRUE(copy->getFragmentStage()->isFragment());
    EXPECT_FALSE(copy->getVertexStage()->isFragment());
    EXPECT_EQ(copy->getParameterCount(0), original->getParameterCount(0));
    EXPECT_EQ(copy->getVertexAttributeMask(), original->getVertexAttributeMask());
}

TEST_F(GLSLShader, ReleasingDeviceObjectsDeletesTheProgramAndKeepsTheLists) {
    RefPtr<CGLSLShader> shader = program("released", glsltest::kPlainVertex, glsltest::kPlainFragment);
    const GLuint prog = shader->getProgram();
    ASSERT_TRUE(glIsProgram(prog));
    // A second reference to the vertex stage, taken before the release, so that the stage outlives
    // the shader's own hold on it.
    RefPtr<CGLSLShaderCode> vertex(shader->getVertexStage());
    const GLuint vertexObject = vertex->getShaderObject();
    shader->releaseDeviceObjects();
    // GL deletes a program at once only if it is not in use; a current program would merely be
    // marked and glIsProgram would still say true.
    EXPECT_FALSE(glIsProgram(prog));
    EXPECT_EQ(shader->getProgram(), 0u);
    EXPECT_EQ(shader->getVertexStage(), nullptr);
    EXPECT_EQ(shader->getFragmentStage(), nullptr);
    EXPECT_NE(indexOf(shader.get(), "Tint"), 0xFFFF);
    // The stage lives on with whoever still holds it.
    EXPECT_TRUE(glIsShader(vertexObject));
    vertex = nullptr;
    // Dropping the last reference deletes the GL shader object. GL keeps a deleted shader alive
    // while a program has it attached, so this also shows that the released program no longer
    // holds it.
    EXPECT_FALSE(glIsShader(vertexObject));
}

TEST_F(GLSLShader, TheFragmentStageSaysWhetherTheShaderDiscards) {
    RefPtr<CGLSLShaderCode> v = stage("v", glsltest::kPlainVertex, ESP_GLSL_ES_VERTEX);
    // The plain fragment source contains no discard statement. The answer comes from the flag
    // given to the constructor, not from the text.
    RefPtr<CGLSLShaderCode> f = stage("f", glsltest::kPlainFragment, ESP_GLSL_ES_FRAGMENT, true);
    RefPtr<CGLSLShader> shader(new CGLSLShader(0, "discarding", v.get(), f.get(), fixture.driver(), true));
    EXPECT_TRUE(shader->usesDiscard());
}

TEST(GLSLShaderHandler, VersionTexts) {
    struct Case {
        const char* text;
        int32_t version;
        const char* number;
    };
    // The result is the whole part times 100 plus the tenths rounded up. 1.50 gives 100 + 5 = 105;
    // 0.99 gives 0 + 10, since 9.9 tenths round up; 3.20 gives 300 + 3, because 3.2 in single
    // precision is slightly more than 32 tenths. The third column is the text that was read as the
    // number.
    const Case cases[] = {
        {"OpenGL ES GLSL ES 1.00 build 1.2.3@456", 100, "1.00"},
        {"OpenGL ES GLSL ES 1.00", 100, "1.00"},
        {"OpenGL ES GLSL ES 1.0.16", 100, "1.0.16"},
        {"1.00", 100, "1.00"},
        {"OpenGL ES GLSL ES 1.50 build", 105, "1.50"},
        // The tenths are rounded up in single precision, where 1.1 and 3.2 lie a little above
        // their decimal values.
        {"OpenGL ES GLSL ES 1.10 build", 102, "1.10"},
        {"OpenGL ES GLSL ES 3.20", 303, "3.20"},
        {"OpenGL ES GLSL ES 0.99", 10, "0.99"},
        // A leading dot is no version mark: the whole text is read as a number.
        {".5 leading dot", 5, ".5 leading dot"},
        {"no version", 0, "no version"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EngineString number;
        EXPECT_EQ(CGLSLShaderHandler::parseVersion(c.text, &number), c.version);
        EXPECT_EQ(number, c.number);
    }
    // A null text gives 0, like a text without a version, and the second parameter may be left
    // out.
    EXPECT_EQ(CGLSLShaderHandler::parseVersion(nullptr), 0);
}

TEST(GLSLShaderHandler, MesasVersionPassesAndOldDriversAreRefusedUnasked) {
    ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
    kztest::ScopedLogger logger;
    CGLSLShaderHandler handler;
    // An arbitrary starting value that shows whether init writes to it. With 110 init must return
    // false and leave it, the handler's own version and the log untouched.
    uint32_t version = 12345;
    EXPECT_FALSE(handler.init(&version, 110));
    EXPECT_EQ(version, 12345u);
    EXPECT_EQ(handler.getVersion(), 0u);
    EXPECT_TRUE(logger->lines().empty());

    // The same handler now succeeds, so the earlier refusal has left nothing behind that blocks a
    // later start.
    EXPECT_TRUE(handler.init(&version, 200));
    EXPECT_GE(version, 100u);
    EXPECT_EQ(handler.getVersion(), version);
    ASSERT_FALSE(logger->lines().empty());
    EXPECT_EQ(logger->lines()[0].text, "    GLSL|ES version");
    EXPECT_EQ(logger->lines()[0].level, ELL_INFORMATION);
    const std::string text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    EXPECT_NE(text.find(logger->lines()[0].hint), std::string::npos);
    EXPECT_TRUE(logger->contains("    GLSL|ES number of binary shader format supported", ELL_INFORMATION));
    EXPECT_TRUE(handler.initShaderManager(nullptr));
}
