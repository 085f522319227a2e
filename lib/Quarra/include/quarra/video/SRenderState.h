#pragma once
// The fixed-function state of one render pass: its enumerations with their names, the packed
// 32-byte form passes keep and compare bytewise, the wider record scene files carry, and the
// attribute dump the debugging tools read.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarra {

class CAttributes;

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
    // Colour and alpha factors differ; only in descriptions and name lists.
    EBLF_SEPARATE,
};

enum EBlendEquation : uint8_t { EBE_ADD = 0, EBE_SUBTRACT, EBE_REVERSE_SUBTRACT, EBE_MIN, EBE_MAX, EBE_SEPARATE };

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
    // Front and back differ; does not fit the packed 3-bit field.
    ECF_SEPARATE,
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
    // Front and back differ; does not fit the packed 3-bit field.
    ESO_SEPARATE,
};

// Name lists, each ending with a null entry; the compare list serves depth and stencil.
const char* const* getBlendFactorNames();
const char* const* getBlendEquationNames();
const char* const* getCullFaceNames();
const char* const* getFrontFaceNames();
const char* const* getCompareFunctionNames();
const char* const* getPolygonModeNames();
const char* const* getStencilOperationNames();

// The packed state of a pass: eight 32-bit words, bit fields from the least significant bit up
// (the x86-64 and ARM ABIs both allocate bit fields that way). Passes compare and hash these 32
// bytes, so every bit not listed stays zero. Byte 0 holds the two blend factors.
struct SRenderState {
    // Word 0.
    uint32_t BlendFactorSrc : 4 = 0;
    uint32_t BlendFactorDest : 4 = 0;
    uint32_t StencilFuncRef : 8 = 0;
    uint32_t StencilFuncMask : 8 = 0;
    uint32_t RedMask : 1 = 0;
    uint32_t GreenMask : 1 = 0;
    uint32_t BlueMask : 1 = 0;
    uint32_t AlphaMask : 1 = 0;
    uint32_t BlendEquation : 3 = 0;
    uint32_t BlendEnable : 1 = 0;
    // Word 1.
    uint32_t DepthFunc : 3 = 0;
    uint32_t StencilFunc : 3 = 0;
    uint32_t StencilOpFail : 3 = 0;
    uint32_t StencilOpZFail : 3 = 0;
    uint32_t StencilOpZPass : 3 = 0;
    uint32_t CullFace : 2 = 0;
    uint32_t PolygonModeFront : 2 = 0;
    uint32_t PolygonModeBack : 2 = 0;
    uint32_t CullFaceEnable : 1 = 0;
    uint32_t FrontFace : 1 = 0;
    uint32_t DepthTestEnable : 1 = 0;
    uint32_t DepthMask : 1 = 0;
    uint32_t PolygonOffsetFillEnable : 1 = 0;
    uint32_t PolygonOffsetLineEnable : 1 = 0;
    uint32_t PolygonOffsetPointEnable : 1 = 0;
    uint32_t SampleAlphaToCoverageEnable : 1 = 0;
    uint32_t SampleCoverageEnable : 1 = 0;
    uint32_t SampleCoverageInvert : 1 = 0;
    uint32_t StencilTestEnable : 1 = 0;
    // Words 2 to 7.
    uint32_t BlendColor = 0;  // red in bits 0-7
    float LineWidth = 0;
    float PointSize = 0;
    float PolygonOffsetFactor = 0;
    float PolygonOffsetUnits = 0;
    float SampleCoverageValue = 0;

    // Bytewise, as passes compare states (so 0.0 and -0.0 differ, and a NaN equals itself).
    bool operator==(const SRenderState& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

static_assert(sizeof(SRenderState) == 32, "eight 32-bit words");

// The render-state record of an effect pass in a scene file (little-endian, 60 bytes, copied as
// it stands from the file). The packing reads only the fields named here.
struct SRenderStateDescription {
    uint8_t BlendFactors;        // source in bits 0-3, destination in bits 4-7
    uint8_t Unread1;
    uint8_t StencilRef;
    uint8_t StencilMask;
    uint32_t Unread4;
    // Bits 8-11 colour masks red, green, blue, alpha; 12-14 blend equation; 18-20 stencil
    // function; 21-23 stencil fail, 24-26 depth-fail, 27-29 depth-pass operations; 30-31 cull face.
    uint32_t Flags8;
    // Bits 12-14 depth function; 15-16 polygon mode front; 17-18 back; 19 blend enable; 20 cull
    // face enable; 21 front face; 22 depth test enable; 23 depth mask; 25-27 polygon offset
    // fill, line, point enable; 28 alpha to coverage; 29 sample coverage; 30 coverage invert.
    uint32_t Flags12;
    uint32_t Flags16;            // bit 0 stencil test enable
    uint32_t BlendColor;
    uint8_t Unread24[16];
    float LineWidth;
    float PointSize;
    float PolygonOffsetFactor;
    float PolygonOffsetUnits;
    float SampleCoverageValue;
};

static_assert(sizeof(SRenderStateDescription) == 60, "the scene file's record size");
static_assert(offsetof(SRenderStateDescription, BlendColor) == 20 && offsetof(SRenderStateDescription, LineWidth) == 40,
              "the scene file's field offsets");

// Fills every word of `state` from the description; description bits not read are ignored.
void packRenderState(const SRenderStateDescription& description, SRenderState& state);

// Writes the group "Render States" with every field of the state, in the order the debugging
// tools list them; enumerations by name.
void serializeRenderStateAttributes(const SRenderState& state, CAttributes* attributes);

// Writes what a pass's shader says of itself into the current group.
using PassShaderAttributeWriter = void (*)(const void* shader, CAttributes* attributes);

// Writes a pass: when `options` is given and has bit 1 (value 2) set, a group "Shader" filled by
// `writeShader` (when both it and `shader` are given), then the "Render States" group.
void serializeRenderPassAttributes(const SRenderState& state, CAttributes* attributes, const uint32_t* options,
                                   const void* shader, PassShaderAttributeWriter writeShader);

} // namespace quarra
