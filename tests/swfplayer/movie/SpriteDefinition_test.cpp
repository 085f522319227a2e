/*
 * Writes small movies from JSON tag descriptions, loads them through MovieDefImpl and checks what
 * the nested DefineSprite tags turned into: frame counts, per-frame playlists, labels and the
 * messages logged for tags a sprite refuses. Loaded builds the movie and keeps the player, the
 * bytes and the definition alive together, while a RecordingHost set up beforehand collects the
 * log. The second test skips loading and constructs sprites directly with a null owner, to pin
 * down the fallback values and the behaviour once the player has been released.
 */
#include "swfplayer/movie/SpriteDefinition.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace swfplayer;

namespace {

// A movie written from tag text and already parsed when the constructor returns. The members are
// declared in the order they are needed: the definition is created from the player and reads from
// the source.
struct Loaded {
    // The tags argument is a JSON fragment of one or more tags without a trailing comma. The
    // closing ShowFrame and End of the main movie are appended here, so the End inside a
    // DefineSprite closes that sprite alone.
    explicit Loaded(const std::string& tags, int version = 10)
        : player(new SwfPlayer()),
          source(swftest::writeMovie(R"({"version": )" + std::to_string(version) + R"(, "rate": 3072, "tags": [)" + tags +
                                     R"(, {"tag": "ShowFrame"}, {"tag": "End"}]})")) {
        // The loaders have to be registered before read, which dispatches the tags to them. This
        // runs again for each Loaded, so repeated registration must be harmless.
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
    }
    SpriteDefinition* sprite(int id) {
        // A missing id gives null and a character of another kind is turned into null too, so the
        // static_cast is reached for sprites alone. Callers assert on null before they use the
        // result.
        CharacterDefinition* c = definition->getCharacterDef(id);
        return c && c->isA(DEF_SPRITE) ? static_cast<SpriteDefinition*>(c) : nullptr;
    }
    SwfPtr<SwfPlayer> player;
    swftest::MemorySource source;
    SwfPtr<MovieDefImpl> definition;
};

TEST(SpriteDefinition, FramesLabelsAndRefusedTags) {
    struct Case {
        const char* what;
        std::string tags;
        std::function<void(Loaded&, swftest::RecordingHost&)> check;
    };
    const Case cases[] = {
        {"frame count 0 with one ShowFrame is one frame holding its tags",
         R"({"tag": "DefineSprite", "id": 2, "frames": 0, "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 1},
             {"tag": "RemoveObject2", "depth": 3}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         [](Loaded& l, swftest::RecordingHost&) {
             SpriteDefinition* s = l.sprite(2);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->getFrameCount(), 1);
             // PlaceObject2 and RemoveObject2 make the two entries; ShowFrame ends the frame and
             // adds none.
             EXPECT_EQ(s->getPlaylist(0).size(), 2);
             EXPECT_EQ(s->getOwner(), l.definition.get());
             // What the sprite does not keep comes from its movie.
             EXPECT_EQ(s->getVersion(), 10);
             // The rate field is 8.8 fixed point: 3072 / 256 = 12 frames per second.
             EXPECT_FLOAT_EQ(s->getFrameRate(), 12.0f);
             // The sprite holds no dictionary, so the lookup goes to the owning movie, which has
             // the sprite itself under id 2.
             EXPECT_EQ(s->getCharacterDef(2), s);
             EXPECT_EQ(s->getWidthPixels(), 1.0f);
             EXPECT_TRUE(s->isA(DEF_SPRITE) && s->isA(DEF_MOVIE) && s->isA(DEF_CHARACTER));
             EXPECT_FALSE(s->isA(DEF_MOVIE_IMPL));
             EXPECT_EQ(s->getInitActions(0).size(), 0);
         }},
        {"a label given again overrides the earlier frame, once said",
         R"({"tag": "DefineSprite", "id": 3, "frames": 6, "tags": [{"tag": "ShowFrame"}, {"tag": "ShowFrame"},
             {"tag": "FrameLabel", "name": "go"}, {"tag": "ShowFrame"}, {"tag": "ShowFrame"}, {"tag": "ShowFrame"},
             {"tag": "FrameLabel", "name": "go"}, {"tag": "FrameLabel", "name": "stay"}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         [](Loaded& l, swftest::RecordingHost& host) {
             SpriteDefinition* s = l.sprite(3);
             ASSERT_NE(s, nullptr);
             int frame = -1;
             // The label was written as "go", so label lookup ignores case.
             EXPECT_TRUE(s->getLabeledFrame("GO", &frame));
             // Labels belong to the frame being loaded, counted from 0. Two ShowFrames precede the
             // first "go" (frame 2) and five precede the second (frame 5), and the later one wins.
             EXPECT_EQ(frame, 5);
             EXPECT_TRUE(s->getLabeledFrame("stay", &frame));
             EXPECT_EQ(frame, 5);
             EXPECT_FALSE(s->getLabeledFrame("missing", &frame));
             const std::string said = "addFrameName(5, 'go') -- frame name already assigned to frame 2; overriding\n";
             size_t count = 0;
             // Whole lines are compared and counted, because the override must be reported exactly
             // once and a plain search would not notice a repeat.
             for (const std::string& line : host.lines) count += line == said;
             EXPECT_EQ(count, 1u) << host.text();
         }},
        {"dictionary tags inside a sprite are refused",
         R"({"tag": "DefineSprite", "id": 4, "frames": 1, "tags": [
             {"tag": "DefineSprite", "id": 5, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
             {"tag": "DoInitAction", "sprite_id": 4, "actions": []}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         [](Loaded& l, swftest::RecordingHost& host) {
             ASSERT_NE(l.sprite(4), nullptr);
             EXPECT_EQ(l.definition->getCharacterDef(5), nullptr);
             // The lookup passes through the sprite to the movie, so this also shows that the
             // nested definition did not reach the dictionary by way of its parent.
             EXPECT_EQ(l.sprite(4)->getCharacterDef(5), nullptr);
             EXPECT_TRUE(host.logged("addCharacter tag appears in sprite tags!\n")) << host.text();
             EXPECT_TRUE(host.logged("SpriteDefinition::addInitAction called!  Ignored.\n")) << host.text();
             EXPECT_FALSE(l.sprite(4)->hasInitActions());
         }},
        {"more ShowFrames than the header counts grow the frames",
         R"({"tag": "DefineSprite", "id": 6, "frames": 1, "tags": [{"tag": "RemoveObject2", "depth": 1}, {"tag": "ShowFrame"},
             {"tag": "RemoveObject2", "depth": 2}, {"tag": "RemoveObject2", "depth": 3}, {"tag": "ShowFrame"}, {"tag": "End"}]})",
         [](Loaded& l, swftest::RecordingHost&) {
             SpriteDefinition* s = l.sprite(6);
             ASSERT_NE(s, nullptr);
             // The header says 1 but two ShowFrames follow, so the larger number counts.
             EXPECT_EQ(s->getFrameCount(), 2);
             EXPECT_EQ(s->getPlaylist(0).size(), 1);
             EXPECT_EQ(s->getPlaylist(1).size(), 2);
             // Index 2 is one past the last frame; asking for it yields an empty playlist.
             EXPECT_EQ(s->getPlaylist(2).size(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before the movie is loaded, since the messages under test are logged during
        // read, and destroyed after it.
        swftest::RecordingHost host;
        Loaded loaded(c.tags);
        c.check(loaded, host);
    }
}

TEST(SpriteDefinition, WithoutOwnerOrPlayer) {
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    SwfPtr<SpriteDefinition> empty(new SpriteDefinition(player.get(), nullptr));
    EXPECT_EQ(empty->getFrameCount(), 1);
    // A sprite made without tags still has its one frame, with one tag in it. The ASSERT ends the
    // test before the index below could go out of range, and that tag must accept a null
    // character.
    ASSERT_EQ(empty->getPlaylist(0).size(), 1);
    empty->getPlaylist(0)[0]->execute(nullptr);
    EXPECT_EQ(empty->getCharacterDef(1), nullptr);
    EXPECT_EQ(empty->getVersion(), 0);
    EXPECT_EQ(empty->getFrameRate(), 0.0f);

    // A name added after the player went is interned in the process-wide table.
    SwfPtr<SpriteDefinition> orphan(new SpriteDefinition(player.get(), nullptr));
    player.reset();
    orphan->addFrameName("late");
    int frame = -1;
    EXPECT_TRUE(orphan->getLabeledFrame("late", &frame));
    // The label lands on index 1, just after frame 0, the single frame such a sprite starts with.
    EXPECT_EQ(frame, 1);

    // Dictionary adds are refused with their messages.
    orphan->exportResource("x", nullptr);
    orphan->addBitmapCharacter(1, nullptr);
    orphan->addSoundSample(1, nullptr);
    orphan->addFont(1, nullptr);
    for (const char* line : {"can't export from sprite\n", "add_bc appears in sprite tags!\n",
                             "add sam appears in sprite tags!\n", "addFont tag appears in sprite tags!\n"}) {
        EXPECT_TRUE(host.logged(line)) << line;
    }
}

} // namespace
