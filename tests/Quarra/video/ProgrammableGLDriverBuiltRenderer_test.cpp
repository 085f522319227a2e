// A renderer made by the renderer builder, drawn by the programmable driver: what the builder
// binds by convention (material values and textures, texture-bound values, a material light,
// a "global_" parameter) reaches GL.
#include "ProgrammableGLFixture.h"

#include "quarra/video/CLight.h"
#include "quarra/video/CMaterialRendererManager.h"

#include <gtest/gtest.h>

namespace {

using namespace quarra;
using namespace progtest;

using ProgrammableBuiltRenderer = ProgrammableFixture;

// The names pair up by convention: parameter Tint feeds uniform Tint, parameter light0 feeds
// Light[0], and Haze, looked up in the global manager without its prefix, feeds global_Haze.
// DiffuseMap_Size has no parameter here; it follows from the texture bound to DiffuseMap.
TEST_F(ProgrammableBuiltRenderer, ValuesBoundByConventionReachTheProgram) {
    CGLSLShader* s = shader(R"(attribute vec4 Position;
uniform mat4 WorldViewProjectionMatrix;
uniform vec4 Tint;
uniform vec4 global_Haze;
struct SLight { vec4 DiffuseColor; };
uniform SLight Light[1];
varying vec4 v;
void main() {
    v = Tint + global_Haze + Light[0].DiffuseColor;
    gl_Position = WorldViewProjectionMatrix * Position;
}
)",
                            R"(precision mediump float;
uniform sampler2D DiffuseMap;
uniform vec2 DiffuseMap_Size;
varying vec4 v;
void main() { gl_FragColor = texture2D(DiffuseMap, DiffuseMap_Size) * v; }
)");
    ASSERT_NE(s, nullptr);
    CMaterialRendererManager& builder = *driver->getMaterialRendererManager();
    // The builder calls nest: the pass is added between beginTechnique and endTechnique, and the
    // technique between beginMaterialRenderer and endMaterialRenderer, whose result is what
    // getMaterialRenderer looks up.
    ASSERT_EQ(builder.beginMaterialRenderer("built", 0), 1u);
    ASSERT_EQ(builder.beginTechnique("t", 1), 1u);
    builder.addRenderPass(s, SRenderState());
    ASSERT_NE(builder.endTechnique(true, 1), nullptr);
    RefPtr<CMaterialRenderer> r = builder.getMaterialRenderer(builder.endMaterialRenderer());
    ASSERT_TRUE(r);
    renderers.push_back(r);
    CMaterial* m = material(r.get());

    // 0xFFFF is the id of a name that was not found, so the checks below stop the test before a
    // bad id is used.
    const uint16_t tint = r->getParameterID("Tint"), map = r->getParameterID("DiffuseMap");
    const uint16_t light = r->getParameterID("light0");
    ASSERT_NE(tint, 0xFFFF);
    ASSERT_NE(map, 0xFFFF);
    ASSERT_NE(light, 0xFFFF);
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    const uint16_t haze = globals->getParameterID("Haze");
    ASSERT_NE(haze, 0xFFFF);

    // Width and height differ, so DiffuseMap_Size must read back as 8, 4 and a swapped pair would
    // fail.
    RefPtr<ITexture> diffuse = texture("diffuse", 8, 4);
    RefPtr<CLight> lamp;
    CLight::allocate(lamp);
    ASSERT_TRUE(lamp);
    lamp->DiffuseColor = colorf(0.5f, 0.25f, 0.125f, 1);
    ASSERT_TRUE(m->setParameterFloat4(tint, 0, vector4d(0.1f, 0.2f, 0.3f, 0.4f)));
    ASSERT_TRUE(m->setParameterTexture(map, 0, diffuse.get()));
    ASSERT_TRUE(m->setParameterLight(light, 0, lamp.get()));
    ASSERT_TRUE(globals->setParameterFloat4(haze, 0, vector4d(1, 2, 3, 4)));

    EXPECT_EQ(draw(m), 1u);
    const GLuint p = s->getProgram();
    // Exact comparison works because these values are passed through as floats and not computed
    // with.
    EXPECT_EQ(uniformFloats(p, "Tint", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(uniformFloats(p, "global_Haze", 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(uniformFloats(p, "Light[0].DiffuseColor", 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
    EXPECT_EQ(uniformInts(p, "DiffuseMap", 1), std::vector<int>{0});
    EXPECT_EQ(uniformFloats(p, "DiffuseMap_Size", 2), (std::vector<float>{8, 4}));
    EXPECT_EQ(boundOnUnit(0), glName(diffuse.get()));

    // The driver lets go of the material before its light and texture are cleared, and both happen
    // while lamp and diffuse still hold their references.
    driver->setMaterial(nullptr, 0, nullptr);
    m->setParameterLight(light, 0, nullptr);
    m->setParameterTexture(map, 0, nullptr);
}

} // namespace
