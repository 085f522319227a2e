/*
 * Advances a clock over the current animation's duration and draws the frame the clock falls on;
 * without a sheet or an animation neither step does anything.
 */
#include "Data/Flipsheet/SpriteAnimPlayer.h"

#include "Data/Flipsheet/Flipsheet.h"

#include <cmath>

void SpriteAnimPlayer::setAnim(int32_t anim) {
    if (anim == anim_ && anim_ != -1) return;
    restart(anim);
}

void SpriteAnimPlayer::update(float elapsedMs) {
    if (!sheet_ || anim_ < 0) return;
    const float d = float(sheet_->getAnimDuration(anim_));
    float t = time_ + speed_ * elapsedMs / 50.0f;
    if (loop_ && d > 0.0f) {
        if (t >= 0.0f) {
            t = std::fmod(t, d);
        } else {
            // With d = 10, t = -3 gives 7 directly, while t = -13 gives -3, which adding d turns
            // into 7.
            const float r = std::fmod(d + t, d);
            t = r < 0.0f ? r + d : r;
        }
    }
    time_ = t;
    // A non-looping animation stops on its last tick.
    if (t >= d) time_ = d - 1.0f;
    if (time_ < 0.0f) time_ = 0.0f;
}

void SpriteAnimPlayer::draw() {
    if (!sheet_ || anim_ < 0) return;
    const int32_t number = sheet_->getAnimFrameAtTime(anim_, int32_t(time_));
    sheet_->drawAnimFrame(anim_, number, int32_t(x_), int32_t(y_), 0);
}
