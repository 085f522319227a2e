#pragma once
// Ogg Vorbis through stb_vorbis, which reads the stream cursor.
#include "sonra/decoders/Decoder.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

struct stb_vorbis;

namespace sonra {

class VorbisDecoderFactory : public DecoderFactory {
public:
    DecoderCursor* CreateCursor(StreamCursor* stream) override;
    int Type() const override { return kDecoderVorbis; }

    // The stream's length in sample frames: finding it reads the end of the stream, which
    // the first cursor does for the factory's sound and the later ones take from here.
    uint32_t StreamLength(stb_vorbis* vorbis);

private:
    std::mutex lengthMutex_;
    bool lengthKnown_ = false;
    uint32_t length_ = 0;
};

class VorbisDecoderCursor : public DecoderCursor {
public:
    VorbisDecoderCursor(VorbisDecoderFactory* factory, StreamCursor* stream);
    ~VorbisDecoderCursor() override;

    // Whole frames; a looping cursor rewinds in the call that reaches the end.
    int32_t Decode(void* buffer, int32_t bytes) override;
    bool HasData() override;
    // Only frame 0.
    int Seek(int32_t frame) override;

private:
    FILE* file_ = nullptr;
    char* fileBuffer_ = nullptr;
    stb_vorbis* vorbis_ = nullptr;
    int32_t played_ = 0;
};

} // namespace sonra
