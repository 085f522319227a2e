/*
 * Parses a WAV stream's chunks once for a factory and creates the cursors that decode it.
 * CreateCursor runs the parse on first use, under a lock, and gives the cursor a pointer to the
 * factory's header_, so the factory has to outlive its cursors. The cursor picks a block cursor by
 * format tag and forwards its calls to it. When the stream, the header or the layout cannot be
 * used, a cursor is still returned, but it decodes nothing.
 */
#include "sonra/decoders/WavDecoder.h"
#include "../util/LittleEndian.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/decoders/WavBlockCursors.h"

#include <cstring>

namespace sonra {

namespace {

// Compares four raw bytes, since chunk tags carry no terminator.
bool TagIs(const char* tag, const char* name) {
    return std::memcmp(tag, name, 4) == 0;
}

} // namespace

bool WavHeader::IsRiffWave() const {
    return TagIs(riffTag, "RIFF") && TagIs(formType, "WAVE");
}

bool WavHeader::HasFact() const {
    return TagIs(factTag, "fact");
}

WavDecoderFactory::~WavDecoderFactory() {
    SonraFree(header_.dataChunks);
}

bool WavDecoderFactory::EnsureHeader(StreamCursor* stream) {
    // The first cursor is made at load time, before any plays; later ones may come from
    // another thread and only read the header.
    std::lock_guard<std::mutex> guard(parseMutex_);
    if (!needsParse_) return true;
    // A failed parse may have left a partial list behind. needsParse_ stays true in that case, so
    // the next cursor tries again from an empty header.
    SonraFree(header_.dataChunks);
    header_ = WavHeader();
    if (!ParseHeader(stream)) return false;
    needsParse_ = false;
    return true;
}

// Walks the RIFF chunks from the start of the stream and puts the stream back where it was.
// Every length is held against the stream's size: a chunk that runs past the end ends the
// walk, and a data chunk that does is cut to the bytes there are.
bool WavDecoderFactory::ParseHeader(StreamCursor* stream) {
    const int32_t remembered = stream->Tell();
    const int64_t size = stream->Size();
    bool ok = true;
    if (stream->Seek(0, kFromStart) != 0) return false;
    int64_t position = 0;
    bool first = true;
    while (!stream->AtEnd()) {
        if (position & 1) {
            // Chunks are word-aligned: an odd-sized chunk is followed by a pad byte.
            ++position;
            if (position >= size || stream->Seek(int32_t(position), kFromStart) != 0) break;
        }
        uint8_t head[8];
        if (stream->Read(head, 8) != 8) break;
        const int64_t start = position;
        position += 8;
        const char* tag = reinterpret_cast<const char*>(head);
        const uint32_t chunkSize = LoadU32(head + 4);
        // Computed in 64 bits, so a length near 4 GB cannot wrap to a position inside the file.
        int64_t next = position + chunkSize;
        if (TagIs(tag, "RIFF")) {
            std::memcpy(header_.riffTag, tag, 4);
            header_.riffSize = chunkSize;
            if (stream->Read(header_.formType, 4) != 4) break;
            // Steps into the RIFF chunk instead of over it: its body starts with the 4-byte form
            // type, and the inner chunks follow. With RIFF at 0 the next header is read at 12.
            next = position + 4;
        } else if (TagIs(tag, "fmt ")) {
            uint8_t fmt[16];
            if (chunkSize < 16 || next > size || stream->Read(fmt, 16) != 16) {
                Log("WAV: a \"fmt \" chunk of %u bytes at %lld does not fit the file", chunkSize, (long long)start);
                ok = false;
                break;
            }
            std::memcpy(header_.fmtTag, tag, 4);
            header_.fmtSize = chunkSize;
            header_.formatTag = LoadU16(fmt);
            header_.channels = LoadU16(fmt + 2);
            header_.sampleRate = LoadU32(fmt + 4);
            header_.byteRate = LoadU32(fmt + 8);
            header_.blockAlign = LoadU16(fmt + 12);
            header_.bitsPerSample = LoadU16(fmt + 14);
            // Points at the chunk's body, so that MsAdpcmBlockCursor can find the extension past
            // these 16 bytes.
            header_.fmtOffset = int32_t(position);
        } else if (TagIs(tag, "fact")) {
            uint8_t count[4];
            // The tag is recorded only after the count was read in full, so HasFact also tells
            // that factSamples was filled.
            if (chunkSize >= 4 && stream->Read(count, 4) == 4) {
                std::memcpy(header_.factTag, tag, 4);
                header_.factSize = chunkSize;
                header_.factSamples = LoadU32(count);
            }
        } else if (TagIs(tag, "data")) {
            int64_t bytes = chunkSize;
            if (next > size) {
                Log("WAV: the data chunk at %lld claims %u bytes, the file holds %lld", (long long)start, chunkSize,
                    (long long)(size - position));
                bytes = size - position;
                next = size;
            }
            if (header_.dataChunkCount == header_.dataChunkCapacity) {
                int32_t capacity = header_.dataChunkCapacity ? header_.dataChunkCapacity * 2 : 4;
                WavDataChunk* grown = static_cast<WavDataChunk*>(SonraAlloc(sizeof(WavDataChunk) * size_t(capacity)));
                if (!grown) {
                    // Chunks already listed stay usable when the list cannot grow; the parse fails
                    // only if there are none.
                    if (header_.dataChunkCount == 0) ok = false;
                    break;
                }
                if (header_.dataChunkCount)
                    std::memcpy(grown, header_.dataChunks, sizeof(WavDataChunk) * size_t(header_.dataChunkCount));
                SonraFree(header_.dataChunks);
                header_.dataChunks = grown;
                header_.dataChunkCapacity = capacity;
            }
            header_.dataChunks[header_.dataChunkCount++] = WavDataChunk{int32_t(start), int32_t(bytes)};
        }
        // A stream that does not open with RIFF ends the walk here. The result can still be true;
        // the missing tag is reported when the cursor is built.
        if (first && !TagIs(tag, "RIFF")) break;
        first = false;
        if (next > size) {
            Log("WAV: chunk \"%.4s\" at %lld runs past the end of the file", tag, (long long)start);
            break;
        }
        position = next;
        // The branches above read different amounts of the body, or nothing, so the next header
        // has to be sought explicitly.
        if (stream->Seek(int32_t(position), kFromStart) != 0) break;
    }
    if (remembered >= 0) stream->Seek(remembered, kFromStart);
    return ok;
}

DecoderCursor* WavDecoderFactory::CreateCursor(StreamCursor* stream) {
    const WavHeader* header = stream && EnsureHeader(stream) ? &header_ : nullptr;
    return new WavDecoderCursor(this, stream, header);
}

WavDecoderCursor::WavDecoderCursor(WavDecoderFactory* factory, StreamCursor* stream, const WavHeader* header)
    : DecoderCursor(factory, stream) {
    if (!header) return;
    if (!header->IsRiffWave()) {
        Log("WAV: not a RIFF WAVE file");
        return;
    }
    switch (header->formatTag) {
    case kWavPcm: block_ = new PcmBlockCursor(stream, header); break;
    case kWavImaAdpcm: block_ = new ImaAdpcmBlockCursor(stream, header); break;
    case kWavMsAdpcm: block_ = new MsAdpcmBlockCursor(stream, header); break;
    default: Log("WAV: format tag %u is not decoded", header->formatTag); return;
    }
    // Copied once, after the block cursor's constructor has settled it. After a refused layout
    // this is the reset format, and the methods below test its channels before they forward.
    if (block_) format_ = block_->GetFormat();
}

WavDecoderCursor::~WavDecoderCursor() {
    delete block_;
}

int32_t WavDecoderCursor::Decode(void* buffer, int32_t bytes) {
    return block_ && format_.channels ? block_->Decode(buffer, bytes) : 0;
}

bool WavDecoderCursor::HasData() {
    return block_ && format_.channels && block_->HasData();
}

int WavDecoderCursor::Seek(int32_t frame) {
    return block_ && format_.channels ? block_->Seek(frame) : -1;
}

void WavDecoderCursor::SetLoop(bool loop) {
    // Kept here and also passed on, because the rewind happens inside the block cursor.
    loop_ = loop;
    if (block_) block_->SetLoop(loop);
}

} // namespace sonra
