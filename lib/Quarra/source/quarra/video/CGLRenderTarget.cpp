/*
 * Implements the places a driver can draw to: the screen, and off-screen targets built from
 * textures and render buffers. Attaching only records objects in slots and marks the target; the
 * GL frame buffer is created or updated at the next bind(), which also rebuilds it if an attached
 * object has lost its GL name. A multisampled target draws into a render buffer with samples and
 * owns a second, single-sampled target that holds the caller's object; unbind() resolves one into
 * the other. Where frame buffer objects are missing, drawing goes to the screen's buffer and
 * unbind() copies it into the colour texture. bind() and unbind() must therefore surround the
 * drawing.
 */
#include "quarra/video/CGLRenderTarget.h"

#include "quarra/core/Log.h"
#include "quarra/video/CCommonGLDriverBase.h"
#include "quarra/video/CGLTexture.h"

#include "quarra/video/detail/GLFunctions.h"

#include "detail/GLThreads.h"

#include <algorithm>

namespace quarra {

using namespace video;

namespace {

// Core ES 2 has one colour attachment point. The loops and index checks below work from
// ColorCount, so they don't depend on this value being 1.
constexpr uint32_t kMaxColorAttachments = 1;

// Returns null for a complete frame buffer and also for a status not listed, so rebuild() logs
// only the cases named here.
const char* framebufferStatusMessage(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "Some attachments are incomplete";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "Some attachments are missing";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "Dimensions are not the same";
    case 0x8CDA: return "Some attachments formats are not legal";
    case 0x8CDB: return "Draw buffer is not set";
    case 0x8CDC: return "Read buffer is not set";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "Framebuffer objects are not supported";
    case 0x8D56: return "The value of GL_RENDERBUFFER_SAMPLES is not the same for all attached renderbuffers";
    default: return nullptr;
    }
}

uint32_t levelSize(uint32_t size, uint32_t level) {
    // Mip sizes halve per level but never drop below 1: 256 at level 3 is 32, and 5 at level 3 is
    // 1, since 5 >> 3 is 0. The test against 32 avoids a shift by the full width of the type,
    // which is undefined.
    return std::max(1u, level < 32 ? size >> level : 0u);
}

// GL deletions of frame buffers and render buffers: on the frame thread at once, from any
// other thread through the frame queue (frame buffers belong to the context that made them,
// and a thread without a context would delete nothing). The work owns the name alone, so it
// runs safely after the object and even the driver are gone.
void deleteFramebuffer(GLuint name) {
    // Both conditions are needed: the frame thread can be without a context, for example while one
    // is being replaced, and then the deletion has to wait in the queue.
    if (detail::isFrameThread() && detail::hasCurrentGLContext()) {
        gl.glDeleteFramebuffers(1, &name);
        return;
    }
    detail::postToFrameThread(
        [name] {
            // Asked again when the work runs, because the context may have gone since it was
            // posted; nothing is deleted in that case.
            if (detail::hasCurrentGLContext()) gl.glDeleteFramebuffers(1, &name);
        },
        false, 0);
}

// Same path as deleteFramebuffer(): at once if the thread and context allow it, otherwise queued
// with a copy of the name.
void deleteRenderbuffer(GLuint name) {
    if (detail::isFrameThread() && detail::hasCurrentGLContext()) {
        gl.glDeleteRenderbuffers(1, &name);
        return;
    }
    detail::postToFrameThread(
        [name] {
            if (detail::hasCurrentGLContext()) gl.glDeleteRenderbuffers(1, &name);
        },
        false, 0);
}

} // namespace

// --- render buffers ----------------------------------------------------------------------------

CGLRenderBuffer::CGLRenderBuffer(CCommonGLDriverBase* driver, uint32_t width, uint32_t height, EPixelFormat format)
    : IRenderBuffer(driver, width, height, format), GLDriver(driver) {
    GLDriver->registerRenderBuffer(this);
}

CGLRenderBuffer::~CGLRenderBuffer() {
    // The name is handed over for deletion before the driver forgets the buffer. GLDriver is still
    // called after that, so it has to be alive here.
    releaseGLName();
    GLDriver->unregisterRenderBuffer(this);
}

// Storage is made the first time a target attaches the buffer to GL, not in the constructor, since
// the sample count comes from that target. Later calls return at once, so a buffer keeps the
// sample count of its first use until releaseGLName(). The buffer is left bound to
// GL_RENDERBUFFER.
void CGLRenderBuffer::createStorage(uint32_t samples) {
    if (GLName) return;
    GLuint name = 0;
    gl.glGenRenderbuffers(1, &name);
    GLName = name;
    gl.glBindRenderbuffer(GL_RENDERBUFFER, name);
    const GLenum internal = GLDriver->getPixelFormatTable()[Format].RenderBufferFormat;
    // Counts of 0 and 1 both mean no multisampling and take the core call; from 2 on the Apple
    // extension's call is used.
    if (samples < 2)
        gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(Width), GLsizei(Height));
    else
        gl.glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER, GLsizei(samples), internal, GLsizei(Width),
                                              GLsizei(Height));
}

void CGLRenderBuffer::releaseGLName() {
    if (!GLName) return;
    deleteRenderbuffer(GLName);
    // A zero name is what needsRebuild() looks for, so each target holding this buffer makes new
    // storage at its next bind.
    GLName = 0;
}

// --- the screen --------------------------------------------------------------------------------

CScreenRenderTarget::CScreenRenderTarget(CCommonGLDriverBase* driver, int32_t width, int32_t height,
                                         uint32_t framebufferName)
    : IScreenRenderTarget(driver, width, height, 0), GLDriver(driver), FramebufferName(framebufferName) {}

void CScreenRenderTarget::bind() {
    if (GLDriver->queryFeature(EVDF_FRAMEBUFFER_TEXTURES))
        gl.glBindFramebuffer(GL_FRAMEBUFFER, FramebufferName);
    else
        // The copy fallback drew off-screen images here.
        GLDriver->clearBuffers(7);
    GLDriver->setViewport(Viewport);
    // Off-screen targets draw with Y flipped and the screen does not. This runs only on a change,
    // so binding the screen twice in a row leaves the projection alone.
    if (GLDriver->isFlipped()) {
        GLDriver->setFlipped(false);
        // The projection's Y row follows the flip once it is set again.
        const matrix4 projection = GLDriver->getTransform(ETS_PROJECTION);
        // Sets the matrix that is already current; the call is made for its effect on the flipped
        // row, which setFlipped() alone does not bring about.
        GLDriver->setTransform(ETS_PROJECTION, projection);
    }
}

// --- frame-buffer targets ----------------------------------------------------------------------

const void* CFrameBufferRenderTarget::SAttachment::object() const {
    if (Texture) return Texture.get();
    return Buffer.get();
}

EPixelFormat CFrameBufferRenderTarget::SAttachment::format() const {
    if (Texture) return Texture->getPixelFormat();
    if (Buffer) return Buffer->getPixelFormat();
    return EPF_UNKNOWN;
}

CFrameBufferRenderTarget::CFrameBufferRenderTarget(CCommonGLDriverBase* driver, int32_t sampleLevel)
    : IRenderTarget(driver, -1, -1, sampleLevel), GLDriver(driver) {}

CFrameBufferRenderTarget::~CFrameBufferRenderTarget() {
    // Only the name is passed on, so the deletion may run later than the release of the
    // attachments below.
    if (GLName) deleteFramebuffer(GLName);
    Resolve = nullptr;
    for (SAttachment& slot : Colors) slot.clear();
    Depth.clear();
    Stencil.clear();
}

bool CFrameBufferRenderTarget::hasFramebufferObjects() const {
    return GLDriver->queryFeature(EVDF_FRAMEBUFFER_TEXTURES);
}

uint32_t CFrameBufferRenderTarget::getSampleCount() const {
    return GLDriver->getSampleCount(SampleLevel);
}

// Checks a new attachment against those already present and returns its emptied slot, or null if
// it doesn't fit. The caller must fill the slot straight away, because the target is already
// marked for rebuilding. A negative index adds an attachment; for colour, an index from 0 replaces
// an existing one, and for depth and stencil it allows an occupied slot to be replaced.
CFrameBufferRenderTarget::SAttachment* CFrameBufferRenderTarget::addAttachment(uint32_t kind, EPixelFormat format,
                                                                               int32_t width, int32_t height,
                                                                               const void* object, int32_t index) {
    // The first attachment fixes the size and the viewport; later ones have to match it exactly.
    // detach() doesn't reset it.
    if (Width < 0 || Height < 0) {
        setSize(width, height);
        Viewport = rect(0, 0, width, height);
    } else if (width != Width || height != Height) {
        return nullptr;
    }

    const bool append = index < 0;
    SAttachment* slot = nullptr;
    switch (kind) {
    case EAK_COLOR:
        if (append) {
            if (ColorCount >= kMaxColorAttachments) {
                printLog("Color attachment overflow!", ELL_WARNING);
                return nullptr;
            }
            if (ColorCount == 0) ColorFormat = format;
            else if (format != ColorFormat) return nullptr;
            slot = &Colors[ColorCount++];
        } else {
            if (uint32_t(index) >= ColorCount) {
                printLog("color attachment index out of bounds", ELL_INFORMATION);
                return nullptr;
            }
            // When the only colour attachment is replaced, the new one may bring another format.
            // With several, all must share one.
            if (ColorCount == 1) ColorFormat = format;
            else if (format != ColorFormat) return nullptr;
            slot = &Colors[index];
        }
        break;
    case EAK_DEPTH:
        if (append && !Depth.empty()) {
            printLog("depth attachement already added", ELL_ERROR);
            return nullptr;
        }
        if (format == EPF_DEPTH24_STENCIL8) {
            // A packed format fills both roles, so a stencil already present is accepted only if
            // it is the same object. The stencil case below mirrors this, which makes the order of
            // the two attach calls irrelevant.
            if (!Stencil.empty() && Stencil.object() != object) {
                printLog("invalid packed depth stencil attachment (does not match added stencil attachment)",
                         ELL_ERROR);
                return nullptr;
            }
        } else if (!Stencil.empty() && Stencil.format() == EPF_DEPTH24_STENCIL8) {
            printLog("invalid depth attachment (does not match added packed depth stencil attachment)", ELL_ERROR);
            return nullptr;
        }
        DepthFormat = format;
        slot = &Depth;
        break;
    case EAK_STENCIL:
        if (append && !Stencil.empty()) {
            printLog("depth attachement already added", ELL_ERROR);
            return nullptr;
        }
        if (format == EPF_DEPTH24_STENCIL8) {
            if (!Depth.empty() && Depth.object() != object) {
                printLog("invalid packed depth stencil attachment (does not match added depth attachment)",
                         ELL_ERROR);
                return nullptr;
            }
        } else if (!Depth.empty() && Depth.format() == EPF_DEPTH24_STENCIL8) {
            printLog("invalid stencil attachment (does not match added packed depth stencil attachment)", ELL_ERROR);
            return nullptr;
        }
        slot = &Stencil;
        break;
    case EAK_DEPTH_STENCIL:
        if (format != EPF_DEPTH24_STENCIL8) {
            printLog("invalid depth stencil pixel format", ELL_ERROR);
            return nullptr;
        }
        if (append && (!Depth.empty() || !Stencil.empty())) {
            printLog("depth or stencil attachment already added", ELL_ERROR);
            return nullptr;
        }
        Stencil.clear();
        DepthFormat = format;
        // Only the depth slot is returned; the caller copies it to Stencil once it is filled, so
        // that both name one object.
        slot = &Depth;
        break;
    default: return nullptr;
    }
    slot->clear();
    NeedsRebuild = true;
    return slot;
}

bool CFrameBufferRenderTarget::attachRenderBuffer(uint32_t kind, IRenderBuffer* buffer, int32_t index) {
    if (!buffer || !hasFramebufferObjects()) return false;
    // A multisampled target can't draw straight into the caller's buffer, so colour goes through
    // the resolve target. Depth and stencil attach directly, as unbind() resolves colour only.
    if (kind == EAK_COLOR && isMultisampled()) return attachThroughResolve(nullptr, buffer, 0, 0, index);
    return attachBuffer(kind, buffer, index);
}

bool CFrameBufferRenderTarget::attachBuffer(uint32_t kind, IRenderBuffer* buffer, int32_t index) {
    SAttachment* slot = addAttachment(kind, buffer->getPixelFormat(), int32_t(buffer->getWidth()),
                                      int32_t(buffer->getHeight()), buffer, index);
    if (!slot) return false;
    slot->Kind = SAttachment::kRenderBuffer;
    slot->Buffer = buffer;
    // The copy comes after the slot is complete; copied earlier, Stencil would be empty and the
    // depth-stencil test in hasAttachment() would fail.
    if (kind == EAK_DEPTH_STENCIL) Stencil = Depth;
    return true;
}

bool CFrameBufferRenderTarget::attachTexture(uint32_t kind, ITexture* texture, uint32_t face, uint32_t level,
                                             int32_t index) {
    if (!texture || texture->getType() == ETT_3D) return false;
    // Without frame buffer objects only colour is accepted, because the copy in unbind() moves
    // nothing but the colour image.
    if (kind != EAK_COLOR && !hasFramebufferObjects()) return false;
    if (kind == EAK_COLOR && isMultisampled()) return attachThroughResolve(texture, nullptr, face, level, index);
    return attachTextureSlot(kind, texture, face, level, index);
}

bool CFrameBufferRenderTarget::attachTextureSlot(uint32_t kind, ITexture* texture, uint32_t face, uint32_t level,
                                                 int32_t index) {
    // The attachment has the size of the chosen mip level, not of the texture: level 3 of a 256x64
    // texture counts as 32x8, and the other attachments must match that.
    SAttachment* slot =
        addAttachment(kind, texture->getPixelFormat(), int32_t(levelSize(texture->getWidth(), level)),
                      int32_t(levelSize(texture->getHeight(), level)), texture, index);
    if (!slot) return false;
    slot->Kind = SAttachment::kTexture;
    slot->Face = uint8_t(face);
    slot->Level = uint8_t(level);
    slot->Texture = texture;
    if (kind == EAK_DEPTH_STENCIL) Stencil = Depth;
    return true;
}

// Puts the caller's object into the single-sampled Resolve target and a new render buffer of the
// same size and format into this one. Drawing fills the new buffer, and unbind() resolves it into
// the caller's object. If either half fails, Resolve is dropped and false returned.
bool CFrameBufferRenderTarget::attachThroughResolve(ITexture* texture, IRenderBuffer* buffer, uint32_t face,
                                                    uint32_t level, int32_t index) {
    const bool append = index < 0;
    if (append && Resolve) return false;
    const bool madeResolve = !Resolve;
    if (madeResolve) {
        RefPtr<IRenderTarget> made = GLDriver->createRenderTarget(0);
        Resolve = RefPtr<CFrameBufferRenderTarget>(dynamic_cast<CFrameBufferRenderTarget*>(made.get()));
        if (!Resolve) return false;
    }
    // A Resolve made just now has no colour slot to replace, so the object is added to it whatever
    // index the caller gave. This target still uses the caller's index: index 0 with no colour
    // attached fails in attachBuffer() below.
    const int32_t resolveIndex = madeResolve ? -1 : index;
    // Calls the slot functions directly; Resolve is made at sample level 0 and needs no resolve
    // target of its own.
    bool ok = texture ? Resolve->attachTextureSlot(EAK_COLOR, texture, face, level, resolveIndex)
                      : Resolve->attachBuffer(EAK_COLOR, buffer, resolveIndex);
    if (ok) {
        const uint32_t w = texture ? levelSize(texture->getWidth(), level) : buffer->getWidth();
        const uint32_t h = texture ? levelSize(texture->getHeight(), level) : buffer->getHeight();
        const EPixelFormat format = texture ? texture->getPixelFormat() : buffer->getPixelFormat();
        RefPtr<IRenderBuffer> samples = GLDriver->createRenderBuffer(w, h, format);
        ok = samples && attachBuffer(EAK_COLOR, samples.get(), index);
    }
    if (!ok) Resolve = nullptr;
    return ok;
}

uint32_t CFrameBufferRenderTarget::hasAttachment(uint32_t kind) const {
    switch (kind) {
    case EAK_COLOR: return ColorCount;
    case EAK_DEPTH: return Depth.empty() ? 0 : 1;
    case EAK_STENCIL: return Stencil.empty() ? 0 : 1;
    // Depth and stencil in two separate objects don't count as a depth-stencil attachment, though
    // each is reported under its own kind.
    case EAK_DEPTH_STENCIL: return !Depth.empty() && !Stencil.empty() && Depth.object() == Stencil.object() ? 1 : 0;
    default: return 0;
    }
}

bool CFrameBufferRenderTarget::detach(uint32_t kind, int32_t index) {
    switch (kind) {
    case EAK_COLOR:
        if (index < 0 || uint32_t(index) >= ColorCount) return false;
        // The colours behind the removed one move down a place so that the used slots stay
        // contiguous from 0; their indices change by one. The last slot is then cleared.
        for (uint32_t i = uint32_t(index); i + 1 < ColorCount; ++i) Colors[i] = std::move(Colors[i + 1]);
        Colors[ColorCount - 1].clear();
        --ColorCount;
        break;
    case EAK_DEPTH: Depth.clear(); break;
    case EAK_STENCIL: Stencil.clear(); break;
    case EAK_DEPTH_STENCIL:
        if (Depth.empty() || Depth.object() != Stencil.object()) return false;
        Depth.clear();
        Stencil.clear();
        break;
    default: return false;
    }
    NeedsRebuild = true;
    return true;
}

bool CFrameBufferRenderTarget::needsRebuild() const {
    if (NeedsRebuild) return true;
    // A slot is lost when its texture is no longer bound to GL or its render buffer has name 0, as
    // after releaseGLName(). An empty slot is never lost.
    auto lost = [](const SAttachment& slot) {
        if (slot.Texture) return !slot.Texture->isBound();
        if (slot.Buffer) return static_cast<const CGLRenderBuffer*>(slot.Buffer.get())->getGLName() == 0;
        return false;
    };
    for (uint32_t i = 0; i < ColorCount; ++i)
        if (lost(Colors[i])) return true;
    return lost(Depth) || lost(Stencil);
}

void CFrameBufferRenderTarget::attachToGL(uint32_t attachment, SAttachment& slot) {
    if (slot.Buffer) {
        auto* buffer = static_cast<CGLRenderBuffer*>(slot.Buffer.get());
        // Has to come before getGLName(), which is 0 until the storage exists.
        buffer->createStorage(getSampleCount());
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, buffer->getGLName());
    } else if (slot.Texture) {
        ITexture* texture = slot.Texture.get();
        // An unbound texture, or one with any of these dirty bits, goes through the driver's
        // scratch unit first; the GL name is read only after that.
        if (!texture->isBound() || (texture->getDirtyBits() & (ETD_UPLOAD | 0x3FF8)))
            GLDriver->bindTextureToUnit(GLDriver->getScratchTextureUnit(), texture, texture->getType());
        const uint32_t type = texture->getType();
        // Each cube face is an image target of its own, numbered upwards from positive X, so the
        // face is added to the first.
        const GLenum target = type == ETT_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slot.Face : getGLTextureTarget(type);
        const auto* glTexture = static_cast<const CTexture*>(texture);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, glTexture->getGLName(), slot.Level);
    }
}

void CFrameBufferRenderTarget::rebuild() {
    if (!GLName) {
        GLuint name = 0;
        gl.glGenFramebuffers(1, &name);
        GLName = name;
    }
    // Attachment calls act on the bound frame buffer, so this comes first. It stays bound
    // afterwards, which is why bind() makes no bind call of its own after a rebuild.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLName);
    for (uint32_t i = 0; i < ColorCount; ++i) attachToGL(GL_COLOR_ATTACHMENT0 + i, Colors[i]);
    attachToGL(GL_DEPTH_ATTACHMENT, Depth);
    attachToGL(GL_STENCIL_ATTACHMENT, Stencil);
    if (const char* message = framebufferStatusMessage(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER)))
        printLog(message, ELL_ERROR);
    // Cleared even if the check reported an error, so an incomplete frame buffer is logged once
    // per rebuild and not at every bind.
    NeedsRebuild = false;
}

void CFrameBufferRenderTarget::bind() {
    GLDriver->setViewport(Viewport);
    if (hasFramebufferObjects()) {
        if (needsRebuild()) rebuild();
        else gl.glBindFramebuffer(GL_FRAMEBUFFER, GLName);
    }
    if (!GLDriver->isFlipped()) {
        // The reverse of the screen's bind(): flipping is turned on and the projection set again
        // so that its Y row follows.
        GLDriver->setFlipped(true);
        const matrix4 projection = GLDriver->getTransform(ETS_PROJECTION);
        GLDriver->setTransform(ETS_PROJECTION, projection);
    }
}

void CFrameBufferRenderTarget::unbind() {
    if (hasFramebufferObjects()) {
        // Without a resolve target the drawing already went straight into the attached objects.
        if (!Resolve) return;
        // Creates or refreshes the resolve frame buffer, so its GLName is valid two lines down. It
        // also binds that frame buffer for both reading and drawing, hence the separate read and
        // draw bindings come after it.
        Resolve->bind();
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, GLName);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, Resolve->GLName);
        gl.glResolveMultisampleFramebufferAPPLE();
        // Once resolved, the samples aren't needed again, and discarding them spares a tiled GPU
        // from writing them to memory. It must follow the resolve, since discarded contents are
        // undefined.
        static const GLenum discarded[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        gl.glDiscardFramebufferEXT(GL_READ_FRAMEBUFFER_APPLE, 3, discarded);
        return;
    }
    // Copy fallback: what was drawn into the frame buffer goes into the colour texture.
    if (ColorCount == 0 || !Colors[0].Texture) return;
    ITexture* texture = Colors[0].Texture.get();
    const uint32_t unit = GLDriver->getScratchTextureUnit();
    GLDriver->bindTextureToUnit(unit, texture, texture->getType());
    GLDriver->setActiveTextureUnit(unit);
    // Reads from the lower left corner of the frame buffer that is bound now, so it has to run
    // before anything else draws there or another buffer is bound.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(texture->getWidth()), GLsizei(texture->getHeight()));
}

} // namespace quarra
