/*
 * Collects the vertices of many small draws in one pair of arrays and issues them as a single
 * engine call. The append methods copy geometry behind what the current record holds; flush draws
 * that record with the material of the current mode and then empties it. The engine's buffers only
 * point at the arrays, so reserve hands them the new memory when the arrays grow. Mode, blur and
 * matrix settings are read when the batch is drawn, not when vertices are appended, so pending
 * vertices must be flushed before such a setting changes.
 */
#include "swfplayer/swf/DrawBatcher.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/host/PlayerContext.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

using namespace quarra;

namespace {

constexpr int32_t kInitialVertices = 1024;
// 16-bit indices reach no further; a batch that would need more is drawn first.
constexpr int32_t kMaxBatchVertices = 65536;

// The techniques of the drawing modes, in the order their entries are filled.
const struct {
    int32_t entry;
    const char* technique;
} kTechniqueRows[] = {{0, "default"},
                      {1, "default"},
                      {SDM_MULTIPLY, "multiply"},
                      {SDM_SCREEN, "screen"},
                      {SDM_OVERLAY, "overlay"},
                      {SDM_OFFSCREEN, "default_premultiply"},
                      {SDM_OFFSCREEN_COPY, "demultiply"},
                      {SDM_BLUR_H, "blurh"},
                      {SDM_BLUR_V, "blurv"},
                      {SDM_COLOR_MATRIX, "color"},
                      {SDM_MASK, "default"},
                      {SDM_DEBUG, "default"}};

// Applies `change` to a copy of the pass's state; the pass is marked changed only when the
// state differs.
template <typename F>
void editPass(TechniqueEntry& entry, F change) {
    CMaterial* material = entry.material.get();
    // Without a material, renderer or pass the edit is skipped. The state sits in the renderer's
    // pass and not in the material, so a change reaches the other entries that use the same
    // technique.
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer) return;
    const uint8_t technique = material->getTechnique();
    const SRenderPass* pass = renderer->getPass(technique, 0);
    if (!pass) return;
    SRenderState state = pass->RenderState;
    change(state);
    renderer->setPassRenderState(technique, 0, state);
}

} // namespace

void bindSwfVertexStreams(CVertexStreams* streams, IBuffer* buffer) {
    if (!streams) return;
    SVertexStream layout[3];
    // The offsets follow SwfVertex: u and v take bytes 0 to 7, the colour 8 to 11, and x, y, z 12
    // to 23, which gives the stride of 24. Streams of other attributes are left as they are.
    layout[0] = {RefPtr<IBuffer>(buffer), 12, EVA_POSITION, EVVT_FLOAT, 3, 24};
    layout[1] = {RefPtr<IBuffer>(buffer), 0, EVA_TEXCOORD0, EVVT_FLOAT, 2, 24};
    layout[2] = {RefPtr<IBuffer>(buffer), 8, EVA_COLOR0, EVVT_UNSIGNED_BYTE, 4, 24};
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s)
        for (const SVertexStream& l : layout)
            if (s->Attribute == l.Attribute) {
                const uint16_t attribute = s->Attribute;
                *s = l;
                s->Attribute = attribute;
            }
    streams->updateSingleBufferFlag(false);
}

DrawBatcher::DrawBatcher() = default;

DrawBatcher::~DrawBatcher() {
    whiteTexture_ = nullptr;
    currentTexture_ = nullptr;
    for (int32_t i = SDM_COUNT - 1; i >= 0; --i) {
        techniques_[i].material = nullptr;
        techniques_[i].renderer = nullptr;
    }
    // The buffers point at the arrays without owning them.
    if (vertexBuffer_) vertexBuffer_->setData(0, nullptr, false);
    if (indexBuffer_) indexBuffer_->setData(0, nullptr, false);
    streams_ = nullptr;
    indexBuffer_ = nullptr;
    vertexBuffer_ = nullptr;
}

void DrawBatcher::init(IVideoDriver* driver) {
    driver_ = driver;
    streams_ = CVertexStreams::allocateForAttributeCount(1, 1u << EVA_COLOR0);
    // Comes before the driver check because record() indexes records_ even when there is no
    // driver.
    startRecord();
    if (!driver_) return;
    vertexBuffer_ = driver_->createBuffer(EBT_VERTEX, EBU_CLIENT, 0, nullptr, true);
    indexBuffer_ = driver_->createBuffer(EBT_INDEX, EBU_CLIENT, 0, nullptr, true);
    bindSwfVertexStreams(streams_.get(), vertexBuffer_.get());
    // Runs last, since it gives the array memory to the buffers created above.
    reserve(kInitialVertices);
}

void DrawBatcher::loadTechniques(CMaterialRenderer* renderer) {
    if (!renderer) return;
    for (const auto& row : kTechniqueRows) {
        // Modes without a row (2, 5 to 12 and 14) get no material, so entryFor sends them to entry
        // 0. Rows that name the same technique still get a material each, and with it parameter
        // values of their own.
        TechniqueEntry& e = techniques_[row.entry];
        e.renderer = RefPtr<CMaterialRenderer>(renderer);
        e.material = CMaterial::allocate(renderer);
        e.textureParam = renderer->getParameterIDByType(ESPT_TEXTURE, 0, false);
        e.channelParam = renderer->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0, false);
        e.additiveParam = renderer->getParameterID("additive-color");
        e.blurSizeParam = renderer->getParameterID("blur-size");
        e.colorMatrixParam = renderer->getParameterID("color-matrix");
        e.colorOffsetParam = renderer->getParameterID("color-matrix2");
        const uint8_t id = renderer->getTechniqueID(row.technique);
        if (id == 255) {
            swf_trace("unsupported blend mode technique: %s\n", row.technique);
        } else if (e.material) {
            e.material->setTechnique(id);
        }
    }
}

// Only record 0 is ever used. Its primitive type survives the restart, so the next append of the
// same type does not count as a change.
void DrawBatcher::startRecord() {
    if (records_.size() == 0) records_.resize(1);
    currentRecord_ = 0;
    BatchRecord& r = records_[0];
    r.firstVertex = r.firstIndex = r.vertexCount = r.indexCount = 0;
}

void DrawBatcher::reserve(int32_t count) {
    if (capacity_ >= count) return;
    const int32_t oldVertices = vertices_.size();
    if (!vertices_.resize(count)) return;
    std::memset(static_cast<void*>(vertices_.data() + oldVertices), 0, size_t(count - oldVertices) * sizeof(SwfVertex));
    const int32_t oldIndices = indices_.size();
    if (!indices_.resize(2 * count)) return;
    std::memset(indices_.data() + oldIndices, 0, size_t(2 * count - oldIndices) * sizeof(uint16_t));
    // Raised only after both arrays have grown. The append methods compare it with what they need
    // after calling reserve, and give up the draw when growing failed.
    capacity_ = count;
    // Resizing may have moved the arrays, so the buffers must be pointed at them again. For 1024
    // vertices the vertex buffer is given 1024 x 24 = 24576 bytes.
    if (vertexBuffer_) vertexBuffer_->setData(uint32_t(count) * sizeof(SwfVertex), vertices_.data(), false);
    if (indexBuffer_) indexBuffer_->setData(uint32_t(count) * 2, indices_.data(), false);
}

void DrawBatcher::appendArrays(CVertexStreams* streams, int32_t primitiveType) {
    if (!streams) return;
    // Texture coordinates lie at offset 0 of SwfVertex, so the start of this stream's buffer is
    // read as an array of whole vertices. The streams must therefore have the layout that
    // bindSwfVertexStreams sets.
    const SVertexStream* s = streams->findStream(EVA_TEXCOORD0);
    if (s == streams->getStreamsEnd() || !s->Buffer || !s->Buffer->Data) return;
    const uint32_t n = streams->VertexCount;
    // The vertices must lie inside the buffer they are said to be in.
    if (uint64_t(n) * sizeof(SwfVertex) > s->Buffer->Size) return;
    appendArrays(static_cast<const SwfVertex*>(s->Buffer->Data), int32_t(n), primitiveType);
}

void DrawBatcher::appendArrays(const SwfVertex* source, int32_t n, int32_t primitiveType) {
    if (!source || n <= 0) return;
    // The 2 leaves room for the vertices that may be repeated to join strips; it is reserved for
    // other primitive types as well, which keeps the check simple. The largest draw accepted is
    // thus 65534 vertices.
    if (n + 2 > kMaxBatchVertices) {
        swf_log("draw of %d vertices is more than one batch holds\n", int(n));
        return;
    }
    {
        const BatchRecord& rec = record();
        const int64_t needed = int64_t(rec.firstVertex) + rec.vertexCount + n + 2;
        // A batch that would outgrow the arrays is drawn rather than enlarged. With capacity 1024
        // and 1000 vertices pending, a draw of 30 needs 1032, so the 1000 are drawn first and the
        // 30 start a new batch without any growth. The arrays grow only when a draw does not fit
        // an empty batch, as one of 2000 vertices would, which raises the capacity to 2002.
        if (needed >= capacity_ || needed > kMaxBatchVertices || rec.primitiveType != primitiveType) {
            flush();
            record().primitiveType = primitiveType;
        }
    }
    BatchRecord& rec = record();
    reserve(rec.firstVertex + rec.vertexCount + n + 2);
    if (capacity_ < rec.firstVertex + rec.vertexCount + n + 2) return;
    int32_t next = rec.firstVertex + rec.vertexCount;
    int32_t index = rec.firstIndex + rec.indexCount;
    const int32_t start = next;
    SwfVertex* v = vertices_.data();
    uint16_t* idx = indices_.data();
    // Repeating the first vertex here and the last one below joins strips through triangles
    // without area. Strips a0 to a3 and b0 to b3 become a0 a1 a2 a3 a3 b0 b0 b1 b2 b3 b3, so the
    // first adds 5 vertices and the second 6. The triangles that mix both strips each hold one
    // vertex twice and draw nothing.
    if (primitiveType == SWF_TRIANGLE_STRIP && rec.vertexCount > 0) {
        v[next] = source[0];
        idx[index++] = uint16_t(next++);
    }
    for (int32_t i = 0; i < n; ++i) {
        v[next] = source[i];
        idx[index++] = uint16_t(next++);
    }
    if (primitiveType == SWF_TRIANGLE_STRIP) {
        v[next] = source[n - 1];
        idx[index++] = uint16_t(next++);
    }
    // The repeated vertices get indices of their own, so both counts rise by the same amount.
    rec.vertexCount += next - start;
    rec.indexCount += next - start;
}

void DrawBatcher::appendIndexed(const SwfVertex* source, int32_t n, const uint16_t* sourceIndices, int32_t m) {
    if (!source || n <= 0 || !sourceIndices || m <= 0) return;
    if (n > kMaxBatchVertices || m > kMaxBatchVertices) {
        swf_log("draw of %d vertices is more than one batch holds\n", int(n));
        return;
    }
    // An index past the draw's own vertices would read another draw's (or none).
    for (int32_t i = 0; i < m; ++i)
        if (sourceIndices[i] >= n) {
            swf_log("triangle index %d beyond the %d vertices of its draw\n", int(sourceIndices[i]), int(n));
            return;
        }
    {
        const BatchRecord& rec = record();
        const int64_t vertexEnd = int64_t(rec.firstVertex) + rec.vertexCount + n;
        // Vertices and indices are checked separately because an indexed draw may have more of
        // either. A quad with 4 vertices and 6 indices, for example, uses up the index room first.
        if (vertexEnd >= capacity_ || vertexEnd > kMaxBatchVertices ||
            int64_t(rec.firstIndex) + rec.indexCount + m > capacity_ || rec.primitiveType != SWF_TRIANGLE_LIST) {
            flush();
            record().primitiveType = SWF_TRIANGLE_LIST;
        }
    }
    BatchRecord& rec = record();
    const int32_t vertexEnd = rec.firstVertex + rec.vertexCount + n;
    const int32_t indexEnd = rec.firstIndex + rec.indexCount + m;
    reserve(vertexEnd > indexEnd ? vertexEnd : indexEnd);
    if (capacity_ < vertexEnd || capacity_ < indexEnd) return;
    const int32_t base = rec.firstVertex + rec.vertexCount;
    uint16_t* idx = indices_.data() + rec.firstIndex + rec.indexCount;
    // Indices count from the draw's own first vertex and are shifted to its place in the batch:
    // with 10 vertices pending, 0, 1, 2 become 10, 11, 12. The limit of 65536 vertices keeps the
    // highest result at 65535, the last value 16 bits hold.
    for (int32_t i = 0; i < m; ++i) idx[i] = uint16_t(base + sourceIndices[i]);
    std::memcpy(static_cast<void*>(vertices_.data() + base), source, size_t(n) * sizeof(SwfVertex));
    rec.vertexCount += n;
    rec.indexCount += m;
}

TechniqueEntry& DrawBatcher::entryFor(int32_t drawMode) {
    if (drawMode >= 0 && drawMode < SDM_COUNT && techniques_[drawMode].material) return techniques_[drawMode];
    return techniques_[0];
}

SRenderPass* DrawBatcher::passOf(TechniqueEntry& entry) {
    CMaterial* material = entry.material.get();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    return renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
}

void DrawBatcher::setTexture(ITexture* texture) {
    // Setting the same texture again keeps the batch open. For another one the pending vertices
    // are drawn first, as they were meant for the old texture.
    if (currentTexture_.get() == texture) return;
    flush();
    currentTexture_ = RefPtr<ITexture>(texture);
}

void DrawBatcher::setAdditive(bool on, const float color[4]) {
    additiveOn_ = on;
    // Switching off, or passing no colour, keeps the stored colour; flush uses it only while the
    // flag is on.
    if (on && color) std::memcpy(additiveColor_, color, sizeof additiveColor_);
}

void DrawBatcher::prepareDebugEntry() {
    // Debug mode 1 draws filled, blended shapes; the other nonzero modes draw unblended outlines
    // one unit wide.
    const bool blended = debugMode == 1;
    editPass(techniques_[SDM_DEBUG], [blended](SRenderState& s) {
        s.LineWidth = 1.0f;
        s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
        s.BlendEnable = blended;
        s.DepthTestEnable = 0;
        s.PolygonModeFront = s.PolygonModeBack = blended ? EPM_FILL : EPM_LINE;
    });
}

void DrawBatcher::flush() {
    if (records_.size() == 0 || record().vertexCount == 0) return;
    // Done only when there is something to draw, and before the texture is handed to the material.
    if (glyphContext) PlayerContext::unlockGlyphCaches(glyphContext);
    const BatchRecord& rec = record();
    if (streams_) streams_->VertexCount = uint32_t(rec.vertexCount);

    TechniqueEntry* entry;
    ITexture* texture;
    // Entries of one technique share its passes: the debug states go back once drawn, so that
    // normal drawing with the same technique keeps its own.
    SRenderPass* debugPass = nullptr;
    SRenderState normalState;
    if (debugMode != 0) {
        entry = &entryFor(SDM_DEBUG);
        debugPass = passOf(*entry);
        // Has to be copied before prepareDebugEntry changes the pass, or the debug states would be
        // put back after the draw.
        if (debugPass) normalState = debugPass->RenderState;
        prepareDebugEntry();
        texture = whiteTexture_.get();
    } else {
        entry = &entryFor(currentMode);
        texture = currentTexture_.get();
    }
    if (CMaterial* m = entry->material.get()) {
        m->setParameterTexture(entry->textureParam, 0, texture);
        if (entry->channelParam != 0xFFFF && texture) {
            // A texture with alpha alone has no colour to sample, so the effect is given (1, 1, 1,
            // 0) for it and zeros for other formats.
            const bool alphaOnly = texture->getPixelFormat() == video::EPF_A8;
            const float c = alphaOnly ? 1.0f : 0.0f;
            m->setParameterCvtFloat4(entry->channelParam, 0, vector4d(c, c, c, 0));
        }
        if (entry->additiveParam != 0xFFFF) {
            // Set for each batch, even when the colour is off, so that the material does not keep
            // an earlier batch's colour.
            const float* a = additiveOn_ ? additiveColor_ : nullptr;
            m->setParameterCvtFloat4(entry->additiveParam, 0, a ? vector4d(a[0], a[1], a[2], a[3]) : vector4d());
        }
        if (entry->blurSizeParam != 0xFFFF && texture) {
            // The blur size is turned into a share of the texture along the blurred axis: 4 on a
            // height of 256 gives 0.015625. A side of zero is skipped to avoid dividing by it.
            if (currentMode == SDM_BLUR_V && texture->getHeight())
                m->setParameterCvtFloat(entry->blurSizeParam, 0, blurSize / float(texture->getHeight()));
            else if (currentMode == SDM_BLUR_H && texture->getWidth())
                m->setParameterCvtFloat(entry->blurSizeParam, 0, blurSize / float(texture->getWidth()));
        }
        if (entry->colorMatrixParam != 0xFFFF && currentMode == SDM_COLOR_MATRIX) {
            m->setParameterMatrix(entry->colorMatrixParam, 0, matrix4(colorMatrix));
            m->setParameterCvtFloat4(entry->colorOffsetParam, 0,
                                     vector4d(colorOffsets[0], colorOffsets[1], colorOffsets[2], colorOffsets[3]));
        }
    }
    if (driver_) {
        CMaterial* m = entry->material.get();
        // The technique number 255 stands for none and goes with a null material.
        driver_->setMaterial(m, m ? m->getTechnique() : 255, nullptr);
        SPrimitiveDescription d;
        d.IndexBuffer = indexBuffer_;
        // The record starts at vertex and index 0, so its counts are also the end positions in the
        // buffers.
        d.IndexOffset = 0;
        d.IndexCount = uint32_t(rec.indexCount);
        d.FirstVertex = 0;
        d.EndVertex = uint32_t(rec.vertexCount);
        d.IndexType = EIT_16BIT;
        d.PrimitiveType = uint16_t(rec.primitiveType);
        driver_->drawPrimitives(streams_.get(), d);
    }
    if (debugPass) {
        CMaterial* m = entry->material.get();
        // A non-null debugPass implies that the entry has a material and a renderer, so neither is
        // tested again.
        m->getRenderer()->setPassRenderState(m->getTechnique(), 0, normalState);
    }
    startRecord();
}

void DrawBatcher::reset() {
    if (streams_) streams_->VertexCount = 0;
    // Vertices not yet flushed are discarded here, not drawn.
    startRecord();
    if (additiveOn_) {
        flush();
        additiveOn_ = false;
    }
    // Resets the states that debug drawing and masks change, in the pass entry 0 shares with the
    // other entries of its technique.
    editPass(techniques_[0], [](SRenderState& s) {
        s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
        s.BlendEnable = 1;
        s.DepthTestEnable = 0;
        s.PolygonModeFront = s.PolygonModeBack = EPM_FILL;
        s.StencilTestEnable = 0;
    });
}

void DrawBatcher::clearTextures() {
    if (currentTexture_) {
        // The pending vertices still need the texture, so they are drawn before it is let go.
        flush();
        currentTexture_ = nullptr;
    }
    // Materials keep the texture of their last batch, so clearing currentTexture_ alone would
    // leave it referenced.
    for (TechniqueEntry& e : techniques_)
        if (e.material) e.material->setParameterTexture(e.textureParam, 0, nullptr);
}

void DrawBatcher::setDepthState(int32_t kind) {
    if (kind != 0 && kind != 2 && kind != 3) return;
    // Writing a mask puts its shape into the depth buffer only (Less or Equal, no colour, no
    // blending); content under masks shows where the innermost one wrote its depth (Equal);
    // without masks the depth buffer is left alone and blending stays as the mode set it.
    const uint32_t masked = kind != 0, writing = kind == 2;
    // Changes the pass at once without flushing, so vertices still pending would be drawn with the
    // new depth states. The pass is the one of currentMode, which must therefore be set
    // beforehand.
    editPass(entryFor(currentMode), [masked, writing](SRenderState& s) {
        if (masked) {
            s.DepthFunc = writing ? ECF_LEQUAL : ECF_EQUAL;
            s.BlendEnable = !writing;
        } else {
            s.StencilTestEnable = 0;
        }
        s.DepthTestEnable = masked;
        s.DepthMask = writing;
        s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = !writing;
    });
}

} // namespace swfplayer
