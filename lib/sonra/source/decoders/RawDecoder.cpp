/*
 * Passes uncompressed sample bytes from the stream to the caller unchanged. The format comes from
 * the factory's parameters, as nothing in the stream describes it. Looping rewinds the stream
 * cursor, which alone keeps the position.
 */
#include "sonra/decoders/RawDecoder.h"

#include "sonra/decoders/StreamSource.h"

#include <climits>

namespace sonra {

RawDecoderFactory::RawDecoderFactory(const AudioFormat* format) {
    if (format) params_ = *format;
}

DecoderCursor* RawDecoderFactory::CreateCursor(StreamCursor* stream) {
    return new RawDecoderCursor(this, stream);
}

RawDecoderCursor::RawDecoderCursor(RawDecoderFactory* factory, StreamCursor* stream) : DecoderCursor(factory, stream) {
    format_ = *factory->GetParams();
}

int32_t RawDecoderCursor::Decode(void* buffer, int32_t bytes) {
    if (!stream_ || !buffer || bytes <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t gathered = 0;
    while (gathered < bytes) {
        int32_t n = stream_->Read(out + gathered, bytes - gathered);
        if (n <= 0) break;
        gathered += n;
        // Rewinding inside the loop fills the whole request: 2500 bytes from a 1000-byte stream
        // come as 1000, 1000 and 500.
        if (loop_ && stream_->AtEnd() && stream_->Seek(0, kFromStart) != 0) break;
    }
    return gathered;
}

int32_t RawDecoderCursor::DecodeInPlace(void** data, int32_t bytes) {
    if (!stream_ || !data) return 0;
    if (!stream_->ReadsInPlace()) return *data ? Decode(*data, bytes) : 0;
    // May return less than asked even when looping, since one pointer cannot run from the end back
    // to the start.
    int32_t n = stream_->ReadInPlace(data, bytes);
    if (loop_ && stream_->AtEnd()) stream_->Seek(0, kFromStart);
    return n;
}

bool RawDecoderCursor::HasData() {
    if (!stream_) return false;
    if (loop_ && stream_->AtEnd()) stream_->Seek(0, kFromStart);
    return !stream_->AtEnd();
}

int RawDecoderCursor::Seek(int32_t frame) {
    if (!stream_ || frame < 0 || frame > format_.totalFrames) return -1;
    // Frame 1000 of 16-bit stereo is byte 4000. The product is taken in 64 bits so that the range
    // test sees the true value.
    int64_t offset = int64_t(frame) * format_.channels * (format_.bitsPerSample / 8);
    if (offset > INT32_MAX) return -1;
    return stream_->Seek(int32_t(offset), kFromStart) == 0 ? 0 : -1;
}

bool RawDecoderCursor::SourceReadsInPlace() const {
    return stream_ && stream_->ReadsInPlace();
}

} // namespace sonra
