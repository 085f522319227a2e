/*
 * Takes a snapshot of one folder in the constructor and answers later queries from it. Folders
 * sort before files, then by name without regard to ASCII case, so an index stays tied to its
 * entry for the life of the list. Accessors check the index first and give null, false or 0 when
 * it is refused.
 */
#include "quarra/io/CFileList.h"

#include "kzf/io/DirectoryIterator.h"
#include "kzf/io/FileFlags.h"

#include <algorithm>

namespace quarra {

namespace {

// Only A to Z are folded, and bytes compare as unsigned, so those above 127 sort after ASCII.
// "abc" against "ABD" gives 'c' - 'd' = -1; a name that is a prefix of another comes first.
int compareNoCase(const EngineString& a, const EngineString& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

CFileList::CFileList(const char* path) : path_(path ? path : "") {
    kzf::DirectoryIterator it;
    const uint32_t flags = kzf::kFileListFolders | kzf::kFileListFiles | kzf::kFileLocationAlternate;
    for (int more = it.Open(path_.empty() ? "." : path_.c_str(), flags); more; more = it.Next())
        entries_.push_back(SEntry{EngineString(it.GetName()), EngineString(it.GetFullPath()), it.GetSize(),
                                  it.IsFolder()});
    std::sort(entries_.begin(), entries_.end(), [](const SEntry& a, const SEntry& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return compareNoCase(a.name, b.name) < 0;
    });
}

int32_t CFileList::getFileCount() const {
    return int32_t(entries_.size());
}

const char* CFileList::getFileName(int32_t index) const {
    return valid(index) ? entries_[size_t(index)].name.c_str() : nullptr;
}

const char* CFileList::getFullFileName(int32_t index) {
    if (!valid(index)) return nullptr;
    SEntry& entry = entries_[size_t(index)];
    // A full name shorter than the entry's own name cannot be complete, so it is rebuilt from the
    // listed path and kept.
    if (entry.fullName.size() < entry.name.size()) {
        entry.fullName = path_;
        if (path_.size() > 3) entry.fullName += '/';
        entry.fullName += entry.name;
    }
    return entry.fullName.c_str();
}

bool CFileList::isDirectory(int32_t index) const {
    return valid(index) && entries_[size_t(index)].isDirectory;
}

int32_t CFileList::getFileSize(int32_t index) const {
    return valid(index) ? entries_[size_t(index)].size : 0;
}

} // namespace quarra
