#pragma once
// The render-state half of the OpenGL ES drivers: the setters over the state cache, the commit of
// a pass's packed render states, the framebuffer-state block, scissor and viewport in window
// coordinates, the restore that pushes the whole shadow copy to GL, and GL buffer objects.
//
// Every setter compares with the cached value first; only a change flushes the pending batch
// (so that what was batched is drawn with the old state), reaches GL once and is stored. The pass
// and framebuffer commits compare field by field the same way but never flush.
#include "quarra/video/CCommonGLDriverBase.h"

namespace quarra {

struct SRenderPass;
struct SVertexAttributeStreamMap;

class CCommonGLDriver : public CCommonGLDriverBase {
public:
    using CCommonGLDriverBase::CCommonGLDriverBase;

    // --- render-state setters -------------------------------------------------------------------
    void setBlendEnable(bool enable) override;
    void setBlendColor(color c) override;
    void setBlendEquation(EBlendEquation equation) override;
    void setBlendFunc(EBlendFactor source, EBlendFactor destination) override;
    void setColorMask(bool red, bool green, bool blue, bool alpha) override;
    void setClearColor(color c) override;
    void setCullFaceEnable(bool enable) override;
    void setCullFace(ECullFace face) override;
    void setFrontFace(EFrontFace face) override;
    void setDepthTestEnable(bool enable) override;
    void setDepthFunc(ECompareFunc func) override;
    void setDepthMask(bool write) override;
    void setClearDepth(float depth) override;
    void setDepthRange(float nearValue, float farValue) override;
    void setDitherEnable(bool enable) override;
    void setLineWidth(float width) override;
    void setPointSize(float size) override;
    void setPolygonModeFront(EPolygonMode mode) override;
    void setPolygonModeBack(EPolygonMode mode) override;
    void setPolygonOffsetFillEnable(bool enable) override;
    // GL ES has no line or point offset: both setters leave everything as it is.
    void setPolygonOffsetLineEnable(bool enable) override;
    void setPolygonOffsetPointEnable(bool enable) override;
    void setPolygonOffset(float factor, float units) override;
    void setSampleAlphaToCoverageEnable(bool enable) override;
    void setSampleCoverageEnable(bool enable) override;
    void setSampleCoverageInvert(bool invert) override;
    void setSampleCoverageValue(float value) override;
    void setScissorEnable(bool enable) override;
    // The setter form of setScissorRect: a change flushes the batch first.
    void setScissor(const rect& scissor) override;
    void setStencilTestEnable(bool enable) override;
    void setStencilFunc(ECompareFunc func) override;
    void setStencilFuncRef(uint8_t reference) override;
    void setStencilFuncMask(uint8_t mask) override;
    void setStencilOpFail(EStencilOp op) override;
    void setStencilOpZFail(EStencilOp op) override;
    void setStencilOpZPass(EStencilOp op) override;
    void setStencilMask(uint8_t mask) override;
    void setClearStencil(uint8_t value) override;

    // Scissor enable, scissor rectangle, clear colour, clear depth, depth range, dither, stencil
    // write mask and clear stencil, in that order; no batch flush.
    void setFramebufferState(const SFramebufferState& state) override;
    // Caches the rectangle with the orientation it is converted for (the screen orientation
    // while only the screen target is on the stack, else 0) and sends glScissor unless both and
    // the window rectangle they give match the cache. Empty rectangles are allowed. No batch
    // flush.
    void setScissorRect(const rect& scissor);

    // Flushes the batch; a viewport of the current target in its own coordinates (1 x 1 at its
    // top-left corner while the debug settings ask for it). Nothing happens when the rectangle,
    // its orientation and the window rectangle they give equal the cached ones, or when the
    // rectangle is empty.
    void setViewport(const rect& viewport) override;

    // A rectangle of the current target in GL window coordinates. On an off-screen target the
    // rectangle is taken as it stands (unless `useScreen`); on the screen it is turned for the
    // screen orientation and its y measured from the bottom. False for an empty or negative size
    // unless `allowEmpty`.
    bool toWindowRect(const rect& r, bool allowEmpty, bool useScreen, SWindowRect& out) const;

    // Applies the packed render states of a pass: blend, cull, depth test, polygon offset,
    // sample coverage, stencil, then masks, winding, line width, alpha to coverage and the
    // shadow-only values. Fields whose value has no GL translation are skipped. The caller
    // clears the pass's StateChanged flag.
    void commitPassRenderStates(const SRenderState& state);
    void commitPassRenderStates(const SRenderPass& pass);
    // Commits the render states of pass 0 of the current technique and clears the pass's
    // StateChanged flag. Nothing without a renderer or such a pass.
    void applyFirstPassRenderStates(CMaterialRenderer* renderer) override;

    // Pushes the fixed-function shadow copy to GL whatever GL holds (inside a profiler scope).
    void restoreShadowState() override;

    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData) override;

    // --- textures, render targets and render buffers ----------------------------------------------
    // A GL texture of the description after the GL check (substitute format and layout); no GL
    // call is made. Null, logged, when GL cannot have it.
    RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override;
    // The same check; the texture lets go of its GL texture and takes the description.
    bool reinitTexture(ITexture* texture, const STextureDesc& desc) override;
    // The screen over the given frame buffer, or screen 0's frame buffer when the name is 0
    // (with frame-buffer objects; without them the name is 0).
    RefPtr<IRenderTarget> createScreenRenderTarget(uint32_t width, uint32_t height, uint32_t framebufferName) override;
    // An empty frame-buffer target.
    RefPtr<IRenderTarget> createRenderTarget(int32_t sampleLevel) override;
    // A frame-buffer target with the texture level as its colour; null, logged, when the
    // texture's format is not a render-target format as it stands.
    RefPtr<IRenderTarget> createTextureRenderTarget(ITexture* texture, uint32_t mipLevel, int32_t sampleLevel) override;
    // A render buffer of the format's render-target substitute (the substitution is logged);
    // null without frame-buffer objects or for a format no render buffer can have.
    RefPtr<IRenderBuffer> createRenderBuffer(uint32_t width, uint32_t height, video::EPixelFormat format) override;

    // --- frames ------------------------------------------------------------------------------------
    // Draws the pending batch, glFlush, then the base's frame end (the frame-rate counter).
    bool endScene() override;
    // Presents (the concrete driver's part) and then clears with the flags when they are not
    // 0. This level only clears.
    virtual bool presentAndClear(uint32_t clearFlags);
    bool swapBuffers(uint32_t clearFlags) override { return presentAndClear(clearFlags); }
    // Bit 0 colour, bit 1 depth, bit 2 stencil. Write masks are opened for the clear and put
    // back; a pending full clear blackens the whole colour buffer first; on a screen with
    // margins only the screen target's viewport is cleared.
    void clearBuffers(uint32_t flags) override;
    int32_t getMaxClipPlanes() const override { return 0; }

    // --- 2D mode ---------------------------------------------------------------------------------
    // Switches dynamic batching on for the 2D draws (when it was off), keeps the world, view
    // and projection transforms, makes world and view the identity and sets the 2D projection.
    bool begin2DMode() override;
    // Batching as it was before, then world, view and projection back.
    bool end2DMode() override;
    bool is2DMode() const { return Mode2D; }
    // The projection of 2D mode for the top target's viewport: pixels from the top left, with
    // a 3/8-pixel offset.
    void set2DProjection();
    static matrix4 make2DProjection(int32_t width, int32_t height);
    // One screen-aligned quad with the current material, textured with the material's first
    // texture parameter; colours top-left, bottom-left, bottom-right, top-right.
    void draw2DTexturedQuad(const rect& destination, const rect& source, const color colors[4],
                            const rect* clip) override;

    // --- drawing ---------------------------------------------------------------------------------
    // Every pass of the current technique over the streams: render states, uniforms and
    // attributes of each pass, then the GL draw for the fill mode.
    uint32_t drawImpl(CVertexStreams* streams, const SPrimitiveDescription& primitives, void* reserved) override;
    // The GL draw alone, with the program, uniforms and attributes the last draw left.
    uint32_t redrawImpl(const SPrimitiveDescription& primitives) override;

    // The top target read back into a new R8G8B8 image (one reference for the caller), top row
    // first; null when the read fails.
    CImage* createScreenShot() override;

protected:
    // The fixed-function part of restoreShadowState, for levels that restore more.
    void restoreFixedFunctionState();
    // Called by setViewport after glViewport when the viewport's size changed.
    virtual void onViewportSizeChanged();

    // The programmable level's parts of a draw. applyPass makes a pass of the current
    // technique current (render states, program, pass-begin uniforms) and returns the next free
    // texture unit; uploadDrawState uploads the per-draw uniforms and binds the vertex
    // attributes through the attribute table (32 stream indices, -1 for none); releaseDrawnNode
    // lets go of what the draw held for itself. This level commits render states only.
    virtual uint32_t applyPass(uint32_t pass);
    virtual uint32_t uploadDrawState(uint32_t pass, CVertexStreams* streams, const int8_t* attributeMap);
    virtual void releaseDrawnNode() {}

    // Index data of a draw made ready in GL: the element-array binding and the address the GL
    // draw takes (an offset into the bound buffer, or a client pointer). False without index
    // data.
    bool bindIndices(const SPrimitiveDescription& primitives, const uint8_t*& indices);
    // The GL draw for the cached fill mode; the counts and overdraw settings are the caller's.
    void issueDraw(const SPrimitiveDescription& primitives);
    // Overdraw debugging and the statistics of one draw.
    void beginDraw(const SPrimitiveDescription& primitives);

    bool Mode2D = false;
    bool BatchingBefore2D = false;
    matrix4 Transforms2DSaved[3];
    // The four vertices of the last 2D quad (texture coordinate, colour, position).
    float QuadVertices[24] = {};

    // The orientation a rectangle of the current target is converted for.
    uint32_t currentTargetOrientation() const;
    // glEnable/glDisable of a capability when the cached flag differs; stores it. No flush.
    static void sendEnable(bool& cached, bool enable, uint32_t capability);
    // The setter form: compares, flushes, sends and stores.
    void changeEnable(bool& cached, bool enable, uint32_t capability);
    void sendStencilFunc();
    void sendStencilOp();
};

} // namespace quarra
