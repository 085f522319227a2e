// The shader binding that batches by default: the batch record's layout, the vertices it
// copies into world space and the triangles it appends.
#include "quarra/video/CGenericBaker.h"

#include "quarra/core/Matrix4.h"
#include "quarra/video/IShaderManager.h"

#include "MaterialTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarra;
using drivertest::drawOf;
using drivertest::MaterialDriver;

namespace {

struct Vertex {
    float x, y, z;
    color c;
};
static_assert(sizeof(Vertex) == 16);

class GenericBaker : public MaterialDriver {
protected:
    void SetUp() override {
        MaterialDriver::SetUp();
        plain = addShader("plain", (1u << EVA_POSITION) | (1u << EVA_COLOR0),
                          {mrtest::shaderParameter("texture", ESPT_TEXTURE, 255, ESPVT_SAMPLER2D),
                           mrtest::shaderParameter("tint", ESPT_CONSTANT)});
        plainRenderer = makeRenderer("plain", {1}, plain.get());

        // Six vertices: (i, 10 i, 100 i) with colour (i, 2 i, 3 i, 255).
        auto* bytes = new uint8_t[6 * sizeof(Vertex)];
        for (uint8_t i = 0; i < 6; ++i) {
            const Vertex v{float(i), 10.0f * i, 100.0f * i, color(i, uint8_t(2 * i), uint8_t(3 * i), 255)};
            std::memcpy(bytes + i * sizeof(Vertex), &v, sizeof v);
        }
        vertices = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 6 * sizeof(Vertex), bytes, true);
        streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_COLOR0));
        streams->setInterleavedStreams(vertices.get(), streams->AttributeMask, false, false);
        streams->VertexCount = 6;
    }
    void TearDown() override {
        streams = nullptr;
        vertices = nullptr;
        driver->releaseDrawResources();
        materials.clear();
        plainRenderer = nullptr;
        plain = nullptr;
        MaterialDriver::TearDown();
    }

    // Vertex i of the current batch record.
    Vertex batched(CAppendMeshBuffer* b, uint32_t i) const {
        Vertex v;
        std::memcpy(&v, static_cast<uint8_t*>(b->VertexBuffer->Data) + i * b->VertexStride, sizeof v);
        return v;
    }
    std::vector<uint16_t> batchedIndices(CAppendMeshBuffer* b) const {
        std::vector<uint16_t> out(b->Primitives.IndexCount);
        std::memcpy(out.data(), b->IndexBuffer->Data, out.size() * 2);
        return out;
    }

    RefPtr<IShader> plain;
    RefPtr<CMaterialRenderer> plainRenderer;
    RefPtr<IBuffer> vertices;
    RefPtr<CVertexStreams> streams;
};

} // namespace

TEST_F(GenericBaker, TheManagersBindingTakesItsShadersAttributes) {
    RefPtr<CGenericBaker> binding = driver->getShaderManager()->getShaderBinding(plain.get());
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->getShader(), plain.get());
    EXPECT_EQ(binding->getAttributeMask(), (1u << EVA_POSITION) | (1u << EVA_COLOR0));
    EXPECT_EQ(binding->getBindingValue(), 0x22000u);
    // Without a shader: position, texture coordinate 0 and colour 0.
    EXPECT_EQ(CGenericBaker(nullptr).getAttributeMask(),
              (1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_COLOR0));
}

TEST_F(GenericBaker, DrawsAreCopiedIntoWorldSpaceAndTheirTrianglesAppended) {
    startBatching();
    CMaterial* m = makeMaterial(plainRenderer.get());
    driver->setMaterial(m, 0, nullptr);
    CAppendMeshBuffer* b = driver->getCurrentBatch();
    EXPECT_EQ(b->VertexStride, 16u) << "position and colour, interleaved";
    EXPECT_EQ(b->LayoutKey.size(), 4u);

    // A strip of vertices [0, 4) moved by (1, 2, 3) ...
    driver->setTransform(ETS_WORLD, matrix4::translation(vector3d(1, 2, 3)));
    driver->drawPrimitives(streams.get(), drawOf(0, 4, EPT_TRIANGLE_STRIP));
    // ... and an indexed triangle list over vertices [2, 6), in place.
    driver->setTransform(ETS_WORLD, IdentityMatrix);
    const uint16_t list[6] = {5, 4, 3, 2, 3, 4};
    auto* indexBytes = new uint8_t[sizeof list];
    std::memcpy(indexBytes, list, sizeof list);
    SPrimitiveDescription indexed = drawOf(2, 6);
    indexed.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof list, indexBytes, true);
    indexed.IndexType = EIT_16BIT;
    indexed.IndexCount = 6;
    driver->drawPrimitives(streams.get(), indexed);
    ASSERT_TRUE(driver->draws.empty());

    driver->flushBatch();
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(b->Primitives.EndVertex, 8u);
    EXPECT_EQ(batchedIndices(b), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 7, 6, 5, 4, 5, 6}))
        << "the strip's second triangle keeps its winding; the list is rebased after the strip";
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t source = i < 4 ? i : i - 2;
        const float moved[3] = {i < 4 ? 1.0f : 0.0f, i < 4 ? 2.0f : 0.0f, i < 4 ? 3.0f : 0.0f};
        const Vertex v = batched(b, i);
        EXPECT_FLOAT_EQ(v.x, float(source) + moved[0]);
        EXPECT_FLOAT_EQ(v.y, 10.0f * source + moved[1]);
        EXPECT_FLOAT_EQ(v.z, 100.0f * source + moved[2]);
        EXPECT_EQ(v.c, color(uint8_t(source), uint8_t(2 * source), uint8_t(3 * source), 255));
    }
    const int8_t* table = driver->draws[0].attributeMap->getPassTable(0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[EVA_POSITION], EVA_POSITION) << "every attribute from its own stream of the record";
    EXPECT_EQ(table[EVA_COLOR0], EVA_COLOR0);
    EXPECT_EQ(table[EVA_NORMAL], -1);
}

TEST_F(GenericBaker, OnlyMaterialsWithTheSameBoundValuesAndShaderAreAccepted) {
    RefPtr<CGenericBaker> baker = driver->getShaderManager()->getShaderBinding(plain.get());
    CMaterial* m = makeMaterial(plainRenderer.get());
    RefPtr<CMaterial> batchMaterial = baker->createBatchMaterial(m, 0);
    ASSERT_TRUE(batchMaterial);
    EXPECT_NE(batchMaterial.get(), m);
    EXPECT_EQ(batchMaterial->getRenderer(), plainRenderer.get());

    CMaterial* same = makeMaterial(plainRenderer.get());
    CMaterial* tinted = makeMaterial(plainRenderer.get());
    ASSERT_TRUE(tinted->setParameterFloat4(1, 0, vector4d(0, 1, 0, 1)));
    // Excluded types do not count: a bone palette of another value batches all the same.
    RefPtr<IShader> skinned = addShader("skinned", 1u << EVA_POSITION,
                                        {mrtest::shaderParameter("bones", ESPT_BONE_MATRICES, 255, ESPVT_FLOAT4)});
    mrtest::RendererBuilder sb;
    sb.addParameter("bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4);
    sb.beginTechnique("t");
    sb.addPass(skinned.get(), {0});
    RefPtr<CMaterialRenderer> skinnedRenderer = sb.build(driver.get(), "skinned");
    RefPtr<CGenericBaker> skinnedBaker = driver->getShaderManager()->getShaderBinding(skinned.get());
    CMaterial* pose = makeMaterial(skinnedRenderer.get());
    ASSERT_TRUE(skinnedBaker->createBatchMaterial(pose, 0));
    CMaterial* otherPose = makeMaterial(skinnedRenderer.get());
    ASSERT_TRUE(otherPose->setParameterFloat4(0, 0, vector4d(9, 9, 9, 9)));
    EXPECT_TRUE(skinnedBaker->accepts(otherPose, 0));
    CMaterial* otherShader = makeMaterial();
    RefPtr<CMaterialRenderer> twoPasses = makeRenderer("two", {2}, plain.get());
    CMaterial* twoPass = makeMaterial(twoPasses.get());
    EXPECT_TRUE(baker->accepts(same, 0));
    EXPECT_FALSE(baker->accepts(same, 1)) << "only technique 0 batches";
    EXPECT_FALSE(baker->accepts(tinted, 0));
    EXPECT_FALSE(baker->accepts(otherShader, 0));
    EXPECT_FALSE(baker->accepts(twoPass, 0));
    EXPECT_FALSE(baker->accepts(nullptr, 0));
    EXPECT_FALSE(baker->createBatchMaterial(m, 1)) << "no batch material for other techniques";
}
