/*
 * Keeps a client-side record of GL state so that a call reaches GL only when the value would
 * change. Buffer, program, attribute, alignment and texture-unit setters compare with their cached
 * member first, then call GL and store the new value. Code that changes one of these bindings
 * directly must correct the record through the forget functions or setUnitTexture, or a later bind
 * is skipped wrongly. The getters answer from the State record and never query GL. The off-screen
 * flip is folded into the front-face value on its way to GL.
 */
#include "quarra/video/CCommonGLDriverBase.h"

#include "quarra/video/detail/GLEnums.h"
#include "quarra/video/detail/GLFunctions.h"

namespace quarra {

CCommonGLDriverBase::CCommonGLDriverBase(IDevice* device, IShaderManager* shaderManager)
    : IVideoDriver(device, shaderManager, nullptr, nullptr, nullptr, nullptr, nullptr) {
    // Runs after the IVideoDriver constructor, so nothing in that constructor may rely on the
    // functions loaded here.
    loadGLFunctions();
}

CCommonGLDriverBase::~CCommonGLDriverBase() {
    // The scratch buffers delete their GL objects through this level's buffer cache: they go
    // while it still exists.
    releaseDrawResources();
}

void CCommonGLDriverBase::getBlendFunc(EBlendFactor& source, EBlendFactor& destination) const {
    source = EBlendFactor(State.BlendFactorSrc);
    destination = EBlendFactor(State.BlendFactorDest);
}

void CCommonGLDriverBase::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const {
    // One bit per channel, red lowest: a mask of 5 reports red and blue on, green and alpha off.
    red = State.ColorMask & 1;
    green = State.ColorMask & 2;
    blue = State.ColorMask & 4;
    alpha = State.ColorMask & 8;
}

void CCommonGLDriverBase::getDepthRange(float& nearValue, float& farValue) const {
    nearValue = State.DepthRangeNear;
    farValue = State.DepthRangeFar;
}

void CCommonGLDriverBase::getPolygonOffset(float& factor, float& units) const {
    factor = State.PolygonOffsetFactor;
    units = State.PolygonOffsetUnits;
}

void CCommonGLDriverBase::getFramebufferState(SFramebufferState& out) const {
    out.StencilMask = State.StencilMask;
    out.ClearStencil = State.ClearStencil;
    out.DitherEnable = State.DitherEnable;
    out.ScissorEnable = State.ScissorEnable;
    out.ClearColor = State.ClearColor;
    out.ClearDepth = State.ClearDepth;
    out.DepthRangeNear = State.DepthRangeNear;
    out.DepthRangeFar = State.DepthRangeFar;
    out.Scissor = State.Scissor;
}

// --- buffer, program and attribute caches -----------------------------------------------------

void CCommonGLDriverBase::bindBuffer(uint32_t type, uint32_t name) {
    // Only types 0 and 1 have a cached binding; any other type is ignored without a GL call.
    if (type >= 2 || BoundBuffers[type] == name) return;
    gl.glBindBuffer(glenum::kBufferTarget[type], name);
    BoundBuffers[type] = name;
}

// Resets the cached binding to 0, which is what GL itself falls back to when a bound buffer is
// deleted. Returns true only if the name was the cached one.
bool CCommonGLDriverBase::forgetBuffer(uint32_t type, uint32_t name) {
    if (type >= 2 || name == 0 || BoundBuffers[type] != name) return false;
    BoundBuffers[type] = 0;
    return true;
}

void CCommonGLDriverBase::deleteBuffer(uint32_t type, uint32_t name) {
    if (name == 0) return;
    // Without this, a new buffer that GL gives the same name would look already bound and its bind
    // would be skipped.
    forgetBuffer(type, name);
    const GLuint glName = name;
    gl.glDeleteBuffers(1, &glName);
}

void CCommonGLDriverBase::useProgram(uint32_t program) {
    if (CurrentProgram == program) return;
    gl.glUseProgram(program);
    CurrentProgram = program;
}

void CCommonGLDriverBase::setVertexAttribArrayEnabled(uint32_t location, bool enable) {
    // The mask has 32 bits, so a location of 32 or more is not cached and its call goes to GL each
    // time.
    if (location < 32) {
        const uint32_t bit = 1u << location;
        if (bool(EnabledAttributes & bit) == enable) return;
        EnabledAttributes = enable ? (EnabledAttributes | bit) : (EnabledAttributes & ~bit);
    }
    if (enable)
        gl.glEnableVertexAttribArray(location);
    else
        gl.glDisableVertexAttribArray(location);
}

void CCommonGLDriverBase::setUnpackAlignment(uint32_t alignment) {
    if (UnpackAlignment == alignment) return;
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(alignment));
    UnpackAlignment = alignment;
}

// --- texture units ---------------------------------------------------------------------------

bool CCommonGLDriverBase::setActiveTextureUnit(uint32_t unit) {
    if (unit >= kTextureUnitCount) return false;
    if (ActiveUnit != unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        ActiveUnit = unit;
    }
    return true;
}

ITexture* CCommonGLDriverBase::getUnitTexture(uint32_t type, uint32_t unit) const {
    return type < kTextureTypeCount && unit < kTextureUnitCount ? UnitTextures[type][unit].load(std::memory_order_relaxed)
                                                                : nullptr;
}

// Returns true only when glBindTexture was issued; false means either an index out of range or a
// texture already recorded here. The comparison uses the texture object, not the GL name.
bool CCommonGLDriverBase::bindTexture(uint32_t unit, uint32_t type, ITexture* texture, uint32_t target,
                                      uint32_t name) {
    if (type >= kTextureTypeCount || unit >= kTextureUnitCount) return false;
    if (UnitTextures[type][unit].load(std::memory_order_relaxed) == texture) return false;
    setActiveTextureUnit(unit);
    gl.glBindTexture(target, name);
    UnitTextures[type][unit].store(texture, std::memory_order_relaxed);
    return true;
}

void CCommonGLDriverBase::setUnitTexture(uint32_t type, uint32_t unit, ITexture* texture) {
    if (type < kTextureTypeCount && unit < kTextureUnitCount)
        UnitTextures[type][unit].store(texture, std::memory_order_relaxed);
}

bool CCommonGLDriverBase::forgetTexture(ITexture* texture, uint32_t type) {
    if (!texture || type >= kTextureTypeCount) return false;
    bool found = false;
    for (std::atomic<ITexture*>& entry : UnitTextures[type]) {
        // A failed exchange overwrites expected with the entry's real value, so it must be set
        // again for each unit. The exchange clears an entry only if it still holds this texture.
        ITexture* expected = texture;
        if (entry.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed)) found = true;
    }
    return found;
}

// --- off-screen flip ---------------------------------------------------------------------------

uint32_t CCommonGLDriverBase::frontFaceToGL(uint8_t face) const {
    // Only the low bit of face counts, and a flip inverts it: face 0 while flipped selects entry
    // 1.
    return glenum::get(glenum::kFrontFace, (face & 1u) ^ (Flipped ? 1u : 0u));
}

void CCommonGLDriverBase::setFlipped(bool flipped) {
    if (Flipped == flipped) return;
    Flipped = flipped;
    // State.FrontFace keeps the unflipped value; GL alone receives the inverted one.
    gl.glFrontFace(frontFaceToGL(State.FrontFace));
}

} // namespace quarra
