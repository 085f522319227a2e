// Mesh buffers and plain meshes: what a buffer's last release does with its attached object,
// its index buffer and its vertex streams; a mesh's entries, their references, clones and
// bounding boxes.
#include "quarra/scene/CMesh.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"
#include "../video/MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quarra;

namespace {

// A counted object that reports its last-release hook and its destruction.
class Probe : public IRefCounted {
public:
    // The counters belong to the test, so they can still be read once the probe is gone.
    Probe(int* hooks, int* destroyed) : hooks_(hooks), destroyed_(destroyed) {}
    ~Probe() override { ++*destroyed_; }
    // Only counts and frees nothing, which lets the tests tell the hook apart from the
    // destruction.
    void onLastRelease() override { ++*hooks_; }

private:
    int* hooks_;
    int* destroyed_;
};

// Float positions (x, y, z) in one buffer of the driver's, drawn as a triangle list over
// [first, end).
RefPtr<CMeshBuffer> positionBuffer(IVideoDriver* driver, const std::vector<float>& xyz, uint32_t first,
                                   uint32_t end) {
    RefPtr<CMeshBuffer> b(new CMeshBuffer());
    auto* bytes = new uint8_t[xyz.size() * 4];
    // The floats are copied to a heap array because callers pass temporary vectors that end with
    // the call, while the buffer's data is read later.
    std::memcpy(bytes, xyz.data(), xyz.size() * 4);
    RefPtr<IBuffer> vertices = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, uint32_t(xyz.size() * 4), bytes, true);
    b->VertexStreams = CVertexStreams::allocate(1u << EVA_POSITION);
    b->VertexStreams->setInterleavedStreams(vertices.get(), 1u << EVA_POSITION, false, false);
    // Three floats make a vertex, so 12 floats give 4. This counts all the vertices stored,
    // whereas the range below may cover fewer: first 1 and end 3 select two of those four.
    b->VertexStreams->VertexCount = uint32_t(xyz.size() / 3);
    b->PrimitiveStream.FirstVertex = first;
    b->PrimitiveStream.EndVertex = end;
    b->PrimitiveStream.IndexCount = end - first;
    return b;
}

// Supplies a null driver and small materials. Members are destroyed in reverse order, so the
// renderers go first, then the driver, then the engine.
class MeshTest : public testing::Test {
protected:
    // Builds a renderer with one shaderless pass and keeps it in the fixture, so it outlives the
    // material made from it. The name serves both, and tests read it back from the material.
    RefPtr<CMaterial> material(const char* name) {
        mrtest::RendererBuilder b;
        b.beginTechnique("t");
        b.addPass(nullptr);
        renderers.push_back(b.build(driver.get(), name));
        return CMaterial::allocate(renderers.back().get(), name);
    }

    kztest::ScopedEngine engine;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    std::vector<RefPtr<CMaterialRenderer>> renderers;
};

} // namespace

TEST_F(MeshTest, ABuffersLastReleaseRunsTheHookAndDestroysOnlyWhatItOwns) {
    int hooks = 0, destroyed = 0;
    // Owned: the hook runs at the last release, then the object goes with the buffer.
    {
        RefPtr<CMeshBuffer> b(new CMeshBuffer());
        b->setAttachedObject(new Probe(&hooks, &destroyed), true);
        // With a second handle, clearing b is not the last release; the end of the block is.
        RefPtr<CMeshBuffer> second = b;
        b = nullptr;
        EXPECT_EQ(hooks, 0) << "not the last reference";
    }
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(destroyed, 1);

    // Not owned: the hook runs, the object survives the buffer.
    hooks = destroyed = 0;
    RefPtr<Probe> kept(new Probe(&hooks, &destroyed));
    {
        RefPtr<CMeshBuffer> b(new CMeshBuffer());
        b->setAttachedObject(kept.get(), false);
    }
    // The probe still has a reference of its own here, so the hook reports the buffer's last
    // release and not the probe's.
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(kept->getReferenceCount(), 1);

    // Replacing an owned object destroys it; a buffer without one runs no hook.
    hooks = destroyed = 0;
    {
        RefPtr<CMeshBuffer> b(new CMeshBuffer());
        b->setAttachedObject(new Probe(&hooks, &destroyed), true);
        b->setAttachedObject(kept.get(), false);
        // The replaced probe is destroyed at once, and its hook does not run, as the zero below
        // confirms.
        EXPECT_EQ(destroyed, 1);
        // Detaching the unowned probe leaves it alive, so destroyed stays at 1. The buffer then
        // ends with nothing attached.
        b->setAttachedObject(nullptr, true);
    }
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(destroyed, 1);
    kept = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST_F(MeshTest, ABuffersEndReleasesItsIndexBufferAndStreamsButNotWhatOthersHold) {
    RefPtr<CMeshBuffer> b = positionBuffer(driver.get(), {0, 0, 0, 1, 1, 1}, 0, 2);
    // An empty index buffer is enough, since only its reference count is looked at.
    RefPtr<IBuffer> indices = driver->createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, true);
    b->PrimitiveStream.IndexBuffer = indices;
    RefPtr<CVertexStreams> streams = b->VertexStreams;
    // A plain pointer adds no reference, so the count of 1 further down is the one the streams
    // hold.
    IBuffer* vertices = streams->getStreams()[0].Buffer.get();
    EXPECT_EQ(streams->getReferenceCount(), 2);
    EXPECT_EQ(indices->getReferenceCount(), 2);
    b = nullptr;
    EXPECT_EQ(streams->getReferenceCount(), 1) << "the streams held elsewhere survive";
    EXPECT_EQ(indices->getReferenceCount(), 1);
    EXPECT_EQ(vertices->getReferenceCount(), 1) << "and keep their vertex buffer";
    box3d box;
    // Reading positions after the mesh buffer has gone shows that the vertex data, and not just
    // the objects' counts, survived.
    streams->computeBoundingBox(0, 2, box);
    EXPECT_EQ(box, box3d(vector3d(0, 0, 0), vector3d(1, 1, 1)));
}

TEST_F(MeshTest, BoundingBoxesFreshEmptyAndMerged) {
    RefPtr<CMesh> mesh(new CMesh());
    const float big = 3.4028235e38f;
    // A fresh box is inverted, with its minimum at the largest finite float and its maximum at the
    // lowest. That differs from the zero box which recalculating without buffers gives.
    EXPECT_EQ(mesh->getBoundingBox(), box3d(vector3d(big, big, big), vector3d(-big, -big, -big)));
    EXPECT_EQ(mesh->getMeshType(), 0u);
    EXPECT_EQ(mesh->getReserved(), 0);
    mesh->recalculateBoundingBox();
    EXPECT_EQ(mesh->getBoundingBox(), box3d(vector3d(0, 0, 0), vector3d(0, 0, 0))) << "no buffers: the zero box";

    // Vertices 1 and 2 count; 0 and 3 lie outside the range.
    RefPtr<CMeshBuffer> ranged =
        positionBuffer(driver.get(), {-50, -50, -50, 1, 2, 3, -1, 5, 0, 90, 90, 90}, 1, 3);
    // The vertex (7, 7, 7) is stored but lies outside the empty range, so a 7 in a result would
    // mean the range was ignored.
    RefPtr<CMeshBuffer> emptyRange = positionBuffer(driver.get(), {7, 7, 7}, 0, 0);
    RefPtr<CMeshBuffer> far = positionBuffer(driver.get(), {10, -4, 1}, 0, 1);
    // From vertices (1, 2, 3) and (-1, 5, 0), taken axis by axis: X from -1 to 1, Y from 2 to 5, Z
    // from 0 to 3.
    const box3d rangedBox(vector3d(-1, 2, 0), vector3d(1, 5, 3));

    struct Case {
        const char* what;
        std::vector<CMeshBuffer*> buffers;
        box3d expected;
    };
    // Empty ranges appear both first and later because the first box is taken and later ones are
    // merged. Were the empty box merged as a point at the origin, the minimum Y would be 0 instead
    // of 2. In the last case (10, -4, 1) stretches X up to 10 and Y down to -4, and Z stays as it
    // was.
    const Case cases[] = {
        {"one buffer: its range", {ranged.get()}, rangedBox},
        {"an empty first range is taken as the empty box", {emptyRange.get()}, box3d()},
        {"an empty first box then grows by the next", {emptyRange.get(), ranged.get()}, rangedBox},
        {"a later empty box changes nothing", {ranged.get(), emptyRange.get()}, rangedBox},
        {"boxes merge", {ranged.get(), far.get()}, box3d(vector3d(-1, -4, 0), vector3d(10, 5, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<CMesh> m(new CMesh());
        // The cases hold plain pointers; the handles above keep the buffers alive after each mesh
        // lets go of them.
        for (CMeshBuffer* b : c.buffers) m->addMeshBuffer(b, nullptr, nullptr);
        m->recalculateBoundingBox();
        EXPECT_EQ(m->getBoundingBox(), c.expected);
    }

    // The box is stored as given, although this mesh has no buffers to justify it.
    mesh->setBoundingBox(rangedBox);
    EXPECT_EQ(mesh->getBoundingBox(), rangedBox);
}

TEST_F(MeshTest, EntriesHoldTheirReferencesAndIndicesAtTheCountGiveNothing) {
    RefPtr<CMesh> mesh(new CMesh());
    RefPtr<CMeshBuffer> buffer = positionBuffer(driver.get(), {0, 0, 0}, 0, 1);
    RefPtr<CMaterial> m = material("first");
    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocate(m->getRenderer());

    mesh->addMeshBuffer(nullptr, m.get(), map.get());
    EXPECT_EQ(mesh->getMeshBufferCount(), 0u) << "a null buffer is not added";
    mesh->addMeshBuffer(buffer.get(), m.get(), map.get());
    mesh->addMeshBuffer(buffer.get(), nullptr, nullptr);
    ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
    // One buffer may fill several entries, and each entry counts: two here plus the local handle.
    EXPECT_EQ(buffer->getReferenceCount(), 3);
    // The local handle and entry 0. The refused add above was given this material too and kept no
    // reference.
    EXPECT_EQ(m->getReferenceCount(), 2);
    EXPECT_EQ(mesh->getMeshBuffer(0), buffer);
    EXPECT_EQ(mesh->getMaterial(0), m);
    EXPECT_EQ(mesh->getMaterialVertexAttributeMap(0), map);
    EXPECT_FALSE(mesh->getMaterial(1));
    EXPECT_FALSE(mesh->getMaterialVertexAttributeMap(1));
    EXPECT_FALSE(mesh->getMeshBuffer(2));
    EXPECT_FALSE(mesh->getMaterial(2));
    EXPECT_FALSE(mesh->getMaterialVertexAttributeMap(2));

    RefPtr<CMaterial> other = material("other");
    mesh->setMaterial(2, other.get(), nullptr);
    EXPECT_EQ(other->getReferenceCount(), 1) << "an index at the count changes nothing";
    EXPECT_EQ(mesh->getMaterial(0), m);

    // The mesh alone holds the material and map: setting them again keeps them alive.
    CMaterial* raw = m.get();
    CMaterialVertexAttributeMap* rawMap = map.get();
    m = nullptr;
    map = nullptr;
    // The new references must be taken before the old ones are released. In the other order the
    // count would fall from 1 to 0 and destroy the object about to be stored.
    mesh->setMaterial(0, raw, rawMap);
    EXPECT_EQ(raw->getReferenceCount(), 1);
    EXPECT_EQ(rawMap->getReferenceCount(), 1);
    EXPECT_STREQ(mesh->getMaterial(0)->getName(), "first");

    // The mesh held the last references to the first material and its map, so raw and rawMap must
    // not be used from here on.
    mesh->setMaterial(0, other.get(), nullptr);
    EXPECT_EQ(mesh->getMaterial(0), other);
    EXPECT_FALSE(mesh->getMaterialVertexAttributeMap(0));
    EXPECT_EQ(other->getReferenceCount(), 2);
    mesh = nullptr;
    EXPECT_EQ(other->getReferenceCount(), 1);
    // Destroying the mesh gave back both entries' references, from 3 down to the local one.
    EXPECT_EQ(buffer->getReferenceCount(), 1);
}

TEST_F(MeshTest, AClonesBuffersAreSharedButItsEntriesAreItsOwn) {
    RefPtr<CMesh> source(new CMesh());
    RefPtr<CMaterial> m = material("shared");
    // The buffer's handle is a temporary that ends with this statement, so the mesh is then its
    // only owner.
    source->addMeshBuffer(positionBuffer(driver.get(), {1, 1, 1, 2, 2, 2}, 0, 2).get(), m.get(), nullptr);
    source->recalculateBoundingBox();

    RefPtr<IMesh> clone = source->clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->getBoundingBox(), source->getBoundingBox());
    ASSERT_EQ(clone->getMeshBufferCount(), 1u);
    // The same buffer object, not an equal copy, which is why the edit below reaches both meshes.
    EXPECT_EQ(clone->getMeshBuffer(0), source->getMeshBuffer(0));
    EXPECT_EQ(clone->getMaterial(0), m);

    // An edit of the vertex data through the clone shows in the source.
    RefPtr<CMeshBuffer> b = clone->getMeshBuffer(0);
    float moved = 5;
    // Four bytes replace the X of the first vertex, turning 1 into 5.
    std::memcpy(b->VertexStreams->getStreams()[0].Buffer->Data, &moved, 4);
    // The box is a stored value and does not follow the data, so it has to be recalculated before
    // its maximum X goes from 2 to 5.
    source->recalculateBoundingBox();
    EXPECT_EQ(source->getBoundingBox().MaxEdge.X, 5.0f);

    // Entries are the clone's own.
    RefPtr<CMaterial> other = material("other");
    clone->setMaterial(0, other.get(), nullptr);
    EXPECT_EQ(source->getMaterial(0), m);
    // Puts the shared buffer into the clone a second time; the source's own list must stay at one
    // entry.
    static_cast<CMesh*>(clone.get())->addMeshBuffer(b.get(), nullptr, nullptr);
    EXPECT_EQ(source->getMeshBufferCount(), 1u);

    // The source may go first.
    b = nullptr;
    source = nullptr;
    RefPtr<CMeshBuffer> kept = clone->getMeshBuffer(0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getReferenceCount(), 3) << "the clone's two entries and this one";
    // Only the local handle remains: the source is gone, and the clone's entry was switched to the
    // other material.
    EXPECT_EQ(m->getReferenceCount(), 1);
}
