#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfFile.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace swfplayer;
using swftest::MemorySource;

namespace {

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

// The data compressed by Python's zlib module, followed by trailing bytes.
std::vector<uint8_t> pythonZlib(const std::vector<uint8_t>& data, const std::string& trailer, int level = 9) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in"), data.data(), data.size());
    int status = -1;
    swftest::python("import sys, zlib\n"
                    "data = open(sys.argv[1], 'rb').read()\n"
                    "open(sys.argv[2], 'wb').write(zlib.compress(data, int(sys.argv[4])) + sys.argv[3].encode())\n",
                    kztest::shellQuote(dir.file("in")) + " " + kztest::shellQuote(dir.file("out")) + " " +
                        kztest::shellQuote(trailer) + " " + std::to_string(level),
                    &status);
    EXPECT_EQ(status, 0);
    return kztest::readFile(dir.file("out"));
}

TEST(SwfFile, BufferedReader) {
    // Asking more than the file holds gives what there is, then nothing and the end.
    MemorySource small({1, 2, 3, 4, 5, 6});
    std::unique_ptr<SwfFile> source(small.open());
    std::unique_ptr<SwfFile> reader(make_buffered_reader(source.get()));
    uint8_t out[10] = {};
    EXPECT_EQ(reader->readBytes(out, 10), 6);
    EXPECT_EQ(out[5], 6);
    EXPECT_EQ(reader->readBytes(out, 10), 0);
    EXPECT_TRUE(reader->atEnd());

    // Seeks inside the held chunk read nothing from the source; beyond it they reseek it.
    MemorySource big(counting(10000));
    source.reset(big.open());
    reader.reset(make_buffered_reader(source.get()));
    EXPECT_EQ(reader->readBytes(out, 4), 4);
    EXPECT_EQ(big.bytesRead, 4096);
    EXPECT_EQ(reader->seekTo(4000), 4000);
    EXPECT_EQ(reader->readBytes(out, 2), 2);
    EXPECT_EQ(out[0], big.bytes[4000]);
    EXPECT_EQ(reader->seekTo(1), 1);
    EXPECT_EQ(reader->position(), 1);
    EXPECT_EQ(reader->readBytes(out, 1), 1);
    EXPECT_EQ(out[0], big.bytes[1]);
    EXPECT_EQ(big.bytesRead, 4096);
    EXPECT_EQ(big.seeks, 0);
    EXPECT_EQ(reader->seekTo(9000), 9000);
    EXPECT_EQ(big.seeks, 1);
    EXPECT_EQ(reader->readBytes(out, 1), 1);
    EXPECT_EQ(out[0], big.bytes[9000]);
    // A read across the chunk's end continues from the next chunk.
    std::vector<uint8_t> across(3000);
    EXPECT_EQ(reader->readBytes(across.data(), 3000), 999);
    EXPECT_EQ(across[998], big.bytes[9999]);
    EXPECT_TRUE(reader->atEnd());
    EXPECT_EQ(reader->seekEnd(), 0);
    EXPECT_EQ(reader->position(), 10000);
}

TEST(SwfFile, InflatingReader) {
    const std::vector<uint8_t> data = counting(20000);
    std::vector<uint8_t> stream = pythonZlib(data, "AFTER", 6);
    const int32_t compressedEnd = int32_t(stream.size()) - 5;
    // Bytes before the stream: the reader starts at the source's position when it is made.
    stream.insert(stream.begin(), {'H', 'E', 'A', 'D'});

    MemorySource mem(stream);
    std::unique_ptr<SwfFile> source(mem.open());
    source->seekTo(4);
    std::unique_ptr<SwfFile> reader(make_inflating_reader(source.get()));
    std::vector<uint8_t> out(data.size() + 100);
    int32_t got = 0;
    for (int32_t n; (n = reader->readBytes(out.data() + got, 3333)) > 0;) got += n;
    EXPECT_EQ(got, int32_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_TRUE(reader->atEnd());
    EXPECT_FALSE(swf_inflating_reader_failed(reader.get()));
    EXPECT_EQ(reader->position(), int32_t(data.size()));

    // Backwards restarts inflation from the stream's start and inflates 100 bytes again.
    EXPECT_EQ(reader->seekTo(5000), 5000);
    int32_t before = mem.bytesRead;
    EXPECT_EQ(reader->seekTo(100), 100);
    EXPECT_GT(mem.bytesRead, before);
    EXPECT_FALSE(reader->atEnd());
    uint8_t one = 0;
    EXPECT_EQ(reader->readBytes(&one, 1), 1);
    EXPECT_EQ(one, data[100]);
    EXPECT_EQ(reader->seekEnd(), int32_t(data.size()));

    // Closing hands back the bytes read ahead: the source stands right after the stream.
    EXPECT_EQ(reader->closeFile(), 0);
    EXPECT_EQ(source->position(), 4 + compressedEnd);
    char after[6] = {};
    EXPECT_EQ(source->readBytes(after, 5), 5);
    EXPECT_STREQ(after, "AFTER");
}

TEST(SwfFile, InflatingReaderOnBadStreams) {
    const std::vector<uint8_t> data = counting(50000);
    const std::vector<uint8_t> good = pythonZlib(data, "", 0);   // stored blocks: cuts land in data
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t atLeast;   // bytes that must come out intact first
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + 30000);
    std::vector<uint8_t> badHeader = good;
    badHeader[0] = 0x00;
    std::vector<uint8_t> badBlock = good;
    badBlock[2] = 0x07;   // block type 3, reserved
    const Case cases[] = {
        {"cut", cut, 29000},
        {"bad header", badHeader, 0},
        {"reserved block type", badBlock, 0},
    };
    for (const Case& c : cases) {
        MemorySource mem(c.bytes);
        std::unique_ptr<SwfFile> source(mem.open());
        std::unique_ptr<SwfFile> reader(make_inflating_reader(source.get()));
        std::vector<uint8_t> out(data.size());
        int32_t got = reader->readBytes(out.data(), int32_t(out.size()));
        EXPECT_GE(got, c.atLeast) << c.what;
        EXPECT_LT(got, int32_t(data.size())) << c.what;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin())) << c.what;
        EXPECT_TRUE(swf_inflating_reader_failed(reader.get())) << c.what;
        EXPECT_FALSE(reader->atEnd()) << c.what;
        // A failed reader delivers nothing more and seeks nowhere.
        EXPECT_EQ(reader->readBytes(out.data(), 10), 0) << c.what;
        EXPECT_EQ(reader->seekTo(0), got) << c.what;
    }
}

TEST(SwfFile, HostFilesAndReadInto) {
    kztest::TempDir dir;
    const std::string path = dir.file("movie.bin");
    const std::vector<uint8_t> bytes = counting(300);
    ASSERT_TRUE(kztest::writeFile(path, bytes.data(), bytes.size()));

    swftest::RecordingHost host;
    SwfFile file;
    file.openHostFile(path.c_str(), "rb");
    ASSERT_EQ(file.error, 0);
    EXPECT_EQ(host.lastMode, "rb");
    SwfByteBuffer buffer;
    ASSERT_TRUE(buffer.resize(400));
    EXPECT_EQ(file.readInto(&buffer, 400), 300);
    EXPECT_EQ(buffer.data()[299], bytes[299]);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.seekTo(10), SwfFile::kSeekOk);
    EXPECT_EQ(file.position(), 10);
    EXPECT_EQ(file.seekTo(-5), SwfFile::kSeekFailed);
    EXPECT_EQ(file.seekEnd(), 0);
    EXPECT_EQ(file.position(), 300);

    // Count -1 means the buffer's size: an empty buffer reads nothing.
    file.seekTo(0);
    SwfByteBuffer empty;
    EXPECT_EQ(file.readInto(&empty, -1), 0);
    EXPECT_EQ(file.position(), 0);

    struct Refusal {
        const char* what;
        std::string path;
        bool hostRefuses;
    };
    for (const Refusal& r : {Refusal{"missing file, stream not open", dir.file("missing"), false},
                             Refusal{"host gives nothing", path, true}}) {
        host.refuse = r.hostRefuses;
        SwfFile missing;
        missing.openHostFile(r.path.c_str(), "rb");
        EXPECT_EQ(missing.error, 1) << r.what;
        EXPECT_EQ(missing.read, nullptr) << r.what;
        EXPECT_EQ(missing.readBytes(buffer.data(), 4), 0) << r.what;
    }
    swf_set_host_interface(nullptr);
    SwfFile noHost;
    noHost.openHostFile(path.c_str(), "rb");
    EXPECT_EQ(noHost.error, 1);
}

TEST(SwfByteBuffer, GrowsInWholeBlocksAndBorrows) {
    SwfByteBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(buffer.append(uint8_t(i)));
    EXPECT_EQ(buffer.size(), 300);
    EXPECT_EQ(buffer.capacity(), 512);
    EXPECT_EQ(buffer[299], uint8_t(299));
    // A resize records the asked capacity even when the block is larger; a resize to 0 still
    // frees the block at the end (LSan).
    EXPECT_TRUE(buffer.resize(0));
    EXPECT_EQ(buffer.capacity(), 0);

    uint8_t mine[4] = {1, 2, 3, 4};
    {
        SwfByteBuffer borrowed(mine, 4);
        EXPECT_TRUE(borrowed.isReadOnly());
        EXPECT_FALSE(borrowed.append(5));
        EXPECT_EQ(borrowed[3], 4);
    }
    EXPECT_EQ(mine[0], 1);
}

} // namespace
