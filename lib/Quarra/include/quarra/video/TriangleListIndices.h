#pragma once
// Triangle-list index builders: they turn a range of primitives of any triangle-based type into
// plain triangles, three indices each, so that draws of different types can share one
// GL_TRIANGLES batch. The bakers of dynamic batching append their draws with them.
//
// Common arguments: the primitive type (E_PRIMITIVE_TYPE), the primitives [first, end) to
// convert, the destination, the destination stride in bytes (one stride per written triangle,
// so interleaved index records are possible; 3 x index size for a packed list) and a base vertex
// added to every written index. Every builder returns the position after the last triangle it
// wrote (the destination itself when it wrote none). Points and lines write nothing.
//
// Winding rules: triangle i of a strip (counted from the strip's start, not from `first`) uses
// indices i, i + 1, i + 2 with the first two exchanged when i is odd; fans turn around their
// first vertex; quad strips are strips over twice the range; a quad q0 q1 q2 q3 gives (q1, q0,
// q2) and (q2, q0, q3).
#include <cstdint>

namespace quarra {

// The triangles the builders write for `primitives` primitives of a type: two per quad and per
// quad of a quad strip, one per triangle of the triangle types, none for points and lines.
constexpr uint32_t getTriangleListTriangleCount(uint32_t primitiveType, uint32_t primitives) {
    switch (primitiveType) {
    case 4: // triangle strip
    case 5: // triangle fan
    case 6: // triangles
        return primitives;
    case 7: // quad strip
    case 8: // quads
        return 2 * primitives;
    default: return 0;
    }
}

// From an index list of type `sourceIndexType` (0 8-bit, 1 16-bit, 2 32-bit; anything else
// writes nothing). The source holds the whole primitive run from its start: the strip of
// primitive i reads indices up to i + 2, quad q reads 4q to 4q + 3.
uint16_t* convertPrimitivesToTriangleList(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                          uint32_t sourceIndexType, const void* source, uint16_t* destination,
                                          uint32_t destinationStride, uint32_t baseVertex);
uint32_t* convertPrimitivesToTriangleList(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                          uint32_t sourceIndexType, const void* source, uint32_t* destination,
                                          uint32_t destinationStride, uint32_t baseVertex);

// From consecutive vertices starting at the base vertex (quads are not handled here: they
// write nothing).
uint16_t* generateTriangleListIndices(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                      uint16_t* destination, uint32_t destinationStride, uint32_t baseVertex);
uint32_t* generateTriangleListIndices(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                      uint32_t* destination, uint32_t destinationStride, uint32_t baseVertex);

} // namespace quarra
