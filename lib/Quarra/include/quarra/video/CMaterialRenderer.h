#pragma once
// One kind of material: named parameters with types, array sizes and default values, and up to
// 30 techniques of render passes. A pass couples a shader with a packed render state and says,
// for every shader parameter, which renderer parameter or which global parameter feeds it.
//
// A renderer is a plain counted record laid out in one allocation with all its arrays; it is
// built once (by the renderer builder) and never changes shape afterwards. Only its default
// values, its pass render states with their change flags and its technique keys change.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/SSharedString.h"
#include "quarra/video/SRenderState.h"
#include "quarra/video/SShaderParameterDef.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

class CAttributes;
class CLight;
class IShader;
class ITexture;
class IVideoDriver;
class matrix4;

// A parameter map entry with this bit refers to a global parameter (the low 15 bits its id).
constexpr uint16_t kGlobalParameterBit = 0x8000;
// The map entry of a shader parameter that no renderer or global parameter feeds (an automatic
// one, which the driver supplies, or one the builder left unbound): past every renderer
// parameter, without the global bit.
constexpr uint16_t kUnboundParameterEntry = 0x7FFF;
// The most techniques a renderer has.
constexpr uint32_t kMaxTechniqueCount = 30;

// A pass of a technique.
struct SRenderPass {
    SRenderState RenderState;
    // Counted; null for a pass without a shader, which has no maps.
    IShader* Shader = nullptr;
    // One entry per shader parameter, stage 0's then stage 1's: a renderer parameter index, or
    // kGlobalParameterBit | global id.
    uint16_t* ParameterMap = nullptr;
    // One entry per shader parameter: low 16 bits the parameter's index in its stage list
    // (+0x8000 for stage 1), high 16 bits its map entry; value bindings first, then resource
    // bindings (textures, lights, texture-bound values), then global bindings, each group in
    // shader order.
    uint32_t* BindingList = nullptr;
    // Entries of either list: the shader's parameter count, both stages.
    uint16_t MapEntryCount = 0;
    uint16_t ValueBindingCount = 0;
    uint16_t ResourceBindingCount = 0;
    // Set with every new render state. The driver clears StateChanged when it applied the
    // state; updateTechniqueStateHash clears KeyChanged.
    uint8_t StateChanged = 1;
    uint8_t KeyChanged = 1;

    uint16_t getGlobalBindingCount() const { return uint16_t(MapEntryCount - ValueBindingCount - ResourceBindingCount); }
};

struct STechnique {
    SSharedString Name;
    uint8_t PassCount = 0;
    SRenderPass* Passes = nullptr;
};

class CMaterialRenderer {
    // First word of the record.
    mutable std::atomic<int32_t> UseCount{0};

public:
    // What the builder hands over for one pass and one technique.
    struct SPassDesc {
        SRenderState RenderState;
        // Not consumed: the renderer takes its own reference.
        IShader* Shader = nullptr;
    };
    struct STechniqueDesc {
        SSharedString Name;
        uint8_t PassCount = 0;
        const SPassDesc* Passes = nullptr;
    };

    // Lays a renderer out in one block: the techniques and their passes (each pass takes its
    // shader and as many map entries, in order, as its shader has parameters; every global
    // entry grabs its global parameter once), the parameter descriptors (Index is each one's
    // value block offset), a zeroed value block of `valueBlockSize` bytes and a copy of the name.
    // Null, logged, for more than 30 techniques, a map entry count that does not match the
    // shaders, a parameter that does not fit the value block, or no memory.
    static RefPtr<CMaterialRenderer> allocate(IVideoDriver* driver, uint16_t id, const char* name,
                                              const STechniqueDesc* techniques, uint8_t techniqueCount,
                                              uint16_t parameterCount, const SShaderParameterDef* parameters,
                                              uint32_t valueBlockSize, uint32_t mapEntryCount,
                                              const uint16_t* mapEntries);

    void grab() const { UseCount.fetch_add(1); }
    // The last drop releases every default, drops the globals and shaders of the passes and
    // frees the block. Returns true when this drop destroyed the renderer.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    // --- shape ------------------------------------------------------------------------------
    const char* getName() const { return Name; }
    IVideoDriver* getDriver() const { return Driver; }
    // For the registry: a renderer that outlives its driver's managers must touch none of them,
    // so the registry lets go of the driver before they go. Global parameters grabbed through
    // the old driver are then not dropped.
    void setDriver(IVideoDriver* driver) { Driver = driver; }
    // 0xFFFF until registered.
    uint16_t getID() const { return Id; }
    void setID(uint16_t id) { Id = id; }
    uint8_t getTechniqueCount() const { return TechniqueCount; }
    uint16_t getParameterCount() const { return ParameterCount; }
    uint32_t getValueBlockSize() const { return ValueBlockSize; }
    // Passes of all techniques.
    uint32_t getTotalPassCount() const;
    // Bytes of the whole block.
    size_t getAllocationSize() const { return AllocationSize; }

    // Null, 0 or the absent value outside the counts.
    // Inline: draw sorting reads them for every comparison.
    const STechnique* getTechnique(uint8_t technique) const {
        return technique < TechniqueCount ? &Techniques[technique] : nullptr;
    }
    uint8_t getPassCount(uint8_t technique) const { return technique < TechniqueCount ? Techniques[technique].PassCount : 0; }
    SRenderPass* getPass(uint8_t technique, uint8_t pass) {
        return technique < TechniqueCount && pass < Techniques[technique].PassCount ? &Techniques[technique].Passes[pass]
                                                                                    : nullptr;
    }
    const SRenderPass* getPass(uint8_t technique, uint8_t pass) const {
        return const_cast<CMaterialRenderer*>(this)->getPass(technique, pass);
    }
    const SShaderParameterDef* getParameter(uint16_t parameter) const {
        return parameter < ParameterCount ? &Parameters[parameter] : nullptr;
    }
    const SShaderParameterDef* getParameters() const { return Parameters; }
    // The default values, laid out as materials copy them.
    const uint8_t* getDefaultValues() const { return Values; }

    // --- lookups ----------------------------------------------------------------------------
    // Names are found among the interned strings without interning: a name never interned
    // matches nothing. 255 and 0xFFFF when absent.
    uint8_t getTechniqueID(const char* name) const;
    uint16_t getParameterID(const char* name, uint16_t first = 0) const;
    // The first parameter at or after `first` of that type; with `alike` the texture-like types
    // match one another.
    uint16_t getParameterIDByType(uint16_t type, uint16_t first = 0, bool alike = false) const;
    // The map entry of the first shader parameter of stages [firstStage, endStage) whose
    // descriptor (renderer or global) has that type; entries without a descriptor never match.
    uint16_t getPassParameterByType(uint8_t technique, uint8_t pass, uint32_t firstStage, uint32_t endStage,
                                    uint16_t type, bool alike = false) const;
    // Distinct renderer parameters of type Light the pass binds, both stages.
    uint32_t getPassLightCount(uint8_t technique, uint8_t pass) const;

    // --- render states and keys -------------------------------------------------------------
    // Copies a different state and sets both change flags; an equal one changes nothing. False
    // outside the counts.
    bool setPassRenderState(uint8_t technique, uint8_t pass, const SRenderState& state);
    // Lower 16 bits of the technique key := h over the first pass's 32 state bytes (h = h * 13
    // + b, from 0, modulo 2^16); clears that pass's KeyChanged. False outside the counts.
    bool updateTechniqueStateHash(uint8_t technique);
    // Upper 16 bits the first pass's shader id (the caller's to write), lower the state hash.
    uint32_t getTechniqueKey(uint8_t technique) const { return technique < TechniqueCount ? TechniqueKeys[technique] : 0; }
    // Whether the technique's first pass got a new state (or is new) since its key was last
    // made: a bit per technique beside the passes' KeyChanged flags, so that sorting draws
    // need not reach into the passes.
    bool isTechniqueKeyStale(uint8_t technique) const {
        return technique < kMaxTechniqueCount && (StaleTechniqueKeys >> technique & 1u);
    }
    // Changes whenever a technique key is written, for those who keep keys made from them.
    uint32_t getTechniqueKeyGeneration() const { return KeyGeneration; }
    void setTechniqueKey(uint8_t technique, uint32_t key);

    // --- default values ---------------------------------------------------------------------
    // All setters check the parameter, the element against ArraySize and the value type, and
    // change nothing on failure (false).
    // A matrix with its identity flag leaves the element null (its pool entry returned); any
    // other is copied into the element's pool entry with the flag clear.
    bool setParameterMatrix(uint16_t parameter, uint16_t element, const matrix4& matrix);
    // Null fits every sampler; a texture only the sampler of its kind.
    bool setParameterTexture(uint16_t parameter, uint16_t element, ITexture* texture);
    bool setParameterLight(uint16_t parameter, uint16_t element, CLight* light);
    // Red, green, blue, alpha bytes into a float4, color or colorf element.
    bool setParameterCvtColor(uint16_t parameter, uint16_t element, const uint8_t rgba[4]);
    // Every element from `data`, element i at data + i * stride: see the source for the rules
    // of strides, conversions and handle types. Sources ubyte, float2x2 and float3x3 are refused.
    bool setParameterArray(uint16_t parameter, uint8_t sourceValueType, const void* data, uint32_t stride);
    // Every default back to its zero value; float2x2 and float3x3 stay.
    void resetParameterDefaults();

    // Readers of the defaults: false outside the counts or for another value type. A null
    // matrix handle reads as the identity.
    bool getParameterMatrix(uint16_t parameter, uint16_t element, matrix4& out) const;
    // The element's pool entry; null for the identity.
    const matrix4* getParameterMatrixHandle(uint16_t parameter, uint16_t element) const;
    ITexture* getParameterTexture(uint16_t parameter, uint16_t element) const;
    CLight* getParameterLight(uint16_t parameter, uint16_t element) const;
    // Copies a plain element (not a handle) of exactly the parameter's value type.
    bool getParameterValue(uint16_t parameter, uint16_t element, uint8_t valueType, void* out) const;

    // "Name", group "Parameter Defaults" and group "Techniques" for the debugging tools; the
    // shader of each pass only when `options` has bit 1.
    void serializeAttributes(CAttributes* attributes, const uint32_t* options) const;

    CMaterialRenderer(const CMaterialRenderer&) = delete;
    CMaterialRenderer& operator=(const CMaterialRenderer&) = delete;

private:
    CMaterialRenderer() = default;
    ~CMaterialRenderer() = default;
    void destroy();
    void releaseParameterValues(uint16_t parameter);
    uint8_t* elementAddress(uint16_t parameter, uint16_t element) const;
    // The parameter when it exists and the element is in range.
    const SShaderParameterDef* checkElement(uint16_t parameter, uint16_t element) const;
    bool storeMatrix(uint8_t* slot, const matrix4& matrix);
    static void storeTexture(uint8_t* slot, ITexture* texture);
    static void storeLight(uint8_t* slot, CLight* light);
    const SShaderParameterDef* getMapDescriptor(uint16_t entry) const;

    IVideoDriver* Driver = nullptr;
    const char* Name = nullptr;
    uint16_t Id = 0xFFFF;
    uint16_t ParameterCount = 0;
    uint8_t TechniqueCount = 0;
    uint32_t ValueBlockSize = 0;
    STechnique* Techniques = nullptr;
    SRenderPass* Passes = nullptr;
    SShaderParameterDef* Parameters = nullptr;
    uint8_t* Values = nullptr;
    uint32_t* TechniqueKeys = nullptr;
    uint32_t StaleTechniqueKeys = 0;
    uint32_t KeyGeneration = 0;
    size_t AllocationSize = 0;
};

} // namespace quarra
