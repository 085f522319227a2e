/*
 * Gives display characters their common behaviour: placement, name, the standard script
 * properties, world transforms and the questions passed up the parent chain. Matrix, colour
 * transform, effect and name are reached through pointers, which lead either to shared values or
 * to the character's own copies in extras_, created on first need. Script writes go through
 * setMember, which changes a copy and stores it with setMatrix or setColorTransform; these set the
 * dirty flags that getWorldMatrix and getWorldColorTransform act on. GenericCharacter, at the end,
 * builds on this to draw and hit-test a plain definition.
 */
#include "swfplayer/display/DisplayCharacter.h"

#include "swfplayer/display/FilterList.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/Globals.h"

#include <cfloat>
#include <cmath>

namespace swfplayer {

namespace {

constexpr float kPi = 3.1415927f;
// The longest chain of ancestors the 3D pointer mapping walks; deeper ones use the nearest.
constexpr int32_t kMaxChain = 64;
// Where the pointer is when it cannot meet a 3D surface (pixels).
constexpr float kOffSurface = ExternalPlacement::kOffSurface;

// The render handler's focal length. Characters are built before the render handler is part
// of the player: until then the value a new handler starts with.
float renderFocalLength() {
    return 1000.0f;
}

// Keeps script numbers from putting NaN or infinity into a matrix or colour transform: those, and
// values beyond the float range such as 1e39, become 0.
inline float finiteOrZero(double v) {
    return std::isfinite(v) && std::fabs(v) <= FLT_MAX ? float(v) : 0.0f;
}

// Property numbers of the standard names a display character answers.
enum PropertyNumber : int32_t {
    // These must agree with the numbers getStandardPropertyNumber gives. One that has no name
    // here, such as 4 or 12, falls to the default branches of getMember and setMember.
    P_X = 0, P_Y = 1, P_XSCALE = 2, P_YSCALE = 3, P_ALPHA = 6, P_VISIBLE = 7, P_WIDTH = 8, P_HEIGHT = 9,
    P_ROTATION = 10, P_TARGET = 11, P_NAME = 13, P_DROPTARGET = 14, P_URL = 15, P_HIGHQUALITY = 16,
    P_FOCUSRECT = 17, P_SOUNDBUFTIME = 18, P_XMOUSE = 19, P_YMOUSE = 20, P_PARENT = 21, P_THIS_ = 32,
    P_ROOT = 34, P_DOT = 35, P_DOTDOT = 36, P_LEVEL0 = 37, P_GLOBAL = 38, P_STAGE = 39,
};

} // namespace

// One object for all characters, and its address matters: updateWorldColorTransform recognises an
// untouched transform by it.
const SwfCxform& DisplayCharacter::identityColorTransform() {
    static const SwfCxform identity;
    return identity;
}

const SwfMatrix& DisplayCharacter::identityMatrix() {
    static const SwfMatrix identity;
    return identity;
}

const CharacterEffect& DisplayCharacter::defaultEffect() {
    return sharedDefaultEffect();
}

const SwfString& DisplayCharacter::emptyName() {
    static const SwfString empty = [] {
        SwfString s;
        // Marked like the names that setName points at without copying.
        s.setInterned(true);
        return s;
    }();
    return empty;
}

// Starts on the shared defaults, so a character that is never changed needs no extras_.
DisplayCharacter::DisplayCharacter(SwfPlayer* player, DisplayCharacter* parent, int32_t characterId, uint8_t cls)
    : ASObject(player),
      id(characterId),
      classId(cls),
      name_(&emptyName()),
      colorTransform_(&identityColorTransform()),
      matrix_(&identityMatrix()),
      effect_(&defaultEffect()) {
    if (parent) parent_ = parent;
}

DisplayCharacter::~DisplayCharacter() {
    // The matrix, transform, effect and name pointers may lead into extras_, so none of them may
    // be used after this.
    swf_destroy(extras_);
    extras_ = nullptr;
    parent_.reset();
}

DisplayCharacter* DisplayCharacter::getParent() {
    return parent_.get();
}

ASEnvironment* DisplayCharacter::environmentOfItsFunctions() {
    return standsInForParent() ? nullptr : getEnvironment();
}

void DisplayCharacter::setParent(DisplayCharacter* parent) {
    parent_ = parent;
}

// Callers have to test for null: the setters then return and leave the earlier value in force.
CharacterExtras* DisplayCharacter::getOrCreateExtras() {
    if (!extras_) extras_ = swf_make<CharacterExtras>();
    return extras_;
}

// Copies the matrix, so the caller's may go away afterwards; shareMatrix is the variant that keeps
// only the pointer.
void DisplayCharacter::setMatrix(const SwfMatrix& m) {
    CharacterExtras* extras = getOrCreateExtras();
    if (!extras) return;
    extras->ownMatrix = m;
    matrix_ = &extras->ownMatrix;
    worldMatrixDirty = true;
}

void DisplayCharacter::setColorTransform(const SwfCxform& cx) {
    CharacterExtras* extras = getOrCreateExtras();
    if (!extras) return;
    extras->ownColorTransform = cx;
    colorTransform_ = &extras->ownColorTransform;
    worldColorTransformDirty = true;
}

void DisplayCharacter::setEffect(const CharacterEffect& effect) {
    CharacterExtras* extras = getOrCreateExtras();
    if (!extras) return;
    // Passing the character's own effect back in must not copy its filter list onto itself.
    if (&extras->ownEffect != &effect) {
        extras->ownEffect.blendMode = effect.blendMode;
        copyFilterList(extras->ownEffect.filters, effect.filters);
    }
    effect_ = &extras->ownEffect;
}

void DisplayCharacter::setName(const SwfString& name) {
    if (name.empty()) {
        name_ = &emptyName();
        return;
    }
    // An interned name is only pointed at, so it has to outlive its use here. Any other string is
    // copied into extras_, since the caller's may be temporary.
    if (name.isInterned()) {
        name_ = &name;
        return;
    }
    CharacterExtras* extras = getOrCreateExtras();
    if (!extras) return;
    if (&extras->nameStorage != &name) extras->nameStorage = name;
    name_ = &extras->nameStorage;
}

// Takes no copy and no ownership: the matrix must stay valid until another is set or shared. Null
// goes back to the identity.
void DisplayCharacter::shareMatrix(const SwfMatrix* m) {
    matrix_ = m ? m : &identityMatrix();
    worldMatrixDirty = true;
}

void DisplayCharacter::shareColorTransform(const SwfCxform* cx) {
    colorTransform_ = cx ? cx : &identityColorTransform();
    worldColorTransformDirty = true;
}

void DisplayCharacter::shareEffect(const CharacterEffect* effect) {
    effect_ = effect ? effect : &defaultEffect();
}

// Scales are read from the columns of the matrix, which is what rebuilding from a scale and a
// rotation writes them into, so that assigning a value just read leaves the matrix as it was
// (also for rotated clips with unequal scales, and mirrored ones).
float DisplayCharacter::readXScale(const SwfMatrix& m) {
    // The length of the column (a, c), negative when the determinant is. For a = -2, d = 1 and b =
    // c = 0 the determinant is -2 and the scale -2.
    float scale = std::sqrt(m.a * m.a + m.c * m.c);
    return m.a * m.d - m.b * m.c < 0 ? -scale : scale;
}

float DisplayCharacter::readYScale(const SwfMatrix& m) {
    return std::sqrt(m.b * m.b + m.d * m.d);
}

namespace {

// The rotation that goes with the signed x scale: a mirrored matrix holds its x axis negated.
float readRotation(const SwfMatrix& m) {
    // Fits the negative scale above: a = -2, c = 0 gives atan2(0, 2), no rotation. Without the
    // negation the same matrix would read as turned by 180 degrees as well as mirrored.
    if (m.a * m.d - m.b * m.c < 0) return std::atan2(-m.c, -m.a);
    return std::atan2(m.c, m.a);
}

} // namespace

bool DisplayCharacter::getMember(const SwfString& name, ASValue* result) {
    // Members that ASObject knows win over a standard property of the same name.
    if (ASObject::getMember(name, result)) return true;
    ASValue scratch;
    // With a null result the call still tells whether the member exists.
    ASValue* out = result ? result : &scratch;
    const SwfMatrix& m = *matrix_;
    switch (getStandardPropertyNumber(name)) {
    // Positions are held in twentieths of a pixel: a tx of 250 reads as 12.5.
    case P_X: out->setNumber(m.tx / 20.0); break;
    case P_Y: out->setNumber(m.ty / 20.0); break;
    case P_XSCALE: out->setNumber(100.0 * readXScale(m)); break;
    case P_YSCALE: out->setNumber(100.0 * readYScale(m)); break;
    case P_ALPHA: out->setNumber(100.0 * colorTransform_->m[3][0]); break;
    case P_VISIBLE: out->setBool(visible); break;
    // Sizes lose their fraction, unlike positions: a width of 250 units reads as 12, not 12.5.
    case P_WIDTH: out->setNumber(std::trunc(getWidth() / 20.0)); break;
    case P_HEIGHT: out->setNumber(std::trunc(getHeight() / 20.0)); break;
    case P_ROTATION: out->setNumber(readRotation(m) * 57.295776f); break;
    case P_TARGET: {
        SwfString path;
        getTargetPath(&path);
        out->setString(path.c_str());
        break;
    }
    case P_NAME: out->setStringRef(*name_); break;
    // From here to the sound buffer time the answers are fixed and do not depend on the character.
    case P_DROPTARGET: out->setString("/_root"); break;
    case P_URL: out->setString("swfplayer"); break;
    case P_HIGHQUALITY: out->setBool(true); break;
    case P_FOCUSRECT: out->setBool(false); break;
    case P_SOUNDBUFTIME: out->setNumber(0); break;
    case P_XMOUSE:
    case P_YMOUSE: {
        float x = 0, y = 0;
        getLocalMouse(&x, &y);
        out->setNumber(getStandardPropertyNumber(name) == P_XMOUSE ? x : y);
        break;
    }
    case P_PARENT:
    case P_DOTDOT: out->setObject(getParent()); break;
    case P_THIS_:
    case P_DOT: out->setObject(this); break;
    case P_ROOT:
    case P_LEVEL0: out->setObject(getRootClip()); break;
    case P_GLOBAL: out->setObject(getGlobal()); break;
    case P_STAGE: {
        SwfPlayer* player = getPlayer();
        out->setObject(player ? player->getStage() : nullptr);
        break;
    }
    default: return false;
    }
    return true;
}

bool DisplayCharacter::setMember(const SwfString& name, const ASValue& value) {
    const int32_t number = getStandardPropertyNumber(name);
    auto numberValue = [&value] { return finiteOrZero(value.toNumber()); };
    switch (number) {
    case P_X:
    case P_Y: {
        // Works on a copy because matrix_ may point at a matrix shared with others. Setting 12.5
        // stores 250.
        SwfMatrix m = *matrix_;
        (number == P_X ? m.tx : m.ty) = finiteOrZero(double(numberValue()) * 20.0);
        setMatrix(m);
        return true;
    }
    case P_XSCALE:
    case P_YSCALE:
    case P_ROTATION: {
        // The matrix is taken apart into scales and rotation, one of them is replaced, and it is
        // rebuilt from all three, so that setting the rotation keeps both scales.
        SwfMatrix m = *matrix_;
        float sx = readXScale(m);
        float sy = readYScale(m);
        float r = readRotation(m);
        float v = numberValue();
        if (number == P_XSCALE) sx = finiteOrZero(v / 100.0);
        if (number == P_YSCALE) sy = finiteOrZero(v / 100.0);
        if (number == P_ROTATION) r = finiteOrZero(double(v) * kPi / 180.0);
        m.setScaleRotation(sx, sy, r);
        setMatrix(m);
        return true;
    }
    case P_WIDTH:
    case P_HEIGHT: {
        float v = numberValue();
        // Zero, negative and non-numeric sizes are ignored, yet the property counts as handled.
        if (!(v > 0)) return true;
        SwfMatrix m = *matrix_;
        float sx = readXScale(m);
        float sy = readYScale(m);
        float r = readRotation(m);
        // Uses the exact size, not the whole pixels a script reads.
        float size = (number == P_WIDTH ? getWidth() : getHeight()) / 20.0f;
        float& scale = number == P_WIDTH ? sx : sy;
        // Scales by the ratio of wanted to present size: 50 pixels wide at scale 1 and asked for
        // 100, size / v is 0.5 and the scale becomes 2. A mirrored clip keeps its negative sign.
        // An empty character gets scale 0, which avoids dividing by zero.
        scale = size == 0 ? 0.0f : finiteOrZero(scale / (size / v));
        m.setScaleRotation(sx, sy, r);
        setMatrix(m);
        return true;
    }
    case P_ALPHA: {
        SwfCxform cx = *colorTransform_;
        // A script value of 50 is stored as the multiplier 0.5.
        cx.m[3][0] = finiteOrZero(numberValue() / 100.0);
        setColorTransform(cx);
        return true;
    }
    case P_VISIBLE: visible = value.toBool(); return true;
    case P_NAME: {
        // A value that holds no string clears the name.
        const SwfString* text = value.getString();
        setName(text ? *text : emptyName());
        return true;
    }
    // Accepted without effect, so that they are not stored as ordinary members.
    case P_HIGHQUALITY:
    case P_FOCUSRECT:
    case P_SOUNDBUFTIME: return true;
    default: return ASObject::setMember(name, value);
    }
}

void DisplayCharacter::enumerate(SwfArray<ASValue>* names) {
    ASObject::enumerate(names);
}

// A plain character needs one advance at most: the flag stays down until something sets it again.
void DisplayCharacter::advance(float) {
    needsAdvance = false;
}

SwfMatrix4 DisplayCharacter::own3DMatrix() const {
    SwfMatrix4 m;
    m.fromMatrix(*matrix_);
    if (!extras_ || !extras_->is3D) return m;
    // Depth goes into the translation column, next to the x and y taken from the flat matrix.
    m.at(2, 3) = extras_->z;
    SwfQuat q;
    // The turn about y comes before the one about x; swapping them would give another orientation
    // whenever both are set.
    if (extras_->yRotation != 0) {
        q.fromAxisAngle(extras_->yRotation, 0, 1, 0);
        m.rotate(q.x, q.y, q.z, q.w);
    }
    if (extras_->xRotation != 0) {
        q.fromAxisAngle(extras_->xRotation, 1, 0, 0);
        m.rotate(q.x, q.y, q.z, q.w);
    }
    return m;
}

DisplayCharacter* DisplayCharacter::getTopmostMouseEntity(float x, float y, const float*) {
    return findMouseEntity(x, y);
}

void DisplayCharacter::getMouseState(int32_t* x, int32_t* y, int32_t* buttons) {
    if (DisplayCharacter* parent = getParent()) {
        parent->getMouseState(x, y, buttons);
        return;
    }
    // The root movie answers for the top clip once it is part of the player.
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
}

// Like the next few methods, this passes the question to the parent. A chain in which no ancestor
// has an answer of its own ends in null.
MovieDefinitionSub* DisplayCharacter::getMovieDefinition() {
    DisplayCharacter* parent = getParent();
    return parent ? parent->getMovieDefinition() : nullptr;
}

SwfRefCounted* DisplayCharacter::findExportedResource(const SwfString& name) {
    DisplayCharacter* parent = getParent();
    return parent ? parent->findExportedResource(name) : nullptr;
}

void DisplayCharacter::getDragState(DragState* state) {
    if (DisplayCharacter* parent = getParent()) {
        parent->getDragState(state);
        return;
    }
    if (state) *state = DragState();
}

DisplayCharacter* DisplayCharacter::getRootClip() {
    DisplayCharacter* parent = getParent();
    return parent ? parent->getRootClip() : this;
}

void DisplayCharacter::setDisplayCallback(DisplayCallback callback, void* userData) {
    CharacterExtras* extras = getOrCreateExtras();
    if (!extras) return;
    // A null callback switches the calls off again, as runDisplayCallback tests for it.
    extras->displayCallback = callback;
    extras->displayCallbackUserData = userData;
}

void DisplayCharacter::runDisplayCallback() {
    if (!extras_ || !extras_->displayCallback) return;
    // The render handler's batch is flushed before, and its transforms restored after, once
    // the render handler is part of the player.
    DisplayCallbackRecord record;
    record.character = this;
    // These point at the character's own cached transforms, so the callback must not keep them
    // beyond the character's life.
    record.worldMatrix = &worldMatrix_;
    record.worldColorTransform = &worldColorTransform_;
    extras_->displayCallback(record, extras_->displayCallbackUserData);
}

void DisplayCharacter::updateWorldMatrix() {
    DisplayCharacter* parent = getParent();
    // Reads the parent's cached matrix as it is, so the parent has to be up to date first. A
    // parent offset of 100 and an own offset of 50 add up to 150.
    worldMatrix_ = parent ? parent->worldMatrix_ : SwfMatrix();
    worldMatrix_.concatenate(*matrix_);
    worldMatrixDirty = false;
}

void DisplayCharacter::updateWorldColorTransform() {
    DisplayCharacter* parent = getParent();
    worldColorTransform_ = parent ? parent->worldColorTransform_ : SwfCxform();
    // Compares addresses, not values: the shared identity is skipped, while an own transform is
    // multiplied in whatever it holds.
    if (colorTransform_ != &identityColorTransform()) worldColorTransform_.concatenate(*colorTransform_);
    worldColorTransformDirty = false;
}

const SwfMatrix& DisplayCharacter::getWorldMatrix() {
    // The walk goes on to the top, so this ends as the dirty character nearest the root. Updating
    // starts there because each world matrix builds on the parent's.
    DisplayCharacter* topmostDirty = nullptr;
    for (DisplayCharacter* c = this; c; c = c->getParent())
        if (c->worldMatrixDirty) topmostDirty = c;
    if (topmostDirty) topmostDirty->updateWorldMatrix();
    return worldMatrix_;
}

const SwfCxform& DisplayCharacter::getWorldColorTransform() {
    DisplayCharacter* topmostDirty = nullptr;
    for (DisplayCharacter* c = this; c; c = c->getParent())
        if (c->worldColorTransformDirty) topmostDirty = c;
    if (topmostDirty) topmostDirty->updateWorldColorTransform();
    return worldColorTransform_;
}

void DisplayCharacter::getTargetPath(SwfString* out) {
    if (!out) return;
    DisplayCharacter* parent = getParent();
    if (!parent) {
        *out = "/";
        return;
    }
    parent->getTargetPath(out);
    // The top clip is already "/", so a clip a below it gives "/a" and its child b gives "/a/b";
    // without the test the first would be "//a".
    if (!out->equals("/")) out->append("/");
    out->append(name_->empty() ? "noname" : name_->c_str());
}

void DisplayCharacter::getBounds(SwfRect* rect) {
    if (!rect) return;
    *rect = SwfRect();
    CharacterDefinition* definition = getDefinition();
    if (!definition) return;
    // The definition's bound is in the character's own space; the matrix takes it into the
    // parent's.
    definition->getBound(rect);
    matrix_->transformRect(rect);
}

float DisplayCharacter::getWidth() {
    SwfRect r;
    getBounds(&r);
    float w = r.xmax - r.xmin;
    // Also catches an inside-out rectangle, whose difference is negative.
    return w < FLT_MIN ? 0.0f : w;
}

float DisplayCharacter::getHeight() {
    SwfRect r;
    getBounds(&r);
    float h = r.ymax - r.ymin;
    return h < FLT_MIN ? 0.0f : h;
}

// Gives the pointer in pixels. For a movie clip it is mapped into the clip's own space; other
// characters get the position in the movie. Both outputs must be non-null, as they are written
// without a test.
void DisplayCharacter::getLocalMouse(float* outX, float* outY) {
    int32_t mx = 0, my = 0, buttons = 0;
    getMouseState(&mx, &my, &buttons);
    // The nearest external placement, the character's own included, replaces the pointer position;
    // those further up are not asked.
    for (DisplayCharacter* c = this; c; c = c->getParent()) {
        if (c->extras_ && c->extras_->external3DPlacement) {
            c->extras_->external3DPlacement->getMouse(&mx, &my);
            break;
        }
    }
    float x = float(mx) * 20.0f;
    float y = float(my) * 20.0f;

    if (isA(CLASS_SPRITE)) {
        // The clip and its nearest ancestors; a deeper tree keeps the nearest ones only.
        DisplayCharacter* chain[kMaxChain];
        int32_t n = 0;
        bool any3D = false;
        for (DisplayCharacter* c = this; c && n < kMaxChain; c = c->getParent()) {
            chain[n++] = c;
            if (c->extras_ && c->extras_->is3D) any3D = true;
        }
        // When nothing in the chain is 3D, the inverse of the flat world matrix is enough.
        if (!any3D) {
            SwfMatrix inverse;
            inverse.setInverse(getWorldMatrix());
            inverse.transformPoint(x, y, &x, &y);
        } else {
            int32_t w = 0, h = 0;
            RootMovie* root = getRootMovie();
            if (MovieDefinitionSub* definition = root ? root->getMovieDefinition() : nullptr) {
                w = int32_t(definition->getWidthPixels());
                h = int32_t(definition->getHeightPixels());
            }
            // The 3D view is centred on the movie, so half its size is taken off. The halves are
            // whole pixels: a width of 101 gives 50 pixels, or 1000 units.
            const float halfW = float(w / 2) * 20.0f;
            const float halfH = float(h / 2) * 20.0f;
            SwfMatrix4 a;
            a.translate(-halfW, -halfH, 0);
            // Runs from the outermost ancestor to this clip, because chain[0] is the clip itself
            // and each matrix is relative to its parent.
            for (int32_t i = n - 1; i >= 0; --i) a.multiply(chain[i]->own3DMatrix());

            const float f = renderFocalLength();
            // A ray from the eye, 1000 units before the movie plane, through the pointer on that
            // plane. Where it meets the clip's surface, x and y become the position there.
            const float p0[3] = {0, 0, -f};
            const float p1[3] = {x - halfW, y - halfH, 0};
            if (!swf_ray_meets_plane(a, p0, p1, &x, &y)) {
                // The pointer is off the surface.
                *outX = kOffSurface;
                *outY = kOffSurface;
                // Returns before the division by 20 below, because kOffSurface is already in
                // pixels.
                return;
            }
        }
    }
    *outX = x / 20.0f;
    *outY = y / 20.0f;
}

GenericCharacter::GenericCharacter(SwfPlayer* player, CharacterDefinition* definition, DisplayCharacter* parent,
                                   int32_t characterId)
    : DisplayCharacter(player, parent, characterId, CLASS_GENERIC_CHARACTER), definition_(definition) {
    // The bound is read once, here. The character has no timeline, so it asks for no advance.
    if (definition) definition->getBound(&cachedBound_);
    needsAdvance = false;
}

GenericCharacter::~GenericCharacter() {
    definition_.reset();
}

// The point is in the parent's coordinates and is taken into the definition's space before the
// test.
DisplayCharacter* GenericCharacter::findMouseEntity(float x, float y) {
    if (!definition_) return nullptr;
    SwfMatrix inverse;
    inverse.setInverse(*matrix_);
    float lx = 0, ly = 0;
    inverse.transformPoint(x, y, &lx, &ly);
    return definition_->pointTestLocal(lx, ly) ? this : nullptr;
}

void GenericCharacter::display() {
    if (!visible) return;
    // Both world transforms are refreshed before drawing, so that the definition and the callback
    // after it see current values.
    if (worldMatrixDirty) getWorldMatrix();
    if (worldColorTransformDirty) getWorldColorTransform();
    if (definition_) definition_->display(this);
    runDisplayCallback();
}

} // namespace swfplayer
