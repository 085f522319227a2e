#pragma once
// Streaming of keyed animation data. An animation library keeps its keys in on-demand blocks of
// its scene file, each covering a range of keys (whole milliseconds). The manager loads the block
// that covers the key an animator needs, shares live blocks between all their users, fetches the
// block that follows in the clip when a block is first used, and keeps recently loaded block data
// in a cache bounded by a byte budget (0 = nothing kept; the game sets its budget at start-up).
//
// The engine device makes the process-wide manager and owns it. Any thread may acquire and
// release blocks: the block index, the blocks' use counts and links and the cache change only
// under the manager's recursive lock (a spin lock with an owner and a depth), so creating a block
// may create its successor on the same thread. A handle that already holds the block of a key is
// answered without the lock. Block data is loaded synchronously on the calling thread.
//
// A loaded block's key data is read into a native key data table and every keyed animation of
// the library that has a handler is checked against it; a block that fails is not used.
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/IAnimationTrackHandler.h"

#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kzf {
class Thread;
}

namespace quarra {

class CColladaResFile;

// One live block: a library's on-demand block serving one clip range. Everything but the use
// count and the links is fixed at creation, so the holder of a handle may read it freely.
struct SStreamedAnimationBlock {
    // 1: held by the index only; each handle holding it adds 1 (changed under the lock).
    int32_t UseCount = 0;
    // A copy of the library's handle (keeps the file).
    CColladaDatabase Library;
    // The clip range served: the request's, or the library's default range.
    const SColladaRange* Clip = nullptr;
    // The library's file, and whether Clip is its default range (the lock-free path's keys).
    const CColladaResFile* File = nullptr;
    bool DefaultClip = false;
    // The on-demand block of the library covering the key, with its loaded data (one user).
    SResOnDemand* Record = nullptr;
    int32_t FirstKey = 0;
    int32_t LastKey = 0;
    // The loaded key data table the library's samplers index, and its arrays.
    SAnimationKeyData KeyData;
    std::vector<SAnimationKeyArray> KeyArrays;
    // The block fetched ahead for the keys after this one (this block when it spans its whole
    // clip), and the block whose fetch-ahead this one is; under the lock.
    SStreamedAnimationBlock* Successor = nullptr;
    SStreamedAnimationBlock* Predecessor = nullptr;
};

// What an animator asks for: the library, the clip range (null: the library's default range)
// and the key, which the caller clamps into the range.
struct SAnimationBlockRequest {
    const CColladaDatabase* Library = nullptr;
    const SColladaRange* Clip = nullptr;
    uint32_t Key = 0;
};

class CColladaAnimationStreamingManager {
public:
    // Becomes the process-wide instance.
    CColladaAnimationStreamingManager();
    // Stops being the instance (when it still is), destroys the blocks still in the index and
    // lets go of the cached data.
    ~CColladaAnimationStreamingManager();
    CColladaAnimationStreamingManager(const CColladaAnimationStreamingManager&) = delete;
    CColladaAnimationStreamingManager& operator=(const CColladaAnimationStreamingManager&) = delete;

    // The manager made last and still alive, or null.
    static CColladaAnimationStreamingManager* getInstance();

    // Afterwards `handle` holds the block covering the request's key, loaded; it is left as it
    // was when the library has no keyed animations or the block cannot be loaded or checked.
    void acquireBlock(const SAnimationBlockRequest& request, SStreamedAnimationBlock*& handle) {
        // The held block still covers the key, or the key lies outside its clip: no lock.
        const SStreamedAnimationBlock* held = handle;
        if (held && request.Library && held->File == request.Library->getFile() &&
            (request.Clip ? held->Clip == request.Clip : held->DefaultClip)) {
            const int64_t key = request.Key;
            if ((key >= held->FirstKey && key <= held->LastKey) || key < held->Clip->Start || key > held->Clip->End)
                return;
        }
        acquireBlockLocked(request, handle);
    }
    // Drops one reference taken by acquireBlock (the handle's).
    void releaseBlock(SStreamedAnimationBlock* block);
    // The live block for (library, clip range, key), created and loaded when missing; null when
    // the library has no keyed animations or the block does not load. Adds no reference.
    SStreamedAnimationBlock* findOrCreateBlock(const SAnimationBlockRequest& request);

    // Evicts cached data that no block uses while the usage exceeds the maximum.
    void trimCache();
    // Drops every cache entry of the database's file.
    void removeLibrary(const CColladaDatabase& database);
    // The same for a file that is going away.
    void removeFile(const CColladaResFile* file);

    // Bytes of block data the cache may keep (0: none).
    void setMaximumCacheSize(int32_t bytes) { MaximumCacheSize.store(bytes, std::memory_order_relaxed); }
    int32_t getMaximumCacheSize() const { return MaximumCacheSize.load(std::memory_order_relaxed); }
    // Bytes the cache's entries hold.
    int64_t getMemoryUsage() const;
    uint32_t getCacheEntryCount() const;
    uint32_t getBlockCount() const;
    // How many times the lock was taken (outermost acquisitions), for measurements.
    uint64_t getLockCount() const { return LockCount.load(std::memory_order_relaxed); }

    // The recursive lock, for callers that read the links of blocks.
    void lock();
    void unlock();

private:
    void acquireBlockLocked(const SAnimationBlockRequest& request, SStreamedAnimationBlock*& handle);

    struct SCacheEntry {
        uint32_t Size = 0;
        SResOnDemand* Record = nullptr; // one user of the record
        const CColladaResFile* File = nullptr;
    };

    // Under the lock.
    SStreamedAnimationBlock* findBlock(const SColladaRange* clip, int64_t key) const;
    SStreamedAnimationBlock* findBlock(const SColladaRange* clip, const SResOnDemand* record) const;
    SStreamedAnimationBlock* createBlock(const CColladaDatabase& library, const SColladaRange* clip,
                                         SResOnDemand* record);
    void insertBlock(SStreamedAnimationBlock* block);
    void addUser(SStreamedAnimationBlock* block);
    void destroyBlock(SStreamedAnimationBlock* block);
    void registerInCache(SStreamedAnimationBlock* block);
    // Erases the oldest entry that only the cache uses; false when none is.
    bool evictOne();
    void evictWhileOver();
    void removeEntries(const CColladaResFile* file);

    std::vector<SStreamedAnimationBlock*> Index; // by clip range identity, then first key
    std::vector<SCacheEntry> Cache;              // oldest first
    std::atomic<int32_t> MaximumCacheSize{0};
    int64_t MemoryUsage = 0;
    // Library handles of destroyed blocks, let go once the lock is free (letting go may unload
    // the file through the scene file cache, whose lock is never taken under this one).
    std::vector<CColladaDatabase> PendingReleases;

    std::atomic<kzf::Thread*> Owner{nullptr};
    int32_t Depth = 0;
    kzf::SpinLock Lock;
    std::atomic<uint64_t> LockCount{0};
};

} // namespace quarra
