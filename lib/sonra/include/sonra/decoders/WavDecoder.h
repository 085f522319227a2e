#pragma once
// WAV files: the RIFF chunks are walked once per factory (by its first cursor), and each
// cursor hands its work to the block cursor of the file's format tag.
#include "sonra/decoders/Decoder.h"

#include <cstdint>
#include <mutex>

namespace sonra {

class BlockCursor;

struct WavDataChunk {
    int32_t headerOffset;   // of the chunk's 8-byte header
    int32_t size;           // bytes of data, cut to what the file holds
};

// The parsed header, shared read-only by the factory's cursors.
struct WavHeader {
    char riffTag[4] = {};
    uint32_t riffSize = 0;
    char formType[4] = {};
    char fmtTag[4] = {};
    uint32_t fmtSize = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    int32_t fmtOffset = -1;        // where the "fmt " chunk's data starts (its extension follows 16 bytes on)
    char factTag[4] = {};
    uint32_t factSize = 0;
    uint32_t factSamples = 0;
    WavDataChunk* dataChunks = nullptr;
    int32_t dataChunkCount = 0;
    int32_t dataChunkCapacity = 0;

    bool IsRiffWave() const;
    bool HasFact() const;
};

// Format tags of the "fmt " chunk.
enum WavFormatTag : uint16_t { kWavPcm = 1, kWavMsAdpcm = 2, kWavFloat = 3, kWavImaAdpcm = 17 };

class WavDecoderFactory : public DecoderFactory {
public:
    WavDecoderFactory() = default;
    ~WavDecoderFactory() override;

    // The first cursor walks the chunks; a walk that fails is tried again by the next cursor.
    DecoderCursor* CreateCursor(StreamCursor* stream) override;
    int Type() const override { return kDecoderWav; }

    bool IsHeaderParsed() const { return !needsParse_; }
    const WavHeader& GetHeader() const { return header_; }

private:
    bool EnsureHeader(StreamCursor* stream);
    bool ParseHeader(StreamCursor* stream);

    WavHeader header_;
    bool needsParse_ = true;
    std::mutex parseMutex_;
};

class WavDecoderCursor : public DecoderCursor {
public:
    WavDecoderCursor(WavDecoderFactory* factory, StreamCursor* stream, const WavHeader* header);
    ~WavDecoderCursor() override;

    int32_t Decode(void* buffer, int32_t bytes) override;
    bool HasData() override;
    int Seek(int32_t frame) override;
    void SetLoop(bool loop) override;
    const BlockCursor* GetBlockCursor() const { return block_; }

private:
    BlockCursor* block_ = nullptr;
};

} // namespace sonra
