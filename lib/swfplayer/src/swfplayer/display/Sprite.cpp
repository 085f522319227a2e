/*
 * Runs a movie clip: it steps through the frames of a shared definition, keeps the children those
 * frames and scripts place, and answers scripts, drawing and mouse tests. advance() drives the
 * timeline: frame tags change the display list and may queue action buffers, which run from queues
 * at fixed points of the step instead of while the tags execute. A goto rebuilds the child list at
 * once but leaves its actions for the next advance. Scripts can drop the clip they run in, so
 * methods that call out first take a counted reference to this. Drawing and mouse tests walk the
 * same child list in opposite directions and share the render handler's 3D transform stack.
 */
#include "swfplayer/display/Sprite.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/builtins/GlobalFunctions.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/DisplayListTags.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SpriteDefinition.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/script/StandardMembers.h"
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/text/EditTextDefinition.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swfplayer {

namespace {

// Script numbers can be NaN or infinite, and one such value in a matrix would spread to each
// child's world matrix. Turning it into 0 here keeps the stored coordinates finite.
inline float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Property numbers of the names a movie clip answers beyond the base character's.
enum ClipPropertyNumber : int32_t {
    P_CURRENTFRAME = 4, P_TOTALFRAMES = 5, P_FRAMESLOADED = 12, P_ENABLED = 40, P_TRANSFORM = 41, P_Z = 46,
    P_XROTATION = 47, P_YROTATION = 48, P_FOV = 49, P_CAMERA_DISTANCE_SORT = 50,
};

// A queue moved out before it runs: actions that queue more while it runs start a new queue.
// Ordinary frames hold a handful of buffers, which stay in the inline entries.
class LocalActionList {
public:
    // The queue must be emptied before the first buffer runs: a buffer that queues another one
    // then adds it to an empty queue, and nothing copied here is run twice. Only the pointers are
    // copied, so the buffers themselves have to outlive run().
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
        // This is the same test on count_ as in the constructor, and the two have to agree,
        // because only one of the two stores has been filled.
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

// Exists only for a clip whose definition has init actions. pending holds buffers until
// executeInitActions runs them; done has one byte per frame, set once that frame's init tags have
// executed, so that a looping timeline does not execute them again.
struct sprite::InitActionState : SwfAllocated {
    ActionBufferList pending;
    SwfArray<uint8_t> done;
};

// initActionState_ stays null when the definition has no init actions or the allocation fails, so
// its users test the pointer first. done is sized by the frame count at this moment, and each
// entry is set to 0 explicitly after the resize.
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

// frameScripts_, initActionState_ and environment_ are plain owning pointers and are freed by
// hand; the other members named here let go of what they hold.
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

// The clip's own root movie wins; without one the base class is asked. Drag state, mouse state,
// background and frame rate go through this lookup, so they are shared by all clips under one root
// movie.
RootMovie* sprite::getRootMovie() {
    if (RootMovie* root = rootMovie_.get()) return root;
    return DisplayCharacter::getRootMovie();
}

DisplayCharacter* sprite::getRootClip() {
    RootMovie* root = getRootMovie();
    if (DisplayCharacter* top = root ? root->getRootClip() : nullptr) return top;
    return DisplayCharacter::getRootClip();
}

// Draws the children in one of three ways: as a filtered group, under a blend mode, or plainly. A
// clip that has never been advanced is advanced first, so it is not drawn before its constructor
// and load handler have run.
void sprite::display() {
    // A clip placed on a 3D surface is drawn by that surface's pass.
    if (!visible || (extras() && extras()->external3DPlacement)) return;
    SwfPtr<sprite> hold(this);
    if (!loaded_) advance(1.0f);
    // Both flags are copied before the getters below run, so that the children are still told of a
    // change after this clip's own world transforms have been brought up to date.
    const bool matrixDirty = worldMatrixDirty, colorTransformDirty = worldColorTransformDirty;
    if (matrixDirty) getWorldMatrix();
    if (colorTransformDirty) getWorldColorTransform();
    if (displayList_.size() > 0) {
        SwfPlayer* player = getPlayer();
        RenderHandler* handler = swf_get_render_handler();
        // The render handler applies the list's blurs and colour matrices itself; a list
        // without either draws as if it had none.
        bool filtered = false;
        for (const FilterRecord& filter : effect().filters) {
            if (filter.type == FilterRecord::BLUR || filter.type == FilterRecord::COLOR_MATRIX) {
                filtered = true;
                break;
            }
        }
        const uint32_t mode = effect().blendMode;
        // Filters take precedence over the blend mode, and a blend mode is applied only while the
        // stack is empty. With a blending clip inside another blending clip, the outer mode
        // therefore covers both and the inner one is not set.
        const bool blends = !filtered && mode != 0 && player && player->blendModeStack().empty();
        const bool pushed3D = handler && extras() && extras()->is3D && push3DTransform(handler);
        if (filtered && handler) {
            handler->beginFilteredRender();
            displayList_.display(matrixDirty, colorTransformDirty, player);
            handler->endFilteredRender(&effect());
        } else if (blends) {
            player->blendModeStack().pushBack(mode);
            if (handler) handler->setBlendMode(int32_t(mode));
            displayList_.display(matrixDirty, colorTransformDirty, player);
            player->blendModeStack().popBack();
            if (handler) handler->setBlendMode(0);
        } else {
            displayList_.display(matrixDirty, colorTransformDirty, player);
        }
        // The pop follows only a push that succeeded; an unmatched pop would take away the
        // transform of an enclosing clip.
        if (pushed3D) handler->pop3DTransform();
    }
    runDisplayCallback();
}

// Builds the matrix the children draw under and pushes it: enclosing 3D transform × base clip's
// world matrix × this clip's own 3D matrix × inverse of this clip's world matrix. Returns whether
// the handler's stack really grew, which tells display() whether a pop is due.
bool sprite::push3DTransform(RenderHandler* handler) {
    SwfMatrix4 t;
    DisplayCharacter* base = getParent();
    if (!handler->transform3DStack.empty()) {
        t = handler->transform3DStack.back();
        // An entry on the stack has had the world matrix of its clip divided out, as at the end of
        // this method. That clip's world matrix is therefore multiplied back in, in preference to
        // the direct parent's.
        if (DisplayCharacter* id = handler->id3DStack.back()) base = id;
    }
    if (base) {
        SwfMatrix4 world;
        world.fromMatrix(base->getWorldMatrix());
        t.multiply(world);
    }
    t.multiply(own3DMatrix());
    const CharacterExtras* extras = this->extras();
    if (extras && extras->sortChildrenByDistance && displayList_.size() >= 2) {
        for (int32_t i = 0; i < displayList_.size(); ++i) {
            DisplayCharacter* child = displayList_.at(i);
            CharacterExtras* childExtras = child ? child->getOrCreateExtras() : nullptr;
            if (!childExtras || !child->isA(CLASS_SPRITE)) continue;
            SwfRect r;
            static_cast<sprite*>(child)->getLocalBounds(&r);
            // A child with nothing to show reports limits of ±FLT_MAX. They are replaced before
            // they can enter the products below and overflow.
            if (r.xmin > r.xmax) r = SwfRect();
            SwfMatrix4 m = t;
            m.multiply(child->own3DMatrix());
            // The z of the bounds' centre, as the mean of two corners' z.
            const float z0 = m.at(2, 0) * r.xmin + m.at(2, 1) * r.ymin + m.at(2, 3);
            // The bounds lie in the plane z = 0, so the matrix's third column plays no part. For a
            // z row of (0.5, 0, _, 10) and x from 0 to 100, z0 is 10, z1 is 60 and the distance is
            // 35.
            const float z1 = m.at(2, 0) * r.xmax + m.at(2, 1) * r.ymax + m.at(2, 3);
            childExtras->cameraDistance = finiteOrZero((z0 + z1) * 0.5f);
        }
        displayList_.sortByDistance();
    }
    // The children draw through their world matrices, which already hold this clip's: that
    // part is taken out of the 3D transform again.
    SwfMatrix inverse;
    // Suppose this clip's world translation is 100 and a child sits at 30 inside it, so the child
    // draws with 130. The inverse takes the 100 off again and leaves 30 for the 3D transform to
    // place; without it the clip's position would count twice.
    inverse.setInverse(getWorldMatrix());
    SwfMatrix4 flat;
    flat.fromMatrix(inverse);
    t.multiply(flat);
    const int32_t before = handler->transform3DStack.size();
    handler->push3DTransform(t.m, this);
    return handler->transform3DStack.size() > before;
}

// The canvas is made on first use and put at the next highest depth, so it lies above the children
// present at that moment. canvas_ and the display list both refer to it. Returns null when it
// cannot be made or its definition is no canvas.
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

void sprite::clearCanvas() {
    if (!canvas_) return;
    // The reference is moved into a local first: canvas_ is already null while the list removes
    // the child, and the local keeps the canvas alive until that is done. The next getCanvas()
    // makes a new, empty one.
    SwfPtr<DisplayCharacter> canvas(static_cast<SwfPtr<DisplayCharacter>&&>(canvas_));
    displayList_.remove(canvas.get());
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

// A clip counts as enabled only if it and its whole chain of parents do, so disabling a container
// disables what is inside it.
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
    if (DisplayCharacter::getMember(name, result)) return true;
    if (lookupStandardMember(MEMBERS_SPRITE, name, result)) return true;
    ASValue scratch;
    ASValue* out = result ? result : &scratch;
    // A negative count stands for having no definition and reads as undefined, which a script can
    // tell from a count of 0.
    auto count = [out](int32_t n) {
        if (n < 0) out->setUndefined();
        else out->setNumber(n);
    };
    switch (getStandardPropertyNumber(name)) {
    // Scripts count frames from 1 and currentFrame_ counts from 0, so the first frame reads as 1.
    case P_CURRENTFRAME: out->setNumber(currentFrame_ + 1); return true;
    case P_TOTALFRAMES: count(definition_ ? definition_->getFrameCount() : -1); return true;
    case P_FRAMESLOADED: count(definition_ ? definition_->getLoadingFrame() : -1); return true;
    case P_ENABLED: out->setBool(enabled); return true;
    case P_Z:
    case P_XROTATION:
    case P_YROTATION: {
        // Reading a 3D property is enough to draw the clip through the 3D path.
        make3D();
        const CharacterExtras* extras = this->extras();
        if (!extras) return false;
        const int32_t number = getStandardPropertyNumber(name);
        out->setNumber(number == P_Z ? extras->z / 20.0 : number == P_XROTATION ? extras->xRotation : extras->yRotation);
        return true;
    }
    case P_FOV: {
        RootMovie* root = getRootMovie();
        out->setNumber(root ? root->fieldOfView : RootMovie::kFieldOfView);
        return true;
    }
    default: return false;
    }
}

// Each number that reaches the 3D fields is made finite first. The field of view is stored on the
// root movie, so setting it on one clip changes it for the whole movie.
bool sprite::setMember(const SwfString& name, const ASValue& value) {
    const int32_t number = getStandardPropertyNumber(name);
    auto numberValue = [&value] { return finiteOrZero(float(value.toNumber())); };
    switch (number) {
    case P_ENABLED: enabled = value.toBool(); return true;
    case P_TRANSFORM:
        // Only a Transform object changes a clip, and the player has no such class yet.
        return true;
    case P_Z:
    case P_XROTATION:
    case P_YROTATION: {
        make3D();
        CharacterExtras* extras = getOrCreateExtras();
        if (!extras) return true;
        // Depth is kept in twentieths: a script's 10 is stored as 200 and read back as 10. The
        // product is checked again because a large finite float can overflow to infinity when
        // multiplied by 20.
        if (number == P_Z) extras->z = finiteOrZero(numberValue() * 20.0f);
        else if (number == P_XROTATION) extras->xRotation = numberValue();
        else extras->yRotation = numberValue();
        return true;
    }
    case P_FOV:
        if (RootMovie* root = getRootMovie()) root->fieldOfView = numberValue();
        return true;
    case P_CAMERA_DISTANCE_SORT: {
        make3D();
        if (CharacterExtras* extras = getOrCreateExtras()) extras->sortChildrenByDistance = value.toBool();
        // Later reads answer what was assigned, as a plain member.
        return ASObject::setMember(name, value);
    }
    default: return DisplayCharacter::setMember(name, value);
    }
}

// Marks this clip and its ancestors, because a 3D clip needs its parents drawn through the 3D path
// as well. Stopping at the first marked clip relies on the ancestors of a marked clip being marked
// too, so is3D should not be set on a single clip by other means.
void sprite::make3D() {
    for (DisplayCharacter* c = this; c; c = c->getParent()) {
        CharacterExtras* extras = c->getOrCreateExtras();
        if (!extras || extras->is3D) return;
        extras->is3D = true;
    }
}

// Notes when a handler is assigned, so that advance() and the mouse tests can look at a flag
// instead of searching the members. The value is not examined: assigning null to one of these
// names raises the flag as well. onEnterFrame has to match exactly, the mouse handlers in any
// letter case.
void sprite::onMemberSet(const SwfString& name, const ASValue&) {
    if (name.equals("onEnterFrame")) {
        hasEnterFrameHandler_ = true;
        wakeUp();
        return;
    }
    static const char* const kMouseHandlers[] = {"onKeyPress", "onRelease", "onDragOver", "onDragOut",
                                                 "onPress",    "onReleaseOutside", "onRollout", "onRollover"};
    const char* text = name.c_str();
    if (!text || text[0] != 'o' || text[1] != 'n') return;
    for (const char* handler : kMouseHandlers)
        if (swf_stricmp(text, handler) == 0) actsAsButton = true;
}

void sprite::enumerate(SwfArray<ASValue>* names) {
    if (!names) return;
    ASObject::enumerate(names);
    for (int32_t i = 0; i < displayList_.size(); ++i) {
        DisplayCharacter* child = displayList_.at(i);
        if (!child || child->name().empty()) continue;
        ASValue childName;
        childName.setStringRef(child->name());
        names->pushBack(childName);
    }
}

bool sprite::wantsKeyEvents() {
    return getMember(SwfString("onKeyPress"), nullptr);
}

// The name test respects letter case: a clip called "okbtn" is a target without any handler, while
// "okBtn" needs one. A disabled parent rules out both routes, through isEnabled().
bool sprite::isMouseTarget() {
    if (!isEnabled()) return false;
    if (actsAsButton) return true;
    const char* text = name().c_str();
    return enabled && text && std::strstr(text, "btn") != nullptr;
}

// Returns true when a handler was found and called, whatever it returned. The call goes through
// the clip's environment, whose stack may already be in use by a running script, so its height is
// noted first and restored afterwards.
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
    // Arguments are pushed last to first, so the first one ends on top, at the index handed to the
    // call. For (a, b) the stack receives b, then a, and stackSize() - 1 points at a.
    for (int32_t i = count - 1; i >= 0; --i) environment->push((*event.args)[i]);
    ASValue thisValue;
    thisValue.setObject(this);
    ASValue result;
    call_function_value(&result, method, environment, thisValue, count, environment->stackSize() - 1, name.c_str());
    environment->dropTo(base);
    return true;
}

// Made on first use, so clips that never run a script carry no environment. The clip owns it and
// deletes it in its destructor.
ASEnvironment* sprite::getEnvironment() {
    if (!environment_) {
        environment_ = new ASEnvironment(getPlayer());
        if (environment_) environment_->setTarget(this);
    }
    return environment_;
}

void sprite::mark() {
    SwfPlayer* player = getPlayer();
    // A clip already at the player's current generation has been visited in this pass. Leaving
    // here ends the walk where references form a cycle, such as from child to parent and back.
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

// Empties the queue before running it, so what the actions add is left for the caller's next look;
// advance() relies on this in its goto loop. Callers hold a reference to the clip, as an action
// may remove it.
void sprite::runActions(ActionBufferList& queue) {
    LocalActionList list(queue);
    list.run(getEnvironment());
}

// Runs the list where it is and leaves it filled, so the same list can be run again; runActions,
// in contrast, consumes its queue.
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

// Runs the constructor of the class bound to the clip's definition, if there is one, then
// constructs the children.
void sprite::constructOnce() {
    if (constructed_) return;
    // Set before any script runs: a constructor that leads back here finds the flag up and
    // returns, instead of constructing the clip a second time.
    constructed_ = true;
    SwfPtr<sprite> hold(this);
    if (ASObject* boundClass = definition_ ? definition_->getBoundClass(this) : nullptr) {
        SwfPtr<ASObject> classHold(boundClass);
        ASValue prototype;
        // The prototype is in place before the constructor is called, so the constructor can
        // already use the methods of its class on this.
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

// One call moves the playhead by at most one frame; seconds is only handed on to the children. The
// order is fixed: load handler, drag, actions left by a goto, the new frame's tags, the
// enter-frame handler, the frame's actions, the frame script, then the children. Scripts depend on
// it: an enter-frame handler, for example, already sees what the new frame has placed.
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
    // The flag starts low unless goto actions wait, and each later step that has more to do raises
    // it. A stopped clip without handlers, actions or busy children thus ends the call with it
    // low, until wakeUp() raises it.
    needsAdvance = !gotoActions_.empty();

    dragStep();

    // Goto actions may themselves call goto and fill the queue again, so the queue is run until it
    // stays empty. After kMaxGotoPasses rounds the loop gives up, which keeps two frames that jump
    // to each other from hanging the player; what is still queued waits for the next advance.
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
        // On the first advance the playhead stays where it is, so the starting frame gets its turn
        // before the clip moves on. With three frames the index then goes 0, 1, 2, 0. With a
        // single frame it wraps back to its old value and no tags are executed again.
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
                    // Children at the depths frame 0 uses are kept through the wrap. When its tags
                    // then place the same character under the same name, addDisplayObject only
                    // moves the child, so its state carries on from one loop to the next.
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
        // The first advance sends the load event only; enter-frame events begin with the second
        // one.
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
        // A counted reference of its own keeps the function alive through the call, since the
        // script can replace pendingFrameScript_, for instance by addFrameScript on the current
        // frame.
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
    // Raised last, so that the whole first advance, scripts included, runs under the rules for a
    // clip not yet loaded.
    loaded_ = true;
}

// Executes one frame's tags. With stateOnly, used for frames a goto passes over, each tag applies
// just its state part. currentFrame_ is not touched here; the callers set it, advance() before the
// call and gotoFrame() after it.
void sprite::executeFrameTags(int32_t frame, bool stateOnly) {
    if (!definition_) return;
    SwfPtr<sprite> hold(this);
    // No definition of this player loads in the background: every frame is there to execute.
    if (initActionState_ && initActionState_->done.inRange(frame) && !initActionState_->done[frame]) {
        const ExecuteTagList& init = definition_->getInitActions(frame);
        for (ExecuteTag* tag : init) tag->execute(this);
        if (!init.empty()) initActionState_->done[frame] = 1;
        // Whatever the frame queue holds at this point moves to the init queue, ahead of the
        // frame's own tags. It then runs when executeInitActions is called and not with the
        // frame's actions.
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

// Moves to a frame counted from 0 and stops there; a caller that wants to play on sets the play
// state afterwards. A frame out of range, or the current one, only stops the clip and returns
// false.
bool sprite::gotoFrame(int32_t frame) {
    if (frame < 0 || frame >= getFrameCount() || frame == currentFrame_ || !definition_) {
        playState_ = STOPPED;
        return false;
    }
    // Actions the current frame had queued but not yet run go first in the goto queue, ahead of
    // the target's. The assignment replaces the queue's contents, so of two gotos in one script
    // the second one's actions are what the next advance runs.
    gotoActions_ = frameActions_;
    frameActions_.clear();
    if (frame < currentFrame_) {
        // Going back from 5 to 2 undoes frames 5, 4 and 3, each with its tags last to first,
        // because a later tag may build on what an earlier one placed. Frame 2 is then executed in
        // full.
        for (int32_t k = currentFrame_; k > frame; --k) {
            SwfPtr<sprite> hold(this);
            const ExecuteTagList& tags = definition_->getPlaylist(k);
            for (int32_t i = tags.size() - 1; i >= 0; --i) tags[i]->executeStateReverse(this, k);
        }
        frameActions_.clear();
    } else {
        // Going from 2 to 5 applies the state of frames 3 and 4 and executes frame 5 in full.
        // Anything the passed frames queued is dropped by the clear that follows.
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

// The result tells whether the label exists. It is true even if the clip was already on that frame
// and gotoFrame only stopped it.
bool sprite::gotoLabel(const SwfString& label) {
    int frame = -1;
    if (!definition_ || !definition_->getLabeledFrame(label, &frame)) return false;
    gotoFrame(frame);
    return true;
}

bool sprite::findFrame(const char* text, int32_t* frame, bool* label) const {
    if (!text) return false;
    // A number is tried before a label, so a label that reads as a number is not reached this way.
    // "3" gives frame 2, counted from 0. Range against the frame count is left to gotoFrame, while
    // the limits here keep both the conversion and the subtraction of 1 within int32_t.
    double number = 0;
    if (swf_parseDouble(text, &number) && std::isfinite(number) && number > double(INT32_MIN) &&
        number < double(INT32_MAX)) {
        *frame = int32_t(number) - 1;
        *label = false;
        return true;
    }
    int labeled = -1;
    if (!definition_ || !definition_->getLabeledFrame(SwfString(text), &labeled)) return false;
    *frame = labeled;
    *label = true;
    return true;
}

bool sprite::gotoFrameOrLabel(const char* text) {
    int32_t frame = 0;
    bool label = false;
    if (!findFrame(text, &frame, &label)) return false;
    // A label names a frame of the timeline: finding it is success even where the clip is
    // already on that frame.
    return gotoFrame(frame) || label;
}

// One script is kept per frame, and a later call replaces the earlier one. executeFrameTags picks
// scripts up as it enters a frame, so a script for the current frame, already entered, is made
// pending directly.
void sprite::addFrameScript(int32_t frame, ASFunction* function) {
    if (frame < 0 || frame >= getFrameCount()) return;
    if (!frameScripts_) frameScripts_ = swf_make<FrameScriptTable>();
    if (!frameScripts_) return;
    frameScripts_->set(frame, SwfPtr<ASFunction>(function));
    if (frame == currentFrame_) pendingFrameScript_ = function;
}

// Moves the clip after the pointer if it is the one the root movie records as dragged.
// needsAdvance is raised even when the pointer rests, so that the drag keeps being followed.
void sprite::dragStep() {
    RootMovie* root = getRootMovie();
    if (!root) return;
    DragState& drag = root->dragState();
    if (drag.character != this) return;
    needsAdvance = true;

    int32_t mx = 0, my = 0, buttons = 0;
    if (DisplayCharacter* top = getRootClip()) top->getMouseState(&mx, &my, &buttons);
    // The nearest clip in the parent chain that lies on a 3D surface supplies the pointer position
    // instead, since screen coordinates mean nothing within that surface.
    for (DisplayCharacter* c = this; c; c = c->getParent()) {
        if (c->extras() && c->extras()->external3DPlacement) {
            c->extras()->external3DPlacement->getMouse(&mx, &my);
            break;
        }
    }
    // Pixels become twips, 20 to a pixel, and are then taken into the parent's space, where this
    // clip's translation is measured.
    float px = float(mx) * 20.0f;
    float py = float(my) * 20.0f;
    if (DisplayCharacter* parent = getParent()) {
        SwfMatrix inverse;
        inverse.setInverse(parent->getWorldMatrix());
        inverse.transformPoint(px, py, &px, &py);
    }
    float x = px;
    float y = py;
    // The distance between pointer and clip origin is taken once and kept, so the clip does not
    // jump to the pointer when grabbed. With the pointer at 2000 and tx at 1500 the offset is 500;
    // a pointer at 2100 then gives x = 1600. With lockCenter the origin goes to the pointer
    // itself.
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
        // The bounds are in pixels and are scaled like the pointer: an xmin of 10 holds x at 200
        // or more. If the limits are reversed, a position at or below the first gets the first and
        // others get no more than the second.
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

// Ends the drag kept by the root movie, whichever clip is being dragged, even if it is not this
// one.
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
    // Depth and id share one integer so that a single comparison tests both: depth 3 with id 5
    // gives 3 × 65536 + 5 = 196613. Only the low 16 bits of each survive.
    const int32_t key = int32_t(uint32_t(depth) << 16 | uint32_t(id & 0xFFFF));
    for (int32_t f = frame - 1; f >= 0; --f) {
        const ExecuteTagList& tags = definition_->getPlaylist(f);
        for (int32_t i = tags.size() - 1; i >= 0; --i)
            if (tags[i]->getDepthIdOfReplaceOrAddTag() == key) return tags[i];
    }
    return nullptr;
}

// Places a character from the definition's dictionary. Null does not always mean failure: it is
// also the answer when the character was already there and has just been moved. The pointer
// returned is not counted; the display list keeps the child alive.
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
    // Name and handlers are set before the child enters the list, and the construct event is sent
    // after it, so a construct handler finds its clip named and in place.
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

// Unlike addDisplayObject, this makes a new instance even if the same character is already at the
// depth, and it sends no construct event.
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

// Puts a loaded movie in this clip's place. A clip without a parent is the top of its movie, so
// there the player takes over a whole new root movie. Otherwise the new clip gets this one's name,
// depth, ratio and clip depth, and the null transforms make it take over the old ones. The
// reference held on this matters, because the replacement can drop the last other one.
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
        player->adoptRootMovie(root);
        return root->getRootClip();
    }
    SwfPtr<DisplayCharacter> clip(player->createSpriteInstance(definition, getRootMovie(), parent, -1));
    if (!clip) return nullptr;
    parent->replaceDisplayObjectWith(clip.get(), &name(), depth, nullptr, nullptr, nullptr, ratio, clipDepth);
    if (clip->isA(CLASS_SPRITE)) static_cast<sprite*>(clip.get())->executeInitActions();
    return clip.get();
}


DisplayCharacter* sprite::replaceWithDefinition(CharacterDefinition* definition) {
    DisplayCharacter* parent = getParent();
    if (!parent) {
        swf_log("character can't replace _root\n");
        return nullptr;
    }
    if (!definition) return nullptr;
    SwfPtr<sprite> hold(this);
    SwfPtr<DisplayCharacter> character(definition->createCharacterInstance(parent, 0));
    if (!character) return nullptr;
    character->setParent(parent);
    parent->replaceDisplayObjectWith(character.get(), &name(), depth, nullptr, nullptr, nullptr, ratio, clipDepth);
    return character.get();
}

// Copies the clip into its parent's list at another depth. The copy starts from the definition,
// then receives the drawing, transforms, effect and members; children that scripts added to the
// original are not copied by this method.
DisplayCharacter* sprite::duplicate(const SwfString& newName, int32_t newDepth) {
    DisplayCharacter* parent = getParent();
    SwfPlayer* player = getPlayer();
    if (!parent || !parent->isA(CLASS_SPRITE)) {
        swf_log("can't clone _root\n");
        return nullptr;
    }
    if (!player || !definition_) return nullptr;
    SwfPtr<sprite> hold(this);
    // A loaded movie's copy plays the same movie from its own top (id -1).
    const int32_t copyId = id == -1 ? -1 : 0;
    SwfPtr<DisplayCharacter> made(player->createSpriteInstance(definition_.get(), getRootMovie(), parent, copyId));
    if (!made || !made->isA(CLASS_SPRITE)) return nullptr;
    sprite* copy = static_cast<sprite*>(made.get());
    copy->setName(newName);
    // Null transforms give the copy the shared identities, so this clip's own are set further
    // down, once it is in the list.
    static_cast<sprite*>(parent)->displayList().addDisplayObject(copy, newDepth, true, nullptr, nullptr, nullptr, ratio,
                                                                  clipDepth);
    if (copyId == 0 && canvas_) {
        CharacterDefinition* from = canvas_->getDefinition();
        DrawingCanvas* to = copy->getCanvas();
        if (to && from && from->isA(DEF_CANVAS)) to->copyCanvas(*static_cast<DrawingCanvas*>(from));
    }
    copy->setColorTransform(colorTransform());
    copy->setMatrix(matrix());
    copy->setEffect(effect());
    copyMembersTo(copy);
    static_cast<sprite*>(parent)->wakeUp();
    return copy;
}

// Places an exported clip symbol under a new name, then advances it at once: its constructor and
// load handler have run by the time the caller gets the clip. An export that is no clip symbol
// gives null.
DisplayCharacter* sprite::attachMovie(const SwfString& exportName, const SwfString& newName, int32_t newDepth) {
    // Every exported resource is a definition; only a clip symbol can be attached.
    SwfRefCounted* resource = findExportedResource(exportName);
    CharacterDefinition* definition = static_cast<CharacterDefinition*>(resource);
    SwfPlayer* player = getPlayer();
    if (!definition || !definition->isA(DEF_SPRITE) || !player) return nullptr;
    SwfPtr<sprite> hold(this);
    SwfPtr<DisplayCharacter> clip(
        player->createSpriteInstance(static_cast<MovieDefinitionSub*>(definition), getRootMovie(), this, -1));
    if (!clip) return nullptr;
    clip->setName(newName);
    displayList_.addDisplayObject(clip.get(), newDepth, true, nullptr, nullptr, nullptr, 0.0f, 0);
    clip->advance(1.0f);
    wakeUp();
    return clip.get();
}

// The new clip plays an empty definition made just for it. The local reference ends with this
// method, and the clip's own definition_ keeps the definition from then on.
DisplayCharacter* sprite::createEmptyMovieClip(const SwfString& newName, int32_t newDepth) {
    SwfPlayer* player = getPlayer();
    if (!player) return nullptr;
    SwfPtr<SpriteDefinition> definition(new SpriteDefinition(player, nullptr));
    if (!definition) return nullptr;
    SwfPtr<DisplayCharacter> clip(player->createSpriteInstance(definition.get(), getRootMovie(), this, 0));
    if (!clip) return nullptr;
    clip->setName(newName);
    displayList_.addDisplayObject(clip.get(), newDepth, true, nullptr, nullptr, nullptr, 0.0f, 0);
    wakeUp();
    return clip.get();
}

DisplayCharacter* sprite::createTextField(const SwfString& newName, int32_t newDepth, float x, float y, float width,
                                          float height) {
    SwfPlayer* player = getPlayer();
    if (!player) return nullptr;
    SwfPtr<EditTextDefinition> definition(new EditTextDefinition(player, width, height));
    if (!definition) return nullptr;
    SwfPtr<DisplayCharacter> field(definition->createCharacterInstance(this, 0));
    if (!field) return nullptr;
    field->setName(newName);
    displayList_.addDisplayObject(field.get(), newDepth, true, nullptr, nullptr, nullptr, 0.0f, 0);
    SwfMatrix m;
    // Position comes in pixels and is stored in twips, so an x of 15 becomes 300. It is set after
    // the insertion because the null matrix passed there stands for the identity.
    m.tx = std::isfinite(x) ? x * 20.0f : 0.0f;
    m.ty = std::isfinite(y) ? y * 20.0f : 0.0f;
    field->setMatrix(m);
    wakeUp();
    return field.get();
}

void sprite::removeChildByName(const SwfString& childName) {
    if (DisplayCharacter* child = displayList_.findByName(childName)) displayList_.removeDisplayObject(child->depth, child->id);
}

int32_t sprite::getBytesLoaded() const {
    return definition_ && definition_->isA(DEF_MOVIE_IMPL) ? static_cast<MovieDefImpl*>(definition_.get())->getLoadedBytes()
                                                          : 0;
}

int32_t sprite::getBytesTotal() const {
    return definition_ && definition_->isA(DEF_MOVIE_IMPL) ? static_cast<MovieDefImpl*>(definition_.get())->getFileEnd()
                                                          : 0;
}

void sprite::setRootFrameRate(float fps) {
    if (RootMovie* root = getRootMovie()) root->setFrameRate(fps);
}

SwfRefCounted* sprite::findExportedResource(const SwfString& exportName) {
    if (definition_ && !definition_->isA(DEF_SPRITE))
        if (SwfRefCounted* found = definition_->getExportedResource(exportName)) return found;
    return DisplayCharacter::findExportedResource(exportName);
}

// Runs another frame's actions at once without moving the playhead or touching the children, as
// only action tags are executed.
void sprite::callFrame(const ASValue& frameValue) {
    int frame = -1;
    bool found = false;
    const SwfString* label = frameValue.getString();
    if (label && definition_) found = definition_->getLabeledFrame(*label, &frame);
    if (!found) {
        // Numbers count frames from 1; a text that is no label counts from 0. What is no
        // number at all names no frame.
        const double number = frameValue.toNumber();
        // The limit of 1e9 keeps the conversion to int in range. The number 3 names frame index 2,
        // while the text "3", when it is no label, names index 3.
        frame = std::isfinite(number) && std::fabs(number) < 1e9 ? int(number) : -1;
        if (!label && frame >= 0) frame -= 1;
    }
    if (!definition_ || frame < 0 || frame >= getFrameCount()) {
        swf_log("error: call_frame('%s') -- unknown frame\n", label ? label->c_str() : "");
        return;
    }
    SwfPtr<sprite> hold(this);
    // Actions already waiting sit below this index and stay queued for their normal turn; only
    // what the called frame adds is taken out and run. Each buffer is removed before it runs, so
    // one that queues more finds the list consistent.
    const int32_t first = frameActions_.size();
    const ExecuteTagList& tags = definition_->getPlaylist(frame);
    for (ExecuteTag* tag : tags)
        if (tag->isActionTag()) tag->execute(this);
    ASEnvironment* environment = getEnvironment();
    // Blocks the frame's actions queue while they run are run too.
    while (frameActions_.size() > first) {
        ActionBuffer* buffer = frameActions_[first];
        frameActions_.removeAt(first);
        if (buffer && environment) buffer->execute(environment);
    }
}

void sprite::setVariable(const char* path, const char* text) {
    if (!path) {
        swf_log("error: NULL path_to_var passed to setVariable()\n");
        return;
    }
    if (!text) {
        swf_log("error: NULL passed to setVariable('%s', NULL)\n", path);
        return;
    }
    ASEnvironment* environment = getEnvironment();
    if (!environment) return;
    SwfPtr<sprite> hold(this);
    environment->setVariable(SwfString(path), ASValue(text), WithStack());
}

// Converts UTF-16 text, ended by a zero unit, to UTF-8 and passes it on. With a null argument the
// 8-bit overload is called just to log the error; nothing is stored.
void sprite::setVariable(const char* path, const uint16_t* text) {
    if (!path || !text) {
        setVariable(path, static_cast<const char*>(text ? "" : nullptr));
        return;
    }
    SwfString utf8;
    for (const uint16_t* p = text; *p; ++p) {
        uint32_t code = *p;
        // A surrogate pair makes one character; a lone half is kept as it stands.
        if (code >= 0xD800 && code < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Looking at p[1]
            // stays inside the text, because p[0] is not the terminator and so p[1] is the
            // terminator at the latest.
            code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        char bytes[4];
        int32_t length = 0;
        swf_utf8_encode(bytes, &length, code);
        utf8.append(bytes, length);
    }
    setVariable(path, utf8.c_str());
}

const char* sprite::getVariable(const char* path) {
    // One string serves all clips, so the returned pointer holds its text only until the next
    // getVariable call on any of them. A caller that needs it longer must copy it. A value that is
    // no string gives empty text.
    static SwfString answer;
    answer.resize(0);
    ASEnvironment* environment = path ? getEnvironment() : nullptr;
    if (!environment) return answer.c_str();
    const ASValue value = environment->getVariable(SwfString(path), WithStack());
    if (const SwfString* text = value.getString()) answer = *text;
    return answer.c_str();
}

// The path is resolved now, and the callback goes to the character found. A path that leads to no
// display character is ignored without a log entry.
void sprite::setDisplayCallbackAt(const char* path, DisplayCallback callback, void* userData) {
    ASEnvironment* environment = path ? getEnvironment() : nullptr;
    if (!environment) return;
    const ASValue value = environment->getVariable(SwfString(path), WithStack());
    ASObject* object = value.getObject();
    if (object && object->isA(CLASS_DISPLAY_CHARACTER))
        static_cast<DisplayCharacter*>(object)->setDisplayCallback(callback, userData);
}

// The clip's own matrix is updated before the children's, because theirs are built on it. The
// colour transform below follows the same order.
void sprite::updateWorldMatrix() {
    DisplayCharacter::updateWorldMatrix();
    for (int32_t i = 0; i < displayList_.size(); ++i)
        if (DisplayCharacter* child = displayList_.at(i)) child->updateWorldMatrix();
}

void sprite::updateWorldColorTransform() {
    DisplayCharacter::updateWorldColorTransform();
    for (int32_t i = 0; i < displayList_.size(); ++i)
        if (DisplayCharacter* child = displayList_.at(i)) child->updateWorldColorTransform();
}

void sprite::dump(SwfString& indent) {
    indent.append("  ");
    std::printf("%s*** movieclip 0x%p ***\n", indent.c_str(), static_cast<void*>(this));
    ASObject::dump(indent);
    displayList_.dump(indent);
    indent.resize(indent.length() - 2);
    std::fflush(stdout);
}


// Finds what the pointer is over. x and y arrive in the parent's space and are taken into this
// clip's own, by the inverse matrix or, for a 3D clip with a ray, by where the ray meets the
// clip's plane.
DisplayCharacter* sprite::getTopmostMouseEntity(float x, float y, const float* pickRay) {
    if (!visible) return nullptr;
    SwfPtr<sprite> hold(this);
    if (extras() && extras()->external3DPlacement) extras()->external3DPlacement->getLocalMouse(this, &x, &y);

    RenderHandler* handler = swf_get_render_handler();
    bool pushed = false;
    // Without a ray (a caller that knows no 3D) a 3D clip is tested through its flat matrix.
    if (extras() && extras()->is3D && pickRay) {
        SwfMatrix4 m;
        const bool stacked = handler && !handler->transform3DStack.empty();
        if (stacked) m = handler->transform3DStack.back();
        // An entry that names a clip is taken to hold that clip's world placement already, so the
        // parent's world matrix is left out. The matrix pushed below has the same form: unlike the
        // one push3DTransform makes for drawing, it keeps this clip's placement in it.
        if (!stacked || !handler->id3DStack.back()) {
            if (DisplayCharacter* parent = getParent()) {
                SwfMatrix4 world;
                world.fromMatrix(parent->getWorldMatrix());
                m.multiply(world);
            }
        }
        m.multiply(own3DMatrix());
        float localX = 0, localY = 0;
        const bool meets = swf_ray_meets_plane(m, pickRay, pickRay + 3, &localX, &localY);
        // A ray along the clip's plane never meets it: nothing in the clip is under it.
        if (!meets) return nullptr;
        if (handler) {
            handler->push3DTransform(m.m, this);
            pushed = true;
        }
        x = localX;
        y = localY;
    } else {
        SwfMatrix inverse;
        inverse.setInverse(matrix());
        inverse.transformPoint(x, y, &x, &y);
    }

    // The topmost child under the point answers, unless a mouse target lies further down: a
    // child that misses does not hide a hit above it.
    DisplayCharacter* winner = nullptr;
    DisplayCharacter* topmost = nullptr;
    for (int32_t i = displayList_.size() - 1; i >= 0; --i) {
        // The test of a child may shorten the list, so the index is checked again on each round
        // and the child is held while it is asked.
        if (i >= displayList_.size()) continue;
        DisplayCharacter* child = displayList_.at(i);
        if (!child || !child->visible) continue;
        SwfPtr<DisplayCharacter> childHold(child);
        if (DisplayCharacter* answer = child->getTopmostMouseEntity(x, y, pickRay)) {
            if (!topmost) topmost = answer;
            if (answer->isMouseTarget()) {
                winner = answer;
                break;
            }
        }
        // A child named hitzone bounds which of the children below it count.
        if (child->name().equals("hitzone")) break;
    }
    if (pushed) handler->pop3DTransform();
    // A clip that is itself a mouse target answers for its contents, so a button made of several
    // shapes acts as one. It still needs a child under the point; an empty area of the clip gives
    // null.
    if (topmost && isMouseTarget()) return this;
    return winner ? winner : topmost;
}

// The point is given in the parent's space. Any visible child that is hit is enough, so the order
// does not matter, and 3D transforms are left out of account.
bool sprite::hitTestPoint(float x, float y) {
    if (!visible) return false;
    SwfMatrix inverse;
    inverse.setInverse(matrix());
    inverse.transformPoint(x, y, &x, &y);
    for (int32_t i = 0; i < displayList_.size(); ++i) {
        DisplayCharacter* child = displayList_.at(i);
        if (child && child->visible && child->hitTestPoint(x, y)) return true;
    }
    return false;
}

// Joins the children's boxes in this clip's space; x ranges of 0 to 10 and 20 to 30 give 0 to 30.
// rect must not be null. When no child counts, the limits stay reversed, with xmin above xmax, and
// that is how callers recognise an empty clip.
void sprite::getLocalBounds(SwfRect* rect) {
    rect->xmin = rect->ymin = FLT_MAX;
    rect->xmax = rect->ymax = -FLT_MAX;
    for (int32_t i = 0; i < displayList_.size(); ++i) {
        DisplayCharacter* child = displayList_.at(i);
        if (!child) continue;
        SwfRect r;
        child->getBounds(&r);
        // Written as negated comparisons so that a box with a NaN side is skipped along with empty
        // ones. A child without width or without height adds nothing.
        if (!(r.xmax - r.xmin > 0) || !(r.ymax - r.ymin > 0)) continue;
        rect->xmin = std::fmin(rect->xmin, r.xmin);
        rect->ymin = std::fmin(rect->ymin, r.ymin);
        rect->xmax = std::fmax(rect->xmax, r.xmax);
        rect->ymax = std::fmax(rect->ymax, r.ymax);
    }
}

void sprite::getBounds(SwfRect* rect) {
    if (!rect) return;
    getLocalBounds(rect);
    // An empty result is passed on untransformed, so that it is still recognisable by xmin > xmax.
    if (rect->xmin <= rect->xmax) matrix().transformRect(rect);
}

namespace {

// The character's bounds in world space: through its parent's world matrix.
SwfRect worldBounds(DisplayCharacter* character) {
    SwfRect r;
    character->getBounds(&r);
    if (r.xmin > r.xmax) return r;
    if (DisplayCharacter* parent = character->getParent()) parent->getWorldMatrix().transformRect(&r);
    return r;
}

} // namespace

// Compares upright boxes in world space, so rotated clips can overlap here without their shapes
// touching. Boxes that only share an edge count as a hit. An empty clip hits nothing, since its
// reversed limits fail the comparisons.
bool sprite::hitTestObject(DisplayCharacter* other) {
    if (!other) return false;
    const SwfRect a = worldBounds(this);
    const SwfRect b = worldBounds(other);
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

bool sprite::hitTestBounds(float x, float y) {
    const SwfRect r = worldBounds(this);
    return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

} // namespace swfplayer
