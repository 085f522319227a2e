#pragma once
// Helpers of the material commit, batching and 2D tests: a baker that records what the driver
// asks of it, and a driver on a device with batch records, a batching shader and materials.
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CNullShader.h"
#include "quarra/video/IShaderManager.h"

#include "../device/DeviceTestKit.h"
#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace drivertest {

// A baker that records its calls. It lays records out with a fixed stride and a one-byte
// layout key and writes nothing into them; what it refuses is up to the test.
class RecordingBaker : public CGenericBaker {
public:
    struct Bake {
        const CVertexStreams* source;
        SPrimitiveDescription primitives;
        const CMaterial* sourceMaterial;
        uint8_t technique;
        int8_t table[32];
        CVertexStreams* batchStreams;
        CMaterial* batchMaterial;
        const CMaterialVertexAttributeMap* batchMap;
        uint32_t first, end, reserved, primitiveCount, verticesBefore, trianglesBefore;
        int32_t last;
        bool mapped;
    };

    explicit RecordingBaker(IShader* shader, uint32_t stride = 16, uint8_t layout = 1)
        : CGenericBaker(shader), stride(stride), layout(layout) {
        BindingValue = 0x1234;
    }

    bool bake(const CVertexStreams* source, const SPrimitiveDescription& primitives, const CMaterial* sourceMaterial,
              uint8_t technique, const int8_t* attributeTable, CVertexStreams* batchStreams,
              SPrimitiveDescription& batchPrimitives, CMaterial* batchMaterial,
              const CMaterialVertexAttributeMap* batchAttributeMap, IVideoDriver*, uint32_t firstVertex,
              uint32_t endVertex, uint32_t reserved, uint32_t primitiveCount, uint32_t verticesBefore,
              uint32_t trianglesBefore, int32_t last) override {
        Bake b{source, primitives, sourceMaterial, technique, {}, batchStreams, batchMaterial, batchAttributeMap,
               firstVertex, endVertex, reserved, primitiveCount, verticesBefore, trianglesBefore, last, false};
        std::memcpy(b.table, attributeTable, sizeof b.table);
        b.mapped = Target && Target->MappedVertices && Target->MappedIndices;
        (void)batchPrimitives;
        bakes.push_back(b);
        log.push_back("bake");
        return true;
    }
    RefPtr<CMaterial> createBatchMaterial(CMaterial* material, uint8_t technique) override {
        log.push_back("create " + std::to_string(technique));
        RefPtr<CMaterial> made =
            material ? CMaterial::allocate(material->getRenderer(), material->getName(), 0, kAllTechniquesMask,
                                           kAllTechniquesMask, 0, material->getValues())
                     : nullptr;
        batchMaterials.push_back(made.get());
        return made;
    }
    void setTargetBatch(CAppendMeshBuffer* batch) override {
        Target = batch;
        targets.push_back(batch);
        log.push_back("target");
        if (!batch) return;
        batch->VertexStride = stride;
        batch->LayoutKey.assign(1, layout);
    }
    bool accepts(const CMaterial*, uint8_t technique) const override {
        log.push_back("accepts " + std::to_string(technique));
        return accept;
    }

    uint32_t stride;
    uint8_t layout;
    bool accept = true;
    std::vector<Bake> bakes;
    mutable std::vector<std::string> log;
    std::vector<CAppendMeshBuffer*> targets;
    std::vector<CMaterial*> batchMaterials;
};

// A null shader that reads the vertex attributes of a mask and has the fragment parameters
// given.
class MaskShader : public CNullShader {
public:
    MaskShader(IVideoDriver* driver, const char* name, uint32_t mask, std::vector<SShaderParameterDef> fragment = {})
        : CNullShader(0, name, driver), Fragment(std::move(fragment)) {
        VertexAttributeMask = mask;
        Stages[1].Parameters = Fragment.empty() ? nullptr : Fragment.data();
        Stages[1].ParameterCount = uint16_t(Fragment.size());
    }

private:
    std::vector<SShaderParameterDef> Fragment;
};

// A recording null driver on a device, with a shader whose binding is a recording baker and a
// renderer of one-pass techniques over it, registered with the driver's renderer manager.
class MaterialDriver : public testing::Test {
protected:
    void SetUp() override {
        app.GetCreationSettings().driverType = 1;
        device = new DeviceWith(&app);
        driver = new RecordingDriver(device.get());
        device->adopt(driver.get());
        prepareDriver();
        shader = addShader("batched", (1u << EVA_POSITION) | (1u << EVA_COLOR0));
        baker = new RecordingBaker(shader.get());
        bindShader(shader.get(), baker.get());
        renderer = makeRenderer("batched", {1});
    }
    void TearDown() override {
        driver->releaseDrawResources();
        driver->setMaterial(nullptr, 255, nullptr);
        materials.clear();
        renderer = nullptr;
        shader = nullptr;
        baker = nullptr;
        driver = nullptr;
        device = nullptr;
    }

    // Runs before anything is registered with the driver, to change its type or managers.
    virtual void prepareDriver() {}

    // A shader reading the attributes of the mask, registered with the driver's shader manager.
    RefPtr<IShader> addShader(const char* name, uint32_t mask, std::vector<SShaderParameterDef> fragment = {}) {
        RefPtr<IShader> s(new MaskShader(driver.get(), name, mask, std::move(fragment)));
        EXPECT_TRUE(driver->getShaderManager()->addShader(s.get()));
        return s;
    }
    // Caches the binding with a registered shader, as the manager does when it makes one.
    void bindShader(IShader* s, CGenericBaker* binding) {
        IShaderManager::ShaderTable& table = driver->getShaderManager()->getShaderTable();
        table.getLock().Lock();
        if (auto* node = table.getNode(s->getID())) node->Extra = binding;
        table.getLock().Unlock();
    }

    // A registered renderer with a 2D texture parameter and a float4 tint and a technique of
    // each pass count over the shader (its parameters, if any, bound to the renderer's in
    // order), then, with `shaderless`, a technique of one pass without a shader.
    RefPtr<CMaterialRenderer> makeRenderer(const char* name, std::vector<uint32_t> passCounts, IShader* over = nullptr,
                                           bool shaderless = false) {
        mrtest::RendererBuilder b;
        b.addParameter("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D);
        b.addParameter("tint", ESPT_CONSTANT, ESPVT_FLOAT4);
        IShader* s = over ? over : shader.get();
        std::vector<uint16_t> map;
        for (uint16_t i = 0; i < s->getParameterCount(0) + s->getParameterCount(1); ++i) map.push_back(i);
        for (uint32_t passes : passCounts) {
            b.beginTechnique(("technique" + std::to_string(passes)).c_str());
            for (uint32_t p = 0; p < passes; ++p) b.addPass(s, map);
        }
        if (shaderless) {
            b.beginTechnique("no shader");
            b.addPass(nullptr);
        }
        RefPtr<CMaterialRenderer> r = b.build(driver.get(), name);
        driver->getMaterialRendererManager()->addRenderer(r.get());
        return r;
    }
    CMaterial* makeMaterial(CMaterialRenderer* r = nullptr) {
        materials.push_back(CMaterial::allocate(r ? r : renderer.get()));
        return materials.back().get();
    }
    // Batch records over the device's budgets, and batching on.
    void startBatching() {
        driver->createDrawResources();
        driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    }

    devicetest::TestApp app;
    RefPtr<DeviceWith> device;
    RefPtr<RecordingDriver> driver;
    RefPtr<IShader> shader;
    RefPtr<RecordingBaker> baker;
    RefPtr<CMaterialRenderer> renderer;
    std::vector<RefPtr<CMaterial>> materials;
};

// Vertices [first, end) drawn as the primitive type, without an index buffer.
inline SPrimitiveDescription drawOf(uint32_t first, uint32_t end, uint16_t type = EPT_TRIANGLES) {
    SPrimitiveDescription p;
    p.IndexCount = end - first;
    p.FirstVertex = first;
    p.EndVertex = end;
    p.IndexType = EIT_NONE;
    p.PrimitiveType = type;
    return p;
}

} // namespace drivertest
