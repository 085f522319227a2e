// Per-draw uploads of the programmable GL driver against hand-written GL calls doing the same, on
// the same headless GLES context (SDL offscreen on Mesa), in one binary.
//
// A program with 3 matrices (world-view-projection, world, view-projection), 4 vectors, 2 samplers
// and 4 vertex attributes; two objects a frame, each with its own material (its own vectors and
// textures) and world matrix:
//   through the driver: setMaterial, setTransform(world), uploadDrawState
//   by hand:            glUniform4fv x 4, P·V·W and glUniformMatrix4fv x 3, glActiveTexture,
//                       glBindTexture and glUniform1i x 2, glBindBuffer and
//                       glVertexAttribPointer x 4
// Neither side draws. Times are wall-clock: llvmpipe works on threads of its own.
#include "quarra/video/CGLBuffer.h"

#include "GLBenchMain.h"

#include "ProgrammableGLTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace quarra;

// Every attribute and uniform declared here feeds an output. A GLSL linker may drop inputs that
// have no effect; their locations would then be -1, glUniform calls on them would do nothing, and
// the hand-written side would be timed doing less work.
const char* const kVertex = R"(attribute vec4 Position;
attribute vec3 Normal;
attribute vec4 Color0;
attribute vec2 TexCoord0;
uniform mat4 WorldViewProjectionMatrix;
uniform mat4 WorldMatrix;
uniform mat4 ViewProjectionMatrix;
uniform vec4 Tint;
uniform vec4 Glow;
varying vec4 colour;
varying vec2 uv;
void main() {
    colour = Color0 * Tint + Glow + vec4(Normal, 0.0);
    uv = TexCoord0;
    gl_Position = WorldViewProjectionMatrix * Position + ViewProjectionMatrix * (WorldMatrix * Position);
}
)";
// Both samplers and the remaining two vectors are used in this stage, so the four vectors are
// split evenly between the vertex and fragment shaders.
const char* const kFragment = R"(precision mediump float;
uniform sampler2D DiffuseMap;
uniform sampler2D DetailMap;
uniform vec4 Fade;
uniform vec4 Mist;
varying vec4 colour;
varying vec2 uv;
void main() { gl_FragColor = texture2D(DiffuseMap, uv) * texture2D(DetailMap, uv) * colour * Fade + Mist; }
)";

constexpr int kObjects = 2;

// What changes from one object to the next. The vectors and the world matrix are kept as plain
// values beside the material, so that the hand-written loop can upload the same numbers the
// material was given.
struct SObject {
    RefPtr<CMaterial> material;
    RefPtr<ITexture> textures[2];
    float vectors[4][4];
    matrix4 world;
};

// Builds all that both benchmarks share, once, before either runs. A null rig afterwards means
// that setup failed; the benchmarks test for that before they touch any other member.
struct Setup {
    Setup() {
        rig = std::make_unique<progtest::ProgrammableRig>();
        if (!rig->ok) {
            std::fprintf(stderr, "no GL context\n");
            rig.reset();
            return;
        }
        driver = rig->driver.get();
        shader = progtest::makeShader(driver, "bench", kVertex, kFragment);
        if (!shader) {
            std::fprintf(stderr, "the program did not build\n");
            rig.reset();
            return;
        }
        progtest::RendererLayout layout(driver);
        layout.addPass(shader.get());
        renderer = layout.finish("bench");

        // One interleaved vertex buffer: position (3 floats), normal (3 floats), colour (4 bytes),
        // texture coordinates (2 floats).
        constexpr uint32_t stride = 36;
        // 36 x 64 = 2304 zeroed bytes, enough for 64 vertices. Their content does not matter, as
        // no draw reads them.
        auto* bytes = new uint8_t[stride * 64]();
        buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, stride * 64, bytes, true);
        // One bit for each attribute. The table below must name the same attributes, since the
        // result of findStream is used without a check.
        streams = CVertexStreams::allocate(1u << EVA_POSITION | 1u << EVA_NORMAL | 1u << EVA_COLOR0 |
                                           1u << EVA_TEXCOORD0);
        // Offsets add up the sizes before them: 3 floats put the normal at 12, 3 more put the
        // colour at 24, its 4 bytes put the texture coordinates at 28, and their 8 bytes end the
        // vertex at 36.
        struct {
            uint32_t attribute, type, components, offset;
        } const layoutOf[] = {{EVA_POSITION, EVVT_FLOAT, 3, 0},
                              {EVA_NORMAL, EVVT_FLOAT, 3, 12},
                              {EVA_COLOR0, EVVT_UNSIGNED_BYTE, 4, 24},
                              {EVA_TEXCOORD0, EVVT_FLOAT, 2, 28}};
        for (const auto& l : layoutOf) {
            SVertexStream* s = streams->findStream(l.attribute);
            s->Buffer = buffer;
            s->ValueType = uint16_t(l.type);
            s->ComponentCount = uint16_t(l.components);
            s->Offset = l.offset;
            s->Stride = stride;
        }
        map = std::make_unique<SVertexAttributeStreamMap>(*streams);

        // Same order as the uniform locations in the hand-written benchmark, which uploads
        // vectors[v] to the v-th of these names.
        const char* vectorNames[4] = {"Tint", "Glow", "Fade", "Mist"};
        for (int o = 0; o < kObjects; ++o) {
            SObject& object = objects[o];
            object.material = CMaterial::allocate(renderer.get());
            for (int t = 0; t < 2; ++t) {
                STextureDesc desc;
                desc.PixelFormat = video::EPF_R8G8B8A8;
                desc.Width = desc.Height = 4;
                object.textures[t] = driver->createTexture("bench", desc);
                void* data = MemAllocTagged(object.textures[t]->getSize(), "bench/GLShaderUniforms");
                // A different fill for each texture: 40 and 41 for the first object, 80 and 81 for
                // the second.
                std::memset(data, 40 * (o + 1) + t, object.textures[t]->getSize());
                object.textures[t]->setClientData(data, true, false);
                object.material->setParameterTexture(renderer->getParameterID(t ? "DetailMap" : "DiffuseMap"), 0,
                                                     object.textures[t].get());
            }
            for (int v = 0; v < 4; ++v) {
                // Neighbouring vectors and objects get different values: the first object's Tint
                // is 0, 0.1, 0.2, 0.3 and the second's is 0.1, 0.2, 0.3, 0.4.
                for (int c = 0; c < 4; ++c) object.vectors[v][c] = 0.1f * float(o + v + c);
                object.material->setParameterFloat4(
                    renderer->getParameterID(vectorNames[v]), 0,
                    vector4d(object.vectors[v][0], object.vectors[v][1], object.vectors[v][2], object.vectors[v][3]));
            }
            object.world.makeIdentity();
            object.world.setTranslation(vector3d(float(o), 2, -3));
            object.world[0] = 1.5f;
        }
        view.makeIdentity();
        view.setTranslation(vector3d(0, -1, -10));
        projection = matrix4();
        // A perspective projection in column-major order: element 11 puts -z into w. Elements 10
        // and 14 place the near plane at about 0.2 / 2.002 = 0.1 and the far plane at about 0.2 /
        // 0.002 = 100.
        projection[0] = 1.2f, projection[5] = 1.6f, projection[10] = -1.002f, projection[11] = -1;
        projection[14] = -0.2f, projection[15] = 0;
        // The elements were written one by one, so the matrix is told outright that it is not an
        // identity.
        projection.setDefinitelyIdentityMatrix(false);
        // View and projection are set once here; in the timed loops only the world matrix changes.
        driver->setTransform(ETS_VIEW, view);
        driver->setTransform(ETS_PROJECTION, projection);
        // Everything made once, so that neither side pays for first uploads.
        for (SObject& object : objects) {
            driver->setMaterial(object.material.get(), 0, nullptr);
            driver->uploadDrawState(0, streams.get(), map->StreamIndex);
        }
        // Waits for the setup's GL work, so that it does not run into the first timed loop.
        glFinish();
    }
    ~Setup() {
        if (driver) driver->setMaterial(nullptr, 0, nullptr);
        // The objects made through the driver are released before the rig, which holds the driver.
        for (SObject& object : objects) object = SObject();
        map.reset();
        streams = nullptr;
        buffer = nullptr;
        renderer = nullptr;
        shader = nullptr;
        rig.reset();
    }

    std::unique_ptr<progtest::ProgrammableRig> rig;
    // Borrowed from the rig and valid only while the rig lives.
    progtest::TestProgrammableDriver* driver = nullptr;
    RefPtr<CGLSLShader> shader;
    RefPtr<CMaterialRenderer> renderer;
    RefPtr<IBuffer> buffer;
    RefPtr<CVertexStreams> streams;
    std::unique_ptr<SVertexAttributeStreamMap> map;
    SObject objects[kObjects];
    matrix4 view, projection;
};

// Set by runGLBenchmarks for the lifetime of the fixture and null outside it.
Setup* g_setup = nullptr;

void BM_PerDrawUploadsThroughTheDriver(benchmark::State& state) {
    // The message is the same when the program failed to build; stderr tells the two cases apart.
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    progtest::TestProgrammableDriver* driver = g_setup->driver;
    CVertexStreams* streams = g_setup->streams.get();
    const int8_t* map = g_setup->map->StreamIndex;
    for (auto _ : state) {
        // With two objects taking turns, material and world matrix differ from the previous upload
        // each time, also from one iteration to the next.
        for (SObject& object : g_setup->objects) {
            driver->setMaterial(object.material.get(), 0, nullptr);
            driver->setTransform(ETS_WORLD, object.world);
            benchmark::DoNotOptimize(driver->uploadDrawState(0, streams, map));
        }
    }
    // Outside the timed loop: the time covers issuing the calls, and the wait keeps queued work
    // out of the next benchmark.
    glFinish();
    // An item is one object's set of uploads, so 1,000 iterations count as 2,000 items.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PerDrawUploadsThroughTheDriver)->Repetitions(7)->ComputeStatistics("min", kzbench::fastest)->UseRealTime();

void BM_PerDrawUploadsByHand(benchmark::State& state) {
    if (!g_setup->rig) return state.SkipWithError("no GL context");
    // The program the driver's shader built, so both sides feed the same uniforms and attributes.
    const GLuint program = g_setup->shader->getProgram();
    glUseProgram(program);
    // Locations are looked up before the loop, so the string lookups are not timed.
    auto uniform = [&](const char* name) { return glGetUniformLocation(program, name); };
    auto attribute = [&](const char* name) { return GLuint(glGetAttribLocation(program, name)); };
    const GLint wvp = uniform("WorldViewProjectionMatrix"), world = uniform("WorldMatrix");
    const GLint viewProjection = uniform("ViewProjectionMatrix");
    const GLint vectors[4] = {uniform("Tint"), uniform("Glow"), uniform("Fade"), uniform("Mist")};
    const GLint samplers[2] = {uniform("DiffuseMap"), uniform("DetailMap")};
    const GLuint position = attribute("Position"), normal = attribute("Normal"), colour = attribute("Color0"),
                 texCoord = attribute("TexCoord0");
    const GLuint buffer = static_cast<CGLBuffer*>(g_setup->buffer.get())->getName();
    GLuint textures[kObjects][2];
    for (int o = 0; o < kObjects; ++o)
        for (int t = 0; t < 2; ++t) textures[o][t] = static_cast<CGLTexture*>(g_setup->objects[o].textures[t].get())->getGLName();
    // Enabled once, as the arrays stay enabled throughout the loop.
    for (GLuint a : {position, normal, colour, texCoord}) glEnableVertexAttribArray(a);
    // The view-projection product is made once, as a careful hand would.
    matrix4 pv(matrix4::EM4CONST_NOTHING);
    // Projection times view, in that order; the loop multiplies the world matrix on the right to
    // get P·V·W.
    matrix4::multiply(g_setup->projection, g_setup->view, pv);

    for (auto _ : state) {
        for (int o = 0; o < kObjects; ++o) {
            const SObject& object = g_setup->objects[o];
            for (int v = 0; v < 4; ++v) glUniform4fv(vectors[v], 1, object.vectors[v]);
            // Left unfilled because multiply writes the result into it. The product is made inside
            // the loop since it depends on the object's world matrix.
            matrix4 pvw(matrix4::EM4CONST_NOTHING);
            matrix4::multiply(pv, object.world, pvw);
            glUniformMatrix4fv(wvp, 1, GL_FALSE, pvw.pointer());
            glUniformMatrix4fv(world, 1, GL_FALSE, object.world.pointer());
            glUniformMatrix4fv(viewProjection, 1, GL_FALSE, pv.pointer());
            for (int t = 0; t < 2; ++t) {
                glActiveTexture(GL_TEXTURE0 + GLenum(t));
                glBindTexture(GL_TEXTURE_2D, textures[o][t]);
                // A sampler uniform takes the index of the texture unit, not the texture's name:
                // DiffuseMap reads unit 0 and DetailMap unit 1.
                glUniform1i(samplers[t], t);
            }
            // Must come before the pointer calls: each one records the buffer bound at that moment
            // and reads its last argument as a byte offset into it. Stride and offsets repeat the
            // layout in Setup and have to change with it.
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(0));
            glVertexAttribPointer(normal, 3, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(12));
            // Normalised, so that a colour byte of 255 reaches the shader as 1.0.
            glVertexAttribPointer(colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, 36, reinterpret_cast<const void*>(24));
            glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(28));
        }
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * kObjects);
    // The calls above changed program, textures, buffer and attribute arrays without the driver
    // knowing, so GL is brought back in line with its shadow state before the driver is used
    // again.
    g_setup->driver->restoreShadowState();
}
// bench-pair: BM_PerDrawUploadsThroughTheDriver vs BM_PerDrawUploadsByHand >= 0.8
BENCHMARK(BM_PerDrawUploadsByHand)->Repetitions(7)->ComputeStatistics("min", kzbench::fastest)->UseRealTime();

} // namespace

// The fixture type is deduced from g_setup, so Setup is built and destroyed inside
// runGLBenchmarks.
int main(int argc, char** argv) { return kzbench::runGLBenchmarks(argc, argv, g_setup); }
