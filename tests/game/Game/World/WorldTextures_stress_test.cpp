// The world's streamed-texture names with their writers at once: a generated city streaming on
// a worker (whose batch mesh tells the part's listeners of the materials it makes and drops)
// while three threads add and remove materials' names and read the set.
#include <gtest/gtest.h>

#include "Batching/StreamedBatchMesh.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/World/World.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include "kzf/thread/Time.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using quarra::RefPtr;

// Checks shared access rather than results: three threads touch the set of names while a worker
// streams the first part, and the test body asserts the set-up and a minimum number of passes. A
// run that crashes, hangs or reports a race under a sanitizer is the failure to look for.
TEST(WorldTexturesStress, NamesFromTheWorkerAndOtherThreadsAtOnce) {
    gametest::DeviceApplication app(0);
    PerformanceProfile* profile = GetPerformanceProfile();
    const PerformanceProfile saved = *profile;
    profile->worldBufferKb = 2048;
    profile->streamingRadiusInner = 300;
    profile->streamingRadiusOuter = 400;
    std::string out;
    ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app.data()), "", &out)) << out;
    World* world = World::GetInstance();
    world->Init("world.gmap");
    ASSERT_EQ(world->GetParts().size(), 2u);
    // GetParts is read through const here, but the listeners and the streaming objects are driven
    // directly. The reference holds until the next Init replaces the parts.
    CityPart& part = const_cast<CityPart&>(world->GetParts()[0]);
    ASSERT_TRUE(part.batchMesh);

    quarra::IVideoDriver* driver = app.GetDevice()->getVideoDriver();
    mrtest::RendererBuilder b;
    b.addParameter("texture", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D);
    b.beginTechnique("t");
    b.addPass(nullptr, {});
    RefPtr<quarra::CMaterialRenderer> renderer = b.build(nullptr, "source");
    std::vector<RefPtr<quarra::CMaterial>> materials;
    // Eight materials share one renderer and carry tex0 to tex7, the same names the reading thread
    // draws with rng() % 8, so reads and writes meet on the same entries.
    for (int i = 0; i < 8; ++i) {
        RefPtr<quarra::CMaterial> m = quarra::CMaterial::allocate(renderer.get(), "m");
        RefPtr<quarra::ITexture> t = driver->createTexture(("tex" + std::to_string(i)).c_str(), quarra::STextureDesc{});
        m->setParameterTexture(0, 0, t.get());
        materials.push_back(m);
    }

    std::atomic<bool> stopContext{false}, done{false};
    // Stands in for the thread that empties the frame queue, and yields when there was nothing to
    // consume.
    std::thread context([&] {
        quarra::CFrameTaskConsumer consumer;
        while (!stopContext)
            if (!consumer.consume(false)) kzf::Yield();
    });
    quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k) {
        // k is captured by value because the loop changes it while the threads start. Thread 0
        // adds, 1 removes and 2 reads; seeds 1, 2 and 3 give each its own sequence.
        threads.emplace_back([&, k] {
            std::mt19937 rng(k + 1);
            while (!done) {
                RefPtr<quarra::CMaterial> m = materials[rng() % materials.size()];
                if (k == 2) {
                    (void)world->IsStreamedTexture("tex" + std::to_string(rng() % 8));
                    (void)world->GetStreamedTextureCount();
                } else {
                    (k == 0 ? part.materialAdded : part.materialRemoved).onBatch(0, m);
                }
            }
        });
    }
    std::mt19937 rng(7);
    int passes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Ends after 60 passes or 15 seconds, whichever comes first, so a slow machine does not hang
    // here.
    while (passes < 60 && std::chrono::steady_clock::now() < end) {
        if (part.batchMesh->isPassDone()) {
            part.batchMesh->preClean();
            // The cast to int comes before the subtraction: a draw of 100 gives -700, where
            // unsigned arithmetic would wrap to a huge value. Coordinates run from -800 to 799.
            part.gridStreaming->setCameraPosition(
                quarra::vector3d(float(int(rng() % 1600) - 800), float(int(rng() % 1600) - 800), 10.f));
            part.batchMesh->process();
            ++passes;
        } else if (rng() % 16 == 0) {
            // About one turn in sixteen during a running pass asks it to stop early, so aborted
            // passes are mixed with whole ones.
            part.batchMesh->requestAbort();
        }
        std::this_thread::yield();
    }
    while (!part.batchMesh->isPassDone()) std::this_thread::yield();
    // Set after the last pass has ended, so the other threads keep writing names right up to its
    // end.
    done = true;
    for (auto& t : threads) t.join();
    // The threads use part, which this Init drops, so they are joined first. The context thread
    // still runs here and stops last, after the workers are gone.
    world->Init("no_world.gmap");
    quarra::CCpuTaskHandler::setWorkerCount(0, 0);
    stopContext = true;
    context.join();
    // Empties the notices the threads left in the shared manager, so that a later test does not
    // count them.
    CStreamTextureManager::GetInstance()->TakeNotices();
    *profile = saved;
    EXPECT_GT(passes, 5);
}
