/*
 * Loads a table of animation descriptions and a table of sets, then answers what a character's set
 * gives for an animation index. The index selects an entry in a set, the entry names a
 * description, and the description holds the clip. A character's current set is built in layers:
 * resetToBaseSet lays down the base and common rows, and the vehicle and weapon calls write over
 * them through applySet. Other methods sort animations by kind and decide on blending and
 * interruption.
 */
#include "Game/Varkon/AnimationManager.h"

#include "Game/Weapon/WeaponManager.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<AnimationManager*> g_manager{nullptr};
std::mutex g_creation;

// Returned for every index outside the description table and recognised by its address, so it must
// stay one object and getDescription must return a reference, not a copy.
const AnimationDescription kNoDescription{};

// Reads a file's records; false (with a line naming the file) when there is nothing to read.
template <class Record>
bool ReadRecords(const char* path, std::vector<Record>& table) {
    TableReader reader(path, TableReader::Path::kStream);
    // Cleared before the checks, so a failed read leaves an empty table rather than old records.
    table.clear();
    if (!reader.IsOpen()) {
        kzf::Println("%s: missing; its table stays empty", path);
        return false;
    }
    if (reader.GetRemaining() < 4) {
        kzf::Println("%s: %lld bytes hold no record count; its table stays empty", path,
                     static_cast<long long>(reader.GetRemaining()));
        return false;
    }
    // The count is bounded by the whole records the bytes left can hold (the reader logs a cut).
    ReadTableList(reader, table, Record::kFileBytes);
    return true;
}

} // namespace

void AnimationDescription::Read(TableReader& reader) {
    clip = reader.ReadInt();
    second = reader.ReadInt();
    loop = reader.ReadBool();
    rootMotion = reader.ReadInt();
    sound = reader.ReadInt();
    kind = reader.ReadInt();
}

AnimationSet::AnimationSet() {
    std::fill(std::begin(entries), std::end(entries), -1);
}

void AnimationSet::Read(TableReader& reader) {
    for (int32_t& entry : entries) entry = reader.ReadInt();
}

AnimationManager* AnimationManager::GetInstance() {
    // This acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the filled tables. The second look, under the lock, stops two threads from each creating a
    // manager.
    AnimationManager* manager = g_manager.load(std::memory_order_acquire);
    if (manager) return manager;
    std::lock_guard<std::mutex> lock(g_creation);
    manager = g_manager.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new AnimationManager();
        manager->Load();
        g_manager.store(manager, std::memory_order_release);
    }
    return manager;
}

// Pointers and references handed out earlier die with the manager; a later GetInstance makes a new
// one and reads the files again.
void AnimationManager::destroy() {
    std::lock_guard<std::mutex> lock(g_creation);
    delete g_manager.exchange(nullptr, std::memory_order_acq_rel);
}

// Descriptions come first because set entries are checked against their number: with 3 read, entry
// 2 stays and entry 3 becomes -1. If none were read, every entry from 0 up becomes -1.
int32_t AnimationManager::Load() {
    ReadRecords(kDescriptionFile, descriptions_);
    if (ReadRecords(kSetFile, sets_)) {
        // A set entry must name a description that was read: one that does not is no clip, so
        // that no lookup reaches past the descriptions.
        const int32_t described = int32_t(descriptions_.size());
        int32_t unknown = 0;
        for (AnimationSet& set : sets_)
            for (int32_t& entry : set.entries)
                if (entry >= described) {
                    entry = -1;
                    ++unknown;
                }
        if (unknown)
            kzf::Println("%s: %d entries name no description of the %d read; they play nothing", kSetFile,
                         int(unknown), int(described));
    }
    count_ = Anim::kCount;
    return count_;
}

// Despite its name it returns the set's entry, a description index; getClipId goes on to the clip
// itself.
int32_t AnimationManager::getClip(const AnimationSet& set, int32_t index) const {
    return set.entries[clampIndex(index)];
}

void AnimationManager::setEntry(AnimationSet& target, int32_t targetIndex, const AnimationSet& source,
                                int32_t sourceIndex) const {
    target.entries[clampIndex(targetIndex)] = source.entries[clampIndex(sourceIndex)];
}

const AnimationDescription& AnimationManager::getDescription(int32_t index) const {
    return index >= 0 && size_t(index) < descriptions_.size() ? descriptions_[size_t(index)] : kNoDescription;
}

const AnimationSet* AnimationManager::getSet(int32_t index) const {
    return index >= 0 && size_t(index) < sets_.size() ? &sets_[size_t(index)] : nullptr;
}

const AnimationSet* AnimationManager::findRow(int32_t index, const char* what) const {
    const AnimationSet* row = getSet(index);
    if (!row)
        kzf::Println("%s: no set %d (%s) among the %zu read; the character's set stays", kSetFile, int(index), what,
                     sets_.size());
    return row;
}

int32_t AnimationManager::getClipId(const AnimationSet& set, int32_t index) const {
    const int32_t entry = getClip(set, index);
    if (entry < 0) return -1;
    const int32_t clip = getDescription(entry).clip;
    return clip < 0 ? -1 : clip;
}

// Lays source over target entry by entry. Over a target entry of 12, kKeep leaves 12, kInherit
// with a base entry of 7 gives 7, and 30 gives 30. kKeep is tested last, so one that comes from
// the base row also leaves the target's entry alone.
void AnimationManager::applySet(const AnimationOwner& owner, AnimationSet& target, const AnimationSet& source) const {
    const AnimationSet* base = nullptr;
    bool baseLooked = false;
    for (int32_t i = 0; i < Anim::kCount; ++i) {
        const int32_t index = clampIndex(i);
        int32_t entry = source.entries[index];
        if (entry == AnimationSet::kInherit) {
            // The base row is looked up at the first inheriting entry and only once, so a missing
            // one logs one line per call, not one per entry.
            if (!baseLooked) {
                base = findRow(owner.baseSet, "base set");
                baseLooked = true;
            }
            // Without the base row there is nothing to inherit: the entry stays.
            if (!base) continue;
            entry = base->entries[index];
        }
        if (entry != AnimationSet::kKeep) target.entries[index] = entry;
    }
}

void AnimationManager::applyVehicleSet(const AnimationOwner& owner, int32_t vehicleSet) const {
    if (!owner.currentSet) return;
    if (const AnimationSet* row = findRow(vehicleSet, "vehicle set")) applySet(owner, *owner.currentSet, *row);
}

void AnimationManager::applyWeaponSet(const AnimationOwner& owner, const Weapon* weapon) const {
    if (!owner.currentSet || !weapon || owner.faction == kFixedSetFaction) return;
    int32_t chosen;
    // The first match wins: cover, then a story character whose weapon has a set in slot 2, then
    // faction group 1, then the rest. A story character of group 1, out of cover, with slot 2 at
    // -1 gets slot 0.
    if (owner.inCover)
        chosen = weapon->animationSets[3];
    else if (owner.storyType && weapon->animationSets[2] != -1)
        chosen = weapon->animationSets[2];
    else if (owner.factionGroup == 1)
        chosen = weapon->animationSets[0];
    else
        chosen = weapon->animationSets[1];
    if (const AnimationSet* row = findRow(chosen, "weapon set")) applySet(owner, *owner.currentSet, *row);
}

void AnimationManager::resetToBaseSet(const AnimationOwner& owner) const {
    if (!owner.currentSet || owner.faction == kFixedSetFaction) return;
    // The common row goes on second, so its own entries win over the base's. Either row may be
    // missing without stopping the other.
    if (const AnimationSet* base = findRow(owner.baseSet, "base set")) applySet(owner, *owner.currentSet, *base);
    if (const AnimationSet* common = findRow(kCommonSet, "common set")) applySet(owner, *owner.currentSet, *common);
}

bool AnimationManager::isFullBodyKind(int32_t description) const {
    const AnimationDescription& d = getDescription(description);
    return &d != &kNoDescription && (d.kind == 1 || d.kind == 4);
}

// An unknown description counts as upper body, which makes this the exact opposite of
// isLowerBodyKind. Kind 2 is lower body but not full body; kinds 1 and 4 are both.
bool AnimationManager::isUpperBodyKind(int32_t description) const {
    const AnimationDescription& d = getDescription(description);
    return &d == &kNoDescription || d.kind == 3;
}

bool AnimationManager::isLowerBodyKind(int32_t description) const {
    const AnimationDescription& d = getDescription(description);
    return &d != &kNoDescription && d.kind != 3;
}

int32_t AnimationManager::getBlendMode(const AnimationOwner& owner, int32_t wholeBodyDescription,
                                       int32_t upperLogical) const {
    switch (upperLogical) {
    case Anim::Throw:
        return 4;
    case Anim::Shoot:
        // The second-model flag is tested first, so it gives 16 even when hold bits are set; 8
        // needs those bits clear. Shooting while standing still or without a weapon gives 2.
        if (owner.moving && owner.weapon) {
            if (owner.weapon->weaponFlags & Weapon::kFlagSecondModel) return 16;
            if (!(owner.weapon->weaponFlags & Weapon::kFlagHoldMask)) return 8;
        }
        return 2;
    case Anim::Reload:
        return 2;
    default:
        if (wholeBodyDescription >= 0) return isFullBodyKind(wholeBodyDescription) ? 1 : 2;
        return 2;
    }
}

// The order of the arguments counts: Walk with Walk_Sub is a pair, Walk_Sub with Walk is not.
bool AnimationManager::isSyncPair(int32_t a, int32_t b) {
    return (a == Anim::Walk && b == Anim::Walk_Sub) || (a == Anim::Run && b == Anim::Run_Sub) ||
           (a == Anim::Backwalk && b == Anim::Backwalk_Sub) || (a == Anim::Backrun && b == Anim::Backrun_Sub);
}

bool AnimationManager::hasMoveBlend(int32_t index) {
    return index != Anim::JetpackHorizontal;
}

// currentDescription is compared with a set entry, so it must be a description index, not a clip.
bool AnimationManager::canInterrupt(int32_t currentIndex, int32_t currentDescription, const AnimationSet& set) const {
    switch (currentIndex) {
    case Anim::Die:
    case Anim::DownKicked:
    case Anim::CarHitBack01:
    case Anim::CarHitBack02:
    case Anim::CarHitFront:
    case Anim::CarHitLeft:
    case Anim::CarHitRight:
    case Anim::VehicleDriverThrownOutLeft:
    case Anim::VehicleDriverThrownOutRight:
    case Anim::VehicleEnter:
    case Anim::VehicleExit:
        return false;
    case Anim::Flinch:
        // The water flinch plays under the flinch's index and must finish.
        return currentDescription != getClip(set, Anim::WaterFlinch);
    default:
        return true;
    }
}

// Walk is in the list too, so true alone does not prove that the character sits in a vehicle.
bool AnimationManager::isSeatedIdle(int32_t index) {
    switch (index) {
    case Anim::VehicleDriver:
    case Anim::VehicleIdle:
    case Anim::VehicleMovingIdle:
    case Anim::VehiclePassenger:
    case Anim::VehicleReverse:
    case Anim::VehicleTurnLeft:
    case Anim::VehicleTurnRight:
    case Anim::Walk:
        return true;
    default:
        return false;
    }
}
