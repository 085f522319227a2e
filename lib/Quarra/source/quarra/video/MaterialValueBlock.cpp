#include "MaterialValueBlock.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CLight.h"
#include "quarra/video/ITexture.h"

#include <cstdio>

namespace quarra {
namespace valueblock {

namespace {

// A float4x4 source element: sixteen floats and the identity byte, 68 bytes apart by default.
constexpr uint32_t kMatrixSourceSize = 65;
constexpr uint32_t kMatrixSourceStride = 68;

template <class T>
T loadValue(const uint8_t* slot) {
    T value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

// Writes one element in the attribute kind of its value type; ubyte, float2x2 and float3x3 are
// not written.
void writeValue(CAttributes* a, const char* name, uint32_t valueType, const uint8_t* slot) {
    switch (valueType) {
    case ESPVT_INT: a->addInt(name, loadValue<int32_t>(slot)); break;
    case ESPVT_INT2: a->addVector2di(name, loadValue<vector2di>(slot)); break;
    case ESPVT_INT3: a->addVector3di(name, loadValue<vector3di>(slot)); break;
    case ESPVT_INT4: a->addVector4di(name, loadValue<vector4di>(slot)); break;
    case ESPVT_FLOAT: a->addFloat(name, loadValue<float>(slot)); break;
    case ESPVT_FLOAT2: a->addVector2d(name, loadValue<vector2d>(slot)); break;
    case ESPVT_FLOAT3: a->addVector3d(name, loadValue<vector3d>(slot)); break;
    case ESPVT_FLOAT4: a->addVector4d(name, loadValue<vector4d>(slot)); break;
    case ESPVT_FLOAT4X4: a->addMatrix(name, matrixAt(slot)); break;
    case ESPVT_COLOR: a->addColor(name, loadValue<color>(slot)); break;
    case ESPVT_COLORF: a->addColorf(name, loadValue<colorf>(slot)); break;
    case ESPVT_LIGHT: a->addLight(name, loadHandle<CLight>(slot)); break;
    default:
        if (isSamplerValueType(valueType)) a->addTexture(name, loadHandle<ITexture>(slot));
        break;
    }
}

} // namespace

bool storeMatrix(uint8_t* slot, const matrix4& matrix) {
    matrix4* entry = loadHandle<matrix4>(slot);
    if (matrix.getDefinitelyIdentityMatrix()) {
        freePooledMatrix(entry);
        storeHandle<matrix4>(slot, nullptr);
        return true;
    }
    if (!entry) {
        entry = allocPooledMatrix();
        if (!entry) return false;
        storeHandle(slot, entry);
    }
    *entry = matrix4(matrix.pointer());
    return true;
}

void storeTexture(uint8_t* slot, ITexture* texture) {
    if (texture) texture->grab();
    if (ITexture* old = loadHandle<ITexture>(slot)) old->drop();
    storeHandle(slot, texture);
}

void storeLight(uint8_t* slot, CLight* light) {
    if (light) light->grab();
    if (CLight* old = loadHandle<CLight>(slot)) old->drop();
    storeHandle(slot, light);
}

const matrix4& matrixAt(const uint8_t* slot) {
    const matrix4* entry = loadHandle<matrix4>(slot);
    return entry ? *entry : IdentityMatrix;
}

void releaseParameterValues(uint8_t* values, const SShaderParameterDef& def) {
    const uint32_t valueType = def.ValueType;
    if (!isHandleValueType(valueType)) return;
    for (uint16_t e = 0; e < def.ArraySize; ++e) {
        uint8_t* slot = elementAddress(values, def, e);
        if (valueType == ESPVT_FLOAT4X4) {
            freePooledMatrix(loadHandle<matrix4>(slot));
        } else if (valueType == ESPVT_LIGHT) {
            if (CLight* light = loadHandle<CLight>(slot)) light->drop();
        } else if (ITexture* texture = loadHandle<ITexture>(slot)) {
            texture->drop();
        }
        storeHandle<void>(slot, nullptr);
    }
}

bool copyReferencedValues(uint8_t* values, const SShaderParameterDef& def) {
    const uint32_t valueType = def.ValueType;
    if (!isHandleValueType(valueType)) return true;
    bool complete = true;
    for (uint16_t e = 0; e < def.ArraySize; ++e) {
        uint8_t* slot = elementAddress(values, def, e);
        if (valueType == ESPVT_FLOAT4X4) {
            const matrix4* source = loadHandle<matrix4>(slot);
            if (!source) continue;
            matrix4* copy = allocPooledMatrix();
            if (copy) *copy = *source;
            else complete = false;
            storeHandle(slot, copy);
        } else if (valueType == ESPVT_LIGHT) {
            if (CLight* light = loadHandle<CLight>(slot)) light->grab();
        } else if (ITexture* texture = loadHandle<ITexture>(slot)) {
            texture->grab();
        }
    }
    return complete;
}

bool acceptsArraySource(const SShaderParameterDef& def, uint8_t sourceValueType, const void* data) {
    if (sourceValueType == ESPVT_UBYTE || sourceValueType == ESPVT_FLOAT2X2 || sourceValueType == ESPVT_FLOAT3X3)
        return false;
    return data && isShaderParameterValueAccepted(def.ValueType, sourceValueType);
}

bool writeArray(uint8_t* values, const SShaderParameterDef& def, uint8_t sourceValueType, const void* data,
                uint32_t stride) {
    const auto* source = static_cast<const uint8_t*>(data);
    const uint16_t count = def.ArraySize;

    if (sourceValueType == ESPVT_FLOAT4X4) {
        if (!stride) stride = kMatrixSourceStride;
        for (uint16_t e = 0; e < count; ++e) {
            const uint8_t* element = source + size_t(e) * stride;
            float elements[16];
            std::memcpy(elements, element, sizeof elements);
            matrix4 matrix(elements);
            matrix.setDefinitelyIdentityMatrix(element[kMatrixSourceSize - 1] != 0);
            if (!storeMatrix(elementAddress(values, def, e), matrix)) return false;
        }
        return true;
    }
    if (isSamplerValueType(sourceValueType) || sourceValueType == ESPVT_LIGHT) {
        if (!stride) return true;
        for (uint16_t e = 0; e < count; ++e) {
            const uint8_t* element = source + size_t(e) * stride;
            if (sourceValueType == ESPVT_LIGHT) {
                storeLight(elementAddress(values, def, e), loadHandle<CLight>(element));
                continue;
            }
            ITexture* texture = loadHandle<ITexture>(element);
            if (texture && !doesTextureFitValueType(texture->getType(), def.ValueType)) continue;
            storeTexture(elementAddress(values, def, e), texture);
        }
        return true;
    }
    const size_t sourceSize = getShaderParameterValueTypeSize(sourceValueType);
    if (def.ValueType == sourceValueType && (stride == 0 || stride == sourceSize)) {
        std::memcpy(elementAddress(values, def, 0), source, sourceSize * count);
        return true;
    }
    if (!stride) return true;
    for (uint16_t e = 0; e < count; ++e)
        convertShaderParameterValue(def.ValueType, elementAddress(values, def, e), sourceValueType,
                                    source + size_t(e) * stride);
    return true;
}

void serializeParameterValues(CAttributes* attributes, const SShaderParameterDef* parameters, uint16_t count,
                              const uint8_t* values) {
    for (uint16_t i = 0; i < count; ++i) {
        const SShaderParameterDef& def = parameters[i];
        attributes->beginGroup(def.Name ? def.Name.c_str() : "");
        attributes->addEnum("Type", int32_t(def.Type), getShaderParameterTypeNames());
        attributes->addEnum("Value Type", int32_t(def.ValueType), getShaderParameterValueTypeNames());
        attributes->addInt("Array Size", def.ArraySize);
        if (elementSize(def)) {
            if (def.ArraySize == 1) {
                writeValue(attributes, "value", def.ValueType, elementAddress(values, def, 0));
            } else {
                for (uint16_t e = 0; e < def.ArraySize; ++e) {
                    char name[16];
                    std::snprintf(name, sizeof name, "[%u]", unsigned(e));
                    writeValue(attributes, name, def.ValueType, elementAddress(values, def, e));
                }
            }
        }
        attributes->endGroup();
    }
}

} // namespace valueblock
} // namespace quarra
