#pragma once
// The audio engine's own small file system. Every file of the engine (the sound-pack
// description, sound streams, whole-file loads, the sound archive) is opened through it, from
// a folder under a base path or as an entry of the one sound archive. The disk is reached only
// through a table of six C-style callbacks, the C library's stdio functions by default.
#include "sonra/SonraObject.h"

#include <cstddef>
#include <cstdint>

namespace sonra {

class ArchiveIndex;

using FileHandle = void*;

// Mode numbers of Open: 0 "r", 1 "w", 2 "a", 3 "r+", 4 "w+", 5 "a+", 6 "rb", 7 "wb", 8 "ab",
// 9 "r+b", 10 "w+b", 11 "a+b".
enum FileMode : int { kModeRead = 0, kModeReadBinary = 6, kModeCount = 12 };

// Seek origins as the callbacks take them: 2 the end, 1 the current position, anything else
// the start.
enum SeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct FileCallbacks {
    FileHandle (*open)(const char* name, int mode);
    int (*close)(FileHandle handle);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, FileHandle handle);
    size_t (*write)(const void* buffer, size_t elementSize, size_t count, FileHandle handle);
    int (*seek)(FileHandle handle, long offset, int origin);
    long (*tell)(FileHandle handle);
};

// The process-wide callbacks. Making a file system installs the defaults; a test may replace
// single entries afterwards (and must put them back).
extern FileCallbacks g_fileCallbacks;
// The stdio defaults (open answers null for a mode above 11).
FileCallbacks DefaultFileCallbacks();

// A plain file: its full name and the callback handle.
class SonraFile : public SonraObject {
public:
    // Takes the handle; the name is copied (GetName is empty when that copy failed).
    SonraFile(const char* name, FileHandle handle);
    // Does not close the handle: SonraFileSystem::Close does.
    virtual ~SonraFile();
    SonraFile(const SonraFile&) = delete;
    SonraFile& operator=(const SonraFile&) = delete;

    // Whole elements read (0 for a null buffer or handle, or without a read callback).
    virtual int32_t Read(void* buffer, int32_t elementSize, int32_t count);
    // 0 on success, else the callback's error (or -1).
    virtual int Seek(long offset, int origin);
    virtual long Tell();
    virtual int32_t Write(const void* buffer, int32_t elementSize, int32_t count);

    const char* GetName() const { return name_ ? name_ : ""; }
    FileHandle GetHandle() const { return handle_; }
    virtual bool IsInArchive() const { return false; }

protected:
    char* name_;
    FileHandle handle_;
};

// An entry of the sound archive: a read-only window [offset, offset + size) of the archive's
// own file, with a position inside the window.
class SonraArchiveFile : public SonraFile {
public:
    SonraArchiveFile(const char* name, FileHandle handle, int32_t offset, int32_t size);

    // Only the whole elements that remain in the entry are read (none when fewer than one
    // remains, or while a failed seek left the position before the start).
    int32_t Read(void* buffer, int32_t elementSize, int32_t count) override;
    // Origin 0 from the start, 1 from the position, 2 from the end; another origin fails and
    // changes nothing. A target past the end leaves the position at the end, one before the
    // start leaves it at -1; both fail with -1.
    int Seek(long offset, int origin) override;
    long Tell() override { return position_; }
    // Entries are read-only.
    int32_t Write(const void*, int32_t, int32_t) override { return 0; }
    bool IsInArchive() const override { return true; }

    int32_t GetOffset() const { return offset_; }
    int32_t GetSize() const { return size_; }

private:
    int32_t offset_;
    int32_t size_;
    int32_t position_ = 0;
};

class SonraFileSystem : public SonraObject {
public:
    // The process-wide file system, made on first use (which installs the default callbacks).
    static SonraFileSystem* GetInstance();
    // Destroys the process-wide file system (the engine core does so when it goes).
    static void DestroyInstance();

    SonraFileSystem();
    virtual ~SonraFileSystem();
    SonraFileSystem(const SonraFileSystem&) = delete;
    SonraFileSystem& operator=(const SonraFileSystem&) = delete;

    // Full name = the last base path pushed + name. With an archive set and looked up first,
    // a name the archive holds opens as an entry and the folder is never asked; otherwise the
    // folder is tried, then (archive not first) the archive. Null when nothing opened.
    virtual SonraFile* Open(const char* name, int mode);
    // -1 for null; else closes the handle, deletes the file and answers 0.
    virtual int Close(SonraFile* file);
    // Replaces the archive by an index over the named archive (options passed on as ignore
    // case and ignore paths). -1, with no archive and archive-first cleared, when the archive
    // cannot be opened; else 0.
    virtual int SetArchive(const char* name, bool ignoreCase, bool ignorePaths, bool archiveFirst);
    // -1 for null (or when memory runs out); else 0.
    virtual int PushPath(const char* path);
    // Removes the last base path: 0 when one was removed, -1 for an empty list.
    virtual int PopPath();

    const ArchiveIndex* GetArchive() const { return archive_; }
    bool IsArchiveFirst() const { return archiveFirst_; }
    int GetPathCount() const { return pathCount_; }

private:
    SonraFile* OpenEntry(const char* fullName);
    SonraFile* OpenPlain(const char* fullName, int mode);

    bool archiveFirst_ = false;
    ArchiveIndex* archive_ = nullptr;
    char** paths_ = nullptr;
    int pathCount_ = 0;
    int pathCapacity_ = 0;
};

} // namespace sonra
