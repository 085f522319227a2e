#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/io/IReadFile.h"

#include <cstdint>
#include <vector>

namespace quarra {

struct SPakFileEntry {
    // The stored name, lower-cased when ignoring case.
    EngineString fullName;
    // What lookups compare: the name after the last "/" when ignoring paths, else fullName.
    EngineString key;
    // fullName up to and including its last "/"; empty when it has none.
    EngineString path;
    int32_t dataOffset = 0;
    int32_t dataLength = 0;
};

// The entries of a PACK archive (a 12-byte header, the entries' data and a directory of
// 64-byte records), handed out as windows on the archive.
class CPakReader : public IRefCounted {
public:
    // Reads the directory; a null file or one that is not a PACK archive gives no entries.
    CPakReader(IReadFile* file, bool ignoreCase, bool ignorePaths);

    // A window on a private clone of the archive, or null when there is no such entry.
    virtual RefPtr<IReadFile> createAndOpenFile(const char* name);
    // The entry index, or -1.
    int32_t findFile(const char* name) const;
    int32_t getFileCount() const { return int32_t(entries_.size()); }
    const SPakFileEntry* getFileInfo(int32_t index) const;
    const char* getArchiveName() const { return archiveName_.c_str(); }

private:
    bool scan();

    RefPtr<IReadFile> file_;
    bool ignoreCase_;
    bool ignorePaths_;
    std::vector<SPakFileEntry> entries_;
    EngineString archiveName_;
};

} // namespace quarra
