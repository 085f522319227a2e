#pragma once
// The engine's tables of stream-source makers and decoder makers, indexed by small integers:
// the sound pack's format code is the decoder index, the loading mode picks the source.
#include "sonra/decoders/Decoder.h"
#include "sonra/decoders/StreamSource.h"

namespace sonra {

// Makers take an optional parameter block and answer a new object or null.
using SourceMaker = StreamSource* (*)(const void* params);
using DecoderMaker = DecoderFactory* (*)(const void* params);

// params: a MemoryStreamDesc.
StreamSource* MakeMemorySource(const void* params);
// params: the path (const char*); the source measures the file at once.
StreamSource* MakeFileSource(const void* params);
// params: an optional AudioFormat.
DecoderFactory* MakeRawDecoder(const void* params);
DecoderFactory* MakeWavDecoder(const void* params);
DecoderFactory* MakeVorbisDecoder(const void* params);
// params: an optional int32_t sample-rate override.
DecoderFactory* MakeMpcDecoder(const void* params);
DecoderFactory* MakeMusicStreamDecoder(const void* params);

template <class Maker, class Made>
class MakerRegistry {
public:
    static constexpr int kCapacity = 31;
    // The new entry's index, or -1 when the table is full. A null maker holds its index free.
    int Register(Maker maker) {
        if (count_ >= kCapacity) return -1;
        makers_[count_] = maker;
        return count_++;
    }
    int Count() const { return count_; }
    Maker Get(int index) const { return index >= 0 && index < count_ ? makers_[index] : nullptr; }
    // Null for an index without a maker.
    Made* Make(int index, const void* params) const {
        Maker maker = Get(index);
        return maker ? maker(params) : nullptr;
    }

private:
    Maker makers_[kCapacity] = {};
    int count_ = 0;
};

using SourceRegistry = MakerRegistry<SourceMaker, StreamSource>;
using DecoderRegistry = MakerRegistry<DecoderMaker, DecoderFactory>;

// Memory (0) and file (1).
void RegisterDefaultSources(SourceRegistry& registry);
// Raw (0), WAV (1), Ogg Vorbis (2), Musepack (3), interactive music (4) and an empty entry (5).
void RegisterDefaultDecoders(DecoderRegistry& registry);

} // namespace sonra
