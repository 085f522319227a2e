/*
 * Supplies static, null-terminated name lists for vertex attributes and their component types,
 * each indexed by its enum value.
 */
#include "quarra/video/EVertexAttribute.h"

namespace quarra {

const char* const* getVertexAttributeNames() {
    static const char* const names[] = {
        "Position",   "TexCoord0",  "TexCoord1",  "TexCoord2",   "TexCoord3",   "TexCoord4",  "TexCoord5",
        "TexCoord6",  "TexCoord7",  "TexCoord8",  "TexCoord9",   "TexCoord10",  "TexCoord11", "TexCoord12",
        "TexCoord13", "TexCoord14", "TexCoord15", "Normal",      "Color0",      "Color1",     "Tangent0",
        "Tangent1",   "Tangent2",   "Tangent3",   "Binormal0",   "Binormal1",   "Binormal2",  "Binormal3",
        "SkinWeights", "SkinIndices", nullptr};
    // Checks the number of names plus the closing null; the order still has to follow the enum by
    // hand.
    static_assert(sizeof names / sizeof names[0] == EVA_NAMED_COUNT + 1, "one name per named attribute");
    return names;
}

// Signed and unsigned names alternate from byte to int, with float last.
const char* const* getVertexAttributeValueTypeNames() {
    static const char* const names[] = {"Byte", "Unsigned Byte", "Short", "Unsigned Short", "Int", "Unsigned Int",
                                        "Float", nullptr};
    return names;
}

} // namespace quarra
