// Frames, clears, 2D mode, the GL draw and the screen read-back of the OpenGL ES drivers.
#include "quarra/video/CCommonGLDriver.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/SVertexAttributeStreamMap.h"
#include "quarra/video/detail/GLFunctions.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quarra {

namespace {

// Brackets a scope with a debugger event, so that early returns still end it. Does nothing when
// there is no debugger.
class DebugEvent {
public:
    explicit DebugEvent(int32_t kind, const CVertexStreams* streams = nullptr,
                        const SPrimitiveDescription* primitives = nullptr)
        : debugger_(CDebugger::getInstance()) {
        if (!debugger_) return;
        if (streams || primitives)
            debugger_->beginEvent(kind, streams, primitives);
        else
            debugger_->beginEvent(kind);
    }
    ~DebugEvent() {
        if (debugger_) debugger_->endEvent();
    }
    DebugEvent(const DebugEvent&) = delete;
    DebugEvent& operator=(const DebugEvent&) = delete;

private:
    // Held from construction on, so that begin and end go to the same debugger.
    CDebugger* debugger_;
};

// Sets a driver flag for a scope.
class FlagScope {
public:
    FlagScope(uint32_t& flags, uint32_t bit) : flags_(flags), bit_(bit) { flags_ |= bit_; }
    // Clears the bit even if it was already set on entry, so scopes for the same bit must not be
    // nested.
    ~FlagScope() { flags_ &= ~bit_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    uint32_t& flags_;
    uint32_t bit_;
};

// Indexed by primitive type; issueDraw rejects types above EPT_QUADS before it reads the table.
const GLenum kGLPrimitive[] = {GL_POINTS,         GL_LINE_STRIP,   GL_LINE_LOOP,
                               GL_LINES,          GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                               GL_TRIANGLES,      GL_TRIANGLE_STRIP, GL_TRIANGLE_STRIP};
// Indexed by index type, and read only for types up to EIT_32BIT.
const GLenum kGLIndexType[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};

float channel(uint8_t byte) {
    return float(byte) / 255.0f;
}

// Wireframe loops: vertices per loop and the step between loops of a triangle-based type.
bool lineLoopShape(uint32_t type, uint32_t& size, uint32_t& step) {
    // For point and line types the result is false and both outputs stay untouched; the caller
    // then draws them the normal way.
    switch (type) {
    case EPT_TRIANGLE_STRIP:
    case EPT_TRIANGLE_FAN: size = 3, step = 1; return true;
    case EPT_TRIANGLES: size = 3, step = 3; return true;
    case EPT_QUAD_STRIP: size = 4, step = 2; return true;
    case EPT_QUADS: size = 4, step = 4; return true;
    default: return false;
    }
}

} // namespace

// --- frames ------------------------------------------------------------------------------------

bool CCommonGLDriver::endScene() {
    // Batched draws must reach GL before glFlush, or they would miss this frame's submission.
    flushBatch();
    gl.glFlush();
    return IVideoDriver::endScene();
}

bool CCommonGLDriver::presentAndClear(uint32_t clearFlags) {
    // With no flags nothing is cleared, and the result is still true.
    if (clearFlags) clearBuffers(clearFlags);
    return true;
}

// Bit 1 of flags clears colour, bit 2 depth and bit 4 stencil. Write masks and the scissor switch
// are changed in GL only for the duration of the clear, while State keeps the wanted values that
// are sent back at the end.
void CCommonGLDriver::clearBuffers(uint32_t flags) {
    // Draws still waiting in the batch belong before the clear; flushed later, they would land on
    // the cleared buffers.
    flushBatch();
    DebugEvent event(CDebugger::EEK_CLEAR);
    const SDebugRenderSettings* debug = getDebugRenderSettings();
    const bool screenOnly = RenderTargets.size() == 1;

    GLbitfield mask = 0;
    // Overdraw modes 1 and 2 keep the colour buffer, even when a colour clear is asked for.
    if ((flags & 1) && debug->overdrawMode != 1 && debug->overdrawMode != 2) {
        mask |= GL_COLOR_BUFFER_BIT;
        if ((Capabilities.SamplingCaps & 1) && screenOnly) mask |= GL_COVERAGE_BUFFER_BIT_NV;
    }
    if (flags & 2) {
        mask |= GL_DEPTH_BUFFER_BIT;
        // glClear obeys the write masks, so a closed depth mask would turn the depth clear into
        // nothing. The same holds for the stencil mask below.
        if (!State.DepthMask) gl.glDepthMask(GL_TRUE);
    }
    if (flags & 4) {
        mask |= GL_STENCIL_BUFFER_BIT;
        if (State.StencilMask != 0xFF) gl.glStencilMask(0xFF);
    }

    // What GL holds of the scissor test while this runs.
    bool scissor = State.ScissorEnable;
    // A pending clear runs once, over the whole colour buffer and so with the scissor test off,
    // whatever flags were passed.
    if (DriverFlags & EDF_CLEAR_PENDING) {
        if (scissor) gl.glDisable(GL_SCISSOR_TEST), scissor = false;
        const color c = State.ClearColor;
        // Alpha is not compared: with zero red, green and blue the current clear colour is used as
        // it is, which saves setting and restoring it.
        const bool black = c.R == 0 && c.G == 0 && c.B == 0;
        if (!black) gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        if (!black) gl.glClearColor(channel(c.R), channel(c.G), channel(c.B), channel(c.A));
        DriverFlags &= ~EDF_CLEAR_PENDING;
    }

    if (mask) {
        IRenderTarget* screen = screenOnly ? RenderTargets.front().get() : nullptr;
        const SScreenPlacement* placement = screen ? screen->getScreenPlacement() : nullptr;
        if (placement && (placement->MarginX != 0 || placement->MarginY != 0)) {
            // The screen target does not cover the whole window: clear only what it shows.
            if (!scissor) gl.glEnable(GL_SCISSOR_TEST), scissor = true;
            setScissorRect(screen->getViewport());
        }
        gl.glClear(mask);
    }

    // The local flag tells what GL holds now. If the margin case above enabled the test while
    // State has it off, it is disabled again here.
    if (scissor != State.ScissorEnable) {
        if (State.ScissorEnable)
            gl.glEnable(GL_SCISSOR_TEST);
        else
            gl.glDisable(GL_SCISSOR_TEST);
    }
    if ((flags & 2) && !State.DepthMask) gl.glDepthMask(GL_FALSE);
    if ((flags & 4) && State.StencilMask != 0xFF) gl.glStencilMask(State.StencilMask);
}

// --- 2D mode -------------------------------------------------------------------------------------

matrix4 CCommonGLDriver::make2DProjection(int32_t width, int32_t height) {
    // Maps pixels with the origin at the top left and y pointing down to clip space, shifted by
    // 0.375 pixel right and down. For 800 by 600, m[0] is 0.0025 and x = 0 lands at 0.75 / 800 - 1
    // = -0.9990625.
    matrix4 m;
    // A width or height of 0 counts as 1, which avoids a division by zero.
    const float w = float(std::max(width, 1));
    const float h = float(std::max(height, 1));
    m[0] = 2.0f / w;
    m[5] = -2.0f / h;
    m[10] = -1.0f;
    m[12] = 2.0f * 0.375f / w - 1.0f;
    m[13] = 1.0f - 2.0f * 0.375f / h;
    return m;
}

// Sized by the current render target's viewport, so one 2D unit is one pixel there. Without a
// target a default rect is used.
void CCommonGLDriver::set2DProjection() {
    const IRenderTarget* top = getCurrentRenderTarget();
    const rect viewport = top ? top->getViewport() : rect();
    setTransform(ETS_PROJECTION, make2DProjection(viewport.getWidth(), viewport.getHeight()));
}

void CCommonGLDriver::onViewportSizeChanged() {
    // The 2D projection depends on the viewport size and must be rebuilt with it. Outside 2D mode
    // the projection is left alone.
    if (Mode2D) set2DProjection();
}

// Must be paired with end2DMode and not nested: a second begin would overwrite the saved
// transforms and batching setting with those of 2D mode.
bool CCommonGLDriver::begin2DMode() {
    // Earlier batched draws must go out under the old transforms, before these are replaced.
    flushBatch();
    BatchingBefore2D = (Options & EVDO_DYNAMIC_BATCHING) != 0;
    if (!BatchingBefore2D) setOption(EVDO_DYNAMIC_BATCHING, true);
    for (uint32_t i = 0; i < ETS_COUNT; ++i) Transforms2DSaved[i] = getTransform(i);
    const matrix4 identity;
    setTransform(ETS_VIEW, identity);
    setTransform(ETS_WORLD, identity);
    Mode2D = true;
    set2DProjection();
    return true;
}

bool CCommonGLDriver::end2DMode() {
    // The batched quads need the 2D projection and must be drawn before batching is switched off
    // and the transforms return.
    flushBatch();
    if (!BatchingBefore2D) setOption(EVDO_DYNAMIC_BATCHING, false);
    Mode2D = false;
    // Only world, view and projection are put back, although begin2DMode saves every transform; a
    // change to another one during 2D mode persists.
    setTransform(ETS_WORLD, Transforms2DSaved[ETS_WORLD]);
    setTransform(ETS_VIEW, Transforms2DSaved[ETS_VIEW]);
    setTransform(ETS_PROJECTION, Transforms2DSaved[ETS_PROJECTION]);
    return true;
}

// Colours are given as left top, left bottom, right bottom, right top. The texture looked up here
// serves only to turn the source rectangle from texels into texture coordinates; the drawing
// itself uses the current material.
void CCommonGLDriver::draw2DTexturedQuad(const rect& destination, const rect& source, const color colors[4],
                                         const rect* clip) {
    if (!hasDrawResources()) return;
    // The texture of the material's first texture parameter, the material's own or a global.
    RefPtr<ITexture> texture;
    CMaterial* material = getCurrentMaterial();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (renderer) {
        const uint16_t entry = renderer->getPassParameterByType(CurrentTechnique, 0, 0, 2, ESPT_TEXTURE, true);
        // 0xFFFF means that the pass has no texture parameter. Otherwise kGlobalParameterBit tells
        // which owner the remaining bits index, and it must be masked off for the global manager.
        if (entry != 0xFFFF) {
            if (entry & kGlobalParameterBit) {
                if (GlobalParameters) GlobalParameters->getParameterTexture(entry & ~kGlobalParameterBit, 0, texture);
            } else {
                material->getParameterTexture(entry, 0, texture);
            }
        }
    }

    rect dest = destination;
    STextureRect uv;
    uint32_t w = 0, h = 0;
    if (texture) {
        w = texture->getWidth();
        h = texture->getHeight();
    }
    // No texture, or one with a zero dimension, leaves the default coordinates and avoids dividing
    // by zero.
    if (w && h) {
        const float iw = 1.0f / float(w), ih = 1.0f / float(h);
        // Both edges move by half a texel: with a width of 128, a source from 0 to 64 gives 0.5 /
        // 128 = 0.00390625 and 64.5 / 128 = 0.50390625.
        uv.Left = float(source.UpperLeftCorner.X) * iw + 0.5f * iw;
        uv.Top = float(source.UpperLeftCorner.Y) * ih + 0.5f * ih;
        uv.Right = float(source.LowerRightCorner.X) * iw + 0.5f * iw;
        uv.Bottom = float(source.LowerRightCorner.Y) * ih + 0.5f * ih;
        // Clipping has to trim the texture coordinates along with the rectangle, or the image
        // would be squeezed into the visible part. A false result means there is nothing to draw.
        if (clip && !clipQuad(dest, uv, *clip, nullptr)) return;
    } else if (clip) {
        dest.LowerRightCorner.X = std::min(dest.LowerRightCorner.X, clip->LowerRightCorner.X);
        dest.LowerRightCorner.Y = std::min(dest.LowerRightCorner.Y, clip->LowerRightCorner.Y);
        dest.UpperLeftCorner.X = std::max(dest.UpperLeftCorner.X, clip->UpperLeftCorner.X);
        dest.UpperLeftCorner.Y = std::max(dest.UpperLeftCorner.Y, clip->UpperLeftCorner.Y);
        // A quad outside the clip would come out inverted. For x from 0 to 10 and a clip from 20
        // to 30, right is 10 and left is 20; left is pulled back to 10, giving zero width.
        dest.UpperLeftCorner.X = std::min(dest.UpperLeftCorner.X, dest.LowerRightCorner.X);
        dest.UpperLeftCorner.Y = std::min(dest.UpperLeftCorner.Y, dest.LowerRightCorner.Y);
    }

    // Triangle-strip order: right bottom, right top, left bottom, left top.
    const float left = float(dest.UpperLeftCorner.X), top = float(dest.UpperLeftCorner.Y);
    const float right = float(dest.LowerRightCorner.X), bottom = float(dest.LowerRightCorner.Y);
    struct Corner {
        float u, v;
        color c;
        float x, y;
    };
    const Corner corners[4] = {{uv.Right, uv.Bottom, colors[2], right, bottom},
                               {uv.Right, uv.Top, colors[3], right, top},
                               {uv.Left, uv.Bottom, colors[1], left, bottom},
                               {uv.Left, uv.Top, colors[0], left, top}};
    static_assert(sizeof QuadVertices == 96, "four vertices of 24 bytes");
    for (int i = 0; i < 4; ++i) {
        // Each vertex is six 4-byte slots: u, v, packed colour, x, y, z. The vertex streams used
        // for the draw must describe this same layout.
        float* v = QuadVertices + 6 * i;
        v[0] = corners[i].u;
        v[1] = corners[i].v;
        // Copies the four colour bytes unchanged into a float slot; an assignment would convert
        // the value instead.
        std::memcpy(v + 2, &corners[i].c, 4);
        v[3] = corners[i].x;
        v[4] = corners[i].y;
        v[5] = 0.0f;
    }
    IBuffer* buffer = DrawVertexBuffers[0].get();
    buffer->setData(sizeof QuadVertices, QuadVertices, false);
    // A client-memory buffer is read in place, so only the other usages need marking after new
    // data.
    if (buffer->Usage != EBU_CLIENT) buffer->markDirty();
    CVertexStreams* streams = DrawStreams[2].get();
    streams->VertexCount = 4;
    SPrimitiveDescription quad;
    quad.IndexCount = 4;
    quad.FirstVertex = 0;
    quad.EndVertex = 4;
    // No index buffer is needed, since the strip order of the corners already forms two triangles
    // sharing the edge from right top to left bottom.
    quad.IndexType = EIT_NONE;
    quad.PrimitiveType = EPT_TRIANGLE_STRIP;
    drawPrimitives(streams, quad);
}

// --- drawing -------------------------------------------------------------------------------------

uint32_t CCommonGLDriver::applyPass(uint32_t pass) {
    CMaterial* material = getCurrentMaterial();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    // The range check comes before the cast to 8 bits, where pass 256 would wrap round to pass 0.
    // A missing material, renderer or pass changes nothing.
    if (SRenderPass* p = renderer && pass < 256 ? renderer->getPass(CurrentTechnique, uint8_t(pass)) : nullptr) {
        commitPassRenderStates(*p);
        // Cleared after the commit, because the pass's states have now been sent.
        p->StateChanged = 0;
    }
    return 0;
}

// Sends nothing at this level. drawImpl calls it in every pass, just before issueDraw, with the
// table that maps attributes to streams.
uint32_t CCommonGLDriver::uploadDrawState(uint32_t, CVertexStreams*, const int8_t*) {
    return 0;
}

// Runs once per draw and not once per pass, so a material with two passes adds one draw call and
// counts its primitives once.
void CCommonGLDriver::beginDraw(const SPrimitiveDescription& primitives) {
    const SDebugRenderSettings* debug = getDebugRenderSettings();
    const uint32_t overdraw = debug->overdrawMode;
    if (overdraw >= 1 && overdraw <= 3) {
        // Every layer adds red: the brighter, the more often a pixel was drawn.
        sendEnable(State.BlendEnable, true, GL_BLEND);
        gl.glBlendEquation(GL_FUNC_ADD);
        gl.glBlendFunc(overdraw == 2 ? GL_ONE : GL_ZERO, GL_CONSTANT_COLOR);
        gl.glBlendColor(0.8f, 0.0f, 0.0f, 0.0f);
        // GL was called directly above, so State must be given the same values, or later state
        // changes would be compared with stale ones. 204 / 255 is the 0.8 sent as blend colour.
        State.BlendEquation = EBE_ADD;
        State.BlendFactorSrc = uint8_t(overdraw == 2 ? EBLF_ONE : EBLF_ZERO);
        State.BlendFactorDest = EBLF_CONSTANT_COLOR;
        State.BlendColor = color(204, 0, 0, 0);
        // OpenGL ES has no polygon mode; issueDraw reads this field and draws line loops itself.
        if (overdraw == 3) State.PolygonModeFront = State.PolygonModeBack = EPM_LINE;
    }
    if (Mode2D) {
        ++DrawCalls2D;
    } else {
        ++DrawCalls3D;
    }
    PrimitivesDrawn += primitives.getPrimitiveCount();
}

// Binds the index source and sets indices to what glDrawElements expects: a real address for
// client memory, or a byte offset when a GL buffer is bound. Returns false when there is nothing
// to read from, and the draw is dropped.
bool CCommonGLDriver::bindIndices(const SPrimitiveDescription& primitives, const uint8_t*& indices) {
    IBuffer* buffer = primitives.IndexBuffer.get();
    if (!buffer) return false;
    auto* glBuffer = dynamic_cast<CGLBuffer*>(buffer);
    if (buffer->Usage == EBU_CLIENT || !glBuffer) {
        // Client memory only: GL reads the indices from the client copy.
        bindBuffer(1, 0);
        indices = static_cast<const uint8_t*>(buffer->Data);
        if (!indices) return false;
        indices += primitives.IndexOffset;
        return true;
    }
    // The GL copy is out of date and must be refreshed before the draw. A buffer that has a name
    // is uploaded again, one without is created through bind.
    if (buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU)) {
        if (glBuffer->getName())
            glBuffer->upload();
        else
            buffer->bind(6, 0);
    }
    // Creation can fail. Without a name, the offset below would be taken for a client address.
    if (!glBuffer->getName()) return false;
    bindBuffer(1, glBuffer->getName());
    indices = reinterpret_cast<const uint8_t*>(uintptr_t(primitives.IndexOffset));
    return true;
}

// Turns one primitive description into GL calls, according to fill mode, index source and type.
// Vertex data, program and pass states must already be in place.
void CCommonGLDriver::issueDraw(const SPrimitiveDescription& primitives) {
    kzf::ProfileScope scope("[Quarra] glDraw*");
    const uint32_t type = primitives.PrimitiveType;
    if (type > EPT_QUADS) return;
    const uint32_t count = primitives.IndexCount;
    const uint32_t fill = State.PolygonModeFront;
    const uint8_t* indices = nullptr;
    // An index buffer with a type above EIT_32BIT is ignored, and the draw counts as non-indexed.
    const bool indexed = primitives.IndexBuffer && primitives.IndexType <= EIT_32BIT;
    if (indexed && !bindIndices(primitives, indices)) return;
    const GLenum indexType = indexed ? kGLIndexType[primitives.IndexType] : 0;
    const uint32_t indexSize = indexed ? getIndexTypeSize(primitives.IndexType) : 0;
    const GLint first = GLint(primitives.FirstVertex);

    // Every index or vertex becomes one point, whatever the primitive type. Only the front polygon
    // mode is looked at, here and for lines.
    if (fill == EPM_POINT) {
        if (indexed)
            gl.glDrawElements(GL_POINTS, GLsizei(count), indexType, indices);
        else
            gl.glDrawArrays(GL_POINTS, first, GLsizei(count));
        return;
    }

    uint32_t loopSize = 0, step = 0;
    if (fill == EPM_LINE && lineLoopShape(type, loopSize, step)) {
        // One loop per primitive; loops that would reach past the data are left out.
        for (uint32_t i = 0; i + loopSize <= count; i += step) {
            // indices counts in bytes, so the loop start is scaled by the index size: index 3 of a
            // 16-bit list lies 6 bytes in.
            if (indexed)
                gl.glDrawElements(GL_LINE_LOOP, GLsizei(loopSize), indexType, indices + size_t(i) * indexSize);
            else
                gl.glDrawArrays(GL_LINE_LOOP, first + GLint(i), GLsizei(loopSize));
        }
        return;
    }

    if (indexed) {
        // Each quad needs its own call, since a single strip would join neighbouring quads with
        // extra triangles.
        if (type == EPT_QUADS) {
            // Indexed quads are stored in strip order.
            for (uint32_t i = 0; i + 4 <= count; i += 4)
                gl.glDrawElements(GL_TRIANGLE_STRIP, 4, indexType, indices + size_t(i) * indexSize);
        } else {
            gl.glDrawElements(kGLPrimitive[type], GLsizei(count), indexType, indices);
        }
        return;
    }

    if (type != EPT_QUADS && type != EPT_QUAD_STRIP) {
        gl.glDrawArrays(kGLPrimitive[type], first, GLsizei(count));
        return;
    }
    // Quads and quad strips become triangles through a temporary index list: six indices per
    // quad, the first quad (0, 1, 3), (3, 1, 2) of its four corners in drawing order.
    const uint32_t quads = type == EPT_QUADS ? count / 4 : (count < 4 ? 0 : (count & ~1u) / 2 - 1);
    if (quads == 0) return;
    const uint32_t lastVertex = primitives.FirstVertex + (type == EPT_QUADS ? quads * 4 : quads * 2 + 2) - 1;
    // 16-bit indices suffice while the highest vertex is at most 65535. A strip of two quads from
    // vertex 0 ends at vertex 5 and needs 2 * 6 * 2 = 24 bytes.
    const bool wide = lastVertex > 0xFFFF;
    const size_t bytes = size_t(quads) * 6 * (wide ? 4 : 2);
    void* list = allocProcessBuffer(bytes);
    // With no memory for the list the draw is skipped.
    if (!list) return;
    auto put = [&](uint32_t k, uint32_t value) {
        if (wide)
            static_cast<uint32_t*>(list)[k] = value;
        else
            static_cast<uint16_t*>(list)[k] = uint16_t(value);
    };
    for (uint32_t q = 0; q < quads; ++q) {
        // The first vertex is added into the indices, because glDrawElements as used here takes no
        // base vertex. Quads advance by four vertices; strip quads share an edge and advance by
        // two.
        const uint32_t b = primitives.FirstVertex + (type == EPT_QUADS ? 4 * q : 2 * q);
        // Corners in order around the quad.
        const uint32_t c0 = b, c1 = b + 1, c2 = type == EPT_QUADS ? b + 2 : b + 3, c3 = type == EPT_QUADS ? b + 3 : b + 2;
        // For the second quad of a strip from vertex 0, b is 2 and the corners are 2, 3, 5, 4,
        // giving the triangles (2, 3, 4) and (4, 3, 5).
        put(6 * q + 0, c0);
        put(6 * q + 1, c1);
        put(6 * q + 2, c3);
        put(6 * q + 3, c3);
        put(6 * q + 4, c1);
        put(6 * q + 5, c2);
    }
    // The list is client memory; with an index buffer still bound, GL would read its address as an
    // offset.
    bindBuffer(1, 0);
    gl.glDrawElements(GL_TRIANGLES, GLsizei(quads * 6), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, list);
    // GL has finished reading client-side indices when glDrawElements returns, so the list can go
    // at once.
    freeProcessBuffer(list);
}

// Draws the primitives once per pass of the current technique: apply the pass, upload its draw
// state, issue the GL call. With no material or renderer there are no passes and nothing is drawn,
// though beginDraw has counted the call.
uint32_t CCommonGLDriver::drawImpl(CVertexStreams* streams, const SPrimitiveDescription& primitives, void*) {
    FlagScope inDraw(DriverFlags, EDF_IN_DRAW);
    DebugEvent event(CDebugger::EEK_DRIVER_DRAW, streams, &primitives);
    beginDraw(primitives);

    CMaterial* material = getCurrentMaterial();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const uint8_t passes = renderer ? renderer->getPassCount(CurrentTechnique) : 0;
    for (uint8_t pass = 0; pass < passes; ++pass) {
        const int8_t* table = CurrentAttributeMap ? CurrentAttributeMap->getPassTable(CurrentTechnique, pass) : nullptr;
        int8_t defaultTable[32];
        if (!table) {
            // Without a pass table each attribute maps to the stream that carries it, and -1 marks
            // an attribute with no stream. If two streams share an attribute, the later one wins.
            std::fill(std::begin(defaultTable), std::end(defaultTable), int8_t(-1));
            if (streams) {
                const SVertexStream* s = streams->getStreams();
                for (uint32_t i = 0; i < streams->StreamCount; ++i)
                    if (s[i].Attribute < 30) defaultTable[s[i].Attribute] = int8_t(i);
            }
            table = defaultTable;
        }
        // The first pass was made current with the material.
        if (pass > 0) applyPass(pass);
        uploadDrawState(pass, streams, table);
        issueDraw(primitives);
        releaseDrawnNode();
    }
    return 0;
}

// Repeats a draw without applying a pass or uploading draw state, so it depends on what the
// preceding draw left in GL. After a draw with several passes, that is the state of the last one.
uint32_t CCommonGLDriver::redrawImpl(const SPrimitiveDescription& primitives) {
    kzf::ProfileScope scope("[Quarra] CCommonGLDriver : redrawImpl");
    FlagScope inDraw(DriverFlags, EDF_IN_DRAW);
    beginDraw(primitives);
    issueDraw(primitives);
    return 0;
}

// --- screen read-back ------------------------------------------------------------------------------

CImage* CCommonGLDriver::createScreenShot() {
    // Draws still in the batch would otherwise be missing from the picture.
    flushBatch();
    IRenderTarget* top = getCurrentRenderTarget();
    if (!top) return nullptr;
    const bool screenOnly = RenderTargets.size() == 1;
    const uint32_t orientation = ScreenOrientation;
    // The screen is read unrotated. The size and the window rectangle below are taken under this
    // setting, so it must come before them and be undone after them.
    if (screenOnly) setScreenOrientation(0);

    const int32_t width = top->getWidth(), height = top->getHeight();
    CImage* image = nullptr;
    SWindowRect window;
    if (width > 0 && height > 0 && toWindowRect(rect(0, 0, width, height), false, false, window)) {
        // GLES 2 promises only RGBA bytes for reads.
        const size_t rowBytes = size_t(window.Width) * 4;
        // A failed allocation gives null instead of an exception, so the code still reaches the
        // line that restores the orientation.
        std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[rowBytes * size_t(window.Height)]);
        if (rgba) {
            // Empties GL's error queue, so that the check after the read reports only on
            // glReadPixels.
            while (gl.glGetError() != GL_NO_ERROR) {
            }
            gl.glReadPixels(window.X, window.Y, window.Width, window.Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.get());
            if (gl.glGetError() == GL_NO_ERROR) {
                // Sized by the window rectangle, which may differ from the render target's size.
                image = new CImage(video::EPF_R8G8B8, uint32_t(window.Width), uint32_t(window.Height));
                // The caller receives the image with this reference and has to drop it.
                image->grab();
                auto* out = static_cast<uint8_t*>(image->getData());
                if (!out) {
                    image->drop();
                    image = nullptr;
                } else {
                    // GL's bottom row first; the image's top row first.
                    for (int32_t y = 0; y < window.Height; ++y) {
                        // Flips the rows: with a height of 480, image row 0 comes from GL row 479.
                        // RGBA rows are multiples of four bytes, so GL's default pack alignment
                        // adds no padding, while the image's rows follow its own pitch.
                        const uint8_t* from = rgba.get() + size_t(window.Height - 1 - y) * rowBytes;
                        uint8_t* to = out + size_t(y) * image->getPitch();
                        for (int32_t x = 0; x < window.Width; ++x) {
                            to[3 * x + 0] = from[4 * x + 0];
                            to[3 * x + 1] = from[4 * x + 1];
                            to[3 * x + 2] = from[4 * x + 2];
                        }
                    }
                }
            }
        }
    }
    // Reached by the failed reads as well; the only earlier return lies before the orientation is
    // changed.
    if (screenOnly) setScreenOrientation(orientation);
    return image;
}

} // namespace quarra
