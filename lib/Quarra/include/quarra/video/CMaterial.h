#pragma once
// An instance of a material renderer: its own copy of the renderer's value block, the technique
// it asks for, and the bookkeeping with which the driver skips unchanged work and the scene
// manager sorts and batches draws.
//
// A material is a plain counted record (the count in its first word) laid out in one block
// with one value key per technique and its value block. The keys follow the fields directly,
// so that sorting draws by material reads few cache lines. drop() is the release every holder
// uses: when the count is exactly 2 before it, the material first leaves its root scene node's
// material list, so a material held by that list and one other holder goes with the holder's
// release.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/SSharedString.h"
#include "quarra/core/Vector.h"
#include "quarra/video/CMaterialRenderer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

class CAttributes;
class CLight;
class CRootSceneNode;
class ITexture;
class matrix4;

// Every technique's bit of the two technique masks.
constexpr uint32_t kAllTechniquesMask = 0x3FFFFFFF;
// Parameter types that value keys and value comparisons skip unless a shader asks otherwise:
// 13 "Bone Matrices" and 17 "Weight Mask".
constexpr uint64_t kDefaultExcludedParameterTypes = 0x22000;

// An object the driver attaches to a material; the material releases it when it goes.
class IMaterialDriverAttachment {
public:
    virtual void release() = 0;

protected:
    ~IMaterialDriverAttachment() = default;
};

namespace detail {
// Drivers that have a table of technique-map offsets. While there are none, a material's
// technique is its technique field, and getTechnique reads nothing else. Changed only by
// IVideoDriver::setTechniqueMapOffsets (under a lock), which like the tables themselves is set
// while no thread draws; a plain word, so that loops over materials can test it once.
extern uint32_t g_techniqueMapDriverCount;
} // namespace detail

class CMaterial {
    // First word of the record; the two flag bytes fill the rest of its eight.
    mutable std::atomic<int32_t> UseCount{0};
    uint8_t AlphaCompanion = 0;
    uint8_t Scratch = 0;

public:
    // A new material of the renderer with technique 0, both masks all ones, selector 0 and a
    // copy of the renderer's defaults. The name is interned (null or "" for none). Null for a
    // null renderer or when there is no memory.
    static RefPtr<CMaterial> allocate(CMaterialRenderer* renderer, const char* name = nullptr);
    // The general form: technique, masks and selector as given, values copied from `values`
    // (a block of the renderer's layout; null for the renderer's defaults).
    static RefPtr<CMaterial> allocate(CMaterialRenderer* renderer, const char* name, uint8_t technique,
                                      uint32_t commitMask, uint32_t keyMask, uint8_t techniqueSelector,
                                      const uint8_t* values);
    // A copy in the calling thread's scratch heap: same renderer, technique, masks, selector and
    // values (with their own references), the given name or, without one, this material's. It
    // holds one reference that belongs to the caller, has no root scene node and no driver
    // attachment, and ends only with destroyScratchCopy on the same thread. Null when there is
    // no memory.
    CMaterial* cloneToScratch(const char* name = nullptr) const;
    // The same copy in a block of the general allocator: destroyScratchCopy may end it on any
    // thread (the driver's copy of its last material outlives the thread that set it when
    // another thread draws with the driver later).
    CMaterial* cloneToHeap(const char* name = nullptr) const;
    static void destroyScratchCopy(CMaterial* copy);
    bool isScratchCopy() const { return Scratch != 0; }

    void grab() const { UseCount.fetch_add(1); }
    // The release protocol; returns true when this drop destroyed the material.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    // Technique 0, selector 0, both masks all ones, and the renderer's defaults back in every
    // parameter (the old values' references released, the defaults' taken).
    void resetToDefaults();

    CMaterialRenderer* getRenderer() const { return Renderer; }
    // The material's name; "" when it has none.
    const char* getName() const { return Name ? Name.c_str() : ""; }
    const SSharedString& getNameHandle() const { return Name; }
    void setName(const char* name);

    // --- root scene node ----------------------------------------------------------------------
    // The root scene node whose material list holds this material (not counted), or null.
    void setRootSceneNode(CRootSceneNode* node) { RootSceneNode = node; }
    CRootSceneNode* getRootSceneNode() const { return RootSceneNode; }
    // Asks the owner, when there is one, to take this material off its list; the owner's
    // removal releases the list's reference.
    void detachFromRootSceneNode();

    // --- driver state -------------------------------------------------------------------------
    // Takes ownership; a previous attachment is released.
    void setDriverAttachment(IMaterialDriverAttachment* attachment);
    IMaterialDriverAttachment* getDriverAttachment() const { return DriverAttachment; }
    // Whether the bound texture has a companion alpha texture.
    bool hasAlphaCompanion() const { return AlphaCompanion != 0; }
    void setAlphaCompanion(bool companion) { AlphaCompanion = companion ? 1 : 0; }

    // --- technique ----------------------------------------------------------------------------
    // The technique drawn: map[technique + offsets[selector]] when the renderer's driver has
    // technique-map offsets and the renderer's registry entry has a technique map, else the
    // technique field.
    uint8_t getTechnique() const {
        if (detail::g_techniqueMapDriverCount == 0) return Technique;
        return lookUpTechnique();
    }
    // The technique field: the technique the material asks for. Setting it leaves the masks.
    uint8_t getBaseTechnique() const { return Technique; }
    void setTechnique(uint8_t technique) { Technique = technique; }
    uint8_t getTechniqueSelector() const { return TechniqueSelector; }
    void setTechniqueSelector(uint8_t selector) { TechniqueSelector = selector; }

    // --- change tracking ----------------------------------------------------------------------
    // One bit per technique (0 to 29): the commit mask says the driver must commit the
    // technique's values again, the key mask that its value key must be recomputed. Every value
    // change sets both to kAllTechniquesMask. Techniques of 30 and above have no bits: never
    // pending, and clearing or setting them does nothing.
    uint32_t getCommitMask() const { return CommitMask; }
    uint32_t getKeyMask() const { return KeyMask; }
    void setCommitMask(uint32_t mask) { CommitMask = mask & kAllTechniquesMask; }
    void setKeyMask(uint32_t mask) { KeyMask = mask & kAllTechniquesMask; }
    bool isCommitPending(uint32_t technique) const { return technique < 30 && (CommitMask >> technique & 1u); }
    void clearCommitPending(uint32_t technique) {
        if (technique < 30) CommitMask &= ~(1u << technique);
    }
    bool isValueKeyStale(uint32_t technique) const { return technique < 30 && (KeyMask >> technique & 1u); }
    void markChanged() { CommitMask = KeyMask = kAllTechniquesMask; }

    // --- typed setters --------------------------------------------------------------------------
    // True on success; false, changing nothing, for an unknown parameter, another value type
    // or an element not below the parameter's array size. A changed value marks both masks.
    bool setParameterInt(uint16_t parameter, uint16_t element, int32_t value);
    bool setParameterInt2(uint16_t parameter, uint16_t element, const vector2di& value);
    bool setParameterInt3(uint16_t parameter, uint16_t element, const vector3di& value);
    bool setParameterInt4(uint16_t parameter, uint16_t element, const vector4di& value);
    bool setParameterFloat(uint16_t parameter, uint16_t element, float value);
    bool setParameterFloat2(uint16_t parameter, uint16_t element, const vector2d& value);
    bool setParameterFloat3(uint16_t parameter, uint16_t element, const vector3d& value);
    bool setParameterFloat4(uint16_t parameter, uint16_t element, const vector4d& value);
    bool setParameterColor(uint16_t parameter, uint16_t element, color value);
    // Stored either way; marks only when a channel moves by more than 1e-6.
    bool setParameterColorf(uint16_t parameter, uint16_t element, const colorf& value);
    // The sampler of the texture's kind (a null texture fits every sampler).
    bool setParameterTexture(uint16_t parameter, uint16_t element, ITexture* texture);
    bool setParameterLight(uint16_t parameter, uint16_t element, CLight* light);
    // Always marks. A matrix flagged identity returns the element's pool entry.
    bool setParameterMatrix(uint16_t parameter, uint16_t element, const matrix4& matrix);

    // --- converting setters (animation tracks) -------------------------------------------------
    // The parameter must accept the source's value type; they mark when the stored value moves.
    // float into float as is, into int truncated toward zero.
    bool setParameterCvtFloat(uint16_t parameter, uint16_t element, float value);
    // float2 and float3 parameters only.
    bool setParameterCvtVector2(uint16_t parameter, uint16_t element, const vector2d& value);
    bool setParameterCvtVector3(uint16_t parameter, uint16_t element, const vector3d& value);
    // Four floats into float4 and colorf as they are, into color packed.
    bool setParameterCvtFloat4(uint16_t parameter, uint16_t element, const vector4d& value);
    bool setParameterCvtColorf(uint16_t parameter, uint16_t element, const colorf& value);
    // Four bytes into color as they are, into float4 and colorf as byte / 255.
    bool setParameterCvtColor(uint16_t parameter, uint16_t element, color value);
    bool setParameterCvtTexture(uint16_t parameter, uint16_t element, ITexture* texture);
    // Every element from `data` with the renderer's array rules (CMaterialRenderer::
    // setParameterArray); once the types are accepted both masks are marked, whether or not
    // anything is written.
    bool setParameterArray(uint16_t parameter, uint8_t sourceValueType, const void* data, uint32_t stride);

    // --- getters --------------------------------------------------------------------------------
    // True on success; the value type must be exactly the parameter's and the element below its
    // array size, else false and the output is left alone.
    bool getParameterInt(uint16_t parameter, uint16_t element, int32_t& out) const;
    bool getParameterInt2(uint16_t parameter, uint16_t element, vector2di& out) const;
    bool getParameterInt3(uint16_t parameter, uint16_t element, vector3di& out) const;
    bool getParameterInt4(uint16_t parameter, uint16_t element, vector4di& out) const;
    bool getParameterFloat(uint16_t parameter, uint16_t element, float& out) const;
    bool getParameterFloat2(uint16_t parameter, uint16_t element, vector2d& out) const;
    bool getParameterFloat3(uint16_t parameter, uint16_t element, vector3d& out) const;
    bool getParameterFloat4(uint16_t parameter, uint16_t element, vector4d& out) const;
    bool getParameterColor(uint16_t parameter, uint16_t element, color& out) const;
    bool getParameterColorf(uint16_t parameter, uint16_t element, colorf& out) const;
    // With its identity flag; a null element reads as the identity.
    bool getParameterMatrix(uint16_t parameter, uint16_t element, matrix4& out) const;
    // Any sampler type; the output takes a reference and lets its previous texture go.
    bool getParameterTexture(uint16_t parameter, uint16_t element, RefPtr<ITexture>& out) const;
    // The texture of a sampler element, or null (also for a wrong parameter or element).
    RefPtr<ITexture> getParameterTexture(uint16_t parameter, uint16_t element) const;
    bool getParameterLight(uint16_t parameter, uint16_t element, RefPtr<CLight>& out) const;
    // A float4, colorf or color element as a 32-bit colour (floats packed).
    bool getParameterCvtColor(uint16_t parameter, uint16_t element, color& out) const;
    // The value block, in the renderer's layout.
    const uint8_t* getValues() const { return values(); }

    // --- keys and ordering ----------------------------------------------------------------------
    // Types 0 to 63 in `excludedTypes` are skipped by keys and comparisons; 64 and above never.
    //
    // Over the technique's first pass, shader parameter by shader parameter (global ones
    // skipped): texture-like parameters feed their texture handles into hash t, the others
    // whose type is not excluded their value bytes into hash v (h = h * 13 + byte, 16 bits).
    // The key is t << 16 | v; 0 for a technique without passes.
    uint32_t computeValueKey(uint8_t technique, uint64_t excludedTypes) const;
    // A multi-pass effective technique gets 0xFFFFFFFF (never batched); otherwise the key is
    // recomputed when the technique's commit bit is set. The key bit is cleared either way.
    void updateValueKey(uint8_t technique, uint64_t excludedTypes);
    // The stored key; 0 outside the renderer's techniques.
    uint32_t getValueKey(uint8_t technique) const {
        return technique < Renderer->getTechniqueCount() ? ValueKeys[technique] : 0;
    }
    // Over the first passCount passes: every shader parameter mapped to material parameters on
    // both sides (globals skipped) whose type is not excluded has the same value type and equal
    // values (matrices by their floats, null being the identity; the rest bytewise).
    bool hasEqualValues(uint8_t technique, uint8_t passCount, const CMaterial& other, uint8_t otherTechnique,
                        uint64_t excludedTypes) const;
    // The draw order within equal draw keys, pass by pass: lower shader id first; the first
    // differing texture handle at once; then the pass's first render-state byte; then the first
    // differing value. Equal everywhere is not less.
    bool isLess(uint8_t technique, uint8_t passCount, const CMaterial& other, uint8_t otherTechnique) const;

    // The draw key of the current technique (MaterialComparison.h): the technique key's and the
    // value key's halves, both refreshed first when stale. Kept until the technique drawn, the
    // value key or the renderer's technique keys change, so that sorting reads one cache line.
    uint64_t getDrawKey() {
        const uint8_t technique = getTechnique();
        if (technique == DrawKeyTechnique && !isValueKeyStale(technique) && !Renderer->isTechniqueKeyStale(technique) &&
            DrawKeyGeneration == Renderer->getTechniqueKeyGeneration())
            return DrawKey;
        return makeDrawKey(technique);
    }

    // "Name", "Material Renderer", "BDAE File" (the first loaded scene file that defines the
    // renderer's effect, empty when none), enumeration "BaseTechnique" over the technique names
    // and group "Parameters" with the material's values laid out as the renderer's defaults.
    void serializeAttributes(CAttributes* attributes) const;

    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

private:
    CMaterial() = default;
    ~CMaterial() = default;
    static CMaterial* create(void* block, CMaterialRenderer* renderer, SSharedString name, bool scratch);
    // The copy made in the given block (null: none), as cloneToScratch describes it.
    CMaterial* cloneInto(void* block, const char* name) const;
    static size_t allocationSize(const CMaterialRenderer* renderer);
    // The value block follows the value keys on a 16-byte boundary.
    static constexpr size_t valuesOffset(uint8_t techniqueCount) {
        return (sizeof(CMaterial) + size_t(techniqueCount) * sizeof(uint32_t) + 15) / 16 * 16;
    }
    uint8_t* values() const {
        return reinterpret_cast<uint8_t*>(const_cast<CMaterial*>(this)) + valuesOffset(Renderer->getTechniqueCount());
    }
    void copyValuesFrom(const uint8_t* source);
    void releaseValues();
    void destroy();
    uint8_t lookUpTechnique() const;
    uint64_t makeDrawKey(uint8_t technique);
    // The parameter when it exists, has that value type and the element is in range.
    const SShaderParameterDef* element(uint16_t parameter, uint16_t element, uint32_t valueType) const;
    uint8_t* slot(const SShaderParameterDef& def, uint16_t element) const;
    // Copies a plain value in and marks when its bytes changed.
    bool storePlain(uint16_t parameter, uint16_t element, uint32_t valueType, const void* value, size_t size);
    bool loadPlain(uint16_t parameter, uint16_t element, uint32_t valueType, void* out, size_t size) const;
    bool storeColorf(uint8_t* slot, const colorf& value);

    CMaterialRenderer* Renderer = nullptr;
    uint8_t Technique = 0;
    // The technique DrawKey was made for; 255 when there is none.
    uint8_t DrawKeyTechnique = 255;
    uint32_t CommitMask = kAllTechniquesMask;
    uint32_t KeyMask = kAllTechniquesMask;
    uint8_t TechniqueSelector = 0;
    // The renderer's technique-key generation DrawKey was made with.
    uint32_t DrawKeyGeneration = 0;
    uint32_t* ValueKeys = nullptr;
    uint64_t DrawKey = 0;
    SSharedString Name;
    IMaterialDriverAttachment* DriverAttachment = nullptr;
    CRootSceneNode* RootSceneNode = nullptr;
};

} // namespace quarra
