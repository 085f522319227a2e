#pragma once
// The base of the image file loaders, the record a loader fills to describe pixel data in a
// file, and the loaders the engine ships.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CImage.h"

#include <cstdint>

namespace quarra {

class IReadFile;
class ITexture;
struct SImageDataSource;
struct STextureDesc;

class IImageLoader : public IRefCounted {
public:
    // Whether the name looks like a file of this loader.
    virtual bool isALoadableFileExtension(const char* fileName) const = 0;
    // Whether the content looks like a file of this loader. May move the read position; the
    // caller restores it.
    virtual bool isALoadableFileFormat(IReadFile* file) const = 0;
    // Decodes the file into a new image; null (and a log line) on failure.
    virtual RefPtr<CImage> loadImage(IReadFile* file) const = 0;
    // Whether the loader fills textures from files without an image in between.
    virtual bool loadsTexturesDirectly() const { return false; }
    virtual bool canLoadImages() const { return true; }
    // The description of the texture the file holds.
    virtual bool readHeader(IReadFile* file, STextureDesc& desc) const {
        (void)file;
        (void)desc;
        return false;
    }
    // Fills texture, made from desc, with the file's pixel data.
    virtual bool loadData(IReadFile* file, ITexture* texture, const STextureDesc& desc) const {
        (void)file;
        (void)texture;
        (void)desc;
        return false;
    }

    // Moves the pixel data that starts at the file's position into the texture: byte-swapped,
    // converted into the texture's format and pitch, and flipped as the source says. fileDesc
    // describes the file's data (its format, and whether it holds mip chains); the texture's
    // faces and levels say what is read. Levels the texture does not have are skipped. False,
    // with a log line naming the file, on a short file, a failed mapping or conversion.
    static bool loadTextureData(IReadFile* file, const SImageDataSource& source, const STextureDesc& fileDesc,
                                ITexture* texture);
};

// Where a loader's pixel data sits in its file, for the shared transfer into textures.
struct SImageDataSource {
    virtual ~SImageDataSource() = default;
    // Bytes of pixel data from the data start to the end of the file.
    virtual uint32_t getDataSize() const = 0;
    // The file's row pitch of a level; 0 for the natural pitch of the format.
    virtual uint32_t getLevelPitch(uint32_t level) const = 0;
    // Bytes to skip before the first level that is read.
    virtual uint32_t getDataOffset() const = 0;
    virtual bool isNativeByteOrder() const = 0;
    // Rows are stored bottom-up.
    virtual bool flipRows() const = 0;
};

// The loaders of the engine, in no particular order.
RefPtr<IImageLoader> createImageLoaderBMP();
RefPtr<IImageLoader> createImageLoaderTGA();
RefPtr<IImageLoader> createImageLoaderJPG();
RefPtr<IImageLoader> createImageLoaderPNG();
RefPtr<IImageLoader> createImageLoaderDDS();
RefPtr<IImageLoader> createImageLoaderPVR();

} // namespace quarra
