#pragma once
// The registry of the game's large work files: the memory-mapped files that the physics and
// irradiance loaders fill through the allocator's scoped arenas, and the save files that take
// part in the free-space check.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MappedFile;

class GameDataFilesMgr {
public:
    // Entry ids.
    static constexpr int kPhysicsFile = 0;
    static constexpr int kIrradianceFile = 1;
    static constexpr int kPreferencesFile = 2;
    static constexpr int kSaveFile = 3;
    static constexpr int kMissionsFile = 4;
    // An entry of this kind only takes part in the space check; any other kind is a mapped
    // work file and the kind is its reuse argument.
    static constexpr int kSpaceCheckOnly = 2;

    struct Entry {
        int id;
        std::string name;
        uint32_t sizeKb;
        int kind;
        std::unique_ptr<MappedFile> file;   // null until created
    };

    // The process manager, made on first use.
    static GameDataFilesMgr& GetInstance();

    // Registers the five entries (not initialised).
    GameDataFilesMgr();
    ~GameDataFilesMgr();
    GameDataFilesMgr(const GameDataFilesMgr&) = delete;
    GameDataFilesMgr& operator=(const GameDataFilesMgr&) = delete;

    // The lock file beside the work files that one process holds while it owns them.
    static constexpr const char* kLockFileName = "../tmp/workfiles.lock";

    // Creates the work files, once (later calls return true). An entry larger than the free
    // space is skipped and the not-enough-space flag set; a work file that cannot be created
    // sets the flag and makes Init return false, as does a missing documents folder (the names
    // would otherwise land beside the working directory). GetProblem then says why.
    // The work files are recreated empty and mapped shared, so a second process doing the same
    // in the same folder would cut the first's mappings from under it. Init therefore first
    // takes an exclusive lock on the lock file and keeps it while the manager lives; when
    // another manager (of this or another process) holds it, Init logs so, touches no work file,
    // leaves the manager uninitialised and returns false with IsHeldElsewhere set. A lock file
    // that cannot be opened (no temporary folder) leaves the work files to fail or not on their
    // own.
    bool Init();
    // Takes the work files' lock ahead of Init (which keeps it), for work in the temporary
    // folder that only its owner may do. False when another manager holds it (also a lock file
    // that cannot be opened or locked counts as taken, as in Init).
    bool TakeLock() { return Lock(); }
    // The mapped file of the entry, or null before Init, for an unknown id or an entry not
    // created.
    MappedFile* Find(int id) const;

    // Free bytes of the file system holding the documents folder (0, logged, when unknown).
    uint64_t GetFreeSpace() const;
    // The sum of the entries' sizes in bytes.
    uint64_t GetTotalSize() const;
    // The room the mapped work files take, in bytes (the save files' entries left out).
    uint64_t GetWorkFilesSize() const;
    // Why the last Init left entries out or failed ("only 64 KB free", "physic.bin cannot be
    // made (Read-only file system)"); "" when every entry was made.
    const std::string& GetProblem() const { return problem_; }

    bool IsInitialised() const { return initialised_; }
    bool IsNotEnoughSpace() const { return notEnoughSpace_; }
    // The last Init found the work files held by another manager.
    bool IsHeldElsewhere() const { return heldElsewhere_; }
    // The folder the work files lie in (or would, without a documents folder; "" without any
    // user folder), for messages.
    std::string GetWorkFolder() const;
    // Sets the flag as a failed space check would (tests of its readers).
    void SetNotEnoughSpace(bool notEnough) { notEnoughSpace_ = notEnough; }
    const std::vector<Entry>& GetEntries() const { return entries_; }

    // Replaces the file-system query behind GetFreeSpace (null restores it).
    void SetFreeSpaceQuery(std::function<uint64_t()> query) { freeSpaceQuery_ = std::move(query); }

private:
    void Add(int id, const char* name, uint32_t sizeKb, int kind);
    // Takes the work files' lock (kept in lockFile_); false only when another holder has it.
    bool Lock();

    bool initialised_ = false;
    std::vector<Entry> entries_;
    bool notEnoughSpace_ = false;
    bool heldElsewhere_ = false;
    int lockFile_ = -1;
    std::string problem_;
    std::function<uint64_t()> freeSpaceQuery_;
};
