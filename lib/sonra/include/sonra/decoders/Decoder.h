#pragma once
// A decoder factory stands for one coding format of one sound; its cursors read a stream
// cursor and produce interleaved signed 16-bit PCM (plain PCM at its own depth), can loop,
// rewind and seek.
#include "sonra/SonraObject.h"
#include "sonra/decoders/AudioFormat.h"

#include <cstdint>

namespace sonra {

class StreamCursor;
class DecoderCursor;

// The format codes of the sound pack, which are the decoders' registry indices.
enum DecoderType : int {
    kDecoderRaw = 0,
    kDecoderWav = 1,
    kDecoderVorbis = 2,
    kDecoderMpc = 3,
    kDecoderMusicStream = 4,
};

class DecoderFactory : public SonraObject {
public:
    virtual ~DecoderFactory() = default;
    // Null only when memory runs out; a cursor that cannot decode reports zero channels.
    virtual DecoderCursor* CreateCursor(StreamCursor* stream) = 0;
    virtual void DestroyCursor(DecoderCursor* cursor);
    virtual int Type() const = 0;
    // The raw factory's format; null for the others.
    virtual const AudioFormat* GetParams() const { return nullptr; }
};

class DecoderCursor : public SonraObject {
public:
    DecoderCursor(DecoderFactory* factory, StreamCursor* stream) : factory_(factory), stream_(stream) {}
    virtual ~DecoderCursor() = default;
    DecoderCursor(const DecoderCursor&) = delete;
    DecoderCursor& operator=(const DecoderCursor&) = delete;

    // Bytes produced into the buffer (whole frames).
    virtual int32_t Decode(void* buffer, int32_t bytes) = 0;
    // Decodes into the buffer *data designates; the raw cursor over memory may instead point
    // *data at the stream's own bytes.
    virtual int32_t DecodeInPlace(void** data, int32_t bytes);
    virtual bool HasData() = 0;
    // Back to sample frame 0.
    virtual void Rewind() { Seek(0); }
    virtual int32_t GetRollbackLimit() const { return 0; }
    virtual void RollBack(int32_t) {}
    // 0, or -1 for a frame the cursor cannot reach.
    virtual int Seek(int32_t frame) = 0;
    virtual void SetLoop(bool loop) { loop_ = loop; }
    virtual bool SourceReadsInPlace() const { return false; }
    // Interactive music: moves to the entry of that name (false when there is none).
    virtual bool SetStateByName(const char*) { return false; }

    StreamCursor* GetStreamCursor() const { return stream_; }
    DecoderFactory* GetFactory() const { return factory_; }
    const AudioFormat& GetFormat() const { return format_; }
    bool IsLooping() const { return loop_; }

protected:
    AudioFormat format_;
    DecoderFactory* factory_;
    StreamCursor* stream_;
    bool loop_ = false;
};

} // namespace sonra
