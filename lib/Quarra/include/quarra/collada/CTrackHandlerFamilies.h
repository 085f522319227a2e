#pragma once
// The handler families chosen by channel type and value layout: material colours (bytes) and
// material floats, particle vectors, the light's colour and scalar, the camera's lens values,
// node scale and position
// (quantised 8-bit or 16-bit keys, or floats) and node rotation (an angle about a stored axis,
// or a quaternion).
//
// Members of a family differ only in value layout, key decoding and target. A whole-value member
// reads every number of a key; a single-component member reads one number per key and takes the
// other components from the target's stored value (the target info's default value), so applying
// it also writes those stored components into the target. Each member is one constant object,
// made on its first selection.
#include "quarra/collada/IAnimationTrackHandler.h"

#include <cstdint>

namespace quarra {

// How the numbers of a key are stored.
enum class ETrackKeyNumbers : uint8_t {
    Byte,  // unsigned bytes used as they are (colours)
    Float, // 32-bit floats used as they are
    Int8,  // signed 8-bit integers n: offset[c] + scale[c] * n
    Int16, // signed 16-bit integers, the same
};

// What a vector-valued member writes into and reads back from.
enum class ETrackTarget : uint8_t {
    MaterialColor,    // CMaterial*, setParameterCvtColor; the three-byte value applies alpha 255
    MaterialFloat,    // CMaterial*, the converting setter of the value's size
    ParticleVector,   // three floats of a particle parameter's storage
    LightColor,       // CLight*: applying does nothing; read back from the diffuse colour
    LightScalar,      // CLight*: the float that follows the diffuse colour
    NodeScale,        // ISceneNode*: setScale / getScale
    NodePosition,     // ISceneNode*: setPosition / getPosition
    // The camera node (as its ISceneNode*): the lens setter, which marks the projection for a
    // rebuild, and its getter.
    CameraFov,        // setFOV / getFOV
    CameraOrthoSize,  // setOrthoHalfHeight / getOrthoHalfHeight
    CameraNear,       // setNearValue / getNearValue
    CameraFar,        // setFarValue / getFarValue
};

// What one key of a member holds: the count and width of its numbers, and the bytes of the
// target's stored value it reads (single-component members, the rotation angle's axis).
struct STrackKeyLayout {
    uint32_t NumbersPerKey = 1;
    uint32_t NumberBytes = 4;
    uint32_t DefaultValueBytes = 0;
};

constexpr uint32_t trackKeyNumberBytes(ETrackKeyNumbers numbers) {
    return numbers == ETrackKeyNumbers::Byte || numbers == ETrackKeyNumbers::Int8 ? 1
           : numbers == ETrackKeyNumbers::Int16                                    ? 2
                                                                                   : 4;
}

// The key layout of a handler of this system; false for one it does not know.
bool getTrackKeyLayout(const IAnimationTrackHandler* handler, STrackKeyLayout& out);

// A value of N components of type Elem (uint8_t or float). Single is -1 for a whole-value
// member, else the one component its keys carry.
template <class Elem, int N, int Single, ETrackKeyNumbers Numbers, ETrackTarget Target>
class CVectorTrackHandler final : public IAnimationTrackHandler {
public:
    static constexpr STrackKeyLayout kLayout{Single < 0 ? uint32_t(N) : 1u, trackKeyNumberBytes(Numbers),
                                             Single < 0 ? 0u : uint32_t(sizeof(Elem) * N)};

    constexpr CVectorTrackHandler() = default;
    static const CVectorTrackHandler& instance() {
        static constinit const CVectorTrackHandler handler;
        return handler;
    }

    int getValueSize() const override { return int(sizeof(Elem)) * N; }
    void getDefaultValue(void* out) const override;
    void blendValues(const void* values, const float* weights, int count, void* out) const override;
    void computeDelta(const void* values, int count, void* out) const override;
    void computeMaskedDelta(const void* values, int count, uint32_t mask, void* out) const override;
    void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                             const CColladaAnimationTrackMaterial* binding) const override;
    void blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                     const CColladaAnimationTrackMaterial* binding) const override;
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override;
    void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const override;
    void applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                   void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                       const CColladaAnimationTrackMaterial* binding) const override;
    void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const override;
    int getKindCode() const override {
        return Target == ETrackTarget::NodeScale ? 56 : Target == ETrackTarget::NodePosition ? 7 : 57;
    }
    void readTargetValue(const void* target, void* out) const override;
};

// Node rotation, a quaternion x, y, z, w. Angle members read one number per key, an angle in
// radians about the axis of the target info's default value; the others read four numbers.
template <bool Angle, ETrackKeyNumbers Numbers>
class CRotationTrackHandler final : public IAnimationTrackHandler {
public:
    static constexpr STrackKeyLayout kLayout{Angle ? 1u : 4u, trackKeyNumberBytes(Numbers), Angle ? 12u : 0u};

    constexpr CRotationTrackHandler() = default;
    static const CRotationTrackHandler& instance() {
        static constinit const CRotationTrackHandler handler;
        return handler;
    }

    int getValueSize() const override { return 16; }
    void getDefaultValue(void* out) const override;
    // The weighted spherical blend; no values give the identity.
    void blendValues(const void* values, const float* weights, int count, void* out) const override;
    // The product of the weighted powers, not renormalised.
    void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                             const CColladaAnimationTrackMaterial* binding) const override;
    void blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                     const CColladaAnimationTrackMaterial* binding) const override;
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override;
    void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const override;
    void applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                   void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                       const CColladaAnimationTrackMaterial* binding) const override;
    void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const override;
    int getKindCode() const override { return 64; }
    void readTargetValue(const void* target, void* out) const override;
};

// The blends of rotations, shared with callers that blend quaternions themselves.
void blendRotationsSpherical(const float* quaternions, const float* weights, int count, float* out);
void blendRotationsAdditive(const float* quaternions, const float* weights, int count, float* out);

// --- the members by name ---------------------------------------------------------------------
using CMaterialColorRGBTrackHandler = CVectorTrackHandler<uint8_t, 3, -1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialColorRGBATrackHandler = CVectorTrackHandler<uint8_t, 4, -1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialColorRedTrackHandler = CVectorTrackHandler<uint8_t, 4, 0, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialColorGreenTrackHandler = CVectorTrackHandler<uint8_t, 4, 1, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialColorBlueTrackHandler = CVectorTrackHandler<uint8_t, 4, 2, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialColorAlphaTrackHandler = CVectorTrackHandler<uint8_t, 4, 3, ETrackKeyNumbers::Byte, ETrackTarget::MaterialColor>;
using CMaterialVector4TrackHandler = CVectorTrackHandler<float, 4, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector4XTrackHandler = CVectorTrackHandler<float, 4, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector4YTrackHandler = CVectorTrackHandler<float, 4, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector4ZTrackHandler = CVectorTrackHandler<float, 4, 2, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector4WTrackHandler = CVectorTrackHandler<float, 4, 3, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector3TrackHandler = CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector3XTrackHandler = CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
// The y and z components of a three-float parameter drive those components.
using CMaterialVector3YTrackHandler = CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector3ZTrackHandler = CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector2TrackHandler = CVectorTrackHandler<float, 2, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector2XTrackHandler = CVectorTrackHandler<float, 2, 0, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialVector2YTrackHandler = CVectorTrackHandler<float, 2, 1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CMaterialFloatTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::MaterialFloat>;
using CParticleVector3TrackHandler = CVectorTrackHandler<float, 3, -1, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
using CParticleVector3XTrackHandler = CVectorTrackHandler<float, 3, 0, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
using CParticleVector3YTrackHandler = CVectorTrackHandler<float, 3, 1, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
using CParticleVector3ZTrackHandler = CVectorTrackHandler<float, 3, 2, ETrackKeyNumbers::Float, ETrackTarget::ParticleVector>;
using CLightColorTrackHandler = CVectorTrackHandler<uint8_t, 3, -1, ETrackKeyNumbers::Byte, ETrackTarget::LightColor>;
using CLightScalarTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::LightScalar>;
using CCameraFovTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraFov>;
using CCameraOrthoSizeTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraOrthoSize>;
using CCameraNearTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraNear>;
using CCameraFarTrackHandler = CVectorTrackHandler<float, 1, -1, ETrackKeyNumbers::Float, ETrackTarget::CameraFar>;

template <ETrackKeyNumbers K> using CNodeScaleTrackHandler = CVectorTrackHandler<float, 3, -1, K, ETrackTarget::NodeScale>;
template <ETrackKeyNumbers K> using CNodeScaleXTrackHandler = CVectorTrackHandler<float, 3, 0, K, ETrackTarget::NodeScale>;
template <ETrackKeyNumbers K> using CNodeScaleYTrackHandler = CVectorTrackHandler<float, 3, 1, K, ETrackTarget::NodeScale>;
template <ETrackKeyNumbers K> using CNodeScaleZTrackHandler = CVectorTrackHandler<float, 3, 2, K, ETrackTarget::NodeScale>;
template <ETrackKeyNumbers K> using CNodePositionTrackHandler = CVectorTrackHandler<float, 3, -1, K, ETrackTarget::NodePosition>;
template <ETrackKeyNumbers K> using CNodePositionXTrackHandler = CVectorTrackHandler<float, 3, 0, K, ETrackTarget::NodePosition>;
template <ETrackKeyNumbers K> using CNodePositionYTrackHandler = CVectorTrackHandler<float, 3, 1, K, ETrackTarget::NodePosition>;
template <ETrackKeyNumbers K> using CNodePositionZTrackHandler = CVectorTrackHandler<float, 3, 2, K, ETrackTarget::NodePosition>;
template <ETrackKeyNumbers K> using CNodeRotationTrackHandler = CRotationTrackHandler<false, K>;
template <ETrackKeyNumbers K> using CNodeRotationAngleTrackHandler = CRotationTrackHandler<true, K>;

using CNodeScaleInt8TrackHandler = CNodeScaleTrackHandler<ETrackKeyNumbers::Int8>;
using CNodeScaleInt16TrackHandler = CNodeScaleTrackHandler<ETrackKeyNumbers::Int16>;
using CNodeScaleFloatTrackHandler = CNodeScaleTrackHandler<ETrackKeyNumbers::Float>;
using CNodeScaleZInt8TrackHandler = CNodeScaleZTrackHandler<ETrackKeyNumbers::Int8>;
using CNodeScaleZFloatTrackHandler = CNodeScaleZTrackHandler<ETrackKeyNumbers::Float>;
using CNodePositionInt8TrackHandler = CNodePositionTrackHandler<ETrackKeyNumbers::Int8>;
using CNodePositionInt16TrackHandler = CNodePositionTrackHandler<ETrackKeyNumbers::Int16>;
using CNodePositionFloatTrackHandler = CNodePositionTrackHandler<ETrackKeyNumbers::Float>;
using CNodePositionZInt8TrackHandler = CNodePositionZTrackHandler<ETrackKeyNumbers::Int8>;
using CNodePositionZInt16TrackHandler = CNodePositionZTrackHandler<ETrackKeyNumbers::Int16>;
using CNodePositionZFloatTrackHandler = CNodePositionZTrackHandler<ETrackKeyNumbers::Float>;
using CNodeRotationInt8TrackHandler = CNodeRotationTrackHandler<ETrackKeyNumbers::Int8>;
using CNodeRotationInt16TrackHandler = CNodeRotationTrackHandler<ETrackKeyNumbers::Int16>;
using CNodeRotationFloatTrackHandler = CNodeRotationTrackHandler<ETrackKeyNumbers::Float>;
using CNodeRotationAngleFloatTrackHandler = CNodeRotationAngleTrackHandler<ETrackKeyNumbers::Float>;

} // namespace quarra
