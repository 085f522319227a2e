#pragma once
#include "IO/DataStream/Stream.h"

#include <cstdint>

// Bytes in memory. A growable stream keeps up to 1024 bytes inline and moves to a heap block
// (of twice the size needed, at least 1024) when more is needed. A stream over an external
// buffer reads and writes that buffer and never grows: writes stop at its end. The stream keeps
// 0 <= position <= length (a closed growable stream has length 0 and may keep a position past
// it; reads there give nothing).
class BufferStream : public Stream {
public:
    static constexpr int32_t kInlineSize = 1024;
    // The mode bit that lets Seek grow a growable stream.
    static constexpr uint32_t kModeWritable = 2;

    // Empty and closed: no data, no capacity, not growable.
    BufferStream();
    // With external data: that buffer of length bytes (the caller keeps it alive and releases
    // it). Without: a growable stream of length bytes of unspecified contents. Open, position 0.
    BufferStream(uint32_t mode, int32_t length, void* externalData = nullptr);
    ~BufferStream() override;

    // Closes, then sets the stream up as the constructor does.
    void Reset(uint32_t mode, int32_t length, void* externalData = nullptr);

    // A growable stream lets its heap block go and returns to the inline buffer, empty. The
    // position stays.
    int32_t Close() override;
    int32_t Read(void* buffer, int32_t length) override;
    // A growable stream grows as needed (or writes what fits when memory runs out); an
    // external buffer takes what fits. Returns the count written.
    int32_t Write(const void* buffer, int32_t length) override;
    // A negative target gives 0; a target up to the length becomes the position. A target
    // beyond the length changes nothing, unless the stream is growable and writable: then the
    // storage grows to hold the target and the position moves to the end of the data.
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override { return position_; }
    // Reads up to length bytes from the source straight into the data at the position (growing
    // as needed; stopping at an external buffer's end), advances by the count that came and
    // returns the new position.
    int32_t CopyFrom(Stream* source, int32_t length) override;

    // The data at the position (loaders take data in place).
    uint8_t* GetCurrentPointer() const { return data_ ? data_ + position_ : nullptr; }
    uint8_t* GetData() const { return data_; }
    int32_t GetLength() const { return length_; }
    int32_t GetCapacity() const { return capacity_; }
    uint32_t GetMode() const { return mode_; }
    bool IsGrowable() const { return growable_; }

private:
    void SetUp(uint32_t mode, int32_t length, void* externalData);
    // Makes room for needed bytes; false when the stream cannot hold them.
    bool Reserve(int64_t needed);
    // The count of bytes from the position that may be written, at most length.
    int32_t Room(int32_t length);

    uint8_t inline_[kInlineSize];
    uint32_t mode_ = 0;
    uint8_t* data_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int32_t position_ = 0;
    bool growable_ = false;
};

// The save file's protection: a 32-bit one-way hash of a byte range using table row 0 to 4
// (other rows give 0), and TEA enciphering in place of whole 8-byte blocks with a 128-bit
// key (four words). A length of 0 or less touches nothing; a tail of 1 to 7 bytes after the
// last whole block is left as it is.
uint32_t SaveHash(const void* data, int32_t length, int32_t row);
void SaveEncipher(void* data, int32_t length, const uint32_t key[4]);
void SaveDecipher(void* data, int32_t length, const uint32_t key[4]);
