/*
 * Answers the driver interface with fixed results, so code written against IVideoDriver can run
 * its usual path without a graphics context. Scene, 2D-mode and swap calls report success, while
 * the draw calls consume their arguments and do nothing. Render-state setters forget what they are
 * given, and their getters answer with constants, except that the scissor comes from the current
 * render target. Transforms have storage of their own in the driver. Buffers and textures go
 * through real creation methods, but render buffers, render targets and screenshots come back
 * null, so callers must be ready for that.
 */
#pragma once
#include "quarra/video/IVideoDriver.h"

namespace quarra {

// A video driver that draws nothing: managers, global parameters, textures, buffers, render
// targets and the frame statistics exist, but nothing reaches a graphics API. Its buffers have
// only client copies. It never creates the scratch drawing resources, so debug drawing draws
// nothing.
class CNullDriver : public IVideoDriver {
public:
    // The main target takes the device's window size (0 x 0 without a device).
    explicit CNullDriver(IDevice* device);
    ~CNullDriver() override;

    // Reports success without touching InScene, so a frame loop that tests the result carries on
    // to endScene, where the frame is counted.
    bool beginScene() override { return true; }
    // Feeds the frame-rate counter; InScene stays as it is.
    bool endScene() override;
    // No mode is recorded, so an unmatched or nested begin and end goes unnoticed here.
    bool begin2DMode() override { return true; }
    bool end2DMode() override { return true; }
    void draw2DLine(const vector2di&, const vector2di&, color) override {}
    void draw2DTexturedQuad(const rect&, const rect&, const color[4], const rect*) override {}

    // The type number alone tells this driver from the OpenGL ES 2 one, which returns 8.
    uint32_t getDriverType() const override { return 0; }
    int32_t getDriverFamily() const override { return 5; }

    void setTransform(uint32_t state, const matrix4& matrix) override;
    const matrix4& getTransform(uint32_t state) const override;
    // The render-state setters below keep no values, so there is nothing to put back.
    void restoreShadowState() override {}

    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData) override;
    // Null is the normal answer from this creator and the ones after it, not a passing failure:
    // trying again gives the same result.
    RefPtr<IRenderBuffer> createRenderBuffer(uint32_t, uint32_t, video::EPixelFormat) override { return nullptr; }
    RefPtr<IRenderTarget> createTextureRenderTarget(ITexture*, uint32_t, int32_t) override { return nullptr; }
    RefPtr<IRenderTarget> createRenderTarget(int32_t) override { return nullptr; }
    CImage* createScreenShot() override { return nullptr; }
    // Always 0, so a loop that waits for pending screenshots to drain ends at once.
    int32_t getPendingScreenShotCount() const override { return 0; }

    // Returns at once without waiting for a display, so this call does not limit the speed of a
    // frame loop.
    bool swapBuffers(uint32_t) override { return true; }
    void clearBuffers(uint32_t) override {}

    // From here to the clear stencil, setters drop their argument: after setBlendEnable(true),
    // getBlendEnable() still returns false. Saving a state, changing it and putting it back works,
    // but setting a value and reading it back to check does not.
    bool getBlendEnable() const override { return false; }
    void setBlendEnable(bool) override {}
    color getBlendColor() const override { return color(0, 0, 0, 0); }
    void setBlendColor(color) override {}
    EBlendEquation getBlendEquation() const override { return EBE_ADD; }
    void setBlendEquation(EBlendEquation) override {}
    // Both outputs are written, so the caller need not initialise them. With EBE_ADD, one and zero
    // mean plain replacement: a source of 0.3 over a destination of 0.8 gives 0.3 * 1 + 0.8 * 0 =
    // 0.3.
    void getBlendFunc(EBlendFactor& source, EBlendFactor& destination) const override {
        source = EBLF_ONE;
        destination = EBLF_ZERO;
    }
    void setBlendFunc(EBlendFactor, EBlendFactor) override {}
    void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const override {
        red = green = blue = alpha = true;
    }
    void setColorMask(bool, bool, bool, bool) override {}
    color getClearColor() const override { return color(0, 0, 0, 0); }
    void setClearColor(color) override {}
    bool getCullFaceEnable() const override { return false; }
    void setCullFaceEnable(bool) override {}
    // Has no effect on its own, because getCullFaceEnable returns false.
    ECullFace getCullFace() const override { return ECFACE_BACK; }
    void setCullFace(ECullFace) override {}
    EFrontFace getFrontFace() const override { return EFF_CCW; }
    void setFrontFace(EFrontFace) override {}
    bool getDepthTestEnable() const override { return false; }
    void setDepthTestEnable(bool) override {}
    // Read this together with getDepthTestEnable: the comparison counts only while the test is on,
    // and here it reads as off.
    ECompareFunc getDepthFunc() const override { return ECF_NEVER; }
    void setDepthFunc(ECompareFunc) override {}
    bool getDepthMask() const override { return false; }
    void setDepthMask(bool) override {}
    float getClearDepth() const override { return 0; }
    void setClearDepth(float) override {}
    // The full window range: normalised depth -1 maps to 0, 0 to 0.5 and 1 to 1.
    void getDepthRange(float& nearValue, float& farValue) const override {
        nearValue = 0;
        farValue = 1;
    }
    void setDepthRange(float, float) override {}
    bool getDitherEnable() const override { return false; }
    void setDitherEnable(bool) override {}
    float getLineWidth() const override { return 1; }
    void setLineWidth(float) override {}
    float getPointSize() const override { return 1; }
    void setPointSize(float) override {}
    EPolygonMode getPolygonModeFront() const override { return EPM_FILL; }
    void setPolygonModeFront(EPolygonMode) override {}
    EPolygonMode getPolygonModeBack() const override { return EPM_FILL; }
    void setPolygonModeBack(EPolygonMode) override {}
    bool getPolygonOffsetFillEnable() const override { return false; }
    void setPolygonOffsetFillEnable(bool) override {}
    bool getPolygonOffsetLineEnable() const override { return false; }
    void setPolygonOffsetLineEnable(bool) override {}
    bool getPolygonOffsetPointEnable() const override { return false; }
    void setPolygonOffsetPointEnable(bool) override {}
    // All three offset enables read false, so these numbers shift no depth.
    void getPolygonOffset(float& factor, float& units) const override {
        factor = 0;
        units = 1;
    }
    void setPolygonOffset(float, float) override {}
    bool getSampleAlphaToCoverageEnable() const override { return false; }
    void setSampleAlphaToCoverageEnable(bool) override {}
    bool getSampleCoverageEnable() const override { return false; }
    void setSampleCoverageEnable(bool) override {}
    bool getSampleCoverageInvert() const override { return false; }
    void setSampleCoverageInvert(bool) override {}
    float getSampleCoverageValue() const override { return 0; }
    void setSampleCoverageValue(float) override {}
    bool getScissorEnable() const override { return false; }
    void setScissorEnable(bool) override {}
    // The current render target's viewport.
    rect getScissor() const override;
    // The rectangle is dropped, so this call cannot narrow what getScissor returns.
    void setScissor(const rect&) override {}
    bool getStencilTestEnable() const override { return false; }
    void setStencilTestEnable(bool) override {}
    // Always passing, together with ESO_KEEP for all three outcomes below, describes a stencil
    // buffer that drawing leaves unchanged.
    ECompareFunc getStencilFunc() const override { return ECF_ALWAYS; }
    void setStencilFunc(ECompareFunc) override {}
    uint8_t getStencilFuncRef() const override { return 0; }
    void setStencilFuncRef(uint8_t) override {}
    // All eight bits take part: a stored 0x5A masked with 0xFF is still 0x5A.
    uint8_t getStencilFuncMask() const override { return 0xFF; }
    void setStencilFuncMask(uint8_t) override {}
    EStencilOp getStencilOpFail() const override { return ESO_KEEP; }
    void setStencilOpFail(EStencilOp) override {}
    EStencilOp getStencilOpZFail() const override { return ESO_KEEP; }
    void setStencilOpZFail(EStencilOp) override {}
    EStencilOp getStencilOpZPass() const override { return ESO_KEEP; }
    void setStencilOpZPass(EStencilOp) override {}
    uint8_t getStencilMask() const override { return 0xFF; }
    void setStencilMask(uint8_t) override {}
    uint8_t getClearStencil() const override { return 0; }
    void setClearStencil(uint8_t) override {}

    // The block stays as it is.
    void getFramebufferState(SFramebufferState&) const override {}
    // The getter writes nothing into its block, so a caller that reads the fields must have filled
    // them itself. Handing that block back here changes nothing.
    void setFramebufferState(const SFramebufferState&) override {}
    void setViewport(const rect&) override {}
    // A loop over the available clip planes runs zero times.
    int32_t getMaxClipPlanes() const override { return 0; }

    // The streams, the description and the pointer are not read, and a total summed from the
    // results stays 0.
    uint32_t drawImpl(CVertexStreams*, const SPrimitiveDescription&, void*) override { return 0; }
    uint32_t redrawImpl(const SPrimitiveDescription&) override { return 0; }
    RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override;
    bool reinitTexture(ITexture* texture, const STextureDesc& desc) override;
    // Draws are discarded, so there is no pass state to put in place before them.
    void applyFirstPass() override {}
    void applyFirstPassRenderStates(CMaterialRenderer*) override {}
    void setViewInfo(const kzf::AppViewInfo&) override {}

protected:
    // For drivers built on this one that share managers: the managers given are used, the
    // others made.
    CNullDriver(IDevice* device, CMaterialRendererManager* materialRendererManager, CTextureManager* textureManager,
                CLookUpTableManager* lutManager, CGlobalMaterialParameterManager* globalParameters);

private:
    // One matrix per transform state, so valid indices run from 0 to ETS_COUNT - 1. The array is
    // private, so derived drivers reach it only through setTransform and getTransform.
    matrix4 Transforms[ETS_COUNT];
};

// A new null driver for the device.
RefPtr<IVideoDriver> createNullDriver(IDevice* device);

} // namespace quarra
