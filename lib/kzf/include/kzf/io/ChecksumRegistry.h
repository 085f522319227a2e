#pragma once
#include "kzf/thread/ReadWriteLock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kzf {

// CRC-32 as zlib computes it, continued from crc (0 for a fresh start).
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The expected CRC-32 of data files by path. FileStream::Open checks files opened with
// kFileChecksum against the process registry (Get); dynamic entries follow files that the
// program appends to and are saved to the dynamic list file. Safe to use from any thread.
class ChecksumRegistry {
public:
    struct Entry {
        uint32_t checksum = 0;
        bool dynamic = false;
    };

    ChecksumRegistry() = default;
    ChecksumRegistry(const ChecksumRegistry&) = delete;
    ChecksumRegistry& operator=(const ChecksumRegistry&) = delete;

    // The process registry.
    static ChecksumRegistry& Get();

    // Reads a list file (opened for reading with kFileLocationAlternate): a dynamic list of
    // "path value" pairs, or a static list of paths (checksum 0). Paths already present keep
    // their entry. A bad pair (no value, not a number, above 32 bits) is skipped with a log
    // line naming the file. Returns the entries added, or -1 when the file did not open.
    int LoadChecksumList(const char* path, bool dynamic);
    // Adds the entry unless the path has one.
    void AddChecksum(const char* path, uint32_t value, bool dynamic);
    bool HasChecksum(const char* path) const;
    // The entry of the path; false without one.
    bool GetChecksum(const char* path, Entry* entry) const;
    // True without entry; else whether the entry equals the CRC-32 of the bytes.
    bool VerifyChecksum(const char* path, const void* data, size_t size) const;
    // Replaces both fields of an existing entry; nothing for a path without one.
    void SetChecksum(const char* path, uint32_t value, bool dynamic);
    // Drops the entry of the path (saving the list when it was dynamic); nothing without one.
    void RemoveChecksum(const char* path);
    // For a dynamic entry: continues its CRC-32 over the appended bytes, then saves the list.
    void UpdateChecksum(const char* path, const void* data, size_t size);
    // Writes the dynamic entries, in path order, as "path value" lines to the dynamic list file
    // (location data): a temporary file beside it, renamed over it when complete. True when
    // written, or when no list file is set.
    bool SaveChecksumList();

    void SetDynamicListPath(const char* path);
    std::string GetDynamicListPath() const;
    size_t GetCount() const;

private:
    mutable ReadWriteLock lock_;
    std::map<std::string, Entry> entries_;
    std::string dynamicListPath_;
    // Saves one at a time, each taking its snapshot of the entries inside, so that the last
    // save written holds the last update.
    std::mutex saveMutex_;
};

} // namespace kzf
