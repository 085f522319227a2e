/*
 * Keeps one clip's children in drawing order, places, moves, replaces and removes them, and draws
 * and advances them. The array holds strong references and is normally sorted by depth, which
 * depthOrdered_ records; while it is set, lookups use a binary search, otherwise a scan. Sorting
 * by camera distance may clear the flag, and adding, replacing or changing a depth restores the
 * order first. Removal goes through one routine that unloads the subtree, fires the events and
 * then takes the character out. Event handlers and scripts can change the list while it is being
 * worked on, so indices are looked up again and characters are held during such calls.
 */
#include "swfplayer/display/DisplayList.h"

#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/display/FilterList.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cstdio>

namespace swfplayer {

// The name index refers to characters by plain pointer, so it goes before the references that keep
// them alive. Unlike clear(), this only drops the references: no unload events are fired here.
DisplayList::~DisplayList() {
    swf_destroy(nameIndex_);
    nameIndex_ = nullptr;
    characters_.clear();
}

// Index of the first character whose depth is at least the given one, or -1 when there is none.
// The list must be in depth order. With depths 1, 4, 4, 9, asking for 4 gives index 1, 5 gives 3
// and 10 gives -1, so callers must read -1 as "append", not as "front".
int32_t DisplayList::lowerBound(int32_t depth) const {
    int32_t low = 0;
    int32_t high = characters_.size();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (int32_t(characters_[middle]->depth) < depth) low = middle + 1;
        else high = middle;
    }
    return low < characters_.size() ? low : -1;
}

// Several characters may share a depth; the first in list order is found. The list is not
// reordered for the lookup, so a drawing order made by distance survives it.
int32_t DisplayList::findDepth(int32_t depth) const {
    if (depthOrdered_) {
        const int32_t index = lowerBound(depth);
        return index >= 0 && characters_[index]->depth == depth ? index : -1;
    }
    for (int32_t i = 0; i < characters_.size(); ++i)
        if (characters_[i]->depth == depth) return i;
    return -1;
}

namespace {

// Insertion sort: stable, and the lists of one clip are short.
template <typename Before>
void sortCharacters(SwfArray<SwfPtr<DisplayCharacter>>& characters, Before before) {
    // The comparison must be strict: equal characters are then never exchanged and keep their
    // order. An already sorted list costs one comparison per character.
    for (int32_t i = 1; i < characters.size(); ++i) {
        for (int32_t j = i; j > 0 && before(*characters[j], *characters[j - 1]); --j) {
            // The references are moved through a holder rather than exchanged by raw pointer, so
            // each slot goes on owning exactly one character.
            SwfPtr<DisplayCharacter> held(static_cast<SwfPtr<DisplayCharacter>&&>(characters[j]));
            characters[j] = static_cast<SwfPtr<DisplayCharacter>&&>(characters[j - 1]);
            characters[j - 1] = static_cast<SwfPtr<DisplayCharacter>&&>(held);
        }
    }
}

// A character without extras has never been given a distance and counts as 0, the same as the
// default in the extras.
float cameraDistance(const DisplayCharacter& c) {
    return c.extras() ? c.extras()->cameraDistance : 0.0f;
}

} // namespace

void DisplayList::restoreDepthOrder() {
    if (depthOrdered_) return;
    sortCharacters(characters_, [](const DisplayCharacter& a, const DisplayCharacter& b) { return a.depth < b.depth; });
    depthOrdered_ = true;
}

// The greatest distance comes first, and since drawing runs from the front of the list, nearer
// characters cover farther ones.
void DisplayList::sortByDistance() {
    sortCharacters(characters_, [](const DisplayCharacter& a, const DisplayCharacter& b) {
        return cameraDistance(a) > cameraDistance(b);
    });
    // The flag is worked out again rather than just cleared, because the distance order may agree
    // with the depths. Depths 1 and 2 at distances 9 and 5 stay in place and keep the binary
    // search; at distances 5 and 9 they change places and lookups fall back to scanning.
    bool ordered = true;
    for (int32_t i = 1; i < characters_.size() && ordered; ++i)
        ordered = characters_[i - 1]->depth <= characters_[i]->depth;
    depthOrdered_ = ordered;
}

int32_t DisplayList::indexOf(const DisplayCharacter* character) const {
    for (int32_t i = 0; i < characters_.size(); ++i)
        if (characters_[i].get() == character) return i;
    return -1;
}

DisplayCharacter* DisplayList::getCharacterAtDepth(int32_t depth) const {
    const int32_t index = findDepth(depth);
    return index < 0 ? nullptr : characters_[index].get();
}

DisplayCharacter* DisplayList::findByName(const SwfString& name) const {
    for (const SwfPtr<DisplayCharacter>& character : characters_)
        if (character->name().equals(name)) return character.get();
    return nullptr;
}

DisplayCharacter* DisplayList::indexed(const SwfString& name) const {
    DisplayCharacter* const* found = nameIndex_->find(name);
    return found ? *found : nullptr;
}

// Null transforms mean the shared identities here, whereas a move leaves the current value alone.
// Without replace, a character already at this depth stays, and the new one goes in front of it,
// since the insertion point is the first of equal depths.
void DisplayList::addDisplayObject(DisplayCharacter* character, int32_t depth, bool replace,
                                   const SwfCxform* colorTransform, const SwfMatrix* matrix,
                                   const CharacterEffect* effect, float ratio, int32_t clipDepth) {
    if (!character) return;
    // The character may be held by nobody else yet: keep it alive through the removal below.
    SwfPtr<DisplayCharacter> keep(character);
    restoreDepthOrder();
    int32_t index = lowerBound(depth);
    if (replace && index >= 0 && characters_[index]->depth == depth) {
        removeAt(index);
        // The removal runs event handlers that may add or remove children, so the earlier index
        // can no longer be relied on.
        index = lowerBound(depth);
    }
    character->depth = uint16_t(depth);
    const SwfCxform* cx = colorTransform ? colorTransform : &DisplayCharacter::identityColorTransform();
    if (&character->colorTransform() != cx) character->shareColorTransform(cx);
    const SwfMatrix* m = matrix ? matrix : &DisplayCharacter::identityMatrix();
    if (&character->matrix() != m) character->shareMatrix(m);
    character->shareEffect(effect);
    character->ratio = ratio;
    character->clipDepth = uint16_t(clipDepth);

    if (index < 0) characters_.pushBack(keep);
    else characters_.insert(index, keep);

    const SwfString& name = character->name();
    if (!name.empty()) {
        if (!nameIndex_) nameIndex_ = swf_make<NameIndex>();
        // The first character to bring a name keeps the entry; a later one of the same name is
        // still on the list but not in the index. The index is made with the first named child, so
        // a list of unnamed ones has none.
        if (nameIndex_ && !nameIndex_->contains(name)) nameIndex_->add(SwfString(name), character);
    }

    // A movie clip places its first frame's children and queues its first frame's actions now.
    character->executeFrameTags(0, false);

    // Registered only after the first frame has been executed; removeAt takes the character off
    // the listeners again.
    if (character->wantsKeyEvents())
        if (RootMovie* root = character->getRootMovie()) root->keyListeners().add(character);
}

void DisplayList::moveDisplayObject(int32_t depth, const SwfCxform* colorTransform, const SwfMatrix* matrix,
                                    const CharacterEffect* effect, float ratio) {
    if (characters_.empty()) {
        swf_log("error: moveDisplayObject() -- no objects on display list\n");
        return;
    }
    const int32_t index = findDepth(depth);
    if (index < 0) {
        // A depth past the deepest child is passed over in silence; one between children is said.
        if (depthOrdered_ && lowerBound(depth) < 0) return;
        swf_log("error: moveDisplayObject() -- no object at depth %d\n", depth);
        return;
    }
    DisplayCharacter* character = characters_[index].get();
    if (!character->acceptsTimelineMoves()) return;
    // A null argument keeps what the character has. The address comparison skips the work when the
    // same placement record is given again.
    if (colorTransform && colorTransform != &character->colorTransform()) character->shareColorTransform(colorTransform);
    if (matrix && matrix != &character->matrix()) character->shareMatrix(matrix);
    if (effect && effect != &character->effect()) character->shareEffect(effect);
    character->ratio = ratio;
}

// Puts a new character at a depth and lets it inherit from the old one whatever transform, colour
// or effect the caller leaves null. If nothing stands at that depth, it works as a plain add.
void DisplayList::replaceDisplayObject(DisplayCharacter* character, int32_t depth, const SwfCxform* colorTransform,
                                       const SwfMatrix* matrix, const CharacterEffect* effect, float ratio,
                                       int32_t clipDepth) {
    if (!character) return;
    restoreDepthOrder();
    const int32_t index = lowerBound(depth);
    if (index < 0) {
        addDisplayObject(character, depth, true, colorTransform, matrix, effect, ratio, clipDepth);
        return;
    }
    // The old character's values are copied aside: it may die in the replacement.
    DisplayCharacter* old = characters_[index]->depth == depth ? characters_[index].get() : nullptr;
    SwfMatrix oldMatrix;
    SwfCxform oldColorTransform;
    CharacterEffect oldEffect;
    // These pointers are used later only for values the old character did not own. A value it
    // owned lies in its extras and may go with it, so that case uses the copies above.
    const SwfMatrix* sharedMatrix = nullptr;
    const SwfCxform* sharedColorTransform = nullptr;
    const CharacterEffect* sharedEffect = nullptr;
    bool ownMatrix = false, ownColorTransform = false, ownEffect = false;
    if (old) {
        oldMatrix = old->matrix();
        oldColorTransform = old->colorTransform();
        oldEffect.blendMode = old->effect().blendMode;
        copyFilterList(oldEffect.filters, old->effect().filters);
        ownMatrix = old->ownsMatrix();
        ownColorTransform = old->ownsColorTransform();
        ownEffect = old->ownsEffect();
        // Placement records of the definition and the shared identities outlive the old one.
        sharedMatrix = &old->matrix();
        sharedColorTransform = &old->colorTransform();
        sharedEffect = &old->effect();
    }
    SwfPtr<DisplayCharacter> keep(character);
    addDisplayObject(character, depth, true, colorTransform, matrix, effect, ratio, clipDepth);
    // From here on the old pointer serves only as a flag, as the character behind it may already
    // be gone.
    if (!old) return;
    if (!colorTransform) {
        if (ownColorTransform) character->setColorTransform(oldColorTransform);
        else character->shareColorTransform(sharedColorTransform);
    }
    if (!matrix) {
        if (ownMatrix) character->setMatrix(oldMatrix);
        else character->shareMatrix(sharedMatrix);
    }
    if (!effect) {
        if (ownEffect) character->setEffect(oldEffect);
        else character->shareEffect(sharedEffect);
    }
}

// An id of -1 takes the first character at the depth, whatever its id. Any other id must match as
// well, which lets one of several characters at the same depth be picked out.
void DisplayList::removeDisplayObject(int32_t depth, int32_t id) {
    const int32_t index = findDepth(depth);
    if (index < 0) return;
    if (id == -1) {
        removeAt(index);
        return;
    }
    // Out of depth order the children of one depth need not stand together.
    for (int32_t i = index; i < characters_.size() && (!depthOrdered_ || characters_[i]->depth == depth); ++i) {
        if (characters_[i]->depth != depth || characters_[i]->id != id) continue;
        removeAt(i);
        return;
    }
    swf_log("removeDisplayObject: no character at depth %d with id %d\n", depth, id);
}

void DisplayList::remove(DisplayCharacter* character) {
    const int32_t index = indexOf(character);
    if (index >= 0) removeAt(index);
}

// The order matters: children unload first, then this character gets its events while it still has
// its depth and its place in the list, and only afterwards is it unregistered and taken out.
void DisplayList::removeAt(int32_t index) {
    if (!characters_.inRange(index)) return;
    // Keeps the character alive through its own handlers and past the moment the list lets go of
    // it.
    SwfPtr<DisplayCharacter> character(characters_[index]);
    // A movie clip empties its own list first: a subtree unloads from the bottom up.
    character->clearDisplayList();
    EventRecord event;
    event.id = EVENT_KILL_FOCUS;
    character->callEventHandler(event);
    event.id = EVENT_UNLOAD;
    character->callEventHandler(event);
    character->depth = 0;
    if (RootMovie* root = character->getRootMovie()) root->keyListeners().remove(character.get());
    // The handlers may have changed the list: find the character again.
    if (nameIndex_ && !character->name().empty()) nameIndex_->remove(character->name());
    const int32_t at = characters_.inRange(index) && characters_[index].get() == character.get() ? index : indexOf(character.get());
    if (at >= 0) characters_.removeAt(at);
    // Ours and at most one other: nothing the next collection reaches can still need it.
    if (character->getRefCount() <= 2)
        if (SwfPlayer* player = character->getPlayer()) player->markUnreached(character.get());
}

// Returns the number of children at the start, which is more than were removed if the loop stops
// early.
int32_t DisplayList::clear() {
    const int32_t count = characters_.size();
    while (!characters_.empty()) {
        const int32_t before = characters_.size();
        removeAt(0);
        // An unload handler that put something back must not keep this loop going forever.
        if (characters_.size() >= before) break;
    }
    return count;
}

void DisplayList::retainDepths(const SwfArray<int32_t>& depths) {
    int32_t i = 0;
    while (i < characters_.size()) {
        bool kept = false;
        for (int32_t depth : depths)
            if (depth == characters_[i]->depth) kept = true;
        if (kept) {
            ++i;
            continue;
        }
        const int32_t before = characters_.size();
        removeAt(i);
        // After a removal the next character slides into this index, so the index advances only
        // when the list did not shrink. Keeping depths 1 and 3 of 1, 2, 3 removes index 1, then
        // finds depth 3 at that same index.
        if (characters_.size() >= before) ++i;
    }
}

void DisplayList::swapPositions(DisplayCharacter* a, DisplayCharacter* b) {
    if (a == b) return;
    const int32_t i = indexOf(a);
    const int32_t j = indexOf(b);
    if (i < 0 || j < 0) return;
    SwfPtr<DisplayCharacter> held(static_cast<SwfPtr<DisplayCharacter>&&>(characters_[i]));
    characters_[i] = static_cast<SwfPtr<DisplayCharacter>&&>(characters_[j]);
    characters_[j] = static_cast<SwfPtr<DisplayCharacter>&&>(held);
}

void DisplayList::changeDepth(DisplayCharacter* character, int32_t depth) {
    const int32_t index = indexOf(character);
    // A character of another list (or none) would otherwise be inserted here with no removal.
    if (index < 0) return;
    // The list may hold the last reference, so this one carries the character from the removal to
    // the insertion. No unload events are fired, as it stays on the list.
    SwfPtr<DisplayCharacter> held(characters_[index]);
    characters_.removeAt(index);
    restoreDepthOrder();
    character->depth = uint16_t(depth);
    // Searched after the character was taken out, so its old position cannot affect the result. It
    // lands in front of others with the same depth.
    const int32_t at = lowerBound(depth);
    if (at < 0) characters_.pushBack(held);
    else characters_.insert(at, held);
}

// One above the deepest child, but never below kFirstScriptDepth: a list whose deepest child is
// under that value gives kFirstScriptDepth itself, and one reaching kFirstScriptDepth + 4 gives
// kFirstScriptDepth + 5.
int32_t DisplayList::getNextHighestDepth() const {
    if (characters_.empty()) return kFirstScriptDepth;
    int32_t highest = characters_.back()->depth;
    if (!depthOrdered_)
        for (const SwfPtr<DisplayCharacter>& character : characters_)
            if (character->depth > highest) highest = character->depth;
    return (highest > kFirstScriptDepth - 1 ? highest : kFirstScriptDepth - 1) + 1;
}

void DisplayList::constructAll(SwfPlayer* player) {
    if (!player) return;
    SwfArray<SwfPtr<ASObject>>& stack = player->scratchStack();
    // The stack is shared by the whole player, and a child's call may use it again for its own
    // children. Each pass therefore stops at the size it found, leaving the entries of outer
    // passes untouched.
    const int32_t base = stack.size();
    // Pushed from the back so that the front child is popped first. The strong references form a
    // snapshot: the list may change during the calls without upsetting the pass.
    for (int32_t i = characters_.size() - 1; i >= 0; --i) stack.pushBack(SwfPtr<ASObject>(characters_[i].get()));
    while (stack.size() > base) {
        // Taken off the stack before the call, because a nested pass pushes onto and pops from the
        // same array.
        SwfPtr<ASObject> object(static_cast<SwfPtr<ASObject>&&>(stack.back()));
        stack.popBack();
        static_cast<DisplayCharacter*>(object.get())->constructOnce();
    }
}

bool DisplayList::advance(SwfPlayer* player, float seconds) {
    if (!player) return false;
    SwfArray<SwfPtr<ASObject>>& stack = player->scratchStack();
    const int32_t base = stack.size();
    for (int32_t i = characters_.size() - 1; i >= 0; --i) stack.pushBack(SwfPtr<ASObject>(characters_[i].get()));
    bool more = false;
    while (stack.size() > base) {
        SwfPtr<ASObject> object(static_cast<SwfPtr<ASObject>&&>(stack.back()));
        stack.popBack();
        DisplayCharacter* child = static_cast<DisplayCharacter*>(object.get());
        // Tested when its turn comes, not when the snapshot is taken, so a change made by an
        // earlier sibling counts.
        if (!child->needsAdvance) continue;
        child->advance(seconds);
        // Read again after the call, since advancing may settle the child. The result tells the
        // caller whether a child that was advanced still wants more.
        more = more || child->needsAdvance;
    }
    return more;
}

// Draws from front to back of the list, so later characters cover earlier ones. A character with a
// clip depth is submitted as a mask and limits those after it up to and including that depth: with
// clip depth 5, depths 3 to 5 are masked, and a visible one at 6 switches the mask off first.
void DisplayList::display(bool matrixDirty, bool colorTransformDirty, SwfPlayer* player) {
    RenderHandler* handler = swf_get_render_handler();
    bool maskActive = false;
    int32_t maskEnd = 0;
    for (int32_t i = 0; i < characters_.size(); ++i) {
        SwfPtr<DisplayCharacter> character(characters_[i]);
        // Set before the visibility test, so a hidden child does not come back later with a stale
        // world transform.
        if (matrixDirty) character->worldMatrixDirty = true;
        if (colorTransformDirty) character->worldColorTransformDirty = true;
        const SwfCxform& cx = character->colorTransform();
        // Zero in both alpha entries, factor and addend, makes the character fully transparent, so
        // its drawing is skipped along with its subtree.
        if (!character->visible || (cx.m[3][0] == 0 && cx.m[3][1] == 0)) continue;
        if (maskActive && character->depth > maskEnd) {
            if (handler) handler->disableMask();
            maskActive = false;
        }
        const bool mask = character->clipDepth != 0;
        bool restoreBlend = false;
        uint32_t blendMode = 0;
        if (mask) {
            // The blend mode in force is noted before the mask is submitted and set again
            // afterwards, so that what follows is drawn with the surrounding mode.
            if (player && !player->blendModeStack().empty()) {
                restoreBlend = true;
                blendMode = player->blendModeStack().back();
            }
            if (handler) handler->beginSubmitMask();
        }
        character->display();
        if (mask) {
            if (handler) {
                handler->endSubmitMask();
                if (restoreBlend) handler->setBlendMode(int32_t(blendMode));
            }
            maskActive = true;
            maskEnd = character->clipDepth;
        }
    }
    // Ends a mask that reached past the last drawn character, which would otherwise stay active
    // for whatever is drawn next.
    if (maskActive && handler) handler->disableMask();
}

void DisplayList::dump(SwfString& indent) const {
    indent.append("  ");
    std::printf("%s*** displaylist ***\n", indent.c_str());
    for (const SwfPtr<DisplayCharacter>& character : characters_) {
        if (character->name().empty()) std::printf("%s<noname>\n", indent.c_str());
        else std::printf("%s%s\n", indent.c_str(), character->name().c_str());
    }
    // Takes back the two spaces added above, so the caller's indent is unchanged on return.
    indent.resize(indent.length() - 2);
    std::fflush(stdout);
}

} // namespace swfplayer
