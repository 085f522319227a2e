#pragma once
// The movie clip: the running copy of a timeline (a DefineSprite's, or a movie's for its top
// clip) with a display list of its own. It keeps the play state and current frame, queues the
// action blocks its frames hand it and runs them at its advance, goes to frames forward (the
// frames between only for their state) and back (undoing the frames it leaves), and runs the
// init actions of each frame once.
//
// Its script members beyond the base character's, its display pass and hit tests build on it.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/DisplayList.h"

#include <cstdint>

namespace swfplayer {

class ASEnvironment;
class ASFunction;
class DrawingCanvas;
class MovieDefinitionSub;
class RenderHandler;
class RootMovie;

class sprite : public DisplayCharacter {
public:
    enum PlayState : uint8_t { PLAYING = 0, STOPPED = 1 };
    // Goto passes one advance runs before it leaves the rest for the next advance.
    static constexpr int32_t kMaxGotoPasses = 12;
    // Action lists of up to this many buffers are run without allocating.
    static constexpr int32_t kInlineActions = 32;

    // The definition is held; the root movie is the one the clip plays in (the player's when
    // none is given).
    sprite(SwfPlayer* player, MovieDefinitionSub* definition, RootMovie* rootMovie, DisplayCharacter* parent,
           int32_t id);
    ~sprite() override;

    // Script object operations.
    bool isA(int32_t classId) const override { return classId == CLASS_SPRITE || DisplayCharacter::isA(classId); }
    const char* typeOf() override { return "movieclip"; }
    // A child of that name (letter case ignored) comes before the clip's own members, then
    // the character's properties, the MovieClip methods and the clip's own names (frames,
    // enabled, the 3D properties).
    bool getMember(const SwfString& name, ASValue* result) override;
    bool setMember(const SwfString& name, const ASValue& value) override;
    // Assigning onEnterFrame wakes the clip and its ancestors; a mouse handler makes it a
    // button. Neither is undone when the member goes.
    void onMemberSet(const SwfString& name, const ASValue& value) override;
    // The members, then the names of the named children.
    void enumerate(SwfArray<ASValue>* names) override;
    // Runs the handler member of the event with the event's arguments on the clip's stack.
    bool callEventHandler(const EventRecord& event) override;
    void advance(float seconds) override;
    // Draws the children through the display list: through the render handler's filter pass
    // when the effect holds a blur or colour matrix, else in the clip's blend mode unless an
    // outer clip's mode is in force; a 3D clip pushes its transform for them (sorting them
    // farthest first when asked).
    void display() override;
    void mark() override;
    void clearStaleReferences(int32_t generation) override;
    void dump(SwfString& indent) override;
    // Made on first request, with the clip as its target.
    ASEnvironment* getEnvironment() override;
    // The environment once getEnvironment has made it, else null.
    ASEnvironment* madeEnvironment() const { return environment_; }
    RootMovie* getRootMovie() override;

    // Display character operations.
    MovieDefinitionSub* getMovieDefinition() override { return definition_.get(); }
    CharacterDefinition* getDefinition() override;
    DisplayCharacter* getRootClip() override;
    float getRootScale() override;
    void getMouseState(int32_t* x, int32_t* y, int32_t* buttons) override;
    void setPlayState(int32_t state) override;
    int32_t getPlayState() override { return playState_; }
    bool gotoLabel(const SwfString& label) override;
    ExecuteTag* findPreviousPlacement(int32_t frame, int32_t depth, int32_t id) override;
    void clearDisplayList() override { displayList_.clear(); }
    void removeChild(DisplayCharacter* child) override { displayList_.remove(child); }
    DisplayCharacter* replaceWithMovie(CharacterDefinition* movie) override;
    DisplayCharacter* addDisplayObject(int32_t id, const SwfString* name, const ClipEventList* events, int32_t depth,
                                       bool replace, const SwfCxform* colorTransform, const SwfMatrix* matrix,
                                       const CharacterEffect* effect, float ratio, int32_t clipDepth) override;
    void moveDisplayObject(int32_t depth, const SwfCxform* colorTransform, const SwfMatrix* matrix,
                           const CharacterEffect* effect, float ratio) override;
    void replaceDisplayObject(int32_t id, const SwfString* name, int32_t depth, const SwfCxform* colorTransform,
                              const SwfMatrix* matrix, const CharacterEffect* effect, float ratio,
                              int32_t clipDepth) override;
    void replaceDisplayObjectWith(DisplayCharacter* character, const SwfString* name, int32_t depth,
                                  const SwfCxform* colorTransform, const SwfMatrix* matrix, const CharacterEffect* effect,
                                  float ratio, int32_t clipDepth) override;
    void removeDisplayObject(int32_t depth, int32_t id) override { displayList_.removeDisplayObject(depth, id); }
    void executeFrameTags(int32_t frame, bool stateOnly) override;
    void addActionBuffer(ActionBuffer* buffer) override;
    void executeActions(const ActionBufferList& list) override;
    void getDragState(DragState* state) override;
    void setDragState(const DragState& state) override;
    void stopDrag() override;
    void setBackgroundColor(const SwfColor& color) override;
    float getBackgroundAlpha() override;
    int32_t getCurrentFrame() override { return currentFrame_; }
    int32_t getFrameCount() override;
    int32_t getFramesLoaded() override;
    void constructOnce() override;
    bool gotoFrame(int32_t frame) override;
    bool isEnabled() override;
    bool wantsKeyEvents() override;
    // The point (twips, parent space) goes through the clip's matrix, or for a 3D clip is
    // where the pick ray meets its plane (a ray parallel to the plane misses).
    DisplayCharacter* getTopmostMouseEntity(float x, float y, const float* pickRay) override;
    bool hitTestPoint(float x, float y) override;
    // The union of the children's bounds through the matrix (parent space); the empty
    // rectangle (largest minimum, lowest maximum) without children of any size.
    void getBounds(SwfRect* rect) override;
    // The bounds of both in the parents' world space overlap or touch.
    bool hitTestObject(DisplayCharacter* other);
    // The point (twips, world space) lies within the bounds (edges included).
    bool hitTestBounds(float x, float y);
    bool isMouseTarget() override;
    SwfRefCounted* findExportedResource(const SwfString& name) override;
    DisplayCharacter* replaceWithDefinition(CharacterDefinition* definition) override;
    DisplayCharacter* duplicate(const SwfString& name, int32_t depth) override;
    void removeChildByName(const SwfString& name) override;
    void callFrame(const ASValue& frame) override;
    void setVariable(const char* path, const char* text) override;
    void setVariable(const char* path, const uint16_t* text) override;
    // The answer lives in one slot shared by every clip, until the next call.
    const char* getVariable(const char* path) override;
    void setDisplayCallbackAt(const char* path, DisplayCallback callback, void* userData) override;
    void updateWorldMatrix() override;
    void updateWorldColorTransform() override;

    // Script-made children. The new clip answers null when the export is not a clip symbol.
    DisplayCharacter* attachMovie(const SwfString& exportName, const SwfString& newName, int32_t depth);
    DisplayCharacter* createEmptyMovieClip(const SwfString& name, int32_t depth);
    // A text field of width x height pixels at (x, y) pixels, named, at the depth (replacing).
    DisplayCharacter* createTextField(const SwfString& name, int32_t depth, float x, float y, float width,
                                      float height);
    int32_t getNextHighestDepth() const { return displayList_.getNextHighestDepth(); }
    // Bytes of the movie this clip plays, 0 for a clip symbol's timeline.
    int32_t getBytesLoaded() const;
    int32_t getBytesTotal() const;
    void setRootFrameRate(float fps);
    // Sets the 3D flag on the clip and its ancestors up to the first that has it.
    void make3D();

    // The frame a text names: a number (1-based, the index may lie outside the timeline) or
    // else a label of this clip; false when it names neither. label tells which it was.
    bool findFrame(const char* text, int32_t* frame, bool* label) const;
    // A number (1-based) goes to that frame, any other text to the label of that name.
    bool gotoFrameOrLabel(const char* text);
    // Runs the init actions queued so far (the clip held while they run).
    void executeInitActions();
    // The function (null allowed) runs at the end of the advance that executed the frame.
    void addFrameScript(int32_t frame, ASFunction* function);
    // Marks the clip and its live ancestors for the next advance.
    void wakeUp();

    // What scripts draw into: made on the first call, with its instance (id -1) placed above
    // every child there is then. Null when the instance holds no canvas.
    DrawingCanvas* getCanvas();
    // Removes the canvas's instance; the next getCanvas makes a new one.
    void clearCanvas();

    DisplayList& displayList() { return displayList_; }
    const ActionBufferList& frameActions() const { return frameActions_; }
    const ActionBufferList& gotoActions() const { return gotoActions_; }
    // Null without init actions in the definition.
    const ActionBufferList* pendingInitActions() const;
    bool hasEnterFrameHandler() const { return hasEnterFrameHandler_; }
    bool isConstructed() const { return constructed_; }
    bool isLoaded() const { return loaded_; }
    ASFunction* pendingFrameScript() const { return pendingFrameScript_.get(); }

    bool enabled = true;

private:
    struct InitActionState;
    using FrameScriptTable = SwfHash<int32_t, SwfPtr<ASFunction>>;

    // Sorts the children by distance when asked, then pushes the clip's 3D transform for its
    // children; false when the handler took nothing.
    bool push3DTransform(RenderHandler* handler);
    // The union of the children's bounds in the clip's own space.
    void getLocalBounds(SwfRect* rect);
    // Runs a list moved out of a queue, in the clip's environment.
    void runActions(ActionBufferList& queue);
    void dragStep();

    SwfPtr<MovieDefinitionSub> definition_;
    SwfWeakPtr<RootMovie> rootMovie_;
    DisplayList displayList_;
    ActionBufferList frameActions_;
    ActionBufferList gotoActions_;
    InitActionState* initActionState_ = nullptr;
    ASEnvironment* environment_ = nullptr;
    int16_t currentFrame_ = 0;
    uint8_t playState_ = PLAYING;
    bool hasEnterFrameHandler_ = false;
    bool constructed_ = false;
    bool loaded_ = false;
    FrameScriptTable* frameScripts_ = nullptr;
    SwfPtr<DisplayCharacter> canvas_;
    SwfPtr<ASFunction> pendingFrameScript_;
};

} // namespace swfplayer
