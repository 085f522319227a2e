#pragma once
// The state of up to eight simultaneous touches for the whole game, fed the framework's touch
// events and updated once a frame. A touch is a tap while it stays within a squared distance of
// 144 of where it began; beyond that it gets a swipe direction it keeps until released. The
// application owns the one tracker; its constructor publishes it. Game thread only.
#include "Core/Updatable.h"

#include <cstdint>
#include <vector>

namespace kzf {
struct TouchEvent;
}

struct TouchPoint {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const TouchPoint&) const = default;
};

// Left, top, right, bottom; edges belong to the rectangle.
struct TouchRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

struct TouchSlot {
    TouchPoint start;
    TouchPoint current;
    TouchPoint previous;   // at the last update
    TouchPoint movement;   // current - previous at the last update
    bool held = false;
    int32_t moveCount = 0;
    // 0 none, 1 towards smaller x (or straight along y), 2 towards larger x.
    int32_t swipeDirection = 0;
    bool active = false;
    int32_t touchId = -1;
};

class TouchTracker : public Updatable {
public:
    static constexpr int32_t kSlotCount = 8;
    // Squared distance from the start within which a touch stays a tap.
    static constexpr int32_t kTapDistanceSquared = 144;

    TouchTracker();
    ~TouchTracker() override;
    TouchTracker(const TouchTracker&) = delete;
    TouchTracker& operator=(const TouchTracker&) = delete;

    // Per frame: remembers the time, and for every active slot the movement since the last
    // update; the scan bound becomes one more than the highest active slot.
    void Update(double elapsedMs) override;

    // The framework's touch events 214 (began), 215 (moved) and 216 (ended); dropped while
    // disabled. The touch's slot is the one holding its id, else the first free one (which
    // takes the id); with neither, the event is dropped.
    void OnFrameworkTouch(const kzf::TouchEvent& event);
    virtual void OnTouchBegan(TouchPoint position, int32_t slot);
    virtual void OnTouchMoved(TouchPoint position, int32_t slot);
    virtual void OnTouchEnded(TouchPoint position, int32_t slot);
    virtual void ReleaseSlot(TouchPoint position, int32_t slot);

    // Forgets every touch: all slots inactive (ids and positions stay), and the last tap.
    void Reset();
    // Whether a touch that ended as a tap (within the tap distance of its start) did so inside
    // the rectangle since the last Reset.
    bool WasTapped(const TouchRect& rect) const;
    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }
    bool IsEnabled() const { return enabled_; }

    // The rectangle queries look at the active, held slots below the scan bound.
    virtual bool IsTouchInRect(const TouchRect& rect) const;
    virtual int32_t FindTouchStartedInRect(const TouchRect& rect) const;
    virtual int32_t FindTouchInRect(const TouchRect& rect) const;
    // Per-slot queries answer null, 0 or (0, 0) for a slot that is not active and held.
    virtual const TouchPoint* GetPosition(int32_t slot) const;
    virtual const TouchPoint* GetStartPosition(int32_t slot) const;
    virtual int32_t GetMoveCount(int32_t slot) const;
    // (0, 0) when the touch is back at its start, else the movement of the last update.
    virtual TouchPoint GetFrameDelta(int32_t slot) const;
    virtual int32_t GetSwipeDirection(int32_t slot) const;
    // The active slots in ascending order.
    virtual std::vector<int32_t> GetActiveTouchList() const;
    // Writes up to capacity active slot indices, ascending; the count written.
    int32_t GetActiveTouches(int32_t* out, int32_t capacity) const;

    const TouchSlot& GetSlot(int32_t slot) const { return slots_[slot]; }
    int32_t GetScanBound() const { return scanBound_; }
    double GetLastElapsed() const { return lastElapsed_; }

private:
    // The slot index when it is active and held, else -1.
    const TouchSlot* Live(int32_t slot) const;

    TouchSlot slots_[kSlotCount];
    double lastElapsed_ = 0.0;
    bool enabled_ = true;
    int32_t scanBound_ = 0;
    bool tapped_ = false;
    TouchPoint lastTap_;
};

// The application's tracker, or null.
TouchTracker* GetTouchTracker();
