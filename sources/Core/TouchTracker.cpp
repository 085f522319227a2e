/*
 * Turns framework touch events into per-slot state that the game queries by slot or by rectangle.
 * An event is matched to a slot by its touch id and passed to the began, moved or ended handler,
 * which changes the slot at once; Update then works out the movement per frame. The scan bound is
 * kept above the highest active slot, so the rectangle searches can stop early.
 */
#include "Core/TouchTracker.h"

#include "kzf/event/Event.h"

#include <atomic>

namespace {

std::atomic<TouchTracker*> g_tracker{nullptr};

bool inRect(const TouchPoint& p, const TouchRect& r) {
    return r.left <= float(p.x) && float(p.x) <= r.right && r.top <= float(p.y) && float(p.y) <= r.bottom;
}

} // namespace

TouchTracker* GetTouchTracker() {
    return g_tracker.load(std::memory_order_acquire);
}

TouchTracker::TouchTracker() {
    g_tracker.store(this, std::memory_order_release);
}

// Clears the published pointer only if it is still this tracker: when a second one was constructed
// later, destroying the first leaves the second published.
TouchTracker::~TouchTracker() {
    TouchTracker* self = this;
    g_tracker.compare_exchange_strong(self, nullptr);
}

void TouchTracker::OnFrameworkTouch(const kzf::TouchEvent& event) {
    if (!enabled_) return;
    int32_t slot = -1;
    int32_t free = -1;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (slots_[i].touchId == event.touchId) {
            slot = i;
            break;
        }
        // Remembered while the search for the id goes on, since a later slot may still hold it.
        if (free < 0 && !slots_[i].active) free = i;
    }
    if (slot < 0) {
        if (free < 0) return;
        slot = free;
        slots_[slot].touchId = event.touchId;
    }
    const TouchPoint position{event.x, event.y};
    switch (event.type) {
    case kzf::IET_TOUCHPAD_BEGAN: OnTouchBegan(position, slot); break;
    case kzf::IET_TOUCHPAD_MOVED: OnTouchMoved(position, slot); break;
    case kzf::IET_TOUCHPAD_ENDED: OnTouchEnded(position, slot); break;
    default: break;
    }
}

void TouchTracker::OnTouchBegan(TouchPoint position, int32_t i) {
    // Raised at once, so that rectangle searches find the touch before the next Update.
    if (scanBound_ <= i) scanBound_ = i + 1;
    TouchSlot& s = slots_[i];
    // A repeated began event for an active slot keeps the start, the move count and the swipe
    // direction, and changes only the current position.
    if (!s.active) {
        s.start = position;
        s.previous = position;
        s.moveCount = 1;
        s.swipeDirection = 0;
    }
    s.current = position;
    s.held = true;
    s.active = true;
}

void TouchTracker::OnTouchMoved(TouchPoint position, int32_t i) {
    TouchSlot& s = slots_[i];
    // After Reset a finger still down keeps its id but not its active flag, so its moves are
    // ignored until a new began event.
    if (!s.active) return;
    s.current = position;
    ++s.moveCount;
    const int32_t dx = int32_t(s.start.x) - position.x;
    const int32_t dy = int32_t(s.start.y) - position.y;
    // With a start at (100, 100), a move to (111, 100) gives 121 and is no swipe yet; (112, 100)
    // gives 144 and sets direction 2.
    if (dx * dx + dy * dy < kTapDistanceSquared) return;
    if (s.swipeDirection == 0) s.swipeDirection = s.start.x >= position.x ? 1 : 2;
}

void TouchTracker::OnTouchEnded(TouchPoint position, int32_t i) {
    const TouchSlot& s = slots_[i];
    if (s.active) {
        // Only the end point is compared with the start, so a touch that went far and came back
        // still counts as a tap.
        const int32_t dx = int32_t(position.x) - s.start.x, dy = int32_t(position.y) - s.start.y;
        if (dx * dx + dy * dy < kTapDistanceSquared) {
            tapped_ = true;
            lastTap_ = position;
        }
    }
    ReleaseSlot(position, i);
}

void TouchTracker::ReleaseSlot(TouchPoint, int32_t i) {
    slots_[i].active = false;
    slots_[i].touchId = -1;
    // Lowers the bound by one step even if the slots below are free too; Update tightens it while
    // a touch is active.
    if (scanBound_ == i + 1) scanBound_ = i;
}

void TouchTracker::Update(double elapsedMs) {
    lastElapsed_ = elapsedMs;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        TouchSlot& s = slots_[i];
        if (!s.active) continue;
        // Slots are visited in ascending order, so the highest active one sets the final value.
        // With none active the bound stays as it was.
        scanBound_ = i + 1;
        s.movement.x = int16_t(s.current.x - s.previous.x);
        s.movement.y = int16_t(s.current.y - s.previous.y);
        s.previous = s.current;
    }
}

void TouchTracker::Reset() {
    for (TouchSlot& s : slots_) s.active = false;
    tapped_ = false;
}

bool TouchTracker::WasTapped(const TouchRect& rect) const {
    // Reading does not consume the tap: it answers true until Reset, or until a later tap replaces
    // the position.
    return tapped_ && lastTap_.x >= rect.left && lastTap_.x <= rect.right && lastTap_.y >= rect.top &&
           lastTap_.y <= rect.bottom;
}

const TouchSlot* TouchTracker::Live(int32_t slot) const {
    // The per-slot queries pass their index through here, so they accept one out of range.
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    const TouchSlot& s = slots_[slot];
    return s.active && s.held ? &s : nullptr;
}

bool TouchTracker::IsTouchInRect(const TouchRect& rect) const {
    return FindTouchInRect(rect) >= 0;
}

int32_t TouchTracker::FindTouchStartedInRect(const TouchRect& rect) const {
    for (int32_t i = 0; i < scanBound_ && i < kSlotCount; ++i)
        if (const TouchSlot* s = Live(i); s && inRect(s->start, rect)) return i;
    return -1;
}

int32_t TouchTracker::FindTouchInRect(const TouchRect& rect) const {
    for (int32_t i = 0; i < scanBound_ && i < kSlotCount; ++i)
        if (const TouchSlot* s = Live(i); s && inRect(s->current, rect)) return i;
    return -1;
}

const TouchPoint* TouchTracker::GetPosition(int32_t slot) const {
    const TouchSlot* s = Live(slot);
    // Points into the slot itself, so the value changes with later events.
    return s ? &s->current : nullptr;
}

const TouchPoint* TouchTracker::GetStartPosition(int32_t slot) const {
    const TouchSlot* s = Live(slot);
    return s ? &s->start : nullptr;
}

int32_t TouchTracker::GetMoveCount(int32_t slot) const {
    const TouchSlot* s = Live(slot);
    return s ? s->moveCount : 0;
}

TouchPoint TouchTracker::GetFrameDelta(int32_t slot) const {
    const TouchSlot* s = Live(slot);
    // A touch moved from (10, 10) to (30, 10) and back answers (0, 0), although the last movement
    // may be -20.
    if (!s || s->current == s->start) return TouchPoint{};
    return s->movement;
}

int32_t TouchTracker::GetSwipeDirection(int32_t slot) const {
    const TouchSlot* s = Live(slot);
    return s ? s->swipeDirection : 0;
}

std::vector<int32_t> TouchTracker::GetActiveTouchList() const {
    std::vector<int32_t> list;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (slots_[i].active) list.push_back(i);
    return list;
}

int32_t TouchTracker::GetActiveTouches(int32_t* out, int32_t capacity) const {
    int32_t n = 0;
    // A null out writes nothing and answers 0, not the number of touches.
    for (int32_t i = 0; i < kSlotCount && n < capacity; ++i)
        if (slots_[i].active && out) out[n++] = i;
    return n;
}
