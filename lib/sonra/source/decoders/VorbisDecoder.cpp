#include "sonra/decoders/VorbisDecoder.h"

#include "sonra/decoders/StreamSource.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdio_ext.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace sonra {

namespace {

constexpr size_t kFileBuffer = 16384;

// Debian's stb_vorbis reads through a C stream: the cursor hands it one whose reads and seeks
// go to the stream cursor, so that memory, folder and archive sources all decode the same way.
ssize_t CursorRead(void* cookie, char* buffer, size_t size) {
    StreamCursor* stream = static_cast<StreamCursor*>(cookie);
    int32_t n = stream->Read(buffer, int32_t(size > INT32_MAX ? INT32_MAX : size));
    return n < 0 ? -1 : n;
}

int CursorSeek(void* cookie, off64_t* offset, int whence) {
    StreamCursor* stream = static_cast<StreamCursor*>(cookie);
    if (*offset < INT32_MIN + 1 || *offset > INT32_MAX) return -1;
    const int32_t off = int32_t(*offset);
    int result;
    switch (whence) {
    case SEEK_SET: result = stream->Seek(off, kFromStart); break;
    case SEEK_CUR: result = stream->Seek(off, kFromCurrent); break;
    // The cursor counts back from the last byte: size + off is size - 1 - (-off - 1).
    case SEEK_END: result = stream->Seek(-off - 1, kFromEnd); break;
    default: return -1;
    }
    if (result != 0) return -1;
    const int32_t at = stream->Tell();
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int CursorClose(void*) {
    return 0;
}

} // namespace

DecoderCursor* VorbisDecoderFactory::CreateCursor(StreamCursor* stream) {
    return new VorbisDecoderCursor(this, stream);
}

uint32_t VorbisDecoderFactory::StreamLength(stb_vorbis* vorbis) {
    std::lock_guard<std::mutex> guard(lengthMutex_);
    if (!lengthKnown_) {
        length_ = stb_vorbis_stream_length_in_samples(vorbis);
        lengthKnown_ = true;
    }
    return length_;
}

VorbisDecoderCursor::VorbisDecoderCursor(VorbisDecoderFactory* factory, StreamCursor* stream)
    : DecoderCursor(factory, stream) {
    if (!stream) return;
    cookie_io_functions_t io{&CursorRead, nullptr, &CursorSeek, &CursorClose};
    file_ = fopencookie(stream, "rb", io);
    if (!file_) return;
    // The decoder takes most of its bytes one at a time: a cursor belongs to one thread at a
    // time, so the stream takes no lock per byte, and its buffer is the engine's.
    __fsetlocking(file_, FSETLOCKING_BYCALLER);
    fileBuffer_ = static_cast<char*>(SonraAlloc(kFileBuffer));
    if (fileBuffer_) setvbuf(file_, fileBuffer_, _IOFBF, kFileBuffer);
    int error = 0;
    vorbis_ = stb_vorbis_open_file(file_, 0, &error, nullptr);
    if (!vorbis_) {
        Log("Ogg Vorbis: the stream does not open (error %d)", error);
        return;
    }
    stb_vorbis_info info = stb_vorbis_get_info(vorbis_);
    if (info.channels < 1 || info.sample_rate == 0 || info.sample_rate > INT32_MAX) {
        Log("Ogg Vorbis: %d channels at %u Hz are not played", info.channels, info.sample_rate);
        return;
    }
    format_.channels = info.channels;
    format_.sampleRate = int32_t(info.sample_rate);
    format_.bitsPerSample = 16;
    const uint32_t length = factory->StreamLength(vorbis_);
    format_.totalFrames = int32_t(length > INT32_MAX ? INT32_MAX : length);
}

VorbisDecoderCursor::~VorbisDecoderCursor() {
    if (vorbis_) stb_vorbis_close(vorbis_);
    if (file_) std::fclose(file_);
    SonraFree(fileBuffer_);
}

int32_t VorbisDecoderCursor::Decode(void* buffer, int32_t bytes) {
    if (!vorbis_ || !buffer || bytes <= 0 || format_.channels == 0) return 0;
    const int channels = format_.channels;
    const int shorts = bytes / 2 / channels * channels;
    if (shorts == 0) return 0;
    int frames = stb_vorbis_get_samples_short_interleaved(vorbis_, channels, static_cast<short*>(buffer), shorts);
    if (frames < 0) frames = 0;
    played_ += frames;
    if (frames == 0 || played_ >= format_.totalFrames) {
        if (loop_)
            Rewind();
        else if (frames == 0)
            // The stream ended before the length its last page states: it ends here.
            played_ = format_.totalFrames;
    }
    return frames * channels * 2;
}

bool VorbisDecoderCursor::HasData() {
    if (!stream_ || !vorbis_) return false;
    if (loop_ && played_ >= format_.totalFrames) Rewind();
    return played_ < format_.totalFrames;
}

int VorbisDecoderCursor::Seek(int32_t frame) {
    if (!vorbis_ || frame != 0) return -1;
    if (!stb_vorbis_seek_start(vorbis_)) return -1;
    played_ = 0;
    return 0;
}

} // namespace sonra
