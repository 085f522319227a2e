/*
 * Builds small movies from JSON specs, or takes raw bytes, feeds them to MovieDefImpl::read and
 * checks the definition and the host log that result. Loaded does a complete load in its
 * constructor: it registers the tag loaders, opens the in-memory source, seeks and reads, so a
 * test only looks at the outcome. A RecordingHost has to exist before the load whose messages a
 * test compares, and a test with several loads under one host clears its lines between them or
 * expects silence throughout. Where the definition must be prepared before reading, the test does
 * those steps by hand.
 */
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/AbcDefinition.h"
#include "swfplayer/text/FontDefinition.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// A definition that also keeps what the scene and label data gave it.
class RecordingDefinition : public MovieDefImpl {
public:
    explicit RecordingDefinition(SwfPlayer* player) : MovieDefImpl(player, 0, 0) {}
    // Offset and name are joined into one string, so 200 and "Scene 2" become "200:Scene 2", and a
    // single vector comparison checks values, count and order together.
    void addSceneName(uint32_t offset, const SwfString& name) override {
        scenes.push_back(std::to_string(offset) + ":" + name.c_str());
    }
    void addFrameLabelData(uint32_t frame, const SwfString& label) override {
        labels.push_back(std::to_string(frame) + ":" + label.c_str());
    }
    std::vector<std::string> scenes;
    std::vector<std::string> labels;
};

// Reads bytes (from an offset into them) into a new definition. The source outlives the read.
struct Loaded {
    // The order matters: the loaders must be registered before read() meets the first tag. Calling
    // registerTagLoaders() for each load is harmless, since a second call leaves the table's count
    // as it was. The opened file is not deleted here because read() takes charge of it.
    Loaded(std::vector<uint8_t> bytes, int32_t start = 0) : source(std::move(bytes)), definition(new RecordingDefinition(nullptr)) {
        registerTagLoaders();
        SwfFile* file = source.open();
        // read() takes the movie's start from the file's current position, so a movie with other
        // bytes before it needs this seek first.
        file->seekTo(start);
        definition->read(file);
    }
    // Declared before definition, so it is built first and destroyed last; swapping the two
    // members would let the source go while the definition still exists.
    swftest::MemorySource source;
    SwfPtr<RecordingDefinition> definition;
};

// Folds the found flag and the frame into one number. Frames count from 0, so -1 can only mean
// that no such label exists.
int labeled(MovieDefImpl* d, const char* name) {
    int frame = -1;
    return d->getLabeledFrame(name, &frame) ? frame : -1;
}

TEST(MovieDefImpl, HeaderFields) {
    swftest::RecordingHost host;
    struct Case {
        const char* what;
        std::string spec;
        int frames;
        float rate;
        float width, height;
    };
    // Rates are 8.8 fixed point: 3072 / 256 = 12 and 6272 / 256 = 24.5. Rectangles are in twips,
    // 20 to a pixel: 9600 / 20 = 480, while 9601 / 20 = 480.05 must come out as 481, so a part of
    // a pixel rounds up. The first case names neither rate nor rectangle and gets the test
    // writer's defaults.
    const Case cases[] = {
        {"frame count 0 reads as 1", R"({"frames": 0, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]})", 1, 24, 550, 400},
        {"rate 0x0C00", R"({"rate": 3072, "rect": [0, 9600, 0, 6400], "tags": [{"tag": "End"}]})", 1, 12, 480, 320},
        {"rate 0x1880, 9601 twips wide", R"({"rate": 6272, "rect": [0, 9601, 0, 6400], "tags": [{"tag": "End"}]})", 1, 24.5f, 481, 320},
        {"compressed", R"({"signature": "CWS", "rate": 6272, "rect": [0, 9601, 0, 6400], "tags": [{"tag": "End"}]})", 1, 24.5f, 481, 320},
    };
    for (const Case& c : cases) {
        Loaded in(swftest::writeMovie(c.spec));
        EXPECT_EQ(in.definition->getFrameCount(), c.frames) << c.what;
        EXPECT_FLOAT_EQ(in.definition->getFrameRate(), c.rate) << c.what;
        EXPECT_EQ(in.definition->getWidthPixels(), c.width) << c.what;
        EXPECT_EQ(in.definition->getHeightPixels(), c.height) << c.what;
        EXPECT_EQ(in.definition->getVersion(), 10) << c.what;
        // The type test has to accept the class itself and both of its base kinds, since callers
        // holding a character or movie pointer depend on it before they cast.
        EXPECT_TRUE(in.definition->isA(DEF_MOVIE_IMPL) && in.definition->isA(DEF_MOVIE) && in.definition->isA(DEF_CHARACTER));
    }
    EXPECT_EQ(host.text(), "");
}

TEST(MovieDefImpl, FileEndOfEachSignature) {
    swftest::RecordingHost host;
    const std::string tags = R"("tags": [{"tag": "FrameLabel", "name": "a"}, {"tag": "ShowFrame"}, {"tag": "End"}])";
    // Both movies hold the same tags, so the size of the plain one is also the uncompressed length
    // of the packed one. The expected positions below are all derived from it.
    std::vector<uint8_t> plain = swftest::writeMovie("{" + tags + "}");
    std::vector<uint8_t> packed = swftest::writeMovie(R"({"signature": "CWS", )" + tags + "}");
    // An uncompressed movie that starts 5 bytes into its file ends at its start plus its length.
    std::vector<uint8_t> prefixed = {1, 2, 3, 4, 5};
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    Loaded fws(prefixed, 5);
    EXPECT_EQ(fws.definition->getFileEnd(), 5 + int32_t(plain.size()));
    EXPECT_EQ(fws.definition->getLoadedBytes(), 5 + int32_t(plain.size()));
    // A compressed one counts positions in its inflated body.
    Loaded cws(packed);
    // The first 8 bytes (signature, version and length) are stored uncompressed and are not part
    // of the inflated body, hence the 8 taken off the plain size.
    EXPECT_EQ(cws.definition->getFileEnd(), int32_t(plain.size()) - 8);
    EXPECT_EQ(cws.definition->getLoadedBytes(), int32_t(plain.size()) - 8);
    // The label is stored as "a" and asked for as "A": the lookup ignores case, and it works in a
    // compressed movie as well.
    EXPECT_EQ(labeled(cws.definition.get(), "A"), 0);
    EXPECT_EQ(host.text(), "");
}

TEST(MovieDefImpl, BadSignature) {
    swftest::RecordingHost host;
    int closes = 0;
    // Twelve bytes are more than the 8 of the fixed header, so the refusal comes from the wrong
    // signature and not from a lack of data.
    swftest::MemorySource source({'G', 'I', 'F', '8', '9', 'a', 1, 0, 0, 0, 0, 0});
    source.closes = &closes;
    SwfFile* file = source.open();
    SwfPtr<MovieDefImpl> d(new MovieDefImpl(nullptr, 0, 0));
    d->read(file);
    // Even a refused file must be closed, and exactly once: 0 would be a leak, 2 a double close.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(host.text(), "MovieDefImpl::read() -- file does not start with a SWF header!\n");
    EXPECT_EQ(host.levels, std::vector<int>{1});
    // No header was read, so the frame count and the rate are still the values the definition was
    // constructed with.
    EXPECT_EQ(d->getFrameCount(), 0);
    EXPECT_FLOAT_EQ(d->getFrameRate(), 30);
    // One empty frame list all the same.
    EXPECT_EQ(d->getPlaylist(0).size(), 0);
    EXPECT_EQ(d->getInitActions(0).size(), 0);
    // Asking for a frame far beyond the lists also gives an empty list, so callers need no range
    // check of their own.
    EXPECT_EQ(d->getPlaylist(7).size(), 0);
}

TEST(MovieDefImpl, LabelsExportsAndDictionaries) {
    swftest::RecordingHost host;
    // "menu" lands in frame 0, "Options" in frame 1 and "MENU" in frame 2. The first and the last
    // are the same label once case is ignored.
    Loaded in(swftest::writeMovie(R"({"frames": 3, "tags": [
        {"tag": "FrameLabel", "name": "menu"}, {"tag": "ShowFrame"},
        {"tag": "FrameLabel", "name": "Options"}, {"tag": "ShowFrame"},
        {"tag": "FrameLabel", "name": "MENU"}, {"tag": "ShowFrame"}, {"tag": "End"}]})"));
    EXPECT_EQ(labeled(in.definition.get(), "menu"), 2);   // the later of the two, without case
    EXPECT_EQ(labeled(in.definition.get(), "options"), 1);
    EXPECT_EQ(labeled(in.definition.get(), "missing"), -1);

    MovieDefImpl* d = in.definition.get();
    SwfPtr<FontDefinition> first(new FontDefinition(nullptr));
    SwfPtr<FontDefinition> second(new FontDefinition(nullptr));
    d->exportResource("Title", first.get());
    d->exportResource("TITLE", second.get());
    // The second export differs from the first only in case, so it replaces it. The replaced
    // resource must be released as well: its count falls back to 1, which is the reference held by
    // the local pointer.
    EXPECT_EQ(d->getExportedResource("title"), second.get());
    EXPECT_EQ(first->getRefCount(), 1);
    // Fonts and characters are kept in separate dictionaries, so the same id 4 can name a font in
    // one and a different object in the other without either replacing its neighbour.
    d->addFont(4, first.get());
    d->addCharacter(4, second.get());
    EXPECT_EQ(d->getFont(4), first.get());
    EXPECT_EQ(d->getCharacterDef(4), second.get());
    EXPECT_EQ(d->getCharacterDef(5), nullptr);
    // Id 4 is taken in two other dictionaries, yet the bitmap lookup must not fall through to
    // them.
    EXPECT_EQ(d->getBitmapCharacter(4), nullptr);

    struct Visitor : ImportVisitor {
        void visit(const SwfString& url) override { urls.push_back(url.c_str()); }
        std::vector<std::string> urls;
    } visitor;
    // Three imports name only two movies, because "FONTS.swf" equals "fonts.swf" without case. The
    // visitor is called once for each movie, in the order first added and with the spelling added
    // first.
    d->addImport("fonts.swf", 1, "a");
    d->addImport("icons.swf", 2, "b");
    d->addImport("FONTS.swf", 3, "c");
    d->visitImportedMovies(&visitor);
    EXPECT_EQ(visitor.urls, (std::vector<std::string>{"fonts.swf", "icons.swf"}));
}

TEST(MovieDefImpl, TagLoop) {
    swftest::RecordingHost host;
    const std::string endWarning = "warning: hit stream-end tag, but not at the end of the file yet; stopping for safety\n";
    struct Case {
        const char* what;
        std::string spec;
        int loadedFrames;
        std::vector<std::string> labels;   // found after loading
        std::vector<std::string> missing;  // not found
        std::string log;
    };
    // A movie may finish without End when its bytes run out, and that is silent; End with bytes
    // still to come stops the loop with a warning, so "late" is not read although the header
    // promised two frames. A tag without a loader is logged and its body skipped. A long header
    // with length 0 has no body at all, so the next tag header follows directly.
    const Case cases[] = {
        {"ShowFrame without End", R"({"frames": 2, "tags": [{"tag": "ShowFrame"}, {"tag": "FrameLabel", "name": "b"}, {"tag": "ShowFrame"}]})",
         2, {"b"}, {}, ""},
        {"End before more bytes", R"({"frames": 2, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}, {"tag": "FrameLabel", "name": "late"}, {"tag": "ShowFrame"}]})",
         1, {}, {"late"}, endWarning},
        {"codes without loaders", R"({"tags": [{"code": 71, "body": "00"}, {"code": 78, "body": "0102", "long": true}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         1, {}, {}, "*** no tag loader for type 71\n*** no tag loader for type 78\n"},
        {"long header of length 0", R"({"tags": [{"code": 24, "long": true}, {"tag": "FrameLabel", "name": "after"}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         1, {"after"}, {}, ""},
        {"tags read and dropped", R"({"tags": [{"tag": "FileAttributes"}, {"tag": "Metadata", "text": "<rdf/>"}, {"tag": "EnableDebugger2", "password": "x"},
            {"code": 58, "body": "7800"}, {"tag": "DebugID"}, {"tag": "SetTabIndex", "depth": 1, "index": 2}, {"tag": "Protect"},
            {"tag": "FrameLabel", "name": "ok"}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         1, {"ok"}, {}, ""},
        {"more frames than the header", R"({"frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "ShowFrame"}, {"tag": "FrameLabel", "name": "third"}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         3, {"third"}, {}, ""},
    };
    for (const Case& c : cases) {
        // One host serves all the cases, so its lines are emptied before each load; otherwise the
        // log of an earlier case would be compared with this one's text.
        host.lines.clear();
        Loaded in(swftest::writeMovie(c.spec));
        EXPECT_EQ(in.definition->getLoadingFrame(), c.loadedFrames) << c.what;
        for (const std::string& label : c.labels) EXPECT_GE(labeled(in.definition.get(), label.c_str()), 0) << c.what << " " << label;
        for (const std::string& label : c.missing) EXPECT_EQ(labeled(in.definition.get(), label.c_str()), -1) << c.what << " " << label;
        EXPECT_EQ(host.text(), c.log) << c.what;
        // The count is only bounded from below: the movie stopped by an early End keeps its
        // header's 2 with 1 frame loaded, while the one with three ShowFrames must grow from 1 to
        // at least 3.
        EXPECT_GE(in.definition->getFrameCount(), c.loadedFrames) << c.what;
    }
}

// A control tag that counts its deletion.
struct CountedTag : ExecuteTag {
    explicit CountedTag(int* deleted) : deleted(deleted) {}
    ~CountedTag() override { ++*deleted; }
    // The tag is only stored and destroyed in this test and is not run, so the three execution
    // methods have nothing to do.
    void execute(sprite*) override {}
    void executeState(sprite*) override {}
    void executeStateReverse(sprite*, int32_t) override {}
    int* deleted;
};

TEST(MovieDefImpl, ControlTagsPastTheHeaderCountGrowTheLists) {
    swftest::RecordingHost host;
    int deleted = 0;
    {
        // The header declares one frame but two ShowFrame tags follow, so the count is already
        // raised to 2 by the load itself.
        Loaded in(swftest::writeMovie(R"({"frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "ShowFrame"}, {"tag": "End"}]})"));
        MovieDefImpl* d = in.definition.get();
        EXPECT_EQ(d->getFrameCount(), 2);
        // The frame being loaded now is past every frame read: its tags still have a list.
        d->addExecuteTag(new CountedTag(&deleted));
        // The 7 is not a frame number: the action goes to the frame being loaded, index 2, just
        // like the control tag before it.
        d->addInitAction(7, new CountedTag(&deleted));
        // Frame index 2 needs three lists, so the count goes from 2 to 3. Both kinds of list grow
        // together and each ends up with one entry in that frame.
        EXPECT_EQ(d->getFrameCount(), 3);
        EXPECT_EQ(d->getPlaylist(2).size(), 1);
        EXPECT_EQ(d->getInitActions(2).size(), 1);
        EXPECT_TRUE(d->hasInitActions());
    }
    // Leaving the block releases the definition, which owns both tags and deletes each once. The
    // count is read out here because it would still be 0 inside the block.
    EXPECT_EQ(deleted, 2);
}

TEST(MovieDefImpl, SoundStreamsWithoutAHandler) {
    swftest::RecordingHost host;
    // Covers a stream block before its head, a head followed by a block, and the second head code,
    // 45. With no sound handler none of them may start a stream, and each must leave the reader at
    // the next tag, which the label "still" in frame 1 proves.
    Loaded in(swftest::writeMovie(R"({"tags": [{"tag": "SoundStreamBlock", "data": "0102030405"}, {"tag": "ShowFrame"},
        {"tag": "SoundStreamHead", "compression": 2}, {"tag": "SoundStreamBlock", "data": "00000000aabb"},
        {"tag": "SoundStreamHead", "code": 45}, {"tag": "FrameLabel", "name": "still"}, {"tag": "ShowFrame"}, {"tag": "End"}]})"));
    EXPECT_EQ(in.definition->getSoundStreamHandle(), -1);
    EXPECT_EQ(in.definition->getSoundStreamStartFrame(), -1);
    EXPECT_EQ(labeled(in.definition.get(), "still"), 1);
    EXPECT_EQ(host.text(), "");
}

TEST(MovieDefImpl, ClassesScenesBlocksAndFontNames) {
    swftest::RecordingHost host;
    // The scene offset 200 and the label frame 129 are above 127, so each takes two bytes in the
    // format's variable-length integers; a reader that took single bytes would get them wrong.
    // Font id 6 is not registered, so its name has nowhere to go and must be dropped without a
    // message.
    const std::string tags = R"("tags": [
        {"tag": "FileAttributes", "flags": 8},
        {"tag": "DefineSceneAndFrameLabelData", "scenes": [[0, "Scene 1"], [200, "Scene 2"]], "labels": [[0, "start"], [129, "end"]]},
        {"tag": "DoABC", "name": "frame1", "body": "10002e00000000"},
        {"tag": "SymbolClass", "symbols": [[0, "Main"], [7, "ui.Button"]]},
        {"tag": "DefineFontName", "font_id": 5, "name": "Arial Rounded", "copyright": "c 2026"},
        {"tag": "DefineFontName", "font_id": 6, "name": "Nobody"},
        {"tag": "ShowFrame"}, {"tag": "End"}])";
    for (const char* signature : {"FWS", "CWS"}) {
        // Loaded is not used here because font 5 has to be in the dictionary before the tags are
        // read.
        swftest::MemorySource source(swftest::writeMovie(std::string(R"({"signature": ")") + signature + "\", " + tags + "}"));
        SwfPtr<RecordingDefinition> d(new RecordingDefinition(nullptr));
        SwfPtr<FontDefinition> font(new FontDefinition(nullptr));
        // The old name and both style flags are set beforehand so that the checks after the load
        // show that the name tag really overwrote them.
        font->name = "old";
        font->bold = font->italic = true;
        d->addFont(5, font.get());
        registerTagLoaders();
        d->read(source.open());
        EXPECT_EQ(d->scenes, (std::vector<std::string>{"0:Scene 1", "200:Scene 2"})) << signature;
        EXPECT_EQ(d->labels, (std::vector<std::string>{"0:start", "129:end"})) << signature;
        ASSERT_NE(d->getAbc(), nullptr) << signature;
        const SwfByteBuffer& block = d->getAbc()->bytes();
        // The stored block starts after the tag's flags and name; it holds exactly the seven body
        // bytes of the spec.
        EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + block.size()),
                  (std::vector<uint8_t>{0x10, 0x00, 0x2e, 0x00, 0x00, 0x00, 0x00}));
        ASSERT_NE(d->getSymbolClass(7), nullptr);
        EXPECT_STREQ(d->getSymbolClass(7)->c_str(), "ui.Button");
        EXPECT_STREQ(d->getSymbolClass(0)->c_str(), "Main");
        // An id between two bound ones has no class and gives null, which keeps "not bound" apart
        // from an empty name.
        EXPECT_EQ(d->getSymbolClass(1), nullptr);
        EXPECT_STREQ(font->name.c_str(), "Arial Rounded");
        EXPECT_FALSE(font->bold || font->italic);
        EXPECT_EQ(d->getBoundClass(nullptr), nullptr);
        EXPECT_EQ(host.text(), "") << signature;
    }
}

TEST(MovieDefImpl, RegisteringTwiceKeepsOneEntryPerCode) {
    registerTagLoaders();
    // The starting count is taken after a first registration, since the table may already be
    // filled by an earlier test in the same process.
    int32_t count = tagLoaderCount();
    registerTagLoaders();
    EXPECT_EQ(tagLoaderCount(), count);
    TagLoader loader = nullptr;
    for (int code : {0, 12, 18, 19, 24, 43, 45, 58, 59, 63, 64, 66, 69, 76, 77, 82, 86, 88}) EXPECT_TRUE(findTagLoader(code, &loader)) << code;
    for (int code : {1, 71, 78, 201}) EXPECT_FALSE(findTagLoader(code, &loader)) << code;
}

TEST(MovieDefImpl, EveryTagCodeHasItsRowOrIsSkippedWithAMessage) {
    // The codes with a loader, row by row of the table; ShowFrame (1) belongs to the loop.
    const std::set<int> rows = {0,  2,  22, 32, 83, 4,  26, 70, 5,  28, 6,  21, 7,  34, 8,  9,  10, 48, 75,
                                11, 33, 12, 13, 62, 14, 15, 17, 18, 45, 19, 20, 36, 24, 35, 37, 39, 43, 46,
                                84, 56, 57, 58, 64, 59, 60, 61, 63, 66, 69, 73, 74, 76, 77, 82, 86, 88, 200};
    // Checks the list above, not the player: a set merges duplicates, so a code typed twice in
    // place of another would show up as fewer than 57.
    ASSERT_EQ(rows.size(), 57u);
    registerTagLoaders();
    // Together with the lookups below this also rules out loaders above 255: all 57 rows are found
    // among codes 0 to 255, so a further one would make the count too large.
    EXPECT_EQ(tagLoaderCount(), 57);
    // A movie holding a tag of every other code from 0 to 255, each with a body to skip, then a
    // label: each is named in the log in file order and the label after them all is still read.
    std::string tags;
    std::string expected;
    for (int code = 0; code < 256; ++code) {
        // Reset for every code, so that a pointer left over from the previous lookup cannot pass
        // for a result of this one.
        TagLoader loader = nullptr;
        EXPECT_EQ(findTagLoader(code, &loader), rows.count(code) == 1) << code;
        EXPECT_EQ(loader != nullptr, rows.count(code) == 1) << code;
        // ShowFrame is left out because it would advance the frame. With the 57 rows also left
        // out, 198 unknown tags remain in the movie.
        if (code == TAG_SHOW_FRAME || rows.count(code)) continue;
        tags += R"({"code": )" + std::to_string(code) + R"(, "body": "0102030405"}, )";
        expected += "*** no tag loader for type " + std::to_string(code) + "\n";
    }
    swftest::RecordingHost host;
    Loaded in(swftest::writeMovie(R"({"tags": [)" + tags + R"({"tag": "FrameLabel", "name": "after"}, {"tag": "ShowFrame"}, {"tag": "End"}]})"));
    EXPECT_EQ(host.text(), expected);
    // If one five-byte body were skipped by the wrong amount, the reader would lose its place and
    // miss this label. Frame 0 shows that unknown tags do not advance the timeline.
    EXPECT_EQ(labeled(in.definition.get(), "after"), 0);
    EXPECT_EQ(in.definition->getLoadingFrame(), 1);
}

TEST(MovieDefImpl, UncompressedAndCompressedGiveTheSameDefinition) {
    swftest::RecordingHost host;
    // The rate is 7680 / 256 = 30, the rectangle starts at a negative x to test signed fields, and
    // code 77 comes once with text and once as a long header with an empty body.
    const std::string tags = R"("frames": 3, "rate": 7680, "rect": [-100, 12000, 50, 9000], "tags": [
        {"tag": "FrameLabel", "name": "one"}, {"tag": "Metadata", "text": "some metadata long enough to need the long tag form"},
        {"tag": "ShowFrame"}, {"tag": "SymbolClass", "symbols": [[3, "Three"]]}, {"tag": "FrameLabel", "name": "two"},
        {"tag": "ShowFrame"}, {"code": 77, "body": "", "long": true}, {"tag": "ShowFrame"}, {"tag": "End"}])";
    Loaded plain(swftest::writeMovie("{" + tags + "}"));
    Loaded packed(swftest::writeMovie(R"({"signature": "CWS", )" + tags + "}"));
    for (MovieDefImpl* d : {static_cast<MovieDefImpl*>(plain.definition.get()), static_cast<MovieDefImpl*>(packed.definition.get())}) {
        EXPECT_EQ(d->getFrameCount(), 3);
        EXPECT_EQ(d->getLoadingFrame(), 3);
        EXPECT_FLOAT_EQ(d->getFrameRate(), 30);
        EXPECT_EQ(d->getFrameRect().xmin, -100);
        EXPECT_EQ(d->getFrameRect().ymax, 9000);
        EXPECT_EQ(labeled(d, "one"), 0);
        EXPECT_EQ(labeled(d, "two"), 1);
        EXPECT_STREQ(d->getSymbolClass(3)->c_str(), "Three");
    }
    // Positions of a compressed movie count from its inflated body, 8 bytes after the file's
    // start.
    EXPECT_EQ(plain.definition->getLoadedBytes(), packed.definition->getLoadedBytes() + 8);
    EXPECT_EQ(plain.definition->getFileEnd(), packed.definition->getFileEnd() + 8);
    // Loaded bytes equal to the file end means the loop consumed the movie down to its last byte,
    // with nothing left after End.
    EXPECT_EQ(plain.definition->getLoadedBytes(), plain.definition->getFileEnd());
    EXPECT_EQ(host.text(), "");
}

TEST(MovieDefImpl, BadInputKeepsWhatWasRead) {
    swftest::RecordingHost host;
    const std::string tags = R"("frames": 3, "tags": [{"tag": "FrameLabel", "name": "first"}, {"tag": "ShowFrame"},
        {"tag": "Metadata", "text": "a body long enough to be cut in the middle of it"}, {"tag": "FrameLabel", "name": "second"},
        {"tag": "ShowFrame"}, {"tag": "FrameLabel", "name": "third"}, {"tag": "ShowFrame"}, {"tag": "End"}])";
    const std::vector<uint8_t> plain = swftest::writeMovie("{" + tags + "}");
    const std::vector<uint8_t> packed = swftest::writeMovie(R"({"signature": "CWS", )" + tags + "}");
    std::vector<uint8_t> corrupt = packed;
    // XOR with a nonzero value is certain to change the byte, whatever the compressor wrote there.
    // The middle of the file is well past the uncompressed header, so the signature stays valid
    // and the damage is met while inflating.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0xAA;
    std::vector<uint8_t> pastTheEnd = swftest::writeMovie(R"({"tags": [{"tag": "FrameLabel", "name": "first"}, {"tag": "ShowFrame"},
        {"code": 77, "body": "41424300", "long": true}]})");
    // The file ends with four length bytes and four body bytes, so size - 8 is the low byte of the
    // length. It goes from 4 to 255 with only 4 bytes left to read.
    pastTheEnd[pastTheEnd.size() - 8] = 0xFF;   // the last tag's 32-bit length: far beyond the file

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> found;
        std::vector<std::string> missing;
        std::string logged;
    };
    // The fixed header is 3 signature bytes, 1 version byte and 4 length bytes, so cuts at 2, 6
    // and 11 fall in the signature, the length and the rectangle after it. The cut at 40 comes
    // after the first ShowFrame, so "first" survives and the later labels are lost. Each message
    // is only a part of the logged text.
    const Case cases[] = {
        {"cut inside the signature", std::vector<uint8_t>(plain.begin(), plain.begin() + 2), {}, {"first"}, "file does not start"},
        {"cut inside the length", std::vector<uint8_t>(plain.begin(), plain.begin() + 6), {}, {"first"}, "hit stream-end tag"},
        {"cut inside the frame rectangle", std::vector<uint8_t>(plain.begin(), plain.begin() + 11), {}, {"first"}, "hit stream-end tag"},
        {"cut inside a tag", std::vector<uint8_t>(plain.begin(), plain.begin() + 40), {"first"}, {"second", "third"}, "hit stream-end tag"},
        {"cut compressed body", std::vector<uint8_t>(packed.begin(), packed.end() - 30), {"first"}, {"third"}, "corrupt or cut short"},
        // Garbage may decode before zlib notices: only the message is certain.
        {"corrupt compressed body", corrupt, {}, {}, "corrupt or cut short"},
        {"tag length past the end", pastTheEnd, {"first"}, {}, "runs past the end of the movie"},
    };
    for (const Case& c : cases) {
        host.lines.clear();
        Loaded in(c.bytes);
        for (const std::string& label : c.found) EXPECT_GE(labeled(in.definition.get(), label.c_str()), 0) << c.what << " " << label;
        for (const std::string& label : c.missing) EXPECT_EQ(labeled(in.definition.get(), label.c_str()), -1) << c.what << " " << label;
        EXPECT_TRUE(host.logged(c.logged)) << c.what << ": " << host.text();
        // However early the reading failed, frame 0 still has a list, and it is empty because none
        // of these movies holds a tag that adds a control action.
        EXPECT_EQ(in.definition->getPlaylist(0).size(), 0) << c.what;
    }
}

} // namespace
