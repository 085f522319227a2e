/*
 * Maps whole files into memory: MappedFile a writable one in the documents folder, ReadMappedFile
 * a read-only one searched for in the alternate folders. Each opens a stream, records its length
 * and then maps that length; opening again closes the previous file first. A writable mapping can
 * back a memory arena, so closing it also involves the allocator.
 */
#include "kzf/memory/MappedFile.h"

#include "MemoryInternal.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileFlags.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/Memory.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length of an open file (its end position); the position goes back to the start.
size_t FileLength(FILE* file) {
    // A failed seek or tell gives 0, the same as an empty file, and the callers then map nothing.
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file);
    std::rewind(file);
    return end > 0 ? size_t(end) : 0;
}

bool FileExists(const char* path) {
    if (kzf::FileSystem* root = kzf::GetFileSystemRoot()) return root->GetBackend()->Exists(path);
    struct stat st;
    return stat(path, &st) == 0;
}

} // namespace

// --- MappedFile ----------------------------------------------------------------------------

MappedFile::MappedFile() {
    long page = sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? size_t(page) : 4096;
}

MappedFile::~MappedFile() {
    Close();
}

bool MappedFile::Create(const char* name, size_t size, int reuse) {
    Close();
    // Stands as the error for the early returns below: a null name or a path that does not fit.
    error_ = EINVAL;
    if (!name) return false;
    kzf::FileSystem* root = kzf::GetFileSystemRoot();
    char path[kzf::kMaxPath];
    if (kzf::JoinPath(path, sizeof path, 2, root ? root->GetDocumentsPath() : "", name) < 0) return false;

    // "r+b" keeps the old contents but needs an existing file; "w+b" creates or empties it. A
    // reuse value other than 1 starts afresh.
    const char* mode = reuse == 1 && FileExists(path) ? "r+b" : "w+b";
    errno = 0;
    file_ = std::fopen(path, mode);
    error_ = file_ ? 0 : errno;
    kzf::ReportError("create mmap file in %s (errno %d)\n", path, error_);
    if (!file_) {
        kzf::Println("fail !!");
        return false;
    }
    // off_t is signed, so a size above INT64_MAX is refused before the cast could turn it
    // negative.
    bool sized = size <= size_t(INT64_MAX) && ftruncate(fileno(file_), off_t(size)) == 0;
    // The file stays open at whatever length it has; the mapping tells whether that will do.
    if (!sized) error_ = size <= size_t(INT64_MAX) ? errno : EFBIG;
    kzf::ReportError("truncate to %lld %s!\n", (long long)size, sized ? "success" : "failure");
    length_ = FileLength(file_);
    return true;
}

bool MappedFile::CreateMapped(const char* name, size_t size, int reuse) {
    if (!Create(name, size, reuse)) return false;
    void* address = length_ ? mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(file_), 0) : MAP_FAILED;
    // Prefers the error of mmap; with nothing to map, the one Create left, and failing that
    // ENOSPC. A false return leaves the file open until Close.
    if (address == MAP_FAILED) error_ = length_ ? errno : error_ ? error_ : ENOSPC;
    address_ = address == MAP_FAILED ? nullptr : address;
    kzf::ReportError("create mmap handle 0x%08lx\n", (unsigned long)(uintptr_t)address_);
    // Data a loader builds in the mapping may hold the only pointers to heap blocks.
    kzf::detail::RegisterRootRegion(address_, length_);
    return address_ != nullptr;
}

void MappedFile::Close() {
    if (address_) {
        // Must come before munmap: the system may hand the same addresses out again, and MemFree
        // would ignore heap blocks there while the arena still counted as live.
        kzf::detail::ForgetArenaRegion(address_);
        kzf::detail::UnregisterRootRegion(address_, length_);
        munmap(address_, length_);
        address_ = nullptr;
    }
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    length_ = 0;
}

void MemSyncMappedFile(MappedFile* file) {
    if (!file || !file->address_) return;
    size_t page = file->pageSize_;
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages give 8192.
    size_t length = (file->length_ + page - 1) / page * page;
    if (length == 0) return;
    if (msync(file->address_, length, MS_SYNC | MS_INVALIDATE) != 0)
        kzf::ReportError("msync of %zu bytes failed (errno %d)\n", length, errno);
}

// --- ReadMappedFile ------------------------------------------------------------------------

ReadMappedFile::~ReadMappedFile() {
    Close();
}

// Folders are tried in index order and the first file that opens wins.
bool ReadMappedFile::Open(const char* name) {
    Close();
    if (!name) return false;
    int folders = kzf::GetAlternateFolderCount();
    for (int i = 0; i < folders; ++i) {
        const char* folder = kzf::GetAlternateFolder(i);
        if (!folder[0]) continue;
        char path[kzf::kMaxPath];
        if (kzf::JoinPath(path, sizeof path, 2, folder, name) < 0) continue;
        file_ = std::fopen(path, "rb");
        if (!file_) {
            char* last = std::strrchr(path, '/');
            // The second try lowercases the last component only: "Data/Hero.PNG" becomes
            // "Data/hero.png". The cast is needed because tolower is undefined for negative char
            // values.
            for (char* c = last ? last : path; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
            file_ = std::fopen(path, "rb");
        }
        if (file_) {
            length_ = FileLength(file_);
            return true;
        }
    }
    return false;
}

// True means that the file is open, not that it is mapped: for an empty file or a failed mmap the
// address is null.
bool ReadMappedFile::OpenMapped(const char* name) {
    if (!Open(name)) return false;
    void* address = length_ ? mmap(nullptr, length_, PROT_READ, MAP_SHARED, fileno(file_), 0) : MAP_FAILED;
    address_ = address == MAP_FAILED ? nullptr : address;
    return true;
}

void ReadMappedFile::Close() {
    if (address_) {
        // Needs the recorded length, which is therefore reset last.
        munmap(address_, length_);
        address_ = nullptr;
    }
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    length_ = 0;
}
