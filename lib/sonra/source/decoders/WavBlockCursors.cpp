/*
 * Turns the data of a WAV stream into PCM frames, with one cursor for each coding: plain PCM, IMA
 * ADPCM and Microsoft ADPCM. A constructor checks the parsed header and either sets up format_ or
 * calls Fail. The PCM cursor walks the list of data chunks and copies bytes straight from the
 * stream. The ADPCM cursors share one loop that reads a block, has DecodeBlock expand it into
 * decoded_ and copies frames from there. Both kinds count frames in handedOut_, which decides the
 * end and the loop rewind, so code that moves the stream must move the counters with it.
 */
#include "sonra/decoders/WavBlockCursors.h"
#include "../util/LittleEndian.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/decoders/WavDecoder.h"

#include <algorithm>
#include <cstring>

namespace sonra {

namespace {

// The published IMA ADPCM tables.
constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kImaIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaMaxIndex = 88;

// The published Microsoft ADPCM adaptation table.
constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};

int16_t Clamp16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

// --- shared ----------------------------------------------------------------------------------

bool BlockCursor::NextDataChunk() {
    // A negative chunk_ means no chunk is open, so the walk starts at the first. Running off the
    // end sets it back to -1, and one more call would begin again at chunk 0; a caller that must
    // stop has to record the end itself.
    int32_t next = chunk_ < 0 ? 0 : chunk_ + 1;
    if (next >= header_->dataChunkCount) {
        chunk_ = -1;
        dataSize_ = 0;
        return false;
    }
    chunk_ = next;
    const WavDataChunk& chunk = header_->dataChunks[chunk_];
    stream_->Seek(chunk.headerOffset + 8, kFromStart);
    dataSize_ = chunk.size;
    return true;
}

// Only logs and resets the format; the constructor that calls it must still return. Decode later
// gives up on the reset format.
void BlockCursor::Fail(const char* why) {
    Log("WAV: %s (format tag %u, %u channels, block align %u, %u bits)", why, header_->formatTag, header_->channels,
        header_->blockAlign, header_->bitsPerSample);
    format_ = AudioFormat();
}

// --- PCM -------------------------------------------------------------------------------------

PcmBlockCursor::PcmBlockCursor(StreamCursor* stream, const WavHeader* header) : BlockCursor(stream, header) {
    const int bits = header->bitsPerSample;
    const int channels = header->channels;
    // Frames have to be tightly packed: 24-bit stereo must state a block align of 6. This also
    // keeps frameBytes_ above zero for the divisions here and in Seek.
    if (channels < 1 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        header->blockAlign != channels * (bits / 8)) {
        Fail("PCM with this layout is not decoded");
        return;
    }
    frameBytes_ = header->blockAlign;
    int64_t bytes = 0;
    // Counts whole frames chunk by chunk, as Decode hands them out: with 6-byte frames a 100-byte
    // chunk adds 16, and its last 4 bytes are not joined to the next chunk.
    for (int32_t i = 0; i < header->dataChunkCount; ++i) bytes += header->dataChunks[i].size / frameBytes_;
    format_.channels = channels;
    format_.sampleRate = int32_t(header->sampleRate);
    format_.bitsPerSample = bits;
    format_.totalFrames = int32_t(std::min<int64_t>(bytes, INT32_MAX));
    NextDataChunk();
}

int32_t PcmBlockCursor::Decode(void* buffer, int32_t bytes) {
    if (!stream_ || !buffer || bytes <= 0 || format_.totalFrames == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t wanted = bytes - bytes % frameBytes_;
    int32_t gathered = 0;
    while (gathered < wanted) {
        if (handedOut_ >= format_.totalFrames) {
            if (!loop_ || Seek(0) != 0) break;
            continue;
        }
        // A chunk's trailing partial frame is never handed out.
        const int32_t usable = chunk_ < 0 ? 0 : dataSize_ - dataSize_ % frameBytes_;
        if (chunkPosition_ >= usable) {
            if (!NextDataChunk()) {
                // NextDataChunk has just reset chunk_ to -1, so another call would reopen the
                // first chunk. Raising the counter to the total makes later calls stop at the test
                // above instead.
                handedOut_ = format_.totalFrames;
                if (!loop_ || Seek(0) != 0) break;
            }
            chunkPosition_ = 0;
            continue;
        }
        int32_t n = stream_->Read(out + gathered, std::min(wanted - gathered, usable - chunkPosition_));
        if (n <= 0) break;
        gathered += n;
        chunkPosition_ += n;
        handedOut_ += n / frameBytes_;
    }
    return gathered;
}

// Accepts the total itself as a position, meaning the end. It restarts at the first chunk and
// subtracts the frames of each chunk it passes: with chunks of 100 and 50 frames, frame 120 skips
// 100 and lands 20 frames into the second, with handedOut_ at 100 + 20.
int PcmBlockCursor::Seek(int32_t frame) {
    if (!stream_ || frame < 0 || frame > format_.totalFrames) return -1;
    chunk_ = -1;
    handedOut_ = 0;
    chunkPosition_ = 0;
    NextDataChunk();
    while (frame != 0 && chunk_ >= 0) {
        const int32_t frames = dataSize_ / frameBytes_;
        if (frame < frames) break;
        handedOut_ += frames;
        frame -= frames;
        NextDataChunk();
    }
    if (chunk_ >= 0) {
        const int32_t skip = frame * frameBytes_;
        stream_->Seek(header_->dataChunks[chunk_].headerOffset + 8 + skip, kFromStart);
        chunkPosition_ = skip;
        handedOut_ += frame;
    }
    return 0;
}

bool PcmBlockCursor::HasData() {
    if (!stream_) return false;
    if (handedOut_ < format_.totalFrames) return true;
    // The question itself rewinds a looping cursor that has reached its end, so this call can move
    // the stream.
    if (loop_) Seek(0);
    return handedOut_ < format_.totalFrames;
}

// --- ADPCM -----------------------------------------------------------------------------------

AdpcmBlockCursor::~AdpcmBlockCursor() {
    SonraFree(block_);
    SonraFree(decoded_);
}

// Called last by a derived constructor, after its header checks. By then DecodeBlock already
// resolves to the derived class, which the frame count below needs.
bool AdpcmBlockCursor::Start(int32_t samplesPerBlock) {
    const int32_t align = header_->blockAlign;
    block_ = static_cast<uint8_t*>(SonraAlloc(size_t(align)));
    // Four bytes of output per input byte: a byte holds two nibbles and each becomes a 16-bit
    // sample. Block headers expand to less than that, so a full block fits.
    decoded_ = static_cast<int16_t*>(SonraAlloc(size_t(align) * 4));
    if (!block_ || !decoded_) {
        Fail("out of memory for the block buffers");
        return false;
    }
    samplesPerBlock_ = samplesPerBlock;
    NextDataChunk();
    // Kept for Seek, which computes positions from here. Reading stays within this first data
    // chunk.
    dataStart_ = chunk_ >= 0 ? header_->dataChunks[chunk_].headerOffset + 8 : 0;
    format_.channels = header_->channels;
    format_.sampleRate = int32_t(header_->sampleRate);
    format_.bitsPerSample = 16;
    if (header_->HasFact()) {
        format_.totalFrames = int32_t(std::min<uint32_t>(header_->factSamples, INT32_MAX));
    } else {
        // Without a "fact" chunk the data's blocks tell the count: full blocks, then what the
        // last one holds.
        const int32_t full = dataSize_ / align;
        const int32_t rest = dataSize_ % align;
        int64_t frames = int64_t(full) * samplesPerBlock;
        if (rest > 0) {
            // Without an output buffer DecodeBlock only computes the frame count, so it needs no
            // block data. A rest too short for its header counts as 0.
            int32_t last = DecodeBlock(nullptr, rest, nullptr);
            frames += last;
        }
        format_.totalFrames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    }
    return true;
}

// Fills decoded_ with the next block. handedOut_ must already be the number of the block's first
// frame, because the block is cut to what is left of the total: with 1000 frames in all and 975
// handed out, a 65-frame block yields 25.
int32_t AdpcmBlockCursor::LoadBlock() {
    bufferUsed_ = 0;
    bufferFrames_ = 0;
    const int32_t want = std::min<int32_t>(header_->blockAlign, dataSize_ - consumed_);
    if (want <= 0) return 0;
    const int32_t got = stream_->Read(block_, want);
    if (got <= 0) {
        // The data ends before its chunk says: nothing further can come.
        consumed_ = dataSize_;
        return 0;
    }
    consumed_ += got;
    const int32_t frames = DecodeBlock(block_, got, decoded_);
    bufferFrames_ = std::max(0, std::min(frames, format_.totalFrames - handedOut_));
    return bufferFrames_;
}

int32_t AdpcmBlockCursor::Decode(void* buffer, int32_t bytes) {
    if (!stream_ || !buffer || bytes <= 0 || format_.channels == 0) return 0;
    const int32_t channels = format_.channels;
    int16_t* out = static_cast<int16_t*>(buffer);
    int32_t wanted = bytes / (channels * 2);
    int32_t copied = 0;
    int rewindsWithoutFrames = 0;
    while (wanted > 0) {
        // A block that decodes to no frames still advances consumed_, so repeated passes reach the
        // end of the data.
        if (bufferUsed_ >= bufferFrames_ && consumed_ < dataSize_) LoadBlock();
        const int32_t n = std::min(wanted, bufferFrames_ - bufferUsed_);
        if (n > 0) {
            std::memcpy(out + size_t(copied) * size_t(channels), decoded_ + size_t(bufferUsed_) * size_t(channels),
                        size_t(n) * size_t(channels) * 2);
            bufferUsed_ += n;
            handedOut_ += n;
            copied += n;
            wanted -= n;
            rewindsWithoutFrames = 0;
        }
        if (handedOut_ >= format_.totalFrames || AtDataEnd()) {
            // A second rewind with no frame between the two means there are none to loop.
            if (!loop_ || ++rewindsWithoutFrames > 1 || Seek(0) != 0) break;
        }
    }
    return copied * channels * 2;
}

// Blocks decode independently, so this goes to the block that holds the frame, decodes it whole
// and skips the frames before the target. With 36-byte mono IMA blocks of 65 frames, frame 100 is
// in block 1: consumed_ becomes 36, handedOut_ 65, and 35 frames are skipped. The total itself is
// refused, unlike in the PCM cursor.
int AdpcmBlockCursor::Seek(int32_t frame) {
    if (!stream_ || format_.channels == 0 || frame < 0 || frame >= format_.totalFrames) return -1;
    const int32_t block = frame / samplesPerBlock_;
    consumed_ = int32_t(std::min<int64_t>(int64_t(block) * header_->blockAlign, dataSize_));
    if (stream_->Seek(dataStart_ + consumed_, kFromStart) != 0) return -1;
    // Has to be set before LoadBlock, which cuts the block by it.
    handedOut_ = block * samplesPerBlock_;
    LoadBlock();
    const int32_t skip = std::min(frame - block * samplesPerBlock_, bufferFrames_);
    bufferUsed_ = skip;
    handedOut_ += skip;
    return 0;
}

bool AdpcmBlockCursor::HasData() {
    if (!stream_ || format_.channels == 0) return false;
    if (loop_ && (handedOut_ >= format_.totalFrames || AtDataEnd())) Seek(0);
    return handedOut_ < format_.totalFrames && !AtDataEnd();
}

// --- IMA ADPCM -------------------------------------------------------------------------------

ImaAdpcmBlockCursor::ImaAdpcmBlockCursor(StreamCursor* stream, const WavHeader* header)
    : AdpcmBlockCursor(stream, header) {
    const int32_t channels = header->channels;
    const int32_t align = header->blockAlign;
    if (channels < 1 || channels > kMaxChannels) {
        Fail("IMA ADPCM takes 1 to 8 channels");
        return;
    }
    // Each channel's header is 4 bytes; the data comes in groups of 4 bytes per channel.
    if (header->bitsPerSample != 4 || align <= 4 * channels || (align - 4 * channels) % (4 * channels) != 0) {
        Fail("IMA ADPCM blocks of this layout are not decoded");
        return;
    }
    // Two nibbles per byte after the headers, plus the one sample each header carries: a 36-byte
    // mono block gives (36 - 4) * 2 + 1 = 65 frames, and so does a 72-byte stereo block.
    Start((align - 4 * channels) * 2 / channels + 1);
}

int32_t ImaAdpcmBlockCursor::DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) {
    return DecodeImaAdpcmBlock(block, bytes, header_->channels, out);
}

// Writes interleaved frames but decodes one channel at a time, stepping over the other channels'
// groups and output slots. Each channel's header holds its first sample and step index. Bytes that
// do not complete a group for all channels are dropped.
int32_t DecodeImaAdpcmBlock(const uint8_t* block, int32_t bytes, int channels, int16_t* out) {
    if (bytes < 4 * channels) return 0;
    const int32_t groups = (bytes - 4 * channels) / (4 * channels);
    const int32_t frames = 1 + 8 * groups;
    if (!out) return frames;
    for (int c = 0; c < channels; ++c) {
        const uint8_t* head = block + 4 * c;
        int32_t sample = LoadI16(head);
        // A step index past the table's end is taken as its last entry.
        int index = std::min<int>(head[2], kImaMaxIndex);
        out[c] = int16_t(sample);
        const uint8_t* data = block + 4 * channels + 4 * c;
        int16_t* o = out + channels + c;
        for (int32_t g = 0; g < groups; ++g, data += 4 * channels) {
            for (int b = 0; b < 4; ++b) {
                const uint8_t byte = data[b];
                for (int half = 0; half < 2; ++half) {
                    // The low nibble comes first in time, the reverse of the Microsoft coding.
                    const int n = half ? byte >> 4 : byte & 0x0F;
                    const int step = kImaSteps[index];
                    // Adds step / 8 and, for each set bit, step, step / 2 or step / 4. The shifts
                    // must stay separate because their rounding shapes the result: step 7 with
                    // nibble 7 gives 0 + 7 + 3 + 1 = 11, where 7 * 15 / 8 would give 13.
                    int diff = step >> 3;
                    if (n & 4) diff += step;
                    if (n & 2) diff += step >> 1;
                    if (n & 1) diff += step >> 2;
                    sample = (n & 8) ? sample - diff : sample + diff;
                    sample = sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample;
                    // The index moves after the sample is built, so a nibble sets the step of the
                    // next one: index 0 and nibble 7 lead to index 8 and step 16.
                    index += kImaIndexSteps[n];
                    index = index < 0 ? 0 : index > kImaMaxIndex ? kImaMaxIndex : index;
                    *o = int16_t(sample);
                    o += channels;
                }
            }
        }
    }
    return frames;
}

// --- Microsoft ADPCM -------------------------------------------------------------------------

MsAdpcmBlockCursor::MsAdpcmBlockCursor(StreamCursor* stream, const WavHeader* header)
    : AdpcmBlockCursor(stream, header) {
    const int32_t channels = header->channels;
    const int32_t align = header->blockAlign;
    if (channels < 1 || channels > 2) {
        Fail("Microsoft ADPCM takes 1 or 2 channels");
        return;
    }
    // The extension follows the 16 standard bytes of the "fmt " chunk, wherever that chunk is.
    const int32_t extension = int32_t(header->fmtSize) - 16;
    if (extension < 6 || extension > kMaxExtension) {
        Fail("the Microsoft ADPCM extension has a length that does not hold its coefficients");
        return;
    }
    uint8_t bytes[kMaxExtension];
    if (stream->Seek(header->fmtOffset + 16, kFromStart) != 0 || stream->Read(bytes, extension) != extension) {
        Fail("the Microsoft ADPCM extension cannot be read");
        return;
    }
    const int32_t samplesPerBlock = LoadU16(bytes + 2);
    coefficientCount_ = LoadU16(bytes + 4);
    // The count is held against the bytes read before the loop uses it: 7 pairs need 6 + 28 = 34
    // bytes, hence a "fmt " chunk of 50.
    if (coefficientCount_ > kMaxCoefficients || 6 + 4 * coefficientCount_ > extension) {
        Fail("the Microsoft ADPCM extension holds fewer coefficients than it counts");
        return;
    }
    for (int i = 0; i < coefficientCount_; ++i) {
        coefficients_[i][0] = LoadI16(bytes + 6 + 4 * i);
        coefficients_[i][1] = LoadI16(bytes + 8 + 4 * i);
    }
    // Seek and the frame count depend on the stated samples per block, so it has to agree with the
    // block align: 256 bytes mono give (256 - 7) * 2 + 2 = 500.
    if (header->bitsPerSample != 4 || align <= 7 * channels ||
        samplesPerBlock != (align - 7 * channels) * 2 / channels + 2) {
        Fail("Microsoft ADPCM blocks of this layout are not decoded");
        return;
    }
    Start(samplesPerBlock);
}

namespace {

struct MsChannel {
    int32_t c1, c2, delta, s1, s2;

    // One nibble: the prediction from the last two samples plus the scaled nibble, then the
    // delta adapts (never below 16). The sum of products can reach 2^31 and takes 64 bits; a
    // corrupt file could drive the delta without end, so it is held at 2^21, far beyond what
    // any sample needs, where its next product still fits 32 bits.
    int16_t Next(int n) {
        // The nibble counts as signed here (15 means -1) but indexes the adaptation table
        // unsigned. With c1 256, c2 0, s1 100 and delta 16, nibble 15 gives 100 - 16 = 84; the
        // delta would fall to 14 and is held at 16.
        const int signedN = n >= 8 ? n - 16 : n;
        const int64_t predicted = ((int64_t(s1) * c1 + int64_t(s2) * c2) >> 8) + signedN * delta;
        const int16_t sample = Clamp16(predicted);
        int32_t next = (delta * kMsAdaptation[n]) >> 8;
        delta = next < 16 ? 16 : next > (1 << 21) ? (1 << 21) : next;
        s2 = s1;
        s1 = sample;
        return sample;
    }
};

} // namespace

int32_t MsAdpcmBlockCursor::DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) {
    return DecodeMsAdpcmBlock(block, bytes, header_->channels, coefficients_, out);
}

// The block header groups its fields by kind: a predictor byte per channel, then the deltas, then
// the newer samples, then the older ones.
int32_t DecodeMsAdpcmBlock(const uint8_t* block, int32_t bytes, int channels, const int16_t (*coefficients)[2],
                           int16_t* out) {
    if (bytes < 7 * channels) return 0;
    const int32_t frames = (bytes - 7 * channels) * 2 / channels + 2;
    if (!out) return frames;
    MsChannel state[2];
    for (int c = 0; c < channels; ++c) {
        // A predictor beyond the file's coefficients uses zeros (the table is cleared).
        const uint8_t predictor = block[c];
        state[c].c1 = coefficients[predictor][0];
        state[c].c2 = coefficients[predictor][1];
        state[c].delta = LoadI16(block + channels + 2 * c);
        state[c].s1 = LoadI16(block + 3 * channels + 2 * c);
        state[c].s2 = LoadI16(block + 5 * channels + 2 * c);
        // s2 is the older of the two stored samples, so it is the first frame out.
        out[c] = int16_t(state[c].s2);
        out[channels + c] = int16_t(state[c].s1);
    }
    int16_t* o = out + 2 * channels;
    const uint8_t* data = block + 7 * channels;
    const uint8_t* end = block + bytes;
    // The high nibble first: in stereo it is the first channel's, the low one the second's.
    if (channels == 2) {
        MsChannel left = state[0], right = state[1];
        for (; data < end; ++data, o += 2) {
            o[0] = left.Next(*data >> 4);
            o[1] = right.Next(*data & 0x0F);
        }
    } else {
        MsChannel mono = state[0];
        for (; data < end; ++data, o += 2) {
            o[0] = mono.Next(*data >> 4);
            o[1] = mono.Next(*data & 0x0F);
        }
    }
    return frames;
}

} // namespace sonra
