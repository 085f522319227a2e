#pragma once
// The reader every part of the player takes movie data through: bit fields (most significant
// bit first), little-endian integers, fixed and floating-point numbers, strings, the stack of
// open tags with their end positions, and the small records movie files repeat everywhere.
//
// Reads past the end of the data give zero bytes (the file delivers nothing there), and a
// string read stops at the end of the data: a cut file ends the tag loop instead of hanging it.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfString.h"

#include <cstdint>

namespace swfplayer {

class SwfFile;

class SwfStream : public SwfAllocated {
public:
    // sourceFlag: the file is the inflated body of a compressed movie.
    SwfStream(SwfFile* file, bool sourceFlag);
    SwfStream(const SwfStream&) = delete;
    SwfStream& operator=(const SwfStream&) = delete;
    ~SwfStream();

    bool isInflated() const { return source_ != 0; }
    SwfFile* getFile() const { return file_; }

    // Bit fields continue inside the current byte; n from 0 to 32 (0 reads nothing).
    uint32_t readUInt(int n);
    int32_t readSInt(int n);
    bool readBool() { return readUInt(1) != 0; }

    // These align first: the rest of a partly read byte is dropped.
    uint8_t readU8();
    int8_t readS8() { return int8_t(readU8()); }
    uint16_t readU16();
    int16_t readS16() { return int16_t(readU16()); }
    uint32_t readU32();
    double readDouble();
    // A 16.16 fixed value.
    float readFixed();
    // The 16-bit float of the format (exponent bias 16; 31 is not infinity).
    float readHalfFloat();
    float readFloat();
    // 1 to 5 bytes of 7 bits each, least significant first.
    uint32_t readEncodedU32();
    void readString(SwfString* out);
    // A UI8 length, then that many bytes; the string stops at an embedded zero.
    void readStringWithLength(SwfString* out);
    void readFixedString(int32_t length, SwfString* out);
    void align() {
        currentByte_ = 0;
        remainingBits_ = 0;
    }

    int32_t getPosition();
    // Aligns and seeks; the file's result.
    int32_t setPosition(int32_t position);

    // Aligns, reads a tag header (the long form included), pushes the tag's end and returns
    // its type.
    int openTag();
    // Pops the innermost tag and seeks to its end, whatever the loader read.
    void closeTag();
    // The innermost open tag's end (the current position when no tag is open).
    int32_t getTagEndPosition();
    int32_t openTagCount() const { return tagStack_.size(); }
    // The bytes between the position and the innermost tag's end (0 when none or past it).
    int32_t bytesLeftInTag();

private:
    void readBytes(void* destination, int32_t count);
    // Collects the scratch string into out, up to its first zero.
    void finishString(SwfString* out);

    uint8_t source_;
    SwfFile* file_;
    uint8_t currentByte_ = 0;
    uint8_t remainingBits_ = 0;
    SwfArray<int32_t> tagStack_;
    SwfArray<char> scratch_;
};

} // namespace swfplayer
