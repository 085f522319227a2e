#include "quarra/io/IReadFile.h"

#include "quarra/core/EngineString.h"
#include "quarra/io/KzfOpenStream.h"

#include "kzf/io/FileStream.h"
#include "kzf/io/HeaderCorrection.h"
#include "kzf/thread/Mutex.h"

#include <boost/pool/pool.hpp>

#include <atomic>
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
    explicit CKzfReadFile(const char* name) : name_(name ? name : "") {
        if (name_.empty()) return;
        stream_ = std::make_unique<kzf::FileStream>();
        if (openStream(*stream_, name_.c_str(), kOpenModeRead, &redirected_, true))
            fullPath_ = stream_->GetPath(static_cast<uint32_t*>(nullptr));
        else
            stream_.reset();
    }

    // Closing the stream waits for its reads in flight: their completions still use this file.
    ~CKzfReadFile() override { stream_.reset(); }

    bool isOpen() const { return stream_ != nullptr; }

    int32_t read(void* buffer, uint32_t size) override {
        if (!stream_ || !buffer) return 0;
        uint32_t start = redirected_ ? stream_->Tell() : 0;
        int32_t got = stream_->Read(buffer, size);
        if (got <= 0) return 0;
        if (redirected_ && start < 4) kzf::CorrectHeader(buffer, size_t(got), start);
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

    bool seek(int32_t position, bool relative) override {
        return stream_ && stream_->Seek(position, relative ? 1 : 0) != 0;
    }

    RefPtr<IReadFile> clone(bool keepPosition) const override {
        RefPtr<CKzfReadFile> copy(new CKzfReadFile(name_.c_str()));
        if (!copy->isOpen()) return nullptr;
        if (keepPosition) copy->seek(getPos(), false);
        return RefPtr<IReadFile>(copy.get());
    }

    int32_t getSize() const override { return stream_ ? int32_t(stream_->GetSize()) : 0; }
    int32_t getPos() const override { return stream_ ? int32_t(stream_->Tell()) : 0; }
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

    std::atomic<bool> inFlight_{false};
    std::unique_ptr<kzf::FileStream> stream_;
    EngineString name_;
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
