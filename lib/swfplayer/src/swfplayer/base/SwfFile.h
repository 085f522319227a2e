#pragma once
// The player's file: a handle with a record of operations, so that one reader (the movie bit
// stream) works on a framework file, on a read buffer in front of another file, and on a zlib
// inflater in front of another file.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

class SwfByteBuffer;

class SwfFile : public SwfAllocated {
public:
    // Bytes delivered into destination (0 at the end or on error).
    using ReadFn = int32_t (*)(void* destination, int32_t count, void* handle);
    using WriteFn = int32_t (*)(const void* source, int32_t count, void* handle);
    // Seeks to an absolute position: a status (framework files) or the resulting position
    // (readers).
    using SeekFn = int32_t (*)(int32_t position, void* handle);
    using SeekToEndFn = int32_t (*)(void* handle);
    using TellFn = int32_t (*)(void* handle);
    using IsEofFn = bool (*)(void* handle);
    // 0, or an error code.
    using CloseFn = int32_t (*)(void* handle);

    // Framework-file seek statuses.
    static constexpr int32_t kSeekOk = 0;
    static constexpr int32_t kSeekFailed = 4;
    // Inflating close: zlib's end call failed.
    static constexpr int32_t kCloseInflateFailed = 5;

    SwfFile() = default;
    SwfFile(void* handle, ReadFn read, WriteFn write, SeekFn seek, SeekToEndFn seekToEnd, TellFn tell,
            IsEofFn isEof, CloseFn close);
    SwfFile(const SwfFile&) = delete;
    SwfFile& operator=(const SwfFile&) = delete;
    // Closes the file.
    ~SwfFile();

    // Opens a file through the process's host interface (mode "rb" for movies). error stays 1
    // and the operations null when the host has none or gives one that is not open.
    void openHostFile(const char* path, const char* mode);

    // Reads into the buffer's block from its start, count bytes (-1: the buffer's size, and
    // never more than its capacity), until the end, a read that delivers nothing or an error.
    // Returns the bytes read.
    int32_t readInto(SwfByteBuffer* buffer, int32_t count);

    // The operations, safe on a file without them.
    int32_t readBytes(void* destination, int32_t count) { return read && count > 0 ? read(destination, count, handle) : 0; }
    int32_t seekTo(int32_t position) { return seek ? seek(position, handle) : -1; }
    int32_t seekEnd() { return seekToEnd ? seekToEnd(handle) : -1; }
    int32_t position() { return tell ? tell(handle) : 0; }
    bool atEnd() { return isEof ? isEof(handle) : true; }
    // Closes now (the destructor then has nothing left to close); the close result.
    int32_t closeFile();

    void* handle = nullptr;
    ReadFn read = nullptr;
    WriteFn write = nullptr;
    SeekFn seek = nullptr;
    SeekToEndFn seekToEnd = nullptr;
    TellFn tell = nullptr;
    IsEofFn isEof = nullptr;
    CloseFn close = nullptr;
    // 0 when usable, 1 when opening failed.
    int32_t error = 0;
};

// A reader that fetches its source in 4096-byte chunks; seeks inside the chunk it holds touch
// no source. It does not own the source.
SwfFile* make_buffered_reader(SwfFile* source);
// A reader that inflates a zlib stream read from its source (from the source's position
// now). A backward seek restarts inflation; closing leaves the source right after the
// compressed stream. It does not own the source.
SwfFile* make_inflating_reader(SwfFile* source);
// Whether an inflating reader met a zlib error or a cut stream (false for other files).
bool swf_inflating_reader_failed(const SwfFile* file);

} // namespace swfplayer
