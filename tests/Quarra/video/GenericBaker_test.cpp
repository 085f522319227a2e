// The shader binding that batches by default: its baked renderer and material, the values it
// copies, the batch layout, the vertices and triangles it appends, and batches through the
// driver.
#include "quarra/video/CGenericBaker.h"

#include "quarra/core/Matrix4.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShaderManager.h"
#include "quarra/video/STextureDesc.h"

#include "MaterialTestKit.h"
#include "RecordingLogger.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::drawOf;
using drivertest::MaterialDriver;

namespace {

// A shader description with the vertex inputs and stage parameters of the test's making.
class DeclaredShader : public CNullShader {
public:
    // The shader description keeps raw pointers, so the lists are moved into members first and the
    // pointers are taken from those members. They stay valid as long as the object lives and
    // neither vector is resized. The vertex list becomes stage 0 and the fragment list stage 1.
    DeclaredShader(IVideoDriver* driver, const char* name, std::vector<SShaderVertexAttributeDef> inputs,
                   std::vector<SShaderParameterDef> vertex, std::vector<SShaderParameterDef> fragment)
        : CNullShader(0, name, driver), Inputs(std::move(inputs)), Lists{std::move(vertex), std::move(fragment)} {
        VertexAttributes = Inputs.data();
        VertexAttributeCount = uint8_t(Inputs.size());
        VertexAttributeMask = 0;
        for (const auto& i : Inputs)
            if (i.Type < 32) VertexAttributeMask |= 1u << i.Type;
        for (int s = 0; s < 2; ++s) {
            // A stage without parameters gets a null pointer and a count of zero.
            Stages[s].Parameters = Lists[s].empty() ? nullptr : Lists[s].data();
            Stages[s].ParameterCount = uint16_t(Lists[s].size());
        }
    }

private:
    std::vector<SShaderVertexAttributeDef> Inputs;
    std::vector<SShaderParameterDef> Lists[2];
};

// Every input is declared as three floats, whatever it is used for. The layout test still expects
// two floats for the texture coordinate and four bytes for the colour, so the batch format can't
// be read from this declaration. The link is the index of a vertex parameter; 0xFFFF stands for
// none.
SShaderVertexAttributeDef input(const char* name, uint8_t type, uint16_t link = 0xFFFF) {
    return SShaderVertexAttributeDef(SSharedString(name), type, EVVT_FLOAT, 3, 0, link);
}

// The sub ID ties a parameter to one attribute: the lit shader passes EVA_TEXCOORD0 for its
// texture matrix, while the others keep 255.
SShaderParameterDef parameter(const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize = 1,
                              uint8_t subID = 255) {
    return SShaderParameterDef(name, type, valueType, arraySize, 0, subID);
}

// Passes on glm's sixteen floats column by column, with the translation in elements 12 to 14. The
// expectations worked out with glm depend on matrix4 reading them in that same order.
matrix4 fromGlm(const glm::mat4& m) {
    return matrix4(glm::value_ptr(m));
}

// A stream of its own buffer, one element per vertex of the bytes given.
struct SourceStream {
    uint32_t attribute;
    uint8_t type;
    uint16_t components;
    // Vertices are tightly packed: source() derives the stride from the size, so it must be a
    // multiple of the vertex count.
    std::vector<uint8_t> bytes;
};

// Copies the values in the machine's own byte order, which is how the code under test reads them
// back. T must be trivially copyable. Spelling out T at the call matters, since
// bytesOf<int16_t>({1, 0}) gives four bytes where plain int literals would give eight.
template <class T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Renderer parameters of the lit shader, in order.
enum : uint16_t { kUvMatrix, kBones, kTint, kTexture, kUnused };

// Fixture with one lit shader, one two-technique renderer for it and the binding under test. Tests
// that append go through record(), source() and append(), then read the result back with at().
class GenericBaker : public MaterialDriver {
protected:
    void SetUp() override {
        // The base class goes first because everything below needs its driver.
        MaterialDriver::SetUp();
        fog = driver->getFirstFogColorId();
        ASSERT_NE(fog, 0xFFFF);
        // Position, a texture coordinate with its matrix (vertex parameter 1), a normal, a colour
        // and skin weights.
        lit = declare("lit",
                      {input("Vertex", EVA_POSITION), input("TexCoord0", EVA_TEXCOORD0, 1), input("Normal", EVA_NORMAL),
                       input("Color", EVA_COLOR0), input("Weights", EVA_SKIN_WEIGHTS)},
                      {parameter("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                       parameter("TexCoord0_TextureMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4, 1, EVA_TEXCOORD0),
                       parameter("bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4, 4),
                       parameter("fog", ESPT_FOG_COLOR, ESPVT_FLOAT4)},
                      {parameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4),
                       parameter("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                       parameter("bias", ESPT_TEXTURE_BIAS, ESPVT_FLOAT)});
        // The two states differ in blending alone, which is enough for technique b to count as a
        // changed pass state after a bake from technique a.
        stateA.DepthTestEnable = 1;
        stateB.DepthTestEnable = 1;
        stateB.BlendEnable = 1;
        mrtest::RendererBuilder b;
        // The order must match the enum above, whose values are used as parameter IDs throughout
        // the tests.
        b.addParameter("uvMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4);
        b.addParameter("bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4, 4);
        b.addParameter("tint", ESPT_DIFFUSE_COLOR, ESPVT_COLOR);
        b.addParameter("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D);
        b.addParameter("unused", ESPT_CONSTANT, ESPVT_FLOAT);
        // The texture-bound bias reads its texture's parameter, as the renderer builder maps it.
        const std::vector<uint16_t> map = {kUnboundParameterEntry, kUvMatrix, kBones, uint16_t(kGlobalParameterBit | fog),
                                           kTint, kTexture, kTexture};
        b.beginTechnique("a");
        b.addPass(lit.get(), map, stateA);
        b.beginTechnique("b");
        b.addPass(lit.get(), map, stateB);
        litRenderer = b.build(driver.get(), "lit renderer");
        driver->getMaterialRendererManager()->addRenderer(litRenderer.get());
        // The binding is looked up by shader, so this has to follow declare(), which registers the
        // shader with the manager.
        binding = driver->getShaderManager()->getShaderBinding(lit.get());
        ASSERT_TRUE(binding);
        STextureDesc desc;
        desc.Type = ETT_2D;
        texture = driver->createTexture("flat", desc);
    }
    // The fixture's own members would otherwise be destroyed only after the base class has torn
    // down, so their references are given up here, while the driver can still be used. The base
    // class's TearDown must stay last.
    void TearDown() override {
        records.clear();
        binding = nullptr;
        driver->releaseDrawResources();
        materials.clear();
        litRenderer = nullptr;
        lit = nullptr;
        texture = nullptr;
        MaterialDriver::TearDown();
    }

    RefPtr<IShader> declare(const char* name, std::vector<SShaderVertexAttributeDef> inputs,
                            std::vector<SShaderParameterDef> vertex, std::vector<SShaderParameterDef> fragment) {
        RefPtr<IShader> s(new DeclaredShader(driver.get(), name, std::move(inputs), std::move(vertex), std::move(fragment)));
        EXPECT_TRUE(driver->getShaderManager()->addShader(s.get()));
        return s;
    }
    // The materials list holds the reference, so the raw pointer stays good until TearDown clears
    // the list. Without a renderer argument the material belongs to the lit renderer.
    CMaterial* named(const char* name, CMaterialRenderer* r = nullptr) {
        materials.push_back(CMaterial::allocate(r ? r : litRenderer.get(), name));
        return materials.back().get();
    }
    // A client-memory batch record laid out by the binding.
    CAppendMeshBuffer* record() {
        records.emplace_back(new CAppendMeshBuffer(4096, 1024, driver.get(), EBU_CLIENT, 0xFFFFFFFFu, EIT_16BIT));
        // Making the record the target is what gives it its streams and stride. Each call replaces
        // the previous target, but earlier records stay alive in the list and can still be read.
        binding->setTargetBatch(records.back().get());
        return records.back().get();
    }
    RefPtr<CVertexStreams> source(const std::vector<SourceStream>& streams, uint32_t vertices) {
        uint32_t mask = 0;
        for (const auto& s : streams) mask |= 1u << s.attribute;
        RefPtr<CVertexStreams> r = CVertexStreams::allocate(mask);
        for (const auto& s : streams) {
            // Callers mostly pass temporaries that die at the end of the statement, so the buffer
            // gets a heap array of its own.
            auto* bytes = new uint8_t[s.bytes.size()];
            std::memcpy(bytes, s.bytes.data(), s.bytes.size());
            SVertexStream* v = r->findStream(s.attribute);
            v->Buffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, uint32_t(s.bytes.size()), bytes, true);
            v->ValueType = s.type;
            v->ComponentCount = s.components;
            // For example, two vertices of three 16-bit values are 12 bytes, which gives a stride
            // of 6. The vertex count must not be zero.
            v->Stride = uint16_t(s.bytes.size() / vertices);
        }
        r->VertexCount = vertices;
        return r;
    }
    // Appends all vertices of the source to a new record under the world matrix.
    CAppendMeshBuffer* append(const CVertexStreams& s, const CMaterial* m, const matrix4& world) {
        CAppendMeshBuffer* r = record();
        const SVertexAttributeStreamMap map(s);
        binding->appendVertices(map.StreamIndex, &s, 0, s.VertexCount, binding->getAttributeMap()->StreamIndex,
                                r->VertexStreams.get(), m, 0, world, 0, 0xFFFFFFFFu);
        return r;
    }
    template <class T>
    T at(CAppendMeshBuffer* r, uint32_t attribute, uint32_t i) const {
        const SVertexStream* s = r->VertexStreams->findStream(attribute);
        T v;
        std::memcpy(&v, static_cast<uint8_t*>(s->Buffer->Data) + s->Offset + size_t(i) * s->Stride, sizeof v);
        return v;
    }

    uint16_t fog = 0xFFFF;
    RefPtr<IShader> lit;
    SRenderState stateA, stateB;
    RefPtr<CMaterialRenderer> litRenderer;
    RefPtr<CGenericBaker> binding;
    RefPtr<ITexture> texture;
    // Keeps every record of a test alive, since the tests hold plain pointers to them.
    std::vector<RefPtr<CAppendMeshBuffer>> records;
};

void expectNear(const vector3d& a, const glm::vec3& b, const char* what) {
    EXPECT_NEAR(a.X, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.Y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.Z, b.z, 1e-5f) << what;
}

} // namespace

TEST_F(GenericBaker, TheFirstBakedMaterialRegistersOneSingleTechniqueRenderer) {
    CMaterialRendererManager* manager = driver->getMaterialRendererManager();
    // The names come from rand: the renderer's first, then the material's.
    auto drawn = [] {
        static const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        std::string s;
        for (int i = 0; i < 10; ++i) s += kCharacters[std::rand() % 62];
        return s;
    };
    // The expected names are drawn first from a known seed. Seeding again with the same value
    // makes the bake draw the same twenty characters, so no other call to rand may come between
    // the second srand and createBatchMaterial.
    std::srand(1234);
    const std::string rendererName = "lit renderer_" + drawn();
    const std::string materialName = "first_" + drawn();
    std::srand(1234);

    CMaterial* first = named("first");
    const uint32_t renderers = manager->getRendererCount();
    // Has to be in place before the bake, as its lines are checked for warnings further down.
    kztest::ScopedLogger log;
    EXPECT_EQ(binding->getBakedRendererID(), 0xFFFF);
    RefPtr<CMaterial> baked = binding->createBatchMaterial(first, 0);
    ASSERT_TRUE(baked);
    EXPECT_EQ(manager->getRendererCount(), renderers + 1);
    RefPtr<CMaterialRenderer> r = manager->getMaterialRenderer(binding->getBakedRendererID());
    ASSERT_TRUE(r);
    EXPECT_EQ(baked->getRenderer(), r.get());
    EXPECT_STREQ(r->getName(), rendererName.c_str());
    EXPECT_STREQ(baked->getName(), materialName.c_str());

    ASSERT_EQ(r->getTechniqueCount(), 1);
    EXPECT_STREQ(r->getTechnique(0)->Name.c_str(), "ZeTechnique");
    ASSERT_EQ(r->getPassCount(0), 1);
    const SRenderPass* pass = r->getPass(0, 0);
    EXPECT_EQ(pass->Shader, lit.get());
    EXPECT_EQ(pass->RenderState, stateA);
    // The source's parameters in order; the builder leaves out the one nothing binds.
    ASSERT_EQ(r->getParameterCount(), kUnused);
    for (uint16_t p = 0; p < kUnused; ++p) {
        SCOPED_TRACE(p);
        const SShaderParameterDef* a = r->getParameter(p);
        const SShaderParameterDef* b = litRenderer->getParameter(p);
        EXPECT_EQ(a->Name, b->Name);
        EXPECT_EQ(a->Type, b->Type);
        EXPECT_EQ(a->ValueType, b->ValueType);
        EXPECT_EQ(a->ArraySize, b->ArraySize);
    }
    // The pass's bindings again; the texture-bound bias is left to the builder, which maps it
    // through its texture as before, and nothing is refused.
    const SRenderPass* sourcePass = litRenderer->getPass(0, 0);
    EXPECT_EQ(std::vector<uint16_t>(pass->ParameterMap, pass->ParameterMap + pass->MapEntryCount),
              std::vector<uint16_t>(sourcePass->ParameterMap, sourcePass->ParameterMap + sourcePass->MapEntryCount));
    for (const auto& line : log->lines()) EXPECT_LT(line.level, int(ELL_WARNING)) << line.text;
    ASSERT_NE(binding->getBatchAttributeMap(), nullptr);
    EXPECT_EQ(binding->getBatchAttributeMap()->getRenderer(), r.get());
    // The batch is drawn with the map the vertices were appended with, so the baked renderer's
    // only pass must refer to the binding's own map.
    EXPECT_EQ(binding->getBatchAttributeMap()->getPassMap(0, 0), binding->getAttributeMap());

    // Another material of the shader makes nothing new.
    EXPECT_EQ(binding->createBatchMaterial(named("second"), 0), baked);
    EXPECT_EQ(manager->getRendererCount(), renderers + 1);

    // A pass state that differs is taken over; an equal one is left alone.
    SRenderPass* bakedPass = r->getPass(0, 0);
    // Cleared by hand so that the next two bakes show whether they set it. The first repeats
    // technique 0, whose state the pass already has; the second takes technique 1, whose state
    // adds blending. The renderer count stays the same because the existing pass is changed in
    // place.
    bakedPass->StateChanged = 0;
    binding->createBatchMaterial(first, 0);
    EXPECT_EQ(bakedPass->StateChanged, 0) << "equal state";
    binding->createBatchMaterial(first, 1);
    EXPECT_EQ(bakedPass->RenderState, stateB);
    EXPECT_EQ(bakedPass->StateChanged, 1);
    EXPECT_EQ(manager->getRendererCount(), renderers + 1);
    // The lit renderer has techniques 0 and 1, so index 2 is the first one out of range. Like a
    // null material, it yields a null result.
    EXPECT_FALSE(binding->createBatchMaterial(first, 2)) << "no such technique";
    EXPECT_FALSE(binding->createBatchMaterial(nullptr, 0));
}

TEST_F(GenericBaker, BoundValuesAreCopiedAndLinkedTextureMatricesBecomeTheIdentity) {
    CMaterial* m = named("source");
    // A translation by 5 makes a leftover matrix visible. The link runs from the TexCoord0 input
    // to vertex parameter 1, whose map entry is kUvMatrix. If the baked material kept this value,
    // coordinates already transformed while appending would be transformed a second time at
    // drawing.
    ASSERT_TRUE(m->setParameterMatrix(kUvMatrix, 0, matrix4::translation(vector3d(5, 0, 0))));
    for (uint16_t i = 0; i < 4; ++i) ASSERT_TRUE(m->setParameterFloat4(kBones, i, vector4d(i, 1, 2, 3)));
    ASSERT_TRUE(m->setParameterColor(kTint, 0, color(10, 20, 30, 40)));
    ASSERT_TRUE(m->setParameterTexture(kTexture, 0, texture.get()));
    // Set to show that a value on the source doesn't bring in a parameter that no pass binds.
    ASSERT_TRUE(m->setParameterFloat(kUnused, 0, 7));
    RefPtr<CMaterial> baked = binding->createBatchMaterial(m, 0);
    ASSERT_TRUE(baked);
    matrix4 uv;
    ASSERT_TRUE(baked->getParameterMatrix(kUvMatrix, 0, uv));
    EXPECT_TRUE(uv.equals(IdentityMatrix)) << "applied to the appended coordinates instead";
    for (uint16_t i = 0; i < 4; ++i) {
        vector4d v;
        ASSERT_TRUE(baked->getParameterFloat4(kBones, i, v));
        EXPECT_EQ(v, vector4d(i, 1, 2, 3));
    }
    color c;
    ASSERT_TRUE(baked->getParameterColor(kTint, 0, c));
    EXPECT_EQ(c, color(10, 20, 30, 40));
    EXPECT_EQ(baked->getParameterTexture(kTexture, 0), texture);
    EXPECT_EQ(baked->getRenderer()->getParameterID("unused"), 0xFFFF) << "not bound by the pass: not baked";

    // Copies stop at the shorter array; types without a copy give false.
    mrtest::RendererBuilder shortBuilder, longBuilder;
    shortBuilder.addParameter("v", ESPT_CONSTANT, ESPVT_FLOAT4, 3);
    shortBuilder.addParameter("m", ESPT_CONSTANT, ESPVT_FLOAT3X3);
    shortBuilder.beginTechnique("t");
    shortBuilder.addPass(nullptr);
    longBuilder.addParameter("v", ESPT_CONSTANT, ESPVT_FLOAT4, 5);
    longBuilder.addParameter("m", ESPT_CONSTANT, ESPVT_FLOAT3X3);
    longBuilder.beginTechnique("t");
    longBuilder.addPass(nullptr);
    RefPtr<CMaterialRenderer> shortRenderer = shortBuilder.build(driver.get(), "short");
    RefPtr<CMaterialRenderer> longRenderer = longBuilder.build(driver.get(), "long");
    CMaterial* shortOne = named("short", shortRenderer.get());
    CMaterial* longOne = named("long", longRenderer.get());
    for (uint16_t i = 0; i < 5; ++i) ASSERT_TRUE(longOne->setParameterFloat4(0, i, vector4d(i + 1, 0, 0, 0)));
    // The destination comes first. Three of the five source elements fit, so the short material
    // receives 1, 2 and 3, and a partial copy still counts as success.
    EXPECT_TRUE(copyMaterialParameterValues(shortOne, 0, longOne, 0));
    for (uint16_t i = 0; i < 3; ++i) {
        vector4d v;
        ASSERT_TRUE(shortOne->getParameterFloat4(0, i, v));
        EXPECT_EQ(v.X, float(i + 1));
    }
    // Overwriting all five with -1 first tells the two ends apart: the copy back changes elements
    // 0 to 2 and must leave 3 as it is.
    for (uint16_t i = 0; i < 5; ++i) ASSERT_TRUE(longOne->setParameterFloat4(0, i, vector4d(-1, 0, 0, 0)));
    EXPECT_TRUE(copyMaterialParameterValues(longOne, 0, shortOne, 0));
    vector4d fourth;
    ASSERT_TRUE(longOne->getParameterFloat4(0, 3, fourth));
    EXPECT_EQ(fourth.X, -1.0f) << "past the shorter array nothing changes";
    // Parameter 1 is the 3x3 matrix, a type that isn't copied, and 9 is no parameter at all. Both
    // are reported by the result.
    EXPECT_FALSE(copyMaterialParameterValues(longOne, 1, shortOne, 1));
    EXPECT_FALSE(copyMaterialParameterValues(longOne, 9, shortOne, 0));
}

TEST_F(GenericBaker, MaterialsJoinUnlessTheirBoundValuesDifferOutsideBonesAndWeightMasks) {
    CMaterial* m = named("m");
    // Acceptance is a comparison with the baked material, so before the first bake there is
    // nothing to join.
    EXPECT_FALSE(binding->accepts(m, 0)) << "nothing baked yet";
    ASSERT_TRUE(binding->createBatchMaterial(m, 0));
    // Bone values are allowed to differ, so this material still joins; a different tint can't be
    // expressed by one shared baked material and keeps its owner out.
    CMaterial* posed = named("posed");
    ASSERT_TRUE(posed->setParameterFloat4(kBones, 2, vector4d(9, 9, 9, 9)));
    CMaterial* tinted = named("tinted");
    ASSERT_TRUE(tinted->setParameterColor(kTint, 0, color(1, 2, 3, 4)));
    EXPECT_TRUE(binding->accepts(named("same"), 0));
    EXPECT_TRUE(binding->accepts(posed, 0));
    EXPECT_FALSE(binding->accepts(tinted, 0));
    EXPECT_FALSE(binding->accepts(nullptr, 0));
    EXPECT_EQ(binding->getBindingValue(), 0x22000u);
}

TEST_F(GenericBaker, TheLayoutInterleavesTheShadersInputsWithoutSkinData) {
    CAppendMeshBuffer* r = record();
    // Three position floats, two texture coordinate floats, three normal floats and four colour
    // bytes: 12 + 8 + 12 + 4 = 36. The same sums give the offsets 0, 12, 20 and 32 below.
    EXPECT_EQ(r->VertexStride, 36u);
    EXPECT_EQ(r->LayoutKey, (std::vector<uint8_t>{EVA_POSITION, EVA_TEXCOORD0, EVA_NORMAL, EVA_COLOR0}));
    struct Stream {
        uint32_t attribute, offset;
        uint8_t type;
        uint16_t components;
    };
    for (Stream s : {Stream{EVA_POSITION, 0, EVVT_FLOAT, 3}, Stream{EVA_TEXCOORD0, 12, EVVT_FLOAT, 2},
                     Stream{EVA_NORMAL, 20, EVVT_FLOAT, 3}, Stream{EVA_COLOR0, 32, EVVT_UNSIGNED_BYTE, 4}}) {
        const SVertexStream* v = r->VertexStreams->findStream(s.attribute);
        EXPECT_EQ(v->Buffer.get(), r->VertexBuffer.get()) << s.attribute;
        EXPECT_EQ(v->Offset, s.offset) << s.attribute;
        EXPECT_EQ(v->ValueType, s.type) << s.attribute;
        EXPECT_EQ(v->ComponentCount, s.components) << s.attribute;
        EXPECT_EQ(v->Stride, 36u) << s.attribute;
        // The record has a stream entry for an attribute even when it carries no data for it, so
        // the stream index equals the attribute number. Skin weights show the other side: their
        // entry exists but has no buffer, and the map says -1.
        EXPECT_EQ(binding->getAttributeMap()->StreamIndex[s.attribute], int8_t(s.attribute));
    }
    EXPECT_FALSE(r->VertexStreams->findStream(EVA_SKIN_WEIGHTS)->Buffer);
    EXPECT_EQ(binding->getAttributeMap()->StreamIndex[EVA_SKIN_WEIGHTS], -1);
    EXPECT_EQ(binding->getTargetBatch(), r);
}

TEST_F(GenericBaker, AppendedVerticesAreMovedIntoWorldSpace) {
    CMaterial* tinted = named("tinted");
    ASSERT_TRUE(tinted->setParameterColor(kTint, 0, color(10, 20, 30, 40)));

    // 16-bit positions with a scale and offset, identity world; defaults for the rest.
    {
        SCOPED_TRACE("dequantised positions");
        RefPtr<CVertexStreams> s = source({{EVA_POSITION, EVVT_SHORT, 3, bytesOf<int16_t>({1, 0, 0, 0, 2, 0})}}, 2);
        // Entry 0 belongs to the position and holds the scale, then the offset. Stored (1, 0, 0)
        // becomes 1 * 2 + 1 = 3 in x, and stored (0, 2, 0) becomes (1, 4, 0). The flag on the next
        // line marks the positions as needing this.
        s->getNormalizers()[0] = {vector3d(2, 2, 2), vector3d(1, 0, 0)};
        s->Flags |= CVertexStreams::EVSF_NORMALIZED_POSITION;
        CAppendMeshBuffer* r = append(*s, tinted, IdentityMatrix);
        EXPECT_EQ(at<vector3d>(r, EVA_POSITION, 0), vector3d(3, 0, 0));
        EXPECT_EQ(at<vector3d>(r, EVA_POSITION, 1), vector3d(1, 4, 0));
        EXPECT_EQ(at<vector3d>(r, EVA_NORMAL, 1), vector3d(0, 1, 0)) << "no normals: up";
        EXPECT_EQ(at<vector2d>(r, EVA_TEXCOORD0, 1), vector2d(0, 0));
        EXPECT_EQ(at<color>(r, EVA_COLOR0, 1), color(10, 20, 30, 40)) << "no colours: the Diffuse Color";
    }
    // Floats under a turned and moved world; normals turned, not renormalised.
    {
        SCOPED_TRACE("float positions and normals");
        // Rotation is applied before translation, so the upper 3x3 part is a pure rotation. That
        // is why normals can be checked against it directly, without an inverse transpose, and why
        // the normal of length 2 must keep its length.
        const glm::mat4 w =
            glm::rotate(glm::translate(glm::mat4(1), glm::vec3(4, -2, 7)), 1.1f, glm::normalize(glm::vec3(1, 2, 3)));
        RefPtr<CVertexStreams> s = source({{EVA_POSITION, EVVT_FLOAT, 3, bytesOf<float>({1, 2, 3, -5, 0.5f, 8})},
                                           {EVA_NORMAL, EVVT_FLOAT, 3, bytesOf<float>({0, 0, 2, 1, 0, 0})},
                                           {EVA_COLOR0, EVVT_UNSIGNED_BYTE, 4, bytesOf<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8})}},
                                          2);
        CAppendMeshBuffer* r = append(*s, tinted, fromGlm(w));
        expectNear(at<vector3d>(r, EVA_POSITION, 0), glm::vec3(w * glm::vec4(1, 2, 3, 1)), "position 0");
        expectNear(at<vector3d>(r, EVA_POSITION, 1), glm::vec3(w * glm::vec4(-5, 0.5f, 8, 1)), "position 1");
        expectNear(at<vector3d>(r, EVA_NORMAL, 0), glm::mat3(w) * glm::vec3(0, 0, 2), "normal 0");
        EXPECT_NEAR(at<vector3d>(r, EVA_NORMAL, 0).getLength(), 2.0f, 1e-5f);
        // The source has colours of its own here, so the material's tint must not replace them.
        EXPECT_EQ(at<color>(r, EVA_COLOR0, 1), color(5, 6, 7, 8));
    }
    // Quantised normals reach length 1 at their largest value.
    {
        SCOPED_TRACE("16-bit and 8-bit normals");
        const glm::mat4 w = glm::rotate(glm::mat4(1), 0.5f, glm::vec3(0, 0, 1));
        // Both widths describe the same directions: 32767 and 127 become 1, and -32767 and -127
        // become -1. The 8-bit normals carry a fourth, unused component that pads each vertex to
        // four bytes. The 24 zero bytes are two float positions at the origin.
        for (bool wide : {true, false}) {
            RefPtr<CVertexStreams> s =
                wide ? source({{EVA_POSITION, EVVT_FLOAT, 3, std::vector<uint8_t>(24, 0)},
                               {EVA_NORMAL, EVVT_SHORT, 3, bytesOf<int16_t>({32767, 0, 0, 0, -32767, 0})}},
                              2)
                     : source({{EVA_POSITION, EVVT_FLOAT, 3, std::vector<uint8_t>(24, 0)},
                               {EVA_NORMAL, EVVT_BYTE, 4, bytesOf<int8_t>({127, 0, 0, 0, 0, -127, 0, 0})}},
                              2);
            CAppendMeshBuffer* r = append(*s, tinted, IdentityMatrix);
            EXPECT_EQ(at<vector3d>(r, EVA_NORMAL, 0), vector3d(1, 0, 0)) << wide;
            EXPECT_EQ(at<vector3d>(r, EVA_NORMAL, 1), vector3d(0, -1, 0)) << wide;
            // The same source goes into a second record, this time turned, so both the plain and
            // the rotated conversion are covered. The results are compared with a tolerance only
            // where a rotation is involved.
            CAppendMeshBuffer* turned = append(*s, tinted, fromGlm(w));
            expectNear(at<vector3d>(turned, EVA_NORMAL, 0), glm::mat3(w) * glm::vec3(1, 0, 0), "turned");
        }
    }
    // Texture coordinates through the material's linked matrix, after their scale and offset.
    {
        SCOPED_TRACE("texture coordinates");
        CMaterial* m = named("uv");
        // The right-hand matrix scales by 2 and 3 and has its offset (0.5, -1) in the third
        // column; its fourth column holds no translation. The rotation then turns scale and offset
        // together.
        const glm::mat4 t = glm::rotate(glm::mat4(1), 0.3f, glm::vec3(0, 0, 1)) * glm::mat4(glm::vec4(2, 0, 0, 0),
                                                                                         glm::vec4(0, 3, 0, 0),
                                                                                         glm::vec4(0.5f, -1, 1, 0),
                                                                                         glm::vec4(0, 0, 0, 1));
        ASSERT_TRUE(m->setParameterMatrix(kUvMatrix, 0, fromGlm(t)));
        RefPtr<CVertexStreams> s = source({{EVA_POSITION, EVVT_FLOAT, 3, std::vector<uint8_t>(24, 0)},
                                           {EVA_TEXCOORD0, EVVT_SHORT, 2, bytesOf<int16_t>({4, 8, -2, 0})}},
                                          2);
        // Entry 1 belongs to the first texture coordinate. Stored (4, 8) becomes (2.1, 2.2), the
        // matrix's scale and offset make that (4.7, 5.6), and the rotation by 0.3 comes last.
        s->getNormalizers()[1] = {vector3d(0.5f, 0.25f, 0), vector3d(0.1f, 0.2f, 0)};
        s->Flags |= CVertexStreams::EVSF_NORMALIZED_TEXCOORD;
        CAppendMeshBuffer* r = append(*s, m, IdentityMatrix);
        // 2D coordinates take the matrix's third column as their offset.
        const glm::mat3 t2(glm::vec3(t[0][0], t[0][1], 0), glm::vec3(t[1][0], t[1][1], 0), glm::vec3(t[2][0], t[2][1], 1));
        const glm::vec2 stored[2] = {{4, 8}, {-2, 0}};
        for (uint32_t i = 0; i < 2; ++i) {
            const glm::vec3 uv = t2 * glm::vec3(stored[i] * glm::vec2(0.5f, 0.25f) + glm::vec2(0.1f, 0.2f), 1);
            EXPECT_NEAR(at<vector2d>(r, EVA_TEXCOORD0, i).X, uv.x, 1e-5f) << i;
            EXPECT_NEAR(at<vector2d>(r, EVA_TEXCOORD0, i).Y, uv.y, 1e-5f) << i;
        }
    }
    // No transformation: every attribute is copied bit for bit.
    {
        SCOPED_TRACE("identity");
        // The values are picked to suffer from any arithmetic: very large and very small
        // magnitudes, a denormal coordinate and a normal of length other than 1. Comparing bytes
        // rather than floats catches even a change that would still compare equal.
        const std::vector<uint8_t> p = bytesOf<float>({0.1f, -2e-30f, 3e30f, 1, 2, 3});
        const std::vector<uint8_t> t = bytesOf<float>({0.3f, 1e-40f, -7, 8});
        const std::vector<uint8_t> n = bytesOf<float>({0.6f, 0.8f, 0, 2, 2, 2});
        const std::vector<uint8_t> c = bytesOf<uint8_t>({9, 8, 7, 6, 5, 4, 3, 2});
        RefPtr<CVertexStreams> s = source({{EVA_POSITION, EVVT_FLOAT, 3, p},
                                           {EVA_TEXCOORD0, EVVT_FLOAT, 2, t},
                                           {EVA_NORMAL, EVVT_FLOAT, 3, n},
                                           {EVA_COLOR0, EVVT_UNSIGNED_BYTE, 4, c}},
                                          2);
        CAppendMeshBuffer* r = append(*s, tinted, IdentityMatrix);
        for (uint32_t i = 0; i < 2; ++i) {
            // The array returned by at() is a temporary, and the pointer into it is good only
            // until the end of this full expression, which includes the memcmp.
            EXPECT_EQ(std::memcmp(&p[12 * i], &at<std::array<uint8_t, 12>>(r, EVA_POSITION, i)[0], 12), 0);
            EXPECT_EQ(std::memcmp(&t[8 * i], &at<std::array<uint8_t, 8>>(r, EVA_TEXCOORD0, i)[0], 8), 0);
            EXPECT_EQ(std::memcmp(&n[12 * i], &at<std::array<uint8_t, 12>>(r, EVA_NORMAL, i)[0], 12), 0);
            EXPECT_EQ(std::memcmp(&c[4 * i], &at<std::array<uint8_t, 4>>(r, EVA_COLOR0, i)[0], 4), 0);
        }
    }
    // A renderer without a Diffuse Color: white.
    {
        SCOPED_TRACE("no Diffuse Color");
        mrtest::RendererBuilder b;
        b.beginTechnique("t");
        // Seven unbound entries, one for each parameter of the lit shader. With neither a tint nor
        // a texture matrix to read, the append has to fall back on defaults.
        b.addPass(lit.get(), std::vector<uint16_t>(7, kUnboundParameterEntry));
        RefPtr<CMaterialRenderer> plain = b.build(driver.get(), "plain");
        RefPtr<CVertexStreams> s = source({{EVA_POSITION, EVVT_FLOAT, 3, std::vector<uint8_t>(12, 0)}}, 1);
        CAppendMeshBuffer* r = append(*s, named("plain", plain.get()), IdentityMatrix);
        EXPECT_EQ(at<color>(r, EVA_COLOR0, 0), color(255, 255, 255, 255));
    }
}

TEST_F(GenericBaker, TrianglesAreAppendedAsAListAfterTheOnesBefore) {
    // A destination of six triangles, all indices 0xABCD (16-bit) or 0xABCDABCD (32-bit).
    auto destination = [&](uint8_t type) {
        SPrimitiveDescription d;
        const uint32_t size = getIndexTypeSize(type);
        auto* bytes = new uint8_t[18 * size];
        // Every byte is 0xAB, so an index that was not written reads as 0xABAB in 16 bits and
        // 0xABABABAB in 32.
        std::memset(bytes, 0xAB, 18 * size);
        d.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT, 18 * size, bytes, true);
        d.IndexType = type;
        return d;
    };
    auto indices = [](const SPrimitiveDescription& d) {
        std::vector<uint32_t> out;
        const uint32_t size = getIndexTypeSize(d.IndexType);
        const auto* p = static_cast<const uint8_t*>(d.IndexBuffer->Data);
        for (uint32_t i = 0; i < d.IndexBuffer->Size / size; ++i) {
            // Zeroed first because narrower indices fill only some of its bytes. Reading the value
            // this way relies on a little-endian machine.
            uint32_t v = 0;
            std::memcpy(&v, p + i * size, size);
            out.push_back(v);
        }
        return out;
    };
    // The same triangle turned round keeps its winding: compare from the smallest corner.
    auto rotated = [](uint32_t a, uint32_t b, uint32_t c) {
        if (b < a && b < c) return std::vector<uint32_t>{b, c, a};
        if (c < a && c < b) return std::vector<uint32_t>{c, a, b};
        return std::vector<uint32_t>{a, b, c};
    };

    // A four-vertex strip without indices at vertex offset 10, after one triangle.
    for (uint8_t type : {uint8_t(EIT_16BIT), uint8_t(EIT_32BIT)}) {
        SCOPED_TRACE(int(type));
        SPrimitiveDescription d = destination(type);
        const uint32_t untouched = type == EIT_16BIT ? 0xABABu : 0xABABABABu;
        // The arguments after the source are its first primitive and the primitive count, then the
        // destination, the triangle to start at and the vertex offset; the result is the number of
        // bytes written. Starting at triangle 1 fills indices 3 to 8 and leaves both sides alone.
        // The strip's second triangle must come out as 1, 3, 2, with two corners swapped, to face
        // the same way as the first.
        EXPECT_EQ(appendTriangleIndices(drawOf(0, 4, EPT_TRIANGLE_STRIP), 0, 2, d, 1, 10), 6 * getIndexTypeSize(type));
        const std::vector<uint32_t> out = indices(d);
        EXPECT_EQ(out[0], untouched);
        EXPECT_EQ(out[2], untouched);
        EXPECT_EQ(rotated(out[3], out[4], out[5]), rotated(10, 11, 12));
        EXPECT_EQ(rotated(out[6], out[7], out[8]), rotated(11, 13, 12));
        EXPECT_EQ(out[9], untouched);
        EXPECT_EQ(d.IndexBuffer->getMapCount(), 0u) << "mappings balanced";
    }

    // Indexed sources, moved by the offset; quads without indices; an 8-bit destination.
    const uint16_t list[8] = {99, 5, 6, 7, 7, 6, 8, 9};
    auto* listBytes = new uint8_t[sizeof list];
    std::memcpy(listBytes, list, sizeof list);
    SPrimitiveDescription indexed = drawOf(5, 10);
    indexed.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT, sizeof list, listBytes, true);
    indexed.IndexType = EIT_16BIT;
    // The offset is in bytes and skips the single leading 99. The six indices 5, 6, 7, 7, 6, 8
    // follow, and moving them by -5 gives 0, 1, 2, 2, 1, 3. The final 9 lies outside the count.
    indexed.IndexOffset = 2;
    indexed.IndexCount = 6;
    SPrimitiveDescription d = destination(EIT_16BIT);
    EXPECT_EQ(appendTriangleIndices(indexed, 0, 2, d, 0, -5), 12u);
    const std::vector<uint32_t> list2 = indices(d);
    EXPECT_EQ(std::vector<uint32_t>(list2.begin(), list2.begin() + 6), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(indexed.IndexBuffer->getMapCount(), 0u);
    // Two triangles from triangle 1 on would need nine indices, but the source counts six. Nothing
    // is written, not even the one triangle that exists.
    EXPECT_EQ(appendTriangleIndices(indexed, 1, 2, d, 0, 0), 0u) << "primitives past the source's indices";

    SPrimitiveDescription quads = destination(EIT_16BIT);
    // The count is in quads here: two quads are four triangles, twelve indices or 24 bytes. Each
    // half is sorted separately so that the check doesn't depend on corner order; the doubled 4
    // and 6 are the ends of the first quad's diagonal.
    EXPECT_EQ(appendTriangleIndices(drawOf(4, 12, EPT_QUADS), 0, 2, quads, 0, 0), 24u);
    std::vector<uint32_t> q = indices(quads);
    std::vector<uint32_t> corners(q.begin(), q.begin() + 12);
    std::sort(corners.begin(), corners.begin() + 6);
    std::sort(corners.begin() + 6, corners.end());
    EXPECT_EQ(corners, (std::vector<uint32_t>{4, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11})) << "two triangles per quad";

    // An index type that can't be written gives zero and leaves the buffer untouched.
    SPrimitiveDescription narrow = destination(EIT_8BIT);
    EXPECT_EQ(appendTriangleIndices(drawOf(0, 4, EPT_TRIANGLE_STRIP), 0, 2, narrow, 0, 10), 0u);
    EXPECT_EQ(indices(narrow), std::vector<uint32_t>(18, 0xAB));
    // Ten triangles need 30 indices and the destination holds 18, so the request is refused as a
    // whole.
    EXPECT_EQ(appendTriangleIndices(drawOf(0, 30), 0, 10, d, 0, 0), 0u) << "past the destination";
}

TEST_F(GenericBaker, DrawsThroughTheDriverAreBakedIntoOneBatch) {
    RefPtr<IShader> plain = addShader("plain", (1u << EVA_POSITION) | (1u << EVA_COLOR0),
                                      {mrtest::shaderParameter("texture", ESPT_TEXTURE, 255, ESPVT_SAMPLER2D),
                                       mrtest::shaderParameter("tint", ESPT_CONSTANT)});
    RefPtr<CMaterialRenderer> plainRenderer = makeRenderer("plain", {1}, plain.get());
    struct Vertex {
        float x, y, z;
        color c;
    };
    auto* bytes = new uint8_t[6 * sizeof(Vertex)];
    for (uint8_t i = 0; i < 6; ++i) {
        // Position and colour both encode the vertex number, so a vertex found in the batch can be
        // traced to its source.
        const Vertex v{float(i), 10.0f * i, 100.0f * i, color(i, uint8_t(2 * i), uint8_t(3 * i), 255)};
        std::memcpy(bytes + i * sizeof(Vertex), &v, sizeof v);
    }
    RefPtr<IBuffer> vertices = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 6 * sizeof(Vertex), bytes, true);
    RefPtr<CVertexStreams> streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_COLOR0));
    streams->setInterleavedStreams(vertices.get(), streams->AttributeMask, false, false);
    streams->VertexCount = 6;

    // Batching has to be on before the material is set, because setting the material is what
    // selects the current batch read on the next line.
    startBatching();
    driver->setMaterial(makeMaterial(plainRenderer.get()), 0, nullptr);
    CAppendMeshBuffer* b = driver->getCurrentBatch();
    EXPECT_EQ(b->VertexStride, 16u) << "position and colour, the shader's mask in order";

    // A strip of vertices [0, 4) moved by (1, 2, 3) ...
    driver->setTransform(ETS_WORLD, matrix4::translation(vector3d(1, 2, 3)));
    driver->drawPrimitives(streams.get(), drawOf(0, 4, EPT_TRIANGLE_STRIP));
    // ... and an indexed triangle list over vertices [2, 6) in place ...
    driver->setTransform(ETS_WORLD, IdentityMatrix);
    const uint16_t list[6] = {5, 4, 3, 2, 3, 4};
    auto* indexBytes = new uint8_t[sizeof list];
    std::memcpy(indexBytes, list, sizeof list);
    SPrimitiveDescription indexed = drawOf(2, 6);
    indexed.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof list, indexBytes, true);
    indexed.IndexType = EIT_16BIT;
    indexed.IndexCount = 6;
    driver->drawPrimitives(streams.get(), indexed);
    // ... and one whose index buffer is shorter than its count: its triangles collapse onto its
    // first vertex.
    SPrimitiveDescription cut = indexed;
    // Nine indices are asked for while the buffer holds six.
    cut.IndexCount = 9;
    driver->drawPrimitives(streams.get(), cut);
    // Nothing may reach the driver's draw list before the flush.
    ASSERT_TRUE(driver->draws.empty());

    driver->flushBatch();
    ASSERT_EQ(driver->draws.size(), 1u);
    // Each of the three draws appends four vertices: [0, 4) for the strip, then [2, 6) twice,
    // without sharing between draws.
    EXPECT_EQ(b->PrimitiveStream.EndVertex, 12u);
    std::vector<uint16_t> out(b->PrimitiveStream.IndexCount);
    std::memcpy(out.data(), b->IndexBuffer->Data, out.size() * 2);
    // Six indices for the strip's two triangles, six for the list and nine for the draw cut short.
    ASSERT_EQ(out.size(), 21u);
    // The list's vertex 2 lands at position 4 of the batch, so its indices grow by 2 and 5, 4, 3
    // become 7, 6, 5. The last draw's first vertex lands at 8, which is where all nine of its
    // indices point.
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + 6, out.end()),
              (std::vector<uint16_t>{7, 6, 5, 4, 5, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8}))
        << "the list after the strip, rebased";
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Batch vertices 0 to 3 are the strip's and carry its translation; 4 to 7 are source
        // vertices 2 to 5, unmoved.
        const uint32_t from = i < 4 ? i : i - 2;
        Vertex v;
        std::memcpy(&v, static_cast<uint8_t*>(b->VertexBuffer->Data) + i * b->VertexStride, sizeof v);
        EXPECT_FLOAT_EQ(v.x, float(from) + (i < 4 ? 1 : 0));
        EXPECT_FLOAT_EQ(v.y, 10.0f * from + (i < 4 ? 2 : 0));
        EXPECT_FLOAT_EQ(v.z, 100.0f * from + (i < 4 ? 3 : 0));
        EXPECT_EQ(v.c, color(uint8_t(from), uint8_t(2 * from), uint8_t(3 * from), 255));
    }
    const int8_t* table = driver->draws[0].attributeMap->getPassTable(0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[EVA_POSITION], EVA_POSITION) << "every attribute from its own stream of the record";
    EXPECT_EQ(table[EVA_COLOR0], EVA_COLOR0);
    EXPECT_EQ(table[EVA_NORMAL], -1);
    EXPECT_NE(driver->draws[0].material->getRenderer(), plainRenderer.get()) << "drawn with the baked material";
}
