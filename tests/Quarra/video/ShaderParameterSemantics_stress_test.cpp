// Name lookups from many threads at once: the vertex attribute table is built once by whichever
// first lookups race for it, and the type tables of a running engine are read without a lock.
#include "quarra/video/ShaderParameterSemantics.h"

#include "quarra/core/SSharedString.h"
#include "quarra/video/EVertexAttribute.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;

TEST(ShaderParameterSemanticsStress, FirstAttributeLookupsOnEightThreadsBuildTheTableOnce) {
    // Every stress test runs in a process of its own, so no attribute was looked up before.
    const uint32_t before = detail::getVertexAttributeTableBuildCount();
    EXPECT_EQ(before, 0u);

    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread spins until all are ready, so the first lookups overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            const std::string name = "in.TexCoord" + std::to_string(t % 8);
            for (int r = 0; r < 2000; ++r) {
                if (getVertexAttributeFromName(name.c_str()) != EVA_TEXCOORD0 + uint32_t(t % 8)) ++wrong;
                if (getVertexAttributeFromName("SkinIndex") != EVA_SKIN_INDICES) ++wrong;
                if (getVertexAttributeFromName("texcoord8") != EVA_UNKNOWN) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(detail::getVertexAttributeTableBuildCount(), 1u);
}

TEST(ShaderParameterSemanticsStress, TypeLookupsOnManyThreadsWhileTheEngineRuns) {
    kztest::ScopedEngine engine;
    const size_t interned = getSharedStringCount();
    struct Case {
        const char* name;
        uint16_t type;
        uint8_t subID;
    };
    const Case cases[] = {{"WorldViewProjectionMatrix", 72, 255}, {"Light[3].Position", 27, 3},
                          {"DiffuseMap_Size", 55, 255},           {"fog300", 255, 255},
                          {"BoneQuat2", 16, 2},                   {"u_Time", 255, 255}};
    constexpr int kThreads = 8;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < 3000; ++r) {
                const Case& c = cases[(r + t) % std::size(cases)];
                const uint16_t type = getShaderParameterTypeFromName(c.name, false);
                if (type != c.type) ++wrong;
                if (getShaderParameterSubID(c.name, type) != c.subID) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(getSharedStringCount(), interned);
}
