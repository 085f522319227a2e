// STAND-IN for the particle system manager: see the header.
#include "quarra/particlesystem/PSManager.h"

#include "quarra/particlesystem/CParticleSystem.h"

#include <algorithm>

namespace quarra {

// Built by the first call; the language makes that initialisation thread-safe.
PSManager& PSManager::getInstance() {
    static PSManager manager;
    return manager;
}

// The maker is copied under the lock but run outside it, so it may call the manager itself without
// blocking on the non-recursive mutex.
RefPtr<CParticleSystem> PSManager::createSystem(IVideoDriver* driver, uint32_t options) {
    Maker make;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        make = Make;
    }
    RefPtr<CParticleSystem> system = make ? make(driver, options) : RefPtr<CParticleSystem>(new CParticleSystem(driver, options));
    if (!system) return nullptr;
    std::lock_guard<std::mutex> guard(Mutex);
    // This reference keeps the system alive until removeSystem, even if the caller lets go of its
    // own.
    Live.push_back(system);
    return system;
}

bool PSManager::removeSystem(CParticleSystem* system) {
    // Declared before the guard and so destroyed after it: a system's destructor may use the
    // manager.
    RefPtr<CParticleSystem> gone; // released after the lock
    std::lock_guard<std::mutex> guard(Mutex);
    auto it = std::find_if(Live.begin(), Live.end(), [&](const RefPtr<CParticleSystem>& s) { return s.get() == system; });
    if (it == Live.end()) return false;
    gone = std::move(*it);
    Live.erase(it);
    return true;
}

bool PSManager::isLive(const CParticleSystem* system) const {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::any_of(Live.begin(), Live.end(), [&](const RefPtr<CParticleSystem>& s) { return s.get() == system; });
}

uint32_t PSManager::getLiveCount() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return uint32_t(Live.size());
}

// A null maker brings back plain CParticleSystem objects. The returned one lets the caller restore
// it later.
PSManager::Maker PSManager::setMaker(Maker maker) {
    std::lock_guard<std::mutex> guard(Mutex);
    const Maker previous = Make;
    Make = maker;
    return previous;
}

} // namespace quarra
