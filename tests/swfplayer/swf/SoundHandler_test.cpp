// Movies with sounds under the sound handler slot: DefineSound, StartSound and a streamed
// sound head written by tools/movie_file.py (the sound tags as raw bodies) load and play with
// no handler, ask nothing of a handler that is not usable, and only a usable one is told.
#include "ActionTestKit.h"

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

} // namespace
