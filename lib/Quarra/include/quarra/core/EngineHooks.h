#pragma once

namespace quarra {

// A module's start-up and shutdown hook: called with 1 when the first engine device starts and
// with 0 when the last one ends.
using EngineInitCallback = void (*)(int start);

// Appends a hook (registration order is call order at start, the reverse at shutdown) and
// returns the number of hooks now registered. Meant for static initialisation on the main
// thread; registering the same hook twice makes it run twice.
int registerEngineInitCallback(EngineInitCallback hook);

// Called by the engine device's constructor: on the first live device, gives the calling
// thread its scratch heap, makes sure every later thread gets one, and runs the hooks with 1.
// True when this was the first live device.
bool engineDeviceStarted();

// Called by the engine device's destructor: when the last live device ends, runs the hooks with
// 0 in reverse order. True when this was the last live device.
bool engineDeviceEnded();

// The number of live engine devices.
int getEngineDeviceCount();

} // namespace quarra
