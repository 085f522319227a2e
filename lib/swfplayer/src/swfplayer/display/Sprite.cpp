#include "swfplayer/display/Sprite.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/DisplayListTags.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace swfplayer {

namespace {

inline float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// A queue moved out before it runs: actions that queue more while it runs start a new queue.
// Ordinary frames hold a handful of buffers, which stay in the inline entries.
class LocalActionList {
public:
    explicit LocalActionList(ActionBufferList& queue) {
        count_ = queue.size();
        if (count_ > sprite::kInlineActions) {
            more_.reserve(count_);
            for (ActionBuffer* buffer : queue) more_.pushBack(buffer);
        } else {
            for (int32_t i = 0; i < count_; ++i) inline_[i] = queue[i];
        }
        queue.clear();
    }
    void run(ASEnvironment* environment) {
        ActionBuffer* const* buffers = count_ > sprite::kInlineActions ? more_.data() : inline_;
        for (int32_t i = 0; i < count_; ++i)
            if (buffers[i]) buffers[i]->execute(environment);
    }

private:
    ActionBuffer* inline_[sprite::kInlineActions];
    ActionBufferList more_;
    int32_t count_ = 0;
};

} // namespace

struct sprite::InitActionState : SwfAllocated {
    ActionBufferList pending;
    SwfArray<uint8_t> done;
};

sprite::sprite(SwfPlayer* player, MovieDefinitionSub* definition, RootMovie* rootMovie, DisplayCharacter* parent,
               int32_t characterId)
    : DisplayCharacter(player, parent, characterId, CLASS_SPRITE), definition_(definition) {
    if (rootMovie) rootMovie_ = rootMovie;
    if (definition && definition->hasInitActions()) {
        initActionState_ = swf_make<InitActionState>();
        const int32_t frames = definition->getFrameCount();
        if (initActionState_ && frames > 0) {
            initActionState_->done.resize(frames);
            for (uint8_t& done : initActionState_->done) done = 0;
        }
    }
    if (SwfPlayer* p = getPlayer()) setConstructorValue(p->movieClipConstructor());
}

sprite::~sprite() {
    swf_destroy(frameScripts_);
    frameScripts_ = nullptr;
    swf_destroy(initActionState_);
    initActionState_ = nullptr;
    delete environment_;
    environment_ = nullptr;
    pendingFrameScript_.reset();
    frameActions_.clear();
    gotoActions_.clear();
    // The display list's destructor lets the children go without unloading them.
    definition_.reset();
}

CharacterDefinition* sprite::getDefinition() {
    return definition_.get();
}

RootMovie* sprite::getRootMovie() {
    if (RootMovie* root = rootMovie_.get()) return root;
    return DisplayCharacter::getRootMovie();
}

DisplayCharacter* sprite::getRootClip() {
    RootMovie* root = getRootMovie();
    if (DisplayCharacter* top = root ? root->getRootClip() : nullptr) return top;
    return DisplayCharacter::getRootClip();
}

void sprite::display() {
    // A clip placed on a 3D surface is drawn by that surface's pass.
    if (!visible || (extras() && extras()->external3DPlacement)) return;
    const bool matrixDirty = worldMatrixDirty, colorTransformDirty = worldColorTransformDirty;
    if (matrixDirty) getWorldMatrix();
    if (colorTransformDirty) getWorldColorTransform();
    if (displayList_.size() > 0) {
        SwfPlayer* player = getPlayer();
        RenderHandler* handler = swf_get_render_handler();
        const uint32_t mode = effect().blendMode;
        const bool blends = mode != 0 && player && player->blendModeStack().empty();
        if (blends) {
            player->blendModeStack().pushBack(mode);
            if (handler) handler->setBlendMode(int32_t(mode));
        }
        displayList_.display(matrixDirty, colorTransformDirty, player);
        if (blends) {
            player->blendModeStack().popBack();
            if (handler) handler->setBlendMode(0);
        }
    }
    runDisplayCallback();
}

DrawingCanvas* sprite::getCanvas() {
    if (!canvas_) {
        SwfPtr<DrawingCanvas> definition(new DrawingCanvas(getPlayer()));
        if (!definition) return nullptr;
        canvas_ = definition->createCharacterInstance(this, -1);
        if (!canvas_) return nullptr;
        displayList_.addDisplayObject(canvas_.get(), displayList_.getNextHighestDepth(), false, nullptr, nullptr, nullptr,
                                      0.0f, 0);
    }
    CharacterDefinition* definition = canvas_->getDefinition();
    return definition && definition->isA(DEF_CANVAS) ? static_cast<DrawingCanvas*>(definition) : nullptr;
}

float sprite::getRootScale() {
    RootMovie* root = getRootMovie();
    return root ? root->getScale() : 1.0f;
}

void sprite::getMouseState(int32_t* x, int32_t* y, int32_t* buttons) {
    if (RootMovie* root = getRootMovie()) {
        root->getMouseState(x, y, buttons);
        return;
    }
    DisplayCharacter::getMouseState(x, y, buttons);
}

bool sprite::isEnabled() {
    if (!enabled) return false;
    DisplayCharacter* parent = getParent();
    return parent ? parent->isEnabled() : true;
}

// --- script object --------------------------------------------------------------------------

bool sprite::getMember(const SwfString& name, ASValue* result) {
    if (DisplayCharacter* child = displayList_.getByName(name)) {
        if (result) result->setObject(child);
        return true;
    }
    return DisplayCharacter::getMember(name, result);
}

void sprite::onMemberSet(const SwfString& name, const ASValue&) {
    if (name.equals("onEnterFrame")) {
        hasEnterFrameHandler_ = true;
        wakeUp();
    }
}

bool sprite::callEventHandler(const EventRecord& event) {
    const SwfString& name = get_event_function_name(event.id);
    if (name.empty()) return false;
    ASValue method;
    // Only the clip's own members: a child or a standard property of that name is no handler.
    if (!ASObject::getMember(name, &method)) return false;
    SwfPtr<sprite> hold(this);
    ASEnvironment* environment = getEnvironment();
    if (!environment) return false;
    const int32_t base = environment->stackSize();
    const int32_t count = event.args ? event.args->size() : 0;
    for (int32_t i = count - 1; i >= 0; --i) environment->push((*event.args)[i]);
    ASValue thisValue;
    thisValue.setObject(this);
    ASValue result;
    call_function_value(&result, method, environment, thisValue, count, environment->stackSize() - 1, name.c_str());
    environment->dropTo(base);
    return true;
}

ASEnvironment* sprite::getEnvironment() {
    if (!environment_) {
        environment_ = new ASEnvironment(getPlayer());
        if (environment_) environment_->setTarget(this);
    }
    return environment_;
}

void sprite::mark() {
    SwfPlayer* player = getPlayer();
    if (!player || getGeneration() >= player->getGeneration()) return;
    DisplayCharacter::mark();
    const int32_t current = player->getGeneration();
    for (int32_t i = 0; i < displayList_.size(); ++i) {
        DisplayCharacter* child = displayList_.at(i);
        if (child && child->getGeneration() < current) child->mark();
    }
    if (environment_) environment_->mark();
}

void sprite::clearStaleReferences(int32_t generation) {
    DisplayCharacter::clearStaleReferences(generation);
    if (environment_) environment_->clearStaleReferences(generation);
}

// --- timeline -------------------------------------------------------------------------------

void sprite::wakeUp() {
    for (DisplayCharacter* c = this; c; c = c->getParent()) c->needsAdvance = true;
}

int32_t sprite::getFrameCount() {
    return definition_ ? definition_->getFrameCount() : 0;
}

int32_t sprite::getFramesLoaded() {
    if (!definition_) return 0;
    const int32_t loaded = definition_->getLoadingFrame();
    const int32_t count = definition_->getFrameCount();
    return loaded < count ? loaded : count;
}

const ActionBufferList* sprite::pendingInitActions() const {
    return initActionState_ ? &initActionState_->pending : nullptr;
}

void sprite::setPlayState(int32_t state) {
    // No sound handler is installed in this player: a sound stream has nothing to pause.
    playState_ = uint8_t(state);
    wakeUp();
}

void sprite::addActionBuffer(ActionBuffer* buffer) {
    frameActions_.pushBack(buffer);
}

void sprite::runActions(ActionBufferList& queue) {
    LocalActionList list(queue);
    list.run(getEnvironment());
}

void sprite::executeActions(const ActionBufferList& list) {
    SwfPtr<sprite> hold(this);
    ASEnvironment* environment = getEnvironment();
    for (ActionBuffer* buffer : list)
        if (buffer) buffer->execute(environment);
}

void sprite::executeInitActions() {
    if (!initActionState_ || initActionState_->pending.empty()) return;
    SwfPtr<sprite> hold(this);
    runActions(initActionState_->pending);
}

void sprite::constructOnce() {
    if (constructed_) return;
    constructed_ = true;
    SwfPtr<sprite> hold(this);
    if (ASObject* boundClass = definition_ ? definition_->getBoundClass(this) : nullptr) {
        SwfPtr<ASObject> classHold(boundClass);
        ASValue prototype;
        if (boundClass->getMember(SwfString("prototype"), &prototype)) setPrototype(prototype.getObject());
        ASEnvironment environment(getPlayer());
        ASValue classValue;
        classValue.setObject(boundClass);
        ASValue thisValue;
        thisValue.setObject(this);
        ASValue result;
        call_function_value(&result, classValue, &environment, thisValue, 0, environment.stackSize() - 1, "???");
    }
    displayList_.constructAll(getPlayer());
}

void sprite::advance(float seconds) {
    SwfPtr<sprite> hold(this);
    if (!loaded_) {
        constructOnce();
        EventRecord event;
        event.id = EVENT_LOAD;
        callEventHandler(event);
    }
    // An invisible clip's timeline, handlers and children stand still.
    if (!visible && loaded_) return;
    needsAdvance = !gotoActions_.empty();

    dragStep();

    for (int32_t pass = 1; !gotoActions_.empty(); ++pass) {
        runActions(gotoActions_);
        if (pass == kMaxGotoPasses) {
            swf_trace("stop recursive loop gotoAndPlay/gotoAndStop (more than 10)\n");
            break;
        }
    }

    if (playState_ == PLAYING && definition_) {
        const int32_t count = getFrameCount();
        if (count > 1) needsAdvance = true;
        const int32_t previous = currentFrame_;
        if (loaded_) {
            ++currentFrame_;
            if (currentFrame_ >= count) currentFrame_ = 0;
        }
        if (currentFrame_ != previous) {
            if (currentFrame_ == 0 && count > 1) {
                // Back at the start: only what frame 0 places stays.
                const ExecuteTagList& tags = definition_->getPlaylist(0);
                if (tags.empty()) {
                    displayList_.clear();
                } else {
                    SwfArray<int32_t> depths;
                    depths.reserve(tags.size());
                    for (ExecuteTag* tag : tags) depths.pushBack(tag->getPlaceDepth());
                    displayList_.retainDepths(depths);
                }
            }
            executeFrameTags(currentFrame_, false);
            needsAdvance = true;
        }
    }

    if (hasEnterFrameHandler_) {
        if (loaded_) {
            EventRecord event;
            event.id = EVENT_ENTER_FRAME;
            callEventHandler(event);
        }
        needsAdvance = true;
    }

    if (!frameActions_.empty()) {
        needsAdvance = true;
        runActions(frameActions_);
    }
    if (pendingFrameScript_) {
        SwfPtr<ASFunction> script(pendingFrameScript_);
        ASValue function;
        function.setObject(script.get());
        ASValue thisValue;
        thisValue.setObject(this);
        ASEnvironment* environment = getEnvironment();
        ASValue result;
        call_function_value(&result, function, environment, thisValue, 0,
                            environment ? environment->stackSize() - 1 : -1, "???");
        pendingFrameScript_.reset();
    }

    if (displayList_.advance(getPlayer(), seconds)) needsAdvance = true;
    loaded_ = true;
}

void sprite::executeFrameTags(int32_t frame, bool stateOnly) {
    if (!definition_) return;
    SwfPtr<sprite> hold(this);
    // No definition of this player loads in the background: every frame is there to execute.
    if (initActionState_ && initActionState_->done.inRange(frame) && !initActionState_->done[frame]) {
        const ExecuteTagList& init = definition_->getInitActions(frame);
        for (ExecuteTag* tag : init) tag->execute(this);
        if (!init.empty()) initActionState_->done[frame] = 1;
        for (ActionBuffer* buffer : frameActions_) initActionState_->pending.pushBack(buffer);
        frameActions_.clear();
    }
    const ExecuteTagList& tags = definition_->getPlaylist(frame);
    for (ExecuteTag* tag : tags) {
        if (stateOnly) tag->executeState(this);
        else tag->execute(this);
    }
    // No sound handler is installed: a sound stream starting on this frame has nothing to restart.
    pendingFrameScript_.reset();
    if (frameScripts_)
        if (SwfPtr<ASFunction>* script = frameScripts_->find(frame)) pendingFrameScript_ = *script;
}

bool sprite::gotoFrame(int32_t frame) {
    if (frame < 0 || frame >= getFrameCount() || frame == currentFrame_ || !definition_) {
        playState_ = STOPPED;
        return false;
    }
    gotoActions_ = frameActions_;
    frameActions_.clear();
    if (frame < currentFrame_) {
        for (int32_t k = currentFrame_; k > frame; --k) {
            SwfPtr<sprite> hold(this);
            const ExecuteTagList& tags = definition_->getPlaylist(k);
            for (int32_t i = tags.size() - 1; i >= 0; --i) tags[i]->executeStateReverse(this, k);
        }
        frameActions_.clear();
    } else {
        for (int32_t k = currentFrame_ + 1; k < frame; ++k) executeFrameTags(k, true);
        frameActions_.clear();
    }
    executeFrameTags(frame, false);
    currentFrame_ = int16_t(frame);
    playState_ = STOPPED;
    // The target frame's actions run at the start of the next advance, not during the goto.
    for (ActionBuffer* buffer : frameActions_) gotoActions_.pushBack(buffer);
    frameActions_.clear();
    wakeUp();
    return true;
}

bool sprite::gotoLabel(const SwfString& label) {
    int frame = -1;
    if (!definition_ || !definition_->getLabeledFrame(label, &frame)) return false;
    gotoFrame(frame);
    return true;
}

bool sprite::gotoFrameOrLabel(const char* text) {
    if (!text) return false;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (*text && end && *end == 0 && std::isfinite(number) && number > double(INT32_MIN) &&
        number < double(INT32_MAX))
        return gotoFrame(int32_t(number) - 1);
    return gotoLabel(SwfString(text));
}

void sprite::addFrameScript(int32_t frame, ASFunction* function) {
    if (frame < 0 || frame >= getFrameCount()) return;
    if (!frameScripts_) frameScripts_ = swf_make<FrameScriptTable>();
    if (!frameScripts_) return;
    frameScripts_->set(frame, SwfPtr<ASFunction>(function));
    if (frame == currentFrame_) pendingFrameScript_ = function;
}

void sprite::dragStep() {
    RootMovie* root = getRootMovie();
    if (!root) return;
    DragState& drag = root->dragState();
    if (drag.character != this) return;
    needsAdvance = true;

    int32_t mx = 0, my = 0, buttons = 0;
    if (DisplayCharacter* top = getRootClip()) top->getMouseState(&mx, &my, &buttons);
    for (DisplayCharacter* c = this; c; c = c->getParent()) {
        if (c->extras() && c->extras()->external3DPlacement) {
            c->extras()->external3DPlacement->getMouse(&mx, &my);
            break;
        }
    }
    float px = float(mx) * 20.0f;
    float py = float(my) * 20.0f;
    if (DisplayCharacter* parent = getParent()) {
        SwfMatrix inverse;
        inverse.setInverse(parent->getWorldMatrix());
        inverse.transformPoint(px, py, &px, &py);
    }
    float x = px;
    float y = py;
    if (!drag.lockCenter) {
        if (!drag.offsetTaken) {
            drag.grabOffsetX = px - matrix().tx;
            drag.grabOffsetY = py - matrix().ty;
            drag.offsetTaken = true;
        }
        x = px - drag.grabOffsetX;
        y = py - drag.grabOffsetY;
    }
    if (drag.constrained) {
        const float x1 = drag.bounds[0] * 20.0f, y1 = drag.bounds[1] * 20.0f;
        const float x2 = drag.bounds[2] * 20.0f, y2 = drag.bounds[3] * 20.0f;
        x = x <= x1 ? x1 : (x < x2 ? x : x2);
        y = y <= y1 ? y1 : (y < y2 ? y : y2);
    }
    SwfMatrix m = matrix();
    m.tx = finiteOrZero(x);
    m.ty = finiteOrZero(y);
    setMatrix(m);
}

void sprite::getDragState(DragState* state) {
    if (!state) return;
    RootMovie* root = getRootMovie();
    *state = root ? root->dragState() : DragState();
}

void sprite::setDragState(const DragState& state) {
    if (RootMovie* root = getRootMovie()) root->setDragState(state);
}

void sprite::stopDrag() {
    if (RootMovie* root = getRootMovie()) root->clearDragState();
}

void sprite::setBackgroundColor(const SwfColor& color) {
    if (RootMovie* root = getRootMovie()) root->setBackgroundColor(color);
}

float sprite::getBackgroundAlpha() {
    RootMovie* root = getRootMovie();
    return root ? root->getBackgroundAlpha() : 1.0f;
}

// --- children ---------------------------------------------------------------------------------

ExecuteTag* sprite::findPreviousPlacement(int32_t frame, int32_t depth, int32_t id) {
    if (!definition_) return nullptr;
    const int32_t key = int32_t(uint32_t(depth) << 16 | uint32_t(id & 0xFFFF));
    for (int32_t f = frame - 1; f >= 0; --f) {
        const ExecuteTagList& tags = definition_->getPlaylist(f);
        for (int32_t i = tags.size() - 1; i >= 0; --i)
            if (tags[i]->getDepthIdOfReplaceOrAddTag() == key) return tags[i];
    }
    return nullptr;
}

DisplayCharacter* sprite::addDisplayObject(int32_t id, const SwfString* name, const ClipEventList* events,
                                           int32_t depth, bool replace, const SwfCxform* colorTransform,
                                           const SwfMatrix* matrix, const CharacterEffect* effect, float ratio,
                                           int32_t clipDepth) {
    CharacterDefinition* definition = definition_ ? definition_->getCharacterDef(id) : nullptr;
    if (!definition) {
        swf_log("sprite::addDisplayObject(): unknown cid = %d\n", id);
        return nullptr;
    }
    const SwfString& given = name ? *name : emptyName();
    // The same character under the same name already there keeps its state and only moves.
    if (DisplayCharacter* present = displayList_.getCharacterAtDepth(depth)) {
        if (present->id == id && (&present->name() == &given || present->name().equals(given))) {
            moveDisplayObject(depth, colorTransform, matrix, effect, ratio);
            return nullptr;
        }
    }
    SwfPtr<DisplayCharacter> character(definition->createCharacterInstance(this, id));
    if (!character) return nullptr;
    if (!given.empty()) character->setName(given);
    if (events) {
        for (const swf_event* event : *events)
            if (event) character->setMember(get_event_function_name(event->eventId), event->method);
    }
    displayList_.addDisplayObject(character.get(), depth, replace, colorTransform, matrix, effect, ratio, clipDepth);
    EventRecord construct;
    construct.id = EVENT_CONSTRUCT;
    character->callEventHandler(construct);
    wakeUp();
    return character.get();
}

void sprite::moveDisplayObject(int32_t depth, const SwfCxform* colorTransform, const SwfMatrix* matrix,
                               const CharacterEffect* effect, float ratio) {
    displayList_.moveDisplayObject(depth, colorTransform, matrix, effect, ratio);
}

void sprite::replaceDisplayObject(int32_t id, const SwfString* name, int32_t depth, const SwfCxform* colorTransform,
                                  const SwfMatrix* matrix, const CharacterEffect* effect, float ratio,
                                  int32_t clipDepth) {
    CharacterDefinition* definition = definition_ ? definition_->getCharacterDef(id) : nullptr;
    if (!definition) {
        swf_log("sprite::replaceDisplayObject(): unknown cid = %d\n", id);
        return;
    }
    SwfPtr<DisplayCharacter> character(definition->createCharacterInstance(this, id));
    if (!character) return;
    if (name && !name->empty()) character->setName(*name);
    displayList_.replaceDisplayObject(character.get(), depth, colorTransform, matrix, effect, ratio, clipDepth);
    wakeUp();
}

void sprite::replaceDisplayObjectWith(DisplayCharacter* character, const SwfString* name, int32_t depth,
                                      const SwfCxform* colorTransform, const SwfMatrix* matrix,
                                      const CharacterEffect* effect, float ratio, int32_t clipDepth) {
    if (!character) return;
    SwfPtr<DisplayCharacter> hold(character);
    if (name && !name->empty()) character->setName(*name);
    displayList_.replaceDisplayObject(character, depth, colorTransform, matrix, effect, ratio, clipDepth);
    wakeUp();
}

DisplayCharacter* sprite::replaceWithMovie(CharacterDefinition* movie) {
    if (!movie || !movie->isA(DEF_MOVIE)) return nullptr;
    MovieDefinitionSub* definition = static_cast<MovieDefinitionSub*>(movie);
    SwfPlayer* player = getPlayer();
    if (!player) return nullptr;
    SwfPtr<sprite> hold(this);
    DisplayCharacter* parent = getParent();
    if (!parent) {
        RootMovie* root = definition->createInstance();
        if (!root) return nullptr;
        player->setRootMovie(root);
        return root->getRootClip();
    }
    SwfPtr<DisplayCharacter> clip(player->createSpriteInstance(definition, getRootMovie(), parent, -1));
    if (!clip) return nullptr;
    parent->replaceDisplayObjectWith(clip.get(), &name(), depth, nullptr, nullptr, nullptr, ratio, clipDepth);
    if (clip->isA(CLASS_SPRITE)) static_cast<sprite*>(clip.get())->executeInitActions();
    return clip.get();
}

} // namespace swfplayer
