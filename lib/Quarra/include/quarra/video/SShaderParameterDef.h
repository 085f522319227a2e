#pragma once
// What a shader or a material renderer keeps of one parameter and of one vertex input, once their
// names have been resolved to the engine's vocabulary.
#include "quarra/core/SSharedString.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"

#include <cstdint>

namespace quarra {

class CAttributes;

// One parameter of a shader stage, of a material renderer or of the global parameters: its
// interned name, what it means (EShaderParameterType), how its values are stored
// (EShaderParameterValueType), the light, texture unit, bone set, clip plane, fog, frame buffer
// or texture-coordinate attribute it refers to (255: none), its element count (0xffff: not set
// while building) and its index: in a renderer the byte offset of its first element in the
// value block, in a shader the uniform's location (-1: none).
struct SShaderParameterDef {
    SSharedString Name;
    uint16_t Type = ESPT_UNKNOWN;
    uint8_t ValueType = ESPVT_UNKNOWN;
    uint8_t SubID = 255;
    uint16_t ArraySize = 0xFFFF;
    uint16_t Reserved = 0;
    int32_t Index = -1;

    SShaderParameterDef() = default;
    // Interns the name (null gives no name).
    SShaderParameterDef(const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize, int32_t index,
                        uint8_t subID)
        : SShaderParameterDef(SSharedString(name), type, valueType, arraySize, index, subID) {}
    SShaderParameterDef(SSharedString name, uint16_t type, uint8_t valueType, uint16_t arraySize, int32_t index,
                        uint8_t subID)
        : Name(static_cast<SSharedString&&>(name)), Type(type), ValueType(valueType), SubID(subID),
          ArraySize(arraySize), Index(index) {}

    // A group named after the parameter with "Type", "ValueType", "SubID", "ArraySize" and
    // "Index"; a parameter without a name writes nothing.
    void serializeAttributes(CAttributes* attributes) const;
    // Opens the group named after the parameter and reads back "Type" (255 when absent or not a
    // type name) and "SubID" (its low eight bits); the other fields stay. Nothing without a name.
    void deserializeAttributes(CAttributes* attributes);
};

// One active vertex input of a shader.
struct SShaderVertexAttributeDef {
    SSharedString Name;
    uint8_t Type = EVA_UNKNOWN;          // EVertexAttribute
    uint8_t ValueType = EVVT_NONE;       // EVertexAttributeValueType
    uint16_t ArraySize = 0;              // components, 1 to 4
    uint16_t Index = 0xFFFF;             // the input's location
    // The index of the Texture Matrix parameter that transforms this texture coordinate.
    uint16_t ParameterLink = 0xFFFF;

    SShaderVertexAttributeDef() = default;
    SShaderVertexAttributeDef(SSharedString name, uint8_t type, uint8_t valueType, uint16_t arraySize,
                              uint16_t index, uint16_t parameterLink = 0xFFFF)
        : Name(static_cast<SSharedString&&>(name)), Type(type), ValueType(valueType), ArraySize(arraySize),
          Index(index), ParameterLink(parameterLink) {}

    // A group named after the input (one with no name when it has none) with "Type",
    // "ValueType", "ArraySize", "Index" and "ParameterLink".
    void serializeAttributes(CAttributes* attributes) const;
    // Opens the group named after the input and reads back all five; enumerations that are absent
    // or not names give 255, integers keep their low 8 or 16 bits.
    void deserializeAttributes(CAttributes* attributes);
};

} // namespace quarra
