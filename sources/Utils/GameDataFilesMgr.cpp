#include "Utils/GameDataFilesMgr.h"

#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"

#include <cerrno>
#include <sys/statvfs.h>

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

GameDataFilesMgr::~GameDataFilesMgr() = default;

void GameDataFilesMgr::Add(int id, const char* name, uint32_t sizeKb, int kind) {
    entries_.push_back(Entry{id, name, sizeKb, kind, nullptr});
}

bool GameDataFilesMgr::Init() {
    if (initialised_) return true;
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
