// Interactive-music streams written by tools/music_stream_file.py over segments sox made.
#include "SonraTestKit.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/music/MusicStream.h"

#include <functional>

using namespace sonra;
using namespace sonratest;

namespace {

struct Stream {
    std::vector<uint8_t> bytes;
    MemoryStreamSource* source = nullptr;
    StreamCursor* cursor = nullptr;
    explicit Stream(std::vector<uint8_t> b) : bytes(std::move(b)) {
        MemoryStreamDesc desc;
        desc.data = bytes.data();
        desc.size = int32_t(bytes.size());
        source = new MemoryStreamSource(desc);
        cursor = source->CreateCursor();
    }
    ~Stream() {
        source->DestroyCursor(cursor);
        delete source;
    }
};

// Writes the stream the description names (segments "s0.wav"... in the folder) and reads it.
std::vector<uint8_t> WriteStream(const kztest::TempDir& dir, const std::string& json) {
    static int n = 0;
    const std::string desc = dir.file("music" + std::to_string(n) + ".json");
    const std::string out = dir.file("music" + std::to_string(n++) + ".srm");
    EXPECT_TRUE(kztest::writeFile(desc, json));
    const std::string tool =
        kztest::python3() + std::string(" ") + shellQuote(kztest::sourceDir() + "/tools/music_stream_file.py");
    if (!sh("cd " + shellQuote(dir.file("")) + " && " + tool + " " + shellQuote(out) + " < " + shellQuote(desc)))
        return {};
    return kztest::readFile(out);
}

// Three segments of the encoding: 0.25 s, 0.5 s and 0.1 s at 8 kHz.
void WriteSegments(const kztest::TempDir& dir, const std::string& encoding, int channels) {
    const double seconds[] = {0.25, 0.5, 0.1};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(soxWrite(dir.file(encoding + std::to_string(i) + ".wav"), 8000, channels, encoding,
                             encoding == "signed-integer" ? 16 : 0, seconds[i]));
}

std::string Segments(const std::string& encoding) {
    return R"("segments": [{"wav": ")" + encoding + R"(0.wav", "cues": [500, 1500, 1800]},
                           {"wav": ")" + encoding + R"(1.wav", "cues": [1000]},
                           {"wav": ")" + encoding + R"(2.wav"}])";
}

const char* kDescription = R"(
    "playlists": [{"mode": 0, "loops": 1, "groups": [{"kind": 0, "loops": 1, "plays": 2,
                      "entries": [{"segment": 0, "start": 1, "loops": 2}, {"segment": 1}]}]},
                  {"mode": 1, "loops": 0, "groups": [{"kind": 1, "history": 0, "entries": [{"segment": 2}]}]}],
    "states": [{"name": "calm", "playlist": 0}, {"name": "combat", "playlist": 1}],
    "rules": [{"kind": 0, "sync": 6, "start": 0, "end": 1, "fadein": 0.5, "fadeinend": 0.5, "fadeout": 1.0,
               "fadeoutdelay": -0.25}],
    "transitions": [[{"rule": -1}, {"rule": 0, "flag": 1}], [{"rule": 0}, {"rule": 7}]])";

} // namespace

TEST(MusicStreamTest, TheReaderTakesEveryChunkOfEachCoding) {
    kztest::TempDir dir;
    struct Case {
        const char* encoding;
        int channels;
        int codec, blockAlign, samplesPerBlock;
    };
    // sox's blocks: IMA ADPCM of 256 bytes per channel at 8 kHz, Microsoft ADPCM the same size.
    const Case cases[] = {{"signed-integer", 2, 1, 4, 0}, {"ima-adpcm", 1, 17, 256, 505}, {"ms-adpcm", 2, 2, 512, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        WriteSegments(dir, c.encoding, c.channels);
        Stream s(WriteStream(dir, "{" + Segments(c.encoding) + "," + kDescription + "}"));
        MusicStreamDecoderFactory f;
        ASSERT_TRUE(f.Read(s.cursor));
        EXPECT_EQ(f.Type(), kDecoderMusicStream);
        EXPECT_EQ(f.Format().codec, c.codec);
        EXPECT_EQ(f.Format().channels, c.channels);
        EXPECT_EQ(f.Format().sampleRate, 8000);
        EXPECT_EQ(f.Format().blockAlign, c.blockAlign);
        if (c.samplesPerBlock) EXPECT_EQ(f.Format().samplesPerBlock, c.samplesPerBlock);
        if (c.codec == 2) EXPECT_EQ(f.Coefficients().size(), 14u);
        ASSERT_EQ(f.Segments().size(), 3u);
        // Cue lists: the start, the file's cues, then the fill-ups and the last frame.
        EXPECT_EQ(f.Segments()[0].frames, 2000);
        EXPECT_EQ(f.Segments()[0].cues, (std::vector<int32_t>{0, 500, 1500, 1800, 1999}));
        EXPECT_EQ(f.Segments()[1].cues, (std::vector<int32_t>{0, 1000, 3999, 3999}));
        EXPECT_EQ(f.Segments()[2].cues, (std::vector<int32_t>{0, 0, 799, 799}));
        EXPECT_EQ(f.Segments()[1].offset, f.Segments()[0].bytes);
        EXPECT_EQ(f.FindState("combat"), 1);
        EXPECT_EQ(f.FindState("Combat"), -1);
        EXPECT_EQ(f.StatePlaylists(), (std::vector<int32_t>{0, 1}));
        ASSERT_EQ(f.Rules().size(), 1u);
        EXPECT_EQ(f.Rules()[0].sync, 6);
        EXPECT_EQ(f.Rules()[0].endSelector, 1);
        EXPECT_FLOAT_EQ(f.Rules()[0].fadeOutDelay, -0.25f);
        EXPECT_FLOAT_EQ(f.Rules()[0].fadeInEnd, 0.5f);
        ASSERT_EQ(f.Transitions().size(), 2u);
        EXPECT_EQ(f.Transitions()[0][1].rule, 0);
        EXPECT_EQ(f.Transitions()[0][1].restart, 1);
        EXPECT_EQ(f.Transitions()[1][1].rule, -1);   // rule 7 does not exist
        MusicPlaylistSet copy(f.Playlists());
        ASSERT_EQ(copy.Count(), 2);
        const MusicPlaylistEntry* e = copy.GetEntry(0, 0);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->segment, 0);
        EXPECT_EQ(e->loopCount, 2);
        EXPECT_EQ(e->startSelector, 1);
        // The segment's bytes are the WAV file's data chunk.
        const std::vector<uint8_t> wav = kztest::readFile(dir.file(std::string(c.encoding) + "1.wav"));
        const MusicSegment& seg = f.Segments()[1];
        ASSERT_LE(size_t(f.AudioOffset() + seg.offset + seg.bytes), s.bytes.size());
        EXPECT_TRUE(std::search(wav.begin(), wav.end(), s.bytes.begin() + f.AudioOffset() + seg.offset,
                                s.bytes.begin() + f.AudioOffset() + seg.offset + seg.bytes) != wav.end());
    }
}

TEST(MusicStreamTest, BadFilesAreRefusedOrTheirBadRecordsSkipped) {
    kztest::TempDir dir;
    WriteSegments(dir, "signed-integer", 1);
    struct Case {
        const char* what;
        std::string odd;   // the description's "odd" object, or other keys
        bool reads;
        std::function<void(const MusicStreamDecoderFactory&)> check;
    };
    auto none = [](const MusicStreamDecoderFactory&) {};
    const Case cases[] = {
        {"missing magic", R"("odd": {"magic": "SrmG"})", false, none},
        {"short chunk area", R"("odd": {"cut": 9})", false, none},
        {"segment count past the chunk", R"("odd": {"counts": {"Segm": 1000}})", false, none},
        {"negative record count", R"("odd": {"counts": {"Cues": -1}})", false, none},
        {"entry count past the chunk", R"("odd": {"counts": {"Grpe": 7}})", false, none},
        {"rules of more than 36 bytes", R"("odd": {"rule_size": 40})", false, none},
        {"rules of fewer than their fields", R"("odd": {"rule_size": 28})", false, none},
        {"names without terminator: the states stay, nameless", R"("odd": {"unterminated": true})", true,
         [](const MusicStreamDecoderFactory& f) {
             EXPECT_EQ(f.StatePlaylists().size(), 2u);
             EXPECT_EQ(f.FindState("calm"), -1);
         }},
        {"unknown chunks are stepped over", R"("odd": {"tags": [["Junk", "0102030405"], ["Segx", ""]]})", true,
         [](const MusicStreamDecoderFactory& f) {
             EXPECT_EQ(f.FindState("calm"), 0);
             EXPECT_EQ(f.Segments().size(), 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes =
            WriteStream(dir, "{" + Segments("signed-integer") + "," + kDescription + "," + c.odd + "}");
        ASSERT_FALSE(bytes.empty());
        Stream s(bytes);
        MusicStreamDecoderFactory f;
        EXPECT_EQ(f.Read(s.cursor), c.reads);
        EXPECT_EQ(f.IsValid(), c.reads);
        EXPECT_EQ(f.Read(s.cursor), c.reads);   // read once
        c.check(f);
    }
    // A chunk whose size runs past the area: the size field of the first chunk made large.
    std::vector<uint8_t> bytes = WriteStream(dir, "{" + Segments("signed-integer") + "," + kDescription + "}");
    ASSERT_GT(bytes.size(), 40u);
    bytes[24 + 4 + 3] = 0x7F;
    Stream s(bytes);
    MusicStreamDecoderFactory f;
    EXPECT_FALSE(f.Read(s.cursor));
    // A segment outside the file stays silent; a cue outside its segment is dropped; a state
    // naming no playlist plays nothing.
    std::vector<uint8_t> odd = WriteStream(
        dir, R"({"segments": [{"wav": "signed-integer0.wav", "cues": [5000, 100]}], "playlists": [{}],
                 "states": [{"name": "a", "playlist": 3}], "transitions": [[{"rule": 0}, {"rule": -1}]]})");
    ASSERT_GT(odd.size(), 100u);
    Stream t(odd);
    MusicStreamDecoderFactory g;
    ASSERT_TRUE(g.Read(t.cursor));
    EXPECT_EQ(g.Segments()[0].cues, (std::vector<int32_t>{0, 100, 1999, 1999}));
    EXPECT_EQ(g.StatePlaylists(), (std::vector<int32_t>{-1}));
    ASSERT_EQ(g.Transitions()[0].size(), 1u);   // one target state: the second item has no place
    EXPECT_EQ(g.Transitions()[0][0].rule, -1);
}
