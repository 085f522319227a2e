#pragma once
// The playlists of an interactive-music stream: a set of playlists, each a list of groups that
// hand out entries (a segment and how to play it) in order or by weighted chance, with budgets
// of loops and plays. The stream's factory builds one set from the stream's records; every
// cursor playing the stream advances its own deep copy. Random draws use the C library's rand().
#include "sonra/SonraObject.h"

#include <cstdint>
#include <vector>

namespace sonra {

struct MusicPlaylistEntry {
    int32_t segment = -1;
    int32_t transition = 0;      // the rule's kind when a transition leads to the entry
    int32_t startSelector = 0;   // 1: from the segment's first cue, else its entry cue
    int32_t endSelector = 0;     // 1: the last pass plays on to the last cue, else to the exit cue
    int32_t loopCount = 1;       // passes, 0 endless
};

// The stream's records (little-endian int32 fields in the file).
struct MusicPlaylistRecord {
    int32_t mode = 0;   // 0 sequential, other rotating
    int32_t loopCount = 1;
};
struct MusicGroupRecord {
    int32_t playlist = 0;
    int32_t unused = 0;
    int32_t kind = 0;   // 0 ordered, other weighted
    int32_t history = -1;
    int32_t loops = 1;
    int32_t plays = 1;
};
struct MusicEntryRecord {
    int32_t playlist = 0;
    int32_t entry = 0;
    int32_t group = 0;
    int32_t segment = -1;
    int32_t startSelector = 0;
    int32_t endSelector = 0;
    int32_t loopCount = 1;
    int32_t weight = 1;
};

struct MusicWeightedItem {
    int32_t entry = 0;
    int32_t weight = 0;
};

// Everything a group's position is: what SaveState writes and LoadState takes over.
struct MusicGroupState {
    int32_t remainingLoops = 0, remainingPlays = 0, savedRemainingLoops = 0, savedRemainingPlays = 0;
    int32_t cursor = 0, savedCursor = 0;   // ordered
    int32_t nextPick = -1, savedNextPick = -1, totalWeight = 0, itemsLeft = 0, savedItemsLeft = 0;   // weighted
    std::vector<MusicWeightedItem> available, recent;
};

class MusicGroup : public SonraObject {
public:
    MusicGroup(int32_t kind, int32_t loops, int32_t plays, bool rotating);
    virtual ~MusicGroup() = default;
    // The next entry index, -1 when the budgets or the items are spent.
    virtual int32_t Next() = 0;
    virtual int32_t Peek(bool ignoreLimits) = 0;
    virtual void Reset(bool keepPlays) = 0;
    virtual void CopyCounters(const MusicGroup& other);
    // Back to the position before the last Next.
    virtual void Restore() = 0;
    virtual void SaveState(MusicGroupState* out) const = 0;
    virtual void CopyFrom(const MusicGroup& other) = 0;
    virtual void LoadState(const MusicGroupState& in) = 0;
    virtual void AddItem(int32_t entry, int32_t weight) = 0;
    virtual MusicGroup* Clone() const = 0;

    bool ok = true;
    int32_t kind;
    int32_t loops, plays;
protected:
    // The loop and play budgets every kind of group saves and loads.
    void SaveCounters(MusicGroupState* out) const;
    void LoadCounters(const MusicGroupState& in);
public:
    int32_t remainingLoops, remainingPlays;
    int32_t savedRemainingLoops, savedRemainingPlays;
};

class OrderedMusicGroup : public MusicGroup {
public:
    using MusicGroup::MusicGroup;
    int32_t Next() override;
    int32_t Peek(bool ignoreLimits) override;
    void Reset(bool keepPlays) override;
    void Restore() override;
    void SaveState(MusicGroupState* out) const override;
    void CopyFrom(const MusicGroup& other) override;
    void LoadState(const MusicGroupState& in) override;
    void AddItem(int32_t entry, int32_t weight) override;
    MusicGroup* Clone() const override;

    std::vector<int32_t> items;
    int32_t cursor = 0, savedCursor = 0;
};

class WeightedMusicGroup : public MusicGroup {
public:
    WeightedMusicGroup(int32_t kind, int32_t loops, int32_t plays, bool rotating, int32_t historyParameter);
    // A copy as a cursor plays it: every item available, the first pick drawn.
    WeightedMusicGroup(const WeightedMusicGroup& other);
    int32_t Next() override;
    int32_t Peek(bool ignoreLimits) override;
    void Reset(bool keepPlays) override;
    void Restore() override;
    void SaveState(MusicGroupState* out) const override;
    void CopyFrom(const MusicGroup& other) override;
    void LoadState(const MusicGroupState& in) override;
    void AddItem(int32_t entry, int32_t weight) override;
    MusicGroup* Clone() const override;

    std::vector<MusicWeightedItem> available;   // in item order, then returned ones
    std::vector<MusicWeightedItem> recent;      // picked lately, oldest first
    int32_t itemCount = 0;
    int32_t historyLength = 0;
    int32_t historyParameter = -1;   // -1: as long as the item count
    int32_t nextPick = -1;
    int32_t totalWeight = 0;
    int32_t itemsLeft = 0;
    int32_t savedNextPick = -1;
    int32_t savedItemsLeft = 0;
    bool returnedOlder = false;

private:
    void Draw();
};

class MusicPlaylist : public SonraObject {
public:
    explicit MusicPlaylist(const MusicPlaylistRecord& record);
    MusicPlaylist(const MusicPlaylist& other);
    ~MusicPlaylist();
    MusicPlaylist& operator=(const MusicPlaylist&) = delete;

    const MusicPlaylistEntry* Next();
    const MusicPlaylistEntry* Peek() const;
    void Reset();
    void Restore();
    bool SameLayout(const MusicPlaylist& other) const;

    bool ok = true;
    int32_t mode;
    int32_t loopCount;
    int32_t currentGroup = 0, currentEntry = 0;
    int32_t remainingLoops;
    int32_t previousGroup = 0, previousEntry = 0;
    int32_t savedRemainingLoops;
    std::vector<MusicGroup*> groups;
    std::vector<MusicPlaylistEntry> entries;
};

class MusicPlaylistSet : public SonraObject {
public:
    MusicPlaylistSet() = default;
    MusicPlaylistSet(const MusicPlaylistSet& other);
    ~MusicPlaylistSet();
    MusicPlaylistSet& operator=(const MusicPlaylistSet&) = delete;

    // Building from the stream's records; a record that names no playlist or group, or memory
    // running out, clears the ok flag (the reader then gives up the stream).
    void Allocate(int32_t count);
    void SetPlaylist(int32_t index, const MusicPlaylistRecord& record);
    void AddGroup(const MusicGroupRecord& record);
    void AddEntry(const MusicEntryRecord& record);
    bool IsOk() const { return ok_; }

    // how 0: the next entry; 1: the current one; 2: entry index while loops remain.
    const MusicPlaylistEntry* GetEntry(int32_t playlist, int32_t how, int32_t index = 0);
    const MusicPlaylistEntry* PeekEntry(int32_t playlist) const;
    void ResetPlaylist(int32_t playlist);
    void RestorePlaylist(int32_t playlist);
    void CopyPosition(int32_t from, int32_t to);
    void CopyAll(const MusicPlaylistSet& other);
    int32_t Count() const { return int32_t(playlists_.size()); }
    MusicPlaylist* Get(int32_t playlist) const;

private:
    bool ok_ = true;
    int32_t kept_ = 0;   // copied along, never read
    MusicGroupState scratch_;   // CopyPosition's go-between, whose lists keep their room
    std::vector<MusicPlaylist*> playlists_;
};

} // namespace sonra
