/*
 * Keeps per-track on/off bits, 32 tracks to a word, and sorts track weights into three such
 * filters. Operations on whole filters work word by word and raise Generation, which lets a holder
 * of derived lists notice the change. The track weights keep each track in exactly one of One,
 * Zero and Partial, so code can handle full, absent and blended tracks as groups without testing
 * each weight.
 */
#include "quarra/collada/CColladaAnimationFilter.h"
#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/collada/CColladaAnimationTreeCookie.h"
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <algorithm>

namespace quarra {

// --- filter ------------------------------------------------------------------------------------

CColladaAnimationFilter::CColladaAnimationFilter(const CColladaAnimationTreeCookie* cookie)
    : Proxy(cookie ? cookie->getProxy() : nullptr), TrackCount(cookie ? cookie->getTrackCount() : 0) {
    // Starts with all tracks on and at least one word, even for no tracks. With 40 tracks, 40 % 32
    // is 8, so the last word becomes 0xFF; a multiple of 32 skips the mask, which would otherwise
    // come out as zero.
    Words.assign(std::max<size_t>(usedWords(), 1), 0xFFFFFFFFu);
    if (TrackCount % 32) Words[usedWords() - 1] = (1u << (TrackCount % 32)) - 1;
    if (TrackCount == 0) Words[0] = 0;
}

// The base is built fresh, so the copy does not take over the reference count of other.
CColladaAnimationFilter::CColladaAnimationFilter(const CColladaAnimationFilter& other)
    : IRefCounted(), Words(other.Words), Proxy(other.Proxy), TrackCount(other.TrackCount) {}

CColladaAnimationFilter::~CColladaAnimationFilter() = default;

void CColladaAnimationFilter::assign(const CColladaAnimationFilter& other) {
    // Filters of different sizes share only the first n words; words past that keep their bits.
    const size_t n = std::min({usedWords(), Words.size(), other.Words.size()});
    std::copy_n(other.Words.begin(), n, Words.begin());
    ++Generation;
}

void CColladaAnimationFilter::unite(const CColladaAnimationFilter& other) {
    const size_t n = std::min({usedWords(), Words.size(), other.Words.size()});
    for (size_t i = 0; i < n; ++i) Words[i] |= other.Words[i];
    ++Generation;
}

void CColladaAnimationFilter::intersect(const CColladaAnimationFilter& other) {
    const size_t n = std::min({usedWords(), Words.size(), other.Words.size()});
    for (size_t i = 0; i < n; ++i) Words[i] &= other.Words[i];
    ++Generation;
}

void CColladaAnimationFilter::invert() {
    // Bits past the track count flip too, so whoever reads the words has to stop at the track
    // count.
    for (uint32_t& w : Words) w = ~w;
    ++Generation;
}

bool CColladaAnimationFilter::isEmpty() const {
    for (uint32_t w : Words)
        if (w) return false;
    return true;
}

// --- track weights -----------------------------------------------------------------------------

CColladaAnimationTrackWeights::CColladaAnimationTrackWeights(const IColladaSceneNodeAnimator* animator) {
    const CColladaAnimationTreeCookie* cookie = animator ? animator->getCookie().get() : nullptr;
    if (cookie) Proxy = cookie->getProxy();
    Partial = RefPtr<CColladaAnimationFilter>(new CColladaAnimationFilter(cookie));
    One = RefPtr<CColladaAnimationFilter>(new CColladaAnimationFilter(cookie));
    Zero = RefPtr<CColladaAnimationFilter>(new CColladaAnimationFilter(cookie));
    const uint32_t count = One->getTrackCount();
    Weights.assign(count, 1.0f);
    // New filters start with all bits on, so Partial and Zero are cleared to match the initial
    // weight of 1.
    for (uint32_t t = 0; t < count; ++t) {
        Partial->reset(t);
        Zero->reset(t);
    }
}

CColladaAnimationTrackWeights::~CColladaAnimationTrackWeights() = default;

void CColladaAnimationTrackWeights::setWeight(uint32_t track, float weight) {
    if (track >= Weights.size()) return;
    Weights[track] = weight;
    // The comparison is exact: 0.999 is Partial, not One.
    if (weight == 1.0f) {
        One->set(track);
        Zero->reset(track);
        Partial->reset(track);
    } else if (weight == 0.0f) {
        Zero->set(track);
        One->reset(track);
        Partial->reset(track);
    } else {
        Partial->set(track);
        One->reset(track);
        Zero->reset(track);
    }
}

void CColladaAnimationTrackWeights::setAllWeights(float weight) {
    // Goes through setWeight so that the three filters stay in step with Weights.
    for (uint32_t t = 0; t < Weights.size(); ++t) setWeight(t, weight);
}

} // namespace quarra
