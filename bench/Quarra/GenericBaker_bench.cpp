// The shader binding appending a 96-vertex draw (position, texture coordinate, normal, colour;
// 32 indexed triangles) to a batch record: under a turned and moved world against a GLM loop
// that writes the same vertices and indices, and under the identity against memcpy of the same
// bytes, once from a source laid out like the batch and once from one whose attributes are in
// another order.
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CNullShader.h"

#include "kzf/app/AppPlatform.h"

#include "MaterialRendererTestKit.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <vector>

using namespace quarra;

namespace {

// Measures how fast CGenericBaker writes one small draw into a batch, beside plain loops that do
// the same work. main starts the engine and builds a single Scene, which holds the source vertices
// in two layouts, the draw, the baker and a mapped batch. All five benchmarks write over the same
// mapped memory and count vertices, so their rates compare directly. The world matrix is state of
// the shared driver, so the three baking benchmarks each set it before their timed loop.
constexpr uint32_t kVertices = 96;
// 12 bytes of position, 8 of texture coordinate, 12 of normal and 4 of colour, which puts the
// attributes at 0, 12, 20 and 32. The copies below have these offsets written in, so they must
// change together with the stride.
constexpr uint32_t kStride = 36;

// Reads position, texture coordinate 0, normal and colour 0, in that order.
class InputShader : public CNullShader {
public:
    explicit InputShader(IVideoDriver* driver) : CNullShader(1, "baked", driver) {
        Inputs = {SShaderVertexAttributeDef(SSharedString("Vertex"), EVA_POSITION, EVVT_FLOAT, 3, 0),
                  SShaderVertexAttributeDef(SSharedString("TexCoord0"), EVA_TEXCOORD0, EVVT_FLOAT, 2, 1),
                  SShaderVertexAttributeDef(SSharedString("Normal"), EVA_NORMAL, EVVT_FLOAT, 3, 2),
                  SShaderVertexAttributeDef(SSharedString("Color"), EVA_COLOR0, EVVT_UNSIGNED_BYTE, 4, 3)};
        // The base class is given a bare pointer into Inputs. Adding to the vector later could
        // move its storage and leave this pointer dangling.
        VertexAttributes = Inputs.data();
        VertexAttributeCount = 4;
        VertexAttributeMask = (1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_NORMAL) | (1u << EVA_COLOR0);
    }

private:
    std::vector<SShaderVertexAttributeDef> Inputs;
};

struct Scene {
    RefPtr<CNullDriver> driver;
    RefPtr<IShader> shader;
    RefPtr<CMaterialRenderer> renderer;
    RefPtr<CMaterial> material;
    RefPtr<CGenericBaker> baker;
    RefPtr<CAppendMeshBuffer> batch;
    RefPtr<CVertexStreams> source;
    // The same vertices with their attributes in another order: position, colour, texture
    // coordinate, normal.
    RefPtr<CVertexStreams> reordered;
    std::vector<uint8_t> reorderedVertices;
    SPrimitiveDescription draw;
    // A copy of the stream map's indices, because the map itself is a local of the constructor and
    // bake() needs them later.
    int8_t table[32];
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    glm::mat4 world;

    Scene() {
        driver = new CNullDriver(nullptr);
        shader = new InputShader(driver.get());
        mrtest::RendererBuilder b;
        b.beginTechnique("t");
        b.addPass(shader.get());
        renderer = b.build(driver.get(), "baked");
        material = CMaterial::allocate(renderer.get(), "baked");
        baker = new CGenericBaker(shader.get());

        vertices.resize(kVertices * kStride);
        for (uint32_t i = 0; i < kVertices; ++i) {
            const float f = float(i);
            // Position, texture coordinate and a normal of length 1 (0.36 + 0.64 = 1), 32 bytes in
            // all, so the colour follows at offset 32. Vertex 48 gets position (48, 24, -48) and
            // texture coordinate (0.5, 0.5).
            const float v[8] = {f, 0.5f * f, -f, f / 96, 1 - f / 96, 0.6f, 0.8f, 0};
            std::memcpy(&vertices[i * kStride], v, sizeof v);
            const uint8_t c[4] = {uint8_t(i), 2, 3, 255};
            std::memcpy(&vertices[i * kStride + 32], c, 4);
        }
        // 7 and 96 share no factor, so the indices name each vertex exactly once, but out of
        // order: 0, 7, 14 and so on up to 91, then 2.
        for (uint32_t i = 0; i < kVertices; ++i) indices.push_back(uint16_t((i * 7) % kVertices));
        RefPtr<IBuffer> vertexBuffer =
            driver->createBuffer(EBT_VERTEX, EBU_CLIENT, uint32_t(vertices.size()), vertices.data(), false);
        source = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_NORMAL) |
                                          (1u << EVA_COLOR0));
        source->setInterleavedStreams(vertexBuffer.get(), source->AttributeMask, false, false);
        source->VertexCount = kVertices;
        reorderedVertices.resize(vertices.size());
        for (uint32_t i = 0; i < kVertices; ++i) {
            const uint8_t* v = &vertices[i * kStride];
            uint8_t* r = &reorderedVertices[i * kStride];
            // The new layout is position at 0, colour at 12, texture coordinate at 16 and normal
            // at 24, still 36 bytes.
            std::memcpy(r, v, 12);
            std::memcpy(r + 12, v + 32, 4);
            std::memcpy(r + 16, v + 12, 8);
            std::memcpy(r + 24, v + 20, 12);
        }
        RefPtr<IBuffer> reorderedBuffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, uint32_t(reorderedVertices.size()),
                                                               reorderedVertices.data(), false);
        reordered = CVertexStreams::allocate(source->AttributeMask);
        // Listed by stream (position, texture coordinate, normal, colour), not by place in memory,
        // which is why the colour's 12 comes last. Stream k here must hold the same attribute as
        // stream k of source, as the loop copies its type and component count from there.
        const uint32_t offsets[4] = {0, 16, 24, 12};
        for (int k = 0; k < 4; ++k) {
            SVertexStream& st = reordered->getStreams()[k];
            const SVertexStream& like = source->getStreams()[k];
            st.Buffer = reorderedBuffer;
            st.Offset = offsets[k];
            st.ValueType = like.ValueType;
            st.ComponentCount = like.ComponentCount;
            st.Stride = kStride;
        }
        reordered->VertexCount = kVertices;
        const SVertexAttributeStreamMap map(*source);
        // Taken from source alone but used for both layouts. That works because both have the same
        // attribute mask and stream order; only the offsets differ.
        std::memcpy(table, map.StreamIndex, sizeof table);
        draw.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT, kVertices * 2, indices.data(), false);
        draw.IndexType = EIT_16BIT;
        draw.IndexCount = kVertices;
        draw.FirstVertex = 0;
        draw.EndVertex = kVertices;
        draw.PrimitiveType = EPT_TRIANGLES;

        // Room for exactly one draw: 96 * 36 = 3456 bytes of vertices and 192 bytes of 16-bit
        // indices. A second draw would not fit behind the first, so repeated runs have to write
        // over the same bytes.
        batch = new CAppendMeshBuffer(kVertices * kStride, kVertices * 2, driver.get(), EBU_CLIENT, 0xFFFFFFFFu,
                                      EIT_16BIT);
        baker->setTargetBatch(batch.get());
        // Both buffers are mapped once and stay mapped, so no timed iteration pays for mapping.
        // The GLM and memcpy benchmarks write through these same pointers.
        batch->MappedVertices = static_cast<uint8_t*>(batch->VertexBuffer->map(EBA_CLIENT_WRITE));
        batch->MappedIndices = static_cast<uint8_t*>(batch->IndexBuffer->map(EBA_CLIENT_WRITE));
        // GLM multiplies on the right, so a point is turned first and then moved. There is no
        // scaling, which the GLM loop relies on for its normals.
        world = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(4, -2, 7)), 1.1f, glm::normalize(glm::vec3(1, 2, 3)));
    }

    // Bakes the whole draw, 96 vertices and 96 / 3 = 32 triangles, into the mapped batch. The
    // world matrix is not an argument: whoever calls this must have set it on the driver.
    void bake(bool inOtherOrder = false) {
        baker->bake(inOtherOrder ? reordered.get() : source.get(), draw, material.get(), 0, table, batch->VertexStreams.get(), batch->PrimitiveStream,
                    nullptr, nullptr, driver.get(), 0, kVertices, 0, kVertices / 3, 0, 0, -1);
    }
};

// A plain pointer rather than a static object, so that main decides when the scene is built and
// destroyed relative to the engine device.
Scene* g_scene = nullptr;

Scene& scene() {
    return *g_scene;
}

void BM_BakeMovedDraw(benchmark::State& state) {
    Scene& s = scene();
    // Set outside the loop, so it is not timed. The driver would otherwise still hold the matrix
    // of whichever benchmark ran before.
    s.driver->setTransform(ETS_WORLD, matrix4(glm::value_ptr(s.world)));
    for (auto _ : state) {
        s.bake();
        // Passing the pointer out and clobbering memory makes the compiler treat the written bytes
        // as read, so it cannot drop the stores or merge iterations.
        benchmark::DoNotOptimize(s.batch->MappedVertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_BakeMovedDraw);

// The same vertices and indices written by a plain GLM loop.
void BM_GlmMovedDraw(benchmark::State& state) {
    Scene& s = scene();
    // Local copies, because the byte writes through out could alias the scene's own matrix as far
    // as the compiler knows, and it would have to reload it for each vertex.
    const glm::mat4 w = s.world;
    const glm::mat3 r(w);
    uint8_t* out = s.batch->MappedVertices;
    uint16_t* outIndices = reinterpret_cast<uint16_t*>(s.batch->MappedIndices);
    for (auto _ : state) {
        const uint8_t* in = s.vertices.data();
        for (uint32_t i = 0; i < kVertices; ++i, in += kStride) {
            glm::vec3 p, n;
            std::memcpy(&p, in, 12);
            std::memcpy(&n, in + 20, 12);
            // The fourth component of 1 lets the translation apply; the normal below goes through
            // the 3 x 3 part and is only turned. With a pure rotation that keeps it perpendicular
            // and of length 1, with no inverse transpose needed.
            const glm::vec3 moved = glm::vec3(w * glm::vec4(p, 1));
            const glm::vec3 turned = r * n;
            uint8_t* o = out + i * kStride;
            // Component by component: a whole-vector copy of a value held in registers goes
            // through the stack and stalls on store forwarding.
            std::memcpy(o, &moved.x, 4);
            std::memcpy(o + 4, &moved.y, 4);
            std::memcpy(o + 8, &moved.z, 4);
            std::memcpy(o + 12, in + 12, 8);
            std::memcpy(o + 20, &turned.x, 4);
            std::memcpy(o + 24, &turned.y, 4);
            std::memcpy(o + 28, &turned.z, 4);
            std::memcpy(o + 32, in + 32, 4);
        }
        // The draw starts at vertex 0 of the batch, so the indices keep their values. They are
        // still written one at a time, not copied as a block.
        for (uint32_t i = 0; i < kVertices; ++i) outIndices[i] = uint16_t(s.indices[i] + 0);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_GlmMovedDraw);

void BM_BakeIdentityDraw(benchmark::State& state) {
    Scene& s = scene();
    s.driver->setTransform(ETS_WORLD, IdentityMatrix);
    for (auto _ : state) {
        s.bake();
        benchmark::DoNotOptimize(s.batch->MappedVertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_BakeIdentityDraw);

// The identity with the source's attributes in another order than the batch's: every attribute
// is copied on its own.
void BM_BakeIdentityReorderedDraw(benchmark::State& state) {
    Scene& s = scene();
    s.driver->setTransform(ETS_WORLD, IdentityMatrix);
    for (auto _ : state) {
        s.bake(true);
        benchmark::DoNotOptimize(s.batch->MappedVertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_BakeIdentityReorderedDraw);

// memcpy of the same vertex and index bytes.
void BM_MemcpyDraw(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        std::memcpy(s.batch->MappedVertices, s.vertices.data(), s.vertices.size());
        // The size is in bytes: 96 indices of 2 bytes make 192.
        std::memcpy(s.batch->MappedIndices, s.indices.data(), s.indices.size() * 2);
        benchmark::DoNotOptimize(s.batch->MappedVertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_MemcpyDraw);

} // namespace

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    // The scene creates driver objects, so it is built after the device has started and before any
    // benchmark calls scene().
    g_scene = new Scene;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Releases the driver, buffers and baker while the engine device is still up; platform,
    // declared first, is destroyed last, on return.
    delete g_scene;
    engineDeviceEnded();
    return 0;
}
