// The game's streams: buffer streams (growable and over external buffers), typed data streams
// and whole files loaded through the engine file system.
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"

#include "../DeviceApplication.h"
#include "TestSupport.h"

#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes ints so that values above 127, such as 0xFF, can stand in the braces without a narrowing
// error. Zero bytes are kept, since the string counts its length.
std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(v);
    return out;
}

// A stream over a copy of the bytes (read-only in spirit: mode 1).
struct Source {
    // The stream points into data, so data has to be declared first: members are built in
    // declaration order, and the stream's initializer already reads its size and address. A copied
    // or moved Source would not have its stream pointing at its own string.
    explicit Source(std::string bytes) : data(std::move(bytes)), stream(1, int32_t(data.size()), data.data()) {}
    std::string data;
    BufferStream stream;
};

// Hands out at most a few bytes per read, and nothing after its end.
class TrickleStream : public Stream {
public:
    // Sets the base class's open flag directly, as there is nothing here to open.
    TrickleStream(std::string data, int32_t perRead) : data_(std::move(data)), perRead_(perRead) { open_ = true; }
    // The smallest of the request, the per-read limit and the bytes left decides. With 10 bytes
    // and a limit of 3, large requests give 3, 3, 3, 1 and then 0. A position past the end makes
    // the last term negative, which also gives 0.
    int32_t Read(void* buffer, int32_t length) override {
        int32_t n = std::min({length, perRead_, int32_t(data_.size()) - at_});
        if (n <= 0) return 0;
        std::memcpy(buffer, data_.data() + at_, size_t(n));
        at_ += n;
        reads++;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    // The origin is ignored: the offset becomes the position, counted from the start and not
    // checked against the data.
    int32_t Seek(int32_t offset, int32_t) override { return at_ = offset; }
    int32_t Tell() override { return at_; }
    int reads = 0;

private:
    std::string data_;
    int32_t perRead_;
    int32_t at_ = 0;
};

// Walks one growable stream through its life: filling the inline buffer, moving to an allocated
// block, closing and being reset. A pointer from GetData holds only until the stream grows or
// closes, as the comparisons with inlineData show.
TEST(BufferStream, GrowsFromTheInlineBufferToTwiceWhatIsNeeded) {
    BufferStream s(3, 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_TRUE(s.IsGrowable());
    const uint8_t* inlineData = s.GetData();
    std::string first(1024, 'a');
    EXPECT_EQ(s.Write(first.data(), 1024), 1024);
    EXPECT_EQ(s.GetCapacity(), 1024);
    EXPECT_EQ(s.GetData(), inlineData) << "1024 bytes stay inline";
    EXPECT_EQ(s.Write("b", 1), 1);
    // The capacity becomes twice the length needed, not twice the old capacity: (1024 + 1) * 2 =
    // 2050.
    EXPECT_EQ(s.GetCapacity(), 2050);
    EXPECT_NE(s.GetData(), inlineData);
    EXPECT_EQ(s.GetLength(), 1025);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), 1025), first + "b");

    // A length asked for at construction is there at once, its contents to be overwritten.
    BufferStream sized(2, 4096);
    EXPECT_EQ(sized.GetLength(), 4096);
    // The same rule applies at construction: 4096 * 2 = 8192, with the position still at the
    // start.
    EXPECT_EQ(sized.GetCapacity(), 8192);
    EXPECT_EQ(sized.Tell(), 0);

    // Closing lets the block go and returns to the inline buffer; the position stays, and
    // reads from there give nothing.
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetData(), inlineData);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetCapacity(), 1024);
    EXPECT_EQ(s.Tell(), 1025);
    char c;
    // The position of 1025 now lies beyond a length of 0, so there is nothing to read until Reset
    // takes it back to 0.
    EXPECT_EQ(s.Read(&c, 1), 0);
    s.Reset(3, 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Tell(), 0);
}

TEST(BufferStream, SeeksWithinTheDataAndGrowsOnlyWhenWritable) {
    struct Case {
        uint32_t mode;
        int32_t offset;
        int32_t origin;
        int32_t position;
        int32_t capacity;
    };
    // From position 4 of a growable stream holding 10 bytes.
    const Case cases[] = {
        {1, -1, 0, 0, 1024},  {1, 7, 0, 7, 1024},     {1, 3, 1, 7, 1024},    {1, -2, 2, 8, 1024},
        {1, 15, 0, 4, 1024},  {1, 5, 2, 4, 1024},     {1, -20, 1, 0, 1024},  {1, 10, 0, 10, 1024},
        {1, 99, 7, 4, 1024},  {3, 100, 0, 10, 1024},  {3, 2000, 0, 10, 4000}, {2, 2000, 0, 10, 4000},
    };
    // With 10 bytes and position 4, origin 0 counts from the start, 1 from the position (4 + 3 =
    // 7) and 2 from the end (10 - 2 = 8). A target before the start becomes 0 (4 - 20). One past
    // the end, or an unknown origin, leaves mode 1 at 4. Modes 2 and 3 go to the end of the data
    // instead, and first grow to twice the target if it exceeds the capacity: 2000 gives 4000,
    // while 100 fits in 1024.
    for (const Case& c : cases) {
        BufferStream s(c.mode, 0);
        // Mode 1 takes this write too, and the length of 10 checked below depends on it. In these
        // cases the mode decides only what a seek past the end does.
        s.Write("0123456789", 10);
        s.Seek(4, 0);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.position) << c.mode << " " << c.offset << " " << c.origin;
        EXPECT_EQ(s.Tell(), c.position);
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.mode << " " << c.offset;
        EXPECT_EQ(s.GetLength(), 10) << "seeking never extends the data";
    }
    // Over an external buffer nothing grows, whatever the mode.
    char buffer[8] = {};
    BufferStream external(3, 8, buffer);
    // The refused seek leaves the position at 0, though mode 3 would let a growable stream enlarge
    // itself.
    EXPECT_EQ(external.Seek(9, 0), 0);
    EXPECT_EQ(external.GetCapacity(), 8);
}

TEST(BufferStream, ExternalBuffersTakeWhatFitsAndAreNeverReleased) {
    std::vector<char> buffer(8, '.');
    {
        BufferStream s(3, 8, buffer.data());
        EXPECT_FALSE(s.IsGrowable());
        EXPECT_EQ(s.Write("abcde", 5), 5);
        EXPECT_EQ(s.Write("fghij", 5), 3) << "truncated at the buffer's end";
        EXPECT_EQ(s.Write("k", 1), 0);
        EXPECT_EQ(s.Tell(), 8);
        s.Seek(6, 0);
        Source more("XYZW");
        // From position 6 only two of the four bytes fit, X and Y. The 8 returned is the position
        // after the copy, not the number of bytes copied.
        EXPECT_EQ(s.CopyFrom(&more.stream, 4), 8) << "a copy stops there too";
        char out[8];
        s.Seek(0, 0);
        // Asking for 100 bytes with room for 8 is within bounds here because the stream holds no
        // more than 8.
        EXPECT_EQ(s.Read(out, 100), 8);
        EXPECT_EQ(std::string(out, 8), "abcdefXY");
        s.Close();
        // Closing keeps the external pointer, where a growable stream goes back to its inline
        // buffer.
        EXPECT_EQ(s.GetData(), reinterpret_cast<uint8_t*>(buffer.data()));
    }
    // The vector is read after the stream's destructor has run, so the memory must still belong to
    // the vector and hold what was written.
    EXPECT_EQ(std::string(buffer.data(), 8), "abcdefXY");
}

// The two kinds of copy differ in what they return: a buffer stream gives its new position, while
// the general copy gives the number of bytes moved.
TEST(BufferStream, CopiesCountOnlyTheBytesThatCame) {
    // The buffer stream's own copy: one read of the source, the position moves by what came.
    BufferStream s(3, 0);
    s.Write("head", 4);
    TrickleStream trickle("0123456789", 3);
    // Ten bytes are asked for but one read brings 3, so the result is 4 + 3 = 7.
    EXPECT_EQ(s.CopyFrom(&trickle, 10), 7);
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), 7), "head012");
    EXPECT_EQ(s.CopyFrom(&trickle, 5000), 10) << "growing for the asked size, keeping what came";
    EXPECT_EQ(s.GetLength(), 10);

    // Every other stream's copy: pieces of 1024 until a read comes up short.
    BufferStream target(3, 0);
    DataStream data(&target, 0);
    std::string long3000(3000, 'x');
    // The alphabet's 26 letters do not divide 1024 evenly, so a piece that landed in the wrong
    // place or came twice would change the text.
    for (size_t i = 0; i < long3000.size(); ++i) long3000[i] = char('a' + i % 26);
    TrickleStream whole(long3000, 1024);
    // The source's limit equals the piece size, so the reads bring 1024, 1024 and 952 bytes. The
    // last is short and ends the copy at 3000.
    EXPECT_EQ(data.CopyFrom(&whole, 5000), 3000);
    EXPECT_EQ(target.GetLength(), 3000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target.GetData()), 3000), long3000);
    TrickleStream shortReads("abcdefgh", 3);
    EXPECT_EQ(data.CopyFrom(&shortReads, 8), 3) << "a short read ends the copy";
    EXPECT_EQ(target.GetLength(), 3003);
    EXPECT_EQ(data.CopyFrom(nullptr, 8), 0);
}

TEST(DataStream, ReadsTypedValuesInBothByteOrders) {
    struct Case {
        std::string bytes;
        int32_t mode;
        int64_t expected;
        char kind;  // b byte, s short, i int, l int64, o bool
    };
    // In mode 1 shorts and ints are big-endian, but 64-bit values keep the little-endian order: a
    // 1 in the fifth byte is 1 << 32 in both modes. Missing bytes are zeroed before any swap, so
    // 01 02 read as an int gives 0x0201 in mode 0 and 0x01020000 in mode 1.
    const Case cases[] = {
        {bytesOf({0x01, 0, 0, 0}), 0, 1, 'i'},
        {bytesOf({0, 0, 0, 0x01}), 1, 1, 'i'},
        {bytesOf({0xFE, 0xFF, 0xFF, 0xFF}), 0, -2, 'i'},
        {bytesOf({0x34, 0x12}), 0, 0x1234, 's'},
        {bytesOf({0x12, 0x34}), 1, 0x1234, 's'},
        {bytesOf({0xFF, 0xFF}), 1, -1, 's'},
        {bytesOf({0x80}), 1, -128, 'b'},
        {bytesOf({0x02}), 0, 1, 'o'},
        {bytesOf({0x01, 0, 0, 0, 0, 0, 0, 0}), 0, 1, 'l'},
        {bytesOf({0x01, 0, 0, 0, 0, 0, 0, 0}), 1, 1, 'l'},
        {bytesOf({0, 0, 0, 0, 0x01, 0, 0, 0}), 1, int64_t(1) << 32, 'l'},
        // Short reads: zero bytes for what did not come.
        {bytesOf({0x01, 0x02}), 0, 0x0201, 'i'},
        {bytesOf({0x01, 0x02}), 1, 0x01020000, 'i'},
        {bytesOf({0x05}), 0, 5, 's'},
        {std::string(), 0, 0, 'l'},
    };
    for (const Case& c : cases) {
        Source src(c.bytes);
        DataStream d(&src.stream, c.mode);
        int64_t got = 0;
        // Widening to int64_t keeps the sign, which shows that ReadByte is signed: 0x80 comes out
        // as -128. A bool byte of 2 comes out as 1.
        switch (c.kind) {
        case 'b': got = d.ReadByte(); break;
        case 's': got = d.ReadShort(); break;
        case 'i': got = d.ReadInt(); break;
        case 'l': got = d.ReadInt64(); break;
        case 'o': got = d.ReadBool(); break;
        }
        EXPECT_EQ(got, c.expected) << c.kind << " mode " << c.mode << " of " << c.bytes.size() << " bytes";
    }
}

TEST(DataStream, WritesWhatItReadsAndPeeksWithoutMoving) {
    for (int32_t mode : {0, 1}) {
        BufferStream buffer(3, 0);
        DataStream out(&buffer, mode);
        out.WriteBool(true);
        out.WriteByte(-3);
        out.WriteInt(0x01020304);
        out.WriteFloat(-1.5f);
        out.WriteInt64(-1234567890123LL);
        // The values start at offsets 0, 1, 2, 6 and 10, which is where the raw checks below look:
        // raw[2] is the int's first byte and raw[10] the 64-bit value's.
        EXPECT_EQ(buffer.GetLength(), 1 + 1 + 4 + 4 + 8);
        const uint8_t* raw = buffer.GetData();
        EXPECT_EQ(raw[2], mode == 1 ? 0x01 : 0x04) << "ints are swapped in big-endian mode";
        EXPECT_EQ(raw[10], uint8_t(-1234567890123LL & 0xFF)) << "64-bit values never are";

        // Writer and reader share the buffer's position, which stands at 18 after the writes, so
        // it must go back to 0 before reading.
        buffer.Seek(0, 0);
        DataStream in(&buffer, mode);
        EXPECT_TRUE(in.ReadBool());
        EXPECT_EQ(in.ReadByte(), -3);
        EXPECT_EQ(in.PeekInt(), 0x01020304);
        // Still 2, just after the bool and the byte: the peek has put the position back.
        EXPECT_EQ(in.Tell(), 2);
        EXPECT_EQ(in.ReadInt(), 0x01020304);
        EXPECT_EQ(in.ReadFloat(), -1.5f);
        EXPECT_EQ(in.ReadInt64(), -1234567890123LL);
        EXPECT_EQ(in.ReadInt(), 0) << "at the end";
    }

    Source src("peek then read");
    char peeked[4], read[4];
    EXPECT_EQ(src.stream.Peek(peeked, 4), 4);
    EXPECT_EQ(src.stream.Tell(), 0);
    EXPECT_EQ(src.stream.Read(read, 4), 4);
    EXPECT_EQ(std::string(peeked, 4), std::string(read, 4));
    DataStream d(&src.stream, 0);
    EXPECT_EQ(d.Peek(peeked, 4), 4);
    EXPECT_EQ(d.Read(read, 4), 4);
    EXPECT_EQ(std::string(peeked, 4), std::string(read, 4));
    d.Skip(2);
    // Four bytes were read from the source directly, four through d, and two were skipped: 4 + 4 +
    // 2 = 10. The peeks count for nothing.
    EXPECT_EQ(src.stream.Tell(), 10) << "a data stream shares its source's position";
}

TEST(DataStream, ReadsStringsWithoutTrustingTheirLengths) {
    {
        Source src(bytesOf({3, 0, 'a', 'b', 'c', 0, 'n'}));
        DataStream d(&src.stream, 0);
        std::string text = "old";
        EXPECT_TRUE(d.ReadShortString(text));
        EXPECT_EQ(text, "abc");
        // Two bytes of count, three of text and the zero after them, which the count leaves out
        // but the read consumes.
        EXPECT_EQ(d.Tell(), 6);
    }
    {
        Source src(bytesOf({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'h', 'i'}));
        DataStream d(&src.stream, 0);
        std::string text = "kept";
        EXPECT_TRUE(d.ReadString(text));
        EXPECT_EQ(text, "kept") << "a zero length leaves the string as it was";
        // The count of -1 uses up its four bytes and no more, so the next read finds the count of
        // 2 in its place.
        EXPECT_FALSE(d.ReadString(text));
        EXPECT_EQ(text, "") << "a negative length reads as empty";
        EXPECT_TRUE(d.ReadString(text));
        EXPECT_EQ(text, "hi");
    }
    {
        // A length far beyond the data: the string holds what came.
        Source src(bytesOf({0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'}));
        DataStream d(&src.stream, 0);
        std::string text;
        EXPECT_FALSE(d.ReadString(text));
        EXPECT_EQ(text, "xy");
        // The claimed length is 2147483647, so this shows that the string's memory follows the
        // bytes that arrive and not the count.
        EXPECT_LT(text.capacity(), size_t(1) << 20);
    }
    {
        Source src(bytesOf({6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'x', 'y', 'z'}));
        DataStream d(&src.stream, 0);
        char buffer[4];
        // Six bytes are announced and the buffer holds three plus the terminator. The other three
        // are still consumed, or the int after them would be read from 'd', 'e', 'f'.
        EXPECT_STREQ(d.ReadCString(buffer, sizeof buffer), "abc") << "at most size - 1 bytes";
        EXPECT_EQ(d.ReadInt(), 1) << "the rest of the string was skipped";
        EXPECT_STREQ(d.ReadCString(buffer, sizeof buffer), "");
        EXPECT_STREQ(d.ReadCString(buffer, sizeof buffer), "xyz");
    }
    {
        Source src(bytesOf({0, 0, 0, 0, 4, 0, 0, 0, 't', 'e', 'x', 't', 0xFF, 0xFF, 0xFF, 0x7F, 'a'}));
        DataStream d(&src.stream, 0);
        char* empty = d.ReadAndAllocateString();
        // A count of 0 gives the shared empty string instead of a new block. Callers may still
        // pass each result to MemFree, and the shared string must survive that, as the next lines
        // check.
        EXPECT_EQ(empty, MemEmptyString());
        MemFree(empty);
        EXPECT_EQ(*MemEmptyString(), '\0');
        char* text = d.ReadAndAllocateString();
        EXPECT_STREQ(text, "text");
        MemFree(text);
        char* cut = d.ReadAndAllocateString();
        EXPECT_STREQ(cut, "a");
        MemFree(cut);
    }
    // Large strings arrive piecewise from a source that trickles.
    std::string big(100000, 'q');
    // The four count bytes are little-endian: 0x000186A0 is 100000, the length of the text that
    // follows.
    TrickleStream trickle(bytesOf({0xA0, 0x86, 0x01, 0}) + big, 100001);
    DataStream d(&trickle, 0);
    char* text = d.ReadAndAllocateString();
    EXPECT_EQ(std::strlen(text), big.size());
    MemFree(text);
}

TEST(DataStream, CopiesTheSourcesOpenFlagOnce) {
    BufferStream open(3, 0);
    DataStream d(&open, 0);
    EXPECT_TRUE(d.IsOpen());
    open.Close();
    // IsOpen on a data stream therefore does not tell whether its source is open now.
    EXPECT_TRUE(d.IsOpen()) << "a copy taken at construction";
    d.Close();
    EXPECT_FALSE(d.IsOpen());
    DataStream none(nullptr, 0);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.ReadInt(), 0);
}

TEST(FileBufferStream, LoadsWholeFilesThroughTheEngineFileSystem) {
    gametest::DeviceApplication app;
    const std::string content = "table data \x01\x02\x03";
    ASSERT_TRUE(kztest::writeFile(app.data() + "/table.bin", content));
    {
        FileBufferStream s("table.bin", 1);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_EQ(s.GetLength(), int32_t(content.size()));
        DataStream d(&s, 0);
        EXPECT_EQ(d.ReadInt(), int32_t(0x6c626174)) << "'tabl'";
        // GetData points at the start of the file whatever has been read, so the four bytes taken
        // by ReadInt are included.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), content.size()), content);
    }
    // Archives of the device's file system come first.
    ASSERT_EQ(kztest::run("cd " + kztest::shellQuote(app.data()) + " && mkdir -p z && printf zipped > z/table.bin && cd z && zip -q ../pack.zip table.bin"), 0);
    ASSERT_TRUE(app.fileSystem()->addZipFileArchive("pack.zip", true, false, 1));
    {
        // The loose table.bin is still in the data folder, so the same name now has two candidates
        // and the archive's copy wins.
        FileBufferStream s("table.bin", 1);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), size_t(s.GetLength())), "zipped");
    }
    ASSERT_TRUE(kztest::writeFile(app.data() + "/empty.bin", ""));
    FileBufferStream empty("empty.bin", 1);
    EXPECT_TRUE(empty.IsOpen()) << "found, if empty";
    EXPECT_EQ(empty.GetLength(), 0);

    // A missing file differs from an empty one by its closed state. It also has no inline buffer
    // to fall back on: the capacity is 0 and the data pointer null.
    FileBufferStream missing("missing.bin", 1);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetLength(), 0);
    EXPECT_EQ(missing.GetCapacity(), 0);
    EXPECT_EQ(missing.GetData(), nullptr);

    // The odd start value shows that a failed load does not write to the size.
    int32_t size = -7;
    EXPECT_EQ(LoadFileToMemory("missing.bin", &size), nullptr);
    EXPECT_EQ(size, -7);
    // The size may be left out with a null pointer. The block belongs to the caller, who releases
    // it with MemFree.
    void* block = LoadFileToMemory("table.bin", nullptr);
    ASSERT_NE(block, nullptr);
    MemFree(block);
}

// No DeviceApplication is made here, so GetDevice has to be null. That also needs those of earlier
// tests in the same process to have cleared the device when they ended.
TEST(FileBufferStream, WithoutADeviceNothingLoads) {
    EXPECT_EQ(Application::GetDevice(), nullptr);
    FileBufferStream s("anything.bin", 1);
    EXPECT_FALSE(s.IsOpen());
}

} // namespace
