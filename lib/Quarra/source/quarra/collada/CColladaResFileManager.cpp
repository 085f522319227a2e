#include "quarra/collada/CColladaResFileManager.h"

#include <atomic>

namespace quarra {

namespace {
std::atomic<CColladaResFileManager*> g_instance{nullptr};
}

CColladaResFileManager::CColladaResFileManager(IDevice* device) : Device(device) {
    g_instance.store(this, std::memory_order_release);
}

CColladaResFileManager::~CColladaResFileManager() {
    CColladaResFileManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

EngineString CColladaResFileManager::findFileDefiningEffect(const char*) const {
    // No scene file is ever loaded by this stand-in.
    return EngineString();
}

void CColladaResFileManager::loadDependency(const char* path) {
    kzf::WriteLockGuard guard(Lock);
    ++DependencyRequests;
    LastDependency = EngineString(path ? path : "");
}

uint32_t CColladaResFileManager::getDependencyRequestCount() const {
    kzf::ReadLockGuard guard(Lock);
    return DependencyRequests;
}

EngineString CColladaResFileManager::getLastDependencyRequest() const {
    kzf::ReadLockGuard guard(Lock);
    return LastDependency;
}

CColladaResFileManager* CColladaResFileManager::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

} // namespace quarra
