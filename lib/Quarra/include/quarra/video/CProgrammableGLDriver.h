#pragma once
// The shader half of the OpenGL ES drivers: the world, view and projection transforms with the
// 21 matrices shaders may ask for (derived lazily, only when a shader reads one whose inputs
// changed), making a pass of the current material current, and, before each draw, the uniforms
// and vertex attributes of the pass's program.
//
// Uniforms come from three places: the material's value block (the pass's value bindings once
// per pass, its resource bindings at every draw), the global parameters, and the driver itself
// (matrices, camera, viewport, time, vertex decoding factors, irradiance), which a program asks
// for by semantic. Texture units are handed out in that order from unit 0 at every pass.
//
// Everything here belongs to the frame thread and takes no lock of its own.
#include "quarra/video/CCommonGLDriver.h"
#include "quarra/video/CGLSLShaderHandler.h"
#include "quarra/video/IDrawnNode.h"

#include <cstdint>
#include <memory>

namespace quarra {

class CGLSLShader;
class CIrradianceManager;
class CMaterial;
class CVertexStreams;
class IRefCounted;
class IShader;
class ITexture;
struct SShaderParameterDef;

namespace detail {
// Bit i stands for derived matrix 71 + i.
template <class... Ids>
constexpr uint32_t derivedMatrixBits(Ids... ids) {
    return ((1u << (ids - 71u)) | ...);
}
} // namespace detail

class CProgrammableGLDriver : public CCommonGLDriver {
public:
    // Transform slots: world, view, projection, and three that 2D mode keeps copies in.
    static constexpr uint32_t kTransformSlotCount = 6;
    // The matrices shaders ask for by semantic: 68 world, 69 view, 70 projection, 71 to 91
    // derived from them.
    static constexpr uint32_t kFirstMatrix = 68;
    static constexpr uint32_t kFirstDerivedMatrix = 71;
    static constexpr uint32_t kMatrixCount = 24;
    static constexpr uint32_t kDerivedMatrixCount = 21;
    // The derived matrices that read W, V and P.
    static constexpr uint32_t kWorldDependents = detail::derivedMatrixBits(71u, 72u, 74u, 77u, 78u, 79u, 83u, 84u, 85u, 87u, 88u);
    static constexpr uint32_t kViewDependents =
        detail::derivedMatrixBits(71u, 72u, 73u, 75u, 76u, 77u, 78u, 80u, 81u, 82u, 83u, 84u, 86u, 87u, 88u);
    static constexpr uint32_t kProjectionDependents =
        detail::derivedMatrixBits(72u, 73u, 76u, 78u, 81u, 82u, 84u, 88u, 89u, 90u, 91u);

    // Creates the GLSL shader manager, which the driver base owns from then on.
    explicit CProgrammableGLDriver(IDevice* device);
    ~CProgrammableGLDriver() override;

    uint32_t getDriverType() const override { return 248; }
    int32_t getMaxClipPlanes() const override { return MaxClipPlanes; }

    // --- transforms and matrices ------------------------------------------------------------
    // World changes leave the pending batch alone (it is drawn with the identity world anyway);
    // view and projection changes flush it. While flipped, the projection matrix shaders see
    // has its second row negated; getTransform returns it as it was given.
    void setTransform(uint32_t state, const matrix4& matrix) override;
    const matrix4& getTransform(uint32_t state) const override;
    // Matrix 68 to 91, a stale derived one computed first; the identity for other ids.
    const matrix4& getMatrix(uint32_t semantic) {
        if (semantic >= kFirstMatrix && semantic < kFirstDerivedMatrix) return Matrices[semantic - kFirstMatrix];
        if (semantic >= kFirstDerivedMatrix && semantic < kFirstMatrix + kMatrixCount &&
            !(DirtyMatrices & (1u << (semantic - kFirstDerivedMatrix))))
            return Matrices[semantic - kFirstMatrix];
        return deriveMatrix(semantic);
    }
    // Bit i set: matrix 71 + i is stale.
    uint32_t getDirtyMatrixMask() const { return DirtyMatrices; }

    // --- passes and the per-draw upload -----------------------------------------------------
    // Makes pass `pass` of the current technique current: its render states (unless the same
    // one-pass technique of the same renderer is committed and clean), its program, and the
    // uniforms of its value bindings. Returns the next free texture unit.
    uint32_t applyPass(uint32_t pass) override;
    void applyFirstPass() override;
    // Everything a draw of pass `pass` needs after the pass is current: the per-draw material
    // uniforms, the global uniforms, the automatic uniforms, then the vertex attributes.
    // `attributeMap` holds the stream of each of the 32 attributes (-1: none). Returns the next
    // free texture unit.
    uint32_t uploadDrawState(uint32_t pass, CVertexStreams* streams, const int8_t* attributeMap) override;
    // Lets go of the node irradiance was sampled for (after each pass of a draw).
    void releaseDrawnNode() override;

    // The uniforms of `count` entries of a pass's binding list from the material's values,
    // resp. the global parameters; textures take units from `firstUnit` on. Returns the next
    // free unit.
    uint32_t uploadParameterUniforms(const CGLSLShader* program, const uint32_t* bindings, uint32_t count,
                                     const CMaterial* material, CVertexStreams* streams, const int8_t* attributeMap,
                                     uint32_t firstUnit);
    uint32_t uploadGlobalParameterUniforms(const CGLSLShader* program, const uint32_t* bindings, uint32_t count,
                                           CVertexStreams* streams, const int8_t* attributeMap, uint32_t firstUnit);
    // Every uniform of the program that the driver supplies.
    void uploadAutomaticUniforms(const CGLSLShader* program, CVertexStreams* streams, const int8_t* attributeMap);
    // Points the program's vertex inputs at the streams (default values where none feeds one).
    void bindVertexAttributes(const CGLSLShader* program, CVertexStreams* streams, const int8_t* attributeMap);
    // Binds the texture (or what stands in for it) on the unit and points the sampler at it.
    // Returns unit + 1.
    uint32_t bindTextureUniform(const SShaderParameterDef& uniform, ITexture* texture, uint32_t unit);
    // Sets the current program's sampler uniform to the unit unless the program holds it there
    // (CGLSLShader::takesSamplerUnit).
    void setSamplerUniform(int32_t location, int32_t unit);

    // --- state --------------------------------------------------------------------------------
    // The fixed-function state, then the program, the attribute enables and the current
    // material's pass-begin uniforms.
    void restoreShadowState() override;
    void onMaterialDestroyed(CMaterial* material) override;
    void onShaderDestroyed(IShader* shader) override;

    // Clears with the flags when they are not 0 (presenting is the concrete driver's part).
    bool presentAndClear(uint32_t clearFlags) override;

    CGLSLShaderHandler& getShaderHandler() { return ShaderHandler; }
    // The irradiance the automatic uniforms 124 to 132 are sampled from (no volumes until the
    // game loads some).
    CIrradianceManager* getIrradianceManager() const { return Irradiance.get(); }
    // Where the node being drawn comes from; without a source (or while it gives none) the
    // irradiance uniforms are those of the origin. Not counted.
    using DrawnNodeSource = IDrawnNode* (*)(void* context);
    void setDrawnNodeSource(DrawnNodeSource source, void* context);

    // GL_MAX_VERTEX_ATTRIBS, as start-up read it (asked of GL on first need otherwise).
    void setMaxVertexAttribs(uint32_t count) { MaxVertexAttribs = count; }
    uint32_t getMaxVertexAttribs() const { return MaxVertexAttribs; }

protected:
    // The program cache's value while GL's current program is not known.
    static constexpr uint32_t kUnknownProgram = 0xFFFFFFFFu;

    // The projection as shaders see it (second row negated while flipped).
    void storeProjectionMatrix();

private:
    struct SParameterSource;
    uint32_t uploadBindings(const CGLSLShader* program, const uint32_t* bindings, uint32_t count,
                            const SParameterSource& source, CVertexStreams* streams, const int8_t* attributeMap,
                            uint32_t unit);
    uint32_t uploadParameter(const SShaderParameterDef& uniform, const SShaderParameterDef& def,
                             const uint8_t* values, CVertexStreams* streams, const int8_t* attributeMap, uint32_t unit);
    void uploadMatrices(const SShaderParameterDef& uniform, const uint8_t* values, uint32_t elements,
                        CVertexStreams* streams, const int8_t* attributeMap);
    uint32_t uploadTexture(const SShaderParameterDef& uniform, uint32_t textureType, const uint8_t* values,
                           uint32_t elements, uint32_t unit);
    void uploadLight(const SShaderParameterDef& uniform, const uint8_t* values, uint32_t elements);
    void uploadAutomatic(const SShaderParameterDef& uniform, CVertexStreams* streams, const int8_t* attributeMap);
    // Binds what samples in the texture's place on the unit (without the uniform); unit + 1.
    uint32_t bindSampler(ITexture* texture, uint32_t unit);
    // The texture manager's placeholder of a kind; the manager keeps it alive.
    ITexture* placeholderTexture(uint32_t kind, uint32_t textureType);
    // getMatrix's slow path: computes a stale derived matrix (and those it is made of).
    const matrix4& deriveMatrix(uint32_t semantic);
    // The texture of one sampler element, or the placeholder of a missing or failed one.
    ITexture* samplerTexture(const uint8_t* value, uint32_t textureType);
    void updateIrradiance();
    // Brings a vertex buffer up to date and binds it; `base` receives the address attribute
    // offsets are relative to. False when the buffer has nothing to read from.
    bool prepareVertexBuffer(IBuffer* buffer, uintptr_t& base);

protected:

    CGLSLShaderHandler ShaderHandler;
    uint32_t MaxDynamicLights = 8;
    int32_t MaxClipPlanes = 6;
    uint32_t MaxVertexAttribs = 0;
    // Moves on when GL work behind the driver's back may have set the programs' samplers.
    uint32_t SamplerGeneration = 1;

    matrix4 Transforms[kTransformSlotCount];
    matrix4 Matrices[kMatrixCount];
    uint32_t DirtyMatrices = 0;

    std::unique_ptr<CIrradianceManager> Irradiance;
    DrawnNodeSource NodeSource = nullptr;
    void* NodeSourceContext = nullptr;
    IDrawnNode* SampledNode = nullptr;
    bool IrradianceValid = false;
    // Six four-component and three three-component values of the sampled node.
    float IrradianceValues[33] = {};
};

} // namespace quarra
