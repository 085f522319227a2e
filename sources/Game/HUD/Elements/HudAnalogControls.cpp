/*
 * Turns finger positions into analogue input events and draws the sticks, steering wheels and
 * slides that the fingers move. A touch is read from the touch tracker as a current and a start
 * position, reduced to a direction and a strength from 0 to 1, posted to the event dispatcher, and
 * then passed to the base element. Lifting the finger posts the last direction and strength again
 * as a release, so these values must survive until then. The event fields are integers, so
 * fractions travel in them as raw bits.
 */
#include "Game/HUD/Elements/HudAnalogControls.h"

#include "Core/Application.h"
#include "Core/GameInputEvent.h"
#include "Core/TouchTracker.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace {

// Shared by the wheel and the horizontal slides. It is stored as given; the places that use it cap
// their result at 1.
float g_analogSteeringSensitivity = 1.0f;

struct AnalogModuleBox {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The first module of a frame (zero without one).
AnalogModuleBox AnalogFirstModule(const Flipsheet* sheet, int32_t frame) {
    AnalogModuleBox box;
    const Flipsheet::Frame* f = sheet && frame >= 0 ? sheet->getFrame(frame) : nullptr;
    const Flipsheet::FrameModule* entry = f && f->moduleCount > 0 ? sheet->getFrameModule(f->firstModule) : nullptr;
    // A nested frame isn't a module, so its box keeps its position but has width and height 0.
    const Flipsheet::Module* m =
        entry && !(entry->flags & Flipsheet::kNestedFrame) ? sheet->getModule(entry->index) : nullptr;
    if (!entry) return box;
    box.x = entry->x;
    box.y = entry->y;
    if (m) {
        box.width = m->width;
        box.height = m->height;
    }
    return box;
}

float AnalogScale() {
    float sx = 1.0f, sy = 1.0f;
    Application::GetScreenScale(sx, sy);
    // The horizontal scale serves both axes. The fallback of 1 keeps callers from dividing by 0.
    return sx > 0.0f ? sx : 1.0f;
}

// The touch's current and start positions; a missing start counts as the current position.
bool AnalogTouch(int32_t touch, TouchPoint& current, TouchPoint& start) {
    TouchTracker* touches = GetTouchTracker();
    const TouchPoint* now = touches ? touches->GetPosition(touch) : nullptr;
    if (!now) return false;
    current = *now;
    const TouchPoint* began = touches->GetStartPosition(touch);
    start = began ? *began : *now;
    return true;
}

// The type of the second argument picks the overload: an integer goes out as it is, as the 0 or 1
// of a direction, while a float such as the stick's angle goes out as its bits.
void AnalogPost(int32_t type, int32_t phase, float code) {
    GameInputEvent event(type, phase, AnalogEventField(code), -1, nullptr);
    GetEventDispatcher()->Dispatch(&event);
}

void AnalogPost(int32_t type, float phase, float code) {
    AnalogPost(type, AnalogEventField(phase), code);
}

} // namespace

// Undoes AnalogEventField. The bits are kept, not the value: 1.0 travels as 1065353216, so a plain
// numeric conversion on the receiving side would give a wrong number.
float AnalogEventFloat(int32_t field) {
    return std::bit_cast<float>(field);
}

int32_t AnalogEventField(float value) {
    return std::bit_cast<int32_t>(value);
}

float GetSteeringSensitivity() {
    return g_analogSteeringSensitivity;
}

void SetSteeringSensitivity(float sensitivity) {
    g_analogSteeringSensitivity = sensitivity;
}

// --- stick ------------------------------------------------------------------------------------------

HudStick::HudStick(Flipsheet* sheet, int32_t baseFrame, int32_t knob, bool fades)
    : HudElement(sheet, baseFrame, fades), knobFrame(knob) {
    const HudRect box = FrameBox(knob);
    knobHalfWidth = (box.right - box.left) * 0.5f;
    knobHalfHeight = (box.bottom - box.top) * 0.5f;
    // The knob may travel half its own width, in whole units: a knob 61 wide gives 30.
    radius = int32_t(box.right - box.left) / 2;
}

void HudStick::TouchDown(int32_t touch) {
    if (!IsVisible()) return;
    TouchPoint current, start;
    if (!AnalogTouch(touch, current, start)) return;
    const float scale = AnalogScale();
    // Divides screen distances by the scale to get the units of the artwork. The y difference is
    // reversed so that up is positive.
    float dx = float(current.x - start.x) / scale;
    float dy = mode != kHorizontal ? float(start.y - current.y) / scale : 0.0f;
    if (mode == kVertical) dx = 0.0f;
    rightward = dx > 0.0f;
    upward = dy > 0.0f;
    // A finger resting where it landed is no input yet.
    if (dx == 0.0f && dy == 0.0f) return;
    // At least 1, so a knob without a size can't cause a division by 0.
    const float r = float(std::max(radius, 1));
    if (dy == 0.0f) {
        if (std::fabs(dx) > r) {
            magnitude = 1.0f;
            dx = dx > 0.0f ? r : -r;
        } else {
            magnitude = std::fabs(dx) / r;
        }
        angle = dx > 0.0f ? -std::numbers::pi_v<float> / 2.0f : std::numbers::pi_v<float> / 2.0f;
    } else if (dx == 0.0f) {
        if (std::fabs(dy) > r) {
            magnitude = 1.0f;
            dy = dy > 0.0f ? r : -r;
        } else {
            magnitude = std::fabs(dy) / r;
        }
        angle = dy > 0.0f ? 0.0f : std::numbers::pi_v<float>;
    } else {
        const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
        if (length > r) {
            // Pulls the offset back to the circle and drops fractions. With radius 50, an offset
            // of (60, 80) has length 100 and becomes (30, 40) at strength 1; (15, 20) would stay,
            // at strength 0.5.
            dx = std::trunc(float(dx * (r / length)));
            dy = std::trunc(float(dy * (r / length)));
            magnitude = 1.0f;
        } else {
            magnitude = float(length / r);
        }
        // 0 is up, positive turns left (counter-clockwise), -pi/2 is right.
        angle = -std::atan2(dx, dy);
    }
    if (mode == kVertical) AnalogPost(AnalogEvent::kVerticalMoved, int32_t(upward), magnitude);
    else if (mode == kHorizontal) AnalogPost(AnalogEvent::kHorizontalMoved, int32_t(rightward), magnitude);
    else AnalogPost(AnalogEvent::kStickMoved, angle, magnitude);
    knobX = dx;
    // Back to screen direction, where y grows downwards.
    knobY = -dy;
    HudElement::TouchDown(touch);
}

// Without an accepted press there is nothing to release, so no event goes out. The event is posted
// before the base element ends the press.
void HudStick::TouchUp() {
    if (!IsVisible() || !IsPressed()) return;
    if (mode == kVertical) AnalogPost(AnalogEvent::kVerticalReleased, int32_t(upward), magnitude);
    else if (mode == kTwoAxes) AnalogPost(AnalogEvent::kStickReleased, angle, magnitude);
    else AnalogPost(AnalogEvent::kHorizontalReleased, int32_t(rightward), magnitude);
    knobX = knobY = 0.0f;
    HudElement::TouchUp();
}

// Lets go without posting a release event, unlike TouchUp, and clears the stored angle and
// strength.
void HudStick::Release() {
    HudElement::Release();
    angle = magnitude = 0.0f;
    knobX = knobY = 0.0f;
}

void HudStick::Draw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    sheet->drawFrame(frame, drawX, drawY, 0);
    sheet->drawFrame(knobFrame, drawX + int32_t(knobX), drawY + int32_t(knobY), 0);
    ClearColour();
}

// --- steering wheel ---------------------------------------------------------------------------------

HudSteeringWheel::HudSteeringWheel(Flipsheet* sheet, int32_t wheelFrame, bool fades)
    : HudElement(sheet, wheelFrame, fades) {}

void HudSteeringWheel::TouchDown(int32_t touch) {
    if (!IsVisible()) return;
    TouchPoint current, start;
    if (!AnalogTouch(touch, current, start)) return;
    if (current.x == start.x) return;
    rightTurn = current.x > start.x;
    const float d = float(std::abs(int32_t(current.x) - int32_t(start.x)));
    // The distance is in screen pixels, not scaled. With fullTurn 200 and 50 pixels of travel the
    // amount is 0.25, or 0.5 at sensitivity 2.
    amount = std::min(1.0f, d / float(std::max(fullTurn, 1)) * GetSteeringSensitivity());
    AnalogPost(AnalogEvent::kWheelTurned, int32_t(rightTurn), amount);
    HudElement::TouchDown(touch);
}

void HudSteeringWheel::TouchUp() {
    if (!IsVisible() || !IsPressed()) return;
    AnalogPost(AnalogEvent::kWheelReleased, int32_t(rightTurn), amount);
    HudElement::TouchUp();
}

void HudSteeringWheel::Draw() {
    if (!IsPressed()) {
        BaseDraw();
        return;
    }
    if (!IsVisible() || !sheet) return;
    // Turned about the middle of its first module; a right turn turns clockwise on the screen
    // (y grows downwards).
    const AnalogModuleBox m = AnalogFirstModule(sheet, frame);
    const float cx = float(drawX + m.x) + float(m.width) * 0.5f;
    const float cy = float(drawY + m.y) + float(m.height) * 0.5f;
    // The amount serves directly as an angle in radians, so a full turn of the control shows as 1
    // radian, about 57 degrees.
    const float a = rightTurn ? amount : -amount;
    const float c = std::cos(a), s = std::sin(a);
    quarra::matrix4 turn;
    turn[0] = c;
    turn[1] = s;
    turn[4] = -s;
    turn[5] = c;
    // Shifts the rotated picture so that its centre stays in place. For a centre of (100, 50) and
    // a quarter turn (c = 0, s = 1) the shift is (150, -50), which brings the centre back to (100,
    // 50).
    turn[12] = cx - (cx * c - cy * s);
    turn[13] = cy - (cx * s + cy * c);
    ApplyColour();
    Flipsheet::SetTransform2D(turn);
    sheet->drawFrame(frame, drawX, drawY, 0);
    // The transform belongs to Flipsheet, not to this sheet; left in place it would turn whatever
    // is drawn next.
    Flipsheet::SetTransform2D(quarra::matrix4());
    ClearColour();
}

// --- slide controls ---------------------------------------------------------------------------------

HudSlideControl::HudSlideControl(Flipsheet* sheet, int32_t baseFrame, int32_t knob, int32_t orient, bool fades)
    : HudElement(sheet, baseFrame, fades), orientation(orient), relative(orient == kHorizontal ? 1 : 0),
      knobFrame(knob) {
    const AnalogModuleBox b = AnalogFirstModule(sheet, baseFrame);
    const AnalogModuleBox k = AnalogFirstModule(sheet, knob);
    if (orientation == kVertical) {
        // The gap between knob and track across the slide is taken as the gap to keep at its ends
        // too. Sideways, a track 200 by 40 at (0, 0) with a 30 by 30 knob at (85, 5) has a gap of
        // 5 and a range of 80 each way.
        upRange = k.y - b.y - (b.width - k.width) / 2;
        downRange = b.y + b.height - (b.width - k.width) / 2 - k.y - k.height;
    } else {
        leftRange = k.x - b.x - (b.height - k.height) / 2;
        rightRange = b.x + b.width - (b.height - k.height) / 2 - k.x - k.width;
    }
    knobCentreX = k.x + k.width / 2;
    knobCentreY = k.y + k.height / 2;
}

void HudSlideControl::TouchDown(int32_t touch) {
    if (!IsVisible()) return;
    TouchPoint current, start;
    if (!AnalogTouch(touch, current, start)) return;
    const float scale = AnalogScale();
    float dx = 0.0f, dy = 0.0f;
    if (relative) {
        dx = float(current.x - start.x) / scale;
        dy = float(current.y - start.y) / scale;
    } else {
        // Measured from the knob's resting centre instead of the touch's start. With the centre at
        // 100 and scale 2, a finger at 260 gives (260 - 200) / 2 = 30.
        dx = (float(current.x) - float(knobCentreX) * scale) / scale;
        dy = (float(current.y) - float(knobCentreY) * scale) / scale;
    }
    const bool vertical = orientation == kVertical;
    // Movement across the slide doesn't count; without any along it, nothing is posted.
    if ((vertical ? dy : dx) == 0.0f) return;
    if (vertical) {
        upward = dy < 0.0f;
        const float range = float(upward ? upRange : downRange);
        // A range of 0 or less goes straight to full strength, which also avoids dividing by it.
        if (range <= 0.0f || std::fabs(dy) > range) {
            magnitude = 1.0f;
            dy = dy < 0.0f ? -range : range;
        } else {
            magnitude = std::fabs(dy) / range;
        }
        AnalogPost(AnalogEvent::kVerticalMoved, int32_t(upward), magnitude);
        knobX = 0;
        knobY = int32_t(dy);
    } else {
        rightward = dx >= 0.0f;
        const float range = float(rightward ? rightRange : leftRange);
        if (range <= 0.0f || std::fabs(dx) > range) {
            magnitude = 1.0f;
            dx = dx < 0.0f ? -range : range;
        } else {
            magnitude = std::fabs(dx) / range;
        }
        // Applied after the knob's offset is settled, so it changes the strength but not the
        // picture: 20 of 80 at sensitivity 2 posts 0.5 while the knob sits at 20. Vertical slides
        // don't use it.
        magnitude = std::min(1.0f, magnitude * GetSteeringSensitivity());
        AnalogPost(AnalogEvent::kHorizontalMoved, int32_t(rightward), magnitude);
        knobX = int32_t(dx);
        knobY = 0;
    }
    HudElement::TouchDown(touch);
}

void HudSlideControl::TouchUp() {
    if (!IsVisible() || !IsPressed()) return;
    if (orientation == kVertical) AnalogPost(AnalogEvent::kVerticalReleased, int32_t(upward), magnitude);
    else AnalogPost(AnalogEvent::kHorizontalReleased, int32_t(rightward), magnitude);
    knobX = knobY = 0;
    HudElement::TouchUp();
}

void HudSlideControl::Draw() {
    if (!IsVisible() || !sheet) return;
    ApplyColour();
    sheet->drawFrame(frame, drawX, drawY, 0);
    sheet->drawFrame(knobFrame, drawX + knobX, drawY + knobY, 0);
    ClearColour();
}
