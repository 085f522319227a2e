#include "Utils/GameDataFilesMgr.h"

#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

GameDataFilesMgr& GameDataFilesMgr::GetInstance() {
    static GameDataFilesMgr manager;
    return manager;
}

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
    std::string folder = DocumentsRelative(kLockFileName);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

bool GameDataFilesMgr::Init() {
    if (initialised_) return true;
    heldElsewhere_ = !Lock();
    if (heldElsewhere_) {
        kzf::ReportError("the work files in %s are in use by another copy of the game; they are left as they are\n",
                         GetWorkFolder().c_str());
        return false;
    }
    notEnoughSpace_ = false;
    initialised_ = true;
    for (Entry& entry : entries_) {
        uint64_t bytes = uint64_t(entry.sizeKb) * 1024;
        if (GetFreeSpace() < bytes) {
            notEnoughSpace_ = true;
            continue;
        }
        if (entry.kind == kSpaceCheckOnly) continue;
        entry.file = std::make_unique<MappedFile>();
        if (!entry.file->CreateMapped(entry.name.c_str(), size_t(bytes), entry.kind)) {
            entry.file.reset();
            notEnoughSpace_ = true;
            return false;
        }
    }
    return true;
}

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
        return 0;
    }
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

uint64_t GameDataFilesMgr::GetTotalSize() const {
    uint64_t total = 0;
    for (const Entry& entry : entries_) total += uint64_t(entry.sizeKb) * 1024;
    return total;
}
