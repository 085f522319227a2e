#include "quarra/video/TriangleListIndices.h"

#include "quarra/video/EVideoTypes.h"

#include <cstring>

namespace quarra {

namespace {

template <class Out>
inline uint8_t* putTriangle(uint8_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t stride) {
    const Out triangle[3] = {Out(a), Out(b), Out(c)};
    std::memcpy(out, triangle, sizeof triangle);
    return out + stride;
}

// Packed output (stride of exactly one triangle): typed stores, the source read through a
// pointer that cannot alias the output, so that it stays in registers across the stores.
template <class Out>
inline Out* put(Out* __restrict out, uint32_t a, uint32_t b, uint32_t c) {
    out[0] = Out(a), out[1] = Out(b), out[2] = Out(c);
    return out + 3;
}

template <class Out, class In>
Out* convertPacked(uint32_t type, uint32_t first, uint32_t end, const In* __restrict in, Out* out, uint32_t base) {
    switch (type) {
    case EPT_QUAD_STRIP:
        first *= 2;
        end *= 2;
        [[fallthrough]];
    case EPT_TRIANGLE_STRIP: {
        uint32_t i = first;
        if (i < end && (i & 1)) {
            out = put(out, base + in[i + 1], base + in[i], base + in[i + 2]);
            ++i;
        }
        for (; i + 1 < end; i += 2) {
            const uint32_t a = base + in[i], b = base + in[i + 1], c = base + in[i + 2], d = base + in[i + 3];
            out = put(out, a, b, c);
            out = put(out, c, b, d);
        }
        if (i < end) out = put(out, base + in[i], base + in[i + 1], base + in[i + 2]);
        return out;
    }
    case EPT_TRIANGLE_FAN: {
        const uint32_t centre = base + in[0];
        uint32_t i = first;
        for (; i < end; ++i) out = put(out, centre, base + in[i + 1], base + in[i + 2]);
        return out;
    }
    case EPT_TRIANGLES: {
        if constexpr (sizeof(Out) == sizeof(In)) {
            if (base == 0) {
                const size_t count = size_t(end - first) * 3;
                std::memcpy(out, in + size_t(first) * 3, count * sizeof(Out));
                return out + count;
            }
        }
        for (uint32_t i = first; i < end; ++i) {
            const In* t = in + size_t(i) * 3;
            out = put(out, base + t[0], base + t[1], base + t[2]);
        }
        return out;
    }
    case EPT_QUADS:
        for (uint32_t i = first; i < end; ++i) {
            const In* q = in + size_t(i) * 4;
            const uint32_t q0 = base + q[0], q1 = base + q[1], q2 = base + q[2], q3 = base + q[3];
            out = put(out, q1, q0, q2);
            out = put(out, q2, q0, q3);
        }
        return out;
    default: return out;
    }
}

template <class Out, class In>
uint8_t* convertList(uint32_t type, uint32_t first, uint32_t end, const In* in, uint8_t* out, uint32_t stride,
                     uint32_t base) {
    if (stride == 3 * sizeof(Out) && reinterpret_cast<uintptr_t>(out) % alignof(Out) == 0)
        return reinterpret_cast<uint8_t*>(convertPacked<Out>(type, first, end, in, reinterpret_cast<Out*>(out), base));
    switch (type) {
    case EPT_QUAD_STRIP:
        first *= 2;
        end *= 2;
        [[fallthrough]];
    case EPT_TRIANGLE_STRIP: {
        uint32_t i = first;
        if (i < end && (i & 1)) {
            out = putTriangle<Out>(out, base + in[i + 1], base + in[i], base + in[i + 2], stride);
            ++i;
        }
        // Pairs of an even and an odd triangle share a loop step, so the exchange costs no
        // branch per triangle.
        for (; i + 1 < end; i += 2) {
            out = putTriangle<Out>(out, base + in[i], base + in[i + 1], base + in[i + 2], stride);
            out = putTriangle<Out>(out, base + in[i + 2], base + in[i + 1], base + in[i + 3], stride);
        }
        if (i < end) out = putTriangle<Out>(out, base + in[i], base + in[i + 1], base + in[i + 2], stride);
        return out;
    }
    case EPT_TRIANGLE_FAN: {
        const uint32_t centre = base + in[0];
        for (uint32_t i = first; i < end; ++i) out = putTriangle<Out>(out, centre, base + in[i + 1], base + in[i + 2], stride);
        return out;
    }
    case EPT_TRIANGLES: {
        if constexpr (sizeof(Out) == sizeof(In)) {
            if (stride == 3 * sizeof(Out) && base == 0) {
                const size_t bytes = size_t(end - first) * 3 * sizeof(Out);
                if (end > first) std::memcpy(out, in + size_t(first) * 3, bytes);
                return end > first ? out + bytes : out;
            }
        }
        for (uint32_t i = first; i < end; ++i) {
            const In* t = in + size_t(i) * 3;
            out = putTriangle<Out>(out, base + t[0], base + t[1], base + t[2], stride);
        }
        return out;
    }
    case EPT_QUADS:
        for (uint32_t i = first; i < end; ++i) {
            const In* q = in + size_t(i) * 4;
            out = putTriangle<Out>(out, base + q[1], base + q[0], base + q[2], stride);
            out = putTriangle<Out>(out, base + q[2], base + q[0], base + q[3], stride);
        }
        return out;
    default: return out;
    }
}

template <class Out>
Out* convertAny(uint32_t type, uint32_t first, uint32_t end, uint32_t sourceType, const void* source, Out* destination,
                uint32_t stride, uint32_t base) {
    if (!source || !destination || first >= end) return destination;
    auto* out = reinterpret_cast<uint8_t*>(destination);
    switch (sourceType) {
    case 0: out = convertList<Out>(type, first, end, static_cast<const uint8_t*>(source), out, stride, base); break;
    case 1: out = convertList<Out>(type, first, end, static_cast<const uint16_t*>(source), out, stride, base); break;
    case 2: out = convertList<Out>(type, first, end, static_cast<const uint32_t*>(source), out, stride, base); break;
    default: break;
    }
    return reinterpret_cast<Out*>(out);
}

template <class Out>
Out* generatePacked(uint32_t type, uint32_t first, uint32_t end, Out* out, uint32_t base) {
    switch (type) {
    case EPT_QUAD_STRIP:
        first *= 2;
        end *= 2;
        [[fallthrough]];
    case EPT_TRIANGLE_STRIP:
        for (uint32_t i = first; i < end; ++i) {
            const uint32_t odd = i & 1;
            out = put(out, base + i, base + i + 1 + odd, base + i + 2 - odd);
        }
        return out;
    case EPT_TRIANGLE_FAN:
        for (uint32_t i = first; i < end; ++i) out = put(out, base, base + i + 1, base + i + 2);
        return out;
    case EPT_TRIANGLES:
        for (uint32_t i = first; i < end; ++i) {
            const uint32_t v = base + 3 * i;
            out = put(out, v, v + 1, v + 2);
        }
        return out;
    default: return out;
    }
}

template <class Out>
Out* generateAny(uint32_t type, uint32_t first, uint32_t end, Out* destination, uint32_t stride, uint32_t base) {
    if (!destination || first >= end) return destination;
    if (stride == 3 * sizeof(Out)) return generatePacked(type, first, end, destination, base);
    auto* out = reinterpret_cast<uint8_t*>(destination);
    switch (type) {
    case EPT_QUAD_STRIP:
        first *= 2;
        end *= 2;
        [[fallthrough]];
    case EPT_TRIANGLE_STRIP:
        for (uint32_t i = first; i < end; ++i) {
            const uint32_t odd = i & 1;
            out = putTriangle<Out>(out, base + i, base + i + 1 + odd, base + i + 2 - odd, stride);
        }
        break;
    case EPT_TRIANGLE_FAN:
        for (uint32_t i = first; i < end; ++i) out = putTriangle<Out>(out, base, base + i + 1, base + i + 2, stride);
        break;
    case EPT_TRIANGLES:
        for (uint32_t i = first; i < end; ++i) {
            const uint32_t v = base + 3 * i;
            out = putTriangle<Out>(out, v, v + 1, v + 2, stride);
        }
        break;
    default: break;
    }
    return reinterpret_cast<Out*>(out);
}

} // namespace

uint16_t* convertPrimitivesToTriangleList(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                          uint32_t sourceIndexType, const void* source, uint16_t* destination,
                                          uint32_t destinationStride, uint32_t baseVertex) {
    return convertAny(primitiveType, firstPrimitive, endPrimitive, sourceIndexType, source, destination,
                      destinationStride, baseVertex);
}

uint32_t* convertPrimitivesToTriangleList(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                          uint32_t sourceIndexType, const void* source, uint32_t* destination,
                                          uint32_t destinationStride, uint32_t baseVertex) {
    return convertAny(primitiveType, firstPrimitive, endPrimitive, sourceIndexType, source, destination,
                      destinationStride, baseVertex);
}

uint16_t* generateTriangleListIndices(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                      uint16_t* destination, uint32_t destinationStride, uint32_t baseVertex) {
    return generateAny(primitiveType, firstPrimitive, endPrimitive, destination, destinationStride, baseVertex);
}

uint32_t* generateTriangleListIndices(uint32_t primitiveType, uint32_t firstPrimitive, uint32_t endPrimitive,
                                      uint32_t* destination, uint32_t destinationStride, uint32_t baseVertex) {
    return generateAny(primitiveType, firstPrimitive, endPrimitive, destination, destinationStride, baseVertex);
}

} // namespace quarra
