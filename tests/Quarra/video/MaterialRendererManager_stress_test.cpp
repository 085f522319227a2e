// Threads asking for built-in renderers and shared instances while one of them removes every
// renderer nobody uses, so that built-ins are loaded again under the others' requests.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 40;

} // namespace

TEST(RendererRegistryStress, BuiltInsAndInstancesWhileUnusedRenderersAreRemoved) {
    kztest::ScopedEngine engine;
    // Built-ins load from the default effect library through a scene file cache, as the OpenGL
    // ES 2 driver builds them (shaderless here: no context on these threads).
    RefPtr<CKzfFileSystem> files(new CKzfFileSystem(nullptr));
    RefPtr<CColladaResFileManager> cache(new CColladaResFileManager(nullptr, files.get()));
    RefPtr<drivertest::RecordingDriver> driver(new drivertest::GLES2TypeDriver(nullptr));
    CMaterialRendererManager& registry = *driver->getMaterialRendererManager();
    const char* const* names = CMaterialRendererManager::getBuiltInMaterialRendererNames();
    std::atomic<int> failures{0};
    std::atomic<uint32_t> removed{0};

    auto work = [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i) {
                const uint16_t id = registry.getBuiltInMaterialRendererID((i + uint32_t(t)) % 18);
                if ((id == 0xFFFF) != ((i + uint32_t(t)) % 18 == 5)) ++failures;
                // Material values are the drawing thread's: only one thread resets.
                RefPtr<CMaterial> shared = registry.createMaterialInstance(id, t == 0 && round % 2 == 1);
                RefPtr<CMaterial> own = registry.createBuiltInMaterial(i);
                // The id may have gone and been taken by another built-in meanwhile, but an
                // instance is always one of a built-in.
                if (shared) {
                    bool builtIn = false;
                    for (uint32_t k = 0; k < 18 && !builtIn; ++k)
                        builtIn = std::strcmp(shared->getRenderer()->getName(), names[k]) == 0;
                    if (!builtIn) ++failures;
                }
                if (i != 5 && (!own || std::strcmp(own->getRenderer()->getName(), names[i]) != 0)) ++failures;
            }
            registry.releaseUnusedInstances();
            if (t == 0) removed += registry.removeUnusedMaterialRenderers(false);
            std::this_thread::yield();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(removed.load(), 0u);
    registry.releaseUnusedInstances();
    registry.removeUnusedMaterialRenderers(false);
    EXPECT_EQ(registry.getRendererCount(), 0u) << "nothing left holding a renderer";
    for (uint32_t i = 0; i < CMaterialRendererManager::kBuiltInCount; ++i)
        if (i != 5) {
            EXPECT_NE(registry.getBuiltInMaterialRendererID(i), 0xFFFF);
        }
    EXPECT_EQ(registry.getRendererCount(), 17u);
}

// Every thread asks for the same few names, building them when missing, while one removes every
// renderer nobody holds: a name found registered and removed before it was taken, or registered
// by another thread during a build, must still give a renderer of that name, never null.
TEST(RendererRegistryStress, SameNamesBuiltAndFoundWhileUnusedRenderersAreRemoved) {
    kztest::ScopedEngine engine;
    RefPtr<drivertest::RecordingDriver> driver(new drivertest::RecordingDriver(nullptr));
    CMaterialRendererManager& registry = *driver->getMaterialRendererManager();
    static const char* const kNames[] = {"shared A", "shared B", "shared C"};
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};

    std::thread remover([&] {
        while (!stop.load()) {
            registry.removeUnusedMaterialRenderers(false);
            std::this_thread::yield();
        }
    });
    auto ask = [&](int t) {
        for (int round = 0; round < 300; ++round) {
            const char* name = kNames[(round + t) % 3];
            RefPtr<CMaterialRenderer> renderer;
            if (t % 2 == 0) {
                renderer = registry.createInvalidMaterialRenderer(name);
            } else if (registry.beginOrFindMaterialRenderer(name, renderer)) {
                if (registry.beginTechnique("invalid", 1)) {
                    registry.addPinkWireframePass();
                    registry.endTechnique(false, 0);
                }
                registry.endMaterialRenderer(nullptr, nullptr, &renderer);
            }
            if (!renderer || std::strcmp(renderer->getName(), name) != 0) ++failures;
            // Held, it stays registered under its name.
            else if (registry.findRenderer(name) != renderer) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(ask, t);
    for (auto& th : threads) th.join();
    stop = true;
    remover.join();

    EXPECT_EQ(failures.load(), 0);
    registry.removeUnusedMaterialRenderers(false);
    EXPECT_EQ(registry.getRendererCount(), 0u);
}
