#pragma once
#include <cstdint>

namespace quarra {

// The vertex attributes; a set of them is a 32-bit mask with bit i for attribute i. Codes 0 to 29
// are the inputs shaders name (EVertexAttribute, named by getVertexAttributeNames); 30 and 31 are
// the driver's own stream slots and have no names.
enum E_VERTEX_ATTRIBUTE : uint32_t {
    EVA_POSITION = 0,
    // Texture coordinates 0 to 15 are attributes 1 to 16.
    EVA_TEXCOORD0 = 1,
    EVA_TEXCOORD1,
    EVA_TEXCOORD2,
    EVA_TEXCOORD3,
    EVA_TEXCOORD4,
    EVA_TEXCOORD5,
    EVA_TEXCOORD6,
    EVA_TEXCOORD7,
    EVA_TEXCOORD8,
    EVA_TEXCOORD9,
    EVA_TEXCOORD10,
    EVA_TEXCOORD11,
    EVA_TEXCOORD12,
    EVA_TEXCOORD13,
    EVA_TEXCOORD14,
    EVA_TEXCOORD15 = 16,
    EVA_NORMAL = 17,
    EVA_COLOR0 = 18,
    EVA_COLOR1 = 19,
    EVA_TANGENT0 = 20,
    EVA_TANGENT1,
    EVA_TANGENT2,
    EVA_TANGENT3,
    EVA_BINORMAL0 = 24,
    EVA_BINORMAL1,
    EVA_BINORMAL2,
    EVA_BINORMAL3,
    EVA_SKIN_WEIGHTS = 28,
    EVA_SKIN_INDICES = 29,
    EVA_UNNAMED = 30,
    EVA_NONE = 31,
    EVA_COUNT = 32,
    // A shader input whose name means no attribute.
    EVA_UNKNOWN = 255
};

// The shaders' name for the same codes.
using EVertexAttribute = E_VERTEX_ATTRIBUTE;

// The number of attributes shaders can name (codes 0 to 29).
constexpr uint32_t EVA_NAMED_COUNT = 30;

// The attributes that have texture-coordinate normalisers.
constexpr uint32_t EVA_TEXCOORD_MASK = 0x1FFFE;

// Value types of attribute data.
enum E_VERTEX_VALUE_TYPE : uint8_t {
    EVVT_BYTE = 0,
    EVVT_UNSIGNED_BYTE = 1,
    EVVT_SHORT = 2,
    EVVT_UNSIGNED_SHORT = 3,
    EVVT_INT = 4,
    EVVT_UNSIGNED_INT = 5,
    EVVT_FLOAT = 6,
    EVVT_NONE = 255
};

// The shaders' name for the same codes.
using EVertexAttributeValueType = E_VERTEX_VALUE_TYPE;

// "Position", "TexCoord0" .. "TexCoord15", "Normal", "Color0", "Color1", "Tangent0" ..
// "Tangent3", "Binormal0" .. "Binormal3", "SkinWeights", "SkinIndices", then null.
const char* const* getVertexAttributeNames();
// "Byte", "Unsigned Byte", "Short", "Unsigned Short", "Int", "Unsigned Int", "Float", then null.
const char* const* getVertexAttributeValueTypeNames();

enum E_INDEX_TYPE : uint8_t { EIT_8BIT = 0, EIT_16BIT = 1, EIT_32BIT = 2, EIT_NONE = 255 };

// Size in bytes of one value; 0 for EVVT_NONE and unknown types.
inline uint32_t getVertexValueTypeSize(uint32_t type) {
    static constexpr uint8_t sizes[] = {1, 1, 2, 2, 4, 4, 4};
    return type < 7 ? sizes[type] : 0;
}

// Size in bytes of one index; 0 for EIT_NONE and unknown types.
inline uint32_t getIndexTypeSize(uint32_t type) {
    static constexpr uint8_t sizes[] = {1, 2, 4};
    return type < 3 ? sizes[type] : 0;
}

// The format an attribute gets when streams are laid out interleaved.
struct SVertexAttributeFormat {
    uint8_t ValueType;
    uint8_t ComponentCount;
};

// The default format of an attribute (EVA_NONE's for attributes of 32 and above).
SVertexAttributeFormat getDefaultVertexAttributeFormat(uint32_t attribute);

} // namespace quarra
