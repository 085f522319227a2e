#pragma once
// The record of one light: kind, colours, intensity, attenuation, range, spot cone and shadow
// flag, the transformation that places it and the two look-up textures derived from it.
//
// Lights are plain counted records (the use count is the first word, no virtual table) shared
// by value parameters of renderers, materials and the driver's dynamic-light globals. Every
// holder releases its reference with drop(); RefPtr<CLight> does so.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/ITexture.h"

#include <atomic>
#include <cstdint>

namespace quarra {

class CAttributes;
class IVideoDriver;
class matrix4;

class CLight {
    // First word of the record.
    mutable std::atomic<int32_t> UseCount{0};

public:
    enum EFlags : uint8_t {
        ELF_CAST_SHADOWS = 0x01,
        ELF_RESERVED = 0x02,
        ELF_ATTENUATION_TABLE_STALE = 0x04,
        ELF_SPOT_TABLE_STALE = 0x08,
    };

    // What the scene database's light nodes carry over from a scene file's light record for the
    // game; the engine's lighting reads none of it. Zero for lights from every other creator.
    struct SSceneFileExtras {
        uint16_t Word = 0;
        uint8_t Bytes[2] = {0, 0};
        float Floats[5] = {0, 0, 0, 0, 0};
    };

    // A light with the default values, one reference held by `out` (null, logged, when memory
    // is exhausted). Without a slot output the light gets its own pooled identity matrix; with
    // one it owns none and the caller receives the address of its transformation handle, to
    // point it at a matrix of its own that outlives the light's use of it.
    static void allocate(RefPtr<CLight>& out, matrix4*** transformationSlot = nullptr);
    // A light with the source's colours, attenuation, radius, cone, falloff, type and flag
    // bits 0 and 1; no tables and both stale bits clear. Intensity and the extras start as for
    // allocate. The falloff is read for writing, so the source's spot table becomes stale.
    static void allocateCopy(RefPtr<CLight>& out, CLight& source, matrix4*** transformationSlot = nullptr);

    void grab() const { UseCount.fetch_add(1); }
    // The last drop releases both tables, hands an owned matrix back to the pool and frees the
    // record. Returns true when this drop destroyed the light.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    // --- values -----------------------------------------------------------------------------
    const vector3d& getAttenuation() const { return Attenuation; }
    // Constant, linear and quadratic coefficients; marks the attenuation table stale.
    void setAttenuation(const vector3d& attenuation) {
        Attenuation = attenuation;
        Flags |= ELF_ATTENUATION_TABLE_STALE;
    }
    float getInnerConeAngle() const { return InnerConeAngle; }
    float getOuterConeAngle() const { return OuterConeAngle; }
    // Degrees; both mark the spot table stale.
    void setInnerConeAngle(float degrees) {
        InnerConeAngle = degrees;
        Flags |= ELF_SPOT_TABLE_STALE;
    }
    void setOuterConeAngle(float degrees) {
        OuterConeAngle = degrees;
        Flags |= ELF_SPOT_TABLE_STALE;
    }
    float getFalloff() const { return Falloff; }
    // The spot exponent for writing: marks the spot table stale before handing it out.
    float& getFalloffRef() {
        Flags |= ELF_SPOT_TABLE_STALE;
        return Falloff;
    }
    void setFalloff(float falloff) { getFalloffRef() = falloff; }

    uint8_t getFlags() const { return Flags; }
    bool castsShadows() const { return (Flags & ELF_CAST_SHADOWS) != 0; }
    void setCastShadows(bool cast) { Flags = uint8_t(cast ? Flags | ELF_CAST_SHADOWS : Flags & ~ELF_CAST_SHADOWS); }
    bool isAttenuationTableStale() const { return (Flags & ELF_ATTENUATION_TABLE_STALE) != 0; }
    bool isSpotTableStale() const { return (Flags & ELF_SPOT_TABLE_STALE) != 0; }

    ITexture* getAttenuationTable() const { return AttenuationTable.get(); }
    ITexture* getSpotTable() const { return SpotTable.get(); }

    // --- placement --------------------------------------------------------------------------
    // Null stands for the identity.
    const matrix4* getTransformation() const { return Transformation; }
    bool isTransformationBorrowed() const { return TransformationBorrowed != 0; }
    // The translation of the transformation.
    vector3d getPosition() const;
    // The third basis vector of the transformation.
    vector3d getDirection() const;
    // Hands an owned matrix back to the pool and marks the transformation borrowed; the caller
    // points the returned slot at a matrix of its own.
    matrix4** borrowTransformation();
    // Gives a borrowing light its own pooled copy of the matrix it points at (the identity for
    // none) and clears the borrowed mark, for when the lender goes while others keep the light.
    // False, with the light left as it was, when the pool has no memory; true for a light that
    // already owns its matrix.
    bool ownTransformation();

    // --- attributes -------------------------------------------------------------------------
    // "Type", "AmbientColor", "DiffuseColor", "SpecularColor", "Attenuation", "Radius",
    // "InnerConeAngle", "OuterConeAngle", "Falloff" (read for writing), "CastShadows".
    void serializeAttributes(CAttributes* attributes);
    // Reads the same ten keys back; the stale bits stay as they are, and a "Type" that is
    // absent or not one of the four names leaves the type alone.
    void deserializeAttributes(CAttributes* attributes);

    // --- look-up tables ---------------------------------------------------------------------
    // Drops an attenuation table that only this light still holds, then takes the table of the
    // current coefficients from the driver's look-up table manager (shared with every light of
    // equal integer coefficients) and clears the stale bit. Without a manager or a texture the
    // table stays empty and the bit stays set.
    void updateAttenuationTable(IVideoDriver* driver);
    // Drops a spot table that only this light still holds and clears the stale bit; no spot
    // table is built.
    void updateSpotTable(IVideoDriver* driver);

    // --- plain values -----------------------------------------------------------------------
    colorf AmbientColor{0, 0, 0, 1};
    colorf DiffuseColor{1, 1, 1, 1};
    // Scales the premultiplied colours shaders read; 1 keeps them equal to the stored ones.
    float Intensity = 1.0f;
    colorf SpecularColor{1, 1, 1, 1};
    // The square root of a twelfth of the largest finite float: unbounded for every purpose.
    float Radius = 5.3251162e18f;
    uint16_t Type = ELT_POINT;
    SSceneFileExtras SceneFileExtras;

    CLight(const CLight&) = delete;
    CLight& operator=(const CLight&) = delete;

private:
    CLight() = default;
    // The copy of allocateCopy: see there.
    explicit CLight(CLight& source);
    ~CLight() = default;
    static void create(RefPtr<CLight>& out, CLight* source, matrix4*** transformationSlot);
    void destroy();
    // Releases `table` when nobody but this light references it.
    static void releaseIfUnshared(RefPtr<ITexture>& table);

    vector3d Attenuation{1, 0, 0};
    float InnerConeAngle = 0;
    float OuterConeAngle = 45;
    float Falloff = 2;
    matrix4* Transformation = nullptr;
    uint8_t TransformationBorrowed = 0;
    uint8_t Flags = ELF_CAST_SHADOWS | ELF_ATTENUATION_TABLE_STALE | ELF_SPOT_TABLE_STALE;
    RefPtr<ITexture> SpotTable;
    RefPtr<ITexture> AttenuationTable;
};

} // namespace quarra
