#pragma once
// The index of the sound archive: a ZIP-layout file read once, header by local header, into a
// sorted table from member name to the member's data offset and size, so that the file system
// can open a stored member as a window of the archive. Compressed members are indexed but
// never found.
#include "sonra/SonraObject.h"

#include <cstdint>

namespace sonra {

class SonraFile;
class SonraFileSystem;

class ArchiveIndex : public SonraObject {
public:
    // The members' local headers start with one of these (the second is the game's own mark).
    static constexpr uint32_t kSignature = 0x04034B50u;
    static constexpr uint32_t kAltSignature = 0x05044C51u;
    // Names of this many bytes or more are refused.
    static constexpr int kMaxNameLength = 1024;

    // Opens the archive through the file system (mode "rb") and reads its members. Without
    // the file (HasFile false) the index is empty and the caller discards it.
    ArchiveIndex(SonraFileSystem* fileSystem, const char* path, bool ignoreCase, bool ignorePaths);
    // Closes the archive file through the file system.
    virtual ~ArchiveIndex();
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    // True, with the first data byte's offset in the archive and the member's size, when a
    // stored member matches; false (outputs untouched) otherwise.
    virtual bool Find(const char* name, int32_t* offset, int32_t* size) const;

    bool HasFile() const { return file_ != nullptr; }
    // The archive's path as its opened file reports it; entries open this path.
    const char* GetPath() const { return path_ ? path_ : ""; }
    // Distinct keys indexed (compressed members included).
    int32_t GetEntryCount() const { return count_; }

private:
    struct Entry {
        uint32_t name;        // offset of the full member name in the name pool
        uint16_t nameLength;
        uint16_t baseStart;   // the base name's start within the full name
        int32_t dataOffset;
        int32_t sequence;     // the member's place in the archive; the later one wins a key
        uint8_t header[30];   // the local header as read, with a descriptor's values
        uint8_t unreadable;   // stored, yet its sizes disagree
    };

    void ReadMembers(SonraFile* file);
    bool Append(const Entry& entry, const char* name);
    const char* KeyOf(const Entry& entry, uint32_t* length) const;

    SonraFileSystem* fileSystem_;
    SonraFile* file_ = nullptr;
    char* path_ = nullptr;
    bool ignoreCase_;
    bool ignorePaths_;
    Entry* entries_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    char* names_ = nullptr;
    uint32_t namesUsed_ = 0;
    uint32_t namesCapacity_ = 0;
};

} // namespace sonra
