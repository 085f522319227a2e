// 10,000 textured 2D quads a frame on Mesa's llvmpipe (8 x 8 and 2 x 2 pixels): through the OpenGL ES 2 driver's 2D mode
// (the engine device's 2D helper, batched) against a hand-written GLES2 loop that draws them one
// glDrawArrays each with the same program, texture and uniforms. Both finish the frame with
// glFinish, so that the rasterisation counts for both.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CImage.h"
#include "quarra/video/COpenGLES2Driver.h"
#include "quarra/video/CTextureManager.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"
#include "GLOffscreenDevice.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarra;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr int kQuads = 10000;
constexpr int kQuadSize = 8;

struct Scene {
    kzbench::GLOffscreenDevice gl{kWidth, kHeight};
    RefPtr<CKzfDevice> device = gl.device();
    RefPtr<ITexture> texture;
    bool ok = false;

    Scene() {
        if (!device) return;
        RefPtr<CImage> image(new CImage(video::EPF_R8G8B8A8, kQuadSize, kQuadSize));
        std::memset(image->getData(), 180, image->getDataSize());
        texture = device->getVideoDriver()->getTextureManager()->addTextureFromImage("quad", image.get());
        ok = bool(texture);
    }

    // Quads of `size` pixels, texel for pixel.
    int size = kQuadSize;
    rect quad(int i) const {
        const int x = (i * 7) % (kWidth - size), y = (i * 13) % (kHeight - size);
        return rect(x, y, x + size, y + size);
    }

    void engineFrame() {
        IVideoDriver* driver = device->getVideoDriver();
        C2DHelper* helper = device->get2DHelper();
        driver->beginScene();
        driver->begin2DMode();
        const rect source(0, 0, size, size);
        for (int i = 0; i < kQuads; ++i) helper->draw2DImage(texture.get(), quad(i), source, nullptr, nullptr, false);
        driver->end2DMode();
        driver->endScene();
    }
};

Scene& scene() {
    static Scene* s = new Scene;
    return *s;
}

void BM_QuadsThrough2DMode(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no driver");
        return;
    }
    s.size = int(state.range(0));
    for (auto _ : state) {
        s.engineFrame();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
}

// Hand-written GLES2 with the engine's program: `oneCall` draws every quad in a single
// glDrawElements, the floor any batching 2D path could reach on this driver.
void handWritten(benchmark::State& state, bool oneCall) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no driver");
        return;
    }
    // One engine frame leaves the textured program current with its uniforms and the texture
    // bound: the loop draws with exactly those.
    s.size = int(state.range(0));
    s.engineFrame();
    auto* driver = static_cast<COpenGLES2Driver*>(s.device->getVideoDriver());
    const GLuint program = driver->getCurrentProgram();
    const GLint position = glGetAttribLocation(program, "Vertex");
    const GLint uv = glGetAttribLocation(program, "TexCoord0");
    const GLint colour = glGetAttribLocation(program, "Color");
    if (position < 0 || uv < 0) {
        state.SkipWithError("the engine's program has no Vertex or TexCoord0");
        return;
    }
    // The same vertices the engine's quads have: u, v, colour, x, y, z.
    struct Vertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    std::vector<Vertex> vertices(size_t(kQuads) * 4);
    const float half = 0.5f / kQuadSize, full = float(s.size) / kQuadSize;
    for (int i = 0; i < kQuads; ++i) {
        const rect r = s.quad(i);
        const float l = float(r.UpperLeftCorner.X), t = float(r.UpperLeftCorner.Y);
        const float rr = float(r.LowerRightCorner.X), b = float(r.LowerRightCorner.Y);
        Vertex* v = &vertices[size_t(i) * 4];
        v[0] = {full + half, full + half, 0xFFFFFFFFu, rr, b, 0};
        v[1] = {full + half, half, 0xFFFFFFFFu, rr, t, 0};
        v[2] = {half, full + half, 0xFFFFFFFFu, l, b, 0};
        v[3] = {half, half, 0xFFFFFFFFu, l, t, 0};
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s.gl.target()->framebuffer());
    glUseProgram(program);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].x);
    glEnableVertexAttribArray(GLuint(uv));
    glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].u);
    if (colour >= 0) {
        glEnableVertexAttribArray(GLuint(colour));
        glVertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), &vertices[0].colour);
    }
    std::vector<uint16_t> indices;
    indices.reserve(size_t(kQuads) * 6);
    for (int i = 0; i < kQuads; ++i)
        for (const int corner : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(i * 4 + corner));
    for (auto _ : state) {
        if (oneCall)
            glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, indices.data());
        else
            for (int i = 0; i < kQuads; ++i) glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuads);
    driver->restoreShadowState();
}

void BM_QuadsOneDrawEach(benchmark::State& state) {
    handWritten(state, false);
}

void BM_QuadsOneDrawForAll(benchmark::State& state) {
    handWritten(state, true);
}

} // namespace

// Quads of 8 x 8 pixels, and of 2 x 2, where the rasteriser's share of the frame is small.
// Wall-clock times: llvmpipe rasterises on threads of its own. Drawing all quads in one call is
// the floor for any batching, held to no goal.
BENCHMARK(BM_QuadsThrough2DMode)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuadsOneDrawEach)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuadsOneDrawForAll)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// bench-pair: BM_QuadsThrough2DMode/8 vs BM_QuadsOneDrawEach/8 >= 2
// bench-pair: BM_QuadsThrough2DMode/2 vs BM_QuadsOneDrawEach/2 >= 2
// bench-pair: BM_QuadsThrough2DMode/8 vs BM_QuadsOneDrawForAll/8
// bench-pair: BM_QuadsThrough2DMode/2 vs BM_QuadsOneDrawForAll/2

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    // The main thread draws: it is the context thread.
    platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scene (device, driver, context objects) stays to the end of the process: Mesa's
    // context outlives it anyway.
    return 0;
}
