#include "Game/Varkon/CharacterPool.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/CharacterAppearance.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/thread/Mutex.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/core/Log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace quarra;

namespace {

const char* const kMask2[] = {"Bip01_Head-node",      "Bip01_L_Clavicle-node", "Bip01_L_Forearm-node",
                              "Bip01_L_Hand-node",    "Bip01_L_UpperArm-node", "Bip01_Neck-node",
                              "Bip01_R_Clavicle-node", "Bip01_R_Forearm-node", "Bip01_R_Hand-node",
                              "Bip01_R_UpperArm-node"};
const char* const kMask4[] = {"Bip01_Head-node",       "Bip01_L_Clavicle-node", "Bip01_L_Forearm-node",
                              "Bip01_L_Hand-node",     "Bip01_L_UpperArm-node", "Bip01_Neck-node",
                              "Bip01_R_Clavicle-node", "Bip01_R_Forearm-node",  "Bip01_R_Hand-node",
                              "Bip01_R_UpperArm-node", "Bip01_Spine-node",      "Bip01_Spine1-node"};
const char* const kMask8[] = {"Bip01_R_Clavicle-node", "Bip01_R_Forearm-node", "Bip01_R_Hand-node"};
const char* const kMask16[] = {"Bip01_L_Clavicle-node", "Bip01_L_Forearm-node", "Bip01_L_Hand-node",
                               "Bip01_R_Clavicle-node", "Bip01_R_Forearm-node", "Bip01_R_Hand-node"};

// The node flag of a node a character instance has taken.
constexpr uint32_t kTakenFlag = ISceneNode::EFlagSkipHiddenSubtree;

// Guards the growth of the pool; recursive, because a growth flushes the scene-node manager,
// which hands instances back.
kzf::Mutex& growthLock() {
    static kzf::Mutex lock(kzf::Mutex::Recursive);
    return lock;
}
bool g_growing = false;
std::atomic<bool> g_built{false};

// Guards the build and the release of the whole table. Taken before any entry's lock and never
// by grabs, so that it keeps the entry-then-growth order of the grabs.
std::mutex& buildLock() {
    static std::mutex lock;
    return lock;
}

// Roots handed out, to the instance they belong to: the engine's root node carries no callback
// of the game's, so the pool keeps the link. A leaf lock: nothing else is taken while it is
// held, and giving back runs under it whole, so a trim cannot destroy an instance half given
// back.
struct Handed {
    kzf::Mutex lock;
    std::unordered_map<const ISceneNode*, AllInOneInfo*> roots;
};
Handed& handed() {
    static Handed h;
    return h;
}

bool containsNoCase(const std::string& text, const std::string& part) {
    if (part.empty() || part.size() > text.size()) return part.empty();
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

void ensureLock(CharacterModelEntry& entry) {
    if (!entry.lock) entry.lock = new kzf::Mutex(kzf::Mutex::Recursive);
}

bool loadFile(CharacterModelEntry& entry) {
    if (entry.scene.isLoaded()) return true;
    entry.scene = CColladaDatabase(entry.file);
    if (!entry.scene.isLoaded()) {
        printLogf(ELL_WARNING, "character pool: cannot load %s", entry.file);
        return false;
    }
    return true;
}

// The first skinned or modular skinned mesh node under a level's node.
RefPtr<ISceneNode> findSkin(ISceneNode* node) {
    return RefPtr<ISceneNode>(
        findNodeOfType(node, CColladaSkinnedMeshSceneNode::kType, CColladaModularSkinnedMeshSceneNode::kType));
}

// Every built instance's root is known from its construction to its destruction, so that
// handing instances out and back allocates nothing; the in-use flag says whether it is out.
void registerRoot(AllInOneInfo* instance) {
    Handed& h = handed();
    h.lock.Lock();
    h.roots[instance->root.get()] = instance;
    h.lock.Unlock();
}

void destroyInstance(AllInOneInfo* instance) {
    {
        Handed& h = handed();
        h.lock.Lock();
        h.roots.erase(instance->root.get());
        h.lock.Unlock();
    }
    delete instance;
}

// The first model of the entry whose base name occurs in the name; -1 when none.
int32_t findModel(const CharacterModelEntry& entry, const std::string& name) {
    for (size_t m = 0; m < entry.models.size(); ++m)
        if (containsNoCase(name, entry.models[m].base)) return int32_t(m);
    return -1;
}

AllInOneInfo* firstFree(CharacterModelEntry& entry) {
    for (AllInOneInfo* instance : entry.instances) {
        bool expected = false;
        if (instance->inUse.compare_exchange_strong(expected, true)) return instance;
    }
    return nullptr;
}

// Shows the model on the instance (taken by the caller: its in-use flag is set) and hands out
// its root.
RefPtr<ISceneNode> take(AllInOneInfo& instance, int32_t model) {
    for (size_t m = 0; m < instance.models.size(); ++m) {
        if (int32_t(m) == model) continue;
        for (AllInOneInfo::Level& level : instance.models[m]) {
            if (!level.node) continue;
            level.node->setVisible(false);
            level.node->remove();
            level.node->setFlag(kTakenFlag, false);
            level.skin = nullptr;
        }
    }
    for (AllInOneInfo::Level& level : instance.models[size_t(model)]) {
        if (!level.node) continue;
        level.node->setVisible(true);
        level.node->setFlag(kTakenFlag, true);
        if (!level.skin) level.skin = findSkin(level.node.get());
        if (level.node->getParent() != instance.root.get()) instance.root->addChild(level.node.get());
    }
    instance.tree.reset();
    instance.selected = model;
    // The root was registered when the instance was built: handing it out changes no table.
    return RefPtr<ISceneNode>(instance.root.get());
}

// Under the entry's lock: a free instance of the model, grown by one when none is free and
// growth is allowed.
RefPtr<ISceneNode> grabFrom(CharacterModelEntry& entry, int32_t model, bool grow) {
    if (AllInOneInfo* free = firstFree(entry)) return take(*free, model);
    if (!grow) return nullptr;
    kzf::Mutex& global = growthLock();
    global.Lock();
    RefPtr<ISceneNode> node;
    if (!g_growing) {
        g_growing = true;
        // Nodes the scene-node manager holds released may hold instances of this entry.
        SceneNodeManager::GetInstance()->Flush();
        if (AllInOneInfo* free = firstFree(entry)) {
            node = take(*free, model);
        } else {
            auto* instance = new AllInOneInfo;
            if (instance->construct(entry)) {
                instance->inUse.store(true);
                registerRoot(instance);
                entry.instances.push_back(instance);
                node = take(*instance, model);
            } else {
                delete instance;
            }
        }
        g_growing = false;
    }
    global.Unlock();
    return node;
}

} // namespace

AllInOneInfo::~AllInOneInfo() {
    models.clear();
    tree.destroy();
    animationSet.release();
    shadow = nullptr;
    // A modular mesh holds its scene's root: the shown model's nodes, left under the root, would
    // keep it alive through their meshes.
    if (root) root->removeAll();
    root = nullptr;
}

bool AllInOneInfo::construct(CharacterModelEntry& entry) {
    if (!loadFile(entry)) return false;
    {
        Application::ProfileScope scope("constructScene");
        root = entry.scene.constructScene(nullptr, 0);
        if (!root) return false;
        kind = entry.animationKind;
        animationSet.init(kind);
    }
    {
        Application::ProfileScope scope("createTree");
        // Without the kind's library the instance still shows its models, unanimated.
        if (animationSet.isReady() && tree.build(root.get(), animationSet)) {
            for (int32_t mask = 1; mask <= 32; mask <<= 1) {
                size_t count = 0;
                const char* const* bones = CharacterBoneMask(kind, mask, count);
                tree.setBoneMask(mask, bones, count);
            }
        }
    }
    {
        Application::ProfileScope scope("AllInOneInfo::TheRest");
        models.assign(entry.models.size(), ModelLevels{});
        for (size_t m = 0; m < entry.models.size(); ++m) {
            // A model whose level 0 has a node of its own keeps its base node out of sight.
            const CharacterModelNames& names = entry.models[m];
            if (RefPtr<ISceneNode> base = names.levels[0] == names.base ? nullptr : root->findNodeByName(names.base.c_str())) {
                base->setVisible(false);
                base->remove();
            }
            for (size_t l = 0; l < 6; ++l) {
                const std::string& name = entry.models[m].levels[l];
                if (name.empty()) continue;
                RefPtr<ISceneNode> node = root->findNodeByName(name.c_str());
                if (!node) continue;
                node->setVisible(false);
                node->remove();
                models[m][l].node = node;
                models[m][l].skin = findSkin(node.get());
            }
        }
        // Model nodes no record names (a level past 5, say) would show under every model.
        std::vector<RefPtr<ISceneNode>> strays;
        for (ISceneNode* child : root->getChildren())
            if (std::strstr(child->getName(), "char_")) strays.emplace_back(child);
        for (RefPtr<ISceneNode>& stray : strays) {
            stray->setVisible(false);
            stray->remove();
        }
        shadow = root->findNodeByName("shadow-node");
    }
    return true;
}

int32_t getAnimationKind(const ISceneNode* root) {
    if (GameObjectManager::GetInstance()->StubFlag()) return 2;
    Handed& h = handed();
    h.lock.Lock();
    auto it = h.roots.find(root);
    const int32_t kind = it != h.roots.end() && it->second->inUse.load() ? it->second->kind : -1;
    h.lock.Unlock();
    return kind;
}

AllInOneInfo* findHandedInstance(const ISceneNode* root) {
    Handed& h = handed();
    h.lock.Lock();
    auto it = h.roots.find(root);
    AllInOneInfo* instance = it != h.roots.end() && it->second->inUse.load() ? it->second : nullptr;
    h.lock.Unlock();
    return instance;
}

const char* const* CharacterBoneMask(int32_t kind, int32_t mask, size_t& count) {
    count = 0;
    if (kind != 0 && kind != 1) return nullptr;
    switch (mask) {
    case 2: count = std::size(kMask2); return kMask2;
    case 4: count = std::size(kMask4); return kMask4;
    case 8: count = std::size(kMask8); return kMask8;
    case 16: count = std::size(kMask16); return kMask16;
    default: return nullptr;
    }
}

void LoadCharacterAnimationFiles() {
    SceneAnimationSet::LoadLibraries();
    buildCharacterPool();
}

void buildCharacterPool() {
    std::lock_guard<std::mutex> guard(buildLock());
    if (g_built.load()) return;
    CharacterModelEntry* table = GetCharacterModelTable();
    const PerformanceProfile* profile = GetPerformanceProfile();
    table[0].preloadCount = profile->maxMalePedestrianPreloadedInstances;
    table[0].keepCount = profile->minMalePedestrianPreloadedInstances;
    table[1].preloadCount = profile->maxFemalePedestrianPreloadedInstances;
    table[1].keepCount = profile->minFemalePedestrianPreloadedInstances;
    for (int i = 0; i < kCharacterModelCount; ++i) {
        CharacterModelEntry& entry = table[i];
        ensureLock(entry);
        entry.lock->Lock();
        if (loadFile(entry)) {
            entry.models = CollectCharacterModelNames(SceneNodeNames(entry.scene));
            for (int32_t n = 0; n < entry.preloadCount; ++n) {
                auto* instance = new AllInOneInfo;
                if (!instance->construct(entry)) {
                    delete instance;
                    break;
                }
                registerRoot(instance);
                entry.instances.push_back(instance);
            }
        }
        entry.scene = CColladaDatabase();
        entry.lock->Unlock();
    }
    g_built.store(true);
}

RefPtr<ISceneNode> GrabCharacterNode(const std::string& name) {
    if (name.find("char_") == std::string::npos) return nullptr;
    CharacterModelEntry* table = GetCharacterModelTable();
    for (int i = 0; i < kCharacterModelCount; ++i) {
        CharacterModelEntry& entry = table[i];
        if (!entry.lock) continue;
        entry.lock->Lock();
        RefPtr<ISceneNode> node;
        const int32_t model = findModel(entry, name);
        if (model >= 0) node = grabFrom(entry, model, true);
        entry.lock->Unlock();
        if (model >= 0) return node;
    }
    return nullptr;
}

RefPtr<ISceneNode> grabAnyCharacterNode() {
    if (!g_built.load()) return nullptr;
    CharacterModelEntry* table = GetCharacterModelTable();
    for (bool grow : {false, true})
        for (int i = 0; i < kCharacterModelCount; ++i) {
            CharacterModelEntry& entry = table[i];
            if (!entry.lock) continue;
            entry.lock->Lock();
            RefPtr<ISceneNode> node;
            if (!entry.models.empty()) node = grabFrom(entry, 0, grow);
            entry.lock->Unlock();
            if (node) return node;
        }
    return nullptr;
}

void trimAllInOnes() {
    // Before the build there is nothing to trim, and the table keeps its own counts.
    if (!g_built.load()) return;
    CharacterModelEntry* table = GetCharacterModelTable();
    const PerformanceProfile* profile = GetPerformanceProfile();
    table[0].keepCount = profile->minMalePedestrianPreloadedInstances;
    table[1].keepCount = profile->minFemalePedestrianPreloadedInstances;
    for (int i = 0; i < kCharacterModelCount; ++i) {
        CharacterModelEntry& entry = table[i];
        if (!entry.lock || !entry.lock->TryLock()) continue;
        for (size_t n = 0; n < entry.instances.size() && entry.instances.size() > size_t(std::max(entry.keepCount, 0));) {
            AllInOneInfo* instance = entry.instances[n];
            if (instance->inUse.load()) {
                ++n;
                continue;
            }
            destroyInstance(instance);
            entry.instances[n] = entry.instances.back();
            entry.instances.pop_back();
        }
        if (entry.instances.empty()) entry.scene = CColladaDatabase();
        entry.lock->Unlock();
    }
}

bool ReleaseNodeChildren(ISceneNode* node) {
    if (!node) return false;
    // Collected first: detaching changes the child list being walked.
    std::vector<RefPtr<ISceneNode>> children;
    for (ISceneNode* child : node->getChildren()) children.emplace_back(child);
    bool detached = false;
    Handed& h = handed();
    for (RefPtr<ISceneNode>& child : children) {
        bool pooled = false;
        h.lock.Lock();
        auto it = h.roots.find(child.get());
        if (it != h.roots.end()) {
            // An instance's root, out or not: a free one may be another grabber's already.
            pooled = true;
            AllInOneInfo* instance = it->second;
            if (instance->inUse.load()) {
                child->remove();
                detached = true;
                // Last: a grab or trim that sees the flag clear finds the instance at rest.
                instance->inUse.store(false);
            }
        }
        h.lock.Unlock();
        // A pooled instance given back may already be another grabber's: only other nodes are
        // looked at after the lock.
        if (!pooled && child->getParent() == node && std::strstr(child->getName(), "char_")) {
            child->setVisible(false);
            child->remove();
            detached = true;
        }
    }
    return detached;
}

bool ReleaseCharacterRoot(ISceneNode* root) {
    if (!root) return false;
    Handed& h = handed();
    h.lock.Lock();
    auto it = h.roots.find(root);
    const bool pooled = it != h.roots.end();
    if (pooled && it->second->inUse.load()) {
        root->remove();
        it->second->inUse.store(false);
    }
    h.lock.Unlock();
    return pooled;
}

void ReleaseCharacterModels() {
    std::lock_guard<std::mutex> guard(buildLock());
    CharacterModelEntry* table = GetCharacterModelTable();
    for (int i = kCharacterModelCount - 1; i >= 0; --i) {
        CharacterModelEntry& entry = table[i];
        if (entry.lock) entry.lock->Lock();
        for (AllInOneInfo* instance : entry.instances) destroyInstance(instance);
        entry.instances.clear();
        entry.instances.shrink_to_fit();
        entry.models.clear();
        entry.models.shrink_to_fit();
        entry.scene = CColladaDatabase();
        if (entry.lock) entry.lock->Unlock();
    }
    // The build takes the pedestrian rows' counts from the profile; until the next build they
    // are the table's own again.
    for (int i = 0; i < 2; ++i) {
        table[i].preloadCount = kCharacterModelDefaults[i].preloadCount;
        table[i].keepCount = kCharacterModelDefaults[i].keepCount;
    }
    g_built.store(false);
}
