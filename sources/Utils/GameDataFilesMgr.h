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

    // Creates the work files, once (later calls return true). An entry larger than the free
    // space is skipped and the not-enough-space flag set; a work file that cannot be created
    // sets the flag and makes Init return false.
    bool Init();
    // The mapped file of the entry, or null before Init, for an unknown id or an entry not
    // created.
    MappedFile* Find(int id) const;

    // Free bytes of the file system holding the documents folder (0, logged, when unknown).
    uint64_t GetFreeSpace() const;
    // The sum of the entries' sizes in bytes.
    uint64_t GetTotalSize() const;

    bool IsInitialised() const { return initialised_; }
    bool IsNotEnoughSpace() const { return notEnoughSpace_; }
    // Sets the flag as a failed space check would (tests of its readers).
    void SetNotEnoughSpace(bool notEnough) { notEnoughSpace_ = notEnough; }
    const std::vector<Entry>& GetEntries() const { return entries_; }

    // Replaces the file-system query behind GetFreeSpace (null restores it).
    void SetFreeSpaceQuery(std::function<uint64_t()> query) { freeSpaceQuery_ = std::move(query); }

private:
    void Add(int id, const char* name, uint32_t sizeKb, int kind);

    bool initialised_ = false;
    std::vector<Entry> entries_;
    bool notEnoughSpace_ = false;
    std::function<uint64_t()> freeSpaceQuery_;
};
