#pragma once
#include "kzf/io/FileFlags.h"

#include <cstddef>
#include <cstdint>

namespace kzf {

class FileSystem;
class PlatformShell;

// Folder operations of the file-system root. Paths are taken as they stand (not resolved).
class FileSystemBackend {
public:
    explicit FileSystemBackend(FileSystem* root) : root_(root) {}
    virtual ~FileSystemBackend() = default;
    FileSystemBackend(const FileSystemBackend&) = delete;
    FileSystemBackend& operator=(const FileSystemBackend&) = delete;

    // Makes the folder with permissions 0775; true on success.
    virtual bool MakeDir(const char* path);
    // Not supported: false.
    virtual bool RemoveDir(const char* path);
    virtual bool Remove(const char* path);
    // True when the file status can be read.
    virtual bool Exists(const char* path);
    // Copies through two FileStreams: the source opened with its flags plus read, the target
    // with its flags plus write, truncate and create, in 1024-byte pieces. False when either
    // open, a read or a write failed.
    virtual bool CopyFile(const char* source, uint32_t sourceFlags, const char* target, uint32_t targetFlags);

    FileSystem* GetRoot() const { return root_; }

private:
    FileSystem* root_;
};

// A mounted folder: paths "/<name>/rest" resolve to the location's folder, the mount's folder
// and the rest, and take the mount's flags.
struct MountRecord {
    char name[16] = {};
    char folder[kMaxPath] = {};
    uint32_t flags = 0;
};

// The file-system root: the data, documents, temporary and documents data folders, the mounts,
// and the turning of a relative path plus location bits into a full path. The application
// embeds one (kzf::App::GetDataRoot) and sets its folders up from the platform shell.
class FileSystem {
public:
    static constexpr int kMaxMounts = 16;

    // Folders empty; becomes the platform object's root unless told otherwise.
    explicit FileSystem(bool becomeRoot = true);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // The application's folder set-up: with the shell's bundle folder (when it has one that
    // fits), data := bundle, documents and temporary := the shell's answers, documents data
    // := documents/__data__, and the working directory becomes the bundle. False (folders
    // unchanged, logged) when the bundle is missing, too long or cannot be entered.
    bool SetUpFolders(PlatformShell& shell);
    // Sets the folders without touching the working directory (documents data follows the
    // documents folder). False, nothing changed, when a path is too long.
    bool SetFolders(const char* data, const char* documents, const char* temporary);

    // Writes the full path for the path and location bits into out, and returns the flags to
    // open with (redirected paths add kFileRedirected, mounts add their flags). A result that
    // would not fit is refused: out empty, 0 returned, logged; since flags may be 0 anyway,
    // callers test out. (An empty path is never a file: opening it fails.)
    uint32_t ResolvePath(const char* path, uint32_t flags, char* out, size_t outSize) const;

    // Resolves with kFileLocationAlternate (or the flags given) and asks the back end.
    bool FileExists(const char* path) const;
    bool FileExists(const char* path, uint32_t flags) const;

    const char* GetDataPath() const { return data_; }
    const char* GetDocumentsPath() const { return documents_; }
    const char* GetTemporaryPath() const { return temporary_; }
    const char* GetDocumentsDataPath() const { return documentsData_; }
    // The folder a location field selects ("" for none).
    const char* GetLocationFolder(uint32_t flags) const;

    // The data folder becomes "." and the working directory becomes path. Nothing for null;
    // false (logged, nothing changed) when the folder cannot be entered.
    bool SetDataFolder(const char* path);

    // Adds a mount; 0 (logged) when all 16 are used or a text does not fit.
    int AddMount(const char* name, const char* folder, uint32_t flags);
    int GetMountCount() const { return mountCount_; }
    const MountRecord* GetMount(int index) const;

    FileSystemBackend* GetBackend() { return backend_; }

private:
    char data_[kMaxPath] = {};
    char documents_[kMaxPath] = {};
    char temporary_[kMaxPath] = {};
    char documentsData_[kMaxPath] = {};
    MountRecord mounts_[kMaxMounts];
    int mountCount_ = 0;
    FileSystemBackend backendStorage_{this};
    FileSystemBackend* backend_ = &backendStorage_;
};

// The platform object's file-system root (the last one made), or null.
FileSystem* GetFileSystemRoot();
// ResolvePath of that root; without one, as a root with no folders would.
uint32_t ResolveFilePath(const char* path, uint32_t flags, char* out, size_t outSize);

// Joins the parts that are neither null nor empty with exactly one "/" between them and none
// at the end. Returns the length, or -1 (out empty, logged) when the result does not fit.
int JoinPath(char* out, size_t outSize, int count, ...);

// Drops "." and empty components and folds ".." where it can; keeps one or two leading
// slashes. Returns the length of the result plus one (an empty path gives "." and 2); with a
// null out only the length is computed. More than 32 components, or a result that does not
// fit, give 0 (out empty, logged).
int NormalizePath(char* out, size_t outSize, const char* path);

// The alternate folders searched before the data folder by FileStream::Open with
// kFileLocationAlternate: 8 entries of at most 63 characters, entry 0 "." at start.
constexpr int kAlternateFolderCount = 8;
constexpr size_t kAlternateFolderSize = 64;
// 1 when set; 0 (logged) for a bad index or an over-long path. Null or "" empties the entry.
int SetAlternateFolder(int index, const char* path);
// The entry ("" when empty or out of range).
const char* GetAlternateFolder(int index);
// 8 while the table is enabled, else 0.
int GetAlternateFolderCount();
void SetAlternateFoldersEnabled(bool enabled);

// The path redirection map (a path relative to its folder to a replacement path), filled by
// the remote debugger; files opened through a redirected path get kFileRedirected.
void AddPathRedirection(const char* path, const char* replacement);
void RemovePathRedirection(const char* path);
void ClearPathRedirections();
size_t GetPathRedirectionCount();

} // namespace kzf
