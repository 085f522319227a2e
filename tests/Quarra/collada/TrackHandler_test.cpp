// Track handler base: the key searches (plain and from a hint), the evaluation cache, the
// evaluation at a time through a handler's own operations, and the float, morph weight,
// visibility and texture transform handlers.
#include "quarra/collada/CColladaAnimationTrackMaterial.h"
#include "quarra/collada/CFloatTrackHandler.h"
#include "quarra/collada/CTextureTransformTrackHandler.h"
#include "quarra/collada/CVisibilityTrackHandler.h"
#include "quarra/collada/IAnimationTrackHandler.h"

#include "../scene/SceneTestKit.h"
#include "../video/MaterialTestFixture.h"
#include "TrackHandlerTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtx/matrix_transform_2d.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace quarra;
using namespace tracktest;

namespace {

// --- key search --------------------------------------------------------------------------------

struct SearchCase {
    // Shown through SCOPED_TRACE, so a failing row of the table names itself.
    const char* name;
    uint32_t format;
    // Must be in ascending order, because the searches assume sorted times; repeated times are
    // allowed.
    std::vector<int32_t> keys; // stored key times (frames or milliseconds), narrowed to the format
    // 0 holds a key until the next one, and 1 interpolates between neighbours.
    uint32_t interpolation;
    float time;
    // What the search returns: 1 when the value lies between key and key + 1 and fraction is to be
    // used, 0 when the single key is the whole answer.
    int answer;
    int32_t key;
    float fraction; // NaN: not written
};

// A track whose first sampler has `c`'s key times in its format and float values 0, 1, 2 ...
Track searchTrack(const SearchCase& c) {
    Track t;
    // Each value equals its key's index, so an evaluated float reads as key plus fraction: key 2
    // with fraction 0.75 gives 2.75.
    std::vector<float> values(c.keys.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    std::vector<uint8_t> times;
    for (int32_t k : c.keys) {
        if (c.format == 1) {
            // Format 1 keeps one byte per key, so times above 255 would wrap here.
            times.push_back(uint8_t(k));
        } else if (c.format == 3) {
            const uint16_t v = uint16_t(k);
            times.insert(times.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 2);
        } else {
            // The remaining formats are stored as 32-bit values. That covers format 4 and also the
            // numbers the searches do not know, such as 7 and 9, which still need a well-formed
            // track.
            times.insert(times.end(), reinterpret_cast<const uint8_t*>(&k), reinterpret_cast<const uint8_t*>(&k) + 4);
        }
    }
    // The times go in before the values, which makes them Arrays[0], the array the tests hand to
    // the searches.
    const uint32_t ti = t.addArray(times);
    const uint32_t vi = t.addArray(bytesOf(values));
    t.addChannel(100, samplerBytes(c.interpolation, c.format, ti, vi));
    return t;
}

TEST(KeySearch, TheCasesOfTheWholeMillisecondRules) {
    // NaN marks a fraction the search must not write. It compares unequal even to itself, so the
    // checks below go through std::isnan and not EXPECT_EQ.
    const float unset = std::nanf("");
    // Frame times are compared as whole milliseconds. Frame 30 counts as 999 ms, so 500 ms gives
    // 500/999, and 999.5 ms, cut to 999, already lands on key 1 with fraction 1 and answer 0. At
    // the last key or later, or with one key, the fraction is not written.
    const SearchCase cases[] = {
        {"one key", 3, {7}, 1, 500.0f, 0, 0, unset},
        {"one key before it", 3, {7}, 1, -20.0f, 0, 0, unset},
        {"frames 0 and 30 at 500 ms", 3, {0, 30}, 1, 500.0f, 1, 0, 500.0f / 999.0f},
        {"frames 0 and 30 at 999.5 ms", 3, {0, 30}, 1, 999.5f, 0, 1, 1.0f},
        {"frames 0 and 30 at -5 ms", 3, {0, 30}, 1, -5.0f, 0, 0, unset},
        {"frames 0 and 1 at 33.2 ms", 3, {0, 1}, 1, 33.2f, 0, 1, 1.0f},
        {"33.9 ms at a middle key of frame 1", 3, {0, 1, 2}, 1, 33.9f, 0, 1, unset},
        {"step between keys", 3, {0, 30}, 0, 500.0f, 0, 0, unset},
        {"at or after the last key", 3, {0, 30}, 1, 5000.0f, 0, 1, unset},
        {"equal keys move on to the last of them", 4, {0, 10, 10, 20}, 1, 10.0f, 0, 2, unset},
        {"between equal keys and the next", 4, {0, 10, 10, 20}, 1, 15.0f, 1, 2, 0.5f},
        {"8-bit frames", 1, {0, 3, 6}, 1, 150.0f, 1, 1, 0.5f},
        {"32-bit milliseconds", 4, {0, 100, 200}, 1, 150.0f, 1, 1, 0.5f},
        // Whole milliseconds are unsigned: a key before 0 ms compares as a late time.
        {"a negative key time", 4, {-100, 100}, 1, 0.0f, 0, 0, unset},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Track t = searchTrack(c);
        // A default cache is disabled, so the searches really run and write to the caller's key
        // and fraction.
        SAnimationTrackCache cache;
        const SAnimationTrackAccessor a = t.accessor(&cache);
        const SAnimationKeyArray& times = a.KeyData->Arrays[0];
        // No search can answer with key -1, so a result that was never written shows up.
        int32_t key = -1;
        float fraction = unset;
        EXPECT_EQ(findKeyForFormat(c.format, a, 0, times, c.time, key, fraction), c.answer);
        EXPECT_EQ(key, c.key);
        if (std::isnan(c.fraction))
            EXPECT_TRUE(std::isnan(fraction));
        else
            EXPECT_FLOAT_EQ(fraction, c.fraction);
        // From every hint, the hinted search agrees.
        for (int32_t hint = -2; hint < int32_t(c.keys.size()) + 3; ++hint) {
            // Both outputs are reset for each hint, so a value left by the previous hint cannot
            // pass for a new one. The hints run from -2 to two past the key count, so out-of-range
            // ones on both sides are covered.
            int32_t hk = -1;
            float hf = unset;
            EXPECT_EQ(findKeyHinted(a, 0, times, c.time, hk, hf, hint), c.answer) << "hint " << hint;
            EXPECT_EQ(hk, c.key) << "hint " << hint;
            if (!std::isnan(c.fraction)) {
                EXPECT_FLOAT_EQ(hf, c.fraction) << "hint " << hint;
            }
        }
    }
    // Another format searches nothing: key 0 without interpolation, nothing written.
    Track t = searchTrack({"", 7, {0, 30}, 1, 0, 0, 0, 0});
    SAnimationTrackCache cache;
    const SAnimationTrackAccessor a = t.accessor(&cache);
    // Recognisable starting values: both searches must return 0 and leave these two as they are.
    int32_t key = 5;
    float fraction = 0.25f;
    EXPECT_EQ(findKeyForFormat(7, a, 0, a.KeyData->Arrays[0], 500.0f, key, fraction), 0);
    EXPECT_EQ(findKeyHinted(a, 0, a.KeyData->Arrays[0], 500.0f, key, fraction, 1), 0);
    EXPECT_EQ(key, 5);
    EXPECT_EQ(fraction, 0.25f);
    float value = -1.0f;
    // The evaluation has to cope with a search that writes nothing. It falls back to key 0, whose
    // value is 0, and so replaces the -1 set above.
    CFloatTrackHandler::instance().getValueAtTime(a, 500.0f, &value, 1);
    EXPECT_EQ(value, 0.0f);
}

// Random sorted key times of every width with repeated keys: the plain search lands on the last
// key not after the time (std::upper_bound - 1, clamped), and the search from any hint gives the
// plain search's key, answer and fraction.
TEST(KeySearch, PlainAndHintedSearchesAgreeWithUpperBoundOnRandomKeys) {
    std::mt19937 rng(66);
    for (uint32_t format : {1u, 3u, 4u}) {
        // The largest key time drawn for the format. For 8 bits it is 255, so the draw below gives
        // at most 63 * 4 = 252 and nothing wraps when it is narrowed.
        const int32_t most = format == 1 ? 255 : format == 3 ? 3000 : 100000;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE("format " + std::to_string(format) + " round " + std::to_string(round));
            const int n = 1 + int(rng() % 40);
            std::vector<int32_t> keys(size_t(n), 0);
            // Drawing from a small range makes repeated keys likely: 8-bit keys start from only 64
            // values for up to 40 keys. Multiplying about a third of them by 4 spreads the gaps
            // unevenly.
            for (int32_t& k : keys) k = int32_t(rng() % uint32_t(most / 4 + 1)) * (rng() % 3 ? 1 : 4);
            // Only the 32-bit format can hold negative times. Moving the keys down by 12500 puts
            // some of them before 0 ms, where the unsigned comparison of whole milliseconds
            // matters.
            if (format == 4)
                for (int32_t& k : keys) k -= most / 8;
            // Both the searches and std::upper_bound need ascending keys.
            std::sort(keys.begin(), keys.end());
            const bool stepped = rng() % 2;
            Track t = searchTrack({"", format, keys, stepped ? 0u : 1u, 0, 0, 0, 0});
            SAnimationTrackCache cache;
            const SAnimationTrackAccessor a = t.accessor(&cache);
            const SAnimationKeyArray& times = a.KeyData->Arrays[0];
            std::vector<float> compared(keys.begin(), keys.end());
            const float span = (format == 4 ? 1.0f : kAnimationFrameMs) * float(keys.back() + 50);
            for (int probe = 0; probe < 40; ++probe) {
                float time = std::uniform_real_distribution<float>(-100.0f, span)(rng);
                // Every fourth probe falls on a key time, where the choice between a key and its
                // neighbour, and among equal keys, is decided.
                if (probe % 4 == 0) time = (format == 4 ? 1.0f : kAnimationFrameMs) * float(keys[rng() % keys.size()]);
                int32_t key = -1;
                float fraction = -1.0f;
                const int answer = findKeyForFormat(format, a, 0, times, time, key, fraction);
                // Only stepped tracks are compared with std::upper_bound. With interpolation the
                // whole-millisecond rule may move the answer on to the next key, as 999.5 ms does
                // with frames 0 and 30, so the plain result would differ from it.
                if (stepped) {
                    // The probe is in milliseconds and the keys of formats 1 and 3 are in frames,
                    // so it is converted first. With keys 0 and 30, 500 ms becomes frame 15,
                    // upper_bound gives index 1 and the expected key is 0.
                    const float s = format == 4 ? time : time / kAnimationFrameMs;
                    const int32_t expected = int32_t(std::upper_bound(compared.begin(), compared.end(), s) -
                                                     compared.begin()) - 1;
                    EXPECT_EQ(answer, 0);
                    // A time before the first key gives -1 from the subtraction, and the search
                    // answers key 0 there.
                    EXPECT_EQ(key, std::max(expected, 0)) << "time " << time;
                }
                // Ranges from -2 to n + 1, so some hints lie outside the keys.
                const int32_t hint = int32_t(rng() % uint32_t(n + 4)) - 2;
                int32_t hk = -1;
                float hf = -1.0f;
                EXPECT_EQ(findKeyHinted(a, 0, times, time, hk, hf, hint), answer) << "time " << time;
                EXPECT_EQ(hk, key) << "time " << time << " hint " << hint;
                // The comparison is exact on purpose: both searches must do the same arithmetic.
                // When neither writes a fraction, both still hold -1, so a stray write by one of
                // them fails here too.
                EXPECT_EQ(hf, fraction) << "time " << time << " hint " << hint;
            }
        }
    }
}

TEST(KeySearch, TheCacheAnswersARepeatedTimeAndKeepsItsKeysForOtherFormats) {
    Track t = searchTrack({"", 4, {0, 100, 200, 300}, 1, 0, 0, 0, 0});
    SAnimationTrackCache cache = enabledCache();
    const SAnimationTrackAccessor a = t.accessor(&cache);
    const SAnimationKeyArray& times = a.KeyData->Arrays[0];
    int32_t key = -1;
    float fraction = -1.0f;
    // 150 ms lies halfway between the keys at 100 and 200, which are keys 1 and 2.
    EXPECT_EQ(findKeyHinted(a, 0, times, 150.0f, key, fraction, 0), 1);
    EXPECT_EQ(key, 1);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(cache.LastTime, 150.0f);
    EXPECT_EQ(cache.Key, 1);
    // The same time again does not search: what the cache holds comes back whatever the hint.
    cache.Key = 2;
    // The planted key 2 and fraction 0.75 differ from what a search at 150 ms finds (1 and 0.5),
    // so getting them back proves that the cache answered.
    cache.Fraction = 0.75f;
    EXPECT_EQ(findKeyHinted(a, 0, times, 150.0f, key, fraction, 3), 1);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(fraction, 0.75f);
    // The evaluation at a time reads the same cache.
    float value = 0.0f;
    CFloatTrackHandler::instance().getValueAtTime(a, 150.0f, &value, 1);
    // Key 2 has value 2 and key 3 has value 3, so fraction 0.75 gives 2.75; a fresh search would
    // have given 1.5.
    EXPECT_FLOAT_EQ(value, 2.75f);
    // A new time searches from the hint into the cache.
    EXPECT_EQ(findKeyHinted(a, 0, times, 250.0f, key, fraction, 0), 1);
    EXPECT_EQ(cache.Key, 2);
    EXPECT_EQ(key, 2);

    // Another format: the time is stored, key, fraction and flag stay.
    Track other = searchTrack({"", 9, {0, 100}, 1, 0, 0, 0, 0});
    SAnimationTrackCache kept = enabledCache();
    kept.Key = 0;
    kept.Fraction = 0.25f;
    // With a format that cannot be searched, this flag is what the call returns, so the answer
    // below is 1 although nothing was found.
    kept.Interpolating = 1;
    const SAnimationTrackAccessor b = other.accessor(&kept);
    EXPECT_EQ(findKeyHinted(b, 0, b.KeyData->Arrays[0], 40.0f, key, fraction, 1), 1);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_EQ(kept.LastTime, 40.0f);
    // The time moves on to 60 while key 0 and fraction 0.25 stay, so the value is 0 + 0.25 * (1 -
    // 0) = 0.25 at any time asked.
    CFloatTrackHandler::instance().getValueAtTime(b, 60.0f, &value, 1);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(kept.LastTime, 60.0f);

    // Disabled, the caller's outputs are written and the cache is left alone.
    SAnimationTrackCache disabled;
    // A value the search at 50 ms would not give, so a write into the disabled cache would be
    // noticed.
    disabled.Key = 3;
    const SAnimationTrackAccessor d = t.accessor(&disabled);
    EXPECT_EQ(findKeyHinted(d, 0, times, 50.0f, key, fraction, 2), 1);
    EXPECT_EQ(key, 0);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(disabled.Key, 3);
    // LastTime still holds the lowest finite float, so no search time was recorded.
    EXPECT_EQ(disabled.LastTime, -3.4028235e38f);
}

// --- evaluation ----------------------------------------------------------------------------------

// A float handler that records which of its own operations the evaluation called.
class RecordingHandler final : public CFloatTrackHandler {
public:
    // Mutable because the overridden operations are const and still have to record.
    mutable std::vector<std::string> calls;

    // Records first, then forwards to the base class by its qualified name. The result stays that
    // of the float handler, and virtual calls made inside the base come back to this class and are
    // recorded after their caller.
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& a, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override {
        calls.push_back("interpolated " + std::to_string(keyA) + " " + std::to_string(keyB));
        CFloatTrackHandler::getInterpolatedKeyValue(a, keyA, keyB, t, out);
    }
    void getKeyValue(const SAnimationTrackAccessor& a, int32_t key, void* out) const override {
        calls.push_back("key " + std::to_string(key));
        CFloatTrackHandler::getKeyValue(a, key, out);
    }
    // Records only keyA. The read that the base apply makes next adds its own entry with both
    // keys, which is how the test sees that applying goes through reading.
    void applyInterpolatedKeyValue(const SAnimationTrackAccessor& a, int32_t keyA, int32_t keyB, float t,
                                   void* target, const CColladaAnimationTrackMaterial* binding) const override {
        calls.push_back("apply interpolated " + std::to_string(keyA));
        CFloatTrackHandler::applyInterpolatedKeyValue(a, keyA, keyB, t, target, binding);
    }
    void applyKeyValue(const SAnimationTrackAccessor& a, int32_t key, void* target,
                       const CColladaAnimationTrackMaterial* binding) const override {
        calls.push_back("apply key " + std::to_string(key));
        CFloatTrackHandler::applyKeyValue(a, key, target, binding);
    }
};

TEST(TrackEvaluation, EvaluationsGoThroughTheHandlersOwnOperations) {
    Track t;
    // The uneven steps 10, 20, 40 make a wrong key pair visible: halfway gives 15 in the first
    // interval and 30 in the second.
    t.addChannel(100, 4, std::vector<int32_t>{0, 100, 200}, {10.0f, 20.0f, 40.0f});
    SAnimationTrackCache cache;
    const SAnimationTrackAccessor a = t.accessor(&cache);
    RecordingHandler h;
    float out = 0.0f;

    h.getValueAtTime(a, 150.0f, &out, 1);
    EXPECT_FLOAT_EQ(out, 30.0f);
    h.getValueAtTime(a, 150.0f, &out, 0); // interpolate 0 takes the single key
    EXPECT_EQ(out, 20.0f);
    h.applyValueAtTime(a, 50.0f, &out, nullptr, 1);
    EXPECT_FLOAT_EQ(out, 15.0f);
    // 200 ms is the last key. There is no key after it to interpolate towards, so the single-key
    // apply is taken although interpolation is asked for.
    h.applyValueAtTime(a, 200.0f, &out, nullptr, 1);
    EXPECT_EQ(out, 40.0f);
    // The base applies write through the handler's own reads, into the target as plain memory.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"interpolated 1 2", "key 1", "apply interpolated 0",
                                                 "interpolated 0 1", "apply key 2", "key 2"}));

    // Hinted forms write the key found back; only an interpolate argument of 1 interpolates.
    h.calls.clear();
    // Goes in as the place to start the search and comes out as the key found, ready for the next
    // call.
    int32_t hint = 0;
    // 120 ms is a fifth of the way from key 1 to key 2: 20 + 0.2 * 20 = 24.
    h.getValueAtTimeHinted(a, 120.0f, &out, &hint, 1);
    EXPECT_EQ(hint, 1);
    EXPECT_FLOAT_EQ(out, 24.0f);
    // 30 ms would interpolate to 13 with an argument of 1. With 2 the value of key 0 is taken, and
    // the hint still moves back from 1 to 0.
    h.getValueAtTimeHinted(a, 30.0f, &out, &hint, 2);
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(out, 10.0f);
    // Past the last of the three keys; the search must recover and find key 1.
    hint = 7;
    h.applyValueAtTimeHinted(a, 190.0f, &out, nullptr, &hint, 1);
    EXPECT_EQ(hint, 1);
    EXPECT_FLOAT_EQ(out, 38.0f);
    EXPECT_EQ(h.calls,
              (std::vector<std::string>{"interpolated 1 2", "key 0", "apply interpolated 1", "interpolated 1 2"}));
}

TEST(TrackEvaluation, FloatAndMorphWeightHandlers) {
    // Both handlers must pass the same checks, so they are walked through the base type. The cast
    // gives the list a single element type.
    for (const CFloatTrackHandler* h :
         {&CFloatTrackHandler::instance(), static_cast<const CFloatTrackHandler*>(&CMorphWeightTrackHandler::instance())}) {
        float out = 5.0f;
        // With a count of 0 neither array is read, so null is accepted and the result is 0.
        h->blendValues(nullptr, nullptr, 0, &out);
        EXPECT_EQ(out, 0.0f);
        const float values[] = {1.0f, 2.0f, 4.0f, 8.0f};
        const float weights[] = {0.5f, 0.25f, 1.0f, 0.0f};
        // 0.5 * 1 + 0.25 * 2 + 1 * 4 = 5. The count of 3 keeps the fourth value out.
        h->blendValuesAdditive(values, weights, 3, &out);
        EXPECT_EQ(out, 5.0f);
        float target = 7.0f;
        // The blend 0.5 * 1 + 0.25 * 2 = 1 replaces the target's 7 and is not added to it.
        h->blendValuesAndApply(values, weights, 2, &target, nullptr);
        EXPECT_EQ(target, 1.0f);
        // Deltas and the additive apply leave their outputs alone.
        out = 9.0f;
        h->computeDelta(values, 2, &out);
        h->computeMaskedDelta(values, 4, 0, &out);
        h->blendValuesAdditiveAndApply(values, weights, 2, &out, nullptr);
        EXPECT_EQ(out, 9.0f);
        h->getDefaultValue(&out);
        EXPECT_EQ(out, 0.0f);
        h->applyValue(&values[2], &target, nullptr);
        h->readTargetValue(&target, &out);
        EXPECT_EQ(out, 4.0f);
        // Both handlers report the same kind code although they are separate objects, so the code
        // alone does not tell them apart.
        EXPECT_EQ(h->getKindCode(), 57);
        EXPECT_EQ(h->getValueSize(), 4);
    }
    EXPECT_NE(static_cast<const void*>(&CFloatTrackHandler::instance()),
              static_cast<const void*>(&CMorphWeightTrackHandler::instance()));
}

// --- visibility ------------------------------------------------------------------------------------

// A node that records its setVisible calls.
class VisibilityNode final : public scenetest::TestNode {
public:
    // One character per call, 1 for show and 0 for hide, so a string comparison checks the number
    // and the order of the calls.
    std::string calls;
    // Forwarding keeps the node's real state up to date, which isTrulyVisible and the read-back
    // depend on.
    void setVisible(bool visible) override {
        calls += visible ? "1" : "0";
        TestNode::setVisible(visible);
    }
};

TEST(VisibilityTrack, KeysBlendsAndTheOrderOfTheApplyingCalls) {
    const CVisibilityTrackHandler& h = CVisibilityTrackHandler::instance();
    Track t;
    t.addChannel(100, 4, std::vector<int32_t>{0, 100, 200}, {0.999f, 1.0f, 0.0f});
    SAnimationTrackCache cache;
    const SAnimationTrackAccessor a = t.accessor(&cache);
    RefPtr<VisibilityNode> node(new VisibilityNode);
    h.applyValueAtTime(a, 10.0f, node.get(), nullptr, 1); // 0.999 hides
    EXPECT_FALSE(node->isTrulyVisible());
    h.applyValueAtTime(a, 150.0f, node.get(), nullptr, 1); // key 1 (1.0), not interpolated
    EXPECT_TRUE(node->isTrulyVisible());
    int32_t v = -1;
    // Even at 0.9 of the way to the hidden key 2, the value is that of key 1: visibility switches
    // at keys and ignores the fraction.
    h.getInterpolatedKeyValue(a, 1, 2, 0.9f, &v);
    EXPECT_EQ(v, 1);

    struct BlendCase {
        std::vector<int32_t> values;
        std::vector<float> weights;
        // The plain blend starts visible, and any hidden value with a weight above 0 hides it. The
        // additive blend starts hidden, and any visible value with a weight above 0 shows it. An
        // empty blend therefore gives 1 and 0.
        int32_t blended, additive;
        // The node gets the starting state first and is then changed only if a value demands it.
        // For values 0 and 1 at full weight the plain form calls show then hide, the additive form
        // hide then show.
        const char *apply, *applyAdditive;
    };
    const BlendCase cases[] = {
        {{1, 0}, {0.0f, 0.5f}, 0, 0, "10", "0"},
        {{1, 0}, {0.5f, 0.0f}, 1, 1, "1", "01"},
        {{0, 1}, {1.0f, 1.0f}, 0, 1, "10", "01"},
        {{}, {}, 1, 0, "1", "0"},
    };
    for (const BlendCase& c : cases) {
        const int n = int(c.values.size());
        int32_t out = -1;
        h.blendValues(c.values.data(), c.weights.data(), n, &out);
        EXPECT_EQ(out, c.blended);
        h.blendValuesAdditive(c.values.data(), c.weights.data(), n, &out);
        EXPECT_EQ(out, c.additive);
        node->calls.clear();
        h.blendValuesAndApply(c.values.data(), c.weights.data(), n, node.get(), nullptr);
        EXPECT_EQ(node->calls, c.apply);
        node->calls.clear();
        h.blendValuesAdditiveAndApply(c.values.data(), c.weights.data(), n, node.get(), nullptr);
        EXPECT_EQ(node->calls, c.applyAdditive);
    }

    // Read-back writes one byte: the node's true visibility, which a hidden parent takes away.
    const uint8_t one = 1;
    // The value is read as a single byte here, while the blends above write a full int32_t;
    // callers must size their buffers for both.
    h.applyValue(&one, node.get(), nullptr);
    // The filler shows how far the read-back writes; bytes 1 and 3 must keep it.
    uint8_t out[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    h.readTargetValue(node.get(), out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0xAB);
    EXPECT_EQ(out[3], 0xAB);
    RefPtr<scenetest::TestNode> parent(new scenetest::TestNode);
    parent->setVisible(false);
    parent->addChild(node.get());
    h.readTargetValue(node.get(), out);
    // The node's own flag is still on; only the hidden parent makes it read as 0.
    EXPECT_EQ(out[0], 0);
    node->remove();
}

// --- texture transform -------------------------------------------------------------------------

glm::mat3 glmTextureMatrix(const float* v) {
    // v holds offset u, offset v, the rotation in degrees and the two scales. The constant must be
    // the one buildMatrix uses: at 360 degrees a closer value of pi turns the angle by about 7e-6,
    // close to the 1e-5 tolerance of the comparison.
    const float a = v[2] / 180.0f * 3.141596f;
    glm::mat3 m(1.0f);
    // Each glm call multiplies on the right, so the last one acts on a point first: shift by the
    // offset less 0.5, rotate, scale, and move back by 0.5. With zero offsets the point (0.5, 0.5)
    // therefore stays in place.
    m = glm::translate(m, glm::vec2(0.5f, 0.5f));
    m = glm::scale(m, glm::vec2(v[3], v[4]));
    m = glm::rotate(m, a);
    m = glm::translate(m, glm::vec2(v[0] - 0.5f, v[1] - 0.5f));
    return m;
}

// Compares the 4x4 result with the 3x3 reference, column by column. The translation of a 2D
// texture matrix sits in the third column, elements 8 and 9, and not in 12 and 13, which must be
// 0.
void expectMatchesGlm(const matrix4& m, const float* v) {
    const glm::mat3 g = glmTextureMatrix(v);
    const float* e = m.pointer();
    EXPECT_NEAR(e[0], g[0][0], 1e-5f);
    EXPECT_NEAR(e[1], g[0][1], 1e-5f);
    EXPECT_NEAR(e[4], g[1][0], 1e-5f);
    EXPECT_NEAR(e[5], g[1][1], 1e-5f);
    EXPECT_NEAR(e[8], g[2][0], 1e-5f);
    EXPECT_NEAR(e[9], g[2][1], 1e-5f);
    for (int i : {2, 3, 6, 7, 11, 12, 13, 14}) EXPECT_EQ(e[i], 0.0f);
    EXPECT_EQ(e[10], 1.0f);
    EXPECT_EQ(e[15], 1.0f);
    EXPECT_FALSE(m.getDefinitelyIdentityMatrix());
}

class TextureTransformTrack : public materialtest::MaterialTest {};

TEST_F(TextureTransformTrack, MatricesBlendsAndTheApplyToTheMaterial) {
    const CTextureTransformTrackHandler& h = CTextureTransformTrackHandler::instance();
    // Zero offsets and rotation with scales of 1: the half shifts to the centre and back cancel,
    // which leaves the identity.
    float neutral[5];
    h.getDefaultValue(neutral);
    const matrix4 identity = CTextureTransformTrackHandler::buildMatrix(neutral);
    EXPECT_EQ(identity.pointer()[8], 0.0f);
    EXPECT_EQ(identity.pointer()[9], 0.0f);
    EXPECT_EQ(identity.pointer()[0], 1.0f);
    EXPECT_EQ(identity.pointer()[5], 1.0f);
    const float quarter[5] = {0, 0, 90, 1, 1};
    const matrix4 turned = CTextureTransformTrackHandler::buildMatrix(quarter);
    EXPECT_EQ(turned.pointer()[0], std::cos(90.0f / 180.0f * 3.141596f));
    // The constant is not exactly pi, so the cosine of 90 degrees comes out near -1.7e-6 and not
    // 0. Snapping it to 0 would break the exact comparison above.
    EXPECT_NE(turned.pointer()[0], 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 50; ++i) {
        // Covers full turns both ways and negative scales, which mirror the texture.
        const float v[5] = {u(rng), u(rng), 180.0f * u(rng), u(rng), u(rng)};
        expectMatchesGlm(CTextureTransformTrackHandler::buildMatrix(v), v);
    }

    // One value at weight 1 adds to the neutral scales; the caller's buffer is scaled.
    float values[10] = {0.1f, 0, 0, 1, 1, 0.2f, 0.4f, 10, 2, 2};
    const float one = 1.0f;
    float out[5];
    h.blendValues(values, &one, 1, out);
    // The blend adds onto the default value, so scale 1 at weight 1 gives 1 + 1 = 2, while offsets
    // and rotation start from 0 and come through unchanged.
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0.1f, 0, 0, 2, 2}));
    const float halves[2] = {0.5f, 0.5f};
    h.blendValuesAdditive(values, halves, 2, out);
    // Each value is multiplied by its weight in place: 0.2 becomes 0.1 and the scale 2 becomes 1.
    // Blending the same buffer again would apply the weights twice.
    EXPECT_FLOAT_EQ(values[5], 0.1f);
    EXPECT_FLOAT_EQ(values[8], 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.15f);
    EXPECT_FLOAT_EQ(out[2], 5.0f);
    // Scale u is 1 + 0.5 * 1 + 0.5 * 2 = 2.5, again counted from the neutral 1.
    EXPECT_FLOAT_EQ(out[3], 2.5f);

    // Applying sets the binding's matrix parameter.
    materialtest::AllTypes types(driver.get());
    RefPtr<CMaterial> material = CMaterial::allocate(types.r.get());
    // Tells the handler which material parameter to write; the handler itself holds no parameter.
    const CColladaAnimationTrackMaterial binding("matrix", types.matrix);
    const float value[5] = {0.25f, -0.5f, 30.0f, 2.0f, 0.5f};
    h.applyValue(value, material.get(), &binding);
    matrix4 stored;
    // An ASSERT, because comparing the matrix makes no sense if the parameter could not be read.
    ASSERT_TRUE(material->getParameterMatrix(types.matrix, 0, stored));
    expectMatchesGlm(stored, value);
}

// Channels for offset u (keys at 0 and 100 ms), rotation (0, 50, 100 ms), a channel of another
// type, and scale v (0 and 100 ms), over a default value.
Track textureTrack() {
    Track t;
    // Five different numbers, so a component that no channel drives is recognised: offset v must
    // stay 2 and scale u must stay 4.
    t.setDefault({1, 2, 3, 4, 5});
    t.addChannel(115, 4, std::vector<int32_t>{0, 100}, {0.0f, 1.0f});
    // An extra key at 50 ms makes the same key index mean another time than in the other channels,
    // which separates a shared search from one per channel.
    t.addChannel(117, 4, std::vector<int32_t>{0, 50, 100}, {0.0f, 90.0f, 180.0f});
    // Its values must show up in no result; a channel of a type the handler does not know is
    // skipped.
    t.addChannel(33, 4, std::vector<int32_t>{0, 100}, {-7.0f, -7.0f});
    t.addChannel(119, 4, std::vector<int32_t>{0, 100}, {1.0f, 3.0f});
    return t;
}

TEST(TextureTransformTrackKeys, ChannelsReadTheirOwnSamplersOverTheDefault) {
    const CTextureTransformTrackHandler& h = CTextureTransformTrackHandler::instance();
    Track t = textureTrack();
    SAnimationTrackCache off;
    const SAnimationTrackAccessor a = t.accessor(&off);
    float v[5];
    // Key forms use one key index for every channel.
    h.getKeyValue(a, 1, v);
    // Key 1 is 100 ms for offset and scale but 50 ms for the rotation, hence 90 degrees beside the
    // final scale of 3.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{1, 2, 90, 4, 3}));
    h.getInterpolatedKeyValue(a, 0, 1, 0.5f, v);
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0.5f, 2, 45, 4, 2}));

    // Hinted, without the cache: each channel searches its own keys; the hint stays.
    int32_t hint = 9;
    h.getValueAtTimeHinted(a, 75.0f, v, &hint, 1);
    EXPECT_EQ(hint, 9);
    // The rotation finds 75 ms halfway between its own keys at 50 and 100 ms, giving 135, while
    // the other two use 0.75 over their single interval: scale v is 1 + 0.75 * 2 = 2.5.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0.75f, 2, 135, 4, 2.5f}));
    // A channel that lands on a key stops interpolation for the later ones.
    h.getValueAtTimeHinted(a, 50.0f, v, &hint, 1);
    // The rotation lands on its key at 50 ms and turns interpolation off. Scale v comes after it
    // and so takes its key 0, which is 1, where interpolating would give 2. The order of the
    // channels therefore affects the result.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0.5f, 2, 90, 4, 1}));
    h.getValueAtTimeHinted(a, 75.0f, v, &hint, 0);
    // Without interpolation each channel takes its last key not after 75 ms: the one at 0 for
    // offset and scale, the one at 50 for the rotation.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0, 2, 90, 4, 1}));

    // With the cache, channel 0's search serves every channel.
    SAnimationTrackCache on = enabledCache();
    const SAnimationTrackAccessor c = t.accessor(&on);
    h.getValueAtTimeHinted(c, 75.0f, v, &hint, 1);
    // Offset u finds key 0 with fraction 0.75, and the rotation reuses that pair on its own keys:
    // 0 + 0.75 * 90 = 67.5 instead of the 135 it gets without the cache.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0.75f, 2, 67.5f, 4, 2.5f}));
    EXPECT_EQ(on.Key, 0);
}

// Nothing an evaluation does allocates.
TEST(TrackEvaluation, EvaluationsAllocateNothing) {
    Track floats;
    floats.addChannel(100, 3, std::vector<uint16_t>{0, 3, 6, 9}, {1.0f, 2.0f, 3.0f, 4.0f});
    Track textures = textureTrack();
    RefPtr<scenetest::TestNode> node(new scenetest::TestNode);
    Track visible;
    visible.addChannel(100, 1, std::vector<uint8_t>{0, 3}, {1.0f, 0.0f});
    // One cache is enabled and two are disabled, so both ways through the search are measured.
    SAnimationTrackCache c1 = enabledCache(), c2, c3;
    const SAnimationTrackAccessor fa = floats.accessor(&c1), ta = textures.accessor(&c2), va = visible.accessor(&c3);
    float out[5];
    float target = 0;
    int32_t hint = 0;
    // Must come after the tracks, the node and the accessors, whose own allocations would
    // otherwise be counted.
    const scenetest::AllocationCounter counter;
    // The times run past the last key of each track (300 ms for the floats, 100 ms for the
    // others), so evaluations between keys and after the end both take part.
    for (int i = 0; i < 400; ++i) {
        const float time = float(i);
        CFloatTrackHandler::instance().getValueAtTime(fa, time, out, 1);
        CMorphWeightTrackHandler::instance().applyValueAtTimeHinted(fa, time, &target, nullptr, &hint, 1);
        CTextureTransformTrackHandler::instance().getValueAtTime(ta, time, out, 1);
        // Shares its hint with the morph weight call, whose track has other keys, so a hint taken
        // from another track is exercised as well.
        CTextureTransformTrackHandler::instance().getValueAtTimeHinted(ta, time, out, &hint, 1);
        CVisibilityTrackHandler::instance().applyValueAtTime(va, time, node.get(), nullptr, 1);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
