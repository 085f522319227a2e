#pragma once
// The render targets and render buffers of the GL drivers: the screen over the view's frame
// buffer, frame-buffer objects with texture and render-buffer attachments (multisampled ones
// resolve into a companion target), and render buffers with their lazily made GL storage.
// Everything here runs on the frame thread with the main context current.
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"

#include <cstdint>

namespace quarra {

class CCommonGLDriverBase;

// Attachment kinds of a frame-buffer target.
enum EAttachmentKind : uint32_t { EAK_COLOR = 0, EAK_DEPTH = 1, EAK_STENCIL = 2, EAK_DEPTH_STENCIL = 3 };

class CGLRenderBuffer : public IRenderBuffer {
public:
    // Registers itself in the driver's list of render buffers.
    CGLRenderBuffer(CCommonGLDriverBase* driver, uint32_t width, uint32_t height, video::EPixelFormat format);
    // Deletes the GL name and leaves the driver's list.
    ~CGLRenderBuffer() override;

    uint32_t getGLName() const { return GLName; }
    // Makes the GL storage for a target of that sample count (below 2: single-sampled), once.
    void createStorage(uint32_t samples);
    // Deletes the GL render buffer; the next attachment makes the storage again.
    void releaseGLName();

private:
    CCommonGLDriverBase* GLDriver;
    uint32_t GLName = 0;
};

// The main target: the view's frame buffer (0 when the driver has no frame-buffer objects).
class CScreenRenderTarget : public IScreenRenderTarget {
public:
    CScreenRenderTarget(CCommonGLDriverBase* driver, int32_t width, int32_t height, uint32_t framebufferName);

    // Binds the view's frame buffer (without frame-buffer objects: clears what the copy
    // fallback left in it), applies the viewport and turns the driver back to unflipped.
    void bind() override;
    void unbind() override {}

    uint32_t getFramebufferName() const { return FramebufferName; }

private:
    CCommonGLDriverBase* GLDriver;
    uint32_t FramebufferName;
};

// An off-screen target. Its size comes from its first attachment; the GL frame buffer is
// (re)built at the bind after an attachment change, or when an attached object has lost its GL
// object. While bound the driver draws flipped (front face inverted, projection Y negated), so
// that the image lands in the attachments the way textures are read.
class CFrameBufferRenderTarget : public IRenderTarget {
public:
    static constexpr uint32_t kColorSlots = 4;

    CFrameBufferRenderTarget(CCommonGLDriverBase* driver, int32_t sampleLevel);
    // Deletes the frame buffer, then lets go of the resolve target and the attachments.
    ~CFrameBufferRenderTarget() override;

    void bind() override;
    // Resolves a multisampled target into its resolve target, or, without frame-buffer
    // objects, copies the frame buffer into the colour texture.
    void unbind() override;

    video::EPixelFormat getColorFormat() const { return ColorFormat; }
    video::EPixelFormat getDepthFormat() const { return DepthFormat; }
    // Index -1 appends; another index replaces that attachment. False, with a log line for the
    // rule broken (nothing for a size mismatch), when the attachment is refused.
    bool attachRenderBuffer(uint32_t kind, IRenderBuffer* buffer, int32_t index = -1);
    bool attachTexture(uint32_t kind, ITexture* texture, uint32_t face, uint32_t level, int32_t index = -1);
    // Colour: the colour attachment count; depth, stencil: whether that slot is filled;
    // packed: whether both hold the same object.
    uint32_t hasAttachment(uint32_t kind) const;
    bool detach(uint32_t kind, int32_t index = 0);

    uint32_t getGLName() const { return GLName; }
    uint32_t getColorCount() const { return ColorCount; }
    // The samples of the render-buffer storage (below 2: not multisampled).
    uint32_t getSampleCount() const;
    bool isMultisampled() const { return getSampleCount() >= 2; }
    CFrameBufferRenderTarget* getResolveTarget() const { return Resolve.get(); }
    bool needsRebuild() const;

private:
    struct SAttachment {
        static constexpr uint16_t kEmpty = 255;
        static constexpr uint16_t kTexture = 0;
        static constexpr uint16_t kRenderBuffer = 1;
        uint16_t Kind = kEmpty;
        uint8_t Face = 0;
        uint8_t Level = 0;
        RefPtr<ITexture> Texture;
        RefPtr<IRenderBuffer> Buffer;

        bool empty() const { return Kind == kEmpty; }
        const void* object() const;
        video::EPixelFormat format() const;
        void clear() { *this = SAttachment{}; }
    };

    // The shared rules of the four attach operations: the slot to fill, or null.
    SAttachment* addAttachment(uint32_t kind, video::EPixelFormat format, int32_t width, int32_t height,
                               const void* object, int32_t index);
    bool attachBuffer(uint32_t kind, IRenderBuffer* buffer, int32_t index);
    bool attachTextureSlot(uint32_t kind, ITexture* texture, uint32_t face, uint32_t level, int32_t index);
    // A colour attachment of a multisampled target: the object goes to the resolve target and a
    // multisampled render buffer of its size and format here.
    bool attachThroughResolve(ITexture* texture, IRenderBuffer* buffer, uint32_t face, uint32_t level,
                              int32_t index);
    void rebuild();
    void attachToGL(uint32_t attachment, SAttachment& slot);
    bool hasFramebufferObjects() const;

    CCommonGLDriverBase* GLDriver;
    uint32_t GLName = 0;
    SAttachment Colors[kColorSlots];
    SAttachment Depth;
    SAttachment Stencil;
    video::EPixelFormat ColorFormat = video::EPF_UNKNOWN;
    video::EPixelFormat DepthFormat = video::EPF_UNKNOWN;
    uint32_t ColorCount = 0;
    bool NeedsRebuild = true;
    RefPtr<CFrameBufferRenderTarget> Resolve;
};

} // namespace quarra
