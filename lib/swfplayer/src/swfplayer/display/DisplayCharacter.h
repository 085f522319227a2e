#pragma once
// Everything placed on a display list: movie clips, buttons, shapes, texts, videos. A script
// object with an id, a depth, an instance name, a matrix, a colour transform and an effect, a
// visibility flag and a weak link to its parent, answering the standard properties (_x, _alpha,
// _target, ...) that scripts read and write.
//
// Most characters never change their transforms, so the three transform pointers share the
// process-wide identities or the placement records of the movie definition; a character copies
// a value into its own extras only when something assigns it.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/display/DragState.h"
#include "swfplayer/script/ASObject.h"

#include <cstdint>

namespace swfplayer {

class ActionBuffer;
class CharacterDefinition;
class DisplayCharacter;
class ExecuteTag;
class MovieDefinitionSub;
struct ExternalPlacement;
struct swf_event;

// What a display callback receives after the character drew itself.
struct DisplayCallbackRecord {
    DisplayCharacter* character = nullptr;
    const SwfMatrix* worldMatrix = nullptr;
    const SwfCxform* worldColorTransform = nullptr;
};
using DisplayCallback = void (*)(const DisplayCallbackRecord& record, void* userData);

// Storage a character gets the first time it needs values of its own.
struct CharacterExtras : SwfAllocated {
    SwfCxform ownColorTransform;
    SwfMatrix ownMatrix;
    CharacterEffect ownEffect;
    SwfString nameStorage;
    bool is3D = false;
    bool sortChildrenByDistance = false;
    float z = 0;           // twips
    float xRotation = 0;   // degrees
    float yRotation = 0;   // degrees
    float reserved = 0;
    float cameraDistance = 0;
    DisplayCallback displayCallback = nullptr;
    void* displayCallbackUserData = nullptr;
    ExternalPlacement* external3DPlacement = nullptr;
};

using ActionBufferList = SwfArray<ActionBuffer*>;
using ClipEventList = SwfArray<swf_event*>;

class DisplayCharacter : public ASObject {
public:
    // The shared values a new character points at, and every placement that gives none.
    static const SwfCxform& identityColorTransform();
    static const SwfMatrix& identityMatrix();
    static const CharacterEffect& defaultEffect();
    static const SwfString& emptyName();

    // The parent link is taken only when a parent is given.
    DisplayCharacter(SwfPlayer* player, DisplayCharacter* parent, int32_t id, uint8_t classId);
    ~DisplayCharacter() override;

    // Script object operations.
    bool isA(int32_t classId) const override { return classId == CLASS_DISPLAY_CHARACTER || ASObject::isA(classId); }
    bool setMember(const SwfString& name, const ASValue& value) override;
    bool getMember(const SwfString& name, ASValue* result) override;
    void enumerate(SwfArray<ASValue>* names) override;
    void advance(float seconds) override;
    // The clip's own, so that a function called from elsewhere (a timer, a broadcast, another
    // clip) still sees its timeline; a clip at depth 0 that has a parent or an id stands in its
    // parent's place and has none.
    ASEnvironment* environmentOfItsFunctions() override;
    // Whether the clip stands in its parent's place, and so has no environment for its functions.
    bool standsInForParent() const { return depth == 0 && (parent_.get() || id != -1); }

    // Pointer, hit tests and the root movie's state.
    virtual DisplayCharacter* findMouseEntity(float, float) { return nullptr; }
    // The pick ray is six floats: the two points a 3D clip intersects with its plane.
    virtual DisplayCharacter* getTopmostMouseEntity(float x, float y, const float* pickRay);
    virtual bool hitTestPoint(float, float) { return false; }
    // Asks the parent (the root movie answers for the top clip).
    virtual void getMouseState(int32_t* x, int32_t* y, int32_t* buttons);
    virtual int32_t reserved29() { return 0; }
    virtual float getRootScale() { return 1.0f; }
    virtual int32_t reserved31() { return 0; }
    virtual MovieDefinitionSub* getMovieDefinition();
    virtual SwfRefCounted* findExportedResource(const SwfString& name);

    // Timeline operations: only movie clips have a timeline.
    virtual void setPlayState(int32_t) {}
    virtual int32_t getPlayState() { return 1; }
    virtual bool gotoLabel(const SwfString&) { return false; }
    virtual ExecuteTag* findPreviousPlacement(int32_t, int32_t, int32_t) { return nullptr; }
    virtual void clearDisplayList() {}
    virtual void removeChild(DisplayCharacter*) {}
    virtual DisplayCharacter* replaceWithDefinition(CharacterDefinition*) { return nullptr; }
    virtual DisplayCharacter* replaceWithMovie(CharacterDefinition*) { return nullptr; }
    virtual DisplayCharacter* addDisplayObject(int32_t, const SwfString*, const ClipEventList*, int32_t, bool,
                                               const SwfCxform*, const SwfMatrix*, const CharacterEffect*, float,
                                               int32_t) {
        return nullptr;
    }
    virtual void moveDisplayObject(int32_t, const SwfCxform*, const SwfMatrix*, const CharacterEffect*, float) {}
    virtual void replaceDisplayObject(int32_t, const SwfString*, int32_t, const SwfCxform*, const SwfMatrix*,
                                      const CharacterEffect*, float, int32_t) {}
    virtual void replaceDisplayObjectWith(DisplayCharacter*, const SwfString*, int32_t, const SwfCxform*,
                                          const SwfMatrix*, const CharacterEffect*, float, int32_t) {}
    virtual void removeDisplayObject(int32_t, int32_t) {}
    virtual void executeFrameTags(int32_t, bool) {}
    virtual void addActionBuffer(ActionBuffer*) {}
    virtual void executeActions(const ActionBufferList&) {}
    virtual DisplayCharacter* duplicate(const SwfString&, int32_t) { return nullptr; }
    virtual void removeChildByName(const SwfString&) {}
    virtual void getDragState(DragState* state);
    virtual void setDragState(const DragState&) {}
    virtual void stopDrag() {}
    virtual void callFrame(const ASValue&) {}
    virtual void setBackgroundColor(const SwfColor&) {}
    virtual void reserved57() {}
    virtual float getBackgroundAlpha() { return 1.0f; }
    virtual void reserved59() {}
    virtual void reserved60() {}
    virtual int32_t reserved61() { return 0; }
    virtual void reserved62() {}
    // The text (UTF-8, or UTF-16 for the second) is stored as a string under the path.
    virtual void setVariable(const char*, const char*) {}
    virtual void setVariable(const char*, const uint16_t*) {}
    virtual const char* getVariable(const char*) { return ""; }
    virtual void setDisplayCallbackAt(const char*, DisplayCallback, void*) {}

    // Transforms, drawing and bounds.
    virtual void updateWorldMatrix();
    virtual void updateWorldColorTransform();
    virtual void display() {}
    // Twips, from getBounds.
    virtual float getHeight();
    virtual float getWidth();
    // The definition's bound through the matrix (parent space); an empty rectangle at the
    // origin without a definition.
    virtual void getBounds(SwfRect* rect);
    virtual CharacterDefinition* getDefinition() { return nullptr; }
    // The parent's answer; the character itself when it has no live parent.
    virtual DisplayCharacter* getRootClip();
    virtual int32_t getCurrentFrame() { return -1; }
    virtual int32_t getFrameCount() { return -1; }
    virtual int32_t getFramesLoaded() { return -1; }
    virtual int32_t reserved78() { return 0; }
    virtual void constructOnce() {}
    virtual bool gotoFrame(int32_t) { return false; }
    virtual bool acceptsTimelineMoves() { return true; }
    virtual void setDisplayCallback(DisplayCallback callback, void* userData);
    virtual bool wantsKeyEvents() { return false; }
    virtual bool isMouseTarget() { return false; }
    virtual int32_t reserved85() { return 0; }
    virtual int32_t reserved86() { return 0; }
    virtual int32_t reserved87() { return 0; }
    virtual int32_t reserved88() { return 0; }
    virtual bool isEnabled() { return true; }

    // The cached world transforms, brought up to date from the topmost dirty ancestor.
    const SwfMatrix& getWorldMatrix();
    const SwfCxform& getWorldColorTransform();
    // "/" without a live parent; else the parent's path, "/" and the name ("noname" when empty).
    void getTargetPath(SwfString* out);
    // The parent, or null once it died (the link is then dropped).
    DisplayCharacter* getParent();
    void setParent(DisplayCharacter* parent);
    // The mouse in this character's own space, in pixels (_xmouse, _ymouse).
    void getLocalMouse(float* x, float* y);
    // The extras, made on first request (null only when memory is refused).
    CharacterExtras* getOrCreateExtras();
    CharacterExtras* extras() const { return extras_; }
    // The matrix with the z translation and the y then x rotations of a 3D character.
    SwfMatrix4 own3DMatrix() const;
    // Calls the display callback, when one is set, after the character drew itself.
    void runDisplayCallback();

    // Setters that give the character its own copy of the value.
    void setMatrix(const SwfMatrix& matrix);
    void setColorTransform(const SwfCxform& colorTransform);
    void setEffect(const CharacterEffect& effect);
    // An interned name is referred to; any other is copied into the extras.
    void setName(const SwfString& name);
    // Point the fields at shared or placement-owned values (null: the shared default).
    void shareMatrix(const SwfMatrix* matrix);
    void shareColorTransform(const SwfCxform* colorTransform);
    void shareEffect(const CharacterEffect* effect);

    const SwfMatrix& matrix() const { return *matrix_; }
    const SwfCxform& colorTransform() const { return *colorTransform_; }
    const CharacterEffect& effect() const { return *effect_; }
    const SwfString& name() const { return *name_; }
    bool ownsMatrix() const { return extras_ && matrix_ == &extras_->ownMatrix; }
    bool ownsColorTransform() const { return extras_ && colorTransform_ == &extras_->ownColorTransform; }
    bool ownsEffect() const { return extras_ && effect_ == &extras_->ownEffect; }

    int32_t id;
    float ratio = 0;
    uint16_t depth = 0;
    uint16_t clipDepth = 0;
    uint8_t classId;
    bool worldMatrixDirty = true;
    bool worldColorTransformDirty = true;
    bool visible = true;
    bool actsAsButton = false;
    bool needsAdvance = true;

protected:
    // The _xscale, _yscale and _rotation a matrix reads as (scales as fractions).
    static float readXScale(const SwfMatrix& m);
    static float readYScale(const SwfMatrix& m);

    SwfWeakPtr<DisplayCharacter> parent_;
    const SwfString* name_;
    const SwfCxform* colorTransform_;
    const SwfMatrix* matrix_;
    const CharacterEffect* effect_;
    CharacterExtras* extras_ = nullptr;
    SwfCxform worldColorTransform_;
    SwfMatrix worldMatrix_;
};

// The display character of every definition without an instance class of its own (shapes,
// morph shapes, static text, bitmaps). It holds its definition and the definition's bound.
class GenericCharacter : public DisplayCharacter {
public:
    GenericCharacter(SwfPlayer* player, CharacterDefinition* definition, DisplayCharacter* parent, int32_t id);
    ~GenericCharacter() override;

    bool isA(int32_t classId) const override {
        return classId == CLASS_GENERIC_CHARACTER || DisplayCharacter::isA(classId);
    }
    DisplayCharacter* findMouseEntity(float x, float y) override;
    bool hitTestPoint(float x, float y) override { return findMouseEntity(x, y) != nullptr; }
    void display() override;
    CharacterDefinition* getDefinition() override { return definition_.get(); }

    const SwfRect& cachedBound() const { return cachedBound_; }

private:
    SwfPtr<CharacterDefinition> definition_;
    SwfRect cachedBound_;
};

} // namespace swfplayer
