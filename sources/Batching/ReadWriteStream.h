#pragma once
// The small reader of streamed extension data: one read operation over a block of memory or a
// read file, with a running count of the bytes read and little-endian (or, with the flag,
// byte-swapped) values on top.
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {
class IReadFile;
}

class ReadWriteStream {
public:
    // Over size bytes of memory; reads stop at their end.
    ReadWriteStream(void* context, const void* memory, uint32_t size, bool bigEndian = false);
    // Over a read file from its current position; the file is held while the stream lives.
    ReadWriteStream(void* context, quarra::IReadFile* file, bool bigEndian = false);
    virtual ~ReadWriteStream();
    ReadWriteStream(const ReadWriteStream&) = delete;
    ReadWriteStream& operator=(const ReadWriteStream&) = delete;

    // Copies up to count bytes; the number copied.
    virtual uint32_t read(void* destination, uint32_t count);

    // Typed reads: true when every byte of the value came (a short read leaves the stream
    // failed and the value 0).
    bool readU8(uint8_t& value);
    bool readU16(uint16_t& value);
    bool readU32(uint32_t& value);
    bool readF32(float& value);
    bool readI16(int16_t& value);
    bool readI32(int32_t& value);

    // Whether some read came up short.
    bool failed() const { return Failed; }
    // Bytes left in a memory source; for a file source, to the end of the file.
    uint32_t remaining() const;
    // The file's name for a file source, null for memory.
    const char* sourceName() const;

    void* Context;
    bool BigEndian;
    uint32_t BytesRead = 0;

private:
    bool readValue(void* value, uint32_t size);

    const uint8_t* Cursor = nullptr;
    const uint8_t* End = nullptr;
    quarra::RefPtr<quarra::IReadFile> File;
    bool Failed = false;
};
