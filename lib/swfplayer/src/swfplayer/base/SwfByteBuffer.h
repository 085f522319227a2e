#pragma once
// A growable block of raw bytes (action byte code, script method bodies and the like). A
// buffer may borrow a block it must not free (`readOnly`).
#include <cstdint>

namespace swfplayer {

class SwfByteBuffer {
public:
    SwfByteBuffer() = default;
    // A buffer over bytes the caller keeps; it never frees or grows them.
    SwfByteBuffer(uint8_t* borrowed, int32_t size);
    SwfByteBuffer(const SwfByteBuffer&) = delete;
    SwfByteBuffer& operator=(const SwfByteBuffer&) = delete;
    ~SwfByteBuffer();

    int32_t size() const { return size_; }
    int32_t capacity() const { return capacity_; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    bool isReadOnly() const { return readOnly_ != 0; }
    uint8_t operator[](int32_t i) const { return data_[i]; }

    // Makes the block hold n bytes: a missing block is allocated with n bytes, a smaller one
    // reallocated to exactly n; n is recorded as the capacity either way. The size is not
    // changed. False when memory was refused or the block is borrowed and too small.
    bool resize(int32_t n);
    // Appends one byte, growing the block to size + 1 rounded up to a multiple of 256.
    bool append(uint8_t byte);
    // Sets the count of bytes in use (at most the capacity).
    void setSize(int32_t n) {
        if (n >= 0 && n <= capacity_) size_ = n;
    }

private:
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
    uint8_t readOnly_ = 0;
};

} // namespace swfplayer
