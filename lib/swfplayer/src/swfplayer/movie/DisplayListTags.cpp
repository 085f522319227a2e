/*
 * Loads the tags that place, move, replace and remove display objects or set the background, and
 * runs them on a sprite. A loader turns stream bytes into a tag object and hands it to the movie
 * definition; execute applies it later, and executeStateReverse takes a placement or removal back.
 * For that a place tag notes the last matrix and colour transform at its depth before recording
 * its own, so tags must be loaded in timeline order. Replaces and removes instead look up the
 * earlier placement through the sprite and run it again.
 */
#include "swfplayer/movie/DisplayListTags.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/display/FilterList.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/EventRecord.h"

#include <cstddef>
#include <new>
#include <utility>

namespace swfplayer {

namespace {

constexpr int kClipEventBits = 19;
constexpr int kKeyPressBit = 17;

// Place flags of PlaceObject2 and PlaceObject3, and the second byte of PlaceObject3.
enum : uint32_t {
    // The two bytes share values, 0x08 being both a colour transform and a class name, so the
    // names down to HAS_MOVE go with flags and the rest with flags3.
    HAS_CLIP_ACTIONS = 0x80,
    HAS_CLIP_DEPTH = 0x40,
    HAS_NAME = 0x20,
    HAS_RATIO = 0x10,
    HAS_CXFORM = 0x08,
    HAS_MATRIX = 0x04,
    HAS_CHARACTER = 0x02,
    HAS_MOVE = 0x01,
    HAS_IMAGE = 0x10,
    HAS_CLASS_NAME = 0x08,
    HAS_CACHE_AS_BITMAP = 0x04,
    HAS_BLEND_MODE = 0x02,
    HAS_FILTER_LIST = 0x01,
};

size_t alignUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// Tags keep bare string pointers, while the strings read by the loader are locals; the table's
// entry is what outlives them. Without a player the global table serves.
const SwfString* internName(SwfPlayer* player, const SwfString& text) {
    return player ? player->internString(text) : swf_global_string_table().intern(text);
}

// Reads the clip actions into the tag's list; on a record whose size does not match its block
// the reading stops and the records read so far stay.
void readClipActions(SwfStream* in, SwfPlayer* player, int version, ClipEventList* events) {
    // From version 6 on the event flags are 32 bits wide, before that 16. The reserved word and
    // the summary of all flags are read past, since a record brings its own flags.
    const bool wide = version >= 6;
    in->readU16();
    if (wide) in->readU32();
    else in->readU16();
    for (;;) {
        in->align();
        if (in->bytesLeftInTag() <= 0) {
            swf_log("error: place tag ends inside its clip actions\n");
            return;
        }
        const int32_t position = in->getPosition();
        const uint32_t flags = wide ? in->readU32() : in->readU16();
        if (flags == 0) return;
        // The size counts the key byte, which is not part of the action block: a size of 21 with a
        // key leaves 20 to compare with the buffer.
        int32_t size = int32_t(in->readU32());
        uint8_t keyCode = 0;
        if (flags & (1u << kKeyPressBit)) {
            keyCode = in->readU8();
            --size;
        }
        ActionBuffer buffer;
        buffer.read(in);
        buffer.filePosition = position;
        // With the sizes apart, the start of the next record is uncertain; no handler is made from
        // this one either.
        if (buffer.size() != size) {
            swf_log("swf_event::read(), event_length = %d, but read %d\n", size, buffer.size());
            return;
        }
        if (flags > 0x80000) swf_log("swf_event::read() -- unknown event type received, flags = 0x%x\n", flags);
        // A record can serve several events: flags 0x3 give a load and an enter-frame handler,
        // each with its own function over the same actions.
        for (int bit = 0; bit < kClipEventBits; ++bit) {
            if (!(flags & (1u << bit))) continue;
            swf_event* event = new swf_event;
            if (!event) return;
            event->eventId = clipEventIdOfBit(bit);
            if (bit == kKeyPressBit) event->keyCode = keyCode;
            ASScriptFunction* function = new ASScriptFunction(player, buffer, 0, WithStack());
            if (function) function->length = buffer.size();
            event->method.setObject(function);
            events->pushBack(event);
        }
    }
}

} // namespace

// The place in the table is the bit number, so the order must not change; entry 17 has to stay the
// key press that kKeyPressBit names. A bit outside 0 to 18 gives EVENT_INVALID.
uint8_t clipEventIdOfBit(int bit) {
    static const uint8_t ids[kClipEventBits] = {
        EVENT_LOAD,       EVENT_ENTER_FRAME, EVENT_UNLOAD,     EVENT_MOUSE_MOVE,      EVENT_MOUSE_DOWN,
        EVENT_MOUSE_UP,   EVENT_KEY_DOWN,    EVENT_KEY_UP,     EVENT_DATA,            EVENT_INITIALIZE,
        EVENT_PRESS,      EVENT_RELEASE,     EVENT_RELEASE_OUTSIDE, EVENT_ROLL_OVER, EVENT_ROLL_OUT,
        EVENT_DRAG_OVER,  EVENT_DRAG_OUT,    EVENT_KEY_PRESS,  EVENT_CONSTRUCT,
    };
    return bit >= 0 && bit < kClipEventBits ? ids[bit] : uint8_t(EVENT_INVALID);
}

// --- the place tag ---------------------------------------------------------------------------

PlaceObjectTag* PlaceObjectTag::create(bool hasMatrix, bool hasColorTransform, bool hasName, bool hasEffect,
                                       bool hasClipActions) {
    size_t size = sizeof(PlaceObjectTag);
    // Offset 0 stands for an absent part, which works because the tag itself lies at the start of
    // the block.
    size_t offsets[5] = {};
    // Appends a part behind those before it: with 100 bytes used, 24 bytes aligned to 8 go to 104
    // and the size becomes 128.
    auto reserve = [&size](bool present, size_t bytes, size_t alignment, size_t* at) {
        if (!present) return;
        size = alignUp(size, alignment);
        *at = size;
        size += bytes;
    };
    reserve(hasMatrix, sizeof(SwfMatrix), alignof(SwfMatrix), &offsets[0]);
    reserve(hasColorTransform, sizeof(SwfCxform), alignof(SwfCxform), &offsets[1]);
    reserve(hasName, sizeof(const SwfString*), alignof(const SwfString*), &offsets[2]);
    reserve(hasEffect, sizeof(CharacterEffect), alignof(CharacterEffect), &offsets[3]);
    reserve(hasClipActions, sizeof(ClipEventList), alignof(ClipEventList), &offsets[4]);
    // Offsets are kept in uint8_t fields and would be cut silently above 255. The sum allows up to
    // one full alignment of padding before a part.
    static_assert(sizeof(PlaceObjectTag) + sizeof(SwfMatrix) + sizeof(SwfCxform) + sizeof(void*) +
                          sizeof(CharacterEffect) + sizeof(ClipEventList) + 5 * alignof(std::max_align_t) <=
                      255,
                  "every part offset fits a byte");
    void* block = swf_malloc(size);
    if (!block) return nullptr;
    PlaceObjectTag* tag = ::new (block) PlaceObjectTag();
    char* base = static_cast<char*>(block);
    if (hasMatrix) ::new (base + offsets[0]) SwfMatrix();
    if (hasColorTransform) ::new (base + offsets[1]) SwfCxform();
    if (hasName) ::new (base + offsets[2]) const SwfString*(nullptr);
    if (hasEffect) ::new (base + offsets[3]) CharacterEffect();
    if (hasClipActions) ::new (base + offsets[4]) ClipEventList();
    tag->matrixOffset = uint8_t(offsets[0]);
    tag->cxformOffset = uint8_t(offsets[1]);
    tag->nameOffset = uint8_t(offsets[2]);
    tag->effectOffset = uint8_t(offsets[3]);
    tag->clipActionsOffset = uint8_t(offsets[4]);
    return tag;
}

// The parts behind the tag are not members, so no destructor runs for them by itself; the effect
// and the event list are ended by hand. The handlers go before the list that holds their pointers.
// The name is left alone, as it belongs to the string table.
PlaceObjectTag::~PlaceObjectTag() {
    if (CharacterEffect* e = effect()) e->~CharacterEffect();
    if (ClipEventList* events = clipActions()) {
        for (swf_event* event : *events) delete event;
        events->~ClipEventList();
    }
}

// Packs depth and character into one key: PlaceObject at depth 5 with character 12 gives 5 * 65536
// + 12 = 327692, while the later codes put 0xFFFF in the low half. A move places nothing new and
// gives -1. The shift is done unsigned because a depth of 0x8000 or more reaches the sign bit.
int32_t PlaceObjectTag::getDepthIdOfReplaceOrAddTag() const {
    if (placeType == PLACE_MOVE) return -1;
    const int32_t id = tagCode == 4 ? characterId : 0xFFFF;
    return int32_t(uint32_t(depth) << 16 | uint32_t(id));
}

void PlaceObjectTag::execute(sprite* target) {
    if (!target) return;
    const float r = float(ratio) / 65535.0f;
    const SwfString* const* n = name();
    const SwfString* nameText = n && *n ? *n : &DisplayCharacter::emptyName();
    switch (placeType) {
    case PLACE_ADD: {
        ClipEventList events;
        if (const ClipEventList* own = clipActions()) events = *own;
        target->addDisplayObject(characterId, nameText, &events, depth, tagCode != 4, colorTransform(), matrix(),
                                 effect(), r, clipDepth);
        break;
    }
    case PLACE_MOVE:
        target->moveDisplayObject(depth, colorTransform(), matrix(), effect(), r);
        break;
    case PLACE_REPLACE:
        target->replaceDisplayObject(characterId, nameText, depth, colorTransform(), matrix(), effect(), r, clipDepth);
        break;
    }
}

void PlaceObjectTag::executeStateReverse(sprite* target, int32_t frame) {
    if (!target) return;
    switch (placeType) {
    case PLACE_ADD:
        target->removeDisplayObject(depth, tagCode == 4 ? int32_t(characterId) : -1);
        break;
    case PLACE_MOVE:
        // Null means no earlier values are known for this depth, so the object goes back to
        // identity.
        target->moveDisplayObject(depth, previousCxform ? previousCxform : &DisplayCharacter::identityColorTransform(),
                                  previousMatrix ? previousMatrix : &DisplayCharacter::identityMatrix(), effect(),
                                  float(ratio) / 65535.0f);
        break;
    case PLACE_REPLACE:
        // The tag does not know what it replaced; the earlier placement at this depth is run again
        // to bring it back.
        if (ExecuteTag* previous = target->findPreviousPlacement(frame, depth, -1)) previous->executeState(target);
        else swf_log("reverse REPLACE can't find previous replace or add tag(%d, %d)\n", frame, int(depth));
        break;
    }
}

// --- remove and background tags -----------------------------------------------------------------

void RemoveObjectTag::execute(sprite* target) {
    if (target) target->removeDisplayObject(depth, characterId);
}

void RemoveObjectTag::executeStateReverse(sprite* target, int32_t frame) {
    if (!target) return;
    if (ExecuteTag* previous = target->findPreviousPlacement(frame, depth, characterId)) previous->executeState(target);
    else swf_log("reverse REMOVE can't find previous replace or add tag(%d, %d)\n", frame, depth);
}

void SetBackgroundColorTag::execute(sprite* target) {
    if (!target) return;
    // The file's colour has no alpha; the target's present one is kept, rounded to a byte: 0.5
    // gives 127.5 + 0.5, so 128.
    color.a = uint8_t(int32_t(target->getBackgroundAlpha() * 255.0f + 0.5f));
    target->setBackgroundColor(color);
}

// --- loaders -----------------------------------------------------------------------------------

void placeObjectLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    if (!in || !definition) return;
    SwfPlayer* player = definition->getPlayer();
    if (tagCode == 4) {
        const uint16_t id = in->readU16();
        const uint16_t depth = in->readU16();
        PlaceObjectTag* tag = PlaceObjectTag::create(true, true, false, false, false);
        if (!tag) return;
        tag->matrix()->read(in);
        // The colour transform is optional in PlaceObject and shown by bytes left in the tag;
        // without it the part stays as constructed.
        if (in->getPosition() < in->getTagEndPosition()) tag->colorTransform()->readRgb(in);
        tag->placeType = PlaceObjectTag::PLACE_ADD;
        tag->tagCode = 4;
        tag->characterId = id;
        tag->depth = depth;
        // Taken before setLastPlacementAt records this tag's own values; the other way round,
        // going back would restore what the tag itself had set.
        tag->previousMatrix = definition->lastMatrixAt(depth);
        tag->previousCxform = definition->lastCxformAt(depth);
        definition->setLastPlacementAt(depth, tag->matrix(), tag->colorTransform());
        definition->addExecuteTag(tag);
        return;
    }

    in->align();
    const uint32_t flags = in->readU8();
    // Code 70 alone has the second flag byte. The fields follow in fixed order, so reading one too
    // many or too few shifts all the rest.
    const uint32_t flags3 = tagCode == 70 ? in->readU8() : 0;
    const uint16_t depth = in->readU16();
    SwfString className;
    if (flags3 & HAS_CLASS_NAME) in->readString(&className);
    const uint16_t id = (flags & HAS_CHARACTER) ? in->readU16() : 0;
    SwfMatrix matrix;
    if (flags & HAS_MATRIX) matrix.read(in);
    SwfCxform cxform;
    if (flags & HAS_CXFORM) cxform.readRgba(in);
    const uint16_t ratio = (flags & HAS_RATIO) ? in->readU16() : 0;
    SwfString name;
    if (flags & HAS_NAME) in->readString(&name);
    const uint16_t clipDepth = (flags & HAS_CLIP_DEPTH) ? in->readU16() : 0;
    CharacterEffect filters;
    if (flags3 & HAS_FILTER_LIST) readFilterList(in, &filters);
    const uint32_t blendMode = (flags3 & HAS_BLEND_MODE) ? in->readU8() : 0;
    // The value is dropped, but the byte has to be passed to reach the clip actions.
    if (flags3 & HAS_CACHE_AS_BITMAP) in->readU8();

    PlaceObjectTag* tag = PlaceObjectTag::create((flags & HAS_MATRIX) != 0, (flags & HAS_CXFORM) != 0,
                                                 (flags & HAS_NAME) != 0, (flags3 & (HAS_FILTER_LIST | HAS_BLEND_MODE)) != 0,
                                                 (flags & HAS_CLIP_ACTIONS) != 0);
    if (!tag) return;
    const bool character = flags & HAS_CHARACTER;
    const bool move = flags & HAS_MOVE;
    // Flags 0x03 make a replace, 0x01 a move and 0x02 an add; both bits are tested first because a
    // replace also has the move bit.
    tag->placeType = character && move ? PlaceObjectTag::PLACE_REPLACE
                     : move           ? PlaceObjectTag::PLACE_MOVE
                                      : PlaceObjectTag::PLACE_ADD;
    tag->tagCode = uint16_t(tagCode);
    tag->ratio = ratio;
    tag->depth = depth;
    tag->characterId = id;
    tag->clipDepth = clipDepth;
    tag->previousMatrix = definition->lastMatrixAt(depth);
    tag->previousCxform = definition->lastCxformAt(depth);
    if (SwfMatrix* m = tag->matrix()) *m = matrix;
    if (SwfCxform* c = tag->colorTransform()) *c = cxform;
    if (const SwfString** n = tag->name()) *n = internName(player, name);
    if (CharacterEffect* e = tag->effect()) {
        e->blendMode = blendMode;
        // Read before the tag existed; handed over rather than copied.
        e->filters = std::move(filters.filters);
    }
    if (flags3 & HAS_CLASS_NAME) tag->className = internName(player, className);
    definition->setLastPlacementAt(depth, tag->matrix(), tag->colorTransform());
    // The clip actions come last and go straight into the tag's list; if their reading stops early
    // the tag is still added.
    if (ClipEventList* events = tag->clipActions()) readClipActions(in, player, definition->getVersion(), events);
    // The fields past the end came from the next tags: the tag is kept as read, but it is cut.
    if (in->getPosition() > in->getTagEndPosition())
        swf_log("error: place tag at depth %d is cut short\n", int(depth));
    definition->addExecuteTag(tag);
}

void removeObjectLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    if (!in || !definition) return;
    int32_t id = -1;
    // Code 5 names the character; code 28 has the depth alone, and -1 stays.
    if (tagCode == 5) id = in->readU16();
    const int32_t depth = in->readU16();
    RemoveObjectTag* tag = new RemoveObjectTag(depth, id);
    if (tag) definition->addExecuteTag(tag);
}

void setBackgroundColorLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    if (!in || !definition) return;
    SwfColor color;
    color.readRgb(in);
    SetBackgroundColorTag* tag = new SetBackgroundColorTag(color);
    if (tag) definition->addExecuteTag(tag);
}

} // namespace swfplayer
