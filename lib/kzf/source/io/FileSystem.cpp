/*
 * Turns a path and its location flags into the full path to use, and keeps the folders and mounts
 * this depends on. SetUpFolders, SetFolders or SetDataFolder fill the folders, AddMount adds
 * mounts, and ResolvePath reads both. An instance may register itself with the platform object as
 * the root, which the free functions look up again on each call. Folders and mounts are plain
 * members read without a lock, so they belong in place before other threads resolve paths.
 */
#include "kzf/io/FileSystem.h"

#include "PathsInternal.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/PlatformShell.h"
#include "kzf/console/Console.h"
#include "kzf/console/StringUtils.h"
#include "kzf/io/FileStream.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kzf {

namespace {

// Whether path lies in folder: it begins with the folder and the folder ends there. An empty
// folder holds every path (a location without folder uses paths as they stand).
bool InFolder(const char* path, const char* folder, size_t folderLength) {
    if (folderLength == 0) return true;
    // strncmp stops at the end of a shorter path and reports a difference, so past this line
    // path[folderLength] is a readable character, at worst the terminator.
    if (std::strncmp(path, folder, folderLength) != 0) return false;
    char next = path[folderLength];
    // With folder "/data/app", "/data/app/x" is inside but "/data/apple" is not. A folder ending
    // in a slash has its boundary inside the compared part already.
    return folder[folderLength - 1] == '/' || next == '\0' || next == '/' || next == '\\';
}

// A folder answer of the shell made absolute against the working directory, so that it
// survives the change of working directory.
std::string Absolute(const std::string& path) {
    // An empty answer stays empty, which callers take as a folder the system did not give.
    if (path.empty() || path[0] == '/') return path;
    char cwd[kMaxPath];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string joined = cwd;
    if (joined.back() != '/') joined += '/';
    // In "/home/u" both "data" and "./data" become "/home/u/data".
    return joined + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

} // namespace

// --- back end ----------------------------------------------------------------------------

bool FileSystemBackend::MakeDir(const char* path) {
    // mkdir makes the last component only, so the parent must exist; a folder that is already
    // there yields false.
    return path && mkdir(path, 0775) == 0;
}

bool FileSystemBackend::RemoveDir(const char*) {
    return false;
}

bool FileSystemBackend::Remove(const char*) {
    return false;
}

// True for folders as well as files. stat follows links, so a link whose target is gone counts as
// absent.
bool FileSystemBackend::Exists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

// The source is opened first, so a missing source returns before the target is touched. A failure
// later on leaves a partly written target behind.
bool FileSystemBackend::CopyFile(const char* source, uint32_t sourceFlags, const char* target, uint32_t targetFlags) {
    FileStream in;
    if (!in.Open(source, sourceFlags | kFileRead)) return false;
    FileStream out;
    if (!out.Open(target, targetFlags | kFileWrite | kFileTruncate | kFileCreate)) return false;
    char piece[1024];
    for (;;) {
        int32_t n = in.Read(piece, sizeof piece);
        if (n < 0) return false;
        if (n == 0) break;
        if (out.Write(piece, uint32_t(n)) != n) return false;
    }
    // The flush has a say in the result, so an error that shows only there still fails the copy.
    return out.Flush() == 1;
}

// --- root --------------------------------------------------------------------------------

FileSystem::FileSystem(bool becomeRoot) {
    if (!becomeRoot) return;
    // A later instance replaces an earlier root without notice.
    if (AppPlatform* platform = AppPlatform::Get()) platform->fileSystemRoot = this;
}

// Clears the root only while it is this instance; destroying one that was replaced leaves the
// newer root in place.
FileSystem::~FileSystem() {
    if (AppPlatform* platform = AppPlatform::Get())
        if (platform->fileSystemRoot == this) platform->fileSystemRoot = nullptr;
}

FileSystem* GetFileSystemRoot() {
    AppPlatform* platform = AppPlatform::Get();
    return platform ? platform->fileSystemRoot : nullptr;
}

uint32_t ResolveFilePath(const char* path, uint32_t flags, char* out, size_t outSize) {
    if (FileSystem* root = GetFileSystemRoot()) return root->ResolvePath(path, flags, out, outSize);
    // Made on first use and shared by later calls; passing false keeps it from registering itself
    // as the root.
    static const FileSystem none(false);
    return none.ResolvePath(path, flags, out, outSize);
}

// Only the bundle folder is required. All three answers are made absolute before chdir, since
// Absolute joins against the directory that is current at the time. When chdir fails, the folders
// are already stored.
bool FileSystem::SetUpFolders(PlatformShell& shell) {
    std::string bundle = Absolute(shell.GetBundleFolder());
    if (bundle.empty()) return false;
    if (bundle.size() >= kMaxPath) {
        ReportError("bundle folder too long (%d bytes)\n", int(bundle.size()));
        return false;
    }
    std::string documents = Absolute(shell.GetDocumentsFolder());
    std::string temporary = Absolute(shell.GetTemporaryFolder());
    // A folder that does not fit counts as one the system did not give.
    if (documents.size() + sizeof "/__data__" > kMaxPath) {
        if (!documents.empty()) ReportError("documents folder too long (%d bytes)\n", int(documents.size()));
        documents.clear();
    }
    if (temporary.size() >= kMaxPath) {
        ReportError("temporary folder too long (%d bytes)\n", int(temporary.size()));
        temporary.clear();
    }
    StrCopy(data_, sizeof data_, bundle.c_str());
    if (!documents.empty()) {
        StrCopy(documents_, sizeof documents_, documents.c_str());
        // The length check left room for "/__data__": nine characters and the terminator, the 10
        // that sizeof yields.
        JoinPath(documentsData_, sizeof documentsData_, 2, documents_, "__data__");
    }
    if (!temporary.empty()) StrCopy(temporary_, sizeof temporary_, temporary.c_str());
    if (chdir(data_) != 0) {
        ReportError("cannot enter the data folder %s (errno %d)\n", data_, errno);
        return false;
    }
    return true;
}

// All lengths are checked before the first copy, so a refusal leaves the old folders intact.
// Unlike SetUpFolders this neither makes paths absolute nor changes the working directory.
bool FileSystem::SetFolders(const char* data, const char* documents, const char* temporary) {
    if (StrLen(data) >= kMaxPath || StrLen(documents) + sizeof "/__data__" > kMaxPath || StrLen(temporary) >= kMaxPath) {
        ReportError("SetFolders: a folder path is too long\n");
        return false;
    }
    StrCopy(data_, sizeof data_, data);
    StrCopy(documents_, sizeof documents_, documents);
    StrCopy(temporary_, sizeof temporary_, temporary);
    // Cleared first, because without a documents folder the join is skipped and the previous
    // derived folder would remain.
    documentsData_[0] = '\0';
    if (documents_[0]) JoinPath(documentsData_, sizeof documentsData_, 2, documents_, "__data__");
    return true;
}

// The documents-data flag counts only when the masked location matches no case. An empty result
// means that paths are used as they stand.
const char* FileSystem::GetLocationFolder(uint32_t flags) const {
    switch (flags & kFileLocationMask) {
    case kFileLocationData:
    case kFileLocationAlternate: return data_;
    case kFileLocationDocuments: return documents_;
    case kFileLocationTemporary: return temporary_;
    default: return (flags & kFileLocationDocumentsData) ? documentsData_ : "";
    }
}

// The result is the flags, with redirection or mount flags added, or 0 on failure. Flags of 0 can
// also come back from a success, so callers that must tell look at out, which is emptied first.
uint32_t FileSystem::ResolvePath(const char* path, uint32_t flags, char* out, size_t outSize) const {
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    if (!path) path = "";
    const char* prefix = GetLocationFolder(flags);
    size_t prefixLength = std::strlen(prefix);

    // Declared outside the block below because path may point into it until the function returns.
    char replacement[kMaxPath];
    if (GetPathRedirectionCount() != 0) {
        const char* key = path;
        if (key[0] == '.' && (key[1] == '/' || key[1] == '\\')) key += 2;
        // Strips the folder so that "/docs/a.txt" and "a.txt" find the same entry under "/docs".
        // The length test matters: an empty folder holds every path, and the step below would then
        // eat the leading slash of "/a".
        if (prefixLength && InFolder(key, prefix, prefixLength)) {
            key += prefixLength;
            if (*key == '/' || *key == '\\') ++key;
        }
        // The replacement passes through the remaining steps but is not looked up again, so
        // redirections neither chain nor loop.
        if (detail::LookUpPathRedirection(key, replacement, sizeof replacement)) {
            path = replacement;
            flags |= kFileRedirected;
        }
    }

    // A drive-letter path, or one already inside the folder.
    if ((path[0] && path[1] == ':') || InFolder(path, prefix, prefixLength))
        return detail::CopyPath(out, outSize, path, "path") ? flags : 0;

    // Reached only with a non-empty location folder, so mounts play no part for paths without one.
    // "/save/a.txt" has the component "save"; "/a.txt" has no second slash and stays absolute.
    if (path[0] == '/') {
        const char* slash = std::strchr(path + 1, '/');
        if (slash) {
            size_t componentLength = size_t(slash - (path + 1));
            for (int i = 0; i < mountCount_ && componentLength > 0; ++i) {
                const MountRecord& mount = mounts_[i];
                if (componentLength > std::strlen(mount.name)) continue;
                // The component may be just the beginning of a mount's name; the first match in
                // the order of AddMount wins.
                if (std::strncmp(mount.name, path + 1, componentLength) != 0) continue;
                // With prefix "/docs" and mount folder "m", "/save/a.txt" becomes "/docs/m/a.txt".
                if (JoinPath(out, outSize, 3, prefix, mount.folder, slash + 1) < 0) return 0;
                return flags | mount.flags;
            }
        }
        return detail::CopyPath(out, outSize, path, "path") ? flags : 0;
    }

    if (JoinPath(out, outSize, 2, prefix, path) < 0) return 0;
    return flags;
}

bool FileSystem::FileExists(const char* path) const {
    return FileExists(path, kFileLocationAlternate);
}

bool FileSystem::FileExists(const char* path, uint32_t flags) const {
    char full[kMaxPath];
    ResolvePath(path, flags, full, sizeof full);
    // Judged by the text and not by the returned flags, which may be 0 for a path that resolved.
    if (!full[0]) return false;
    return const_cast<FileSystem*>(this)->backend_->Exists(full);
}

bool FileSystem::SetDataFolder(const char* path) {
    if (!path) return false;
    if (chdir(path) != 0) {
        ReportError("cannot enter the data folder %s (errno %d)\n", path, errno);
        return false;
    }
    // The folder is now the working directory, so "a.txt" resolves to "./a.txt" and a later chdir
    // moves the data folder along with it.
    StrCopy(data_, sizeof data_, ".");
    return true;
}

int FileSystem::AddMount(const char* name, const char* folder, uint32_t flags) {
    if (mountCount_ >= kMaxMounts) {
        ReportError("AddMount: all %d mounts are used; %s refused\n", kMaxMounts, name ? name : "");
        return 0;
    }
    // The lengths are compared with >= to leave room for the terminators of the fixed buffers.
    if (!name || !*name || std::strlen(name) >= sizeof mounts_[0].name || StrLen(folder) >= kMaxPath) {
        ReportError("AddMount: bad or too long name or folder: %s\n", name ? name : "<NULL>");
        return 0;
    }
    MountRecord& mount = mounts_[mountCount_];
    StrCopy(mount.name, sizeof mount.name, name);
    StrCopy(mount.folder, sizeof mount.folder, folder ? folder : "");
    mount.flags = flags;
    ++mountCount_;
    return 1;
}

const MountRecord* FileSystem::GetMount(int index) const {
    return index >= 0 && index < mountCount_ ? &mounts_[index] : nullptr;
}

} // namespace kzf
