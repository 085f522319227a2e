#pragma once
#include "kzf/io/IOStream.h"

#include <atomic>
#include <cstdio>

namespace kzf {

class FileStream;

// Standard I/O under a FileStream: the stream's size and position records are kept by the
// stream; the back end sets them on open.
class StdioFileBackend {
public:
    explicit StdioFileBackend(FileStream* stream) : stream_(stream) {}
    virtual ~StdioFileBackend();
    StdioFileBackend(const StdioFileBackend&) = delete;
    StdioFileBackend& operator=(const StdioFileBackend&) = delete;

    // Needs the read or the write flag. Refuses folders and files of 4 GiB or more.
    virtual bool Open(const char* path, uint32_t flags);
    // False when buffered data could not be written.
    virtual bool Close();
    virtual bool Seek(int64_t offset, int whence);
    virtual int64_t Tell();
    virtual int32_t Read(void* buffer, uint32_t size);
    // A positioned read: -1 with errno set on failure.
    virtual int32_t ReadAt(void* buffer, uint32_t size, uint32_t offset);
    virtual int32_t Write(const void* buffer, uint32_t size);
    // Pushes buffered writes to the file (and, with toDisk, to the disk); false on failure.
    virtual bool Flush(bool toDisk);

    bool IsOpen() const { return file_ != nullptr; }

private:
    FileStream* stream_;
    FILE* file_ = nullptr;
};

// A file with synchronous reads and writes, positioned reads and asynchronous reads served by
// the one reader thread. A path is resolved against the folders of the file-system root
// (kzf::FileSystem) by the location bits of its flags.
class FileStream : public IOStream {
public:
    FileStream();
    FileStream(const char* path, uint32_t flags);
    // Closes (waiting for queued reads).
    ~FileStream() override;

    // 1 when open (and, with kFileChecksum, verified); else 0 with the error code set.
    int Open(const char* path, uint32_t flags);
    // Waits until none of the stream's asynchronous reads is queued, then closes the file.
    void Close() override;
    // Close, and whether the data written reached the file (false when buffered data could
    // not be written; true for a stream that was not open).
    bool CloseChecked();

    int32_t Read(void* buffer, uint32_t size) override;
    int32_t ReadAt(void* buffer, uint32_t size, uint32_t offset) override;
    int32_t Write(const void* buffer, uint32_t size) override;
    // Always 1; the callback runs on the reader thread, in chunks of 16384 bytes read with
    // yields between them.
    int ReadASync(void* buffer, uint32_t size, uint32_t offset, ReadASyncCallback callback, void* userData) override;
    bool IsWritable() const override { return (flags_ & kFileWrite) != 0; }
    bool IsReadable() const override { return (flags_ & kFileRead) != 0; }
    int Seek(int32_t offset, int whence) override;
    uint32_t Tell() const override;
    int32_t Peek(void* buffer, uint32_t size) override;

    // Writes buffered data through to the file: 1 on success. Writers that must know that
    // their data reached the file call it before Close.
    int Flush();
    // Flush, then waits until the data is on the disk: 1 on success.
    int Sync();

    // Copies the absolute path of the file the stream opened (symbolic links resolved), cut to
    // the buffer's size, and returns the open flags' location bits. A stream that is not open
    // gives an empty path.
    uint32_t GetFullPath(char* buffer, size_t size) const;
    // Copies the opened path and returns its location bits.
    uint32_t GetPath(char* buffer, size_t size) const;
    const char* GetPath(uint32_t* location) const;
    uint32_t GetFlags() const { return flags_; }
    int32_t GetPendingReads() const { return pending_.load(std::memory_order_acquire); }
    StdioFileBackend* GetBackend() { return backend_; }

private:
    friend class StdioFileBackend;
    friend class AsyncReader;

    int OpenResolved(const char* path, uint32_t flags);
    int VerifyChecksum(const char* path);

    char path_[kMaxPath] = {};
    uint32_t flags_ = 0;
    std::atomic<int32_t> pending_{0};
    StdioFileBackend stdio_{this};
    StdioFileBackend* backend_ = &stdio_;
};

// 1 once no queued asynchronous read belongs to the stream, checking every 5 ms; 0 when
// timeoutMs (not negative) has passed first.
int WaitForPendingReads(const IOStream* stream, int timeoutMs);

// Ends the reader thread after it has served what is queued; a later asynchronous read
// starts it again. The platform object calls it before it joins the framework's threads.
void StopAsyncReader();

// Whether the reader thread reports its reads and callbacks to the application's
// ProfileBegin/ProfileEnd (kzf::App::EnableAsyncReadProfiling).
void SetAsyncReadProfiling(bool on);

} // namespace kzf
