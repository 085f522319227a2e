#pragma once
#include "kzf/io/FileFlags.h"

#include <cstdint>
#include <dirent.h>

namespace kzf {

// Lists a folder resolved like a file path; kFileListFolders and kFileListFiles in the flags
// choose which entries are accepted. "." and ".." are never given.
class DirectoryIterator {
public:
    enum Error : int32_t { kNone = 0, kOpenFailed = 2, kPathTooLong = 14 };

    DirectoryIterator() = default;
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // Opens the folder and moves to the first accepted entry; 1 when there is one.
    int Open(const char* path, uint32_t flags);
    // Moves to the next accepted entry; 1 when found. An entry whose full path would not fit
    // is skipped with error 14 (logged).
    int Next();
    void Close();

    const char* GetName() const { return name_; }
    const char* GetFullPath() const { return fullPath_; }
    int64_t GetModificationTime() const { return modificationTime_; }
    int64_t GetAccessTime() const { return accessTime_; }
    int32_t GetSize() const { return size_; }
    bool IsFolder() const { return isFolder_; }
    int32_t GetError() const { return error_; }
    uint32_t GetFlags() const { return flags_; }

private:
    // Entry names are kept whole (a Linux name is at most 255 bytes).
    char name_[256] = {};
    char fullPath_[kMaxPath] = {};
    int64_t modificationTime_ = 0;
    int64_t accessTime_ = 0;
    int32_t size_ = 0;
    bool isFolder_ = false;
    int32_t error_ = kNone;
    char requested_[kMaxPath] = {};
    uint32_t flags_ = 0;
    DIR* folder_ = nullptr;
    char folderPath_[kMaxPath] = {};
};

} // namespace kzf
