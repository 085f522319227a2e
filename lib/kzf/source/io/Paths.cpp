/*
 * Joins and normalizes paths as text, and holds two process-wide tables: the alternate folders and
 * the redirections. Joining and normalizing never ask the disk, so links are not followed. The
 * alternate folders are plain arrays whose on/off switch alone is atomic. Redirections change
 * together with their count under the write lock; a lookup reads the count first and takes the
 * read lock only when it is not zero.
 */
#include "kzf/io/FileSystem.h"

#include "PathsInternal.h"
#include "kzf/console/Console.h"
#include "kzf/console/StringUtils.h"
#include "kzf/thread/ReadWriteLock.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace kzf {

namespace {

constexpr int kMaxComponents = 32;

// Entry 0 starts as the working directory and the others start empty.
char g_alternate[kAlternateFolderCount][kAlternateFolderSize] = {"."};
std::atomic<bool> g_alternateEnabled{true};

struct Redirections {
    ReadWriteLock lock;
    std::map<std::string, std::string> map;
    // Read without the lock on every resolve, so that an empty map costs nothing.
    std::atomic<size_t> count{0};
};

Redirections& GetRedirections() {
    // Built on first use, so code running during static initialization may already add
    // redirections.
    static Redirections redirections;
    return redirections;
}

} // namespace

namespace detail {

bool LookUpPathRedirection(const char* path, char* out, size_t outSize) {
    Redirections& r = GetRedirections();
    if (r.count.load(std::memory_order_acquire) == 0) return false;
    ReadLockGuard guard(r.lock);
    auto it = r.map.find(path);
    if (it == r.map.end()) return false;
    // Copied while the lock is held, since another thread may erase or replace the entry right
    // after.
    return CopyPath(out, outSize, it->second.c_str(), "redirected path");
}

bool CopyPath(char* out, size_t outSize, const char* path, const char* what) {
    size_t length = StrLen(path);
    if (length >= outSize) {
        // A buffer of size 0 ends up here for every path and is not written to.
        if (outSize) out[0] = '\0';
        ReportError("%s too long (%d bytes): %.64s...\n", what, int(length), path);
        return false;
    }
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

} // namespace detail

// Puts one slash between parts: "a" and "b", or "a/" and "/b", give "a/b". Null and empty parts
// are skipped, so an empty folder adds no leading slash. The arguments after count must be that
// many const char pointers. Returns the length without the terminator, or -1 with out empty.
int JoinPath(char* out, size_t outSize, int count, ...) {
    if (!out || outSize == 0) return -1;
    size_t length = 0;
    bool fits = true;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count && fits; ++i) {
        const char* part = va_arg(args, const char*);
        if (!part || !*part) continue;
        if (length > 0) {
            bool endsWithSlash = out[length - 1] == '/';
            if (endsWithSlash && *part == '/') ++part;
            else if (!endsWithSlash && *part != '/') {
                if (length + 1 >= outSize) {
                    fits = false;
                    break;
                }
                out[length++] = '/';
            }
        }
        size_t n = std::strlen(part);
        // Equality is refused too, to keep a byte for the terminator: "ab/c" needs 5 bytes, not 4.
        if (length + n >= outSize) {
            fits = false;
            break;
        }
        std::memcpy(out + length, part, n);
        length += n;
    }
    va_end(args);
    if (!fits) {
        out[0] = '\0';
        ReportError("JoinPath: the joined path does not fit in %d bytes\n", int(outSize));
        return -1;
    }
    // A lone "/" is the root and stays.
    if (length > 1 && out[length - 1] == '/') --length;
    out[length] = '\0';
    return int(length);
}

// Returns the size with the terminator, or 0 on failure; a null out only measures. "a/./b/../c"
// becomes "a/c" and returns 4. The kept components are views into path, so out must not overlap
// it.
int NormalizePath(char* out, size_t outSize, const char* path) {
    if (!path) path = "";
    if (!*path) {
        if (out) {
            if (outSize < 2) {
                if (outSize) out[0] = '\0';
                return 0;
            }
            out[0] = '.';
            out[1] = '\0';
        }
        return 2;
    }

    size_t slashes = 0;
    while (path[slashes] == '/') ++slashes;
    // Exactly two leading slashes stay two, as POSIX gives them a meaning of their own; three or
    // more become one, so "///a" is "/a".
    std::string_view lead = slashes == 2 ? "//" : (slashes > 0 ? "/" : "");

    std::string_view kept[kMaxComponents];
    int keptCount = 0;
    int seen = 0;
    const char* p = path + slashes;
    while (*p) {
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        std::string_view component(p, size_t(end - p));
        p = *end ? end + 1 : end;
        if (component.empty()) continue;
        // Counts "." and ".." as well, although they may leave nothing behind. As keptCount never
        // exceeds seen, this also keeps the writes to kept in bounds.
        if (++seen > kMaxComponents) {
            if (out && outSize) out[0] = '\0';
            ReportError("NormalizePath: more than %d components: %.64s...\n", kMaxComponents, path);
            return 0;
        }
        if (component == ".") continue;
        if (component == "..") {
            // A kept ".." cannot be cancelled by another one: "../../a" stays whole, while "/../a"
            // becomes "/a".
            if (keptCount > 0 && kept[keptCount - 1] != "..") {
                --keptCount;
                continue;
            }
            // Above the root there is nothing; a relative path keeps its way up.
            if (keptCount == 0 && !lead.empty()) continue;
        }
        kept[keptCount++] = component;
    }

    size_t length = lead.size();
    for (int i = 0; i < keptCount; ++i) length += kept[i].size() + (i > 0 ? 1 : 0);
    if (!out) return int(length + 1);
    if (length + 1 > outSize) {
        if (outSize) out[0] = '\0';
        ReportError("NormalizePath: the result does not fit in %d bytes: %.64s...\n", int(outSize), path);
        return 0;
    }
    char* w = out;
    std::memcpy(w, lead.data(), lead.size());
    w += lead.size();
    for (int i = 0; i < keptCount; ++i) {
        if (i > 0) *w++ = '/';
        std::memcpy(w, kept[i].data(), kept[i].size());
        w += kept[i].size();
    }
    *w = '\0';
    return int(length + 1);
}

int SetAlternateFolder(int index, const char* path) {
    if (index < 0 || index >= kAlternateFolderCount) {
        ReportError("SetAlternateFolder: no entry %d\n", index);
        return 0;
    }
    if (StrLen(path) >= kAlternateFolderSize) {
        ReportError("SetAlternateFolder: path too long for entry %d: %s\n", index, path);
        return 0;
    }
    // A null path empties the entry, and ReadMappedFile::Open passes over empty entries.
    StrCopy(g_alternate[index], kAlternateFolderSize, path ? path : "");
    return 1;
}

// Never null: a bad index gives an empty string. The pointer leads into the table, so a later
// SetAlternateFolder changes the text behind it.
const char* GetAlternateFolder(int index) {
    if (index < 0 || index >= kAlternateFolderCount) return "";
    return g_alternate[index];
}

// Reads 0 while the folders are switched off, which makes loops over them find nothing; the
// entries themselves are kept for when they are switched on again.
int GetAlternateFolderCount() {
    return g_alternateEnabled.load(std::memory_order_relaxed) ? kAlternateFolderCount : 0;
}

void SetAlternateFoldersEnabled(bool enabled) {
    g_alternateEnabled.store(enabled, std::memory_order_relaxed);
}

// The path is matched letter by letter, so give it as ResolvePath looks it up: without a leading
// "./" and without the location folder. Adding a path again overwrites its replacement.
void AddPathRedirection(const char* path, const char* replacement) {
    if (!path || !replacement) return;
    Redirections& r = GetRedirections();
    WriteLockGuard guard(r.lock);
    r.map[path] = replacement;
    r.count.store(r.map.size(), std::memory_order_release);
}

void RemovePathRedirection(const char* path) {
    if (!path) return;
    Redirections& r = GetRedirections();
    WriteLockGuard guard(r.lock);
    r.map.erase(path);
    r.count.store(r.map.size(), std::memory_order_release);
}

void ClearPathRedirections() {
    Redirections& r = GetRedirections();
    WriteLockGuard guard(r.lock);
    r.map.clear();
    r.count.store(0, std::memory_order_release);
}

size_t GetPathRedirectionCount() {
    return GetRedirections().count.load(std::memory_order_acquire);
}

} // namespace kzf
