// One minute of stereo 32 kHz sound decoded whole: the IMA ADPCM and Microsoft ADPCM block
// cursors beside libsndfile's sf_readf_short on the same sox-made files, the Vorbis cursor
// beside stb_vorbis's own get_samples loop and the Musepack cursor beside libmpcdec's bare
// mpc_demux_decode loop. Every allocation while decoding (after the open) is counted, through
// the C library's malloc, which the engine allocator and the libraries both reach.
#include "sonra/decoders/MpcDecoder.h"
#include "sonra/decoders/StreamSource.h"
#include "sonra/decoders/VorbisDecoder.h"
#include "sonra/decoders/WavDecoder.h"
#include "sonra/io/SonraFileSystem.h"

#include "AllocationCount.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <mpc/mpcdec.h>
#include <sndfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the engine's decoder cursors and the reference libraries over the same temporary files, and
// reports frames per second and the allocations made while decoding. main makes the files before
// the benchmarks start, because these find them through shared path strings. Each round opens its
// decoder afresh, decodes to the end inside a Counted scope and closes it again, so opening and
// closing are timed but their allocations are not counted. Report then turns the frames of one
// round and the allocations of all rounds into the results.
constexpr int kRate = 32000;
constexpr int kSeconds = 60;
constexpr int kPieceFrames = 2048;

// The paths stay empty until MakeFiles has run.
std::string g_dir;
std::string g_ima, g_ms, g_ogg, g_mpc;
// Room for 2,048 stereo frames, which is 4,096 shorts or 8,192 bytes; the loops below state this
// same size in bytes, frames or shorts, as each call expects.
std::vector<short> g_out(kPieceFrames * 2);

bool MakeFiles() {
    // mkdtemp writes the folder's final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/sonrabench.XXXXXX";
    if (!mkdtemp(folder)) return false;
    g_dir = folder;
    const std::string pcm = g_dir + "/in.wav";
    g_ima = g_dir + "/ima.wav";
    g_ms = g_dir + "/ms.wav";
    g_ogg = g_dir + "/in.ogg";
    g_mpc = g_dir + "/in.mpc";
    // Two generators give the two channels different sounds: a sine sweeping from 200 to 3000 Hz
    // and a 440 Hz square wave.
    const std::string synth = " synth " + std::to_string(kSeconds) + " sine 200-3000 square 440 vol 0.8";
    const std::string rate = " -r " + std::to_string(kRate) + " -c 2 ";
    // The order matters: oggenc and mpcenc read the PCM file that the first command writes.
    std::string commands[] = {
        "sox -n" + rate + "-b 16 " + pcm + synth,
        "sox -n" + rate + "-e ima-adpcm " + g_ima + synth,
        "sox -n" + rate + "-e ms-adpcm " + g_ms + synth,
        "oggenc -Q -q 4 " + pcm + " -o " + g_ogg,
        "mpcenc --silent --standard " + pcm + " " + g_mpc,
    };
    // Stops at the first command that fails or is not installed; its error text is discarded, so
    // main's message is the only one shown.
    for (const std::string& c : commands)
        if (std::system((c + " 2>/dev/null").c_str()) != 0) return false;
    return true;
}

// frames is the count of a single round and is multiplied by the iterations here, while
// allocations is already the sum over the rounds. A nonzero sum marks the benchmark as failed, and
// that holds for the libraries' loops as well as for the engine's cursors.
void Report(benchmark::State& state, long frames, long allocations) {
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    state.counters["allocs"] = double(allocations);
    if (allocations) state.SkipWithError("the decoding loop allocated");
}

// Ours: a file source through the audio file system, a fresh cursor each round.
template <class Factory>
void DecodeWithCursor(benchmark::State& state, const std::string& path) {
    // Declared before the source that is given its address, so it is destroyed after it.
    sonra::SonraFileSystem fs;
    sonra::FileStreamSource source(&fs, path.c_str());
    source.Open();
    Factory factory;
    long frames = 0, allocations = 0;
    for (auto _ : state) {
        sonra::StreamCursor* stream = source.CreateCursor();
        sonra::DecoderCursor* cursor = factory.CreateCursor(stream);
        // Only stereo is accepted, because the loop below takes 4 bytes for a frame: two channels
        // of two bytes each.
        if (!cursor || cursor->GetFormat().channels != 2) {
            state.SkipWithError("the cursor does not open");
            break;
        }
        long n = 0;
        {
            // Counted zeroes the counter and starts counting; the inner scope ends it before the
            // cursors are destroyed, so their teardown is not counted.
            Counted counted;
            while (cursor->HasData()) {
                int32_t bytes = cursor->Decode(g_out.data(), kPieceFrames * 4);
                // A result of zero or less ends the round even while HasData still returns true,
                // so a decoder that stops delivering cannot hang the loop.
                if (bytes <= 0) break;
                // Decode returns bytes: a full piece of 8,192 adds 2,048 frames.
                n += bytes / 4;
            }
            allocations += g_allocations.load();
        }
        benchmark::DoNotOptimize(g_out.data());
        // Assigned, not added, since Report multiplies by the iterations.
        frames = n;
        // The decoder goes first, as it was created on top of the stream.
        factory.DestroyCursor(cursor);
        source.DestroyCursor(stream);
    }
    Report(state, frames, allocations);
}

// The IMA and Microsoft benchmarks use the same factory and differ only in the file they open.
void BM_ImaCursor(benchmark::State& state) {
    DecodeWithCursor<sonra::WavDecoderFactory>(state, g_ima);
}
void BM_MsCursor(benchmark::State& state) {
    DecodeWithCursor<sonra::WavDecoderFactory>(state, g_ms);
}
void BM_VorbisCursor(benchmark::State& state) {
    DecodeWithCursor<sonra::VorbisDecoderFactory>(state, g_ogg);
}
void BM_MpcCursor(benchmark::State& state) {
    DecodeWithCursor<sonra::MpcDecoderFactory>(state, g_mpc);
}

void Sndfile(benchmark::State& state, const std::string& path) {
    long frames = 0, allocations = 0;
    for (auto _ : state) {
        // libsndfile wants the format field zero when it opens a file for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) {
            state.SkipWithError("sf_open failed");
            break;
        }
        long n = 0;
        {
            Counted counted;
            // sf_readf_short takes and returns frames, so no division is needed; zero means the
            // end of the file.
            for (sf_count_t got; (got = sf_readf_short(f, g_out.data(), kPieceFrames)) > 0;) n += long(got);
            allocations += g_allocations.load();
        }
        benchmark::DoNotOptimize(g_out.data());
        frames = n;
        sf_close(f);
    }
    Report(state, frames, allocations);
}

void BM_SndfileIma(benchmark::State& state) {
    Sndfile(state, g_ima);
}
void BM_SndfileMs(benchmark::State& state) {
    Sndfile(state, g_ms);
}

void BM_StbVorbis(benchmark::State& state) {
    long frames = 0, allocations = 0;
    for (auto _ : state) {
        int error = 0;
        stb_vorbis* v = stb_vorbis_open_filename(g_ogg.c_str(), &error, nullptr);
        if (!v) {
            state.SkipWithError("stb_vorbis_open_filename failed");
            break;
        }
        long n = 0;
        {
            Counted counted;
            // The size passed is in shorts, 4,096 for both channels together, but the result is
            // samples per channel, which is frames.
            for (int got; (got = stb_vorbis_get_samples_short_interleaved(v, 2, g_out.data(), kPieceFrames * 2)) > 0;)
                n += got;
            allocations += g_allocations.load();
        }
        benchmark::DoNotOptimize(g_out.data());
        frames = n;
        stb_vorbis_close(v);
    }
    Report(state, frames, allocations);
}

void BM_LibMpcDec(benchmark::State& state) {
    // The library writes its own sample type, so this loop needs a buffer of that type and, unlike
    // the others, produces no 16-bit samples.
    static MPC_SAMPLE_FORMAT samples[MPC_DECODER_BUFFER_LENGTH];
    long frames = 0, allocations = 0;
    for (auto _ : state) {
        mpc_reader reader;
        if (mpc_reader_init_stdio(&reader, g_mpc.c_str()) != MPC_STATUS_OK) {
            state.SkipWithError("mpc_reader_init_stdio failed");
            break;
        }
        mpc_demux* demux = mpc_demux_init(&reader);
        long n = 0;
        {
            Counted counted;
            mpc_frame_info frame;
            // The buffer has to be set before the first decode. The loop ends on an error status
            // or when bits is -1, which marks the end of the stream; a null demuxer decodes
            // nothing and leaves n at 0.
            frame.buffer = samples;
            while (demux && mpc_demux_decode(demux, &frame) == MPC_STATUS_OK && frame.bits != -1) n += long(frame.samples);
            allocations += g_allocations.load();
        }
        benchmark::DoNotOptimize(samples);
        frames = n;
        // The demuxer reads through the reader, so it is closed first.
        if (demux) mpc_demux_exit(demux);
        mpc_reader_exit_stdio(&reader);
    }
    Report(state, frames, allocations);
}

} // namespace

// Each cursor is registered directly before its peer, so the two results stand next to each other
// in the output.
BENCHMARK(BM_ImaCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileIma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileMs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpcCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibMpcDec)->Unit(benchmark::kMillisecond);
// bench-pair: BM_ImaCursor vs BM_SndfileIma >= 1.0
// bench-pair: BM_MsCursor vs BM_SndfileMs >= 1.0
// bench-pair: BM_VorbisCursor vs BM_StbVorbis >= 1.0
// bench-pair: BM_MpcCursor vs BM_LibMpcDec >= 1.0

int main(int argc, char** argv) {
    // Has to come before Initialize, which removes the benchmark flags it recognizes from argv.
    kzbench::absoluteOutputPath(argc, argv);
    if (!MakeFiles()) {
        std::fprintf(stderr, "sonra_decoders_bench: the sound files could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed only after the last benchmark has run, since every round opens its file again.
    std::system(("rm -rf " + g_dir).c_str());
    return 0;
}
