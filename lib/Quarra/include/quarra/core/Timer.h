#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// The engine's clock, one process-wide state. Real time counts from static initialisation on
// the system's monotonic clock. Virtual time is what the engine animates by: it advances only
// at tick, scaled by the speed, and stands still while the timer is stopped. Stops nest: every
// stop needs its start. Not locked; the frame thread uses it.
class Timer {
public:
    // Milliseconds (wrapping at 2^32) and microseconds of real time since static initialisation.
    static uint32_t getRealTime();
    static uint64_t getRealTimeMicroseconds();

    // The device's start: the recorded real times become now, the virtual time keeps its value.
    static void initVirtualTimer();

    // The virtual start time while stopped, else that plus speed x (last tick - last start).
    static uint32_t getTime();
    // Virtual time becomes t; both recorded real times become now.
    static void setTime(uint32_t t);
    // Folds the elapsed virtual time in when running, then counts one stop more.
    static void stop();
    // Counts one stop less (a start without a stop therefore stops the timer); when no stop is
    // left the recorded real times become now, so the stopped span is not counted.
    static void start();
    // Folds the elapsed virtual time in at the old speed when running, restarts the recorded
    // real times and stores the speed, never below 0.
    static void setSpeed(float speed);
    static float getSpeed();
    static bool isStopped();
    // Records now as the last tick; returns the new tick count.
    static uint32_t tick();
    // Ticks so far; any thread may ask.
    static uint32_t getTickCount();
};

// The counted face of the process-wide timer that the engine device hands out.
class CTimer : public IRefCounted {
public:
    virtual uint32_t getRealTime() const { return Timer::getRealTime(); }
    virtual uint32_t getTime() const { return Timer::getTime(); }
    virtual void setTime(uint32_t t) { Timer::setTime(t); }
    virtual void stop() { Timer::stop(); }
    virtual void start() { Timer::start(); }
    virtual void setSpeed(float speed) { Timer::setSpeed(speed); }
    virtual float getSpeed() const { return Timer::getSpeed(); }
    virtual bool isStopped() const { return Timer::isStopped(); }
    virtual uint32_t tick() { return Timer::tick(); }
};

} // namespace quarra
