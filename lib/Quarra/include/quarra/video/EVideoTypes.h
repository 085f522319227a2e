#pragma once
// The driver's small enumerations and their display names. Every name table is a null-ended
// array reached through its accessor; the names are written to and read from attributes and
// messages exactly as spelled here.
#include <cstdint>

namespace quarra {

enum E_PRIMITIVE_TYPE : uint16_t {
    EPT_POINTS = 0,
    EPT_LINE_STRIP,
    EPT_LINE_LOOP,
    EPT_LINES,
    EPT_TRIANGLE_STRIP,
    EPT_TRIANGLE_FAN,
    EPT_TRIANGLES,
    EPT_QUAD_STRIP,
    EPT_QUADS,
};

// Primitives drawn from n indices (or vertices) of a type; 0 for unknown types.
constexpr uint32_t getPrimitiveCount(uint32_t type, uint32_t n) {
    switch (type) {
    case EPT_POINTS: return n;
    case EPT_LINE_STRIP: return n > 1 ? n - 1 : 0;
    case EPT_LINE_LOOP: return n;
    case EPT_LINES: return n / 2;
    case EPT_TRIANGLE_STRIP:
    case EPT_TRIANGLE_FAN: return n > 2 ? n - 2 : 0;
    case EPT_TRIANGLES: return n / 3;
    case EPT_QUAD_STRIP: return (n > 2 ? n - 2 : 0) / 2;
    case EPT_QUADS: return n / 4;
    default: return 0;
    }
}

enum ELightType : uint16_t { ELT_POINT = 0, ELT_SPOT, ELT_DIRECTIONAL, ELT_AMBIENT };

enum EBlendFactor : uint8_t {
    EBLF_ZERO = 0,
    EBLF_ONE,
    EBLF_SRC_COLOR,
    EBLF_ONE_MINUS_SRC_COLOR,
    EBLF_SRC_ALPHA,
    EBLF_ONE_MINUS_SRC_ALPHA,
    EBLF_DST_COLOR,
    EBLF_ONE_MINUS_DST_COLOR,
    EBLF_DST_ALPHA,
    EBLF_ONE_MINUS_DST_ALPHA,
    EBLF_CONSTANT_COLOR,
    EBLF_ONE_MINUS_CONSTANT_COLOR,
    EBLF_CONSTANT_ALPHA,
    EBLF_ONE_MINUS_CONSTANT_ALPHA,
    EBLF_SRC_ALPHA_SATURATE,
};

enum EBlendEquation : uint8_t { EBE_ADD = 0, EBE_SUBTRACT, EBE_REVERSE_SUBTRACT, EBE_MIN, EBE_MAX };

enum ECullFace : uint8_t { ECFACE_BACK = 0, ECFACE_FRONT, ECFACE_FRONT_AND_BACK };

enum EFrontFace : uint8_t { EFF_CCW = 0, EFF_CW };

enum ECompareFunc : uint8_t {
    ECF_NEVER = 0,
    ECF_LESS,
    ECF_EQUAL,
    ECF_LEQUAL,
    ECF_GREATER,
    ECF_NOTEQUAL,
    ECF_GEQUAL,
    ECF_ALWAYS,
};

enum EPolygonMode : uint8_t { EPM_FILL = 0, EPM_LINE, EPM_POINT };

enum EStencilOp : uint8_t {
    ESO_KEEP = 0,
    ESO_ZERO,
    ESO_REPLACE,
    ESO_INCR,
    ESO_INCR_WRAP,
    ESO_DECR,
    ESO_DECR_WRAP,
    ESO_INVERT,
};

// How shader parameter values are stored.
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
    ESPVT_FLOAT4X4,
    ESPVT_SAMPLER1D,
    ESPVT_SAMPLER2D,
    ESPVT_SAMPLER3D,
    ESPVT_SAMPLERCUBE,
    ESPVT_SAMPLERRECT,
    ESPVT_COLOR,
    ESPVT_COLORF,
    ESPVT_LIGHT,
    ESPVT_COUNT,
    ESPVT_UNKNOWN = 255
};

// The meanings of shader parameters that the driver itself registers or reads (133 kinds in
// all; see getShaderParameterTypeNames).
enum EShaderParameterType : uint16_t {
    ESPT_CONSTANT = 0,
    ESPT_TEXTURE = 2,
    ESPT_LIGHT = 26,
    ESPT_SCENE_AMBIENT_LIGHT = 47,
    ESPT_FOG_COLOR = 48,
    ESPT_FOG_DENSITY = 49,
    ESPT_FOG_START_END = 50,
    ESPT_FRAMEBUFFER_COLOR = 51,
    ESPT_FRAMEBUFFER_DEPTH = 52,
    ESPT_COUNT = 133,
    ESPT_UNKNOWN = 255
};

enum ETextureType : uint8_t {
    ETT_1D = 0,
    ETT_2D,
    ETT_3D,
    ETT_CUBE_MAP,
    ETT_RECTANGLE,
    ETT_SHADOW_2D,
    ETT_SHADOW_CUBE,
    ETT_PROJECTION,
    ETT_COUNT,
    ETT_UNKNOWN = 255
};

enum ETextureLayout : uint8_t { ETL_LINEAR = 0, ETL_LINEAR_UNIFORM_PITCH, ETL_TILED_32, ETL_SWIZZLED, ETL_PSP2_RAW };

enum ETextureUsage : uint8_t { ETU_STATIC = 0, ETU_DYNAMIC, ETU_STREAM, ETU_SYSTEM };

enum ETextureFilter : uint8_t {
    ETFT_NEAREST = 0,
    ETFT_LINEAR,
    ETFT_NEAREST_MIPMAP_NEAREST,
    ETFT_LINEAR_MIPMAP_NEAREST,
    ETFT_NEAREST_MIPMAP_LINEAR,
    ETFT_LINEAR_MIPMAP_LINEAR,
};

enum ETextureWrap : uint8_t { ETW_REPEAT = 0, ETW_CLAMP, ETW_CLAMP_TO_EDGE, ETW_CLAMP_TO_BORDER, ETW_MIRROR };

// Name tables, each ending with a null entry. The blend, compare and stencil tables have a last
// "Separate" entry for front and back (or colour and alpha) settings that differ.
const char* const* getLightTypeNames();
const char* const* getBlendFactorNames();
const char* const* getBlendEquationNames();
const char* const* getCullFaceNames();
const char* const* getFrontFaceNames();
const char* const* getCompareFunctionNames();
const char* const* getPolygonModeNames();
const char* const* getStencilOperationNames();
const char* const* getShaderParameterValueTypeNames();
const char* const* getShaderParameterTypeNames();
const char* const* getBufferUsageNames();
const char* const* getTextureTypeNames();
const char* const* getTextureLayoutNames();
const char* const* getTextureUsageNames();
const char* const* getTextureFilterNames();
const char* const* getTextureWrapNames();

// The texture type's name for messages; "unknown" for values without one.
const char* getTextureTypeDisplayName(uint32_t type);

} // namespace quarra
