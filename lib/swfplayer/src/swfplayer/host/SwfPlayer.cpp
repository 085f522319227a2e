/*
 * Builds and tears down the script world of one movie and runs the collector over its heap.
 * Objects enter through addToHeap stamped with the current generation; a new collection raises
 * that number, the caller's marking is expected to restamp what the roots reach, and collectStep
 * then takes an older stamp to mean unreached. Movies come in through loadDefinition, whose cache
 * owns the definitions that createMovie makes root movies from. Teardown uses the same pieces in a
 * fixed order: handles, then the heap, then the cache.
 */
#include "swfplayer/host/SwfPlayer.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfRandom.h"
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/Stage.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/text/EditTextCharacter.h"

#include <cstdio>
#include <cstring>

namespace swfplayer {

SwfPlayer::SwfPlayer(PlayerContext* context) : context_(context) {
    global_ = new ASObject(this);
    stage_ = new Stage(this);
    objectValue_.setObject(new ASObject(this));
    initGlobals(this);
    // The native MovieClip constructor, the one the global name is bound to.
    if (const ASValue* movieClip = global_ ? global_->findOwnMember("MovieClip") : nullptr) {
        // Kept as a value of its own, so a script that rebinds the global name later does not
        // change it; the member's flags are not carried over.
        movieClipConstructor_ = *movieClip;
        movieClipConstructor_.setFlags(0);
    }
    if (context_) context_->addPlayer(this);
    // Each player starts at another point of the shared random sequence.
    const int32_t skip = int32_t(swf_time_now() & 0xFF);
    // The low byte of the clock gives 0 to 255 draws to throw away: a time ending in 0x10 skips
    // 16.
    for (int32_t i = 0; i < skip; ++i) swf_random();
}

SwfPlayer::~SwfPlayer() {
    // The player's own handles go first, so that they do not keep these objects alive through
    // collectAll below. rootMovie_ is a weak link and frees nothing itself.
    adoptedRoot_.reset();
    rootMovie_.reset();
    stage_.reset();
    global_.reset();
    if (context_) context_->removePlayer(this);
    collectAll();
    // Runs after the collection: references that collected objects held on definitions would
    // otherwise be counted as leaks.
    reportLeakedDefinitions();
    swf_destroy(definitions_);
    definitions_ = nullptr;
    blendModeStack_.clear();
    scratchStack_.clear();
    objectValue_.setUndefined();
    movieClipConstructor_.setUndefined();
}

void SwfPlayer::addToHeap(ASObject* object) {
    if (!object) return;
    // The current stamp lets an object made during a collection survive it, since pass 1 takes
    // only older generations.
    object->setGeneration(generation_);
    heap_.pushBack(SwfPtr<ASObject>(object));
}

void SwfPlayer::markUnreached(ASObject* object) {
    // Generations count up from 1, so -1 is older than any of them until something stamps the
    // object again.
    if (object) object->setGeneration(-1);
}

RootMovie* SwfPlayer::getRootMovie() const {
    return rootMovie_.get();
}

void SwfPlayer::setRootMovie(RootMovie* root) {
    // Only a weak link: the caller has to keep the root alive, and a root adopted earlier stays
    // held.
    rootMovie_ = root;
}

void SwfPlayer::adoptRootMovie(RootMovie* root) {
    // Holds the old root until the function returns, so that both members already name the new one
    // if the old one dies here.
    SwfPtr<RootMovie> previous(adoptedRoot_);
    adoptedRoot_ = root;
    rootMovie_ = root;
}

void SwfPlayer::setBaseDirectory(const char* text) {
    if (!text) return;
    const char* end = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\') end = p + 1;
    // "movies/intro.swf" keeps its first 7 characters, "movies/"; a bare "intro.swf" has no
    // separator and leaves the directory empty.
    baseDirectory_.assign(text, end ? int32_t(end - text) : 0);
}

void SwfPlayer::onFSCommand(const char* command, const char* arguments) {
    // Without a host the command is dropped silently.
    if (host_) host_->onFSCommand(command, arguments);
}

void SwfPlayer::removeHeapEntry(int32_t index) {
    // The object may die with the heap's reference: take it out before the entry moves.
    SwfPtr<ASObject> removed(static_cast<SwfPtr<ASObject>&&>(heap_[index]));
    // The entry moved in comes from above the collector's cursor: the downward walk has already
    // passed it, or it was added since with the current generation. Either way it need not be
    // visited again.
    if (index != heap_.size() - 1) heap_[index] = static_cast<SwfPtr<ASObject>&&>(heap_.back());
    heap_.popBack();
}

void SwfPlayer::startCollection() {
    while (collectorState_ != COLLECTOR_IDLE) collectStep(swf_ticks_ms() + INT32_MAX);
    // Raised only after the running passes have ended: they compare stamps with this number, and a
    // change midway would make reached objects look stale.
    ++generation_;
    collectorState_ = COLLECTOR_PASS1;
    collectorCursor_ = heap_.size() - 1;
    collectorFlag_ = 0;
}

// One call finishes at most one pass, because the end of pass 1 returns even when pass 2 is due.
// Callers that want a complete collection must loop until the state is idle.
void SwfPlayer::collectStep(int64_t deadline) {
    int32_t walked = 0;
    auto pastDeadline = [&walked, deadline] {
        // The count restarts with each call, so even a deadline already past lets 1024 entries go
        // by, and repeated steps are sure to advance.
        return ++walked % kCollectorClockInterval == 0 && swf_ticks_ms() > deadline;
    };
    if (collectorState_ == COLLECTOR_PASS1) {
        while (collectorCursor_ > 0) {
            // The cursor moves before the entry is worked on, so a step resumed after the deadline
            // goes on with the next one. Entry 0, the global object, is never visited and cannot
            // be removed by a pass.
            const int32_t i = collectorCursor_--;
            if (i < heap_.size()) {
                SwfPtr<ASObject> object(heap_[i]);
                if (object && object->getGeneration() < generation_) {
                    object->clearStaleReferences(generation_);
                    // The heap's reference and ours: anything more is a holder outside the heap.
                    if (object->getRefCount() > 2) collectorFlag_ = 1;
                    // Our handle goes before the heap's, so an object nobody else holds dies
                    // inside removeHeapEntry, after its stale references were cleared.
                    object.reset();
                    if (i < heap_.size()) removeHeapEntry(i);
                }
            }
            if (pastDeadline()) return;
        }
        // Some removed object was still referred to from elsewhere. Pass 2 has the entries left in
        // the heap clear their stale references; it removes no entry itself.
        if (collectorFlag_) {
            collectorState_ = COLLECTOR_PASS2;
            collectorCursor_ = heap_.size() - 1;
        } else {
            collectorState_ = COLLECTOR_IDLE;
        }
        return;
    }
    if (collectorState_ == COLLECTOR_PASS2) {
        while (collectorCursor_ > 0) {
            const int32_t i = collectorCursor_--;
            if (i < heap_.size()) {
                SwfPtr<ASObject> object(heap_[i]);
                if (object) object->clearStaleReferences(generation_);
            }
            if (pastDeadline()) return;
        }
        collectorState_ = COLLECTOR_IDLE;
    }
}

void SwfPlayer::collectAll() {
    while (collectorState_ != COLLECTOR_IDLE) collectStep(INT64_MAX);
    ++generation_;
    collectorState_ = COLLECTOR_PASS1;
    collectorCursor_ = heap_.size() - 1;
    collectorFlag_ = 0;
    for (SwfPtr<ASObject>& entry : heap_)
        if (entry) entry->setGeneration(-1);
    while (collectorState_ != COLLECTOR_IDLE) collectStep(INT64_MAX);
    // Drops entry 0, which the passes leave alone, and anything added while they ran.
    heap_.clear();
}

MovieDefinitionSub* SwfPlayer::loadDefinition(const char* path) {
    if (!path) path = "";
    if (definitions_) {
        if (SwfPtr<MovieDefinitionSub>* found = definitions_->find(SwfString(path))) {
            MovieDefinitionSub* definition = found->get();
            // A cached entry of another kind gives null at once; the file is not read again.
            return definition && definition->isA(DEF_CHARACTER) ? definition : nullptr;
        }
    }
    if (!PlayerContext::getHostInterface()) {
        swf_log("error: no host interface; can't create movie,\n");
        return nullptr;
    }
    SwfFile* file = new SwfFile();
    if (!file) {
        swf_log("failed to open '%s'; can't create movie.\n", path);
        return nullptr;
    }
    file->openHostFile(path, "rb");
    if (file->error) {
        swf_log("error: file opener can't open '%s'\n", path);
        delete file;
        return nullptr;
    }
    registerTagLoaders();
    SwfPtr<MovieDefImpl> definition(new MovieDefImpl(this, 0, 0));
    if (!definition) {
        delete file;
        return nullptr;
    }
    definition->read(file);
    // Cached only after the read, so a movie that asks for its own path while being read misses
    // here and is read again; importAssetsLoader limits how deep that goes.
    if (!definitions_) definitions_ = swf_make<DefinitionCache>();
    if (definitions_) definitions_->set(SwfString(path), SwfPtr<MovieDefinitionSub>(definition.get()));
    // The cache holds the definition; without one (memory refused) nothing does.
    return definitions_ ? definition.get() : nullptr;
}

RootMovie* SwfPlayer::createMovie(const char* path) {
    MovieDefinitionSub* definition = loadDefinition(path);
    if (!definition) {
        std::fprintf(stderr, "error: can't create a movie from '%s'\n", path ? path : "");
        return nullptr;
    }
    // The definition stays cached whether or not this succeeds, so another call for the same path
    // does not open the file again.
    RootMovie* root = definition->createInstance();
    if (!root) {
        std::fprintf(stderr, "error: can't create movie instance\n");
        return nullptr;
    }
    return root;
}

void SwfPlayer::reportLeakedDefinitions() {
    if (!definitions_) return;
    for (auto& entry : *definitions_) {
        MovieDefinitionSub* definition = entry.value.get();
        // One reference is the cache's own. A count of 3 is reported and dropped twice, leaving
        // the last for the destruction of the cache.
        if (!definition || definition->getRefCount() <= 1) continue;
        std::printf("memory leaks is found out: on exit MovieDefinitionSub ref_count > 1\n");
        std::printf("this = 0x%p, ref_count = %d\n", static_cast<void*>(definition), definition->getRefCount());
        // References nobody gave back: the cache's own is the last one left.
        while (definition->getRefCount() > 1) definition->dropRef();
    }
    std::fflush(stdout);
}

DisplayCharacter* SwfPlayer::createSpriteInstance(MovieDefinitionSub* definition, RootMovie* rootMovie,
                                                  DisplayCharacter* parent, int32_t id) {
    return new sprite(this, definition, rootMovie, parent, id);
}

DisplayCharacter* SwfPlayer::createGenericCharacter(CharacterDefinition* definition, DisplayCharacter* parent,
                                                    int32_t id) {
    return new GenericCharacter(this, definition, parent, id);
}

DisplayCharacter* SwfPlayer::createEditText(CharacterDefinition* definition, DisplayCharacter* parent, int32_t id) {
    // Only an edit-text definition asks for one.
    return new EditTextCharacter(this, parent, static_cast<EditTextDefinition*>(definition), id);
}

} // namespace swfplayer
