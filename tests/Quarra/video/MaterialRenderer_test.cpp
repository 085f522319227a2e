/*
 * Builds small material renderers on a null driver and checks name, type and pass lookups, memory
 * layout, technique keys, default values, reference counts and the attribute dump. A test
 * describes parameters, techniques and passes to a RendererBuilder, whose build() hands them to
 * CMaterialRenderer::allocate in one call, then reads the result back through the renderer's own
 * methods. The fixture supplies the engine, the driver and the driver's global parameter manager,
 * which the map entries with kGlobalParameterBit refer to. Ownership is checked by counting: pool
 * matrices, shared strings, global uses and object references are compared around the operation
 * under test.
 */
#include "quarra/video/CMaterialRenderer.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/core/SSharedString.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "../core/EngineTestSupport.h"
#include "MaterialRendererTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using mrtest::RendererBuilder;
using mrtest::shaderParameter;
using mrtest::TestShader;

namespace {

// Callers take this count before the step they check and compare against it afterwards, so
// matrices the engine already holds do not disturb the result.
size_t matricesInUse() {
    return getRecordPoolUseCount(ERecordPool::Matrix);
}

// Member order matters here. The engine is constructed first and destroyed last, the driver lives
// inside that span, and `globals` is a plain pointer fetched from the driver, so it must be
// declared after it. Renderers are locals of the test bodies and so are gone before the driver is
// released.
class MaterialRendererTest : public testing::Test {
protected:
    // The driver has to support the texture type: the tests that want a cube map add the matching
    // EVDF_TEXTURE_TYPE feature before they call this.
    RefPtr<ITexture> makeTexture(const char* name, uint32_t type) {
        STextureDesc desc;
        desc.Type = type;
        return driver->createTexture(name, desc);
    }
    // The returned pointer holds the only reference, so a test can expect a count of 1 plus one
    // for each pass that uses the shader. The first list becomes stage 0 and the second stage 1,
    // which is also the order in which addPass expects the map entries.
    RefPtr<TestShader> makeShader(std::vector<SShaderParameterDef> vertex, std::vector<SShaderParameterDef> fragment,
                                  uint16_t id = 7) {
        return RefPtr<TestShader>(new TestShader(id, "shader", std::move(vertex), std::move(fragment)));
    }

    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
};

} // namespace

// --- lookups -----------------------------------------------------------------------------------

TEST_F(MaterialRendererTest, NamesNeverInternedFindNothingAndStayUninterned) {
    // The parameters get the indices 0 to 3 in the order added. Two of them share the name "tint",
    // at 2 and 3, so that the start index of a name lookup makes a difference.
    RendererBuilder b;
    b.addParameter("diffuseMap", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    b.addParameter("depthMap", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D);
    b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    b.addParameter("tint", ESPT_CONSTANT, ESPVT_FLOAT);
    b.beginTechnique("solid");
    b.addPass(nullptr);
    b.beginTechnique("shadow");
    b.addPass(nullptr);
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);

    // Counted after build(), because building interns the renderer's own names. From here on the
    // count must stand still: a lookup that interned its argument would let the string table grow
    // with each failed search.
    const size_t strings = getSharedStringCount();
    EXPECT_EQ(r->getTechniqueID("shadow"), 1);
    EXPECT_EQ(r->getTechniqueID("never interned technique 17"), 255);
    EXPECT_EQ(r->getParameterID("never interned parameter 17"), 0xFFFF);
    EXPECT_EQ(getSharedStringCount(), strings);
    // With false as second argument the string is only looked up, not added, so a false result
    // proves that the failed technique search above left nothing behind.
    EXPECT_FALSE(SSharedString("never interned technique 17", false));
    EXPECT_EQ(r->getTechniqueID(nullptr), 255);

    // The search starts at the given index and includes it: from 0 it meets the "tint" at 2, from
    // 3 the second one, from 4 nothing. "diffuseMap" sits at 0, so a start of 1 already misses it.
    EXPECT_EQ(r->getParameterID("tint"), 2);
    EXPECT_EQ(r->getParameterID("tint", 3), 3) << "the first at or after `first`";
    EXPECT_EQ(r->getParameterID("tint", 4), 0xFFFF);
    EXPECT_EQ(r->getParameterID("diffuseMap", 1), 0xFFFF);
    // An interned name of nothing in the renderer.
    const SSharedString other("someOtherName");
    EXPECT_EQ(r->getParameterID("someOtherName"), 0xFFFF);
    EXPECT_EQ(r->getTechniqueID("someOtherName"), 255);
}

TEST_F(MaterialRendererTest, TypeLookupsMatchTextureLikeTypesOnlyWhenAlike) {
    RendererBuilder b;
    b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    b.addParameter("depthMap", ESPT_FRAMEBUFFER_DEPTH, ESPVT_SAMPLER2D);
    b.addParameter("diffuseMap", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);
    // With the last argument true, texture and framebuffer types match one another, so asking for
    // a texture stops at the depth buffer in slot 1. With false only the exact type counts and the
    // answer is slot 2.
    EXPECT_EQ(r->getParameterIDByType(ESPT_TEXTURE, 0, true), 1);
    EXPECT_EQ(r->getParameterIDByType(ESPT_TEXTURE, 0, false), 2);
    EXPECT_EQ(r->getParameterIDByType(ESPT_FRAMEBUFFER_DEPTH, 0, false), 1);
    EXPECT_EQ(r->getParameterIDByType(ESPT_FRAMEBUFFER_COLOR, 2, true), 2);
    // The flag widens the match among texture-like types only. The diffuse colour at 0 lies before
    // the start index 1, and neither sampler may stand in for it. The next check starts at 3,
    // which equals the parameter count and must simply find nothing.
    EXPECT_EQ(r->getParameterIDByType(ESPT_DIFFUSE_COLOR, 1, true), 0xFFFF);
    EXPECT_EQ(r->getParameterIDByType(ESPT_FRAMEBUFFER_DEPTH, 3, true), 0xFFFF);
}

TEST_F(MaterialRendererTest, PassLookupsResolveGlobalsAndSkipEntriesWithoutDescriptor) {
    const uint16_t fog = globals->addParameter("TestFogColor", ESPT_FOG_COLOR, ESPVT_COLOR, 1, 255);
    ASSERT_NE(fog, 0xFFFF);
    RendererBuilder b;
    const uint16_t lightA = b.addParameter("lightA", ESPT_LIGHT, ESPVT_LIGHT);
    const uint16_t lightB = b.addParameter("lightB", ESPT_LIGHT, ESPVT_LIGHT);
    const uint16_t tint = b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    // Four parameters in stage 0 and three in stage 1 make the seven map entries passed below. The
    // map is a flat list without stage markers, so its order and length have to agree with these
    // two lists.
    RefPtr<TestShader> shader = makeShader(
        {shaderParameter("lightAPos", ESPT_LIGHT_POSITION, 0), shaderParameter("fog", ESPT_FOG_COLOR),
         shaderParameter("lost", ESPT_DIFFUSE_COLOR), shaderParameter("tint", ESPT_DIFFUSE_COLOR)},
        {shaderParameter("lightADiffuse", ESPT_LIGHT_DIFFUSE_COLOR, 0), shaderParameter("nothing", ESPT_UNKNOWN),
         shaderParameter("lightBDiffuse", ESPT_LIGHT_DIFFUSE_COLOR, 1)});
    b.beginTechnique("t");
    // Two entries point nowhere on purpose: 99 is past the three renderer parameters, and 0x7ABC
    // is a global index this test never registered. The lookups must step over both instead of
    // reading a descriptor for them.
    b.addPass(shader.get(), {lightA, uint16_t(kGlobalParameterBit | fog), 99, tint,  // stage 0
                             lightA, uint16_t(kGlobalParameterBit | 0x7ABC), lightB});  // stage 1
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);

    // The result is the map entry itself, so a global comes back with kGlobalParameterBit still
    // set and the caller can tell it from a renderer index.
    EXPECT_EQ(r->getPassParameterByType(0, 0, 0, 2, ESPT_FOG_COLOR), kGlobalParameterBit | fog);
    EXPECT_EQ(r->getPassParameterByType(0, 0, 0, 2, ESPT_DIFFUSE_COLOR), tint) << "entry 99 has no descriptor";
    // Neither a renderer index past the parameters nor an unregistered global is the empty
    // (unknown-typed) descriptor.
    EXPECT_EQ(r->getPassParameterByType(0, 0, 0, 2, ESPT_UNKNOWN), 0xFFFF);
    // The third and fourth arguments are a half-open range of stages: 1, 2 searches stage 1 only
    // and 0, 1 stage 0 only. The type compared is that of the mapped renderer parameter,
    // ESPT_LIGHT, not the light position or light colour type the shader declares.
    EXPECT_EQ(r->getPassParameterByType(0, 0, 1, 2, ESPT_LIGHT), lightA);
    EXPECT_EQ(r->getPassParameterByType(0, 0, 1, 2, ESPT_FOG_COLOR), 0xFFFF) << "stage 0 is not searched";
    EXPECT_EQ(r->getPassParameterByType(0, 0, 0, 1, ESPT_LIGHT), lightA);
    EXPECT_EQ(r->getPassParameterByType(0, 0, 0, 2, ESPT_TEXTURE, true), 0xFFFF);
    // The first two ranges are empty, the third reaches past the two stages and the last runs
    // backwards. All four give "not found", although both stages do hold a light.
    for (auto [first, end] : {std::pair{2u, 2u}, {1u, 1u}, {0u, 3u}, {2u, 1u}})
        EXPECT_EQ(r->getPassParameterByType(0, 0, first, end, ESPT_LIGHT), 0xFFFF) << first << " " << end;
    EXPECT_EQ(r->getPassParameterByType(0, 1, 0, 2, ESPT_LIGHT), 0xFFFF) << "no such pass";
    EXPECT_EQ(r->getPassParameterByType(1, 0, 0, 2, ESPT_LIGHT), 0xFFFF) << "no such technique";

    // lightA in both stages counts once; lightB only in the fragment stage counts too.
    EXPECT_EQ(r->getPassLightCount(0, 0), 2u);
    EXPECT_EQ(r->getPassLightCount(0, 1), 0u);
}

// --- layout ------------------------------------------------------------------------------------

TEST_F(MaterialRendererTest, BindingsAreGroupedValueResourceGlobalEachInShaderOrder) {
    const uint16_t g1 = globals->addParameter("TestGlobalA", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    const uint16_t g2 = globals->addParameter("TestGlobalB", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    RendererBuilder b;
    const uint16_t tint = b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    const uint16_t map = b.addParameter("map", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    const uint16_t boundMatrix = b.addParameter("boundMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
    const uint16_t freeMatrix = b.addParameter("freeMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
    const uint16_t light = b.addParameter("light", ESPT_LIGHT, ESPVT_LIGHT);
    const uint16_t size = b.addParameter("mapSize", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2);
    // The sub-id matters for texture matrices: boundMatrix carries 1 and is expected among the
    // resources, while freeMatrix carries 255 and is expected among the plain values, though both
    // map to parameters of the same type.
    RefPtr<TestShader> shader = makeShader(
        {shaderParameter("tint", ESPT_DIFFUSE_COLOR), shaderParameter("map", ESPT_TEXTURE),
         shaderParameter("a", ESPT_CONSTANT), shaderParameter("boundMatrix", ESPT_TEXTURE_MATRIX, 1)},
        {shaderParameter("freeMatrix", ESPT_TEXTURE_MATRIX, 255), shaderParameter("b", ESPT_CONSTANT),
         shaderParameter("light", ESPT_LIGHT_POSITION, 0), shaderParameter("tint", ESPT_DIFFUSE_COLOR),
         shaderParameter("mapSize", ESPT_TEXTURE_SIZE, 0)});
    const uint16_t gA = uint16_t(kGlobalParameterBit | g1), gB = uint16_t(kGlobalParameterBit | g2);
    b.beginTechnique("t");
    // "tint" is used by both stages and so appears twice in the map. Entries belong to shader
    // parameters, not to renderer parameters, and the two uses must yield two bindings.
    b.addPass(shader.get(), {tint, map, gA, boundMatrix, freeMatrix, gB, light, tint, size});
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);

    const SRenderPass* pass = r->getPass(0, 0);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->MapEntryCount, 9);
    EXPECT_EQ(pass->ValueBindingCount, 3);
    EXPECT_EQ(pass->ResourceBindingCount, 4);
    EXPECT_EQ(pass->getGlobalBindingCount(), 2);
    // Packs a binding as the pass stores it: the map entry in the upper 16 bits, the stage in bit
    // 15 and the parameter's index within that stage below. For freeMatrix, entry 3 in stage 1 at
    // index 0, this gives 0x00038000.
    auto bind = [](uint16_t entry, uint32_t stage, uint32_t index) {
        return uint32_t(entry) << 16 | (index + (stage ? 0x8000u : 0u));
    };
    // The index counts within the stage, so "tint" is 0 in stage 0 and 3 in stage 1. The groups
    // hold 3, 4 and 2 bindings, matching the counts checked above, and a reader needs those counts
    // to find where a group starts.
    const std::vector<uint32_t> expected = {
        bind(tint, 0, 0),        bind(freeMatrix, 1, 0), bind(tint, 1, 3),  // values
        bind(map, 0, 1),         bind(boundMatrix, 0, 3), bind(light, 1, 2), bind(size, 1, 4),  // resources
        bind(gA, 0, 2),          bind(gB, 1, 1),  // globals
    };
    EXPECT_EQ(std::vector<uint32_t>(pass->BindingList, pass->BindingList + 9), expected);
    // Grouping touches the binding list only. The parameter map must keep the order in which the
    // shader declares its parameters, since it is indexed by stage and parameter.
    EXPECT_EQ(std::vector<uint16_t>(pass->ParameterMap, pass->ParameterMap + 9),
              (std::vector<uint16_t>{tint, map, gA, boundMatrix, freeMatrix, gB, light, tint, size}));
    // A new pass starts with both flags raised, so that its state and its technique's key count as
    // not yet processed.
    EXPECT_EQ(pass->StateChanged, 1);
    EXPECT_EQ(pass->KeyChanged, 1);
    EXPECT_EQ(pass->Shader, shader.get());
}

TEST_F(MaterialRendererTest, PassesFollowTheirTechniquesAndShaderlessPassesHaveNoMaps) {
    RefPtr<TestShader> one = makeShader({shaderParameter("a", ESPT_CONSTANT)}, {});
    RefPtr<TestShader> two = makeShader({}, {shaderParameter("a", ESPT_CONSTANT), shaderParameter("b", ESPT_CONSTANT)});
    RendererBuilder b;
    const uint16_t a = b.addParameter("a", ESPT_CONSTANT, ESPVT_FLOAT4);
    b.beginTechnique("first");
    b.addPass(one.get(), {a});
    b.addPass(nullptr);
    b.beginTechnique("second");
    b.addPass(two.get(), {a, a});
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getTechniqueCount(), 2);
    EXPECT_EQ(r->getTotalPassCount(), 3u);
    EXPECT_EQ(r->getPassCount(0), 2);
    EXPECT_EQ(r->getPassCount(1), 1);
    EXPECT_EQ(r->getPassCount(2), 0);
    // The first technique owns two passes, so the second one's first pass lies two elements
    // further on. The shaderless pass takes a full slot in the array even though it has no maps.
    EXPECT_EQ(r->getPass(1, 0), r->getPass(0, 0) + 2) << "one pass array, technique after technique";
    EXPECT_EQ(r->getPass(1, 0)->Shader, two.get());
    EXPECT_EQ(r->getPass(1, 0)->MapEntryCount, 2);
    EXPECT_EQ(r->getPass(1, 1), nullptr);
    const SRenderPass* bare = r->getPass(0, 1);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Shader, nullptr);
    EXPECT_EQ(bare->ParameterMap, nullptr);
    EXPECT_EQ(bare->BindingList, nullptr);
    EXPECT_EQ(bare->MapEntryCount + bare->ValueBindingCount + bare->ResourceBindingCount, 0);
    // One reference is held by the local pointer and one by the pass. Clearing `r` below destroys
    // the renderer and must bring both shaders back to 1.
    EXPECT_EQ(one->getReferenceCount(), 2);
    EXPECT_STREQ(r->getName(), "renderer");
    EXPECT_EQ(r->getID(), 0xFFFF);
    r->setID(12);
    EXPECT_EQ(r->getID(), 12);
    r = nullptr;
    EXPECT_EQ(one->getReferenceCount(), 1);
    EXPECT_EQ(two->getReferenceCount(), 1);
}

TEST_F(MaterialRendererTest, ARendererWithoutTechniquesHasNoPassesKeysOrMaps) {
    RendererBuilder b;
    b.addParameter("a", ESPT_CONSTANT, ESPVT_FLOAT4, 3);
    b.addParameter("b", ESPT_CONSTANT, ESPVT_FLOAT);
    RefPtr<CMaterialRenderer> r = b.build(driver.get(), "bare");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getTechniqueCount(), 0);
    EXPECT_EQ(r->getTotalPassCount(), 0u);
    EXPECT_EQ(r->getTechnique(0), nullptr);
    EXPECT_EQ(r->getPass(0, 0), nullptr);
    EXPECT_EQ(r->getTechniqueKey(0), 0u);
    EXPECT_FALSE(r->updateTechniqueStateHash(0));
    EXPECT_FALSE(r->setPassRenderState(0, 0, SRenderState()));
    // Three float4 take 48 bytes and the single float 4 more, which makes 52. The builder packs
    // values without gaps.
    EXPECT_EQ(r->getValueBlockSize(), 52u);
    // Header, parameters, value block and name, with no more than alignment padding between.
    const size_t parts = sizeof(CMaterialRenderer) + 2 * sizeof(SShaderParameterDef) + 52 + std::strlen("bare") + 1;
    EXPECT_GE(r->getAllocationSize(), parts);
    EXPECT_LT(r->getAllocationSize(), parts + 16 + alignof(SShaderParameterDef));

    // A technique with one shaderless pass adds a technique, a key and a pass (the value
    // block's 16-byte alignment may absorb a little of that).
    RendererBuilder withPass = b;
    withPass.beginTechnique("t");
    withPass.addPass(nullptr);
    RefPtr<CMaterialRenderer> r2 = withPass.build(driver.get(), "bare");
    ASSERT_TRUE(r2);
    EXPECT_GE(r2->getAllocationSize() + 16, r->getAllocationSize() + sizeof(STechnique) + 4 + sizeof(SRenderPass));
}

TEST_F(MaterialRendererTest, LayoutRefusesWhatDoesNotFit) {
    // In place before the first refused build, so that the error lines of all three can be counted
    // below.
    kztest::ScopedLogger logger;
    RefPtr<TestShader> shader = makeShader({shaderParameter("a", ESPT_CONSTANT)}, {});
    {
        RendererBuilder b;
        // One more technique than the 30 that the last part of this test shows to be accepted.
        for (int t = 0; t < 31; ++t) {
            b.beginTechnique(("t" + std::to_string(t)).c_str());
            b.addPass(nullptr);
        }
        EXPECT_FALSE(b.build(driver.get()));
    }
    {
        RendererBuilder b;
        b.beginTechnique("t");
        b.addPass(shader.get(), {0, 0});  // one shader parameter, two entries
        EXPECT_FALSE(b.build(driver.get()));
        // A refused build must leave no reference behind on the shaders of its description.
        EXPECT_EQ(shader->getReferenceCount(), 1);
    }
    {
        RendererBuilder b;
        b.addParameter("a", ESPT_CONSTANT, ESPVT_FLOAT4, 2);
        // Two float4 need 32 bytes. With the block cut to 31 the last element would end outside
        // it, so the layout has to be refused before anything can be written there.
        b.ValueBlockSize -= 1;
        EXPECT_FALSE(b.build(driver.get()));
    }
    // Only error lines with the layout message are counted, so other log output does not matter.
    // Three blocks above were refused, and each must have logged exactly once.
    int refusals = 0;
    for (const auto& line : logger->lines())
        if (line.level == ELL_ERROR && line.text.find("laying out material renderer") != std::string::npos) ++refusals;
    EXPECT_EQ(refusals, 3);
    // Exactly 30 techniques are fine.
    RendererBuilder b;
    for (int t = 0; t < 30; ++t) {
        b.beginTechnique(("t" + std::to_string(t)).c_str());
        b.addPass(nullptr);
    }
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->getTechniqueID("t29"), 29);
}

// --- render states and keys --------------------------------------------------------------------

TEST_F(MaterialRendererTest, AnEqualRenderStateKeepsTheFlagsAndTheHashIsTheDocumentedOne) {
    RendererBuilder b;
    SRenderState state;
    state.BlendFactorSrc = 1;
    state.BlendFactorDest = 5;
    state.LineWidth = 1.0f;
    state.PointSize = 2.0f;
    b.beginTechnique("t");
    b.addPass(nullptr, {}, state);
    b.addPass(nullptr, {}, state);
    RefPtr<CMaterialRenderer> r = b.build(driver.get());
    ASSERT_TRUE(r);
    SRenderPass* first = r->getPass(0, 0);
    // Both flags are 1 after building. They are cleared by hand here, since otherwise a setter
    // that raised them again for an equal state would go unnoticed.
    first->StateChanged = 0;
    first->KeyChanged = 0;

    // Setting an equal state succeeds but changes nothing, which spares the driver needless work.
    // The return value says whether the pass exists, not whether its state changed: pass 2 and
    // technique 1 below are refused.
    EXPECT_TRUE(r->setPassRenderState(0, 0, state));
    EXPECT_EQ(first->StateChanged, 0);
    EXPECT_EQ(first->KeyChanged, 0);
    SRenderState other = state;
    other.DepthMask = 1;
    EXPECT_TRUE(r->setPassRenderState(0, 0, other));
    EXPECT_EQ(first->StateChanged, 1);
    EXPECT_EQ(first->KeyChanged, 1);
    EXPECT_TRUE(first->RenderState == other);
    EXPECT_FALSE(r->setPassRenderState(0, 2, other));
    EXPECT_FALSE(r->setPassRenderState(1, 0, other));

    // Bytes 0x51 at 0, 1.0f at 12 and 2.0f at 16, hashed h = h * 13 + b from 0, mod 2^16.
    EXPECT_TRUE(r->setPassRenderState(0, 0, state));
    // The lower half is the state hash and starts at 0 here. Source factor 1 and destination
    // factor 5 share the first byte as 0x51. After the bytes of 2.0f the running hash is 0x57D4,
    // and the twelve zero bytes that follow take it to 0x4D94.
    r->setTechniqueKey(0, 0xABCD0000u);
    EXPECT_TRUE(r->updateTechniqueStateHash(0));
    EXPECT_EQ(r->getTechniqueKey(0), 0xABCD4D94u) << "the shader half stays";
    EXPECT_EQ(first->KeyChanged, 0);
    EXPECT_EQ(first->StateChanged, 1) << "the state flag is the driver's";
    EXPECT_EQ(r->getPass(0, 1)->KeyChanged, 1) << "only the first pass keys the technique";

    // A default state consists of zero bytes, and a hash that starts at 0 stays 0 over them. The
    // old lower half must be replaced, not combined with the new one.
    EXPECT_TRUE(r->setPassRenderState(0, 0, SRenderState()));
    EXPECT_TRUE(r->updateTechniqueStateHash(0));
    EXPECT_EQ(r->getTechniqueKey(0), 0xABCD0000u);
}

// --- default values ----------------------------------------------------------------------------

namespace {

// Holds a renderer without techniques, but with parameters of many value types, and the index of
// each. The leading ubyte takes one byte and the builder adds no padding, so "matrix" starts at
// offset 1 and the setters and getters have to cope with unaligned floats and pointers.
struct SetterRenderer {
    uint16_t matrix, flat, cube, light, f, i, f4, col, cf, u, m3, m2;
    RefPtr<CMaterialRenderer> r;

    explicit SetterRenderer(IVideoDriver* driver) {
        RendererBuilder b;
        u = b.addParameter("u", ESPT_CONSTANT, ESPVT_UBYTE);  // odd offsets for everything after
        matrix = b.addParameter("matrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4, 2);
        flat = b.addParameter("flat", ESPT_TEXTURE, ESPVT_SAMPLER2D, 2);
        cube = b.addParameter("cube", ESPT_TEXTURE, ESPVT_SAMPLERCUBE);
        light = b.addParameter("light", ESPT_LIGHT, ESPVT_LIGHT, 2);
        f = b.addParameter("f", ESPT_CONSTANT, ESPVT_FLOAT, 3);
        i = b.addParameter("i", ESPT_CONSTANT, ESPVT_INT, 3);
        f4 = b.addParameter("f4", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
        col = b.addParameter("col", ESPT_COLOR, ESPVT_COLOR);
        cf = b.addParameter("cf", ESPT_COLOR, ESPVT_COLORF);
        m3 = b.addParameter("m3", ESPT_CONSTANT, ESPVT_FLOAT3X3);
        m2 = b.addParameter("m2", ESPT_CONSTANT, ESPVT_FLOAT2X2);
        r = b.build(driver);
    }

    // T must have the size of the value type asked for, because the renderer writes through the
    // bare address of `out`. A refused read marks the test as failed and returns a zero value.
    template <class T>
    T value(uint16_t parameter, uint16_t element, uint8_t valueType) const {
        T out{};
        EXPECT_TRUE(r->getParameterValue(parameter, element, valueType, &out));
        return out;
    }
};

} // namespace

TEST_F(MaterialRendererTest, MatrixDefaultsHoldPoolEntriesOnlyForNonIdentities) {
    SetterRenderer s(driver.get());
    ASSERT_TRUE(s.r);
    const size_t before = matricesInUse();
    // The flagged identity is represented by a null handle, so storing it costs no pool entry.
    // Whoever reads a handle must therefore take null to mean the identity.
    EXPECT_TRUE(s.r->setParameterMatrix(s.matrix, 0, IdentityMatrix));
    EXPECT_EQ(s.r->getParameterMatrixHandle(s.matrix, 0), nullptr);
    EXPECT_EQ(matricesInUse(), before);

    const matrix4 moved = matrix4::translation(vector3d(1, 2, 3));
    EXPECT_TRUE(s.r->setParameterMatrix(s.matrix, 1, moved));
    ASSERT_NE(s.r->getParameterMatrixHandle(s.matrix, 1), nullptr);
    EXPECT_EQ(matricesInUse(), before + 1);
    matrix4 back;
    EXPECT_TRUE(s.r->getParameterMatrix(s.matrix, 1, back));
    EXPECT_TRUE(back.equals(moved));
    EXPECT_FALSE(back.getDefinitelyIdentityMatrix());
    // Identity elements that are not flagged are a general matrix.
    matrix4 plain(IdentityMatrix.pointer());
    EXPECT_TRUE(s.r->setParameterMatrix(s.matrix, 0, plain));
    EXPECT_EQ(matricesInUse(), before + 2);

    // Setting the identity hands the entry back and reads back as the identity.
    EXPECT_TRUE(s.r->setParameterMatrix(s.matrix, 1, IdentityMatrix));
    EXPECT_TRUE(s.r->setParameterMatrix(s.matrix, 0, IdentityMatrix));
    EXPECT_EQ(matricesInUse(), before);
    EXPECT_TRUE(s.r->getParameterMatrix(s.matrix, 1, back));
    EXPECT_TRUE(back.getDefinitelyIdentityMatrix());

    // The refused calls get a matrix that would need a pool entry. The count at the end shows that
    // they took none, so the checks on index, type and element lead to no leak.
    EXPECT_FALSE(s.r->setParameterMatrix(s.matrix, 2, moved)) << "element past ArraySize";
    EXPECT_FALSE(s.r->setParameterMatrix(s.f, 0, moved)) << "not a float4x4";
    EXPECT_FALSE(s.r->setParameterMatrix(99, 0, moved));
    EXPECT_EQ(matricesInUse(), before);
}

TEST_F(MaterialRendererTest, TextureAndLightDefaultsCheckKindsAndElementsAndCountReferences) {
    SetterRenderer s(driver.get());
    ASSERT_TRUE(s.r);
    // Without this feature the driver is not expected to create the cube map that the cases below
    // need.
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
    RefPtr<ITexture> flat = makeTexture("flat", ETT_2D);
    RefPtr<ITexture> cube = makeTexture("cube", ETT_CUBE_MAP);
    ASSERT_TRUE(flat && cube);

    struct Case {
        uint16_t parameter, element;
        ITexture* texture;
        bool accepted;
    };
    // Null is accepted by any existing sampler element, but it does not excuse a wrong parameter:
    // the light parameter and index 99 refuse it as well. The element check counts from 0, so with
    // ArraySize 2 element 2 is already outside.
    const Case cases[] = {
        {s.flat, 0, flat.get(), true},   {s.flat, 1, cube.get(), false}, {s.cube, 0, cube.get(), true},
        {s.cube, 0, flat.get(), false},  {s.flat, 2, flat.get(), false}, {s.f, 0, flat.get(), false},
        {s.flat, 1, nullptr, true},      {s.light, 0, nullptr, false},   {99, 0, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.r->setParameterTexture(c.parameter, c.element, c.texture), c.accepted)
            << c.parameter << "[" << c.element << "]";
    EXPECT_EQ(s.r->getParameterTexture(s.flat, 0), flat.get());
    EXPECT_EQ(s.r->getParameterTexture(s.cube, 0), cube.get());
    // One reference belongs to the test and one to flat[0]. The three refused attempts with the
    // same texture must not have added more.
    EXPECT_EQ(flat->getReferenceCount(), 2);
    EXPECT_TRUE(s.r->setParameterTexture(s.cube, 0, nullptr)) << "null fits any sampler";
    EXPECT_EQ(cube->getReferenceCount(), 1);

    RefPtr<CLight> light;
    CLight::allocate(light);
    EXPECT_TRUE(s.r->setParameterLight(s.light, 1, light.get()));
    EXPECT_FALSE(s.r->setParameterLight(s.light, 2, light.get()));
    EXPECT_FALSE(s.r->setParameterLight(s.flat, 0, light.get()));
    EXPECT_EQ(s.r->getParameterLight(s.light, 1), light.get());
    EXPECT_EQ(light->getReferenceCount(), 2);
    // Storing the light that is already there must leave the count at 2, so the new reference and
    // the released old one have to balance.
    EXPECT_TRUE(s.r->setParameterLight(s.light, 1, light.get())) << "the same light again";
    EXPECT_EQ(light->getReferenceCount(), 2);

    s.r = nullptr;
    EXPECT_EQ(flat->getReferenceCount(), 1);
    EXPECT_EQ(light->getReferenceCount(), 1);
}

TEST_F(MaterialRendererTest, ColourBytesConvertIntoTheColourTypes) {
    SetterRenderer s(driver.get());
    ASSERT_TRUE(s.r);
    const uint8_t pink[4] = {204, 76, 127, 255};
    EXPECT_TRUE(s.r->setParameterCvtColor(s.f4, 0, pink));
    EXPECT_TRUE(s.r->setParameterCvtColor(s.col, 0, pink));
    EXPECT_TRUE(s.r->setParameterCvtColor(s.cf, 0, pink));
    EXPECT_FALSE(s.r->setParameterCvtColor(s.f, 0, pink));
    EXPECT_FALSE(s.r->setParameterCvtColor(s.f4, 1, pink));
    const colorf asFloats = s.value<colorf>(s.f4, 0, ESPVT_FLOAT4);
    EXPECT_NEAR(asFloats.R, 0.8f, 1e-6);
    EXPECT_NEAR(asFloats.G, 76 / 255.0f, 1e-6);
    EXPECT_NEAR(asFloats.B, 127 / 255.0f, 1e-6);
    // The bytes are in R, G, B, A order and are divided by 255, so 204 gives 0.8 and 255 exactly
    // 1. The packed colour checked last keeps the bytes as they are, with red lowest: 0xCC, 0x4C,
    // 0x7F, 0xFF read as 0xFF7F4CCC.
    EXPECT_EQ(asFloats.A, 1.0f);
    EXPECT_EQ(s.value<colorf>(s.cf, 0, ESPVT_COLORF), asFloats);
    EXPECT_EQ(s.value<uint32_t>(s.col, 0, ESPVT_COLOR), 0xFF7F4CCCu);
}

TEST_F(MaterialRendererTest, ArraysConvertStepAndRefuseAsDocumented) {
    SetterRenderer s(driver.get());
    ASSERT_TRUE(s.r);
    const int32_t ints[3] = {1, -2, 300};
    const float floats[3] = {0.5f, 1.5f, -2.25f};
    auto fs = [&] {
        return std::vector<float>{s.value<float>(s.f, 0, ESPVT_FLOAT), s.value<float>(s.f, 1, ESPVT_FLOAT),
                                  s.value<float>(s.f, 2, ESPVT_FLOAT)};
    };

    // int into float converts element by element; stride 0 with a conversion writes nothing.
    EXPECT_TRUE(s.r->setParameterArray(s.f, ESPVT_INT, ints, 4));
    EXPECT_EQ(fs(), (std::vector<float>{1, -2, 300}));
    EXPECT_TRUE(s.r->setParameterArray(s.f, ESPVT_INT, floats, 0));
    EXPECT_EQ(fs(), (std::vector<float>{1, -2, 300}));
    // The same type with stride 0 copies the whole array; another stride steps.
    EXPECT_TRUE(s.r->setParameterArray(s.f, ESPVT_FLOAT, floats, 0));
    EXPECT_EQ(fs(), (std::vector<float>{0.5f, 1.5f, -2.25f}));
    const float spaced[6] = {7, 0, 8, 0, 9, 0};
    // Eight bytes per step skip every second float, so elements 0, 2 and 4 of the source arrive as
    // 7, 8, 9.
    EXPECT_TRUE(s.r->setParameterArray(s.f, ESPVT_FLOAT, spaced, 8));
    EXPECT_EQ(fs(), (std::vector<float>{7, 8, 9}));
    // The conversion to int drops the fraction towards zero: -2.25 becomes -2, not -3.
    EXPECT_TRUE(s.r->setParameterArray(s.i, ESPVT_FLOAT, floats, 4));
    EXPECT_EQ(s.value<int32_t>(s.i, 2, ESPVT_INT), -2);

    // Float4x4 sources are 65-byte matrices 68 bytes apart when the stride is 0.
    alignas(4) uint8_t matrices[2 * 68] = {};
    const matrix4 moved = matrix4::translation(vector3d(4, 5, 6));
    std::memcpy(matrices, moved.pointer(), 64);
    matrices[64] = 0;
    std::memcpy(matrices + 68, IdentityMatrix.pointer(), 64);
    matrices[68 + 64] = 1;
    EXPECT_TRUE(s.r->setParameterArray(s.matrix, ESPVT_FLOAT4X4, matrices, 0));
    matrix4 back;
    s.r->getParameterMatrix(s.matrix, 0, back);
    EXPECT_TRUE(back.equals(moved));
    EXPECT_EQ(s.r->getParameterMatrixHandle(s.matrix, 1), nullptr) << "the second is the flagged identity";
    // With a stride of 80 the second matrix starts at byte 80. The first is left all zero with its
    // flag at 0, so it must be stored as a general matrix and not be taken for the identity.
    uint8_t wide[2 * 80] = {};
    std::memcpy(wide + 80, moved.pointer(), 64);
    EXPECT_TRUE(s.r->setParameterArray(s.matrix, ESPVT_FLOAT4X4, wide, 80));
    s.r->getParameterMatrix(s.matrix, 1, back);
    EXPECT_TRUE(back.equals(moved));
    s.r->getParameterMatrix(s.matrix, 0, back);
    EXPECT_FALSE(back.getDefinitelyIdentityMatrix()) << "all-zero elements, no flag";

    // Texture sources: a kind that does not fit leaves its element, null empties it, stride 0
    // writes nothing.
    driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
    RefPtr<ITexture> flat = makeTexture("flat", ETT_2D);
    RefPtr<ITexture> cube = makeTexture("cube", ETT_CUBE_MAP);
    ITexture* textures[2] = {flat.get(), flat.get()};
    EXPECT_TRUE(s.r->setParameterArray(s.flat, ESPVT_SAMPLER2D, textures, sizeof(ITexture*)));
    // Both elements hold the same texture, and each counts its own reference on top of the one
    // held here.
    EXPECT_EQ(flat->getReferenceCount(), 3);
    ITexture* mixed[2] = {nullptr, cube.get()};
    // The call returns true although the cube map does not fit element 1. Texture arrays are
    // judged element by element, so one bad entry does not stop the others and the old texture
    // stays in its place.
    EXPECT_TRUE(s.r->setParameterArray(s.flat, ESPVT_SAMPLER2D, mixed, sizeof(ITexture*)));
    EXPECT_EQ(s.r->getParameterTexture(s.flat, 0), nullptr);
    EXPECT_EQ(s.r->getParameterTexture(s.flat, 1), flat.get());
    EXPECT_TRUE(s.r->setParameterArray(s.flat, ESPVT_SAMPLER2D, mixed, 0));
    EXPECT_EQ(s.r->getParameterTexture(s.flat, 1), flat.get());
    EXPECT_FALSE(s.r->setParameterArray(s.flat, ESPVT_SAMPLERCUBE, mixed, sizeof(ITexture*)));

    RefPtr<CLight> light;
    CLight::allocate(light);
    CLight* lights[2] = {light.get(), nullptr};
    EXPECT_TRUE(s.r->setParameterArray(s.light, ESPVT_LIGHT, lights, sizeof(CLight*)));
    EXPECT_EQ(light->getReferenceCount(), 2);
    // Had a stride of 0 reread the first source for each element, element 1 would now hold the
    // light. It stays empty.
    EXPECT_TRUE(s.r->setParameterArray(s.light, ESPVT_LIGHT, lights, 0));
    EXPECT_EQ(s.r->getParameterLight(s.light, 1), nullptr);

    // Refused sources and types.
    const uint8_t bytes[64] = {};
    // These three types have no array setter even when source and parameter agree, which is why
    // the reset test below writes their bytes directly.
    EXPECT_FALSE(s.r->setParameterArray(s.u, ESPVT_UBYTE, bytes, 0));
    EXPECT_FALSE(s.r->setParameterArray(s.m2, ESPVT_FLOAT2X2, bytes, 0));
    EXPECT_FALSE(s.r->setParameterArray(s.m3, ESPVT_FLOAT3X3, bytes, 0));
    EXPECT_FALSE(s.r->setParameterArray(s.f, ESPVT_FLOAT4, bytes, 16)) << "float does not take float4";
    EXPECT_FALSE(s.r->setParameterArray(99, ESPVT_FLOAT, floats, 0));
    EXPECT_FALSE(s.r->setParameterArray(s.f, ESPVT_FLOAT, nullptr, 0));
}

TEST_F(MaterialRendererTest, ResettingDefaultsLeavesOnlyTheSmallMatricesAlone) {
    SetterRenderer s(driver.get());
    ASSERT_TRUE(s.r);
    RefPtr<ITexture> flat = makeTexture("flat", ETT_2D);
    RefPtr<CLight> light;
    CLight::allocate(light);
    const size_t before = matricesInUse();
    s.r->setParameterMatrix(s.matrix, 1, matrix4::translation(vector3d(1, 0, 0)));
    s.r->setParameterTexture(s.flat, 1, flat.get());
    s.r->setParameterLight(s.light, 0, light.get());
    const float floats[3] = {1, 2, 3};
    s.r->setParameterArray(s.f, ESPVT_FLOAT, floats, 0);
    s.r->setParameterArray(s.i, ESPVT_FLOAT, floats, 0);
    // All four bytes are 0, alpha included, so that the white expected after the reset differs
    // from the stored colour in every channel.
    const uint8_t black[4] = {0, 0, 0, 0};
    s.r->setParameterCvtColor(s.f4, 0, black);
    s.r->setParameterCvtColor(s.col, 0, black);
    s.r->setParameterCvtColor(s.cf, 0, black);
    // No setter writes ubyte or the small matrices: put bytes there directly.
    auto* values = const_cast<uint8_t*>(s.r->getDefaultValues());
    const SShaderParameterDef* m3 = s.r->getParameter(s.m3);
    const SShaderParameterDef* m2 = s.r->getParameter(s.m2);
    std::memset(values + m3->Index, 0x5A, 36);
    std::memset(values + m2->Index, 0x3C, 16);
    values[s.r->getParameter(s.u)->Index] = 9;

    // The reset has to release what the slots own before it empties them, so the pool count and
    // both reference counts drop back. Colour parameters become white, while plain numbers become
    // 0.
    s.r->resetParameterDefaults();
    EXPECT_EQ(s.r->getParameterMatrixHandle(s.matrix, 1), nullptr);
    EXPECT_EQ(matricesInUse(), before);
    EXPECT_EQ(s.r->getParameterTexture(s.flat, 1), nullptr);
    EXPECT_EQ(flat->getReferenceCount(), 1);
    EXPECT_EQ(s.r->getParameterLight(s.light, 0), nullptr);
    EXPECT_EQ(light->getReferenceCount(), 1);
    for (uint16_t e = 0; e < 3; ++e) {
        EXPECT_EQ(s.value<float>(s.f, e, ESPVT_FLOAT), 0.0f);
        EXPECT_EQ(s.value<int32_t>(s.i, e, ESPVT_INT), 0);
    }
    EXPECT_EQ(s.value<colorf>(s.f4, 0, ESPVT_FLOAT4), colorf(1, 1, 1, 1));
    EXPECT_EQ(s.value<colorf>(s.cf, 0, ESPVT_COLORF), colorf(1, 1, 1, 1));
    EXPECT_EQ(s.value<uint32_t>(s.col, 0, ESPVT_COLOR), 0xFFFFFFFFu);
    EXPECT_EQ(s.value<uint8_t>(s.u, 0, ESPVT_UBYTE), 0);
    // The patterns must survive byte for byte: the reset skips float3x3 and float2x2, so their old
    // values remain. The ubyte next to them does go from 9 to 0.
    for (int k = 0; k < 36; ++k) ASSERT_EQ(values[m3->Index + k], 0x5A) << k;
    for (int k = 0; k < 16; ++k) ASSERT_EQ(values[m2->Index + k], 0x3C) << k;
}

// --- lifetime ----------------------------------------------------------------------------------

TEST_F(MaterialRendererTest, DestructionReleasesEveryReferenceAndDropsEachGlobalOnce) {
    const uint16_t g = globals->addParameter("TestGlobalUse", ESPT_CONSTANT, ESPVT_FLOAT, 1, 255);
    ASSERT_NE(g, 0xFFFF);
    const uint32_t uses = globals->getUseCount(g);
    RefPtr<TestShader> shader = makeShader({shaderParameter("a", ESPT_CONSTANT), shaderParameter("b", ESPT_CONSTANT)},
                                           {shaderParameter("c", ESPT_CONSTANT)});
    const uint16_t gRef = uint16_t(kGlobalParameterBit | g);
    RefPtr<ITexture> flat = makeTexture("flat", ETT_2D);
    RefPtr<CLight> light;
    CLight::allocate(light);
    const size_t matrices = matricesInUse();
    {
        RendererBuilder b;
        // The descriptors are written by hand, with offsets in units of a pointer: two matrix
        // slots, then one texture and one light. With 8-byte pointers they start at 0, 16 and 24
        // and the block has 32 bytes, so each slot is aligned.
        b.Parameters = {SShaderParameterDef("m", ESPT_CONSTANT, ESPVT_FLOAT4X4, 2, 0, 255),
                        SShaderParameterDef("t", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, int32_t(2 * sizeof(void*)), 255),
                        SShaderParameterDef("l", ESPT_LIGHT, ESPVT_LIGHT, 1, int32_t(3 * sizeof(void*)), 255)};
        b.ValueBlockSize = uint32_t(4 * sizeof(void*));
        b.beginTechnique("t");
        // The shader has two parameters in stage 0 and one in stage 1, hence three entries per
        // pass. The global is named twice here and once in the next pass, which gives the three
        // uses checked below.
        b.addPass(shader.get(), {gRef, 0, gRef});
        b.addPass(shader.get(), {1, gRef, 2});
        RefPtr<CMaterialRenderer> r = b.build(driver.get());
        ASSERT_TRUE(r);
        EXPECT_EQ(globals->getUseCount(g), uses + 3) << "one use per global map entry";
        // One reference is held here and one by each of the two passes, even though both use the
        // same shader.
        EXPECT_EQ(shader->getReferenceCount(), 3);
        r->setParameterMatrix(0, 0, matrix4::translation(vector3d(1, 1, 1)));
        r->setParameterMatrix(0, 1, matrix4::translation(vector3d(2, 2, 2)));
        r->setParameterTexture(1, 0, flat.get());
        r->setParameterLight(2, 0, light.get());
        EXPECT_EQ(matricesInUse(), matrices + 2);
    }
    // The renderer went out of scope with the block above, so these checks see the state after its
    // destructor. The three global uses must be dropped one by one, as they were taken, or the
    // count would miss its starting value.
    EXPECT_EQ(globals->getUseCount(g), uses);
    EXPECT_EQ(shader->getReferenceCount(), 1);
    EXPECT_EQ(flat->getReferenceCount(), 1);
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(matricesInUse(), matrices);

    // Without a driver nothing is grabbed and nothing dropped.
    RendererBuilder b;
    b.beginTechnique("t");
    b.addPass(shader.get(), {gRef, gRef, gRef});
    // The temporary renderer is destroyed at the end of this statement, so the use count checked
    // next covers building and destruction together.
    EXPECT_TRUE(b.build(nullptr));
    EXPECT_EQ(globals->getUseCount(g), uses);
}

// --- attributes --------------------------------------------------------------------------------

TEST_F(MaterialRendererTest, TheDumpListsDefaultsByValueKindAndPassesByNumber) {
    RendererBuilder b;
    b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
    b.addParameter("offsets", ESPT_CONSTANT, ESPVT_INT2, 2);
    b.addParameter("matrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
    b.addParameter("skip", ESPT_CONSTANT, ESPVT_FLOAT3X3);
    b.addParameter("light", ESPT_LIGHT, ESPVT_LIGHT);
    b.beginTechnique("solid");
    b.addPass(nullptr);
    b.addPass(nullptr);
    RefPtr<CMaterialRenderer> r = b.build(driver.get(), "dumped");
    ASSERT_TRUE(r);
    // The reset comes first: it makes "tint" white, which the dump is checked for, and would set
    // the offsets back to zero if it ran after them.
    r->resetParameterDefaults();
    const int32_t offsets[4] = {1, 2, 3, 4};
    r->setParameterArray(1, ESPVT_INT2, offsets, 0);

    RefPtr<CAttributes> a(new CAttributes());
    const uint32_t options = 0;
    r->serializeAttributes(a.get(), &options);
    EXPECT_EQ(a->getString("Name"), "dumped");
    ASSERT_EQ(a->getGroupCount(), 2);

    // Entering a group moves the position inside the attributes and endGroup moves it back to the
    // parent. The calls must stay paired, since the indices and names that follow are relative to
    // the current group.
    a->enterGroup(0);
    EXPECT_STREQ(a->getGroupName(), "Parameter Defaults");
    ASSERT_EQ(a->getGroupCount(), 5);
    a->enterGroup(0);
    EXPECT_STREQ(a->getGroupName(), "tint");
    EXPECT_STREQ(a->getEnumLiteral("Type"), "Diffuse Color");
    EXPECT_STREQ(a->getEnumLiteral("Value Type"), getShaderParameterValueTypeNames()[ESPVT_FLOAT4]);
    EXPECT_EQ(a->getInt("Array Size"), 1);
    EXPECT_EQ(a->getVector4d("value"), vector4d(1, 1, 1, 1));
    a->endGroup();
    a->enterGroup(1);
    // A parameter with more than one element is written as "[0]", "[1]" and so on in place of
    // "value". The four ints split into the pairs 1, 2 and 3, 4.
    EXPECT_FALSE(a->existsAttribute("value"));
    EXPECT_EQ(a->getVector2di("[0]"), vector2di(1, 2));
    EXPECT_EQ(a->getVector2di("[1]"), vector2di(3, 4));
    a->endGroup();
    a->enterGroup(2);
    // The stored handle is null after the reset, yet the dump writes a full identity matrix, so a
    // reader of the attributes need not know that convention.
    EXPECT_TRUE(a->getMatrix("value").equals(IdentityMatrix));
    EXPECT_EQ(a->getAttributeType("value"), EAT_MATRIX);
    a->endGroup();
    a->enterGroup(3);
    // The three are the type, the value type and the array size, which are written even when the
    // value itself is left out.
    EXPECT_EQ(a->getAttributeCount(), 3) << "float3x3 values are not written";
    a->endGroup();
    a->enterGroup(4);
    EXPECT_EQ(a->getAttributeType("value"), EAT_LIGHT);
    a->endGroup();
    a->endGroup();

    a->enterGroup(1);
    EXPECT_STREQ(a->getGroupName(), "Techniques");
    a->enterGroup(0);
    EXPECT_STREQ(a->getGroupName(), "solid");
    ASSERT_EQ(a->getGroupCount(), 2);
    a->enterGroup(1);
    EXPECT_STREQ(a->getGroupName(), "Pass 1");
    ASSERT_EQ(a->getGroupCount(), 1) << "no shader group without option bit 1";
    a->enterGroup(0);
    EXPECT_STREQ(a->getGroupName(), "Render States");

    // Option bit 1 adds each pass's shader ahead of its render states.
    RefPtr<TestShader> shader = makeShader({shaderParameter("a", ESPT_CONSTANT)}, {});
    RendererBuilder withShader;
    withShader.addParameter("a", ESPT_CONSTANT, ESPVT_FLOAT4);
    withShader.beginTechnique("lit");
    withShader.addPass(shader.get(), {0});
    RefPtr<CMaterialRenderer> shaded = withShader.build(driver.get(), "shaded");
    ASSERT_TRUE(shaded);
    RefPtr<CAttributes> dump(new CAttributes());
    // The value 2 is option bit 1, counted from 0. The earlier dump used 0 and had the render
    // states as the pass's only group.
    const uint32_t withShaders = 2;
    shaded->serializeAttributes(dump.get(), &withShaders);
    dump->enterGroup(1);
    dump->enterGroup(0);
    dump->enterGroup(0);
    EXPECT_STREQ(dump->getGroupName(), "Pass 0");
    ASSERT_EQ(dump->getGroupCount(), 2);
    // With the option set, index 0 is the shader group and the render states move to index 1, so
    // code that finds groups by number depends on the option used for the dump.
    dump->enterGroup(0);
    EXPECT_STREQ(dump->getGroupName(), "Shader");
    EXPECT_EQ(dump->getString("Name"), "shader");
}
