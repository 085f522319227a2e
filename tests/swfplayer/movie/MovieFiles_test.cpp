// Movies written by outside tools: the project's own writer (checked by an independent parser,
// Debian's python3-yaswfp), FreeHEP's tag classes and Graphics2D export, and the Haxe compiler.
// What yaswfp lists for a file is what the player must read from it.
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/AbcDefinition.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// What yaswfp reads from a file, one fact a line: "version V", "frames N", "rate R", "codes C
// C ...", "label FRAME TEXT" (the label's text up to its first zero byte, as stored), "symbol ID
// NAME", "abc HEX" (the block after the flags and name), "scene OFFSET NAME".
const char* const kSummary = R"PY(
import sys
from yaswfp import swfparser
names = {v: k for k, v in swfparser.TAG_NAMES.items()}
swf = swfparser.parsefile(sys.argv[1])
h = swf.header
print("version", h.Version)
print("frames", h.FrameCount)
print("rate", h.FrameRate)
codes = []
frame = 0
for t in swf.tags:
    name = t.name
    if name.startswith("UnspecifiedObject(tag="):
        codes.append(int(name[len("UnspecifiedObject(tag="):-1]))
    else:
        codes.append(names[name])
    raw = getattr(t, "raw_payload", None)
    if name == "FrameLabel":
        text = t.Name if hasattr(t, "Name") else raw.split(b"\0")[0].decode("utf-8", "replace")
        print("label", frame, text)
    elif name == "SymbolClass":
        count = raw[0] | raw[1] << 8
        at = 2
        for _ in range(count):
            char_id = raw[at] | raw[at + 1] << 8
            end = raw.index(b"\0", at + 2)
            print("symbol", char_id, raw[at + 2:end].decode())
            at = end + 1
    elif name == "DoABC":
        body = raw[4:]
        print("abc", body[body.index(b"\0") + 1:].hex())
    elif name == "DefineSceneAndFrameLabelData":
        for i in range(1, t.SceneCount + 1):
            print("scene", getattr(t, "Offset%d" % i), getattr(t, "Name%d" % i))
    elif name == "ShowFrame":
        frame += 1
print("codes", " ".join(str(c) for c in codes))
)PY";

// The numbers start at -1 so that a line absent from the parser's output cannot be mistaken for a
// real 0. The rate is the raw 8.8 value, such as 6272 for 24.5. The codes are in file order and do
// not include End.
struct Summary {
    int version = -1;
    int frames = -1;
    int rate = -1;
    std::vector<int> codes;
    std::vector<std::pair<int, std::string>> labels;
    std::map<int, std::string> symbols;
    std::string abcHex;
    std::vector<std::string> scenes;
};

Summary yaswfp(const std::string& path) {
    int status = -1;
    // Error output is merged into the text, so a Python traceback appears in the failure message
    // when the status is not 0.
    std::string out = swftest::python(kSummary, kztest::shellQuote(path) + " 2>&1", &status);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only return from a function
    // whose result is void.
    EXPECT_EQ(status, 0) << out;
    Summary s;
    std::istringstream lines(out);
    std::string line;
    // Each line is handled by its first word. A line with another first word, such as a warning
    // mixed in from the error output, matches no branch and is passed over.
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        std::string rest;
        if (key == "version") {
            in >> s.version;
        } else if (key == "frames") {
            in >> s.frames;
        } else if (key == "rate") {
            in >> s.rate;
        } else if (key == "codes") {
            // Extraction fails at the end of the line, which ends the loop; the stream belongs to
            // this line alone, so its failed state affects nothing after it.
            for (int c; in >> c;) s.codes.push_back(c);
        } else if (key == "label") {
            int frame;
            in >> frame;
            std::getline(in, rest);
            // The rest of the line still begins with the separating space: "label 0 Start" leaves
            // " Start", and substr(1) makes it "Start". Reading the whole rest keeps spaces inside
            // a label, and a label with empty text gives an empty string.
            s.labels.emplace_back(frame, rest.empty() ? rest : rest.substr(1));
        } else if (key == "symbol") {
            int id;
            in >> id >> rest;
            s.symbols[id] = rest;
        } else if (key == "abc") {
            in >> s.abcHex;
        } else if (key == "scene") {
            std::getline(in, rest);
            // The offset stays in front of the name: "scene 0 Scene 1" is stored as "0 Scene 1".
            // The script prints an offset for each scene, so there is a leading space to remove.
            s.scenes.push_back(rest.substr(1));
        }
    }
    return s;
}

// The tag codes a stream walk finds up to End (End itself not listed), as the player's own
// bit-stream reader sees them.
std::vector<int> walkTags(const std::string& path) {
    std::vector<uint8_t> bytes = kztest::readFile(path);
    swftest::MemorySource source(bytes);
    std::unique_ptr<SwfFile> file(source.open());
    // Signature, version and length take 8 bytes and are uncompressed in both kinds of file, so
    // inflating has to begin exactly here.
    file->seekTo(8);
    // The body reader draws on file, and being declared later it is destroyed first. A first byte
    // of 'C' marks a compressed movie.
    std::unique_ptr<SwfFile> body(bytes.at(0) == 'C' ? make_inflating_reader(file.get()) : make_buffered_reader(file.get()));
    SwfStream stream(body.get(), bytes.at(0) == 'C');
    SwfRect frame;
    frame.read(&stream);
    // The rate and the frame count, two bytes each, are read only to bring the stream to the first
    // tag header; without them openTag() would take them for tags.
    stream.readU16();
    stream.readU16();
    std::vector<int> codes;
    // The limit keeps a file without an End tag from looping for ever. A movie with more tags than
    // this would give a short list and fail the comparison.
    for (int guard = 0; guard < 10000; ++guard) {
        int code = stream.openTag();
        // Closing a tag straight after opening it skips the body unread, so this walk tests tag
        // headers and lengths without involving a loader.
        stream.closeTag();
        if (code == 0) break;
        codes.push_back(code);
    }
    return codes;
}

SwfPtr<MovieDefImpl> load(const std::string& path) {
    registerTagLoaders();
    SwfPtr<MovieDefImpl> d(new MovieDefImpl(nullptr, 0, 0));
    // The file is handed over to read() and not deleted here, unlike in walkTags, which owns its
    // file through a unique_ptr.
    SwfFile* file = new SwfFile;
    file->openHostFile(path.c_str(), "rb");
    EXPECT_EQ(file->error, 0) << path;
    d->read(file);
    return d;
}

// Checks a loaded movie against yaswfp's summary of the same bytes.
void expectSameAsYaswfp(const std::string& path, const Summary& s, const swftest::RecordingHost& host) {
    // The load logs into the host that the caller created beforehand, and its lines are examined
    // at the end. A caller must therefore pass a host that holds no reports from another movie.
    SwfPtr<MovieDefImpl> d = load(path);
    EXPECT_EQ(d->getVersion(), s.version) << path;
    EXPECT_EQ(d->getFrameCount(), s.frames) << path;
    // The summary holds the raw 8.8 value, so 6272 becomes 24.5 before it is compared with the
    // player's rate.
    EXPECT_FLOAT_EQ(d->getFrameRate(), float(s.rate) / 256.0f) << path;
    EXPECT_EQ(walkTags(path), s.codes) << path;
    // The player ignores case and keeps the later of two equal labels, so the expectation is built
    // the same way: "menu" in frame 0 and "MENU" in frame 2 leave one entry, "menu" with 2.
    std::map<std::string, int> lastFrameOfLabel;
    for (const auto& [frame, text] : s.labels) {
        std::string lower;
        // Only the letters A to Z are folded ('A' is 65, 'a' is 97); bytes outside that range,
        // such as those of UTF-8 text, stay as they are.
        for (char c : text) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        lastFrameOfLabel[lower] = frame;
    }
    for (const auto& [text, frame] : lastFrameOfLabel) {
        int found = -1;
        EXPECT_TRUE(d->getLabeledFrame(text.c_str(), &found)) << path << " label '" << text << "'";
        EXPECT_EQ(found, frame) << path << " label '" << text << "'";
    }
    // Every code without a loader is reported by number, and no other.
    registerTagLoaders();
    std::set<int> unregistered;
    for (int code : s.codes) {
        TagLoader loader;
        // ShowFrame has no loader, but the tag loop handles it itself, so it is not expected in
        // the log.
        if (code != 1 && !findTagLoader(code, &loader)) unregistered.insert(code);
    }
    std::set<int> reported;
    for (const std::string& line : host.lines) {
        int code;
        // The result is 1 only when the whole prefix matched and a number followed, so other
        // messages, such as the early End warning, do not count as reports.
        if (std::sscanf(line.c_str(), "*** no tag loader for type %d", &code) == 1) reported.insert(code);
    }
    // Both sides are sets: a code used by many tags counts once, and the order of the reports does
    // not matter here.
    EXPECT_EQ(reported, unregistered) << path;
}

TEST(MovieFiles, WriterOutputParsesWithYaswfp) {
    kztest::TempDir dir;
    const std::string tags = R"([{"tag": "FileAttributes"}, {"tag": "SetBackgroundColor", "r": 1, "g": 2, "b": 3},
        {"tag": "FrameLabel", "name": "Start"}, {"tag": "Protect"}, {"tag": "Metadata", "text": "m"},
        {"tag": "SoundStreamHead"}, {"tag": "SoundStreamBlock", "data": "0000"}, {"tag": "ShowFrame"},
        {"tag": "SymbolClass", "symbols": [[0, "Main"], [2, "Other"]]}, {"tag": "DoABC", "name": "n", "body": "10002e00"},
        {"tag": "DefineSceneAndFrameLabelData", "scenes": [[0, "Scene 1"]], "labels": [[0, "start"]]},
        {"tag": "DefineFontName", "font_id": 1, "name": "F"}, {"tag": "EnableDebugger2", "password": ""},
        {"tag": "SetTabIndex", "depth": 1, "index": 1}, {"tag": "DebugID"},
        {"code": 78, "body": "0102030405", "long": true}, {"tag": "FrameLabel", "name": "second"}, {"tag": "ShowFrame"},
        {"tag": "End"}])";
    // The host is created inside the loop, so the reports of the first signature cannot satisfy
    // the check of the second.
    for (const char* signature : {"FWS", "CWS"}) {
        swftest::RecordingHost host;
        const std::string spec = std::string(R"({"signature": ")") + signature + R"(", "version": 9, "frames": 2, "rate": 6272, "tags": )" + tags + "}";
        kztest::writeFile(dir.file("spec.json"), spec);
        const std::string path = dir.file(std::string(signature) + ".swf");
        // The writer runs as a separate program on a spec file, since yaswfp needs a movie on disk
        // to parse.
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + swftest::toolPath("movie_file.py") + " write " +
                              dir.file("spec.json") + " " + path),
                  0);
        Summary s = yaswfp(path);
        EXPECT_EQ(s.version, 9);
        EXPECT_EQ(s.frames, 2);
        EXPECT_EQ(s.rate, 6272);
        // Eighteen codes for nineteen tags, because End is not listed. Code 78 is the only one
        // that has no loader, so it is the one report expected in the log.
        EXPECT_EQ(s.codes, (std::vector<int>{69, 9, 43, 24, 77, 18, 19, 1, 76, 82, 86, 88, 64, 66, 63, 78, 43, 1}));
        EXPECT_EQ(s.labels, (std::vector<std::pair<int, std::string>>{{0, "Start"}, {1, "second"}}));
        EXPECT_EQ(s.symbols, (std::map<int, std::string>{{0, "Main"}, {2, "Other"}}));
        EXPECT_EQ(s.abcHex, "10002e00");
        EXPECT_EQ(s.scenes, std::vector<std::string>{"0 Scene 1"});
        expectSameAsYaswfp(path, s, host);
        // Loaded again because the comparison keeps its definition to itself. Whatever this second
        // load logs comes after the log was checked.
        SwfPtr<MovieDefImpl> d = load(path);
        ASSERT_NE(d->getAbc(), nullptr);
        EXPECT_STREQ(d->getSymbolClass(2)->c_str(), "Other");
    }
}

TEST(MovieFiles, FreeHepMoviesLoadAsYaswfpListsThem) {
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    // A single run compiles the Java program and writes all the movies used in this test. The
    // output of both steps is kept, so a missing file further down can be explained by the
    // compiler's or the program's own message.
    std::string out = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java") +
                                        " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp + " MovieWriter " +
                                        dir.path() + " 2>&1");
    for (const char* name : {"timeline.swf", "timeline_compressed.swf"}) {
        swftest::RecordingHost host;
        const std::string path = dir.file(name);
        ASSERT_FALSE(kztest::readFile(path).empty()) << out;
        Summary s = yaswfp(path);
        EXPECT_EQ(s.frames, 3) << name;
        EXPECT_EQ(s.labels.size(), 3u) << name;
        expectSameAsYaswfp(path, s, host);
        // FreeHEP's label tags carry a length word before the text: both readers see the empty
        // text before it, the player for the last label frame.
        SwfPtr<MovieDefImpl> d = load(path);
        int frame = -1;
        EXPECT_TRUE(d->getLabeledFrame("", &frame));
        EXPECT_EQ(frame, 2);
    }

    // The Graphics2D export writes its header's file length one byte beyond its inflated body:
    // yaswfp refuses such a file, so it reads a copy with the length mended, and the player
    // reads every frame of the original and says it met End before the declared end.
    swftest::RecordingHost host;
    const std::string drawing = dir.file("drawing.swf");
    std::vector<uint8_t> bytes = kztest::readFile(drawing);
    ASSERT_GT(bytes.size(), 8u) << out;
    // The length is little-endian: bytes 34 12 00 00 in hexadecimal give 0x1234. The top byte is
    // widened to unsigned first, because shifting a promoted int by 24 could reach its sign bit.
    uint32_t declared = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    uint32_t mended = declared - 1;
    std::vector<uint8_t> copy = bytes;
    // Writes the length back low byte first, over the same four bytes it was read from; everything
    // after them is unchanged.
    for (int i = 0; i < 4; ++i) copy[4 + i] = uint8_t(mended >> (8 * i));
    kztest::writeFile(dir.file("drawing_mended.swf"), copy.data(), copy.size());
    Summary s = yaswfp(dir.file("drawing_mended.swf"));
    EXPECT_EQ(s.frames, 1);
    EXPECT_EQ(s.version, 8);
    // The path is the unmended file while the summary comes from the mended copy. The two can be
    // compared because they differ only in the length field, which is no part of the summary.
    expectSameAsYaswfp(drawing, s, host);
    EXPECT_TRUE(host.logged("warning: hit stream-end tag, but not at the end of the file yet"));
    SwfPtr<MovieDefImpl> d = load(drawing);
    EXPECT_EQ(d->getLoadingFrame(), 1);

    // The sound and video tags, whose file length FreeHEP declares one byte long as well: with
    // it mended both readers list the same tags, and the player reads all three frames quietly.
    swftest::RecordingHost quiet;
    std::vector<uint8_t> sounds = kztest::readFile(dir.file("sounds.swf"));
    ASSERT_GT(sounds.size(), 8u) << out;
    // Here the length becomes the size of the file on disk, which is right only for an
    // uncompressed movie, where the field counts the bytes as they are stored.
    for (int i = 0; i < 4; ++i) sounds[4 + i] = uint8_t(sounds.size() >> (8 * i));
    kztest::writeFile(dir.file("sounds_mended.swf"), sounds.data(), sounds.size());
    Summary heard = yaswfp(dir.file("sounds_mended.swf"));
    EXPECT_EQ(heard.frames, 3);
    // The three codes 1 are the three frames expected from the header and from the player's
    // loading count.
    EXPECT_EQ(heard.codes, (std::vector<int>{69, 14, 18, 15, 19, 60, 26, 61, 61, 12, 1, 45, 19, 61, 12, 1, 12, 1}));
    expectSameAsYaswfp(dir.file("sounds_mended.swf"), heard, quiet);
    EXPECT_EQ(load(dir.file("sounds_mended.swf"))->getLoadingFrame(), 3);
    // Checked last, so it covers both loads of the mended file: the one inside the comparison and
    // the one that counts frames.
    EXPECT_EQ(quiet.text(), "");
}

TEST(MovieFiles, HaxeMovieBindsItsClasses) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("Main.hx"),
                      "class Main extends flash.display.Sprite {\n"
                      "    public function new() { super(); graphics.beginFill(0x336699); graphics.drawRect(0, 0, 40, 20); }\n"
                      "    static function main() { flash.Lib.current.addChild(new Main()); }\n"
                      "}\n");
    const std::string path = dir.file("main.swf");
    // The command runs inside the directory so that haxe finds Main.hx there. The header option
    // gives width, height, frame rate and background; 480 and 30 are checked again at the end.
    std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && haxe -main Main -swf " + path +
                                        " -swf-version 10 -swf-header 480:320:30:FFFFFF 2>&1");
    ASSERT_FALSE(kztest::readFile(path).empty()) << out;
    swftest::RecordingHost host;
    Summary s = yaswfp(path);
    ASSERT_FALSE(s.symbols.empty());
    expectSameAsYaswfp(path, s, host);

    // load() builds a plain MovieDefImpl, so the movie is read once more into a definition that
    // keeps its scenes. The text is offset, space, name, which is the form Summary uses, so the
    // two lists compare directly.
    struct Recording : MovieDefImpl {
        Recording() : MovieDefImpl(nullptr, 0, 0) {}
        void addSceneName(uint32_t offset, const SwfString& name) override {
            scenes.push_back(std::to_string(offset) + " " + name.c_str());
        }
        std::vector<std::string> scenes;
    };
    SwfPtr<Recording> d(new Recording);
    SwfFile* file = new SwfFile;
    file->openHostFile(path.c_str(), "rb");
    d->read(file);
    EXPECT_EQ(d->scenes, s.scenes);
    for (const auto& [id, name] : s.symbols) {
        ASSERT_NE(d->getSymbolClass(id), nullptr) << id;
        // The right side is a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(d->getSymbolClass(id)->c_str(), name);
    }
    ASSERT_NE(d->getAbc(), nullptr);
    const SwfByteBuffer& block = d->getAbc()->bytes();
    std::string hex;
    for (int32_t i = 0; i < block.size(); ++i) {
        char two[3];
        // Two lower-case digits with a leading zero, as Python's hex() writes them: 10 becomes
        // "0a". Three chars hold the digits and the closing zero.
        std::snprintf(two, sizeof two, "%02x", block[i]);
        hex += two;
    }
    EXPECT_EQ(hex, s.abcHex);
    EXPECT_FLOAT_EQ(d->getFrameRate(), 30);
    EXPECT_EQ(d->getWidthPixels(), 480);
}

} // namespace
