#pragma once
// The driver's small enumerations and their display names. Every name table is a null-ended
// array reached through its accessor; the names are written to and read from attributes and
// messages exactly as spelled here.
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/SRenderState.h"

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

// Name tables, each ending with a null entry. The render-state and shader parameter tables are
// in the headers included above.
const char* const* getLightTypeNames();
const char* const* getBufferUsageNames();
const char* const* getTextureTypeNames();
const char* const* getTextureLayoutNames();
const char* const* getTextureUsageNames();
const char* const* getTextureFilterNames();
const char* const* getTextureWrapNames();

// The texture type's name for messages; "unknown" for values without one.
const char* getTextureTypeDisplayName(uint32_t type);

} // namespace quarra
