/*
 * Reports the events that playback passes, calling the callback once for each name of each key. A
 * time span is turned into a range of key indexes by keyIndex, and fireKeys delivers that range.
 * Between calls fireEvents remembers its last key in LastFiredKey, so that a key on the border of
 * two spans is not reported twice.
 */
#include "quarra/collada/CAnimationEventsDispatcher.h"

#include <cstring>

namespace quarra {

namespace {

// Key times stored as frames count 30 frames a second.
constexpr float kFrameMs = 33.333332f;

uint32_t keyWidth(int32_t format) {
    return format == 1 ? 1 : format == 3 ? 2 : format == 4 ? 4 : 0;
}

} // namespace

CAnimationEventsDispatcher::CAnimationEventsDispatcher(const SColladaEvents* events, AnimationEventsCallback callback,
                                                       void* userData)
    : Callback(callback), UserData(userData), Events(events) {}

int32_t CAnimationEventsDispatcher::keyCount() const {
    if (!Events) return 0;
    const uint32_t width = keyWidth(Events->KeyTimeFormat);
    if (!width || !Events->KeyTimes) return 0;
    // The loader checked the times against their region; a table of an unknown format has none.
    uint32_t count = Events->KeyTimeCount;
    if (count > Events->KeyTimes.Size / width) count = Events->KeyTimes.Size / width;
    return count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count);
}

float CAnimationEventsDispatcher::storedKey(int32_t key) const {
    switch (Events->KeyTimeFormat) {
    case 1: return float(Events->KeyTimes.Data[key]);
    case 3: return float(Events->KeyTimes.u16(uint32_t(key) * 2));
    default: return float(Events->KeyTimes.i32(uint32_t(key) * 4));
    }
}

// Format 4 already holds milliseconds; the others hold frames, so a stored 30 becomes about 1000
// ms.
float CAnimationEventsDispatcher::keyTimeMs(int32_t key) const {
    const float stored = storedKey(key);
    return Events->KeyTimeFormat == 4 ? stored : stored * kFrameMs;
}

// Gives the last key at or before t, or -1 when there is none. The scan stops at the first later
// key, so it relies on ascending times.
int32_t CAnimationEventsDispatcher::keyIndex(float t) const {
    const int32_t count = keyCount();
    if (count == 0) return -1;
    // Frame keys are compared in frames, so that a key is not moved by rounding its time.
    const float probe = Events->KeyTimeFormat == 4 ? t : t / kFrameMs;
    int32_t found = -1;
    for (int32_t k = 0; k < count && storedKey(k) <= probe; ++k) found = k;
    return found;
}

// Both ends are inclusive, and a last of -1 fires nothing.
void CAnimationEventsDispatcher::fireKeys(int32_t first, int32_t last, float at) const {
    if (!Callback || !Events) return;
    if (first < 0) first = 0;
    const int32_t keys = Events->Keys.Count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(Events->Keys.Count);
    for (int32_t k = first; k <= last && k < keys; ++k) {
        const SColladaEventKey& key = Events->Keys[uint32_t(k)];
        const float since = at - keyTimeMs(k);
        for (const char* name : key.Names) {
            SAnimationEvent event;
            event.TimeSinceEvent = since;
            event.Name = name;
            Callback(&event, UserData);
        }
    }
}

// Covers times after from, up to and including to, and leaves LastFiredKey alone.
void CAnimationEventsDispatcher::fireKeysBetween(float from, float to) {
    if (!Callback) return;
    fireKeys(keyIndex(from) + 1, keyIndex(to), to);
}

void CAnimationEventsDispatcher::fireEvents(float from, float to, float rangeStart, float rangeEnd) {
    if (from == to || !Callback) return;
    // Looks 1 ms back so that a key right at from is included, unless the previous call ended on
    // it. With keys at 0, 500 and 1000 ms and a last call ending at 500, first is 1, equals
    // LastFiredKey and moves on to 2.
    int32_t first = keyIndex(from - 1.0f) + 1;
    if (first == LastFiredKey) ++first;
    const int32_t last = keyIndex(to);
    // Playback has wrapped: the rest of the range fires first, then its beginning. For a range of
    // 0 to 1000, going from 900 to 100, a key at 950 is measured against 1100 and so is 150 ms
    // old.
    if (from > to) {
        fireKeys(first, keyIndex(rangeEnd), rangeEnd + (to - rangeStart));
        first = keyIndex(rangeStart - 1.0f) + 1;
    }
    fireKeys(first, last, to);
    LastFiredKey = last;
}

// Searches backwards, so a name used by several keys gives its latest time, cut to whole
// milliseconds.
int32_t CAnimationEventsDispatcher::getEventTime(const char* name) const {
    if (!Events || !name) return -1;
    const int32_t times = keyCount();
    for (uint32_t k = Events->Keys.Count; k-- > 0;) {
        if (int64_t(k) >= times) continue;
        for (const char* event : Events->Keys[k].Names)
            if (event && std::strcmp(event, name) == 0) return int32_t(keyTimeMs(int32_t(k)));
    }
    return -1;
}

} // namespace quarra
