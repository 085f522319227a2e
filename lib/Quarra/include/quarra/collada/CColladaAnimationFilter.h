#pragma once
// A set of tracks of one animation tree cookie's animation set, one bit per track. The cookie's
// optional filter says which tracks the animators drive, and the weighted blender combines
// filters while it evaluates. Filters reach their cookie only through its weak-reference proxy,
// and keep the track count they were made with, so they stay usable after the cookie is gone.
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CColladaAnimationTreeCookie;
class CColladaAnimationTreeCookieProxy;

class CColladaAnimationFilter : public IRefCounted {
public:
    // Every track of the cookie's set is in the filter (no track without a cookie).
    explicit CColladaAnimationFilter(const CColladaAnimationTreeCookie* cookie);
    // The same proxy and tracks.
    CColladaAnimationFilter(const CColladaAnimationFilter& other);
    ~CColladaAnimationFilter() override;

    // Over the words of the track count (filters of one cookie have the same count).
    void assign(const CColladaAnimationFilter& other);
    void unite(const CColladaAnimationFilter& other);
    void intersect(const CColladaAnimationFilter& other);
    // Flips every bit of every word, the bits past the track count included.
    void invert();
    // True when no bit of any word is set.
    bool isEmpty() const;

    // Tracks past the filter's words are ignored (and never in it).
    void set(uint32_t track) {
        if (track / 32 < Words.size()) Words[track / 32] |= 1u << (track % 32);
        ++Generation;
    }
    void reset(uint32_t track) {
        if (track / 32 < Words.size()) Words[track / 32] &= ~(1u << (track % 32));
        ++Generation;
    }
    bool test(uint32_t track) const {
        return track / 32 < Words.size() && ((Words[track / 32] >> (track % 32)) & 1u) != 0;
    }

    uint32_t getTrackCount() const { return TrackCount; }
    // At least one word, also for no tracks.
    const std::vector<uint32_t>& getWords() const { return Words; }
    const RefPtr<CColladaAnimationTreeCookieProxy>& getCookieProxy() const { return Proxy; }
    // Changes with every change of the tracks, so that lists built from the filter can tell
    // that it was changed in place.
    uint32_t getGeneration() const { return Generation; }

private:
    // Words that hold the tracks: ceil(count / 32).
    size_t usedWords() const { return (TrackCount + 31) / 32; }

    std::vector<uint32_t> Words;
    RefPtr<CColladaAnimationTreeCookieProxy> Proxy;
    uint32_t TrackCount = 0;
    uint32_t Generation = 0;
};

} // namespace quarra
