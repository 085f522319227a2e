#pragma once
// Fires the animation events of a scene file's events table for the stretches of time an
// animator's clock sweeps: the animator hands it every span it crossed, and it calls the
// events callback once per event name of every event key inside the span. The callback and
// its user data are the dispatcher's own copy, taken from the animator when it is made.
#include "quarra/collada/SColladaRoot.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// One event as the callback sees it: the time since the event's key (milliseconds) at the
// moment it is reported, and its name (a text of the scene file).
struct SAnimationEvent {
    float TimeSinceEvent = 0.0f;
    const char* Name = nullptr;
};

using AnimationEventsCallback = void (*)(const SAnimationEvent* event, void* userData);

class CAnimationEventsDispatcher : public virtual IRefCounted {
public:
    // The table belongs to the scene file, which the animator's holder keeps loaded.
    CAnimationEventsDispatcher(const SColladaEvents* events, AnimationEventsCallback callback, void* userData);
    ~CAnimationEventsDispatcher() override = default;

    // Fires the keys after `from` up to `to`, at time `to`; the last fired key stays.
    virtual void fireKeysBetween(float from, float to);
    // Fires the keys of the span (from, to], skipping the key fired last. A span whose end
    // lies before its start wrapped at the range: the keys up to rangeEnd fire first, at the
    // unwrapped time rangeEnd + (to - rangeStart), then those from rangeStart up to `to`.
    virtual void fireEvents(float from, float to, float rangeStart, float rangeEnd);
    // The time in whole milliseconds of the last key holding an event of exactly that name;
    // -1 when none does.
    virtual int32_t getEventTime(const char* name) const;

    void setCallback(AnimationEventsCallback callback, void* userData) {
        Callback = callback;
        UserData = userData;
    }
    AnimationEventsCallback getCallback() const { return Callback; }
    void* getUserData() const { return UserData; }
    int32_t getLastFiredKey() const { return LastFiredKey; }

private:
    int32_t keyCount() const;
    // Key k as stored: frames or milliseconds.
    float storedKey(int32_t key) const;
    float keyTimeMs(int32_t key) const;
    // The last key at or before t, -1 when none.
    int32_t keyIndex(float t) const;
    void fireKeys(int32_t first, int32_t last, float at) const;

    AnimationEventsCallback Callback;
    void* UserData;
    int32_t LastFiredKey = -1;
    const SColladaEvents* Events;
};

} // namespace quarra
