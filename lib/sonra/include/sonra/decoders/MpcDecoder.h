#pragma once
// Musepack through libmpcdec's demuxer, which reads the stream cursor.
#include "sonra/decoders/Decoder.h"

#include <cstdint>

namespace sonra {

class MpcDecoderFactory : public DecoderFactory {
public:
    // A rate of 1 or more overrides the one the stream states.
    explicit MpcDecoderFactory(int32_t sampleRateOverride = -1) : rateOverride_(sampleRateOverride) {}

    DecoderCursor* CreateCursor(StreamCursor* stream) override;
    int Type() const override { return kDecoderMpc; }
    int32_t GetRateOverride() const { return rateOverride_; }

private:
    int32_t rateOverride_;
};

struct MpcCursorState;

class MpcDecoderCursor : public DecoderCursor {
public:
    // Frames of one decoded Musepack frame the buffer holds (the library's own bound).
    static constexpr int32_t kBufferBytes = 18432;

    MpcDecoderCursor(MpcDecoderFactory* factory, StreamCursor* stream);
    ~MpcDecoderCursor() override;

    int32_t Decode(void* buffer, int32_t bytes) override;
    bool HasData() override;
    // Only frame 0.
    int Seek(int32_t frame) override;

private:
    bool Restart();

    MpcCursorState* state_ = nullptr;
    int32_t played_ = 0;
    int32_t pending_ = 0;      // frames of the last decoded frame not handed out yet
    int32_t pendingAt_ = 0;    // and where they start in the buffer
};

} // namespace sonra
