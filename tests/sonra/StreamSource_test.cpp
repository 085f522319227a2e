// Stream sources and cursors over memory and files, the raw decoder over them, and the makers'
// registry.
#include "SonraTestKit.h"

#include "sonra/decoders/CodecRegistry.h"
#include "sonra/decoders/MpcDecoder.h"
#include "sonra/decoders/RawDecoder.h"
#include "sonra/io/SonraFileSystem.h"

#include <numeric>

using namespace sonra;
using namespace sonratest;

namespace {

// Byte i holds the value i, so a read that starts at position p must yield p, p+1 and so on, and a
// cursor that is off by one is caught at its first byte.
std::vector<uint8_t> Hundred() {
    std::vector<uint8_t> bytes(100);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

// The same steps on a memory cursor and on a file cursor over the same 100 bytes. The file
// cursor forgets a position that a failed seek asked for and asks its file again.
TEST(StreamSourceTest, MemoryAndFileCursorsSeekReadAndEndAlike) {
    kztest::TempDir dir;
    const std::vector<uint8_t> bytes = Hundred();
    ASSERT_TRUE(kztest::writeFile(dir.file("hundred.bin"), bytes.data(), bytes.size()));
    auto memory = memorySource(bytes);
    SonraFileSystem fs;
    FileStreamSource file(&fs, dir.file("hundred.bin").c_str());
    file.Open();
    ASSERT_EQ(file.GetSize(), 100);
    ASSERT_EQ(memory->GetSize(), 100);
    EXPECT_FALSE(memory->IsFile());
    EXPECT_TRUE(file.IsFile());

    struct Step {
        const char* what;
        // The value also picks the operation: any whence of 0 or more is passed to Seek, which is
        // how the unknown 9 gets there.
        int offset, whence;   // whence -1: a read of `offset` bytes
        int answer;           // of the seek, or bytes read
        int memoryTell, fileTell;
        bool atEnd;
    };
    // The steps build on one another, since the cursor carries its position from one to the next;
    // reordering them changes the expected answers. From the end, offset 0 means index 99, so 10
    // gives 99 - 10 = 89 and -1 gives 99 + 1 = 100.
    const Step steps[] = {
        {"from the end counts from the last byte", 10, kFromEnd, 0, 89, 89, false},
        {"to the start, then a read of 200", 0, kFromStart, 0, 0, 0, false},
        {"reads the 100 there are", 200, -1, 100, 100, 100, true},
        {"nothing more", 5, -1, 0, 100, 100, true},
        {"101 is past the end", 101, kFromStart, -1, 100, 100, true},
        {"-1 from the end is the end", -1, kFromEnd, 0, 100, 100, true},
        {"back 10 from there", -10, kFromCurrent, 0, 90, 90, false},
        {"an unknown whence keeps the position", 5, 9, 0, 90, 90, false},
        {"the last 9 bytes", 9, -1, 9, 99, 99, false},
        {"the end only after the last byte", 1, -1, 1, 100, 100, true},
        {"before the start", -1, kFromStart, -1, 100, 100, true},
    };
    // The in-place cursor must stay at index 0: the loop takes the index as the kind of source,
    // and the pointer check after it uses cursors[0].
    StreamCursor* cursors[2] = {memory->CreateCursor(), file.CreateCursor()};
    for (int which = 0; which < 2; ++which) {
        StreamCursor* c = cursors[which];
        ASSERT_TRUE(c);
        SCOPED_TRACE(which ? "file" : "memory");
        EXPECT_EQ(c->ReadsInPlace(), which == 0);
        EXPECT_EQ(c->Size(), 100);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (s.whence >= 0) {
                EXPECT_EQ(c->Seek(s.offset, s.whence), s.answer);
            } else {
                std::vector<uint8_t> buffer(size_t(s.offset));
                // Read moves the position, so the start is noted first; it is where the expected
                // bytes begin. With an answer of 0 the comparison covers an empty range and
                // passes.
                const int32_t before = c->Tell();
                ASSERT_EQ(c->Read(buffer.data(), s.offset), s.answer);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + s.answer, bytes.begin() + before));
            }
            EXPECT_EQ(c->Tell(), which ? s.fileTell : s.memoryTell);
            EXPECT_EQ(c->AtEnd(), s.atEnd);
        }
    }
    // In place: the pointer designates the source's own bytes.
    ASSERT_EQ(cursors[0]->Seek(40, kFromStart), 0);
    void* at = nullptr;
    // From position 40 there are 100 - 40 = 60 bytes left, so a request for 100 is answered with
    // 60.
    EXPECT_EQ(cursors[0]->ReadInPlace(&at, 100), 60);
    EXPECT_EQ(at, memory->GetData() + 40);
    // A cursor goes back to the source that made it, while that source is still alive.
    memory->DestroyCursor(cursors[0]);
    file.DestroyCursor(cursors[1]);

    // Sources without bytes make no cursors.
    FileStreamSource missing(&fs, dir.file("missing.bin").c_str());
    missing.Open();
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.CreateCursor(), nullptr);
    MemoryStreamSource none(MemoryStreamDesc{});
    EXPECT_EQ(none.CreateCursor(), nullptr);
}

TEST(StreamSourceTest, MemorySourceCopiesOrAdoptsAsAsked) {
    const std::vector<uint8_t> bytes = Hundred();
    MemoryStreamDesc copy{bytes.data(), 100, true, false};
    MemoryStreamSource copied(copy);
    // The third field asks for a private copy: the address differs while the contents agree.
    EXPECT_NE(copied.GetData(), bytes.data());
    EXPECT_EQ(std::memcmp(copied.GetData(), bytes.data(), 100), 0);
    MemoryStreamDesc borrow{bytes.data(), 100, false, false};
    // The temporary source lives until the end of the full expression, so its pointer is still
    // valid when it is compared.
    EXPECT_EQ(MemoryStreamSource(borrow).GetData(), bytes.data());
    // Adopted memory is released with the source (ASan reports a leak otherwise).
    void* owned = SonraAlloc(100);
    MemoryStreamDesc adopt{owned, 100, false, true};
    // The temporary source takes the block with it when the statement ends, so `owned` must be
    // neither read nor freed afterwards.
    EXPECT_EQ(MemoryStreamSource(adopt).GetData(), owned);
}

TEST(StreamSourceTest, RawCursorLoopsAndHandsOutMemoryInPlace) {
    std::vector<uint8_t> bytes(400);   // 100 stereo frames
    // The factor 7 shares no divisor with 256, so the pattern repeats after 256 bytes. The end of
    // the data (byte 360 holds 216) therefore can't be mistaken for its start (0).
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    auto source = memorySource(bytes);
    AudioFormat format{2, 8000, 16, 100};
    RawDecoderFactory factory(&format);
    EXPECT_EQ(factory.GetParams()->totalFrames, 100);
    Decoding d(source.get(), &factory);
    EXPECT_EQ(d.format().channels, 2);
    EXPECT_TRUE(d.cursor->SourceReadsInPlace());

    // Looping in one call: the end and the start without a gap.
    d.cursor->SetLoop(true);
    // Frame 90 is byte 360, which leaves 40 bytes; a request for 80 takes these and then the first
    // 40 again.
    ASSERT_EQ(d.cursor->Seek(90), 0);
    std::vector<uint8_t> out(80);
    ASSERT_EQ(d.cursor->Decode(out.data(), 80), 80);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40, bytes.begin() + 360));
    EXPECT_TRUE(std::equal(out.begin() + 40, out.end(), bytes.begin()));
    EXPECT_EQ(d.cursor->Seek(101), -1);
    EXPECT_EQ(d.cursor->Seek(100), 0);
    EXPECT_TRUE(d.cursor->HasData());   // rewound at the end

    // In place: a pointer into the source, wrapped at the end when looping.
    void* data = nullptr;
    ASSERT_EQ(d.cursor->Seek(95), 0);
    // Frame 95 is byte 380, so 20 bytes remain. One pointer can't span the wrap, so the answer
    // stops at 20 even when looping, and the cursor is back at 0 within the same call.
    EXPECT_EQ(d.cursor->DecodeInPlace(&data, 400), 20);
    EXPECT_EQ(data, source->GetData() + 380);
    EXPECT_EQ(d.cursor->GetStreamCursor()->Tell(), 0);

    d.cursor->SetLoop(false);
    ASSERT_EQ(d.cursor->Seek(99), 0);
    // Without looping, the last frame is all that comes: 2 channels of 16 bits make 4 bytes of the
    // 80 asked for.
    EXPECT_EQ(d.cursor->Decode(out.data(), 80), 4);
    EXPECT_FALSE(d.cursor->HasData());
}

TEST(StreamSourceTest, RegistryHoldsTheEngineMakersInOrder) {
    SourceRegistry sources;
    DecoderRegistry decoders;
    RegisterDefaultSources(sources);
    RegisterDefaultDecoders(decoders);
    EXPECT_EQ(sources.Count(), 2);
    EXPECT_EQ(decoders.Count(), 6);
    // Index 5 lies within the count of 6, yet Make with a null parameter gives null for it; index
    // 6 is past the last entry.
    struct {
        int index;
        int type;   // -1: no maker
    } expected[] = {{0, kDecoderRaw}, {1, kDecoderWav},         {2, kDecoderVorbis}, {3, kDecoderMpc},
                    {4, kDecoderMusicStream}, {5, -1}, {6, -1}};
    for (auto e : expected) {
        SCOPED_TRACE(e.index);
        DecoderFactory* f = decoders.Make(e.index, nullptr);
        EXPECT_EQ(f ? f->Type() : -1, e.type);
        // The caller owns what Make returns; deleting null is harmless.
        delete f;
    }
    int32_t rate = 22050;
    // The untyped parameter is read as the chosen maker expects it, here as a pointer to a sample
    // rate. Null leaves the override at -1.
    auto* mpc = static_cast<MpcDecoderFactory*>(decoders.Make(kDecoderMpc, &rate));
    EXPECT_EQ(mpc->GetRateOverride(), 22050);
    delete mpc;
    mpc = static_cast<MpcDecoderFactory*>(decoders.Make(kDecoderMpc, nullptr));
    EXPECT_EQ(mpc->GetRateOverride(), -1);
    delete mpc;

    const std::vector<uint8_t> bytes = Hundred();
    MemoryStreamDesc desc{bytes.data(), 100, true, false};
    StreamSource* memory = sources.Make(0, &desc);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->GetSize(), 100);
    delete memory;

    // 31 makers at most.
    for (int i = decoders.Count(); i < DecoderRegistry::kCapacity; ++i) EXPECT_EQ(decoders.Register(&MakeWavDecoder), i);
    // Register answers with the slot it filled, so the loop starts at the current count, 6. Once
    // the table is full it answers -1.
    EXPECT_EQ(decoders.Register(&MakeWavDecoder), -1);
}

} // namespace
