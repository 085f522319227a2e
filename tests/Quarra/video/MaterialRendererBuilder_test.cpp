// The renderer builder on the null driver, with shaders whose parameter lists the tests give:
// the messages of every refusal, deduction, binding by convention, the pink fallback, the layout
// of the result and the name generators.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CNullShader.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/SRenderState.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "RecordingLogger.h"
#include "ShaderTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quarra;
using drivertest::RecordingDriver;
using shadertest::ListShader;

namespace {

constexpr uint16_t kNone = 0xFFFF;
using Manager = CMaterialRendererManager;

SShaderParameterDef sp(const char* name, uint16_t type, uint8_t valueType = ESPVT_FLOAT4, uint8_t subID = 255,
                       uint16_t arraySize = 1) {
    return SShaderParameterDef(name, type, valueType, arraySize, -1, subID);
}

// A driver of another type over the null driver (bits 0x7: no pink shader).
class TypedDriver : public RecordingDriver {
public:
    TypedDriver(uint32_t type) : RecordingDriver(nullptr), type_(type) {}
    uint32_t getDriverType() const override { return type_; }

private:
    uint32_t type_;
};

class RendererBuilder : public testing::Test {
protected:
    void TearDown() override {
        // No test leaves a build behind on the test thread.
        EXPECT_EQ(getProcessBufferHeap()->rendererInConstruction, nullptr);
    }

    RefPtr<ListShader> shader(std::vector<SShaderParameterDef> stage0, std::vector<SShaderParameterDef> stage1 = {},
                              const char* name = "test shader") {
        return RefPtr<ListShader>(new ListShader(IShader::INVALID_ID, name, driver.get(), {}, std::move(stage0),
                                                 std::move(stage1)));
    }
    // Begins a renderer with one technique "t" of the given shaders' passes, ended without
    // automatic binding.
    Manager::SBuildTechnique* beginWith(const char* name, std::vector<IShader*> shaders) {
        EXPECT_EQ(m.beginMaterialRenderer(name, 1), 1u);
        EXPECT_EQ(m.beginTechnique("t", 1), 1u);
        for (IShader* s : shaders) m.addRenderPass(s, SRenderState());
        return m.endTechnique(false, 0);
    }
    RefPtr<CMaterialRenderer> end() { return m.getMaterialRenderer(m.endMaterialRenderer()); }
    CGlobalMaterialParameterManager& globals() { return *driver->getGlobalMaterialParameterManager(); }

    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
    Manager& m = *driver->getMaterialRendererManager();
};

} // namespace

TEST_F(RendererBuilder, AMaterialParameterBoundToAShaderParameterBecomesTheRenderersParameter) {
    RefPtr<ListShader> s = shader({sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
                                   sp("DiffuseColor", ESPT_DIFFUSE_COLOR)},
                                  {sp("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0)});
    kztest::ScopedLogger logger;
    Manager::SBuildTechnique* t = beginWith("simple", {s.get()});
    ASSERT_NE(t, nullptr);
    Manager::SBuildParameter* colour =
        m.addMaterialParameter(SSharedString("Colour"), ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone, true);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(m.bindMaterialParameter(colour, ESPT_UNKNOWN, t, 0, 1, 0), 1u);
    RefPtr<CMaterialRenderer> r = end();
    ASSERT_TRUE(r);
    // Texture0 was left to the end.
    ASSERT_EQ(logger->lines().size(), 1u);
    EXPECT_EQ(logger->lines()[0].text,
              "finalizing renderer simple: unbound parameter \"Texture0\" for shader \"test shader\" in technique \"t\"");
    EXPECT_EQ(logger->lines()[0].level, ELL_WARNING);
    EXPECT_STREQ(r->getName(), "simple");
    ASSERT_EQ(r->getParameterCount(), 2);
    // Colour was made first; Texture0 by convention at the end.
    EXPECT_STREQ(r->getParameter(0)->Name.c_str(), "Colour");
    EXPECT_EQ(r->getParameter(0)->Type, ESPT_DIFFUSE_COLOR);
    EXPECT_EQ(r->getParameter(0)->ValueType, ESPVT_FLOAT4);
    EXPECT_EQ(r->getParameter(0)->ArraySize, 1);
    EXPECT_EQ(r->getParameter(0)->Index, 0);
    EXPECT_STREQ(r->getParameter(1)->Name.c_str(), "Texture0");
    EXPECT_EQ(r->getParameter(1)->Type, ESPT_TEXTURE);
    EXPECT_EQ(r->getParameter(1)->SubID, 0);
    EXPECT_EQ(r->getParameter(1)->Index, 16);
    const SRenderPass* pass = r->getPass(0, 0);
    ASSERT_EQ(pass->MapEntryCount, 3);
    EXPECT_EQ(pass->ParameterMap[0], kUnboundParameterEntry) << "the driver feeds the matrix";
    EXPECT_EQ(pass->ParameterMap[1], 0);
    EXPECT_EQ(pass->ParameterMap[2], 1);
    EXPECT_EQ(m.getMaterialRendererID("simple"), r->getID());
}
