/*
 * Gives the player one file type, SwfFile, whose work is done by a handle and a set of function
 * pointers. The handle is a host file stream, a buffered reader or an inflating reader; the last
 * two draw on another SwfFile, so they can be stacked. Such a reader neither closes nor deletes
 * its source, which has to outlive it. All three are read-only: their write functions return 0.
 * Closing frees the handle's state.
 */
#include "swfplayer/base/SwfFile.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfByteBuffer.h"

#include "kzf/io/FileStream.h"

#include <zlib.h>

#include <cstring>

namespace swfplayer {

SwfFile::SwfFile(void* h, ReadFn r, WriteFn w, SeekFn s, SeekToEndFn se, TellFn t, IsEofFn e, CloseFn c)
    : handle(h), read(r), write(w), seek(s), seekToEnd(se), tell(t), isEof(e), close(c) {}

SwfFile::~SwfFile() {
    closeFile();
}

// Clearing the pointers makes a second call, such as the destructor's, do nothing and return 0.
int32_t SwfFile::closeFile() {
    int32_t result = 0;
    if (close) result = close(handle);
    handle = nullptr;
    read = nullptr;
    write = nullptr;
    seek = nullptr;
    seekToEnd = nullptr;
    tell = nullptr;
    isEof = nullptr;
    close = nullptr;
    return result;
}

// --- framework files ------------------------------------------------------------------------

namespace {

kzf::FileStream* hostStream(void* handle) {
    return static_cast<kzf::FileStream*>(handle);
}

int32_t hostRead(void* destination, int32_t count, void* handle) {
    if (count <= 0) return 0;
    int32_t n = hostStream(handle)->Read(destination, uint32_t(count));
    // A negative result counts as no bytes, so callers need to test only for 0.
    return n > 0 ? n : 0;
}

int32_t hostWrite(const void*, int32_t, void*) {
    return 0;
}

int32_t hostSeek(int32_t position, void* handle) {
    kzf::FileStream* f = hostStream(handle);
    f->Seek(position, 0);
    // The stream's position is read back to find out whether the seek took effect.
    return position >= 0 && f->Tell() == uint32_t(position) ? SwfFile::kSeekOk : SwfFile::kSeekFailed;
}

int32_t hostSeekToEnd(void* handle) {
    hostStream(handle)->Seek(0, 2);
    return 0;
}

int32_t hostTell(void* handle) {
    return int32_t(hostStream(handle)->Tell());
}

bool hostIsEof(void* handle) {
    kzf::FileStream* f = hostStream(handle);
    // True as soon as the position reaches the size, without a read having to fail first.
    return f->Tell() >= f->GetSize();
}

int32_t hostClose(void* handle) {
    delete hostStream(handle);
    return 0;
}

} // namespace

void SwfFile::openHostFile(const char* path, const char* mode) {
    closeFile();
    // Assumed failed until the stream is open, so each early return below leaves the error set.
    error = 1;
    FlashHostInterface* host = swf_get_host_interface();
    if (!host || !path) return;
    kzf::FileStream* stream = host->openFile(path, mode);
    if (!stream) return;
    if (!stream->IsOpen()) {
        delete stream;
        return;
    }
    handle = stream;
    read = hostRead;
    write = hostWrite;
    seek = hostSeek;
    seekToEnd = hostSeekToEnd;
    tell = hostTell;
    isEof = hostIsEof;
    close = hostClose;
    error = 0;
}

// Reads until count bytes have arrived, going on after short reads. A count of -1 stands for the
// buffer's size, and the capacity is the upper limit: with size 100 and capacity 256, -1 asks for
// 100 bytes and 1000 for 256. The buffer's own size is not changed; the caller gets the number
// read.
int32_t SwfFile::readInto(SwfByteBuffer* buffer, int32_t count) {
    if (!buffer) return 0;
    if (count == -1) count = buffer->size();
    if (count > buffer->capacity()) count = buffer->capacity();
    int32_t got = 0;
    while (got < count && error == 0 && !atEnd()) {
        int32_t n = readBytes(buffer->data() + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

// --- buffered reader -------------------------------------------------------------------------

namespace {

constexpr int32_t kChunk = 4096;

// buffer[0] lies at bufferStart in the source, offset bytes are already consumed and remaining are
// still unread. Their sum is what the last refill brought, and bufferStart + offset is the
// position the reader reports.
struct BufferedReader : SwfAllocated {
    SwfFile* source = nullptr;
    uint8_t buffer[kChunk];
    int32_t bufferStart = 0;
    int32_t remaining = 0;
    int32_t offset = 0;
};

BufferedReader* buffered(void* handle) {
    return static_cast<BufferedReader*>(handle);
}

int32_t bufferedRead(void* destination, int32_t count, void* handle) {
    BufferedReader* r = buffered(handle);
    uint8_t* out = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    while (count > 0) {
        // Refills only when nothing is left. With 10 bytes held, a read of 5000 copies 10, then
        // 4096 from one refill and 894 from the next.
        if (r->remaining == 0) {
            r->bufferStart = r->source->position();
            int32_t n = r->source->readBytes(r->buffer, kChunk);
            r->remaining = n > 0 ? n : 0;
            r->offset = 0;
            if (r->remaining == 0) break;
        }
        int32_t n = count < r->remaining ? count : r->remaining;
        std::memcpy(out + copied, r->buffer + r->offset, size_t(n));
        r->offset += n;
        r->remaining -= n;
        copied += n;
        count -= n;
    }
    return copied;
}

int32_t bufferedWrite(const void*, int32_t, void*) {
    return 0;
}

int32_t bufferedSeek(int32_t position, void* handle) {
    BufferedReader* r = buffered(handle);
    int32_t held = r->offset + r->remaining;
    // Inside the held bytes, consumed ones included, only the offset moves. With 4096 bytes held
    // from 8192, positions 8192 to 12287 need no access to the source.
    if (held > 0 && position >= r->bufferStart && position < r->bufferStart + held) {
        r->offset = position - r->bufferStart;
        r->remaining = held - r->offset;
        return position;
    }
    r->source->seekTo(position);
    // Takes the place the source really reached, which may differ from the one asked for.
    r->bufferStart = r->source->position();
    r->offset = 0;
    r->remaining = 0;
    return r->bufferStart;
}

int32_t bufferedSeekToEnd(void* handle) {
    BufferedReader* r = buffered(handle);
    r->source->seekEnd();
    r->bufferStart = r->source->position();
    r->remaining = 0;
    r->offset = 0;
    return 0;
}

int32_t bufferedTell(void* handle) {
    BufferedReader* r = buffered(handle);
    return r->bufferStart + r->offset;
}

bool bufferedIsEof(void* handle) {
    BufferedReader* r = buffered(handle);
    // The source may be at its end while bytes read ahead still wait here, so both have to be used
    // up.
    return r->remaining == 0 && r->source->atEnd();
}

int32_t bufferedClose(void* handle) {
    delete buffered(handle);
    return 0;
}

} // namespace

SwfFile* make_buffered_reader(SwfFile* source) {
    BufferedReader* r = new BufferedReader;
    if (!r) return nullptr;
    r->source = source;
    SwfFile* file = new SwfFile(r, bufferedRead, bufferedWrite, bufferedSeek, bufferedSeekToEnd, bufferedTell,
                                bufferedIsEof, bufferedClose);
    // No SwfFile took over the reader, so it has to be freed here.
    if (!file) delete r;
    return file;
}

// --- inflating reader ------------------------------------------------------------------------

namespace {

// position counts inflated bytes, while sourceStart is where the compressed stream begins in the
// source. Once failed is set, nothing more is delivered. zlibReady records whether there is zlib
// state to end on closing.
struct InflatingReader : SwfAllocated {
    SwfFile* source = nullptr;
    z_stream zs{};
    bool zlibReady = false;
    int32_t sourceStart = 0;
    int32_t position = 0;
    uint8_t atEnd = 0;
    uint8_t input[kChunk];
    int32_t failed = 0;
};

InflatingReader* inflating(void* handle) {
    return static_cast<InflatingReader*>(handle);
}

voidpf zlibAlloc(voidpf, uInt items, uInt size) {
    // Widened before multiplying, so the product is not cut to zlib's 32-bit uInt where size_t is
    // wider.
    return swf_malloc(size_t(items) * size);
}

void zlibFree(voidpf, voidpf block) {
    swf_free(block);
}

// Inflates up to count bytes into destination; the bytes delivered.
int32_t inflateInto(InflatingReader* r, uint8_t* destination, int32_t count) {
    if (r->failed || r->atEnd || count <= 0) return 0;
    r->zs.next_out = destination;
    r->zs.avail_out = uInt(count);
    while (r->zs.avail_out > 0) {
        if (r->zs.avail_in == 0) {
            int32_t n = r->source->readBytes(r->input, kChunk);
            if (n <= 0) {
                // The source ended inside the compressed stream: a cut file.
                r->failed = 1;
                break;
            }
            r->zs.next_in = r->input;
            r->zs.avail_in = uInt(n);
        }
        int result = inflate(&r->zs, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            r->atEnd = 1;
            break;
        }
        if (result != Z_OK) {
            r->failed = 1;
            break;
        }
    }
    // Bytes inflated before the end or a failure still count: 4096 asked for with 1000 left
    // unfilled gives 3096.
    int32_t delivered = count - int32_t(r->zs.avail_out);
    r->position += delivered;
    return delivered;
}

int32_t inflatingRead(void* destination, int32_t count, void* handle) {
    return inflateInto(inflating(handle), static_cast<uint8_t*>(destination), count);
}

int32_t inflatingWrite(const void*, int32_t, void*) {
    return 0;
}

// A deflate stream can't be entered in the middle, so going back restarts it and going forward
// inflates and discards. From 10000 back to 9000 means inflating 9000 bytes again, in steps of
// 4096, 4096 and 808. A target beyond the end stops at the end, and the position reached is
// returned.
int32_t inflatingSeek(int32_t target, void* handle) {
    InflatingReader* r = inflating(handle);
    if (r->failed) return r->position;
    if (target < r->position) {
        if (inflateReset(&r->zs) != Z_OK) {
            r->failed = 1;
            return r->position;
        }
        r->atEnd = 0;
        r->zs.next_in = r->input;
        // Input left from the old place must be dropped, or it would be taken for the start of the
        // stream.
        r->zs.avail_in = 0;
        r->source->seekTo(r->sourceStart);
        r->position = 0;
    }
    uint8_t scratch[kChunk];
    while (r->position < target && !r->failed) {
        int32_t step = target - r->position < kChunk ? target - r->position : kChunk;
        if (inflateInto(r, scratch, step) == 0) break;
    }
    return r->position;
}

// The inflated length is not known beforehand, so the rest is inflated to find the end.
int32_t inflatingSeekToEnd(void* handle) {
    InflatingReader* r = inflating(handle);
    uint8_t scratch[kChunk];
    while (!r->failed && inflateInto(r, scratch, kChunk) > 0) {
    }
    return r->position;
}

int32_t inflatingTell(void* handle) {
    return inflating(handle)->position;
}

bool inflatingIsEof(void* handle) {
    // Set when inflate reports the end of the stream, not worked out from a count of bytes.
    return inflating(handle)->atEnd != 0;
}

int32_t inflatingClose(void* handle) {
    InflatingReader* r = inflating(handle);
    int32_t result = 0;
    if (r->zlibReady) {
        // Input read ahead but not consumed belongs to whatever follows the stream.
        if (r->zs.avail_in > 0) r->source->seekTo(r->source->position() - int32_t(r->zs.avail_in));
        // Has to come before the delete, as zlib's own blocks are reached through zs.
        if (inflateEnd(&r->zs) != Z_OK) result = SwfFile::kCloseInflateFailed;
    }
    delete r;
    return result;
}

} // namespace

SwfFile* make_inflating_reader(SwfFile* source) {
    InflatingReader* r = new InflatingReader;
    if (!r) return nullptr;
    r->source = source;
    // The stream starts wherever the source stands now, so anything in front of it must have been
    // read already.
    r->sourceStart = source->position();
    r->zs.zalloc = zlibAlloc;
    r->zs.zfree = zlibFree;
    r->zs.opaque = nullptr;
    r->zs.next_in = r->input;
    r->zs.avail_in = 0;
    if (inflateInit(&r->zs) == Z_OK) {
        r->zlibReady = true;
    } else {
        // The file is still handed out; its reads deliver 0 bytes, and swf_inflating_reader_failed
        // tells why.
        r->failed = 1;
    }
    SwfFile* file = new SwfFile(r, inflatingRead, inflatingWrite, inflatingSeek, inflatingSeekToEnd, inflatingTell,
                                inflatingIsEof, inflatingClose);
    // Closing, rather than a plain delete, also releases the zlib state.
    if (!file) inflatingClose(r);
    return file;
}

bool swf_inflating_reader_failed(const SwfFile* file) {
    // The read function shows that the handle is an InflatingReader before it is cast. A closed
    // file has none, so the answer is then false.
    return file && file->read == inflatingRead && inflating(file->handle)->failed != 0;
}

} // namespace swfplayer
