/*
 * Walks the entries of one folder with readdir and keeps the name, full path, size and times of
 * the entry it stands on. Open resolves the path and already steps to the first match, so a caller
 * reads that entry before calling Next.
 */
#include "kzf/io/DirectoryIterator.h"

#include "kzf/console/Console.h"
#include "kzf/console/StringUtils.h"
#include "kzf/io/FileSystem.h"

#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace kzf {

DirectoryIterator::~DirectoryIterator() {
    Close();
}

void DirectoryIterator::Close() {
    if (folder_) closedir(folder_);
    folder_ = nullptr;
}

// Returns 1 when standing on an entry. A result of 0 can mean a failed open or no matching entry;
// error_ tells them apart.
int DirectoryIterator::Open(const char* path, uint32_t flags) {
    // The path may be one of this iterator's own texts (going down into the entry it stands
    // on): copied before they are cleared.
    const std::string own(path ? path : "");
    path = own.c_str();
    Close();
    error_ = kNone;
    name_[0] = fullPath_[0] = '\0';
    StrCopy(requested_, sizeof requested_, path);
    flags_ = ResolveFilePath(path, flags, folderPath_, sizeof folderPath_);
    if (!folderPath_[0]) {
        error_ = *path ? kPathTooLong : kOpenFailed;
        return 0;
    }
    folder_ = opendir(folderPath_);
    if (!folder_) {
        error_ = kOpenFailed;
        return 0;
    }
    return Next();
}

int DirectoryIterator::Next() {
    if (!folder_) return 0;
    size_t folderLength = std::strlen(folderPath_);
    bool slash = folderLength > 0 && folderPath_[folderLength - 1] == '/';
    while (dirent* entry = readdir(folder_)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        size_t nameLength = std::strlen(name);
        // The sum must stay below the buffer size to leave room for the terminating zero: "/a" and
        // "bc" make 2 + 1 + 2 = 5 characters and need 6 bytes.
        if (folderLength + (slash ? 0 : 1) + nameLength >= sizeof fullPath_) {
            error_ = kPathTooLong;
            ReportError("DirectoryIterator: entry path too long; skipped: %.200s/%.64s\n", folderPath_, name);
            continue;
        }
        char full[kMaxPath];
        std::memcpy(full, folderPath_, folderLength);
        size_t at = folderLength;
        if (!slash) full[at++] = '/';
        std::memcpy(full + at, name, nameLength + 1);
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a folder and a dangling
        // link is skipped.
        if (stat(full, &st) != 0) continue;
        bool isFolder = S_ISDIR(st.st_mode);
        if (!(flags_ & (isFolder ? kFileListFolders : kFileListFiles))) continue;
        // The fields change only for a match; after the last one they keep its values.
        StrCopy(name_, sizeof name_, name);
        std::memcpy(fullPath_, full, at + nameLength + 1);
        isFolder_ = isFolder;
        // Sizes are capped at 2147483647, which is also what a 3 GiB file shows.
        size_ = st.st_size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(st.st_size);
        modificationTime_ = int64_t(st.st_mtime);
        accessTime_ = int64_t(st.st_atime);
        return 1;
    }
    return 0;
}

} // namespace kzf
