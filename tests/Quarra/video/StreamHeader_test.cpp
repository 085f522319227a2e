// Stored mesh-segment stream headers, written by Python's struct module in both byte orders,
// read back through engine read files; broken headers must fail cleanly (run under ASan).
#include "RecordingLogger.h"
#include "TestSupport.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CVertexStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarra;

// Writes <name>.bin files into the folder given as the first argument.
const char* kWriter = R"PY(
import struct, sys, os
out = sys.argv[1]

GOOD = [  # offset, attribute (low byte counts), value type, components, stride
    (0, 0, 2, 3, 20),        # position: shorts, normalised
    (8, 1, 6, 2, 20),        # texture coordinate 0: floats
    (16, 2, 3, 2, 20),       # texture coordinate 1: unsigned shorts, normalised
    (6, 0x0112, 1, 4, 20),   # colour 0, with a high byte that is ignored
]
NORMALIZERS = [((0.5, 0.25, 2.0), (1.0, -1.0, 3.5)), ((1, 1, 1), (0, 0, 0)), ((0.125, 0.125, 0), (0.5, 0.5, 0))]
INDEX = (4, 1, 5, 0, 7, 0xDEADBEEF)

def header(e='<', streams=GOOD, normalizers=NORMALIZERS, vcount=3, vbytes=None, index=INDEX, ibytes=None,
           count=None, tail=b'TAIL'):
    b = bytearray(b'\x5a')
    b += struct.pack(e + 'I', len(streams) if count is None else count)
    for s in streams:
        b += struct.pack(e + 'IHHHH', *s)
    for scale, offset in normalizers:
        b += struct.pack(e + '6f', *scale, *offset)
    b += struct.pack(e + 'I', vcount)
    if vbytes is None:
        vbytes = vcount * streams[0][4]
    b += bytes((i * 7) & 255 for i in range(vbytes))
    b += struct.pack(e + '6I', *index)
    if ibytes is None:
        ibytes = index[2] * {0: 1, 1: 2, 2: 4}.get(index[1], 0)
    b += bytes(i & 255 for i in range(ibytes))
    return bytes(b) + tail

def write(name, data):
    with open(os.path.join(out, name + '.bin'), 'wb') as f:
        f.write(data)

write('little', header('<'))
write('big', header('>'))
every = [(4 * a, a, 6, 1, 128) for a in range(32)]
write('all32', header(streams=every, normalizers=[((1, 1, 1), (0, 0, 0))] * 17, vcount=1,
                      index=(0, 255, 1000, 0, 0, 0)))
write('count33', header(count=33))
write('count2p31', header(count=0x80000000))
write('count0', header(streams=[], count=0, vbytes=0))
write('attr32', header(streams=[GOOD[0], (0, 32, 6, 2, 20)]))
write('attr288', header(streams=[GOOD[0], (0, 0x120, 6, 2, 20)]))
write('repeated', header(streams=[GOOD[0], GOOD[1], GOOD[1]]))
write('descending', header(streams=[GOOD[0], GOOD[3], GOOD[1]]))
write('noposition', header(streams=[GOOD[1], GOOD[2]], normalizers=NORMALIZERS))
write('vertices100', header(vcount=100, vbytes=60))
write('verticesmax', header(vcount=0xFFFFFFFF, vbytes=60))
write('indextype7', header(index=(4, 7, 5, 0, 0, 0), ibytes=10))
write('indices1000', header(index=(4, 2, 1000, 0, 0, 0), ibytes=10))
write('type7', header(streams=[GOOD[0], (8, 1, 7, 2, 20)], normalizers=NORMALIZERS[:2]))
write('type255', header(streams=[GOOD[0], (8, 1, 255, 2, 20)], normalizers=NORMALIZERS[:2]))
write('components5', header(streams=[GOOD[0], (8, 1, 6, 5, 20)], normalizers=NORMALIZERS[:2]))
write('components65535', header(streams=[GOOD[0], GOOD[1], GOOD[2], (0, 18, 6, 0xFFFF, 20)]))
write('offsetpast', header(streams=[GOOD[0], (14, 1, 6, 2, 20)], normalizers=NORMALIZERS[:2]))
write('offsetfar', header(streams=[GOOD[0], (0xFFFFFFF0, 1, 6, 2, 20)], normalizers=NORMALIZERS[:2]))
write('stridepast', header(streams=[GOOD[0], (8, 1, 6, 2, 40)], normalizers=NORMALIZERS[:2]))
write('firststride', header(streams=[(0, 0, 6, 3, 8), GOOD[1]], normalizers=NORMALIZERS[:2], vbytes=24))
)PY";

// The stored headers are made once for the whole suite and shared through static members, because
// the tests only read them. A new test case needs an entry in the writer script as well as a test
// that opens it by name.
class StreamHeader : public ::testing::Test {
protected:
    // The script file has to exist before Python is started on it. The folder is passed as the
    // only argument, and quoting keeps a path with spaces in one piece.
    static void SetUpTestSuite() {
        dir_ = new kztest::TempDir;
        kztest::writeFile(dir_->file("writer.py"), kWriter);
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(dir_->file("writer.py")) +
                              " " + kztest::shellQuote(dir_->path())),
                  0);
    }
    // Runs after the last test. Clearing the pointer means that a later use of path() would meet
    // null and not a deleted folder.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Dereferences dir_, so it may be called only between the suite's set-up and tear-down. The
    // extension matches the one the script appends.
    static std::string path(const std::string& name) { return dir_->file(name + ".bin"); }

    // Static because googletest builds a new fixture object for each test, while the files must
    // outlive all of them.
    static kztest::TempDir* dir_;
};
kztest::TempDir* StreamHeader::dir_ = nullptr;

// Checks the record that the script's GOOD streams must produce. The ASSERT lines leave only this
// function, so a caller carries on after a failure here.
void expectGoodRecord(const CVertexStreams& r) {
    // Bit n stands for attribute n: bits 0, 1 and 2 give 0x7, and the colour stream gives bit 18,
    // 0x40000. That stream is stored as 0x0112, of which the low byte 0x12 is 18.
    EXPECT_EQ(r.AttributeMask, 0x40007u);
    // Stops here on a wrong count, since the loop below indexes four streams.
    ASSERT_EQ(r.StreamCount, 4);
    // The file holds three scale and offset pairs but the count is 2: the position's pair is not
    // counted, only those of the texture coordinates.
    ASSERT_EQ(r.NormalizerCount, 2);
    // The file says 3 vertices. The reader uses that number to step over the vertex data and
    // leaves the field of the record at zero.
    EXPECT_EQ(r.VertexCount, 0u);
    struct Stream {
        uint32_t offset;
        uint16_t attribute, type, components, stride;
    } expected[] = {{0, 0, 2, 3, 20}, {8, 1, 6, 2, 20}, {16, 2, 3, 2, 20}, {6, 18, 1, 4, 20}};
    for (int k = 0; k < 4; ++k) {
        const SVertexStream& s = r.getStreams()[k];
        SCOPED_TRACE(k);
        // Reading a header describes the streams only; no vertex buffer is attached to them yet.
        EXPECT_FALSE(s.Buffer);
        EXPECT_EQ(s.Offset, expected[k].offset);
        EXPECT_EQ(s.Attribute, expected[k].attribute);
        EXPECT_EQ(s.ValueType, expected[k].type);
        EXPECT_EQ(s.ComponentCount, expected[k].components);
        EXPECT_EQ(s.Stride, expected[k].stride);
    }
    // Entry 0 belongs to the position, and entry k to texture coordinate k - 1, so with a count of
    // 2 the entries 0 to 2 are valid.
    const SVertexNormalizer* n = r.getNormalizers();
    EXPECT_EQ(n[0].Scale, vector3d(0.5f, 0.25f, 2));
    EXPECT_EQ(n[0].Offset, vector3d(1, -1, 3.5f));
    EXPECT_EQ(n[1].Scale, vector3d(1, 1, 1));
    EXPECT_EQ(n[2].Scale, vector3d(0.125f, 0.125f, 0));
    EXPECT_EQ(n[2].Offset, vector3d(0.5f, 0.5f, 0));
    // Short positions and unsigned-short second texture coordinates are normalised; the float
    // first texture coordinates are not.
    EXPECT_EQ(r.Flags, 0x3 | CVertexStreams::EVSF_NORMALIZED_POSITION | (CVertexStreams::EVSF_NORMALIZED_TEXCOORD << 1));
}

TEST_F(StreamHeader, BothByteOrdersGiveTheSameRecord) {
    for (const char* name : {"little", "big"}) {
        SCOPED_TRACE(name);
        RefPtr<IReadFile> file = createReadFile(path(name).c_str());
        ASSERT_TRUE(file);
        RefPtr<CVertexStreams> r;
        uint32_t index[6] = {};
        // The byte order is an argument and is not detected from the data, so the test has to pass
        // the one the file was written in.
        ASSERT_TRUE(readStreamHeader(r, file.get(), index, std::string(name) == "big"));
        ASSERT_TRUE(r);
        expectGoodRecord(*r);
        const uint32_t expectedIndex[6] = {4, 1, 5, 0, 7, 0xDEADBEEF};
        // Compared as vectors so that all six words are checked at once. The words are handed back
        // as stored, in native order; word 1 is the index type and word 2 the index count.
        EXPECT_EQ(std::vector<uint32_t>(index, index + 6), std::vector<uint32_t>(expectedIndex, expectedIndex + 6));
        char tail[5] = {};
        // For these files the reader passes 1 + 4 + 48 + 72 + 4 + 60 + 24 + 10 = 223 of 227 bytes:
        // lead byte, count, streams, normalizers, vertex count, vertices, index words and five
        // 2-byte indices.
        EXPECT_EQ(file->getPos(), file->getSize() - 4) << "the reader stops after the index data";
        EXPECT_EQ(file->read(tail, 4), 4);
        EXPECT_STREQ(tail, "TAIL");
        // The caller's pointer is the only owner; an extra reference left by the reader would leak
        // the record.
        EXPECT_EQ(r->getReferenceCount(), 1);
    }

    // Read in the wrong byte order the header is refused.
    kztest::ScopedLogger log;
    RefPtr<IReadFile> file = createReadFile(path("big").c_str());
    RefPtr<CVertexStreams> r;
    uint32_t index[6];
    // The stream count 4, stored as 00 00 00 04, reads as 0x04000000 in little-endian order, far
    // above the limit of 32 streams.
    EXPECT_FALSE(readStreamHeader(r, file.get(), index, false));
}

// The largest header allowed: attributes 0 to 31 in one 128-byte vertex, which uses the whole mask
// and the full stream array.
TEST_F(StreamHeader, ThirtyTwoStreamsFillTheRecord) {
    RefPtr<IReadFile> file = createReadFile(path("all32").c_str());
    RefPtr<CVertexStreams> r;
    uint32_t index[6];
    ASSERT_TRUE(readStreamHeader(r, file.get(), index, false));
    EXPECT_EQ(r->AttributeMask, 0xFFFFFFFFu);
    EXPECT_EQ(r->StreamCount, 32);
    // Seventeen pairs are stored, for attributes 0 to 16; without the position's pair that leaves
    // 16.
    EXPECT_EQ(r->NormalizerCount, 16);
    // The last stream is one float at offset 124, so it ends exactly at byte 128, the end of the
    // single vertex. The bounds check must accept equality.
    EXPECT_EQ(r->getStreams()[31].Offset, 124u);
    EXPECT_EQ(r->getStreams()[31].Attribute, 31);
    EXPECT_EQ(index[1], 255u);
    EXPECT_EQ(file->getPos(), file->getSize() - 4) << "index type 255 has no index data";
}

// Each case breaks one rule. Attributes must start at 0 and strictly ascend, so both 1 after 1 and
// 1 after 18 are refused. Sums must not wrap: for offsetfar, 0xFFFFFFF0 + 2 * 20 + 8 would be 32
// in 32 bits and seem to fit in 60 bytes.
TEST_F(StreamHeader, BadHeadersGiveNoRecordAndALogLine) {
    // The message is a part of the expected line. For offsetpast the last vertex ends at 2 * 20 +
    // 14 + 8 = 62 of 60 bytes; for firststride, three floats at stride 8 end at 2 * 8 + 12 = 28 of
    // 24.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"count33", "bad stream count 33"},
        {"count2p31", "bad stream count 2147483648"},
        {"count0", "bad stream count 0"},
        {"attr32", "bad attribute 32"},
        {"attr288", "bad attribute 32"},
        {"repeated", "bad attribute 1 in stream 2"},
        {"descending", "bad attribute 1 in stream 2"},
        {"noposition", "bad attribute 1 in stream 0"},
        {"vertices100", "100 vertices of 20 bytes run past the file"},
        {"verticesmax", "4294967295 vertices"},
        {"indextype7", "bad index type 7"},
        {"indices1000", "1000 indices run past the file"},
        {"type7", "bad value type 7 in stream 1"},
        {"type255", "bad value type 255 in stream 1"},
        {"components5", "bad component count 5 in stream 1"},
        {"components65535", "bad component count 65535 in stream 3"},
        {"offsetpast", "stream 1 runs past the 60 bytes of vertex data"},
        {"offsetfar", "stream 1 runs past the 60 bytes of vertex data"},
        {"stridepast", "stream 1 runs past the 60 bytes of vertex data"},
        {"firststride", "stream 0 runs past the 24 bytes of vertex data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kztest::ScopedLogger log;
        const std::string p = path(c.name);
        RefPtr<IReadFile> file = createReadFile(p.c_str());
        ASSERT_TRUE(file);
        RefPtr<CVertexStreams> r = CVertexStreams::allocate(0); // a previous record is dropped
        uint32_t index[6];
        EXPECT_FALSE(readStreamHeader(r, file.get(), index, false));
        // A failed read must leave the pointer empty, so that a caller cannot go on with a stale
        // or half-filled record.
        EXPECT_FALSE(r);
        EXPECT_TRUE(log->contains(c.message, ELL_ERROR)) << (log->lines().empty() ? "" : log->lines()[0].text);
        EXPECT_TRUE(log->contains(p)) << "the line names the file";
    }
}

// Cuts the good files after every possible number of bytes, so that each field of the header is
// once the one that is incomplete.
TEST_F(StreamHeader, EveryTruncationFails) {
    for (bool big : {false, true}) {
        const std::vector<uint8_t> whole = kztest::readFile(path(big ? "big" : "little"));
        // Guards the subtraction below, which would wrap to a huge size for a file shorter than
        // its tail.
        ASSERT_GT(whole.size(), 4u);
        const size_t end = whole.size() - 4; // without the tail
        // Stops before end itself: a file cut there lacks only the tail, holds a complete header
        // and would be read successfully.
        for (size_t cut = 0; cut < end; ++cut) {
            SCOPED_TRACE(cut);
            kztest::ScopedLogger log;
            // An exact-size copy, so that ASan sees any read past the cut.
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[cut ? cut : 1]);
            std::memcpy(bytes.get(), whole.data(), cut);
            // The array is declared before the file and so is destroyed after it; the file must
            // not outlive the memory it reads.
            RefPtr<IReadFile> file = createMemoryReadFile(bytes.get(), int32_t(cut), "cut.bin", false);
            RefPtr<CVertexStreams> r;
            uint32_t index[6];
            EXPECT_FALSE(readStreamHeader(r, file.get(), index, big));
            EXPECT_FALSE(r);
            EXPECT_TRUE(log->contains("loading cut.bin: ", ELL_ERROR));
        }
    }
}

} // namespace
