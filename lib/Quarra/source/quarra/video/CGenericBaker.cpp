// STAND-IN for the shader binding of dynamic batching: see the header.
#include "quarra/video/CGenericBaker.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/MaterialComparison.h"

#include <algorithm>
#include <cstring>

namespace quarra {

namespace {

constexpr uint32_t bit(uint32_t attribute) {
    return attribute < 32 ? 1u << attribute : 0;
}

// A mapping of a buffer for the length of a scope (nested in the driver's own mapping of the
// batch buffers).
class ScopedMap {
public:
    ScopedMap(IBuffer* buffer, uint32_t access) : buffer_(buffer) {
        if (buffer_) data_ = static_cast<uint8_t*>(buffer_->map(access));
    }
    ~ScopedMap() {
        if (buffer_ && data_) buffer_->unmap();
    }
    ScopedMap(const ScopedMap&) = delete;
    ScopedMap& operator=(const ScopedMap&) = delete;
    uint8_t* data() const { return data_; }
    uint32_t size() const { return buffer_ ? buffer_->Size : 0; }

private:
    IBuffer* buffer_;
    uint8_t* data_ = nullptr;
};

// Whether `count` elements from vertex `first` of a stream lie inside `size` bytes.
bool fits(const SVertexStream& s, uint32_t first, uint32_t count, uint32_t size) {
    if (count == 0) return true;
    const uint64_t element = uint64_t(getVertexValueTypeSize(s.ValueType)) * s.ComponentCount;
    return uint64_t(s.Offset) + uint64_t(first + uint64_t(count) - 1) * s.Stride + element <= size;
}

float readComponent(const uint8_t* p, uint32_t type) {
    switch (type) {
    case EVVT_BYTE: return float(int8_t(*p));
    case EVVT_UNSIGNED_BYTE: return float(*p);
    case EVVT_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v);
    }
    case EVVT_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return float(v);
    }
    case EVVT_INT: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    case EVVT_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    case EVVT_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return 0;
    }
}

// The triangle i of a primitive list, as positions in the list; false for primitive types that
// have no triangles of their own.
bool triangleOf(uint32_t type, uint32_t i, uint32_t (&out)[3]) {
    switch (type) {
    case EPT_TRIANGLES: out[0] = 3 * i, out[1] = 3 * i + 1, out[2] = 3 * i + 2; return true;
    case EPT_TRIANGLE_STRIP:
        // Every second triangle of a strip turns the other way round; swapping its first two
        // corners keeps the winding.
        if (i & 1) out[0] = i + 1, out[1] = i, out[2] = i + 2;
        else out[0] = i, out[1] = i + 1, out[2] = i + 2;
        return true;
    case EPT_TRIANGLE_FAN: out[0] = 0, out[1] = i + 1, out[2] = i + 2; return true;
    default: return false;
    }
}

} // namespace

CGenericBaker::CGenericBaker(IShader* shader)
    : Shader(shader),
      AttributeMask((shader ? shader->getVertexAttributeMask() : bit(EVA_TEXCOORD0) | bit(EVA_COLOR0)) | bit(EVA_POSITION)) {}

CGenericBaker::~CGenericBaker() = default;

void CGenericBaker::setTargetBatch(CAppendMeshBuffer* batch) {
    Target = batch;
    if (!batch || !batch->Streams) return;
    const uint32_t stride =
        batch->Streams->setInterleavedStreams(batch->VertexBuffer.get(), AttributeMask, false, false);
    batch->VertexStride = stride ? stride : 1;
    // The formats follow from the attributes, so the mask alone tells layouts apart.
    batch->LayoutKey.assign(4, 0);
    for (int i = 0; i < 4; ++i) batch->LayoutKey[i] = uint8_t(AttributeMask >> (8 * i));

    uint8_t pairs[64];
    uint32_t count = 0;
    for (uint32_t a = 0; a < 32; ++a)
        if (AttributeMask & bit(a)) {
            pairs[2 * count] = uint8_t(a);
            pairs[2 * count + 1] = uint8_t(a);
            ++count;
        }
    BatchTable = new SVertexAttributeStreamMap(*batch->Streams, count, pairs, true);
    fillBatchAttributeMap();
}

void CGenericBaker::fillBatchAttributeMap() {
    if (!BatchAttributeMap) return;
    const CMaterialRenderer* renderer = BatchAttributeMap->getRenderer();
    for (uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
        for (uint8_t p = 0; p < renderer->getPassCount(t); ++p) BatchAttributeMap->setPassMap(t, p, BatchTable.get());
}

RefPtr<CMaterial> CGenericBaker::createBatchMaterial(CMaterial* material, uint8_t technique) {
    // The batch is drawn with technique 0 of its material, so only that technique batches.
    if (!material || technique != 0) {
        BatchMaterial = nullptr;
        return nullptr;
    }
    CMaterialRenderer* renderer = material->getRenderer();
    BatchMaterial = CMaterial::allocate(renderer, material->getName(), 0, kAllTechniquesMask, kAllTechniquesMask, 0,
                                        material->getValues());
    if (!BatchAttributeMap || BatchAttributeMap->getRenderer() != renderer) {
        BatchAttributeMap = CMaterialVertexAttributeMap::allocate(renderer);
        fillBatchAttributeMap();
    }
    return BatchMaterial;
}

bool CGenericBaker::accepts(const CMaterial* material, uint8_t technique) const {
    if (!material || technique != 0 || !BatchMaterial) return false;
    const CMaterialRenderer* renderer = material->getRenderer();
    const SRenderPass* pass = renderer->getPass(technique, 0);
    if (renderer->getPassCount(technique) != 1 || !pass || pass->Shader != Shader) return false;
    // The comparison refreshes stale keys, which belong to the material's drawing thread too.
    return materialPassesEqual(BatchMaterial.get(), 0, const_cast<CMaterial*>(material), technique, BindingValue);
}

bool CGenericBaker::bake(const CVertexStreams* source, const SPrimitiveDescription& primitives, const CMaterial*,
                         uint8_t, const int8_t* attributeTable, CVertexStreams* batchStreams,
                         SPrimitiveDescription& batchPrimitives, CMaterial*, const CMaterialVertexAttributeMap*,
                         IVideoDriver* driver, uint32_t firstVertex, uint32_t endVertex, uint32_t,
                         uint32_t primitiveCount, uint32_t verticesBefore, uint32_t trianglesBefore, int32_t) {
    if (!source || !batchStreams || endVertex < firstVertex) return false;
    const uint32_t n = endVertex - firstVertex;
    const matrix4& world = driver ? driver->getTransform(ETS_WORLD) : IdentityMatrix;
    const bool moved = !world.getDefinitelyIdentityMatrix() && !world.equals(IdentityMatrix);

    // Vertices, attribute by attribute.
    for (SVertexStream* d = batchStreams->getStreams(); d != batchStreams->getStreamsEnd(); ++d) {
        if (!(AttributeMask & bit(d->Attribute)) || !d->Buffer) continue;
        ScopedMap out(d->Buffer.get(), EBA_CLIENT_WRITE);
        if (!out.data() || !fits(*d, verticesBefore, n, out.size())) continue;
        const uint32_t dSize = getVertexValueTypeSize(d->ValueType);
        const uint32_t dElement = dSize * d->ComponentCount;
        uint8_t* dst = out.data() + d->Offset + size_t(verticesBefore) * d->Stride;

        const SVertexStream* s = nullptr;
        const int32_t index = attributeTable && d->Attribute < 32 ? attributeTable[d->Attribute] : -1;
        if (index >= 0 && index < int32_t(source->StreamCount)) s = source->getStreams() + index;
        ScopedMap in(s ? s->Buffer.get() : nullptr, EBA_READ);
        if (!in.data() || !fits(*s, firstVertex, n, in.size())) {
            for (uint32_t v = 0; v < n; ++v) std::memset(dst + size_t(v) * d->Stride, 0, dElement);
            continue;
        }
        const uint8_t* src = in.data() + s->Offset + size_t(firstVertex) * s->Stride;
        const uint32_t sSize = getVertexValueTypeSize(s->ValueType);

        // Positions and texture coordinates may be stored scaled; the batch holds plain values.
        const SVertexNormalizer* normalizer = nullptr;
        if (d->Attribute == EVA_POSITION && (source->Flags & CVertexStreams::EVSF_NORMALIZED_POSITION)) {
            normalizer = source->getNormalizers();
        } else if (d->Attribute >= EVA_TEXCOORD0 && d->Attribute <= EVA_TEXCOORD15) {
            const uint32_t t = d->Attribute - EVA_TEXCOORD0;
            if (t < source->NormalizerCount && (source->Flags & (CVertexStreams::EVSF_NORMALIZED_TEXCOORD << t)))
                normalizer = source->getNormalizers() + 1 + t;
        }
        const bool transform = moved && d->ValueType == EVVT_FLOAT && d->ComponentCount >= 3 &&
                               (d->Attribute == EVA_POSITION || d->Attribute == EVA_NORMAL);
        const bool raw = !normalizer && !transform && s->ValueType == d->ValueType &&
                         s->ComponentCount == d->ComponentCount;

        for (uint32_t v = 0; v < n; ++v) {
            const uint8_t* from = src + size_t(v) * s->Stride;
            uint8_t* to = dst + size_t(v) * d->Stride;
            if (raw) {
                std::memcpy(to, from, dElement);
                continue;
            }
            if (d->ValueType != EVVT_FLOAT) {
                std::memset(to, 0, dElement);
                continue;
            }
            float value[4] = {0, 0, 0, 0};
            for (uint32_t c = 0; c < std::min<uint32_t>(s->ComponentCount, 4); ++c)
                value[c] = readComponent(from + c * sSize, s->ValueType);
            if (normalizer) {
                const float scale[3] = {normalizer->Scale.X, normalizer->Scale.Y, normalizer->Scale.Z};
                const float offset[3] = {normalizer->Offset.X, normalizer->Offset.Y, normalizer->Offset.Z};
                for (int c = 0; c < 3; ++c) value[c] = value[c] * scale[c] + offset[c];
            }
            if (transform) {
                const vector3d p(value[0], value[1], value[2]);
                const vector3d q = d->Attribute == EVA_POSITION ? world.transformVect(p) : world.rotateVect(p);
                value[0] = q.X, value[1] = q.Y, value[2] = q.Z;
            }
            std::memcpy(to, value, std::min<uint32_t>(dElement, sizeof value));
        }
    }

    // Triangles, rebased onto the appended vertices.
    ScopedMap indicesOut(batchPrimitives.IndexBuffer.get(), EBA_CLIENT_WRITE);
    const uint32_t outSize = getIndexTypeSize(batchPrimitives.IndexType);
    if (!indicesOut.data() || (outSize != 2 && outSize != 4) ||
        (uint64_t(trianglesBefore) + primitiveCount) * 3 * outSize > indicesOut.size())
        return false;
    uint8_t* out = indicesOut.data() + size_t(trianglesBefore) * 3 * outSize;

    const bool indexed = bool(primitives.IndexBuffer);
    ScopedMap indicesIn(indexed ? primitives.IndexBuffer.get() : nullptr, EBA_READ);
    const uint8_t* in = nullptr;
    uint32_t inCount = primitives.IndexCount;
    if (indexed) {
        if (indicesIn.data() && uint64_t(primitives.IndexOffset) + uint64_t(inCount) * 2 <= indicesIn.size())
            in = indicesIn.data() + primitives.IndexOffset;
        else
            inCount = 0;
    }
    auto rebased = [&](uint32_t position) -> uint32_t {
        uint32_t v = firstVertex + position;
        if (in) {
            uint16_t i;
            std::memcpy(&i, in + 2 * size_t(position), 2);
            v = i;
        }
        // Indices outside the draw's vertices collapse onto its first one.
        return v >= firstVertex && v < endVertex ? v - firstVertex + verticesBefore : verticesBefore;
    };
    for (uint32_t t = 0; t < primitiveCount; ++t) {
        uint32_t corners[3];
        uint32_t tri[3] = {verticesBefore, verticesBefore, verticesBefore};
        if (triangleOf(primitives.PrimitiveType, t, corners) && corners[0] < inCount && corners[1] < inCount &&
            corners[2] < inCount)
            for (int c = 0; c < 3; ++c) tri[c] = rebased(corners[c]);
        for (int c = 0; c < 3; ++c) {
            if (outSize == 2) {
                const uint16_t v = uint16_t(tri[c]);
                std::memcpy(out + (3 * size_t(t) + c) * 2, &v, 2);
            } else {
                std::memcpy(out + (3 * size_t(t) + c) * 4, &tri[c], 4);
            }
        }
    }
    return true;
}

} // namespace quarra
