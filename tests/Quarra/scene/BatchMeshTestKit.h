#pragma once
// A streamed batch mesh over generated streaming files, the null driver and a thread that plays
// the graphics context's thread (it runs the frame queue, where batch materials are made).
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"
#include "StreamingTestKit.h"

#include "kzf/thread/Time.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace batchtest {

using namespace quarra;

// Runs frame-queue tasks on a thread of its own until destroyed.
class ContextThread {
public:
    ContextThread() : thread_([this] { loop(); }) {}
    ~ContextThread() {
        stop_ = true;
        thread_.join();
    }
    std::thread::id id() const { return thread_.get_id(); }
    int tasksRun() const { return tasks_.load(); }

private:
    void loop() {
        while (!stop_) {
            if (consumer_.consume(false))
                ++tasks_;
            else
                kzf::Yield();
        }
    }
    // Made before any task, so that the frame mask of every task names it.
    CFrameTaskConsumer consumer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> tasks_{0};
    std::thread thread_;
};

// Records the batch callbacks and the thread materials are made on.
class Mesh : public CStreamedBatchMesh {
public:
    using CStreamedBatchMesh::CStreamedBatchMesh;
    std::atomic<int> materialsMade{0};
    std::thread::id madeOn;

protected:
    RefPtr<CMaterial> createMaterial(uint32_t index) override {
        madeOn = std::this_thread::get_id();
        ++materialsMade;
        return CStreamedBatchMesh::createMaterial(index);
    }
};

struct Calls : IStreamedBatchCallback, IStreamedSegmentListener {
    void onBatch(uint32_t id, RefPtr<CMaterial>& material) override {
        batches.push_back(id);
        materials.push_back(material.get());
    }
    void segmentAdded(uint32_t id) override { added.push_back(id); }
    void segmentRemoved(uint32_t id) override { removed.push_back(id); }
    std::vector<uint32_t> batches, added, removed;
    std::vector<CMaterial*> materials;
};

// A segment record with its own vertex bytes (vertex k of segment s: bytes of s * 1000 + k).
struct Segment {
    SStreamedSegmentRecord record;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

    Segment(uint32_t id, uint32_t batch, uint32_t stride, uint32_t vertexCount, std::vector<uint16_t> idx)
        : vertices(size_t(stride) * vertexCount), indices(std::move(idx)) {
        for (uint32_t k = 0; k < vertexCount; ++k)
            for (uint32_t b = 0; b < stride; ++b) vertices[size_t(k) * stride + b] = uint8_t((id * 1000 + k) >> (8 * (b % 4)));
        record.SegmentId = id;
        record.BatchId = batch;
        record.Box = box3d(vector3d(float(id), 0, 0), vector3d(float(id) + 1, 1, 1));
        record.VertexBytes = uint32_t(vertices.size());
        record.IndexBytes = uint32_t(indices.size() * 2);
        record.Visible = 1;
    }
    // Every index of the vertex count, as triangles of consecutive vertices.
    static std::vector<uint16_t> fan(uint32_t vertexCount, uint32_t indexCount) {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < indexCount; ++i) out.push_back(uint16_t(i % vertexCount));
        return out;
    }
    int32_t addTo(CStreamedBatchMesh& mesh, int32_t noNotify = 0) const {
        return mesh.AddSegment(record, vertices.data(), indices.data(), noNotify, record.IndexBytes);
    }
};

// Generated files for the given batch descriptions (JSON list) and the mesh over them.
struct Fixture {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    // Scene files, the default effect library among them, open through a cache of the test's
    // own: without one, built-in renderers would find no library and each log its absence.
    RefPtr<CKzfFileSystem> fileSystem{new CKzfFileSystem(nullptr)};
    RefPtr<CColladaResFileManager> cache{new CColladaResFileManager(nullptr, fileSystem.get())};
    CColladaDatabase materials{"city_materials.bdae"};
    streamtest::World world;
    // Before the mesh: it tells them of the batches it drops when it goes.
    Calls calls;
    Calls added;
    std::unique_ptr<Mesh> mesh;

    explicit Fixture(const std::string& batches, uint32_t pageSize = 1024, uint32_t pageCount = 2048,
                     const std::string& objects = "[]") {
        world = streamtest::generate("{\"seed\": 3, \"grid\": {\"min\": [0, 0, 0], \"max\": [100, 100, 10], "
                                     "\"cells\": [10, 10, 1]}, \"batches\": " + batches + ", \"objects\": " +
                                     objects + "}");
        if (world.files.empty()) return;
        make(pageSize, pageCount);
    }
    void make(uint32_t pageSize, uint32_t pageCount) {
        mesh = std::make_unique<Mesh>(driver.get(), world.open("stream_info.bin").get(),
                                      world.open("batch_info.bin").get(), &materials, pageSize, pageCount);
        mesh->setBatchAddedCallback(&added);
        mesh->setBatchRemovedCallback(&calls);
        mesh->addSegmentListener(&calls);
    }
    uint32_t stride(uint32_t batchId) const {
        RefPtr<CMeshBuffer> b;
        for (uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
            if (mesh->getBatchIds()[i] == batchId) b = mesh->getMeshBuffer(i);
        return b ? b->VertexStreams->getStreams()[0].Stride : 0;
    }
    // The bytes of vertex `index` of the batch's streams.
    const uint8_t* vertexAt(uint32_t batchId, uint16_t index, uint32_t stride) {
        return mesh->getAllocator().getPages() + mesh->getAllocator().getBlockBase(mesh->getBatchVertexBlock(batchId)) +
               size_t(index) * stride;
    }
};

} // namespace batchtest
