#pragma once
// Where GL work of the GL layer may run: the frame thread owns the main context and the
// driver's caches; a loader thread may have a shared context of its own; any other thread hands
// its GL work to the frame thread through the frame queue.
#include <cstdint>
#include <functional>

namespace quarra::detail {

// Whether the calling thread is the frame thread (the one that owns the main context).
bool isFrameThread();
// Whether a GL context (the main one or a shared one) is current on the calling thread.
bool hasCurrentGLContext();

// Hands the work to the frame thread. With `wait`, returns once it ran or after `timeout`
// milliseconds (0: no limit); true when it ran by then. A wait that times out leaves the work
// queued: it still runs, and the task frees itself afterwards, so the work must own what it
// uses. False, logged, when the frame queue refused it (the work is dropped).
bool postToFrameThread(std::function<void()> work, bool wait, uint32_t timeout);

} // namespace quarra::detail
