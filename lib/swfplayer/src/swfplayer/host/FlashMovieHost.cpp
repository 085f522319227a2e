/*
 * Turns cursor reports into focus, roll, press and click events for the movie it owns, and looks
 * up characters by name for the callers. A report runs through receiveCursorState: it is stored,
 * converted to movie pixels and hit-tested, then it may move the focus, and the press, release or
 * move goes to the focused character. Events end in dispatchEvent, where the listener comes before
 * the script. A click can span calls, as a release may leave the character in pendingClick and
 * update fires it once the animation has stopped. The per-cursor record carries focus, hover and
 * press from one report to the next, so the order in which it is read and rewritten matters.
 */
#include "swfplayer/host/FlashMovieHost.h"

#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/display/ButtonInstance.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cstring>

namespace swfplayer {

// MOVE is not listed and gives null, so a move on a clip is seen by the listener but calls no
// script method.
const char* flashEventMethodName(int32_t type) {
    switch (type) {
    case FlashInputEvent::FOCUS_IN: return "on_focus_in";
    case FlashInputEvent::FOCUS_OUT: return "on_focus_out";
    case FlashInputEvent::PRESS: return "onPress";
    case FlashInputEvent::RELEASE: return "onRelease";
    case FlashInputEvent::RELEASE_OUTSIDE: return "onReleaseOutside";
    case FlashInputEvent::ROLL_OVER: return "onRollOver";
    case FlashInputEvent::ROLL_OUT: return "onRollOut";
    case FlashInputEvent::DRAG_OVER: return "onDragOver";
    case FlashInputEvent::DRAG_OUT: return "onDragOut";
    case FlashInputEvent::CLICKED: return "on_clicked";
    default: return nullptr;
    }
}

FlashMovieHost::FlashMovieHost() = default;

FlashMovieHost::~FlashMovieHost() {
    for (Cursor& c : cursors_) {
        c.focus.reset();
        c.hovered.reset();
        c.pendingClick.reset();
        c.pressedCharacter.reset();
    }
    rootHandle_ = CharacterHandle();
    rootMovie_.reset();
    // A player something else still holds must not reach a host that is gone.
    if (player_) player_->setHost(nullptr);
    player_.reset();
}

void FlashMovieHost::loadMovie(const char* path, PlayerContext* context) {
    if (!context) context = PlayerContext::get();
    moviePath_ = path ? path : "";
    // The old movie goes before the player whose definitions it plays.
    rootHandle_ = CharacterHandle();
    rootMovie_.reset();
    if (player_) player_->setHost(nullptr);
    player_ = new SwfPlayer(context);
    if (!player_) return;
    // The player gets its host and base directory before createMovie runs. The whole movie path is
    // handed over as the directory, file name included.
    player_->setHost(this);
    player_->setBaseDirectory(moviePath_.c_str());
    rootMovie_ = player_->createMovie(moviePath_.c_str());
    // A movie that could not be made has no top clip to hold.
    rootHandle_.set(rootMovie_ ? rootMovie_->getRootClip() : nullptr);
}

// The focus, hover and press references go before the movie they point into. A pendingClick is
// kept, and update can still fire it afterwards because its click loop does not depend on a
// player.
void FlashMovieHost::unload() {
    if (RenderHandler* handler = swf_get_render_handler()) handler->resetState();
    for (Cursor& c : cursors_) {
        c.focus.reset();
        c.hovered.reset();
        c.pressedCharacter.reset();
    }
    rootMovie_.reset();
    if (player_) player_->setHost(nullptr);
    player_.reset();
    moviePath_ = "";
    rootHandle_ = CharacterHandle();
}

void FlashMovieHost::update(int32_t elapsedMilliseconds, bool catchUp) {
    if (player_) {
        // The local reference keeps the movie alive through advance, even if something called from
        // there unloads this host. Milliseconds become seconds, so 33 is passed as 0.033.
        SwfPtr<RootMovie> root(player_->getRootMovie());
        if (root) root->advance(float(elapsedMilliseconds) / 1000.0f, catchUp);
    }
    // With plain buttons a release sends its click at once, so there is no animation to wait for
    // here.
    if (inputFlags_ & FLASH_BUTTONS) return;
    for (int32_t i = 0; i < kCursorCount; ++i) {
        SwfPtr<DisplayCharacter> pending(cursors_[i].pendingClick);
        if (!pending || pending->getPlayState() != sprite::STOPPED) continue;
        dispatchSimple(FlashInputEvent::CLICKED, pending.get(), i, 0, 0, 0, false);
        // The dispatch may run code that puts another character in this slot, so it is cleared
        // only if it still holds the one just clicked.
        if (cursors_[i].pendingClick.get() == pending.get()) cursors_[i].pendingClick.reset();
    }
}

// The result tells whether an animation was started: false for anything that is not a clip and for
// a clip without the label. The release code relies on this to choose between waiting for the
// animation and clicking at once.
bool FlashMovieHost::playLabel(DisplayCharacter* character, const char* label) {
    if (!character || !character->isA(CLASS_SPRITE)) return false;
    if (!character->gotoLabel(SwfString(label))) return false;
    // A pending click fires as soon as update finds the clip STOPPED, so the clip has to be
    // PLAYING from the moment its label is entered.
    character->setPlayState(sprite::PLAYING);
    return true;
}

bool FlashMovieHost::accepts(const FlashInputEvent& event) {
    return !listener_ || listener_->acceptEvent(event);
}

// Builds the event and sends it. With ask set, the listener can refuse it first through
// acceptEvent; without it the event goes straight out. The local reference keeps the character
// alive while the listener and scripts run.
void FlashMovieHost::dispatchSimple(int32_t type, DisplayCharacter* character, int32_t cursorIndex, float x, float y,
                                    int32_t pressed, bool ask) {
    if (!character) return;
    SwfPtr<DisplayCharacter> hold(character);
    FlashInputEvent event;
    event.type = type;
    event.character = character;
    event.cursorIndex = cursorIndex;
    event.x = x;
    event.y = y;
    event.pressed = pressed;
    if (ask && !accepts(event)) return;
    dispatchEvent(event);
}

void FlashMovieHost::dispatchEvent(FlashInputEvent& event) {
    SwfPtr<DisplayCharacter> hold(event.character);
    if (listener_) listener_->onEvent(event);
    // The listener gets the event by reference, so it can end the dispatch by setting consumed or
    // by clearing the character.
    if (event.consumed || !event.character) return;
    if (event.character->classId == kButtonInstanceClass) {
        // A button symbol changes state and runs its own condition blocks.
        EventRecord record;
        switch (event.type) {
        case FlashInputEvent::PRESS: record.id = EVENT_PRESS; break;
        case FlashInputEvent::RELEASE: record.id = EVENT_RELEASE; break;
        case FlashInputEvent::RELEASE_OUTSIDE: record.id = EVENT_RELEASE_OUTSIDE; break;
        case FlashInputEvent::ROLL_OVER: record.id = EVENT_ROLL_OVER; break;
        case FlashInputEvent::ROLL_OUT: record.id = EVENT_ROLL_OUT; break;
        case FlashInputEvent::DRAG_OVER: record.id = EVENT_DRAG_OVER; break;
        case FlashInputEvent::DRAG_OUT: record.id = EVENT_DRAG_OUT; break;
        // Focus, move and click events have no button condition, so a button symbol ignores them
        // and only the listener sees them.
        default: return;
        }
        event.character->callEventHandler(record);
        return;
    }
    const char* method = flashEventMethodName(event.type);
    if (!method) return;
    // A clip's own method; a shape or text answers through the clip it sits in.
    DisplayCharacter* receiver = event.character;
    // Only the direct parent is tried: a shape whose parent is not a clip gets no script call.
    if (!receiver->isA(CLASS_SPRITE)) {
        DisplayCharacter* parent = receiver->getParent();
        receiver = parent && parent->isA(CLASS_SPRITE) ? parent : nullptr;
    }
    if (receiver) callMethod(receiver, method, nullptr, 0);
}

// Takes the focus from the old character before offering it to the new one. If the listener then
// refuses the focus-in, the cursor ends with no focus at all rather than with the old one. With
// FLASH_BUTTONS the focus changes without labels, events or questions to the listener.
void FlashMovieHost::setFocus(const CharacterHandle& handle, int32_t cursorIndex) {
    if (cursorIndex < 0 || cursorIndex >= kCursorCount) return;
    Cursor& c = cursors_[cursorIndex];
    SwfPtr<DisplayCharacter> next(handle.resolve());
    if (next.get() == c.focus.get()) return;
    const bool animate = !(inputFlags_ & FLASH_BUTTONS);
    SwfPtr<DisplayCharacter> old(c.focus);
    // A character that was disabled while it had the focus loses it without a label or event.
    if (animate && old && old->isEnabled()) {
        playLabel(old.get(), "focus_out");
        dispatchSimple(FlashInputEvent::FOCUS_OUT, old.get(), cursorIndex, 0, 0, c.pressed, false);
    }
    // The new focus is stored before the listener is asked, so a listener that reads the cursor
    // already finds it there.
    c.focus = next;
    if (!animate || !next) return;
    FlashInputEvent event;
    event.type = FlashInputEvent::FOCUS_IN;
    event.character = next.get();
    event.cursorIndex = cursorIndex;
    event.pressed = c.pressed;
    if (accepts(event)) {
        playLabel(next.get(), "focus_in");
        dispatchEvent(event);
    } else {
        c.focus.reset();
    }
}

// Compares the new report with the stored one to find presses, releases and moves. The order is
// fixed: pick, focus, roll, drag, then press, release or move, since each step uses what the one
// before left in the cursor. The pressed field is expected to be 0 or 1; a held value of 2 would
// count as a new press with each report.
void FlashMovieHost::receiveCursorState(const FlashCursorState& state, int32_t index) {
    if (index < 0 || index >= kCursorCount) return;
    Cursor& c = cursors_[index];
    const float previousX = c.x;
    const float previousY = c.y;
    const uint8_t previousPressed = c.pressed;
    // Stored before the early returns below, so reports that produce no events still count as the
    // previous state. A finger put down while the cursor is disabled is therefore not taken for a
    // new press once it is enabled.
    c.x = state.x;
    c.y = state.y;
    c.pressed = state.pressed;

    SwfPtr<RootMovie> root(rootMovie_);
    float x = state.x;
    float y = state.y;
    if (root) {
        root->setScreenPointer(x, y, index);
        // From here x and y are movie pixels, while state.x and state.y stay in screen pixels and
        // serve to detect movement.
        root->screenToMovie(&x, &y);
    }
    // Events go to the listener first: a host without one takes no input.
    if (!c.enabled || !listener_ || !root) return;
    SwfPtr<DisplayCharacter> rootCharacter(rootHandle_.resolve());
    if (!rootCharacter) return;
    // Reports that arrive while a click is pending produce no events, and they are not replayed
    // later: a press made during the wait is already stored as the previous state.
    if ((inputFlags_ & WAIT_FOR_CLICK) && c.pendingClick) return;
    root->setMouseState(int32_t(x), int32_t(y), 0);

    // From 0 to 1 is a press and from 1 to 0 a release; 1 to 1 at another position is a move. A
    // pointer that moves without being pressed is never "moved" here.
    const bool press = state.pressed && previousPressed != 1;
    const bool release = !state.pressed && previousPressed != 0;
    const bool moved = state.pressed && (state.x != previousX || state.y != previousY);

    // The hit test runs in the space the display uses: the movie centred on the eye's axis.
    const int32_t halfW = int32_t(root->getMovieWidth()) / 2;
    const int32_t halfH = int32_t(root->getMovieHeight()) / 2;
    RenderHandler* handler = swf_get_render_handler();
    SwfMatrix4 centre;
    // Twenty twips make one pixel. For a movie 1280 pixels wide halfW is 640, so the shift is
    // -12800 twips. The transform pushed next must be popped after the pick, so no return may come
    // between the two.
    centre.translate(float(-halfW * 20), float(-halfH * 20), 0.0f);
    if (handler) handler->push3DTransform(centre.m, nullptr);
    const float focal = handler ? handler->focalLength : 1000.0f;
    // The first three numbers are the eye, the last three the cursor's point in the movie plane,
    // measured from the centre. With halfW 640, a cursor at x 700 gives (700 - 640) * 20 = 1200.
    const float pickRay[6] = {0.0f, 0.0f, -focal, (x - float(halfW)) * 20.0f, (y - float(halfH)) * 20.0f, 0.0f};
    DisplayCharacter* pickRoot = (inputFlags_ & PICK_FROM_ROOT_SPRITE) ? root->getRootClip() : rootCharacter.get();
    SwfPtr<DisplayCharacter> hit(pickRoot ? pickRoot->getTopmostMouseEntity(x * 20.0f, y * 20.0f, pickRay) : nullptr);
    if (handler) handler->pop3DTransform();

    // Focus.
    bool focusMoves;
    if (c.pressedCharacter) {
        // While a character is held, the focus stays on it unless FOCUS_FOLLOWS_DRAG is set and
        // the cursor has moved onto something. Otherwise the focus follows the pointer with each
        // report, or with FOCUS_ON_PRESS waits for a press or such a drag.
        focusMoves = (inputFlags_ & FOCUS_FOLLOWS_DRAG) && hit && moved;
    } else {
        focusMoves = !(inputFlags_ & FOCUS_ON_PRESS) || press || ((inputFlags_ & FOCUS_FOLLOWS_DRAG) && moved && hit);
    }
    bool focusChanged = false;
    if (focusMoves) {
        DisplayCharacter* before = c.focus.get();
        setFocus(CharacterHandle(hit.get()), index);
        // The outcome is compared, not the request, because the listener may have refused the
        // focus and left the cursor without one.
        focusChanged = c.focus.get() != before;
    }

    // Pressing or releasing elsewhere cancels a click that still waits for its animation.
    if ((press || release) && c.pendingClick && c.pendingClick.get() != c.focus.get()) c.pendingClick.reset();
    // A held character that stops being a mouse target no longer keeps the focus from moving.
    if (c.pressedCharacter && !c.pressedCharacter->isMouseTarget()) c.pressedCharacter.reset();

    // Rolls follow the focus rather than the pointer: with FOCUS_ON_PRESS, passing over a clip
    // without pressing sends no roll event.
    if (focusChanged) {
        if (c.hovered && c.hovered->isMouseTarget())
            dispatchSimple(FlashInputEvent::ROLL_OUT, c.hovered.get(), index, 0, 0, c.pressed, true);
        if (hit && hit->isMouseTarget()) dispatchSimple(FlashInputEvent::ROLL_OVER, hit.get(), index, 0, 0, c.pressed, true);
    }
    if (moved && c.focus) {
        DisplayCharacter* focus = c.focus.get();
        // c.hovered still holds the hit of the previous report. If the focus was under the cursor
        // then and is not now, that is a drag out; the reverse is a drag over. This is why
        // c.hovered is rewritten only after these tests.
        if (focus == c.hovered.get() && hit.get() != focus && focus->isMouseTarget())
            dispatchSimple(FlashInputEvent::DRAG_OUT, focus, index, 0, 0, c.pressed, true);
        else if (focus != c.hovered.get() && focus == hit.get() && focus->isMouseTarget())
            dispatchSimple(FlashInputEvent::DRAG_OVER, focus, index, 0, 0, c.pressed, true);
    }
    c.hovered = hit;

    SwfPtr<DisplayCharacter> focus(c.focus);
    if (!focus || !focus->isMouseTarget()) return;
    SwfMatrix inverse;
    // The world matrix is undone so that listeners get the position in the character's own twips.
    inverse.setInverse(focus->getWorldMatrix());
    float localX = 0, localY = 0;
    inverse.transformPoint(x * 20.0f, y * 20.0f, &localX, &localY);
    const bool buttons = (inputFlags_ & FLASH_BUTTONS) != 0;
    const bool anywhere = (inputFlags_ & PRESS_ANYWHERE) != 0;
    if (press) {
        if (!anywhere && !hit) {
            c.focus.reset();
            c.pressedCharacter.reset();
            return;
        }
        // The label comes first, so the listener and the script find the clip already in its
        // pressed frame.
        if (!buttons) playLabel(focus.get(), "pressed");
        dispatchSimple(FlashInputEvent::PRESS, focus.get(), index, localX, localY, c.pressed, false);
        c.pressedCharacter = focus;
    } else if (release) {
        // Letting go away from the focused character sends no RELEASE and no click, and drops the
        // focus without a focus-out. With PRESS_ANYWHERE the release counts wherever the cursor
        // is.
        if (!anywhere && focus.get() != hit.get()) {
            dispatchSimple(FlashInputEvent::RELEASE_OUTSIDE, focus.get(), index, localX, localY, c.pressed, false);
            c.focus.reset();
            c.pressedCharacter.reset();
            return;
        }
        FlashInputEvent event;
        event.type = FlashInputEvent::RELEASE;
        event.character = focus.get();
        event.cursorIndex = index;
        event.x = localX;
        event.y = localY;
        event.pressed = c.pressed;
        // A refused release sends neither the release nor the click, but the character is still
        // let go below.
        if (accepts(event)) {
            if (buttons) {
                dispatchEvent(event);
                dispatchSimple(FlashInputEvent::CLICKED, focus.get(), index, localX, localY, c.pressed, false);
            } else if (playLabel(focus.get(), "released") || playLabel(focus.get(), "clicked")) {
                // The click waits until the animation has stopped (see update).
                dispatchEvent(event);
                c.pendingClick = focus;
            } else {
                dispatchEvent(event);
                dispatchSimple(FlashInputEvent::CLICKED, focus.get(), index, localX, localY, c.pressed, false);
            }
        }
        c.pressedCharacter.reset();
    } else if (moved) {
        if (!buttons) dispatchSimple(FlashInputEvent::MOVE, focus.get(), index, localX, localY, c.pressed, false);
        // A drag that brings the focus to another character makes that one the held character.
        c.pressedCharacter = focus;
    } else if (!anywhere && !hit && !c.pressedCharacter) {
        c.focus.reset();
    }
}

CharacterHandle FlashMovieHost::getRootHandle() const {
    return CharacterHandle(rootMovie_ ? rootMovie_->getRootClip() : nullptr);
}

DisplayCharacter* FlashMovieHost::topSprite() const {
    return rootMovie_ ? rootMovie_->getRootClip() : nullptr;
}

// Exact paths from both starting points are tried before the wider search, so a real path wins
// over a chance match deeper in the tree. A null start is skipped, and a path that leads to
// something other than a display character does not count as found.
DisplayCharacter* FlashMovieHost::findCharacter(const char* dottedName, DisplayCharacter* start) {
    if (!dottedName || !*dottedName) return nullptr;
    DisplayCharacter* top = topSprite();
    for (DisplayCharacter* from : {start, top}) {
        if (!from) continue;
        ASObject* found = from->resolvePath(dottedName);
        if (found && found->isA(CLASS_DISPLAY_CHARACTER)) return static_cast<DisplayCharacter*>(found);
    }
    for (DisplayCharacter* from : {start, top}) {
        if (!from) continue;
        if (DisplayCharacter* found = searchByName(from, dottedName)) return found;
    }
    return nullptr;
}

// A level that does not match passes the name on unchanged, so clips in between may be left out:
// "panel.ok" finds "ok" inside "box" inside "panel". Below a match only the remainder is looked
// for. The lists are members shared by all searches, so one search must not start inside another.
DisplayCharacter* FlashMovieHost::searchByName(DisplayCharacter* root, const char* name) {
    // Level by level: each entry carries what is left of the name below it. Work is bounded by
    // the characters of the tree (each is queued once per search).
    searchEntries_.clear();
    searchLevels_.clear();
    searchEntries_.pushBack(SearchEntry{root, name});
    int32_t levelStart = 0;
    while (levelStart < searchEntries_.size()) {
        searchLevels_.pushBack(levelStart);
        // Fixed before the loop, so the children added during it form the next level.
        const int32_t levelEnd = searchEntries_.size();
        for (int32_t i = levelStart; i < levelEnd; ++i) {
            DisplayCharacter* character = searchEntries_[i].character;
            const char* rest = searchEntries_[i].rest;
            const char* dot = std::strchr(rest, '.');
            const int32_t length = dot ? int32_t(dot - rest) : int32_t(std::strlen(rest));
            const SwfString& own = character->name();
            // Equal lengths are required first, so "ok" does not match "okay".
            if (own.length() == length && std::memcmp(own.c_str(), rest, size_t(length)) == 0) {
                if (!dot) {
                    searchEntries_.clear();
                    searchLevels_.clear();
                    return character;
                }
                rest = dot + 1;
            }
            if (!character->isA(CLASS_SPRITE)) continue;
            DisplayList& list = static_cast<sprite*>(character)->displayList();
            for (int32_t k = 0; k < list.size(); ++k)
                if (DisplayCharacter* child = list.at(k)) searchEntries_.pushBack(SearchEntry{child, rest});
        }
        levelStart = levelEnd;
    }
    searchEntries_.clear();
    searchLevels_.clear();
    return nullptr;
}

CharacterHandle FlashMovieHost::makeHandle(const char* dottedName, const CharacterHandle& relativeTo) {
    return CharacterHandle(findCharacter(dottedName, relativeTo.resolve()));
}

int32_t FlashMovieHost::collectCharacters(SwfArray<CharacterHandle>* result, const CharacterHandle& from,
                                          const char* pattern, uint32_t flags) {
    if (!result) return 0;
    // Handles from an earlier call are dropped even when the starting handle is empty and nothing
    // is added.
    result->clear();
    int32_t added = 0;
    if (DisplayCharacter* character = from.resolve()) collectBelow(result, character, pattern, flags, &added);
    return added;
}

void FlashMovieHost::collectBelow(SwfArray<CharacterHandle>* result, DisplayCharacter* character, const char* pattern,
                                  uint32_t flags, int32_t* added) {
    const bool isSprite = character->isA(CLASS_SPRITE);
    // These tests end the walk of the branch; the name tests only skip the character.
    if ((flags & COLLECT_VISIBLE) && !character->visible) return;
    if ((flags & COLLECT_SPRITES) && !isSprite) return;
    if ((flags & COLLECT_ENABLED) && isSprite && !static_cast<sprite*>(character)->enabled) return;
    bool passes = true;
    // The pattern may stand anywhere in the name: "btn" passes both "btn_ok" and "my_btn". A clip
    // that fails here is left out, but its children are still visited.
    if (pattern && *pattern && !std::strstr(character->name().c_str(), pattern)) passes = false;
    if ((flags & COLLECT_NAMED) && character->name().empty()) passes = false;
    if (passes && result->pushBack(CharacterHandle(character))) ++*added;
    if (!isSprite) return;
    SwfPtr<DisplayCharacter> hold(character);
    DisplayList& list = static_cast<sprite*>(character)->displayList();
    for (int32_t k = 0; k < list.size(); ++k)
        if (DisplayCharacter* child = list.at(k)) collectBelow(result, child, pattern, flags, added);
}

void FlashMovieHost::preloadGlyphs(const CharacterHandle& handle) {
    // A handle that no longer resolves falls back to the whole movie, like an empty one.
    CharacterHandle from(handle.resolve() ? handle : rootHandle_);
    SwfArray<CharacterHandle> all;
    collectCharacters(&all, from, nullptr, COLLECT_ALL);
    for (CharacterHandle& h : all) {
        // Each handle is resolved again, as its character may have gone since the list was made.
        DisplayCharacter* character = h.resolve();
        if (character && character->isA(CLASS_EDIT_TEXT)) h.preloadGlyphs();
    }
}

void FlashMovieHost::releaseBitmapTextures() {
    MovieDefinitionSub* definition = rootMovie_ ? rootMovie_->getMovieDefinition() : nullptr;
    if (!definition) return;
    for (int i = 0; i < definition->getBitmapInfoCount(); ++i)
        if (BitmapInfo* info = definition->getBitmapInfo(i)) info->releaseResources();
}

void FlashMovieHost::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (rootMovie_) rootMovie_->setViewport(x, y, width, height);
}

void FlashMovieHost::setViewportFitted(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fitMode) {
    if (rootMovie_) rootMovie_->setDisplayViewport(x, y, width, height, fitMode);
}

void FlashMovieHost::display(int32_t) {
    if (rootMovie_) rootMovie_->display();
}

void FlashMovieHost::processPendingDisplays() {
    if (rootMovie_) rootMovie_->displayPending();
}

void FlashMovieHost::onFSCommand(const char* command, const char* arguments) {
    // Null strings become empty ones, so a listener can read both without testing them.
    if (listener_) listener_->onFSCommand(command ? command : "", arguments ? arguments : "");
}

void FlashMovieHost::setCursorEnabled(int32_t index, bool enabled) {
    if (index >= 0 && index < kCursorCount) cursors_[index].enabled = enabled ? 1 : 0;
}

} // namespace swfplayer
