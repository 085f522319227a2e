#include "swfplayer/movie/SwfStream.h"

#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfGeometry.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

SwfStream::SwfStream(SwfFile* file, bool sourceFlag) : source_(sourceFlag ? 1 : 0), file_(file) {
    scratch_.reserve(256);
}

SwfStream::~SwfStream() = default;

void SwfStream::readBytes(void* destination, int32_t count) {
    int32_t got = file_ ? file_->readBytes(destination, count) : 0;
    if (got < 0) got = 0;
    if (got < count) std::memset(static_cast<uint8_t*>(destination) + got, 0, size_t(count - got));
}

uint32_t SwfStream::readUInt(int n) {
    if (n <= 0) return 0;
    if (n > 32) n = 32;
    uint32_t result = 0;
    while (n > 0) {
        if (remainingBits_ == 0) {
            readBytes(&currentByte_, 1);
            remainingBits_ = 8;
        }
        if (n < remainingBits_) {
            int shift = remainingBits_ - n;
            result |= uint32_t(currentByte_) >> shift;
            currentByte_ &= uint8_t((1u << shift) - 1);
            remainingBits_ = uint8_t(shift);
            return result;
        }
        n -= remainingBits_;
        result |= n >= 32 ? 0 : uint32_t(currentByte_) << n;
        currentByte_ = 0;
        remainingBits_ = 0;
    }
    return result;
}

int32_t SwfStream::readSInt(int n) {
    if (n <= 0) return 0;
    if (n > 32) n = 32;
    uint32_t value = readUInt(n);
    if (n < 32 && (value & (1u << (n - 1)))) value |= ~0u << n;
    return int32_t(value);
}

uint8_t SwfStream::readU8() {
    align();
    uint8_t b;
    readBytes(&b, 1);
    return b;
}

uint16_t SwfStream::readU16() {
    align();
    uint8_t b[2];
    readBytes(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t SwfStream::readU32() {
    align();
    uint8_t b[4];
    readBytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

double SwfStream::readDouble() {
    align();
    uint8_t b[8];
    readBytes(b, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float SwfStream::readFixed() {
    return float(int32_t(readU32())) * (1.0f / 65536.0f);
}

float SwfStream::readHalfFloat() {
    uint16_t h = readU16();
    uint32_t sign = (h >> 15) & 1;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits = sign << 31 | mantissa << 13;
    if (exponent != 0) bits += (exponent + 111) << 23;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float SwfStream::readFloat() {
    uint32_t bits = readU32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t SwfStream::readEncodedU32() {
    uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t b = readU8();
        if (i == 4) {
            result |= b << 28;
            break;
        }
        result |= (b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
    }
    return result;
}

void SwfStream::finishString(SwfString* out) {
    scratch_.pushBack(0);
    if (out) *out = scratch_.data();
}

void SwfStream::readString(SwfString* out) {
    align();
    scratch_.resize(0);
    for (;;) {
        uint8_t c = 0;
        // The end of the data ends the string too.
        if (!file_ || file_->readBytes(&c, 1) != 1 || c == 0) break;
        scratch_.pushBack(char(c));
    }
    finishString(out);
}

void SwfStream::readStringWithLength(SwfString* out) {
    int32_t length = readU8();
    readFixedString(length, out);
}

void SwfStream::readFixedString(int32_t length, SwfString* out) {
    align();
    scratch_.resize(0);
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = 0;
        if (!file_ || file_->readBytes(&c, 1) != 1) break;
        scratch_.pushBack(char(c));
    }
    finishString(out);
}

int32_t SwfStream::getPosition() {
    return file_ ? file_->position() : 0;
}

int32_t SwfStream::setPosition(int32_t position) {
    align();
    return file_ ? file_->seekTo(position) : -1;
}

int SwfStream::openTag() {
    align();
    uint16_t code = readU16();
    int type = code >> 6;
    int64_t length = code & 0x3F;
    if (length == 0x3F) length = readU32();
    int64_t end = int64_t(getPosition()) + length;
    tagStack_.pushBack(end > INT32_MAX ? INT32_MAX : int32_t(end));
    return type;
}

void SwfStream::closeTag() {
    if (tagStack_.empty()) return;
    int32_t end = tagStack_.back();
    tagStack_.popBack();
    setPosition(end);
    remainingBits_ = 0;
}

int32_t SwfStream::getTagEndPosition() {
    return tagStack_.empty() ? getPosition() : tagStack_.back();
}

int32_t SwfStream::bytesLeftInTag() {
    int32_t left = getTagEndPosition() - getPosition();
    return left > 0 ? left : 0;
}

// --- records ---------------------------------------------------------------------------------

namespace {

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

void SwfRect::read(SwfStream* in) {
    in->align();
    int n = int(in->readUInt(5));
    xmin = float(in->readSInt(n));
    xmax = float(in->readSInt(n));
    ymin = float(in->readSInt(n));
    ymax = float(in->readSInt(n));
}

void SwfMatrix::read(SwfStream* in) {
    in->align();
    setIdentity();
    if (in->readBool()) {
        int n = int(in->readUInt(5));
        a = finiteOrZero(float(in->readSInt(n)) / 65536.0f);
        d = finiteOrZero(float(in->readSInt(n)) / 65536.0f);
    }
    if (in->readBool()) {
        int n = int(in->readUInt(5));
        c = finiteOrZero(float(in->readSInt(n)) / 65536.0f);
        b = finiteOrZero(float(in->readSInt(n)) / 65536.0f);
    }
    int n = int(in->readUInt(5));
    tx = finiteOrZero(float(in->readSInt(n)));
    ty = finiteOrZero(float(in->readSInt(n)));
}

namespace {

void readCxform(SwfCxform* cx, SwfStream* in, bool withAlpha) {
    in->align();
    bool hasAdd = in->readBool();
    bool hasMult = in->readBool();
    int n = int(in->readUInt(4));
    int channels = withAlpha ? 4 : 3;
    cx->setIdentity();
    if (hasMult) {
        for (int i = 0; i < channels; ++i) cx->m[i][0] = finiteOrZero(float(in->readSInt(n)) / 256.0f);
    }
    if (hasAdd) {
        for (int i = 0; i < channels; ++i) cx->m[i][1] = finiteOrZero(float(in->readSInt(n)));
    }
}

} // namespace

void SwfCxform::readRgb(SwfStream* in) {
    readCxform(this, in, false);
}

void SwfCxform::readRgba(SwfStream* in) {
    readCxform(this, in, true);
}

void SwfColor::readRgb(SwfStream* in) {
    r = in->readU8();
    g = in->readU8();
    b = in->readU8();
    a = 255;
}

void SwfColor::readRgba(SwfStream* in) {
    r = in->readU8();
    g = in->readU8();
    b = in->readU8();
    a = in->readU8();
}

void SwfColor::read(SwfStream* in, int tagType) {
    if (tagType >= 23) {
        readRgba(in);
    } else {
        readRgb(in);
    }
}

} // namespace swfplayer
