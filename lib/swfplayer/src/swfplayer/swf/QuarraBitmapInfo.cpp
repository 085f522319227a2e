/*
 * Backs a bitmap handle with an engine texture that is made only when something first asks for it.
 * The constructor turns the description into pending pixels, pending encoded bytes, a texture
 * given by the caller, or a render target; ensureTexture later uses up the pending data and
 * registers the result with the texture manager. The registered_ flag records whether this handle
 * put the texture there, and releaseResources drops only such textures from the manager.
 */
#include "swfplayer/swf/QuarraBitmapInfo.h"

#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/base/SwfLog.h"

#include "quarra/io/IReadFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <cstdio>
#include <cstring>

namespace swfplayer {

using namespace quarra;

namespace {

// Larger images than the engine's largest texture are refused before any memory is taken.
constexpr int32_t kMaxTextureSide = 4096;

// Both sides must lie in 1 to 4096, so 4096 x 1 passes while 0 x 10 and 4097 x 1 do not.
bool drawableSize(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide;
}

// Textures of the player are made without mip levels: the option is cleared for the scope.
class NoMipmaps {
public:
    explicit NoMipmaps(IVideoDriver* driver)
        : driver_(driver), had_(driver && (driver->getOptions() & EVDO_CREATE_MIPMAPS)) {
        // The option is restored only if it was on before, so a driver that already had it off
        // stays that way.
        if (had_) driver_->setOption(EVDO_CREATE_MIPMAPS, false);
    }
    ~NoMipmaps() {
        if (had_) driver_->setOption(EVDO_CREATE_MIPMAPS, true);
    }
    NoMipmaps(const NoMipmaps&) = delete;
    NoMipmaps& operator=(const NoMipmaps&) = delete;

private:
    IVideoDriver* driver_;
    bool had_;
};

// The image in the engine's 32-bit byte order (a, r, g, b), opaque when it has no alpha; rows
// are read one by one, so bytes that pad a row are skipped.
RefPtr<CImage> convertToArgb(CTextureManager* textures, const SwfImage* image, int bytesPerPixel) {
    if (!image || !image->data || !drawableSize(image->width, image->height)) return nullptr;
    RefPtr<CImage> out = textures->createImage(video::EPF_A8R8G8B8, uint32_t(image->width), uint32_t(image->height));
    if (!out) return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(out->getData());
    const uint32_t pitch = out->getPitch();
    for (int32_t y = 0; y < image->height; ++y) {
        // The offset is computed in 64 bits so that a tall image with a large pitch cannot
        // overflow it.
        const uint8_t* in = image->data + int64_t(y) * image->pitch;
        uint8_t* o = pixels + size_t(y) * pitch;
        for (int32_t x = 0; x < image->width; ++x, in += bytesPerPixel, o += 4) {
            // Source bytes r, g, b, a move to a, r, g, b: an RGB pixel 10, 20, 30 becomes 255, 10,
            // 20, 30.
            o[0] = bytesPerPixel == 4 ? in[3] : 255;
            o[1] = in[0];
            o[2] = in[1];
            o[3] = in[2];
        }
    }
    return out;
}

} // namespace

QuarraBitmapInfo::QuarraBitmapInfo(IVideoDriver* driver, const BitmapInfoDesc& desc)
    : BitmapInfo(desc.kind, desc.width, desc.height), driver_(driver) {
    CTextureManager* textures = driver_ ? driver_->getTextureManager() : nullptr;
    switch (desc.kind) {
    case BitmapInfoDesc::Alpha:
        // When the size or the manager is unusable nothing becomes pending; the handle keeps its
        // logical size and ensureTexture returns null.
        if (!textures || !drawableSize(desc.textureWidth, desc.textureHeight)) break;
        pendingImage_ = textures->createImage(video::EPF_A8, uint32_t(desc.textureWidth), uint32_t(desc.textureHeight));
        if (pendingImage_ && desc.alphaData) {
            uint8_t* pixels = static_cast<uint8_t*>(pendingImage_->getData());
            const uint32_t pitch = pendingImage_->getPitch();
            // Copied row by row because the source rows are packed while the engine's pitch may be
            // wider than the row.
            for (int32_t y = 0; y < desc.textureHeight; ++y)
                std::memcpy(pixels + size_t(y) * pitch, desc.alphaData + size_t(y) * size_t(desc.textureWidth),
                            size_t(desc.textureWidth));
        }
        break;
    case BitmapInfoDesc::Rgb:
        if (textures) pendingImage_ = convertToArgb(textures, desc.rgbImage, 3);
        break;
    case BitmapInfoDesc::Rgba:
        if (textures) pendingImage_ = convertToArgb(textures, desc.rgbaImage, 4);
        break;
    case BitmapInfoDesc::EngineTexture:
        // The registered_ flag stays false, so releasing the handle gives up its count but leaves
        // the manager's entry alone.
        texture_ = desc.texture;
        break;
    case BitmapInfoDesc::Encoded:
        pendingEncoded_ = desc.encodedData;
        break;
    case BitmapInfoDesc::RenderTarget:
        makeRenderTarget(desc);
        break;
    default:
        swf_log("bitmap of kind %d without usable data\n", int(desc.kind));
        break;
    }
}

QuarraBitmapInfo::~QuarraBitmapInfo() {
    releaseResources();
    renderTarget_ = nullptr;
}

void QuarraBitmapInfo::nameOf(const char* prefix, char* out, size_t size) const {
    // The object's address keeps the names of live handles apart. The longest result is 17 prefix
    // characters, 0x and 16 digits, 35 in all, which fits the callers' 64 bytes.
    std::snprintf(out, size, "%s0x%llx", prefix, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

void QuarraBitmapInfo::makeRenderTarget(const BitmapInfoDesc& desc) {
    // A target is only taken over together with its texture: one without the other would
    // draw into something that is never shown.
    if (desc.renderTarget && desc.texture) {
        renderTarget_ = desc.renderTarget;
        texture_ = desc.texture;
        return;
    }
    CTextureManager* textures = driver_ ? driver_->getTextureManager() : nullptr;
    if (!textures || !drawableSize(desc.textureWidth, desc.textureHeight)) return;
    char name[64];
    nameOf("swfplayer_target_", name, sizeof name);
    NoMipmaps noMipmaps(driver_);
    texture_ = textures->addRenderTargetTexture(uint32_t(desc.textureWidth), uint32_t(desc.textureHeight), name,
                                                video::EPF_R8G8B8A8);
    if (!texture_) return;
    // This texture was added to the manager under the handle's name, so releaseResources has to
    // drop it there.
    registered_ = true;
    renderTarget_ = driver_->createTextureRenderTarget(texture_.get(), 0, -1);
}

ITexture* QuarraBitmapInfo::ensureTexture() {
    if (texture_ || !driver_) return texture_.get();
    // Pending data is used up by the first attempt, whether or not it succeeds. After a failure
    // later calls end here and do not try again.
    if (!pendingImage_ && !pendingEncoded_) return nullptr;
    CTextureManager* textures = driver_->getTextureManager();
    if (!textures) return nullptr;
    char name[64];
    nameOf("bitmap_info_ogl_", name, sizeof name);
    NoMipmaps noMipmaps(driver_);
    // These flags belong to the shared manager, so they are changed for this one texture and put
    // back below on both paths.
    const uint32_t savedFlags = textures->Flags;
    if (updatable_)
        textures->Flags |= ETMF_DYNAMIC_USAGE;
    else
        textures->Flags &= ~uint32_t(ETMF_DYNAMIC_USAGE);
    // The driver uploads the pixels when it binds the texture for the draw that asked for it;
    // an upload here would bind it in the middle of a frame behind the batcher's back.
    textures->Flags &= ~uint32_t(ETMF_UPLOAD_ON_LOAD);
    if (pendingImage_) {
        // A texture that is rewritten keeps one pitch for its rows, where the driver can bind
        // such textures early.
        const bool uniformPitch = updatable_ && driver_->queryFeature(EVDF_TEXTURE_EARLY_BIND) &&
                                  driver_->queryFeature(EVDF_UNIFORM_PITCH_EARLY_BIND) &&
                                  pendingImage_->getMipLevelCount() == 0;
        texture_ = textures->addTextureFromImage(name, pendingImage_.get(), false,
                                                 uniformPitch ? ETL_LINEAR_UNIFORM_PITCH : ETL_LINEAR);
        pendingImage_ = nullptr;
    } else {
        RefPtr<IReadFile> file = createMemoryReadFile(pendingEncoded_->data(), pendingEncoded_->size(), name, false);
        if (file) texture_ = textures->getTextureFromReadFile(file.get());
        // The file was opened on the buffer's bytes, so it is let go before the buffer is freed.
        file = nullptr;
        delete pendingEncoded_;
        pendingEncoded_ = nullptr;
    }
    textures->Flags = savedFlags;
    if (!texture_) return nullptr;
    registered_ = true;
    // Filters chosen before the texture existed were only stored, and take effect here.
    applyFilters();
    return texture_.get();
}

void QuarraBitmapInfo::applyFilters() {
    if (!texture_) return;
    texture_->setMinFilter(uint32_t(minFilter_));
    texture_->setMagFilter(uint32_t(magFilter_));
}

void QuarraBitmapInfo::releaseResources() {
    // A texture still mapped is unmapped before it is dropped. All the fields are cleared
    // afterwards, so a repeated call, such as the destructor's, finds nothing left to release.
    if (locked_ && texture_) texture_->unmap();
    locked_ = false;
    if (texture_ && registered_ && driver_ && driver_->getTextureManager())
        driver_->getTextureManager()->dropTexture(texture_);
    texture_ = nullptr;
    registered_ = false;
    pendingImage_ = nullptr;
    delete pendingEncoded_;
    pendingEncoded_ = nullptr;
}

void* QuarraBitmapInfo::lock() {
    ITexture* texture = ensureTexture();
    if (!texture) return nullptr;
    void* pixels = texture->map(ETA_READ_WRITE, 0, 0);
    // A failed map leaves the flag false, so the matching unlock does nothing.
    locked_ = pixels != nullptr;
    return pixels;
}

void QuarraBitmapInfo::unlock() {
    if (!locked_ || !texture_) return;
    texture_->unmap();
    locked_ = false;
}

void QuarraBitmapInfo::setTexture(ITexture* texture) {
    // Also discards pending pixels, which a later ensureTexture could otherwise not tell from
    // current ones, and clears registered_ so that the new texture is never dropped from the
    // manager by this handle.
    releaseResources();
    texture_ = texture;
}

void QuarraBitmapInfo::setMinFilter(int32_t filter) {
    minFilter_ = filter;
    if (texture_) texture_->setMinFilter(uint32_t(filter));
}

void QuarraBitmapInfo::setMagFilter(int32_t filter) {
    magFilter_ = filter;
    if (texture_) texture_->setMagFilter(uint32_t(filter));
}

int32_t QuarraBitmapInfo::getWidth() const {
    // May differ from the logical width: a handle made by createBitmapInfoEmpty(200, 100) reports
    // 8 here once its pixels are pending, while getLogicalWidth still gives 200. Encoded images
    // report the logical width until they are decoded.
    if (texture_) return int32_t(texture_->getWidth());
    if (pendingImage_) return int32_t(pendingImage_->getWidth());
    return width_;
}

int32_t QuarraBitmapInfo::getHeight() const {
    if (texture_) return int32_t(texture_->getHeight());
    if (pendingImage_) return int32_t(pendingImage_->getHeight());
    return height_;
}

} // namespace swfplayer
