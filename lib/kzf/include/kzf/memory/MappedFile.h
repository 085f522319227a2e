#pragma once
// Files mapped into memory: writable work files (the regions loaders fill through a scoped
// arena, then persist with one synchronisation) and read-only data files.
#include <cstddef>
#include <cstdio>

// A writable work file in the documents folder, mapped shared.
class MappedFile {
public:
    MappedFile();
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens (reuse 1 and the file exists: kept as it is; otherwise created empty) the file
    // named relative to the documents folder ("../tmp/x.bin" lands in the temporary folder)
    // and sizes it to size bytes. True when the file opened; a failed resize is logged and the
    // length is whatever the file then has.
    bool Create(const char* name, size_t size, int reuse);
    // Create, then maps the whole length readable and writable, shared with the file. True
    // when the mapping exists.
    bool CreateMapped(const char* name, size_t size, int reuse);
    // Unmaps and closes. An arena on the mapping must have been popped.
    void Close();

    void* GetAddress() const { return address_; }
    size_t GetLength() const { return length_; }
    size_t GetPageSize() const { return pageSize_; }
    bool IsOpen() const { return file_ != nullptr; }
    // The errno of what failed in the last Create or CreateMapped: the open, the resize or the
    // mapping (0 when nothing did).
    int GetError() const { return error_; }

private:
    friend void MemSyncMappedFile(MappedFile* file);
    int error_ = 0;
    void* address_ = nullptr;
    size_t length_ = 0;
    size_t pageSize_ = 0;
    FILE* file_ = nullptr;
};

// Writes the mapping back to the file (whole pages over the length) and waits for it.
void MemSyncMappedFile(MappedFile* file);

// A read-only data file, found in the data folders (the alternate folder table, in order).
class ReadMappedFile {
public:
    ReadMappedFile() = default;
    ~ReadMappedFile();
    ReadMappedFile(const ReadMappedFile&) = delete;
    ReadMappedFile& operator=(const ReadMappedFile&) = delete;

    // Closes what is open, then tries each data folder joined with the name, and that path
    // with its last component lower-cased. True at the first file that opens.
    bool Open(const char* name);
    // Open, then maps the whole length read-only. Returns the result of Open: a mapping that
    // failed leaves the address null, so callers test GetAddress.
    bool OpenMapped(const char* name);
    void Close();

    const void* GetAddress() const { return address_; }
    size_t GetLength() const { return length_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    void* address_ = nullptr;
    size_t length_ = 0;
    FILE* file_ = nullptr;
};
