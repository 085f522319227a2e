#pragma once
#include "kzf/io/FileFlags.h"

#include <cstdint>

namespace kzf {

class IOStream;

// Called on the reader thread when an asynchronous read ends: the byte count, or -1 when a
// chunk could not be read whole.
using ReadASyncCallback = void (*)(int32_t result, IOStream* stream, void* userData);

// The base of the framework's streams. Data operations answer 0 here; byte counts are -1 on
// failure. While the stream is locked, open, read, write and seek fail with error 11.
class IOStream {
public:
    IOStream() = default;
    virtual ~IOStream() = default;
    IOStream(const IOStream&) = delete;
    IOStream& operator=(const IOStream&) = delete;

    virtual void Close() {}
    virtual int32_t Read(void* buffer, uint32_t size);
    // Reads at an absolute offset without moving the position.
    virtual int32_t ReadAt(void* buffer, uint32_t size, uint32_t offset);
    virtual int32_t Write(const void* buffer, uint32_t size);
    // Queues a read for the reader thread; the callback gets the result there.
    virtual int ReadASync(void* buffer, uint32_t size, uint32_t offset, ReadASyncCallback callback, void* userData);
    virtual bool CanReadAt() const { return true; }
    virtual bool CanReadASync() const { return true; }
    virtual bool CanSeek() const { return true; }
    virtual bool IsWritable() const { return false; }
    virtual bool IsReadable() const { return false; }
    virtual uint32_t GetSize() const { return size_; }
    virtual bool CanPeek() const { return true; }
    // whence: 0 from the start, 1 from the position, 2 from the end.
    virtual int Seek(int32_t offset, int whence);
    virtual uint32_t Tell() const { return position_; }
    // Reads without moving the position.
    virtual int32_t Peek(void* buffer, uint32_t size);

    bool IsEOF() const { return Tell() >= GetSize(); }
    bool IsOpen() const { return open_; }
    int32_t GetError() const { return error_; }
    bool IsLocked() const { return locked_; }
    void SetLocked(bool locked) { locked_ = locked; }

protected:
    friend class StdioFileBackend;

    int32_t error_ = kStreamOk;
    bool open_ = false;
    bool locked_ = false;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

} // namespace kzf
