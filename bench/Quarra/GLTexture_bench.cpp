// GL textures against plain GL calls, on the same headless GLES context (SDL offscreen on Mesa),
// in one binary:
//   the first bind of a 2048 x 2048 RGBA8 texture with its 12 levels   vs the same glTexImage2D
//                                                                          calls made directly
//   1,000 rebinds of clean textures current on 8 units (unit cache)    vs glActiveTexture and
//                                                                          glBindTexture each time
// Times are wall-clock: llvmpipe works on threads of its own.
#include "quarra/video/CGLTexture.h"

#include "GLBenchMain.h"

#include "GLTextureTestKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace quarra;

constexpr uint32_t kSize = 2048;
constexpr int kBinds = 1000;
constexpr uint32_t kUnits = 8;

struct Setup {
    Setup() {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        if (!context.ok()) {
            std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
            return;
        }
        rig = std::make_unique<gltex::GLTextureRig>();
        // One chain of levels, shared by every texture made from it.
        const uint32_t bytes = video::computeMipChainSize2D(video::EPF_R8G8B8A8, kSize, kSize, 12, false);
        chain.resize(bytes);
        for (size_t i = 0; i < chain.size(); ++i) chain[i] = uint8_t(i * 31 + (i >> 12));
        // Mesa's first textures of a size take far longer than later ones (its allocator warms
        // up): neither side of the comparison should pay for that.
        for (int i = 0; i < 20; ++i) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            const uint8_t* level = chain.data();
            for (uint32_t l = 0; l < 12; ++l) {
                const GLsizei size = GLsizei(kSize >> l);
                glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
                level += size_t(size) * size * 4;
            }
            glFinish();
            glDeleteTextures(1, &name);
        }
        rig->driver->restoreShadowState();
    }
    std::unique_ptr<gltex::GLTextureRig> rig;
    std::vector<uint8_t> chain;
};

Setup* g_setup = nullptr;

void BM_FirstBindOfAChainThroughTheTexture(benchmark::State& state) {
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    IVideoDriver* driver = g_setup->rig->driver.get();
    for (auto _ : state) {
        RefPtr<ITexture> texture =
            driver->createTexture("chain", gltex::GLTextureRig::desc2D(video::EPF_R8G8B8A8, kSize, kSize, true));
        texture->setClientData(g_setup->chain.data(), false, false);
        texture->bind(0, 0);
        glFinish();
        texture = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
}
// Fixed iterations and repeated runs: upload times on llvmpipe swing with its allocator.
BENCHMARK(BM_FirstBindOfAChainThroughTheTexture)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->UseRealTime();

void BM_FirstBindOfAChainStraightToGL(benchmark::State& state) {
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const uint8_t* level = g_setup->chain.data();
        for (uint32_t l = 0; l < 12; ++l) {
            const GLsizei size = GLsizei(kSize >> l);
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
            glGetError();
            level += size_t(size) * size * 4;
        }
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetItemsProcessed(state.iterations());
    g_setup->rig->driver->restoreShadowState();
}
// bench-pair: BM_FirstBindOfAChainThroughTheTexture vs BM_FirstBindOfAChainStraightToGL >= 0.95
BENCHMARK(BM_FirstBindOfAChainStraightToGL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->UseRealTime();

void BM_RebindCleanTexturesThroughTheUnitCache(benchmark::State& state) {
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    gltex::TextureGLDriver* driver = g_setup->rig->driver.get();
    std::vector<RefPtr<CGLTexture>> textures;
    for (uint32_t u = 0; u < kUnits; ++u) {
        textures.push_back(g_setup->rig->make("small", gltex::GLTextureRig::desc2D(video::EPF_R8G8B8A8, 4, 4),
                                              std::vector<uint8_t>(64, uint8_t(u))));
        driver->bindTextureToUnit(u, textures.back().get(), ETT_2D);
    }
    for (auto _ : state) {
        for (int i = 0; i < kBinds; ++i) {
            const uint32_t unit = uint32_t(i) % kUnits;
            benchmark::DoNotOptimize(driver->bindTextureToUnit(unit, textures[unit].get(), ETT_2D));
        }
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kBinds);
}
BENCHMARK(BM_RebindCleanTexturesThroughTheUnitCache)->UseRealTime();

void BM_RebindTexturesStraightToGL(benchmark::State& state) {
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    GLuint names[kUnits];
    glGenTextures(kUnits, names);
    for (uint32_t u = 0; u < kUnits; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, names[u]);
        const std::vector<uint8_t> pixels(64, uint8_t(u));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    for (auto _ : state) {
        for (int i = 0; i < kBinds; ++i) {
            const uint32_t unit = uint32_t(i) % kUnits;
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, names[unit]);
        }
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kBinds);
    glDeleteTextures(kUnits, names);
    g_setup->rig->driver->restoreShadowState();
}
// bench-pair: BM_RebindCleanTexturesThroughTheUnitCache vs BM_RebindTexturesStraightToGL >= 2
BENCHMARK(BM_RebindTexturesStraightToGL)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return kzbench::runGLBenchmarks(argc, argv, g_setup); }
