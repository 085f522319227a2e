#pragma once
// The OpenGL ES 2 interface of the GLSL shader code. GLES2 has no 1D, 3D, rectangle or shadow
// samplers, but a driver may still report them for a uniform (desktop-derived drivers do), so
// their type codes are given here with the values the GL registry assigns them.
#include <GLES2/gl2.h>

#ifndef GL_SAMPLER_1D
#define GL_SAMPLER_1D 0x8B5D
#endif
#ifndef GL_SAMPLER_3D
#define GL_SAMPLER_3D 0x8B5F
#endif
#ifndef GL_SAMPLER_1D_SHADOW
#define GL_SAMPLER_1D_SHADOW 0x8B61
#endif
#ifndef GL_SAMPLER_2D_SHADOW
#define GL_SAMPLER_2D_SHADOW 0x8B62
#endif
#ifndef GL_SAMPLER_2D_RECT
#define GL_SAMPLER_2D_RECT 0x8B63
#endif
