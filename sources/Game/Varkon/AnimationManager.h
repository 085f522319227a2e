#pragma once
// The animation description and set tables shared by every character, and the operations that
// copy, overlay and query a character's private animation set.
//
// A set maps each logical animation (Anim::Index) to a description index; the description names
// the clip in the character library and how it plays. Set entries -3 ("keep") and -4 ("inherit
// from the base set") only matter when one set is laid over another; any other negative entry
// means no clip.
//
// The manager is made on first use by whichever thread needs it first (spawn records may be read
// on workers) and loads both files at once; after that lookups are plain array reads. destroy()
// runs on the game thread when the in-game state goes; the next use makes and loads a new one.
#include "Game/Varkon/AnimationIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TableReader;
class Weapon;

struct AnimationDescription {
    // The clip in the character library; the aiming blend's eight directions lie at clip - 1 and
    // clip + 1 .. clip + 7.
    int32_t clip = -1;
    // Read and kept; nothing here uses it.
    int32_t second = 0;
    bool loop = false;
    // How the root bone's motion is applied (6 .. 9; anything else: not applied).
    int32_t rootMotion = 0;
    // Sound event played while the clip runs, -1 none.
    int32_t sound = -1;
    // 1 or 4: full body; 3: upper body; other values: lower/whole body.
    int32_t kind = 0;

    // The file's record: clip, second, loop (one byte), root motion, sound, kind, unpadded.
    static constexpr int32_t kFileBytes = 21;
    void Read(TableReader& reader);
};

struct AnimationSet {
    static constexpr int32_t kKeep = -3;
    static constexpr int32_t kInherit = -4;
    static constexpr int32_t kFileBytes = Anim::kSetEntries * 4;

    // A set no overlay has touched plays nothing.
    AnimationSet();
    void Read(TableReader& reader);

    int32_t entries[Anim::kSetEntries];
};

// What the manager reads of a character; the character fills it. The sets the operations write
// are the one currentSet points to (the character's private copy) or one the caller names.
struct AnimationOwner {
    int32_t faction = 0;
    int32_t factionGroup = 0;
    // The character's metatype is a story character type.
    bool storyType = false;
    bool inCover = false;
    // Bit 0 of the character's state flags: it moves.
    bool moving = false;
    const Weapon* weapon = nullptr;
    // Row of the set table the character starts from (from its spawn record).
    int32_t baseSet = 0;
    AnimationSet* currentSet = nullptr;
};

class AnimationManager {
public:
    static constexpr const char* kDescriptionFile = "./anim_ingame.cst.desc.gmap";
    static constexpr const char* kSetFile = "./AnimationSets.gmap";
    // The row laid over every character's base set.
    static constexpr int32_t kCommonSet = 57;
    // Characters of this faction keep their set through resets and weapon changes.
    static constexpr int32_t kFixedSetFaction = 6;

    // The manager, made and loaded on first use. Safe from any thread.
    static AnimationManager* GetInstance();
    // Deletes the manager (game thread, when the in-game state goes). Characters' private sets
    // are theirs and stay as they are.
    static void destroy();

    // Reads both files into the tables; the count becomes 235 whatever they hold.
    int32_t Load();
    int32_t GetCount() const { return count_; }
    size_t GetDescriptionCount() const { return descriptions_.size(); }
    size_t GetSetCount() const { return sets_.size(); }

    // Entry index of the set; an index outside 0 .. count - 1 reads entry 0.
    int32_t getClip(const AnimationSet& set, int32_t index) const;
    // Copies one entry; an index outside 0 .. count - 1 stands for 0.
    void setEntry(AnimationSet& target, int32_t targetIndex, const AnimationSet& source, int32_t sourceIndex) const;
    // The description, or an empty one (clip -1) for an index the table does not hold.
    const AnimationDescription& getDescription(int32_t index) const;
    // The row, or null when the table holds none of that index.
    const AnimationSet* getSet(int32_t index) const;
    // The clip the set maps the animation to; -1 when the entry or its clip is negative.
    int32_t getClipId(const AnimationSet& set, int32_t index) const;

    // Lays the source over the target: keep entries stay, inherit entries take the owner's base
    // set's entry (or stay when that row is missing), everything else is copied.
    void applySet(const AnimationOwner& owner, AnimationSet& target, const AnimationSet& source) const;
    // Lays the vehicle's set row over the owner's current set.
    void applyVehicleSet(const AnimationOwner& owner, int32_t vehicleSet) const;
    // Lays the one of the weapon's four rows that fits the owner over its current set.
    void applyWeaponSet(const AnimationOwner& owner, const Weapon* weapon) const;
    // The owner's current set becomes its base row, then the common row over it.
    void resetToBaseSet(const AnimationOwner& owner) const;

    // Kind tests of a description index; an index the table does not hold is no description.
    bool isFullBodyKind(int32_t description) const;
    bool isUpperBodyKind(int32_t description) const;
    bool isLowerBodyKind(int32_t description) const;

    // Mask mode of the upper/lower blend, from the upper channel's logical animation and the
    // whole-body channel's description (-1 none).
    int32_t getBlendMode(const AnimationOwner& owner, int32_t wholeBodyDescription, int32_t upperLogical) const;
    // The whole-body walk or run and its upper-body twin, in that order only.
    static bool isSyncPair(int32_t a, int32_t b);
    static bool hasMoveBlend(int32_t index);
    // False while the playing animation must run to its end.
    bool canInterrupt(int32_t currentIndex, int32_t currentDescription, const AnimationSet& set) const;
    static bool isSeatedIdle(int32_t index);

private:
    AnimationManager() = default;
    int32_t clampIndex(int32_t index) const { return index >= 0 && index < count_ ? index : 0; }
    // The row of the owner's base set; logs and answers null when the table has none.
    const AnimationSet* findRow(int32_t index, const char* what) const;

    int32_t count_ = 0;
    std::vector<AnimationDescription> descriptions_;
    std::vector<AnimationSet> sets_;
};
