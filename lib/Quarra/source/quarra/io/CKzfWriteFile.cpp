#include "quarra/io/IWriteFile.h"

#include "quarra/core/EngineString.h"
#include "quarra/core/Log.h"
#include "quarra/io/CKzfFileSystem.h"

#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"

namespace quarra {

namespace {

// A write file over a framework file stream. The stream buffers: a write may be taken and
// still fail to land when the buffer goes out, which flush and the close find.
class CKzfWriteFile : public IWriteFile {
public:
    CKzfWriteFile(const char* name, bool append) : name_(name ? name : "") {
        bool redirected = false;
        // An existing file is checked only when it is added to.
        opened_ = !name_.empty() &&
                  CKzfFileSystem::openStream(stream_, name_.c_str(), append ? kOpenModeAppend : kOpenModeCreate, &redirected, append);
    }
    ~CKzfWriteFile() override {
        if (opened_ && !stream_.CloseChecked()) fail();
    }

    bool isOpen() const { return opened_; }

    int32_t write(const void* buffer, uint32_t size) override {
        if (!opened_ || failed_ || !buffer) return 0;
        int32_t n = stream_.Write(buffer, size);
        if (n < 0) n = 0;
        if (uint32_t(n) < size) fail();
        return n;
    }
    bool flush() override {
        if (!opened_ || failed_) return false;
        if (!stream_.Flush()) fail();
        return !failed_;
    }
    bool seek(int32_t position, bool relative) override {
        // Moving pushes the buffer out first; a failure there is a failed write.
        return opened_ && !failed_ && stream_.Seek(position, relative ? 1 : 0) != 0;
    }
    int32_t getPos() const override { return opened_ ? int32_t(stream_.Tell()) : 0; }
    const char* getFileName() const override { return name_.c_str(); }
    const char* getFullPath() const override { return stream_.GetPath(static_cast<uint32_t*>(nullptr)); }

protected:
    // Once: the log line, and no more writes.
    virtual void fail() {
        if (failed_) return;
        failed_ = true;
        printLogf(ELL_ERROR, "writing %s failed", name_.c_str());
    }

    EngineString name_;
    kzf::FileStream stream_;
    bool opened_ = false;
    bool failed_ = false;
};

// Keeps the framework's checksum of the file equal to the CRC-32 of what was written: a new
// file starts as a dynamic entry of 0, and every write continues it. A file whose bytes did
// not all land keeps no entry.
class CKzfChecksummedWriteFile final : public CKzfWriteFile {
public:
    CKzfChecksummedWriteFile(const char* name, bool append) : CKzfWriteFile(name, append) {
        if (!opened_ || append) return;
        kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
        if (registry.HasChecksum(name_.c_str()))
            registry.SetChecksum(name_.c_str(), 0, true);
        else
            registry.AddChecksum(name_.c_str(), 0, true);
    }
    ~CKzfChecksummedWriteFile() override {
        // The base's close would come after this class is gone; its failure must still drop
        // the entry.
        if (opened_ && !stream_.CloseChecked()) fail();
    }

    int32_t write(const void* buffer, uint32_t size) override {
        int32_t n = CKzfWriteFile::write(buffer, size);
        if (n > 0 && !failed_) kzf::ChecksumRegistry::Get().UpdateChecksum(name_.c_str(), buffer, size_t(n));
        return n;
    }

protected:
    void fail() override {
        if (failed_) return;
        CKzfWriteFile::fail();
        kzf::ChecksumRegistry::Get().RemoveChecksum(name_.c_str());
    }
};

} // namespace

RefPtr<IWriteFile> createWriteFile(const char* name, bool append, bool checksummed) {
    RefPtr<CKzfWriteFile> file(checksummed ? new CKzfChecksummedWriteFile(name, append) : new CKzfWriteFile(name, append));
    if (!file->isOpen()) return nullptr;
    return RefPtr<IWriteFile>(file.get());
}

} // namespace quarra
