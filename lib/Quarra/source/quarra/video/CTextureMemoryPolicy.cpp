/*
 * Keeps a running total of texture memory against a limit and evicts texture data to make space.
 * The budget holds a list of textures with the size each had when added, and one read/write lock
 * guards the list, the total and the limit. Adding never evicts, so a caller short of space calls
 * makeRoom() first and then add(). The policy answers per-texture questions with constants and
 * forwards the accounting to its budget, and the holder hands out one policy for all textures. The
 * list does not keep textures alive, so a texture has to be removed before it is gone.
 */
#include "quarra/video/CTextureMemoryPolicy.h"

#include "quarra/core/Timer.h"
#include "quarra/video/ITexture.h"

#include <algorithm>

namespace quarra {

namespace {

// A texture used within this many ticks is not evicted.
constexpr uint32_t kRecentTicks = 3;

} // namespace

// --- budget ------------------------------------------------------------------------------------

CTextureMemoryBudget::CTextureMemoryBudget(CTextureManager* owner, uint32_t limit) : Limit(limit), Owner(owner) {}

CTextureMemoryBudget::~CTextureMemoryBudget() = default;

bool CTextureMemoryBudget::tryAdd(ITexture* texture) {
    if (!texture) return false;
    const uint32_t size = texture->getSize();
    kzf::WriteLockGuard guard(Lock);
    for (const SEntry& e : List)
        if (e.texture == texture) return false;
    // The first test covers a limit lowered below the current use, where the unsigned subtraction
    // would wrap. With Limit 100 and Used 80, a texture of 30 is refused because only 20 is left.
    if (Used > Limit || Limit - Used < size) return false;
    texture->setLastUseTick(Timer::getTickCount());
    // The size is stored so that removal subtracts exactly what was added, even if the texture's
    // size changes meanwhile.
    List.push_back(SEntry{texture, size});
    Used += size;
    return true;
}

bool CTextureMemoryBudget::remove(ITexture* texture) {
    if (!texture) return false;
    {
        kzf::WriteLockGuard guard(Lock);
        auto it = std::find_if(List.begin(), List.end(), [&](const SEntry& e) { return e.texture == texture; });
        if (it == List.end()) return false;
        Used -= it->size;
        List.erase(it);
    }
    // Only the caller that unlisted the texture gets here, and the caller holds the texture.
    if (texture->isBound()) dropData(texture);
    return true;
}

void CTextureMemoryBudget::touch(ITexture* texture) {
    if (texture) texture->setLastUseTick(Timer::getTickCount());
}

// Evicts the smallest textures first until the request fits. With Limit 100, Used 90 and a request
// for 30, the excess is 20; out of sizes 5, 15 and 70, the 5 and the 15 go.
bool CTextureMemoryBudget::makeRoom(uint32_t bytes) {
    kzf::WriteLockGuard guard(Lock);
    int64_t excess = int64_t(Used) + bytes - Limit;
    if (excess <= 0) return true;
    const uint32_t now = Timer::getTickCount();
    while (!List.empty()) {
        auto candidate = List.begin();
        for (auto it = List.begin(); it != List.end(); ++it)
            if (it->size < candidate->size) candidate = it;
        ITexture* texture = candidate->texture;
        // The smallest remaining texture decides: if it was used recently the search ends, and
        // earlier evictions stand. Unsigned subtraction keeps the age right when the tick counter
        // wraps.
        if (now - texture->getLastUseTick() < kRecentTicks) return false;
        const uint32_t size = candidate->size;
        List.erase(candidate);
        // A texture that is being destroyed waits for this section in its own removal, so it
        // is still whole here.
        if (texture->isBound()) dropData(texture);
        Used -= size;
        excess -= size;
        if (excess <= 0) break;
    }
    return excess <= 0;
}

// remove() calls this after releasing Lock and makeRoom() while holding it, so nothing here may
// take Lock or rely on it. Both check isBound() first.
void CTextureMemoryBudget::dropData(ITexture* texture) {
    texture->setClientData(nullptr, true, false);
    texture->clearDirtyBits(ETD_TASK_PENDING);
    texture->unbind(ETBF_RELEASE_SOURCE, 0);
}

uint32_t CTextureMemoryBudget::getLimit() {
    kzf::ReadLockGuard guard(Lock);
    return Limit;
}

// Evicts nothing by itself. After lowering the limit, makeRoom(0) brings the use back under it.
void CTextureMemoryBudget::setLimit(uint32_t limit) {
    kzf::WriteLockGuard guard(Lock);
    Limit = limit;
}

uint32_t CTextureMemoryBudget::getUsed() {
    kzf::ReadLockGuard guard(Lock);
    return Used;
}

// A snapshot of plain pointers: once the lock is released, a listed texture can be removed by
// another thread.
std::vector<ITexture*> CTextureMemoryBudget::getListedTextures() {
    kzf::ReadLockGuard guard(Lock);
    std::vector<ITexture*> out;
    out.reserve(List.size());
    for (const SEntry& e : List) out.push_back(e.texture);
    return out;
}

// --- policy ------------------------------------------------------------------------------------

CTextureMemoryPolicy::CTextureMemoryPolicy(CTextureManager* owner, uint32_t limit)
    : Budget(std::make_unique<CTextureMemoryBudget>(owner, limit)) {}

CTextureMemoryPolicy::~CTextureMemoryPolicy() = default;

// The queries from here to getProxyTexture() ignore their texture and return constants.
uint32_t CTextureMemoryPolicy::getLevelSkipCount(ITexture*) {
    return 0;
}

bool CTextureMemoryPolicy::keepReduced(ITexture*) {
    return false;
}

bool CTextureMemoryPolicy::deferLoading(ITexture*) {
    return false;
}

bool CTextureMemoryPolicy::useProxy(ITexture*) {
    return true;
}

uint32_t CTextureMemoryPolicy::getProxyLevelCount(ITexture*) {
    return 2;
}

int32_t CTextureMemoryPolicy::getReserved(ITexture*) {
    return 0;
}

ITexture* CTextureMemoryPolicy::getProxyTexture(ITexture*) {
    return nullptr;
}

bool CTextureMemoryPolicy::add(ITexture* texture) {
    return Budget->tryAdd(texture);
}

bool CTextureMemoryPolicy::remove(ITexture* texture) {
    return Budget->remove(texture);
}

void CTextureMemoryPolicy::touch(ITexture* texture) {
    Budget->touch(texture);
}

bool CTextureMemoryPolicy::makeRoom(uint32_t bytes) {
    return Budget->makeRoom(bytes);
}

// --- holder ------------------------------------------------------------------------------------

CTextureMemoryPolicyHolder::CTextureMemoryPolicyHolder(CTextureMemoryPolicy* policy) : Policy(policy) {}

CTextureMemoryPolicyHolder::~CTextureMemoryPolicyHolder() = default;

CTextureMemoryPolicy* CTextureMemoryPolicyHolder::getPolicy(ITexture*) {
    return Policy.get();
}

} // namespace quarra
