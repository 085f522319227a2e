// The append buffer: what a new one holds, its client memory and upload by usage, and the
// layout it is given and reset from.
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"
#include "../video/CountingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quarra;

namespace {

// A null driver whose buffers count their uploads.
class CountingDriver : public CNullDriver {
public:
    CountingDriver() : CNullDriver(nullptr) {}
    // Passes its arguments on unchanged and keeps a second reference in `made`, in creation order.
    // Tests can then inspect each buffer, but every reference count they check includes this one.
    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool owns) override {
        RefPtr<bufftest::CCountingBuffer> b(new bufftest::CCountingBuffer(type, usage, size, data, owns));
        made.push_back(b);
        return b;
    }
    std::vector<RefPtr<bufftest::CCountingBuffer>> made;
};

class AppendMeshBufferTest : public testing::Test {
protected:
    // Declared before the driver, so the engine is set up first and torn down last, after the
    // driver and the buffers in `made` are released.
    kztest::ScopedEngine engine;
    RefPtr<CountingDriver> driver{new CountingDriver()};
};

} // namespace

TEST_F(AppendMeshBufferTest, ANewBufferOwnsItsClientMemoryAndIsUploadedUnlessItIsAClientBuffer) {
    struct Case {
        uint8_t usage, indexType;
        uint32_t indexSize;
        // Expected bind calls on each of the two buffers, not their sum.
        int binds;
    };
    for (Case c : {Case{EBU_CLIENT, EIT_16BIT, 2, 0}, Case{EBU_STATIC, EIT_32BIT, 4, 2}, Case{EBU_DYNAMIC, EIT_8BIT, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << "usage " << int(c.usage));
        // Drops the previous case's buffers so that entries 0 and 1 below belong to this case.
        driver->made.clear();
        RefPtr<CAppendMeshBuffer> b(new CAppendMeshBuffer(4096, 600, driver.get(), c.usage, 0xFFFFFFFFu, c.indexType));
        // Stops the test here on a wrong count, because the next lines index both entries. The
        // vertex buffer is expected first and the index buffer second.
        ASSERT_EQ(driver->made.size(), 2u);
        EXPECT_EQ(b->VertexBuffer.get(), driver->made[0].get());
        EXPECT_EQ(b->IndexBuffer.get(), driver->made[1].get());
        EXPECT_EQ(b->PrimitiveStream.IndexBuffer.get(), b->IndexBuffer.get());
        EXPECT_EQ(b->PrimitiveStream.IndexType, c.indexType);
        EXPECT_EQ(b->IndexSize, c.indexSize);
        EXPECT_EQ(b->PrimitiveStream.IndexCount, 0u);
        EXPECT_EQ(b->PrimitiveStream.EndVertex, 0u);
        EXPECT_EQ(b->PrimitiveStream.PrimitiveType, EPT_TRIANGLES);
        EXPECT_EQ(b->RuntimeFilled, 1);
        EXPECT_EQ(b->AttachedObject, nullptr);
        EXPECT_EQ(b->VertexStride, 1u);
        EXPECT_EQ(b->VertexStreams->StreamCount, 32);
        EXPECT_EQ(b->VertexStreams->getUsedAttributeMask(), 0u) << "no layout yet";
        EXPECT_EQ(b->VertexCapacity, 4096u);
        EXPECT_EQ(b->IndexCapacity, 600u);
        for (const auto& buffer : driver->made) {
            ASSERT_NE(buffer->Data, nullptr);
            EXPECT_TRUE(buffer->Flags & EBF_OWNS_DATA);
            EXPECT_EQ(buffer->Usage, c.usage);
            EXPECT_EQ(buffer->calls.bind, c.binds) << "made and then loaded with its client copy";
        }
    }
    // With no driver to create buffers, both capacities stay at 0 although 64 was asked for each.
    RefPtr<CAppendMeshBuffer> none(new CAppendMeshBuffer(64, 64, nullptr, EBU_CLIENT, 1, EIT_16BIT));
    EXPECT_EQ(none->VertexCapacity, 0u);
    EXPECT_EQ(none->IndexCapacity, 0u);
}

TEST_F(AppendMeshBufferTest, ALayoutPointsStreamsIntoTheVertexBufferAndResetTakesThemOff) {
    RefPtr<CAppendMeshBuffer> b(new CAppendMeshBuffer(4096, 600, driver.get(), EBU_CLIENT, 0xFFFFFFFFu, EIT_16BIT));
    struct Stream {
        uint32_t attribute, offset;
        uint8_t type;
        uint16_t components;
    };
    // Tightly packed: each offset is the previous offset plus that stream's size. Three floats end
    // at 12, two more at 20, three more at 32, four bytes at 36 and the last three floats at 48,
    // the stride set below.
    const Stream layout[5] = {{EVA_POSITION, 0, EVVT_FLOAT, 3},
                              {EVA_TEXCOORD0, 12, EVVT_FLOAT, 2},
                              {EVA_NORMAL, 20, EVVT_FLOAT, 3},
                              {EVA_COLOR0, 32, EVVT_UNSIGNED_BYTE, 4},
                              {EVA_TANGENT0, 36, EVVT_FLOAT, 3}};
    for (const Stream& s : layout) b->addStream(s.attribute, s.offset, s.type, s.components);
    // Attribute 40 lies beyond the 32 streams and must be ignored: the layout key below still has
    // five entries and the reference count gains nothing from it.
    b->addStream(40, 0, EVVT_FLOAT, 3);
    // Set after the streams were added, so the stride of 48 has to reach streams that already
    // exist; the loop below checks each one.
    b->setVertexStride(48);
    EXPECT_EQ(b->VertexStride, 48u);
    EXPECT_EQ(b->LayoutKey, (std::vector<uint8_t>{0, 1, 17, 18, 20}));
    for (const Stream& s : layout) {
        const SVertexStream* v = b->VertexStreams->findStream(s.attribute);
        EXPECT_EQ(v->Buffer.get(), b->VertexBuffer.get());
        EXPECT_EQ(v->Offset, s.offset);
        EXPECT_EQ(v->ValueType, s.type);
        EXPECT_EQ(v->ComponentCount, s.components);
        EXPECT_EQ(v->Stride, 48u);
    }
    EXPECT_TRUE(b->VertexStreams->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
    EXPECT_EQ(b->VertexBuffer->getReferenceCount(), 1 + 5 + 1) << "the buffer, five streams and this test's driver";

    // Leaves both buffers mapped, so that reset has to unmap them as well as null the pointers.
    b->MappedVertices = static_cast<uint8_t*>(b->VertexBuffer->map(EBA_CLIENT_WRITE));
    b->MappedIndices = static_cast<uint8_t*>(b->IndexBuffer->map(EBA_CLIENT_WRITE));
    // Ten vertices of 48 bytes and, below, thirty 16-bit indices; any nonzero amounts would show
    // that reset clears them.
    b->VertexBytesUsed = 480;
    b->IndexBytesUsed = 60;
    b->reset();
    EXPECT_EQ(b->VertexStreams->getUsedAttributeMask(), 0u) << "all five streams without buffer";
    EXPECT_TRUE(b->LayoutKey.empty());
    EXPECT_EQ(b->MappedVertices, nullptr);
    EXPECT_EQ(b->MappedIndices, nullptr);
    EXPECT_EQ(b->VertexBuffer->getMapCount(), 0u);
    EXPECT_EQ(b->IndexBuffer->getMapCount(), 0u);
    EXPECT_EQ(b->VertexBytesUsed, 0u);
    EXPECT_EQ(b->IndexBytesUsed, 0u);
    // Down from 7 to 2: the five streams let go, leaving the mesh buffer's own reference and the
    // driver's.
    EXPECT_EQ(b->VertexBuffer->getReferenceCount(), 2);

    // Made nonzero again, since reset has already cleared it and clear would otherwise have
    // nothing to show.
    b->VertexBytesUsed = 8;
    b->clear();
    EXPECT_EQ(b->VertexBytesUsed, 0u);
}
