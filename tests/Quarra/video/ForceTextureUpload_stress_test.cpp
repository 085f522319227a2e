// Texture uploads forced from loader threads while the frame thread runs the engine frame: every
// request reaches the frame thread's draw exactly once, and the waiting ones return only after
// their draw.
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"

#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quarra;
using devicetest::TestApp;
using drivertest::DeviceWith;
using drivertest::RecordingDriver;

namespace {

// Gives one shared renderer to every built-in material, whatever id is asked for, so each material
// the driver creates through this manager draws with the force-commit renderer.
class ForceCommitRenderers : public CMaterialRendererManager {
public:
    ForceCommitRenderers() : CMaterialRendererManager(nullptr) {}
    // Made on first use: parameter names are interned, which needs the device's engine state.
    CMaterialRenderer* getForceCommitRenderer() {
        if (!renderer) renderer = drivertest::makeForceCommitRenderer();
        return renderer.get();
    }
    RefPtr<CMaterial> createBuiltInMaterial(uint32_t, CColladaFactory*) override {
        return CMaterial::allocate(getForceCommitRenderer());
    }

    RefPtr<CMaterialRenderer> renderer;
};

} // namespace

TEST(ForceTextureUploadStress, RequestsFromManyThreadsEachDrawOnceOnTheFrameThread) {
    TestApp app;
    app.GetCreationSettings().driverType = 1;
    // The driver gets this object's address, so it is declared ahead of device and driver and
    // outlives both.
    ForceCommitRenderers renderers;
    RefPtr<DeviceWith> device(new DeviceWith(&app));
    RefPtr<RecordingDriver> driver(new RecordingDriver(device.get(), &renderers, nullptr));
    device->adopt(driver.get());
    driver->addFeature(EVDF_FORCE_TEXTURE_COMMIT);
    driver->createDrawResources();
    RefPtr<ITexture> texture = driver->createTexture("shared", STextureDesc{});
    ASSERT_TRUE(texture);

    // The test body's own thread plays the frame thread, since it is the one calling device->run()
    // below.
    const std::thread::id frameThread = std::this_thread::get_id();
    std::atomic<int> offThreadDraws{0};
    std::atomic<int> drawsDone{0};
    driver->onDraw = [&] {
        if (std::this_thread::get_id() != frameThread) ++offThreadDraws;
        ++drawsDone;
    };

    constexpr int kThreads = 4;
    constexpr int kRequests = 40;
    std::atomic<int> finished{0};
    std::atomic<int> waitedBeforeDraw{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t) {
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                // Odd threads wait for their draw, even ones only queue it.
                const bool wait = (t & 1) != 0;
                // Taken before the request, so the thread's own draw must push the count past it:
                // from 10 to at least 11. Draws for other threads also raise the count, so an
                // early return can go unnoticed, but a correct wait is never reported.
                const int before = drawsDone.load();
                driver->forceTextureUpload(texture.get(), wait ? 0x2 : 0);
                if (wait && drawsDone.load() <= before) ++waitedBeforeDraw;
            }
            ++finished;
        });
    }
    // 4 threads times 40 requests is 160 draws, 80 of them waited for by threads 1 and 3.
    const size_t expected = size_t(kThreads) * kRequests;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Joining first would stall the waiting loaders, whose draws need run(). Both conditions
    // matter: even threads can finish while their draws are still queued. The deadline ends the
    // loop if a draw is lost.
    while ((finished < kThreads || size_t(drawsDone.load()) < expected) && std::chrono::steady_clock::now() < deadline)
        device->run();
    for (auto& l : loaders) l.join();
    // One more frame after the last request, so a surplus draw still queued would show as more
    // than 160.
    device->run();

    EXPECT_EQ(finished.load(), kThreads);
    EXPECT_EQ(driver->draws.size(), expected);
    EXPECT_EQ(offThreadDraws.load(), 0);
    EXPECT_EQ(waitedBeforeDraw.load(), 0);
    // The one reference left is the local one.
    EXPECT_EQ(texture->getReferenceCount(), 1) << "the tasks let the texture go";

    // The callback captures locals by reference, so it is detached before teardown starts.
    driver->onDraw = nullptr;
    texture = nullptr;
    driver = nullptr;
    device = nullptr;
}
