#pragma once
#include "quarra/core/SSharedString.h"
#include "quarra/video/EVideoTypes.h"

#include <cstdint>

namespace quarra {

// A named shader parameter: its meaning (EShaderParameterType), how its values are stored
// (EShaderParameterValueType), the light or texture it refers to (255: none), its element
// count and where its first element lies in a value block. The empty descriptor has no name.
struct SShaderParameterDef {
    SSharedString Name;
    uint16_t Type = ESPT_UNKNOWN;
    uint8_t ValueType = ESPVT_UNKNOWN;
    uint8_t SubID = 255;
    uint16_t ArraySize = 0xFFFF;
    uint16_t Reserved = 0;
    int32_t Index = -1;
};

// Bytes of one element of a value type in a value block; 0 for unknown types.
inline uint32_t getShaderParameterValueTypeSize(uint32_t valueType) {
    static constexpr uint8_t sizes[ESPVT_COUNT] = {1, 4, 8, 12, 16, 4, 8, 12, 16, 16, 36, 4, 4, 4, 4, 4, 4, 4, 16, 4};
    return valueType < ESPVT_COUNT ? sizes[valueType] : 0;
}

} // namespace quarra
