// Embedded video: DefineVideoStream and VideoFrame tags in movies that tools/movie_file.py
// writes (raw tag bodies), the video character placed from them and its attachVideo method.
#include "ActionTestKit.h"

#include "swfplayer/movie/VideoStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Stream 5: 10 frames of 320 x 240, deblocking 2, smoothing on, codec 2; a VideoFrame for
// frame 1000 of it and one for the clip symbol 7, which is no video; the stream placed as "v".
std::string videoStage() {
    return R"({"code": 60, "body": "05000a004001f0000502"},
              {"tag": "DefineSprite", "id": 7, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
              {"code": 61, "body": "0500e803aabbccdd"}, {"code": 61, "body": "07000000aabb"},
              {"tag": "PlaceObject2", "character": 5, "depth": 1, "name": "v"})";
}

TEST(VideoStream, TheStreamHeaderIsReadAndFramesKeepNothing) {
    Played p(videoStage() + ", " + kShow);
    p.advance();
    CharacterDefinition* character = p.definition->getCharacterDef(5);
    ASSERT_NE(character, nullptr);
    ASSERT_TRUE(character->isA(DEF_VIDEO));
    EXPECT_TRUE(character->isA(DEF_CHARACTER));
    auto* video = static_cast<VideoStreamDefinition*>(character);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(video->deblocking, 2);
    EXPECT_TRUE(video->smoothing);
    EXPECT_EQ(video->codec, 2);
    // The frame past the stream's end changed nothing.
    EXPECT_EQ(video->frameCount, 10);
    SwfRect bound;
    video->getBound(&bound);
    EXPECT_EQ(bound.xmin, 0);
    EXPECT_EQ(bound.xmax, 6400);
    EXPECT_EQ(bound.ymin, 0);
    EXPECT_EQ(bound.ymax, 4800);
    // The frame for the clip symbol was skipped, leaving the clip a clip.
    ASSERT_NE(p.definition->getCharacterDef(7), nullptr);
    EXPECT_FALSE(p.definition->getCharacterDef(7)->isA(DEF_VIDEO));
    DisplayCharacter* v = p.top->displayList().getByName("v");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isA(CLASS_VIDEO));
    EXPECT_TRUE(v->isA(CLASS_DISPLAY_CHARACTER));
    EXPECT_EQ(v->getDefinition(), character);
    EXPECT_EQ(p.log(), "");
}

TEST(VideoStream, AttachVideo) {
    const E v = var("v");
    const std::string keep = setVar("o", emptyObject());
    const auto attach = [&](const Args& args) { return discard(call(v, "attachVideo", args)); };
    const struct {
        const char* what;
        std::string actions;
        bool attachedIsO;   // else nothing is attached
        const char* logged;
    } cases[] = {
        {"an object is attached", seq({keep, attach({var("o")})}), true, ""},
        {"no argument logs and keeps the object", seq({keep, attach({var("o")}), attach({})}), true,
         "attachVideo needs 1 arg\n"},
        {"two arguments log too", seq({keep, attach({var("o")}), attach({num(1), num(2)})}), true,
         "attachVideo needs 1 arg\n"},
        {"a number clears it", seq({keep, attach({var("o")}), attach({num(5)})}), false, ""},
        {"on no video it does nothing",
         seq({keep, setMember(var("o"), str("f"), get(v, "attachVideo")), discard(call(var("o"), "f", {num(5)})),
              attach({var("o")}), discard(call(var("o"), "f", {num(5)}))}),
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Played p(videoStage() + ", " + doAction(seq({trace(typeOf(get(v, "attachVideo"))), c.actions})) + ", " + kShow);
        p.advance();
        EXPECT_EQ(lines(p.traces()), "function\n");
        auto* video = static_cast<VideoCharacter*>(p.top->displayList().getByName("v"));
        ASSERT_NE(video, nullptr);
        ASSERT_TRUE(video->isA(CLASS_VIDEO));
        ASValue o;
        p.top->getMember(SwfString("o"), &o);
        if (c.attachedIsO)
            EXPECT_TRUE(video->attached() != nullptr && video->attached() == o.getObject());
        else
            EXPECT_EQ(video->attached(), nullptr);
        if (*c.logged)
            EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
        else
            EXPECT_EQ(p.log(), "");
    }
}

} // namespace
