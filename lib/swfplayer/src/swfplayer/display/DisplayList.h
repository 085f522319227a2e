#pragma once
// The children of one movie clip, in ascending depth, with an index from instance name to
// child. Several children may share a depth: the newest comes first and is drawn first.
// Frames' place, move and remove commands, script-made clips and the advance and drawing of
// the clip all go through it.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;
class SwfPlayer;
struct CharacterEffect;
struct SwfCxform;
struct SwfMatrix;

class DisplayList {
public:
    // Depths from here on belong to clips made by script.
    static constexpr int32_t kFirstScriptDepth = 16384;

    DisplayList() = default;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;
    // Drops the children without unloading them.
    ~DisplayList();

    int32_t size() const { return characters_.size(); }
    DisplayCharacter* at(int32_t index) const { return characters_[index].get(); }

    DisplayCharacter* getCharacterAtDepth(int32_t depth) const;
    // The first child whose name equals the text byte for byte.
    DisplayCharacter* findByName(const SwfString& name) const;
    // The child the name index holds, letter case ignored.
    // Inline: most lists have no named child, and a call by name asks at every call.
    DisplayCharacter* getByName(const SwfString& name) const { return nameIndex_ ? indexed(name) : nullptr; }

    // Null transforms mean the shared identities.
    void addDisplayObject(DisplayCharacter* character, int32_t depth, bool replace, const SwfCxform* colorTransform,
                          const SwfMatrix* matrix, const CharacterEffect* effect, float ratio, int32_t clipDepth);
    // Null transforms leave the character's as they are.
    void moveDisplayObject(int32_t depth, const SwfCxform* colorTransform, const SwfMatrix* matrix,
                           const CharacterEffect* effect, float ratio);
    // Transforms not given are taken over from the character the new one replaces.
    void replaceDisplayObject(DisplayCharacter* character, int32_t depth, const SwfCxform* colorTransform,
                              const SwfMatrix* matrix, const CharacterEffect* effect, float ratio,
                              int32_t clipDepth);
    // Id -1 removes whatever is at the depth.
    void removeDisplayObject(int32_t depth, int32_t id);

    void remove(DisplayCharacter* character);
    // Unloads the child (its own children first), then lets go of it.
    void removeAt(int32_t index);
    // Returns how many children there were.
    int32_t clear();
    void retainDepths(const SwfArray<int32_t>& depths);
    // The caller has exchanged the two depths already.
    void swapPositions(DisplayCharacter* a, DisplayCharacter* b);
    void changeDepth(DisplayCharacter* character, int32_t depth);
    int32_t getNextHighestDepth() const;

    // Both visit a copy of the list made on the player's scratch stack, so that scripts adding
    // or removing children meanwhile change neither the visit nor the list under it.
    void constructAll(SwfPlayer* player);
    // Returns whether any child asks for the next advance.
    bool advance(SwfPlayer* player, float seconds);

    // Farthest first by the children's camera distance (children without extras count as 0).
    // The list stays in that order, out of depth order, until something is inserted by depth:
    // lookups by depth scan meanwhile, and an insertion puts depth order back first.
    void sortByDistance();
    bool isDepthOrdered() const { return depthOrdered_; }

    // Draws the children, each mask clipping the children up to its clip depth.
    void display(bool matrixDirty, bool colorTransformDirty, SwfPlayer* player);
    void dump(SwfString& indent) const;

private:
    using NameIndex = SwfHash<SwfString, DisplayCharacter*, SwfStringNoCaseTraits>;

    // The first index whose depth is at least the given one, or -1 (depth order only).
    int32_t lowerBound(int32_t depth) const;
    // The index of the first child at exactly that depth, or -1, in either order.
    int32_t findDepth(int32_t depth) const;
    // Puts the children back in ascending depth after a distance sort (equal depths keep
    // their order).
    void restoreDepthOrder();
    int32_t indexOf(const DisplayCharacter* character) const;
    // getByName with an index.
    DisplayCharacter* indexed(const SwfString& name) const;

    SwfArray<SwfPtr<DisplayCharacter>> characters_;
    NameIndex* nameIndex_ = nullptr;
    bool depthOrdered_ = true;
};

} // namespace swfplayer
