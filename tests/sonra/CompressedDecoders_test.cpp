// Ogg Vorbis and Musepack cursors against the reference decoders of the same files (oggdec
// of vorbis-tools, mpcdec of musepack-tools), from memory, a folder file and an archive entry.
#include "SonraTestKit.h"

#include "sonra/decoders/MpcDecoder.h"
#include "sonra/decoders/VorbisDecoder.h"
#include "sonra/io/SonraFileSystem.h"

#include "kzf/memory/Memory.h"

#include <cmath>

using namespace sonra;
using namespace sonratest;

namespace {

class CompressedDecoderTest : public ::testing::Test {
protected:
    static kztest::TempDir* dir;
    static std::string ogg[2], mpc[2];   // mono and stereo

    // One encoding per format and channel count for the whole suite.
    static void SetUpTestSuite() {
        dir = new kztest::TempDir();
        for (int c = 0; c < 2; ++c) {
            const int channels = c + 1;
            std::string pcm = dir->file("in" + std::to_string(channels) + ".wav");
            // 1.7 s: no whole number of either format's frames.
            soxWrite(pcm, 44100, channels, "signed-integer", 16, 1.7);
            ogg[c] = dir->file("s" + std::to_string(channels) + ".ogg");
            mpc[c] = dir->file("s" + std::to_string(channels) + ".mpc");
            sh("oggenc -Q -q 4 " + shellQuote(pcm) + " -o " + shellQuote(ogg[c]));
            sh("mpcenc --silent --standard " + shellQuote(pcm) + " " + shellQuote(mpc[c]));
            sh("oggdec -Q -o " + shellQuote(ogg[c] + ".ref.wav") + " " + shellQuote(ogg[c]));
            sh("mpcdec " + shellQuote(mpc[c]) + " " + shellQuote(mpc[c] + ".ref.wav") + " >/dev/null");
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static std::vector<int16_t> reference(const std::string& file) {
        std::vector<uint8_t> pcm = waveModuleBytes(file + ".ref.wav");
        return asSamples(pcm);
    }
};
kztest::TempDir* CompressedDecoderTest::dir = nullptr;
std::string CompressedDecoderTest::ogg[2];
std::string CompressedDecoderTest::mpc[2];

TEST_F(CompressedDecoderTest, VorbisAgreesWithOggdecFromEverySource) {
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(std::to_string(c + 1) + " channels");
        const std::vector<int16_t> expected = reference(ogg[c]);
        ASSERT_FALSE(expected.empty());
        // Memory, a folder file, and an entry in the middle of an archive.
        const std::string archive = dir->file("ogg" + std::to_string(c) + ".pak");
        ASSERT_TRUE(sh("cd " + shellQuote(dir->path()) + " && zip -q -0 " + shellQuote(archive) + " in1.wav " +
                       shellQuote(ogg[c].substr(dir->path().size() + 1)) + " in2.wav"));
        SonraFileSystem fs;
        std::vector<uint8_t> bytes = kztest::readFile(ogg[c]);
        auto memory = memorySource(bytes);
        FileStreamSource file(&fs, ogg[c].c_str());
        file.Open();
        SonraFileSystem archived;
        ASSERT_EQ(archived.SetArchive(archive.c_str(), true, true, true), 0);
        FileStreamSource entry(&archived, ogg[c].c_str());
        entry.Open();
        ASSERT_EQ(entry.GetSize(), int32_t(bytes.size()));
        StreamSource* sources[] = {memory.get(), &file, &entry};
        for (StreamSource* source : sources) {
            SCOPED_TRACE(source == memory.get() ? "memory" : source == &file ? "file" : "archive entry");
            VorbisDecoderFactory factory;
            Decoding d(source, &factory);
            ASSERT_EQ(d.format().channels, c + 1);
            EXPECT_EQ(d.format().sampleRate, 44100);
            EXPECT_EQ(d.format().bitsPerSample, 16);
            EXPECT_EQ(size_t(d.format().totalFrames) * size_t(c + 1), expected.size());
            std::vector<int16_t> decoded = asSamples(decodeAll(d.cursor, 4000));
            EXPECT_EQ(decoded.size(), expected.size());
            EXPECT_GE(SnrDb(expected, decoded), 60.0);
            uint8_t buffer[256];
            EXPECT_EQ(d.cursor->Decode(buffer, sizeof buffer), 0);
        }
    }
}

TEST_F(CompressedDecoderTest, MusepackEqualsMpcdec) {
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(std::to_string(c + 1) + " channels");
        const std::vector<int16_t> expected = reference(mpc[c]);
        ASSERT_FALSE(expected.empty());
        SonraFileSystem fs;
        FileStreamSource file(&fs, mpc[c].c_str());
        file.Open();
        MpcDecoderFactory factory;
        Decoding d(&file, &factory);
        ASSERT_EQ(d.format().channels, c + 1);
        EXPECT_EQ(d.format().sampleRate, 44100);
        EXPECT_EQ(size_t(d.format().totalFrames) * size_t(c + 1), expected.size());
        std::vector<int16_t> decoded = asSamples(decodeAll(d.cursor, 3333 * 2 * (c + 1)));
        EXPECT_EQ(firstDifference(decoded, expected), -1) << decoded.size() << " samples, " << expected.size();
    }
}

TEST_F(CompressedDecoderTest, MusepackRateOverride) {
    std::vector<uint8_t> bytes = kztest::readFile(mpc[1]);
    auto memory = memorySource(bytes);
    for (int32_t rate : {-1, 0, 22050, 48000}) {
        SCOPED_TRACE(rate);
        MpcDecoderFactory factory(rate);
        Decoding d(memory.get(), &factory);
        EXPECT_EQ(d.format().sampleRate, rate >= 1 ? rate : 44100);
    }
}

// A looping cursor rewinds in the call that reaches the end; the next call starts again at the
// first frame. A cursor that does not loop answers 0 at the end and has no data left. Seeks go
// only to frame 0.
TEST_F(CompressedDecoderTest, LoopsEndsAndSeeks) {
    struct Case {
        const char* name;
        std::string file;
        DecoderFactory* (*make)();
    };
    const Case cases[] = {
        {"vorbis", ogg[1], [] { return static_cast<DecoderFactory*>(new VorbisDecoderFactory()); }},
        {"musepack", mpc[1], [] { return static_cast<DecoderFactory*>(new MpcDecoderFactory()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = kztest::readFile(c.file);
        auto memory = memorySource(bytes);
        std::unique_ptr<DecoderFactory> factory(c.make());
        Decoding d(memory.get(), factory.get());
        const int32_t total = d.format().totalFrames;
        ASSERT_GT(total, 0);
        const std::vector<uint8_t> once = decodeAll(d.cursor, 4096);
        ASSERT_EQ(once.size(), size_t(total) * 4);
        EXPECT_FALSE(d.cursor->HasData());
        std::vector<uint8_t> piece(4096);
        EXPECT_EQ(d.cursor->Decode(piece.data(), 4096), 0);

        for (int32_t frame : {1, -1, total / 2, total, total + 1}) EXPECT_EQ(d.cursor->Seek(frame), -1) << frame;
        ASSERT_EQ(d.cursor->Seek(0), 0);
        EXPECT_TRUE(d.cursor->HasData());

        // Loop: the sound again and again without a gap. Vorbis ends the call that reaches the
        // end early and starts the next at the first frame; Musepack goes on in the same call.
        d.cursor->SetLoop(true);
        std::vector<uint8_t> looped;
        int calls = 0;
        while (looped.size() < once.size() * 5 / 2 && ++calls < 100000) {
            int32_t n = d.cursor->Decode(piece.data(), 4096);
            looped.insert(looped.end(), piece.begin(), piece.begin() + n);
        }
        size_t bad = looped.size();
        for (size_t i = 0; i < looped.size() && bad == looped.size(); ++i)
            if (looped[i] != once[i % once.size()]) bad = i;
        EXPECT_EQ(bad, looped.size()) << "of " << once.size() << " bytes a round";
        EXPECT_TRUE(d.cursor->HasData());
    }
}

// A stream cut short states a total it never reaches: the cursor ends where the data does.
TEST_F(CompressedDecoderTest, CutStreamsEndWhereTheirDataEnds) {
    for (const std::string& path : {mpc[1], ogg[1]}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = kztest::readFile(path);
        for (size_t keep : {bytes.size() * 2 / 3, bytes.size() / 4, size_t(200)}) {
            SCOPED_TRACE(keep);
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(keep));
            cut.shrink_to_fit();
            MemoryStreamDesc desc{cut.data(), int32_t(cut.size()), false, false};
            MemoryStreamSource source(desc);
            std::unique_ptr<DecoderFactory> factory;
            if (path == mpc[1])
                factory.reset(new MpcDecoderFactory());
            else
                factory.reset(new VorbisDecoderFactory());
            Decoding d(&source, factory.get());
            std::vector<uint8_t> out = decodeAll(d.cursor, 4096, 5000);
            // The total comes from the last page that is there; the call that reaches it may
            // hand out the rest of the data.
            EXPECT_LE(out.size(), size_t(d.format().totalFrames) * 4 + 4096);
            if (d.format().channels) {
                // Looping too comes back to the start instead of asking forever.
                d.cursor->Seek(0);
                d.cursor->SetLoop(true);
                std::vector<uint8_t> piece(1 << 16);
                for (int i = 0; i < 20; ++i) d.cursor->Decode(piece.data(), int32_t(piece.size()));
            }
        }
    }
}

TEST_F(CompressedDecoderTest, DecodingAllocatesNothingOfTheEngine) {
    for (const std::string& path : {mpc[1], ogg[1]}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = kztest::readFile(path);
        auto memory = memorySource(bytes);
        std::unique_ptr<DecoderFactory> factory;
        if (path == mpc[1])
            factory.reset(new MpcDecoderFactory());
        else
            factory.reset(new VorbisDecoderFactory());
        Decoding d(memory.get(), factory.get());
        d.cursor->SetLoop(true);
        std::vector<uint8_t> piece(4096);
        const int32_t before = MemGetStats().numAllocs;
        for (int i = 0; i < 300; ++i) ASSERT_GT(d.cursor->Decode(piece.data(), 4096), -1);
        EXPECT_EQ(MemGetStats().numAllocs, before);
    }
}

} // namespace
