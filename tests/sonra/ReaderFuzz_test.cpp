// Bounded fuzzing of the readers of outside data: WAV headers and blocks, and the sound
// archive's local headers. Real files are damaged at random (a fixed seed, so that a failure
// repeats); whatever the damage, reading ends, stays inside the bytes (ASan watches) and
// hands out no more than the data can hold.
#include "SonraTestKit.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/decoders/WavDecoder.h"
#include "sonra/events/SoundPack.h"
#include "sonra/io/ArchiveIndex.h"
#include "sonra/music/MusicStream.h"
#include "sonra/io/SonraFileSystem.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cctype>
#include <random>

using namespace sonra;
using namespace sonratest;

namespace {

// Damage: a few bytes overwritten (mostly in the headers), a length field made large, or a cut.
std::vector<uint8_t> Damage(const std::vector<uint8_t>& in, std::mt19937& rng) {
    // The input must not be empty: two of the kinds below take a remainder by its size, which is
    // undefined for zero. Working on a copy leaves the base whole for later rounds.
    std::vector<uint8_t> out = in;
    std::uniform_int_distribution<int> kind(0, 3);
    const int k = kind(rng);
    const size_t headerEnd = std::min<size_t>(out.size(), 160);
    if (k == 0 || k == 1) {
        const int edits = 1 + int(rng() % 6);
        for (int i = 0; i < edits; ++i) {
            size_t at = (k == 0 ? rng() % headerEnd : rng() % out.size());
            out[at] = uint8_t(rng());
        }
    } else if (k == 2) {
        // A 16- or 32-bit field at a random header offset becomes an edge value.
        static const uint32_t edges[] = {0, 1, 2, 3, 4, 8, 15, 16, 17, 88, 89, 255, 1023, 1024, 0x7FFF, 0x8000, 0xFFFF,
                                         0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        // With 160 header bytes the offset is 0 to 155, so a 4-byte field ends at byte 158 at the
        // latest. Inputs of 4 bytes or fewer get offset 0, and the loop below stops at their end.
        size_t at = rng() % (headerEnd > 4 ? headerEnd - 4 : 1);
        uint32_t v = edges[rng() % (sizeof edges / sizeof edges[0])];
        int width = rng() % 2 ? 2 : 4;
        // The low byte goes first, as RIFF and ZIP headers store their numbers. A 2-byte field
        // takes the low half of the value, so 0x80000000 is written as 0 and 0x7FFFFFFF as 0xFFFF.
        for (int i = 0; i < width && at + size_t(i) < out.size(); ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    } else {
        // The new length runs from 0 to the full size, so callers must expect an empty result.
        out.resize(rng() % (out.size() + 1));
    }
    // A cut vector keeps its old capacity, and a read just past the new end would still land in
    // the same allocation. Giving the spare bytes back lets ASan see such a read.
    out.shrink_to_fit();
    return out;
}

// Turns the console off for its lifetime and puts back the setting it found. The destructor also
// runs when an ASSERT leaves the test early, so later tests keep their output.
class ConsoleQuiet {
public:
    ConsoleQuiet() : was_(kzf::IsConsoleOutputOn()) { kzf::SetConsoleOutput(false); }
    ~ConsoleQuiet() { kzf::SetConsoleOutput(was_); }

private:
    bool was_;
};

// Seven base files cover PCM and both ADPCM kinds, some with extra chunks. Each round damages the
// next base in turn and decodes it from memory, checking every returned length and, in rounds that
// don't loop, their sum.
TEST(ReaderFuzzTest, DamagedWavFilesDecodeBoundedOrNotAtAll) {
    kztest::TempDir dir;
    std::vector<std::vector<uint8_t>> bases;
    struct Make {
        const char* encoding;
        int channels, bits;
        const char* chunks;
    };
    const Make makes[] = {{"signed-integer", 2, 16, "--list fuzz --split 900"},
                          {"unsigned-integer", 1, 8, "--insert after-fmt:odd_:3"},
                          {"signed-integer", 1, 24, ""},
                          {"ima-adpcm", 2, 0, ""},
                          {"ima-adpcm", 1, 0, ""},
                          {"ms-adpcm", 2, 0, "--insert before-fmt:JUNK:5"},
                          {"ms-adpcm", 1, 0, ""}};
    int i = 0;
    for (const Make& m : makes) {
        std::string plain = dir.file("base" + std::to_string(i) + ".wav");
        // The counter goes up here and not in the line above, so both names carry the same number:
        // base0.wav and base0x.wav.
        std::string file = dir.file("base" + std::to_string(i++) + "x.wav");
        ASSERT_TRUE(soxWrite(plain, 8000, m.channels, m.encoding, m.bits, 0.15));
        if (*m.chunks)
            ASSERT_TRUE(sh(riffChunks() + " " + shellQuote(plain) + " " + shellQuote(file) + " " + m.chunks));
        else
            file = plain;
        bases.push_back(kztest::readFile(file));
    }
    ConsoleQuiet quiet;
    // Damage and the seek below draw from this one generator. The bytes of a round therefore
    // depend on the rounds before it, and repeating a failure means running from round 0.
    std::mt19937 rng(20240611);
    std::vector<uint8_t> piece(1500);
    int decoded = 0;
    for (int round = 0; round < 2500; ++round) {
        const std::vector<uint8_t>& base = bases[size_t(round) % bases.size()];
        std::vector<uint8_t> bytes = Damage(base, rng);
        SCOPED_TRACE("round " + std::to_string(round));
        MemoryStreamDesc desc{bytes.data(), int32_t(bytes.size()), false, false};
        MemoryStreamSource source(desc);
        WavDecoderFactory factory;
        Decoding d(&source, &factory);
        if (bytes.empty()) {
            EXPECT_EQ(d.cursor, nullptr);
            continue;
        }
        // A single byte is enough for a cursor. A header that can't be used shows up as a format
        // with 0 channels, and such a round ends without being counted.
        ASSERT_TRUE(d.cursor);
        const AudioFormat& f = d.format();
        if (f.channels == 0) continue;
        ++decoded;
        d.cursor->SetLoop(round % 3 == 0);
        size_t total = 0;
        // A looping cursor may never run out of data, so the call count ends the round: 300 calls
        // of 1500 bytes ask for 450000 bytes at most.
        for (int call = 0; call < 300 && d.cursor->HasData(); ++call) {
            int32_t n = d.cursor->Decode(piece.data(), int32_t(piece.size()));
            ASSERT_GE(n, 0);
            ASSERT_LE(n, int32_t(piece.size()));
            total += size_t(n);
            // totalFrames comes from a header that may be damaged. The test for more than 0 keeps
            // the remainder defined, and the target lies between 0 and totalFrames - 1.
            if (call == 5 && f.totalFrames > 0) d.cursor->Seek(int32_t(rng() % uint32_t(f.totalFrames)));
        }
        if (round % 3 != 0) {
            // ADPCM turns 4 bits into a 16-bit sample, so the output may be four times the file,
            // and one buffer is allowed on top. Looping rounds are left out because they hand out
            // the same data again.
            EXPECT_LE(total, bytes.size() * 4 + piece.size());
        }
    }
    // The damage left most files readable enough to decode something.
    EXPECT_GT(decoded, 1000);
}

// Three archives of the same four members are damaged, written to disk and opened by a fresh file
// system each round. The damage may lose a member, but one that is found must open and read no
// longer than its stated size.
TEST(ReaderFuzzTest, DamagedArchivesIndexWhatTheirHeadersHold) {
    kztest::TempDir dir;
    std::string tree = dir.file("tree");
    ASSERT_EQ(kztest::run("mkdir -p " + shellQuote(tree + "/Sfx")), 0);
    const char* names[] = {"Sfx/Gun.WAV", "Sfx/odd", "music.ogg", "b.txt"};
    const char* contents[] = {"gun gun gun gun", "ooooooo", "ogg ogg", "abc"};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(kztest::writeFile(tree + "/" + names[i], contents[i]));
    std::vector<std::vector<uint8_t>> bases;
    // -0 stores the members, -fd puts the sizes in a data descriptor behind the data, and -9 asks
    // for the strongest compression, so the index meets different kinds of local header.
    for (const char* options : {"-0", "-0 -fd", "-9"}) {
        std::string archive = dir.file(std::string("base") + std::to_string(bases.size()) + ".pak");
        ASSERT_TRUE(sh("cd " + shellQuote(tree) + " && zip -q " + options + " " + shellQuote(archive) +
                       " Sfx/Gun.WAV Sfx/odd music.ogg b.txt"));
        bases.push_back(kztest::readFile(archive));
    }
    ConsoleQuiet quiet;
    std::mt19937 rng(7031);
    const std::string spoilt = dir.file("spoilt.pak");
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<uint8_t>& base = bases[size_t(round) % bases.size()];
        std::vector<uint8_t> bytes = Damage(base, rng);
        ASSERT_TRUE(kztest::writeFile(spoilt, bytes.data(), bytes.size()));
        SonraFileSystem fs;
        // Setting a damaged archive, even an empty one, must still return 0. The two middle flags
        // go through their four combinations every four rounds; with three bases, every pairing
        // comes up within twelve.
        ASSERT_EQ(fs.SetArchive(spoilt.c_str(), round % 2 == 0, round % 4 < 2, true), 0);
        const ArchiveIndex* index = fs.GetArchive();
        EXPECT_LE(index->GetEntryCount(), 4);
        for (const char* name : names) {
            int32_t offset = 0, size = 0;
            if (!index->Find(name, &offset, &size)) continue;
            // A member found lies inside the archive, and reading it stays there.
            EXPECT_GE(offset, 0);
            // offset is widened before the addition, since two 32-bit values near their limit
            // would overflow and could pass the check as a negative sum.
            EXPECT_LE(int64_t(offset) + size, int64_t(bytes.size()));
            SonraFile* f = fs.Open(name, kModeReadBinary);
            ASSERT_TRUE(f);
            std::vector<char> buffer(64);
            int32_t total = 0;
            for (int32_t n; (n = f->Read(buffer.data(), 1, int32_t(buffer.size()))) > 0;) total += n;
            EXPECT_LE(total, size);
            fs.Close(f);
        }
    }
}

TEST(ReaderFuzzTest, DamagedSoundPacksFillOnlyTheirTables) {
    // The uids leave holes: of four sounds only 0 and 3 are described, and of three events only 0
    // and 2. Groups and the bank use a uid equal to their table's size, and event 2 states seven
    // custom parameters while listing two.
    const std::string base =
        "<?xml version=\"1.0\" ?>\n<soundpack>\n"
        " <sounds size=\"4\"><sound uid=\"0\" label=\"Rain\" format=\"ogg\" group=\"1\" bank=\"1\" loop=\"yes\" "
        "mingainmod=\"0.8\" customparam=\"a;b;c\" customparamqty=\"3\"/><sound uid=\"3\" label=\"wind\" "
        "filename=\"w.wav\" group=\"2\"/></sounds>\n"
        " <groups size=\"2\"><group uid=\"1\" name=\"fx\" bus=\"sfx\" pos3d=\"rel\"/><group uid=\"2\"/></groups>\n"
        " <groupmasks><groupmask label=\"amb\" mask=\"6\"/></groupmasks>\n"
        " <banks size=\"1\"><bank uid=\"1\" name=\"b\" behaviour=\"steal oldest\" maxplaybacks=\"3\"/></banks>\n"
        " <events size=\"3\"><event uid=\"0\" label=\"steps\" type=\"random\" value=\"3, 5 ,7\" params=\"2;90\"/>"
        "<event uid=\"2\" type=\"pl_random\" value=\"1 2\" customparam=\"x;y\" customparamqty=\"7\"/></events>\n"
        "</soundpack>\n";
    const std::vector<uint8_t> bytes(base.begin(), base.end());
    static const char* numbers[] = {"-1", "0", "65536", "2147483647", "-2147483648", "99999999999", "1e9", "x"};
    ConsoleQuiet quiet;
    std::mt19937 rng(1690);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> damaged = Damage(bytes, rng);
        std::string text(damaged.begin(), damaged.end());
        // Half the rounds also put an edge value into one of the quoted numbers.
        if (round % 2) {
            std::vector<size_t> quotes;
            for (size_t i = 0; i + 1 < text.size(); ++i)
                if (text[i] == '"' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) quotes.push_back(i + 1);
            if (!quotes.empty()) {
                // at is the first digit behind a quote and end the quote that closes it. In
                // size="4" the single character 4 is replaced, giving size="65536" with both
                // quotes kept. After a cut there may be no closing quote, and the text stays as it
                // is.
                size_t at = quotes[rng() % quotes.size()];
                size_t end = text.find('"', at);
                if (end != std::string::npos) text.replace(at, end - at, numbers[rng() % 8]);
            }
        }
        SoundPack pack;
        pack.LoadText(text.c_str(), text.size());
        // No table is larger than the document could describe.
        for (int32_t count : {pack.GetSoundCount(), pack.GetGroupCount(), pack.GetBankCount(), pack.GetEventCount()})
            EXPECT_LE(size_t(count), text.size() + 1);
        SoundParams params;
        for (int32_t uid = -1; uid <= pack.GetSoundCount(); ++uid)
            if (pack.GetSoundParams(uid, &params)) {
                for (int32_t i = 0; i < params.customCount; ++i) EXPECT_NE(params.custom[i], nullptr);
            }
        for (const char* label : {"rain", "wind", "steps", ""}) {
            // uid starts as 0, itself a possible sound, so for an unknown label the call has to
            // store -1 unless the pack describes sound 0.
            int32_t uid = 0;
            pack.GetSoundDataByLabel(label, &uid, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_TRUE(uid == -1 || pack.GetSoundDesc(uid)) << label;
        }
        for (int32_t e = -1; e <= pack.GetEventCount(); ++e)
            for (int k = 0; k < 4; ++k) {
                // -2 shows that the call didn't write a uid, and -1 is accepted too. Any other
                // value must be in the event's pool or its recent list, whichever holds it after
                // the pick.
                int32_t uid = -2;
                if (!pack.SelectEventSoundAt(e, &uid)) continue;
                const EventDesc* ev = pack.GetEventDesc(e);
                ASSERT_TRUE(ev);
                EXPECT_TRUE(uid == -1 || uid == -2 ||
                            std::count(ev->pool.begin(), ev->pool.end(), uid) + std::count(ev->recent.begin(), ev->recent.end(), uid) > 0);
            }
    }
}

// A file that Read accepts has its tables checked against each other and against the file's size,
// and is then played through two state changes and a rollback. Read may also refuse a damaged
// file.
TEST(ReaderFuzzTest, DamagedMusicStreamsKeepTheirTablesInsideTheFile) {
    kztest::TempDir dir;
    ASSERT_TRUE(soxWrite(dir.file("a.wav"), 8000, 1, "signed-integer", 16, 0.05));
    ASSERT_TRUE(soxWrite(dir.file("b.wav"), 8000, 2, "ms-adpcm", 0, 0.1));
    ASSERT_TRUE(soxWrite(dir.file("c.wav"), 8000, 2, "ms-adpcm", 0, 0.05));
    const std::string tool =
        kztest::python3() + std::string(" ") + shellQuote(kztest::sourceDir() + "/tools/music_stream_file.py");
    const std::string tail = R"(
        "playlists": [{"groups": [{"kind": 1, "entries": [{"segment": 0}, {"segment": 1, "weight": 3}]}]}],
        "states": [{"name": "calm", "playlist": 0}, {"name": "x", "playlist": 0}],
        "rules": [{"sync": 6, "fadein": 0.5, "fadeout": 1.0}],
        "transitions": [[{"rule": -1}, {"rule": 0}], [{"rule": 0}, {"rule": 0}]]})";
    std::vector<std::vector<uint8_t>> bases;
    for (const std::string segments : {R"({"segments": [{"wav": "a.wav", "cues": [10, 200]}, {"wav": "a.wav"}],)",
                                       R"({"segments": [{"wav": "b.wav", "cues": [10, 200]}, {"wav": "c.wav"}],)"}) {
        ASSERT_TRUE(kztest::writeFile(dir.file("d.json"), segments + tail));
        ASSERT_TRUE(sh("cd " + shellQuote(dir.file("")) + " && " + tool + " base.srm < d.json"));
        bases.push_back(kztest::readFile(dir.file("base.srm")));
    }
    ConsoleQuiet quiet;
    std::mt19937 rng(1130);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first two rounds take the PCM and the ADPCM base whole, so intact files meet the
        // same checks.
        std::vector<uint8_t> bytes = round < 2 ? bases[size_t(round)] : Damage(bases[size_t(round) % 2], rng);
        MemoryStreamDesc desc;
        desc.data = bytes.data();
        desc.size = int32_t(bytes.size());
        MemoryStreamSource source(desc);
        StreamCursor* cursor = source.CreateCursor();
        MusicStreamDecoderFactory f;
        if (f.Read(cursor)) {
            for (const MusicSegment& s : f.Segments()) {
                EXPECT_LE(int64_t(f.AudioOffset()) + s.offset + s.bytes, int64_t(bytes.size()));
                EXPECT_GE(s.cues.size(), 4u);
                // The last cue is left out of this check. With 0 frames the limit becomes 1, which
                // still lets a cue at 0 through.
                for (size_t i = 0; i + 1 < s.cues.size(); ++i) EXPECT_LT(s.cues[i], std::max(s.frames, 1));
            }
            for (const auto& targets : f.Transitions()) {
                EXPECT_LE(targets.size(), f.StatePlaylists().size());
                // The size is cast to a signed type because -1 is a legal rule, as in the first
                // transition above; compared unsigned it would become a huge number and fail.
                for (const MusicTransition& t : targets) EXPECT_LT(t.rule, int32_t(f.Rules().size()));
            }
            for (int32_t playlist : f.StatePlaylists()) EXPECT_LT(playlist, f.Playlists().Count());
            // Playing what was read stays inside the file and the buffers, and hands out whole frames.
            DecoderCursor* music = f.CreateCursor(cursor);
            ASSERT_TRUE(music);
            // If the format has 0 channels, the buffer still has room for one and the loop is
            // skipped, which also keeps the remainder by ch * 2 defined.
            const int32_t ch = music->GetFormat().channels;
            std::vector<int16_t> out(size_t(std::max(ch, 1)) * 700);
            for (int k = 0; k < 12 && ch > 0; ++k) {
                if (k == 4) music->SetStateByName("x");
                if (k == 8) music->SetStateByName("calm");
                const int32_t n = music->Decode(out.data(), int32_t(out.size() * 2));
                EXPECT_GE(n, 0);
                EXPECT_LE(n, int32_t(out.size() * 2));
                EXPECT_EQ(n % (ch * 2), 0);
                if (k == 10) music->RollBack(music->GetRollbackLimit());
            }
            // music was made on top of cursor, so it goes first and the source's cursor follows
            // below.
            f.DestroyCursor(music);
        }
        source.DestroyCursor(cursor);
    }
}

} // namespace
