// Cursors of one factory made and played on several threads at once: the first of them walks
// the WAV header or finds the Vorbis stream's length for all, while the others wait and then
// share what it found; the process-wide file system is made once under the race.
#include "SonraTestKit.h"

#include "sonra/decoders/VorbisDecoder.h"
#include "sonra/decoders/WavDecoder.h"
#include "sonra/io/SonraFileSystem.h"

#include <atomic>
#include <thread>

using namespace sonra;
using namespace sonratest;

namespace {

TEST(DecodersStressTest, CursorsOfOneFactoryOnManyThreads) {
    kztest::TempDir dir;
    const std::string wav = dir.file("s.wav"), ogg = dir.file("s.ogg");
    ASSERT_TRUE(soxWrite(wav, 8000, 2, "ima-adpcm", 0, 0.5));
    ASSERT_TRUE(soxWrite(dir.file("p.wav"), 8000, 2, "signed-integer", 16, 0.5));
    ASSERT_TRUE(sh("oggenc -Q " + shellQuote(dir.file("p.wav")) + " -o " + shellQuote(ogg)));

    for (int round = 0; round < 4; ++round) {
        SonraFileSystem::DestroyInstance();
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        WavDecoderFactory wavFactory;
        VorbisDecoderFactory vorbisFactory;
        std::atomic<int> failures{0};
        std::vector<std::vector<uint8_t>> results(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (!go.load()) std::this_thread::yield();
                const bool useWav = t % 2 == 0;
                // Each thread's source asks for the process-wide file system.
                FileStreamSource source(useWav ? wav.c_str() : ogg.c_str());
                source.Open();
                DecoderFactory* factory = useWav ? static_cast<DecoderFactory*>(&wavFactory) : &vorbisFactory;
                // Threads that play also ask the file system for files of their own.
                SonraFile* f = SonraFileSystem::GetInstance()->Open(useWav ? wav.c_str() : ogg.c_str(), kModeReadBinary);
                if (!f) ++failures;
                SonraFileSystem::GetInstance()->Close(f);
                Decoding d(&source, factory);
                if (!d.cursor || d.format().channels != 2) {
                    ++failures;
                    return;
                }
                results[size_t(t)] = decodeAll(d.cursor, 1000 + 64 * t);
            });
        }
        while (ready.load() < 8) std::this_thread::yield();
        go = true;
        for (auto& th : threads) th.join();
        EXPECT_EQ(failures.load(), 0);
        for (int t = 2; t < 8; ++t) EXPECT_TRUE(results[size_t(t)] == results[size_t(t % 2)]) << t;
        EXPECT_FALSE(results[0].empty());
        EXPECT_FALSE(results[1].empty());
    }
    SonraFileSystem::DestroyInstance();
}

} // namespace
