#pragma once
// The GL entry points of the engine's OpenGL ES 2 layer, reached through one table of function
// pointers rather than through the link-time symbols. The table is filled from the platform's
// EGL (eglGetProcAddress) once, before the first driver is made; anything that wants to watch
// or steer GL (a tracing tool, a test counting calls or injecting errors) swaps entries while no
// GL work runs.
//
// Only the GL layer's sources include this header: it brings in the GLES 2 headers.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace quarra {

// Every OpenGL ES 2.0 core function: X(name without the "gl" prefix, its name in capitals).
#define QUARRA_GL_CORE_FUNCTIONS(X) \
    X(ActiveTexture, ACTIVETEXTURE) X(AttachShader, ATTACHSHADER) X(BindAttribLocation, BINDATTRIBLOCATION) \
    X(BindBuffer, BINDBUFFER) X(BindFramebuffer, BINDFRAMEBUFFER) X(BindRenderbuffer, BINDRENDERBUFFER) \
    X(BindTexture, BINDTEXTURE) X(BlendColor, BLENDCOLOR) X(BlendEquation, BLENDEQUATION) \
    X(BlendEquationSeparate, BLENDEQUATIONSEPARATE) X(BlendFunc, BLENDFUNC) \
    X(BlendFuncSeparate, BLENDFUNCSEPARATE) X(BufferData, BUFFERDATA) X(BufferSubData, BUFFERSUBDATA) \
    X(CheckFramebufferStatus, CHECKFRAMEBUFFERSTATUS) X(Clear, CLEAR) X(ClearColor, CLEARCOLOR) \
    X(ClearDepthf, CLEARDEPTHF) X(ClearStencil, CLEARSTENCIL) X(ColorMask, COLORMASK) \
    X(CompileShader, COMPILESHADER) X(CompressedTexImage2D, COMPRESSEDTEXIMAGE2D) \
    X(CompressedTexSubImage2D, COMPRESSEDTEXSUBIMAGE2D) X(CopyTexImage2D, COPYTEXIMAGE2D) \
    X(CopyTexSubImage2D, COPYTEXSUBIMAGE2D) X(CreateProgram, CREATEPROGRAM) X(CreateShader, CREATESHADER) \
    X(CullFace, CULLFACE) X(DeleteBuffers, DELETEBUFFERS) X(DeleteFramebuffers, DELETEFRAMEBUFFERS) \
    X(DeleteProgram, DELETEPROGRAM) X(DeleteRenderbuffers, DELETERENDERBUFFERS) X(DeleteShader, DELETESHADER) \
    X(DeleteTextures, DELETETEXTURES) X(DepthFunc, DEPTHFUNC) X(DepthMask, DEPTHMASK) \
    X(DepthRangef, DEPTHRANGEF) X(DetachShader, DETACHSHADER) X(Disable, DISABLE) \
    X(DisableVertexAttribArray, DISABLEVERTEXATTRIBARRAY) X(DrawArrays, DRAWARRAYS) \
    X(DrawElements, DRAWELEMENTS) X(Enable, ENABLE) X(EnableVertexAttribArray, ENABLEVERTEXATTRIBARRAY) \
    X(Finish, FINISH) X(Flush, FLUSH) X(FramebufferRenderbuffer, FRAMEBUFFERRENDERBUFFER) \
    X(FramebufferTexture2D, FRAMEBUFFERTEXTURE2D) X(FrontFace, FRONTFACE) X(GenBuffers, GENBUFFERS) \
    X(GenerateMipmap, GENERATEMIPMAP) X(GenFramebuffers, GENFRAMEBUFFERS) X(GenRenderbuffers, GENRENDERBUFFERS) \
    X(GenTextures, GENTEXTURES) X(GetActiveAttrib, GETACTIVEATTRIB) X(GetActiveUniform, GETACTIVEUNIFORM) \
    X(GetAttachedShaders, GETATTACHEDSHADERS) X(GetAttribLocation, GETATTRIBLOCATION) \
    X(GetBooleanv, GETBOOLEANV) X(GetBufferParameteriv, GETBUFFERPARAMETERIV) X(GetError, GETERROR) \
    X(GetFloatv, GETFLOATV) X(GetFramebufferAttachmentParameteriv, GETFRAMEBUFFERATTACHMENTPARAMETERIV) \
    X(GetIntegerv, GETINTEGERV) X(GetProgramiv, GETPROGRAMIV) X(GetProgramInfoLog, GETPROGRAMINFOLOG) \
    X(GetRenderbufferParameteriv, GETRENDERBUFFERPARAMETERIV) X(GetShaderiv, GETSHADERIV) \
    X(GetShaderInfoLog, GETSHADERINFOLOG) X(GetShaderPrecisionFormat, GETSHADERPRECISIONFORMAT) \
    X(GetShaderSource, GETSHADERSOURCE) X(GetString, GETSTRING) X(GetTexParameterfv, GETTEXPARAMETERFV) \
    X(GetTexParameteriv, GETTEXPARAMETERIV) X(GetUniformfv, GETUNIFORMFV) X(GetUniformiv, GETUNIFORMIV) \
    X(GetUniformLocation, GETUNIFORMLOCATION) X(GetVertexAttribfv, GETVERTEXATTRIBFV) \
    X(GetVertexAttribiv, GETVERTEXATTRIBIV) X(GetVertexAttribPointerv, GETVERTEXATTRIBPOINTERV) X(Hint, HINT) \
    X(IsBuffer, ISBUFFER) X(IsEnabled, ISENABLED) X(IsFramebuffer, ISFRAMEBUFFER) X(IsProgram, ISPROGRAM) \
    X(IsRenderbuffer, ISRENDERBUFFER) X(IsShader, ISSHADER) X(IsTexture, ISTEXTURE) X(LineWidth, LINEWIDTH) \
    X(LinkProgram, LINKPROGRAM) X(PixelStorei, PIXELSTOREI) X(PolygonOffset, POLYGONOFFSET) \
    X(ReadPixels, READPIXELS) X(ReleaseShaderCompiler, RELEASESHADERCOMPILER) \
    X(RenderbufferStorage, RENDERBUFFERSTORAGE) X(SampleCoverage, SAMPLECOVERAGE) X(Scissor, SCISSOR) \
    X(ShaderBinary, SHADERBINARY) X(ShaderSource, SHADERSOURCE) X(StencilFunc, STENCILFUNC) \
    X(StencilFuncSeparate, STENCILFUNCSEPARATE) X(StencilMask, STENCILMASK) \
    X(StencilMaskSeparate, STENCILMASKSEPARATE) X(StencilOp, STENCILOP) X(StencilOpSeparate, STENCILOPSEPARATE) \
    X(TexImage2D, TEXIMAGE2D) X(TexParameterf, TEXPARAMETERF) X(TexParameterfv, TEXPARAMETERFV) \
    X(TexParameteri, TEXPARAMETERI) X(TexParameteriv, TEXPARAMETERIV) X(TexSubImage2D, TEXSUBIMAGE2D) \
    X(Uniform1f, UNIFORM1F) X(Uniform1fv, UNIFORM1FV) X(Uniform1i, UNIFORM1I) X(Uniform1iv, UNIFORM1IV) \
    X(Uniform2f, UNIFORM2F) X(Uniform2fv, UNIFORM2FV) X(Uniform2i, UNIFORM2I) X(Uniform2iv, UNIFORM2IV) \
    X(Uniform3f, UNIFORM3F) X(Uniform3fv, UNIFORM3FV) X(Uniform3i, UNIFORM3I) X(Uniform3iv, UNIFORM3IV) \
    X(Uniform4f, UNIFORM4F) X(Uniform4fv, UNIFORM4FV) X(Uniform4i, UNIFORM4I) X(Uniform4iv, UNIFORM4IV) \
    X(UniformMatrix2fv, UNIFORMMATRIX2FV) X(UniformMatrix3fv, UNIFORMMATRIX3FV) \
    X(UniformMatrix4fv, UNIFORMMATRIX4FV) X(UseProgram, USEPROGRAM) X(ValidateProgram, VALIDATEPROGRAM) \
    X(VertexAttrib1f, VERTEXATTRIB1F) X(VertexAttrib1fv, VERTEXATTRIB1FV) X(VertexAttrib2f, VERTEXATTRIB2F) \
    X(VertexAttrib2fv, VERTEXATTRIB2FV) X(VertexAttrib3f, VERTEXATTRIB3F) X(VertexAttrib3fv, VERTEXATTRIB3FV) \
    X(VertexAttrib4f, VERTEXATTRIB4F) X(VertexAttrib4fv, VERTEXATTRIB4FV) \
    X(VertexAttribPointer, VERTEXATTRIBPOINTER) X(Viewport, VIEWPORT) \
// Extension functions; null when the platform has none. The multisample and discard entries are
// always set: on an OpenGL ES 3 context without GL_APPLE_framebuffer_multisample (or without
// GL_EXT_discard_framebuffer) they run on the ES 3 core functions that do the same work.
#define QUARRA_GL_EXTENSION_FUNCTIONS(X)                                                              \
    X(MapBufferOES, MAPBUFFEROES) X(UnmapBufferOES, UNMAPBUFFEROES)                                    \
    X(RenderbufferStorageMultisampleAPPLE, RENDERBUFFERSTORAGEMULTISAMPLEAPPLE)                        \
    X(ResolveMultisampleFramebufferAPPLE, RESOLVEMULTISAMPLEFRAMEBUFFERAPPLE)                          \
    X(DiscardFramebufferEXT, DISCARDFRAMEBUFFEREXT)

#define QUARRA_GL_ALL_FUNCTIONS(X) QUARRA_GL_CORE_FUNCTIONS(X) QUARRA_GL_EXTENSION_FUNCTIONS(X)

struct SGLFunctions {
#define QUARRA_GL_TABLE_ENTRY(name, NAME) PFNGL##NAME##PROC gl##name = nullptr;
    QUARRA_GL_ALL_FUNCTIONS(QUARRA_GL_TABLE_ENTRY)
#undef QUARRA_GL_TABLE_ENTRY
};

// The process's table. Empty until loadGLFunctions.
extern SGLFunctions gl;

// Fills the entries that are still empty (the first call only; later calls report the first
// result). False, with a level-3 line naming each, when a core function is missing.
bool loadGLFunctions();

// How the context current on the calling thread provides multisampled render buffers with their
// resolve (GL_APPLE_framebuffer_multisample) and the discard of attachments
// (GL_EXT_discard_framebuffer): not at all, through the extension, or through the OpenGL ES 3
// functions behind the table's extension entries. Decided once, at the first question asked
// with a context current; the first answer through the ES 3 functions is logged.
enum EGLExtensionBacking { EGEB_NONE = 0, EGEB_EXTENSION = 1, EGEB_ES3 = 2 };
EGLExtensionBacking getGLFramebufferMultisampleBacking();
// The major version of the OpenGL ES context current on the calling thread; 0 when unknown.
int getGLESMajorVersion();
EGLExtensionBacking getGLDiscardFramebufferBacking();

} // namespace quarra
