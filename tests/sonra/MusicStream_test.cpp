// Interactive-music streams written by tools/music_stream_file.py over segments sox made.
#include "SonraTestKit.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/music/MusicPlayer.h"
#include "sonra/music/MusicStream.h"

#include <algorithm>
#include <functional>
#include <set>

using namespace sonra;
using namespace sonratest;

namespace {

// Keeps a stream's bytes in memory together with the source that reads them and one cursor on that
// source. The source is given a pointer into `bytes`, so the vector must stay unchanged for as
// long as the source lives.
struct Stream {
    std::vector<uint8_t> bytes;
    MemoryStreamSource* source = nullptr;
    StreamCursor* cursor = nullptr;
    // The vector is moved into the member before its address is taken. A pointer into the
    // parameter `b` would not do here, because `b` is gone once the constructor returns.
    explicit Stream(std::vector<uint8_t> b) : bytes(std::move(b)) {
        MemoryStreamDesc desc;
        desc.data = bytes.data();
        desc.size = int32_t(bytes.size());
        source = new MemoryStreamSource(desc);
        cursor = source->CreateCursor();
    }
    // The cursor goes back to the source that made it, so it has to be destroyed before the source
    // is deleted.
    ~Stream() {
        source->DestroyCursor(cursor);
        delete source;
    }
};

// Writes the stream the description names (segments "s0.wav"... in the folder) and reads it.
std::vector<uint8_t> WriteStream(const kztest::TempDir& dir, const std::string& json) {
    // The counter gives the calls of one process distinct file names, so a test that writes
    // several streams into one folder does not overwrite them.
    static int n = 0;
    const std::string desc = dir.file("music" + std::to_string(n) + ".json");
    // The increment sits in the second name so that both files share a number: the first call
    // writes music0.json and music0.srm, the next music1.json and music1.srm.
    const std::string out = dir.file("music" + std::to_string(n++) + ".srm");
    EXPECT_TRUE(kztest::writeFile(desc, json));
    const std::string tool =
        kztest::python3() + std::string(" ") + shellQuote(kztest::sourceDir() + "/tools/music_stream_file.py");
    // The tool gets the description on its standard input and the wav names in it are bare, so it
    // has to run inside the folder that holds them. A failed run gives an empty vector and fails
    // no test by itself; callers have to notice it.
    if (!sh("cd " + shellQuote(dir.file("")) + " && " + tool + " " + shellQuote(out) + " < " + shellQuote(desc)))
        return {};
    return kztest::readFile(out);
}

// Three segments of the encoding: 0.25 s, 0.5 s and 0.1 s at 8 kHz.
void WriteSegments(const kztest::TempDir& dir, const std::string& encoding, int channels) {
    // At 8000 Hz these are 2000, 4000 and 800 frames, so the last frames are 1999, 3999 and 799.
    // The expected cue lists and sample ranges of the tests below rest on these lengths.
    const double seconds[] = {0.25, 0.5, 0.1};
    // ASSERT_TRUE returns from the function it stands in, which is why this helper is void. A
    // failure here ends the helper, but the calling test runs on.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(soxWrite(dir.file(encoding + std::to_string(i) + ".wav"), 8000, channels, encoding,
                             encoding == "signed-integer" ? 16 : 0, seconds[i]));
}

// Gives only the "segments" key, without the outer braces, so callers add the braces and join
// further keys with commas. The file names are those WriteSegments makes for the same encoding.
// The three segments have three cues, one cue and none, which covers both a full cue list and
// lists the reader has to fill up.
std::string Segments(const std::string& encoding) {
    return R"("segments": [{"wav": ")" + encoding + R"(0.wav", "cues": [500, 1500, 1800]},
                           {"wav": ")" + encoding + R"(1.wav", "cues": [1000]},
                           {"wav": ")" + encoding + R"(2.wav"}])";
}

// The rest of a description after Segments(), again without outer braces. It holds a single rule,
// so rule 0 is valid while the last transition's rule 7 points past the list on purpose.
const char* kDescription = R"(
    "playlists": [{"mode": 0, "loops": 1, "groups": [{"kind": 0, "loops": 1, "plays": 2,
                      "entries": [{"segment": 0, "start": 1, "loops": 2}, {"segment": 1}]}]},
                  {"mode": 1, "loops": 0, "groups": [{"kind": 1, "history": 0, "entries": [{"segment": 2}]}]}],
    "states": [{"name": "calm", "playlist": 0}, {"name": "combat", "playlist": 1}],
    "rules": [{"kind": 0, "sync": 6, "start": 0, "end": 1, "fadein": 0.5, "fadeinend": 0.5, "fadeout": 1.0,
               "fadeoutdelay": -0.25}],
    "transitions": [[{"rule": -1}, {"rule": 0, "flag": 1}], [{"rule": 0}, {"rule": 7}]])";

} // namespace

// Writes the same description over PCM, IMA ADPCM and Microsoft ADPCM segments and compares what
// the reader stored with the values put in. The audio is checked as raw bytes against the WAV
// files, so nothing is decoded here.
TEST(MusicStreamTest, TheReaderTakesEveryChunkOfEachCoding) {
    kztest::TempDir dir;
    struct Case {
        const char* encoding;
        int channels;
        // Stereo 16-bit PCM has blocks of 2 * 2 = 4 bytes, and its 0 samples per block means the
        // value is not compared. A mono IMA block of 256 bytes has a 4-byte header holding one
        // sample, then two samples a byte: 252 * 2 + 1 = 505. A Microsoft block has 7 header bytes
        // per channel holding two samples: 249 * 2 + 2 = 500.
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
        if (c.samplesPerBlock) { EXPECT_EQ(f.Format().samplesPerBlock, c.samplesPerBlock); }
        // Microsoft ADPCM predicts from pairs of coefficients, and the standard table has seven
        // pairs, so 14 values.
        if (c.codec == 2) { EXPECT_EQ(f.Coefficients().size(), 14u); }
        ASSERT_EQ(f.Segments().size(), 3u);
        // Cue lists: the start, the file's cues, then the fill-ups and the last frame.
        EXPECT_EQ(f.Segments()[0].frames, 2000);
        // Index 0 is the start, index 1 the entry cue and index 2 the exit cue, as the playback
        // tests below show. Here that means entry at 500 and exit at 1500, with 1800 as a further
        // cue before the last frame.
        EXPECT_EQ(f.Segments()[0].cues, (std::vector<int32_t>{0, 500, 1500, 1800, 1999}));
        // With the single cue 1000 the missing exit cue becomes the last frame, 3999, which then
        // appears twice. Segment 2 has no cues, so its entry becomes 0 and its exit 799.
        EXPECT_EQ(f.Segments()[1].cues, (std::vector<int32_t>{0, 1000, 3999, 3999}));
        EXPECT_EQ(f.Segments()[2].cues, (std::vector<int32_t>{0, 0, 799, 799}));
        // Offsets count from the start of the audio data and the segments lie back to back, so the
        // second begins where the first one's bytes end.
        EXPECT_EQ(f.Segments()[1].offset, f.Segments()[0].bytes);
        EXPECT_EQ(f.FindState("combat"), 1);
        // State names are matched by case, and an unknown name gives -1.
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
        // GetEntry moves the playlist's position on, so the entry is drawn from a copy and the
        // factory's own set stays at its start.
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
        // This bound must hold before the search below, which forms iterators into the stream's
        // bytes from the same three numbers.
        ASSERT_LE(size_t(f.AudioOffset() + seg.offset + seg.bytes), s.bytes.size());
        EXPECT_TRUE(std::search(wav.begin(), wav.end(), s.bytes.begin() + f.AudioOffset() + seg.offset,
                                s.bytes.begin() + f.AudioOffset() + seg.offset + seg.bytes) != wav.end());
    }
}

// Each case breaks the description in one way. Damage to the structure makes Read fail, while a
// bad record or an unknown chunk is passed over and the rest is kept.
TEST(MusicStreamTest, BadFilesAreRefusedOrTheirBadRecordsSkipped) {
    kztest::TempDir dir;
    WriteSegments(dir, "signed-integer", 1);
    struct Case {
        const char* what;
        std::string odd;   // the description's "odd" object, or other keys
        bool reads;
        std::function<void(const MusicStreamDecoderFactory&)> check;
    };
    // The check is called for refused files too, and calling an empty std::function throws, so
    // those cases carry a lambda that does nothing.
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
             // Both states keep their places, since transitions refer to them by index; only the
             // lookup by name finds nothing.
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
        // Without this a failed run of the tool would give empty bytes, and the cases that expect
        // a refusal could pass without testing their damage.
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
    // The first chunk starts at byte 24 with a four-byte tag, and its little-endian size follows
    // at 28. Byte 31 is the top byte of that size, so 0x7F makes it at least 0x7F000000: still
    // positive as a signed number, but far past the area.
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
    // Cue 5000 lies beyond the 2000 frames and is dropped. Cue 100 becomes the entry cue, and the
    // exit cue is filled with the last frame, 1999.
    EXPECT_EQ(g.Segments()[0].cues, (std::vector<int32_t>{0, 100, 1999, 1999}));
    // The only playlist is number 0, so the state's playlist 3 is stored as -1.
    EXPECT_EQ(g.StatePlaylists(), (std::vector<int32_t>{-1}));
    ASSERT_EQ(g.Transitions()[0].size(), 1u);   // one target state: the second item has no place
    // The description has no rules at all, so even rule 0 is out of range and turns into -1.
    EXPECT_EQ(g.Transitions()[0][0].rule, -1);
}

namespace {

// One cursor over a stream in memory.
struct Playing {
    std::vector<uint8_t> bytes;
    // Declared before `stream`, so the stream is destroyed first and the factory after it. The
    // cursor depends on both and is released earlier still, in the destructor's body.
    MusicStreamDecoderFactory factory;
    std::unique_ptr<Stream> stream;
    DecoderCursor* cursor = nullptr;
    explicit Playing(std::vector<uint8_t> b) : bytes(std::move(b)) {
        // Stream takes its bytes by value and so keeps a copy of its own; the member `bytes` is
        // not the memory the source reads.
        stream.reset(new Stream(bytes));
        cursor = factory.CreateCursor(stream->cursor);
    }
    ~Playing() { factory.DestroyCursor(cursor); }
    // Decode calls of `frames` frames; before call k the action of k runs.
    std::vector<int16_t> play(int32_t frames, const std::function<void(int)>& before = {}, int limit = 400) {
        std::vector<int16_t> out;
        const int32_t ch = cursor->GetFormat().channels;
        // Frames, samples and bytes are three units here: the buffer holds frames * ch samples,
        // and Decode takes and returns bytes, two for a sample. 300 stereo frames are 600 samples
        // and 1200 bytes.
        std::vector<int16_t> buffer(size_t(frames * ch));
        // The limit keeps music that does not end from looping for good. Reaching it leaves
        // HasData true, and the expectation after the loop then fails.
        for (int k = 0; k < limit && cursor->HasData(); ++k) {
            if (before) before(k);
            const int32_t n = cursor->Decode(buffer.data(), frames * ch * 2);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n / 2);
        }
        EXPECT_FALSE(cursor->HasData());
        return out;
    }
};

// Frames [from, to] of interleaved samples.
std::vector<int16_t> Frames(const std::vector<int16_t>& s, int ch, int from, int to) {
    // The last frame is included, hence the + 1: frames 0 to 1500 of stereo are 1501 frames or
    // 3002 samples. The source must hold at least to + 1 frames.
    return std::vector<int16_t>(s.begin() + from * ch, s.begin() + (to + 1) * ch);
}

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first sample index where the two differ by more than one step (-1 when none, the shorter
// length when only the lengths differ).
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // The samples are widened to int before the subtraction, so the difference cannot overflow.
    // The result counts samples, not frames: in stereo, index 3001 is the right channel of frame
    // 1500. One step of tolerance allows for rounding that differs from the reference decoder's.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::abs(a[i] - b[i]) > 1) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

} // namespace

// Plays short playlists to their end and compares the output with pieces cut from a reference
// decoding of the same WAV files, so wrong cues, gaps and repeated frames show up as a difference
// in samples or length.
TEST(MusicStreamTest, PlaylistsPlayTheirSegmentsBetweenTheirCues) {
    kztest::TempDir dir;
    struct Coding {
        const char* encoding;
        int channels;
    };
    for (const Coding& c : {Coding{"signed-integer", 2}, Coding{"ima-adpcm", 1}, Coding{"ms-adpcm", 2}}) {
        SCOPED_TRACE(c.encoding);
        WriteSegments(dir, c.encoding, c.channels);
        const int ch = c.channels;
        // The segments' samples as libsndfile decodes the same files.
        const std::vector<int16_t> s0 = sndfileSamplesToFact(dir.file(std::string(c.encoding) + "0.wav"), ch);
        const std::vector<int16_t> s1 = sndfileSamplesToFact(dir.file(std::string(c.encoding) + "1.wav"), ch);
        // ADPCM files consist of whole blocks: four IMA blocks of 505 hold 2020 samples, not 2000.
        // This makes sure the reference has been cut to the segment's real length.
        ASSERT_EQ(s0.size(), size_t(2000 * ch));
        const std::string segments = Segments(c.encoding);
        struct Case {
            const char* what;
            std::string rest;                   // playlists, states, rules, transitions
            // The cues do not fall on call boundaries. With 300 frames a call, the exit cue 1500
            // is the first frame of the sixth call, so that call has to go on with the next piece
            // of music in the same buffer.
            int32_t frames;                     // per decode call
            std::function<void(Playing&, int)> before;
            std::vector<int16_t> expected;
        };
        // Start selector 1 begins at frame 0 instead of the entry cue, for the first pass only.
        // The two passes are 0 to 1500 and 500 to 1500, so 1501 + 1001 = 2502 frames.
        const std::string oneEntry = R"("playlists": [{"groups": [{"plays": 5, "entries": [{"segment": 0, "start": 1, "loops": 2}]}]}],
                                        "states": [{"name": "calm", "playlist": 0}])";
        // The second entry has no start selector and so begins at its entry cue, 1000. Its exit
        // cue is the last frame, 3999.
        const std::string twoEntries = R"("playlists": [{"groups": [{"plays": 5, "entries": [{"segment": 0, "start": 1}, {"segment": 1}]}]}],
                                          "states": [{"name": "calm", "playlist": 0}])";
        // In the self-transition case the request comes before call 2, after two calls of 256
        // frames. Frames 0 to 511 of segment 0 have been heard by then, and segment 1 starts with
        // the very first frame of that call.
        const Case cases[] = {
            {"loop count 2: cue 0 to the exit cue, then the entry cue to the exit cue, then the end",
             "{" + segments + "," + oneEntry + R"(, "transitions": [[{"rule": -1}]]})", 300, {},
             Join({Frames(s0, ch, 0, 1500), Frames(s0, ch, 500, 1500)})},
            {"a request for the current state without a transition to itself is ignored",
             "{" + segments + "," + oneEntry + R"(, "transitions": [[{"rule": -1}]]})", 256,
             [](Playing& p, int k) {
                 // The return value tells whether the name is known, not whether anything changes:
                 // the ignored request for "calm" still gives true, the unknown "storm" false.
                 if (k == 3) { EXPECT_TRUE(p.cursor->SetStateByName("calm")); }
                 if (k == 4) { EXPECT_FALSE(p.cursor->SetStateByName("storm")); }
             },
             Join({Frames(s0, ch, 0, 1500), Frames(s0, ch, 500, 1500)})},
            {"a self-transition of sync 0 starts the next entry at once, at its entry cue",
             "{" + segments + "," + twoEntries + R"(, "rules": [{"kind": 0, "sync": 0}], "transitions": [[{"rule": 0}]]})",
             256, [](Playing& p, int k) { if (k == 2) p.cursor->SetStateByName("calm"); },
             Join({Frames(s0, ch, 0, 2 * 256 - 1), Frames(s1, ch, 1000, 3999)})},
            {"two entries play one after the other, each from its cue to its exit cue",
             "{" + segments + "," + twoEntries + R"(, "transitions": [[{"rule": -1}]]})", 1000, {},
             Join({Frames(s0, ch, 0, 1500), Frames(s1, ch, 1000, 3999)})},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            Playing p(WriteStream(dir, k.rest));
            ASSERT_TRUE(p.cursor);
            ASSERT_EQ(p.cursor->GetFormat().channels, ch);
            EXPECT_EQ(p.cursor->GetFormat().sampleRate, 8000);
            // A case's action takes the player as well, so it is wrapped to bind `p`. A case
            // without an action passes an empty function, which play() tests for before calling.
            std::vector<int16_t> got = p.play(k.frames, k.before ? [&](int i) { k.before(p, i); } : std::function<void(int)>{});
            EXPECT_EQ(FirstDifference(got, k.expected), -1) << got.size() << " samples, expected " << k.expected.size();
        }
    }
}

// Plays the same stream twice, once with a rollback straight after a state change and once
// without. The limit is 0 at that point, so the rollback must leave the music as it was and both
// outputs must match exactly.
TEST(MusicStreamTest, RollBackRightAfterAChangeDoesNothing) {
    kztest::TempDir dir;
    WriteSegments(dir, "ima-adpcm", 1);
    const std::string json = "{" + Segments("ima-adpcm") + R"(,
        "playlists": [{"groups": [{"plays": 50, "loops": 5, "entries": [{"segment": 0}, {"segment": 1}]}]}],
        "states": [{"name": "calm", "playlist": 0}], "rules": [{"kind": 0, "sync": 0}], "transitions": [[{"rule": 0}]]})";
    std::vector<uint8_t> bytes = WriteStream(dir, json);
    auto run = [&](bool rollBack) {
        Playing p(bytes);
        std::vector<int16_t> out;
        std::vector<int16_t> buffer(1024);
        for (int k = 0; k < 40; ++k) {
            if (k == 20) p.cursor->SetStateByName("calm");
            const int32_t n = p.cursor->Decode(buffer.data(), 2048);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n / 2);
            if (k == 20) {
                EXPECT_EQ(p.cursor->GetRollbackLimit(), 0);
                if (rollBack) p.cursor->RollBack(2048);
            }
            // Shows that ordinary playback does offer a rollback, so the 0 at call 20 comes from
            // the state change and not from a limit that is 0 throughout.
            if (k == 10) { EXPECT_GT(p.cursor->GetRollbackLimit(), 0); }
        }
        return out;
    };
    EXPECT_EQ(run(true), run(false));
}

// Decodes a stretch, goes back by part of it and decodes again. The 30 calls of 1024 stereo frames
// go well past the 6800 frames the three segments hold, so the stretch includes changes of
// segment. The replay can only match if the playlist's position is taken back along with the
// audio.
TEST(MusicStreamTest, RollingBackReplaysTheSameMusic) {
    kztest::TempDir dir;
    for (const char* encoding : {"signed-integer", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        WriteSegments(dir, encoding, 2);
        const std::string json = "{" + Segments(encoding) + R"(,
            "playlists": [{"loops": 20, "groups": [{"plays": 500, "loops": 20,
                                       "entries": [{"segment": 0}, {"segment": 1, "loops": 2}, {"segment": 2}]}]}],
            "states": [{"name": "calm", "playlist": 0}], "transitions": [[{"rule": -1}]]})";
        std::vector<uint8_t> bytes = WriteStream(dir, json);
        Playing p(bytes);
        std::vector<int16_t> first, again, buffer(2048);
        for (int k = 0; k < 30; ++k) {
            const int32_t n = p.cursor->Decode(buffer.data(), 4096);
            first.insert(first.end(), buffer.begin(), buffer.begin() + n / 2);
        }
        ASSERT_TRUE(p.cursor->HasData());
        const int32_t limit = p.cursor->GetRollbackLimit();
        ASSERT_GT(limit, 4096);
        // Rounds the limit down to whole calls of 4096 bytes and leaves one call spare. A limit of
        // 10000 gives 2 * 4096 - 4096 = 4096 bytes. The assertion above keeps the result from
        // going negative.
        const int32_t back = limit / 4096 * 4096 - 4096;
        p.cursor->RollBack(back);
        // Rollbacks are counted in bytes and the vectors in 16-bit samples, so the replay starts
        // back / 2 samples before the end of the first run.
        const size_t replayFrom = first.size() - size_t(back / 2);
        while (again.size() < size_t(back / 2)) {
            const int32_t n = p.cursor->Decode(buffer.data(), 4096);
            // The loop ends only when enough samples have come, so a call that delivers nothing
            // has to stop the test.
            ASSERT_GT(n, 0);
            again.insert(again.end(), buffer.begin(), buffer.begin() + n / 2);
        }
        EXPECT_EQ(FirstDifference(std::vector<int16_t>(first.begin() + long(replayFrom), first.end()),
                                  std::vector<int16_t>(again.begin(), again.begin() + back / 2)),
                  -1);
    }
}

// A change of sync 6 waits for the exit cue; the old music fades out over its tail while the new
// fades in, both heard at once; a third change during the cross-fade cuts the oldest voice within
// one call. Every sounding ADPCM voice holds a decode buffer of its own.
TEST(MusicStreamTest, TransitionsCrossFadeAndCutTheOldestVoice) {
    kztest::TempDir dir;
    for (const char* encoding : {"signed-integer", "ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        const int ch = 1;
        WriteSegments(dir, encoding, ch);
        const std::vector<int16_t> s0 = sndfileSamplesToFact(dir.file(std::string(encoding) + "0.wav"), ch);
        const std::vector<int16_t> s1 = sndfileSamplesToFact(dir.file(std::string(encoding) + "1.wav"), ch);
        const std::string json = "{" + Segments(encoding) + R"(,
            "playlists": [{"loops": 9, "groups": [{"plays": 9, "loops": 9, "entries": [{"segment": 0, "start": 1}]}]},
                          {"loops": 9, "groups": [{"plays": 9, "loops": 9, "entries": [{"segment": 1}]}]}],
            "states": [{"name": "calm", "playlist": 0}, {"name": "storm", "playlist": 1}, {"name": "rain", "playlist": 0}],
            "rules": [{"kind": 0, "sync": 6, "start": 0, "end": 1, "fadein": 0.5, "fadeinend": 0.5, "fadeout": 1.0},
                      {"kind": 0, "sync": 0, "start": 0, "end": 0, "fadein": 0.1, "fadeinend": 0.1, "fadeout": 0.1}],
            "transitions": [[{"rule": -1}, {"rule": 0}, {"rule": 1}], [{"rule": 1}, {"rule": -1}, {"rule": -1}],
                            [{"rule": -1}, {"rule": -1}, {"rule": -1}]]})";
        Playing p(WriteStream(dir, json));
        ASSERT_EQ(p.cursor->GetFormat().channels, ch);
        // The cast holds because Playing makes its cursor with the music stream factory. It gives
        // the test a view of the voices and decode buffers, which the output alone does not show.
        const MusicSegmentPlayer* player = static_cast<MusicStreamCursor*>(p.cursor)->Player();
        // Runs after each Decode. The sounding voices must hold different buffers, and the number
        // of buffers marked in use must equal the number of those voices, so a voice that ended
        // without giving its buffer back is noticed too. PCM is left out, as the test's rule
        // covers ADPCM voices only.
        auto buffersMatchVoices = [&] {
            if (std::string(encoding) == "signed-integer") return;
            const MusicPlayerState& s = player->State();
            std::set<int32_t> held;
            int sounding = 0;
            for (const MusicVoice& v : s.voices) {
                if (!v.Sounding()) continue;
                ++sounding;
                EXPECT_GE(v.buffer, 0);
                EXPECT_TRUE(held.insert(v.buffer).second) << "two voices share buffer " << v.buffer;
            }
            EXPECT_EQ(std::count(std::begin(s.bufferInUse), std::end(s.bufferInUse), true), sounding);
        };
        const int32_t F = 300;
        std::vector<int16_t> out, buffer(F * ch);
        auto call = [&] {
            const int32_t n = p.cursor->Decode(buffer.data(), F * ch * 2);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n / 2);
            buffersMatchVoices();
            return n;
        };
        call();   // calm: segment 0 from cue 0
        ASSERT_TRUE(p.cursor->SetStateByName("storm"));
        // With the call before the request this makes ten calls, or 3000 frames. The request is
        // made at frame 300 and waits for the exit cue at 1500, so the last 1500 frames are storm.
        for (int k = 0; k < 9; ++k) call();
        // The switch came at the exit cue (frame 1500): the reference, from the fade formulas.
        const int32_t unity = 0x40000000, outLength = 500, inLength = 3000;
        // Integer division drops the remainder: 2^30 / 500 gives 2147483, and 500 such steps leave
        // a gain of 324 instead of 0. The reference has to divide the same way to follow the
        // player's gains.
        const int32_t stepOut = unity / outLength, stepIn = unity / inLength;
        std::vector<int16_t> expected = Frames(s0, ch, 0, 1499);
        // Each gain is used before it is stepped, so at the switch the old music still has full
        // volume and the new one is silent.
        int32_t gOut = unity, gIn = 0;
        for (int32_t i = 0; 1500 + i < int32_t(out.size()); ++i) {
            int32_t v = 0;
            if (i < outLength) {
                // The gain is reduced to 15 fractional bits first, so unity becomes 32768 and the
                // product with a 16-bit sample stays within 32 bits. At unity the second shift
                // gives the sample back unchanged.
                v += (s0[size_t(1500 + i)] * (gOut >> 15)) >> 15;
                gOut = std::max(gOut - stepOut, 0);
            }
            v += i < inLength ? (s1[size_t(1000 + i)] * (gIn >> 15)) >> 15 : s1[size_t(1000 + i)];
            gIn = std::min(gIn + stepIn, unity);
            // Two voices added together can leave the 16-bit range, so the sum is limited only
            // after both are in.
            expected.push_back(int16_t(std::clamp(v, -32768, 32767)));
        }
        const long diff = FirstDifference(out, expected);
        EXPECT_EQ(diff, -1) << "at " << diff << " of " << out.size();
        // Both voices sound during the cross-fade.
        EXPECT_EQ(player->State().activeCount, 1);   // 3000 frames in: the old tail is over
        // Back to calm at once: storm fades out over 800 frames while calm fades in.
        ASSERT_TRUE(p.cursor->SetStateByName("calm"));
        call();
        EXPECT_EQ(player->State().activeCount, 2);
        // Newer voices come first, so storm is now at index 1. Of its 800 fade frames this call
        // used 300, which leaves 500.
        EXPECT_GT(player->State().voices[1].fadeLeft, 400);
        // On to rain at once: storm becomes the oldest of three voices and is cut within this one
        // call of two frames, however long its fade still had to run.
        ASSERT_TRUE(p.cursor->SetStateByName("rain"));
        // Storm had about 500 frames of fade left, so it cannot have ended by itself within two
        // frames. That it is gone afterwards, with its buffer freed, shows the cut.
        EXPECT_EQ(p.cursor->Decode(buffer.data(), 2 * ch * 2), 2 * ch * 2);
        buffersMatchVoices();
        EXPECT_EQ(player->State().activeCount, 2);
        EXPECT_EQ(player->State().voices[2].segment, -1);
        EXPECT_EQ(player->State().currentState, 2);
    }
}

// Takes the player through random draws, endless loops, cross-fades and a rollback, and expects
// the allocation count to stay where it was once the cursor had been made.
TEST(MusicStreamTest, DecodingAllocatesNothingAfterTheCursorIsMade) {
    kztest::TempDir dir;
    for (const char* encoding : {"signed-integer", "ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        WriteSegments(dir, encoding, 2);
        const std::string json = "{" + Segments(encoding) + R"(,
            "playlists": [{"loops": 1000, "groups": [{"kind": 1, "history": 1, "plays": 100000, "loops": 1000,
                                       "entries": [{"segment": 0}, {"segment": 1, "weight": 2}, {"segment": 2}]}]},
                          {"loops": 1000, "groups": [{"loops": 1000, "plays": 100000,
                                                      "entries": [{"segment": 1, "loops": 0}]}]}],
            "states": [{"name": "calm", "playlist": 0}, {"name": "storm", "playlist": 1}],
            "rules": [{"kind": 0, "sync": 0, "fadein": 0.2, "fadeinend": 0.2, "fadeout": 0.3},
                      {"kind": 1, "sync": 4, "fadein": 0.1, "fadeinend": 0.3, "fadeout": 0.2}],
            "transitions": [[{"rule": 0}, {"rule": 1}], [{"rule": 0}, {"rule": 1}]]})";
        Playing p(WriteStream(dir, json));
        ASSERT_EQ(p.cursor->GetFormat().channels, 2);
        std::vector<int16_t> buffer(2 * 1500);
        // Read after the cursor and the test's own buffer exist, so the setup does not count.
        // Anything new that allocates must go above this line.
        const int32_t before = MemGetStats().numAllocs;
        int32_t produced = 0;
        for (int k = 0; k < 200; ++k) {
            // The calls 3, 10, 17 and so on are 7 apart and so alternate between odd and even,
            // which makes the requests alternate between storm and calm.
            if (k % 7 == 3) p.cursor->SetStateByName(k % 2 ? "storm" : "calm");
            // The sizes run from 6000 down to 5984 bytes in steps of one 4-byte stereo frame, so
            // calls end at changing places but always on a whole frame.
            produced += p.cursor->Decode(buffer.data(), int32_t(buffer.size() * 2) - 4 * (k % 5));
            // Half the limit is rounded down to whole stereo frames: a limit of 10002 gives 5001,
            // then 5000 bytes.
            if (k == 150) p.cursor->RollBack(p.cursor->GetRollbackLimit() / 2 / 4 * 4);
        }
        EXPECT_EQ(MemGetStats().numAllocs - before, 0);
        // A player that had gone silent would allocate nothing either. The 200 calls ask for
        // 1198400 bytes, and at least 840000 must have come for the count above to mean anything.
        EXPECT_GT(produced, 150 * 4 * 1400);
    }
}
