#pragma once
// STAND-IN: the animation streaming manager as far as the engine device makes and owns one:
// the process-wide instance with its lock and no streamed blocks. The scene database replaces
// this file and its source.
#include "kzf/thread/SpinLock.h"

namespace quarra {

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

private:
    kzf::SpinLock Lock;
};

} // namespace quarra
