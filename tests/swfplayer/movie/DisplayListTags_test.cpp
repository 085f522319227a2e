/*
 * Builds small movies from JSON specs, loads them through the player's tag loaders and checks what
 * their place, remove and background tags do to a display list. Most tests go through Loaded,
 * which writes the movie, registers the loaders, reads the definition and creates a TagTarget over
 * it. TagTarget runs a frame's tags forward or in reverse and passes each display-list call on to
 * its own public list, where the checks look. Reversal depends on the definition too, because tags
 * search its earlier frames for the placement to bring back. The last test compares a movie
 * written by FreeHEP with the same one from the local writer.
 */
#include "swfplayer/movie/DisplayListTags.h"

#include "swfplayer/display/DisplayList.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/EventRecord.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// The least clip the control tags act on: the four display-list operations over a real list and a
// background colour; the clip's own search finds the earlier placements in the definition's frames.
class TagTarget : public sprite {
public:
    TagTarget(SwfPlayer* player, MovieDefinitionSub* definition)
        : sprite(player, definition, nullptr, nullptr, 0), definition_(definition) {}

    // Records how many events the tag handed over before the character goes into the list. The
    // character is returned so that the caller can go on working with the one just placed.
    DisplayCharacter* addDisplayObject(int32_t id, const SwfString* name, const ClipEventList* events, int32_t depth,
                                       bool replace, const SwfCxform* cx, const SwfMatrix* m, const CharacterEffect* effect,
                                       float ratio, int32_t clipDepth) override {
        DisplayCharacter* c = make(id, name);
        // Keeps two cases apart from a real count: -1 means an add ran without an event list,
        // while the initial -2 means no add has run yet.
        lastEvents = events ? events->size() : -1;
        list.addDisplayObject(c, depth, replace, cx, m, effect, ratio, clipDepth);
        return c;
    }
    void moveDisplayObject(int32_t depth, const SwfCxform* cx, const SwfMatrix* m, const CharacterEffect* effect,
                           float ratio) override {
        list.moveDisplayObject(depth, cx, m, effect, ratio);
    }
    void replaceDisplayObject(int32_t id, const SwfString* name, int32_t depth, const SwfCxform* cx, const SwfMatrix* m,
                              const CharacterEffect* effect, float ratio, int32_t clipDepth) override {
        // A replacement is a newly made character with the new id. Matrix and colour transform may
        // be null here, and it is then the list that decides what carries over from the old
        // character.
        list.replaceDisplayObject(make(id, name), depth, cx, m, effect, ratio, clipDepth);
    }
    void removeDisplayObject(int32_t depth, int32_t id) override { list.removeDisplayObject(depth, id); }
    void setBackgroundColor(const SwfColor& color) override { background = color; }
    float getBackgroundAlpha() override { return backgroundAlpha; }

    // Runs a frame's tags forward, or backward (last tag first).
    void play(int32_t frame) {
        for (ExecuteTag* tag : definition_->getPlaylist(frame)) tag->execute(this);
    }
    // The frame number goes along with each tag because undoing a remove, a replace or a move
    // means searching for an earlier placement, and the search needs to know where to start.
    void goBack(int32_t frame) {
        const ExecuteTagList& tags = definition_->getPlaylist(frame);
        // Later tags may build on earlier ones at the same depth, so they are undone first. The
        // signed counter lets the loop end at -1, and an empty frame starts there and does
        // nothing.
        for (int32_t i = tags.size() - 1; i >= 0; --i) tags[i]->executeStateReverse(this, frame);
    }

    // Public so that a case can inspect it, or put a character in directly that no tag of the
    // definition placed.
    DisplayList list;
    SwfColor background;
    float backgroundAlpha = 1.0f;
    int32_t lastEvents = -2;

private:
    // Hands back a raw, newly allocated character; both callers pass it straight on to the list.
    // The name is set only when the tag carried one.
    DisplayCharacter* make(int32_t id, const SwfString* name) {
        GenericCharacter* c = new GenericCharacter(getPlayer(), nullptr, this, id);
        if (name) c->setName(*name);
        return c;
    }
    MovieDefinitionSub* definition_;
};

// Order matters in the constructor: the loaders must be registered before read() meets the first
// tag, and the target needs the finished definition because it plays that definition's frames.
struct Loaded {
    explicit Loaded(const std::string& spec) : player(new SwfPlayer()), source(swftest::writeMovie(spec)) {
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
        target = new TagTarget(player.get(), definition.get());
    }
    // The place tag at an index of a frame.
    PlaceObjectTag* place(int32_t frame, int32_t index) {
        // The index is not checked here, so it must lie within the frame's tags. A tag of another
        // kind gives null instead of an invalid cast, which is why several tests assert the result
        // first.
        ExecuteTag* tag = definition->getPlaylist(frame)[index];
        return tag->isPlaceTag() ? static_cast<PlaceObjectTag*>(tag) : nullptr;
    }
    // Members are destroyed in reverse order, so the target lets go first, then the definition,
    // the source and finally the player that both were created with.
    SwfPtr<SwfPlayer> player;
    swftest::MemorySource source;
    SwfPtr<MovieDefImpl> definition;
    SwfPtr<TagTarget> target;
};

// Wraps the tags in the writer's JSON. They are inserted as they stand, so the caller supplies the
// commas and the ShowFrame tags: movie("X", 5, 1) gives {"version": 5, "frames": 1, "tags": [X]}.
// The frames argument adds no ShowFrame by itself.
std::string movie(const std::string& tags, int version = 10, int frames = 2) {
    return R"({"version": )" + std::to_string(version) + R"(, "frames": )" + std::to_string(frames) + R"(, "tags": [)" +
           tags + "]}";
}

TEST(DisplayListTags, PlaceMoveReplaceRemoveAndGoingBack) {
    swftest::RecordingHost host;
    struct Case {
        const char* what;
        std::string tags;
        // Gets a freshly loaded movie with nothing played yet, so each check chooses its own
        // sequence of play and goBack.
        std::function<void(Loaded&)> check;
    };
    const Case cases[] = {
        {"a move only keeps the colour transform",
         R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "mult": [128, 256, 256, 256]}, {"tag": "ShowFrame"},
            {"tag": "PlaceObject2", "depth": 1, "move": true, "translate": [100, 0]}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             l.target->play(0);
             l.target->play(1);
             DisplayCharacter* c = l.target->list.getCharacterAtDepth(1);
             ASSERT_NE(c, nullptr);
             // The multiplier 128 is in 256ths, so it reads as 0.5. The second tag has a matrix
             // but no colour transform, and the 0.5 from the first must survive it.
             EXPECT_FLOAT_EQ(c->colorTransform().m[0][0], 0.5f);
             EXPECT_EQ(c->matrix().tx, 100);
             // A pure move places no character, so it answers -1 and cannot be taken for an add
             // when a later tag looks back for one.
             EXPECT_EQ(l.place(1, 0)->getDepthIdOfReplaceOrAddTag(), -1);
         }},
        {"HasCharacter with Move replaces",
         R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "name": "panel", "translate": [40, 60]}, {"tag": "ShowFrame"},
            {"tag": "PlaceObject2", "depth": 1, "character": 2, "move": true}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             // The key holds the depth in the upper 16 bits and the id in the lower 16.
             // PlaceObject2 fills the lower half with ones instead of its character id, so the add
             // of character 1 and the replace by character 2 both give 1 * 65536 + 65535 = 131071.
             EXPECT_EQ(l.place(1, 0)->getDepthIdOfReplaceOrAddTag(), 1 * 65536 + 65535);
             EXPECT_EQ(l.place(0, 0)->getDepthIdOfReplaceOrAddTag(), 1 * 65536 + 65535);
             EXPECT_EQ(l.place(1, 0)->getPlaceDepth(), 1);
             l.target->play(0);
             // The name was written as "panel", so this also checks that the lookup ignores case.
             EXPECT_EQ(l.target->list.getByName("PANEL"), l.target->list.at(0));
             l.target->play(1);
             ASSERT_EQ(l.target->list.size(), 1);
             EXPECT_EQ(l.target->list.at(0)->id, 2);
             // The first placement's matrix is taken over.
             EXPECT_EQ(l.target->list.at(0)->matrix().ty, 60);
             // Going back re-runs the earlier add.
             l.target->goBack(1);
             ASSERT_EQ(l.target->list.size(), 1);
             EXPECT_EQ(l.target->list.at(0)->id, 1);
         }},
        {"PlaceObject answers its id and going back removes it",
         R"({"tag": "PlaceObject", "character": 7, "depth": 3, "translate": [20, 0]}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             PlaceObjectTag* tag = l.place(0, 0);
             ASSERT_NE(tag, nullptr);
             // Unlike PlaceObject2, this older tag puts its real character id in the lower half: 3
             // * 65536 + 7 = 196615.
             EXPECT_EQ(tag->getDepthIdOfReplaceOrAddTag(), 3 * 65536 + 7);
             l.target->play(0);
             DisplayCharacter* c = l.target->list.getCharacterAtDepth(3);
             ASSERT_NE(c, nullptr);
             // Without a colour transform in the tag: the identity.
             EXPECT_EQ(c->colorTransform().m[0][0], 1);
             EXPECT_EQ(c->colorTransform().m[3][1], 0);
             EXPECT_EQ(c->matrix().tx, 20);
             // A second PlaceObject at an occupied depth keeps both.
             tag->execute(l.target.get());
             EXPECT_EQ(l.target->list.size(), 2);
             // Undoing the one place tag takes out one character, not everything at the depth, so
             // one of the two remains.
             l.target->goBack(0);
             EXPECT_EQ(l.target->list.size(), 1);
         }},
        {"going back over a move without an earlier place restores the identities",
         R"({"tag": "ShowFrame"}, {"tag": "PlaceObject2", "depth": 2, "move": true, "translate": [300, 0], "mult": [0, 0, 0, 256]}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             // Placed by hand, so the definition's frames hold no placement for depth 2. Going
             // back therefore cannot return to 77 and must fall back to the identity matrix.
             SwfMatrix m;
             m.tx = 77;
             l.target->list.addDisplayObject(new GenericCharacter(l.player.get(), nullptr, nullptr, 4), 2, false, nullptr,
                                             &m, nullptr, 0, 0);
             l.target->play(1);
             DisplayCharacter* c = l.target->list.getCharacterAtDepth(2);
             EXPECT_EQ(c->matrix().tx, 300);
             l.target->goBack(1);
             EXPECT_TRUE(c->matrix().isIdentity());
             EXPECT_EQ(c->colorTransform().m[0][0], 1);
         }},
        {"going back over a move returns to the earlier placement's values",
         R"({"tag": "PlaceObject2", "depth": 2, "character": 4, "translate": [10, 0]}, {"tag": "ShowFrame"},
            {"tag": "PlaceObject2", "depth": 2, "move": true, "translate": [300, 0]}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             l.target->play(0);
             l.target->play(1);
             l.target->goBack(1);
             EXPECT_EQ(l.target->list.getCharacterAtDepth(2)->matrix().tx, 10);
         }},
        {"going back over RemoveObject2 re-runs the latest add, or says why not",
         R"({"tag": "PlaceObject2", "depth": 5, "character": 3}, {"tag": "RemoveObject2", "depth": 6}, {"tag": "ShowFrame"},
            {"tag": "RemoveObject2", "depth": 5}, {"tag": "RemoveObject", "character": 9, "depth": 5}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             swftest::RecordingHost host;
             l.target->play(0);
             l.target->play(1);
             EXPECT_EQ(l.target->list.size(), 0);
             // Undone last tag first: the RemoveObject for character 9 at depth 5 finds no
             // matching add and logs (1, 5), as frame and depth. Then the RemoveObject2 for depth
             // 5, which names no character, finds the add in frame 0 and brings character 3 back.
             l.target->goBack(1);
             ASSERT_EQ(l.target->list.size(), 1);
             EXPECT_EQ(l.target->list.at(0)->id, 3);
             EXPECT_TRUE(host.logged("reverse REMOVE can't find previous replace or add tag(1, 5)\n")) << host.text();
             // The remove at depth 6 has nothing to restore and logs (0, 6). The place tag is
             // undone after it and takes character 3 out again, which leaves the list empty.
             l.target->goBack(0);
             EXPECT_TRUE(host.logged("reverse REMOVE can't find previous replace or add tag(0, 6)\n")) << host.text();
             EXPECT_EQ(l.target->list.size(), 0);
         }},
        {"the background colour takes the clip's alpha",
         R"({"tag": "SetBackgroundColor", "r": 10, "g": 20, "b": 30}, {"tag": "ShowFrame"})",
         [](Loaded& l) {
             // Set after loading but before playing, because the tag asks the clip for its alpha
             // when it executes. The movie supplies only r, g and b; the alpha of 128 comes from
             // this 0.5.
             l.target->backgroundAlpha = 0.5f;
             l.target->play(0);
             EXPECT_EQ(l.target->background.r, 10);
             EXPECT_EQ(l.target->background.b, 30);
             EXPECT_EQ(l.target->background.a, 128);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own movie, player and list, so characters left by one case cannot
        // reach the next.
        Loaded loaded(movie(c.tags));
        ASSERT_GE(loaded.definition->getFrameCount(), 1);
        c.check(loaded);
    }
}

TEST(DisplayListTags, ClipEvents) {
    struct Case {
        const char* what;
        int version;
        std::string events;
        // Counts events, not records: a record yields one event for each known flag bit. In the
        // version 5 case, flags 1 give one and flags 6 (2 + 4) give two, so two records make 3.
        int events_made;
        const char* logged;
    };
    // 0x20400: key press and press. A key-press record's size counts its key byte.
    const Case cases[] = {
        {"key press and press share one block", 10, R"([{"flags": 132096, "key": 13, "code": "0700"}])", 2, nullptr},
        {"a version-5 movie has 16-bit flags", 5, R"([{"flags": 1, "code": "00"}, {"flags": 6, "code": "0600"}])", 3, nullptr},
        {"flags past bit 18 are reported and the known bits kept", 10, R"([{"flags": 1572865, "code": "00"}])", 1,
         "swf_event::read() -- unknown event type received, flags = 0x180001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before the movie is loaded, because the messages checked below are logged while
        // the tags are being read.
        swftest::RecordingHost host;
        Loaded l(movie(R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "version": )" + std::to_string(c.version) +
                           R"(, "events": )" + c.events + R"(}, {"tag": "ShowFrame"})",
                       c.version, 1));
        PlaceObjectTag* tag = l.place(0, 0);
        ASSERT_NE(tag, nullptr);
        ASSERT_NE(tag->clipActions(), nullptr);
        ClipEventList& events = *tag->clipActions();
        ASSERT_EQ(events.size(), c.events_made) << host.text();
        if (c.logged) {
            EXPECT_TRUE(host.logged(c.logged)) << host.text();
        }
        l.target->play(0);
        // Shows that the events parsed from the tag also reach the clip when the tag executes, and
        // do not merely sit in the tag.
        EXPECT_EQ(l.target->lastEvents, c.events_made);
        if (c.version == 10 && c.events_made == 2) {
            // One record made both events, with the lower flag bit first: 0x400 is press, 0x20000
            // is key press. The key code belongs to the key press alone, so press keeps 0.
            EXPECT_EQ(events[0]->eventId, EVENT_PRESS);
            EXPECT_EQ(events[0]->keyCode, 0);
            EXPECT_EQ(events[1]->eventId, EVENT_KEY_PRESS);
            EXPECT_EQ(events[1]->keyCode, 13);
            auto* a = static_cast<ASScriptFunction*>(events[0]->method.getObject());
            auto* b = static_cast<ASScriptFunction*>(events[1]->method.getObject());
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a->code.sharesBlockWith(b->code));
            // The code "0700" is two bytes. The key byte counted in the record's size must not be
            // counted as code.
            EXPECT_EQ(a->length, 2);
        }
        if (c.version == 5) {
            EXPECT_EQ(events[0]->eventId, EVENT_LOAD);
            EXPECT_EQ(events[1]->eventId, EVENT_ENTER_FRAME);
            EXPECT_EQ(events[2]->eventId, EVENT_UNLOAD);
        }
    }
}

TEST(DisplayListTags, PlaceObject3ReadsItsClassNameAndBitmapCacheByte) {
    // Fields after the class name and the cache byte must come from the right bytes.
    struct Case {
        const char* what;
        // Spliced in ahead of the common fields. A cache byte of 0 still takes up a byte in the
        // tag, so the second case differs from the one without the field.
        std::string extra;
        const char* className;
    };
    const Case cases[] = {
        {"class name and cache byte", R"("class_name": "ui.Panel", "cache_as_bitmap": 1,)", "ui.Panel"},
        {"cache byte only", R"("cache_as_bitmap": 0,)", nullptr},
        {"neither", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swftest::RecordingHost host;
        Loaded l(movie(R"({"tag": "PlaceObject3", "depth": 4, "character": 2, )" + c.extra +
                           R"( "translate": [5, 7], "mult": [1, 2, 3, 4], "ratio": 3, "name": "n", "clip_depth": 9, "blend_mode": 2,
                              "events": [{"flags": 4, "code": "0700"}]}, {"tag": "ShowFrame"})",
                       10, 1));
        PlaceObjectTag* tag = l.place(0, 0);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->tagCode, 70);
        EXPECT_EQ(tag->characterId, 2);
        EXPECT_EQ(tag->matrix()->ty, 7);
        // The fourth multiplier is 4, in 256ths, so 4 / 256 = 0.015625. Each field has its own
        // value, so reading from a shifted position would show up in the checks.
        EXPECT_FLOAT_EQ(tag->colorTransform()->m[3][0], 4.0f / 256);
        EXPECT_EQ(tag->ratio, 3);
        EXPECT_STREQ((*tag->name())->c_str(), "n");
        EXPECT_EQ(tag->clipDepth, 9);
        ASSERT_NE(tag->effect(), nullptr);
        EXPECT_EQ(tag->effect()->blendMode, 2u);
        ASSERT_EQ(tag->clipActions()->size(), 1);
        EXPECT_EQ((*tag->clipActions())[0]->eventId, EVENT_UNLOAD);
        if (c.className) {
            ASSERT_NE(tag->className, nullptr);
            EXPECT_STREQ(tag->className->c_str(), c.className);
        } else {
            EXPECT_EQ(tag->className, nullptr);
        }
        // A well-formed tag must be read without a single message.
        EXPECT_TRUE(host.lines.empty()) << host.text();
    }
}

TEST(DisplayListTags, MalformedPlaceTagsKeepWhatWasRead) {
    struct Case {
        const char* what;
        std::string tag;
        // Events read before the bad record stay, and the bad one is dropped. In the first case
        // the second record claims 5 bytes but its code ends after 2, so 1 event is kept. In the
        // second, the size of 1 is used up by the key byte, which leaves 0 for the code.
        int events_kept;
        const char* logged;
    };
    const Case cases[] = {
        {"a record size that does not match its block",
         R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "events": [{"flags": 1, "code": "00"}, {"flags": 2, "code": "0600"}], "sizes": [1, 5]})",
         1, "swf_event::read(), event_length = 5, but read 2\n"},
        {"a key-press record one byte short",
         R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "events": [{"flags": 131072, "key": 13, "code": "00"}], "sizes": [1]})",
         0, "swf_event::read(), event_length = 0, but read 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swftest::RecordingHost host;
        Loaded l(movie(c.tag + R"(, {"tag": "ShowFrame"})", 10, 1));
        PlaceObjectTag* tag = l.place(0, 0);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->clipActions()->size(), c.events_kept);
        EXPECT_TRUE(host.logged(c.logged)) << host.text();
        l.target->play(0);
        // A damaged event list does not cost the placement itself: the character still lands on
        // the list.
        EXPECT_EQ(l.target->list.size(), 1);
    }

    // Cut records: the place tag shortened by one byte after another, each read past its end
    // and said so.
    const std::vector<uint8_t> whole = swftest::writeMovie(movie(
        R"({"tag": "PlaceObject3", "depth": 1, "character": 1, "translate": [5, 5], "mult": [1, 2, 3, 4], "ratio": 3, "name": "n", "clip_depth": 4, "blend_mode": 2, "events": [{"flags": 1, "code": "0700"}]}, {"tag": "ShowFrame"})",
        10, 1));
    int cuts = 0;
    for (size_t cut = 1; cut < 40; ++cut) {
        std::vector<uint8_t> bytes = whole;
        // The tag's short header is right after the 21-byte movie header: shorten its length.
        const size_t at = 21;
        // A short tag header is a little-endian 16-bit word with the tag code in the upper 10 bits
        // and the length in the lower 6. A length of 63 would announce a separate long length
        // field, so the assertion below rules that form out.
        const uint16_t word = uint16_t(bytes[at] | bytes[at + 1] << 8);
        const int length = word & 63;
        ASSERT_LT(length, 63);
        // Stops before the tag body would become empty, so at least one byte is left in every cut.
        if (size_t(length) <= cut) break;
        const uint16_t shorter = uint16_t((word & ~63) | (length - int(cut)));
        bytes[at] = uint8_t(shorter);
        bytes[at + 1] = uint8_t(shorter >> 8);
        // Removes the last bytes of the tag body, so that the next tag follows directly on the
        // shortened one. With a length of 40 and a cut of 3, the header then says 37 and bytes 60
        // to 62 go.
        bytes.erase(bytes.begin() + long(at + 2 + size_t(length) - cut), bytes.begin() + long(at + 2 + size_t(length)));
        SCOPED_TRACE(cut);
        swftest::RecordingHost host;
        SwfPtr<SwfPlayer> player(new SwfPlayer());
        swftest::MemorySource source(bytes);
        // Built without Loaded because the bytes are already changed. The loaders were registered
        // by the Loaded objects earlier in this test.
        SwfPtr<MovieDefImpl> definition(new MovieDefImpl(player.get(), 0, 0));
        definition->read(source.open());
        EXPECT_FALSE(host.lines.empty());
        ++cuts;
    }
    // Guards against the loop ending early and proving little: the tag body must be at least 22
    // bytes long to pass.
    EXPECT_GT(cuts, 20);
}

// What a frame's tags say, one line per tag.
std::string describe(MovieDefinitionSub* definition, int32_t frame) {
    // Names are left out on purpose of comparison, since the two writers' names do not read alike.
    // A place tag without a matrix shows "-", and other kinds of tag add no line.
    std::string out;
    for (ExecuteTag* tag : definition->getPlaylist(frame)) {
        if (tag->isPlaceTag()) {
            auto* place = static_cast<PlaceObjectTag*>(tag);
            const SwfMatrix* m = place->matrix();
            out += "place " + std::to_string(place->placeType) + " depth " + std::to_string(place->depth) + " id " +
                   std::to_string(place->characterId) + " at " + (m ? std::to_string(int(m->tx)) + "," + std::to_string(int(m->ty)) : "-") +
                   "\n";
        } else if (tag->isRemoveTag()) {
            auto* remove = static_cast<RemoveObjectTag*>(tag);
            out += "remove depth " + std::to_string(remove->depth) + " id " + std::to_string(remove->characterId) + "\n";
        }
    }
    return out;
}

TEST(DisplayListTags, FreeHepAndOurWriterGiveTheSameTags) {
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    // Compiles the Java writer into the temporary directory and runs it there without a display.
    // Error output is captured as well, so the assertion on the file can show why nothing was
    // written.
    const std::string out = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java") +
                                              " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp + " MovieWriter " +
                                              dir.path() + " 2>&1");
    const std::vector<uint8_t> theirs = kztest::readFile(dir.file("places.swf"));
    ASSERT_FALSE(theirs.empty()) << out;
    const std::vector<uint8_t> ours = swftest::writeMovie(movie(
        R"({"tag": "PlaceObject", "character": 7, "depth": 3, "translate": [20, 40]},
           {"tag": "PlaceObject2", "depth": 1, "character": 5, "translate": [60, 80], "ratio": 0, "name": "panel"}, {"tag": "ShowFrame"},
           {"tag": "PlaceObject2", "depth": 1, "character": 6, "move": true, "translate": [100, 120], "ratio": 0},
           {"tag": "RemoveObject", "character": 7, "depth": 3}, {"tag": "ShowFrame"},
           {"tag": "RemoveObject2", "depth": 1}, {"tag": "ShowFrame"})",
        8, 3));
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    // This test does not use Loaded, so it has to register the loaders itself before the first
    // read.
    registerTagLoaders();
    std::string described[2];
    SwfPtr<MovieDefImpl> definitions[2];
    const std::vector<uint8_t>* files[2] = {&theirs, &ours};
    for (int i = 0; i < 2; ++i) {
        swftest::MemorySource source(*files[i]);
        definitions[i] = new MovieDefImpl(player.get(), 0, 0);
        definitions[i]->read(source.open());
        ASSERT_EQ(definitions[i]->getFrameCount(), 3);
        // The "--" after each frame makes a tag that ended up in the wrong frame show as a
        // difference, even if the order of tags is the same.
        for (int32_t frame = 0; frame < 3; ++frame) described[i] += describe(definitions[i].get(), frame) + "--\n";
    }
    EXPECT_EQ(described[0], described[1]);
    // Equal texts alone could both be wrong, so one is also compared with the expected result.
    // Type 0 is a plain add and type 2 a replace, and RemoveObject2 carries no character id and
    // shows -1.
    EXPECT_EQ(described[1], "place 0 depth 3 id 7 at 20,40\nplace 0 depth 1 id 5 at 60,80\n--\n"
                            "place 2 depth 1 id 6 at 100,120\nremove depth 3 id 7\n--\nremove depth 1 id -1\n--\n");
    // FreeHEP writes a name with a length word before its text: the player reads the empty text.
    auto* named = static_cast<PlaceObjectTag*>(definitions[1]->getPlaylist(0)[1]);
    ASSERT_NE(named->name(), nullptr);
    EXPECT_STREQ((*named->name())->c_str(), "panel");

    // Both play the same: after the three frames nothing is left, and going back over the last
    // two brings the first frame's placements back.
    for (SwfPtr<MovieDefImpl>& definition : definitions) {
        SwfPtr<TagTarget> target(new TagTarget(player.get(), definition.get()));
        target->play(0);
        ASSERT_EQ(target->list.size(), 2);
        target->play(1);
        EXPECT_EQ(target->list.size(), 1);
        target->play(2);
        EXPECT_EQ(target->list.size(), 0);
        // Frames are undone from the last to the first. Undoing frame 1 brings character 7 back at
        // depth 3 and turns the replace at depth 1 back into the original character 5.
        target->goBack(2);
        target->goBack(1);
        ASSERT_EQ(target->list.size(), 2);
        EXPECT_EQ(target->list.getCharacterAtDepth(3)->id, 7);
        EXPECT_EQ(target->list.getCharacterAtDepth(1)->id, 5);
    }
}

} // namespace
