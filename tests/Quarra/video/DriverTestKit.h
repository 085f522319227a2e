#pragma once
// Helpers of the video driver tests: a null driver that records what reaches the concrete
// driver, render targets that record their calls, and a device that adopts a driver of the
// test's making.
#include "quarra/CKzfDevice.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/IShaderManager.h"

#include "MaterialRendererTestKit.h"

#include "../device/DeviceTestKit.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace drivertest {

using namespace quarra;

// The force-commit renderer: one technique per texture type with its sampler parameter. Names
// are interned, so it is made while an engine device exists.
inline RefPtr<CMaterialRenderer> makeForceCommitRenderer(IVideoDriver* driver = nullptr) {
    static const char* const names[5] = {"texture1d", "texture2d", "texture3d", "textureCube", "textureRect"};
    mrtest::RendererBuilder b;
    for (uint8_t i = 0; i < 5; ++i) {
        b.addParameter(names[i], ESPT_TEXTURE, uint8_t(ESPVT_SAMPLER1D + i));
        b.beginTechnique(names[i]);
        b.addPass(nullptr);
    }
    return b.build(driver, "Force Commit Texture");
}

// A renderer of one technique of one shaderless pass and no parameters.
inline RefPtr<CMaterialRenderer> makeBareRenderer(const char* name, IVideoDriver* driver = nullptr) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    b.addPass(nullptr);
    return b.build(driver, name);
}

// A null driver that records draws (with copies of the vertex and index bytes the scratch
// buffers held during the draw), texture creation, flushes, viewports and first-pass commits.
class RecordingDriver : public CNullDriver {
public:
    struct Draw {
        CVertexStreams* streams;
        SPrimitiveDescription primitives;
        std::vector<uint8_t> vertexBytes[2];
        std::vector<uint8_t> indexBytes;
        matrix4 transforms[ETS_COUNT];
        CMaterial* material;
        uint8_t technique;
        uint32_t driverFlags;
        const CMaterialVertexAttributeMap* attributeMap;
    };
    struct Quad {
        rect destination;
        rect source;
        color colors[4];
        bool clipped;
        rect clip;
        CMaterial* material;
        uint8_t technique;
    };

    explicit RecordingDriver(IDevice* device) : CNullDriver(device) {}
    RecordingDriver(IDevice* device, CMaterialRendererManager* renderers, CGlobalMaterialParameterManager* globals)
        : CNullDriver(device, renderers, nullptr, nullptr, globals) {}

    uint32_t drawImpl(CVertexStreams* streams, const SPrimitiveDescription& primitives, void*) override {
        Draw d{streams,      primitives,           {}, {}, {}, getCurrentMaterial(), getCurrentTechnique(),
               DriverFlags, getCurrentAttributeMap()};
        for (int i = 0; i < 2; ++i) d.vertexBytes[i] = bytesOf(DrawVertexBuffers[i].get());
        d.indexBytes = bytesOf(DrawIndexBuffer.get());
        for (uint32_t s = 0; s < ETS_COUNT; ++s) d.transforms[s] = getTransform(s);
        draws.push_back(std::move(d));
        if (onDraw) onDraw();
        return 0;
    }
    RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override {
        ++texturesMade;
        return CNullDriver::createTextureImpl(name, desc);
    }
    bool reinitTexture(ITexture* texture, const STextureDesc& desc) override {
        ++texturesReinitialised;
        return CNullDriver::reinitTexture(texture, desc);
    }
    void flushBatch() override {
        ++flushes;
        CNullDriver::flushBatch();
    }
    void setViewport(const rect& viewport) override { viewports.push_back(viewport); }
    // Applying pass 0 (whole or its render states) leaves its states clean, as a concrete
    // driver does.
    void applyFirstPass() override {
        ++firstPasses;
        cleanFirstPass();
    }
    void applyFirstPassRenderStates(CMaterialRenderer* renderer) override {
        ++renderStateApplies;
        lastRenderStateRenderer = renderer;
        cleanFirstPass();
    }
    void restoreShadowState() override { ++shadowRestores; }
    void draw2DTexturedQuad(const rect& destination, const rect& source, const color colors[4],
                            const rect* clip) override {
        Quad q{destination, source, {colors[0], colors[1], colors[2], colors[3]}, clip != nullptr,
               clip ? *clip : rect(), getCurrentMaterial(), getCurrentTechnique()};
        quads.push_back(q);
    }
    // Answers another driver type, so that renderers are built as for that driver family (the
    // null driver's type gives every effect the "NULL" renderer).
    uint32_t getDriverType() const override { return driverType; }
    void setDriverType(uint32_t type) { driverType = type; }
    // The shader the concrete driver made current, as a concrete driver sets it.
    IShader*& currentShader() { return CurrentShader; }
    // Asks for the shadowed state to be restored before the next material.
    void requestShadowRestore() { DriverFlags |= EDF_RESTORE_SHADOW_STATE; }
    // A render-state setter as concrete drivers write them, over a cached value.
    void setCachedLineWidth(float width) { changeRenderState(cachedLineWidth, width); }

    // Replaces the shader manager (null shaders) with another one, attached to this driver.
    void useShaderManager(IShaderManager* manager) {
        delete ShaderManager;
        ShaderManager = manager;
        if (ShaderManager) ShaderManager->init(this, false);
    }
    // Registers with these counts in a fresh owned parameter manager, as a driver made with
    // them would (global parameters are never removed, so the old manager cannot serve).
    void reinitGlobalParameters(uint16_t maxLights, uint16_t lights, uint8_t stencilBits, uint16_t framebuffers) {
        releaseDrawResources();
        delete GlobalParameters;
        GlobalParameters = new CGlobalMaterialParameterManager(this);
        initGlobalParameters(maxLights, lights, stencilBits, framebuffers);
    }
    // Direct access to the stack, to set up stacks the driver itself never makes.
    std::vector<RefPtr<IRenderTarget>>& targets() { return RenderTargets; }
    IBuffer* scratchVertexBuffer(int i) const { return DrawVertexBuffers[i].get(); }
    IBuffer* scratchIndexBuffer() const { return DrawIndexBuffer.get(); }
    CVertexStreams* pointStreams() const { return PointStreams.get(); }
    const CMaterialVertexAttributeMap* forceCommitMap() const { return ForceCommitAttributeMap.get(); }
    const SVertexAttributeStreamMap* pointAttributeTable() const { return PointAttributeTable.get(); }
    // Lets a test count frame work as a concrete driver would.
    void countDraw(uint32_t primitives, bool in2D, uint32_t bindings) {
        PrimitivesDrawn += primitives;
        (in2D ? DrawCalls2D : DrawCalls3D) += 1;
        TextureBindings += bindings;
    }

    std::vector<Draw> draws;
    // Runs inside every draw, to look at what the draw sees.
    std::function<void()> onDraw;
    std::vector<rect> viewports;
    int texturesMade = 0;
    int texturesReinitialised = 0;
    int flushes = 0;
    int firstPasses = 0;
    int renderStateApplies = 0;
    CMaterialRenderer* lastRenderStateRenderer = nullptr;
    int shadowRestores = 0;
    std::vector<Quad> quads;
    float cachedLineWidth = 1;
    uint32_t driverType = 0;

private:
    void cleanFirstPass() {
        CMaterial* material = getCurrentMaterial();
        CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (SRenderPass* pass = renderer ? renderer->getPass(getCurrentTechnique(), 0) : nullptr)
            pass->StateChanged = 0;
    }
    static std::vector<uint8_t> bytesOf(IBuffer* b) {
        if (!b || !b->Data) return {};
        const auto* p = static_cast<const uint8_t*>(b->Data);
        return std::vector<uint8_t>(p, p + b->Size);
    }
};

// A recording driver of the OpenGL ES 2 driver's type: built-in renderers come from the default
// effect library's effects. Without a GLSL shader manager each pass has no shader, and the
// effects' parameters are still declared.
class GLES2TypeDriver : public RecordingDriver {
public:
    explicit GLES2TypeDriver(IDevice* device) : RecordingDriver(device) { setDriverType(8); }
};

// A target that logs "bind <name>" and "unbind <name>" (with "+push" when the driver marks a
// push in progress) and counts orientation calls.
class RecordingTarget : public IRenderTarget {
public:
    RecordingTarget(IVideoDriver* driver, std::string name, std::vector<std::string>* log, int32_t w = 64,
                    int32_t h = 64)
        : IRenderTarget(driver, w, h, 0), name_(std::move(name)), log_(log) {}
    void bind() override {
        log_->push_back("bind " + name_ + ((Driver->getDriverFlags() & EDF_PUSHING_TARGET) ? "+push" : ""));
    }
    void unbind() override { log_->push_back("unbind " + name_); }
    void setOrientation(uint32_t o) override { orientations.push_back(o); }

    std::vector<uint32_t> orientations;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// A screen target over the placement arithmetic, with nothing to bind.
class ScreenTarget : public IScreenRenderTarget {
public:
    ScreenTarget(IVideoDriver* driver, int32_t w, int32_t h) : IScreenRenderTarget(driver, w, h, 0) {}
    void bind() override {}
    void unbind() override {}
};

// A device (asking for no driver of its own) that adopts the test's driver.
class DeviceWith : public CKzfDevice {
public:
    explicit DeviceWith(kzf::App* app) : CKzfDevice(app) {}
    void adopt(IVideoDriver* driver) { adoptVideoDriver(driver); }
    // The vertex and index bytes of each dynamic batch record the driver makes.
    void setBatchBudgets(uint32_t vertexBytes, uint32_t indexBytes) {
        CreationParams.budgets[2] = vertexBytes;
        CreationParams.budgets[3] = indexBytes;
    }
};

} // namespace drivertest
