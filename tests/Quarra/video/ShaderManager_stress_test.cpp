// Threads asking for the bindings of new shaders at the same moment, and bindings asked for while
// idle ones are released: every caller keeps a valid binding of its shader and nothing leaks.
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CNullShaderManager.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

// Spins until every thread arrived, so the calls after it overlap as closely as threads allow.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arrive() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

} // namespace

TEST(ShaderManagerStress, TwoFirstRequestsForOneBindingEachKeepAValidReference) {
    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver(new CNullDriver(nullptr));
    auto& manager = *static_cast<CNullShaderManager*>(driver->getShaderManager());

    constexpr int kRounds = 300;
    int distinct = 0;
    for (int round = 0; round < kRounds; ++round) {
        RefPtr<CNullShader> shader = manager.createShader(("s" + std::to_string(round)).c_str());
        ASSERT_TRUE(shader);
        RefPtr<CGenericBaker> got[2];
        StartLine start(2);
        std::thread workers[2];
        for (int t = 0; t < 2; ++t)
            workers[t] = std::thread([&, t] {
                start.arrive();
                got[t] = manager.getShaderBinding(shader.get());
            });
        for (std::thread& w : workers) w.join();

        for (const RefPtr<CGenericBaker>& b : got) {
            ASSERT_TRUE(b);
            EXPECT_EQ(b->getShader(), shader.get());
        }
        const CGenericBaker* cached = manager.getShaderTable().getNode(shader->getID())->Extra.get();
        EXPECT_TRUE(cached == got[0].get() || cached == got[1].get());
        if (got[0] != got[1]) {
            ++distinct;
            // The one that lost the cache is held by its caller alone.
            const RefPtr<CGenericBaker>& lost = cached == got[0].get() ? got[1] : got[0];
            EXPECT_EQ(lost->getReferenceCount(), 1);
        }
        EXPECT_EQ(manager.getShaderBinding(shader.get()).get(), cached) << "later requests get the cached one";
    }
    // How often both threads made a binding depends on scheduling; either way nothing leaks.
    RecordProperty("BothMadeOne", distinct);
    EXPECT_EQ(manager.releaseUnreferencedBindings(), uint32_t(kRounds));
    EXPECT_EQ(manager.removeUnreferencedShaders(), uint32_t(kRounds));
}

TEST(ShaderManagerStress, RequestsWhileIdleBindingsAreReleased) {
    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver(new CNullDriver(nullptr));
    auto& manager = *static_cast<CNullShaderManager*>(driver->getShaderManager());
    std::vector<RefPtr<CNullShader>> shaders;
    for (int i = 0; i < 16; ++i) shaders.push_back(manager.createShader(("s" + std::to_string(i)).c_str()));

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t)
        askers.emplace_back([&, t] {
            for (int i = 0; i < 4000 && !stop.load(); ++i) {
                CNullShader* s = shaders[size_t(i * 7 + t) % shaders.size()].get();
                RefPtr<CGenericBaker> b = manager.getShaderBinding(s);
                if (!b || b->getShader() != s) ++bad;
            }
        });
    // Released from this thread alone, as the driver's purge is; the driver's own binding is
    // untouched by the askers.
    uint32_t released = 0;
    for (int i = 0; i < 200; ++i) released += manager.releaseUnreferencedBindings();
    for (std::thread& a : askers) a.join();
    stop = true;
    EXPECT_EQ(bad.load(), 0);
    released += manager.releaseUnreferencedBindings();
    EXPECT_GT(released, 0u);
    EXPECT_EQ(manager.releaseUnreferencedBindings(), 0u);
}
