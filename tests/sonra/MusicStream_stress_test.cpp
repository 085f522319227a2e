// Music cursors of one stream made and played on several threads at once: the first cursor reads
// the stream for all while the others wait, and every cursor mixes through the one shared
// accumulator while other threads make new cursors (which size it) and play their own.
#include "SonraTestKit.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/music/MusicPlayer.h"

#include <atomic>
#include <thread>

using namespace sonra;
using namespace sonratest;

namespace {

TEST(MusicStreamStressTest, CursorsMadeAndMixedOnManyThreads) {
    kztest::TempDir dir;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(soxWrite(dir.file("s" + std::to_string(i) + ".wav"), 8000, 1, "ms-adpcm", 0,
                             0.3 + 0.2 * i));
    ASSERT_TRUE(kztest::writeFile(dir.file("m.json"), R"({"segments": [{"wav": "s0.wav", "cues": [100, 2000]},
                                                                      {"wav": "s1.wav", "cues": [300, 3500]}],
        "playlists": [{"loops": 100, "groups": [{"plays": 1000, "loops": 100, "entries": [{"segment": 0}]}]},
                      {"loops": 100, "groups": [{"plays": 1000, "loops": 100, "entries": [{"segment": 1}]}]}],
        "states": [{"name": "a", "playlist": 0}, {"name": "b", "playlist": 1}],
        "rules": [{"sync": 0, "fadein": 0.1, "fadeinend": 0.1, "fadeout": 0.2}],
        "transitions": [[{"rule": -1}, {"rule": 0}], [{"rule": 0}, {"rule": -1}]]})"));
    ASSERT_TRUE(sh("cd " + shellQuote(dir.path()) + " && " + kztest::python3() + " " +
                   shellQuote(kztest::sourceDir() + "/tools/music_stream_file.py") + " m.srm < m.json"));
    const std::vector<uint8_t> bytes = kztest::readFile(dir.file("m.srm"));
    MemoryStreamDesc desc;
    desc.data = bytes.data();
    desc.size = int32_t(bytes.size());

    // One player's music, state changes and cross-fades included, as it sounds alone.
    auto play = [&](MusicStreamDecoderFactory& factory, MemoryStreamSource& source, int calls, int* failures) {
        std::vector<int16_t> all, out(500);
        StreamCursor* stream = source.CreateCursor();
        DecoderCursor* cursor = factory.CreateCursor(stream);
        if (!cursor || cursor->GetFormat().channels != 1) ++*failures;
        for (int k = 0; cursor && k < calls; ++k) {
            if (k % 25 == 5) cursor->SetStateByName(k % 50 == 5 ? "b" : "a");
            const int32_t n = cursor->Decode(out.data(), 1000);
            if (n <= 0) ++*failures;
            all.insert(all.end(), out.begin(), out.begin() + std::max(n, 0) / 2);
        }
        factory.DestroyCursor(cursor);
        source.DestroyCursor(stream);
        return all;
    };
    std::vector<int16_t> alone;
    {
        MusicStreamDecoderFactory factory;
        MemoryStreamSource source(desc);
        int failures = 0;
        alone = play(factory, source, 300, &failures);
        ASSERT_EQ(failures, 0);
    }
    for (int round = 0; round < 6; ++round) {
        MusicStreamDecoderFactory factory;
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                MemoryStreamSource source(desc);
                while (!go.load()) std::this_thread::yield();
                // Thread 0 keeps making cursors; the others play theirs, which must sound as alone.
                int failed = 0;
                if (t == 0) {
                    for (int c = 0; c < 40; ++c) play(factory, source, 3, &failed);
                } else if (play(factory, source, 300, &failed) != alone) {
                    ++failed;
                }
                failures += failed;
            });
        }
        go = true;
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(factory.IsValid());
    }
}

} // namespace
