#pragma once
// How textures loaded from files are loaded (at once, behind a low-resolution proxy, deferred
// or kept reduced), and the budget that keeps the bytes of loaded texture data within a limit
// by unloading the least recently used textures. The game replaces the engine's policy with its
// own through the texture manager's holder.
#include "kzf/thread/ReadWriteLock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarra {

class CTextureManager;
class ITexture;

// The bytes of texture data accounted at once, as the engine and the game create their budgets.
constexpr uint32_t kDefaultTextureMemoryLimit = 67108864;

// The accounted textures, in the order they were added. The list holds plain pointers: a
// texture leaves it when it is evicted or destroyed. Every test and change of the list, of
// `used` and of `limit` happens inside one write-locked section, so a texture is counted at
// most once and `used` is always the sum of the sizes the listed textures were accounted with.
class CTextureMemoryBudget {
public:
    explicit CTextureMemoryBudget(CTextureManager* owner, uint32_t limit = kDefaultTextureMemoryLimit);
    ~CTextureMemoryBudget();
    CTextureMemoryBudget(const CTextureMemoryBudget&) = delete;
    CTextureMemoryBudget& operator=(const CTextureMemoryBudget&) = delete;

    // Lists the texture with its Size when it is not listed yet and fits; marks it used now.
    bool tryAdd(ITexture* texture);
    // Unlists the texture; a bound texture then loses its data and its GPU copy. False when it
    // was not listed.
    bool remove(ITexture* texture);
    // Marks the texture used in the current engine tick.
    void touch(ITexture* texture);
    // Evicts the smallest listed textures (not used within the last 3 ticks) until `bytes`
    // more fit; whether they fit afterwards.
    bool makeRoom(uint32_t bytes);

    uint32_t getLimit();
    void setLimit(uint32_t limit);
    uint32_t getUsed();
    // A copy of the list, in list order.
    std::vector<ITexture*> getListedTextures();
    CTextureManager* getOwner() const { return Owner; }

private:
    struct SEntry {
        ITexture* texture;
        uint32_t size;
    };

    // The data of an evicted or removed texture that is on the GPU go: client copy, pending
    // task, GPU copy and source mark.
    static void dropData(ITexture* texture);

    std::vector<SEntry> List;
    uint32_t Limit;
    uint32_t Used = 0;
    CTextureManager* Owner;
    kzf::ReadWriteLock Lock;
};

// The engine's default policy: load everything at once, allow proxies of 2 levels, account
// the loaded data in its budget.
class CTextureMemoryPolicy {
public:
    explicit CTextureMemoryPolicy(CTextureManager* owner, uint32_t limit = kDefaultTextureMemoryLimit);
    virtual ~CTextureMemoryPolicy();
    CTextureMemoryPolicy(const CTextureMemoryPolicy&) = delete;
    CTextureMemoryPolicy& operator=(const CTextureMemoryPolicy&) = delete;

    // Non-zero makes the manager create the texture with that many fewer mip levels.
    virtual uint32_t getLevelSkipCount(ITexture* texture);
    // The texture stays at its proxy's resolution; no full load is started.
    virtual bool keepReduced(ITexture* texture);
    // After the proxy is made, the full data are loaded by a task at once.
    virtual bool deferLoading(ITexture* texture);
    // The texture may be drawn through a low-resolution proxy while its data load.
    virtual bool useProxy(ITexture* texture);
    // How many of the smallest mip levels the proxy holds.
    virtual uint32_t getProxyLevelCount(ITexture* texture);
    // Kept for the policy's layout; not asked by the manager.
    virtual int32_t getReserved(ITexture* texture);
    // A ready-made proxy to use instead of building one, or null.
    virtual ITexture* getProxyTexture(ITexture* texture);
    virtual bool add(ITexture* texture);
    virtual bool remove(ITexture* texture);
    virtual void touch(ITexture* texture);
    virtual bool makeRoom(uint32_t bytes);

    CTextureMemoryBudget* getBudget() const { return Budget.get(); }

private:
    std::unique_ptr<CTextureMemoryBudget> Budget;
};

// Owned by the texture manager; hands out the policy (the same for every texture).
class CTextureMemoryPolicyHolder {
public:
    // Takes ownership of the policy.
    explicit CTextureMemoryPolicyHolder(CTextureMemoryPolicy* policy);
    virtual ~CTextureMemoryPolicyHolder();
    CTextureMemoryPolicyHolder(const CTextureMemoryPolicyHolder&) = delete;
    CTextureMemoryPolicyHolder& operator=(const CTextureMemoryPolicyHolder&) = delete;

    virtual CTextureMemoryPolicy* getPolicy(ITexture* texture);

private:
    std::unique_ptr<CTextureMemoryPolicy> Policy;
};

} // namespace quarra
