#pragma once
// The script world of one movie: its global object with the built-in names, its Stage object,
// its heap of script objects with the incremental collector that breaks the cycles counting
// cannot free, its table of interned names, the movie definitions it loaded and its root movie.
// It also makes the character instances that definitions and movie clips ask for.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASObject;
class CharacterDefinition;
class DisplayCharacter;
class FlashMovieHost;
class MovieDefinitionSub;
class PlayerContext;
class RootMovie;

class SwfPlayer : public SwfRefCounted {
public:
    // Collector states.
    enum CollectorState : int32_t { COLLECTOR_IDLE = 0, COLLECTOR_PASS1 = 1, COLLECTOR_PASS2 = 2 };
    // Heap entries walked between two reads of the clock.
    static constexpr int32_t kCollectorClockInterval = 1024;

    // Makes the global object (the first object of the heap), the Stage object and the
    // globals, and joins the context's player list (no list without a context).
    explicit SwfPlayer(PlayerContext* context = nullptr);
    // Leaves the context's list, collects every cycle, reports and drops leaked definitions.
    ~SwfPlayer() override;

    // Stamps the object with the current generation and counts it in the heap.
    void addToHeap(ASObject* object);
    int32_t heapSize() const { return heap_.size(); }
    ASObject* heapObject(int32_t index) const { return heap_[index].get(); }
    // The next collection treats the object as missed by the marking.
    void markUnreached(ASObject* object);
    // The interned string of a text in this player's table.
    SwfString* internString(const SwfString& text) { return strings_.intern(text); }
    SwfString* internString(const char* text) { return strings_.intern(text); }
    SwfStringTable& stringTable() { return strings_; }
    int32_t getGeneration() const { return generation_; }
    void setGeneration(int32_t generation) { generation_ = generation; }

    // The incremental collector. startCollection finishes a running collection, starts a new
    // generation and leaves the marking from the roots to the caller; collectStep walks the
    // heap until it is done or the clock (read every 1024 entries) passes the deadline
    // (milliseconds of swf_ticks_ms), and the next call resumes where it stopped.
    void startCollection();
    void collectStep(int64_t deadline);
    int32_t getCollectorState() const { return collectorState_; }
    int32_t getCollectorCursor() const { return collectorCursor_; }
    bool getCollectorFlag() const { return collectorFlag_ != 0; }

    ASObject* getGlobal() const { return global_.get(); }
    ASObject* getStage() const { return stage_.get(); }
    // When the globals were installed (milliseconds of swf_ticks_ms).
    int64_t getStartTime() const { return startTime_; }
    void setStartTime(int64_t ms) { startTime_ = ms; }
    // The root movie, or null once it died (the link is then dropped).
    RootMovie* getRootMovie() const;
    void setRootMovie(RootMovie* root);
    // A root movie that a script loaded in place of the top clip: nothing outside the player
    // holds it, so the player keeps it (until the next one, or its own end) and makes it its
    // root movie.
    void adoptRootMovie(RootMovie* root);
    PlayerContext* getContext() const { return context_; }
    // The folder of the movie's path with its final separator; a null text changes nothing.
    const SwfString& getBaseDirectory() const { return baseDirectory_; }
    void setBaseDirectory(const char* text);
    // Comma-separated name=value pairs the root movie sets as variables on its first frame.
    SwfString& flashVariables() { return flashVariables_; }
    FlashMovieHost* getHost() const { return host_; }
    void setHost(FlashMovieHost* host) { host_ = host; }
    SwfArray<SwfPtr<ASObject>>& scratchStack() { return scratchStack_; }
    SwfArray<uint32_t>& blendModeStack() { return blendModeStack_; }
    const ASValue& objectValue() const { return objectValue_; }
    const ASValue& movieClipConstructor() const { return movieClipConstructor_; }
    // Hands an fscommand of a script to the host's listener.
    void onFSCommand(const char* command, const char* arguments);

    // The movie definition of a path: from the cache (paths compare without regard to case),
    // else read through the host interface and cached. Null, with the reason logged, when the
    // file cannot be opened.
    MovieDefinitionSub* loadDefinition(const char* path);
    // The root movie of a path's movie, or null (the reason printed on standard error).
    RootMovie* createMovie(const char* path);

    // A movie clip playing a sprite's or a movie's timeline in the given root movie.
    DisplayCharacter* createSpriteInstance(MovieDefinitionSub* definition, RootMovie* rootMovie,
                                           DisplayCharacter* parent, int32_t id);
    // Instances for definitions without an instance class of their own: a generic character
    // holding the definition.
    DisplayCharacter* createGenericCharacter(CharacterDefinition* definition, DisplayCharacter* parent, int32_t id);
    // A text field of an edit-text definition (the only kind of definition it takes).
    DisplayCharacter* createEditText(CharacterDefinition* definition, DisplayCharacter* parent, int32_t id);

protected:
    using DefinitionCache = SwfHash<SwfString, SwfPtr<MovieDefinitionSub>, SwfStringNoCaseTraits>;

    // Removes heap entry i, moving the last entry into its place.
    void removeHeapEntry(int32_t index);
    // A full collection: nothing counts as reached, and both passes run to the end.
    void collectAll();
    void reportLeakedDefinitions();

    PlayerContext* context_ = nullptr;
    SwfArray<SwfPtr<ASObject>> heap_;
    SwfArray<SwfPtr<ASObject>> scratchStack_;
    SwfStringTable strings_;
    int32_t generation_ = 1;
    int32_t collectorState_ = COLLECTOR_IDLE;
    int32_t collectorCursor_ = 0;
    uint8_t collectorFlag_ = 0;
    SwfPtr<ASObject> global_;
    SwfPtr<ASObject> stage_;
    int64_t startTime_ = 0;
    SwfWeakPtr<RootMovie> rootMovie_;
    SwfPtr<RootMovie> adoptedRoot_;
    SwfString baseDirectory_;
    DefinitionCache* definitions_ = nullptr;
    SwfString flashVariables_;
    ASValue objectValue_;
    ASValue movieClipConstructor_;
    FlashMovieHost* host_ = nullptr;
    SwfArray<uint32_t> blendModeStack_;
};

} // namespace swfplayer
