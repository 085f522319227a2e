#pragma once
// The base of the image file writers and the writers the engine ships.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CImage.h"

#include <cstdint>

namespace quarra {

class ITexture;
class IWriteFile;

class IImageWriter : public IRefCounted {
public:
    virtual bool isAWriteableFileExtension(const char* fileName) const = 0;
    // Writes the image; param is the JPEG quality (0 for the default) and unused elsewhere.
    virtual bool writeImage(IWriteFile* file, CImage* image, uint32_t param = 0) const = 0;
    virtual bool writeTexture(IWriteFile* file, ITexture* texture) const {
        (void)file;
        (void)texture;
        return false;
    }
};

RefPtr<IImageWriter> createImageWriterJPG();
RefPtr<IImageWriter> createImageWriterPNG();
RefPtr<IImageWriter> createImageWriterTGA();
RefPtr<IImageWriter> createImageWriterDDS();
RefPtr<IImageWriter> createImageWriterPVR();

} // namespace quarra
