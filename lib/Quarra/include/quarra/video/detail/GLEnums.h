#pragma once
// The GL values of the driver's enumerations, indexed by the engine value. Only GL-layer
// sources include this header (it brings in the GLES 2 headers).
#include "quarra/video/detail/GLFunctions.h"

#include <cstddef>
#include <cstdint>

namespace quarra::glenum {

inline constexpr GLenum kCompareFunc[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                          GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
inline constexpr GLenum kStencilOp[] = {GL_KEEP,      GL_ZERO, GL_REPLACE,     GL_INCR,
                                        GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
inline constexpr GLenum kCullFace[] = {GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
// GL_MIN and GL_MAX: GL ES 3 core, or GL_EXT_blend_minmax (the same values).
inline constexpr GLenum kBlendEquation[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN_EXT,
                                            GL_MAX_EXT};
inline constexpr GLenum kBlendFactor[] = {GL_ZERO,
                                          GL_ONE,
                                          GL_SRC_COLOR,
                                          GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA,
                                          GL_ONE_MINUS_SRC_ALPHA,
                                          GL_DST_COLOR,
                                          GL_ONE_MINUS_DST_COLOR,
                                          GL_DST_ALPHA,
                                          GL_ONE_MINUS_DST_ALPHA,
                                          GL_CONSTANT_COLOR,
                                          GL_ONE_MINUS_CONSTANT_COLOR,
                                          GL_CONSTANT_ALPHA,
                                          GL_ONE_MINUS_CONSTANT_ALPHA,
                                          GL_SRC_ALPHA_SATURATE};
inline constexpr GLenum kFrontFace[] = {GL_CCW, GL_CW};
inline constexpr GLenum kBufferTarget[] = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER};
inline constexpr GLenum kBufferUsage[] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW};
// Map accesses 2 and 3; 0 and 1 have no GL value.
inline constexpr GLenum kBufferMapAccess[] = {0, 0, GL_WRITE_ONLY_OES, 0x88BA /* GL_READ_WRITE */};
inline constexpr GLenum kAttachment[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};

// Whether the engine value has an entry in the table.
template <size_t N>
constexpr bool has(const GLenum (&)[N], uint32_t value) {
    return value < N;
}

// The GL value of an engine value that has one.
template <size_t N>
constexpr GLenum get(const GLenum (&table)[N], uint32_t value) {
    return value < N ? table[value] : 0;
}

} // namespace quarra::glenum
