/*
 * Decodes Musepack streams to interleaved 16-bit samples through libmpcdec. The library pulls its
 * bytes from the stream cursor through reader callbacks, and each decoded frame lands as floats in
 * one buffer. Decode converts from that buffer as much as the caller asks for and keeps the rest
 * for the next call. Position, pending samples and total are all counted in sample frames, one
 * sample per channel, and looping restarts the demuxer at sample 0.
 */
#include "sonra/decoders/MpcDecoder.h"

#include "sonra/decoders/StreamSource.h"

#include <mpc/mpcdec.h>

#include <algorithm>
#include <cstddef>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sonra {

static_assert(MpcDecoderCursor::kBufferBytes == MPC_DECODER_BUFFER_LENGTH * sizeof(MPC_SAMPLE_FORMAT),
              "one decoded frame fills the buffer");

// The library's reader over the stream cursor, its demuxer and the decoded frame. Debian's
// libmpcdec allocates its demuxer itself; the buffer is the engine's.
struct MpcCursorState : SonraObject {
    mpc_reader reader{};
    mpc_demux* demux = nullptr;
    MPC_SAMPLE_FORMAT* samples = nullptr;
};

namespace {

StreamCursor* StreamOf(mpc_reader* reader) {
    return static_cast<StreamCursor*>(reader->data);
}
mpc_int32_t ReaderRead(mpc_reader* reader, void* buffer, mpc_int32_t size) {
    return StreamOf(reader)->Read(buffer, size);
}
mpc_bool_t ReaderSeek(mpc_reader* reader, mpc_int32_t offset) {
    // The library expects nonzero for success, while the stream cursor returns 0.
    return StreamOf(reader)->Seek(offset, kFromStart) == 0;
}
mpc_int32_t ReaderTell(mpc_reader* reader) {
    return StreamOf(reader)->Tell();
}
mpc_int32_t ReaderSize(mpc_reader* reader) {
    return StreamOf(reader)->Size();
}
mpc_bool_t ReaderCanSeek(mpc_reader*) {
    return 1;
}

// Scaled by 32768, clamped and truncated toward zero, as the engine's 16-bit output takes
// floats. The conversion is most of what the cursor adds to the library's own decoding, so it
// goes eight samples at a time where the processor has the instructions.
void ToShorts(const float* in, int16_t* out, size_t count) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128 scale = _mm_set1_ps(32768.0f);
    // Clamping comes before the conversion, since an out-of-range float would convert to the most
    // negative integer. So 0.5 gives 16384, and 1.0 scales to 32768 and is held at 32767.
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        a = _mm_max_ps(_mm_min_ps(a, high), low);
        b = _mm_max_ps(_mm_min_ps(b, high), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b)));
    }
#endif
    // Finishes what the blocks of eight leave: of 20 samples, 16 are done above and 4 here.
    // Without SSE2 it does them all.
    for (; i < count; ++i) {
        float v = in[i] * 32768.0f;
        // Written so that a NaN ends at the low bound too.
        v = !(v >= -32768.0f) ? -32768.0f : v > 32767.0f ? 32767.0f : v;
        out[i] = int16_t(v);
    }
}

} // namespace

DecoderCursor* MpcDecoderFactory::CreateCursor(StreamCursor* stream) {
    return new MpcDecoderCursor(this, stream);
}

MpcDecoderCursor::MpcDecoderCursor(MpcDecoderFactory* factory, StreamCursor* stream) : DecoderCursor(factory, stream) {
    // Any early return leaves a cursor that the destructor can still take apart; Decode and
    // HasData test for the state and demuxer before they use them.
    if (!stream) return;
    state_ = new MpcCursorState();
    if (!state_) return;
    state_->samples = static_cast<MPC_SAMPLE_FORMAT*>(SonraAlloc(kBufferBytes));
    if (!state_->samples) return;
    state_->reader.read = &ReaderRead;
    state_->reader.seek = &ReaderSeek;
    state_->reader.tell = &ReaderTell;
    state_->reader.get_size = &ReaderSize;
    state_->reader.canseek = &ReaderCanSeek;
    state_->reader.data = stream;
    // The demuxer reads the header during this call, so the callbacks and data must be set first.
    // It goes on using the reader, which therefore lives in the state and not on the stack.
    state_->demux = mpc_demux_init(&state_->reader);
    if (!state_->demux) {
        Log("Musepack: the stream does not open");
        return;
    }
    mpc_streaminfo info;
    mpc_demux_get_info(state_->demux, &info);
    // Leading silence is not counted: 1000 samples with 200 of silence give 800. The values are
    // unsigned, so the test keeps a larger silence from wrapping to a huge total.
    const uint64_t samples = info.samples > info.beg_silence ? info.samples - info.beg_silence : 0;
    if (info.channels < 1 || info.channels > 2 || info.sample_freq == 0) {
        Log("Musepack: %u channels at %u Hz are not played", info.channels, info.sample_freq);
        return;
    }
    format_.channels = int32_t(info.channels);
    format_.bitsPerSample = 16;
    // An override changes only the stated rate; the samples are not resampled.
    format_.sampleRate = factory->GetRateOverride() >= 1 ? factory->GetRateOverride() : int32_t(info.sample_freq);
    format_.totalFrames = int32_t(std::min<uint64_t>(samples, INT32_MAX));
}

MpcDecoderCursor::~MpcDecoderCursor() {
    if (!state_) return;
    // The demuxer goes first, as it still refers to the reader inside the state.
    if (state_->demux) mpc_demux_exit(state_->demux);
    SonraFree(state_->samples);
    delete state_;
}

// The caller must have checked the demuxer. Pending samples are dropped before the seek, so none
// from the old position are played after it. If the seek fails, played_ stays where it was.
bool MpcDecoderCursor::Restart() {
    pending_ = 0;
    pendingAt_ = 0;
    if (mpc_demux_seek_sample(state_->demux, 0) != MPC_STATUS_OK) return false;
    played_ = 0;
    return true;
}

int32_t MpcDecoderCursor::Decode(void* buffer, int32_t bytes) {
    if (!state_ || !state_->demux || !buffer || bytes <= 0 || format_.channels == 0) return 0;
    const int32_t channels = format_.channels;
    int16_t* out = static_cast<int16_t*>(buffer);
    // Only whole sample frames are delivered: 4099 bytes of stereo make 1024 frames, and 4096 is
    // returned.
    int32_t wanted = bytes / (channels * 2);
    int32_t delivered = 0;
    bool rewoundEmpty = false;
    while (wanted > 0) {
        if (played_ >= format_.totalFrames) {
            // A rewind that brought no frame before the end came again: nothing to loop.
            if (!loop_ || rewoundEmpty || !Restart()) break;
            rewoundEmpty = true;
            continue;
        }
        if (pending_ == 0) {
            mpc_frame_info frame{};
            frame.buffer = state_->samples;
            if (mpc_demux_decode(state_->demux, &frame) != MPC_STATUS_OK || frame.bits == -1) {
                // The demuxer stopped before the stated total: the stream ends here.
                played_ = format_.totalFrames;
                // Goes back to the end test, which either rewinds or stops.
                continue;
            }
            pending_ = int32_t(std::min<mpc_uint32_t>(frame.samples, MPC_FRAME_LENGTH));
            pendingAt_ = 0;
            // A decoded frame may hold no samples, so pending_ is tested again before anything is
            // copied.
            continue;
        }
        // The smallest limit wins: with 1024 wanted, 1152 pending and 500 left in the stream, 500
        // are copied.
        const int32_t n = std::min({wanted, pending_, format_.totalFrames - played_});
        // Both offsets count sample frames, so they are multiplied by the channels to index
        // interleaved samples.
        ToShorts(state_->samples + size_t(pendingAt_) * size_t(channels), out + size_t(delivered) * size_t(channels),
                 size_t(n) * size_t(channels));
        pending_ -= n;
        pendingAt_ += n;
        played_ += n;
        delivered += n;
        wanted -= n;
        rewoundEmpty = false;
        // Whatever was decoded beyond the stated total is not played.
        if (played_ >= format_.totalFrames) pending_ = 0;
    }
    return delivered * channels * 2;
}

bool MpcDecoderCursor::HasData() {
    if (!stream_ || !state_ || !state_->demux) return false;
    // A looping stream at its end is rewound here, so it reports data. If the rewind fails,
    // played_ stays at the total and the answer is false.
    if (loop_ && played_ >= format_.totalFrames) Restart();
    return played_ < format_.totalFrames;
}

int MpcDecoderCursor::Seek(int32_t frame) {
    // Only a return to the start is supported; other positions are refused without moving the
    // stream.
    if (!state_ || !state_->demux || frame != 0) return -1;
    return Restart() ? 0 : -1;
}

} // namespace sonra
