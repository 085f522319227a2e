#pragma once
// A control tag of a timeline: stored per frame by the movie definition (which owns it) and
// applied to a movie clip when its frame plays, or undone when the timeline goes back.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

class sprite;

class ExecuteTag : public SwfAllocated {
public:
    virtual ~ExecuteTag() = default;
    virtual void execute(sprite* target) = 0;
    virtual void executeState(sprite* target) = 0;
    virtual void executeStateReverse(sprite* target, int32_t frame) = 0;
    virtual bool isRemoveTag() const { return false; }
    virtual bool isActionTag() const { return false; }
    virtual int32_t getDepthIdOfReplaceOrAddTag() const { return -1; }
    virtual int32_t getPlaceDepth() const { return -1; }
    virtual int32_t getFilePosition() const { return -1; }
    virtual bool isPlaceTag() const { return false; }
};

} // namespace swfplayer
