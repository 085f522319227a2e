/*
 * Finds which key of an animation track applies at a given time, and how far the time lies towards
 * the next key, then lets the handler's virtual methods read or apply the value. Key times come in
 * three stored formats, each served by the same templates. A search starts either from scratch or
 * from the key of the previous call, and both end in finishSearch, which decides between holding a
 * key and interpolating. When the accessor's cache is enabled, a repeated time reuses the last
 * answer without searching.
 */
#include "quarra/collada/IAnimationTrackHandler.h"

#include "quarra/core/Log.h"

#include <cinttypes>
#include <cstring>

namespace quarra {

namespace {

// The key times of one array. Frame formats compare frame numbers and convert to milliseconds
// by the frame length, truncated; the millisecond format compares its stored values.
template <class T, bool Frames>
struct SKeyTimes {
    const uint8_t* Data;
    // Index of the last key, not the count. The array must hold at least one key, because
    // finishSearch reads key k without a test.
    int32_t Last;

    T at(int32_t i) const {
        T v;
        std::memcpy(&v, Data + size_t(i) * sizeof(T), sizeof(T));
        return v;
    }
    float key(int32_t i) const { return float(at(i)); }
    // Converts the sought time once into the unit of the stored keys, so the comparisons need no
    // conversion per key.
    float searchValue(float timeMs) const { return Frames ? timeMs / kAnimationFrameMs : timeMs; }
    // For the millisecond format the cast goes through int32_t, so a negative key time keeps its
    // bits and finishSearch can turn it back into the same signed value.
    uint32_t wholeMsUnsigned(int32_t i) const {
        return Frames ? uint32_t(float(at(i)) * kAnimationFrameMs) : uint32_t(int32_t(at(i)));
    }
    int32_t wholeMsSigned(int32_t i) const {
        return Frames ? int32_t(float(at(i)) * kAnimationFrameMs) : int32_t(at(i));
    }

    // The last key whose time is not above s (0 when s lies before key 1).
    int32_t binarySearch(float s) const {
        int32_t hi = Last;
        if (Last >= 1) {
            // Key 0 is never compared: it is the answer left over when s lies before key 1. With
            // keys 0, 10, 20, 30 and s = 15, mid 2 is too late and lowers hi to 1, then mid 1 fits
            // and equals hi, so 1 is returned.
            int32_t lo = 1;
            for (;;) {
                const int32_t mid = (lo + hi) / 2;
                if (s < key(mid)) {
                    hi = mid - 1;
                    if (hi < lo) break;
                } else {
                    // Key mid is not above s and no later candidate remains, so hi is the answer.
                    if (mid >= hi) break;
                    lo = mid + 1;
                }
            }
        }
        return hi;
    }
};

// A time in unsigned whole milliseconds: truncated, negative (and NaN) times give 0.
uint32_t wholeMs(float timeMs) {
    if (!(timeMs > 0.0f)) return 0;
    // This is the largest float below 2^32. Converting anything greater to uint32_t would be
    // undefined, so such times saturate.
    if (timeMs >= 4294967040.0f) return 0xFFFFFFFFu;
    return uint32_t(timeMs);
}

// Steps 2 to 6 of the search once key k is found: whether the time lies between k and k + 1,
// and the fraction. Written with selections rather than branches: in playback whether a time
// falls on a key or between two changes from one call to the next and would not be predicted.
template <class Times>
int finishSearch(const SAnimationTrackAccessor& accessor, uint32_t sampler, const Times& times, int32_t k,
                 float timeMs, int32_t& outKey, float& outFraction) {
    const uint32_t whole = wholeMs(timeMs);
    const uint32_t keyWhole = times.wholeMsUnsigned(k);
    // False when the time falls in the same whole millisecond as key k, when k is the last key, or
    // when the time lies before key 0. In those cases key k is simply held.
    const bool between = !(whole == keyWhole || k == times.Last) && (whole > keyWhole || k != 0);
    const bool interpolates = getSampler(*accessor.Animation, sampler).interpolation() != 0;
    // Key k's signed whole milliseconds have the bits of its unsigned ones; the next key is read
    // only when there is one.
    const int64_t a = int32_t(keyWhole);
    const int64_t b = times.wholeMsSigned(k < times.Last ? k + 1 : k);
    // Two neighbouring keys can truncate to the same millisecond; requiring a != b keeps the
    // division below from dividing by zero.
    const bool searched = between && interpolates && a != b;
    // With a = 100, b = 200 and a time of 150, t is 0.5 and the result is to interpolate.
    // Truncated key times can push t past 1: were a frame 33.3 ms long, key 1 would count as 33,
    // and a time of 33.2 would give about 1.006.
    const float t = searched ? (timeMs - float(a)) / float(b - a) : 0.0f;
    const bool over = t > 1.0f, under = t < 0.0f, one = t == 1.0f, zero = t == 0.0f;
    // Without a searched interval the caller's fraction is left as it was, so it means something
    // only when the function returns 1.
    outFraction = searched ? (over ? 1.0f : under ? 0.0f : t) : outFraction;
    // A time that reaches the next key steps on to it and returns 0, so the caller reads that key
    // directly instead of blending with a fraction of 1.
    outKey = k + int32_t(searched && (over || one));
    return searched && !(over || under || one || zero);
}

template <class T, bool Frames>
int findKeyPlain(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
                 float timeMs, int32_t& outKey, float& outFraction) {
    // Size is in bytes: 8 bytes of uint16_t are four keys, which makes Last 3.
    const SKeyTimes<T, Frames> times{keyTimes.Data, int32_t(keyTimes.Size / sizeof(T)) - 1};
    const int32_t k = times.binarySearch(times.searchValue(timeMs));
    return finishSearch(accessor, sampler, times, k, timeMs, outKey, outFraction);
}

// The search from a hint: a playback that moves forward finds its key within two steps of the
// last one. A key is kept only while the time lies before the next key's time, so that a time
// equal to a key's moves on to that key, as the plain search does.
template <class T, bool Frames>
int findKeyFromHint(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
                    float timeMs, int32_t& outKey, float& outFraction, int32_t hint) {
    const SKeyTimes<T, Frames> times{keyTimes.Data, int32_t(keyTimes.Size / sizeof(T)) - 1};
    const float s = times.searchValue(timeMs);
    const int32_t last = times.Last;
    // Any hint is accepted: a negative one starts at key 0 and one past the end at the last key.
    int32_t d = hint < 0 ? 0 : hint > last ? last : hint;
    // One step back or up to two forward. With keys 0, 10, 20, 30 and d = 1, s = 5 moves to key 0,
    // s = 25 to key 2 and s = 35 to key 3.
    if (s < times.key(d) && d > 0) {
        --d;
    } else if (d < last && s >= times.key(d + 1)) {
        ++d;
        if (d < last && s >= times.key(d + 1)) ++d;
    }
    // A jump too far for those steps falls back to the full search. The last key needs no check,
    // as a time before it has already stepped back above, and a lone key is the only answer.
    if (!(d >= last || (times.key(d) <= s && s < times.key(d + 1)))) d = times.binarySearch(s);
    return finishSearch(accessor, sampler, times, d, timeMs, outKey, outFraction);
}

// Must list the same formats as the switches in findKeyHintedForFormat and findKeyForFormat. Their
// default case returns 0 without setting the key or the fraction.
bool isSearchedFormat(uint32_t format) { return format == 1 || format == 3 || format == 4; }

int findKeyHintedForFormat(uint32_t format, const SAnimationTrackAccessor& accessor, uint32_t sampler,
                           const SAnimationKeyArray& keyTimes, float timeMs, int32_t& outKey, float& outFraction,
                           int32_t hint) {
    switch (format) {
    case 4: return findKeyFromHint<int32_t, false>(accessor, sampler, keyTimes, timeMs, outKey, outFraction, hint);
    case 3: return findKeyFromHint<uint16_t, true>(accessor, sampler, keyTimes, timeMs, outKey, outFraction, hint);
    case 1: return findKeyFromHint<uint8_t, true>(accessor, sampler, keyTimes, timeMs, outKey, outFraction, hint);
    default: return 0;
    }
}

} // namespace

int findKeyU8(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
              float timeMs, int32_t& outKey, float& outFraction) {
    return findKeyPlain<uint8_t, true>(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
}

int findKeyU16(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
               float timeMs, int32_t& outKey, float& outFraction) {
    return findKeyPlain<uint16_t, true>(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
}

int findKeyS32(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
               float timeMs, int32_t& outKey, float& outFraction) {
    return findKeyPlain<int32_t, false>(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
}

int findKeyForFormat(uint32_t format, const SAnimationTrackAccessor& accessor, uint32_t sampler,
                     const SAnimationKeyArray& keyTimes, float timeMs, int32_t& outKey, float& outFraction) {
    switch (format) {
    case 4: return findKeyS32(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
    case 3: return findKeyU16(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
    case 1: return findKeyU8(accessor, sampler, keyTimes, timeMs, outKey, outFraction);
    default: return 0;
    }
}

int findKeyHinted(const SAnimationTrackAccessor& accessor, uint32_t sampler, const SAnimationKeyArray& keyTimes,
                  float timeMs, int32_t& outKey, float& outFraction, int32_t hint) {
    const uint32_t format = getSampler(*accessor.Animation, 0).keyTimeFormat();
    SAnimationTrackCache& cache = *accessor.Cache;
    // Without the cache, a format that is not searched leaves outKey and outFraction as the caller
    // set them, which is why callers start both at 0.
    if (!cache.Enabled) {
        if (!isSearchedFormat(format)) return 0;
        return findKeyHintedForFormat(format, accessor, sampler, keyTimes, timeMs, outKey, outFraction, hint);
    }
    // The cache is keyed by time alone, not by sampler or hint, so its contents hold for one track
    // and sampler at a time. On a repeated time the hint is not used.
    if (cache.LastTime != timeMs) {
        cache.LastTime = timeMs;
        if (isSearchedFormat(format))
            cache.Interpolating = uint8_t(
                findKeyHintedForFormat(format, accessor, sampler, keyTimes, timeMs, cache.Key, cache.Fraction, hint));
    }
    outKey = cache.Key;
    // May be the fraction of an earlier search when the result is 0, since finishSearch then need
    // not write it; use it only with a non-zero result.
    outFraction = cache.Fraction;
    return cache.Interpolating;
}

// The search without a hint. It returns non-zero when the value lies strictly between key and key
// + 1, and shares its cache fields with findKeyHinted, so either can answer from the other's last
// search.
int searchKeyCached(const SAnimationTrackAccessor& accessor, uint32_t sampler, float timeMs, int32_t& key,
                    float& fraction) {
    const SAnimationSampler s = getSampler(*accessor.Animation, sampler);
    const uint32_t format = s.keyTimeFormat();
    SAnimationTrackCache& cache = *accessor.Cache;
    if (cache.Enabled) {
        if (timeMs != cache.LastTime) {
            cache.LastTime = timeMs;
            if (isSearchedFormat(format))
                cache.Interpolating = uint8_t(findKeyForFormat(format, accessor, sampler,
                                                               accessor.KeyData->Arrays[s.keyTimeArray()], timeMs,
                                                               cache.Key, cache.Fraction));
        }
        key = cache.Key;
        fraction = cache.Fraction;
        return cache.Interpolating;
    }
    // Set before the format test so that a format without a search yields key 0.
    key = 0;
    if (!isSearchedFormat(format)) return 0;
    return findKeyForFormat(format, accessor, sampler, accessor.KeyData->Arrays[s.keyTimeArray()], timeMs, key,
                            fraction);
}

// --- base behaviour ----------------------------------------------------------------------------

void IAnimationTrackHandler::computeDelta(const void*, int, void*) const {}

// The base version writes nothing, so the output keeps its contents.
void IAnimationTrackHandler::computeMaskedDelta(const void*, int, uint32_t, void*) const {}

// Does nothing unless a handler overrides it, as the visibility handler does.
void IAnimationTrackHandler::blendValuesAdditiveAndApply(const void*, const float*, int, void*,
                                                         const CColladaAnimationTrackMaterial*) const {}

// Treats the target as the plain memory the value is written to. A handler whose target is an
// object, such as a scene node, must override this and applyKeyValue, or the value would overwrite
// the object's bytes.
void IAnimationTrackHandler::applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA,
                                                       int32_t keyB, float t, void* target,
                                                       const CColladaAnimationTrackMaterial*) const {
    getInterpolatedKeyValue(accessor, keyA, keyB, t, target);
}

void IAnimationTrackHandler::applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                                           const CColladaAnimationTrackMaterial*) const {
    getKeyValue(accessor, key, target);
}

void IAnimationTrackHandler::getValueAtTime(const SAnimationTrackAccessor& accessor, float timeMs, void* out,
                                            int interpolate) const {
    int32_t key = 0;
    float fraction = 0.0f;
    // Reading key + 1 stays within the track: the search returns non-zero only when key is not the
    // last one. With interpolate at 0 the found key's value is held until the next key.
    if (searchKeyCached(accessor, 0, timeMs, key, fraction) && interpolate)
        getInterpolatedKeyValue(accessor, key, key + 1, fraction, out);
    else
        getKeyValue(accessor, key, out);
}

// Follows getValueAtTime step for step but ends in the apply methods, so a handler can act on the
// target directly.
void IAnimationTrackHandler::applyValueAtTime(const SAnimationTrackAccessor& accessor, float timeMs, void* target,
                                              const CColladaAnimationTrackMaterial* binding, int interpolate) const {
    int32_t key = 0;
    float fraction = 0.0f;
    if (searchKeyCached(accessor, 0, timeMs, key, fraction) && interpolate)
        applyInterpolatedKeyValue(accessor, key, key + 1, fraction, target, binding);
    else
        applyKeyValue(accessor, key, target, binding);
}

namespace {

int searchFromHint(const SAnimationTrackAccessor& accessor, float timeMs, int32_t hint, int32_t& key,
                   float& fraction) {
    const SAnimationSampler s = getSampler(*accessor.Animation, 0);
    // Formats without a search never read the key time array.
    static const SAnimationKeyArray none;
    const SAnimationKeyArray& times = isSearchedFormat(s.keyTimeFormat()) ? accessor.KeyData->Arrays[s.keyTimeArray()] : none;
    return findKeyHinted(accessor, 0, times, timeMs, key, fraction, hint);
}

} // namespace

// The hint must point to a valid integer: it is read as the starting key and replaced by the key
// found, so consecutive calls of a forward playback stay within the short steps of
// findKeyFromHint. Keep one hint per playback.
void IAnimationTrackHandler::getValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs, void* out,
                                                  int32_t* hint, int interpolate) const {
    int32_t key = 0;
    float fraction = 0.0f;
    // Interpolation needs exactly 1 here, whereas getValueAtTime accepts any non-zero value.
    if (searchFromHint(accessor, timeMs, *hint, key, fraction) == 1 && interpolate == 1)
        getInterpolatedKeyValue(accessor, key, key + 1, fraction, out);
    else
        getKeyValue(accessor, key, out);
    *hint = key;
}

void IAnimationTrackHandler::applyValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs,
                                                    void* target, const CColladaAnimationTrackMaterial* binding,
                                                    int32_t* hint, int interpolate) const {
    int32_t key = 0;
    float fraction = 0.0f;
    // Same test as in getValueAtTimeHinted, so reading and applying agree on when to blend.
    if (searchFromHint(accessor, timeMs, *hint, key, fraction) == 1 && interpolate == 1)
        applyInterpolatedKeyValue(accessor, key, key + 1, fraction, target, binding);
    else
        applyKeyValue(accessor, key, target, binding);
    *hint = key;
}

int IAnimationTrackHandler::getKindCode() const { return 57; }

} // namespace quarra
