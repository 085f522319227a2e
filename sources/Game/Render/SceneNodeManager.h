#pragma once
// The process-wide pool of ready-built scene-node trees, one entry per scene file. Loading a
// scene file is far too slow to do while objects come and go around the player, so a user
// registers its file once (optionally asking for instances to be built at once), grabs an
// instance when it needs one and releases it when done. A released instance is hidden and
// kept for the next grab; instances idle for more than a second are destroyed by the periodic
// trim, down to the number the registrations asked to keep.
//
// Entries are keyed by the CRC-32 of the file's normalised path; the path is kept in the entry
// and compared as well, so two paths that share a CRC-32 get entries of their own.
//
// Character models come from the character pool, which keeps its own instances: a released
// character node goes back to it at once, and its instance record here takes a node again at
// the next grab.
//
// Instances are laid out free first, grabbed last, so that the free check looks at the first
// element and a release searches at most the grabbed ones. Grabbing a free instance is a swap
// and a count.
//
// Locks: the pool lock (recursive) is held around every operation and guards the key map and
// the entry list; each entry's lock guards its instances. Scene files load with the entry lock
// released (the pool lock stays held). The trim only try-locks, so it never waits behind a
// load; a flush asked for by the character pool while another thread holds the pool does
// nothing.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include "kzf/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CGameFactory;

// The owner's setup of an instance: called once for each instance built for it (and by
// prepareInstances for the instances built before), with the owner the caller gave.
using NodeCallback = void (*)(quarra::ISceneNode* node, void* owner);

class SceneNodeManager {
public:
    static SceneNodeManager* GetInstance();

    SceneNodeManager();
    ~SceneNodeManager();
    SceneNodeManager(const SceneNodeManager&) = delete;
    SceneNodeManager& operator=(const SceneNodeManager&) = delete;

    // The standard CRC-32 (reflected, polynomial 0x04C11DB7) of the bytes: the pool's key.
    uint32_t Crc32(std::string_view bytes) const;
    // The path an entry is kept under: "file://" names by their last part, others normalised
    // ("//", "." and ".." folded). Empty for an empty name or one that does not normalise.
    static std::string AbsolutePath(std::string_view fileName);

    // Registers the scene file (once; later calls return the same index) and makes sure at
    // least `count` instances exist, which the trim then keeps. -1 for a name without a path.
    int32_t addSceneFile(const std::string& fileName, int32_t count, CGameFactory* factory);
    // Runs the owner's setup (when it has one) on every instance not yet set up, each given a
    // zeroed block of `words` words when `words` > 0. 1 for a valid index and an owner or a
    // setup, else 0.
    int32_t prepareInstances(int32_t index, void* owner, int32_t words, NodeCallback setup);
    // A free instance (built when none is free: a pooled character node for the path, else the
    // loaded file, else any free character node), shown and, with attachToWorld, added to the
    // world's root node. Its block goes to blockOut when given. Null for a bad index or when
    // nothing could be built.
    quarra::RefPtr<quarra::ISceneNode> grab(int32_t index, void* owner, int32_t words, uint32_t** blockOut,
                                            int32_t attachToWorld, NodeCallback setup);
    // Gives a grabbed instance back: hidden, detached at the next trim. False for a bad index, a
    // null node or one that is not a grabbed instance of the entry.
    bool release(int32_t index, quarra::ISceneNode* node);
    // The periodic trim: once every trimPeriod milliseconds of frame time.
    void update(int32_t elapsedMs);
    // Detaches released nodes and destroys free instances idle for more than a second, down to
    // each entry's kept count; entries touched within the last second are left alone unless
    // `force`. Entries busy on another thread are skipped.
    void trim(int32_t force);
    // Destroys every entry and instance.
    void clear();

    void setTrimPeriod(int32_t ms) { trimPeriod_ = ms; }
    int32_t getTrimPeriod() const { return trimPeriod_; }

    // --- the level objects' forms of the operations above ------------------------------------
    // The index as a byte; 255 for an empty name or an index past 254.
    uint8_t RegisterFile(const std::string& file, int32_t keep, CGameFactory* factory);
    // grab with the owner's setup; `out` receives the block (a uint32_t* slot) when not null.
    quarra::RefPtr<quarra::ISceneNode> Take(uint8_t slot, void* owner, int32_t words, void* out, int32_t attach,
                                            NodeCallback callback);
    // 1 when the node was taken back: a grabbed instance of the slot, or a node the pool does not
    // own, whose character instances (itself, or among its children) go back to the character
    // pool at once. 0 for a null node.
    int32_t GiveBack(uint8_t slot, quarra::ISceneNode* node);
    // The character pool's call when it must grow: a forced trim, unless the pool is busy on
    // another thread.
    void Flush();
    void prepareInstances(uint8_t slot, void* owner, int32_t words, NodeCallback setup = nullptr) {
        prepareInstances(int32_t(slot), owner, words, setup);
    }
    void update(double elapsedMs) { update(int32_t(elapsedMs)); }

    // The entry's free instances.
    int32_t GetFreeInstances(uint8_t slot) const;
    // All of the entry's instances, free and grabbed.
    int32_t GetInstanceCount(int32_t index) const;
    // The entry's instances whose node is still attached to a parent.
    int32_t GetAttachedInstances(int32_t index) const;
    // The block size given to the entry's instances (0 without blocks).
    int32_t GetBlockWords(int32_t index) const;
    // The name the entry was registered with; empty for a bad slot.
    const std::string& GetFile(uint8_t slot) const;
    // The slot of a registered file; 255 when it is not registered. Allocates nothing for names
    // under 254 characters: vehicles look their light files up at every grab.
    uint8_t FindFile(std::string_view file) const;
    int32_t GetTakes() const { return takes_; }
    int32_t GetGiveBacks() const { return giveBacks_; }
    // Tests: no entries, counts 0, no model maker, the default trim period.
    void Reset();
    // Tests: what a load makes of an entry's file instead of the file loaded through the entry's
    // factory (the actor factory for an actor's file, else the first registration's). Free instances
    // that no owner has set up yet are built again with it, so that a test may register its
    // files before it says how they load.
    void SetModelMaker(std::function<quarra::RefPtr<quarra::ISceneNode>(const std::string& file)> maker);

private:
    struct PooledNode {
        uint8_t free = 1;
        quarra::RefPtr<quarra::ISceneNode> node;
        uint32_t* block = nullptr;
        uint32_t lastUsed = 0;
        uint8_t detachPending = 0;
        // The owner's setup has run on it.
        uint8_t setUp = 0;
    };
    struct SceneFileEntry {
        std::string path;
        // The name as first registered: what a load opens.
        std::string file;
        CGameFactory* factory = nullptr;
        uint32_t lastTouched = 0;
        int32_t inUseCount = 0;
        int32_t keepCount = 0;
        int32_t blockWords = 0;
        std::vector<PooledNode*> instances;
        kzf::Mutex lock{kzf::Mutex::Recursive};
    };

    SceneFileEntry* entryAt(int32_t index) const;
    // A new node tree for the entry: a pooled character node for the path, else the loaded
    // file, else (with placeholder) any free character node; null when none can be had.
    quarra::RefPtr<quarra::ISceneNode> build(const SceneFileEntry& entry, bool placeholder) const;
    int32_t findEntry(uint32_t key, std::string_view path) const;
    void preload(SceneFileEntry& entry, int32_t count);
    quarra::RefPtr<quarra::ISceneNode> load(const SceneFileEntry& entry) const;
    void destroy(PooledNode* instance);
    void clearLocked();
    static uint32_t now();

    mutable kzf::Mutex lock_{kzf::Mutex::Recursive};
    // Keys may repeat: entries whose paths share a CRC-32 sit under the same key.
    std::multimap<uint32_t, int32_t> indexMap_;
    std::vector<SceneFileEntry*> entries_;
    uint32_t crcTable_[256];
    int32_t trimCountdown_ = 1000;
    int32_t trimPeriod_ = 1000;

    std::atomic<int32_t> takes_{0};
    std::atomic<int32_t> giveBacks_{0};
    std::function<quarra::RefPtr<quarra::ISceneNode>(const std::string& file)> maker_;
};
