#pragma once
// The control tags that change a clip's display list: the place tag (PlaceObject,
// PlaceObject2, PlaceObject3) with its clip-event handlers, the remove tag (RemoveObject,
// RemoveObject2) and the background colour. Each undoes itself when the timeline goes back,
// from the matrix and colour transform in force at its depth before it, captured at load so
// that going back never reads the file again.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class MovieDefinitionSub;
class SwfStream;

// One clip-event handler of a place tag.
struct swf_event : SwfAllocated {
    uint8_t eventId = 0;
    // The key of a key-press handler.
    uint8_t keyCode = 0;
    uint16_t reserved16 = 0;
    uint32_t reserved32 = 0;
    // The script function over the event's action block.
    ASValue method;
};


// The event id each clip-event flag bit 0 to 18 stands for.
uint8_t clipEventIdOfBit(int bit);

class PlaceObjectTag final : public ExecuteTag {
public:
    enum PlaceType : uint8_t { PLACE_ADD = 0, PLACE_MOVE = 1, PLACE_REPLACE = 2 };

    // One block holding the tag and the parts asked for, each at its offset (null when the
    // block is refused).
    static PlaceObjectTag* create(bool hasMatrix, bool hasColorTransform, bool hasName, bool hasEffect,
                                  bool hasClipActions);
    ~PlaceObjectTag() override;

    void execute(sprite* target) override;
    void executeState(sprite* target) override { execute(target); }
    void executeStateReverse(sprite* target, int32_t frame) override;
    int32_t getDepthIdOfReplaceOrAddTag() const override;
    int32_t getPlaceDepth() const override { return depth; }
    bool isPlaceTag() const override { return true; }

    // The parts, null when absent.
    SwfMatrix* matrix() const { return part<SwfMatrix>(matrixOffset); }
    SwfCxform* colorTransform() const { return part<SwfCxform>(cxformOffset); }
    const SwfString** name() const { return part<const SwfString*>(nameOffset); }
    CharacterEffect* effect() const { return part<CharacterEffect>(effectOffset); }
    ClipEventList* clipActions() const { return part<ClipEventList>(clipActionsOffset); }

    uint8_t nameOffset = 0;
    uint8_t cxformOffset = 0;
    uint8_t matrixOffset = 0;
    uint8_t effectOffset = 0;
    uint8_t clipActionsOffset = 0;
    uint8_t placeType = PLACE_ADD;
    uint16_t ratio = 0;
    uint16_t depth = 0;
    uint16_t characterId = 0;
    uint16_t clipDepth = 0;
    uint16_t tagCode = 0;
    // The latest earlier place tag's colour transform and matrix at this depth, or null.
    const SwfCxform* previousCxform = nullptr;
    const SwfMatrix* previousMatrix = nullptr;
    // The class name a PlaceObject3 names (kept, not used).
    const SwfString* className = nullptr;

private:
    PlaceObjectTag() = default;
    template <typename T>
    T* part(uint8_t offset) const {
        return offset ? reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset) : nullptr;
    }
};

class RemoveObjectTag final : public ExecuteTag {
public:
    RemoveObjectTag(int32_t depth, int32_t characterId) : depth(depth), characterId(characterId) {}
    void execute(sprite* target) override;
    void executeState(sprite* target) override { execute(target); }
    void executeStateReverse(sprite* target, int32_t frame) override;
    bool isRemoveTag() const override { return true; }

    int32_t depth;
    // -1 for RemoveObject2: whatever is at the depth.
    int32_t characterId;
};

class SetBackgroundColorTag final : public ExecuteTag {
public:
    explicit SetBackgroundColorTag(const SwfColor& color) : color(color) {}
    void execute(sprite* target) override;
    void executeState(sprite* target) override { execute(target); }
    void executeStateReverse(sprite* target, int32_t) override { execute(target); }

    SwfColor color;
};

// The loaders of codes 4, 26 and 70; 5 and 28; 9.
void placeObjectLoader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);
void removeObjectLoader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);
void setBackgroundColorLoader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
