// WAV decoding against files and decoders of other tools: PCM of every depth byte-exact
// against Python's wave module, IMA and Microsoft ADPCM sample-exact against libsndfile, and
// the chunk layouts real files have.
#include "SonraTestKit.h"

#include "sonra/decoders/WavBlockCursors.h"
#include "sonra/decoders/WavDecoder.h"

#include "kzf/memory/Memory.h"

#include "../game/LogCapture.h"

#include <algorithm>

using namespace sonra;
using namespace sonratest;

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own directory and file
// names need to be distinct just within one test.
class WavDecoderTest : public ::testing::Test {
protected:
    kztest::TempDir dir;

    std::string path(const std::string& name) const { return dir.file(name); }

    // The whole file decoded in pieces of the given size from memory.
    std::vector<uint8_t> decodeFile(const std::string& file, int32_t piece = 4096, AudioFormat* format = nullptr) {
        // The declaration order matters: bytes, source, factory and Decoding are destroyed in
        // reverse, so the decoding goes before the factory and source it was given.
        std::vector<uint8_t> bytes = kztest::readFile(file);
        auto source = memorySource(bytes);
        WavDecoderFactory factory;
        Decoding d(source.get(), &factory);
        // Without a cursor the result is empty and `format` stays untouched, so a caller that
        // compares with non-empty expected data sees the failure.
        if (!d.cursor) return {};
        if (format) *format = d.format();
        return decodeAll(d.cursor, piece);
    }
};

// Reads the low byte first, as RIFF stores its numbers. There is no range check: at + 1 must lie
// within the vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Writes the low byte first: 0x7FFFFFF0 becomes F0 FF FF 7F. The size of the vector stays the
// same, so a chunk can be made to lie about its length without moving what follows.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Where a chunk's header starts (npos when absent).
size_t FindChunk(const std::vector<uint8_t>& b, const char* tag) {
    // The first 12 bytes are "RIFF", the file size and "WAVE"; the chunks begin behind them.
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        // The top byte is widened to unsigned before the shift, because shifting a promoted int by
        // 24 could reach its sign bit.
        uint32_t size = uint32_t(b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | uint32_t(b[pos + 7]) << 24);
        if (std::memcmp(&b[pos], tag, 4) == 0) return pos;
        // Chunks are padded to an even length that their size field doesn't count: a size of 5
        // advances by 8 + 5 + 1 = 14 bytes. Without the last term the walk would lose step after
        // the first odd chunk.
        pos += 8 + size + (size & 1);
    }
    // Most callers add an offset to the result at once, so they count on the tag being there.
    return std::string::npos;
}

// --- PCM ---------------------------------------------------------------------------------------

TEST_F(WavDecoderTest, PcmOfEveryDepthAndChunkLayoutDecodesByteExact) {
    struct Case {
        const char* writer;   // "sox" or "wave" (Python's module)
        int bits;
        int channels;
        const char* chunks;   // riff_chunks.py options, or empty
    };
    const Case cases[] = {
        {"sox", 8, 1, ""},
        {"sox", 8, 2, ""},
        {"sox", 16, 2, ""},
        {"sox", 24, 2, ""},
        {"sox", 32, 1, ""},
        {"wave", 8, 2, ""},
        {"wave", 16, 1, ""},
        {"wave", 24, 1, ""},
        {"wave", 32, 2, ""},
        {"sox", 16, 2, "--list 'Grüße, naïve café' --insert after-fmt:odd_:5"},
        {"wave", 24, 2, "--insert after-fmt:odd_:1 --list x --insert end:tail:3"},
        {"sox", 8, 1, "--insert after-fmt:odd_:7"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(c.bits) + " bits, " + std::to_string(c.channels) +
                     " channels " + c.chunks);
        std::string plain = path("pcm" + std::to_string(i) + ".wav");
        // The increment sits in the second name, so both names of a case share one number and no
        // case overwrites the files of another.
        std::string file = path("pcm" + std::to_string(i++) + "x.wav");
        // The two writers cover different ground: sox supplies a generated signal, the wave branch
        // a byte pattern over 4001 frames. With 24-bit mono that makes 4001 * 3 = 12003 bytes, a
        // data chunk of odd size. WAV keeps 8-bit samples unsigned and wider ones signed, hence
        // the encoding chosen for sox.
        if (std::string(c.writer) == "sox") {
            ASSERT_TRUE(soxWrite(plain, 11025, c.channels, c.bits == 8 ? "unsigned-integer" : "signed-integer", c.bits,
                                 0.37));
        } else {
            // Bytes of every value, odd frame count.
            ASSERT_TRUE(sh(py("import wave,sys\n"
                              "bits,ch=int(sys.argv[2]),int(sys.argv[3])\n"
                              "w=wave.open(sys.argv[1],'wb'); w.setnchannels(ch); w.setsampwidth(bits//8)\n"
                              "w.setframerate(22050)\n"
                              "w.writeframes(bytes((i*131+i//7)%256 for i in range(4001*ch*bits//8)))\n"
                              "w.close()") +
                           " " + shellQuote(plain) + " " + std::to_string(c.bits) + " " + std::to_string(c.channels)));
        }
        if (*c.chunks)
            ASSERT_TRUE(sh(riffChunks() + " " + shellQuote(plain) + " " + shellQuote(file) + " " + c.chunks));
        else
            file = plain;
        // The reference is read from the rearranged file, so both readers have to get past the
        // same extra chunks.
        std::vector<uint8_t> expected = waveModuleBytes(file);
        ASSERT_FALSE(expected.empty());
        AudioFormat format;
        // A piece that is no whole number of frames: only whole frames come out.
        std::vector<uint8_t> decoded = decodeFile(file, 1001, &format);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        // A frame takes channels * bits / 8 bytes, 6 for 24-bit stereo. The piece of 1001 bytes
        // then has room for 166 frames, or 996 bytes, and the next call must go on at frame 166
        // without dropping any.
        EXPECT_EQ(size_t(format.totalFrames) * size_t(c.channels * c.bits / 8), expected.size());
        EXPECT_TRUE(decoded == expected) << decoded.size() << " bytes decoded, " << expected.size() << " expected";
    }
}

TEST_F(WavDecoderTest, SecondCursorReusesTheParsedHeader) {
    std::string file = path("two.wav");
    ASSERT_TRUE(soxWrite(file, 8000, 1, "signed-integer", 16, 0.1));
    std::vector<uint8_t> bytes = kztest::readFile(file);
    auto source = memorySource(bytes);
    // The parsed header is kept in the factory and not in a cursor, so one factory has to serve
    // both decodings for the second to have something to reuse.
    WavDecoderFactory factory;
    Decoding first(source.get(), &factory);
    // Creating the first cursor parses the header. This has to be established before the bytes are
    // wiped, or the second half would prove nothing.
    ASSERT_TRUE(factory.IsHeaderParsed());
    ASSERT_EQ(first.format().channels, 1);
    // Spoil the bytes under the header: a second walk would find nothing.
    std::memset(const_cast<uint8_t*>(source->GetData()), 0, 44);
    Decoding second(source.get(), &factory);
    EXPECT_EQ(second.format().channels, 1);
    // The 44 wiped bytes are the 12 of the RIFF header, 24 of a plain "fmt " chunk and 8 of the
    // data chunk's header, so the frame count can't have come from the source again.
    EXPECT_EQ(second.format().totalFrames, first.format().totalFrames);
}

TEST_F(WavDecoderTest, LoopingPcmContinuesWithoutAGap) {
    std::string file = path("loop.wav");
    ASSERT_TRUE(soxWrite(file, 8000, 2, "signed-integer", 16, 0.05));   // 400 frames
    std::vector<uint8_t> bytes = kztest::readFile(file);
    std::vector<uint8_t> pcm = waveModuleBytes(file);
    auto source = memorySource(bytes);
    WavDecoderFactory factory;
    Decoding d(source.get(), &factory);
    ASSERT_EQ(d.format().totalFrames, 400);
    d.cursor->SetLoop(true);
    // 2.5 rounds in one call, then half a round more.
    std::vector<uint8_t> out(pcm.size() * 5 / 2);
    ASSERT_EQ(d.cursor->Decode(out.data(), int32_t(out.size())), int32_t(out.size()));
    std::vector<uint8_t> rest(pcm.size() / 2);
    ASSERT_EQ(d.cursor->Decode(rest.data(), int32_t(rest.size())), int32_t(rest.size()));
    out.insert(out.end(), rest.begin(), rest.end());
    // Together the two calls make 4800 bytes, three full rounds, and each round is compared with
    // the same PCM. A gap or a repeated frame at a wrap would shift everything behind it.
    for (size_t at = 0; at < out.size(); at += pcm.size())
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + std::min(pcm.size(), out.size() - at), out.begin() + long(at)))
            << "round at byte " << at;
    EXPECT_TRUE(d.cursor->HasData());
}

TEST_F(WavDecoderTest, TwoDataChunksPlayInOrderAndASeekSkipsTheFirst) {
    std::string plain = path("whole.wav");
    std::string split = path("split.wav");
    ASSERT_TRUE(soxWrite(plain, 8000, 2, "signed-integer", 16, 0.5));   // 4000 frames
    ASSERT_TRUE(sh(riffChunks() + " " + shellQuote(plain) + " " + shellQuote(split) +
                   " --split 4000 --insert between-data:odd_:3"));   // 1000 frames, then 3000
    // The reference comes from the unsplit file, where the same frames lie in one chunk.
    std::vector<uint8_t> pcm = waveModuleBytes(plain);
    std::vector<uint8_t> bytes = kztest::readFile(split);
    auto source = memorySource(bytes);
    WavDecoderFactory factory;
    Decoding d(source.get(), &factory);
    // The split falls at byte 4000, or frame 1000. Both chunks must count towards the total: 1000
    // + 3000 = 4000.
    ASSERT_EQ(factory.GetHeader().dataChunkCount, 2);
    ASSERT_EQ(d.format().totalFrames, 4000);
    EXPECT_TRUE(decodeAll(d.cursor, 1000) == pcm);

    // 999 is the last frame of the first chunk and 1000 the first of the second; 2500 lies 1500
    // frames into the second. The total itself, 4000, is a valid target that leaves nothing to
    // decode, and the first refused value is one past it.
    struct {
        int32_t frame;
        int answer;
    } seeks[] = {{0, 0}, {999, 0}, {1000, 0}, {2500, 0}, {4000, 0}, {4001, -1}, {-1, -1}};
    for (auto s : seeks) {
        SCOPED_TRACE(s.frame);
        ASSERT_EQ(d.cursor->Seek(s.frame), s.answer);
        if (s.answer) continue;
        // 777 frames don't divide the 1000 of the first chunk, so from frame 0 the second piece
        // (777 to 1553) runs across the boundary and must be filled from both chunks.
        std::vector<uint8_t> tail = decodeAll(d.cursor, 777 * 4);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), pcm.begin() + long(s.frame) * 4) &&
                    tail.size() == pcm.size() - size_t(s.frame) * 4)
            << tail.size() << " bytes after the seek";
    }
}

// --- ADPCM -------------------------------------------------------------------------------------

// Writes an ADPCM file through libsndfile from a sox-made PCM file of the same signal. Its
// stereo IMA files carry a "fact" count of about half their frames: the count is set to the
// frames written.
bool SndfileAdpcm(const std::string& file, const char* subtype, int rate, int channels, double seconds) {
    // The intermediate names are derived from the target, so calls for different targets don't
    // disturb each other's files.
    std::string pcm = file + ".pcm.wav";
    if (!soxWrite(pcm, rate, channels, "signed-integer", 16, seconds)) return false;
    // The cast truncates, so 0.5 is added to round: a product that lands a hair under 57330 (44100
    // * 1.3) would otherwise give 57329 and a wrong "fact" count.
    const int frames = int(rate * seconds + 0.5);
    // The steps are joined by &&, so the count is patched after libsndfile has succeeded, and the
    // result is true when both commands did.
    return sh(py("import soundfile,sys\n"
                 "d,r=soundfile.read(sys.argv[1],dtype='int16')\n"
                 "soundfile.write(sys.argv[2],d,r,subtype=sys.argv[3])") +
              " " + shellQuote(pcm) + " " + shellQuote(pcm + ".sf.wav") + " " + subtype) &&
           sh(riffChunks() + " " + shellQuote(pcm + ".sf.wav") + " " + shellQuote(file) + " --fact " +
              std::to_string(frames));
}

TEST_F(WavDecoderTest, AdpcmFromSoxAndLibsndfileMatchesLibsndfileSampleForSample) {
    struct Case {
        const char* writer;   // sox or libsndfile
        const char* encoding;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"sox", "ima-adpcm", 8000, 1},          {"sox", "ima-adpcm", 32000, 2},
        {"sox", "ms-adpcm", 22050, 1},          {"sox", "ms-adpcm", 32000, 2},
        {"libsndfile", "IMA_ADPCM", 44100, 2},  {"libsndfile", "MS_ADPCM", 44100, 2},
        {"libsndfile", "IMA_ADPCM", 22050, 1},  {"libsndfile", "MS_ADPCM", 11025, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + c.encoding + " " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.channels) + " channels");
        std::string file = path("adpcm" + std::to_string(i++) + ".wav");
        if (std::string(c.writer) == "sox")
            ASSERT_TRUE(soxWrite(file, c.rate, c.channels, c.encoding, 0, 1.3));
        else
            ASSERT_TRUE(SndfileAdpcm(file, c.encoding, c.rate, c.channels, 1.3));
        // libsndfile hands out every frame of the last block; the file's count ends it earlier.
        const uint32_t fact = factCount(kztest::readFile(file));
        // With a count of 0 the expected samples would be empty, and a decoder that puts out
        // nothing would pass.
        ASSERT_GT(fact, 0u);
        std::vector<int16_t> expected = sndfileSamplesToFact(file, c.channels);
        ASSERT_EQ(expected.size(), size_t(fact) * size_t(c.channels));
        AudioFormat format;
        // 3000 bytes are 750 stereo or 1500 mono frames. Where a block holds more than that, as
        // the 2041 frames of a 2048-byte stereo IMA block, its frames are spread over several
        // calls and the decoder must keep its place inside the block.
        std::vector<int16_t> decoded = asSamples(decodeFile(file, 3000, &format));
        EXPECT_EQ(format.channels, c.channels);
        // The format describes what Decode puts out, 16-bit samples, and not the 4-bit codes
        // stored in the file.
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(uint32_t(format.totalFrames), fact);
        // firstDifference gives -1 when the sequences agree; otherwise the reported index shows
        // how far the decoding was right.
        EXPECT_EQ(firstDifference(decoded, expected), -1) << decoded.size() << " samples, " << expected.size()
                                                           << " expected";
    }
}

TEST_F(WavDecoderTest, StereoImaBlocksOf2048BytesHold2041FramesAndSeekIntoABlock) {
    std::string file = path("ima2048.wav");
    ASSERT_TRUE(SndfileAdpcm(file, "IMA_ADPCM", 44100, 2, 0.25));   // 11025 frames
    std::vector<int16_t> expected = sndfileSamplesToFact(file, 2);
    std::vector<uint8_t> bytes = kztest::readFile(file);
    auto source = memorySource(bytes);
    WavDecoderFactory factory;
    Decoding d(source.get(), &factory);
    ASSERT_EQ(factory.GetHeader().blockAlign, 2048);
    ASSERT_EQ(d.format().channels, 2);
    // Both casts are unchecked and hold because this file is IMA ADPCM; for another encoding the
    // block cursor would be of a different type. The pointer is borrowed from the decoder cursor
    // and shows its live state, which the check after the seek relies on.
    auto* block = static_cast<const ImaAdpcmBlockCursor*>(static_cast<WavDecoderCursor*>(d.cursor)->GetBlockCursor());
    // A stereo block opens with 4 header bytes per channel, which carry one sample each. The other
    // 2040 bytes are 1020 per channel with two codes to a byte, so 2040 + 1 = 2041 frames.
    EXPECT_EQ(block->SamplesPerBlock(), 2041);
    EXPECT_EQ(uint32_t(d.format().totalFrames), factory.GetHeader().factSamples);
    EXPECT_EQ(d.format().totalFrames, 11025);
    // The last block is cut at the "fact" total.
    std::vector<int16_t> all = asSamples(decodeAll(d.cursor, 2041 * 4));
    // Five full blocks give 5 * 2041 = 10205 frames, so the sixth may hand out just 820 of its own
    // before the total of 11025 is reached.
    EXPECT_EQ(all.size(), size_t(11025) * 2);
    EXPECT_EQ(firstDifference(all, expected), -1);

    // 3000 - 2041 = 959, so the target lies inside block 1. An ADPCM sample depends on the ones
    // before it in its block, so the decoder has to work through the block from its start and drop
    // 959 frames.
    ASSERT_EQ(d.cursor->Seek(3000), 0);
    // Block 1 starts at frame 2041: its 960th frame (index 959) comes first.
    EXPECT_EQ(block->FramesHandedOut(), 3000);
    std::vector<int16_t> tail = asSamples(decodeAll(d.cursor, 512));
    // The expected samples are interleaved, so frame 3000 starts at index 3000 * 2 = 6000.
    EXPECT_EQ(firstDifference(tail, std::vector<int16_t>(expected.begin() + 6000, expected.end())), -1);
    // Unlike the PCM and raw cursors, which accept a seek to the total, this one refuses it; 11024
    // is the last valid frame.
    EXPECT_EQ(d.cursor->Seek(11025), -1);
    EXPECT_EQ(d.cursor->Seek(11024), 0);
}

TEST_F(WavDecoderTest, LoopingAdpcmRestartsInTheSameCall) {
    for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        std::string file = path(std::string(encoding) + "-loop.wav");
        ASSERT_TRUE(soxWrite(file, 8000, 2, encoding, 0, 0.2));
        // One round ends at the "fact" count. Frames of the last block beyond it must be dropped
        // at the wrap too, or the second round would start late.
        std::vector<int16_t> once = sndfileSamplesToFact(file, 2);
        std::vector<uint8_t> bytes = kztest::readFile(file);
        auto source = memorySource(bytes);
        WavDecoderFactory factory;
        Decoding d(source.get(), &factory);
        d.cursor->SetLoop(true);
        // Three rounds in one call put two wraps inside it; at each the predictor state must start
        // afresh from the first block's header.
        std::vector<int16_t> out(once.size() * 3);
        ASSERT_EQ(d.cursor->Decode(out.data(), int32_t(out.size() * 2)), int32_t(out.size() * 2));
        for (int round = 0; round < 3; ++round)
            EXPECT_TRUE(std::equal(once.begin(), once.end(), out.begin() + long(round * once.size()))) << round;
    }
}

TEST_F(WavDecoderTest, MsAdpcmExtensionIsReadWhereverTheFmtChunkIs) {
    std::string plain = path("ms.wav");
    std::string moved = path("ms-moved.wav");
    ASSERT_TRUE(soxWrite(plain, 22050, 2, "ms-adpcm", 0, 0.3));
    ASSERT_TRUE(sh(riffChunks() + " " + shellQuote(plain) + " " + shellQuote(moved) +
                   " --insert before-fmt:JUNK:27 --list before"));
    // Moving the chunks doesn't touch the audio, so the unmoved file is the reference. The 27-byte
    // chunk and the list in front of "fmt " shift the Microsoft coefficient table away from its
    // usual offset.
    std::vector<int16_t> expected = sndfileSamplesToFact(plain, 2);
    EXPECT_EQ(firstDifference(asSamples(decodeFile(moved)), expected), -1);
}

TEST_F(WavDecoderTest, AdpcmDecodesWithoutAFactChunk) {
    std::string file = path("ima-nofact.wav");
    ASSERT_TRUE(soxWrite(file, 8000, 1, "ima-adpcm", 0, 0.3));
    // Without the count every frame of the last block comes out, as libsndfile hands them out.
    std::vector<int16_t> expected = sndfileSamples(file);
    std::vector<uint8_t> bytes = kztest::readFile(file);
    size_t fact = FindChunk(bytes, "fact");
    // The result is used as an index just below, so a missing chunk has to end the test here.
    ASSERT_NE(fact, std::string::npos);
    // Renaming the tag hides the count but keeps the chunk's size and place, so the walk to the
    // data chunk still works.
    std::memcpy(&bytes[fact], "xact", 4);
    // This overwrites the file that the reference was read from, which is why the expected samples
    // are fetched beforehand.
    ASSERT_TRUE(kztest::writeFile(file, bytes.data(), bytes.size()));
    EXPECT_EQ(firstDifference(asSamples(decodeFile(file)), expected), -1);
}

// --- formats that are refused --------------------------------------------------------------------

TEST_F(WavDecoderTest, UnsupportedLayoutsReportZeroChannels) {
    struct Case {
        const char* name;
        const char* encoding;
        int channels;
        int bits;
    };
    const Case cases[] = {
        {"float", "floating-point", 1, 32},
        {"IMA ADPCM, 9 channels", "ima-adpcm", 9, 0},
        {"Microsoft ADPCM, 3 channels", "ms-adpcm", 3, 0},
        {"mu-law", "mu-law", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path(std::string(c.name) + ".wav");
        ASSERT_TRUE(soxWrite(file, 8000, c.channels, c.encoding, c.bits, 0.1));
        std::vector<uint8_t> bytes = kztest::readFile(file);
        auto source = memorySource(bytes);
        WavDecoderFactory factory;
        Decoding d(source.get(), &factory);
        // A refusal is told by zero channels and not by a missing cursor. That cursor must stay
        // usable but inert: no data, nothing decoded, and even a seek to frame 0 fails.
        EXPECT_EQ(d.format().channels, 0);
        EXPECT_FALSE(d.cursor->HasData());
        uint8_t buffer[64];
        EXPECT_EQ(d.cursor->Decode(buffer, sizeof buffer), 0);
        EXPECT_EQ(d.cursor->Seek(0), -1);
    }
}

// Hand-made damage to real files: every case gives a zero format or decodes only what the
// data holds, with a log line where something was refused, and never reads outside the file.
TEST_F(WavDecoderTest, DamagedFilesAreRefusedOrCutWithoutReadingOutsideTheData) {
    std::string ima = path("d-ima.wav"), ms = path("d-ms.wav"), pcm = path("d-pcm.wav");
    ASSERT_TRUE(soxWrite(ima, 8000, 2, "ima-adpcm", 0, 0.2));
    ASSERT_TRUE(soxWrite(ms, 8000, 2, "ms-adpcm", 0, 0.2));
    ASSERT_TRUE(soxWrite(pcm, 8000, 2, "signed-integer", 16, 0.2));
    const std::vector<uint8_t> imaBytes = kztest::readFile(ima), msBytes = kztest::readFile(ms),
                               pcmBytes = kztest::readFile(pcm);
    // What comes out: nothing (a zero format), or at most the data bytes the file holds (-1:
    // any amount, the format may stand).
    enum Outcome { kRefused, kDecodes, kAny };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Outcome outcome;
    };
    std::vector<Case> cases;
    // The cuts fall inside the "RIFF" tag (3), right after the file header (12), inside the "fmt "
    // chunk (30), where plain PCM data would begin (44), shortly after that (61) and well into the
    // audio (1000).
    for (size_t cut : {size_t(3), size_t(12), size_t(30), size_t(44), size_t(61), size_t(1000)}) {
        // 12 bytes of file header, 8 of chunk header and 16 of fixed fields make 36, the least
        // that can hold a format. A shorter file has to be refused.
        Outcome early = cut < 36 ? kRefused : kAny;
        cases.push_back({"IMA cut", std::vector<uint8_t>(imaBytes.begin(), imaBytes.begin() + long(cut)),
                         cut >= 1000 ? kDecodes : early});
        // At exactly 44 bytes the PCM header is complete but no audio follows, so that cut isn't
        // required to decode. At 61 there are 17 data bytes, four whole frames and a spare byte.
        cases.push_back({"PCM cut", std::vector<uint8_t>(pcmBytes.begin(), pcmBytes.begin() + long(cut)),
                         cut > 44 ? kDecodes : early});
    }
    {
        std::vector<uint8_t> b = pcmBytes;   // "fmt " says 12 bytes
        // The fixed part of the format is 16 bytes, so a chunk of 12 ends before the block align
        // and the bit depth.
        Put32(b, FindChunk(b, "fmt ") + 4, 12);
        cases.push_back({"fmt of 12 bytes", b, kRefused});
    }
    {
        std::vector<uint8_t> b = pcmBytes;   // data says far more than there is
        Put32(b, FindChunk(b, "data") + 4, 0x7FFFFFF0u);
        cases.push_back({"data past the end", b, kDecodes});
    }
    {
        std::vector<uint8_t> b = imaBytes;   // fmt runs past the end
        // For a chunk at offset 12, adding its 8 header bytes and this size in 32 bits wraps round
        // to 4, a place inside the file. A plain end-of-chunk comparison could take that for
        // valid.
        Put32(b, FindChunk(b, "fmt ") + 4, 0xFFFFFFF0u);
        cases.push_back({"fmt past the end", b, kRefused});
    }
    {
        std::vector<uint8_t> b = pcmBytes;   // block align 0
        // The 8 passes the chunk header and the 12 leads to the block align within the format
        // fields.
        Put16(b, FindChunk(b, "fmt ") + 8 + 12, 0);
        cases.push_back({"block align 0", b, kRefused});
    }
    {
        std::vector<uint8_t> b = msBytes;   // an extension of 2000 bytes in a file that has them
        // The offset stays valid through the insertion, because the zeros go in behind the chunk's
        // existing body.
        size_t fmt = FindChunk(b, "fmt ");
        uint32_t size = uint32_t(b[fmt + 4] | b[fmt + 5] << 8);
        // The body is padded with real bytes up to 2016, so the declared size fits the file and
        // the refusal can't come from a simple end-of-file check.
        b.insert(b.begin() + long(fmt + 8 + size), 2016 - size, 0);
        Put32(b, fmt + 4, 2016);
        // Offset 16 of the body is the extension's size and offset 20 the number of coefficient
        // pairs. 500 pairs of 4 bytes alone fill 2000 bytes.
        Put16(b, fmt + 8 + 16, 2000);
        Put16(b, fmt + 8 + 20, 500);
        cases.push_back({"MS extension of 2000 bytes", b, kRefused});
    }
    {
        std::vector<uint8_t> b = msBytes;   // more coefficients counted than there are
        // Just the count changes; the extension keeps the size the writer gave it, so the two
        // disagree.
        Put16(b, FindChunk(b, "fmt ") + 8 + 20, 9);
        cases.push_back({"MS coefficient count", b, kRefused});
    }
    {
        std::vector<uint8_t> b = imaBytes;   // block align 0
        // Here the block align is the length of a compressed block and not of a frame, so zero has
        // to be caught for this encoding as well.
        Put16(b, FindChunk(b, "fmt ") + 8 + 12, 0);
        cases.push_back({"IMA block align 0", b, kRefused});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        // Exactly the bytes of the file, so that ASan sees any read beyond them.
        std::vector<uint8_t> exact(c.bytes);
        // Spare capacity behind the last byte would be memory the vector owns, and a read there
        // could go unnoticed.
        exact.shrink_to_fit();
        MemoryStreamDesc desc;
        desc.data = exact.data();
        desc.size = int32_t(exact.size());
        MemoryStreamSource source(desc);
        WavDecoderFactory factory;
        // The capture has to exist before the decoding, since the header is parsed, and the
        // refusal logged, while the cursor is being created.
        gametest::LogCapture log;
        Decoding d(&source, &factory);
        ASSERT_TRUE(d.cursor);
        if (c.outcome == kRefused) {
            EXPECT_EQ(d.format().channels, 0);
            EXPECT_TRUE(log.contains("[sonra] WAV: ")) << log.text();
        }
        // Decoding runs for refused files too; in the kAny cases the size limit and ASan are what
        // judges the result.
        std::vector<uint8_t> all = decodeAll(d.cursor, 1024, 10000);
        if (c.outcome == kDecodes) {
            EXPECT_EQ(d.format().channels, 2);
            EXPECT_GT(all.size(), 0u);
        }
        // 16-bit output never exceeds four samples per data byte.
        EXPECT_LE(all.size(), exact.size() * 4);
    }
}

TEST_F(WavDecoderTest, ImaStepIndexBeyondTheTableIsTakenAsItsLast) {
    std::string file = path("step.wav");
    ASSERT_TRUE(soxWrite(file, 8000, 1, "ima-adpcm", 0, 0.1));
    const std::vector<uint8_t> bytes = kztest::readFile(file);
    const size_t data = FindChunk(bytes, "data") + 8;
    // In ADPCM the block align is the distance from one block header to the next, which the
    // patching loop steps by.
    const uint16_t align = Get16(bytes, FindChunk(bytes, "fmt ") + 8 + 12);
    std::vector<int16_t> reference;
    // The IMA step table has 89 entries, so 88 is its last valid index. It has to come first,
    // because its output becomes the reference for the other two.
    for (uint8_t index : {uint8_t(88), uint8_t(89), uint8_t(255)}) {
        SCOPED_TRACE(int(index));
        std::vector<uint8_t> b = bytes;
        // A mono block header is 4 bytes: a 16-bit sample, the step index at offset 2 and a
        // reserved byte. The condition skips a header that doesn't fit whole.
        for (size_t block = data; block + 4 <= b.size(); block += align) b[block + 2] = index;
        auto source = memorySource(b);
        WavDecoderFactory factory;
        Decoding d(source.get(), &factory);
        std::vector<int16_t> out = asSamples(decodeAll(d.cursor));
        // With one channel a frame is one sample, so the counts can be compared directly.
        ASSERT_EQ(out.size(), size_t(d.format().totalFrames));
        // 89 and 255 decode exactly as 88 does.
        if (index == 88) reference = out;
        EXPECT_EQ(firstDifference(out, reference), -1);
    }
}

TEST_F(WavDecoderTest, MsAdpcmDeltaNeverFallsBelow16) {
    std::string file = path("ms-mono.wav");
    ASSERT_TRUE(soxWrite(file, 8000, 1, "ms-adpcm", 0, 0.1));
    std::vector<uint8_t> b = kztest::readFile(file);
    const size_t data = FindChunk(b, "data") + 8;
    const uint16_t align = Get16(b, FindChunk(b, "fmt ") + 8 + 12);
    // The first block by hand: predictor 0 (coefficients 256, 0), delta 16, and nibbles of 1,
    // whose adaptation (230/256) would shrink the delta below 16.
    b[data] = 0;
    // The mono header is 7 bytes: predictor index, 16-bit delta at 1, the newer sample at 3 and
    // the older at 5. The codes begin at offset 7.
    Put16(b, data + 1, 16);
    Put16(b, data + 3, 1000);
    Put16(b, data + 5, 1000);
    // 0x11 is two codes of 1. The first gives 1000 * 256 / 256 + 1 * 16 = 1016. Unclamped, the
    // delta would then become 16 * 230 / 256 = 14 and the climb would flatten.
    for (size_t i = data + 7; i < data + align; ++i) b[i] = 0x11;
    auto source = memorySource(b);
    WavDecoderFactory factory;
    Decoding d(source.get(), &factory);
    // A block yields 2 + 2 * (align - 7) samples, which is at least align from 12 bytes up, so
    // this buffer is filled from the patched first block and the following ones don't matter.
    std::vector<int16_t> block(align);
    ASSERT_GT(d.cursor->Decode(block.data(), int32_t(block.size() * 2)), 0);
    // Each nibble of 1 adds the delta, which stays at 16: a steady climb of 16 a sample.
    for (int i = 2; i < 50; ++i) EXPECT_EQ(block[size_t(i)] - block[size_t(i - 1)], 16) << i;
}

TEST_F(WavDecoderTest, DecodingAllocatesNothing) {
    for (const char* encoding : {"signed-integer", "ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        std::string file = path(std::string(encoding) + "-alloc.wav");
        // The bit depth is given for PCM; the ADPCM encodings are passed 0.
        ASSERT_TRUE(soxWrite(file, 16000, 2, encoding, std::string(encoding) == "signed-integer" ? 16 : 0, 1.0));
        std::vector<uint8_t> bytes = kztest::readFile(file);
        auto source = memorySource(bytes);
        WavDecoderFactory factory;
        Decoding d(source.get(), &factory);
        d.cursor->SetLoop(true);
        std::vector<uint8_t> buffer(3000);
        // The count is taken after the cursor and the buffer exist, so what setting up allocates
        // isn't held against decoding.
        const int32_t before = MemGetStats().numAllocs;
        // 100 calls of 3000 bytes make 300000, while a round is 16000 * 4 = 64000 bytes. The loop
        // therefore wraps four times, and rewinding is covered as well.
        for (int i = 0; i < 100; ++i) ASSERT_GT(d.cursor->Decode(buffer.data(), int32_t(buffer.size())), 0);
        // The seek counts too: for ADPCM, a target that isn't at a block's start means decoding
        // frames just to discard them, and that must not need a temporary buffer from the engine's
        // allocator.
        d.cursor->Seek(1234);
        d.cursor->HasData();
        EXPECT_EQ(MemGetStats().numAllocs, before);
    }
}

} // namespace
