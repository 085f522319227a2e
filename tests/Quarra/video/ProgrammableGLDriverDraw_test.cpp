// What a draw of a pass sends besides the material's own values: automatic uniforms, lights and
// vertex attributes; and how passes, programs and the restore treat GL. Values are read back
// from GL.
#include "ProgrammableGLFixture.h"
#include "RecordingLogger.h"

#include "../irradiance/IrradianceFixture.h"

#include "quarra/core/Timer.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CAttenuationTableGenerator.h"
#include "quarra/video/CLookUpTableManager.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace quarra;
using namespace progtest;

using ProgrammableDraw = ProgrammableFixture;

// glm stores a matrix column after column, so a translation sits in floats 12 to 14. expectMatrix
// compares uniforms with glm matrices in that same memory order.
matrix4 fromGlm(const glm::mat4& m) {
    return matrix4(glm::value_ptr(m));
}

// The tolerance is absolute for expected values up to 1 and relative above that. With a tolerance
// of 1e-3, an expected 200 may be off by 0.2, while an expected 0.5 may be off by 0.001.
void expectFloats(const std::vector<float>& actual, std::initializer_list<float> expected, const char* what,
                  float tolerance = 1e-5f) {
    // A size mismatch returns from this helper before the loop, so actual is not indexed past its
    // end. The calling test carries on with its next line.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    size_t i = 0;
    for (float e : expected) {
        EXPECT_NEAR(actual[i], e, tolerance * std::max(1.0f, std::fabs(e))) << what << " [" << i << "]";
        ++i;
    }
}

// Reads the uniform back as 16 floats and compares them one by one, with the same
// absolute-then-relative tolerance as expectFloats. A wrong size ends the helper before anything
// is indexed.
void expectMatrix(GLuint program, const char* name, const glm::mat4& expected) {
    const std::vector<float> v = uniformFloats(program, name, 16);
    ASSERT_EQ(v.size(), 16u) << name;
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], e[i], 1e-5f * std::max(1.0f, std::fabs(e[i]))) << name << " " << i;
}

// A node of the scene being drawn, counted by the test.
class TestNode : public IDrawnNode {
public:
    explicit TestNode(const box3d& box) : box_(box) {}
    // Counting starts at 0, not 1, so references is exactly the number of grabs not yet matched by
    // a drop. The counter is mutable because grab and drop are const.
    void grab() const override { ++references; }
    // Reports that the count reached zero but deletes nothing: the test keeps the node on its
    // stack.
    bool drop() const override { return --references == 0; }
    box3d getDrawnBoundingBox() const override { return box_; }
    mutable int references = 0;

private:
    box3d box_;
};

// The context is the address of a node pointer, not the node itself. A test can therefore change
// or clear the drawn node by assigning its own variable, without registering the source again.
IDrawnNode* nodeFrom(void* context) {
    return *static_cast<IDrawnNode**>(context);
}

// The sum in main has no visual meaning. It makes each uniform contribute to the output, because
// GL may drop an unused uniform at link time, and a dropped one has no location to read back from.
const char* const kAutomaticVertex = R"(attribute vec4 Position;
attribute vec2 TexCoord0;
uniform mat4 WorldMatrix;
uniform mat4 WorldViewProjectionMatrix;
uniform float PointSize;
uniform vec2 CamNearAndFar;
uniform vec3 EyePosition;
uniform vec4 EyePositionOS;
uniform ivec4 Viewport;
uniform vec2 ViewportSize;
uniform vec2 ViewportDimensionInv;
uniform float SystemTime;
uniform vec4 TexCoord0_ScaleOffset;
uniform vec3 TexCoord0_Scale;
uniform vec3 TexCoord0_Offset;
uniform float PositionNormalize;
uniform float TexCoordNormalize;
uniform float NormalNormalize;
uniform vec4 Irradiance_cAr;
uniform vec3 Irradiance_cC;
varying vec4 v;
void main() {
    v = vec4(PointSize, CamNearAndFar, SystemTime) + vec4(EyePosition, 0.0) + EyePositionOS + vec4(Viewport)
        + vec4(ViewportSize, ViewportDimensionInv) + TexCoord0_ScaleOffset + vec4(TexCoord0_Scale + TexCoord0_Offset, 0.0)
        + vec4(PositionNormalize, TexCoordNormalize, NormalNormalize, 0.0) + Irradiance_cAr
        + vec4(Irradiance_cC, 0.0) + vec4(TexCoord0, 0.0, 0.0);
    gl_Position = WorldViewProjectionMatrix * Position + WorldMatrix * Position;
}
)";
const char* const kVaryingFragment = R"(precision mediump float;
varying vec4 v;
void main() { gl_FragColor = v; }
)";

TEST_F(ProgrammableDraw, AutomaticUniformsOfCameraViewportTimeAndStreams) {
    CGLSLShader* s = shader(kAutomaticVertex, kVaryingFragment);
    ASSERT_NE(s, nullptr);
    // The point size is a shadow-only value of the pass's render states.
    SRenderState state;
    state.PointSize = 3.0f;
    CMaterial* m = material(renderer({s}, state));

    // The translation and the uneven scale make the order of multiplication matter, so a matrix
    // product built the wrong way round gives different numbers.
    const glm::mat4 w = glm::scale(glm::translate(glm::mat4(1), glm::vec3(1, -2, 3)), glm::vec3(2, 2, 0.5f));
    const glm::mat4 v = glm::lookAt(glm::vec3(4, 3, 10), glm::vec3(0, 1, 0), glm::vec3(0, 1, 0));
    // Near 0.5 and far 200 are given to the driver only inside this matrix. CamNearAndFar has to
    // be recovered from its elements, which costs precision and explains the looser tolerance used
    // for it below.
    const glm::mat4 p = glm::perspective(0.9f, 1.5f, 0.5f, 200.0f);
    driver->setTransform(ETS_WORLD, fromGlm(w));
    driver->setTransform(ETS_VIEW, fromGlm(v));
    driver->setTransform(ETS_PROJECTION, fromGlm(p));
    // The rectangle is given by its corners, while the Viewport uniform holds origin and size: 34
    // - 2 = 32 wide and 20 - 4 = 16 high.
    driver->getCurrentRenderTarget()->setViewport(rect(2, 4, 34, 20));
    // The timer counts milliseconds, and the float uniform SystemTime is in seconds, so 12345 must
    // arrive as 12.345.
    Timer::setTime(12345);

    // Positions stored as normalised shorts, texture coordinates as normalised unsigned shorts.
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(1u << EVA_POSITION | 1u << EVA_TEXCOORD0);
    // Stream 0 holds the positions and stream 1 the texture coordinates. The normalizers and the
    // attribute map below use the same two indices and must stay in step with them.
    streams->getStreams()[0].ValueType = EVVT_SHORT;
    streams->getStreams()[0].ComponentCount = 3;
    streams->getStreams()[1].ValueType = EVVT_UNSIGNED_SHORT;
    streams->getStreams()[1].ComponentCount = 2;
    streams->Flags |= CVertexStreams::EVSF_NORMALIZED_POSITION | CVertexStreams::EVSF_NORMALIZED_TEXCOORD;
    // The first vector is the scale and the second the offset, applied as stored * scale + offset.
    // A stored x of 3 decodes to 3 * 2 + 1 = 7.
    streams->getNormalizers()[0] = SVertexNormalizer{vector3d(2, 4, 8), vector3d(1, 0, -1)};
    streams->getNormalizers()[1] = SVertexNormalizer{vector3d(0.5f, 0.25f, 1), vector3d(0.125f, 0.75f, 0)};
    int8_t map[32];
    // An entry of -1 means that no stream feeds the attribute. Filling the bytes with -1 marks all
    // 32 as absent before the two present ones are given their stream index.
    std::memset(map, -1, sizeof map);
    map[EVA_POSITION] = 0;
    map[EVA_TEXCOORD0] = 1;
    draw(m, streams.get(), map);

    const GLuint program = s->getProgram();
    expectFloats(uniformFloats(program, "PointSize", 1), {3.0f}, "point size");
    expectFloats(uniformFloats(program, "CamNearAndFar", 2), {0.5f, 200.0f}, "near and far", 1e-3f);
    expectFloats(uniformFloats(program, "EyePosition", 3), {4, 3, 10}, "eye");
    // Object space is that of the stored positions: the world matrix decodes them (below).
    const glm::mat4 decoded = glm::scale(glm::translate(w, glm::vec3(1, 0, -1)), glm::vec3(2, 4, 8));
    // Undoing the world matrix takes the eye (4, 3, 10) to (1.5, 2.5, 14). Undoing the decoding,
    // minus (1, 0, -1) and divided by (2, 4, 8), then gives (0.25, 0.625, 1.875).
    const glm::vec4 eyeOS = glm::inverse(decoded) * glm::vec4(4, 3, 10, 1);
    expectFloats(uniformFloats(program, "EyePositionOS", 4), {eyeOS.x, eyeOS.y, eyeOS.z, 1}, "eye in object space");
    EXPECT_EQ(uniformInts(program, "Viewport", 4), (std::vector<int>{2, 4, 32, 16}));
    expectFloats(uniformFloats(program, "ViewportSize", 2), {32, 16}, "viewport size");
    expectFloats(uniformFloats(program, "ViewportDimensionInv", 2), {1.0f / 32, 1.0f / 16}, "inverse size");
    expectFloats(uniformFloats(program, "SystemTime", 1), {12.345f}, "time");
    expectFloats(uniformFloats(program, "TexCoord0_ScaleOffset", 4), {0.5f, 0.25f, 0.125f, 0.75f}, "scale offset");
    expectFloats(uniformFloats(program, "TexCoord0_Scale", 3), {0.5f, 0.25f, 1}, "scale");
    expectFloats(uniformFloats(program, "TexCoord0_Offset", 3), {0.125f, 0.75f, 0}, "offset");
    // The factor is one over the largest value of the stored type: 32767 for signed shorts here,
    // 65535 for the unsigned shorts of the texture coordinates. A shader multiplies by it to bring
    // raw integers into the unit range.
    expectFloats(uniformFloats(program, "PositionNormalize", 1), {1.0f / 32767}, "position normaliser");
    expectFloats(uniformFloats(program, "TexCoordNormalize", 1), {1.0f / 65535}, "texcoord normaliser");
    expectFloats(uniformFloats(program, "NormalNormalize", 1), {1.0f}, "no normal stream");

    // The world matrix decodes the positions for this draw: W · translate(offset) · scale(scale).
    expectMatrix(program, "WorldMatrix", decoded);
    // Column vectors are multiplied from the right: a stored position is decoded first, then
    // placed in the world, then viewed and projected.
    expectMatrix(program, "WorldViewProjectionMatrix", p * v * decoded);
    // ... and is the world transform again afterwards.
    EXPECT_TRUE(driver->getMatrix(68).equals(fromGlm(w)));
    // If the decoding matrix stayed in place after the draw, the next draw of normalised positions
    // would apply scale and offset twice.
    EXPECT_TRUE(driver->getTransform(ETS_WORLD).equals(fromGlm(w)));
    const glm::mat4 pvw = p * v * w;
    // Entry 72 is expected to hold projection * view * world. It must follow the world matrix back
    // as well, so no product made with the decoding matrix may remain.
    const matrix4& derived = driver->getMatrix(72);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(derived[i], glm::value_ptr(pvw)[i], 1e-5f * std::max(1.0f, std::fabs(glm::value_ptr(pvw)[i])));

    // Unmarked streams and a position-only map: no scale, factor 1, the plain world matrix.
    streams->Flags &= uint16_t(~(CVertexStreams::EVSF_NORMALIZED_POSITION | CVertexStreams::EVSF_NORMALIZED_TEXCOORD));
    // The normalizers still hold their scales and offsets; just the two flag bits were cleared.
    // The neutral values below thus show that the flags decide whether normalizers are used.
    draw(m, streams.get(), map);
    expectFloats(uniformFloats(program, "TexCoord0_ScaleOffset", 4), {1, 1, 0, 0}, "no scale offset");
    expectFloats(uniformFloats(program, "TexCoord0_Scale", 3), {1, 1, 1}, "no scale");
    expectFloats(uniformFloats(program, "TexCoord0_Offset", 3), {0, 0, 0}, "no offset");
    expectFloats(uniformFloats(program, "PositionNormalize", 1), {1.0f}, "unmarked positions");
    expectMatrix(program, "WorldMatrix", w);
    // The time is set through a static function and outlives this test, so it is put back to 0 for
    // whatever runs next.
    Timer::setTime(0);
}

// The type of the uniform chooses the unit: an int receives the raw millisecond count, 98765,
// where a float would receive seconds, 98.765.
TEST_F(ProgrammableDraw, TimeIsIntegerMillisecondsForIntegerUniforms) {
    CGLSLShader* s = shader(R"(attribute vec4 Position;
uniform int Time;
uniform ivec2 CamNearAndFar;
void main() { gl_Position = Position * float(Time + CamNearAndFar.x + CamNearAndFar.y); }
)",
                            "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(s, nullptr);
    CMaterial* m = material(renderer({s}));
    driver->setTransform(ETS_PROJECTION, fromGlm(glm::perspective(1.0f, 1.0f, 2.0f, 50.0f)));
    Timer::setTime(98765);
    draw(m);
    EXPECT_EQ(uniformInts(s->getProgram(), "Time", 1), std::vector<int>{98765});
    const std::vector<int> nearFar = uniformInts(s->getProgram(), "CamNearAndFar", 2);
    ASSERT_EQ(nearFar.size(), 2u);
    // The distances are worked out from the projection matrix in floating point before they become
    // integers. A result just under 2 may be cut to 1, hence the allowance of one.
    EXPECT_NEAR(nearFar[0], 2, 1);
    EXPECT_NEAR(nearFar[1], 50, 1);
    Timer::setTime(0);
}

TEST_F(ProgrammableDraw, IrradianceIsSampledAtTheDrawnNodeAndTheNodeIsLetGo) {
    kztest::TempDir dir;
    float values[33];
    // The values run from 0.1 to 3.3 and are all different, so a coefficient taken from the wrong
    // position shows up in the comparison.
    for (int i = 0; i < 33; ++i) values[i] = 0.1f * float(i + 1);
    const std::string path = irrtest::writeIrradiance(
        dir, "one.ird",
        irrtest::spec({irrtest::volume(irrtest::vec(1000, 0, 0), irrtest::vec(1010, 10, 10), 2, 20, 1,
                                       irrtest::constantFill(values))}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager* irradiance = driver->getIrradianceManager();
    ASSERT_TRUE(irradiance->load(path.c_str()));

    CGLSLShader* s = shader(kAutomaticVertex, kVaryingFragment);
    ASSERT_NE(s, nullptr);
    CMaterial* m = material(renderer({s}));
    float atNode[33], atOrigin[33];
    // The point is the centre of the box given to the node further down. The expected constants
    // come from the driver's own irradiance manager, so this test checks where the draw samples,
    // not the arithmetic of the sampling.
    irradiance->computeShaderConstants(atNode, IrradianceVector{1005, 5, 5});
    irradiance->computeShaderConstants(atOrigin, IrradianceVector{0, 0, 0});
    // If both places gave the same constants, the comparisons below could not tell a draw that
    // ignores the node from one that uses it.
    ASSERT_NE(atNode[0], atOrigin[0]);

    // Without a node: the origin.
    draw(m);
    const GLuint program = s->getProgram();
    expectFloats(uniformFloats(program, "Irradiance_cAr", 4), {atOrigin[0], atOrigin[1], atOrigin[2], atOrigin[3]},
                 "origin cAr");

    TestNode node(box3d(vector3d(1000, 0, 0), vector3d(1010, 10, 10)));
    IDrawnNode* current = &node;
    // The address of current is registered, not the node, so the assignment of null further down
    // takes effect at the next draw.
    driver->setDrawnNodeSource(&nodeFrom, &current);
    draw(m);
    expectFloats(uniformFloats(program, "Irradiance_cAr", 4), {atNode[0], atNode[1], atNode[2], atNode[3]}, "cAr");
    // cAr takes the first four of the 33 floats. cC starts at index 24, after six groups of four,
    // and its vec3 takes three floats.
    expectFloats(uniformFloats(program, "Irradiance_cC", 3), {atNode[24], atNode[25], atNode[26]}, "cC");
    EXPECT_EQ(node.references, 1) << "held while the pass is drawn";
    // The reference taken for the draw outlasts the draw call and ends with this call. It has to
    // end before node leaves the stack.
    driver->releaseDrawnNode();
    EXPECT_EQ(node.references, 0);

    current = nullptr;
    // A source that returns null counts the same as no source at all: sampling goes back to the
    // origin instead of staying at the last node.
    draw(m);
    expectFloats(uniformFloats(program, "Irradiance_cAr", 4), {atOrigin[0], atOrigin[1], atOrigin[2], atOrigin[3]},
                 "origin again");
    // The registered context points to a local variable, so the source is removed before the test
    // returns.
    driver->setDrawnNodeSource(nullptr, nullptr);
}

// --- lights ------------------------------------------------------------------------------------

const char* const kLightVertex = R"(attribute vec4 Position;
struct SLight {
    vec4 Position;
    vec4 PositionOS;
    vec3 Direction;
    vec4 DirectionOS;
    vec3 Attenuation;
    float Intensity;
    vec4 AmbientColor;
    vec3 DiffuseColor;
    vec4 SpecularColor;
    vec4 AmbientColorMultiplied;
    vec4 DiffuseColorMultiplied;
    vec3 SpecularColorMultiplied;
    float SpotExponent;
    float SpotCutoff;
    vec4 SecondSpecularColor;
};
uniform SLight Light[2];
varying vec4 v;
void main() {
    v = vec4(0.0);
    for (int i = 0; i < 2; ++i) {
        v += Light[i].Position + Light[i].PositionOS + vec4(Light[i].Direction, 0.0) + Light[i].DirectionOS
            + vec4(Light[i].Attenuation, Light[i].Intensity) + Light[i].AmbientColor
            + vec4(Light[i].DiffuseColor, Light[i].SpotExponent) + Light[i].SpecularColor
            + Light[i].AmbientColorMultiplied + Light[i].DiffuseColorMultiplied
            + vec4(Light[i].SpecularColorMultiplied, Light[i].SpotCutoff) + Light[i].SecondSpecularColor;
    }
    gl_Position = Position;
}
)";

// A light whose transform is owned by the fixture. The light keeps a pointer to the placement
// member, so a fixture must stay where it was constructed, and outlive the use of its light; a
// copy would leave the light pointing into the old object.
struct SLightFixture {
    RefPtr<CLight> light;
    matrix4 placement;

    SLightFixture(const glm::mat4& transform, uint16_t type) : placement(fromGlm(transform)) {
        matrix4** slot = nullptr;
        // Besides the light, allocate hands back the place where the light stores its matrix
        // pointer. Writing the address of placement there gives the light its position and
        // direction.
        CLight::allocate(light, &slot);
        if (!light || !slot) return;
        *slot = &placement;
        light->Type = type;
        light->AmbientColor = colorf(0.1f, 0.2f, 0.3f, 0.4f);
        light->DiffuseColor = colorf(0.5f, 0.6f, 0.7f, 0.8f);
        light->SpecularColor = colorf(0.9f, 1.0f, 0.25f, 0.5f);
        // An intensity other than 1 tells the multiplied colours from the plain ones. Ambient
        // (0.1, 0.2, 0.3, 0.4) becomes (0.2, 0.4, 0.6, 0.8), alpha included.
        light->Intensity = 2.0f;
        light->setAttenuation(vector3d(1, 0.5f, 0.25f));
        // The falloff arrives in the shader as SpotExponent, and the outer cone angle set next
        // arrives as SpotCutoff, still in the unit given here: 40 stays 40.
        light->setFalloff(3.0f);
        light->setOuterConeAngle(40.0f);
    }
};

TEST_F(ProgrammableDraw, LightValuesOfPointAndDirectionalLightsInWorldAndObjectSpace) {
    CGLSLShader* s = shader(kLightVertex, kVaryingFragment);
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    const uint16_t light0 = r->getParameterID("light0"), light1 = r->getParameterID("light1");
    ASSERT_NE(light0, 0xFFFF);
    ASSERT_NE(light1, 0xFFFF);

    // The rotation is applied after the translation in glm's sense, so the fourth column stays (1,
    // 2, 3). The third column becomes (0, -sin 0.3, cos 0.3), about (0, -0.296, 0.955), and is the
    // expected direction.
    const glm::mat4 pointPlacement = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)), 0.3f, glm::vec3(1, 0, 0));
    const glm::mat4 sunPlacement = glm::rotate(glm::mat4(1), 0.8f, glm::vec3(0, 1, 1));
    SLightFixture point(pointPlacement, ELT_POINT), sun(sunPlacement, ELT_DIRECTIONAL);
    ASSERT_TRUE(point.light && sun.light);
    ASSERT_TRUE(m->setParameterLight(light0, 0, point.light.get()));
    ASSERT_TRUE(m->setParameterLight(light1, 0, sun.light.get()));
    // The spot table is brought up to date first, so the stale mark found after the draw must come
    // from the draw itself.
    point.light->updateSpotTable(driver);
    ASSERT_FALSE(point.light->isSpotTableStale());

    const glm::mat4 w = glm::rotate(glm::scale(glm::translate(glm::mat4(1), glm::vec3(-3, 1, 2)), glm::vec3(2, 1, 0.5f)),
                                    0.4f, glm::vec3(0, 0, 1));
    driver->setTransform(ETS_WORLD, fromGlm(w));
    draw(m);
    const GLuint program = s->getProgram();
    const glm::mat4 wi = glm::inverse(w);

    // The point light: its translation and third axis.
    const glm::vec3 position(pointPlacement[3]);
    const glm::vec3 direction(pointPlacement[2]);
    expectFloats(uniformFloats(program, "Light[0].Position", 4), {1, 2, 3, 1}, "position");
    // A point light has w = 1, so the whole inverse applies, its translation included.
    const glm::vec4 os = wi * glm::vec4(position, 1);
    expectFloats(uniformFloats(program, "Light[0].PositionOS", 4), {os.x, os.y, os.z, os.w}, "position OS");
    expectFloats(uniformFloats(program, "Light[0].Direction", 3), {direction.x, direction.y, direction.z}, "direction");
    // For a point light, DirectionOS is the object-space position divided by its length over all
    // four components. With (2, 2, 0, 1) the length is 3, and the result is (2/3, 2/3, 0, 1/3), w
    // included.
    const glm::vec4 unit = os / glm::length(os);
    expectFloats(uniformFloats(program, "Light[0].DirectionOS", 4), {unit.x, unit.y, unit.z, unit.w}, "direction OS");
    expectFloats(uniformFloats(program, "Light[0].Attenuation", 3), {1, 0.5f, 0.25f}, "attenuation");
    expectFloats(uniformFloats(program, "Light[0].Intensity", 1), {2}, "intensity");
    expectFloats(uniformFloats(program, "Light[0].AmbientColor", 4), {0.1f, 0.2f, 0.3f, 0.4f}, "ambient");
    // The colour has four components, but the uniform is a vec3, so the alpha of 0.8 is left out.
    // The size of the uniform decides how many floats are sent.
    expectFloats(uniformFloats(program, "Light[0].DiffuseColor", 3), {0.5f, 0.6f, 0.7f}, "diffuse");
    expectFloats(uniformFloats(program, "Light[0].SpecularColor", 4), {0.9f, 1.0f, 0.25f, 0.5f}, "specular");
    expectFloats(uniformFloats(program, "Light[0].AmbientColorMultiplied", 4), {0.2f, 0.4f, 0.6f, 0.8f}, "ambient x");
    expectFloats(uniformFloats(program, "Light[0].DiffuseColorMultiplied", 4), {1.0f, 1.2f, 1.4f, 1.6f}, "diffuse x");
    expectFloats(uniformFloats(program, "Light[0].SpecularColorMultiplied", 3), {1.8f, 2.0f, 0.5f}, "specular x");
    expectFloats(uniformFloats(program, "Light[0].SpotExponent", 1), {3}, "spot exponent");
    expectFloats(uniformFloats(program, "Light[0].SpotCutoff", 1), {40}, "spot cutoff");
    EXPECT_TRUE(point.light->isSpotTableStale()) << "sending the exponent marks the spot table";
    // Lights have no second specular colour: the uniform keeps the value it was linked with.
    expectFloats(uniformFloats(program, "Light[0].SecondSpecularColor", 4), {0, 0, 0, 0}, "second specular");

    // The directional light: its direction only, with w = 0, turned by W⁻¹ in object space.
    const glm::vec3 sunDirection(sunPlacement[2]);
    expectFloats(uniformFloats(program, "Light[1].Position", 4), {sunDirection.x, sunDirection.y, sunDirection.z, 0},
                 "sun position");
    // Taking the 3 x 3 part drops the translation, which matches w = 0. The result is not
    // normalised again, so the scale of the world matrix remains in its length.
    const glm::vec3 turned = glm::mat3(wi) * sunDirection;
    expectFloats(uniformFloats(program, "Light[1].PositionOS", 4), {turned.x, turned.y, turned.z, 0}, "sun OS");
    expectFloats(uniformFloats(program, "Light[1].DirectionOS", 4), {turned.x, turned.y, turned.z, 0},
                 "sun direction OS");

    // An element without a light sends the driver's default light (black, attenuation 1, 0, 0).
    CMaterial* unlit = material(r);
    // Just light0 is set. Light[1] in the program still holds the sun's values from the previous
    // draw, so the default light has to be sent over them; leaving the uniforms alone would fail
    // the checks below.
    ASSERT_TRUE(unlit->setParameterLight(light0, 0, point.light.get()));
    draw(unlit);
    CLight* fallback = driver->getDefaultLight();
    ASSERT_NE(fallback, nullptr);
    expectFloats(uniformFloats(program, "Light[1].DiffuseColor", 3),
                 {fallback->DiffuseColor.R, fallback->DiffuseColor.G, fallback->DiffuseColor.B}, "default diffuse");
    const vector3d& a = fallback->getAttenuation();
    expectFloats(uniformFloats(program, "Light[1].Attenuation", 3), {a.X, a.Y, a.Z}, "default attenuation");
    expectFloats(uniformFloats(program, "Light[1].Position", 4), {0, 0, 0, 1}, "default position");
    // The driver gives up the material first, then both materials drop their lights while the
    // fixtures that own the placement matrices are still alive.
    driver->setMaterial(nullptr, 0, nullptr);
    m->setParameterLight(light0, 0, nullptr);
    m->setParameterLight(light1, 0, nullptr);
    unlit->setParameterLight(light0, 0, nullptr);
}

TEST_F(ProgrammableDraw, StaleLookUpTablesAreRebuiltAndBoundOnTheUnitTheUniformNames) {
    CGLSLShader* s = shader(kPositionVertex, R"(precision mediump float;
uniform sampler2D LightAtt;
uniform sampler2D LightSpot;
void main() { gl_FragColor = texture2D(LightAtt, vec2(0.5)) + texture2D(LightSpot, vec2(0.5)); }
)");
    ASSERT_NE(s, nullptr);
    // The two samplers described as a dump of the program would describe them.
    auto* parameters = const_cast<SShaderParameterDef*>(s->getParameters(0));
    for (uint16_t i = 0; i < s->getParameterCount(0); ++i) {
        // SubID is the texture unit the draw must use. The comma keeps both assignments under the
        // one condition; with a semicolon between them, the second would run for each parameter.
        if (parameters[i].Name == SSharedString("LightAtt")) parameters[i].Type = ESPT_LIGHT_ATTENUATION_LUT, parameters[i].SubID = 3;
        if (parameters[i].Name == SSharedString("LightSpot")) parameters[i].Type = ESPT_LIGHT_SPOTLIGHT_LUT, parameters[i].SubID = 4;
    }
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    SLightFixture point(glm::mat4(1), ELT_POINT);
    ASSERT_TRUE(m->setParameterLight(r->getParameterID("light"), 0, point.light.get()));
    ASSERT_TRUE(point.light->isAttenuationTableStale());
    ASSERT_TRUE(point.light->isSpotTableStale());

    // A table already registered under the name of the light's coefficients is the one used.
    RefPtr<CAttenuationTableGenerator> generator(new CAttenuationTableGenerator(0, 1, 0.5f, 0.25f));
    RefPtr<ITexture> table = texture("attenuation", 4, 1);
    ASSERT_NE(driver->getLookUpTableManager()->insertTable(generator->getName().c_str(), table.get(), false), 0xFFFF);

    draw(m);
    const GLuint program = s->getProgram();
    EXPECT_FALSE(point.light->isAttenuationTableStale());
    EXPECT_FALSE(point.light->isSpotTableStale());
    // Comparing pointers shows that the registered table was taken over by name. Its size of 4 x 1
    // played no part in the match.
    EXPECT_EQ(point.light->getAttenuationTable(), table.get());
    EXPECT_EQ(boundOnUnit(3), glName(table.get()));
    EXPECT_EQ(uniformInts(program, "LightAtt", 1), std::vector<int>{3});
    EXPECT_EQ(uniformInts(program, "LightSpot", 1), std::vector<int>{4});
    m->setParameterLight(r->getParameterID("light"), 0, nullptr);
    // The light refers to its table, so it is released before the manager removes its tables.
    point.light = nullptr;
    driver->getLookUpTableManager()->removeTables(true);
}

// A light's attenuation table made by the driver's own manager on this GLES 2 context: a 2D
// texture of a format GL takes, bound for the draw and sampled by a shader that reads it (and
// decodes 8-bit tables); the drawn row reads back as the table's ramp.
TEST_F(ProgrammableDraw, ALightsTableIsBuiltOnTheDriverAndSampledByAShader) {
    // The format depends on what the context can do, so the shader text is chosen at run time to
    // match it.
    const video::EPixelFormat format = CLookUpTableManager::getTableFormat(driver);
    ASSERT_NE(format, video::EPF_UNKNOWN);
    // The 8-bit format spreads one value over three bytes, red highest. The weights are 65536 *
    // 255, 256 * 255 and 255 over 2^24 - 1, because sampling has already divided each byte by 255.
    // Bytes 128, 0, 0 give 128 * 65536 / 16777215, about 0.5.
    const std::string fragment = std::string(format == video::EPF_R8G8B8A8 ? "#define QUARRA_LUT_RGBA8\n" : "") +
                                 R"(precision highp float;
uniform sampler2D LightAtt;
void main() {
    vec4 t = texture2D(LightAtt, vec2(gl_FragCoord.x / 64.0, 0.5));
#ifdef QUARRA_LUT_RGBA8
    float v = dot(t.rgb, vec3(16711680.0, 65280.0, 255.0) / 16777215.0);
#else
    float v = t.r;
#endif
    gl_FragColor = vec4(v, v, v, 1.0);
}
)";
    CGLSLShader* s = shader(kPositionVertex, fragment.c_str());
    ASSERT_NE(s, nullptr);
    auto* parameters = const_cast<SShaderParameterDef*>(s->getParameters(0));
    for (uint16_t i = 0; i < s->getParameterCount(0); ++i)
        if (parameters[i].Name == SSharedString("LightAtt")) parameters[i].Type = ESPT_LIGHT_ATTENUATION_LUT, parameters[i].SubID = 2;
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    SLightFixture point(glm::mat4(1), ELT_POINT);
    ASSERT_TRUE(m->setParameterLight(r->getParameterID("light"), 0, point.light.get()));

    kztest::ScopedLogger log;
    draw(m);
    // The message indexes the first log line, which exists whenever it is needed: gtest evaluates
    // the streamed text after a failed check, and this one fails when there is at least one line.
    EXPECT_TRUE(log->lines().empty()) << log->lines()[0].text;
    ITexture* table = point.light->getAttenuationTable();
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(point.light->isAttenuationTableStale());
    EXPECT_EQ(table->getType(), ETT_2D);
    EXPECT_EQ(table->getPixelFormat(), format);
    EXPECT_EQ(boundOnUnit(2), glName(table));

    // Drawn over the 64 x 64 screen: pixel x samples texel 8x + 4 of the ramp 1 - i / 512.
    const GLuint program = s->getProgram();
    // From here on GL is called directly, around the driver. The program is still current after
    // draw, which the uniform call below depends on.
    const GLint position = glGetAttribLocation(program, "Position");
    ASSERT_GE(position, 0);
    // Four corners of four floats each, ordered for a triangle strip. With the identity matrix
    // they are already clip coordinates and cover the whole viewport.
    const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    const float identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "WorldViewProjectionMatrix"), 1, GL_FALSE, identity);
    glBindFramebuffer(GL_FRAMEBUFFER, rig->screenBuffer->framebuffer());
    glViewport(0, 0, 64, 64);
    // State left by the driver's draw could blend, reject or mask pixels, so it is switched off
    // before the table values are drawn.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With no buffer bound, the pointer passed below is read as a client memory address. With a
    // buffer bound, GL would take the address of quad as an offset into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 4, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> row(64 * 4);
    // One row is enough, since the shader's result depends on x alone. The vector holds exactly 64
    // pixels of four bytes.
    glReadPixels(0, 0, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glDisableVertexAttribArray(GLuint(position));
    // The direct calls have left GL in a state the driver does not know of. Restoring sends its
    // recorded state again before the driver is used further.
    driver->restoreShadowState();
    for (int x = 0; x < 64; ++x) {
        // The centre of pixel x is at (x + 0.5) / 64, which times 512 texels is 8x + 4. Pixel 0
        // expects 1 - 4 / 512 = 0.992, or 253 as a byte; pixel 63 expects about 2.
        const float expected = 1.0f - float(8 * x + 4) / 512.0f;
        EXPECT_NEAR(row[size_t(x) * 4], expected * 255.0f, 1.01f) << "pixel " << x;
    }
    m->setParameterLight(r->getParameterID("light"), 0, nullptr);
    point.light = nullptr;
    driver->getLookUpTableManager()->removeTables(true);
}

const char* const kTintFragment = R"(precision mediump float;
uniform vec4 Tint;
void main() { gl_FragColor = Tint; }
)";

// --- vertex attributes ------------------------------------------------------------------------------

const char* const kAttributeVertex = R"(attribute vec4 Position;
attribute vec3 Normal;
attribute vec4 Color0;
attribute vec2 TexCoord0;
attribute vec4 Tangent0;
void main() { gl_Position = Position + vec4(Normal, 0.0) + Color0 + vec4(TexCoord0, 0.0, 0.0) + Tangent0; }
)";

// The fields start at -1, which matches neither GL_TRUE nor GL_FALSE. An attribute the program
// lacks therefore fails the checks instead of passing for a disabled one.
struct SAttributeState {
    GLint enabled = -1, size = -1, type = -1, normalized = -1, stride = -1, buffer = -1;
    void* pointer = nullptr;
    float current[4] = {-1, -1, -1, -1};
};

SAttributeState attributeState(GLuint program, const char* name) {
    SAttributeState s;
    const GLint location = glGetAttribLocation(program, name);
    if (location < 0) return s;
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.enabled);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_SIZE, &s.size);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_TYPE, &s.type);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &s.normalized);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &s.stride);
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &s.buffer);
    glGetVertexAttribPointerv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_POINTER, &s.pointer);
    // The current value is what the shader reads while the attribute's array is disabled, so this
    // is where the defaults show.
    glGetVertexAttribfv(GLuint(location), GL_CURRENT_VERTEX_ATTRIB, s.current);
    return s;
}

TEST_F(ProgrammableDraw, AttributesFromGLAndClientBuffersDefaultsWhereNoStreamFeedsOne) {
    CGLSLShader* s = shader(kAttributeVertex, kTintFragment);
    ASSERT_NE(s, nullptr);
    CMaterial* m = material(renderer({s}));

    // Each buffer has room for four vertices: 48 bytes at a stride of 12 for the positions, 16
    // bytes at a stride of 4 for the colours.
    auto* positions = new uint8_t[48]();
    RefPtr<IBuffer> gpu = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 48, positions, true);
    auto* colours = new uint8_t[16]();
    RefPtr<IBuffer> client = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 16, colours, true);
    ASSERT_TRUE(gpu && client);
    RefPtr<CVertexStreams> streams =
        CVertexStreams::allocate(1u << EVA_POSITION | 1u << EVA_TEXCOORD0 | 1u << EVA_COLOR0 | 1u << EVA_NORMAL);
    ASSERT_TRUE(streams);
    SVertexStream* position = streams->findStream(EVA_POSITION);
    position->Buffer = gpu;
    position->ValueType = EVVT_FLOAT;
    position->ComponentCount = 3;
    position->Stride = 12;
    SVertexStream* colour = streams->findStream(EVA_COLOR0);
    colour->Buffer = client;
    colour->ValueType = EVVT_UNSIGNED_BYTE;
    colour->ComponentCount = 4;
    colour->Stride = 4;
    // A normal stream of four components feeds a vec3 input with three; texture coordinates have
    // a stream without a buffer.
    SVertexStream* normal = streams->findStream(EVA_NORMAL);
    normal->Buffer = gpu;
    normal->ValueType = EVVT_SHORT;
    normal->ComponentCount = 4;
    normal->Offset = 8;
    normal->Stride = 12;
    // Builds the attribute-to-stream table from the streams, in the same form as the maps filled
    // by hand: an index for each attribute, or -1.
    SVertexAttributeStreamMap table(*streams);

    // Recording begins after the setup, so the counts below cover the draws and not the creation
    // of shader and buffers.
    recorder = std::make_unique<gltest::GLCallRecorder>();
    draw(m, streams.get(), table.StreamIndex);
    const GLuint program = s->getProgram();
    const GLuint gpuName = static_cast<CGLBuffer*>(gpu.get())->getName();
    // Name 0 means no buffer in GL, so without this check the comparisons with gpuName could match
    // an attribute that has none.
    ASSERT_NE(gpuName, 0u);

    const SAttributeState p = attributeState(program, "Position");
    EXPECT_EQ(p.enabled, GL_TRUE);
    EXPECT_EQ(p.size, 3);
    EXPECT_EQ(p.type, GL_FLOAT);
    EXPECT_EQ(p.normalized, GL_FALSE);
    EXPECT_EQ(p.stride, 12);
    EXPECT_EQ(GLuint(p.buffer), gpuName);
    // While a buffer is bound, the pointer is an offset into it, so null means the stream starts
    // at byte 0. The normal stream, with Offset 8, reads back as address 8 in the same way.
    EXPECT_EQ(p.pointer, nullptr);

    const SAttributeState c = attributeState(program, "Color0");
    EXPECT_EQ(c.enabled, GL_TRUE);
    EXPECT_EQ(c.size, 4);
    EXPECT_EQ(c.type, GL_UNSIGNED_BYTE);
    // No normalising flag was set on the streams. Colour bytes are normalised all the same, so 255
    // reads as 1.0 in the shader, and so are the shorts of the normal below.
    EXPECT_EQ(c.normalized, GL_TRUE);
    EXPECT_EQ(c.buffer, 0);
    // A client buffer has no GL name. Its attribute points straight at the buffer's memory, which
    // must stay valid until GL has drawn from it.
    EXPECT_EQ(c.pointer, client->Data);

    const SAttributeState n = attributeState(program, "Normal");
    EXPECT_EQ(n.enabled, GL_TRUE);
    EXPECT_EQ(n.size, 3);
    EXPECT_EQ(n.type, GL_SHORT);
    EXPECT_EQ(n.normalized, GL_TRUE);
    EXPECT_EQ(GLuint(n.buffer), gpuName);
    EXPECT_EQ(n.pointer, reinterpret_cast<void*>(8));

    const SAttributeState t = attributeState(program, "TexCoord0");
    // A stream without a buffer counts as no stream: the array stays off and the default (0, 0, 0,
    // 1) is used. Tangent0, which has no stream at all, gets its own default.
    EXPECT_EQ(t.enabled, GL_FALSE);
    EXPECT_EQ(std::vector<float>(t.current, t.current + 4), (std::vector<float>{0, 0, 0, 1}));
    const SAttributeState tangent = attributeState(program, "Tangent0");
    EXPECT_EQ(tangent.enabled, GL_FALSE);
    EXPECT_EQ(std::vector<float>(tangent.current, tangent.current + 4), (std::vector<float>{1, 0, 0, 1}));
    // Position, Color0 and Normal have a stream with a buffer; the other two inputs of the shader
    // do not.
    EXPECT_EQ(recorder->count("glEnableVertexAttribArray"), 3u);

    // The same streams again: no enable changes reach GL.
    recorder->clear();
    draw(m, streams.get(), table.StreamIndex);
    EXPECT_EQ(recorder->count("glEnableVertexAttribArray"), 0u);
    EXPECT_EQ(recorder->count("glDisableVertexAttribArray"), 0u);

    // Without the colour stream only its array is disabled, and it takes the default colour.
    int8_t withoutColour[32];
    // The copy takes 32 bytes, the size of the local array, so the table's own index array must
    // have at least that many entries.
    std::memcpy(withoutColour, table.StreamIndex, sizeof withoutColour);
    withoutColour[EVA_COLOR0] = -1;
    recorder->clear();
    draw(m, streams.get(), withoutColour);
    EXPECT_EQ(recorder->count("glEnableVertexAttribArray"), 0u);
    EXPECT_EQ(recorder->count("glDisableVertexAttribArray"), 1u);
    const SAttributeState noColour = attributeState(program, "Color0");
    EXPECT_EQ(noColour.enabled, GL_FALSE);
    EXPECT_EQ(std::vector<float>(noColour.current, noColour.current + 4), (std::vector<float>{1, 1, 1, 1}));
    recorder.reset();
}

// --- passes, programs and the restore -------------------------------------------------------------

TEST_F(ProgrammableDraw, TheSameOnePassTechniqueOfTheSameRendererKeepsItsRenderStatesAndProgram) {
    CGLSLShader* s = shader(kPositionVertex, kTintFragment);
    CGLSLShader* other = shader(kPositionVertex, "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.5); }\n");
    ASSERT_TRUE(s && other);
    SRenderState blended;
    // Blending serves as a marker in this test: it is switched off by hand, and finding it on
    // again means the pass's render states were committed.
    blended.BlendEnable = 1;
    CMaterialRenderer* r = renderer({s}, blended);
    CMaterialRenderer* sameShader = renderer({s}, blended);
    CMaterialRenderer* otherShader = renderer({other}, blended);
    CMaterial* a = material(r);
    CMaterial* b = material(r);

    recorder = std::make_unique<gltest::GLCallRecorder>();
    driver->setMaterial(a, 0, nullptr);
    EXPECT_TRUE(driver->getBlendEnable());
    EXPECT_EQ(recorder->count("glUseProgram"), 1u);
    EXPECT_EQ(program(), s->getProgram());

    // Another material of the committed renderer's one-pass technique: no commit of the states.
    driver->setBlendEnable(false);
    driver->setMaterial(b, 0, nullptr);
    EXPECT_FALSE(driver->getBlendEnable());
    // A new state of the pass is committed.
    SRenderState changed = blended;
    changed.CullFaceEnable = !blended.CullFaceEnable;
    // Setting a new state raises StateChanged on the pass, and the commit inside setMaterial
    // clears it. Without the mark, material a would be skipped just as b was, since its renderer
    // is already the committed one.
    ASSERT_TRUE(r->setPassRenderState(0, 0, changed));
    ASSERT_EQ(r->getPass(0, 0)->StateChanged, 1);
    driver->setMaterial(a, 0, nullptr);
    EXPECT_TRUE(driver->getBlendEnable());
    EXPECT_EQ(driver->getCullFaceEnable(), bool(changed.CullFaceEnable));
    EXPECT_EQ(r->getPass(0, 0)->StateChanged, 0);
    // Another renderer is committed whatever its shader.
    driver->setBlendEnable(false);
    // Two decisions are separate here. The renderer is a different object, so its states are
    // committed; the shader is the same, so glUseProgram is not called again and the count stays
    // at 1.
    driver->setMaterial(material(sameShader), 0, nullptr);
    EXPECT_TRUE(driver->getBlendEnable());
    EXPECT_EQ(recorder->count("glUseProgram"), 1u) << "the program did not change";
    driver->setMaterial(material(otherShader), 0, nullptr);
    EXPECT_EQ(recorder->count("glUseProgram"), 2u);
    EXPECT_EQ(program(), other->getProgram());

    // A destroyed shader is forgotten: its program is sent again even where a name repeats.
    driver->onShaderDestroyed(other);
    EXPECT_EQ(driver->currentShader(), nullptr);
    driver->setMaterial(material(otherShader), 0, nullptr);
    EXPECT_EQ(recorder->count("glUseProgram"), 3u);
    EXPECT_EQ(driver->currentShader(), other);
    recorder.reset();
}

TEST_F(ProgrammableDraw, RestoreResendsProgramAttributeEnablesAndPassBeginValues) {
    CGLSLShader* s = shader(kAttributeVertex, kTintFragment);
    ASSERT_NE(s, nullptr);
    CMaterialRenderer* r = renderer({s});
    CMaterial* m = material(r);
    // This value is sent when the pass begins. It is the one the restore has to bring back after
    // the uniform has been overwritten directly.
    ASSERT_TRUE(m->setParameterFloat4(r->getParameterID("Tint"), 0, vector4d(0.25f, 0.5f, 0.75f, 1)));
    auto* bytes = new uint8_t[48]();
    RefPtr<IBuffer> gpu = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 48, bytes, true);
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate(1u << EVA_POSITION);
    SVertexStream* position = streams->findStream(EVA_POSITION);
    position->Buffer = gpu;
    position->ValueType = EVVT_FLOAT;
    position->ComponentCount = 3;
    position->Stride = 12;
    SVertexAttributeStreamMap table(*streams);
    // The draw gives the driver something to restore: a current program, an enabled position array
    // and the pass's parameter values.
    draw(m, streams.get(), table.StreamIndex);
    const GLuint program = s->getProgram();
    const GLint positionLocation = glGetAttribLocation(program, "Position");
    const GLint tintLocation = glGetUniformLocation(program, "Tint");
    ASSERT_GE(positionLocation, 0);
    ASSERT_GE(tintLocation, 0);
    // Any index other than Position's will do for an array that should be off. Both 5 and 6 exist
    // on any GLES 2 context, which has at least 8 attributes.
    const GLuint stray = positionLocation == 5 ? 6 : 5;

    // Something behind the driver's back.
    glUniform4f(tintLocation, 9, 9, 9, 9);
    glUseProgram(0);
    // The two calls break the enables in both directions: an array that should be on is turned
    // off, and one that should be off is turned on. The restore must correct both.
    glDisableVertexAttribArray(GLuint(positionLocation));
    glEnableVertexAttribArray(stray);

    driver->restoreShadowState();
    // The local variable program hides the fixture's method of that name, so the call needs
    // this->.
    EXPECT_EQ(this->program(), program);
    EXPECT_EQ(attributeState(program, "Position").enabled, GL_TRUE);
    GLint strayEnabled = -1;
    glGetVertexAttribiv(stray, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &strayEnabled);
    EXPECT_EQ(strayEnabled, GL_FALSE);
    // No material was set and nothing was drawn since the 9s were written, so the restore alone
    // has sent the value again.
    expectFloats(uniformFloats(program, "Tint", 4), {0.25f, 0.5f, 0.75f, 1}, "tint");
    GLint maxAttributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
    EXPECT_EQ(driver->getMaxVertexAttribs(), uint32_t(maxAttributes));
}

} // namespace
