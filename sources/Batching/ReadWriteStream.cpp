/*
 * Reads bytes from a file or a memory block and builds the typed reads on top of them. The typed
 * reads go through readValue, which calls the virtual read, checks the length and swaps bytes if
 * asked. A short typed read marks the stream failed for good, but later reads are still attempted.
 */
#include "Batching/ReadWriteStream.h"

#include "quarra/io/IReadFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

ReadWriteStream::ReadWriteStream(void* context, const void* memory, uint32_t size, bool bigEndian)
    : Context(context), BigEndian(bigEndian), Cursor(static_cast<const uint8_t*>(memory)),
      End(memory ? static_cast<const uint8_t*>(memory) + size : nullptr) {}

ReadWriteStream::ReadWriteStream(void* context, quarra::IReadFile* file, bool bigEndian)
    : Context(context), BigEndian(bigEndian), File(file) {}

ReadWriteStream::~ReadWriteStream() = default;

uint32_t ReadWriteStream::read(void* destination, uint32_t count) {
    uint32_t n = 0;
    if (File) {
        // The file's read gives a signed count, so a request above 0x7FFFFFFF reads nothing and a
        // negative result counts as 0.
        const int32_t got = count <= 0x7FFFFFFF ? File->read(destination, count) : 0;
        n = got > 0 ? uint32_t(got) : 0;
    } else if (Cursor) {
        n = uint32_t(std::min<size_t>(count, size_t(End - Cursor)));
        std::memcpy(destination, Cursor, n);
        Cursor += n;
    }
    BytesRead += n;
    return n;
}

uint32_t ReadWriteStream::remaining() const {
    if (File) {
        const int64_t left = int64_t(File->getSize()) - File->getPos();
        return left > 0 ? uint32_t(left) : 0;
    }
    return Cursor ? uint32_t(End - Cursor) : 0;
}

const char* ReadWriteStream::sourceName() const { return File ? File->getFileName() : nullptr; }

bool ReadWriteStream::readValue(void* value, uint32_t size) {
    // The buffer limits size to 4 bytes.
    uint8_t bytes[4] = {};
    if (read(bytes, size) != size) {
        Failed = true;
        std::memset(value, 0, size);
        return false;
    }
    // With the flag set, the bytes 12 34 become 34 12, which a little-endian machine loads as
    // 0x1234.
    if (BigEndian) std::reverse(bytes, bytes + size);
    std::memcpy(value, bytes, size);
    return true;
}

bool ReadWriteStream::readU8(uint8_t& value) { return readValue(&value, 1); }
bool ReadWriteStream::readU16(uint16_t& value) { return readValue(&value, 2); }
bool ReadWriteStream::readU32(uint32_t& value) { return readValue(&value, 4); }
bool ReadWriteStream::readI16(int16_t& value) { return readValue(&value, 2); }
bool ReadWriteStream::readI32(int32_t& value) { return readValue(&value, 4); }
bool ReadWriteStream::readF32(float& value) { return readValue(&value, 4); }
