// Movies with sounds under the sound handler slot: DefineSound, StartSound and a streamed
// sound head written by tools/movie_file.py (the sound tags as raw bodies) load and play with
// no handler, ask nothing of a handler that is not usable, and only a usable one is told.
#include "ActionTestKit.h"

#include "swfplayer/movie/VideoStream.h"
#include "swfplayer/swf/SoundHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Counts every call; usable or not as it is told.
struct CountingHandler : SoundHandler {
    explicit CountingHandler(bool usable) : usable(usable) {}
    int32_t createSound(const void*, int32_t, int32_t, int32_t, int32_t, bool) override { return note("create"); }
    int32_t loadSoundFile(const char*) override { return note("load"); }
    void appendStreamData(int32_t, const void*, int32_t) override { note("append"); }
    void play(int32_t, int32_t) override { note("play"); }
    void setVolume(int32_t, int32_t) override { note("volume"); }
    void stop(int32_t) override { note("stop"); }
    void stopAllSounds() override { note("stopAll"); }
    void deleteSound(int32_t handle) override { note("delete " + std::to_string(handle)); }
    bool isUsable() override { return usable; }
    void setStreamState(int32_t, int32_t) override { note("state"); }
    int32_t getPosition(int32_t) override { return note("position"); }
    int32_t note(const std::string& call) {
        calls.push_back(call);
        return -1;
    }
    bool usable;
    std::vector<std::string> calls;
};

TEST(SoundHandler, RateIndicesInHertz) {
    const int32_t rates[] = {5512, 11025, 22050, 44100};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(soundSampleRate(i), rates[i]) << i;
}

TEST(SoundHandler, MoviesWithSoundsLoadAndPlayAndOnlyAUsableHandlerIsTold) {
    // Sound 3: MP3, 44 kHz, 16-bit stereo, 1152 samples; started on the first frame; a
    // streamed sound head and a block; three frames that trace their numbers.
    const std::string tags =
        R"({"code": 14, "body": "03002f80040000deadbeef"}, {"tag": "SoundStreamHead"},
           {"code": 15, "body": "030000"}, {"tag": "SoundStreamBlock", "data": "00112233"}, )" +
        doAction(trace(str("1"))) + ", " + kShow + ", " + doAction(trace(str("2"))) + ", " + kShow + ", " +
        doAction(trace(str("3"))) + ", " + kShow;
    const struct {
        const char* what;
        int handler;   // 0 none, 1 installed but not usable, 2 usable
        const char* logged;
        std::vector<std::string> calls;
    } cases[] = {
        {"no handler", 0, "", {}},
        {"a handler that is not usable is never asked", 1, "", {}},
        {"a usable handler hears of the undefined sound and of the stream handle", 2,
         "start_sound_loader: sound_id 3 is not defined\n", {"delete -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingHandler handler(c.handler == 2);
        setSoundHandlerForTests(c.handler ? &handler : nullptr);
        {
            Played p(tags, 3);
            p.advance(3);
            EXPECT_EQ(lines(p.traces()), "1\n2\n3\n");
            EXPECT_EQ(p.top->getCurrentFrame(), 2);
            for (int id : {0, 3, 4}) EXPECT_EQ(p.definition->getSoundSample(id), nullptr) << id;
            if (*c.logged)
                EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
            else
                EXPECT_EQ(p.log(), "");
            EXPECT_EQ(p.definition->getSoundStreamHandle(), -1);
        }
        setSoundHandlerForTests(nullptr);
        EXPECT_EQ(handler.calls, c.calls);
    }
}


TEST(SoundHandler, FreeHepsSoundAndVideoTagsLoadAndPlay) {
    // tools/movies/MovieWriter.java's sounds.swf, written by Debian's FreeHEP library: DefineSound
    // 3, StartSound 3 with a full sound info, both stream heads and their blocks, a 10-frame
    // 320 x 240 video stream 5 placed as "v" with frames 0, 1000 and 1, and three frames that
    // trace their numbers.
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    ASSERT_EQ(kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")),
              0);
    ASSERT_EQ(kztest::run("java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()),
              0);
    std::vector<uint8_t> bytes = kztest::readFile(dir.file("sounds.swf"));
    ASSERT_GT(bytes.size(), 8u);
    // FreeHEP declares a file length one byte beyond what it writes, which the player would
    // report on meeting End: the copy played declares its true length.
    const uint32_t declared = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    ASSERT_EQ(declared, bytes.size() + 1);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = uint8_t(bytes.size() >> (8 * i));
    const struct {
        const char* what;
        int handler;   // 0 none, 1 installed but not usable, 2 usable
        const char* logged;
        std::vector<std::string> calls;
    } cases[] = {
        {"no handler: no sound and no message", 0, "", {}},
        {"a handler that is not usable is never asked, not even by the definition's end", 1, "", {}},
        {"a usable handler hears of the undefined sound and of the stream handle", 2,
         "start_sound_loader: sound_id 3 is not defined\n", {"delete -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingHandler handler(c.handler == 2);
        setSoundHandlerForTests(c.handler ? &handler : nullptr);
        {
            Logged logged;
            swftest::PlayedMovie p(bytes);
            for (int i = 0; i < 3; ++i) p.top->advance(1.0f / 24);
            std::string traces;
            std::string log;
            for (size_t i = 0; i < logged.host.lines.size(); ++i)
                (logged.host.levels[i] == 0 ? traces : log) += logged.host.lines[i];
            EXPECT_EQ(traces, "1\n2\n3\n");
            EXPECT_EQ(p.definition->getLoadingFrame(), 3);
            EXPECT_EQ(p.top->getCurrentFrame(), 2);
            for (int id : {0, 3, 5}) EXPECT_EQ(p.definition->getSoundSample(id), nullptr) << id;
            EXPECT_EQ(p.definition->getSoundStreamHandle(), -1);
            EXPECT_EQ(p.definition->getSoundStreamStartFrame(), -1);
            if (*c.logged)
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            else
                EXPECT_EQ(log, "");

            // The stream's header, its bound in twips, and the frames (one far past its end)
            // that changed nothing.
            CharacterDefinition* character = p.definition->getCharacterDef(5);
            ASSERT_TRUE(character && character->isA(DEF_VIDEO));
            auto* video = static_cast<VideoStreamDefinition*>(character);
            EXPECT_EQ(video->frameCount, 10);
            EXPECT_EQ(video->width, 320);
            EXPECT_EQ(video->height, 240);
            EXPECT_EQ(video->deblocking, 2);
            EXPECT_TRUE(video->smoothing);
            EXPECT_EQ(video->codec, 2);
            SwfRect bound;
            video->getBound(&bound);
            EXPECT_EQ(bound.xmin, 0);
            EXPECT_EQ(bound.xmax, 6400);
            EXPECT_EQ(bound.ymin, 0);
            EXPECT_EQ(bound.ymax, 4800);
            DisplayCharacter* v = p.top->displayList().getByName("v");
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(v->isA(CLASS_VIDEO));
            EXPECT_EQ(v->getDefinition(), character);
        }
        setSoundHandlerForTests(nullptr);
        EXPECT_EQ(handler.calls, c.calls);
    }
}

} // namespace
