#pragma once
// An animation set gathers the keyed animations of one or more animation libraries (scene files
// opened as database handles) into one list of tracks that every library can play. A track is
// one animated channel of one target; each library is one playable animation of the set. The set
// fixes each track's value size and its offset in a packed value buffer, which blend buffers,
// filters and animators index by track number.
//
// Libraries are added, then compile() makes the set usable; readers never change it afterwards.
// Track indexes are not checked: callers stay below the track count.
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/IAnimationTrackHandler.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <vector>

namespace quarra {

// What a library holds for a track.
struct SAnimationSource {
    enum EKind : uint32_t {
        EK_NONE = 0,     // nothing
        EK_CONSTANT = 1, // Data: the target's stored value (value-size bytes)
        EK_ANIMATED = 2, // Data: the library's keyed animation (SColladaAnimation)
    };
    uint32_t Kind = EK_NONE;
    const void* Data = nullptr;

    const SColladaAnimation* animation() const {
        return Kind == EK_ANIMATED ? static_cast<const SColladaAnimation*>(Data) : nullptr;
    }
};

// A hook that compile() consults: which animations become tracks, constant values for tracks a
// library does not animate, and records made for its entries once the tracks are known.
class IAnimationSetTemplate {
public:
    virtual ~IAnimationSetTemplate() = default;
    // Clears every entry (not instantiated, no record).
    virtual void reset() = 0;
    // True when the animation of that channel is used.
    virtual bool accept(const SColladaAnimationChannel& channel) = 0;
    // A constant value for a track's channel: true and `value` set, or false.
    virtual bool supply(const SColladaAnimationChannel& channel, const void*& value) = 0;
    // Makes the records of the entries not yet instantiated.
    virtual void instantiate() = 0;
};

class CAnimationSet : public IRefCounted {
public:
    CAnimationSet();
    ~CAnimationSet() override;

    virtual void setKeepIncompleteTracks(int32_t flag) { KeepIncomplete = flag; }
    virtual const SColladaAnimationChannel* getTrack(uint32_t index) const { return TrackChannels[index]; }
    virtual const IAnimationTrackHandler* getTrackHandler(uint32_t index) const { return TrackHandlers[index]; }
    // Opens the scene file through the scene file cache and adds it; the new library's index,
    // or the number of libraries minus one when the file cannot be had.
    virtual int32_t addAnimationLibrary(const char* url);
    // Adds a handle's file; the index of a library of the same file when there is one.
    virtual int32_t addAnimationLibrary(const CColladaDatabase& database);
    virtual void reserved0() {}
    virtual void reserved1() {}
    // Builds the tracks, the sources, the value sizes and offsets and the time ranges.
    virtual void compile();
    // The track of the animation's channel (found or added); -1 when no handler fits it.
    virtual int32_t addTrack(const SColladaAnimation& animation);
    virtual int32_t query() const { return 0; }

    // The template compile() consults (the set deletes it); null for none.
    void setTemplate(IAnimationSetTemplate* hook);
    IAnimationSetTemplate* getTemplate() const { return Template; }

    int32_t getKeepIncompleteTracks() const { return KeepIncomplete; }
    uint32_t getTrackCount() const { return TrackCount; }
    const std::vector<uint8_t>& getValueSizes() const { return ValueSizes; }
    const std::vector<uint16_t>& getValueOffsets() const { return ValueOffsets; }
    uint8_t getValueSize(uint32_t track) const { return ValueSizes[track]; }
    uint16_t getValueOffset(uint32_t track) const { return ValueOffsets[track]; }
    // Bytes of one packed buffer of every track's value.
    uint32_t getPackedSize() const;
    uint32_t getLibraryCount() const { return uint32_t(Libraries.size()); }
    const std::vector<CColladaDatabase>& getLibraries() const { return Libraries; }
    const CColladaDatabase& getLibrary(uint32_t index) const { return Libraries[index]; }
    const SAnimationSource& getSource(uint32_t library, uint32_t track) const {
        return Sources[size_t(library) * TrackCount + track];
    }
    float getStart(uint32_t library) const { return Starts[library]; }
    float getEnd(uint32_t library) const { return Ends[library]; }
    float getLength(uint32_t library) const { return Lengths[library]; }

    // Whether a track of channel type `existing` takes a channel of type `type` (types outside
    // 0 to 119 take nothing).
    static bool areChannelsCompatible(int32_t existing, int32_t type);

private:
    // Whether library i can give track j a keyed animation or a constant value.
    const SColladaAnimation* findAnimation(const CColladaDatabase& library, const SColladaAnimationChannel& c) const;
    bool constantValue(const CColladaDatabase& library, const SColladaAnimationChannel& c, const void*& value) const;
    void removeTrack(uint32_t index);

    int32_t KeepIncomplete = 0;
    std::vector<const SColladaAnimationChannel*> TrackChannels;
    std::vector<const IAnimationTrackHandler*> TrackHandlers;
    uint32_t TrackCount = 0;
    std::vector<uint8_t> ValueSizes;
    std::vector<uint16_t> ValueOffsets;
    std::vector<CColladaDatabase> Libraries;
    std::vector<SAnimationSource> Sources;
    std::vector<float> Starts;
    std::vector<float> Ends;
    std::vector<float> Lengths;
    IAnimationSetTemplate* Template = nullptr;
};

} // namespace quarra
