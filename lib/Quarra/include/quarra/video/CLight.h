#pragma once
// STAND-IN: the light record as far as the video driver uses it: allocation with default
// values, counted references, the fields that light uniforms read and the stale marks of the
// two look-up textures. The lights of the materials subsystem (attributes, copies, table
// updates, the light pool) replace this file and its source.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/ITexture.h"

#include <atomic>
#include <cstdint>

namespace quarra {

class matrix4;

class CLight {
public:
    enum EFlags : uint8_t {
        ELF_CAST_SHADOWS = 0x01,
        ELF_ATTENUATION_TABLE_STALE = 0x04,
        ELF_SPOT_TABLE_STALE = 0x08,
    };

    // A light with the default values, one reference held by `out`. Without a slot output the
    // light gets its own pooled identity matrix; with one it owns none and the caller receives
    // the address of its transformation handle, to point it at a matrix of its own.
    static void allocate(RefPtr<CLight>& out, matrix4*** transformationSlot = nullptr);

    void grab() const { UseCount.fetch_add(1); }
    // The last drop releases the tables, hands an owned matrix back to its pool and frees the
    // record. Returns true when this drop destroyed the light.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    // Reading the falloff for writing marks the spot table stale.
    float& getFalloffRef() {
        Flags |= ELF_SPOT_TABLE_STALE;
        return Falloff;
    }
    float getFalloff() const { return Falloff; }
    bool castsShadows() const { return (Flags & ELF_CAST_SHADOWS) != 0; }
    void setCastShadows(bool cast) { Flags = uint8_t(cast ? Flags | ELF_CAST_SHADOWS : Flags & ~ELF_CAST_SHADOWS); }
    const matrix4* getTransformation() const { return Transformation; }

    colorf AmbientColor{0, 0, 0, 1};
    colorf DiffuseColor{1, 1, 1, 1};
    float Intensity = 1.0f;
    colorf SpecularColor{1, 1, 1, 1};
    // Constant, linear, quadratic.
    vector3d Attenuation{1, 0, 0};
    float Radius = 5.3251162e18f;
    float InnerConeAngle = 0;
    float OuterConeAngle = 45;
    RefPtr<ITexture> SpotTable;
    RefPtr<ITexture> AttenuationTable;
    uint16_t Type = ELT_POINT;
    uint8_t Flags = ELF_CAST_SHADOWS | ELF_ATTENUATION_TABLE_STALE | ELF_SPOT_TABLE_STALE;

    CLight(const CLight&) = delete;
    CLight& operator=(const CLight&) = delete;

private:
    CLight() = default;
    ~CLight();

    mutable std::atomic<int32_t> UseCount{0};
    float Falloff = 2;
    matrix4* Transformation = nullptr;
    bool TransformationBorrowed = false;
};

} // namespace quarra
