/*
 * Provides zeroable temporary images and a scratch row that changes the heap's fall-back setting
 * for its lifetime.
 */
#include "PixelScratch.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/ProcessBufferHeap.h"

#include <cstring>

namespace quarra {
namespace video {
namespace detail {

uint8_t* allocTemporaryImage(size_t bytes, bool zeroed) {
    // Tagged with the file whose conversions take them.
    void* block = MemAllocTagged(bytes ? bytes : 1, "quarra/video/PixelConversion.cpp");
    uint8_t* image = static_cast<uint8_t*>(block);
    // Clears only the bytes asked for; the single byte allocated for an empty image stays unset.
    if (image && zeroed) std::memset(image, 0, bytes);
    return image;
}

void freeTemporaryImage(uint8_t* image) {
    MemFree(image);
}

ScratchRow::ScratchRow(size_t bytes) : previousFallback_(getProcessBufferHeapFallback()) {
    // Must precede the allocation so that the row itself may fall back; the old setting was saved
    // before.
    setProcessBufferHeapFallback(true);
    row_ = static_cast<uint8_t*>(allocProcessBuffer(bytes));
}

ScratchRow::~ScratchRow() {
    freeProcessBuffer(row_);
    setProcessBufferHeapFallback(previousFallback_);
}

} // namespace detail
} // namespace video
} // namespace quarra
