#pragma once
#include "quarra/core/Color.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/SPrimitiveDescription.h"
#include "quarra/video/STextureDesc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kzf {
struct AppViewInfo;
}

namespace quarra {

class CAppendMeshBuffer;
class CDriverBinding;
class CGenericBaker;
class CGlobalMaterialParameterManager;
class CImage;
class CLight;
class CLookUpTableManager;
class CMaterial;
class CMaterialRenderer;
class CMaterialRendererManager;
class CTextureManager;
class IDevice;
class IShader;
class IShaderManager;

enum E_TRANSFORMATION_STATE : uint32_t { ETS_WORLD = 0, ETS_VIEW = 1, ETS_PROJECTION = 2, ETS_COUNT = 3 };

// Bits of IVideoDriver's options.
enum E_VIDEO_DRIVER_OPTION : uint32_t {
    EVDO_CREATE_MIPMAPS = 0x1,
    EVDO_DYNAMIC_BATCHING = 0x2,
    // A draw that cannot be batched leaves the pending batch in place.
    EVDO_KEEP_BATCH = 0x4,
    EVDO_FORCE_TEXTURE_COMMIT = 0x40,
};

// Numbers of driver features.
enum E_VIDEO_DRIVER_FEATURE : uint32_t {
    EVDF_MIPMAP_GENERATION = 2,
    EVDF_COMPRESSED_MIPMAP_GENERATION = 3,
    EVDF_NON_SQUARE_TEXTURES = 5,
    EVDF_NPOT_TEXTURES = 6,
    EVDF_NPOT_REPEAT = 7,
    EVDF_MIRRORED_REPEAT = 8,
    // EVDF_TEXTURE_TYPE + texture type: that type is supported (1D at 9 to rectangle at 13).
    EVDF_TEXTURE_TYPE = 9,
    EVDF_TEXTURE_2D = 10,
    EVDF_TEXTURE_RECTANGLE = 13,
    EVDF_FRAMEBUFFER_TEXTURES = 18,
    // Textures loaded from files may be bound before their data arrive (storage first), for
    // uncompressed, level-0-only or power-of-two textures.
    EVDF_TEXTURE_EARLY_BIND = 20,
    // The same for textures of layout Linear Uniform Pitch.
    EVDF_UNIFORM_PITCH_EARLY_BIND = 21,
    EVDF_FORCE_TEXTURE_COMMIT = 31,
    EVDF_COUNT = 64
};

// Bits of IVideoDriver's DriverFlags.
enum E_DRIVER_FLAG : uint32_t {
    // A full colour clear is pending (read and cleared by the concrete driver's clear).
    EDF_CLEAR_PENDING = 0x1,
    EDF_IN_DRAW = 0x2,
    EDF_PUSHING_TARGET = 0x4,
    EDF_BATCH_LAYOUT_CHANGED = 0x8,
    EDF_OWNS_RENDERER_MANAGER = 0x10,
    EDF_OWNS_TEXTURE_MANAGER = 0x20,
    EDF_OWNS_LUT_MANAGER = 0x40,
    EDF_OWNS_GLOBAL_PARAMETERS = 0x80,
    // The concrete driver restores its shadowed state before the next material.
    EDF_RESTORE_SHADOW_STATE = 0x100,
    EDF_MATERIAL_COMMITTED = 0x200,
};

// The render states that belong to the frame buffer rather than to a material.
struct SFramebufferState {
    bool DitherEnable = false;
    bool ScissorEnable = false;
    uint8_t StencilMask = 0xFF;
    uint8_t ClearStencil = 0;
    color ClearColor{0, 0, 0, 0};
    float ClearDepth = 0;
    float DepthRangeNear = 0;
    float DepthRangeFar = 1;
    rect Scissor;
};

// A snapshot of the driver's global render state, nine 32-bit words: the render state in the
// form passes keep it, then the clear colour. Callers that draw with their own states in the
// middle of someone else's frame put everything back with it.
struct SDriverRenderState {
    SRenderState State;
    uint32_t ClearColor = 0;
    bool operator==(const SDriverRenderState& other) const = default;
};

static_assert(sizeof(SDriverRenderState) == 36, "nine 32-bit words");

// Texture coordinates of a quad: left, top, right, bottom.
struct STextureRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const STextureRect&) const = default;
};

// Frames per second and primitive rates, recomputed when at least 1500 ms have passed since the
// period began.
struct SFrameRateCounter {
    uint32_t FPS = 60;
    uint32_t PrimitivesLastFrame = 0;
    uint32_t PeriodStart = 0;
    uint32_t FramesInPeriod = 0;
    uint32_t PrimitivesInPeriod = 0;
    uint32_t PrimitivesPerSecond = 0;
    uint32_t TotalPrimitives = 0;
    uint32_t DrawCalls3D = 0;
    uint32_t DrawCalls2D = 0;
    uint32_t TextureBindings = 0;

    // One frame ended at `now` (milliseconds).
    void registerFrame(uint32_t now, uint32_t primitives, uint32_t drawCalls3D, uint32_t drawCalls2D,
                       uint32_t textureBindings);
};

// The engine's rendering device. The base owns or shares the managers the engine reaches
// through the driver, registers the global shader parameters, keeps the frame statistics, the
// render-target stack and the screen orientation, validates texture descriptions and draws
// debug geometry through its own scratch buffers; a concrete driver supplies everything that
// touches a graphics API. All operations run on the thread that owns the graphics context,
// except forceTextureUpload, which hands itself over to that thread.
class IVideoDriver : public virtual IRefCounted {
public:
    // Managers that are not given are made (and owned) here; without a global parameter
    // manager the concrete driver registers the parameters through initGlobalParameters. The
    // shader manager is owned in any case.
    IVideoDriver(IDevice* device, IShaderManager* shaderManager, CMaterialRendererManager* materialRendererManager,
                 CTextureManager* textureManager, CLookUpTableManager* lutManager,
                 CGlobalMaterialParameterManager* globalParameters, CLight* defaultLight);
    ~IVideoDriver() override;

    // --- frame --------------------------------------------------------------------------
    // Sets InScene, counts the frame and clears the frame counters.
    virtual bool beginScene();
    // Feeds the frame-rate counter with the virtual time and the frame's counters; clears
    // InScene.
    virtual bool endScene();
    virtual bool begin2DMode() = 0;
    virtual bool end2DMode() = 0;

    // --- debug drawing (nothing is drawn before createDrawResources) ----------------------
    virtual void draw3DLine(const vector3d& start, const vector3d& end, color c);
    // positions: 3 floats per vertex; indices: 2 per line.
    virtual void draw3DLineList(const float* positions, const uint16_t* indices, const color* colors,
                                uint32_t vertexCount, uint32_t lineCount);
    virtual void draw3DTriangleOutline(const triangle3d& triangle, color c);
    virtual void draw3DBox(const box3d& box, color c);
    virtual void draw2DLine(const vector2di& start, const vector2di& end, color c);
    virtual void draw2DLineList(const vector2di* points, const uint16_t* indices, const color* colors,
                                uint32_t pointCount, uint32_t lineCount);
    // One textured quad with the current material; colours in the corner order top-left,
    // bottom-left, bottom-right, top-right.
    virtual void draw2DTexturedQuad(const rect& destination, const rect& source, const color colors[4],
                                    const rect* clip) = 0;
    // The draw entry of the whole engine; a draw of index count 0 does nothing. `out` is left
    // null.
    virtual void drawPrimitives(CVertexStreams* streams, const SPrimitiveDescription& primitives,
                                void* reserved = nullptr, RefPtr<IRefCounted>* out = nullptr);

    // --- identity -------------------------------------------------------------------------
    // 8 for the OpenGL ES 2 driver, 0 for the null driver.
    virtual uint32_t getDriverType() const = 0;
    virtual int32_t getVendorID() const { return -1; }
    virtual int32_t getDeviceID() const { return 0; }
    // A constant of the concrete driver: 10 for OpenGL ES 2, 5 for the null driver.
    virtual int32_t getDriverFamily() const = 0;

    // --- transformations ------------------------------------------------------------------
    virtual void setTransform(uint32_t state, const matrix4& matrix) = 0;
    virtual const matrix4& getTransform(uint32_t state) const = 0;
    // Re-applies the driver's cached state to the graphics API.
    virtual void restoreShadowState() = 0;

    // --- resources ------------------------------------------------------------------------
    virtual RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData) = 0;
    virtual void setMaxTextureSize(uint32_t width, uint32_t height);
    // The format a texture of this format is kept in: the format itself when the driver takes
    // it as it is, another it converts to, or EPF_UNKNOWN when it has none.
    virtual video::EPixelFormat getTextureFormat(video::EPixelFormat format) const { return format; }
    virtual RefPtr<IRenderTarget> createScreenRenderTarget(uint32_t width, uint32_t height, uint32_t framebufferName);
    virtual RefPtr<IRenderBuffer> createRenderBuffer(uint32_t width, uint32_t height, video::EPixelFormat format) = 0;
    virtual RefPtr<IRenderTarget> createTextureRenderTarget(ITexture* texture, uint32_t mipLevel,
                                                            int32_t sampleLevel) = 0;
    virtual RefPtr<IRenderTarget> createRenderTarget(int32_t sampleLevel) = 0;

    // --- render targets -------------------------------------------------------------------
    // Appends the target and binds it.
    virtual void pushRenderTarget(const RefPtr<IRenderTarget>& target);
    // Unbinds and removes the top target and binds the one below; the main target is never
    // removed (it is returned in place), and an empty stack gives null.
    virtual RefPtr<IRenderTarget> popRenderTarget();
    // The screen has a new size: the main target follows, keeping its margins' place; a
    // viewport that covered the whole target still does.
    virtual void onResize(uint32_t width, uint32_t height);

    // A new image of the top target's contents with one reference for the caller, or null.
    virtual CImage* createScreenShot() = 0;
    virtual int32_t getPendingScreenShotCount() const { return 0; }

    // --- options --------------------------------------------------------------------------
    // Enabling sets the bits that AllowedOptions allows; disabling dynamic batching flushes
    // the pending batch.
    virtual void setOption(uint32_t bits, bool enable);
    // The options become unsupported: turned off, and enabling them no longer sets them.
    void disallowOption(uint32_t bits);
    // Presents the frame, then clears with the flags when they are not 0.
    virtual bool swapBuffers(uint32_t clearFlags) = 0;
    virtual void clearBuffers(uint32_t flags) = 0;
    // Tells every manager to drop what it caches.
    virtual void releaseCachedResources();

    // --- render states: each a getter and its setter --------------------------------------
    virtual bool getBlendEnable() const = 0;
    virtual void setBlendEnable(bool enable) = 0;
    virtual color getBlendColor() const = 0;
    virtual void setBlendColor(color c) = 0;
    virtual EBlendEquation getBlendEquation() const = 0;
    virtual void setBlendEquation(EBlendEquation equation) = 0;
    virtual void getBlendFunc(EBlendFactor& source, EBlendFactor& destination) const = 0;
    virtual void setBlendFunc(EBlendFactor source, EBlendFactor destination) = 0;
    virtual void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const = 0;
    virtual void setColorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual color getClearColor() const = 0;
    virtual void setClearColor(color c) = 0;
    virtual bool getCullFaceEnable() const = 0;
    virtual void setCullFaceEnable(bool enable) = 0;
    virtual ECullFace getCullFace() const = 0;
    virtual void setCullFace(ECullFace face) = 0;
    virtual EFrontFace getFrontFace() const = 0;
    virtual void setFrontFace(EFrontFace face) = 0;
    virtual bool getDepthTestEnable() const = 0;
    virtual void setDepthTestEnable(bool enable) = 0;
    virtual ECompareFunc getDepthFunc() const = 0;
    virtual void setDepthFunc(ECompareFunc func) = 0;
    virtual bool getDepthMask() const = 0;
    virtual void setDepthMask(bool write) = 0;
    virtual float getClearDepth() const = 0;
    virtual void setClearDepth(float depth) = 0;
    virtual void getDepthRange(float& nearValue, float& farValue) const = 0;
    virtual void setDepthRange(float nearValue, float farValue) = 0;
    virtual bool getDitherEnable() const = 0;
    virtual void setDitherEnable(bool enable) = 0;
    virtual float getLineWidth() const = 0;
    virtual void setLineWidth(float width) = 0;
    virtual float getPointSize() const = 0;
    virtual void setPointSize(float size) = 0;
    virtual EPolygonMode getPolygonModeFront() const = 0;
    virtual void setPolygonModeFront(EPolygonMode mode) = 0;
    virtual EPolygonMode getPolygonModeBack() const = 0;
    virtual void setPolygonModeBack(EPolygonMode mode) = 0;
    virtual bool getPolygonOffsetFillEnable() const = 0;
    virtual void setPolygonOffsetFillEnable(bool enable) = 0;
    virtual bool getPolygonOffsetLineEnable() const = 0;
    virtual void setPolygonOffsetLineEnable(bool enable) = 0;
    virtual bool getPolygonOffsetPointEnable() const = 0;
    virtual void setPolygonOffsetPointEnable(bool enable) = 0;
    virtual void getPolygonOffset(float& factor, float& units) const = 0;
    virtual void setPolygonOffset(float factor, float units) = 0;
    virtual bool getSampleAlphaToCoverageEnable() const = 0;
    virtual void setSampleAlphaToCoverageEnable(bool enable) = 0;
    virtual bool getSampleCoverageEnable() const = 0;
    virtual void setSampleCoverageEnable(bool enable) = 0;
    virtual bool getSampleCoverageInvert() const = 0;
    virtual void setSampleCoverageInvert(bool invert) = 0;
    virtual float getSampleCoverageValue() const = 0;
    virtual void setSampleCoverageValue(float value) = 0;
    virtual bool getScissorEnable() const = 0;
    virtual void setScissorEnable(bool enable) = 0;
    virtual rect getScissor() const = 0;
    virtual void setScissor(const rect& scissor) = 0;
    virtual bool getStencilTestEnable() const = 0;
    virtual void setStencilTestEnable(bool enable) = 0;
    virtual ECompareFunc getStencilFunc() const = 0;
    virtual void setStencilFunc(ECompareFunc func) = 0;
    virtual uint8_t getStencilFuncRef() const = 0;
    virtual void setStencilFuncRef(uint8_t reference) = 0;
    virtual uint8_t getStencilFuncMask() const = 0;
    virtual void setStencilFuncMask(uint8_t mask) = 0;
    virtual EStencilOp getStencilOpFail() const = 0;
    virtual void setStencilOpFail(EStencilOp op) = 0;
    virtual EStencilOp getStencilOpZFail() const = 0;
    virtual void setStencilOpZFail(EStencilOp op) = 0;
    virtual EStencilOp getStencilOpZPass() const = 0;
    virtual void setStencilOpZPass(EStencilOp op) = 0;
    virtual uint8_t getStencilMask() const = 0;
    virtual void setStencilMask(uint8_t mask) = 0;
    virtual uint8_t getClearStencil() const = 0;
    virtual void setClearStencil(uint8_t value) = 0;

    // Reads the current render state and clear colour through the getters above; restoring
    // sets each through its setter, so that a concrete driver's cache and the graphics API
    // agree afterwards. Stencil and blend settings that differ between faces or channels
    // are not kept.
    virtual void saveRenderState(SDriverRenderState& out) const;
    virtual void restoreRenderState(const SDriverRenderState& state);
    virtual void getFramebufferState(SFramebufferState& out) const = 0;
    virtual void setFramebufferState(const SFramebufferState& state) = 0;
    // Applies a viewport of the current render target (targets call it when their viewport
    // changes while they are current).
    virtual void setViewport(const rect& viewport) = 0;
    virtual int32_t getMaxClipPlanes() const = 0;

    // --- processed vertex data --------------------------------------------------------------
    // Gives vertices [first, end) of the streams' attributes in the mask a place to be
    // written: mode 0 a spare buffer for one draw (over a scratch block of the calling
    // thread), mode 1 the binding *binding (made when null) or its provider's data. Returns an
    // E_BIND_PROCESSED_VERTICES code.
    virtual uint32_t bindProcessedVertices(uint32_t mode, uint32_t first, uint32_t end, uint32_t mask,
                                           CVertexStreams* streams, RefPtr<CDriverBinding>* binding,
                                           bool allowRebuild);
    // Ends what bindProcessedVertices began: mode 0 frees the scratch block and puts the buffer
    // back on the spare list; mode 1 detaches the streams and empties the buffer they held,
    // or without streams empties the binding's buffer.
    virtual void releaseVertexBinding(uint32_t mode, CVertexStreams* streams, uint32_t mask, CDriverBinding* binding);
    virtual RefPtr<CDriverBinding> createVertexBinding();

    // --- material commit and the concrete draw --------------------------------------------
    // Draws the pending batch with the identity world transformation and moves to the next
    // batch record.
    virtual void flushBatch();
    virtual uint32_t drawImpl(CVertexStreams* streams, const SPrimitiveDescription& primitives, void* reserved) = 0;
    // Repeats the last draw with new indices.
    virtual uint32_t redrawImpl(const SPrimitiveDescription& primitives) = 0;
    // Makes a texture of a description that passed validation.
    virtual RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) = 0;
    virtual bool reinitTexture(ITexture* texture, const STextureDesc& desc) = 0;
    // Applies pass 0 of the current material and technique.
    virtual void applyFirstPass() = 0;
    // Re-applies only the render states of pass 0.
    virtual void applyFirstPassRenderStates(CMaterialRenderer* renderer) = 0;
    // Forgets a material that is being destroyed.
    virtual void onMaterialDestroyed(CMaterial* material);
    // Forgets a shader that is being destroyed.
    virtual void onShaderDestroyed(IShader* shader);
    virtual void setViewInfo(const kzf::AppViewInfo& info) = 0;

    // --- global parameters and dynamic lights ---------------------------------------------
    // Registers the engine's global parameters (only with an owned parameter manager).
    void initGlobalParameters(uint16_t maxLights, uint16_t dynamicLightCount, uint8_t stencilBits,
                              uint16_t framebufferTextureCount);
    // Puts the light into the next free dynamic-light parameter; returns the lights in use
    // (unchanged when all are taken).
    uint32_t addDynamicLight(CLight* light);
    // Every dynamic-light parameter in use goes back to the default light.
    void deleteAllDynamicLights();
    // The light of dynamic-light parameter i, or null when it is not in use.
    CLight* getDynamicLight(uint32_t index) const;
    uint32_t getDynamicLightCount() const { return DynamicLightsInUse; }
    uint32_t getMaxDynamicLightCount() const { return DynamicLightCount; }
    CLight* getDefaultLight() const;
    uint16_t getFirstDynamicLightId() const { return FirstDynamicLightId; }
    uint16_t getFirstFogColorId() const { return FirstFogColorId; }
    uint16_t getFirstFramebufferColorId() const { return FirstFramebufferColorId; }
    uint16_t getSceneAmbientLightId() const { return SceneAmbientLightId; }
    uint16_t getFramebufferTextureCount() const { return FramebufferTextureCount; }
    uint8_t getStencilBits() const { return StencilBits; }

    // --- statistics -----------------------------------------------------------------------
    uint32_t getFPS() const { return FrameRate.FPS; }
    // Mode 0: primitives of the last frame; 1: per second; otherwise since start.
    uint32_t getPrimitiveCountDrawn(uint32_t mode = 0) const;
    uint32_t getDrawCallCount3D() const { return FrameRate.DrawCalls3D; }
    uint32_t getDrawCallCount2D() const { return FrameRate.DrawCalls2D; }
    uint32_t getTextureBindingCount() const { return FrameRate.TextureBindings; }
    uint32_t getFrameNumber() const { return FrameNumber; }
    bool isInScene() const { return InScene; }

    // --- textures -------------------------------------------------------------------------
    // Validates the description and makes the texture; null (with a log line) when the
    // driver cannot have it.
    RefPtr<ITexture> createTexture(const char* name, const STextureDesc& desc);
    // Validates the description and re-initialises the texture from it; false when refused.
    bool initTexture(ITexture* texture, const STextureDesc& desc);
    // Whether the driver can have a texture of that description; a refusal is logged.
    bool checkTextureDesc(const char* name, const STextureDesc& desc) const;
    // Draws a point with the texture so that the graphics API really uploads it (only with
    // option EVDO_FORCE_TEXTURE_COMMIT and types below 5). Off the context thread the work
    // goes to the frame queue: flag 0x2 waits for it.
    void forceTextureUpload(ITexture* texture, uint32_t flags);
    uint32_t getMaxTextureWidth() const { return MaxTextureSize[0]; }
    uint32_t getMaxTextureHeight() const { return MaxTextureSize[1]; }
    uint32_t getMaxTextureUnits() const { return MaxTextureUnits; }

    // --- screen orientation ---------------------------------------------------------------
    // Stores the orientation (0 to 3) and turns the main target; the same value again, or one
    // outside 0 to 3, changes nothing.
    void setScreenOrientation(uint32_t orientation);
    uint32_t getScreenOrientation() const { return ScreenOrientation; }
    // Turns a projection for the screen orientation while at most one target is pushed.
    void applyScreenOrientation(matrix4& projection) const;

    // --- features and options -------------------------------------------------------------
    bool queryFeature(uint32_t feature) const;
    void addFeature(uint32_t feature);
    // Clears the feature; removing mipmap generation (2) also takes option 0x1 away for good.
    void removeFeature(uint32_t feature);
    uint32_t getOptions() const { return Options; }
    uint32_t getAllowedOptions() const { return AllowedOptions; }
    uint32_t getDriverFlags() const { return DriverFlags; }

    // --- quads, debug resources, 2D ---------------------------------------------------------
    // Clips a quad and its texture coordinates (and corner colours, when given) to the clip
    // rectangle; false, with nothing changed, when the quad lies entirely outside.
    static bool clipQuad(rect& destination, STextureRect& texture, const rect& clip, color* colors);
    // A quad over the whole target in clip space, colours at (-1, -1), (-1, 1), (1, -1), (1, 1).
    void drawFullScreenQuad(color c0, color c1, color c2, color c3);
    // The full-screen rectangle where the stencil marks shadow, with the current material (the
    // scene's stencil shadow material) and the four corner colours in drawFullScreenQuad's order.
    virtual void drawStencilShadow(const color colors[4]) { drawFullScreenQuad(colors[0], colors[1], colors[2], colors[3]); }
    void createDrawResources();
    // Releases the scratch resources; with an owned parameter manager gives back the driver's
    // uses of the global parameters it registered and clears every global value (parameters
    // themselves are never removed); clears an owned texture manager and releases the shaders.
    void releaseDrawResources();
    bool hasDrawResources() const { return bool(DrawStreams[0]); }
    // The scratch stream records: A (colour, position interleaved), B (positions and colours
    // in two buffers), C (texture coordinate, colour, position interleaved).
    CVertexStreams* getDrawStreams(uint32_t i) const { return i < 3 ? DrawStreams[i].get() : nullptr; }

    // Through the device's 2D helper: the whole texture at the position in white, no alpha.
    void draw2DImage(ITexture* texture, const vector2di& position);
    void draw2DImage(ITexture* texture, const vector2di& position, const rect& source, const rect* clip, color c,
                     bool useAlpha);
    void draw2DImage(ITexture* texture, const rect& destination, const rect& source, const rect* clip,
                     const color* colors, bool useAlpha);
    void draw2DRectangle(color c, const rect& area, const rect* clip);
    void draw2DRectangle(const rect& area, color topLeft, color bottomLeft, color topRight, color bottomRight,
                         const rect* clip);

    // --- material commit and dynamic batching ---------------------------------------------
    // Makes a material current (null: none). Without dynamic batching it is committed at
    // once; with it, the material's baker is taken and the batch material committed.
    void setMaterial(CMaterial* material, uint8_t technique, const CMaterialVertexAttributeMap* attributeMap);
    // Records the material and lets the concrete driver apply what changed: its first pass in
    // full, or only that pass's render states when the same one-pass technique of the same
    // unmarked material is committed again.
    void commitMaterial(CMaterial* material, uint8_t technique, const CMaterialVertexAttributeMap* attributeMap);
    // Takes the baker of the shader of the material's technique's first pass, its batch
    // material and points it at the current batch record; without a material drops both.
    void switchBaker(CMaterial* material, uint8_t technique);
    // Drops the baker, the batch material and the copy of the source material, so that no
    // shader binding stays pinned; the shader manager calls it before releasing idle bindings.
    void releaseBatchState();
    CMaterial* getCurrentMaterial() const;
    uint8_t getCurrentTechnique() const { return CurrentTechnique; }
    const CMaterialVertexAttributeMap* getCurrentAttributeMap() const { return CurrentAttributeMap; }
    CMaterial* getCommittedMaterial() const { return CommittedMaterial; }
    uint8_t getCommittedTechnique() const { return CommittedTechnique; }
    CGenericBaker* getBaker() const;
    CMaterial* getBatchMaterial() const;
    CMaterial* getSourceMaterialCopy() const { return SourceMaterialCopy; }
    const CMaterial* getSourceMaterial() const { return SourceMaterial; }
    uint8_t getSourceTechnique() const { return SourceTechnique; }
    // The batch records (two once the draw resources exist) and the one being filled.
    uint32_t getBatchRecordCount() const { return uint32_t(BatchRing.size()); }
    CAppendMeshBuffer* getBatchRecord(uint32_t i) const;
    CAppendMeshBuffer* getCurrentBatch() const { return CurrentBatch; }
    uint32_t getBatchIndex() const { return BatchIndex; }
    uint32_t getBatchVertexLimit() const { return BatchVertexLimit; }
    uint32_t getSpareVertexBufferCount() const { return uint32_t(SpareVertexBuffers.size()); }

    // --- technique maps -------------------------------------------------------------------
    // One offset per technique selector into the technique maps of registered renderers; none
    // by default. Materials then draw map[technique + offset of their selector] (CMaterial::
    // getTechnique). A count of 0 removes the table. Set while no other thread draws.
    void setTechniqueMapOffsets(const uint32_t* offsets, uint32_t count);
    uint32_t getTechniqueMapOffsetCount() const { return uint32_t(TechniqueMapOffsets.size()); }
    // False without a table or for a selector past its end.
    bool getTechniqueMapOffset(uint8_t selector, uint32_t& offset) const {
        if (selector >= TechniqueMapOffsets.size()) return false;
        offset = TechniqueMapOffsets[selector];
        return true;
    }

    // --- access ---------------------------------------------------------------------------
    const EngineString& getName() const { return Name; }
    const EngineString& getDescription() const { return Description; }
    IDevice* getDevice() const { return Device; }
    IShaderManager* getShaderManager() const { return ShaderManager; }
    CMaterialRendererManager* getMaterialRendererManager() const { return MaterialRendererManager; }
    CTextureManager* getTextureManager() const { return TextureManager; }
    CLookUpTableManager* getLookUpTableManager() const { return LookUpTableManager; }
    CGlobalMaterialParameterManager* getGlobalMaterialParameterManager() const { return GlobalParameters; }
    uint32_t getRenderTargetCount() const { return uint32_t(RenderTargets.size()); }
    // The main (window) target, or null before it is pushed.
    IRenderTarget* getMainRenderTarget() const { return RenderTargets.empty() ? nullptr : RenderTargets.front().get(); }
    // The top of the stack, or null.
    IRenderTarget* getCurrentRenderTarget() const { return RenderTargets.empty() ? nullptr : RenderTargets.back().get(); }

protected:
    class CTweakPage;

    // For the render-state setters of concrete drivers: a value other than the cached one
    // flushes the pending batch and is stored. True when it changed.
    template <class T>
    bool changeRenderState(T& cached, const T& value) {
        if (cached == value) return false;
        flushBatch();
        cached = value;
        return true;
    }
    // The batched path of drawPrimitives.
    void batchDraw(CVertexStreams* streams, const SPrimitiveDescription& primitives, void* reserved);

    EngineString Name;
    EngineString Description;

    uint16_t FirstDynamicLightId = 0xFFFF;
    uint16_t DynamicLightsInUse = 0;
    uint16_t DynamicLightCount = 0;
    uint16_t MaxLights = 0;
    RefPtr<CLight> DefaultLight;

    uint32_t MaxTextureSize[2] = {0, 0};
    uint32_t MaxTextureUnits = 8;
    uint32_t FrameNumber = 0;
    bool InScene = false;

    SFrameRateCounter FrameRate;
    // Counted by the concrete draw, cleared by beginScene.
    uint32_t PrimitivesDrawn = 0;
    uint32_t DrawCalls3D = 0;
    uint32_t DrawCalls2D = 0;
    uint32_t TextureBindings = 0;

    uint32_t Options = EVDO_CREATE_MIPMAPS;
    uint32_t AllowedOptions = 0xFFFFFFFF;
    // Texture parameters of the force-commit renderer, 1D to rectangle.
    uint16_t ForceUploadParameterIds[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    uint32_t Features[EVDF_COUNT / 32] = {};

    // Scratch drawing resources.
    RefPtr<CVertexStreams> DrawStreams[3];
    RefPtr<IBuffer> DrawVertexBuffers[2];
    RefPtr<IBuffer> DrawIndexBuffer;
    std::vector<RefPtr<IBuffer>> SpareVertexBuffers;
    RefPtr<IBuffer> PointBuffer;
    RefPtr<CVertexStreams> PointStreams;
    // Position and texture coordinate 0 both from the point's one stream.
    RefPtr<SVertexAttributeStreamMap> PointAttributeTable;
    // Every pass of the force-commit renderer reads the point table; made for the renderer of
    // the first force-commit material and again when that renderer changes.
    RefPtr<CMaterialVertexAttributeMap> ForceCommitAttributeMap;

    std::vector<RefPtr<IRenderTarget>> RenderTargets;

    IDevice* Device;
    IShaderManager* ShaderManager;
    CMaterialRendererManager* MaterialRendererManager = nullptr;
    CTextureManager* TextureManager = nullptr;
    CLookUpTableManager* LookUpTableManager = nullptr;
    CGlobalMaterialParameterManager* GlobalParameters = nullptr;

    // Material state.
    RefPtr<CMaterial> CurrentMaterial;
    uint8_t CurrentTechnique = 255;
    const CMaterialVertexAttributeMap* CurrentAttributeMap = nullptr;
    CMaterial* CommittedMaterial = nullptr;
    uint8_t CommittedTechnique = 255;
    IShader* CurrentShader = nullptr;
    // Dynamic batching: two records that take turns, the baker of the batched shader, the
    // material the batch is drawn with, and a scratch-heap copy of the last material given
    // to setMaterial (compared with the original by identity only).
    std::vector<RefPtr<CAppendMeshBuffer>> BatchRing;
    uint32_t BatchIndex = 0;
    CAppendMeshBuffer* CurrentBatch = nullptr;
    RefPtr<CGenericBaker> Baker;
    RefPtr<CMaterial> BatchMaterial;
    CMaterial* SourceMaterialCopy = nullptr;
    const CMaterial* SourceMaterial = nullptr;
    uint8_t SourceTechnique = 255;
    uint32_t BatchVertexLimit = 96;

    uint16_t FirstFogColorId = 0xFFFF;
    uint16_t FirstFramebufferColorId = 0xFFFF;
    uint16_t SceneAmbientLightId = 0xFFFF;
    uint16_t FramebufferTextureCount = 8;
    uint8_t StencilBits = 0;

    uint32_t DriverFlags = 0;
    uint32_t ScreenOrientation = 0;

    std::unique_ptr<CTweakPage> TweakPage;

private:
    // The force-commit draw on the context thread.
    void forceTextureUploadNow(ITexture* texture);
    // Draws scratch record `record` with the description's vertex range.
    void drawScratch(uint32_t record, uint32_t indexCount, uint32_t endVertex, uint16_t indexType,
                     uint16_t primitiveType);
    // Whether draws go through the batch: the option is on and the batch records exist.
    bool batching() const;
    // Flushes, then points the baker at the next record when its layout differs.
    void flushAndRetarget();
    // Destroys the copy of the source material and forgets the source.
    void dropSourceCopy();
    // For a technique whose commit bit is set: refreshes its value key when stale, with the
    // excluded types of the binding of the effective technique's shader, then clears the
    // commit bit.
    void refreshBinding(CMaterial* material, uint8_t technique);
    // Ids of every global parameter the driver registered.
    std::vector<uint16_t> RegisteredParameters;
    std::vector<uint32_t> TechniqueMapOffsets;
};

} // namespace quarra
