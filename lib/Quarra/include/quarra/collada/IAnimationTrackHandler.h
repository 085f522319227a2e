#pragma once
// Track handlers: stateless, process-wide objects that read the keys of one kind of animated
// channel, interpolate and blend its values and write them into its target.
//
// A keyed animation (SColladaAnimation) has one sampler per channel. A sampler (32 stored bytes)
// names two entries of a key data table, the key times and the key values:
//   +0 interpolation (0 step, else linear), +4 key time format (1: 8-bit frames, 3: 16-bit
//   frames, 4: signed 32-bit milliseconds, else no search), +12 key time array index, +16 value
//   kind (1 bytes, 6 floats), +20 components, +24 value array index, +28 value offset (16 bits),
//   +30 value stride (16 bits).
// Key k's value starts at offset + k * stride in the value array. Frames are at 30 a second.
//
// Handlers trust what they are given: the keyed animation must have passed
// checkKeyedAnimation against the key data table it is evaluated with (every index, key count,
// value and channel count checked there), the accessor always carries a cache and hinted forms
// a hint. Nothing here allocates.
#include "quarra/collada/SColladaRoot.h"
#include "quarra/collada/SResOnDemand.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quarra {

class CColladaAnimationTrackMaterial;

// One key array: byte size and data.
struct SAnimationKeyArray {
    uint32_t Size = 0;
    const uint8_t* Data = nullptr;
};

// The key data table that sampler indexes designate (the resident keys of a library or one
// streamed block). Kind is the table's first word (2: every track shares one key time array).
struct SAnimationKeyData {
    uint32_t Kind = 0;
    uint32_t Count = 0;
    const SAnimationKeyArray* Arrays = nullptr;
};

// What one evaluation remembers for the next. The owner creates it with LastTime at the lowest
// float so that the first evaluation searches; disabled, it is ignored.
struct SAnimationTrackCache {
    float Fraction = 0.0f;
    float LastTime = -3.4028235e38f;
    int32_t Key = 0;
    uint8_t Interpolating = 0;
    uint8_t Enabled = 0;
};

// Built by the caller for each evaluation; handlers write only the cache.
struct SAnimationTrackAccessor {
    const SColladaAnimation* Animation = nullptr;
    const SAnimationKeyData* KeyData = nullptr;
    SAnimationTrackCache* Cache = nullptr;
};

// Milliseconds of one frame at 30 frames a second (the float nearest 1000 / 30).
inline constexpr float kAnimationFrameMs = 33.333332f;

// Sampler fields.
struct SAnimationSampler {
    SResView Record;

    uint32_t interpolation() const { return Record.u32(0); }
    uint32_t keyTimeFormat() const { return Record.u32(4); }
    uint32_t keyTimeArray() const { return Record.u32(12); }
    uint32_t valueKind() const { return Record.u32(16); }
    uint32_t components() const { return Record.u32(20); }
    uint32_t valueArray() const { return Record.u32(24); }
    uint16_t valueOffset() const { return Record.u16(28); }
    uint16_t valueStride() const { return Record.u16(30); }
};

inline SAnimationSampler getSampler(const SColladaAnimation& animation, uint32_t index) {
    return SAnimationSampler{SResView{animation.Samplers.Data + 32 * size_t(index), 32}};
}

// Where key `key`'s value of sampler `sampler` starts.
inline const uint8_t* getKeyValuePointer(const SAnimationTrackAccessor& accessor, uint32_t sampler, int32_t key) {
    const SAnimationSampler s = getSampler(*accessor.Animation, sampler);
    return accessor.KeyData->Arrays[s.valueArray()].Data + s.valueOffset() + size_t(key) * s.valueStride();
}

inline float getKeyFloat(const SAnimationTrackAccessor& accessor, uint32_t sampler, int32_t key) {
    float v;
    std::memcpy(&v, getKeyValuePointer(accessor, sampler, key), 4);
    return v;
}

class IAnimationTrackHandler {
public:
    virtual ~IAnimationTrackHandler() = default;

    virtual int getValueSize() const = 0;
    virtual void getDefaultValue(void* out) const = 0;
    // Normalised blend of count values (count may be 0).
    virtual void blendValues(const void* values, const float* weights, int count, void* out) const = 0;
    // count 2: out = v0 - v1; count 4: (v0 - v1) + (v2 - v3). The base does nothing.
    virtual void computeDelta(const void* values, int count, void* out) const;
    // Per component c, bits 2c and 2c + 1 of mask: 0 takes v1 (v3 when count is not 2), 1 the
    // delta, 2 and 3 leave out alone. The base does nothing.
    virtual void computeMaskedDelta(const void* values, int count, uint32_t mask, void* out) const;
    virtual void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const = 0;
    virtual void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                                     const CColladaAnimationTrackMaterial* binding) const = 0;
    // The base does nothing.
    virtual void blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                             const CColladaAnimationTrackMaterial* binding) const;
    // Between keys A and B = A + 1 at fraction t.
    virtual void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                         void* out) const = 0;
    virtual void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const = 0;
    // The base writes into the target as plain memory.
    virtual void applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                           float t, void* target,
                                           const CColladaAnimationTrackMaterial* binding) const;
    virtual void applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                               const CColladaAnimationTrackMaterial* binding) const;
    virtual void getValueAtTime(const SAnimationTrackAccessor& accessor, float timeMs, void* out,
                                int interpolate) const;
    virtual void applyValueAtTime(const SAnimationTrackAccessor& accessor, float timeMs, void* target,
                                  const CColladaAnimationTrackMaterial* binding, int interpolate) const;
    // As above, the search starting at *hint; the key found is written back to *hint.
    virtual void getValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs, void* out,
                                      int32_t* hint, int interpolate) const;
    virtual void applyValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs, void* target,
                                        const CColladaAnimationTrackMaterial* binding, int32_t* hint,
                                        int interpolate) const;
    virtual void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const = 0;
    // 7 node position, 56 node scale, 64 node rotation, 57 everything else.
    virtual int getKindCode() const;
    // Handlers whose target cannot be read leave out alone.
    virtual void readTargetValue(const void* target, void* out) const = 0;
};

// --- key search --------------------------------------------------------------------------------
// Each answers 1 when the time lies strictly between key and key + 1 and the sampler
// interpolates; the key is the last one not after the time (0 before the first), the fraction
// the place between the two keys. See the source for the whole-millisecond rules.
int findKeyU8(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
              float timeMs, int32_t& outKey, float& outFraction);
int findKeyU16(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
               float timeMs, int32_t& outKey, float& outFraction);
int findKeyS32(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
               float timeMs, int32_t& outKey, float& outFraction);
// The search for the first sampler's key time format starting from key `hint`, through the
// accessor's cache when it is enabled.
int findKeyHinted(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
                  float timeMs, int32_t& outKey, float& outFraction, int32_t hint);
// The plain search for a key time format (1, 3, 4); 0 without writing anything for another.
// The search of sampler `sampler` for its own key time format, through the accessor's cache as
// the evaluation at a time does (with the cache enabled a time already searched returns what the
// cache holds, whichever sampler asks). Without the cache, a format without a search gives key 0.
int searchKeyCached(const SAnimationTrackAccessor& accessor, uint32_t sampler, float timeMs, int32_t& key,
                    float& fraction);
int findKeyForFormat(uint32_t format, const SAnimationTrackAccessor& accessor, uint32_t sampler,
                     const SAnimationKeyArray& keyTimes, float timeMs, int32_t& outKey, float& outFraction);

// --- checks ------------------------------------------------------------------------------------

// Reads a key data table from the loaded data of an on-demand record: its first word, then one
// {byte size, slot} entry per key array for as long as the entries' slots are slots of the data.
// Each array must lie inside the data. The entries go into `arrays`, which `out` then designates
// (keep it alive and unchanged); false with an error line naming `fileName` when the data is not
// loaded or an array does not fit.
bool readAnimationKeyData(const SResOnDemand& record, std::vector<SAnimationKeyArray>& arrays, SAnimationKeyData& out,
                          const char* fileName);

// Whether a keyed animation can be evaluated with a key data table: channel count 1 (up to 5
// for texture transforms), sampler indexes inside the table, at least one key in every key time
// array of a known format, every key's value inside its array (as its handler reads it, when it
// has one), quantization scale and offset arrays holding the components used, and the stored
// value that single-component handlers and texture transforms start from.
// With `sharedKeys` (key times shared by the file's animations, see sharedKeyTimeCount) every
// channel's values must hold that many keys too, whatever its own key times hold.
// False with an error line naming `fileName` and the animation; such an animation is not to be
// animated.
bool checkKeyedAnimation(const SColladaAnimation& animation, const SAnimationKeyData& keyData, const char* fileName,
                         uint32_t sharedKeys = 0);

// For a file whose animations share key times: the most keys a search whose key every track
// then reads may find (the first animation's first key times, and any animated track's own,
// since one track's cached search serves the others). False with an error line naming
// `fileName` when the first animation's key times are missing or hold no keys.
bool sharedKeyTimeCount(const SResArray<SColladaAnimation>& animations, const SAnimationKeyData& keyData,
                        const char* fileName, uint32_t& out);

// The shared handler of the animation's channel and value layout (its first channel's type,
// its first sampler's value kind and components, its target info and its quantization
// record), or null when none fits: such a channel is not animated. The same inputs always give
// the same object.
const IAnimationTrackHandler* selectTrackHandler(const SColladaAnimation& animation);

} // namespace quarra
