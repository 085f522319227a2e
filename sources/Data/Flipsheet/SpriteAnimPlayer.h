#pragma once
// Plays one animation of a sprite sheet at a position: time in 50 ms ticks, looping or stopping
// on the last tick, at a speed. Game thread only.
#include <cstdint>

class Flipsheet;

class SpriteAnimPlayer {
public:
    SpriteAnimPlayer() = default;
    virtual ~SpriteAnimPlayer() = default;

    virtual void Update(int32_t elapsedMs) { update(float(elapsedMs)); }

    void setSheet(Flipsheet* sheet) { sheet_ = sheet; }
    Flipsheet* getSheet() const { return sheet_; }
    void setPosition(float x, float y, float z) {
        x_ = x;
        y_ = y;
        z_ = z;
    }
    // A different animation (or the first) starts at tick 0, looping.
    void setAnim(int32_t anim);
    // Restarts whatever the current animation is.
    void restart(int32_t anim) {
        anim_ = anim;
        time_ = 0.0f;
        loop_ = 1;
    }
    void setLoop(bool loop) { loop_ = loop ? 1 : 0; }
    void setSpeed(float speed) { speed_ = speed; }
    void setTime(float ticks) { time_ = ticks; }
    void update(float elapsedMs);
    void draw();

    int32_t getAnim() const { return anim_; }
    float getTime() const { return time_; }
    float getX() const { return x_; }
    float getY() const { return y_; }

private:
    float x_ = 0.0f;
    float y_ = 0.0f;
    float z_ = 0.0f;
    int32_t anim_ = -1;
    float time_ = 0.0f;
    int32_t loop_ = 0;
    float speed_ = 1.0f;
    Flipsheet* sheet_ = nullptr;
};
