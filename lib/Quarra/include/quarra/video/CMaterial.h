#pragma once
// STAND-IN: material renderers (parameters, techniques, passes) and material instances (value
// block, textures, technique marks, binding values) as far as the video driver's material
// commit, dynamic batching, 2D drawing and force-commit draw use them. The materials subsystem
// (renderers loaded from effects, render-state records, pooled instances) replaces this file
// and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EVideoTypes.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IShader;
class ITexture;
class IVideoDriver;

// The technique masks of a material have this many bits; techniques from here on cannot be
// marked.
constexpr uint32_t kMarkedTechniqueCount = 30;

// A pass of a technique: its shader and the mark saying that its render states changed since
// the driver last applied them.
struct SMaterialPass {
    RefPtr<IShader> Shader;
    uint8_t RenderStatesDirty = 0;
};

struct SMaterialTechnique {
    EngineString Name;
    std::vector<SMaterialPass> Passes;
};

// A parameter of a renderer: its meaning (EShaderParameterType), its value type
// (EShaderParameterValueType: 1-4 int vectors, 5-8 float vectors, 9-11 matrices, 12-16
// textures, 17 colour, 18 float colour, 19 light), its element count and where its first
// element lies: a byte offset into the value block, or for textures an index into the
// material's texture slots.
struct SMaterialParameter {
    EngineString Name;
    uint16_t Type = ESPT_CONSTANT;
    uint8_t ValueType = ESPVT_UNKNOWN;
    uint16_t ArraySize = 1;
    uint32_t Offset = 0;
};

// How getParameterIDByType compares value types.
enum E_PARAMETER_TYPE_MATCH : uint32_t {
    // The value type itself.
    EPTM_EXACT = 0,
    // Any value type of the same kind (int vectors, float vectors, matrices, textures,
    // colours, lights).
    EPTM_KIND = 1,
};

// True for the texture value types (samplers).
constexpr bool isTextureValueType(uint32_t valueType) {
    return valueType >= ESPVT_SAMPLER1D && valueType <= ESPVT_SAMPLERRECT;
}

// A renderer describes a family of materials: named parameters and techniques of passes. It is
// set up (parameters, techniques) before its first material is made and not changed after.
class CMaterialRenderer : public IRefCounted {
public:
    explicit CMaterialRenderer(const char* name);
    ~CMaterialRenderer() override;

    const EngineString& getName() const { return Name; }

    // Appends a parameter; returns its id (0xFFFF for an unknown value type, a light or a
    // zero array size).
    uint16_t addParameter(const char* name, uint8_t valueType, uint16_t arraySize = 1, uint16_t type = ESPT_CONSTANT);
    // Appends a technique of passCount passes over the shader (may be null); returns its
    // number, 255 when the renderer has 255 already.
    uint8_t addTechnique(const char* name, uint32_t passCount, IShader* shader = nullptr);
    // The table that turns a material's stored technique into the one it is drawn with;
    // techniques outside it stay as they are.
    void setTechniqueMap(std::vector<uint8_t> map) { TechniqueMap = std::move(map); }
    uint8_t mapTechnique(uint8_t technique) const {
        return technique < TechniqueMap.size() ? TechniqueMap[technique] : technique;
    }

    uint8_t getTechniqueCount() const { return uint8_t(Techniques.size()); }
    // Null when the renderer has no such technique or pass.
    SMaterialTechnique* getTechnique(uint32_t technique);
    const SMaterialTechnique* getTechnique(uint32_t technique) const;
    SMaterialPass* getPass(uint32_t technique, uint32_t pass);
    const SMaterialPass* getPass(uint32_t technique, uint32_t pass) const;
    // 0 for techniques the renderer does not have.
    uint32_t getPassCount(uint32_t technique) const;

    // The id of the parameter named so, searched from `start`; 0xFFFF when absent.
    uint16_t getParameterID(const char* name, uint16_t start = 0) const;
    // The id of the first parameter from `start` whose value type matches (E_PARAMETER_TYPE_MATCH);
    // 0xFFFF when none. Only the renderer's own parameters are searched, so no id with bit 15
    // (a global parameter) comes back.
    uint16_t getParameterIDByType(uint32_t valueType, uint16_t start, uint32_t match) const;
    uint16_t getParameterCount() const { return uint16_t(Parameters.size()); }
    // Null for ids without a parameter.
    const SMaterialParameter* getParameter(uint16_t id) const;
    uint32_t getValueBlockSize() const { return ValueBlockSize; }
    uint32_t getTextureSlotCount() const { return TextureSlotCount; }

    // The driver whose materials these are: its manager sets it while it holds the renderer.
    IVideoDriver* getDriver() const { return Driver; }
    void setDriver(IVideoDriver* driver) { Driver = driver; }

private:
    EngineString Name;
    std::vector<SMaterialParameter> Parameters;
    std::vector<SMaterialTechnique> Techniques;
    std::vector<uint8_t> TechniqueMap;
    uint32_t ValueBlockSize = 0;
    uint32_t TextureSlotCount = 0;
    IVideoDriver* Driver = nullptr;
};

// The parameter values of a material: the plain values in one block, the textures in slots.
struct SMaterialValues {
    std::vector<uint8_t> Bytes;
    std::vector<RefPtr<ITexture>> Textures;

    bool operator==(const SMaterialValues& other) const;
};

// An instance of a renderer: parameter values, a technique, two technique masks (techniques
// whose state the driver must apply again, techniques whose binding value must be refreshed),
// a binding value per technique and the alpha-companion flag. A new material has every
// technique of both masks marked.
class CMaterial : public IRefCounted {
public:
    explicit CMaterial(CMaterialRenderer* renderer);
    // Tells the driver of the renderer, which forgets the material.
    ~CMaterial() override;

    // A copy with the same renderer, technique and parameter values in the calling thread's
    // scratch heap, holding one reference that belongs to the caller; null when there is no
    // memory. Only destroyBatchCopy ends it, on the same thread.
    static CMaterial* copyForBatch(const CMaterial* material);
    static void destroyBatchCopy(CMaterial* copy);
    // A counted copy on the general heap: renderer, name, technique, values, marks and
    // binding values.
    RefPtr<CMaterial> clone() const;
    bool isBatchCopy() const { return BatchCopy; }

    CMaterialRenderer* getRenderer() const { return Renderer.get(); }
    // The name given to the material, else its renderer's.
    const char* getName() const;
    void setName(const char* name) { Name = name ? name : ""; }

    // The technique the material is drawn with: the stored one through the renderer's map.
    uint8_t getTechnique() const;
    uint8_t getStoredTechnique() const { return Technique; }
    void setTechnique(uint8_t technique) { Technique = technique; }

    // The technique masks. Techniques of kMarkedTechniqueCount and above are never marked:
    // the queries log an error naming the material and answer false, mark and clear change
    // nothing.
    bool isMarkedForReapply(uint32_t technique) const;
    void markForReapply(uint32_t technique);
    void clearReapplyMark(uint32_t technique);
    // Marks every technique of the renderer for both re-apply and binding refresh.
    void markChanged();
    bool isBindingMarked(uint32_t technique) const;
    void markBinding(uint32_t technique);
    void clearBindingMark(uint32_t technique);
    uint32_t getReapplyMask() const { return ReapplyMask; }
    uint32_t getBindingMask() const { return BindingMask; }

    // The shader binding's value for a technique; techniques outside the masks keep none (0).
    void setBindingValue(uint32_t technique, uint64_t value);
    uint64_t getBindingValue(uint32_t technique) const;

    // Whether the bound texture has a companion alpha texture.
    bool hasAlphaCompanion() const { return AlphaCompanion != 0; }
    void setAlphaCompanion(bool companion) { AlphaCompanion = companion ? 1 : 0; }

    // Puts a texture (or null) into an element of a texture parameter; the texture's type
    // must match the parameter's sampler type. A different texture marks the material
    // changed. False for other parameters, elements or types.
    bool setParameterTexture(uint16_t id, uint16_t element, ITexture* texture);
    // The texture of an element of a texture parameter, or null.
    RefPtr<ITexture> getParameterTexture(uint16_t id, uint16_t element) const;
    // Plain values (not textures or lights) of exactly the parameter's value type. A different
    // value marks the material changed.
    bool setParameterValue(uint16_t id, uint16_t element, uint8_t valueType, const void* value);
    bool getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const;
    const SMaterialValues& getValues() const { return Values; }

private:
    CMaterial(const CMaterial& source, bool batchCopy);
    // Logs a technique outside the masks; false for those.
    bool inMasks(uint32_t technique) const;

    RefPtr<CMaterialRenderer> Renderer;
    EngineString Name;
    SMaterialValues Values;
    uint64_t BindingValues[kMarkedTechniqueCount] = {};
    uint32_t ReapplyMask = 0;
    uint32_t BindingMask = 0;
    uint8_t Technique = 0;
    uint8_t AlphaCompanion = 0;
    bool BatchCopy = false;
};

} // namespace quarra
