#pragma once
// The bytes of one sound (a file of the audio file system, or a block of memory) and the
// independent read positions over them.
#include "sonra/SonraObject.h"

#include <cstdint>

namespace sonra {

class SonraFile;
class SonraFileSystem;
class StreamCursor;

class StreamSource : public SonraObject {
public:
    virtual ~StreamSource() = default;
    virtual void Open() {}
    virtual int32_t GetSize() const = 0;
    // Null when the source has no bytes (or memory runs out).
    virtual StreamCursor* CreateCursor() = 0;
    virtual void DestroyCursor(StreamCursor* cursor);
    virtual bool IsFile() const = 0;
};

// Whence values of StreamCursor::Seek. From the end, the target is size - 1 - offset, so
// Seek(0, kFromEnd) lands on the last byte and Seek(-1, kFromEnd) on the end.
enum StreamWhence : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

class StreamCursor : public SonraObject {
public:
    virtual ~StreamCursor() = default;
    virtual void Reopen() {}
    virtual void Close() {}
    // 0, or -1 for a target outside [0, size] (or when the cursor has no file).
    virtual int Seek(int32_t offset, int whence) = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t Read(void* buffer, int32_t size) = 0;
    // Reads size bytes where *data points, or (ReadsInPlace) points *data at the bytes.
    virtual int32_t ReadInPlace(void** data, int32_t size) = 0;
    virtual bool AtEnd() = 0;
    virtual bool ReadsInPlace() const = 0;
    // The source's byte count: readers bound the lengths they find in the data by it.
    virtual int32_t Size() const = 0;
};

// --- memory ----------------------------------------------------------------------------------

struct MemoryStreamDesc {
    const void* data = nullptr;
    int32_t size = 0;
    bool copy = false;    // copy the bytes into a buffer of the source's own
    bool adopt = false;   // the source takes the buffer (released with SonraFree)
};

class MemoryStreamSource : public StreamSource {
public:
    // With copy and without adopt the bytes are copied (size 0 when that allocation fails);
    // otherwise the pointer is used as it is and owned when either flag is set.
    explicit MemoryStreamSource(const MemoryStreamDesc& desc);
    ~MemoryStreamSource() override;

    int32_t GetSize() const override { return size_; }
    StreamCursor* CreateCursor() override;
    bool IsFile() const override { return false; }
    const uint8_t* GetData() const { return data_; }

private:
    const uint8_t* data_ = nullptr;
    int32_t size_ = 0;
    bool ownsData_ = false;
};

class MemoryStreamCursor : public StreamCursor {
public:
    explicit MemoryStreamCursor(const MemoryStreamSource* source) : source_(source) {}

    // A target outside [0, size] answers -1 and keeps the position.
    int Seek(int32_t offset, int whence) override;
    int32_t Tell() override { return position_; }
    int32_t Read(void* buffer, int32_t size) override;
    // Points *data at the source's bytes at the position; no copy.
    int32_t ReadInPlace(void** data, int32_t size) override;
    bool AtEnd() override { return position_ == source_->GetSize(); }
    bool ReadsInPlace() const override { return true; }
    int32_t Size() const override { return source_->GetSize(); }

private:
    const MemoryStreamSource* source_;
    int32_t position_ = 0;
};

// --- files -----------------------------------------------------------------------------------

class FileStreamSource : public StreamSource {
public:
    // Over the process-wide audio file system.
    explicit FileStreamSource(const char* path);
    FileStreamSource(SonraFileSystem* fileSystem, const char* path);
    ~FileStreamSource() override;

    // Measures the file (size 0 when it cannot be opened).
    void Open() override;
    int32_t GetSize() const override { return size_; }
    StreamCursor* CreateCursor() override;
    bool IsFile() const override { return true; }
    const char* GetPath() const { return path_ ? path_ : ""; }
    SonraFileSystem* GetFileSystem() const { return fileSystem_; }

private:
    int32_t size_ = 0;
    char* path_ = nullptr;
    SonraFileSystem* fileSystem_;
};

class FileStreamCursor : public StreamCursor {
public:
    // Opens its own file for the source's path.
    explicit FileStreamCursor(const FileStreamSource* source);
    ~FileStreamCursor() override;

    void Reopen() override;
    void Close() override;
    // A target outside [0, size] answers -1 and forgets the position (asked from the file next
    // time).
    int Seek(int32_t offset, int whence) override;
    int32_t Tell() override;
    int32_t Read(void* buffer, int32_t size) override;
    int32_t ReadInPlace(void** data, int32_t size) override;
    bool AtEnd() override;
    bool ReadsInPlace() const override { return false; }
    int32_t Size() const override { return source_->GetSize(); }
    bool HasFile() const { return file_ != nullptr; }

private:
    const FileStreamSource* source_;
    SonraFile* file_ = nullptr;
    int32_t position_ = -1;
};

} // namespace sonra
