/*
 * Makers that build stream sources and decoder factories from an untyped parameter pointer, and
 * the two functions that register them. Each maker casts the pointer to the type it expects
 * without any check, so the caller must pass parameters that match the maker.
 */
#include "sonra/decoders/CodecRegistry.h"

#include "sonra/decoders/MpcDecoder.h"
#include "sonra/decoders/RawDecoder.h"
#include "sonra/decoders/VorbisDecoder.h"
#include "sonra/decoders/WavDecoder.h"

namespace sonra {

StreamSource* MakeMemorySource(const void* params) {
    if (!params) return nullptr;
    return new MemoryStreamSource(*static_cast<const MemoryStreamDesc*>(params));
}

StreamSource* MakeFileSource(const void* params) {
    FileStreamSource* source = new FileStreamSource(static_cast<const char*>(params));
    // Open measures the file; a source with a size below 1 hands out no cursor.
    if (source && params) source->Open();
    return source;
}

DecoderFactory* MakeRawDecoder(const void* params) {
    // A null format is accepted and leaves the factory's own default parameters in place.
    return new RawDecoderFactory(static_cast<const AudioFormat*>(params));
}

DecoderFactory* MakeWavDecoder(const void*) {
    return new WavDecoderFactory();
}

DecoderFactory* MakeVorbisDecoder(const void*) {
    return new VorbisDecoderFactory();
}

DecoderFactory* MakeMpcDecoder(const void* params) {
    // Without parameters the rate is -1; the cursor applies an override only from 1 upward.
    return new MpcDecoderFactory(params ? *static_cast<const int32_t*>(params) : -1);
}

void RegisterDefaultSources(SourceRegistry& registry) {
    registry.Register(&MakeMemorySource);
    registry.Register(&MakeFileSource);
}

void RegisterDefaultDecoders(DecoderRegistry& registry) {
    registry.Register(&MakeRawDecoder);
    registry.Register(&MakeWavDecoder);
    registry.Register(&MakeVorbisDecoder);
    registry.Register(&MakeMpcDecoder);
    registry.Register(&MakeMusicStreamDecoder);
    registry.Register(nullptr);
}

} // namespace sonra
