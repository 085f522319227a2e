#pragma once
// The two abstract bases of the engine's animation timeline controllers: a clock on a timeline
// (`ITimelineController`) and one with an active clip range, an end callback, clip choice by
// index or name, loop and speed (`IClipTimelineController`). The concrete controllers belong to
// the animation code; animators hold them through counted references.
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class ITimelineController : public virtual IRefCounted {
public:
    ITimelineController() = default;
    ~ITimelineController() override = default;

    // Moves `Time` by the step; the base does nothing.
    virtual void advance(float step) { (void)step; }
    // True when advancing by the step would carry `Time` past the range; the base never does.
    virtual bool leavesRange(float step) const {
        (void)step;
        return false;
    }

    // The current time, in the time unit of the animation tracks. Read and written directly by
    // the animators and the derived controllers.
    float Time = 0.0f;
};

class IClipTimelineController : public ITimelineController {
public:
    using EndCallbackFunction = void (*)(IClipTimelineController* controller, void* userData);

    IClipTimelineController() = default;
    ~IClipTimelineController() override = default;

    // Stores the time as given: no clamping to the range, no callback.
    virtual void setTime(float time) { Time = time; }
    // Makes the clip current: `Start`, `End` and `Time` from it.
    virtual void setClip(int32_t index) = 0;
    // The clip's index (made current), -1 when no clip has that name.
    virtual int32_t setClipByName(const char* name) = 0;
    // The clip's index, -1 when no clip has that name.
    virtual int32_t findClip(const char* name) const = 0;
    virtual int32_t getClipCount() const = 0;
    virtual float getClipStart(int32_t index) const = 0;
    virtual float getClipEnd(int32_t index) const = 0;
    virtual float getClipLength(int32_t index) const = 0;
    virtual float getCurrentClipStart() const = 0;
    virtual float getCurrentClipEnd() const = 0;
    virtual float getCurrentClipLength() const = 0;
    virtual int32_t getCurrentClip() const = 0;
    virtual const char* getClipName(int32_t index) const = 0;
    virtual void setLoop(bool loop) = 0;
    virtual bool getLoop() const { return false; }
    // The base ignores the value: its speed is always 1.
    virtual void setSpeed(float speed) { (void)speed; }
    virtual float getSpeed() const { return 1.0f; }

    // Both callback fields in one call.
    void setEndCallback(EndCallbackFunction callback, void* userData) {
        EndCallback = callback;
        EndCallbackUserData = userData;
    }

    // Set directly by users; called by the derived controllers when the time runs past the
    // range. The user data is handed over unchanged and never freed here.
    EndCallbackFunction EndCallback = nullptr;
    void* EndCallbackUserData = nullptr;
    // The active range (the current clip's start and end).
    float Start = 0.0f;
    float End = 0.0f;
};

} // namespace quarra
