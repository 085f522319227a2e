#pragma once
// The state cache of the OpenGL ES drivers. A GL driver never asks GL for its state: it keeps a
// shadow copy of every piece of fixed-function state it sets, of the objects it has bound and of
// the texture units, and reaches GL only when a requested value differs from the copy. This
// level holds the copy, answers the state getters and keeps the binding caches; the setters,
// the pass and framebuffer commits and the restore are CCommonGLDriver's.
//
// Everything here belongs to the frame thread (the thread that owns the main GL context) and
// takes no lock.
#include "quarra/video/CGLPixelFormatTable.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarra {

class CGLRenderBuffer;

// What the driver learns of the GL implementation at start-up and never changes afterwards.
struct SGLCapabilities {
    // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT (1 without anisotropic filtering).
    float MaxAnisotropy = 1.0f;
    // GL_MAX_SAMPLES, read when multisampled render buffers are available.
    int32_t MaxSamples = 0;
    // Bit 0: coverage sampling; bit 1: multisampled render buffers.
    uint32_t SamplingCaps = 0;
    // Compressed levels are updated by re-specifying the whole image.
    bool CompressedUpdateNeedsFullImage = false;
    // GL_APPLE_texture_max_level and GL_APPLE_texture_2D_limited_npot.
    bool TextureMaxLevel = false;
    bool LimitedNPOT = false;
};

// A rectangle in GL window coordinates (origin at the bottom left).
struct SWindowRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const SWindowRect&) const = default;
};

// The fixed-function state as the driver last sent it (or, for the shadow-only values, stored
// it), with the values it holds at construction.
struct SGLShadowState {
    bool BlendEnable = false;
    color BlendColor{0, 0, 0, 0};
    uint8_t BlendEquation = EBE_ADD;
    uint8_t BlendFactorSrc = EBLF_ONE;
    uint8_t BlendFactorDest = EBLF_ZERO;
    // Bit 0 red, 1 green, 2 blue, 3 alpha.
    uint8_t ColorMask = 0xF;
    color ClearColor{0, 0, 0, 255};
    bool CullFaceEnable = false;
    uint8_t CullFace = ECFACE_BACK;
    // As the engine sees it; GL receives the other winding while the driver is flipped.
    uint8_t FrontFace = EFF_CCW;
    bool DepthTestEnable = true;
    uint8_t DepthFunc = ECF_LEQUAL;
    bool DepthMask = true;
    float ClearDepth = 1.0f;
    float DepthRangeNear = 0.0f;
    float DepthRangeFar = 1.0f;
    bool DitherEnable = false;
    float LineWidth = 1.0f;
    // Shadow only: the point size goes to shaders, the polygon modes to the draw.
    float PointSize = 1.0f;
    uint8_t PolygonModeFront = EPM_FILL;
    uint8_t PolygonModeBack = EPM_FILL;
    bool PolygonOffsetFillEnable = false;
    // Shadow only: GL ES has no line or point offset.
    bool PolygonOffsetLineEnable = false;
    bool PolygonOffsetPointEnable = false;
    float PolygonOffsetFactor = 0.0f;
    float PolygonOffsetUnits = 1.0f;
    bool SampleAlphaToCoverageEnable = false;
    bool SampleCoverageEnable = false;
    bool SampleCoverageInvert = false;
    float SampleCoverageValue = 1.0f;
    bool ScissorEnable = false;
    // In the current target's coordinates, with the screen orientation it was converted for
    // and the window rectangle GL received. Scissor box and viewport are GL context state,
    // not target state: the same rectangle of another target may need another window
    // rectangle.
    rect Scissor;
    uint32_t ScissorOrientation = 0;
    SWindowRect ScissorWindow;
    bool StencilTestEnable = false;
    // Function in bits 0-7, reference in 8-15, value mask in 16-23.
    uint32_t StencilFunc = ECF_ALWAYS | 0u << 8 | 0xFFu << 16;
    // Fail in bits 0-7, depth-fail in 8-15, pass in 16-23.
    uint32_t StencilOp = ESO_KEEP | ESO_KEEP << 8 | ESO_KEEP << 16;
    uint8_t StencilMask = 0xFF;
    uint8_t ClearStencil = 0;
    rect Viewport;
    uint32_t ViewportOrientation = 0;
    SWindowRect ViewportWindow;
};

class CCommonGLDriverBase : public IVideoDriver {
public:
    // Texture units and texture types the unit cache covers.
    static constexpr uint32_t kTextureUnitCount = 8;
    static constexpr uint32_t kTextureTypeCount = 8;

    // The driver base owns the shader manager from here on. Loads the GL function table.
    CCommonGLDriverBase(IDevice* device, IShaderManager* shaderManager);
    ~CCommonGLDriverBase() override;

    int32_t getDriverFamily() const override { return 10; }

    // --- render-state getters -----------------------------------------------------------------
    bool getBlendEnable() const override { return State.BlendEnable; }
    color getBlendColor() const override { return State.BlendColor; }
    EBlendEquation getBlendEquation() const override { return EBlendEquation(State.BlendEquation); }
    void getBlendFunc(EBlendFactor& source, EBlendFactor& destination) const override;
    void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const override;
    color getClearColor() const override { return State.ClearColor; }
    bool getCullFaceEnable() const override { return State.CullFaceEnable; }
    ECullFace getCullFace() const override { return ECullFace(State.CullFace); }
    EFrontFace getFrontFace() const override { return EFrontFace(State.FrontFace); }
    bool getDepthTestEnable() const override { return State.DepthTestEnable; }
    ECompareFunc getDepthFunc() const override { return ECompareFunc(State.DepthFunc); }
    bool getDepthMask() const override { return State.DepthMask; }
    float getClearDepth() const override { return State.ClearDepth; }
    void getDepthRange(float& nearValue, float& farValue) const override;
    bool getDitherEnable() const override { return State.DitherEnable; }
    float getLineWidth() const override { return State.LineWidth; }
    float getPointSize() const override { return State.PointSize; }
    EPolygonMode getPolygonModeFront() const override { return EPolygonMode(State.PolygonModeFront); }
    EPolygonMode getPolygonModeBack() const override { return EPolygonMode(State.PolygonModeBack); }
    bool getPolygonOffsetFillEnable() const override { return State.PolygonOffsetFillEnable; }
    bool getPolygonOffsetLineEnable() const override { return State.PolygonOffsetLineEnable; }
    bool getPolygonOffsetPointEnable() const override { return State.PolygonOffsetPointEnable; }
    void getPolygonOffset(float& factor, float& units) const override;
    bool getSampleAlphaToCoverageEnable() const override { return State.SampleAlphaToCoverageEnable; }
    bool getSampleCoverageEnable() const override { return State.SampleCoverageEnable; }
    bool getSampleCoverageInvert() const override { return State.SampleCoverageInvert; }
    float getSampleCoverageValue() const override { return State.SampleCoverageValue; }
    bool getScissorEnable() const override { return State.ScissorEnable; }
    rect getScissor() const override { return State.Scissor; }
    bool getStencilTestEnable() const override { return State.StencilTestEnable; }
    ECompareFunc getStencilFunc() const override { return ECompareFunc(State.StencilFunc & 0xFF); }
    uint8_t getStencilFuncRef() const override { return uint8_t(State.StencilFunc >> 8); }
    uint8_t getStencilFuncMask() const override { return uint8_t(State.StencilFunc >> 16); }
    EStencilOp getStencilOpFail() const override { return EStencilOp(State.StencilOp & 0xFF); }
    EStencilOp getStencilOpZFail() const override { return EStencilOp((State.StencilOp >> 8) & 0xFF); }
    EStencilOp getStencilOpZPass() const override { return EStencilOp((State.StencilOp >> 16) & 0xFF); }
    uint8_t getStencilMask() const override { return State.StencilMask; }
    uint8_t getClearStencil() const override { return State.ClearStencil; }
    void getFramebufferState(SFramebufferState& out) const override;

    // The whole shadow copy, and the viewport with the orientation it was converted for.
    const SGLShadowState& getShadowState() const { return State; }
    const rect& getViewportRect() const { return State.Viewport; }

    // --- buffer, program and attribute caches --------------------------------------------------
    // Type 0 is GL_ARRAY_BUFFER, 1 GL_ELEMENT_ARRAY_BUFFER; other types are ignored.
    // glBindBuffer only when the cache holds another name.
    void bindBuffer(uint32_t type, uint32_t name);
    uint32_t getBoundBuffer(uint32_t type) const { return type < 2 ? BoundBuffers[type] : 0; }
    // Empties the cache entry when it holds the name; true when it did.
    bool forgetBuffer(uint32_t type, uint32_t name);
    // Forgets the name and deletes the GL buffer. Frame thread only.
    void deleteBuffer(uint32_t type, uint32_t name);

    // glUseProgram only on change.
    void useProgram(uint32_t program);
    uint32_t getCurrentProgram() const { return CurrentProgram; }
    // glEnableVertexAttribArray / glDisableVertexAttribArray only on change; locations from 32
    // up are not cached and always sent.
    void setVertexAttribArrayEnabled(uint32_t location, bool enable);
    uint32_t getEnabledVertexAttribMask() const { return EnabledAttributes; }
    // glPixelStorei(GL_UNPACK_ALIGNMENT) only on change.
    void setUnpackAlignment(uint32_t alignment);
    uint32_t getUnpackAlignment() const { return UnpackAlignment; }

    // --- texture units ----------------------------------------------------------------------------
    // glActiveTexture only when another unit is active; false for a unit outside the cache.
    bool setActiveTextureUnit(uint32_t unit);
    uint32_t getActiveTextureUnit() const { return ActiveUnit; }
    // The texture the cache holds for (type, unit), or null.
    ITexture* getUnitTexture(uint32_t type, uint32_t unit) const;
    // Makes `name` (GL target `target`) current on the unit for the texture `texture` of the
    // type: when the cache holds another texture there, the unit is activated and glBindTexture
    // issued. Returns whether GL was called; false also for a unit or type outside the cache.
    bool bindTexture(uint32_t unit, uint32_t type, ITexture* texture, uint32_t target, uint32_t name);
    // Stores a texture in the cache without a GL call (null empties the entry).
    void setUnitTexture(uint32_t type, uint32_t unit, ITexture* texture);
    // Removes the texture from every unit of its type; true when it was found.
    bool forgetTexture(ITexture* texture, uint32_t type);

    // Makes the texture current on the unit through the unit cache: a texture already current
    // and clean costs no GL call; a texture not yet in GL is created and uploaded (through
    // ITexture::bind) and then made current; dirty sampler state and levels are sent. Null
    // only empties the cache entry. False for a unit at or beyond the texture-unit count.
    bool bindTextureToUnit(uint32_t unit, ITexture* texture, uint32_t type);
    // The units in use (the driver's count, at most the cache's), and the last of them, which
    // uploads and frame-buffer set-up use as scratch.
    uint32_t getTextureUnitCount() const;
    uint32_t getScratchTextureUnit() const { return getTextureUnitCount() - 1; }

    // --- capabilities and pixel formats ------------------------------------------------------------
    // Fills the pixel-format table from the extensions, with the extension flags that textures
    // use and the multisample capability (the GL layer backs GL_APPLE_framebuffer_multisample on
    // an OpenGL ES 3 context that lacks it). Needs the context current.
    void initPixelFormats(const IGLExtensionQuery& extensions);
    const CGLPixelFormatTable& getPixelFormatTable() const { return PixelFormats; }
    CGLPixelFormatTable& getPixelFormatTable() { return PixelFormats; }
    const SGLCapabilities& getCapabilities() const { return Capabilities; }
    SGLCapabilities& getCapabilities() { return Capabilities; }
    // The samples of a render target's sample level: levels 1, 2, 3 give 2, 4, 4, at most
    // MaxSamples; 0 for other levels or without multisampled render buffers.
    uint32_t getSampleCount(int32_t sampleLevel) const;
    video::EPixelFormat getTextureFormat(video::EPixelFormat format) const override {
        return PixelFormats.getTextureFormat(format);
    }

    // --- render buffers ----------------------------------------------------------------------------
    // Every live render buffer of the driver, in creation order. Buffers are made and let go
    // on any thread: the list has a lock of its own, and readers get a copy.
    void registerRenderBuffer(CGLRenderBuffer* buffer);
    void unregisterRenderBuffer(CGLRenderBuffer* buffer);
    std::vector<CGLRenderBuffer*> getRenderBuffers() const;

    // --- off-screen flip -------------------------------------------------------------------------
    // While flipped (a frame-buffer target is bound) GL receives the other front-face winding.
    // Changing it re-sends the front face.
    void setFlipped(bool flipped);
    bool isFlipped() const { return Flipped; }

protected:
    // The GL winding for an engine front face, flipped or not.
    uint32_t frontFaceToGL(uint8_t face) const;

    SGLShadowState State;
    uint32_t BoundBuffers[2] = {0, 0};
    uint32_t CurrentProgram = 0;
    uint32_t EnabledAttributes = 0;
    uint32_t UnpackAlignment = 4;
    uint32_t ActiveUnit = 0;
    // Not counted: a texture takes itself out when it releases its GL object, which happens on
    // whatever thread lets go of it last (the GL deletion then goes to the frame thread).
    std::atomic<ITexture*> UnitTextures[kTextureTypeCount][kTextureUnitCount] = {};
    bool Flipped = false;
    SGLCapabilities Capabilities;
    CGLPixelFormatTable PixelFormats;
    mutable kzf::SpinLock RenderBuffersLock;
    std::vector<CGLRenderBuffer*> RenderBuffers;
};

} // namespace quarra
