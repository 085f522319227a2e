#include "Game/Render/SceneNodeManager.h"

#include "Core/SceneLoading.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/World/World.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/io/FileSystem.h"
#include "quarra/core/Timer.h"

#include <cstdlib>
#include <cstring>

using namespace quarra;

namespace {

// An idle instance (or entry) older than this is trimmed.
constexpr uint32_t kIdleMs = 1000;

class EntryLock {
public:
    explicit EntryLock(kzf::Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~EntryLock() { mutex_.Unlock(); }
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

private:
    kzf::Mutex& mutex_;
};

// Names this short are normalised on the stack, so that a lookup by name allocates nothing.
// Normalising never lengthens a name by more than the two bytes of "." and its terminator.
constexpr size_t kShortPath = 256;

bool IsShort(std::string_view name) {
    return name.size() + 2 <= kShortPath;
}

// The entry path of a short name into `out`: its length, 0 when the name gives none.
size_t ShortPath(std::string_view name, char (&out)[kShortPath]) {
    if (name.empty()) return 0;
    if (name.find("file://") != std::string_view::npos) {
        const std::string_view last = name.substr(name.rfind('/') + 1);
        std::memcpy(out, last.data(), last.size());
        out[last.size()] = '\0';
        return last.size();
    }
    char in[kShortPath];
    std::memcpy(in, name.data(), name.size());
    in[name.size()] = '\0';
    const int length = kzf::NormalizePath(out, kShortPath, in);
    return length > 0 ? size_t(length - 1) : 0;
}

uint32_t* NewBlock(int32_t words) {
    return words > 0 ? static_cast<uint32_t*>(std::calloc(size_t(words), sizeof(uint32_t))) : nullptr;
}

} // namespace

SceneNodeManager* SceneNodeManager::GetInstance() {
    static SceneNodeManager instance;
    return &instance;
}

SceneNodeManager::SceneNodeManager() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable_[n] = c;
    }
}

SceneNodeManager::~SceneNodeManager() {
    // At exit the character pool may be gone already: the instances are only let go.
    for (SceneFileEntry* entry : entries_) {
        for (PooledNode* instance : entry->instances) {
            std::free(instance->block);
            delete instance;
        }
        delete entry;
    }
}

uint32_t SceneNodeManager::Crc32(std::string_view bytes) const {
    if (bytes.empty()) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) crc = crcTable_[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string SceneNodeManager::AbsolutePath(std::string_view fileName) {
    if (IsShort(fileName)) {
        char path[kShortPath];
        return std::string(path, ShortPath(fileName, path));
    }
    const std::string name(fileName);
    if (name.empty()) return {};
    if (name.find("file://") != std::string::npos) return name.substr(name.rfind('/') + 1);
    const int length = kzf::NormalizePath(nullptr, 0, name.c_str());
    if (length <= 0) return {};
    std::string out(size_t(length), '\0');
    if (kzf::NormalizePath(out.data(), out.size(), name.c_str()) <= 0) return {};
    out.resize(size_t(length - 1));
    return out;
}

uint32_t SceneNodeManager::now() {
    return Timer::getTime();
}

SceneNodeManager::SceneFileEntry* SceneNodeManager::entryAt(int32_t index) const {
    return index >= 0 && size_t(index) < entries_.size() ? entries_[size_t(index)] : nullptr;
}

int32_t SceneNodeManager::findEntry(uint32_t key, std::string_view path) const {
    const auto [first, last] = indexMap_.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second != -1 && entries_[size_t(it->second)]->path == path) return it->second;
    return -1;
}

RefPtr<ISceneNode> SceneNodeManager::load(const SceneFileEntry& entry) const {
    // The entry's factory: the actor factory for vehicles, characters and weapons, else the one
    // the first registration gave (the items' makes camera-facing item roots).
    return maker_ ? maker_(entry.file) : LoadModelFile(entry.file, entry.factory);
}

RefPtr<ISceneNode> SceneNodeManager::build(const SceneFileEntry& entry, bool placeholder) const {
    RefPtr<ISceneNode> node = GrabCharacterNode(entry.path);
    if (!node) node = load(entry);
    if (!node && placeholder) node = grabAnyCharacterNode();
    return node;
}

void SceneNodeManager::SetModelMaker(std::function<RefPtr<ISceneNode>(const std::string& file)> maker) {
    EntryLock pool(lock_);
    maker_ = std::move(maker);
    if (!maker_) return;
    for (SceneFileEntry* entry : entries_) {
        EntryLock guard(entry->lock);
        const size_t free = entry->instances.size() - size_t(entry->inUseCount);
        for (size_t i = 0; i < free; ++i) {
            PooledNode* instance = entry->instances[i];
            if (instance->setUp || (instance->node && findHandedInstance(instance->node.get()))) continue;
            instance->node = load(*entry);
        }
    }
}

int32_t SceneNodeManager::addSceneFile(const std::string& fileName, int32_t count, CGameFactory* factory) {
    const std::string path = AbsolutePath(fileName);
    if (path.empty()) return -1;
    EntryLock pool(lock_);
    const uint32_t key = Crc32(path);
    int32_t index = findEntry(key, path);
    if (index < 0) {
        auto* entry = new SceneFileEntry;
        entry->path = path;
        entry->file = fileName;
        // Vehicles, characters and weapons build through the actor factory whoever registers them.
        CGameFactory* actors = CGameFactory::getFactoryForFile(path.c_str());
        entry->factory = actors ? actors : factory;
        entry->lastTouched = now();
        index = int32_t(entries_.size());
        entries_.push_back(entry);
        indexMap_.emplace(key, index);
    }
    SceneFileEntry& entry = *entries_[size_t(index)];
    EntryLock guard(entry.lock);
    if (entry.keepCount < count) preload(entry, count);
    return index;
}

void SceneNodeManager::preload(SceneFileEntry& entry, int32_t count) {
    if (int32_t(entry.instances.size()) >= count) {
        entry.keepCount = count;
        return;
    }
    entry.lastTouched = now();
    while (int32_t(entry.instances.size()) < count) {
        entry.lock.Unlock();
        RefPtr<ISceneNode> node = build(entry, false);
        entry.lock.Lock();
        auto* instance = new PooledNode;
        instance->node = std::move(node);
        instance->lastUsed = now();
        // After the free instances: the grabbed ones stay last.
        entry.instances.insert(entry.instances.end() - entry.inUseCount, instance);
    }
    entry.keepCount = count;
}

int32_t SceneNodeManager::prepareInstances(int32_t index, void* owner, int32_t words, NodeCallback setup) {
    EntryLock pool(lock_);
    SceneFileEntry* entry = entryAt(index);
    if (!entry || (!owner && !setup)) return 0;
    EntryLock guard(entry->lock);
    if (words > 0) entry->blockWords = words;
    // A setup may register files, which may grow the entry list: the entry itself stays put.
    for (size_t i = 0; i < entry->instances.size(); ++i) {
        PooledNode* instance = entry->instances[i];
        if (instance->setUp) continue;
        if (!instance->block) instance->block = NewBlock(words);
        instance->setUp = 1;
        if (instance->node && setup) setup(instance->node.get(), owner);
    }
    return 1;
}

RefPtr<ISceneNode> SceneNodeManager::grab(int32_t index, void* owner, int32_t words, uint32_t** blockOut,
                                          int32_t attachToWorld, NodeCallback setup) {
    EntryLock pool(lock_);
    SceneFileEntry* entry = entryAt(index);
    if (!entry) return nullptr;
    kzf::ProfileScope scope("SceneNodeManager::grab");
    EntryLock guard(entry->lock);
    std::vector<PooledNode*>& instances = entry->instances;
    PooledNode* instance = nullptr;
    if (instances.size() > size_t(entry->inUseCount)) {
        // The last free instance, the one released last: it becomes the first grabbed one where
        // it stands, and the longest idle ones stay first for the trim.
        instance = instances[instances.size() - size_t(entry->inUseCount) - 1];
        // Taken before anything is built for it: a character node built here may grow the
        // character pool, whose growth trims this manager's free instances on this thread
        // (the locks are recursive), and this one among them while it still counted as free.
        instance->free = 0;
        ++entry->inUseCount;
        // Released and taken again before the trim: the detach its release left pending would
        // take the node out of the scene while it is in use.
        instance->detachPending = 0;
        if (!instance->block && words > 0) {
            instance->block = NewBlock(words);
            entry->blockWords = words;
        }
        // A record whose character node went back to the character pool takes one again.
        if (!instance->node) {
            instance->node = build(*entry, true);
            instance->setUp = 0;
            if (setup && instance->node) {
                kzf::ProfileScope setupScope("setupsceneNode");
                instance->setUp = 1;
                setup(instance->node.get(), owner);
            }
        }
    } else {
        entry->lock.Unlock();
        RefPtr<ISceneNode> node = build(*entry, true);
        entry->lock.Lock();
        instance = new PooledNode;
        instance->node = std::move(node);
        instance->block = NewBlock(words);
        if (words > 0) entry->blockWords = words;
        instance->lastUsed = now();
        if (setup && instance->node) {
            kzf::ProfileScope setupScope("setupsceneNode");
            instance->setUp = 1;
            setup(instance->node.get(), owner);
        }
        instances.push_back(instance);
        instance->free = 0;
        ++entry->inUseCount;
    }
    ++takes_;
    if (blockOut) *blockOut = instance->block;
    if (instance->node) {
        instance->node->setVisible(true);
        if (attachToWorld == 1)
            if (World* world = World::GetIfMade())
                if (ISceneNode* root = world->GetRootNode(); root && instance->node->getParent() != root)
                    root->addChild(instance->node.get());
    }
    return instance->node;
}

bool SceneNodeManager::release(int32_t index, ISceneNode* node) {
    EntryLock pool(lock_);
    SceneFileEntry* entry = entryAt(index);
    if (!entry || !node) return false;
    EntryLock guard(entry->lock);
    std::vector<PooledNode*>& instances = entry->instances;
    const size_t firstGrabbed = instances.size() - size_t(entry->inUseCount);
    for (size_t i = instances.size(); i > firstGrabbed; --i) {
        PooledNode* instance = instances[i - 1];
        if (instance->node.get() != node) continue;
        node->setVisible(false);
        instance->free = 1;
        // A node with culling data goes at the next trim.
        const uint32_t time = node->getSharedCullingData() ? 0 : now();
        if (findHandedInstance(node)) {
            // The character pool's instance goes back to it whole (detached) now.
            ReleaseCharacterRoot(node);
            instance->node = nullptr;
            instance->setUp = 0;
        } else {
            instance->detachPending = 1;
        }
        instance->lastUsed = time;
        entry->lastTouched = time;
        std::swap(instances[i - 1], instances[firstGrabbed]);
        --entry->inUseCount;
        ++giveBacks_;
        return true;
    }
    return false;
}

void SceneNodeManager::update(int32_t elapsedMs) {
    kzf::ProfileScope scope("SceneNodeManager::update");
    EntryLock pool(lock_);
    if (trimPeriod_ <= 0) return;
    trimCountdown_ -= elapsedMs;
    if (trimCountdown_ < 0) {
        trimCountdown_ = trimPeriod_;
        trim(0);
    }
}

void SceneNodeManager::trim(int32_t force) {
    EntryLock pool(lock_);
    const uint32_t time = now();
    for (SceneFileEntry* entry : entries_) {
        if (!entry->lock.TryLock()) continue;
        std::vector<PooledNode*>& instances = entry->instances;
        for (PooledNode* instance : instances) {
            if (!instance->detachPending) continue;
            if (instance->node) instance->node->remove();
            instance->detachPending = 0;
        }
        if (int32_t(instances.size()) > entry->keepCount && (force == 1 || time - entry->lastTouched > kIdleMs)) {
            size_t i = 0;
            while (i < instances.size() && instances[i]->free && int32_t(instances.size()) > entry->keepCount) {
                if (time - instances[i]->lastUsed <= kIdleMs) {
                    ++i;
                    continue;
                }
                destroy(instances[i]);
                const size_t lastFree = instances.size() - size_t(entry->inUseCount) - 1;
                instances[i] = instances[lastFree];
                instances[lastFree] = instances.back();
                instances.pop_back();
            }
        }
        entry->lock.Unlock();
    }
}

void SceneNodeManager::destroy(PooledNode* instance) {
    if (ISceneNode* node = instance->node.get()) {
        node->setVisible(false);
        node->remove();
        // A character instance handed out as the node itself goes back whole; any other hands
        // back the character instances among its children.
        if (!ReleaseCharacterRoot(node)) ReleaseNodeChildren(node);
        instance->node = nullptr;
    }
    std::free(instance->block);
    delete instance;
}

void SceneNodeManager::clearLocked() {
    for (SceneFileEntry* entry : entries_) {
        entry->lock.Lock();
        for (PooledNode* instance : entry->instances) destroy(instance);
        entry->instances.clear();
        entry->lock.Unlock();
        delete entry;
    }
    entries_.clear();
    indexMap_.clear();
}

void SceneNodeManager::clear() {
    EntryLock pool(lock_);
    clearLocked();
}

uint8_t SceneNodeManager::RegisterFile(const std::string& file, int32_t keep, CGameFactory* factory) {
    const int32_t index = addSceneFile(file, keep, factory);
    return index >= 0 && index < 255 ? uint8_t(index) : 255;
}

RefPtr<ISceneNode> SceneNodeManager::Take(uint8_t slot, void* owner, int32_t words, void* out, int32_t attach,
                                          NodeCallback callback) {
    if (slot == 255) return nullptr;
    return grab(slot, owner, words, static_cast<uint32_t**>(out), attach, callback);
}

int32_t SceneNodeManager::GiveBack(uint8_t slot, ISceneNode* node) {
    if (!node) return 0;
    if (slot != 255 && release(slot, node)) return 1;
    // Not the pool's: its character instances go back to their pool now.
    ++giveBacks_;
    if (ReleaseCharacterRoot(node)) return 1;
    ReleaseNodeChildren(node);
    return 1;
}

void SceneNodeManager::Flush() {
    // The character pool asks while holding its own locks: waiting here for a thread that
    // holds the pool (and may wait for those locks) would deadlock.
    if (!lock_.TryLock()) return;
    trim(1);
    lock_.Unlock();
}

int32_t SceneNodeManager::GetFreeInstances(uint8_t slot) const {
    EntryLock pool(lock_);
    const SceneFileEntry* entry = entryAt(slot);
    return entry ? int32_t(entry->instances.size()) - entry->inUseCount : 0;
}

int32_t SceneNodeManager::GetInstanceCount(int32_t index) const {
    EntryLock pool(lock_);
    const SceneFileEntry* entry = entryAt(index);
    return entry ? int32_t(entry->instances.size()) : 0;
}

int32_t SceneNodeManager::GetAttachedInstances(int32_t index) const {
    EntryLock pool(lock_);
    const SceneFileEntry* entry = entryAt(index);
    if (!entry) return 0;
    int32_t attached = 0;
    for (const PooledNode* instance : entry->instances)
        if (instance->node && instance->node->getParent()) ++attached;
    return attached;
}

int32_t SceneNodeManager::GetBlockWords(int32_t index) const {
    EntryLock pool(lock_);
    const SceneFileEntry* entry = entryAt(index);
    return entry ? entry->blockWords : 0;
}

const std::string& SceneNodeManager::GetFile(uint8_t slot) const {
    static const std::string none;
    EntryLock pool(lock_);
    const SceneFileEntry* entry = entryAt(slot);
    return entry ? entry->file : none;
}

uint8_t SceneNodeManager::FindFile(std::string_view file) const {
    char buffer[kShortPath];
    std::string longPath;
    std::string_view path;
    if (IsShort(file)) {
        path = std::string_view(buffer, ShortPath(file, buffer));
    } else {
        longPath = AbsolutePath(file);
        path = longPath;
    }
    if (path.empty()) return 255;
    EntryLock pool(lock_);
    const int32_t index = findEntry(Crc32(path), path);
    return index >= 0 && index < 255 ? uint8_t(index) : 255;
}

void SceneNodeManager::Reset() {
    EntryLock pool(lock_);
    clearLocked();
    takes_ = 0;
    giveBacks_ = 0;
    maker_ = nullptr;
    trimCountdown_ = 1000;
    trimPeriod_ = 1000;
}
