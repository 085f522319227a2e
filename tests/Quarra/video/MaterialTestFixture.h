#pragma once
// Helpers of the material instance tests: a null driver with engine state, textures, lights,
// and renderers of every value type or with shaders whose parameters are bound to them.
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "../core/EngineTestSupport.h"
#include "MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace materialtest {

using namespace quarra;
using mrtest::RendererBuilder;
using mrtest::shaderParameter;
using mrtest::TestShader;

inline size_t matricesInUse() {
    return getRecordPoolUseCount(ERecordPool::Matrix);
}

// A translation, which the pool stores (it is not flagged identity).
inline matrix4 moved(float x) {
    return matrix4::translation(vector3d(x, 0, 0));
}

// One parameter of every value type a material sets, some of them arrays, behind an odd-sized
// ubyte so that nothing after it is aligned.
struct AllTypes {
    uint16_t u, i, i2, i3, i4, f, f2, f3, f4, col, cf, flat, cube, light, matrix;
    RefPtr<CMaterialRenderer> r;

    explicit AllTypes(IVideoDriver* driver) {
        RendererBuilder b;
        u = b.addParameter("u", ESPT_CONSTANT, ESPVT_UBYTE);
        i = b.addParameter("i", ESPT_CONSTANT, ESPVT_INT);
        i2 = b.addParameter("i2", ESPT_CONSTANT, ESPVT_INT2);
        i3 = b.addParameter("i3", ESPT_CONSTANT, ESPVT_INT3);
        i4 = b.addParameter("i4", ESPT_CONSTANT, ESPVT_INT4);
        f = b.addParameter("f", ESPT_CONSTANT, ESPVT_FLOAT, 2);
        f2 = b.addParameter("f2", ESPT_CONSTANT, ESPVT_FLOAT2);
        f3 = b.addParameter("f3", ESPT_CONSTANT, ESPVT_FLOAT3);
        f4 = b.addParameter("f4", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4);
        col = b.addParameter("col", ESPT_COLOR, ESPVT_COLOR);
        cf = b.addParameter("cf", ESPT_COLOR, ESPVT_COLORF);
        flat = b.addParameter("flat", ESPT_TEXTURE, ESPVT_SAMPLER2D, 2);
        cube = b.addParameter("cube", ESPT_TEXTURE, ESPVT_SAMPLERCUBE);
        light = b.addParameter("light", ESPT_LIGHT, ESPVT_LIGHT);
        matrix = b.addParameter("matrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4, 2);
        b.beginTechnique("solid");
        b.addPass(nullptr);
        b.beginTechnique("shadow");
        b.addPass(nullptr);
        r = b.build(driver, "all types");
    }
};

class MaterialTest : public testing::Test {
protected:
    void SetUp() override {
        driver->addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
        flat = makeTexture("flat", ETT_2D);
        otherFlat = makeTexture("other flat", ETT_2D);
        cube = makeTexture("cube", ETT_CUBE_MAP);
        ASSERT_TRUE(flat && otherFlat && cube);
        CLight::allocate(light);
        ASSERT_TRUE(light);
    }

    RefPtr<ITexture> makeTexture(const char* name, uint32_t type) {
        STextureDesc desc;
        desc.Type = type;
        return driver->createTexture(name, desc);
    }
    RefPtr<TestShader> makeShader(std::vector<SShaderParameterDef> vertex, std::vector<SShaderParameterDef> fragment,
                                  uint16_t id = 7) {
        return RefPtr<TestShader>(new TestShader(id, "shader", std::move(vertex), std::move(fragment), driver.get()));
    }

    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    RefPtr<ITexture> flat, otherFlat, cube;
    RefPtr<CLight> light;
};

} // namespace materialtest
