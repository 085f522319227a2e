// Mesh buffers of one scene-file mesh built on eight threads at once: the mesh's vertex buffer
// and each group's index buffer are made once and shared by every buffer.
#include "quarra/collada/SColladaMeshData.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

// The count is atomic because createBuffer is called from all the building threads at once.
class CountingDriver : public CNullDriver {
public:
    CountingDriver() : CNullDriver(nullptr) {}
    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool owns) override {
        ++made;
        return CNullDriver::createBuffer(type, usage, size, data, owns);
    }
    std::atomic<int> made{0};
};

} // namespace

TEST(SceneFileMeshBufferStress, EightThreadsBuildingOneMeshMakeItsSharedBuffersOnce) {
    RefPtr<CountingDriver> driver(new CountingDriver());
    constexpr uint32_t kGroups = 4, kVertices = 64;
    std::vector<float> positions(kVertices * 3, 1.0f);
    SColladaVertexArray position;
    position.Stride = 12;
    position.ComponentCount = 3;
    // Indices count from the group's first vertex, so one list serves all four groups, and 15 is
    // the last vertex of each.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 15};
    SColladaPrimitiveGroup groups[kGroups];
    for (uint32_t k = 0; k < kGroups; ++k) {
        groups[k].Position = 0;
        groups[k].FirstVertex = 16 * k;
        groups[k].LastVertex = 16 * k + 15;
        groups[k].IndexCount = 6;
        // The groups share the index data but still get an index buffer each.
        groups[k].IndexData = indices;
        groups[k].IndexDataSize = sizeof indices;
    }
    SColladaMeshData mesh;
    mesh.Name = "shared";
    mesh.VertexCount = kVertices;
    mesh.Arrays = &position;
    mesh.ArrayCount = 1;
    mesh.VertexData = positions.data();
    mesh.VertexDataSize = uint32_t(positions.size() * 4);
    mesh.Groups = groups;
    mesh.GroupCount = kGroups;
    SBufferOptions options;
    options.Usage = EBU_CLIENT;

    constexpr int kThreads = 8, kRounds = 50;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed. The lists also keep every mesh buffer alive for the reference count at the end.
    std::vector<std::vector<RefPtr<CMeshBuffer>>> built(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads wait for one another here, so that their first builds fall together,
            // while the shared buffers do not exist yet.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                // Each thread walks the groups from its own start.
                const uint32_t group = uint32_t(t + r) % kGroups;
                RefPtr<CMeshBuffer> b = CMeshBuffer::create(driver.get(), mesh, group, options, options);
                // A failed build is left out and shows up below as a list shorter than 50.
                if (b) built[t].push_back(b);
            }
        });
    for (auto& th : threads) th.join();

    // One vertex buffer and four index buffers make 5, although 400 mesh buffers were built.
    EXPECT_EQ(driver->made.load(), int(1 + kGroups));
    ASSERT_TRUE(mesh.VertexBuffer);
    for (const auto& list : built) {
        ASSERT_EQ(list.size(), size_t(kRounds));
        for (const auto& b : list) {
            EXPECT_EQ(b->VertexStreams->getStreams()[0].Buffer.get(), mesh.VertexBuffer.get());
            EXPECT_EQ(b->PrimitiveStream.EndVertex, 16u);
        }
    }
    // The mesh holds one reference and each of the 8 * 50 mesh buffers one more, 401 in all. A
    // lost or doubled count under contention would change the sum.
    EXPECT_EQ(mesh.VertexBuffer->getReferenceCount(), 1 + kThreads * kRounds);
}
