#include "quarra/io/IReadFile.h"

#include "quarra/core/EngineString.h"
#include "quarra/io/CKzfFileSystem.h"

#include "kzf/io/FileStream.h"
#include "kzf/io/HeaderCorrection.h"
#include "kzf/thread/Mutex.h"

#include <boost/pool/pool.hpp>

#include <atomic>
#include <climits>
#include <memory>

namespace quarra {

namespace {

class CKzfReadFile;

// An asynchronous read on its way: six words, taken from the request pool.
struct SAsyncRequest {
    CKzfReadFile* file;
    IReadFile::AsyncCallback callback;
    void* userData;
    int32_t offset;
    uint32_t size;
    void* buffer;
};

// The process-wide pool of requests, grown 32 records at a time. Records go back in address
// order so that the pool keeps handing out the lowest ones.
class RequestPool {
public:
    SAsyncRequest* take() {
        mutex_.Lock();
        void* p = pool_.malloc();
        mutex_.Unlock();
        return static_cast<SAsyncRequest*>(p);
    }
    void give(SAsyncRequest* request) {
        mutex_.Lock();
        pool_.ordered_free(request);
        mutex_.Unlock();
    }

private:
    kzf::Mutex mutex_;
    boost::pool<> pool_{sizeof(SAsyncRequest), 32, 32};
};

RequestPool& requestPool() {
    static RequestPool pool;
    return pool;
}

// A read file over a framework file stream. A file whose name the engine's name table
// redirected holds its first four bytes scrambled; reads restore them.
class CKzfReadFile final : public IReadFile {
public:
    explicit CKzfReadFile(const char* name) : name_(name ? name : ""), openName_(name_) {
        if (name_.empty()) return;
        stream_ = std::make_unique<kzf::FileStream>();
        if (CKzfFileSystem::openStream(*stream_, name_.c_str(), kOpenModeRead, &redirected_, true))
            fullPath_ = stream_->GetPath(static_cast<uint32_t*>(nullptr));
        else
            stream_.reset();
    }

    // Closing the stream waits for its reads in flight: their completions still use this file.
    ~CKzfReadFile() override { stream_.reset(); }

    bool isOpen() const { return stream_ != nullptr; }

    // Small reads go through the stream's buffer; large ones are positioned reads straight
    // into the caller's memory. (A buffered read of many blocks from a position inside a block
    // costs a second system call for the tail of the last block, which windows on archive
    // entries would pay on every read.) The file keeps its own position and moves the stream
    // to it only when a small read needs it there.
    int32_t read(void* buffer, uint32_t size) override {
        if (!stream_ || !buffer) return 0;
        const uint32_t start = pos_;
        int32_t got;
        if (size >= kDirectRead) {
            const uint32_t end = stream_->GetSize();
            const uint32_t left = end > start ? end - start : 0;
            got = left ? stream_->ReadAt(buffer, size < left ? size : left, start) : 0;
            // The stream's own reads restore a scrambled header; a positioned read does not.
            if (got > 0 && start < 4 && (stream_->GetFlags() & kzf::kFileScrambledHeader))
                kzf::CorrectHeader(buffer, size_t(got), start);
        } else {
            if (streamPos_ != start) {
                if (!stream_->Seek(int32_t(start), 0)) return 0;
                streamPos_ = start;
            }
            got = stream_->Read(buffer, size);
            if (got > 0) streamPos_ += uint32_t(got);
        }
        if (got <= 0) return 0;
        pos_ += uint32_t(got);
        if (redirected_ && start < 4) kzf::CorrectHeader(buffer, size_t(got), start);
        return got;
    }

    // A positioned read of the stream's file: neither this file's position nor the stream's
    // buffer is touched.
    int32_t readAt(void* buffer, uint32_t size, int32_t offset) const override {
        if (!stream_ || !buffer || offset < 0) return 0;
        const uint32_t start = uint32_t(offset);
        const uint32_t end = stream_->GetSize();
        const uint32_t left = end > start ? end - start : 0;
        const int32_t got = left ? stream_->ReadAt(buffer, size < left ? size : left, start) : 0;
        if (got <= 0) return 0;
        if (start < 4) {
            if (stream_->GetFlags() & kzf::kFileScrambledHeader) kzf::CorrectHeader(buffer, size_t(got), start);
            if (redirected_) kzf::CorrectHeader(buffer, size_t(got), start);
        }
        return got;
    }

    bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) override {
        return readAsyncAt(buffer, size, getPos(), callback, userData);
    }

    bool readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback, void* userData) override {
        if (!stream_ || offset < 0) return false;
        SAsyncRequest* request = requestPool().take();
        if (!request) return false;
        *request = SAsyncRequest{this, callback, userData, offset, size, buffer};
        inFlight_.store(true, std::memory_order_release);
        stream_->ReadASync(buffer, size, uint32_t(offset), &CKzfReadFile::completed, request);
        return true;
    }

    // As the stream seeks: any target from 0 on, also beyond the end (reads there give 0).
    bool seek(int32_t position, bool relative) override {
        if (!stream_) return false;
        const int64_t target = int64_t(position) + (relative ? int64_t(pos_) : 0);
        if (target < 0 || target > INT32_MAX) return false;
        pos_ = uint32_t(target);
        return true;
    }

    RefPtr<IReadFile> clone(bool keepPosition) const override {
        // Opened again by the name it was opened with: the name it shows may have been
        // changed since (folder archives name their files relative to the folder).
        RefPtr<CKzfReadFile> copy(new CKzfReadFile(openName_.c_str()));
        if (!copy->isOpen()) return nullptr;
        copy->name_ = name_;
        if (keepPosition) copy->seek(getPos(), false);
        return RefPtr<IReadFile>(copy.get());
    }

    int32_t getSize() const override { return stream_ ? int32_t(stream_->GetSize()) : 0; }
    int32_t getPos() const override { return stream_ ? int32_t(pos_) : 0; }
    const char* getFileName() const override { return name_.c_str(); }
    void setFileName(const char* name) override { name_ = name ? name : ""; }
    const char* getFullPath() const override { return fullPath_.c_str(); }
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }

    bool isRedirected() const { return redirected_; }

private:
    // Runs where the framework's reader completes the read. Touches nothing of the file after
    // the caller's callback, which may be the file's last use.
    static void completed(int32_t result, kzf::IOStream*, void* userData) {
        SAsyncRequest* request = static_cast<SAsyncRequest*>(userData);
        CKzfReadFile* file = request->file;
        file->inFlight_.store(false, std::memory_order_release);
        int32_t bytes = result > 0 ? result : 0;
        if (request->callback)
            request->callback(bytes, result < 0 || uint32_t(bytes) != request->size, file, request->userData);
        requestPool().give(request);
    }

    // Reads of at least this size bypass the stream's buffer.
    static constexpr uint32_t kDirectRead = 4096;

    std::atomic<bool> inFlight_{false};
    uint32_t pos_ = 0;
    // Where the stream itself stands.
    uint32_t streamPos_ = 0;
    std::unique_ptr<kzf::FileStream> stream_;
    EngineString name_;
    EngineString openName_;
    EngineString fullPath_;
    bool redirected_ = false;
};

} // namespace

RefPtr<IReadFile> createReadFile(const char* name) {
    RefPtr<CKzfReadFile> file(new CKzfReadFile(name));
    if (!file->isOpen()) return nullptr;
    return RefPtr<IReadFile>(file.get());
}

} // namespace quarra
