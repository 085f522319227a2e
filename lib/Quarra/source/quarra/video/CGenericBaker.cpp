/*
 * Merges draws into one append buffer on the CPU: vertices go through the world matrix, indices
 * become triangle lists, and a one-technique copy of a material is built to draw the result.
 * setTargetBatch lays out the batch's vertex and fills AttributeMap, which bake falls back on when
 * the caller brings no attribute table. createBatchMaterial builds the renderer once and
 * afterwards refreshes its state and values; accepts answers false until that material exists. For
 * a draw, bake writes the indices and then the vertices, at places the caller gives as counts of
 * what the batch already holds. The free functions near the end copy renderers, parameter values
 * and index runs.
 */
#include "quarra/video/CGenericBaker.h"

#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CAppendMeshBuffer.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/MaterialComparison.h"
#include "quarra/video/SVertexStreamMapping.h"
#include "quarra/video/TriangleListIndices.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarra {

namespace {

// Stands both for "not built yet" in BakedRendererID and for failure in
// createSingleTechniqueRenderer's result, so a failed build leaves the baker ready to try again.
constexpr uint16_t kNoRenderer = 0xFFFF;
constexpr const char* kBakedTechniqueName = "ZeTechnique";

// One vertex input of a shader: its attribute and the texture-matrix parameter linked to it.
struct SInput {
    uint32_t Attribute;
    uint16_t ParameterLink;
};

// Calls f for every input of the shader in its declaration order; a shader that declares only
// a mask reads its attributes in ascending order.
template <class F>
void forEachInput(const IShader* shader, F&& f) {
    // Without a shader f is not called at all, so a batch laid out from it gets no streams and a
    // stride of 0.
    if (!shader) return;
    // The declared list is preferred because it carries the parameter links; inputs taken from the
    // mask get 0xFFFF, which the texture-coordinate code reads as "no texture matrix".
    if (const uint8_t count = shader->getVertexAttributeCount(); count && shader->getVertexAttributes()) {
        const SShaderVertexAttributeDef* a = shader->getVertexAttributes();
        for (uint8_t i = 0; i < count; ++i) f(SInput{a[i].Type, a[i].ParameterLink});
        return;
    }
    // mask & (mask - 1) clears the lowest set bit: 0b1011 is visited as attributes 0, 1 and 3, and
    // the loop ends when the mask reaches 0.
    for (uint32_t mask = shader->getVertexAttributeMask(); mask; mask &= mask - 1)
        f(SInput{uint32_t(std::countr_zero(mask)), 0xFFFF});
}

// The shader of the first pass of a material's technique, or null.
IShader* passShader(const CMaterial* material, uint8_t technique) {
    // A missing material, renderer or pass ends in null here, and appendVertices then falls back
    // to the baker's own shader.
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(technique, 0) : nullptr;
    return pass ? pass->Shader : nullptr;
}

template <class T>
T load(const uint8_t* p) {
    // Copied byte by byte, since stream offsets and strides need not be aligned for T and a
    // dereferenced cast pointer would be undefined behaviour there.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// A mapping of a buffer for the length of a call, nested in whatever mapping the caller holds;
// the buffer is held by its stream or primitive description meanwhile.
class ScopedMapping {
public:
    ScopedMapping(IBuffer* buffer, uint32_t access) : buffer_(buffer) {
        // Covers the buffer from byte 0, so callers add their own offsets and compare against
        // size(). A null buffer leaves data_ null.
        if (buffer_) data_ = static_cast<uint8_t*>(buffer_->mapRange(access, 0, buffer_->Size));
    }
    ~ScopedMapping() {
        // A mapping that gave no pointer is not unmapped, which keeps map and unmap calls paired.
        if (data_) buffer_->unmap();
    }
    // A copy would unmap the same mapping a second time.
    ScopedMapping(const ScopedMapping&) = delete;
    ScopedMapping& operator=(const ScopedMapping&) = delete;
    uint8_t* data() const { return data_; }
    uint32_t size() const { return buffer_ ? buffer_->Size : 0; }

private:
    IBuffer* buffer_;
    uint8_t* data_ = nullptr;
};

// Per call, one mapping per buffer: the buffers every stream of a draw shares are mapped once.
class MappingSet {
public:
    ~MappingSet() {
        // Slots whose mapping failed hold null and are skipped, so unmap matches the successful
        // mappings one to one.
        for (uint32_t i = 0; i < count_; ++i)
            if (data_[i]) buffers_[i]->unmap();
    }
    uint8_t* map(IBuffer* buffer, uint32_t access) {
        // The lookup goes by buffer alone: a repeated request returns the first pointer, and the
        // access given with the first request stays in force for the whole call.
        for (uint32_t i = 0; i < count_; ++i)
            if (buffers_[i] == buffer) return data_[i];
        // A full table looks like a failed mapping to the caller: appendVertices skips an
        // attribute whose destination is null and writes defaults where the source is null.
        if (count_ == kMax) return nullptr;
        buffers_[count_] = buffer;
        // A null result is stored as well, so a buffer that failed to map is not tried again for
        // the next attribute.
        data_[count_] = static_cast<uint8_t*>(buffer->mapRange(access, 0, buffer->Size));
        return data_[count_++];
    }

private:
    static constexpr uint32_t kMax = 33;
    // Left uninitialised; entries below count_ are the valid ones.
    IBuffer* buffers_[kMax];
    uint8_t* data_[kMax];
    uint32_t count_ = 0;
};

// Whether elements [first, first + count) of the stream lie inside its buffer.
bool streamHolds(const SVertexStream& s, uint32_t first, uint32_t count) {
    if (!s.Buffer) return false;
    // Must precede the sum below, where first = 0 and count = 0 would wrap to a huge element
    // number.
    if (count == 0) return true;
    const uint64_t element = uint64_t(getVertexValueTypeSize(s.ValueType)) * s.ComponentCount;
    // The last element needs its own bytes but not a full stride after it. With offset 12, stride
    // 32, ten elements from 0 and 12 bytes each, the end is 12 + 9 * 32 + 12 = 312. The 64-bit
    // terms keep large inputs from wrapping, and an element size of 0 is refused.
    return element && uint64_t(s.Offset) + (uint64_t(first) + count - 1) * s.Stride + element <= s.Buffer->Size;
}

// Indices [checked, count), which could not be converted, become degenerate triangles on first.
template <class T>
void fillUnconverted(uint8_t* p, uint32_t count, uint32_t checked, uint32_t first) {
    // Three equal indices span no area, so the triangle draws nothing while still being counted.
    for (uint32_t i = checked; i < count; ++i) store(p + i * sizeof(T), T(first));
}

// --- attribute writers: n elements from a source to a destination, both strided -----------------

template <uint32_t Bytes>
void copyElements(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t n) {
    // With the size known at compile time, memcpy can become a few plain moves instead of a call
    // per vertex.
    for (uint32_t i = 0; i < n; ++i, src += srcStride, dst += dstStride) std::memcpy(dst, src, Bytes);
}

// The attributes a draw appends unchanged. They are copied after the others, attributes that
// follow each other in both the source and the batch as one run, and a run that covers whole
// vertices on both sides as one block.
class CopyPlan {
public:
    // Notes the copy without doing it. The pointers, which address the first vertex on either
    // side, must stay valid until run; entries beyond the 32nd are dropped.
    void add(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t bytes) {
        if (count_ < kMax) copies_[count_++] = {src, dst, srcStride, dstStride, bytes};
    }
    // Sorts the noted copies by destination, joins neighbours, then copies. Position (12 bytes),
    // normal (12) and texture coordinates (8) lying in the same order on both sides join into one
    // run of 32 bytes; if both strides are 32 too, the whole draw is a single memcpy of 32 * n
    // bytes.
    void run(uint32_t n) {
        // In batch order, so that runs lie next to each other.
        for (uint32_t i = 1; i < count_; ++i)
            for (uint32_t j = i; j > 0 && copies_[j].dst < copies_[j - 1].dst; --j) std::swap(copies_[j], copies_[j - 1]);
        // The joined list is built in place. runs does not pass i, so no entry is overwritten
        // before it has been read.
        uint32_t runs = 0;
        for (uint32_t i = 0; i < count_; ++i) {
            // Before the first run exists this merely refers to entry 0 to be a valid reference;
            // the runs test below keeps it from being used.
            Copy& last = copies_[runs == 0 ? 0 : runs - 1];
            const Copy& c = copies_[i];
            // Adjacency is tested at the first vertex only. Equal strides on both sides carry it
            // over to the later vertices, which is why they must match as well.
            if (runs && last.srcStride == c.srcStride && last.dstStride == c.dstStride && last.src + last.bytes == c.src &&
                last.dst + last.bytes == c.dst)
                last.bytes += c.bytes;
            else
                copies_[runs++] = c;
        }
        for (uint32_t i = 0; i < runs; ++i) copy(copies_[i], n);
    }

private:
    struct Copy {
        const uint8_t* src;
        uint8_t* dst;
        uint32_t srcStride, dstStride, bytes;
    };
    static void copy(const Copy& c, uint32_t n) {
        // Whole-block copying is right only if the run fills the stride on both sides; otherwise
        // the bytes between runs belong to other attributes and must be left alone.
        if (c.bytes == c.srcStride && c.bytes == c.dstStride) {
            std::memcpy(c.dst, c.src, size_t(n) * c.bytes);
            return;
        }
        switch (c.bytes) {
        case 4: copyElements<4>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 8: copyElements<8>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 12: copyElements<12>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 16: copyElements<16>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 20: copyElements<20>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 24: copyElements<24>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        case 32: copyElements<32>(c.src, c.srcStride, c.dst, c.dstStride, n); return;
        // Joined sizes without a case of their own end here, such as 12 + 12 + 4 = 28 bytes.
        default: {
            const uint8_t* src = c.src;
            uint8_t* dst = c.dst;
            for (uint32_t i = 0; i < n; ++i, src += c.srcStride, dst += c.dstStride) std::memcpy(dst, src, c.bytes);
        }
        }
    }

    static constexpr uint32_t kMax = 32;
    Copy copies_[kMax];
    uint32_t count_ = 0;
};

// c0 x + c1 y + c2 z (+ c3 with Translate) of four 4-float columns, stored as three floats.
template <bool Translate>
class ColumnTransform {
public:
    explicit ColumnTransform(const float* columns) {
#if defined(__SSE2__)
        c0_ = _mm_loadu_ps(columns);
        c1_ = _mm_loadu_ps(columns + 4);
        c2_ = _mm_loadu_ps(columns + 8);
        c3_ = Translate ? _mm_loadu_ps(columns + 12) : _mm_setzero_ps();
#else
        std::memcpy(e_, columns, sizeof e_);
#endif
    }
    void apply(float x, float y, float z, uint8_t* dst) const {
#if defined(__SSE2__)
        // Broadcasts the coordinates and sums scaled columns, so one vertex costs three
        // multiplications of four lanes; the fourth lane is computed but not stored.
        __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0_, _mm_set1_ps(x)), _mm_mul_ps(c1_, _mm_set1_ps(y))),
                              _mm_mul_ps(c2_, _mm_set1_ps(z)));
        if (Translate) r = _mm_add_ps(r, c3_);
        // Two floats and then the third make exactly 12 bytes. A full 16-byte store would run into
        // whatever attribute follows in the interleaved vertex.
        _mm_storel_pi(reinterpret_cast<__m64*>(dst), r);
        _mm_store_ss(reinterpret_cast<float*>(dst + 8), _mm_movehl_ps(r, r));
#else
        for (int k = 0; k < 3; ++k) {
            // The matrix is column-major: row k of the result takes elements k, 4 + k and 8 + k,
            // with the translation at 12 + k.
            float v = x * e_[k] + y * e_[4 + k] + z * e_[8 + k];
            if (Translate) v += e_[12 + k];
            store(dst + 4 * k, v);
        }
#endif
    }

private:
#if defined(__SSE2__)
    __m128 c0_, c1_, c2_, c3_;
#else
    float e_[16];
#endif
};

// Positions as three floats through the matrix; signed 16-bit sources are converted first
// (copied under a flagged identity); other types write nothing. Float sources under a flagged
// identity are the copy plan's.
void transformPositions(const SVertexStream& s, const uint8_t* src, uint8_t* dst, uint32_t dstStride, uint32_t n,
                        const matrix4& m) {
    // Sources that cannot be handled leave the destination bytes as they were; appendVertices does
    // not put defaults there either.
    if (s.ComponentCount < 3) return;
    if (s.ValueType != EVVT_FLOAT && s.ValueType != EVVT_SHORT) return;
    const bool identity = m.getDefinitelyIdentityMatrix();
    const ColumnTransform<true> t(m.pointer());
    for (uint32_t i = 0; i < n; ++i, src += s.Stride, dst += dstStride) {
        float x, y, z;
        if (s.ValueType == EVVT_FLOAT) {
            x = load<float>(src), y = load<float>(src + 4), z = load<float>(src + 8);
        } else {
            // The integers keep their magnitude, so 1000 becomes 1000.0. Any dequantisation scale
            // is already part of m, folded in by positionTransform.
            x = load<int16_t>(src), y = load<int16_t>(src + 2), z = load<int16_t>(src + 4);
        }
        // Reached with a flagged identity mainly for 16-bit sources, for which conversion to float
        // is all that is left to do.
        if (identity) {
            store(dst, x);
            store(dst + 4, y);
            store(dst + 8, z);
        } else {
            t.apply(x, y, z, dst);
        }
    }
}

// Directions as three floats turned by the matrix's 3x3 part, not renormalised; signed 16-bit
// and 8-bit sources are scaled to -1..1 in the same step. Float sources under a flagged
// identity are the copy plan's.
void transformDirections(const SVertexStream& s, const uint8_t* src, uint8_t* dst, uint32_t dstStride, uint32_t n,
                         const matrix4& m) {
    if (s.ComponentCount < 3) return;
    const uint32_t type = s.ValueType;
    if (type != EVVT_FLOAT && type != EVVT_SHORT && type != EVVT_BYTE) return;
    // The factors are 1/32767 and 1/127, so 32767 and 127 both become 1. The lowest values land
    // slightly beyond -1: -128 gives about -1.008.
    const float scale = type == EVVT_SHORT ? 3.0518509e-05f : type == EVVT_BYTE ? 0.007874016f : 1.0f;
    float columns[12];
    // Putting the scale into the columns saves a multiplication per component and vertex, as M (s
    // v) = (s M) v.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) columns[4 * c + k] = type == EVVT_FLOAT ? m[4 * c + k] : m[4 * c + k] * scale;
    const ColumnTransform<false> t(columns);
    for (uint32_t i = 0; i < n; ++i, src += s.Stride, dst += dstStride) {
        // The length follows the matrix: a world matrix that scales by 2 turns a unit normal into
        // one of length 2.
        if (type == EVVT_FLOAT)
            t.apply(load<float>(src), load<float>(src + 4), load<float>(src + 8), dst);
        else if (type == EVVT_SHORT)
            t.apply(load<int16_t>(src), load<int16_t>(src + 2), load<int16_t>(src + 4), dst);
        else
            t.apply(float(int8_t(src[0])), float(int8_t(src[1])), float(int8_t(src[2])), dst);
    }
}

// Texture coordinates as two floats through the 2D part of the matrix (elements 0, 1, 4, 5, 8,
// 9): float sources are copied under a flagged identity; signed 16-bit sources are converted.
void transformTexCoords(const SVertexStream& s, const uint8_t* src, uint8_t* dst, uint32_t dstStride, uint32_t n,
                        const matrix4& t) {
    // One component is not enough for u and v; the destination is then left untouched.
    if (s.ComponentCount < 2) return;
    const bool identity = t.getDefinitelyIdentityMatrix();
    if (s.ValueType != EVVT_FLOAT && s.ValueType != EVVT_SHORT) return;
    const float* e = t.pointer();
    for (uint32_t i = 0; i < n; ++i, src += s.Stride, dst += dstStride) {
        float u, v;
        if (s.ValueType == EVVT_FLOAT) {
            u = load<float>(src), v = load<float>(src + 4);
        } else {
            // Integer coordinates are not normalised here: 512 becomes 512.0, and a scale has to
            // come from the matrix that appendVertices prepared.
            u = load<int16_t>(src), v = load<int16_t>(src + 2);
        }
        // Elements 8 and 9 act as the offset. With e[0] = 2, e[4] = 0 and e[8] = 0.5, u = 0.25
        // gives 1.0.
        store(dst, identity ? u : e[0] * u + e[4] * v + e[8]);
        store(dst + 4, identity ? v : e[1] * u + e[5] * v + e[9]);
    }
}

template <class T>
void fill(uint8_t* dst, uint32_t dstStride, uint32_t n, const T& value) {
    // Steps by the stride and writes sizeof(T) bytes at a time, so the value's type must match the
    // layout that setTargetBatch gave the attribute.
    for (uint32_t i = 0; i < n; ++i, dst += dstStride) store(dst, value);
}

// The world matrix with the position dequantisation folded in: p' = W (S p + O).
matrix4 positionTransform(const matrix4& world, const CVertexStreams& source) {
    // Expands W (S p + O) to (W S) p + W O: the columns take the scale and the translation takes
    // the turned offset. With an identity world, scale 0.01 and offset 5, a stored 200 becomes 200
    // * 0.01 + 5 = 7.
    matrix4 m = world;
    if (!(source.Flags & CVertexStreams::EVSF_NORMALIZED_POSITION)) return m;
    // Entry 0 belongs to the position; the texture coordinates' entries start at 1.
    const SVertexNormalizer& q = source.getNormalizers()[0];
    const bool identity = world.getDefinitelyIdentityMatrix();
    // Taken from the world matrix before its columns are scaled, because the offset is not subject
    // to the scale.
    const vector3d moved = identity ? q.Offset : world.rotateVect(q.Offset);
    if (identity) {
        m[0] = q.Scale.X;
        m[5] = q.Scale.Y;
        m[10] = q.Scale.Z;
    } else {
        // Column c is multiplied by the scale of axis c, as S is applied to the position before W.
        // Multiplying rows instead would scale along the world's axes.
        const float scale[3] = {q.Scale.X, q.Scale.Y, q.Scale.Z};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[4 * c + k] *= scale[c];
    }
    m[12] += moved.X;
    m[13] += moved.Y;
    m[14] += moved.Z;
    // transformPositions tests this flag; if it stayed set, the stored values would be copied
    // without scale and offset.
    m.setDefinitelyIdentityMatrix(false);
    return m;
}

// Declared ahead because bake uses it, while the definition stands further down beside the public
// appendTriangleIndices.
uint32_t appendIndices(const SPrimitiveDescription& source, uint32_t firstPrimitive, uint32_t primitiveCount,
                       SPrimitiveDescription& destination, uint32_t destinationFirstTriangle, int32_t vertexOffset,
                       bool fill, uint32_t fillVertex);

} // namespace

// --- the binding ---------------------------------------------------------------------------------

CGenericBaker::CGenericBaker(IShader* shader) : Shader(shader), AttributeMap(new SVertexAttributeStreamMap()) {}

// Lets go of the material first, then of BatchAttributeMap, and last of AttributeMap, which
// createBatchMaterial handed to BatchAttributeMap. The order holds however the members are
// declared.
CGenericBaker::~CGenericBaker() {
    BakedMaterial = nullptr;
    BatchAttributeMap = nullptr;
    AttributeMap = nullptr;
}

// Interleaves the shader's inputs without gaps, in the order forEachInput yields them. Position,
// normal, one texture coordinate and a colour land at offsets 0, 12, 24 and 32, with a stride of
// 36. A null batch clears Target and leaves AttributeMap as it was.
void CGenericBaker::setTargetBatch(CAppendMeshBuffer* batch) {
    Target = batch;
    if (!batch) return;
    batch->reset();
    // Filling the bytes with 0xFF makes the int8_t entries -1, the "no stream" mark that
    // appendVertices tests for. Without it, entries from an earlier layout would survive.
    std::memset(AttributeMap->StreamIndex, -1, sizeof AttributeMap->StreamIndex);
    CVertexStreams* streams = batch->VertexStreams.get();
    uint32_t offset = 0;
    forEachInput(Shader, [&](SInput input) {
        const uint32_t a = input.Attribute;
        uint8_t type = EVVT_FLOAT;
        // Three floats are the default, which suits positions, normals and tangents; the writers
        // for those store exactly 12 bytes.
        uint16_t components = 3;
        if (a >= EVA_TEXCOORD0 && a <= EVA_TEXCOORD15) {
            components = 2;
        } else if (a == EVA_COLOR0 || a == EVA_COLOR1) {
            type = EVVT_UNSIGNED_BYTE;
            components = 4;
        } else if (a >= EVA_SKIN_WEIGHTS) {
            // Attributes from the skin weights upwards get no stream and take no room: offset
            // stays put and their map entry remains -1. Texture coordinates and colours have been
            // picked out before this test.
            return;
        }
        // Has to come before the lookup below, since the stream's index exists only once it has
        // been added.
        batch->addStream(a, offset, type, components);
        if (streams) {
            const SVertexStream* s = streams->findStream(a);
            if (s != streams->getStreamsEnd()) AttributeMap->StreamIndex[a] = int8_t(s - streams->getStreams());
        }
        offset += getVertexValueTypeSize(type) * components;
    });
    // The stride is the sum of the element sizes and so is known only after the last input.
    batch->setVertexStride(offset);
}

// Returns null if there is no pass, no manager or no baked renderer. The renderer and material
// made on the first success are kept, so materials passed later change render state and values but
// not the shader.
RefPtr<CMaterial> CGenericBaker::createBatchMaterial(CMaterial* material, uint8_t technique) {
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(technique, 0) : nullptr;
    if (!pass) return nullptr;
    // This still holds after a failed attempt, because the id is stored only once the renderer has
    // been found; the next call then starts over.
    if (BakedRendererID == kNoRenderer) {
        IVideoDriver* driver = renderer->getDriver();
        CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
        if (!manager) return nullptr;
        const EngineString name = manager->makeRandomUniqueName(renderer->getName());
        const uint16_t id = createSingleTechniqueRenderer(renderer, technique, manager, name.c_str());
        RefPtr<CMaterialRenderer> baked = id != kNoRenderer ? manager->getMaterialRenderer(id) : nullptr;
        if (!baked) {
            printLogf(ELL_ERROR, "batching: no baked renderer for technique %u of %s", unsigned(technique),
                      renderer->getName());
            return nullptr;
        }
        static const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        EngineString materialName(material->getName());
        materialName.push_back('_');
        // The index runs from 0 to 61, covering the 62 characters and leaving out the string's
        // terminating zero. The suffix tells apart baked materials made from the same source.
        for (int i = 0; i < 10; ++i) materialName.push_back(kCharacters[std::rand() % 62]);
        BakedRendererID = id;
        BakedMaterial = CMaterial::allocate(baked.get(), materialName.c_str());
        BatchAttributeMap = CMaterialVertexAttributeMap::allocate(baked.get());
        if (BatchAttributeMap) BatchAttributeMap->setPassMap(0, 0, AttributeMap.get());
    } else if (BakedMaterial) {
        // The baked renderer has a single technique with a single pass, hence 0, 0 here whatever
        // technique the source uses.
        CMaterialRenderer* baked = BakedMaterial->getRenderer();
        const SRenderPass* bakedPass = baked->getPass(0, 0);
        if (bakedPass && !(bakedPass->RenderState == pass->RenderState))
            baked->setPassRenderState(0, 0, pass->RenderState);
    }
    if (!BakedMaterial) return nullptr;
    // Repeated on every successful call, so the baked material follows changes in the source's
    // values.
    copyBoundValues(material, technique);
    return BakedMaterial;
}

// Pairs the two passes' parameter maps entry by entry. This relies on both maps describing the
// same shader, so that entry k means the same shader parameter on either side.
void CGenericBaker::copyBoundValues(const CMaterial* source, uint8_t technique) {
    CMaterial* baked = BakedMaterial.get();
    const CMaterialRenderer* bakedRenderer = baked->getRenderer();
    const SRenderPass* to = bakedRenderer->getPass(0, 0);
    const SRenderPass* from = source->getRenderer()->getPass(technique, 0);
    if (!to || !from) return;
    const uint16_t entries = std::min(to->MapEntryCount, from->MapEntryCount);
    for (uint16_t k = 0; k < entries; ++k) {
        const uint16_t d = to->ParameterMap[k], e = from->ParameterMap[k];
        // Global parameters hold no value in the material, and an index beyond the baked
        // renderer's parameters has nothing to be written to.
        if ((e & kGlobalParameterBit) || d >= bakedRenderer->getParameterCount()) continue;
        const SShaderParameterDef* def = bakedRenderer->getParameter(d);
        // The vertices have already been multiplied by this matrix in appendVertices; copying it
        // would apply it a second time when the batch is drawn. Texture matrices whose SubID is
        // 255 are copied like other values.
        if (def->Type == ESPT_TEXTURE_MATRIX && def->SubID != 255)
            baked->setParameterMatrix(d, 0, IdentityMatrix);
        else
            copyMaterialParameterValues(baked, d, source, e);
    }
}

bool CGenericBaker::accepts(const CMaterial* material, uint8_t technique) const {
    if (!material || !BakedMaterial) return false;
    // The comparison refreshes stale keys, which belong to the material's drawing thread too.
    return materialPassesEqual(BakedMaterial.get(), 0, const_cast<CMaterial*>(material), technique, getBindingValue());
}

// Appends one draw. verticesBefore and trianglesBefore give the write positions, so the caller
// must advance them by the counts of each draw. A true result says that the arguments were usable,
// not that every triangle or attribute could be converted.
bool CGenericBaker::bake(const CVertexStreams* source, const SPrimitiveDescription& primitives,
                         const CMaterial* sourceMaterial, uint8_t technique, const int8_t* sourceAttributeMap,
                         CVertexStreams* batchStreams, SPrimitiveDescription& batchPrimitives, CMaterial*,
                         const CMaterialVertexAttributeMap* batchAttributeMap, IVideoDriver* driver,
                         uint32_t firstVertex, uint32_t endVertex, uint32_t firstPrimitive, uint32_t primitiveCount,
                         uint32_t verticesBefore, uint32_t trianglesBefore, int32_t attributeMask) {
    // Refused before anything is written, so the batch is unchanged on false.
    if (!source || !batchStreams || !sourceAttributeMap || endVertex < firstVertex) return false;
    // The driver counts every triangle of the draw: those that cannot be converted collapse onto
    // its first vertex.
    appendIndices(primitives, firstPrimitive, primitiveCount, batchPrimitives, trianglesBefore,
                  int32_t(int64_t(verticesBefore) - firstVertex), true, verticesBefore);

    // A table supplied by the caller takes precedence over the layout recorded by setTargetBatch.
    const int8_t* batchMap = batchAttributeMap ? batchAttributeMap->getPassTable(0, 0) : nullptr;
    if (!batchMap) batchMap = AttributeMap->StreamIndex;
    // Without a driver the vertices keep their object space. An attributeMask of -1 becomes a mask
    // with all 32 bits set, which lets every attribute through.
    appendVertices(sourceAttributeMap, source, firstVertex, endVertex, batchMap, batchStreams, sourceMaterial,
                   technique, driver ? driver->getTransform(ETS_WORLD) : IdentityMatrix, verticesBefore,
                   uint32_t(attributeMask));
    return true;
}

// Decides for each shader input between three ways: noting an unchanged copy in plain, converting
// at once, or writing a default where the source has no usable stream. An input whose destination
// is missing or too small is skipped, and the others still go through.
void CGenericBaker::appendVertices(const int8_t* sourceMap, const CVertexStreams* source, uint32_t first,
                                   uint32_t end, const int8_t* batchMap, CVertexStreams* batch,
                                   const CMaterial* sourceMaterial, uint8_t technique, const matrix4& world,
                                   uint32_t verticesBefore, uint32_t mask) const {
    if (!source || !batch || end < first) return;
    const uint32_t n = end - first;
    // The source material's shader comes first because its parameter links index the parameter map
    // of that same pass.
    IShader* shader = passShader(sourceMaterial, technique);
    if (!shader) shader = Shader;
    if (!shader) return;
    const uint32_t shaderMask = shader->getVertexAttributeMask();
    const SRenderPass* sourcePass =
        sourceMaterial ? sourceMaterial->getRenderer()->getPass(technique, 0) : nullptr;

    // Holds the buffers mapped until the function returns; plain keeps raw pointers into them and
    // does its copying at the very end.
    MappingSet mapped;
    CopyPlan plain;
    bool haveDiffuse = false;
    color diffuse;
    // Looks the colour up on first use and remembers it, so the search runs at most once per draw.
    // The first diffuse parameter decides, even if its value cannot be read; diffuse then keeps
    // its initial value.
    auto diffuseColour = [&] {
        if (haveDiffuse) return diffuse;
        haveDiffuse = true;
        const CMaterialRenderer* r = sourceMaterial ? sourceMaterial->getRenderer() : nullptr;
        for (uint16_t p = 0; r && p < r->getParameterCount(); ++p)
            if (r->getParameter(p)->Type == ESPT_DIFFUSE_COLOR) {
                color c;
                if (sourceMaterial->getParameterColor(p, 0, c)) diffuse = c;
                break;
            }
        return diffuse;
    };

    forEachInput(shader, [&](SInput input) {
        const uint32_t a = input.Attribute;
        // Shifting a 32-bit 1 by 32 or more is undefined, so this test must come before bit is
        // formed.
        if (a >= 32) return;
        const uint32_t bit = 1u << a;
        // The attribute must be wanted by the caller, used by the shader and present in the batch.
        if (!(mask & bit) || !(shaderMask & bit) || !(batch->AttributeMask & bit)) return;
        const int32_t d = batchMap[a];
        if (d < 0 || d >= batch->StreamCount) return;
        const SVertexStream& to = batch->getStreams()[d];
        // A draw that would run past the end of the batch's buffer loses this attribute instead of
        // writing outside it.
        if (!streamHolds(to, verticesBefore, n)) return;
        uint8_t* dstData = mapped.map(to.Buffer.get(), EBA_CLIENT_WRITE);
        if (!dstData) return;
        uint8_t* dst = dstData + to.Offset + size_t(verticesBefore) * to.Stride;

        const int32_t s = sourceMap[a];
        // An index outside the source's streams, a stream too short for the range and a failed
        // mapping all end as a null srcData, and so take the defaults below.
        const SVertexStream* from = s >= 0 && s < source->StreamCount ? source->getStreams() + s : nullptr;
        const uint8_t* srcData = from && streamHolds(*from, first, n) ? mapped.map(from->Buffer.get(), EBA_READ) : nullptr;
        if (srcData) {
            const uint8_t* src = srcData + from->Offset + size_t(first) * from->Stride;
            const bool isFloat = from->ValueType == EVVT_FLOAT;
            if (a == EVA_POSITION) {
                // Raw copying needs float data, a flagged identity world and no dequantisation. A
                // four-component source gives up its first 12 bytes, since the batch stores three
                // floats.
                if (isFloat && from->ComponentCount >= 3 && world.getDefinitelyIdentityMatrix() &&
                    !(source->Flags & CVertexStreams::EVSF_NORMALIZED_POSITION))
                    plain.add(src, from->Stride, dst, to.Stride, 12);
                else
                    transformPositions(*from, src, dst, to.Stride, n, positionTransform(world, *source));
            } else if (a >= EVA_TEXCOORD0 && a <= EVA_TEXCOORD7) {
                // With the three flags that do not concern texture coordinates masked out, what
                // remains is taken as a sign that some coordinate may be quantised.
                const bool scaled = source->Flags & ~uint32_t(CVertexStreams::EVSF_SINGLE_BUFFER |
                                                              CVertexStreams::EVSF_CLIENT_DATA |
                                                              CVertexStreams::EVSF_NORMALIZED_POSITION);
                // The common case, settled before a matrix is set up: no linked matrix and no
                // scale, so two floats are copied as they are.
                if (isFloat && from->ComponentCount >= 2 && input.ParameterLink == 0xFFFF && !scaled) {
                    plain.add(src, from->Stride, dst, to.Stride, 8);
                    return;
                }
                matrix4 t;
                if (input.ParameterLink != 0xFFFF && sourcePass && input.ParameterLink < sourcePass->MapEntryCount) {
                    const uint16_t e = sourcePass->ParameterMap[input.ParameterLink];
                    // A failed read puts the default matrix back, so that a partly written t is
                    // not used.
                    if (!(e & kGlobalParameterBit) && !sourceMaterial->getParameterMatrix(e, 0, t)) t = matrix4();
                }
                // The dequantisation of the source's i-th texture-coordinate stream.
                const uint32_t i = scaled ? uint32_t(std::popcount(source->AttributeMask & EVA_TEXCOORD_MASK & (bit - 1)))
                                          : 0;
                // i counts the source's texture coordinates below this one, as the normalizers are
                // packed without gaps. If the source has TEXCOORD0 and TEXCOORD2, the latter gets
                // i = 1: flag bit 1 and normalizer entry 2.
                if (i < source->NormalizerCount && (source->Flags & (CVertexStreams::EVSF_NORMALIZED_TEXCOORD << i))) {
                    const SVertexNormalizer& q = source->getNormalizers()[1 + i];
                    // The offset goes through the unscaled matrix, so these two lines must precede
                    // the scaling. With t[0] = 2, t[4] = 0, t[8] = 1, scale 0.5 and offset 3, t[8]
                    // becomes 7 and t[0] becomes 1; a stored 4 gives 11, the same as 2 * (4 * 0.5
                    // + 3) + 1.
                    t[8] += t[0] * q.Offset.X + t[4] * q.Offset.Y;
                    t[9] += t[1] * q.Offset.X + t[5] * q.Offset.Y;
                    t[0] *= q.Scale.X;
                    t[1] *= q.Scale.X;
                    t[4] *= q.Scale.Y;
                    t[5] *= q.Scale.Y;
                }
                if (isFloat && from->ComponentCount >= 2 && t.getDefinitelyIdentityMatrix())
                    plain.add(src, from->Stride, dst, to.Stride, 8);
                else
                    transformTexCoords(*from, src, dst, to.Stride, n, t);
            } else if (a == EVA_NORMAL || (a >= EVA_TANGENT0 && a <= EVA_BINORMAL3)) {
                // Directions ignore translation, but the flag speaks for the whole matrix, so a
                // world that merely moves still takes the converting path.
                if (isFloat && from->ComponentCount >= 3 && world.getDefinitelyIdentityMatrix())
                    plain.add(src, from->Stride, dst, to.Stride, 12);
                else
                    transformDirections(*from, src, dst, to.Stride, n, world);
            } else if (a == EVA_COLOR0) {
                // The colour is carried over as four raw bytes, and an element of fewer bytes
                // writes nothing.
                if (getVertexValueTypeSize(from->ValueType) * from->ComponentCount >= 4)
                    plain.add(src, from->Stride, dst, to.Stride, 4);
            }
            // Keeps attributes that have a source stream away from the defaults, even where the
            // conversion wrote nothing.
            return;
        }
        // Without a source stream: defaults where the batch expects data.
        if (a == EVA_NORMAL || (a >= EVA_TANGENT0 && a <= EVA_BINORMAL3))
            fill(dst, to.Stride, n, vector3d(0, 1, 0));
        else if (a >= EVA_TEXCOORD0 && a <= EVA_TEXCOORD7)
            fill(dst, to.Stride, n, vector2d(0, 0));
        else if (a == EVA_COLOR0)
            fill(dst, to.Stride, n, diffuseColour());
    });
    // Runs after the loop so that neighbouring attributes are known and can be joined, and while
    // mapped still holds the buffers.
    plain.run(n);
}

// --- supporting operations -----------------------------------------------------------------------

uint16_t createSingleTechniqueRenderer(CMaterialRenderer* source, uint8_t technique,
                                       CMaterialRendererManager* manager, const char* name) {
    const SRenderPass* pass = source && manager ? source->getPass(technique, 0) : nullptr;
    // Checked before the manager is asked to begin anything, so a refusal leaves no half-built
    // renderer behind.
    if (!pass || !pass->Shader) return kNoRenderer;
    manager->beginMaterialRenderer(name, 1);
    manager->beginTechnique(kBakedTechniqueName, 1);
    manager->addRenderPass(pass->Shader, pass->RenderState);
    const uint16_t parameterCount = source->getParameterCount();
    // Keeps the build handles under the source's parameter numbers, so that the entry in a binding
    // can be used directly as an index below.
    std::vector<CMaterialRendererManager::SBuildParameter*> parameters(parameterCount);
    for (uint16_t p = 0; p < parameterCount; ++p) {
        const SShaderParameterDef* def = source->getParameter(p);
        parameters[p] = manager->addMaterialParameter(def->Name, def->Type, def->ValueType, def->ArraySize, true);
    }
    CMaterialRendererManager::SBuildTechnique* built =
        manager->endTechnique(false, source->getPassLightCount(technique, 0));
    // If the technique could not be finished, the bindings are skipped, but endMaterialRenderer
    // below still closes what was begun.
    if (built) {
        const IShader* shader = pass->Shader;
        const uint16_t bound = uint16_t(pass->ValueBindingCount + pass->ResourceBindingCount);
        for (uint16_t b = 0; b < pass->MapEntryCount; ++b) {
            // A binding packs three values: bits 0 to 14 the shader parameter's index, bit 15 the
            // stage and bits 16 to 31 the material entry. 0x00038002 means index 2, stage 1, entry
            // 3.
            const uint32_t binding = pass->BindingList[b];
            const uint32_t stage = (binding & 0x8000) ? 1 : 0;
            const uint16_t index = uint16_t(binding & 0x7FFF);
            const uint16_t entry = uint16_t(binding >> 16);
            if (index >= shader->getParameterCount(stage)) continue;
            const uint16_t type = shader->getParameters(stage)[index].Type;
            // The driver takes these from the bound textures.
            if (isTextureBoundShaderParameterType(type)) continue;
            // The value and resource bindings stand first in the list and name material
            // parameters; beyond them, only entries marked as global are bound, with the mark
            // stripped.
            if (b < bound) {
                if (entry < parameterCount && parameters[entry])
                    manager->bindMaterialParameter(parameters[entry], type, built, 0, index, stage);
            } else if (entry & kGlobalParameterBit) {
                manager->bindGlobalParameter(uint16_t(entry & ~kGlobalParameterBit), built, 0, index, stage);
            }
        }
    }
    return manager->endMaterialRenderer();
}

// Copies element by element and returns true if at least one element was set. The source
// parameter's type chooses the accessors, and other value types copy nothing and return false.
bool copyMaterialParameterValues(CMaterial* destination, uint16_t destinationParameter, const CMaterial* source,
                                 uint16_t sourceParameter) {
    if (!destination || !source) return false;
    const SShaderParameterDef* to = destination->getRenderer()->getParameter(destinationParameter);
    const SShaderParameterDef* from = source->getRenderer()->getParameter(sourceParameter);
    if (!to || !from) return false;
    // The shorter array sets the limit; further elements of a longer destination keep their
    // values.
    const uint16_t count = std::min(to->ArraySize, from->ArraySize);
    bool copied = false;
    // The setter's call stands before "|| copied", so it runs for every element that could be
    // read; the other way round, the first success would stop the later ones from being written.
    auto each = [&](auto get, auto set, auto value) {
        for (uint16_t i = 0; i < count; ++i)
            if ((source->*get)(sourceParameter, i, value)) copied = (destination->*set)(destinationParameter, i, value) || copied;
    };
    switch (from->ValueType) {
    case ESPVT_INT: each(&CMaterial::getParameterInt, &CMaterial::setParameterInt, int32_t()); break;
    case ESPVT_INT2: each(&CMaterial::getParameterInt2, &CMaterial::setParameterInt2, vector2di()); break;
    case ESPVT_INT3: each(&CMaterial::getParameterInt3, &CMaterial::setParameterInt3, vector3di()); break;
    case ESPVT_INT4: each(&CMaterial::getParameterInt4, &CMaterial::setParameterInt4, vector4di()); break;
    case ESPVT_FLOAT: each(&CMaterial::getParameterFloat, &CMaterial::setParameterFloat, 0.0f); break;
    case ESPVT_FLOAT2: each(&CMaterial::getParameterFloat2, &CMaterial::setParameterFloat2, vector2d()); break;
    case ESPVT_FLOAT3: each(&CMaterial::getParameterFloat3, &CMaterial::setParameterFloat3, vector3d()); break;
    case ESPVT_FLOAT4: each(&CMaterial::getParameterFloat4, &CMaterial::setParameterFloat4, vector4d()); break;
    case ESPVT_FLOAT4X4: each(&CMaterial::getParameterMatrix, &CMaterial::setParameterMatrix, matrix4()); break;
    case ESPVT_COLOR: each(&CMaterial::getParameterColor, &CMaterial::setParameterColor, color()); break;
    case ESPVT_COLORF: each(&CMaterial::getParameterColorf, &CMaterial::setParameterColorf, colorf()); break;
    case ESPVT_SAMPLER1D:
    case ESPVT_SAMPLER2D:
    case ESPVT_SAMPLER3D:
    case ESPVT_SAMPLERCUBE:
    case ESPVT_SAMPLERRECT:
        // The reference is declared inside the loop, so an element starts out empty and stays held
        // between the getter and the setter.
        for (uint16_t i = 0; i < count; ++i) {
            RefPtr<ITexture> texture;
            if (source->getParameterTexture(sourceParameter, i, texture))
                copied = destination->setParameterTexture(destinationParameter, i, texture.get()) || copied;
        }
        break;
    case ESPVT_LIGHT:
        for (uint16_t i = 0; i < count; ++i) {
            RefPtr<CLight> light;
            if (source->getParameterLight(sourceParameter, i, light))
                copied = destination->setParameterLight(destinationParameter, i, light.get()) || copied;
        }
        break;
    default: break;
    }
    return copied;
}

namespace {

// appendTriangleIndices; with `fill`, triangles that could not be converted become degenerate
// triangles on vertex fillVertex, so that every counted triangle names an appended vertex.
uint32_t appendIndices(const SPrimitiveDescription& source, uint32_t firstPrimitive, uint32_t primitiveCount,
                       SPrimitiveDescription& destination, uint32_t destinationFirstTriangle, int32_t vertexOffset,
                       bool fill, uint32_t fillVertex) {
    const uint32_t size = getIndexTypeSize(destination.IndexType);
    // The index width is the destination's, whatever the source has; only 16-bit and 32-bit
    // indices can be written.
    if (size != 2 && size != 4) return 0;
    const uint32_t step = 3 * size;
    const uint32_t endPrimitive = firstPrimitive + primitiveCount;
    const uint32_t triangles = getTriangleListTriangleCount(source.PrimitiveType, primitiveCount);
    // The second test catches firstPrimitive + primitiveCount wrapping around 32 bits.
    if (triangles == 0 || endPrimitive < firstPrimitive) return 0;
    ScopedMapping out(destination.IndexBuffer.get(), EBA_CLIENT_WRITE);
    // A byte position: with 16-bit indices a triangle takes 6 bytes, so triangle 10 starts 60
    // bytes after IndexOffset.
    const uint64_t begin = destination.IndexOffset + uint64_t(destinationFirstTriangle) * step;
    // Without room for the whole run nothing is written, not even degenerate triangles.
    if (!out.data() || begin + uint64_t(triangles) * step > out.size()) return 0;
    uint8_t* target = out.data() + begin;
    const uint32_t type = source.PrimitiveType;

    // Returns the number of bytes written, taken from how far the output pointer has moved.
    auto convert = [&](uint32_t indexType, const void* indices, uint32_t base) -> uint32_t {
        uint8_t* after = size == 2 ? reinterpret_cast<uint8_t*>(convertPrimitivesToTriangleList(
                                         type, firstPrimitive, endPrimitive, indexType, indices,
                                         reinterpret_cast<uint16_t*>(target), step, base))
                                   : reinterpret_cast<uint8_t*>(convertPrimitivesToTriangleList(
                                         type, firstPrimitive, endPrimitive, indexType, indices,
                                         reinterpret_cast<uint32_t*>(target), step, base));
        return uint32_t(after - target);
    };
    // Returns 0 if the source cannot be read; the fill step below then covers the whole run.
    auto write = [&]() -> uint32_t {
        // The whole primitive run from its start must lie inside the source's indices (or
        // vertices).
        if (endPrimitive > getPrimitiveCount(type, source.IndexCount)) return 0;
        if (source.IndexBuffer) {
            const uint32_t sourceSize = getIndexTypeSize(source.IndexType);
            if (!sourceSize) return 0;
            ScopedMapping in(source.IndexBuffer.get(), EBA_READ);
            // Checks the source's full index count, not just the run in use, against the mapped
            // buffer.
            if (!in.data() || source.IndexOffset + uint64_t(source.IndexCount) * sourceSize > in.size()) return 0;
            return convert(source.IndexType, in.data() + source.IndexOffset, uint32_t(vertexOffset));
        }
        // A negative offset works through unsigned wraparound: FirstVertex 100 with offset -60
        // gives 40.
        const uint32_t base = source.FirstVertex + uint32_t(vertexOffset);
        if (type == EPT_QUADS) {
            // Quads without indices are converted from the list of their own vertex numbers.
            const uint32_t count = 4 * endPrimitive;
            std::vector<uint32_t> sequence(count);
            for (uint32_t i = 0; i < count; ++i) sequence[i] = i;
            return convert(EIT_32BIT, sequence.data(), base);
        }
        uint8_t* after =
            size == 2 ? reinterpret_cast<uint8_t*>(generateTriangleListIndices(
                            type, firstPrimitive, endPrimitive, reinterpret_cast<uint16_t*>(target), step, base))
                      : reinterpret_cast<uint8_t*>(generateTriangleListIndices(
                            type, firstPrimitive, endPrimitive, reinterpret_cast<uint32_t*>(target), step, base));
        return uint32_t(after - target);
    };
    const uint32_t written = write();
    if (fill) {
        // Four triangles make 12 indices. If 18 bytes of 16-bit indices were written, 9 are good
        // and indices 9 to 11 are set to fillVertex.
        const uint32_t count = 3 * triangles;
        const uint32_t checked = std::min(written / size, count);
        if (size == 2)
            fillUnconverted<uint16_t>(target, count, checked, fillVertex);
        else
            fillUnconverted<uint32_t>(target, count, checked, fillVertex);
    }
    // Counts converted bytes only, so the caller can tell real triangles from filled ones.
    return written;
}

} // namespace

// Without filling, triangles that could not be converted leave the destination as it was; the
// returned byte count tells how far the conversion got.
uint32_t appendTriangleIndices(const SPrimitiveDescription& source, uint32_t firstPrimitive, uint32_t primitiveCount,
                               SPrimitiveDescription& destination, uint32_t destinationFirstTriangle,
                               int32_t vertexOffset) {
    return appendIndices(source, firstPrimitive, primitiveCount, destination, destinationFirstTriangle, vertexOffset,
                         false, 0);
}

} // namespace quarra
