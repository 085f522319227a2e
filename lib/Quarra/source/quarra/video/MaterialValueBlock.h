#pragma once
// The value blocks that renderers (their defaults) and materials (their own values) share the
// layout of: parameters one after another without padding, plain values inline, and handles
// for matrices (pooled entries, null for the identity), textures and lights (counted).
// Private to the material code.
#include "quarra/video/SShaderParameterDef.h"

#include <cstdint>
#include <cstring>

namespace quarra {

class CAttributes;
class CLight;
class ITexture;
class matrix4;

namespace valueblock {

// Handle slots may be unaligned, so they are read and written byte by byte.
template <class T>
inline T* loadHandle(const uint8_t* slot) {
    T* handle;
    std::memcpy(&handle, slot, sizeof handle);
    return handle;
}

template <class T>
inline void storeHandle(uint8_t* slot, T* handle) {
    std::memcpy(slot, &handle, sizeof handle);
}

// Matrix, sampler and light elements: handles that only their owner may copy.
constexpr bool isHandleValueType(uint32_t valueType) {
    return valueType == ESPVT_FLOAT4X4 || valueType == ESPVT_LIGHT || isSamplerValueType(valueType);
}

inline size_t elementSize(const SShaderParameterDef& def) {
    return getShaderParameterValueTypeSize(def.ValueType);
}

inline uint8_t* elementAddress(uint8_t* values, const SShaderParameterDef& def, uint32_t element) {
    return values + def.Index + size_t(element) * elementSize(def);
}

inline const uint8_t* elementAddress(const uint8_t* values, const SShaderParameterDef& def, uint32_t element) {
    return values + def.Index + size_t(element) * elementSize(def);
}

// A matrix flagged identity returns the slot's entry to the pool and leaves it null; any other
// is copied into the slot's entry (taken from the pool when null) with the flag clear. False
// when the pool has no memory (the slot is unchanged).
bool storeMatrix(uint8_t* slot, const matrix4& matrix);
// Takes the new reference before dropping the old one.
void storeTexture(uint8_t* slot, ITexture* texture);
void storeLight(uint8_t* slot, CLight* light);
// The element's matrix, the identity for a null slot.
const matrix4& matrixAt(const uint8_t* slot);

// Drops every texture and light of the parameter and returns its matrix entries; the slots
// become null. Plain parameters are left alone.
void releaseParameterValues(uint8_t* values, const SShaderParameterDef& def);
// After a bytewise copy of the parameter's elements: one more reference per texture and light,
// and a fresh pool entry holding a copy of every matrix entry. A matrix that finds no memory
// becomes the identity (null); false then.
bool copyReferencedValues(uint8_t* values, const SShaderParameterDef& def);

// The type checks of setParameterArray: the source type is one arrays may be written from and
// the parameter accepts it.
bool acceptsArraySource(const SShaderParameterDef& def, uint8_t sourceValueType, const void* data);
// Writes every element of the parameter from `data`, element i at data + i * stride, once
// acceptsArraySource passed:
// - float4x4 sources are 65-byte matrices (sixteen floats, the identity byte), stride 0 = 68;
// - texture and light sources are pointers; stride 0 writes nothing; a texture of a kind that
//   does not fit the parameter's sampler leaves its element alone, a null one empties it;
// - plain sources of exactly the parameter's type with stride 0 or the element size are copied
//   in one go; otherwise elements are converted one by one, and stride 0 writes nothing.
// False only when the matrix pool runs out of memory.
bool writeArray(uint8_t* values, const SShaderParameterDef& def, uint8_t sourceValueType, const void* data,
                uint32_t stride);

// One group per parameter named after it, with enumerations "Type" and "Value Type", integer
// "Array Size" and the values: "value" for a single element, "[0]", "[1]" ... otherwise, in
// the attribute kind of the value type (ubyte, float2x2 and float3x3 are not written).
void serializeParameterValues(CAttributes* attributes, const SShaderParameterDef* parameters, uint16_t count,
                              const uint8_t* values);

} // namespace valueblock
} // namespace quarra
