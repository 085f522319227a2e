/*
 * Reserves the disk room a run needs: it checks the free space for the saved files and creates the
 * mapped work files. Init does this behind a lock file that keeps a second copy of the game away
 * from work files already in use, and records a failure in notEnoughSpace_, heldElsewhere_ and
 * problem_. Find then gives out the mappings, which belong to the entries and must not be used
 * after the manager is gone.
 */
#include "Utils/GameDataFilesMgr.h"

#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A name relative to the documents folder, as the mapped files resolve theirs ("" when too long).
std::string DocumentsRelative(const char* name) {
    kzf::FileSystem* root = kzf::GetFileSystemRoot();
    char path[kzf::kMaxPath];
    if (kzf::JoinPath(path, sizeof path, 2, root ? root->GetDocumentsPath() : "", name) < 0) return std::string();
    return path;
}

// Why a folder that is not there cannot be made: the reason its nearest existing parent refuses
// to take a folder, or "" when it would.
std::string FolderRefusal(const std::string& folder) {
    // Climbs one folder at a time: for "/data/game/tmp" it tries that, then "/data/game", then
    // "/data", and judges the first that stat can read. The root itself is not tried.
    std::string at = folder;
    while (!at.empty()) {
        struct stat st;
        if (stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return at + " is not a folder";
            // Making an entry in a folder needs both write and search permission.
            if (access(at.c_str(), W_OK | X_OK) != 0) return at + ": " + std::strerror(errno);
            return std::string();
        }
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        at.resize(slash);
    }
    return std::string();
}

std::string Amount(uint64_t bytes) {
    char text[32];
    // Shifting rounds down: 1572864 bytes give "1 MB", and 1000 bytes give "0 KB".
    if (bytes >= 1024 * 1024) std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    else std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes >> 10));
    return text;
}

bool HasDocumentsFolder() {
    kzf::FileSystem* root = kzf::GetFileSystemRoot();
    return root && root->GetDocumentsPath()[0];
}

} // namespace

GameDataFilesMgr& GameDataFilesMgr::GetInstance() {
    static GameDataFilesMgr manager;
    return manager;
}

// The sizes are in KB, and the order here is the order in which Init checks them. The first three
// are only checked for room; the last two, 18 MB and 12 MB, are created and mapped.
GameDataFilesMgr::GameDataFilesMgr() {
    Add(kPreferencesFile, GetPreferencesFileName(), 1, kSpaceCheckOnly);
    Add(kSaveFile, GetSaveFileName(), 4, kSpaceCheckOnly);
    Add(kMissionsFile, GetMissionsSaveFileName(), 1, kSpaceCheckOnly);
    // Recreated empty on every start: their contents live for one run.
    Add(kPhysicsFile, "../tmp/physic.bin", 18432, 0);
    Add(kIrradianceFile, "../tmp/irradiance.bin", 12288, 0);
}

GameDataFilesMgr::~GameDataFilesMgr() {
    // The mappings go before the lock that guards them.
    entries_.clear();
    if (lockFile_ >= 0) close(lockFile_);
}

void GameDataFilesMgr::Add(int id, const char* name, uint32_t sizeKb, int kind) {
    entries_.push_back(Entry{id, name, sizeKb, kind, nullptr});
}

// False means that another holder has the lock. When the file cannot be opened, or locked for
// another reason, the answer is true and the run goes on without a lock.
bool GameDataFilesMgr::Lock() {
    if (lockFile_ >= 0) return true;
    const std::string path = DocumentsRelative(kLockFileName);
    // Never truncated, never written: only the lock on it counts.
    const int file = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        kzf::ReportError("work files lock %s cannot be opened (errno %d); the work files go unlocked\n", path.c_str(), errno);
        return true;
    }
    int result;
    do {
        // LOCK_NB makes a held lock fail at once instead of waiting; a signal only repeats the
        // attempt.
        result = flock(file, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        lockFile_ = file;
        return true;
    }
    const int error = errno;
    close(file);
    if (error == EWOULDBLOCK) return false;
    // A file system without locks: as before there were any.
    kzf::ReportError("work files lock %s cannot be taken (errno %d); the work files go unlocked\n", path.c_str(), error);
    return true;
}

std::string GameDataFilesMgr::GetWorkFolder() const {
    // Without a documents folder the work files have no place: the one they would have had.
    if (!HasDocumentsFolder()) {
        const std::string base = kzf::HeadlessShell::UserBaseFolder();
        return base.empty() ? std::string() : base + "/tmp";
    }
    // The lock file's folder stands for the work folder. realpath removes a ".." part but fails on
    // a path that is not there, and then the joined text is given as it is.
    std::string folder = DocumentsRelative(kLockFileName);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

bool GameDataFilesMgr::Init() {
    if (initialised_) return true;
    problem_.clear();
    // Without a user folder the names would resolve against the working directory, which is
    // the data folder: nothing is made there.
    if (!HasDocumentsFolder()) {
        const std::string folder = GetWorkFolder();
        const std::string refusal = folder.empty() ? std::string() : FolderRefusal(folder);
        problem_ = folder.empty() ? "there is no user folder (no HOME, XDG_DATA_HOME or KZF_USER_DIR)"
                                  : "the folder cannot be made" + (refusal.empty() ? std::string() : " (" + refusal + ")");
        notEnoughSpace_ = true;
        return false;
    }
    // A refused lock leaves initialised_ false, so a later Init tries again.
    heldElsewhere_ = !Lock();
    if (heldElsewhere_) {
        kzf::ReportError("the work files in %s are in use by another copy of the game; they are left as they are\n",
                         GetWorkFolder().c_str());
        return false;
    }
    notEnoughSpace_ = false;
    initialised_ = true;
    for (Entry& entry : entries_) {
        // Widened before the multiplication, which would wrap in 32 bits from 4194304 KB up.
        uint64_t bytes = uint64_t(entry.sizeKb) * 1024;
        const uint64_t free = GetFreeSpace();
        if (free < bytes) {
            notEnoughSpace_ = true;
            if (problem_.empty()) problem_ = "only " + Amount(free) + " free";
            // A shortage does not end the loop: with 15 MB free the 18 MB file is left out,
            // problem_ says "only 15 MB free", and the 12 MB file is still tried.
            continue;
        }
        if (entry.kind == kSpaceCheckOnly) continue;
        entry.file = std::make_unique<MappedFile>();
        if (!entry.file->CreateMapped(entry.name.c_str(), size_t(bytes), entry.kind)) {
            const int error = entry.file->GetError();
            problem_ = entry.name.substr(entry.name.rfind('/') + 1) + " cannot be made" +
                       (error ? std::string(" (") + std::strerror(error) + ")" : std::string());
            entry.file.reset();
            notEnoughSpace_ = true;
            return false;
        }
    }
    return true;
}

// Adds up the mapped work files alone: 18432 + 12288 = 30720 KB, or 31457280 bytes.
uint64_t GameDataFilesMgr::GetWorkFilesSize() const {
    uint64_t total = 0;
    for (const Entry& entry : entries_)
        if (entry.kind != kSpaceCheckOnly) total += uint64_t(entry.sizeKb) * 1024;
    return total;
}

// Null before Init, for an unknown id, for the entries only checked for room, and for a file that
// was not made.
MappedFile* GameDataFilesMgr::Find(int id) const {
    if (!initialised_) return nullptr;
    for (const Entry& entry : entries_)
        if (entry.id == id) return entry.file.get();
    return nullptr;
}

uint64_t GameDataFilesMgr::GetFreeSpace() const {
    if (freeSpaceQuery_) return freeSpaceQuery_();
    kzf::FileSystem* root = kzf::GetFileSystemRoot();
    const char* folder = root && root->GetDocumentsPath()[0] ? root->GetDocumentsPath() : ".";
    struct statvfs info;
    if (statvfs(folder, &info) != 0) {
        kzf::ReportError("free space of %s unknown (errno %d)\n", folder, errno);
        // Zero makes Init count each entry as short of room, so an unknown amount keeps the work
        // files from being made.
        return 0;
    }
    // f_bavail leaves out blocks reserved for privileged users and is counted in units of
    // f_frsize.
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

// Includes the three files only checked for room, 6 KB more than GetWorkFilesSize: 30726 KB, or
// 31463424 bytes.
uint64_t GameDataFilesMgr::GetTotalSize() const {
    uint64_t total = 0;
    for (const Entry& entry : entries_) total += uint64_t(entry.sizeKb) * 1024;
    return total;
}
