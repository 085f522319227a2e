// The GL state cache and GL buffers against plain GL calls, on the same headless GLES context
// (SDL offscreen on Mesa), in one binary:
//   1,000 pass commits cycling four render states     vs every state of each pass sent to GL
//   a 64 KiB dirty-range upload through CGLBuffer::bind vs a bare glBufferSubData
// Times are wall-clock: llvmpipe works on threads of its own.
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/SRenderState.h"
#include "quarra/video/detail/GLEnums.h"

#include "GLBenchMain.h"

#include "GLDriverTestKit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace quarra;

constexpr int kPasses = 1000;
constexpr uint32_t kUploadSize = 64 * 1024;

// The passes of four of the engine's built-in materials, as a frame alternates between them:
// "Unlit Textured", "Unlit Textured Blend", "Unlit Textured Additive Blend No Depth No Culling"
// and "Unlit Textured Blend Texture Alpha No Culling".
void makeStates(SRenderState states[4]) {
    SRenderState textured;
    textured.BlendFactorSrc = EBLF_ONE;
    textured.BlendFactorDest = EBLF_ZERO;
    textured.StencilFuncMask = 0xFF;
    textured.RedMask = textured.GreenMask = textured.BlueMask = textured.AlphaMask = 1;
    textured.DepthFunc = ECF_LEQUAL;
    textured.StencilFunc = ECF_ALWAYS;
    textured.CullFaceEnable = 1;
    textured.DepthTestEnable = 1;
    textured.DepthMask = 1;
    textured.LineWidth = 1;
    textured.PointSize = 1;
    textured.PolygonOffsetUnits = 1;
    textured.SampleCoverageValue = 1;
    states[0] = textured;

    SRenderState blend = textured;
    blend.BlendEnable = 1;
    blend.BlendFactorSrc = EBLF_SRC_ALPHA;
    blend.BlendFactorDest = EBLF_ONE_MINUS_SRC_ALPHA;
    blend.DepthMask = 0;
    states[1] = blend;

    SRenderState additive = blend;
    additive.BlendFactorDest = EBLF_ONE;
    additive.DepthTestEnable = 0;
    additive.CullFaceEnable = 0;
    states[2] = additive;

    SRenderState alphaNoCull = blend;
    alphaNoCull.CullFaceEnable = 0;
    states[3] = alphaNoCull;
}

void enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// What a driver without a cache does for every pass: every state, straight to GL.
void sendEverything(const SRenderState& s) {
    enable(GL_BLEND, s.BlendEnable);
    glBlendEquation(glenum::kBlendEquation[s.BlendEquation]);
    glBlendFunc(glenum::kBlendFactor[s.BlendFactorSrc], glenum::kBlendFactor[s.BlendFactorDest]);
    const color c = color::fromWord(s.BlendColor);
    glBlendColor(c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f);
    enable(GL_CULL_FACE, s.CullFaceEnable);
    glCullFace(glenum::kCullFace[s.CullFace]);
    enable(GL_DEPTH_TEST, s.DepthTestEnable);
    glDepthFunc(glenum::kCompareFunc[s.DepthFunc]);
    enable(GL_POLYGON_OFFSET_FILL, s.PolygonOffsetFillEnable);
    glPolygonOffset(s.PolygonOffsetFactor, s.PolygonOffsetUnits);
    enable(GL_SAMPLE_COVERAGE, s.SampleCoverageEnable);
    glSampleCoverage(s.SampleCoverageValue, GLboolean(s.SampleCoverageInvert));
    enable(GL_STENCIL_TEST, s.StencilTestEnable);
    glStencilFunc(glenum::kCompareFunc[s.StencilFunc], s.StencilFuncRef, s.StencilFuncMask);
    glStencilOp(glenum::kStencilOp[s.StencilOpFail], glenum::kStencilOp[s.StencilOpZFail],
                glenum::kStencilOp[s.StencilOpZPass]);
    glColorMask(GLboolean(s.RedMask), GLboolean(s.GreenMask), GLboolean(s.BlueMask), GLboolean(s.AlphaMask));
    glFrontFace(glenum::kFrontFace[s.FrontFace]);
    glDepthMask(GLboolean(s.DepthMask));
    glLineWidth(s.LineWidth);
    enable(GL_SAMPLE_ALPHA_TO_COVERAGE, s.SampleAlphaToCoverageEnable);
}

struct Setup {
    Setup() {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        if (!context.ok()) {
            std::fprintf(stderr, "no GL context: %s\n", context.error().c_str());
            return;
        }
        platform = std::make_unique<gltest::GLPlatformScope>();
        driver = RefPtr<gltest::TestGLDriver>(new gltest::TestGLDriver);
        driver->push<gltest::TestScreenTarget>(64, 64);
        driver->restoreShadowState();
    }
    std::unique_ptr<gltest::GLPlatformScope> platform;
    RefPtr<gltest::TestGLDriver> driver;
};

Setup* g_setup = nullptr;

void BM_PassCommitsThroughTheCache(benchmark::State& state) {
    if (!g_setup->driver) return state.SkipWithError("no GL context");
    SRenderState states[4];
    makeStates(states);
    for (auto _ : state) {
        for (int i = 0; i < kPasses; ++i) g_setup->driver->commitPassRenderStates(states[i & 3]);
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_PassCommitsThroughTheCache)->UseRealTime();

void BM_PassCommitsStraightToGL(benchmark::State& state) {
    if (!g_setup->driver) return state.SkipWithError("no GL context");
    SRenderState states[4];
    makeStates(states);
    for (auto _ : state) {
        for (int i = 0; i < kPasses; ++i) sendEverything(states[i & 3]);
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kPasses);
    // Put GL back to what the driver's cache says.
    g_setup->driver->restoreShadowState();
}
// bench-pair: BM_PassCommitsThroughTheCache vs BM_PassCommitsStraightToGL >= 3
BENCHMARK(BM_PassCommitsStraightToGL)->UseRealTime();

void BM_DirtyRangeUploadThroughBind(benchmark::State& state) {
    if (!g_setup->driver) return state.SkipWithError("no GL context");
    RefPtr<IBuffer> buffer = g_setup->driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, kUploadSize,
                                                           new uint8_t[kUploadSize](), true);
    buffer->bind(0, 0);
    for (auto _ : state) {
        buffer->addDirtyRange(0, kUploadSize);
        buffer->markDirty();
        buffer->bind(0, 0);
    }
    glFinish();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(kUploadSize));
}
BENCHMARK(BM_DirtyRangeUploadThroughBind)->UseRealTime();

void BM_DirtyRangeUploadBareGL(benchmark::State& state) {
    if (!g_setup->driver) return state.SkipWithError("no GL context");
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[kUploadSize]());
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, kUploadSize, bytes.get(), GL_DYNAMIC_DRAW);
    for (auto _ : state) glBufferSubData(GL_ARRAY_BUFFER, 0, kUploadSize, bytes.get());
    glFinish();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(kUploadSize));
    glDeleteBuffers(1, &name);
    g_setup->driver->restoreShadowState();
}
// bench-pair: BM_DirtyRangeUploadThroughBind vs BM_DirtyRangeUploadBareGL >= 0.95
BENCHMARK(BM_DirtyRangeUploadBareGL)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return kzbench::runGLBenchmarks(argc, argv, g_setup); }
