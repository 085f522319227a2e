/*
 * Keeps a GL texture in step with the client data and sampler settings of its texture object.
 * bindImpl drives this: it creates the GL name on first use, sends changed sampler state, uploads
 * dirty levels and can then drop the client copy. Dirty bits say what is still to be sent, and
 * Flags records whether the texture is bound or has failed. A thread without a GL context posts
 * the bind to the frame thread, while one with its own context works directly and finishes its
 * commands before returning. Releasing the GL texture marks every level dirty, so a later bind
 * starts over.
 */
#include "quarra/video/CGLTexture.h"

#include "quarra/core/Log.h"
#include "quarra/video/CCommonGLDriverBase.h"
#include "quarra/video/detail/GLFunctions.h"

#include "detail/GLThreads.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cmath>

namespace quarra {

using namespace video;

namespace {

constexpr const char* kTag = "quarra/video/CGLTexture";
// Bits 3 to 13 of the dirty bits: bindImpl tests them together, and flushSamplerState clears them
// together.
constexpr uint16_t kSamplerDirty = 0x3FF8;

// Relies on the four mipmap filters having consecutive enum values.
bool isMipFilter(uint32_t filter) {
    return filter >= ETFT_NEAREST_MIPMAP_NEAREST && filter <= ETFT_LINEAR_MIPMAP_LINEAR;
}

// GL reads rows at the unpack alignment: the largest of 1, 2, 4 that the row pitch allows.
GLint unpackAlignmentFor(uint32_t pitch) {
    // A pitch of 5 gives 1, 6 gives 2 and 12 gives 4.
    if (pitch & 1u) return 1;
    if ((pitch & 3u) == 2) return 2;
    return 4;
}

// Feature bits of the driver that only this file asks about.
constexpr uint32_t kFeatureTexture3D = 11;
constexpr uint32_t kFeatureAnisotropy = 24;

} // namespace

uint32_t getGLTextureTarget(uint32_t type) {
    switch (type) {
    case ETT_1D: return 0x0DE0; // GL_TEXTURE_1D: never sent, 1D textures are not uploaded
    case ETT_2D:
    case ETT_SHADOW_2D:
    case ETT_PROJECTION: return GL_TEXTURE_2D;
    case ETT_3D: return GL_TEXTURE_3D_OES;
    case ETT_CUBE_MAP:
    case ETT_SHADOW_CUBE: return GL_TEXTURE_CUBE_MAP;
    case ETT_RECTANGLE: return 0x84F5; // GL_TEXTURE_RECTANGLE
    default: return 0;
    }
}

uint32_t getGLTextureFilter(uint32_t filter) {
    // Indexed by the engine's filter value, so the order must match that enum. Values past the end
    // fall back to linear.
    static const uint32_t filters[] = {GL_NEAREST,
                                       GL_LINEAR,
                                       GL_NEAREST_MIPMAP_NEAREST,
                                       GL_LINEAR_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR,
                                       GL_LINEAR_MIPMAP_LINEAR};
    return filter < 6 ? filters[filter] : GL_LINEAR;
}

uint32_t getGLTextureWrap(uint32_t wrap) {
    if (wrap == ETW_REPEAT) return GL_REPEAT;
    if (wrap == ETW_MIRROR) return GL_MIRRORED_REPEAT;
    // Any other wrap value, known or not, ends up clamped.
    return GL_CLAMP_TO_EDGE;
}

// --- CTexture ----------------------------------------------------------------------------------

CTexture::CTexture(const char* name, CCommonGLDriverBase* driver, const STextureDesc& desc)
    : ITexture(name, driver, desc), GLDriver(driver) {}

// Returns the client memory of one face and level, allocating the whole block again if it was
// dropped, for example by a bind that released it. Nothing is read back from GL, so the caller has
// to write the contents itself. A size of zero or a failed allocation gives null.
void* CTexture::mapImpl(uint32_t access, uint32_t face, uint32_t level) {
    (void)access;
    if (!getClientData()) {
        void* data = getSize() ? MemAllocTagged(getSize(), kTag) : nullptr;
        if (!data) return nullptr;
        setClientData(data, true, hasOnlyLevel0());
        printLogWithHint("CTexture::mapImpl", "reallocating client data", ELL_WARNING);
        // The level count may have dropped with the new data.
        if (level >= getMipCount()) return nullptr;
    }
    return getClientDataPointer(face, level);
}

// --- CGLTexture --------------------------------------------------------------------------------

CGLTexture::~CGLTexture() {
    if (isBound()) releaseGLTexture(0, 0);
}

// Binds the texture for the GL calls that follow and tells the caller whether it must unbind
// afterwards. On the frame thread the bind goes through the driver, whose record of bound textures
// stays right, and the result is false. On another thread GL is called directly, past that record,
// and the result is true.
bool CGLTexture::bindForWork() {
    const uint32_t type = getType();
    const GLenum target = getGLTextureTarget(type);
    if (detail::isFrameThread()) {
        // The scratch unit is made active even when it already holds the texture: the GL work
        // that follows goes to the active unit.
        const uint32_t unit = GLDriver->getScratchTextureUnit();
        GLDriver->setActiveTextureUnit(unit);
        GLDriver->bindTexture(unit, type, this, target, GLName);
        return false;
    }
    gl.glBindTexture(target, GLName);
    return true;
}

// Returns true only if this call uploaded data without an error. A bind that found nothing to
// upload returns false, and so does one posted to the frame thread, whatever becomes of it there.
bool CGLTexture::bindImpl(uint32_t flags, uint32_t timeout) {
    if (!detail::hasCurrentGLContext()) {
        // The frame thread does the GL work; the posted bind holds the texture meanwhile.
        RefPtr<ITexture> self(this);
        // ETBF_DRIVER only affects how the bind is posted, so it is taken out of the flags that
        // the posted bind receives.
        const uint32_t remaining = flags & ~uint32_t(ETBF_DRIVER);
        detail::postToFrameThread([self, remaining] { self->bind(remaining, 0); }, (flags & ETBF_DRIVER) != 0,
                                  timeout);
        return false;
    }
    kzf::ProfileScope scope("[Quarra] texture bindImpl");
    const GLenum target = getGLTextureTarget(getType());
    bool finishAtEnd = false;
    bool uploaded = false;

    // The storage exists already, so only changed sampler state and dirty levels are sent.
    if (GLName) {
        finishAtEnd = bindForWork();
        if (getDirtyBits() & kSamplerDirty) flushSamplerState();
        if (getDirtyBits() & ETD_UPLOAD) uploaded = upload(false);
    } else {
        // Forgets an earlier failure; otherwise the check further down would release the new
        // texture even after a good upload.
        Flags &= uint8_t(~ETF_BIND_FAILED);
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        GLName = name;
        if (!GLName) {
            Flags |= ETF_BIND_FAILED;
        } else {
            finishAtEnd = bindForWork();
            // Some GL implementations size a texture's storage by the filter it has when the
            // levels arrive: a chain is uploaded under a mip filter and every level.
            const uint32_t mipCount = getMipCount();
            // Remembered because both are changed for the upload. With 5 levels and a plain linear
            // filter, the texture is uploaded under nearest-mipmap-nearest with a maximum LOD of
            // 4, then gets its own values back.
            const uint32_t requestedFilter = getMinFilter();
            const float requestedMaxLod = getMaxLOD();
            if (mipCount >= 2) {
                if (!isMipFilter(requestedFilter)) setMinFilter(ETFT_NEAREST_MIPMAP_NEAREST);
                setMaxLOD(float(mipCount - 1));
            }
            Flags |= ETF_BOUND;
            if (getDirtyBits() & kSamplerDirty) flushSamplerState();
            if (getDirtyBits() & ETD_UPLOAD) uploaded = upload(true);
            if (mipCount >= 2) {
                // Has to be worked out before the two setters run, since afterwards the values
                // would match and the restored state would not be sent.
                const bool changed = getMinFilter() != requestedFilter || getMaxLOD() != requestedMaxLod;
                setMinFilter(requestedFilter);
                setMaxLOD(requestedMaxLod);
                if (changed) flushSamplerState();
            }
        }
    }

    const bool failed = (Flags & ETF_BIND_FAILED) != 0;
    if (failed) {
        // Deletes the half-filled texture and marks its levels dirty again, so the next bind
        // creates a new one. The client data is kept in this branch, as that attempt will need it.
        if (GLName) releaseGLTexture(0, 0);
        // releaseGLTexture leaves the flag as it is.
        Flags |= ETF_BIND_FAILED;
    } else if ((flags & ETBF_RELEASE_CLIENT_DATA) && getClientData()) {
        // Comes after the upload, which reads from this memory.
        setClientData(nullptr, true, hasOnlyLevel0());
    }
    if (finishAtEnd) {
        gl.glBindTexture(target, 0);
        // Commands issued in this context must be complete before another context can rely on the
        // texture's contents.
        gl.glFinish();
    }
    return uploaded && !failed;
}

// Sends the sampler settings whose dirty bits are set. The texture must already be bound on the
// active unit, because glTexParameter acts on whatever is bound there.
void CGLTexture::flushSamplerState() {
    const GLenum target = getGLTextureTarget(getType());
    const uint16_t dirty = getDirtyBits();
    if (dirty & ETD_MIN_FILTER) gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(getGLTextureFilter(getMinFilter())));
    if (dirty & ETD_MAG_FILTER) gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(getGLTextureFilter(getMagFilter())));
    if (dirty & ETD_WRAP_S) gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(getGLTextureWrap(getWrap(0))));
    if (dirty & ETD_WRAP_T) gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(getGLTextureWrap(getWrap(1))));
    if ((dirty & ETD_WRAP_R) && GLDriver->queryFeature(kFeatureTexture3D))
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_R_OES, GLint(getGLTextureWrap(getWrap(2))));
    if ((dirty & ETD_ANISOTROPY) && GLDriver->queryFeature(kFeatureAnisotropy))
        gl.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(getAnisotropy(), GLDriver->getCapabilities().MaxAnisotropy));
    if ((dirty & ETD_MAX_LOD) && GLDriver->getCapabilities().TextureMaxLevel) {
        const uint32_t filter = getMinFilter();
        const float lod = getMaxLOD();
        // Filters that blend two levels need the upper one as well, so an LOD of 2.3 rounds up to
        // 3. The others sample a single level, and adding a half before the integer cast rounds to
        // the nearest: 2.3 gives 2 and 2.5 gives 3.
        const float level = (filter == ETFT_NEAREST_MIPMAP_LINEAR || filter == ETFT_LINEAR_MIPMAP_LINEAR)
                                ? std::ceil(lod)
                                : lod + 0.5f;
        gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL_APPLE, GLint(level));
    }
    // Clears the bits of settings skipped for a missing feature too, so they do not cause a flush
    // at every bind.
    clearDirtyBits(kSamplerDirty);
}

// Sends the dirty levels of every face from client data to the texture bound on the active unit.
// firstTime means that the GL name has no storage yet.
bool CGLTexture::upload(bool firstTime) {
    const uint32_t type = getType();
    const GLenum target = getGLTextureTarget(type);
    const EPixelFormat format = getPixelFormat();
    const SGLPixelFormat& glFormat = GLDriver->getPixelFormatTable()[format];
    const bool compressed = isCompressedPixelFormat(format);
    const bool onlyLevel0 = hasOnlyLevel0();
    const bool hasData = getClientData() != nullptr;

    // Takes away an error left by earlier GL calls, which the check after the first level would
    // otherwise blame on this upload.
    gl.glGetError();
    // The first upload has to define each level's storage; later ones overwrite it in place. A
    // compressed chain whose size is not a power of two is defined anew each time.
    bool subImages = !firstTime;
    if (compressed && !firstTime && !onlyLevel0 && !isPowerOfTwo()) subImages = false;
    const bool fullCompressedUpdate = compressed && subImages && GLDriver->getCapabilities().CompressedUpdateNeedsFullImage;

    // If the client data holds level 0 alone, only that is sent, and the other levels are
    // generated at the end.
    const uint32_t levels = onlyLevel0 ? 1 : getMipCount();
    const uint32_t faces = getFaceCount();
    bool failed = false;
    for (uint32_t face = 0; face < faces; ++face) {
        // GL numbers the six cube faces in a row from positive X, so face 2 is positive Y.
        const GLenum faceTarget = type == ETT_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
        for (uint32_t level = 0; level < levels; ++level) {
            if (!isLevelDirty(face, level)) continue;
            if (type == ETT_1D || type == ETT_3D) continue;
            const void* data = getClientDataPointer(face, level);
            // Each level halves the size but never goes below 1: a 64 by 16 texture at level 5 is
            // 2 by 1, as 16 >> 5 is 0.
            const GLsizei w = GLsizei(std::max(1u, getWidth() >> level));
            const GLsizei h = GLsizei(std::max(1u, getHeight() >> level));
            if (compressed) {
                // The size is the distance to the next level's start, so getLevelOffset must also
                // accept the level count itself, as the end of the last level.
                const GLsizei size = GLsizei(getLevelOffset(level + 1) - getLevelOffset(level));
                if (!subImages || fullCompressedUpdate)
                    gl.glCompressedTexImage2D(faceTarget, GLint(level), glFormat.InternalFormat, w, h, 0, size, data);
                else
                    gl.glCompressedTexSubImage2D(faceTarget, GLint(level), 0, 0, w, h, glFormat.InternalFormat, size, data);
            } else {
                // Every level is read at an alignment its own rows allow: a level's rows are
                // packed, and a coarser alignment would read past them.
                if (hasData) GLDriver->setUnpackAlignment(unpackAlignmentFor(getPitch(level)));
                if (!subImages)
                    gl.glTexImage2D(faceTarget, GLint(level), GLint(glFormat.InternalFormat), w, h, 0, glFormat.Format, glFormat.Type, data);
                else
                    gl.glTexSubImage2D(faceTarget, GLint(level), 0, 0, w, h, glFormat.Format, glFormat.Type, data);
            }
            // One failed level fails the whole upload, though the remaining levels are still sent.
            if (gl.glGetError() != GL_NO_ERROR) failed = true;
        }
    }
    // Done after a failure as well; bindImpl then releases the texture, which marks all levels
    // dirty again.
    clearAllLevelsDirty();
    clearDirtyBits(ETD_UPLOAD | ETD_GENERATED_MIPMAPS);
    if (failed) Flags |= ETF_BIND_FAILED;
    // The texture is bound here already, and stays bound for the rest of the caller's work.
    if (onlyLevel0 && !failed && hasData && GLDriver->queryFeature(EVDF_MIPMAP_GENERATION)) generateBoundMipmaps();
    return !failed;
}

// Gives up the GL texture and resets this object so that a later bind creates it afresh. The two
// arguments are ignored, and the return value is always true. ETF_BIND_FAILED is not touched.
bool CGLTexture::releaseGLTexture(uint32_t, uint32_t) {
    // The driver must drop its record before the name is deleted: GL may hand the same name to
    // another texture, which the driver would then take for bound.
    const bool wasCurrent = GLDriver->forgetTexture(this, getType());
    const GLuint name = GLName;
    GLName = 0;
    Flags &= uint8_t(~ETF_BOUND);
    if (name) {
        // Deletion goes to the frame thread if this thread has no context, or if the driver had
        // the texture bound and this is not the frame thread. In the remaining cases it happens at
        // once.
        if ((wasCurrent && !detail::isFrameThread()) || !detail::hasCurrentGLContext()) {
            // The task holds only the name: the texture may be gone when it runs.
            detail::postToFrameThread([name] { gl.glDeleteTextures(1, &name); }, false, 0);
        } else {
            gl.glDeleteTextures(1, &name);
        }
    }
    markAllLevelsDirty(true);
    return true;
}

// Binds the texture itself, for callers that have not done so, and does nothing before a GL name
// exists. upload calls generateBoundMipmaps directly, as its texture is already bound.
void CGLTexture::generateMipmaps() {
    if (!GLName) return;
    const bool unbindAtEnd = bindForWork();
    generateBoundMipmaps();
    if (unbindAtEnd) gl.glBindTexture(getGLTextureTarget(getType()), 0);
}

void CGLTexture::generateBoundMipmaps() {
    const GLenum target = getGLTextureTarget(getType());
    if (!isMipFilter(getMinFilter())) {
        // Sets a mipmap filter just for the generation and then restores the texture's own. Going
        // straight to GL leaves the stored filter and its dirty bit unchanged.
        gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        gl.glGenerateMipmap(target);
        gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(getGLTextureFilter(getMinFilter())));
    } else {
        gl.glGenerateMipmap(target);
    }
    // Set only if the client data has room for more than level 0; the next upload clears it.
    if (!hasOnlyLevel0()) setDirtyBits(ETD_GENERATED_MIPMAPS);
}

} // namespace quarra
