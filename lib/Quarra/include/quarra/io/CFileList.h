#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <vector>

namespace quarra {

// A directory's entries, as CKzfFileSystem::createFileList makes them.
class CFileList : public IRefCounted {
public:
    // Lists the folder (resolved as the framework resolves data paths).
    explicit CFileList(const char* path);

    virtual int32_t getFileCount() const;
    // The entry's name; null for an index out of range.
    virtual const char* getFileName(int32_t index) const;
    // The entry's full path; null for an index out of range.
    virtual const char* getFullFileName(int32_t index);
    virtual bool isDirectory(int32_t index) const;
    // The entry's size in bytes; 0 for an index out of range.
    virtual int32_t getFileSize(int32_t index) const;
    const char* getPath() const { return path_.c_str(); }

private:
    struct SEntry {
        EngineString name;
        EngineString fullName;
        int32_t size = 0;
        bool isDirectory = false;
    };

    bool valid(int32_t index) const { return index >= 0 && size_t(index) < entries_.size(); }

    EngineString path_;
    std::vector<SEntry, EngineAllocator<SEntry>> entries_;
};

} // namespace quarra
