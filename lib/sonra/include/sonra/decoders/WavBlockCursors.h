#pragma once
// The block decoders inside WAV files: plain PCM (tag 1, passed through), IMA ADPCM (tag 17)
// and Microsoft ADPCM (tag 2), each into interleaved 16-bit samples, counting frames against
// the file's total, looping without a gap and seeking to a frame. Each cursor allocates its
// buffers once, when it is made; decoding allocates nothing.
#include "sonra/SonraObject.h"
#include "sonra/decoders/AudioFormat.h"

#include <cstdint>

namespace sonra {

class StreamCursor;
struct WavHeader;

class BlockCursor : public SonraObject {
public:
    BlockCursor(StreamCursor* stream, const WavHeader* header) : stream_(stream), header_(header) {}
    virtual ~BlockCursor() = default;
    BlockCursor(const BlockCursor&) = delete;
    BlockCursor& operator=(const BlockCursor&) = delete;

    virtual int32_t Decode(void* buffer, int32_t bytes) = 0;
    virtual int Seek(int32_t frame) = 0;
    virtual bool HasData() = 0;

    // Channels 0 when the cursor could not be made.
    const AudioFormat& GetFormat() const { return format_; }
    void SetLoop(bool loop) { loop_ = loop; }
    int32_t FramesHandedOut() const { return handedOut_; }

protected:
    // Makes the next data chunk current (the first when none is); false, with none current
    // and no data left, after the last.
    bool NextDataChunk();
    void Fail(const char* why);

    StreamCursor* stream_;
    const WavHeader* header_;
    int32_t chunk_ = -1;
    int32_t dataSize_ = 0;
    AudioFormat format_;
    bool loop_ = false;
    int32_t handedOut_ = 0;
};

class PcmBlockCursor : public BlockCursor {
public:
    PcmBlockCursor(StreamCursor* stream, const WavHeader* header);

    int32_t Decode(void* buffer, int32_t bytes) override;
    // -1 beyond the total; a frame in a later data chunk skips the earlier chunks.
    int Seek(int32_t frame) override;
    bool HasData() override;

private:
    int32_t frameBytes_ = 0;
    int32_t chunkPosition_ = 0;
};

// What the two ADPCM cursors share: the data start, the block and decode buffers and the
// frame counting of Decode, Seek and HasData. A subclass decodes one block.
class AdpcmBlockCursor : public BlockCursor {
public:
    ~AdpcmBlockCursor() override;

    int32_t Decode(void* buffer, int32_t bytes) override;
    // -1 at or beyond the total; decodes the frame's block and skips to the frame in it.
    int Seek(int32_t frame) override;
    bool HasData() override;
    int32_t SamplesPerBlock() const { return samplesPerBlock_; }

protected:
    AdpcmBlockCursor(StreamCursor* stream, const WavHeader* header) : BlockCursor(stream, header) {}
    // Allocates the buffers, moves to the first data chunk and takes the total; false (format
    // cleared) on failure.
    bool Start(int32_t samplesPerBlock);
    // Frames of the block from its bytes read (at least its header's).
    virtual int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) = 0;

private:
    int32_t LoadBlock();
    bool AtDataEnd() const { return consumed_ >= dataSize_ && bufferUsed_ >= bufferFrames_; }

    int32_t samplesPerBlock_ = 0;
    int32_t dataStart_ = 0;
    int32_t consumed_ = 0;
    uint8_t* block_ = nullptr;
    int16_t* decoded_ = nullptr;
    int32_t bufferFrames_ = 0;
    int32_t bufferUsed_ = 0;
};

// One block of 1 to 8 channels into interleaved samples; the block's frame count (0 for a block
// shorter than its headers). A null `out` only counts.
int32_t DecodeImaAdpcmBlock(const uint8_t* block, int32_t bytes, int channels, int16_t* out);
// One block of 1 or 2 channels; `coefficients` holds 256 pairs (a predictor past the file's
// pairs reads zeros).
int32_t DecodeMsAdpcmBlock(const uint8_t* block, int32_t bytes, int channels, const int16_t (*coefficients)[2],
                           int16_t* out);

class ImaAdpcmBlockCursor : public AdpcmBlockCursor {
public:
    static constexpr int kMaxChannels = 8;
    ImaAdpcmBlockCursor(StreamCursor* stream, const WavHeader* header);

protected:
    int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) override;
};

class MsAdpcmBlockCursor : public AdpcmBlockCursor {
public:
    static constexpr int kMaxCoefficients = 256;
    // extra size, samples per block, coefficient count, then the pairs
    static constexpr int kMaxExtension = 6 + 4 * kMaxCoefficients;
    MsAdpcmBlockCursor(StreamCursor* stream, const WavHeader* header);

protected:
    int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) override;

private:
    uint16_t coefficientCount_ = 0;
    int16_t coefficients_[kMaxCoefficients][2] = {};
};

} // namespace sonra
