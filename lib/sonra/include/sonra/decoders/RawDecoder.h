#pragma once
// Data that is 16-bit PCM already (as "load and decode" leaves it), handed out as it stands.
#include "sonra/decoders/Decoder.h"

namespace sonra {

class RawDecoderFactory : public DecoderFactory {
public:
    // The format its cursors report (zeros without one).
    explicit RawDecoderFactory(const AudioFormat* format);

    DecoderCursor* CreateCursor(StreamCursor* stream) override;
    int Type() const override { return kDecoderRaw; }
    const AudioFormat* GetParams() const override { return &params_; }

private:
    AudioFormat params_;
};

class RawDecoderCursor : public DecoderCursor {
public:
    RawDecoderCursor(RawDecoderFactory* factory, StreamCursor* stream);

    int32_t Decode(void* buffer, int32_t bytes) override;
    int32_t DecodeInPlace(void** data, int32_t bytes) override;
    bool HasData() override;
    int Seek(int32_t frame) override;
    bool SourceReadsInPlace() const override;
};

} // namespace sonra
