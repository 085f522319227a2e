#include "swfplayer/builtins/MovieClipMethods.h"

#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayList.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/MovieLoading.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/SpriteDefinition.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"

#include <cmath>

namespace swfplayer {

sprite* movieClipOf(const NativeCallInfo& fn) {
    if (fn.thisObject && fn.thisObject->isA(CLASS_SPRITE)) return static_cast<sprite*>(fn.thisObject);
    ASObject* target = fn.environment ? fn.environment->getCurrentCharacter() : nullptr;
    return target && target->isA(CLASS_SPRITE) ? static_cast<sprite*>(target) : nullptr;
}

namespace {

constexpr int32_t kScriptDepth = DisplayList::kFirstScriptDepth;
// What the display list can hold: depths are 16 bits.
constexpr int64_t kHighestDepth = 0xFFFF;

void setResultNumber(const NativeCallInfo& fn, double value) {
    if (fn.result) fn.result->setNumber(value);
}

void setResultObject(const NativeCallInfo& fn, ASObject* object) {
    if (fn.result) fn.result->setObject(object);
}

// The display-list depth of a script depth (truncated, NaN as 0); false when it lies outside
// what the list can hold, where a wrapped 16-bit depth would break the list's depth order.
bool listDepth(const ASValue& value, int32_t* depth) {
    const int64_t d = int64_t(value.toInt32()) + kScriptDepth;
    if (d < 0 || d > kHighestDepth) return false;
    *depth = int32_t(d);
    return true;
}

// The argument's object when it is a display character, else null.
DisplayCharacter* characterOf(const ASValue& value) {
    ASObject* object = value.getObject();
    return object && object->isA(CLASS_DISPLAY_CHARACTER) ? static_cast<DisplayCharacter*>(object) : nullptr;
}

sprite* parentClipOf(DisplayCharacter* character) {
    DisplayCharacter* parent = character->getParent();
    return parent && parent->isA(CLASS_SPRITE) ? static_cast<sprite*>(parent) : nullptr;
}

// gotoAndPlay and gotoAndStop: the text of the frame argument, false when there is none to go by.
bool frameArgument(const NativeCallInfo& fn, const char* missing, SwfString* text) {
    if (fn.argCount < 1) {
        swf_log("%s", missing);
        return false;
    }
    const ASValue& frame = fn.arg(0);
    if (!frame.isString() && !(frame.isNumber() && !std::isnan(frame.toNumber()))) return false;
    SwfString scratch;
    *text = frame.toString(scratch);
    return true;
}

// Copies the init object's members onto a clip just made.
void initialize(DisplayCharacter* made, const ASValue& init) {
    ASObject* object = init.getObject();
    if (made && object) object->copyMembersTo(made);
}

// Reads the point's x and y (pixels), passes them in twips through the clip's world matrix or
// its inverse and writes them back, x first. The matrix is taken after the reads, which may run
// script accessors.
void transformPoint(const NativeCallInfo& fn, sprite* clip, bool toLocal) {
    ASObject* point = fn.arg(0).getObject();
    if (!point) return;
    SwfPtr<ASObject> holdPoint(point);
    SwfPtr<sprite> holdClip(clip);
    ASValue value;
    point->getMember(SwfString("x"), &value);
    const float x = float(value.toNumber() * 20.0);
    value.setUndefined();
    point->getMember(SwfString("y"), &value);
    const float y = float(value.toNumber() * 20.0);
    SwfMatrix matrix = clip->getWorldMatrix();
    if (toLocal) matrix.setInverse(clip->getWorldMatrix());
    float tx = 0, ty = 0;
    matrix.transformPoint(x, y, &tx, &ty);
    point->setMember(SwfString("x"), ASValue(double(tx) / 20.0));
    point->setMember(SwfString("y"), ASValue(double(ty) / 20.0));
}

// The twips of a hitTest coordinate: numbers only (a numeric string does not count), NaN as 0.
float hitCoordinate(const ASValue& value) {
    return value.isNumber() && !std::isnan(value.toNumber()) ? float(value.toNumber() * 20.0) : 0.0f;
}

} // namespace

// --- timeline ------------------------------------------------------------------------------------

void sprite_play(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) clip->setPlayState(sprite::PLAYING);
}

void sprite_stop(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) clip->setPlayState(sprite::STOPPED);
}

void sprite_goto_and_stop(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    SwfPtr<sprite> hold(clip);
    SwfString frame;
    if (!frameArgument(fn, "error: sprite_goto_and_stop needs one arg\n", &frame)) return;
    clip->gotoFrameOrLabel(frame.c_str());
    clip->setPlayState(sprite::STOPPED);
}

void sprite_goto_and_play(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    SwfPtr<sprite> hold(clip);
    SwfString text;
    if (!frameArgument(fn, "error: sprite_goto_and_play needs one arg\n", &text)) return;
    int32_t frame = 0;
    bool label = false;
    // A label the clip does not have leaves the play state alone.
    if (!clip->findFrame(text.c_str(), &frame, &label)) return;
    // The timeline refuses a goto to the frame the clip is on (and stops the clip); playing on
    // from that frame needs no goto, so the frame is neither left nor executed again.
    if (frame == clip->getCurrentFrame() || clip->gotoFrame(frame)) clip->setPlayState(sprite::PLAYING);
}

void sprite_next_frame(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    SwfPtr<sprite> hold(clip);
    const int32_t current = clip->getCurrentFrame();
    if (current < clip->getFrameCount()) clip->gotoFrame(current + 1);
    clip->setPlayState(sprite::STOPPED);
}

void sprite_prev_frame(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    SwfPtr<sprite> hold(clip);
    const int32_t current = clip->getCurrentFrame();
    if (current > 0) clip->gotoFrame(current - 1);
    clip->setPlayState(sprite::STOPPED);
}

void sprite_add_frame_script(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip || fn.argCount != 2) return;
    clip->addFrameScript(fn.arg(0).toInt32(), fn.arg(1).toFunction());
}

void sprite_set_fps(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (clip && fn.argCount == 1) clip->setRootFrameRate(float(fn.arg(0).toNumber()));
}

// --- loading -------------------------------------------------------------------------------------

void sprite_get_bytes_loaded(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) setResultNumber(fn, clip->getBytesLoaded());
}

void sprite_get_bytes_total(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) setResultNumber(fn, clip->getBytesTotal());
}

// Both act on the call's this object itself, whatever the script's target.
void sprite_load_movie(const NativeCallInfo& fn) {
    if (fn.argCount < 1) return;
    const SwfString url(fn.arg(0).textOrEmpty());
    loadMovie(fn.environment, url.c_str(), ASValue(fn.thisObject));
}

void sprite_unload_movie(const NativeCallInfo& fn) {
    loadMovie(fn.environment, "", ASValue(fn.thisObject));
}

// --- depths and children -------------------------------------------------------------------------

void sprite_swap_depths(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    if (fn.argCount != 1) {
        swf_log("swapDepths needs one arg\n");
        return;
    }
    SwfPtr<sprite> hold(clip);
    const ASValue& target = fn.arg(0);
    DisplayCharacter* other = nullptr;
    if (target.isNumber() && !std::isnan(target.toNumber())) {
        int32_t depth = 0;
        if (!listDepth(target, &depth) || clip->depth == depth) return;
        sprite* parent = parentClipOf(clip);
        if (!parent) {
            swf_log("can't do _root.swapDepths\n");
            return;
        }
        other = parent->displayList().getCharacterAtDepth(depth);
        if (!other) {
            parent->displayList().changeDepth(clip, depth);
            return;
        }
    } else if (target.isObject()) {
        // Null, or an object that is no character: nothing to swap with.
        other = characterOf(target);
    } else {
        swf_log("swapDepths has received invalid arg\n");
        return;
    }
    if (!other || !other->isA(CLASS_SPRITE)) {
        swf_log("It is impossible to swap NULL character\n");
        return;
    }
    sprite* parent = parentClipOf(clip);
    if (!parent || other->getParent() != parent) {
        swf_log("MovieClips should have the same parent\n");
        return;
    }
    const uint16_t depth = clip->depth;
    clip->depth = other->depth;
    other->depth = depth;
    parent->displayList().swapPositions(clip, other);
}

void sprite_get_depth(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) setResultNumber(fn, int32_t(clip->depth) - kScriptDepth);
}

void sprite_get_next_highest_depth(const NativeCallInfo& fn) {
    if (sprite* clip = movieClipOf(fn)) setResultNumber(fn, clip->getNextHighestDepth() - kScriptDepth);
}

void sprite_get_instance_at_depth(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    int32_t depth = 0;
    const bool known = fn.argCount >= 1 && listDepth(fn.arg(0), &depth);
    setResultObject(fn, known ? clip->displayList().getCharacterAtDepth(depth) : nullptr);
}

void sprite_duplicate_movie_clip(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    if (fn.argCount < 2) {
        swf_log("duplicateMovieClip needs 2 or 3 args\n");
        return;
    }
    SwfPtr<sprite> hold(clip);
    int32_t depth = 0;
    SwfPtr<DisplayCharacter> copy(listDepth(fn.arg(1), &depth) ? clip->duplicate(fn.arg(0).textOrEmpty(), depth)
                                                               : nullptr);
    if (fn.argCount == 3) initialize(copy.get(), fn.arg(2));
    setResultObject(fn, copy.get());
}

void sprite_create_empty_movie_clip(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    if (fn.argCount != 2) {
        swf_log("createEmptyMovieClip needs 2 args\n");
        return;
    }
    int32_t depth = 0;
    setResultObject(
        fn, listDepth(fn.arg(1), &depth) ? clip->createEmptyMovieClip(fn.arg(0).textOrEmpty(), depth) : nullptr);
}

void sprite_remove_movie_clip(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    SwfPtr<sprite> hold(clip);
    if (sprite* parent = parentClipOf(clip)) parent->removeChild(clip);
}

void sprite_attach_movie(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    if (fn.argCount < 3) {
        swf_log("attachMovie needs 3 or 4 args\n");
        return;
    }
    SwfPtr<sprite> hold(clip);
    int32_t depth = 0;
    SwfPtr<DisplayCharacter> made(listDepth(fn.arg(2), &depth)
                                      ? clip->attachMovie(fn.arg(0).textOrEmpty(), fn.arg(1).textOrEmpty(), depth)
                                      : nullptr);
    if (fn.argCount >= 4) initialize(made.get(), fn.arg(3));
    setResultObject(fn, made.get());
}

void sprite_create_text_field(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    setResultObject(fn, nullptr);
    if (fn.argCount != 6) {
        swf_log("createTextField: the number of arguments must be 6\n");
        return;
    }
    int32_t depth = 0;
    if (!listDepth(fn.arg(1), &depth)) return;
    SwfPtr<sprite> hold(clip);
    setResultObject(fn, clip->createTextField(fn.arg(0).textOrEmpty(), depth, float(fn.arg(2).toNumber()),
                                              float(fn.arg(3).toNumber()), float(fn.arg(4).toNumber()),
                                              float(fn.arg(5).toNumber())));
}

// --- geometry ------------------------------------------------------------------------------------

void sprite_hit_test(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    if (fn.result) fn.result->setBool(false);
    if (fn.argCount == 0) {
        swf_log("hitTest() wrong parameters\n");
        return;
    }
    if (fn.argCount == 1) {
        DisplayCharacter* target = characterOf(fn.arg(0));
        if (!target && fn.arg(0).isString() && fn.environment) {
            ASObject* from = fn.environment->getCurrentCharacter();
            ASObject* found = from ? from->resolveTarget(fn.arg(0)) : nullptr;
            if (found && found->isA(CLASS_DISPLAY_CHARACTER)) target = static_cast<DisplayCharacter*>(found);
        }
        if (!target) {
            swf_log("hitTest: can't find target\n");
            return;
        }
        if (fn.result) fn.result->setBool(clip->hitTestObject(target));
        return;
    }
    const float x = hitCoordinate(fn.arg(0));
    const float y = hitCoordinate(fn.arg(1));
    const bool shape = fn.argCount == 3 && fn.arg(2).toBool();
    const bool hit = shape ? clip->hitTestPoint(x, y) : clip->hitTestBounds(x, y);
    if (fn.result) fn.result->setBool(hit);
}

void sprite_get_bounds(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    DisplayCharacter* space = fn.argCount == 1 ? characterOf(fn.arg(0)) : nullptr;
    if (!space) space = clip;
    SwfRect bounds;
    clip->getBounds(&bounds);
    // A clip with nothing of any size keeps the empty rectangle as it is.
    if (bounds.xmin <= bounds.xmax) {
        // Parent space to world to the space's own, the clip itself included: its bounds in
        // its own space do not depend on where its parent sits.
        if (DisplayCharacter* parent = clip->getParent()) parent->getWorldMatrix().transformRect(&bounds);
        SwfMatrix inverse;
        inverse.setInverse(space->getWorldMatrix());
        inverse.transformRect(&bounds);
    }
    SwfPtr<ASObject> result(new ASObject(clip->getPlayer()));
    result->setMember(SwfString("xMin"), ASValue(double(bounds.xmin) / 20.0));
    result->setMember(SwfString("yMin"), ASValue(double(bounds.ymin) / 20.0));
    result->setMember(SwfString("xMax"), ASValue(double(bounds.xmax) / 20.0));
    result->setMember(SwfString("yMax"), ASValue(double(bounds.ymax) / 20.0));
    setResultObject(fn, result.get());
}

void sprite_local_to_global(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (clip && fn.argCount == 1) transformPoint(fn, clip, false);
}

void sprite_global_to_local(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (clip && fn.argCount == 1) transformPoint(fn, clip, true);
}

void sprite_start_drag(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    DragState drag;
    drag.character = clip;
    drag.lockCenter = fn.argCount >= 1 && fn.arg(0).toBool();
    drag.constrained = fn.argCount >= 2;
    if (drag.constrained) {
        // Absent edges leave that side open (in the script's units).
        const float open[4] = {0.0f, -199980.0f, 199980.0f, 199980.0f};
        for (int32_t i = 0; i < 4; ++i)
            drag.bounds[i] = fn.argCount > i + 1 ? float(fn.arg(i + 1).toNumber()) : open[i];
    }
    clip->setDragState(drag);
}

void sprite_stop_drag(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    if (!clip) return;
    DragState drag;
    clip->getDragState(&drag);
    if (drag.character == clip) clip->stopDrag();
}

// --- constructor ---------------------------------------------------------------------------------

void as_global_movieclip_ctor(const NativeCallInfo& fn) {
    SwfPlayer* player = fn.environment ? fn.environment->getPlayer() : nullptr;
    if (!player) return;
    RootMovie* root = player->getRootMovie();
    SwfPtr<SpriteDefinition> definition(new SpriteDefinition(player, nullptr));
    SwfPtr<DisplayCharacter> clip(
        player->createSpriteInstance(definition.get(), root, root ? root->getRootClip() : nullptr, 0));
    setResultObject(fn, clip.get());
}

} // namespace swfplayer
