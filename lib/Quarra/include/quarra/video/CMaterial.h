#pragma once
// STAND-IN: material instances (value block, textures, technique marks, binding values) as far
// as the video driver's material commit, dynamic batching, 2D drawing and force-commit draw use
// them. The materials subsystem's instances (pooled value blocks with counted handles, draw
// keys) replace this file and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EVideoTypes.h"

#include <cstdint>
#include <vector>

namespace quarra {

class ITexture;

// The technique masks of a material have this many bits; techniques from here on cannot be
// marked.
constexpr uint32_t kMarkedTechniqueCount = 30;

// The parameter values of a material: the plain values in a block laid out as the renderer's,
// the textures in slots, one per sampler element in parameter order.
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
    // A counted new material of the renderer with the name (none for null).
    static RefPtr<CMaterial> allocate(CMaterialRenderer* renderer, const char* name);
    // Technique 0, every technique marked, the values as a new material has them.
    void resetToDefaults();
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

    // The technique the material is drawn with. No technique maps exist yet: the stored one.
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
    // Plain values (not textures, lights or matrix handles) of exactly the parameter's value
    // type. A different value marks the material changed.
    bool setParameterValue(uint16_t id, uint16_t element, uint8_t valueType, const void* value);
    bool getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const;
    const SMaterialValues& getValues() const { return Values; }

private:
    CMaterial(const CMaterial& source, bool batchCopy);
    // Logs a technique outside the masks; false for those.
    bool inMasks(uint32_t technique) const;
    // The texture slot of a sampler element; -1 for anything else.
    int32_t textureSlot(uint16_t id, uint16_t element) const;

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
