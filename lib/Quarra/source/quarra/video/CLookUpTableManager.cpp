// STAND-IN for the look-up-table manager: see the header.
#include "quarra/video/CLookUpTableManager.h"

#include "quarra/video/ITexture.h"

#include <vector>

namespace quarra {

CLookUpTableManager::CLookUpTableManager(IVideoDriver* driver) : Driver(driver) {}

CLookUpTableManager::~CLookUpTableManager() = default;

RefPtr<ITexture> CLookUpTableManager::addTable(const char* name, ITexture* table) {
    if (!name || !table) return nullptr;
    kzf::SpinLockGuard guard(Lock);
    auto inserted = Tables.emplace(name, RefPtr<ITexture>(table));
    return inserted.first->second;
}

RefPtr<ITexture> CLookUpTableManager::getTable(const char* name) const {
    if (!name) return nullptr;
    kzf::SpinLockGuard guard(Lock);
    auto it = Tables.find(name);
    return it == Tables.end() ? nullptr : it->second;
}

uint32_t CLookUpTableManager::getTableCount() const {
    kzf::SpinLockGuard guard(Lock);
    return uint32_t(Tables.size());
}

uint32_t CLookUpTableManager::purge(uint32_t) {
    std::vector<RefPtr<ITexture>> gone;
    {
        kzf::SpinLockGuard guard(Lock);
        for (auto it = Tables.begin(); it != Tables.end();) {
            if (it->second->getReferenceCount() == 1) {
                gone.push_back(std::move(it->second));
                it = Tables.erase(it);
            } else {
                ++it;
            }
        }
    }
    return uint32_t(gone.size());
}

} // namespace quarra
