/*
 * Feeds hand-built byte sequences to SwfStream and checks both the decoded value and the position
 * afterwards, since a wrong position would spoil whatever is read next. The tests go from bit
 * fields and numbers to strings, then to nested tags, and last to the records (rectangle, matrix,
 * colour transform, colour) that read themselves from a stream. Bit fields are taken from the high
 * bit down and byte-sized reads start at the next whole byte, while multi-byte integers are
 * little-endian.
 */
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/movie/SwfStream.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace swfplayer;

namespace {

// A stream over bytes in memory.
struct Over {
    // Each member is built from the one before it, and C++ initializes members in declaration
    // order, so source, file and stream must stay declared in this sequence. The stream gets a raw
    // pointer to the file, which Over owns.
    explicit Over(std::vector<uint8_t> bytes) : source(std::move(bytes)), file(source.open()), stream(file.get(), false) {}
    swftest::MemorySource source;
    std::unique_ptr<SwfFile> file;
    SwfStream stream;
};

// Each case runs its reads on a fresh stream and returns the result as a double, which holds
// 32-bit integers exactly, so one table serves signed, unsigned and floating reads.
TEST(SwfStream, FieldsAndNumbers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::function<double(SwfStream&)> read;
        double expected;
        int32_t position;   // after the reads
    };
    // Some values worked out: readFixed takes 00 80 01 00 as 0x00018000, and 98304 / 65536 = 1.5.
    // readEncodedU32 joins 7 bits per byte, low group first, so 80 01 is 0 + (1 << 7) = 128. The
    // half float uses an exponent bias of 16: 3C00 has exponent 15, giving 2^-1 = 0.5, and 7C00
    // has exponent 31, giving 2^15 = 32768 instead of infinity. In the mixed read, 0x1234 * 10 - 2
    // = 46598.
    const Case cases[] = {
        {"readUInt(0) reads nothing", {0xFF}, [](SwfStream& s) { return double(s.readUInt(0) + s.readSInt(0)); }, 0, 0},
        {"readSInt(1) of a 1 bit", {0x80}, [](SwfStream& s) { return double(s.readSInt(1)); }, -1, 1},
        {"readSInt(5) of 10000", {0x80}, [](SwfStream& s) { return double(s.readSInt(5)); }, -16, 1},
        {"readSInt(32) keeps the sign", {0xFF, 0xFF, 0xFF, 0xFE}, [](SwfStream& s) { return double(s.readSInt(32)); }, -2, 4},
        {"3 bits then readU8 drops the other 5", {0xE0, 0x42},
         [](SwfStream& s) { return s.readUInt(3) * 1000.0 + s.readU8(); }, 7066, 2},
        // 000000|11 1111 0000|11 -> the 12-bit field 1111 1100 0011 across three bytes
        {"12 bits from bit 6", {0x03, 0xF0, 0xC0}, [](SwfStream& s) { s.readUInt(6); return double(s.readUInt(12)); }, 0xFC3, 3},
        {"readFixed 00 80 01 00", {0x00, 0x80, 0x01, 0x00}, [](SwfStream& s) { return double(s.readFixed()); }, 1.5, 4},
        {"readFixed 00 00 FF FF", {0x00, 0x00, 0xFF, 0xFF}, [](SwfStream& s) { return double(s.readFixed()); }, -1.0, 4},
        {"readEncodedU32 80 01", {0x80, 0x01, 0x77}, [](SwfStream& s) { return double(s.readEncodedU32()); }, 128, 2},
        {"readEncodedU32 05", {0x05, 0x77}, [](SwfStream& s) { return double(s.readEncodedU32()); }, 5, 1},
        {"readEncodedU32 of five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x77},
         [](SwfStream& s) { return double(s.readEncodedU32()); }, 4294967295.0, 5},
        {"half float 3C00", {0x00, 0x3C}, [](SwfStream& s) { return double(s.readHalfFloat()); }, 0.5, 2},
        {"half float C000", {0x00, 0xC0}, [](SwfStream& s) { return double(s.readHalfFloat()); }, -1.0, 2},
        {"half float 7C00 is no infinity", {0x00, 0x7C}, [](SwfStream& s) { return double(s.readHalfFloat()); }, 32768.0, 2},
        {"readFloat", {0x00, 0x00, 0xC0, 0x3F}, [](SwfStream& s) { return double(s.readFloat()); }, 1.5, 4},
        {"readDouble", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, [](SwfStream& s) { return s.readDouble(); }, 1.5, 8},
        {"readU16 and readS16", {0x34, 0x12, 0xFE, 0xFF}, [](SwfStream& s) { return s.readU16() * 10.0 + s.readS16(); }, 46598, 4},
        {"reads past the end give zeros", {0x01}, [](SwfStream& s) { return double(s.readU32()); }, 1, 1},
    };
    for (const Case& c : cases) {
        Over in(c.bytes);
        EXPECT_EQ(c.read(in.stream), c.expected) << c.what;
        // Checked in a statement of its own so that the read has finished. For input that runs
        // out, the position stays at the end of the data: 1 after a readU32 over one byte.
        EXPECT_EQ(in.stream.getPosition(), c.position) << c.what;
    }
}

TEST(SwfStream, Strings) {
    // One string receives each of the reads below, so every read must replace the earlier text and
    // not append to it.
    SwfString out;
    Over withLength({0x03, 'a', 0x00, 'b', 'z'});
    // The length byte 3 covers 'a', 0 and 'b'. The position moves past all of them to 1 + 3 = 4,
    // although the text seen through c_str ends at the embedded zero.
    withLength.stream.readStringWithLength(&out);
    EXPECT_STREQ(out.c_str(), "a");
    EXPECT_EQ(withLength.stream.getPosition(), 4);

    Over plain({'h', 'i', 0, 'x', 'y'});
    plain.stream.readString(&out);
    EXPECT_STREQ(out.c_str(), "hi");
    // Reading leaves no hash cached; a hash kept from earlier contents would no longer match the
    // text.
    EXPECT_EQ(out.cachedHash(), SwfString::kNoHash);
    // A string the data ends inside stops there.
    plain.stream.readString(&out);
    EXPECT_STREQ(out.c_str(), "xy");
    EXPECT_EQ(plain.stream.getPosition(), 5);

    Over fixed({'a', 'b', 'c', 'd'});
    fixed.stream.readFixedString(3, &out);
    EXPECT_STREQ(out.c_str(), "abc");
    // One byte remains of the 100 asked for, so the result is cut to what is there.
    fixed.stream.readFixedString(100, &out);
    EXPECT_STREQ(out.c_str(), "d");

    // A long string must arrive whole; the terminator pushed next is not part of the length.
    std::vector<uint8_t> longText(300, 'q');
    longText.push_back(0);
    Over big(longText);
    big.stream.readString(&out);
    EXPECT_EQ(out.length(), 300);
}

TEST(SwfStream, TagsNestAndCloseAtTheirEnds) {
    // Long form 0x003F with length 10 (type 0); inside it a short tag of type 2, length 3.
    std::vector<uint8_t> bytes = {0x3F, 0x00, 10, 0, 0, 0, 0x83, 0x00, 1, 2, 3, 9, 9, 9, 9, 9, 0x40, 0x00};
    Over in(bytes);
    // A tag header is 16 bits, type in the upper 10 and length in the lower 6, where 63 announces
    // a 32-bit length. Here the body starts at 2 + 4 = 6 and ends at 6 + 10 = 16. The inner header
    // 0x0083 is (2 << 6) | 3, with its body from 8 to 11.
    EXPECT_EQ(in.stream.openTag(), 0);
    EXPECT_EQ(in.stream.getTagEndPosition(), 16);
    EXPECT_EQ(in.stream.openTag(), 2);
    EXPECT_EQ(in.stream.getTagEndPosition(), 11);
    EXPECT_EQ(in.stream.openTagCount(), 2);
    in.stream.readUInt(3);   // a partial read, bits pending
    in.stream.closeTag();
    EXPECT_EQ(in.stream.getPosition(), 11);
    // Reads the whole byte at 11, which shows that closeTag dropped the 5 bits left over from the
    // partial read.
    EXPECT_EQ(in.stream.readU8(), 9);
    in.stream.closeTag();
    EXPECT_EQ(in.stream.getPosition(), 16);
    EXPECT_EQ(in.stream.openTag(), 1);   // 0x0040: type 1, length 0, no length word
    EXPECT_EQ(in.stream.getTagEndPosition(), 18);
    in.stream.closeTag();
    // A loader that read past its tag (type 0, length 2) is moved back to its end.
    Over back({0x02, 0x00, 1, 2, 3, 4});
    back.stream.openTag();
    // Takes bytes 2 to 5, two more than the tag holds, and so ends at 6 while the tag ends at 4.
    back.stream.readU32();
    EXPECT_EQ(back.stream.getPosition(), 6);
    back.stream.closeTag();
    EXPECT_EQ(back.stream.getPosition(), 4);
    back.stream.closeTag();   // no tag open: nothing happens
    EXPECT_EQ(back.stream.getPosition(), 4);
}

TEST(SwfStream, Records) {
    // RECT: 15 bits each: 0, 9600, 0, 6400.
    Over r({0x78, 0x00, 0x04, 0xB0, 0x00, 0x00, 0x0C, 0x80, 0x00});
    SwfRect rect;
    // The first 5 bits give the field width, 15, and 5 + 4 * 15 = 65 bits occupy 9 bytes.
    rect.read(&r.stream);
    EXPECT_EQ(rect.xmax, 9600);
    EXPECT_EQ(rect.ymax, 6400);
    EXPECT_EQ(r.stream.getPosition(), 9);

    // MATRIX with scale 2.0 / 0.5 (17 bits), rotate 1.0 / -1.0 (18 bits), translate 20, -40 (7).
    // Written bit by bit below.
    std::vector<int> bits;
    // Appends the low n bits of v, highest first, which is the order the stream reads them in.
    // Negative values are passed as their two's complement in n bits.
    auto put = [&bits](int n, int64_t v) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(int((v >> i) & 1));
    };
    // A presence bit, a 5-bit width, then two 19-bit values in 16.16 fixed point: 2 << 16 is 2.0
    // and 1 << 15 is 0.5.
    put(1, 1), put(5, 19), put(19, 2 << 16), put(19, 1 << 15);
    // (1 << 18) - (1 << 16) is -65536 in 18 bits, that is -1.0.
    put(1, 1), put(5, 18), put(18, 1 << 16), put(18, (1 << 18) - (1 << 16));
    // Translation has no presence bit, just a width and two whole numbers. In 7 bits 128 - 40 = 88
    // reads back as -40.
    put(5, 7), put(7, 20), put(7, (1 << 7) - 40);
    std::vector<uint8_t> bytes((bits.size() + 7) / 8);
    // Bit i goes into byte i / 8, counted from the top bit. The vector starts zeroed, so the OR is
    // enough and the unused bits of the last byte stay 0.
    for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    Over m(bytes);
    SwfMatrix matrix;
    matrix.read(&m.stream);
    EXPECT_FLOAT_EQ(matrix.a, 2.0f);
    EXPECT_FLOAT_EQ(matrix.d, 0.5f);
    EXPECT_FLOAT_EQ(matrix.c, 1.0f);    // RotateSkew0
    EXPECT_FLOAT_EQ(matrix.b, -1.0f);   // RotateSkew1
    EXPECT_FLOAT_EQ(matrix.tx, 20);
    EXPECT_FLOAT_EQ(matrix.ty, -40);
    Over identity({0x00});
    // Reads into the matrix filled above: with no scale, no rotation and a translation width of 0,
    // the old values must be reset and not kept.
    matrix.read(&identity.stream);
    EXPECT_TRUE(matrix.isIdentity());

    struct Cx {
        const char* what;
        std::vector<uint8_t> bytes;
        bool alpha;
        // Expected factors and offsets for red, green, blue and alpha. Factors are stored in
        // 256ths, so 128 becomes 0.5; a part missing from the record leaves factor 1 and offset 0.
        float mult[4], add[4];
    };
    // HasAdd 1, HasMult 0, Nbits 10: adds 5, -3, 100 (and 7 for alpha).
    // 1 0 1010 | 0000000101 | 1111111101 | 0001100100 | 0000000111
    const Cx cxs[] = {
        {"adds only", {0xA8, 0x05, 0xFF, 0x46, 0x40}, false, {1, 1, 1, 1}, {5, -3, 100, 0}},
        {"adds only with alpha", {0xA8, 0x05, 0xFF, 0x46, 0x40, 0x1C}, true, {1, 1, 1, 1}, {5, -3, 100, 7}},
        // HasAdd 0, HasMult 1, Nbits 10: 256 (1.0), 128, 0.
        // 0 1 1010 | 0100000000 | 0010000000 | 0000000000
        {"multiply 256 is 1.0", {0x69, 0x00, 0x20, 0x00, 0x00}, false, {1, 0.5f, 0, 1}, {0, 0, 0, 0}},
    };
    for (const Cx& c : cxs) {
        Over in(c.bytes);
        SwfCxform cx;
        cx.m[3][1] = 55;   // overwritten: a record starts from the identity
        if (c.alpha) {
            cx.readRgba(&in.stream);
        } else {
            cx.readRgb(&in.stream);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(cx.m[i][0], c.mult[i]) << c.what << " channel " << i;
            EXPECT_FLOAT_EQ(cx.m[i][1], c.add[i]) << c.what << " channel " << i;
        }
    }

    Over colours({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    SwfColor colour;
    // With 22 the colour takes three bytes and alpha is set to 255. With 23 it takes four, so the
    // next read starts at byte 4 and finds its alpha in 7.
    colour.read(&colours.stream, 22);
    EXPECT_EQ(colour.b, 3);
    EXPECT_EQ(colour.a, 255);
    colour.read(&colours.stream, 23);
    EXPECT_EQ(colour.r, 4);
    EXPECT_EQ(colour.a, 7);
}

} // namespace
