/*
 * Loads blocks of animation keys on demand, shares them between users and fetches the following
 * block ahead. A request is answered from the chain around the held block, then from Index, and
 * last by reading the library's stream file. Index is sorted by clip and first key, and links
 * between blocks form the chain that playback follows. The cache adds its own user to a loaded
 * record, so the data outlives its block until space is needed. State is guarded by one recursive
 * lock, and library references dropped under it are let go only after the outermost unlock.
 */
#include "quarra/collada/CColladaAnimationStreamingManager.h"

#include "quarra/collada/COnDemandFileReader.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/thread/Thread.h"

#include <algorithm>
#include <functional>

namespace quarra {

namespace {

// Set by the constructor and cleared by the destructor, so getInstance returns null when no
// manager exists.
std::atomic<CColladaAnimationStreamingManager*> g_instance{nullptr};

// std::less gives a total order even for pointers into unrelated objects, which the built-in
// comparison does not promise.
bool clipBefore(const SColladaRange* a, const SColladaRange* b) { return std::less<const SColladaRange*>()(a, b); }

// The index's order: clip range identity, then first key.
bool blockBefore(const SStreamedAnimationBlock* a, const SColladaRange* clip, int32_t firstKey) {
    if (a->Clip != clip) return clipBefore(a->Clip, clip);
    return a->FirstKey < firstKey;
}

// A request without a clip means the library's default range. The address of that range then
// serves as the clip's identity in Index, and createBlock compares against it to set DefaultClip.
const SColladaRange* clipOf(const SAnimationBlockRequest& request) {
    if (request.Clip) return request.Clip;
    const SColladaRoot* root = request.Library ? request.Library->getRoot() : nullptr;
    return root ? &root->DefaultRange : nullptr;
}

// Guards may nest on one thread, because the manager's lock counts its depth.
class CScopedLock {
public:
    explicit CScopedLock(CColladaAnimationStreamingManager& m) : M(m) { M.lock(); }
    ~CScopedLock() { M.unlock(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CColladaAnimationStreamingManager& M;
};

} // namespace

CColladaAnimationStreamingManager::CColladaAnimationStreamingManager() {
    g_instance.store(this, std::memory_order_release);
}

CColladaAnimationStreamingManager::~CColladaAnimationStreamingManager() {
    CColladaAnimationStreamingManager* self = this;
    // Clears the pointer only if it still names this manager, so a manager created later stays
    // registered.
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // destroyBlock takes each block out of Index, which ends the loop, and queues its library; the
    // unlock below lets those libraries go.
    lock();
    while (!Index.empty()) destroyBlock(Index.back());
    for (SCacheEntry& e : Cache) e.Record->release();
    Cache.clear();
    MemoryUsage = 0;
    unlock();
}

CColladaAnimationStreamingManager* CColladaAnimationStreamingManager::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

// --- the recursive lock ------------------------------------------------------------------------

void CColladaAnimationStreamingManager::lock() {
    kzf::Thread* self = kzf::GetCurrentThread();
    // Relaxed order is enough: only this thread stores its own pointer in Owner, so a match means
    // it already holds the lock. Depth needs no atomic, as only the holder touches it.
    if (Owner.load(std::memory_order_relaxed) == self) {
        ++Depth;
        return;
    }
    Lock.Lock();
    Owner.store(self, std::memory_order_relaxed);
    Depth = 1;
    LockCount.fetch_add(1, std::memory_order_relaxed);
}

void CColladaAnimationStreamingManager::unlock() {
    if (--Depth > 0) return;
    std::vector<CColladaDatabase> releases;
    // PendingReleases is shared, so it is emptied into a local list while the lock is still held.
    releases.swap(PendingReleases);
    // Has to come before Lock.Unlock: a store after it could overwrite the pointer of the next
    // holder, whose nested lock() would then wait on itself.
    Owner.store(nullptr, std::memory_order_relaxed);
    Lock.Unlock();
    // Letting go of a library may unload its file through the cache (and come back here to
    // drop its entries).
    releases.clear();
}

// --- blocks ------------------------------------------------------------------------------------

void CColladaAnimationStreamingManager::acquireBlockLocked(const SAnimationBlockRequest& request,
                                                           SStreamedAnimationBlock*& handle) {
    // On each early return handle is left as it was, so a failed request keeps the block the
    // caller already had.
    if (!request.Library || !request.Library->getRoot()) return;
    const SColladaRange* clip = clipOf(request);
    // Signed 64 bits hold both the unsigned key and the 32-bit block bounds, so the comparisons
    // below do not wrap.
    const int64_t key = request.Key;
    SStreamedAnimationBlock* held = handle;
    CScopedLock guard(*this);
    SStreamedAnimationBlock* found = nullptr;
    // 2. Along the held block's chain.
    if (held && held->Clip == clip && held->Library.getFile() == request.Library->getFile()) {
        // Playback mostly stays in the held block or steps to a neighbour, so the walk usually
        // ends at once. A chain that loops comes back to held and stops there.
        SStreamedAnimationBlock* b = held;
        do {
            if (key < b->FirstKey)
                b = b->Predecessor;
            else if (key > b->LastKey)
                b = b->Successor;
            else {
                found = b;
                break;
            }
        } while (b && b != held);
    }
    // 3. The index, or a new block.
    if (!found) found = findOrCreateBlock(request);
    if (!found || found == held) return;
    // The new block gets its user before the old one loses its own. Often found is the fetch-ahead
    // of held, and releasing held first would destroy it.
    addUser(found);
    handle = found;
    if (held) releaseBlock(held);
}

void CColladaAnimationStreamingManager::releaseBlock(SStreamedAnimationBlock* block) {
    if (!block) return;
    CScopedLock guard(*this);
    // A count of 1 means resident without users, so 2 is a single user and the drop to 1 is the
    // last release.
    if (--block->UseCount != 1) return;
    SStreamedAnimationBlock* predecessor = block->Predecessor;
    // A predecessor in use still needs this block as its fetch-ahead, so the block stays.
    // Otherwise it goes: moving from A to B raises B to 2, then drops A to 1 and destroys it,
    // while B survives.
    if (predecessor && predecessor->UseCount != 1) {
        // The predecessor's fetch-ahead stays; its own fetch-ahead goes when nobody uses it.
        SStreamedAnimationBlock* successor = block->Successor;
        if (successor && successor != block && successor->UseCount == 1) destroyBlock(successor);
        return;
    }
    destroyBlock(block);
}

void CColladaAnimationStreamingManager::addUser(SStreamedAnimationBlock* block) {
    // Only the step from 1 to 2 is a first use, and a known successor needs no new search.
    if (++block->UseCount != 2 || block->Successor) return;
    // First use: fetch the block of the keys that follow in the clip.
    const SColladaRange* clip = block->Clip;
    // For a clip of 0 to 99 in blocks 0 to 49 and 50 to 99, the first block asks for key 50 and
    // the second wraps to key 0. A block of 0 to 99 links to itself, which the chain walk and
    // destroyBlock both allow for.
    int64_t next;
    if (block->LastKey < clip->End)
        next = int64_t(block->LastKey) + 1;
    else if (block->FirstKey <= clip->Start) {
        block->Successor = block; // the whole clip
        return;
    } else
        next = clip->Start; // the clip loops
    // A block may reach outside the clip: with a last key of 30 and a clip of 50 to 99, key 31
    // becomes 50. The request's key is unsigned, so a negative start is raised to 0.
    next = std::clamp<int64_t>(next, clip->Start, clip->End);
    SAnimationBlockRequest request{&block->Library, clip, uint32_t(std::max<int64_t>(next, 0))};
    // A larger Index afterwards means the successor was created just now. Only then does it get
    // this block as predecessor, since a block found there may already belong to another chain.
    const size_t before = Index.size();
    SStreamedAnimationBlock* successor = findOrCreateBlock(request);
    // Successor stays null after a failure, so a later first use tries again.
    if (!successor) return;
    block->Successor = successor;
    if (Index.size() > before && successor != block) successor->Predecessor = block;
}

SStreamedAnimationBlock* CColladaAnimationStreamingManager::findBlock(const SColladaRange* clip, int64_t key) const {
    // The last block of the clip starting at or before the key.
    auto it = std::upper_bound(Index.begin(), Index.end(), key, [clip](int64_t k, const SStreamedAnimationBlock* b) {
        if (b->Clip != clip) return clipBefore(clip, b->Clip);
        return k < b->FirstKey;
    });
    if (it == Index.begin()) return nullptr;
    // If blocks 0 to 10 and 10 to 20 share a boundary, key 10 gives the second. The candidate may
    // still belong to another clip or end before the key, hence the checks below.
    SStreamedAnimationBlock* b = *(it - 1);
    return b->Clip == clip && key >= b->FirstKey && key <= b->LastKey ? b : nullptr;
}

SStreamedAnimationBlock* CColladaAnimationStreamingManager::findBlock(const SColladaRange* clip,
                                                                      const SResOnDemand* record) const {
    // Finds a block by its record, for keys that lie outside the block they resolve to. Different
    // records can share a first key, so the equal entries are scanned.
    auto it = std::lower_bound(Index.begin(), Index.end(), record->FirstKey,
                               [clip](const SStreamedAnimationBlock* b, int32_t first) {
                                   return blockBefore(b, clip, first);
                               });
    for (; it != Index.end() && (*it)->Clip == clip && (*it)->FirstKey == record->FirstKey; ++it)
        if ((*it)->Record == record) return *it;
    return nullptr;
}

SStreamedAnimationBlock* CColladaAnimationStreamingManager::findOrCreateBlock(const SAnimationBlockRequest& request) {
    if (!request.Library || !request.Library->getRoot()) return nullptr;
    const SColladaRange* clip = clipOf(request);
    // Search and insertion happen under one hold of the lock, so two threads cannot both create
    // the same block. A new block comes back without users; the caller adds them.
    CScopedLock guard(*this);
    if (SStreamedAnimationBlock* b = findBlock(clip, int64_t(request.Key))) return b;
    // Keys past every range fall to the library's last block. The lookup takes a block's last
    // key as the next block's; blocks that do not share their boundary keys also cover their
    // last key.
    const int32_t key = int32_t(std::min<uint32_t>(request.Key, 0x7FFFFFFFu));
    SResOnDemand* record = request.Library->findOnDemandBlock(key);
    if (!record) return nullptr;
    if (key < record->FirstKey || key > record->LastKey)
        for (SResOnDemand* r : request.Library->getRoot()->OnDemand)
            if (key >= r->FirstKey && key <= r->LastKey) {
                record = r;
                break;
            }
    // A key past the last block misses the search by key even when that block is loaded. Without
    // this second search each such request would create another block for the same record.
    if (SStreamedAnimationBlock* b = findBlock(clip, record)) return b;
    SStreamedAnimationBlock* block = createBlock(*request.Library, clip, record);
    if (!block) return nullptr;
    insertBlock(block);
    return block;
}

SStreamedAnimationBlock* CColladaAnimationStreamingManager::createBlock(const CColladaDatabase& library,
                                                                        const SColladaRange* clip,
                                                                        SResOnDemand* record) {
    const char* fileName = library.getFileName();
    const uint8_t* data = nullptr;
    // A record with users has its data in memory, so a reader without a file is enough to add one.
    if (record->getUserCount() >= 1) {
        // Loaded already: one more user.
        COnDemandFileReader none(nullptr);
        data = record->acquire(none);
    }
    if (!data) {
        kzf::ProfileScope scope("[Quarra] Read animation block");
        CColladaResFile* file = library.getFile();
        const char* streamName = file ? file->getStreamFileName() : "";
        CColladaResFileManager* cache = CColladaResFileManager::getInstance();
        IFileSystem* fileSystem = cache ? cache->getFileSystem() : nullptr;
        RefPtr<IReadFile> readFile =
            fileSystem && streamName && *streamName ? fileSystem->createAndOpenFile(streamName) : nullptr;
        if (!readFile) {
            printLogf(ELL_ERROR, "Animation library %s: its stream file \"%s\" cannot be opened", fileName,
                      streamName ? streamName : "");
            return nullptr;
        }
        COnDemandFileReader reader(readFile.get());
        data = record->acquire(reader);
        if (!data) return nullptr; // the record logged why
    }
    auto* block = new SStreamedAnimationBlock;
    // The block holds the library so that its file is not unloaded while Record is in use.
    block->Library = library;
    block->Clip = clip;
    block->File = library.getFile();
    block->DefaultClip = clip == &library.getRoot()->DefaultRange;
    block->Record = record;
    block->FirstKey = record->FirstKey;
    block->LastKey = record->LastKey;
    bool usable = readAnimationKeyData(*record, block->KeyArrays, block->KeyData, fileName);
    const SColladaRoot* root = library.getRoot();
    uint32_t sharedKeys = 0;
    // Blocks of shared key times (kind 2) are searched once for every track, whatever the
    // root's flag says.
    if (usable && (root->SharedKeyTimes || block->KeyData.Kind == 2))
        usable = sharedKeyTimeCount(root->Animations, block->KeyData, fileName, sharedKeys);
    if (usable)
        for (const SColladaAnimation& animation : root->Animations)
            if (animation.Handler && !checkKeyedAnimation(animation, block->KeyData, fileName, sharedKeys)) {
                usable = false;
                break;
            }
    if (!usable) {
        printLogf(ELL_ERROR, "Animation library %s: the key block of keys %d to %d is not used", fileName,
                  int(record->FirstKey), int(record->LastKey));
        // Undoes the acquire above. The library is queued instead of dying with the block, because
        // letting go of it here could unload its file while the lock is held.
        record->release();
        PendingReleases.push_back(std::move(block->Library));
        delete block;
        return nullptr;
    }
    // The resident count, without any user yet.
    block->UseCount = 1;
    // Loaded now: the cache keeps the data for reuse.
    if (record->getUserCount() == 1) registerInCache(block);
    return block;
}

void CColladaAnimationStreamingManager::insertBlock(SStreamedAnimationBlock* block) {
    // Uses the same order as the searches, which are binary and would miss blocks in an unsorted
    // Index.
    auto it = std::lower_bound(Index.begin(), Index.end(), block->FirstKey,
                               [clip = block->Clip](const SStreamedAnimationBlock* b, int32_t first) {
                                   return blockBefore(b, clip, first);
                               });
    Index.insert(it, block);
}

void CColladaAnimationStreamingManager::destroyBlock(SStreamedAnimationBlock* first) {
    // Iterative: a chain of fetch-aheads goes with the block that fetched it.
    std::vector<SStreamedAnimationBlock*> work{first};
    // The lock must be held, since Index and PendingReleases change here.
    while (!work.empty()) {
        SStreamedAnimationBlock* block = work.back();
        work.pop_back();
        auto it = std::find(Index.begin(), Index.end(), block);
        if (it != Index.end()) Index.erase(it);
        // No live block keeps a link to it (a found successor may be linked from several).
        for (SStreamedAnimationBlock* b : Index) {
            if (b->Successor == block) b->Successor = nullptr;
            if (b->Predecessor == block) b->Predecessor = nullptr;
        }
        // The successor follows only if nobody uses it. The tests for Index and work keep a block
        // from being queued, and so deleted, twice.
        SStreamedAnimationBlock* successor = block->Successor;
        if (successor && successor != block && successor->UseCount == 1 &&
            std::find(Index.begin(), Index.end(), successor) != Index.end() &&
            std::find(work.begin(), work.end(), successor) == work.end())
            work.push_back(successor);
        block->Record->release();
        PendingReleases.push_back(std::move(block->Library));
        delete block;
    }
}

// --- the cache ---------------------------------------------------------------------------------

bool CColladaAnimationStreamingManager::evictOne() {
    // New entries are appended, so the scan meets the oldest first.
    for (auto it = Cache.begin(); it != Cache.end(); ++it) {
        // One user is the cache itself; more means that a block still needs the data, and evicting
        // the entry would free nothing.
        if (it->Record->getUserCount() != 1) continue;
        MemoryUsage -= it->Size;
        it->Record->release();
        Cache.erase(it);
        return true;
    }
    return false;
}

void CColladaAnimationStreamingManager::evictWhileOver() {
    const int64_t maximum = getMaximumCacheSize();
    // Stops as well when every entry left is in use; the usage then stays over the limit.
    while (MemoryUsage > maximum && evictOne()) {
    }
    if (MemoryUsage > maximum) printLog("AnimationStreamingManager : Memory usage exceed maximum cache size", ELL_WARNING);
}

void CColladaAnimationStreamingManager::registerInCache(SStreamedAnimationBlock* block) {
    // A limit below 1 turns the cache off.
    if (getMaximumCacheSize() < 1) return;
    evictWhileOver();
    // Counted before the entry exists, so the second pass makes room without being able to evict
    // it. With a limit of 100 and unused entries of 50 and 30, a new 40 gives 120, and evicting
    // the 50 leaves 70.
    MemoryUsage += block->Record->Size;
    evictWhileOver();
    COnDemandFileReader none(nullptr);
    // The record now has two users, the block and the cache. When the block goes the count falls
    // to 1, which is what evictOne looks for.
    block->Record->acquire(none); // loaded: only counts the user
    Cache.push_back(SCacheEntry{block->Record->Size, block->Record, block->Library.getFile()});
}

void CColladaAnimationStreamingManager::trimCache() {
    CScopedLock guard(*this);
    const int64_t maximum = getMaximumCacheSize();
    if (MemoryUsage <= maximum) return;
    evictWhileOver();
}

void CColladaAnimationStreamingManager::removeEntries(const CColladaResFile* file) {
    if (!file) return;
    CScopedLock guard(*this);
    // Compacts in place and keeps the order, so evictOne still meets the oldest entry first. Only
    // the cache's user is released; blocks that use the same record keep theirs.
    auto keep = Cache.begin();
    for (auto it = Cache.begin(); it != Cache.end(); ++it) {
        if (it->File == file) {
            MemoryUsage -= it->Size;
            it->Record->release();
        } else {
            *keep++ = *it;
        }
    }
    Cache.erase(keep, Cache.end());
}

void CColladaAnimationStreamingManager::removeLibrary(const CColladaDatabase& database) {
    removeEntries(database.getFile());
}

void CColladaAnimationStreamingManager::removeFile(const CColladaResFile* file) {
    removeEntries(file);
}

int64_t CColladaAnimationStreamingManager::getMemoryUsage() const {
    // Locking changes the owner and depth, so even a plain read needs a non-const manager.
    auto* self = const_cast<CColladaAnimationStreamingManager*>(this);
    CScopedLock guard(*self);
    return MemoryUsage;
}

uint32_t CColladaAnimationStreamingManager::getCacheEntryCount() const {
    auto* self = const_cast<CColladaAnimationStreamingManager*>(this);
    CScopedLock guard(*self);
    return uint32_t(Cache.size());
}

uint32_t CColladaAnimationStreamingManager::getBlockCount() const {
    auto* self = const_cast<CColladaAnimationStreamingManager*>(this);
    CScopedLock guard(*self);
    return uint32_t(Index.size());
}

} // namespace quarra
