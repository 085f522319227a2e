// One second of 32 kHz stereo mixed from 32 mono voices, in device-sized blocks of 640 frames:
// the engine's FillBuffer beside SDL2's SDL_MixAudioFormat over the same buffers at the same
// volumes, and at pitch 0.77 beside libsamplerate's linear converter (SRC_LINEAR) feeding
// SDL_MixAudioFormat. The engine's render path is also counted for allocations after its first
// blocks. The same voices fed by the engine's emitters (one update pass for every 20 ms block,
// the sounds in memory, placed and looping) run against the same SDL mix.
#include "sonra/SonraEngine.h"
#include "sonra/mixer/SonraPullDriver.h"

#include "AllocationCount.h"
#include "BenchMain.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Mixes one second of sound from 32 voices by different routes and reports output frames per
// second, so the rates compare directly. All routes read the same table of sine waves and gains.
// EngineMix drives the voices itself and refills their queues, while BM_EmitterMix goes through
// the whole engine with its update passes called by hand. Both run one untimed second first and
// then hand the same lambda to TimedSeconds, where any allocation fails the benchmark. The SDL and
// libsamplerate routes are the yardsticks and are not counted.
constexpr int kVoices = 32;
constexpr int kRate = 32000;
constexpr int kBlock = 640;
// 32,000 / 640 gives 50 blocks of 20 ms; a block size that does not divide the rate would make the
// "second" shorter than the kRate frames reported.
constexpr int kBlocks = kRate / kBlock;

// Each voice's second of sound, and its gain.
struct Sounds {
    std::vector<std::vector<int16_t>> mono;
    // SDL_MixAudioFormat adds sample to sample and does not convert channels, so the SDL route
    // needs each mono sound already doubled to left and right.
    std::vector<std::vector<int16_t>> stereo;
    std::vector<float> gains;
    Sounds() {
        for (int v = 0; v < kVoices; ++v) {
            std::vector<int16_t> m(kRate), s(2 * kRate);
            for (int i = 0; i < kRate; ++i) {
                // The step per sample grows with the voice: 0.01 radians for voice 0, about 51 Hz,
                // up to 0.103 for voice 31, about 525 Hz.
                m[size_t(i)] = int16_t(6000.0 * std::sin(double(i) * (0.01 + 0.003 * v)));
                s[2 * size_t(i)] = s[2 * size_t(i) + 1] = m[size_t(i)];
            }
            mono.push_back(std::move(m));
            stereo.push_back(std::move(s));
            // Gains run from 0.3 to 0.92 and add up to 19.52. With an amplitude of 6,000 and all
            // sines starting in phase, the sum passes the 16-bit range early in the second, so the
            // mix also has to deal with overflow.
            gains.push_back(0.3f + 0.02f * float(v));
        }
    }
};

const Sounds& sounds() {
    // Built on the first call, which main makes before any benchmark runs.
    static Sounds s;
    return s;
}

// Runs a second of blocks for every iteration; the allocations made while they ran.
template <class Second>
long TimedSeconds(benchmark::State& state, const Second& second, std::vector<int16_t>& out) {
    long allocations = 0;
    for (auto _ : state) {
        // The constructor sets the counter back to zero on every iteration, so the count is added
        // to the total before the scope ends.
        Counted counted;
        second();
        allocations += g_allocations.load();
        benchmark::DoNotOptimize(out.data());
    }
    return allocations;
}

void EngineMix(benchmark::State& state, float pitch) {
    const Sounds& in = sounds();
    sonra::SonraPullDriver driver;
    driver.Init();
    std::vector<sonra::SonraVoice*> voices;
    for (int v = 0; v < kVoices; ++v) {
        sonra::SonraVoice* voice = driver.CreateVoice({1, kRate, 16, kRate}, nullptr);
        while (voice->NeedsData()) voice->QueueBuffer(in.mono[size_t(v)].data(), kRate * 2);
        voice->SetGain(in.gains[size_t(v)]);
        voice->SetPitch(pitch);
        // The queue is filled before this, so the first block already finds data. One buffer is
        // 32,000 mono samples, or 64,000 bytes.
        voice->Play();
        voices.push_back(voice);
    }
    std::vector<int16_t> out(2 * kBlock);
    // The refill belongs to the second, so it is timed and must not allocate either. At pitch 1
    // the 50 blocks use up one whole buffer per voice; at 0.77 they use only about 24,640 samples,
    // so the loop asks NeedsData and does not assume a buffer is due.
    auto second = [&] {
        for (int b = 0; b < kBlocks; ++b) driver.FillBuffer(out.data(), kBlock);
        for (int v = 0; v < kVoices; ++v)
            while (voices[size_t(v)]->NeedsData()) voices[size_t(v)]->QueueBuffer(in.mono[size_t(v)].data(), kRate * 2);
    };
    second();   // the shared buffers grow on the first blocks
    const long allocations = TimedSeconds(state, second, out);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
    state.counters["allocs"] = double(allocations);
    if (allocations) state.SkipWithError("the render path allocated");
}

void BM_EngineMix(benchmark::State& state) { EngineMix(state, 1.0f); }
void BM_EngineMixPitch077(benchmark::State& state) { EngineMix(state, 0.77f); }

// A 16-bit mono WAV file of the samples.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // For 32,000 samples data is 64,000 and riff 64,036: the 36 are the "WAVE" tag (4), the format
    // chunk with its header (24) and the data chunk's header (8).
    const uint32_t data = uint32_t(samples.size() * 2), riff = 36 + data, fmtSize = 16, rate = kRate, bytes = kRate * 2;
    const uint16_t pcm = 1, channels = 1, align = 2, bits = 16;
    // The numbers are written as they lie in memory, which matches the format's byte order only on
    // a little-endian machine. The chain stops at the first short write.
    bool ok = std::fwrite("RIFF", 1, 4, file) == 4 && std::fwrite(&riff, 4, 1, file) == 1 &&
              std::fwrite("WAVEfmt ", 1, 8, file) == 8 && std::fwrite(&fmtSize, 4, 1, file) == 1 &&
              std::fwrite(&pcm, 2, 1, file) == 1 && std::fwrite(&channels, 2, 1, file) == 1 &&
              std::fwrite(&rate, 4, 1, file) == 1 && std::fwrite(&bytes, 4, 1, file) == 1 &&
              std::fwrite(&align, 2, 1, file) == 1 && std::fwrite(&bits, 2, 1, file) == 1 &&
              std::fwrite("data", 1, 4, file) == 4 && std::fwrite(&data, 4, 1, file) == 1 &&
              std::fwrite(samples.data(), 2, samples.size(), file) == samples.size();
    // fclose stands on the left so that it runs even after a failed write; it can fail itself when
    // the last buffered bytes do not reach the disk.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

void BM_EmitterMix(benchmark::State& state) {
    const Sounds& in = sounds();
    char folder[] = "/tmp/sonra_bench_XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
    // The last argument 0 keeps a driver already chosen in the environment; otherwise SDL's dummy
    // driver lets this run without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    sonra::SonraEngine* engine = sonra::SonraEngine::GetInstance();
    engine->Initialize();
    // The update passes and the blocks are to come from the loop below alone, so the engine's
    // thread is stopped and its driver suspended before anything plays.
    engine->StopUpdateThread();
    sonra::SonraEngineInternal* core = sonra::SonraEngineInternal::GetInstance();
    core->GetDriver()->Suspend();
    engine->SetDistanceModel(sonra::kParamDistanceModel, 4);
    std::vector<std::string> files;
    {
        // The inner scope destroys these handles before DestroyInstance takes the engine down.
        std::vector<sonra::DataHandle> data;
        std::vector<sonra::EmitterHandle> emitters;
        for (int v = 0; v < kVoices; ++v) {
            files.push_back(std::string(folder) + "/" + std::to_string(v) + ".wav");
            // The path is stored before the write, so even a partly written file is removed at the
            // end. A failed write leaves fewer emitters, which the check of counters.playing then
            // reports.
            if (!WriteWav(files.back(), in.mono[size_t(v)])) break;
            data.push_back(sonra::LoadSound(files.back().c_str(), sonra::kDecoderWav, 1, v % 4));
            emitters.push_back(engine->CreateEmitterSync(data.back(), 0));
            // Spreads the emitters over x from -3 to 3, repeating every seven: voice 9 gives 9 % 7
            // = 2 and lands at -1.
            engine->SetPosition(emitters.back(), float(v % 7) - 3.0f, 0.0f, -2.0f);
            engine->SetGain(emitters.back(), in.gains[size_t(v)], 0.0f);
            engine->Play(emitters.back(), true, 0.0f);
        }
        std::vector<int16_t> out(2 * kBlock);
        // Each block gets one update pass of 640 / 32,000 = 0.02 seconds before it is pulled.
        // Nothing is queued here, unlike in EngineMix, as the update passes feed the voices.
        auto second = [&] {
            for (int b = 0; b < kBlocks; ++b) {
                core->PreUpdate();
                core->Update(float(kBlock) / float(kRate));
                // The qualified name calls SonraOutputDriver's own FillBuffer directly, bypassing
                // any override in the driver's actual class.
                core->GetDriver()->sonra::SonraOutputDriver::FillBuffer(out.data(), kBlock);
            }
        };
        // Untimed and uncounted, so that buffers can grow to their size before the allocations
        // matter.
        second();
        const long allocations = TimedSeconds(state, second, out);
        sonra::SonraCounters counters;
        core->GetCounters(&counters);
        state.counters["playing"] = double(counters.playing);
        state.counters["allocs"] = double(allocations);
        // With fewer voices the time would look better than it is, so the result counts only if
        // all 32 still play at the end.
        if (counters.playing != kVoices) state.SkipWithError("not every emitter played");
        if (allocations) state.SkipWithError("the update passes or the render path allocated");
        state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
    }
    sonra::SonraEngine::DestroyInstance();
    // The files go before the folder, because rmdir removes only an empty one.
    for (const std::string& file : files) std::remove(file.c_str());
    rmdir(folder);
}

void BM_SdlMix(benchmark::State& state) {
    const Sounds& in = sounds();
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            // SDL adds each voice to what the buffer holds, so every block has to start from
            // silence.
            std::memset(out.data(), 0, out.size() * 2);
            // Block b starts 2 * b * 640 samples into the sound, so block 3 at 3,840, and is 2,560
            // bytes long. The volume is a whole number out of 128: a gain of 0.3 gives 38.4, cut
            // to 38.
            for (int v = 0; v < kVoices; ++v)
                SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                                   reinterpret_cast<const Uint8*>(in.stereo[size_t(v)].data() + 2 * b * kBlock),
                                   AUDIO_S16SYS, kBlock * 4, int(in.gains[size_t(v)] * SDL_MIX_MAXVOLUME));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

// libsamplerate converts each voice (as floats, its only sample type) and SDL mixes the result.
void BM_SamplerateSdlMixPitch077(benchmark::State& state) {
    const Sounds& in = sounds();
    std::vector<SRC_STATE*> converters;
    std::vector<std::vector<float>> source;
    // Where each voice reads next; kept across blocks and iterations, as the converters' state is.
    std::vector<long> position(kVoices, 0);
    for (int v = 0; v < kVoices; ++v) {
        int error = 0;
        // One mono converter for each voice, because it carries its fractional position and last
        // sample from one block to the next.
        converters.push_back(src_new(SRC_LINEAR, 1, &error));
        std::vector<float> f(kRate);
        src_short_to_float_array(in.mono[size_t(v)].data(), f.data(), kRate);
        source.push_back(std::move(f));
    }
    std::vector<float> converted(kBlock);
    std::vector<int16_t> mono(kBlock), stereo(2 * kBlock), out(2 * kBlock);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            std::memset(out.data(), 0, out.size() * 2);
            for (int v = 0; v < kVoices; ++v) {
                // Zeroed so that end_of_input stays 0 and the converter expects more sound after
                // this block.
                SRC_DATA data{};
                long& at = position[size_t(v)];
                data.data_in = source[size_t(v)].data() + at;
                data.input_frames = kRate - at;
                data.data_out = converted.data();
                data.output_frames = kBlock;
                // The ratio is output over input, the inverse of the pitch: about 1.3, so 640
                // output frames take about 493 input frames.
                data.src_ratio = 1.0 / 0.77;
                src_process(converters[size_t(v)], &data);
                at += data.input_frames_used;
                // Starts over once 640 frames or fewer remain, at 31,360 or later, so that a block
                // never runs short of the roughly 493 it needs.
                if (at >= kRate - kBlock) at = 0;
                src_float_to_short_array(converted.data(), mono.data(), int(data.output_frames_gen));
                // From here on the count the converter actually produced is used, not kBlock, so
                // leftovers of an earlier voice in the shared buffers are not mixed in.
                for (long i = 0; i < data.output_frames_gen; ++i) stereo[2 * size_t(i)] = stereo[2 * size_t(i) + 1] = mono[size_t(i)];
                SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(stereo.data()),
                                   AUDIO_S16SYS, Uint32(data.output_frames_gen * 4),
                                   int(in.gains[size_t(v)] * SDL_MIX_MAXVOLUME));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (SRC_STATE* c : converters) src_delete(c);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate);
}

} // namespace

BENCHMARK(BM_EngineMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmitterMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMixPitch077)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplerateSdlMixPitch077)->Unit(benchmark::kMillisecond);
// bench-pair: BM_EngineMix vs BM_SdlMix >= 1.0
// bench-pair: BM_EmitterMix vs BM_SdlMix >= 1.0
// bench-pair: BM_EngineMixPitch077 vs BM_SamplerateSdlMixPitch077 >= 1.0

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    sounds();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
