#pragma once
// The engine's picture in memory: pixels of one format with optional mip levels, shared
// through counted references by the image loaders and writers, the texture manager and the
// driver's screen captures.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EPixelFormat.h"

#include <cstdint>

namespace quarra {

class CImage : public IRefCounted {
public:
    // 1. Pitch x Height bytes of its own, no mip levels.
    CImage(video::EPixelFormat format, uint32_t width, uint32_t height);
    // 2. As 1; with mip maps every level down to 1 x 1 gets its own allocation of
    // width x height x bytes-per-pixel, filled with the test pattern 0, 15, 30, ... per level.
    CImage(video::EPixelFormat format, uint32_t width, uint32_t height, bool withMipMaps);
    // 3. With ownForeignMemory the image uses data as its block (freed with deleteMemory);
    // otherwise it keeps a copy of Pitch x Height bytes, which it always frees.
    CImage(video::EPixelFormat format, uint32_t width, uint32_t height, void* data,
           bool ownForeignMemory, bool deleteMemory);
    // 4. As 3 over a block of dataSize bytes whose further mipLevelCount levels follow level 0
    // in the block, each of the natural size of its level. Levels that would pass the end of
    // the block are not listed.
    CImage(video::EPixelFormat format, uint32_t width, uint32_t height, void* data,
           uint32_t dataSize, uint32_t mipLevelCount, bool ownForeignMemory, bool deleteMemory);
    // 5. The source's level 0 converted into format, at the source's size; mip levels are
    // allocated as in 2. A failed conversion leaves an empty image (EPF_UNKNOWN, no data).
    CImage(video::EPixelFormat format, const CImage* source);
    ~CImage() override;

    video::EPixelFormat getPixelFormat() const { return PixelFormat; }
    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    uint32_t getPitch() const { return Pitch; }
    uint32_t getDataSize() const { return DataSize; }
    uint32_t getMipLevelCount() const { return MipLevelCount; }
    bool hasMipMaps() const { return HasMipMaps; }
    bool deletesMemory() const { return DeleteMemory; }
    // Level-0 pixels.
    void* getData() const { return Data; }
    // Pixels of a level: 0 is the data block, 1..MipLevelCount the mip table; null beyond.
    void* getMipLevelData(uint32_t level) const;
    // The row pitch of a level: Pitch for level 0, the natural pitch of the level's width else.
    uint32_t getLevelPitch(uint32_t level) const;

    // Colours are the bytes R, G, B, A. Only A8, R5G6B5, A1R5G5B5, R8G8B8, A8R8G8B8, B8G8R8A8
    // and R8G8B8A8 are addressed; elsewhere setPixel writes nothing and getPixel reads zeros,
    // except that getPixel also reads the luminance formats L8, L16, L8A8 and A8L8 (grey in R,
    // G and B; opaque without alpha). The 16-bit words are in the machine's byte order.
    void setPixel(uint32_t x, uint32_t y, const color& c);
    color getPixel(uint32_t x, uint32_t y) const;
    // Fills the data block a 32-bit word at a time (R5G6B5, A1R5G5B5, A8R8G8B8, B8G8R8A8,
    // R8G8B8A8; other formats are left alone).
    void fill(const color& c);

    // Copies this image's level 0 into a level of target with its top-left corner at pos.
    void copyTo(CImage* target, const vector2di& pos, uint32_t level = 0) const;
    // Copies sourceRect of level 0 to pos of the target level, cut to clipRect (or to the
    // level) and to this image. PVRTC data is copied in whole blocks into the same format only.
    void copyTo(CImage* target, const vector2di& pos, const rect& sourceRect,
                const rect* clipRect, uint32_t level = 0) const;
    // A plain copy when the sizes match; otherwise every target pixel is the area-weighted
    // average of the source texels under it, rounded to the nearest value.
    void copyToScaling(CImage* target) const;

    // The index of the level of a width x height chain whose size is wantedWidth x
    // wantedHeight, or -1.
    static int32_t findMipLevelOfSize(uint32_t width, uint32_t height, uint32_t wantedWidth,
                                      uint32_t wantedHeight);

private:
    void allocateLevels(bool withMipMaps);
    void makeEmpty();

    void* Data = nullptr;
    // Levels 1..n, null-terminated; null when the image has none.
    void** MipMaps = nullptr;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Pitch = 0;
    uint32_t DataSize = 0;
    video::EPixelFormat PixelFormat = video::EPF_UNKNOWN;
    uint32_t MipLevelCount = 0;
    bool HasMipMaps = false;
    bool OwnLevels = false;
    bool DeleteMemory = false;
};

} // namespace quarra
