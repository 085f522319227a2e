#include "ImageFileSupport.h"

#include "kzf/memory/Memory.h"

namespace quarra {
namespace video {
namespace detail {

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
        const uint32_t part = count < sizeof zeros ? count : uint32_t(sizeof zeros);
        if (!writeExact(file, zeros, part)) return false;
        count -= part;
    }
    return true;
}

} // namespace detail
} // namespace video
} // namespace quarra
