#include "quarra/io/IWriteFile.h"

#include "quarra/core/EngineString.h"
#include "quarra/io/CKzfFileSystem.h"

#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"

namespace quarra {

namespace {

// A write file over a framework file stream.
class CKzfWriteFile : public IWriteFile {
public:
    CKzfWriteFile(const char* name, bool append) : name_(name ? name : "") {
        bool redirected = false;
        // An existing file is checked only when it is added to.
        opened_ = !name_.empty() &&
                  CKzfFileSystem::openStream(stream_, name_.c_str(), append ? kOpenModeAppend : kOpenModeCreate, &redirected, append);
    }

    bool isOpen() const { return opened_; }

    int32_t write(const void* buffer, uint32_t size) override {
        if (!opened_ || !buffer) return 0;
        int32_t n = stream_.Write(buffer, size);
        return n > 0 ? n : 0;
    }
    void flush() override {}
    bool seek(int32_t position, bool relative) override {
        return opened_ && stream_.Seek(position, relative ? 1 : 0) != 0;
    }
    int32_t getPos() const override { return opened_ ? int32_t(stream_.Tell()) : 0; }
    const char* getFileName() const override { return name_.c_str(); }
    const char* getFullPath() const override { return stream_.GetPath(static_cast<uint32_t*>(nullptr)); }

protected:
    EngineString name_;
    kzf::FileStream stream_;
    bool opened_ = false;
};

// Keeps the framework's checksum of the file equal to the CRC-32 of what was written: a new
// file starts as a dynamic entry of 0, and every write continues it.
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

    int32_t write(const void* buffer, uint32_t size) override {
        int32_t n = CKzfWriteFile::write(buffer, size);
        if (n > 0) kzf::ChecksumRegistry::Get().UpdateChecksum(name_.c_str(), buffer, size_t(n));
        return n;
    }
};

} // namespace

RefPtr<IWriteFile> createWriteFile(const char* name, bool append, bool checksummed) {
    RefPtr<CKzfWriteFile> file(checksummed ? new CKzfChecksummedWriteFile(name, append) : new CKzfWriteFile(name, append));
    if (!file->isOpen()) return nullptr;
    return RefPtr<IWriteFile>(file.get());
}

} // namespace quarra
