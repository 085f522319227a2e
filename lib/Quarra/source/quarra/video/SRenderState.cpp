/*
 * Unpacks the bit-packed words of a render state description into separate fields, and writes such
 * fields by name into an attribute set. packRenderState fills the state,
 * serializeRenderStateAttributes turns a state into one group, and serializeRenderPassAttributes
 * can put a shader group before it. The name tables tie both halves together: a number cut out of
 * a word is used unchanged as the index into its table, so the order of the names has to match the
 * numbering in the words.
 */
#include "quarra/video/SRenderState.h"

#include "quarra/core/Color.h"
#include "quarra/io/CAttributes.h"

namespace quarra {

// The position of a name is its value, so entries cannot be reordered or dropped. The null pointer
// ends the list, as callers pass it on without a count. The sixteen names cover every value of a
// four-bit factor, 0 to 15. The array is static, so the returned pointer stays valid.
const char* const* getBlendFactorNames() {
    static const char* const names[] = {"Zero",
                                        "One",
                                        "Source Color",
                                        "1 - Source Color",
                                        "Source Alpha",
                                        "1 - Source Alpha",
                                        "Destination Color",
                                        "1 - Destination Color",
                                        "Destination Alpha",
                                        "1 - Destination Alpha",
                                        "Constant Color",
                                        "1 - Constant Color",
                                        "Constant Alpha",
                                        "1 - Constant Alpha",
                                        "Source Alpha Saturate",
                                        "Separate",
                                        nullptr};
    return names;
}

const char* const* getBlendEquationNames() {
    static const char* const names[] = {"Add", "Subtract", "Reverse Subtract", "Min", "Max", "Separate", nullptr};
    return names;
}

const char* const* getCullFaceNames() {
    static const char* const names[] = {"Back", "Front", "Front and Back", nullptr};
    return names;
}

const char* const* getFrontFaceNames() {
    static const char* const names[] = {"Counterclockwise", "Clockwise", nullptr};
    return names;
}

// Serves both the depth and the stencil test. packRenderState cuts these fields three bits wide, 0
// to 7, so it does not produce Separate, which sits at 8.
const char* const* getCompareFunctionNames() {
    static const char* const names[] = {"Never",   "Less",      "Equal",            "Less or Equal", "Greater",
                                        "Not Equal", "Greater or Equal", "Always", "Separate",      nullptr};
    return names;
}

const char* const* getPolygonModeNames() {
    static const char* const names[] = {"Fill", "Line", "Point", nullptr};
    return names;
}

// One table for the fail, depth-fail and pass operations. Each wrapping variant follows its plain
// one: Increment is 3, Increment Wrap 4, Decrement 5, Decrement Wrap 6.
const char* const* getStencilOperationNames() {
    static const char* const names[] = {"Keep",           "Zero",      "Replace",        "Increment",
                                        "Increment Wrap", "Decrement", "Decrement Wrap", "Invert",
                                        "Separate",       nullptr};
    return names;
}

namespace {

// Moves the field down to bit 0 and masks off what lies above it. With BlendFactors 0x65, shift 0
// gives 5 (1 - Source Alpha) and shift 4 gives 6 (Destination Color). The count must stay below
// 32, since shifting a 32-bit one by 32 is undefined.
constexpr uint32_t bits(uint32_t word, unsigned shift, unsigned count) {
    return (word >> shift) & ((1u << count) - 1);
}

} // namespace

// The shift and width pairs below are the layout of the description's words; whatever fills those
// words must use the same positions.
void packRenderState(const SRenderStateDescription& d, SRenderState& s) {
    // Drops whatever the caller's object held, so a field that is not assigned below has its
    // default and not a leftover.
    s = SRenderState();
    s.BlendFactorSrc = bits(d.BlendFactors, 0, 4);
    s.BlendFactorDest = bits(d.BlendFactors, 4, 4);
    s.StencilFuncRef = d.StencilRef;
    s.StencilFuncMask = d.StencilMask;
    // Each colour channel has its own bit, 8 to 11, so Flags8 with 0x700 in these bits writes red,
    // green and blue but not alpha.
    s.RedMask = bits(d.Flags8, 8, 1);
    s.GreenMask = bits(d.Flags8, 9, 1);
    s.BlueMask = bits(d.Flags8, 10, 1);
    s.AlphaMask = bits(d.Flags8, 11, 1);
    s.BlendEquation = bits(d.Flags8, 12, 3);
    s.StencilFunc = bits(d.Flags8, 18, 3);
    s.StencilOpFail = bits(d.Flags8, 21, 3);
    s.StencilOpZFail = bits(d.Flags8, 24, 3);
    s.StencilOpZPass = bits(d.Flags8, 27, 3);
    s.CullFace = bits(d.Flags8, 30, 2);
    // For example, Flags12 = 0x403000 has bits 12, 13 and 22 set: DepthFunc becomes 3 (Less or
    // Equal) and DepthTestEnable 1, while DepthMask at bit 23 stays 0.
    s.DepthFunc = bits(d.Flags12, 12, 3);
    s.PolygonModeFront = bits(d.Flags12, 15, 2);
    s.PolygonModeBack = bits(d.Flags12, 17, 2);
    s.BlendEnable = bits(d.Flags12, 19, 1);
    s.CullFaceEnable = bits(d.Flags12, 20, 1);
    s.FrontFace = bits(d.Flags12, 21, 1);
    s.DepthTestEnable = bits(d.Flags12, 22, 1);
    s.DepthMask = bits(d.Flags12, 23, 1);
    // The positions are not contiguous: bit 24 is passed over between DepthMask and this one.
    s.PolygonOffsetFillEnable = bits(d.Flags12, 25, 1);
    s.PolygonOffsetLineEnable = bits(d.Flags12, 26, 1);
    s.PolygonOffsetPointEnable = bits(d.Flags12, 27, 1);
    s.SampleAlphaToCoverageEnable = bits(d.Flags12, 28, 1);
    s.SampleCoverageEnable = bits(d.Flags12, 29, 1);
    s.SampleCoverageInvert = bits(d.Flags12, 30, 1);
    s.StencilTestEnable = bits(d.Flags16, 0, 1);
    s.BlendColor = d.BlendColor;
    s.LineWidth = d.LineWidth;
    s.PointSize = d.PointSize;
    s.PolygonOffsetFactor = d.PolygonOffsetFactor;
    s.PolygonOffsetUnits = d.PolygonOffsetUnits;
    s.SampleCoverageValue = d.SampleCoverageValue;
}

// Only reads the state. A null attribute set returns before the group is opened, so beginGroup and
// endGroup stay paired on both paths.
void serializeRenderStateAttributes(const SRenderState& s, CAttributes* a) {
    if (!a) return;
    a->beginGroup("Render States");
    a->addBool("BlendEnable", s.BlendEnable);
    a->addColor("BlendColor", color::fromWord(s.BlendColor));
    a->addEnum("BlendEquation", int32_t(s.BlendEquation), getBlendEquationNames());
    a->addEnum("BlendFactorSrc", int32_t(s.BlendFactorSrc), getBlendFactorNames());
    a->addEnum("BlendFactorDest", int32_t(s.BlendFactorDest), getBlendFactorNames());
    a->addBool("RedMask", s.RedMask);
    a->addBool("GreenMask", s.GreenMask);
    a->addBool("BlueMask", s.BlueMask);
    a->addBool("AlphaMask", s.AlphaMask);
    a->addBool("CullFaceEnable", s.CullFaceEnable);
    a->addEnum("CullFace", int32_t(s.CullFace), getCullFaceNames());
    a->addEnum("FrontFace", int32_t(s.FrontFace), getFrontFaceNames());
    a->addBool("DepthTestEnable", s.DepthTestEnable);
    a->addEnum("DepthFunc", int32_t(s.DepthFunc), getCompareFunctionNames());
    a->addBool("DepthMask", s.DepthMask);
    a->addFloat("LineWidth", s.LineWidth);
    a->addFloat("PointSize", s.PointSize);
    a->addEnum("PolygonModeFront", int32_t(s.PolygonModeFront), getPolygonModeNames());
    a->addEnum("PolygonModeBack", int32_t(s.PolygonModeBack), getPolygonModeNames());
    a->addBool("PolygonOffsetFillEnable", s.PolygonOffsetFillEnable);
    a->addBool("PolygonOffsetLineEnable", s.PolygonOffsetLineEnable);
    a->addBool("PolygonOffsetPointEnable", s.PolygonOffsetPointEnable);
    a->addFloat("PolygonOffsetFactor", s.PolygonOffsetFactor);
    a->addFloat("PolygonOffsetUnits", s.PolygonOffsetUnits);
    a->addBool("SampleAlphaToCoverageEnable", s.SampleAlphaToCoverageEnable);
    a->addBool("SampleCoverageEnable", s.SampleCoverageEnable);
    a->addBool("SampleCoverageInvert", s.SampleCoverageInvert);
    a->addFloat("SampleCoverageValue", s.SampleCoverageValue);
    a->addBool("StencilTestEnable", s.StencilTestEnable);
    a->addEnum("StencilFunc", int32_t(s.StencilFunc), getCompareFunctionNames());
    a->addInt("StencilFuncRef", int32_t(s.StencilFuncRef));
    // The cast makes the number signed: a 32-bit mask with all bits set is written as -1.
    a->addInt("StencilFuncMask", int32_t(s.StencilFuncMask));
    a->addEnum("StencilOpFail", int32_t(s.StencilOpFail), getStencilOperationNames());
    a->addEnum("StencilOpZFail", int32_t(s.StencilOpZFail), getStencilOperationNames());
    a->addEnum("StencilOpZPass", int32_t(s.StencilOpZPass), getStencilOperationNames());
    a->endGroup();
}

// The options pointer may be null, which counts as no shader output; the render state is written
// either way.
void serializeRenderPassAttributes(const SRenderState& state, CAttributes* attributes, const uint32_t* options,
                                   const void* shader, PassShaderAttributeWriter writeShader) {
    if (!attributes) return;
    if (options && (*options & 2)) {
        attributes->beginGroup("Shader");
        // Both the shader and its writer are needed for the call. If one is null, the group is
        // still opened and closed, just without entries from here.
        if (shader && writeShader) writeShader(shader, attributes);
        attributes->endGroup();
    }
    // Comes after the shader group has been closed, so Render States becomes its sibling and is
    // not nested inside it.
    serializeRenderStateAttributes(state, attributes);
}

} // namespace quarra
