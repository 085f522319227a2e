// The texture manager's image side: its loaders and writers, decoding image files, and
// textures made from images.
#include "quarra/video/CTextureManager.h"

#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/CTextureManager";

// This is a range check on enum values, so it holds only while the PVRTC and PVRTCII formats sit
// together between these two ends. A format inserted between them would count as PVRTC.
bool isPVRTC(video::EPixelFormat format) {
    return format >= video::EPF_COMPRESSED_RGB_PVRTC_2BPP && format <= video::EPF_COMPRESSED_RGBA_PVRTCII_4BPP;
}

// The index is checked before the name table is read. A layout with a value above ETL_PSP2_RAW
// prints as "unknown" until this bound moves with it.
const char* layoutName(uint32_t layout) {
    return layout <= ETL_PSP2_RAW ? getTextureLayoutNames()[layout] : "unknown";
}

} // namespace

void CTextureManager::createImageCodecs() {
    // Order matters here: chooseLoaderFrom() walks the list from the front, and the first loader
    // that accepts a file gets it.
    ImageLoaders = {createImageLoaderPVR(), createImageLoaderDDS(), createImageLoaderBMP(),
                    createImageLoaderJPG(), createImageLoaderTGA(), createImageLoaderPNG()};
    ImageWriters = {createImageWriterJPG(), createImageWriterTGA(), createImageWriterPNG(),
                    createImageWriterDDS(), createImageWriterPVR()};
}

// --- images ------------------------------------------------------------------------------------

IImageLoader* CTextureManager::chooseLoader(IReadFile* file, bool needImages) {
    return chooseLoaderFrom(ImageLoaders, file, needImages);
}

// Searches by content first and by file extension second, so a wrongly named file still reaches
// the loader that recognises its bytes. With needImages set, loaders that cannot produce a CImage
// are passed over in both searches. The result is a plain pointer to an entry of the list, or null
// when nothing fits.
IImageLoader* CTextureManager::chooseLoaderFrom(const std::vector<RefPtr<IImageLoader>>& loaders, IReadFile* file,
                                                bool needImages) {
    if (!file) return nullptr;
    const int32_t position = file->getPos();
    for (const RefPtr<IImageLoader>& loader : loaders) {
        if (!loader || (needImages && !loader->canLoadImages())) continue;
        const bool recognised = loader->isALoadableFileFormat(file);
        // A probe may move the read position. Putting it back lets the next loader, and later the
        // actual loading, start where the caller left the file.
        file->seek(position);
        if (recognised) return loader.get();
    }
    const char* name = file->getFileName();
    for (const RefPtr<IImageLoader>& loader : loaders) {
        if (!loader || (needImages && !loader->canLoadImages())) continue;
        if (name && loader->isALoadableFileExtension(name)) return loader.get();
    }
    printLogf(ELL_ERROR, "loading %s: no available loader", name ? name : "");
    return nullptr;
}

RefPtr<CImage> CTextureManager::createImageFromFile(const char* fileName) {
    if (!fileName || !FileSystem) return nullptr;
    RefPtr<IReadFile> file = FileSystem->createAndOpenFile(fileName);
    if (!file) {
        printLogWithHint("Could not open file of image", fileName, ELL_WARNING);
        return nullptr;
    }
    return createImageFromReadFile(file.get());
}

RefPtr<CImage> CTextureManager::createImageFromReadFile(IReadFile* file) {
    // A null file needs no check of its own: chooseLoader() answers it with null.
    IImageLoader* loader = chooseLoader(file, true);
    if (!loader) return nullptr;
    return loader->loadImage(file);
}

RefPtr<CImage> CTextureManager::createImage(video::EPixelFormat format, uint32_t width, uint32_t height) {
    return RefPtr<CImage>(new CImage(format, width, height));
}

RefPtr<CImage> CTextureManager::createImage(video::EPixelFormat format, uint32_t width, uint32_t height,
                                            void* data, bool ownForeignMemory, bool deleteMemory) {
    return RefPtr<CImage>(new CImage(format, width, height, data, ownForeignMemory, deleteMemory));
}

// --- textures from images ----------------------------------------------------------------------

RefPtr<ITexture> CTextureManager::addTextureFromImage(const char* name, CImage* image, bool mustBeNew,
                                                      uint32_t layoutOverride) {
    if (!image) return nullptr;
    // Held from the name check through registration, so that no other thread taking this mutex can
    // claim the same name in between.
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    EngineString unique;
    if (!makeUniqueName(name, mustBeNew, unique)) return nullptr;
    RefPtr<ITexture> texture = createTextureFromImage(unique.c_str(), image, layoutOverride, nullptr);
    // Registration gets the image's format, which can differ from the format the driver chose for
    // the texture.
    if (!texture || !registerTexture(texture.get(), image->getPixelFormat())) return nullptr;
    return texture;
}

// With reload set, the driver initialises that existing texture again instead of creating one, so
// pointers to it stay valid. Takes no lock itself; addTextureFromImage() calls it with Mutex held.
// Pixels reach the texture either by lending it the image's buffer or by converting level by level
// into a buffer of its own.
RefPtr<ITexture> CTextureManager::createTextureFromImage(const char* name, CImage* image, uint32_t layoutOverride,
                                                         ITexture* reload) {
    if (!image || !Driver) return nullptr;
    if (!name) name = "";
    const video::EPixelFormat imageFormat = image->getPixelFormat();
    const bool imageHasLevels = image->getMipLevelCount() > 0;

    STextureDesc desc;
    desc.Type = ETT_2D;
    desc.PixelFormat = imageFormat;
    desc.Width = image->getWidth();
    desc.Height = image->getHeight();
    desc.Depth = 1;
    desc.Usage = usageFromFlags();
    desc.HasMipmaps =
        (Driver->getOptions() & EVDO_CREATE_MIPMAPS) || ((Flags & ETMF_USE_STORED_MIPMAPS) && imageHasLevels);
    desc.Layout = ETL_LINEAR;
    // An override that cannot be honoured is logged and dropped, not treated as an error. Uniform
    // pitch is accepted just for images without stored levels.
    if (layoutOverride == ETL_LINEAR_UNIFORM_PITCH) {
        if (imageHasLevels)
            printLogf(ELL_WARNING,
                      "adding texture %s: ignoring layout override %s (not supported when creating textures from "
                      "images with mipmaps)",
                      name, layoutName(layoutOverride));
        else
            desc.Layout = ETL_LINEAR_UNIFORM_PITCH;
    } else if (isPVRTC(imageFormat) && layoutOverride != ETL_LINEAR) {
        if (layoutOverride != ETL_SWIZZLED)
            printLogf(ELL_WARNING,
                      "adding texture %s: ignore layout override %s (not supported when creating textures from images "
                      "in some PVRTC format)",
                      name, layoutName(layoutOverride));
        // PVRTC data ends up swizzled for every override except ETL_LINEAR and
        // ETL_LINEAR_UNIFORM_PITCH, which were dealt with before.
        desc.Layout = ETL_SWIZZLED;
    } else if (layoutOverride != ETL_LINEAR) {
        printLogf(ELL_WARNING,
                  "adding texture %s: ignoring layout override %s (not supported when creating textures from images)",
                  name, layoutName(layoutOverride));
    }

    RefPtr<ITexture> texture;
    if (reload) {
        if (Driver->initTexture(reload, desc)) texture = reload;
    } else {
        texture = Driver->createTexture(name, desc);
    }
    if (!texture) return nullptr;

    // Read back from the texture, since the driver may have picked another format than the
    // description asked for.
    const video::EPixelFormat textureFormat = texture->getPixelFormat();
    // Number of levels below level 0 in a full chain. For 256x64, bit_width(256) is 9, which gives
    // 8 levels: 128x32 down to 1x1.
    const uint32_t chainBeyondLevel0 = uint32_t(std::bit_width(std::max(desc.Width, desc.Height))) - 1;
    // Stored levels count only as a complete chain. A 256x64 image with 3 of its 8 levels
    // contributes level 0 alone.
    const bool useImageLevels = texture->getMipCount() > 1 && image->getMipLevelCount() == chainBeyondLevel0;
    uint32_t levels = useImageLevels ? texture->getMipCount() : 1;
    const bool onlyLevel0 = levels == 1 && texture->getMipCount() > 1;
    const bool formatsMatch = imageFormat == textureFormat;
    const bool pitchesMatch = image->getPitch() == texture->getPitch(0);
    const bool uploadsWithoutClientData = (Flags & (ETMF_KEEP_CLIENT_DATA | ETMF_UPLOAD_ON_LOAD)) == ETMF_UPLOAD_ON_LOAD;
    // The image's buffer can be lent without copying when the texture would read it byte for byte
    // the same way and the client data is not to be kept. With several levels in use, equal total
    // sizes are also required.
    const bool shared = formatsMatch && uploadsWithoutClientData && pitchesMatch &&
                        (!imageHasLevels || levels == 1 || image->getDataSize() == texture->getSize());

    if (shared) {
        // Borrowed memory, hence false for ownership. The check after the upload makes sure the
        // pointer does not stay behind.
        texture->setClientData(image->getData(), false, onlyLevel0);
    } else {
        if (!formatsMatch)
            printLogf(ELL_WARNING, "adding texture %s: slow path pixel format conversion from %s to %s", name,
                      video::getPixelFormatDisplayName(imageFormat), video::getPixelFormatDisplayName(textureFormat));
        else if (!(Flags & ETMF_KEEP_CLIENT_DATA) &&
                 (!pitchesMatch || (texture->getMipCount() > 1 && image->getDataSize() != texture->getSize())))
            printLogf(ELL_WARNING, "adding texture %s: repacking", name);
        // The offset of level 1 equals the size of level 0, so a texture filled only at level 0
        // gets no memory for the rest of its chain.
        const uint32_t bytes = onlyLevel0 ? texture->getLevelOffset(1) : texture->getSize();
        void* buffer = bytes ? MemAllocTagged(bytes, kTag) : nullptr;
        if (!buffer) return nullptr;
        texture->setClientData(buffer, true, onlyLevel0);
        // The chain may have gone with level-0-only data the driver cannot extend.
        levels = std::min(levels, texture->getMipCount());
        uint32_t width = desc.Width;
        uint32_t height = desc.Height;
        for (uint32_t level = 0; level < levels; ++level) {
            const void* source = image->getMipLevelData(level);
            void* destination = texture->map(ETA_WRITE, 0, level);
            const bool converted =
                source && destination &&
                video::convertPixels(imageFormat, source, image->getLevelPitch(level), textureFormat, destination,
                                     texture->getPitch(level), width, height, 0) != 0;
            // Unmapped before the result is tested, so a failed conversion does not return with
            // the texture still mapped.
            if (destination) texture->unmap();
            if (!converted) return nullptr;
            // Clamped to 1 because the shorter side runs out first: 256x64 reaches 4x1 at level 6,
            // then 2x1 and 1x1.
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
        }
    }

    // Must come before the next test, which looks at whether the upload left the image's pointer
    // in the texture.
    if (Flags & ETMF_UPLOAD_ON_LOAD) texture->bind((Flags & ETMF_KEEP_CLIENT_DATA) ^ 0x3u, 0);
    if (shared && texture->getClientData() == image->getData()) {
        // The upload did not take the pixels away: the texture keeps its own copy rather than
        // the image's buffer, which goes with the image.
        const uint32_t bytes = texture->getSize();
        void* copy = bytes ? MemAllocTagged(bytes, kTag) : nullptr;
        // The smaller of the two sizes bounds the copy, so it neither reads past the image nor
        // writes past the new buffer.
        if (copy) std::memcpy(copy, image->getData(), std::min(bytes, image->getDataSize()));
        texture->setClientData(copy, true, texture->hasOnlyLevel0());
    }
    // Set last, after the pixels are in place; the failing paths above return without reaching it.
    texture->setComplete(true);
    return texture;
}

} // namespace quarra
