/*
 * Names and sizes the shader parameter types and converts values between those that may stand in
 * for each other. isShaderParameterValueAccepted decides which pairs match, and
 * convertShaderParameterValue asks it first, then either copies the bytes or converts them. Values
 * are passed as untyped memory, so the value type is the only guide to how many bytes are read and
 * written. The name and size tables are found by position and must follow the order of their
 * enums.
 */
#include "quarra/video/EShaderParameterType.h"

#include "quarra/core/Color.h"

#include <cmath>
#include <cstring>

namespace quarra {

// Static, null-terminated list indexed by value type. It must stay in step with the sizes in
// getShaderParameterValueTypeSize, which use the same order.
const char* const* getShaderParameterValueTypeNames() {
    static const char* const names[] = {"ubyte",     "int",       "int2",        "int3",        "int4",
                                        "float",     "float2",    "float3",      "float4",      "float2x2",
                                        "float3x3",  "float4x4",  "sampler1D",   "sampler2D",   "sampler3D",
                                        "samplerCUBE", "samplerRECT", "color",   "colorf",      "light",
                                        nullptr};
    return names;
}

// Static, null-terminated list indexed by parameter type. The spellings are data that callers may
// compare or store, so changing one changes what is matched.
const char* const* getShaderParameterTypeNames() {
    static const char* const names[] = {
        "Constant", "Color", "Texture", "Texture Matrix", "Texture Env Color", "Ambient Color", "Diffuse Color",
        "Specular Color", "Second Specular Color", "Emsission Color", "Shininess", "Second Shininess", "Alpha Ref",
        "Bone Matrices", "Bone Texture", "Bone Texture Params", "Bone Quaternions", "Weight Mask",
        "ColorGen Constant Color", "Material Specualr D0 LookupTable", "Material Specualr D1 LookupTable",
        "Material Reflection R LookupTable", "Material Reflection G LookupTable",
        "Material Reflection B LookupTable", "Material fresnel LookupTable", "Buffer Color", "Light",
        "Light Position", "Light Position in Object Space", "Light Direction", "Light Direction in Object Space",
        "Light Attenuation", "Light Intensity", "Light Ambient Color", "Light Diffuse Color",
        "Light Specular Color", "Light Second Specular Color", "Premultiplied Light Ambient Color",
        "Premultiplied Light Diffuse Color", "Premultiplied Light Specular Color",
        "Premultiplied Light Second Specular Color", "Use Light For Shadow", "Light Spot Exponent",
        "Light Spot Cutoff", "Light Cone Angles", "Light Atenuation LookupTable", "Light spotlight LookupTable",
        "Scene Ambient Light", "Fog Color", "Fog Density", "Fog Start End", "Framebuffer Color",
        "Framebuffer Depth", "Clip Plane", "Texture Bias", "Texture Size", "Texture Size Inv",
        "Texture Size Plus Inv", "Texture Width", "Texture Width Inv", "Texture Height", "Texture Height Inv",
        "Texture Depth", "Texture Depth Inv", "Texture Alpha", "Texture Alpha Channel",
        "Texture Alpha Channel Mask", "Point Size", "Model Matrix", "View Matrix", "Projection Matrix",
        "Model View Matrix", "Model View Projection Matrix", "View Projection Matrix", "Model Matrix Inverse",
        "View Matrix Inverse", "View Projection Matrix Inverse", "Model View Inverse",
        "Model View Projection Inverse", "Model Matrix Inverse Transpose", "View Matrix Inverse Transpose",
        "View Projection Matrix Inverse Transpose", "View Projection Matrix Transpose",
        "Model View Matrix Inverse Transpose", "Model View Projection Inverse Transpose", "Model Matrix Transpose",
        "View Matrix Transpose", "Model View Matrix Transpose", "Model View Projection Matrix Transpose",
        "Projection Matrix Inverse", "Projection Matrix Transpose", "Projection Matrix Inverse Transpose",
        "Camera Near and Far", "Eye Position", "Eye Position in Object Space", "Viewport", "Viewport Dimensions",
        "Viewport Dimensions Inverse", "Time", "TexCoord Scale Offset", "TexCoord Scale", "TexCoord Offset",
        "Position Vertex Attribute Normalizer", "Normal Vertex Attribute Normalizer",
        "Tangent 0 Vertex Attribute Normalizer", "Tangent 1 Vertex Attribute Normalizer",
        "Tangent 2 Vertex Attribute Normalizer", "Tangent 3 Vertex Attribute Normalizer",
        "Binormal 0 Vertex Attribute Normalizer", "Binormal 1 Vertex Attribute Normalizer",
        "Binormal 2 Vertex Attribute Normalizer", "Binormal 3 Vertex Attribute Normalizer",
        "Color 0 Vertex Attribute Normalizer", "Color 1 Vertex Attribute Normalizer",
        "TexCoord 0 Vertex Attribute Normalizer", "TexCoord 1 Vertex Attribute Normalizer",
        "TexCoord 2 Vertex Attribute Normalizer", "TexCoord 3 Vertex Attribute Normalizer",
        "TexCoord 4 Vertex Attribute Normalizer", "TexCoord 5 Vertex Attribute Normalizer",
        "TexCoord 6 Vertex Attribute Normalizer", "TexCoord 7 Vertex Attribute Normalizer",
        "Skin Weights Vertex Attribute Normalizer", "Skin Indices Vertex Attribute Normalizer", "Irradiance cAr",
        "Irradiance cAg", "Irradiance cAb", "Irradiance cBr", "Irradiance cBg", "Irradiance cBb", "Irradiance cC",
        "Irradiance Specular Direction", "Irradiance Specular Intensity", "Texture Blend Partner",
        nullptr};
    // The extra 1 is the closing null. This catches a missing or surplus name at compile time, but
    // not two names in the wrong order.
    static_assert(sizeof names / sizeof names[0] == ESPT_COUNT + 1, "one name per type");
    return names;
}

// Bytes one value takes in the value block, or 0 for a type out of range. Only float4x4 is held by
// pointer among the matrices: float2x2 and float3x3 lie inline with 16 and 36 bytes.
size_t getShaderParameterValueTypeSize(uint32_t valueType) {
    // Handles (matrix entries, textures, lights) are pointers in the value block.
    constexpr size_t P = sizeof(void*);
    static constexpr size_t sizes[ESPVT_COUNT] = {1, 4, 8, 12, 16, 4, 8, 12, 16, 16, 36, P, P, P, P, P, P, 4, 16, P};
    return valueType < ESPVT_COUNT ? sizes[valueType] : 0;
}

// Maps a texture type to the sampler that reads it, relying on both enums listing 1D, 2D, 3D, cube
// and rectangle in the same order.
uint8_t getSamplerValueTypeForTexture(uint32_t textureType) {
    // Only the low three bits choose the sampler, so 9 is treated as 1 and gives sampler2D. Kinds
    // 5 to 7 have no sampler and give ESPVT_UNKNOWN.
    const uint32_t kind = textureType & 7;
    return kind <= ESPVT_SAMPLERRECT - ESPVT_SAMPLER1D ? uint8_t(ESPVT_SAMPLER1D + kind) : uint8_t(ESPVT_UNKNOWN);
}

namespace {

// The group of value types that take one another: 1 int and float, 2 float4, color and colorf,
// 0 for types that take only themselves.
int acceptanceGroup(uint32_t valueType) {
    // Being in one group works both ways, so a type added here must also get its conversion in
    // convertShaderParameterValue in each direction.
    switch (valueType) {
    case ESPVT_INT:
    case ESPVT_FLOAT: return 1;
    case ESPVT_FLOAT4:
    case ESPVT_COLOR:
    case ESPVT_COLORF: return 2;
    default: return 0;
    }
}

// Types whose value is a pointer, which convertShaderParameterValue refuses even when both sides
// have the same type. They must match the pointer-sized entries of the size table.
bool isHandleValueType(uint32_t valueType) {
    return valueType == ESPVT_FLOAT4X4 || isSamplerValueType(valueType) || valueType == ESPVT_LIGHT;
}

// Truncation toward zero where the result is defined, fixed answers where the plain conversion
// would not be.
int32_t truncateToInt(float f) {
    if (std::isnan(f)) return 0;
    // 2147483648 is exact as a float while INT32_MAX is not, so the upper test uses >=. The lower
    // limit -2147483648 is itself a valid int32_t, so only values below it are clamped.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

} // namespace

// Tells whether a parameter of one type takes a value of another. Handle types pass when they are
// equal, so a true result does not promise that convertShaderParameterValue will succeed.
bool isShaderParameterValueAccepted(uint32_t parameterValueType, uint32_t sourceValueType) {
    if (parameterValueType >= ESPVT_COUNT || sourceValueType >= ESPVT_COUNT) return false;
    if (parameterValueType == sourceValueType) return true;
    const int group = acceptanceGroup(parameterValueType);
    // Group 0 has to be ruled out first, or two unrelated types such as int2 and float3 would both
    // be in it and be accepted.
    return group != 0 && group == acceptanceGroup(sourceValueType);
}

// The destination needs room for the size of its own type, which can exceed the source's: color to
// float4 reads 4 bytes and writes 16. On false nothing has been written.
bool convertShaderParameterValue(uint32_t destinationValueType, void* destination, uint32_t sourceValueType,
                                 const void* source) {
    if (!destination || !source || !isShaderParameterValueAccepted(destinationValueType, sourceValueType) ||
        isHandleValueType(destinationValueType))
        return false;
    // Pairs that need no arithmetic are finished here. What reaches the switch is int with float,
    // or color with float4 or colorf, so the destination type alone picks the conversion.
    if (destinationValueType == sourceValueType ||
        (destinationValueType != ESPVT_COLOR && sourceValueType != ESPVT_COLOR &&
         acceptanceGroup(destinationValueType) == 2)) {
        // Same type, or float4 and colorf, which share their layout.
        std::memcpy(destination, source, getShaderParameterValueTypeSize(destinationValueType));
        return true;
    }
    switch (destinationValueType) {
    case ESPVT_FLOAT: {
        // The copies through locals avoid reading or writing the untyped memory at a wrong
        // alignment.
        int32_t i;
        std::memcpy(&i, source, 4);
        // A float holds whole numbers exactly only up to 16777216, so larger ints may round:
        // 16777217 becomes 16777216.
        const float f = static_cast<float>(i);
        std::memcpy(destination, &f, 4);
        return true;
    }
    case ESPVT_INT: {
        float f;
        std::memcpy(&f, source, 4);
        // The fraction is dropped, not rounded: 2.9 gives 2 and -2.9 gives -2.
        const int32_t i = truncateToInt(f);
        std::memcpy(destination, &i, 4);
        return true;
    }
    case ESPVT_COLOR: {
        // The source may also be a float4, read as a colorf because both have the same layout. The
        // four floats are then packed into a 4-byte color, which loses precision.
        colorf c;
        std::memcpy(&c, source, sizeof c);
        const color packed(c);
        std::memcpy(destination, &packed, sizeof packed);
        return true;
    }
    default: {
        // float4 or colorf from color.
        color c;
        std::memcpy(&c, source, sizeof c);
        const colorf unpacked(c);
        std::memcpy(destination, &unpacked, sizeof unpacked);
        return true;
    }
    }
}

} // namespace quarra
