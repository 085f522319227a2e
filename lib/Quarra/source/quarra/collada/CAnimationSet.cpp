/*
 * Merges the animations of several libraries into one list of tracks and records, for each
 * library, where each track's value comes from. Libraries and the optional template are set first;
 * compile then collects tracks, drops those that cannot be used, and fills the source table, the
 * packed value layout and the time ranges. These results are sized by the libraries present at
 * that moment, so a library added later has no entries until compile runs again.
 */
#include "quarra/collada/CAnimationSet.h"

#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/Log.h"

#include "kzf/console/Console.h"

#include <cstring>

namespace quarra {

namespace {

// Channel types that share one track: each row r holds bit c (word c / 32) when a track of type
// r takes a channel of type c. Filled once, before any set exists.
constexpr int32_t kChannelTypes = 120;

// Each row spreads its 120 bits over four 32-bit words. Types 99 and 101 share a group, so row 99
// has bit 5 of word 3 set (101 = 3 * 32 + 5), and row 101 has the bit for 99. Every type is also
// compatible with itself.
struct SCompatibilityTable {
    uint32_t Rows[kChannelTypes][4] = {};

    SCompatibilityTable() {
        for (int32_t t = 0; t < kChannelTypes; ++t) set(t, t);
        const std::initializer_list<std::initializer_list<int32_t>> groups = {
            {1, 2, 3, 4},           {5, 6, 7, 8, 9},           {10, 11, 12, 13},           {25, 26, 27, 28, 29},
            {99, 100, 101, 102, 103}, {104, 105, 106, 107, 108}, {109, 110, 111, 112, 113}, {115, 116, 117, 118, 119},
        };
        for (const auto& group : groups)
            for (int32_t a : group)
                for (int32_t b : group) set(a, b);
    }
    void set(int32_t r, int32_t c) { Rows[r][c / 32] |= 1u << (c % 32); }
    bool test(int32_t r, int32_t c) const {
        // A channel type can be -1, so values outside the table answer no instead of indexing past
        // Rows.
        if (r < 0 || r >= kChannelTypes || c < 0 || c >= kChannelTypes) return false;
        return (Rows[r][c / 32] >> (c % 32)) & 1u;
    }
};

const SCompatibilityTable g_compatibility;

// The first channel stands for the whole animation when tracks are matched; an animation without
// one gives null and is passed over.
const SColladaAnimationChannel* channelOf(const SColladaAnimation& animation) {
    return animation.ChannelCount >= 1 && animation.Channels.Count >= 1 ? &animation.Channels.Items[0] : nullptr;
}

// Two nulls match, but null does not match a text, not even an empty one.
bool sameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Values of one set must lie in the first 65,536 bytes: offsets are kept in 16 bits.
constexpr uint32_t kPackedLimit = 65536;

} // namespace

CAnimationSet::CAnimationSet() = default;

CAnimationSet::~CAnimationSet() {
    delete Template;
}

bool CAnimationSet::areChannelsCompatible(int32_t existing, int32_t type) {
    return g_compatibility.test(existing, type);
}

// The set owns the hook from here on and deletes the one it replaces. Passing the current hook
// again must return early, or it would be deleted while still in use.
void CAnimationSet::setTemplate(IAnimationSetTemplate* hook) {
    if (hook == Template) return;
    delete Template;
    Template = hook;
}

// Values are packed without gaps, so the last track's end is the total. The sum is 32-bit because
// it can reach 65,536, one more than an offset can hold.
uint32_t CAnimationSet::getPackedSize() const {
    return TrackCount ? uint32_t(ValueOffsets[TrackCount - 1]) + ValueSizes[TrackCount - 1] : 0;
}

int32_t CAnimationSet::addAnimationLibrary(const char* url) {
    CColladaResFileManager* cache = CColladaResFileManager::getInstance();
    RefPtr<CColladaResFile> file = cache && url ? cache->get(url, true) : nullptr;
    if (!file || !file->getRoot()) {
        kzf::ReportError("ERROR: CAnimationSet::addAnimationLibrary: Unable to add url: %s\n", url ? url : "");
        return int32_t(Libraries.size()) - 1;
    }
    const CColladaDatabase database(file.get(), nullptr);
    return addAnimationLibrary(database);
}

// Libraries are told apart by their file: adding a file that is already held returns its existing
// index and keeps the first database.
int32_t CAnimationSet::addAnimationLibrary(const CColladaDatabase& database) {
    for (size_t i = 0; i < Libraries.size(); ++i)
        if (Libraries[i].getFile() == database.getFile()) return int32_t(i);
    Libraries.push_back(database);
    return int32_t(Libraries.size()) - 1;
}

// Returns the index of the track that takes this animation, or -1 when it has no channel or no
// handler. A reused track keeps the channel and handler of the animation that created it, so the
// order of libraries decides which one represents the track.
int32_t CAnimationSet::addTrack(const SColladaAnimation& animation) {
    const SColladaAnimationChannel* d = channelOf(animation);
    if (!d) return -1;
    const int32_t type = d->Type;
    // Type -1 is never matched against existing tracks, so each such animation with a handler gets
    // a track of its own.
    if (type != -1) {
        for (size_t j = 0; j < TrackChannels.size(); ++j) {
            const SColladaAnimationChannel* e = TrackChannels[j];
            if (e->Type == -1 || !areChannelsCompatible(e->Type, type) || !sameText(e->TargetName, d->TargetName))
                continue;
            // For type 18 the low byte of the sub-target must agree as well, otherwise different
            // parts of one target would fall into the same track.
            if (type == 18 && uint8_t(e->SubTarget) != uint8_t(d->SubTarget)) continue;
            if (type == 114 && !sameText(e->SubTargetName, d->SubTargetName)) continue;
            return int32_t(j);
        }
    }
    const IAnimationTrackHandler* handler = selectTrackHandler(animation);
    if (!handler) return -1;
    // This keeps a pointer into the animation's own data, which must stay loaded while the track
    // exists.
    TrackChannels.push_back(d);
    TrackHandlers.push_back(handler);
    return int32_t(TrackChannels.size()) - 1;
}

const SColladaAnimation* CAnimationSet::findAnimation(const CColladaDatabase& library,
                                                      const SColladaAnimationChannel& c) const {
    // Material parameters are told apart by their text sub-target, which each file holds at an
    // address of its own.
    if (c.Type == 114) return library.findAnimationByName(c.TargetName, c.Type, c.SubTargetName);
    return library.findAnimation(c.TargetName, c.Type, c.SubTarget);
}

// The library's own default value comes first, and the template is asked only when there is none.
// A null value counts as not supplied even if the call reports success.
bool CAnimationSet::constantValue(const CColladaDatabase& library, const SColladaAnimationChannel& c,
                                  const void*& value) const {
    value = nullptr;
    if (library.getDefaultValue(c, value) && value) return true;
    value = nullptr;
    return Template && Template->supply(c, value) && value;
}

// Channels and handlers are parallel arrays, so both must lose the same index.
void CAnimationSet::removeTrack(uint32_t index) {
    TrackChannels.erase(TrackChannels.begin() + index);
    TrackHandlers.erase(TrackHandlers.begin() + index);
}

void CAnimationSet::compile() {
    // 1-2. Tracks from every library's keyed animations.
    if (Template) Template->reset();
    for (const CColladaDatabase& library : Libraries) {
        const SColladaRoot* root = library.getRoot();
        if (!root) continue;
        for (const SColladaAnimation& animation : root->Animations) {
            const SColladaAnimationChannel* c = channelOf(animation);
            if (!c) continue;
            if (!Template || Template->accept(*c)) addTrack(animation);
        }
    }
    // 3. The template's records.
    if (Template) Template->instantiate();

    // 4. Tracks some library cannot supply.
    if (!KeepIncomplete) {
        // A track stays only if every library with a root can supply it, animated or constant.
        // After a removal j does not advance, because the next track has moved into its place.
        for (const CColladaDatabase& library : Libraries) {
            if (!library.getRoot()) continue;
            for (uint32_t j = 0; j < TrackChannels.size();) {
                const SColladaAnimationChannel& c = *TrackChannels[j];
                const void* value;
                if (findAnimation(library, c) || constantValue(library, c, value))
                    ++j;
                else
                    removeTrack(j);
            }
        }
    }

    // Values past the 16-bit offsets would overlap earlier tracks in every packed buffer.
    uint32_t offset = 0;
    for (uint32_t j = 0; j < TrackHandlers.size(); ++j) {
        const uint32_t size = uint32_t(TrackHandlers[j]->getValueSize());
        // The first track that does not fit ends the list, even if a smaller one after it would.
        // With 65,530 bytes used, a 12-byte value would end at 65,542, so it and all later tracks
        // go.
        if (offset + size > kPackedLimit) {
            printLogf(ELL_ERROR,
                      "CAnimationSet::compile: %zu of %zu tracks dropped: their values lie past the %u bytes that "
                      "value offsets reach",
                      TrackHandlers.size() - j, TrackHandlers.size(), kPackedLimit);
            TrackChannels.resize(j);
            TrackHandlers.resize(j);
            break;
        }
        offset += size;
    }

    // 5. Sources.
    TrackCount = uint32_t(TrackChannels.size());
    // One row per library, TrackCount entries wide: with 10 tracks, track 3 of library 2 is entry
    // 23. Entries that nothing fills, such as those of a library without a root, keep the default
    // source.
    Sources.assign(Libraries.size() * TrackCount, SAnimationSource{});
    for (size_t i = 0; i < Libraries.size(); ++i) {
        const CColladaDatabase& library = Libraries[i];
        if (!library.getRoot()) continue;
        for (uint32_t j = 0; j < TrackCount; ++j) {
            const SColladaAnimationChannel& c = *TrackChannels[j];
            SAnimationSource& source = Sources[i * TrackCount + j];
            const void* value;
            // A keyed animation wins over a constant for the same channel.
            if (const SColladaAnimation* animation = findAnimation(library, c))
                source = SAnimationSource{SAnimationSource::EK_ANIMATED, animation};
            else if (constantValue(library, c, value))
                source = SAnimationSource{SAnimationSource::EK_CONSTANT, value};
        }
    }

    // 6. Value sizes and offsets.
    ValueSizes.resize(TrackCount);
    ValueOffsets.resize(TrackCount);
    offset = 0;
    for (uint32_t j = 0; j < TrackCount; ++j) {
        // Sizes are kept in 8 bits, so a handler's value may take at most 255 bytes. Sizes of 12,
        // 16 and 4 give offsets 0, 12 and 28.
        ValueSizes[j] = uint8_t(TrackHandlers[j]->getValueSize());
        ValueOffsets[j] = uint16_t(offset);
        offset += ValueSizes[j];
    }

    // 7. Time ranges.
    Starts.resize(Libraries.size());
    Ends.resize(Libraries.size());
    Lengths.resize(Libraries.size());
    // A library without a root gets a zero range, which keeps these arrays in step with the
    // library indexes.
    for (size_t i = 0; i < Libraries.size(); ++i) {
        const SColladaRoot* root = Libraries[i].getRoot();
        Starts[i] = root ? float(root->DefaultRange.Start) : 0.0f;
        Ends[i] = root ? float(root->DefaultRange.End) : 0.0f;
        Lengths[i] = Ends[i] - Starts[i];
    }
}

} // namespace quarra
