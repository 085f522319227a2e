// Mesh buffers over the primitive groups of scene-file mesh data: shared vertex and index
// buffers, vertex ranges, index types, primitive codes, dequantisation, uploads, and groups
// whose codes, indices, ranges or sizes do not hold.
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"
#include "../video/CountingBuffer.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// A null driver whose buffers count their uploads.
class CountingDriver : public CNullDriver {
public:
    CountingDriver() : CNullDriver(nullptr) {}
    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool owns) override {
        // The base class is not asked for the buffer, so every buffer a test sees is one that
        // counts.
        RefPtr<bufftest::CCountingBuffer> b(new bufftest::CCountingBuffer(type, usage, size, data, owns));
        // Keeps the buffers in the order they were made, and the extra reference lets a test
        // inspect them later.
        made.push_back(b);
        return b;
    }
    std::vector<RefPtr<bufftest::CCountingBuffer>> made;
};

SColladaVertexArray array(uint32_t stride, uint32_t offset, uint16_t format, uint16_t components) {
    SColladaVertexArray a;
    a.Stride = stride;
    a.DataOffset = offset;
    a.Format = format;
    a.ComponentCount = components;
    return a;
}

// 200 interleaved vertices of 24 bytes: float position at 0, 16-bit texture coordinate at 12,
// colour at 16, 8-bit normal at 20. Group 0 draws triangles over vertices 0..99, group 1 a
// strip over 100..199.
struct Fixture {
    static constexpr uint32_t kStride = 24;
    std::vector<uint8_t> vertices = std::vector<uint8_t>(200 * kStride, 7);
    SColladaVertexArray arrays[4];
    // Indices are relative to the group's first vertex, so 99 is the highest valid one in both
    // groups, also in the one that starts at vertex 100.
    std::vector<uint16_t> indices[2] = {{0, 1, 2, 2, 1, 99}, {0, 1, 2, 3, 99}};
    SColladaPrimitiveGroup groups[2];
    SColladaMeshData mesh;

    Fixture() {
        arrays[0] = array(kStride, 0, EVVT_FLOAT, 3);
        arrays[1] = array(kStride, 12, EVVT_SHORT, 2);
        arrays[1].HasDequantization = true;
        // The first vector is the scale and the second the offset.
        arrays[1].Dequantization = {vector3d(0.5f, 0.25f, 0), vector3d(0.125f, 1, 0)};
        arrays[2] = array(kStride, 16, EVVT_UNSIGNED_BYTE, 4);
        arrays[3] = array(kStride, 20, EVVT_BYTE, 3);
        for (int k = 0; k < 2; ++k) {
            SColladaPrimitiveGroup& g = groups[k];
            g.PrimitiveCode = uint8_t(k);
            g.Position = 0;
            g.TexCoords[0] = 1;
            g.Color0 = 2;
            g.Normal = 3;
            g.FirstVertex = 100 * k;
            g.LastVertex = 100 * k + 99;
            g.IndexCount = uint32_t(indices[k].size());
            // The groups and the mesh point into this object's own members, so a copied Fixture
            // would still refer to the original. Tests therefore build one in place.
            g.IndexData = indices[k].data();
            g.IndexDataSize = uint32_t(indices[k].size() * 2);
        }
        mesh.Name = "crate";
        mesh.Interleaved = true;
        mesh.VertexCount = 200;
        mesh.Arrays = arrays;
        mesh.ArrayCount = 4;
        mesh.VertexData = vertices.data();
        mesh.VertexDataSize = uint32_t(vertices.size());
        mesh.Groups = groups;
        mesh.GroupCount = 2;
    }
};

SBufferOptions options(uint32_t usage, bool commit = false, uint32_t flags = 0) {
    SBufferOptions o;
    o.Usage = usage;
    o.CommitOnBuild = commit;
    o.CommitFlags = flags;
    return o;
}

// The test framework creates this object anew for each test, so changes to the mesh data do not
// carry over. The engine is declared first, so it exists before the driver and outlives it.
class SceneFileMeshBufferTest : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<CountingDriver> driver{new CountingDriver()};
    Fixture f;
};

} // namespace

TEST_F(SceneFileMeshBufferTest, GroupsShareTheVertexBufferAndStartAtTheirFirstVertex) {
    // Commit on build is asked for, yet a client buffer has nothing to upload, so the bind counts
    // below must stay at 0.
    const SBufferOptions client = options(EBU_CLIENT, true, 0);
    RefPtr<CMeshBuffer> a = CMeshBuffer::create(driver.get(), f.mesh, 0, client, client);
    RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), f.mesh, 1, client, client);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(driver->made.size(), 3u) << "one vertex buffer, an index buffer per group";
    IBuffer* shared = f.mesh.VertexBuffer.get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Size, 200u * Fixture::kStride);
    EXPECT_EQ(shared->Data, f.vertices.data()) << "over the scene file's data";
    // The buffer only points at the scene file's bytes and must not free them, so those bytes have
    // to outlive it.
    EXPECT_FALSE(shared->Flags & EBF_OWNS_DATA);
    for (const auto& made : driver->made) EXPECT_EQ(made->calls.bind, 0) << "client buffers are not uploaded";

    struct Expect {
        CMeshBuffer* buffer;
        int group;
        uint16_t type;
    };
    for (Expect e : {Expect{a.get(), 0, EPT_TRIANGLES}, Expect{b.get(), 1, EPT_TRIANGLE_STRIP}}) {
        SCOPED_TRACE(e.group);
        const SPrimitiveDescription& p = e.buffer->PrimitiveStream;
        EXPECT_EQ(p.IndexBuffer.get(), f.groups[e.group].IndexBuffer.get());
        EXPECT_EQ(p.IndexBuffer->Data, f.indices[e.group].data());
        EXPECT_EQ(p.IndexBuffer->Size, f.indices[e.group].size() * 2);
        EXPECT_EQ(p.IndexType, EIT_16BIT);
        EXPECT_EQ(p.PrimitiveType, e.type);
        EXPECT_EQ(p.IndexCount, f.indices[e.group].size());
        EXPECT_EQ(p.FirstVertex, 0u);
        EXPECT_EQ(p.EndVertex, 100u);
        EXPECT_EQ(e.buffer->RuntimeFilled, 0);
        const CVertexStreams& s = *e.buffer->VertexStreams;
        EXPECT_EQ(s.VertexCount, 100u);
        EXPECT_EQ(s.AttributeMask, (1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_NORMAL) | (1u << EVA_COLOR0));
        // A group's start is put into the stream offsets and not into the vertex range. Group 1
        // moves by 100 * 24 = 2400 bytes, so its texture coordinates begin at 2412, while its
        // range is still 0 to 100 and its indices need no change.
        const uint32_t moved = 100 * e.group * Fixture::kStride;
        // The order follows the attributes below: the normal at 20 comes before the colour at 16.
        const uint32_t offsets[4] = {0, 12, 20, 16};
        const uint32_t attributes[4] = {EVA_POSITION, EVA_TEXCOORD0, EVA_NORMAL, EVA_COLOR0};
        for (int k = 0; k < 4; ++k) {
            const SVertexStream* stream = s.findStream(attributes[k]);
            EXPECT_EQ(stream->Buffer.get(), shared);
            EXPECT_EQ(stream->Offset, offsets[k] + moved) << attributes[k];
            EXPECT_EQ(stream->Stride, Fixture::kStride);
        }
        EXPECT_EQ(s.findStream(EVA_TEXCOORD0)->ValueType, EVVT_SHORT);
        EXPECT_EQ(s.findStream(EVA_NORMAL)->ComponentCount, 3);
        // The mask drops the two lowest bits, which leaves the dequantisation flags of the
        // positions and the texture sets.
        EXPECT_EQ(s.Flags & 0xFC, CVertexStreams::EVSF_NORMALIZED_TEXCOORD) << "set 0 dequantised, positions not";
        // Entry 0 belongs to the positions and entry 1 + m to texture set m.
        EXPECT_EQ(s.getNormalizers()[1].Scale, vector3d(0.5f, 0.25f, 0));
        EXPECT_EQ(s.getNormalizers()[1].Offset, vector3d(0.125f, 1, 0));
    }
    // Rebuilding a group makes no new buffers.
    RefPtr<CMeshBuffer> again = CMeshBuffer::create(driver.get(), f.mesh, 0, client, client);
    EXPECT_EQ(driver->made.size(), 3u);
    // The index buffer is kept in the group, so a second build gets the same object back.
    EXPECT_EQ(again->PrimitiveStream.IndexBuffer, a->PrimitiveStream.IndexBuffer);
}

TEST_F(SceneFileMeshBufferTest, CodesRangesAndDequantisedSets) {
    const SBufferOptions client = options(EBU_CLIENT);
    const uint16_t types[5] = {EPT_TRIANGLES, EPT_TRIANGLE_STRIP, EPT_LINES, EPT_LINE_STRIP, EPT_LINE_LOOP};
    for (uint8_t code = 0; code < 5; ++code) {
        f.groups[0].PrimitiveCode = code;
        RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), f.mesh, 0, client, client);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->PrimitiveStream.PrimitiveType, types[code]) << "code " << int(code);
    }

    // Dequantised positions set flag 4; texture-coordinate set m flag 8 << m. Two sets share
    // one array here.
    f.arrays[0].HasDequantization = true;
    f.arrays[0].Dequantization = {vector3d(2, 2, 2), vector3d(1, 0, 0)};
    f.arrays[1].HasDequantization = false;
    f.groups[0].TexCoords[1] = 1;
    f.arrays[3].HasDequantization = true;
    f.arrays[3].Dequantization = {vector3d(3, 3, 3), vector3d(0, 0, 0)};
    f.arrays[3].Format = EVVT_SHORT;
    f.arrays[3].ComponentCount = 2;
    f.groups[0].TexCoords[1] = 3;
    // Array 3 now serves as a texture set of two shorts, so the group gives up its normal; -1
    // means that the attribute is absent.
    f.groups[0].Normal = -1;
    RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), f.mesh, 0, client, client);
    ASSERT_TRUE(b);
    const CVertexStreams& s = *b->VertexStreams;
    // Set 0 is no longer dequantised, so the flags are 4 for the positions and 8 << 1 = 16 for set
    // 1.
    EXPECT_EQ(s.Flags & 0xFC, CVertexStreams::EVSF_NORMALIZED_POSITION | (CVertexStreams::EVSF_NORMALIZED_TEXCOORD << 1));
    EXPECT_EQ(s.getNormalizers()[0].Scale, vector3d(2, 2, 2));
    EXPECT_EQ(s.getNormalizers()[2].Scale, vector3d(3, 3, 3));
    EXPECT_EQ(s.findStream(EVA_TEXCOORD1)->Offset, 20u);
    // An absent attribute is reported as the end of the streams, not as null.
    EXPECT_EQ(s.findStream(EVA_NORMAL), s.getStreamsEnd());

    // A range of 70,000 vertices takes 32-bit indices.
    std::vector<uint8_t> big(70001 * 12, 0);
    SColladaVertexArray position = array(12, 0, EVVT_FLOAT, 3);
    // 70000 does not fit in 16 bits. The index width follows from the group's vertex range, and
    // the data has to be stored in that width: three indices of four bytes make the 12 bytes
    // checked below.
    const uint32_t wide[3] = {0, 69999, 70000};
    SColladaPrimitiveGroup g;
    g.Position = 0;
    g.LastVertex = 70000;
    g.IndexCount = 3;
    g.IndexData = wide;
    g.IndexDataSize = sizeof wide;
    SColladaMeshData mesh;
    mesh.VertexCount = 70001;
    mesh.Arrays = &position;
    mesh.ArrayCount = 1;
    mesh.VertexData = big.data();
    mesh.VertexDataSize = uint32_t(big.size());
    mesh.Groups = &g;
    mesh.GroupCount = 1;
    RefPtr<CMeshBuffer> w = CMeshBuffer::create(driver.get(), mesh, 0, client, client);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->PrimitiveStream.IndexType, EIT_32BIT);
    EXPECT_EQ(w->PrimitiveStream.EndVertex, 70001u);
    EXPECT_EQ(g.IndexBuffer->Size, 12u);
}

TEST_F(SceneFileMeshBufferTest, BuffersAreUploadedOnceWhenAskedAndSwitchedToTheUsageAsked) {
    // The vertex options come first and the index options second; they differ here so that a
    // mix-up would show.
    RefPtr<CMeshBuffer> a = CMeshBuffer::create(driver.get(), f.mesh, 0, options(EBU_STATIC, true, 1), options(EBU_DYNAMIC, true, 0));
    ASSERT_TRUE(a);
    ASSERT_EQ(driver->made.size(), 2u);
    // The index buffer is made before the vertex buffer, and the type check below confirms which
    // is which.
    auto* indices = driver->made[0].get();
    auto* vertices = driver->made[1].get();
    EXPECT_EQ(indices->Type, EBT_INDEX);
    EXPECT_EQ(indices->Usage, EBU_DYNAMIC);
    EXPECT_EQ(vertices->Usage, EBU_STATIC);
    EXPECT_EQ(vertices->calls.bind, 1);
    EXPECT_EQ(indices->calls.bind, 1);
    EXPECT_EQ(vertices->Data, nullptr) << "commit flag 1 drops the client copy";

    // The second group finds the vertex buffer uploaded: nothing more to send.
    RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), f.mesh, 1, options(EBU_STATIC, true, 1), options(EBU_DYNAMIC, true, 0));
    // The vertex buffer's client copy is already gone, and the second group must build without it.
    ASSERT_TRUE(b);
    EXPECT_EQ(vertices->calls.bind, 1);
    // Asked for client usage, the shared buffers are switched and not uploaded.
    RefPtr<CMeshBuffer> c = CMeshBuffer::create(driver.get(), f.mesh, 0, options(EBU_CLIENT, true, 0), options(EBU_CLIENT, true, 0));
    ASSERT_TRUE(c);
    EXPECT_EQ(vertices->Usage, EBU_CLIENT);
    EXPECT_EQ(indices->Usage, EBU_CLIENT);
    EXPECT_EQ(indices->calls.bind, 1);
    // The third buffer is the second group's index buffer; switching the usage made none.
    EXPECT_EQ(driver->made.size(), 3u);
}

TEST_F(SceneFileMeshBufferTest, ClientBuffersSwitchedToAGPUUsageAreMarkedForTheirUpload) {
    // Built first for client memory (an earlier load of the file through the engine's factory),
    // then asked for with static usage and no commit (the actor factory's options): nothing is
    // sent at the build, but the first bind must make the GPU copy. A client buffer never marks
    // itself dirty, so without the mark the driver found neither storage nor a pending change,
    // and dropped every draw of the index buffer.
    RefPtr<CMeshBuffer> a = CMeshBuffer::create(driver.get(), f.mesh, 0, options(EBU_CLIENT), options(EBU_CLIENT));
    ASSERT_TRUE(a);
    ASSERT_EQ(driver->made.size(), 2u);
    auto* indices = driver->made[0].get();
    auto* vertices = driver->made[1].get();
    EXPECT_EQ(indices->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU), 0);
    RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), f.mesh, 0, options(EBU_STATIC), options(EBU_STATIC));
    ASSERT_TRUE(b);
    ASSERT_EQ(driver->made.size(), 2u) << "the shared buffers are switched, not made again";
    // Both marks have to be set while the bind count is still 0: the build itself sends nothing
    // and leaves the upload to the first bind.
    for (auto* buffer : {indices, vertices}) {
        EXPECT_EQ(buffer->Usage, EBU_STATIC);
        EXPECT_EQ(buffer->calls.bind, 0);
        EXPECT_EQ(buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU), EBF_CLIENT_NEWER | EBF_RELOAD_GPU);
        buffer->bind(6, 0);
        EXPECT_TRUE(buffer->Flags & EBF_GPU_STORAGE);
        ASSERT_EQ(buffer->gpu.size(), buffer->Size);
        // The client data must still be there after the switch, since the upload takes its bytes
        // from it.
        EXPECT_EQ(std::memcmp(buffer->gpu.data(), buffer->Data, buffer->Size), 0);
    }
}

TEST_F(SceneFileMeshBufferTest, GroupsThatDoNotHoldMakeNoBuffer) {
    using Spoil = std::function<void(Fixture&)>;
    struct Case {
        const char* what;
        Spoil spoil;
        uint32_t group;
    };
    // A group of 100 vertices has indices 0 to 99, so 100 is the first one outside.
    const uint16_t beyond[3] = {0, 1, 100};
    // Each case changes one thing in valid data. Offset 22 plus three bytes passes the 24-byte
    // stride, so the last vertex would end at 199 * 24 + 25 = 4801 of 4800 bytes. Six 16-bit
    // indices need 12 bytes and are given 10. An array number of -3 is refused although -1 is a
    // valid way to leave an attribute out.
    const Case cases[] = {
        {"primitive code 5", [](Fixture& x) { x.groups[0].PrimitiveCode = 5; }, 0},
        {"no such group", [](Fixture&) {}, 2},
        {"normal array 4 of 4", [](Fixture& x) { x.groups[0].Normal = 4; }, 0},
        {"texture array -3", [](Fixture& x) { x.groups[0].TexCoords[0] = -3; }, 0},
        {"tangent array 9", [](Fixture& x) { x.groups[0].Tangents[0] = 9; }, 0},
        {"first vertex after last", [](Fixture& x) { x.groups[0].FirstVertex = 100; }, 0},
        {"last vertex at the vertex count", [](Fixture& x) { x.groups[1].LastVertex = 200; }, 1},
        {"vertex data shorter than the arrays", [](Fixture& x) { x.mesh.VertexDataSize -= 1; }, 0},
        {"an array reaching past the vertices", [](Fixture& x) { x.arrays[3].DataOffset = 22; }, 1},
        {"an array of unknown format", [](Fixture& x) { x.arrays[2].Format = 9; }, 0},
        {"index data shorter than its count", [](Fixture& x) { x.groups[0].IndexDataSize = 10; }, 0},
        {"indices missing", [](Fixture& x) { x.groups[1].IndexData = nullptr; }, 1},
        {"an index at the group's vertex count",
         [&](Fixture& x) {
             x.groups[0].IndexData = beyond;
             x.groups[0].IndexCount = 3;
             x.groups[0].IndexDataSize = sizeof beyond;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that one change cannot hide behind an earlier one.
        Fixture x;
        c.spoil(x);
        driver->made.clear();
        kztest::ScopedLogger log;
        const SBufferOptions o = options(EBU_CLIENT);
        EXPECT_FALSE(CMeshBuffer::create(driver.get(), x.mesh, c.group, o, o));
        // A group is checked as a whole before anything is made, so a bad index list leaves no
        // vertex buffer behind in the mesh either.
        EXPECT_TRUE(driver->made.empty());
        EXPECT_FALSE(x.mesh.VertexBuffer);
        const auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, int(ELL_ERROR));
        // The line has to name the mesh, so that a reader of the log can find the data concerned.
        EXPECT_NE(lines[0].text.find("crate"), std::string::npos) << lines[0].text;
    }
    kztest::ScopedLogger log;
    const SBufferOptions o = options(EBU_CLIENT);
    // The mesh data is valid here and only the driver is null; this too gives a null result and
    // one log line.
    EXPECT_FALSE(CMeshBuffer::create(nullptr, f.mesh, 0, o, o));
    EXPECT_EQ(log->lines().size(), 1u);
}
