#pragma once
// Door clips for vehicle tests: the animator a vehicle's door nodes carry, without a scene file.
#include "quarra/scene/ISceneNodeAnimator.h"

#include <algorithm>

namespace doorkit {

// Two clips, "car_open_door" and "car_close_door", of 500 ms each; the end callback runs when
// an advance reaches the end of the current one.
class DoorClips : public quarra::IClipTimelineController {
public:
    void advance(float step) override {
        const float before = Time;
        Time = std::min(Time + step, End);
        if (before < End && Time >= End && EndCallback) EndCallback(this, EndCallbackUserData);
    }
    void setClip(int32_t index) override {
        clip_ = index;
        Start = float(index) * 500.0f;
        End = Start + 500.0f;
        Time = Start;
    }
    int32_t setClipByName(const char* name) override {
        const int32_t i = findClip(name);
        if (i >= 0) setClip(i);
        return i;
    }
    int32_t findClip(const char* name) const override {
        const std::string n = name;
        return n == "car_open_door" ? 0 : n == "car_close_door" ? 1 : -1;
    }
    int32_t getClipCount() const override { return 2; }
    float getClipStart(int32_t i) const override { return float(i) * 500.0f; }
    float getClipEnd(int32_t i) const override { return float(i) * 500.0f + 500.0f; }
    float getClipLength(int32_t) const override { return 500.0f; }
    float getCurrentClipStart() const override { return Start; }
    float getCurrentClipEnd() const override { return End; }
    float getCurrentClipLength() const override { return End - Start; }
    int32_t getCurrentClip() const override { return clip_; }
    const char* getClipName(int32_t i) const override { return i == 0 ? "car_open_door" : "car_close_door"; }
    void setLoop(bool loop) override { loop_ = loop; }
    bool getLoop() const override { return loop_; }

private:
    int32_t clip_ = 0;
    bool loop_ = true;
};

class DoorAnimator : public quarra::ISceneNodeAnimator {
public:
    DoorAnimator() { setController(new DoorClips); }
    void animateNode(quarra::ISceneNode*, float) override {}
    quarra::RefPtr<quarra::ISceneNodeAnimator> createClone() override { return nullptr; }
};

} // namespace doorkit
