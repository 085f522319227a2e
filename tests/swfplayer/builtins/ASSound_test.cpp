// The Sound class in movies that tools/movie_file.py writes: with no sound handler (as the game
// runs) nothing plays, the objects keep their state and only wrong argument counts are logged;
// with a handler a test installs, the calls that reach it.
#include "ActionTestKit.h"

#include "swfplayer/builtins/ASSound.h"
#include "swfplayer/display/CharacterHandle.h"
#include "swfplayer/swf/SoundHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// A movie exporting a clip symbol as "clip", with that clip placed as "a".
const std::string kExports =
    R"({"tag": "DefineSprite", "id": 2, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
       {"tag": "ExportAssets", "assets": [[2, "clip"]]},
       {"tag": "PlaceObject2", "character": 2, "depth": 1, "name": "a"}, )";

// Building this expression runs nothing: it is code that reads the variable "s" when the script
// gets there, so one constant serves all the scripts below.
const E s = var("s");
std::string newSound(const Args& args = {}) { return setVar("s", construct("Sound", args)); }
// Drops the result of the call, so that a method called for its effect leaves nothing behind on
// the script's stack.
std::string on(const E& object, const std::string& method, const Args& args = {}) {
    return discard(call(object, method, args));
}

// The message "sound sample is NULL" serves as a probe: it appears when the name is found among
// the exports but is no sound, as with "clip", while a name that nothing is exported under logs
// nothing. That is how the case with the target "a" shows that the search reached the movie's
// exports. The methods borrowed by a plain object are called without arguments and still log
// nothing, so the object is checked before the argument count.
TEST(ASSound, WithoutAHandler) {
    const std::vector<Case> cases = {
        {"a new Sound is an object; start, stop, setVolume(50) and loadSound(f, true) do nothing, "
         "position stays undefined",
         script({newSound(), trace(typeOf(s)),
                 on(s, "start"), on(s, "start", {num(0), num(3)}), on(s, "stop"), on(s, "setVolume", {num(50)}),
                 on(s, "loadSound", {str("music.mp3"), boolean(true)}), trace(get(s, "position")),
                 trace(typeOf(get(s, "position")))}),
         "object\nundefined\nundefined\n", ""},
        {"attachSound() logs", script({newSound(), on(s, "attachSound")}), "", "attach sound needs one argument\n"},
        {"attachSound of a clip export logs", script({newSound(), on(s, "attachSound", {str("clip")})}), "",
         "sound sample is NULL\n"},
        {"attachSound of a name nothing is exported under is quiet", script({newSound(), on(s, "attachSound", {str("x")})}),
         "", ""},
        {"attachSound through a target clip finds the movie's exports",
         script({newSound({var("a")}), on(s, "attachSound", {str("clip")})}), "", "sound sample is NULL\n"},
        {"setVolume() logs", script({newSound(), on(s, "setVolume")}), "", "set volume of sound needs one argument\n"},
        {"setVolume out of 0 to 100 and loadSound with one argument are quiet",
         script({newSound(), on(s, "setVolume", {num(101)}), on(s, "setVolume", {num(-1)}),
                 on(s, "loadSound", {str("music.mp3")})}),
         "", ""},
        {"the members do nothing on another object",
         script({newSound(), setVar("o", emptyObject()), setMember(var("o"), str("f"), get(s, "setVolume")),
                 setMember(var("o"), str("g"), get(s, "attachSound")), on(var("o"), "f"), on(var("o"), "g")}),
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a movie of its own, with the exports and the clip "a" ahead of the
        // script that uses them.
        Played p(kExports + doAction(c.actions) + ", " + kShow);
        p.advance();
        EXPECT_EQ(lines(p.traces()), c.traced);
        if (*c.logged) EXPECT_EQ(p.log(), c.logged);
        else EXPECT_EQ(p.log(), "");
    }
}

// A usable handler that keeps what the player asks of it; installed while it lives.
struct RecordingSoundHandler : SoundHandler {
    // Registering in the constructor and clearing in the destructor keeps the player from holding
    // a pointer to a handler that has gone, even when a check ends the test early.
    RecordingSoundHandler() { setSoundHandlerForTests(this); }
    ~RecordingSoundHandler() override { setSoundHandlerForTests(nullptr); }

    int32_t createSound(const void*, int32_t, int32_t, int32_t, int32_t, bool) override {
        calls.push_back("create");
        // No sound is ever created from data here, so a movie's stream gets the handle -1. The
        // test has to skip the deletion of that handle later.
        return -1;
    }
    int32_t loadSoundFile(const char* path) override {
        calls.push_back("load " + std::string(path));
        // A path with "missing" in it fails with -1 and uses up no handle. The others get 7, 8 and
        // so on, so the numbers in the calls tell which load they belong to.
        return std::string(path).find("missing") != std::string::npos ? -1 : nextHandle++;
    }
    void appendStreamData(int32_t, const void*, int32_t) override { calls.push_back("append"); }
    void play(int32_t handle, int32_t loops) override {
        calls.push_back("play " + std::to_string(handle) + " " + std::to_string(loops));
    }
    void setVolume(int32_t handle, int32_t volume) override {
        calls.push_back("volume " + std::to_string(handle) + " " + std::to_string(volume));
    }
    void stop(int32_t handle) override { calls.push_back("stop " + std::to_string(handle)); }
    void stopAllSounds() override { calls.push_back("stop all"); }
    void deleteSound(int32_t handle) override { calls.push_back("delete " + std::to_string(handle)); }
    bool isUsable() override { return true; }
    void setStreamState(int32_t, int32_t) override { calls.push_back("stream"); }
    // The result shows which handle was asked for: 1007 stands for the first loaded sound, 999 for
    // the handle -1 of a sound never loaded.
    int32_t getPosition(int32_t handle) override { return 1000 + handle; }

    std::vector<std::string> calls;
    // Starting at 7 keeps real handles apart from 0 and -1, and a value above 7 afterwards means
    // that at least one load succeeded.
    int32_t nextHandle = 7;
};

// The calls are compared in order. start(2, 3.9) plays with 3 loops, the fraction being cut off,
// and setVolume(101) reaches the handler not at all. On a second load the new file is loaded first
// and the old handle deleted after it, which is why a failed load can leave the old sound in
// place.
TEST(ASSound, WithAHandler) {
    const struct {
        const char* what;
        std::string actions;
        const char* traced;
        std::vector<std::string> calls;   // "<dir>" stands for the player's base directory
    } cases[] = {
        {"a loaded sound is played with the loop count, its volume set within 0 to 100, stopped and read",
         script({newSound(), on(s, "loadSound", {str("music.mp3"), boolean(false)}), on(s, "start"),
                 on(s, "start", {num(2), dbl("3.9")}), on(s, "setVolume", {num(101)}), on(s, "setVolume", {num(0)}),
                 on(s, "setVolume", {num(100)}), on(s, "stop"), trace(get(s, "position"))}),
         "1007\n",
         {"load <dir>music.mp3", "play 7 0", "play 7 3", "volume 7 0", "volume 7 100", "stop 7"}},
        {"absolute and drive paths stand as they are; a file that does not load keeps the sound",
         script({newSound(), on(s, "loadSound", {str("/abs.mp3"), boolean(true)}),
                 on(s, "loadSound", {str("C:missing.mp3"), boolean(true)}), on(s, "stop")}),
         "", {"load /abs.mp3", "load C:missing.mp3", "stop 7"}},
        {"a second load deletes the first; a sound never loaded asks with handle -1",
         script({newSound(), on(s, "stop"), trace(get(s, "position")), on(s, "loadSound", {str("a.mp3"), num(1)}),
                 on(s, "loadSound", {str("b.mp3"), num(1)}), on(s, "stop")}),
         "999\n", {"stop -1", "load <dir>a.mp3", "load <dir>b.mp3", "delete 7", "stop 8"}},
        {"attaching a clip export leaves the loaded sound owned",
         script({newSound(), on(s, "loadSound", {str("a.mp3"), num(1)}), on(s, "attachSound", {str("clip")}),
                 on(s, "stop")}),
         "", {"load <dir>a.mp3", "stop 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the player so that it outlives it: the player still deletes sounds
        // through the handler while it is being destroyed.
        RecordingSoundHandler handler;
        std::vector<std::string> expected;
        {
            Played p(kExports + doAction(c.actions) + ", " + kShow);
            // The path of a file does as a base directory. What follows the last slash is dropped,
            // so relative names are looked up under "/data/ui/".
            p.player->setBaseDirectory("/data/ui/menu.swf");
            p.advance();
            EXPECT_EQ(lines(p.traces()), c.traced);
            for (std::string call : c.calls) {
                // 5 is the length of "<dir>". Entries with an absolute or a drive path have no
                // such mark and stay as they are.
                if (call.find("<dir>") != std::string::npos) call.replace(call.find("<dir>"), 5, "/data/ui/");
                expected.push_back(call);
            }
            // Compared while the movie still lives, before its end adds the deletions.
            EXPECT_EQ(handler.calls, expected);
        }
        // The last loaded sound goes with its object, when the player collects everything (the
        // movie's definitions give back their stream handle, -1, besides).
        std::vector<std::string> after;
        // The first expected.size() calls were checked above, so what follows them came from
        // taking the player down.
        for (size_t i = expected.size(); i < handler.calls.size(); ++i)
            if (handler.calls[i] != "delete -1") after.push_back(handler.calls[i]);
        const bool loaded = handler.nextHandle > 7;
        // Handles are given out in sequence, so the last one is nextHandle - 1. After loading
        // a.mp3 and b.mp3 nextHandle is 9 and "delete 8" is expected, as 7 was deleted at the
        // second load. The failed load leaves nextHandle at 8, and so expects "delete 7".
        EXPECT_EQ(after, loaded ? std::vector<std::string>{"delete " + std::to_string(handler.nextHandle - 1)}
                                : std::vector<std::string>{});
    }
}

// A Sound whose clip died searches the clip its script runs in: the clip of a loaded movie
// finds that movie's exports while it lives, the movie's own top clip finds the main movie's
// once it has gone.
TEST(ASSound, AttachSoundAfterTheTargetDied) {
    kztest::TempDir dir;
    const std::vector<uint8_t> other = swftest::writeMovie(movieSpec(
        R"({"tag": "DefineSprite", "id": 1, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
           {"tag": "ExportAssets", "assets": [[1, "theirs"]]}, )" + std::string(kShow),
        1));
    kztest::writeFile(dir.file("other.swf"), other.data(), other.size());
    // A name that is found logs one line and a name that is not found logs none, so the number of
    // lines tells how many of the two were found.
    const std::string attach = script({on(s, "attachSound", {str("theirs")}), on(s, "attachSound", {str("clip")})});
    // The frame's script loads the movie and makes the Sound with "a" as its target, but merely
    // defines "attach" and "unload". The test calls these later, once before and once after the
    // clip's death.
    Played p(kExports +
                 doAction(script({on(var("a"), "loadMovie", {str("other.swf")}), newSound({str("a")}),
                                  setVar("attach", function({}, attach)),
                                  setVar("unload", function({}, on(var("a"), "unloadMovie")))})) +
                 ", " + kShow,
             1, 30 << 8);
    p.player->setBaseDirectory((dir.path() + "/").c_str());
    p.root->advance(1.0f / 30, false);
    ASSERT_EQ(p.log(), "");
    // A weak pointer does not keep the clip alive, and it turns null when the clip is freed; the
    // wait below depends on both.
    SwfWeakPtr<DisplayCharacter> loaded(p.top->displayList().getByName("a"));
    ASSERT_TRUE(loaded.get() && loaded->isA(CLASS_SPRITE));
    ASValue sound;
    ASSERT_TRUE(p.top->getMember(SwfString("s"), &sound));
    // The class is checked first because the static_cast below would not notice a wrong one.
    ASSERT_TRUE(sound.getObject() && sound.getObject()->isA(CLASS_SOUND));
    auto* object = static_cast<ASSound*>(sound.getObject());
    EXPECT_EQ(object->target(), loaded.get());

    // Alive: "theirs" in the loaded movie, and "clip" through its parent.
    ASSERT_TRUE(callMethod(p.top.get(), "attach", nullptr, 0));
    EXPECT_EQ(p.log(), "sound sample is NULL\nsound sample is NULL\n");
    // Lines and levels belong together by index, so both are emptied. The next look at the log
    // then sees the second attach alone.
    p.host.lines.clear();
    p.host.levels.clear();

    ASSERT_TRUE(callMethod(p.top.get(), "unload", nullptr, 0));
    // The root movie's collector frees the removed clip within its two seconds.
    for (int i = 0; i < 70 && loaded.get(); ++i) p.root->advance(1.0f / 30, false);
    ASSERT_EQ(loaded.get(), nullptr);
    ASSERT_TRUE(callMethod(p.top.get(), "attach", nullptr, 0));
    // One line now instead of two: "clip" is found among the main movie's exports, while "theirs"
    // went with the loaded movie.
    EXPECT_EQ(p.log(), "sound sample is NULL\n");
    // The Sound itself lives on in the variable "s"; its target reads as null and does not point
    // to the freed clip.
    EXPECT_EQ(object->target(), nullptr);
}

} // namespace
