// The scene factory's renderers and materials from writer-made effects: what each driver family
// gets, the build of a renderer on a real OpenGL ES 2 context (technique tables, shaders from
// files beside the test, parameters, input bindings to globals, defaults), the messages of
// parameter values and the texture transform against glm.
#include "ColladaTestKit.h"

#include "quarra/collada/CLODSelectors.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IShader.h"

#include "../device/DeviceTestKit.h"
#include "../video/DriverTestKit.h"
#include "../video/GLSLTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <random>

using namespace coltest;

namespace {

// Reports whatever driver type a test asks for, so the factory's choice by driver family can be
// tested without the real drivers.
class TypedDriver : public drivertest::RecordingDriver {
public:
    TypedDriver(IDevice* device, uint32_t type) : RecordingDriver(device), Type(type) {}
    uint32_t getDriverType() const override { return Type; }
    uint32_t Type;
};

// A vertex and a fragment shader with a material colour, a light position and a texture matrix.
constexpr const char* kVertexShader = R"(attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;
uniform highp mat4 TextureMatrix;
uniform highp vec3 LightPosition;
varying mediump vec2 vCoord;
void main(void) {
    vCoord = (TextureMatrix * vec4(LightPosition, 1.0)).xy;
    gl_Position = WorldViewProjectionMatrix * Vertex;
}
)";
// DARK changes the source that gets compiled, so the two techniques of an effect have different
// fragment shaders built from one file.
constexpr const char* kFragmentShader = R"(uniform lowp vec4 DiffuseColor;
varying mediump vec2 vCoord;
void main(void) {
#ifdef DARK
    gl_FragColor = DiffuseColor * 0.5 + vec4(vCoord, 0.0, 0.0);
#else
    gl_FragColor = DiffuseColor + vec4(vCoord, 0.0, 0.0);
#endif
}
)";

// The values are stored as raw float bytes whatever valueType says, and their number is not
// checked against the type or the dimensions. The tests use this to write a texture matrix as five
// floats, an array that is too short and a colour declared as int.
SParameterDesc floats(const std::string& name, uint32_t valueType, uint32_t parameterType, std::vector<float> values,
                      std::vector<uint32_t> dimensions = {1}) {
    SParameterDesc p;
    p.Name = name;
    p.ValueType = valueType;
    p.ParameterType = parameterType;
    p.Dimensions = std::move(dimensions);
    p.Value.resize(values.size() * sizeof(float));
    std::memcpy(p.Value.data(), values.data(), p.Value.size());
    return p;
}

// Both stages get the same defines. The vertex file can be replaced to name one that does not
// exist, which makes a pass whose shader cannot be created.
SPassDesc pass(const std::string& defines, const std::string& vertex = "lit.vsh") {
    SPassDesc p;
    p.VertexShader = vertex;
    p.VertexDefines = defines;
    p.FragmentShader = "lit.fsh";
    p.FragmentDefines = defines;
    SRenderState state;
    // The build test reads this back from the finished pass, to show that the effect's state block
    // arrived there.
    state.DepthTestEnable = 1;
    state.DepthMask = 1;
    p.RenderState = renderStateBlock(state);
    return p;
}

// An effect of two technique records, "bright" and "dark", chosen through a table of one slot
// "main" whose rows are variants (the "LowEnd" row picks "dark" when there is one).
SEffectDesc litEffect(const std::string& id, bool lowEnd) {
    SEffectDesc e;
    e.Id = id;
    e.Name = id + " effect";
    STechniqueSetDesc& set = e.Sets[0];
    set.Techniques.push_back(STechniqueDesc{"bright", {pass("")}});
    // The second pass names a vertex shader that no test writes, so "dark" also covers a pass that
    // fails in the middle of a build.
    set.Techniques.push_back(STechniqueDesc{"dark", {pass("#define DARK\n"), pass("", "missing.vsh")}});
    set.Table.Variants = lowEnd ? std::vector<std::string>{"HighEnd", "LowEnd"} : std::vector<std::string>{"HighEnd"};
    set.Table.Slots = {"main"};
    set.Table.InUse = 1;
    // One byte per variant and slot, an index into Techniques: row "HighEnd" holds 0 for "bright",
    // row "LowEnd" holds 1 for "dark". The rows must stay in the order of Variants.
    set.Table.Rows = lowEnd ? std::vector<uint8_t>{0, 1} : std::vector<uint8_t>{0};
    // Listed in the renderer's order, which the defaults follow.
    set.Parameters.push_back(floats("TextureMatrix", ESPVT_FLOAT4X4, ESPT_TEXTURE_MATRIX, {0.5f, 0, 0, 2, 1}));
    // Four different components, so a default that arrives shifted or swapped shows up in the test
    // that reads it back.
    set.Parameters.push_back(floats("DiffuseColor", ESPVT_FLOAT4, ESPT_DIFFUSE_COLOR, {0.25f, 0.5f, 0.75f, 1}));
    // Two dimensions of 2 make four values. The build is expected to warn about such a parameter
    // and carry on.
    set.Parameters.push_back(floats("Grid", ESPVT_FLOAT, ESPT_CONSTANT, {1, 2, 3, 4}, {2, 2}));
    // The light position feeds from a global light that the build makes.
    for (STechniqueDesc& t : set.Techniques)
        for (SPassDesc& p : t.Passes) p.Bindings.push_back(SBindingDesc{"LightPosition", 1, 0, "SunLight", 0});
    return e;
}

// Gives each test a device whose file system reads from a temporary folder, and makes drivers on
// demand. Scene files and shaders written to that folder are found by their bare names.
class ColladaFactoryMaterials : public testing::Test {
protected:
    void SetUp() override {
        app.GetCreationSettings().driverType = 0;
        device = createKzfDevice(&app);
        ASSERT_TRUE(device);
        // Lets an effect name its shaders as plain "lit.vsh" and "lit.fsh", without the path of
        // the temporary folder.
        device->getFileSystem()->addFolderFileArchive((Dir.path() + "/").c_str(), false, false);
    }
    // Drops the drivers before the device that they were made with. Both the current driver and
    // the list hold references, so both are cleared.
    void TearDown() override {
        driver = nullptr;
        drivers.clear();
        device = nullptr;
    }
    // Makes the new driver the current one and returns a plain pointer that stays valid until
    // TearDown, because the list keeps a reference. The GLSL shader manager is installed only on
    // request; the tests that compile no shaders leave it out.
    IVideoDriver* makeDriver(uint32_t type, bool glsl = false) {
        driver = RefPtr<TypedDriver>(new TypedDriver(device.get(), type));
        drivers.push_back(driver);
        if (glsl) driver->useShaderManager(new CGLSLShaderManager());
        return driver.get();
    }

    std::string path(const std::string& name) const { return Dir.file(name); }
    // A failed write is reported without stopping the test, and the path is returned either way,
    // so callers assert that the database loaded.
    std::string save(const std::string& name, const SSceneFile& file) const {
        EXPECT_TRUE(file.save(path(name)));
        return path(name);
    }

    kztest::TempDir Dir;
    kztest::ScopedLogger log;
    devicetest::TestApp app;
    RefPtr<CKzfDevice> device;
    RefPtr<TypedDriver> driver;
    // Renderers keep their driver: every driver made lives as long as the test.
    std::vector<RefPtr<TypedDriver>> drivers;
};

} // namespace

// Every block opens the database again and makes its own driver, so a renderer found in one block
// cannot come from the driver of another.
TEST_F(ColladaFactoryMaterials, EachDriverFamilyGetsItsRenderer) {
    const std::string path = save("effects.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        b.addEffect(litEffect("Lit", false));
    }));
    CColladaFactory* factory = CColladaFactory::getDefault();

    // The null driver: one renderer "NULL" for everything, one pass in the state that draws nothing.
    {
        CColladaDatabase db(path.c_str());
        ASSERT_TRUE(db.isLoaded());
        IVideoDriver* null = makeDriver(EDT_NULL);
        RefPtr<CMaterialRenderer> r = factory->createMaterialFromEffect(db, null, db.getEffect("Lit"), "Lit", "", nullptr);
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getName(), "NULL");
        ASSERT_EQ(r->getTechniqueCount(), 1);
        EXPECT_EQ(r->getTechniqueID("NULL"), 0);
        ASSERT_EQ(r->getPassCount(0), 1);
        // Reading the state as eight raw words compares every bit of it, including the fields that
        // have no check by name.
        uint32_t words[8];
        std::memcpy(words, &r->getPass(0, 0)->RenderState, sizeof words);
        const float one = 1;
        uint32_t oneBits;
        // The last words of the state hold floats, so 1.0 is turned into its bit pattern to be
        // compared as an integer.
        std::memcpy(&oneBits, &one, 4);
        const uint32_t expected[8] = {0x0FFF0001u, 0x0180003Bu, 0, oneBits, oneBits, 0, oneBits, oneBits};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
        EXPECT_EQ(factory->createMaterialFromEffect(db, null, nullptr, "", "", nullptr), r) << "also without an effect";
        // Once made, it is the answer at once, without a build that finds the name taken.
        kztest::ScopedLogger log;
        // This logger hides the fixture's one inside the block, so the next check sees only the
        // lines of this single call.
        EXPECT_EQ(factory->createMaterialFromEffect(db, null, db.getEffect("Lit"), "Lit", "", nullptr), r);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(log->lines().empty()) << log->lines().front().text;
    }
    // A fixed-function driver builds nothing from an effect, but gets the pink renderer without one.
    {
        CColladaDatabase db(path.c_str());
        IVideoDriver* fixed = makeDriver(EDT_OGLES1);
        // Having no renderer is the expected answer here and not an error: the effect has shader
        // passes, which this driver type does not get.
        EXPECT_FALSE(factory->createMaterialFromEffect(db, fixed, db.getEffect("Lit"), "Lit", "", nullptr));
        RefPtr<CMaterialRenderer> pink = factory->createMaterialFromEffect(db, fixed, nullptr, "", "", nullptr);
        ASSERT_TRUE(pink);
        EXPECT_STREQ(pink->getName(), "Material PinkWireFrame");
    }
    // A programmable driver builds an effect once; an effect of the same name in another file
    // reuses the renderer.
    {
        // Same id "Lit" but different content, as this one has a "LowEnd" row. Getting the first
        // renderer back shows that the lookup goes by name and does not compare the effects.
        const std::string other = save("other.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
            b.addEffect(litEffect("Lit", true));
        }));
        CColladaDatabase db(path.c_str()), second(other.c_str());
        IVideoDriver* gles = makeDriver(EDT_OGLES2);
        RefPtr<CMaterialRenderer> r = factory->createMaterialFromEffect(db, gles, db.getEffect("Lit"), "Lit", "", nullptr);
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getName(), "Lit");
        EXPECT_EQ(factory->createMaterialFromEffect(second, gles, second.getEffect("Lit"), "Lit", "", nullptr), r);
        EXPECT_STREQ(factory->createMaterialFromEffect(db, gles, nullptr, "", "", nullptr)->getName(),
                     "Material PinkWireFrame");
    }
}

// Runs the whole path from the written file to compiled shaders, once for an effect with a single
// variant and once for one whose "LowEnd" row leads to the technique with a failing pass.
TEST_F(ColladaFactoryMaterials, AnEffectBuildsOnOpenGLES2WithItsTechniquesParametersAndBindings) {
    // Shaders are really compiled here, so there must be a context before the first build; the
    // message says why none could be made.
    ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
    // The shader files must exist before the factory builds, since the effects hold only their
    // names.
    kztest::writeFile(path("lit.vsh"), kVertexShader);
    kztest::writeFile(path("lit.fsh"), kFragmentShader);
    const std::string file = save("lit.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        b.addEffect(litEffect("Plain", false));
        b.addEffect(litEffect("Tiered", true));
    }));
    CColladaDatabase db(file.c_str());
    ASSERT_TRUE(db.isLoaded());
    // Both effects are built on this one driver, so the global parameters checked at the end are
    // shared by the two builds.
    IVideoDriver* gles = makeDriver(EDT_OGLES2, true);
    CColladaFactory* factory = CColladaFactory::getDefault();

    struct Case {
        const char* Effect;
        bool Dark;
    };
    for (const Case c : {Case{"Plain", false}, Case{"Tiered", true}}) {
        SCOPED_TRACE(c.Effect);
        // Without this, messages from the previous effect would still be in the log when the next
        // one is checked.
        log->clear();
        RefPtr<CMaterialRenderer> r = factory->createMaterialFromEffect(db, gles, db.getEffect(c.Effect), c.Effect,
                                                                        file.c_str(), nullptr);
        ASSERT_TRUE(r);
        // One technique under the slot's name, from the variant's technique record.
        ASSERT_EQ(r->getTechniqueCount(), 1);
        // The technique carries the name of the table's slot; "bright" and "dark" serve only to
        // pick the record.
        EXPECT_EQ(r->getTechniqueID("main"), 0);
        // The pass whose shader failed still counts, so "dark" has two passes here and the index
        // of a pass stays the same as in the effect.
        ASSERT_EQ(r->getPassCount(0), c.Dark ? 2 : 1);
        const SRenderPass* first = r->getPass(0, 0);
        ASSERT_TRUE(first->Shader);
        EXPECT_TRUE(first->Shader->isValid());
        EXPECT_TRUE(first->RenderState.DepthTestEnable);
        if (c.Dark) {
            // The second pass's shader is missing: logged, and the build goes on.
            const std::string message = file + "/" + c.Effect + " effect/main/pass_1: shader creation failed";
            EXPECT_TRUE(log->contains(message, ELL_ERROR)) << message;
        } else {
            EXPECT_FALSE(log->contains("shader creation failed"));
        }
        EXPECT_TRUE(log->contains(std::string(c.Effect) + "/Grid: multidimensional parameters not supported yet",
                                  ELL_WARNING));
        // The colour's default from the effect.
        const uint16_t colour = r->getParameterID("DiffuseColor");
        // 0xFFFF is the id for a name that was not found, and must not be used to read a value.
        ASSERT_NE(colour, 0xFFFF);
        float value[4] = {};
        ASSERT_TRUE(r->getParameterValue(colour, 0, ESPVT_FLOAT4, value));
        EXPECT_EQ(value[0], 0.25f);
        EXPECT_EQ(value[2], 0.75f);
        matrix4 transform;
        ASSERT_TRUE(r->getParameterMatrix(r->getParameterID("TextureMatrix"), 0, transform));
        // The five defaults 0.5, 0, 0, 2, 1 are offset u and v, degrees and the two scales. With
        // no rotation the first element is the u scale times cos 0, which is exactly 2.
        EXPECT_EQ(transform[0], 2.0f) << "a texture transform";
        EXPECT_FALSE(transform.getDefinitelyIdentityMatrix());
    }
    // The light input made a global light, and the passes read it.
    CGlobalMaterialParameterManager* globals = gles->getGlobalMaterialParameterManager();
    // No test code registers this name. It comes from the binding that litEffect adds to each
    // pass, so finding it shows that the build created the global.
    const uint16_t sun = globals->getParameterID("SunLight");
    ASSERT_NE(sun, CGlobalMaterialParameterManager::INVALID_ID);
    EXPECT_EQ(globals->getParameterDef(sun).Type, ESPT_LIGHT);
    EXPECT_EQ(globals->getParameterDef(sun).ValueType, ESPVT_LIGHT);
}

// A value that does not fit is logged and skipped, while the material is still made and keeps the
// values that did fit.
TEST_F(ColladaFactoryMaterials, MaterialsTakeTheirValuesOrSayWhyNot) {
    // A renderer of a colour, an array of two floats, a texture matrix and a matrix.
    mrtest::RendererBuilder builder;
    builder.addParameter("DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    builder.addParameter("Pair", ESPT_CONSTANT, ESPVT_FLOAT, 2);
    builder.addParameter("TextureMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
    // The renderer's own type is the unknown one here, so even a plain float has nothing to match
    // and the message has to print "unknown".
    builder.addParameter("Odd", ESPT_CONSTANT, ESPVT_UNKNOWN);
    builder.beginTechnique("one");
    builder.addPass(nullptr);
    builder.beginTechnique("two");
    builder.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = builder.build(nullptr, "R");
    ASSERT_TRUE(renderer);

    const std::string path = save("materials.bdae", writeFile([](CSceneFileWriter&, CColladaFileBuilder& b) {
        SMaterialDesc m;
        m.Name = "painted";
        m.Parameters.push_back(floats("DiffuseColor", ESPVT_FLOAT4, 0, {0.5f, 0.25f, 1, 1}));
        m.Parameters.push_back(floats("Pair", ESPVT_FLOAT, 0, {7}));              // one element short
        // Comes after the valid colour on purpose: the checks below still expect 0.5 and 0.25, so
        // a rejected value must not overwrite an earlier one.
        m.Parameters.push_back(floats("DiffuseColor", ESPVT_INT, 0, {0}));        // not convertible
        m.Parameters.push_back(floats("Odd", ESPVT_FLOAT, 0, {1}));               // a type without a name
        // Offsets 0, a rotation of 90 degrees and scales of 1, which leaves the bare cosine and
        // sine in the matrix.
        m.Parameters.push_back(floats("TextureMatrix", ESPVT_FLOAT4X4, 0, {0, 0, 90, 1, 1}));
        m.Parameters.push_back(floats("Unknown", ESPVT_FLOAT, 0, {3}));            // no such parameter
        b.addMaterial(m);
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    RefPtr<CMaterial> material =
        CColladaFactory::getDefault()->applyMaterialParameters(db, renderer.get(), db.getMaterialRecord("painted"), nullptr);
    ASSERT_TRUE(material);
    // The material is named after its record, not after the renderer "R".
    EXPECT_STREQ(material->getName(), "painted");
    vector4d colour;
    ASSERT_TRUE(material->getParameterFloat4(renderer->getParameterID("DiffuseColor"), 0, colour));
    EXPECT_EQ(colour.X, 0.5f);
    EXPECT_EQ(colour.Y, 0.25f);
    EXPECT_TRUE(log->contains("Not enough elements in parameter array \"painted/Pair\"", ELL_ERROR));
    EXPECT_TRUE(log->contains("parameter type mismatch when setting \"painted/DiffuseColor\": want float4, got int",
                              ELL_ERROR));
    EXPECT_TRUE(log->contains("parameter type mismatch when setting \"painted/Odd\": want unknown, got float",
                              ELL_ERROR));
    // A quarter turn: the constant keeps the cosine off zero.
    matrix4 m;
    ASSERT_TRUE(material->getParameterMatrix(renderer->getParameterID("TextureMatrix"), 0, m));
    // Must use the same constant and the same order of float operations as the factory, because
    // the next checks compare exactly. The angle comes to about 1.570798, slightly more than a
    // quarter turn, and its cosine to about -0.0000017.
    const float a = 90.0f / 180.0f * 3.141596f;
    EXPECT_EQ(m[0], std::cos(a));
    EXPECT_NE(m[0], 0.0f);
    EXPECT_EQ(m[4], -std::sin(a));
}

TEST_F(ColladaFactoryMaterials, TextureTransformsMatchGlm) {
    // Neutral values are the identity, flagged as such.
    const matrix4 neutral = CColladaFactory::textureTransform(0, 0, 0, 1, 1);
    // The flag is a separate matter from the elements: a matrix can hold identity values without
    // being marked, so both are checked.
    EXPECT_TRUE(neutral.getDefinitelyIdentityMatrix());
    // Elements 0, 5, 10 and 15 form the diagonal of the 4x4 matrix.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(neutral[i], i % 5 == 0 ? 1 : 0, 1e-6f) << i;
    // Others: scale about the centre, rotate about the centre, offset; in glm's terms.
    std::mt19937 rng(7);
    // A fixed seed repeats the same cases on every run. The scale stays at 0.1 or above, so no
    // case collapses an axis to zero.
    std::uniform_real_distribution<float> offset(-2, 2), angle(-360, 360), scale(0.1f, 4);
    for (int k = 0; k < 50; ++k) {
        // The declarators are evaluated from left to right, so reordering them would change which
        // draw goes to which value.
        const float u = offset(rng), v = offset(rng), degrees = angle(rng), su = scale(rng), sv = scale(rng);
        const matrix4 m = CColladaFactory::textureTransform(u, v, degrees, su, sv);
        const float a = degrees / 180.0f * 3.141596f;
        glm::mat4 g(1.0f);
        // Each glm call multiplies on the right, so a point meets the calls in reverse: moved by
        // offset minus 0.5, rotated, scaled, then moved back by 0.5. With u 0.5, v 0, no rotation
        // and scales 2 and 1, the point (0, 0) goes to (0, -0.5) and ends at (0.5, 0).
        g = glm::translate(g, glm::vec3(0.5f, 0.5f, 0));
        g = glm::scale(g, glm::vec3(su, sv, 1));
        g = glm::rotate(g, a, glm::vec3(0, 0, 1));
        g = glm::translate(g, glm::vec3(u - 0.5f, v - 0.5f, 0));
        // The third column of the texture matrix holds what glm keeps in its fourth.
        const float expected[16] = {g[0][0], g[0][1], 0, 0, g[1][0], g[1][1], 0, 0, g[3][0], g[3][1], 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-4f) << k << " element " << i;
        EXPECT_FALSE(m.getDefinitelyIdentityMatrix());
    }
}

namespace {

// A mesh whose buffer 0 has position, texture coordinate and normal streams.
class StreamedMesh : public TestMesh {
public:
    // The streams are chosen by a mask with one bit per attribute. There is none for attribute 5,
    // the one the written pairs feed, so a map that has it filled got it from the file.
    StreamedMesh() : TestMesh(0, "streamed") {
        Buffer = RefPtr<CMeshBuffer>(new CMeshBuffer);
        Buffer->VertexStreams =
            CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_NORMAL));
    }
    // Only buffer 0 exists; any other index answers null.
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t i) const override { return i == 0 ? Buffer : nullptr; }
    RefPtr<CMeshBuffer> Buffer;
};

} // namespace

// Writes one binding with a technique list per driver family, then asks for maps with drivers of
// different types. The stream that attribute 5 ends up with tells which list was read.
TEST_F(ColladaFactoryMaterials, VertexAttributeMapsFollowTheDriversFamilyAndAreCachedOnTheBinding) {
    // Each family's technique list names technique "one" with one pass entry whose pair feeds
    // attribute 5 from a different stream: position, coordinate, normal, coordinate, position.
    const uint32_t lists[5] = {20, 28, 36, 44, 52};
    const uint8_t sources[5] = {EVA_POSITION, EVA_TEXCOORD0, EVA_NORMAL, EVA_TEXCOORD0, EVA_POSITION};
    const std::string path = save("bound.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        const SPlace instance = instanceRecord(w, b, 24, "", "#geo", {{"", "", 0}});
        const SPlace binding = w.addRecord(kResident, 68);
        // The instance holds the number of its bindings at +12 and the pointer to them at +16,
        // which is where the binding is read back below.
        w.setU32(instance + 12, 1);
        w.setPointer(instance + 16, binding);
        for (int f = 0; f < 5; ++f) {
            // A technique record is its name, the number of passes at +4 and a pointer to them at
            // +8. A pass has the same layout for its pairs.
            const SPlace technique = w.addRecord(kResident, 12);
            setText(w, b, technique, "one");
            w.setU32(technique + 4, 1);
            const SPlace pass = w.addRecord(kResident, 12);
            w.setPointer(technique + 8, pass);
            w.setU32(pass + 4, 1);
            const SPlace pairs = w.addRecord(kResident, 4);
            // A pair is two bytes: the attribute to feed, then the attribute whose stream feeds
            // it.
            w.setU8(pairs, 5);
            w.setU8(pairs + 1, sources[f]);
            w.setPointer(pass + 8, pairs);
            w.setU32(binding + lists[f], 1);
            w.setPointer(binding + lists[f] + 4, technique);
        }
        b.addGeometry(SGeometryDesc{"geo", 0, {}});
        SNodeDesc n;
        n.Id = "n";
        n.Instances.push_back(SInstanceDesc{3, instance});
        b.addVisualScene("v", "v", {n});
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    const SColladaNode* node = db.findNode("n");
    ASSERT_TRUE(node && node->Instances.Count == 1);
    // Follows the pointer in the loaded file, so the factory gets the same bytes it would meet
    // when it builds a scene.
    const SResView binding = db.target(node->Instances[0].Record.at(16));
    ASSERT_TRUE(binding.has(0, 68));

    StreamedMesh mesh;
    const CVertexStreams& streams = *mesh.Buffer->VertexStreams;
    // Turns an attribute into the index of its stream within the mesh, which is the form the pass
    // tables hold.
    auto streamOf = [&](uint8_t attribute) {
        return int8_t(CVertexStreams::findStream(attribute, streams.getStreams(), streams.getStreamsEnd()) -
                      streams.getStreams());
    };
    CColladaFactory* factory = CColladaFactory::getDefault();
    struct Case {
        uint32_t Type;
        int Family; // index into lists, -1: none
    };
    // Types 0x20 and 0x400 share the list at 20, and 0x800 has no list, so it gets no map at all.
    // The first case matters beyond its own check: its map is the one that stays with the binding.
    for (const Case c : {Case{0x1, 1}, Case{0x8, 2}, Case{0x20, 0}, Case{0x400, 0}, Case{0x100, 3}, Case{0x80, 4},
                         Case{0x800, -1}}) {
        SCOPED_TRACE(c.Type);
        IVideoDriver* typed = makeDriver(c.Type);
        // Technique "one" gets two passes and "two" gets one, while the written lists cover only
        // the first pass of "one". That leaves two passes without an entry.
        mrtest::RendererBuilder builder;
        builder.beginTechnique("one");
        builder.addPass(nullptr);
        builder.addPass(nullptr);
        builder.beginTechnique("two");
        builder.addPass(nullptr);
        RefPtr<CMaterialRenderer> renderer = builder.build(typed, "mapped");
        RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "m");
        // A rebuild always answers a map of its own.
        RefPtr<CMaterialVertexAttributeMap> map = factory->getVertexAttributeMap(db, binding, &mesh, material.get(), 0, 1);
        if (c.Family < 0) {
            EXPECT_FALSE(map);
            continue;
        }
        ASSERT_TRUE(map);
        EXPECT_EQ(map->getPassTable(0, 0)[5], streamOf(sources[c.Family]));
        // Passes the list leaves out share one map of the streams alone.
        ASSERT_TRUE(map->getPassMap(0, 1));
        // Compares the maps themselves, so two equal but separate maps would fail.
        EXPECT_EQ(map->getPassMap(0, 1), map->getPassMap(1, 0));
        // Without an entry, an attribute reads from its own stream.
        EXPECT_EQ(map->getPassTable(0, 1)[EVA_NORMAL], streamOf(EVA_NORMAL));
    }
    // The first map made (above) is the binding's; later calls answer it, rebuilds left it.
    IVideoDriver* gles = makeDriver(EDT_OGLES2);
    mrtest::RendererBuilder builder;
    builder.beginTechnique("one");
    builder.addPass(nullptr);
    RefPtr<CMaterialRenderer> renderer = builder.build(gles, "cached");
    RefPtr<CMaterial> material = CMaterial::allocate(renderer.get(), "m");
    RefPtr<CMaterialVertexAttributeMap> first = factory->getVertexAttributeMap(db, binding, &mesh, material.get(), 0, 0);
    ASSERT_TRUE(first);
    // The material passed in belongs to "cached", yet the map answered was made for "mapped": the
    // kept map is returned by binding alone, without comparing renderers.
    EXPECT_STREQ(first->getRenderer()->getName(), "mapped");
    EXPECT_EQ(factory->getVertexAttributeMap(db, binding, &mesh, material.get(), 0, 0), first);
    // The loaded file keeps the map under the address of the binding's bytes, so it is found only
    // through a view that starts at the same place.
    EXPECT_EQ(db.getFile()->getBindingMap(binding.Data), first.get());
}

// Writes three controllers that differ only in their kind, so the kind alone decides the selector:
// 1 gives one by projected size, 0 one by distance, and 2 none.
TEST_F(ColladaFactoryMaterials, SelectorRecordsMakeProjectedSizeAndRangeSelectors) {
    const float bounds[2] = {40, 90}, hysteresis[2] = {2, 5};
    const std::string path = save("selectors.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        for (int32_t kind : {1, 0, 2}) {
            const SPlace data = w.addRecord(kResident, 12);
            w.setI32(data, kind);
            // Three levels have two boundaries between them, which is why each array below holds
            // two floats.
            w.setU32(data + 4, 3);
            const SPlace values = w.addRecord(kResident, 16), v = w.addRecord(kResident, 8), h = w.addRecord(kResident, 8);
            w.setPointer(data + 8, values);
            // The values record points to the thresholds at +4 and to the hysteresis at +12.
            w.setPointer(values + 4, v);
            w.setPointer(values + 12, h);
            for (int i = 0; i < 2; ++i) {
                w.setF32(v + 4 * i, bounds[i]);
                w.setF32(h + 4 * i, hysteresis[i]);
            }
            // The kind becomes part of the id, so each record can be looked up by name below.
            b.addController(SControllerDesc{3, "kind" + std::to_string(kind), data});
        }
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    CColladaFactory* factory = CColladaFactory::getDefault();
    ASSERT_TRUE(db.getControllerRecord("kind1"));
    RefPtr<ILODSelector> projected = factory->createLODSelector(db, db.getControllerRecord("kind1"));
    // The cast gives null for a selector of another class, so the assertion checks the type as
    // well as that one was made.
    auto* p = dynamic_cast<CProjectedSizeLODSelector*>(projected.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getLevelCount(), 3u);
    EXPECT_EQ(p->getThresholds(), std::vector<float>({40, 90}));
    EXPECT_EQ(p->getHysteresis(), std::vector<float>({2, 5}));
    RefPtr<ILODSelector> range = factory->createLODSelector(db, db.getControllerRecord("kind0"));
    auto* r = dynamic_cast<CDistanceLODSelector*>(range.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getDistances(), std::vector<float>({40, 90}));
    // A new distance selector starts with reference distances equal to the ones from the file.
    EXPECT_EQ(r->getReferenceDistances(), r->getDistances());
    // An unsupported kind answers null, so callers have to check the result before using it.
    EXPECT_FALSE(factory->createLODSelector(db, db.getControllerRecord("kind2")));
}
