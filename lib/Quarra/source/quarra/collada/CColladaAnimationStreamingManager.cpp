#include "quarra/collada/CColladaAnimationStreamingManager.h"

#include <atomic>

namespace quarra {

namespace {
std::atomic<CColladaAnimationStreamingManager*> g_instance{nullptr};
}

CColladaAnimationStreamingManager::CColladaAnimationStreamingManager() {
    g_instance.store(this, std::memory_order_release);
}

CColladaAnimationStreamingManager::~CColladaAnimationStreamingManager() {
    CColladaAnimationStreamingManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CColladaAnimationStreamingManager* CColladaAnimationStreamingManager::getInstance() {
    return g_instance.load(std::memory_order_acquire);
}

} // namespace quarra
