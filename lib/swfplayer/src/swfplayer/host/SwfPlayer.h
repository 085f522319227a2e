#pragma once
// The script world of one movie: its global object with the built-in names, its heap of script
// objects, its table of interned names, its collector generation and its root movie.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/base/SwfStringTable.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class RootMovie;

class SwfPlayer : public SwfRefCounted {
public:
    // Makes the global object (the first object of the heap) and installs the globals.
    SwfPlayer();
    ~SwfPlayer() override;

    // Stamps the object with the current generation and counts it in the heap.
    void addToHeap(ASObject* object);
    int32_t heapSize() const { return heap_.size(); }
    ASObject* heapObject(int32_t index) const { return heap_[index].get(); }
    // The interned string of a text in this player's table.
    SwfString* internString(const SwfString& text) { return strings_.intern(text); }
    SwfString* internString(const char* text) { return strings_.intern(text); }
    SwfStringTable& stringTable() { return strings_; }
    int32_t getGeneration() const { return generation_; }
    void setGeneration(int32_t generation) { generation_ = generation; }

    ASObject* getGlobal() const { return global_.get(); }
    // The Stage object (null until the player makes one).
    ASObject* getStage() const { return stage_.get(); }
    // When the globals were installed (milliseconds of swf_ticks_ms).
    int64_t getStartTime() const { return startTime_; }
    void setStartTime(int64_t ms) { startTime_ = ms; }
    // The root movie, or null once it died (the link is then dropped).
    RootMovie* getRootMovie() const;
    void setRootMovie(RootMovie* root);

protected:
    SwfArray<SwfPtr<ASObject>> heap_;
    SwfStringTable strings_;
    int32_t generation_ = 1;
    SwfPtr<ASObject> global_;
    SwfPtr<ASObject> stage_;
    int64_t startTime_ = 0;
    SwfWeakPtr<RootMovie> rootMovie_;
};

} // namespace swfplayer
