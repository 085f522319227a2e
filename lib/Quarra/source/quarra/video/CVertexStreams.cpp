/*
 * Describes where each vertex attribute lives in its buffer, and copies and measures vertex data
 * through those descriptions. A record is one memory block: a header, then one stream per bit of
 * the attribute mask in ascending attribute order, then the normalizers. Searches and pairwise
 * copies depend on that order, and the position stream is always present. The setters change which
 * buffers the streams refer to and then refresh the single-buffer flag, while copyVertexData()
 * moves the actual bytes. Records are reference counted, and drop() takes the block apart by hand
 * because it was built by hand.
 */
#include "quarra/video/CVertexStreams.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"

#include <bit>
#include <cstring>
#include <new>

namespace quarra {

// These defaults fix the element sizes that setInterleavedStreams() packs, so changing one changes
// the vertex layout it produces. Unlisted attributes get zero components and take up no space.
SVertexAttributeFormat getDefaultVertexAttributeFormat(uint32_t attribute) {
    if (attribute == EVA_POSITION || attribute == EVA_NORMAL || (attribute >= EVA_TANGENT0 && attribute < EVA_SKIN_WEIGHTS))
        return {EVVT_FLOAT, 3};
    if (attribute >= EVA_TEXCOORD0 && attribute <= EVA_TEXCOORD15) return {EVVT_FLOAT, 2};
    if (attribute == EVA_COLOR0 || attribute == EVA_COLOR1 || attribute == EVA_SKIN_INDICES)
        return {EVVT_UNSIGNED_BYTE, 4};
    if (attribute == EVA_SKIN_WEIGHTS) return {EVVT_FLOAT, 4};
    if (attribute == EVA_UNNAMED) return {EVVT_INT, 0};
    return {EVVT_NONE, 0};
}

namespace {

// Shifting a 32-bit value by 32 or more is undefined, so larger attribute numbers give 0 and match
// no mask.
constexpr uint32_t bit(uint32_t attribute) { return attribute < 32 ? 1u << attribute : 0; }

uint32_t elementSize(const SVertexStream& s) { return getVertexValueTypeSize(s.ValueType) * s.ComponentCount; }

// Whether count elements of the stream starting at vertex first lie inside its buffer.
bool rangeInside(const SVertexStream& s, uint32_t first, uint32_t count) {
    if (count == 0) return true;
    // Computed in 64 bits so that large offsets cannot wrap. Only the last element itself must
    // fit, not its full stride: offset 12, first 2, count 3, stride 32 and element size 12 give 12
    // + 4 * 32 + 12 = 152, although five whole strides would take 160.
    uint64_t last = uint64_t(s.Offset) + uint64_t(first + uint64_t(count) - 1) * s.Stride + elementSize(s);
    return last <= s.Buffer->Size;
}

} // namespace

// The streams array, if given, is read by position and needs one entry per bit of the final mask,
// in ascending attribute order. The normalizers array, if given, needs normalizerCount + 1
// entries. Null for either one means default values.
RefPtr<CVertexStreams> CVertexStreams::allocate(uint32_t vertexCount, uint32_t mask, uint8_t normalizerCount,
                                                const SVertexStream* streams, const SVertexNormalizer* normalizers) {
    // Forced on because computeBoundingBox() takes stream 0 as the position without looking it up.
    mask |= bit(EVA_POSITION);
    const uint32_t streamCount = uint32_t(std::popcount(mask));
    // One normalizer more than the count: slot 0 belongs to the position.
    const size_t size = detail::kVertexStreamsHeaderSize + streamCount * sizeof(SVertexStream) +
                        (size_t(normalizerCount) + 1) * sizeof(SVertexNormalizer);
    void* block = MemAllocTagged(size, "quarra/video/CVertexStreams");
    if (!block) {
        printLogf(ELL_ERROR, "vertex streams: out of memory for %u streams", streamCount);
        return nullptr;
    }
    CVertexStreams* record = new (block) CVertexStreams();
    record->AttributeMask = mask;
    record->VertexCount = vertexCount;
    record->NormalizerCount = normalizerCount;
    record->StreamCount = uint8_t(streamCount);
    SVertexStream* out = record->getStreams();
    uint32_t remaining = mask;
    for (uint32_t k = 0; k < streamCount; ++k) {
        // Takes the lowest set bit, and the next line clears it. A mask of binary 10011 yields
        // attributes 0, 1 and 4.
        const uint32_t attribute = uint32_t(std::countr_zero(remaining));
        remaining &= remaining - 1;
        SVertexStream* s = streams ? new (out + k) SVertexStream(streams[k]) : new (out + k) SVertexStream();
        // Written after the copy, so the mask decides the attribute whatever the source entry
        // said.
        s->Attribute = uint16_t(attribute);
    }
    record->StreamsEnd = out + streamCount;
    SVertexNormalizer* n = record->getNormalizers();
    for (uint32_t i = 0; i <= normalizerCount; ++i)
        new (n + i) SVertexNormalizer(normalizers ? normalizers[i] : SVertexNormalizer{});
    return RefPtr<CVertexStreams>(record);
}

RefPtr<CVertexStreams> CVertexStreams::allocate(uint32_t mask) {
    mask |= bit(EVA_POSITION);
    // One normalizer per texture coordinate set in the mask, besides the position's.
    return allocate(0, mask, uint8_t(std::popcount(mask & EVA_TEXCOORD_MASK)), nullptr, nullptr);
}

RefPtr<CVertexStreams> CVertexStreams::allocateForAttributeCount(uint32_t count, uint32_t mask) {
    if (count > 16) count = 16;
    mask &= ~(bit(EVA_POSITION) | bit(EVA_UNNAMED) | bit(EVA_NONE));
    // A count of 2 gives (1 << 2) - 1 = 3, the bits of the first two texture coordinate sets. The
    // cap of 16 above matches EVA_TEXCOORD0 to EVA_TEXCOORD15.
    mask |= bit(EVA_POSITION) | (((1u << count) - 1) << EVA_TEXCOORD0);
    return allocate(0, mask, uint8_t(count), nullptr, nullptr);
}

// Copies the description, not the vertices: both records then refer to the same buffers. Flags are
// carried over separately because allocate() does not take them.
RefPtr<CVertexStreams> CVertexStreams::copy(const CVertexStreams& source) {
    RefPtr<CVertexStreams> record = allocate(source.VertexCount, source.AttributeMask, source.NormalizerCount,
                                             source.getStreams(), source.getNormalizers());
    if (record) record->Flags = source.Flags;
    return record;
}

bool CVertexStreams::drop() const {
    // fetch_sub() returns the count before the decrement, so 1 means that this was the last
    // reference.
    if (UseCount.fetch_sub(1) != 1) return false;
    CVertexStreams* self = const_cast<CVertexStreams*>(this);
    // The streams sit behind the header in the same block, so the record's destructor does not
    // reach them. They go first, since the loop still reads StreamsEnd from the record, and their
    // destructors let go of the buffers.
    for (SVertexStream* s = self->getStreams(); s != StreamsEnd; ++s) s->~SVertexStream();
    self->~CVertexStreams();
    MemFree(self);
    return true;
}

// Reports streams that have a buffer, whereas AttributeMask reports the slots that exist.
uint32_t CVertexStreams::getUsedAttributeMask() const {
    uint32_t mask = 0;
    for (const SVertexStream* s = getStreams(); s != StreamsEnd; ++s)
        if (s->Buffer) mask |= bit(s->Attribute);
    return mask;
}

// Returns `to`, not null, when the attribute is absent, so callers compare with the end they
// passed in.
SVertexStream* CVertexStreams::findStream(uint32_t attribute, SVertexStream* from, SVertexStream* to) {
    for (SVertexStream* s = from; s != to; ++s)
        if (s->Attribute == attribute) return s;
    return to;
}

const SVertexStream* CVertexStreams::findStream(uint32_t attribute, const SVertexStream* from,
                                                const SVertexStream* to) {
    return findStream(attribute, const_cast<SVertexStream*>(from), const_cast<SVertexStream*>(to));
}

// With clear set, the flag is dropped without looking at the streams; otherwise it is worked out
// afresh. A record without buffers counts as single.
void CVertexStreams::updateSingleBufferFlag(bool clear) {
    if (clear) {
        Flags &= uint16_t(~EVSF_SINGLE_BUFFER);
        return;
    }
    // A stream without buffer breaks the chain: [A, null, B] still counts as one buffer.
    const IBuffer* previous = nullptr;
    bool single = true;
    for (const SVertexStream* s = getStreams(); s != StreamsEnd && single; ++s) {
        if (s->Buffer && previous && s->Buffer.get() != previous) single = false;
        previous = s->Buffer.get();
    }
    if (single)
        Flags |= EVSF_SINGLE_BUFFER;
    else
        Flags &= uint16_t(~EVSF_SINGLE_BUFFER);
}

// Starts from optimistic flags and takes them away on contrary evidence. With clear set, the
// single-buffer flag starts off and nothing below sets it, so only the client-data flag is worked
// out. One buffer without Data is enough to lose that flag.
void CVertexStreams::updateFlags(bool clear) {
    uint16_t flags = clear ? uint16_t(Flags & ~(EVSF_SINGLE_BUFFER | EVSF_CLIENT_DATA))
                           : uint16_t(Flags | EVSF_SINGLE_BUFFER);
    flags |= EVSF_CLIENT_DATA;
    const IBuffer* previous = nullptr;
    for (const SVertexStream* s = getStreams(); s != StreamsEnd; ++s) {
        const IBuffer* buffer = s->Buffer.get();
        if (buffer) {
            if (!buffer->Data) flags &= uint16_t(~EVSF_CLIENT_DATA);
            if (previous && buffer != previous) flags &= uint16_t(~EVSF_SINGLE_BUFFER);
        }
        previous = buffer;
    }
    Flags = flags;
}

// Lays the masked attributes out back to back in one buffer, in stream order, and returns the
// vertex size in bytes. Position and one texture coordinate set get offsets 0 and 12 and a stride
// of 20. Other streams are cleared unless onlyMask is set.
uint32_t CVertexStreams::setInterleavedStreams(IBuffer* buffer, uint32_t mask, bool onlyMask, bool clearSingleFlag) {
    uint32_t offset = 0;
    for (SVertexStream* s = getStreams(); s != StreamsEnd; ++s) {
        if (mask & bit(s->Attribute)) {
            const SVertexAttributeFormat format = getDefaultVertexAttributeFormat(s->Attribute);
            s->Buffer = buffer;
            s->Offset = offset;
            s->ValueType = format.ValueType;
            s->ComponentCount = format.ComponentCount;
            offset += getVertexValueTypeSize(format.ValueType) * format.ComponentCount;
        } else if (!onlyMask) {
            s->clear();
        }
    }
    // Needs a second pass, because the stride is the sum of all element sizes and is known only
    // after the first.
    for (SVertexStream* s = getStreams(); s != StreamsEnd; ++s)
        if (mask & bit(s->Attribute)) s->Stride = uint16_t(offset);
    if (onlyMask)
        updateSingleBufferFlag(clearSingleFlag);
    else
        Flags |= EVSF_SINGLE_BUFFER;
    return offset;
}

// descriptors is indexed by stream slot, so it must follow this record's stream order, with
// entries even for slots that the mask leaves out. Streams not applied are cleared. Returns the
// attributes that were set.
uint32_t CVertexStreams::setStreams(const SVertexStream* descriptors, uint32_t mask, bool clearSingleFlag) {
    const uint32_t applied = mask & AttributeMask;
    SVertexStream* s = getStreams();
    for (uint32_t k = 0; s + k != StreamsEnd; ++k) {
        SVertexStream& stream = s[k];
        if (applied & bit(stream.Attribute)) {
            const SVertexStream& d = descriptors[k];
            stream.Buffer = d.Buffer;
            stream.Offset = d.Offset;
            stream.ValueType = d.ValueType;
            stream.ComponentCount = d.ComponentCount;
            stream.Stride = d.Stride;
        } else {
            stream.clear();
        }
    }
    updateSingleBufferFlag(clearSingleFlag);
    return applied;
}

// Unlike setStreams(), leaves streams outside the common mask as they are. delta shifts the copied
// offsets in bytes, for a source whose data begins elsewhere in the buffer.
uint32_t CVertexStreams::copyStreams(const CVertexStreams& source, uint32_t mask, int32_t delta,
                                     bool clearSingleFlag) {
    const uint32_t applied = mask & AttributeMask & source.AttributeMask;
    // Both arrays are in ascending attribute order, so one pass over each finds every pair.
    SVertexStream* d = getStreams();
    const SVertexStream* s = source.getStreams();
    for (uint32_t remaining = applied; remaining; remaining &= remaining - 1) {
        const uint32_t attribute = uint32_t(std::countr_zero(remaining));
        // Resumes at the previous match. The attribute is in both masks, so the search finds it
        // and the result needs no check against the end.
        d = findStream(attribute, d, StreamsEnd);
        s = findStream(attribute, s, source.StreamsEnd);
        d->Buffer = s->Buffer;
        // Widened to a signed type so that a negative delta works: offset 64 with delta -16 gives
        // 48.
        d->Offset = uint32_t(int64_t(s->Offset) + delta);
        d->ValueType = s->ValueType;
        d->ComponentCount = s->ComponentCount;
        d->Stride = s->Stride;
    }
    updateSingleBufferFlag(clearSingleFlag);
    return applied;
}

namespace {

// count elements of `size` bytes from one strided array to another, front to back:
// one block when both are packed, else a fixed-size copy per element for the common sizes.
template <size_t N>
void copyFixed(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, uint32_t count) {
    // The constant size lets the compiler turn the call into a few plain moves, and memmove allows
    // source and destination elements to overlap.
    for (uint32_t v = 0; v < count; ++v, from += fromStride, to += toStride) std::memmove(to, from, N);
}

void copyElements(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride, size_t size,
                  uint32_t count) {
    // Happens when a merged run covers the whole vertex on both sides, for instance size 20 with
    // stride 20.
    if (toStride == size && fromStride == size) {
        std::memmove(to, from, size * count);
        return;
    }
    switch (size) {
    case 4: return copyFixed<4>(to, toStride, from, fromStride, count);
    case 8: return copyFixed<8>(to, toStride, from, fromStride, count);
    case 12: return copyFixed<12>(to, toStride, from, fromStride, count);
    case 16: return copyFixed<16>(to, toStride, from, fromStride, count);
    default:
        for (uint32_t v = 0; v < count; ++v, from += fromStride, to += toStride) std::memmove(to, from, size);
    }
}

} // namespace

// Copies vertices from first up to but not including end, to dstFirst onwards, and returns the
// attributes really copied. A failing attribute loses its bit while the others go on, so callers
// compare the result with what they asked for.
uint32_t CVertexStreams::copyVertexData(const CVertexStreams& source, uint32_t first, uint32_t end, uint32_t dstFirst,
                                        uint32_t mask) {
    uint32_t copied = mask & AttributeMask & source.AttributeMask;
    const uint32_t count = end > first ? end - first : 0;
    // The attributes that can be copied, in order.
    struct SPair {
        uint32_t Attribute;
        const SVertexStream* From;
        SVertexStream* To;
    };
    // One entry per possible bit of the 32-bit mask, so the array cannot overflow.
    SPair pairs[32];
    uint32_t n = 0;
    SVertexStream* d = getStreams();
    const SVertexStream* s = source.getStreams();
    for (uint32_t remaining = copied; remaining; remaining &= remaining - 1) {
        const uint32_t attribute = uint32_t(std::countr_zero(remaining));
        d = findStream(attribute, d, StreamsEnd);
        s = findStream(attribute, s, source.StreamsEnd);
        // Values are moved as raw bytes without conversion, so type and component count have to
        // agree exactly.
        if (!s->Buffer || !d->Buffer || s->ValueType != d->ValueType || s->ComponentCount != d->ComponentCount) {
            copied &= ~bit(attribute);
            continue;
        }
        // Checked before anything is mapped, since the copy below has no bounds checks of its own.
        if (!rangeInside(*s, first, count) || !rangeInside(*d, dstFirst, count)) {
            printLogf(ELL_ERROR, "vertex streams: copying vertices %u-%u of attribute %u goes outside a buffer", first,
                      end, attribute);
            copied &= ~bit(attribute);
            continue;
        }
        pairs[n++] = SPair{attribute, s, d};
    }
    // Attributes that lie side by side in both records (same buffers and strides) are copied
    // together, as one element per vertex.
    for (uint32_t i = 0; i < n;) {
        const SPair& head = pairs[i];
        size_t size = elementSize(*head.From);
        uint32_t j = i + 1;
        // The run grows only while the next attribute starts exactly where the run ends in both
        // records. Position at 0 (12 bytes) and a texture coordinate at 12 (8 bytes) become one
        // element of 20; with the coordinate at 16 on either side, they are copied separately.
        while (j < n && pairs[j].From->Buffer == head.From->Buffer && pairs[j].To->Buffer == head.To->Buffer &&
               pairs[j].From->Stride == head.From->Stride && pairs[j].To->Stride == head.To->Stride &&
               pairs[j].From->Offset == head.From->Offset + size && pairs[j].To->Offset == head.To->Offset + size) {
            size += elementSize(*pairs[j].From);
            ++j;
        }
        const uint8_t* from = static_cast<const uint8_t*>(head.From->Buffer->map(EBA_READ));
        uint8_t* to = static_cast<uint8_t*>(head.To->Buffer->mapRange(EBA_CLIENT_WRITE, 0, head.To->Buffer->Size));
        if (from && to) {
            copyElements(to + head.To->Offset + size_t(dstFirst) * head.To->Stride, head.To->Stride,
                         from + head.From->Offset + size_t(first) * head.From->Stride, head.From->Stride, size, count);
        } else {
            // A failed mapping affects the whole run, so each attribute in it is reported as not
            // copied.
            for (uint32_t k = i; k < j; ++k) copied &= ~bit(pairs[k].Attribute);
        }
        // Each side is unmapped only if its own mapping succeeded.
        if (to) head.To->Buffer->unmap();
        if (from) head.From->Buffer->unmap();
        i = j;
    }
    return copied;
}

void CVertexStreams::addOffset(int32_t delta) {
    for (SVertexStream* s = getStreams(); s != StreamsEnd; ++s) s->Offset = uint32_t(int64_t(s->Offset) + delta);
}

// Leaves the box untouched when there is no position buffer, the range falls outside it or mapping
// fails. An empty range over a mapped buffer gives a zero box for the value types that
// computeAttributeBoundingBox() handles.
void CVertexStreams::computeBoundingBox(uint32_t first, uint32_t end, box3d& box) const {
    const SVertexStream& position = getStreams()[0];
    if (!position.Buffer) return;
    const uint32_t count = end > first ? end - first : 0;
    if (!rangeInside(position, first, count)) {
        printLogf(ELL_ERROR, "vertex streams: positions %u-%u lie outside their buffer", first, end);
        return;
    }
    const uint8_t* data = static_cast<const uint8_t*>(position.Buffer->map(EBA_PLAIN));
    if (!data) return;
    computeAttributeBoundingBox(data + position.Offset + size_t(first) * position.Stride, position.ValueType,
                                position.ComponentCount, position.Stride, count, box);
    position.Buffer->unmap();
    // Stored positions are scaled down, so the corners are converted back: with scale 0.5 and
    // offset 10, a stored 4 becomes 12. Converting just the two corners matches converting each
    // vertex as long as the scale is not negative.
    if (Flags & EVSF_NORMALIZED_POSITION) {
        const SVertexNormalizer& n = getNormalizers()[0];
        box.MinEdge = box.MinEdge * n.Scale + n.Offset;
        box.MaxEdge = box.MaxEdge * n.Scale + n.Offset;
    }
}

namespace {

// Compares in the stored type and converts to float once at the end. Missing components stay 0 and
// those past the third are ignored: 16-bit pairs (3, 5) and (-1, 9) give (-1, 5, 0) to (3, 9, 0).
// A count of 0 gives a zero box.
template <class T>
void scanBox(const uint8_t* data, uint32_t components, uint32_t stride, uint32_t count, box3d& box) {
    const uint32_t n = components < 3 ? components : 3;
    T lo[3] = {}, hi[3] = {};
    for (uint32_t i = 0; i < count; ++i, data += stride) {
        for (uint32_t c = 0; c < n; ++c) {
            T v;
            // Copied out bytewise because a vertex stride need not keep the value aligned for its
            // type.
            std::memcpy(&v, data + c * sizeof(T), sizeof(T));
            // The first vertex seeds both limits; otherwise the initial zeros would always be part
            // of the box.
            if (i == 0 || v < lo[c]) lo[c] = v;
            if (i == 0 || v > hi[c]) hi[c] = v;
        }
    }
    box.MinEdge = vector3d(float(lo[0]), float(lo[1]), float(lo[2]));
    box.MaxEdge = vector3d(float(hi[0]), float(hi[1]), float(hi[2]));
}

} // namespace

// stride is in bytes, and data points at the first element. The box holds raw stored values, with
// no normalizer applied, and an unlisted value type leaves it unchanged.
void computeAttributeBoundingBox(const void* data, uint32_t valueType, uint32_t components, uint32_t stride,
                                 uint32_t count, box3d& box) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    switch (valueType) {
    case EVVT_BYTE: scanBox<int8_t>(p, components, stride, count, box); break;
    case EVVT_UNSIGNED_BYTE: scanBox<uint8_t>(p, components, stride, count, box); break;
    case EVVT_SHORT: scanBox<int16_t>(p, components, stride, count, box); break;
    case EVVT_UNSIGNED_SHORT: scanBox<uint16_t>(p, components, stride, count, box); break;
    case EVVT_INT: scanBox<int32_t>(p, components, stride, count, box); break;
    case EVVT_UNSIGNED_INT: scanBox<uint32_t>(p, components, stride, count, box); break;
    case EVVT_FLOAT: scanBox<float>(p, components, stride, count, box); break;
    default: break;
    }
}

// Transforms each vertex before measuring, which gives a tighter box than transforming the corners
// of an existing one. Types other than float return with the box unchanged, even for a count of 0.
void computeTransformedBoundingBox(const void* data, uint32_t valueType, uint32_t components, uint32_t stride,
                                   uint32_t count, box3d& box, const matrix4& matrix) {
    if (valueType != EVVT_FLOAT) return;
    if (count == 0) {
        box = box3d(vector3d(0, 0, 0), vector3d(0, 0, 0));
        return;
    }
    const uint32_t n = components < 3 ? components : 3;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        // Components that the stream lacks stay 0, so a two-component position lies in the z = 0
        // plane before the transform.
        float v[3] = {0, 0, 0};
        std::memcpy(v, p, n * sizeof(float));
        const vector3d t = matrix.transformVect(vector3d(v[0], v[1], v[2]));
        // The first point replaces whatever the caller's box held, and later points only extend
        // it.
        if (i == 0)
            box.reset(t);
        else
            box.addInternalPoint(t);
    }
}

} // namespace quarra
