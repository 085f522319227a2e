#pragma once
// One request or playback channel of a character's animator: the pending request, the
// whole-body and upper-body channels and the two queued requests share this record.
#include <cstdint>

class AnimatorOwner;
struct AnimationChannel;

// Called when a channel's clip ends, with the channel as it stands; for an upper-body channel
// the result becomes its started flag (0 ends it), for the whole-body channel a 1 keeps it
// running.
using AnimationEndHandler = int32_t (*)(AnimatorOwner* owner, const AnimationChannel& channel);

struct AnimationChannel {
    static constexpr int32_t kNoClip = -1;
    // Upper-body channel only: stopped.
    static constexpr int32_t kStopped = -2;
    static constexpr int32_t kDefaultBlendTime = 125;

    // A looping channel never reports that it has finished.
    uint8_t loop = 0;
    uint8_t started = 0;
    // The clip reached its end (or wrapped) during the last update.
    uint8_t finished = 0;
    // How root motion is taken (6 .. 9, from the description).
    int32_t rootMotion = 0;
    int32_t clip = kNoClip;
    int32_t description = -1;
    int32_t blendTime = kDefaultBlendTime;
    float speed = 1.0f;
    int32_t logical = -1;
    AnimationEndHandler endHandler = nullptr;
    // The cross-fade still to run when the channel starts, ms.
    int32_t crossFade = 0;
    int32_t userValue = 0;
};
