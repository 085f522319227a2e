#pragma once
// The engine's bitmap handle: pixels wait as an engine image (or an image file's bytes) until
// the handle is first drawn or locked, and only then become a texture, registered with the
// texture manager under a name of the handle's own. Images of movie parts never shown never
// reach the GPU.
#include "swfplayer/swf/BitmapInfo.h"

#include "quarra/core/IRefCounted.h"

namespace quarra {
class CImage;
class IVideoDriver;
} // namespace quarra

namespace swfplayer {

class QuarraBitmapInfo : public BitmapInfo {
public:
    // An unknown kind, or a description without what its kind needs, gives a handle without
    // pixels or texture.
    QuarraBitmapInfo(quarra::IVideoDriver* driver, const BitmapInfoDesc& desc);
    ~QuarraBitmapInfo() override;

    quarra::ITexture* ensureTexture() override;
    void releaseResources() override;
    void setUpdatable() override { updatable_ = true; }
    // Null (and nothing to unlock) when there is no texture to write, as for an image file
    // that did not decode.
    void* lock() override;
    void unlock() override;
    void setTexture(quarra::ITexture* texture) override;
    void setMinFilter(int32_t filter) override;
    void setMagFilter(int32_t filter) override;
    bool hasTexture() const override { return bool(texture_); }
    int32_t getWidth() const override;
    int32_t getHeight() const override;

    quarra::ITexture* getTexture() const { return texture_.get(); }
    quarra::IRenderTarget* getRenderTarget() const { return renderTarget_.get(); }
    quarra::CImage* getPendingImage() const { return pendingImage_.get(); }
    bool hasPendingEncoded() const { return pendingEncoded_ != nullptr; }
    // Whether the texture was made and registered by this handle.
    bool isRegistered() const { return registered_; }

private:
    void makeRenderTarget(const BitmapInfoDesc& desc);
    void applyFilters();
    // The engine's name for the handle's own texture or target.
    void nameOf(const char* prefix, char* out, size_t size) const;

    quarra::IVideoDriver* driver_;
    bool updatable_ = false;
    bool registered_ = false;
    bool locked_ = false;
    quarra::RefPtr<quarra::ITexture> texture_;
    quarra::RefPtr<quarra::IRenderTarget> renderTarget_;
    quarra::RefPtr<quarra::CImage> pendingImage_;
    SwfByteBuffer* pendingEncoded_ = nullptr;
    int32_t minFilter_ = 1;
    int32_t magFilter_ = 1;
};

} // namespace swfplayer
