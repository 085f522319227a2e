#pragma once
// STAND-IN: the animation streaming manager as far as the engine device makes and owns one and
// the scene database tells it about files that go: the process-wide instance with its lock and
// no streamed blocks (so a file that goes has none to drop). Animation sets and animation block
// streaming replace this file and its source.
#include "kzf/thread/SpinLock.h"

namespace quarra {

class CColladaDatabase;

class CColladaAnimationStreamingManager {
public:
    // Becomes the process-wide instance.
    CColladaAnimationStreamingManager();
    // Stops being the instance (when it still is).
    ~CColladaAnimationStreamingManager();
    CColladaAnimationStreamingManager(const CColladaAnimationStreamingManager&) = delete;
    CColladaAnimationStreamingManager& operator=(const CColladaAnimationStreamingManager&) = delete;

    // The manager made last and still alive, or null.
    static CColladaAnimationStreamingManager* getInstance();

    // Drops every cached block of the database's file (there are none here).
    void removeLibrary(const CColladaDatabase& database) { (void)database; }

private:
    kzf::SpinLock Lock;
};

} // namespace quarra
