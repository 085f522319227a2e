#pragma once
#include "IO/DataStream/Stream.h"

#include <cstdint>
#include <string>

// Typed reads and writes over another stream (not owned; the caller keeps it alive and
// closes it), packed with no gaps. Values are little-endian; in big-endian mode 16- and 32-bit
// values are byte-swapped, 64-bit values and string bytes never. A typed read that comes up
// short gives zero bytes for what did not come. Strings are stored as a length and the bytes;
// a negative length reads as an empty string, and no string read takes more memory than the
// bytes that actually came.
class DataStream : public Stream {
public:
    // Mode 1 selects big-endian; every other value little-endian. The open flag is a copy of
    // the source's at construction.
    DataStream(Stream* source, int32_t mode);
    // Touches only the data stream's own open flag.
    ~DataStream() override = default;

    // Read, Write, Seek and Tell are the source's: the two share one position.
    int32_t Read(void* buffer, int32_t length) override;
    int32_t Write(const void* buffer, int32_t length) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Tell() override;
    void Skip(int32_t count) { Seek(count, 1); }

    bool ReadBool();
    int8_t ReadByte();
    int16_t ReadShort();
    int32_t ReadInt();
    float ReadFloat();
    // Low 32-bit word first, never swapped.
    int64_t ReadInt64();
    // The next 32-bit integer, read through the source's Peek (the position stays).
    int32_t PeekInt();

    // An int32 length L and L bytes: at most size - 1 of them are copied into the buffer and
    // zero-terminated, the rest skipped. Returns the buffer.
    char* ReadCString(char* buffer, int32_t size);
    // An unsigned 16-bit length L, L bytes and the file's terminating zero (read and dropped).
    // The string holds the bytes that came; true when all L came.
    bool ReadShortString(std::string& out);
    // An int32 length L and L bytes; a length of 0 leaves the string as it was, a negative
    // one empties it (and gives false). True when all L bytes came.
    bool ReadString(std::string& out);
    // An int32 length L and L bytes as a new zero-terminated block from the tagged allocation
    // ("ReadAndAllocateString"), or the shared empty string for L <= 0. Release with MemFree.
    char* ReadAndAllocateString();

    void WriteBool(bool value);
    void WriteByte(int8_t value);
    void WriteInt(int32_t value);
    void WriteFloat(float value);
    void WriteInt64(int64_t value);

    bool IsBigEndian() const { return bigEndian_; }
    Stream* GetSource() const { return source_; }

private:
    // Reads size bytes of a value into a zeroed buffer and swaps them in big-endian mode.
    void ReadValue(uint8_t* bytes, int32_t size, bool swappable);
    void WriteValue(uint8_t* bytes, int32_t size, bool swappable);
    // Appends up to count bytes, growing the string only by what comes; the count appended.
    int64_t ReadAppend(std::string& out, int64_t count);
    // Reads and drops up to count bytes.
    void Discard(int64_t count);

    Stream* source_;
    bool bigEndian_;
};
