// Parameter uniforms: textures and their units, placeholders and overrides, texture-bound values,
// plain values, matrices and colours; read back from GL.
#include "ProgrammableGLFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quarra;
using namespace progtest;

using ProgrammableUniforms = ProgrammableFixture;

TEST_F(ProgrammableUniforms, MaterialTexturesThenGlobalOnesTakeUnitsInOrderWithPlaceholdersForMissingOrFailed) {
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    ASSERT_NE(globals, nullptr);
    // Registered before the renderer is made. The material is never given a SharedMap, so the
    // texture found for it at the draw can only come from the global manager.
    const uint16_t shared = globals->addParameter("SharedMap", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 255);
    // 0xFFFF is the id that stands for no parameter, so it must not be used to set one.
    ASSERT_NE(shared, 0xFFFF);
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D DiffuseMap;
uniform sampler2D DetailMap;
uniform sampler2D SharedMap;
void main() {
    gl_FragColor = texture2D(DiffuseMap, vec2(0.5)) + texture2D(DetailMap, vec2(0.5)) + texture2D(SharedMap, vec2(0.5));
}
)");
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    ASSERT_NE(r, nullptr);
    CMaterial* m = material(r);
    // The sizes differ only to tell the textures apart; the checks below go by GL name.
    RefPtr<ITexture> diffuse = texture("diffuse", 4, 4), detail = texture("detail", 2, 2), global = texture("g", 8, 8);
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DiffuseMap"), 0, diffuse.get()));
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DetailMap"), 0, detail.get()));
    ASSERT_TRUE(globals->setParameterTexture(shared, 0, global.get()));

    // The draw returns the number of texture units it filled: two material samplers and one global
    // make 3.
    EXPECT_EQ(draw(m), 3u);
    const GLuint p = s->getProgram();
    EXPECT_EQ(program(), p);
    const int diffuseUnit = uniformInts(p, "DiffuseMap", 1).at(0);
    const int detailUnit = uniformInts(p, "DetailMap", 1).at(0);
    // The order of the two material samplers is left open. They must share units 0 and 1 between
    // them, which puts the global one on unit 2.
    EXPECT_EQ(std::min(diffuseUnit, detailUnit), 0);
    EXPECT_EQ(std::max(diffuseUnit, detailUnit), 1);
    EXPECT_EQ(uniformInts(p, "SharedMap", 1), std::vector<int>{2});
    EXPECT_EQ(boundOnUnit(diffuseUnit), glName(diffuse.get()));
    EXPECT_EQ(boundOnUnit(detailUnit), glName(detail.get()));
    EXPECT_EQ(boundOnUnit(2), glName(global.get()));
    // Guards the comparisons above: two names of 0 would match without any texture having been
    // created.
    EXPECT_NE(glName(diffuse.get()), 0u);

    // A missing texture samples the not-found placeholder of its kind.
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DetailMap"), 0, nullptr));
    // Setting the parameter does not bind anything by itself; the placeholder reaches the unit at
    // this draw. The unit stays the one found earlier, as the program and its samplers are the
    // same.
    draw(m);
    RefPtr<ITexture> notFound = driver->getTextureManager()->getBuiltInTexture(EBIT_NOT_FOUND, ETT_2D);
    ASSERT_TRUE(notFound);
    EXPECT_EQ(boundOnUnit(detailUnit), glName(notFound.get()));
    EXPECT_STREQ(notFound->getName().c_str(), "quarra::texture-not-found-2d");

    // An upload that fails samples the bind-failed placeholder, now and at later draws.
    RefPtr<ITexture> failing = texture("failing", 4, 4);
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DiffuseMap"), 0, failing.get()));
    // Installed only now, after the other textures have been drawn with, so that the single forced
    // failure falls on the upload of the new texture.
    recorder = std::make_unique<gltest::GLCallRecorder>();
    recorder->failNext("glTexImage2D", GL_OUT_OF_MEMORY);
    draw(m);
    RefPtr<ITexture> bindFailed = driver->getTextureManager()->getBuiltInTexture(EBIT_BIND_FAILED, ETT_2D);
    ASSERT_TRUE(bindFailed);
    EXPECT_STREQ(bindFailed->getName().c_str(), "quarra::texture-bind-failed-2d");
    EXPECT_TRUE(failing->getFlags() & ETF_BIND_FAILED);
    EXPECT_EQ(boundOnUnit(diffuseUnit), glName(bindFailed.get()));
    // No failure is armed for this draw, yet the placeholder must stay: the texture remains marked
    // as failed and does not come back by being drawn again.
    draw(m);
    EXPECT_EQ(boundOnUnit(diffuseUnit), glName(bindFailed.get()));
    EXPECT_EQ(boundOnUnit(2), glName(global.get()));
    // The manager belongs to the driver and not to this test, so the texture is taken out of it
    // before the local references end.
    globals->setParameterTexture(shared, 0, nullptr);
}

// A program keeps the units of its samplers: a draw sets a sampler only when the program does
// not hold its unit already, until a relink or GL work behind the driver's back (the restore).
TEST_F(ProgrammableUniforms, ASamplerIsSetOnlyWhenItsProgramDoesNotHoldTheUnit) {
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D DiffuseMap;
uniform sampler2D DetailMap;
void main() { gl_FragColor = texture2D(DiffuseMap, vec2(0.5)) + texture2D(DetailMap, vec2(0.5)); }
)");
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    ASSERT_NE(r, nullptr);
    CMaterial* m = material(r);
    RefPtr<ITexture> diffuse = texture("diffuse", 4, 4), detail = texture("detail", 2, 2);
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DiffuseMap"), 0, diffuse.get()));
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DetailMap"), 0, detail.get()));
    // A fresh recorder for each call makes the count cover that one draw. It is dropped before
    // returning, so the GL calls the test makes itself are not recorded. The draw reports 2 units
    // even when it sets no sampler, because textures are bound either way.
    const auto drawCounting = [&] {
        recorder = std::make_unique<gltest::GLCallRecorder>();
        EXPECT_EQ(draw(m), 2u);
        const size_t set = recorder->count("glUniform1i");
        recorder.reset();
        return set;
    };
    // Both samplers are set at the first draw, even the one that gets unit 0, which is the value
    // GL gives every sampler after linking.
    EXPECT_EQ(drawCounting(), 2u);
    const GLuint p = s->getProgram();
    const int diffuseUnit = uniformInts(p, "DiffuseMap", 1).at(0);
    const int detailUnit = uniformInts(p, "DetailMap", 1).at(0);
    // With equal units, one texture would hide the other and expectUnits could not tell the
    // samplers apart.
    ASSERT_NE(diffuseUnit, detailUnit);
    // Checks both halves of the link, the unit stored in the program and the texture bound on that
    // unit; either one alone could be right while the shader samples the wrong texture.
    const auto expectUnits = [&](const char* what) {
        EXPECT_EQ(uniformInts(p, "DiffuseMap", 1).at(0), diffuseUnit) << what;
        EXPECT_EQ(uniformInts(p, "DetailMap", 1).at(0), detailUnit) << what;
        EXPECT_EQ(boundOnUnit(diffuseUnit), glName(diffuse.get())) << what;
        EXPECT_EQ(boundOnUnit(detailUnit), glName(detail.get())) << what;
    };
    EXPECT_EQ(drawCounting(), 0u) << "the program holds both units";
    expectUnits("drawn again");

    // Set behind the driver's back, then the restore: both are set at the next draw.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "DiffuseMap"), 7);
    // The driver cannot see the direct GL call, so without this it would go on believing that
    // DiffuseMap holds its old unit and the next draw would skip it. Both samplers are set again,
    // as the restore forgets what was known and not just the one that changed.
    driver->restoreShadowState();
    EXPECT_EQ(drawCounting(), 2u);
    expectUnits("after the restore");
    EXPECT_EQ(drawCounting(), 0u);

    // A relink starts the program's samplers again at unit 0.
    ASSERT_TRUE(s->link());
    EXPECT_EQ(drawCounting(), 2u);
    expectUnits("after the relink");
}

TEST_F(ProgrammableUniforms, AnOverrideIsSampledWithTheSamplerStateOfTheTextureItReplaces) {
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D DiffuseMap;
void main() { gl_FragColor = texture2D(DiffuseMap, vec2(0.5)); }
)");
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    RefPtr<ITexture> original = texture("original", 4, 4), replacement = texture("replacement", 2, 2);
    // The two textures start with opposite filters, so a nearest filter on the replacement can
    // only have come from the original.
    original->setMinFilter(ETFT_NEAREST);
    original->setMagFilter(ETFT_NEAREST);
    replacement->setMinFilter(ETFT_LINEAR);
    replacement->setMagFilter(ETFT_LINEAR);
    original->setOverride(replacement.get());
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("DiffuseMap"), 0, original.get()));
    draw(m);
    EXPECT_EQ(boundOnUnit(0), glName(replacement.get()));
    // The draw writes the state into the replacement texture object as well, not just into GL, so
    // its own linear setting is gone afterwards.
    EXPECT_EQ(replacement->getMinFilter(), uint32_t(ETFT_NEAREST));
    EXPECT_EQ(replacement->getMagFilter(), uint32_t(ETFT_NEAREST));
    GLint magFilter = 0;
    // The query reads the texture bound on the active unit, so unit 0 is selected for it. The
    // driver's unit is then selected again, or its record of the active unit would no longer match
    // GL.
    glActiveTexture(GL_TEXTURE0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glActiveTexture(GL_TEXTURE0 + driver->getActiveTextureUnit());
    EXPECT_EQ(magFilter, GL_NEAREST);
    original->setOverride(nullptr);
}

TEST_F(ProgrammableUniforms, TextureBoundValuesComeFromTheirTexture) {
    // Only Diffuse is given a value; the other uniforms are found by their suffix and filled from
    // its texture. The shader uses every one of them because a GLSL linker may drop an unused
    // uniform, and then there would be nothing to read back.
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D Diffuse;
uniform float Diffuse_Bias;
uniform vec2 Diffuse_Size;
uniform vec2 Diffuse_SizeInv;
uniform vec4 Diffuse_SizePlusInv;
uniform float Diffuse_Width;
uniform float Diffuse_WidthInv;
uniform float Diffuse_Height;
uniform float Diffuse_HeightInv;
uniform float Diffuse_Depth;
uniform float Diffuse_DepthInv;
uniform sampler2D Diffuse_Alpha;
uniform int Diffuse_AlphaChannel;
uniform vec4 Diffuse_AlphaChannelMask;
void main() {
    float f = Diffuse_Bias + Diffuse_Width + Diffuse_WidthInv + Diffuse_Height + Diffuse_HeightInv + Diffuse_Depth
        + Diffuse_DepthInv + float(Diffuse_AlphaChannel);
    gl_FragColor = texture2D(Diffuse, Diffuse_Size + Diffuse_SizeInv) + texture2D(Diffuse_Alpha, vec2(f))
        + Diffuse_SizePlusInv + Diffuse_AlphaChannelMask;
}
)");
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    RefPtr<ITexture> diffuse = texture("diffuse", 8, 4), alpha = texture("diffuse-alpha", 8, 4);
    diffuse->setLODBias(0.5f);
    // The second argument is the channel that holds alpha, counted from 0: 2 is blue, which gives
    // the mask (0, 0, 1, 0).
    ASSERT_TRUE(diffuse->setAlphaTexture(alpha.get(), 2));
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("Diffuse"), 0, diffuse.get()));
    // Two units for one texture parameter, since the alpha sampler takes a unit of its own.
    EXPECT_EQ(draw(m), 2u);

    const GLuint p = s->getProgram();
    // Read from the texture instead of being assumed. The inverse of a zero depth is expected as
    // 0, not as a division by zero.
    const float depth = float(diffuse->getDepth());
    EXPECT_EQ(uniformFloats(p, "Diffuse_Bias", 1), std::vector<float>{0.5f});
    EXPECT_EQ(uniformFloats(p, "Diffuse_Size", 2), (std::vector<float>{8, 4}));
    // For a texture 8 wide and 4 high the inverses are 1 / 8 = 0.125 and 1 / 4 = 0.25, both exact
    // in binary, so plain equality works.
    EXPECT_EQ(uniformFloats(p, "Diffuse_SizeInv", 2), (std::vector<float>{0.125f, 0.25f}));
    EXPECT_EQ(uniformFloats(p, "Diffuse_SizePlusInv", 4), (std::vector<float>{8, 4, 0.125f, 0.25f}));
    EXPECT_EQ(uniformFloats(p, "Diffuse_Width", 1), std::vector<float>{8});
    EXPECT_EQ(uniformFloats(p, "Diffuse_WidthInv", 1), std::vector<float>{0.125f});
    EXPECT_EQ(uniformFloats(p, "Diffuse_Height", 1), std::vector<float>{4});
    EXPECT_EQ(uniformFloats(p, "Diffuse_HeightInv", 1), std::vector<float>{0.25f});
    EXPECT_EQ(uniformFloats(p, "Diffuse_Depth", 1), std::vector<float>{depth});
    EXPECT_EQ(uniformFloats(p, "Diffuse_DepthInv", 1), std::vector<float>{depth ? 1.0f / depth : 0.0f});
    EXPECT_EQ(uniformInts(p, "Diffuse_AlphaChannel", 1), std::vector<int>{2});
    EXPECT_EQ(uniformFloats(p, "Diffuse_AlphaChannelMask", 4), (std::vector<float>{0, 0, 1, 0}));
    // The sampler on unit 0, its alpha companion on the next.
    EXPECT_EQ(uniformInts(p, "Diffuse", 1), std::vector<int>{0});
    EXPECT_EQ(uniformInts(p, "Diffuse_Alpha", 1), std::vector<int>{1});
    EXPECT_EQ(boundOnUnit(0), glName(diffuse.get()));
    EXPECT_EQ(boundOnUnit(1), glName(alpha.get()));

    // Without a companion the texture samples for itself.
    ASSERT_TRUE(diffuse->setAlphaTexture(nullptr, 3));
    draw(m);
    EXPECT_EQ(boundOnUnit(1), glName(diffuse.get()));
    EXPECT_EQ(uniformInts(p, "Diffuse_AlphaChannel", 1), std::vector<int>{3});
    EXPECT_EQ(uniformFloats(p, "Diffuse_AlphaChannelMask", 4), (std::vector<float>{0, 0, 0, 1}));
}

// A "_Partner" sampler reads its texture's blend partner (the lightmap of the time of day
// blended from), or the texture itself without one. Partners of another type or format family
// are refused, and a texture given itself has none.
TEST_F(ProgrammableUniforms, TheBlendPartnerIsSampledBesideItsTexture) {
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D LightMap;
uniform sampler2D LightMap_Partner;
void main() { gl_FragColor = texture2D(LightMap, vec2(0.5)) + texture2D(LightMap_Partner, vec2(0.5)); }
)");
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    RefPtr<ITexture> day = texture("day", 8, 8), dusk = texture("dusk", 8, 8);
    // Each candidate keeps the 8 by 8 size, so size cannot be the reason for a refusal. The cube
    // map shares the RGBA format and differs in type; the other two differ in format, one depth
    // and one block compressed.
    STextureDesc cube;
    cube.Type = ETT_CUBE_MAP;
    cube.PixelFormat = video::EPF_R8G8B8A8;
    cube.Width = cube.Height = 8;
    STextureDesc depth;
    depth.PixelFormat = video::EPF_DEPTH16;
    depth.Width = depth.Height = 8;
    STextureDesc dxt;
    dxt.PixelFormat = video::EPF_COMPRESSED_RGB_S3TC_DXT1;
    dxt.Width = dxt.Height = 8;
    RefPtr<ITexture> others[] = {driver->createTexture("cube", cube), driver->createTexture("depth", depth),
                                 driver->createTexture("dxt", dxt)};
    for (const RefPtr<ITexture>& other : others) {
        ASSERT_TRUE(other);
        SCOPED_TRACE(other->getName().c_str());
        EXPECT_FALSE(day->setBlendPartner(other.get()));
        // A refused call must leave no partner behind, not just return false.
        EXPECT_FALSE(day->getBlendPartner());
    }
    ASSERT_TRUE(day->setBlendPartner(dusk.get()));
    EXPECT_EQ(day->getBlendPartner().get(), dusk.get());
    ASSERT_TRUE(m->setParameterTexture(r->getParameterID("LightMap"), 0, day.get()));
    EXPECT_EQ(draw(m), 2u);
    const GLuint p = s->getProgram();
    EXPECT_EQ(uniformInts(p, "LightMap", 1), std::vector<int>{0});
    EXPECT_EQ(uniformInts(p, "LightMap_Partner", 1), std::vector<int>{1});
    EXPECT_EQ(boundOnUnit(0), glName(day.get()));
    EXPECT_EQ(boundOnUnit(1), glName(dusk.get()));

    // Its own partner: none, and the texture samples for itself.
    ASSERT_TRUE(day->setBlendPartner(day.get()));
    EXPECT_FALSE(day->getBlendPartner());
    draw(m);
    EXPECT_EQ(boundOnUnit(1), glName(day.get()));
    m->setParameterTexture(r->getParameterID("LightMap"), 0, nullptr);
}

TEST_F(ProgrammableUniforms, PlainValuesMatrixArraysColoursAndDecodedTextureMatrices) {
    CGLSLShader* s = shader(R"(attribute vec4 Position;
attribute vec2 TexCoord0;
uniform mat4 BoneMatrices[3];
uniform mat4 TexCoord0_Transform;
uniform ivec3 Counts;
uniform vec2 Offsets[2];
uniform float Scale;
uniform vec4 Tint;
varying vec4 v;
void main() {
    v = Tint + vec4(Offsets[0], Offsets[1]) + vec4(vec3(Counts), Scale);
    gl_Position = BoneMatrices[0] * Position + BoneMatrices[1] * Position + BoneMatrices[2] * Position
        + TexCoord0_Transform * vec4(TexCoord0, 0.0, 1.0);
}
)",
                            R"(precision mediump float;
varying vec4 v;
void main() { gl_FragColor = v; }
)");
    ASSERT_NE(s, nullptr);
    RendererLayout layout(driver);
    // A vec4 in the shader does not say that it holds a colour, so the type is declared here,
    // before the pass is added. This is why the layout is built by hand instead of through
    // renderer().
    layout.setValueType("Tint", ESPVT_COLOR);
    layout.addPass(s);
    RefPtr<CMaterialRenderer> r = layout.finish("values");
    ASSERT_TRUE(r);
    // Handed to the fixture, which lets go of materials before renderers; r itself ends with the
    // test body.
    renderers.push_back(r);
    CMaterial* m = material(r.get());

    const glm::mat4 a = glm::translate(glm::mat4(1), glm::vec3(1, 2, 3));
    const glm::mat4 b = glm::scale(glm::mat4(1), glm::vec3(2, 3, 4));
    const glm::mat4 t = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(0.1f, 0.2f, 0)), 0.5f, glm::vec3(0, 0, 1));
    const uint16_t bones = r->getParameterID("BoneMatrices");
    ASSERT_TRUE(m->setParameterMatrix(bones, 0, matrix4(glm::value_ptr(a))));
    // Element 1 is left out on purpose, to see what the draw sends for a gap between two set
    // elements.
    ASSERT_TRUE(m->setParameterMatrix(bones, 2, matrix4(glm::value_ptr(b))));
    ASSERT_TRUE(m->setParameterMatrix(r->getParameterID("TexCoord0_Transform"), 0, matrix4(glm::value_ptr(t))));
    ASSERT_TRUE(m->setParameterInt3(r->getParameterID("Counts"), 0, vector3di(4, -5, 6)));
    // Only the second element is set; the first must reach the program as zeros.
    ASSERT_TRUE(m->setParameterFloat2(r->getParameterID("Offsets"), 1, vector2d(0.25f, -8)));
    ASSERT_TRUE(m->setParameterFloat(r->getParameterID("Scale"), 0, 3.5f));
    ASSERT_TRUE(m->setParameterColor(r->getParameterID("Tint"), 0, color{255, 0, 51, 102}));

    // Texture coordinates 0 stored scaled.
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(1u << EVA_POSITION | 1u << EVA_TEXCOORD0);
    ASSERT_TRUE(streams);
    ASSERT_EQ(streams->NormalizerCount, 1);
    streams->Flags |= CVertexStreams::EVSF_NORMALIZED_TEXCOORD;
    // The first vector is the scale and the second the offset, so a stored u of 1 decodes to 1 * 2
    // + 0.5 = 2.5 and a stored v of 1 to 1 * 3 + 0.25 = 3.25.
    streams->getNormalizers()[1] = SVertexNormalizer{vector3d(2, 3, 1), vector3d(0.5f, 0.25f, 0)};
    int8_t map[32];
    // Every entry is one byte, so filling with -1 marks all attributes as absent; only the two
    // that the streams hold are then given an index.
    std::memset(map, -1, sizeof map);
    map[EVA_POSITION] = 0;
    map[EVA_TEXCOORD0] = 1;
    draw(m, streams.get(), map);

    const GLuint p = s->getProgram();
    auto matrixAt = [&](const char* name) {
        const std::vector<float> v = uniformFloats(p, name, 16);
        // A read that does not give 16 floats yields a zero matrix, so the comparison fails
        // instead of make_mat4 reading past the end of the vector.
        return v.size() == 16 ? glm::make_mat4(v.data()) : glm::mat4(0);
    };
    EXPECT_EQ(matrixAt("BoneMatrices[0]"), a);
    EXPECT_EQ(matrixAt("BoneMatrices[1]"), glm::mat4(1)) << "a gap in the array is the identity";
    EXPECT_EQ(matrixAt("BoneMatrices[2]"), b);
    // The texture matrix reads decoded coordinates: t · translate(offset) · scale(scale) in 2D.
    glm::mat4 decoded = t;
    // The offset goes in while t[0] and t[1] are still unscaled. Scaling the columns first would
    // multiply it too, turning 0.5 into 1 and 0.25 into 0.75.
    decoded[2] += t[0] * 0.5f + t[1] * 0.25f;
    decoded[0] *= 2.0f;
    decoded[1] *= 3.0f;
    const glm::mat4 sent = matrixAt("TexCoord0_Transform");
    // This matrix is the result of arithmetic that may round differently in the driver, hence the
    // tolerance; the bone matrices are passed through and compared exactly.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(sent[c][k], decoded[c][k], 1e-6f) << c << "," << k;
    EXPECT_EQ(uniformInts(p, "Counts", 3), (std::vector<int>{4, -5, 6}));
    EXPECT_EQ(uniformFloats(p, "Offsets[0]", 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(uniformFloats(p, "Offsets[1]", 2), (std::vector<float>{0.25f, -8}));
    EXPECT_EQ(uniformFloats(p, "Scale", 1), std::vector<float>{3.5f});
    const std::vector<float> tint = uniformFloats(p, "Tint", 4);
    ASSERT_EQ(tint.size(), 4u);
    // Colour channels arrive divided by 255, red first and alpha last: 255 gives 1, 51 gives 0.2
    // and 102 gives 0.4.
    EXPECT_FLOAT_EQ(tint[0], 1.0f);
    EXPECT_FLOAT_EQ(tint[1], 0.0f);
    EXPECT_FLOAT_EQ(tint[2], 0.2f);
    EXPECT_FLOAT_EQ(tint[3], 0.4f);

    // Without the normaliser the matrix goes as it is.
    streams->Flags &= uint16_t(~CVertexStreams::EVSF_NORMALIZED_TEXCOORD);
    draw(m, streams.get(), map);
    EXPECT_EQ(matrixAt("TexCoord0_Transform"), t);
}

} // namespace
