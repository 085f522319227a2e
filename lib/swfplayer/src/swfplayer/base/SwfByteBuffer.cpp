#include "swfplayer/base/SwfByteBuffer.h"

#include "swfplayer/base/SwfMemory.h"

namespace swfplayer {

SwfByteBuffer::SwfByteBuffer(uint8_t* borrowed, int32_t size)
    : size_(size), capacity_(size), data_(borrowed), readOnly_(1) {}

SwfByteBuffer::~SwfByteBuffer() {
    // A resize to 0 records a capacity of 0 over a block that is still there: the block, not
    // the recorded capacity, says whether there is something to free.
    if (!readOnly_) swf_free(data_);
}

bool SwfByteBuffer::resize(int32_t n) {
    if (n < 0) return false;
    if (readOnly_) {
        if (n > capacity_) return false;
        return true;
    }
    if (!data_ || capacity_ < n) {
        void* block = swf_realloc(data_, size_t(n), size_t(capacity_ < n ? capacity_ : n));
        if (!block && n > 0) return false;
        data_ = static_cast<uint8_t*>(block);
    }
    capacity_ = n;
    if (size_ > capacity_) size_ = capacity_;
    return true;
}

bool SwfByteBuffer::append(uint8_t byte) {
    if (capacity_ < size_ + 1) {
        int64_t wanted = (int64_t(size_) + 1 + 255) / 256 * 256;
        if (wanted > INT32_MAX || !resize(int32_t(wanted))) return false;
    }
    data_[size_++] = byte;
    return true;
}

} // namespace swfplayer
