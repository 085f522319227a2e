#pragma once
// STAND-IN: the particle system manager as far as the particle system scene nodes use it: the
// process-wide object that makes particle systems for a driver and keeps the list of live ones.
// The particle library's manager (with its storage budget) replaces this file.
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quarra {

class CParticleSystem;
class IVideoDriver;

class PSManager {
public:
    // Makes the systems: the plain particle system unless a maker is set.
    using Maker = RefPtr<CParticleSystem> (*)(IVideoDriver* driver, uint32_t options);

    // Made on first use, destroyed at exit.
    static PSManager& getInstance();

    // A new system on the live list (null when it cannot be made).
    RefPtr<CParticleSystem> createSystem(IVideoDriver* driver, uint32_t options);
    // Takes a system off the live list; false when it was not on it.
    bool removeSystem(CParticleSystem* system);
    bool isLive(const CParticleSystem* system) const;
    uint32_t getLiveCount() const;

    // Replaces the maker (null: the plain particle system); answers the previous one.
    Maker setMaker(Maker maker);

private:
    PSManager() = default;

    mutable std::mutex Mutex;
    std::vector<RefPtr<CParticleSystem>> Live;
    Maker Make = nullptr;
};

} // namespace quarra
