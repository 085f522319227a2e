/*
 * Implements the tagged buffer and two helpers for the image writers: one pads a file with zeros,
 * the other turns a texture's client data into a description and a flat table of level pointers.
 */
#include "ImageFileSupport.h"

#include "quarra/video/ITexture.h"

#include "kzf/memory/Memory.h"

namespace quarra {
namespace video {
namespace detail {

// Zero bytes are requested as one, so a null block means failure and not an empty buffer.
TaggedBuffer::TaggedBuffer(size_t bytes, const char* tag)
    : p_(static_cast<uint8_t*>(MemAllocTagged(bytes ? bytes : 1, tag))) {}

TaggedBuffer::~TaggedBuffer() {
    MemFree(p_);
}

} // namespace detail
} // namespace video
} // namespace quarra

namespace quarra {
namespace video {
namespace detail {

bool writeZeros(IWriteFile* file, uint32_t count) {
    static const uint8_t zeros[4096] = {};
    while (count) {
        // Writes at most one block of the static zeros per round: 10000 bytes go out as 4096, 4096
        // and 1808.
        const uint32_t part = count < sizeof zeros ? count : uint32_t(sizeof zeros);
        if (!writeExact(file, zeros, part)) return false;
        count -= part;
    }
    return true;
}

bool describeTextureForWriting(ITexture* texture, SImageFileDesc& desc, std::vector<const void*>& levels,
                               uint32_t& faces, uint32_t& levelCount) {
    if (!texture || !texture->getClientData()) return false;
    switch (texture->getType()) {
    case ETT_CUBE_MAP: desc.kind = SImageFileDesc::CubeMap; break;
    case ETT_3D: desc.kind = SImageFileDesc::Volume; break;
    default: desc.kind = SImageFileDesc::Flat; break;
    }
    desc.format = texture->getPixelFormat();
    desc.width = texture->getWidth();
    desc.height = texture->getHeight();
    desc.depth = texture->getDepth();
    levelCount = texture->hasOnlyLevel0() ? 1 : texture->getMipCount();
    desc.hasMipmaps = levelCount > 1;
    faces = texture->getFaceCount();
    // The table holds pointers, not copies of pixels. With 6 faces of 3 levels it has 18 entries,
    // and face 2, level 1 is at 2 * 3 + 1 = 7.
    levels.resize(size_t(faces) * levelCount);
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levelCount; ++level)
            levels[size_t(face) * levelCount + level] = texture->getClientDataPointer(face, level);
    return true;
}

} // namespace detail
} // namespace video
} // namespace quarra
