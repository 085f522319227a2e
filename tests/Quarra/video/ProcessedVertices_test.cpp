// Processed vertex data: spare buffers over scratch blocks for one draw (mode 0), persistent
// driver bindings (mode 1) and the provider's data behind a binding.
#include "quarra/video/CDriverBinding.h"

#include "quarra/collada/IProcessedVertexProvider.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/detail/CUnbindableBuffer_impl.h"
#include "quarra/video/IVideoDriver.h"

#include "MaterialTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <map>

using namespace quarra;

namespace {

constexpr uint32_t kPosition = 1u << EVA_POSITION;
constexpr uint32_t kNormal = 1u << EVA_NORMAL;
constexpr uint32_t kColor = 1u << EVA_COLOR0;
constexpr uint32_t kTexCoord = 1u << EVA_TEXCOORD0;

// Streams of the mask in their default formats, without buffers.
RefPtr<CVertexStreams> formattedStreams(uint32_t mask) {
    RefPtr<CVertexStreams> s = CVertexStreams::allocate(mask);
    // This call supplies the component types and counts; the loop below then overwrites the layout
    // it computed.
    s->setInterleavedStreams(nullptr, mask, false, false);
    for (SVertexStream* st = s->getStreams(); st != s->getStreamsEnd(); ++st) {
        st->Stride = 0;
        // No layout in these tests produces 1000, so an offset that still has this value was not
        // touched.
        st->Offset = 1000;
    }
    return s;
}

// Stands in for the source of processed vertices, answering from two maps that a test fills. It
// keeps a reference to each record and hands out a plain pointer, or null for an unknown key.
// Bindings point at it directly, so the tests declare it before them and it is destroyed after
// them.
class Provider : public IProcessedVertexProvider {
public:
    CVertexStreams* getProcessedVertices(const void* key) override {
        auto it = records.find(key);
        return it == records.end() ? nullptr : it->second.get();
    }
    // Indexing the map inserts 0 for a key that has no entry, so an unset first vertex reads as 0.
    uint32_t getProcessedFirstVertex(const void* key) override { return firsts[key]; }

    std::map<const void*, RefPtr<CVertexStreams>> records;
    std::map<const void*, uint32_t> firsts;
};

class ProcessedVertices : public drivertest::MaterialDriver {};

} // namespace

TEST(ProcessedVertexStreams, OffsetsBuffersAndDetaching) {
    RefPtr<CVertexStreams> s = formattedStreams(kPosition | kNormal | kColor | kTexCoord);
    // Position takes three floats, 12 bytes, and colour four single bytes, so the vertex is 16
    // bytes and colour starts at 12.
    EXPECT_EQ(computeInterleavedOffsets(kPosition | kColor, s.get()), 16);
    EXPECT_EQ(s->findStream(EVA_POSITION)->Offset, 0u);
    EXPECT_EQ(s->findStream(EVA_COLOR0)->Offset, 12u);
    EXPECT_EQ(s->findStream(EVA_NORMAL)->Offset, 1000u) << "outside the mask";
    EXPECT_EQ(s->findStream(EVA_COLOR0)->Stride, 0u) << "strides stay";
    EXPECT_EQ(computeInterleavedOffsets(kPosition | kNormal | kColor | kTexCoord, s.get()), 3 * 4 + 2 * 4 + 3 * 4 + 4);

    {
        // A vertex beyond 16 bits is refused, not cut to its low bits.
        RefPtr<CVertexStreams> huge = formattedStreams(kPosition | kColor);
        // With one byte per component the vertex would be 12 + 65535 = 65547 bytes. Cut to 16 bits
        // that is 11, a plausible but wrong size, so the function must return 0 and log an error
        // instead.
        huge->findStream(EVA_COLOR0)->ComponentCount = 0xFFFF;
        kztest::ScopedLogger log;
        EXPECT_EQ(computeInterleavedOffsets(kPosition | kColor, huge.get()), 0);
        EXPECT_TRUE(log->contains("too large", ELL_ERROR));
    }

    RefPtr<IBuffer> buffer(new CUnbindableBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, false));
    // The call for all four attributes laid the streams out for a 36-byte vertex, so the offsets
    // are computed again for the narrower mask. setStreamsBuffer adds its base offset to what it
    // finds: 0 + 8 = 8 for position and 12 + 8 = 20 for colour.
    computeInterleavedOffsets(kPosition | kColor, s.get());
    // Set by hand so that the check below can see it being cleared. Only part of the streams
    // receives the buffer, so the flag would no longer hold for the whole set.
    s->Flags |= CVertexStreams::EVSF_SINGLE_BUFFER;
    setStreamsBuffer(buffer.get(), 16, 8, kPosition | kColor, s.get());
    EXPECT_EQ(s->findStream(EVA_POSITION)->Buffer.get(), buffer.get());
    EXPECT_EQ(s->findStream(EVA_POSITION)->Offset, 8u);
    EXPECT_EQ(s->findStream(EVA_COLOR0)->Offset, 20u);
    EXPECT_EQ(s->findStream(EVA_COLOR0)->Stride, 16u);
    EXPECT_EQ(s->findStream(EVA_NORMAL)->Buffer.get(), nullptr);
    EXPECT_FALSE(s->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);

    s->Flags |= CVertexStreams::EVSF_SINGLE_BUFFER;
    // Taking the buffer detaches the streams in the mask and resets their strides, and the caller
    // is left with the reference to it.
    RefPtr<IBuffer> taken = takeStreamsBuffer(kPosition | kColor, s.get());
    EXPECT_EQ(taken.get(), buffer.get());
    for (uint32_t a : {EVA_POSITION, EVA_COLOR0}) {
        EXPECT_EQ(s->findStream(a)->Buffer.get(), nullptr);
        EXPECT_EQ(s->findStream(a)->Stride, 0u);
    }
    EXPECT_FALSE(s->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
}

// In mode 0 the driver lends a buffer object from its spare list and points it at memory from the
// scratch heap. Each bind has to be paired with a release using the same streams and mask, which
// returns the object to the list and the memory to the heap.
TEST_F(ProcessedVertices, ModeZeroLendsSpareBuffersOverScratchBlocksForOneDraw) {
    driver->createDrawResources();
    ASSERT_EQ(driver->getSpareVertexBufferCount(), 1u);
    ProcessBufferHeap* heap = getProcessBufferHeap();
    ASSERT_NE(heap->begin, nullptr) << "the engine gave the frame thread its scratch block";
    // Remembered so that the checks after the releases can show that no scratch memory stays
    // taken.
    int64_t* const top = heap->top;

    RefPtr<CVertexStreams> a = formattedStreams(kPosition | kColor);
    RefPtr<CVertexStreams> b = formattedStreams(kPosition | kColor);
    // The two numbers are the first vertex and the end, not a count: 15 - 5 = 10 vertices of 16
    // bytes make the 160 bytes checked below. The block holds just this range, so colour stays at
    // offset 12 and is not moved by 5 * 16.
    EXPECT_EQ(driver->bindProcessedVertices(0, 5, 15, kPosition | kColor, a.get(), nullptr, false), EBPV_BOUND);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 0u);
    IBuffer* first = a->findStream(EVA_POSITION)->Buffer.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->findStream(EVA_COLOR0)->Buffer.get(), first);
    EXPECT_EQ(a->findStream(EVA_COLOR0)->Offset, 12u);
    EXPECT_EQ(a->findStream(EVA_POSITION)->Stride, 16u);
    EXPECT_EQ(first->Size, 160u);
    EXPECT_FALSE(first->Flags & EBF_OWNS_DATA) << "the block belongs to the scratch heap";
    EXPECT_GE(static_cast<int64_t*>(first->Data), heap->begin);
    EXPECT_LT(static_cast<int64_t*>(first->Data), heap->end);

    // The only spare is still lent out, so this bind cannot reuse it and must not share it, since
    // both draws are open at once.
    EXPECT_EQ(driver->bindProcessedVertices(0, 0, 4, kPosition, b.get(), nullptr, false), EBPV_BOUND);
    IBuffer* second = b->findStream(EVA_POSITION)->Buffer.get();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a second buffer is made for the second draw";
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 0u);

    // The blocks are released in the order they were taken, not in reverse, and the top of the
    // heap still has to return to where it was.
    driver->releaseVertexBinding(0, a.get(), kPosition | kColor, nullptr);
    driver->releaseVertexBinding(0, b.get(), kPosition, nullptr);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 2u);
    EXPECT_EQ(a->findStream(EVA_POSITION)->Buffer.get(), nullptr);
    EXPECT_EQ(heap->top, top) << "both scratch blocks are freed";

    // The returned buffers are lent again, the last returned first.
    EXPECT_EQ(driver->bindProcessedVertices(0, 0, 4, kPosition, a.get(), nullptr, false), EBPV_BOUND);
    EXPECT_EQ(a->findStream(EVA_POSITION)->Buffer.get(), second);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 1u);
    driver->releaseVertexBinding(0, a.get(), kPosition, nullptr);
    EXPECT_EQ(heap->top, top);
}

TEST_F(ProcessedVertices, ModeZeroWithNothingToHoldOrABusyBinding) {
    RefPtr<CVertexStreams> s = formattedStreams(kPosition);
    // An empty mask gives a vertex of 0 bytes, so there is nothing to allocate. This test does not
    // create the draw resources first, which is why the spare counted next comes from this call.
    EXPECT_EQ(driver->bindProcessedVertices(0, 0, 8, 0, s.get(), nullptr, false), EBPV_NO_BUFFER);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 1u) << "a spare is made, none is taken";
    // First and end are equal, so the range is empty even though the mask is not. The spare must
    // stay in the list, because a caller that gets no buffer has nothing to release.
    EXPECT_EQ(driver->bindProcessedVertices(0, 8, 8, kPosition, s.get(), nullptr, false), EBPV_NO_BUFFER);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 1u);
    EXPECT_EQ(s->findStream(EVA_POSITION)->Buffer.get(), nullptr);

    RefPtr<CDriverBinding> binding;
    // Gives the binding data of its own, which is the first of the two states that mode 0 refuses.
    // The second is a binding with a provider, tried below.
    ASSERT_EQ(driver->bindProcessedVertices(1, 0, 8, kPosition, s.get(), &binding, true), EBPV_BOUND);
    EXPECT_EQ(driver->bindProcessedVertices(0, 0, 8, kPosition, s.get(), &binding, false), EBPV_UNUSABLE);
    Provider provider;
    RefPtr<CDriverBinding> provided = driver->createVertexBinding();
    provided->Provider = &provider;
    EXPECT_EQ(driver->bindProcessedVertices(0, 0, 8, kPosition, s.get(), &provided, false), EBPV_UNUSABLE);
    EXPECT_EQ(driver->getSpareVertexBufferCount(), 1u);
    // For modes other than 0 and 1, EBPV_BOUND does not mean that a buffer was attached. The mode
    // 7 call gets the same answer without any binding.
    EXPECT_EQ(driver->bindProcessedVertices(2, 0, 8, kPosition, s.get(), &binding, false), EBPV_BOUND)
        << "other modes have nothing to do";
    EXPECT_EQ(driver->bindProcessedVertices(7, 0, 8, kPosition, s.get(), nullptr, false), EBPV_BOUND);
}

// In mode 1 the buffer lives in the binding and is reused from frame to frame. The last argument
// allows building: without it, a binding with no data answers EBPV_UNUSABLE, and one whose data
// was made for another count or mask answers EBPV_STALE.
TEST_F(ProcessedVertices, ModeOneKeepsABufferForItsCountAndMask) {
    RefPtr<CVertexStreams> s = formattedStreams(kPosition | kColor);
    RefPtr<CDriverBinding> binding;
    // The binding is passed by address so that the driver can create it. It is created even though
    // this call fails, and the next call fills that same object.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 10, kPosition | kColor, s.get(), &binding, false), EBPV_UNUSABLE)
        << "a new binding without data, not allowed to build";
    ASSERT_TRUE(binding) << "made on first use";
    EXPECT_EQ(binding->Driver, driver.get());

    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 10, kPosition | kColor, s.get(), &binding, true), EBPV_BOUND);
    ASSERT_TRUE(binding->holdsData());
    IBuffer* buffer = binding->Buffer.get();
    void* data = buffer->Data;
    EXPECT_EQ(buffer->Size, 160u);
    EXPECT_EQ(buffer->Usage, EBU_DYNAMIC);
    // Unlike the scratch memory of mode 0, this array belongs to the buffer, since it has to
    // outlive the draw.
    EXPECT_TRUE(buffer->Flags & EBF_OWNS_DATA);
    EXPECT_EQ(binding->VertexSize, 16);
    EXPECT_EQ(binding->BoundVertexCount, 10u);
    EXPECT_EQ(binding->BoundMask, kPosition | kColor);
    EXPECT_EQ(s->findStream(EVA_COLOR0)->Buffer.get(), buffer);

    // The same count and mask, a frame later, into other streams: the same array, without
    // rebuilding.
    RefPtr<CVertexStreams> later = formattedStreams(kPosition | kColor);
    // Vertices 20 to 30 are again 10, and only the count is compared, not the first vertex. The
    // array is therefore accepted for a different range, and its offsets are still counted from
    // its own start.
    EXPECT_EQ(driver->bindProcessedVertices(1, 20, 30, kPosition | kColor, later.get(), &binding, false),
              EBPV_BOUND);
    EXPECT_EQ(binding->Buffer.get(), buffer);
    EXPECT_EQ(buffer->Data, data);
    EXPECT_EQ(later->findStream(EVA_POSITION)->Buffer.get(), buffer);
    EXPECT_EQ(later->findStream(EVA_COLOR0)->Offset, 12u);
    EXPECT_EQ(later->findStream(EVA_COLOR0)->Stride, 16u);

    // Releasing through streams detaches them and empties the buffer they held; the binding
    // keeps the buffer and builds a new array only when allowed.
    driver->releaseVertexBinding(1, later.get(), kPosition | kColor, binding.get());
    EXPECT_EQ(later->findStream(EVA_POSITION)->Buffer.get(), nullptr);
    EXPECT_EQ(later->findStream(EVA_COLOR0)->Buffer.get(), nullptr);
    EXPECT_EQ(buffer->Data, nullptr);
    EXPECT_EQ(buffer->Size, 0u);
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 10, kPosition | kColor, s.get(), &binding, false), EBPV_UNUSABLE);
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 10, kPosition | kColor, s.get(), &binding, true), EBPV_BOUND);
    EXPECT_EQ(binding->Buffer.get(), buffer);
    EXPECT_EQ(buffer->Size, 160u);
    // The buffer object is the same but its array was built anew, so the earlier address can no
    // longer be used for comparison.
    data = buffer->Data;

    // Another count.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition | kColor, s.get(), &binding, false), EBPV_STALE);
    EXPECT_EQ(buffer->Data, data);
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition | kColor, s.get(), &binding, true), EBPV_BOUND);
    EXPECT_EQ(binding->Buffer.get(), buffer);
    EXPECT_EQ(buffer->Size, 192u) << "a new owned array";
    EXPECT_TRUE(buffer->Flags & EBF_OWNS_DATA);
    EXPECT_EQ(binding->BoundVertexCount, 12u);

    // Another mask, and nothing to build.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition, s.get(), &binding, false), EBPV_STALE);
    // Allowed to build but with an empty mask, the driver drops the binding's buffer altogether.
    // The plain pointer taken earlier is not used after this, as the binding no longer keeps that
    // object alive.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, 0, s.get(), &binding, true), EBPV_NO_BUFFER);
    EXPECT_FALSE(binding->Buffer);
    // With the buffer gone there is no outdated data to report, so the answer is EBPV_UNUSABLE and
    // not EBPV_STALE.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition, s.get(), &binding, false), EBPV_UNUSABLE);

    // Without streams the release empties the binding's buffer; the next frame builds again.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition, s.get(), &binding, true), EBPV_BOUND);
    // This extra reference keeps the buffer object readable after the binding is emptied, so its
    // fields can be checked.
    RefPtr<IBuffer> kept = binding->Buffer;
    driver->releaseVertexBinding(1, nullptr, 0, binding.get());
    EXPECT_EQ(kept->Data, nullptr);
    EXPECT_EQ(kept->Size, 0u);
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition, s.get(), &binding, false), EBPV_UNUSABLE);

    // A binding that goes with a buffer empties it on its way.
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 12, kPosition, s.get(), &binding, true), EBPV_BOUND);
    kept = binding->Buffer;
    // Dropping the last reference destroys the binding, which frees the array even though kept
    // still holds the buffer. Holding the buffer alone is not enough to keep its vertex data.
    binding = nullptr;
    EXPECT_EQ(kept->Data, nullptr);
}

TEST_F(ProcessedVertices, AProviderLendsItsStreamsMovedToTheFirstVertex) {
    // The provider's vertices: position, normal and colour in one buffer, 28 bytes each.
    RefPtr<IBuffer> buffer(new CUnbindableBuffer(EBT_VERTEX, EBU_STATIC, 28 * 64, nullptr, false));
    RefPtr<CVertexStreams> source = CVertexStreams::allocate(kPosition | kNormal | kColor);
    source->setInterleavedStreams(buffer.get(), kPosition | kNormal | kColor, false, false);
    // Starts every stream 100 bytes in, so the test shows that the provider's own offsets are
    // carried over. It also leaves room for a move backwards: in the last case position ends at
    // 100 - 56 = 44 and not below zero.
    for (SVertexStream* st = source->getStreams(); st != source->getStreamsEnd(); ++st) st->Offset += 100;
    Provider provider;
    // Only the address of this variable serves as the key; its value is not used.
    const int key = 0;
    provider.records[&key] = source;

    struct Case {
        uint32_t mask;
        uint32_t providerFirst;
        uint32_t first;
    };
    // With provider vertex 10 standing for vertex 4 of the draw, offsets move by (10 - 4) * 28 =
    // 168, so position goes from 100 to 268. The last case moves the other way, by (2 - 4) * 28 =
    // -56.
    const Case cases[] = {{kPosition, 10, 4},
                          {kPosition | kNormal, 10, 4},
                          {kPosition | kColor, 10, 4},
                          {kPosition | kNormal | kColor, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask);
        provider.firsts[&key] = c.providerFirst;
        RefPtr<CVertexStreams> s = formattedStreams(kPosition | kNormal | kColor);
        s->Flags |= CVertexStreams::EVSF_SINGLE_BUFFER;
        RefPtr<CDriverBinding> binding = driver->createVertexBinding();
        binding->Provider = &provider;
        binding->ProviderKey = &key;
        // An own buffer and a vertex count of 3 are planted here so that the checks can tell that
        // both are cleared once the provider takes over.
        binding->Buffer = driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, 0, nullptr, false);
        binding->BoundVertexCount = 3;
        // Building is not allowed, yet the call succeeds, because the provider's buffer is
        // borrowed and no array has to be made.
        EXPECT_EQ(driver->bindProcessedVertices(1, c.first, c.first + 8, c.mask, s.get(), &binding, false),
                  EBPV_PROVIDED);
        EXPECT_FALSE(binding->Buffer) << "the binding's own buffer goes";
        EXPECT_EQ(binding->BoundVertexCount, 0u);
        // Signed 64-bit arithmetic is needed because the provider's first vertex may be lower than
        // the draw's, and an unsigned difference would wrap.
        const int64_t delta = (int64_t(c.providerFirst) - int64_t(c.first)) * 28;
        for (uint32_t a : {EVA_POSITION, EVA_NORMAL, EVA_COLOR0}) {
            const SVertexStream* d = s->findStream(a);
            const SVertexStream* from = source->findStream(a);
            if (c.mask & (1u << a)) {
                EXPECT_EQ(d->Buffer.get(), buffer.get());
                EXPECT_EQ(int64_t(d->Offset), int64_t(from->Offset) + delta);
                // The stride remains that of the provider's whole vertex, even when position is
                // the only attribute requested.
                EXPECT_EQ(d->Stride, 28u);
                EXPECT_EQ(d->ValueType, from->ValueType);
                EXPECT_EQ(d->ComponentCount, from->ComponentCount);
            } else {
                EXPECT_EQ(d->Buffer.get(), nullptr);
                EXPECT_EQ(d->Offset, 1000u);
            }
        }
    }

    // A key the provider does not know gives nothing to point at.
    RefPtr<CVertexStreams> s = formattedStreams(kPosition);
    RefPtr<CDriverBinding> binding = driver->createVertexBinding();
    binding->Provider = &provider;
    // The provider's own address serves as a key that has no record, so the lookup returns null.
    // Although building is allowed, the driver does not fall back to a buffer of its own while a
    // provider is set.
    binding->ProviderKey = &provider;
    EXPECT_EQ(driver->bindProcessedVertices(1, 0, 8, kPosition, s.get(), &binding, true), EBPV_NO_BUFFER);
}
