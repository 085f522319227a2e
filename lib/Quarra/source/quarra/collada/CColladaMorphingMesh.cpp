/*
 * Blends a base mesh and its weighted morph targets on the CPU into output buffers of its own;
 * only positions and normals are computed, and the other attributes stay those of the base. The
 * constructor puts the base at entry 0 of Morphs with the targets after it, and sizes Outputs to
 * the base's buffer count. bindToDriver creates the output buffers, so nothing can be blended
 * before it has run. onPrepareBufferForRendering then gets storage from the driver and calls blend
 * once that storage is ready, and onBufferRendered gives it back and clears the prepared mark. An
 * empty Morphs means that construction failed, and the methods that reach for the base test for it
 * first.
 */
#include "quarra/collada/CColladaMorphingMesh.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/Log.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"

#include <cmath>
#include <cstring>

namespace quarra {

namespace {

// The attributes that blending writes, as bits of an attribute mask. Requests to the driver are
// cut down to these.
constexpr uint32_t kPositionAndNormal = (1u << EVA_POSITION) | (1u << EVA_NORMAL);

// getBoundingBox returns a reference, so a mesh without a base needs a box that outlives the call.
const box3d kNoBox;

// A stream that holds data to read or write.
SVertexStream* usable(CVertexStreams* streams, uint32_t attribute) {
    if (!streams) return nullptr;
    SVertexStream* s = streams->findStream(attribute);
    // findStream answers with the end position when the attribute is absent, so that test has to
    // come before Buffer is read.
    return s != streams->getStreamsEnd() && s->Buffer ? s : nullptr;
}

// Whether vertices [0, end) of a float stream of three components lie in its buffer.
bool covers(const SVertexStream* s, uint32_t end) {
    if (!s || s->ValueType != EVVT_FLOAT || s->ComponentCount < 3) return false;
    // A stride of 0 means tightly packed triples, 12 bytes apart.
    const uint64_t stride = s->Stride ? s->Stride : 12;
    // The last vertex needs only its own 12 bytes, not a whole stride: with offset 0, stride 32
    // and end 10, 32 * 9 + 12 = 300 bytes are enough. The sum is done in 64 bits so that it can't
    // wrap, and end 0 is accepted first because end - 1 would wrap.
    return end == 0 || uint64_t(s->Offset) + stride * (end - 1) + 12 <= s->Buffer->Size;
}

// Whether both arrays can be walked as one run of 3 * n floats: packed triples at addresses
// aligned to 4 bytes. Anything else has to go through memcpy, vertex by vertex.
bool flat(const void* a, uint32_t aStride, const void* b, uint32_t bStride) {
    return aStride == 12 && bStride == 12 && (reinterpret_cast<uintptr_t>(a) & 3) == 0 &&
           (reinterpret_cast<uintptr_t>(b) & 3) == 0;
}

// out[v] = w * in[v] (a copy for weight 1, one block when both strides are 12).
void writeWeighted(uint8_t* out, uint32_t outStride, const uint8_t* in, uint32_t inStride, uint32_t n, float w) {
    if (n == 0) return;
    if (w == 1.0f) {
        // A byte copy has no alignment needs, so only the strides are tested here, not flat().
        if (outStride == 12 && inStride == 12) {
            std::memcpy(out, in, size_t(n) * 12);
            return;
        }
        for (uint32_t v = 0; v < n; ++v) std::memcpy(out + size_t(v) * outStride, in + size_t(v) * inStride, 12);
        return;
    }
    if (flat(out, outStride, in, inStride)) {
        // __restrict promises that input and output don't overlap; a caller that blends a buffer
        // into itself would break this.
        float* __restrict o = reinterpret_cast<float*>(out);
        const float* __restrict i = reinterpret_cast<const float*>(in);
        for (uint32_t k = 0; k < 3 * n; ++k) o[k] = w * i[k];
        return;
    }
    // Interleaved or unaligned data passes through a local triple. Only 12 bytes per vertex are
    // written, so whatever lies between the triples is kept.
    for (uint32_t v = 0; v < n; ++v) {
        float p[3];
        std::memcpy(p, in + size_t(v) * inStride, 12);
        p[0] *= w;
        p[1] *= w;
        p[2] *= w;
        std::memcpy(out + size_t(v) * outStride, p, 12);
    }
}

// out[v] += w * in[v].
void addWeighted(uint8_t* out, uint32_t outStride, const uint8_t* in, uint32_t inStride, uint32_t n, float w) {
    // The output must already hold values for these vertices, so writeWeighted or writeTwo has to
    // cover the same range first.
    if (flat(out, outStride, in, inStride)) {
        float* __restrict o = reinterpret_cast<float*>(out);
        const float* __restrict i = reinterpret_cast<const float*>(in);
        if (w == 1.0f)
            for (uint32_t k = 0; k < 3 * n; ++k) o[k] += i[k];
        else
            for (uint32_t k = 0; k < 3 * n; ++k) o[k] += w * i[k];
        return;
    }
    for (uint32_t v = 0; v < n; ++v) {
        float a[3], b[3];
        std::memcpy(a, out + size_t(v) * outStride, 12);
        std::memcpy(b, in + size_t(v) * inStride, 12);
        if (w == 1.0f) {
            a[0] += b[0];
            a[1] += b[1];
            a[2] += b[2];
        } else {
            a[0] += w * b[0];
            a[1] += w * b[1];
            a[2] += w * b[2];
        }
        std::memcpy(out + size_t(v) * outStride, a, 12);
    }
}

// out[v] = wa * a[v] + wb * b[v] for flat arrays: the first two sources in one pass.
void writeTwo(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n, float wa, float wb) {
    // There is no check here: the caller must have found all three arrays flat.
    float* __restrict o = reinterpret_cast<float*>(out);
    const float* __restrict x = reinterpret_cast<const float*>(a);
    const float* __restrict y = reinterpret_cast<const float*>(b);
    for (uint32_t k = 0; k < 3 * n; ++k) o[k] = wa * x[k] + wb * y[k];
}

// Vertices blended together, so that the output of a chunk stays in the cache while every
// source is added.
constexpr uint32_t kChunk = 512;

// Turns "#body" into "body"; a null reference stays null, and a name without the hash is returned
// as it is.
const char* withoutHash(const char* reference) {
    return reference && *reference == '#' ? reference + 1 : reference;
}

} // namespace

CColladaMorphingMesh::CColladaMorphingMesh(const CColladaDatabase& database, IVideoDriver* driver,
                                           const SColladaController* controller, CRootSceneNode* root)
    : IColladaMesh(&database) {
    if (!controller) return;
    setId(controller->Name);
    const SResView data = controller->Data;
    // The fields read below lie at offsets 0, 4, 16 and 28, and the last of them ends at byte 32.
    if (!data.has(0, 32)) {
        printLogf(ELL_ERROR, "morph controller \"%s\": no morph data; the mesh has no buffers", getId());
        return;
    }
    Method = data.u32(4);
    const uint32_t targets = data.u32(16);
    const SResView weights = Database->target(data.at(28));
    // Each weight is a 4-byte float, so 3 targets need 12 bytes. With no targets a missing weight
    // record is no error.
    const bool haveWeights = targets == 0 || weights.has(0, uint64_t(targets) * 4);
    if (!haveWeights)
        printLogf(ELL_ERROR, "morph controller \"%s\": %u weights do not fit their record; they count as 0", getId(),
                  targets);
    const char* base = withoutHash(Database->text(data.at(0)));
    Morphs.reserve(size_t(targets) + 1);
    RefPtr<IColladaMesh> baseMesh = Database->createMesh(driver, base);
    // The base may itself be the result of another controller, so that lookup follows when no
    // geometry has the name.
    if (!baseMesh) baseMesh = Database->createControllerMesh(driver, base, root);
    if (!baseMesh) {
        printLogf(ELL_ERROR, "morph controller \"%s\": base \"%s\" not found; the mesh has no buffers", getId(),
                  base ? base : "");
        return;
    }
    // The base must be entry 0, which puts target i at entry i + 1. Its weight of 1 is only a
    // start value, as blend computes it anew each time.
    Morphs.push_back(SMorphEntry{baseMesh, 1.0f});
    for (uint32_t i = 0; i < targets; ++i) {
        // A target without geometry still gets an entry, with a null mesh, so that entries and
        // weights stay in step. readable() turns it away when blending.
        const SColladaGeometry* geometry = i < controller->MorphTargets.Count ? controller->MorphTargets[i] : nullptr;
        RefPtr<IColladaMesh> target = geometry ? Database->createMesh(driver, geometry) : nullptr;
        Morphs.push_back(SMorphEntry{target, haveWeights ? weights.f32(4 * i) : 0.0f});
    }
    // Only the slots are made here; their buffers stay null until bindToDriver.
    Outputs.resize(baseMesh->getMeshBufferCount());
}

CColladaMorphingMesh::~CColladaMorphingMesh() {
    Outputs.clear();
    Morphs.clear();
}

uint32_t CColladaMorphingMesh::getMeshBufferCount() const {
    return Morphs.empty() ? 0 : Morphs[0].Mesh->getMeshBufferCount();
}

RefPtr<CMeshBuffer> CColladaMorphingMesh::getMeshBuffer(uint32_t index) const {
    return index < Outputs.size() ? Outputs[index].Buffer : nullptr;
}

RefPtr<CMaterial> CColladaMorphingMesh::getMaterial(uint32_t index) const {
    return index < Outputs.size() ? Outputs[index].Material : nullptr;
}

RefPtr<CMaterialVertexAttributeMap> CColladaMorphingMesh::getMaterialVertexAttributeMap(uint32_t index) const {
    return index < Outputs.size() ? Outputs[index].AttributeMap : nullptr;
}

// The base gets the material as well, even when the index has no output slot here.
void CColladaMorphingMesh::setMaterial(uint32_t index, CMaterial* material, CMaterialVertexAttributeMap* map) {
    if (!Morphs.empty()) Morphs[0].Mesh->setMaterial(index, material, map);
    if (index >= Outputs.size()) return;
    Outputs[index].Material = material;
    Outputs[index].AttributeMap = map;
}

const box3d& CColladaMorphingMesh::getBoundingBox() const {
    return Morphs.empty() ? kNoBox : Morphs[0].Mesh->getBoundingBox();
}

SColladaMeshData* CColladaMorphingMesh::getMeshData() const {
    return Morphs.empty() ? nullptr : Morphs[0].Mesh->getMeshData();
}

// Starts from the position and normal bits that the output streams have and drops those the shader
// of the technique's first pass doesn't read. With a shader that reads only positions, no normals
// are requested; without a material, renderer or shader both bits stay.
uint32_t CColladaMorphingMesh::requestMask(uint32_t index) const {
    const CMeshBuffer* out = index < Outputs.size() ? Outputs[index].Buffer.get() : nullptr;
    uint32_t mask = out && out->VertexStreams ? out->VertexStreams->AttributeMask & kPositionAndNormal : 0;
    const CMaterial* material = index < Outputs.size() ? Outputs[index].Material.get() : nullptr;
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
    if (pass && pass->Shader) mask &= pass->Shader->getVertexAttributeMask();
    return mask;
}

void CColladaMorphingMesh::bindToDriver(IVideoDriver* driver, int32_t lazy) {
    if (Morphs.empty()) return;
    IColladaMesh* base = Morphs[0].Mesh.get();
    // The base goes first because its buffers are the source of the output streams below.
    base->bindToDriver(driver, lazy);
    for (uint32_t i = 0; i < Outputs.size(); ++i) {
        const RefPtr<CMeshBuffer> source = base->getMeshBuffer(i);
        if (!source || !source->VertexStreams) continue;
        SOutput& out = Outputs[i];
        // The buffer object is made once and kept when binding is repeated; its streams are
        // replaced each time.
        if (!out.Buffer) {
            out.Buffer = RefPtr<CMeshBuffer>(new CMeshBuffer());
            out.Buffer->PrimitiveStream = source->PrimitiveStream;
            out.Buffer->RuntimeFilled = 1;
        }
        // Every attribute but position and normal is the base's; those two are float triples
        // without storage until the driver gives them some.
        RefPtr<CVertexStreams> streams = CVertexStreams::copy(*source->VertexStreams);
        if (!streams) continue;
        for (uint32_t attribute : {uint32_t(EVA_POSITION), uint32_t(EVA_NORMAL)}) {
            SVertexStream* s = streams->findStream(attribute);
            if (s == streams->getStreamsEnd()) continue;
            s->clear();
            s->ValueType = EVVT_FLOAT;
            s->ComponentCount = 3;
        }
        // The copied flag describes the base's positions, while the blended ones are plain floats.
        streams->Flags &= uint16_t(~CVertexStreams::EVSF_NORMALIZED_POSITION);
        streams->updateFlags(false);
        out.Buffer->VertexStreams = streams;
        // With lazy at 1 no storage is requested yet: clearing the prepared mark leaves that to
        // onPrepareBufferForRendering.
        if (lazy == 1) {
            setBufferPrepared(i, false);
        } else if (driver) {
            const SPrimitiveDescription& p = source->PrimitiveStream;
            driver->bindProcessedVertices(1, p.FirstVertex, p.EndVertex, streams->AttributeMask & kPositionAndNormal,
                                          streams.get(), &out.Binding, true);
            setBufferPrepared(i, true);
        }
    }
}

uint32_t CColladaMorphingMesh::onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index) {
    if (Morphs.empty()) return 0;
    // The base is prepared before anything else, since blend reads its vertices.
    const uint32_t a = Morphs[0].Mesh->onPrepareBufferForRendering(pass, driver, index);
    if (index >= Outputs.size() || !Outputs[index].Buffer || !driver) return a;
    SOutput& out = Outputs[index];
    const SPrimitiveDescription& p = out.Buffer->PrimitiveStream;
    const uint32_t mask = requestMask(index);
    const uint32_t bit = 1u << (index & 31);
    if (pass == 1) {
        const uint32_t r = driver->bindProcessedVertices(0, p.FirstVertex, p.EndVertex, mask,
                                                         out.Buffer->VertexStreams.get(), &out.Binding, false);
        // Until the driver reports the binding as ready there is no storage to write, so blending
        // waits and the caller gets the driver's answer.
        if (r & EBPV_READY) {
            setBufferPrepared(index, true);
            blend(index);
        }
        return r;
    }
    // A prepared buffer still holds its last blend, so it is computed again only when its dirty
    // bit is set.
    if (isBufferPrepared(index)) {
        if (DirtyMask & bit) {
            blend(index);
            DirtyMask &= ~bit;
        }
        return a;
    }
    const uint32_t r = driver->bindProcessedVertices(1, p.FirstVertex, p.EndVertex, mask,
                                                     out.Buffer->VertexStreams.get(), &out.Binding, false);
    // This path doesn't set the prepared mark, so a later call binds and blends again unless the
    // mark is set elsewhere.
    if (r & EBPV_READY) blend(index);
    return r;
}

void CColladaMorphingMesh::onBufferRendered(IVideoDriver* driver, uint32_t index) {
    // The mask is worked out anew from the current material, so it matches the one used for
    // binding only if material and technique haven't changed in between.
    if (driver && index < Outputs.size() && Outputs[index].Buffer)
        driver->releaseVertexBinding(0, Outputs[index].Buffer->VertexStreams.get(), requestMask(index), nullptr);
    setBufferPrepared(index, false);
}

// Whether an entry can serve as a source: its positions must cover vertices [0, end). Missing
// normals don't rule it out.
bool CColladaMorphingMesh::readable(uint32_t entry, uint32_t index, uint32_t end) {
    const IColladaMesh* mesh = Morphs[entry].Mesh.get();
    const RefPtr<CMeshBuffer> buffer = mesh ? mesh->getMeshBuffer(index) : nullptr;
    const SVertexStream* position = buffer ? usable(buffer->VertexStreams.get(), EVA_POSITION) : nullptr;
    if (position && covers(position, end)) return true;
    // blend asks again on each run, so only the first failure of this mesh is logged.
    if (!LoggedUnreadable) {
        LoggedUnreadable = true;
        printLogf(ELL_ERROR, "morph \"%s\": entry %u has no buffer %u of %u vertices; it is left out", getId(), entry,
                  index, end);
    }
    return false;
}

void CColladaMorphingMesh::blend(uint32_t index) {
    kzf::ProfileScope scope("[Quarra] Morph blend");
    if (Morphs.empty() || index >= Outputs.size() || !Outputs[index].Buffer) return;
    // Method 0 gives the base what the targets leave over: target weights 0.3 and 0.2 make it 0.5,
    // and a sum above 1 makes it negative. With other methods the base keeps 1 and the targets are
    // added on top.
    Morphs[0].Weight = 1.0f;
    if (Method == 0 && Morphs.size() >= 2)
        for (size_t k = 1; k < Morphs.size(); ++k) Morphs[0].Weight -= Morphs[k].Weight;

    const RefPtr<CMeshBuffer> base = Morphs[0].Mesh->getMeshBuffer(index);
    if (!base) return;
    const uint32_t s = base->PrimitiveStream.FirstVertex;
    // EndVertex is exclusive; an empty or reversed range gives 0 vertices rather than a wrapped
    // count.
    const uint32_t n = base->PrimitiveStream.EndVertex > s ? base->PrimitiveStream.EndVertex - s : 0;
    CVertexStreams* out = Outputs[index].Buffer->VertexStreams.get();
    SVertexStream* outPosition = usable(out, EVA_POSITION);
    if (!outPosition || !covers(outPosition, s + n)) return;
    SVertexStream* outNormal = usable(out, EVA_NORMAL);
    // Normals are optional: if they don't fit, positions are still blended.
    if (outNormal && !covers(outNormal, s + n)) outNormal = nullptr;

    // Finds the first entry that counts, by the size of its weight so that negative ones qualify
    // too. With a base weight of 0 and a single target at 1 this is entry 1, which is then simply
    // copied.
    uint32_t first = 0;
    while (first < Morphs.size() && !(std::fabs(Morphs[first].Weight) > 1e-6f && readable(first, index, s + n))) ++first;

    auto stride = [](const SVertexStream* stream) { return uint32_t(stream->Stride ? stream->Stride : 12); };
    // Moves a mapped pointer to vertex s, so that the loops below count from 0 in sources and
    // output alike.
    auto at = [s, &stride](const SVertexStream* stream, const void* data) {
        return const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) + stream->Offset + size_t(s) * stride(stream);
    };
    uint8_t* positions = static_cast<uint8_t*>(outPosition->Buffer->map(EBA_CLIENT_WRITE));
    if (!positions) return;
    uint8_t* normals = outNormal ? static_cast<uint8_t*>(outNormal->Buffer->map(EBA_CLIENT_WRITE)) : nullptr;
    const uint32_t outPositionStride = stride(outPosition), outNormalStride = normals ? stride(outNormal) : 0;
    positions = at(outPosition, positions);
    uint8_t* const normalBase = normals;
    if (normals) normals = at(outNormal, normals);

    if (first == Morphs.size()) {
        // Nothing weighs anything: the shape collapses to the origin rather than keeping stale data.
        for (uint32_t v = 0; v < n; ++v) {
            std::memset(positions + size_t(v) * outPositionStride, 0, 12);
            if (normals) std::memset(normals + size_t(v) * outNormalStride, 0, 12);
        }
    } else {
        // The sources, mapped once: the first, then every later one whose weight is not 0.
        Sources.clear();
        for (size_t k = first; k < Morphs.size(); ++k) {
            const float w = Morphs[k].Weight;
            // The first entry has already been tested. Later ones are skipped only at exactly 0,
            // so a weight of 1e-7 still contributes.
            if (k != first && (w == 0.0f || !readable(uint32_t(k), index, s + n))) continue;
            const RefPtr<CMeshBuffer> buffer = Morphs[k].Mesh->getMeshBuffer(index);
            SSource source{};
            source.Weight = w;
            source.Position = usable(buffer->VertexStreams.get(), EVA_POSITION);
            source.Normal = usable(buffer->VertexStreams.get(), EVA_NORMAL);
            // A source whose normals don't fit still adds its positions.
            if (source.Normal && !covers(source.Normal, s + n)) source.Normal = nullptr;
            source.Positions = static_cast<const uint8_t*>(source.Position->Buffer->map(EBA_READ));
            if (!source.Positions) continue;
            source.Positions = at(source.Position, source.Positions);
            if (normals && source.Normal) {
                source.Normals = static_cast<const uint8_t*>(source.Normal->Buffer->map(EBA_READ));
                if (source.Normals) source.Normals = at(source.Normal, source.Normals);
            }
            Sources.push_back(source);
        }
        // Without normals in the first source none are blended.
        const bool blendNormals = normals && !Sources.empty() && Sources[0].Normals;
        // One source, or two blended in one pass, need no chunks.
        const uint32_t chunk = Sources.size() == 1 || (Sources.size() == 2 && !blendNormals) ? std::max(n, 1u) : kChunk;
        // With 1200 vertices and chunks of 512 the passes handle 512, 512 and 176 vertices.
        for (uint32_t c = 0; c < n; c += chunk) {
            const uint32_t m = std::min(chunk, n - c);
            size_t j = 0;
            if (Sources.size() >= 2 && !blendNormals) {
                const SSource& a = Sources[0];
                const SSource& b = Sources[1];
                uint8_t* o = positions + size_t(c) * outPositionStride;
                const uint8_t* pa = a.Positions + size_t(c) * stride(a.Position);
                const uint8_t* pb = b.Positions + size_t(c) * stride(b.Position);
                if (flat(o, outPositionStride, pa, stride(a.Position)) && flat(o, outPositionStride, pb, stride(b.Position))) {
                    writeTwo(o, pa, pb, m, a.Weight, b.Weight);
                    // The first two sources are done, so the loop below goes on with the third. If
                    // the arrays weren't flat, j stays 0 and it handles them all.
                    j = 2;
                }
            }
            for (; j < Sources.size(); ++j) {
                const SSource& src = Sources[j];
                // The first source overwrites what the storage held before; the later ones add to
                // it.
                auto apply = j == 0 ? writeWeighted : addWeighted;
                apply(positions + size_t(c) * outPositionStride, outPositionStride,
                      src.Positions + size_t(c) * stride(src.Position), stride(src.Position), m, src.Weight);
                // The sums are stored as they come; normals aren't brought back to unit length
                // here.
                if (blendNormals && src.Normals)
                    apply(normals + size_t(c) * outNormalStride, outNormalStride,
                          src.Normals + size_t(c) * stride(src.Normal), stride(src.Normal), m, src.Weight);
            }
        }
        // Each chunk reads from all the sources, so they stay mapped until the last chunk is done.
        for (const SSource& src : Sources) {
            src.Position->Buffer->unmap();
            if (src.Normals) src.Normal->Buffer->unmap();
        }
    }
    outPosition->Buffer->unmap();
    if (normalBase) outNormal->Buffer->unmap();
}

} // namespace quarra
