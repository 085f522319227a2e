// Two threads building renderers at once, each in its own construction state: renderers of their
// own names, renderers of names both build (one registers, the other ends with it), globals made
// on first use by either, and pink renderers for missing shaders.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRenderer.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"
#include "ShaderTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

// The start barrier waits for this many threads, and the expected renderer count at the end
// depends on it too.
constexpr int kThreads = 2;
constexpr int kRenderers = 60;

// Array size is fixed at 1. subID stays 255 unless the parameter belongs to a numbered light or
// texture unit.
SShaderParameterDef sp(const char* name, uint16_t type, uint8_t valueType, uint8_t subID = 255) {
    return SShaderParameterDef(name, type, valueType, 1, -1, subID);
}

} // namespace

TEST(RendererBuilderStress, TwoThreadsBuildAtOnceAndBothRegister) {
    kztest::ScopedEngine engine;
    RefPtr<drivertest::RecordingDriver> driver(new drivertest::RecordingDriver(nullptr));
    CMaterialRendererManager& m = *driver->getMaterialRendererManager();
    // Shared by both threads; only read while building.
    RefPtr<IShader> shader(new shadertest::ListShader(
        IShader::INVALID_ID, "shared", driver.get(), {},
        {sp("WorldViewProjectionMatrix", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4),
         sp("DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4), sp("Light0Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 0)},
        {sp("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D, 0), sp("Texture0_Size", ESPT_TEXTURE_SIZE, ESPVT_FLOAT2, 0)}));
    // The threads only count failures here, and the total is checked once after the join.
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};

    auto work = [&](int t) {
        // Each thread counts itself in and then spins until both have arrived, so the build loops
        // overlap instead of one thread finishing before the other starts.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kRenderers; ++i) {
            // A global named by each thread and one both name.
            const std::string own = "t" + std::to_string(t) + "_" + std::to_string(i);
            // Seven names, global_G0 to global_G6, serve 60 rounds in both threads. The first
            // build that needs one makes it, and later builds must find it.
            const std::string global = "global_G" + std::to_string(i % 7);
            RefPtr<IShader> withGlobal(new shadertest::ListShader(
                IShader::INVALID_ID, "g", driver.get(), {}, {sp(global.c_str(), ESPT_CONSTANT, ESPVT_FLOAT4)}));
            // In round 5, thread 0 builds "t0_5" and "both_5" while thread 1 builds "t1_5" and the
            // same "both_5".
            for (const std::string& name : {own, "both_" + std::to_string(i)}) {
                // Mode 1 gives 0 when the name is already registered. The body is then skipped,
                // and the end below still has to hand back the registered renderer.
                if (m.beginMaterialRenderer(name.c_str(), 1)) {
                    m.beginTechnique("lit", 1);
                    m.addRenderPass(shader.get(), SRenderState());
                    m.addRenderPass(withGlobal.get(), SRenderState());
                    // Automatic binding with one material light turns Light0Position into the
                    // parameter "light0", which is looked up below.
                    CMaterialRendererManager::SBuildTechnique* technique = m.endTechnique(true, 1);
                    m.beginTechnique("pink", 1);
                    m.addRenderPass(nullptr, SRenderState());
                    m.endTechnique(false, 0);
                    CMaterialRendererManager::SBuildParameter* colour = m.addMaterialParameter(
                        SSharedString("colour"), ESPT_UNKNOWN, ESPVT_UNKNOWN, 0xFFFF, true);
                    if (!m.bindMaterialParameter(colour, ESPT_UNKNOWN, technique, 0, 1, 0)) ++failures;
                }
                RefPtr<CMaterialRenderer> r;
                const uint16_t id = m.endMaterialRenderer(nullptr, nullptr, &r);
                // This must hold whichever thread registered the renderer, so a shared name is
                // checked in both threads.
                if (id == 0xFFFF || !r || r->getID() != id || r->getName() != name) ++failures;
                if (r && (r->getTechniqueCount() != 2 || r->getParameterID("colour") == 0xFFFF ||
                          r->getParameterID("light0") == 0xFFFF))
                    ++failures;
            }
            // The construction state belongs to the calling thread, so it must be empty here even
            // while the other thread is in the middle of a build.
            if (getProcessBufferHeap()->rendererInConstruction) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    // The lambda holds references to locals of this test, so both threads must end before those
    // are read or destroyed.
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    // 60 * (2 + 1) = 180: 60 own names for each thread, plus the 60 shared names registered once.
    EXPECT_EQ(m.getRendererCount(), uint32_t(kRenderers * (kThreads + 1)));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRenderers; ++i) {
            const std::string own = "t" + std::to_string(t) + "_" + std::to_string(i);
            RefPtr<CMaterialRenderer> r = m.getMaterialRenderer(m.getMaterialRendererID(own.c_str()));
            ASSERT_TRUE(r) << own;
            const uint16_t g = driver->getGlobalMaterialParameterManager()->getParameterID(
                ("G" + std::to_string(i % 7)).c_str());
            ASSERT_NE(g, 0xFFFF);
            // Pass 1 uses the shader whose single parameter is the global, so entry 0 must carry
            // the global bit and the id that both threads ended up sharing.
            EXPECT_EQ(r->getPass(0, 1)->ParameterMap[0], kGlobalParameterBit | g);
        }
}
