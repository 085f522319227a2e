/*
 * Skins mesh buffers by bone matrices, either in a shader or on the processor. For a buffer entry,
 * bindBuffer() builds output streams that share the source's data and adds streams over the skin's
 * bone records; prepareBuffer() later calls skin() in the pass that suits the technique. The
 * shader path uploads a palette of its own as material parameters, while the software path fills
 * the process-wide palette and writes transformed vertices into storage obtained from the driver.
 * A refused skin keeps the source's streams and stays unskinned. bindBuffer() has to come first,
 * since it makes the output.
 */
#include "quarra/collada/IColladaSkinTechnique.h"

#include "quarra/core/Log.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/thread/SpinLock.h"

#include <cstring>

namespace quarra {

namespace {

constexpr uint32_t kSkinAttributes = (1u << EVA_SKIN_WEIGHTS) | (1u << EVA_SKIN_INDICES);

// Around the making of a skin's GPU buffer: one process-wide lock for every skin.
constinit kzf::SpinLock g_skinBufferLock;

// Scratch palette shared by the skins that use the base computeBoneMatrices(). The next skin
// overwrites it, so its matrices must be used before another skin is computed.
std::vector<matrix4> g_palette;

// Opens a render event of the engine debugger for the skinning of one buffer.
struct SRenderEvent {
    SRenderEvent() {
        // The instance is kept so that the destructor ends the event on the same debugger that
        // began it, and does nothing if there was none.
        if ((Debugger = CDebugger::getInstance())) Debugger->beginEvent(CDebugger::EEK_SKIN);
    }
    ~SRenderEvent() {
        if (Debugger) Debugger->endEvent();
    }
    CDebugger* Debugger;
};

// Turns the end pointer that findStream() gives for a missing attribute into null, so callers need
// one test only.
SVertexStream* streamOf(CVertexStreams* streams, uint32_t attribute) {
    if (!streams) return nullptr;
    SVertexStream* s = streams->findStream(attribute);
    return s != streams->getStreamsEnd() ? s : nullptr;
}

// A float stream of three components or more with data, readable for vertices [0, end).
bool readable(const SVertexStream* s, uint32_t end) {
    if (!s || !s->Buffer || s->ValueType != EVVT_FLOAT || s->ComponentCount < 3) return false;
    const uint64_t stride = s->Stride ? s->Stride : 12;
    // The last vertex needs just its own 12 bytes, not a full stride. With offset 12, stride 32
    // and end 10 the buffer must hold 12 + 32 * 9 + 12 = 312 bytes. The sum is done in 64 bits so
    // that large strides and counts cannot wrap.
    return end == 0 || uint64_t(s->Offset) + stride * (end - 1) + 12 <= s->Buffer->Size;
}

// A stride of zero means tightly packed float triples, the same reading as in readable().
uint32_t strideOf(const SVertexStream* s) {
    return s->Stride ? s->Stride : 12;
}

// The matrix-vector products of the skinning loop, written out for the compiler.
inline void accumulatePoint(const float* m, float w, const float* p, float* sum) {
    sum[0] += w * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
    sum[1] += w * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
    sum[2] += w * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
}

// As for points but without the translation, since moving a bone must not bend a direction. The
// sum is not brought back to unit length.
inline void accumulateDirection(const float* m, float w, const float* d, float* sum) {
    sum[0] += w * (m[0] * d[0] + m[4] * d[1] + m[8] * d[2]);
    sum[1] += w * (m[1] * d[0] + m[5] * d[1] + m[9] * d[2]);
    sum[2] += w * (m[2] * d[0] + m[6] * d[1] + m[10] * d[2]);
}

} // namespace

// --- shared ----------------------------------------------------------------------------------

std::vector<matrix4>& IColladaSkinTechnique::getBonePalette() {
    return g_palette;
}

// Looks the joints up by name once and clears the request flag at the end. The table holds the
// addresses of the nodes' absolute matrices, so later movement is seen without a new lookup; the
// nodes must outlive their entries, and a changed skeleton needs the flag set again.
void IColladaSkinTechnique::bindBones() {
    if (!Bones || !(Bones->Flags & SColladaBoneTable::EBF_LOOK_UP_BONES)) return;
    const uint32_t count = Skin ? Skin->BoneCount : 0;
    Bones->Bones.assign(count, nullptr);
    const char* missing = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = Skin->JointNames[i];
        RefPtr<ISceneNode> node = SkeletonRoot && name ? SkeletonRoot->findNodeByScopeID(name) : nullptr;
        if (node)
            Bones->Bones[i] = &node->getAbsoluteTransformation();
        else if (!missing)
            missing = name ? name : "";
    }
    // exchange() lets the warning through once for a skin, however many techniques share it, and
    // only the first missing joint is named.
    if (missing && !Skin->MissingJointLogged.exchange(true))
        printLogf(ELL_WARNING, "skin \"%s\": no node for joint \"%s\"; it counts as the identity", Skin->Name, missing);
    Bones->Flags &= ~uint32_t(SColladaBoneTable::EBF_LOOK_UP_BONES);
}

void IColladaSkinTechnique::computeBoneMatrices() {
    fillPalette(g_palette);
}

// Writes bone matrix times inverse bind matrix for each joint, taking a vertex from the bind pose
// to the bone's present pose. The palette only grows, so it may be longer than this skin's bone
// count, and entries past that count are left over from others.
void IColladaSkinTechnique::fillPalette(std::vector<matrix4>& palette) {
    bindBones();
    const uint32_t count = Skin ? Skin->BoneCount : 0;
    if (palette.size() < count) palette.resize(count);
    // Joints beyond the table, or all of them when there is no table, get a null bone below and
    // count as the identity.
    const uint32_t bound = uint32_t(std::min<size_t>(count, Bones ? Bones->Bones.size() : 0));
    const matrix4* inverse = Skin ? Skin->InverseBindMatrices : nullptr;
    matrix4* out = palette.data();
    for (uint32_t i = 0; i < count; ++i) {
        const matrix4* bone = i < bound ? Bones->Bones[i] : nullptr;
        // The product with an identity is the inverse bind matrix itself, so the multiplication is
        // left out.
        if (!bone || bone->getDefinitelyIdentityMatrix())
            out[i] = inverse[i];
        else
            out[i].setByProduct(*bone, inverse[i]);
        out[i].setDefinitelyIdentityMatrix(false);
    }
}

// Tells whether the bone records reach every vertex of the source. A buffer whose records begin at
// 100 and whose EndVertex is 50 needs a VertexCount of at least 150. The skin's own refusal takes
// precedence, and the error is logged once for a skin.
bool IColladaSkinTechnique::usableFor(const CMeshBuffer* source, uint32_t firstVertex) const {
    if (!Skin) return false;
    const char* why = Skin->Refusal;
    const uint32_t end = source ? source->PrimitiveStream.EndVertex : 0;
    if (!why && uint64_t(firstVertex) + end > Skin->VertexCount) why = "its bone data does not cover the mesh's vertices";
    if (!why) return true;
    if (!Skin->RefusalLogged.exchange(true))
        printLogf(ELL_ERROR, "skin \"%s\": %s; it is not skinned", Skin->Name, why);
    return false;
}

// Makes the output buffer on the first call and refreshes its streams on every call. True means
// that the skin streams point at the bone records; after false there may still be an output, which
// then shows the source as it is.
bool IColladaSkinTechnique::makeSkinnedStreams(CMeshBuffer* source, SColladaSkinnedBufferEntry& entry,
                                               IVideoDriver* driver) {
    if (!source || !source->VertexStreams) return false;
    const CVertexStreams& in = *source->VertexStreams;
    const bool usable = usableFor(source, entry.FirstVertex);
    if (!entry.Output) {
        // Room for the skin attributes is made only here, and only for a usable skin. The software
        // prepareBuffer() relies on it: an output without the index attribute is left alone.
        RefPtr<CVertexStreams> streams = CVertexStreams::allocate(in.AttributeMask | (usable ? kSkinAttributes : 0));
        if (!streams) return false;
        entry.Output = RefPtr<CMeshBuffer>(new CMeshBuffer());
        entry.Output->VertexStreams = streams;
        entry.Output->PrimitiveStream = source->PrimitiveStream;
        entry.Output->RuntimeFilled = 1;
        SVertexStream* indices = streamOf(streams.get(), EVA_SKIN_INDICES);
        entry.IndexStream = indices ? uint32_t(indices - streams->getStreams()) : 0;
    }
    CVertexStreams& out = *entry.Output->VertexStreams;
    // The source's attributes, stream by stream (the buffers are shared).
    out.copyStreams(in, in.AttributeMask & ~kSkinAttributes, 0, true);
    // Copies one entry more than the smaller NormalizerCount, so a count of zero still copies one.
    std::memcpy(out.getNormalizers(), in.getNormalizers(),
                sizeof(SVertexNormalizer) * (std::min(out.NormalizerCount, in.NormalizerCount) + 1u));
    // Takes the normalized-position flag from the source, whose position stream was just copied,
    // and keeps the output's other flags.
    out.Flags = uint16_t((out.Flags & ~CVertexStreams::EVSF_NORMALIZED_POSITION) |
                         (in.Flags & CVertexStreams::EVSF_NORMALIZED_POSITION));
    out.VertexCount = in.VertexCount;
    if (!usable) {
        out.updateFlags(false);
        return false;
    }

    const uint32_t stride = Skin->vertexStride();
    const uint64_t needed = uint64_t(source->PrimitiveStream.EndVertex) * stride;
    if (!Skin->VertexBuffer || Skin->VertexBuffer->Size < needed) {
        kzf::SpinLockGuard guard(g_skinBufferLock);
        // Tested again under the lock, because another thread may have made the buffer while this
        // one waited. The buffer is sized for the whole skin, so that the mesh buffers sharing the
        // skin can share it too.
        if ((!Skin->VertexBuffer || Skin->VertexBuffer->Size < needed) && driver)
            Skin->VertexBuffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, Skin->VertexCount * stride,
                                                      const_cast<uint8_t*>(Skin->VertexData), false);
    }
    if (!Skin->VertexBuffer) {
        out.updateFlags(false);
        return false;
    }
    SVertexStream* indices = out.getStreams() + entry.IndexStream;
    indices->Buffer = Skin->VertexBuffer;
    // A bone record is four index bytes followed by the weights as floats. With FirstVertex 100
    // and a stride of 20, the indices start at byte 2000 and the weights at 2004.
    indices->Offset = entry.FirstVertex * stride;
    indices->ValueType = EVVT_UNSIGNED_BYTE;
    indices->ComponentCount = 4;
    indices->Stride = uint16_t(stride);
    if (SVertexStream* weights = streamOf(&out, EVA_SKIN_WEIGHTS)) {
        weights->Buffer = Skin->VertexBuffer;
        weights->Offset = entry.FirstVertex * stride + 4;
        weights->ValueType = EVVT_FLOAT;
        weights->ComponentCount = Skin->InfluencesPerVertex;
        weights->Stride = uint16_t(stride);
    }
    out.updateFlags(false);
    return true;
}

// --- shader technique ------------------------------------------------------------------------

void CColladaShaderSkinTechnique::computeBoneMatrices() {
    if (!Bones) return;
    // The palette is kept between calls and refilled only when it is too short or marked stale.
    // Whatever moves the bones has to set that flag, or the old pose is uploaded again.
    const bool made = Palette.size() >= (Skin ? Skin->BoneCount : 0);
    if (made && !(Bones->Flags & SColladaBoneTable::EBF_PALETTE_STALE)) return;
    fillPalette(Palette);
    Bones->Flags &= ~uint32_t(SColladaBoneTable::EBF_PALETTE_STALE);
}

uint32_t CColladaShaderSkinTechnique::bindBuffer(SColladaSkinnedBufferEntry& entry, CMeshBuffer* source,
                                                 IVideoDriver* driver, int32_t) {
    // The early bind is only for a buffer whose flags say that its client copy is newer or that it
    // must be reloaded. Testing makeSkinnedStreams() first also ensures that Skin is not null.
    if (makeSkinnedStreams(source, entry, driver) && Skin->VertexBuffer &&
        (Skin->VertexBuffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU)))
        Skin->VertexBuffer->bind(0, 0);
    return 0;
}

// The first pass's shader must have, in either stage, a bone matrix array long enough for the
// skeleton: an array of 32 does not serve 40 bones. After that, every pass must read both weights
// and indices, or it would draw unskinned vertices.
bool CColladaShaderSkinTechnique::supports(const STechnique* technique, uint32_t boneCount) const {
    if (!technique || technique->PassCount == 0 || !technique->Passes) return false;
    const IShader* first = technique->Passes[0].Shader;
    if (!first) return false;
    bool palette = false;
    for (uint32_t stage = 0; stage < 2 && !palette; ++stage) {
        const SShaderParameterDef* p = first->getParameters(stage);
        for (uint16_t i = 0; i < first->getParameterCount(stage); ++i)
            if (p[i].Type == ESPT_BONE_MATRICES && p[i].ArraySize != 0xFFFF && p[i].ArraySize >= boneCount) {
                palette = true;
                break;
            }
    }
    if (!palette) return false;
    for (uint32_t k = 0; k < technique->PassCount; ++k) {
        const IShader* shader = technique->Passes[k].Shader;
        if (!shader || (shader->getVertexAttributeMask() & kSkinAttributes) != kSkinAttributes) return false;
    }
    return true;
}

void CColladaShaderSkinTechnique::skin(uint32_t, SColladaSkinnedBufferEntry& entry, CMeshBuffer*) {
    SRenderEvent event;
    CMaterial* material = entry.Material.get();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer || !Skin || Skin->Refusal) return;
    computeBoneMatrices();
    // Registered renderers keep their ids; one without an id is looked up every time.
    const uint16_t id = renderer->getID();
    const auto it = id != 0xFFFF ? Parameters.find(id) : Parameters.end();
    std::pair<uint16_t, uint16_t> ids;
    if (it != Parameters.end()) {
        ids = it->second;
    } else {
        // An id of 0xFFFF stands for a parameter the renderer lacks. The pair is cached even then,
        // so the search is not repeated at each draw.
        ids = {renderer->getParameterIDByType(ESPT_BONE_MATRICES), renderer->getParameterIDByType(ESPT_WEIGHT_MASK)};
        if (id != 0xFFFF) Parameters.emplace(id, ids);
    }
    const auto [palette, mask] = ids;
    if (palette != 0xFFFF) {
        // The palette can be shorter than the bone count, since computeBoneMatrices() returns
        // early when there is no bone table.
        const uint32_t count = std::min<uint32_t>(Skin->BoneCount, uint32_t(Palette.size()));
        for (uint32_t i = 0; i < count; ++i) material->setParameterMatrix(palette, uint16_t(i), Palette[i]);
    }
    if (mask != 0xFFFF) {
        const uint32_t n = Skin->InfluencesPerVertex;
        // One component for each influence in use, so two influences give (1, 1, 0, 0).
        material->setParameterFloat4(mask, 0, vector4d(n >= 1 ? 1.0f : 0.0f, n >= 2 ? 1.0f : 0.0f,
                                                       n >= 3 ? 1.0f : 0.0f, n >= 4 ? 1.0f : 0.0f));
    }
}

uint32_t CColladaShaderSkinTechnique::prepareBuffer(uint32_t pass, uint32_t index, IVideoDriver*,
                                                    SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) {
    if (pass == 1) skin(index, entry, source);
    return 16;
}

// --- software technique ----------------------------------------------------------------------

uint32_t CColladaSoftwareSkinTechnique::outputMask(const CMeshBuffer* output, const CMaterial* material) const {
    const uint32_t skinned = kSkinnedMask | (SkinsColor ? 1u << EVA_COLOR0 : 0u);
    uint32_t mask = output && output->VertexStreams ? output->VertexStreams->AttributeMask & skinned : 0;
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
    if (pass && pass->Shader) mask &= pass->Shader->getVertexAttributeMask() | 1u;
    return mask;
}

uint32_t CColladaSoftwareSkinTechnique::bindBuffer(SColladaSkinnedBufferEntry& entry, CMeshBuffer* source,
                                                   IVideoDriver* driver, int32_t bindFlag) {
    if (!makeSkinnedStreams(source, entry, driver)) return 0;
    CVertexStreams& out = *entry.Output->VertexStreams;
    const CVertexStreams& in = *source->VertexStreams;
    // Positions, and the directions the source has, get float triples of their own, without
    // storage until the driver gives them some.
    const uint32_t skinned = (kSkinnedMask | (SkinsColor ? 1u << EVA_COLOR0 : 0u)) & in.getUsedAttributeMask();
    for (SVertexStream* s = out.getStreams(); s != out.getStreamsEnd(); ++s) {
        // Skinned streams were just copied from the source and still share its buffers. Clearing
        // them keeps the skinning from writing over the source's own vertices.
        if (!(skinned >> s->Attribute & 1u)) continue;
        s->clear();
        s->ValueType = EVVT_FLOAT;
        s->ComponentCount = 3;
    }
    // Positions are plain floats from here on, so the flag copied from the source no longer holds.
    out.Flags &= uint16_t(~CVertexStreams::EVSF_NORMALIZED_POSITION);
    out.updateFlags(false);
    // No storage is requested in this case. If entry.Binding is unset, prepareBuffer() asks for
    // storage at draw time instead.
    if (bindFlag || !driver) return 0;
    const SPrimitiveDescription& p = source->PrimitiveStream;
    const uint32_t r = driver->bindProcessedVertices(1, p.FirstVertex, p.EndVertex,
                                                     outputMask(entry.Output.get(), entry.Material.get()), &out,
                                                     &entry.Binding, true);
    return (r & EBPV_READY) ? 1 : 0;
}

uint32_t CColladaSoftwareSkinTechnique::prepareBuffer(uint32_t pass, uint32_t index, IVideoDriver* driver,
                                                      SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) {
    // A refused skin keeps the source's bind pose and needs nothing.
    if (!entry.Output || !driver || !entry.Output->VertexStreams ||
        !(entry.Output->VertexStreams->AttributeMask & (1u << EVA_SKIN_INDICES)))
        return 16;
    const SPrimitiveDescription& p = entry.Output->PrimitiveStream;
    const uint32_t mask = outputMask(entry.Output.get(), entry.Material.get());
    uint32_t r;
    if (entry.Binding) {
        // The driver keeps storage for this entry: it is refilled at registration.
        if (pass != 0) return 16;
        r = driver->bindProcessedVertices(1, p.FirstVertex, p.EndVertex, mask, entry.Output->VertexStreams.get(),
                                          &entry.Binding, true);
    } else {
        // Storage for one draw, asked for right before it.
        if (pass == 0) return 16;
        r = driver->bindProcessedVertices(0, p.FirstVertex, p.EndVertex, mask, entry.Output->VertexStreams.get(),
                                          nullptr, false);
    }
    // skin() writes through the output streams' buffers, so the driver must have supplied them
    // first.
    if (r & EBPV_READY) skin(index, entry, source);
    return r;
}

// Writes each vertex as the weighted sum of its positions under its bones. If one bone puts x at 2
// with weight 0.75 and another at 6 with weight 0.25, the result is 3. At most four influences are
// allowed, as w holds four. The memcpy calls let the data lie at any alignment.
void CColladaSoftwareSkinTechnique::skinVertices(uint32_t n, const uint8_t* positions, uint32_t positionStride,
                                                 const uint8_t* normals, uint32_t normalStride,
                                                 const uint8_t* boneData, uint32_t boneStride, uint32_t influences,
                                                 const matrix4* palette, uint8_t* outPositions,
                                                 uint32_t outPositionStride, uint8_t* outNormals,
                                                 uint32_t outNormalStride) {
    if (influences == 1) {
        // Rigid parts (a vehicle's wheels, a character's pieces): one bone a vertex, the
        // general loop's variable-length weight copy and inner loop left out.
        for (uint32_t v = 0; v < n; ++v) {
            const uint8_t* bones = boneData + size_t(v) * boneStride;
            float w;
            std::memcpy(&w, bones + 4, 4);
            float p[3], sp[3] = {0, 0, 0};
            std::memcpy(p, positions + size_t(v) * positionStride, 12);
            const float* m = palette[bones[0]].pointer();
            // A zero weight leaves the sum at zero, which puts the vertex at the origin.
            if (w != 0.0f) accumulatePoint(m, w, p, sp);
            std::memcpy(outPositions + size_t(v) * outPositionStride, sp, 12);
            if (normals) {
                float d[3], sn[3] = {0, 0, 0};
                std::memcpy(d, normals + size_t(v) * normalStride, 12);
                if (w != 0.0f) accumulateDirection(m, w, d, sn);
                std::memcpy(outNormals + size_t(v) * outNormalStride, sn, 12);
            }
        }
        return;
    }
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* bones = boneData + size_t(v) * boneStride;
        float w[4];
        std::memcpy(w, bones + 4, 4 * influences);
        float p[3], sp[3] = {0, 0, 0};
        std::memcpy(p, positions + size_t(v) * positionStride, 12);
        if (normals) {
            float d[3], sn[3] = {0, 0, 0};
            std::memcpy(d, normals + size_t(v) * normalStride, 12);
            // The loop ends at the first zero weight, so used weights must come first in a record:
            // with 0.5, 0, 0.5 the third bone would be ignored.
            for (uint32_t k = 0; k < influences && w[k] != 0.0f; ++k) {
                const float* m = palette[bones[k]].pointer();
                accumulatePoint(m, w[k], p, sp);
                accumulateDirection(m, w[k], d, sn);
            }
            std::memcpy(outNormals + size_t(v) * outNormalStride, sn, 12);
        } else {
            for (uint32_t k = 0; k < influences && w[k] != 0.0f; ++k)
                accumulatePoint(palette[bones[k]].pointer(), w[k], p, sp);
        }
        std::memcpy(outPositions + size_t(v) * outPositionStride, sp, 12);
    }
}

// The same loop for streams that hold directions only. The rules on influence count and weight
// order are those of skinVertices().
void CColladaSoftwareSkinTechnique::skinDirections(uint32_t n, const uint8_t* directions, uint32_t stride,
                                                   const uint8_t* boneData, uint32_t boneStride, uint32_t influences,
                                                   const matrix4* palette, uint8_t* out, uint32_t outStride) {
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* bones = boneData + size_t(v) * boneStride;
        float w[4];
        std::memcpy(w, bones + 4, 4 * influences);
        float d[3], s[3] = {0, 0, 0};
        std::memcpy(d, directions + size_t(v) * stride, 12);
        for (uint32_t k = 0; k < influences && w[k] != 0.0f; ++k) accumulateDirection(palette[bones[k]].pointer(), w[k], d, s);
        std::memcpy(out + size_t(v) * outStride, s, 12);
    }
}

void CColladaSoftwareSkinTechnique::skin(uint32_t, SColladaSkinnedBufferEntry& entry, CMeshBuffer* source) {
    SRenderEvent event;
    if (!Skin || Skin->Refusal || !Skin->VertexData || !entry.Output || !source || !source->VertexStreams) return;
    computeBoneMatrices();
    const uint32_t first = source->PrimitiveStream.FirstVertex, end = source->PrimitiveStream.EndVertex;
    // An empty range has nothing to skin, and a range past the bone records would read beyond
    // them.
    if (end <= first || uint64_t(entry.FirstVertex) + end > Skin->VertexCount) return;
    const uint32_t n = end - first;
    CVertexStreams* in = source->VertexStreams.get();
    CVertexStreams* out = entry.Output->VertexStreams.get();
    const uint32_t boneStride = Skin->vertexStride();
    // Bone records start at the same vertex as the streams do in at() below. With
    // entry.FirstVertex 100 and a range of 10 to 30, the 20 vertices use records 110 to 129.
    const uint8_t* boneData = Skin->VertexData + size_t(entry.FirstVertex + first) * boneStride;
    // Taken after computeBoneMatrices(), which may resize the vector and move its storage.
    const matrix4* palette = g_palette.data();

    SVertexStream* inPosition = streamOf(in, EVA_POSITION);
    SVertexStream* outPosition = streamOf(out, EVA_POSITION);
    if (!readable(inPosition, end) || !readable(outPosition, end)) return;
    SVertexStream* inNormal = streamOf(in, EVA_NORMAL);
    SVertexStream* outNormal = streamOf(out, EVA_NORMAL);
    // Normals are skinned only if both sides can be used; otherwise the positions go on alone.
    if (!readable(inNormal, end) || !readable(outNormal, end)) inNormal = outNormal = nullptr;

    const uint8_t* positions = static_cast<const uint8_t*>(inPosition->Buffer->map(EBA_READ));
    const uint8_t* normals = inNormal ? static_cast<const uint8_t*>(inNormal->Buffer->map(EBA_READ)) : nullptr;
    uint8_t* outPositions = static_cast<uint8_t*>(outPosition->Buffer->map(EBA_CLIENT_WRITE));
    uint8_t* outNormals = outNormal ? static_cast<uint8_t*>(outNormal->Buffer->map(EBA_CLIENT_WRITE)) : nullptr;
    // If a wanted mapping failed, nothing is skinned, but the mappings that succeeded are still
    // undone below.
    if (positions && outPositions && (!inNormal || (normals && outNormals))) {
        auto at = [first](const SVertexStream* s, const uint8_t* base) {
            return const_cast<uint8_t*>(base) + s->Offset + size_t(first) * strideOf(s);
        };
        skinVertices(n, at(inPosition, positions), strideOf(inPosition), normals ? at(inNormal, normals) : nullptr,
                     inNormal ? strideOf(inNormal) : 0, boneData, boneStride, Skin->InfluencesPerVertex, palette,
                     at(outPosition, outPositions), strideOf(outPosition),
                     outNormals ? at(outNormal, outNormals) : nullptr, outNormal ? strideOf(outNormal) : 0);
    }
    if (positions) inPosition->Buffer->unmap();
    if (normals) inNormal->Buffer->unmap();
    if (outPositions) outPosition->Buffer->unmap();
    if (outNormals) outNormal->Buffer->unmap();

    // The further directions the output has room for.
    for (uint32_t attribute : {uint32_t(EVA_TANGENT0), uint32_t(EVA_BINORMAL0), uint32_t(EVA_COLOR0)}) {
        // With SkinsColor set, the first colour stream is transformed as a direction, like the
        // tangents.
        if (attribute == EVA_COLOR0 && !SkinsColor) continue;
        SVertexStream* from = streamOf(in, attribute);
        SVertexStream* to = streamOf(out, attribute);
        // Equal buffers mean that the output still shares the source's stream, and writing there
        // would change the source.
        if (!readable(from, end) || !readable(to, end) || from->Buffer == to->Buffer) continue;
        const uint8_t* src = static_cast<const uint8_t*>(from->Buffer->map(EBA_READ));
        uint8_t* dst = static_cast<uint8_t*>(to->Buffer->map(EBA_CLIENT_WRITE));
        if (src && dst)
            skinDirections(n, src + from->Offset + size_t(first) * strideOf(from), strideOf(from), boneData, boneStride,
                           Skin->InfluencesPerVertex, palette, dst + to->Offset + size_t(first) * strideOf(to),
                           strideOf(to));
        if (src) from->Buffer->unmap();
        if (dst) to->Buffer->unmap();
    }
}

} // namespace quarra
