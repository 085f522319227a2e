/*
 * Converts between typed values or strings and the bytes of a source stream. The numeric reads
 * other than PeekInt go through ReadValue and the numeric writes through WriteValue, where the
 * byte swap for big-endian mode is decided; the helpers above them then work in little-endian
 * order only. Strings start with a length that may be damaged, so long ones are read in pieces by
 * ReadAppend and unwanted bytes are dropped by Discard. Without a source, reads and writes move 0
 * bytes.
 */
#include "IO/DataStream/DataStream.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t littleEndian(const uint8_t* p, int32_t size) {
    uint32_t value = 0;
    for (int32_t i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

void putLittleEndian(uint8_t* p, uint64_t value, int32_t size) {
    for (int32_t i = 0; i < size; ++i) p[i] = uint8_t(value >> (8 * i));
}

} // namespace

DataStream::DataStream(Stream* source, int32_t mode) : source_(source), bigEndian_(mode == 1) {
    open_ = source && source->IsOpen();
}

int32_t DataStream::Read(void* buffer, int32_t length) {
    return source_ ? source_->Read(buffer, length) : 0;
}

int32_t DataStream::Write(const void* buffer, int32_t length) {
    return source_ ? source_->Write(buffer, length) : 0;
}

int32_t DataStream::Seek(int32_t offset, int32_t origin) {
    return source_ ? source_->Seek(offset, origin) : 0;
}

int32_t DataStream::Tell() {
    return source_ ? source_->Tell() : 0;
}

// The buffer is zeroed first because a short read leaves its end untouched. If only 01 02 of a
// big-endian int arrive, the buffer 01 02 00 00 is reversed and the value is 0x01020000.
void DataStream::ReadValue(uint8_t* bytes, int32_t size, bool swappable) {
    std::memset(bytes, 0, size_t(size));
    Read(bytes, size);
    if (swappable && bigEndian_) std::reverse(bytes, bytes + size);
}

// Reverses the bytes in place, so callers pass a scratch buffer and not their own data.
void DataStream::WriteValue(uint8_t* bytes, int32_t size, bool swappable) {
    if (swappable && bigEndian_) std::reverse(bytes, bytes + size);
    Write(bytes, size);
}

bool DataStream::ReadBool() {
    uint8_t b[1];
    ReadValue(b, 1, false);
    return b[0] != 0;
}

int8_t DataStream::ReadByte() {
    uint8_t b[1];
    ReadValue(b, 1, false);
    return int8_t(b[0]);
}

int16_t DataStream::ReadShort() {
    uint8_t b[2];
    ReadValue(b, 2, true);
    return int16_t(littleEndian(b, 2));
}

int32_t DataStream::ReadInt() {
    uint8_t b[4];
    ReadValue(b, 4, true);
    return int32_t(littleEndian(b, 4));
}

float DataStream::ReadFloat() {
    // Going through ReadInt gives floats the same swap as ints; the bits are then copied, not
    // converted.
    const uint32_t bits = uint32_t(ReadInt());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int64_t DataStream::ReadInt64() {
    uint8_t b[8];
    ReadValue(b, 8, false);
    return int64_t(uint64_t(littleEndian(b, 4)) | (uint64_t(littleEndian(b + 4, 4)) << 32));
}

int32_t DataStream::PeekInt() {
    // ReadValue would move the position, so its zeroing and swap are repeated here around Peek.
    uint8_t b[4] = {};
    if (source_) source_->Peek(b, 4);
    if (bigEndian_) std::reverse(b, b + 4);
    return int32_t(littleEndian(b, 4));
}

int64_t DataStream::ReadAppend(std::string& out, int64_t count) {
    int64_t done = 0;
    int64_t piece = 4096;
    while (done < count) {
        // A count of 10000 is read as 4096 and then 5904 bytes. A damaged length of 2000000000
        // with 10 bytes left costs one piece of 4096, after which the short read ends the loop.
        const int64_t want = std::min(count - done, piece);
        const size_t at = out.size();
        out.resize(at + size_t(want));
        const int32_t got = Read(&out[at], int32_t(want));
        out.resize(at + size_t(got > 0 ? got : 0));
        if (got <= 0) break;
        done += got;
        if (got < want) break;
        // Larger pieces once the data keeps coming: the string never holds more than twice
        // what came.
        if (piece < (int64_t(1) << 20)) piece *= 2;
    }
    return done;
}

// Skipping by reading stops at the end of the data. On a BufferStream, a Seek beyond the length
// would leave the position behind or grow the storage.
void DataStream::Discard(int64_t count) {
    uint8_t sink[512];
    while (count > 0) {
        const int32_t want = int32_t(std::min<int64_t>(count, sizeof sink));
        const int32_t got = Read(sink, want);
        if (got < want) return;
        count -= got;
    }
}

char* DataStream::ReadCString(char* buffer, int32_t size) {
    int32_t length = ReadInt();
    if (length < 0) length = 0;
    if (!buffer || size <= 0) {
        Discard(length);
        return buffer;
    }
    const int32_t copy = std::min(length, size - 1);
    const int32_t got = copy > 0 ? Read(buffer, copy) : 0;
    buffer[got > 0 ? got : 0] = '\0';
    // With size 8 and a length of 20, 7 bytes are copied and 13 dropped here, so the next read
    // starts after the string. If fewer than copy bytes came, the data has ended and there is
    // nothing to skip.
    if (got == copy) Discard(int64_t(length) - copy);
    return buffer;
}

bool DataStream::ReadShortString(std::string& out) {
    // The cast keeps lengths from 32768 to 65535 from turning negative.
    const uint16_t length = uint16_t(ReadShort());
    out.clear();
    const bool whole = ReadAppend(out, length) == length;
    // The terminator follows even an empty string, so it is read for length 0 too. Its value is
    // not checked.
    if (whole) {
        uint8_t terminator;
        Read(&terminator, 1);
    }
    return whole;
}

bool DataStream::ReadString(std::string& out) {
    const int32_t length = ReadInt();
    if (length == 0) return true;
    out.clear();
    // A negative length is damaged data: it reads as an empty string, not as what the target
    // held before.
    if (length < 0) return false;
    return ReadAppend(out, length) == length;
}

char* DataStream::ReadAndAllocateString() {
    const int32_t length = ReadInt();
    if (length <= 0) return MemEmptyString();
    char small[256];
    std::string large;
    const char* bytes = small;
    int32_t got;
    // A length of exactly 256 still fits, because the terminating zero is written to the block and
    // not to this buffer.
    if (length <= int32_t(sizeof small)) {
        got = std::max(Read(small, length), 0);
    } else {
        got = int32_t(ReadAppend(large, length));
        bytes = large.data();
    }
    // Sized by the bytes that came, not by the stored length, so a string cut short gives a
    // shorter block and no other sign.
    char* block = static_cast<char*>(MemAllocTagged(size_t(got) + 1, "ReadAndAllocateString"));
    if (!block) return MemEmptyString();
    std::memcpy(block, bytes, size_t(got));
    block[got] = '\0';
    return block;
}

void DataStream::WriteBool(bool value) {
    uint8_t b[1] = {uint8_t(value ? 1 : 0)};
    WriteValue(b, 1, false);
}

void DataStream::WriteByte(int8_t value) {
    uint8_t b[1] = {uint8_t(value)};
    WriteValue(b, 1, false);
}

void DataStream::WriteInt(int32_t value) {
    uint8_t b[4];
    putLittleEndian(b, uint32_t(value), 4);
    WriteValue(b, 4, true);
}

void DataStream::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt(int32_t(bits));
}

void DataStream::WriteInt64(int64_t value) {
    uint8_t b[8];
    putLittleEndian(b, uint64_t(value), 8);
    // Not swapped, which matches ReadInt64: the low word comes first in both modes.
    WriteValue(b, 8, false);
}
