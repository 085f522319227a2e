/*
 * Maps path texts to CRC-32 values, each flagged as dynamic or not, behind a reader-writer lock.
 * Lists fill the map, FileStream looks up a path when it opens a file with the checksum flag, and
 * UpdateChecksum and RemoveChecksum write the dynamic entries back to their list file. Saving
 * takes the save mutex first and then the read lock, so a caller must have let go of the write
 * lock before it saves.
 */
#include "kzf/io/ChecksumRegistry.h"

#include "kzf/console/Console.h"
#include "kzf/io/FileStream.h"
#include "kzf/io/FileSystem.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kzf {

namespace {

// An unsigned decimal number of at most 32 bits.
bool ParseChecksum(std::string_view token, uint32_t* value) {
    // Ten digits are at most 9999999999, so the 64-bit sum cannot overflow. The range check below
    // then refuses values such as 4294967296, which has ten digits but needs 33 bits.
    if (token.empty() || token.size() > 10) return false;
    uint64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *value = uint32_t(v);
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
    // zlib returns its initial value for a null buffer, which would discard a running CRC. An
    // empty piece therefore leaves crc as it was.
    if (size == 0) return crc;
    return uint32_t(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

ChecksumRegistry& ChecksumRegistry::Get() {
    static ChecksumRegistry registry;
    return registry;
}

// Returns the number of entries added, or -1 if the file cannot be opened or held in memory.
// Tokens are split at white space, so a listed path cannot contain any. A path that is already
// registered keeps its old entry and is not counted.
int ChecksumRegistry::LoadChecksumList(const char* path, bool dynamic) {
    FileStream file;
    if (!file.Open(path, kFileRead | kFileLocationAlternate) || !file.IsReadable()) return -1;
    uint32_t size = file.GetSize();
    std::vector<char> text;
    try {
        text.resize(size);
    } catch (...) {
        ReportError("checksum list %s: no memory for %u bytes\n", path, size);
        return -1;
    }
    uint32_t done = 0;
    while (done < size) {
        int32_t n = file.Read(text.data() + done, size - done);
        if (n <= 0) break;
        done += uint32_t(n);
    }
    file.Close();

    std::vector<std::string_view> tokens;
    const char* p = text.data();
    const char* end = p + done;
    while (p < end) {
        while (p < end && IsSpace(*p)) ++p;
        const char* start = p;
        while (p < end && !IsSpace(*p)) ++p;
        if (p > start) tokens.emplace_back(start, size_t(p - start));
    }

    int added = 0;
    WriteLockGuard guard(lock_);
    // In a list that is not dynamic each token is a path, stored with checksum 0.
    if (!dynamic) {
        for (std::string_view token : tokens)
            if (entries_.emplace(std::string(token), Entry{0, false}).second) ++added;
        return added;
    }
    // Dynamic lists hold pairs of path and value. From "a 12 b x c 7" the entries a and c are
    // added and the result is 2: the bad value x costs only its own pair, since the step stays at
    // two tokens.
    for (size_t i = 0; i < tokens.size(); i += 2) {
        std::string name(tokens[i]);
        if (i + 1 >= tokens.size()) {
            ReportError("checksum list %s: %s has no value; skipped\n", path, name.c_str());
            break;
        }
        uint32_t value = 0;
        if (!ParseChecksum(tokens[i + 1], &value)) {
            std::string bad(tokens[i + 1]);
            ReportError("checksum list %s: bad value %s for %s; skipped\n", path, bad.c_str(), name.c_str());
            continue;
        }
        if (entries_.emplace(std::move(name), Entry{value, true}).second) ++added;
    }
    return added;
}

// Adds new paths only: emplace leaves an existing entry alone. SetChecksum is the counterpart that
// changes existing entries only. Neither saves the list.
void ChecksumRegistry::AddChecksum(const char* path, uint32_t value, bool dynamic) {
    if (!path) return;
    WriteLockGuard guard(lock_);
    entries_.emplace(path, Entry{value, dynamic});
}

bool ChecksumRegistry::HasChecksum(const char* path) const {
    return GetChecksum(path, nullptr);
}

bool ChecksumRegistry::GetChecksum(const char* path, Entry* entry) const {
    if (!path) return false;
    ReadLockGuard guard(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    if (entry) *entry = it->second;
    return true;
}

// A path without an entry passes, so true means "no known mismatch" and not "checked".
bool ChecksumRegistry::VerifyChecksum(const char* path, const void* data, size_t size) const {
    Entry entry;
    if (!GetChecksum(path, &entry)) return true;
    return entry.checksum == Crc32(0, data, size);
}

void ChecksumRegistry::SetChecksum(const char* path, uint32_t value, bool dynamic) {
    if (!path) return;
    WriteLockGuard guard(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    it->second = Entry{value, dynamic};
}

void ChecksumRegistry::RemoveChecksum(const char* path) {
    if (!path) return;
    bool dynamic = false;
    {
        WriteLockGuard guard(lock_);
        auto it = entries_.find(path);
        if (it == entries_.end()) return;
        // The flag is copied out because erase destroys the entry, and the save waits for the end
        // of this block because SaveChecksumList takes the same lock.
        dynamic = it->second.dynamic;
        entries_.erase(it);
    }
    if (dynamic) SaveChecksumList();
}

void ChecksumRegistry::UpdateChecksum(const char* path, const void* data, size_t size) {
    if (!path) return;
    {
        WriteLockGuard guard(lock_);
        auto it = entries_.find(path);
        if (it == entries_.end() || !it->second.dynamic) return;
        // The stored value seeds the new CRC, so data counts as appended to what was summed
        // before: updating with "ab" and then "c" from 0 gives the CRC of "abc".
        it->second.checksum = Crc32(it->second.checksum, data, size);
    }
    SaveChecksumList();
}

bool ChecksumRegistry::SaveChecksumList() {
    // One save at a time, because they share the temporary file name.
    std::lock_guard<std::mutex> one(saveMutex_);
    std::string listPath;
    std::string text;
    {
        // The text is built under the read lock and written after its release, so lookups do not
        // wait for the disk.
        ReadLockGuard guard(lock_);
        listPath = dynamicListPath_;
        if (listPath.empty()) return true;
        for (const auto& [name, entry] : entries_) {
            if (!entry.dynamic) continue;
            text += name;
            text += ' ';
            text += std::to_string(entry.checksum);
            text += '\n';
        }
    }

    // The list is replaced whole: a crash while writing leaves the old list, never a cut one.
    char full[kMaxPath];
    ResolveFilePath(listPath.c_str(), kFileWrite | kFileLocationData, full, sizeof full);
    if (!full[0]) return false;
    std::string temporary = std::string(full) + ".tmp";
    bool made = false;
    bool written = false;
    {
        FileStream file;
        if (file.Open(temporary.c_str(), kFileWrite | kFileTruncate | kFileCreate | kFileLocationNone) &&
            file.IsWritable()) {
            made = true;
            // Sync comes before the rename so that the contents are on disk when the new file
            // takes the list's name. With no dynamic entries the text is empty, Write returns 0,
            // and an empty list is saved.
            written = file.Write(text.data(), uint32_t(text.size())) == int32_t(text.size()) && file.Sync() == 1;
        }
    }
    if (written && std::rename(temporary.c_str(), full) == 0) return true;
    ReportError("cannot save the checksum list %s (errno %d)\n", full, errno);
    // Only a file that this save made goes (remove would also take an empty folder).
    if (made) unlink(temporary.c_str());
    return false;
}

void ChecksumRegistry::SetDynamicListPath(const char* path) {
    WriteLockGuard guard(lock_);
    dynamicListPath_ = path ? path : "";
}

std::string ChecksumRegistry::GetDynamicListPath() const {
    ReadLockGuard guard(lock_);
    return dynamicListPath_;
}

size_t ChecksumRegistry::GetCount() const {
    ReadLockGuard guard(lock_);
    return entries_.size();
}

} // namespace kzf
