#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/io/IReadFile.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quarra {

class IFileSystem;

// The 30-byte local file header of a zip entry, as read (little-endian in the archive).
struct SZipFileHeader {
    uint32_t signature = 0;
    uint16_t versionNeeded = 0;
    uint16_t generalFlags = 0;
    uint16_t compressionMethod = 0;
    uint16_t lastModTime = 0;
    uint16_t lastModDate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t fileNameLength = 0;
    uint16_t extraFieldLength = 0;
};

struct SZipFileEntry {
    // The name in the archive, lower-cased when ignoring case.
    EngineString fullName;
    // What lookups compare: the name after the last "/" when ignoring paths, else fullName.
    EngineString key;
    // fullName up to and including its last "/"; empty when it has none.
    EngineString path;
    // Offset of the entry's data in the archive.
    int32_t dataPosition = 0;
    // The local header; for entries whose sizes follow their data, CRC and sizes come from the
    // central directory.
    SZipFileHeader header;
};

class CZipPooledEntryFile;

// The entries of a zip archive as engine read files. The archive's local headers are scanned
// once; stored entries open as windows on the archive and deflated ones as memory files.
// With pooled handles, stored entries share a small set of read files on the archive (the
// archive's own file and clones of it) instead of cloning the archive for each.
class CZipReader : public IRefCounted {
public:
    // A non-zero handleCount turns pooled handles on; above 1 it reserves room for
    // handleCount - 1 of them.
    CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, int32_t handleCount = 0);
    ~CZipReader() override;

    // The entry's file, or null when there is no such entry or it cannot be read (logged).
    virtual RefPtr<IReadFile> createAndOpenFile(const char* name);
    // The entry index, or -1.
    virtual int32_t findFile(const char* name) const;
    // Opens entry index (as createAndOpenFile does); null for a bad index.
    RefPtr<IReadFile> openFile(int32_t index);

    int32_t getFileCount() const { return int32_t(entries_.size()); }
    const SZipFileEntry* getFileInfo(int32_t index) const;

    // Drops the pooled handles beyond the (open count - 1) in use and returns how many went;
    // with at most one entry file open nothing is dropped.
    int32_t releaseSpareHandles();
    // The number of pooled handles (not counting the archive's own file).
    int32_t getPooledHandleCount() const;
    int32_t getOpenCount() const;

    // The name of the archive's file; for a folder reader, the folder path.
    virtual const char* getArchiveName() const { return archiveName_.c_str(); }
    bool ignoresCase() const { return (flags_ & kIgnoreCase) != 0; }
    bool ignoresPaths() const { return (flags_ & kIgnorePaths) != 0; }

    // Whether the file starts with a local header signature; the file's position stays.
    static bool isZipFile(IReadFile* file);
    // A zip archive none of whose entries could be read (all refused, logged).
    bool isUnreadable() const { return unreadable_; }
    // A zip archive whose scan stopped inside its entries (cut off, or a header whose sizes
    // cannot be followed): the entries from there on are missing (logged).
    bool isIncomplete() const { return incomplete_; }

protected:
    static constexpr uint32_t kIgnoreCase = 0x2;
    static constexpr uint32_t kIgnorePaths = 0x4;
    static constexpr uint32_t kPooledHandles = 0x8;

    // For readers that serve something other than an archive file.
    CZipReader(bool ignoreCase, bool ignorePaths);

    // The lookup form of a name under the reader's case and path flags.
    EngineString lookupKey(const char* name) const;

    uint32_t flags_ = 0;
    EngineString archiveName_;

private:
    friend class CZipPooledEntryFile;

    void scan();
    void addEntry(const char* name, size_t nameLength, int32_t dataPosition, const SZipFileHeader& header);
    RefPtr<IReadFile> openDeflated(const SZipFileEntry& entry);
    RefPtr<IReadFile> openStored(const SZipFileEntry& entry);
    // Handle k: 0 is the archive's own file, k > 0 the k-th pooled handle.
    RefPtr<IReadFile>& handle(int32_t k) { return k == 0 ? file_ : pool_[size_t(k - 1)]; }
    // An entry file on a pooled handle has gone.
    void handleClosed(CZipPooledEntryFile* file);

    RefPtr<IReadFile> file_;
    std::vector<SZipFileEntry> entries_;
    // Guards the handles, the open count and the entry files' handle numbers.
    mutable std::mutex poolMutex_;
    std::vector<RefPtr<IReadFile>> pool_;
    // The entry file on each handle in use (the first openCount_).
    std::vector<CZipPooledEntryFile*> users_;
    int32_t openCount_ = 0;
    bool unreadable_ = false;
    bool incomplete_ = false;
};

// A plain folder served as if it were an archive: names are looked up as files below the
// folder. The case and path flags are kept but not applied.
class CFolderReader : public CZipReader {
public:
    CFolderReader(IFileSystem* fileSystem, const char* folderPath, bool ignoreCase, bool ignorePaths);

    RefPtr<IReadFile> createAndOpenFile(const char* name) override;
    // 1 when the file exists below the folder, else -1.
    int32_t findFile(const char* name) const override;
    const char* getArchiveName() const override { return folderPath_.c_str(); }
    // The folder path with its "/" (or "\") at the end.
    const char* getFolderPath() const { return folderPath_.c_str(); }

private:
    bool exists(const EngineString& path) const;

    IFileSystem* fileSystem_;
    EngineString folderPath_;
};

} // namespace quarra
