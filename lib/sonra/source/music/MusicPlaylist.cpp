/*
 * Picks which music entry plays next. A playlist holds entries and groups of items, and an item is
 * just the position of an entry. MusicPlaylist chooses the group, the group's Next answers with a
 * position or -1, and the playlist turns that into a pointer, or null once its loops are spent. A
 * set is built in the order Allocate, SetPlaylist, AddGroup, AddEntry. Weighted groups filled this
 * way get their first draw from a reset or from being copied. Playlists own their groups and the
 * set owns its playlists, so copying clones them.
 */
#include "sonra/music/MusicPlaylist.h"

#include <algorithm>
#include <cstdlib>

namespace sonra {

// --- groups -------------------------------------------------------------------------------------

MusicGroup::MusicGroup(int32_t k, int32_t l, int32_t p, bool rotating)
    : kind(k), loops(rotating ? 1 : l), plays(p) {
    // Limits are compared with exactly zero when playing, so a count of 0 blocks the group from
    // the start and a negative one is not stopped by counting down. The saved twins start equal,
    // so a Restore before the first pick changes no counter.
    remainingLoops = savedRemainingLoops = loops;
    remainingPlays = savedRemainingPlays = plays;
}

void MusicGroup::SaveCounters(MusicGroupState* out) const {
    out->remainingLoops = remainingLoops;
    out->remainingPlays = remainingPlays;
    out->savedRemainingLoops = savedRemainingLoops;
    out->savedRemainingPlays = savedRemainingPlays;
}

void MusicGroup::LoadCounters(const MusicGroupState& in) {
    remainingLoops = in.remainingLoops;
    remainingPlays = in.remainingPlays;
    savedRemainingLoops = in.savedRemainingLoops;
    savedRemainingPlays = in.savedRemainingPlays;
}

void MusicGroup::CopyCounters(const MusicGroup& other) {
    remainingLoops = other.remainingLoops;
    remainingPlays = other.remainingPlays;
    savedRemainingLoops = other.savedRemainingLoops;
    savedRemainingPlays = other.savedRemainingPlays;
}

// Hands out items in the order they were added. A loop is one run through the list, a play is one
// item handed out, and whichever runs out first ends the group. With items 4, 5, loops 2 and plays
// 3 the answers are 4, 5, 4, then -1.
int32_t OrderedMusicGroup::Next() {
    if (remainingPlays == 0 || remainingLoops == 0 || items.empty()) return -1;
    const int32_t i = cursor;
    savedCursor = i;
    if (++cursor >= int32_t(items.size())) {
        cursor = 0;
        savedRemainingLoops = remainingLoops;
        --remainingLoops;
    }
    savedRemainingPlays = remainingPlays;
    --remainingPlays;
    return items[size_t(i)];
}

// Leaves cursor and counters alone. ignoreLimits lets the playlist look at a group whose loops are
// spent now but will be refilled by the reset that comes before its next turn.
int32_t OrderedMusicGroup::Peek(bool ignoreLimits) {
    if (items.empty()) return -1;
    return ignoreLimits || (remainingPlays != 0 && remainingLoops != 0) ? items[size_t(cursor)] : -1;
}

// keepPlays is true when the playlist begins another loop: loops are refilled, but the play limit
// keeps counting across playlist loops. Only a full playlist reset passes false and refills both.
void OrderedMusicGroup::Reset(bool keepPlays) {
    savedCursor = cursor;
    cursor = 0;
    savedRemainingLoops = remainingLoops;
    remainingLoops = loops;
    if (!keepPlays) {
        savedRemainingPlays = remainingPlays;
        remainingPlays = plays;
    }
}

void OrderedMusicGroup::Restore() {
    remainingLoops = savedRemainingLoops;
    remainingPlays = savedRemainingPlays;
    cursor = savedCursor;
}

void OrderedMusicGroup::SaveState(MusicGroupState* out) const {
    SaveCounters(out);
    out->cursor = cursor;
    out->savedCursor = savedCursor;
}

void OrderedMusicGroup::LoadState(const MusicGroupState& in) {
    LoadCounters(in);
    // A cursor past this group's items (another layout) starts it again.
    cursor = in.cursor >= 0 && in.cursor < int32_t(items.size()) ? in.cursor : 0;
    // The same range check as for cursor, since Restore copies savedCursor into cursor and Next
    // and Peek index items with it unchecked.
    savedCursor = in.savedCursor >= 0 && in.savedCursor < int32_t(items.size()) ? in.savedCursor : 0;
}

// Goes through a local state that needs no list storage when the source is ordered too, because
// ordered groups write only counters and cursors.
void OrderedMusicGroup::CopyFrom(const MusicGroup& other) {
    MusicGroupState state;
    other.SaveState(&state);
    LoadState(state);
}

void OrderedMusicGroup::AddItem(int32_t entry, int32_t) {
    items.push_back(entry);
}

MusicGroup* OrderedMusicGroup::Clone() const {
    return new OrderedMusicGroup(*this);
}

// A history of -1 means as many items as the group has. The length starts at 0 and AddItem raises
// it by one per item, which is why the raw parameter is kept beside it.
WeightedMusicGroup::WeightedMusicGroup(int32_t k, int32_t l, int32_t p, bool rotating, int32_t history)
    : MusicGroup(k, l, p, rotating), historyLength(history == -1 ? 0 : history), historyParameter(history) {}

WeightedMusicGroup::WeightedMusicGroup(const WeightedMusicGroup& other)
    : MusicGroup(other),
      available(other.available),
      itemCount(int32_t(other.available.size() + other.recent.size())),
      historyLength(other.historyLength),
      historyParameter(other.historyParameter),
      totalWeight(other.totalWeight) {
    // The items picked lately by the original are available again in the copy.
    for (const MusicWeightedItem& item : other.recent) {
        // totalWeight covers only the items in available, so a weight is added or subtracted
        // whenever an item changes lists. Draw depends on that sum.
        available.push_back(item);
        totalWeight += item.weight;
    }
    // The copy begins a fresh pass with its own draw instead of taking over the original's pending
    // pick, whose index would refer to a differently filled list.
    itemsLeft = savedItemsLeft = itemCount;
    savedNextPick = -1;
    // Items only move between the two lists: with room for all of them in each, playing and
    // copying the group's position never allocate.
    available.reserve(size_t(itemCount));
    recent.reserve(size_t(itemCount));
    Draw();
}

// Chooses the next item ahead of time and stores its index in available, so Peek can show what
// Next will return. The index is meaningful only for the list as it stands, so changes to
// available need a new draw or a matching index.
void WeightedMusicGroup::Draw() {
    if (available.empty()) {
        // With no item available, for example when the history holds them all, -1 makes Next and
        // Peek answer -1 until items return to the list, as Reset arranges.
        nextPick = -1;
        return;
    }
    if (totalWeight <= 0) {
        // Weights that sum to nothing: every available item is as likely.
        nextPick = std::rand() % int32_t(available.size());
        return;
    }
    // Walks the running sum until it passes r. With weights 1 and 3, r is 0 to 3: 0 gives the
    // first item, and 1, 2 or 3 the second, so it is three times as likely. An item of weight 0
    // adds nothing to the sum and is not chosen here while the others have positive weights.
    const int32_t r = std::rand() % totalWeight;
    int32_t sum = 0;
    nextPick = int32_t(available.size()) - 1;
    for (size_t i = 0; i < available.size(); ++i) {
        sum += available[i].weight;
        if (sum > r) {
            nextPick = int32_t(i);
            break;
        }
    }
}

int32_t WeightedMusicGroup::Next() {
    if (remainingPlays == 0 || remainingLoops == 0 || nextPick < 0 || nextPick >= int32_t(available.size()))
        return -1;
    // Copied by value because the slot is overwritten just below, while the entry and weight are
    // still needed.
    const MusicWeightedItem picked = available[size_t(nextPick)];
    if (historyLength > 0) {
        // Filling the gap with the last item avoids shifting the list. Order in available has no
        // meaning for the odds.
        available[size_t(nextPick)] = available.back();
        available.pop_back();
        totalWeight -= picked.weight;
        recent.push_back(picked);
        // recent runs from oldest to newest. With items A, B, C and a history of 1, picking A
        // leaves B, C available; picking B then makes recent A, B, which is one too many, so A
        // returns. An item therefore cannot come twice running. The flag tells Restore that such a
        // return happened.
        returnedOlder = int32_t(recent.size()) > historyLength;
        if (returnedOlder) {
            available.push_back(recent.front());
            totalWeight += recent.front().weight;
            recent.erase(recent.begin());
        }
    }
    savedRemainingPlays = remainingPlays;
    --remainingPlays;
    // itemsLeft counts picks, not distinct items: with no history, a pass of three picks may give
    // the same item three times and still spends a loop.
    savedItemsLeft = itemsLeft;
    if (--itemsLeft <= 0) {
        // The pass is over: a loop is spent and the next pass has every item again.
        savedRemainingLoops = remainingLoops;
        --remainingLoops;
        itemsLeft = itemCount;
    }
    savedNextPick = nextPick;
    // Must come after the lists and totalWeight have settled, since it indexes the one and rolls
    // against the other.
    Draw();
    return picked.entry;
}

// Reads the pick already drawn, so peeking repeatedly gives the same answer and uses no random
// numbers.
int32_t WeightedMusicGroup::Peek(bool) {
    return nextPick >= 0 && nextPick < int32_t(available.size()) ? available[size_t(nextPick)].entry : -1;
}

void WeightedMusicGroup::Reset(bool keepPlays) {
    // Everything in the history becomes available again before the draw below, so a new pass can
    // open with the item that closed the last one.
    for (const MusicWeightedItem& item : recent) {
        available.push_back(item);
        totalWeight += item.weight;
    }
    recent.clear();
    savedRemainingLoops = remainingLoops;
    remainingLoops = loops;
    savedItemsLeft = itemsLeft;
    itemsLeft = itemCount;
    savedNextPick = nextPick;
    Draw();
    if (!keepPlays) {
        savedRemainingPlays = remainingPlays;
        remainingPlays = plays;
    }
}

void WeightedMusicGroup::Restore() {
    remainingLoops = savedRemainingLoops;
    remainingPlays = savedRemainingPlays;
    nextPick = savedNextPick;
    itemsLeft = savedItemsLeft;
    if (historyLength <= 0 || recent.empty()) return;
    bool took = false;
    MusicWeightedItem taken;
    if (returnedOlder && !available.empty()) {
        // Next appended the returned item at the back of available, so it has to be taken from
        // there before the latest pick is pushed on top of it.
        taken = available.back();
        available.pop_back();
        totalWeight -= taken.weight;
        took = true;
    }
    available.push_back(recent.back());
    totalWeight += recent.back().weight;
    recent.pop_back();
    if (took) recent.push_back(taken);
}

void WeightedMusicGroup::SaveState(MusicGroupState* out) const {
    SaveCounters(out);
    out->nextPick = nextPick;
    out->savedNextPick = savedNextPick;
    out->totalWeight = totalWeight;
    out->itemsLeft = itemsLeft;
    out->savedItemsLeft = savedItemsLeft;
    out->available = available;
    out->recent = recent;
}

void WeightedMusicGroup::LoadState(const MusicGroupState& in) {
    LoadCounters(in);
    available = in.available;   // by value: no item belongs to two groups
    recent = in.recent;
    // Checked against the list just loaded, so available has to be assigned first. A negative
    // index passes through and means no pick.
    nextPick = in.nextPick < int32_t(available.size()) ? in.nextPick : -1;
    savedNextPick = in.savedNextPick;
    totalWeight = in.totalWeight;
    itemsLeft = in.itemsLeft;
    savedItemsLeft = in.savedItemsLeft;
}

void WeightedMusicGroup::CopyFrom(const MusicGroup& other) {
    // A group of another type has no lists to take, so the call then changes nothing, counters
    // included.
    const auto* weighted = dynamic_cast<const WeightedMusicGroup*>(&other);
    if (!weighted) return;
    // Member by member into the lists' own room (a state in between would allocate its lists).
    CopyCounters(other);
    available = weighted->available;
    recent = weighted->recent;
    nextPick = weighted->nextPick < int32_t(available.size()) ? weighted->nextPick : -1;
    savedNextPick = weighted->savedNextPick;
    totalWeight = weighted->totalWeight;
    itemsLeft = weighted->itemsLeft;
    savedItemsLeft = weighted->savedItemsLeft;
    returnedOlder = weighted->returnedOlder;
}

// Neither draws nor touches itemsLeft. Reset does both once the items are in, so the first pick
// weighs the whole group.
void WeightedMusicGroup::AddItem(int32_t entry, int32_t weight) {
    available.push_back({entry, weight});
    ++itemCount;
    totalWeight += weight;
    if (historyParameter == -1) ++historyLength;
}

MusicGroup* WeightedMusicGroup::Clone() const {
    return new WeightedMusicGroup(*this);
}

// --- playlists ----------------------------------------------------------------------------------

MusicPlaylist::MusicPlaylist(const MusicPlaylistRecord& record)
    : mode(record.mode), loopCount(record.loopCount), remainingLoops(record.loopCount),
      savedRemainingLoops(record.loopCount) {}

MusicPlaylist::MusicPlaylist(const MusicPlaylist& other)
    : SonraObject(), ok(other.ok), mode(other.mode), loopCount(other.loopCount), currentGroup(other.currentGroup),
      currentEntry(other.currentEntry), remainingLoops(other.remainingLoops), previousGroup(other.previousGroup),
      previousEntry(other.previousEntry), savedRemainingLoops(other.savedRemainingLoops), entries(other.entries) {
    // Groups are owned through raw pointers and deleted by the destructor, so sharing them between
    // two playlists would free them twice.
    for (MusicGroup* g : other.groups) {
        MusicGroup* copy = g->Clone();
        if (!copy) {
            ok = false;
            break;
        }
        groups.push_back(copy);
    }
}

MusicPlaylist::~MusicPlaylist() {
    for (MusicGroup* g : groups) delete g;
}

// Mode 0 stays with a group until it answers -1, then moves on; other modes change group after
// each answer. Take groups A with entries 0, 1 and B with entry 2, no play limits, and two loops
// for A. Mode 0 gives 0, 1, 0, 1, 2. Rotation, where a group's loops are forced to 1, gives 0, 2,
// 1.
const MusicPlaylistEntry* MusicPlaylist::Next() {
    if (remainingLoops == 0 || groups.empty()) return nullptr;
    const int32_t n = int32_t(groups.size());
    int32_t answer = -1;
    if (mode == 0) {
        answer = groups[size_t(currentGroup)]->Next();
        if (answer == -1) {
            previousGroup = currentGroup;
            if (++currentGroup >= n) {
                currentGroup = 0;
                // Past the last group one playlist loop is spent and the groups are refilled,
                // keeping their play counts. A loopCount of 2 goes 2, 1, 0, so the groups run
                // through twice; at 0 calls return null until the playlist is reset.
                savedRemainingLoops = remainingLoops;
                --remainingLoops;
                for (MusicGroup* g : groups) g->Reset(true);
                if (remainingLoops == 0) return nullptr;
            }
            answer = groups[size_t(currentGroup)]->Next();
        }
    } else {
        // Steps to the following group even when the one asked had nothing, so n calls go round
        // all the groups once and come back to the starting one.
        auto ask = [&] {
            answer = groups[size_t(currentGroup)]->Next();
            previousGroup = currentGroup;
            currentGroup = (currentGroup + 1) % n;
        };
        for (int32_t k = 0; k < n && answer < 0; ++k) ask();
        // No group had anything left, so the playlist loop is over. The groups are refilled before
        // group 0 is asked again, and only if another loop remains.
        if (answer < 0) {
            savedRemainingLoops = remainingLoops;
            --remainingLoops;
            for (MusicGroup* g : groups) g->Reset(true);
            previousGroup = currentGroup;
            currentGroup = 0;
            if (remainingLoops != 0) ask();
        }
    }
    // Items carry plain positions, so they are checked against this playlist's own entries.
    // currentEntry changes only when there is an entry to return.
    if (answer < 0 || answer >= int32_t(entries.size())) return nullptr;
    previousEntry = currentEntry;
    currentEntry = answer;
    return &entries[size_t(answer)];
}

// Foretells Next without changing state. remainingLoops includes the loop in progress, so going
// back to group 0 needs more than 1: with 1 left, Next would bring it to 0 and return null. Group
// 0 is peeked with limits ignored because Next would refill its loops first.
const MusicPlaylistEntry* MusicPlaylist::Peek() const {
    if (remainingLoops == 0 || groups.empty()) return nullptr;
    const int32_t n = int32_t(groups.size());
    int32_t answer = groups[size_t(currentGroup)]->Peek(false);
    if (mode == 0) {
        if (answer == -1) {
            int32_t following = currentGroup + 1;
            if (following >= n) following = remainingLoops > 1 ? 0 : -1;
            if (following >= 0) answer = groups[size_t(following)]->Peek(true);
        }
    } else {
        for (int32_t k = 1; k < n && answer < 0; ++k) answer = groups[size_t((currentGroup + k) % n)]->Peek(false);
        if (answer < 0 && remainingLoops > 1) answer = groups[0]->Peek(true);
    }
    return answer >= 0 && answer < int32_t(entries.size()) ? &entries[size_t(answer)] : nullptr;
}

// The full restart: unlike the reset between loops, it also refills the groups' play counts. The
// current entry becomes 0 although nothing has been picked yet.
void MusicPlaylist::Reset() {
    previousGroup = currentGroup;
    currentGroup = 0;
    previousEntry = currentEntry;
    currentEntry = 0;
    remainingLoops = savedRemainingLoops = loopCount;
    for (MusicGroup* g : groups) g->Reset(false);
}

void MusicPlaylist::Restore() {
    // In rotation previousGroup is the group asked last, so its counters are the ones to step
    // back. The saved values hold a single step, not a longer history.
    if (previousGroup >= 0 && previousGroup < int32_t(groups.size())) groups[size_t(previousGroup)]->Restore();
    currentGroup = previousGroup;
    currentEntry = previousEntry;
    remainingLoops = savedRemainingLoops;
}

// Compares the number of groups and whether each is ordered or weighted, since AddGroup makes
// every nonzero kind weighted. Item counts may differ, which is why loading a state checks its
// indexes.
bool MusicPlaylist::SameLayout(const MusicPlaylist& other) const {
    if (groups.size() != other.groups.size()) return false;
    for (size_t i = 0; i < groups.size(); ++i)
        if ((groups[i]->kind == 0) != (other.groups[i]->kind == 0)) return false;
    return true;
}

// --- the set ------------------------------------------------------------------------------------

MusicPlaylistSet::MusicPlaylistSet(const MusicPlaylistSet& other) : SonraObject(), ok_(other.ok_), kept_(other.kept_) {
    for (MusicPlaylist* p : other.playlists_) {
        MusicPlaylist* copy = p ? new MusicPlaylist(*p) : nullptr;
        if (p && (!copy || !copy->ok)) ok_ = false;
        playlists_.push_back(copy);
        // Room for the largest group's items in the go-between of CopyPosition.
        for (const MusicGroup* g : copy ? copy->groups : std::vector<MusicGroup*>{}) {
            if (const auto* w = dynamic_cast<const WeightedMusicGroup*>(g)) {
                scratch_.available.reserve(std::max(scratch_.available.capacity(), size_t(w->itemCount)));
                scratch_.recent.reserve(std::max(scratch_.recent.capacity(), size_t(w->itemCount)));
            }
        }
    }
}

MusicPlaylistSet::~MusicPlaylistSet() {
    for (MusicPlaylist* p : playlists_) delete p;
}

MusicPlaylist* MusicPlaylistSet::Get(int32_t playlist) const {
    return playlist >= 0 && playlist < Count() ? playlists_[size_t(playlist)] : nullptr;
}

// Drops the playlists held so far and leaves empty slots for SetPlaylist. A negative count only
// clears ok_ and keeps the old ones.
void MusicPlaylistSet::Allocate(int32_t count) {
    if (count < 0) {
        ok_ = false;
        return;
    }
    for (MusicPlaylist* p : playlists_) delete p;
    playlists_.assign(size_t(count), nullptr);
}

void MusicPlaylistSet::SetPlaylist(int32_t index, const MusicPlaylistRecord& record) {
    if (index < 0 || index >= Count()) {
        ok_ = false;
        return;
    }
    // Replacing a playlist also discards its groups and entries, so their records must be added
    // after this. Deleting an empty slot is harmless.
    delete playlists_[size_t(index)];
    playlists_[size_t(index)] = new MusicPlaylist(record);
    if (!playlists_[size_t(index)]) ok_ = false;
}

void MusicPlaylistSet::AddGroup(const MusicGroupRecord& record) {
    MusicPlaylist* p = Get(record.playlist);
    if (!p) {
        ok_ = false;
        return;
    }
    // The mode is read here once, when the group is made, to fix its loops, so the playlist has to
    // be set before its groups are added.
    const bool rotating = p->mode != 0;
    MusicGroup* g = record.kind == 0
                        ? static_cast<MusicGroup*>(new OrderedMusicGroup(record.kind, record.loops, record.plays, rotating))
                        : new WeightedMusicGroup(record.kind, record.loops, record.plays, rotating, record.history);
    if (!g) {
        p->ok = ok_ = false;
        return;
    }
    p->groups.push_back(g);
}

// record.group is the group's position in the order of the AddGroup calls, so a group must exist
// before its entries.
void MusicPlaylistSet::AddEntry(const MusicEntryRecord& record) {
    MusicPlaylist* p = Get(record.playlist);
    if (!p || record.group < 0 || record.group >= int32_t(p->groups.size())) {
        ok_ = false;
        return;
    }
    MusicPlaylistEntry entry;
    entry.segment = record.segment;
    entry.startSelector = record.startSelector;
    entry.endSelector = record.endSelector;
    entry.loopCount = record.loopCount;
    // Entries lie in the order their records come; items name them by that position.
    p->entries.push_back(entry);
    p->groups[size_t(record.group)]->AddItem(int32_t(p->entries.size()) - 1, record.weight);
}

// Only a how of 0 moves the playlist on. 1 repeats the current entry, and 2 reads one by index but
// is refused once the loops are spent. The pointer leads into the playlist's own vector, so adding
// entries or replacing the playlist can invalidate it.
const MusicPlaylistEntry* MusicPlaylistSet::GetEntry(int32_t playlist, int32_t how, int32_t index) {
    MusicPlaylist* p = Get(playlist);
    if (!p) return nullptr;
    switch (how) {
    case 0: return p->Next();
    case 1:
        return p->currentEntry >= 0 && p->currentEntry < int32_t(p->entries.size()) ? &p->entries[size_t(p->currentEntry)]
                                                                                     : nullptr;
    case 2:
        return p->remainingLoops != 0 && index >= 0 && index < int32_t(p->entries.size()) ? &p->entries[size_t(index)]
                                                                                           : nullptr;
    default: return nullptr;
    }
}

const MusicPlaylistEntry* MusicPlaylistSet::PeekEntry(int32_t playlist) const {
    MusicPlaylist* p = Get(playlist);
    return p ? p->Peek() : nullptr;
}

void MusicPlaylistSet::ResetPlaylist(int32_t playlist) {
    if (MusicPlaylist* p = Get(playlist)) p->Reset();
}

void MusicPlaylistSet::RestorePlaylist(int32_t playlist) {
    if (MusicPlaylist* p = Get(playlist)) p->Restore();
}

// Lets one playlist carry on where another one stands. Mode, loopCount and entries stay the
// target's own, while weighted groups take over the source's item lists along with the pending
// pick.
void MusicPlaylistSet::CopyPosition(int32_t from, int32_t to) {
    if (from == to) return;
    MusicPlaylist* source = Get(from);
    MusicPlaylist* target = Get(to);
    // The two must have the same groups of the same kinds.
    if (!source || !target || !source->SameLayout(*target)) return;
    target->currentGroup = source->currentGroup;
    target->currentEntry = source->currentEntry;
    target->remainingLoops = source->remainingLoops;
    target->previousGroup = source->previousGroup;
    target->previousEntry = source->previousEntry;
    target->savedRemainingLoops = source->savedRemainingLoops;
    for (size_t i = 0; i < source->groups.size(); ++i) {
        // One scratch state serves all the groups in turn. An ordered group leaves the lists of an
        // earlier weighted one in it, which does no harm because the target group is of the same
        // sort and reads only what its source wrote.
        source->groups[i]->SaveState(&scratch_);
        target->groups[i]->LoadState(scratch_);
    }
}

// Brings this set to the other's position while keeping its own playlist and group objects.
// Playlists are matched by index, and a pair with an empty slot or a different layout is skipped
// without stopping the rest.
void MusicPlaylistSet::CopyAll(const MusicPlaylistSet& other) {
    if (other.Count() != Count()) return;
    for (int32_t i = 0; i < Count(); ++i) {
        MusicPlaylist* p = playlists_[size_t(i)];
        const MusicPlaylist* o = other.playlists_[size_t(i)];
        if (!p || !o || !p->SameLayout(*o)) continue;
        p->mode = o->mode;
        p->loopCount = o->loopCount;
        p->currentGroup = o->currentGroup;
        p->currentEntry = o->currentEntry;
        p->remainingLoops = o->remainingLoops;
        p->previousGroup = o->previousGroup;
        p->previousEntry = o->previousEntry;
        p->savedRemainingLoops = o->savedRemainingLoops;
        for (size_t g = 0; g < p->groups.size(); ++g) p->groups[g]->CopyFrom(*o->groups[g]);
    }
}

} // namespace sonra
