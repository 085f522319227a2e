// Drawing 70,000 debug lines on Mesa's llvmpipe: DebugDraw::Flush (the built-in vertex-colour
// material, three draw calls of up to 32,768 lines) against a hand-written GLES2 loop that draws
// the same arrays with glDrawElements(GL_LINES) in the same three calls with the same program.
// Both refill the batch and finish with glFinish, so that filling and rasterising count for both.
#include "Core/Application.h"
#include "Game/States/DebugDraw.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "AppBenchMain.h"
#include "GLApplication.h"
#include "GLTestContext.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

namespace {

constexpr int kLines = 70000;

struct Scene {
    gametest::TwoScreenShell shell;
    std::unique_ptr<kztest::GLOffscreenTarget> target;
    std::unique_ptr<kztest::TempDir> folder;
    std::unique_ptr<gametest::GLApplication> app;
    bool ok = false;

    Scene() {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        if (!context.ok() || !context.makeCurrent()) return;
        target = std::make_unique<kztest::GLOffscreenTarget>(gametest::kWidth, gametest::kHeight);
        shell.framebuffers[0] = int(target->framebuffer());
        kzf::AppPlatform::Get()->SetShell(&shell);
        folder = std::make_unique<kztest::TempDir>();
        app = std::make_unique<gametest::GLApplication>(gametest::AbsoluteDataFolder(), folder->path());
        ok = Application::GetVideoDriver() != nullptr;
    }
};

Scene& scene() {
    static Scene* s = new Scene;
    return *s;
}

// The same 70,000 lines every frame: a fan of short lines over the frame.
void Fill() {
    for (int i = 0; i < kLines; ++i) {
        const float x = float(i % 64) - 32.0f, y = float((i / 64) % 48) - 24.0f;
        DebugDraw::AddLine({x, y, -10}, {x + 1, y + 1, -10}, 0xFF00FF00u);
    }
}

void BM_DebugDrawFlush(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no driver");
        return;
    }
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    for (auto _ : state) {
        Fill();
        driver->beginScene();
        DebugDraw::Flush();
        driver->endScene();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void BM_HandWrittenLines(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no driver");
        return;
    }
    // One flush leaves the vertex-colour program current with its uniforms: the loop draws with
    // exactly that program.
    auto* driver = static_cast<quarra::COpenGLES2Driver*>(Application::GetVideoDriver());
    Fill();
    driver->beginScene();
    DebugDraw::Flush();
    driver->endScene();
    const GLuint program = driver->getCurrentProgram();
    const GLint position = glGetAttribLocation(program, "Vertex");
    const GLint colour = glGetAttribLocation(program, "Color");
    if (position < 0 || colour < 0) {
        state.SkipWithError("the engine's program has no Vertex or Color");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s.target->framebuffer());
    glUseProgram(program);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
    glEnableVertexAttribArray(GLuint(position));
    glEnableVertexAttribArray(GLuint(colour));
    for (auto _ : state) {
        Fill();
        const std::vector<float>& points = DebugDraw::GetPositions();
        const std::vector<quarra::color>& colours = DebugDraw::GetColours();
        const std::vector<uint16_t>& indices = DebugDraw::GetIndices();
        const size_t count = colours.size();
        for (size_t first = 0; first < count; first += DebugDraw::kPointsPerDraw) {
            const size_t n = std::min<size_t>(DebugDraw::kPointsPerDraw, count - first);
            glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 0, points.data() + first * 3);
            glVertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours.data() + first);
            glDrawElements(GL_LINES, GLsizei(n), GL_UNSIGNED_SHORT, indices.data() + first);
        }
        DebugDraw::Clear();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
    driver->restoreShadowState();
}

BENCHMARK(BM_DebugDrawFlush)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenLines)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// bench-pair: BM_DebugDrawFlush vs BM_HandWrittenLines >= 0.9

int main(int argc, char** argv) {
    // The main thread draws: it is the context thread.
    return kzbench::runAppBenchmarks(argc, argv, true);
}
