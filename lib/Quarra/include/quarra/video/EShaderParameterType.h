#pragma once
// The vocabulary every material, renderer, shader and global parameter speaks: what a shader
// parameter means (EShaderParameterType), how its values are stored (EShaderParameterValueType)
// and which stored values may be written into which parameters.
#include <cstddef>
#include <cstdint>

namespace quarra {

// What a parameter means. The names in getShaderParameterTypeNames are written by attribute
// dumps and read back as enumerations.
enum EShaderParameterType : uint16_t {
    ESPT_CONSTANT = 0,
    ESPT_COLOR,
    ESPT_TEXTURE,
    ESPT_TEXTURE_MATRIX,
    ESPT_TEXTURE_ENV_COLOR,
    ESPT_AMBIENT_COLOR,
    ESPT_DIFFUSE_COLOR,
    ESPT_SPECULAR_COLOR,
    ESPT_SECOND_SPECULAR_COLOR,
    ESPT_EMISSION_COLOR,
    ESPT_SHININESS,
    ESPT_SECOND_SHININESS,
    ESPT_ALPHA_REF,
    ESPT_BONE_MATRICES,
    ESPT_BONE_TEXTURE,
    ESPT_BONE_TEXTURE_PARAMS,
    ESPT_BONE_QUATERNIONS,
    ESPT_WEIGHT_MASK,
    ESPT_COLORGEN_CONSTANT_COLOR,
    ESPT_MATERIAL_SPECULAR_D0_LUT,
    ESPT_MATERIAL_SPECULAR_D1_LUT,
    ESPT_MATERIAL_REFLECTION_R_LUT,
    ESPT_MATERIAL_REFLECTION_G_LUT,
    ESPT_MATERIAL_REFLECTION_B_LUT,
    ESPT_MATERIAL_FRESNEL_LUT,
    ESPT_BUFFER_COLOR,
    ESPT_LIGHT = 26,
    // 27 to 46 are values of one light, accepted in shaders only.
    ESPT_LIGHT_POSITION = 27,
    ESPT_LIGHT_POSITION_OS,
    ESPT_LIGHT_DIRECTION,
    ESPT_LIGHT_DIRECTION_OS,
    ESPT_LIGHT_ATTENUATION,
    ESPT_LIGHT_INTENSITY,
    ESPT_LIGHT_AMBIENT_COLOR,
    ESPT_LIGHT_DIFFUSE_COLOR,
    ESPT_LIGHT_SPECULAR_COLOR,
    ESPT_LIGHT_SECOND_SPECULAR_COLOR,
    ESPT_PREMULTIPLIED_LIGHT_AMBIENT_COLOR,
    ESPT_PREMULTIPLIED_LIGHT_DIFFUSE_COLOR,
    ESPT_PREMULTIPLIED_LIGHT_SPECULAR_COLOR,
    ESPT_PREMULTIPLIED_LIGHT_SECOND_SPECULAR_COLOR,
    ESPT_LIGHT_USE_FOR_SHADOW,
    ESPT_LIGHT_SPOT_EXPONENT,
    ESPT_LIGHT_SPOT_CUTOFF,
    ESPT_LIGHT_CONE_ANGLES,
    ESPT_LIGHT_ATTENUATION_LUT,
    ESPT_LIGHT_SPOTLIGHT_LUT = 46,
    ESPT_SCENE_AMBIENT_LIGHT = 47,
    ESPT_FOG_COLOR = 48,
    ESPT_FOG_DENSITY,
    ESPT_FOG_START_END = 50,
    // The frame buffer's colour and depth are read like textures.
    ESPT_FRAMEBUFFER_COLOR = 51,
    ESPT_FRAMEBUFFER_DEPTH = 52,
    ESPT_CLIP_PLANE = 53,
    // 54 to 66 (and 133) are bound from the texture they belong to.
    ESPT_TEXTURE_BIAS = 54,
    ESPT_TEXTURE_SIZE,
    ESPT_TEXTURE_SIZE_INV,
    ESPT_TEXTURE_SIZE_PLUS_INV,
    ESPT_TEXTURE_WIDTH,
    ESPT_TEXTURE_WIDTH_INV,
    ESPT_TEXTURE_HEIGHT,
    ESPT_TEXTURE_HEIGHT_INV,
    ESPT_TEXTURE_DEPTH,
    ESPT_TEXTURE_DEPTH_INV,
    ESPT_TEXTURE_ALPHA,
    ESPT_TEXTURE_ALPHA_CHANNEL,
    ESPT_TEXTURE_ALPHA_CHANNEL_MASK = 66,
    // 67 to 132 are supplied by the driver at every draw.
    ESPT_POINT_SIZE = 67,
    ESPT_MODEL_MATRIX,
    ESPT_VIEW_MATRIX,
    ESPT_PROJECTION_MATRIX,
    ESPT_MODEL_VIEW_MATRIX,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX,
    ESPT_VIEW_PROJECTION_MATRIX,
    ESPT_MODEL_MATRIX_INVERSE,
    ESPT_VIEW_MATRIX_INVERSE,
    ESPT_VIEW_PROJECTION_MATRIX_INVERSE,
    ESPT_MODEL_VIEW_MATRIX_INVERSE,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX_INVERSE,
    ESPT_MODEL_MATRIX_INVERSE_TRANSPOSE,
    ESPT_VIEW_MATRIX_INVERSE_TRANSPOSE,
    ESPT_VIEW_PROJECTION_MATRIX_INVERSE_TRANSPOSE,
    ESPT_VIEW_PROJECTION_MATRIX_TRANSPOSE,
    ESPT_MODEL_VIEW_MATRIX_INVERSE_TRANSPOSE,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX_INVERSE_TRANSPOSE,
    ESPT_MODEL_MATRIX_TRANSPOSE,
    ESPT_VIEW_MATRIX_TRANSPOSE,
    ESPT_MODEL_VIEW_MATRIX_TRANSPOSE,
    ESPT_MODEL_VIEW_PROJECTION_MATRIX_TRANSPOSE,
    ESPT_PROJECTION_MATRIX_INVERSE,
    ESPT_PROJECTION_MATRIX_TRANSPOSE,
    ESPT_PROJECTION_MATRIX_INVERSE_TRANSPOSE,
    ESPT_CAMERA_NEAR_FAR,
    ESPT_EYE_POSITION,
    ESPT_EYE_POSITION_OS,
    ESPT_VIEWPORT,
    ESPT_VIEWPORT_DIMENSIONS,
    ESPT_VIEWPORT_DIMENSIONS_INVERSE,
    ESPT_TIME = 98,
    ESPT_TEXCOORD_SCALE_OFFSET = 99,
    ESPT_TEXCOORD_SCALE = 100,
    ESPT_TEXCOORD_OFFSET = 101,
    ESPT_POSITION_NORMALIZER = 102,
    ESPT_NORMAL_NORMALIZER,
    ESPT_TANGENT0_NORMALIZER = 104,
    ESPT_TANGENT3_NORMALIZER = 107,
    ESPT_BINORMAL0_NORMALIZER = 108,
    ESPT_BINORMAL3_NORMALIZER = 111,
    ESPT_COLOR0_NORMALIZER = 112,
    ESPT_COLOR1_NORMALIZER = 113,
    ESPT_TEXCOORD0_NORMALIZER = 114,
    ESPT_TEXCOORD7_NORMALIZER = 121,
    ESPT_SKIN_WEIGHTS_NORMALIZER = 122,
    ESPT_SKIN_INDICES_NORMALIZER = 123,
    ESPT_IRRADIANCE_CAR = 124,
    ESPT_IRRADIANCE_CAG,
    ESPT_IRRADIANCE_CAB,
    ESPT_IRRADIANCE_CBR,
    ESPT_IRRADIANCE_CBG,
    ESPT_IRRADIANCE_CBB,
    ESPT_IRRADIANCE_CC,
    ESPT_IRRADIANCE_SPECULAR_DIRECTION,
    ESPT_IRRADIANCE_SPECULAR_INTENSITY = 132,
    // Bound from its texture too: the texture's blend partner, or the texture itself without one.
    ESPT_TEXTURE_BLEND_PARTNER = 133,
    ESPT_COUNT = 134,
    // Not set: deduced when a renderer is finished, or a name that means nothing.
    ESPT_UNKNOWN = 255
};

// How a parameter's values are stored in a value block.
enum EShaderParameterValueType : uint8_t {
    ESPVT_UBYTE = 0,
    ESPVT_INT,
    ESPVT_INT2,
    ESPVT_INT3,
    ESPVT_INT4,
    ESPVT_FLOAT,
    ESPVT_FLOAT2,
    ESPVT_FLOAT3,
    ESPVT_FLOAT4,
    ESPVT_FLOAT2X2,
    ESPVT_FLOAT3X3,
    // A handle to a pooled matrix entry; null is the identity.
    ESPVT_FLOAT4X4,
    // Counted texture references; sampler 12 + k holds textures of kind k.
    ESPVT_SAMPLER1D,
    ESPVT_SAMPLER2D,
    ESPVT_SAMPLER3D,
    ESPVT_SAMPLERCUBE,
    ESPVT_SAMPLERRECT,
    // 32-bit colour, red in bits 0-7.
    ESPVT_COLOR,
    // Four floats red, green, blue, alpha.
    ESPVT_COLORF,
    // A counted light reference.
    ESPVT_LIGHT,
    ESPVT_COUNT,
    ESPVT_UNKNOWN = 255
};

// The 134 type names, then null.
const char* const* getShaderParameterTypeNames();
// The 20 value type names, then null.
const char* const* getShaderParameterValueTypeNames();

constexpr bool isTextureLikeShaderParameterType(uint32_t type) {
    return type == ESPT_TEXTURE || type == ESPT_FRAMEBUFFER_COLOR || type == ESPT_FRAMEBUFFER_DEPTH;
}
constexpr bool isLightBoundShaderParameterType(uint32_t type) {
    return type >= ESPT_LIGHT_POSITION && type <= ESPT_LIGHT_SPOTLIGHT_LUT;
}
constexpr bool isFogShaderParameterType(uint32_t type) {
    return type >= ESPT_FOG_COLOR && type <= ESPT_FOG_START_END;
}
constexpr bool isTextureBoundShaderParameterType(uint32_t type) {
    return (type >= ESPT_TEXTURE_BIAS && type <= ESPT_TEXTURE_ALPHA_CHANNEL_MASK) || type == ESPT_TEXTURE_BLEND_PARTNER;
}
constexpr bool isAutomaticShaderParameterType(uint32_t type) {
    return type >= ESPT_POINT_SIZE && type <= ESPT_IRRADIANCE_SPECULAR_INTENSITY;
}
constexpr bool isSamplerValueType(uint32_t valueType) {
    return valueType >= ESPVT_SAMPLER1D && valueType <= ESPVT_SAMPLERRECT;
}

// Whether a lookup for type `wanted` accepts `type`: equal codes, or, when `texturesAlike`,
// any two of the texture-like types (Texture, Framebuffer Color, Framebuffer Depth).
constexpr bool shaderParameterTypesMatch(uint32_t wanted, uint32_t type, bool texturesAlike) {
    return wanted == type ||
           (texturesAlike && isTextureLikeShaderParameterType(wanted) && isTextureLikeShaderParameterType(type));
}

// Bytes one element of a value type takes in a value block; 0 for unknown value types. Matrix,
// texture and light elements are native pointers, so their size is the pointer size.
size_t getShaderParameterValueTypeSize(uint32_t valueType);

// The sampler value type that holds textures of a texture type field (its low three bits are the
// kind); ESPVT_UNKNOWN for kinds without a sampler.
uint8_t getSamplerValueTypeForTexture(uint32_t textureType);
// Whether a texture of that type field fits a parameter of that value type.
inline bool doesTextureFitValueType(uint32_t textureType, uint32_t valueType) {
    return getSamplerValueTypeForTexture(textureType) == valueType;
}

// Whether a value of `sourceValueType` may be written into a parameter of `parameterValueType`:
// int and float take each other, float4, color and colorf take one another, every other type
// takes only itself.
bool isShaderParameterValueAccepted(uint32_t parameterValueType, uint32_t sourceValueType);

// Writes one element of plain data, converting as the acceptance rule allows: int to float by
// value, float to int truncated toward zero (NaN gives 0, values beyond the int range its
// nearest end), color to float4 or colorf as byte / 255, float4 or colorf to color as channel
// times 255 truncated toward zero keeping the low eight bits (not clamped), float4 and colorf
// copied. False when not accepted, and for matrix, sampler and light elements, whose handles
// only their owners may copy. `destination` must hold the destination type's element size.
bool convertShaderParameterValue(uint32_t destinationValueType, void* destination, uint32_t sourceValueType,
                                 const void* source);

} // namespace quarra
