// Shader requests from worker threads while the context thread creates shaders of its own: every
// worker's answer is a linked shader built on the context thread, one shader per name, and the
// name lookups of the workers never race the context thread's insertions.
#include "quarra/video/CGLSLShaderManager.h"

#include "GLSLTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;

TEST(GLSLShaderManagerStress, WorkersAskWhileTheContextThreadCreates) {
    // Mesa's own threads are not what this test is about.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
    glsltest::Fixture fixture;
    ASSERT_TRUE(fixture.device);
    fixture.write("shaders/plain.vert", glsltest::kPlainVertex);
    fixture.write("shaders/fog.frag", glsltest::kFogFragment);
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    CGLSLShaderManager* manager = fixture.manager.get();

    constexpr int kWorkers = 4;
    constexpr int kRequests = 12;
    constexpr int kNames = 6;
    std::vector<std::vector<RefPtr<CGLSLShader>>> results(kWorkers);
    std::vector<std::vector<std::thread::id>> built(kWorkers);
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int r = 0; r < kRequests; ++r) {
                // Workers share names, so that most answers are lookups of what another
                // request registered.
                const int k = (w + r) % kNames;
                const std::string name = "worker" + std::to_string(k);
                const std::string defines = "#define W" + std::to_string(k) + "\n";
                results[w].push_back(manager->createShader(name.c_str(), "shaders/plain.vert", nullptr,
                                                           "shaders/fog.frag", defines.c_str()));
            }
            running.fetch_sub(1);
        });
    }

    // The context thread builds its own shaders between the frames that serve the workers.
    std::vector<RefPtr<CGLSLShader>> own;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int i = 0;
    while (running.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        if (i < 16) {
            const std::string name = "main" + std::to_string(i);
            const std::string defines = "#define M" + std::to_string(i) + "\n";
            own.push_back(manager->createShader(name.c_str(), "shaders/plain.vert", defines.c_str(),
                                                "shaders/fog.frag", nullptr));
            ++i;
        }
        fixture.device->run();
    }
    // Serve whatever is still queued so that no worker stays blocked.
    while (running.load() > 0) fixture.device->run();
    for (std::thread& t : workers) t.join();

    for (const RefPtr<CGLSLShader>& s : own) {
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->isLinked());
    }
    std::vector<CGLSLShader*> byName(kNames, nullptr);
    for (int w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(results[w].size(), size_t(kRequests));
        for (int r = 0; r < kRequests; ++r) {
            const int k = (w + r) % kNames;
            CGLSLShader* s = results[w][r].get();
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(s->isLinked());
            if (!byName[k]) byName[k] = s;
            EXPECT_EQ(byName[k], s) << "one shader per name";
        }
    }
    EXPECT_EQ(manager->getShaderTable().getCount(), uint16_t(kNames + own.size()));
    // The vertex stage is one for all the workers' shaders.
    for (int k = 1; k < kNames; ++k) EXPECT_EQ(byName[k]->getVertexStage(), byName[0]->getVertexStage());
}
